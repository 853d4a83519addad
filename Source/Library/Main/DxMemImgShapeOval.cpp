// Ovals (axis-aligned ellipses) of the software renderer.
//
// A midpoint circle walk on the larger radius M traces one quarter, and an
// accumulator lets only some of its steps along the smaller axis through, in
// the ratio M * M / m, which squeezes the circle into the ellipse; the quarter
// is then mirrored into the other three. The outline blends each of the four
// mirrored points of the walk, so a pixel where two of them meet is blended
// twice; the filled form draws one span per row and marks every row it draws.
// Integer arithmetic only, in 64 bits so that no radius can overflow the walk.
#include <cstdint>

#include "DxMemImgShape.h"
#include "DxMemImgShapeColor.h"
#include "DxShapeWalk.h"

namespace GameLib {
namespace {

// Allocation tag of a filled oval's row marks in the allocator's block list.
constexpr int kOvalMarkLine = 2022;

struct OvalShape {
  std::int64_t X, Y;    // centre
  std::int64_t rx, ry;  // absolute radii
  std::int64_t rs, bs;  // right-half and bottom-half shifts
};

template <typename Op>
void OvalOutline(const Op& op, MEMIMG* image, const MemImgRect& area, const OvalShape& s) {
  auto plot = [&](std::int64_t px, std::int64_t py) {
    if (px < area.left || px >= area.right || py < area.top || py >= area.bottom) return;
    op(MemImg_PixelAddress(image, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)));
  };
  Graphics_WalkOvalOutline(s.X, s.Y, s.rx, s.ry, s.rs, s.bs, plot);
}

template <typename Op>
void OvalFilled(const Op& op, MEMIMG* image, const MemImgRect& area, const OvalShape& s, ShapeRowMarks& marks) {
  // A row is drawn by its first non-empty span only.
  auto span = [&](std::int64_t row, std::int64_t f, std::int64_t t) {
    if (t < f || row < area.top || row >= area.bottom || t < area.left || f >= area.right) return;
    const std::int32_t r = static_cast<std::int32_t>(row);
    if (marks.IsSet(r)) return;
    marks.Set(r);
    if (f < area.left) f = area.left;
    if (t > area.right - 1) t = area.right - 1;
    op.Span(MemImg_PixelAddress(image, static_cast<std::int32_t>(f), r), static_cast<std::int32_t>(t - f + 1));
  };
  Graphics_WalkFilledOval(s.X, s.Y, s.rx, s.ry, s.rs, s.bs, false, span);
}

}  // namespace

void MemImg_DrawOval(MEMIMG* image, std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry,
                     std::uint32_t color, std::int32_t fill, std::int32_t rightShift, std::int32_t bottomShift) {
  if (image == nullptr || image->shared == nullptr) return;
  const std::int64_t arx = rx < 0 ? -static_cast<std::int64_t>(rx) : rx;
  const std::int64_t ary = ry < 0 ? -static_cast<std::int64_t>(ry) : ry;
  if (arx == 0 || ary == 0) return;

  const MemImgRect area = ShapeColor_DrawArea(image);
  const OvalShape shape{x, y, arx, ary, rightShift, bottomShift};
  // Every point lies within the radii plus the shifts of the centre; an oval
  // whose box misses the draw area is not walked (the walk takes a step per
  // pixel of the larger radius).
  const std::int64_t reachX = arx + (rightShift < 0 ? -static_cast<std::int64_t>(rightShift) : rightShift);
  const std::int64_t reachY = ary + (bottomShift < 0 ? -static_cast<std::int64_t>(bottomShift) : bottomShift);
  const bool missesArea = shape.X + reachX < area.left || shape.X - reachX >= area.right ||
                          shape.Y + reachY < area.top || shape.Y - reachY >= area.bottom;

  ShapeDrawWalk(
      image, color, area, missesArea, fill, ShapeImages::PlainOr32BitAlpha, kShapeMarkFile, kOvalMarkLine,
      [&](const auto& op) { OvalOutline(op, image, area, shape); },
      [&](const auto& op, ShapeRowMarks& marks) { OvalFilled(op, image, area, shape, marks); });
}

}  // namespace GameLib
