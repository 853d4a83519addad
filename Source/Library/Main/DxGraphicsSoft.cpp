// The software draw path for graphs: thin adapters that hand a draw to a
// kernel of the software renderer with the current software target and
// blend image, and the software screen they draw into. Blend mode, tint,
// draw area and blend-graph factors are already in the renderer's state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxLog.h"
#include "DxMemImgBlt.h"
#include "DxMemImgRotate.h"
#include "DxMemImgShape.h"
#include "DxMemImgTriangle.h"
#include "DxMemory.h"
#include "Windows/DxGraphicsDeviceRotate.h"

namespace GameLib {

namespace {

// The image draws go into, or null when there is none to draw into.
MEMIMG* Target() {
  MEMIMG* target = SoftwareDrawTargets.target;
  return target != nullptr && MemImg_IsReady(target) ? target : nullptr;
}

}  // namespace

int SoftDraw_Graph(int x, int y, GraphHandleData* graph, int trans) {
  if (MEMIMG* target = Target())
    MemImg_DrawImage(target, &graph->softImage, x, y, trans, SoftwareDrawTargets.blendImage);
  return 0;
}

int SoftDraw_GraphStretched(int x1, int y1, int x2, int y2, GraphHandleData* graph, int trans) {
  const MemImgRect rect{x1, y1, x2, y2};
  if (MEMIMG* target = Target())
    MemImg_DrawStretched(target, &graph->softImage, &rect, trans, SoftwareDrawTargets.blendImage);
  return 0;
}

namespace {

// The whole pixel a float corner of a quad goes to: the one whose centre
// its edge covers first, as the devices cover pixel centres. A corner a
// turn's rounding puts a hair short of a whole coordinate (29.9999998 for
// 30) stays on it, and a corner left of or above the origin is not cut
// toward zero onto the next pixel.
int CoveredPixel(float v) { return SaturateDoubleToInt(std::ceil(static_cast<double>(v) - 0.5)); }

// A coordinate in sub-pixel steps, rounded to the nearest. A thick line's
// corners reach past the int range by up to half its thickness; nothing
// but a value that is no number comes near the bound the fill takes.
std::int64_t SubPixel(double v) {
  const double steps = v * static_cast<double>(kMemImgSubPixels);
  constexpr double kFar = static_cast<double>(std::int64_t{1} << 52);
  if (!(steps == steps)) return 0;
  return std::llround(std::clamp(steps, -kFar, kFar));
}

}  // namespace

int SoftDraw_GraphQuadEntry(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphHandleData* graph, int trans) {
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  // The corners as they are, on the devices' sub-pixel grid: each pixel
  // whose centre the quad holds shows the texel under that centre. The two
  // halves share the diagonal from the top-right to the bottom-left corner.
  const int w = graph->width;
  const int h = graph->height;
  const float xy[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  MemImgFineCorner fine[4];
  int p[8];
  for (int i = 0; i < 8; ++i) p[i] = CoveredPixel(xy[i]);
  for (int i = 0; i < 4; ++i) fine[i] = {SubPixel(xy[i * 2] - 0.5), SubPixel(xy[i * 2 + 1] - 0.5)};
  const MemImgTriangleVertex first[3] = {{p[0], p[1], 0, 0}, {p[2], p[3], w, 0}, {p[4], p[5], 0, h}};
  const MemImgTriangleVertex second[3] = {{p[2], p[3], w, 0}, {p[4], p[5], 0, h}, {p[6], p[7], w, h}};
  const MemImgFineCorner fineFirst[3] = {fine[0], fine[1], fine[2]};
  const MemImgFineCorner fineSecond[3] = {fine[1], fine[2], fine[3]};
  MemImg_DrawTexturedTriangleFine(target, &graph->softImage, first, fineFirst, trans, SoftwareDrawTargets.blendImage);
  MemImg_DrawTexturedTriangleFine(target, &graph->softImage, second, fineSecond, trans, SoftwareDrawTargets.blendImage);
  return 0;
}

namespace {

// How far, in the rotate walk's 18-bit fraction units, a turned graph's
// centre lies past where the walk puts it for the truncated position (the
// pixel's top-left corner, or its middle for a side of odd length at 1:1).
// The graph goes where the devices put it under point sampling, which is
// all the walk does: at a whole position where the walk puts it; at a
// fractional one, on the middle of the pixel the position falls in, moved
// back half a pixel on an axis where a turn then lays an edge of the graph
// along pixel centres (a right angle), so that no row or column of pixels
// reads exactly on a texel border.
void TurnedCentreFraction(float x, float y, float scale, float angle, int turnX, int turnY, int w, int h,
                          std::int32_t* subX, std::int32_t* subY) {
  const int ix = TruncatedCoordinate(x), iy = TruncatedCoordinate(y);
  if (std::fabs(x - static_cast<float>(ix)) < 0.00001f && std::fabs(y - static_cast<float>(iy)) < 0.00001f) {
    *subX = *subY = 0;
    return;
  }
  double cx = ix + 0.5, cy = iy + 0.5;
  if (angle != 0.0f) {
    float sine = 0.0f, cosine = 1.0f;
    SinCosFloat(angle, &sine, &cosine);
    const float sx = turnX != 0 ? -scale : scale, sy = turnY != 0 ? -scale : scale;
    struct Corner {
      float x, y;
    };
    auto at = [&](float gx, float gy) {
      const float dx = (gx - static_cast<float>(w) * 0.5f) * sx, dy = (gy - static_cast<float>(h) * 0.5f) * sy;
      return Corner{static_cast<float>(cx) + (dx * cosine - dy * sine), static_cast<float>(cy) + (dy * cosine + dx * sine)};
    };
    const Corner tl = at(0, 0), tr = at(static_cast<float>(w), 0), bl = at(0, static_cast<float>(h));
    if ((Graphics_TurnedCornersNear(tl.x, bl.x) || Graphics_TurnedCornersNear(tl.x, tr.x)) &&
        Graphics_TurnedCornerOnWholeNumber(tl.x - 0.5f))
      cx -= 0.5;
    if ((Graphics_TurnedCornersNear(tl.y, bl.y) || Graphics_TurnedCornersNear(tl.y, tr.y)) &&
        Graphics_TurnedCornerOnWholeNumber(tl.y - 0.5f))
      cy -= 0.5;
  }
  const double oddX = (w & 1) != 0 && scale == 1.0f ? 0.5 : 0.0;
  const double oddY = (h & 1) != 0 && scale == 1.0f ? 0.5 : 0.0;
  // Held within a pixel each way: a position beyond the int range is held
  // at its end, where the fraction means nothing.
  auto units = [](double pixels) {
    return static_cast<std::int32_t>(std::lround(std::clamp(pixels, -1.0, 1.0) * 262144.0));
  };
  *subX = units(cx - ix - oddX);
  *subY = units(cy - iy - oddY);
}

}  // namespace

int SoftDraw_GraphRotated(float x, float y, double scale, double angle, GraphHandleData* graph, int trans, int turnX,
                          int turnY) {
  return SoftDraw_GraphRotatedFast(x, y, static_cast<float>(scale), static_cast<float>(angle), graph, trans, turnX,
                                   turnY);
}

int SoftDraw_GraphRotatedFast(float x, float y, float scale, float angle, GraphHandleData* graph, int trans, int turnX,
                              int turnY) {
  if (MEMIMG* target = Target()) {
    std::int32_t subX = 0, subY = 0;
    TurnedCentreFraction(x, y, scale, angle, turnX, turnY, graph->width, graph->height, &subX, &subY);
    MemImg_DrawRotated(target, &graph->softImage, TruncatedCoordinate(x), TruncatedCoordinate(y), angle, scale, scale,
                       static_cast<std::uint32_t>(trans), turnX, turnY, SoftwareDrawTargets.blendImage, subX, subY);
  }
  return 0;
}

int SoftDraw_GraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                        GraphHandleData* graph, int trans) {
  const standin::RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  TileGrid grid;
  if (!Graphics_LayOutTileGrid(r, scrollX, scrollY, scale, angle, graph->width, graph->height, &grid)) return -1;
  const float tileWidth = static_cast<float>(graph->width) * static_cast<float>(scale);
  const float tileHeight = static_cast<float>(graph->height) * static_cast<float>(scale);
  const standin::RECT saved = GraphicsDrawState.drawRegion;
  // The tiles are cut to the rectangle within the caller's draw region, as
  // every draw is cut to the region: the mask's bracket, which the region
  // cuts too, then covers all the tiles show.
  standin::RECT clip = r;
  ClipRect(&clip, saved);
  SetDrawRegion(clip.left, clip.top, clip.right, clip.bottom);
  MEMIMG* target = Target();
  float rowStartX = grid.startX;
  float rowStartY = grid.startY;
  // Corners far off the target (a huge scale) are held at the int range's
  // ends, where they still clip.
  auto at = [](float v) { return SaturateDoubleToInt(v); };

  for (int row = 0; row < grid.count && target != nullptr; ++row, rowStartX += grid.rowX, rowStartY += grid.rowY) {
    int first = 0;
    int last = -1;
    if (!Graphics_TileColumnsReaching(grid, rowStartX, rowStartY, r, &first, &last)) continue;
    // The corners step from the row's start as before, so that the tiles
    // drawn stand exactly where the whole row would put them.
    float x = rowStartX;
    float y = rowStartY;
    for (int column = 0; column < first; ++column) {
      x += grid.columnX;
      y += grid.columnY;
    }
    for (int column = first; column <= last; ++column) {
      // Unturned tiles are cut to whole pixels as they are; turned ones go
      // on a grid of 1/256 pixel, which may move a corner half a step.
      if (!Graphics_TileCanLightAPixel(grid, x, y, angle != 0.0 ? 1.0 / 128 : 0.0)) {
        x += grid.columnX;
        y += grid.columnY;
        continue;
      }
      if (angle != 0.0) {
        // Turned tiles keep their corners between pixels, as a quad does.
        SoftDraw_GraphQuadEntry(x, y, x + grid.columnX, y + grid.columnY, x + grid.rowX, y + grid.rowY,
                                x + grid.columnX + grid.rowX, y + grid.columnY + grid.rowY, graph, trans);
      } else {
        const MemImgRect rect{at(x), at(y), at(x + tileWidth), at(y + tileHeight)};
        MemImg_DrawStretched(target, &graph->softImage, &rect, trans, SoftwareDrawTargets.blendImage);
      }
      x += grid.columnX;
      y += grid.columnY;
    }
  }
  SetDrawRegion(saved.left, saved.top, saved.right, saved.bottom);
  return 0;
}

// ---- Shapes ------------------------------------------------------------------------------------------

namespace {

// Line-list entries carry the draw state's blend parameter beside the colour.
MemImgLine LineOf(int x1, int y1, int x2, int y2, int color) {
  return MemImgLine{x1, y1, x2, y2, color, GraphicsDrawState.blendParam};
}

void PlainTriangle(MEMIMG* target, int x1, int y1, int x2, int y2, int x3, int y3, int color) {
  const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
  MemImg_DrawTexturedTriangle(target, nullptr, corners, 0, nullptr, static_cast<std::uint32_t>(color));
}

}  // namespace

int SoftDraw_FillBox(int x1, int y1, int x2, int y2, int color) {
  const MemImgRect rect{x1, y1, x2, y2};
  if (MEMIMG* target = Target()) MemImg_FillBox(target, &rect, static_cast<std::uint32_t>(color));
  return 0;
}

int SoftDraw_BoxOutline(int x1, int y1, int x2, int y2, int color) {
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  // Right and bottom edges are exclusive. The kernel skips each line's last
  // point, and the following side starts there, so every corner is drawn once.
  // The inner edges are held to the int range: one past its start would wrap
  // to its end and run the line back across the target.
  const int right = SaturateToInt32(std::int64_t{x2} - 1);
  const int bottom = SaturateToInt32(std::int64_t{y2} - 1);
  const MemImgLine lines[4] = {LineOf(x1, y1, right, y1, color), LineOf(right, y1, right, bottom, color),
                               LineOf(right, bottom, x1, bottom, color), LineOf(x1, bottom, x1, y1, color)};
  MemImg_DrawLineList(target, lines, 4);
  return 0;
}

int SoftDraw_Line(int x1, int y1, int x2, int y2, int color) {
  if (MEMIMG* target = Target()) MemImg_DrawLine(target, x1, y1, x2, y2, static_cast<std::uint32_t>(color));
  return 0;
}

int SoftDraw_Circle(int cx, int cy, int r, int color, int fill) {
  if (MEMIMG* target = Target()) MemImg_DrawCircle(target, cx, cy, r, static_cast<std::uint32_t>(color), fill, 0, 0);
  return 0;
}

int SoftDraw_Oval(int cx, int cy, int rx, int ry, int color, int fill) {
  if (MEMIMG* target = Target()) MemImg_DrawOval(target, cx, cy, rx, ry, static_cast<std::uint32_t>(color), fill, 0, 0);
  return 0;
}

namespace {

// Each touched row of the table as horizontal runs: the two sides of the
// ring where a hole lies between them, else the whole span. Run ends are
// inclusive, one past them for the line kernel.
void DrawSpanRows(MEMIMG* target, const ThickSpanEntry* table, std::uint32_t color) {
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  for (int y = std::max<int>(region.top, 0); y < region.bottom; ++y) {
    const ThickSpanEntry& e = table[y];
    if (e.flags == 0) continue;
    if ((e.flags & (4 | 8)) != 0 && e.innerLeft < e.innerRight) {
      MemImg_DrawLine(target, e.outerLeft, y, e.innerLeft + 1, y, color);
      MemImg_DrawLine(target, e.innerRight, y, e.outerRight + 1, y, color);
    } else {
      MemImg_DrawLine(target, e.outerLeft, y, e.outerRight + 1, y, color);
    }
  }
}

}  // namespace

int SoftDraw_ThickCircle(int cx, int cy, int r, int color, int thickness) {
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  Graphics_ComputeThickCircleSpans(cx, cy, r, thickness, table);
  if (MEMIMG* target = Target()) DrawSpanRows(target, table, static_cast<std::uint32_t>(color));
  return 0;
}

int SoftDraw_ThickOval(int cx, int cy, int rx, int ry, int color, int thickness) {
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  if (Graphics_ComputeThickEllipseSpans(cx, cy, rx, ry, thickness, table) < 0) return -1;
  if (MEMIMG* target = Target()) DrawSpanRows(target, table, static_cast<std::uint32_t>(color));
  return 0;
}

int SoftDraw_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, int color, int fill) {
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  if (fill == 1) {
    PlainTriangle(target, x1, y1, x2, y2, x3, y3, color);
    return 0;
  }
  const MemImgLine lines[3] = {LineOf(x1, y1, x2, y2, color), LineOf(x2, y2, x3, y3, color),
                               LineOf(x3, y3, x1, y1, color)};
  MemImg_DrawLineList(target, lines, 3);
  return 0;
}

