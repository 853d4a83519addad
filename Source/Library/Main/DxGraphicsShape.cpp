// Untextured 2-D shapes under the draw state: boxes, lines with a
// thickness, circles, ellipses and triangles, and the fill of a rectangle of
// a graph. Each shape runs the shared bracket of the graph draws (subtract
// emulation and the mask) around one call of the back end or of a software
// adapter.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxMemImgShape.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

// Runs one shape through the bracket; `draw` takes whether a device draws.
template <class Draw>
int RunShape(const standin::RECT& maskRect, Draw draw) {
  WaitUntilActiveForDrawing();
  struct Context {
    Draw* draw;
    bool device;
  } context{&draw, Graphics_IsDeviceDrawing() != 0};
  return Graphics_RunBracketedDraw(
      context.device, maskRect,
      [](void* p) {
        auto* c = static_cast<Context*>(p);
        return (*c->draw)(c->device);
      },
      &context);
}

// Shapes draw nothing while the region is empty; without graphics they fail.
bool Refused(int* result) {
  if (GraphicsSetupState.setUp == 0) {
    *result = -1;
    return true;
  }
  if (GraphicsDrawState.drawRegionEmpty != 0) {
    *result = 0;
    return true;
  }
  return false;
}

std::uint32_t DeviceColor(int color) { return static_cast<std::uint32_t>(color); }

// Where the draw region lies against the ellipse about (cx, cy) with the
// radii (rx, ry) (a circle when equal): wholly outside it, wholly inside
// it, or across its edge. `margin` pixels of room on either side cover the
// traced curve's rounding.
enum class RegionAgainstCurve { Outside, Inside, Across };
RegionAgainstCurve PlaceRegion(int cx, int cy, double rx, double ry, double margin) {
  const standin::RECT& r = GraphicsDrawState.drawRegion;
  const double left = r.left, top = r.top, right = r.right - 1.0, bottom = r.bottom - 1.0;
  // The square of the point's distance in units of the radii.
  auto measure = [&](double x, double y, double grow) {
    const double a = rx + grow;
    const double b = ry + grow;
    if (a <= 0.0 || b <= 0.0) return std::numeric_limits<double>::infinity();
    const double dx = (x - cx) / a;
    const double dy = (y - cy) / b;
    return dx * dx + dy * dy;
  };
  const double nearX = std::clamp(static_cast<double>(cx), left, right);
  const double nearY = std::clamp(static_cast<double>(cy), top, bottom);
  if (measure(nearX, nearY, margin) > 1.0) return RegionAgainstCurve::Outside;
  bool inside = true;
  for (const double x : {left, right}) {
    for (const double y : {top, bottom}) inside = inside && measure(x, y, -margin) < 1.0;
  }
  return inside ? RegionAgainstCurve::Inside : RegionAgainstCurve::Across;
}

// What a ring or disc about the centre leaves to draw in the draw region.
enum class CurveWork { Nothing, WholeRegion, Trace };
// `rx`, `ry` the radii, `half` the half thickness a ring reaches past them
// on either side (0 for a thin outline), `hole` the radii's shrink to the
// ring's inner edge (negative: no hole), `filled` a disc.
CurveWork CurveWorkInRegion(int cx, int cy, std::int64_t rx, std::int64_t ry, std::int64_t half, std::int64_t hole,
                            bool filled) {
  constexpr double kMargin = 2.0;
  const double outerX = static_cast<double>(rx + half);
  const double outerY = static_cast<double>(ry + half);
  if (PlaceRegion(cx, cy, outerX, outerY, kMargin) == RegionAgainstCurve::Outside) return CurveWork::Nothing;
  if (filled) {
    return PlaceRegion(cx, cy, outerX, outerY, kMargin) == RegionAgainstCurve::Inside ? CurveWork::WholeRegion
                                                                                        : CurveWork::Trace;
  }
  const bool withinOuter = PlaceRegion(cx, cy, outerX, outerY, kMargin) == RegionAgainstCurve::Inside;
  if (hole < 0 || rx - hole <= 0 || ry - hole <= 0) return withinOuter && half > 0 ? CurveWork::WholeRegion : CurveWork::Trace;
  const RegionAgainstCurve againstHole =
      PlaceRegion(cx, cy, static_cast<double>(rx - hole), static_cast<double>(ry - hole), kMargin);
  if (againstHole == RegionAgainstCurve::Inside) return CurveWork::Nothing;
  if (againstHole == RegionAgainstCurve::Outside && withinOuter && half > 0) return CurveWork::WholeRegion;
  return CurveWork::Trace;
}

