// The graph filter dispatcher: handle checks, parameter reading, clipping,
// the pass loop, and the moves of pixels between graphs and CPU images that
// every CPU body shares.
#include "DxGraphicsFilter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxLog.h"
#include "DxMemImg.h"
#include "DxMemImgBltVector.h"

namespace GameLib {

namespace {

// Width and height of a graph or a shadow map; false for any other handle.
// Looking a graph up completes its pending load first.
bool TargetSize(int handle, int* width, int* height) {
  // On a false return neither output has been written.
  if (const GraphHandleData* graph = GetGraphHandleData(handle); graph != nullptr) {
    *width = graph->width;
    *height = graph->height;
    return true;
  }
  if (handle >= 0 && HandleTypeOf(handle) == HandleType_ShadowMap) {
    if (const ShadowMapHandleData* shadow = GetShadowMapHandleData(handle); shadow != nullptr) {
      *width = shadow->width;
      *height = shadow->height;
      return true;
    }
  }
  return false;
}

// Only whether the handle resolves matters; the sizes are dropped. The back screen is accepted by
// its value, as it is not a handle to look up.
bool IsPassTarget(int handle) {
  int width = 0;
  int height = 0;
  return handle == DX_SCREEN_BACK || TargetSize(handle, &width, &height);
}

// The divisor DownScale uses for the caller's value.
int DownScaleDivisor(int value) { return value <= 2 ? 2 : (value <= 4 ? 4 : 8); }

// A screen colour and an alpha as four reals in 0..1.
void ColorToReals(int color, int alpha, float* out) {
  int red = 0;
  int green = 0;
  int blue = 0;
  SplitScreenColor(static_cast<std::uint32_t>(color), &red, &green, &blue);
  out[0] = static_cast<float>(red) / 255.0f;
  out[1] = static_cast<float>(green) / 255.0f;
  out[2] = static_cast<float>(blue) / 255.0f;
  // Alpha is divided without clamping, so only 0 to 255 lands in 0..1; 128 gives about 0.502.
  out[3] = static_cast<float>(alpha) / 255.0f;
}

// Each channel is cut to its low byte and not clamped: 255 stays 255, but 256 becomes 0.
std::uint32_t PackArgb(int red, int green, int blue, int alpha) {
  return (static_cast<std::uint32_t>(alpha & 0xFF) << 24) | (static_cast<std::uint32_t>(red & 0xFF) << 16) |
         (static_cast<std::uint32_t>(green & 0xFF) << 8) | static_cast<std::uint32_t>(blue & 0xFF);
}

// The UV graph of the YUV kinds must be the source's size, half of it or a
// quarter of it, each side on its own.
bool UvSideFits(int uvSide, int sourceSide) {
  // The divisions round down: for a source side of 5, the sides 5, 2 and 1 fit. Because each side
  // is tested alone, a 160 x 480 UV graph passes for a 640 x 480 source.
  return uvSide == sourceSide || uvSide == sourceSide / 2 || uvSide == sourceSide / 4;
}

// Reads a filter kind's variable parameters; -1 for a UV graph that does
// not fit the source.
int ReadFilterParams(int kind, std::va_list args, int sourceWidth, int sourceHeight, FilterParams* p) {
  // The premultiplied kinds are the plain ones moved up by a fixed offset. Taking it off lets both
  // share one case below, and p->premultiplied carries the difference on to RunBody.
  int base = kind;
  if (kind >= static_cast<int>(GraphFilterType::BrightClip_PMA)) {
    base = kind - kPremultipliedFilterOffset;
    p->premultiplied = 1;
  }
  switch (static_cast<GraphFilterType>(base)) {
    case GraphFilterType::Mono:
      // The int arguments run on a scale of 255 and are turned into percent here: 255 becomes 100
      // and -51 becomes -20.
      p->monoCb = static_cast<float>(va_arg(args, int)) * 100.0f / 255.0f;
      p->monoCr = static_cast<float>(va_arg(args, int)) * 100.0f / 255.0f;
      break;
    case GraphFilterType::Gauss:
      p->gaussWidth = va_arg(args, int);
      // The strength arrives in hundredths: 150 becomes 1.5.
      p->gaussStrength = static_cast<float>(va_arg(args, int)) / 100.0f;
      break;
    case GraphFilterType::DownScale:
      p->downScaleDivisor = DownScaleDivisor(va_arg(args, int));
      break;
    case GraphFilterType::BrightClip: {
      p->brightClipCompare = va_arg(args, int);
      p->brightClipValue = static_cast<float>(va_arg(args, int));
      p->brightClipFill = va_arg(args, int);
      // Colour and alpha are taken from the list whatever the fill flag says, so a caller has to
      // pass both even when nothing is filled.
      const int color = va_arg(args, int);
      const int alpha = va_arg(args, int);
      if (p->brightClipFill != 0) ColorToReals(color, alpha, p->brightClipColor);
      break;
    }
    case GraphFilterType::BrightnessScale:
      p->brightnessMin = va_arg(args, int);
      p->brightnessMax = va_arg(args, int);
      break;
    case GraphFilterType::Hsb:
      p->hsbHueKind = va_arg(args, int);
      p->hsbHue = static_cast<float>(va_arg(args, int));
      p->hsbSaturation = static_cast<float>(va_arg(args, int)) * 100.0f / 255.0f;
      p->hsbBrightness = static_cast<float>(va_arg(args, int)) * 100.0f / 255.0f;
      break;
    case GraphFilterType::Invert:
      break;
    case GraphFilterType::Level:
      p->levelMin = static_cast<float>(va_arg(args, int));
      p->levelMax = static_cast<float>(va_arg(args, int));
      // The gamma arrives in hundredths, 100 meaning 1.0, while the four limits are passed on at
      // their own scale.
      p->levelGamma = static_cast<float>(va_arg(args, int)) / 100.0f;
      p->levelOutMin = static_cast<float>(va_arg(args, int));
      p->levelOutMax = static_cast<float>(va_arg(args, int));
      break;
    case GraphFilterType::TwoColor: {
      p->twoColorThreshold = static_cast<float>(va_arg(args, int));
      // The arguments are taken in separate statements because the order in which C++ evaluates
      // the arguments of one call is not fixed, and the list must be read from left to right.
      const int low = va_arg(args, int);
      const int lowAlpha = va_arg(args, int);
      const int high = va_arg(args, int);
      const int highAlpha = va_arg(args, int);
      ColorToReals(low, lowAlpha, p->twoColorLow);
      ColorToReals(high, highAlpha, p->twoColorHigh);
      break;
    }
    case GraphFilterType::GradientMap:
      p->gradientGraph = va_arg(args, int);
      p->gradientReverse = va_arg(args, int);
      break;
    case GraphFilterType::Replacement: {
      int v[8];
      // Eight ints in the order red, green, blue, alpha: first the colour to look for, then the
      // one to put in its place.
      for (int& value : v) value = va_arg(args, int);
      p->replaceTarget = PackArgb(v[0], v[1], v[2], v[3]);
      p->replaceWith = PackArgb(v[4], v[5], v[6], v[7]);
      break;
    }
    case GraphFilterType::PremultipliedAlpha:
    case GraphFilterType::InterpolatedAlpha:
      break;
    case GraphFilterType::YuvToRgb:
    case GraphFilterType::YuvToRgbRightAlpha:
      // No UV graph comes with these two kinds; -1 tells the shared YUV body so.
      p->uvGraph = -1;
      break;
    case GraphFilterType::YuvToRgbUV:
    case GraphFilterType::YuvToRgbUVRightAlpha: {
      p->uvGraph = va_arg(args, int);
      int uvWidth = 0;
      int uvHeight = 0;
      // A handle whose size cannot be read fails here as well, so the YUV body does not run with a
      // UV graph that is gone.
      if (GetGraphSize(p->uvGraph, &uvWidth, &uvHeight) < 0 || !UvSideFits(uvWidth, sourceWidth) ||
          !UvSideFits(uvHeight, sourceHeight)) {
        return -1;
      }
      break;
    }
    case GraphFilterType::Bicubic:
      p->bicubic[0] = va_arg(args, int);
      p->bicubic[1] = va_arg(args, int);
      break;
    case GraphFilterType::Lanczos3:
      p->lanczos3[0] = va_arg(args, int);
      p->lanczos3[1] = va_arg(args, int);
      break;
    case GraphFilterType::SSAO:
      p->ssaoGraph = va_arg(args, int);
      // A float passed through variable arguments is promoted to double, so it must be read as
      // double and narrowed afterwards.
      for (float& value : p->ssaoValues) value = static_cast<float>(va_arg(args, double));
      p->ssaoColor = va_arg(args, int);
      p->ssaoLast = static_cast<float>(va_arg(args, double));
      p->ssaoGraph2 = p->ssaoGraph;
      break;
    case GraphFilterType::FloatColorScale:
      for (float& value : p->floatColorScale) value = static_cast<float>(va_arg(args, double));
      break;
    // A kind without a case takes no parameters and still succeeds here; RunBody then returns -1
    // for it.
    default:
      break;
  }
  return 0;
}

// Runs the body of the info's kind once.
int RunBody(FilterPassInfo* info, const FilterParams& p) {
  const int kind = info->kind;
  if (info->blendFlag != 0) {
    // The RGBA mix is the only blend with parameters of its own, so it is picked out in its plain
    // and its premultiplied form; the other blends share one body that tells them apart by
    // info->kind.
    const int premultiplied = kind >= kPremultipliedBlendOffset ? 1 : 0;
    if (kind == static_cast<int>(GraphBlendType::RGBAMix) ||
        kind == static_cast<int>(GraphBlendType::RGBAMix) + kPremultipliedBlendOffset) {
      return BlendPass_RGBAMix(info, p.rgbaMix[0], p.rgbaMix[1], p.rgbaMix[2], p.rgbaMix[3], premultiplied);
    }
    return BlendPass_Basic(info, premultiplied);
  }
  // info->kind keeps the caller's value with the offset in it, so the offset is taken off again
  // here to match the cases.
  const int base = kind >= static_cast<int>(GraphFilterType::BrightClip_PMA) ? kind - kPremultipliedFilterOffset : kind;
  const int pm = p.premultiplied;
  switch (static_cast<GraphFilterType>(base)) {
    case GraphFilterType::Mono: return FilterPass_Mono(info, p.monoCb, p.monoCr);
    case GraphFilterType::Gauss: return FilterPass_Gauss(info, p.gaussWidth, p.gaussStrength);
    case GraphFilterType::DownScale: return FilterPass_DownScale(info, p.downScaleDivisor);
    case GraphFilterType::BrightClip:
      return FilterPass_BrightClip(info, p.brightClipCompare, p.brightClipValue, p.brightClipFill, p.brightClipColor,
                                   pm);
    case GraphFilterType::BrightnessScale: return FilterPass_BrightnessScale(info, p.brightnessMin, p.brightnessMax, pm);
    case GraphFilterType::Hsb:
      return FilterPass_Hsb(info, p.hsbHueKind, p.hsbHue, p.hsbSaturation, p.hsbBrightness, pm);
    case GraphFilterType::Invert: return FilterPass_Invert(info, pm);
    case GraphFilterType::Level:
      return FilterPass_Level(info, p.levelMin, p.levelMax, p.levelGamma, p.levelOutMin, p.levelOutMax, pm);
    case GraphFilterType::TwoColor:
      return FilterPass_TwoColor(info, p.twoColorThreshold, p.twoColorLow, p.twoColorHigh, pm);
    case GraphFilterType::GradientMap: return FilterPass_GradientMap(info, p.gradientGraph, p.gradientReverse, pm);
    case GraphFilterType::Replacement: return FilterPass_Replacement(info, p.replaceTarget, p.replaceWith, pm);
    case GraphFilterType::PremultipliedAlpha: return FilterPass_PremultipliedAlpha(info);
    case GraphFilterType::InterpolatedAlpha: return FilterPass_InterpolatedAlpha(info);
    case GraphFilterType::YuvToRgb:
    case GraphFilterType::YuvToRgbUV:
    case GraphFilterType::YuvToRgbRightAlpha:
    case GraphFilterType::YuvToRgbUVRightAlpha: return FilterPass_YuvToRgb(info, p.uvGraph);
    case GraphFilterType::Bicubic: return FilterPass_Bicubic(info, p.bicubic[0], p.bicubic[1]);
    case GraphFilterType::Lanczos3: return FilterPass_Lanczos3(info, p.lanczos3[0], p.lanczos3[1]);
    case GraphFilterType::SSAO:
      return FilterPass_SSAO(info, p.ssaoGraph, p.ssaoValues[0], p.ssaoValues[1], p.ssaoValues[2], p.ssaoValues[3],
                             p.ssaoColor, p.ssaoLast, p.ssaoGraph2);
    case GraphFilterType::FloatColorScale: return FilterPass_FloatColorScale(info, p.floatColorScale);
    // The pass loop turns this into a failed operation with a log line.
    default: return -1;
  }
}

// All public entry points end here. It resolves the graphs, clips the rectangle, reads the kind's
// parameters into FilterParams, fills the pass info and then runs the passes. The result is -1 for
// bad input or a failed pass, and 0 for success as well as for a rectangle that clipping leaves
// empty.
int ApplyGraphFilterCoreV(int blendFlag, int source, int blendGraph, int dest, int blendRatio, int kind, int left,
                          int top, int right, int bottom, int blendX, int blendY, const int further[4], int destX,
                          int destY, std::va_list args) {
  int sourceWidth = 0;
  int sourceHeight = 0;
  if (!TargetSize(source, &sourceWidth, &sourceHeight)) return -1;
  // A movie-fed source is read at its current frame.
  Graphics_AdvanceGraphMovie(GetGraphHandleData(source));
  int destWidth = 0;
  int destHeight = 0;
  if (dest == DX_SCREEN_BACK) {
    GetMainScreenSize(&destWidth, &destHeight);
  } else if (!TargetSize(dest, &destWidth, &destHeight)) {
    return -1;
  }
  // The draw target's own pending load is completed by the lookup.
  const int drawTarget = GetDrawTargetHandle();
  GraphHandleData* drawTargetGraph = drawTarget >= 0 ? GetGraphHandleData(drawTarget) : nullptr;
  // A rectangle that is empty or reversed as passed in is an error, while one that becomes empty
  // through clipping below is a success with nothing to do.
  if (right <= left || bottom <= top) return -1;

  GraphHandleData* blendData = nullptr;
  if (blendFlag != 0) {
    blendData = GetGraphHandleData(blendGraph);
    // A blend needs its second graph and a kind from the blend range; a filter is checked against
    // its own range further down.
    if (blendData == nullptr || kind < 0 || kind >= kGraphBlendKindCount) return -1;
    Graphics_AdvanceGraphMovie(blendData);
  } else if (kind < 0 || kind >= kGraphFilterKindCount) {
    return -1;
  }
  const float ratio = static_cast<float>(std::clamp(blendRatio, 0, 255)) / 255.0f;

  // Clipping: a negative corner on either side moves the other side with it.
  // The moves are held to the int range: a corner near its start moves the
  // other side past its end, beyond any image, where a wrapped one would
  // land back inside.
  const auto moved = [](int value, int by) { return SaturateToInt32(std::int64_t{value} - by); };
  // The source corner is pulled in to 0 and the destination follows by the same distance: left -10
  // with destX 0 becomes left 0 with destX 10. The blend position moves along.
  if (left < 0) {
    destX = moved(destX, left);
    blendX = moved(blendX, left);
    left = 0;
  }
  if (top < 0) {
    destY = moved(destY, top);
    blendY = moved(blendY, top);
    top = 0;
  }
  // This has to come after the source step, which may already have brought the destination back
  // inside. With left -10 and destX -25, the first step gives 0 and -15, and this one gives left
  // 15 and destX 0.
  if (destX < 0) {
    left = moved(left, destX);
    blendX = moved(blendX, destX);
    destX = 0;
  }
  if (destY < 0) {
    top = moved(top, destY);
    blendY = moved(blendY, destY);
    destY = 0;
  }
  if (right <= left || bottom <= top) return 0;
  // Only the far edges are cut to the source here. The near edges were raised to 0 above, and a
  // start beyond the image ends the call below.
  right = std::min(right, sourceWidth);
  bottom = std::min(bottom, sourceHeight);
  if (left >= sourceWidth || top >= sourceHeight || right <= 0 || bottom <= 0 || destX >= destWidth ||
      destY >= destHeight) {
    return 0;
  }
  int width = right - left;
  int height = bottom - top;
  if (width <= 0 || height <= 0) return 0;

  // What fits at the destination; DownScale writes a reduced rectangle.
  const bool downScale = blendFlag == 0 && kind == static_cast<int>(GraphFilterType::DownScale);
  int divisor = 1;
  if (downScale) {
    // The divisor is needed for clipping, before the parameters are read properly. Reading it from
    // a copy leaves the original list at its first argument for ReadFilterParams.
    std::va_list peek;
    va_copy(peek, args);
    divisor = DownScaleDivisor(va_arg(peek, int));
    va_end(peek);
  }
  // The test uses the written size and the cut is scaled back to source pixels. With divisor 4, a
  // width of 100 writes 25 columns; if only 20 fit, the width becomes 80. The sum is made in 64
  // bits so that it cannot overflow.
  if (static_cast<std::int64_t>(width / divisor) + destX > destWidth) {
    width = (destWidth - destX) * divisor;
    right = left + width;
  }
  if (static_cast<std::int64_t>(height / divisor) + destY > destHeight) {
    height = (destHeight - destY) * divisor;
    bottom = top + height;
  }
  if (width <= 0 || height <= 0) return 0;

  FilterParams params{};
  if (blendFlag != 0) {
    if (kind == static_cast<int>(GraphBlendType::RGBAMix) ||
        kind == static_cast<int>(GraphBlendType::RGBAMix) + kPremultipliedBlendOffset) {
      // A blend does not go through ReadFilterParams; the four channel selectors of the RGBA mix
      // are the only variable arguments it reads.
      for (std::int32_t& select : params.rgbaMix) select = va_arg(args, int);
    }
  } else if (ReadFilterParams(kind, args, sourceWidth, sourceHeight, &params) < 0) {
    return -1;
  }

  FilterPassInfo info{};
  info.backendSwitch = 1;
  info.backendValue = 0;
  info.blendFlag = blendFlag != 0 ? 1 : 0;
  info.kind = kind;
  info.passSource = source;
  info.blendGraph = blendFlag != 0 ? blendGraph : -1;
  info.passDest = dest;
  info.inPlaceDownScale = downScale ? 1 : 0;
  info.blendRatio = ratio;
  // From here on the rectangle is the clipped one, in source pixels; destX and destY were moved
  // along with it.
  info.sourceRect = standin::RECT{left, top, right, bottom};
  info.downScaleDivisor = downScale ? divisor : 1;
  info.blendX = blendX;
  info.blendY = blendY;
  for (int i = 0; i < 4; ++i) info.further[i] = further[i];
  info.destX = destX;
  info.destY = destY;
  info.sourceGraph = GetGraphHandleData(source);
  info.destGraph = dest == DX_SCREEN_BACK ? nullptr : GetGraphHandleData(dest);
  info.blendGraphData = blendData;
  info.drawTargetGraph = drawTargetGraph;
  // Runs once the whole record is filled, since it gets both the info and the parameters. The loop
  // reads info.passCount only after this call.
  FilterDevice_Begin(&info, &params);

  int result = 0;
  int passSource = source;
  int lastDest = dest;
  int lastResult = 0;
  for (int pass = 0; pass < info.passCount; ++pass) {
    int passDest = dest;
    info.passIndex = pass;
    // The device layer may redirect what this pass reads and writes. Both values are preset to the
    // plain case, the last pass's output as source and the operation's destination as target. A
    // refusal, or a target that does not resolve, ends the loop.
    if (FilterDevice_PassTarget(&info, &passSource, &passDest) < 0 || !IsPassTarget(passDest)) {
      result = -1;
      break;
    }
    // A later pass that reads what the previous one wrote into the
    // operation's destination finds it at the destination position, not at
    // the source rectangle's place.
    if (pass > 0 && passSource == dest) {
      info.sourceRect = standin::RECT{destX, destY, destX + width, destY + height};
    }
    info.passSource = passSource;
    info.passDest = passDest;
    // The graph pointers are looked up again for each pass, because the handles may have been
    // redirected. The back screen has no graph record and is passed as null.
    info.sourceGraph = passSource == DX_SCREEN_BACK ? nullptr : GetGraphHandleData(passSource);
    info.destGraph = passDest == DX_SCREEN_BACK ? nullptr : GetGraphHandleData(passDest);
    lastResult = RunBody(&info, params);
    // A body that failed (parameters it cannot use, a gradient graph that is
    // gone, images it could not read) left its work undone: the operation
    // fails too, and the log says so.
    if (lastResult < 0) {
      AddLogTextUTF16(u"グラフィックフィルターの処理に失敗しました\n");
      result = -1;
    }
    // Remembered for FilterDevice_Finish, which gets the place the last pass really wrote to, and
    // as the source of the next pass. A failed body does not leave the loop, so this runs for it
    // too.
    lastDest = passDest;
    passSource = passDest;
  }
  // Reached after a broken-off loop as well, so every FilterDevice_Begin is matched by these two
  // calls.
  FilterDevice_EndState();
  FilterDevice_Finish(&info, source, dest, lastDest, lastResult);
  return result;
}

constexpr int kNoFurther[4] = {0, 0, 0, 0};

}  // namespace

// Filters the whole graph in place: source and destination are the same handle, the rectangle is
// the full size and both positions are 0.
int ApplyGraphFilter(int graph, int kind, ...) {
  int width = 0;
  int height = 0;
  if (GetGraphSize(graph, &width, &height) < 0) return -1;
  std::va_list args;
  va_start(args, kind);
  const int result =
      ApplyGraphFilterCoreV(0, graph, -1, graph, 0, kind, 0, 0, width, height, 0, 0, kNoFurther, 0, 0, args);
  va_end(args);
  return result;
}

// The rectangle is the whole source, placed at the destination's corner. A smaller destination
// cuts it in the core; a larger one keeps its remaining pixels out of the rectangle.
int ApplyGraphFilterBlt(int source, int dest, int kind, ...) {
  int width = 0;
  int height = 0;
  if (GetGraphSize(source, &width, &height) < 0) return -1;
  std::va_list args;
  va_start(args, kind);
  const int result =
      ApplyGraphFilterCoreV(0, source, -1, dest, 0, kind, 0, 0, width, height, 0, 0, kNoFurther, 0, 0, args);
  va_end(args);
  return result;
}

// The rectangle is passed on unchecked, as the core rejects an empty one and clips one that
// reaches outside.
int ApplyGraphFilterRectBlt(int source, int dest, int left, int top, int right, int bottom, int destX, int destY,
                            int kind, ...) {
  std::va_list args;
  va_start(args, kind);
  const int result = ApplyGraphFilterCoreV(0, source, -1, dest, 0, kind, left, top, right, bottom, 0, 0, kNoFurther,
                                           destX, destY, args);
  va_end(args);
  return result;
}

// The form with every parameter, for filters and blends alike. The kind's own arguments must
// follow destY, because va_start begins after the last named parameter.
int ApplyGraphFilterCore(int blendFlag, int source, int blendGraph, int dest, int blendRatio, int kind, int left,
                         int top, int right, int bottom, int blendX, int blendY, int further0, int further1,
                         int further2, int further3, int destX, int destY, ...) {
  const int further[4] = {further0, further1, further2, further3};
  std::va_list args;
  va_start(args, destY);
  const int result = ApplyGraphFilterCoreV(blendFlag, source, blendGraph, dest, blendRatio, kind, left, top, right,
                                           bottom, blendX, blendY, further, destX, destY, args);
  va_end(args);
  return result;
}

// ---- CPU images -------------------------------------------------------------------------------------

namespace {

// Copies a locked rectangle of the device (any colour format the lock
// describes) into the A8R8G8B8 image at (x, y); formats without alpha read
// as opaque.
int CopyLocked(const BASEIMAGE& locked, BASEIMAGE* image, int x, int y) {
  const standin::RECT all{0, 0, locked.Width, locked.Height};
  return ConvertPixelFormatBlt(image->Pixels, image->Pitch, &image->ColorData, locked.Pixels, locked.Pitch,
                               &locked.ColorData, nullptr, 0, nullptr, x, y, &all, 0, 0, 0, 0, 0);
}

// Reads the rectangle through the front end's draw-target lock, one lock
// for the whole rectangle.
int ReadLocked(int graph, const standin::RECT& r, BASEIMAGE* image) {
  BASEIMAGE locked{};
  // A failed lock returns without an unlock; a successful one is unlocked before the copy's result
  // is looked at, so a failed conversion does not leave the target locked.
  if (Graphics_LockDrawTarget(r, &locked, graph, 0, 0, 1, 0) < 0) return -1;
  const int result = CopyLocked(locked, image, 0, 0);
  Graphics_UnlockDrawTarget();
  return result;
}

// Reads the rectangle of a graph held in device textures one texture at a
// time: a lock maps a single texture, and a graph larger than the largest
// texture is spread over several. Each piece's share of the rectangle lands
// at its place relative to the rectangle's corner.
int ReadLockedPieces(int graph, const GraphHandleData& data, const standin::RECT& r, BASEIMAGE* image) {
  const GraphImageOrig& orig = *data.image;
  // Without pieces there is nothing to lock, and reporting success would pass off the fresh image
  // as the graph's content.
  if (orig.pieceCount < 1 || orig.pieces == nullptr) return -1;
  for (int i = 0; i < orig.pieceCount; ++i) {
    const GraphTexturePiece& p = orig.pieces[i];
    // A piece's position counts from the corner of the whole image; taking off the part of the
    // image that this graph uses gives it in graph pixels, the same space as the rectangle.
    const int left = p.x - data.useX;
    const int top = p.y - data.useY;
    // The part is where piece and rectangle overlap. With two pieces 1024 wide side by side and a
    // rectangle from 1000 to 1100, the first gives columns 1000 to 1024, written at 0, and the
    // second 1024 to 1100, written at 24.
    const standin::RECT part{std::max<int>(r.left, left), std::max<int>(r.top, top),
                             std::min<int>(r.right, left + p.width), std::min<int>(r.bottom, top + p.height)};
    if (part.left >= part.right || part.top >= part.bottom) continue;
    BASEIMAGE locked{};
    // The last argument picks the texture to lock, here piece i. A failure on any piece fails the
    // whole read, since the image would have a hole.
    if (Graphics_LockDrawTarget(part, &locked, graph, 0, 0, 1, i) < 0) return -1;
    const int result = CopyLocked(locked, image, part.left - r.left, part.top - r.top);
    Graphics_UnlockDrawTarget();
    if (result < 0) return -1;
  }
  return 0;
}

}  // namespace

int FilterPass_ReadGraphRect(int graph, BASEIMAGE* image, const standin::RECT* rect) {
  *image = BASEIMAGE{};
  // Stays null when the pixels are held by the device. The choice between copying from memory and
  // locking is made on it further down.
  const MEMIMG* pixels = nullptr;
  const GraphHandleData* data = nullptr;
  int width = 0;
  int height = 0;
  const bool device = Graphics_IsDeviceDrawing() != 0;
  if (graph == DX_SCREEN_BACK) {
    if (!device) {
      pixels = &SoftwareDrawTargets.screen;
      if (MemImg_IsReady(pixels) == 0) return -1;
    }
    GetMainScreenSize(&width, &height);
  } else {
    data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr) return -1;
    // A graph held in memory has its pixels in softImage and is copied from there; a device image
    // leaves pixels null and is read through locks.
    if (data->image->desc.deviceImage == 0) {
      pixels = &data->softImage;
      if (MemImg_IsReady(pixels) == 0) return -1;
    }
    width = data->width;
    height = data->height;
  }
  const standin::RECT r = rect != nullptr ? *rect : standin::RECT{0, 0, width, height};
  // The rectangle must lie inside the image, as a lock asks.
  if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.left >= r.right || r.top >= r.bottom) {
    return -1;
  }
  // The rectangle has been checked by now, so both sizes are at least 1 and no larger than the
  // image.
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  if (BaseImage_CreateARGB8(w, h, image) < 0) return -1;
  int result = -1;
  // data is null only for the screen, which is read with a single lock; a graph may be spread over
  // several textures and goes piece by piece.
  if (pixels == nullptr && data != nullptr) {
    result = ReadLockedPieces(graph, *data, r, image);
  } else if (pixels == nullptr) {
    result = ReadLocked(graph, r, image);
  } else {
    // The view is laid over the new image's own pixels, so the copy lands directly in the caller's
    // image and only the view has to be released.
    MEMIMG view{};
    result = MemImg_Setup(&view, w, h, image->Pitch, 0, MEMIMG_FORMAT_XRGB8888, 0, 1, 0, image->Pixels);
    if (result >= 0) {
      result = MemImg_CopyImage(&view, pixels, &r, 0, 0);
      MemImg_Release(&view);
    }
  }
  // On failure the caller gets no half-filled image to free.
  if (result < 0) {
    BaseImage_Free(image);
    return -1;
  }
  return 0;
}

