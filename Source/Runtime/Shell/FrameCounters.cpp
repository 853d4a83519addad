#include "Runtime/Shell/FrameCounters.h"

#include "DxSystem.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

namespace {

struct FrameCounters {
  bool started = false;
  std::int32_t halfSecondStart = 0;
  std::int32_t secondStart = 0;
  std::int32_t frames = 0;
  std::int32_t halves[2] = {};
  std::int32_t index = 0;
};
FrameCounters g_Counters;

}  // namespace

std::int32_t UpdateFrameCounters(bool countFrame) {
  return UpdateFrameCountersAt(countFrame, GameLib::GetMilliSecondCount());
}

std::int32_t UpdateFrameCountersAt(bool countFrame, std::int32_t now) {
  FrameCounters& c = g_Counters;
  if (!c.started) {
    c.started = true;
    c.halfSecondStart = c.secondStart = now;
  }
  if (countFrame) {
    ++c.frames;
    const std::int32_t elapsed = TicksSince(now, c.halfSecondStart);
    if (elapsed >= 500) {
      c.halves[c.index] = c.frames;
      c.index ^= 1;
      c.frames = 0;
      // The next half second starts where this one ended on the clock, not
      // at the frame that closed it, which would stretch every window by
      // part of a frame and read 61 or 62 at a steady 60. After a stall the
      // windows it spanned are passed over at once.
      c.halfSecondStart = TicksAfter(c.halfSecondStart, elapsed / 500 * 500);
    }
  }
  Game_SystemState& state = LiveSystemState();
  if (TicksSince(now, c.secondStart) >= 1000) {
    const std::int32_t seconds = TicksSince(now, c.secondStart) / 1000;
    state.values[kEvPlaySeconds] += seconds;
    c.secondStart = TicksAfter(c.secondStart, seconds * 1000);
  }
  state.secondMilliseconds = TicksSince(now, c.secondStart);
  FrameTiming().markMs = static_cast<std::uint32_t>(c.secondStart);
  state.values[kEvMeasuredRate] = c.halves[0] + c.halves[1];
  return state.values[kEvMeasuredRate];
}

std::int32_t MillisecondsSinceSecondMark() {
  return TicksSince(GameLib::GetMilliSecondCount(), static_cast<std::int32_t>(FrameTiming().markMs));
}

void RestartFrameCounters() { g_Counters = FrameCounters(); }

void FrameCounters_ResetForTests() { RestartFrameCounters(); }

}  // namespace GameRuntime
