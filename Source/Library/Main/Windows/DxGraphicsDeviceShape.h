// The pixel walks of circles that both device back ends draw alike (the
// ovals' are in DxShapeWalk.h, shared with the software renderer), the rows
// of a thick outline's span table, the shape colour and the row marks. Each back end hands in how it
// places a point or a row span on its device (clipping, pixel offsets,
// vertex format); the walks decide only which pixels.
//
// Centres are (cx, cy); `ax` and `ay` (0 or 1) pull the right and lower
// halves in by one pixel, so that an even-sized shape can be drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsDispatch.h"
#include "../DxShapeWalk.h"

namespace GameLib {

// Whether a filled triangle's second and third corners are exchanged so
// that the winding the 2-D cull setting keeps (`culling` 1 or 2; 0 keeps
// both) reaches the device. The edges' cross product is worked in 128 bits:
// corners across the int range give differences of 33 bits, whose products
// pass the 64-bit range.
inline bool Graphics_TriangleCornersExchange(int x1, int y1, int x2, int y2, int x3, int y3, int culling) {
  using Wide = __int128;
  const Wide cross = (Wide{x2} - x1) * (Wide{y3} - y1) - (Wide{x3} - x1) * (Wide{y2} - y1);
  if (culling == 1) return cross <= 0;
  if (culling == 2) return cross >= 0;
  return false;
}

// The midpoint steps of one octant of a circle of radius r about the row
// cy: `step(px, py, d)` for each step from (0, r) while px <= py, with the
// decision value d before the step moves on. Steps whose rows all miss the
// draw region are skipped.
template <class StepFn>
void Graphics_WalkCircleSteps(std::int64_t r, std::int64_t cy, StepFn&& step) {
  std::int64_t px = 0;
  std::int64_t py = r;
  std::int64_t d = 3 - 2 * r;
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  CircleWalkSkipper skipper(r, cy, region.top, region.bottom);
  while (px <= py) {
    skipper.Advance(px, py, d);
    if (px > py) break;
    step(px, py, d);
    if (d < 0) {
      d += 4 * px + 6;
    } else {
      d += 4 * (px - py) + 10;
      --py;
    }
    ++px;
  }
}

// The outline of a circle of radius r: `point(x, y)` once for each pixel
// of the eight mirrored octants (a pixel on an octant border may come twice).
template <class PointFn>
void Graphics_WalkCircleOutline(std::int64_t cx, std::int64_t cy, std::int64_t r, std::int64_t ax, std::int64_t ay,
                                PointFn&& point) {
  Graphics_WalkCircleSteps(r, cy, [&](std::int64_t px, std::int64_t py, std::int64_t) {
    if (px == 0) {
      // An axis pair stands for two mirrored points each; pulled in across
      // that axis the later steps draw them, so the pair is left out (as the
      // software circle does).
      if (ay == 0) {
        point(cx - r, cy);
        point(cx + r - ax, cy);
      }
      if (ax == 0) {
        point(cx, cy + r - ay);
        point(cx, cy - r);
      }
    } else {
      point(cx - px, cy - py);
      point(cx + px - ax, cy - py);
      point(cx - px, cy + py - ay);
      point(cx + px - ax, cy + py - ay);
      point(cx - py, cy - px);
      point(cx + py - ax, cy - px);
      point(cx - py, cy + px - ay);
      point(cx + py - ax, cy + px - ay);
    }
  });
}

// The rows of a thick outline's span table inside the draw region: a ring
// row gives its two parts, any other row with a point its whole width, as
// `span(row, xa, xb)`.
template <class SpanFn>
void Graphics_WalkThickSpanRows(const ThickSpanEntry* table, SpanFn&& span) {
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  for (int row = std::max<int>(region.top, 0); row < region.bottom; ++row) {
    const ThickSpanEntry& e = table[row];
    if (e.flags == 0) continue;
    if ((e.flags & 0x0C) != 0 && e.innerLeft < e.innerRight) {
      span(row, e.outerLeft, e.innerLeft);
      span(row, e.innerRight, e.outerRight);
    } else {
      span(row, e.outerLeft, e.outerRight);
    }
  }
}

// The caller's screen colour times the back end's packed draw colour (tint
// and blend alpha; its byte order follows the vertex-colour order), packed
// for a vertex: 0xAARRGGBB when `argb` is set, else 0xAABBGGRR.
inline std::uint32_t Graphics_ShapeVertexColor(std::uint32_t color, std::uint32_t drawColor, bool argb) {
  int red = 0;
  int green = 0;
  int blue = 0;
  SplitScreenColor(color, &red, &green, &blue);
  const bool drawArgb = GraphicsSystemFlags.vertexColorOrder != 0;
  const std::uint32_t tintRed = drawArgb ? (drawColor >> 16) & 0xFF : drawColor & 0xFF;
  const std::uint32_t tintGreen = (drawColor >> 8) & 0xFF;
  const std::uint32_t tintBlue = drawArgb ? drawColor & 0xFF : (drawColor >> 16) & 0xFF;
  return Graphics_PackVertexColor(drawColor >> 24, tintRed * static_cast<std::uint32_t>(red) / 255,
                                  tintGreen * static_cast<std::uint32_t>(green) / 255,
                                  tintBlue * static_cast<std::uint32_t>(blue) / 255, argb ? 1 : 0);
}

// The row marks of a filled circle or oval (work buffer 1, one byte for
// each row down to the draw region's bottom), zeroed; null when they cannot
// be had.
inline std::uint8_t* Graphics_ReserveShapeRowMarks() {
  const int rows = std::max<int>(GraphicsDrawState.drawRegion.bottom, 1);
  if (Graphics_ReserveWorkBuffer(1, rows) < 0) return nullptr;
  auto* marks = static_cast<std::uint8_t*>(Graphics_GetWorkBuffer(1));
  std::memset(marks, 0, static_cast<std::size_t>(rows));
  return marks;
}

}  // namespace GameLib
