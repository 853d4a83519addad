// The Direct3D 11 bodies of the graph draws: plain placement, stretching,
// turning (exact sine or the sine table), mapping onto four free corners;
// and the plain-colour quadrangle of thick lines.
//
// Nothing reaches the device here directly: each call prepares a textured
// 2-D draw and adds six vertices for every texture piece of the graph to
// the shared vertex batch, rebinding the texture from piece to piece; the
// device sees them once the batch is flushed (a state change, a full
// buffer, the flip). Only the grid of a free quadrangle that is no
// parallelogram goes out at once, as indexed strips from the one-shot
// buffers.
#pragma once

#include <cstdint>

#include "../DxGraphics.h"
#include "standin/d3d11.h"

namespace GameLib {

// Draws the graph with its upper left at (xf, yf). `integerCoordinates`
// says the caller passed whole pixels (then x = xf); for float positions it
// is 0 and x, y are truncated. 0, or -1 without a device.
int Graphics_D3D11_DrawGraphAt(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph,
                               int trans, int integerCoordinates);
// A whole graph between two corners; a corner pair in reverse order mirrors
// the image. -1 without a device or when the integer corners give no width
// or no height.
int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                      GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                                      int integerCoordinates);
// A graph centred on (xf, yf), scaled and turned clockwise by `angle`
// radians; a turn flag of exactly 1 mirrors that axis. x and y are the
// truncated position. The alignment mode is not used (callers pass 0).
// -1 without a device or for scale 0.
int Graphics_D3D11_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                    GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                    int turnY, int alignment);
// The same with float scale and angle and the sine table; the position is
// taken as given, whatever the draw mode.
int Graphics_D3D11_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                        GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                        int turnY, int alignment);

// A point of a quadrangle.
struct QuadPoint {
  float x, y;
};
struct QuadPointInt {
  int x, y;
};

// Maps the graph onto four corners, given upper left, upper right, lower
// left, lower right. While a blend graph is set the corners are truncated
// and the affine form draws. The last flag is not used.
int Graphics_D3D11_DrawGraphOnQuadF(const QuadPoint corners[4], GraphHandleData* graph, GraphHandleData* blendGraph,
                                    int trans, int unused);
// The affine form on whole-pixel corners: an axis-aligned rectangle becomes
// a stretched draw; without a blend graph the float quadrangle draws;
// otherwise each piece corner is placed by the affine map of the triangle
// it lies in (upper-left or lower-right of the graph's rising diagonal).
int Graphics_D3D11_DrawGraphOnQuadAffine(const QuadPointInt corners[4], GraphHandleData* graph,
                                         GraphHandleData* blendGraph, int trans, int unused);
// One drawing piece onto four screen corners: one quad when the shape is a
// parallelogram to within a pixel (or `singleQuad` is set), an 8 x 8 vertex
// grid otherwise. The draw preparation has been done by the caller.
int Graphics_D3D11_DrawPieceOnQuad(const QuadPoint corners[4], const GraphDrawPiece& piece, int singleQuad);
// Draws `columns` x `rows` vertices of type 1 (row-major) at once as one
// triangle strip with degenerate joins between rows, in runs of at most
// 1000 indices. Nothing with fewer than two columns or rows.
int Graphics_D3D11_DrawVertexGridStrips(const void* vertices, int columns, int rows);
// An untextured quadrangle with corners p1..p4 in order around it, in a
// screen colour value (tinted by the draw colour): filled as the triangles
// p1-p2-p4 and p3-p4-p2, or outlined by four separate lines.
int Graphics_D3D11_DrawColorQuadrangle(const QuadPoint corners[4], std::uint32_t color, int fill);

// Copies `count` vertices of the type and `indexCount` indices (16-bit for
// DXGI_FORMAT_R16_UINT, else 32-bit) into the one-shot vertex and index
// buffers and draws them at once, indexed. `setShader` binds the type's
// vertex shader too. 0, or -1 without a device or a buffer.
int Graphics_D3D11_DrawIndexedFromCommonBuffer(int vertexType, int topology, const void* vertices, int count,
                                               const void* indices, int indexCount, standin::DXGI_FORMAT indexFormat,
                                               int setShader);

}  // namespace GameLib
