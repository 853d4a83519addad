// Geometry of the rotated and scaled blit and of the four-corner blit:
// placement at angle 0 and scale 1 (against the one-to-one blit), quarter
// turns, scales, mirrored draws, clipping to the draw area and to the
// destination, palette sources, refused images and tall sources.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "DxMemImgBlt.h"
#include "RotateTestHelpers.h"

namespace {

using namespace rottest;
using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixel;
using testsupport::WriteSoftPixel;

constexpr float kQuarter = static_cast<float>(std::numbers::pi / 2);

class RotateTest : public RotateFixture {};

// Source pixel values 1, 2, 3, ... row by row.
std::vector<std::uint32_t> Counting(std::int32_t w, std::int32_t h, std::uint32_t base = 1) {
  std::vector<std::uint32_t> v;
  for (std::int32_t i = 0; i < w * h; ++i) v.push_back(base + static_cast<std::uint32_t>(i));
  return v;
}

// The destination pixels inside a rectangle, as one text row per image row:
// the value in hex, or '.' for 0.
std::vector<std::string> Window(const MEMIMG& image, std::int32_t left, std::int32_t top, std::int32_t right,
                                std::int32_t bottom) {
  std::vector<std::string> rows;
  for (std::int32_t y = top; y < bottom; ++y) {
    std::string row;
    for (std::int32_t x = left; x < right; ++x) {
      const std::uint32_t v = ReadSoftPixel(image, x, y);
      row += v == 0 ? '.' : "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    }
    rows.push_back(row);
  }
  return rows;
}

void SetPaletteEntry(MEMIMG& image, std::uint32_t index, std::uint32_t value) {
  if (image.shared->format == MEMIMG_FORMAT_XRGB8888) MemImg_Store32(image.shared->palette + index * 4, value);
  else MemImg_Store16(image.shared->palette + index * 2, value);
}

// ---------------------------------------------------------------------------
// Angle 0, scale 1

TEST_F(RotateTest, UnturnedPlacesEachSourcePixelOnceAndEqualsTheStraightBlit) {
  for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
    SoftImage src(4, 2, Layout(format, 0, 0, 5), Counting(4, 2));
    GuardedSoftImage rotated(20, 20, Layout(format));
    GuardedSoftImage straight(20, 20, Layout(format));
    DrawRot(rotated.get(), src.get(), 10, 10, RotOpts{.trans = 1});
    MemImg_DrawImage(straight.get(), src.get(), 10 - 2, 10 - 1, 1, nullptr);
    EXPECT_TRUE(testsupport::SoftImagesEqual(*rotated, *straight)) << "format " << format;
    // The transparent pixel 5 is left out; the margins stay.
    EXPECT_EQ(Window(*rotated, 6, 7, 14, 13), (std::vector<std::string>{
                                                  "........",
                                                  "........",
                                                  "..1234..",
                                                  "...678..",
                                                  "........",
                                                  "........",
                                              }));
    EXPECT_TRUE(rotated.VerifyOnlyInside(MemImgRect{8, 9, 12, 11}));
  }
}

TEST_F(RotateTest, UnturnedSubImageSourceReadsThroughItsPitch) {
  SoftImage whole(6, 4, Layout(MEMIMG_FORMAT_XRGB8888), Counting(6, 4));
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, whole.get(), 1, 1, 2, 2);
  SoftImage dest(6, 6, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), &sub, 3, 3);
  EXPECT_EQ(Window(*dest, 0, 0, 6, 6),
            (std::vector<std::string>{"......", "......", "..89..", "..ef..", "......", "......"}));
  MemImg_Release(&sub);
}

TEST_F(RotateTest, OddWidthCentresOnItsMiddleColumn) {
  SoftImage src(5, 1, Layout(MEMIMG_FORMAT_XRGB8888), Counting(5, 1));
  SoftImage dest(16, 3, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), src.get(), 10, 1);
  EXPECT_EQ(Window(*dest, 0, 0, 16, 3), (std::vector<std::string>{
                                            "................",
                                            "........12345...",
                                            "................",
                                        }));
}

// ---------------------------------------------------------------------------
// Quarter turns

