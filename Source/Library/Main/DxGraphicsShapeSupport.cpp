// Helpers the shape drawing of every back end shares: the rectangle clip and
// the span tables of thick circle and ellipse outlines.
#include <algorithm>
#include <cstdint>

#include "DxGraphics.h"

namespace GameLib {

void ClipRect(standin::RECT* rect, const standin::RECT& clip) {
  if (rect->left > rect->right) std::swap(rect->left, rect->right);
  if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
  rect->left = std::clamp(rect->left, clip.left, std::max(clip.left, clip.right));
  rect->right = std::clamp(rect->right, rect->left, std::max(rect->left, clip.right));
  rect->top = std::clamp(rect->top, clip.top, std::max(clip.top, clip.bottom));
  rect->bottom = std::clamp(rect->bottom, rect->top, std::max(rect->top, clip.bottom));
}

namespace {

enum : std::int16_t { kOuterLeft = 1, kOuterRight = 2, kInnerLeft = 4, kInnerRight = 8 };

// Records one point of a traced curve in its row, keeping the better value
// of each edge: the outer span as wide, the hole as narrow as the points
// allow.
class SpanTableWriter {
 public:
  explicit SpanTableWriter(ThickSpanEntry* table) : table_(table), region_(GraphicsDrawState.drawRegion) {}

  void Outer(std::int64_t x, std::int64_t y) {
    ThickSpanEntry* e = Row(y);
    if (e == nullptr) return;
    const std::int16_t value = Column(x);
    if ((e->flags & kOuterLeft) == 0 || value < e->outerLeft) e->outerLeft = value;
    if ((e->flags & kOuterRight) == 0 || value > e->outerRight) e->outerRight = value;
    e->flags |= kOuterLeft | kOuterRight;
  }
  void InnerLeft(std::int64_t x, std::int64_t y) {
    ThickSpanEntry* e = Row(y);
    if (e == nullptr) return;
    const std::int16_t value = Column(x);
    if ((e->flags & kInnerLeft) == 0 || value > e->innerLeft) e->innerLeft = value;
    e->flags |= kInnerLeft;
  }
  void InnerRight(std::int64_t x, std::int64_t y) {
    ThickSpanEntry* e = Row(y);
    if (e == nullptr) return;
    const std::int16_t value = Column(x);
    if ((e->flags & kInnerRight) == 0 || value < e->innerRight) e->innerRight = value;
    e->flags |= kInnerRight;
  }

 private:
  // Columns are kept in 16 bits; a point beyond that range lies far outside
  // any draw region, and held at the range's end it still clips away
  // instead of wrapping onto the screen.
  static std::int16_t Column(std::int64_t x) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(x, INT16_MIN, INT16_MAX));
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
template <class Plot>
void TraceCircle(std::int64_t radius, Plot plot) {
  plot(-radius, 0);
  plot(radius, 0);
  plot(0, -radius);
  plot(0, radius);
  std::int64_t x = 0;
  std::int64_t y = radius;
  std::int64_t d = 3 - 2 * radius;
  for (;;) {
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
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

int Graphics_ComputeThickCircleSpans(int cx, int cy, int radius, int thickness, ThickSpanEntry* table) {
  SpanTableWriter writer(table);
  const std::int64_t outer = static_cast<std::int64_t>(radius) + thickness / 2;
  const std::int64_t inner = static_cast<std::int64_t>(radius) - thickness / 2 + (thickness % 2 == 0 ? 1 : 0);
  TraceCircle(outer, [&](std::int64_t dx, std::int64_t dy) { writer.Outer(cx + dx, cy + dy); });
  // A ring as thick as the circle is wide has no hole.
  if (inner <= 0) return 0;
  TraceCircle(inner, [&](std::int64_t dx, std::int64_t dy) {
    if (dx <= 0) writer.InnerLeft(cx + dx, cy + dy);
    if (dx >= 0) writer.InnerRight(cx + dx, cy + dy);
  });
  return 0;
}

// Minimal: the ellipse ring is not traced yet, so a thick ellipse outline is
// refused and the table is left untouched.
int Graphics_ComputeThickEllipseSpans(int, int, int, int, int, ThickSpanEntry*) { return -1; }

}  // namespace GameLib
