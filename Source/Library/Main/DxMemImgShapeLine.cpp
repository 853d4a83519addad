// One-pixel lines and line lists of the software renderer.
//
// A line lights one pixel for each step along its major axis (the longer
// one), at the minor position nearest the line through the centres of its
// two ends; where the line passes midway between two pixels, the one
// further along the minor axis is lit (the lower of a column, the right of
// a row). The end point is not drawn. So the pixels lit do not depend on
// which end a line is drawn from, but for its ends, and they are the
// devices' pixels.
//
// Clipping keeps the whole line's pixels: the steps whose pixels lie in the
// draw area are found from the line's own ends, in whole numbers, and the
// walk starts at the first of them with the error term it would have had
// there. A clipped line thus lights exactly the pixels of the unclipped one
// that fall inside the area, however far outside its ends lie.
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

using Wide = __int128;

// floor(a / b) and ceil(a / b) for b > 0.
Wide FloorDiv(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
Wide CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }

// Walks `count` pixels from `px`: after each, the major step, and the minor
// step whenever the error term reaches `major`.
template <typename Op>
void Walk(const Op& op, std::uint8_t* px, std::int64_t count, std::int64_t e, std::int64_t major, std::int64_t minor,
          std::intptr_t majorStep, std::intptr_t minorStep) {
  for (std::int64_t i = 0; i < count; ++i) {
    op(px);
    e += minor;
    px += majorStep;
    if (e >= major) {
      px += minorStep;
      e -= major;
    }
  }
}

}  // namespace

void MemImg_DrawLine(MEMIMG* image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::uint32_t color) {
  if (!ShapeColor_Drawable(image, ShapeImages::PlainOrAlpha)) return;
  const MemImgRect area = ShapeColor_DrawArea(image);
  if (area.left >= area.right || area.top >= area.bottom) return;
  if (std::min(y1, y2) >= area.bottom || std::min(x1, x2) >= area.right || std::max(y1, y2) < area.top ||
      std::max(x1, x2) < area.left)
    return;

  const std::int64_t dx = std::int64_t{x2} - x1;
  const std::int64_t dy = std::int64_t{y2} - y1;
  if (dx == 0 && dy == 0) return;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const std::int64_t majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
  const std::int64_t major = majorDelta < 0 ? -majorDelta : majorDelta;
  const std::int64_t minor = minorDelta < 0 ? -minorDelta : minorDelta;
  const std::int64_t majorDir = majorDelta < 0 ? -1 : 1, minorDir = minorDelta < 0 ? -1 : 1;
  const std::int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
  const std::int64_t majorLo = xMajor ? area.left : area.top, majorHi = (xMajor ? area.right : area.bottom) - 1;
  const std::int64_t minorLo = xMajor ? area.top : area.left, minorHi = (xMajor ? area.bottom : area.right) - 1;

  // After k steps the minor offset is floor((e0 + k * minor) / major). The
  // start e0 is half a step, less one where the walk runs toward smaller
  // minor positions: a tie then stays on the larger one. (With an odd
  // major length there are no ties, and both starts give the same walk.)
  const std::int64_t e0 = minorDir > 0 ? major / 2 : (major - 1) / 2;

  // The steps k in [0, major) whose pixel lies in the area: the major
  // position bounds k directly; the minor offset j(k) grows with k, so its
  // bounds give a first and a last step too.
  Wide kLo = 0, kHi = major - 1;
  if (majorDir > 0) {
    kLo = std::max<Wide>(kLo, majorLo - majorStart);
    kHi = std::min<Wide>(kHi, majorHi - majorStart);
  } else {
    kLo = std::max<Wide>(kLo, majorStart - majorHi);
    kHi = std::min<Wide>(kHi, majorStart - majorLo);
  }
  const Wide jLo = minorDir > 0 ? minorLo - minorStart : minorStart - minorHi;
  const Wide jHi = minorDir > 0 ? minorHi - minorStart : minorStart - minorLo;
  if (jHi < 0 || jLo > minor) return;
  if (minor != 0) {
    if (jLo > 0) kLo = std::max<Wide>(kLo, CeilDiv(jLo * major - e0, minor));
    if (jHi < minor) kHi = std::min<Wide>(kHi, FloorDiv((jHi + 1) * major - e0 - 1, minor));
  }
  if (kLo > kHi) return;

  ShapeColor k;
  if (!ShapeColor_Prepare(image, color, &k, ShapeImages::PlainOrAlpha)) return;

  const Wide reached = e0 + kLo * minor;
  const auto along = static_cast<std::int32_t>(majorStart + majorDir * static_cast<std::int64_t>(kLo));
  const auto across = static_cast<std::int32_t>(minorStart + minorDir * static_cast<std::int64_t>(reached / major));
  std::uint8_t* start = xMajor ? MemImg_PixelAddress(image, along, across) : MemImg_PixelAddress(image, across, along);
  const std::intptr_t pitch = image->shared->pitch;
  const std::intptr_t pixelBytes = MemImg_BytesPerPixel(image->shared);
  const std::intptr_t stepX = (xMajor ? majorDir : minorDir) * pixelBytes;
  const std::intptr_t stepY = (xMajor ? minorDir : majorDir) * pitch;
  const auto count = static_cast<std::int64_t>(kHi - kLo + 1);
  const auto e = static_cast<std::int64_t>(reached % major);
  ShapeDispatch(k, [&](auto op) {
    if (xMajor) {
      Walk(op, start, count, e, major, minor, stepX, stepY);
    } else {
      Walk(op, start, count, e, major, minor, stepY, stepX);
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