int SoftDraw_Quad(const float corners[8], int color, int fill) {
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  if (fill == 1) {
    // The corners as they are, on the devices' sub-pixel grid: the two
    // halves share the diagonal from corner 4 to corner 2, and the flat
    // fill's edge rule gives each pixel centre on it to one of them.
    MemImgFineCorner c[4];
    for (int i = 0; i < 4; ++i) {
      c[i].x = SubPixel(corners[i * 2]);
      c[i].y = SubPixel(corners[i * 2 + 1]);
    }
    const MemImgFineCorner first[3] = {c[0], c[1], c[3]};
    const MemImgFineCorner second[3] = {c[2], c[3], c[1]};
    MemImg_DrawFlatTriangleFine(target, first, static_cast<std::uint32_t>(color));
    MemImg_DrawFlatTriangleFine(target, second, static_cast<std::uint32_t>(color));
    return 0;
  }
  int c[8];
  for (int i = 0; i < 8; ++i) c[i] = SaturateDoubleToInt(corners[i]);
  const MemImgLine lines[4] = {LineOf(c[0], c[1], c[2], c[3], color), LineOf(c[2], c[3], c[4], c[5], color),
                               LineOf(c[4], c[5], c[6], c[7], color), LineOf(c[6], c[7], c[0], c[1], color)};
  MemImg_DrawLineList(target, lines, 4);
  return 0;
}

