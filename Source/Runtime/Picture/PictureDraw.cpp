#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/ScreenMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/MessageWindowCommon.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

namespace {

// The basic settings byte holding the game's sampling mode.
constexpr std::size_t kSamplingModeByte = 18;
// Library blend modes the passes fall back to.
constexpr int kLibraryBlendNone = 0;
constexpr int kLibraryBlendAdd = 2;
constexpr int kFullTint = 255;
// The software renderer's coordinate range.
constexpr std::int32_t kSoftLimitX = 20000;
constexpr std::int32_t kSoftLimitY = 16000;
// A picture may reach this far above the screen and still be drawn.
constexpr std::int32_t kCullTopMargin = -10;
// A full turn in tenths of a degree.
constexpr std::int32_t kFullTurn = 3600;
constexpr std::int32_t kWindowCells = 9;

// Truncation toward zero that saturates instead of overflowing.

// The same kept as a double.
double Whole(double value) { return static_cast<double>(TruncateTo<std::int32_t>(value)); }

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Game pixels to screen pixels. The product is taken in 64 bits and held
// at the int32 limits: a picture far off the screen would otherwise wrap
// round onto it at a magnification above 1.
std::int32_t ToScreen(std::int64_t gamePixels, std::int32_t magnification) {
  return Clamp32(gamePixels * magnification);
}
// The same for the calls that take floats, which need no limit.
float ToScreenF(std::int64_t gamePixels, std::int32_t magnification) {
  return static_cast<float>(gamePixels * magnification);
}

// The fractions of the cell rectangle at which an anchor puts (x, y).
// Codes outside 0-6 place the picture by its top-left corner, as the show
// does, so that a picture never jumps between showing and drawing.
struct AnchorFraction {
  double fx;
  double fy;
};
AnchorFraction AnchorFractions(std::int32_t code) {
  switch (code) {
    case kAnchorCenter: return {0.5, 0.5};
    case kAnchorBottomLeft: return {0.0, 1.0};
    case kAnchorTopRight: return {1.0, 0.0};
    case kAnchorBottomRight: return {1.0, 1.0};
    case kAnchorTopCenter: return {0.5, 0.0};
    case kAnchorBottomCenter: return {0.5, 1.0};
    default: return {0.0, 0.0};
  }
}

// One end of a picture's motion: its target or its start values, with the
// effect terms of this frame folded in.
struct Pose {
  double x = 0.0, y = 0.0;
  double zoomX = 100.0, zoomY = 100.0;
  std::int32_t angle = 0;
  std::int32_t opacity = 0;
  std::int32_t anchor = 0;
  std::int32_t cellWidth = 0, cellHeight = 0;
  std::int32_t color[3] = {};
  double cornerX[4] = {}, cornerY[4] = {};
};

// Positions are whole pixels; corners matter to free-form pictures only.
Pose TargetPose(const Game_Picture& p, bool corners) {
  Pose pose;
  pose.x = Whole(p.x);
  pose.y = Whole(p.y);
  pose.zoomX = p.zoomX;
  pose.zoomY = p.zoomY;
  pose.angle = p.angle;
  pose.opacity = p.opacity;
  pose.anchor = p.anchor;
  pose.cellWidth = p.cellWidth;
  pose.cellHeight = p.cellHeight;
  pose.color[0] = p.colorR;
  pose.color[1] = p.colorG;
  pose.color[2] = p.colorB;
  for (int i = 0; corners && i < 4; ++i) {
    pose.cornerX[i] = Whole(p.cornerX[i]);
    pose.cornerY[i] = Whole(p.cornerY[i]);
  }
  return pose;
}

Pose StartPose(const Game_Picture& p, bool corners) {
  Pose pose;
  pose.x = Whole(p.xStart);
  pose.y = Whole(p.yStart);
  pose.zoomX = p.zoomXStart;
  pose.zoomY = p.zoomYStart;
  pose.angle = p.angleStart;
  pose.opacity = p.opacityStart;
  pose.anchor = p.anchorStart;
  pose.cellWidth = p.cellWidthStart;
  pose.cellHeight = p.cellHeightStart;
  pose.color[0] = p.colorRStart;
  pose.color[1] = p.colorGStart;
  pose.color[2] = p.colorBStart;
  for (int i = 0; corners && i < 4; ++i) {
    pose.cornerX[i] = Whole(p.cornerXStart[i]);
    pose.cornerY[i] = Whole(p.cornerYStart[i]);
  }
  return pose;
}

// The packed effect colour that changes nothing.
constexpr std::int32_t kNeutralEffectColor = 0x646464;

// Channel 0 red, 1 green, 2 blue of an effect colour (8 bits each, 100
// neutral).
std::int32_t EffectChannel(std::int32_t packed, int channel) { return (packed >> (16 - 8 * channel)) & 0xFF; }
// The colour offset an effect colour gives at full strength.
double FullEffectOffset(std::int32_t packed, int channel) { return 2.55 * (EffectChannel(packed, channel) - 100) * 2; }

// What the effects add to this frame's draw beyond the two poses.
struct EffectTerms {
  std::int32_t color[3] = {};
  std::int32_t dx = 0, dy = 0;
  std::int32_t pivotX = 0, pivotY = 0, pivotPercent = 100;
};

// The effect counters interpolate like the motion, each by its own frames.
std::int32_t EffectValue(std::int32_t target, std::int32_t start, std::int32_t remaining, std::int32_t frames) {
  return InterpolatePicture(target, start, remaining, std::max(1, frames));
}

// The swing of one shake axis at this phase.
std::int32_t ShakeTerm(std::int32_t amplitude, std::int32_t phase, std::int32_t halfPeriod) {
  const std::int64_t a = amplitude, q = phase, p = halfPeriod;
  return Clamp32(q < p ? a * q / p : a - (q - p) * a / p);
}

EffectTerms ApplyEffects(const Game_Picture& picture, Pose& target, Pose& start, std::int32_t remaining,
                         std::int32_t total) {
  const PictureEffectState& e = picture.effects;
  EffectTerms terms;
  // Most pictures carry no colour effect at all.
  const bool colorEffects = e.flashRemaining > 0 || e.pulseRemaining > 0 || e.toneColor != kNeutralEffectColor ||
                            e.toneRemaining >= 1 || e.blinkPeriod >= 1;
  for (int c = 0; colorEffects && c < 3; ++c) {
    if (e.flashRemaining > 0 && e.flashFrames > 0)
      terms.color[c] += TruncateTo<std::int32_t>(FullEffectOffset(e.flashColor, c) * e.flashRemaining / e.flashFrames);
    const std::int32_t half = e.pulseFrames / 2;
    // A pulse too short to have a middle adds nothing.
    if (e.pulseRemaining > 0 && half > 0) {
      const double weight = static_cast<double>(half - std::abs(e.pulseRemaining - half)) / half;
      terms.color[c] += TruncateTo<std::int32_t>(2.55 * (EffectChannel(e.pulseColor, c) - 100) * weight);
    }
    std::int32_t tone = EffectChannel(e.toneColor, c);
    if (e.toneRemaining >= 1) {
      const std::int64_t from = EffectChannel(e.toneColorStart, c);
      tone = Clamp32(tone - (tone - from) * e.toneRemaining / std::max(1, e.toneFrames));
    }
    terms.color[c] += TruncateTo<std::int32_t>(2.55 * (tone - 100) * 2);
    if (e.blinkPeriod >= 1) {
      // A save may carry any phase: the weight is taken in 64 bits and held
      // to the period, as a phase within its cycle gives.
      const std::int64_t phase = e.blinkPhase, period = e.blinkPeriod;
      const std::int64_t weight =
          std::clamp<std::int64_t>(e.blinkMode == 0 ? std::llabs(phase - period) : period - phase, 0, period);
      terms.color[c] += TruncateTo<std::int32_t>(FullEffectOffset(e.blinkColor, c) * weight / e.blinkPeriod);
    }
  }

  terms.dx = EffectValue(e.offsetX, e.offsetXStart, e.offsetRemaining, e.offsetFrames);
  terms.dy = EffectValue(e.offsetY, e.offsetYStart, e.offsetRemaining, e.offsetFrames);
  if (e.shakeCount >= 1 && e.shakePeriod >= 1) {
    // Turned and added in 64 bits: the lowest swing has no positive
    // counterpart, and the offset may already be near an end of the range.
    const std::int64_t sign = e.shakeCount % 2 == 1 ? 1 : -1;
    terms.dx = Clamp32(terms.dx + sign * ShakeTerm(e.shakeX, e.shakePhase, e.shakePeriod));
    terms.dy = Clamp32(terms.dy + sign * ShakeTerm(e.shakeY, e.shakePhase, e.shakePeriod));
  }

  if (e.pointScaleRate != 100 || e.pointScaleRateStart != 100) {
    terms.pivotX = EffectValue(e.pointScaleX, e.pointScaleXStart, e.pointScaleRemaining, e.pointScaleFrames);
    terms.pivotY = EffectValue(e.pointScaleY, e.pointScaleYStart, e.pointScaleRemaining, e.pointScaleFrames);
    terms.pivotPercent =
        EffectValue(e.pointScaleRate, e.pointScaleRateStart, e.pointScaleRemaining, e.pointScaleFrames);
  }

  if (picture.effectActive[0]) {
    const double px = EffectValue(e.zoomScaleX, e.zoomScaleXStart, e.zoomScaleRemaining, e.zoomScaleFrames) / 100.0;
    const double py = EffectValue(e.zoomScaleY, e.zoomScaleYStart, e.zoomScaleRemaining, e.zoomScaleFrames) / 100.0;
    target.zoomX *= px;
    start.zoomX *= px;
    target.zoomY *= py;
    start.zoomY *= py;
  }
  if (e.wavePeriod != 0 && e.wavePhase >= 0) {
    const std::int64_t h = e.wavePeriod;
    const std::int64_t w = h - std::abs(e.wavePhase - h);
    const double growX = static_cast<double>(e.waveX * w / h);
    const double growY = static_cast<double>(e.waveY * w / h);
    target.zoomX += growX;
    start.zoomX += growX;
    target.zoomY += growY;
    start.zoomY += growY;
  }
  if (picture.effectActive[1]) {
    const std::int32_t spin = EffectValue(e.spinAngle, e.spinAngleStart, e.spinRemaining, e.spinFrames);
    const std::int32_t fade =
        EffectValue(e.opacityOffset, e.opacityOffsetStart, e.opacityOffsetRemaining, e.opacityOffsetFrames);
    target.angle += spin;
    start.angle += spin;
    target.opacity += fade;
    start.opacity += fade;
  }
  if (picture.effectActive[2]) {
    const double theta = PictureRadians(InterpolatePicture(target.angle, start.angle, remaining, total));
    const double ox = EffectValue(e.rotOffsetX, e.rotOffsetXStart, e.rotOffsetRemaining, e.rotOffsetFrames);
    const double oy = EffectValue(e.rotOffsetY, e.rotOffsetYStart, e.rotOffsetRemaining, e.rotOffsetFrames);
    const double zx = InterpolatePicture(target.zoomX, start.zoomX, remaining, total);
    const double zy = InterpolatePicture(target.zoomY, start.zoomY, remaining, total);
    const double mx = Whole((ox * zx * std::cos(theta) - oy * zy * std::sin(theta)) / 100.0);
    const double my = Whole((ox * zx * std::sin(theta) + oy * zy * std::cos(theta)) / 100.0);
    for (Pose* pose : {&target, &start}) {
      pose->x += mx;
      pose->y += my;
      for (int i = 0; i < 4; ++i) {
        pose->cornerX[i] += mx;
        pose->cornerY[i] += my;
      }
    }
  }
  return terms;
}

enum class Content { kImage, kWindow, kShape, kString };

// Where the picture lands this frame, in game pixels (the text position of
// a string picture in screen pixels).
struct Geometry {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t centerX = 0, centerY = 0;  // rotated images
  std::int32_t cornerX[4] = {}, cornerY[4] = {};
  double textX = 0.0, textY = 0.0;
};

// The unrotated rectangle of a picture whose two ends have the given sizes:
// each end's corner placed by its anchor and zoom, the corner interpolated,
// and the far edges from the target size at the interpolated zoom.
void PlaceRectangle(const Pose& target, const Pose& start, double targetWidth, double targetHeight, double startWidth,
                    double startHeight, double zoomX, double zoomY, std::int32_t remaining, std::int32_t total,
                    Geometry& g) {
  const AnchorFraction at = AnchorFractions(target.anchor);
  const AnchorFraction as = AnchorFractions(start.anchor);
  const std::int32_t targetLeft = TruncateTo<std::int32_t>(target.x - at.fx * targetWidth * target.zoomX / 100.0);
  const std::int32_t startLeft = TruncateTo<std::int32_t>(start.x - as.fx * startWidth * start.zoomX / 100.0);
  const std::int32_t targetTop = TruncateTo<std::int32_t>(target.y - at.fy * targetHeight * target.zoomY / 100.0);
  const std::int32_t startTop = TruncateTo<std::int32_t>(start.y - as.fy * startHeight * start.zoomY / 100.0);
  g.left = InterpolatePicture(targetLeft, startLeft, remaining, total);
  g.top = InterpolatePicture(targetTop, startTop, remaining, total);
  g.right = TruncateTo<std::int32_t>(g.left + targetWidth * zoomX / 100.0);
  g.bottom = TruncateTo<std::int32_t>(g.top + targetHeight * zoomY / 100.0);
}

// The centre a rotated image turns about, for one end of the motion. The
// top-centre and bottom-centre anchors keep the point half a width to the
// right (and a height up for bottom-centre); the rotated draw takes that
// back in screen pixels.
void RotationCentre(const Pose& pose, std::int32_t& cx, std::int32_t& cy) {
  const double width = pose.cellWidth * pose.zoomX / 100.0;
  const double height = pose.cellHeight * pose.zoomY / 100.0;
  if (pose.anchor == kAnchorTopCenter || pose.anchor == kAnchorBottomCenter) {
    cx = TruncateTo<std::int32_t>(pose.x + 0.5 * width);
    cy = pose.anchor == kAnchorTopCenter ? TruncateTo<std::int32_t>(pose.y) : TruncateTo<std::int32_t>(pose.y - height);
    return;
  }
  const AnchorFraction a = AnchorFractions(pose.anchor);
  cx = TruncateTo<std::int32_t>(pose.x + (0.5 - a.fx) * width);
  cy = TruncateTo<std::int32_t>(pose.y + (0.5 - a.fy) * height);
}

// Everything one draw pass needs.
struct Frame {
  Content kind = Content::kImage;
  bool freeForm = false;
  bool rotated = false;
  Geometry g;
  std::int32_t graph = 0;  // image pictures: the cell drawn
  double theta = 0.0;      // interpolated angle, radians
  double zoomX = 100.0, zoomY = 100.0;
  std::int32_t pivotPercent = 100;
  Pose target, start;
  std::int32_t remaining = 0, total = 1;
  std::int32_t magnification = 1;
};

void DrawImagePass(Game_Picture& p, const Frame& f) {
  TextGraphics& calls = CurrentTextGraphics();
  const std::int32_t m = f.magnification;
  std::int32_t graph = f.graph;
  std::int32_t cut = -1;
  if (p.cutActive) {
    cut = calls.CreateSubGraph(p.cutX, p.cutY, p.cutWidth, p.cutHeight, graph);
    if (cut == -1) return;
    graph = cut;
  }
  const Geometry& g = f.g;
  if (f.freeForm) {
    // The library's quad runs top-left, top-right, bottom-right, bottom-left.
    calls.DrawGraphOnQuad(ToScreenF(g.cornerX[0], m), ToScreenF(g.cornerY[0], m), ToScreenF(g.cornerX[1], m),
                          ToScreenF(g.cornerY[1], m), ToScreenF(g.cornerX[3], m), ToScreenF(g.cornerY[3], m),
                          ToScreenF(g.cornerX[2], m), ToScreenF(g.cornerY[2], m), graph);
  } else if (!f.rotated) {
    calls.DrawGraphStretched(ToScreen(g.left, m), ToScreen(g.top, m), ToScreen(g.right, m), ToScreen(g.bottom, m),
                             graph);
  } else if (DataVersionFollows(DataVersionRule::PictureRotationPerAxis)) {
    const double scaleX = f.zoomX / 100.0 * f.pivotPercent / 100.0 * m;
    const double scaleY = f.zoomY / 100.0 * f.pivotPercent / 100.0 * m;
    std::int32_t x = ToScreen(g.centerX, m), y = ToScreen(g.centerY, m);
    if (f.target.anchor == kAnchorTopCenter || f.target.anchor == kAnchorBottomCenter) {
      x = TruncateTo<std::int32_t>(x - f.target.cellWidth * scaleX / 2.0);
      y = TruncateTo<std::int32_t>(y + f.target.cellHeight * scaleY / 2.0);
    }
    calls.DrawGraphRotatedXYFast(x, y, f.target.cellWidth / 2, f.target.cellHeight / 2, static_cast<float>(scaleX),
                                 static_cast<float>(scaleY), static_cast<float>(f.theta), graph);
  } else {
    // Older games turn with one scale for both axes: zoom x unless it is
    // exactly 100, then zoom y.
    auto single = [&](const Pose& pose) {
      return (pose.zoomX != 100.0 ? pose.zoomX : pose.zoomY) * f.pivotPercent / 100.0;
    };
    const double scale = InterpolatePicture(single(f.target), single(f.start), f.remaining, f.total) * 0.01 * m;
    calls.DrawGraphRotatedCentred(ToScreenF(g.centerX, m), ToScreenF(g.centerY, m), scale, f.theta, graph);
  }
  if (cut != -1) calls.DeleteGraph(cut);
}

// A window skin cut 3 x 3: corners at their own size, edges and centre
// stretched or tiled between them.
void DrawWindowPass(Game_Picture& p, const Frame& f) {
  if (p.cellGraphs.size() < static_cast<std::size_t>(kWindowCells)) return;
  TextGraphics& calls = CurrentTextGraphics();
  const std::int32_t m = f.magnification;
  // In 64 bits: a window near the int32 limits must not wrap its edges.
  const std::int64_t l = f.g.left, t = f.g.top, r = f.g.right, b = f.g.bottom;
  const std::int64_t cw = p.cellWidth, ch = p.cellHeight;
  const auto cell = [&](int index) { return p.cellGraphs[static_cast<std::size_t>(index)]; };
  const auto stretch = [&](int index, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    calls.DrawGraphStretchedF(ToScreenF(x1, m), ToScreenF(y1, m), ToScreenF(x2, m), ToScreenF(y2, m), cell(index));
  };
  stretch(0, l, t, l + cw, t + ch);
  stretch(2, r - cw, t, r, t + ch);
  stretch(6, l, b - ch, l + cw, b);
  stretch(8, r - cw, b - ch, r, b);
  if (!p.windowTiled) {
    stretch(3, l, t + ch, l + cw, b - ch);
    stretch(5, r - cw, t + ch, r, b - ch);
    stretch(1, l + cw, t, r - cw, t + ch);
    stretch(4, l + cw, t + ch, r - cw, b - ch);
    stretch(7, l + cw, b - ch, r - cw, b);
    return;
  }
  // The tiles are centred along each edge.
  const auto scrollY = static_cast<std::int32_t>(ch > 0 ? ((b - ch - t) % (2 * ch)) / 2 : 0);
  const auto scrollX = static_cast<std::int32_t>(cw > 0 ? ((r - cw - l) % (2 * cw)) / 2 : 0);
  const auto tile = [&](int index, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int32_t sx,
                        std::int32_t sy, double angle) {
    calls.DrawGraphTiled(ToScreen(x1, m), ToScreen(y1, m), ToScreen(x2, m), ToScreen(y2, m), sx, sy,
                         static_cast<double>(m), angle, cell(index));
  };
  tile(3, l, t + ch, l + cw, b - ch, 0, scrollY, 0.0);
  tile(5, r - cw, t + ch, r, b - ch, 0, scrollY, 0.0);
  tile(1, l + cw, t, r - cw, t + ch, scrollX, 0, 0.0);
  tile(4, l + cw, t + ch, r - cw, b - ch, scrollX, scrollY, f.theta);
  tile(7, l + cw, b - ch, r - cw, b, scrollX, 0, 0.0);
}

// A gradient's two colours as six decimal digits, red, green and blue of
// the start colour first; each digit steps by 29.
void GradientColors(std::int32_t param, std::int32_t from[3], std::int32_t to[3]) {
  std::int32_t digits = param;
  for (int i = 2; i >= 0; --i) {
    to[i] = std::clamp((digits % 10) * 29, 0, 255);
    digits /= 10;
  }
  for (int i = 2; i >= 0; --i) {
    from[i] = std::clamp((digits % 10) * 29, 0, 255);
    digits /= 10;
  }
}

// Shapes are drawn white; the tint gives them their colour.
void DrawShapePass(Game_Picture& p, const Frame& f) {
  TextGraphics& calls = CurrentTextGraphics();
  const std::int32_t m = f.magnification;
  const std::int32_t l = ToScreen(f.g.left, m), t = ToScreen(f.g.top, m), r = ToScreen(f.g.right, m),
                     b = ToScreen(f.g.bottom, m);
  // Middles and half sizes in 64 bits, so that edges near the limits
  // cannot wrap them.
  const auto middle = [](std::int64_t a, std::int64_t z) { return static_cast<std::int32_t>((a + z) / 2); };
  const auto half = [](std::int64_t a, std::int64_t z) { return Clamp32(std::abs(z - a) / 2); };
  const std::uint32_t white = calls.MakeColor(255, 255, 255);
  const std::int32_t fill = p.shapeFilled;
  switch (p.shapeKind) {
    case 0: calls.DrawRect(l, t, r, b, white, fill); break;
    case 1: calls.DrawLine(l, t, r, b, white, fill); break;
    case 2: calls.DrawEllipse(middle(l, r), middle(t, b), half(l, r), half(t, b), white, fill, 1); break;
    case 3:
      switch (p.shapeParam) {
        case 1: calls.DrawTriangle(l, t, r, t, middle(l, r), b, white, fill); break;
        case 2: calls.DrawTriangle(r, t, r, b, l, middle(t, b), white, fill); break;
        case 3: calls.DrawTriangle(l, t, l, b, r, middle(t, b), white, fill); break;
        case 4: calls.DrawTriangle(l, b, r, b, middle(l, r), t, white, fill); break;
        default: break;
      }
      break;
    case 4:
    case 5: {
      std::int32_t from[3], to[3];
      GradientColors(p.shapeParam, from, to);
      const bool across = p.shapeKind == 4;
      // One band per game pixel, then the end colour over the rest. The
      // bands wholly off the screen are passed over: they show nothing,
      // and a gradient billions of pixels long would never end drawing
      // them. Positions and colour steps are taken in 64 bits.
      const std::int64_t start = across ? l : t;
      const std::int64_t n = (across ? std::abs(std::int64_t{r} - l) : std::abs(std::int64_t{b} - t)) / m;
      const std::int64_t screen = across ? DeviceScreenWidth() : DeviceScreenHeight();
      const std::int64_t first = start < 0 ? -start / m : 0;
      const std::int64_t end = std::min(n, screen > start ? (screen - start + m - 1) / m : 0);
      for (std::int64_t k = first; k < end; ++k) {
        std::int32_t c[3];
        for (int i = 0; i < 3; ++i) c[i] = static_cast<std::int32_t>(from[i] - k * (from[i] - to[i]) / n);
        const std::uint32_t color = calls.MakeColor(c[0], c[1], c[2]);
        const std::int32_t near = Clamp32(start + k * m), far = Clamp32(start + (k + 1) * m);
        if (across)
          calls.DrawRect(near, t, far, b, color, 1);
        else
          calls.DrawRect(l, near, r, far, color, 1);
      }
      const std::uint32_t endColor = calls.MakeColor(to[0], to[1], to[2]);
      const std::int32_t rest = Clamp32(start + n * m);
      if (across)
        calls.DrawRect(rest, t, r, b, endColor, 1);
      else
        calls.DrawRect(l, rest, r, b, endColor, 1);
      break;
    }
    default: break;
  }
}

void DrawPass(Game_Picture& p, const Frame& f) {
  switch (f.kind) {
    case Content::kImage: DrawImagePass(p, f); break;
    case Content::kWindow: DrawWindowPass(p, f); break;
    case Content::kShape: DrawShapePass(p, f); break;
    case Content::kString: {
      const double scale = f.pivotPercent / 100.0;
      RenderMessageText(p.textBox, 1, f.theta, f.zoomX / 100.0 * scale, f.zoomY / 100.0 * scale);
      break;
    }
  }
}

// Moves every x (or y) coordinate of the geometry by `by` game pixels.
void ShiftX(Geometry& g, std::int32_t by) {
  g.left += by;
  g.right += by;
  g.centerX += by;
  for (std::int32_t& c : g.cornerX) c += by;
}
void ShiftY(Geometry& g, std::int32_t by) {
  g.top += by;
  g.bottom += by;
  g.centerY += by;
  for (std::int32_t& c : g.cornerY) c += by;
}

// On a looping map a picture that left the screen by a whole map comes
// back from the other side; twice, so that a picture a map and a bit away
// still returns. Returns the game pixels moved.
std::int32_t WrapAxis(double probe, std::int32_t mapExtent, std::int32_t screenExtent) {
  const std::int32_t threshold = screenExtent > mapExtent ? -(screenExtent - mapExtent) / 2 : 0;
  if (probe < threshold) return 1;
  if (probe > screenExtent) return -1;
  return 0;
}

void LinkToMap(Game_Picture& p, Frame& f) {
  p.wrapOffsetX = 0;
  p.wrapOffsetY = 0;
  const Game_Map& map = CurrentMap();
  const std::int32_t m = f.magnification;
  Geometry& g = f.g;
  ShiftX(g, -ScrollPixel(map.scrollX));
  ShiftY(g, -ScrollPixel(map.scrollY));
  if (f.kind == Content::kString) {
    g.textX -= ScrollPixel(static_cast<std::int64_t>(map.scrollX) * m);
    g.textY -= ScrollPixel(static_cast<std::int64_t>(map.scrollY) * m);
  }
  // The screen the map shows, in game pixels, as the map's own looping
  // measures it.
  const std::int32_t screenWidth = DeviceScreenWidth() / m;
  const std::int32_t screenHeight = DeviceScreenHeight() / m;
  const std::int32_t chip = MapChipSize();
  struct Axis {
    bool loops;
    std::int32_t extent;
    std::int32_t screen;
    std::int32_t* wrapOffset;
    bool horizontal;
  };
  const Axis axes[2] = {{map.loopX, map.GetWidth() * chip, screenWidth, &p.wrapOffsetX, true},
                        {map.loopY, map.GetHeight() * chip, screenHeight, &p.wrapOffsetY, false}};
  for (const Axis& axis : axes) {
    if (!axis.loops) continue;
    for (int pass = 0; pass < 2; ++pass) {
      std::int32_t move;
      if (f.kind == Content::kString) {
        // The text's draw position is in screen pixels: the map and the
        // screen are measured in them too.
        move = WrapAxis(axis.horizontal ? g.textX : g.textY, axis.extent * m, axis.screen * m);
      } else {
        // A free-form picture is placed by its corners: the one furthest
        // left (up) stands for its edge.
        const std::int32_t probe =
            f.freeForm ? (axis.horizontal ? *std::min_element(g.cornerX, g.cornerX + 4)
                                          : *std::min_element(g.cornerY, g.cornerY + 4))
            : f.rotated ? (axis.horizontal ? g.centerX : g.centerY)
                        : (axis.horizontal ? g.left : g.top);
        move = WrapAxis(probe, axis.extent, axis.screen);
      }
      if (move == 0) continue;
      const std::int32_t by = move * axis.extent;
      if (axis.horizontal) {
        ShiftX(g, by);
        g.textX += static_cast<double>(by) * m;
      } else {
        ShiftY(g, by);
        g.textY += static_cast<double>(by) * m;
      }
      *axis.wrapOffset += by;
    }
  }
}

// Zoom about the pivot point, then the shift of the shake and offset
// effects.
void ApplyPivotAndShift(Frame& f, const EffectTerms& e) {
  const std::int64_t grow = e.pivotPercent - 100;
  const auto x = [&](std::int32_t& c) {
    c = Clamp32(c + (static_cast<std::int64_t>(c) - e.pivotX) * grow / 100 + e.dx);
  };
  const auto y = [&](std::int32_t& c) {
    c = Clamp32(c + (static_cast<std::int64_t>(c) - e.pivotY) * grow / 100 + e.dy);
  };
  Geometry& g = f.g;
  x(g.left);
  x(g.right);
  x(g.centerX);
  y(g.top);
  y(g.bottom);
  y(g.centerY);
  for (int i = 0; i < 4; ++i) {
    x(g.cornerX[i]);
    y(g.cornerY[i]);
  }
  if (f.kind == Content::kString) {
    const double m = f.magnification;
    g.textX += (g.textX - e.pivotX * m) * static_cast<double>(grow) / 100.0 + e.dx * m;
    g.textY += (g.textY - e.pivotY * m) * static_cast<double>(grow) / 100.0 + e.dy * m;
  }
}

// Works out the geometry of this frame in game pixels.
void PlacePicture(const Game_Picture& p, Frame& f) {
  const Pose& t = f.target;
  const Pose& s = f.start;
  const std::int32_t r = f.remaining, total = f.total;
  Geometry& g = f.g;
  switch (f.kind) {
    case Content::kWindow:
    case Content::kShape:
      PlaceRectangle(t, s, p.splitX, p.splitY, p.splitX, p.splitY, f.zoomX, f.zoomY, r, total, g);
      // A window is always drawn right side up; a line keeps its direction.
      if (f.kind == Content::kWindow) {
        if (g.left > g.right) std::swap(g.left, g.right);
        if (g.top > g.bottom) std::swap(g.top, g.bottom);
      }
      return;
    case Content::kString: {
      PlaceRectangle(t, s, t.cellWidth, t.cellHeight, s.cellWidth, s.cellHeight, f.zoomX, f.zoomY, r, total, g);
      // The text turns about the middle of its rectangle; the renderer
      // turns about its origin, so the origin is where the rectangle's
      // top-left corner lands.
      const AnchorFraction at = AnchorFractions(t.anchor), as = AnchorFractions(s.anchor);
      const double tw = t.cellWidth * t.zoomX / 100.0, th = t.cellHeight * t.zoomY / 100.0;
      const double sw = s.cellWidth * s.zoomX / 100.0, sh = s.cellHeight * s.zoomY / 100.0;
      const double cx = InterpolatePicture(t.x - at.fx * tw + tw / 2, s.x - as.fx * sw + sw / 2, r, total);
      const double cy = InterpolatePicture(t.y - at.fy * th + th / 2, s.y - as.fy * sh + sh / 2, r, total);
      const double hw = InterpolatePicture(tw / 2, sw / 2, r, total);
      const double hh = InterpolatePicture(th / 2, sh / 2, r, total);
      const double c = std::cos(f.theta), sn = std::sin(f.theta);
      g.textX = (cx - (hw * c - hh * sn)) * f.magnification;
      g.textY = (cy - (hw * sn + hh * c)) * f.magnification;
      return;
    }
    case Content::kImage: break;
  }
  if (f.freeForm) {
    std::int32_t x[4], y[4];
    std::int64_t sumX = 0, sumY = 0;
    for (int i = 0; i < 4; ++i) {
      x[i] =
          InterpolatePicture(TruncateTo<std::int32_t>(t.cornerX[i]), TruncateTo<std::int32_t>(s.cornerX[i]), r, total);
      y[i] =
          InterpolatePicture(TruncateTo<std::int32_t>(t.cornerY[i]), TruncateTo<std::int32_t>(s.cornerY[i]), r, total);
      sumX += x[i];
      sumY += y[i];
    }
    const double mx = static_cast<double>(sumX / 4), my = static_cast<double>(sumY / 4);
    const double c = std::cos(f.theta), sn = std::sin(f.theta);
    for (int i = 0; i < 4; ++i) {
      const std::int32_t rx = TruncateTo<std::int32_t>(mx + c * (x[i] - mx) - sn * (y[i] - my));
      const std::int32_t ry = TruncateTo<std::int32_t>(my + sn * (x[i] - mx) + c * (y[i] - my));
      g.cornerX[i] = TruncateTo<std::int32_t>(mx + (rx - mx) * f.zoomX / 100.0);
      g.cornerY[i] = TruncateTo<std::int32_t>(my + (ry - my) * f.zoomY / 100.0);
    }
    return;
  }
  // The unrotated rectangle also serves a rotated picture as what it
  // covers before turning.
  PlaceRectangle(t, s, t.cellWidth, t.cellHeight, s.cellWidth, s.cellHeight, f.zoomX, f.zoomY, r, total, g);
  if (f.rotated) {
    std::int32_t tcx, tcy, scx, scy;
    RotationCentre(t, tcx, tcy);
    RotationCentre(s, scx, scy);
    g.centerX = InterpolatePicture(tcx, scx, r, total);
    g.centerY = InterpolatePicture(tcy, scy, r, total);
  }
}

void StoreDrawnGeometry(Game_Picture& p, const Frame& f) {
  const Geometry& g = f.g;
  if (f.freeForm) {
    for (int i = 0; i < 4; ++i) {
      p.drawnCornerX[i] = g.cornerX[i];
      p.drawnCornerY[i] = g.cornerY[i];
    }
    p.drawnLeft = *std::min_element(g.cornerX, g.cornerX + 4);
    p.drawnRight = *std::max_element(g.cornerX, g.cornerX + 4);
    p.drawnTop = *std::min_element(g.cornerY, g.cornerY + 4);
    p.drawnBottom = *std::max_element(g.cornerY, g.cornerY + 4);
  } else {
    p.drawnLeft = g.left;
    p.drawnRight = g.right;
    p.drawnTop = g.top;
    p.drawnBottom = g.bottom;
  }
  if (f.kind == Content::kString) {
    p.textBox.originX = static_cast<float>(g.textX);
    p.textBox.originY = static_cast<float>(g.textY);
  }
}

// The cell an image picture shows this frame, or -1 for none: the pattern,
// or the running pattern animation's, counted from 1. A pattern past the
// cells draws nothing.
std::int32_t PatternGraph(const Game_Picture& p) {
  const std::int32_t cells = p.cellGraphs.empty() ? 1 : static_cast<std::int32_t>(p.cellGraphs.size());
  std::int32_t pattern = p.pattern;
  if (p.effects.animInterval > 0) pattern = std::min(p.effects.animPattern, cells);
  if (pattern < 1 || pattern > cells) return -1;
  return p.cellGraphs.empty() ? p.graph : p.cellGraphs[static_cast<std::size_t>(pattern - 1)];
}

// The geometry is in game pixels; the screen is measured in device pixels
// and brought back to game pixels, so a magnified game culls at its own
// right and bottom edges.
bool Culled(const Frame& f) {
  const std::int32_t m = f.magnification;
  const Geometry& g = f.g;
  return std::min(g.left, g.right) > DeviceScreenWidth() / m || std::min(g.top, g.bottom) > DeviceScreenHeight() / m ||
         std::max(g.left, g.right) < 0 || std::max(g.top, g.bottom) < kCullTopMargin;
}

}  // namespace

