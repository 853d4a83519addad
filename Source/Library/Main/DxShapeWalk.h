// The walk that traces one quarter of an axis-aligned ellipse, shared by the
// software renderer's ovals and the device path's ovals so that both draw the
// same pixels.
//
// A midpoint circle walk on the larger radius steps the major offset u down
// from that radius, and an accumulator lets only some of its steps along the
// minor axis through, in the ratio M * M / m, which squeezes the circle into
// the ellipse. Integer arithmetic in 64 bits, so no radius can overflow it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GameLib {

// The walk over one quarter of the curve. Its position (u, v) means dx = u,
// dy = v for a wide oval and dx = v, dy = u for a tall one.
struct OvalWalk {
  std::int64_t m;   // minor radius
  std::int64_t q;   // M * M / m
  std::int64_t u;   // major offset, from M down
  std::int64_t v;   // minor offset, from 0 up
  std::int64_t e1;  // decision values
  std::int64_t e2;
  std::int64_t acc = 0;
  bool major = false;     // the last step was a major step
  bool advanced = false;  // the last step made v grow

  OvalWalk(std::int64_t majorRadius, std::int64_t minorRadius)
      : m(minorRadius), q(majorRadius * majorRadius / minorRadius), u(majorRadius), v(0),
        e1(3 - 2 * majorRadius), e2(3 - 4 * majorRadius) {}

  bool Accumulate() {
    acc += m;
    if (acc < q) return false;
    acc -= q;
    v += 1;
    return true;
  }
  void MinorStep() {
    major = false;
    advanced = Accumulate();
    e1 += 4 * v + 2;
    e2 += 4 * v;
  }
  void MajorStep() {
    major = true;
    advanced = false;
    u -= 1;
    if (e2 >= 0) {
      e1 -= 4 * u;
      e2 += 2 - 4 * u;
    } else {
      advanced = Accumulate();
      const std::int64_t k = 4 * (v - u);
      e1 += k + 2;
      e2 += k + 2;
    }
  }
  void Step() {
    if (e1 < 0) {
      MinorStep();
    } else {
      MajorStep();
    }
  }
};

// The two walks over a whole oval, centred on (cx, cy); `ax` and `ay` (0 or
// 1) pull the right and lower halves in by one pixel, so that an even-sized
// oval can be drawn.

// The outline with the radii rx, ry (both above 0): `point(x, y)` for each
// pixel of the four mirrored quarters (all four even where two meet).
template <class PointFn>
void Graphics_WalkOvalOutline(std::int64_t cx, std::int64_t cy, std::int64_t rx, std::int64_t ry, std::int64_t ax,
                              std::int64_t ay, PointFn&& point) {
  const bool horizontal = rx >= ry;
  const std::int64_t longRadius = horizontal ? rx : ry;
  OvalWalk walk(longRadius, horizontal ? ry : rx);
  auto mirrored = [&](std::int64_t dx, std::int64_t dy) {
    point(cx - dx, cy - dy);
    point(cx + dx - ax, cy - dy);
    point(cx - dx, cy + dy - ay);
    point(cx + dx - ax, cy + dy - ay);
  };
  // An end point stands for two mirrored points; pulled in across its axis
  // the walk's mirrored points draw it, so it is left out here.
  if (horizontal) {
    if (ay == 0) {
      point(cx - longRadius, cy);
      point(cx + longRadius - ax, cy);
    }
  } else if (ax == 0) {
    point(cx, cy - longRadius);
    point(cx, cy + longRadius - ay);
  }
  walk.Step();
  while (walk.u > 0) {
    if (walk.major || walk.advanced) {
      if (horizontal) {
        mirrored(walk.u, walk.v);
      } else {
        mirrored(walk.v, walk.u);
      }
    }
    walk.Step();
  }
  if (horizontal) {
    if (ax == 0) {
      point(cx, cy - walk.v);
      point(cx, cy + walk.v - ay);
    }
  } else if (ay == 0) {
    point(cx - walk.v, cy);
    point(cx + walk.v - ax, cy);
  }
}

// The rows of the filled oval (radii above 0): `span(row, xa, xb)` for each
// row of the walk, a row possibly more than once (the first span is the
// widest). A wide oval's centre row comes first; with `centreWhenPulledIn`
// false it is left out when the lower half is pulled in (ay 1).
template <class SpanFn>
void Graphics_WalkFilledOval(std::int64_t cx, std::int64_t cy, std::int64_t rx, std::int64_t ry, std::int64_t ax,
                             std::int64_t ay, bool centreWhenPulledIn, SpanFn&& span) {
  const bool horizontal = rx >= ry;
  const std::int64_t longRadius = horizontal ? rx : ry;
  OvalWalk walk(longRadius, horizontal ? ry : rx);
  if (horizontal) {
    if (ay == 0 || centreWhenPulledIn) span(cy, cx - longRadius, cx + longRadius - ax);
    walk.Step();
    while (walk.u >= 0) {
      if (walk.advanced) {
        span(cy - walk.v, cx - walk.u, cx + walk.u - ax);
        span(cy + walk.v - ay, cx - walk.u, cx + walk.u - ax);
      }
      walk.Step();
    }
  } else {
    while (walk.u >= 0) {
      if (walk.e1 < 0) {
        walk.MinorStep();
      } else {
        span(cy - walk.u, cx - walk.v, cx + walk.v - ax);
        span(cy + walk.u - ay, cx - walk.v, cx + walk.v - ax);
        walk.MajorStep();
      }
    }
  }
}

