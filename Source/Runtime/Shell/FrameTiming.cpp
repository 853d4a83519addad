#include "Runtime/Shell/FrameTiming.h"

#include <algorithm>
#include <iterator>

#include "DxSystem.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Shell/FrameCounters.h"
#include "standin/kernel32.h"
#include "standin/ntdll.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

Game_FrameTiming g_FrameTiming;

// Sleeps last at most this long, so that the window messages are answered
// between them in a long wait. A frame's wait is a few sleeps only: each is
// a system call, which costs more processor time than the messages.
constexpr std::uint64_t kLongNapUs = 20'000;
// The last stretch before the margin is a nap of at most a millisecond, so
// that the long sleep ends well ahead of the deadline even when the system
// wakes the thread somewhat late.
constexpr std::uint64_t kNapUs = 1000;
// The system ends a sleep a little after its time: the sleeps stop this
// far before the end, and the caller's spin on the clock does the rest.
constexpr std::uint64_t kWakeMarginUs = 200;

class LibraryClock final : public Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return GameLib::GetMilliSecondCount(); }
  std::uint64_t Microseconds() override { return GameLib::GetMicroSecondCount(); }
  void WaitMilliseconds(std::int32_t milliseconds) override { GameLib::WaitMilliSeconds(milliseconds); }
  std::int32_t PumpMessages() override { return GameLib::ProcessWindowMessages(); }
  void SleepMicroseconds(std::uint64_t microseconds) override {
    const std::uint64_t end = Microseconds() + microseconds;
    for (;;) {
      if (PumpMessages() != 0) return;
      const std::uint64_t now = Microseconds();
      if (now + kWakeMarginUs >= end) return;
      const std::uint64_t left = end - now - kWakeMarginUs;
      const std::uint64_t nap = left > 2 * kNapUs ? std::min(kLongNapUs, left - kNapUs) : std::min(kNapUs, left);
      standin::LARGE_INTEGER interval{};
      // Negative: a time from now, in 100 ns units.
      interval.QuadPart = -static_cast<std::int64_t>(nap * 10);
      standin::NtDelayExecution(0, &interval);
    }
  }
};

// Waits until `targetUs` on the clock: a sleep until shortly before it,
// then a spin on the microsecond clock with the window messages answered,
// which a quit ends at once (the result is then false).
bool WaitUntil(Game_FrameClock& clock, std::uint64_t targetUs) {
  const std::uint64_t now = clock.Microseconds();
  if (targetUs <= now) return true;
  clock.SleepMicroseconds(targetUs - now);
  while (clock.Microseconds() < targetUs) {
    if (clock.PumpMessages() != 0) return false;
  }
  return true;
}

}  // namespace

std::int32_t PixelScale = 1;
std::int32_t RestartKind = 0;

Game_FrameClock& LibraryFrameClock() {
  static LibraryClock clock;
  return clock;
}

std::int32_t Game_FrameTiming::NormalBudgetFor(std::int32_t framesPerUpdate) {
  return TruncateTo<std::int32_t>(framesPerUpdate * 16.6 + 0.5);
}

std::int32_t Game_FrameTiming::CapFor(std::int32_t framesPerUpdate) {
  return TruncateTo<std::int32_t>(framesPerUpdate * 16.6 * 3.0 + 0.5);
}

void Game_FrameTiming::BeginPacing(Game_FrameClock& clock) {
  drawAccumulator = 0.0f;
  lastStartMs = clock.Milliseconds();
  lastStartUs = clock.Microseconds();
  normalBudget = budget = NormalBudgetFor(framesPerUpdate);
  cap = CapFor(framesPerUpdate);
  std::fill(std::begin(durations), std::end(durations), normalBudget);
  lateness = 0;
  lateCount = 0;
  leftToFrameSkip = 0;
  drawEveryPass = standin::IsHostUnattended() != 0;
}

void Game_FrameTiming::PushDuration(std::int32_t duration) {
  durations[2] = durations[1];
  durations[1] = durations[0];
  durations[0] = duration;
}

