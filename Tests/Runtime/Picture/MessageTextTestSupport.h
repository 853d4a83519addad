// The fixture of the graphic cache, font cache and renderer tests: the
// picture fixture, a game folder whose data folder holds the test's files,
// the recording text graphics with fixed metrics, and a game on a 640 x 480
// screen at magnification 1 with a base font size of 20 and the face
// "Meiryo" installed.
#pragma once

#include <string>
#include <vector>

#include "PictureTestSupport.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Support/GameFolderFixture.h"
#include "Support/RecordingTextGraphics.h"

class MessageTextTest : public PictureTestBase {
 protected:
  testsupport::GameFolderFixture folder_;
  testsupport::RecordingTextGraphics graphics_;

  void SetUp() override {
    PictureTestBase::SetUp();
    GraphicCache_ResetForTests();
    FontCache_ResetForTests();
    g_Shell.exeFolder = ShellFolder(folder_.WindowsPath());
    g_Shell.basePath = g_Shell.exeFolder + g_Shell.dataFolderName;
    BasicSettings& settings = GameBasicSettings();
    settings.int16s[BasicSettings::kScreenWidth] = 640;
    settings.int16s[BasicSettings::kScreenHeight] = 480;
    settings.bytes[0] = 32;             // tile size, also the line-spacing ratio
    settings.bytes[10] = 0;             // letter spacing
    settings.bytes[11] = 6;             // message line gap
    settings.bytes[12] = 6;             // choice line gap
    settings.bytes[14] = 0;             // antialiased text
    settings.bytes[17] = 1;             // Japanese
    settings.bytes[18] = 1;             // the game's filter mode
    LiveSystemState().values[8] = 20;   // base font size
    LiveSystemState().values[11] = 60;  // picture text speed
    LiveSystemState().values[21] = 0;   // text shadow
    LiveSystemState().values[23] = 10;  // ruby size
    graphics_.installedFaces = {"Meiryo"};
    SelectLanguageFonts();
    graphics_.Clear();
  }
  void TearDown() override {
    GraphicCache_ResetForTests();
    FontCache_ResetForTests();
    PictureTestBase::TearDown();
  }

  // The journal without font creation and re-initialisation.
  std::vector<std::string> DrawCalls() const {
    std::vector<std::string> lines;
    for (const std::string& line : graphics_.journal)
      if (line.rfind("CreateFont ", 0) != 0 && line != "ReinitFonts") lines.push_back(line);
    return lines;
  }

  // 16 colours: entry i is 0xFF0000 + i.
  static void GiveColors(Game_TextBox& box) {
    box.colorTable.clear();
    for (std::uint32_t i = 0; i < 16; ++i) box.colorTable.push_back(0xFF0000u + i);
    box.colorTableDirty = 0;
  }

  // A measuring pass, then the drawing pass whose calls are returned, at the
  // origin (100, 50), everything revealed.
  std::vector<std::string> Draw(const std::string& text, double angle = 0.0, double scale = 1.0) {
    Game_TextBox box;
    return Draw(box, text, angle, scale);
  }
  std::vector<std::string> Draw(Game_TextBox& box, const std::string& text, double angle = 0.0, double scale = 1.0) {
    GiveColors(box);
    box.instant = 1;
    box.sourceText = text;
    box.originX = 100.0f;
    box.originY = 50.0f;
    RenderMessageText(box, 0, angle, scale, scale);
    graphics_.Clear();
    RenderMessageText(box, 1, angle, scale, scale);
    return DrawCalls();
  }

  // Icon 3: graph 500, 24 x 24.
  static void GiveIcon3() {
    Game_FontCache& cache = FontCache();
    cache.iconHandles.assign(4, 0);
    cache.iconHandles[3] = 500;
    cache.iconWidths.assign(kIconNumberLimit, 0);
    cache.iconHeights.assign(kIconNumberLimit, 0);
    cache.iconWidths[3] = cache.iconHeights[3] = 24;
  }
};
