// The window-access lock and the active wait.
//
// The lock is owned by one thread at a time and may be taken again by its
// owner. Threads that find it taken wait in arrival order, each on an event
// of its own; a release wakes only the first waiter, which then takes its
// place off the queue itself before it owns the lock.
#include <atomic>
#include <cstring>
#include <mutex>

#include "DxGraphics.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

using namespace standin;

constexpr std::uint32_t kNoOwner = 0xFFFFFFFFu;

WindowAccessLockRecord& Lock() { return WindowState.accessLock; }

std::uint32_t CurrentThread() {
  return WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
}

void Pause(DWORD milliseconds) {
  if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(milliseconds);
}

// Guards the creation and the removal of the lock's events and guard: the
// first calls may come from several threads at once (the lock is there to
// order them), and each must find the lock whole.
std::mutex& CreationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic_ref<std::int32_t> EventsCreated() { return std::atomic_ref<std::int32_t>(Lock().eventsCreated); }

void CreateEventsOnce() {
  WindowAccessLockRecord& lock = Lock();
  if (EventsCreated().load(std::memory_order_acquire) != 0) return;
  const std::lock_guard creating(CreationMutex());
  if (EventsCreated().load(std::memory_order_relaxed) != 0) return;
  for (WindowLockWaiter& waiter : lock.queue) {
    waiter.threadId = 0;
    waiter.event = WinAPIData.CreateEventAFunc != nullptr ? WinAPIData.CreateEventAFunc(nullptr, TRUE, FALSE, nullptr)
                                                          : nullptr;
  }
  lock.queueLength = 0;
  lock.owned = 0;
  lock.depth = 0;
  lock.ownerThreadId = kNoOwner;
  CritSect_Init(&lock.guard);
  EventsCreated().store(1, std::memory_order_release);
}

// Removes the first entry; its event goes to the freed last place.
void RemoveFirstWaiter() {
  WindowAccessLockRecord& lock = Lock();
  const WindowLockWaiter first = lock.queue[0];
  std::memmove(&lock.queue[0], &lock.queue[1], sizeof(WindowLockWaiter) * (kWindowLockQueueSize - 1));
  lock.queue[kWindowLockQueueSize - 1] = WindowLockWaiter{0, first.event};
  --lock.queueLength;
}

}  // namespace

int LockWindowAccess() {
  WinAPI_EnsureLoaded();
  CreateEventsOnce();
  WindowAccessLockRecord& lock = Lock();
  const std::uint32_t me = CurrentThread();
  for (;;) {
    CRITSECT_LOCK(&lock.guard);
    bool acquire = false;
    if (lock.owned != 0) {
      acquire = lock.ownerThreadId == me;
    } else if (lock.queueLength == 0) {
      acquire = true;
    } else if (lock.queue[0].threadId == me) {
      RemoveFirstWaiter();
      acquire = true;
    }
    if (acquire) {
      ++lock.depth;
      lock.owned = 1;
      lock.ownerThreadId = me;
      CritSect_Unlock(&lock.guard);
      return 0;
    }
    if (lock.queueLength >= kWindowLockQueueSize) {
      // A full queue: poll every millisecond instead of queuing.
      CritSect_Unlock(&lock.guard);
      Pause(1);
      continue;
    }
    WindowLockWaiter& place = lock.queue[lock.queueLength];
    place.threadId = me;
    HANDLE event = place.event;
    ++lock.queueLength;
    CritSect_Unlock(&lock.guard);
    if (event != nullptr && WinAPIData.WaitForSingleObjectFunc != nullptr) {
      WinAPIData.WaitForSingleObjectFunc(event, INFINITE);
      if (WinAPIData.ResetEventFunc != nullptr) WinAPIData.ResetEventFunc(event);
    } else {
      Pause(1);
    }
  }
}

int UnlockWindowAccess() {
  WindowAccessLockRecord& lock = Lock();
  if (EventsCreated().load(std::memory_order_acquire) == 0) return 0;
  CRITSECT_LOCK(&lock.guard);
  bool wake = false;
  HANDLE first = nullptr;
  if (lock.depth == 1) {
    lock.owned = 0;
    lock.ownerThreadId = kNoOwner;
    wake = lock.queueLength > 0;
    first = lock.queue[0].event;
  }
  if (lock.depth > 0) --lock.depth;
  CritSect_Unlock(&lock.guard);
  if (wake) {
    // The library end releases the function table while the lock lives on.
    WinAPI_EnsureLoaded();
    if (first != nullptr && WinAPIData.SetEventFunc != nullptr) WinAPIData.SetEventFunc(first);
    Pause(0);
  }
  return 0;
}

int DestroyWindowAccessLock() {
  WindowAccessLockRecord& lock = Lock();
  const std::lock_guard removing(CreationMutex());
  if (EventsCreated().load(std::memory_order_acquire) == 0) return 0;
  // The library end releases the function table before the lock goes.
  WinAPI_EnsureLoaded();
  for (WindowLockWaiter& waiter : lock.queue) {
    if (waiter.event != nullptr && WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(waiter.event);
    waiter = WindowLockWaiter{0, nullptr};
  }
  CritSect_Delete(&lock.guard);
  EventsCreated().store(0, std::memory_order_release);
  lock.queueLength = 0;
  lock.owned = 0;
  lock.depth = 0;
  return 0;
}

int GetWindowAccessQueueLength() {
  WindowAccessLockRecord& lock = Lock();
  if (EventsCreated().load(std::memory_order_acquire) == 0) return 0;
  CRITSECT_LOCK(&lock.guard);
  const int length = lock.queueLength;
  CritSect_Unlock(&lock.guard);
  return length;
}

// ---- Active wait -------------------------------------------------------------------------------

namespace {

// Loader threads reach the same graph, font, mask and sound code as the
// window's thread, while that thread writes the window's state (a flip
// inside a pump, a message). Only the window's thread reads that state for
// the wait, and only it runs its message loop: any other thread goes on at
// once, and so does every thread while no window thread is known.
bool OnWindowThread() { return WindowState.mainThreadId != 0 && CurrentThread() == WindowState.mainThreadId; }

}  // namespace

int NeedsActiveWait() {
  // Before a window exists there is no thread to tell apart: the state
  // alone answers.
  if (WindowState.mainThreadId != 0 && !OnWindowThread()) return 0;
  if (GraphicsWindowLink.startupOrFlipInProgress != 0 || WindowState.inPaint != 0) return 0;
  if (WindowState.active != 0 && WindowState.minimized == 0) return 0;
  return WindowState.runInBackground != 0 ? 0 : 1;
}

int WaitUntilActive() {
  // The window's activation is being handled (a movie paused on the way
  // starts its sound again at a loop's wrap, say): its state changes only
  // once the handling returns, so a wait here would never end.
  if (!OnWindowThread() || WindowState.inActivation != 0) return 0;
  const int needed = NeedsActiveWait();
  if (needed != 1 || WindowState.quitRequested != 0 || WindowState.mainWindow == nullptr) return needed;
  int result = 0;
  do {
    result = ProcessWindowMessagesCore();
  } while (result == 0 && (WindowState.active == 0 || WindowState.minimized != 0));
  return result;
}

bool DrawingWaitMayPump() {
  return OnWindowThread() && WindowState.active == 0 && WindowState.inActivation == 0;
}

int WaitUntilActiveForDrawing() { return DrawingWaitMayPump() ? WaitUntilActive() : 0; }

}  // namespace GameLib
