// Triangle set-up and the row walk: which pixels a triangle covers, how
// texels map onto them, clipping, and the calls that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "TriangleTestHelpers.h"

namespace {

using namespace tritest;
using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixel;
using testsupport::WriteSoftPixel;

constexpr SoftImageLayout k32{MEMIMG_FORMAT_XRGB8888, 0, 0, 0};
constexpr SoftImageLayout k16{MEMIMG_FORMAT_RGB565, 0, 0, 0};

class TriangleSetup : public TriangleFixture {};

// Coverage of flat-colour triangles, in every order of their corners: the
// pixels whose centres lie inside, a centre on a left or top edge kept and
// one on a right or bottom edge left out.
TEST_F(TriangleSetup, FlatTrianglesCoverTheirRowsInAnyCornerOrder) {
  struct Case {
    const char* name;
    Corners corners;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"flat top", Flat(0, 0, 4, 0, 0, 4),
       {"1111....", "111.....", "11......", "1.......", "........", "........"}},
      {"flat bottom", Flat(0, 0, 4, 4, 0, 4),
       {"........", "1.......", "11......", "111.....", "........", "........"}},
      {"one row", Flat(0, 0, 3, 0, 0, 1),
       {"111.....", "........", "........", "........", "........", "........"}},
      {"middle corner right", Flat(1, 0, 5, 2, 1, 4),
       {"........", ".11.....", ".1111...", ".11.....", "........", "........"}},
      {"on one line", Flat(0, 0, 2, 2, 4, 4),
       {"........", "........", "........", "........", "........", "........"}},
      {"two corners coincide", Flat(1, 1, 1, 1, 3, 2),
       {"........", "........", "........", "........", "........", "........"}},
  };
  for (const Case& c : cases) {
    int order[3] = {0, 1, 2};
    do {
      SoftImage dest(8, 6, k32);
      const Corners corners{c.corners[order[0]], c.corners[order[1]], c.corners[order[2]]};
      Draw(dest.get(), nullptr, corners, 0, nullptr, 1);
      EXPECT_EQ(BlueMap(*dest), c.rows) << c.name << " order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order, order + 3));
  }
}

// A top corner above row 0: the rows of the target are each drawn once,
// the middle corner's row 2 too, as an added blend shows.
TEST_F(TriangleSetup, TopCornerAboveTheImageDrawsEachRowOnce) {
  SoftImage dest(8, 8, k32);
  SetBlend(MEMIMG_BLEND_ADD, 255);
  Draw(dest.get(), nullptr, Flat(4, -3, 0, 2, 6, 6), 0, nullptr, 1);
  EXPECT_EQ(BlueMap(*dest), (std::vector<std::string>{"..111...", ".1111...", "111111..", "..1111..", "...111..",
                                                      ".....1..", "........", "........"}));
}

// The identity mapping of a 4 x 4 source, drawn as a four-corner shape.
TEST_F(TriangleSetup, IdentityQuadShowsEachTexelAndDrawsTheDiagonalTwice) {
  std::vector<std::uint32_t> texels;
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) texels.push_back(Xrgb8888Pack(0x80 + y, 0x40 + x, 1, 0x7F));
  }
  SoftImage source(4, 4, k32, texels);
  SoftImage dest(5, 5, k32);
  DrawQuad(dest.get(), source.get(), 0, 0, 4, 4);
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(ReadSoftPixel(*dest, x, y), texels[y * 4 + x]) << x << "," << y;
  }
  // Column 4 is visited but u equals 4 << 18 there: nothing is drawn.
  for (std::int32_t y = 0; y < 5; ++y) EXPECT_EQ(ReadSoftPixel(*dest, 4, y), 0u) << y;

  SoftImage ones(4, 4, k32, std::vector<std::uint32_t>(16, 1));
  SoftImage counts(5, 5, k32);
  SetBlend(MEMIMG_BLEND_ADD, 255);
  DrawQuad(counts.get(), ones.get(), 0, 0, 4, 4);
  EXPECT_EQ(BlueMap(*counts), (std::vector<std::string>{"1111.", "1112.", "1121.", "1211.", "....."}));
}

