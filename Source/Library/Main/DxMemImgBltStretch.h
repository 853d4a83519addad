// The loops of the stretched blit: a walker over the blend-mode rules of
// DxMemImgBltLoops.h that visits every destination pixel of the clipped
// rectangle once (top line first, each line from its left end), moving the
// source (and blend image) position with 16.16 accumulators.
//
// A line is walked one source pixel at a time: the number of destination
// pixels that a source pixel covers follows from the accumulator, the source
// pixel is classified (colour key, alpha 0 or 255) once, and the mode's rule
// then updates each covered destination pixel from its own value. The
// stretched blit has no run-code path, and it mixes an alpha source by its
// alpha whenever the transparency flag is off.
#pragma once

#include <cstring>

#include "DxMemImgBltPipeline.h"

namespace GameLib {

template <class Rule, BltLoop Loop>
struct BltStretched {
  using Px = typename Rule::Pixel;
  static constexpr bool kAlphaSource = Px::kKind == BltSourceKind::Alpha;
  static constexpr std::int32_t kOne = 65536;

  // A rule whose opaque pixel stores the source colour unchanged.
  static constexpr bool kRawOpaque = [] {
    if constexpr (requires { Rule::kOpaqueIsRawCopy; }) return Rule::kOpaqueIsRawCopy;
    else return false;
  }();

  static void OpaqueSpan(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, std::int32_t n,
                         const BltParams& prm) {
    if constexpr (kRawOpaque) {
      const std::uint32_t value = Px::Color(s, prm);
      for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes) Px::StoreRaw(d, value);
    } else {
      for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes) Rule::Opaque(d, s, f, prm);
    }
  }

  // n destination pixels under one source pixel.
  static void Span(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, std::int32_t n,
                   const BltParams& prm) {
    std::uint32_t f = 0;
    if constexpr (Px::kBlend) f = prm.factors[*b];
    if constexpr (kAlphaSource) {
      const std::uint32_t a = Px::Alpha(s);
      if constexpr (Loop == BltLoop::Keyed) {
        if (a == 0) return;
        if (a == 255) {
          OpaqueSpan(d, s, f, n, prm);
          return;
        }
      }
      for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes) Rule::Partial(d, s, a, f, prm);
    } else {
      if constexpr (Loop == BltLoop::Keyed) {
        if (Px::Key(s) == prm.transparentColor) return;
      }
      OpaqueSpan(d, s, f, n, prm);
    }
  }

  // One destination line of w pixels. The accumulator acc (1 to the x
  // step) says how far the current source column reaches: it covers
  // ceil(acc / 65536) more destination pixels. The source moves only
  // between two drawn pixels, so it never leaves the source line.
  static void Line(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, std::int32_t w,
                   const BltStretchSteps& g, const BltParams& prm) {
    std::int64_t acc = g.xAcc;
    for (;;) {
      std::int32_t n = static_cast<std::int32_t>((acc + kOne - 1) >> 16);
      if (n > w) n = w;
      Span(d, s, b, n, prm);
      w -= n;
      if (w == 0) return;
      d += static_cast<std::ptrdiff_t>(n) * Px::kDstBytes;
      // The source moves while the accumulator is 0 or less, one step at a
      // time: first the q steps it always takes, then at most one more.
      acc += static_cast<std::int64_t>(g.xSkip) * g.xStep - static_cast<std::int64_t>(n) * kOne;
      s += g.srcSkip;
      if constexpr (Px::kBlend) b += g.blendSkip;
      if (acc <= 0) {
        acc += g.xStep;
        s += g.srcPixelStep;
        if constexpr (Px::kBlend) b += g.blendPixelStep;
      }
    }
  }

  static void Run(const BltCall& call) {
    if constexpr (Loop != BltLoop::Runs) {
      const BltParams prm = call.prm;
      const BltStretchSteps g = call.stretch;
      std::uint8_t* dl = call.dst;
      const std::uint8_t* sl = call.src;
      const std::uint8_t* bl = call.blendPixels;
      // Where every pixel of a line depends on the source alone, a line
      // whose source line did not move repeats the line above.
      constexpr bool kRepeatLines = kRawOpaque && Loop == BltLoop::All && !kAlphaSource;
      const std::size_t lineBytes = static_cast<std::size_t>(call.width) * Px::kDstBytes;
      bool moved = true;
      std::int64_t acc = g.yAcc;
      for (std::int32_t y = 0;;) {
        if (kRepeatLines && !moved) std::memmove(dl, dl - call.dstPitch, lineBytes);
        else Line(dl, sl, bl, call.width, g, prm);
        if (++y == call.height) return;
        dl += call.dstPitch;
        acc -= kOne;
        moved = false;
        while (acc <= 0) {
          acc += g.yStep;
          sl += g.srcLineStep;
          if constexpr (Px::kBlend) bl += g.blendLineStep;
          moved = true;
        }
      }
    }
  }
};

}  // namespace GameLib
