// Fonts from ordinary sizes up to the largest size a font handle keeps,
// made through the stand-in's GDI (FreeType with the installed fonts) on
// the software renderer and on both Direct3D record devices, each started
// the way the program starts it: a font is made on every renderer or
// refused on every one, and a made font measures a text alike on all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

class GiantFontTest : public windowtest::WindowFixture {};

TEST_F(GiantFontTest, EveryRendererMakesOrRefusesAFontAlikeAndMeasuresItAlike) {
  struct Font {
    int size;
    int type;
  };
  const std::vector<Font> fonts = {
      {16, DX_FONTTYPE_NORMAL},    {16, DX_FONTTYPE_ANTIALIASING_EDGE},
      {400, DX_FONTTYPE_NORMAL},   {400, DX_FONTTYPE_ANTIALIASING_EDGE},
      {10000, DX_FONTTYPE_NORMAL}, {10000, DX_FONTTYPE_ANTIALIASING_EDGE},
      {65535, DX_FONTTYPE_NORMAL},
  };
  const std::string wide(1000, 'W');
  // Per renderer, per font: the width of "WW" and of a thousand "W"s, or
  // -1 when the font was refused.
  std::vector<std::vector<int>> results;
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    SCOPED_TRACE(renderer.name);
    ResetAll();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(renderer.device));
    std::vector<int> widths;
    for (const Font& f : fonts) {
      const int handle = CreateFontHandleByName("Arial", f.size, -1, f.type, -1, -1, 0);
      widths.push_back(handle < 0 ? -1 : MeasureTextWidth("WW", -1, handle));
      widths.push_back(handle < 0 ? -1 : MeasureTextWidth(wide.c_str(), -1, handle));
    }
    EndGraphics();
    results.push_back(widths);
  }
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(fonts[i].size) + ", type " + std::to_string(fonts[i].type));
    EXPECT_EQ(results[1][2 * i], results[0][2 * i]) << "record-d3d11 against software";
    EXPECT_EQ(results[2][2 * i], results[0][2 * i]) << "record-d3d9 against software";
    EXPECT_EQ(results[1][2 * i + 1], results[0][2 * i + 1]) << "record-d3d11 against software";
    EXPECT_EQ(results[2][2 * i + 1], results[0][2 * i + 1]) << "record-d3d9 against software";
    if (fonts[i].size < 1000) {
      // Made: a "W" of Arial (DejaVu Sans here) is about as wide as the size.
      EXPECT_GT(results[0][2 * i], fonts[i].size);
      EXPECT_LT(results[0][2 * i], 4 * fonts[i].size);
      EXPECT_GT(results[0][2 * i + 1], 400 * fonts[i].size);
    } else {
      EXPECT_EQ(results[0][2 * i], -1);
    }
  }
}

}  // namespace
