// The GDI font back end over the fake: leading compensation, metrics at
// every level, kerning pairs, the face fall-backs and the character-set
// check.
#include <string>

#include "DxChar.h"
#include "Library/Font/FontFixture.h"
#include "Windows/DxWindow.h"

namespace fonttest {
namespace {

using namespace GameLib;

// The face that stands in when none is named, in UTF-16 as fonts and the fake's refusal list hold
// it. The next constant spells the same characters in UTF-8, the form in which journal lines are
// compared, so the two must change together.
const char16_t* const kGothic = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";
const std::string kGothicUtf8 = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

class FontBackendTest : public FontFixture {};

TEST_F(FontBackendTest, AFontWithLeadingIsMadeAgainSoMuchTallerThatItsCharactersAreTheAskedSize) {
  StartFonts();
  // The leading is 2 at whatever height is asked for, so the second font has it too: at 18 the
  // ascent is 16 and 18 - 2 leaves the 16 pixels wanted.
  gdi_->metricsFor = [](int height) {
    standin::TEXTMETRICW tm{};
    tm.tmHeight = height;
    tm.tmAscent = height - 2;
    tm.tmInternalLeading = 2;
    tm.tmMaxCharWidth = 16;
    return tm;
  };
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL, 16));
  ASSERT_NE(font, nullptr);
  // 16 / (1 - 2 / 16) = 18.3, truncated.
  const auto made = gdi_->Calls("CreateFontW");
  ASSERT_EQ(made.size(), 2u);
  // Fifteen characters take in the space after the height, so that a height such as 160 cannot
  // pass for 16.
  EXPECT_EQ(made[0].substr(0, 15), "CreateFontW 16 ");
  EXPECT_EQ(made[1].substr(0, 15), "CreateFontW 18 ");
  EXPECT_EQ(gdi_->liveFonts, 2);  // the default font and this one: the first try was deleted
  EXPECT_EQ(gdi_->liveDcs, 0);
  EXPECT_EQ(font->base.heightAdjust, 2);
  EXPECT_EQ(font->base.height, 20);    // 18 + 1, even
  EXPECT_EQ(font->base.baseLine, 17);  // ascent 16 + 1 at level 1
}

TEST_F(FontBackendTest, AFontThatIsAllLeadingIsNotMadeAgain) {
  StartFonts();
  // Scaling as in the test above would divide by 1 - 16 / 16 = 0, so the first font has to be kept
  // as it is.
  gdi_->metrics.tmInternalLeading = 16;  // as high as the whole cell
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL, 16));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(gdi_->Calls("CreateFontW").size(), 1u);
  EXPECT_EQ(font->base.heightAdjust, 0);
}

TEST_F(FontBackendTest, MetricsAreDividedByTheLevelAndTheBaseLineRoundsHalvesUp) {
  StartFonts();
  struct Case {
    int type, ascent, maxCharWidth, tmHeight;
    int baseLine, cellBeforeRounding, height;
  };
  // The base line is ascent / level, plus one when the remainder is at least level / 2; at level 1
  // that is 0 >= 0, hence 14 gives 15. The cell is tmMaxCharWidth / level + 4 and the height
  // tmHeight / level + 1, as in 160 / 16 + 4 = 14 and 250 / 16 + 1 = 16.
  const Case cases[] = {
      {DX_FONTTYPE_NORMAL, 14, 16, 16, 15, 20, 17},
      {DX_FONTTYPE_ANTIALIASING_4X4, 57, 64, 64, 14, 20, 17},       // 57 = 4 x 14 + 1, 1 < 2
      {DX_FONTTYPE_ANTIALIASING_4X4, 58, 64, 64, 15, 20, 17},       // 58 = 4 x 14 + 2
      {DX_FONTTYPE_ANTIALIASING_8X8, 100, 96, 120, 13, 16, 16},     // 100 = 8 x 12 + 4
      {DX_FONTTYPE_ANTIALIASING_16X16, 200, 160, 250, 13, 14, 16},  // 200 = 16 x 12 + 8
  };
  for (const Case& c : cases) {
    gdi_->metrics.tmAscent = c.ascent;
    gdi_->metrics.tmMaxCharWidth = c.maxCharWidth;
    gdi_->metrics.tmHeight = c.tmHeight;
    FontHandleData* font = Data(MakeFont(c.type));
    ASSERT_NE(font, nullptr);
    SCOPED_TRACE(c.type * 1000 + c.ascent);
    EXPECT_EQ(font->base.baseLine, c.baseLine);
    // The cell and the line are rounded by the cache afterwards.
    const int cell = std::max((c.cellBeforeRounding + 7) & ~7, (c.height + 1) & ~1);
    // The width goes up to a multiple of 8, the height to an even number, and the larger wins: 20
    // and 17 become 24 and 18, so 24; 14 and 16 both become 16.
    EXPECT_EQ(font->base.cellSize, cell);
    EXPECT_EQ(font->base.height, (c.height + 1) & ~1);
  }
}

