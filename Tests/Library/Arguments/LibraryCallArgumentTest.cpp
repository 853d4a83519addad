// The library's public calls against arguments a caller may get wrong:
// handles deleted or never made, sizes and positions at the ends of the int
// range, and not-a-number, infinite and huge reals. Each call must refuse
// what it cannot do (-1), must not report success for work it left undone,
// must not write outside its images, and must not take minutes. The library
// runs on the software renderer and on the Direct3D 11 and Direct3D 9
// record devices, each started as the program starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxInputString.h"
#include "DxMask.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/FontDataWriter.h"
#include "Support/QuickClock.h"

namespace {

using namespace GameLib;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class LibraryCallArgumentTest : public windowtest::EachRendererFixture {
 protected:
  // The calls' results are checked, not their timing: what the renderer's
  // start and end wait for on the clock passes at once.
  testsupport::QuickClock clock_;

  void SetUp() override {
    // The library's start builds the sine table the fast turned draws read;
    // the fixture starts the graphics alone.
    BuildSineTable();
    ASSERT_NO_FATAL_FAILURE(EachRendererFixture::SetUp());
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    Paint(0x000000);
  }

  static void Paint(std::uint32_t rgb) { DrawRect(0, 0, 640, 480, static_cast<int>(rgb), 1); }
  static std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF; }
  // How many pixels of the screen are not `rgb`, on a grid of every 8th.
  static int CountOther(std::uint32_t rgb) {
    int other = 0;
    for (int y = 0; y < 480; y += 8) {
      for (int x = 0; x < 640; x += 8) other += Pixel(x, y) != rgb ? 1 : 0;
    }
    return other;
  }
  // Whole rows of the screen from `top` on, as 0xRRGGBB, read at once.
  static std::vector<std::uint32_t> Rows(int top, int count) {
    std::vector<std::uint32_t> pixels;
    BASEIMAGE image{};
    if (BaseImage_CreateXRGB8(640, count, &image) != 0) return pixels;
    if (CopyDrawTargetToBaseImage(0, top, 640, top + count, &image, 0, 0) == 0) {
      for (int y = 0; y < count; ++y) {
        for (int x = 0; x < 640; ++x) {
          int r = 0, g = 0, b = 0, a = 0;
          BaseImage_GetPixel(&image, x, y, &r, &g, &b, &a);
          pixels.push_back(static_cast<std::uint32_t>(r << 16 | g << 8 | b));
        }
      }
    }
    BaseImage_Free(&image);
    return pixels;
  }
  // A graph of the given size filled with one colour.
  static int FilledGraph(int width, int height, std::uint32_t rgb) {
    const int graph = CreateDrawableGraph(width, height, 0);
    if (graph < 0) return -1;
    FillGraphRect(graph, 0, 0, width, height, static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF), 255);
    return graph;
  }
};

TEST_P(LibraryCallArgumentTest, CopyToAnImageRefusesRectanglesThatDoNotFitIt) {
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(8, 8, &image), 0);
  BaseImage_Fill(&image, 1, 2, 3, 255);
  struct Case {
    int x1, y1, x2, y2, destX, destY;
  };
  // Each sum of the image check wraps past INT_MAX.
  const Case cases[] = {
      {0, 0, 4, 4, INT_MAX, INT_MAX}, {0, 0, 4, 4, INT_MAX, 0},        {0, 0, 4, 4, 0, INT_MAX},
      {0, 0, 4, 4, INT_MAX - 2, 0},   {0, 0, INT_MAX, 4, 0, 0},        {0, 0, 4, INT_MAX, 0, 0},
      {0, 0, 4, 4, 5, 0},             {0, 0, 4, 4, -1, 0},             {4, 0, 4, 4, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyDrawTargetToBaseImage(c.x1, c.y1, c.x2, c.y2, &image, c.destX, c.destY), -1)
        << c.x1 << " " << c.x2 << " " << c.destX << " " << c.destY;
  }
  int r = 0, g = 0, b = 0, a = 0;
  BaseImage_GetPixel(&image, 7, 7, &r, &g, &b, &a);
  EXPECT_EQ(r * 65536 + g * 256 + b, 0x010203);
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, 4, 4, &image, 4, 4), 0);
  BaseImage_Free(&image);
}