// Relies on the three images being either empty or owned by this pass, which
// FilterPass_SetupImages establishes before it creates the first one.
void FilterPass_FreeImages(FilterPassInfo* info) {
  BaseImage_Free(&info->sourceImage);
  BaseImage_Free(&info->blendImage);
  BaseImage_Free(&info->destImage);
}

// Prepares the CPU images of one pass: the source, the blend graph for a blend, and a destination
// that is either fresh or read back. The body fills destImage and FilterPass_CommitImages writes
// it out and frees everything. A negative width or height means the output is as large as the area
// read.
int FilterPass_SetupImages(FilterPassInfo* info, int newDest, int width, int height, const standin::RECT* rect) {
  const standin::RECT area = rect != nullptr ? *rect : info->sourceRect;
  if (width >= 0 && height >= 0) {
    info->outWidth = width;
    info->outHeight = height;
  } else {
    info->outWidth = area.right - area.left;
    info->outHeight = area.bottom - area.top;
  }
  // All three are emptied before any read, so that a failure halfway can free them together
  // without touching leftovers of an earlier pass.
  info->sourceImage = BASEIMAGE{};
  info->blendImage = BASEIMAGE{};
  info->destImage = BASEIMAGE{};
  bool ok = FilterPass_ReadGraphRect(info->passSource, &info->sourceImage, &area) >= 0;
  if (ok && info->blendFlag != 0) ok = FilterPass_ReadGraphRect(info->blendGraph, &info->blendImage, &area) >= 0;
  if (ok) {
    // A body that writes every output pixel asks for a new image. Otherwise the present content is
    // read back, and that area must lie fully inside the destination or the set-up fails.
    if (newDest != 0) {
      ok = BaseImage_CreateARGB8(info->outWidth, info->outHeight, &info->destImage) >= 0;
    } else {
      const standin::RECT destArea{info->destX, info->destY, info->destX + info->outWidth,
                                   info->destY + info->outHeight};
      ok = FilterPass_ReadGraphRect(info->passDest, &info->destImage, &destArea) >= 0;
    }
  }
  if (!ok) {
    FilterPass_FreeImages(info);
    return -1;
  }
  return 0;
}

