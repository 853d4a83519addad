// The host's clock: every time value of the stand-in (tick counts, the
// performance counter, waits with time-outs) is read from here, so that tests
// can install a clock that they step by hand.
#pragma once

#include <cstdint>

namespace standin::host {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary start.
  virtual std::uint64_t NowNanoseconds() = 0;
  // Blocks the calling thread for about the given time (a test clock may
  // advance itself instead).
  virtual void SleepNanoseconds(std::uint64_t nanoseconds) = 0;
  // Wall-clock time as nanoseconds since 1970-01-01 UTC.
  virtual std::int64_t WallNanoseconds() = 0;
};

// The installed clock: the real one unless a test installed another.
Clock& GetClock();
// Installs a clock; null restores the real clock. The caller keeps ownership.
void SetClock(Clock* clock);

}  // namespace standin::host
