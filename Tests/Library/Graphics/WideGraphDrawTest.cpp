// Graphs wider than any screen, drawn onto it scaled down, turned, mirrored
// and on four free corners, on the software renderer and on both Direct3D
// record devices, each started the way the program starts it. Every texel
// of the graph carries its own column and row in its colour, so each
// screen pixel tells which texel it shows: the pixels inside the drawn
// shape must show the texel that the shape's mapping puts there (within
// the span one screen pixel covers), at every width from just below the
// software renderer's 32-bit texture positions to far beyond a 16-bit step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kGraphHeight = 64;
constexpr double kPi = 3.14159265358979323846;

// Column x and row y of a texel as its colour: red and green hold x in
// steps of 4 texels (up to 2^18), blue the row (never 0, so that no texel
// looks like the black background).
std::uint32_t TexelColor(int x, int y) {
  return static_cast<std::uint32_t>((x >> 10) << 16 | ((x >> 2) & 0xFF) << 8 | (y * 4 + 1));
}
struct Texel {
  int x;
  int y;
  bool drawn;
};
Texel TexelOf(std::uint32_t color) {
  if ((color & 0xFFFFFF) == 0) return {0, 0, false};
  return {static_cast<int>((color >> 16 & 0xFF) << 10 | (color >> 8 & 0xFF) << 2), static_cast<int>((color & 0xFF) / 4),
          true};
}

// Where a shape maps screen pixel (i, j) of its w x h box into the graph:
// the texel at the pixel's centre, as fractions of the graph's sides.
using Mapping = std::function<void(double u, double v, double* s, double* t)>;

class WideGraphDrawTest : public windowtest::EachRendererFixture {
 protected:
  static int MakeWideGraph(int width) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * kGraphHeight);
    for (int y = 0; y < kGraphHeight; ++y)
      for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = TexelColor(x, y);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), width, kGraphHeight, false);
    return CreateGraphFromBaseImage(&image);
  }

  static void Clear() {
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
  }

  // Checks the pixels of the box (left, top, w, h) one pixel in from its
  // rim: each must show, within the graph columns one screen pixel spans
  // (and the 4-texel steps of the colour), the texel `map` puts at the
  // pixel's centre. Returns the number of pixels that do.
  static int CountRightTexels(int graphWidth, int left, int top, int w, int h, const Mapping& map,
                              const std::string& what) {
    const double spanX = static_cast<double>(graphWidth) / w + 5.0;
    const double spanY = static_cast<double>(kGraphHeight) / h + 1.0;
    int right = 0;
    int reported = 0;
    for (int j = 1; j < h - 1; ++j) {
      for (int i = 1; i < w - 1; ++i) {
        double s = 0.0, t = 0.0;
        map((i + 0.5) / w, (j + 0.5) / h, &s, &t);
        const Texel texel = TexelOf(static_cast<std::uint32_t>(GetDrawTargetPixel(left + i, top + j)));
        const bool ok =
            texel.drawn && std::abs(texel.x - s * graphWidth) <= spanX && std::abs(texel.y - t * kGraphHeight) <= spanY;
        if (ok) {
          ++right;
        } else if (reported++ < 3) {
          ADD_FAILURE() << what << ": pixel (" << left + i << ", " << top + j << ") shows "
                        << (texel.drawn ? "texel (" + std::to_string(texel.x) + ", " + std::to_string(texel.y) + ")"
                                        : std::string("nothing"))
                        << ", expected near (" << s * graphWidth << ", " << t * kGraphHeight << ")";
        }
      }
    }
    return right;
  }
};

// The whole graph squeezed into 128 x 64 screen pixels at (8, 8) on four
// free corners, by a stretched draw, turned half a turn, mirrored, and at
// full scale turned by nothing (the turned draw, wider than the screen).
TEST_P(WideGraphDrawTest, EveryPixelOfAWideGraphsShapeShowsItsOwnTexel) {
  const Mapping straight = [](double u, double v, double* s, double* t) {
    *s = u;
    *t = v;
  };
  const Mapping turned = [](double u, double v, double* s, double* t) {
    *s = 1.0 - u;
    *t = 1.0 - v;
  };
  const Mapping mirrored = [](double u, double v, double* s, double* t) {
    *s = 1.0 - u;
    *t = v;
  };
  constexpr int kW = 128, kH = 64, kInner = (kW - 2) * (kH - 2);
  for (const int width : {8191, 8192, 65536, 65537, 70000}) {
    SCOPED_TRACE("graph width " + std::to_string(width));
    const int graph = MakeWideGraph(width);
    ASSERT_GT(graph, 0);
    const double scaleX = static_cast<double>(kW) / width;

    ASSERT_NO_FATAL_FAILURE(Clear());
    ASSERT_EQ(DrawGraphOnQuadF(8, 8, 8 + kW, 8, 8 + kW, 8 + kH, 8, 8 + kH, graph, 0), 0);
    EXPECT_EQ(CountRightTexels(width, 8, 8, kW, kH, straight, "four corners"), kInner);

    ASSERT_NO_FATAL_FAILURE(Clear());
    ASSERT_EQ(DrawGraphStretched(8, 8, 8 + kW, 8 + kH, graph, 0), 0);
    EXPECT_EQ(CountRightTexels(width, 8, 8, kW, kH, straight, "stretched"), kInner);

    ASSERT_NO_FATAL_FAILURE(Clear());
    ASSERT_EQ(DrawGraphRotatedXY(8 + kW / 2, 8 + kH / 2, width / 2, kGraphHeight / 2, scaleX, 1.0, kPi, graph, 0), 0);
    EXPECT_EQ(CountRightTexels(width, 8, 8, kW, kH, turned, "turned half a turn"), kInner);

    ASSERT_NO_FATAL_FAILURE(Clear());
    ASSERT_EQ(DrawGraphRotatedXY(8 + kW / 2, 8 + kH / 2, width / 2, kGraphHeight / 2, scaleX, 1.0, 0.0, graph, 0, 1),
              0);
    EXPECT_EQ(CountRightTexels(width, 8, 8, kW, kH, mirrored, "mirrored"), kInner);

    // At full scale the screen shows the graph's middle: screen column
    // 320 + k shows graph column width / 2 + k.
    ASSERT_NO_FATAL_FAILURE(Clear());
    ASSERT_EQ(DrawGraphRotatedF(320.0f, 240.0f, 1.0, 0.0, graph, 0), 0);
    const double half = width / 2;
    const Mapping middle = [&](double u, double v, double* s, double* t) {
      *s = (half - 64.0 + u * 128.0) / width;
      *t = v;
    };
    EXPECT_EQ(CountRightTexels(width, 320 - 64, 240 - kGraphHeight / 2, 128, kGraphHeight, middle, "turned by nothing"),
              126 * (kGraphHeight - 2));
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, WideGraphDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