TEST_P(LibraryCallArgumentTest, FillOfAGraphRefusesRectanglesPastItsEdge) {
  const int graph = FilledGraph(32, 32, 0xFF0000);
  ASSERT_GT(graph, 0);
  struct Case {
    int x, y, width, height;
  };
  // x + width and y + height wrap to negative sums.
  const Case cases[] = {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {1, 0, INT_MAX, 1}, {0, 1, 1, INT_MAX},
                        {16, 16, 65536, 65536},               {31, 0, 2, 1},      {0, 0, -1, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(FillGraphRect(graph, c.x, c.y, c.width, c.height, 0, 0, 255, 255), -1)
        << c.x << " " << c.y << " " << c.width << " " << c.height;
  }
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(Pixel(31, 31), 0xFF0000u);
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  DeleteGraphHandle(graph);
}

TEST_P(LibraryCallArgumentTest, DrawWithABlendGraphFailsForGraphsThatAreGone) {
  const int graph = FilledGraph(16, 16, 0xFFFFFF);
  const int blend = FilledGraph(16, 16, 0x808080);
  const int deleted = FilledGraph(16, 16, 0x808080);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  ASSERT_EQ(DeleteGraphHandle(deleted), 0);
  const int neverMade = deleted + 0x40;
  EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, deleted, 0, blend, 128, 64), -1);
  EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, graph, 0, deleted, 128, 64), -1);
  EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, graph, 0, neverMade, 128, 64), -1);
  EXPECT_EQ(CountOther(0x000000), 0);
  EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, graph, 0, blend, 128, 64), 0);
  DeleteGraphHandle(graph);
  DeleteGraphHandle(blend);
}

TEST_P(LibraryCallArgumentTest, GradientMapWithoutAGradientFails) {
  const int graph = FilledGraph(8, 8, 0x406080);
  const int deleted = FilledGraph(8, 1, 0xFFFFFF);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(DeleteGraphHandle(deleted), 0);
  for (const int kind : {static_cast<int>(GraphFilterType::GradientMap), static_cast<int>(GraphFilterType::GradientMap_PMA)}) {
    EXPECT_EQ(ApplyGraphFilter(graph, kind, deleted, 0), -1) << kind;
    EXPECT_EQ(ApplyGraphFilter(graph, kind, deleted + 0x40, 1), -1) << kind;
    EXPECT_EQ(ApplyGraphFilter(graph, kind, -1, 0), -1) << kind;
  }
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(Pixel(3, 3), 0x406080u);
  DeleteGraphHandle(graph);
}

// A filter's source rectangle and destination point at the ends of the int
// range: clipping a negative corner moves the other side by as much, which
// takes it past the range's end, beyond any destination; nothing is written.
TEST_P(LibraryCallArgumentTest, FilterRectanglesClippedPastTheRangesEndWriteNothing) {
  const int source = FilledGraph(8, 8, 0x406080);
  const int dest = FilledGraph(8, 8, 0x102030);
  ASSERT_GT(source, 0);
  ASSERT_GT(dest, 0);
  struct Case {
    int left, top, destX, destY;
  };
  const Case cases[] = {{INT_MIN, 0, 0, 0},  {0, INT_MIN, 0, 0},  {0, 0, INT_MIN, 0},  {0, 0, 0, INT_MIN},
                        {-1, 0, INT_MAX, 0}, {0, -1, 0, INT_MAX}, {4, 0, -INT_MAX, 0}, {0, 4, 0, -INT_MAX}};
  for (const Case& c : cases) {
    const int result = ApplyGraphFilterRectBlt(source, dest, c.left, c.top, 8, 8, c.destX, c.destY,
                                               static_cast<int>(GraphFilterType::Invert));
    EXPECT_TRUE(result == 0 || result == -1) << c.left << " " << c.top << " " << c.destX << " " << c.destY;
  }
  ASSERT_EQ(DrawGraphAt(0, 0, dest, 0), 0);
  for (const int at : {0, 7}) EXPECT_EQ(Pixel(at, at), 0x102030u) << at;
  DeleteGraphHandle(source);
  DeleteGraphHandle(dest);
}

