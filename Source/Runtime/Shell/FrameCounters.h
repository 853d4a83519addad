// The measured frame rate and the play time. The rate adds up the frames of
// the two half-second windows that closed most recently; the play time
// counts whole seconds of wall-clock time and carries the remainder on, so
// that a long run loses no milliseconds.
#pragma once

#include <cstdint>

namespace GameRuntime {

// Counts a frame when asked, moves the play time on and returns the
// measured frames per second. Also stored in the live system state.
std::int32_t UpdateFrameCounters(bool countFrame);
// The same at a given millisecond tick.
std::int32_t UpdateFrameCountersAt(bool countFrame, std::int32_t now);
// Milliseconds from the start of the running play-time second to now, on the
// counters' own clock.
std::int32_t MillisecondsSinceSecondMark();

// Forgets the counters' ticks and counts. For tests.
void FrameCounters_ResetForTests();

}  // namespace GameRuntime
