// How a graph is mapped onto a free quadrangle, on every renderer: a
// parallelogram is one plane, drawn as two triangles; any other shape is a
// grid of 7 x 7 cells whose corners are placed bilinearly between the
// quadrangle's sides, each cell drawn as two triangles, so that the crease
// two triangles would leave along one diagonal is spread over the cells.
#pragma once

#include <cmath>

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

}  // namespace GameLib
