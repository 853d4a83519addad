// The 2-D draw calls for graphs. Every call takes the same path: state and
// handle checks, the 2-D projection on a device, the subtract emulation on
// devices that can only add, the mask bracket, then the back end for graphs
// on the device or the software adapters for the rest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsCellEdges.h"
#include "DxGraphicsDispatch.h"
#include "DxMask.h"
#include "DxMemory.h"
#include "DxModel.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

// Copies of the caller's vertices (tinted, or moved onto a device's pixel
// centres); each grows only and is freed at shut-down.
template <class Vertex>
struct Scratch {
  Vertex* data = nullptr;
  int capacity = 0;

  // Room for `count` vertices; null when it cannot be had.
  Vertex* Reserve(int count) {
    if (count > capacity) {
      if (static_cast<std::size_t>(count) > 0x7FFFFFFFu / sizeof(Vertex)) return nullptr;
      auto* grown = static_cast<Vertex*>(DXREALLOC(data, static_cast<std::size_t>(count) * sizeof(Vertex)));
      if (grown == nullptr) return nullptr;
      data = grown;
      capacity = count;
    }
    return data;
  }
  void Free() {
    if (data != nullptr) DXFREE(data);
    *this = Scratch{};
  }
};
Scratch<Vertex2D> vertexScratch;
Scratch<GraphVertex> cornerScratch;

// Whole coordinates are pixel edges on every renderer; a device that
// samples pixels at their whole coordinates takes the caller's vertices
// half a pixel up and left, as its own graph draws take their corners.
bool DeviceTakesHalfPixelShift(bool device) { return device && GraphicsSystemFlags.halfPixelShift != 0; }

struct DrawContext {
  GraphHandleData* graph = nullptr;
  GraphHandleData* blend = nullptr;
  bool device = false;
};

// A draw's graph and the blend graph in force, looked up under one lock
// by a call that needs the graph before it draws (null `blend`: looked up
// by the draw itself).
struct GraphRecords {
  GraphHandleData* graph = nullptr;
  GraphHandleData* blend = nullptr;
};
GraphRecords LookUpRecords(int graph) {
  const int blendGraph = GraphicsDrawState.blendGraph;
  HandleHeader* blend = nullptr;
  GraphRecords records;
  records.graph = reinterpret_cast<GraphHandleData*>(Handle_GetLoadedDataWith(
      graph, blendGraph >= 1 ? blendGraph : -1, HandleType_Graph, PendingLoad::Finish, &blend));
  records.blend = reinterpret_cast<GraphHandleData*>(blend);
  return records;
}

// The handle check and the blend graph of a draw; false refuses it.
// `known`, when given, holds the records the calling draw looked up for
// `graph`: they serve where the wait below returns at once (not on the
// window's thread, or its window active or being activated), as it then
// runs no message handling that could free a graph; else the handles are
// looked up again after the wait.
bool PrepareDraw(int graph, bool refuseBadBlendGraph, DrawContext* context, const GraphRecords* known = nullptr) {
  if (known == nullptr || DrawingWaitMayPump()) {
    known = nullptr;
    WaitUntilActiveForDrawing();
  }
  context->graph = known != nullptr ? known->graph : GetGraphHandleData(graph);
  if (context->graph == nullptr || context->graph->image == nullptr) return false;
  if (GraphicsDrawState.blendGraph >= 1) {
    context->blend = known != nullptr && known->blend != nullptr ? known->blend
                                                                 : GetGraphHandleData(GraphicsDrawState.blendGraph);
    if (refuseBadBlendGraph && Graphics_CheckBlendGraphSize(context->graph, context->blend) < 0) return false;
  }
  Graphics_AdvanceGraphMovie(context->graph);
  context->device = context->graph->image->desc.deviceImage != 0;
  return true;
}

standin::RECT ClampToRegion(standin::RECT rect) {
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  rect.left = std::clamp(rect.left, region.left, region.right);
  rect.right = std::clamp(rect.right, region.left, region.right);
  rect.top = std::clamp(rect.top, region.top, region.bottom);
  rect.bottom = std::clamp(rect.bottom, region.top, region.bottom);
  return rect;
}

// Runs `draw` inside the subtract emulation and the mask bracket when either
// is needed.
template <class Draw>
int RunDraw(bool device, standin::RECT maskRect, bool clip, Draw draw) {
  Graphics_Begin2DDraw();
  const bool emulate = GraphicsDrawState.blendMode == MEMIMG_BLEND_SUB && GraphicsSystemFlags.addBlendOnly != 0 &&
                       device;
  const bool mask = MaskScreenState.enabled != 0;
  if (!emulate && !mask) return draw();
  if (clip) maskRect = ClampToRegion(maskRect);
  if (mask) Mask_BeginPrimitive(maskRect);
  int result;
  if (emulate) {
    Graphics_BeginSubtractBlendPass(maskRect);
    result = draw();
    Graphics_EndSubtractBlendPass(maskRect);
  } else {
    result = draw();
  }
  if (mask) Mask_EndPrimitive(maskRect);
  return result;
}

standin::RECT Ordered(int x1, int y1, int x2, int y2) {
  return standin::RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Bounding box of truncated points, the minimum starting from 0x0FFFFFFF
// and the maximum from 0.
standin::RECT BoundingBox(const float* xy, int points) {
  standin::RECT box{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
  for (int i = 0; i < points; ++i) {
    const int x = TruncatedCoordinate(xy[i * 2]);
    const int y = TruncatedCoordinate(xy[i * 2 + 1]);
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x);
    box.bottom = std::max(box.bottom, y);
  }
  return box;
}

}  // namespace

