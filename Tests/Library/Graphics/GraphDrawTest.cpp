// Drawing graphs: each draw call into the software screen matches the
// software renderer's kernel called directly with the same arguments, pixel
// for pixel, under more than one blend state; the region rules of the
// rectangle draw; tiled draws, bounded at small scales; and what a device
// back end is handed (subtract emulation, quads, tinted vertex lists).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxMemImgBlt.h"
#include "DxMemImgRotate.h"
#include "DxMemImgTriangle.h"
#include "Library/Graphics/GraphLoadFixture.h"

namespace {

using namespace GameLib;
using graphicstest::GraphColors;
using graphicstest::PatternPng;
using testsupport::SoftImage;
using testsupport::SoftImagesEqual;

constexpr std::uint32_t kBackground = 0x203040;

class GraphDrawTest : public graphicstest::GraphLoadTestBase {
 protected:
  int graph_ = -1;
  int width_ = 13;
  int height_ = 9;

  void StartWithGraph() {
    StartSoftwareScreen();
    const auto png = PatternPng(width_, height_);
    graph_ = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    ASSERT_GT(graph_, 0);
  }
  MEMIMG* Screen() { return &SoftwareDrawTargets.screen; }
  const MEMIMG* Source() { return &GetGraphHandleData(graph_)->softImage; }
};

// One draw call and the kernel call that must give the same pixels.
struct DrawCase {
  const char* name;
  std::function<int(int graph)> draw;
  std::function<void(MEMIMG* dest, const MEMIMG* src, int width, int height)> kernel;
};

// The kernel of a rectangle draw: the whole graph at (x, y) under the
// narrowed draw area.
std::function<void(MEMIMG*, const MEMIMG*, int, int)> WholeGraphIn(MemImgRect narrowed, int x, int y) {
  return [=](MEMIMG* d, const MEMIMG* s, int, int) {
    const MemImgRect whole = MemImgRenderState.drawArea;
    MemImg_SetDrawArea(&narrowed);
    MemImg_DrawImage(d, s, x, y, 1, nullptr);
    MemImg_SetDrawArea(&whole);
  };
}

std::vector<DrawCase> DrawCases() {
  return {
      {"at", [](int g) { return DrawGraphAt(100, 50, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int, int) { MemImg_DrawImage(d, s, 100, 50, 1, nullptr); }},
      // A float position goes to the first pixels whose centres it covers.
      {"at, float coordinates", [](int g) { return DrawGraphAtF(10.7f, -3.2f, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int, int) { MemImg_DrawImage(d, s, 11, -3, 1, nullptr); }},
      {"stretched with reversed corners", [](int g) { return DrawGraphStretched(100, 0, 0, 50, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int, int) {
         const MemImgRect r{100, 0, 0, 50};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
      // A position with a fraction puts the centre on its pixel's middle.
      {"rotated and scaled", [](int g) { return DrawGraphRotatedF(200.5f, 100.0f, 1.5, 0.7, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int, int) {
         MemImg_DrawRotated(d, s, 200, 100, 0.7f, 1.5f, 1.5f, 1, 0, 0, nullptr, 1 << 17, 1 << 17);
       }},
      {"rotated, mirrored, fast", [](int g) { return DrawGraphRotatedFastF(300.0f, 200.0f, 2.0f, -1.0f, g, 1, 1, 0); },
       [](MEMIMG* d, const MEMIMG* s, int, int) { MemImg_DrawRotated(d, s, 300, 200, -1.0f, 2.0f, 2.0f, 1, 1, 0, nullptr); }},
      // A parallelogram's float corners stay where they are, on a grid of
      // 1/256 pixel whose whole steps are pixel centres; each also names the
      // pixel whose centre its edge covers first: 10.9 to 11, 50.5 to 50.
      {"quad, a parallelogram's corners around the shape",
       [](int g) { return DrawGraphOnQuadF(10.9f, 10.0f, 60.0f, 15.0f, 54.1f, 55.5f, 5.0f, 50.5f, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int w, int h) {
         auto fine = [](double x, double y) { return MemImgFineCorner{std::llround((x - 0.5) * 256), std::llround((y - 0.5) * 256)}; };
         const MemImgTriangleVertex a[3] = {{11, 10, 0, 0}, {60, 15, w, 0}, {5, 50, 0, h}};
         const MemImgTriangleVertex b[3] = {{60, 15, w, 0}, {5, 50, 0, h}, {54, 55, w, h}};
         const MemImgFineCorner fa[3] = {fine(10.9f, 10), fine(60, 15), fine(5, 50.5)};
         const MemImgFineCorner fb[3] = {fine(60, 15), fine(5, 50.5), fine(54.1f, 55.5)};
         MemImg_DrawTexturedTriangleFine(d, s, a, fa, 1, nullptr);
         MemImg_DrawTexturedTriangleFine(d, s, b, fb, 1, nullptr);
       }},
      {"flipped both ways", [](int g) { return DrawGraphFlipped(30, 40, g, 1, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s, int w, int h) {
         const MemImgRect r{30 + w, 40 + h, 30, 40};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
      {"about a point, unscaled: flipped at the point",
       [](int g) { return DrawGraphRotatedXY(50, 60, 4, 3, 1.0, 1.0, 0.0, g, 1, 1, 0); },
       [](MEMIMG* d, const MEMIMG* s, int w, int h) {
         const MemImgRect r{46 + w, 57, 46, 57 + h};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
      {"about a point, scaled: stretched around it",
       [](int g) { return DrawGraphRotatedXY(50, 60, 4, 3, 2.0, 3.0, 0.0, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int w, int h) {
         const MemImgRect r{42, 51, 42 + 2 * w, 51 + 3 * h};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
      {"rectangle of the graph, float position", [](int g) { return DrawGraphRectF(20.0f, 30.0f, 2, 1, 5, 4, g, 1); },
       [](MEMIMG* d, const MEMIMG* s, int, int) {
         MEMIMG part{};
         MemImg_MakeSubImage(&part, s, 2, 1, 5, 4);
         MemImg_DrawImage(d, &part, 20, 30, 1, nullptr);
         MemImg_Release(&part);
       }},
      {"rectangle of the graph, narrowed region", [](int g) { return DrawGraphRect(200, 200, 3, 2, 6, 5, g, 1); },
       WholeGraphIn({200, 200, 206, 205}, 197, 198)},
      // The rectangle's right edge x + width would wrap below x.
      {"rectangle of the graph as wide as the int range allows",
       [](int g) { return DrawGraphRect(600, 200, 3, 2, INT_MAX, 5, g, 1); },
       WholeGraphIn({600, 200, 640, 205}, 597, 198)},
  };
}

TEST_F(GraphDrawTest, EachDrawCallMatchesItsKernelPixelForPixel) {
  StartWithGraph();
  struct BlendState {
    int mode, param, red, green, blue;
  };
  const BlendState states[] = {{0, 255, 255, 255, 255}, {1, 128, 200, 100, 50}, {2, 200, 255, 255, 255}};
  for (const BlendState& state : states) {
    SetBlendModeAndParam(state.mode, state.param);
    SetDrawTintRGB(state.red, state.green, state.blue);
    for (const DrawCase& c : DrawCases()) {
      SCOPED_TRACE(std::string(c.name) + " in blend mode " + std::to_string(state.mode));
      MemImg_FillRaw(Screen(), nullptr, kBackground);
      SoftImage expected(640, 480, {});
      ASSERT_TRUE(expected.ok());
      MemImg_FillRaw(expected.get(), nullptr, kBackground);
      ASSERT_EQ(c.draw(graph_), 0);
      c.kernel(expected.get(), Source(), width_, height_);
      EXPECT_TRUE(SoftImagesEqual(*Screen(), *expected));
      // Something was drawn at all.
      SoftImage blank(640, 480, {});
      MemImg_FillRaw(blank.get(), nullptr, kBackground);
      EXPECT_FALSE(SoftImagesEqual(*Screen(), *blank));
    }
  }
}

TEST_F(GraphDrawTest, RefusedAndSuppressedDrawsLeaveTheScreenAlone) {
  StartWithGraph();
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  SoftImage blank(640, 480, {});
  MemImg_FillRaw(blank.get(), nullptr, kBackground);
  EXPECT_EQ(DrawGraphAt(0, 0, graph_ + 1, 1), -1);
  EXPECT_EQ(DrawGraphRect(0, 0, 0, 0, 0, 5, graph_, 1), -1);
  EXPECT_EQ(DrawGraphRectStretchedF(0, 0, 9, 9, 0, 0, 5, -1, graph_, 1), -1);
  ASSERT_EQ(SetDrawRegion(10, 10, 10, 50), 0);  // empty
  EXPECT_EQ(DrawGraphAt(10, 10, graph_, 1), 0);
  EXPECT_EQ(DrawGraphRotatedF(10, 10, 1.0, 1.0, graph_, 1), 0);
  EXPECT_TRUE(SoftImagesEqual(*Screen(), *blank));
}

// Positions and scales far beyond the int range (a picture's save can hold
// them) draw nothing on the screen and come back without an undefined
// conversion on the way.
TEST_F(GraphDrawTest, DrawsFarBeyondTheIntRangeLeaveTheScreenAlone) {
  StartWithGraph();
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  SoftImage blank(640, 480, {});
  MemImg_FillRaw(blank.get(), nullptr, kBackground);
  const float far = 1.5e12f;
  DrawGraphAtF(far, -far, graph_, 1);
  DrawGraphStretchedF(far, far, far * 2, far * 2, graph_, 1);
  DrawGraphOnQuadF(far, far, far * 2, far, far * 2, far * 2, far, far * 2, graph_, 1);
  DrawGraphRotatedXYFast(5000, 5000, 0, 0, 1.5e9f, 1.5e9f, 0.0f, graph_, 1, 0, 0);
  // Graphs whose far edge x + width passes the int range's end lie wholly
  // right of or below the screen.
  EXPECT_EQ(DrawGraphFlipped(INT_MAX - 8, 0, graph_, 1, 1, 0), 0);
  EXPECT_EQ(DrawGraphFlipped(0, INT_MAX - 8, graph_, 1, 0, 1), 0);
  EXPECT_EQ(DrawGraphRect(INT_MAX - 2, 0, 0, 0, 8, 8, graph_, 1, 1, 0), 0);
  EXPECT_TRUE(SoftImagesEqual(*Screen(), *blank));
}

// Draws whose corners lie tens of thousands of pixels off the screen, past
// the software renderer's 32-bit fixed-point range, over all of it: every
// pixel of the screen is drawn on.
TEST_F(GraphDrawTest, DrawsReachingFarPastTheScreenCoverIt) {
  StartWithGraph();
  const std::vector<std::pair<const char*, std::function<int()>>> draws = {
      {"stretched 3000 times about the centre",
       [&] { return DrawGraphStretched(320 - 19500, 240 - 13500, 320 + 19500, 240 + 13500, graph_, 0); }},
      {"turned, scaled 3000 times", [&] { return DrawGraphRotatedF(320.0f, 240.0f, 3000.0, 0.4, graph_, 0); }},
      {"turned and mirrored", [&] { return DrawGraphRotatedF(320.0f, 240.0f, 3000.0, 0.4, graph_, 0, 1, 1); }},
      {"about a point", [&] { return DrawGraphRotatedXY(320, 240, 6, 4, 3000.0, 3000.0, 0.4, graph_, 0); }},
      {"on a quad", [&] { return DrawGraphOnQuadF(-2e4f, -2e4f, 2e4f, -2e4f, 2e4f, 2e4f, -2e4f, 2e4f, graph_, 0); }},
      {"a line 40000 thick", [] { return DrawLineSegment(0, 240, 640, 240, 0xFFFFFF, 40000); }},
      {"a filled triangle", [] { return DrawTriangleShape(-20000, -20000, 20000, -20000, 0, 30000, 0xFFFFFF, 1); }},
  };
  for (const auto& [name, draw] : draws) {
    SCOPED_TRACE(name);
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    ASSERT_EQ(draw(), 0);
    int untouched = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x)
        untouched += (testsupport::ReadSoftPixel(*Screen(), x, y) & 0xFFFFFF) == kBackground;
    }
    EXPECT_EQ(untouched, 0);
  }
  // A thick line from (10, 10) to x 9000 runs along row 10 over the screen.
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  ASSERT_EQ(DrawLineSegment(10, 10, 9000, 30, 0xFFFFFF, 3), 0);
  for (const int x : {20, 300, 639}) {
    EXPECT_NE(testsupport::ReadSoftPixel(*Screen(), x, 10) & 0xFFFFFF, kBackground) << x;
    EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), x, 14) & 0xFFFFFF, kBackground) << x;
  }
}

// Four-corner draws with corners on whole pixels cover the same pixels
// mirrored or not, as the devices do: the 13 x 9 graph at (20, 20) takes
// columns 20-32 and rows 20-28 whichever way it faces, each pixel showing
// its texel (at twice the size, texel k / 2 of pixel k from the graph's
// left side), and the pixels around it keep the background.
TEST_F(GraphDrawTest, QuadsOnWholePixelsCoverTheSamePixelsMirroredOrNot) {
  StartWithGraph();
  struct Quad {
    const char* name;
    float corners[8];  // top-left, top-right, bottom-right, bottom-left of the graph
    int scale;
    bool mirrorX, mirrorY;
  };
  const Quad quads[] = {
      {"as it is", {20, 20, 33, 20, 33, 29, 20, 29}, 1, false, false},
      {"mirrored left to right", {33, 20, 20, 20, 20, 29, 33, 29}, 1, true, false},
      {"mirrored top to bottom", {20, 29, 33, 29, 33, 20, 20, 20}, 1, false, true},
      {"turned half round", {33, 29, 20, 29, 20, 20, 33, 20}, 1, true, true},
      {"mirrored at twice the size", {46, 20, 20, 20, 20, 38, 46, 38}, 2, true, false},
  };
  for (const Quad& q : quads) {
    SCOPED_TRACE(q.name);
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    const float* c = q.corners;
    ASSERT_EQ(DrawGraphOnQuadF(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph_, 0), 0);
    const int right = 20 + width_ * q.scale, bottom = 20 + height_ * q.scale;
    for (int y = 18; y < bottom + 2; ++y) {
      for (int x = 18; x < right + 2; ++x) {
        const int kx = q.mirrorX ? right - 1 - x : x - 20;
        const int ky = q.mirrorY ? bottom - 1 - y : y - 20;
        const bool inside = x >= 20 && x < right && y >= 20 && y < bottom;
        const std::uint32_t want = inside ? graphicstest::PatternColor(kx / q.scale, ky / q.scale) : kBackground;
        ASSERT_EQ(testsupport::ReadSoftPixel(*Screen(), x, y) & 0xFFFFFF, want) << x << ", " << y;
      }
    }
  }
}

TEST_F(GraphDrawTest, RectangleDrawPutsTheRegionBackExactly) {
  StartWithGraph();
  ASSERT_EQ(SetDrawRegion(5, 6, 300, 200), 0);
  const standin::RECT before = GraphicsDrawState.drawRegion;
  const MemImgRect area = MemImgRenderState.drawArea;
  // Inside, partly outside and wholly outside the region.
  for (int x : {10, 295, 400}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(DrawGraphRect(x, 20, 1, 1, 8, 8, graph_, 0), 0);
    EXPECT_EQ(GraphicsDrawState.drawRegion.left, before.left);
    EXPECT_EQ(GraphicsDrawState.drawRegion.right, before.right);
    EXPECT_EQ(GraphicsDrawState.drawRegion.bottom, before.bottom);
    EXPECT_EQ(MemImgRenderState.drawArea.right, area.right);
    EXPECT_EQ(MemImgRenderState.drawArea.top, area.top);
  }
}

// The draw weighs each pixel as the kernel weighs it through the blend
// image, to a level: the kernel's weights are 256ths, the draw's (as on the
// devices) 255ths, rounded.
TEST_F(GraphDrawTest, BlendGraphDrawMatchesTheKernelAndPutsTheBlendStateBack) {
  StartWithGraph();
  // A grey ramp as the blend graph: loaded into a one-channel image.
  testsupport::PngSpec ramp;
  ramp.width = static_cast<std::uint32_t>(width_);
  ramp.height = static_cast<std::uint32_t>(height_);
  ramp.colorType = 0;
  for (int y = 0; y < height_; ++y) {
    testsupport::Bytes row;
    for (int x = 0; x < width_; ++x) row.push_back(static_cast<std::uint8_t>(x * 19 + y * 3));
    ramp.rows.push_back(row);
  }
  const int blend = LoadBlendGraphFromFile(File("Data/ramp.png", testsupport::BuildPng(ramp)).c_str());
  ASSERT_GT(blend, 0);
  const MEMIMG& blendImage = GetGraphHandleData(blend)->softImage;
  ASSERT_EQ(blendImage.shared->format, MEMIMG_FORMAT_CHANNEL8);
  EXPECT_EQ(testsupport::ReadSoftPixel(blendImage, 5, 2), 5u * 19 + 2 * 3);

  MemImg_FillRaw(Screen(), nullptr, kBackground);
  ASSERT_EQ(DrawGraphWithBlendGraph(40, 50, graph_, 1, blend, 100, 64), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(SoftwareDrawTargets.blendImage, nullptr);

  SoftImage expected(640, 480, {});
  MemImg_FillRaw(expected.get(), nullptr, kBackground);
  MemImg_SetBlendGraphBorder(100, 64);
  MemImg_DrawImage(expected.get(), Source(), 40, 50, 1, &blendImage);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t got = testsupport::ReadSoftPixel(*Screen(), x, y);
      const std::uint32_t want = testsupport::ReadSoftPixel(*expected, x, y);
      for (int shift = 0; shift < 24; shift += 8)
        ASSERT_LE(std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)), 1)
            << x << ", " << y;
    }
  }
  SoftImage plain(640, 480, {});
  MemImg_FillRaw(plain.get(), nullptr, kBackground);
  MemImg_DrawImage(plain.get(), Source(), 40, 50, 1, nullptr);
  EXPECT_FALSE(SoftImagesEqual(*Screen(), *plain));  // the blend graph mattered
}

// Every draw of a cell lays the blend graph over the whole graph, as the
// rectangle draw does: the float and stretched cell draws at the cell's
// own place and size show what the integer one shows, pixel for pixel. A
// blend graph that covers the cell but not the graph is laid over the
// graph too, its last column and row reaching on past its edges as the
// devices read it.
TEST_F(GraphDrawTest, EveryDrawOfACellLaysTheBlendGraphOverTheWholeGraph) {
  StartWithGraph();
  const auto blendOf = [&](int w, int h, const char* name) {
    testsupport::PngSpec levels;
    levels.width = static_cast<std::uint32_t>(w);
    levels.height = static_cast<std::uint32_t>(h);
    levels.colorType = 0;
    for (int y = 0; y < h; ++y) {
      testsupport::Bytes row;
      for (int x = 0; x < w; ++x) row.push_back(static_cast<std::uint8_t>(x * 19 + y * 23));
      levels.rows.push_back(row);
    }
    return LoadBlendGraphFromFile(File(name, testsupport::BuildPng(levels)).c_str());
  };
  const int whole = blendOf(width_, height_, "Data/whole.png");
  const int cellSized = blendOf(8, 6, "Data/cell.png");
  ASSERT_GT(whole, 0);
  ASSERT_GT(cellSized, 0);
  struct CellDraw {
    const char* name;
    std::function<int()> draw;
  };
  const CellDraw draws[] = {
      {"DrawGraphRect", [&] { return DrawGraphRect(40, 30, 3, 2, 5, 4, graph_, 1, 0, 0); }},
      {"DrawGraphRectF", [&] { return DrawGraphRectF(40.0f, 30.0f, 3, 2, 5, 4, graph_, 1, 0, 0); }},
      {"DrawGraphRectStretchedF", [&] { return DrawGraphRectStretchedF(40.0f, 30.0f, 45.0f, 34.0f, 3, 2, 5, 4, graph_, 1); }},
  };
  SoftImage first(640, 480, {});
  for (const CellDraw& d : draws) {
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    SetBlendGraph(whole, 1, 100, 64);
    EXPECT_EQ(d.draw(), 0) << d.name;
    SetBlendGraph(-1, 0, 0);
    if (&d == &draws[0]) {
      MemImg_CopyImage(first.get(), Screen(), nullptr, 0, 0);
      // Only the cell's pixels are drawn, each weighed by its own level.
      EXPECT_NE(testsupport::ReadSoftPixel(*Screen(), 40, 30), kBackground);
      EXPECT_NE(testsupport::ReadSoftPixel(*Screen(), 44, 33), kBackground);
      EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), 45, 33), kBackground);
      EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), 44, 34), kBackground);
    } else {
      EXPECT_TRUE(SoftImagesEqual(*Screen(), *first)) << d.name;
    }
    // A blend graph smaller than the graph lies over it all the same: the
    // cell reads the levels at its place in the graph, the same in both.
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    SetBlendGraph(cellSized, 1, 100, 64);
    EXPECT_EQ(d.draw(), 0) << d.name;
    SetBlendGraph(-1, 0, 0);
    EXPECT_TRUE(SoftImagesEqual(*Screen(), *first)) << d.name << " under the smaller blend graph";
  }
}

// ---- Tiled draws ------------------------------------------------------------------------------

TEST_F(GraphDrawTest, TiledDrawRepeatsTheGraphFromTheCentreOfTheRectangle) {
  width_ = height_ = 16;
  StartWithGraph();
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  // 64 x 64: diagonal 90.5, 90.5 / 16 + 2 = 7 tiles a side, the first one
  // starting 7 x 16 / 2 = 56 left of and above the centre (32, 32), so the
  // screen's column x shows the graph's column (x + 24) mod 16.
  ASSERT_EQ(DrawGraphTiled(0, 0, 64, 64, 0, 0, 1.0, 0.0, graph_, 0), 0);
  const MEMIMG& tile = *Source();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(testsupport::ReadSoftPixel(*Screen(), x, y) & 0xFFFFFF,
                testsupport::ReadSoftPixel(tile, (x + 24) % 16, (y + 24) % 16) & 0xFFFFFF)
          << x << ", " << y;
    }
  }
  // Outside the rectangle nothing changed, and the region is back.
  EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), 64, 10) & 0xFFFFFF, kBackground);
  EXPECT_EQ(GraphicsDrawState.drawRegion.right, 640);
}

