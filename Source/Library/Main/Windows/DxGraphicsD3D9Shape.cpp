// Untextured shapes on Direct3D 9: circles, ovals, their thick outlines,
// filled boxes and lines; and the triangle strips of a vertex grid.
//
// Circles and ovals are worked out on the processor, pixel for pixel, with
// the same walks as the software renderer (the oval walk is the shared one
// of DxShapeWalk.h; the pixel walks are those of DxGraphicsDeviceShape.h,
// shared with Direct3D 11), so that both renderers light the same pixels. Filled
// forms become one line per row, outlines one point per pixel; they gather
// in a reused array of 2,000 vertices that is drawn each time it fills and
// once at the end. Filled forms mark every row they draw and give each row
// its first span only, so a translucent fill blends each pixel once.
//
// Pixel addressing: Direct3D 9 samples a pixel at its whole coordinate. A
// row span [xa, xb] is a line at y = row from xa plus the start offset to
// xb + 1 plus the end offset (the start-up measures both on the device);
// a point sits on the pixel's own coordinate. Boxes and lines join the
// common batch, so a run of them costs one draw call.
#include <algorithm>
#include <cstring>

#include "../DxBaseImage.h"
#include "../DxGraphicsDispatch.h"
#include "../DxLog.h"
#include "../DxModel.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsDeviceShape.h"

