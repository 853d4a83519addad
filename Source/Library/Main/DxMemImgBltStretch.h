// The loops of the stretched blit: a walker over the blend-mode rules of
// DxMemImgBltLoops.h that visits every destination pixel of the clipped
// rectangle once, lines top to bottom and pixels left to right, with the
// source (and blend image) moved by 16.16 accumulators.
//
// A line is walked one source pixel at a time: the number of destination
// pixels that a source pixel covers follows from the accumulator, the source
// pixel is classified (colour key, alpha 0 or 255) once, and the mode's rule
// then updates each covered destination pixel from its own value. The
// stretched blit has no run-code path, and it mixes an alpha source by its
// alpha whenever the transparency flag is off.
#pragma once

#include "DxMemImgBltPipeline.h"

namespace GameLib {

template <class Rule, BltLoop Loop>
struct BltStretched {
  using Px = typename Rule::Pixel;
  static constexpr bool kAlphaSource = Px::kKind == BltSourceKind::Alpha;
  static constexpr std::int32_t kOne = 65536;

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
          for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes) Rule::Opaque(d, s, f, prm);
          return;
        }
      }
      for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes) Rule::Partial(d, s, a, f, prm);
    } else {
      if constexpr (Loop == BltLoop::Keyed) {
        if (Px::Key(s) == prm.transparentColor) return;
      }
      for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes) Rule::Opaque(d, s, f, prm);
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
      acc -= static_cast<std::int64_t>(n) * kOne;
      while (acc <= 0) {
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
      std::int64_t acc = g.yAcc;
      for (std::int32_t y = 0;;) {
        Line(dl, sl, bl, call.width, g, prm);
        if (++y == call.height) return;
        dl += call.dstPitch;
        acc -= kOne;
        while (acc <= 0) {
          acc += g.yStep;
          sl += g.srcLineStep;
          if constexpr (Px::kBlend) bl += g.blendLineStep;
        }
      }
    }
  }
};

}  // namespace GameLib
