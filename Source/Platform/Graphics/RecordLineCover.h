// The pixels a thin line lights on the record devices: the diamond rule
// both Direct3D devices rasterise lines by. Each pixel owns the diamond
// |x - cx| + |y - cy| < 0.5 about its centre, with its edges but the lower
// right one and its top and left corners added (four half-planes, three of
// them closed); a line lights a pixel whose diamond it passes through and
// does not end in. A line through the point midway between two pixel
// centres lights one of them (the lower of a column, the right of a row),
// where an open diamond would light neither and leave a gap.
//
// Direct3D 11 puts pixel centres at half pixels, Direct3D 9 at whole ones
// (`centre` 0.5 or 0): a line the library shifts by half a pixel for
// Direct3D 9 lights the same pixels on both.
#pragma once

#include <algorithm>
#include <cmath>

namespace standin::record {

// Calls visit(px, py, k) for every pixel the line from (fx, fy) to (tx, ty)
// lights within rect {left, top, right, bottom} (right and bottom
// excluded), k in [0, 1] being where along the line the pixel's centre
// projects, for the ends' weights.
template <class Visit>
void CoverLine(double fx, double fy, double tx, double ty, double centre, const int rect[4], Visit&& visit) {
  const double dx = tx - fx, dy = ty - fy;
  const double length2 = dx * dx + dy * dy;
  // The box of pixels to test, held to the rectangle before it becomes
  // whole numbers, so that ends far past the int range stay in it.
  const auto held = [](double v, int low, int high) {
    return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
  };
  const int x0 = held(std::floor(std::min(fx, tx) - centre) - 1, rect[0], rect[2]);
  const int x1 = held(std::floor(std::max(fx, tx) - centre) + 1, rect[0] - 1, rect[2] - 1);
  const int y0 = held(std::floor(std::min(fy, ty) - centre) - 1, rect[1], rect[3]);
  const int y1 = held(std::floor(std::max(fy, ty) - centre) + 1, rect[1] - 1, rect[3] - 1);
  if (!(fx == fx && fy == fy && tx == tx && ty == ty)) return;
  for (int py = y0; py <= y1; ++py) {
    for (int px = x0; px <= x1; ++px) {
      const double cx = px + centre, cy = py + centre;
      // Along the segment each half-plane is a + b * k for k in [0, 1].
      double lo = 0.0, hi = 1.0;
      bool loClosed = true, hiClosed = true;
      bool empty = false;
      for (const double s : {-1.0, 1.0}) {
        for (const double t : {-1.0, 1.0}) {
          const bool closed = !(s > 0.0 && t > 0.0);
          const double a = s * (fx - cx) + t * (fy - cy);
          const double b = s * dx + t * dy;
          if (b == 0.0) {
            if (closed ? a > 0.5 : a >= 0.5) empty = true;
          } else if (b > 0.0) {
            const double k = (0.5 - a) / b;
            if (k < hi || (k == hi && !closed)) {
              hi = k;
              hiClosed = closed;
            }
          } else {
            const double k = (0.5 - a) / b;
            if (k > lo || (k == lo && !closed)) {
              lo = k;
              loClosed = closed;
            }
          }
        }
      }
      if (empty || !(lo < hi || (lo == hi && loClosed && hiClosed))) continue;
      // A line that ends inside the diamond leaves the pixel to the next.
      const double ex = tx - cx, ey = ty - cy;
      const double reach = std::fabs(ex) + std::fabs(ey);
      if (reach < 0.5 || (reach == 0.5 && !(ex >= 0.0 && ey >= 0.0))) continue;
      double k = length2 > 0 ? ((cx - fx) * dx + (cy - fy) * dy) / length2 : 0.0;
      visit(px, py, std::clamp(k, 0.0, 1.0));
    }
  }
}

// The pixel a point of one pixel lights: the one whose centre its square
// covers, a centre on the square's left or top edge belonging to it.
// Whole, as a double: the caller holds it to its own index range.
inline double PointPixel(double position, double centre) { return std::ceil(position - centre - 0.5); }

}  // namespace standin::record