TEST_F(GraphDrawTest, TileCountFollowsTheDiagonalAndIsBounded) {
  const struct {
    int x2, y2, width, height;
    double scale;
    int expected;
  } cases[] = {
      {300, 400, 10, 20, 1.0, 53},         // 500 / 10 + 2 = 52, made odd
      {300, 400, 10, 20, 2.0, 27},         // 500 / 20 + 2 = 27
      {300, 400, 10, 20, 0.05, 1003},      // half-pixel tiles: 500 / 0.5 + 2, made odd
      {300, 400, 10, 20, 0.0001, kMaxTilesPerSide},
      {300, 400, 10, 20, 1e-300, kMaxTilesPerSide},
      {300000, 400000, 10, 20, 1.0, kMaxTilesPerSide},
      {300, 400, 10, 20, 0.0, 0},          // refused
      {300, 400, 10, 20, -1.0, 0},
      {300, 400, 10, 20, std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(Graphics_TiledDrawCount(0, 0, c.x2, c.y2, c.width, c.height, c.scale), c.expected);
  }
}

TEST_F(GraphDrawTest, TiledDrawsAtSmallScalesFinishOnBothPaths) {
  StartWithGraph();
  // Software: a thousandth of the tile size still draws a bounded grid.
  EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 3, -5, 0.001, 0.3, graph_, 1), 0);
  EXPECT_EQ(DrawGraphTiled(5, 0, 5, 480, 0, 0, 1.0, 0.0, graph_, 1), 0);
  // Tiles of no size: the call succeeds and nothing shows.
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  for (const double scale : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(scale);
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, scale, 0.3, graph_, 1), 0);
  }
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(testsupport::ReadSoftPixel(*Screen(), x, y) & 0xFFFFFF, kBackground);
  }
}