namespace GameLib {

using namespace standin;

namespace {

struct ShapeVertex9 {
  float x, y, z, rhw;
  D3DCOLOR color;
};
static_assert(sizeof(ShapeVertex9) == 20);

constexpr int kScratchVertices = 2000;
constexpr int kScratchBytes = kScratchVertices * static_cast<int>(sizeof(ShapeVertex9));
// Untextured, flat shading.
constexpr std::uint32_t kShapeDrawFlags = 0x20;
constexpr int kShapeFormatIndex = 1;

bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }

void FlushPending() {
  if (HasDevice()) Graphics_D3D9_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// The untextured 2-D draw settings.
void PrepareShape() {
  if (D3D9DrawSetting.texture != nullptr) Graphics_D3D9_Batch_SetTexture(nullptr);
  if (Graphics_D3D9_NeedsPrepare(kShapeDrawFlags)) Graphics_D3D9_PrepareDraw(kShapeDrawFlags);
}

// The caller's colour times the packed draw colour (tint and blend alpha),
// as the device takes it: 0xAARRGGBB.
D3DCOLOR ShapeColor(std::uint32_t color) { return Graphics_ShapeVertexColor(color, D3D9State.drawColor, true); }

// The array of circles and ovals (work buffer 0), drawn with the device's
// own call whenever it is full and once more at the end.
class ShapeScratch {
 public:
  ShapeScratch(D3DPRIMITIVETYPE type, D3DCOLOR color)
      : type_(type), color_(color), vertices_(static_cast<ShapeVertex9*>(Graphics_GetWorkBuffer(0))) {}
  ~ShapeScratch() { Drain(); }
  ShapeScratch(const ShapeScratch&) = delete;
  ShapeScratch& operator=(const ShapeScratch&) = delete;

  void Add(float x, float y) { vertices_[count_++] = ShapeVertex9{x, y, GraphicsDrawState.drawDepth2D, 1.0f, color_}; }
  // After a whole span or point.
  void DrainWhenFull() {
    if (count_ >= kScratchVertices) Drain();
  }

 private:
  void Drain() {
    if (count_ > 0) {
      const int primitives = type_ == D3DPT_LINELIST ? count_ / 2 : count_;
      Graphics_D3D9_SetBatchVertexFormat(kShapeFormatIndex);
      std::vector<std::uint8_t> moved;
      D3D9Dev_DrawPrimitiveUP(type_, static_cast<UINT>(primitives),
                              Graphics_D3D9_AtTargetOrigin(vertices_, sizeof(ShapeVertex9), count_, &moved),
                              sizeof(ShapeVertex9));
      ++D3D9VertexBatch.drawCalls;
      ++GraphicsSystemFlags.frameDrawCalls;
    }
    count_ = 0;
  }

  D3DPRIMITIVETYPE type_;
  D3DCOLOR color_;
  ShapeVertex9* vertices_;
  int count_ = 0;
};

const RECT& Area() { return GraphicsDrawState.drawRegion; }

// Clips a span of `row` to the draw area; false when nothing is left (an
// inverted span is empty).
bool ClipSpan(std::int64_t row, std::int64_t* xa, std::int64_t* xb) {
  const RECT& r = Area();
  if (row < r.top || row >= r.bottom || *xb < *xa || *xb < r.left || *xa >= r.right) return false;
  *xa = std::max<std::int64_t>(*xa, r.left);
  *xb = std::min<std::int64_t>(*xb, r.right - 1);
  return true;
}

bool InsideArea(std::int64_t x, std::int64_t y) {
  const RECT& r = Area();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The spans of filled shapes: each row once, with its first span.
// A circle's inverted span (a shifted one-pixel row) still takes its row;
// an oval's does not, as in the software renderer.
class FilledRows {
 public:
  FilledRows(ShapeScratch& scratch, std::uint8_t* marks, bool emptyTakesRow)
      : scratch_(scratch), marks_(marks), emptyTakesRow_(emptyTakesRow) {}

  void Span(std::int64_t row, std::int64_t xa, std::int64_t xb) {
    const RECT& r = Area();
    if (row < r.top || row >= r.bottom || row < 0 || marks_[row] != 0) return;
    if (xb < xa && !emptyTakesRow_) return;
    if (xb < r.left || xa >= r.right) return;
    marks_[row] = 1;
    xa = std::max<std::int64_t>(xa, r.left);
    xb = std::min<std::int64_t>(xb, r.right - 1);
    if (xb < xa) return;
    const float y = static_cast<float>(row);
    scratch_.Add(static_cast<float>(xa) + D3D9Device.drawOffsetX, y);
    scratch_.Add(static_cast<float>(xb + 1) + D3D9Device.drawOffsetY, y);
    scratch_.DrainWhenFull();
  }

 private:
  ShapeScratch& scratch_;
  std::uint8_t* marks_;
  bool emptyTakesRow_;
};

void Point(ShapeScratch& scratch, std::int64_t x, std::int64_t y) {
  if (!InsideArea(x, y)) return;
  scratch.Add(static_cast<float>(x), static_cast<float>(y));
  scratch.DrainWhenFull();
}

// What circles and ovals do before they draw: draw what is pending, check
// the device, take the vertex array, open the scene, prepare the draw.
int BeginRoundShape() {
  FlushPending();
  if (!HasDevice()) return -1;
  if (Graphics_ReserveWorkBuffer(0, kScratchBytes) < 0) return -1;
  Graphics_D3D9_Ops_OpenScene();
  PrepareShape();
  return 0;
}

int ReportRowMarkFailure() {
  AddLogTextUTF16(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
  return -1;
}

// A thick outline from its span table: one or two spans per row, placed on
// the span ends without the offsets.
int DrawThickSpans(const ThickSpanEntry* table, D3DCOLOR color) {
  ShapeScratch scratch(D3DPT_LINELIST, color);
  Graphics_WalkThickSpanRows(table, [&](std::int64_t row, std::int64_t xa, std::int64_t xb) {
    if (!ClipSpan(row, &xa, &xb)) return;
    const float y = static_cast<float>(row);
    scratch.Add(static_cast<float>(xa), y);
    scratch.Add(static_cast<float>(xb + 1), y);
    scratch.DrainWhenFull();
  });
  return 0;
}

// Room for `count` untextured 2-D vertices of `primitive` in the batch,
// drawing it first when it holds another kind.
std::uint8_t* ReserveUntextured(int primitive, int count) {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  if (b.count > 0 && b.textureKind != 0) Graphics_D3D9_FlushVertices(0);
  b.textureKind = 0;
  return Graphics_D3D9_Batch_Reserve(0, primitive, count);
}

void PutVertex(std::uint8_t* at, float x, float y, D3DCOLOR color) {
  const float position[3] = {x, y, GraphicsDrawState.drawDepth2D};
  std::memcpy(at, position, sizeof(position));
  std::memcpy(at + 16, &color, sizeof(color));
}

}  // namespace

// ---- Circles and ovals -----------------------------------------------------------------------

int Graphics_D3D9_DrawCircle(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY) {
  if (BeginRoundShape() < 0) return -1;
  const std::int64_t cx = x, cy = y;
  const std::int64_t ax = adjustX != 0 ? 1 : 0;
  const std::int64_t ay = adjustY != 0 ? 1 : 0;
  const D3DCOLOR vertexColor = ShapeColor(color);

  if (fill != 0) {
    std::uint8_t* marks = Graphics_ReserveShapeRowMarks();
    if (marks == nullptr) return ReportRowMarkFailure();
    ShapeScratch scratch(D3DPT_LINELIST, vertexColor);
    FilledRows rows(scratch, marks, true);
    std::int64_t py = r;
    std::int64_t d = 3 - 2 * static_cast<std::int64_t>(r);
    // The centre row, then (when the walk steps in at once) the top and
    // bottom pixels.
    if (ay == 0) rows.Span(cy, cx - r, cx + r - ax);
    if (d >= 0) {
      rows.Span(cy + r - ay, cx, cx - ax);
      rows.Span(cy - r, cx, cx - ax);
      --py;
      d -= 4 * py;
    }
    d += 6;
    const standin::RECT& region = GraphicsDrawState.drawRegion;
    CircleWalkSkipper skipper(r, cy, region.top, region.bottom);
    for (std::int64_t px = 1; py >= px;) {
      skipper.Advance(px, py, d);
      if (py < px) break;
      rows.Span(cy + px - ay, cx - py, cx + py - ax);
      rows.Span(cy - px, cx - py, cx + py - ax);
      if (d >= 0) {
        // The widest span of these rows comes before py moves in.
        rows.Span(cy + py - ay, cx - px, cx + px - ax);
        rows.Span(cy - py, cx - px, cx + px - ax);
        --py;
        d -= 4 * py;
      }
      ++px;
      d += 4 * px + 2;
    }
    return 0;
  }

  ShapeScratch scratch(D3DPT_POINTLIST, vertexColor);
  Graphics_WalkCircleOutline(cx, cy, r, ax, ay, [&](std::int64_t px, std::int64_t py) { Point(scratch, px, py); });
  return 0;
}

int Graphics_D3D9_Ellipse(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY) {
  const std::int64_t arx = rx < 0 ? -static_cast<std::int64_t>(rx) : rx;
  const std::int64_t ary = ry < 0 ? -static_cast<std::int64_t>(ry) : ry;
  if (arx == 0 || ary == 0) return -1;
  if (BeginRoundShape() < 0) return -1;
  const D3DCOLOR vertexColor = ShapeColor(color);
  const std::int64_t cx = x, cy = y;
  const std::int64_t ax = adjustX != 0 ? 1 : 0;
  const std::int64_t ay = adjustY != 0 ? 1 : 0;

  if (fill != 0) {
    std::uint8_t* marks = Graphics_ReserveShapeRowMarks();
    if (marks == nullptr) return ReportRowMarkFailure();
    ShapeScratch scratch(D3DPT_LINELIST, vertexColor);
    FilledRows rows(scratch, marks, false);
    // A row the walk's last step reaches lies past its end: its span is
    // inverted and draws nothing.
    Graphics_WalkFilledOval(cx, cy, arx, ary, ax, ay, false,
                            [&](std::int64_t row, std::int64_t xa, std::int64_t xb) { rows.Span(row, xa, xb); });
    return 0;
  }

  ShapeScratch scratch(D3DPT_POINTLIST, vertexColor);
  Graphics_WalkOvalOutline(cx, cy, arx, ary, ax, ay, [&](std::int64_t px, std::int64_t py) { Point(scratch, px, py); });
  return 0;
}

int Graphics_D3D9_ThickCircle(int x, int y, int r, std::uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (BeginRoundShape() < 0) return -1;
  const D3DCOLOR vertexColor = ShapeColor(color);
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  Graphics_ComputeThickCircleSpans(x, y, r, thickness, table);
  return DrawThickSpans(table, vertexColor);
}

int Graphics_D3D9_ThickEllipse(int x, int y, int rx, int ry, std::uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (BeginRoundShape() < 0) return -1;
  const D3DCOLOR vertexColor = ShapeColor(color);
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  if (Graphics_ComputeThickEllipseSpans(x, y, rx, ry, thickness, table) < 0) return -1;
  return DrawThickSpans(table, vertexColor);
}

// ---- Boxes and lines -----------------------------------------------------------------------------

int Graphics_D3D9_FillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ClipRect(&box, Area());
  if (box.left >= box.right || box.top >= box.bottom) return 0;
  Graphics_D3D9_Ops_OpenScene();
  PrepareShape();
  const D3DCOLOR c = ShapeColor(color);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  std::uint8_t* p = ReserveUntextured(D3DPT_TRIANGLELIST, 6);
  if (p == nullptr) return -1;
  // Edges on whole coordinates run through pixel centres; the fill rule
  // takes the left and top ones and leaves the right and bottom ones out,
  // so the box covers exactly its pixels.
  const float l = static_cast<float>(box.left), t = static_cast<float>(box.top);
  const float r = static_cast<float>(box.right), b = static_cast<float>(box.bottom);
  const float xs[6] = {l, r, l, r, l, r}, ys[6] = {t, t, b, b, b, t};
  const int size = kD3D9VertexSize[0];
  for (int i = 0; i < 6; ++i) PutVertex(p + i * size, xs[i], ys[i], c);
  Graphics_D3D9_Batch_Advance(6);
  return 0;
}

int Graphics_D3D9_LineSegment(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  Graphics_D3D9_Ops_OpenScene();
  PrepareShape();
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  float ex = static_cast<float>(x2), ey = static_cast<float>(y2);
  // An axis-aligned line ends a tenth short of its end point, so the end
  // pixel stays out however the rasteriser rounds it.
  if (x1 == x2) {
    ey += y1 < y2 ? -0.1f : 0.1f;
  } else if (y1 == y2) {
    ex += x1 < x2 ? -0.1f : 0.1f;
  }
  const D3DCOLOR c = ShapeColor(color);
  std::uint8_t* p = ReserveUntextured(D3DPT_LINELIST, 2);
  if (p == nullptr) return -1;
  PutVertex(p, static_cast<float>(x1), static_cast<float>(y1), c);
  PutVertex(p + kD3D9VertexSize[0], ex, ey, c);
  Graphics_D3D9_Batch_Advance(2);
  return 0;
}

// ---- Vertex grids ----------------------------------------------------------------------------------

int Graphics_D3D9_DrawVertexGridStrips(const Vertex2D* vertices, int columns, int rows) {
  if (!HasDevice()) return -1;
  if (vertices == nullptr || columns < 2 || rows < 2) return -1;
  // Indices are 16 bits wide.
  if (static_cast<std::int64_t>(columns) * rows > 65536) return -1;
  FlushPending();
  constexpr int kMaxIndices = 1000;
  // One row pair alone must fit in a list.
  if (2 * columns + 2 > kMaxIndices) return -1;
  Graphics_D3D9_Ops_OpenScene();
  std::uint16_t indices[kMaxIndices + 2];
  int count = 0;
  const UINT vertexCount = static_cast<UINT>(columns * rows);
  auto draw = [&] {
    if (count < 3) return;
    Graphics_D3D9_SetBatchVertexFormat(2);
    std::vector<std::uint8_t> moved;
    D3D9Dev_DrawIndexedPrimitiveUP(
        D3DPT_TRIANGLESTRIP, 0, vertexCount, static_cast<UINT>(count - 2), indices, D3DFMT_INDEX16,
        Graphics_D3D9_AtTargetOrigin(vertices, sizeof(Vertex2D), static_cast<int>(vertexCount), &moved),
        sizeof(Vertex2D));
    ++D3D9VertexBatch.drawCalls;
    ++GraphicsSystemFlags.frameDrawCalls;
    count = 0;
  };
  for (int k = 0; k + 1 < rows; ++k) {
    if (count > 0 && count + 2 * columns + 2 > kMaxIndices) draw();
    const int base = k * columns;
    if (count > 0) {
      // Two repeated indices join the strips with empty triangles.
      indices[count] = indices[count - 1];
      ++count;
      indices[count++] = static_cast<std::uint16_t>(base + columns);
    }
    for (int j = 0; j < columns; ++j) {
      indices[count++] = static_cast<std::uint16_t>(base + columns + j);
      indices[count++] = static_cast<std::uint16_t>(base + j);
    }
  }
  draw();
  return 0;
}

}  // namespace GameLib