// An ellipse's walk has no shortcut to the part that crosses the region:
// with the radii M (the long one) and m it takes about M + M * M / m steps,
// a flat ellipse far more than a round one. A walk longer than that of a
// round ellipse of two million pixels (minutes for a radius of millions, or
// for one of thousands over a radius of one) cannot be meant.
constexpr std::int64_t kLongestEllipseWalk = std::int64_t{1} << 22;
bool EllipseWalkTooLong(std::int64_t rx, std::int64_t ry) {
  const std::int64_t longR = std::max(rx, ry);
  const std::int64_t shortR = std::min(rx, ry);
  if (shortR <= 0) return false;
  // Checked first so that the square below stays within 64 bits.
  if (longR > kLongestEllipseWalk) return true;
  return longR + longR * longR / shortR > kLongestEllipseWalk;
}

int FillRegion(int color) {
  const standin::RECT& r = GraphicsDrawState.drawRegion;
  return DrawFilledBox(r.left, r.top, r.right, r.bottom, color);
}

}  // namespace

int DrawRect(int x1, int y1, int x2, int y2, int color, int fill) {
  return fill != 0 ? DrawFilledBox(x1, y1, x2, y2, color) : DrawBoxOutline(x1, y1, x2, y2, color);
}

int DrawFilledBox(int x1, int y1, int x2, int y2, int color) {
  int result = 0;
  if (Refused(&result)) return result;
  return RunShape(standin::RECT{x1, y1, x2, y2}, [&](bool device) {
    return device ? Backend_DrawFillBox(x1, y1, x2, y2, static_cast<std::uint32_t>(color))
                  : SoftDraw_FillBox(x1, y1, x2, y2, color);
  });
}

int DrawBoxOutline(int x1, int y1, int x2, int y2, int color) {
  // Any two opposite corners give the box they span, as for a filled box.
  // An empty box has no border; one a pixel wide or high is all border,
  // which the four sides would cover twice where they overlap.
  int result = 0;
  if (Refused(&result)) return result;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return 0;
  if (std::int64_t{x2} - x1 == 1 || std::int64_t{y2} - y1 == 1) return DrawFilledBox(x1, y1, x2, y2, color);
  return RunShape(standin::RECT{x1, y1, x2, y2},
                  [&](bool device) {
                    return device ? Graphics_DrawLineBox(x1, y1, x2, y2, DeviceColor(color))
                                  : SoftDraw_BoxOutline(x1, y1, x2, y2, color);
                  });
}

int DrawLineSegment(int x1, int y1, int x2, int y2, int color, int thickness) {
  if (thickness > 1) return Graphics_DrawThickLine(x1, y1, x2, y2, color, thickness);
  int result = 0;
  if (Refused(&result)) return result;
  const std::int64_t t = thickness;
  const standin::RECT mask{SaturateToInt32(std::min(x1, x2) - t), SaturateToInt32(std::min(y1, y2) - t),
                           SaturateToInt32(std::max(x1, x2) + t + 1), SaturateToInt32(std::max(y1, y2) + t + 1)};
  return RunShape(mask, [&](bool device) {
    return device ? Graphics_DrawLine(x1, y1, x2, y2, DeviceColor(color)) : SoftDraw_Line(x1, y1, x2, y2, color);
  });
}

int Graphics_DrawThickLine(int x1, int y1, int x2, int y2, int color, int thickness) {
  const int t = thickness;
  const std::int64_t h = t / 2;
  if (t % 2 == 1 && x1 == x2) return DrawFilledBox(SaturateToInt32(x1 - h), y1, SaturateToInt32(std::int64_t{x1} + t - h), y2, color);
  if (t % 2 == 1 && y1 == y2) return DrawFilledBox(x1, SaturateToInt32(y1 - h), x2, SaturateToInt32(std::int64_t{y1} + t - h), color);
  if (GraphicsSetupState.setUp == 0) return -1;
  // The quadrangle skips the shared draw path and its empty-region check,
  // and a device keeps its previous area while the region is empty.
  if (GraphicsDrawState.drawRegionEmpty != 0) return 0;
  const float dx = static_cast<float>(static_cast<std::int64_t>(x2) - x1);
  const float dy = static_cast<float>(static_cast<std::int64_t>(y2) - y1);
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line of no length has no direction to widen across.
  if (length == 0.0f) return 0;
  WaitUntilActiveForDrawing();
  // The quadrangle is drawn outside the shared bracket, so it enters 2-D
  // mode itself: after a region or matrix change the device would otherwise
  // still hold the previous projection.
  Graphics_Begin2DDraw();
  const float k = (static_cast<float>(t) * 0.5f) / length;
  const float ox = k * dy;
  const float oy = -k * dx;
  const float fx1 = static_cast<float>(x1);
  const float fy1 = static_cast<float>(y1);
  const float fx2 = static_cast<float>(x2);
  const float fy2 = static_cast<float>(y2);
  // The quadrangle around the line, its corners in order around it.
  const float corners[8] = {fx1 + ox, fy1 + oy, fx2 + ox, fy2 + oy, fx2 - ox, fy2 - oy, fx1 - ox, fy1 - oy};
  // The mask bracket takes the quadrangle's bounding box, a pixel wider on
  // every side for the corners' rounding.
  float left = corners[0], right = corners[0], top = corners[1], bottom = corners[1];
  for (int i = 1; i < 4; ++i) {
    left = std::min(left, corners[i * 2]);
    right = std::max(right, corners[i * 2]);
    top = std::min(top, corners[i * 2 + 1]);
    bottom = std::max(bottom, corners[i * 2 + 1]);
  }
  const standin::RECT box{SaturateToInt32(SaturateDoubleToInt(std::floor(left)) - std::int64_t{1}),
                          SaturateToInt32(SaturateDoubleToInt(std::floor(top)) - std::int64_t{1}),
                          SaturateToInt32(SaturateDoubleToInt(std::ceil(right)) + std::int64_t{2}),
                          SaturateToInt32(SaturateDoubleToInt(std::ceil(bottom)) + std::int64_t{2})};
  return RunShape(box, [&](bool device) {
    // Every renderer takes the exact corners.
    if (device) {
      Graphics_DrawQuadShape(corners, DeviceColor(color), 1);
      return 0;
    }
    SoftDraw_Quad(corners, color, 1);
    return 0;
  });
}

