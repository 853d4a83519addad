// An 8-bit palette image drawn with transparency on the software renderer
// (where it stays a palette image) and on both Direct3D record devices:
// the pixels whose palette colour is the transparent colour go, every
// other pixel stays, and a palette that lacks the transparent colour keeps
// all its pixels, index 0 included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr std::uint32_t kBackground = 0x405060;
constexpr std::uint32_t kKey = 0xFF00FF;

class PaletteKeyDrawTest : public windowtest::EachRendererFixture {};

TEST_P(PaletteKeyDrawTest, OnlyPixelsOfTheTransparentColourGo) {
  ASSERT_EQ(SetGraphTransparentColor(0xFF, 0x00, 0xFF), 0);
  for (bool keyInPalette : {true, false}) {
    SCOPED_TRACE(keyInPalette ? "palette with the key at 3" : "palette without the key");
    // Indices 0-3 along a row; entry i is a colour of its own, entry 3 the
    // transparent colour when the palette holds it.
    std::uint8_t pixels[4] = {0, 1, 2, 3};
    BASEIMAGE image{};
    ColorData_SetPalette8(&image.ColorData);
    for (int i = 0; i < 256; ++i) {
      image.ColorData.Palette[i] = ColorPaletteEntry{static_cast<std::uint8_t>(i * 9 + 10),
                                                     static_cast<std::uint8_t>(i * 5 + 20), 200, 0};
    }
    if (keyInPalette) image.ColorData.Palette[3] = ColorPaletteEntry{0xFF, 0x00, 0xFF, 0};
    image.Width = 4;
    image.Height = 1;
    image.Pitch = 4;
    image.Pixels = pixels;
    const int graph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DrawRect(0, 0, 4, 1, static_cast<int>(kBackground), 1), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    for (int x = 0; x < 4; ++x) {
      const ColorPaletteEntry& e = image.ColorData.Palette[x];
      const std::uint32_t colour = static_cast<std::uint32_t>(e.Red) << 16 | e.Green << 8 | e.Blue;
      EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, 0)) & 0xFFFFFF,
                colour == kKey ? kBackground : colour)
          << "index " << x;
    }
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, PaletteKeyDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
