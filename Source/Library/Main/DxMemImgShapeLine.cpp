// One-pixel lines and line lists of the software renderer.
//
// A line is clipped to the draw area by moving its ends along the unclipped
// line (computed in double precision, truncated toward zero), then walked
// with an integer error term. The end point is not drawn.
//
// Unlike the other shapes, a line also draws on images with an alpha channel.
// It steps by the image's own pixel size and hands each pixel's first bytes
// to the colour rule of its format: on a 16-bit alpha image the rule sees the
// colour word and the alpha byte after it stays; on a 32-bit alpha image the
// alpha is the fourth byte, which each mode treats as it treats the fourth
// byte of a plain pixel (copy writes the colour's, alpha and multiply keep it).
#include <algorithm>
#include <cstdint>

#include "DxMemImgShape.h"
#include "DxMemImgShapeColor.h"

namespace GameLib {
namespace {

// Truncates toward zero; values beyond the 32-bit range saturate (the caller
// clamps into the draw area afterwards, so the saturated value clamps the
// same way the exact one would).
std::int32_t TruncateToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Walks `count` pixels from `px` along the major axis. `minor` is the minor
// coordinate of the start and [minorLo, minorHi] its range inside the draw
// area: a clipped end may lie one row or column outside the area, and a
// shallow line can reach that row before its last pixel, so the walk stops
// there rather than write outside the area.
template <typename Op>
void Walk(const Op& op, std::uint8_t* px, std::int32_t count, std::int32_t major, std::int32_t minorDelta,
          std::intptr_t majorStep, std::intptr_t minorStep, std::int32_t minor, std::int32_t minorDir,
          std::int32_t minorLo, std::int32_t minorHi) {
  std::int32_t e = major / 2;
  for (std::int32_t i = 0; i < count; ++i) {
    if (minor < minorLo || minor > minorHi) return;
    op(px);
    e += minorDelta;
    px += majorStep;
    if (e >= major) {
      px += minorStep;
      minor += minorDir;
      e -= major;
    }
  }
}

}  // namespace

void MemImg_DrawLine(MEMIMG* image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::uint32_t color) {
  if (!ShapeColor_Drawable(image, ShapeImages::PlainOrAlpha)) return;
  const MemImgRect area = ShapeColor_DrawArea(image);
  const std::int32_t L = area.left, T = area.top, R = area.right, B = area.bottom;
  if (L >= R || T >= B) return;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return;

  // Slopes and intercepts of the unclipped line.
  const double fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
  const double inv = y1 == y2 ? 0.0 : (fx2 - fx1) / (fy2 - fy1);
  const double slope = x1 == x2 ? 0.0 : (fy2 - fy1) / (fx2 - fx1);
  const double y0 = fy1 - fx1 * slope;
  const double x0 = fx1 - fy1 * inv;

  // Start point on x, end point on x, start point on y, end point on y.
  if (x1 < L) {
    x1 = L;
    y1 = TruncateToInt(static_cast<double>(L) * slope + y0);
  } else if (x1 >= R) {
    x1 = R - 1;
    y1 = TruncateToInt(static_cast<double>(R - 1) * slope + y0);
  }
  if (x2 < L) {
    x2 = L - 1;
    y2 = TruncateToInt(static_cast<double>(L - 1) * slope + y0);
  } else if (x2 >= R) {
    x2 = R;
    y2 = TruncateToInt(static_cast<double>(R) * slope + y0);
  }
  if (y1 < T) {
    y1 = T;
    x1 = TruncateToInt(static_cast<double>(T) * inv + x0);
  } else if (y1 >= B) {
    y1 = B - 1;
    x1 = TruncateToInt(static_cast<double>(B - 1) * inv + x0);
  }
  if (y2 < T) {
    y2 = T - 1;
    x2 = TruncateToInt(static_cast<double>(T - 1) * inv + x0);
  } else if (y2 >= B) {
    y2 = B;
    x2 = TruncateToInt(static_cast<double>(B) * inv + x0);
  }
  // The start is a pixel of the area; the end lies at most one step outside.
  x1 = Clamp(x1, L, R - 1);
  x2 = Clamp(x2, L - 1, R);
  y1 = Clamp(y1, T, B - 1);
  y2 = Clamp(y2, T - 1, B);

  std::int32_t dx = x2 - x1;
  std::int32_t dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  const std::int32_t sx = dx < 0 ? -1 : 1;
  const std::int32_t sy = dy < 0 ? -1 : 1;
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;

  ShapeColor k;
  if (!ShapeColor_Prepare(image, color, &k, ShapeImages::PlainOrAlpha)) return;

  std::uint8_t* start = MemImg_PixelAddress(image, x1, y1);
  const std::intptr_t pitch = image->shared->pitch;
  const std::intptr_t pixelBytes = MemImg_BytesPerPixel(image->shared);
  ShapeDispatch(k, [&](auto op) {
    const std::intptr_t stepX = sx * pixelBytes;
    const std::intptr_t stepY = sy * pitch;
    if (dx >= dy) {
      Walk(op, start, dx, dx, dy, stepX, stepY, y1, sy, T, B - 1);
    } else {
      Walk(op, start, dy, dy, dx, stepY, stepX, x1, sx, L, R - 1);
    }
  });
}

void MemImg_DrawLineList(MEMIMG* image, const MemImgLine* lines, std::int32_t count) {
  if (lines == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    MemImg_DrawLine(image, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2,
                    static_cast<std::uint32_t>(lines[i].color));
  }
}

}  // namespace GameLib