int DrawCircleShape(int cx, int cy, int radius, int color, int fill, int thickness) {
  int result = 0;
  if (Refused(&result)) return result;
  if (radius < 0) return 0;
  // A ring of no thickness has no pixels, and one thinner than nothing
  // cannot be meant: refused on every renderer, before any walk, as the
  // devices' ring bodies refuse it.
  if (thickness < 1) return -1;
  // The curve's walk takes a step per pixel of the radius, off the screen
  // too: a circle whose edge cannot reach the draw region is not walked,
  // and one that covers the whole region fills it.
  const bool thick = thickness != 1;
  const std::int64_t half = thick ? thickness / 2 : 0;
  const std::int64_t hole = thick ? thickness / 2 - (thickness % 2 == 0 ? 1 : 0) : 0;
  switch (CurveWorkInRegion(cx, cy, radius, radius, half, hole, !thick && fill != 0)) {
    case CurveWork::Nothing: return 0;
    case CurveWork::WholeRegion: return FillRegion(color);
    case CurveWork::Trace: break;
  }
  // A thick ring reaches half its thickness past the radius.
  const std::int64_t reach = static_cast<std::int64_t>(radius) + 1 + (thickness > 1 ? (std::int64_t{thickness} + 1) / 2 : 0);
  const standin::RECT mask{SaturateToInt32(cx - reach), SaturateToInt32(cy - reach), SaturateToInt32(cx + reach),
                           SaturateToInt32(cy + reach)};
  return RunShape(mask, [&](bool device) {
    if (thickness != 1) {
      return device ? Graphics_DrawCircleThick(cx, cy, radius, DeviceColor(color), thickness)
                    : SoftDraw_ThickCircle(cx, cy, radius, color, thickness);
    }
    return device ? Graphics_DrawCircle(cx, cy, radius, DeviceColor(color), fill, 0, 0)
                  : SoftDraw_Circle(cx, cy, radius, color, fill);
  });
}

