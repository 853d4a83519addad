// Subtract mode of the software image blits: each drawn pixel subtracts the
// scaled source colour from the destination, each channel held at 0, which
// rewrites the whole pixel (a 32-bit pixel's fourth byte becomes 0). With
// p = 0 only palette sources are drawn, subtracting zero amounts (which
// clears that fourth byte); other sources leave the destination alone.
#include "DxMemImgBltLoops.h"
#include "DxMemImgBltPacked.h"

namespace GameLib {

namespace {

template <class Px>
struct SubRule {
  using Pixel = Px;

  static void Sub(std::uint8_t* d, std::uint32_t amount) {
    if constexpr (Px::k32) Px::StoreRaw(d, BltPackedSub32(amount, Px::LoadDest(d)));
    else Px::StoreRaw(d, BltPackedSub16(amount, Px::LoadDest(d)));
  }

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    Sub(d, BltAmount<Px>::Opaque(s, f, prm));
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    Sub(d, BltAmount<Px>::Partial(s, a, f, prm));
  }
};

// p = 255 without tint and blend image: S[255][n] = n, so the amount of a
// whole pixel is the source colour itself (its fourth byte does not take
// part in the packed operation).
template <class Px>
struct SubFullRule : SubRule<Px> {
  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t, const BltParams& prm) {
    SubRule<Px>::Sub(d, Px::Color(s, prm) & (Px::k32 ? 0x00FFFFFFu : 0xFFFFu));
  }

  // 32-bit plain sources, keyed by the colour key or not.
  template <BltLoop L>
  static std::int32_t VectorLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams& prm)
    requires(Px::k32 && Px::kKind == BltSourceKind::Plain && L != BltLoop::Runs)
  {
    if constexpr (L == BltLoop::Keyed) return BltVecSub32Keyed(d, s, n, prm.transparentColor);
    else return BltVecSub32(d, s, n);
  }
  template <BltLoop L>
  static bool VectorCall(const BltCall& call)
    requires(Px::k32 && Px::kKind == BltSourceKind::Plain && L != BltLoop::Runs)
  {
    return BltVecSub32Rect(call, L == BltLoop::Keyed);
  }
};

}  // namespace

void BltDrawSub(const BltCall& call) {
  if (call.prm.p == 0 && call.kind != BltSourceKind::Palette) return;
  if (call.prm.p == 255 && !call.tint && !call.blend) BltRunUntintedUnblended<SubFullRule>(call);
  else BltRun<SubRule>(call);
}

}  // namespace GameLib
