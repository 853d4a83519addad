// The device back end's graph draws: each goes to the body of the API in
// use. Direct3D 9 has no bodies here yet; its draws are refused.
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "Windows/DxGraphicsD3D11Graph.h"

namespace GameLib {

int DeviceGraphicsBackend::DrawGraph(int x, int y, float xf, float yf, GraphHandleData* graph,
                                     GraphHandleData* blendGraph, int trans, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphAt(x, y, xf, yf, graph, blendGraph, trans, integerCoordinates);
  }
  // Direct3D 9: not wired yet.
  return -1;
}

int DeviceGraphicsBackend::DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                         GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                                         int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, trans,
                                             integerCoordinates);
  }
  // Direct3D 9: not wired yet.
  return -1;
}

int DeviceGraphicsBackend::DrawQuad(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                    int trans, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    const QuadPoint points[4] = {
        {corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]}, {corners[6], corners[7]}};
    return Graphics_D3D11_DrawGraphOnQuadF(points, graph, blendGraph, trans, integerCoordinates);
  }
  // Direct3D 9: not wired yet.
  return -1;
}

int DeviceGraphicsBackend::DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                       GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                       int turnY, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphRotated(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                           integerCoordinates);
  }
  // Direct3D 9: not wired yet.
  return -1;
}

int DeviceGraphicsBackend::DrawRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                           GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                           int turnY, int integerCoordinates) {
  if (GraphicsApiSelector == kGraphicsApiD3D11) {
    return Graphics_D3D11_DrawGraphRotatedFast(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                               integerCoordinates);
  }
  // Direct3D 9: not wired yet.
  return -1;
}

}  // namespace GameLib