// Ends what FilterPass_SetupImages began. The source and blend images go first, as only the result
// is still needed, and a pass without a result has nothing to write.
int FilterPass_CommitImages(FilterPassInfo* info) {
  BaseImage_Free(&info->sourceImage);
  BaseImage_Free(&info->blendImage);
  BASEIMAGE& image = info->destImage;
  if (image.Pixels == nullptr) return 0;
  if (info->passDest == DX_SCREEN_BACK) {
    if (Graphics_IsDeviceDrawing() != 0) {
      // Blend mode 14 puts colour and alpha down unchanged.
      const int mode = GraphicsDrawState.blendMode;
      const int param = GraphicsDrawState.blendParam;
      SetBlendModeAndParam(14, 255);
      DrawBaseImageAt(info->destX, info->destY, &image);
      SetBlendModeAndParam(mode, param);
    } else {
      // The software renderer has no mode that copies alpha: the pixels are
      // converted into the screen directly.
      MemImg_CopyFromBaseImage(&image, nullptr, &SoftwareDrawTargets.screen, 0, 0, info->outWidth, info->outHeight,
                               info->destX, info->destY, 0);
    }
  } else {
    // Covers the output size and not the source rectangle; the two differ when the set-up was
    // given a size of its own.
    const standin::RECT whole{0, 0, info->outWidth, info->outHeight};
    Graphics_TransferBaseImage(whole, info->destX, info->destY, info->passDest, &image, nullptr, 0, 0);
  }
  BaseImage_Free(&image);
  return 0;
}

