// Weighted multiply mode of the software image blits: each drawn pixel moves
// the destination toward its product with the (tinted) source colour,
// m = floor(c * d / 2^bits), by a weight made of p, times the blend image's
// factor and the source's alpha when those are in play. p = 0 changes nothing
// (the loops still run); p = 255 without blend image stores m for an opaque
// pixel. A 32-bit destination keeps its fourth byte.
#include "DxMemImgBltLoops.h"

namespace GameLib {

namespace {

template <class Px>
struct WeightedMulRule {
  using Pixel = Px;
  static constexpr int kRedBits = Px::k32 ? 8 : 5;
  static constexpr int kGreenBits = Px::k32 ? 8 : 6;
  static constexpr int kBlueBits = Px::k32 ? 8 : 5;

  static BltRgb Product(const BltRgb& c, const BltRgb& d) {
    return {(c.r * d.r) >> kRedBits, (c.g * d.g) >> kGreenBits, (c.b * d.b) >> kBlueBits};
  }

  // d + floor((m - d) * w / 2^N) per channel.
  template <int N>
  static BltRgb Toward(const BltRgb& m, const BltRgb& d, std::uint32_t w) {
    return {BltMix<N>(m.r, d.r, w), BltMix<N>(m.g, d.g, w), BltMix<N>(m.b, d.b, w)};
  }

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    const BltRgb old = Px::Split(Px::LoadDest(d));
    const BltRgb m = Product(c, old);
    if constexpr (Px::kBlend) {
      Px::StoreChannels(d, Toward<16>(m, old, prm.p * f));
    } else if constexpr (Px::k32) {
      Px::StoreChannels(d, Toward<8>(m, old, prm.p));
    } else {
      // 16-bit fields step by p * (m - d) / 255, truncated toward zero.
      Px::StoreChannels(d, Px::StepBySignedRow(m, old, prm.signedScaleP));
    }
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    const std::uint32_t color = Px::Color(s, prm);
    const BltRgb c = Px::Channels(color, prm);
    const BltRgb old = Px::Split(Px::LoadDest(d));
    const BltRgb m = Product(c, old);
    if constexpr (Px::kBlend) {
      Px::StoreChannels(d, Toward<24>(m, old, prm.p * f * a));
    } else if constexpr (Px::k32 || Px::kTint) {
      Px::StoreChannels(d, Toward<16>(m, old, prm.p * a));
    } else {
      // Without tint and blend image a 16-bit green takes its product at 1/32
      // of a level, in its place in the word: M = floor(c * d / 2), and the
      // green field is (32 d * 2^16 + (M - 32 d) * p * a) >> 21.
      const std::uint32_t w = prm.p * a;
      const std::uint32_t dg = old.g << 5;
      const std::uint32_t fine = ((color & 0x07E0u) * dg) >> 11;
      BltRgb out = Toward<16>(m, old, w);
      out.g = (((dg << 16) + (fine - dg) * w) >> 21) & 0x3F;
      Px::StoreChannels(d, out);
    }
  }
};

}  // namespace

void BltDrawWeightedMul(const BltCall& call) { BltRun<WeightedMulRule>(call); }

}  // namespace GameLib
