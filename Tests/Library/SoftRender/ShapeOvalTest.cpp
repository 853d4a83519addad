// Ovals: the worked outlines and filled ellipses of both orientations, blend
// counts of coinciding points, the half shifts, one blend per filled pixel,
// clipping at every edge of the draw area, and row marks.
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
using shapetest::MapFromOffsets;
using shapetest::MaxCount;
using shapetest::Span;
using testsupport::GuardedSoftImage;
using testsupport::SoftImage;

class ShapeOval : public shapetest::ShapeFixture {};

using Rows = std::vector<std::string>;

struct Oval {
  std::int32_t rx, ry, fill, rs = 0, bs = 0;
};

// Map of an oval drawn about (cx, cy) on a black w x h image.
Rows OvalMap(std::int32_t w, std::int32_t h, std::int32_t cx, std::int32_t cy, const Oval& o,
             const testsupport::SoftImageLayout& layout = kXrgb) {
  SoftImage image(w, h, layout);
  MemImg_DrawOval(image.get(), cx, cy, o.rx, o.ry, 1, o.fill, o.rs, o.bs);
  return Map(*image);
}

constexpr std::int32_t kW = 19, kH = 11, kX = 9, kY = 5;

TEST_F(ShapeOval, WorkedOvalsOfBothOrientations) {
  CountMode();
  struct Case {
    const char* what;
    Oval oval;
    std::vector<shapetest::RowOffsets> want;
  };
  const std::vector<std::int32_t> none;
  const Case cases[] = {
      {"3 x 2 outline",
       {3, 2, 0},
       {{-2, {-1, 0, 1}}, {-1, {-3, -2, 2, 3}}, {0, {-3, 3}}, {1, {-3, -2, 2, 3}}, {2, {-1, 0, 1}}}},
      {"3 x 2 filled", {3, 2, 1}, {{-2, Span(-1, 1)}, {-1, Span(-3, 3)}, {0, Span(-3, 3)}, {1, Span(-3, 3)}, {2, Span(-1, 1)}}},
      {"2 x 3 outline",
       {2, 3, 0},
       {{-3, {-1, 0, 1}}, {-2, {-1, 1}}, {-1, {-2, 2}}, {0, {-2, 2}}, {1, {-2, 2}}, {2, {-1, 1}}, {3, {-1, 0, 1}}}},
      {"2 x 3 filled",
       {2, 3, 1},
       {{-3, Span(-1, 1)}, {-2, Span(-1, 1)}, {-1, Span(-2, 2)}, {0, Span(-2, 2)}, {1, Span(-2, 2)}, {2, Span(-1, 1)},
        {3, Span(-1, 1)}}},
      {"1 x 1 outline", {1, 1, 0}, {{-1, {0}}, {0, {-1, 1}}, {1, {0}}}},
      {"1 x 1 filled", {1, 1, 1}, {{-1, {0}}, {0, {-1, 0, 1}}, {1, {0}}}},
      {"negative radii", {-3, -2, 1}, {{-2, Span(-1, 1)}, {-1, Span(-3, 3)}, {0, Span(-3, 3)}, {1, Span(-3, 3)}, {2, Span(-1, 1)}}},
      {"7 x 3 outline",
       {7, 3, 0},
       {{-3, Span(-2, 2)}, {-2, {-5, -4, -3, 3, 4, 5}}, {-1, {-7, -6, 6, 7}}, {0, {-7, 7}},
        {1, {-7, -6, 6, 7}}, {2, {-5, -4, -3, 3, 4, 5}}, {3, Span(-2, 2)}}},
      {"5 x 1 outline: row 0 inside points twice, no centre",
       {5, 1, 0},
       {{-1, {0}}, {0, {-5, -4, -4, -3, -3, -2, -2, -1, -1, 1, 1, 2, 2, 3, 3, 4, 4, 5}}, {1, {0}}}},
      {"zero radius", {0, 4, 1}, {}},
      {"zero radius outline", {4, 0, 0}, {}},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      EXPECT_EQ(OvalMap(kW, kH, kX, kY, c.oval, layout), MapFromOffsets(kW, kH, kX, kY, c.want)) << c.what;
    }
  }
}

