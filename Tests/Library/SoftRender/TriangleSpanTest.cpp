// The per-pixel work of every blend mode, one destination pixel at a time:
// a 1 x 1 source (or a flat colour) drawn onto a 1 x 1 destination by a
// triangle that covers that pixel once.
#include <gtest/gtest.h>

#include "TriangleTestHelpers.h"

namespace {

using namespace tritest;
using namespace GameLib;
using testsupport::ReadSoftPixel;
using testsupport::WriteSoftPixel;

// What the texel in a case stands for, which decides how Run builds the source. A palette source
// stores an index and looks its colour up, a plain one stores the colour itself, an alpha one
// carries a weight beside the colour, and a flat draw has no source image at all.
enum Kind { kPalette, kPlain, kAlpha, kFlat };

// Turns the tint off. Zero could not serve, since a tint of 0 is a real one that blackens the
// colour, as the "tint 0" cases show.
constexpr std::uint32_t kNoTint = MEMIMG_NO_TINT;
constexpr std::uint32_t kNoMatch = 0xDEADBEEFu;  // a transparent colour no texel here equals
// Lies outside 0 to 255 because a blend factor of 0 is a case of its own: it leaves the pixel
// alone in most modes but gives black in mode 4.
constexpr std::int32_t kNoBlend = -1;
// Slot that holds the texel colour of a palette case. The transparency key of a palette source is
// compared with this index, not with the colour found there.
constexpr std::uint32_t kPaletteIndex = 7;

// One draw and the word it must leave behind. Fields are filled by position in the tables below,
// so a new field belongs at the end with a default, as transColour has, or each row shifts.
struct PixelCase {
  const char* name;
  int bits;               // 32 or 16
  Kind kind;
  // Blend mode as a plain number: 0 copy, 1 alpha, 2 additive, 3 subtractive, 4 multiplicative, 10
  // inverse source, 11 alpha-weighted multiplicative.
  std::int32_t mode;
  // Strength p of the mode. Mode 4 gives the same result at 0 and at 255, while modes 10 and 11
  // leave the pixel alone at 0.
  std::int32_t param;
  // Scales each colour channel by tint / 255, rounded down: 255 leaves a channel as it is, and 128
  // turns 255 into 128 and 119 into 59.
  std::uint32_t tint;
  // Transparency flag. It switches the key test on for palette and plain sources; for alpha
  // sources it makes alpha 255 fully opaque instead of a weight of 255 / 256.
  std::int32_t trans;
  std::int32_t factor;    // blend factor, or kNoBlend
  std::uint32_t texel;    // palette entry, texel, or flat colour word
  std::uint32_t dest;
  // Compared as a whole word, so byte 3 counts too: some modes keep it, some clear it and some
  // carry into it.
  std::uint32_t expected;
  std::uint32_t transColour = kNoMatch;
};

// Takes 8-bit channels. The fourth byte is the alpha of an alpha source and a spare byte
// elsewhere, which the cases follow to see whether it is kept.
std::uint32_t P32(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t fourth = 0) {
  return Xrgb8888Pack(r, g, b, fourth);
}
// Takes field values, not 8-bit channels: red and blue run from 0 to 31, green from 0 to 63.
std::uint32_t W16(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return Rgb565(r, g, b); }
// A 16-bit alpha texel: colour word in bytes 0-1, alpha in byte 2.
std::uint32_t A16(std::uint32_t colour, std::uint32_t alpha) { return colour | alpha << 16; }

// Runs table rows through the real draw call. Each row gets new images and its own blend, tint and
// area settings, so rows do not depend on their order.
class TriangleSpans : public TriangleFixture {
 protected:
  // Draws one case and returns the destination pixel. The source and destination share one colour
  // depth, since a source of another format is refused and would leave the pixel unchanged.
  std::uint32_t Run(const PixelCase& c) {
    const std::int32_t format = c.bits == 32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
    // Blend, tint and area are state outside the images, so they are set on each run; otherwise a
    // case would inherit them from the one before.
    SetBlend(c.mode, c.param);
    SetTint(c.tint);
    SetArea(0, 0, 1, 1);
    SoftImage dest(1, 1, SoftImageLayout{format, 0, 0, 0}, {c.dest});
    // Each corner is x, y, u, v. The triangle covers pixel (0, 0) exactly once, which matters
    // because most modes read the destination: a second pass would add, subtract or weigh twice.
    const Corners corners{{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}}};
    // A flat case ends here, with the texel field passed as the colour. Its factor and transColour
    // are never used.
    if (c.kind == kFlat) {
      Draw(dest.get(), nullptr, corners, c.trans, nullptr, c.texel);
      return ReadSoftPixel(*dest, 0, 0);
    }
    SoftImage source(1, 1, SoftImageLayout{format, c.kind == kPalette, c.kind == kAlpha, c.transColour});
    if (c.kind == kPalette) {
      // The pixel gets the index and the palette gets the colour, so a wrong lookup shows up as a
      // wrong result.
      WriteSoftPixel(*source, 0, 0, kPaletteIndex);
      SetPaletteEntry(*source, kPaletteIndex, c.texel);
    } else {
      WriteSoftPixel(*source, 0, 0, c.texel);
    }
    // The blend image holds an index into the factor table, not the factor itself. Its value 9
    // must match the slot written on the next line.
    SoftImage blend(1, 1, SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0}, {9});
    // Written only when a blend image is passed below; without one, a value left in the slot by an
    // earlier case does no harm.
    if (c.factor != kNoBlend) MemImgRenderState.blendGraphFactors[9] = static_cast<std::uint8_t>(c.factor);
    Draw(dest.get(), source.get(), corners, c.trans, c.factor == kNoBlend ? nullptr : blend.get());
    return ReadSoftPixel(*dest, 0, 0);
  }

  // Checks each row without stopping at the first failure. The message runs the case again, but
  // only on a failure, and the new images give the same start.
  void RunAll(std::initializer_list<PixelCase> cases) {
    for (const PixelCase& c : cases) {
      EXPECT_EQ(Run(c), c.expected) << c.name << std::hex << " (got 0x" << Run(c) << ", want 0x" << c.expected
                                    << ")";
    }
  }
};

