// Block decoding as graphics hardware does it: the two R5G6B5 colour ends
// are widened exactly (a 5-bit 31 is 1.0), the middle colours lie a third
// and two thirds of the way between them, or, in BC1's three-colour mode
// (first end not greater than the second), half way with the fourth index
// transparent black. BC2 holds a 4-bit alpha for each texel; BC3 two alpha
// ends with six or four steps between them (the latter with 0 and 255 as
// the last two indices). Each channel is rounded to 8 bits at the end.
#include "BlockTexel.h"

namespace standin::blocktexel {

namespace {

int Read16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

std::uint32_t Round(double v) { return static_cast<std::uint32_t>(v + 0.5); }

}  // namespace

std::uint32_t Decode(Kind kind, const std::uint8_t* block, int x, int y) {
  const int i = (y & 3) * 4 + (x & 3);
  const std::uint8_t* colour = kind == Kind::kBc1 ? block : block + 8;
  const int c0 = Read16(colour), c1 = Read16(colour + 2);
  const double e0[3] = {(c0 >> 11) * 255.0 / 31, ((c0 >> 5) & 63) * 255.0 / 63, (c0 & 31) * 255.0 / 31};
  const double e1[3] = {(c1 >> 11) * 255.0 / 31, ((c1 >> 5) & 63) * 255.0 / 63, (c1 & 31) * 255.0 / 31};
  const int index = (colour[4 + i / 4] >> ((i % 4) * 2)) & 3;
  // Only BC1 has the three-colour mode; the other kinds always take four.
  const bool fourColours = kind != Kind::kBc1 || c0 > c1;
  if (!fourColours && index == 3) return 0;
  const double weight = index == 0 ? 0.0 : index == 1 ? 1.0 : !fourColours ? 0.5 : index == 2 ? 1.0 / 3 : 2.0 / 3;
  std::uint32_t rgb = 0;
  for (int k = 0; k < 3; ++k) rgb = rgb << 8 | Round(e0[k] + (e1[k] - e0[k]) * weight);

  std::uint32_t alpha = 255;
  if (kind == Kind::kBc2) {
    alpha = ((block[i / 2] >> ((i % 2) * 4)) & 15) * 17u;
  } else if (kind == Kind::kBc3) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= static_cast<std::uint64_t>(block[2 + k]) << (8 * k);
    const int a = static_cast<int>((bits >> (3 * i)) & 7);
    const double a0 = block[0], a1 = block[1];
    if (a == 0) {
      alpha = block[0];
    } else if (a == 1) {
      alpha = block[1];
    } else if (a0 > a1) {
      alpha = Round(((8 - a) * a0 + (a - 1) * a1) / 7);
    } else if (a >= 6) {
      alpha = a == 6 ? 0 : 255;
    } else {
      alpha = Round(((6 - a) * a0 + (a - 1) * a1) / 5);
    }
  }
  return alpha << 24 | rgb;
}

}  // namespace standin::blocktexel
