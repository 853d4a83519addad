// The one-to-one image blit of the software renderer: checks, clipping,
// choice of the run-code or per-pixel path and of the variant, then the
// blend mode's loop.
#include "DxMemImgBlt.h"

#include <algorithm>

#include "DxMemImgBltPipeline.h"

namespace GameLib {

BltModeFunction BltModeFor(std::int32_t mode) {
  switch (mode) {
    case MEMIMG_BLEND_COPY:
      return BltDrawCopy;
    case MEMIMG_BLEND_ALPHA:
      return BltDrawAlpha;
    default:
      // Unknown and negative modes draw nothing, and so do the add,
      // subtract, multiply, inverted-source alpha and weighted multiply
      // modes until their rules are added here.
      return nullptr;
  }
}

namespace {

// The part of {x, y, x + width, y + height} inside both the draw area and
// the destination, computed in 64 bits so that no edge can overflow.
struct Clipped {
  std::int32_t left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
};

Clipped ClipToArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const MemImgRect& area,
                   const MEMIMG* dest) {
  const std::int64_t left = std::max<std::int64_t>({x, area.left, 0});
  const std::int64_t top = std::max<std::int64_t>({y, area.top, 0});
  const std::int64_t right = std::min<std::int64_t>(
      {static_cast<std::int64_t>(x) + std::max(width, 0), area.right, dest->width});
  const std::int64_t bottom = std::min<std::int64_t>(
      {static_cast<std::int64_t>(y) + std::max(height, 0), area.bottom, dest->height});
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
          static_cast<std::int32_t>(bottom)};
}

std::uint32_t ClampParam(std::int32_t p) {
  return static_cast<std::uint32_t>(p < 0 ? 0 : (p > 255 ? 255 : p));
}

}  // namespace

void MemImg_DrawImage(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, std::int32_t transFlag,
                      const MEMIMG* blendImage) {
  if (dest == nullptr || src == nullptr || dest->shared == nullptr || src->shared == nullptr) return;
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;

  if (ss->useTransparentColor == 0) transFlag = 0;
  if (ss->format != ds->format || ds->hasPalette != 0 || ds->hasAlpha != 0) return;

  // A blend image is read one byte per source pixel at the source's
  // coordinates, so it must have one byte per pixel and cover the source.
  if (blendImage != nullptr) {
    if (blendImage->shared == nullptr || MemImg_BytesPerPixel(blendImage->shared) != 1 ||
        blendImage->width < src->width || blendImage->height < src->height) {
      return;
    }
  }

  const MemImgRenderStateData& state = MemImgRenderState;
  const Clipped r = ClipToArea(x, y, src->width, src->height, state.drawArea, dest);
  if (r.Empty()) return;
  const std::int32_t w = r.right - r.left;
  const std::int32_t h = r.bottom - r.top;
  const std::int32_t sx = r.left - x;
  const std::int32_t sy = r.top - y;

  // The run table describes the whole shared image, so it drives only an
  // unclipped draw of an image that is not a sub-image.
  const bool runCodes = transFlag == 1 && ss->runTableValid == 1 && ss->runTable != nullptr && w == src->width &&
                        h == src->height && src->width == ss->width && src->height == ss->height &&
                        src->pixels == ss->pixelBuffer;

  if (ss->format != MEMIMG_FORMAT_RGB565 && ss->format != MEMIMG_FORMAT_XRGB8888) return;
  const BltSourceKind kind = ss->hasPalette != 0 ? BltSourceKind::Palette
                             : ss->hasAlpha != 0 ? BltSourceKind::Alpha
                                                 : BltSourceKind::Plain;
  if (kind == BltSourceKind::Palette && ss->palette == nullptr) return;

  const BltModeFunction draw = BltModeFor(state.blendMode);
  if (draw == nullptr) return;

  const std::uint32_t tint = state.tint;
  const std::uint32_t p = ClampParam(state.blendParam);
  const std::ptrdiff_t srcBytes = MemImg_BytesPerPixel(ss);
  const std::ptrdiff_t dstBytes = MemImg_BytesPerPixel(ds);

  BltCall call{};
  call.prm.palette = ss->palette;
  call.prm.transparentColor = ss->transparentColor;
  call.prm.tintRed = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintRed(tint)));
  call.prm.tintGreen = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintGreen(tint)));
  call.prm.tintBlue = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintBlue(tint)));
  call.prm.scaleP = MemImg_ScaleRow(static_cast<std::int32_t>(p));
  call.prm.signedScaleP = MemImg_SignedScaleRow(static_cast<std::int32_t>(p));
  call.prm.p = p;
  call.prm.factors = state.blendGraphFactors;
  call.format = ss->format;
  call.kind = kind;
  call.tint = !MemImg_TintIsOff(tint);
  call.blend = blendImage != nullptr;
  call.loop = runCodes ? BltLoop::Runs : (transFlag != 0 ? BltLoop::Keyed : BltLoop::All);
  call.dst = dest->pixels + static_cast<std::ptrdiff_t>(r.top) * ds->pitch + r.left * dstBytes;
  call.src = src->pixels + static_cast<std::ptrdiff_t>(sy) * ss->pitch + sx * srcBytes;
  call.dstPitch = ds->pitch;
  call.srcPitch = ss->pitch;
  if (blendImage != nullptr) {
    call.blendPixels = blendImage->pixels + static_cast<std::ptrdiff_t>(sy) * blendImage->shared->pitch + sx;
    call.blendPitch = blendImage->shared->pitch;
  }
  call.width = w;
  call.height = h;
  call.runCodes = runCodes ? ss->runTable : nullptr;
  draw(call);
}

}  // namespace GameLib
