// A switch to full screen and back sets the whole graphics system up again
// on every renderer: the graphs made before it are gone alike everywhere
// (the game shell makes its own again after each switch), and graphs made
// afterwards draw with their pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Windows/DxWindow.h"

namespace {

using namespace GameLib;

class FullScreenGraphsTest : public windowtest::EachRendererFixture {};

// The back screen's pixel at (x, y), 0xRRGGBB.
std::uint32_t PixelAt(int x, int y) {
  std::uint32_t p = 0;
  BASEIMAGE image = windowtest::ImageOver(&p, 1, 1, false);
  EXPECT_EQ(CopyDrawTargetToBaseImage(x, y, x + 1, y + 1, &image, 0, 0), 0);
  return p & 0xFFFFFF;
}

TEST_P(FullScreenGraphsTest, EachSwitchEndsTheGraphsMadeBeforeItAndNewOnesDraw) {
  std::vector<std::uint32_t> pixels(16 * 16, 0xFF30A050u);
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), 16, 16, false);
  for (const int windowed : {0, 1}) {
    SCOPED_TRACE(windowed);
    const int before = CreateGraphFromBaseImage(&image);
    ASSERT_GT(before, 0);
    ASSERT_EQ(ChangeWindowMode(windowed), 0);
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, before, 0), -1);
    EXPECT_EQ(PixelAt(12, 12), 0u);
    const int after = CreateGraphFromBaseImage(&image);
    ASSERT_GT(after, 0);
    EXPECT_EQ(DrawGraphAt(10, 10, after, 0), 0);
    EXPECT_EQ(PixelAt(12, 12), 0x30A050u);
    DeleteGraphHandle(after);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, FullScreenGraphsTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
