// A stretch whose corners fall between pixels is one affine map, and the
// software renderer walks it as such; a quad of the same four corners maps
// the graph alike (as two triangles). Both must leave the same pixels in
// every blend mode, with and without transparency, tint and alpha, mirrored
// or not, enlarged or shrunk, and cut by the draw region, on a 32-bit and a
// 16-bit screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kBetweenArea = 96;

class StretchBetweenTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(nullptr, GetParam()));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }

  // A graph of w x h whose texels each have their own colour; with alpha
  // every level from 0 to 255 appears.
  static int Graph(int w, int h, bool alpha) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels[y * w + x] = (alpha ? static_cast<std::uint32_t>((x * 37 + y * 91) & 255) : 0xFFu) << 24 |
                            static_cast<std::uint32_t>(0x08 + 17 * x) % 256 << 16 |
                            static_cast<std::uint32_t>(0x10 + 23 * y) % 256 << 8 | static_cast<std::uint32_t>(x ^ y) * 9 % 256;
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, alpha);
    return CreateGraphFromBaseImage(&image);
  }

  // The screen's corner after `draw` over a patterned background.
  template <class Draw>
  static std::vector<std::uint32_t> Drawn(Draw draw) {
    EXPECT_EQ(SetDrawRegion(0, 0, kBetweenArea, kBetweenArea), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(SetDrawTintRGB(255, 255, 255), 0);
    for (int y = 0; y < kBetweenArea; y += 8)
      for (int x = 0; x < kBetweenArea; x += 8)
        DrawRect(x, y, x + 8, y + 8, static_cast<int>(MakeScreenColor(x * 2 + 30, y * 2 + 20, (x + y) & 255)), 1);
    draw();
    EXPECT_EQ(SetDrawRegion(0, 0, kBetweenArea, kBetweenArea), 0);
    std::vector<std::uint32_t> corner(kBetweenArea * kBetweenArea);
    for (int y = 0; y < kBetweenArea; ++y)
      for (int x = 0; x < kBetweenArea; ++x) corner[y * kBetweenArea + x] = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
    return corner;
  }

  static std::string FirstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (int i = 0; i < kBetweenArea * kBetweenArea; ++i) {
      if (a[i] == b[i]) continue;
      char text[80];
      std::snprintf(text, sizeof text, "(%d, %d): %06X against %06X", i % kBetweenArea, i / kBetweenArea, a[i], b[i]);
      return text;
    }
    return "";
  }
};

TEST_P(StretchBetweenTest, AStretchBetweenPixelsLeavesThePixelsOfAQuadOfTheSameCorners) {
  const int graphs[] = {Graph(16, 12, false), Graph(16, 12, true), Graph(5, 7, true), Graph(40, 3, false)};
  for (const int g : graphs) ASSERT_GT(g, 0);
  std::mt19937 random(191);
  // Blend modes of the kernels and of the blend table.
  const int modes[] = {0, 1, 2, 3, 4, 9, 10, 11};
  const auto blank = Drawn([] {});
  int drawn = 0;
  for (int round = 0; round < 600; ++round) {
    const int graph = graphs[round % 4];
    const int mode = modes[random() % 8];
    const int param = random() % 3 == 0 ? 255 : static_cast<int>(random() % 256);
    const int trans = static_cast<int>(random() % 2);
    const bool tint = random() % 4 == 0;
    const bool region = random() % 3 == 0;
    int w = 0, h = 0;
    GetGraphSize(graph, &w, &h);
    // Corners on a grid of 1/256 pixel (some on whole and half pixels),
    // scaled from a third to four times, mirrored one time in four.
    const auto at = [&](float low, float high) {
      const int kind = static_cast<int>(random() % 4);
      const float v = low + (high - low) * static_cast<float>(random() % 4096) / 4096.0f;
      return kind == 0 ? static_cast<float>(static_cast<int>(v)) : kind == 1 ? static_cast<int>(v) + 0.5f : v;
    };
    float x1 = at(-8, 50), y1 = at(-8, 50);
    float x2 = x1 + static_cast<float>(w) * at(0.34f, 4.0f), y2 = y1 + static_cast<float>(h) * at(0.34f, 4.0f);
    if (random() % 4 == 0) std::swap(x1, x2);
    if (random() % 4 == 0) std::swap(y1, y2);
    const auto setUp = [&] {
      if (region) SetDrawRegion(3, 5, 70, 61);
      SetBlendModeAndParam(mode, param);
      if (tint) SetDrawTintRGB(200, 120, 255);
    };
    const auto stretched = Drawn([&] {
      setUp();
      DrawGraphStretchedF(x1, y1, x2, y2, graph, trans);
    });
    const auto quad = Drawn([&] {
      setUp();
      DrawGraphOnQuadF(x1, y1, x2, y1, x2, y2, x1, y2, graph, trans);
    });
    if (FirstDifference(stretched, blank) != "") ++drawn;
    EXPECT_EQ(FirstDifference(stretched, quad), "")
        << "graph " << w << "x" << h << " from (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ") mode "
        << mode << " at " << param << " trans " << trans << (tint ? " tinted" : "") << (region ? " in a region" : "");
  }
  // Only a stretch wholly outside the region or drawing in a mode that
  // leaves the screen as it is draws nothing.
  EXPECT_GT(drawn, 450);
}

INSTANTIATE_TEST_SUITE_P(Software, StretchBetweenTest, ::testing::Values(32, 16),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
