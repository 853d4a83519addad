// Inverted-source alpha mode of the software image blits: alpha mode's mix
// toward the inverse of the source colour (each channel's maximum minus its
// value), the tint scaling the inverted value. Unlike alpha mode there are no
// special values of p: p = 0 writes every drawn pixel back unchanged, and
// p = 255 still mixes. The colour key compares the source value before the
// inversion. A 32-bit destination keeps its fourth byte.
#include "DxMemImgBltLoops.h"

namespace GameLib {

namespace {

template <class Px>
struct InvSrcRule {
  using Pixel = Px;

  // The complement of the colour part; a 32-bit source's fourth byte (its
  // alpha) is no part of the colour.
  static BltRgb Inverted(const std::uint8_t* s, const BltParams& prm) {
    const std::uint32_t mask = Px::k32 ? 0x00FFFFFFu : 0xFFFFu;
    return Px::Channels(Px::Color(s, prm) ^ mask, prm);
  }

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    const BltRgb c = Inverted(s, prm);
    if constexpr (Px::kBlend) {
      Px::template MixInto<16>(d, c, prm.p * f);
    } else if constexpr (Px::k32) {
      Px::template MixInto<8>(d, c, prm.p);
    } else {
      // 16-bit fields move by p * difference / 255, truncated toward zero.
      Px::StoreChannels(d, Px::StepBySignedRow(c, Px::Split(Px::LoadDest(d)), prm.signedScaleP));
    }
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    const BltRgb c = Inverted(s, prm);
    if constexpr (Px::kBlend) Px::template MixInto<24>(d, c, prm.p * f * a);
    else Px::template MixInto<16>(d, c, prm.p * a);
  }
};

}  // namespace

void BltDrawInvSrc(const BltCall& call) { BltRun<InvSrcRule>(call); }

}  // namespace GameLib
