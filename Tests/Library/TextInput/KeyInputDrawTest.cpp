// Key-input handles drawn on the software screen: the text with its
// selection and cursor bar, scrolling of a text longer than its area, a
// scripted composition with its clauses, and the paged candidate box.
#include <limits>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "Library/TextInput/TextInputFixture.h"

namespace textinputtest {
namespace {

using namespace GameLib;
using namespace standin;

constexpr std::int64_t kKeep = -1;

class KeyInputDrawTest : public TextInputFixture {
 protected:
  void SetUp() override {
    TextInputFixture::SetUp();
    StartScreen();
    font_ = GetDefaultFontHandle();
    ASSERT_NE(font_, -1);
    h_ = GetFontHandleSize(font_);
    ASSERT_GT(h_, 0);
    lineHeight_ = h_ + 3 * (h_ / 10);
  }
  int Width(const std::u16string& text) const {
    return MeasureTextWidthCore(text.c_str(), static_cast<int>(text.size()), -1, font_, 0);
  }
  // Colour arguments: all kept except the given ones (1-based).
  static std::vector<std::int64_t> Colors(std::initializer_list<std::pair<int, std::uint32_t>> set) {
    std::vector<std::int64_t> colors(17, kKeep);
    for (const auto& [argument, value] : set) colors[static_cast<std::size_t>(argument - 1)] = value;
    return colors;
  }
  // Pixels of `color` inside a rectangle.
  int Count(int left, int top, int right, int bottom, std::uint32_t color) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, 480); ++y)
      for (int x = std::max(left, 0); x < std::min(right, 640); ++x) n += ScreenPixel(x, y) == color ? 1 : 0;
    return n;
  }
  int ActiveHandle(const std::u16string& text) {
    const int handle = CreateKeyInput(100, 0, 0, 0, 0, 0);
    EXPECT_EQ(ActivateKeyInput(handle), 0);
    EXPECT_EQ(SetKeyInputTextWide(text.c_str(), handle), 0);
    return handle;
  }
  void Compose(const ime::Composition& c) {
    ASSERT_TRUE(ime::ScriptComposition(WindowState.mainWindow, c));
    Pump();
    ASSERT_EQ(IsImeAssociatedAndOpen(), 1);
  }
  // "か" being composed with 23 candidates (候補B to 候補X), `selection`
  // selected.
  void ComposeWithCandidates(std::uint32_t selection) {
    ime::Composition c;
    c.text = u"か";
    c.cursor = 1;
    for (int i = 1; i <= 23; ++i) c.candidates.push_back(u"候補" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    c.selection = selection;
    Compose(c);
  }

  int font_ = -1;
  int h_ = 0;
  int lineHeight_ = 0;
};

// Text placed at the end of the int range walks its pen past the end
// without wrapping back onto the screen.
TEST_F(KeyInputDrawTest, TextAtTheEndOfTheIntRangeDrawsNothingOnTheScreen) {
  const int handle = ActiveHandle(u"abcd");
  KeyInputData* k = GetKeyInputData(handle);
  k->selectAnchor = 1;
  k->selectEnd = 3;
  k->cursor = 3;
  const int end = std::numeric_limits<int>::max() - 2;
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  ASSERT_EQ(DrawKeyInputText(end, end, handle, 1), 0);
  EXPECT_EQ(Count(0, 0, 640, 480, 0), 640 * 480);
}

