// Threads of the stand-in's kernel32 over POSIX threads, with Windows
// suspend counts.
//
// Suspension: every thread object has a suspend count. A thread with a count
// above zero does not run:
// - a thread created with CREATE_SUSPENDED starts with a count of 1 and waits
//   in its start routine until the count is 0;
// - a thread that suspends itself waits on its count at once;
// - to suspend another running thread, SuspendThread sends it a real-time
//   signal (kSuspendSignalOffset above SIGRTMIN). The signal handler
//   acknowledges, then waits (futex, async-signal-safe) while the count is
//   above zero, acknowledging again whenever it wakes to a count still above
//   zero. SuspendThread returns once the handler has acknowledged, so the
//   target is stopped when the call returns, as on Windows.
// ResumeThread lowers the count and wakes the thread when it reaches 0.
// The stand-in's own locks (handle table, names, waits, thread state) are
// taken inside a StopHold: a thread is never stopped holding them, and one
// waiting in a wait lets the stop happen with the wait lock left. A hold is
// a thread-local depth, without a system call: the handler that finds it
// above zero only notes that a stop is owed, and the end of the outermost
// hold (or AllowStopHere) then stops the thread. Like a suspension on
// Windows, a thread may still stop holding other locks (the allocator's,
// its own), so a suspender must not depend on them (see SuspendThread in
// kernel32.h).
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "Core/KernelObjects.h"
#include "standin/kernel32.h"

namespace standin {
namespace {

using core::Futex;
using core::KernelObject;
using core::ObjectKind;

constexpr int kSuspendSignalOffset = 4;
constexpr LONG kMaximumSuspendCount = 127;

int SuspendSignal() { return SIGRTMIN + kSuspendSignalOffset; }

sigset_t SuspendSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SuspendSignal());
  return set;
}

class ThreadObject final : public KernelObject {
 public:
  ThreadObject() : KernelObject(ObjectKind::Thread) {}
  bool IsSignalled() const override { return finished; }

  DWORD id = 0;
  pthread_t thread{};
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  std::atomic<std::int32_t> suspendCount{0};
  std::atomic<std::int32_t> signalAcks{0};
  // Raised by every resume that brings the count to 0. A stopped thread
  // sleeps on this word, not on the count: a resume and a new suspension
  // between its look at the count and its sleep put the count back where
  // it was, but not this word, so the thread wakes to answer the new
  // suspension instead of sleeping through it unanswered.
  std::atomic<std::int32_t> resumes{0};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // `running`: the host thread exists and may be sent signals.
  std::mutex stateMutex;
  bool running = false;
  // Under the wait lock.
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
};

std::atomic<DWORD> g_nextThreadId{0x100};
thread_local DWORD t_threadId = 0;
thread_local ThreadObject* t_self = nullptr;
thread_local DWORD t_exitCode = 0;
// The calling thread's StopHold depth, and whether its suspend handler ran
// inside a hold and left the stop to the hold's end. Only this thread and
// its own signal handler touch them: relaxed atomics (lock-free, so safe in
// the handler) ordered against the handler by signal fences.
thread_local std::atomic<int> t_holdDepth{0};
thread_local std::atomic<bool> t_stopOwed{false};

void WaitWhileSuspended(ThreadObject& self) {
  for (;;) {
    const std::int32_t resumes = self.resumes.load();
    if (self.suspendCount.load() <= 0) return;
    Futex(&self.resumes, FUTEX_WAIT_PRIVATE, resumes, nullptr);
  }
}

// The handler's stop. It acknowledges each time it finds the count above
// zero, on entry and after every wake-up: a suspension made right after a
// resume, before the handler has returned, is answered by the handler still
// running, whose own signal stays blocked until it returns (and then finds
// nothing to do or stops again).
void StopWhileSuspended(ThreadObject& self) {
  for (;;) {
    const std::int32_t resumes = self.resumes.load();
    if (self.suspendCount.load() <= 0) return;
    self.signalAcks.fetch_add(1);
    Futex(&self.signalAcks, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    Futex(&self.resumes, FUTEX_WAIT_PRIVATE, resumes, nullptr);
  }
}

void SuspendSignalHandler(int) {
  const int savedErrno = errno;
  ThreadObject* self = t_self;
  if (self != nullptr) {
    if (t_holdDepth.load(std::memory_order_relaxed) > 0)
      t_stopOwed.store(true, std::memory_order_relaxed);
    else
      StopWhileSuspended(*self);
  }
  errno = savedErrno;
}

// Stops the thread if its handler left a stop owed. The handler may run
// again at any moment; it then finds the flag clear, or stops by itself.
void TakeOwedStop() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!t_stopOwed.load(std::memory_order_relaxed)) return;
  t_stopOwed.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (t_self != nullptr) StopWhileSuspended(*t_self);
}

void InstallSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SuspendSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SuspendSignal(), &action, nullptr);
  });
}

void FinishThread(ThreadObject& self, DWORD exitCode) {
  core::StopHold hold;
  {
    std::lock_guard lock(self.stateMutex);
    self.running = false;
  }
  {
    std::lock_guard lock(core::WaitMutex());
    self.exitCode = exitCode;
    self.finished = true;
  }
  core::WakeWaiters();
}

// Keeps the object of a thread that the stand-in did not start, and marks it
// ended when the thread ends.
struct AdoptedThread {
  std::shared_ptr<ThreadObject> object;
  ~AdoptedThread() {
    if (object != nullptr) {
      FinishThread(*object, t_exitCode);
      t_self = nullptr;
    }
  }
};
thread_local AdoptedThread t_adopted;

struct ThreadStart {
  std::shared_ptr<ThreadObject> object;
};

void* ThreadMain(void* argument) {
  std::shared_ptr<ThreadObject> self = std::move(static_cast<ThreadStart*>(argument)->object);
  delete static_cast<ThreadStart*>(argument);
  t_threadId = self->id;
  t_self = self.get();
  // The creator made the thread with the suspend signal blocked, a mask the
  // thread inherits: this thread is open to its own suspensions from here.
  const sigset_t stop = SuspendSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Runs on a normal return and on ExitThread (pthread_exit unwinds).
  struct Finish {
    ThreadObject& self;
    ~Finish() {
      FinishThread(self, t_exitCode);
      t_self = nullptr;
    }
  } finish{*self};
  WaitWhileSuspended(*self);
  t_exitCode = self->start(self->parameter);
  return nullptr;
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE handle) {
  return core::LookupHandleOf<ThreadObject>(handle, ObjectKind::Thread);
}

}  // namespace

namespace core {
long Futex(std::atomic<std::int32_t>* word, int op, std::int32_t value, const timespec* timeout) {
  static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
  return syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), op, value, timeout, nullptr, 0);
}

// The depth rises before the hold's lock is taken and falls after it is
// left; the fences keep the compiler from moving the lock's work across
// them, as the handler sees it.
StopHold::StopHold() {
  t_holdDepth.store(t_holdDepth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

StopHold::~StopHold() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int depth = t_holdDepth.load(std::memory_order_relaxed) - 1;
  t_holdDepth.store(depth, std::memory_order_relaxed);
  if (depth == 0) TakeOwedStop();
}

bool StopAsked() { return t_self != nullptr && t_self->suspendCount.load() > 0; }

// A stop whose signal has not come yet is left to the handler: the
// suspender wakes the waits once more after sending it.
void AllowStopHere() { TakeOwedStop(); }

std::shared_ptr<KernelObject> CurrentThreadObject() {
  if (t_self != nullptr) return t_self->shared_from_this();
  auto object = std::make_shared<ThreadObject>();
  object->id = GetCurrentThreadId();
  object->thread = pthread_self();
  object->running = true;
  t_adopted.object = object;
  t_self = object.get();
  return object;
}
}  // namespace core

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD WINAPI GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