// Images placed into a graph from points and at places near the ends of
// the int range. A point's sum with the image's size, the source
// rectangle's width, the clipping moves of a negative place, the move by
// a sub-graph's corner and the rounding of block images to whole blocks
// all pass the range's end there: nothing of the image lies at such a
// point, so the graph keeps its pixels (the call may refuse or report the
// empty copy).
TEST_P(LibraryCallArgumentTest, ImagesTransferredAtTheRangesEndsWriteNothing) {
  const int parent = FilledGraph(16, 16, 0x102030);
  ASSERT_GT(parent, 0);
  const int graph = CreateSubGraph(4, 4, 8, 8, parent);
  ASSERT_GT(graph, 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(8, 8, &image), 0);
  BaseImage_Fill(&image, 0xF0, 0xE0, 0xD0, 255);
  // One DXT1 block of a single colour.
  std::uint8_t block[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
  BASEIMAGE blocks{};
  ColorData_SetARGB8(&blocks.ColorData);
  blocks.ColorData.FormatCode = COLORDATA_FORMAT_DXT1;
  blocks.ColorData.ColorBits = 4;
  blocks.Width = 4;
  blocks.Height = 4;
  blocks.Pitch = 8;
  blocks.Pixels = block;

  const std::pair<int, int> points[] = {
      {INT_MAX, 0}, {0, INT_MAX}, {INT_MAX - 3, INT_MAX - 3}, {INT_MIN, 0}, {0, INT_MIN}};
  for (const auto& [x, y] : points) {
    const int result = TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, x, y, graph);
    EXPECT_TRUE(result == 0 || result == -1) << x << "," << y;
  }
  struct Case {
    const BASEIMAGE* image;
    standin::RECT source;
    int x, y;
  };
  const Case cases[] = {{&image, {0, 0, 4, 4}, INT_MAX, 0},
                        {&image, {0, 0, 4, 4}, 0, INT_MAX},
                        {&image, {0, 0, 4, 4}, INT_MAX - 2, 0},
                        {&image, {0, 0, 4, 4}, 0, INT_MAX - 2},
                        {&image, {0, 0, 4, 4}, INT_MIN, 0},
                        {&image, {0, 0, 4, 4}, 0, INT_MIN},
                        {&image, {2, 0, 6, 4}, -INT_MAX, 0},
                        {&image, {0, 2, 4, 6}, 0, -INT_MAX},
                        {&image, {INT_MIN, 0, INT_MAX, 4}, 0, 0},
                        {&image, {0, -1, 4, INT_MAX}, 0, 0},
                        {&image, {INT_MAX - 4, 0, INT_MAX, 4}, 0, 0},
                        {&blocks, {8, 0, INT_MAX, 4}, 0, 0},
                        {&blocks, {INT_MAX - 1, 0, INT_MAX, 4}, 0, 0},
                        {&blocks, {0, INT_MAX - 2, 4, INT_MAX}, 0, 0}};
  for (const Case& c : cases) {
    const int result =
        TransferImageRectToGraph(nullptr, nullptr, nullptr, 0, c.image, nullptr, c.source, c.x, c.y, graph);
    EXPECT_TRUE(result == 0 || result == -1) << c.source.left << "," << c.source.top << "-" << c.source.right << ","
                                             << c.source.bottom << " -> " << c.x << "," << c.y;
  }
  // The graph's source point is now near the range's end; a graph cut from
  // it inside starts further on.
  ASSERT_EQ(TransferImageRectToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr,
                                     standin::RECT{INT_MAX - 4, INT_MAX - 4, INT_MAX, INT_MAX}, 0, 0, graph),
            -1);
  const int cut = CreateSubGraph(6, 6, 2, 2, graph);
  EXPECT_GT(cut, 0);
  BaseImage_Free(&image);
  ASSERT_EQ(DrawGraphAt(0, 0, parent, 0), 0);
  for (const int at : {0, 4, 7, 11, 15}) EXPECT_EQ(Pixel(at, at), 0x102030u) << at;
  DeleteGraphHandle(cut);
  DeleteGraphHandle(graph);
  DeleteGraphHandle(parent);
}

// A tiled draw of a graph wider than an int holds 4095 times (the most
// tiles a side has): the grid's half width is taken in 64 bits, so the
// grid stays centred on the rectangle and its middle column covers the
// screen. Wrapped, the grid started far to the right and drew nothing.
TEST_P(LibraryCallArgumentTest, TilesOfAGraphWiderThanTheGridsIntCoverTheRectangle) {
  BASEIMAGE wide{};
  ASSERT_EQ(BaseImage_CreateXRGB8(600000, 2, &wide), 0);
  BaseImage_Fill(&wide, 0x30, 0x60, 0x90, 255);
  const int graph = CreateGraphFromBaseImage(&wide);
  BaseImage_Free(&wide);
  ASSERT_GT(graph, 0);
  // Tiles 2 pixels high over a rectangle 11,000 pixels across: the
  // grid takes all 4095 rows and columns.
  ASSERT_EQ(DrawGraphTiled(0, 0, 8000, 8000, 0, 0, 1.0, 0.0, graph, 0), 0);
  EXPECT_EQ(CountOther(0x306090), 0);
  DeleteGraphHandle(graph);
}

// Every filter kind with its parameters at the ends of the int range; no
// conversion may leave its type (the sanitizer stops the program if one does).
TEST_P(LibraryCallArgumentTest, FiltersTakeParametersAtTheEndsOfTheRange) {
  const int graph = FilledGraph(8, 8, 0x406080);
  ASSERT_GT(graph, 0);
  for (const int v : {INT_MAX, INT_MIN, -1}) {
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Mono), v, v);
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Gauss), 16, v);
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::BrightClip), 2, v, 1, v, v);
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::BrightnessScale), v, v);
    for (const int kind : {static_cast<int>(GraphFilterType::Hsb), static_cast<int>(GraphFilterType::Hsb_PMA)}) {
      for (const int hueKind : {0, 1}) {
        ApplyGraphFilter(graph, kind, hueKind, v, v, v);
        ApplyGraphFilter(graph, kind, hueKind, 0, 0, v);
      }
    }
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Level), v, v, v, v, v);
    for (const int kind : {static_cast<int>(GraphFilterType::TwoColor), static_cast<int>(GraphFilterType::TwoColor_PMA)}) {
      ApplyGraphFilter(graph, kind, v, v, v, v, v);
      ApplyGraphFilter(graph, kind, v, 0, 255, 0xFFFFFF, 255);
    }
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Replacement), v, v, v, v, v, v, v, v);
  }
  DeleteGraphHandle(graph);
}

