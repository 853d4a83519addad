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

}  // namespace
