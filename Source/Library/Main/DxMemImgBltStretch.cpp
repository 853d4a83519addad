// The stretched image blit of the software renderer: normalising and
// mirroring the rectangle, hand-over to the one-to-one blit, the 16.16 steps,
// clipping with the first source column and row of the clipped part, and the
// pointer set-up for the blend mode's stretched loops.
#include <algorithm>

#include "DxMemImgBlt.h"
#include "DxMemImgBltPipeline.h"
#include "DxMemImgTriangle.h"

namespace GameLib {

namespace {

// The fraction bits of an axis. A destination pixel reads the source at its
// centre, half a pixel in; the step, cut to whole fractions, falls short by
// up to one, so with b bits a source side above 2^(b-1) could map the last
// destination pixel's centre past the source's last column, and a side
// above 2^b could make the step 0. Every side up to 32,768 keeps 16 bits;
// a longer one (the int range holds no side of 2^30 pixels in memory)
// takes 31.
std::int32_t FractionBits(std::int32_t sourceSide) { return sourceSide <= 32768 ? 16 : 31; }

// One axis: the fraction bits, the step, and the first source column (row)
// and accumulator of the clipped part, offset `skipped` pixels into the
// unclipped side. Taken in 64 bits: a side of 32,768 pixels or more, or an
// offset as far into it, shifted by the fraction bits passes 2^31; a side
// is below 2^32 and the bits at most 31, so nothing passes 2^63. Each
// destination pixel shows the source pixel under its centre, as the
// devices sample: a reduction by two shows source columns 1, 3, 5 and so
// on, not 0, 2, 4, and a whole-factor enlargement or a mirrored draw at the
// source's size shows what the pixel's corner would. A centre on a source
// border reads the pixel beginning there; a mirrored axis shows exactly the
// unmirrored pixels in the other order, so that its ties fall as the
// devices' do: its walk starts from the centre of the unmirrored pixel
// that lands first, and its accumulator holds how far that centre lies
// into its source pixel.
struct Axis {
  std::int32_t shift;
  std::int64_t step;
  std::int32_t first;  // counted from the unmirrored side
  std::int64_t acc;
};

Axis AxisFor(std::int64_t side, std::int32_t sourceSide, std::int64_t skipped, bool mirrored) {
  const std::int32_t shift = FractionBits(sourceSide);
  const std::int64_t step = (side << shift) / sourceSide;
  const std::int64_t half = std::int64_t{1} << (shift - 1);
  if (!mirrored) {
    const std::int64_t centre = (skipped << shift) + half;  // skipped < side
    return {shift, step, static_cast<std::int32_t>(centre / step), step - centre % step};
  }
  const std::int64_t centre = ((side - 1 - skipped) << shift) + half;
  return {shift, step, static_cast<std::int32_t>(sourceSide - 1 - centre / step), centre % step + 1};
}

// Whether the two images' pixel buffers lie apart.
bool Separate(const MEMIMG_SHARED* ss, const MEMIMG_SHARED* ds) {
  const auto bufferStart = [](const MEMIMG_SHARED* s) { return reinterpret_cast<std::uintptr_t>(s->pixelBuffer); };
  const auto bufferEnd = [](const MEMIMG_SHARED* s) {
    return reinterpret_cast<std::uintptr_t>(s->pixelBuffer) +
           static_cast<std::uintptr_t>(s->pitch) * static_cast<std::uintptr_t>(s->height);
  };
  return ss->pixelBuffer != nullptr && ds->pixelBuffer != nullptr && ss->pitch > 0 && ds->pitch > 0 &&
         (bufferEnd(ss) <= bufferStart(ds) || bufferEnd(ds) <= bufferStart(ss));
}

}  // namespace

void MemImg_DrawStretched(MEMIMG* dest, const MEMIMG* src, const MemImgRect* rect, std::int32_t transFlag,
                          const MEMIMG* blendImage) {
  if (dest == nullptr || src == nullptr || rect == nullptr || dest->shared == nullptr || src->shared == nullptr) {
    return;
  }
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;
  if (ss->useTransparentColor == 0) transFlag = 0;

  const bool mirrorX = rect->right < rect->left;
  const bool mirrorY = rect->bottom < rect->top;
  const std::int64_t left = std::min(rect->left, rect->right);
  const std::int64_t top = std::min(rect->top, rect->bottom);
  const std::int64_t width = static_cast<std::int64_t>(std::max(rect->left, rect->right)) - left;
  const std::int64_t height = static_cast<std::int64_t>(std::max(rect->top, rect->bottom)) - top;
  if (width == 0 || height == 0) return;

  if (width == src->width && height == src->height && !mirrorX && !mirrorY) {
    MemImg_DrawImage(dest, src, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), transFlag,
                     blendImage);
    return;
  }

  if (src->width <= 0 || src->height <= 0) return;