TEST_F(KeyInputDrawTest, SelectionBackgroundAndCursorBarLandAtTheMeasuredPositions) {
  const auto cursorColor = MakeScreenColor(0, 255, 0);
  const auto selectionBack = MakeScreenColor(0, 0, 255);
  const auto colors = Colors({{2, cursorColor}, {13, selectionBack}});
  ASSERT_EQ(SetKeyInputColors(colors.data()), 0);
  const int handle = ActiveHandle(u"abcd");
  KeyInputData* k = GetKeyInputData(handle);
  k->selectAnchor = 1;
  k->selectEnd = 3;
  k->cursor = 3;
  ASSERT_EQ(DrawKeyInputText(100, 50, handle, 1), 0);

  const int selLeft = 100 + Width(u"a");
  const int selRight = 100 + Width(u"abc");
  // The selection's background fills its cells except where the glyphs stand.
  const int inside = Count(selLeft, 50, selRight, 50 + h_, selectionBack & 0xFFFFFF);
  EXPECT_GT(inside, (selRight - selLeft) * h_ / 3);
  EXPECT_EQ(Count(100, 50, selLeft, 50 + h_, selectionBack & 0xFFFFFF), 0);
  EXPECT_EQ(Count(selRight + 2, 50, 640, 50 + h_, selectionBack & 0xFFFFFF), 0);
  // The bar at the cursor, 2 pixels wide and as high as the font; the text
  // is drawn after it, so count only its left column beside the glyph.
  EXPECT_EQ(Count(0, 0, 640, 480, cursorColor & 0xFFFFFF) > 0, true);
  EXPECT_EQ(Count(0, 0, selRight, 480, cursorColor & 0xFFFFFF), 0);
  EXPECT_EQ(Count(selRight + 2, 0, 640, 480, cursorColor & 0xFFFFFF), 0);
  EXPECT_EQ(Count(selRight, 0, selRight + 2, 50, cursorColor & 0xFFFFFF), 0);

  // Not active: no bar.
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  ASSERT_EQ(ActivateKeyInput(-1), 0);
  ASSERT_EQ(DrawKeyInputText(100, 50, handle, 1), 0);
  EXPECT_EQ(Count(0, 0, 640, 480, cursorColor & 0xFFFFFF), 0);
}

TEST_F(KeyInputDrawTest, ScaledTextStepsByTheUnscaledWidthsTimesTheScale) {
  const auto cursorColor = MakeScreenColor(0, 255, 0);
  const auto colors = Colors({{2, cursorColor}});
  ASSERT_EQ(SetKeyInputColors(colors.data()), 0);
  const int handle = ActiveHandle(u"WWWW");
  ASSERT_EQ(GetKeyInputData(handle)->cursor, 4);
  ASSERT_EQ(DrawKeyInputTextEx(100, 50, 1, 2.0, 2.0, handle, 0), 0);
  // Each character is one width of 2 x W on, so the bar stands after the
  // fourth at 100 + 4 x 2 x W, and the ink reaches past the unscaled text.
  const int w = Width(u"W");
  ASSERT_GT(w, 0);
  const int bar = 100 + 8 * w;
  EXPECT_EQ(Count(0, 0, 640, 480, cursorColor & 0xFFFFFF), 2 * (h_ * 2));
  EXPECT_EQ(Count(bar, 50, bar + 2, 50 + 2 * h_, cursorColor & 0xFFFFFF), 2 * (h_ * 2));
  int inkPastUnscaled = 0;
  for (int y = 50; y < 50 + 2 * h_; ++y)
    for (int x = 100 + 6 * w; x < bar; ++x) inkPastUnscaled += ScreenPixel(x, y) != 0 ? 1 : 0;
  EXPECT_GT(inkPastUnscaled, 0);
}

TEST_F(KeyInputDrawTest, NothingIsDrawnForAnEndedOrInvalidHandleOrAnEmptyArea) {
  const int handle = ActiveHandle(u"a");
  EXPECT_EQ(DrawKeyInputText(0, 0, handle + 1, 1), -1);
  ASSERT_EQ(SetDrawRegion(10, 10, 10, 20), 0);
  EXPECT_EQ(DrawKeyInputText(0, 0, handle, 1), -1);
  ASSERT_EQ(SetDrawRegion(0, 0, 640, 480), 0);
  Tap(host::key::Enter);
  ASSERT_EQ(GetKeyInputStatus(handle), 1);
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  EXPECT_EQ(DrawKeyInputText(0, 0, handle, 1), -1);
  EXPECT_EQ(Count(0, 0, 640, 480, 0), 640 * 480);
}

