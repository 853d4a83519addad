// A texel-coded graph placed by every public draw that can put it on whole
// pixels, on the software renderer and both record devices started as the
// program starts them: each texel shows in its own pixels, no texel twice
// and none from outside the asked rectangle. A Direct3D 9 pixel's centre
// lies on its whole coordinate, so every draw there moves its corners half
// a pixel; at a half-pixel position every device pixel centre lies on a
// texel border, where mirrored and turned draws must still pick the texel
// that begins there on the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

// Texel (x, y) of a graph: red names the column, green the row.
std::uint32_t Texel(int x, int y) {
  return static_cast<std::uint32_t>(0x20 + x * 0x18) << 16 | static_cast<std::uint32_t>(0x20 + y * 0x18) << 8 | 0x80;
}

// The texels a draw shows: the rectangle (x, y, width, height) of the
// graph, mirrored when asked, spread evenly over the lit pixels.
struct Source {
  int x = 0, y = 0, width = 4, height = 4;
  bool mirrorX = false, mirrorY = false;
  bool quarterTurn = false;  // turned a quarter clockwise: columns run down the screen
};

class GraphPlacementTest : public windowtest::EachRendererFixture {
 protected:
  void SetUp() override {
    BuildSineTable();
    ASSERT_NO_FATAL_FAILURE(EachRendererFixture::SetUp());
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    graph_ = MakeGraph(4, 4);
    sheet_ = MakeGraph(8, 4);
    ASSERT_GT(graph_, 0);
    ASSERT_GT(sheet_, 0);
    odd = MakeGraph(5, 3);
    mixed = MakeGraph(5, 4);
    ASSERT_GT(odd, 0);
    ASSERT_GT(mixed, 0);
  }
  static int MakeGraph(int width, int height) {
    BASEIMAGE image{};
    if (BaseImage_CreateXRGB8(width, height, &image) != 0) return -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = Texel(x, y);
        BaseImage_SetPixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                           static_cast<int>(c & 0xFF), 255);
      }
    const int graph = CreateGraphFromBaseImage(&image);
    BaseImage_Free(&image);
    return graph;
  }
  // Draws on black and checks the 32 x 32 pixels from (0, 0): inside
  // (left, top, width, height) the pixels show `source` evenly (`tiled`:
  // the 4 x 4 graph repeats at its own size), black elsewhere.
  void Expect(const char* what, int (*draw)(int graph, int sheet), int left, int top, int width, int height,
              Source source = {}, bool tiled = false) {
    SCOPED_TRACE(what);
    ASSERT_EQ(DrawRect(0, 0, 32, 32, 0, 1), 0);
    ASSERT_EQ(draw(graph_, sheet_), 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool inside = x >= left && x < left + width && y >= top && y < top + height;
        std::uint32_t want = 0;
        if (inside && tiled) want = Texel((x - left) % 4, (y - top) % 4);
        if (inside && !tiled) {
          int sx = (x - left) * source.width / width, sy = (y - top) * source.height / height;
          if (source.quarterTurn) {
            sx = (y - top) * source.width / height;
            sy = source.height - 1 - (x - left) * source.height / width;
          }
          if (source.mirrorX) sx = source.width - 1 - sx;
          if (source.mirrorY) sy = source.height - 1 - sy;
          want = Texel(source.x + sx, source.y + sy);
        }
        ASSERT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF, want) << x << ", " << y;
      }
  }

  int graph_ = -1;
  int sheet_ = -1;  // 8 x 4: two 4 x 4 cells side by side
  // Graphs of odd sides, for the turned draws.
  static inline int odd = -1;    // 5 x 3
  static inline int mixed = -1;  // 5 x 4
};

// Two full turns leave the sine a float's rounding away from 0: the corners
// are the unturned ones to well under a pixel's thousandth.
constexpr double kTwoTurns = 4 * std::numbers::pi;

