// The graph filters after a window-mode switch whose Direct3D 9 device
// cannot be made again, so that the software renderer takes over: they run
// on the processor and leave what they leave on a software start, whatever
// the device before said of its shaders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Library/Window/WindowTestFixture.h"
#include "Windows/DxWindow.h"
#include "standin/d3d9record.h"

namespace {

using namespace GameLib;

constexpr int kSize = 8;

struct FilterCase {
  const char* name;
  void (*run)(int graph);
};

int Kind(GraphFilterType kind) { return static_cast<int>(kind); }

const FilterCase kFilters[] = {
    {"Invert", [](int g) { EXPECT_EQ(ApplyGraphFilter(g, Kind(GraphFilterType::Invert)), 0); }},
    {"Mono", [](int g) { EXPECT_EQ(ApplyGraphFilter(g, Kind(GraphFilterType::Mono), -60, 40), 0); }},
    {"Hsb", [](int g) { EXPECT_EQ(ApplyGraphFilter(g, Kind(GraphFilterType::Hsb), 0, 30, 40, 20), 0); }},
    {"Level", [](int g) { EXPECT_EQ(ApplyGraphFilter(g, Kind(GraphFilterType::Level), 30, 200, 120, 0, 255), 0); }},
    {"Gauss", [](int g) { EXPECT_EQ(ApplyGraphFilter(g, Kind(GraphFilterType::Gauss), 8, 100), 0); }},
};

class SoftwareTakeOverFilterTest : public windowtest::WindowFixture {
 protected:
  // A drawable graph holding a picture whose pixels all differ, filtered.
  static std::vector<int> Filtered(const FilterCase& filter) {
    std::vector<std::uint32_t> pixels(kSize * kSize);
    for (int i = 0; i < kSize * kSize; ++i)
      pixels[static_cast<std::size_t>(i)] =
          0xFF000000u | static_cast<std::uint32_t>(i * 29 << 16 | i * 13 << 8 | i * 3);
    BASEIMAGE image{};
    ColorData_SetXRGB8(&image.ColorData);
    image.Width = image.Height = kSize;
    image.Pitch = kSize * 4;
    image.Pixels = pixels.data();
    const int picture = CreateGraphFromBaseImage(&image);
    const int graph = CreateDrawableGraph(kSize, kSize, 0);
    EXPECT_GT(picture, 0);
    EXPECT_GT(graph, 0);
    SelectDrawTarget(graph);
    DrawGraphAt(0, 0, picture, 0);
    filter.run(graph);
    SelectDrawTarget(graph);
    std::vector<int> out;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) out.push_back(GetDrawTargetPixel(x, y));
    SelectDrawTarget(DX_SCREEN_BACK);
    DeleteGraphHandle(graph);
    DeleteGraphHandle(picture);
    return out;
  }
};

TEST_F(SoftwareTakeOverFilterTest, FiltersRunOnTheProcessorOnceTheSoftwareRendererTookOver) {
  std::vector<std::vector<int>> expected;
  ASSERT_NO_FATAL_FAILURE(StartGraphics(nullptr, 32, 64, 48));
  for (const FilterCase& filter : kFilters) expected.push_back(Filtered(filter));
  EndGraphics();

  // The display's desktop is a mode the Direct3D 9 adapter does not offer:
  // full screen at the desktop's mode makes no device, and the software
  // renderer draws in its place.
  standin::host::DisplayInfo display;
  display.width = 1280;
  display.height = 720;
  display.modes = {{1280, 720, 32, 60}, {640, 480, 32, 60}};
  host_.host().SetDisplays({display});
  standin::d3d9record::Options options = standin::d3d9record::DefaultOptions();
  options.displayMode = {1280, 720, 60, standin::D3DFMT_X8R8G8B8};
  options.modes = {{640, 480, 60, standin::D3DFMT_X8R8G8B8}};
  ASSERT_NO_FATAL_FAILURE(StartGraphics("record-d3d9", 32, 64, 48, &options));
  ASSERT_EQ(IsHardwareRendering(), 1);
  ASSERT_EQ(SetFullscreenScalingMode(1), 0);
  ASSERT_EQ(ChangeWindowMode(0), 0);
  ASSERT_EQ(IsHardwareRendering(), 0);
  for (std::size_t i = 0; i < std::size(kFilters); ++i) {
    SCOPED_TRACE(kFilters[i].name);
    EXPECT_EQ(Filtered(kFilters[i]), expected[i]);
  }
  EndGraphics();
}

}  // namespace