// A 32-pixel graph at a twentieth of its size is 1.6 pixels a tile: the
// grid needs 800 / 1.6 + 2 = 503 tiles a side to reach across 640 x 480.
TEST_F(GraphDrawTest, ASmallScaleStillCoversTheWholeRectangle) {
  width_ = height_ = 32;
  StartWithGraph();
  EXPECT_EQ(Graphics_TiledDrawCount(0, 0, 640, 480, 32, 32, 0.05), 503);
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  ASSERT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.05, 0.0, graph_, 0), 0);
  for (const int y : {0, 240, 479}) {
    for (int x = 0; x < 640; ++x)
      ASSERT_NE(testsupport::ReadSoftPixel(*Screen(), x, y) & 0xFFFFFF, kBackground) << x << ", " << y;
  }
}

// Tiles under a pixel still add up to a grid that reaches across the
// rectangle: a 1 x 1 graph at half size and a 32 x 32 graph at 0.02 (0.64
// pixels a tile) fill every pixel of the rectangle's rows.
TEST_F(GraphDrawTest, TilesUnderAPixelStillCoverTheRectangle) {
  const struct {
    int side;
    double scale;
  } cases[] = {{1, 0.5}, {32, 0.02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    width_ = height_ = c.side;
    StartWithGraph();
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    ASSERT_EQ(DrawGraphTiled(100, 100, 260, 220, 0, 0, c.scale, 0.0, graph_, 0), 0);
    for (const int y : {100, 160, 219}) {
      for (int x = 100; x < 260; ++x)
        ASSERT_NE(testsupport::ReadSoftPixel(*Screen(), x, y) & 0xFFFFFF, kBackground) << x << ", " << y;
    }
    EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), 99, 160) & 0xFFFFFF, kBackground);
    EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), 260, 160) & 0xFFFFFF, kBackground);
    ASSERT_EQ(DeleteGraphHandle(graph_), 0);
    Graphics_Shutdown();
  }
}

