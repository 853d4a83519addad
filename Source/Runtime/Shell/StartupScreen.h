// The window size and frame pacing that the start-up derives from the
// game's basic settings.
#pragma once

#include <cstdint>

namespace GameRuntime {

struct WindowSizeChoice {
  std::int32_t width;
  std::int32_t height;
  std::int32_t magnification;  // 2 for a 320 x 240 screen shown doubled
};

// The window sizes a game may ask to snap to, in the order ties are broken.
inline constexpr WindowSizeChoice kStandardWindowSizes[11] = {
    {320, 240, 1}, {640, 480, 1},  {800, 600, 1},  {848, 480, 1},  {854, 480, 1}, {960, 720, 1},
    {960, 540, 1}, {1024, 768, 1}, {1024, 576, 1}, {1280, 960, 1}, {1280, 720, 1}};

// The window for a game screen of `gameWidth` x `gameHeight`. With `snap`
// the nearest standard size (sum of the width and height distances, the
// first of equal distance) takes the game size's place.
WindowSizeChoice ChooseWindowSize(std::int32_t gameWidth, std::int32_t gameHeight, bool snap);

// 60 Hz frames per game frame for a frame-rate setting: 60 / setting, with a
// setting of 0 or below read as 1 and never less than one frame.
std::int32_t FramesPerUpdateFor(std::int32_t frameRateSetting);

}  // namespace GameRuntime