TEST_F(KeyInputDrawTest, ALongTextScrollsSoTheCursorStaysOnTheOnlyLine) {
  const std::u16string text = u"abcdefghijklmnopqrstuvwxyz";
  const int areaWidth = Width(u"abcdefgh");
  ASSERT_EQ(SetDrawRegion(0, 0, areaWidth, lineHeight_), 0);
  const int handle = ActiveHandle(u"");
  for (std::size_t i = 0; i < text.size(); ++i) {
    Type(text.substr(i, 1));
    ASSERT_EQ(DrawKeyInputText(0, 0, handle, 1), 0);
  }
  const KeyInputData* k = GetKeyInputData(handle);
  ASSERT_GT(k->firstDrawn, 0);
  // The shown part ends at the cursor and fits; one character more would not.
  const std::u16string shown = text.substr(static_cast<std::size_t>(k->firstDrawn));
  EXPECT_LE(Width(shown), areaWidth);
  EXPECT_GT(Width(text.substr(static_cast<std::size_t>(k->firstDrawn - 1))), areaWidth);
  // Back at the start the first drawn position follows the cursor.
  Tap(usage::Home);
  ASSERT_EQ(DrawKeyInputText(0, 0, handle, 1), 0);
  EXPECT_EQ(GetKeyInputData(handle)->firstDrawn, 0);
}

TEST_F(KeyInputDrawTest, ACompositionIsDrawnWithItsConvertingClauseAndUnderlines) {
  const auto underline = MakeScreenColor(255, 0, 255);
  const auto colors = Colors({{5, underline}});
  ASSERT_EQ(SetKeyInputColors(colors.data()), 0);
  const int handle = ActiveHandle(u"x");
  ime::Composition c;
  c.text = u"あいう";
  c.cursor = 1;
  c.clauses = {0, 1, 3};
  c.attributes = {ATTR_INPUT, ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED};
  Compose(c);
  ASSERT_EQ(DrawKeyInputText(20, 100, handle, 1), 0);

  const int x0 = 20 + Width(u"x");
  const int w0 = Width(u"あ");
  const int w12 = Width(u"いう");
  const auto yellow = Rgb(255, 255, 0);
  const auto red = Rgb(255, 0, 0);
  EXPECT_GT(Count(x0, 100, x0 + w0, 100 + h_, yellow), 0);
  EXPECT_EQ(Count(x0, 100, x0 + w0, 100 + h_, red), 0);
  EXPECT_GT(Count(x0 + w0, 100, x0 + w0 + w12, 100 + h_, red), 0);
  EXPECT_EQ(Count(x0 + w0, 100, x0 + w0 + w12, 100 + h_, yellow), 0);
  // Both clauses are underlined below the line; the converting one is thicker.
  const int tenth = h_ / 10;
  ASSERT_GT(tenth, 0);
  const int thin = Count(x0, 100 + h_, x0 + w0, 100 + h_ + 3 * tenth, underline & 0xFFFFFF);
  const int thick = Count(x0 + w0, 100 + h_, x0 + w0 + w12, 100 + h_ + 3 * tenth, underline & 0xFFFFFF);
  EXPECT_GT(thin, 0);
  EXPECT_GT(thick, thin);
  EXPECT_EQ(Count(x0, 100 + h_, x0 + w0 + w12, 100 + h_ + tenth, underline & 0xFFFFFF), 0);
  // Without candidates there is no composition cursor and no box.
  EXPECT_EQ(Count(0, 100 + lineHeight_, 640, 480, Rgb(255, 255, 0)), 0);
}

TEST_F(KeyInputDrawTest, TheCandidateBoxShowsOnePageAndTellsTheInputMethodItsPaging) {
  const int handle = ActiveHandle(u"");
  ComposeWithCandidates(12);
  ASSERT_EQ(DrawKeyInputText(40, 40, handle, 1), 0);
  const ime::ContextInfo info = ime::InspectContext(ime::AttachedContext(WindowState.mainWindow));
  EXPECT_EQ(info.pageSize, 5u);
  EXPECT_EQ(info.pageStart, 10u);
  // The frame (yellow) lies below the composition line, starting at the cursor's x.
  const auto frame = Rgb(255, 255, 0);
  const int boxTop = 40 + h_ + h_ / 2;
  EXPECT_GT(Count(40, boxTop, 640, boxTop + 1, frame), 0);
  EXPECT_EQ(Count(0, boxTop, 40 + Width(u"か"), 480, frame), 0);
  // The selected row is drawn in the selected candidate colour (red), the others in white.
  const int m = h_ / 3;
  const int rowTop = boxTop + m + 2 * h_;  // entry 13 is the third row of the page
  EXPECT_GT(Count(0, rowTop, 640, rowTop + h_, Rgb(255, 0, 0)), 0);
  EXPECT_EQ(Count(0, rowTop - h_, 640, rowTop, Rgb(255, 0, 0)), 0);

  // Drawn candidates off: the box and the paging are skipped.
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  ASSERT_EQ(DrawKeyInputText(40, 40, handle, 0), 0);
  EXPECT_EQ(Count(0, boxTop, 640, 480, frame), 0);

  // Near the bottom of the area the box goes above the composition.
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  const int y = 480 - lineHeight_;
  ASSERT_EQ(DrawKeyInputText(40, y, handle, 1), 0);
  EXPECT_GT(Count(0, 0, 640, y, frame), 0);
  EXPECT_EQ(Count(0, y + h_, 640, 480, frame), 0);
}