TEST_F(RotateTest, QuarterTurnOfFourByTwo) {
  SoftImage src(4, 2, Layout(MEMIMG_FORMAT_XRGB8888), Counting(4, 2));
  SoftImage dest(16, 16, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), src.get(), 10, 10, RotOpts{.angle = kQuarter});
  // Source row 0 in column 10, row 1 in column 9, column i in row 8 + i:
  // each pixel shows the texel under its centre.
  EXPECT_EQ(Window(*dest, 8, 6, 14, 14), (std::vector<std::string>{
                                             "......",
                                             "......",
                                             ".51...",
                                             ".62...",
                                             ".73...",
                                             ".84...",
                                             "......",
                                             "......",
                                         }));
}

TEST_F(RotateTest, QuarterTurnSteps) {
  // 4 x 4 source about (8, 8): each step turns the image clockwise about the
  // corner point (8, 8).
  for (const float angle : {0.0f, kQuarter, 2 * kQuarter, 3 * kQuarter, -kQuarter}) {
    SoftImage src(4, 4, Layout(MEMIMG_FORMAT_RGB565), Counting(4, 4));
    SoftImage dest(16, 16, Layout(MEMIMG_FORMAT_RGB565));
    DrawRot(dest.get(), src.get(), 8, 8, RotOpts{.angle = angle});
    // Where each source pixel (i, j) lands.
    const int turn = static_cast<int>(std::lround(angle / kQuarter)) & 3;
    for (std::int32_t j = 0; j < 4; ++j) {
      for (std::int32_t i = 0; i < 4; ++i) {
        std::int32_t dx = 0, dy = 0;
        switch (turn) {
          case 0: dx = 6 + i; dy = 6 + j; break;
          case 1: dx = 9 - j; dy = 6 + i; break;
          case 2: dx = 9 - i; dy = 9 - j; break;
          default: dx = 6 + j; dy = 9 - i; break;
        }
        EXPECT_EQ(ReadSoftPixel(*dest, dx, dy), static_cast<std::uint32_t>(1 + i + 4 * j))
            << "turn " << turn << " source (" << i << ", " << j << ")";
      }
    }
    // Exactly the 16 pixels are drawn.
    int drawn = 0;
    for (std::int32_t y = 0; y < 16; ++y)
      for (std::int32_t x = 0; x < 16; ++x) drawn += ReadSoftPixel(*dest, x, y) != 0;
    EXPECT_EQ(drawn, 16) << "turn " << turn;
  }
}

// ---------------------------------------------------------------------------
// Scales

TEST_F(RotateTest, ScaleAlongX) {
  SoftImage src(4, 4, Layout(MEMIMG_FORMAT_XRGB8888), {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4});
  {
    SoftImage dest(20, 20, Layout(MEMIMG_FORMAT_XRGB8888));
    DrawRot(dest.get(), src.get(), 10, 10, RotOpts{.scaleX = 2.0f});
    for (std::int32_t y = 8; y < 12; ++y) {
      EXPECT_EQ(Window(*dest, 4, y, 16, y + 1), std::vector<std::string>{"..11223344.."}) << "row " << y;
    }
    EXPECT_EQ(Window(*dest, 4, 7, 16, 8), std::vector<std::string>{"............"});
    EXPECT_EQ(Window(*dest, 4, 12, 16, 13), std::vector<std::string>{"............"});
  }
  {
    SoftImage dest(20, 20, Layout(MEMIMG_FORMAT_XRGB8888));
    // Half the size: pixels 9 and 10 read at their centres, source columns
    // 1 and 3 (values 2 and 4), as the devices sample.
    DrawRot(dest.get(), src.get(), 10, 10, RotOpts{.scaleX = 0.5f});
    for (std::int32_t y = 8; y < 12; ++y) {
      EXPECT_EQ(Window(*dest, 6, y, 14, y + 1), std::vector<std::string>{"...24..."}) << "row " << y;
    }
  }
}

TEST_F(RotateTest, FlatScaleDrawsNothing) {
  // Unturned with scaleY 0, all four corners share one y.
  SoftImage src(4, 4, Layout(MEMIMG_FORMAT_XRGB8888), Counting(4, 4));
  GuardedSoftImage dest(16, 16, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), src.get(), 8, 8, RotOpts{.scaleY = 0.0f});
  EXPECT_TRUE(dest.VerifyUnchanged());
}

