// Circles: the worked outlines and discs with their blend counts, the even
// flags, each disc pixel blended once, clipping at every edge of the draw
// area, and row marks that cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgShape.h"
#include "DxMemory.h"
#include "ShapeTestUtil.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;
using shapetest::CutTo;
using shapetest::kRgb565;
using shapetest::kXrgb;
using shapetest::Map;
using shapetest::MaxCount;
using testsupport::GuardedSoftImage;
using testsupport::SoftImage;

class ShapeCircle : public shapetest::ShapeFixture {};

using Rows = std::vector<std::string>;

// Map of a circle drawn in count mode on a black w x h image.
Rows CircleMap(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y, std::int32_t r, std::int32_t fill,
               std::int32_t evenW = 0, std::int32_t evenH = 0, const testsupport::SoftImageLayout& layout = kXrgb) {
  SoftImage image(w, h, layout);
  MemImg_DrawCircle(image.get(), x, y, r, 1, fill, evenW, evenH);
  return Map(*image);
}

TEST_F(ShapeCircle, WorkedCirclesWithTheirBlendCounts) {
  CountMode();
  struct Case {
    const char* what;
    std::int32_t r, fill, evenW, evenH;
    Rows want;  // 9 x 9, centre (4, 4)
  };
  const Case cases[] = {
      {"radius 0 outline blends the centre four times", 0, 0, 0, 0,
       {".........", ".........", ".........", ".........", "....4....", ".........", ".........", ".........",
        "........."}},
      {"radius 0 disc blends it once", 0, 1, 0, 0,
       {".........", ".........", ".........", ".........", "....1....", ".........", ".........", ".........",
        "........."}},
      {"radius 1 outline", 1, 0, 0, 0,
       {".........", ".........", ".........", "....1....", "...1.1...", "....1....", ".........", ".........",
        "........."}},
      {"radius 1 disc", 1, 1, 0, 0,
       {".........", ".........", ".........", "....1....", "...111...", "....1....", ".........", ".........",
        "........."}},
      {"radius 3 outline: (±2, ±2) twice", 3, 0, 0, 0,
       {".........", "...111...", "..2...2..", ".1.....1.", ".1.....1.", ".1.....1.", "..2...2..", "...111...",
        "........."}},
      {"radius 3 disc", 3, 1, 0, 0,
       {".........", "...111...", "..11111..", ".1111111.", ".1111111.", ".1111111.", "..11111..", "...111...",
        "........."}},
      {"radius 3 disc, both even flags", 3, 1, 1, 1,
       {".........", "...11....", "..1111...", ".111111..", ".111111..", "..1111...", "...11....", ".........",
        "........."}},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      EXPECT_EQ(CircleMap(9, 9, 4, 4, c.r, c.fill, c.evenW, c.evenH, layout), c.want) << c.what;
    }
  }
}

