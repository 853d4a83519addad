// Graph loading and drawing tests: the graphics started on a 640 x 480,
// 32-bit software screen (or the recording device), a game folder for image
// files, and images of a known pattern built by the fixture writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxChar.h"
#include "DxGraphics.h"
#include "Library/Graphics/GraphicsFixture.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"
#include "Support/SoftRenderImages.h"

namespace graphicstest {

using testsupport::Bytes;

// The pattern colour of pixel (x, y): never the transparent colour.
inline std::uint32_t PatternColor(int x, int y) {
  return (static_cast<std::uint32_t>(x * 23 + 1) & 0xFF) << 16 | (static_cast<std::uint32_t>(y * 37 + 2) & 0xFF) << 8 |
         (static_cast<std::uint32_t>(x * y + 7) & 0xFF);
}

// An 8-bit RGB PNG of the pattern.
inline Bytes PatternPng(int width, int height) { return testsupport::BuildRgbPng(width, height, PatternColor); }

// The colours of a graph's software image, row by row (low 24 bits).
inline std::vector<std::uint32_t> GraphColors(int graph) {
  std::vector<std::uint32_t> out;
  const GameLib::GraphHandleData* data = GameLib::GetGraphHandleData(graph);
  if (data == nullptr) return out;
  for (int y = 0; y < data->height; ++y)
    for (int x = 0; x < data->width; ++x) out.push_back(testsupport::ReadSoftPixel(data->softImage, x, y) & 0xFFFFFF);
  return out;
}

// The pattern's colours over the rectangle (x, y, width, height); with
// `mirroredWidth`, those of the pattern mirrored left to right within an
// image that wide.
inline std::vector<std::uint32_t> PatternColors(int x0, int y0, int width, int height, int mirroredWidth = 0) {
  std::vector<std::uint32_t> out;
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x) out.push_back(PatternColor(mirroredWidth > 0 ? mirroredWidth - 1 - x : x, y));
  return out;
}

class GraphLoadTestBase : public GraphicsFrontEnd {
 protected:
  testsupport::GameFolderFixture folder_;

  void SetUp() override {
    GraphicsFrontEnd::SetUp();
    GameLib::Char_ResetForTests();
    GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
  }
  void TearDown() override {
    GraphicsFrontEnd::TearDown();
    GameLib::Char_ResetForTests();
  }

  // The graphics through their own start-up, drawing into the software
  // screen.
  void StartSoftwareScreen(int colorBits = 32) {
    GameLib::Graphics_ResetForTests();
    GameLib::ScreenModeSettings.screenWidth = 640;
    GameLib::ScreenModeSettings.screenHeight = 480;
    GameLib::ScreenModeSettings.colorBits = colorBits;
    ASSERT_EQ(GameLib::Graphics_Startup(), 0);
  }

  // Writes a file into the game folder; its name as the library takes it.
  std::string File(const std::string& name, const Bytes& bytes) {
    folder_.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return standin::core::WideToUtf8(folder_.WindowsPath(name));
  }
};

}  // namespace graphicstest
