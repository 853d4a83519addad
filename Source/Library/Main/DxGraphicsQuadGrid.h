// How a graph is mapped onto a free quadrangle, on every renderer: a
// parallelogram is one plane, drawn as two triangles; any other shape is a
// grid of 7 x 7 cells whose corners are placed bilinearly between the
// quadrangle's sides, each cell drawn as two triangles, so that the crease
// two triangles would leave along one diagonal is spread over the cells.
// The mapping belongs to the whole graph: a graph whose image a device
// holds in several textures draws, from each texture, the parts of the
// same triangles that its texels cover, so that a quad shows the same
// texels whatever the device's largest texture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GameLib {

// Corners and texture points a side of the grid holds.
constexpr int kQuadGridSide = 8;

struct QuadGridVertex {
  float x, y, u, v;
};

// One plane fits the shape: its facing sides agree to under a pixel.
// Corners in `x`, `y`: top-left, top-right, bottom-left, bottom-right.
inline bool Graphics_QuadIsParallelogram(const float x[4], const float y[4]) {
  return std::fabs((x[1] - x[0]) - (x[3] - x[2])) < 1.0f && std::fabs((y[1] - y[0]) - (y[3] - y[2])) < 1.0f &&
         std::fabs((x[2] - x[0]) - (x[3] - x[1])) < 1.0f && std::fabs((y[2] - y[0]) - (y[3] - y[1])) < 1.0f;
}

// The texture span of a piece (graph-local corners from (x0, y0) to (x1,
// y1), texture from (u0, v0) to (u1, v1)) drawn on the grid, moved in by a
// thousandth of a pixel's span of texels on the edges that are not the
// texture's own border, where a neighbouring piece's texels would
// otherwise bleed in.
inline void Graphics_QuadGridTextureSpan(float x0, float y0, float x1, float y1, float* u0, float* v0, float* u1,
                                         float* v1) {
  const float spanU = x1 != x0 ? (*u1 - *u0) / (x1 - x0) : 0.0f;
  const float spanV = y1 != y0 ? (*v1 - *v0) / (y1 - y0) : 0.0f;
  const float du0 = *u0 >= 0.000001f ? spanU * 0.001f : 0.0f;
  const float du1 = *u1 <= 0.99999f ? spanU * -0.001f : 0.0f;
  const float dv0 = *v0 >= 0.000001f ? spanV * 0.001f : 0.0f;
  const float dv1 = *v1 <= 0.99999f ? spanV * -0.001f : 0.0f;
  *u0 += du0, *u1 += du1, *v0 += dv0, *v1 += dv1;
}

// The grid's vertices, row by row from the top: row j runs from the left
// side's point j/7 of the way down to the right side's, in seven equal
// steps; the texture runs from (u0, v0) to (u1, v1) in equal steps.
inline void Graphics_LayOutQuadGrid(const float x[4], const float y[4], float u0, float v0, float u1, float v1,
                                    QuadGridVertex out[kQuadGridSide * kQuadGridSide]) {
  constexpr float kSteps = kQuadGridSide - 1;
  for (int j = 0; j < kQuadGridSide; ++j) {
    const float rowStartX = x[0] + j * (x[2] - x[0]) / kSteps;
    const float rowStartY = y[0] + j * (y[2] - y[0]) / kSteps;
    const float rowEndX = x[1] + j * (x[3] - x[1]) / kSteps;
    const float rowEndY = y[1] + j * (y[3] - y[1]) / kSteps;
    const float v = v0 + j * (v1 - v0) / kSteps;
    for (int i = 0; i < kQuadGridSide; ++i) {
      QuadGridVertex& p = out[j * kQuadGridSide + i];
      p.x = rowStartX + i * (rowEndX - rowStartX) / kSteps;
      p.y = rowStartY + i * (rowEndY - rowStartY) / kSteps;
      p.u = u0 + i * (u1 - u0) / kSteps;
      p.v = v;
    }
  }
}