TEST_P(LibraryCallArgumentTest, TiledDrawsTakeScalesAndAnglesOfAnySize) {
  const int graph = FilledGraph(16, 16, 0x00FF00);
  ASSERT_GT(graph, 0);
  // Scales and angles at the ends of the range, over the whole screen; at
  // 1e-4 the grid is 4,095 tiles a side, each far under a pixel.
  for (const double scale : {kNaN, kInf, -kInf, 1e30, -1e30, 1e-30, 1e-4, 0.0, 0.05}) {
    for (const double angle : {0.0, kNaN, kInf, 1e30, 0.5}) {
      const int result = DrawGraphTiled(0, 0, 640, 480, 3, 5, scale, angle, graph, 1);
      EXPECT_TRUE(result == 0 || result == -1) << scale << " " << angle;
    }
  }
  DeleteGraphHandle(graph);
}

// Tiles of 1/250 of a pixel: the grid stops at 4,095 a side, 16.38 pixels
// about the centre, from 320 - 2,047 x 0.004 = 311.812 to 328.192 on x and
// from 231.812 to 248.192 on y. Those millions of tiles fill that square and
// nothing else: every renderer lights the pixels whose centres it holds
// (312 to 327, 232 to 247).
// Turned by half a radian about the centre, the square covers every pixel
// centre within 7.5 of it on a device and nothing beyond 12 on either
// renderer (the software renderer's truncated corners of turned tiles leave
// gaps, with or without tiles skipped).
TEST_P(LibraryCallArgumentTest, TilesFarUnderAPixelStillFillTheirGrid) {
  const int graph = FilledGraph(1, 1, 0xFFFFFF);
  ASSERT_GT(graph, 0);
  const int first = 312;
  ASSERT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.004, 0.0, graph, 1), 0);
  std::vector<std::uint32_t> pixels = Rows(0, 480);
  ASSERT_EQ(pixels.size(), 640u * 480u);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= first && x <= 327 && y >= first - 80 && y <= 247;
      ASSERT_EQ(pixels[y * 640 + x], inside ? 0xFFFFFFu : 0u) << x << ", " << y;
    }
  }
  Paint(0x000000);
  ASSERT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.004, 0.5, graph, 1), 0);
  pixels = Rows(0, 480);
  for (int y = 220; y < 260; ++y) {
    for (int x = 300; x < 340; ++x) {
      const double distance = std::hypot(x + 0.5 - 320.0, y + 0.5 - 240.0);
      if (distance < 7.5 && !OnSoftware()) EXPECT_EQ(pixels[y * 640 + x], 0xFFFFFFu) << x << ", " << y;
      if (distance > 12.0) EXPECT_EQ(pixels[y * 640 + x], 0u) << x << ", " << y;
    }
  }
  DeleteGraphHandle(graph);
}

// Draws that reach past the int range's ends over the whole screen. Turned
// ones grow their box by a few pixels for the mask, a tiled one centres its
// grid on the middle of its rectangle: both sums are taken past the range's
// ends. Under an open mask each draw still covers every pixel.
TEST_P(LibraryCallArgumentTest, DrawsReachingPastTheIntRangeCoverTheScreenUnderAMask) {
  const int graph = FilledGraph(16, 16, 0x00FF00);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(0), 0);
  const std::vector<std::pair<const char*, std::function<int()>>> draws = {
      {"turned", [&] { return DrawGraphRotatedF(320.0f, 240.0f, 1e9, 0.4, graph, 0); }},
      {"turned, fast", [&] { return DrawGraphRotatedFastF(320.0f, 240.0f, 1e9f, 0.4f, graph, 0); }},
      // The graph's right half lies past INT_MAX, its left half over the screen.
      {"turned, its centre past the range's end", [&] { return DrawGraphRotatedF(3e9f, 240.0f, 4e8, 0.0, graph, 0); }},
      {"tiled over the whole range",
       [&] { return DrawGraphTiled(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 1.0, 0.0, graph, 0); }},
  };
  for (const auto& [name, draw] : draws) {
    Paint(0x000000);
    EXPECT_EQ(draw(), 0) << name;
    EXPECT_EQ(CountOther(0x00FF00), 0) << name;
  }
  ASSERT_EQ(ReleaseMaskScreen(), 0);
  DeleteGraphHandle(graph);
}

