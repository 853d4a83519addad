// Helpers the shape drawing of every back end shares: the rectangle clip and
// the span tables of thick circle and ellipse outlines.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxGraphics.h"
#include "DxShapeWalk.h"

namespace GameLib {

void ClipRect(standin::RECT* rect, const standin::RECT& clip) {
  // An inverted rectangle is empty, not mirrored: its far edge comes up to
  // its near one before both are clamped.
  rect->right = std::max(rect->right, rect->left);
  rect->bottom = std::max(rect->bottom, rect->top);
  const int right = std::max(clip.left, clip.right);
  const int bottom = std::max(clip.top, clip.bottom);
  rect->left = std::clamp(rect->left, clip.left, right);
  rect->right = std::clamp(rect->right, clip.left, right);
  rect->top = std::clamp(rect->top, clip.top, bottom);
  rect->bottom = std::clamp(rect->bottom, clip.top, bottom);
}

namespace {

enum : std::int32_t { kOuterLeft = 1, kOuterRight = 2, kInnerLeft = 4, kInnerRight = 8 };

// Records one point of a traced curve in its row, keeping the better value
// of each edge: the outer span as wide, the hole as narrow as the points
// allow.
class SpanTableWriter {
 public:
  explicit SpanTableWriter(ThickSpanEntry* table) : table_(table), region_(GraphicsDrawState.drawRegion) {}

  void Outer(std::int64_t x, std::int64_t y) {
    ThickSpanEntry* e = Row(y);
    if (e == nullptr) return;
    const std::int32_t value = Column(x);
    if ((e->flags & kOuterLeft) == 0 || value < e->outerLeft) e->outerLeft = value;
    if ((e->flags & kOuterRight) == 0 || value > e->outerRight) e->outerRight = value;
    e->flags |= kOuterLeft | kOuterRight;
  }
  void InnerLeft(std::int64_t x, std::int64_t y) {
    ThickSpanEntry* e = Row(y);
    if (e == nullptr) return;
    const std::int32_t value = Column(x);
    if ((e->flags & kInnerLeft) == 0 || value > e->innerLeft) e->innerLeft = value;
    e->flags |= kInnerLeft;
  }
  void InnerRight(std::int64_t x, std::int64_t y) {
    ThickSpanEntry* e = Row(y);
    if (e == nullptr) return;
    const std::int32_t value = Column(x);
    if ((e->flags & kInnerRight) == 0 || value < e->innerRight) e->innerRight = value;
    e->flags |= kInnerRight;
  }

 private:
  // Columns are kept in 32 bits; a point beyond that range lies far outside
  // any draw region, and held at the range's end it still clips away
  // instead of wrapping onto the target.
  static std::int32_t Column(std::int64_t x) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
  }
  ThickSpanEntry* Row(std::int64_t y) {
    if (y < region_.top || y >= region_.bottom || y < 0) return nullptr;
    return &table_[y];
  }

  ThickSpanEntry* table_;
  standin::RECT region_;
};

// The midpoint circle of the radius: plot(dx, dy) for the axis points first
// (dx or dy 0), then the eight symmetric offsets of every later step.
// Steps whose rows all miss the draw region (about the centre row cy) are
// skipped.
template <class Plot>
void TraceCircle(std::int64_t radius, std::int64_t cy, Plot plot) {
  plot(-radius, 0);
  plot(radius, 0);
  plot(0, -radius);
  plot(0, radius);
  std::int64_t x = 0;
  std::int64_t y = radius;
  std::int64_t d = 3 - 2 * radius;
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  CircleWalkSkipper skipper(radius, cy, region.top, region.bottom);
  for (;;) {
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
    skipper.Advance(x, y, d);
    if (x > y) break;
    for (const std::int64_t sx : {-1, 1}) {
      for (const std::int64_t sy : {-1, 1}) {
        plot(sx * x, sy * y);
        plot(sx * y, sy * x);
      }
    }
  }
}

}  // namespace

ThickSpanEntry* Graphics_ReserveThickSpanTable() {
  const int rows = std::max<int>(GraphicsDrawState.drawRegion.bottom, 1);
  const int bytes = rows * static_cast<int>(sizeof(ThickSpanEntry));
  if (Graphics_ReserveWorkBuffer(1, bytes) < 0) return nullptr;
  void* table = Graphics_GetWorkBuffer(1);
  std::memset(table, 0, static_cast<std::size_t>(bytes));
  return static_cast<ThickSpanEntry*>(table);
}