// Mode 0, where the weights and the keys are seen without a blend on top. A weighted pixel is d +
// ((s - d) * weight >> 8), rounded down: at alpha 255, from 100 toward 200 gives 100 + 99 = 199,
// and from 200 toward 100 gives 200 - 100 = 100, so only the rising case falls short.
TEST_F(TriangleSpans, Copy) {
  // Factor and alpha are multiplied before the one shift by 16. With both at 255, red 129 moving
  // to 0 loses 127.99, rounded to 128, and leaves 1; rounding after each weight would leave 0. The
  // key rows show the comparison per format: a palette compares the index, a plain 32-bit source
  // the low three bytes, a 16-bit source the whole key.
  RunAll({
      {"plain copy stores byte 3", 32, kPlain, 0, 0, kNoTint, 0, kNoBlend, 0x7F112233, 0, 0x7F112233},
      {"tinted copy keeps byte 3", 32, kPlain, 0, 0, 0x0080FF00, 0, kNoBlend, P32(119, 0x88, 0x99, 0xAA), 0x12000000,
       P32(59, 0x88, 0, 0x12)},
      {"palette copy stores the fourth byte", 32, kPalette, 0, 0, kNoTint, 0, kNoBlend, 0x5A010203, 0, 0x5A010203},
      {"16-bit palette copy", 16, kPalette, 0, 0, kNoTint, 0, kNoBlend, 0xBEEF, 0, 0xBEEF},
      {"16-bit tint on field values", 16, kPlain, 0, 0, 0x0080FFFF, 0, kNoBlend, W16(31, 0, 0), 0, W16(15, 0, 0)},
      {"alpha 255 weighs without the flag, rising", 32, kAlpha, 0, 0, kNoTint, 0, kNoBlend, 0xFF0000C8, 0x33000064,
       0x330000C7},
      {"alpha 255 weighs without the flag, falling", 32, kAlpha, 0, 0, kNoTint, 0, kNoBlend, 0xFF000064, 0x330000C8,
       0x33000064},
      {"alpha 255 with the flag is the exact copy", 32, kAlpha, 0, 0, kNoTint, 1, kNoBlend, 0xFF0000C8, 0x33000064,
       0xFF0000C8},
      {"alpha 128 rounds down both ways", 32, kAlpha, 0, 0, kNoTint, 0, kNoBlend, 0x80FF0000, 0x000000FF,
       P32(127, 0, 127)},
      {"16-bit alpha 128", 16, kAlpha, 0, 0, kNoTint, 0, kNoBlend, A16(W16(31, 0, 0), 128), W16(0, 63, 0),
       W16(15, 31, 0)},
      {"16-bit alpha 255 without the flag", 16, kAlpha, 0, 0, kNoTint, 0, kNoBlend, A16(0xFFFF, 255), 0,
       W16(30, 62, 30)},
      {"16-bit alpha 255 with the flag", 16, kAlpha, 0, 0, kNoTint, 1, kNoBlend, A16(0xFFFF, 255), 0, 0xFFFF},
      {"blend and alpha weigh as one, k = 16", 32, kAlpha, 0, 0, kNoTint, 0, 255, P32(0, 255, 128, 255),
       P32(129, 0, 0), P32(1, 253, 127)},
      {"blend with opaque alpha, k = 8", 32, kAlpha, 0, 0, kNoTint, 1, 255, P32(0, 255, 128, 255), P32(129, 0, 0),
       P32(0, 254, 127)},
      {"alpha 0 with the flag is skipped", 32, kAlpha, 0, 0, kNoTint, 1, kNoBlend, 0x00FFFFFF, 0x12345678,
       0x12345678},
      {"alpha 0 without the flag writes the pixel back", 32, kAlpha, 0, 0, kNoTint, 0, kNoBlend, 0x00FFFFFF,
       0x12345678, 0x12345678},
      {"factor 0 leaves the pixel", 32, kPlain, 0, 0, kNoTint, 0, 0, 0x00FFFFFF, 0x12345678, 0x12345678},
      {"palette index equal to the key is skipped", 32, kPalette, 0, 0, kNoTint, 1, kNoBlend, 0x00FFFFFF, 0x12345678,
       0x12345678, kPaletteIndex},
      {"palette key above 255 never matches", 32, kPalette, 0, 0, kNoTint, 1, kNoBlend, 0x00FFFFFF, 0x12345678,
       0x00FFFFFF, kPaletteIndex + 256},
      {"plain 32-bit key ignores byte 3", 32, kPlain, 0, 0, kNoTint, 1, kNoBlend, 0x01112233, 0, 0, 0x00112233},
      {"plain 32-bit key compares the colour bytes", 32, kPlain, 0, 0, kNoTint, 1, kNoBlend, 0x01112233, 0,
       0x01112233, 0x00112234},
      {"plain 32-bit key equal is skipped", 32, kPlain, 0, 0, kNoTint, 1, kNoBlend, 0x01112233, 5, 5, 0x01112233},
      {"16-bit key above 0xFFFF never matches", 16, kPlain, 0, 0, kNoTint, 1, kNoBlend, 0x1234, 0, 0x1234, 0x11234},
      {"16-bit key equal is skipped", 16, kPlain, 0, 0, kNoTint, 1, kNoBlend, 0x1234, 5, 5, 0x1234},
  });
}

