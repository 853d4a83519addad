/*
 * Counts how many primitives cover each pixel, sampling at pixel centres (x + 0.5, y + 0.5) with y
 * pointing down. Draws reads vertices from recorded draws and passes them to Point, Line or
 * Triangle, which decide coverage and report each hit to Add. Their edge rules are half-open, so
 * neighbours that share an edge or a joint do not count its pixels twice, and a count above 1
 * means real overlap. Counts add up over successive calls.
 */
#include "Support/TestRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testsupport {

int CoverageGrid::At(int x, int y) const {
  // Outside the grid reads as 0, matching Add, which drops such hits; primitives may therefore
  // reach past the edges.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return counts_[static_cast<std::size_t>(y) * width_ + x];
}

int CoverageGrid::CoveredPixels() const {
  return static_cast<int>(std::count_if(counts_.begin(), counts_.end(), [](int c) { return c != 0; }));
}

// Equals CoveredPixels exactly when no pixel was hit twice.
int CoverageGrid::TotalCount() const {
  int total = 0;
  for (int c : counts_) total += c;
  return total;
}

// An empty grid has no largest element to dereference.
int CoverageGrid::MaxCount() const { return counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end()); }

void CoverageGrid::Add(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  ++counts_[static_cast<std::size_t>(y) * width_ + x];
}

// A point at (2.5, 3.5) hits pixel (2, 3); one at (2, 3) hits (1, 2), whose centre lies on the
// square's left and top edges.
void CoverageGrid::Point(RasterPoint p) {
  // The unit square about the point holds exactly one pixel centre when its
  // left and top edges count and its right and bottom ones do not.
  Add(static_cast<int>(std::ceil(p.x - 1.0)), static_cast<int>(std::ceil(p.y - 1.0)));
}

// A pixel counts when the segment passes through the diamond about its centre and does not end
// inside it. From (0.5, 0.5) to (3.5, 0.5) that gives pixels 0, 1 and 2; pixel 3 is left to a
// segment continuing from there. A zero-length line covers nothing.
void CoverageGrid::Line(RasterPoint from, RasterPoint to) {
  const int x0 = static_cast<int>(std::floor(std::min(from.x, to.x))) - 1;
  const int x1 = static_cast<int>(std::floor(std::max(from.x, to.x))) + 1;
  const int y0 = static_cast<int>(std::floor(std::min(from.y, to.y))) - 1;
  const int y1 = static_cast<int>(std::floor(std::max(from.y, to.y))) + 1;
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  for (int py = y0; py <= y1; ++py) {
    for (int px = x0; px <= x1; ++px) {
      const double cx = px + 0.5;
      const double cy = py + 0.5;
      // The open diamond is four half-planes s * (x - cx) + t * (y - cy) <
      // 0.5; along the segment each is a + b * k for k in [0, 1].
      double lo = 0.0;
      double hi = 1.0;
      bool empty = false;
      for (const double s : {-1.0, 1.0}) {
        for (const double t : {-1.0, 1.0}) {
          const double a = s * (from.x - cx) + t * (from.y - cy);
          const double b = s * dx + t * dy;
          // The segment runs parallel to this side, so the condition holds for all k or for none.
          if (b == 0.0) {
            if (a >= 0.5) empty = true;
          } else if (b > 0.0) {
            hi = std::min(hi, (0.5 - a) / b);
          } else {
            // Dividing by a negative b flips the inequality, so this side limits k from below.
            lo = std::max(lo, (0.5 - a) / b);
          }
        }
      }
      // The strict comparison rejects a segment that merely touches a diamond's corner.
      if (empty || !(lo < hi)) continue;
      const bool endsInside = std::fabs(to.x - cx) + std::fabs(to.y - cy) < 0.5;
      if (!endsInside) Add(px, py);
    }
  }
}

