// A program asking for a 16-bit screen, on the software renderer and on
// both Direct3D record devices: a graph shows its colour as the screen
// holds that colour when it is filled in directly, keyed for transparency
// or not, and a drawable graph keeps it too. Software draws into a 5-6-5
// screen; the devices' screens always hold 8 bits a channel.
#include <gtest/gtest.h>

#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxSystem.h"
#include "Library/Window/EachRendererFixture.h"
#include "Window/User32Features.h"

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

// One screen pixel read back every way a caller can: split from its raw
// value, as the window shows it after a flip, and copied into a 32-bit
// image. A 5-6-5 pixel is widened the one way (value x 255 / (2^width - 1),
// cut) by all of them, so a screenshot, a capture and the window agree.
TEST_P(SixteenBitScreenTest, EveryReaderWidensAPixelAlike) {
  ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, static_cast<int>(MakeScreenColor(0x64, 0x04, 0xC8))), 0);
  int red = 0, green = 0, blue = 0;
  ASSERT_EQ(SplitScreenColor(static_cast<std::uint32_t>(GetDrawTargetPixel(1, 1)), &red, &green, &blue), 0);
  const std::uint32_t split = static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
  if (GetParam().device == nullptr) EXPECT_EQ(split, 0x6204CDu);  // 12, 1, 25 of 31, 63, 31

  BASEIMAGE copy{};
  ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &copy), 0);
  ASSERT_EQ(CopyDrawTargetToBaseImage(0, 0, 4, 4, &copy, 0, 0), 0);
  int a = 0;
  ASSERT_EQ(BaseImage_GetPixel(&copy, 1, 1, &red, &green, &blue, &a), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(red << 16 | green << 8 | blue), split) << "copied into an image";
  BaseImage_Free(&copy);

  ASSERT_EQ(PresentFrame(), 0);
  const auto frame = host_.LastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
  ASSERT_GT(frame.width, 1);
  EXPECT_EQ(frame.Pixel(1, 1) & 0xFFFFFFu, split) << "shown in the window";
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, SixteenBitScreenTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
