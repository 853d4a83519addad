// Add mode against pixman's PIXMAN_OP_ADD on a8r8g8b8, an independent
// saturating per-channel sum: every colour channel matches exactly, and the
// fourth byte is 1 exactly where red overflowed.
#include <pixman.h>

#include "BltModel.h"

namespace {

using namespace blttest;

// Draws one 64 x 64 plain 32-bit image onto another in add mode, has pixman add the same pixels,
// and compares the two results pixel by pixel. With p 255, no tint and no blend image, the amount
// added is the source colour itself, so the match can be exact.
TEST_F(BltTest, AddModeAgreesWithPixmanAddInEveryChannel) {
  constexpr std::int32_t kSide = 64;
  std::mt19937 rng(1050);
  const std::vector<std::uint32_t> srcPixels = RandomValues(rng, kSide * kSide, 0xFFFFFFFF);
  const std::vector<std::uint32_t> dstPixels = RandomValues(rng, kSide * kSide, 0xFFFFFFFF);

  SoftImage src(kSide, kSide, {k32}, srcPixels);
  SoftImage dst(kSide, kSide, {k32}, dstPixels);
  MemImg_SetBlendMode(MEMIMG_BLEND_ADD, 255);
  MemImg_DrawImage(dst.get(), src.get(), 0, 0, 0, nullptr);

  // Pixman writes its sum into the buffer it is given, so it gets copies; the trace and the red
  // check below still need the inputs.
  std::vector<std::uint32_t> pxSrc = srcPixels, pxDst = dstPixels;
  pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pxSrc.data(), kSide * 4);
  pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pxDst.data(), kSide * 4);
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(pd, nullptr);
  pixman_image_composite32(PIXMAN_OP_ADD, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kSide, kSide);
  pixman_image_unref(ps);
  pixman_image_unref(pd);

  int saturated = 0;
  for (std::int32_t y = 0; y < kSide; ++y) {
    for (std::int32_t x = 0; x < kSide; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kSide + x);
      const std::uint32_t got = ReadSoftPixel(*dst, x, y);
      const std::uint32_t exact = pxDst[i];
      SCOPED_TRACE(::testing::Message() << std::hex << "source 0x" << srcPixels[i] << " dest 0x" << dstPixels[i]
                                        << " got 0x" << got << " pixman 0x" << exact);
      // Pixman sums the fourth byte as alpha, so it is masked out here. The blit's own value
      // follows from red: 200 + 100 = 300 gives 1.
      ASSERT_EQ(got & 0xFFFFFF, exact & 0xFFFFFF);
      const bool redOver = ((srcPixels[i] >> 16) & 0xFF) + ((dstPixels[i] >> 16) & 0xFF) > 255;
      ASSERT_EQ(got >> 24, redOver ? 1u : 0u);
      saturated += redOver;
    }
  }
  // The random pixels reach the fourth byte's rule.
  EXPECT_GT(saturated, 0);
}

}  // namespace