int PictureLibraryBlendMode(std::int32_t pictureBlend) {
  static constexpr int kModes[5] = {1, 2, 3, 11, 10};
  return pictureBlend >= 0 && pictureBlend < 5 ? kModes[pictureBlend] : kModes[0];
}

bool PictureMaskModeOn() { return ScreenMask().maskMode != 0; }

void DrawPicture(Game_Picture& p, std::uint8_t drawFlag) {
  if (p.erased || p.unloaded) return;
  if (p.totalFrames < 1) p.totalFrames = 1;
  if (p.erasing) {
    // A fading picture stands still where its motion was heading.
    p.xStart = p.x;
    p.yStart = p.y;
    p.zoomXStart = p.zoomX;
    p.zoomYStart = p.zoomY;
    p.angleStart = p.angle;
    for (int i = 0; i < 4; ++i) {
      p.cornerXStart[i] = p.cornerX[i];
      p.cornerYStart[i] = p.cornerY[i];
    }
  }

  Frame f;
  f.remaining = std::max(0, p.remainingFrames);
  f.total = p.totalFrames;
  f.magnification = WindowMagnification();
  f.kind = p.isString   ? Content::kString
           : p.isWindow ? (p.shapeKind == -1 ? Content::kWindow : Content::kShape)
                        : Content::kImage;
  f.freeForm = f.kind == Content::kImage && p.freeForm != 0;
  f.target = TargetPose(p, f.freeForm);
  f.start = StartPose(p, f.freeForm);
  const EffectTerms effects = ApplyEffects(p, f.target, f.start, f.remaining, f.total);
  f.pivotPercent = effects.pivotPercent;
  f.zoomX = InterpolatePicture(f.target.zoomX, f.start.zoomX, f.remaining, f.total);
  f.zoomY = InterpolatePicture(f.target.zoomY, f.start.zoomY, f.remaining, f.total);
  f.theta = PictureRadians(InterpolatePicture(f.target.angle, f.start.angle, f.remaining, f.total));
  f.rotated =
      f.kind == Content::kImage && !f.freeForm && !(f.target.angle == f.start.angle && f.target.angle % kFullTurn == 0);

  PlacePicture(p, f);
  if (p.mapLinked) LinkToMap(p, f);
  ApplyPivotAndShift(f, effects);
  StoreDrawnGeometry(p, f);
  if (drawFlag == 0) return;

  p.drawnOpacity = 0;
  if (f.kind == Content::kImage) {
    f.graph = PatternGraph(p);
    if (f.graph == -1) return;
  }
  const std::int32_t opacity = InterpolatePicture(f.target.opacity, f.start.opacity, f.remaining, f.total);
  if (opacity <= 0) return;
  if (SoftModeInForce() != 0) {
    for (std::int32_t* c : {&f.g.left, &f.g.right, &f.g.centerX}) *c = std::clamp(*c, -kSoftLimitX, kSoftLimitX);
    for (std::int32_t* c : {&f.g.top, &f.g.bottom, &f.g.centerY}) *c = std::clamp(*c, -kSoftLimitY, kSoftLimitY);
  }
  if (f.kind == Content::kImage && !f.freeForm && !f.rotated && Culled(f)) return;

  TextGraphics& calls = CurrentTextGraphics();
  if (PictureMaskModeOn()) {
    if (p.maskMode == -1 || p.maskMode == 0)
      calls.EnableMaskScreen(0);
    else if (p.maskMode == 1)
      calls.EnableMaskScreen(1);
  }
  if (p.nearestFilter == 1) calls.SetDrawFilterMode(0);
  // A fading picture fades from its target opacity over the erase.
  const std::int32_t drawOpacity =
      p.erasing ? Clamp32(static_cast<std::int64_t>(f.target.opacity) * f.remaining / f.total) : opacity;
  calls.SetBlendMode(PictureLibraryBlendMode(p.blendMode), drawOpacity);
  p.drawnOpacity = drawOpacity;

  // Negative colour offsets darken through the tint; positive ones need a
  // second, additive pass of the same picture.
  std::int32_t factor[3] = {kFullTint, kFullTint, kFullTint};
  if (p.number < 0 && DataVersionFollows(DataVersionRule::NegativePicturesTakeScreenTone)) {
    const Game_SystemState& state = LiveSystemState();
    for (int c = 0; c < 3; ++c)
      if (state.toneCurrent[c] <= 0) factor[c] = kFullTint + state.toneCurrent[c];
  }
  std::int32_t offset[3];
  bool brightens = false;
  std::int32_t tint[3];
  // The sums and the product in 64 bits: a picture's colour is whatever a
  // script stored, so it may lie anywhere in the int range.
  for (int c = 0; c < 3; ++c) {
    const std::int64_t e = effects.color[c];
    const std::int64_t sum = std::int64_t{InterpolatePicture(f.target.color[c], f.start.color[c], f.remaining, f.total)} + e;
    offset[c] = Clamp32(sum);
    tint[c] = Clamp32(std::min<std::int64_t>(kFullTint, kFullTint + sum) * factor[c] / kFullTint);
    if (f.target.color[c] + e > 0 || f.start.color[c] + e > 0) brightens = true;
  }
  calls.SetDrawTint(tint[0], tint[1], tint[2]);
  DrawPass(p, f);
  if (brightens) {
    calls.SetDrawTint(std::max(0, offset[0]), std::max(0, offset[1]), std::max(0, offset[2]));
    calls.SetBlendMode(kLibraryBlendAdd, drawOpacity);
    DrawPass(p, f);
  }
  calls.SetBlendMode(kLibraryBlendNone, kFullTint);
  calls.SetDrawTint(kFullTint, kFullTint, kFullTint);
  if (p.nearestFilter == 1) calls.SetDrawFilterMode(GameBasicSettings().ByteAt(kSamplingModeByte));
}

}  // namespace GameRuntime
