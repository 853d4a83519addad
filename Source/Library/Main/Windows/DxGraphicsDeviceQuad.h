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
// pixels), and how far a tie moves a graph point in each.
struct DeviceQuadLayout {
  QuadGridVertex triangles[kQuadMaxTriangles][3];
  float moveU[kQuadMaxTriangles] = {}, moveV[kQuadMaxTriangles] = {};
  int count = 0;
};

namespace device_quad_detail {

// How far a tie moves the graph points of triangle `t`, settled on its own
// plane as a quad drawn whole settles them.
inline void SettleTriangle(DeviceQuadLayout* out, int t) {
  const QuadGridVertex* p = out->triangles[t];
  QuadGridVertex c[4] = {p[0], p[1], p[2], p[0]};
  for (QuadGridVertex& k : c) k.u -= p[0].u, k.v -= p[0].v;
  Graphics_DeviceTexelTieBreak(c);
  out->moveU[t] = c[0].u;
  out->moveV[t] = c[0].v;
}

}  // namespace device_quad_detail

// Lays the graph out on the quadrangle `x`, `y` (its corners in the grid's
// order). A parallelogram settles its ties as a quad drawn whole does; the
// grid of cells, as the grid of a graph in one texture, by its
// interpolation.
inline void Graphics_DeviceLayOutQuad(const float x[4], const float y[4], float w, float h, DeviceQuadLayout* out) {
  out->count = Graphics_QuadTriangles(x, y, w, h, out->triangles);
  for (int t = 0; t < out->count; ++t) out->moveU[t] = out->moveV[t] = 0;
  if (out->count != 2) return;
  QuadGridVertex c[4] = {{x[0], y[0], 0, 0}, {x[1], y[1], w, 0}, {x[2], y[2], 0, h}, {x[3], y[3], w, h}};
  Graphics_DeviceTexelTieBreak(c);
  out->moveU[0] = out->moveU[1] = c[0].u;
  out->moveV[0] = out->moveV[1] = c[0].v;
}

// Lays the graph out as two triangles whatever the shape (the form a quad
// takes with a blend graph), each settling its ties on its own plane.
inline void Graphics_DeviceLayOutTwoTriangles(const float x[4], const float y[4], float w, float h,
                                              DeviceQuadLayout* out) {
  out->count = Graphics_QuadTwoTriangles(x, y, w, h, out->triangles);
  for (int t = 0; t < out->count; ++t) device_quad_detail::SettleTriangle(out, t);
}

// Calls `emit(const QuadGridVertex triangle[3], const QuadGridVertex
// graph[3])` for each triangle of the parts of the layout that the piece
// covers: `triangle` with u, v in `piece`'s texture, `graph` the same points
// with u, v in graph pixels (a tie's move taken in both). Stops at and
// returns the first negative result.
template <class Emit>
int Graphics_DeviceQuadPieceParts(const DeviceQuadLayout& layout, const GraphDrawPiece& piece, Emit emit) {
  const GraphVertex* p = piece.vertices;
  const float left = p[0].x, top = p[0].y, right = p[1].x, bottom = p[2].y;
  if (!(right > left) || !(bottom > top)) return 0;
  const float perU = (p[1].u - p[0].u) / (right - left), perV = (p[2].v - p[0].v) / (bottom - top);
  for (int t = 0; t < layout.count; ++t) {
    QuadGridVertex part[kQuadClippedPoints], graph[kQuadClippedPoints];
    const int n = Graphics_ClipQuadTriangle(layout.triangles[t], left, top, right, bottom, part);
    for (int k = 0; k < n; ++k) {
      QuadGridVertex& q = part[k];
      graph[k] = QuadGridVertex{q.x, q.y, q.u + layout.moveU[t], q.v + layout.moveV[t]};
      q.u = p[0].u + (graph[k].u - left) * perU;
      q.v = p[0].v + (graph[k].v - top) * perV;
    }
    // The part is convex: a fan from its first point.
    for (int k = 1; k + 1 < n; ++k) {
      const QuadGridVertex triangle[3] = {part[0], part[k], part[k + 1]};
      const QuadGridVertex inGraph[3] = {graph[0], graph[k], graph[k + 1]};
      if (const int result = emit(triangle, inGraph); result < 0) return result;
    }
  }
  return 0;
}

}  // namespace GameLib