int Graphics_RunBracketedDraw(bool device, const standin::RECT& maskRect, int (*draw)(void*), void* context) {
  // Shapes pass their corners as given, in either order.
  return RunDraw(device, Ordered(maskRect.left, maskRect.top, maskRect.right, maskRect.bottom), true,
                 [&] { return draw(context); });
}

namespace {

int DrawAtCore(int x, int y, float xf, float yf, int graph, int trans, int integerCoordinates,
               const GraphRecords* known = nullptr) {
  if (GraphicsSetupState.setUp == 0) return -1;
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  DrawContext c;
  if (!PrepareDraw(graph, true, &c, known)) return -1;
  const standin::RECT mask{x, y, SaturateToInt32(std::int64_t{x} + c.graph->width),
                           SaturateToInt32(std::int64_t{y} + c.graph->height)};
  return RunDraw(c.device, mask, true, [&] {
    return c.device ? Graphics_DrawGraph(x, y, xf, yf, c.graph, c.blend, trans, integerCoordinates)
                    : SoftDraw_Graph(x, y, c.graph, trans);
  });
}

int DrawStretchedCore(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, int graph,
                      int trans, int integerCoordinates, const GraphRecords* known = nullptr) {
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  DrawContext c;
  if (!PrepareDraw(graph, true, &c, known)) return -1;
  // Edges between pixels stretch the graph by other than the whole pixels'
  // span: the software renderer then maps it as the devices do, texel under
  // pixel centre, through its quad path, mirrored or not. So it does a
  // mirrored axis that is not a whole multiple of the graph's side: there
  // a centre may lie on a texel border, which goes to the texel right of or
  // below it, where the stretch, which shows the unmirrored pixels in the
  // other order, shows the one on the other side.
  const bool between = x1f != std::floor(x1f) || y1f != std::floor(y1f) || x2f != std::floor(x2f) ||
                       y2f != std::floor(y2f);
  const auto uneven = [](int from, int to, int side) {
    return to < from && side > 0 && (std::int64_t{from} - to) % side != 0;
  };
  const bool asQuad = !c.device && (between || uneven(x1, x2, c.graph->width) || uneven(y1, y2, c.graph->height));
  return RunDraw(c.device, Ordered(x1, y1, x2, y2), true, [&] {
    if (asQuad) return SoftDraw_GraphQuadEntry(x1f, y1f, x2f, y1f, x1f, y2f, x2f, y2f, c.graph, trans);
    return c.device ? Graphics_DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, c.graph, c.blend, trans,
                                                  integerCoordinates)
                    : SoftDraw_GraphStretched(x1, y1, x2, y2, c.graph, trans);
  });
}

// The four corners of a graph of the given size centred on (x, y), scaled
// and turned; top-left, top-right, bottom-right, bottom-left.
void RotatedCorners(float x, float y, int width, int height, double scale, float sine, float cosine, float out[8]) {
  const double left = -(width / 2);
  const double right = width - width / 2;
  const double top = -(height / 2);
  const double bottom = height - height / 2;
  const double px[4] = {left, right, right, left};
  const double py[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i) {
    out[i * 2] = static_cast<float>((px[i] * cosine - py[i] * sine) * scale + x);
    out[i * 2 + 1] = static_cast<float>((px[i] * sine + py[i] * cosine) * scale + y);
  }
}

// The corners' box grown by `by` each way, held to the int range: a corner
// far off the screen is truncated to the range's end, past which the growth
// would wrap the box round to the other side.
standin::RECT GrownBox(const float corners[8], int by) {
  const standin::RECT box = BoundingBox(corners, 4);
  return standin::RECT{SaturateToInt32(std::int64_t{box.left} - by), SaturateToInt32(std::int64_t{box.top} - by),
                       SaturateToInt32(std::int64_t{box.right} + by), SaturateToInt32(std::int64_t{box.bottom} + by)};
}

// The float core of the rotated forms with a centre point inside the graph.
int RotatedXYCore(float x, float y, float cx, float cy, double scaleX, double scaleY, double angle, int graph,
                  int trans, int turnX, int turnY, bool fast) {
  int width = 0;
  int height = 0;
  if (GetGraphSize(graph, &width, &height) < 0) return -1;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (angle == 0.0) {
    if (scaleX == 1.0 && scaleY == 1.0) return DrawGraphFlippedF(x - cx, y - cy, graph, trans, turnX, turnY);
    float left = static_cast<float>(x - scaleX * cx);
    float right = static_cast<float>(left + w * scaleX);
    float top = static_cast<float>(y - scaleY * cy);
    float bottom = static_cast<float>(top + h * scaleY);
    if (turnX != 0) std::swap(left, right);
    if (turnY != 0) std::swap(top, bottom);
    return DrawGraphStretchedF(left, top, right, bottom, graph, trans);
  }
  float sine = 0.0f;
  float cosine = 0.0f;
  if (fast) {
    FastSinCos(static_cast<float>(angle), &sine, &cosine);
  } else {
    SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  }
  if (scaleX == 1.0 && scaleY == 1.0) {
    const float ox = w * 0.5f - cx;
    const float oy = h * 0.5f - cy;
    // The float sine and cosine of a quarter or half turn stand up to 1e-7
    // off 0 and 1, so the centre of such a turn about whole points lands a
    // few millionths off a whole number, as often below it as above. The
    // turned draws take a position within 1e-5 above a whole number for
    // that number and one below it for a fraction, which lays the texel
    // borders on pixel centres: there the renderers read the blend graph's
    // texels each their own way. The centre goes onto a whole number it
    // lies that near on either side.
    const auto settled = [](float v) {
      const float whole = std::nearbyint(v);
      return std::fabs(v - whole) < 0.00001f ? whole : v;
    };
    const float centreX = settled(ox * cosine - oy * sine + x);
    const float centreY = settled(ox * sine + oy * cosine + y);
    return fast ? DrawGraphRotatedFastF(centreX, centreY, 1.0f, static_cast<float>(angle), graph, trans, turnX, turnY)
                : DrawGraphRotatedF(centreX, centreY, 1.0, angle, graph, trans, turnX, turnY);
  }
  const float x0 = static_cast<float>(-(scaleX * cx));
  const float x1 = static_cast<float>((w - cx) * scaleX);
  const float y0 = static_cast<float>(-(scaleY * cy));
  const float y1 = static_cast<float>((h - cy) * scaleY);
  // Clockwise from the image's top-left.
  float px[4] = {x0, x1, x1, x0};
  float py[4] = {y0, y0, y1, y1};
  if (turnX != 0) {
    std::swap(px[0], px[1]);
    std::swap(px[2], px[3]);
  }
  if (turnY != 0) {
    std::swap(py[0], py[3]);
    std::swap(py[1], py[2]);
  }
  float c[8];
  for (int i = 0; i < 4; ++i) {
    c[i * 2] = cosine * px[i] - sine * py[i] + x;
    c[i * 2 + 1] = cosine * py[i] + sine * px[i] + y;
  }
  return DrawGraphQuadCore(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, trans, 1);
}