TEST_F(ShapeOval, HalfShiftsMoveTheRightAndLowerHalves) {
  CountMode();
  // 6 x 4 outline with the lower half one row up: rows -4 to 3, the two
  // middle rows each holding the outermost points.
  const Rows lowered = OvalMap(kW, kH, kX, kY, Oval{6, 4, 0, 0, 1});
  EXPECT_EQ(lowered[kY - 5], std::string(kW, '.'));
  EXPECT_NE(lowered[kY - 4], std::string(kW, '.'));
  EXPECT_NE(lowered[kY + 3], std::string(kW, '.'));
  EXPECT_EQ(lowered[kY + 4], std::string(kW, '.'));
  EXPECT_EQ(lowered[kY - 1], "...11.........11...");
  EXPECT_EQ(lowered[kY], "...11.........11...");
  EXPECT_EQ(MaxCount(lowered), 1);
  // With the right half one column left: columns -6 to 5, mirrored about -0.5.
  const Rows narrowed = OvalMap(kW, kH, kX, kY, Oval{6, 4, 0, 1, 0});
  for (const std::string& row : narrowed) {
    EXPECT_EQ(row[kX - 7], '.');
    EXPECT_EQ(row[kX + 6], '.');
    for (std::int32_t dx = 0; dx <= 5; ++dx) EXPECT_EQ(row[kX + dx], row[kX - 1 - dx]) << row;
  }
  EXPECT_EQ(narrowed[kY], "...1..........1....");
  // A shift wider than a span empties it; the spans of other rows stay.
  const Rows squeezed = OvalMap(kW, kH, kX, kY, Oval{2, 3, 1, 4, 0});
  EXPECT_EQ(squeezed[kY - 3], std::string(kW, '.'));
  EXPECT_EQ(squeezed[kY], ".......1...........");
}

// A tall outline's end points sit on the centre column, where its left and
// right halves meet, and its side points on the centre row, where its upper
// and lower halves meet. A right half moved one column in leaves two walk
// pixels on the top and bottom rows and needs no end point there, but the
// centre row still needs its side points (else the outline is open on both
// sides); a lower half moved one row up meets the upper half without side
// points, but the top and bottom rows need their end points (else they have
// a hole in the middle). Worked from the walks of 2 x 3, positions (1, 3)
// (1, 2) (2, 1) ending with dx = 2, and of 3 x 7, positions (1, 7) (1, 6)
// (2, 5) (2, 4) (2, 3) (3, 2) (3, 1) ending with dx = 3.
TEST_F(ShapeOval, TallOutlinesStayClosedUnderHalfShifts) {
  CountMode();
  struct Case {
    const char* what;
    Oval oval;
    std::vector<shapetest::RowOffsets> want;
  };
  const Case cases[] = {
      {"2 x 3, right half in",
       {2, 3, 0, 1, 0},
       {{-3, {-1, 0}}, {-2, {-1, 0}}, {-1, {-2, 1}}, {0, {-2, 1}}, {1, {-2, 1}}, {2, {-1, 0}}, {3, {-1, 0}}}},
      {"2 x 3, lower half up",
       {2, 3, 0, 0, 1},
       {{-3, {-1, 0, 1}}, {-2, {-1, 1}}, {-1, {-2, 2}}, {0, {-2, 2}}, {1, {-1, 1}}, {2, {-1, 0, 1}}}},
      {"2 x 3, both halves",
       {2, 3, 0, 1, 1},
       {{-3, {-1, 0}}, {-2, {-1, 0}}, {-1, {-2, 1}}, {0, {-2, 1}}, {1, {-1, 0}}, {2, {-1, 0}}}},
      {"3 x 7, right half in",
       {3, 7, 0, 1, 0},
       {{-7, {-1, 0}}, {-6, {-1, 0}}, {-5, {-2, 1}}, {-4, {-2, 1}}, {-3, {-2, 1}}, {-2, {-3, 2}}, {-1, {-3, 2}},
        {0, {-3, 2}}, {1, {-3, 2}}, {2, {-3, 2}}, {3, {-2, 1}}, {4, {-2, 1}}, {5, {-2, 1}}, {6, {-1, 0}},
        {7, {-1, 0}}}},
      {"3 x 7, lower half up",
       {3, 7, 0, 0, 1},
       {{-7, {-1, 0, 1}}, {-6, {-1, 1}}, {-5, {-2, 2}}, {-4, {-2, 2}}, {-3, {-2, 2}}, {-2, {-3, 3}}, {-1, {-3, 3}},
        {0, {-3, 3}}, {1, {-3, 3}}, {2, {-2, 2}}, {3, {-2, 2}}, {4, {-2, 2}}, {5, {-1, 1}}, {6, {-1, 0, 1}}}},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      EXPECT_EQ(OvalMap(15, 17, 7, 8, c.oval, layout), MapFromOffsets(15, 17, 7, 8, c.want)) << c.what;
    }
  }
}

