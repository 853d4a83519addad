// The destination walk of the unmirrored rotated blit and its pixel loops.
//
// The set-up (DxMemImgRotate.cpp) fills one RotateWalk; every per-call
// choice (format, source kind, blend mode, blend image, tint, alpha source,
// transparency) then selects one loop, so a loop tests per pixel only the
// source position and the pixel data. The loops are instantiated per format
// and blend-mode group in DxMemImgRotate{16,32}{CopyMul,Mix,AddSub}.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DxMemImgPixelBlend.h"
#include "DxMemImgTriangleVector.h"

namespace GameLib {

constexpr std::int32_t kRotateFixedShift = 18;

struct RotateWalk {
  PixelBlendParams prm;
  const std::uint8_t* const* srcRows;    // first pixel of each source row
  const std::uint8_t* const* blendRows;  // first byte of each blend-image row, or null
  std::uint8_t* dst;                     // destination pixel of the box's top-left
  std::ptrdiff_t dstPitch;
  std::int32_t rows;                     // rows of the clipped box
  std::int32_t columns;                  // pixels per row
  std::uint64_t uLimit;                  // source width << 18
  std::uint64_t vLimit;                  // source height << 18
  std::uint32_t u, v;                    // source position of the box's top-left pixel
  std::uint32_t du, dv;                  // steps per destination pixel
  std::uint32_t duRow, dvRow;            // steps per destination row
  std::ptrdiff_t srcPitch;               // bytes from one source row to the next
  bool trimRows;                         // rows are trimmed to their pixels inside the source
  bool vectorRows;                       // the vector span writers may draw (VecSpansUsable)
};

using RotateLoop = void (*)(const RotateWalk&);

namespace rotate {

// The vector span writer of a variant, if it has one: 32-bit copy from plain
// and alpha sources, 32-bit alpha blend from both, add and subtract from
// plain sources, and the 16-bit plain copy along source lines; never with
// tint or blend image.
struct VectorChoice {
  bool has;
  triangle::VecOp op;
};

template <bool Is32, PixelBlendMode Mode, PixelSource Source, bool Blend, bool Tint, bool HasAlpha, bool Trans>
constexpr VectorChoice VectorOf() {
  using triangle::VecOp;
  if (Blend || Tint || Source != PixelSource::Direct) return {false, VecOp::Copy};
  if (Is32 && Mode == PixelBlendMode::Copy && !HasAlpha) return {true, Trans ? VecOp::CopyKeyed : VecOp::Copy};
  if (Is32 && Mode == PixelBlendMode::Copy && HasAlpha) return {true, Trans ? VecOp::AlphaKeyed : VecOp::AlphaMix};
  if (Is32 && Mode == PixelBlendMode::Alpha && !HasAlpha) return {true, Trans ? VecOp::WeighKeyed : VecOp::Weigh};
  if (Is32 && Mode == PixelBlendMode::Alpha && HasAlpha)
    return {true, Trans ? VecOp::AlphaWeighKeyed : VecOp::AlphaWeigh};
  if (Is32 && Mode == PixelBlendMode::Add && !HasAlpha) return {true, Trans ? VecOp::AddKeyed : VecOp::Add};
  if (Is32 && Mode == PixelBlendMode::Sub && !HasAlpha) return {true, Trans ? VecOp::SubKeyed : VecOp::Sub};
  if (!Is32 && Mode == PixelBlendMode::Copy && !HasAlpha && !Trans) return {true, VecOp::Copy};
  return {false, VecOp::Copy};
}

// Walks the box: per pixel two wrapping adds and an unsigned range test.
template <bool Is32, PixelBlendMode Mode, PixelSource Source, bool Blend, bool Tint, bool HasAlpha, bool Trans>
void Loop(const RotateWalk& walk) {
  const PixelBlendParams prm = walk.prm;
  constexpr std::ptrdiff_t kDstBytes = Is32 ? 4 : 2;
  constexpr std::ptrdiff_t kSrcBytes = Source == PixelSource::Palette ? 1 : (Is32 || HasAlpha ? 4 : 2);
  const std::uint8_t* const* const srcRows = walk.srcRows;
  const std::uint8_t* const* const blendRows = walk.blendRows;
  const std::uint64_t uLimit = walk.uLimit, vLimit = walk.vLimit;
  const std::uint32_t du = walk.du, dv = walk.dv;
  std::uint32_t uRow = walk.u, vRow = walk.v;
  std::uint8_t* dRow = walk.dst;
  for (std::int32_t r = 0; r < walk.rows; ++r, uRow += walk.duRow, vRow += walk.dvRow, dRow += walk.dstPitch) {
    std::uint32_t u = uRow, v = vRow;
    std::uint8_t* d = dRow;
    std::int32_t columns = walk.columns;
    // Pixels outside the source are skipped; where they lie at the row's
    // ends, the row is trimmed to the rest, and the vector writers may draw
    // it whole.
    std::int32_t skip = 0;
    if (walk.trimRows && triangle::TrimWalk(u, v, du, dv, uLimit, vLimit, skip, columns)) {
      if (columns == 0) continue;
      d += skip * kDstBytes;
      u += static_cast<std::uint32_t>(skip) * du;
      v += static_cast<std::uint32_t>(skip) * dv;
      if constexpr (constexpr auto vec = VectorOf<Is32, Mode, Source, Blend, Tint, HasAlpha, Trans>(); vec.has) {
        if (walk.vectorRows) {
          if constexpr (Is32) {
            triangle::DrawVecSpan32(vec.op, triangle::VecSpan{d, srcRows[0], walk.srcPitch, u, v, du, dv, columns,
                                                              prm.transparentColor, prm.p});
            continue;
          } else if (du == 1u << kRotateFixedShift && dv == 0) {
            std::memcpy(d, srcRows[v >> kRotateFixedShift] + static_cast<std::ptrdiff_t>(u >> kRotateFixedShift) * 2,
                        static_cast<std::size_t>(columns) * 2);
            continue;
          }
        }
      }
    }
    for (std::int32_t k = 0; k < columns; ++k, d += kDstBytes, u += du, v += dv) {
      if (u >= uLimit || v >= vLimit) continue;
      const std::uint32_t col = u >> kRotateFixedShift;
      const std::uint32_t row = v >> kRotateFixedShift;
      const std::uint8_t* s = srcRows[row] + static_cast<std::ptrdiff_t>(col) * kSrcBytes;
      std::uint32_t b = 0;
      if constexpr (Blend) b = blendRows[row][col];
      pixelblend::Step<Is32, Mode, Source, Blend, Tint, HasAlpha, Trans>(d, s, b, prm);
    }
  }
}

// The loop of one mode for the call's selectors. Palette sources have no
// alpha variants.
template <bool Is32, PixelBlendMode Mode>
RotateLoop SelectLoop(PixelSource source, bool blend, bool tint, bool alpha, bool trans) {
  auto pick = [&]<PixelSource S, bool B, bool T>() -> RotateLoop {
    if constexpr (S == PixelSource::Palette) {
      return trans ? &Loop<Is32, Mode, S, B, T, false, true> : &Loop<Is32, Mode, S, B, T, false, false>;
    } else if (alpha) {
      return trans ? &Loop<Is32, Mode, S, B, T, true, true> : &Loop<Is32, Mode, S, B, T, true, false>;
    } else {
      return trans ? &Loop<Is32, Mode, S, B, T, false, true> : &Loop<Is32, Mode, S, B, T, false, false>;
    }
  };
  auto bySource = [&]<bool B, bool T>() -> RotateLoop {
    return source == PixelSource::Palette ? pick.template operator()<PixelSource::Palette, B, T>()
                                          : pick.template operator()<PixelSource::Direct, B, T>();
  };
  if (blend) {
    return tint ? bySource.template operator()<true, true>() : bySource.template operator()<true, false>();
  }
  return tint ? bySource.template operator()<false, true>() : bySource.template operator()<false, false>();
}

// The loop of `mode` when it is one of `Modes`, else null. Each format and
// group of modes is instantiated in a file of its own (DxMemImgRotate16Mix.cpp
// and its siblings), so that the many loop variants compile in parallel.
template <bool Is32, PixelBlendMode... Modes>
RotateLoop SelectLoopAmong(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha, bool trans) {
  RotateLoop loop = nullptr;
  (void)((mode == Modes && (loop = SelectLoop<Is32, Modes>(source, blend, tint, alpha, trans), true)) || ...);
  return loop;
}

}  // namespace rotate

// Loops of each format and blend-mode group; null for a mode outside the
// group.
RotateLoop RotateSelectLoop32CopyMul(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                  bool trans);
RotateLoop RotateSelectLoop32Mix(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                 bool trans);
RotateLoop RotateSelectLoop32AddSub(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                    bool trans);
RotateLoop RotateSelectLoop16CopyMul(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                  bool trans);
RotateLoop RotateSelectLoop16Mix(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                 bool trans);
RotateLoop RotateSelectLoop16AddSub(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                    bool trans);

}  // namespace GameLib