// The source rectangle of a rectangle draw near the int range's end: a
// device graph of one piece is drawn with texture coordinates past its
// right or bottom edge, where every pixel of a row (or a column) samples
// the same texel; the other graphs go through a sub-graph, which refuses it.
TEST_P(LibraryCallArgumentTest, RectangleDrawsFromNearTheIntRangesEndSampleOneTexel) {
  const int graph = FilledGraph(16, 16, 0x0000FF);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(FillGraphRect(graph, 0, 0, 1, 16, 255, 0, 0, 255), 0);
  ASSERT_EQ(FillGraphRect(graph, 0, 0, 16, 1, 255, 0, 0, 255), 0);
  struct Case {
    int srcX, srcY;
  };
  for (const Case c : {Case{INT_MAX, 0}, Case{0, INT_MAX}, Case{INT_MAX - 4, INT_MAX - 4}}) {
    Paint(0x000000);
    const int result = DrawGraphRectF(100.0f, 100.0f, c.srcX, c.srcY, 16, 16, graph, 0);
    if (OnSoftware()) {
      EXPECT_EQ(result, -1) << c.srcX << " " << c.srcY;
      continue;
    }
    EXPECT_EQ(result, 0) << c.srcX << " " << c.srcY;
    // Along an axis whose source lies past the graph the colour stays the same.
    for (int y = 100; y < 116; ++y) {
      for (int x = 100; x < 116; ++x) {
        const int sameX = c.srcX > 16 ? 100 : x;
        const int sameY = c.srcY > 16 ? 100 : y;
        ASSERT_EQ(Pixel(x, y), Pixel(sameX, sameY)) << c.srcX << " " << c.srcY << " at " << x << ", " << y;
      }
    }
  }
  DeleteGraphHandle(graph);
}

TEST_P(LibraryCallArgumentTest, LinesAtTheEndsOfTheRangeStayInTheirType) {
  const int white = 0xFFFFFF;
  for (const int t : {1, 2, 3, 4, 1000, INT_MAX, -5}) {
    DrawLineSegment(INT_MAX, 0, 0, INT_MAX, white, t);
    DrawLineSegment(INT_MIN, INT_MIN, INT_MAX, INT_MAX, white, t);
    DrawLineSegment(0, 10, INT_MAX, 10, white, t);
    DrawLineSegment(10, INT_MIN, 10, INT_MAX, white, t);
  }
  DrawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, white, 0);
  DrawTriangleShape(INT_MIN, 0, INT_MAX, 0, 0, INT_MAX, white, 1);
  DrawTriangleShape(INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0, white, 0);
}

// Graph draws whose corners are not numbers or infinite. The software
// renderer truncates such a corner to 0; a device drops each triangle
// with a corner that is not a finite number and draws the others.
TEST_P(LibraryCallArgumentTest, DrawsWithCornersThatAreNotFiniteNumbers) {
  const int graph = FilledGraph(16, 16, 0xFFFFFF);
  ASSERT_GT(graph, 0);
  const float odd[] = {static_cast<float>(kNaN), static_cast<float>(kInf), static_cast<float>(-kInf)};
  for (const float v : odd) {
    Paint(0x000000);
    EXPECT_EQ(DrawGraphOnQuadF(v, 10.0f, 100.0f, 10.0f, 100.0f, 100.0f, 10.0f, 100.0f, graph, 0), 0) << v;
    EXPECT_EQ(DrawGraphOnQuadF(10.0f, 10.0f, 100.0f, v, 100.0f, 100.0f, 10.0f, 100.0f, graph, 0), 0) << v;
    const GraphVertex corners[4] = {{v, 10, 0, 0}, {100, 10, 1, 0}, {10, 100, 0, 1}, {100, 100, 1, 1}};
    EXPECT_EQ(DrawGraphRectList(GraphRectList{1, corners, graph, 0}), 0) << v;
    if (OnSoftware()) continue;
    // Only triangles whose corners are all finite show, inside the quad.
    for (int y = 0; y < 480; y += 8) {
      for (int x = 0; x < 640; x += 8) {
        if (x < 10 || x >= 100 || y < 10 || y >= 100) ASSERT_EQ(Pixel(x, y), 0u) << v << " at " << x << ", " << y;
      }
    }
  }
  DeleteGraphHandle(graph);
}

