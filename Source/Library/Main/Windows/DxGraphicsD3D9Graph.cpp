// Graphs on Direct3D 9: at a position, stretched, rotated, on a free
// quadrangle, and the untextured quadrangle.
//
// A graph is one or more drawing pieces, each on its own texture; every
// body walks all pieces and appends two triangles (six vertices) per piece
// to the batch, switching the batch texture between pieces. Positions are
// moved by -0.5 where the caller means pixel edges, so that a graph covers
// the same pixels as on Direct3D 11 (where whole coordinates are edges).
#include "DxGraphicsD3D9Graph.h"
#include "DxGraphicsD3D9Ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../DxBaseFunc.h"
#include "../DxBaseImage.h"
#include "../DxGraphicsCellEdges.h"
#include "../DxGraphicsQuadGrid.h"
#include "../DxGraphicsSystem.h"
#include "../DxModel.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsDeviceRotate.h"
#include "DxGraphicsDeviceQuad.h"
#include "DxGraphicsDeviceTexel.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }

// One corner of a quad on its way into the batch: screen position, image
// texture coordinates and blend texture coordinates.
struct Corner {
  float x, y, u, v, bu, bv;
};

// Corner orders of the six vertices: TL, TR, BL, BR, BL, TR (clockwise on
// screen) and TL, BL, TR, BR, TR, BL (for corners that run the other way).
constexpr int kClockwise[6] = {0, 1, 2, 3, 2, 1};
constexpr int kCounter[6] = {0, 2, 1, 3, 1, 2};

IDirect3DBaseTexture9* TextureOf(const GraphTexturePiece* piece) {
  if (piece == nullptr || piece->texture == nullptr) return nullptr;
  return static_cast<const D3D9TextureSet*>(piece->texture)->texture;
}

int SetVertexFormat(int index) { return Graphics_D3D9_Graph_SetVertexFormat(index); }

