// Which texel a device pixel shows when its centre lies on a texel border.
//
// Point sampling takes texel floor(u x texture width): a pixel centre that
// lies exactly on a border between two texels shows the one after the
// border in texture order. Two things make that unsure or wrong on a device:
// - A texture whose size is no power of two holds a border inexactly (k /
//   100 has no exact float), so an interpolated value may fall just short
//   of it.
// - Along an axis that runs backward on the screen (a mirrored draw) the
//   texel after the border in texture order is the one left of or above
//   the centre, where a pixel whose centre lies on an edge of a shape
//   belongs to the shape right of or below it.
// The coordinates are therefore moved by a 512th of a pixel's worth of
// texels, far below the device's position grid (a 256th of a pixel). On a
// graph placed upright or by quarter turns the move is what the texture
// moves over that distance right and down: a tie goes to the texel right of
// or below the centre, mirrored or not, as on the software renderer's
// stretches and quads. On a slanted graph it is forward along the texture:
// a tie goes to the texel after the border, as the software renderer's
// turn, which cuts its texture position down to a texel, takes it.
// Whether a graph stands upright is read from its corners on the device's
// position grid, as the device draws them: a quarter turn's float sine and
// cosine leave a side slanted by a millionth of a pixel, which the grid
// takes out (where the float sum keeps it at all), and the tie would go
// forward along the texture on some tiles and right or down on others.
#pragma once

#include <cmath>

#include "../DxGraphics.h"

namespace GameLib {

// `c` holds the corners top-left, top-right, bottom-left and bottom-right
// of a parallelogram, each with x, y on the screen and a pair of texture
// coordinates (`u`, `v`; u and v unless told otherwise: a second texture's
// pair is moved by a second call). The move is a fraction of a pixel's
// worth in whatever unit the pair counts, so a pair in texture fractions
// and one in graph pixels both settle. Filtered sampling has no ties: its
// coordinates stay as they are. A quad that is later cut to the draw
// region is settled whole first, so that the move does not depend on the
// region.
template <class Corner>
void Graphics_DeviceTexelTieBreak(Corner c[4], float Corner::*u = &Corner::u, float Corner::*v = &Corner::v) {
  if (GraphicsDrawState.samplingMode != 0) return;
  constexpr double kStep = 1.0 / 512.0;
  const auto onGrid = [](float p) { return std::nearbyint(static_cast<double>(p) * 256.0) / 256.0; };
  const double ax = onGrid(c[1].x) - onGrid(c[0].x), ay = onGrid(c[1].y) - onGrid(c[0].y);
  const double bx = onGrid(c[2].x) - onGrid(c[0].x), by = onGrid(c[2].y) - onGrid(c[0].y);
  const double det = ax * by - ay * bx;
  if (!std::isfinite(det) || det == 0.0) return;
  const auto move = [&](double alongTop, double alongLeft) {
    // The change of the texture coordinate per screen pixel in x and y.
    const double perX = (alongTop * by - alongLeft * ay) / det;
    const double perY = (ax * alongLeft - bx * alongTop) / det;
    const bool upright = perX == 0 || perY == 0;
    const double m = upright ? kStep * (perX + perY) : kStep * (std::fabs(perX) + std::fabs(perY));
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
