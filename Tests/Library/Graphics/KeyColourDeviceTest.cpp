// A loaded image without alpha that holds the transparent colour, drawn
// with transparency on the 16- and 32-bit software screens and on both
// Direct3D record devices, each started the way the program starts it: the
// key-coloured pixels are left out and every other pixel drawn, the same on
// all four. And graphs on both record devices whose textures keep alpha,
// filled in part and whole: a fill writes its own alpha, so one in the
// transparent colour stays opaque whatever creation option D says.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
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

// Only the transparent colour itself goes, however an image holds it: a
// palette may hold it in more than one entry, and a colour a 16-bit screen
// packs into the same word as the transparent colour (0xF800F8 beside
// magenta, 0x050302 beside black) is another colour and stays, in a palette
// before the transparent colour's entry and in a plain image alike.
TEST_P(KeyColourDeviceTest, EveryEntryOfTheTransparentColourGoesAndNoColourNearIt) {
  constexpr std::uint32_t kShownBackground = 0x406080;
  struct Case {
    const char* name;
    std::uint32_t key, near;
    bool palette;
  };
  const Case cases[] = {{"magenta, palette", 0xFF00FF, 0xF800F8, true},
                        {"magenta, plain", 0xFF00FF, 0xFA03FC, false},
                        {"black, palette", 0x000000, 0x050302, true},
                        {"black, plain", 0x000000, 0x050302, false}};
  // Entry 1 the near colour, entries 2 and 4 the transparent colour.
  const auto entry = [](const Case& c, int i) {
    const std::uint32_t kOthers[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    return i == 1 ? c.near : i == 2 || i == 4 ? c.key : kOthers[i / 2 % 4];
  };
  const auto index = [](int x, int y) { return (x + 2 * y) % 6; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::Bytes bytes;
    if (c.palette) {
      testsupport::PngSpec png;
      png.width = kW;
      png.height = kH;
      png.colorType = 3;
      for (int i = 0; i < 6; ++i) {
        const std::uint32_t e = entry(c, i);
        png.palette.insert(png.palette.end(), {static_cast<std::uint8_t>(e >> 16), static_cast<std::uint8_t>(e >> 8),
                                               static_cast<std::uint8_t>(e)});
      }
      for (int y = 0; y < kH; ++y) {
        std::vector<int> row;
        for (int x = 0; x < kW; ++x) row.push_back(index(x, y));
        png.rows.push_back(testsupport::PngPackRow(row, 8));
      }
      bytes = testsupport::BuildPng(png);
    } else {
      bytes = testsupport::BuildRgbPng(kW, kH, [&](int x, int y) { return entry(c, index(x, y)); });
    }
    ASSERT_EQ(SetGraphTransparentColor(c.key >> 16, c.key >> 8 & 0xFF, c.key & 0xFF), 0);
    const int graph = CreateGraphFromMemoryImage(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    const std::uint32_t background = GetScreenColorBits() == 16 && IsHardwareRendering() == 0
                                         ? MakeScreenColor(0x40, 0x60, 0x80)
                                         : kShownBackground;
    DrawRect(0, 0, 640, 480, static_cast<int>(background), 1);
    ASSERT_EQ(DrawGraphAt(20, 10, graph, 1), 0);
    ASSERT_EQ(DrawGraphStretched(40, 10, 40 + 2 * kW, 10 + 2 * kH, graph, 1), 0);
    // A 16-bit screen shows each colour at the levels of its fields.
    const int step = GetScreenColorBits() == 16 && IsHardwareRendering() == 0 ? 8 : 0;
    const auto near = [step](std::uint32_t a, std::uint32_t b) {
      for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > step) return false;
      }
      return true;
    };
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t e = entry(c, index(x, y));
        const bool keyed = index(x, y) == 2 || index(x, y) == 4;
        for (const auto& [px, py] : {std::pair{20 + x, 10 + y}, std::pair{40 + 2 * x + 1, 10 + 2 * y + 1}}) {
          const std::uint32_t shown = ScreenColor(px, py);
          EXPECT_TRUE(keyed ? near(shown, kShownBackground) : near(shown, e))
              << std::hex << "pixel " << std::dec << x << ", " << y << " shows " << std::hex << shown << " for " << e;
        }
      }
    }
    DeleteGraphHandle(graph);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyColourDeviceTest,
                         ::testing::Values(Screen{"Software16", nullptr, 16}, Screen{"Software32", nullptr, 32},
                                           Screen{"Direct3D11", "record-d3d11", 32},
                                           Screen{"Direct3D9", "record-d3d9", 32}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// The fills of a device graph that is not a render target of its image's
// size write an image of the fill's colour and alpha into the texture, with
// creation option D's transfer switch. That switch keys the transparent
// colour only in images without alpha; the fill image has alpha, so the
// fill's own alpha is what a draw with transparency sees, with the option
// on and off, and again after a whole fill is restored from its image.
class DeviceFillTest : public KeyColourDeviceTest {};

TEST_P(DeviceFillTest, FillsKeepTheirOwnAlphaInTheTransparentColourWithOptionDOnAndOff) {
  constexpr std::uint32_t kGrey = 0x808080;
  constexpr std::uint32_t kBlue = 0x0000FF;
  constexpr std::uint32_t kMagenta = 0xFF00FF;
  constexpr std::uint32_t kShownBackground = 0x406080;
  const testsupport::Bytes plain = testsupport::BuildRgbPng(2 * kW, kH, [](int, int) { return kGrey; });
  folder_.WriteFile("plain.png", std::string(plain.begin(), plain.end()));
  const testsupport::Bytes withAlpha = testsupport::BuildRgbaPng(kW, kH, [](int, int) { return 0xFF000000 | kGrey; });
  folder_.WriteFile("alpha.png", std::string(withAlpha.begin(), withAlpha.end()));
  ASSERT_EQ(SetGraphTransparentColor(255, 0, 255), 0);
  const auto load = [&](const char* name) { return LoadGraphFromFileW(folder_.WindowsPath(name).c_str()); };

  struct Kind {
    const char* name;
    // Makes the graph; sets `parent` when it is cut from another graph.
    std::function<int(int* parent)> make;
    // The whole fill becomes what a restore after a device loss brings back.
    bool fillRestored = false;
  };
  const Kind kinds[] = {
      {"loaded without alpha (one-bit alpha texture)", [&](int*) { return load("plain.png"); }, true},
      {"loaded with alpha", [&](int*) { return load("alpha.png"); }, true},
      {"made empty", [](int*) { return CreateEmptyGraph(kW, kH); }, true},
      {"cut from a loaded graph",
       [&](int* parent) {
         *parent = load("plain.png");
         return CreateSubGraph(kW, 0, kW, kH, *parent);
       }},
      {"cut from a render target with alpha",
       [&](int* parent) {
         *parent = CreateDrawableGraph(2 * kW, kH, 1);
         return CreateSubGraph(kW, 0, kW, kH, *parent);
       }},
  };
  // Draws the graph with transparency over the background and gives the
  // colour each column shows, or 0xFFFFFFFF when its rows differ.
  const auto shown = [](int graph) {
    DrawRect(0, 0, 640, 480, static_cast<int>(kShownBackground), 1);
    EXPECT_EQ(DrawGraphAt(20, 10, graph, 1), 0);
    std::vector<std::uint32_t> columns;
    for (int x = 0; x < kW; ++x) {
      std::uint32_t c = ScreenColor(20 + x, 10);
      for (int y = 1; y < kH; ++y)
        if (ScreenColor(20 + x, 10 + y) != c) c = 0xFFFFFFFF;
      columns.push_back(c);
    }
    return columns;
  };
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  for (const int optionD : {1, 0}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + ", option D " + std::to_string(optionD));
      int parent = -1;
      ASSERT_EQ(SetGraphCreateOptionD(1), 0);
      const int graph = kind.make(&parent);
      ASSERT_GT(graph, 0);
      // The graph takes the transfer: on the device, not a render target
      // of its image's size, with alpha bits in its texture.
      const GraphHandleData* data = GetGraphHandleData(graph);
      ASSERT_NE(data->image->desc.deviceImage, 0);
      ASSERT_TRUE(data->image->desc.drawable == 0 || data->width != data->image->width);
      ASSERT_GT(Graphics_GetTextureColorData(data->image->formatIndex)->AlphaWidth, 0);
      ASSERT_EQ(SetGraphCreateOptionD(optionD), 0);

      // Blue over the whole graph, then the transparent colour opaque over
      // the four left columns and green with alpha 0 over the next four.
      ASSERT_EQ(FillGraphColor(graph, 0, 0, 255, 255), 0);
      ASSERT_EQ(FillGraphRect(graph, 0, 0, 4, kH, 255, 0, 255, 255), 0);
      ASSERT_EQ(FillGraphRect(graph, 4, 0, 4, kH, 0, 255, 0, 0), 0);
      std::vector<std::uint32_t> expected(kW, kBlue);
      for (int x = 0; x < 8; ++x) expected[x] = x < 4 ? kMagenta : kShownBackground;
      EXPECT_EQ(shown(graph), expected);
      // The whole graph in the transparent colour, opaque.
      ASSERT_EQ(FillGraphColor(graph, 255, 0, 255, 255), 0);
      EXPECT_EQ(shown(graph), std::vector<std::uint32_t>(kW, kMagenta));
      if (kind.fillRestored) {
        // A fill of a rectangle is not kept: the restore undoes it.
        ASSERT_EQ(FillGraphRect(graph, 0, 0, 4, kH, 0, 0, 255, 255), 0);
        Graphics_ReloadGraphsFromSources();
        EXPECT_EQ(shown(graph), std::vector<std::uint32_t>(kW, kMagenta)) << "restored";
      }
      DeleteGraphHandle(graph);
      if (parent > 0) DeleteGraphHandle(parent);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceFillTest,
                         ::testing::Values(Screen{"Direct3D11", "record-d3d11", 32},
                                           Screen{"Direct3D9", "record-d3d9", 32}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
