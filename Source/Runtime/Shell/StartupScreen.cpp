#include "Runtime/Shell/StartupScreen.h"

#include <cstdlib>

namespace GameRuntime {

WindowSizeChoice ChooseWindowSize(std::int32_t gameWidth, std::int32_t gameHeight, bool snap) {
  WindowSizeChoice base{gameWidth, gameHeight, 1};
  if (snap) {
    std::int64_t best = -1;
    for (const WindowSizeChoice& size : kStandardWindowSizes) {
      const std::int64_t distance =
          std::llabs(std::int64_t{size.width} - gameWidth) + std::llabs(std::int64_t{size.height} - gameHeight);
      if (best < 0 || distance < best) {
        best = distance;
        base = size;
      }
    }
  }
  // Only the smallest screen is doubled so that it is not tiny on a modern
  // desktop.
  base.magnification = base.width == 320 && base.height == 240 ? 2 : 1;
  return {base.width * base.magnification, base.height * base.magnification, base.magnification};
}

std::int32_t FramesPerUpdateFor(std::int32_t frameRateSetting) {
  // Settings above 60 would give 0, which the frame step divides by.
  const std::int32_t frames = 60 / (frameRateSetting < 1 ? 1 : frameRateSetting);
  return frames < 1 ? 1 : frames;
}

}  // namespace GameRuntime
