// The debug window inside the running library on the headless host: the
// library's message pump hands the window's own messages to it, so a click
// on its save button saves and its close box closes it.
#include "Runtime/Map/RunState.h"
#include "ShellTestSupport.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/shell32.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

class DebugWindowPumpTest : public shelltest::ShellScreenTest {
 protected:
  void SetUp() override {
    ShellScreenTest::SetUp();
    standin::SetShellLaunchForTesting([this](const std::string&, const std::vector<std::string>& argv) {
      opened_ = argv.back();
      return true;
    });
  }
  void TearDown() override {
    standin::SetShellLaunchForTesting({});
    ShellScreenTest::TearDown();
  }
  void Send(standin::host::WindowId window, standin::host::EventType type, int x = 0, int y = 0) {
    standin::host::Event event;
    event.type = type;
    event.window = window;
    event.button = 1;
    event.x = x;
    event.y = y;
    host_.host().InjectEvent(event);
    GameLib::ProcessWindowMessages();
  }
  std::string opened_;
};

TEST_F(DebugWindowPumpTest, ButtonAndCloseBoxReachTheWindowThroughThePump) {
  DebugWindow_Open(g_Shell.instance);
  ASSERT_NE(DebugWindow().window, nullptr);
  const auto info = standin::window::GetWindowInfo(DebugWindow().window);
  ASSERT_TRUE(info.has_value());
  const standin::host::WindowId debugHost = info->hostWindow;
  ASSERT_NE(debugHost, standin::host::kNoWindow);
  EXPECT_EQ(host_.Windows().size(), 2u);

  DebugText().text = "saved";
  RunState().mode = 0;  // the saved-log report stays off the screen
  Send(debugHost, standin::host::EventType::MouseButtonDown, 150, 450);
  Send(debugHost, standin::host::EventType::MouseButtonUp, 150, 450);
  EXPECT_EQ(std::filesystem::path(opened_).filename(), "DebugLog.txt");
  EXPECT_EQ(folder_.Read("DebugLog.txt"), "saved");

  Send(debugHost, standin::host::EventType::WindowClose);
  EXPECT_EQ(DebugText().windowOpen, 0);
  EXPECT_EQ(DebugWindow().window, nullptr);
  EXPECT_EQ(host_.Windows().size(), 1u);
}

// Dark pixels in a region of a frame; the window's faces and edges are light.
int InkIn(const testsupport::ScopedHeadlessHost::Host::Frame& frame, const standin::RECT& region) {
  int ink = 0;
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) {
      const std::uint32_t p = frame.Pixel(x, y);
      ink += (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80 ? 1 : 0;
    }
  return ink;
}

