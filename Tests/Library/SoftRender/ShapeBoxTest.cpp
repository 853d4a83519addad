// Filled boxes: corner order, the whole image, clipping to the draw area at
// every edge, a draw area that reaches past the image, and sub-images.
#include <gtest/gtest.h>

#include <cstdint>

#include "DxMemImg.h"
#include "DxMemImgShape.h"
#include "ShapeTestUtil.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;
using shapetest::kRgb565;
using shapetest::kXrgb;
using shapetest::Map;
using testsupport::GuardedSoftImage;
using testsupport::SoftImage;

// Fills boxes on small images and checks two things: pixels outside the expected rectangle keep
// their old value, and pixels inside it hold the new colour. The first check comes from the
// guarded image, the second from reading pixels back, since neither alone shows a correct fill.
// The draw area is shared render state, so a test that needs a certain area sets it before the
// fill. Rectangles are half-open: right and bottom name the first column and row left out.
class ShapeBox : public shapetest::ShapeFixture {};

TEST_F(ShapeBox, CornersInEitherOrderFillTheSamePixels) {
  // Four ways to name opposite corners of one 10 x 10 square. The 12 x 12 image leaves two spare
  // rows and columns, so a fill that took in the far edge would show there.
  const MemImgRect boxes[] = {{10, 10, 0, 0}, {0, 0, 10, 10}, {10, 0, 0, 10}, {0, 10, 10, 0}};
  for (const MemImgRect& box : boxes) {
    GuardedSoftImage image(12, 12, kXrgb);
    MemImg_FillBox(image.get(), &box, 1);
    EXPECT_TRUE(image.VerifyOnlyInside(MemImgRect{0, 0, 10, 10})) << box.left << "," << box.top;
    for (std::int32_t y = 0; y < 10; ++y) {
      for (std::int32_t x = 0; x < 10; ++x) ASSERT_EQ(testsupport::ReadSoftPixel(*image, x, y), 1u) << x << "," << y;
    }
  }
}

TEST_F(ShapeBox, ClipsToTheDrawAreaAtEveryEdge) {
  // The area stays at least two pixels inside the 12 x 10 image on each side, so a clipping slip
  // changes image pixels that the check can see.
  const MemImgRect area{2, 3, 9, 8};
  struct Case {
    const char* what;
    MemImgRect box;
    MemImgRect filled;  // empty when nothing is drawn
  };
  const Case cases[] = {
      {"inside", {3, 4, 6, 7}, {3, 4, 6, 7}},
      {"past the left", {-5, 4, 4, 6}, {2, 4, 4, 6}},
      {"past the right", {5, 4, 40, 6}, {5, 4, 9, 6}},
      {"past the top", {3, -1, 5, 5}, {3, 3, 5, 5}},
      {"past the bottom", {3, 6, 5, 99}, {3, 6, 5, 8}},
      {"over all of it", {-9, -9, 99, 99}, {2, 3, 9, 8}},
      {"null box", {0, 0, 0, 0}, {2, 3, 9, 8}},
      {"touching the left", {0, 4, 2, 6}, {0, 0, 0, 0}},
      {"touching the right", {9, 4, 12, 6}, {0, 0, 0, 0}},
      {"above", {3, 0, 5, 3}, {0, 0, 0, 0}},
      {"below", {3, 8, 5, 10}, {0, 0, 0, 0}},
      {"zero width", {4, 4, 4, 7}, {0, 0, 0, 0}},
      {"zero height", {4, 5, 7, 5}, {0, 0, 0, 0}},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      GuardedSoftImage image(12, 10, layout, 0x5);
      SetArea(area.left, area.top, area.right, area.bottom);
      // The null case is picked by its text. If that row were renamed, its zero box would be
      // passed instead and nothing would be drawn.
      const bool isNull = std::string(c.what) == "null box";
      MemImg_FillBox(image.get(), isNull ? nullptr : &c.box, 0x3);
      EXPECT_TRUE(image.VerifyOnlyInside(c.filled)) << c.what;
      // For the rows with an empty expected rectangle this loop runs zero times, and the check
      // above is the whole test.
      for (std::int32_t y = c.filled.top; y < c.filled.bottom; ++y) {
        for (std::int32_t x = c.filled.left; x < c.filled.right; ++x) {
          ASSERT_EQ(testsupport::ReadSoftPixel(*image, x, y), 3u) << c.what << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(ShapeBox, ADrawAreaPastTheImageIsCutToTheImage) {
  const MemImgRect areas[] = {{-4, -4, 100, 100}, {5, -3, 7, 2}, {-10, 8, 3, 60}};
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const MemImgRect& area : areas) {
      GuardedSoftImage image(8, 9, layout);
      SetArea(area.left, area.top, area.right, area.bottom);
      const MemImgRect box{-50, -50, 50, 50};
      MemImg_FillBox(image.get(), &box, 0x7);
      // The expected rectangle is the area cut to the image: {5, -3, 7, 2} becomes {5, 0, 7, 2},
      // and {-10, 8, 3, 60} becomes {0, 8, 3, 9}.
      MemImgRect inside = area;
      MemImg_ClipRect(&inside, MemImgRect{0, 0, 8, 9});
      EXPECT_TRUE(image.VerifyOnlyInside(inside)) << area.left << "," << area.top;
      EXPECT_EQ(testsupport::ReadSoftPixel(*image, inside.right - 1, inside.bottom - 1), 7u);
      EXPECT_EQ(testsupport::ReadSoftPixel(*image, inside.left, inside.top), 7u);
    }
  }
  // An inverted draw area holds no pixel.
  GuardedSoftImage image(8, 9, kXrgb);
  SetArea(6, 6, 2, 2);
  MemImg_FillBox(image.get(), nullptr, 0x7);
  EXPECT_TRUE(image.VerifyUnchanged());
}

TEST_F(ShapeBox, ASubImageIsFilledInsideItsViewOnly) {
  SoftImage parent(6, 5, kRgb565);
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, parent.get(), 2, 1, 3, 2);
  ASSERT_EQ(sub.width, 3);
  MemImg_FillBox(&sub, nullptr, 1);
  // In the view's own coordinates this cuts to columns 0 to 2 of row 1, which is row 2, columns 2
  // to 4 of the parent.
  const MemImgRect box{-1, 1, 9, 9};
  MemImg_FillBox(&sub, &box, 2);
  MemImg_Release(&sub);
  EXPECT_EQ(Map(*parent), (std::vector<std::string>{
                              "......",
                              "..111.",
                              "..222.",
                              "......",
                              "......",
                          }));
}

}  // namespace
