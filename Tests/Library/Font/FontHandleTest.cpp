// Font handles: what creation makes of its arguments, the per-handle
// options, image glyphs and the default-font settings.
#include <string>

#include "DxChar.h"
#include "DxThread.h"
#include "Library/Font/FontFixture.h"
#include "RuDSyncLoad.h"

namespace fonttest {
namespace {

using namespace GameLib;

// Runs font handles through creation, option changes, re-creation and deletion, and checks three
// places where the result shows: the record that Data returns, the default-font settings, and the
// fake back end's journal and live counts. StartFonts makes a default font before a test adds its
// own, so the handle and GDI font counts here include that one. Values that belong to the start,
// such as early settings or refused faces, must be in place before StartFonts; the journal is
// empty after it. In handle arguments, -2 stands for the current default font.
class FontHandleTest : public FontFixture {};

TEST_F(FontHandleTest, CreationSettlesTypeSizeThicknessCharacterSetAndEdgeSize) {
  StartFonts();
  struct Case {
    int type, size, thickness, charSet, edge;
    int wantType, wantSize, wantThickness, wantCharSet, wantCodePage, wantEdge;
  };
  const int automatic = GetCharSetId();
  // The first five values of a row go in and the last six are what the font must hold. A -1 takes
  // the default: size 16, thickness 6, the normal type. The edge size follows the type: -1 becomes
  // 1 on an edge type, an explicit 0 stays 0, and a type without an edge ends at 0 even when 4 or
  // 2 was given. Character set 8 is not accepted and becomes the automatic one, while 2, 5 and 7
  // settle code pages 949, 1252 and 65001.
  const Case cases[] = {
      {-1, -1, -1, -1, -1, DX_FONTTYPE_NORMAL, 16, 6, automatic, 0xFFFF, 0},
      {DX_FONTTYPE_EDGE, 20, 3, 2, -1, DX_FONTTYPE_EDGE, 20, 3, 2, 949, 1},
      {DX_FONTTYPE_ANTIALIASING, 12, 5, 0, 4, DX_FONTTYPE_ANTIALIASING, 12, 5, 0, 0xFFFF, 0},
      {DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 12, 5, 5, 3, DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 12, 5, 5, 1252, 3},
      {DX_FONTTYPE_EDGE, 12, 5, 7, 0, DX_FONTTYPE_EDGE, 12, 5, 7, 65001, 0},
      {DX_FONTTYPE_NORMAL, 12, 5, 8, 2, DX_FONTTYPE_NORMAL, 12, 5, automatic, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    FontCreateSettingsRecord settings;
    CaptureFontCreateSettings(&settings);
    const int handle =
        CreateFontHandleCore(&settings, u"Fake", c.size, c.thickness, c.type, c.charSet, c.edge, 0, -1, 0);
    ASSERT_NE(handle, -1);
    const FontHandleData* font = Data(handle);
    SCOPED_TRACE(c.type * 1000 + c.charSet);
    EXPECT_EQ(font->type, c.wantType);
    EXPECT_EQ(font->base.size, c.wantSize);
    EXPECT_EQ(font->base.thickness, c.wantThickness);
    EXPECT_EQ(font->base.charSet, c.wantCharSet);
    EXPECT_EQ(font->base.codePage, c.wantCodePage);
    EXPECT_EQ(font->edgeSize, c.wantEdge);
    EXPECT_EQ(font->charCodeFormat, -1);
    EXPECT_EQ(std::u16string(font->faceName), u"Fake");
  }
  // The weight asked of GDI is thickness x 100.
  EXPECT_EQ(gdi_->Calls("CreateFontW").front(),
            "CreateFontW 16 600 0 " + std::to_string(FontGdi_CharSetOf(automatic)) + " Fake");
}

TEST_F(FontHandleTest, AnAsynchronousCreationIsCompletedBeforeTheHandleIsUsed) {
  StartFonts();
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  // From here a creation hands its set-up to the loader threads and returns the handle number
  // first. The loader has to be initialised and its threads set up before the mode is switched on.
  SetUseASyncLoad(1);
  const int handle = CreateFontHandleByName("Fake", 20, 3, DX_FONTTYPE_EDGE, 1, 2, 0);
  ASSERT_NE(handle, -1);
  const FontHandleData* font = Data(handle);
  ASSERT_NE(font, nullptr);
  // Looking the font up through Data is what waits for the loader, so the count is back at 0 and
  // the cache memory exists by the time the fields are read.
  EXPECT_EQ(font->header.ASyncLoadCount, 0);
  EXPECT_EQ(font->base.size, 20);
  EXPECT_EQ(font->edgeSize, 2);
  EXPECT_NE(font->cachePixels, nullptr);

  // A set-up that fails on the loader leaves no handle behind.
  gdi_->refusedFaces = {u"Gone"};
  gdi_->refusedCharSets = {standin::DEFAULT_CHARSET, standin::SHIFTJIS_CHARSET};
  const int failed = CreateFontHandleByName("Gone", 20, 3, DX_FONTTYPE_NORMAL, 1, -1, 0);
  // The number was given out before the set-up ran, so the failure cannot show in the return value
  // as it does in a synchronous creation, which returns -1. It shows at the next validity check.
  ASSERT_NE(failed, -1);
  EXPECT_EQ(IsFontHandleValid(failed), 0);
  SetUseASyncLoad(0);
  ASyncLoad_ResetForTests();
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 2);  // the default font and the good one
}

TEST_F(FontHandleTest, AnEightBitScreenDropsAntialiasingButKeepsTheEdge) {
  StartFonts();
  // The colour depth is looked at when a font is made, so changing it after StartFonts leaves the
  // default font alone and affects the two fonts made below.
  ScreenModeSettings.colorBits = 8;
  EXPECT_EQ(Data(MakeFont(DX_FONTTYPE_ANTIALIASING_EDGE_8X8))->type, DX_FONTTYPE_EDGE);
  EXPECT_EQ(Data(MakeFont(DX_FONTTYPE_ANTIALIASING))->type, DX_FONTTYPE_NORMAL);
}

TEST_F(FontHandleTest, OptionsAreStoredAndAnInvalidHandleIsRefused) {
  StartFonts();
  const int handle = MakeFont(DX_FONTTYPE_NORMAL);
  EXPECT_EQ(SetFontHandleSpacing(3, handle), 0);
  EXPECT_EQ(SetFontHandleLineSpacing(20, handle), 0);
  EXPECT_EQ(SetFontHandleCharCodeFormat(65001, handle), 0);
  const FontHandleData* font = Data(handle);
  EXPECT_EQ(font->spacing, 3);
  // Line spacing has a flag beside its value, so a spacing set by the caller can be told from one
  // that was never set.
  EXPECT_EQ(font->lineSpacingSet, 1);
  EXPECT_EQ(font->lineSpacing, 20);
  EXPECT_EQ(font->charCodeFormat, 65001);
  // The 0 is a real answer, a cache in memory on the software renderer; an invalid handle gives
  // -1, as checked below.
  EXPECT_EQ(GetFontHandleCacheIsTexture(handle), 0);
  EXPECT_EQ(IsFontHandleValid(handle), 1);
  // No substitute was added to this font for character set 5, so there is nothing to remove.
  EXPECT_EQ(RemoveFontSubstitute(handle, 5), -1);

  ASSERT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(IsFontHandleValid(handle), 0);
  EXPECT_EQ(SetFontHandleSpacing(1, handle), -1);
  EXPECT_EQ(GetFontHandleCacheIsTexture(handle), -1);
  // A handle of another type is no font.
  EXPECT_EQ(IsFontHandleValid(MakeHandleValue(HandleType_Graph, 1, 0)), 0);
}

TEST_F(FontHandleTest, TheLostFlagIsClearedAtOnceAndSetWhenTheHandleGoes) {
  StartFonts();
  const int handle = MakeFont(DX_FONTTYPE_EDGE, 16, 6);  // an edge brush is made and freed too
  // Starting from 7, neither 0 nor 1, makes both writes visible. The font keeps the address until
  // it is deleted, so the variable must outlive the handle.
  int lost = 7;
  ASSERT_EQ(SetFontHandleLostFlag(handle, &lost), 0);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(gdi_->liveFonts, 1);  // only the default font
}

TEST_F(FontHandleTest, ImageGlyphsReplaceTheirCodeAndTheListHoldsTwoHundredFiftySix) {
  StartFonts();
  const int handle = MakeFont(DX_FONTTYPE_NORMAL);
  const int graph = CreateEmptyGraph(8, 16);
  ASSERT_NE(graph, -1);
  // Fills the list with codes 0x4E00 to 0x4EFF, so the record at index i holds code 0x4E00 + i.
  // With the list full, a new code is refused but a listed one can still be replaced.
  for (int i = 0; i < kFontImageGlyphMax; ++i) {
    const char16_t text[2] = {static_cast<char16_t>(0x4E00 + i), 0};
    ASSERT_EQ(AddFontImageGlyphW(handle, text, graph, 0, 0, 8), 0) << i;
  }
  EXPECT_EQ(AddFontImageGlyphW(handle, u"A", graph, 0, 0, 8), -1);
  // An image for a code already listed replaces the record in place.
  ASSERT_EQ(AddFontImageGlyphW(handle, u"\u4E05", graph, 1, 2, 9), 0);
  const FontHandleData* font = Data(handle);
  EXPECT_EQ(font->imageGlyphCount, kFontImageGlyphMax);
  // Index 5 is code 0x4E05, the record just replaced: offsets 1 and 2 and advance 9 come from the
  // second call. Width 8 and height 16 are the size of the graph, and cellIndex holds the graph's
  // handle instead of a cache cell.
  const FontGlyph& glyph = font->imageGlyphs[5];
  EXPECT_EQ(glyph.code, 0x4E05u);
  EXPECT_EQ(glyph.drawX, 1);
  EXPECT_EQ(glyph.drawY, 2);
  EXPECT_EQ(glyph.advance, 9);
  EXPECT_EQ(glyph.width, 8);
  EXPECT_EQ(glyph.height, 16);
  EXPECT_EQ(glyph.cellIndex, graph);
  EXPECT_EQ(glyph.imageGlyph, 1);
  EXPECT_EQ(glyph.codeEntry, nullptr);
}

TEST_F(FontHandleTest, SettingsMadeBeforeTheStartSurviveItAndTheOthersTakeTheirDefaults) {
  SetDefaultFontSize(24);
  SetDefaultFontType(DX_FONTTYPE_EDGE);
  DefaultFontState.thickness = 9;  // stored without its flag: reset by the start
  SetCharCodeFormat(CharFormat_ShiftJis);
  StartFonts();
  EXPECT_EQ(DefaultFontState.size, 24);
  EXPECT_EQ(DefaultFontState.type, DX_FONTTYPE_EDGE);
  EXPECT_EQ(DefaultFontState.thickness, 6);
  EXPECT_EQ(DefaultFontState.charSet, GetCharSetId());
  // The start uses the early mark up: the size of 24 is kept and the flag is 0 again.
  EXPECT_EQ(DefaultFontState.sizeSetEarly, 0);
  EXPECT_EQ(DefaultFontState.skipChar, u'\u3000');  // the full-width space of code page 932
}

TEST_F(FontHandleTest, ApplyingAllDefaultsTurnsAnEdgeSizeAboveOneIntoAnEdgeType) {
  // The font system is not started here, so the call changes the stored settings and marks the
  // type as set early. Edge size 2 turns the plain antialiased type into its edge version, and the
  // two -1 values become size 16 and thickness 6.
  ApplyDefaultFontSettings(nullptr, -1, -1, DX_FONTTYPE_ANTIALIASING, 1, 2, 0);
  EXPECT_EQ(DefaultFontState.type, DX_FONTTYPE_ANTIALIASING_EDGE);
  EXPECT_EQ(DefaultFontState.size, 16);
  EXPECT_EQ(DefaultFontState.thickness, 6);
  EXPECT_EQ(DefaultFontState.edgeSize, 2);
  EXPECT_EQ(DefaultFontState.typeSetEarly, 1);
}

TEST_F(FontHandleTest, TheDefaultFontIsMadeAgainOnlyWhenASettingDiffersFromIt) {
  StartFonts();
  ASSERT_EQ(EnsureDefaultFont(), 0);
  const int first = DefaultFontState.handle;
  ASSERT_NE(first, -1);
  EXPECT_EQ(IsFontHandleValid(-2), 1);
  // Counts the fonts asked of GDI so far; comparing it with the count taken before a setter shows
  // whether that setter made the default font again.
  const auto made = [&] { return gdi_->Calls("CreateFontW").size(); };
  const std::size_t before = made();

  SetDefaultFontSize(16);  // as it is
  EXPECT_EQ(made(), before);
  // The face the default font already holds (read back from GDI).
  SetDefaultFontFaceW(Data(-2)->faceName, DefaultFontState.charSet);
  EXPECT_EQ(made(), before);
  EXPECT_EQ(DefaultFontState.handle, first);

  SetDefaultFontSize(20);
  EXPECT_EQ(made(), before + 1);
  EXPECT_EQ(Data(-2)->base.size, 20);
  // The setter replaced the font at once and the old number died with it. Code that keeps the
  // number of the default font across a setting change holds an invalid handle, while -2 follows
  // the new font.
  EXPECT_EQ(IsFontHandleValid(first), 0);

  // A changed character set makes it once.
  SetDefaultFontFaceW(nullptr, 2);
  EXPECT_EQ(made(), before + 2);
  // The font now holds character set 2, so it matches the settings and nothing is made.
  EXPECT_EQ(EnsureDefaultFont(), 0);
  EXPECT_EQ(made(), before + 2);
  EXPECT_EQ(Data(-2)->base.charSet, 2);

  // Spacing reaches the default font.
  SetDefaultFontSpacing(4);
  EXPECT_EQ(Data(-2)->spacing, 4);
}

// A default setting that a set-up settles (any negative size or
// thickness, a negative type other than -1) is compared as the font holds
// it: the default font made from it stays while the setting stays.
TEST_F(FontHandleTest, TheDefaultFontMadeFromASettledValueStays) {
  StartFonts();
  struct Case {
    const char* what;
    int (*set)(int);
    int value;
  };
  const Case cases[] = {
      {"size -2", SetDefaultFontSize, -2},
      {"thickness -3", SetDefaultFontThickness, -3},
      {"type -2", SetDefaultFontType, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.set(c.value), 0);
    const int first = GetDefaultFontHandle();
    ASSERT_NE(first, -1);
    // If the raw setting were compared, -2 would never equal the 16 the font holds, and each
    // request would delete the font and make another, invalidating the handle returned just
    // before.
    EXPECT_EQ(GetDefaultFontHandle(), first);
    EXPECT_EQ(GetDefaultFontHandle(), first);
    EXPECT_EQ(IsFontHandleValid(first), 1);
  }
  EXPECT_EQ(Data(-2)->base.size, 16);
  EXPECT_EQ(Data(-2)->base.thickness, 6);
}

TEST_F(FontHandleTest, AnItalicValueIsKeptAsGivenAndTheDefaultFontMadeWithItStays) {
  EXPECT_EQ(RecreateAllFontHandles(), -1);  // no font handle type yet
  StartFonts();
  // The values 2 here and 3 below are both non-zero and differ from 1, so reducing italic to a
  // plain yes or no would show.
  ASSERT_EQ(ApplyDefaultFontSettings(nullptr, -1, -1, -1, DefaultFontState.charSet, -1, 2), 0);
  const int first = GetDefaultFontHandle();
  ASSERT_NE(first, -1);
  EXPECT_EQ(GetDefaultFontHandle(), first);
  EXPECT_EQ(IsFontHandleValid(first), 1);
  int italic = -1;
  ASSERT_EQ(GetFontHandleState(nullptr, nullptr, nullptr, -2, nullptr, nullptr, nullptr, &italic), 0);
  EXPECT_EQ(italic, 2);
  const int other = MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u"Fake", 1, 3);
  ASSERT_NE(other, -1);
  ASSERT_EQ(GetFontHandleState(nullptr, nullptr, nullptr, other, nullptr, nullptr, nullptr, &italic), 0);
  EXPECT_EQ(italic, 3);
  // Re-creation keeps the handle numbers: the font is made again from its stored settings under
  // the same handle, so other can still be read. ReinitFontSystem, by contrast, drops such fonts.
  ASSERT_EQ(RecreateAllFontHandles(), 0);
  ASSERT_EQ(GetFontHandleState(nullptr, nullptr, nullptr, other, nullptr, nullptr, nullptr, &italic), 0);
  EXPECT_EQ(italic, 3);
}

TEST_F(FontHandleTest, StartReinitialisationAndEndMakeAndDropTheDefaultFont) {
  SetDefaultFontSize(20);
  SetDefaultFontSpacing(2);
  StartFonts();
  const int first = DefaultFontState.handle;
  ASSERT_NE(first, -1);
  EXPECT_EQ(Data(-2)->base.size, 20);
  EXPECT_EQ(Data(-2)->spacing, 2);
  // The handle count and the back end's live fonts are checked as a pair, since a handle deleted
  // without its GDI font would leave the second one too high.
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 1);
  EXPECT_EQ(gdi_->liveFonts, 1);
  EXPECT_EQ(EnsureDefaultFont(), 0);
  EXPECT_EQ(DefaultFontState.handle, first);  // it already matches its settings

