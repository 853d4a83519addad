// One check of the message text over the real library: fonts of the
// stand-in's GDI on FreeType with the installed IPA fonts, drawn on the
// recording graphics device.
#include <gtest/gtest.h>

#include <algorithm>

#include "Library/Font/FontFixture.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Windows/DxWinAPI.h"

namespace {

using namespace GameRuntime;

class MessageTextFreeTypeTest : public fonttest::FontFixture {
 protected:
  void SetUp() override {
    FontFixture::SetUp();
    gdi_.reset();  // the built-in gdi32
    GameLib::WinAPI_ReleaseFunctions();
    ResetRuntime();
  }
  void TearDown() override {
    ResetRuntime();
    FontFixture::TearDown();
  }
  static void ResetRuntime() {
    ErrorReport_Reset();
    FontCache_ResetForTests();
    BasicSettings_ResetForTests();
    FrameTiming_ResetForTests();
    SystemState_ResetForTests();
  }
};

TEST_F(MessageTextFreeTypeTest, AJapaneseMessageMeasuresAndDraws) {
  StartFontsOnDevice();
  ASSERT_EQ(GameLib::SetCharCodeFormat(65001), 0);
  GameBasicSettings().bytes[17] = 1;  // Japanese
  SelectLanguageFonts();
  ASSERT_FALSE(FontCache().defaultFace.empty());
  LiveSystemState().values[8] = 20;

  Game_TextBox box;
  box.instant = 1;
  box.colorTableDirty = 0;
  box.sourceText = "こんにちは、世界\nABC";
  std::int32_t width = 0, height = 0;
  MeasureTextBox(box, &width, &height);
  // Eight full-width characters of a 20-pixel font.
  EXPECT_GE(width, 8 * 16);
  EXPECT_LE(width, 8 * 24);
  EXPECT_EQ(box.lineWidths.size(), 2u);
  EXPECT_LT(box.lineWidths[1], box.lineWidths[0]);
  EXPECT_GT(height, 40);

  device_->Clear();
  box.originX = 16.0f;
  box.originY = 16.0f;
  RenderMessageText(box, 1, 0.0, 1.0, 1.0);
  const auto draws = std::count_if(device_->journal.begin(), device_->journal.end(),
                                   [](const std::string& line) { return line.rfind("Draw", 0) == 0; });
  EXPECT_GT(draws, 0);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  // One font for the whole message, made once.
  const std::int32_t font = FontCache().Handle(0, 20, 0, -1);
  EXPECT_EQ(GameLib::IsFontHandleValid(font), 1);
}

}  // namespace
