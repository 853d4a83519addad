// Direct3D 11 graph drawing at a position, stretched and rotated, and the
// quad writing and piece walk that the quadrangle draws share.
//
// Pixel centres: Direct3D 11 samples coverage at pixel centres (x + 0.5),
// so a quad whose edges lie on whole coordinates covers exactly the pixels
// between them, as the software renderer draws an unrotated graph. The
// rotated draw therefore picks its centre and position so that point
// sampling keeps texels whole where it can (the table in DxGraphicsDeviceRotate.h).
#include "DxGraphicsD3D11Graph.h"

#include <cmath>
#include <cstring>

#include "../DxBaseFunc.h"
#include "../DxGraphics.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11GraphInternal.h"
#include "DxGraphicsDeviceRotate.h"
#include "DxGraphicsDeviceTexel.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

// ---- Shared by every graph draw -------------------------------------------------------------------

const D3D11TextureSet* Graphics_D3D11_PieceTextureSet(const GraphDrawPiece& piece) {
  return piece.texture != nullptr ? static_cast<const D3D11TextureSet*>(piece.texture->texture) : nullptr;
}

namespace {

// The texture's size in texels, from its device record or else the
// piece's; never 0, so the divisions below stay finite.
void TextureSize(const GraphDrawPiece& piece, float* width, float* height) {
  const D3D11TextureSet* set = Graphics_D3D11_PieceTextureSet(piece);
  int w = set != nullptr ? set->width : 0;
  int h = set != nullptr ? set->height : 0;
  if (w <= 0 && piece.texture != nullptr) w = piece.texture->textureWidth;
  if (h <= 0 && piece.texture != nullptr) h = piece.texture->textureHeight;
  *width = static_cast<float>(w > 0 ? w : 1);
  *height = static_cast<float>(h > 0 ? h : 1);
}

void BindPieceTexture(const GraphDrawPiece& piece) {
  const D3D11TextureSet* set = Graphics_D3D11_PieceTextureSet(piece);
  void* texture = set != nullptr ? set->texture : nullptr;
  standin::ID3D11ShaderResourceView* view = set != nullptr ? set->view : nullptr;
  if (D3D11Batch.texture != texture || D3D11Batch.textureView != view) Graphics_D3D11_Batch_SetTexture(texture, view);
}

struct TexturedVertex {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};
static_assert(sizeof(TexturedVertex) == 28);

}  // namespace

int Graphics_D3D11_GraphDrawBegin(GraphHandleData* graph, int trans, std::uint32_t integerBit,
                                  D3D11GraphDrawContext* out) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (graph == nullptr || graph->image == nullptr) return -1;
  std::uint32_t flags = (trans != 0 ? 0x1u : 0u) | 0x8000u | integerBit;
  if (graph->image->desc.alphaChannel != 0) flags |= 0x10000u;
  if (graph->image->desc.alphaTest != 0) flags |= 0x20000u;
  if (graph->drawPieceCount > 0) BindPieceTexture(GraphDrawPieces(graph)[0]);
  if (Graphics_D3D11_NeedsPrepare(flags)) Graphics_D3D11_PrepareDraw(flags);
  out->color = D3D11Batch.drawColor;
  out->z = GraphicsDrawState.drawDepth2D;
  out->kind = D3D11Batch.vertexType2D;
  return 0;
}

const GraphDrawPiece* Graphics_D3D11_GraphDrawBindPiece(const D3D11GraphDrawContext& context, GraphHandleData* graph,
                                                        GraphHandleData* blendGraph, int index) {
  const GraphDrawPiece& piece = GraphDrawPieces(graph)[index];
  if (context.kind != 2) {
    // The first piece was bound by the preparation.
    if (index > 0) {
      BindPieceTexture(piece);
      Graphics_D3D11_Batch_ApplyBlendSetup();
    }
    return nullptr;
  }
  if (blendGraph == nullptr || blendGraph->drawPieceCount <= 0) return nullptr;
  const GraphDrawPiece* blendPieces = GraphDrawPieces(blendGraph);
  const GraphDrawPiece& blendPiece =
      blendGraph->drawPieceCount == graph->drawPieceCount ? blendPieces[index] : blendPieces[0];
  BindPieceTexture(piece);
  const D3D11TextureSet* set = Graphics_D3D11_PieceTextureSet(blendPiece);
  Graphics_D3D11_Batch_SetBlendTexture(set != nullptr ? set->texture : nullptr, set != nullptr ? set->view : nullptr,
                                       set != nullptr ? set->width : 0, set != nullptr ? set->height : 0);
  // A changed texture must reach the device even when the set-up itself is
  // unchanged: the set-up is what binds the views.
  if (D3D11Batch.blendSetupPending != 0 || D3D11Batch.textureChanged != 0) Graphics_D3D11_Batch_ApplyBlendSetup();
  return &blendPiece;
}