// Box outlines with a corner at an end of the int range: the far edges one
// pixel inside the corners lie past the range's end and stay off the
// screen, where a wrapped edge would come back across it.
TEST_P(LibraryCallArgumentTest, BoxOutlinesWithCornersAtTheRangesEndsStayOffTheScreen) {
  const int white = 0xFFFFFF;
  struct Case {
    int x1, y1, x2, y2;
  };
  for (const Case c : {Case{INT_MIN, 10, INT_MIN, 20}, Case{10, INT_MIN, 20, INT_MIN}, Case{0, INT_MAX, 100, INT_MAX},
                       Case{INT_MAX, 0, INT_MAX, 100}}) {
    Paint(0x000000);
    EXPECT_EQ(DrawRect(c.x1, c.y1, c.x2, c.y2, white, 0), 0);
    EXPECT_EQ(CountOther(0x000000), 0) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
  }
  // Reaching left from x 10 to the range's start: nothing right of it.
  Paint(0x000000);
  EXPECT_EQ(DrawRect(10, 10, INT_MIN, 20, white, 0), 0);
  for (int y = 0; y < 40; ++y) EXPECT_EQ(Pixel(100, y), 0u) << y;
}

// Circles and ellipses far larger than the screen: only what reaches the
// draw area is traced, a ring around the whole screen leaves it untouched,
// a disc around it fills it, and a negative thickness is refused.
TEST_P(LibraryCallArgumentTest, HugeCirclesAndEllipsesDrawOnlyWhatReachesTheScreen) {
  const int white = 0xFFFFFF;
  for (const int r : {1 << 30, INT_MAX}) {
    for (const int t : {1, 3, 1000}) {
      EXPECT_EQ(DrawCircleShape(320, 240, r, white, 0, t), 0) << r << " " << t;
      EXPECT_EQ(DrawEllipseShape(320, 240, r, r / 2, white, 0, t), 0) << r << " " << t;
    }
  }
  // A thickness that closes the hole of an ellipse draws nothing.
  DrawEllipseShape(320, 240, 100, 50, white, 0, INT_MAX);
  EXPECT_EQ(CountOther(0x000000), 0);
  EXPECT_EQ(DrawCircleShape(320, 240, 100, white, 0, INT_MAX), 0);
  EXPECT_EQ(CountOther(0xFFFFFF), 0);
  Paint(0x000000);
  for (const int t : {-1, -4, INT_MIN}) {
    EXPECT_EQ(DrawCircleShape(320, 240, 100, white, 0, t), -1) << t;
    EXPECT_EQ(DrawEllipseShape(320, 240, 100, 50, white, 0, t), -1) << t;
  }
  EXPECT_EQ(CountOther(0x000000), 0);
  EXPECT_EQ(DrawCircleShape(320, 240, 1 << 30, white, 1, 1), 0);
  EXPECT_EQ(CountOther(0xFFFFFF), 0);
  Paint(0x000000);
  EXPECT_EQ(DrawEllipseShape(320, 240, INT_MAX, 1 << 30, white, 1, 1), 0);
  EXPECT_EQ(CountOther(0xFFFFFF), 0);
}

// A circle so large that its edge crosses the screen almost straight: the
// edge is drawn where it crosses, as for any circle.
TEST_P(LibraryCallArgumentTest, TheEdgeOfAHugeCircleIsDrawnWhereItCrossesTheScreen) {
  const int white = 0xFFFFFF;
  const int r = 1 << 30;
  for (const int t : {1, 3}) {
    Paint(0x000000);
    ASSERT_EQ(DrawCircleShape(320, 240 + r, r, white, 0, t), 0) << t;
    EXPECT_EQ(Pixel(320, 240), 0xFFFFFFu) << t;
    EXPECT_EQ(Pixel(0, 240), 0xFFFFFFu) << t;
    EXPECT_EQ(Pixel(320, 230), 0x000000u) << t;
    EXPECT_EQ(Pixel(320, 250), 0x000000u) << t;
    Paint(0x000000);
    ASSERT_EQ(DrawCircleShape(100 - r, 200, r, white, 0, t), 0) << t;
    EXPECT_EQ(Pixel(100, 200), 0xFFFFFFu) << t;
    EXPECT_EQ(Pixel(100, 0), 0xFFFFFFu) << t;
    EXPECT_EQ(Pixel(110, 200), 0x000000u) << t;
    // An ellipse's walk has no shortcut: one of a hundred thousand pixels is
    // walked and drawn, one of a billion refused.
    Paint(0x000000);
    ASSERT_EQ(DrawEllipseShape(320, 240 + 100000, 200000, 100000, white, 0, t), 0) << t;
    EXPECT_EQ(Pixel(320, 240), 0xFFFFFFu) << t;
    EXPECT_EQ(Pixel(320, 250), 0x000000u) << t;
    EXPECT_EQ(DrawEllipseShape(320, 240 + r / 2, r, r / 2, white, 0, t), -1) << t;
  }
}