// Mode 1 moves the pixel toward the source by p / 256 and keeps the destination's byte 3. At p 255
// it becomes the exact copy, byte 3 included, so the last row expects the source word.
TEST_F(TriangleSpans, AlphaBlend) {
  // Rounding differs by path. The unweighted 16-bit path cuts the step toward the destination: 31
  // * 8 / 256 is under 1, so p 8 changes nothing and p 9 takes one off. The weighted paths round
  // down instead. Each extra weight adds 8 to the shift: p 254 with factor and alpha 255 moves
  // blue 255 by -251.04, rounded to -252, leaving 3.
  RunAll({
      {"p 128, byte 3 kept", 32, kPlain, 1, 128, kNoTint, 0, kNoBlend, P32(255, 0, 0), P32(0, 0, 255, 0x44),
       P32(127, 0, 127, 0x44)},
      {"p 1", 32, kPlain, 1, 1, kNoTint, 0, kNoBlend, P32(0, 0, 255), P32(255, 0, 0), P32(254, 0, 0)},
      {"16-bit p 8 truncates toward d", 16, kPlain, 1, 8, kNoTint, 0, kNoBlend, 0, W16(31, 0, 0), W16(31, 0, 0)},
      {"16-bit p 9", 16, kPlain, 1, 9, kNoTint, 0, kNoBlend, 0, W16(31, 0, 0), W16(30, 0, 0)},
      {"16-bit p 128", 16, kPalette, 1, 128, kNoTint, 0, kNoBlend, W16(31, 0, 0), W16(0, 0, 31), W16(15, 0, 16)},
      {"16-bit blend p 254 f 255", 16, kPlain, 1, 254, kNoTint, 0, 255, W16(31, 0, 0), W16(0, 0, 31),
       W16(30, 0, 0)},
      {"alpha 255 opaque with the flag", 32, kAlpha, 1, 254, kNoTint, 1, kNoBlend, P32(255, 0, 0, 255),
       P32(0, 0, 255), P32(253, 0, 1)},
      {"alpha 255 weighs without the flag", 32, kAlpha, 1, 254, kNoTint, 0, kNoBlend, P32(255, 0, 0, 255),
       P32(0, 0, 255), P32(252, 0, 2)},
      {"p, f and a, k = 24", 32, kAlpha, 1, 254, kNoTint, 0, 255, P32(0, 0, 0, 255), P32(0, 0, 255), P32(0, 0, 3)},
      {"tint 0 moves toward 0", 32, kPlain, 1, 128, 0, 0, kNoBlend, 0x00FFFFFF, P32(200, 200, 200),
       P32(100, 100, 100)},
      {"tint with a top byte is off", 32, kPlain, 1, 128, 0xAAFFFFFF, 0, kNoBlend, 0x00FFFFFF, 0, P32(127, 127, 127)},
      {"p 255 is the copy", 32, kAlpha, 1, 255, kNoTint, 1, kNoBlend, 0xFF0000C8, 0x33000064, 0xFF0000C8},
  });
}