// Sets the draw region to `area` without touching the viewport matrices.
void SetRegionOnly(const standin::RECT& area) {
  GraphicsDrawState.drawRegion = area;
  GraphicsDrawState.drawRegionF[0] = static_cast<float>(area.left);
  GraphicsDrawState.drawRegionF[1] = static_cast<float>(area.top);
  GraphicsDrawState.drawRegionF[2] = static_cast<float>(area.right);
  GraphicsDrawState.drawRegionF[3] = static_cast<float>(area.bottom);
  MemImg_SetDrawArea(&GraphicsDrawState.drawRegion);
  Graphics_ApplyDrawArea(GraphicsDrawState.drawRegion);
}

// Hardware tiling: the grid's quads go to the device one by one.
int DrawTiledDevice(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                    GraphHandleData* graph, GraphHandleData* blend, int trans) {
  const standin::RECT r = Ordered(x1, y1, x2, y2);
  TileGrid grid;
  if (!Graphics_LayOutTileGrid(r, scrollX, scrollY, scale, angle, graph->width, graph->height, &grid)) return -1;
  // Direct3D 11 places corners on a grid of 1/256 pixel; a Direct3D 9
  // device may use one as coarse as 1/16.
  const double margin = GraphicsApiSelector == kGraphicsApiD3D11 ? 1.0 / 128 : 1.0 / 16;
  const standin::RECT saved = GraphicsDrawState.drawRegion;
  // The tiles are cut to the rectangle within the caller's draw region, as
  // every draw is cut to the region: the mask's bracket, which the region
  // cuts too, then covers all the tiles show.
  standin::RECT clip = r;
  ClipRect(&clip, saved);
  SetDrawRegion(clip.left, clip.top, clip.right, clip.bottom);
  Graphics_Begin2DDraw();
  // A rectangle wholly off the target leaves an empty region, which sets
  // no viewport of its own: the quads would be cut by the last one.
  const int rows = GraphicsDrawState.drawRegionEmpty != 0 ? 0 : grid.count;
  float rowStartX = grid.startX;
  float rowStartY = grid.startY;
  for (int row = 0; row < rows; ++row, rowStartX += grid.rowX, rowStartY += grid.rowY) {
    int first = 0;
    int last = -1;
    if (!Graphics_TileColumnsReaching(grid, rowStartX, rowStartY, r, &first, &last)) continue;
    // The corners step from the row's start as before, so that the tiles
    // drawn stand exactly where the whole row would put them.
    TileRowWalk walk(grid, rowStartX, rowStartY, first);
    for (int column = first; column <= last; ++column, walk.Step()) {
      if (!Graphics_TileCanLightAPixel(grid, walk.x, walk.y, margin)) continue;
      float corners[8];
      Graphics_TileCorners(walk, corners);
      Graphics_DrawGraphFourCorners(corners, graph, blend, trans, 1);
    }
  }
  SetDrawRegion(saved.left, saved.top, saved.right, saved.bottom);
  Graphics_Begin2DDraw();
  return 0;
}

}  // namespace

// ---- 2-D mode and the subtract emulation -------------------------------------------------------

int Graphics_Begin2DDraw() {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (Graphics_IsDeviceDrawing() == 0 || s.mode2D != 0) return 0;
  Graphics_FlushVertices();
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  s.mode2D = 1;
  s.state3DApplied = 0;
  s.projectionApplied = 0;
  Graphics_ApplyProjection();
  return 0;
}

namespace {

// What the subtract passes note and put back.
struct SubtractPassState {
  std::uint32_t tint = 0;
  int param = 0;
};
SubtractPassState subtractPass;

void SetTint(std::uint32_t tint) {
  SetDrawTintRGB(static_cast<int>(MemImg_TintRed(tint)), static_cast<int>(MemImg_TintGreen(tint)),
                 static_cast<int>(MemImg_TintBlue(tint)));
}

}  // namespace