void FlushBatchAndModels() {
  Graphics_D3D9_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// Room for `count` 2-D vertices of `primitive` in the batch; null when they
// cannot be had.
std::uint8_t* Room(int primitive, int count) {
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  return Graphics_D3D9_Batch_Reserve(0, primitive, count);
}

// Settles the ties of the image's texture coordinates and, with two
// textures, of the blend texture's: both move alike, so a pixel shows the
// blend texel of the graph pixel whose image texel it shows.
void SettleTies(Corner c[4], int kind) {
  Graphics_DeviceTexelTieBreak(c);
  if (kind == 2) Graphics_DeviceTexelTieBreak(c, &Corner::bu, &Corner::bv);
}

// `count` vertices (whole triangles) of the batch's texture kind (1 or 2),
// their ties settled already. With `everyVertex` 0 the colour goes only
// into the first vertex of each triangle: flat shading reads no other.
int WriteVertices(const Corner c[], const int order[], int count, int kind, D3DCOLOR colour, float z,
                  bool everyVertex) {
  std::uint8_t* p = Room(D3DPT_TRIANGLELIST, count);
  if (p == nullptr) return -1;
  const int size = kD3D9VertexSize[kind];
  for (int k = 0; k < count; ++k, p += size) {
    const Corner& v = c[order[k]];
    const float position[3] = {v.x, v.y, z};
    std::memcpy(p, position, sizeof(position));
    if (everyVertex || k == 0 || k == 3) std::memcpy(p + 16, &colour, 4);
    if (kind == 1) {
      const float uv[2] = {v.u, v.v};
      std::memcpy(p + 20, uv, sizeof(uv));
    } else {
      // Second colour white, then the blend texture's coordinates and the
      // image's.
      const D3DCOLOR white = 0xFFFFFFFFu;
      std::memcpy(p + 20, &white, 4);
      const float uv[4] = {v.bu, v.bv, v.u, v.v};
      std::memcpy(p + 24, uv, sizeof(uv));
    }
  }
  Graphics_D3D9_Batch_Advance(count);
  return 0;
}

int WriteQuad(const Corner c[4], const int order[6], int kind, D3DCOLOR colour, float z, bool everyVertex) {
  return WriteVertices(c, order, 6, kind, colour, z, everyVertex);
}

int PutQuad(const Corner placed[4], const int order[6], int kind, D3DCOLOR colour, float z, bool everyVertex) {
  Corner c[4] = {placed[0], placed[1], placed[2], placed[3]};
  SettleTies(c, kind);
  return WriteQuad(c, order, kind, colour, z, everyVertex);
}

std::uint32_t ImageFlags(const GraphHandleData* graph) {
  std::uint32_t flags = 0x8000u;
  if (graph->image != nullptr) {
    if (graph->image->desc.alphaChannel != 0) flags |= 0x10000u;
    if (graph->image->desc.alphaTest != 0) flags |= 0x20000u;
  }
  return flags;
}

void UseTexture(IDirect3DBaseTexture9* texture) {
  if (D3D9DrawSetting.texture != texture) Graphics_D3D9_Batch_SetTexture(texture);
}

// Applies the set-up after a texture switch. A texture change alone only
// re-binds the textures of the program in force.
void ApplySetupIfChanged() {
  if (D3D9StateCache.blendSetupPending != 0 || D3D9StateCache.textureChanged != 0)
    Graphics_D3D9_Batch_ApplyBlendSetup(1);
}

// What one graph draw works with, filled by Begin.
struct GraphDraw {
  GraphHandleData* graph = nullptr;
  GraphDrawPiece* pieces = nullptr;
  int pieceCount = 0;
  GraphDrawPiece* blendPieces = nullptr;
  int blendPieceCount = 0;
  int kind = 0;
  D3DCOLOR colour = 0;
  float z = 0;

  const GraphDrawPiece& BlendPiece(int i) const { return blendPieces[blendPieceCount == pieceCount ? i : 0]; }
  float BlendInvWidth() const { return D3D9DrawSetting.blendTextureInvWidth; }
  float BlendInvHeight() const { return D3D9DrawSetting.blendTextureInvHeight; }

  // Image and blend coordinates of a graph-local corner of piece i.
  Corner Local(int i, int c) const {
    const GraphVertex& v = pieces[i].vertices[c];
    Corner k{v.x, v.y, v.u, v.v, 0, 0};
    if (kind == 2) {
      const GraphVertex& b = BlendPiece(i).vertices[0];
      k.bu = (v.x - b.x) * BlendInvWidth();
      k.bv = (v.y - b.y) * BlendInvHeight();
    }
    return k;
  }
};

// The opening of every textured member: scene, first texture, preparation,
// colour. 1 when the pieces can be drawn, 0 when the batch's texture kind
// leaves nothing to draw, -1 without a device or graph.
int Begin(GraphHandleData* graph, GraphHandleData* blendGraph, int trans, std::uint32_t integerBit, GraphDraw* d) {
  if (!HasDevice() || graph == nullptr) return -1;
  if (graph->drawPieceCount <= 0) return 0;
  Graphics_D3D9_Graph_BeginScene();
  const std::uint32_t flags = (trans != 0 ? 1u : 0u) | ImageFlags(graph) | integerBit;
  d->graph = graph;
  d->pieces = GraphDrawPieces(graph);
  d->pieceCount = graph->drawPieceCount;
  UseTexture(TextureOf(d->pieces[0].texture));
  // The blend texture itself was bound when the program chose the blend
  // graph; its pieces are needed for the coordinates.
  blendGraph = Graphics_D3D9_BlendGraphForDraw(blendGraph);
  if (blendGraph != nullptr && blendGraph->drawPieceCount > 0) {
    d->blendPieces = GraphDrawPieces(blendGraph);
    d->blendPieceCount = blendGraph->drawPieceCount;
  }
  if (Graphics_D3D9_NeedsPrepare(flags)) Graphics_D3D9_PrepareDraw(flags);
  d->kind = D3D9VertexBatch.textureKind;
  d->colour = D3D9State.drawColor;
  d->z = GraphicsDrawState.drawDepth2D;
  if (d->kind == 1) return 1;
  return d->kind == 2 && d->blendPieces != nullptr ? 1 : 0;
}

// Before piece i is written: its texture (and blend texture) in the batch.
void SelectPiece(const GraphDraw& d, int i) {
  if (d.kind == 1) {
    // The first piece's texture was bound before the preparation.
    if (i == 0) return;
    UseTexture(TextureOf(d.pieces[i].texture));
    Graphics_D3D9_Batch_ApplyBlendSetup(1);
    return;
  }
  UseTexture(TextureOf(d.pieces[i].texture));
  const GraphTexturePiece* tp = d.BlendPiece(i).texture;
  if (tp != nullptr) Graphics_D3D9_Batch_SetBlendTexture(TextureOf(tp), tp->textureWidth, tp->textureHeight);
  ApplySetupIfChanged();
}

// Within a hundredth: equal, or either value in the half-open hundredth
// band around the other.
bool Near(float a, float b) { return Graphics_TurnedCornersNear(a, b); }
bool OnWholeNumber(float a) { return Graphics_TurnedCornerOnWholeNumber(a); }

// A turned edge that lands on a whole coordinate runs through pixel
// centres here; it is moved back by half a pixel onto pixel edges.
void Snap(Corner c[4]) {
  if ((Near(c[0].x, c[2].x) || Near(c[0].x, c[1].x)) && OnWholeNumber(c[0].x))
    for (int k = 0; k < 4; ++k) c[k].x -= 0.5f;
  if ((Near(c[0].y, c[2].y) || Near(c[0].y, c[1].y)) && OnWholeNumber(c[0].y))
    for (int k = 0; k < 4; ++k) c[k].y -= 0.5f;
}

// The area a whole graph's quad is cut to: `clip` (null when the draw is
// not cut), and while a cell of the graph is drawn as the whole graph, the
// cell's own edges within it, in this device's coordinates. Cut so, the
// quad's corners are the cell's, which the 1/16-pixel position grid moves
// as it moves a cell drawn alone; uncut, the grid moves the whole graph's
// corners, and where the cell's edge lies on pixel centres that carries
// the texel row or column outside the cell over them.
const float* CutArea(const float* clip, float cut[4]) {
  const GraphCellEdges& cell = GraphicsCellOfWholeGraph;
  if (!cell.set) return clip;
  cut[0] = cell.left - 0.5f;
  cut[1] = cell.top - 0.5f;
  cut[2] = cell.right - 0.5f;
  cut[3] = cell.bottom - 0.5f;
  // Held inside `clip`, which keeps them in order where the cell lies
  // wholly outside it.
  if (clip != nullptr) {
    for (int k = 0; k < 4; ++k) cut[k] = std::clamp(cut[k], clip[k % 2], clip[k % 2 + 2]);
  }
  return cut;
}

// The axis-aligned members: piece corners scaled by (sx, sy) from the
// origin (ox, oy), each then moved half a pixel up and left onto this
// device's pixel centres, and clamped into `clip` unless `clip` is null
// (or into the cell, see CutArea). The half pixel comes off each placed
// corner, not off the origin: past 2^23 pixels a float holds no half, and
// a stretch from a far corner would bring its near side half a pixel over.
int DrawAxisAligned(const GraphDraw& d, float ox, float oy, float sx, float sy, const float* clip) {
  float cut[4];
  const float* area = CutArea(clip, cut);
  for (int i = 0; i < d.pieceCount; ++i) {
    SelectPiece(d, i);
    const GraphTexturePiece* tp = d.pieces[i].texture;
    Corner c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = d.Local(i, k);
      c[k].x = (ox + c[k].x * sx) - 0.5f;
      c[k].y = (oy + c[k].y * sy) - 0.5f;
    }
    // The ties are settled on the whole quad, before the cut: a cut quad's
    // middle and size would settle them otherwise.
    SettleTies(c, d.kind);
    if (area != nullptr && tp != nullptr) {
      // Both images move by the clamped screen distance over the stretch,
      // so the blend image stays on the graph pixels it covers.
      const float rates[4] = {1.0f / (static_cast<float>(tp->textureWidth) * sx),
                              1.0f / (static_cast<float>(tp->textureHeight) * sy), d.BlendInvWidth() / sx,
                              d.BlendInvHeight() / sy};
      for (Corner& k : c) Graphics_DeviceClampCorner(k, area, rates, &Corner::bu, &Corner::bv);
    }
    WriteQuad(c, kClockwise, d.kind, d.colour, d.z, false);
  }
  return 0;
}