// Mode 2 adds and saturates each channel. In 32 bits the destination's byte 3 is dropped even when
// nothing is added, and a carry out of red lands there: 0x80 + 0x80 gives red 0xFF and byte 3
// equal to 1. A 16-bit sum has no such spill.
TEST_F(TriangleSpans, Additive) {
  // A weight brings p into the product even at 255: 255 * 255 * 255 >> 16 is 253, where the
  // unweighted source adds the full 255. The order of alpha and tint shows in 16 bits: green 63 at
  // alpha 200 is 49, then tint 100 makes it 19; tinting first would give 24 and then 18.
  RunAll({
      {"zero addition clears byte 3", 32, kAlpha, 2, 255, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x12345678, 0x00345678},
      {"green and blue add their lowest bits", 32, kPlain, 2, 255, kNoTint, 0, kNoBlend, P32(0, 1, 1),
       P32(0, 1, 1), 0x00000202},
      {"blue saturates on its own", 32, kPlain, 2, 255, kNoTint, 0, kNoBlend, P32(0, 0, 1), P32(0, 0, 255),
       0x000000FF},
      {"green overflow", 32, kPlain, 2, 255, kNoTint, 0, kNoBlend, 0x0000FF00, 0x0000FF00, 0x0000FF00},
      {"red overflow reaches byte 3", 32, kPlain, 2, 255, kNoTint, 0, kNoBlend, 0x00800000, 0x00800000, 0x01FF0000},
      {"127 + 127", 32, kPlain, 2, 255, kNoTint, 0, kNoBlend, 0x007F7F7F, 0x007F7F7F, 0x00FEFEFE},
      {"64 + 192", 32, kPlain, 2, 255, kNoTint, 0, kNoBlend, 0x00404040, 0x00C0C0C0, 0x01FFFFFF},
      {"16-bit zero addition", 16, kPlain, 2, 255, kNoTint, 0, kNoBlend, 0, 0x1234, 0x1234},
      {"16-bit ones", 16, kPlain, 2, 255, kNoTint, 0, kNoBlend, W16(1, 1, 1), W16(1, 1, 1), W16(2, 2, 2)},
      {"16-bit blue saturates", 16, kPlain, 2, 255, kNoTint, 0, kNoBlend, W16(0, 0, 31), W16(0, 0, 1), W16(0, 0, 31)},
      {"16-bit green saturates", 16, kPlain, 2, 255, kNoTint, 0, kNoBlend, 0x07C0, 0x0040, 0x07E0},
      {"16-bit green 63 + 1", 16, kPlain, 2, 255, kNoTint, 0, kNoBlend, W16(0, 63, 0), W16(0, 1, 0), W16(0, 63, 0)},
      {"16-bit white + white", 16, kPalette, 2, 255, kNoTint, 0, kNoBlend, 0xFFFF, 0xFFFF, 0xFFFF},
      {"alpha 255 weighs without the flag", 32, kAlpha, 2, 255, kNoTint, 0, kNoBlend, 0xFF0000FF, 0, 0xFD},
      {"alpha 255 opaque with the flag", 32, kAlpha, 2, 255, kNoTint, 1, kNoBlend, 0xFF0000FF, 0, 0xFF},
      {"p 128 scales through S", 32, kPlain, 2, 128, kNoTint, 0, kNoBlend, P32(0, 0, 200), 0, 100},
      {"p 128 with alpha 255 shifts", 32, kAlpha, 2, 128, kNoTint, 0, kNoBlend, 0xFF0000C8, 0, 99},
      {"blend f 255", 32, kPlain, 2, 255, kNoTint, 0, 255, P32(0, 0, 255), 0, 253},
      {"blend and alpha", 32, kAlpha, 2, 255, kNoTint, 0, 255, 0xFF0000FF, 0, 252},
      {"16-bit alpha before the tint", 16, kAlpha, 2, 255, 0x00FF64FF, 0, kNoBlend, A16(W16(0, 63, 0), 200), 0,
       W16(0, 19, 0)},
      {"16-bit alpha 255 without the flag", 16, kAlpha, 2, 255, kNoTint, 0, kNoBlend, A16(W16(31, 0, 0), 255), 0,
       W16(30, 0, 0)},
      {"16-bit alpha 255 with the flag", 16, kAlpha, 2, 255, kNoTint, 1, kNoBlend, A16(W16(31, 0, 0), 255), 0,
       W16(31, 0, 0)},
  });
}

