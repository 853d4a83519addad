// Text drawn in a blend mode beyond the software kernels' own, and under an
// alpha test, on the software renderer and on both Direct3D record devices:
// the text changes the pixels a graph draw of its glyphs would change. In
// most modes those are the pixels it lights; a mode that draws a glyph's
// transparent texels too changes its whole box, on every renderer alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/QuickClock.h"

namespace {

using namespace GameLib;

constexpr int kArea = 90;

// The square (0, 0)-(kArea, kArea) of the drawing target, in one copy.
std::vector<std::uint32_t> ReadArea() {
  std::vector<std::uint32_t> pixels(kArea * kArea);
  BASEIMAGE image = windowtest::ImageOver(pixels.data(), kArea, kArea, false);
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, kArea, kArea, &image, 0, 0), 0);
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

void Fill(std::uint32_t colour) {
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ASSERT_EQ(DrawRect(0, 0, kArea, kArea, static_cast<int>(colour), 1), 0);
}

class TextBlendTest : public windowtest::EachRendererFixture {
 protected:
  testsupport::QuickClock clock_;  // the draws are compared, not timed
};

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

INSTANTIATE_TEST_SUITE_P(EachRenderer, TextBlendTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

// The pixels that differ between two reads of the square, as "x,y a/b" lines.
std::string Differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::string text;
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (++count <= 8) {
      char line[64];
      std::snprintf(line, sizeof line, "%d,%d %06X/%06X\n", static_cast<int>(i % kArea), static_cast<int>(i / kArea),
                    a[i], b[i]);
      text += line;
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ, first:\n" + text;
}

class TextBlendAcrossRenderersTest : public windowtest::EveryRendererInTurnFixture {
 protected:
  testsupport::QuickClock clock_;  // the draws are compared, not timed
};

// "WAg" in colour C0E0FF with edge colour 208040 over 406080, where "A" is
// an image glyph, in the modes whose texels count beyond their tinted
// colour: 9 inverts and 25 adds whatever a texel's alpha, 10 inverts a
// texel before its tint, 6 and -1 blend nothing and write a clear texel
// as any other. Plain, edged and antialiased fonts (a
// supersampled one too), upright, written down, scaled by parts of a pixel
// at a fractional place, scaled and written down, and turned a quarter:
// the devices draw each glyph's box from the glyph cache, the edge's pass
// first, and software changes the same pixels to the same colours.
TEST_F(TextBlendAcrossRenderersTest, AModeThatReadsTransparentOrUntintedTexelsGivesTheSamePixels) {
  struct Draw {
    int mode, type;
    const char* path;
  };
  using Path = std::function<int(int font, const char* text)>;
  const std::pair<const char*, Path> paths[] = {
      {"upright", [](int font, const char* text) { return DrawTextWithFont(10, 10, text, 0xC0E0FF, font, 0x208040); }},
      {"down", [](int font, const char* text) { return DrawTextWithFont(10, 10, text, 0xC0E0FF, font, 0x208040, 1); }},
      {"scaled 1.5 x 2.5",
       [](int font, const char* text) {
         return DrawTextScaledWithFont(10.5f, 10.25f, 1.5, 2.5, text, 0xC0E0FF, font, 0x208040);
       }},
      {"scaled 2, down",
       [](int font, const char* text) {
         return DrawTextScaledWithFont(10.0f, 10.0f, 2.0, 2.0, text, 0xC0E0FF, font, 0x208040, 1);
       }},
      {"turned",
       [](int font, const char* text) {
         return DrawTextRotatedWithFont(50, 10, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, 0xC0E0FF, font, 0x208040, 0,
                                        text);
       }},
  };
  // Mode 10 reads the alpha, whose antialiased levels the two caches hold
  // at different depths: its fonts are plain and edged.
  const std::pair<int, std::vector<int>> modes[] = {
      {9,
       {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_ANTIALIASING_EDGE,
        DX_FONTTYPE_ANTIALIASING_EDGE_4X4}},
      {25, {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_ANTIALIASING_EDGE}},
      {10, {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE}},
      {6, {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE}},
      {-1, {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING}},
  };
  std::vector<Draw> draws;
  for (const auto& [mode, types] : modes)
    for (const int type : types)
      for (const auto& path : paths) draws.push_back({mode, type, path.first});
  std::vector<std::vector<std::vector<std::uint32_t>>> pixels;  // per renderer, per draw
  OnEveryRendererInTurn([&] {
    std::uint32_t texels[6 * 8];
    for (std::uint32_t& t : texels) t = 0xFFE0A020;
    const BASEIMAGE image = windowtest::ImageOver(texels, 6, 8, true);
    const int glyph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(glyph, 0);
    std::vector<std::vector<std::uint32_t>> ofRenderer;
    for (const Draw& d : draws) {
      const int font = CreateFontHandleByName("Arial", 16, -1, d.type, -1, -1, 0);
      ASSERT_GE(font, 0);
      ASSERT_EQ(AddFontImageGlyph(font, "A", glyph, 1, 3, 8), 0);
      ASSERT_NO_FATAL_FAILURE(Fill(0x406080));
      ASSERT_EQ(SetBlendModeAndParam(d.mode, 255), 0);
      // Mode 10 mixes by p / 256 on software also at 255, so that a graph
      // there, the image glyph too, stands a level off the devices.
      const char* text = d.mode == 10 ? "Wg" : "WAg";
      for (const auto& [name, draw] : paths)
        if (name == std::string(d.path)) ASSERT_EQ(draw(font, text), 0) << name;
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      ofRenderer.push_back(ReadArea());
      Handle_Delete(font);
    }
    pixels.push_back(std::move(ofRenderer));
  });
  ASSERT_EQ(pixels.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("mode " + std::to_string(draws[i].mode) + ", font type " + std::to_string(draws[i].type) + ", " +
                 draws[i].path);
    EXPECT_NE(Differences(pixels[0][i], std::vector<std::uint32_t>(kArea * kArea, 0x406080)), "");
    EXPECT_EQ(Differences(pixels[0][i], pixels[1][i]), "") << "software against record-d3d11";
    EXPECT_EQ(Differences(pixels[0][i], pixels[2][i]), "") << "software against record-d3d9";
  }
}

}  // namespace