// Where a turned graph goes: position on screen, centre in the graph, and
// the two switches.
struct Turn {
  float px, py, cx, cy;
  bool snap, symmetric;
};

Turn PlaceTurn(int x, int y, float xf, float yf, double scale, const GraphHandleData* graph) {
  const DeviceRotatedPlacement p = Graphics_DeviceRotatedPlacement(
      x, y, xf, yf, scale, graph->width, graph->height, graph->widthF, graph->heightF, GraphicsDrawState.samplingMode);
  return {p.x - 0.5f, p.y - 0.5f, p.centreX, p.centreY, p.snap, p.symmetric};
}

int DrawTurned(const GraphDraw& d, const Turn& t, float scale, float sine, float cosine, bool rotate, int turnX,
               int turnY) {
  const float sx = turnX == 1 ? -scale : scale;
  const float sy = turnY == 1 ? -scale : scale;
  auto place = [&](Corner& c) {
    float dx = (c.x - t.cx) * sx;
    float dy = (c.y - t.cy) * sy;
    if (rotate) {
      const float rx = dx * cosine - dy * sine;
      const float ry = dy * cosine + dx * sine;
      dx = rx;
      dy = ry;
    }
    c.x = t.px + dx;
    c.y = t.py + dy;
  };
  for (int i = 0; i < d.pieceCount; ++i) {
    SelectPiece(d, i);
    Corner c[4];
    for (int k = 0; k < 4; ++k) c[k] = d.Local(i, k);
    if (t.symmetric && d.pieceCount == 1) {
      // Turned about the graph's middle, the bottom corners mirror the top
      // ones through the position.
      place(c[0]);
      place(c[1]);
      c[3].x = 2 * t.px - c[0].x;
      c[3].y = 2 * t.py - c[0].y;
      c[2].x = 2 * t.px - c[1].x;
      c[2].y = 2 * t.py - c[1].y;
    } else {
      for (Corner& k : c) place(k);
    }
    if (t.snap && d.kind == 1 && rotate) Snap(c);
    PutQuad(c, kClockwise, d.kind, d.colour, d.z, false);
  }
  return 0;
}

