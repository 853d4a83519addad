// Direct3D 11 free quadrangles: a graph mapped onto any four corners, its
// affine form for blend graphs, and the untextured quadrangle.
//
// Two triangles cannot map a rectangle onto a general quadrangle without a
// visible crease along the shared diagonal, so a shape that is not a
// parallelogram is drawn as a 7 x 7-cell grid whose vertices are placed
// bilinearly: the crease is spread over 98 small triangles. A parallelogram
// is exactly affine, and one quad draws it.
#include <cmath>
#include <cstring>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsDispatch.h"
#include "../DxGraphicsQuadGrid.h"
#include "../DxGraphicsSystem.h"
#include "../DxModel.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11Graph.h"
#include "DxGraphicsD3D11GraphInternal.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsDeviceQuad.h"

namespace GameLib {

namespace {

using namespace standin;

constexpr int kGridSide = kQuadGridSide;
constexpr int kGridIndices = 1000;

struct GridVertex {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};
static_assert(sizeof(GridVertex) == 28);

// The grid's vertices, kept between calls so a draw allocates nothing.
GridVertex gridScratch[kGridSide * kGridSide];

void TextureSize(const GraphDrawPiece& piece, float* width, float* height) {
  const D3D11TextureSet* set = Graphics_D3D11_PieceTextureSet(piece);
  int w = set != nullptr ? set->width : 0;
  int h = set != nullptr ? set->height : 0;
  if (w <= 0 && piece.texture != nullptr) w = piece.texture->textureWidth;
  if (h <= 0 && piece.texture != nullptr) h = piece.texture->textureHeight;
  *width = static_cast<float>(w > 0 ? w : 1);
  *height = static_cast<float>(h > 0 ? h : 1);
}

bool Parallelogram(const QuadPoint c[4]) {
  const float x[4] = {c[0].x, c[1].x, c[2].x, c[3].x}, y[4] = {c[0].y, c[1].y, c[2].y, c[3].y};
  return Graphics_QuadIsParallelogram(x, y);
}

D3D11GraphDrawContext CurrentContext() {
  D3D11GraphDrawContext context;
  context.color = D3D11Batch.drawColor;
  context.z = GraphicsDrawState.drawDepth2D;
  context.kind = D3D11Batch.vertexType2D;
  return context;
}

int DrawPieceAsQuad(const QuadPoint c[4], const GraphDrawPiece& piece) {
  float textureWidth = 1, textureHeight = 1;
  TextureSize(piece, &textureWidth, &textureHeight);
  const GraphVertex* p = piece.vertices;
  // Filtered, a sixteenth of a texel in from every edge: the sheared edges
  // of a parallelogram must not pick up the texel beyond the piece. Point
  // sampling keeps the exact edges: pulled in, a quad at a half pixel (every
  // pixel centre on a texel border) would show its last texel never and the
  // one before it twice. A centre inside the quad samples inside the piece,
  // and one on its first edge is settled when the quad is written.
  const float inset = GraphicsDrawState.samplingMode != 0 ? 0.0625f : 0.0f;
  const float left = p[0].u + inset / textureWidth, right = p[1].u - inset / textureWidth;
  const float top = p[0].v + inset / textureHeight, bottom = p[2].v - inset / textureHeight;
  const D3D11GraphCorner corners[4] = {{c[0].x, c[0].y, left, top, p[0].x, p[0].y},
                                       {c[1].x, c[1].y, right, top, p[1].x, p[1].y},
                                       {c[2].x, c[2].y, left, bottom, p[2].x, p[2].y},
                                       {c[3].x, c[3].y, right, bottom, p[3].x, p[3].y}};
  const float a = (c[2].y - c[0].y) * (c[1].x - c[0].x) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
  const float b = (c[2].x - c[3].x) * (c[1].y - c[3].y) - (c[1].x - c[3].x) * (c[2].y - c[3].y);
  static constexpr int kClockwise[6] = {0, 1, 2, 3, 2, 1};
  static constexpr int kOther[6] = {0, 2, 1, 3, 1, 2};
  return Graphics_D3D11_AppendGraphQuad(CurrentContext(), corners, a > 0 || b > 0 ? kClockwise : kOther, nullptr);
}

int DrawPieceAsGrid(const QuadPoint c[4], const GraphDrawPiece& piece) {
  const GraphVertex* p = piece.vertices;
  float u0 = p[0].u, v0 = p[0].v, u1 = p[3].u, v1 = p[3].v;
  Graphics_QuadGridTextureSpan(p[0].x, p[0].y, p[3].x, p[3].y, &u0, &v0, &u1, &v1);
  const std::uint32_t color = D3D11Batch.drawColor;
  const float z = GraphicsDrawState.drawDepth2D;
  const float x[4] = {c[0].x, c[1].x, c[2].x, c[3].x}, y[4] = {c[0].y, c[1].y, c[2].y, c[3].y};
  QuadGridVertex grid[kQuadGridSide * kQuadGridSide];
  Graphics_LayOutQuadGrid(x, y, u0, v0, u1, v1, grid);
  for (int k = 0; k < kGridSide * kGridSide; ++k)
    gridScratch[k] = GridVertex{grid[k].x, grid[k].y, z, 1.0f, color, grid[k].u, grid[k].v};
  return Graphics_D3D11_DrawVertexGridStrips(gridScratch, kGridSide, kGridSide);
}

void BindPieceTexture(const GraphDrawPiece& piece) {
  const D3D11TextureSet* set = Graphics_D3D11_PieceTextureSet(piece);
  Graphics_D3D11_Batch_SetTexture(set != nullptr ? set->texture : nullptr, set != nullptr ? set->view : nullptr);
  // The set-up binds the views, so a new texture needs it as well.
  if (D3D11Batch.blendSetupPending != 0 || D3D11Batch.textureChanged != 0) Graphics_D3D11_Batch_ApplyBlendSetup();
}

}  // namespace

// ---- Free quadrangle ------------------------------------------------------------------------------

int Graphics_D3D11_DrawPieceOnQuad(const QuadPoint corners[4], const GraphDrawPiece& piece, int singleQuad) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  BindPieceTexture(piece);
  if (D3D11Batch.vertexType2D != 1) return 0;
  if (singleQuad != 0 || Parallelogram(corners)) return DrawPieceAsQuad(corners, piece);
  return DrawPieceAsGrid(corners, piece);
}

