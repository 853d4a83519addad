// Box outlines, triangles, the caller's vertex lists and the glyph
// rectangle lists on Direct3D 9.
//
// Outlines and triangles join the batch as untextured vertices; vertex
// lists go to the device at once from the caller's memory; rectangle lists
// join the batch as textured quads of one graph. None of them moves the
// caller's coordinates: they are taken as the device's own.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../DxBaseFunc.h"
#include "../DxModel.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Graph.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsDeviceShape.h"
#include "DxGraphicsDeviceTexel.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }

struct ColourVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
static_assert(sizeof(ColourVertex) == 20);

IDirect3DBaseTexture9* TextureOf(const GraphTexturePiece* piece) {
  if (piece == nullptr || piece->texture == nullptr) return nullptr;
  return static_cast<const D3D9TextureSet*>(piece->texture)->texture;
}

void UseTexture(IDirect3DBaseTexture9* texture) {
  if (D3D9DrawSetting.texture != texture) Graphics_D3D9_Batch_SetTexture(texture);
}

std::uint32_t ImageFlags(const GraphHandleData* graph) {
  std::uint32_t flags = 0x8000u;
  if (graph->image->desc.alphaChannel != 0) flags |= 0x10000u;
  if (graph->image->desc.alphaTest != 0) flags |= 0x20000u;
  return flags;
}

// Untextured shapes: scene, no texture, the shape preparation.
void BeginShape() {
  Graphics_D3D9_Graph_BeginScene();
  UseTexture(nullptr);
  if (Graphics_D3D9_NeedsPrepare(0x20u)) Graphics_D3D9_PrepareDraw(0x20u);
}

// Appends untextured vertices; the colour of `count` of them (from the
// first) is written, the rest keep what the array holds.
int Append(int primitive, const ColourVertex* vertices, int count) {
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  std::uint8_t* p = Graphics_D3D9_Batch_Reserve(0, primitive, count);
  if (p == nullptr) return -1;
  std::memcpy(p, vertices, sizeof(ColourVertex) * static_cast<std::size_t>(count));
  Graphics_D3D9_Batch_Advance(count);
  return 0;
}

int ListVertexFormat() { return Graphics_D3D9_Graph_SetVertexFormat(0); }

// The shared body of both vertex lists.
int DrawList(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph, int trans, int depthFlag,
             int piece) {
  if (!HasDevice()) return -1;
  if (vertices == nullptr || count <= 0) return 0;
  Graphics_D3D9_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  Graphics_D3D9_Graph_BeginScene();
  // A list draws with one texture at most.
  if (D3D9DrawSetting.blendTexture != nullptr) Graphics_D3D9_Batch_SetBlendTexture(nullptr, 0, 0);
  // Gouraud shading (0x8): the caller's per-vertex colours take effect.
  std::uint32_t flags = (depthFlag != 0 ? 0x58F8u : 0x5078u) | (trans != 0 ? 1u : 0u);
  IDirect3DBaseTexture9* texture = nullptr;
  if (graph != nullptr && graph->image != nullptr) {
    flags |= ImageFlags(graph);
    const GraphImageOrig* image = graph->image;
    if (image->pieces != nullptr && piece >= 0 && piece < image->pieceCount) texture = TextureOf(&image->pieces[piece]);
  }
  UseTexture(texture);
  if (Graphics_D3D9_NeedsPrepare(flags)) Graphics_D3D9_PrepareDraw(flags);
  const int primitives = Graphics_D3D9_PrimitiveCount(primitiveType, count);
  // Too few vertices for one primitive: the device would refuse the draw.
  if (primitives <= 0) return 0;
  ListVertexFormat();
  std::vector<std::uint8_t> moved;
  D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType), static_cast<UINT>(primitives),
                          Graphics_D3D9_AtTargetOrigin(vertices, sizeof(Vertex2D), count, &moved),
                          static_cast<UINT>(sizeof(Vertex2D)));
  ++D3D9VertexBatch.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
  return 0;
}

}  // namespace

int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  if (!HasDevice()) return -1;
  BeginShape();
  const D3DCOLOR c = Graphics_D3D9_Graph_ShapeColour(colour);
  if (x2 < x1 || y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const float z = GraphicsDrawState.drawDepth2D;
  // Four bars one pixel wide that meet without overlapping: the top one
  // takes both upper corners, the bottom one neither lower corner. The edges
  // a pixel inside the corners are held to the int range: at its ends they
  // would wrap and stretch a bar across the target.
  const auto at = [](std::int64_t v) { return SaturateToInt32(v); };
  const std::int64_t l = x1, t = y1, r = x2, b = y2;
  const int bars[4][4] = {
      {x1, y1, x2, at(t + 1)},
      {at(r - 1), at(t + 1), x2, y2},
      {x1, at(t + 1), at(l + 1), y2},
      {at(l + 1), at(b - 1), at(r - 1), y2},
  };
  ColourVertex v[24];
  for (int i = 0; i < 4; ++i) {
    const float l = static_cast<float>(bars[i][0]), t = static_cast<float>(bars[i][1]);
    const float r = static_cast<float>(bars[i][2]), b = static_cast<float>(bars[i][3]);
    const ColourVertex tl{l, t, z, 1.0f, c}, tr{r, t, z, 1.0f, c}, bl{l, b, z, 1.0f, c}, br{r, b, z, 1.0f, c};
    ColourVertex* out = v + i * 6;
    out[0] = tl, out[1] = tr, out[2] = bl, out[3] = br, out[4] = bl, out[5] = tr;
  }
  Append(D3DPT_TRIANGLELIST, v, 24);
  return 0;
}