TEST_F(ShapeOval, OrientationsAgreeUnderTransposition) {
  // An outline of radii (a, b) with shifts (rs, bs) is the mirror image
  // across the diagonal of the outline of radii (b, a) with shifts (bs, rs):
  // the two orientations trace the same curve with the axes exchanged, and
  // each leaves out the extreme points that a shift across them would double.
  // Filled ovals agree without shifts (with them, the horizontal form's spans
  // of half-width 0 are empty where the vertical form's rows are not).
  CountMode();
  for (std::int32_t a = 1; a <= 9; ++a) {
    for (std::int32_t b = 1; b <= 9; ++b) {
      for (std::int32_t fill = 0; fill < 2; ++fill) {
        for (std::int32_t shifts = 0; shifts < (fill ? 1 : 4); ++shifts) {
          const std::int32_t rs = shifts & 1, bs = shifts >> 1;
          const Rows one = OvalMap(23, 23, 11, 11, Oval{a, b, fill, rs, bs});
          const Rows other = OvalMap(23, 23, 11, 11, Oval{b, a, fill, bs, rs});
          for (std::int32_t y = 0; y < 23; ++y) {
            for (std::int32_t x = 0; x < 23; ++x) {
              ASSERT_EQ(one[y][x], other[x][y]) << a << " x " << b << " fill " << fill << " rs " << rs << " bs "
                                                << bs << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST_F(ShapeOval, EveryFilledPixelIsBlendedOnceAndHoldsTheOutline) {
  CountMode();
  for (std::int32_t rx = 1; rx <= 14; ++rx) {
    for (std::int32_t ry = 1; ry <= 14; ++ry) {
      const Rows filled = OvalMap(31, 31, 15, 15, Oval{rx, ry, 1});
      const Rows outline = OvalMap(31, 31, 15, 15, Oval{rx, ry, 0});
      ASSERT_EQ(MaxCount(filled), 1) << rx << " x " << ry;
      for (std::int32_t y = 0; y < 31; ++y) {
        for (std::int32_t x = 0; x < 31; ++x) {
          ASSERT_EQ(filled[y][x], filled[30 - y][30 - x]) << rx << " x " << ry;
          if (outline[y][x] != '.') {
            ASSERT_EQ(filled[y][x], '1') << rx << " x " << ry << " at " << x << "," << y;
          }
        }
      }
      // Its extremes are the radii.
      EXPECT_EQ(filled[15][15 - rx], '1');
      EXPECT_EQ(filled[15][15 + rx], '1');
      EXPECT_EQ(filled[15 - ry][15], '1');
      EXPECT_EQ(filled[15 + ry][15], '1');
      if (rx < 15) {
        EXPECT_EQ(filled[15][14 - rx], '.');
      }
      if (ry < 15) {
        EXPECT_EQ(filled[14 - ry][15], '.');
      }
    }
  }
}

TEST_F(ShapeOval, ClipsAtEveryEdgeOfTheDrawArea) {
  CountMode();
  // Oval about (10, 8) of radii 7 and 5 on a 21 x 17 image. Among the areas:
  // its lowest row is the area's last row, a span starts in the area's last
  // column, an area one column wide, cuts on each side, and one past the image.
  const MemImgRect areas[] = {
      {0, 0, 21, 14},  {4, 0, 21, 17},   {0, 0, 4, 17},   {0, 6, 21, 17}, {10, 0, 11, 17}, {16, 0, 17, 17},
      {0, 0, 21, 4},   {6, 5, 14, 11},   {-9, -9, 40, 40}, {0, 3, 21, 4}, {3, 0, 4, 17},
  };
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (std::int32_t fill = 0; fill < 2; ++fill) {
      for (const Oval& oval : {Oval{7, 5, fill}, Oval{5, 7, fill}}) {
        SetArea(0, 0, 21, 17);
        const Rows whole = OvalMap(21, 17, 10, 8, oval, layout);
        for (const MemImgRect& area : areas) {
          GuardedSoftImage image(21, 17, layout);
          SetArea(area.left, area.top, area.right, area.bottom);
          MemImg_DrawOval(image.get(), 10, 8, oval.rx, oval.ry, 1, fill, 0, 0);
          EXPECT_EQ(Map(*image), CutTo(whole, area)) << oval.rx << " x " << oval.ry << " fill " << fill << " area "
                                                     << area.left << "," << area.top << "," << area.right << ","
                                                     << area.bottom;
          EXPECT_TRUE(image.VerifyGuard());
        }
      }
    }
  }
  // The one-column area of a filled oval holds one pixel on each row inside.
  SetArea(10, 0, 11, 17);
  SoftImage column(21, 17, kXrgb);
  MemImg_DrawOval(column.get(), 10, 8, 7, 5, 1, 1, 0, 0);
  const Rows map = Map(*column);
  for (std::int32_t y = 0; y < 17; ++y) EXPECT_EQ(map[y][10], y >= 3 && y <= 13 ? '1' : '.') << y;
}

TEST_F(ShapeOval, OvalsPastTheImageWriteOnlyInsideIt) {
  struct Case { std::int32_t x, y, rx, ry; };
  const Case cases[] = {{0, 0, 5, 3}, {7, 5, 4, 9}, {-3, 2, 6, 2}, {3, -2, 3, 5}, {12, 9, 9, 8}, {3, 3, 40, 30}};
  for (const auto& layout : {kXrgb, kRgb565}) {
    for (const Case& c : cases) {
      for (std::int32_t fill = 0; fill < 2; ++fill) {
        for (std::int32_t shift = 0; shift < 2; ++shift) {
          GuardedSoftImage image(8, 6, layout);
          MemImg_DrawOval(image.get(), c.x, c.y, c.rx, c.ry, 0xFFFF, fill, shift, shift);
          EXPECT_TRUE(image.VerifyGuard()) << c.x << "," << c.y << " " << c.rx << " x " << c.ry;
        }
      }
    }
  }
  GuardedSoftImage image(8, 6, kXrgb);
  MemImg_DrawOval(image.get(), INT32_MAX, INT32_MIN, 9, 4, 1, 1, 0, 0);
  MemImg_DrawOval(image.get(), INT32_MIN, 3, -100000, 2, 1, 0, 0, 0);
  EXPECT_TRUE(image.VerifyUnchanged());
}

int& g_calls = shapetest::g_rowMarkCalls.calls;
const std::uint32_t& g_size = shapetest::g_rowMarkCalls.size;
const char* const& g_file = shapetest::g_rowMarkCalls.file;
const int& g_line = shapetest::g_rowMarkCalls.line;
constexpr auto FailingAllocator = shapetest::FailingRowMarks;
constexpr auto CountingAllocator = shapetest::CountingRowMarks;

TEST_F(ShapeOval, RowMarksAreTakenOnlyByFilledOvalsAndAlwaysGivenBack) {
  g_calls = 0;
  MemImg_SetRowMarkAllocator(FailingAllocator);
  GuardedSoftImage image(kW, kH, kXrgb);
  MemImg_DrawOval(image.get(), kX, kY, 3, 2, 1, 1, 0, 0);
  EXPECT_TRUE(image.VerifyUnchanged());
  EXPECT_EQ(g_calls, 1);
  MemImg_DrawOval(image.get(), kX, kY, 3, 0, 1, 1, 0, 0);  // zero radius: nothing taken
  EXPECT_EQ(g_calls, 1);
  MemImg_DrawOval(image.get(), kX, kY, 3, 2, 1, 0, 0, 0);  // the outline takes none
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(Map(*image)[kY], "......1.....1......");

  g_calls = 0;
  MemImg_SetRowMarkAllocator(CountingAllocator);
  const int blocks = GetMemAllocCount();
  SetArea(0, 0, kW, 6);
  MemImg_DrawOval(image.get(), kX, kY, 3, 2, 1, 1, 0, 0);
  EXPECT_EQ(g_size, 6u);
  // The marks carry the allocation tag that the block list reports.
  EXPECT_STREQ(g_file, "DxMemImgDrawFunction3");
  EXPECT_EQ(g_line, 2022);
  SetMode(MEMIMG_BLEND_ADD, 0);  // draws nothing, still gives the marks back
  MemImg_DrawOval(image.get(), kX, kY, 3, 2, 1, 1, 0, 0);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(GetMemAllocCount(), blocks);
  EXPECT_EQ(Map(*image)[kY], "......1111111......");
  EXPECT_EQ(Map(*image)[kY + 1], "......11...11......");  // the outline's row, below the area
}

}  // namespace
