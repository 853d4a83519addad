// The stretched image blit of the software renderer: normalising and
// mirroring the rectangle, hand-over to the one-to-one blit, the fixed-point steps,
// clipping with the first source column and row of the clipped part, and the
// pointer set-up for the blend mode's stretched loops.
#include <algorithm>
#include <vector>

#include "DxMemImgBlt.h"
#include "DxMemImgBltPipeline.h"
#include "DxMemImgTriangle.h"

namespace GameLib {

namespace {

// Whether two images' pixel buffers lie apart in memory, so a line may be
// read whole before it is written.
bool SeparateBuffers(const MEMIMG_SHARED* ss, const MEMIMG_SHARED* ds) {
  const auto bufferStart = [](const MEMIMG_SHARED* s) { return reinterpret_cast<std::uintptr_t>(s->pixelBuffer); };
  const auto bufferEnd = [](const MEMIMG_SHARED* s) {
    return reinterpret_cast<std::uintptr_t>(s->pixelBuffer) +
           static_cast<std::uintptr_t>(s->pitch) * static_cast<std::uintptr_t>(s->height);
  };
  return ss->pixelBuffer != nullptr && ds->pixelBuffer != nullptr && ss->pitch > 0 && ds->pitch > 0 &&
         (bufferEnd(ss) <= bufferStart(ds) || bufferEnd(ds) <= bufferStart(ss));
}

// The fraction bits of an axis: 31. A destination pixel reads the source
// 1/512 pixel past its centre; the step, cut to whole fractions, falls short
// by up to one a source pixel, so the borders of a source of a few
// thousand pixels could stand 1/512 pixel early with 16 bits, and the read
// show the texel past a border that lies just beyond that point. A side is
// below 2^32 and the bits 31, so nothing passes 2^63.
constexpr std::int32_t kFractionBits = 31;

// One axis: the fraction bits, the step, and the first source column (row)
// and accumulator of the clipped part, offset `skipped` pixels into the
// unclipped side. Taken in 64 bits. Each destination pixel shows the
// source pixel under the point 1/512 pixel right of (below) its centre, as
// the devices sample: a reduction by two shows source columns 1, 3, 5 and
// so on, not 0, 2, 4, and a whole-factor enlargement or a mirrored draw at
// the source's size shows what the pixel's corner would. A centre on a
// source border reads the pixel past it; a mirrored axis walks the
// unmirrored pixels from the one that lands first, its read point 1/512
// pixel back along them (right on the screen), and its accumulator holds
// how far that point lies into its source pixel.
struct Axis {
  std::int32_t shift;
  std::int64_t step;
  std::int32_t first;  // counted from the unmirrored side
  std::int64_t acc;
};

Axis AxisFor(std::int64_t side, std::int32_t sourceSide, std::int64_t skipped, bool mirrored) {
  const std::int32_t shift = kFractionBits;
  const std::int64_t step = (side << shift) / sourceSide;
  const std::int64_t half = std::int64_t{1} << (shift - 1);
  const std::int64_t past = std::int64_t{1} << (shift - 9);
  if (!mirrored) {
    const std::int64_t centre = (skipped << shift) + half + past;  // skipped < side
    return {shift, step, static_cast<std::int32_t>(centre / step), step - centre % step};
  }
  const std::int64_t centre = ((side - 1 - skipped) << shift) + half - past;
  return {shift, step, static_cast<std::int32_t>(sourceSide - 1 - centre / step), centre % step + 1};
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
  g.xSkip = (std::int64_t{1} << x.shift) / x.step;
  g.srcSkip = g.xSkip * g.srcPixelStep;
  g.blendSkip = g.xSkip * g.blendPixelStep;
  g.xStep = x.step;
  g.yStep = y.step;
  g.xAcc = x.acc;
  g.yAcc = y.acc;
  call.separate = SeparateBuffers(ss, ds);
  draw(call);
}

namespace {

// floor(a / b), b != 0.
__int128 FloorDivide(__int128 a, __int128 b) {
  const __int128 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The first pixel whose centre lies at or past `fine` (1/256 pixel from
// pixel 0's centre).
std::int64_t FirstCentreFrom(std::int64_t fine) { return static_cast<std::int64_t>(-FloorDivide(-__int128{fine}, 256)); }

// The texel of each pixel from `first` to `first + count` along an axis
// whose texel 0 begins at `from` and texel `side` ends at `to` (1/256
// pixel, to != from): the texel under the point 1/512 pixel past the
// pixel's centre, where the devices and the triangles read it, (512 p + 1
// - 2 from) * side / (2 (to - from)), held to 0 to side - 1. A point
// exactly on a border reads the texel beginning there, or with
// `centreSide` the one the pixel's centre lies in, before the border along
// the walk (the numerator lowered by one): along a row that is where the
// triangles' steps, cut short, leave such a point.
// The quotient is carried from pixel to pixel with its remainder, exactly,
// so that a table of a draw costs a few divisions. The even pixels and the
// odd ones are two walks of two pixels a step, so that neither waits on the
// other's sums, and a step carries without a branch (the carry follows the
// ratio's fraction, which a predictor guesses badly).
template <class Int>
void AxisTexelsIn(Int num, Int den, Int step, std::int32_t side, std::int32_t count, std::int32_t* out) {
  if (den < 0) den = -den, num = -num, step = -step;
  const auto floorDivide = [](Int a, Int b) { return (a % b != 0 && (a < 0) != (b < 0)) ? a / b - 1 : a / b; };
  struct Walk {
    Int q, rem;  // 0 <= rem < den
  };
  const auto start = [&](Int at) {
    const Int q = floorDivide(at, den);
    return Walk{q, at - q * den};
  };
  Walk even = start(num), odd = start(num + step);
  const Int stepQ = floorDivide(2 * step, den);
  const Int stepRem = 2 * step - stepQ * den;
  const Int last = side - 1;
  const auto texel = [last](Int q) { return static_cast<std::int32_t>(q < 0 ? 0 : (q > last ? last : q)); };
  // The carry in sign arithmetic: `under` is -1 where the remainder stays
  // below den, else 0 (compilers turn a comparison here into a branch).
  constexpr int kSignShift = static_cast<int>(sizeof(Int)) * 8 - 1;
  const auto advance = [&](Walk& w) {
    const Int over = w.rem + stepRem - den;
    const Int under = over >> kSignShift;
    w.rem = over + (den & under);
    w.q += stepQ + 1 + under;
  };
  std::int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    out[i] = texel(even.q);
    out[i + 1] = texel(odd.q);
    advance(even);
    advance(odd);
  }
  if (i < count) out[i] = texel(even.q);
}

// The texels of the pixels as above, `num` over `den` for the first and
// `step` more for each next, in 64 bits where they fit.
void AxisTexels(std::int64_t from, std::int64_t to, std::int32_t side, std::int64_t first, std::int32_t count,
                bool centreSide, std::int32_t* out) {
  const __int128 den = 2 * (__int128{to} - from);
  const __int128 num = (2 * (__int128{first} * 256 - from) + 1) * side - (centreSide ? 1 : 0);
  const __int128 step = __int128{side} * 512;
  // Within 2^52 the walk's sums stay in 64 bits.
  constexpr __int128 kNear = __int128{1} << 52;
  const auto near = [](__int128 v) { return v > -kNear && v < kNear; };
  if (near(den) && near(num) && near(2 * step) && near(num + step * (count + 1))) {
    AxisTexelsIn<std::int64_t>(static_cast<std::int64_t>(num), static_cast<std::int64_t>(den),
                               static_cast<std::int64_t>(step), side, count, out);
  } else {
    AxisTexelsIn<__int128>(num, den, step, side, count, out);
  }
}

}  // namespace

bool MemImg_DrawStretchedFine(MEMIMG* dest, const MEMIMG* src, const MemImgFineCorner& from,
                              const MemImgFineCorner& to, std::int32_t transFlag, const MEMIMG* blendImage) {
  if (dest == nullptr || src == nullptr || dest->shared == nullptr || src->shared == nullptr) return false;
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;
  if (ss->useTransparentColor == 0) transFlag = 0;
  BltCall call{};
  const BltModeFunction draw = BltPrepare(call, dest, src, blendImage);
  if (draw == nullptr) return false;
  if (src->width <= 0 || src->height <= 0 || from.x == to.x || from.y == to.y) return true;

  const std::int64_t left = FirstCentreFrom(std::min(from.x, to.x)), right = FirstCentreFrom(std::max(from.x, to.x));
  const std::int64_t top = FirstCentreFrom(std::min(from.y, to.y)), bottom = FirstCentreFrom(std::max(from.y, to.y));
  const BltRect r = BltClip(left, top, right, bottom, dest);
  if (r.Empty()) return true;
  call.width = r.right - r.left;
  call.height = r.bottom - r.top;

  // The tables: on the stack for a draw up to the usual screen's size.
  constexpr std::int32_t kStack = 2048;
  std::int32_t stackColumns[kStack], stackRows[kStack];
  std::vector<std::int32_t> heapColumns, heapRows;
  std::int32_t* columns = stackColumns;
  std::int32_t* rows = stackRows;
  if (call.width > kStack) heapColumns.resize(static_cast<std::size_t>(call.width)), columns = heapColumns.data();
  if (call.height > kStack) heapRows.resize(static_cast<std::size_t>(call.height)), rows = heapRows.data();
  AxisTexels(from.x, to.x, src->width, r.left, call.width, true, columns);
  AxisTexels(from.y, to.y, src->height, r.top, call.height, false, rows);

  const std::ptrdiff_t dstBytes = MemImg_BytesPerPixel(ds);
  call.geometry = BltGeometry::Stretched;
  call.loop = transFlag != 0 ? BltLoop::Keyed : BltLoop::All;
  call.dst = dest->pixels + static_cast<std::ptrdiff_t>(r.top) * ds->pitch + r.left * dstBytes;
  call.src = src->pixels;
  call.srcPitch = ss->pitch;
  if (blendImage != nullptr) {
    call.blendPixels = blendImage->pixels;
    call.blendPitch = blendImage->shared->pitch;
  }
  call.stretch.columns = columns;
  call.stretch.rows = rows;
  call.stretch.sourceWidth = src->width;
  call.separate = SeparateBuffers(ss, ds);
  draw(call);
  return true;
}

}  // namespace GameLib