TEST_F(RotateTest, ZeroOrNonFiniteScaleAndAngleStayInsideTheArea) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SoftImage src(8, 8, Layout(MEMIMG_FORMAT_XRGB8888), Counting(8, 8));
  for (const RotOpts& o : {RotOpts{.scaleX = 0.0f}, RotOpts{.scaleY = 0.0f}, RotOpts{.scaleX = 0.0f, .scaleY = 0.0f},
                           RotOpts{.angle = nan}, RotOpts{.angle = inf}, RotOpts{.scaleX = -1.0f},
                           RotOpts{.scaleX = 1e-30f}, RotOpts{.scaleY = 1e30f}}) {
    GuardedSoftImage dest(16, 16, Layout(MEMIMG_FORMAT_XRGB8888));
    SetArea(2, 3, 13, 12);
    DrawRot(dest.get(), src.get(), 8, 8, o);
    EXPECT_TRUE(dest.VerifyOnlyInside(MemImgRect{2, 3, 13, 12}))
        << "angle " << o.angle << " scales " << o.scaleX << " " << o.scaleY;
  }
}

// ---------------------------------------------------------------------------
// Clipping

TEST_F(RotateTest, ClippedToTheDrawArea) {
  SoftImage src(10, 10, Layout(MEMIMG_FORMAT_RGB565), Counting(10, 10));
  {
    GuardedSoftImage dest(20, 20, Layout(MEMIMG_FORMAT_RGB565));
    SetArea(5, 5, 10, 10);
    DrawRot(dest.get(), src.get(), 8, 8, RotOpts{.angle = 0.5f});
    EXPECT_TRUE(dest.VerifyOnlyInside(MemImgRect{5, 5, 10, 10}));
    // The part inside the area is drawn up to its edge.
    for (std::int32_t x = 5; x < 10; ++x) EXPECT_NE(ReadSoftPixel(*dest, x, 9), 0u) << x;
    for (std::int32_t y = 5; y < 10; ++y) EXPECT_NE(ReadSoftPixel(*dest, 9, y), 0u) << y;
  }
  {
    // Wholly outside the area: nothing.
    GuardedSoftImage dest(40, 40, Layout(MEMIMG_FORMAT_RGB565));
    SetArea(0, 0, 10, 10);
    DrawRot(dest.get(), src.get(), 25, 25, RotOpts{.angle = 0.3f, .scaleX = 1.5f});
    EXPECT_TRUE(dest.VerifyUnchanged());
  }
}

TEST_F(RotateTest, DrawAreaLargerThanTheDestinationIsCutToIt) {
  SoftImage src(8, 8, Layout(MEMIMG_FORMAT_XRGB8888), Counting(8, 8));
  SetArea(-50, -50, 100, 100);
  for (const std::int32_t c : {0, 3, 6}) {
    GuardedSoftImage dest(6, 6, Layout(MEMIMG_FORMAT_XRGB8888));
    DrawRot(dest.get(), src.get(), c, c, RotOpts{.angle = 0.7f, .scaleX = 1.3f, .scaleY = 2.0f});
    EXPECT_TRUE(dest.VerifyGuard()) << "centre " << c;
  }
  // The four-corner path as well.
  GuardedSoftImage dest(6, 6, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), src.get(), 3, 3, RotOpts{.angle = 0.7f, .mirrorX = 1});
  EXPECT_TRUE(dest.VerifyGuard());
}

TEST_F(RotateTest, CentresFarAwayDrawNothingAndStayInBounds) {
  SoftImage src(8, 8, Layout(MEMIMG_FORMAT_XRGB8888), Counting(8, 8));
  for (const std::int32_t c : {-8191, 8191, -20000, 20000, INT32_MIN, INT32_MAX}) {
    GuardedSoftImage dest(16, 16, Layout(MEMIMG_FORMAT_XRGB8888));
    DrawRot(dest.get(), src.get(), c, 4, RotOpts{.angle = 0.2f});
    DrawRot(dest.get(), src.get(), 4, c, RotOpts{.angle = 0.2f});
    EXPECT_TRUE(dest.VerifyGuard()) << c;
  }
}

