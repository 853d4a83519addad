// The loops of the stretched blit: a walker over the blend-mode rules of
// DxMemImgBltLoops.h that visits every destination pixel of the clipped
// rectangle once (top line first, each line from its left end), moving the
// source (and blend image) position with fixed-point accumulators (31
// fraction bits).
//
// A line is walked one source pixel at a time: the number of destination
// pixels that a source pixel covers follows from the accumulator, the source
// pixel is classified (colour key, alpha 0 or 255) once, and the mode's rule
// then updates each covered destination pixel from its own value. The
// stretched blit has no run-code path, and it mixes an alpha source by its
// alpha whenever the transparency flag is off.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "DxMemImgBltPipeline.h"
#include "DxMemImgBltVector.h"

namespace GameLib {

template <class Rule, BltLoop Loop>
struct BltStretched {
  using Px = typename Rule::Pixel;
  static constexpr bool kAlphaSource = Px::kKind == BltSourceKind::Alpha;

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

  // Walks one destination line of w pixels: visit(x, n, srcOffset,
  // blendOffset) for each run of n pixels from pixel x that show the same
  // source pixel. The accumulator acc (1 to the x step) says how far the
  // current source column reaches: it covers ceil(acc / one pixel) more
  // destination pixels. The source moves only between two drawn pixels, so
  // it never leaves the source line.
  template <class Visit>
  static void WalkLine(std::int32_t w, const BltStretchSteps& g, Visit&& visit) {
    const std::int64_t one = std::int64_t{1} << g.xShift;
    std::int64_t acc = g.xAcc;
    std::ptrdiff_t s = 0, b = 0;
    for (std::int32_t x = 0;;) {
      const std::int64_t reach = (acc + one - 1) >> g.xShift;
      const std::int32_t n = reach < w - x ? static_cast<std::int32_t>(reach) : w - x;
      visit(x, n, s, b);
      x += n;
      if (x == w) return;
      // The source moves while the accumulator is 0 or less, one step at a
      // time: first the q steps it always takes, then at most one more.
      acc += g.xSkip * g.xStep - static_cast<std::int64_t>(n) * one;
      s += g.srcSkip;
      if constexpr (Px::kBlend) b += g.blendSkip;
      if (acc <= 0) {
        acc += g.xStep;
        s += g.srcPixelStep;
        if constexpr (Px::kBlend) b += g.blendPixelStep;
      }
    }
  }

  static void Line(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, std::int32_t w,
                   const BltStretchSteps& g, const BltParams& prm) {
    WalkLine(w, g, [&](std::int32_t x, std::int32_t n, std::ptrdiff_t so, std::ptrdiff_t bo) {
      Span(d + static_cast<std::ptrdiff_t>(x) * Px::kDstBytes, s + so, b + bo, n, prm);
    });
  }

  // The spread-out path: a table of each destination pixel's source offset,
  // made once per call, spreads each source line into a line of the
  // destination's width, which the rule's vector line hooks then draw as a
  // one-to-one line (the scalar rule draws what they leave). Each result
  // depends only on the pixel's own source pixel and destination pixel, so
  // the order of the work does not show, as long as the source does not lie
  // in the destination's buffer.
  static constexpr bool kSpreadRaw = kRawOpaque && Loop == BltLoop::All && !kAlphaSource;
  static std::int32_t SpreadHook(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams& prm) {
    if constexpr (kAlphaSource && Loop == BltLoop::All) {
      // Without the transparency flag the stretched blit mixes alpha
      // sources by their alpha, as a partial run does.
      if constexpr (BltHasVectorPartial<Rule>()) return Rule::VectorPartial(d, s, n);
      else return 0;
    } else if constexpr (BltHasVectorLine<Rule, Loop>()) {
      return Rule::template VectorLine<Loop>(d, s, n, prm);
    } else {
      return 0;
    }
  }
  static constexpr bool kSpread =
      !Px::kBlend && Px::kKind != BltSourceKind::Palette && Px::kSrcBytes == Px::kDstBytes &&
      (kSpreadRaw || (kAlphaSource && Loop == BltLoop::All && BltHasVectorPartial<Rule>()) ||
       (!(kAlphaSource && Loop == BltLoop::All) && BltHasVectorLine<Rule, Loop>()));