  // Re-initialised: every font goes and a default font like the old one,
  // with the default spacing, takes its place. The two lines keep the
  // caller's indent.
  const int other = MakeFont(DX_FONTTYPE_NORMAL, 12);
  ASSERT_NE(other, -1);
  IncreaseLogIndent();
  ASSERT_EQ(ReinitFontSystem(), 0);
  EXPECT_EQ(GetLogIndent(), 1);
  DecreaseLogIndent();
  EXPECT_TRUE(logFile_.Contains(":\tフォントの初期化を行います\r\n"));
  EXPECT_TRUE(logFile_.Contains(":\tフォントの初期化は正常に終了しました\r\n"));
  EXPECT_EQ(IsFontHandleValid(other), 0);
  EXPECT_EQ(IsFontHandleValid(first), 0);
  ASSERT_NE(DefaultFontState.handle, -1);
  EXPECT_EQ(Data(-2)->base.size, 20);
  EXPECT_EQ(Data(-2)->spacing, 2);
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 1);
  EXPECT_EQ(gdi_->liveFonts, 1);

  ASSERT_EQ(TerminateFontSystem(), 0);
  EXPECT_EQ(DefaultFontState.handle, -1);
  EXPECT_EQ(gdi_->liveFonts, 0);
  // Once the font system has ended, both a re-initialisation and a second end are refused with -1.
  EXPECT_EQ(ReinitFontSystem(), -1);
  EXPECT_EQ(TerminateFontSystem(), -1);
}

