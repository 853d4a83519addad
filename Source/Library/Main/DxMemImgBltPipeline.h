// The pixel pipeline shared by the software image blits.
//
// A blit checks its images, clips, and fills one BltCall at the start of the
// call. Every setting that shapes the pixel work (format, source kind, blend
// image, tint, loop kind) then becomes a template argument, so each
// combination is its own loop and the inner loops test only pixel data.
//
// A blend mode is a rule template over BltPixel<...> with two operations:
//   Opaque(d, s, f, prm)      a pixel drawn whole (key passed, alpha 255,
//                             run of kind 1, or every pixel of a plain or
//                             palette source)
//   Partial(d, s, a, f, prm)  an alpha-source pixel drawn with its alpha a
// where d is the destination pixel, s the source pixel, f the factor of the
// blend-image byte (0 without a blend image). Each mode lives in its own
// translation unit and enters through BltDispatch (DxMemImgBltLoops.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxMemImg.h"

namespace GameLib {

enum class BltSourceKind : std::uint8_t {
  Plain,    // the pixel is the colour
  Palette,  // one-byte index into the source's palette
  Alpha,    // colour with an alpha byte
};

// How a loop classifies the source pixels.
enum class BltLoop : std::uint8_t {
  Keyed,  // transparency flag on: colour key (plain, palette) or alpha 0 / 255 tests
  All,    // transparency flag off: no key test
  Runs,   // driven by the source's transparency run table
};

// Read-only values of one call that the pixel rules use. Loops copy it into
// a local so that destination writes cannot force it to be reloaded.
struct BltParams {
  const std::uint8_t* palette;      // palette sources
  std::uint32_t transparentColor;   // raw value the colour key compares with
  const std::int32_t* tintRed;      // scale-table rows of the tint channels
  const std::int32_t* tintGreen;
  const std::int32_t* tintBlue;
  const std::int32_t* scaleP;       // S[p]
  const std::int32_t* signedScaleP; // D[p], positioned at difference 0
  std::uint32_t p;                  // blend parameter, 0-255
  const std::uint8_t* factors;      // blend-graph factor table, 256 entries
};

// Everything a blit decided at the start of a call.
struct BltCall {
  BltParams prm;
  std::int32_t format;  // MEMIMG_FORMAT_RGB565 or MEMIMG_FORMAT_XRGB8888
  BltSourceKind kind;
  bool tint;
  bool blend;
  BltLoop loop;

  // One-to-one geometry: the first pixel drawn of each image, the line
  // pitches, the number of pixels per line and of lines. runCodes is the
  // start of the source's run table for BltLoop::Runs.
  std::uint8_t* dst;
  const std::uint8_t* src;
  const std::uint8_t* blendPixels;
  std::ptrdiff_t dstPitch;
  std::ptrdiff_t srcPitch;
  std::ptrdiff_t blendPitch;
  std::int32_t width;
  std::int32_t height;
  const std::uint8_t* runCodes;
};

// Entry of each blend mode; each runs the variant chosen by the call or
// returns without drawing on the mode's special parameter values.
void BltDrawCopy(const BltCall& call);
void BltDrawAlpha(const BltCall& call);

// The mode's entry, or null for a mode that draws nothing.
using BltModeFunction = void (*)(const BltCall&);
BltModeFunction BltModeFor(std::int32_t mode);

// ---------------------------------------------------------------------------
// Pixel access for one variant.

// Three channel values on their own ranges: bytes 0-255 in 32-bit images,
// fields 0-31 / 0-63 / 0-31 in 16-bit images.
struct BltRgb {
  std::uint32_t r, g, b;
};

// d + floor((c - d) * K / 2^n), formed as the biased unsigned sum
// d * 2^n + (c - d) * K modulo 2^32, which is exact for 0 <= K <= 2^n.
template <int N>
inline std::uint32_t BltMix(std::uint32_t c, std::uint32_t d, std::uint32_t k) {
  return ((d << N) + (c - d) * k) >> N;
}

template <std::int32_t Format, BltSourceKind Kind, bool Blend, bool Tint>
struct BltPixel {
  static_assert(Format == MEMIMG_FORMAT_RGB565 || Format == MEMIMG_FORMAT_XRGB8888);
  static constexpr std::int32_t kFormat = Format;
  static constexpr BltSourceKind kKind = Kind;
  static constexpr bool kBlend = Blend;
  static constexpr bool kTint = Tint;
  static constexpr bool k32 = Format == MEMIMG_FORMAT_XRGB8888;
  static constexpr std::ptrdiff_t kSrcBytes = Kind == BltSourceKind::Palette ? 1 : (k32 || Kind == BltSourceKind::Alpha ? 4 : 2);
  static constexpr std::ptrdiff_t kDstBytes = k32 ? 4 : 2;

