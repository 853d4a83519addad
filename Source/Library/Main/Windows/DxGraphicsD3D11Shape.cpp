// Shapes on Direct3D 11: circles, ovals, boxes, lines, triangles, and the
// caller-built vertex and glyph-rectangle lists.
//
// Shapes are untextured pre-transformed vertices in screen pixels. Circles
// and ovals are many short spans, so they collect at most 2,000 vertices in
// a reused scratch array and draw it in chunks instead of growing the batch;
// boxes, lines and triangles join the common batch, so a run of them costs
// one draw. Filled circles and ovals mark every row they draw and give each
// row one span: a translucent fill then blends each pixel once.
//
// Pixel addressing: the rasteriser covers a pixel when its centre falls in
// the primitive. A span of row y is a line at y + 0.2 from xa + 0.1 to
// xb + 1.1, a point sits at (x + 0.1, y + 0.1): both stay clear of the
// pixel-centre ties that would make neighbouring devices disagree.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../DxBaseFunc.h"
#include "../DxBaseImage.h"
#include "../DxGraphicsDispatch.h"
#include "../DxLog.h"
#include "../DxModel.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsDeviceShape.h"
#include "DxGraphicsDeviceTexel.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

namespace {

constexpr int kScratchVertices = 2000;
constexpr int kScratchBytes = kScratchVertices * static_cast<int>(sizeof(ShapeVertex));
constexpr std::uint32_t kShapeDrawFlags = 0x20;

// Unbinds any texture and applies the untextured 2-D draw settings.
void PrepareShape() {
  if (D3D11Batch.texture != nullptr || D3D11Batch.textureView != nullptr) {
    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
  }
  if (Graphics_D3D11_NeedsPrepare(kShapeDrawFlags)) Graphics_D3D11_PrepareDraw(kShapeDrawFlags);
}

// The caller's colour times the packed draw colour (tint and blend alpha),
// in the vertex-colour order.
std::uint32_t ShapeColor(std::uint32_t color) {
  return Graphics_ShapeVertexColor(color, D3D11Batch.drawColor, GraphicsSystemFlags.vertexColorOrder != 0);
}

ShapeVertex Vertex(float x, float y, std::uint32_t color) {
  return ShapeVertex{x, y, GraphicsDrawState.drawDepth2D, 1.0f, color};
}

// Appends vertices to the common batch.
int AppendToBatch(int topology, const ShapeVertex* vertices, int count) {
  std::uint8_t* write = Graphics_D3D11_Batch_Reserve(topology, count);
  if (write == nullptr) return -1;
  std::memcpy(write, vertices, sizeof(ShapeVertex) * static_cast<std::size_t>(count));
  Graphics_D3D11_Batch_Advance(count);
  return 0;
}

// The scratch array of circles and ovals (work buffer 0), drawn whenever it
// is full and once more at the end.
class ShapeScratch {
 public:
  ShapeScratch(int topology, std::uint32_t color)
      : topology_(topology), color_(color), vertices_(static_cast<ShapeVertex*>(Graphics_GetWorkBuffer(0))) {}
  ~ShapeScratch() { Drain(); }
  ShapeScratch(const ShapeScratch&) = delete;
  ShapeScratch& operator=(const ShapeScratch&) = delete;

  void Add(float x, float y) { vertices_[count_++] = Vertex(x, y, color_); }
  // After a whole span or point has been added.
  void DrainWhenFull() {
    if (count_ >= kScratchVertices) Drain();
  }

 private:
  void Drain() {
    if (count_ > 0) Graphics_D3D11_DrawFromCommonBuffer(0, topology_, vertices_, count_, 1);
    count_ = 0;
  }

