// Draws through the library's public calls on the 640 x 480 software screen
// that take the slower software paths: graphs on quads whose corners fall
// between pixels (the exact-edge span walk), a mirrored turn (the same walk),
// a turn at one and a half times the size (the rotate walk), tiles turned
// and tiles scaled by a fraction inside a rectangle, a 64 x 64 graph drawn 100 times in a
// blend mode the kernels lack (mode 9, through the blend table) and under an
// alpha test, and a copy of a whole 16-bit screen into a 32-bit image.
// Rates are in Mpixel/s of the pixels a call covers (the "Mpixel" counter).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;
using softbench::SetRate;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// The graphics started on a software screen of `bits` with one graph of
// `side` x `side`: colours that change along both axes, and with `alpha` a
// ramp of alpha along x.
struct ScreenSetup {
  ScreenSetup(int bits, int side, bool alpha)
      : screen(bits), graph(softbench::MakeGraph(side, alpha, [side](int x, int y, int* c) {
          c[0] = x * 255 / side, c[1] = y * 255 / side, c[2] = (x + y) & 255, c[3] = x * 255 / side;
        })) {}
  softbench::SoftScreen screen;
  int graph;
};

// A 256 x 256 graph on a quad whose corners lie a quarter and a half pixel
// off whole ones: one to one, and turned by 30 degrees about its centre
// (cos 0.866, sin 0.5).
void BM_QuadFractional(benchmark::State& state) {
  ScreenSetup setup(32, 256, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DrawGraphOnQuadF(100.25f, 60.5f, 356.25f, 60.5f, 356.25f, 316.5f, 100.25f, 316.5f, setup.graph, 1));
  }
  SetRate(state, 256 * 256);
}
BENCHMARK(BM_QuadFractional);

void BM_QuadFractionalTurned(benchmark::State& state) {
  ScreenSetup setup(32, 256, false);
  // Corners of a 256 square about (320.25, 240.5), turned.
  const float cx = 320.25f, cy = 240.5f, c = 0.8660254f * 128, s = 0.5f * 128;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawGraphOnQuadF(cx - c + s, cy - s - c, cx + c + s, cy + s - c, cx + c - s,
                                              cy + s + c, cx - c - s, cy - s + c, setup.graph, 1));
  }
  SetRate(state, 256 * 256);
}
BENCHMARK(BM_QuadFractionalTurned);

// A 256 x 256 graph turned by 30 degrees and mirrored along x.
void BM_TurnMirrored(benchmark::State& state) {
  ScreenSetup setup(32, 256, false);
  for (auto _ : state) benchmark::DoNotOptimize(DrawGraphRotatedF(320.0f, 240.0f, 1.0, 0.5235988, setup.graph, 1, 1, 0));
  SetRate(state, 256 * 256);
}
BENCHMARK(BM_TurnMirrored);

// 32 x 32 tiles turned by 30 degrees filling a 400 x 300 rectangle.
void BM_TiledTurned(benchmark::State& state) {
  ScreenSetup setup(32, 32, false);
  for (auto _ : state) benchmark::DoNotOptimize(DrawGraphTiled(100, 80, 500, 380, 5, 7, 1.0, 0.5235988, setup.graph, 1));
  SetRate(state, 400 * 300);
}
BENCHMARK(BM_TiledTurned);

// 32 x 32 tiles at one and a half times the size, straight, filling a
// 400 x 300 rectangle: their corners fall between pixels.
void BM_TiledScaled(benchmark::State& state) {
  ScreenSetup setup(32, 32, false);
  for (auto _ : state) benchmark::DoNotOptimize(DrawGraphTiled(100, 80, 500, 380, 5, 7, 1.5, 0.0, setup.graph, 1));
  SetRate(state, 400 * 300);
}
BENCHMARK(BM_TiledScaled);

// A 256 x 256 graph turned by 30 degrees at one and a half times the size
// (the rotate walk).
void BM_TurnScaled(benchmark::State& state) {
  ScreenSetup setup(32, 256, false);
  for (auto _ : state) benchmark::DoNotOptimize(DrawGraphRotatedF(320.5f, 240.0f, 1.5, 0.5235988, setup.graph, 1, 0, 0));
  SetRate(state, 384 * 384);
}
BENCHMARK(BM_TurnScaled);

// 100 draws of a 64 x 64 graph spread over the screen, in the blend mode and
// alpha test set, and each draw in another position.
void HundredDraws(benchmark::State& state, int mode, int testMode) {
  ScreenSetup setup(32, 64, testMode != -1);
  SetBlendModeAndParam(mode, 160);
  SetAlphaTestMode(testMode, 128);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) DrawGraphAt((i * 53) % (kScreenWidth - 64), (i * 37) % (kScreenHeight - 64), setup.graph, 1);
    benchmark::ClobberMemory();
  }
  SetAlphaTestMode(-1, 0);
  SetBlendModeAndParam(0, 255);
  SetRate(state, 100 * 64 * 64);
}
void BM_HundredDrawsBlendTable(benchmark::State& state) { HundredDraws(state, 9, -1); }
void BM_HundredDrawsAlphaTest(benchmark::State& state) { HundredDraws(state, 0, 5); }
void BM_HundredDrawsPlain(benchmark::State& state) { HundredDraws(state, 0, -1); }
BENCHMARK(BM_HundredDrawsBlendTable);
BENCHMARK(BM_HundredDrawsAlphaTest);
BENCHMARK(BM_HundredDrawsPlain);

// The whole 640 x 480 16-bit screen copied into a 32-bit image.
void BM_CopyScreen16To32(benchmark::State& state) {
  ScreenSetup setup(16, 64, false);
  for (int i = 0; i < 40; ++i) DrawGraphStretched(i * 16, 0, i * 16 + 64, 480, setup.graph, 0);
  BASEIMAGE image{};
  BaseImage_CreateXRGB8(kScreenWidth, kScreenHeight, &image);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CopyDrawTargetToBaseImage(0, 0, kScreenWidth, kScreenHeight, &image, 0, 0));
    benchmark::ClobberMemory();
  }
  BaseImage_Free(&image);
  SetRate(state, kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_CopyScreen16To32);

}  // namespace