  // The raw value the colour key compares with, zero-extended.
  static std::uint32_t Key(const std::uint8_t* s) {
    if constexpr (Kind == BltSourceKind::Palette) return s[0];
    else if constexpr (k32) return MemImg_Load32(s);
    else return MemImg_Load16(s);
  }

  static std::uint32_t Alpha(const std::uint8_t* s) { return k32 ? s[3] : s[2]; }

  // The source colour: a palette entry, or the pixel (a 32-bit alpha pixel
  // with its alpha byte, a 16-bit alpha pixel without it).
  static std::uint32_t Color(const std::uint8_t* s, const BltParams& prm) {
    if constexpr (Kind == BltSourceKind::Palette) {
      if constexpr (k32) return MemImg_Load32(prm.palette + 4 * static_cast<std::size_t>(s[0]));
      else return MemImg_Load16(prm.palette + 2 * static_cast<std::size_t>(s[0]));
    } else if constexpr (k32) {
      return MemImg_Load32(s);
    } else {
      return MemImg_Load16(s);
    }
  }

  static BltRgb Split(std::uint32_t color) {
    if constexpr (k32) return {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};
    else return {(color >> 11) & 0x1F, (color >> 5) & 0x3F, color & 0x1F};
  }

  // The source channels after the tint.
  static BltRgb Channels(std::uint32_t color, const BltParams& prm) {
    BltRgb c = Split(color);
    if constexpr (Tint) {
      c.r = static_cast<std::uint32_t>(prm.tintRed[c.r]);
      c.g = static_cast<std::uint32_t>(prm.tintGreen[c.g]);
      c.b = static_cast<std::uint32_t>(prm.tintBlue[c.b]);
    }
    return c;
  }

  static std::uint32_t LoadDest(const std::uint8_t* d) {
    if constexpr (k32) return MemImg_Load32(d);
    else return MemImg_Load16(d);
  }

  // Stores a whole raw value (the fourth byte too in 32-bit images).
  static void StoreRaw(std::uint8_t* d, std::uint32_t value) {
    if constexpr (k32) MemImg_Store32(d, value);
    else MemImg_Store16(d, value);
  }

  // Stores three channels; a 32-bit destination keeps its fourth byte, a
  // 16-bit one is written as one whole word.
  static void StoreChannels(std::uint8_t* d, const BltRgb& c) {
    if constexpr (k32) {
      d[0] = static_cast<std::uint8_t>(c.b);
      d[1] = static_cast<std::uint8_t>(c.g);
      d[2] = static_cast<std::uint8_t>(c.r);
    } else {
      MemImg_Store16(d, (c.r << 11) | (c.g << 5) | c.b);
    }
  }

  // Moves each destination channel toward c by K / 2^N.
  template <int N>
  static void MixInto(std::uint8_t* d, const BltRgb& c, std::uint32_t k) {
    const BltRgb old = Split(LoadDest(d));
    StoreChannels(d, {BltMix<N>(c.r, old.r, k), BltMix<N>(c.g, old.g, k), BltMix<N>(c.b, old.b, k)});
  }
};

}  // namespace GameLib