// On a device that can only add, mode 3 draws source x (1 - destination):
// a white box in that mode inverts the destination. The caller's draw then
// adds onto the inverted pixels, and inverting again leaves destination -
// source, saturated at 0.
int Graphics_BeginSubtractBlendPass(const standin::RECT& rect) {
  subtractPass.tint = GraphicsDrawState.tint;
  subtractPass.param = GraphicsDrawState.blendParam;
  SetTint(MEMIMG_NO_TINT);
  SetBlendModeAndParam(MEMIMG_BLEND_SUB, 255);
  Backend_DrawFillBox(rect.left, rect.top, rect.right, rect.bottom, 0xFFFFFFFFu);
  SetTint(subtractPass.tint);
  SetBlendModeAndParam(5, subtractPass.param);
  return 0;
}

int Graphics_EndSubtractBlendPass(const standin::RECT& rect) {
  SetBlendModeAndParam(MEMIMG_BLEND_SUB, 255);
  Backend_DrawFillBox(rect.left, rect.top, rect.right, rect.bottom, 0xFFFFFFFFu);
  SetBlendModeAndParam(MEMIMG_BLEND_SUB, subtractPass.param);
  return 0;
}

// ---- Plain, stretched and quad draws -----------------------------------------------------------------

int DrawGraphAt(int x, int y, int graph, int trans) {
  return DrawAtCore(x, y, static_cast<float>(x), static_cast<float>(y), graph, trans, 1);
}

int Graphics_CoveredPixel(float v) {
  if (!(v == v)) return 0;
  return SaturateDoubleToInt(std::ceil(std::round((static_cast<double>(v) - 0.5) * 256.0) / 256.0));
}

// A float position goes to the pixels whose centres the graph covers, on
// every renderer: the whole coordinates the mask and the software renderer
// take are the first covered pixels, not the fraction cut off.
int DrawGraphAtF(float x, float y, int graph, int trans) {
  return DrawAtCore(Graphics_CoveredPixel(x), Graphics_CoveredPixel(y), x, y, graph, trans, 0);
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans) {
  return DrawStretchedCore(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                           static_cast<float>(y2), graph, trans, 1);
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans) {
  return DrawStretchedCore(Graphics_CoveredPixel(x1), Graphics_CoveredPixel(y1), Graphics_CoveredPixel(x2),
                           Graphics_CoveredPixel(y2), x1, y1, x2, y2, graph, trans, 0);
}

int DrawGraphQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                      int trans, int integerCoordinates) {
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  DrawContext c;
  if (!PrepareDraw(graph, true, &c)) return -1;
  // The caller names the corners around the quad; the back end and the
  // adapter take top-left, top-right, bottom-left, bottom-right.
  const float corners[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
  return RunDraw(c.device, BoundingBox(corners, 4), false, [&] {
    return c.device ? Graphics_DrawGraphFourCorners(corners, c.graph, c.blend, trans, integerCoordinates)
                    : SoftDraw_GraphOnQuad(x1, y1, x2, y2, x4, y4, x3, y3, c.graph, trans);
  });
}

int DrawGraphOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int trans) {
  return DrawGraphQuadCore(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans, 0);
}

// ---- Rotated draws ------------------------------------------------------------------------------------

// A turn flag other than 0 turns the graph, as in every other call of the
// family (the flipped and rectangle draws, and the rotated-about-a-point
// draws that take the quadrangle path); the device bodies turn only on 1,
// so the flags reach them as 0 or 1.
namespace {
int TurnFlag(int flag) { return flag != 0 ? 1 : 0; }
}  // namespace

int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans, int turnX, int turnY) {
  turnX = TurnFlag(turnX);
  turnY = TurnFlag(turnY);
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  DrawContext c;
  if (!PrepareDraw(graph, true, &c)) return -1;
  float sine = 0.0f;
  float cosine = 0.0f;
  SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  float corners[8];
  RotatedCorners(x, y, c.graph->width, c.graph->height, scale, sine, cosine, corners);
  return RunDraw(c.device, GrownBox(corners, 5), true, [&] {
    return c.device ? Graphics_DrawGraphRotated(TruncatedCoordinate(x), TruncatedCoordinate(y), x, y, scale, angle,
                                                c.graph, c.blend, trans, turnX, turnY, 0)
                    : SoftDraw_GraphRotated(x, y, scale, angle, c.graph, trans, turnX, turnY);
  });
}

int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans, int turnX, int turnY) {
  turnX = TurnFlag(turnX);
  turnY = TurnFlag(turnY);
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  DrawContext c;
  if (!PrepareDraw(graph, true, &c)) return -1;
  float sine = 0.0f;
  float cosine = 0.0f;
  FastSinCos(angle, &sine, &cosine);
  float corners[8];
  RotatedCorners(x, y, c.graph->width, c.graph->height, scale, sine, cosine, corners);
  return RunDraw(c.device, GrownBox(corners, 5), true, [&] {
    return c.device ? Graphics_DrawGraphRotatedFast(TruncatedCoordinate(x), TruncatedCoordinate(y), x, y, scale, angle,
                                                    c.graph, c.blend, trans, turnX, turnY, 0)
                    : SoftDraw_GraphRotatedFast(x, y, scale, angle, c.graph, trans, turnX, turnY);
  });
}

namespace {

// The graph's own point (cx, cy) put on (x, y), the difference held to the
// int range: a wrapped one would move the graph from one far end of the
// range to the other.
int DrawFlippedAt(int x, int y, int cx, int cy, int graph, int trans, int turnX, int turnY) {
  return DrawGraphFlipped(SaturateToInt32(std::int64_t{x} - cx), SaturateToInt32(std::int64_t{y} - cy), graph, trans,
                          turnX, turnY);
}

}  // namespace

int DrawGraphRotatedXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int graph, int trans,
                       int turnX, int turnY) {
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0) return DrawFlippedAt(x, y, cx, cy, graph, trans, turnX, turnY);
  return RotatedXYCore(static_cast<float>(x), static_cast<float>(y), static_cast<float>(cx), static_cast<float>(cy),
                       scaleX, scaleY, angle, graph, trans, turnX, turnY, false);
}

int DrawGraphRotatedXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle, int graph, int trans,
                           int turnX, int turnY) {
  if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f) return DrawFlippedAt(x, y, cx, cy, graph, trans, turnX, turnY);
  return RotatedXYCore(static_cast<float>(x), static_cast<float>(y), static_cast<float>(cx), static_cast<float>(cy),
                       scaleX, scaleY, angle, graph, trans, turnX, turnY, true);
}

// ---- Flipped and rectangle draws ----------------------------------------------------------------------

namespace {

// DrawGraphFlipped with the graph's records looked up (`records.graph` not
// null).
int FlippedWith(int x, int y, int graph, int trans, int turnX, int turnY, const GraphRecords& records) {
  // The far corner held to the int range: a graph placed near its end lies
  // wholly past any target, where a wrapped corner would stretch it across.
  const int right = SaturateToInt32(std::int64_t{x} + records.graph->width);
  const int bottom = SaturateToInt32(std::int64_t{y} + records.graph->height);
  const auto stretched = [&](int x1, int y1, int x2, int y2) {
    return DrawStretchedCore(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                             static_cast<float>(y2), graph, trans, 1, &records);
  };
  if (turnX == 0) {
    return turnY != 0 ? stretched(x, bottom, right, y)
                      : DrawAtCore(x, y, static_cast<float>(x), static_cast<float>(y), graph, trans, 1, &records);
  }
  return stretched(right, turnY != 0 ? bottom : y, x, turnY != 0 ? y : bottom);
}

}  // namespace

int DrawGraphFlipped(int x, int y, int graph, int trans, int turnX, int turnY) {
  const GraphRecords records = LookUpRecords(graph);
  if (records.graph == nullptr) return -1;
  return FlippedWith(x, y, graph, trans, turnX, turnY, records);
}

int DrawGraphFlippedF(float x, float y, int graph, int trans, int turnX, int turnY) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr) return -1;
  const float w = data->widthF;
  const float h = data->heightF;
  if (turnX == 0) {
    return turnY != 0 ? DrawGraphStretchedF(x, y + h, x + w, y, graph, trans) : DrawGraphAtF(x, y, graph, trans);
  }
  return DrawGraphStretchedF(x + w, turnY != 0 ? y + h : y, x, turnY != 0 ? y : y + h, graph, trans);
}

namespace {

// Clips the current draw region down to `cell`, calls `draw`, and restores
// the region afterwards (the viewport matrices are left alone): with the
// mask on the old region goes back through SetDrawRegion, otherwise the
// saved fields are written back as they were.
template <class Draw>
int InCell(standin::RECT cell, Draw draw) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  const standin::RECT saved = s.drawRegion;
  const standin::RECT savedRequest = s.requestedRegion;
  cell.left = std::clamp(cell.left, saved.left, saved.right);
  cell.right = std::clamp(cell.right, saved.left, saved.right);
  cell.top = std::clamp(cell.top, saved.top, saved.bottom);
  cell.bottom = std::clamp(cell.bottom, saved.top, saved.bottom);
  SetRegionOnly(cell);
  const int result = draw();
  if (MaskScreenState.enabled != 0) {
    SetDrawRegion(saved.left, saved.top, saved.right, saved.bottom);
    s.requestedRegion = savedRequest;
  } else {
    SetRegionOnly(saved);
  }
  return result;
}

// A cell of a graph drawn while a blend graph is set: the whole graph is
// drawn so that the cell lands where it is asked, within a region narrowed
// to the pixels whose centres the cell covers. The blend graph so lies
// over the whole graph, each texel of the cell weighed by the blend level
// under it in the graph, on every draw of a cell alike. The cell's edges
// run from (x1, y1) to (x2, y2), mirrored where they are reversed.
int DrawCellOfWholeGraph(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                         int graph, int trans) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr) return -1;
  // Where texel columns 0 and W land, and rows 0 and H.
  const double fx = (static_cast<double>(x2) - x1) / width, fy = (static_cast<double>(y2) - y1) / height;
  const auto f = [](double v) { return static_cast<float>(v); };
  const float left = f(x1 - fx * srcX), right = f(x1 + fx * (static_cast<double>(data->width) - srcX));
  const float top = f(y1 - fy * srcY), bottom = f(y1 + fy * (static_cast<double>(data->height) - srcY));
  const standin::RECT cell{Graphics_CoveredPixel(std::min(x1, x2)), Graphics_CoveredPixel(std::min(y1, y2)),
                           Graphics_CoveredPixel(std::max(x1, x2)), Graphics_CoveredPixel(std::max(y1, y2))};
  // The cell's own edges go with the draw: a device that moves corners
  // onto a coarse grid cuts the whole graph's quad to them, so that the
  // cell's edges move as a cell drawn alone moves, not the whole graph's.
  struct Noted {
    explicit Noted(const GraphCellEdges& edges) { GraphicsCellOfWholeGraph = edges; }
    ~Noted() { GraphicsCellOfWholeGraph = GraphCellEdges{}; }
  } noted(GraphCellEdges{true, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
  return InCell(cell, [&] {
    if (fx == 1.0 && fy == 1.0) return DrawGraphAtF(left, top, graph, trans);
    return DrawGraphStretchedF(left, top, right, bottom, graph, trans);
  });
}

// The cell (srcX, srcY, width, height) held to the graph as a sub-graph
// of it is: it starts inside the graph and is cut at its right and bottom
// edges. False when no such cell is left.
bool CellInside(const GraphHandleData* data, int srcX, int srcY, int* width, int* height) {
  if (data == nullptr || *width <= 0 || *height <= 0) return false;
  if (srcX < 0 || srcY < 0 || srcX >= data->width || srcY >= data->height) return false;
  *width = std::min(*width, data->width - srcX);
  *height = std::min(*height, data->height - srcY);
  return true;
}

}  // namespace

