// A graph held in several textures, mapped onto a free quadrangle on a
// device: the whole graph's triangles are laid out once, and each texture
// draws the parts of them that its texels cover. The quad then shows the
// texels it shows when the graph fits one texture, whatever the device's
// largest texture.
#pragma once

#include "../DxGraphics.h"
#include "../DxGraphicsQuadGrid.h"
#include "DxGraphicsDeviceTexel.h"

namespace GameLib {

// The whole graph's triangles on the quadrangle (graph points in graph
// pixels), and how far a tie moves a graph point.
struct DeviceQuadLayout {
  QuadGridVertex triangles[kQuadMaxTriangles][3];
  int count = 0;
  float moveU = 0, moveV = 0;
};

// Lays the graph out on the quadrangle `x`, `y` (its corners in the grid's
// order). A parallelogram settles its ties as a quad drawn whole does; the
// grid of cells, as the grid of a graph in one texture, by its
// interpolation.
inline void Graphics_DeviceLayOutQuad(const float x[4], const float y[4], float w, float h, DeviceQuadLayout* out) {
  out->count = Graphics_QuadTriangles(x, y, w, h, out->triangles);
  out->moveU = out->moveV = 0;
  if (out->count != 2) return;
  QuadGridVertex c[4] = {{x[0], y[0], 0, 0}, {x[1], y[1], w, 0}, {x[2], y[2], 0, h}, {x[3], y[3], w, h}};
  Graphics_DeviceTexelTieBreak(c);
  out->moveU = c[0].u;
  out->moveV = c[0].v;
}

// Calls `emit(const QuadGridVertex triangle[3])`, the triangle's u, v in
// `piece`'s texture, for each triangle of the parts of the layout that the
// piece covers; stops at and returns the first negative result.
template <class Emit>
int Graphics_DeviceQuadPieceParts(const DeviceQuadLayout& layout, const GraphDrawPiece& piece, Emit emit) {
  const GraphVertex* p = piece.vertices;
  const float left = p[0].x, top = p[0].y, right = p[1].x, bottom = p[2].y;
  if (!(right > left) || !(bottom > top)) return 0;
  const float perU = (p[1].u - p[0].u) / (right - left), perV = (p[2].v - p[0].v) / (bottom - top);
  for (int t = 0; t < layout.count; ++t) {
    QuadGridVertex part[kQuadClippedPoints];
    const int n = Graphics_ClipQuadTriangle(layout.triangles[t], left, top, right, bottom, part);
    for (int k = 0; k < n; ++k) {
      QuadGridVertex& q = part[k];
      q.u = p[0].u + (q.u + layout.moveU - left) * perU;
      q.v = p[0].v + (q.v + layout.moveV - top) * perV;
    }
    // The part is convex: a fan from its first point.
    for (int k = 1; k + 1 < n; ++k) {
      const QuadGridVertex triangle[3] = {part[0], part[k], part[k + 1]};
      if (const int result = emit(triangle); result < 0) return result;
    }
  }
  return 0;
}

}  // namespace GameLib
