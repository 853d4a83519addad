// Worked pixel results of the rotated blit's per-pixel blending, one pixel at
// a time (a 1 x 1 source drawn unturned onto a 1 x 1 destination), for
// 32-bit and 16-bit images: every blend mode's plain, alpha, a = 255 and
// blend-image columns, the packed add and subtract, tint and transparency.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RotateTestHelpers.h"

namespace {

using namespace rottest;
using namespace GameLib;

// A row that wants no tint has to name this value, because 0 is a real tint: it scales every
// channel to black. A tint counts as off when its low 24 bits are all set.
constexpr std::uint32_t kNoTint = MEMIMG_NO_TINT;
// Lies outside the byte range of a factor. Zero could not mean "no blend image", since a factor of
// 0 is a case of its own: a copy then keeps the destination's channels and a multiply writes
// black.
constexpr std::int32_t kNoBlend = -1;

// One drawn pixel: the render settings, the input words and the word that must result. The tables
// fill it by position, so the field order is fixed by them; exchanging neighbours of one type,
// such as src and dst, would still compile and quietly change what every row means.
struct Case {
  const char* what;
  // 0 copies, 1 blends by p, 2 adds, 3 subtracts, 4 multiplies, 10 blends toward the inverted
  // source and 11 blends toward the product. Other numbers draw nothing.
  std::int32_t mode;
  // Blend parameter, 0 to 255. Copy and multiply take no notice of it: the row "mul" passes 77 and
  // blue is still 128 * 200 >> 8 = 100.
  std::int32_t p;
  // Red, green and blue in the low three bytes; each source channel becomes tint * channel / 255,
  // rounded down. Blue 200 under 254 gives 50800 / 255 = 199. The 16-bit fields are scaled by the
  // same 8-bit values, so a full 31 under 128 gives 15.
  std::uint32_t tint;
  // Whether the source pixel carries an alpha. It sits in the top byte of a 32-bit src and in bits
  // 16 to 23 of a 16-bit one. When this is false, a 32-bit top byte is mere data, which a plain
  // copy still carries over.
  bool alpha;
  std::uint32_t src;
  // The destination before the draw. Many 32-bit rows give it a nonzero top byte to show what
  // happens to that byte: the blends and the multiply keep it, while add and subtract overwrite
  // it.
  std::uint32_t dst;
  // Nonzero turns transparency on. A plain source then skips pixels equal to key. An alpha source
  // ignores the key and goes by its alpha instead: 255 takes the opaque rule, so copying
  // 0xFFFFFFFF gives the word itself, where with transparency off the blend by 255 / 256 gives 254
  // per channel.
  std::uint32_t trans;
  // A plain 32-bit pixel is compared by its colour bytes alone, a 16-bit one against the whole
  // key, so key 0x11234 does not match pixel 0x1234.
  std::uint32_t key;
  std::int32_t factor;  // blend-graph factor of the blend-image byte, or kNoBlend
  // The whole destination word, so a wrong fourth byte fails a row even when the colours are
  // right.
  std::uint32_t expect;
};

// Runs one table row per call. Mode, parameter and tint are render state rather than draw
// arguments, so each row sets all of them and depends on no row before it.
class PixelBlendTest : public RotateFixture {
 protected:
  void Run(std::int32_t format, const Case& c) {
    // The state must be in place before BlendOne draws, as the call is given neither the mode nor
    // the tint.
    SetBlend(c.mode, c.p);
    SetTint(c.tint);
    const std::uint32_t got = BlendOne(format, c.alpha, c.src, c.dst, c.trans, c.key, c.factor);
    // The text takes 30 characters and its terminator, well within the buffer.
    char text[64];
    // Eight hex digits keep the channels readable by position; the plain integer output of the
    // failed comparison would be decimal.
    std::snprintf(text, sizeof text, "got 0x%08X want 0x%08X", got, c.expect);
    // An expectation rather than an assertion, so one wrong row does not hide the rows after it.
    // The label identifies the row, since all of them fail at this same place.
    EXPECT_EQ(got, c.expect) << c.what << ": " << text;
  }
};

// ---------------------------------------------------------------------------
// 32-bit images. Bgra(blue, green, red, fourth byte).

const Case k32Cases[] = {
    // Copy and the special parameters.
    {"copy: whole word", 0, 0, kNoTint, false, 0x7F123456, 0x01000000, 0, 0, kNoBlend, 0x7F123456},
    {"mode 1 at 255 is the copy", 1, 255, kNoTint, false, 0x7F123456, 0x01000000, 0, 0, kNoBlend, 0x7F123456},
    {"mode 1 at 0 draws nothing", 1, 0, kNoTint, false, 0x00FFFFFF, 0x05060708, 0, 0, kNoBlend, 0x05060708},
    {"mode 2 at 0 draws nothing", 2, 0, kNoTint, false, 0x00FFFFFF, 0x05060708, 0, 0, kNoBlend, 0x05060708},
    {"mode 3 at 0 draws nothing", 3, 0, kNoTint, false, 0x00FFFFFF, 0x05060708, 0, 0, kNoBlend, 0x05060708},
    {"mode 4 at 0 still multiplies", 4, 0, kNoTint, false, Bgra(128, 128, 128), Bgra(200, 200, 200, 0x33), 0, 0,
     kNoBlend, Bgra(100, 100, 100, 0x33)},
    {"mode 10 at 0 keeps the channels", 10, 0, kNoTint, false, 0, Bgra(10, 20, 30, 0x44), 0, 0, kNoBlend,
     Bgra(10, 20, 30, 0x44)},
    {"mode 11 at 0 keeps the channels", 11, 0, kNoTint, false, 0x00FFFFFF, Bgra(10, 20, 30, 0x44), 0, 0, kNoBlend,
     Bgra(10, 20, 30, 0x44)},
    // Alpha blend by p.
    {"mode 1 p 128 rounds down both ways", 1, 128, kNoTint, false, Bgra(255, 0, 0), Bgra(0, 255, 100, 0x66), 0, 0,
     kNoBlend, Bgra(127, 127, 50, 0x66)},
    {"mode 1 p 1", 1, 1, kNoTint, false, Bgra(0, 0, 0), Bgra(100, 100, 100), 0, 0, kNoBlend, Bgra(99, 99, 99)},
    {"mode 1 alpha column L16(a p)", 1, 254, kNoTint, true, Bgra(255, 255, 255, 128), 0, 0, 0, kNoBlend,
     Bgra(126, 126, 126)},
    {"mode 1 blend and alpha L24(F a p)", 1, 128, kNoTint, true, Bgra(255, 255, 255, 128), 0, 0, 0, 128,
     Bgra(31, 31, 31)},
    // Copy of an alpha source.
    {"copy alpha 255, transparency on: word copied", 0, 0, kNoTint, true, 0xFFFFFFFF, 0, 1, 0, kNoBlend,
     0xFFFFFFFF},
    {"copy alpha 255, transparency off: L8(255)", 0, 0, kNoTint, true, 0xFFFFFFFF, 0, 0, 0, kNoBlend,
     Bgra(254, 254, 254)},
    {"copy blend and alpha L16(F a)", 0, 0, kNoTint, true, Bgra(255, 255, 255, 128), 0, 0, 0, 128,
     Bgra(63, 63, 63)},
    // Transparent colour of a plain source.
    {"key equal: skipped", 0, 0, kNoTint, false, 0x00123456, 0x00ABCDEF, 1, 0x00123456, kNoBlend, 0x00ABCDEF},
    {"key differs only in the top byte: skipped", 0, 0, kNoTint, false, 0x01123456, 0x00ABCDEF, 1, 0x00123456,
     kNoBlend, 0x00ABCDEF},
    {"key differs in blue: drawn", 0, 0, kNoTint, false, 0x00123457, 0x00ABCDEF, 1, 0x00123456, kNoBlend,
     0x00123457},
    {"key ignored with transparency off", 0, 0, kNoTint, false, 0x00123456, 0x00ABCDEF, 0, 0x00123456, kNoBlend,
     0x00123456},
    // Tint.
    {"tint with all low bits set is none", 0, 0, 0x12FFFFFF, false, 0x00804020, 0x11000000, 0, 0, kNoBlend,
     0x00804020},
    {"tint blue 254", 0, 0, 0x00FFFFFE, false, Bgra(200, 100, 50, 0x77), Bgra(0, 0, 0, 0x11), 0, 0, kNoBlend,
     Bgra(199, 100, 50, 0x11)},
    // Packed add (mode 2 at 255: q is the source channel).
    {"add", 2, 255, kNoTint, false, Bgra(1, 1, 1), Bgra(48, 32, 16), 0, 0, kNoBlend, Bgra(49, 33, 17)},
    {"add: blue overflow stays in blue", 2, 255, kNoTint, false, Bgra(1, 0, 0), Bgra(255, 0, 0), 0, 0, kNoBlend,
     Bgra(255, 0, 0)},
    {"add: red overflow sets the top byte", 2, 255, kNoTint, false, Bgra(0, 0, 128), Bgra(0, 0, 128), 0, 0,
     kNoBlend, Bgra(0, 0, 255, 1)},
    {"add of zero clears the top byte", 2, 255, kNoTint, false, 0, Bgra(48, 32, 16, 127), 0, 0, kNoBlend,
     Bgra(48, 32, 16)},
    {"add alpha column (c a p) >> 16", 2, 255, kNoTint, true, Bgra(255, 255, 255, 128), 0, 0, 0, kNoBlend,
     Bgra(127, 127, 127)},
    {"add blend and alpha (c F a p) >> 24", 2, 255, kNoTint, true, 0xFFFFFFFF, 0, 0, 0, 255, Bgra(252, 252, 252)},
    // Packed subtract.
    {"sub", 3, 255, kNoTint, false, Bgra(1, 1, 1), Bgra(48, 32, 16), 0, 0, kNoBlend, Bgra(47, 31, 15)},
    {"sub of zero keeps the colour", 3, 255, kNoTint, false, 0, Bgra(48, 32, 16), 0, 0, kNoBlend, Bgra(48, 32, 16)},
    {"sub of itself", 3, 255, kNoTint, false, Bgra(48, 32, 16), Bgra(48, 32, 16), 0, 0, kNoBlend, 0},
    {"sub below zero", 3, 255, kNoTint, false, Bgra(64, 48, 32), Bgra(48, 32, 16), 0, 0, kNoBlend, 0},
    {"sub: blue borrow stays in blue", 3, 255, kNoTint, false, Bgra(32, 0, 0), Bgra(16, 0, 0), 0, 0, kNoBlend, 0},
    // Alpha 0 with transparency: skipped in add and subtract, computed
    // (q = 0, top byte cleared) without.
    {"add alpha 0, transparency on", 2, 255, kNoTint, true, 0x00FFFFFF, Bgra(1, 2, 3, 0x55), 1, 0, kNoBlend,
     Bgra(1, 2, 3, 0x55)},
    {"add alpha 0, transparency off", 2, 255, kNoTint, true, 0x00FFFFFF, Bgra(1, 2, 3, 0x55), 0, 0, kNoBlend,
     Bgra(1, 2, 3)},
    {"sub alpha 0, transparency on", 3, 255, kNoTint, true, 0x00FFFFFF, Bgra(1, 2, 3, 0x55), 1, 0, kNoBlend,
     Bgra(1, 2, 3, 0x55)},
    {"sub alpha 0, transparency off", 3, 255, kNoTint, true, 0x00FFFFFF, Bgra(1, 2, 3, 0x55), 0, 0, kNoBlend,
     Bgra(1, 2, 3)},
    // Multiply.
    {"mul", 4, 77, kNoTint, false, Bgra(128, 255, 0), Bgra(200, 255, 9), 0, 0, kNoBlend, Bgra(100, 254, 0)},
    {"mul alpha 255, transparency on", 4, 0, kNoTint, true, 0xFFFFFFFF, Bgra(255, 255, 255), 1, 0, kNoBlend,
     Bgra(254, 254, 254)},
    // The alpha moves the pixel toward the product; alpha 0 leaves it.
    {"mul alpha 255, transparency off", 4, 0, kNoTint, true, 0xFFFFFFFF, Bgra(255, 255, 255), 0, 0, kNoBlend,
     Bgra(254, 254, 254)},
    {"mul alpha 128 goes half way", 4, 0, kNoTint, true, 0x80000000, Bgra(255, 255, 255), 1, 0, kNoBlend,
     Bgra(127, 127, 127)},
    {"mul alpha 0, transparency on leaves the pixel", 4, 0, kNoTint, true, 0x00000000, Bgra(255, 255, 255, 0x22), 1,
     0, kNoBlend, Bgra(255, 255, 255, 0x22)},
    {"mul alpha 0, transparency off leaves the pixel", 4, 0, kNoTint, true, 0x00000000, Bgra(255, 255, 255, 0x22),
     0, 0, kNoBlend, Bgra(255, 255, 255, 0x22)},
    {"mul blend and alpha", 4, 0, kNoTint, true, 0xFFFFFFFF, Bgra(255, 255, 255), 0, 0, 255, Bgra(253, 253, 253)},
    // Multiply blended by p, and blend toward the inverted source.
    {"mode 11", 11, 255, kNoTint, false, Bgra(128, 128, 128), Bgra(200, 200, 200), 0, 0, kNoBlend,
     Bgra(100, 100, 100)},
    {"mode 10", 10, 255, kNoTint, false, 0, 0, 0, 0, kNoBlend, Bgra(254, 254, 254)},
    {"mode 10 inverts before the tint", 10, 255, 0x00FFFF80, false, Bgra(55, 0, 0), 0, 0, 0, kNoBlend,
     Bgra(99, 254, 254)},
    // Blend image with factor 0, and 255.
    {"factor 0 copy", 0, 0, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0, 0,
     Bgra(10, 20, 30, 0x40)},
    {"factor 0 mode 1", 1, 128, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0, 0,
     Bgra(10, 20, 30, 0x40)},
    {"factor 0 mode 10", 10, 128, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0, 0,
     Bgra(10, 20, 30, 0x40)},
    {"factor 0 mode 11", 11, 128, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0, 0,
     Bgra(10, 20, 30, 0x40)},
    {"factor 0 mul writes black", 4, 128, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0, 0,
     Bgra(0, 0, 0, 0x40)},
    {"factor 0 add clears the top byte", 2, 255, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0,
     0, Bgra(10, 20, 30)},
    {"factor 0 sub subtracts zero", 3, 255, kNoTint, false, Bgra(200, 200, 200), Bgra(10, 20, 30, 0x40), 0, 0, 0,
     Bgra(10, 20, 30)},
    {"factor 255 copy: L8(255)", 0, 0, kNoTint, false, 0x00FFFFFF, 0, 0, 0, 255, Bgra(254, 254, 254)},
};

// The blends floor the finished sum, so they round down in both directions: at p 128, 255 over 0
// gives 32640 >> 8 = 127, and 0 over 255 gives (65280 - 32640) >> 8 = 127 too. The inversion of
// mode 10 comes before the tint: blue 55 becomes 200, the tint of 128 makes it 100, and 100 * 255
// >> 8 is 99.
TEST_F(PixelBlendTest, WorkedResults32) {
  for (const Case& c : k32Cases) Run(MEMIMG_FORMAT_XRGB8888, c);
}

// ---------------------------------------------------------------------------
// 16-bit images. Alpha sources are given as alpha << 16 | colour word.

constexpr std::uint32_t A16(std::uint32_t alpha, std::uint32_t word) { return alpha << 16 | word; }
// Every field at its maximum (31, 63, 31), which makes rounding losses visible: a blend by 255 /
// 256 gives 30, 62, 30.
const std::uint32_t kWhite = 0xFFFF;

// Unlike the 32-bit rows, the plain column of mode 1 truncates the change toward zero, that is
// toward the destination. Black over white at p 128 changes red by -3968 / 255 = -15 and leaves
// 16, hence 0x8410. The alpha column floors the sum instead, so alpha 128 with p 254 leaves 15.
const Case k16Cases[] = {
    {"mode 1 p 128 white over black", 1, 128, kNoTint, false, kWhite, 0, 0, 0, kNoBlend, Rgb565(15, 31, 15)},
    {"mode 1 p 128 black over white rounds toward the destination", 1, 128, kNoTint, false, 0, kWhite, 0, 0,
     kNoBlend, 0x8410},
    {"mode 1 p 1 changes nothing", 1, 1, kNoTint, false, 0, kWhite, 0, 0, kNoBlend, kWhite},
    {"mode 1 p 254", 1, 254, kNoTint, false, kWhite, 0, 0, 0, kNoBlend, Rgb565(30, 62, 30)},
    {"mode 1 p 255 copies", 1, 255, kNoTint, false, 0x1234, kWhite, 0, 0, kNoBlend, 0x1234},
    {"mode 1 p 0 draws nothing", 1, 0, kNoTint, false, 0x1234, kWhite, 0, 0, kNoBlend, kWhite},
    {"mode 1 alpha 128 p 254, white over black", 1, 254, kNoTint, true, A16(128, kWhite), 0, 0, 0, kNoBlend,
     Rgb565(15, 31, 15)},
    {"mode 1 alpha 128 p 254, black over white", 1, 254, kNoTint, true, A16(128, 0), kWhite, 0, 0, kNoBlend,
     Rgb565(15, 31, 15)},
    {"copy alpha 255, transparency on: word copied", 0, 0, kNoTint, true, A16(255, kWhite), 0, 1, 0, kNoBlend,
     kWhite},
    {"copy alpha 255, transparency off: L8(255)", 0, 0, kNoTint, true, A16(255, kWhite), 0, 0, 0, kNoBlend,
     Rgb565(30, 62, 30)},
    {"copy alpha 0, transparency off", 0, 0, kNoTint, true, A16(0, kWhite), 0x1234, 0, 0, kNoBlend, 0x1234},
    {"mul white by white", 4, 0, kNoTint, false, kWhite, kWhite, 0, 0, kNoBlend, Rgb565(30, 62, 30)},
    {"mul white by 0x8410", 4, 9, kNoTint, false, 0x8410, kWhite, 0, 0, kNoBlend, Rgb565(15, 31, 15)},
    {"mul alpha 0, transparency on leaves the pixel", 4, 0, kNoTint, true, A16(0, 0), kWhite, 1, 0, kNoBlend,
     kWhite},
    {"mode 11 white with white", 11, 255, kNoTint, false, kWhite, kWhite, 0, 0, kNoBlend, Rgb565(30, 62, 30)},
    {"mode 11 p 0 keeps", 11, 0, kNoTint, false, kWhite, 0x1234, 0, 0, kNoBlend, 0x1234},
    {"mode 11 alpha 0, transparency on keeps", 11, 200, kNoTint, true, A16(0, kWhite), 0x1234, 1, 0, kNoBlend,
     0x1234},
    // The untinted alpha column of mode 11 keeps five more fraction bits of
    // the green product; the tinted one does not.
    {"mode 11 finer green", 11, 245, kNoTint, true, A16(255, Rgb565(0, 32, 0)), Rgb565(0, 31, 0), 0, 0, kNoBlend,
     Rgb565(0, 16, 0)},
    {"mode 11 tinted green", 11, 245, 0x00FFFFFE, true, A16(255, Rgb565(0, 32, 0)), Rgb565(0, 31, 0), 0, 0,
     kNoBlend, Rgb565(0, 15, 0)},
    {"mode 10 p 255 black over black", 10, 255, kNoTint, false, 0, 0, 0, 0, kNoBlend, kWhite},
    {"mode 10 p 0 keeps", 10, 0, kNoTint, false, 0, 0x1234, 0, 0, kNoBlend, 0x1234},
    // Packed add and subtract at p = 255 (q is the source field).
    {"add: blue saturates on its own", 2, 255, kNoTint, false, 0x0001, 0x001F, 0, 0, kNoBlend, 0x001F},
    {"add: green's lowest bits add", 2, 255, kNoTint, false, 0x0020, 0x0020, 0, 0, kNoBlend, 0x0040},
    {"add: halves to white", 2, 255, kNoTint, false, 0x8410, 0x8410, 0, 0, kNoBlend, kWhite},
    {"add of zero", 2, 255, kNoTint, false, 0, kWhite, 0, 0, kNoBlend, kWhite},
    {"add p 128", 2, 128, kNoTint, false, kWhite, 0, 0, 0, kNoBlend, Rgb565(15, 31, 15)},
    {"add alpha then tint", 2, 255, 0x00808080, true, A16(200, kWhite), 0, 0, 0, kNoBlend, Rgb565(12, 24, 12)},
    {"sub zero from white", 3, 255, kNoTint, false, 0, kWhite, 0, 0, kNoBlend, kWhite},
    {"sub white from white", 3, 255, kNoTint, false, kWhite, kWhite, 0, 0, kNoBlend, 0},
    {"sub from black", 3, 255, kNoTint, false, 0x0001, 0, 0, 0, kNoBlend, 0},
    {"sub zero from 0x8410", 3, 255, kNoTint, false, 0, 0x8410, 0, 0, kNoBlend, 0x8410},
    {"sub alpha 0, transparency off", 3, 255, kNoTint, true, A16(0, kWhite), kWhite, 0, 0, kNoBlend, kWhite},
    {"sub alpha 0, transparency on", 3, 255, kNoTint, true, A16(0, kWhite), kWhite, 1, 0, kNoBlend, kWhite},
    // Tint.
    {"no tint whatever the top byte", 0, 0, 0xFFFFFFFF, false, kWhite, 0, 0, 0, kNoBlend, kWhite},
    {"tint blue 254", 0, 0, 0x00FFFFFE, false, kWhite, 0, 0, 0, kNoBlend, 0xFFFE},
    {"tint grey", 0, 0, 0x00808080, false, kWhite, 0, 0, 0, kNoBlend, Rgb565(15, 31, 15)},
    // Transparent colour, compared as a 32-bit value.
    {"key equal: skipped", 0, 0, kNoTint, false, 0x1234, 0, 1, 0x1234, kNoBlend, 0},
    {"key with bit 16: drawn", 0, 0, kNoTint, false, 0x1234, 0, 1, 0x11234, kNoBlend, 0x1234},
    // Blend image.
    {"factor 0 copy", 0, 0, kNoTint, false, kWhite, 0x1234, 0, 0, 0, 0x1234},
    {"factor 0 mode 1", 1, 100, kNoTint, false, kWhite, 0x1234, 0, 0, 0, 0x1234},
    {"factor 0 mode 10", 10, 100, kNoTint, false, kWhite, 0x1234, 0, 0, 0, 0x1234},
    {"factor 0 mode 11", 11, 100, kNoTint, false, kWhite, 0x1234, 0, 0, 0, 0x1234},
    {"factor 0 mul writes 0", 4, 100, kNoTint, false, kWhite, 0x1234, 0, 0, 0, 0},
    {"factor 0 add keeps", 2, 255, kNoTint, false, kWhite, 0x1234, 0, 0, 0, 0x1234},
    {"factor 0 sub subtracts zero", 3, 255, kNoTint, false, kWhite, kWhite, 0, 0, 0, kWhite},
    {"factor 255 copy: L8(255)", 0, 0, kNoTint, false, kWhite, 0, 0, 0, 255, Rgb565(30, 62, 30)},
};

// Two rows depend on the order of steps. In "add alpha then tint", red is 31 * 200 >> 8 = 24, then
// 128 * 24 / 255 = 12; tinting first would give 11. In "mode 11 finer green", the product 32 * 31
// keeps its fraction and the result is 16; the tinted row first cuts it to 992 >> 6 = 15 and ends
// at 15.
TEST_F(PixelBlendTest, WorkedResults16) {
  for (const Case& c : k16Cases) Run(MEMIMG_FORMAT_RGB565, c);
}

// The setter stores an unknown mode as given, so it is the draw that has to leave the destination
// alone.
TEST_F(PixelBlendTest, ModesThatDrawNothing) {
  for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
    // The gap between multiply and mode 10, the first number past mode 11, the top of the byte
    // range and a negative number.
    for (std::int32_t mode : {5, 6, 7, 8, 9, 12, 255, -1}) {
      for (bool alpha : {false, true}) {
        // The parameter is kept off 0, which by itself stops modes 1 to 3 from drawing and could
        // hide a mode that does draw.
        SetBlend(mode, 128);
        // White differs from 0x1234 in every channel at both depths, so a stray copy or blend
        // would show. The value also fits a 16-bit pixel, which lets one expectation serve both
        // formats.
        EXPECT_EQ(BlendOne(format, alpha, 0xFFFFFFFF, 0x1234), 0x1234u) << "format " << format << " mode " << mode;
      }
    }
  }
}

}  // namespace