// Scaled or placed so far that the corners' 18-bit forms pass 2^31, the
// image is still cut to the target where it lies. A 2 x 2 source scaled by
// 20000: each texel covers 20000 pixels, and the source's centre lands on
// the given pixel.
TEST_F(RotateTest, ImagesScaledFarPastTheTargetDrawWhatReachesIt) {
  SoftImage src(2, 2, Layout(MEMIMG_FORMAT_XRGB8888), {0x0A, 0x0B, 0x0C, 0x0D});
  struct Case {
    const char* name;
    std::int32_t x;
    RotOpts opts;
    std::vector<std::string> rows;  // texel letters, '.' untouched
  };
  const RotOpts big{.scaleX = 20000.0f, .scaleY = 20000.0f};
  RotOpts mirrored = big;
  mirrored.mirrorX = 1;
  const Case cases[] = {
      {"centred on the target", 4, big, {"AAAABBBB", "AAAABBBB", "AAAABBBB", "CCCCDDDD", "CCCCDDDD", "CCCCDDDD"}},
      {"centre 20000 pixels right", 20004, big,
       {"....AAAA", "....AAAA", "....AAAA", "....CCCC", "....CCCC", "....CCCC"}},
      // Through the four corners: the texel edges are the triangles' own,
      // so only the pixels away from them are held.
      {"mirrored", 4, mirrored, {"BBB???AA", "BBB???AA", "????????", "????????", "DDD???CC", "DDD???CC"}},
  };
  for (const Case& c : cases) {
    GuardedSoftImage dest(8, 6, Layout(MEMIMG_FORMAT_XRGB8888));
    DrawRot(dest.get(), src.get(), c.x, 3, c.opts);
    EXPECT_TRUE(dest.VerifyGuard()) << c.name;
    for (std::int32_t y = 0; y < 6; ++y) {
      for (std::int32_t x = 0; x < 8; ++x) {
        const char want = c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        if (want == '?') continue;
        const std::uint32_t pixel = ReadSoftPixel(*dest, x, y);
        if (want == '.') {
          EXPECT_EQ(pixel, 0u) << c.name << " at " << x << "," << y;
        } else {
          EXPECT_EQ(pixel, static_cast<std::uint32_t>(want - 'A' + 0x0A)) << c.name << " at " << x << "," << y;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Mirrored draws and the four-corner blit

// The triangles put destination corners on pixel centres, include both end
// pixels of a span, walk the rows between the corner rows, read each
// pixel's texel a hair inside its top-left corner and skip texels outside
// the source. So a mirrored draw covers the pixels of the unmirrored one
// (columns 8-11, rows 8-11), each source pixel once, only turned about.
TEST_F(RotateTest, MirroredDrawsGoThroughTheFourCorners) {
  struct Mirror {
    std::int32_t x, y;
    std::vector<std::string> expect;  // destination columns 8-12, rows 8-12
    MemImgRect drawn;
  };
  const Mirror mirrors[] = {
      {1, 0, {"4321.", "8765.", "cba9.", "gfed.", "....."}, {8, 8, 12, 12}},
      {0, 1, {"defg.", "9abc.", "5678.", "1234.", "....."}, {8, 8, 12, 12}},
      {1, 1, {"gfed.", "cba9.", "8765.", "4321.", "....."}, {8, 8, 12, 12}},
  };
  for (const Mirror& m : mirrors) {
    SoftImage src(4, 4, Layout(MEMIMG_FORMAT_XRGB8888), Counting(4, 4));
    GuardedSoftImage dest(20, 20, Layout(MEMIMG_FORMAT_XRGB8888));
    DrawRot(dest.get(), src.get(), 10, 10, RotOpts{.mirrorX = m.x, .mirrorY = m.y});
    EXPECT_EQ(Window(*dest, 8, 8, 13, 13), m.expect) << "mirror " << m.x << m.y;
    EXPECT_TRUE(dest.VerifyOnlyInside(m.drawn));
  }
  // Turned a quarter and mirrored left to right, so the source's top-left
  // corner lands where the turn puts its top-right one (bottom right on
  // screen): source column i in row 11 - i, row 0 in column 10, on the
  // columns 9-10 and rows 8-11 the unmirrored turn covers.
  SoftImage src(4, 2, Layout(MEMIMG_FORMAT_XRGB8888), Counting(4, 2));
  SoftImage dest(16, 16, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), src.get(), 10, 10, RotOpts{.angle = kQuarter, .mirrorX = 1});
  EXPECT_EQ(Window(*dest, 8, 7, 13, 13), (std::vector<std::string>{
                                              ".....",
                                              ".84..",
                                              ".73..",
                                              ".62..",
                                              ".51..",
                                              ".....",
                                          }));
}

TEST_F(RotateTest, FourCornersAtTheSourceSizeAndMirrored) {
  SoftImage src(3, 2, Layout(MEMIMG_FORMAT_RGB565), Counting(3, 2));
  {
    SoftImage dest(5, 4, Layout(MEMIMG_FORMAT_RGB565));
    const MemImgCorners c{{{0, 0}, {3, 0}, {0, 2}, {3, 2}}};
    MemImg_DrawFourCorners(dest.get(), src.get(), &c, 0, nullptr);
    EXPECT_EQ(Window(*dest, 0, 0, 5, 4), (std::vector<std::string>{"123..", "456..", ".....", "....."}));
  }
  {
    SoftImage dest(5, 4, Layout(MEMIMG_FORMAT_RGB565));
    const MemImgCorners c{{{3, 0}, {0, 0}, {3, 2}, {0, 2}}};
    MemImg_DrawFourCorners(dest.get(), src.get(), &c, 0, nullptr);
    EXPECT_EQ(Window(*dest, 0, 0, 5, 4), (std::vector<std::string>{"321..", "654..", ".....", "....."}));
  }
}

TEST_F(RotateTest, FourCornersBoxTestAndDegenerateShapes) {
  SoftImage src(4, 4, Layout(MEMIMG_FORMAT_XRGB8888), Counting(4, 4));
  SetArea(10, 10, 20, 20);
  struct Shape {
    const char* what;
    MemImgCorners corners;
  };
  const Shape shapes[] = {
      {"left of the area", {{{2, 12}, {6, 12}, {2, 16}, {6, 16}}}},
      {"right of the area", {{{22, 12}, {26, 12}, {22, 16}, {26, 16}}}},
      {"above the area", {{{12, 2}, {16, 2}, {12, 6}, {16, 6}}}},
      {"below the area", {{{12, 22}, {16, 22}, {12, 26}, {16, 26}}}},
      {"four equal corners", {{{15, 15}, {15, 15}, {15, 15}, {15, 15}}}},
      {"corners on one line", {{{11, 15}, {13, 15}, {15, 15}, {17, 15}}}},
  };
  for (const Shape& s : shapes) {
    GuardedSoftImage dest(30, 30, Layout(MEMIMG_FORMAT_XRGB8888));
    MemImg_DrawFourCorners(dest.get(), src.get(), &s.corners, 0, nullptr);
    EXPECT_TRUE(dest.VerifyUnchanged()) << s.what;
  }
  {
    // Corners at the ends of the int range: the second triangle, (MIN,
    // MAX), (0, 0), (MAX, MAX), reaches the area above its edge y = x from
    // (0, 0). So near that corner the texture lies in texel column 0 and
    // just above the bottom of row 3; on the edge itself v equals the
    // source's height and nothing is drawn.
    GuardedSoftImage dest(30, 30, Layout(MEMIMG_FORMAT_XRGB8888));
    const MemImgCorners far{{{INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {0, 0}, {INT32_MAX, INT32_MAX}}};
    MemImg_DrawFourCorners(dest.get(), src.get(), &far, 0, nullptr);
    EXPECT_TRUE(dest.VerifyOnlyInside(MemImgRect{10, 10, 20, 20}));
    for (std::int32_t y = 10; y < 20; ++y) {
      for (std::int32_t x = 10; x < 20; ++x) EXPECT_EQ(ReadSoftPixel(*dest, x, y), y > x ? 13u : 0u) << x << "," << y;
    }
  }
  MemImg_DrawFourCorners(nullptr, src.get(), &shapes[0].corners, 0, nullptr);
  SoftImage dest(4, 4, Layout(MEMIMG_FORMAT_XRGB8888));
  MemImg_DrawFourCorners(dest.get(), src.get(), nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Palette sources

TEST_F(RotateTest, PaletteSourceTransparency) {
  for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
    SoftImage src(2, 1, Layout(format, 0, 1, 3), {3, 4});
    SetPaletteEntry(*src, 3, 0x0111);
    SetPaletteEntry(*src, 4, 0x0222);
    auto draw = [&](std::uint32_t trans) {
      SoftImage dest(4, 1, Layout(format), {9, 9, 9, 9});
      DrawRot(dest.get(), src.get(), 2, 0, RotOpts{.trans = trans});
      return testsupport::ReadSoftPixels(*dest);
    };
    EXPECT_EQ(draw(1), (std::vector<std::uint32_t>{9, 9, 0x0222, 9})) << format;
    EXPECT_EQ(draw(0), (std::vector<std::uint32_t>{9, 0x0111, 0x0222, 9})) << format;
    src->shared->useTransparentColor = 0;
    EXPECT_EQ(draw(1), (std::vector<std::uint32_t>{9, 0x0111, 0x0222, 9})) << format;
    // Only a value from 0 to 255 can match an index.
    src->shared->useTransparentColor = 1;
    src->shared->transparentColor = 0x103;
    EXPECT_EQ(draw(1), (std::vector<std::uint32_t>{9, 0x0111, 0x0222, 9})) << format;
  }
}

TEST_F(RotateTest, PaletteCopyStoresTheWholeEntry) {
  SoftImage src(1, 1, Layout(MEMIMG_FORMAT_XRGB8888, 0, 1), {7});
  SetPaletteEntry(*src, 7, 0xAB112233);
  SoftImage dest(1, 1, Layout(MEMIMG_FORMAT_XRGB8888), {0x55000000});
  DrawRot(dest.get(), src.get(), 0, 0);
  EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), 0xAB112233u);
  // Tinted, the three channels are written and the fourth byte stays.
  WriteSoftPixel(*dest, 0, 0, 0x55000000);
  SetTint(0x00FFFFFE);
  DrawRot(dest.get(), src.get(), 0, 0);
  EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), 0x55112232u);
}

TEST_F(RotateTest, SubtractAtZeroDrawsPaletteSourcesOnly) {
  SetBlend(MEMIMG_BLEND_SUB, 0);
  {
    SoftImage pal(1, 1, Layout(MEMIMG_FORMAT_XRGB8888, 0, 1), {1});
    SetPaletteEntry(*pal, 1, 0x00FFFFFF);
    SoftImage dest(1, 1, Layout(MEMIMG_FORMAT_XRGB8888), {Bgra(48, 32, 16, 0x7F)});
    DrawRot(dest.get(), pal.get(), 0, 0);
    EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), Bgra(48, 32, 16));
  }
  {
    SoftImage pal(1, 1, Layout(MEMIMG_FORMAT_RGB565, 0, 1), {1});
    SetPaletteEntry(*pal, 1, 0xFFFF);
    SoftImage dest(1, 1, Layout(MEMIMG_FORMAT_RGB565), {0});
    DrawRot(dest.get(), pal.get(), 0, 0);
    EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), 0u);
  }
  for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
    EXPECT_EQ(BlendOne(format, false, 0xFFFF, 0x1234), 0x1234u) << format;
  }
}