int Graphics_D3D11_DrawGraphOnQuadF(const QuadPoint corners[4], GraphHandleData* graph, GraphHandleData* blendGraph,
                                    int trans, int unused) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (GraphicsDrawState.blendGraph > 0) {
    QuadPointInt whole[4];
    for (int k = 0; k < 4; ++k) whole[k] = QuadPointInt{static_cast<int>(corners[k].x), static_cast<int>(corners[k].y)};
    return Graphics_D3D11_DrawGraphOnQuadAffine(whole, graph, blendGraph, trans, unused);
  }
  D3D11GraphDrawContext context;
  if (Graphics_D3D11_GraphDrawBegin(graph, trans, 0, &context) < 0) return -1;
  if (context.kind != 1) return 0;
  GraphDrawPiece* pieces = GraphDrawPieces(graph);
  if (graph->drawPieceCount == 1) return Graphics_D3D11_DrawPieceOnQuad(corners, pieces[0], 0);
  // Several pieces draw the parts of the whole graph's triangles that
  // their texels cover.
  const float x[4] = {corners[0].x, corners[1].x, corners[2].x, corners[3].x};
  const float y[4] = {corners[0].y, corners[1].y, corners[2].y, corners[3].y};
  static DeviceQuadLayout layout;
  Graphics_DeviceLayOutQuad(x, y, graph->widthF, graph->heightF, &layout);
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    BindPieceTexture(pieces[i]);
    if (D3D11Batch.vertexType2D != 1) continue;
    const int result = Graphics_DeviceQuadPieceParts(layout, pieces[i], [&](const QuadGridVertex triangle[3]) {
      std::uint8_t* write = Graphics_D3D11_Batch_Reserve(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3);
      if (write == nullptr) return -1;
      GridVertex v[3];
      for (int k = 0; k < 3; ++k)
        v[k] = GridVertex{triangle[k].x, triangle[k].y, context.z, 1.0f, context.color, triangle[k].u, triangle[k].v};
      std::memcpy(write, v, sizeof(v));
      Graphics_D3D11_Batch_Advance(3);
      return 0;
    });
    if (result < 0) return -1;
  }
  return 0;
}

