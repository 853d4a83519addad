// One check over the real back end: the stand-in's GDI on FreeType with the
// installed IPA and DejaVu fonts.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxMemImg.h"
#include "Library/Font/FontFixture.h"
#include "Windows/DxWinAPI.h"

namespace fonttest {
namespace {

using namespace GameLib;

class FontFreeTypeTest : public FontFixture {
 protected:
  void SetUp() override {
    FontFixture::SetUp();
    gdi_.reset();  // the built-in gdi32
    WinAPI_ReleaseFunctions();
  }
};

TEST_F(FontFreeTypeTest, AJapaneseFaceHasPlausibleMetricsAndAGlyphComesTwiceFromTheCache) {
  StartFonts();
  const int handle = MakeFont(DX_FONTTYPE_ANTIALIASING_EDGE, 16, 2, u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", 1);
  ASSERT_NE(handle, -1);
  FontHandleData* font = Data(handle);
  EXPECT_EQ(std::u16string(font->faceName), u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");
  EXPECT_EQ(font->base.charSet, 1);  // the mapped face is listed for Shift-JIS
  // 16 pixels of characters, the edge on both sides, the line a little taller.
  EXPECT_GE(font->base.height, 20);
  EXPECT_LE(font->base.height, 28);
  EXPECT_GE(font->base.baseLine, 12);
  EXPECT_LE(font->base.baseLine, 20);
  EXPECT_GE(font->base.cellSize, font->base.height);
  EXPECT_LE(font->base.cellSize, 48);

  ASSERT_EQ(FontGdi_BeginGlyphs(font), 0);
  FontGlyph* first = CacheGlyph(font, u'A', 0);
  FontGlyph* kana = CacheGlyph(font, 0x3042, 0);  // あ
  FontGlyph* again = CacheGlyph(font, u'A', 0);
  FontGdi_EndGlyphs(font);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(kana, nullptr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(font->nextCell, 2);
  EXPECT_GE(first->width, 6 + 4);  // edge of 2 on each side
  EXPECT_GE(first->height, 8 + 4);
  EXPECT_GE(first->advance, 6);
  EXPECT_LE(first->advance, 16);
  EXPECT_GT(kana->width, first->width);

  // The cell holds body levels (low nibble) and edge levels (high nibble).
  int body = 0;
  int edge = 0;
  const int c = font->base.cellSize;
  for (int y = 0; y < c; ++y)
    for (int x = 0; x < c; ++x) {
      const std::uint8_t v = font->cachePixels[(first->cellRow * c + y) * font->cachePitch + x];
      body += (v & 0x0F) == 15;
      edge += (v >> 4) != 0;
    }
  EXPECT_GT(body, 8);
  EXPECT_GT(edge, body);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

TEST_F(FontFreeTypeTest, WindowsFacesAreListedAndALatinFaceKerns) {
  StartFonts();
  EXPECT_EQ(FontFaceExists("Arial", 5), 1);
  EXPECT_EQ(FontFaceExists("No Such Face At All", 5), 0);
  const int handle = MakeFont(DX_FONTTYPE_NORMAL, 20, -1, u"Arial", 5);
  ASSERT_NE(handle, -1);
  const FontHandleData* font = Data(handle);
  // DejaVu Sans: Windows ascent + descent 2,384 units of 2,048, so a cell of
  // 20 pixels has 17 pixels of characters and 3 of leading. The font is made
  // again at 23 (20 / (1 - 3/20) truncated) and its line is 23 + 1, even.
  EXPECT_EQ(font->base.heightAdjust, 3);
  EXPECT_EQ(font->base.height, 24);

  // DejaVu keeps a kern table: "AV" closes up, and the table is sorted.
  ASSERT_GT(font->base.kerningPairCount, 100u);
  int av = 0;
  for (std::uint32_t i = 0; i < font->base.kerningPairCount; ++i) {
    const FontKerningPair& pair = font->kerningPairs[i];
    if (pair.first == u'A' && pair.second == u'V') av = pair.amount;
    if (i > 0) {
      const FontKerningPair& last = font->kerningPairs[i - 1];
      EXPECT_TRUE(last.first < pair.first || (last.first == pair.first && last.second <= pair.second)) << i;
    }
  }
  EXPECT_LT(av, 0);
}

// A message line of the game's fonts (size 21, antialiased at 8 times the
// size, with and without an edge): its spaces are as wide as the plain
// font's, within a pixel of rounding each, and the line drawn on the
// software screen ends where the font's own measure says.
TEST_F(FontFreeTypeTest, AMessageLineWithSpacesIsAsWideAsTheFontMeasuresIt) {
  StartFonts();
  MemImg_BuildTables();
  ASSERT_EQ(Graphics_CreateSoftwareScreens(), 0);
  const char* text = "Welcome! V0 = 7.";
  const int plain = CreateFontHandleByName("Arial", 21, 5, DX_FONTTYPE_NORMAL, CharSet_Utf8, -1, 0);
  ASSERT_NE(plain, -1);
  const int plainSpace = MeasureTextWidth(" ", -1, plain);
  const int plainLine = MeasureTextWidth(text, -1, plain);
  // DejaVu Sans: a space of 651 units of 2,048 is 6.7 pixels at 21.
  EXPECT_GE(plainSpace, 5);
  EXPECT_LE(plainSpace, 8);
  for (const int type : {DX_FONTTYPE_ANTIALIASING_8X8, DX_FONTTYPE_ANTIALIASING_EDGE_8X8}) {
    SCOPED_TRACE(type);
    const int t = type == DX_FONTTYPE_ANTIALIASING_EDGE_8X8 ? 2 : 0;
    const int handle = CreateFontHandleByName("Arial", 21, 5, type, CharSet_Utf8, t != 0 ? t : -1, 0);
    ASSERT_NE(handle, -1);
    const int space = MeasureTextWidth(" ", -1, handle);
    EXPECT_LE(std::abs(space - 2 * t - plainSpace), 1) << space;
    const int width = MeasureTextWidth(text, -1, handle);
    const int glyphs = static_cast<int>(std::string(text).size());
    EXPECT_LE(std::abs(width - 2 * t * glyphs - plainLine), glyphs) << width << " against " << plainLine;

    MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
    ASSERT_EQ(DrawTextWithFont(0, 0, text, 0xFFFFFF, handle, 0x0000FF), 0);
    const MEMIMG& screen = SoftwareDrawTargets.screen;
    int right = -1;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < screen.width; ++x) {
        const std::uint8_t* p = MemImg_PixelAddress(&screen, x, y);
        bool inked = false;
        for (int b = 0; b < MemImg_BytesPerPixel(screen.shared); ++b) inked = inked || p[b] != 0;
        if (inked) right = std::max(right, x);
      }
    // The full stop's ink stops short of its advance by its right bearing
    // (and the edge), never by more than a few pixels.
    EXPECT_LT(right, width);
    EXPECT_GE(right, width - 6 - 2 * t);
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
  EXPECT_EQ(Handle_Delete(plain), 0);
}

// The ink of a text drawn in white at the screen's corner, one flag per
// pixel of the top-left 64 x 64.
std::vector<bool> InkOf(const char16_t* text, int handle) {
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  DrawTextWithFontCore(0, 0, text, -1, 0xFFFFFF, handle, 0, 0);
  const MEMIMG& screen = SoftwareDrawTargets.screen;
  std::vector<bool> ink;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = MemImg_PixelAddress(&screen, x, y);
      bool inked = false;
      for (int b = 0; b < MemImg_BytesPerPixel(screen.shared); ++b) inked = inked || p[b] != 0;
      ink.push_back(inked);
    }
  return ink;
}

// IPAmj Mincho maps U+845B (a kudzu ideograph) with selector U+E0102 to a
// glyph of its own, with U+E0103 to the character's own glyph, and has no
// sequence with U+E0100; it has no glyph for the private-use U+E000.
TEST_F(FontFreeTypeTest, ACharacterWithAVariationSelectorDrawsTheFontsVariantGlyph) {
  StartFonts();
  MemImg_BuildTables();
  ASSERT_EQ(Graphics_CreateSoftwareScreens(), 0);
  ASSERT_EQ(FontFaceExists("IPAmjMincho", -1), 1) << "fonts-ipamj-mincho is installed by Tools/install-deps";
  const int handle = CreateFontHandleByName("IPAmjMincho", 40, 5, DX_FONTTYPE_NORMAL, -1, -1, 0);
  ASSERT_NE(handle, -1);
  const std::vector<bool> base = InkOf(u"\u845B", handle);
  ASSERT_GT(std::count(base.begin(), base.end(), true), 100);
  const std::vector<bool> variant = InkOf(u"\u845B\U000E0102", handle);
  EXPECT_GT(std::count(variant.begin(), variant.end(), true), 100);
  EXPECT_NE(variant, base);
  // The default sequence and one the font lacks both show the character's own glyph.
  EXPECT_EQ(InkOf(u"\u845B\U000E0103", handle), base);
  EXPECT_EQ(InkOf(u"\u845B\U000E0100", handle), base);
  EXPECT_FALSE(logFile_.Contains("ScriptShape"));

  // A character the font lacks is refused, with the shaping's failure logged.
  const std::vector<bool> missing = InkOf(u"\uE000\U000E0100", handle);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), true), 0);
  EXPECT_TRUE(logFile_.Contains("Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました"));
  EXPECT_EQ(Handle_Delete(handle), 0);
}

}  // namespace
}  // namespace fonttest