TEST_F(RotateTest, PaletteSourceModesThatDrawNothing) {
  for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
    SoftImage src(1, 1, Layout(format, 0, 1), {1});
    SetPaletteEntry(*src, 1, 0xFFFF);
    const std::pair<std::int32_t, std::int32_t> refused[] = {{5, 128}, {6, 128}, {7, 128}, {8, 128},
                                                             {9, 128}, {12, 128}, {-1, 128}, {1, 0}, {2, 0}};
    for (const auto& [mode, p] : refused) {
      SetBlend(mode, p);
      SoftImage dest(1, 1, Layout(format), {0x1234});
      DrawRot(dest.get(), src.get(), 0, 0);
      EXPECT_EQ(ReadSoftPixel(*dest, 0, 0), 0x1234u) << "format " << format << " mode " << mode << " p " << p;
    }
  }
}

// ---------------------------------------------------------------------------
// Refused calls

TEST_F(RotateTest, RefusedImagesLeaveTheDestination) {
  SoftImage src32(2, 2, Layout(MEMIMG_FORMAT_XRGB8888), {1, 2, 3, 4});
  SoftImage src16(2, 2, Layout(MEMIMG_FORMAT_RGB565), {1, 2, 3, 4});
  SoftImage chan(2, 2, Layout(MEMIMG_FORMAT_CHANNEL8), {1, 2, 3, 4});
  struct Refusal {
    const char* what;
    SoftImageLayout destLayout;
    const MEMIMG* src;
  };
  const Refusal refusals[] = {
      {"formats differ", Layout(MEMIMG_FORMAT_RGB565), src32.get()},
      {"palette destination", Layout(MEMIMG_FORMAT_XRGB8888, 0, 1), src32.get()},
      {"alpha destination", Layout(MEMIMG_FORMAT_RGB565, 1), src16.get()},
      {"one-channel images", Layout(MEMIMG_FORMAT_CHANNEL8), chan.get()},
  };
  for (const Refusal& r : refusals) {
    for (std::int32_t mirror : {0, 1}) {
      GuardedSoftImage dest(6, 6, r.destLayout, 0);
      DrawRot(dest.get(), r.src, 3, 3, RotOpts{.mirrorX = mirror});
      EXPECT_TRUE(dest.VerifyUnchanged()) << r.what << " mirror " << mirror;
    }
  }
  GuardedSoftImage dest(6, 6, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), nullptr, 3, 3);
  DrawRot(nullptr, src32.get(), 3, 3);
  MEMIMG unset{};
  DrawRot(dest.get(), &unset, 3, 3);
  EXPECT_TRUE(dest.VerifyUnchanged());
}

