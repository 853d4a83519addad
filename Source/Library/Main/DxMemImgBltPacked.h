// What add mode and subtract mode share: the amount (the source colour
// scaled by the tint, the blend parameter, the alpha and the blend image's
// factor, packed like a pixel) and the packed saturating sum and difference
// that treat the three channels of a pixel word in one 32-bit operation.
//
// The packed operations guard the channels with the lowest bits of green and
// red (and bit 24 or 16 above red), so blue is exact while green and red work
// on their upper bits and take their lowest bit from the guards. These low
// bits, the saturated 16-bit green of 62 and the fourth byte of 32-bit
// pixels are part of the result that stored pictures show.
#pragma once

#include "DxMemImgBltPipeline.h"

namespace GameLib {

// d + a per channel, saturating: blue exact; green and red as the sum of
// their upper bits, with the lowest bit set when either lowest bit or the
// carry from the channel below is set. A 32-bit result's fourth byte is the
// carry out of red (1 when red saturated, else 0).
inline std::uint32_t BltPackedAdd32(std::uint32_t a, std::uint32_t d) {
  const std::uint32_t t = (a & 0xFEFEFFu) + (d & 0xFEFEFFu);
  const std::uint32_t c = t & 0x1010100u;
  return (c - (c >> 8)) | t | ((a | d) & 0x10100u);
}

// The same on R5G6B5 words: a saturated green is 62, or 63 with its lowest
// bit set.
inline std::uint32_t BltPackedAdd16(std::uint32_t a, std::uint32_t d) {
  const std::uint32_t t = (a & 0xF7DEF7DFu) + (d & 0xF7DEF7DFu);
  const std::uint32_t c = t & 0x8210820u;
  return ((c - (c >> 5)) | t | ((a | d) & 0x8210820u)) & 0xFFFFu;
}

// d - a per channel, held at 0: blue exact; green and red subtract their
// upper bits, and their lowest bit is set when the channel below did not
// borrow (green: blue did not go below 0). The fourth byte becomes 0.
inline std::uint32_t BltPackedSub32(std::uint32_t a, std::uint32_t d) {
  const std::uint32_t x = (d | 0x01010100u) - (a & 0xFEFEFEFFu);
  const std::uint32_t y = x & 0x01010100u;
  return x & (y - (y >> 8));
}

// The same on R5G6B5 words; green's lowest bit always ends 0.
inline std::uint32_t BltPackedSub16(std::uint32_t a, std::uint32_t d) {
  const std::uint32_t x = (d | 0x08210820u) - (a & 0xF7DEF7DFu);
  const std::uint32_t y = x & 0x08210820u;
  return (x & (y - (y >> 5))) & 0xFFFFu;
}

// The amount of one source pixel, per channel on its own range, packed like
// a pixel. 32-bit channels take p through the row S[p] only for a whole
// pixel without blend image, and otherwise as one factor of one product.
// 16-bit fields always take p last through S[p], after the factor and the
// alpha scaled the field value on its own range; only the partial pixel
// without blend image scales by the alpha before the tint.
template <class Px>
struct BltAmount {
  static std::uint32_t Packed(const BltRgb& v) { return Px::Pack(v); }

  static std::uint32_t Opaque(const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    const std::int32_t* sp = prm.scaleP;
    if constexpr (Px::k32) {
      if constexpr (Px::kBlend) {
        const std::uint32_t k = f * prm.p;
        return Packed({(c.r * k) >> 16, (c.g * k) >> 16, (c.b * k) >> 16});
      } else {
        return Packed(Scaled(c, sp));
      }
    } else {
      if constexpr (Px::kBlend) return Packed(Scaled({(c.r * f) >> 8, (c.g * f) >> 8, (c.b * f) >> 8}, sp));
      else return Packed(Scaled(c, sp));
    }
  }

  static std::uint32_t Partial(const std::uint8_t* s, std::uint32_t a, std::uint32_t f, const BltParams& prm) {
    const std::int32_t* sp = prm.scaleP;
    if constexpr (Px::k32) {
      const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
      if constexpr (Px::kBlend) {
        const std::uint32_t k = a * f * prm.p;  // up to 255^3; times a channel below 2^32
        return Packed({(c.r * k) >> 24, (c.g * k) >> 24, (c.b * k) >> 24});
      } else {
        const std::uint32_t k = a * prm.p;
        return Packed({(c.r * k) >> 16, (c.g * k) >> 16, (c.b * k) >> 16});
      }
    } else if constexpr (Px::kBlend) {
      const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
      const std::uint32_t k = a * f;
      return Packed(Scaled({(c.r * k) >> 16, (c.g * k) >> 16, (c.b * k) >> 16}, sp));
    } else {
      const BltRgb v = Px::Split(Px::Color(s, prm));
      return Packed(Scaled(Px::Tinted({(v.r * a) >> 8, (v.g * a) >> 8, (v.b * a) >> 8}, prm), sp));
    }
  }

 private:
  static BltRgb Scaled(const BltRgb& c, const std::int32_t* row) {
    return {static_cast<std::uint32_t>(row[c.r]), static_cast<std::uint32_t>(row[c.g]),
            static_cast<std::uint32_t>(row[c.b])};
  }
};

}  // namespace GameLib