// A source point left of the source: u = x - 4 + 0.5 at pixel x's centre,
// so columns 0 to 3 of a row fail the bounds test and are left out, and the
// rest of the row is drawn as the same triangle over the source is.
TEST_F(TriangleSetup, TexelLeftOfTheSourceIsSkipped) {
  std::vector<std::uint32_t> texels(64, Xrgb8888Pack(0x80, 0x80, 0x80));
  SoftImage source(8, 8, k32, texels);
  const Corners corners{{{0, 0, -4, 0}, {8, 0, 4, 0}, {0, 8, -4, 8}}};
  SoftImage textured(8, 8, k32);
  Draw(textured.get(), source.get(), corners);
  SoftImage flat(8, 8, k32);
  Draw(flat.get(), source.get(), Corners{{{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}}});

  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(ReadSoftPixel(*textured, x, y) != 0, x >= 4 && ReadSoftPixel(*flat, x, y) != 0) << x << "," << y;
    }
  }
  EXPECT_NE(ReadSoftPixel(*textured, 4, 2), 0u);
}

// Corners at -2 stay on pixel -2: rows -2 and -1 are walked without
// drawing, every row is clipped at x = 0, and pixel (0, 0), two pixels
// right of and below the corner that shows texel (0, 0), shows texel
// (2, 2). The draw area is larger than the destination, which clips too.
TEST_F(TriangleSetup, TriangleReachingAboveAndLeftOfTheAreaIsClipped) {
  std::vector<std::uint32_t> texels;
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) texels.push_back(Xrgb8888Pack(1 + y, 1 + x, 1));
  }
  SoftImage source(6, 6, k32, texels);
  GuardedSoftImage dest(8, 8, k32);
  const Corners corners{{{-2, -2, 0, 0}, {3, -2, 5, 0}, {-2, 3, 0, 5}}};
  Draw(dest.get(), source.get(), corners);
  EXPECT_TRUE(dest.VerifyGuard());
  EXPECT_EQ(BlueMap(*dest), (std::vector<std::string>{"11......", "1.......", "........", "........", "........",
                                                      "........", "........", "........"}));
  EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), Xrgb8888Pack(3, 3, 1));  // texel (2, 2)
}

TEST_F(TriangleSetup, DrawAreaBeyondTheDestinationIsClippedToIt) {
  for (const SoftImageLayout& layout : {k32, k16}) {
    GuardedSoftImage dest(4, 3, layout);
    SetArea(-5, -5, 100, 100);
    Draw(dest.get(), nullptr, Flat(-50, -50, 60, -50, -50, 60), 0, nullptr, 0x1234);
    EXPECT_TRUE(dest.VerifyGuard());
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(ReadSoftPixel(*dest, x, y), 0x1234u);
    }
  }
}

TEST_F(TriangleSetup, DrawAreaLimitsEveryWrite) {
  GuardedSoftImage dest(8, 8, k32, 0x11111111u);
  SetArea(2, 1, 5, 6);
  Draw(dest.get(), nullptr, Flat(-3, -3, 12, -3, -3, 12), 0, nullptr, 0x00ABCDEF);
  EXPECT_TRUE(dest.VerifyOnlyInside(MemImgRect{2, 1, 5, 6}));
  EXPECT_EQ(ReadSoftPixel(*dest, 2, 1), 0x00ABCDEFu);
  EXPECT_EQ(ReadSoftPixel(*dest, 4, 4), 0x00ABCDEFu);
}