// The same points as Graphics_LayOutQuadGrid with the texture from (0, 0)
// to (w, h), a row's eight side by side: screen points row by row in `x`
// and `y`, the texture's columns in `u` and rows in `v`. Each float goes
// through the steps it takes there, in the same order, so every point is
// the very same float; only the divisions are shared.
inline void Graphics_LayOutQuadGridRows(const float x[4], const float y[4], float w, float h,
                                        float outX[kQuadGridSide * kQuadGridSide],
                                        float outY[kQuadGridSide * kQuadGridSide], float u[kQuadGridSide],
                                        float v[kQuadGridSide]) {
  static_assert(kQuadGridSide == 8);
  using Eight = float __attribute__((vector_size(32)));
  constexpr float kSteps = kQuadGridSide - 1;
  const Eight steps = {0, 1, 2, 3, 4, 5, 6, 7};
  const Eight rowStartX = x[0] + steps * (x[2] - x[0]) / kSteps;
  const Eight rowStartY = y[0] + steps * (y[2] - y[0]) / kSteps;
  const Eight rowEndX = x[1] + steps * (x[3] - x[1]) / kSteps;
  const Eight rowEndY = y[1] + steps * (y[3] - y[1]) / kSteps;
  const Eight columns = 0.0f + steps * (w - 0.0f) / kSteps;
  const Eight rows = 0.0f + steps * (h - 0.0f) / kSteps;
  std::memcpy(u, &columns, sizeof columns);
  std::memcpy(v, &rows, sizeof rows);
  for (int j = 0; j < kQuadGridSide; ++j) {
    const Eight px = rowStartX[j] + steps * (rowEndX[j] - rowStartX[j]) / kSteps;
    const Eight py = rowStartY[j] + steps * (rowEndY[j] - rowStartY[j]) / kSteps;
    std::memcpy(outX + j * kQuadGridSide, &px, sizeof px);
    std::memcpy(outY + j * kQuadGridSide, &py, sizeof py);
  }
}

// Triangles of a graph mapped onto a quadrangle: 2 for a parallelogram,
// two to a cell of the grid otherwise.
constexpr int kQuadMaxTriangles = (kQuadGridSide - 1) * (kQuadGridSide - 1) * 2;

// The two triangles alone, whatever the shape: the graph's upper left
// half on the top-left, top-right and bottom-left corners, its lower right
// half on the other three.
inline int Graphics_QuadTwoTriangles(const float x[4], const float y[4], float w, float h,
                                     QuadGridVertex out[kQuadMaxTriangles][3]) {
  const QuadGridVertex tl{x[0], y[0], 0, 0}, tr{x[1], y[1], w, 0}, bl{x[2], y[2], 0, h}, br{x[3], y[3], w, h};
  out[0][0] = tl, out[0][1] = tr, out[0][2] = bl;
  out[1][0] = tr, out[1][1] = bl, out[1][2] = br;
  return 2;
}

// Fills `out` with the triangles that map a `w` x `h` graph onto the
// quadrangle `x`, `y` (corners in the order the grid takes them) and
// returns their count; each point holds its screen place and its graph
// place (u, v in graph pixels). A parallelogram's two share the diagonal
// that runs up from its lower left corner, a grid cell's the one that runs
// down from its upper left corner, as the devices' quads and strips split
// them.
inline int Graphics_QuadTriangles(const float x[4], const float y[4], float w, float h,
                                  QuadGridVertex out[kQuadMaxTriangles][3]) {
  if (Graphics_QuadIsParallelogram(x, y)) return Graphics_QuadTwoTriangles(x, y, w, h, out);
  QuadGridVertex grid[kQuadGridSide * kQuadGridSide];
  Graphics_LayOutQuadGrid(x, y, 0, 0, w, h, grid);
  int count = 0;
  for (int j = 0; j + 1 < kQuadGridSide; ++j) {
    for (int i = 0; i + 1 < kQuadGridSide; ++i) {
      const int top = j * kQuadGridSide + i, bottom = top + kQuadGridSide;
      out[count][0] = grid[bottom], out[count][1] = grid[top], out[count][2] = grid[bottom + 1], ++count;
      out[count][0] = grid[top], out[count][1] = grid[bottom + 1], out[count][2] = grid[top + 1], ++count;
    }
  }
  return count;
}

