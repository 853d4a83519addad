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

}  // namespace

void BltDrawAdd(const BltCall& call) {
  if (call.prm.p == 0) return;
  BltRun<AddRule>(call);
}

}  // namespace GameLib