  BltCall call{};
  const BltModeFunction draw = BltPrepare(call, dest, src, blendImage);
  if (draw == nullptr) return;

  const BltRect r = BltClip(left, top, left + width, top + height, dest);
  if (r.Empty()) return;
  const Axis x = AxisFor(width, src->width, r.left - left, mirrorX);
  const Axis y = AxisFor(height, src->height, r.top - top, mirrorY);
  const std::int32_t column = mirrorX ? src->width - 1 - x.first : x.first;
  const std::int32_t row = mirrorY ? src->height - 1 - y.first : y.first;

  const std::ptrdiff_t srcBytes = MemImg_BytesPerPixel(ss);
  const std::ptrdiff_t dstBytes = MemImg_BytesPerPixel(ds);
  call.geometry = BltGeometry::Stretched;
  call.loop = transFlag != 0 ? BltLoop::Keyed : BltLoop::All;
  call.dst = dest->pixels + static_cast<std::ptrdiff_t>(r.top) * ds->pitch + r.left * dstBytes;
  call.src = src->pixels + static_cast<std::ptrdiff_t>(row) * ss->pitch + column * srcBytes;
  call.width = r.right - r.left;
  call.height = r.bottom - r.top;
  BltStretchSteps& g = call.stretch;
  g.srcPixelStep = mirrorX ? -srcBytes : srcBytes;
  g.srcLineStep = mirrorY ? -static_cast<std::ptrdiff_t>(ss->pitch) : ss->pitch;
  if (blendImage != nullptr) {
    const std::ptrdiff_t blendPitch = blendImage->shared->pitch;
    call.blendPixels = blendImage->pixels + static_cast<std::ptrdiff_t>(row) * blendPitch + column;
    g.blendPixelStep = mirrorX ? -1 : 1;
    g.blendLineStep = mirrorY ? -blendPitch : blendPitch;
  }
  g.xShift = x.shift;
  g.yShift = y.shift;
  g.xOne = std::int64_t{1} << x.shift;
  g.yOne = std::int64_t{1} << y.shift;
  g.xSkip = (std::int64_t{1} << x.shift) / x.step;
  g.srcSkip = g.xSkip * g.srcPixelStep;
  g.blendSkip = g.xSkip * g.blendPixelStep;
  g.xStep = x.step;
  g.yStep = y.step;
  g.xAcc = x.acc;
  g.yAcc = y.acc;
  call.separate = Separate(ss, ds);
  draw(call);
}

namespace {

// One axis of a stretch between pixels: the pixels whose centres it covers
// and the exact walk of its texels over them.
struct FineAxis {
  std::int64_t a, b;        // the graph's first and far edge, in sub-pixel steps (0: the centre of pixel 0)
  std::int64_t side;        // texels along the axis
  std::int64_t first, end;  // the pixels covered: [first, end)
  bool clampLast;           // the last pixel's read falls on the far edge: it shows the last texel

  // The pixels whose centres lie from the lower edge (included) to the
  // higher one (left out).
  FineAxis(std::int64_t from, std::int64_t to, std::int64_t texels) : a(from), b(to), side(texels) {
    constexpr std::int64_t S = kMemImgSubPixels;
    const std::int64_t lo = std::min(a, b), hi = std::max(a, b);
    first = -FloorDiv(-lo, S);
    end = -FloorDiv(-hi, S);
    // Read a step right of (below) the centre, the last pixel of an
    // unmirrored axis may read exactly at the far edge.
    clampLast = b > a && end > first && (end - 1) * S == b - 1;
  }
  bool Mirrored() const { return b < a; }
  std::int64_t Span() const { return b > a ? b - a : a - b; }
  static std::int64_t FloorDiv(std::int64_t n, std::int64_t d) { return n / d - ((n % d != 0) && (n < 0) ? 1 : 0); }

  // The walk from pixel p: pixel p + k shows the texel numbered
  // floor((k * one + c0) / step) from the start of the walk's direction
  // (from the far edge on a mirrored axis), read 1/256 pixel on from its
  // centre: side * (256 p + 1 - a) / span texels in from the first edge.
  void Walk(std::int64_t p, std::int64_t& one, std::int64_t& step, std::int64_t& c0) const {
    one = kMemImgSubPixels * side;
    step = Span();
    const std::int64_t in = side * (kMemImgSubPixels * p + 1 - a);
    c0 = Mirrored() ? side * step - 1 + in : in;
  }
};

}  // namespace