// ---- Device back end ---------------------------------------------------------------------------

class GraphDeviceDrawTest : public graphicstest::GraphLoadTestBase {
 protected:
  int graph_ = -1;
  void SetUp() override {
    GraphLoadTestBase::SetUp();
    StartDevice(1024, 1);
    graph_ = CreateEmptyGraph(10, 20);
    ASSERT_GT(graph_, 0);
    device_->Clear();
  }
};

TEST_F(GraphDeviceDrawTest, TiledDrawsHandTheDeviceAGridOfQuads) {
  ASSERT_EQ(DrawGraphTiled(0, 0, 300, 400, 0, 0, 1.0, 0.0, graph_, 1), 0);
  // A grid of 53 x 53 starts at the centre (150, 200) less 53 x 10 / 2 = 265
  // and 53 x 20 / 2 = 530, at (-115, -330); only its tiles that reach the
  // rectangle (a pixel of margin around it) go to the device: columns 11 to
  // 41 of rows 16 to 36, the first at (-5, -10).
  EXPECT_EQ(device_->Calls("DrawQuad").size(), 31u * 21u);
  EXPECT_EQ(device_->Calls("DrawQuad")[0].rfind("DrawQuad -5 -10 5 -10 -5 10 5 10", 0), 0u);
  device_->Clear();
  EXPECT_EQ(DrawGraphTiled(0, 0, 300, 400, 0, 0, 0.0, 0.0, graph_, 1), 0);
  EXPECT_TRUE(device_->Calls("DrawQuad").empty());
}

