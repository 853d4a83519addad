// The input update on the library's own devices: keys pressed on a headless
// host's window reach the game's keys, and an inactive window hides them
// from everything but the raw table.
#include <gtest/gtest.h>

#include "Library/Window/WindowTestFixture.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/ReplayState.h"
#include "Support/FakeClock.h"

namespace {

using namespace GameRuntime;
using namespace standin;

class GameInputLibraryTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetRuntime();
    GameLib::WindowState.windowMode = 1;
    GameLib::WindowState.windowsVersion = 268;
    ASSERT_EQ(GameLib::InitMainWindow(), 0);
    hostWindow_ = window::GetWindowInfo(GameLib::WindowState.mainWindow)->hostWindow;
    LiveSystemState().keyboardKeys[0] = 144;
  }
  void TearDown() override {
    GameLib::EndInputSystem();
    GameLib::EndMainWindow();
    ResetRuntime();
    WindowFixture::TearDown();
  }
  static void ResetRuntime() {
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    SystemState_ResetForTests();
    GameRandom_ResetForTests();
    g_Shell = ShellGlobals();
  }
  void Key(host::EventType type, std::uint32_t usage) {
    host::Event event;
    event.type = type;
    event.window = hostWindow_;
    event.key = usage;
    host_.host().InjectEvent(event);
    clock_.AdvanceMilliseconds(1);
  }

  testsupport::FakeClock clock_;
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(GameInputLibraryTest, HostKeysBecomeGameKeys) {
  Key(host::EventType::KeyDown, 29);  // Z
  Key(host::EventType::KeyDown, host::key::Up);
  Game_InputState::Update();
  const Game_InputState& s = InputState();
  ASSERT_NE(GameLib::GetWindowActiveFlag(), 0);
  EXPECT_EQ(s.rawKeys[0x2C], 1);
  EXPECT_EQ(s.keys[0x2C], 1);
  EXPECT_EQ(s.confirm, 1);
  EXPECT_EQ(s.dir8, 8);
  Key(host::EventType::KeyUp, 29);
  Game_InputState::Update();
  EXPECT_EQ(s.rawKeys[0x2C], 0);
  EXPECT_EQ(s.confirm, 0);
  // No pad: nothing from the pad, and the hat reads centred.
  EXPECT_EQ(s.padButtons, 0);
  EXPECT_EQ(s.hatRaw, -1);

  // The library's queries wait for the window unless the game runs in the
  // background; then the update sees the keys only in the raw table.
  GameLib::SetRunInBackground(1);
  GameLib::WindowState.active = 0;
  ASSERT_EQ(GameLib::GetWindowActiveFlag(), 0);
  Key(host::EventType::KeyDown, 29);
  Game_InputState::Update();
  EXPECT_EQ(s.rawKeys[0x2C], 1);
  EXPECT_EQ(s.keys[0x2C], 0);
  EXPECT_EQ(s.confirm, 0);
  EXPECT_EQ(s.up, 0);
}

}  // namespace