TEST_F(ShapeCircle, EveryDiscPixelIsBlendedOnceAndDiscsAreSymmetric) {
  CountMode();
  for (std::int32_t r = 0; r <= 24; ++r) {
    for (std::int32_t even = 0; even < 2; ++even) {
      const Rows map = CircleMap(51, 51, 25, 25, r, 1, even, even);
      // With both even flags radii 0 and 1 leave only empty spans.
      ASSERT_EQ(MaxCount(map), r <= 1 && even ? 0 : 1) << "radius " << r;
      // Mirrored about the centre, or about the point half a pixel up and left
      // of it with both even flags.
      for (std::int32_t y = 0; y < 51; ++y) {
        for (std::int32_t x = 0; x < 51; ++x) {
          const std::int32_t mx = 50 - even - x, my = 50 - even - y;
          if (mx < 0 || my < 0) continue;
          ASSERT_EQ(map[y][x], map[y][mx]) << "radius " << r << " at " << x << "," << y;
          ASSERT_EQ(map[y][x], map[my][x]) << "radius " << r << " at " << x << "," << y;
          ASSERT_EQ(map[y][x], map[x][y]) << "radius " << r << " at " << x << "," << y;
        }
      }
      // The disc holds its outline.
      const Rows outline = CircleMap(51, 51, 25, 25, r, 0, even, even);
      for (std::int32_t y = 0; y < 51; ++y) {
        for (std::int32_t x = 0; x < 51; ++x) {
          if (outline[y][x] != '.') {
            ASSERT_EQ(map[y][x], '1') << "radius " << r << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(ShapeCircle, ClipsAtEveryEdgeOfTheDrawAreaKeepingItsLastRowAndColumn) {
  CountMode();
  // Circle about (10, 8) of radius 6 on a 21 x 17 image; each area cuts it on
  // one or more sides, or reaches past the image.
  const MemImgRect areas[] = {
      {7, 0, 21, 17},   {0, 0, 13, 17},  {0, 5, 21, 17},  {0, 0, 21, 11},  {8, 4, 12, 13},
      {10, 2, 11, 15},  {0, 14, 21, 15}, {-9, -9, 40, 40}, {16, 0, 21, 17}, {0, 0, 21, 2},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (std::int32_t fill = 0; fill < 2; ++fill) {
      SetArea(0, 0, 21, 17);
      const Rows whole = CircleMap(21, 17, 10, 8, 6, fill, 0, 0, layout);
      for (const MemImgRect& area : areas) {
        GuardedSoftImage image(21, 17, layout);
        SetArea(area.left, area.top, area.right, area.bottom);
        MemImg_DrawCircle(image.get(), 10, 8, 6, 1, fill, 0, 0);
        EXPECT_EQ(Map(*image), CutTo(whole, area)) << "fill " << fill << " area " << area.left << "," << area.top
                                                   << "," << area.right << "," << area.bottom;
        EXPECT_TRUE(image.VerifyGuard());
      }
    }
  }
}

TEST_F(ShapeCircle, CirclesPastTheImageWriteOnlyInsideIt) {
  // The draw area reaches far past the image; circles about points outside
  // and on the corners must not touch the guard bands.
  struct Case { std::int32_t x, y, r; };
  const Case cases[] = {{0, 0, 5}, {7, 5, 4}, {-3, 2, 4}, {3, -2, 3}, {12, 9, 8}, {3, 3, 40}, {-50, -50, 3}};
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      for (std::int32_t fill = 0; fill < 2; ++fill) {
        GuardedSoftImage image(8, 6, layout);
        MemImg_DrawCircle(image.get(), c.x, c.y, c.r, 0xFFFF, fill, 0, 0);
        EXPECT_TRUE(image.VerifyGuard()) << c.x << "," << c.y << " r " << c.r << " fill " << fill;
      }
    }
  }
  // Centres at the ends of the coordinate range draw nothing on the image.
  GuardedSoftImage image(8, 6, kXrgb);
  MemImg_DrawCircle(image.get(), INT32_MAX, INT32_MAX, 5, 1, 1, 1, 1);
  MemImg_DrawCircle(image.get(), INT32_MIN, 2, 5, 1, 0, 0, 0);
  MemImg_DrawCircle(image.get(), 2, 2, -1, 1, 1, 0, 0);
  EXPECT_TRUE(image.VerifyUnchanged());
}

// The shared row-mark allocators and their record, under the names these
// tests use.
int& g_calls = shapetest::g_rowMarkCalls.calls;
const std::uint32_t& g_size = shapetest::g_rowMarkCalls.size;
const char* const& g_file = shapetest::g_rowMarkCalls.file;
const int& g_line = shapetest::g_rowMarkCalls.line;
constexpr auto FailingAllocator = shapetest::FailingRowMarks;
constexpr auto CountingAllocator = shapetest::CountingRowMarks;

TEST_F(ShapeCircle, RowMarksThatCannotBeHadDrawNothing) {
  g_calls = 0;
  MemImg_SetRowMarkAllocator(FailingAllocator);
  GuardedSoftImage image(9, 9, kXrgb);
  MemImg_DrawCircle(image.get(), 4, 4, 3, 1, 1, 0, 0);
  EXPECT_TRUE(image.VerifyUnchanged());
  EXPECT_EQ(g_calls, 1);
  // The outline takes no marks and still draws.
  MemImg_DrawCircle(image.get(), 4, 4, 3, 1, 0, 0, 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(Map(*image)[1], "...111...");

  // One mark per row down to the draw area's bottom, given back after.
  g_calls = 0;
  MemImg_SetRowMarkAllocator(CountingAllocator);
  const int blocks = GetMemAllocCount();
  SetArea(0, 0, 9, 7);
  MemImg_DrawCircle(image.get(), 4, 4, 3, 1, 1, 0, 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_size, 7u);
  // The marks carry the allocation tag that the block list reports.
  EXPECT_STREQ(g_file, "DxMemImgDrawFunction3");
  EXPECT_EQ(g_line, 1357);
  EXPECT_EQ(GetMemAllocCount(), blocks);
  EXPECT_EQ(Map(*image)[5], ".1111111.");
}

}  // namespace