namespace {

// Pixels whose bytes are those of the CPU images: 32-bit with alpha, no
// palette, rows going down.
bool InCpuLayout(const MEMIMG* image) {
  if (MemImg_IsReady(image) == 0) return false;
  const MEMIMG_SHARED* shared = image->shared;
  // The format alone does not settle it: alpha, the lack of a palette and the row direction are
  // held apart from it. The positive pitch is also what Crosses needs to find the end of a buffer.
  return shared->format == MEMIMG_FORMAT_XRGB8888 && shared->hasAlpha != 0 && shared->hasPalette == 0 &&
         shared->pitch > 0;
}

// The software view of a graph that a read of `area` would copy byte for
// byte; null when the read would convert, fail or touch the screen.
const MEMIMG* ReadableView(int graph, const standin::RECT& area) {
  if (graph == DX_SCREEN_BACK) return nullptr;
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr || data->image->desc.deviceImage != 0) return nullptr;
  if (!InCpuLayout(&data->softImage)) return nullptr;
  // The same bounds that FilterPass_ReadGraphRect asks for, so a rectangle it would refuse is not
  // taken on the direct way.
  if (area.left < 0 || area.top < 0 || area.right > data->width || area.bottom > data->height) return nullptr;
  return &data->softImage;
}

// True when reading at `from` and writing at `to` may meet in one buffer at
// different pixels, so that a pass could read what it wrote itself.
bool Crosses(const MEMIMG_SHARED* read, const std::uint8_t* from, const MEMIMG_SHARED* written,
             const std::uint8_t* to) {
  // The end is the start plus pitch times height, worked out in pointer width so that a large
  // image does not overflow an int.
  const std::uint8_t* readEnd = read->pixelBuffer + static_cast<std::ptrdiff_t>(read->pitch) * read->height;
  const std::uint8_t* writtenEnd = written->pixelBuffer + static_cast<std::ptrdiff_t>(written->pitch) * written->height;
  const bool overlap = read->pixelBuffer < writtenEnd && written->pixelBuffer < readEnd;
  // Overlap alone does no harm: with the same start and the same pitch, each pixel is read and
  // written at one address. A shift or a different pitch would let a row read pixels that the pass
  // has already changed.
  return overlap && (from != to || read->pitch != written->pitch);
}

}  // namespace