TEST_F(TriangleSetup, RefusedCallsLeaveTheDestinationUnchanged) {
  SoftImage plain32(4, 4, k32, std::vector<std::uint32_t>(16, 0x00808080));
  SoftImage plain16(4, 4, k16, std::vector<std::uint32_t>(16, 0x8410));
  SoftImage channel8(4, 4, SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0}, std::vector<std::uint32_t>(16, 9));
  SoftImage smallBlend(3, 4, SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0});
  const Corners cover{{{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}}};

  struct Case {
    const char* name;
    SoftImageLayout destLayout;
    std::function<void(MEMIMG*)> draw;
  };
  const Case cases[] = {
      {"source of another format", k32, [&](MEMIMG* d) { Draw(d, plain16.get(), cover); }},
      {"palette destination", SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0},
       [&](MEMIMG* d) { Draw(d, nullptr, cover, 0, nullptr, 5); }},
      {"alpha destination", SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 1, 0},
       [&](MEMIMG* d) { Draw(d, nullptr, cover, 0, nullptr, 5); }},
      {"single-channel images", SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0},
       [&](MEMIMG* d) { Draw(d, channel8.get(), cover); }},
      {"blend mode 7", k32, [&](MEMIMG* d) { SetBlend(7, 128); Draw(d, plain32.get(), cover); }},
      {"blend mode 12", k32, [&](MEMIMG* d) { SetBlend(12, 128); Draw(d, nullptr, cover, 0, nullptr, 5); }},
      {"blend mode -1", k32, [&](MEMIMG* d) { SetBlend(-1, 128); Draw(d, plain32.get(), cover); }},
      {"alpha blend at 0", k32, [&](MEMIMG* d) { SetBlend(MEMIMG_BLEND_ALPHA, 0); Draw(d, plain32.get(), cover); }},
      {"additive at 0", k32, [&](MEMIMG* d) { SetBlend(MEMIMG_BLEND_ADD, 0); Draw(d, nullptr, cover, 0, nullptr, 5); }},
      {"subtractive at 0, plain", k32, [&](MEMIMG* d) { SetBlend(MEMIMG_BLEND_SUB, 0); Draw(d, plain32.get(), cover); }},
      {"subtractive at 0, flat", k32,
       [&](MEMIMG* d) { SetBlend(MEMIMG_BLEND_SUB, 0); Draw(d, nullptr, cover, 0, nullptr, 5); }},
      {"zero area", k32, [&](MEMIMG* d) { Draw(d, plain32.get(), Corners{{{0, 0, 0, 0}, {2, 2, 2, 2}, {4, 4, 4, 4}}}); }},
      {"blend image of two bytes per pixel", k16, [&](MEMIMG* d) { Draw(d, plain16.get(), cover, 0, plain16.get()); }},
      {"blend image narrower than the source", k32,
       [&](MEMIMG* d) { Draw(d, plain32.get(), cover, 0, smallBlend.get()); }},
  };
  for (const Case& c : cases) {
    SetBlend(MEMIMG_BLEND_COPY, 255);
    GuardedSoftImage dest(6, 6, c.destLayout, 3);
    c.draw(dest.get());
    EXPECT_TRUE(dest.VerifyUnchanged()) << c.name;
  }
}

// Coordinates up to 8191 in magnitude are drawn; the walk only visits the
// rows it must and writes only the destination.
TEST_F(TriangleSetup, LargestCoordinatesStillDraw) {
  GuardedSoftImage dest(4, 4, k32);
  Draw(dest.get(), nullptr, Flat(-8191, -100, 8191, -100, -100, 8191), 0, nullptr, 7);
  EXPECT_TRUE(dest.VerifyGuard());
  EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), 7u);
  EXPECT_EQ(ReadSoftPixel(*dest, 3, 3), 7u);
}

