// Every way the library ends a device and makes a new one, on both record
// devices, after a frame that leaves graphs, a drawable target, a blend graph,
// a mask and a filter's work objects bound: a screen-mode change (restarted,
// rebuilt or in place), a restore after a lost device, a window-mode switch
// and the graphics' end and restart. The device caches must forget every
// object of the old device: the frame drawn afterwards is the frame of before,
// and the sanitizers see no object of the old device used.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "DxMask.h"
#include "Library/Window/WindowTestFixture.h"
#include "Windows/DxWindow.h"

namespace {

using namespace GameLib;

struct Rebuild {
  const char* name;
  void (*run)();
};

struct Case {
  const char* device;
  Rebuild rebuild;
};

standin::host::DisplayInfo Desktop() {
  standin::host::DisplayInfo d;
  d.width = 1280;
  d.height = 720;
  d.modes = {{1280, 720, 32, 60}, {640, 480, 32, 60}, {320, 240, 32, 60}};
  return d;
}

class DeviceRebuildTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    host_.host().SetDisplays({Desktop()});
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam().device, 32, 64, 48));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }

  // A 4 x 4 graph whose texels differ from each other.
  static int PatternGraph() {
    BASEIMAGE image{};
    if (BaseImage_CreateARGB8(4, 4, &image) != 0) return -1;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) BaseImage_SetPixel(&image, x, y, 0x30 + x * 0x40, 0x30 + y * 0x40, 0x80, 255);
    const int graph = CreateGraphFromBaseImage(&image);
    BaseImage_Free(&image);
    return graph;
  }

  // One frame that binds what a game binds: a graph drawn into a drawable
  // graph with alpha, that one filtered and drawn half blended, a blend-graph
  // draw and a mask over part of the screen. The colours of a few pixels.
  static std::vector<std::uint32_t> Frame() {
    const int graph = PatternGraph();
    const int drawable = CreateDrawableGraph(8, 8, 1);
    EXPECT_GT(graph, 0);
    EXPECT_GT(drawable, 0);
    EXPECT_EQ(SelectDrawTarget(drawable), 0);
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawGraphAt(2, 2, graph, 0), 0);
    EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    EXPECT_EQ(ApplyGraphFilter(drawable, static_cast<int>(GraphFilterType::Invert)), 0);
    EXPECT_EQ(DrawRect(0, 0, 64, 48, static_cast<int>(MakeScreenColor(0, 0, 0)), 1), 0);
    EXPECT_EQ(SetBlendModeAndParam(1, 128), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, drawable, 1), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawGraphWithBlendGraph(30, 10, graph, 0, graph, 128, 64), 0);
    EXPECT_EQ(DrawGraphAt(40, 10, graph, 0), 0);
    EXPECT_EQ(SetupMaskScreen(), 0);
    EXPECT_EQ(ClearMaskScreen(0), 0);
    EXPECT_EQ(DrawGraphAt(50, 30, graph, 0), 0);
    EXPECT_EQ(ReleaseMaskScreen(), 0);
    std::vector<std::uint32_t> pixels;
    for (const auto& [x, y] : {std::pair{12, 12}, {13, 14}, {15, 15}, {31, 11}, {33, 13}, {41, 12}, {43, 13}, {51, 31}})
      pixels.push_back(static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF);
    DeleteGraphHandle(drawable);
    return pixels;
  }
};

TEST_P(DeviceRebuildTest, TheFrameAfterARebuildIsTheFrameOfBefore) {
  const std::vector<std::uint32_t> before = Frame();
  ASSERT_NO_FATAL_FAILURE(GetParam().rebuild.run());
  ASSERT_EQ(Graphics_IsDeviceDrawing(), 1);
  EXPECT_EQ(Frame(), before);
  // And once more, so that what the first frame after the rebuild bound is
  // left bound for a second rebuild.
  ASSERT_NO_FATAL_FAILURE(GetParam().rebuild.run());
  EXPECT_EQ(Frame(), before);
}