namespace {

// Settles the ties of the image's texture coordinates and, with two
// textures, of the graph-local position the blend texture is read at: both
// move alike, so a pixel shows the blend texel of the graph pixel whose
// image texel it shows.
void SettleTies(D3D11GraphCorner c[4], int kind) {
  Graphics_DeviceTexelTieBreak(c);
  if (kind == 2) Graphics_DeviceTexelTieBreak(c, &D3D11GraphCorner::gx, &D3D11GraphCorner::gy);
}

// Six vertices of the quad, its ties settled already.
int WriteGraphQuad(const D3D11GraphDrawContext& context, const D3D11GraphCorner corners[4], const int order[6],
                   const GraphDrawPiece* blendPiece) {
  // A piece without a texture leaves the batch untextured: its vertices
  // would not fit the batch's vertex size, so it is skipped.
  if (D3D11Batch.vertexType2D != context.kind) return 0;
  std::uint8_t* write = Graphics_D3D11_Batch_Reserve(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
  if (write == nullptr) return -1;
  if (context.kind == 2) {
    const D3D11BatchRecord& b = D3D11Batch;
    const float inverseWidth = b.blendTextureWidth > 0 ? 1.0f / static_cast<float>(b.blendTextureWidth) : 0.0f;
    const float inverseHeight = b.blendTextureHeight > 0 ? 1.0f / static_cast<float>(b.blendTextureHeight) : 0.0f;
    const float originX = blendPiece != nullptr ? blendPiece->vertices[0].x : 0.0f;
    const float originY = blendPiece != nullptr ? blendPiece->vertices[0].y : 0.0f;
    BlendVertex2D v[6];
    for (int k = 0; k < 6; ++k) {
      const D3D11GraphCorner& c = corners[order[k]];
      v[k] = BlendVertex2D{c.x, c.y, context.z, 1.0f, context.color, 0, (c.gx - originX) * inverseWidth,
                           (c.gy - originY) * inverseHeight, c.u, c.v};
    }
    std::memcpy(write, v, sizeof(v));
  } else {
    TexturedVertex v[6];
    for (int k = 0; k < 6; ++k) {
      const D3D11GraphCorner& c = corners[order[k]];
      v[k] = TexturedVertex{c.x, c.y, context.z, 1.0f, context.color, c.u, c.v};
    }
    std::memcpy(write, v, sizeof(v));
  }
  Graphics_D3D11_Batch_Advance(6);
  return 0;
}

}  // namespace

int Graphics_D3D11_AppendGraphQuad(const D3D11GraphDrawContext& context, const D3D11GraphCorner placed[4],
                                   const int order[6], const GraphDrawPiece* blendPiece) {
  D3D11GraphCorner corners[4] = {placed[0], placed[1], placed[2], placed[3]};
  SettleTies(corners, context.kind);
  return WriteGraphQuad(context, corners, order, blendPiece);
}

void Graphics_D3D11_PieceCorners(const GraphDrawPiece& piece, D3D11GraphCorner out[4]) {
  const GraphVertex* p = piece.vertices;
  // Texture coordinates of an axis-aligned piece: left and right u from the
  // top corners, top and bottom v from the left ones.
  const float u[4] = {p[0].u, p[1].u, p[0].u, p[1].u};
  const float v[4] = {p[0].v, p[0].v, p[2].v, p[2].v};
  for (int k = 0; k < 4; ++k) out[k] = D3D11GraphCorner{p[k].x, p[k].y, u[k], v[k], p[k].x, p[k].y};
}

namespace {

// ---- At a position and stretched ---------------------------------------------------------------------

// Draws every piece as an axis-aligned quad at origin + local x scale,
// clipped to the float draw area when asked.
int DrawAxisAligned(const D3D11GraphDrawContext& context, GraphHandleData* graph, GraphHandleData* blendGraph,
                    float originX, float originY, float scaleX, float scaleY, bool clip) {
  static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const float* area = GraphicsDrawState.drawRegionF;
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GraphDrawPiece* blendPiece = Graphics_D3D11_GraphDrawBindPiece(context, graph, blendGraph, i);
    const GraphDrawPiece& piece = GraphDrawPieces(graph)[i];
    D3D11GraphCorner corners[4];
    Graphics_D3D11_PieceCorners(piece, corners);
    for (D3D11GraphCorner& c : corners) {
      c.x = originX + c.x * scaleX;
      c.y = originY + c.y * scaleY;
    }
    // The ties are settled on the whole quad, before the cut: a cut quad's
    // middle and size would settle them otherwise.
    SettleTies(corners, context.kind);
    if (clip) {
      // The texture coordinates and the graph-local position move by the
      // cut screen distance over the stretch.
      float textureWidth = 1, textureHeight = 1;
      TextureSize(piece, &textureWidth, &textureHeight);
      const float rates[4] = {1.0f / (textureWidth * scaleX), 1.0f / (textureHeight * scaleY), 1.0f / scaleX,
                              1.0f / scaleY};
      for (D3D11GraphCorner& c : corners)
        Graphics_DeviceClampCorner(c, area, rates, &D3D11GraphCorner::gx, &D3D11GraphCorner::gy);
    }
    if (WriteGraphQuad(context, corners, kOrder, blendPiece) < 0) return -1;
  }
  return 0;
}

bool WritableKind(const D3D11GraphDrawContext& context, GraphHandleData* blendGraph) {
  return context.kind == 1 || (context.kind == 2 && blendGraph != nullptr);
}

}  // namespace