// A flat ellipse's walk takes about M * M / m steps for the radii M and m
// (the short one): a flat one of a few thousand pixels is drawn, one whose
// walk would take minutes is refused, and so is a thick ring whose hole is
// that flat.
TEST_P(LibraryCallArgumentTest, FlatEllipsesAreDrawnUnlessTheirWalkWouldTakeMinutes) {
  const int white = 0xFFFFFF;
  Paint(0x000000);
  ASSERT_EQ(DrawEllipseShape(320, 240, 1000, 1, white, 0, 1), 0);
  // Its edge crosses the screen in the rows next to the centre's.
  auto edgeNearCentreRow = [](int x) {
    return Pixel(x, 239) == 0xFFFFFFu || Pixel(x, 240) == 0xFFFFFFu || Pixel(x, 241) == 0xFFFFFFu;
  };
  EXPECT_TRUE(edgeNearCentreRow(320));
  EXPECT_TRUE(edgeNearCentreRow(0));
  EXPECT_EQ(Pixel(320, 230), 0x000000u);
  Paint(0x000000);
  EXPECT_EQ(DrawEllipseShape(320, 240, 100000, 1, white, 0, 1), -1);
  EXPECT_EQ(DrawEllipseShape(320, 240, 1, 100000, white, 1, 1), -1);
  EXPECT_EQ(DrawEllipseShape(320, 240, 100000, 50, white, 0, 98), -1);
  EXPECT_EQ(CountOther(0x000000), 0);
}


// The walk skips the steps whose rows miss the screen, starting again from
// a closed form of its state: the same circle moved down draws the same
// pixels, wherever the skipping starts and ends.
TEST_P(LibraryCallArgumentTest, ASkippedCircleWalkDrawsWhatTheWholeWalkDraws) {
  const int white = 0xFFFFFF;
  struct Form {
    int fill, thickness;
  };
  for (const Form form : {Form{0, 1}, Form{1, 1}, Form{0, 3}, Form{0, 8}}) {
    for (const int r : {3000, 100000}) {
      std::vector<std::uint32_t> rows[2];
      const int tops[2] = {20, 300};
      for (int i = 0; i < 2; ++i) {
        Paint(0x000000);
        ASSERT_EQ(DrawCircleShape(320, tops[i] + r, r, white, form.fill, form.thickness), 0);
        rows[i] = Rows(tops[i] - 10, 150);
      }
      EXPECT_EQ(rows[0], rows[1]) << form.fill << " " << form.thickness << " " << r;
      EXPECT_NE(std::count(rows[0].begin(), rows[0].end(), 0xFFFFFFu), 0);
    }
  }
}

TEST_P(LibraryCallArgumentTest, TextDrawsTakeScalesAnglesAndPlacesOfAnySize) {
  const int font = CreateFontHandleByName(nullptr, 16, 3, DX_FONTTYPE_NORMAL, -1, -1, 0);
  ASSERT_GE(font, 0);
  const double odd[] = {kNaN, kInf, -kInf, 1e30, -1e30, 0.0};
  for (const double v : odd) {
    const float f = static_cast<float>(v);
    DrawTextScaledWithFont(f, 10.0f, 1.0, 1.0, "Ab", 0xFFFFFF, font);
    DrawTextScaledWithFont(10.0f, f, 1.0, 1.0, "Ab", 0xFFFFFF, font, 0, 1);
    DrawTextScaledWithFont(10.0f, 10.0f, v, 1.0, "Ab", 0xFFFFFF, font);
    DrawTextScaledWithFont(10.0f, 10.0f, 1.0, v, "Ab", 0xFFFFFF, font, 0, 1);
    DrawTextScaledWithFont(10.0f, 10.0f, v, v, "Ab", 0xFFFFFF, font, 0xFF0000);
    DrawTextRotatedWithFont(10, 10, v, 1.0, 0.0, 0.0, 0.5, 0xFFFFFF, font, 0, 0, "Ab");
    DrawTextRotatedWithFont(10, 10, 1.0, v, 0.0, 0.0, 0.5, 0xFFFFFF, font, 0, 1, "Ab");
    DrawTextRotatedWithFont(10, 10, 1.0, 1.0, v, v, 0.5, 0xFFFFFF, font, 0, 0, "Ab");
    DrawTextRotatedWithFont(10, 10, 1.0, 1.0, 0.0, 0.0, v, 0xFFFFFF, font, 0, 0, "Ab");
    DrawTextRotatedWithFont(INT_MAX, INT_MIN, 2.0, 2.0, 0.0, 0.0, 0.0, 0xFFFFFF, font, 0, 0, "Ab");
  }
  for (const int spacing : {1 << 30, INT_MAX, INT_MIN, -(1 << 30)}) {
    ASSERT_EQ(SetFontHandleSpacing(spacing, font), 0);
    DrawTextWithFont(0, 0, "Abc", 0xFFFFFF, font);
    DrawTextWithFont(0, 0, "Abc", 0xFFFFFF, font, 0, 1);
    DrawTextScaledWithFont(0.0f, 0.0f, 2.0, 2.0, "Abc", 0xFFFFFF, font);
    DrawTextRotatedWithFont(0, 0, 2.0, 2.0, 0.0, 0.0, 0.5, 0xFFFFFF, font, 0, 0, "Abc");
    MeasureTextWidth("Abc", -1, font);
    MeasureTextWidth("Abc", -1, font, 1);
    ASSERT_EQ(SetDefaultFontSpacing(spacing), 0);
    DrawTextDefaultFont(0, 0, "Abc", 0xFFFFFF);
    MeasureTextWidthDefaultFont("Abc", -1);
  }
  SetDefaultFontSpacing(0);
  Handle_Delete(font);
}

