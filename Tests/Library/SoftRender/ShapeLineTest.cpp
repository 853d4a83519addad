// Lines and line lists: the worked lines, clipping at every edge of the draw
// area, shallow and steep lines whose clipped end lies outside the area, and
// random lines that must never write outside the area.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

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
using testsupport::ReadSoftPixel;
using testsupport::SoftImage;

class ShapeLine : public shapetest::ShapeFixture {};

using Points = std::set<std::pair<std::int32_t, std::int32_t>>;

// The pixels of an image that are not 0, and how often they were blended.
Points DrawnPixels(const MEMIMG& image, int* maxCount = nullptr) {
  Points points;
  if (maxCount != nullptr) *maxCount = 0;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint32_t v = ReadSoftPixel(image, x, y);
      if (v == 0) continue;
      points.insert({x, y});
      if (maxCount != nullptr && static_cast<int>(v) > *maxCount) *maxCount = static_cast<int>(v);
    }
  }
  return points;
}

Points Row(std::int32_t y, std::int32_t from, std::int32_t to) {
  Points p;
  for (std::int32_t x = from; x <= to; ++x) p.insert({x, y});
  return p;
}
Points Column(std::int32_t x, std::int32_t from, std::int32_t to) {
  Points p;
  for (std::int32_t y = from; y <= to; ++y) p.insert({x, y});
  return p;
}
Points Steep5075() {
  // (50, 50) toward (150, 250) cut to the area {0, 0, 100, 100}: the end
  // becomes (75, 100); x advances on every second row.
  Points p;
  for (std::int32_t i = 0; i < 50; ++i) p.insert({50 + (i + 1) / 2, 50 + i});
  return p;
}

TEST_F(ShapeLine, WorkedLinesDrawTheirPixelsWithoutTheEndPoint) {
  struct Case {
    const char* what;
    std::int32_t x1, y1, x2, y2;
    Points want;
  };
  const Case cases[] = {
      {"right", 0, 0, 10, 0, Row(0, 0, 9)},
      {"left", 10, 0, 0, 0, Row(0, 1, 10)},
      {"shallow", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}},
      {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
      {"diagonal up-left", 4, 4, 0, 0, {{4, 4}, {3, 3}, {2, 2}, {1, 1}}},
      {"a point", 5, 5, 5, 5, {}},
      {"through the area", -50, 5, 150, 5, Row(5, 0, 99)},
      {"down from above", 5, -10, 5, 10, Column(5, 0, 9)},
      {"up from below", 5, 130, 5, 90, Column(5, 91, 99)},
      {"cut at both edges", 50, 50, 150, 250, Steep5075()},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      GuardedSoftImage image(100, 100, layout);
      SetArea(0, 0, 100, 100);
      CountMode();
      MemImg_DrawLine(image.get(), c.x1, c.y1, c.x2, c.y2, 1);
      int most = 0;
      EXPECT_EQ(DrawnPixels(*image, &most), c.want) << c.what;
      EXPECT_LE(most, 1) << c.what;
      EXPECT_TRUE(image.VerifyGuard()) << c.what;
    }
  }
}

TEST_F(ShapeLine, ClipsAtEveryEdgeOfTheDrawArea) {
  // Area {3, 2, 17, 13} on a 20 x 16 image; each line crosses one edge (or
  // misses the area) and is drawn in both directions.
  struct Case {
    const char* what;
    std::int32_t x1, y1, x2, y2;
    Points forward;   // from (x1, y1)
    Points backward;  // from (x2, y2)
  };
  const Case cases[] = {
      {"left edge", 0, 5, 10, 5, Row(5, 3, 9), Row(5, 3, 10)},
      {"right edge", 10, 6, 19, 6, Row(6, 10, 16), Row(6, 11, 16)},
      {"top edge", 8, 0, 8, 9, Column(8, 2, 8), Column(8, 2, 9)},
      {"bottom edge", 9, 6, 9, 15, Column(9, 6, 12), Column(9, 7, 12)},
      {"left of the area", 0, 4, 3, 4, {}, {{3, 4}}},
      {"right of the area", 17, 4, 19, 4, {}, {}},
      {"above the area", 5, -3, 5, 2, {}, {{5, 2}}},
      {"below the area", 5, 13, 5, 15, {}, {}},
  };
  for (const Case& c : cases) {
    for (int backward = 0; backward < 2; ++backward) {
      GuardedSoftImage image(20, 16, kXrgb);
      SetArea(3, 2, 17, 13);
      if (backward) {
        MemImg_DrawLine(image.get(), c.x2, c.y2, c.x1, c.y1, 1);
      } else {
        MemImg_DrawLine(image.get(), c.x1, c.y1, c.x2, c.y2, 1);
      }
      EXPECT_EQ(DrawnPixels(*image), backward ? c.backward : c.forward) << c.what << (backward ? " backward" : "");
      EXPECT_TRUE(image.VerifyOnlyInside(MemImgRect{3, 2, 17, 13})) << c.what;
    }
  }
}

