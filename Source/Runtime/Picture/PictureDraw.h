// Drawing one picture record: its motion, anchor, effects, map link and
// content (image or movie cells, string, window skin, shape) turned into
// library draw calls for this frame.
//
// A picture shown with a transition carries a target and a start value for
// everything that moves; what shows at any moment lies between them by the
// frames still to run. Positions are game pixels; every coordinate handed
// to the library is multiplied by the pixel magnification. Game thread
// only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Runtime/Picture/Picture.h"

namespace GameRuntime {

// Angles of pictures are tenths of a degree; this is the pi they use.
inline constexpr double kPicturePi = 3.1415926535;
inline double PictureRadians(double tenths) { return tenths * kPicturePi / 1800.0; }

// target + (start - target) * remaining / total, with a negative remaining
// read as 0 and a total below 1 as 1. Integers form the product first and
// truncate the quotient toward zero; doubles divide exactly.
// Every drawn picture interpolates a dozen values, so these are inline.
inline std::int32_t InterpolatePicture(std::int32_t target, std::int32_t start, std::int32_t remaining,
                                       std::int32_t total) {
  if (remaining <= 0) return target;
  const std::int64_t r = std::max(0, remaining);
  const std::int64_t t = std::max(1, total);
  const std::int64_t value = target + (static_cast<std::int64_t>(start) - target) * r / t;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}
inline double InterpolatePicture(double target, double start, std::int32_t remaining, std::int32_t total) {
  if (remaining <= 0) return target;
  return target + (start - target) * std::max(0, remaining) / std::max(1, total);
}

// The library blend mode a picture blend value (0-4) draws with; other
// values draw as plain alpha blending.
int PictureLibraryBlendMode(std::int32_t pictureBlend);

// Whether the screen mask's mask mode is on: pictures then choose, by
// their mask mark, whether they draw through the mask screen.
bool PictureMaskModeOn();

// With `drawFlag` non-zero draws the picture; with 0 only works out where
// it lies and stores that in the record (drawn rectangle and corners, map
// wrap offsets, a string's text position). Erased pictures and pictures
// without content are left alone.
void DrawPicture(Game_Picture& picture, std::uint8_t drawFlag);

}  // namespace GameRuntime