// With a blend graph set a quad is drawn on its corners cut to whole
// pixels (toward zero, held to the ints a float holds), as two triangles
// whatever its shape: the blend graph's levels then follow the graph's
// texels along two planes on every renderer. Cuts the corners in `x`, `y`
// in place.
inline void Graphics_QuadWholeCorners(float x[4], float y[4]) {
  const auto whole = [](float v) {
    if (!(v == v)) return 0.0f;
    return static_cast<float>(std::clamp(std::trunc(static_cast<double>(v)), -2147483648.0, 2147483520.0));
  };
  for (int k = 0; k < 4; ++k) x[k] = whole(x[k]), y[k] = whole(y[k]);
}

// Points of a triangle cut to a rectangle of the graph: at most seven.
constexpr int kQuadClippedPoints = 7;

// The part of triangle `t` whose graph points lie in the rectangle from
// (u0, v0) to (u1, v1), as a convex polygon in the triangle's turning
// order from its point of least u (then v); returns its number of points
// (0 when nothing is left). A point where an edge is cut is worked out
// from the edge's two ends taken in one fixed order, so the triangle
// beside it across a shared edge, and the part of the same triangle in the
// neighbouring rectangle, get the very same point and the parts meet
// without a gap or an overlap.
inline int Graphics_ClipQuadTriangle(const QuadGridVertex t[3], float u0, float v0, float u1, float v1,
                                     QuadGridVertex out[kQuadClippedPoints]) {
  // Each side adds a point at most: 3 become at most 7.
  QuadGridVertex a[kQuadClippedPoints], b[kQuadClippedPoints];
  int n = 3;
  std::copy(t, t + 3, a);
  // The four sides: u >= u0, u <= u1, v >= v0, v <= v1.
  const auto inside = [&](const QuadGridVertex& p, int side) {
    return side == 0 ? p.u >= u0 : side == 1 ? p.u <= u1 : side == 2 ? p.v >= v0 : p.v <= v1;
  };
  const auto cut = [&](QuadGridVertex p, QuadGridVertex q, int side) {
    if (q.u < p.u || (q.u == p.u && q.v < p.v)) std::swap(p, q);
    const bool alongU = side < 2;
    const double at = side == 0 ? u0 : side == 1 ? u1 : side == 2 ? v0 : v1;
    const double from = alongU ? p.u : p.v, to = alongU ? q.u : q.v;
    const double f = (at - from) / (to - from);
    const auto mix = [f](float a0, float a1) {
      return static_cast<float>(static_cast<double>(a0) + (static_cast<double>(a1) - a0) * f);
    };
    QuadGridVertex r{mix(p.x, q.x), mix(p.y, q.y), mix(p.u, q.u), mix(p.v, q.v)};
    (alongU ? r.u : r.v) = static_cast<float>(at);
    return r;
  };
  for (int side = 0; side < 4 && n > 0; ++side) {
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const QuadGridVertex& p = a[k];
      const QuadGridVertex& q = a[(k + 1) % n];
      const bool pIn = inside(p, side), qIn = inside(q, side);
      if (pIn) b[m++] = p;
      if (pIn != qIn) b[m++] = cut(p, q, side);
    }
    n = m;
    std::copy(b, b + n, a);
  }
  if (n < 3) return 0;
  // From the point of least u (then v), so that a part is cut into the
  // same fan whoever cuts it.
  QuadGridVertex* first = std::min_element(a, a + n, [](const QuadGridVertex& p, const QuadGridVertex& q) {
    return p.u < q.u || (p.u == q.u && p.v < q.v);
  });
  std::rotate_copy(a, first, a + n, out);
  return n;
}

}  // namespace GameLib