void CoverageGrid::Triangle(RasterPoint a, RasterPoint b, RasterPoint c) {
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0.0) return;
  // Swapping two corners gives both windings the same sign, so inside is w > 0 below.
  if (area < 0.0) std::swap(b, c);
  const RasterPoint v[3] = {a, b, c};
  const int x0 = static_cast<int>(std::floor(std::min({a.x, b.x, c.x})));
  const int x1 = static_cast<int>(std::ceil(std::max({a.x, b.x, c.x})));
  const int y0 = static_cast<int>(std::floor(std::min({a.y, b.y, c.y})));
  const int y1 = static_cast<int>(std::ceil(std::max({a.y, b.y, c.y})));
  for (int py = y0; py <= y1; ++py) {
    for (int px = x0; px <= x1; ++px) {
      const double cx = px + 0.5;
      const double cy = py + 0.5;
      bool inside = true;
      for (int e = 0; e < 3 && inside; ++e) {
        const RasterPoint& p = v[e];
        const RasterPoint& q = v[(e + 1) % 3];
        const double ex = q.x - p.x;
        const double ey = q.y - p.y;
        const double w = ex * (cy - p.y) - ey * (cx - p.x);
        // With y down and this winding, a top edge runs right and a left
        // edge runs up.
        const bool topLeft = ey < 0.0 || (ey == 0.0 && ex > 0.0);
        // A centre on an edge counts for top and left edges only. Two triangles sharing an edge
        // run along it in opposite directions, so exactly one gets it. Corners (0.5, 0.5), (2.5,
        // 0.5), (0.5, 2.5) cover pixels (0, 0), (1, 0) and (0, 1), but not (1, 1) on the slanted
        // edge.
        inside = w > 0.0 || (w == 0.0 && topLeft);
      }
      if (inside) Add(px, py);
    }
  }
}

// Expects x and y as the first two floats of each vertex; index must be below the vertex count.
RasterPoint RecordedPosition(const standin::d3d11record::RecordedDraw& draw, std::uint32_t index) {
  float xy[2] = {0, 0};
  std::memcpy(xy, draw.vertices.data() + static_cast<std::size_t>(index) * draw.stride, sizeof(xy));
  return RasterPoint{xy[0], xy[1]};
}

std::uint32_t RecordedColor(const standin::d3d11record::RecordedDraw& draw, std::uint32_t index) {
  std::uint32_t color = 0;
  // The colour is read at byte 16 of the vertex, so the stride must be at least 20.
  std::memcpy(&color, draw.vertices.data() + static_cast<std::size_t>(index) * draw.stride + 16, sizeof(color));
  return color;
}

void CoverageGrid::Draws(const std::vector<standin::d3d11record::RecordedDraw>& draws) {
  for (const standin::d3d11record::RecordedDraw& draw : draws) {
    const std::uint32_t n = draw.vertexCount;
    switch (draw.state.topology) {
      case standin::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        for (std::uint32_t i = 0; i < n; ++i) Point(RecordedPosition(draw, i));
        break;
      case standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        // Writing i + 1 < n avoids the unsigned wrap of n - 1 when n is 0, and skips an unpaired
        // last vertex.
        for (std::uint32_t i = 0; i + 1 < n; i += 2) Line(RecordedPosition(draw, i), RecordedPosition(draw, i + 1));
        break;
      case standin::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        for (std::uint32_t i = 0; i + 1 < n; ++i) Line(RecordedPosition(draw, i), RecordedPosition(draw, i + 1));
        break;
      case standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        for (std::uint32_t i = 0; i + 2 < n; i += 3) {
          Triangle(RecordedPosition(draw, i), RecordedPosition(draw, i + 1), RecordedPosition(draw, i + 2));
        }
        break;
      case standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        // Coverage does not depend on the winding, so the strip's triangles
        // are taken as they come.
        for (std::uint32_t i = 0; i + 2 < n; ++i) {
          Triangle(RecordedPosition(draw, i), RecordedPosition(draw, i + 1), RecordedPosition(draw, i + 2));
        }
        break;
      // Other topologies add no coverage.
      default: break;
    }
  }
}

}  // namespace testsupport
