// Golden tests of the message text renderer on the recording text graphics:
// a character of one byte is half the font's pixel size wide, any other the
// whole size. At magnification 1 the pixel unit is 2, so text units and
// pen units are the same; the base size 20 gives a 20-pixel font (handle
// 1), 10 pixels per byte character. Texts are drawn at the origin
// (100, 50) after a measuring pass; colour i is 0xFF0000 + i, black is the
// colour of no index.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "MessageTextTestSupport.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Shell/GameMain.h"

namespace {

struct GoldenCase {
  const char* name;
  std::string text;
  std::vector<std::string> calls;
};

std::string S(std::uint8_t code, std::int32_t value = 0) { return MakeControlSequence(code, value); }

}  // namespace

TEST_F(MessageTextTest, TextsDrawAsTheirGoldenCalls) {
  GiveIcon3();
  folder_.WriteFile("Data/pic.png", "IMG 16x8");
  const GoldenCase cases[] = {
      {"plain", "AB", {"Text 100 50 A ff0000 1 000000", "Text 110 50 B ff0000 1 000000"}},
      // The line height 20 and the gap 32 * 6 / 32 = 6 move the next line down by 26.
      {"line feed", "A\nB", {"Text 100 50 A ff0000 1 000000", "Text 100 76 B ff0000 1 000000"}},
      // An empty first line still advances by the font size.
      {"empty first line", "\nA", {"Text 100 70 A ff0000 1 000000"}},
      {"carriage return ignored", "A\r\nB", {"Text 100 50 A ff0000 1 000000", "Text 100 76 B ff0000 1 000000"}},
      {"colour", S(kCodeColor, 2) + "A", {"Text 100 50 A ff0002 1 000000"}},
      {"colour past the table takes the last", S(kCodeColor, 99) + "A", {"Text 100 50 A ff000f 1 000000"}},
      // A smaller glyph sits on the bottom of the line: 50 + (20 - 12).
      {"size", "B" + S(kCodeFontSize, 12) + "A", {"Text 100 50 B ff0000 1 000000", "Text 110 58 A ff0000 2 000000"}},
      {"letter spacing",
       S(kCodeLetterSpacing, 4) + "AB",
       {"Text 100 50 A ff0000 1 000000", "Text 106 50 B ff0000 1 000000"}},
      // An edged font; a blank gains two pixels with an edge.
      {"edge",
       S(kCodeEdgeOn) + S(kCodeEdgeColor, 4) + "A A",
       {"Text 100 50 A ff0000 2 ff0003", "Text 110 50   ff0000 2 ff0003", "Text 122 50 A ff0000 2 ff0003"}},
      {"shadow",
       S(kCodeShadowOn) + S(kCodeShadowColor, 6) + "A",
       {"Text 101 51 A ff0005 1 ff0005", "Text 100 50 A ff0000 1 000000"}},
      {"centre",
       S(kCodeAlignCenter) + "AB\nABCD",
       {"Text 110 50 A ff0000 1 000000", "Text 120 50 B ff0000 1 000000", "Text 100 76 A ff0000 1 000000",
        "Text 110 76 B ff0000 1 000000", "Text 120 76 C ff0000 1 000000", "Text 130 76 D ff0000 1 000000"}},
      {"right",
       S(kCodeAlignRight) + "AB\nABCD",
       {"Text 120 50 A ff0000 1 000000", "Text 130 50 B ff0000 1 000000", "Text 100 76 A ff0000 1 000000",
        "Text 110 76 B ff0000 1 000000", "Text 120 76 C ff0000 1 000000", "Text 130 76 D ff0000 1 000000"}},
      {"position x", S(kCodePositionX, 5030) + "A", {"Text 130 50 A ff0000 1 000000"}},
      {"move y up", S(kCodeMoveY, 4995) + "A", {"Text 100 45 A ff0000 1 000000"}},
      {"literal backslash",
       S(kCodeBackslash) + "A",
       {"Text 100 50 \\ ff0000 1 000000", "Text 110 50 A ff0000 1 000000"}},
      // Ruby of 3 x 10 pixels over a base of 40: each ruby character centred
      // in its third of the base, 10 + 20 above the base's top, in colour 13.
      {"ruby spread",
       S(kCodeRuby) + "漢字,かんじ]A",
       {"Text 100 50 漢 ff0000 1 000000", "Text 120 50 字 ff0000 1 000000", "Text 101 40 か ff000d 2 000000",
        "Text 114 40 ん ff000d 2 000000", "Text 127 40 じ ff000d 2 000000", "Text 140 50 A ff0000 1 000000"}},
      // A ruby wider than its base is one call centred on the base.
      {"ruby centred",
       S(kCodeRuby) + "字,かんじかん]",
       {"Text 100 50 字 ff0000 1 000000", "Text 85 40 かんじかん ff000d 2 000000"}},
      // The icon (24 x 24) raises the line to 24; B then sits 4 lower.
      {"icon",
       "A" + S(kCodeIcon, 3) + "B",
       {"Text 100 50 A ff0000 1 000000", "Stretch 110 50 134 74 500", "Text 134 54 B ff0000 1 000000"}},
      {"missing icon takes no room",
       "A" + S(kCodeIcon, 5) + S(kCodeIcon, 12000) + "B",
       {"Text 100 50 A ff0000 1 000000", "Text 110 50 B ff0000 1 000000"}},
      {"sharp icon", S(kCodeSharpIcon, 3), {"Filter 0", "Stretch 100 50 124 74 500", "Filter 1"}},
      {"icon at half size",
       S(kCodeImageSize, 50) + S(kCodeIcon, 3) + "A",
       {"Stretch 100 50 112 62 500", "Text 112 50 A ff0000 1 000000"}},
      {"image", S(kCodeImage) + "pic.png]A", {"Stretch 100 50 116 58 100", "Text 116 50 A ff0000 1 000000"}},
      {"image rectangle",
       S(kCodeImage) + "<CUT/X2-10/Y0-4>pic.png]",
       {"SubGraph 2 0 8 4 100 -> 102", "Stretch 100 50 108 54 102", "DeleteGraph 102"}},
  };
  for (const GoldenCase& golden : cases) {
    SCOPED_TRACE(golden.name);
    Game_FontCache::Flush();  // font handles count from 1 in every case
    EXPECT_EQ(Draw(golden.text), golden.calls);
  }
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(MessageTextTest, ScaledAndRotatedTextUseTheirDrawingCalls) {
  EXPECT_EQ(Draw("AB", 0.0, 2.0), (std::vector<std::string>{"TextScaled 100 50 2 2 A ff0000 1 000000",
                                                            "TextScaled 120 50 2 2 B ff0000 1 000000"}));
  // A quarter turn: B, 10 to the right of A, lands 10 below it.
  EXPECT_EQ(Draw("AB", M_PI / 2), (std::vector<std::string>{"TextRotated 100 50 1 1 1.5708 A ff0000 1 000000",
                                                            "TextRotated 100 60 1 1 1.5708 B ff0000 1 000000"}));
  // A rotated icon turns about the point it starts at; A, 24 on and 4 down
  // the line, turns with it to (100 - 4, 50 + 24).
  GiveIcon3();
  EXPECT_EQ(
      Draw(MakeControlSequence(kCodeIcon, 3) + "A", M_PI / 2),
      (std::vector<std::string>{"Rotate 100 50 1 1 1.5708 500", "TextRotated 96 74 1 1 1.5708 A ff0000 1 000000"}));

  // Half-size fonts drawn at twice the scale: a 10-pixel font, 5 per byte.
  GameBasicSettings().bytes[14] = 2;
  SelectLanguageFonts();
  EXPECT_EQ(Draw("AB"), (std::vector<std::string>{"TextScaled 100 50 2 2 A ff0000 1 000000",
                                                  "TextScaled 110 50 2 2 B ff0000 1 000000"}));
  EXPECT_EQ(graphics_.fontSizes.at(1), 10);
  GameBasicSettings().bytes[14] = 0;
  SelectLanguageFonts();

  // Data older than rotated text ignores the angle.
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 229;
  EXPECT_EQ(Draw("A", M_PI / 2), (std::vector<std::string>{"Text 100 50 A ff0000 1 000000"}));
}

TEST_F(MessageTextTest, OlderDataSkipsEmptyLinesBeforeTheFirstCharacter) {
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 202;
  EXPECT_EQ(Draw("\nA"), (std::vector<std::string>{"Text 100 50 A ff0000 1 000000"}));
  // After a character a line feed advances as in newer data.
  EXPECT_EQ(Draw("A\nB"), (std::vector<std::string>{"Text 100 50 A ff0000 1 000000", "Text 100 76 B ff0000 1 000000"}));
}

TEST_F(MessageTextTest, AnimatedImageDrawsTheCellOfTheFrameCounter) {
  folder_.WriteFile("Data/anim.png", "IMG 40x20");
  // 4 columns, 2 rows, 5 frames a cell: frame counter 31 shows cell 6.
  LiveSystemState().values[28] = 31;
  EXPECT_EQ(
      Draw(S(kCodeImage) + "<ANIME/X0004/Y0002/0005>anim.png]"),
      (std::vector<std::string>{"SubGraph 20 10 10 10 100 -> 102", "Stretch 100 50 110 60 102", "DeleteGraph 102"}));
}

// Each number of an animation name is read from four characters, so the
// cell count stays far inside 32 bits: 65536 columns and rows read as 6553
// (a cell of 0 x 0 pixels) rather than a count that wraps to 0.
TEST_F(MessageTextTest, AnimationNumbersTakeFourCharactersEach) {
  folder_.WriteFile("Data/anim.png", "IMG 40x20");
  LiveSystemState().values[28] = 31;
  const GoldenCase cases[] = {
      {"a fifth digit is not read",
       S(kCodeImage) + "<ANIME/X00041/Y00029/00057>anim.png]",
       {"SubGraph 20 10 10 10 100 -> 102", "Stretch 100 50 110 60 102", "DeleteGraph 102"}},
      {"counts that would wrap",
       S(kCodeImage) + "<ANIME/X65536/Y65536/0005>anim.png]",
       {"SubGraph 0 0 0 0 100 -> 103", "Stretch 100 50 100 50 103", "DeleteGraph 103"}},
  };
  for (const GoldenCase& golden : cases) {
    SCOPED_TRACE(golden.name);
    EXPECT_EQ(Draw(golden.text), golden.calls);
  }
}

// A rectangle whose numbers reach past 32 bits is limited to the image as
// any other: from its clamped corner to the image's edge. (The separator
// search takes each minus sign for the dash, so this reads a and c as the
// lowest int32, b and d as the highest.)
TEST_F(MessageTextTest, ImageRectanglesPastTheInt32RangeAreLimitedToTheImage) {
  folder_.WriteFile("Data/pic.png", "IMG 16x8");
  EXPECT_EQ(Draw(S(kCodeImage) + "<CUT/X-99999999999/Y-99999999999>pic.png]"),
            (std::vector<std::string>{"SubGraph 0 0 16 8 100 -> 102", "Stretch 100 50 116 58 102", "DeleteGraph 102"}));
}

// The image size percent is held to 0-999, the range its escape writes: a
// sequence carrying more (or less) from stored text cannot wrap the image's
// size, nor move the text after it backwards.
TEST_F(MessageTextTest, ImageSizePercentStaysInsideItsRange) {
  folder_.WriteFile("Data/wide.png", "IMG 4000x8");
  folder_.WriteFile("Data/pic.png", "IMG 16x8");
  auto percent = [](char a, char b, char c) {
    return std::string{'\x01', '\x05', static_cast<char>(kCodeImageSize), a, b, c};
  };
  const std::string huge = percent('\xFF', '\xFF', '\xFF');      // 1,002,801 %
  const std::string negative = percent('\x0D', '\x0E', '\x0E');  // -4,096 %
  EXPECT_EQ(Draw(huge + S(kCodeImage) + "wide.png]"), (std::vector<std::string>{"Stretch 100 50 40060 129 100"}));
  EXPECT_EQ(Draw(negative + S(kCodeImage) + "pic.png]A"),
            (std::vector<std::string>{"Stretch 100 50 100 50 102", "Text 100 50 A ff0000 1 000000"}));
}

TEST_F(MessageTextTest, MissingImageIsReportedAndTakesNoRoom) {
  EXPECT_EQ(Draw(S(kCodeImage) + "none.png]A"), (std::vector<std::string>{"Text 100 50 A ff0000 1 000000"}));
  ASSERT_FALSE(ErrorReport_Entries().empty());
  EXPECT_NE(ErrorReport_Entries().back().lines[1].find("none.png"), std::string::npos);
}

TEST_F(MessageTextTest, RevealStopsAtTheRevealedUnits) {
  Game_TextBox box;
  GiveColors(box);
  box.sourceText = "ABC";
  RenderMessageText(box, 0, 0.0, 1.0, 1.0);
  box.revealed = 1.0;
  graphics_.Clear();
  RenderMessageText(box, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(graphics_.Calls("Text").size(), 1u);

  // A character of three bytes is two units: 2 units show one of them.
  Game_TextBox wide;
  GiveColors(wide);
  wide.sourceText = "あい";
  RenderMessageText(wide, 0, 0.0, 1.0, 1.0);
  wide.revealed = 2.0;
  graphics_.Clear();
  RenderMessageText(wide, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(graphics_.Calls("Text"), (std::vector<std::string>{"Text 0 0 あ ff0000 1 000000"}));
  wide.revealed = 4.0;
  graphics_.Clear();
  RenderMessageText(wide, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(graphics_.Calls("Text").size(), 2u);
  EXPECT_TRUE(wide.FullyRevealed());
}

TEST_F(MessageTextTest, WaitsStopTheDrawingPass) {
  Game_TextBox box;
  EXPECT_EQ(Draw(box, "A" + S(kCodeKeyWait) + "B"), (std::vector<std::string>{"Text 100 50 A ff0000 1 000000"}));
  EXPECT_EQ(box.keyWait, 1);
  box.keyWait = 0;
  graphics_.Clear();
  RenderMessageText(box, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(graphics_.Calls("Text").size(), 2u);

  Game_TextBox framed;
  EXPECT_EQ(Draw(framed, "A" + S(kCodeFrameWait) + "B"), (std::vector<std::string>{"Text 100 50 A ff0000 1 000000"}));
  EXPECT_EQ(framed.frameWaitCounter, 16);
  framed.frameWaitCounter = 0;
  graphics_.Clear();
  RenderMessageText(framed, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(graphics_.Calls("Text").size(), 2u);

  Game_TextBox closing;
  Draw(closing, "A" + S(kCodeCloseAtEnd));
  EXPECT_EQ(closing.closeAtEnd, 1);
}

TEST_F(MessageTextTest, MeasuringRecordsLinesWithoutDrawing) {
  Game_TextBox box;
  box.sourceText = "AB\n" + S(kCodeFontSize, 30) + "あ";
  std::int32_t width = 0, height = 0;
  MeasureTextBox(box, &width, &height);
  EXPECT_TRUE(DrawCalls().empty());
  EXPECT_EQ(box.lineWidths, (std::vector<std::int32_t>{20, 30}));
  EXPECT_EQ(box.lineTops, (std::vector<std::int32_t>{0, 26}));
  EXPECT_EQ(box.lineHeights, (std::vector<std::int32_t>{20, 30}));
  EXPECT_EQ(width, 30);
  EXPECT_EQ(height, 56);
  // A box never given text measures nothing.
  Game_TextBox empty;
  MeasureTextBox(empty, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_TRUE(empty.lineHeights.empty());
}

TEST_F(MessageTextTest, ChoiceLayoutLeavesEmptyLinesWithoutHeightOrGap) {
  Game_TextBox box;
  box.choiceLayout = 1;
  box.sourceText = "A\n\nB";
  RenderMessageText(box, 0, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.lineHeights, (std::vector<std::int32_t>{20, 0, 20}));
  // Line 0: 20 + gap 6; the empty line adds nothing and no gap.
  EXPECT_EQ(box.lineTops, (std::vector<std::int32_t>{0, 0, 26}));
}

TEST_F(MessageTextTest, SpeedSequenceCapsTheStartingSpeed) {
  Game_TextBox box;
  box.speed = 1000.0;
  box.sourceText = "0123456789" + S(kCodeSpeed, 100);
  RenderMessageText(box, 0, 0.0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(box.speed, 330.0);
  box.revealed = 100.0;
  RenderMessageText(box, 1, 0.0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(box.speed, 100.0);
  // The default speed of a picture text.
  Game_TextBox defaulted;
  defaulted.instant = 1;
  defaulted.sourceText = S(kCodeSpeed, 65535);
  RenderMessageText(defaulted, 1, 0.0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(defaulted.speed, 60.0);
}

// A text read from a file or a damaged save may hold a sequence whose
// length byte is shorter than its code's argument. Only the bytes the
// length byte counts are read: the text after it stays text, and one at
// the very end of the text is not read past.
TEST_F(MessageTextTest, ShortSequencesReadOnlyTheBytesTheyCount) {
  const std::string shortColor{'\x01', '\x02', static_cast<char>(kCodeColor)};
  EXPECT_EQ(Draw(shortColor + "B"), (std::vector<std::string>{"Text 100 50 B ff0000 1 000000"}));
  for (const int code : {int{kCodeSpeed}, int{kCodeFontSize}, int{kCodeLetterSpacing}, 28}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Draw(std::string(40, 'A') + std::string{'\x01', '\x02', static_cast<char>(code)}).size(), 40u);
  }
}

TEST_F(MessageTextTest, UncachableGlyphsAndFailedDrawsAreReported) {
  graphics_.textureCache = false;
  EXPECT_TRUE(Draw("AB").empty());
  EXPECT_EQ(ErrorReport_Entries().size(), 2u);
  SoftModeInForce() = 1;  // the software renderer needs no texture cache
  EXPECT_EQ(Draw("AB").size(), 2u);
  ErrorReport_Reset();
  graphics_.failDraws = true;
  EXPECT_EQ(Draw("AB").size(), 2u);
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], "Can't Draw Message.");
  EXPECT_EQ(ErrorReport_Entries()[0].lines[2], "A");
}

TEST_F(MessageTextTest, GlyphsOffTheScreenAreNotDrawnButAdvance) {
  Game_TextBox box;
  GiveColors(box);
  box.instant = 1;
  box.sourceText = "AB";
  box.originX = 630.0f;
  RenderMessageText(box, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(graphics_.Calls("Text"), (std::vector<std::string>{"Text 630 0 A ff0000 1 000000"}));

  // A doubled 320x240 screen is 640 device pixels wide: a glyph at 330 is
  // on it (both glyphs show), one at 640 is not.
  const std::int32_t keptScale = PixelScale;
  const int keptWidth = g_Shell.windowWidth, keptHeight = g_Shell.windowHeight;
  PixelScale = 2;
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 320;
  GameBasicSettings().int16s[BasicSettings::kScreenHeight] = 240;
  g_Shell.windowWidth = 640;
  g_Shell.windowHeight = 480;
  for (const float left : {330.0f, 640.0f}) {
    graphics_.journal.clear();
    box.previousSourceText.clear();
    box.originX = left;
    RenderMessageText(box, 1, 0.0, 1.0, 1.0);
    EXPECT_EQ(graphics_.Calls("Text").size(), left < 640.0f ? 2u : 0u) << left;
  }
  PixelScale = keptScale;
  g_Shell.windowWidth = keptWidth;
  g_Shell.windowHeight = keptHeight;
}

TEST_F(MessageTextTest, FontSizesAreClampedByMagnificationAndVersion) {
  struct Case {
    std::int32_t magnification, version, asked, used;
  };
  const Case cases[] = {
      {1, 10000, 1, 4},   {1, 10000, 8, 7},   {1, 10000, 10, 9},  {1, 10000, 11, 9},   {1, 10000, 13, 12},
      {1, 10000, 18, 17}, {1, 10000, 22, 21}, {1, 10000, 26, 25}, {1, 10000, 20, 20},  {1, 10000, 999, 128},
      {1, 219, 5, 7},     {1, 219, 8, 7},     {2, 10000, 1, 2},   {2, 10000, 4, 3},    {2, 10000, 5, 6},
      {2, 10000, 9, 8},   {2, 10000, 11, 10}, {2, 10000, 13, 12}, {2, 10000, 100, 64}, {3, 219, 90, 42},
  };
  for (const Case& c : cases) {
    PixelScale = c.magnification;
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = static_cast<std::int16_t>(c.version);
    EXPECT_EQ(ClampMessageFontSize(c.asked), c.used) << c.magnification << " " << c.version << " " << c.asked;
  }
}

// Message fonts take the game's thickness (engine value 125), ruby fonts
// too; setting it empties the font cache, so the next text makes its
// fonts again at the new thickness.
TEST_F(MessageTextTest, FontsTakeTheGamesThickness) {
  LiveVariables().systemState = &LiveSystemState();
  const std::string text = "A" + S(kCodeFontSize, 12) + S(kCodeRuby) + "漢字,かんじ]B";
  // The fonts made by a measuring pass over the text.
  const auto thicknesses = [this, &text] {
    graphics_.Clear();
    Game_TextBox box;
    box.sourceText = text;
    RenderMessageText(box, 0, 0.0, 1.0, 1.0);
    std::vector<std::string> seen;
    for (const std::string& call : graphics_.Calls("CreateFont")) {
      std::istringstream words(call);
      std::string word, face, size, thickness;
      words >> word >> face >> size >> thickness;
      seen.push_back(thickness);
    }
    return seen;
  };
  EXPECT_EQ(thicknesses(), (std::vector<std::string>{"5", "5", "5"}));
  SetSystemValue(LiveVariables(), 125, 9);
  EXPECT_EQ(thicknesses(), (std::vector<std::string>{"9", "9", "9"}));
}

TEST_F(MessageTextTest, FontsAreMadeOncePerSizeNotPerGlyph) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "あいうABC" + S(kCodeFontSize, 12) + "xyz" + S(kCodeFontSize, 20) + "\n";
  Game_TextBox box;
  for (int frame = 0; frame < 3; ++frame) Draw(box, text);
  EXPECT_EQ(graphics_.fontsCreated, 2);
  EXPECT_FALSE(graphics_.Calls("Text").empty());
}