TEST_F(ShapeLine, AShallowLineLeavingThroughTheBottomStopsAtTheEdge) {
  // The line reaches the row below the area ten pixels before the area's
  // right edge: those pixels lie outside the area and are not written, here
  // below the image itself. Drawn the other way up, or steep toward the
  // left, the line passes midway between its last row in the area and the
  // next one at its 91st pixel, which takes the larger row (or column), in
  // the area.
  for (const auto& layout : {kXrgb, kRgb565}) {
    GuardedSoftImage image(100, 5, layout);
    SetArea(0, 0, 100, 5);
    MemImg_DrawLine(image.get(), 0, 0, 200, 10, 1);
    EXPECT_TRUE(image.VerifyGuard());
    const Points drawn = DrawnPixels(*image);
    EXPECT_EQ(drawn.size(), 90u);
    EXPECT_TRUE(drawn.count({89, 4}));

    // The same line upward, and steep lines leaving through either side.
    GuardedSoftImage up(100, 5, layout);
    MemImg_DrawLine(up.get(), 0, 4, 200, -6, 1);
    EXPECT_TRUE(up.VerifyGuard());
    EXPECT_EQ(DrawnPixels(*up).size(), 91u);
    EXPECT_TRUE(DrawnPixels(*up).count({90, 0}));

    GuardedSoftImage right(5, 100, layout);
    SetArea(0, 0, 5, 100);
    MemImg_DrawLine(right.get(), 0, 0, 10, 200, 1);
    EXPECT_TRUE(right.VerifyGuard());
    EXPECT_EQ(DrawnPixels(*right).size(), 90u);

    GuardedSoftImage left(5, 100, layout);
    MemImg_DrawLine(left.get(), 4, 0, -6, 200, 1);
    EXPECT_TRUE(left.VerifyGuard());
    EXPECT_EQ(DrawnPixels(*left).size(), 91u);
    EXPECT_TRUE(DrawnPixels(*left).count({0, 90}));
  }
}

TEST_F(ShapeLine, RandomLinesNeverWriteOutsideTheAreaOrTwice) {
  std::srand(7);
  const MemImgRect areas[] = {{3, 2, 17, 13}, {0, 0, 20, 16}, {-5, -5, 40, 40}, {9, 0, 10, 16}};
  for (const MemImgRect& area : areas) {
    MemImgRect inside = area;
    MemImg_ClipRect(&inside, MemImgRect{0, 0, 20, 16});
    for (int i = 0; i < 400; ++i) {
      const std::int32_t x1 = std::rand() % 90 - 35, y1 = std::rand() % 80 - 32;
      const std::int32_t x2 = std::rand() % 90 - 35, y2 = std::rand() % 80 - 32;
      GuardedSoftImage image(20, 16, kRgb565);
      SetArea(area.left, area.top, area.right, area.bottom);
      CountMode();
      MemImg_DrawLine(image.get(), x1, y1, x2, y2, 1);
      int most = 0;
      const Points drawn = DrawnPixels(*image, &most);
      ASSERT_TRUE(image.VerifyOnlyInside(inside)) << x1 << "," << y1 << " -> " << x2 << "," << y2;
      ASSERT_LE(most, 1);
      ASSERT_LE(static_cast<std::int32_t>(drawn.size()), std::max(std::abs(x2 - x1), std::abs(y2 - y1)));
    }
  }
  // Ends at the far reaches of the coordinate range are cut like any other.
  struct Far {
    std::int32_t x1, y1, x2, y2;
    std::size_t pixels;
  };
  const Far far[] = {
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 16},  // the diagonal to (15, 15)
      {INT32_MAX, -3, INT32_MIN, 9, 20},                 // nearly flat: one step down halfway
      {0, INT32_MIN, 1, INT32_MAX, 16},                  // nearly vertical: column 0
  };
  for (const Far& f : far) {
    GuardedSoftImage image(20, 16, kXrgb);
    SetArea(0, 0, 20, 16);
    MemImg_DrawLine(image.get(), f.x1, f.y1, f.x2, f.y2, 1);
    EXPECT_TRUE(image.VerifyGuard());
    EXPECT_EQ(DrawnPixels(*image).size(), f.pixels) << f.x1 << "," << f.y1;
  }
}

