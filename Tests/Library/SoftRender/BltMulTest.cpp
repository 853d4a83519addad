// Multiply, inverted-source alpha and weighted multiply mode of both blits:
// the worked pixel values, among them the power-of-two divisors that let a
// white source darken, the treatment of alpha 0 and 255 with the
// transparency flag on and off, and the weighted multiply's finer 16-bit
// green.
#include "BltModel.h"

namespace {

using namespace blttest;

// Short names for the seventh column of the tables below, where the mode stands.
constexpr std::int32_t kMul = MEMIMG_BLEND_MUL;
constexpr std::int32_t kInv = MEMIMG_BLEND_INVSRC;
constexpr std::int32_t kWMul = MEMIMG_BLEND_MULA;

// A row holds label, format, kind, flag, tint, factor (-1 for no blend image), mode, p, source,
// destination and expected pixel. The product is source * dest >> 8 in 32 bits, so 255 over 200
// gives 199, and >> 5 or >> 6 for the 16-bit fields, so 31 * 31 gives 30 and 63 * 63 gives 62. The
// factor scales the product itself, which is why factor 0 turns black. Alpha instead moves the
// destination toward the product: with alpha and factor 128 on white, the product is 127 and 255 -
// 64 = 191.
const PixelCase kMulCases[] = {
    {"255 over 200", k32, Kind::Plain, 0, kNoTint, -1, kMul, 0, Grey(255), Grey(200, 0x5A), Grey(199, 0x5A)},
    {"128 over 255, p ignored", k32, Kind::Plain, 0, kNoTint, -1, kMul, 128, Grey(128), Grey(255), Grey(127)},
    {"255 over 1, p ignored", k32, Kind::Plain, 0, kNoTint, -1, kMul, 255, Grey(255), Grey(1), Grey(0)},
    {"0 over anything", k32, Kind::Plain, 0, kNoTint, -1, kMul, 0, Grey(0), Grey(200), Grey(0)},
    {"16-bit white over white", k16, Kind::Plain, 0, kNoTint, -1, kMul, 0, 0xFFFF, 0xFFFF, Rgb16(30, 62, 30)},
    {"f 255", k32, Kind::Plain, 0, kNoTint, 255, kMul, 0, Grey(255), Grey(255), Grey(253)},
    {"f 128", k32, Kind::Plain, 0, kNoTint, 128, kMul, 0, Grey(255), Grey(255), Grey(127)},
    {"f 0 turns black", k32, Kind::Plain, 0, kNoTint, 0, kMul, 0, Grey(255), Grey(255, 3), Grey(0, 3)},
    {"16-bit f 255", k16, Kind::Plain, 0, kNoTint, 255, kMul, 0, 0xFFFF, 0xFFFF, Rgb16(29, 61, 29)},
    {"alpha 255 flag on", k32, Kind::Alpha, 1, kNoTint, -1, kMul, 0, Grey(255, 255), Grey(255), Grey(254)},
    // The alpha moves the destination toward the product.
    {"alpha 128 goes half way", k32, Kind::Alpha, 1, kNoTint, -1, kMul, 0, Grey(0, 128), Grey(255), Grey(127)},
    {"alpha 1 hardly moves", k32, Kind::Alpha, 1, kNoTint, -1, kMul, 0, Grey(0, 1), Grey(255), Grey(254)},
    {"alpha 0 flag on: skipped", k32, Kind::Alpha, 1, kNoTint, -1, kMul, 0, Grey(0, 0), Grey(255, 4), Grey(255, 4)},
    {"alpha 255 flag off", k32, Kind::Alpha, 0, kNoTint, -1, kMul, 0, Grey(255, 255), Grey(255), Grey(254)},
    {"alpha 0 flag off: left as it was", k32, Kind::Alpha, 0, kNoTint, -1, kMul, 0, Grey(255, 0), Grey(255, 4),
     Grey(255, 4)},
    {"a 128 f 128", k32, Kind::Alpha, 1, kNoTint, 128, kMul, 0, Grey(255, 128), Grey(255), Grey(191)},
    {"a 255 f 255 flag off", k32, Kind::Alpha, 0, kNoTint, 255, kMul, 0, Grey(255, 255), Grey(255), Grey(253)},
    {"16-bit alpha 128", k16, Kind::Alpha, 1, kNoTint, -1, kMul, 0, Alpha16(Rgb16(31, 63, 0), 128),
     Rgb16(31, 63, 0), Rgb16(30, 62, 0)},
    {"16-bit alpha 255 flag off", k16, Kind::Alpha, 0, kNoTint, -1, kMul, 0, Alpha16(Rgb16(31, 63, 0), 255),
     Rgb16(31, 63, 0), Rgb16(30, 62, 0)},
    {"tint red 128", k32, Kind::Plain, 0, 0x0080FFFF, -1, kMul, 0, Grey(255), Grey(255, 1), Rgb32(127, 254, 254, 1)},
    {"16-bit tint red 128", k16, Kind::Plain, 0, 0x0080FFFF, -1, kMul, 0, 0xFFFF, 0xFFFF, Rgb16(14, 62, 30)},
};

// The source is inverted and then mixed like alpha mode. Red 30 over 0 at p 255 becomes 225 * 255
// >> 8 = 224, one below the true inverse, whereas the 16-bit rows reach the complement exactly, 31
// - 2 = 29. The tint acts after the inversion: red 0 turns into 255, the tint makes it 128, and
// the mix gives 127. Tinting first would leave red 0 and end at 254. The key works the other way
// round and is compared with the source before it is inverted.
const PixelCase kInvSrcCases[] = {
    {"p 255 stays one below the inverse", k32, Kind::Plain, 0, kNoTint, -1, kInv, 255, Rgb32(30, 20, 10),
     Rgb32(0, 0, 0, 0x5A), Rgb32(224, 234, 244, 0x5A)},
    {"255 over 255 reaches 0", k32, Kind::Plain, 0, kNoTint, -1, kInv, 255, Grey(255), Grey(255), Grey(0)},
    {"0 over 0 gives 254", k32, Kind::Plain, 0, kNoTint, -1, kInv, 255, Grey(0), Grey(0), Grey(254)},
    {"p 0 writes the destination back", k32, Kind::Plain, 0, kNoTint, -1, kInv, 0, Grey(0), Grey(9, 9), Grey(9, 9)},
    {"16-bit p 255: black gives white", k16, Kind::Plain, 0, kNoTint, -1, kInv, 255, 0, 0x1234, 0xFFFF},
    {"16-bit p 255: the complement", k16, Kind::Plain, 0, kNoTint, -1, kInv, 255, Rgb16(2, 17, 20), 0,
     Rgb16(29, 46, 11)},
    {"16-bit p 128: black over black", k16, Kind::Plain, 0, kNoTint, -1, kInv, 128, 0, 0, Rgb16(15, 31, 15)},
    {"16-bit p 128: white over white", k16, Kind::Plain, 0, kNoTint, -1, kInv, 128, 0xFFFF, 0xFFFF, Rgb16(16, 32, 16)},
    {"tint scales the inverted red 0 to 128", k32, Kind::Plain, 0, 0x0080FFFF, -1, kInv, 255, Rgb32(0, 255, 255), 0,
     Rgb32(127, 0, 0)},
    {"tint gives the inverted red 255 c 0", k32, Kind::Plain, 0, 0x0080FFFF, -1, kInv, 255, Rgb32(255, 255, 255),
     Rgb32(255, 0, 0), Rgb32(0, 0, 0)},
    {"16-bit tint: inverted red 0 reaches 15 exactly", k16, Kind::Plain, 0, 0x0080FFFF, -1, kInv, 255,
     Rgb16(0, 63, 31), Rgb16(31, 0, 0), Rgb16(15, 0, 0)},
    {"f 255 p 255: 0 over 0", k32, Kind::Plain, 0, kNoTint, 255, kInv, 255, Grey(0), Grey(0), Grey(253)},
    {"f 255 p 255: 255 over 255", k32, Kind::Plain, 0, kNoTint, 255, kInv, 255, Grey(255), Grey(255), Grey(1)},
    {"alpha 255 flag on", k32, Kind::Alpha, 1, kNoTint, -1, kInv, 255, Grey(0, 255), Grey(0), Grey(254)},
    {"alpha 255 flag off", k32, Kind::Alpha, 0, kNoTint, -1, kInv, 255, Grey(0, 255), Grey(0), Grey(253)},
    {"16-bit alpha 255 flag on, p 128", k16, Kind::Alpha, 1, kNoTint, -1, kInv, 128, Alpha16(Rgb16(31, 0, 0), 255),
     Rgb16(31, 0, 0), Rgb16(16, 31, 15)},
    {"16-bit alpha 255 flag off, p 128", k16, Kind::Alpha, 0, kNoTint, -1, kInv, 128,
     Alpha16(Rgb16(31, 0, 0), 255), Rgb16(31, 0, 0), Rgb16(15, 31, 15)},
    {"partial p 200 a 100: 10 over 250", k32, Kind::Alpha, 1, kNoTint, -1, kInv, 200, Grey(10, 100), Grey(250),
     Grey(248)},
    {"p 128 f 128 a 128: 0 over 0", k32, Kind::Alpha, 1, kNoTint, 128, kInv, 128, Grey(0, 128), Grey(0), Grey(31)},
    {"alpha 0 flag off: unchanged", k32, Kind::Alpha, 0, kNoTint, -1, kInv, 200, Grey(0, 0), Grey(77, 1),
     Grey(77, 1)},
    {"colour key before the inversion", k32, Kind::Plain, 1, kNoTint, -1, kInv, 255, 0x00ABCDEF, Grey(7, 7),
     Grey(7, 7)},
};

// The destination moves toward the product by p, the factor and the alpha together, so unlike
// plain multiply a factor of 0 leaves it unchanged. At p 128, source 128 over 255 has the product
// 127, and 255 + (-128 * 128 >> 8) = 191. Rounding down makes the smallest weight count: at p 1
// white over 200 has the product 199, and -1 >> 8 is still -1, so 199 is stored. With the flag on,
// alpha 255 drops out as a weight and black reaches 0; with it off, the extra weight leaves 1.
const PixelCase kWeightedMulCases[] = {
    {"p 255: 255 over 200 is the product", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 255, Grey(255), Grey(200, 0x5A),
     Grey(199, 0x5A)},
    {"p 255: 128 over 255", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 255, Grey(128), Grey(255), Grey(127)},
    {"p 255: 0 over 255", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 255, Grey(0), Grey(255), Grey(0)},
    {"p 1: white lowers 200 by 1", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 1, Grey(255), Grey(200), Grey(199)},
    {"p 1: white lowers 1 to 0", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 1, Grey(255), Grey(1), Grey(0)},
    {"p 1: black over 255", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 1, Grey(0), Grey(255), Grey(254)},
    {"p 128: black over 255", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 128, Grey(0), Grey(255), Grey(127)},
    {"p 128: 128 over 255", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 128, Grey(128), Grey(255), Grey(191)},
    {"p 0 changes nothing", k32, Kind::Plain, 0, kNoTint, -1, kWMul, 0, Grey(0), Grey(255, 2), Grey(255, 2)},
    {"16-bit p 254: white leaves white", k16, Kind::Plain, 0, kNoTint, -1, kWMul, 254, 0xFFFF, 0xFFFF, 0xFFFF},
    {"16-bit p 255: white over white", k16, Kind::Plain, 0, kNoTint, -1, kWMul, 255, 0xFFFF, 0xFFFF,
     Rgb16(30, 62, 30)},
    {"16-bit p 128: black", k16, Kind::Plain, 0, kNoTint, -1, kWMul, 128, 0, Rgb16(31, 63, 0), Rgb16(16, 32, 0)},
    {"16-bit p 255: black", k16, Kind::Plain, 0, kNoTint, -1, kWMul, 255, 0, 0xFFFF, 0},
    {"16-bit p 1 f 1: white lowers by 1", k16, Kind::Plain, 0, kNoTint, 1, kWMul, 1, 0xFFFF, 0xFFFF,
     Rgb16(30, 62, 30)},
    {"16-bit f 0: unchanged", k16, Kind::Plain, 0, kNoTint, 0, kWMul, 255, 0xFFFF, 0xFFFF, 0xFFFF},
    {"f 255: black over 255", k32, Kind::Plain, 0, kNoTint, 255, kWMul, 255, Grey(0), Grey(255), Grey(1)},
    {"f 128: black over 255", k32, Kind::Plain, 0, kNoTint, 128, kWMul, 255, Grey(0), Grey(255), Grey(127)},
    {"f 0: black over 255", k32, Kind::Plain, 0, kNoTint, 0, kWMul, 255, Grey(0), Grey(255), Grey(255)},
    {"alpha 255 flag on", k32, Kind::Alpha, 1, kNoTint, -1, kWMul, 255, Grey(0, 255), Grey(255), Grey(0)},
    {"alpha 255 flag off", k32, Kind::Alpha, 0, kNoTint, -1, kWMul, 255, Grey(0, 255), Grey(255), Grey(1)},
    {"alpha 128", k32, Kind::Alpha, 1, kNoTint, -1, kWMul, 255, Grey(0, 128), Grey(255), Grey(127)},
    {"alpha 0 flag on", k32, Kind::Alpha, 1, kNoTint, -1, kWMul, 255, Grey(0, 0), Grey(255), Grey(255)},
    {"alpha 0 flag off", k32, Kind::Alpha, 0, kNoTint, -1, kWMul, 255, Grey(0, 0), Grey(255), Grey(255)},
    {"16-bit alpha 255 flag on, p 128", k16, Kind::Alpha, 1, kNoTint, -1, kWMul, 128, Alpha16(0, 255),
     Rgb16(31, 63, 0), Rgb16(16, 32, 0)},
    {"16-bit alpha 255 flag off, p 128", k16, Kind::Alpha, 0, kNoTint, -1, kWMul, 128, Alpha16(0, 255),
     Rgb16(31, 63, 0), Rgb16(15, 31, 0)},
    {"a 255 f 255 flag off", k32, Kind::Alpha, 0, kNoTint, 255, kWMul, 255, Grey(0, 255), Grey(255), Grey(2)},
    {"a 128 f 128", k32, Kind::Alpha, 1, kNoTint, 128, kWMul, 255, Grey(0, 128), Grey(255), Grey(191)},
    {"16-bit finer green: green 1 over 63 gives 1, red 1 over 31 gives 0", k16, Kind::Alpha, 0, kNoTint, -1, kWMul,
     255, Alpha16(Rgb16(1, 1, 0), 255), Rgb16(31, 63, 0), Rgb16(0, 1, 0)},
    {"16-bit with a tint the green follows the plain rule", k16, Kind::Alpha, 0, 0x00FFFFFE, -1, kWMul, 255,
     Alpha16(Rgb16(1, 1, 0), 255), Rgb16(31, 63, 0), Rgb16(0, 0, 0)},
    {"tint red 128", k32, Kind::Plain, 0, 0x0080FFFF, -1, kWMul, 255, Grey(255), Grey(255, 6), Rgb32(127, 254, 254, 6)},
    {"16-bit tint red 128", k16, Kind::Plain, 0, 0x0080FFFF, -1, kWMul, 255, 0xFFFF, 0xFFFF, Rgb16(14, 62, 30)},
};

// These rows pin the rounding as well as the rule. Dividing by 255 in place of the shift would
// keep white over white at 255 and fail the rows that expect 254, so the slight darkening by a
// white source is wanted behaviour here.
TEST_F(BltTest, HandComputedPixelsOfMultiplyMode) {
  // Has to come before the cases: with the identity table a blend byte is its own factor, so the
  // factor column can be read directly as the weight in the sums.
  IdentityFactors();
  for (const PixelCase& c : kMulCases) RunPixelCase(c, true);
}

// The pairs with alpha 255 differ only in the transparency flag. With it on, the alpha is left out
// of the product of weights and 0 over 0 gives 254; with it off, 255 * 255 * 255 >> 16 gives 253.
// Folding the two variants into one would break one row of each pair.
TEST_F(BltTest, HandComputedPixelsOfInvertedSourceAlphaMode) {
  IdentityFactors();
  for (const PixelCase& c : kInvSrcCases) RunPixelCase(c, true);
}

// The two green rows hold a deliberate difference between variants. Without a tint, the 16-bit
// alpha source with the flag off gives green 1 over 63 the value 1, while the same pixel under a
// nearly white tint gives 0. Neither result may be carried over to the other variant for the sake
// of uniformity.
TEST_F(BltTest, HandComputedPixelsOfWeightedMultiplyMode) {
  IdentityFactors();
  for (const PixelCase& c : kWeightedMulCases) RunPixelCase(c, true);
}

}  // namespace
