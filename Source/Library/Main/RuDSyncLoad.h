// Asynchronous loading: requests that a loader thread hands to the main
// thread. This minimal version runs each request at once on the calling
// thread; the loader threads and their queues replace it later.
#pragma once

namespace GameLib {

// Header of a request to the main thread. A requester embeds it as the first
// member of its own record, which carries the requester's parameters, and
// its function casts the request back to that record.
struct MainThreadRequest {
  int (*Function)(MainThreadRequest* request);
  int SlotIndex;  // the requesting loader thread's slot
  int Result;
};

// Runs the request on the main thread and returns its result (here: runs it
// directly).
int ASyncLoad_RequestMainThread(MainThreadRequest* request);

}  // namespace GameLib
