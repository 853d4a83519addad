// The debug window's record, the saved debug log and the F2 copy.
#include <filesystem>
#include <optional>
#include <string>

#include "../Event/EventTestSupport.h"
#include "../Picture/PictureSourceTestSupport.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Shell/DebugScreens.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/IniSettings.h"
#include "Support/CommandListBuilder.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/shell32.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

class DebugScreensTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    DebugText_ResetForTests();
    opened_.clear();
    standin::SetShellLaunchForTesting([this](const std::string&, const std::vector<std::string>& argv) {
      opened_ = argv.back();
      return true;
    });
  }
  void TearDown() override {
    standin::SetShellLaunchForTesting({});
    DebugText_ResetForTests();
    RunState_ResetForTests();
    VariablesTest::TearDown();
  }
  testsupport::ScopedHeadlessHost host_;
  std::string opened_;  // the last file handed to the desktop's opener
};

TEST_F(DebugScreensTest, WindowShowsTheTailOfTheTextWhileOpen) {
  DebugWindow_Open(nullptr);
  EXPECT_EQ(DebugText().windowOpen, 1);
  EXPECT_TRUE(DebugText().changed);
  struct Case {
    std::size_t length;
    std::size_t firstShown;
  };
  for (const Case& c : {Case{1500, 0}, Case{2000, 0}, Case{5000, 3000}}) {
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    DebugText().text = text;
    DebugText().changed = true;
    DebugWindow_Refresh();
    EXPECT_EQ(DebugWindow().shownText, text.substr(c.firstShown));
    EXPECT_FALSE(DebugText().changed);
  }
  // Escaped backslashes read as backslashes in the window.
  DebugText().text = "a\x01\x02\x01" "b";
  DebugWindow_Refresh();
  EXPECT_EQ(DebugWindow().shownText, "a\\b");

  // Its close box closes it: later refreshes only clear the mark.
  EXPECT_EQ(DebugWindow_DialogProc(nullptr, standin::WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(DebugText().windowOpen, 0);
  DebugText().text = "later";
  DebugText().changed = true;
  DebugWindow_Refresh();
  EXPECT_FALSE(DebugText().changed);
  EXPECT_EQ(DebugWindow().shownText, "");
}

// In a double-byte code page the tail starts on a whole character: its
// trail bytes may also be lead bytes, so a cut one byte into a character
// would read every character after it wrongly. Lines of katakana, cut at
// each byte of a line, and a text without line ends show the text's own
// characters, at most the one cut through left out.
TEST_F(DebugScreensTest, TheTailStartsOnAWholeCharacter) {
  DebugWindow_Open(nullptr);
  const std::int32_t kept = g_CodePageIndex;
  struct Case {
    std::int32_t codePageIndex;
    const char* line;  // UTF-8
  };
  for (const Case& c : {Case{1, "メモリ\r\n"}, Case{1, "メモリ"}, Case{4, "メモリ\r\n"}, Case{2, "メモリ\r\n"},
                        Case{5, "d\xC3\xA9j\xC3\xA0\r\n"}}) {
    g_CodePageIndex = c.codePageIndex;
    const std::string line = Utf8ToCodePage(c.line, CurrentCodePageLocale());
    ASSERT_FALSE(line.empty());
    // The text's last line ends in `last` letters, which moves the cut
    // through every byte of a line.
    for (std::size_t last = 0; last < line.size(); ++last) {
      SCOPED_TRACE(testing::Message() << CurrentCodePageLocale() << " " << c.line << " last " << last);
      std::string text;
      while (text.size() < 2600) text += line;
      text.append(last, 'x');
      DebugText().text = text;
      DebugText().changed = true;
      DebugWindow_Refresh();
      const std::string& shown = DebugWindow().shownText;
      ASSERT_GE(shown.size(), 1999u);
      ASSERT_LE(shown.size(), 2000u);
      const std::u16string all = Utf8ToWide(CodePageToUtf8(text.c_str(), CurrentCodePageLocale()).c_str());
      const std::u16string tail = Utf8ToWide(CodePageToUtf8(shown.c_str(), CurrentCodePageLocale()).c_str());
      ASSERT_FALSE(tail.empty());
      EXPECT_TRUE(all.ends_with(tail));
      EXPECT_EQ(standin::window::GetWindowInfo(DebugWindow().textBox)->title, tail);
    }
  }
  g_CodePageIndex = kept;
}

// A watched string variable's new text keeps its backslashes coded (the
// three bytes 01 02 01) in the debug text. A tail cut one or two bytes into
// such a run once showed its last bytes as the characters U+0002 U+0001:
// the run counts as one character, and the tail starts after it.
TEST_F(DebugScreensTest, TheTailNeverStartsInsideACodedBackslash) {
  SizeSets({20, 0});
  ResetLiveVariables();
  const std::int32_t kept = g_CodePageIndex;
  for (const std::int32_t codePage : {1, 5}) {
    g_CodePageIndex = codePage;
    // The bytes one watched write adds to the debug text with `pad` letters
    // after the name, and where its coded backslash starts.
    const auto write = [](std::size_t pad) {
      testsupport::CommandListBuilder list;
      list.Add(106, {}, {"ValWatch:ON=3000000"});
      list.Add(122, {3000000, 0}, {"\\\\Hero" + std::string(pad, 'p')});
      Game_Interpreter interpreter;
      interpreter.StartOwnList(list.Build(), -1, -1);
      interpreter.Run();
    };
    DebugWindow_Close();
    DebugWindow_Open(nullptr);
    write(0);
    const std::string first = DebugText().text;
    const std::size_t run = first.rfind(std::string("\x01\x02\x01", 3));
    ASSERT_NE(run, std::string::npos);
    const std::size_t watchLine = first.find("\r\n") + 2;  // the first line turns the watch on
    const std::size_t runInEntry = run - watchLine, entry = first.size() - watchLine;
    for (const std::size_t into : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "code page index " << codePage << ", cut " << into << " bytes in");
      DebugWindow_Close();
      DebugWindow_Open(nullptr);
      // The tail's 2,000 bytes end with the entry: the cut falls `into`
      // bytes after the start of the coded run.
      write(2000 + runInEntry + into - entry);
      const std::string& text = DebugText().text;
      ASSERT_EQ(text.size() - 2000, watchLine + runInEntry + into);
      DebugWindow_Refresh();
      const std::string& shown = DebugWindow().shownText;
      EXPECT_EQ(shown.find('\x01'), std::string::npos);
      EXPECT_EQ(shown.find('\x02'), std::string::npos);
      EXPECT_EQ(shown.rfind("Hero", 0), 0u) << shown.substr(0, 16);
    }
  }
  g_CodePageIndex = kept;
  VariableWatchMap().clear();
}

TEST_F(DebugScreensTest, WindowCallbacks) {
  using namespace standin;
  EXPECT_EQ(TrackMaximizeHook(nullptr, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 0);
  EXPECT_EQ(DebugWindow().maximized, 1);
  EXPECT_EQ(TrackMaximizeHook(nullptr, WM_SYSCOMMAND, 0xF020, 0), 0);  // minimise leaves it
  EXPECT_EQ(DebugWindow().maximized, 1);
  EXPECT_EQ(TrackMaximizeHook(nullptr, WM_SYSCOMMAND, SC_RESTORE, 0), 0);
  EXPECT_EQ(DebugWindow().maximized, 0);

  RECT slots[2] = {};
  MonitorRectList list{slots, 0, 2};
  RECT monitors[3] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {-800, 0, 0, 600}};
  for (RECT& monitor : monitors) {
    EXPECT_EQ(CollectMonitorRect(nullptr, nullptr, &monitor, reinterpret_cast<LPARAM>(&list)), 1);
  }
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(slots[1].left, 1920);
}

// The window is a top-level window of its own: on the headless host a
// window record with the layout's client size, its text box showing the
// tail, a click on the save button saving, the close box closing.
TEST_F(DebugScreensTest, WindowIsASecondTopLevelWindow) {
  using namespace standin;
  const auto Point = [](int x, int y) { return static_cast<LPARAM>((y << 16) | (x & 0xFFFF)); };
  testsupport::GameFolderFixture folder;
  std::filesystem::current_path(folder.Root());
  DebugWindow_Open(nullptr);
  const HWND window = DebugWindow().window;
  ASSERT_NE(window, nullptr);
  DebugWindow_Open(nullptr);  // a second F3 while open changes nothing
  EXPECT_EQ(DebugWindow().window, window);
  const auto info = standin::window::GetWindowInfo(window);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, u"デバッグウィンドウ");
  EXPECT_TRUE(info->visible);
  EXPECT_EQ(info->clientRect.right - info->clientRect.left, 198);
  EXPECT_EQ(info->clientRect.bottom - info->clientRect.top, 479);
  const auto hostWindow = host_.Window(info->hostWindow);
  ASSERT_TRUE(hostWindow.has_value());
  EXPECT_EQ(hostWindow->title, u"デバッグウィンドウ");
  EXPECT_EQ(hostWindow->clientWidth, 198);

  DebugText().text = "first\r\nsecond";
  DebugText().changed = true;
  DebugWindow_Refresh();
  EXPECT_EQ(standin::window::GetWindowInfo(DebugWindow().textBox)->title, u"first\r\nsecond");

  // A click elsewhere does nothing; on the button it saves and opens the log.
  SendMessageW(window, WM_LBUTTONUP, 0, Point(20, 20));
  EXPECT_TRUE(opened_.empty());
  SendMessageW(window, WM_LBUTTONUP, 0, Point(150, 450));
  EXPECT_EQ(std::filesystem::path(opened_).filename(), "DebugLog.txt");
  EXPECT_EQ(folder.ReadFile("DebugLog.txt"), "first\nsecond");

  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(DebugText().windowOpen, 0);
  EXPECT_EQ(DebugWindow().window, nullptr);
  EXPECT_TRUE(host_.Windows().empty());
}