// Mode 3 subtracts and stops at 0 in each channel. The 32-bit result has byte 3 cleared even when
// zero is subtracted, so a factor of 0 or an alpha of 0 still changes the word.
TEST_F(TriangleSpans, Subtractive) {
  // Weights shrink what is subtracted, so rounding down leaves more behind: 255 at alpha 255 takes
  // off 253 and leaves 2. Red 31 at alpha 200 becomes 24, tint 128 makes it 12, and 31 - 12 is 19.
  // In the last row a palette source at p 0 is still drawn, while plain and flat draws at p 0 are
  // refused.
  RunAll({
      {"zero subtraction", 32, kAlpha, 3, 255, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x12345678, 0x00345678},
      {"black minus black", 32, kPlain, 3, 255, kNoTint, 0, kNoBlend, 0, 0, 0},
      {"own colour", 32, kPlain, 3, 255, kNoTint, 0, kNoBlend, 0x00123456, 0x00123456, 0},
      {"white minus 128", 32, kPlain, 3, 255, kNoTint, 0, kNoBlend, 0x00808080, 0x00FFFFFF, 0x007F7F7F},
      {"every channel one below zero", 32, kPlain, 3, 255, kNoTint, 0, kNoBlend, P32(17, 33, 49), P32(16, 32, 48),
       0},
      {"16-bit zero from black", 16, kPlain, 3, 255, kNoTint, 0, kNoBlend, 0, 0, 0},
      {"16-bit zero from white", 16, kPlain, 3, 255, kNoTint, 0, kNoBlend, 0, 0xFFFF, 0xFFFF},
      {"16-bit own colour", 16, kPalette, 3, 255, kNoTint, 0, kNoBlend, 0x1234, 0x1234, 0},
      {"alpha 255 weighs without the flag", 32, kAlpha, 3, 255, kNoTint, 0, kNoBlend, 0xFF0000FF, 0xFF, 0x02},
      {"alpha 255 opaque with the flag", 32, kAlpha, 3, 255, kNoTint, 1, kNoBlend, 0xFF0000FF, 0xFF, 0},
      {"p 128 subtracts 100", 32, kPlain, 3, 128, kNoTint, 0, kNoBlend, P32(0, 0, 200), 0xFF, 0x9B},
      {"p 128 with alpha 255 subtracts 99", 32, kAlpha, 3, 128, kNoTint, 0, kNoBlend, 0xFF0000C8, 0xFF, 0x9C},
      {"factor 0 is a zero subtraction", 32, kPlain, 3, 255, kNoTint, 0, 0, 0x00FFFFFF, 0x12345678, 0x00345678},
      {"blend f 255", 32, kPlain, 3, 255, kNoTint, 0, 255, 0xFF, 0xFF, 0x02},
      {"blend and alpha", 32, kAlpha, 3, 255, kNoTint, 0, 255, 0xFF0000FF, 0xFF, 0x03},
      {"16-bit alpha 255 without the flag", 16, kAlpha, 3, 255, kNoTint, 0, kNoBlend, A16(W16(0, 0, 31), 255),
       W16(0, 0, 31), W16(0, 0, 1)},
      {"16-bit alpha 255 with the flag", 16, kAlpha, 3, 255, kNoTint, 1, kNoBlend, A16(W16(0, 0, 31), 255),
       W16(0, 0, 31), 0},
      {"16-bit alpha before the tint", 16, kAlpha, 3, 255, 0x0080FFFF, 0, kNoBlend, A16(W16(31, 0, 0), 200),
       W16(31, 0, 0), W16(19, 0, 0)},
      {"palette at p 0 still subtracts zero", 32, kPalette, 3, 0, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x12345678,
       0x00345678},
  });
}

