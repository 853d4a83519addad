/*
 * Hands out the process's clock: the one last installed through an atomic pointer, or a built-in
 * clock over the standard library's steady and system clocks while that pointer is null.
 */
#include "Host/Api/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace standin::host {
namespace {

class RealClock final : public Clock {
 public:
  std::uint64_t NowNanoseconds() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void SleepNanoseconds(std::uint64_t nanoseconds) override {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
  }
  std::int64_t WallNanoseconds() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

RealClock g_realClock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : g_realClock;
}

// The release store pairs with the acquire load in GetClock, so a thread that sees the new pointer
// also sees the clock's finished construction.
void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace standin::host