struct Point {
  float x, y;
};

}  // namespace

// ---- Shared pieces -------------------------------------------------------------------------------

void Graphics_D3D9_Graph_BeginScene() {
  if (D3D9_HasDirect3D() == 0) return;
  Graphics_D3D9_Ops_OpenScene();
}

D3DCOLOR Graphics_D3D9_Graph_ShapeColour(std::uint32_t colour) {
  int r = 0, g = 0, b = 0;
  SplitScreenColor(colour, &r, &g, &b);
  const D3DCOLOR base = D3D9State.drawColor;
  auto scale = [](D3DCOLOR channel, int by) { return channel * static_cast<D3DCOLOR>(std::clamp(by, 0, 255)) / 255; };
  return (base & 0xFF000000u) | scale((base >> 16) & 0xFF, r) << 16 | scale((base >> 8) & 0xFF, g) << 8 |
         scale(base & 0xFF, b);
}

// ---- At a position, stretched ----------------------------------------------------------------------

int Graphics_D3D9_DrawGraphAt(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph,
                              int trans, int integerFlag) {
  GraphDraw d;
  const int ready = Begin(graph, blendGraph, trans, integerFlag != 0 ? 0x2u : 0u, &d);
  if (ready <= 0) return ready;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  const RECT& r = s.drawRegion;
  // In 64 bits: near the int range's end x + width would wrap below the
  // region's right edge and leave the draw unclipped.
  const bool inside = x >= r.left && y >= r.top && std::int64_t{x} + graph->width <= r.right &&
                      std::int64_t{y} + graph->height <= r.bottom;
  const bool clip = GraphicsDrawState.transform2DOnDevice == 0 && !inside;
  return DrawAxisAligned(d, xf, yf, 1.0f, 1.0f, clip ? s.drawRegionF : nullptr);
}

