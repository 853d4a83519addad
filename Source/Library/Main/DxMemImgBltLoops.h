// The loops of the one-to-one blit and the variant dispatch that turns a
// BltCall's settings into template arguments. Included only by the
// translation units of the blend modes, each of which instantiates the loops
// of its own mode.
#pragma once

#include <cstring>

#include "DxMemImgBltPipeline.h"
#include "DxMemImgBltStretch.h"
#include "DxMemImgBltVector.h"

namespace GameLib {

// Rule traits a blend mode may declare (all default to false):
//   kOpaqueIsRawCopy        Opaque stores the source pixel's bytes unchanged,
//                           so runs of opaque pixels may be copied as bytes
//                           when source and destination pixels are the same
//                           size.
//   kWholeWhenAlphaIgnored  the one-to-one blit with the transparency flag
//                           off draws every alpha-source pixel with Opaque
//                           instead of Partial.
template <class Rule>
constexpr bool BltRawCopy() {
  using Px = typename Rule::Pixel;
  if constexpr (requires { Rule::kOpaqueIsRawCopy; }) {
    return Rule::kOpaqueIsRawCopy && Px::kSrcBytes == Px::kDstBytes && Px::kKind != BltSourceKind::Palette;
  } else {
    return false;
  }
}

template <class Rule>
constexpr bool BltWholeWhenAlphaIgnored() {
  if constexpr (requires { Rule::kWholeWhenAlphaIgnored; }) return Rule::kWholeWhenAlphaIgnored;
  else return false;
}

template <class Rule, BltLoop Loop>
struct BltOneToOne {
  using Px = typename Rule::Pixel;
  static constexpr bool kAlphaSource = Px::kKind == BltSourceKind::Alpha;

  static std::uint32_t Factor(const std::uint8_t* b, const BltParams& prm) {
    if constexpr (Px::kBlend) return prm.factors[*b];
    else return 0;
  }

  // One pixel of the per-pixel path.
  static void Pixel(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, const BltParams& prm) {
    if constexpr (kAlphaSource) {
      const std::uint32_t a = Px::Alpha(s);
      if constexpr (Loop == BltLoop::Keyed) {
        if (a == 0) return;
        if (a == 255) Rule::Opaque(d, s, Factor(b, prm), prm);
        else Rule::Partial(d, s, a, Factor(b, prm), prm);
      } else if constexpr (BltWholeWhenAlphaIgnored<Rule>()) {
        Rule::Opaque(d, s, Factor(b, prm), prm);
      } else {
        Rule::Partial(d, s, a, Factor(b, prm), prm);
      }
    } else {
      if constexpr (Loop == BltLoop::Keyed) {
        if (Px::Key(s) == prm.transparentColor) return;
      }
      Rule::Opaque(d, s, Factor(b, prm), prm);
    }
  }

  // n pixels drawn whole, from a run of the run table.
  static void OpaqueSpan(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, std::int32_t n,
                         const BltParams& prm) {
    if constexpr (BltRawCopy<Rule>()) {
      // memmove semantics: a blit of an image onto itself stays defined.
      BltMoveRow(d, s, static_cast<std::size_t>(n) * Px::kDstBytes);
    } else {
      for (std::int32_t i = 0; i < n; ++i, d += Px::kDstBytes, s += Px::kSrcBytes) {
        Rule::Opaque(d, s, Factor(b, prm), prm);
        if constexpr (Px::kBlend) ++b;
      }
    }
  }

  static void PartialSpan(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, std::int32_t n,
                          const BltParams& prm) {
    std::int32_t i = 0;
    if constexpr (BltHasVectorPartial<Rule>()) {
      i = Rule::VectorPartial(d, s, n);
      d += i * Px::kDstBytes;
      s += i * Px::kSrcBytes;
    }
    for (; i < n; ++i, d += Px::kDstBytes, s += Px::kSrcBytes) {
      Rule::Partial(d, s, Px::Alpha(s), Factor(b, prm), prm);
      if constexpr (Px::kBlend) ++b;
    }
  }

  static void PerPixel(const BltCall& call) {
    if constexpr (BltHasVectorCall<Rule, Loop>()) {
      if (Rule::template VectorCall<Loop>(call)) return;
    }
    const BltParams prm = call.prm;
    const std::int32_t w = call.width;
    std::uint8_t* dl = call.dst;
    const std::uint8_t* sl = call.src;
    const std::uint8_t* bl = call.blendPixels;
    // Lines whose every pixel is stored unchanged are copied as bytes.
    constexpr bool kLineCopy = BltRawCopy<Rule>() && Loop == BltLoop::All &&
                               (!kAlphaSource || BltWholeWhenAlphaIgnored<Rule>());
    for (std::int32_t y = 0; y < call.height; ++y) {
      if constexpr (kLineCopy) {
        BltMoveRow(dl, sl, static_cast<std::size_t>(w) * Px::kDstBytes);
      } else {
        std::uint8_t* d = dl;
        const std::uint8_t* s = sl;
        const std::uint8_t* b = bl;
        std::int32_t x = 0;
        if constexpr (BltHasVectorLine<Rule, Loop>()) {
          x = Rule::template VectorLine<Loop>(d, s, w, prm);
          d += x * Px::kDstBytes;
          s += x * Px::kSrcBytes;
        }
        for (; x < w; ++x, d += Px::kDstBytes, s += Px::kSrcBytes) {
          Pixel(d, s, b, prm);
          if constexpr (Px::kBlend) ++b;
        }
      }
      dl += call.dstPitch;
      sl += call.srcPitch;
      if constexpr (Px::kBlend) bl += call.blendPitch;
    }
  }