int Graphics_D3D11_DrawGraphAt(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph,
                               int trans, int integerCoordinates) {
  D3D11GraphDrawContext context;
  if (Graphics_D3D11_GraphDrawBegin(graph, trans, integerCoordinates != 0 ? 0x2u : 0u, &context) < 0) return -1;
  if (!WritableKind(context, blendGraph)) return 0;
  const standin::RECT& area = GraphicsDrawState.drawRegion;
  // In 64 bits: near the int range's end x + width would wrap below the
  // region's right edge and leave the draw unclipped.
  const bool inside = x >= area.left && y >= area.top && std::int64_t{x} + graph->width <= area.right &&
                      std::int64_t{y} + graph->height <= area.bottom;
  const bool clip = GraphicsDrawState.transform2DOnDevice == 0 && !inside;
  return DrawAxisAligned(context, graph, blendGraph, xf, yf, 1.0f, 1.0f, clip);
}

int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                      GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                                      int integerCoordinates) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (x1 == x2 || y1 == y2 || graph == nullptr || graph->width <= 0 || graph->height <= 0) return -1;
  // Whole-pixel stretching keeps its integer bit only under point sampling.
  const std::uint32_t integerBit = integerCoordinates != 0 && GraphicsDrawState.samplingMode != 1 ? 0x2u : 0u;
  D3D11GraphDrawContext context;
  if (Graphics_D3D11_GraphDrawBegin(graph, trans, integerBit, &context) < 0) return -1;
  if (!WritableKind(context, blendGraph)) return 0;
  const float scaleX = (x2f - x1f) / graph->widthF;
  const float scaleY = (y2f - y1f) / graph->heightF;
  const standin::RECT& area = GraphicsDrawState.drawRegion;
  const int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
  const int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
  const bool inside = left >= area.left && top >= area.top && right <= area.right && bottom <= area.bottom;
  const bool clip = GraphicsDrawState.transform2DOnDevice == 0 && !inside;
  return DrawAxisAligned(context, graph, blendGraph, x1f, y1f, scaleX, scaleY, clip);
}

// ---- Rotated ---------------------------------------------------------------------------------------------