int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                  int turnY) {
  if (width <= 0 || height <= 0) return -1;
  const GraphRecords records = LookUpRecords(graph);
  const GraphHandleData* data = records.graph;
  if (data == nullptr) return -1;
  const int w = data->width;
  const int h = data->height;
  // The region in force narrows to the rectangle for this one call. Sums in
  // 64 bits, held to the int range: a width or a source position near its
  // end must not wrap the rectangle or the graph to the other side.
  const auto at = [](std::int64_t v) { return SaturateToInt32(v); };
  const standin::RECT narrowed{x, y, at(std::int64_t{x} + width), at(std::int64_t{y} + height)};
  const int drawX = at(turnX != 0 ? std::int64_t{x} + srcX + width - w : std::int64_t{x} - srcX);
  const int drawY = at(turnY != 0 ? std::int64_t{y} + srcY + height - h : std::int64_t{y} - srcY);
  // Placed as DrawGraphFlipped places the graph, with the records looked
  // up here.
  return InCell(narrowed, [&] { return FlippedWith(drawX, drawY, graph, trans, turnX, turnY, records); });
}

int DrawGraphRectF(float x, float y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                   int turnY) {
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr) return -1;
  if (GraphicsDrawState.blendGraph >= 1) {
    if (!CellInside(data, srcX, srcY, &width, &height)) return -1;
    const float right = x + static_cast<float>(width), bottom = y + static_cast<float>(height);
    return DrawCellOfWholeGraph(turnX != 0 ? right : x, turnY != 0 ? bottom : y, turnX != 0 ? x : right,
                                turnY != 0 ? y : bottom, srcX, srcY, width, height, graph, trans);
  }
  // Software graphs have no draw pieces and the rectangle list draws nothing
  // in software: they take the sub-graph path too, which draws.
  if (data->image->desc.deviceImage == 0 || data->drawPieceCount > 1) {
    const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
    if (sub < 0) return -1;
    if (turnX != 0 || turnY != 0) {
      DrawGraphFlippedF(x, y, sub, trans, turnX, turnY);
    } else {
      DrawGraphAtF(x, y, sub, trans);
    }
    DeleteGraphHandle(sub);
    return 0;
  }
  const GraphDrawPiece& piece = GraphDrawPieces(data)[0];
  const float tw = static_cast<float>(piece.texture->textureWidth);
  const float th = static_cast<float>(piece.texture->textureHeight);
  float left = x;
  float right = x + static_cast<float>(width);
  float top = y;
  float bottom = y + static_cast<float>(height);
  if (turnX != 0) std::swap(left, right);
  if (turnY != 0) std::swap(top, bottom);
  // Source edges in 64 bits, held to the int range: a source position near
  // its end would wrap the far edge round to the texture's other side.
  const auto edge = [](int a, int b, int c) { return static_cast<float>(SaturateToInt32(std::int64_t{a} + b + c)); };
  const float u0 = edge(srcX, piece.srcX, 0) / tw;
  const float u1 = edge(srcX, piece.srcX, width) / tw;
  const float v0 = edge(srcY, piece.srcY, 0) / th;
  const float v1 = edge(srcY, piece.srcY, height) / th;
  const GraphVertex vertices[4] = {{left, top, u0, v0}, {right, top, u1, v0}, {left, bottom, u0, v1},
                                   {right, bottom, u1, v1}};
  const GraphRectList list{1, vertices, graph, trans};
  DrawGraphRectList(list);
  return 0;
}

int DrawGraphRectStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                            int graph, int trans) {
  if (width <= 0 || height <= 0) return -1;
  if (GraphicsDrawState.blendGraph >= 1) {
    if (!CellInside(GetGraphHandleData(graph), srcX, srcY, &width, &height)) return -1;
    return DrawCellOfWholeGraph(x1, y1, x2, y2, srcX, srcY, width, height, graph, trans);
  }
  const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
  if (sub < 0) return -1;
  DrawGraphStretchedF(x1, y1, x2, y2, sub, trans);
  DeleteGraphHandle(sub);
  return 0;
}

int DrawGraphWithBlendGraph(int x, int y, int graph, int trans, int blendGraph, int borderParam, int borderRange) {
  // A handle value whose graph is gone would leave the draw without its
  // blend graph (a device draws it plainly); values below 1 mean no blend
  // graph and draw plainly on every renderer.
  if (blendGraph >= 1 && GetGraphHandleData(blendGraph) == nullptr) return -1;
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  const int noted[3] = {s.blendGraph, s.blendGraphBorderParam, s.blendGraphBorderRange};
  const int params[2] = {borderParam, borderRange};
  Graphics_SetBlendGraph(blendGraph, 1, params);
  const int result = DrawGraphAt(x, y, graph, trans);
  const int back[2] = {noted[1], noted[2]};
  Graphics_SetBlendGraph(noted[0], 1, back);
  return result < 0 ? -1 : 0;
}