// The window paints its label and button; the text box (the system's edit
// control) shows the tail of the text once the pump runs after a refresh,
// scrolled down to its last line and kept at the place across the lines the
// reader scrolled to. The game window gets no frame from any of it.
TEST_F(DebugWindowPumpTest, TheWindowPaintsItsControlsAndTheTailOfTheText) {
  DebugWindow_Open(g_Shell.instance);
  ASSERT_NE(DebugWindow().window, nullptr);
  const standin::host::WindowId debugHost = standin::window::GetWindowInfo(DebugWindow().window)->hostWindow;
  const std::uint64_t gameFrames = host_.Window(hostWindow_)->presentedFrames;
  GameLib::ProcessWindowMessages();  // the first WM_PAINT
  auto frame = host_.LastFrame(debugHost);
  ASSERT_EQ(frame.width, kDebugWindowClient.right);
  ASSERT_EQ(frame.height, kDebugWindowClient.bottom);
  const standin::RECT& label = kDebugWindowLabelRect;
  const standin::RECT& button = kDebugWindowButtonRect;
  const standin::RECT labelInside{label.left + 1, label.top + 1, label.right - 1, label.bottom - 1};
  const standin::RECT buttonInside{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1};
  EXPECT_GT(InkIn(frame, labelInside), 40);
  EXPECT_GT(InkIn(frame, buttonInside), 20);
  // The lines lie inside the box's edge, left of and above its scroll bars.
  const standin::RECT& box = kDebugWindowTextRect;
  const standin::RECT lines{box.left + 3, box.top + 1, box.right - 18, box.bottom - 18};
  const standin::RECT top{lines.left, lines.top, lines.right, lines.top + 30};
  const standin::RECT bottom{lines.left, lines.bottom - 30, lines.right, lines.bottom};
  EXPECT_EQ(InkIn(frame, lines), 0);

  // A short text stands at the top of the box.
  DebugText().text = "first line\n";
  DebugWindow_Refresh();
  GameLib::ProcessWindowMessages();
  frame = host_.LastFrame(debugHost);
  EXPECT_GT(InkIn(frame, top), 20);
  EXPECT_EQ(InkIn(frame, bottom), 0);

  // Many lines: the last ones are shown, down to the bottom of the box.
  for (int i = 0; i < 60; ++i) DebugText().text += "line " + std::to_string(i) + "\n";
  DebugWindow_Refresh();
  GameLib::ProcessWindowMessages();
  frame = host_.LastFrame(debugHost);
  EXPECT_GT(InkIn(frame, bottom), 20);
  const standin::HWND textBox = DebugWindow().textBox;
  standin::SCROLLINFO v{sizeof(standin::SCROLLINFO), standin::SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(standin::GetScrollInfo(textBox, standin::SB_VERT, &v));
  EXPECT_EQ(v.nMax, 61);  // 62 lines, the last one empty
  EXPECT_GT(v.nPage, 20u);
  EXPECT_EQ(v.nPos, v.nMax + 1 - static_cast<int>(v.nPage));

  // A line far wider than the box does not wrap; the reader scrolls across
  // it, and a refresh keeps the place in whole six-pixel characters, each
  // moved by an average width of the box's font.
  DebugText().text += std::string(120, 'W') + "\n";
  DebugWindow_Refresh();
  for (int i = 0; i < 10; ++i)
    standin::SendMessageW(textBox, standin::WM_HSCROLL, standin::MAKEWPARAM(standin::SB_LINERIGHT, 0), 0);
  const int across = standin::GetScrollPos(textBox, standin::SB_HORZ);
  const standin::HDC dc = standin::CreateCompatibleDC(nullptr);
  standin::SelectObject(dc, standin::GetStockObject(standin::DEFAULT_GUI_FONT));
  standin::TEXTMETRICW metrics{};
  standin::GetTextMetricsW(dc, &metrics);
  standin::DeleteDC(dc);
  EXPECT_EQ(across, 10 * metrics.tmAveCharWidth);
  DebugText().text += "more\n";
  DebugWindow_Refresh();
  EXPECT_EQ(standin::GetScrollPos(textBox, standin::SB_HORZ), across / 6 * metrics.tmAveCharWidth);
  EXPECT_EQ(standin::GetScrollPos(textBox, standin::SB_VERT), v.nMax + 3 - static_cast<int>(v.nPage));
  GameLib::ProcessWindowMessages();
  EXPECT_GT(InkIn(host_.LastFrame(debugHost), buttonInside), 20);
  EXPECT_EQ(host_.Window(hostWindow_)->presentedFrames, gameFrames);
}

// Through the library's pump: the wheel scrolls the box, a drag across a line
// selects part of it and Ctrl+C copies that to the clipboard.
TEST_F(DebugWindowPumpTest, TheReaderScrollsSelectsAndCopiesTheText) {
  // A click in the box makes the debug window the active one; the game goes on meanwhile.
  GameLib::SetRunInBackground(1);
  DebugWindow_Open(g_Shell.instance);
  ASSERT_NE(DebugWindow().window, nullptr);
  const standin::host::WindowId debugHost = standin::window::GetWindowInfo(DebugWindow().window)->hostWindow;
  for (int i = 0; i < 80; ++i) DebugText().text += "entry " + std::to_string(i) + "\n";
  DebugWindow_Refresh();
  GameLib::ProcessWindowMessages();
  const standin::HWND textBox = DebugWindow().textBox;
  const int last = standin::GetScrollPos(textBox, standin::SB_VERT);
  ASSERT_GT(last, 10);

  auto inject = [&](standin::host::EventType type, int x, int y, std::uint32_t key = 0, int wheel = 0) {
    standin::host::Event event;
    event.type = type;
    event.window = debugHost;
    event.button = standin::host::button::Left;
    event.x = x;
    event.y = y;
    event.key = key;
    event.wheelY = wheel;
    host_.host().InjectEvent(event);
    GameLib::ProcessWindowMessages();
  };
  inject(standin::host::EventType::MouseMove, 60, 100);
  inject(standin::host::EventType::MouseWheel, 0, 0, 0, 1);  // one notch away from the reader
  EXPECT_EQ(standin::GetScrollPos(textBox, standin::SB_VERT), last - 3);

  inject(standin::host::EventType::MouseButtonDown, 3, 5);
  inject(standin::host::EventType::MouseMove, 150, 5);
  inject(standin::host::EventType::MouseButtonUp, 150, 5);
  inject(standin::host::EventType::KeyDown, 0, 0, standin::host::key::LeftControl);
  inject(standin::host::EventType::KeyDown, 0, 0, standin::host::key::A + 2);  // C
  inject(standin::host::EventType::KeyUp, 0, 0, standin::host::key::A + 2);
  inject(standin::host::EventType::KeyUp, 0, 0, standin::host::key::LeftControl);
  std::u16string copied;
  ASSERT_TRUE(standin::OpenClipboard(nullptr));
  if (standin::HANDLE block = standin::GetClipboardData(standin::CF_UNICODETEXT)) {
    copied = static_cast<const char16_t*>(standin::GlobalLock(block));
    standin::GlobalUnlock(block);
  }
  standin::CloseClipboard();
  // The first line in view is the one the wheel left at the top.
  const std::string expected = "entry " + std::to_string(last - 3);
  EXPECT_EQ(std::string(copied.begin(), copied.end()), expected);
}

}  // namespace