// Source corners beyond the 32-bit fixed-point range (a graph 8,192 texels
// or more on a side) are drawn like near ones. Worked by hand: 16,384
// texels across 8 pixels put 2,048 texels on each pixel and half a texel on
// each row, and a pixel reads at its centre, 1,024 texels on from its left
// side and a quarter texel below its top: from -1,021 rising, column 0
// reads texel (3, row / 2); from 1,025 falling, texel (1, row / 2); every
// other column lands outside the 4 x 4 source.
TEST_F(TriangleSetup, SourceCornersBeyondTheFixedPointRangeDraw) {
  std::vector<std::uint32_t> texels(16);
  for (std::uint32_t i = 0; i < 16; ++i) texels[i] = 0x00100000u + i;
  SoftImage source(4, 4, k32, texels);
  for (const std::int32_t far : {16384, -16384}) {
    GuardedSoftImage dest(8, 8, k32, 0x11111111u);
    const std::int32_t near = far > 0 ? -1021 : 1025;
    Draw(dest.get(), source.get(), Corners{{{0, 0, near, 0}, {8, 0, near + far, 0}, {0, 8, near, 4}}});
    EXPECT_TRUE(dest.VerifyGuard());
    for (std::int32_t y = 0; y < 8; ++y) {
      for (std::int32_t x = 0; x < 8; ++x) {
        const std::uint32_t expected =
            x == 0 ? texels[static_cast<std::size_t>(y / 2 * 4 + (far > 0 ? 3 : 1))] : 0x11111111u;
        EXPECT_EQ(ReadSoftPixel(*dest, x, y), expected) << far << " at " << x << ", " << y;
      }
    }
  }
}

// Corners far beyond the 32-bit fixed-point range: what reaches the target
// is drawn where the triangle lies. Worked by hand: a right edge on column
// 3 from (3, -20000) to (3, 20000) takes columns 0-2 of every row; a flat
// top on row 2 fills rows 2 and below; a slanted edge comes down millions
// of rows onto the column it reaches there.
TEST_F(TriangleSetup, CornersFarOffTheTargetDrawWhatReachesIt) {
  struct Case {
    const char* name;
    Corners corners;
    std::vector<std::string> rows;
  };
  const std::string full(8, '1');
  const Case cases[] = {
      {"covering the target", Flat(0, 0, 20000, 0, 0, 20000), std::vector<std::string>(6, full)},
      {"an edge on column 3", Flat(3, -20000, 3, 20000, -20000, 0), std::vector<std::string>(6, "111.....")},
      {"a flat top on row 2", Flat(-20000, 2, 20000, 2, 0, 20000),
       {"........", "........", full, full, full, full}},
      // x = 4 - 2 (k / 8000000) after k rows: 3 at row 0, four million
      // rows down, leaning left below it, so the centre on column 3 lies
      // right of the edge from row 1 on and on it at row 0, a right edge.
      {"an edge from a corner millions of rows above", Flat(4, -4000000, 2, 4000000, -8000000, 0),
       std::vector<std::string>(6, "111.....")},
      {"corners at the ends of the int range", Flat(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX),
       std::vector<std::string>(6, full)},
      {"wholly right of the target", Flat(9000, 0, 20000, 0, 9000, 20000), std::vector<std::string>(6, "........")},
  };
  for (const Case& c : cases) {
    GuardedSoftImage dest(8, 6, k32);
    Draw(dest.get(), nullptr, c.corners, 0, nullptr, 1);
    EXPECT_TRUE(dest.VerifyGuard()) << c.name;
    SoftImage plain(8, 6, k32);
    Draw(plain.get(), nullptr, c.corners, 0, nullptr, 1);
    EXPECT_EQ(BlueMap(*plain), c.rows) << c.name;
  }

  // A 2 x 2 source on a square of 40000 pixels whose texel edges fall on
  // column and row 5: pixels away from them show their own texel. The
  // 18-bit gradients summed from a corner 20000 pixels away would carry
  // the edge past column 7.
  SoftImage source(2, 2, k32, {0x00000A, 0x00000B, 0x00000C, 0x00000D});
  SoftImage dest(8, 8, k32);
  DrawQuad(dest.get(), source.get(), -19995, -19995, 20005, 20005);
  EXPECT_EQ(ReadSoftPixel(*dest, 1, 1), 0x00000Au);
  EXPECT_EQ(ReadSoftPixel(*dest, 7, 1), 0x00000Bu);
  EXPECT_EQ(ReadSoftPixel(*dest, 1, 7), 0x00000Cu);
  EXPECT_EQ(ReadSoftPixel(*dest, 7, 7), 0x00000Du);
}