// Mode 4 multiplies and shifts, so white is not neutral: 255 * 255 >> 8 is 254, and in 16 bits 31
// becomes 30 and 63 becomes 62. Byte 3 of the destination stays.
TEST_F(TriangleSpans, Multiplicative) {
  // Factor and alpha act at different places. The factor scales the texel before the product, so
  // factor 0 gives black and factor 255 turns white into 254, then 253. The alpha weighs the
  // finished product against the old pixel, so alpha 0 leaves the pixel and alpha 128 over a black
  // texel takes 255 to 127.
  RunAll({
      {"white over white at p 0", 32, kPlain, 4, 0, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x12FFFFFF, 0x12FEFEFE},
      {"white over white at p 255", 32, kPlain, 4, 255, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x12FFFFFF, 0x12FEFEFE},
      {"16-bit white over white", 16, kPlain, 4, 255, kNoTint, 0, kNoBlend, 0xFFFF, 0xFFFF, W16(30, 62, 30)},
      {"black texel", 32, kPalette, 4, 255, kNoTint, 0, kNoBlend, 0, 0x12FFFFFF, 0x12000000},
      {"factor 0 gives black", 32, kPlain, 4, 255, kNoTint, 0, 0, 0x00FFFFFF, 0x00FFFFFF, 0},
      {"factor 255", 32, kPlain, 4, 255, kNoTint, 0, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00FDFDFD},
      {"alpha 255 opaque with the flag", 32, kAlpha, 4, 255, kNoTint, 1, kNoBlend, 0xFF808080, 0x00808080,
       0x00404040},
      // The alpha moves the pixel toward the product.
      {"alpha 255 weighs without the flag", 32, kAlpha, 4, 255, kNoTint, 0, kNoBlend, 0xFF808080, 0x00808080,
       0x00404040},
      {"alpha 128 goes half way", 32, kAlpha, 4, 255, kNoTint, 1, kNoBlend, 0x80000000, 0x00FFFFFF, 0x007F7F7F},
      {"alpha 0 with the flag leaves the pixel", 32, kAlpha, 4, 255, kNoTint, 1, kNoBlend, 0x00000000, 0x00FFFFFF,
       0x00FFFFFF},
      {"alpha 0 without the flag leaves the pixel", 32, kAlpha, 4, 255, kNoTint, 0, kNoBlend, 0x00000000,
       0x00FFFFFF, 0x00FFFFFF},
      {"16-bit alpha 0 leaves the pixel", 16, kAlpha, 4, 255, kNoTint, 1, kNoBlend, A16(0, 0), 0xFFFF, 0xFFFF},
      {"blend and alpha", 32, kAlpha, 4, 255, kNoTint, 0, 255, 0xFFFFFFFF, 0x00FFFFFF, 0x00FDFDFD},
      {"tint channels 255 and 0", 32, kPlain, 4, 255, 0x00FF00FF, 0, kNoBlend, 0x00FFFFFF, 0x00FFFFFF,
       P32(254, 0, 254)},
      {"16-bit tint on the field", 16, kPlain, 4, 255, 0x0080FFFF, 0, kNoBlend, W16(31, 0, 0), W16(31, 0, 0),
       W16(14, 0, 0)},
  });
}

// Mode 10 moves the pixel toward the inverted texel by p. At p 255 an unweighted 16-bit draw
// stores the exact complement, while 32 bits still weigh by 255 / 256 and reach only 254 from
// black.
TEST_F(TriangleSpans, InverseSource) {
  // The tint comes after the inversion: a black texel inverts to white and a red-only tint leaves
  // red, where tinting first would still end in white. In 16 bits, red 31 moving to 0 at p 128
  // shows the two roundings: the unweighted path takes off 15 and leaves 16, the weighted one
  // takes off 16 and leaves 15.
  RunAll({
      {"p 0 leaves the pixel", 32, kPlain, 10, 0, kNoTint, 0, kNoBlend, 0x00123456, 0x00ABCDEF, 0x00ABCDEF},
      {"16-bit p 255 black gives white", 16, kPlain, 10, 255, kNoTint, 0, kNoBlend, 0, 0x1234, 0xFFFF},
      {"16-bit p 255 white gives black", 16, kPalette, 10, 255, kNoTint, 0, kNoBlend, 0xFFFF, 0x1234, 0},
      {"p 255 black over black stops at 254", 32, kPlain, 10, 255, kNoTint, 0, kNoBlend, 0, 0x55000000, 0x55FEFEFE},
      {"p 255 white over white", 32, kPlain, 10, 255, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x55FFFFFF, 0x55000000},
      {"tint 0 at p 128", 32, kPlain, 10, 128, 0, 0, kNoBlend, 0x00123456, 0x00808080, 0x00404040},
      {"tint red only, 16-bit", 16, kPlain, 10, 255, 0x00FF0000, 0, kNoBlend, 0, 0, W16(31, 0, 0)},
      {"tint red only, 32-bit", 32, kPlain, 10, 255, 0x00FF0000, 0, kNoBlend, 0, 0, P32(254, 0, 0)},
      {"16-bit table interpolation", 16, kPlain, 10, 128, kNoTint, 0, kNoBlend, W16(31, 0, 0), W16(31, 0, 0),
       W16(16, 31, 15)},
      {"16-bit weighted interpolation", 16, kAlpha, 10, 128, kNoTint, 0, kNoBlend, A16(W16(31, 0, 0), 255),
       W16(31, 0, 0), W16(15, 31, 15)},
      {"alpha 255 opaque with the flag", 32, kAlpha, 10, 255, kNoTint, 1, kNoBlend, 0xFF000000, 0, 0x00FEFEFE},
      {"alpha 255 weighs without the flag", 32, kAlpha, 10, 255, kNoTint, 0, kNoBlend, 0xFF000000, 0, 0x00FDFDFD},
      {"16-bit alpha 255 with the flag", 16, kAlpha, 10, 255, kNoTint, 1, kNoBlend, A16(0, 255), 0, 0xFFFF},
      {"16-bit alpha 255 without the flag", 16, kAlpha, 10, 255, kNoTint, 0, kNoBlend, A16(0, 255), 0,
       W16(30, 62, 30)},
      {"blend f 255", 32, kPlain, 10, 255, kNoTint, 0, 255, 0, 0, 0x00FDFDFD},
      {"16-bit blend f 255", 16, kPlain, 10, 255, kNoTint, 0, 255, 0, 0, W16(30, 62, 30)},
      {"alpha 0 with the flag", 32, kAlpha, 10, 255, kNoTint, 1, kNoBlend, 0, 0x00123456, 0x00123456},
      {"alpha 0 without the flag", 32, kAlpha, 10, 255, kNoTint, 0, kNoBlend, 0, 0x00123456, 0x00123456},
      {"factor 0", 32, kPlain, 10, 255, kNoTint, 0, 0, 0, 0x00123456, 0x00123456},
  });
}

