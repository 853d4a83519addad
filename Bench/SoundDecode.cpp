// Decoding through the sound converter beside the codec libraries' own read
// loops on the same files: Ogg Vorbis (ov_read) and Ogg Opus (op_read), both
// from memory, both into 16-bit PCM. Rates are in bytes of PCM per second;
// the ratio of each pair is the converter's overhead (stream callbacks,
// block staging, the copy out).
//
// The files are a generated 10-second stereo WAVE encoded with oggenc and
// opusenc (Tools/install-deps installs them).
#include <benchmark/benchmark.h>

#include <vector>

#include "DxFile.h"
#include "DxSoundConvert.h"
#include "DxWinAPI.h"
#include "OggBenchFiles.h"

#include <opusfile.h>

namespace {

using benchsound::Bytes;

const benchsound::OggFiles& Encoded() {
  static const benchsound::OggFiles files = benchsound::EncodeOggFiles("bench_sound_decode", 10);
  return files;
}

void Converter(benchmark::State& state, const Bytes& file) {
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  std::vector<std::uint8_t> out(65536);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    GameLib::MemStream* mem = GameLib::MemStream_Open(file.data(), static_cast<std::uint32_t>(file.size()));
    GameLib::SoundConvertState convert{};
    if (GameLib::SoundConvert_Setup(&convert, GameLib::GetMemStreamFunctions(), mem, 0, 2, 0) != 0) {
      state.SkipWithError("set-up failed");
      break;
    }
    std::uint32_t got = 0;
    while ((got = GameLib::SoundConvert_Run(&convert, out.data(), static_cast<std::uint32_t>(out.size()))) > 0)
      bytes += got;
    GameLib::SoundConvert_Terminate(&convert);
    GameLib::MemStream_Close(mem);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}

void BM_ConverterVorbis(benchmark::State& state) { Converter(state, Encoded().vorbis); }
void BM_ConverterOpus(benchmark::State& state) { Converter(state, Encoded().opus); }

void BM_DirectVorbis(benchmark::State& state) {
  const Bytes& file = Encoded().vorbis;
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  std::vector<char> out(4096);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    benchsound::Cursor cursor{&file, 0};
    OggVorbis_File vf;
    if (ov_open_callbacks(&cursor, &vf, nullptr, 0, benchsound::kCursorCallbacks) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    int link = 0;
    long got = 0;  // NOLINT
    while ((got = ov_read(&vf, out.data(), static_cast<int>(out.size()), 0, 2, 1, &link)) > 0) bytes += got;
    ov_clear(&vf);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}

void BM_DirectOpus(benchmark::State& state) {
  const Bytes& file = Encoded().opus;
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  std::vector<opus_int16> out(2048);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    int error = 0;
    OggOpusFile* of = op_open_memory(file.data(), file.size(), &error);
    if (of == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    int got = 0;
    while ((got = op_read(of, out.data(), static_cast<int>(out.size()), nullptr)) > 0) bytes += got * 4;
    op_free(of);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}

// A looping sound's return to its start through the Media Foundation reader
// alone (the other decoders skipped): the rewind, then the first 4 KB of PCM.
void MediaFoundationRewind(benchmark::State& state, const Bytes& file) {
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  GameLib::WinAPI_LoadFunctions();
  constexpr int kOnlyMediaFoundation = 0x7F & ~GameLib::kSoundConvertSkipMediaFoundation;
  GameLib::MemStream* mem = GameLib::MemStream_Open(file.data(), static_cast<std::uint32_t>(file.size()));
  GameLib::SoundConvertState convert{};
  if (GameLib::SoundConvert_Setup(&convert, GameLib::GetMemStreamFunctions(), mem, kOnlyMediaFoundation, 2, 0) !=
      0) {
    state.SkipWithError("set-up failed");
  } else {
    std::vector<std::uint8_t> out(4096);
    for (auto _ : state) {
      if (GameLib::SoundConvert_SeekSample(&convert, 0) != 0 ||
          GameLib::SoundConvert_Run(&convert, out.data(), static_cast<std::uint32_t>(out.size())) != out.size()) {
        state.SkipWithError("rewind failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
    GameLib::SoundConvert_Terminate(&convert);
  }
  GameLib::MemStream_Close(mem);
  GameLib::WinAPI_ReleaseFunctions();
}

void BM_MediaFoundationRewindVorbis(benchmark::State& state) { MediaFoundationRewind(state, Encoded().vorbis); }
void BM_MediaFoundationRewindOpus(benchmark::State& state) { MediaFoundationRewind(state, Encoded().opus); }

BENCHMARK(BM_ConverterVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterOpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectOpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaFoundationRewindVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaFoundationRewindOpus)->Unit(benchmark::kMillisecond);

}  // namespace