// The log's lines end in LF alone whatever the debug text had (CRs piled up
// before a line feed go), it holds the whole text, and it is
// opened and reported as saved. A log that cannot be written shows the
// writer's message box and nothing else: no file is opened, no report
// says it was saved.
TEST_F(DebugScreensTest, SavedLogKeepsLfLineEndsAndIsOpened) {
  // Worked by hand: the CR left before the second line end goes too.
  EXPECT_EQ(DebugLogFileText("a\r\nb\r\r\nc\n\rd\r"), "a\nb\nc\n\rd\r");

  testsupport::GameFolderFixture folder;
  std::filesystem::current_path(folder.Root());
  struct Case {
    const char* name;
    std::string debugText;
    std::optional<std::string> file;  // none: DebugLog.txt is a folder and stays one
  };
  const Case cases[] = {
      {"CR LF lines", "line 1\r\nline 2\r\n", "line 1\nline 2\n"},
      {"bare and piled-up line ends", "a\nb\r\r\nc:\x01\x02\x01", "a\nb\nc:\\"},
      {"a zero byte inside", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
      {"cannot be written", "text", std::nullopt},
  };
  folder.WriteFile("DebugLog.txt", "old text that is longer than any of the new ones");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file) {
      std::filesystem::remove(folder.Path("DebugLog.txt"));
      folder.MakeFolder("DebugLog.txt");
    }
    opened_.clear();
    const std::size_t boxes = host_.MessageBoxes().size();
    DebugText().text = c.debugText;
    const std::size_t before = ErrorReport_Entries().size();
    DebugWindow_DialogProc(nullptr, standin::WM_COMMAND, kDebugWindowSaveButton, 0);
    if (!c.file) {
      EXPECT_TRUE(std::filesystem::is_directory(folder.Path("DebugLog.txt")));
      ASSERT_EQ(host_.MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(host_.MessageBoxes().back().caption, std::u16string(LocalizeMessageWide(u"書き込みエラー")));
      EXPECT_NE(host_.MessageBoxes().back().text.find(u"DebugLog.txt"), std::u16string::npos);
      EXPECT_TRUE(opened_.empty());
      EXPECT_EQ(ErrorReport_Entries().size(), before);
      continue;
    }
    EXPECT_EQ(folder.ReadFile("DebugLog.txt"), *c.file);
    EXPECT_EQ(host_.MessageBoxes().size(), boxes);
    EXPECT_EQ(std::filesystem::path(opened_).filename(), "DebugLog.txt");
    ASSERT_EQ(ErrorReport_Entries().size(), before + 1);
    EXPECT_TRUE(ErrorReport_Entries().back().flushSaves);
    EXPECT_EQ(ErrorReport_Entries().back().lines[0],
              LocalizeMessage(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"));
  }
}

// F2 takes the choice cursor's value (engine value 20), which stays -1
// while a choice opens and reveals.
TEST_F(DebugScreensTest, F2CopiesTheChoiceUnderTheCursorWhenAllowed) {
  RunState().choiceTexts[2] = std::string("Yes\x01\x03\x05\x06", 7) + "!";
  RunState().lastChoiceResult = 2;
  // Both settings must allow it.
  IniSettings().selectedTextToClipBoardF2 = 0;
  EXPECT_EQ(CopyStringPictureToClipboard(), "");
  IniSettings().selectedTextToClipBoardF2 = 1;
  IniSettings().clipBoardUse = 0;
  EXPECT_EQ(CopyStringPictureToClipboard(), "");
  IniSettings().clipBoardUse = 1;
  InputState().functionKeys[fkey::kF2Pressed] = 1;
  HandleFunctionKeys();
  EXPECT_EQ(host_.host().GetClipboardText(), std::u16string(u"Yes!"));
  // No choice cursor and no string picture under the mouse: nothing.
  RunState().choiceTexts[0] = "First";
  RunState().lastChoiceResult = -1;
  EXPECT_EQ(CopyStringPictureToClipboard(), "");
  EXPECT_EQ(host_.host().GetClipboardText(), std::u16string(u"Yes!"));
  GameInput_ResetForTests();
}

// Without a choice under the cursor F2 copies the text of the topmost
// string picture under the mouse that its last drawing showed, whatever
// its number: pictures below 0 are drawn in the map scene.
class F2StringPictureTest : public PictureSourceTest {
 protected:
  void TearDown() override {
    RunState_ResetForTests();
    GameInput_ResetForTests();
    PictureSourceTest::TearDown();
  }
  // Draws every band the frame draws.
  static void DrawAllPictures() {
    for (std::int32_t layer :
         {kPictureLayerUnderTiles, kPictureLayerMap, kPictureLayerBelowWindows, kPictureLayerAboveWindows})
      DrawPictures(layer);
  }
  testsupport::ScopedHeadlessHost host_;
};

TEST_F(F2StringPictureTest, CopiesTheTopmostShownStringPictureUnderTheMouse) {
  IniSettings().selectedTextToClipBoardF2 = 1;
  IniSettings().clipBoardUse = 1;
  RunState().lastChoiceResult = -1;
  InputState().mouseX = 35;
  InputState().mouseY = 45;
  struct Case {
    const char* what;
    std::vector<std::int32_t> numbers;  // string pictures at (30, 40), texts "P<number>"
    std::int32_t hidden;                // a picture drawn at opacity 0, or 0 for none
    std::string copied;
  };
  const Case cases[] = {
      {"a negative number", {-5}, 0, "P-5"},
      {"the topmost of three", {-100000, -5, 7}, 0, "P7"},
      {"a hidden one passed over", {-100000, -5}, -5, "P-100000"},
      {"nothing shown", {-5}, -5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LivePictures_ResetForTests();
    ASSERT_TRUE(host_.host().SetClipboardText(u"before"));
    for (std::int32_t number : c.numbers) {
      PictureShowArgs args = At(30, 40);
      if (number == c.hidden) args.opacity = 0;
      ShowStringPictures(number, number, "P" + std::to_string(number), args);
    }
    DrawAllPictures();
    EXPECT_EQ(CopyStringPictureToClipboard(), c.copied);
    const std::string onClipboard = c.copied.empty() ? "before" : c.copied;
    EXPECT_EQ(host_.host().GetClipboardText(), std::u16string(onClipboard.begin(), onClipboard.end()));
  }
}

}  // namespace
