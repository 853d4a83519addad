// Asynchronous loading: job queue, loader threads and main-thread requests.
#include "RuDSyncLoad.h"

#include <cstring>

#include "DxBaseFunc.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxStepCount.h"
#include "DxSystem.h"
#include "DxWinAPI.h"

namespace GameLib {
namespace {

// All shared state; guarded by Lock once Initialized is set.
struct ASyncLoadState {
  int Initialized;
  CriticalSectionInfo Lock;
  ASyncLoadData* Queue[kASyncLoadQueueMax];
  int QueuedCount;
  int QueueHighWater;  // one past the highest used entry
  MainThreadRequest* Requests[kASyncLoadSlotCount];
  int RequestCount;
  int AwakeCount;
  int SuspendedWithRequestCount;
  int ThreadCount;
  int AllowedCount;
  int RequestedCount;     // the count set before the threads existed
  int RequestedCountSet;
  std::uint32_t MainThreadId;
  int Closing;
  int ThreadsSetUp;
  ASyncLoadThreadSlot Slots[kASyncLoadSlotCount];
};

ASyncLoadState g_state;
int (*g_pump)() = nullptr;

// What a waiting test sees: a count raised whenever a loader starts a job,
// lists a request for the main thread, goes to sleep, or a job leaves the
// queue. Kept apart from the state above, which the reset for tests clears,
// and never destroyed: a loader may still raise it as the program ends.
StepCount& Changes() {
  static auto* const changes = new StepCount;
  return *changes;
}

}  // namespace

void ASyncLoad_NoteChange() { Changes().Raise(); }

namespace {

void Lock() { CRITSECT_LOCK(&g_state.Lock); }
void Unlock() { CritSect_Unlock(&g_state.Lock); }

int Now() { return GetMilliSecondCount(); }

int SlotIndexOf(const ASyncLoadThreadSlot* slot) { return static_cast<int>(slot - g_state.Slots); }

// Slot of the calling thread among the running threads, or -1.
int CurrentSlotIndex() {
  const std::uint32_t id = Thread_GetCurrentId();
  for (int i = 0; i < kASyncLoadSlotCount; ++i) {
    const ASyncLoadThreadSlot& slot = g_state.Slots[i];
    if (Thread_IsValid(&slot.Thread) != 0 && slot.Thread.ThreadId == id) return i;
  }
  return -1;
}

int Clamp(int count) { return count < 1 ? 1 : (count > kASyncLoadThreadMax ? kASyncLoadThreadMax : count); }

// Under the lock. Marks a resumed slot awake.
void MarkAwake(ASyncLoadThreadSlot& slot) {
  if (slot.SuspendedWithRequest != 0) {
    slot.SuspendedWithRequest = 0;
    --g_state.SuspendedWithRequestCount;
  }
  slot.Sleeping = 0;
  ++g_state.AwakeCount;
}

// Under the lock: resumes the first thread whose main-thread request has been
// served. 1 when one was resumed.
int ResumeServedRequester() {
  for (ASyncLoadThreadSlot& slot : g_state.Slots) {
    if (slot.Exited == 0 && slot.Sleeping != 0 && slot.JobRunning != 0 && slot.SuspendedWithRequest != 0 &&
        slot.MainThreadWaiting == 0) {
      if (Thread_Resume(&slot.Thread) != 0) {
        MarkAwake(slot);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

bool HasServedRequester() {
  for (const ASyncLoadThreadSlot& slot : g_state.Slots)
    if (slot.Exited == 0 && slot.SuspendedWithRequest != 0 && slot.MainThreadWaiting == 0) return true;
  return false;
}

ASyncLoadData* ChooseJob();

// Under the lock: the sleeping loader to wake next, or -1. One that runs a job
// (its request served) goes first, the oldest job first; else the one that
// has slept longest, but only while a queued job waits for a loader: idle
// loaders that woke one another on finding no job would never all sleep.
int ChooseLoaderToWake() {
  int withJob = -1;
  int longest = -1;
  for (int i = 0; i < kASyncLoadThreadMax; ++i) {
    const ASyncLoadThreadSlot& slot = g_state.Slots[i];
    if (slot.Exited != 0 || slot.Sleeping == 0 || slot.MainThreadWaiting != 0) continue;
    if (Thread_IsValid(&slot.Thread) == 0) continue;
    if (slot.JobRunning != 0 && slot.Job != nullptr) {
      if (withJob == -1 || slot.Job->RequestTime < g_state.Slots[withJob].Job->RequestTime) withJob = i;
    } else if (longest == -1 || slot.SleepTime < g_state.Slots[longest].SleepTime) {
      longest = i;
    }
  }
  if (withJob != -1) return withJob;
  return ChooseJob() != nullptr ? longest : -1;
}

// Under the lock: of the jobs not started yet, the one asked for earliest (a
// tie goes to the higher queue index), or null.
ASyncLoadData* ChooseJob() {
  ASyncLoadData* chosen = nullptr;
  for (int i = 0; i < g_state.QueueHighWater; ++i) {
    ASyncLoadData* job = g_state.Queue[i];
    if (job == nullptr || job->Started != 0) continue;
    if (chosen == nullptr || job->RequestTime <= chosen->RequestTime) chosen = job;
  }
  return chosen;
}

// A job's Started value while the main thread has handed it to the extra
// thread and that thread has not taken it yet; like any started job, no
// loader chooses it and a delete that spares running jobs spares it.
constexpr int kHandedToExtra = 2;

// Under the lock: a job the main thread handed to the extra thread that it
// has not taken yet, or null. Each such job is marked on its own: a wait
// the main thread cut short (a quit from the pump) leaves its job handed or
// running while the next one is handed.
ASyncLoadData* HandedJob() {
  for (int i = 0; i < g_state.QueueHighWater; ++i) {
    ASyncLoadData* job = g_state.Queue[i];
    if (job != nullptr && job->Started == kHandedToExtra) return job;
  }
  return nullptr;
}

// Under the lock: removes and frees a job.
int DeleteDataLocked(int index, int doNotTouchRunning) {
  if (index < 0 || index >= kASyncLoadQueueMax) return -1;
  ASyncLoadData* job = g_state.Queue[index];
  if (job == nullptr) return -1;
  if (doNotTouchRunning != 0 && (job->Started != 0 || job->Owners > 1)) return -2;
  if (job->DoneFlag != nullptr) *job->DoneFlag = 1;
  --g_state.QueuedCount;
  g_state.Queue[index] = nullptr;
  if (index == g_state.QueueHighWater - 1) {
    int high = index;
    while (high > 0 && g_state.Queue[high - 1] == nullptr) --high;
    g_state.QueueHighWater = high;
  }
  DXFREE(job);
  return 0;
}

// Body of every slot's thread.
void ThreadMain(ThreadInfo*, void* parameter) {
  auto* slot = static_cast<ASyncLoadThreadSlot*>(parameter);
  const bool extra = SlotIndexOf(slot) == kASyncLoadExtraSlot;
  for (;;) {
    Lock();
    if (g_state.Closing != 0) {
      Unlock();
      break;
    }
    ASyncLoadData* job = nullptr;
    if (!extra && g_state.QueuedCount > 0) {
      job = ChooseJob();
    } else if (extra) {
      job = HandedJob();
    }
    if (job != nullptr) {
      job->Started = 1;
      slot->JobRunning = 1;
      slot->Job = job;
      Unlock();
      ASyncLoad_NoteChange();
      job->Function(job);
      Lock();
      DeleteDataLocked(job->Index, 0);
      slot->JobRunning = 0;
      slot->Job = nullptr;
      Unlock();
      ASyncLoad_NoteChange();
      continue;
    }
    if (!extra) ASyncLoad_ResumeThreads(1);  // recursive lock
    slot->Sleeping = 1;
    slot->SleepTime = Now();
    --g_state.AwakeCount;
    Unlock();
    ASyncLoad_NoteChange();
    Thread_SuspendSelf();
  }
  Lock();
  slot->Exited = 1;
  --g_state.AwakeCount;
  Unlock();
}

// Waits for an exited slot's thread to end, then closes its handle.
void CloseSlotThread(ASyncLoadThreadSlot& slot) {
  if (Thread_IsValid(&slot.Thread) == 0) return;
  if (WinAPIData.WaitForSingleObjectFunc != nullptr)
    WinAPIData.WaitForSingleObjectFunc(slot.Thread.ThreadHandle, standin::INFINITE);
  Thread_Close(&slot.Thread);
}

// Ends the extra slot's thread: woken with the closing flag set it returns.
void StopExtraSlot() {
  ASyncLoadThreadSlot& slot = g_state.Slots[kASyncLoadExtraSlot];
  if (Thread_IsValid(&slot.Thread) == 0) return;
  for (;;) {
    Lock();
    const int exited = slot.Exited;
    if (exited == 0 && slot.Sleeping != 0 && Thread_Resume(&slot.Thread) != 0) MarkAwake(slot);
    Unlock();
    if (exited != 0) break;
    Thread_Sleep(1);
  }
  CloseSlotThread(slot);
}

void LogText(const char16_t* text) { AddLogTextUTF16(text); }

void PutBytes(void* block, int offset, const void* bytes, std::size_t size) {
  if (block != nullptr && size > 0) std::memcpy(static_cast<std::uint8_t*>(block) + offset, bytes, size);
}

void PutU16(void* block, int offset, std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  PutBytes(block, offset, bytes, 2);
}

std::uint16_t GetU16(const void* block, int offset) {
  const auto* p = static_cast<const std::uint8_t*>(block) + offset;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint64_t GetU64(const void* block, int offset) {
  const auto* p = static_cast<const std::uint8_t*>(block) + offset;
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

void PutU64(void* block, int offset, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  PutBytes(block, offset, bytes, 8);
}

}  // namespace

// ---- Lifecycle ----------------------------------------------------------------------

int ASyncLoad_Initialize(std::uint32_t mainThreadId) {
  if (g_state.Initialized != 0) return -1;
  LogText(u"非同期読み込み処理の初期化...");
  const int requested = g_state.RequestedCount;
  const int requestedSet = g_state.RequestedCountSet;
  std::memset(&g_state, 0, sizeof(g_state));
  g_state.RequestedCount = requested;
  g_state.RequestedCountSet = requestedSet;
  g_state.MainThreadId = mainThreadId;
  CritSect_Init(&g_state.Lock);
  g_state.Initialized = 1;
  LogText(u"成功\n");
  return 0;
}

int ASyncLoad_Terminate() {
  if (g_state.Initialized == 0) return -1;
  ASyncLoad_CloseThreads();
  CritSect_Delete(&g_state.Lock);
  g_state.Initialized = 0;
  return 0;
}

int ASyncLoad_SetupThreads(int logicalProcessorCount) {
  if (g_state.Initialized == 0 || g_state.ThreadsSetUp != 0) return -1;
  Lock();
  g_state.ThreadCount = kASyncLoadThreadMax;
  g_state.AllowedCount =
      g_state.RequestedCountSet != 0 ? Clamp(g_state.RequestedCount) : Clamp(logicalProcessorCount - 1);
  std::memset(g_state.Slots, 0, sizeof(g_state.Slots));
  g_state.AwakeCount = 0;
  g_state.SuspendedWithRequestCount = 0;
  Unlock();

  for (int i = 0; i < kASyncLoadSlotCount; ++i) {
    ASyncLoadThreadSlot& slot = g_state.Slots[i];
    Lock();
    slot.Sleeping = 1;
    slot.SleepTime = Now();
    Unlock();
    if (Thread_Launch(&slot.Thread, &ThreadMain, &slot) != 0) {
      // Threads started so far wait suspended in their start: wake them
      // with the closing flag so that they end at once.
      g_state.ThreadsSetUp = 1;
      ASyncLoad_CloseThreads();
      return -1;
    }
    Thread_SetPriorityLevel(&slot.Thread, i == kASyncLoadExtraSlot ? kThreadPriorityNormal : kThreadPriorityBelowNormal);
  }
  g_state.ThreadsSetUp = 1;
  Thread_Sleep(16);
  return 0;
}

int ASyncLoad_SetThreadCount(int count) {
  if (g_state.Initialized == 0 || g_state.ThreadsSetUp == 0) {
    g_state.RequestedCount = count;
    g_state.RequestedCountSet = 1;
    if (g_state.Initialized == 0) return 0;
  }
  Lock();
  g_state.AllowedCount = Clamp(count);
  Unlock();
  return 0;
}

int ASyncLoad_GetThreadCount() { return g_state.ThreadCount; }

int ASyncLoad_CloseThreads() {
  if (g_state.Initialized == 0 || g_state.ThreadsSetUp == 0) return 0;
  Lock();
  g_state.Closing = 1;
  Unlock();
  for (int i = 0; i < kASyncLoadThreadMax; ++i) {
    ASyncLoadThreadSlot& slot = g_state.Slots[i];
    if (Thread_IsValid(&slot.Thread) == 0) continue;
    for (;;) {
      Lock();
      const int exited = slot.Exited;
      Unlock();
      if (exited != 0) break;
      ASyncLoad_ProcessMainThreadRequests();
      Lock();
      if (g_state.AwakeCount <= 0) {
        // Wake this slot directly when it sleeps; the choice of
        // ASyncLoad_ResumeThreads would also do, one thread at a time.
        if (slot.Sleeping != 0 && slot.MainThreadWaiting == 0 && Thread_Resume(&slot.Thread) != 0)
          MarkAwake(slot);
        else
          ASyncLoad_ResumeThreads(0);
      }
      Unlock();
      Thread_Sleep(1);
    }
    CloseSlotThread(slot);
  }
  // The extra slot is ended too, so that no library thread outlives the
  // loading machinery.
  StopExtraSlot();
  Lock();
  std::memset(g_state.Slots, 0, sizeof(g_state.Slots));
  g_state.AwakeCount = 0;
  g_state.SuspendedWithRequestCount = 0;
  g_state.ThreadsSetUp = 0;
  g_state.Closing = 0;
  Unlock();
  return 0;
}

void ASyncLoad_SetMessagePump(int (*pump)()) { g_pump = pump; }

// ---- Jobs ---------------------------------------------------------------------------

ASyncLoadData* ASyncLoad_AllocData(int parameterSize) {
  const std::int64_t bytes = static_cast<std::int64_t>(parameterSize) + static_cast<std::int64_t>(sizeof(ASyncLoadData));
  void* block = nullptr;
  if (parameterSize >= 0 && bytes <= INT32_MAX) block = DXALLOC(static_cast<std::uint32_t>(bytes));
  if (block == nullptr) {
    // A formatted entry: it ends its line.
    AddLogFormatUTF16(u"非同期読み込みデータを格納するメモリ領域 %I64dByte の確保に失敗しました",
                      static_cast<long long>(bytes));
    return nullptr;
  }
  std::memset(block, 0, sizeof(ASyncLoadData));
  auto* data = static_cast<ASyncLoadData*>(block);
  data->Index = -1;
  data->Owners = 1;
  return data;
}

ASyncLoadData* ASyncLoad_PackJobWith(ASyncLoadFunction function, bool (*pack)(void* context, void* block, int* offset),
                                     void* context) {
  int size = 0;
  if (!pack(context, nullptr, &size)) return nullptr;
  ASyncLoadData* job = ASyncLoad_AllocData(size);
  if (job == nullptr) return nullptr;
  job->Function = function;
  int offset = 0;
  if (!pack(context, ASyncLoadData_Parameters(job), &offset)) {
    DXFREE(job);
    return nullptr;
  }
  return job;
}

int ASyncLoad_QueueData(ASyncLoadData* data) {
  if (g_state.Initialized == 0 || data == nullptr) return -1;
  Lock();
  if (g_state.QueuedCount >= kASyncLoadQueueMax) {
    Unlock();
    LogText(u"非同期読み込みデータの数が許容量を越えました終了します");
    return -1;
  }
  int index = g_state.QueueHighWater;
  if (index >= kASyncLoadQueueMax) {
    index = 0;
    while (g_state.Queue[index] != nullptr) ++index;
  }
  data->Index = index;
  data->Started = 0;
  data->DoneFlag = nullptr;
  data->RequestTime = Now();
  g_state.Queue[index] = data;
  if (index >= g_state.QueueHighWater) g_state.QueueHighWater = index + 1;
  ++g_state.QueuedCount;
  ASyncLoad_ResumeThreads(0);
  Unlock();
  return 0;
}

int ASyncLoad_DeleteData(int index, int doNotTouchRunning) {
  if (g_state.Initialized == 0) return -1;
  Lock();
  const int result = DeleteDataLocked(index, doNotTouchRunning);
  Unlock();
  return result;
}

int ASyncLoad_GetQueuedCount() {
  if (g_state.Initialized == 0) return 0;
  Lock();
  const int count = g_state.QueuedCount;
  Unlock();
  return count;
}

int ASyncLoad_CompleteData(int index) {
  if (ASyncLoad_IsMainThread() == 0 || index < 0 || index >= kASyncLoadQueueMax) return -1;
  Lock();
  ASyncLoadData* job = g_state.Queue[index];
  if (job == nullptr) {
    Unlock();
    return -1;
  }

  if (job->Started != 0) {
    // A loader runs it: wait for its removal.
    int done = 0;
    job->DoneFlag = &done;
    for (;;) {
      Unlock();
      ASyncLoad_ProcessMainThreadRequests();
      Thread_Sleep(0);
      Lock();
      if (done != 0) break;
    }
    Unlock();
    return 0;
  }

  ASyncLoadThreadSlot& extra = g_state.Slots[kASyncLoadExtraSlot];
  if (Thread_IsValid(&extra.Thread) == 0) {
    // No threads to hand it to: run it here.
    job->Started = 1;
    Unlock();
    job->Function(job);
    ASyncLoad_DeleteData(index, 0);
    return 0;
  }
  job->Started = kHandedToExtra;
  // Set when the job leaves the queue; the job is freed then, so a wait cut
  // short takes its flag back while the job is still queued.
  int done = 0;
  job->DoneFlag = &done;
  Unlock();
  // Resume the extra thread until it runs. One that is awake already sees the
  // request before it goes to sleep; one marked asleep that has not yet
  // suspended itself is tried again.
  for (;;) {
    Lock();
    const bool running = extra.Sleeping == 0 || Thread_Resume(&extra.Thread) != 0;
    if (running && extra.Sleeping != 0) MarkAwake(extra);
    Unlock();
    if (running) break;
    Thread_Sleep(0);
  }

  for (int phase = 0; phase < 2; ++phase) {
    for (;;) {
      Lock();
      const bool waiting = phase == 0 ? done == 0 : extra.Sleeping == 0;
      Unlock();
      if (!waiting) break;
      const int pumpResult = g_pump != nullptr ? g_pump() : 0;
      ASyncLoad_ProcessMainThreadRequests();
      Thread_Sleep(1);
      if (pumpResult != 0) break;
    }
  }
  Lock();
  if (done == 0 && job->DoneFlag == &done) job->DoneFlag = nullptr;
  Unlock();
  return 0;
}

int ASyncLoad_CompleteAll() {
  if (ASyncLoad_IsMainThread() == 0) return -1;
  for (;;) {
    Lock();
    int index = -1;
    for (int i = 0; i < g_state.QueueHighWater && index < 0; ++i)
      if (g_state.Queue[i] != nullptr) index = i;
    Unlock();
    if (index < 0) return 0;
    ASyncLoad_CompleteData(index);
  }
}

// ---- Main thread --------------------------------------------------------------------

int ASyncLoad_IsMainThread() {
  return g_state.Initialized != 0 && Thread_GetCurrentId() == g_state.MainThreadId ? 1 : 0;
}

int ASyncLoad_IsOffMainThread() { return g_state.Initialized != 0 && ASyncLoad_IsMainThread() == 0 ? 1 : 0; }

int ASyncLoad_RequestMainThread(MainThreadRequest* request) {
  if (request == nullptr || request->Function == nullptr) return -1;
  // Only a loader thread may ask; the main thread and any thread before the
  // threads exist are refused. The caller's slot is found before the
  // request is listed, so that a refused request never stays in the list.
  const bool initialized = g_state.Initialized != 0;
  if (initialized) Lock();
  const int slotIndex = initialized ? CurrentSlotIndex() : -1;
  if (slotIndex < 0) {
    if (initialized) Unlock();
    LogText(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    return -1;
  }
  if (g_state.RequestCount >= kASyncLoadSlotCount) {
    Unlock();
    LogText(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    return -1;
  }
  ASyncLoadThreadSlot& slot = g_state.Slots[slotIndex];
  request->Result = 0;
  request->SlotIndex = slotIndex;
  g_state.Requests[g_state.RequestCount++] = request;
  slot.MainThreadWaiting = 1;
  ASyncLoad_ResumeThreads(1);
  slot.Sleeping = 1;
  slot.SleepTime = Now();
  slot.SuspendedWithRequest = 1;
  ++g_state.SuspendedWithRequestCount;
  --g_state.AwakeCount;
  Unlock();
  ASyncLoad_NoteChange();
  Thread_SuspendSelf();
  return request->Result;
}

int ASyncLoad_ProcessMainThreadRequests() {
  if (g_state.Initialized == 0 || ASyncLoad_IsMainThread() == 0) return -1;
  Lock();
  if (g_state.RequestCount > 0) {
    const int start = Now();
    int served = 0;
    while (served < g_state.RequestCount) {
      if (served > 0 && MilliSecondsBetween(start, Now()) > kASyncLoadRequestBudgetMs) break;
      MainThreadRequest* request = g_state.Requests[served];
      request->Result = request->Function(request);
      g_state.Slots[request->SlotIndex].MainThreadWaiting = 0;
      ++served;
      ASyncLoad_ResumeThreads(0);
    }
    const int left = g_state.RequestCount - served;
    std::memmove(g_state.Requests, g_state.Requests + served, sizeof(MainThreadRequest*) * static_cast<std::size_t>(left));
    g_state.RequestCount = left;
  }
  // A served thread that had not yet suspended itself when it was first
  // resumed is resumed again here.
  if (HasServedRequester()) ResumeServedRequester();

  if (g_state.QueuedCount > 0) {
    int n = g_state.QueuedCount;
    if (n > g_state.AllowedCount - 1) n = g_state.AllowedCount - 1;
    if (n < 1) n = 1;
    for (int more = n - g_state.AwakeCount; more > 0; --more) ASyncLoad_ResumeThreads(0);
  }
  Unlock();
  return 0;
}

int ASyncLoad_ResumeThreads(int extraAllowance) {
  if (g_state.Initialized == 0 || g_state.ThreadsSetUp == 0) return 0;
  Lock();
  ResumeServedRequester();
  if (g_state.AwakeCount < g_state.AllowedCount + extraAllowance) {
    int lastFailed = -1;
    int failures = 0;
    for (;;) {
      const int chosen = ChooseLoaderToWake();
      if (chosen < 0) break;
      ASyncLoadThreadSlot& slot = g_state.Slots[chosen];
      if (Thread_Resume(&slot.Thread) != 0) {
        MarkAwake(slot);
        break;
      }
      // Not suspended yet: pick again; after three misses on one slot the
      // attempt is given up.
      failures = chosen == lastFailed ? failures + 1 : 1;
      lastFailed = chosen;
      if (failures >= 3) break;
    }
  }
  Unlock();
  return 0;
}

// ---- Packed parameters --------------------------------------------------------------

int ASyncParam_PutInt(void* block, int* offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  PutBytes(block, *offset, bytes, 4);
  *offset += 4;
  return 0;
}

int ASyncParam_PutInt64(void* block, int* offset, std::int64_t value) {
  PutU64(block, *offset, static_cast<std::uint64_t>(value));
  *offset += 8;
  return 0;
}

int ASyncParam_PutPointer(void* block, int* offset, const void* value) {
  static_assert(sizeof(void*) <= 8);
  PutU64(block, *offset, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value)));
  *offset += 8;
  return 0;
}

int ASyncParam_PutString(void* block, int* offset, const char16_t* text) {
  if (text == nullptr) {
    PutU16(block, *offset, 2);
    *offset += 2;
    return 0;
  }
  std::size_t units = 0;
  while (text[units] != 0) ++units;
  const std::size_t bytes = 2 + (units + 1) * 2;
  if (bytes > 0xFFFF) return -1;
  PutU16(block, *offset, static_cast<std::uint16_t>(bytes));
  PutBytes(block, *offset + 2, text, (units + 1) * 2);
  *offset += static_cast<int>(bytes);
  return 0;
}

int ASyncParam_PutStruct(void* block, int* offset, const void* bytes, int size) {
  if (size < 0 || size > 0xFFFF - 2 || (size > 0 && bytes == nullptr)) return -1;
  PutU16(block, *offset, static_cast<std::uint16_t>(size + 2));
  PutBytes(block, *offset + 2, bytes, static_cast<std::size_t>(size));
  if (block != nullptr && (size & 1) != 0) static_cast<std::uint8_t*>(block)[*offset + 2 + size] = 0;
  *offset += 2 + size + (size & 1);
  return 0;
}

int ASyncParam_PutBlock(void* block, int* offset, const void* bytes, std::uint64_t size) {
  const std::uint64_t padded = (size + 7) & ~std::uint64_t{7};
  if (size > 0x7FFFFFFFu || (size > 0 && bytes == nullptr) ||
      padded + 8 + sizeof(ASyncLoadData) > static_cast<std::uint64_t>(0x7FFFFFFF - *offset))
    return -1;
  PutU64(block, *offset, size);
  PutBytes(block, *offset + 8, bytes, static_cast<std::size_t>(size));
  if (block != nullptr && padded > size)
    std::memset(static_cast<std::uint8_t*>(block) + *offset + 8 + size, 0, static_cast<std::size_t>(padded - size));
  *offset += 8 + static_cast<int>(padded);
  return 0;
}

std::int32_t ASyncParam_GetInt(const void* block, int* offset) {
  const auto* p = static_cast<const std::uint8_t*>(block) + *offset;
  *offset += 4;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

std::int64_t ASyncParam_GetInt64(const void* block, int* offset) {
  const std::uint64_t value = GetU64(block, *offset);
  *offset += 8;
  return static_cast<std::int64_t>(value);
}

void* ASyncParam_GetPointer(const void* block, int* offset) {
  const std::uint64_t value = GetU64(block, *offset);
  *offset += 8;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

const char16_t* ASyncParam_GetString(const void* block, int* offset) {
  const std::uint16_t bytes = GetU16(block, *offset);
  const int at = *offset + 2;
  *offset += bytes < 2 ? 2 : bytes;
  if (bytes <= 2) return nullptr;
  return reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(block) + at);
}

const void* ASyncParam_GetStruct(const void* block, int* offset, int* size) {
  const std::uint16_t bytes = GetU16(block, *offset);
  const int length = bytes < 2 ? 0 : bytes - 2;
  const int at = *offset + 2;
  *offset += 2 + length + (length & 1);
  if (size != nullptr) *size = length;
  return static_cast<const std::uint8_t*>(block) + at;
}

const void* ASyncParam_GetBlock(const void* block, int* offset, std::uint64_t* size) {
  const std::uint64_t bytes = GetU64(block, *offset);
  const int at = *offset + 8;
  *offset = at + static_cast<int>((bytes + 7) & ~std::uint64_t{7});
  if (size != nullptr) *size = bytes;
  return static_cast<const std::uint8_t*>(block) + at;
}

// ---- Tests --------------------------------------------------------------------------

int ASyncLoad_GetAwakeCount() {
  if (g_state.Initialized == 0) return 0;
  Lock();
  const int count = g_state.AwakeCount;
  Unlock();
  return count;
}

int ASyncLoad_GetAllowedThreadCount() { return g_state.AllowedCount; }

std::uint64_t ASyncLoad_GetChangeCount() { return Changes().Get(); }

bool ASyncLoad_WaitForChange(std::uint64_t seen, int milliseconds) {
  // A served loader that had not yet suspended itself when it was resumed,
  // or a queued job while no loader is awake to take it (its wake came
  // too early), needs the main thread's next round, not a change.
  if (g_state.Initialized != 0) {
    Lock();
    const bool roundDue = HasServedRequester() || (ChooseJob() != nullptr && g_state.AwakeCount <= 0);
    Unlock();
    if (roundDue) {
      Thread_Sleep(0);
      return true;
    }
  }
  return Changes().WaitFor(milliseconds, [&](std::uint64_t count) { return count != seen; });
}

void ASyncLoad_ResetForTests() {
  if (g_state.Initialized != 0) {
    ASyncLoad_CloseThreads();
    Lock();
    for (int i = 0; i < g_state.QueueHighWater; ++i)
      if (g_state.Queue[i] != nullptr) DeleteDataLocked(i, 0);
    Unlock();
    ASyncLoad_Terminate();
  }
  std::memset(&g_state, 0, sizeof(g_state));
  g_pump = nullptr;
}

}  // namespace GameLib