// Mode 11 weighs the product of texel and pixel against the old pixel, with p, factor and alpha
// all in the weight. Factor 0 therefore leaves the pixel, unlike mode 4, where it gives black.
TEST_F(TriangleSpans, AlphaWeightedMultiplicative) {
  // The three green rows differ in where the fraction is lost. The product 31 * 33 / 64 is 15.98.
  // Worked with green left at bit 5, it is 511 against 1056; the weight 65025 / 65536 gives 515,
  // and 515 >> 5 is 16. Cut to the field value 15 first, as in the tinted row, the same weight
  // gives 15.
  RunAll({
      {"p 0 leaves the pixel", 32, kPlain, 11, 0, kNoTint, 0, kNoBlend, 0, 0x00ABCDEF, 0x00ABCDEF},
      {"p 255 white over white, byte 3 kept", 32, kPlain, 11, 255, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x66FFFFFF,
       0x66FEFEFE},
      {"p 255 128 over 200", 32, kPalette, 11, 255, kNoTint, 0, kNoBlend, 0x00808080, 0x00C8C8C8, 0x00646464},
      {"p 255 black", 32, kPlain, 11, 255, kNoTint, 0, kNoBlend, 0, 0x00FFFFFF, 0},
      {"16-bit p 255 white over white", 16, kPlain, 11, 255, kNoTint, 0, kNoBlend, 0xFFFF, 0xFFFF, W16(30, 62, 30)},
      {"p 128 black over white", 32, kPlain, 11, 128, kNoTint, 0, kNoBlend, 0, 0x00FFFFFF, 0x007F7F7F},
      {"16-bit p 128 black over white", 16, kPlain, 11, 128, kNoTint, 0, kNoBlend, 0, 0xFFFF, W16(16, 32, 16)},
      {"16-bit blend p 128 black over white", 16, kPlain, 11, 128, kNoTint, 0, 255, 0, 0xFFFF, W16(15, 31, 15)},
      {"factor 0", 32, kPlain, 11, 255, kNoTint, 0, 0, 0, 0x00FFFFFF, 0x00FFFFFF},
      {"factor 255", 32, kPlain, 11, 255, kNoTint, 0, 255, 0, 0x00FFFFFF, 0x00010101},
      {"16-bit factor 255", 16, kPlain, 11, 255, kNoTint, 0, 255, 0, 0xFFFF, 0},
      {"alpha 255 weighs without the flag", 32, kAlpha, 11, 255, kNoTint, 0, kNoBlend, 0xFF000000, 0x00FFFFFF,
       0x00010101},
      {"alpha 255 opaque with the flag", 32, kAlpha, 11, 255, kNoTint, 1, kNoBlend, 0xFF000000, 0x00FFFFFF, 0},
      {"blend, alpha 255 without the flag", 32, kAlpha, 11, 255, kNoTint, 0, 255, 0xFF000000, 0x00FFFFFF,
       0x00020202},
      {"blend, alpha 255 with the flag", 32, kAlpha, 11, 255, kNoTint, 1, 255, 0xFF000000, 0x00FFFFFF, 0x00010101},
      {"alpha 0 with the flag is not skipped but weighs 0", 32, kAlpha, 11, 255, kNoTint, 1, kNoBlend, 0,
       0x00FFFFFF, 0x00FFFFFF},
      {"alpha 128", 32, kAlpha, 11, 255, kNoTint, 0, kNoBlend, 0x80000000, 0x00FFFFFF, 0x007F7F7F},
      {"tint 0", 32, kPlain, 11, 255, 0, 0, kNoBlend, 0x00FFFFFF, 0x00FFFFFF, 0},
      {"16-bit alpha, green in place", 16, kAlpha, 11, 255, kNoTint, 0, kNoBlend, A16(W16(0, 31, 0), 255),
       W16(0, 33, 0), W16(0, 16, 0)},
      {"16-bit alpha 255 with the flag takes the row", 16, kAlpha, 11, 255, kNoTint, 1, kNoBlend,
       A16(W16(0, 31, 0), 255), W16(0, 33, 0), W16(0, 15, 0)},
      {"16-bit alpha tinted, green on its value", 16, kAlpha, 11, 255, 0x00FFFFFE, 0, kNoBlend,
       A16(W16(0, 31, 0), 255), W16(0, 33, 0), W16(0, 15, 0)},
  });
}

