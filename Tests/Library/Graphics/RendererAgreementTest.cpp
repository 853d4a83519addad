// Calls of the draw state and the target that must give the same answer on
// the software renderer and on both Direct3D record devices: reading a
// pixel back, the alpha test, the blend graph's kinds and the blend modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

class RendererAgreementTest : public windowtest::EachRendererFixture {
 protected:
  static constexpr int kSide = 8;

  // A graph of one 0xAARRGGBB colour, with or without its alpha.
  static int Plain(std::uint32_t colour, bool alpha) {
    std::vector<std::uint32_t> pixels(kSide * kSide, colour);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, alpha);
    return CreateGraphFromBaseImage(&image);
  }

  static std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)); }
};

// The pixel read back is a screen colour value, as MakeScreenColor makes
// one: full alpha above the colour, whatever the target's fourth byte holds
// (an alpha graph drawn without blending writes its alpha there in
// software), on the screen and on a graph.
TEST_P(RendererAgreementTest, APixelReadsBackAsAScreenColourValue) {
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(DrawRect(0, 0, 40, 40, static_cast<int>(MakeScreenColor(0x20, 0x40, 0x60)), 1), 0);
  EXPECT_EQ(Hex(Pixel(5, 5)), Hex(MakeScreenColor(0x20, 0x40, 0x60)));
  EXPECT_EQ(Hex(Pixel(5, 5)), "FF204060");

  const int half = Plain(0x80C08040u, true);
  const int clear = Plain(0x00102030u, true);
  ASSERT_GT(half, 0);
  ASSERT_GT(clear, 0);
  ASSERT_EQ(DrawGraphAt(10, 10, half, 0), 0);
  ASSERT_EQ(DrawGraphAt(20, 10, clear, 0), 0);
  EXPECT_EQ(Hex(Pixel(12, 12)), "FFC08040");
  EXPECT_EQ(Hex(Pixel(22, 12)), "FF102030");

  const int target = CreateDrawableGraph(16, 16, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  ASSERT_EQ(DrawRect(0, 0, 16, 16, static_cast<int>(MakeScreenColor(0x11, 0x22, 0x33)), 1), 0);
  EXPECT_EQ(Hex(Pixel(3, 3)), "FF112233");
  EXPECT_EQ(GetDrawTargetPixel(16, 0), -1);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, RendererAgreementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
