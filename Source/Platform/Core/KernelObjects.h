// The stand-in's kernel objects: one handle table of typed, reference-counted
// objects (events, semaphores, threads, files, find searches). Every waitable
// object keeps its signalled state under one wait lock, and every change of
// that state wakes all waiters, who then re-check what they wait for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

#include "Core/ClockWake.h"
#include "standin/types.h"

namespace standin::core {

enum class ObjectKind { Event, Semaphore, Thread, File, Find };

class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  explicit KernelObject(ObjectKind kind) : kind_(kind) {}
  virtual ~KernelObject() = default;
  ObjectKind Kind() const { return kind_; }
  bool Waitable() const { return kind_ == ObjectKind::Event || kind_ == ObjectKind::Semaphore || kind_ == ObjectKind::Thread; }
  // Both are called with the wait lock held. `Acquire` consumes the signal
  // after a satisfied wait (an auto-reset event resets, a semaphore counts
  // down).
  virtual bool IsSignalled() const { return false; }
  virtual void Acquire() {}
  // Under the wait lock: the waits that found the object unsignalled and
  // went to sleep on it, each counted once, for tests to wait for.
  std::uint64_t blockedWaits = 0;

 private:
  ObjectKind kind_;
};

// Adds an object to the handle table; the new handle holds one reference.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (with the last error set to
// ERROR_INVALID_HANDLE) when the handle is unknown or of another kind. The
// current-thread pseudo-handle yields the calling thread's object.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle, ObjectKind kind);
template <typename T>
std::shared_ptr<T> LookupHandleOf(HANDLE handle, ObjectKind kind) {
  return std::static_pointer_cast<T>(LookupHandle(handle, kind));
}
// Removes a handle of the given kind; false when there is none.
bool RemoveHandle(HANDLE handle, ObjectKind kind);
// Number of live handles. For tests.
std::size_t HandleCount();
// Closes every handle and forgets every object name. Objects still in use
// (a running thread, an object that a wait holds) live on until released.
// For tests.
void ResetHandleTable();

// The lock over every waitable object's state, and the wake-up of waiters.
std::mutex& WaitMutex();
void WakeWaiters();  // call with the wait lock held or not

// Holds another thread's SuspendThread back from the calling thread while
// it lives, so that no thread is stopped holding one of the locks above; a
// stop asked for meanwhile happens when the last hold ends (or at
// `AllowStopHere`). Holds nest, and cost no system call.
class StopHold {
 public:
  StopHold();
  ~StopHold();
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;
};
// True when another thread has suspended the calling one (its stop waits
// for the hold to end).
bool StopAsked();
// Inside a hold, with no lock held: lets a stop asked for happen here and
// returns once the thread is resumed.
void AllowStopHere();

// A futex operation of this process on `word` (FUTEX_WAIT_PRIVATE sleeps
// only while the word still holds `value`; FUTEX_WAKE_PRIVATE wakes up to
// `value` sleepers). A null timeout waits without a limit.
long Futex(std::atomic<std::int32_t>* word, int op, std::int32_t value, const timespec* timeout = nullptr);

// The calling thread's object (made on first use for threads that the
// stand-in did not start).
std::shared_ptr<KernelObject> CurrentThreadObject();

}  // namespace standin::core
