// A graph drawn through the front end's draw call beside the software
// kernel called directly on the same images: the ratio is the cost of the
// common draw path (state and handle checks, region, adapter). Plain and
// rotated draws of a 32 x 32 graph into the 640 x 480 software screen, and
// a frame of a transition: the whole screen drawn through a border fade,
// which the draw weighs as the devices do (through the blend table) and
// the kernel in its own 256ths. Beside them, on their own: a thick ring
// through the front end and the software YUV-to-RGB graph filter.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxMemImgBlt.h"
#include "DxMemImgRotate.h"

namespace {

using namespace GameLib;

// A graph of the given size whose every pixel is made by `pixel(x, y)`.
template <typename Pixel>
int PatternGraph(int width, int height, Pixel pixel) {
  BASEIMAGE image{};
  BaseImage_CreateXRGB8(width, height, &image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto [r, g, b] = pixel(x, y);
      BaseImage_SetPixel(&image, x, y, r, g, b, 255);
    }
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  BaseImage_Free(&image);
  return graph;
}

// The graphics started on a 32-bit software screen with one 32 x 32 graph.
class DrawSetup {
 public:
  DrawSetup() {
    Graphics_ResetForTests();
    ScreenModeSettings.screenWidth = 640;
    ScreenModeSettings.screenHeight = 480;
    ScreenModeSettings.colorBits = 32;
    Graphics_Startup();
    graph = PatternGraph(32, 32, [](int x, int y) { return std::array<int, 3>{x * 8, y * 8, 100}; });
  }
  ~DrawSetup() {
    Graphics_Shutdown();
    Graphics_ResetForTests();
  }
  DrawSetup(const DrawSetup&) = delete;
  DrawSetup& operator=(const DrawSetup&) = delete;

  MEMIMG* Screen() { return &SoftwareDrawTargets.screen; }
  const MEMIMG* Source() { return &GetGraphHandleData(graph)->softImage; }
  int graph = -1;
};

void BM_DrawGraphAt(benchmark::State& state) {
  DrawSetup setup;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawGraphAt((i * 7) % 600, (i * 3) % 440, setup.graph, 1));
    ++i;
  }
}
BENCHMARK(BM_DrawGraphAt);

// A ring 5 pixels thick through the front end, its rows' spans laid by the
// ring's span table.
void BM_DrawThickCircle(benchmark::State& state) {
  DrawSetup setup;
  for (auto _ : state) benchmark::DoNotOptimize(DrawCircleShape(320, 240, 200, 0x336699, 0, 5));
}
BENCHMARK(BM_DrawThickCircle);

// The software YUV-to-RGB filter: a 640 x 480 luma graph over a UV graph of
// half its size each way, into a plain graph.
void BM_FilterYuvToRgbUV(benchmark::State& state) {
  DrawSetup setup;
  const int luma = PatternGraph(640, 480, [](int x, int y) { return std::array<int, 3>{0, 0, (x + y) & 255}; });
  const int uv = PatternGraph(320, 240, [](int x, int y) { return std::array<int, 3>{0, x & 255, y & 255}; });
  const int dest = PatternGraph(640, 480, [](int, int) { return std::array<int, 3>{0, 0, 0}; });
  for (auto _ : state)
    benchmark::DoNotOptimize(ApplyGraphFilterBlt(luma, dest, static_cast<int>(GraphFilterType::YuvToRgbUV), uv));
}
BENCHMARK(BM_FilterYuvToRgbUV)->Unit(benchmark::kMillisecond);

void BM_KernelDrawImage(benchmark::State& state) {
  DrawSetup setup;
  int i = 0;
  for (auto _ : state) {
    MemImg_DrawImage(setup.Screen(), setup.Source(), (i * 7) % 600, (i * 3) % 440, 1, nullptr);
    benchmark::ClobberMemory();
    ++i;
  }
}
BENCHMARK(BM_KernelDrawImage);

void BM_DrawGraphRotated(benchmark::State& state) {
  DrawSetup setup;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawGraphRotatedF(static_cast<float>(40 + (i * 7) % 560),
                                               static_cast<float>(40 + (i * 3) % 400), 1.5, 0.6, setup.graph, 1));
    ++i;
  }
}
BENCHMARK(BM_DrawGraphRotated);

void BM_KernelDrawRotated(benchmark::State& state) {
  DrawSetup setup;
  int i = 0;
  for (auto _ : state) {
    MemImg_DrawRotated(setup.Screen(), setup.Source(), 40 + (i * 7) % 560, 40 + (i * 3) % 400, 0.6f, 1.5f, 1.5f, 1,
                       0, 0, nullptr);
    benchmark::ClobberMemory();
    ++i;
  }
}
BENCHMARK(BM_KernelDrawRotated);

// The screen-sized graph and blend graph of a transition: a picture and a
// diagonal ramp of levels.
class FadeSetup : public DrawSetup {
 public:
  FadeSetup() {
    BASEIMAGE image{}, ramp{};
    BaseImage_CreateXRGB8(640, 480, &image);
    BaseImage_CreateXRGB8(640, 480, &ramp);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        BaseImage_SetPixel(&image, x, y, x % 256, y % 256, 100, 255);
        const int level = (x + y) * 255 / 1119;
        BaseImage_SetPixel(&ramp, x, y, level, level, level, 255);
      }
    }
    screenGraph = CreateGraphFromBaseImage(&image, nullptr);
    blendGraph = CreateGraphFromBaseImage(&ramp, nullptr);
    BaseImage_Free(&image);
    BaseImage_Free(&ramp);
    MemImg_Setup(&levels, 640, 480, -1, 0, MEMIMG_FORMAT_CHANNEL8, 0, 0, 0, nullptr);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        MemImg_PixelAddress(&levels, x, y)[0] = static_cast<std::uint8_t>((x + y) * 255 / 1119);
  }
  ~FadeSetup() { MemImg_Release(&levels); }
  FadeSetup(const FadeSetup&) = delete;
  FadeSetup& operator=(const FadeSetup&) = delete;

  int screenGraph = -1;
  int blendGraph = -1;
  MEMIMG levels{};
};

// The blend graph is set once: a colour graph's levels are taken as it is
// set, and a transition's mask holds them already.
void BM_DrawGraphThroughBorderFade(benchmark::State& state) {
  FadeSetup setup;
  SetBlendModeAndParam(1, 255);
  const int params[2] = {128, 64};
  SetBlendGraphParameters(setup.blendGraph, 1, params);
  for (auto _ : state) benchmark::DoNotOptimize(DrawGraphAt(0, 0, setup.screenGraph, 0));
}
BENCHMARK(BM_DrawGraphThroughBorderFade)->Unit(benchmark::kMillisecond);

void BM_KernelDrawImageThroughBlendImage(benchmark::State& state) {
  FadeSetup setup;
  MemImg_SetBlendMode(1, 255);
  MemImg_SetBlendGraphBorder(128, 64);
  const MEMIMG* source = &GetGraphHandleData(setup.screenGraph)->softImage;
  for (auto _ : state) {
    MemImg_DrawImage(setup.Screen(), source, 0, 0, 0, &setup.levels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KernelDrawImageThroughBlendImage)->Unit(benchmark::kMillisecond);

}  // namespace