HANDLE WINAPI GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2)); }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (startAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->id = g_nextThreadId.fetch_add(4);
  object->start = startAddress;
  object->parameter = parameter;
  object->suspendCount = (creationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  std::size_t defaultStack = 0;
  pthread_attr_getstacksize(&attributes, &defaultStack);
  if (stackSize > defaultStack) pthread_attr_setstacksize(&attributes, stackSize);

  auto* start = new ThreadStart{object};
  int result = 0;
  {
    // The new thread starts with the suspend signal blocked, so that a stop
    // sent before it knows its own object waits until it does (ThreadMain).
    const sigset_t stop = SuspendSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    {
      core::StopHold hold;
      std::lock_guard lock(object->stateMutex);
      result = pthread_create(&object->thread, &attributes, ThreadMain, start);
      object->running = result == 0;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete start;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = object->id;
  return core::InsertHandle(std::move(object));
}

DWORD WINAPI SuspendThread(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupThread(thread);
  if (object == nullptr) return static_cast<DWORD>(-1);
  // Read before the count rises: the handler acknowledges only a count above
  // zero, so any acknowledgement from here on answers this suspension.
  const std::int32_t acks = object->signalAcks.load();
  std::int32_t previous = object->suspendCount.load();
  do {
    if (previous >= kMaximumSuspendCount) {
      SetLastError(ERROR_SIGNAL_REFUSED);
      return static_cast<DWORD>(-1);
    }
  } while (!object->suspendCount.compare_exchange_weak(previous, previous + 1));
  if (previous == 0) Futex(&object->suspendCount, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);

  if (object.get() == t_self) {
    WaitWhileSuspended(*object);
    return static_cast<DWORD>(previous);
  }
  if (previous != 0) return static_cast<DWORD>(previous);

  bool signalled = false;
  {
    core::StopHold hold;
    std::lock_guard lock(object->stateMutex);
    if (object->running) {
      InstallSuspendHandler();
      signalled = pthread_kill(object->thread, SuspendSignal()) == 0;
    }
  }
  if (signalled) {
    // A thread in a wait of the stand-in holds its stop back there: wake
    // it, so that it lets the stop happen. The wait lock orders the wake-up
    // after its last look at its suspend count.
    {
      core::StopHold hold;
      { std::lock_guard lock(core::WaitMutex()); }
      core::WakeWaiters();
    }
    // Wait until the handler has run; bounded, in case the thread blocks the
    // signal for a long time.
    const timespec step{0, 1'000'000};
    for (int i = 0; i < 2000 && object->signalAcks.load() == acks; ++i)
      Futex(&object->signalAcks, FUTEX_WAIT_PRIVATE, acks, &step);
  }
  return static_cast<DWORD>(previous);
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupThread(thread);
  if (object == nullptr) return static_cast<DWORD>(-1);
  std::int32_t previous = object->suspendCount.load();
  do {
    if (previous <= 0) return 0;
  } while (!object->suspendCount.compare_exchange_weak(previous, previous - 1));
  if (previous == 1) {
    object->resumes.fetch_add(1);
    Futex(&object->resumes, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
  }
  return static_cast<DWORD>(previous);
}

bool WaitForThreadSuspended(HANDLE thread, DWORD milliseconds) {
  std::shared_ptr<ThreadObject> object = LookupThread(thread);
  if (object == nullptr) return false;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long end = deadline.tv_sec * 1'000'000'000LL + deadline.tv_nsec + milliseconds * 1'000'000LL;
  for (;;) {
    const std::int32_t count = object->suspendCount.load();
    if (count > 0) return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = end - (now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    if (left <= 0) return false;
    const timespec step{static_cast<time_t>(left / 1'000'000'000LL), static_cast<long>(left % 1'000'000'000LL)};
    Futex(&object->suspendCount, FUTEX_WAIT_PRIVATE, count, &step);
  }
}

void WINAPI ExitThread(DWORD exitCode) {
  core::CurrentThreadObject();  // a thread that the stand-in did not start is marked ended too
  t_exitCode = exitCode;
  pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  std::shared_ptr<ThreadObject> object = LookupThread(thread);
  if (object == nullptr) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  core::StopHold hold;
  std::lock_guard lock(core::WaitMutex());
  *exitCode = object->exitCode;
  return TRUE;
}

// Priorities are recorded and reported back; the host scheduler is not
// asked to change anything.
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<ThreadObject> object = LookupThread(thread);
  if (object == nullptr) return FALSE;
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      object->priority = priority;
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

int WINAPI GetThreadPriority(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupThread(thread);
  if (object == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  return object->priority;
}

}  // namespace standin