  int topology_;
  std::uint32_t color_;
  ShapeVertex* vertices_;
  int count_ = 0;
};

// Clips a span of row `row` to the draw region; false when nothing is left.
bool ClipSpan(std::int64_t row, std::int64_t* xa, std::int64_t* xb) {
  const standin::RECT& r = GraphicsDrawState.drawRegion;
  if (row < r.top || row >= r.bottom || *xb < r.left || *xa >= r.right) return false;
  *xa = std::max<std::int64_t>(*xa, r.left);
  *xb = std::min<std::int64_t>(*xb, r.right - 1);
  return *xa <= *xb;
}

bool InsideRegion(std::int64_t x, std::int64_t y) {
  const standin::RECT& r = GraphicsDrawState.drawRegion;
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Emits the spans of filled shapes: each row once, its first span only.
class FilledRows {
 public:
  FilledRows(ShapeScratch& scratch, std::uint8_t* marks) : scratch_(scratch), marks_(marks) {}

  void Span(std::int64_t row, std::int64_t xa, std::int64_t xb) {
    if (!ClipSpan(row, &xa, &xb) || row < 0 || marks_[row] != 0) return;
    marks_[row] = 1;
    const float y = static_cast<float>(row) + 0.2f;
    scratch_.Add(static_cast<float>(xa) + 0.1f, y);
    scratch_.Add(static_cast<float>(xb + 1) + 0.1f, y);
    scratch_.DrainWhenFull();
  }

 private:
  ShapeScratch& scratch_;
  std::uint8_t* marks_;
};

void Point(ShapeScratch& scratch, std::int64_t x, std::int64_t y) {
  if (!InsideRegion(x, y)) return;
  scratch.Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
  scratch.DrainWhenFull();
}

// What circles and ovals do before they draw: flush what is pending, check
// the device, take the scratch array, prepare the untextured draw.
int BeginRoundShape() {
  if (Graphics_D3D11_HasDevice()) Graphics_D3D11_FlushVertices(-1, 0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (Graphics_ReserveWorkBuffer(0, kScratchBytes) < 0) return -1;
  PrepareShape();
  return 0;
}

int ReportRowMarkFailure() { return AddLogTextUTF16(u"メモリの確保に失敗しました in G_D3D_DrawCircle"); }

// The thick outline from its span table: one or two spans per row.
int DrawThickSpans(const ThickSpanEntry* table, std::uint32_t color) {
  ShapeScratch scratch(standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, color);
  Graphics_WalkThickSpanRows(table, [&](std::int64_t row, std::int64_t xa, std::int64_t xb) {
    if (!ClipSpan(row, &xa, &xb)) return;
    const float y = static_cast<float>(row) + 0.1f;
    scratch.Add(static_cast<float>(xa) + 0.1f, y);
    scratch.Add(static_cast<float>(xb + 1) + 0.1f, y);
    scratch.DrainWhenFull();
  });
  return 0;
}

}  // namespace

// ---- Circles and ovals -----------------------------------------------------------------------

int Graphics_D3D11_DrawCircle(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY) {
  if (BeginRoundShape() < 0) return -1;
  const std::int64_t cx = x;
  const std::int64_t cy = y;
  const std::int64_t ax = adjustX != 0 ? 1 : 0;
  const std::int64_t ay = adjustY != 0 ? 1 : 0;
  const std::uint32_t vertexColor = ShapeColor(color);

  if (fill != 0) {
    std::uint8_t* marks = Graphics_ReserveShapeRowMarks();
    if (marks == nullptr) return ReportRowMarkFailure();
    ShapeScratch scratch(standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, vertexColor);
    FilledRows rows(scratch, marks);
    rows.Span(cy, cx - r, cx + r - ax);
    Graphics_WalkCircleSteps(r, cy, [&](std::int64_t px, std::int64_t py, std::int64_t d) {
      rows.Span(cy - px, cx - py, cx + py - ax);
      rows.Span(cy + px - ay, cx - py, cx + py - ax);
      if (d >= 0) {
        rows.Span(cy - py, cx - px, cx + px - ax);
        rows.Span(cy + py - ay, cx - px, cx + px - ax);
      }
    });
    return 0;
  }

  ShapeScratch scratch(standin::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, vertexColor);
  Graphics_WalkCircleOutline(cx, cy, r, ax, ay, [&](std::int64_t px, std::int64_t py) { Point(scratch, px, py); });
  return 0;
}

int Graphics_D3D11_DrawOval(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY) {
  if (Graphics_D3D11_HasDevice()) Graphics_D3D11_FlushVertices(-1, 0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  if (!Graphics_D3D11_HasDevice()) return -1;
  const std::int64_t arx = rx < 0 ? -static_cast<std::int64_t>(rx) : rx;
  const std::int64_t ary = ry < 0 ? -static_cast<std::int64_t>(ry) : ry;
  if (arx == 0 || ary == 0) return 0;
  if (Graphics_ReserveWorkBuffer(0, kScratchBytes) < 0) return -1;
  PrepareShape();
  const std::uint32_t vertexColor = ShapeColor(color);
  const std::int64_t cx = x;
  const std::int64_t cy = y;
  const std::int64_t ax = adjustX != 0 ? 1 : 0;
  const std::int64_t ay = adjustY != 0 ? 1 : 0;

  if (fill != 0) {
    std::uint8_t* marks = Graphics_ReserveShapeRowMarks();
    if (marks == nullptr) return ReportRowMarkFailure();
    ShapeScratch scratch(standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, vertexColor);
    FilledRows rows(scratch, marks);
    Graphics_WalkFilledOval(cx, cy, arx, ary, ax, ay, true,
                            [&](std::int64_t row, std::int64_t xa, std::int64_t xb) { rows.Span(row, xa, xb); });
    return 0;
  }

  ShapeScratch scratch(standin::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, vertexColor);
  Graphics_WalkOvalOutline(cx, cy, arx, ary, ax, ay, [&](std::int64_t px, std::int64_t py) { Point(scratch, px, py); });
  return 0;
}

int Graphics_D3D11_DrawCircleThick(int x, int y, int r, std::uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (BeginRoundShape() < 0) return -1;
  const std::uint32_t vertexColor = ShapeColor(color);
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  Graphics_ComputeThickCircleSpans(x, y, r, thickness, table);
  return DrawThickSpans(table, vertexColor);
}

int Graphics_D3D11_DrawOvalThick(int x, int y, int rx, int ry, std::uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (BeginRoundShape() < 0) return -1;
  const std::uint32_t vertexColor = ShapeColor(color);
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  if (Graphics_ComputeThickEllipseSpans(x, y, rx, ry, thickness, table) < 0) return -1;
  return DrawThickSpans(table, vertexColor);
}

// ---- Boxes, lines, triangles -----------------------------------------------------------------

int Graphics_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  standin::RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ClipRect(&box, GraphicsDrawState.drawRegion);
  if (box.left == box.right || box.top == box.bottom) return 0;
  PrepareShape();
  const std::uint32_t c = ShapeColor(color);
  const float l = static_cast<float>(box.left);
  const float t = static_cast<float>(box.top);
  const float r = static_cast<float>(box.right);
  const float b = static_cast<float>(box.bottom);
  const ShapeVertex v[6] = {Vertex(l, t, c), Vertex(r, t, c), Vertex(l, b, c),
                            Vertex(r, b, c), Vertex(l, b, c), Vertex(r, t, c)};
  return AppendToBatch(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 6) < 0 ? -1 : 0;
}

int Graphics_D3D11_DrawLineBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  PrepareShape();
  if (x1 > x2 || y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const std::uint32_t c = ShapeColor(color);
  // Four one-pixel bands that meet without overlapping: the top one takes
  // both upper corners, the bottom one neither lower corner. The edges a
  // pixel inside the corners are held to the int range: at its ends they
  // would wrap and stretch a band across the target.
  const auto at = [](std::int64_t v) { return static_cast<float>(SaturateToInt32(v)); };
  const std::int64_t l = x1, t = y1, r = x2, b = y2;
  const float bands[4][4] = {
      {at(l), at(t), at(r), at(t + 1)},
      {at(r - 1), at(t + 1), at(r), at(b)},
      {at(l), at(t + 1), at(l + 1), at(b)},
      {at(l + 1), at(b - 1), at(r - 1), at(b)},
  };
  ShapeVertex v[24];
  for (int i = 0; i < 4; ++i) {
    const float l = bands[i][0], t = bands[i][1], r = bands[i][2], b = bands[i][3];
    ShapeVertex* out = v + i * 6;
    out[0] = Vertex(l, t, c);
    out[1] = Vertex(r, t, c);
    out[2] = Vertex(l, b, c);
    out[3] = Vertex(r, b, c);
    out[4] = Vertex(l, b, c);
    out[5] = Vertex(r, t, c);
  }
  return AppendToBatch(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 24) < 0 ? -1 : 0;
}

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  PrepareShape();
  float fx1 = static_cast<float>(x1) + 0.5f;
  float fy1 = static_cast<float>(y1) + 0.5f;
  float fx2 = static_cast<float>(x2) + 0.5f;
  float fy2 = static_cast<float>(y2) + 0.5f;
  // An axis-aligned line would run along pixel centres and leave its last
  // pixel to the exit rule; pulled a tenth back toward its start, it covers
  // exactly its pixels without the end point.
  if (x1 == x2) {
    const float shift = y1 < y2 ? -0.1f : 0.1f;
    fy1 += shift;
    fy2 += shift;
  } else if (y1 == y2) {
    const float shift = x1 < x2 ? -0.1f : 0.1f;
    fx1 += shift;
    fx2 += shift;
  }
  const std::uint32_t c = ShapeColor(color);
  const ShapeVertex v[2] = {Vertex(fx1, fy1, c), Vertex(fx2, fy2, c)};
  return AppendToBatch(standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, v, 2) < 0 ? -1 : 0;
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  PrepareShape();
  const std::uint32_t c = ShapeColor(color);
  // The corners are pixel centres, as a line's ends are here and as the
  // other renderers take a triangle's corners.
  const auto centre = [](int v) { return static_cast<float>(v) + 0.5f; };
  const ShapeVertex p1 = Vertex(centre(x1), centre(y1), c);
  const ShapeVertex p2 = Vertex(centre(x2), centre(y2), c);
  const ShapeVertex p3 = Vertex(centre(x3), centre(y3), c);
  if (fill == 0) {
    const ShapeVertex v[6] = {p1, p2, p2, p3, p3, p1};
    return AppendToBatch(standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, v, 6) < 0 ? -1 : 0;
  }
  // The 2-D cull mode decides which winding survives: the second and third
  // points are exchanged so that the kept winding reaches the device.
  const bool exchange = Graphics_TriangleCornersExchange(x1, y1, x2, y2, x3, y3, GraphicsDrawState.triangleCulling);
  const ShapeVertex v[3] = {p1, exchange ? p3 : p2, exchange ? p2 : p3};
  return AppendToBatch(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 3) < 0 ? -1 : 0;
}

// ---- Caller-built vertex lists, glyph rectangles, blend graphs ------------------------------

namespace {

std::uint32_t TextureFlags(const GraphHandleData* graph) {
  std::uint32_t flags = 0x8000;
  if (graph->image->desc.alphaChannel != 0) flags |= 0x10000;
  if (graph->image->desc.alphaTest != 0) flags |= 0x20000;
  return flags;
}

void BindPieceTexture(const GraphTexturePiece* piece) {
  auto* entry = piece != nullptr ? static_cast<D3D11TextureSet*>(piece->texture) : nullptr;
  void* texture = entry != nullptr ? entry->texture : nullptr;
  standin::ID3D11ShaderResourceView* view = entry != nullptr ? entry->view : nullptr;
  if (D3D11Batch.texture != texture || D3D11Batch.textureView != view) Graphics_D3D11_Batch_SetTexture(texture, view);
}

void SwapRedBlue(Vertex2D* vertices, int count) {
  for (int i = 0; i < count; ++i) std::swap(vertices[i].red, vertices[i].blue);
}

}  // namespace

int Graphics_D3D11_DrawPrimitive2D(Vertex2D* vertices, int count, int topology, GraphHandleData* graph,
                                   std::uint32_t flags, int alphaFlag, int piece) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  Graphics_D3D11_FlushVertices(-1, 0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  flags |= alphaFlag != 0 ? 0x5880u : 0x5000u;
  if (graph != nullptr && graph->image != nullptr) {
    flags |= TextureFlags(graph);
    const bool pieceValid = graph->image->pieces != nullptr && piece >= 0 && piece < graph->image->pieceCount;
    BindPieceTexture(pieceValid ? &graph->image->pieces[piece] : nullptr);
  } else if (D3D11Batch.texture != nullptr || D3D11Batch.textureView != nullptr) {
    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
  }
  if (Graphics_D3D11_NeedsPrepare(flags)) Graphics_D3D11_PrepareDraw(flags);
  // The caller's array is handed back as it came: red and blue are swapped
  // for the draw only.
  const bool swap = GraphicsSystemFlags.vertexColorOrder == 0;
  if (swap) SwapRedBlue(vertices, count);
  Graphics_D3D11_DrawFromCommonBuffer(1, topology, vertices, count, 1);
  if (swap) SwapRedBlue(vertices, count);
  return 0;
}

int Graphics_D3D11_DrawGraphRectList(const GraphRectList& list, std::uint32_t flags, GraphHandleData* graph,
                                     GraphHandleData* blendGraph) {
  if (!Graphics_D3D11_HasDevice() || graph == nullptr || graph->image == nullptr || graph->image->pieceCount != 1) {
    return -1;
  }
  flags |= TextureFlags(graph);
  BindPieceTexture(&graph->image->pieces[0]);
  if (Graphics_D3D11_NeedsPrepare(flags)) Graphics_D3D11_PrepareDraw(flags);
  const float z = GraphicsDrawState.drawDepth2D;
  const std::uint32_t color = D3D11Batch.drawColor;
  // The blend graph's texture is bound here, so the list does not depend
  // on what an earlier draw left bound.
  if (D3D11Batch.vertexType2D == 2 && blendGraph != nullptr && blendGraph->image != nullptr &&
      blendGraph->image->pieceCount > 0 && blendGraph->image->pieces != nullptr) {
    if (auto* set = static_cast<D3D11TextureSet*>(blendGraph->image->pieces[0].texture); set != nullptr) {
      Graphics_D3D11_Batch_SetBlendTexture(set->texture, set->view, set->width, set->height);
    }
    if (D3D11Batch.blendSetupPending != 0 || D3D11Batch.textureChanged != 0) Graphics_D3D11_Batch_ApplyBlendSetup();
  }
  // Blend texture coordinates: screen positions relative to the blend
  // graph's draw position, over the blend texture's size.
  const bool blend = D3D11Batch.vertexType2D == 2 && blendGraph != nullptr && D3D11Batch.blendTextureWidth > 0 &&
                     D3D11Batch.blendTextureHeight > 0;
  const float inverseWidth = blend ? 1.0f / static_cast<float>(D3D11Batch.blendTextureWidth) : 0.0f;
  const float inverseHeight = blend ? 1.0f / static_cast<float>(D3D11Batch.blendTextureHeight) : 0.0f;
  const float blendX = blend ? static_cast<float>(blendGraph->useX) : 0.0f;
  const float blendY = blend ? static_cast<float>(blendGraph->useY) : 0.0f;
  static constexpr int kCornerOrder[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < list.count; ++i) {
    GraphVertex quad[4];
    for (int k = 0; k < 4; ++k) quad[k] = list.vertices[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(k)];
    Graphics_DeviceTexelTieBreak(quad);
    if (blend) {
      BlendVertex2D v[6];
      for (int k = 0; k < 6; ++k) {
        const GraphVertex& q = quad[kCornerOrder[k]];
        v[k] = BlendVertex2D{q.x, q.y, z, 1.0f, color, 0, (q.x - blendX) * inverseWidth, (q.y - blendY) * inverseHeight,
                             q.u, q.v};
      }
      std::uint8_t* write = Graphics_D3D11_Batch_Reserve(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
      if (write == nullptr) return -1;
      std::memcpy(write, v, sizeof(v));
    } else {
      Vertex2D v[6];
      for (int k = 0; k < 6; ++k) {
        const GraphVertex& q = quad[kCornerOrder[k]];
        v[k] = Vertex2D{q.x,
                        q.y,
                        z,
                        1.0f,
                        static_cast<std::uint8_t>(color),
                        static_cast<std::uint8_t>(color >> 8),
                        static_cast<std::uint8_t>(color >> 16),
                        static_cast<std::uint8_t>(color >> 24),
                        q.u,
                        q.v};
      }
      std::uint8_t* write = Graphics_D3D11_Batch_Reserve(standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
      if (write == nullptr) return -1;
      std::memcpy(write, v, sizeof(v));
    }
    Graphics_D3D11_Batch_Advance(6);
  }
  return 0;
}

int Graphics_D3D11_SetBlendGraph(GraphHandleData* blendGraph, int ratio, const int* params) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  GraphImageOrig* image = blendGraph != nullptr ? blendGraph->image : nullptr;
  if (image != nullptr && image->desc.deviceImage != 0 && image->pieceCount > 0 && image->pieces != nullptr &&
      image->pieces[0].texture != nullptr) {
    auto* entry = static_cast<D3D11TextureSet*>(image->pieces[0].texture);
    Graphics_D3D11_Batch_SetBlendTexture(entry->texture, entry->view, entry->width, entry->height);
    return Graphics_D3D11_SetBlendGraphParam(ratio, params);
  }
  GraphicsDrawState.blendGraph = -1;
  if (D3D11Batch.blendTexture != nullptr || D3D11StateCache.forceReissue != 0) {
    if (D3D11StateCache.forceReissue == 0) {
      Graphics_D3D11_FlushVertices(-1, 0);
      if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
    }
    D3D11Batch.textureChanged = 1;
    D3D11Batch.drawSettingsChanged = 1;
    D3D11Batch.blendTexture = nullptr;
    D3D11Batch.blendTextureView = nullptr;
  }
  return 0;
}

}  // namespace GameLib
