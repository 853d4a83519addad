// The view's three motions, stepped once per map update: a scroll by a set
// distance, a shake on each axis and a zoom moving linearly to its target.
// Scroll positions, distances and steps are quarter pixels; shake offsets
// are 1/2048 of a chip; zoom centres are game-screen pixels.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// Quarter pixels per frame along one axis of a scroll of `distance` out of
// the straight-line length `length`.
std::int32_t ScrollStep(std::int32_t speed, std::int32_t distance, double length) {
  double lineSpeed = 0;
  if (speed == 8) {
    // Speed 8 covers the whole distance in one frame; the cap keeps the
    // product within 32 bits.
    const std::int32_t chip = MapChipSize();
    lineSpeed = static_cast<double>(std::min(2000000000 / (2 * chip), distance)) * chip * 2;
  } else {
    const std::int32_t exponent = speed < 8 ? speed + 1 : speed;
    lineSpeed = std::floor(std::pow(2.0, std::min(exponent, 31)));
  }
  if (length <= 0) return 1;
  return std::max(1, TruncateTo<std::int32_t>(lineSpeed * distance / length));
}

// The largest scroll position of an axis that does not loop; 0 or less when
// the map is no larger than the screen.
std::int64_t ScrollLimit(std::int32_t tiles, std::int32_t screen) {
  return (static_cast<std::int64_t>(tiles) * MapChipSize() - screen) * 4;
}

void StepScrollAxis(std::int32_t& position, std::int32_t direction, std::int32_t& remaining, std::int32_t step,
                    bool loop, std::int32_t tiles, std::int32_t screen, std::int32_t back, std::int32_t forward) {
  if (remaining <= 0) return;
  const std::int64_t s = std::clamp(step, -remaining, remaining);
  const std::int64_t span = static_cast<std::int64_t>(tiles) * MapChipSize() * 4;
  std::int64_t moved = position;
  if (direction == back) {
    if (loop && span > 0) {
      // Wrapped from below as well: one step of a fast scroll can be longer
      // than the whole map, and a negative position would put the view
      // follow and the position reads a map width off.
      moved = ((moved - s) % span + span) % span;
    } else {
      moved = std::max<std::int64_t>(moved - s, 0);
    }
  } else if (direction == forward) {
    // A looping axis keeps the unwrapped sum; the drawing wraps it.
    moved += s;
    if (!loop) moved = std::max<std::int64_t>(std::min(moved, ScrollLimit(tiles, screen)), 0);
  }
  position = static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, INT_MIN, INT_MAX));
  remaining = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{remaining} - step, 0));
}

void StepShakeAxis(Game_Map::ShakeAxis& axis, std::int32_t framesPerUpdate) {
  if (axis.remaining <= 0 && axis.offset == 0) return;
  const std::int64_t power = axis.parameters[0];
  const std::int64_t speed = axis.parameters[1];
  const std::int64_t delta = (speed * power * axis.sign * 64 / framesPerUpdate) / 10;
  const std::int64_t offset = axis.offset;
  // While the shake runs the offset swings freely; on its last frame and
  // after it, it only moves on while that does not reach or cross 0.
  if (axis.remaining > 1 || offset * (offset + delta) > 0) {
    axis.offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset + delta, INT_MIN, INT_MAX));
  } else {
    axis.offset = 0;
  }
  if (axis.offset > power * 128) axis.sign = -1;
  if (axis.offset < -power * 128) axis.sign = 1;
  if (axis.remaining >= 1 && axis.remaining < Game_Map::kEndlessShake) --axis.remaining;
}

}  // namespace

// The game screen as the start-up fixed it (the window over its doubling).
std::int32_t MapViewWidth() {
  return g_Shell.windowWidth > 0 ? g_Shell.windowWidth / Magnification() : GameBasicSettings().ScreenWidth();
}
std::int32_t MapViewHeight() {
  return g_Shell.windowHeight > 0 ? g_Shell.windowHeight / Magnification() : GameBasicSettings().ScreenHeight();
}

void Game_Map::StartScroll(std::int32_t dx, std::int32_t dy, std::int32_t speed) {
  scrollDirectionX = dx > 0 ? 6 : 4;
  scrollDirectionY = dy > 0 ? 2 : 8;
  const std::int32_t distanceX = static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(dx), INT_MAX));
  const std::int32_t distanceY = static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(dy), INT_MAX));
  remainingScrollX = distanceX;
  remainingScrollY = distanceY;
  const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  scrollStepX = ScrollStep(speed, distanceX, length);
  scrollStepY = ScrollStep(speed, distanceY, length);
}

void Game_Map::UpdateScroll() {
  StepScrollAxis(scrollX, scrollDirectionX, remainingScrollX, scrollStepX, loopX, width, MapViewWidth(), 4, 6);
  StepScrollAxis(scrollY, scrollDirectionY, remainingScrollY, scrollStepY, loopY, height, MapViewHeight(), 8, 2);
}

void Game_Map::UpdateShake() {
  const std::int32_t frames = std::max(FrameTiming().framesPerUpdate, 1);
  StepShakeAxis(shake[1], frames);
  StepShakeAxis(shake[0], frames);
}

void Game_Map::UpdateShakeOffsets() {
  const std::int64_t chip = MapChipSize();
  shakeOffsetX = static_cast<std::int32_t>(chip * shake[1].offset / 2048);
  shakeOffsetY = static_cast<std::int32_t>(chip * shake[0].offset / 2048);
}

void Game_Map::UpdateZoom() {
  if (zoom.framesLeft > 0) {
    if (--zoom.framesLeft == 0) zoom.startPercent = zoom.targetPercent;
    zoom.centerX = MotionValue(zoom.targetX, zoom.startX, zoom.framesLeft, zoom.totalFrames);
    zoom.centerY = MotionValue(zoom.targetY, zoom.startY, zoom.framesLeft, zoom.totalFrames);
    zoom.percent = MotionValue(zoom.targetPercent, zoom.startPercent, zoom.framesLeft, zoom.totalFrames);
  } else {
    zoom.centerX = zoom.targetX;
    zoom.centerY = zoom.targetY;
    zoom.percent = zoom.targetPercent;
  }
}

}  // namespace GameRuntime
