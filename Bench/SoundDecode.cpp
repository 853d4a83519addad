// Decoding through the sound converter beside the codec libraries' own read
// loops on the same files: Ogg Vorbis (ov_read) and Ogg Opus (op_read), both
// from memory, both into 16-bit PCM. Rates are in bytes of PCM per second;
// the ratio of each pair is the converter's overhead (stream callbacks,
// block staging, the copy out).
//
// The files are a generated 10-second stereo WAVE encoded with oggenc and
// opusenc (Tools/install-deps installs them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "DxFile.h"
#include "DxSoundConvert.h"
#include "Support/WaveFileWriter.h"

#include <opusfile.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Files {
  Bytes vorbis;
  Bytes opus;
};

const Files& Encoded() {
  static const Files files = [] {
    const fs::path dir = fs::temp_directory_path() / ("bench_sound_decode_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 441000; ++i) {
      samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.0627) + 2000 * std::sin(i * 0.31)));
      samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.0412) + 2000 * std::sin(i * 0.57)));
    }
    const Bytes wave = testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, 2, 44100, 16)}, {"data", testsupport::WavePcm16(samples)}});
    std::ofstream(dir / "in.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), wave.size());
    const std::string in = (dir / "in.wav").string();
    Files out;
    if (std::system(("oggenc -Q -o " + (dir / "a.ogg").string() + " " + in).c_str()) == 0 &&
        std::system(("opusenc --quiet " + in + " " + (dir / "a.opus").string()).c_str()) == 0) {
      auto read = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      };
      out.vorbis = read(dir / "a.ogg");
      out.opus = read(dir / "a.opus");
    }
    fs::remove_all(dir);
    return out;
  }();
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

// vorbisfile over a plain memory cursor.
struct Cursor {
  const Bytes* data;
  std::size_t at;
};
std::size_t CursorRead(void* buffer, std::size_t size, std::size_t count, void* source) {
  auto* c = static_cast<Cursor*>(source);
  const std::size_t n = std::min(size * count, c->data->size() - c->at);
  std::memcpy(buffer, c->data->data() + c->at, n);
  c->at += n;
  return size != 0 ? n / size : 0;
}
int CursorSeek(void* source, ogg_int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(source);
  const std::int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<std::int64_t>(c->at)
                                                         : static_cast<std::int64_t>(c->data->size());
  c->at = static_cast<std::size_t>(std::clamp<std::int64_t>(base + offset, 0, static_cast<std::int64_t>(c->data->size())));
  return 0;
}
long CursorTell(void* source) { return static_cast<long>(static_cast<Cursor*>(source)->at); }  // NOLINT

void BM_DirectVorbis(benchmark::State& state) {
  const Bytes& file = Encoded().vorbis;
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  const ov_callbacks callbacks = {&CursorRead, &CursorSeek, nullptr, &CursorTell};
  std::vector<char> out(4096);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Cursor cursor{&file, 0};
    OggVorbis_File vf;
    if (ov_open_callbacks(&cursor, &vf, nullptr, 0, callbacks) != 0) {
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

BENCHMARK(BM_ConverterVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterOpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectOpus)->Unit(benchmark::kMillisecond);

}  // namespace