  // 32-bit texels four at a time, all four read before any is written (the
  // compiler then joins the stores into one): the stretch of 32 and 64
  // pixel graphs on SSE2, where this loop is most of the cost, measured
  // 15-25% faster than one texel read and written at a time.
  static void Gather(std::uint8_t* out, const std::uint8_t* s, const std::ptrdiff_t* offsets, std::int32_t w) {
    std::int32_t x = 0;
    if constexpr (Px::kDstBytes == 4) {
      for (const std::ptrdiff_t* at = offsets; x + 4 <= w; x += 4, out += 16, at += 4) {
        std::uint32_t t0, t1, t2, t3;
        std::memcpy(&t0, s + at[0], 4);
        std::memcpy(&t1, s + at[1], 4);
        std::memcpy(&t2, s + at[2], 4);
        std::memcpy(&t3, s + at[3], 4);
        std::memcpy(out, &t0, 4);
        std::memcpy(out + 4, &t1, 4);
        std::memcpy(out + 8, &t2, 4);
        std::memcpy(out + 12, &t3, 4);
      }
    }
    for (; x < w; ++x, out += Px::kDstBytes) {
      if constexpr (Px::kDstBytes == 4) MemImg_Store32(out, MemImg_Load32(s + offsets[x]));
      else MemImg_Store16(out, MemImg_Load16(s + offsets[x]));
    }
  }

  static void RunSpread(const BltCall& call) {
    const BltParams prm = call.prm;
    const BltStretchSteps g = call.stretch;
    const std::int32_t w = call.width;
    constexpr std::int32_t kStackPixels = 2048;
    // Byte offsets: a source line of more than 2^29 pixels passes 2^31 bytes.
    std::ptrdiff_t stackOffsets[kStackPixels];
    std::uint8_t stackLine[kSpreadRaw ? 1 : kStackPixels * Px::kDstBytes];
    std::vector<std::ptrdiff_t> heapOffsets;
    std::vector<std::uint8_t> heapLine;
    std::ptrdiff_t* offsets = stackOffsets;
    std::uint8_t* line = stackLine;
    if (w > kStackPixels) {
      heapOffsets.resize(static_cast<std::size_t>(w));
      offsets = heapOffsets.data();
      if constexpr (!kSpreadRaw) {
        heapLine.resize(static_cast<std::size_t>(w) * Px::kDstBytes);
        line = heapLine.data();
      }
    }
    WalkLine(w, g, [&](std::int32_t x, std::int32_t n, std::ptrdiff_t so, std::ptrdiff_t) {
      for (std::int32_t i = 0; i < n; ++i) offsets[x + i] = so;
    });

    const std::size_t lineBytes = static_cast<std::size_t>(w) * Px::kDstBytes;
    std::uint8_t* dl = call.dst;
    const std::uint8_t* sl = call.src;
    bool moved = true;
    const std::int64_t yOne = std::int64_t{1} << g.yShift;
    std::int64_t acc = g.yAcc;
    for (std::int32_t y = 0;;) {
      if constexpr (kSpreadRaw) {
        if (moved) Gather(dl, sl, offsets, w);
        else BltMoveRow(dl, dl - call.dstPitch, lineBytes);
      } else {
        // The spread line stays valid while the source line does not move.
        if (moved) Gather(line, sl, offsets, w);
        std::int32_t x = SpreadHook(dl, line, w, prm);
        for (; x < w; ++x) {
          const std::ptrdiff_t at = x;
          Span(dl + at * Px::kDstBytes, line + at * Px::kSrcBytes, nullptr, 1, prm);
        }
      }
      if (++y == call.height) return;
      dl += call.dstPitch;
      acc -= yOne;
      moved = false;
      while (acc <= 0) {
        acc += g.yStep;
        sl += g.srcLineStep;
        moved = true;
      }
    }
  }

