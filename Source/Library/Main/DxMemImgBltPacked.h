// What add mode and subtract mode share: the amount (the source colour
// scaled by the tint, the blend parameter, the alpha and the blend image's
// factor, packed like a pixel) and the saturating sum and difference of a
// whole pixel word, each channel held at its own limits.
#pragma once

#include "DxMemImgBltPipeline.h"
#include "DxMemImgPackedSat.h"

namespace GameLib {

// d + a and d - a per channel (amount first, destination second).
inline std::uint32_t BltPackedAdd32(std::uint32_t a, std::uint32_t d) { return packedsat::Add32(d, a); }
inline std::uint32_t BltPackedAdd16(std::uint32_t a, std::uint32_t d) { return packedsat::Add16(d, a); }
inline std::uint32_t BltPackedSub32(std::uint32_t a, std::uint32_t d) { return packedsat::Sub32(d, a); }
inline std::uint32_t BltPackedSub16(std::uint32_t a, std::uint32_t d) { return packedsat::Sub16(d, a); }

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
