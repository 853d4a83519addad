// The test helpers must catch what they are for: stray writes and differing
// pixels.
#include <gtest/gtest.h>

#include "DxMemImg.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::SoftImageLayout;

// The first test flips single bytes around an image and expects the guard to notice, then changes
// one pixel inside and checks which rectangles account for it. The second feeds the comparison
// helpers equal, differing and wrongly sized pixel lists. The negative expectations matter most,
// since a helper that accepted everything would hide errors in the tests built on it.
TEST(SoftRenderImages, GuardCatchesWritesOutsideTheImageAndTheArea) {
  struct Case { const char* what; std::intptr_t offset; };
  // Offsets in bytes from pixel (0, 0) of a 4x3 32-bit image.
  for (const SoftImageLayout& layout : {SoftImageLayout{1, 0, 0, 0}, SoftImageLayout{0, 0, 0, 0}, SoftImageLayout{2, 0, 0, 0}}) {
    // Used only to learn the pitch and row size of this layout, from which the offsets are built.
    GuardedSoftImage probe(4, 3, layout, 0);
    const std::intptr_t pitch = probe->shared->pitch;
    const std::intptr_t row = 4 * MemImg_BytesPerPixel(probe->shared);
    const Case cases[] = {
        {"byte before the first pixel", -1},
        {"byte after the last pixel of row 0", row},
        {"last guard byte before row 1", pitch - 1},
        {"row above the image", -pitch},
        {"byte after the last row", 2 * pitch + row},
        {"row below the image", 3 * pitch},
    };
    for (const Case& c : cases) {
      // A new image for each case, so an earlier flipped byte cannot make a later case pass.
      GuardedSoftImage image(4, 3, layout, 0);
      // XOR changes the byte whatever the guard holds there; storing a fixed value might match it.
      image->pixels[c.offset] ^= 0xFF;
      EXPECT_FALSE(image.VerifyGuard()) << c.what << ", format " << layout.format;
    }
  }

  GuardedSoftImage image(4, 3, SoftImageLayout{}, 0);
  EXPECT_TRUE(image.VerifyUnchanged());
  testsupport::WriteSoftPixel(*image, 2, 1, 9);
  EXPECT_TRUE(image.VerifyGuard());
  // Right and bottom are exclusive, so this rectangle holds just pixel (2, 1); the next two stop
  // one column short of it and start one row below it.
  EXPECT_TRUE(image.VerifyOnlyInside(MemImgRect{2, 1, 3, 2}));
  EXPECT_FALSE(image.VerifyOnlyInside(MemImgRect{0, 0, 2, 3}));
  EXPECT_FALSE(image.VerifyOnlyInside(MemImgRect{2, 2, 4, 3}));
  EXPECT_FALSE(image.VerifyUnchanged());
  // Arm takes the present pixels as the new reference, so the earlier write no longer counts as a
  // change.
  image.Arm();
  EXPECT_TRUE(image.VerifyUnchanged());
}

TEST(SoftRenderImages, PixelDiffNamesTheDifferingPixels) {
  testsupport::SoftImage image(3, 2, SoftImageLayout{0, 0, 0, 0}, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(testsupport::SoftPixelsEqual(*image, {1, 2, 3, 4, 5, 6}));
  const ::testing::AssertionResult diff = testsupport::SoftPixelsEqual(*image, {1, 2, 3, 4, 0x55, 6});
  ASSERT_FALSE(diff);
  // Pixels are listed row by row, so index 4 in a width of 3 is (1, 1).
  EXPECT_NE(std::string(diff.message()).find("(1, 1): got 0x5, want 0x55"), std::string::npos) << diff.message();
  EXPECT_FALSE(testsupport::SoftPixelsEqual(*image, {1, 2, 3}));

  testsupport::SoftImage same(3, 2, SoftImageLayout{0, 0, 0, 0}, {1, 2, 3, 4, 5, 6});
  // Differs in the last pixel only, which a comparison ending early would miss.
  testsupport::SoftImage other(3, 2, SoftImageLayout{0, 0, 0, 0}, {1, 2, 3, 4, 5, 7});
  EXPECT_TRUE(testsupport::SoftImagesEqual(*image, *same));
  EXPECT_FALSE(testsupport::SoftImagesEqual(*image, *other));
}

}  // namespace
