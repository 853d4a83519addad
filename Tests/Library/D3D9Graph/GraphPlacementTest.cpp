// A 4 x 4 graph of sixteen colours placed over whole pixels by every public
// draw that can put it there, on the software renderer and both record
// devices started as the program starts them: each texel shows in its own
// pixels and no texel twice. A Direct3D 9 pixel's centre lies on its whole
// coordinate, so every draw there moves its corners half a pixel.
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

// Texel (x, y) of the graph.
std::uint32_t Texel(int x, int y) {
  return static_cast<std::uint32_t>(0x30 + x * 0x40) << 16 | static_cast<std::uint32_t>(0x30 + y * 0x40) << 8 | 0x80;
}

class GraphPlacementTest : public windowtest::EachRendererFixture {
 protected:
  void SetUp() override {
    BuildSineTable();
    ASSERT_NO_FATAL_FAILURE(EachRendererFixture::SetUp());
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &image), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const std::uint32_t c = Texel(x, y);
        BaseImage_SetPixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                           static_cast<int>(c & 0xFF), 255);
      }
    graph_ = CreateGraphFromBaseImage(&image);
    BaseImage_Free(&image);
    ASSERT_GT(graph_, 0);
  }
  // Draws on black and checks the 32 x 32 pixels from (0, 0): inside
  // (left, top, width, height) pixel (x, y) shows texel ((x - left) x 4 /
  // width, (y - top) x 4 / height) (`tiled`: the graph repeats at its own
  // size), black elsewhere.
  void Expect(const char* what, int (*draw)(int graph), int left, int top, int width, int height, bool tiled = false) {
    SCOPED_TRACE(what);
    ASSERT_EQ(DrawRect(0, 0, 32, 32, 0, 1), 0);
    ASSERT_EQ(draw(graph_), 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool inside = x >= left && x < left + width && y >= top && y < top + height;
        std::uint32_t want = 0;
        if (inside && tiled) want = Texel((x - left) % 4, (y - top) % 4);
        if (inside && !tiled) want = Texel((x - left) * 4 / width, (y - top) * 4 / height);
        ASSERT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF, want) << x << ", " << y;
      }
  }

  int graph_ = -1;
};

// Two full turns leave the sine a float's rounding away from 0: the corners
// are the unturned ones to well under a pixel's thousandth.
constexpr double kTwoTurns = 4 * std::numbers::pi;

TEST_P(GraphPlacementTest, EachTexelLandsOnItsOwnPixels) {
  Expect(
      "at", [](int g) { return DrawGraphAt(10, 10, g, 0); }, 10, 10, 4, 4);
  Expect(
      "at, float", [](int g) { return DrawGraphAtF(10.0f, 10.0f, g, 0); }, 10, 10, 4, 4);
  Expect(
      "stretched", [](int g) { return DrawGraphStretched(10, 10, 18, 14, g, 0); }, 10, 10, 8, 4);
  Expect(
      "quad", [](int g) { return DrawGraphOnQuadF(10, 10, 14, 10, 14, 14, 10, 14, g, 0); }, 10, 10, 4, 4);
  Expect(
      "quad, stretched", [](int g) { return DrawGraphOnQuadF(10, 10, 18, 10, 18, 18, 10, 18, g, 0); }, 10, 10, 8, 8);
  // The grid centres a tile on the rectangle's centre (16, 16).
  Expect(
      "tiled", [](int g) { return DrawGraphTiled(10, 10, 22, 22, 0, 0, 1.0, 0.0, g, 0); }, 10, 10, 12, 12, true);
  Expect(
      "turned", [](int g) { return DrawGraphRotatedF(12.0f, 12.0f, 1.0, kTwoTurns, g, 0); }, 10, 10, 4, 4);
  Expect(
      "turned about a point, stretched",
      [](int g) { return DrawGraphRotatedXY(10, 10, 0, 0, 2.0, 1.0, kTwoTurns, g, 0); }, 10, 10, 8, 4);
  Expect(
      "turned about a point, stretched, fast",
      [](int g) { return DrawGraphRotatedXYFast(10, 10, 0, 0, 2.0f, 1.0f, static_cast<float>(kTwoTurns), g, 0); }, 10,
      10, 8, 4);
}

INSTANTIATE_TEST_SUITE_P(Renderers, GraphPlacementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
