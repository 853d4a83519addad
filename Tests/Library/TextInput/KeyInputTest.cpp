// Key-input handles typed into through the headless host: characters,
// editing keys with Shift and Ctrl, the handle's options and limits, the
// clipboard, confirming and cancelling, and the handle values themselves.
// The character buffer's ring is checked directly.
#include <vector>

#include "Host/Api/Host.h"
#include "Library/TextInput/TextInputFixture.h"
#include "Windows/DxWinAPI.h"

namespace textinputtest {
namespace {

using namespace GameLib;

// One thing the player does: type text, or tap a key (holding Shift and/or Ctrl).
struct Act {
  enum Kind { Text, Key } kind;
  std::u16string text;
  std::uint32_t key = 0;
  bool shift = false;
  bool ctrl = false;
};
Act T(std::u16string text) { return Act{Act::Text, std::move(text)}; }
Act K(std::uint32_t key, bool shift = false, bool ctrl = false) { return Act{Act::Key, {}, key, shift, ctrl}; }

struct Options {
  int max = 20;
  int cancel = 0;
  int single = 0;
  int numbers = 0;
  int doubleByte = 0;
  int lineBreaks = 0;
};

class KeyInputTest : public TextInputFixture {
 protected:
  int Start(const Options& o) {
    const int handle = CreateKeyInput(o.max, o.cancel, o.single, o.numbers, o.doubleByte, o.lineBreaks);
    EXPECT_NE(handle, -1);
    EXPECT_EQ(ActivateKeyInput(handle), 0);
    return handle;
  }
  void Do(const Act& act) {
    if (act.kind == Act::Text) {
      Type(act.text);
      return;
    }
    if (act.shift) Press(host::key::LeftShift);
    if (act.ctrl) Press(host::key::LeftControl);
    Tap(act.key);
    if (act.ctrl) Release(host::key::LeftControl);
    if (act.shift) Release(host::key::LeftShift);
  }
};

TEST_F(KeyInputTest, TypingAndEditingKeysChangeTextCursorAndStatus) {
  using host::key::Backspace;
  using host::key::Enter;
  using host::key::Escape;
  using host::key::Left;
  using host::key::Right;
  using host::key::Up;
  using host::key::Down;
  struct Case {
    const char* what;
    Options options;
    std::vector<Act> acts;
    std::u16string text;
    int cursor;
    int status;
  };
  const Case cases[] = {
      {"plain typing", {}, {T(u"ab"), T(u"c")}, u"abc", 3, 0},
      {"the last character gives way to a wider one (UTF-8 bytes)", {.max = 4}, {T(u"a"), T(u"b"), T(u"あ")},
       u"aあ", 2, 0},
      {"a character wider than the limit is dropped", {.max = 2}, {T(u"あ")}, u"", 0, 0},
      {"numbers only: '-' only first, one '.'", {.numbers = 1}, {T(u"-1-2.5.x")}, u"-12.5", 5, 0},
      {"single-byte only", {.single = 1}, {T(u"aあb")}, u"ab", 2, 0},
      {"double-byte only", {.doubleByte = 1}, {T(u"aあb")}, u"あ", 1, 0},
      {"Shift+Right three times selects, typing replaces",
       {},
       {T(u"abcdef"), K(usage::Home), K(Right, true), K(Right, true), K(Right, true), T(u"X")},
       u"Xdef", 1, 0},
      {"page keys and Ctrl+A change nothing", {}, {T(u"ab"), K(75), K(78), K(4, false, true)}, u"ab", 2, 0},
      {"Backspace at the start changes nothing", {}, {T(u"ab"), K(usage::Home), K(Backspace)}, u"ab", 0, 0},
      {"Backspace and Delete around the cursor", {}, {T(u"abcd"), K(Left), K(Left), K(Backspace), K(usage::Delete)},
       u"ad", 1, 0},
      {"a surrogate pair moves and goes as one", {}, {T(u"a😀b"), K(Left), K(Left), K(Backspace)}, u"😀b", 0, 0},
      {"Enter with line breaks inserts one", {.lineBreaks = 1}, {T(u"a"), K(Enter), T(u"b")}, u"a\nb", 3, 0},
      {"Enter without line breaks confirms", {}, {T(u"a"), K(Enter), T(u"b")}, u"a", 1, 1},
      {"Escape is ignored without permission", {}, {T(u"a"), K(Escape), T(u"b")}, u"ab", 2, 0},
      {"Escape cancels with permission", {.cancel = 1}, {T(u"a"), K(Escape)}, u"a", 1, 2},
      {"Up keeps the column, Down comes back", {.lineBreaks = 1},
       {T(u"abc"), K(Enter), T(u"de"), K(Up), T(u"X"), K(Down), T(u"Y")}, u"abXc\ndeY", 8, 0},
      {"Up on the first line stays", {.lineBreaks = 1}, {T(u"abc"), K(Left), K(Up), T(u"X")}, u"abXc", 3, 0},
      {"Up stops at a shorter line's end", {.lineBreaks = 1}, {T(u"a"), K(Enter), T(u"bcd"), K(Up), T(u"X")},
       u"aX\nbcd", 2, 0},
      {"Home and End stay in the line, with Ctrl they span the text", {.lineBreaks = 1},
       {T(u"ab"), K(Enter), T(u"cd"), K(usage::Home), T(u"1"), K(usage::End), T(u"2"), K(usage::Home, false, true),
        T(u"3")},
       u"3ab\n1cd2", 1, 0},
      {"Shift+End then typing replaces the rest of the line", {.lineBreaks = 1},
       {T(u"abc"), K(Enter), T(u"d"), K(Up), K(Right), K(usage::End, true), T(u"Z")}, u"abZ\nd", 3, 0},
  };
  for (const Case& c : cases) {
    const int handle = Start(c.options);
    for (const Act& act : c.acts) Do(act);
    EXPECT_EQ(Text(handle), c.text) << c.what;
    EXPECT_EQ(GetKeyInputData(handle)->cursor, c.cursor) << c.what;
    EXPECT_EQ(GetKeyInputStatus(handle), c.status) << c.what;
    EXPECT_EQ(ReleaseKeyInput(handle), 0);
  }
}

TEST_F(KeyInputTest, ClipboardCopyCutAndPasteFollowTheHandlesLineRule) {
  using host::key::Left;
  struct Case {
    const char* what;
    Options options;
    std::u16string clipboardBefore;
    std::vector<Act> acts;
    std::u16string text;
    std::u16string clipboardAfter;
    int status;
  };
  const Case cases[] = {
      {"Ctrl+C copies the selection", {}, u"", {T(u"world"), K(Left, true), K(Left, true), K(usage::C, false, true)},
       u"world", u"ld", 0},
      {"Ctrl+C without a selection leaves the clipboard", {}, u"old", {T(u"hi"), K(usage::C, false, true)}, u"hi",
       u"old", 0},
      {"Ctrl+X cuts", {}, u"", {T(u"world"), K(usage::Home, true), K(usage::X, false, true)}, u"", u"world", 0},
      {"Shift+Delete cuts as well", {}, u"", {T(u"ab"), K(Left, true), K(usage::Delete, true)}, u"a", u"b", 0},
      {"paste into one line drops the line breaks", {}, u"a\r\nb", {K(usage::V, false, true)}, u"ab", u"a\r\nb", 0},
      {"paste keeps a CR LF as one break where breaks are allowed", {.lineBreaks = 1}, u"a\r\nb\nc",
       {K(usage::V, false, true)}, u"a\nb\nc", u"a\r\nb\nc", 0},
      {"pasted control codes do not act as keys", {.cancel = 1}, u"a\x1B\x08z", {K(usage::V, false, true)}, u"az",
       u"a\x1B\x08z", 0},
      {"a pasted pair stays whole; at the limit the last character gives way", {.max = 6}, u"x😀yz",
       {K(usage::V, false, true)}, u"x😀z", u"x😀yz", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetClipboardText(c.clipboardBefore.c_str()), 0);
    const int handle = Start(c.options);
    for (const Act& act : c.acts) Do(act);
    EXPECT_EQ(Text(handle), c.text) << c.what;
    EXPECT_EQ(GetKeyInputStatus(handle), c.status) << c.what;
    EXPECT_EQ(host_.host().GetClipboardText().value_or(u"<none>"), c.clipboardAfter) << c.what;
    EXPECT_EQ(ReleaseKeyInput(handle), 0);
  }
}

// Another program may replace the clipboard's text between the call that
// sizes the paste and the one that copies it: the copy stays within the size
// taken first, so a longer text is cut, never written past the buffer.
std::u16string g_laterClipboard;
standin::SIZE_T(WINAPI* g_realGlobalSize)(standin::HGLOBAL) = nullptr;
standin::SIZE_T WINAPI GlobalSizeThenReplaceClipboard(standin::HGLOBAL block) {
  const standin::SIZE_T size = g_realGlobalSize(block);
  host::CurrentHost().SetClipboardText(g_laterClipboard);
  return size;
}

TEST_F(KeyInputTest, APasteCopiesNoMoreThanTheSizeItTookFirst) {
  g_laterClipboard = std::u16string(100, u'x') + u"y";
  ASSERT_EQ(SetClipboardText(u"ab"), 0);
  const int handle = Start({.max = 200});
  g_realGlobalSize = WinAPIData.GlobalSizeFunc;
  WinAPIData.GlobalSizeFunc = &GlobalSizeThenReplaceClipboard;
  Do(K(usage::V, false, true));
  WinAPIData.GlobalSizeFunc = g_realGlobalSize;
  // "ab" and its terminator sized the buffer: three units of the new text.
  EXPECT_EQ(Text(handle), u"xxx");
  EXPECT_EQ(ReleaseKeyInput(handle), 0);
}

TEST_F(KeyInputTest, HandleValuesCarryACheckThatWrapsAndTheTableHoldsTwoHundredFiftySix) {
  const int first = CreateKeyInput(5, 0, 1, 0, 0, 0);
  EXPECT_EQ(first, 9 << 26);  // index 0, check 0, type 9
  ASSERT_EQ(ReleaseKeyInput(first), 0);
  // Checks run 0 to 254 and start again: the 256th handle in record 0 has check 0 again.
  int last = -1;
  for (int i = 1; i < 255; ++i) {
    last = CreateKeyInput(5, 0, 1, 0, 0, 0);
    ASSERT_EQ(ReleaseKeyInput(last), 0);
  }
  EXPECT_EQ((last >> 18) & 0xFF, 254);
  const int again = CreateKeyInput(5, 0, 1, 0, 0, 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(GetKeyInputStatus(last), -1);  // same record, other check
  ASSERT_EQ(ReleaseKeyInput(again), 0);

  std::vector<int> handles;
  for (int i = 0; i < 256; ++i) handles.push_back(CreateKeyInput(1, 0, 1, 0, 0, 0));
  EXPECT_EQ(std::count(handles.begin(), handles.end(), -1), 0);
  EXPECT_EQ(CreateKeyInput(1, 0, 1, 0, 0, 0), -1);
  EXPECT_EQ(CreateKeyInput(0, 0, 1, 0, 0, 0), -1);
  EXPECT_EQ(ReleaseKeyInput(handles[3]), 0);
  EXPECT_EQ(ReleaseKeyInput(handles[3]), -1);
  EXPECT_EQ(ActivateKeyInput(handles[3]), -1);
  EXPECT_EQ(GetKeyInputStatus(-1), -1);
  EXPECT_EQ(ReleaseAllKeyInputs(), 0);
  EXPECT_EQ(GetKeyInputStatus(handles[0]), -1);
}

TEST_F(KeyInputTest, TextIsSetAndCopiedInTheCharFormatWithinTheLimit) {
  const int handle = CreateKeyInput(3, 0, 0, 0, 0, 0);
  ASSERT_EQ(SetKeyInputText(handle, "aあ😀z"), 0);
  // Three units: a, あ, and a pair that would be cut in half is left out.
  EXPECT_EQ(Text(handle), u"aあ");
  EXPECT_EQ(GetKeyInputData(handle)->cursor, 2);
  char out[16] = {};
  ASSERT_EQ(CopyKeyInputText(out, handle), 0);
  EXPECT_STREQ(out, "aあ");
  EXPECT_EQ(SetKeyInputText(handle + 1, "x"), -1);
  EXPECT_EQ(CopyKeyInputText(out, -1), -1);
}

// A character the text format cannot hold is not typed, so that the text
// the field shows is the text the game copies out: a kana into a Western
// game's field, a Western letter that Shift-JIS lacks into a Japanese one.
TEST_F(KeyInputTest, ACharacterTheTextFormatCannotHoldIsNotTyped) {
  struct Case {
    CharCodeFormat format;
    std::u16string typed, kept;
    const char* copied;
  } cases[] = {
      {CharFormat_Western, u"a\u3042\u00DCb", u"a\u00DCb", "a\xDC" "b"},
      {CharFormat_ShiftJis, u"a\u00DC\u3042b", u"a\u3042b", "a\x82\xA0" "b"},
      {CharFormat_Utf8, u"a\u00DC\u3042b", u"a\u00DC\u3042b", "a\xC3\x9C\xE3\x81\x82" "b"},
  };
  for (const Case& c : cases) {
    SetCharCodeFormat(c.format);
    const int handle = Start({.max = 8});
    for (const char16_t unit : c.typed) Type(std::u16string(1, unit));
    EXPECT_EQ(Text(handle), c.kept) << c.format;
    char out[32] = {};
    ASSERT_EQ(CopyKeyInputText(out, handle), 0);
    EXPECT_STREQ(out, c.copied) << c.format;
    EXPECT_EQ(ReleaseKeyInput(handle), 0);
  }
}

TEST_F(KeyInputTest, ActivationClearsPendingInputAndOnlyTheActiveHandleTypes) {
  const int a = CreateKeyInput(10, 0, 0, 0, 0, 0);
  const int b = CreateKeyInput(10, 0, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInput(a), 0);
  Type(u"one");
  ASSERT_EQ(ActivateKeyInput(b), 0);
  Type(u"two");
  EXPECT_EQ(Text(a), u"one");
  EXPECT_EQ(Text(b), u"two");
  // Confirming ends the handle; activating it again reopens it.
  Tap(host::key::Enter);
  EXPECT_EQ(GetKeyInputStatus(b), 1);
  EXPECT_EQ(GetActiveKeyInput(), -1);
  ASSERT_EQ(ActivateKeyInput(b), 0);
  EXPECT_EQ(GetKeyInputStatus(b), 0);
  ASSERT_EQ(ActivateKeyInput(-1), 0);
  Type(u"x");
  EXPECT_EQ(Text(b), u"two");
}

TEST_F(KeyInputTest, EveryTypedCharacterRestartsTheCursorBlinkOnTheLibraryClock) {
  const int handle = Start({});
  Type(u"a");
  const std::uint32_t first = TextInputState.blinkStart;
  EXPECT_EQ(first, static_cast<std::uint32_t>(GetMilliSecondCount()));
  clock_.AdvanceMilliseconds(700);
  EXPECT_EQ(TextInputState.blinkStart, first);
  Type(u"b");
  EXPECT_EQ(TextInputState.blinkStart, static_cast<std::uint32_t>(GetMilliSecondCount()));
  EXPECT_EQ(TextInputState.cursorVisible, 1);
  EXPECT_EQ(Text(handle), u"ab");
}

TEST(InputCharBufferTest, RingHoldsTenTwentyFourUnitsAndWaitsForTheSecondHalfOfAPair) {
  TextInput_ResetForTests();
  char16_t units[2] = {};
  EXPECT_EQ(TakeInputChar(units), 0);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(StockInputChar(u'x'), 0) << i;
  EXPECT_EQ(StockInputChar(u'y'), -1);
  EXPECT_EQ(IsInputCharBufferFull(), 1);
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(TakeInputChar(units), 1);
  // The ring has wrapped: a pair stored across its end is still read whole.
  ASSERT_EQ(StockInputChar(0xD83D), 0);
  EXPECT_EQ(TakeInputChar(units), 1);  // the last 'x'
  EXPECT_EQ(TakeInputChar(units), 0);  // half a pair: it waits
  ASSERT_EQ(StockInputChar(0xDE00), 0);
  EXPECT_EQ(TakeInputChar(units, 0), 2);  // a peek leaves it
  EXPECT_EQ(TakeInputChar(units), 2);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  EXPECT_EQ(TakeInputChar(units), 0);
  TextInput_ResetForTests();
}

TEST(TextUnitTest, PairsCountOnceAndUnitsAreClassified) {
  const char16_t text[] = u"a😀b";
  EXPECT_EQ(CountCharsBefore(text, 4), 3);
  EXPECT_EQ(CountCharsBefore(text, 2), 2);  // the pair's first half alone still counts
  const int expected[] = {0, 1, 2, 0, -1, -1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ClassifyTextUnit(text, i), expected[i]) << i;
  // With a known length: the same within it; a length that cuts the pair
  // leaves its first half a character of its own.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ClassifyTextUnitIn(text, 4, i), expected[i]) << i;
  EXPECT_EQ(ClassifyTextUnitIn(text, 2, 1), 0);
  EXPECT_EQ(ClassifyTextUnitIn(text, 2, 2), -1);
  for (char16_t code : {kCodeDelete, kCodeLeft, kCodeHome, kCodePageDown}) EXPECT_TRUE(IsCursorKeyCode(code));
  for (char16_t code : {kCodeBackspace, kCodeEnter, char16_t{u'a'}}) EXPECT_FALSE(IsCursorKeyCode(code));
}

}  // namespace
}  // namespace textinputtest