// A multiply box over a grey one, then a plain box: the plain box's blend
// leaves the factors as the multiply set them, so the device's mirror
// holds them across the rebuild while the new device starts from its own
// defaults. The multiplied pixel after the rebuild is the one of before.
TEST_P(DeviceRebuildTest, BlendFactorsLeftInPlaceHoldAfterARebuild) {
  const auto frame = [] {
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawRect(0, 0, 64, 48, static_cast<int>(MakeScreenColor(128, 128, 128)), 1), 0);
    EXPECT_EQ(SetBlendModeAndParam(4, 255), 0);
    EXPECT_EQ(DrawRect(4, 4, 12, 12, static_cast<int>(MakeScreenColor(255, 128, 0)), 1), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawRect(20, 4, 28, 12, static_cast<int>(MakeScreenColor(0, 0, 255)), 1), 0);
    return static_cast<std::uint32_t>(GetDrawTargetPixel(8, 8)) & 0xFFFFFF;
  };
  const std::uint32_t before = frame();
  EXPECT_EQ(before, 0x804000u);
  ASSERT_NO_FATAL_FAILURE(GetParam().rebuild.run());
  EXPECT_EQ(frame(), before);
}

// A drawable graph's second mip level as the draw target: a rebuild that
// keeps the graphs (a restore, a mode change in place) keeps it bound, and
// drawing lands in that level of the graph's new texture, not in its first
// level. (The other rebuilds end every graph.)
TEST_P(DeviceRebuildTest, ADrawTargetLevelStaysTheTargetAcrossARebuild) {
  const int graph = windowtest::DrawableGraphWithLevels(16, 16, 2);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 1), 0);
  ASSERT_EQ(DrawRect(0, 0, 8, 8, static_cast<int>(MakeScreenColor(0, 0, 255)), 1), 0);
  ASSERT_NO_FATAL_FAILURE(GetParam().rebuild.run());
  if (GetGraphHandleData(graph) == nullptr) return;
  ASSERT_EQ(GetDrawTargetHandle(), graph);
  ASSERT_EQ(DrawRect(0, 0, 8, 8, static_cast<int>(MakeScreenColor(0, 255, 0)), 1), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(7, 7)) & 0xFFFFFF, 0x00FF00u);
  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 0), 0);
  EXPECT_NE(static_cast<std::uint32_t>(GetDrawTargetPixel(3, 3)) & 0xFFFFFF, 0x00FF00u);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
}

const Rebuild kRebuilds[] = {
    {"ModeChange",
     [] {
       const int to = ScreenModeSettings.screenWidth == 64 ? 80 : 64;
       ASSERT_EQ(ConfigureScreenMode(to, to * 3 / 4, 32, 0), 0);
     }},
    {"ModeChangeInPlace",
     [] {
       GraphicsSystemFlags.modeChangeInPlace = 1;
       const int to = ScreenModeSettings.screenWidth == 64 ? 80 : 64;
       ASSERT_EQ(ConfigureScreenMode(to, to * 3 / 4, 32, 0), 0);
       GraphicsSystemFlags.modeChangeInPlace = 0;
     }},
    {"ModeChangeRebuilt",
     [] {
       GraphicsSystemFlags.modeChangeRebuild = 1;
       const int to = ScreenModeSettings.screenWidth == 64 ? 80 : 64;
       ASSERT_EQ(ConfigureScreenMode(to, to * 3 / 4, 32, 0), 0);
       GraphicsSystemFlags.modeChangeRebuild = 0;
     }},
    {"Restore", [] { ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0); }},
    {"WindowModeSwitch",
     [] {
       ASSERT_EQ(ChangeWindowMode(0), 0);
       ASSERT_EQ(ChangeWindowMode(1), 0);
     }},
    {"Restart",
     [] {
       ASSERT_EQ(Graphics_Shutdown(), 0);
       ASSERT_EQ(Graphics_Startup(), 0);
     }},
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* device : {"record-d3d9", "record-d3d11"})
    for (const Rebuild& r : kRebuilds) cases.push_back(Case{device, r});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceRebuildTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(std::string(info.param.device) == "record-d3d9" ? "D3D9" : "D3D11") + info.param.rebuild.name;
                         });

}  // namespace