TEST_F(KeyInputDrawTest, TheCandidateBoxOfAShortLastPageKeepsTheHeightOfAFullOne) {
  const int handle = ActiveHandle(u"");
  ComposeWithCandidates(21);  // the last page holds entries 21 to 23
  ASSERT_EQ(DrawKeyInputText(40, 40, handle, 1), 0);
  const ime::ContextInfo info = ime::InspectContext(ime::AttachedContext(WindowState.mainWindow));
  EXPECT_EQ(info.pageStart, 20u);
  // The frame's bottom edge lies five rows and the footer below the top,
  // however few candidates the page shows.
  const auto frame = Rgb(255, 255, 0);
  const int bottom = 40 + h_ / 2 + 7 * h_ + 2 * (h_ / 3);
  EXPECT_GT(Count(40, bottom - 1, 640, bottom, frame), 2);
  EXPECT_EQ(Count(0, bottom, 640, 480, frame), 0);
  EXPECT_LE(Count(40, bottom - 2 * h_ - 1, 640, bottom - 2 * h_, frame), 2);  // only the sides
}

// A composition with its candidate box placed at the end of the int range,
// or scaled past it, is laid out without wrapping: nothing lands on the
// screen from the far place, and the scaled draw comes back.
TEST_F(KeyInputDrawTest, ACompositionAtOrScaledPastTheEndOfTheIntRangeIsLaidOutWithoutWrapping) {
  const int handle = ActiveHandle(u"ab");
  ComposeWithCandidates(12);
  const int end = std::numeric_limits<int>::max() - 2;
  MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  ASSERT_EQ(DrawKeyInputText(end, end, handle, 1), 0);
  EXPECT_EQ(Count(0, 0, 640, 480, 0), 640 * 480);
  for (const double scale : {1e9, 1e30}) ASSERT_EQ(DrawKeyInputTextEx(40, 40, 1, scale, scale, handle, 1), 0) << scale;
}

TEST_F(KeyInputDrawTest, ColourArgumentsSetTheirSlotsKeepOrGoBackToDefaults) {
  const auto colors = Colors({{1, 0x111111}, {3, 0x333333}, {13, 0x0D0D0D}, {17, 0x171717}});
  ASSERT_EQ(SetKeyInputColors(colors.data()), 0);
  const KeyInputColor* slot = TextInputState.colors;
  EXPECT_EQ(slot[kColorText].value, 0x111111u);
  EXPECT_EQ(slot[kColorCandidateText].value, 0x111111u);
  EXPECT_EQ(slot[kColorCompBack].value, 0x333333u);
  EXPECT_EQ(slot[kColorCandidateFrame].value, 0x333333u);  // 11 omitted: takes 3's value
  EXPECT_EQ(slot[kColorSelectionBack].value, 0x0D0D0Du);
  EXPECT_EQ(slot[kColorCompTextEdge].value, 0x171717u);
  const auto next = Colors({{11, 0x0B0B0B}});
  ASSERT_EQ(SetKeyInputColors(next.data()), 0);
  EXPECT_EQ(slot[kColorText].value, 0x111111u);              // kept
  EXPECT_EQ(slot[kColorCandidateFrame].value, 0x0B0B0Bu);    // set
  EXPECT_EQ(slot[kColorSelectionBack].set, 0);               // 13 omitted: back to the default
  EXPECT_EQ(slot[kColorCompTextEdge].value, 0x171717u);      // kept
}

}  // namespace
}  // namespace textinputtest
