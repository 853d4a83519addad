// Cutting a screen-space polygon to a square band about the origin, which
// both record devices do to a triangle that reaches farther than their
// snapped edge arithmetic holds, as a device's guard band does. The
// vertex type brings its own mix, since each device weighs its inputs its
// own way.
#pragma once

#include <vector>

namespace standin {

// Sutherland-Hodgman against the sides |x| <= band and |y| <= band; what is
// left of a convex polygon stays convex and keeps its winding. `mix(p, q,
// t)` gives the point a fraction t of the way from p to q; it is always
// called from the end inside the band, so that a far end's size does not
// swamp the cut point.
template <class Vertex, class Mix>
void CutPolygonToBand(std::vector<Vertex>& polygon, double band, Mix mix) {
  std::vector<Vertex> next;
  for (int side = 0; side < 4 && !polygon.empty(); ++side) {
    const double sign = side % 2 == 0 ? 1.0 : -1.0;
    auto inside = [&](const Vertex& v) { return band - sign * static_cast<double>(side < 2 ? v.x : v.y); };
    next.clear();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const Vertex& p = polygon[i];
      const Vertex& q = polygon[(i + 1) % polygon.size()];
      const double dp = inside(p), dq = inside(q);
      if (dp >= 0) next.push_back(p);
      if ((dp >= 0) != (dq >= 0)) next.push_back(dp >= 0 ? mix(p, q, dp / (dp - dq)) : mix(q, p, dq / (dq - dp)));
    }
    polygon.swap(next);
  }
}

}  // namespace standin
