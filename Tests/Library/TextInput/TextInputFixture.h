// Text input on the headless host (the main window with its input system
// and text input started, and the fake clock) and the font layer on the
// software screen for the drawing tests.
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
#include "Support/HeadlessKeyboard.h"
#include "Window/InputMethod.h"
#include "Windows/DxWindow.h"

namespace textinputtest {

namespace host = standin::host;

class TextInputFixture : public fonttest::FontFixture {
 protected:
  void SetUp() override {
    FontFixture::SetUp();
    keyboard_.Start(logFile_.Folder());
  }
  void TearDown() override {
    keyboard_.Stop();
    FontFixture::TearDown();
  }

  void Pump() { keyboard_.Pump(); }
  void Inject(host::EventType type, std::uint32_t key = 0, std::u16string text = {}, int x = 0, int y = 0) {
    keyboard_.Inject(type, key, std::move(text), x, y);
  }
  void Type(const std::u16string& text) { keyboard_.Type(text); }
  void Press(std::uint32_t usage) { keyboard_.Press(usage); }
  void Release(std::uint32_t usage) { keyboard_.Release(usage); }
  void Tap(std::uint32_t usage) { keyboard_.Tap(usage); }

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

  testsupport::HeadlessKeyboard keyboard_;
  testsupport::FakeClock& clock_ = keyboard_.clock();
  testsupport::ScopedHeadlessHost& host_ = keyboard_.host();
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