int Graphics_D3D11_DrawGraphOnQuadAffine(const QuadPointInt corners[4], GraphHandleData* graph,
                                         GraphHandleData* blendGraph, int trans, int unused) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const QuadPointInt &tl = corners[0], &tr = corners[1], &bl = corners[2], &br = corners[3];
  if (tl.x == bl.x && tr.x == br.x && tl.y == tr.y && bl.y == br.y) {
    return Graphics_D3D11_DrawGraphStretched(tl.x, tl.y, br.x, br.y, static_cast<float>(tl.x),
                                             static_cast<float>(tl.y), static_cast<float>(br.x),
                                             static_cast<float>(br.y), graph, blendGraph, trans, 1);
  }
  if (GraphicsDrawState.blendGraph <= 0) {
    QuadPoint floats[4];
    for (int k = 0; k < 4; ++k) floats[k] = QuadPoint{static_cast<float>(corners[k].x), static_cast<float>(corners[k].y)};
    return Graphics_D3D11_DrawGraphOnQuadF(floats, graph, blendGraph, trans, unused);
  }
  D3D11GraphDrawContext context;
  if (Graphics_D3D11_GraphDrawBegin(graph, trans, 0x2u, &context) < 0) return -1;
  if (context.kind != 1 && !(context.kind == 2 && blendGraph != nullptr)) return 0;
  const float w = graph->widthF, h = graph->heightF;
  const float x[4] = {static_cast<float>(tl.x), static_cast<float>(tr.x), static_cast<float>(bl.x),
                      static_cast<float>(br.x)};
  const float y[4] = {static_cast<float>(tl.y), static_cast<float>(tr.y), static_cast<float>(bl.y),
                      static_cast<float>(br.y)};
  static constexpr int kClockwise[6] = {0, 1, 2, 3, 2, 1};
  static constexpr int kOther[6] = {0, 2, 1, 3, 1, 2};
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GraphDrawPiece* blendPiece = Graphics_D3D11_GraphDrawBindPiece(context, graph, blendGraph, i);
    const GraphDrawPiece& piece = GraphDrawPieces(graph)[i];
    D3D11GraphCorner c[4];
    for (int k = 0; k < 4; ++k) {
      const GraphVertex& g = piece.vertices[k];
      float sx, sy;
      if (piece.aboveDiagonal[k] != 0) {
        // The upper-left triangle: from the top-left corner along the top
        // and left edges.
        sx = x[0] + g.x * (x[1] - x[0]) / w + g.y * (x[2] - x[0]) / h;
        sy = y[0] + g.x * (y[1] - y[0]) / w + g.y * (y[2] - y[0]) / h;
      } else {
        // The lower-right one: from the bottom-right corner back along the
        // bottom and right edges.
        sx = x[3] + (g.x - w) * (x[3] - x[2]) / w + (g.y - h) * (x[3] - x[1]) / h;
        sy = y[3] + (g.x - w) * (y[3] - y[2]) / w + (g.y - h) * (y[3] - y[1]) / h;
      }
      c[k] = D3D11GraphCorner{sx, sy, g.u, g.v, g.x, g.y};
    }
    const float winding = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y);
    if (Graphics_D3D11_AppendGraphQuad(context, c, winding > 0 ? kClockwise : kOther, blendPiece) < 0) return -1;
  }
  return 0;
}

// ---- Grid strips and the indexed one-shot draw -----------------------------------------------------------

