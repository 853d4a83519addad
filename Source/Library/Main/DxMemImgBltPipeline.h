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
// translation unit and enters through BltRun (DxMemImgBltLoops.h), which
// runs the mode's loops in the call's geometry: the one-to-one blit's
// per-pixel and run-code loops, or the stretched blit's loops
// (DxMemImgBltStretch.h).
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
  std::uint32_t transparentColor;   // the value the colour key compares with (MemImg_KeyValue)
  const std::int32_t* tintRed;      // scale-table rows of the tint channels
  const std::int32_t* tintGreen;
  const std::int32_t* tintBlue;
  const std::int32_t* scaleP;       // S[p]
  const std::int32_t* signedScaleP; // D[p], positioned at difference 0
  std::uint32_t p;                  // blend parameter, 0-255
  const std::uint8_t* factors;      // blend-graph factor table, 256 entries
};

// Which geometry visits the pixels.
enum class BltGeometry : std::uint8_t {
  OneToOne,   // pixel for pixel, per-pixel or run-code path
  Stretched,  // fixed-point stepping per axis, per-pixel loops only
};

// Stepping of the stretched blit. The source and the blend image are walked
// backward on a mirrored axis; the destination always forward. An
// accumulator holds, in fractions of a destination pixel, how far the
// current source column (or row) still reaches; the source moves on when it
// drops to 0 or below, and each move adds the step. A fraction is 2^-31 of
// a pixel, so that the steps put source border k within k * 2^-31 pixel of
// where it lies, far below the 1/512 pixel past a centre that each
// destination pixel reads.
struct BltStretchSteps {
  std::ptrdiff_t srcPixelStep;    // +- source bytes per pixel
  std::ptrdiff_t srcLineStep;     // +- source pitch
  std::ptrdiff_t blendPixelStep;  // +-1
  std::ptrdiff_t blendLineStep;   // +- blend-image pitch
  std::int32_t xShift, yShift;    // fraction bits of each axis (31)
  std::int64_t xStep, yStep;      // destination pixels per source pixel, in fractions, at least 1
  std::int64_t xAcc, yAcc;        // accumulators at the first pixel and line drawn
  // Source pixels that one destination pixel always moves past: q = one
  // pixel / x step (0 in an enlargement); a move is q or q + 1 pixels.
  std::int64_t xSkip;
  std::ptrdiff_t srcSkip;         // q * srcPixelStep
  std::ptrdiff_t blendSkip;       // q * blendPixelStep
  // A draw between pixels names each pixel's texel instead: the source
  // column of each destination pixel drawn and the source row of each
  // line drawn, counted from src and blendPixels (the whole images' first
  // pixels), whose lines lie srcPitch and blendPitch apart. Null for the
  // stepped walk above.
  const std::int32_t* columns = nullptr;
  const std::int32_t* rows = nullptr;
  std::int32_t sourceWidth = 0;  // the source's width in pixels, with the tables
};

// A stretched line's texels in a source line, as the stretched blit lays
// them out once per draw: the byte offset of each of `count` pixels' texel
// and, where `blocks` is not 0, the line's first blocks * 8 pixels as runs
// of eight texels within eight columns: run k's first column bases[k], and
// lane i's texel lanes[8 k + i] (0-7) columns past it.
struct BltGatherTables {
  const std::ptrdiff_t* offsets;
  const std::int32_t* bases;
  const std::int32_t* lanes;
  std::int32_t blocks;
  std::int32_t count;
};

// Everything a blit decided at the start of a call.
struct BltCall {
  BltParams prm;
  std::int32_t format;  // MEMIMG_FORMAT_RGB565 or MEMIMG_FORMAT_XRGB8888
  BltSourceKind kind;
  bool tint;
  bool blend;
  BltLoop loop;
  BltGeometry geometry;

  // One-to-one geometry: the first pixel drawn of each image, the line
  // pitches, and how many pixels and lines are drawn. runCodes is the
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
  // Stretched geometry (dst, src and blendPixels are then the first pixel
  // drawn, width and height the clipped size). separate: the source's
  // pixel buffer and the destination's share no byte.
  BltStretchSteps stretch;
  bool separate;
};

// Walks a whole call's run table: `run(x, n, kind)` for each run of a line
// (kind 1 opaque, 2 partial, 0 clear), then `nextLine()`. Each run is
// clamped to what is left of its line, and a line whose runs already cover
// the width but that does not end there stops the call, so a damaged table
// can neither draw outside the line nor be read far past its lines.
template <class Run, class NextLine>
[[gnu::always_inline]] inline void BltWalkRunCodes(const BltCall& call, Run run, NextLine nextLine) {
  const std::int32_t w = call.width;
  const std::uint8_t* code = call.runCodes;
  for (std::int32_t y = 0; y < call.height; ++y) {
    std::int32_t x = 0;
    for (;;) {
      const std::uint32_t c = *code++;
      if (c >= MEMIMG_RUN_END) break;
      if (x >= w) return;
      std::int32_t n = static_cast<std::int32_t>(c & 63) + 1;
      if (n > w - x) n = w - x;
      run(x, n, c >> 6);
      x += n;
    }
    nextLine();
  }
}