// ---- Tiled draws ------------------------------------------------------------------------------------------

int Graphics_TiledDrawCount(int x1, int y1, int x2, int y2, int width, int height, double scale) {
  // A scale of 0 or less (or not a number) has no tile size: refused.
  if (!(scale > 0.0) || width <= 0 || height <= 0) return 0;
  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  const double diagonal = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  // The count follows the real tile size, under a pixel too, so that the grid
  // laid out with that size reaches across the rectangle. In doubles and
  // capped before the conversion: tiny tiles or a huge rectangle ask for more
  // tiles than an int holds, and the cap bounds the work of one call.
  const double side = std::min(width, height) * scale;
  double tiles = diagonal / side + 2.0;
  tiles = std::min(tiles, static_cast<double>(kMaxTilesPerSide));
  int count = static_cast<int>(tiles);
  if (count % 2 == 0) ++count;
  return std::min(count, kMaxTilesPerSide);
}

bool Graphics_TileColumnsReaching(const TileGrid& grid, float rowX, float rowY, const standin::RECT& rect, int* first,
                                  int* last) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  // A pixel of margin on every side for the rounding of the corners.
  const double left = std::max(rect.left, 0) - 1.0;
  const double top = std::max(rect.top, 0) - 1.0;
  const double right = std::min(rect.right, s.targetWidth) + 1.0;
  const double bottom = std::min(rect.bottom, s.targetHeight) + 1.0;
  double from = 0.0;
  double to = grid.count - 1.0;
  // One axis: tile j spans start + j * step + [low, high] on it, which must
  // meet [near, far].
  auto narrow = [&](double start, double step, double corner1, double corner2, double nearEdge, double farEdge) {
    const double low = std::min({0.0, corner1, corner2, corner1 + corner2});
    const double high = std::max({0.0, corner1, corner2, corner1 + corner2});
    const double a = nearEdge - start - high;  // j * step >= a
    const double b = farEdge - start - low;    // j * step <= b
    if (step == 0.0) {
      if (a > 0.0 || b < 0.0) to = -1.0;
      return;
    }
    const double j1 = a / step;
    const double j2 = b / step;
    from = std::max(from, std::ceil(std::min(j1, j2)));
    to = std::min(to, std::floor(std::max(j1, j2)));
  };
  narrow(rowX, grid.columnX, grid.columnX, grid.rowX, left, right);
  narrow(rowY, grid.columnY, grid.columnY, grid.rowY, top, bottom);
  if (!(from <= to)) return false;
  *first = static_cast<int>(from);
  *last = static_cast<int>(to);
  return true;
}

namespace {

// Whether the box of a, b, c and d, grown by `margin`, holds a multiple of
// a half.
bool BoxHoldsHalfStep(float a, float b, float c, float d, double margin) {
  const double low = std::min(std::min(a, b), std::min(c, d)) - margin;
  const double high = std::max(std::max(a, b), std::max(c, d)) + margin;
  return std::ceil(low * 2.0) <= high * 2.0;
}

}  // namespace

void Graphics_TileCorners(const TileRowWalk& walk, float out[8]) {
  const TileGrid& grid = walk.grid;
  const float corners[8] = {walk.x,      walk.y,      walk.x + grid.columnX,      walk.y + grid.columnY,
                            walk.belowX, walk.belowY, walk.belowX + grid.columnX, walk.belowY + grid.columnY};
  const bool blended = GraphicsDrawState.blendGraph > 0;
  for (int k = 0; k < 8; ++k) {
    out[k] = blended ? static_cast<float>(std::nearbyint(static_cast<double>(corners[k]) * 256.0) / 256.0) : corners[k];
  }
}

bool Graphics_TileCanLightAPixel(const TileGrid& grid, float x, float y, double margin) {
  // The box of the corners exactly as they are drawn.
  return BoxHoldsHalfStep(x, x + grid.columnX, x + grid.rowX, x + grid.columnX + grid.rowX, margin) &&
         BoxHoldsHalfStep(y, y + grid.columnY, y + grid.rowY, y + grid.columnY + grid.rowY, margin);
}