TEST_F(RotateTest, BlendImageMustBeOneBytePerPixelAndCoverTheSource) {
  SoftImage src(3, 3, Layout(MEMIMG_FORMAT_XRGB8888), Counting(3, 3));
  SoftImage small(2, 3, Layout(MEMIMG_FORMAT_CHANNEL8), {0, 0, 0, 0, 0, 0});
  SoftImage shortOne(3, 2, Layout(MEMIMG_FORMAT_CHANNEL8), {0, 0, 0, 0, 0, 0});
  SoftImage wide(3, 3, Layout(MEMIMG_FORMAT_CHANNEL16), Counting(3, 3));
  SoftImage large(5, 4, Layout(MEMIMG_FORMAT_CHANNEL8), Counting(5, 4, 0));
  MemImgRenderState.blendGraphFactors[0] = 0;
  MemImgRenderState.blendGraphFactors[6] = 255;  // large's byte at source (1, 1)
  for (std::int32_t mirror : {0, 1}) {
    for (const MEMIMG* bad : {small.get(), shortOne.get(), wide.get()}) {
      GuardedSoftImage dest(8, 8, Layout(MEMIMG_FORMAT_XRGB8888));
      DrawRot(dest.get(), src.get(), 4, 4, RotOpts{.mirrorX = mirror, .blend = bad});
      EXPECT_TRUE(dest.VerifyUnchanged()) << "mirror " << mirror;
    }
  }
  // A larger blend image is read at the source's columns and rows; with
  // factor 0 elsewhere only the centre pixel is drawn (L8(255) of 5).
  SoftImage dest(8, 8, Layout(MEMIMG_FORMAT_XRGB8888));
  DrawRot(dest.get(), src.get(), 4, 4, RotOpts{.blend = large.get()});
  EXPECT_EQ(Window(*dest, 2, 2, 6, 6), (std::vector<std::string>{"....", "....", "..4.", "...."}));
}

