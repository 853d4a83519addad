/*
 * Holds a monotonic and a wall time in atomics, so threads can read them while a test moves them.
 * Sleeps that do not use the real clock go through Advance, which moves both times before it
 * notifies waiters; SetMonotonic leaves the wall time alone.
 */
#include "Support/FakeClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Core/ClockWake.h"

namespace testsupport {

FakeClock::FakeClock(std::int64_t wallNanoseconds) : wall_(wallNanoseconds) { standin::host::SetClock(this); }

FakeClock::~FakeClock() {
  standin::host::SetClock(nullptr);
  standin::NotifyClockChanged();
}

std::uint64_t FakeClock::NowNanoseconds() {
  const std::uint64_t step = stepPerRead_.load();
  if (step == 0) return now_.load();
  // No wake-up here: the stand-in's waits read the clock under the lock that
  // a wake-up takes.
  wall_.fetch_add(static_cast<std::int64_t>(step));
  // fetch_add returns the time before the step: with a step of 5, reads starting at 100 give 100,
  // then 105.
  return now_.fetch_add(step);
}

void FakeClock::SleepNanoseconds(std::uint64_t nanoseconds) {
  if (othersSleepForReal_.load() && std::this_thread::get_id() != owner_) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::uint64_t>(nanoseconds, INT64_MAX)));
    return;
  }
  Advance(nanoseconds);
}

std::int64_t FakeClock::WallNanoseconds() { return wall_.load(); }

void FakeClock::Advance(std::uint64_t nanoseconds) {
  now_.fetch_add(nanoseconds);
  wall_.fetch_add(static_cast<std::int64_t>(nanoseconds));
  standin::NotifyClockChanged();
}

void FakeClock::SetMonotonic(std::uint64_t nanoseconds) {
  now_.store(nanoseconds);
  standin::NotifyClockChanged();
}

}  // namespace testsupport
