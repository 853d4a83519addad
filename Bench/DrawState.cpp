// The table sine beside the exact sine and cosine on the same angles, and
// the cost of re-sending an unchanged draw state (the game does so every
// frame). Compare the sine pair as a ratio.
#include <benchmark/benchmark.h>

#include <vector>

#include "DxBaseFunc.h"
#include "DxGraphics.h"

namespace {

using namespace GameLib;

std::vector<float> Angles() {
  std::vector<float> angles(4096);
  for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = -10.0f + 20.0f * static_cast<float>(i) / 4096.0f;
  return angles;
}

void BM_FastSinCos(benchmark::State& state) {
  BuildSineTable();
  const std::vector<float> angles = Angles();
  std::size_t i = 0;
  for (auto _ : state) {
    float s, c;
    FastSinCos(angles[i++ & 4095], &s, &c);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_FastSinCos);

void BM_ExactSinCos(benchmark::State& state) {
  const std::vector<float> angles = Angles();
  std::size_t i = 0;
  for (auto _ : state) {
    float s, c;
    SinCosFloat(angles[i++ & 4095], &s, &c);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ExactSinCos);

// One frame's worth of unchanged state: blend, tint, filter, addressing.
void BM_UnchangedStateResend(benchmark::State& state) {
  Graphics_ResetForTests();
  SetBlendModeAndParam(1, 128);
  SetDrawTintRGB(200, 100, 50);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetBlendModeAndParam(1, 128));
    benchmark::DoNotOptimize(SetDrawTintRGB(200, 100, 50));
    benchmark::DoNotOptimize(SetDrawFilterMode(0));
    benchmark::DoNotOptimize(SetTextureAddressingUV(0, 0, -1));
  }
  Graphics_ResetForTests();
}
BENCHMARK(BM_UnchangedStateResend);

}  // namespace
