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

}  // namespace GameLib
