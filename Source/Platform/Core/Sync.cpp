// Handle table, events, semaphores, waits, critical sections and the last
// error of the stand-in's kernel32.
#include <linux/futex.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/KernelObjects.h"
#include "Core/AnsiText.h"
#include "Core/PathResolver.h"
#include "Host/Api/Clock.h"
#include "standin/kernel32.h"

namespace standin {
namespace core {
namespace {

// Never destroyed, as handles live until the process ends: a thread still
// running while the process exits (a movie's decoder left playing, say) may
// signal or wait on its events after static destructors have run.
std::mutex& g_handleMutex = *new std::mutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>>& g_handles =
    *new std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>>;
// Handle values are never reused, so a stale handle fails instead of reaching
// a newer object. They start well above 0 and step by 4 as on Windows.
std::uintptr_t g_nextHandle = 0x1000;

// Never destroyed: a detached thread that ends while the process exits may
// still signal its waiters after static destructors have run.
std::mutex& g_waitMutex = *new std::mutex;
std::condition_variable& g_waitCondition = *new std::condition_variable;
// Under the wait lock: the tests waiting in WaitForBlockedWaits. A wait
// that goes to sleep wakes the others only while there are any.
int g_blockedWaitWatchers = 0;

// One of the locks above, taken with another thread's stop held back (see
// StopHold): the hold begins before the lock and ends after it.
class HeldLock {
 public:
  explicit HeldLock(std::mutex& mutex) : lock_(mutex) {}

 private:
  StopHold hold_;
  std::lock_guard<std::mutex> lock_;
};

const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2));

class EventObject final : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled)
      : KernelObject(ObjectKind::Event), manualReset_(manualReset), signalled_(signalled) {}
  bool IsSignalled() const override { return signalled_; }
  void Acquire() override {
    if (!manualReset_) signalled_ = false;
  }
  void Set(bool signalled) { signalled_ = signalled; }

 private:
  bool manualReset_;
  bool signalled_;
};

class SemaphoreObject final : public KernelObject {
 public:
  SemaphoreObject(LONG count, LONG maximum) : KernelObject(ObjectKind::Semaphore), count_(count), maximum_(maximum) {}
  bool IsSignalled() const override { return count_ > 0; }
  void Acquire() override { --count_; }
  LONG count_;
  LONG maximum_;
};

// Named events and semaphores: a second create of the same name opens the
// first object.
std::mutex g_nameMutex;
std::map<std::u16string, std::weak_ptr<KernelObject>> g_names;