int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                     GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int integerFlag) {
  if (!HasDevice() || graph == nullptr) return -1;
  if (x1 == x2 || y1 == y2) return -1;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  const std::uint32_t integerBit = integerFlag != 0 && s.samplingMode != 1 ? 0x2u : 0u;
  GraphDraw d;
  const int ready = Begin(graph, blendGraph, trans, integerBit, &d);
  if (ready <= 0) return ready;
  const float sx = (x2f - x1f) / graph->widthF;
  const float sy = (y2f - y1f) / graph->heightF;
  const RECT& r = s.drawRegion;
  const bool inside = std::min(x1, x2) >= r.left && std::min(y1, y2) >= r.top && std::max(x1, x2) <= r.right &&
                      std::max(y1, y2) <= r.bottom;
  // The clamp follows the -0.5 of the corners, so the same pixels stay.
  const float area[4] = {s.drawRegionF[0] - 0.5f, s.drawRegionF[1] - 0.5f, s.drawRegionF[2] - 0.5f,
                         s.drawRegionF[3] - 0.5f};
  const bool clip = GraphicsDrawState.transform2DOnDevice == 0 && !inside;
  return DrawAxisAligned(d, x1f, y1f, sx, sy, clip ? area : nullptr);
}

// ---- Rotated ------------------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GraphHandleData* graph,
                                   GraphHandleData* blendGraph, int trans, int turnX, int turnY, int /*alignment*/) {
  if (!HasDevice() || graph == nullptr) return -1;
  if (scale == 0.0) return -1;
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0) SinCosFloat(static_cast<float>(angle), &sine, &cosine);

  // The placement of both devices, half a pixel up and left: pixel
  // centres lie on whole coordinates here.
  const Turn t = PlaceTurn(x, y, xf, yf, scale, graph);
  GraphDraw d;
  const int ready = Begin(graph, blendGraph, trans, 0, &d);
  if (ready <= 0) return ready;
  return DrawTurned(d, t, static_cast<float>(scale), sine, cosine, angle != 0.0, turnX, turnY);
}

// The fast form differs only in its sine table: it is placed as the exact
// form is, so that both light the same pixels.
int Graphics_D3D9_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                       GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                       int turnY, int /*alignment*/) {
  if (!HasDevice() || graph == nullptr) return -1;
  if (scale == 0.0f) return -1;
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0f) FastSinCos(angle, &sine, &cosine);
  const Turn t = PlaceTurn(x, y, xf, yf, scale, graph);
  GraphDraw d;
  const int ready = Begin(graph, blendGraph, trans, 0, &d);
  if (ready <= 0) return ready;
  return DrawTurned(d, t, scale, sine, cosine, angle != 0.0f, turnX, turnY);
}