// Half-pixel tiles over 60 x 80 (diagonal 100): 100 / 0.5 + 2 = 202, made
// odd, tiles a side, and the grid starts left of and above the rectangle.
TEST_F(GraphDeviceDrawTest, TilesUnderAPixelGiveAGridThatReachesPastTheRectangle) {
  ASSERT_EQ(DrawGraphTiled(0, 0, 60, 80, 0, 0, 0.05, 0.0, graph_, 1), 0);
  const auto quads = device_->Calls("DrawQuad");
  // Centre (30, 40) less 203 x 10 / 2 x 0.05 = 50.75 and 203 x 20 / 2 x 0.05
  // = 101.5: the grid starts at (-20.75, -61.5) and ends 203 tiles on, at
  // (80.75, 141.5). Of its 0.5 x 1 tiles those that reach the rectangle with
  // a pixel of margin go to the device: columns 39 to 163 of rows 60 to 142,
  // from (-1.25, -1.5) to (61.25, 81.5). The record shows the corners cut to
  // whole numbers.
  ASSERT_EQ(quads.size(), 125u * 83u);
  EXPECT_EQ(quads.front().rfind("DrawQuad -1 -1 ", 0), 0u) << quads.front();
  EXPECT_NE(quads.back().find(" 61 81 "), std::string::npos) << quads.back();
}