// Flat draws have no texel to weigh or compare, so only mode, p and tint matter, and the
// transparency flag changes nothing: colour 0 is still written over white.
TEST_F(TriangleSpans, FlatColour) {
  // In mode 0 byte 3 comes from the colour even with a tint, whereas a tinted copy from a plain
  // image keeps the destination's. Mode 4 still draws at p 0. At p 255 mode 10 differs by depth:
  // 16 bits store the complement, 0x1234 giving 0xEDCB, and 32 bits stop at 254.
  RunAll({
      {"mode 0 writes all four bytes", 32, kFlat, 0, 0, kNoTint, 0, kNoBlend, 0xAB123456, 0, 0xAB123456},
      {"mode 1 at 255 is mode 0", 32, kFlat, 1, 255, kNoTint, 0, kNoBlend, 0xAB123456, 0, 0xAB123456},
      {"mode 1 at 128 keeps byte 3", 32, kFlat, 1, 128, kNoTint, 0, kNoBlend, 0xAB0000FF, 0x12FF0000,
       P32(127, 0, 127, 0x12)},
      {"16-bit mode 1", 16, kFlat, 1, 128, kNoTint, 0, kNoBlend, W16(31, 0, 0), W16(0, 0, 31), W16(15, 0, 16)},
      {"mode 2 overflows into byte 3", 32, kFlat, 2, 255, kNoTint, 0, kNoBlend, 0x00808080, 0x00808080, 0x01FFFFFF},
      {"mode 2 keeps the low bit of s", 32, kFlat, 2, 255, kNoTint, 0, kNoBlend, 0x00000100, 0, 0x00000100},
      {"mode 2 scales through S", 16, kFlat, 2, 128, kNoTint, 0, kNoBlend, W16(31, 63, 31), 0, W16(15, 31, 15)},
      {"mode 3 subtracting black", 32, kFlat, 3, 255, kNoTint, 0, kNoBlend, 0, 0x12345678, 0x00345678},
      {"16-bit mode 3 subtracting black", 16, kFlat, 3, 255, kNoTint, 0, kNoBlend, 0, W16(10, 21, 7),
       W16(10, 21, 7)},
      {"mode 4 keeps byte 3", 32, kFlat, 4, 0, kNoTint, 0, kNoBlend, 0x00FFFFFF, 0x12FFFFFF, 0x12FEFEFE},
      {"16-bit mode 4 in place", 16, kFlat, 4, 0, kNoTint, 0, kNoBlend, 0xFFFF, 0xFFFF, W16(30, 62, 30)},
      {"mode 10 at 255 is not the pure inverse", 32, kFlat, 10, 255, kNoTint, 0, kNoBlend, 0, 0, 0x00FEFEFE},
      {"16-bit mode 10 at 255 is the complement", 16, kFlat, 10, 255, kNoTint, 0, kNoBlend, 0x1234, 0x5555, 0xEDCB},
      {"mode 11 at 128", 32, kFlat, 11, 128, kNoTint, 0, kNoBlend, 0, 0x34FFFFFF, 0x347F7F7F},
      {"16-bit mode 11 at 128", 16, kFlat, 11, 128, kNoTint, 0, kNoBlend, 0, 0xFFFF, W16(16, 32, 16)},
      {"tint is applied once to the colour", 32, kFlat, 0, 0, 0x00808080, 0, kNoBlend, 0xAAFFFFFF, 0,
       P32(128, 128, 128, 0xAA)},
      {"16-bit tint by field value", 16, kFlat, 0, 0, 0x00808080, 0, kNoBlend, 0xFFFF, 0, W16(15, 31, 15)},
      {"16-bit colour bits above 15 are ignored", 16, kFlat, 0, 0, 0x00808080, 0, kNoBlend, 0xFFFFFFFF, 0,
       W16(15, 31, 15)},
      {"transparency flag plays no part", 32, kFlat, 0, 0, kNoTint, 1, kNoBlend, 0, 0x00FFFFFF, 0},
  });
}

}  // namespace
