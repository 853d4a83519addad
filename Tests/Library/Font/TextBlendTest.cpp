// Text drawn in a blend mode beyond the software kernels' own, and under an
// alpha test, on the software renderer and on both Direct3D record devices:
// the text changes the pixels it lights as a graph draw would, and only
// those.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kArea = 90;

std::vector<std::uint32_t> ReadArea() {
  std::vector<std::uint32_t> pixels(kArea * kArea);
  for (int y = 0; y < kArea; ++y)
    for (int x = 0; x < kArea; ++x)
      pixels[static_cast<std::size_t>(y * kArea + x)] = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
  return pixels;
}

void Fill(std::uint32_t colour) {
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ASSERT_EQ(DrawRect(0, 0, kArea, kArea, static_cast<int>(colour), 1), 0);
}

class TextBlendTest : public windowtest::EachRendererFixture {};

// Blend mode 5 adds as mode 2 does: white text over 806040 gives white
// where the text lights a pixel and leaves the rest. An alpha test that
// never passes keeps every pixel.
TEST_P(TextBlendTest, TextTakesTheBlendModeAndTheAlphaTestOfTheDrawState) {
  const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0);
  ASSERT_GE(font, 0);
  const std::pair<const char*, std::function<int()>> draws[] = {
      {"upright", [&] { return DrawTextWithFont(10, 10, "Wg", 0xFFFFFF, font); }},
      {"scaled", [&] { return DrawTextScaledWithFont(10.0f, 10.0f, 2.0, 2.0, "Wg", 0xFFFFFF, font); }},
      {"turned", [&] { return DrawTextRotatedWithFont(40, 10, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, 0xFFFFFF, font,
                                                     0, 0, "Wg"); }},
  };
  for (const auto& [name, draw] : draws) {
    Fill(0);
    ASSERT_EQ(draw(), 0) << name;
    const std::vector<std::uint32_t> plain = ReadArea();

    Fill(0x806040);
    ASSERT_EQ(SetBlendModeAndParam(5, 255), 0);
    ASSERT_EQ(draw(), 0) << name;
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const std::vector<std::uint32_t> added = ReadArea();
    int lit = 0, wrong = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      lit += plain[i] != 0 ? 1 : 0;
      wrong += added[i] != (plain[i] != 0 ? 0xFFFFFFu : 0x806040u) ? 1 : 0;
    }
    EXPECT_GT(lit, 20) << name;
    EXPECT_EQ(wrong, 0) << name;

    Fill(0);
    ASSERT_EQ(SetAlphaTestMode(1, 0), 0);
    ASSERT_EQ(draw(), 0) << name;
    ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
    EXPECT_EQ(ReadArea(), std::vector<std::uint32_t>(kArea * kArea, 0)) << name;
  }
}

// Blend mode -1 draws with blending off, whatever the parameter: every
// pixel the text lights is written in the text's colour over 806040 at
// parameter 128. (Around the glyphs the devices write the transparent
// texels of each glyph's cache box too; software writes the lit pixels.)
TEST_P(TextBlendTest, TextInModeMinusOneWritesWhatItLightsWhole) {
  const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0);
  ASSERT_GE(font, 0);
  const std::pair<const char*, std::function<int()>> draws[] = {
      {"upright", [&] { return DrawTextWithFont(10, 10, "Wg", 0xFFFFFF, font); }},
      {"scaled", [&] { return DrawTextScaledWithFont(10.0f, 10.0f, 2.0, 2.0, "Wg", 0xFFFFFF, font); }},
  };
  for (const auto& [name, draw] : draws) {
    Fill(0);
    ASSERT_EQ(draw(), 0) << name;
    const std::vector<std::uint32_t> plain = ReadArea();

    Fill(0x806040);
    ASSERT_EQ(SetBlendModeAndParam(-1, 128), 0);
    ASSERT_EQ(draw(), 0) << name;
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const std::vector<std::uint32_t> drawn = ReadArea();
    int lit = 0, wrong = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (plain[i] != 0xFFFFFFu) continue;
      ++lit;
      wrong += drawn[i] != 0xFFFFFFu ? 1 : 0;
    }
    EXPECT_GT(lit, 20) << name;
    EXPECT_EQ(wrong, 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, TextBlendTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
