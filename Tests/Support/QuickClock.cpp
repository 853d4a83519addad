/*
 * Replaces the host clock with a counter that moves on when it is read or slept on, so waits end
 * almost at once in real time. The counter is atomic, which lets several threads read and advance
 * it together.
 */
#include "Support/QuickClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Core/ClockWake.h"

namespace testsupport {

namespace {
constexpr std::uint64_t kStepPerRead = 1'000;
constexpr std::uint64_t kLongestRealSleep = 100'000;
}  // namespace

QuickClock::QuickClock()
    : start_(standin::host::GetClock().NowNanoseconds()),
      wallStart_(standin::host::GetClock().WallNanoseconds()),
      now_(start_) {
  // Installed after the initialisers have read the previous clock, on which the start values
  // depend.
  standin::host::SetClock(this);
}

QuickClock::~QuickClock() {
  standin::host::SetClock(nullptr);
  standin::NotifyClockChanged();
}

std::uint64_t QuickClock::NowNanoseconds() { return now_.fetch_add(kStepPerRead); }

void QuickClock::SleepNanoseconds(std::uint64_t nanoseconds) {
  // The time moves before the notification, so a woken waiter already sees the new value.
  now_.fetch_add(nanoseconds);
  standin::NotifyClockChanged();
  if (nanoseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(nanoseconds, kLongestRealSleep)));
}

std::int64_t QuickClock::WallNanoseconds() {
  // Reading the wall time does not advance the counter, unlike NowNanoseconds.
  return wallStart_ + static_cast<std::int64_t>(now_.load() - start_);
}

}  // namespace testsupport
