// A host clock for tests that look at what is drawn rather than at when:
// every wait for time to pass (a vertical blank, a poll of another thread
// every millisecond, a pause after starting the loading threads) passes
// the time asked at once. Constructing it installs it as the stand-in's
// clock; destroying it puts the real clock back.
#pragma once

#include <atomic>
#include <cstdint>

#include "Host/Api/Clock.h"

namespace testsupport {

class QuickClock final : public standin::host::Clock {
 public:
  // Starts where the real clock stands, so that no time read before it
  // lies ahead of it.
  QuickClock();
  ~QuickClock() override;
  QuickClock(const QuickClock&) = delete;
  QuickClock& operator=(const QuickClock&) = delete;

  // Each read moves the time on by a microsecond: a loop that waits for
  // the clock to change (the library's timer check reads it until it has
  // changed sixty times) ends after as many reads.
  std::uint64_t NowNanoseconds() override;
  // Moves the time on by the whole time asked and wakes the timed waits;
  // then gives the processor up for at most a tenth of a millisecond, so
  // that a loop that polls another thread with short sleeps lets that
  // thread run without waiting a millisecond a round.
  void SleepNanoseconds(std::uint64_t nanoseconds) override;
  std::int64_t WallNanoseconds() override;

 private:
  std::uint64_t start_;
  std::int64_t wallStart_;
  std::atomic<std::uint64_t> now_;
};

}  // namespace testsupport
