// Runs a device call on the main thread for a loader thread. The request
// and the call (a lambda capturing the caller's arguments by reference)
// live in the caller's stack frame: the loader blocks until the main
// thread's message pump has run it, so every captured pointer stays valid.
#pragma once

#include <memory>

#include "../RuDSyncLoad.h"

namespace GameLib {

template <typename Call>
int RunDeviceCall(int fromLoader, Call&& call) {
  if (!fromLoader) return static_cast<int>(call());
  struct Request {
    MainThreadRequest head;
    std::remove_reference_t<Call>* call;
  };
  Request request{};
  request.head.Function = [](MainThreadRequest* r) {
    return static_cast<int>((*reinterpret_cast<Request*>(r)->call)());
  };
  request.call = std::addressof(call);
  return ASyncLoad_RequestMainThread(&request.head);
}

}  // namespace GameLib
