// The load-time pitch route's two operations on one second of a 44,100 Hz
// float tone: the windowed-sinc resampler beside libsamplerate's sinc
// converters on the same samples and ratio (frames produced per second), and
// the period-search time stretch, shortening and lengthening, which has no
// peer among the project's libraries.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DxSound.h"
#include "DxSoundWin.h"

namespace {

using namespace GameLib;

constexpr int kRate = 44100;
constexpr int kFrames = 44100;

std::vector<float> Tone() {
  std::vector<float> samples(kFrames);
  for (int i = 0; i < kFrames; ++i)
    samples[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate) +
                           0.2 * std::sin(2 * 3.14159265358979 * 1234.0 * i / kRate));
  return samples;
}

bool StartSound(benchmark::State& state) {
  Sound_ResetForTests();
  SoundOutput_UseNullOutputForTests(1);
  SoundOutput_SetLogicalProcessorCount(1);
  if (StartupSoundSystem() == 0) return true;
  state.SkipWithError("sound system start-up failed");
  return false;
}

// Runs `step` from a soft sound holding the tone into one range(0) / 100
// times as long.
template <typename Step>
void RunSoftSoundStep(benchmark::State& state, Step step) {
  if (!StartSound(state)) return;
  const std::vector<float> tone = Tone();
  const int source = MakeSoftSound(1, 32, kRate, kFrames, 1);
  std::memcpy(GetSoftSoundHandleData(source)->Samples, tone.data(), tone.size() * sizeof(float));
  const std::int64_t out = static_cast<std::int64_t>(kFrames) * state.range(0) / 100;
  const int destination = MakeSoftSound(1, 32, kRate, out, 1);
  for (auto _ : state) {
    step(source, destination);
    benchmark::DoNotOptimize(GetSoftSoundHandleData(destination)->Samples);
  }
  state.SetItemsProcessed(state.iterations() * out);
  Sound_ResetForTests();
}

void BM_ResampleSoftSound(benchmark::State& state) { RunSoftSoundStep(state, ResampleSoftSound); }
BENCHMARK(BM_ResampleSoftSound)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

void RunSampleRate(benchmark::State& state, int converter) {
  const std::vector<float> tone = Tone();
  const long out = static_cast<long>(kFrames) * state.range(0) / 100;
  std::vector<float> output(static_cast<std::size_t>(out));
  for (auto _ : state) {
    SRC_DATA data{};
    data.data_in = tone.data();
    data.input_frames = kFrames;
    data.data_out = output.data();
    data.output_frames = out;
    data.src_ratio = static_cast<double>(state.range(0)) / 100.0;
    src_simple(&data, converter, 1);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * out);
}
void BM_LibSampleRateSincFastest(benchmark::State& state) { RunSampleRate(state, SRC_SINC_FASTEST); }
void BM_LibSampleRateSincMedium(benchmark::State& state) { RunSampleRate(state, SRC_SINC_MEDIUM_QUALITY); }
BENCHMARK(BM_LibSampleRateSincFastest)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibSampleRateSincMedium)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_TimeStretchPcm(benchmark::State& state) { RunSoftSoundStep(state, TimeStretchPcm); }
BENCHMARK(BM_TimeStretchPcm)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
