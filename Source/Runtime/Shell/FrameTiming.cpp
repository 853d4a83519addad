#include "Runtime/Shell/FrameTiming.h"

#include <algorithm>
#include <iterator>

#include "DxSystem.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

Game_FrameTiming g_FrameTiming;

class LibraryClock final : public Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return GameLib::GetMilliSecondCount(); }
  std::uint64_t Microseconds() override { return GameLib::GetMicroSecondCount(); }
  void WaitMilliseconds(std::int32_t milliseconds) override { GameLib::WaitMilliSeconds(milliseconds); }
  std::int32_t PumpMessages() override { return GameLib::ProcessWindowMessages(); }
};

}  // namespace

std::int32_t PixelScale = 1;
std::int32_t RestartKind = 0;

Game_FrameClock& LibraryFrameClock() {
  static LibraryClock clock;
  return clock;
}

std::int32_t Game_FrameTiming::NormalBudgetFor(std::int32_t framesPerUpdate) {
  return static_cast<std::int32_t>(framesPerUpdate * 16.6 + 0.5);
}

std::int32_t Game_FrameTiming::CapFor(std::int32_t framesPerUpdate) {
  return static_cast<std::int32_t>(framesPerUpdate * 16.6 * 3.0 + 0.5);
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
  const std::int32_t elapsed = now - lastStartMs;
  // A fast-forward budget is kept on the millisecond path: the
  // high-resolution path would hold every frame to 60 per second.
  if (measuredRate >= kHighResolutionRate && budget >= normalBudget) {
    PushDuration(elapsed);
    lateness = 0;
    clock.WaitMilliseconds(std::max(0, waitBalance - elapsed + 16));
    // The spin keeps the window answering; a quit ends it at once.
    while (clock.PumpMessages() == 0 && clock.Microseconds() - lastStartUs < kHighResolutionFrameUs) {
    }
    waitBalance = 0;
    drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
  } else {
    const std::int32_t over = elapsed - budget;
    // After a skipped frame the lateness starts over from this pass alone.
    lateness = drawn != 0 ? lateness + std::max(0, over) : over;
    PushDuration(elapsed);
    if (lateness > 0) {
      ++lateCount;
      if (lateCount > 1) {
        drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
        lateCount = 0;
        lateness = 0;
      }
    } else {
      if (drawn != 0) {
        const std::int32_t wait = std::max(0, cap - (durations[0] + durations[1] + durations[2]));
        clock.WaitMilliseconds(wait);
        durations[0] += wait;
        waitBalance -= wait;
      }
      lateCount = 0;
      drawFlag = drawAccumulator >= 1.0f ? 1 : 0;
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