TEST_P(GraphPlacementTest, EachTexelLandsOnItsOwnPixels) {
  Expect(
      "at", [](int g, int) { return DrawGraphAt(10, 10, g, 0); }, 10, 10, 4, 4);
  Expect(
      "at, float", [](int g, int) { return DrawGraphAtF(10.0f, 10.0f, g, 0); }, 10, 10, 4, 4);
  Expect(
      "stretched", [](int g, int) { return DrawGraphStretched(10, 10, 18, 14, g, 0); }, 10, 10, 8, 4);
  Expect(
      "quad", [](int g, int) { return DrawGraphOnQuadF(10, 10, 14, 10, 14, 14, 10, 14, g, 0); }, 10, 10, 4, 4);
  Expect(
      "quad, stretched", [](int g, int) { return DrawGraphOnQuadF(10, 10, 18, 10, 18, 18, 10, 18, g, 0); }, 10, 10, 8,
      8);
  // The grid centres a tile on the rectangle's centre (16, 16).
  Expect(
      "tiled", [](int g, int) { return DrawGraphTiled(10, 10, 22, 22, 0, 0, 1.0, 0.0, g, 0); }, 10, 10, 12, 12, {},
      true);
  Expect(
      "turned", [](int g, int) { return DrawGraphRotatedF(12.0f, 12.0f, 1.0, kTwoTurns, g, 0); }, 10, 10, 4, 4);
  Expect(
      "turned about a point, stretched",
      [](int g, int) { return DrawGraphRotatedXY(10, 10, 0, 0, 2.0, 1.0, kTwoTurns, g, 0); }, 10, 10, 8, 4);
  Expect(
      "turned about a point, stretched, fast",
      [](int g, int) { return DrawGraphRotatedXYFast(10, 10, 0, 0, 2.0f, 1.0f, static_cast<float>(kTwoTurns), g, 0); },
      10, 10, 8, 4);
}

// Drawn at a half or quarter pixel the texels stay whole and in their own
// pixels (every renderer takes the position's whole part here); mirrored,
// the pixel on each border shows the texel that begins there on the
// screen, never the one past the asked rectangle.
TEST_P(GraphPlacementTest, FractionalAndMirroredDrawsShowEachTexelOnce) {
  struct Case {
    const char* what;
    int (*draw)(int graph, int sheet);
    int left, top, width, height;
    Source source;
  };
  const Case cases[] = {
      {"sheet cell at a half pixel",
       [](int, int s) { return DrawGraphRectF(10.5f, 10.5f, 4, 0, 4, 4, s, 0); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4}},
      {"sheet cell at a quarter pixel",
       [](int, int s) { return DrawGraphRectF(10.25f, 10.25f, 4, 0, 4, 4, s, 0); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4}},
      {"sheet cell mirrored",
       [](int, int s) { return DrawGraphRectF(20.0f, 20.0f, 1, 0, 2, 2, s, 0, 1, 0); },
       20,
       20,
       2,
       2,
       {1, 0, 2, 2, true, false}},
      {"sheet cell mirrored both ways at a half pixel",
       [](int, int s) { return DrawGraphRectF(10.5f, 10.5f, 4, 0, 4, 4, s, 0, 1, 1); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4, true, true}},
      {"quad at a half pixel",
       [](int g, int) { return DrawGraphOnQuadF(10.5f, 10.5f, 14.5f, 10.5f, 14.5f, 14.5f, 10.5f, 14.5f, g, 0); },
       10,
       10,
       4,
       4,
       {}},
      {"quad mirrored at a half pixel",
       [](int g, int) { return DrawGraphOnQuadF(14.5f, 10.5f, 10.5f, 10.5f, 10.5f, 14.5f, 14.5f, 14.5f, g, 0); },
       10,
       10,
       4,
       4,
       {0, 0, 4, 4, true, false}},
      {"flipped at a half pixel",
       [](int g, int) { return DrawGraphFlippedF(10.5f, 10.5f, g, 0, 1, 1); },
       10,
       10,
       4,
       4,
       {0, 0, 4, 4, true, true}},
      {"turned with a turn flag of 2",
       [](int g, int) { return DrawGraphRotatedF(12.0f, 12.0f, 1.0, 0.0, g, 0, 2, 0); },
       10,
       10,
       4,
       4,
       {0, 0, 4, 4, true, false}},
      {"turned with a turn flag of -1, fast",
       [](int g, int) { return DrawGraphRotatedFastF(12.0f, 12.0f, 1.0f, 0.0f, g, 0, 0, -1); },
       10,
       10,
       4,
       4,
       {0, 0, 4, 4, false, true}},
      {"stretched mirrored at a half pixel",
       [](int g, int) { return DrawGraphStretchedF(18.5f, 10.5f, 10.5f, 18.5f, g, 0); },
       10,
       10,
       8,
       8,
       {0, 0, 4, 4, true, false}},
  };
  for (const Case& c : cases) Expect(c.what, c.draw, c.left, c.top, c.width, c.height, c.source);
}