int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill) {
  if (!HasDevice()) return -1;
  BeginShape();
  const D3DCOLOR c = Graphics_D3D9_Graph_ShapeColour(colour);
  const float z = GraphicsDrawState.drawDepth2D;
  const ColourVertex p1{static_cast<float>(x1), static_cast<float>(y1), z, 1.0f, c};
  const ColourVertex p2{static_cast<float>(x2), static_cast<float>(y2), z, 1.0f, c};
  const ColourVertex p3{static_cast<float>(x3), static_cast<float>(y3), z, 1.0f, c};
  if (fill == 0) {
    const ColourVertex v[6] = {p1, p2, p2, p3, p3, p1};
    Append(D3DPT_LINELIST, v, 6);
    return 0;
  }
  // The 2-D cull setting keeps one winding: the last two corners swap so
  // that the kept winding reaches the device.
  const bool swap = Graphics_TriangleCornersExchange(x1, y1, x2, y2, x3, y3, GraphicsDrawState.triangleCulling);
  const ColourVertex v[3] = {p1, swap ? p3 : p2, swap ? p2 : p3};
  Append(D3DPT_TRIANGLELIST, v, 3);
  return 0;
}

int Graphics_D3D9_DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                                   int trans, int depthFlag, int /*value1*/, int /*value2*/, int piece) {
  return DrawList(vertices, count, primitiveType, graph, trans, depthFlag, piece);
}

int Graphics_D3D9_DrawVertexList2DEx(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                                     int trans, int /*texCoordMode*/, int depthFlag, int /*turnX*/, int /*turnY*/,
                                     int piece, int /*shadowMap*/) {
  if (!HasDevice() || graph == nullptr || graph->image == nullptr) return -1;
  return DrawList(vertices, count, primitiveType, graph, trans, depthFlag, piece);
}

int Graphics_D3D9_DrawGraphRectList(const GraphRectList& list, GraphHandleData* graph, GraphHandleData* blendGraph) {
  if (!HasDevice() || graph == nullptr || graph->image == nullptr) return -1;
  const GraphImageOrig* image = graph->image;
  if (image->pieceCount != 1 || image->pieces == nullptr) return -1;
  Graphics_D3D9_Graph_BeginScene();
  const std::uint32_t flags = (list.trans != 0 ? 1u : 0u) | ImageFlags(graph);
  IDirect3DBaseTexture9* texture = TextureOf(&image->pieces[0]);
  UseTexture(texture);
  blendGraph = Graphics_D3D9_BlendGraphForDraw(blendGraph);
  const GraphDrawPiece* blendPiece =
      blendGraph != nullptr && blendGraph->drawPieceCount > 0 ? &GraphDrawPieces(blendGraph)[0] : nullptr;
  if (Graphics_D3D9_NeedsPrepare(flags)) Graphics_D3D9_PrepareDraw(flags);
  const int kind = D3D9VertexBatch.textureKind;
  if (kind != 1 && (kind != 2 || blendPiece == nullptr)) return 0;
  if (kind == 2) {
    UseTexture(texture);
    if (blendPiece->texture != nullptr)
      Graphics_D3D9_Batch_SetBlendTexture(TextureOf(blendPiece->texture), blendPiece->texture->textureWidth,
                                          blendPiece->texture->textureHeight);
    if (D3D9StateCache.blendSetupPending != 0 || D3D9StateCache.textureChanged != 0)
      Graphics_D3D9_Batch_ApplyBlendSetup(1);
  }
  const D3DCOLOR colour = D3D9State.drawColor;
  const float z = GraphicsDrawState.drawDepth2D;
  const int size = kD3D9VertexSize[kind];
  // Glyphs take the blend image as laid over the screen from its origin:
  // the pixel centred on (x, y) samples blend-graph pixel (x, y) at its
  // centre.
  const float invW = D3D9DrawSetting.blendTextureInvWidth, invH = D3D9DrawSetting.blendTextureInvHeight;
  const float blendU0 = blendPiece != nullptr ? blendPiece->vertices[0].u : 0.0f;
  const float blendV0 = blendPiece != nullptr ? blendPiece->vertices[0].v : 0.0f;
  static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < list.count; ++i) {
    GraphVertex quad[4];
    for (int k = 0; k < 4; ++k) quad[k] = list.vertices[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(k)];
    Graphics_DeviceTexelTieBreak(quad);
    if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
    std::uint8_t* p = Graphics_D3D9_Batch_Reserve(0, D3DPT_TRIANGLELIST, 6);
    if (p == nullptr) return -1;
    for (int k = 0; k < 6; ++k, p += size) {
      const GraphVertex& q = quad[kOrder[k]];
      const float position[4] = {q.x, q.y, z, 1.0f};
      std::memcpy(p, position, sizeof(position));
      std::memcpy(p + 16, &colour, 4);
      if (kind == 1) {
        const float uv[2] = {q.u, q.v};
        std::memcpy(p + 20, uv, sizeof(uv));
      } else {
        const D3DCOLOR white = 0xFFFFFFFFu;
        std::memcpy(p + 20, &white, 4);
        const float uv[4] = {blendU0 + (q.x + 0.5f) * invW, blendV0 + (q.y + 0.5f) * invH, q.u, q.v};
        std::memcpy(p + 24, uv, sizeof(uv));
      }
    }
    Graphics_D3D9_Batch_Advance(6);
  }
  return 0;
}

}  // namespace GameLib