TEST_F(FontBackendTest, KerningPairsAreScaledTowardZeroAndSortedWithTheLastReadFirstAmongEquals) {
  StartFonts();
  // The input is out of order and holds the pair A-V twice, to show both the sort and the order
  // among equals. At level 4, -9 becomes -2 and -7 becomes -1, while 3 is expected as 1, not as
  // the 0 of plain truncation.
  gdi_->kerning = {{u'B', u'A', 5}, {u'A', u'V', -7}, {u'A', u'B', 3}, {u'A', u'V', -9}};
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING_4X4));
  ASSERT_EQ(font->base.kerningPairCount, 4u);
  struct Pair {
    std::uint32_t first, second;
    int amount;
  };
  const Pair want[] = {{u'A', u'B', 1}, {u'A', u'V', -2}, {u'A', u'V', -1}, {u'B', u'A', 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(font->kerningPairs[i].first, want[i].first) << i;
    EXPECT_EQ(font->kerningPairs[i].second, want[i].second) << i;
    EXPECT_EQ(font->kerningPairs[i].amount, want[i].amount) << i;
  }
  // A cached glyph points at its pairs.
  ASSERT_EQ(FontGdi_BeginGlyphs(font), 0);
  const FontGlyph* a = CacheGlyph(font, u'A', 0);
  const FontGlyph* c = CacheGlyph(font, u'C', 0);
  FontGdi_EndGlyphs(font);
  ASSERT_NE(a, nullptr);
  // Sorting puts the three pairs that begin with 'A' side by side, so a pointer to the first and a
  // count describe them. 'C' begins no pair and gets null and 0.
  EXPECT_EQ(a->kerningPairs, &font->kerningPairs[0]);
  EXPECT_EQ(a->kerningPairCount, 3u);
  EXPECT_EQ(c->kerningPairs, nullptr);
  EXPECT_EQ(c->kerningPairCount, 0u);

  // At level 1 the amounts stay as GDI gives them.
  const FontHandleData* plain = Data(MakeFont(DX_FONTTYPE_NORMAL));
  // Index 1 is the first of the two A-V pairs, the one read last.
  EXPECT_EQ(plain->kerningPairs[1].amount, -9);
}

TEST_F(FontBackendTest, WithoutAFaceTheGothicFaceIsAskedForAndReadBack) {
  StartFonts();
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u""));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::u16string(font->faceName), kGothic);
  // After the height and 600, a journal line gives the italic flag, the character set (128 is
  // Shift-JIS, 1 the default set) and the face.
  EXPECT_EQ(gdi_->Calls("CreateFontW").front(), "CreateFontW 16 600 0 128 " + kGothicUtf8);

  // Refused, the gothic face is asked for once more without italic in the
  // default character set, then no face at all.
  gdi_->journal.clear();
  // Only the gothic name is refused, so the third request, with an empty face, succeeds and the
  // empty name is what the font keeps.
  gdi_->refusedFaces = {kGothic};
  const FontHandleData* bare = Data(MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u"", 1, 1));
  ASSERT_NE(bare, nullptr);
  const auto made = gdi_->Calls("CreateFontW");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0], "CreateFontW 16 600 1 128 " + kGothicUtf8);
  EXPECT_EQ(made[1], "CreateFontW 16 600 0 1 " + kGothicUtf8);
  EXPECT_EQ(made[2], "CreateFontW 16 600 0 1 ");
  EXPECT_EQ(std::u16string(bare->faceName), u"");
}

TEST_F(FontBackendTest, ARefusedCharacterSetIsTriedAgainWithTheDefaultOne) {
  StartFonts();
  gdi_->refusedCharSets = {standin::SHIFTJIS_CHARSET};
  // The final 1 is the library's own character-set number; it reaches GDI as 128, the set refused
  // here. The retry changes the set alone and keeps the face.
  ASSERT_NE(MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u"Fake", 1), -1);
  const auto made = gdi_->Calls("CreateFontW");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0], "CreateFontW 16 600 0 128 Fake");
  EXPECT_EQ(made[1], "CreateFontW 16 600 0 1 Fake");
}

TEST_F(FontBackendTest, AnAutomaticCharacterSetFallsToTheDefaultForAFaceNotListedInIt) {
  SetCharCodeFormat(CharFormat_ShiftJis);
  StartFonts();
  // A character set of -1 leaves the choice to the library, which takes 128 from the Shift-JIS
  // code format set above.
  ASSERT_NE(MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u"Fake", -1), -1);
  ASSERT_NE(MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u"Nowhere", -1), -1);
  const auto made = gdi_->Calls("CreateFontW");
  // One request per font: the unlisted face is found out by enumerating it in set 128 beforehand,
  // not by a refused creation as in the test above.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0], "CreateFontW 16 600 0 128 Fake");
  EXPECT_EQ(made[1], "CreateFontW 16 600 0 1 Nowhere");
  EXPECT_EQ(gdi_->Calls("EnumFontFamiliesExW 128 Nowhere").size(), 1u);
}

// The system's Uniscribe gives variant glyphs (FontFreeTypeTest); where it is
// missing they cannot be had.
TEST_F(FontBackendTest, VariantGlyphsAreRefusedWhereUniscribeIsMissing) {
  standin::SetModuleHidden(u"usp10.dll", true);
  StartFonts();
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL));
  ASSERT_EQ(FontGdi_BeginGlyphs(font), 0);
  // The last argument is a Unicode variation selector, U+E0100, which asks for a variant shape of
  // the character U+845B.
  EXPECT_EQ(CacheGlyph(font, 0x845B, 0xE0100), nullptr);
  FontGdi_EndGlyphs(font);
  // The failed glyph must not use up a cell of the cache.
  EXPECT_EQ(font->nextCell, 0);
  EXPECT_TRUE(logFile_.Contains("ScriptShape 又は Win32 ScriptItemize が使用できませんでした"));
}

TEST_F(FontBackendTest, NoFontIsMadeOnceTheMainWindowIsDestroyed) {
  StartFonts();
  WindowState.destroyed = 1;
  EXPECT_EQ(MakeFont(DX_FONTTYPE_NORMAL), -1);
  // WindowState is a global that outlives this test's font calls, so the flag is put back at once.
  WindowState.destroyed = 0;
  // The refusal comes before GDI is asked for anything, so not even a failed attempt is in the
  // journal.
  EXPECT_TRUE(gdi_->Calls("CreateFontW").empty());
}

}  // namespace
}  // namespace fonttest
