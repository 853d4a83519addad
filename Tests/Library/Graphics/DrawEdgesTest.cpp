// A draw in a blend mode that goes through the blend table, or under the
// alpha test, reaches every pixel the same draw reaches in a kernel's own
// mode, to its last row and column, and is cut where the screen's edges and
// the draw region cut it: each pair of draws below must leave the same
// pixels over the whole corner of the screen they touch, on a 32-bit and a
// 16-bit screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kWidth = 12, kHeight = 10;
// The part of the screen the draws touch, and the region that cuts them on
// the right and at the bottom.
constexpr int kArea = 72;
constexpr int kRegionRight = 60, kRegionBottom = 56;

class DrawEdgesTest : public windowtest::WindowFixture,
                      public ::testing::WithParamInterface<std::tuple<windowtest::RendererParam, int>> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(std::get<0>(GetParam()).device, std::get<1>(GetParam())));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }

  // A graph whose texels each have their own colour; `alpha(x, y)` gives
  // their alpha (an opaque graph when null).
  static int Graph(std::uint32_t (*alpha)(int x, int y)) {
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t a = alpha != nullptr ? alpha(x, y) : 0xFFu;
        pixels[y * kWidth + x] = a << 24 | static_cast<std::uint32_t>(0x10 + 12 * x) << 16 |
                                 static_cast<std::uint32_t>(0x10 + 14 * y) << 8 | 0x60u;
      }
    }
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kWidth, kHeight, alpha != nullptr);
    return CreateGraphFromBaseImage(&image);
  }

  // The corner of the screen after `draw` in blend mode `mode` at 255 with
  // alpha test `test` ("greater than 0x80", or none for -1), over a dim
  // background, inside the draw region.
  static std::vector<std::uint32_t> DrawnCorner(int mode, int test, const std::function<int()>& draw) {
    EXPECT_EQ(SetDrawRegion(0, 0, kArea, kArea), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawRect(0, 0, kArea, kArea, static_cast<int>(MakeScreenColor(0x20, 0x18, 0x10)), 1), 0);
    EXPECT_EQ(SetDrawRegion(0, 0, kRegionRight, kRegionBottom), 0);
    EXPECT_EQ(SetBlendModeAndParam(mode, 255), 0);
    EXPECT_EQ(SetAlphaTestMode(test, 0x80), 0);
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(SetAlphaTestMode(-1, 0), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(SetDrawRegion(0, 0, kArea, kArea), 0);
    std::vector<std::uint32_t> corner(kArea * kArea);
    for (int y = 0; y < kArea; ++y)
      for (int x = 0; x < kArea; ++x) corner[y * kArea + x] = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
    return corner;
  }

  // The first pixel where two corners differ, or "" when none does.
  static std::string FirstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (int i = 0; i < kArea * kArea; ++i) {
      if (a[i] == b[i]) continue;
      char text[80];
      std::snprintf(text, sizeof text, "(%d, %d): %06X against %06X", i % kArea, i / kArea, a[i], b[i]);
      return text;
    }
    return "";
  }

  // Every kind of graph draw, each partly off the screen or beyond the
  // region, as a call on a graph.
  struct Draw {
    const char* name;
    int (*call)(int graph);
  };
  static constexpr Draw kDraws[] = {
      {"graph off the top left", [](int g) { return DrawGraphAt(-5, -3, g, 1); }},
      {"graph past the region", [](int g) { return DrawGraphAt(52, 50, g, 1); }},
      {"mirrored stretch", [](int g) { return DrawGraphStretched(64, 4, 30, 30, g, 1); }},
      {"turned and scaled", [](int g) { return DrawGraphRotatedF(20.5f, 40.25f, 1.5, 0.5235988, g, 1); }},
      {"turned past the region", [](int g) { return DrawGraphRotatedF(56.0f, 52.0f, 1.0, 2.0, g, 1); }},
      {"mirrored turn", [](int g) { return DrawGraphRotatedF(4.0f, 30.0f, 2.0, 1.0, g, 1, 1, 0); }},
      {"quad between pixels",
       [](int g) { return DrawGraphOnQuadF(30.25f, 20.5f, 63.75f, 28.0f, 58.5f, 61.25f, 26.0f, 50.75f, g, 1); }},
      {"turned tiles", [](int g) { return DrawGraphTiled(-6, 2, 66, 62, 3, 5, 1.0, 0.5, g, 1); }},
      {"tiles", [](int g) { return DrawGraphTiled(8, -4, 70, 40, 3, 5, 1.5, 0.0, g, 1); }},
  };
};

