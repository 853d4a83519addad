// A loaded image without alpha that holds the transparent colour, drawn
// with transparency on the 16- and 32-bit software screens and on both
// Direct3D record devices, each started the way the program starts it: the
// key-coloured pixels are left out and every other pixel drawn, the same on
// all four.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"

namespace {

using namespace GameLib;

struct Screen {
  const char* name;
  const char* device;  // STANDIN_GRAPHICS_DEVICE, or null for the software renderer
  int colorBits;
};

constexpr int kW = 12;
constexpr int kH = 6;
constexpr std::uint32_t kBackground = 0x000000;

// Colours whose channels are 0 or 255 survive the 16-bit screen unchanged;
// magenta is the transparent colour.
std::uint32_t Picture(int x, int y) {
  constexpr std::uint32_t kColors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00, 0x00FFFF};
  return (x + 2 * y) % 5 == 0 ? 0xFF00FF : kColors[(x + y) % 6];
}

class KeyColourDeviceTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<Screen> {
 protected:
  testsupport::GameFolderFixture folder_;

  void SetUp() override {
    WindowFixture::SetUp();
    const Screen& screen = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(screen.device, screen.colorBits));
    ASSERT_EQ(IsHardwareRendering() != 0, screen.device != nullptr);
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }

  // The colour of a pixel of the back screen as 0xRRGGBB.
  static std::uint32_t ScreenColor(int x, int y) {
    const auto raw = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y));
    if (IsHardwareRendering() == 0 && GetScreenColorBits() == 16) {
      const std::uint32_t r = raw >> 11 & 31, g = raw >> 5 & 63, b = raw & 31;
      return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    return raw & 0xFFFFFF;
  }
};

TEST_P(KeyColourDeviceTest, KeyColouredPixelsOfAPlainImageAreLeftOut) {
  const testsupport::Bytes bytes = testsupport::BuildRgbPng(kW, kH, Picture);
  folder_.WriteFile("keyed.png", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(SetGraphTransparentColor(255, 0, 255), 0);
  const int graph = LoadGraphFromFileW(folder_.WindowsPath("keyed.png").c_str());
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  DrawRect(0, 0, 640, 480, static_cast<int>(kBackground), 1);
  // Whole, and one pixel off the left edge.
  ASSERT_EQ(DrawGraphAt(20, 10, graph, 1), 0);
  ASSERT_EQ(DrawGraphAt(-1, 30, graph, 1), 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t c = Picture(x, y);
      const std::uint32_t expected = c == 0xFF00FF ? kBackground : c;
      EXPECT_EQ(ScreenColor(20 + x, 10 + y), expected) << x << ", " << y;
      if (x > 0) EXPECT_EQ(ScreenColor(x - 1, 30 + y), expected) << x << ", " << y << " clipped";
    }
  }
  DeleteGraphHandle(graph);
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyColourDeviceTest,
                         ::testing::Values(Screen{"Software16", nullptr, 16}, Screen{"Software32", nullptr, 32},
                                           Screen{"Direct3D11", "record-d3d11", 32},
                                           Screen{"Direct3D9", "record-d3d9", 32}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