bool Graphics_LayOutTileGrid(const standin::RECT& rect, int scrollX, int scrollY, double scale, double angle,
                             int width, int height, TileGrid* grid) {
  const int count = Graphics_TiledDrawCount(rect.left, rect.top, rect.right, rect.bottom, width, height, scale);
  if (count <= 0) return false;
  // The remainders keep the scroll's sign, so the grid moves with it both ways.
  const int offX = scrollX % width;
  const int offY = scrollY % height;
  const float s = static_cast<float>(scale);
  float sine = 0.0f;
  float cosine = 0.0f;
  SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  grid->count = count;
  grid->columnX = static_cast<float>(width) * cosine * s;
  grid->columnY = static_cast<float>(width) * sine * s;
  grid->rowX = -static_cast<float>(height) * sine * s;
  grid->rowY = static_cast<float>(height) * cosine * s;
  // The grid is centred on the rectangle's centre and turned about it.
  // The sizes in 64 bits: a rectangle over most of the int range is wider
  // than an int holds.
  const float centreX = static_cast<float>(rect.left) + static_cast<float>(std::int64_t{rect.right} - rect.left) * 0.5f;
  const float centreY = static_cast<float>(rect.top) + static_cast<float>(std::int64_t{rect.bottom} - rect.top) * 0.5f;
  // Half the grid in 64 bits: 4095 tiles of a graph over about 524,000
  // pixels are wider than an int holds.
  const float px = static_cast<float>(-std::int64_t{offX} - std::int64_t{count} * width / 2) * s;
  const float py = static_cast<float>(-std::int64_t{offY} - std::int64_t{count} * height / 2) * s;
  grid->startX = px * cosine - py * sine + centreX;
  grid->startY = px * sine + py * cosine + centreY;
  return true;
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle, int graph,
                   int trans) {
  DrawContext c;
  if (!PrepareDraw(graph, false, &c)) return -1;
  // An infinite scale or an angle that is not a finite number places no tile.
  if (std::isinf(scale) || !std::isfinite(angle)) return -1;
  // A scale of 0 or less (or not a number) makes every tile empty: the
  // call succeeds and nothing shows. So does a grid that shrinks below a
  // pixel as a whole: its millions of tiles would take minutes to draw and
  // could cover at most the one pixel.
  if (x1 == x2 || y1 == y2 || !(scale > 0.0)) return 0;
  if (static_cast<double>(kMaxTilesPerSide) * std::max(c.graph->width, c.graph->height) * scale < 1.0) return 0;
  if (Graphics_TiledDrawCount(x1, y1, x2, y2, c.graph->width, c.graph->height, scale) <= 0) return -1;
  return RunDraw(c.device, Ordered(x1, y1, x2, y2), true, [&] {
    return c.device ? DrawTiledDevice(x1, y1, x2, y2, scrollX, scrollY, scale, angle, c.graph, c.blend, trans)
                    : SoftDraw_GraphTiled(x1, y1, x2, y2, scrollX, scrollY, scale, angle, c.graph, trans);
  });
}

// ---- Vertex and rectangle lists ------------------------------------------------------------------------------

int DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType, int graph, int trans) {
  WaitUntilActiveForDrawing();
  if (vertices == nullptr || count <= 0) return 0;
  GraphHandleData* data = nullptr;
  bool device;
  if (graph == DX_NONE_GRAPH) {
    device = Graphics_IsDeviceDrawing() != 0;
  } else {
    data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr) return -1;
    Graphics_AdvanceGraphMovie(data);
    device = data->image->desc.deviceImage != 0;
  }
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  const Vertex2D* list = vertices;
  const bool tinted = !MemImg_TintIsOff(s.tint);
  const bool faded = s.blendMode != MEMIMG_BLEND_COPY && s.blendParam != 255;
  const bool shifted = DeviceTakesHalfPixelShift(device);
  if (tinted || faded || shifted) {
    Vertex2D* copy = vertexScratch.Reserve(count);
    if (copy == nullptr) return -1;
    const std::int32_t* red = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintRed(s.tint)));
    const std::int32_t* green = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintGreen(s.tint)));
    const std::int32_t* blue = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintBlue(s.tint)));
    const std::int32_t* alpha = MemImg_ScaleRow(s.blendParam);
    for (int i = 0; i < count; ++i) {
      Vertex2D v = vertices[i];
      v.red = static_cast<std::uint8_t>(red[v.red]);
      v.green = static_cast<std::uint8_t>(green[v.green]);
      v.blue = static_cast<std::uint8_t>(blue[v.blue]);
      if (s.blendMode != MEMIMG_BLEND_COPY) v.alpha = static_cast<std::uint8_t>(alpha[v.alpha]);
      if (shifted) {
        v.x -= 0.5f;
        v.y -= 0.5f;
      }
      copy[i] = v;
    }
    list = copy;
  }
  return RunDraw(device, s.drawRegion, false, [&] {
    if (!device || primitiveType < 1 || primitiveType > 6) return 0;
    return Graphics_Backend().DrawVertexList2D(list, count, primitiveType, data, trans);
  });
}

int DrawGraphRectList(const GraphRectList& list) {
  if (GraphicsSetupState.setUp == 0) return -1;
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  DrawContext c;
  if (!PrepareDraw(list.graph, true, &c)) return -1;
  if (list.count <= 0 || list.vertices == nullptr) return 0;
  standin::RECT box{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
  for (int i = 0; i < list.count * 4; ++i) {
    const float xy[2] = {list.vertices[i].x, list.vertices[i].y};
    const standin::RECT one = BoundingBox(xy, 1);
    box.left = std::min(box.left, one.left);
    box.top = std::min(box.top, one.top);
    box.right = std::max(box.right, one.right);
    box.bottom = std::max(box.bottom, one.bottom);
  }
  // One pixel of margin each way, held to the int range for vertices at its ends.
  box.left = SaturateToInt32(std::int64_t{box.left} - 1);
  box.top = SaturateToInt32(std::int64_t{box.top} - 1);
  box.right = SaturateToInt32(std::int64_t{box.right} + 1);
  box.bottom = SaturateToInt32(std::int64_t{box.bottom} + 1);
  GraphRectList drawn = list;
  if (DeviceTakesHalfPixelShift(c.device)) {
    if (list.count > 0x7FFFFFFF / 4) return -1;
    GraphVertex* copy = cornerScratch.Reserve(list.count * 4);
    if (copy == nullptr) return -1;
    for (int i = 0; i < list.count * 4; ++i) {
      copy[i] = list.vertices[i];
      copy[i].x -= 0.5f;
      copy[i].y -= 0.5f;
    }
    drawn.vertices = copy;
  }
  return RunDraw(c.device, box, false,
                 [&] { return c.device ? Graphics_Backend().DrawRectList(drawn, c.graph, c.blend) : 0; });
}

void Graphics_FreeDrawScratch() {
  vertexScratch.Free();
  cornerScratch.Free();
}

}  // namespace GameLib
