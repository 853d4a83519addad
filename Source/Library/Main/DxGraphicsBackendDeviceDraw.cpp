// The device back end's graph draws and 2-D vertex and rectangle lists:
// each goes to the body of the API in use.
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include <vector>

#include "Windows/DxGraphicsD3D11Graph.h"
#include "Windows/DxGraphicsD3D9Graph.h"

namespace GameLib {

// Sends graph draws and 2-D lists to Direct3D 11 or Direct3D 9, reading GraphicsApiSelector afresh
// on each call and handing back the body's own result. With neither API selected the answer is -1,
// whereas Dispatch in DxGraphicsDispatch.cpp answers 0. Arguments are reshaped only where the two
// APIs take different forms: quad corners become points for Direct3D 11, and its vertex lists are
// copied, with fans unrolled into triangles. Nothing is kept between calls.
int DeviceGraphicsBackend::DrawGraph(int x, int y, float xf, float yf, GraphHandleData* graph,
                                     GraphHandleData* blendGraph, int trans, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphAt(x, y, xf, yf, graph, blendGraph, trans, integerCoordinates);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_DrawGraphAt(x, y, xf, yf, graph, blendGraph, trans, integerCoordinates);
  }
  return -1;
}

// The corners travel in whole and in fractional form side by side, together with
// integerCoordinates. Nothing is rounded or compared here, so the body sees both forms exactly as
// the caller filled them.
int DeviceGraphicsBackend::DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                         GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                                         int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, trans,
                                             integerCoordinates);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, trans,
                                            integerCoordinates);
  }
  return -1;
}

// The array holds four x, y pairs: corner i is at corners[2i] and corners[2i + 1], so the third is
// corners[4], corners[5]. The parameter is really a pointer and its length is not checked, so the
// caller must supply eight floats.
int DeviceGraphicsBackend::DrawQuad(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                    int trans, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    const QuadPoint points[4] = {
        {corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]}, {corners[6], corners[7]}};
    return Graphics_D3D11_DrawGraphOnQuadF(points, graph, blendGraph, trans, integerCoordinates);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_DrawGraphOnQuadF(corners, graph, blendGraph, trans, integerCoordinates);
  }
  return -1;
}

int DeviceGraphicsBackend::DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                       GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                       int turnY, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphRotated(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                           integerCoordinates);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_DrawGraphRotated(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                          0);
  }
  return -1;
}

// Takes the same route as DrawRotated, but scale and angle are floats from the caller onwards and
// go to separate bodies, so swapping one entry for the other changes the precision.
int DeviceGraphicsBackend::DrawRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                           GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                           int turnY, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphRotatedFast(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                               integerCoordinates);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_DrawGraphRotatedFast(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX,
                                              turnY, 0);
  }
  return -1;
}

namespace {

// The vertices of a list as a triangle list when they form a fan (the
// Direct3D 11 pipeline has no fans); otherwise unchanged. Direct3D 11's body
// also swaps colour channels in place, so it always gets a copy.
std::vector<Vertex2D> ListForD3D11(const Vertex2D* vertices, int count, int* primitiveType) {
  constexpr int kFan = 6, kTriangleList = 4;
  if (*primitiveType != kFan) return std::vector<Vertex2D>(vertices, vertices + count);
  std::vector<Vertex2D> out;
  // With one vertex, count - 2 is -1, which as an unsigned size would make reserve throw; hence
  // the test. Five vertices reserve 9 places, three triangles of three.
  if (count >= 3) out.reserve(static_cast<std::size_t>(count - 2) * 3);
  // Each step joins the first vertex to the next neighbouring pair: five vertices give (0,1,2),
  // (0,2,3), (0,3,4), all wound as in the fan. Under three vertices the loop never runs and the
  // list stays empty.
  for (int i = 1; i + 1 < count; ++i) {
    out.push_back(vertices[0]);
    out.push_back(vertices[i]);
    out.push_back(vertices[i + 1]);
  }
  *primitiveType = kTriangleList;
  return out;
}

}  // namespace

int DeviceGraphicsBackend::DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType,
                                            GraphHandleData* graph, int trans) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    // primitiveType is this method's own copy, so a fan's change to a triangle list stays inside
    // the call. It must be read after this line, not before.
    std::vector<Vertex2D> list = ListForD3D11(vertices, count, &primitiveType);
    // Empty means a count of 0 or a fan too short for a triangle. That counts as success with
    // nothing drawn, not as the -1 of a missing API.
    if (list.empty()) return 0;
    // The count comes from the list, not from the parameter: a fan of 5 vertices is sent as 9.
    return Graphics_D3D11_DrawPrimitive2D(list.data(), static_cast<int>(list.size()), primitiveType, graph,
                                          trans != 0 ? 1u : 0u, 0, 0);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_DrawVertexList2D(vertices, count, primitiveType, graph, trans, 0, 0, 0, 0);
  }
  return -1;
}

int DeviceGraphicsBackend::DrawRectList(const GraphRectList& list, GraphHandleData* graph, GraphHandleData* blendGraph) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    // This body takes transparency as a flag beside the list, so any nonzero trans becomes 1; the
    // Direct3D 9 body below is given the list alone.
    return Graphics_D3D11_DrawGraphRectList(list, list.trans != 0 ? 1u : 0u, graph, blendGraph);
  }
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_DrawGraphRectList(list, graph, blendGraph);
  return -1;
}

}  // namespace GameLib
