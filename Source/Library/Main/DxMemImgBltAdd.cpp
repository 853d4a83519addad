// Add mode of the software image blits: each drawn pixel adds the scaled
// source colour to the destination with the packed saturating sum, which
// rewrites the whole pixel (a 32-bit pixel's fourth byte becomes the carry
// out of red). p = 0 draws nothing.
#include "DxMemImgBltLoops.h"
#include "DxMemImgBltPacked.h"

namespace GameLib {

namespace {

template <class Px>
struct AddRule {
  using Pixel = Px;

  static void Add(std::uint8_t* d, std::uint32_t amount) {
    if constexpr (Px::k32) Px::StoreRaw(d, BltPackedAdd32(amount, Px::LoadDest(d)));
    else Px::StoreRaw(d, BltPackedAdd16(amount, Px::LoadDest(d)));
  }

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    Add(d, BltAmount<Px>::Opaque(s, f, prm));
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    Add(d, BltAmount<Px>::Partial(s, a, f, prm));
  }
};

// p = 255 without tint and blend image: S[255][n] = n, so the amount of a
// whole pixel is the source colour itself (its fourth byte does not take
// part in the packed operation).
template <class Px>
struct AddFullRule : AddRule<Px> {
  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t, const BltParams& prm) {
    AddRule<Px>::Add(d, Px::Color(s, prm) & (Px::k32 ? 0x00FFFFFFu : 0xFFFFu));
  }

  // 32-bit plain sources, keyed by the colour key or not.
  template <BltLoop L>
  static std::int32_t VectorLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams& prm)
    requires(Px::k32 && Px::kKind == BltSourceKind::Plain && L != BltLoop::Runs)
  {
    if constexpr (L == BltLoop::Keyed) return BltVecAdd32Keyed(d, s, n, prm.transparentColor);
    else return BltVecAdd32(d, s, n);
  }
  template <BltLoop L>
  static bool VectorCall(const BltCall& call)
    requires(Px::k32 && Px::kKind == BltSourceKind::Plain && L != BltLoop::Runs)
  {
    return BltVecAdd32Rect(call, L == BltLoop::Keyed);
  }
};

}  // namespace

void BltDrawAdd(const BltCall& call) {
  if (call.prm.p == 0) return;
  if (call.prm.p == 255 && !call.tint && !call.blend) BltRunUntintedUnblended<AddFullRule>(call);
  else BltRun<AddRule>(call);
}

}  // namespace GameLib