HANDLE CreateNamed(const char16_t* name, ObjectKind kind, const std::function<std::shared_ptr<KernelObject>()>& make);

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HeldLock lock(g_handleMutex);
  const std::uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return CurrentThreadObject();
  {
    HeldLock lock(g_handleMutex);
    auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it != g_handles.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (object != nullptr && object->Kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

bool RemoveHandle(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> removed;  // released outside the table lock
  HeldLock lock(g_handleMutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == g_handles.end() || it->second->Kind() != kind) return false;
  removed = std::move(it->second);
  g_handles.erase(it);
  return true;
}

std::size_t HandleCount() {
  HeldLock lock(g_handleMutex);
  return g_handles.size();
}

void ResetHandleTable() {
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> released;  // released outside the locks
  {
    HeldLock lock(g_handleMutex);
    released.swap(g_handles);
  }
  HeldLock lock(g_nameMutex);
  g_names.clear();
}

std::mutex& WaitMutex() { return g_waitMutex; }
void WakeWaiters() { g_waitCondition.notify_all(); }

namespace {

HANDLE CreateNamed(const char16_t* name, ObjectKind kind, const std::function<std::shared_ptr<KernelObject>()>& make) {
  if (name == nullptr || name[0] == 0) {
    HANDLE h = InsertHandle(make());
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  HeldLock lock(g_nameMutex);
  std::u16string key(name);
  auto it = g_names.find(key);
  if (it != g_names.end()) {
    if (std::shared_ptr<KernelObject> existing = it->second.lock()) {
      if (existing->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = InsertHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  std::erase_if(g_names, [](const auto& entry) { return entry.second.expired(); });
  std::shared_ptr<KernelObject> object = make();
  g_names[key] = object;
  HANDLE h = InsertHandle(std::move(object));
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace core

using core::EventObject;
using core::KernelObject;
using core::ObjectKind;
using core::SemaphoreObject;

void NotifyClockChanged() {
  core::StopHold hold;
  // Taking the lock orders the wake-up after any waiter's clock check.
  { std::lock_guard lock(core::g_waitMutex); }
  core::WakeWaiters();
}

// ---- Last error -------------------------------------------------------------

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD WINAPI GetLastError() { return t_lastError; }
void WINAPI SetLastError(DWORD errorCode) { t_lastError = errorCode; }

// ---- Events and semaphores ----------------------------------------------------

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return core::CreateNamed(name, ObjectKind::Event, [&] {
    return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
  });
}

// Object names of the A functions are in the process's ANSI code page.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name == nullptr) return CreateEventW(attributes, manualReset, initialState, nullptr);
  const std::u16string wide = core::AnsiToWide(name);
  return CreateEventW(attributes, manualReset, initialState, wide.c_str());
}

namespace {
BOOL SetEventState(HANDLE event, bool signalled) {
  auto object = core::LookupHandleOf<EventObject>(event, ObjectKind::Event);
  if (object == nullptr) return FALSE;
  core::StopHold hold;  // over the wake-up too
  {
    std::lock_guard lock(core::g_waitMutex);
    object->Set(signalled);
  }
  if (signalled) core::WakeWaiters();
  return TRUE;
}
}  // namespace

BOOL WINAPI SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL WINAPI ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return core::CreateNamed(name, ObjectKind::Semaphore,
                           [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (name == nullptr) return CreateSemaphoreW(attributes, initialCount, maximumCount, nullptr);
  const std::u16string wide = core::AnsiToWide(name);
  return CreateSemaphoreW(attributes, initialCount, maximumCount, wide.c_str());
}

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto object = core::LookupHandleOf<SemaphoreObject>(semaphore, ObjectKind::Semaphore);
  if (object == nullptr) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  core::StopHold hold;  // over the wake-up too
  {
    std::lock_guard lock(core::g_waitMutex);
    if (releaseCount > object->maximum_ - object->count_) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (previousCount != nullptr) *previousCount = object->count_;
    object->count_ += releaseCount;
  }
  core::WakeWaiters();
  return TRUE;
}

// ---- Waits ----------------------------------------------------------------------

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // No allocation: a thread may wait on another that it has suspended,
  // which may have stopped inside the allocator.
  std::shared_ptr<KernelObject> objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = core::LookupHandle(handles[i]);
    if (objects[i] == nullptr || !objects[i]->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  if (waitAll) {
    // Waiting for all of a set that names one object twice is refused, as
    // the object could not be acquired twice at once.
    for (DWORD i = 0; i < count; ++i)
      for (DWORD j = i + 1; j < count; ++j)
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }

  // The clock is looked up again on every check: a test may put its clock
  // away while another thread still waits.
  const bool infinite = milliseconds == INFINITE;
  const std::uint64_t deadline =
      infinite ? 0 : host::GetClock().NowNanoseconds() + std::uint64_t{milliseconds} * 1000000u;
  // A finite wait looks at the host clock at least this often, so that a test
  // clock that is stepped by hand ends it.
  constexpr std::uint64_t kSliceNanoseconds = 10'000'000;

  // The wait lock is held with a stop held back; a thread suspended while
  // it waits stops between two looks, with the lock left.
  core::StopHold hold;
  std::unique_lock lock(core::g_waitMutex);
  bool counted = false;
  for (;;) {
    if (waitAll) {
      const bool all = std::all_of(objects, objects + count, [](const auto& o) { return o->IsSignalled(); });
      if (all) {
        for (DWORD i = 0; i < count; ++i) objects[i]->Acquire();
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignalled()) {
          objects[i]->Acquire();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (core::StopAsked()) {
      lock.unlock();
      core::AllowStopHere();
      lock.lock();
      continue;
    }
    const std::uint64_t now = infinite ? 0 : host::GetClock().NowNanoseconds();
    if (!infinite && now >= deadline) return WAIT_TIMEOUT;
    if (!counted) {
      counted = true;
      for (DWORD i = 0; i < count; ++i) ++objects[i]->blockedWaits;
      if (core::g_blockedWaitWatchers > 0) core::WakeWaiters();
    }
    if (infinite) {
      core::g_waitCondition.wait(lock);
      continue;
    }
    const std::uint64_t slice = std::min(deadline - now, kSliceNanoseconds);
    core::g_waitCondition.wait_for(lock, std::chrono::nanoseconds(slice));
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

bool WaitForBlockedWaits(HANDLE object, std::uint64_t count, DWORD milliseconds) {
  std::shared_ptr<KernelObject> target = core::LookupHandle(object);
  if (target == nullptr || !target->Waitable()) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  core::StopHold hold;
  std::unique_lock lock(core::g_waitMutex);
  ++core::g_blockedWaitWatchers;
  const bool reached = core::g_waitCondition.wait_until(lock, until, [&] { return target->blockedWaits >= count; });
  --core::g_blockedWaitWatchers;
  return reached;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (handle == core::kCurrentThreadPseudoHandle) return TRUE;
  for (ObjectKind kind : {ObjectKind::Event, ObjectKind::Semaphore, ObjectKind::Thread, ObjectKind::File}) {
    if (core::RemoveHandle(handle, kind)) return TRUE;
  }
  // Unknown handles and find handles (closed by FindClose) fail.
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// ---- Critical sections ------------------------------------------------------------
// LockCount is the lock word: -1 while the section is free, otherwise the
// number of threads that hold it or wait for it, minus one. An uncontended
// enter takes it from -1 to 0 with one atomic increment, and an uncontended
// leave gives it back with one atomic decrement; the owner and the depth
// are plain stores beside it.
// A thread that finds the section held waits for a hand-over. A leave that
// finds waiters hands the section on by adding one to the section's
// hand-over count and waking a sleeper: the word stays at 0 or above all the
// while, so no thread can slip in between the two. Recursion is counted in
// RecursionCount, which only the owner touches. OwningThread names the
// owner (0 while free); other threads read it only to learn that they are
// not the owner.
// The waiter sleeps on the hand-over count itself (a futex), and only while
// the count is 0 at the moment the kernel looks. std::counting_semaphore of
// libstdc++ 12 is not used for this: its waiter sleeps on the count it read
// before its spin, so a hand-over that another thread takes and gives back
// during the spin leaves it asleep with the count at 1, and nothing wakes it
// if no thread enters the section after that (a loader thread's last leave
// left the closing main thread so).

namespace {
struct SectionImpl {
  std::atomic<std::int32_t> handOvers{0};
};

SectionImpl& ImplOf(LPCRITICAL_SECTION section) { return *static_cast<SectionImpl*>(section->Impl); }

// Takes one hand-over, sleeping while there is none. The count is read
// again after every wake-up, and the kernel puts the thread to sleep only if
// the count is still 0, so a hand-over given at any moment is never missed.
void TakeHandOver(SectionImpl& impl) {
  for (;;) {
    std::int32_t count = impl.handOvers.load(std::memory_order_relaxed);
    while (count > 0) {
      if (impl.handOvers.compare_exchange_weak(count, count - 1, std::memory_order_acquire,
                                               std::memory_order_relaxed))
        return;
    }
    core::Futex(&impl.handOvers, FUTEX_WAIT_PRIVATE, 0);
  }
}

// Gives one hand-over and wakes one sleeper. A sleeper that wakes to find
// the hand-over taken by a thread that entered meanwhile sleeps again: that
// thread gives its own hand-over when it leaves.
void GiveHandOver(SectionImpl& impl) {
  impl.handOvers.fetch_add(1, std::memory_order_release);
  core::Futex(&impl.handOvers, FUTEX_WAKE_PRIVATE, 1);
}

// Marks the caller as the owner after it took the lock word.
void TakeOwnership(LPCRITICAL_SECTION section, DWORD self) {
  std::atomic_ref<DWORD>(section->OwningThread).store(self, std::memory_order_relaxed);
  section->RecursionCount = 1;
}
}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->Impl = new SectionImpl;
  section->LockCount = -1;
  section->RecursionCount = 0;
  section->OwningThread = 0;
  section->SpinCount = 0;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete static_cast<SectionImpl*>(section->Impl);
  section->Impl = nullptr;
  section->LockCount = -1;
  section->RecursionCount = 0;
  section->OwningThread = 0;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  const DWORD self = GetCurrentThreadId();
  if (std::atomic_ref<DWORD>(section->OwningThread).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return;
  }
  if (std::atomic_ref<LONG>(section->LockCount).fetch_add(1, std::memory_order_acquire) != -1) {
    // Held: the leave that finds this thread waiting hands the section over.
    TakeHandOver(ImplOf(section));
  }
  TakeOwnership(section, self);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  const DWORD self = GetCurrentThreadId();
  if (std::atomic_ref<DWORD>(section->OwningThread).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  LONG free = -1;
  if (!std::atomic_ref<LONG>(section->LockCount)
           .compare_exchange_strong(free, 0, std::memory_order_acquire, std::memory_order_relaxed))
    return FALSE;
  TakeOwnership(section, self);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  std::atomic_ref<DWORD> owner(section->OwningThread);
  // Leaving a section that the caller does not hold is a caller's fault; it
  // is ignored rather than allowed to release another thread's hold.
  if (owner.load(std::memory_order_relaxed) != GetCurrentThreadId() || section->RecursionCount <= 0) return;
  if (--section->RecursionCount > 0) return;
  owner.store(0, std::memory_order_relaxed);
  if (std::atomic_ref<LONG>(section->LockCount).fetch_sub(1, std::memory_order_release) > 0)
    GiveHandOver(ImplOf(section));
}

}  // namespace standin