TEST_F(GraphDeviceDrawTest, SubtractOnAnAddOnlyDeviceInvertsAroundTheDraw) {
  GraphicsSystemFlags.addBlendOnly = 1;
  SetBlendModeAndParam(3, 200);
  device_->Clear();
  ASSERT_EQ(DrawGraphAt(5, 6, graph_, 1), 0);
  std::vector<std::string> steps;
  for (const std::string& line : device_->journal) {
    if (line.rfind("DrawFillBox", 0) == 0 || line.rfind("DrawGraph", 0) == 0 || line.rfind("ApplyBlendState", 0) == 0)
      steps.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
  }
  const std::vector<std::string> expected = {
      "ApplyBlendState 3",  // mode 3 at 255: the white box inverts
      "DrawFillBox 5",     "ApplyBlendState 5",  // the draw adds onto the inverted pixels
      "DrawGraph 5",       "ApplyBlendState 3",  "DrawFillBox 5", "ApplyBlendState 3"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(device_->Calls("DrawFillBox")[0], "DrawFillBox 5 6 15 26 4294967295");
  EXPECT_EQ(GraphicsDrawState.blendMode, 3);
  EXPECT_EQ(GraphicsDrawState.blendParam, 200);
  // Without the emulation flag the draw goes straight through.
  GraphicsSystemFlags.addBlendOnly = 0;
  device_->Clear();
  ASSERT_EQ(DrawGraphAt(5, 6, graph_, 1), 0);
  EXPECT_TRUE(device_->Calls("DrawFillBox").empty());
}

// A flipped graph near the int range's end reaches the device with both
// edges there, not with one wrapped to the far left.
TEST_F(GraphDeviceDrawTest, FlippedGraphsNearTheIntRangesEndStayThere) {
  ASSERT_EQ(DrawGraphFlipped(2147483639, 0, graph_, 0, 1, 0), 0);
  ASSERT_EQ(DrawGraphFlipped(0, 2147483639, graph_, 0, 0, 1), 0);
  const std::string g = std::to_string(graph_);
  EXPECT_EQ(device_->Calls("DrawStretched"),
            (std::vector<std::string>{"DrawStretched 2147483647 0 2147483639 20 " + g + " 0 1",
                                      "DrawStretched 0 2147483647 10 2147483639 " + g + " 0 1"}));
}

TEST_F(GraphDeviceDrawTest, ScaledTurnsAboutAPointBecomeQuadsClockwise) {
  // Scales 2 and 1 about the graph's top-left corner, a quarter turn: the
  // top edge runs down from (100, 100) for 20 pixels, the left edge left.
  ASSERT_EQ(DrawGraphRotatedXY(100, 100, 0, 0, 2.0, 1.0, M_PI / 2, graph_, 1), 0);
  ASSERT_EQ(device_->Calls("DrawQuad").size(), 1u);
  EXPECT_EQ(device_->Calls("DrawQuad")[0], "DrawQuad 100 100 100 120 80 100 80 120 " + std::to_string(graph_) + " 1 1");
  device_->Clear();
  // Unscaled it is the rotated draw about the graph's centre.
  ASSERT_EQ(DrawGraphRotatedXY(100, 100, 5, 10, 1.0, 1.0, M_PI, graph_, 1), 0);
  EXPECT_EQ(device_->Calls("DrawRotated")[0], "DrawRotated 100 100 1000 3141 " + std::to_string(graph_) + " 1 0 0");
}

// A region change leaves 2-D mode: the next draw loads the 2-D projection
// again, also when it is a slanted thick line, which skips the shared
// bracket of the other draws.
TEST_F(GraphDeviceDrawTest, AThickSlantedLineFirstLoadsTheTwoDimensionalProjection) {
  const int white = static_cast<int>(0xFFFFFFFFu);
  for (const int thickness : {1, 4}) {
    SCOPED_TRACE(thickness);
    ASSERT_EQ(SetDrawRegion(0, 0, 100 + thickness, 100), 0);
    device_->Clear();
    ASSERT_EQ(DrawLineSegment(0, 0, 30, 20, white, thickness), 0);
    EXPECT_EQ(device_->Calls("ApplyProjection").size(), 1u);
    device_->Clear();
    ASSERT_EQ(DrawLineSegment(0, 0, 30, 20, white, thickness), 0);
    EXPECT_TRUE(device_->Calls("ApplyProjection").empty());
  }
}

// With an empty draw region nothing is drawn, the slanted thick line
// (whose quadrangle skips the shared draw path) included: the device keeps
// the previous region, so it would draw there.
TEST_F(GraphDeviceDrawTest, NoShapeReachesTheDeviceWhileTheRegionIsEmpty) {
  const int white = static_cast<int>(0xFFFFFFFFu);
  ASSERT_EQ(SetDrawRegion(5, 5, 5, 100), 0);
  ASSERT_EQ(GraphicsDrawState.drawRegionEmpty, 1);
  device_->Clear();
  const struct {
    const char* what;
    std::function<int()> draw;
  } cases[] = {
      {"slanted thick line", [&] { return DrawLineSegment(10, 10, 50, 30, white, 4); }},
      {"upright odd thick line", [&] { return DrawLineSegment(10, 10, 10, 50, white, 3); }},
      {"thin line", [&] { return DrawLineSegment(10, 10, 50, 30, white, 1); }},
      {"box", [&] { return DrawFilledBox(10, 10, 50, 30, white); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.draw(), 0);
  }
  EXPECT_TRUE(device_->journal.empty()) << device_->journal.front();
}

TEST_F(GraphDeviceDrawTest, VertexListsAreTintedOnACopy) {
  MemImg_BuildTables();
  SetDrawTintRGB(128, 255, 0);
  SetBlendModeAndParam(1, 51);
  device_->Clear();
  Vertex2D vertices[3]{};
  for (Vertex2D& v : vertices) {
    v.red = 200;
    v.green = 90;
    v.blue = 255;
    v.alpha = 100;
  }
  ASSERT_EQ(DrawVertexList2D(vertices, 3, 4, DX_NONE_GRAPH, 1), 0);
  // 200 x 128 / 255 = 100, 90 x 255 / 255 = 90, 255 x 0 / 255 = 0, 100 x 51 / 255 = 20.
  EXPECT_EQ(device_->Calls("DrawVertexList2D")[0], "DrawVertexList2D 3 4 -5 1 100 90 0 20 100 90 0 20 100 90 0 20");
  EXPECT_EQ(vertices[0].red, 200);  // the caller's list is left alone
  device_->Clear();
  EXPECT_EQ(DrawVertexList2D(vertices, 3, 9, graph_, 1), 0);  // no such primitive
  EXPECT_TRUE(device_->Calls("DrawVertexList2D").empty());
}

TEST_F(GraphDrawTest, VertexAndRectangleListsDrawNothingInSoftware) {
  StartWithGraph();
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  Vertex2D vertices[3]{};
  EXPECT_EQ(DrawVertexList2D(vertices, 3, 4, DX_NONE_GRAPH, 1), 0);
  const GraphVertex corners[4] = {{0, 0, 0, 0}, {9, 0, 1, 0}, {0, 9, 0, 1}, {9, 9, 1, 1}};
  EXPECT_EQ(DrawGraphRectList(GraphRectList{1, corners, graph_, 1}), 0);
  // Corners past both ends of the int range: the list's box with its
  // margin stays in the range.
  const GraphVertex far[4] = {{-3e9f, -3e9f, 0, 0}, {3e9f, -3e9f, 1, 0}, {-3e9f, 3e9f, 0, 1}, {3e9f, 3e9f, 1, 1}};
  EXPECT_EQ(DrawGraphRectList(GraphRectList{1, far, graph_, 1}), 0);
  EXPECT_EQ(testsupport::ReadSoftPixel(*Screen(), 1, 1) & 0xFFFFFF, kBackground);
}

}  // namespace