  // Driven by the run table of a whole image (BltWalkRunCodes's guards
  // against a damaged table).
  static void RunCodes(const BltCall& call) {
    if constexpr (BltHasVectorCall<Rule, Loop>()) {
      if (Rule::template VectorCall<Loop>(call)) return;
    }
    const BltParams prm = call.prm;
    std::uint8_t* dl = call.dst;
    const std::uint8_t* sl = call.src;
    const std::uint8_t* bl = call.blendPixels;
    BltWalkRunCodes(
        call,
        [&](std::int32_t x, std::int32_t n, std::uint32_t kind) __attribute__((always_inline)) {
          std::uint8_t* d = dl + x * Px::kDstBytes;
          const std::uint8_t* s = sl + x * Px::kSrcBytes;
          const std::uint8_t* b = bl + (Px::kBlend ? x : 0);
          if (kind == 1 || (kind == 2 && !kAlphaSource)) OpaqueSpan(d, s, b, n, prm);
          else if (kind == 2) PartialSpan(d, s, b, n, prm);
        },
        [&]() __attribute__((always_inline)) {
          dl += call.dstPitch;
          sl += call.srcPitch;
          if constexpr (Px::kBlend) bl += call.blendPitch;
        });
  }

  static void Run(const BltCall& call) {
    if constexpr (Loop == BltLoop::Runs) RunCodes(call);
    else PerPixel(call);
  }
};

// Turns the call's settings into one instantiation of Rule's loops, in the
// order format, source kind, blend image, tint, loop kind. Walker is the
// geometry that visits the pixels (the one-to-one blit's by default); another
// geometry plugs in as another walker over the same rules.
template <template <class> class Rule, template <class, BltLoop> class Walker = BltOneToOne>
struct BltDispatch {
  template <class Px>
  static void ByLoop(const BltCall& call) {
    switch (call.loop) {
      case BltLoop::Keyed:
        Walker<Rule<Px>, BltLoop::Keyed>::Run(call);
        break;
      case BltLoop::All:
        Walker<Rule<Px>, BltLoop::All>::Run(call);
        break;
      case BltLoop::Runs:
        Walker<Rule<Px>, BltLoop::Runs>::Run(call);
        break;
    }
  }

  template <std::int32_t F, BltSourceKind K, bool B>
  static void ByTint(const BltCall& call) {
    if (call.tint) ByLoop<BltPixel<F, K, B, true>>(call);
    else ByLoop<BltPixel<F, K, B, false>>(call);
  }

  template <std::int32_t F, BltSourceKind K>
  static void ByBlend(const BltCall& call) {
    if (call.blend) ByTint<F, K, true>(call);
    else ByTint<F, K, false>(call);
  }

  template <std::int32_t F>
  static void ByKind(const BltCall& call) {
    switch (call.kind) {
      case BltSourceKind::Plain:
        ByBlend<F, BltSourceKind::Plain>(call);
        break;
      case BltSourceKind::Palette:
        ByBlend<F, BltSourceKind::Palette>(call);
        break;
      case BltSourceKind::Alpha:
        ByBlend<F, BltSourceKind::Alpha>(call);
        break;
    }
  }

  static void Run(const BltCall& call) {
    if (call.format == MEMIMG_FORMAT_RGB565) ByKind<MEMIMG_FORMAT_RGB565>(call);
    else if (call.format == MEMIMG_FORMAT_XRGB8888) ByKind<MEMIMG_FORMAT_XRGB8888>(call);
  }
};

// Runs Rule's loops for a call without tint and blend image only, in the
// call's format, source kind, loop kind and geometry: for rules that serve
// just that case.
template <template <class> class Rule>
void BltRunUntintedUnblended(const BltCall& call) {
  auto byKind = [&call]<std::int32_t F>() {
    auto byLoop = [&call]<class Px>() {
      if (call.geometry == BltGeometry::Stretched) BltDispatch<Rule, BltStretched>::template ByLoop<Px>(call);
      else BltDispatch<Rule>::template ByLoop<Px>(call);
    };
    switch (call.kind) {
      case BltSourceKind::Plain:
        byLoop.template operator()<BltPixel<F, BltSourceKind::Plain, false, false>>();
        break;
      case BltSourceKind::Palette:
        byLoop.template operator()<BltPixel<F, BltSourceKind::Palette, false, false>>();
        break;
      case BltSourceKind::Alpha:
        byLoop.template operator()<BltPixel<F, BltSourceKind::Alpha, false, false>>();
        break;
    }
  };
  if (call.format == MEMIMG_FORMAT_RGB565) byKind.template operator()<MEMIMG_FORMAT_RGB565>();
  else if (call.format == MEMIMG_FORMAT_XRGB8888) byKind.template operator()<MEMIMG_FORMAT_XRGB8888>();
}

// Runs Rule's loops in the geometry of the call: the one-to-one blit's or
// the stretched blit's.
template <template <class> class Rule>
void BltRun(const BltCall& call) {
  if (call.geometry == BltGeometry::Stretched) BltDispatch<Rule, BltStretched>::Run(call);
  else BltDispatch<Rule>::Run(call);
}

}  // namespace GameLib