// A graph whose width is no power of two keeps its texture coordinates
// inexact (k / 100 has no exact float): at a half pixel each pixel centre
// still takes the texel that begins there, forwards and mirrored.
TEST_P(GraphPlacementTest, EveryTexelOfAWideGraphShowsOnceAtAHalfPixel) {
  constexpr int kWidth = 100;
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(kWidth, 1, &image), 0);
  for (int x = 0; x < kWidth; ++x) BaseImage_SetPixel(&image, x, 0, 2 * x, 0x40, 0x80, 255);
  const int wide = CreateGraphFromBaseImage(&image);
  BaseImage_Free(&image);
  ASSERT_GT(wide, 0);
  struct Case {
    const char* what;
    int (*draw)(int graph);
    bool mirrored;
  };
  const Case cases[] = {
      {"quad", [](int g) { return DrawGraphOnQuadF(10.5f, 10.5f, 110.5f, 10.5f, 110.5f, 11.5f, 10.5f, 11.5f, g, 0); },
       false},
      {"quad mirrored",
       [](int g) { return DrawGraphOnQuadF(110.5f, 10.5f, 10.5f, 10.5f, 10.5f, 11.5f, 110.5f, 11.5f, g, 0); }, true},
      {"flipped", [](int g) { return DrawGraphFlippedF(10.5f, 10.5f, g, 0, 1, 0); }, true},
      {"rectangle", [](int g) { return DrawGraphRectF(10.5f, 10.5f, 0, 0, kWidth, 1, g, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(DrawRect(0, 0, 128, 16, 0, 1), 0);
    ASSERT_EQ(c.draw(wide), 0);
    for (int x = 8; x < 114; ++x) {
      std::uint32_t want = 0;
      if (x >= 10 && x < 10 + kWidth) {
        const int texel = c.mirrored ? kWidth - 1 - (x - 10) : x - 10;
        want = static_cast<std::uint32_t>(2 * texel) << 16 | 0x4080;
      }
      ASSERT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, 10)) & 0xFFFFFF, want) << x;
    }
  }
}

// A turned graph of odd sides sits with its middle texel on the position's
// pixel and an even side on the pixel's edge, in the exact and the fast
// form alike (they differ only in their sine table). Unturned, every
// renderer agrees; a quarter turn is held on the devices, whose turned
// walk is the quad's own.
TEST_P(GraphPlacementTest, TurnedGraphsOfOddSidesSitOnThePositionsPixel) {
  struct Case {
    const char* what;
    int (*draw)(int graph, int sheet);
    int left, top, width, height;
    Source source;
  };
  constexpr double kQuarter = std::numbers::pi / 2;
  const Case unturned[] = {
      {"odd sides",
       [](int, int) { return DrawGraphRotatedF(12.0f, 12.0f, 1.0, 0.0, odd, 0); },
       10,
       11,
       5,
       3,
       {0, 0, 5, 3}},
      {"odd sides, fast",
       [](int, int) { return DrawGraphRotatedFastF(12.0f, 12.0f, 1.0f, 0.0f, odd, 0); },
       10,
       11,
       5,
       3,
       {0, 0, 5, 3}},
      {"odd and even sides",
       [](int, int) { return DrawGraphRotatedF(12.0f, 12.0f, 1.0, 0.0, mixed, 0); },
       10,
       10,
       5,
       4,
       {0, 0, 5, 4}},
      {"odd and even sides, fast",
       [](int, int) { return DrawGraphRotatedFastF(12.0f, 12.0f, 1.0f, 0.0f, mixed, 0); },
       10,
       10,
       5,
       4,
       {0, 0, 5, 4}},
      {"odd sides at a quarter pixel, fast",
       [](int, int) { return DrawGraphRotatedFastF(12.25f, 12.25f, 1.0f, 0.0f, odd, 0); },
       10,
       11,
       5,
       3,
       {0, 0, 5, 3}},
  };
  for (const Case& c : unturned) Expect(c.what, c.draw, c.left, c.top, c.width, c.height, c.source);
  if (OnSoftware()) return;
  const Case turned[] = {
      {"odd sides, a quarter turn",
       [](int, int) { return DrawGraphRotatedF(12.0f, 12.0f, 1.0, kQuarter, odd, 0); },
       11,
       10,
       3,
       5,
       {0, 0, 5, 3, false, false, true}},
      {"odd sides, a quarter turn, fast",
       [](int, int) { return DrawGraphRotatedFastF(12.0f, 12.0f, 1.0f, static_cast<float>(kQuarter), odd, 0); },
       11,
       10,
       3,
       5,
       {0, 0, 5, 3, false, false, true}},
      {"even sides, a quarter turn at a quarter pixel",
       [](int g, int) { return DrawGraphRotatedF(12.25f, 12.25f, 1.0, kQuarter, g, 0); },
       10,
       10,
       4,
       4,
       {0, 0, 4, 4, false, false, true}},
      {"odd sides, a quarter turn at a quarter pixel",
       [](int, int) { return DrawGraphRotatedF(12.25f, 12.25f, 1.0, kQuarter, odd, 0); },
       11,
       10,
       3,
       5,
       {0, 0, 5, 3, false, false, true}},
  };
  for (const Case& c : turned) Expect(c.what, c.draw, c.left, c.top, c.width, c.height, c.source);
}

