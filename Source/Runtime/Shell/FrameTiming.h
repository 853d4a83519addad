// Frame timing and the shell's small run-wide values that the engine values
// read.
//
// Minimal: fields only; the frame step that fills them comes with the game
// shell's scene.
#pragma once

#include <cstdint>

namespace GameRuntime {

struct Game_FrameTiming {
  std::int32_t framesPerUpdate = 1;  // 60 Hz frames per game frame
  std::uint32_t frameStartMs = 0;    // when the current frame began
  std::uint32_t markMs = 0;          // the frame counters' last mark
  std::uint8_t frameStop = 0;
};

Game_FrameTiming& FrameTiming();

// 2 when a 320 x 240 game screen is drawn doubled, else 1.
extern std::int32_t PixelScale;
// 0-2: how the game was last sent back to the title.
extern std::int32_t RestartKind;

// The timing record and the values back to their start-up state. For tests.
void FrameTiming_ResetForTests();

}  // namespace GameRuntime