namespace {

bool Near(float a, float b) { return Graphics_TurnedCornersNear(a, b); }
bool WholeWithin(float value) { return Graphics_TurnedCornerOnWholeNumber(value); }

// Under point sampling at a fractional position, a turned quad whose edge
// runs through pixel centres (a half coordinate here) would sample ties
// there; it moves back half a pixel on that axis onto pixel edges, as the
// Direct3D 9 draw moves an edge on its own pixel centres.
void Snap(D3D11GraphCorner c[4]) {
  if ((Near(c[0].x, c[2].x) || Near(c[0].x, c[1].x)) && WholeWithin(c[0].x - 0.5f)) {
    for (int k = 0; k < 4; ++k) c[k].x -= 0.5f;
  }
  if ((Near(c[0].y, c[2].y) || Near(c[0].y, c[1].y)) && WholeWithin(c[0].y - 0.5f)) {
    for (int k = 0; k < 4; ++k) c[k].y -= 0.5f;
  }
}

struct Turn {
  float px, py, cx, cy, sx, sy, sine, cosine;
  bool rotate;

  void Apply(D3D11GraphCorner* c) const {
    const float dx = (c->gx - cx) * sx;
    const float dy = (c->gy - cy) * sy;
    if (rotate) {
      c->x = px + (dx * cosine - dy * sine);
      c->y = py + (dy * cosine + dx * sine);
    } else {
      c->x = px + dx;
      c->y = py + dy;
    }
  }
};

int DrawTurned(const D3D11GraphDrawContext& context, GraphHandleData* graph, GraphHandleData* blendGraph,
               const Turn& turn, bool symmetric, bool snap) {
  static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const bool single = graph->drawPieceCount == 1;
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GraphDrawPiece* blendPiece = Graphics_D3D11_GraphDrawBindPiece(context, graph, blendGraph, i);
    D3D11GraphCorner c[4];
    Graphics_D3D11_PieceCorners(GraphDrawPieces(graph)[i], c);
    turn.Apply(&c[0]);
    turn.Apply(&c[1]);
    if (symmetric && single) {
      // The one piece is the whole graph and the centre is its middle: the
      // lower corners mirror the upper ones through the position.
      c[3].x = 2 * turn.px - c[0].x;
      c[3].y = 2 * turn.py - c[0].y;
      c[2].x = 2 * turn.px - c[1].x;
      c[2].y = 2 * turn.py - c[1].y;
    } else {
      turn.Apply(&c[2]);
      turn.Apply(&c[3]);
    }
    if (snap) Snap(c);
    if (Graphics_D3D11_AppendGraphQuad(context, c, kOrder, blendPiece) < 0) return -1;
  }
  return 0;
}

float TurnScale(double scale, int flag) { return static_cast<float>(flag == 1 ? -scale : scale); }

}  // namespace

int Graphics_D3D11_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                    GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                    int turnY, int /*alignment*/) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (scale == 0.0 || graph == nullptr) return -1;
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0) SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  D3D11GraphDrawContext context;
  if (Graphics_D3D11_GraphDrawBegin(graph, trans, 0, &context) < 0) return -1;
  if (!WritableKind(context, blendGraph)) return 0;
  const DeviceRotatedPlacement p = Graphics_DeviceRotatedPlacement(
      x, y, xf, yf, scale, graph->width, graph->height, graph->widthF, graph->heightF, GraphicsDrawState.samplingMode);
  const Turn turn{p.x, p.y, p.centreX, p.centreY, TurnScale(scale, turnX), TurnScale(scale, turnY),
                  sine, cosine, angle != 0.0};
  return DrawTurned(context, graph, blendGraph, turn, p.symmetric, p.snap && context.kind == 1 && angle != 0.0);
}

// The fast form differs only in its sine table: it is placed as the exact
// form is, so that both light the same pixels.
int Graphics_D3D11_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                        GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                        int turnY, int /*alignment*/) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (scale == 0.0f || graph == nullptr) return -1;
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0f) FastSinCos(angle, &sine, &cosine);
  D3D11GraphDrawContext context;
  if (Graphics_D3D11_GraphDrawBegin(graph, trans, 0, &context) < 0) return -1;
  if (!WritableKind(context, blendGraph)) return 0;
  const DeviceRotatedPlacement p = Graphics_DeviceRotatedPlacement(
      x, y, xf, yf, scale, graph->width, graph->height, graph->widthF, graph->heightF, GraphicsDrawState.samplingMode);
  const Turn turn{p.x,  p.y,    p.centreX,    p.centreY, TurnScale(scale, turnX), TurnScale(scale, turnY),
                  sine, cosine, angle != 0.0f};
  return DrawTurned(context, graph, blendGraph, turn, p.symmetric, p.snap && context.kind == 1 && angle != 0.0f);
}

}  // namespace GameLib
