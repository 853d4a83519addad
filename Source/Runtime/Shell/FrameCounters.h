// The measured frame rate and the play time. The rate adds up the frames of
// the two half-second windows that closed most recently; the play time
// counts whole seconds of wall-clock time and carries the remainder on, so
// that a long run loses no milliseconds.
#pragma once

#include <cstdint>

#include "DxSystem.h"

namespace GameRuntime {

// The library's millisecond count has 31 bits and starts again at 0 after
// about 24.8 days. Spans and sums of its ticks are taken in the same 31
// bits, so that they stay right across that turn.
inline constexpr std::uint32_t kMillisecondTickMask = 0x7FFFFFFFu;
// Milliseconds from `start` to `now` (both ticks of that count, `start` not
// later than `now`).
inline std::int32_t TicksSince(std::int32_t now, std::int32_t start) { return GameLib::MilliSecondsBetween(start, now); }
// The tick `milliseconds` after `tick`.
inline std::int32_t TicksAfter(std::int32_t tick, std::int32_t milliseconds) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(tick) + static_cast<std::uint32_t>(milliseconds)) &
                                   kMillisecondTickMask);
}
// Milliseconds from `now` until `deadline`, negative once it has passed
// (for spans below about 12 days either way).
inline std::int32_t TicksUntil(std::int32_t deadline, std::int32_t now) {
  const std::int32_t ahead = TicksSince(deadline, now);
  return ahead < 0x40000000 ? ahead : ahead - 0x7FFFFFFF - 1;
}

// Counts a frame when asked, moves the play time on and returns the
// measured frames per second. Also stored in the live system state.
std::int32_t UpdateFrameCounters(bool countFrame);
// The same at a given millisecond tick.
std::int32_t UpdateFrameCountersAt(bool countFrame, std::int32_t now);
// Milliseconds from the start of the running play-time second to now, on the
// counters' own clock.
std::int32_t MillisecondsSinceSecondMark();

// Forgets the counters' ticks and counts: the next frame starts them anew,
// as the first frame of the program does. A game built afresh counts its
// play time from its own first frame, without the time its start took or
// the part second the last game ran since its last whole second.
void RestartFrameCounters();
// The same, for tests.
void FrameCounters_ResetForTests();

}  // namespace GameRuntime
