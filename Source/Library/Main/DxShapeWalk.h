// The walk that traces one quarter of an axis-aligned ellipse, shared by the
// software renderer's ovals and the device path's ovals so that both draw the
// same pixels.
//
// A midpoint circle walk on the larger radius steps the major offset u down
// from that radius, and an accumulator lets only some of its steps along the
// minor axis through, in the ratio M * M / m, which squeezes the circle into
// the ellipse. Integer arithmetic in 64 bits, so no radius can overflow it.
#pragma once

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

}  // namespace GameLib