// The caller's own vertex and rectangle lists take whole coordinates as
// pixel edges on both devices, as the graph draws do; the software
// renderer draws no lists: each call answers 0 and leaves the screen black.
TEST_P(GraphPlacementTest, ListsOnTheDevicesTakeWholeCoordinatesAsPixelEdges) {
  struct Case {
    const char* what;
    int (*draw)(int graph, int sheet);
    int left, top, width, height;
    Source source;
  };
  // The sheet's right cell, u from 0.5 to 1, as a strip of four vertices
  // from (x, y) (mirrored: its left and right u exchanged).
  static const auto strip = [](int sheet, float x, float y, bool mirror) {
    const float u0 = mirror ? 1.0f : 0.5f, u1 = mirror ? 0.5f : 1.0f;
    const Vertex2D v[4] = {{x, y, 0, 1, 255, 255, 255, 255, u0, 0},
                           {x + 4, y, 0, 1, 255, 255, 255, 255, u1, 0},
                           {x, y + 4, 0, 1, 255, 255, 255, 255, u0, 1},
                           {x + 4, y + 4, 0, 1, 255, 255, 255, 255, u1, 1}};
    return DrawVertexList2D(v, 4, 5, sheet, 0);
  };
  static const auto rect = [](int sheet, float x, float y, bool mirror) {
    const float u0 = mirror ? 1.0f : 0.5f, u1 = mirror ? 0.5f : 1.0f;
    const GraphVertex v[4] = {{x, y, u0, 0}, {x + 4, y, u1, 0}, {x, y + 4, u0, 1}, {x + 4, y + 4, u1, 1}};
    return DrawGraphRectList(GraphRectList{1, v, sheet, 0});
  };
  const Case cases[] = {
      {"vertex list", [](int, int s) { return strip(s, 10, 10, false); }, 10, 10, 4, 4, {4, 0, 4, 4}},
      {"vertex list at a half pixel",
       [](int, int s) { return strip(s, 10.5f, 10.5f, false); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4}},
      {"vertex list mirrored",
       [](int, int s) { return strip(s, 10, 10, true); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4, true, false}},
      {"rectangle list at a quarter pixel",
       [](int, int s) { return rect(s, 10.25f, 10.25f, false); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4}},
      {"rectangle list mirrored",
       [](int, int s) { return rect(s, 10, 10, true); },
       10,
       10,
       4,
       4,
       {4, 0, 4, 4, true, false}},
  };
  for (const Case& c : cases) {
    if (OnSoftware())
      Expect(c.what, c.draw, c.left, c.top, 0, 0);
    else
      Expect(c.what, c.draw, c.left, c.top, c.width, c.height, c.source);
  }
}

// A stretch whose first corner lies millions of pixels away, mirrored back
// towards the screen, still begins exactly at its near corner (16) across
// and down: past 2^23 a float holds no half pixel, so the near side must
// not be placed from the far corner with the half pixel already taken off.
// Odd far corners, where taking off the half rounds down.
TEST_P(GraphPlacementTest, AStretchFromAFarCornerBeginsAtItsNearCorner) {
  constexpr int kFar = 16189385;
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "across" : "down");
    ASSERT_EQ(DrawRect(0, 0, 32, 32, 0, 1), 0);
    ASSERT_EQ(
        across ? DrawGraphStretched(kFar, 4, 16, 20, graph_, 0) : DrawGraphStretched(4, kFar + 2, 20, 16, graph_, 0),
        0);
    // Pixel `along` the near side, `in` pixels from its edge (-1 outside).
    const auto pixel = [&](int along, int in) {
      return static_cast<std::uint32_t>(across ? GetDrawTargetPixel(16 + in, along)
                                               : GetDrawTargetPixel(along, 16 + in)) &
             0xFFFFFF;
    };
    for (int k = 4; k < 20; ++k) {
      EXPECT_EQ(pixel(k, -1), 0u) << k;
      EXPECT_EQ(pixel(k, 0), across ? Texel(3, (k - 4) / 4) : Texel((k - 4) / 4, 3)) << k;
    }
  }
}

// Turned tiles cover their rectangle without a gap: each tile's lower
// corners are the upper corners of the tile below it to the bit. Summed
// apart over thousands of tiles, two rows' shared side stood a rounding
// apart, and on Direct3D 9's 1/16-pixel grid the centre of pixel (2, 57)
// fell between them.
TEST_P(GraphPlacementTest, TurnedTilesLeaveNoPixelBetweenTwoRows) {
  const int wide = MakeGraph(32, 16);
  ASSERT_GT(wide, 0);
  ASSERT_EQ(DrawRect(0, 0, 32, 64, 0, 1), 0);
  ASSERT_EQ(DrawGraphTiled(4, 29, -23774, 62, 38, 19, 1.632, -3.973, wide, 0), 0);
  for (int y = 29; y < 62; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NE(GetDrawTargetPixel(x, y) & 0xFFFFFF, 0) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Renderers, GraphPlacementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
