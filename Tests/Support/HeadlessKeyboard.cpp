/*
 * Drives the library's window, input and text layers through injected host events. Start brings
 * the layers up in order and records the host window that later events are addressed to; Stop
 * takes them down and clears their globals. Typing and key calls inject an event and then pump
 * once, so its effect is visible when they return, whereas Inject alone leaves the event waiting
 * for the next Pump.
 */
#include "Support/HeadlessKeyboard.h"

#include <gtest/gtest.h>

#include "DxChar.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxSystem.h"
#include "Window/WindowManager.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxWindow.h"

namespace testsupport {

void HeadlessKeyboard::ResetWindowLayer() {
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

// A failed ASSERT_EQ leaves only this function, so the caller carries on with a partly started
// keyboard unless it checks for a fatal failure.
void HeadlessKeyboard::Start(const std::string& lockFolder) {
  ResetWindowLayer();
  standin::window::SetLockFolderForTesting(lockFolder);
  GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
  GameLib::WindowState.windowMode = 1;
  GameLib::WindowState.windowsVersion = 268;
  ASSERT_EQ(GameLib::InitMainWindow(), 0);
  // The host window id exists only after InitMainWindow has succeeded.
  window_ = standin::window::GetWindowInfo(GameLib::WindowState.mainWindow)->hostWindow;
  ASSERT_EQ(GameLib::InitInputSystem(), 0);
  ASSERT_EQ(GameLib::InitTextInput(), 0);
  Pump();
}

void HeadlessKeyboard::Stop() {
  // Shutdown runs opposite to Start: text input, then input, then the window they depend on.
  GameLib::ReleaseAllKeyInputs();
  GameLib::EndTextInput();
  GameLib::EndInputSystem();
  GameLib::EndMainWindow();
  ResetWindowLayer();
  standin::window::SetLockFolderForTesting("");
}

void HeadlessKeyboard::Pump() {
  // The clock moves before the messages are processed, so they are handled at the new time.
  clock_.AdvanceMilliseconds(50);
  GameLib::ProcessWindowMessages();
}

void HeadlessKeyboard::Inject(standin::host::EventType type, std::uint32_t key, std::u16string text, int x, int y) {
  standin::host::Event event;
  event.type = type;
  event.window = window_;
  event.key = key;
  event.text = std::move(text);
  event.x = x;
  event.y = y;
  host_.host().InjectEvent(event);
}

void HeadlessKeyboard::Type(const std::u16string& text) {
  Inject(standin::host::EventType::TextInput, 0, text);
  Pump();
}

void HeadlessKeyboard::Press(std::uint32_t usage) {
  Inject(standin::host::EventType::KeyDown, usage);
  Pump();
}

void HeadlessKeyboard::Release(std::uint32_t usage) {
  Inject(standin::host::EventType::KeyUp, usage);
  Pump();
}

void HeadlessKeyboard::Tap(std::uint32_t usage) {
  // Two pumps run here, so a tap takes 100 ms of fake time.
  Press(usage);
  Release(usage);
}

}  // namespace testsupport