// Far-cornered triangles whose edge across the target is a border of the
// source: two texels spread over 300,000 pixels one way and 8,000,000 the
// other, so the texture moves by under two fraction units a pixel. A pixel
// is drawn where the exact plane puts its texel inside the source (worked
// out in fractions): the texels just inside the border show, and a pixel on
// the border's far side (u or v exactly 2) does not. Gradients cut to whole
// units and summed from a reference outside the triangle put the pixels
// along the border outside the source and drop them.
TEST_F(TriangleSetup, FarCornerTexelsAlongTheSourcesBorderFollowTheExactPlane) {
  struct Case {
    const char* name;
    Corners corners;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"u = 0 on the left", Corners{{{4, -4000000, 0, 0}, {2, 4000000, 0, 2}, {300000, 0, 2, 1}}},
       std::vector<std::string>(6, "...33333")},
      {"v = 0 on the top",
       Corners{{{-4000000, 4, 0, 0}, {4000000, 2, 2, 0}, {0, 300000, 1, 2}}},
       {"........", "........", "........", "22222222", "22222222", "22222222"}},
      {"u = 2 on the right",
       Corners{{{3, -4000000, 2, 0}, {5, 4000000, 2, 2}, {-299993, 0, 0, 1}}},
       {"4444....", "44444...", "44444...", "44444...", "44444...", "44444..."}},
      {"v = 2 at the bottom",
       Corners{{{-4000000, 1, 0, 2}, {4000000, 3, 2, 2}, {0, -299996, 1, 0}}},
       {"44444444", "44444444", ".4444444", "........", "........", "........"}},
  };
  SoftImage source(2, 2, k32, {1, 2, 3, 4});
  for (const Case& c : cases) {
    SoftImage dest(8, 6, k32);
    Draw(dest.get(), source.get(), c.corners);
    EXPECT_EQ(BlueMap(*dest), c.rows) << c.name;
  }
}

TEST_F(TriangleSetup, SourceWithoutTransparentColourIgnoresTheFlag) {
  SoftImage source(2, 2, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0x00112233},
                   {0x00112233, 0x00112233, 0x00112233, 0x00112233});
  SoftImage keyed(2, 2, k32);
  DrawQuad(keyed.get(), source.get(), 0, 0, 2, 2, 1);
  EXPECT_EQ(ReadSoftPixel(*keyed, 0, 0), 0u);

  source->shared->useTransparentColor = 0;
  SoftImage unkeyed(2, 2, k32);
  DrawQuad(unkeyed.get(), source.get(), 0, 0, 2, 2, 1);
  EXPECT_EQ(ReadSoftPixel(*unkeyed, 0, 0), 0x00112233u);
}

// A sub-image source is bounded by its own size and addressed from its own
// first pixel.
TEST_F(TriangleSetup, SubImageSourceUsesItsOwnRectangle) {
  std::vector<std::uint32_t> texels;
  for (std::uint32_t i = 0; i < 16; ++i) texels.push_back(0x00010000u * (i + 1));
  SoftImage parent(4, 4, k32, texels);
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, parent.get(), 1, 1, 2, 2);
  GuardedSoftImage dest(3, 3, k32);
  DrawQuad(dest.get(), &sub, 0, 0, 3, 3);
  EXPECT_TRUE(dest.VerifyGuard());
  EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), texels[5]);
  EXPECT_EQ(ReadSoftPixel(*dest, 2, 2), texels[10]);
  MemImg_Release(&sub);
}

}  // namespace