  // A draw whose tables name each pixel's texel: every line the
  // spread-out way where the rule has a vector line (a line whose source
  // row is the line above's gathered once), else pixel by pixel, a line
  // that depends on the source alone and shows the row above copied.
  static void RunMapped(const BltCall& call) {
    const BltParams prm = call.prm;
    const std::int32_t w = call.width;
    const std::int32_t* columns = call.stretch.columns;
    const std::int32_t* rows = call.stretch.rows;
    constexpr std::int32_t kStackPixels = 2048;
    std::ptrdiff_t stackOffsets[kStackPixels];
    std::uint8_t stackLine[kSpread && !kSpreadRaw ? kStackPixels * Px::kDstBytes : 1];
    std::vector<std::ptrdiff_t> heapOffsets;
    std::vector<std::uint8_t> heapLine;
    std::ptrdiff_t* offsets = stackOffsets;
    std::uint8_t* line = stackLine;
    const bool spread = kSpread && call.separate && MemImg_VectorLoopsOn();
    if (w > kStackPixels) {
      heapOffsets.resize(static_cast<std::size_t>(w));
      offsets = heapOffsets.data();
      if (kSpread && !kSpreadRaw) {
        heapLine.resize(static_cast<std::size_t>(w) * Px::kDstBytes);
        line = heapLine.data();
      }
    }
    for (std::int32_t x = 0; x < w; ++x) offsets[x] = static_cast<std::ptrdiff_t>(columns[x]) * Px::kSrcBytes;
    // Where every run of eight pixels shows texels within eight columns
    // (no narrower than the source), a line is gathered eight texels at a
    // time by the vector unit: the runs' first columns, held where eight
    // texels from there would pass the source line's end, and each pixel's
    // texel among the eight, made once for the draw.
    std::int32_t bases[kStackPixels / 8], lanes[kStackPixels];
    std::int32_t blocks = 0;
    if constexpr (kSpread && Px::kSrcBytes == 4) {
      const std::int32_t sourceWidth = call.stretch.sourceWidth;
      bool fits = spread && w >= 8 && w <= kStackPixels && sourceWidth >= 8;
      for (std::int32_t k = 0; fits && k < w / 8; ++k) {
        const std::int32_t base = std::min(columns[8 * k], sourceWidth - 8);
        bases[k] = base;
        for (std::int32_t i = 0; i < 8; ++i) {
          const std::int32_t lane = columns[8 * k + i] - base;
          fits = fits && lane >= 0 && lane < 8;
          lanes[8 * k + i] = lane;
        }
      }
      if (fits) blocks = w / 8;
    }
    // A line's texels, into `out`, from the source line `sl`.
    const auto gather = [&](std::uint8_t* out, const std::uint8_t* sl) {
      std::int32_t from = 0;
      if (blocks != 0 && BltVecGather32(out, sl, bases, lanes, blocks)) from = blocks * 8;
      Gather(out + static_cast<std::ptrdiff_t>(from) * Px::kDstBytes, sl, offsets + from, w - from);
    };
    constexpr bool kRepeatLines = kRawOpaque && Loop == BltLoop::All && !kAlphaSource;
    const std::size_t lineBytes = static_cast<std::size_t>(w) * Px::kDstBytes;
    // A rule that draws straight from the source line skips the spread
    // line for what it draws (until the hook says it cannot); the spread
    // line is kept for the source line it last took.
    const BltGatherTables tables{offsets, bases, lanes, blocks, w};
    bool gatherDraws = true;
    const std::uint8_t* lineFrom = nullptr;
    std::uint8_t* dl = call.dst;
    for (std::int32_t y = 0; y < call.height; ++y, dl += call.dstPitch) {
      const bool moved = y == 0 || rows[y] != rows[y - 1];
      const std::uint8_t* sl = call.src + static_cast<std::ptrdiff_t>(rows[y]) * call.srcPitch;
      if (kRepeatLines && !moved) {
        BltMoveRow(dl, dl - call.dstPitch, lineBytes);
        continue;
      }
      if constexpr (kSpread) {
        if (spread) {
          if constexpr (kSpreadRaw) {
            gather(dl, sl);
          } else {
            if constexpr (BltHasVectorGatherLine<Rule, Loop>()) {
              const std::int32_t drawn = gatherDraws ? Rule::template VectorGatherLine<Loop>(dl, sl, tables, prm) : 0;
              if (drawn != 0) {
                for (std::int32_t x = drawn; x < w; ++x) {
                  const std::ptrdiff_t at = x;
                  Span(dl + at * Px::kDstBytes, sl + offsets[x], nullptr, 1, prm);
                }
                continue;
              }
              gatherDraws = false;
            }
            if (sl != lineFrom) gather(line, sl), lineFrom = sl;
            std::int32_t x = SpreadHook(dl, line, w, prm);
            for (; x < w; ++x) {
              const std::ptrdiff_t at = x;
              Span(dl + at * Px::kDstBytes, line + at * Px::kSrcBytes, nullptr, 1, prm);
            }
          }
          continue;
        }
      }
      const std::uint8_t* bl = nullptr;
      if constexpr (Px::kBlend) bl = call.blendPixels + static_cast<std::ptrdiff_t>(rows[y]) * call.blendPitch;
      for (std::int32_t x = 0; x < w; ++x) {
        const std::ptrdiff_t at = x;
        Span(dl + at * Px::kDstBytes, sl + offsets[x], Px::kBlend ? bl + columns[x] : nullptr, 1, prm);
      }
    }
  }

  static void Run(const BltCall& call) {
    if (call.stretch.columns != nullptr) {
      if constexpr (Loop != BltLoop::Runs) RunMapped(call);
      return;
    }
    if constexpr (kSpread) {
      if (call.separate && MemImg_VectorLoopsOn()) {
        RunSpread(call);
        return;
      }
    }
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
      const std::int64_t yOne = std::int64_t{1} << g.yShift;
      std::int64_t acc = g.yAcc;
      for (std::int32_t y = 0;;) {
        if (kRepeatLines && !moved) std::memmove(dl, dl - call.dstPitch, lineBytes);
        else Line(dl, sl, bl, call.width, g, prm);
        if (++y == call.height) return;
        dl += call.dstPitch;
        acc -= yOne;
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