TEST_F(ShapeLine, LinesDrawOnAlphaImagesThroughTheColourPartOfEachPixel) {
  // Every pixel starts as `fill`; the line runs from (0, 0) to (4, 3), so it
  // covers (0, 0), (1, 1), (2, 2) and (3, 2): whole 4-byte pixels on both
  // formats, one pitch per row.
  constexpr testsupport::SoftImageLayout kAlpha565{MEMIMG_FORMAT_RGB565, 0, 1, 0};
  constexpr testsupport::SoftImageLayout kAlpha8888{MEMIMG_FORMAT_XRGB8888, 0, 1, 0};
  struct Case {
    const char* what;
    testsupport::SoftImageLayout layout;
    std::int32_t mode, p;
    std::uint32_t fill, color, want;
  };
  const Case cases[] = {
      // 16-bit: the colour word is bytes 0-1; the alpha (byte 2) and byte 3 stay.
      {"16-bit copy", kAlpha565, 0, 0, 0x7F801234, 0xABCDF81F, 0x7F80F81F},
      {"16-bit alpha 128 white", kAlpha565, 1, 128, 0x00800000, 0xFFFF, 0x00807BEF},
      {"16-bit add", kAlpha565, 2, 255, 0x00C007C0, 0x07E0, 0x00C007E0},
      // 32-bit: the alpha is byte 3; copy writes the colour's byte 3 there,
      // alpha and multiply keep it.
      {"32-bit copy", kAlpha8888, 0, 0, 0x40000000, 0xC0FF0000, 0xC0FF0000},
      {"32-bit alpha 128", kAlpha8888, 1, 128, 0x33000000, 0x00FFFFFF, 0x337F7F7F},
      {"32-bit multiply", kAlpha8888, 4, 0, 0xAAFFFFFF, 0x00808080, 0xAA7F7F7F},
  };
  for (const Case& c : cases) {
    GuardedSoftImage image(6, 4, c.layout, c.fill);
    image.Arm();
    SetMode(c.mode, c.p);
    MemImg_DrawLine(image.get(), 0, 0, 4, 3, c.color);
    const std::uint32_t f = c.fill, w = c.want;
    EXPECT_TRUE(testsupport::SoftPixelsEqual(*image, {
                                                         w, f, f, f, f, f,  //
                                                         f, w, f, f, f, f,  //
                                                         f, f, w, w, f, f,  //
                                                         f, f, f, f, f, f,  //
                                                     }))
        << c.what;
    EXPECT_TRUE(image.VerifyGuard()) << c.what;
  }
}

TEST_F(ShapeLine, AListDrawsItsLinesInOrder) {
  // A box outline whose corners are shared: the later line wins each corner.
  SoftImage image(5, 4, kXrgb);
  const MemImgLine lines[] = {
      {0, 0, 4, 0, 1, 0},
      {4, 0, 4, 3, 2, 0},
      {4, 3, 0, 3, 3, 0},
      {0, 3, 0, 0, 4, 0},
  };
  MemImg_DrawLineList(image.get(), lines, 4);
  EXPECT_EQ(Map(*image), (std::vector<std::string>{
                             "11112",
                             "4...2",
                             "4...2",
                             "43333",
                         }));
  SoftImage untouched(5, 4, kXrgb);
  MemImg_DrawLineList(untouched.get(), lines, 0);
  MemImg_DrawLineList(untouched.get(), lines, -4);
  MemImg_DrawLineList(untouched.get(), nullptr, 4);
  EXPECT_EQ(Map(*untouched), std::vector<std::string>(4, "....."));
}

}  // namespace