// The bytes [lo, hi) that `lines` lines of `rowBytes` bytes each cover from
// `first`, `pitch` apart (negative for an image stored bottom up).
struct BltByteSpan {
  std::uintptr_t lo;
  std::uintptr_t hi;
};
inline BltByteSpan BltLineSpan(const std::uint8_t* first, std::ptrdiff_t pitch, std::int32_t lines,
                               std::size_t rowBytes) {
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(lines - 1) * pitch;
  const auto start = reinterpret_cast<std::uintptr_t>(first);
  return {start + static_cast<std::uintptr_t>(last < 0 ? last : 0),
          start + static_cast<std::uintptr_t>(last < 0 ? 0 : last) + rowBytes};
}
// Whether two spans share a byte.
inline bool BltSpansMeet(BltByteSpan a, BltByteSpan b) { return a.lo < b.hi && b.lo < a.hi; }

// Entry of each blend mode; each runs the variant chosen by the call, in the
// call's geometry, or returns without drawing on the mode's special
// parameter values.
void BltDrawCopy(const BltCall& call);
void BltDrawAlpha(const BltCall& call);
void BltDrawAdd(const BltCall& call);
void BltDrawSub(const BltCall& call);
void BltDrawMul(const BltCall& call);
void BltDrawInvSrc(const BltCall& call);
void BltDrawWeightedMul(const BltCall& call);

// The mode's entry, or null for a mode that draws nothing.
using BltModeFunction = void (*)(const BltCall&);
BltModeFunction BltModeFor(std::int32_t mode);

// The checks and settings both blits share. Fills everything of `call` but
// the geometry and the loop kind from the images and the render state, and
// returns the blend mode's entry; returns null, drawing nothing, for images
// of different formats, a destination with a palette or alpha, a format
// other than 0 and 1, a palette source has no palette, the blend image is not one byte
// per pixel or smaller than the source, or the blend mode draws nothing.
BltModeFunction BltPrepare(BltCall& call, const MEMIMG* dest, const MEMIMG* src, const MEMIMG* blendImage);

// The part of {left, top, right, bottom} inside both the draw area and the
// destination; right <= left or bottom <= top when nothing is left.
struct BltRect {
  std::int32_t left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
};
BltRect BltClip(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, const MEMIMG* dest);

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

  // The value the colour key compares with: the index, the zero-extended
  // 16-bit word, or a 32-bit pixel without its fourth byte.
  static std::uint32_t Key(const std::uint8_t* s) {
    if constexpr (Kind == BltSourceKind::Palette) return s[0];
    else if constexpr (k32)
      return MemImg_Load32(s) & MEMIMG_KEY_BITS_32;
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

  // Channel values through the tint rows (unchanged without a tint).
  static BltRgb Tinted(BltRgb c, const BltParams& prm) {
    if constexpr (Tint) {
      c.r = static_cast<std::uint32_t>(prm.tintRed[c.r]);
      c.g = static_cast<std::uint32_t>(prm.tintGreen[c.g]);
      c.b = static_cast<std::uint32_t>(prm.tintBlue[c.b]);
    }
    return c;
  }

  // The source channels after the tint.
  static BltRgb Channels(std::uint32_t color, const BltParams& prm) { return Tinted(Split(color), prm); }

  // Three channels packed like a pixel (fourth byte 0).
  static std::uint32_t Pack(const BltRgb& c) {
    if constexpr (k32) return (c.r << 16) | (c.g << 8) | c.b;
    else return (c.r << 11) | (c.g << 5) | c.b;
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

  // Moves each channel of `old` toward c by row[c - old], a row of the
  // signed scale table (p * difference / 255, truncated toward zero).
  static BltRgb StepBySignedRow(const BltRgb& c, const BltRgb& old, const std::int32_t* row) {
    auto step = [row](std::uint32_t to, std::uint32_t from) {
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(from) +
                                        row[static_cast<std::int32_t>(to) - static_cast<std::int32_t>(from)]);
    };
    return {step(c.r, old.r), step(c.g, old.g), step(c.b, old.b)};
  }
};

// Vector hooks a rule may declare for the one-to-one blit (the stretched
// blit uses the line hooks on source lines it has spread out first), only
// in variants without blend image. Each draws the leading pixels of a line
// exactly as the scalar loop would and returns how many it drew (the scalar
// loop draws the rest):
//   VectorLine<Loop>(d, s, n, prm)  n pixels as the per-pixel path draws them
//   VectorPartial(d, s, n)          a partial run of the run table
// and one that may draw the whole call and says whether it did:
//   VectorCall<Loop>(call)
// The stretched blit's tables may also go to a hook that draws the leading
// pixels of a line straight from the source line and returns how many it
// drew (0: none, and none of the draw's other lines either):
//   VectorGatherLine<Loop>(d, line, tables, prm)
template <class Rule, BltLoop Loop>
constexpr bool BltHasVectorLine() {
  return requires(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams& prm) {
    Rule::template VectorLine<Loop>(d, s, n, prm);
  };
}

template <class Rule, BltLoop Loop>
constexpr bool BltHasVectorGatherLine() {
  return requires(std::uint8_t* d, const std::uint8_t* line, const BltGatherTables& tables, const BltParams& prm) {
    Rule::template VectorGatherLine<Loop>(d, line, tables, prm);
  };
}

template <class Rule, BltLoop Loop>
constexpr bool BltHasVectorCall() {
  return requires(const BltCall& call) { Rule::template VectorCall<Loop>(call); };
}

template <class Rule>
constexpr bool BltHasVectorPartial() {
  return requires(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) { Rule::VectorPartial(d, s, n); };
}

}  // namespace GameLib