bool MemImg_DrawStretchedFine(MEMIMG* dest, const MEMIMG* src, const MemImgFineCorner* corners,
                              std::int32_t transFlag, const MEMIMG* blendImage) {
  if (dest == nullptr || src == nullptr || corners == nullptr || dest->shared == nullptr || src->shared == nullptr)
    return true;
  if (src->width <= 0 || src->height <= 0) return true;
  // Sums in 64 bits: corners within 2^40 steps, sides within 2^20 texels.
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  for (int i = 0; i < 2; ++i)
    if (corners[i].x <= -kFar || corners[i].x >= kFar || corners[i].y <= -kFar || corners[i].y >= kFar) return false;
  if (src->width >= (1 << 20) || src->height >= (1 << 20)) return false;
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;
  if (ss->useTransparentColor == 0) transFlag = 0;
  const FineAxis ax(corners[0].x, corners[1].x, src->width), ay(corners[0].y, corners[1].y, src->height);
  if (ax.Span() == 0 || ay.Span() == 0) return true;

  // The covered pixels with the last column (row) of a clamped axis apart:
  // its pixels show the last texel, which the walk would step past.
  const std::int64_t mainRight = ax.end - (ax.clampLast ? 1 : 0);
  const std::int64_t mainBottom = ay.end - (ay.clampLast ? 1 : 0);
  const std::ptrdiff_t srcBytes = MemImg_BytesPerPixel(ss);
  const std::ptrdiff_t dstBytes = MemImg_BytesPerPixel(ds);
  const bool separate = Separate(ss, ds);

  // Draws the pixels from (left, top) to (right, bottom); a clamped part
  // shows the last texel of its axis throughout.
  const auto part = [&](std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, bool lastColumn,
                        bool lastRow) {
    if (right <= left || bottom <= top) return;
    BltCall call{};
    const BltModeFunction draw = BltPrepare(call, dest, src, blendImage);
    if (draw == nullptr) return;
    const BltRect r = BltClip(left, top, right, bottom, dest);
    if (r.Empty()) return;
    BltStretchSteps& g = call.stretch;
    // One axis: the first texel, counted from the walk's start, and the
    // steps; a clamped part reads one texel.
    const auto axis = [](const FineAxis& f, std::int64_t p, bool clamped, std::int64_t& texel, std::int64_t& one,
                         std::int64_t& step, std::int64_t& acc, std::int64_t& skip) {
      std::int64_t c0 = 0;
      if (clamped) {
        one = step = acc = skip = 1;
        texel = f.side - 1;
        return;
      }
      f.Walk(p, one, step, c0);
      texel = c0 / step;
      acc = step - c0 % step;
      skip = one / step;
    };
    std::int64_t tx = 0, ty = 0, rowSkip = 0;
    axis(ax, r.left, lastColumn, tx, g.xOne, g.xStep, g.xAcc, g.xSkip);
    axis(ay, r.top, lastRow, ty, g.yOne, g.yStep, g.yAcc, rowSkip);
    g.xShift = g.xOne == 1 ? 0 : -1;
    g.yShift = g.yOne == 1 ? 0 : -1;
    const bool mirrorX = ax.Mirrored() && !lastColumn, mirrorY = ay.Mirrored() && !lastRow;
    const std::int32_t column = static_cast<std::int32_t>(mirrorX ? src->width - 1 - tx : tx);
    const std::int32_t row = static_cast<std::int32_t>(mirrorY ? src->height - 1 - ty : ty);
    call.geometry = BltGeometry::Stretched;
    call.loop = transFlag != 0 ? BltLoop::Keyed : BltLoop::All;
    call.dst = dest->pixels + static_cast<std::ptrdiff_t>(r.top) * ds->pitch + r.left * dstBytes;
    call.src = src->pixels + static_cast<std::ptrdiff_t>(row) * ss->pitch + column * srcBytes;
    call.width = r.right - r.left;
    call.height = r.bottom - r.top;
    g.srcPixelStep = mirrorX ? -srcBytes : srcBytes;
    g.srcLineStep = mirrorY ? -static_cast<std::ptrdiff_t>(ss->pitch) : ss->pitch;
    if (blendImage != nullptr) {
      const std::ptrdiff_t blendPitch = blendImage->shared->pitch;
      call.blendPixels = blendImage->pixels + static_cast<std::ptrdiff_t>(row) * blendPitch + column;
      g.blendPixelStep = mirrorX ? -1 : 1;
      g.blendLineStep = mirrorY ? -blendPitch : blendPitch;
    }
    g.srcSkip = g.xSkip * g.srcPixelStep;
    g.blendSkip = g.xSkip * g.blendPixelStep;
    call.separate = separate;
    draw(call);
  };
  part(ax.first, ay.first, mainRight, mainBottom, false, false);
  if (ax.clampLast) part(mainRight, ay.first, ax.end, mainBottom, true, false);
  if (ay.clampLast) part(ax.first, mainBottom, mainRight, ay.end, false, true);
  if (ax.clampLast && ay.clampLast) part(mainRight, mainBottom, ax.end, ay.end, true, true);
  return true;
}

}  // namespace GameLib
