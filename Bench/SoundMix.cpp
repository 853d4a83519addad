// The software mixer beside its peers on the same samples: frames of 16-bit
// stereo output produced per second for 1, 8 and 32 playing buffers.
// Direct (buffers at the output rate) beside SDL2's SDL_MixAudioFormat over
// the same buffers; resampled (22,050 Hz buffers into 44,100 Hz) beside
// libsamplerate's linear converter followed by SDL_MixAudioFormat.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DxSound.h"
#include "DxSoundWin.h"

namespace {

using namespace GameLib;

constexpr int kBlockFrames = 1024;
constexpr int kOutputRate = 44100;
constexpr int kSourceFrames = 44100;  // one second of 44,100 Hz data per buffer

// One second of stereo samples, different for each buffer, kept quiet enough
// that 32 of them stay mostly below full scale.
std::vector<std::int16_t> SourceSamples(int index) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kSourceFrames) * 2);
  std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(index + 1);
  for (std::int16_t& s : samples) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 16) / 64 - 512);
  }
  return samples;
}

standin::WAVEFORMATEX StereoFormat(int rate) {
  standin::WAVEFORMATEX f{};
  f.wFormatTag = standin::WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = static_cast<standin::DWORD>(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = f.nSamplesPerSec * 4;
  return f;
}

// The library's mixer: range(0) buffers at `rate`, looping, at -6 dB.
void RunLibraryMixer(benchmark::State& state, int rate) {
  Sound_ResetForTests();
  SoundOutput_SetLogicalProcessorCount(1);
  if (StartupSoundSystem() != 0) {
    state.SkipWithError("sound system start-up failed");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  std::vector<SoundBufferData> buffers(static_cast<std::size_t>(count));
  const standin::WAVEFORMATEX format = StereoFormat(rate);
  for (int i = 0; i < count; ++i) {
    SoundBufferData& b = buffers[static_cast<std::size_t>(i)];
    const auto samples = SourceSamples(i);
    SoundBuf_Create(&b, kSourceFrames * 4, &format, nullptr, 0);
    std::memcpy(b.Memory->Samples, samples.data(), samples.size() * 2);
    SoundBuf_SetVolume(&b, 0, -600);
    SoundBuf_Play(&b, 1);
  }
  std::vector<std::int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    MixPlayingBuffers(out.data(), out.data() + 1, 4, kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlockFrames);
  for (SoundBufferData& b : buffers) SoundBuf_Release(&b);
  Sound_ResetForTests();
}

void BM_MixDirect(benchmark::State& state) { RunLibraryMixer(state, kOutputRate); }
void BM_MixResampled(benchmark::State& state) { RunLibraryMixer(state, kOutputRate / 2); }

// SDL2: each buffer added into the block at half volume, wrapping at its end.
void BM_SdlMixDirect(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::vector<std::int16_t>> sources;
  for (int i = 0; i < count; ++i) sources.push_back(SourceSamples(i));
  std::vector<std::int16_t> out(kBlockFrames * 2);
  std::size_t position = 0;
  for (auto _ : state) {
    std::memset(out.data(), 0, out.size() * 2);
    for (const auto& source : sources) {
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                         reinterpret_cast<const Uint8*>(source.data() + position * 2), AUDIO_S16SYS,
                         kBlockFrames * 4, SDL_MIX_MAXVOLUME / 2);
    }
    position += kBlockFrames;
    if (position + kBlockFrames > static_cast<std::size_t>(kSourceFrames)) position = 0;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

// libsamplerate's linear converter takes each 22,050 Hz buffer to 44,100 Hz
// (through its float format), then SDL_MixAudioFormat adds it in.
void BM_SamplerateLinearThenSdlMix(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  struct Source {
    std::vector<float> samples;
    SRC_STATE* converter;
  };
  std::vector<Source> sources;
  for (int i = 0; i < count; ++i) {
    const auto shorts = SourceSamples(i);
    Source s{std::vector<float>(shorts.size()), nullptr};
    src_short_to_float_array(shorts.data(), s.samples.data(), static_cast<int>(shorts.size()));
    int error = 0;
    s.converter = src_new(SRC_LINEAR, 2, &error);
    if (s.converter == nullptr) {
      state.SkipWithError(src_strerror(error));
      return;
    }
    sources.push_back(std::move(s));
  }
  std::vector<float> converted(kBlockFrames * 2);
  std::vector<std::int16_t> convertedShorts(kBlockFrames * 2);
  std::vector<std::int16_t> out(kBlockFrames * 2);
  long position = 0;
  constexpr long kInputFrames = kBlockFrames / 2;
  for (auto _ : state) {
    std::memset(out.data(), 0, out.size() * 2);
    for (Source& s : sources) {
      SRC_DATA data{};
      data.data_in = s.samples.data() + position * 2;
      data.input_frames = kInputFrames;
      data.data_out = converted.data();
      data.output_frames = kBlockFrames;
      data.src_ratio = 2.0;
      src_process(s.converter, &data);
      src_float_to_short_array(converted.data(), convertedShorts.data(),
                               static_cast<int>(data.output_frames_gen * 2));
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(convertedShorts.data()),
                         AUDIO_S16SYS, static_cast<Uint32>(data.output_frames_gen * 4), SDL_MIX_MAXVOLUME / 2);
    }
    position += kInputFrames;
    if (position + kInputFrames > kSourceFrames) position = 0;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlockFrames);
  for (Source& s : sources) src_delete(s.converter);
}

BENCHMARK(BM_MixDirect)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_SdlMixDirect)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixResampled)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_SamplerateLinearThenSdlMix)->Arg(1)->Arg(8)->Arg(32);

}  // namespace
