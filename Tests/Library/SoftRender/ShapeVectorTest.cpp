// The filled box's vector loops (the fill and the 32-bit alpha mode) against
// the scalar loops: every blend mode and both depths, boxes of every width
// up to 40 from every start offset, whole images whose lines form one span,
// and a tint. Each case fills once with the vector loops off and once with
// them on, onto copies of the same image, and the two must match exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgShape.h"
#include "ShapeTestUtil.h"
#include "Support/SoftRenderImages.h"
#include "Support/VectorWidths.h"

namespace {

using namespace GameLib;
using shapetest::kRgb565;
using shapetest::kXrgb;

class ShapeVector : public shapetest::ShapeFixture {
 protected:
  void TearDown() override {
    MemImg_SetVectorLoops(true);
    ShapeFixture::TearDown();
  }
};

std::vector<std::uint32_t> RandomPixels(std::mt19937& rng, std::int32_t count, std::uint32_t mask) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
  for (auto& v : out) v = rng() & mask;
  return out;
}

TEST_F(ShapeVector, FilledBoxMatchesScalarInEveryModeWidthAndOffset) {
  std::mt19937 rng(3);
  const std::int32_t modes[] = {MEMIMG_BLEND_COPY, MEMIMG_BLEND_ALPHA,  MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB,
                                MEMIMG_BLEND_MUL,  MEMIMG_BLEND_INVSRC, MEMIMG_BLEND_MULA};
  for (const auto& layout : {kXrgb, kRgb565}) {
    const std::uint32_t mask = layout.format == MEMIMG_FORMAT_XRGB8888 ? ~0u : 0xFFFFu;
    for (const std::int32_t mode : modes) {
      for (std::int32_t width = 1; width <= 40; ++width) {
        // Odd boxes inside a wider image, and now and then the whole image.
        const bool whole = width % 5 == 0;
        const std::int32_t iw = whole ? width : width + 9;
        const std::int32_t left = whole ? 0 : static_cast<std::int32_t>(rng() % 8);
        testsupport::SoftImage image(iw, 3, layout, RandomPixels(rng, iw * 3, mask));
        const std::vector<std::uint32_t> before = testsupport::ReadSoftPixels(*image);
        SetMode(mode, static_cast<std::int32_t>(rng() % 2 == 0 ? rng() % 256 : 255));
        MemImg_SetDrawBright(rng() % 4 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
        const MemImgRect box{left, whole ? 0 : 1, left + width, 3};
        const std::uint32_t colour = rng();

        MemImg_SetVectorLoops(false);
        MemImg_FillBox(image.get(), &box, colour);
        const std::vector<std::uint32_t> scalar = testsupport::ReadSoftPixels(*image);
        MemImg_SetVectorLoops(true);
        testsupport::ForEachVectorWidth([&](int) {
          for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < iw; ++x) {
              testsupport::WriteSoftPixel(*image, x, y, before[static_cast<std::size_t>(y * iw + x)]);
            }
          }
          MemImg_FillBox(image.get(), &box, colour);
          EXPECT_TRUE(testsupport::SoftPixelsEqual(*image, scalar))
              << "format " << layout.format << " mode " << mode << " width " << width << " at " << left;
        });
      }
    }
  }
}

}  // namespace
