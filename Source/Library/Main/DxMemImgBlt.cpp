// The one-to-one image blit of the software renderer: checks, clipping,
// choice of the run-code or per-pixel path and of the variant, then the
// blend mode's loop. Also the set-up that the stretched blit shares.
#include "DxMemImgBlt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "DxMemImgBltPipeline.h"
#include "DxMemory.h"

namespace GameLib {

BltModeFunction BltModeFor(std::int32_t mode) {
  switch (mode) {
    case MEMIMG_BLEND_COPY:
      return BltDrawCopy;
    case MEMIMG_BLEND_ALPHA:
      return BltDrawAlpha;
    case MEMIMG_BLEND_ADD:
      return BltDrawAdd;
    case MEMIMG_BLEND_SUB:
      return BltDrawSub;
    case MEMIMG_BLEND_MUL:
      return BltDrawMul;
    case MEMIMG_BLEND_INVSRC:
      return BltDrawInvSrc;
    case MEMIMG_BLEND_MULA:
      return BltDrawWeightedMul;
    default:
      // 5 to 9, above 11 and negative modes draw nothing.
      return nullptr;
  }
}

BltRect BltClip(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, const MEMIMG* dest) {
  const MemImgRect& area = MemImgRenderState.drawArea;
  left = std::max<std::int64_t>({left, area.left, 0});
  top = std::max<std::int64_t>({top, area.top, 0});
  right = std::min<std::int64_t>({right, area.right, dest->width});
  bottom = std::min<std::int64_t>({bottom, area.bottom, dest->height});
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
          static_cast<std::int32_t>(bottom)};
}

namespace {

std::uint32_t ClampParam(std::int32_t p) {
  return static_cast<std::uint32_t>(p < 0 ? 0 : (p > 255 ? 255 : p));
}

}  // namespace

BltModeFunction BltPrepare(BltCall& call, const MEMIMG* dest, const MEMIMG* src, const MEMIMG* blendImage) {
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;
  if (ss->format != ds->format || ds->hasPalette != 0 || ds->hasAlpha != 0) return nullptr;
  if (ss->format != MEMIMG_FORMAT_RGB565 && ss->format != MEMIMG_FORMAT_XRGB8888) return nullptr;

  // A blend image is read one byte per source pixel at the source's
  // coordinates, so it must have one byte per pixel and cover the source.
  if (blendImage != nullptr) {
    if (blendImage->shared == nullptr || MemImg_BytesPerPixel(blendImage->shared) != 1 ||
        blendImage->width < src->width || blendImage->height < src->height) {
      return nullptr;
    }
  }

  const BltSourceKind kind = ss->hasPalette != 0 ? BltSourceKind::Palette
                             : ss->hasAlpha != 0 ? BltSourceKind::Alpha
                                                 : BltSourceKind::Plain;
  if (kind == BltSourceKind::Palette && ss->palette == nullptr) return nullptr;

  const MemImgRenderStateData& state = MemImgRenderState;
  const BltModeFunction draw = BltModeFor(state.blendMode);
  if (draw == nullptr) return nullptr;

  const std::uint32_t tint = state.tint;
  const std::uint32_t p = ClampParam(state.blendParam);
  call.prm.palette = ss->palette;
  call.prm.transparentColor = MemImg_KeyValue(ss);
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
  call.dstPitch = ds->pitch;
  call.srcPitch = ss->pitch;
  call.blendPitch = blendImage != nullptr ? blendImage->shared->pitch : 0;
  call.blendPixels = nullptr;
  return draw;
}

void MemImg_DrawImage(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, std::int32_t transFlag,
                      const MEMIMG* blendImage) {
  if (dest == nullptr || src == nullptr || dest->shared == nullptr || src->shared == nullptr) return;
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;
  if (ss->useTransparentColor == 0) transFlag = 0;

  // Filled field by field: zeroing the whole record first costs more than a
  // small blit's pixels. The stretch steps stay unset; this geometry never
  // reads them.
  BltCall call;
  const BltModeFunction draw = BltPrepare(call, dest, src, blendImage);
  if (draw == nullptr) return;

  const BltRect r = BltClip(x, y, static_cast<std::int64_t>(x) + std::max(src->width, 0),
                            static_cast<std::int64_t>(y) + std::max(src->height, 0), dest);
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

  const std::ptrdiff_t srcBytes = MemImg_BytesPerPixel(ss);
  const std::ptrdiff_t dstBytes = MemImg_BytesPerPixel(ds);
  call.geometry = BltGeometry::OneToOne;
  call.loop = runCodes ? BltLoop::Runs : (transFlag != 0 ? BltLoop::Keyed : BltLoop::All);
  call.dst = dest->pixels + static_cast<std::ptrdiff_t>(r.top) * ds->pitch + r.left * dstBytes;
  call.src = src->pixels + static_cast<std::ptrdiff_t>(sy) * ss->pitch + sx * srcBytes;
  if (blendImage != nullptr) {
    call.blendPixels = blendImage->pixels + static_cast<std::ptrdiff_t>(sy) * blendImage->shared->pitch + sx;
  }
  call.width = w;
  call.height = h;
  call.runCodes = runCodes ? ss->runTable : nullptr;

  // An image drawn onto itself (or onto a view of the same pixels) would
  // read source pixels the loops already wrote. The rectangle read is copied
  // aside first, so every pixel drawn is the source as it was before the
  // call, whatever the direction of the overlap and whichever loop runs.
  // The copy can be as large as the image, so it comes from the library's
  // allocator: without the memory the draw is left out, as any refused draw.
  std::uint8_t* before = nullptr;
  const std::size_t srcRowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(srcBytes);
  const std::size_t dstRowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(dstBytes);
  if (BltSpansMeet(BltLineSpan(call.src, call.srcPitch, h, srcRowBytes),
                   BltLineSpan(call.dst, call.dstPitch, h, dstRowBytes))) {
    const std::size_t bytes = srcRowBytes * static_cast<std::size_t>(h);
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return;
    before = static_cast<std::uint8_t*>(DXALLOC(bytes));
    if (before == nullptr) return;
    for (std::int32_t line = 0; line < h; ++line) {
      std::memcpy(before + srcRowBytes * static_cast<std::size_t>(line), call.src + line * call.srcPitch, srcRowBytes);
    }
    call.src = before;
    call.srcPitch = static_cast<std::ptrdiff_t>(srcRowBytes);
  }
  draw(call);
  MemFree(before);
}

}  // namespace GameLib