void Game_FrameTiming::PaceFrame(Game_FrameClock& clock, float drawFactor, std::int32_t measuredRate,
                                 std::int32_t& waitBalance) {
  drawFlag = 0;
  drawAccumulator += drawFactor;
  const std::int32_t now = clock.Milliseconds();
  // In the count's own 31 bits: a plain difference goes hugely negative
  // when the count turns back to 0, and the next wait would never end.
  const std::int32_t elapsed = TicksSince(now, lastStartMs);
  // A fast-forward budget is kept on the millisecond path: the
  // high-resolution path would hold every frame to 60 per second.
  if (measuredRate >= kHighResolutionRate && budget >= normalBudget) {
    PushDuration(elapsed);
    lateness = 0;
    // The timer wait lasts to 16 ms after the frame start (less when the
    // millisecond path left a wait balance) and a spin holds the frame to
    // its 16,651 µs. The sleep goes on through the 651 µs as well, and
    // only its last part is spun. Both answer the window; a quit ends them
    // at once.
    const std::int32_t timerWait = std::max(0, waitBalance - elapsed + 16);
    const std::uint64_t deadline = lastStartUs + kHighResolutionFrameUs;
    const std::uint64_t timerEnd =
        clock.Microseconds() + static_cast<std::uint64_t>(timerWait) * 1000 + (kHighResolutionFrameUs - 16000);
    if (WaitUntil(clock, std::min(timerEnd, deadline))) {
      while (clock.PumpMessages() == 0 && clock.Microseconds() - lastStartUs < kHighResolutionFrameUs) {
      }
    }
    waitBalance = 0;
    drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
    leftToFrameSkip = drawFlag == 0 ? 1 : 0;
  } else {
    const std::int32_t over = elapsed - budget;
    // After a skipped frame the lateness starts over from this pass alone.
    lateness = drawn != 0 ? lateness + std::max(0, over) : over;
    PushDuration(elapsed);
    // Only a pass on time can be left undrawn by frame skip alone.
    const bool keptPace = drawn != 0 || leftToFrameSkip != 0;
    leftToFrameSkip = 0;
    if (lateness > 0 && drawEveryPass) {
      // Behind time, but drawn all the same; the lateness is forgotten.
      lateCount = 0;
      lateness = 0;
      drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
    } else if (lateness > 0) {
      ++lateCount;
      if (lateCount > 1) {
        drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
        lateCount = 0;
        lateness = 0;
      }
    } else {
      // A frame skip that leaves every other pass undrawn must not halve
      // the waits: the game would run a quarter fast or more.
      if (keptPace) {
        const std::int32_t wait = std::max(0, cap - (durations[0] + durations[1] + durations[2]));
        WaitUntil(clock, clock.Microseconds() + static_cast<std::uint64_t>(wait) * 1000);
        durations[0] += wait;
        waitBalance -= wait;
      }
      lateCount = 0;
      drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
      leftToFrameSkip = drawFlag == 0 ? 1 : 0;
    }
  }
  lastStartMs = clock.Milliseconds();
  lastStartUs = clock.Microseconds();
  // Reports of a frame that ran too long compare it with the tick count.
  frameStartMs = standin::GetTickCount();
}

void Game_FrameTiming::ChooseBudget(bool replayPlaying, bool confirmHeld, bool subHeld) {
  if (replayPlaying && confirmHeld) {
    budget = subHeld ? 1 : 5;
    // Drawn frames wait for three budgets of the fast pace, not of the
    // normal one, or they would still run at the normal pace.
    cap = 3 * budget;
  } else {
    budget = normalBudget;
    cap = CapFor(framesPerUpdate);
  }
}

Game_FrameTiming& FrameTiming() { return g_FrameTiming; }

void FrameTiming_ResetForTests() {
  g_FrameTiming = Game_FrameTiming();
  PixelScale = 1;
  RestartKind = 0;
}

}  // namespace GameRuntime
