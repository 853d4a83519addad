// Add mode against pixman's PIXMAN_OP_ADD on a8r8g8b8, an independent
// saturating per-channel sum: blue must match exactly, and green and red may
// differ only by the low-bit effects of the packed sum (one less when both
// addends are odd, one more when the channel below carried into an even
// pair), while the fourth byte is set only where red saturated.
#include <pixman.h>

#include "BltModel.h"

namespace {

using namespace blttest;

TEST_F(BltTest, AddModeAgreesWithPixmanAddWithinTheLowBitRules) {
  constexpr std::int32_t kSide = 64;
  std::mt19937 rng(1050);
  const std::vector<std::uint32_t> srcPixels = RandomValues(rng, kSide * kSide, 0xFFFFFFFF);
  const std::vector<std::uint32_t> dstPixels = RandomValues(rng, kSide * kSide, 0xFFFFFFFF);

  SoftImage src(kSide, kSide, {k32}, srcPixels);
  SoftImage dst(kSide, kSide, {k32}, dstPixels);
  MemImg_SetBlendMode(MEMIMG_BLEND_ADD, 255);
  MemImg_DrawImage(dst.get(), src.get(), 0, 0, 0, nullptr);

  std::vector<std::uint32_t> pxSrc = srcPixels, pxDst = dstPixels;
  pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pxSrc.data(), kSide * 4);
  pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pxDst.data(), kSide * 4);
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(pd, nullptr);
  pixman_image_composite32(PIXMAN_OP_ADD, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kSide, kSide);
  pixman_image_unref(ps);
  pixman_image_unref(pd);

  int lower = 0, higher = 0, saturated = 0;
  for (std::int32_t y = 0; y < kSide; ++y) {
    for (std::int32_t x = 0; x < kSide; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kSide + x);
      const std::uint32_t got = ReadSoftPixel(*dst, x, y);
      const std::uint32_t exact = pxDst[i];
      SCOPED_TRACE(::testing::Message() << std::hex << "source 0x" << srcPixels[i] << " dest 0x" << dstPixels[i]
                                        << " got 0x" << got << " pixman 0x" << exact);
      // Channel c of a word (0 blue, 1 green, 2 red).
      auto ch = [](std::uint32_t v, int c) { return static_cast<std::int32_t>((v >> (8 * c)) & 0xFF); };
      ASSERT_EQ(ch(got, 0), ch(exact, 0));
      bool carryIn = ch(srcPixels[i], 0) + ch(dstPixels[i], 0) > 255;
      for (int c = 1; c <= 2; ++c) {
        const std::int32_t a = ch(srcPixels[i], c), d = ch(dstPixels[i], c);
        const std::int32_t diff = ch(got, c) - ch(exact, c);
        if (diff == -1) {
          ASSERT_TRUE((a & 1) && (d & 1)) << "channel " << c << " one less without two odd addends";
          ++lower;
        } else if (diff == 1) {
          ASSERT_TRUE(carryIn && !(a & 1) && !(d & 1)) << "channel " << c << " one more without a carry";
          ++higher;
        } else {
          ASSERT_EQ(diff, 0) << "channel " << c;
        }
        carryIn = (a >> 1) + (d >> 1) >= 128;
      }
      const std::uint32_t fourth = got >> 24;
      ASSERT_LE(fourth, 1u);
      if (fourth == 1) {
        ASSERT_EQ(ch(exact, 2), 255);
        ++saturated;
      }
    }
  }
  // The random pixels reach every rule.
  EXPECT_GT(lower, 0);
  EXPECT_GT(higher, 0);
  EXPECT_GT(saturated, 0);
}

}  // namespace
