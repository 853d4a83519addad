// Which texel a device pixel shows when its centre lies on a texel border.
//
// Point sampling takes texel floor(u x texture width): a pixel centre that
// lies exactly on a border between two texels shows the one after the
// border in texture order. Two things make that unsure or wrong on a device:
// - A texture whose size is no power of two holds a border inexactly (k /
//   100 has no exact float), so an interpolated value may fall just short
//   of it. The coordinates are moved a 512th of a pixel's worth of texels
//   forward along the texture, far below the device's position grid (a
//   256th of a pixel): a tie then goes to the texel after the border.
// - A mirrored draw must show the pixels of the unmirrored draw in the
//   other order, as the software renderer shows them. Mirroring the texture
//   about the quad's middle does that only where the quad's edges lie on
//   pixel edges; at a half pixel the lit pixels' middle lies half a pixel
//   beside the quad's, and every pixel would show the texel one over (the
//   first a texel from outside the drawn rectangle, the last texel never).
//   Along an axis that runs backward on the screen the texture is therefore
//   mirrored about the middle of the pixels the quad lights.
#pragma once

#include <cmath>

#include "../DxGraphics.h"

namespace GameLib {

// `c` holds the corners top-left, top-right, bottom-left and bottom-right
// of a parallelogram, each with x, y on the screen and a pair of texture
// coordinates (`u`, `v`; u and v unless told otherwise: a second texture's
// pair is moved by a second call); a pixel's centre lies `centre` right of
// and below its whole coordinate (0.5 on Direct3D 11, 0 on Direct3D 9).
// The move is a fraction of a pixel's worth in whatever unit the pair
// counts, so a pair in texture fractions and one in graph pixels both
// settle. Filtered sampling has no ties: its coordinates stay as they are.
// A quad that is later cut to the draw region is settled whole first: the
// mirror's middle and the move then do not depend on the region.
template <class Corner>
void Graphics_DeviceTexelTieBreak(Corner c[4], double centre, float Corner::*u = &Corner::u,
                                  float Corner::*v = &Corner::v) {
  if (GraphicsDrawState.samplingMode != 0) return;
  constexpr double kStep = 1.0 / 512.0;
  const double ax = c[1].x - c[0].x, ay = c[1].y - c[0].y;
  const double bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
  const double det = ax * by - ay * bx;
  if (!std::isfinite(det) || det == 0.0) return;
  double low[2] = {c[0].x, c[0].y}, high[2] = {c[0].x, c[0].y};
  for (int k = 1; k < 4; ++k) {
    low[0] = std::fmin(low[0], c[k].x), high[0] = std::fmax(high[0], c[k].x);
    low[1] = std::fmin(low[1], c[k].y), high[1] = std::fmax(high[1], c[k].y);
  }
  // How far the middle of the lit pixels lies from the quad's middle along
  // one screen axis: the lit pixels are those whose centres lie in [low,
  // high).
  const auto litMiddleOffset = [&](int axis) {
    const double first = std::ceil(low[axis] - centre), end = std::ceil(high[axis] - centre);
    return (first + end - 1) / 2 + centre - (low[axis] + high[axis]) / 2;
  };
  const auto move = [&](double alongTop, double alongLeft) {
    // The change of the texture coordinate per screen pixel in x and y.
    const double perX = (alongTop * by - alongLeft * ay) / det;
    const double perY = (ax * alongLeft - bx * alongTop) / det;
    double m = kStep * (std::fabs(perX) + std::fabs(perY));
    if (perX < 0 && perY == 0) m -= 2 * litMiddleOffset(0) * perX;
    if (perY < 0 && perX == 0) m -= 2 * litMiddleOffset(1) * perY;
    return std::isfinite(m) ? m : 0.0;
  };
  const double du = move(c[1].*u - c[0].*u, c[2].*u - c[0].*u);
  const double dv = move(c[1].*v - c[0].*v, c[2].*v - c[0].*v);
  if (du == 0.0 && dv == 0.0) return;
  for (int k = 0; k < 4; ++k) {
    c[k].*u = static_cast<float>(c[k].*u + du);
    c[k].*v = static_cast<float>(c[k].*v + dv);
  }
}

// Cuts an axis-aligned quad's corner to the area (left, top, right,
// bottom). `rates` give how far each pair of texture coordinates moves per
// screen pixel: image u, v, then the second pair (`bu`, `bv`). Every pair
// keeps its mapping, so each pixel left inside shows what it showed uncut.
template <class Corner>
void Graphics_DeviceClampCorner(Corner& c, const float area[4], const float rates[4], float Corner::*bu,
                                float Corner::*bv) {
  const auto shift = [&](float* edge, float low, float high, float* first, float* second, float firstRate,
                         float secondRate) {
    const float moved = *edge < low ? low : (*edge > high ? high : *edge);
    const float d = moved - *edge;
    if (d == 0.0f) return;
    *edge = moved;
    *first += d * firstRate;
    *second += d * secondRate;
  };
  shift(&c.x, area[0], area[2], &c.u, &(c.*bu), rates[0], rates[2]);
  shift(&c.y, area[1], area[3], &c.v, &(c.*bv), rates[1], rates[3]);
}

}  // namespace GameLib
