// Text input on the headless host: the main window with its input system
// and text input started, the fake clock, and the font layer on the
// software screen for the drawing tests. Typing goes in as host events and
// comes out of the library's message pump, as a player's would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DxChar.h"
#include "DxGraphicsSystem.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxMemImg.h"
#include "DxSystem.h"
#include "Library/Font/FontFixture.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessHost.h"
#include "Window/InputMethod.h"
#include "Window/WindowManager.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxWindow.h"

namespace textinputtest {

namespace host = standin::host;

class TextInputFixture : public fonttest::FontFixture {
 protected:
  void SetUp() override {
    FontFixture::SetUp();
    ResetWindowLayer();
    standin::window::SetLockFolderForTesting(logFile_.Folder());
    GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
    GameLib::WindowState.windowMode = 1;
    GameLib::WindowState.windowsVersion = 268;
    ASSERT_EQ(GameLib::InitMainWindow(), 0);
    hostWindow_ = standin::window::GetWindowInfo(GameLib::WindowState.mainWindow)->hostWindow;
    ASSERT_EQ(GameLib::InitInputSystem(), 0);
    ASSERT_EQ(GameLib::InitTextInput(), 0);
    Pump();
  }
  void TearDown() override {
    GameLib::ReleaseAllKeyInputs();
    GameLib::EndTextInput();
    GameLib::EndInputSystem();
    GameLib::EndMainWindow();
    ResetWindowLayer();
    standin::window::SetLockFolderForTesting("");
    FontFixture::TearDown();
  }

  static void ResetWindowLayer() {
    GameLib::Window_ResetForTests();
    GameLib::TextInput_ResetForTests();
    GameLib::Input_ResetForTests();
    GameLib::Graphics_ReleaseDisplayInfo();
    GameLib::GraphicsWindowLink = GameLib::GraphicsWindowLinkRecord{};
    GameLib::LibraryRunState = GameLib::LibraryRunStateRecord{};
    GameLib::ClearQuitFlag();
    standin::window::ResetWindowState();
    standin::ResetUser32State();
  }

  // One pass of the library's message pump, a little later than the last:
  // far enough apart that a key pressed twice is not taken for a repeat.
  void Pump() {
    clock_.AdvanceMilliseconds(50);
    GameLib::ProcessWindowMessages();
  }
  void Inject(host::EventType type, std::uint32_t key = 0, std::u16string text = {}, int x = 0, int y = 0) {
    host::Event event;
    event.type = type;
    event.window = hostWindow_;
    event.key = key;
    event.text = std::move(text);
    event.x = x;
    event.y = y;
    host_.host().InjectEvent(event);
  }
  void Type(const std::u16string& text) {
    Inject(host::EventType::TextInput, 0, text);
    Pump();
  }
  void Press(std::uint32_t usage) {
    Inject(host::EventType::KeyDown, usage);
    Pump();
  }
  void Release(std::uint32_t usage) {
    Inject(host::EventType::KeyUp, usage);
    Pump();
  }
  void Tap(std::uint32_t usage) {
    Press(usage);
    Release(usage);
  }

  // The software screen, cleared to black, for drawing tests.
  void StartScreen() {
    StartFonts();
    GameLib::MemImg_BuildTables();
    ASSERT_EQ(GameLib::Graphics_CreateSoftwareScreens(), 0);
    GameLib::MemImg_FillRaw(&GameLib::SoftwareDrawTargets.screen, nullptr, 0);
  }
  std::uint32_t ScreenPixel(int x, int y) const {
    const std::uint8_t* p = GameLib::MemImg_PixelAddress(&GameLib::SoftwareDrawTargets.screen, x, y);
    return GameLib::MemImg_Load32(p) & 0xFFFFFF;
  }
  static std::uint32_t Rgb(int r, int g, int b) { return GameLib::MakeScreenColor(r, g, b) & 0xFFFFFF; }

  std::u16string Text(int handle) const {
    const GameLib::KeyInputData* k = GameLib::GetKeyInputData(handle);
    return k == nullptr ? u"<invalid>" : std::u16string(k->text, static_cast<std::size_t>(k->length));
  }

  testsupport::FakeClock clock_;
  testsupport::ScopedHeadlessHost host_;
  host::WindowId hostWindow_ = host::kNoWindow;
};

// Host key usages the tests press.
namespace usage {
inline constexpr std::uint32_t C = 6;
inline constexpr std::uint32_t V = 25;
inline constexpr std::uint32_t X = 27;
inline constexpr std::uint32_t Home = 74;
inline constexpr std::uint32_t End = 77;
inline constexpr std::uint32_t Delete = 76;
}  // namespace usage

}  // namespace textinputtest