int DrawEllipseShape(int cx, int cy, int rx, int ry, int color, int fill, int thickness) {
  int result = 0;
  if (Refused(&result)) return result;
  if (rx <= 0 || ry <= 0) return 0;
  // As for circles: no ring without a thickness.
  if (thickness < 1) return -1;
  // As for circles: only a curve that crosses the draw region is walked. A
  // thick outline whose hole closes draws nothing (its spans are refused)
  // and goes on to say so.
  const bool thick = thickness != 1;
  const std::int64_t half = thick ? thickness / 2 : 0;
  const std::int64_t hole = thick ? thickness / 2 - (thickness % 2 == 0 ? 1 : 0) : 0;
  if (!thick || (rx - hole > 0 && ry - hole > 0)) {
    switch (CurveWorkInRegion(cx, cy, rx, ry, half, hole, !thick && fill != 0)) {
      case CurveWork::Nothing: return 0;
      case CurveWork::WholeRegion: return FillRegion(color);
      case CurveWork::Trace: break;
    }
    // A thick ring walks its outer edge and its hole's.
    if (EllipseWalkTooLong(std::int64_t{rx} + half, std::int64_t{ry} + half)) return -1;
    if (thick && EllipseWalkTooLong(rx - hole, ry - hole)) return -1;
  }
  const std::int64_t grow = 1 + (thickness > 1 ? (std::int64_t{thickness} + 1) / 2 : 0);
  const std::int64_t x = cx, y = cy;
  const standin::RECT mask{SaturateToInt32(x - rx - grow), SaturateToInt32(y - ry - grow),
                           SaturateToInt32(x + rx + grow), SaturateToInt32(y + ry + grow)};
  return RunShape(mask, [&](bool device) {
    if (thickness != 1) {
      return device ? Graphics_DrawOvalThick(cx, cy, rx, ry, DeviceColor(color), thickness)
                    : SoftDraw_ThickOval(cx, cy, rx, ry, color, thickness);
    }
    return device ? Graphics_DrawOval(cx, cy, rx, ry, DeviceColor(color), fill, 0, 0)
                  : SoftDraw_Oval(cx, cy, rx, ry, color, fill);
  });
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int color, int fill) {
  int result = 0;
  if (Refused(&result)) return result;
  standin::RECT box{0x00FFFFFF, 0x00FFFFFF, 0, 0};
  for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}, std::pair{x3, y3}}) {
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    // Right and bottom are exclusive: the corner pixels are drawn.
    box.right = std::max(box.right, SaturateToInt32(x + std::int64_t{1}));
    box.bottom = std::max(box.bottom, SaturateToInt32(y + std::int64_t{1}));
  }
  return RunShape(box, [&](bool device) {
    return device ? Graphics_DrawTriangle(x1, y1, x2, y2, x3, y3, DeviceColor(color), fill)
                  : SoftDraw_Triangle(x1, y1, x2, y2, x3, y3, color, fill);
  });
}

int FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue, int alpha) {
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr) return -1;
  // A negative size would turn the rectangle around and reach outside it.
  // The sums in 64 bits: near INT_MAX they would wrap below the graph's size.
  if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<std::int64_t>(x) + width > data->width ||
      static_cast<std::int64_t>(y) + height > data->height)
    return -1;
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  alpha = std::clamp(alpha, 0, 255);
  const GraphImageOrig& image = *data->image;
  const bool wholeGraph = x == 0 && y == 0 && width == data->width && height == data->height;
  const bool graphIsImage =
      data->useX == 0 && data->useY == 0 && data->width == image.width && data->height == image.height;
  if (wholeGraph && graphIsImage) return FillGraphColor(graph, red, green, blue, alpha);
  // A part of a graph takes the colour under the draw tint and is written,
  // not blended, whatever the blend mode: the devices draw it as a box in
  // the copy mode that keeps alpha, and every other way of writing it
  // tints the colour first, so that every kind of graph, a sub-graph at
  // any depth included, shows the same colour on every renderer.
  const std::uint32_t tint = GraphicsDrawState.tint;
  const int tintedRed = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintRed(tint)))[red];
  const int tintedGreen = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintGreen(tint)))[green];
  const int tintedBlue = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintBlue(tint)))[blue];
  if (image.desc.deviceImage == 0) {
    MEMIMG* view = &data->softImage;
    if (!MemImg_IsReady(view)) return -1;
    const MemImgRect rect{x, y, x + width, y + height};
    MemImg_FillRaw(view, &rect, Graphics_PackSoftPixel(*view, tintedRed, tintedGreen, tintedBlue, alpha));
    return 0;
  }
  if (image.desc.drawable != 0) {
    GraphicsDrawStateSnapshot saved{};
    Graphics_SaveDrawState(&saved);
    SelectDrawTarget(graph);
    SetDrawRegion(0, 0, data->width, data->height);
    SetBlendModeAndParam(14, alpha);
    DrawFilledBox(x, y, x + width, y + height, static_cast<int>(MakeScreenColor(red, green, blue)));
    Graphics_RestoreDrawState(saved);
    return 0;
  }
  BASEIMAGE fill{};
  if (BaseImage_CreateARGB8(width, height, &fill) < 0) return -1;
  BaseImage_Fill(&fill, tintedRed, tintedGreen, tintedBlue, alpha);
  const standin::RECT source{0, 0, width, height};
  // Transferred with creation option D's switch like any image written into
  // a graph, but straight to the rectangle, so the graph's recorded source
  // position stays as it is. The switch turns the transparent colour into
  // alpha 0 only in images without alpha; this one has alpha, so the
  // texture takes the fill's own alpha and a fill in the transparent colour
  // stays as opaque as its alpha says, with the option on or off.
  const int transferSwitch = GraphCreateSettings.optionDOff == 0 ? 1 : 0;
  const int result = Graphics_TransferBaseImage(source, x, y, graph, &fill, nullptr, transferSwitch, 0);
  BaseImage_Free(&fill);
  return result < 0 ? -1 : 0;
}

}  // namespace GameLib