// Text starting at an end of the int range with a spacing as wide as the
// range puts its next glyph past that end: the glyph stays off the screen
// instead of coming round to its other side.
TEST_P(LibraryCallArgumentTest, GlyphsPastTheEndOfTheIntRangeStayOffTheScreen) {
  const int font = CreateFontHandleByName(nullptr, 16, 3, DX_FONTTYPE_NORMAL, -1, -1, 0);
  ASSERT_GE(font, 0);
  struct Case {
    int x, spacing;
  };
  for (const Case c : {Case{INT_MAX, INT_MAX}, Case{INT_MAX - 20, INT_MAX}, Case{INT_MIN, INT_MIN}}) {
    ASSERT_EQ(SetFontHandleSpacing(c.spacing, font), 0);
    Paint(0x000000);
    DrawTextWithFont(c.x, 10, "WWWW", 0xFFFFFF, font);
    const std::vector<std::uint32_t> rows = Rows(0, 40);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 0x000000u), static_cast<long>(rows.size()))
        << c.x << " " << c.spacing;
  }
  Handle_Delete(font);
}

// A font file's height adjustment lifts each line by half of it (moves it
// left when vertical): text at the end of the int range is lifted past it,
// and stays off the screen on every path.
TEST_P(LibraryCallArgumentTest, ALiftPastTheEndOfTheIntRangeKeepsTextOffTheScreen) {
  testsupport::FontDataSpec described;
  described.heightAdjust = 60000;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"########", "########"}, 1, 0, 0, 9)};
  const testsupport::Bytes image = testsupport::MakeFontDataFile(described);
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  const int font = CreateFontHandleFromData(&settings, image.data(), static_cast<int>(image.size()), 0, -1, 0);
  ASSERT_GE(font, 0);
  Paint(0x000000);
  DrawTextWithFont(10, INT_MIN, "AA", 0xFFFFFF, font);
  DrawTextWithFont(INT_MIN, 10, "AA", 0xFFFFFF, font, 0, 1);
  DrawTextRotatedWithFont(10, INT_MIN, 1.0, 1.0, 0.0, 0.0, 0.0, 0xFFFFFF, font, 0, 0, "AA");
  DrawTextRotatedWithFont(INT_MIN, 10, 1.0, 1.0, 0.0, 0.0, 0.0, 0xFFFFFF, font, 0, 1, "AA");
  EXPECT_EQ(CountOther(0x000000), 0);
  // Under a mask the text's block is measured first; the adjustment past
  // the height makes its line height negative, and lines far apart make the
  // block as tall as the int range.
  ASSERT_EQ(SetFontHandleLineSpacing(INT_MAX, font), 0);
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(EnableMaskScreen(1), 0);
  DrawTextWithFont(10, 10, "A\nA\nA", 0xFFFFFF, font);
  DrawTextWithFont(10, 10, "A\nA\nA", 0xFFFFFF, font, 0, 1);
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  EXPECT_EQ(CountOther(0x000000), 0);
  Handle_Delete(font);
}

TEST_P(LibraryCallArgumentTest, KeyInputDrawsTakeScalesOfAnySize) {
  const int input = CreateKeyInput(20, 1, 0, 0, 0, 0);
  ASSERT_GE(input, 0);
  ASSERT_EQ(SetKeyInputText(input, "Abc"), 0);
  ASSERT_EQ(ActivateKeyInput(input), 0);
  for (const double v : {kNaN, kInf, -kInf, 1e30, -1e30, 0.0}) {
    DrawKeyInputTextEx(10, 10, 1, v, 1.0, input, 0);
    DrawKeyInputTextEx(10, 10, 1, 1.0, v, input, 0);
    DrawKeyInputTextEx(10, 10, 1, v, v, input, 1);
  }
  DrawKeyInputTextEx(INT_MAX, INT_MIN, 1, 2.0, 2.0, input, 0);
  ReleaseKeyInput(input);
}

TEST_P(LibraryCallArgumentTest, AFontSizeBeyondSixteenBitsIsRefusedOnEveryRenderer) {
  for (const int size : {INT_MAX, 1 << 20, 65536}) {
    const int font = CreateFontHandleByName(nullptr, size, 3, DX_FONTTYPE_NORMAL, -1, -1, 0);
    EXPECT_EQ(font, -1) << size;
    if (font >= 0) Handle_Delete(font);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, LibraryCallArgumentTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
