// A new empty graph holds nothing on every renderer: black pixels that
// are fully transparent, also where the memory of a graph deleted just
// before held bright ones. A game draws such a graph before anything
// was put into it (a transition's old screen made anew by a load), and
// whatever the memory held before would show.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

class EmptyGraphTest : public windowtest::EachRendererFixture {
 protected:
  // Every pixel of the size x size square at the screen's corner is `colour`.
  static void ExpectSquare(int size, std::uint32_t colour) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        ASSERT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF, colour) << x << ", " << y;
  }
};

TEST_P(EmptyGraphTest, IsBlackAndTransparentWhereADeletedGraphsPixelsWere) {
  constexpr int kSize = 64;
  constexpr std::uint32_t kScreen = 0x406080;
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  std::vector<std::uint32_t> white(kSize * kSize, 0xFFFFFFFFu);
  const BASEIMAGE image = windowtest::ImageOver(white.data(), kSize, kSize, true);
  const int bright = CreateGraphFromBaseImage(&image);
  ASSERT_GT(bright, 0);
  ASSERT_EQ(DeleteGraphHandle(bright), 0);

  const int graph = CreateEmptyGraph(kSize, kSize);
  ASSERT_GT(graph, 0);
  // Alpha blended, its transparent pixels leave the screen; without a
  // blend its pixels show as they are: black.
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ASSERT_EQ(DrawRect(0, 0, kSize, kSize, static_cast<int>(kScreen), 1), 0);
  ASSERT_EQ(SetBlendModeAndParam(1, 255), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectSquare(kSize, kScreen));
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectSquare(kSize, 0));
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, EmptyGraphTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
