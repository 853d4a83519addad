// Alpha mode of the software image blits: a drawn pixel moves the
// destination toward the (tinted) source colour by the blend parameter p,
// scaled further by the source's alpha and the blend image's factor. p = 255
// draws exactly as copy mode and p = 0 draws nothing.
#include "DxMemImgBltLoops.h"

namespace GameLib {

namespace {

template <class Px>
struct AlphaRule {
  using Pixel = Px;

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    if constexpr (Px::kBlend) {
      Px::template MixInto<16>(d, c, prm.p * f);
    } else if constexpr (Px::k32) {
      Px::template MixInto<8>(d, c, prm.p);
    } else {
      // 16-bit fields move by p * difference / 255, truncated toward zero,
      // read from the signed scale row of p.
      Px::StoreChannels(d, Px::StepBySignedRow(c, Px::Split(Px::LoadDest(d)), prm.signedScaleP));
    }
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    if constexpr (Px::kBlend) Px::template MixInto<24>(d, c, prm.p * f * a);
    else Px::template MixInto<16>(d, c, prm.p * a);
  }
};

}  // namespace

void BltDrawAlpha(const BltCall& call) {
  if (call.prm.p == 0) return;
  if (call.prm.p >= 255) {
    BltDrawCopy(call);
    return;
  }
  BltRun<AlphaRule>(call);
}

}  // namespace GameLib