// ---- Software screens --------------------------------------------------------------------------------

namespace {

void ReleaseWorkImages() {
  SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
  MemImg_Release(&t.workImage);
  MemImg_Release(&t.workAlphaImage);
  if (t.workPixels != nullptr) DXFREE(t.workPixels);
  t.workPixels = nullptr;
}

// Both working images over one buffer of the larger one's size (the one
// with an alpha channel, whose 16-bit pixels take four bytes).
void SetUpWorkImages(int width, int height, int format) {
  SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
  ReleaseWorkImages();
  const std::int64_t pitch = (static_cast<std::int64_t>(width) * 4 + 15) / 16 * 16;
  const std::int64_t bytes = pitch * height;
  if (bytes <= 0 || bytes > INT32_MAX) return;
  t.workPixels = DXALLOC(static_cast<std::size_t>(bytes));
  if (t.workPixels == nullptr) return;
  std::memset(&t.workImage, 0, sizeof t.workImage);
  std::memset(&t.workAlphaImage, 0, sizeof t.workAlphaImage);
  if (MemImg_Setup(&t.workImage, width, height, -1, 0, format, 0, 0, 0, t.workPixels) < 0 ||
      MemImg_Setup(&t.workAlphaImage, width, height, -1, 0, format, 0, 1, 0, t.workPixels) < 0) {
    ReleaseWorkImages();
  }
}

}  // namespace

