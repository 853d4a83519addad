// Per-pixel blending of the rotated and scaled blit: how one source pixel is
// combined into one destination pixel of a 32-bit (X8R8G8B8) or 16-bit
// (R5G6B5) image under the blend mode and parameter, the tint, the
// blend-graph factor of a blend-image byte, the source's alpha byte and its
// transparent colour.
//
// Each combination of blend mode, source kind, blend image, tint, alpha
// source and transparency is its own template instance, so a pixel step
// tests only pixel data: the transparent colour or index, alpha 0 and alpha
// 255. The two depths follow their own formulas; the 16-bit ones work on the
// 5-6-5 fields in place and are not the 32-bit ones narrowed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxMemImg.h"
#include "DxMemImgPackedSat.h"

namespace GameLib {

// Blend modes that draw, in the order of the variant tables.
enum class PixelBlendMode : std::uint8_t {
  Copy,     // 0
  Alpha,    // 1
  Add,      // 2
  Sub,      // 3
  Mul,      // 4
  InvSrc,   // 10: alpha blend toward the inverted source
  MulAlpha, // 11: alpha blend toward source x destination
};
constexpr std::int32_t kPixelBlendModeCount = 7;

// Where the source colour comes from.
enum class PixelSource : std::uint8_t {
  Direct,   // the pixel holds the colour (with or without an alpha byte)
  Palette,  // the pixel is a one-byte index into the source's palette
};

// Values of one call that the pixel steps read.
struct PixelBlendParams {
  const std::uint8_t* palette;       // palette sources: 4-byte (32-bit) or 2-byte (16-bit) entries
  std::uint32_t transparentColor;    // index or colour that is keyed out (MemImg_KeyValue)
  const std::int32_t* tintRed;       // scale-table rows of the tint's channels
  const std::int32_t* tintGreen;
  const std::int32_t* tintBlue;
  const std::int32_t* scaleP;        // S[p]
  const std::int32_t* signedScaleP;  // D[p], positioned at difference 0
  std::uint32_t p;                   // blend parameter 0-255
  const std::uint8_t* factors;       // blend-graph factor table, 256 entries
};

// The verdict of the per-call selection: whether anything is drawn and with
// which mode's rules (blend mode 1 at parameter 255 uses the copy rules).
struct PixelBlendChoice {
  bool draws;
  PixelBlendMode mode;
};

// Selects the rules for a blend mode and parameter. Palette sources draw the
// subtract mode at parameter 0 (a zero source term); direct sources do not.
PixelBlendChoice PixelBlend_Choose(std::int32_t blendMode, std::int32_t blendParam, PixelSource source);

// Fills the per-call values from the render state and the source.
PixelBlendParams PixelBlend_MakeParams(const MEMIMG_SHARED* source, std::uint32_t tint, std::uint32_t p);

namespace pixelblend {

// d + floor((c - d) * k / 2^N) as the biased unsigned sum, exact for every
// operand that occurs (the biased value stays within 0 .. 2^32 - 1).
template <int N>
inline std::uint32_t Mix(std::uint32_t c, std::uint32_t d, std::uint32_t k) {
  return ((d << N) + (c - d) * k) >> N;
}

// Saturating add and subtract of whole pixel words, each channel on its own.
inline std::uint32_t PackedAdd32(std::uint32_t d, std::uint32_t q) { return packedsat::Add32(d, q); }
inline std::uint32_t PackedSub32(std::uint32_t d, std::uint32_t q) { return packedsat::Sub32(d, q); }
inline std::uint32_t PackedAdd16(std::uint32_t d, std::uint32_t q) { return packedsat::Add16(d, q); }
inline std::uint32_t PackedSub16(std::uint32_t d, std::uint32_t q) { return packedsat::Sub16(d, q); }

// One channel (32-bit) or field (16-bit) of a pixel step.
//   c   source value after inversion and tint;  d destination value
//   a   alpha (alpha column only);  f  blend-graph factor (blend columns)
//   N   field width: 8 for 32-bit channels, 5 or 6 for 16-bit fields
//   Whole  the no-alpha columns (plain source, or alpha 255 with transparency)
// Returns the new value; modes 2 and 3 return the source term q instead.
template <bool Is32, PixelBlendMode Mode, bool Blend, bool Whole, int N>
inline std::uint32_t Channel(std::uint32_t c, std::uint32_t d, std::uint32_t a, std::uint32_t f,
                             const PixelBlendParams& prm) {
  const std::uint32_t p = prm.p;
  if constexpr (Mode == PixelBlendMode::Copy) {
    if constexpr (Whole) return Blend ? Mix<8>(c, d, f) : c;
    else return Blend ? Mix<16>(c, d, f * a) : Mix<8>(c, d, a);
  } else if constexpr (Mode == PixelBlendMode::Alpha || Mode == PixelBlendMode::InvSrc ||
                       Mode == PixelBlendMode::MulAlpha) {
    if constexpr (Mode == PixelBlendMode::MulAlpha) c = (c * d) >> (Is32 ? 8 : N);
    if constexpr (Whole) {
      if constexpr (Blend) return Mix<16>(c, d, f * p);
      else if constexpr (Is32) return Mix<8>(c, d, p);
      else return static_cast<std::uint32_t>(static_cast<std::int32_t>(d) +
                                             prm.signedScaleP[static_cast<std::int32_t>(c) -
                                                              static_cast<std::int32_t>(d)]);
    } else {
      return Blend ? Mix<24>(c, d, f * a * p) : Mix<16>(c, d, a * p);
    }
  } else if constexpr (Mode == PixelBlendMode::Mul) {
    // The product, toward which a pixel's alpha moves the destination.
    constexpr int n = Is32 ? 8 : N;
    const std::uint32_t product = Blend ? (d * c * f) >> (n + 8) : (d * c) >> n;
    if constexpr (Whole) return product;
    else return Mix<8>(product, d, a);
  } else {  // Add, Sub: the source term
    if constexpr (Is32) {
      if constexpr (Whole) return Blend ? (c * f * p) >> 16 : static_cast<std::uint32_t>(prm.scaleP[c]);
      else return Blend ? (c * f * a * p) >> 24 : (c * a * p) >> 16;
    } else {
      if constexpr (Whole) return static_cast<std::uint32_t>(prm.scaleP[Blend ? (c * f) >> 8 : c]);
      else return static_cast<std::uint32_t>(prm.scaleP[Blend ? (c * f * a) >> 16 : (c * a) >> 8]);
    }
  }
}

// Blend modes in which an alpha-source pixel of alpha 0 is skipped when
// transparency is on (the others compute it through their alpha column).
template <bool Is32, PixelBlendMode Mode>
constexpr bool kSkipsAlphaZero = Mode == PixelBlendMode::Copy || Mode == PixelBlendMode::Alpha ||
                                 Mode == PixelBlendMode::Add || Mode == PixelBlendMode::Sub ||
                                 Mode == PixelBlendMode::Mul || (!Is32 && Mode == PixelBlendMode::InvSrc);

// ---------------------------------------------------------------------------
// 32-bit images

template <PixelBlendMode Mode, bool Blend, bool Tint, bool Whole>
inline void Combine32(std::uint8_t* dp, std::uint32_t sw, std::uint32_t a, std::uint32_t f,
                      const PixelBlendParams& prm) {
  const std::uint32_t dw = MemImg_Load32(dp);
  if constexpr (Mode == PixelBlendMode::Copy && !Tint && !Blend && Whole) {
    MemImg_Store32(dp, sw);  // the whole word, fourth byte included
    return;
  }
  const std::int32_t* const tintRows[3] = {prm.tintBlue, prm.tintGreen, prm.tintRed};
  std::uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const int shift = 8 * i;
    std::uint32_t c = (sw >> shift) & 0xFFu;
    if constexpr (Mode == PixelBlendMode::InvSrc) c = 255u - c;
    if constexpr (Tint) c = static_cast<std::uint32_t>(tintRows[i][c]);
    const std::uint32_t d = (dw >> shift) & 0xFFu;
    out |= Channel<true, Mode, Blend, Whole, 8>(c, d, a, f, prm) << shift;
  }
  if constexpr (Mode == PixelBlendMode::Add) MemImg_Store32(dp, PackedAdd32(dw, out));
  else if constexpr (Mode == PixelBlendMode::Sub) MemImg_Store32(dp, PackedSub32(dw, out));
  else MemImg_Store32(dp, (dw & 0xFF000000u) | out);
}

// ---------------------------------------------------------------------------
// 16-bit images

template <PixelBlendMode Mode, bool Blend, bool Tint, bool Whole>
inline void Combine16(std::uint8_t* dp, std::uint32_t sw, std::uint32_t a, std::uint32_t f,
                      const PixelBlendParams& prm) {
  if constexpr (Mode == PixelBlendMode::Copy && !Tint && !Blend && Whole) {
    MemImg_Store16(dp, sw);
    return;
  }
  const std::uint32_t dw = MemImg_Load16(dp);
  std::uint32_t v = sw;
  if constexpr (Mode == PixelBlendMode::InvSrc) v = ~v & 0xFFFFu;
  const std::uint32_t vr = Rgb565Red(v), vg = Rgb565Green(v), vb = Rgb565Blue(v);
  const std::uint32_t dr = Rgb565Red(dw), dg = Rgb565Green(dw), db = Rgb565Blue(dw);

  // Add and subtract, tinted, alpha source, no blend image: the colour is
  // weighted by alpha first and tinted afterwards.
  if constexpr ((Mode == PixelBlendMode::Add || Mode == PixelBlendMode::Sub) && Tint && !Blend && !Whole) {
    const std::uint32_t qr = static_cast<std::uint32_t>(prm.scaleP[prm.tintRed[(vr * a) >> 8]]);
    const std::uint32_t qg = static_cast<std::uint32_t>(prm.scaleP[prm.tintGreen[(vg * a) >> 8]]);
    const std::uint32_t qb = static_cast<std::uint32_t>(prm.scaleP[prm.tintBlue[(vb * a) >> 8]]);
    const std::uint32_t q = Rgb565Pack(qr, qg, qb);
    MemImg_Store16(dp, Mode == PixelBlendMode::Add ? PackedAdd16(dw, q) : PackedSub16(dw, q));
    return;
  }

  std::uint32_t cr = vr, cg = vg, cb = vb;
  if constexpr (Tint) {
    cr = static_cast<std::uint32_t>(prm.tintRed[cr]);
    cg = static_cast<std::uint32_t>(prm.tintGreen[cg]);
    cb = static_cast<std::uint32_t>(prm.tintBlue[cb]);
  }
  const std::uint32_t nr = Channel<false, Mode, Blend, Whole, 5>(cr, dr, a, f, prm);
  std::uint32_t ng;
  if constexpr (Mode == PixelBlendMode::MulAlpha && !Blend && !Tint && !Whole) {
    // The product keeps five more fraction bits in this variant.
    ng = ((dg << 21) + (((cg * dg) >> 1) - 32u * dg) * (a * prm.p)) >> 21;
  } else {
    ng = Channel<false, Mode, Blend, Whole, 6>(cg, dg, a, f, prm);
  }
  const std::uint32_t nb = Channel<false, Mode, Blend, Whole, 5>(cb, db, a, f, prm);
  const std::uint32_t out = Rgb565Pack(nr, ng, nb);
  if constexpr (Mode == PixelBlendMode::Add) MemImg_Store16(dp, PackedAdd16(dw, out));
  else if constexpr (Mode == PixelBlendMode::Sub) MemImg_Store16(dp, PackedSub16(dw, out));
  else MemImg_Store16(dp, out);
}

// ---------------------------------------------------------------------------
// Both formats

// One pixel step of a variant: 32-bit (`Is32`) or 16-bit. `sp` is the source
// pixel: a palette index, or a colour (32-bit: 4 bytes with the alpha in the
// top byte; 16-bit: the colour word, followed by the alpha byte in an alpha
// source). `blendByte` is the blend-image byte (read only with a blend image).
template <bool Is32, PixelBlendMode Mode, PixelSource Source, bool Blend, bool Tint, bool HasAlpha, bool Trans>
inline void Step(std::uint8_t* dp, const std::uint8_t* sp, std::uint32_t blendByte, const PixelBlendParams& prm) {
  static_assert(!(HasAlpha && Source == PixelSource::Palette), "palette sources have no alpha");
  constexpr std::size_t kEntryBytes = Is32 ? 4 : 2;
  auto load = [](const std::uint8_t* p) { return Is32 ? MemImg_Load32(p) : MemImg_Load16(p); };
  auto combine = [&]<bool Whole>(std::uint32_t sw, std::uint32_t a, std::uint32_t f) {
    if constexpr (Is32) Combine32<Mode, Blend, Tint, Whole>(dp, sw, a, f, prm);
    else Combine16<Mode, Blend, Tint, Whole>(dp, sw, a, f, prm);
  };
  std::uint32_t sw;
  if constexpr (Source == PixelSource::Palette) {
    const std::uint32_t index = sp[0];
    if constexpr (Trans) {
      if (index == prm.transparentColor) return;
    }
    sw = load(prm.palette + kEntryBytes * static_cast<std::size_t>(index));
  } else {
    sw = load(sp);
    if constexpr (Trans && !HasAlpha) {
      if ((Is32 ? sw & MEMIMG_KEY_BITS_32 : sw) == prm.transparentColor) return;
    }
  }
  const std::uint32_t f = Blend ? prm.factors[blendByte] : 0u;
  if constexpr (!HasAlpha) {
    combine.template operator()<true>(sw, 0, f);
  } else {
    const std::uint32_t a = Is32 ? sw >> 24 : sp[2];
    if constexpr (Trans) {
      if constexpr (kSkipsAlphaZero<Is32, Mode>) {
        if (a == 0) return;
      }
      if (a == 255) {
        combine.template operator()<true>(sw, a, f);
        return;
      }
    }
    combine.template operator()<false>(sw, a, f);
  }
}

}  // namespace pixelblend
}  // namespace GameLib
