// A host clock that tests step by hand. Constructing it installs it as the
// stand-in's clock; destroying it puts the real clock back.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "Host/Api/Clock.h"

namespace testsupport {

class FakeClock final : public standin::host::Clock {
 public:
  // Starts at an arbitrary non-zero monotonic time and at the given wall
  // time (nanoseconds since 1970-01-01 UTC; default 2024-01-02 03:04:05 UTC).
  explicit FakeClock(std::int64_t wallNanoseconds = 1704164645'000'000'000);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  std::uint64_t NowNanoseconds() override;
  // Sleeping advances the clock by the time asked for and returns at once
  // (but see SleepOnOtherThreadsForReal).
  void SleepNanoseconds(std::uint64_t nanoseconds) override;
  std::int64_t WallNanoseconds() override;

  // Moves both the monotonic and the wall time forward and wakes timed waits.
  void Advance(std::uint64_t nanoseconds);
  void AdvanceMilliseconds(std::uint64_t milliseconds) { Advance(milliseconds * 1'000'000); }
  void SetMonotonic(std::uint64_t nanoseconds);
  // From now on each read of the clock moves both times on by `nanoseconds`
  // after it (0: only Advance moves them), so that code spinning until the
  // clock passes a mark gets there in a known number of reads, on its own
  // thread. Timed waits see the moved time at their next look.
  void MoveOnEachRead(std::uint64_t nanoseconds) { stepPerRead_.store(nanoseconds); }
  // From now on a sleep on a thread other than the one that made the clock
  // waits that long on the real clock and leaves this one as it stands.
  // The library's own threads (sound mixing, the endpoint's render thread)
  // pace themselves by sleeping 1 to 10 ms: on a clock whose sleeps return
  // at once they ran flat out, each pass moving this clock on, and took two
  // processor cores for as long as a test kept the library up.
  void SleepOnOtherThreadsForReal() { othersSleepForReal_.store(true); }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<bool> othersSleepForReal_{false};
  std::atomic<std::uint64_t> stepPerRead_{0};
  std::atomic<std::uint64_t> now_{5'000'000'000};
  std::atomic<std::int64_t> wall_;
};

}  // namespace testsupport