TEST_F(FontHandleTest, WithoutASystemFontTheStartLeavesTheDefaultFontToItsFirstUse) {
  // The refusals must be set before StartFonts, because the start itself tries to make the default
  // font. That failure does not fail the start: StartFonts still asserts a result of 0.
  gdi_->refusedFaces = {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u""};
  StartFonts();
  EXPECT_EQ(DefaultFontState.handle, -1);
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 0);
  // The failure is logged inside the start's block, one step in.
  EXPECT_TRUE(logFile_.Contains(":\tフォントの作成に失敗しました\r\n"));
  EXPECT_EQ(GetLogIndent(), 0);
  // The refusals are still in force, so this first use succeeds by way of the built-in fallback
  // font.
  ASSERT_EQ(EnsureDefaultFont(), 0);
  EXPECT_EQ(DefaultFontState.builtinFallback, 1);
}

TEST_F(FontHandleTest, AFaceExistsWhenTheEnumerationListsItForTheCharacterSet) {
  StartFonts();
  gdi_->faces = {{u"Alpha", standin::SHIFTJIS_CHARSET, true}, {u"@Alpha", standin::SHIFTJIS_CHARSET, true}};
  EXPECT_EQ(FontFaceExists("Alpha", 1), 1);
  EXPECT_EQ(FontFaceExists("Alpha", 5), 0);  // listed for Shift-JIS only
  EXPECT_EQ(FontFaceExists("Beta", 1), 0);
  // The library's character set 1 reaches GDI as 128, its number for Shift-JIS.
  EXPECT_EQ(gdi_->Calls("EnumFontFamiliesExW").front(), "EnumFontFamiliesExW 128 Alpha");
}

