// A small rasteriser for the vertices a Direct3D 11 record device keeps:
// points, lines and triangles of pre-transformed vertices, counted into a
// grid of pixels so that tests can see which pixels a draw covers and how
// often.
//
// Coverage follows the device rules: a triangle covers a pixel whose centre
// lies inside it, or on a top or left edge; a line covers a pixel when it
// passes through the pixel's diamond (the points closer than 0.5 to the
// centre in |dx| + |dy|) and does not end inside it; a point covers the
// pixel whose centre lies in the unit square about it (left and top edges
// included).
#pragma once

#include <cstdint>
#include <vector>

#include "standin/d3d11record.h"

namespace testsupport {

struct RasterPoint {
  double x, y;
};

class CoverageGrid {
 public:
  CoverageGrid(int width, int height) : width_(width), height_(height), counts_(width * height, 0) {}

  int width() const { return width_; }
  int height() const { return height_; }
  // How often the pixel was covered; 0 outside the grid.
  int At(int x, int y) const;
  // Covered pixels of the grid, counted once each, and the sum of all counts.
  int CoveredPixels() const;
  int TotalCount() const;
  int MaxCount() const;
  void Add(int x, int y);

  void Point(RasterPoint p);
  void Line(RasterPoint from, RasterPoint to);
  void Triangle(RasterPoint a, RasterPoint b, RasterPoint c);
  // Every draw of a record whose topology is a point list, a line list or
  // strip, or a triangle list or strip; the position is the first two
  // floats of each vertex.
  void Draws(const std::vector<standin::d3d11record::RecordedDraw>& draws);

 private:
  int width_;
  int height_;
  std::vector<int> counts_;
};

// The x, y of vertex `index` of a recorded draw.
RasterPoint RecordedPosition(const standin::d3d11record::RecordedDraw& draw, std::uint32_t index);
// The 32-bit colour word of a vertex (at byte 16, where every 2-D vertex
// type keeps it).
std::uint32_t RecordedColor(const standin::d3d11record::RecordedDraw& draw, std::uint32_t index);

}  // namespace testsupport
