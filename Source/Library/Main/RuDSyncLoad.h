// Asynchronous loading: a queue of packed load jobs, a pool of loader threads
// that run them, and requests that a loader thread hands to the main thread
// (calls only the main thread may make) and blocks on until the main thread
// has run them during its message pump.
//
// A loader that works asynchronously measures its parameters (the Put calls
// with a null block), allocates the job, sets its function, packs the
// parameters, queues it and raises the handle's pending-load count with the
// job's queue index; the job function ends by lowering that count.
#pragma once

#include <cstdint>
#include <type_traits>

#include "DxThread.h"

namespace GameLib {

inline constexpr int kASyncLoadThreadMax = 32;                    // loader slots
inline constexpr int kASyncLoadExtraSlot = kASyncLoadThreadMax;   // runs complete-now jobs
inline constexpr int kASyncLoadSlotCount = kASyncLoadThreadMax + 1;
inline constexpr int kASyncLoadQueueMax = 32768;
// Main-thread requests are served for at most this long per pump pass (ms).
inline constexpr int kASyncLoadRequestBudgetMs = 2;

struct ASyncLoadData;
using ASyncLoadFunction = void (*)(ASyncLoadData* data);

// One queued job; its packed parameters follow the record in the same block
// (ASyncLoadData_Parameters).
struct ASyncLoadData {
  int Index;          // queue index
  int Started;
  int* DoneFlag;      // a waiter's flag, set to 1 when the job is removed
  int RequestTime;    // millisecond clock
  ASyncLoadFunction Function;
  int Owners;         // handles whose load this job is (a divided graph's
                      // pieces share one), 1 when queued alone
};

inline std::uint8_t* ASyncLoadData_Parameters(ASyncLoadData* data) {
  return reinterpret_cast<std::uint8_t*>(data + 1);
}

// Header of a request to the main thread. A requester embeds it as the first
// member of its own record, which carries the requester's parameters, and
// its function casts the request back to that record.
struct MainThreadRequest {
  int (*Function)(MainThreadRequest* request);
  int SlotIndex;  // the requesting thread's slot
  int Result;
};

// One thread slot.
struct ASyncLoadThreadSlot {
  ThreadInfo Thread;
  int Exited;
  int JobRunning;
  int MainThreadWaiting;      // its request has not been served yet
  int SuspendedWithRequest;
  int Sleeping;
  int SleepTime;              // millisecond clock
  ASyncLoadData* Job;
};

// ---- Lifecycle ----------------------------------------------------------------------
// Logs, remembers the main thread and creates the lock; -1 when already
// initialised.
int ASyncLoad_Initialize(std::uint32_t mainThreadId);
// Stops any threads still running and deletes the lock; -1 when not
// initialised.
int ASyncLoad_Terminate();
// Starts the 33 threads (they wait suspended until there is work); 0 or -1.
int ASyncLoad_SetupThreads(int logicalProcessorCount);
// Number of loader threads allowed to run at once, clamped to 1..32 (before
// the threads exist the value is kept as given and clamped at set-up).
int ASyncLoad_SetThreadCount(int count);
int ASyncLoad_GetThreadCount();
// Stops and closes every thread; 0.
int ASyncLoad_CloseThreads();
// The message pump that ASyncLoad_CompleteData runs while it waits (the
// library start-up installs it; null runs none). It returns 0 to go on.
void ASyncLoad_SetMessagePump(int (*pump)());

// ---- Jobs ---------------------------------------------------------------------------
// A job block with room for `parameterSize` bytes of packed parameters, or
// null (logged) when it cannot be allocated.
ASyncLoadData* ASyncLoad_AllocData(int parameterSize);
// A job running `function` whose parameters `pack(block, &offset)` writes
// with the ASyncParam_* calls: a first pass with no block measures them, a
// second writes them into a job of that size. Null when a parameter cannot
// be packed or the job cannot be made.
ASyncLoadData* ASyncLoad_PackJobWith(ASyncLoadFunction function, bool (*pack)(void* context, void* block, int* offset),
                                     void* context);
template <typename Pack>
ASyncLoadData* ASyncLoad_PackJob(ASyncLoadFunction function, Pack&& pack) {
  using PackType = std::remove_reference_t<Pack>;
  return ASyncLoad_PackJobWith(
      function, [](void* context, void* block, int* offset) { return (*static_cast<PackType*>(context))(block, offset); },
      const_cast<void*>(static_cast<const void*>(&pack)));
}
// Queues the job and wakes a thread; 0, or -1 (logged) when the queue is full
// or the loading is not initialised. The job belongs to the queue from then.
int ASyncLoad_QueueData(ASyncLoadData* data);
// Removes and frees the job at `index`: 0, -1 when the entry is empty, -2
// when `doNotTouchRunning` is set and the job has started or is the load of
// more than one handle (the others still wait for it).
int ASyncLoad_DeleteData(int index, int doNotTouchRunning);
int ASyncLoad_GetQueuedCount();
// Main thread only: runs the job at `index` to its end right away. -1 off the
// main thread or for an empty entry, else 0.
int ASyncLoad_CompleteData(int index);
// Main thread only: runs every job queued or running to its end (jobs they
// queue too), serving their requests meanwhile. -1 off the main thread
// (a loader cannot wait for itself), else 0 once the queue is empty.
int ASyncLoad_CompleteAll();

// ---- Main thread --------------------------------------------------------------------
// Called by a loader thread: hands the request to the main thread, waits and
// returns what it gave. Any other caller (the main thread itself, any thread
// before the loading machinery runs) is refused with -1 (logged) and the
// request never runs; a full request list gives -1 too.
int ASyncLoad_RequestMainThread(MainThreadRequest* request);
// Main thread only: serves waiting requests for up to 2 ms and wakes threads
// for queued jobs. -1 before initialisation or off the main thread.
int ASyncLoad_ProcessMainThreadRequests();
// Wakes a thread whose request was served, then one more loader while fewer
// than the allowed count + `extraAllowance` are awake.
int ASyncLoad_ResumeThreads(int extraAllowance);
// 1 on the thread that started the library.
int ASyncLoad_IsMainThread();
// 1 when the loading machinery runs and the caller is another thread than
// the main one: such a caller hands its device calls to the main thread.
// Before the machinery starts every caller makes them itself.
int ASyncLoad_IsOffMainThread();

// ---- Packed parameters --------------------------------------------------------------
// Each Put writes one parameter at *offset and advances it; a null block
// only measures. Layout: 32-bit values 4 bytes, 64-bit values and pointers 8
// bytes (low half first); a UTF-16 string is a u16 byte count (the count
// itself, the text and the terminator) followed by the text, and a null
// string is just the count 2; a byte block is a u16 count covering itself, then the
// bytes, padded to an even length so that every string stays 2-aligned.
// Strings and blocks too long for the u16 count are refused with -1 (the
// offset is left as it was).
int ASyncParam_PutInt(void* block, int* offset, std::int32_t value);
int ASyncParam_PutInt64(void* block, int* offset, std::int64_t value);
int ASyncParam_PutPointer(void* block, int* offset, const void* value);
int ASyncParam_PutString(void* block, int* offset, const char16_t* text);
int ASyncParam_PutStruct(void* block, int* offset, const void* bytes, int size);
// A copy of a byte block of any length the job can hold (a caller's file
// image): a 64-bit count, then the bytes, padded to a multiple of 8. -1
// when the job's size would pass the 32-bit offsets.
int ASyncParam_PutBlock(void* block, int* offset, const void* bytes, std::uint64_t size);

std::int32_t ASyncParam_GetInt(const void* block, int* offset);
std::int64_t ASyncParam_GetInt64(const void* block, int* offset);
void* ASyncParam_GetPointer(const void* block, int* offset);
// The text inside the block, or null for a packed null string.
const char16_t* ASyncParam_GetString(const void* block, int* offset);
// The bytes inside the block; their count goes to *size when size is given.
const void* ASyncParam_GetStruct(const void* block, int* offset, int* size);
const void* ASyncParam_GetBlock(const void* block, int* offset, std::uint64_t* size);

// ---- Tests --------------------------------------------------------------------------
// Reads of the state for tests (under the lock).
int ASyncLoad_GetAwakeCount();
int ASyncLoad_GetAllowedThreadCount();
// A count raised whenever a loader starts a job, hands a request to the
// main thread, goes to sleep, or a job leaves the queue (a job's own code
// may raise it too, for a mark of its own the main thread waits for); and
// a wait (at most `milliseconds`) until it differs from `seen`, false when
// the time runs out first, and at once when a loader or a queued job still
// waits for the main thread's next round to wake it. A test serving the
// main thread waits on it between rounds.
void ASyncLoad_NoteChange();
std::uint64_t ASyncLoad_GetChangeCount();
bool ASyncLoad_WaitForChange(std::uint64_t seen, int milliseconds);
// Stops the threads, frees every queued job and forgets all state. For tests.
void ASyncLoad_ResetForTests();

}  // namespace GameLib