// ---- Free quadrangles ---------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphOnQuadF(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                   int trans, int lastFlag) {
  if (!HasDevice() || graph == nullptr) return -1;
  if (GraphicsDrawState.blendGraph > 0) {
    float x[4] = {corners[0], corners[2], corners[4], corners[6]};
    float y[4] = {corners[1], corners[3], corners[5], corners[7]};
    Graphics_QuadWholeCorners(x, y);
    int whole[8];
    for (int k = 0; k < 4; ++k) whole[2 * k] = static_cast<int>(x[k]), whole[2 * k + 1] = static_cast<int>(y[k]);
    return Graphics_D3D9_DrawGraphOnQuadAffine(whole, graph, blendGraph, trans, lastFlag);
  }
  GraphDraw d;
  const int ready = Begin(graph, blendGraph, trans, 0, &d);
  if (ready <= 0 || d.kind != 1) return ready < 0 ? -1 : 0;
  // Whole coordinates are pixel centres on this device: the corners move
  // half a pixel up and left, as every other graph draw's do, so that a
  // quad over whole pixels shows each texel once.
  float shifted[8];
  for (int i = 0; i < 8; ++i) shifted[i] = corners[i] - 0.5f;
  if (d.pieceCount == 1) return Graphics_D3D9_DrawPieceOnQuad(shifted, d.pieces[0], 0);
  // Several pieces draw the parts of the whole graph's triangles that
  // their texels cover.
  const float xs[4] = {shifted[0], shifted[2], shifted[4], shifted[6]};
  const float ys[4] = {shifted[1], shifted[3], shifted[5], shifted[7]};
  static DeviceQuadLayout layout;
  Graphics_DeviceLayOutQuad(xs, ys, graph->widthF, graph->heightF, &layout);
  const D3DCOLOR colour = D3D9State.drawColor;
  const float z = GraphicsDrawState.drawDepth2D;
  for (int i = 0; i < d.pieceCount; ++i) {
    UseTexture(TextureOf(d.pieces[i].texture));
    ApplySetupIfChanged();
    if (D3D9VertexBatch.textureKind != 1 || d.pieces[i].texture == nullptr) continue;
    const int result = Graphics_DeviceQuadPieceParts(layout, d.pieces[i], [&](const QuadGridVertex triangle[3],
                                                                              const QuadGridVertex*) {
      std::uint8_t* p = Room(D3DPT_TRIANGLELIST, 3);
      if (p == nullptr) return -1;
      for (int k = 0; k < 3; ++k, p += kD3D9VertexSize[1]) {
        const float position[3] = {triangle[k].x, triangle[k].y, z};
        const float uv[2] = {triangle[k].u, triangle[k].v};
        std::memcpy(p, position, sizeof(position));
        std::memcpy(p + 16, &colour, 4);
        std::memcpy(p + 20, uv, sizeof(uv));
      }
      Graphics_D3D9_Batch_Advance(3);
      return 0;
    });
    if (result < 0) return -1;
  }
  return 0;
}

