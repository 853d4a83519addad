// Add and subtract mode of both blits: the worked pixel values, each
// channel saturated on its own (no carry or borrow reaches the next
// channel), the fourth byte of 32-bit pixels, and the subtract mode's
// palette sources at p = 0.
#include "BltModel.h"

namespace {

using namespace blttest;
using testsupport::GuardedSoftImage;

// Checks add and subtract mode in two ways. Two tables of single pixels carry expected values
// worked out by hand, and RunPixelCase draws each row through both the one-to-one and the
// stretched blit. A sweep then draws a fixed amount over every 16-bit destination word and
// compares the plane with ModelPixel. Blend mode, tint and the factor table are shared render
// state that the draw calls read, so they have to be set before each draw.
constexpr std::int32_t kAdd = MEMIMG_BLEND_ADD;
constexpr std::int32_t kSub = MEMIMG_BLEND_SUB;

// The amount is rounded down at each step, so the order of steps shows in the result. A whole
// 32-bit pixel adds p * c / 255, which at p 255 is c itself. A partial one adds c * a * p >> 16,
// so 255 becomes 253, and a blend factor of 255 on top makes it 252. In 16-bit, red 31 with factor
// 255 gives 31 * 255 >> 8 = 30. With alpha 255 and tint 128, alpha comes first: 30, then 128 * 30
// / 255 = 15; tinting first would end at 14.
const PixelCase kAddCases[] = {
    {"blue saturates, green 3 + 1 gives 4, red 1 + 1 gives 2, fourth byte 0", k32, Kind::Plain, 0, kNoTint, -1, kAdd,
     255, Rgb32(1, 3, 200), Rgb32(1, 1, 100, 0x77), Rgb32(2, 4, 255, 0)},
    {"green 128 + 128 saturates, red stays 0", k32, Kind::Plain, 0, kNoTint, -1, kAdd, 255, Rgb32(0, 128, 0),
     Rgb32(0, 128, 0, 0x77), Rgb32(0, 255, 0, 0)},
    {"red 200 + 100 saturates and sets the fourth byte", k32, Kind::Plain, 0, kNoTint, -1, kAdd, 255, Rgb32(200, 0, 0),
     Rgb32(100, 0, 0, 0x77), Rgb32(255, 0, 0, 1)},
    {"p 128 scales through S[p]", k32, Kind::Plain, 0, kNoTint, -1, kAdd, 128, Rgb32(0, 0, 255), 0, Rgb32(0, 0, 128)},
    {"16-bit green 32 + 32 saturates at 63, red stays 0", k16, Kind::Plain, 0, kNoTint, -1, kAdd, 255, Rgb16(0, 32, 0),
     Rgb16(0, 32, 0), Rgb16(0, 63, 0)},
    {"16-bit green 33 + 30 gives 63", k16, Kind::Plain, 0, kNoTint, -1, kAdd, 255, Rgb16(0, 33, 0), Rgb16(0, 30, 0),
     Rgb16(0, 63, 0)},
    {"16-bit red 15 + 15 gives 30", k16, Kind::Plain, 0, kNoTint, -1, kAdd, 255, Rgb16(15, 0, 0), Rgb16(15, 0, 0),
     Rgb16(30, 0, 0)},
    {"16-bit blue 20 + 20 saturates, green stays 0", k16, Kind::Plain, 0, kNoTint, -1, kAdd, 255, Rgb16(0, 0, 20),
     Rgb16(0, 0, 20), Rgb16(0, 0, 31)},
    {"16-bit p 128, red 31 over 0", k16, Kind::Plain, 0, kNoTint, -1, kAdd, 128, Rgb16(31, 0, 0), 0, Rgb16(15, 0, 0)},
    {"alpha 255, flag on: whole", k32, Kind::Alpha, 1, kNoTint, -1, kAdd, 255, Rgb32(0, 0, 255, 255), 0,
     Rgb32(0, 0, 255)},
    {"alpha 255, flag off: partial", k32, Kind::Alpha, 0, kNoTint, -1, kAdd, 255, Rgb32(0, 0, 255, 255), 0,
     Rgb32(0, 0, 253)},
    {"alpha 0, flag on: skipped", k32, Kind::Alpha, 1, kNoTint, -1, kAdd, 255, Rgb32(9, 9, 9, 0),
     Rgb32(1, 2, 3, 0x77), Rgb32(1, 2, 3, 0x77)},
    {"alpha 0, flag off: colour kept, fourth byte cleared", k32, Kind::Alpha, 0, kNoTint, -1, kAdd, 255,
     Rgb32(9, 9, 9, 0), Rgb32(1, 2, 3, 0x77), Rgb32(1, 2, 3, 0)},
    {"16-bit alpha 0, flag off: unchanged", k16, Kind::Alpha, 0, kNoTint, -1, kAdd, 255, Alpha16(0xFFFF, 0), 0x1234,
     0x1234},
    {"f 255 p 255: 255 adds 253", k32, Kind::Plain, 0, kNoTint, 255, kAdd, 255, Rgb32(0, 0, 255), 0, Rgb32(0, 0, 253)},
    {"16-bit f 255 p 255: red 31 adds 30", k16, Kind::Plain, 0, kNoTint, 255, kAdd, 255, Rgb16(31, 0, 0), 0,
     Rgb16(30, 0, 0)},
    {"partial a 255 f 255 p 255: 255 adds 252", k32, Kind::Alpha, 0, kNoTint, 255, kAdd, 255, Rgb32(0, 0, 255, 255),
     0, Rgb32(0, 0, 252)},
    {"16-bit partial a 128 p 255: red 31 adds 15", k16, Kind::Alpha, 1, kNoTint, -1, kAdd, 255,
     Alpha16(Rgb16(31, 0, 0), 128), 0, Rgb16(15, 0, 0)},
    {"tint red 128: 255 adds 128", k32, Kind::Plain, 0, 0x0080FFFF, -1, kAdd, 255, Rgb32(255, 0, 0), 0,
     Rgb32(128, 0, 0)},
    {"16-bit tint red 128: 31 adds 15", k16, Kind::Plain, 0, 0x0080FFFF, -1, kAdd, 255, Rgb16(31, 0, 0), 0,
     Rgb16(15, 0, 0)},
    {"16-bit partial without blend image: alpha before the tint", k16, Kind::Alpha, 0, 0x0080FFFF, -1, kAdd, 255,
     Alpha16(Rgb16(31, 0, 0), 255), 0, Rgb16(15, 0, 0)},
    {"palette source, 16-bit entry", k16, Kind::Palette, 0, kNoTint, -1, kAdd, 255, Rgb16(3, 5, 7), Rgb16(1, 1, 1),
     Rgb16(4, 6, 8)},
    {"p 0 draws nothing", k32, Kind::Plain, 0, kNoTint, -1, kAdd, 0, Rgb32(9, 9, 9), Rgb32(1, 2, 3, 0x77),
     Rgb32(1, 2, 3, 0x77)},
};

// The amounts are formed as in add mode, then taken from the destination and held at 0. The fourth
// byte of a drawn 32-bit pixel becomes 0, so the fourth byte in the expected value tells a skipped
// pixel from one drawn with a zero amount. In the 16-bit tint case, 31 * 128 >> 8 = 15, 200 * 15 /
// 255 = 11, and 31 - 11 leaves 20; tinting before alpha would leave 19. The keyed case uses
// 0x00ABCDEF because RunPixelCase gives its sources that transparent colour.
const PixelCase kSubCases[] = {
    {"p 0, palette source: 16-bit pixel kept", k16, Kind::Palette, 0, kNoTint, -1, kSub, 0, Rgb16(31, 63, 31),
     Rgb16(2, 17, 20), Rgb16(2, 17, 20)},
    {"p 0, palette source: 32-bit colour kept, fourth byte cleared", k32, Kind::Palette, 0, kNoTint, -1, kSub, 0,
     Grey(255), Grey(128, 255), Rgb32(128, 128, 128, 0)},
    {"p 0, plain source: nothing drawn", k32, Kind::Plain, 0, kNoTint, -1, kSub, 0, Grey(255), Grey(128, 255),
     Grey(128, 255)},
    {"p 0, alpha source: nothing drawn", k16, Kind::Alpha, 0, kNoTint, -1, kSub, 0, Alpha16(0, 9), Rgb16(2, 17, 20),
     Rgb16(2, 17, 20)},
    {"16-bit black minus black", k16, Kind::Plain, 0, kNoTint, -1, kSub, 255, 0, 0, 0},
    {"32-bit black minus black", k32, Kind::Plain, 0, kNoTint, -1, kSub, 255, 0, 0, 0},
    {"16-bit zero amount on white", k16, Kind::Plain, 0, kNoTint, -1, kSub, 255, 0, 0xFFFF, 0xFFFF},
    {"32-bit zero amount on white", k32, Kind::Plain, 0, kNoTint, -1, kSub, 255, 0, 0xFFFFFFFF, 0x00FFFFFF},
    {"16-bit white minus white", k16, Kind::Plain, 0, kNoTint, -1, kSub, 255, 0xFFFF, 0xFFFF, 0},
    {"32-bit white minus white", k32, Kind::Plain, 0, kNoTint, -1, kSub, 255, 0x00FFFFFF, 0xFFFFFFFF, 0},
    {"100 minus 50 in every channel", k32, Kind::Plain, 0, kNoTint, -1, kSub, 255, Grey(50), Grey(100, 7),
     Rgb32(50, 50, 50, 0)},
    {"16-bit (20, 40, 20) minus (10, 20, 10)", k16, Kind::Plain, 0, kNoTint, -1, kSub, 255, Rgb16(10, 20, 10),
     Rgb16(20, 40, 20), Rgb16(10, 20, 10)},
    {"tint red only: green and blue kept", k32, Kind::Plain, 0, 0x00FF0000, -1, kSub, 255, 0x00FFFFFF, Grey(100),
     Rgb32(0, 100, 100, 0)},
    {"f 255 p 255: 255 subtracts 253", k32, Kind::Plain, 0, kNoTint, 255, kSub, 255, Rgb32(0, 0, 255),
     Rgb32(0, 0, 255), Rgb32(0, 0, 2, 0)},
    {"16-bit f 255 p 255: 31 subtracts 30", k16, Kind::Plain, 0, kNoTint, 255, kSub, 255, Rgb16(0, 0, 31),
     Rgb16(0, 0, 31), Rgb16(0, 0, 1)},
    {"alpha 255, flag off: partial amount 253", k32, Kind::Alpha, 0, kNoTint, -1, kSub, 255, Rgb32(0, 0, 255, 255),
     Rgb32(0, 0, 255, 9), Rgb32(0, 0, 2, 0)},
    {"alpha 255, flag on: whole amount 255", k32, Kind::Alpha, 1, kNoTint, -1, kSub, 255, Rgb32(0, 0, 255, 255),
     Rgb32(0, 0, 255, 9), 0},
    {"alpha 0, flag off: zero amount still written", k32, Kind::Alpha, 0, kNoTint, -1, kSub, 255, Rgb32(9, 9, 9, 0),
     Grey(128, 255), Rgb32(128, 128, 128, 0)},
    {"alpha 0, flag on: skipped", k32, Kind::Alpha, 1, kNoTint, -1, kSub, 255, Rgb32(9, 9, 9, 0), Grey(128, 255),
     Grey(128, 255)},
    {"16-bit partial without blend image: tint applies to (s a) >> 8", k16, Kind::Alpha, 1, 0x00C8FFFF, -1, kSub, 255,
     Alpha16(Rgb16(31, 0, 0), 128), Rgb16(31, 0, 0), Rgb16(20, 0, 0)},
    {"keyed pixel skipped", k32, Kind::Plain, 1, kNoTint, -1, kSub, 255, 0x00ABCDEF, Grey(7, 7), Grey(7, 7)},
};

// SetUp leaves the factor table at zero, so the rows with a blend image need the identity table to
// get the factor they name. RunPixelCase sets mode, p and tint for each row, so rows do not depend
// on their order.
TEST_F(BltTest, HandComputedPixelsOfAddMode) {
  IdentityFactors();
  for (const PixelCase& c : kAddCases) RunPixelCase(c, true);
}

// Passing true also draws each row doubled across two pixels, so the palette sources at p 0 must
// clear the fourth byte in the stretched blit too.
TEST_F(BltTest, HandComputedPixelsOfSubtractMode) {
  IdentityFactors();
  for (const PixelCase& c : kSubCases) RunPixelCase(c, true);
}

// The packed sum and difference over a whole 16-bit plane of destination
// words against two fixed amounts, which runs every field through its
// carries, borrows and saturation.
TEST_F(BltTest, PackedSumAndDifferenceMatchThePerChannelRules) {
  for (const std::int32_t mode : {kAdd, kSub}) {
    // With (15, 33, 17), adding saturates red from 17 up, green from 31 and blue from 15, while
    // subtracting stops at 0 for fields below the amount. With (1, 1, 1), only a full field
    // saturates and only an empty one would borrow, which are the edges of both rules.
    for (const std::uint32_t amount : {Rgb16(15, 33, 17), Rgb16(1, 1, 1)}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " amount 0x" << std::hex << amount);
      // At p 255 the scaling p * v / 255 returns v, so the amount reaches the sum or difference
      // unchanged.
      MemImg_SetBlendMode(mode, 255);
      std::vector<std::uint32_t> before(65536);
      // The 256 x 256 plane has exactly one pixel for each 16-bit value, and pixel i starts as
      // word i.
      for (std::uint32_t i = 0; i < 65536; ++i) before[i] = i;
      SoftImage src(256, 256, {k16}, std::vector<std::uint32_t>(65536, amount));
      SoftImage dst(256, 256, {k16}, before);
      MemImg_DrawImage(dst.get(), src.get(), 0, 0, 0, nullptr);
      // These settings have to mirror the draw above: no tint, no blend image, flag 0.
      const Settings s{k16, Kind::Plain, false, false, 0, mode, 255};
      std::vector<std::uint32_t> want(65536);
      // A plain source is its own colour, so the amount is passed as both raw pixel and colour.
      // The key and factor arguments can be 0 because flag 0 skips the key test and the factor is
      // read only with a blend image.
      for (std::uint32_t i = 0; i < 65536; ++i) want[i] = ModelPixel(s, 0, amount, amount, 0, i);
      EXPECT_TRUE(testsupport::SoftPixelsEqual(*dst, want));
    }
  }
}

}  // namespace