// Mode 5 adds as mode 2 does: at 255 both add the whole source.
TEST_P(DrawEdgesTest, AModeOfTheBlendTableReachesEveryPixelOfTheDraw) {
  const int graph = Graph(nullptr);
  ASSERT_GT(graph, 0);
  const auto blank = DrawnCorner(2, -1, [] { return 0; });
  for (const Draw& d : kDraws) {
    const auto added = DrawnCorner(2, -1, [&] { return d.call(graph); });
    ASSERT_NE(FirstDifference(added, blank), "") << d.name << " draws nothing here";
    EXPECT_EQ(FirstDifference(DrawnCorner(5, -1, [&] { return d.call(graph); }), added), "") << d.name;
  }
}

// The test keeps the texels of alpha 0xFF and drops those of 0x40, in a
// checkerboard: the same as a graph whose dropped texels have alpha 0,
// drawn without a test.
TEST_P(DrawEdgesTest, TheAlphaTestTakesBackEveryPixelOfTheDraw) {
  const int tested = Graph([](int x, int y) { return (x + y) % 2 == 0 ? 0xFFu : 0x40u; });
  const int cleared = Graph([](int x, int y) { return (x + y) % 2 == 0 ? 0xFFu : 0u; });
  ASSERT_GT(tested, 0);
  ASSERT_GT(cleared, 0);
  const auto blank = DrawnCorner(1, -1, [] { return 0; });
  for (const Draw& d : kDraws) {
    const auto reference = DrawnCorner(1, -1, [&] { return d.call(cleared); });
    ASSERT_NE(FirstDifference(reference, blank), "") << d.name << " draws nothing here";
    EXPECT_EQ(FirstDifference(DrawnCorner(1, 5, [&] { return d.call(tested); }), reference), "") << d.name;
  }
}

// A graph drawn at a whole position in a mode of the blend table, or through
// a border fade, shows each texel at its own offset from the position; a
// stretch to the graph's own size places the same texels by another route.
// Both leave the same pixels, cut by the screen's edges and the region, for
// a graph whose texels each have their own alpha, with transparency on and
// off.
TEST_P(DrawEdgesTest, AGraphAtItsOwnSizeShowsWhatItsOwnSizeStretchShows) {
  const int graph = Graph([](int x, int y) { return static_cast<std::uint32_t>((x * 23 + y * 41) % 256); });
  std::vector<std::uint32_t> ramp(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) ramp[i] = static_cast<std::uint32_t>(i % kWidth * 21 + i / kWidth * 2) * 0x10101u;
  const BASEIMAGE rampImage = windowtest::ImageOver(ramp.data(), kWidth, kHeight, false);
  const int levels = CreateGraphFromBaseImage(&rampImage);
  // Stretched under the draw, so that each texel mixes with a target of
  // its own.
  const int backdrop = Graph(nullptr);
  ASSERT_GT(graph, 0);
  ASSERT_GT(levels, 0);
  ASSERT_GT(backdrop, 0);
  struct Case {
    const char* name;
    int mode, border, range;  // border -1: no fade
  };
  const Case cases[] = {{"soft fade", 1, 128, 64},   {"soft fade in mode 0", 0, 90, 200}, {"step", 0, 100, 1},
                        {"soft fade adding", 2, 40, 255}, {"mode 9", 9, -1, 0},            {"mode 6", 6, -1, 0},
                        {"mode -1", -1, -1, 0}};
  const int spots[][2] = {{-5, -3}, {52, 50}, {20, 24}};
  for (const Case& c : cases) {
    for (const auto& at : spots) {
      for (int trans = 0; trans < 2; ++trans) {
        const auto through = [&](const std::function<int()>& draw) {
          return [&, draw] {
            const int params[2] = {c.border, c.range};
            if (SetBlendModeAndParam(0, 255) != 0 || DrawGraphStretched(kArea, kArea, -7, -5, backdrop, 0) != 0 ||
                SetBlendModeAndParam(c.mode, 255) != 0) {
              return -1;
            }
            if (c.border >= 0 && SetBlendGraphParameters(levels, 1, params) != 0) return -1;
            const int result = draw();
            if (c.border >= 0 && SetBlendGraphParameters(-1, 0, params) != 0) return -1;
            return result;
          };
        };
        const auto placed = DrawnCorner(c.mode, -1, through([&] { return DrawGraphAt(at[0], at[1], graph, trans); }));
        const auto stretched = DrawnCorner(c.mode, -1, through([&] {
                                             return DrawGraphStretched(at[0], at[1], at[0] + kWidth, at[1] + kHeight,
                                                                       graph, trans);
                                           }));
        EXPECT_EQ(FirstDifference(placed, stretched), "") << c.name << " at " << at[0] << ", " << at[1] << " trans "
                                                          << trans;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, DrawEdgesTest,
                         ::testing::Combine(::testing::ValuesIn(windowtest::kEveryRenderer), ::testing::Values(32, 16)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