// ---------------------------------------------------------------------------
// Tall sources

TEST_F(RotateTest, SourceTallerThan4096Rows) {
  constexpr std::int32_t kRows = 5000;
  SoftImage src(1, kRows, Layout(MEMIMG_FORMAT_XRGB8888), Counting(1, kRows, 0));
  SoftImage blend(1, kRows, Layout(MEMIMG_FORMAT_CHANNEL8));
  for (std::int32_t i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = 255;
  for (const bool withBlend : {false, true}) {
    SoftImage dest(1, 8, Layout(MEMIMG_FORMAT_XRGB8888));
    // Destination row r shows source row r + 2000 + 2500.
    DrawRot(dest.get(), src.get(), 0, -2000, RotOpts{.blend = withBlend ? blend.get() : nullptr});
    for (std::int32_t r = 0; r < 8; ++r) {
      const std::uint32_t row = static_cast<std::uint32_t>(4500 + r);
      const std::uint32_t expect =
          withBlend ? Bgra((row & 0xFF) * 255 >> 8, ((row >> 8) & 0xFF) * 255 >> 8, 0) : row;
      EXPECT_EQ(ReadSoftPixel(*dest, 0, r), expect) << "row " << r << (withBlend ? " blend" : "");
    }
  }
}

}  // namespace
