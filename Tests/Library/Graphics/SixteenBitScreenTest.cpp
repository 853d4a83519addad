// A program asking for a 16-bit screen, on the software renderer and on
// both Direct3D record devices: a graph shows its colour as the screen
// holds that colour when it is filled in directly, keyed for transparency
// or not, and a drawable graph keeps it too. Software draws into a 5-6-5
// screen; the devices' screens always hold 8 bits a channel.
#include <gtest/gtest.h>

#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

class SixteenBitScreenTest : public windowtest::WindowFixture,
                             public ::testing::WithParamInterface<windowtest::RendererParam> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam().device, 16));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }
};

TEST_P(SixteenBitScreenTest, AGraphShowsItsColourAsTheScreenHoldsIt) {
  // Green 4 is one level of a 6-bit channel and none of a 5-bit one.
  std::uint32_t pixels[4] = {0xFF6404C8u, 0xFF6404C8u, 0xFF6404C8u, 0xFF6404C8u};
  const BASEIMAGE image = windowtest::ImageOver(pixels, 2, 2, false);
  const int graph = CreateGraphFromBaseImage(&image);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 2, 2, static_cast<int>(MakeScreenColor(0x64, 0x04, 0xC8))), 0);
  const std::uint32_t filled = static_cast<std::uint32_t>(GetDrawTargetPixel(0, 0)) & 0xFFFFFF;
  ASSERT_EQ(DrawGraphAt(10, 0, graph, 0), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(10, 0)) & 0xFFFFFF, filled) << "opaque";
  ASSERT_EQ(DrawGraphAt(20, 0, graph, 1), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(20, 0)) & 0xFFFFFF, filled) << "keyed";
  const int drawable = CreateDrawableGraph(2, 2, 0);
  ASSERT_GT(drawable, 0);
  ASSERT_EQ(SelectDrawTarget(drawable), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(DrawGraphAt(30, 0, drawable, 0), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(30, 0)) & 0xFFFFFF, filled) << "through a drawable graph";
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, SixteenBitScreenTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