int Graphics_ComputeThickCircleSpans(int cx, int cy, int radius, int thickness, ThickSpanEntry* table) {
  // Without a thickness the hole's edge would lie outside the ring's.
  if (thickness < 1) return -1;
  SpanTableWriter writer(table);
  const std::int64_t outer = static_cast<std::int64_t>(radius) + thickness / 2;
  const std::int64_t inner = static_cast<std::int64_t>(radius) - thickness / 2 + (thickness % 2 == 0 ? 1 : 0);
  TraceCircle(outer, cy, [&](std::int64_t dx, std::int64_t dy) { writer.Outer(cx + dx, cy + dy); });
  // A ring as thick as the circle is wide has no hole.
  if (inner <= 0) return 0;
  TraceCircle(inner, cy, [&](std::int64_t dx, std::int64_t dy) {
    if (dx <= 0) writer.InnerLeft(cx + dx, cy + dy);
    if (dx >= 0) writer.InnerRight(cx + dx, cy + dy);
  });
  return 0;
}

namespace {

// Traces an ellipse with the radii (both positive) as a midpoint circle of
// the longer radius in which the offset along the shorter axis only moves on
// some steps (an accumulator lets through s of every R * R / s). Each row
// offset reached is handed to row(dy, dx) with the widest column offset the
// trace has there.
template <class Row>
void TraceEllipse(std::int64_t rx, std::int64_t ry, Row row) {
  const bool tall = rx < ry;
  const std::int64_t longR = tall ? ry : rx;
  const std::int64_t shortR = tall ? rx : ry;
  const std::int64_t ratio = longR * longR / shortR;
  const std::int64_t k = shortR >= ratio ? 1 : 0;
  std::int64_t acc = k != 0 ? shortR - ratio : shortR;
  std::int64_t u = 5 - 2 * longR + 4 * k;
  std::int64_t t = 3 - 4 * longR + 4 * k;
  std::int64_t along = longR == 1 ? 0 : longR;  // offset along the long axis
  std::int64_t across = k;                      // offset along the short axis
  auto subStep = [&] {
    acc += shortR;
    if (acc >= ratio) {
      acc -= ratio;
      ++across;
    }
  };
  // One step of the walk: along the short axis only (u < 0), diagonally, or
  // along the long axis only.
  auto step = [&] {
    if (u < 0) {
      subStep();
      u += 4 * across + 2;
      t += 4 * across;
      return;
    }
    --along;
    if (t < 0) {
      subStep();
      u += 4 * (across - along) + 2;
      t += 4 * (across - along) + 2;
    } else {
      u -= 4 * along;
      t += 6 - 4 * (along + 1);
    }
  };
  // A tall ellipse's rows are the long axis: each row takes its columns as
  // the walk leaves it. A wide one's rows are the short axis: each takes its
  // columns when first reached (its outermost points), the axis row at once,
  // and a walk that starts one row off the axis reaches that row at once too.
  std::int64_t lastRow = across;
  if (!tall) {
    row(0, longR);
    if (across > 0) row(across, along);
  }
  while (along >= 0) {
    if (tall && u >= 0) row(along, across);
    step();
    if (!tall && across > lastRow && along >= 0) {
      row(across, along);
      lastRow = across;
    }
  }
}

}  // namespace

int Graphics_ComputeThickEllipseSpans(int cx, int cy, int rx, int ry, int thickness, ThickSpanEntry* table) {
  // Without a thickness the hole's edge would lie outside the ring's.
  if (thickness < 1) return -1;
  const std::int64_t even = thickness % 2 == 0 ? 1 : 0;
  const std::int64_t half = thickness / 2;
  const std::int64_t innerX = rx + even - half;
  const std::int64_t innerY = ry + even - half;
  const std::int64_t outerX = static_cast<std::int64_t>(rx) + half;
  const std::int64_t outerY = static_cast<std::int64_t>(ry) + half;
  if (innerX <= 0 || innerY <= 0 || outerX <= 0 || outerY <= 0) return -1;
  SpanTableWriter writer(table);
  TraceEllipse(outerX, outerY, [&](std::int64_t dy, std::int64_t dx) {
    for (const std::int64_t y : {cy - dy, cy + dy}) {
      writer.Outer(cx - dx, y);
      writer.Outer(cx + dx, y);
    }
  });
  TraceEllipse(innerX, innerY, [&](std::int64_t dy, std::int64_t dx) {
    for (const std::int64_t y : {cy - dy, cy + dy}) {
      writer.InnerLeft(cx - dx, y);
      writer.InnerRight(cx + dx, y);
    }
  });
  return 0;
}

}  // namespace GameLib