// Offers a blend pass the graphs' own rows and so saves the three image copies. On false the
// caller has to use FilterPass_SetupImages and FilterPass_CommitImages, and rows must not be used,
// as part of it may already be filled. On true the result is written in place and there is nothing
// to commit.
bool FilterPass_DirectRows(FilterPassInfo* info, FilterDirectRows* rows) {
  if (!MemImg_VectorLoopsOn() || info->blendFlag == 0 || GraphicsSetupState.setUp == 0) return false;
  if (info->passDest == DX_SCREEN_BACK) return false;
  const standin::RECT area = info->sourceRect;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const MEMIMG* source = ReadableView(info->passSource, area);
  // The blend graph is read over the same area as the source, as in FilterPass_SetupImages, and is
  // looked at only if the source qualifies.
  const MEMIMG* blend = source != nullptr ? ReadableView(info->blendGraph, area) : nullptr;
  if (blend == nullptr) return false;
  GraphHandleData* destData = GetGraphHandleData(info->passDest, 1);
  if (destData == nullptr || destData->image == nullptr || destData->image->desc.deviceImage != 0 ||
      destData->image->desc.cubeMap != 0) {
    return false;
  }
  // The destination is taken as the whole image behind the graph, so the position below needs the
  // graph's own offset inside it.
  MEMIMG* target = &destData->image->softImage;
  if (!InCpuLayout(target)) return false;
  // The transfer would clip to the graph and then to its image: a pass that
  // either cuts takes the general way.
  if (info->destX < 0 || info->destY < 0 || info->destX + width > destData->width ||
      info->destY + height > destData->height) {
    return false;
  }
  // Turns graph pixels into image pixels: for a graph that starts at column 64 of its image, destX
  // 10 means column 74.
  const int x = info->destX + destData->useX;
  const int y = info->destY + destData->useY;
  if (x < 0 || y < 0 || x + width > target->width || y + height > target->height) return false;
  rows->source = MemImg_PixelAddress(source, area.left, area.top);
  rows->blend = MemImg_PixelAddress(blend, area.left, area.top);
  rows->dest = MemImg_PixelAddress(target, x, y);
  // Source and blend are each tested against the destination; they may overlap one another freely,
  // since both are only read.
  if (Crosses(source->shared, rows->source, target->shared, rows->dest) ||
      Crosses(blend->shared, rows->blend, target->shared, rows->dest)) {
    return false;
  }
  rows->sourcePitch = source->shared->pitch;
  rows->blendPitch = blend->shared->pitch;
  rows->destPitch = target->shared->pitch;
  rows->destImage = target;
  rows->sourceImage = source;
  // The general way sets these in FilterPass_SetupImages, which this path skips, so they are
  // filled in here.
  info->outWidth = width;
  info->outHeight = height;
  return true;
}

// Puts the cached Gauss kernel, the gamma table, the shader state and the log of device calls back
// to their starting values, so that one test does not see what another left behind.
void Filter_ResetForTests() {
  FilterGaussKernel = GaussKernelCache{};
  FilterDeviceCalls = FilterDeviceCallLog{};
  FilterShaders_Reset();
  FilterLevelGamma = LevelGammaTable{};
}

}  // namespace GameLib