TEST_F(FontHandleTest, AFailedSetUpDeletesTheHandleAndLeavesNoGdiObject) {
  StartFonts();
  gdi_->refusedFaces = {u"Gone"};
  gdi_->refusedCharSets = {standin::DEFAULT_CHARSET, standin::SHIFTJIS_CHARSET};
  EXPECT_EQ(MakeFont(DX_FONTTYPE_NORMAL, 16, -1, u"Gone"), -1);
  // Only the default font made at the start is left.
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 1);
  EXPECT_EQ(gdi_->liveFonts, 1);
  // The device context taken during the set-up has to be released on the failing path too.
  EXPECT_EQ(gdi_->liveDcs, 0);
}

TEST_F(FontHandleTest, AnEdgeAboveFourPixelsGetsADiscBrush) {
  StartFonts();
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_EDGE, 16, 5));
  const BASEIMAGE& brush = font->edgeBrush;
  // The brush measures 2 x 5 + 1 = 11 pixels each way, with its centre at (5, 5).
  ASSERT_EQ(brush.Width, 11);
  ASSERT_EQ(brush.Height, 11);
  auto at = [&](int x, int y) { return static_cast<const std::uint8_t*>(brush.Pixels)[y * brush.Pitch + x]; };
  EXPECT_NE(at(5, 5), 0);
  // Points exactly 5 pixels from the centre, such as (0, 5) and (5, 10), belong to the disc. The
  // corner (0, 0) is about 7.1 away and (1, 1) about 5.7, so both stay empty.
  EXPECT_NE(at(0, 5), 0);
  EXPECT_NE(at(5, 10), 0);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(1, 1), 0);
}

}  // namespace
}  // namespace fonttest
