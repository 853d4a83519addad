// Multiply mode of the software image blits: each drawn pixel multiplies the
// destination by the (tinted) source colour per channel, with the blend
// image's factor as a further factor of the same product. Every divisor is
// a power of two (the channel's width in bits, plus 8 for the factor), so
// even a white source darkens. A source pixel's own alpha weighs how far
// the destination moves toward that product, so that a transparent pixel
// leaves it as it was, as on the devices. The blend parameter is never
// read. A 32-bit destination keeps its fourth byte.
#include "DxMemImgBltLoops.h"

namespace GameLib {

namespace {

template <class Px>
struct MulRule {
  using Pixel = Px;
  // Widths in bits of the red, green and blue channels.
  static constexpr int kRedBits = Px::k32 ? 8 : 5;
  static constexpr int kGreenBits = Px::k32 ? 8 : 6;
  static constexpr int kBlueBits = Px::k32 ? 8 : 5;

  // floor(c * d * k / 2^(bits + extra)) per channel; the product stays
  // below 2^32 (255^4 at most).
  template <int Extra>
  static void Multiply(std::uint8_t* d, const std::uint8_t* s, std::uint32_t k, const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    const BltRgb old = Px::Split(Px::LoadDest(d));
    Px::StoreChannels(d, {(c.r * old.r * k) >> (kRedBits + Extra), (c.g * old.g * k) >> (kGreenBits + Extra),
                          (c.b * old.b * k) >> (kBlueBits + Extra)});
  }

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    if constexpr (Px::kBlend) Multiply<8>(d, s, f, prm);
    else Multiply<0>(d, s, 1, prm);
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    const BltRgb old = Px::Split(Px::LoadDest(d));
    if constexpr (Px::kBlend) Multiply<8>(d, s, f, prm);
    else Multiply<0>(d, s, 1, prm);
    const BltRgb product = Px::Split(Px::LoadDest(d));
    Px::StoreChannels(d, {BltMix<8>(product.r, old.r, a), BltMix<8>(product.g, old.g, a),
                          BltMix<8>(product.b, old.b, a)});
  }
};

}  // namespace

void BltDrawMul(const BltCall& call) { BltRun<MulRule>(call); }

}  // namespace GameLib
