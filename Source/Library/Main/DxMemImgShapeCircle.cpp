// Circles of the software renderer: the midpoint circle walk with an integer
// decision value. The outline plots eight symmetric points per step (points
// that coincide are each blended); the filled form draws whole row spans and
// marks each row it draws, so every pixel of the disc is blended once.
//
// Coordinates and the decision value are kept in 64 bits so that no radius or
// centre near the ends of the 32-bit range can wrap a point onto the image.
#include <cstdint>

#include "DxMemImgShape.h"
#include "DxMemImgShapeColor.h"
#include "DxShapeWalk.h"

namespace GameLib {
namespace {

// Allocation tag of a filled circle's row marks in the allocator's block list.
constexpr int kCircleMarkLine = 1357;

struct CircleWalk {
  std::int64_t X, Y, R, F, G;
};

// Runs the decision sequence: step0(d) for x = 0 with the decision value
// before its update, then step(x, y, d) for x = 1, 2, ... while y >= x,
// skipping the steps whose rows about the centre row cy all miss the area.
template <typename Step0, typename Step>
void RunCircle(std::int64_t radius, std::int64_t cy, const MemImgRect& area, Step0&& step0, Step&& step) {
  std::int64_t y = radius;
  std::int64_t d = 3 - 2 * radius;
  step0(d);
  if (d >= 0) {
    y -= 1;
    d -= 4 * y;
  }
  d += 6;
  if (y < 1) return;
  CircleWalkSkipper skipper(radius, cy, area.top, area.bottom);
  for (std::int64_t x = 1; y >= x;) {
    skipper.Advance(x, y, d);
    if (y < x) break;
    step(x, y, d);
    if (d >= 0) {
      y -= 1;
      d -= 4 * y;
    }
    x += 1;
    d += 4 * x + 2;
  }
}

template <typename Op>
void CircleOutline(const Op& op, MEMIMG* image, const MemImgRect& area, const CircleWalk& w) {
  const std::int64_t X = w.X, Y = w.Y, R = w.R, F = w.F, G = w.G;
  auto plot = [&](std::int64_t px, std::int64_t py) {
    if (px < area.left || px >= area.right || py < area.top || py >= area.bottom) return;
    op(MemImg_PixelAddress(image, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)));
  };
  RunCircle(
      R, Y, area,
      [&](std::int64_t) {
        if (G == 0) {
          plot(X - R, Y);
          plot(X - F + R, Y);
        }
        if (F == 0) {
          plot(X, Y - G + R);
          plot(X, Y - R);
        }
      },
      [&](std::int64_t x, std::int64_t y, std::int64_t) {
        plot(X - y, Y - G + x);
        plot(X - F + y, Y - G + x);
        plot(X - y, Y - x);
        plot(X - F + y, Y - x);
        plot(X - x, Y + y - G);
        plot(X - F + x, Y + y - G);
        plot(X - x, Y - y);
        plot(X - F + x, Y - y);
      });
}

template <typename Op>
void CircleFilled(const Op& op, MEMIMG* image, const MemImgRect& area, const CircleWalk& w, ShapeRowMarks& marks) {
  const std::int64_t X = w.X, Y = w.Y, R = w.R, F = w.F, G = w.G;
  // A row is drawn by its first span only; an empty span still takes the row.
  auto span = [&](std::int64_t row, std::int64_t xl, std::int64_t xr) {
    if (row < area.top || row >= area.bottom || xr < area.left || xl >= area.right) return;
    const std::int32_t r = static_cast<std::int32_t>(row);
    if (marks.IsSet(r)) return;
    marks.Set(r);
    const std::int64_t from = xl < area.left ? area.left : xl;
    const std::int64_t to = xr > area.right - 1 ? area.right - 1 : xr;
    if (to < from) return;
    op.Span(MemImg_PixelAddress(image, static_cast<std::int32_t>(from), r), static_cast<std::int32_t>(to - from + 1));
  };
  RunCircle(
      R, Y, area,
      [&](std::int64_t d) {
        if (G == 0) span(Y, X - R, X - F + R);
        if (d >= 0) {
          span(Y - G + R, X, X - F);
          span(Y - R, X, X - F);
        }
      },
      [&](std::int64_t x, std::int64_t y, std::int64_t d) {
        span(Y - G + x, X - y, X - F + y);
        span(Y - x, X - y, X - F + y);
        if (d >= 0) {
          span(Y + y - G, X - x, X - F + x);
          span(Y - y, X - x, X - F + x);
        }
      });
}

}  // namespace

void MemImg_DrawCircle(MEMIMG* image, std::int32_t x, std::int32_t y, std::int32_t radius, std::uint32_t color,
                       std::int32_t fill, std::int32_t evenWidth, std::int32_t evenHeight) {
  if (image == nullptr || image->shared == nullptr || radius < 0) return;
  const MemImgRect area = ShapeColor_DrawArea(image);
  const CircleWalk walk{x, y, radius, evenWidth != 0 ? 1 : 0, evenHeight != 0 ? 1 : 0};
  // A circle whose box misses the draw area is not walked (the walk takes a
  // step per pixel of the radius).
  const std::int64_t reach = static_cast<std::int64_t>(radius) + 1;
  const bool missesArea = walk.X + reach < area.left || walk.X - reach >= area.right || walk.Y + reach < area.top ||
                          walk.Y - reach >= area.bottom;

  ShapeDrawWalk(
      image, color, area, missesArea, fill, ShapeImages::Plain, kShapeMarkFile, kCircleMarkLine,
      [&](const auto& op) { CircleOutline(op, image, area, walk); },
      [&](const auto& op, ShapeRowMarks& marks) { CircleFilled(op, image, area, walk, marks); });
}

}  // namespace GameLib