int Graphics_D3D11_DrawIndexedFromCommonBuffer(int vertexType, int topology, const void* vertices, int count,
                                               const void* indices, int indexCount, DXGI_FORMAT indexFormat,
                                               int setShader) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr || vertexType < 0 || vertexType > 6) return -1;
  if (count <= 0 || indexCount <= 0) return 0;
  if (vertices == nullptr || indices == nullptr) return -1;
  const int indexSize = indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
  if (count > 0x7FFFFFFF / kCommonVertexSize[vertexType] || indexCount > 0x7FFFFFFF / indexSize) return -1;
  const int vertexBytes = count * kCommonVertexSize[vertexType];
  const int indexBytes = indexCount * indexSize;
  if (Graphics_D3D11_CommonBuffer_GrowVertexBuffer(vertexBytes) != 0) return -1;
  if (Graphics_D3D11_CommonBuffer_GrowIndexBuffer(indexBytes) != 0) return -1;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11Ctx_MapDirect(b.immediate, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
  std::memcpy(mapped.pData, vertices, static_cast<std::size_t>(vertexBytes));
  D3D11Ctx_Unmap(b.immediate, 0, 0);
  if (FAILED(D3D11Ctx_MapDirect(b.commonIndex, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
  std::memcpy(mapped.pData, indices, static_cast<std::size_t>(indexBytes));
  D3D11Ctx_Unmap(b.commonIndex, 0, 0);

  Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
  if (b.layouts[vertexType] != nullptr) Graphics_D3D11_StateCache_SetInputLayout(b.layouts[vertexType]);
  if (setShader != 0 && vertexType != 5) {
    if (ID3D11VertexShader* vs = D3D11ShaderObjects.standardVS[vertexType]) {
      Graphics_D3D11_StateCache_SetVertexShader(vs, 1);
      Graphics_D3D11_StateCache_SetGeometryShader(nullptr);
    }
  } else if (setShader != 0 && Graphics_D3D11_Shader_Normal3DDraw_Setup() != 1) {
    return -1;
  }
  Graphics_D3D11_StateCache_SetVertexBuffer(b.immediate, static_cast<UINT>(kCommonVertexSize[vertexType]));
  Graphics_D3D11_StateCache_SetIndexBuffer(b.commonIndex, indexFormat == DXGI_FORMAT_R16_UINT ? DXGI_FORMAT_R16_UINT
                                                                                               : DXGI_FORMAT_R32_UINT);
  Graphics_D3D11_StateCache_Commit();
  D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
  ++GraphicsSystemFlags.frameDrawCalls;
  return 0;
}

int Graphics_D3D11_DrawVertexGridStrips(const void* vertices, int columns, int rows) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (columns < 2 || rows < 2 || vertices == nullptr) return 0;
  // One row pair must fit in a run, or the strip cannot be cut into runs;
  // and every vertex must be reachable by a 16-bit index.
  if (2 * (columns + 1) > kGridIndices || static_cast<std::int64_t>(columns) * rows > 0x10000) return -1;
  Graphics_D3D11_FlushVertices(-1, 0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  std::uint16_t indices[kGridIndices];
  int n = 0;
  auto drawRun = [&]() {
    const int result = Graphics_D3D11_DrawIndexedFromCommonBuffer(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                                                  columns * rows, indices, n, DXGI_FORMAT_R16_UINT, 1);
    n = 0;
    return result;
  };
  for (int r = 0; r + 1 < rows; ++r) {
    if (n > 0 && n + 2 * (columns + 1) > kGridIndices) {
      if (drawRun() < 0) return -1;
    }
    const int below = r * columns + columns, above = r * columns;
    if (n > 0) {
      // Degenerate join: the last index and the next pair's first twice.
      indices[n] = indices[n - 1];
      ++n;
      indices[n++] = static_cast<std::uint16_t>(below);
    }
    for (int k = 0; k < columns; ++k) {
      indices[n++] = static_cast<std::uint16_t>(below + k);
      indices[n++] = static_cast<std::uint16_t>(above + k);
    }
  }
  return n > 0 ? drawRun() : 0;
}

// ---- Untextured quadrangle ----------------------------------------------------------------------------------

int Graphics_D3D11_DrawColorQuadrangle(const QuadPoint corners[4], std::uint32_t color, int fill) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11BatchRecord& b = D3D11Batch;
  if (b.texture != nullptr || b.textureView != nullptr) {
    // What the batch holds is drawn with the texture, then queued model
    // draws; then the texture goes.
    if (D3D11StateCache.forceReissue == 0) {
      Graphics_D3D11_FlushVertices(-1, 0);
      if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
    }
    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
  }
  constexpr std::uint32_t kShapeFlags = 0x20;
  if (Graphics_D3D11_NeedsPrepare(kShapeFlags)) Graphics_D3D11_PrepareDraw(kShapeFlags);

  // The draw colour's channels scaled by the caller's colour.
  int red = 0, green = 0, blue = 0;
  SplitScreenColor(color, &red, &green, &blue);
  const std::uint32_t dc = b.drawColor;
  const bool redHigh = GraphicsSystemFlags.vertexColorOrder != 0;
  const std::uint32_t high = ((dc >> 16) & 0xFF) * static_cast<std::uint32_t>(redHigh ? red : blue) / 255;
  const std::uint32_t middle = ((dc >> 8) & 0xFF) * static_cast<std::uint32_t>(green) / 255;
  const std::uint32_t low = (dc & 0xFF) * static_cast<std::uint32_t>(redHigh ? blue : red) / 255;
  const std::uint32_t c = (dc & 0xFF000000u) | high << 16 | middle << 8 | low;
  const float z = GraphicsDrawState.drawDepth2D;
  // The corners are pixel centres, as the other renderers take a
  // quadrangle's and a triangle's corners: half a pixel right and down here.
  auto vertex = [&](int k) { return ShapeVertex{corners[k].x + 0.5f, corners[k].y + 0.5f, z, 1.0f, c}; };

  if (fill != 0) {
    const ShapeVertex v[6] = {vertex(0), vertex(1), vertex(3), vertex(2), vertex(3), vertex(1)};
    std::uint8_t* write = Graphics_D3D11_Batch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    if (write == nullptr) return -1;
    std::memcpy(write, v, sizeof(v));
    Graphics_D3D11_Batch_Advance(6);
    return 0;
  }
  for (int k = 0; k < 4; ++k) {
    const ShapeVertex v[2] = {vertex(k), vertex((k + 1) % 4)};
    std::uint8_t* write = Graphics_D3D11_Batch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2);
    if (write == nullptr) return -1;
    std::memcpy(write, v, sizeof(v));
    Graphics_D3D11_Batch_Advance(2);
  }
  return 0;
}

}  // namespace GameLib
