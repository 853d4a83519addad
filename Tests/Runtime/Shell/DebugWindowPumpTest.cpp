// The debug window inside the running library on the headless host: the
// library's message pump hands the window's own messages to it, so a click
// on its save button saves and its close box closes it.
#include "ShellTestSupport.h"
#include "Runtime/Map/RunState.h"
#include "Window/WindowManager.h"
#include "standin/shell32.h"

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

// The window paints its label and button when it is first painted, and the
// tail of the text whenever the text changes: wrapped to the box and
// scrolled so that its last line shows. The game window gets no frame from
// any of it.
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
  const standin::RECT& box = kDebugWindowTextRect;
  const standin::RECT top{box.left + 1, box.top + 1, box.right - 1, box.top + 30};
  const standin::RECT bottom{box.left + 1, box.bottom - 30, box.right - 1, box.bottom - 1};
  EXPECT_EQ(InkIn(frame, {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}), 0);

  // A short text stands at the top of the box.
  DebugText().text = "first line\n";
  DebugWindow_Refresh();
  frame = host_.LastFrame(debugHost);
  EXPECT_GT(InkIn(frame, top), 20);
  EXPECT_EQ(InkIn(frame, bottom), 0);

  // Many lines: the last ones are shown, down to the bottom of the box.
  for (int i = 0; i < 60; ++i) DebugText().text += "line " + std::to_string(i) + "\n";
  DebugWindow_Refresh();
  frame = host_.LastFrame(debugHost);
  EXPECT_GT(InkIn(frame, bottom), 20);
  const int bottomInk = InkIn(frame, bottom);

  // A last line far wider than the box wraps: its rows reach the box's
  // right side one above the other (the short lines above never do).
  DebugText().text += std::string(120, 'W');
  DebugWindow_Refresh();
  frame = host_.LastFrame(debugHost);
  EXPECT_GT(InkIn(frame, bottom), bottomInk);
  int inkedRows = 0;
  for (int y = box.bottom - 60; y < box.bottom - 1; ++y)
    inkedRows += InkIn(frame, {box.right - 50, y, box.right - 1, y + 1}) > 0 ? 1 : 0;
  EXPECT_GT(inkedRows, 20);
  EXPECT_GT(InkIn(frame, buttonInside), 20);
  EXPECT_EQ(host_.Window(hostWindow_)->presentedFrames, gameFrames);
}

}  // namespace