int Graphics_CreateSoftwareScreens() {
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  MemImg_Release(&screen);
  const int format = GetScreenColorBits() == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB8888;
  if (MemImg_CreatePlain(&screen, width, height, format) < 0) {
    AddLogTextUTF16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return 0;
  }
  MemImg_Release(&SoftwareDrawTargets.auxiliary);
  if (MemImg_CreatePlain(&SoftwareDrawTargets.auxiliary, width, height, format) < 0) {
    AddLogTextUTF16(u"補助用の MEMIMG の作成に失敗しました\n");
    return 0;
  }
  SetUpWorkImages(width, height, format);
  Graphics_FillWithBackground(&screen);
  SoftwareDrawTargets.target = &screen;
  return 0;
}

void Graphics_FillWithBackground(MEMIMG* image) {
  if (image == nullptr || !MemImg_IsReady(image)) return;
  const auto red = static_cast<std::uint32_t>(GraphicsScreenSettings.backgroundColor[0] & 0xFF);
  const auto green = static_cast<std::uint32_t>(GraphicsScreenSettings.backgroundColor[1] & 0xFF);
  const auto blue = static_cast<std::uint32_t>(GraphicsScreenSettings.backgroundColor[2] & 0xFF);
  MemImg_FillRaw(image, nullptr,
                 image->shared->format == MEMIMG_FORMAT_RGB565 ? Rgb565FromRgb888(red, green, blue)
                                                               : Xrgb8888Pack(red, green, blue));
}

int Graphics_ReleaseSoftwareScreens() {
  MemImg_Release(&SoftwareDrawTargets.screen);
  MemImg_Release(&SoftwareDrawTargets.auxiliary);
  if (SoftwareDrawTargets.blendImage == &SoftwareDrawTargets.blendLevels) SoftwareDrawTargets.blendImage = nullptr;
  MemImg_Release(&SoftwareDrawTargets.blendLevels);
  ReleaseWorkImages();
  return 0;
}

}  // namespace GameLib