int Graphics_D3D9_DrawPieceOnQuad(const float corners[8], const GraphDrawPiece& piece, int forceSingle) {
  if (!HasDevice()) return -1;
  UseTexture(TextureOf(piece.texture));
  ApplySetupIfChanged();
  if (D3D9VertexBatch.textureKind != 1 || piece.texture == nullptr) return 0;
  const Point tl{corners[0], corners[1]}, tr{corners[2], corners[3]};
  const Point bl{corners[4], corners[5]}, br{corners[6], corners[7]};
  const D3DCOLOR colour = D3D9State.drawColor;
  const float z = GraphicsDrawState.drawDepth2D;
  const GraphVertex& ptl = piece.vertices[0];
  const GraphVertex& ptr = piece.vertices[1];
  const GraphVertex& pbl = piece.vertices[2];
  const GraphVertex& pbr = piece.vertices[3];
  const float tw = static_cast<float>(piece.texture->textureWidth);
  const float th = static_cast<float>(piece.texture->textureHeight);

  const float xs[4] = {tl.x, tr.x, bl.x, br.x}, ys[4] = {tl.y, tr.y, bl.y, br.y};
  if (Graphics_QuadIsParallelogram(xs, ys) || forceSingle != 0) {
    // Filtered, texture coordinates pulled in by a sixteenth of a texel keep
    // the neighbouring texels out at the edges. Point sampling keeps the
    // exact edges, as on Direct3D 11: pulled in, a quad at a half pixel
    // (every pixel centre on a texel border) would show its last texel
    // never and the one before it twice.
    const float inset = GraphicsDrawState.samplingMode != 0 ? 0.0625f : 0.0f;
    const float lu = ptl.u + inset / tw, ru = ptr.u - inset / tw;
    const float tv = ptl.v + inset / th, bv = pbl.v - inset / th;
    const Corner c[4] = {
        {tl.x, tl.y, lu, tv, 0, 0}, {tr.x, tr.y, ru, tv, 0, 0}, {bl.x, bl.y, lu, bv, 0, 0}, {br.x, br.y, ru, bv, 0, 0}};
    const float a = (bl.y - tl.y) * (tr.x - tl.x) - (tr.y - tl.y) * (bl.x - tl.x);
    const float b = (bl.x - br.x) * (tr.y - br.y) - (tr.x - br.x) * (bl.y - br.y);
    return PutQuad(c, a > 0 || b > 0 ? kClockwise : kCounter, 1, colour, z, false);
  }

  // Any other shape: an 8 x 8 grid spreads the distortion evenly.
  static Vertex2D grid[kQuadGridSide * kQuadGridSide];
  float u0 = ptl.u, v0 = ptl.v, u1 = pbr.u, v1 = pbr.v;
  Graphics_QuadGridTextureSpan(ptl.x, ptl.y, pbr.x, pbr.y, &u0, &v0, &u1, &v1);
  QuadGridVertex placed[kQuadGridSide * kQuadGridSide];
  Graphics_LayOutQuadGrid(xs, ys, u0, v0, u1, v1, placed);
  for (int k = 0; k < kQuadGridSide * kQuadGridSide; ++k) {
    Vertex2D& v = grid[k];
    v.x = placed[k].x;
    v.y = placed[k].y;
    v.z = z;
    v.rhw = 1.0f;
    std::memcpy(&v.blue, &colour, 4);
    v.u = placed[k].u;
    v.v = placed[k].v;
  }
  return Graphics_D3D9_DrawVertexGridStrips(grid, kQuadGridSide, kQuadGridSide);
}

int Graphics_D3D9_Graph_SetVertexFormat(int index) {
  if (D3D9StateCache.vertexShader != nullptr) return 0;
  return Graphics_D3D9_SetBatchVertexFormat(std::clamp(index, 0, 3));
}