// ---- Skipping ahead in the midpoint circle walk ---------------------------------------------
//
// Every renderer walks its circles with the same midpoint decisions: from
// (x, y) = (0, r) with d = 3 - 2r, each step moves x on by one, and y down
// by one when d >= 0. Its state at any x of the octant's body has a closed
// form: y is the largest Y with (2Y - 1)^2 < 4(r^2 - x^2) - 1, and d is
// 2(x + 1)^2 + y^2 + (y - 1)^2 - 2r^2. (By induction: the step keeps y when
// that Y still fits at x + 1, and one lower always fits there while x stays
// at least two below y; the last steps up to the diagonal are walked.) So
// the walk of a circle far larger than the draw region can jump over the
// stretches whose points all lie in rows outside it, and take minutes no
// longer.

using CircleWide = __int128;

// floor(sqrt(v)) for v >= 0.
inline CircleWide CircleIntegerRoot(CircleWide v) {
  if (v <= 0) return 0;
  auto root = static_cast<CircleWide>(std::sqrt(static_cast<long double>(v)));
  while (root * root > v) --root;
  while ((root + 1) * (root + 1) <= v) ++root;
  return root;
}

struct CircleWalkState {
  std::int64_t x, y, d;
};

inline CircleWalkState CircleWalkAt(std::int64_t r, std::int64_t x) {
  const CircleWide rr = static_cast<CircleWide>(r) * r;
  const CircleWide s = 4 * (rr - static_cast<CircleWide>(x) * x) - 1;
  CircleWide k = CircleIntegerRoot(s - 1);  // the largest k with k^2 < s
  if (k % 2 == 0) --k;
  const CircleWide y = (k + 1) / 2;
  const CircleWide d = 2 * (static_cast<CircleWide>(x) + 1) * (x + 1) + y * y + (y - 1) * (y - 1) - 2 * rr;
  return {x, static_cast<std::int64_t>(y), static_cast<std::int64_t>(d)};
}

// Moves a circle walk over the steps whose rows (cy +- x and cy +- y, a row
// of margin each way for the even-size pull-in) all miss [top, bottom).
class CircleWalkSkipper {
 public:
  CircleWalkSkipper(std::int64_t r, std::int64_t cy, std::int64_t top, std::int64_t bottom)
      : r_(r), cy_(cy), top_(top - 1), bottom_(bottom) {
    // Up to here the closed form holds: about r / sqrt(2), less a margin.
    const CircleWide half = static_cast<CircleWide>(r) * r / 2;
    lastJump_ = static_cast<std::int64_t>(CircleIntegerRoot(half)) - 4;
  }

  // Called before the step at x with the walk's state: moves the state on
  // to the next step that can reach the rows, or to where the closed form
  // ends and the walk goes on step by step.
  void Advance(std::int64_t& x, std::int64_t& y, std::int64_t& d) {
    if (x >= lastJump_ || x <= runLast_) return;
    std::int64_t first = 0;
    if (!NextRun(x, &first, &runLast_)) {
      first = lastJump_;
      runLast_ = lastJump_;
    }
    first = std::min(first, lastJump_);
    if (first > x) {
      const CircleWalkState at = CircleWalkAt(r_, first);
      x = at.x;
      y = at.y;
      d = at.d;
    }
  }

 private:
  // The largest x whose y is at least a (-1 for none).
  std::int64_t LastWithYAtLeast(std::int64_t a) const {
    if (a <= 1) return lastJump_;
    const CircleWide t = 4 * static_cast<CircleWide>(r_) * r_ - 1 - (2 * static_cast<CircleWide>(a) - 1) * (2 * a - 1);
    if (t <= 0) return -1;
    return static_cast<std::int64_t>(CircleIntegerRoot((t - 1) / 4));
  }

  // The first stretch [*first, *last] of steps from `from` on whose rows
  // may lie in the band; false when none lies before the closed form ends.
  bool NextRun(std::int64_t from, std::int64_t* first, std::int64_t* last) const {
    struct Span {
      std::int64_t lo, hi;
    };
    Span spans[4];
    int count = 0;
    auto addY = [&](std::int64_t lo, std::int64_t hi) {
      // x runs over [last with y > hi, last with y >= lo].
      if (hi < lo) return;
      spans[count++] = {LastWithYAtLeast(hi + 1) + 1, LastWithYAtLeast(lo)};
    };
    spans[count++] = {top_ - cy_, bottom_ - cy_};  // cy + x
    spans[count++] = {cy_ - bottom_, cy_ - top_};  // cy - x
    addY(top_ - cy_, bottom_ - cy_);                // cy + y
    addY(cy_ - bottom_, cy_ - top_);                // cy - y
    std::int64_t best = INT64_MAX;
    for (int i = 0; i < count; ++i) {
      if (spans[i].hi >= from && spans[i].lo <= spans[i].hi) best = std::min(best, std::max(spans[i].lo, from));
    }
    if (best > lastJump_) return false;
    std::int64_t end = best;
    for (bool grew = true; grew;) {
      grew = false;
      for (int i = 0; i < count; ++i) {
        if (spans[i].lo <= end + 1 && spans[i].hi > end && spans[i].lo <= spans[i].hi) {
          end = spans[i].hi;
          grew = true;
        }
      }
    }
    *first = best;
    *last = end;
    return true;
  }

  std::int64_t r_, cy_, top_, bottom_;
  std::int64_t lastJump_ = 0;
  std::int64_t runLast_ = -1;
};

}  // namespace GameLib
