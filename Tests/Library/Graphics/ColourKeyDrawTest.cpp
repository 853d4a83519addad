// Images drawn with transparency on the software renderer and on both
// Direct3D record devices: the pixels of the transparent colour go and
// every other pixel stays. An 8-bit palette image (a palette image on the
// software renderer too) whose palette lacks the colour keeps all its
// pixels, index 0 included; a 16-bit image keys the colour as its own
// 5- and 6-bit channels hold it, though they widen to a shade beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/ImageFileWriter.h"

namespace {

using namespace GameLib;

constexpr std::uint32_t kBackground = 0x405060;
constexpr std::uint32_t kKey = 0xFF00FF;

class ColourKeyDrawTest : public windowtest::EachRendererFixture {};

TEST_P(ColourKeyDrawTest, OnlyPixelsOfTheTransparentColourGo) {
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

TEST_P(ColourKeyDrawTest, SixteenBitPixelsOfTheTransparentColourGo) {
  ASSERT_EQ(SetGraphTransparentColor(0xFF, 0x00, 0xFF), 0);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> masks;  // none: X1R5G5B5
    std::uint16_t key, red, blue;      // the transparent colour, full red and full blue
  };
  const Case cases[] = {{"X1R5G5B5", {}, 0x7C1F, 0x7C00, 0x001F},
                        {"R5G6B5", {0xF800, 0x07E0, 0x001F}, 0xF81F, 0xF800, 0x001F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::BmpSpec bmp;
    bmp.width = 3;
    bmp.height = -1;
    bmp.bitCount = 16;
    if (!c.masks.empty()) {
      bmp.compression = 3;
      bmp.masks = c.masks;
    }
    bmp.rows = {{static_cast<std::uint8_t>(c.key), static_cast<std::uint8_t>(c.key >> 8), static_cast<std::uint8_t>(c.red),
                 static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.blue),
                 static_cast<std::uint8_t>(c.blue >> 8)}};
    const testsupport::Bytes file = testsupport::BuildBmp(bmp);
    const int graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()));
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DrawRect(0, 0, 3, 1, static_cast<int>(kBackground), 1), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    // The 5-bit channels show shifted to 8 bits (31 as 248).
    const std::uint32_t expected[3] = {kBackground, 0xF80000, 0x0000F8};
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, 0)) & 0xFFFFFF, expected[x]) << "pixel " << x;
    }
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, ColourKeyDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