int Graphics_D3D9_DrawGraphOnQuadAffine(const int corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                        int trans, int lastFlag) {
  if (!HasDevice() || graph == nullptr) return -1;
  FlushBatchAndModels();
  Graphics_D3D9_Graph_BeginScene();
  const int tlx = corners[0], tly = corners[1], trx = corners[2], try_ = corners[3];
  const int blx = corners[4], bly = corners[5], brx = corners[6], bry = corners[7];
  if (tlx == blx && trx == brx && tly == try_ && bly == bry) {
    return Graphics_D3D9_DrawGraphStretched(tlx, tly, brx, bry, static_cast<float>(tlx), static_cast<float>(tly),
                                            static_cast<float>(brx), static_cast<float>(bry), graph, blendGraph, trans,
                                            1);
  }
  if (GraphicsDrawState.blendGraph <= 0) {
    float floats[8];
    for (int i = 0; i < 8; ++i) floats[i] = static_cast<float>(corners[i]);
    return Graphics_D3D9_DrawGraphOnQuadF(floats, graph, blendGraph, trans, lastFlag);
  }
  GraphDraw d;
  const int ready = Begin(graph, blendGraph, trans, 0x2u, &d);
  if (ready <= 0) return ready;
  // The whole graph's two triangles between the corners, whole
  // coordinates being pixel centres here; each texture draws the parts of
  // them its texels cover, the blend texture read at the same graph points.
  const float xs[4] = {tlx - 0.5f, trx - 0.5f, blx - 0.5f, brx - 0.5f};
  const float ys[4] = {tly - 0.5f, try_ - 0.5f, bly - 0.5f, bry - 0.5f};
  static DeviceQuadLayout layout;
  Graphics_DeviceLayOutTwoTriangles(xs, ys, graph->widthF, graph->heightF, &layout);
  static constexpr int kOrder[3] = {0, 1, 2};
  for (int i = 0; i < d.pieceCount; ++i) {
    SelectPiece(d, i);
    const GraphVertex& origin = d.kind == 2 ? d.BlendPiece(i).vertices[0] : d.pieces[i].vertices[0];
    const int result = Graphics_DeviceQuadPieceParts(
        layout, d.pieces[i], [&](const QuadGridVertex triangle[3], const QuadGridVertex inGraph[3]) {
          Corner c[3];
          for (int k = 0; k < 3; ++k) {
            c[k] = Corner{triangle[k].x, triangle[k].y, triangle[k].u, triangle[k].v,
                          (inGraph[k].u - origin.x) * d.BlendInvWidth(), (inGraph[k].v - origin.y) * d.BlendInvHeight()};
          }
          return WriteVertices(c, kOrder, 3, d.kind, d.colour, d.z, true);
        });
    if (result < 0) return -1;
  }
  return 0;
}

// ---- The untextured quadrangle ---------------------------------------------------------------------

namespace {

struct ColourVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
static_assert(sizeof(ColourVertex) == 20);

}  // namespace

int Graphics_D3D9_DrawColorQuadrangle(const float corners[8], std::uint32_t colour, int fill) {
  if (!HasDevice()) return -1;
  FlushBatchAndModels();
  Graphics_D3D9_Graph_BeginScene();
  UseTexture(nullptr);
  if (Graphics_D3D9_NeedsPrepare(0x20u)) Graphics_D3D9_PrepareDraw(0x20u);
  const D3DCOLOR c = Graphics_D3D9_Graph_ShapeColour(colour);
  const float z = GraphicsDrawState.drawDepth2D;
  auto at = [&](int i) { return ColourVertex{corners[i * 2], corners[i * 2 + 1], z, 1.0f, c}; };
  ColourVertex v[5];
  D3DPRIMITIVETYPE type;
  UINT primitives;
  if (fill == 0) {
    v[0] = at(0), v[1] = at(1), v[2] = at(2), v[3] = at(3), v[4] = at(0);
    type = D3DPT_LINESTRIP;
    primitives = 4;
  } else {
    const float x1 = corners[0], y1 = corners[1], x2 = corners[2], y2 = corners[3];
    const float x3 = corners[4], y3 = corners[5], x4 = corners[6], y4 = corners[7];
    const float a = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
    const float b = (x4 - x3) * (y2 - y3) - (x2 - x3) * (y4 - y3);
    // The strip runs p1, X, Y, p3; the middle pair swaps with the winding.
    const bool swap = a < 0 || (a == 0 && b <= 0);
    v[0] = at(0), v[1] = at(swap ? 3 : 1), v[2] = at(swap ? 1 : 3), v[3] = at(2);
    type = D3DPT_TRIANGLESTRIP;
    primitives = 2;
  }
  SetVertexFormat(1);
  std::vector<std::uint8_t> moved;
  D3D9Dev_DrawPrimitiveUP(type, primitives,
                          Graphics_D3D9_AtTargetOrigin(v, sizeof(ColourVertex), fill == 0 ? 5 : 4, &moved),
                          sizeof(ColourVertex));
  ++D3D9VertexBatch.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
  return 0;
}

}  // namespace GameLib
