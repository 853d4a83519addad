// The refill step of a stream sound, as the sound thread runs it every
// 10 ms, beside the codec library's own read of the same amount of PCM.
//
// Each iteration is one 10 ms pass: the null output mixes 441 frames
// (untimed) and the stream refill runs (timed). Most passes write nothing;
// every twelfth or so decodes an eighth of a second, and that pass is the
// one that must fit the sound thread's 10 ms. "worst_ms" is the slowest
// refill seen; the peer benchmarks decode one eighth of a second with
// ov_read and op_read directly, so worst_ms / peer time is the stream
// layer's overhead on its worst pass.
//
// The files are a generated 20-second stereo WAVE encoded with oggenc and
// opusenc (Tools/install-deps installs them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "DxSound.h"
#include "DxSoundWin.h"
#include "OggBenchFiles.h"

#include <opusfile.h>

namespace {

using benchsound::Bytes;

const benchsound::OggFiles& Encoded() {
  static const benchsound::OggFiles files = benchsound::EncodeOggFiles("bench_stream_refill", 20);
  return files;
}

void StreamPass(benchmark::State& state, const Bytes& file) {
  using namespace GameLib;
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  Sound_ResetForTests();
  SoundOutput_SetLogicalProcessorCount(1);
  if (StartupSoundSystem() != 0) {
    state.SkipWithError("sound start-up failed");
    return;
  }
  SetSoundLoadMode(2);
  const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 1, -1);
  if (handle < 0 || PlaySoundHandle(handle, kSoundPlayLoop, 1) != 0) {
    state.SkipWithError("stream set-up failed");
    Sound_ResetForTests();
    return;
  }
  std::vector<std::int16_t> out(441 * 2);
  double worst = 0;
  std::int64_t worstPass = 0;
  double total = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    MixPlayingBuffers(out.data(), out.data() + 1, 4, 441);
    const auto start = std::chrono::steady_clock::now();
    ProcessStreamSounds();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (seconds > worst) {
      worst = seconds;
      worstPass = passes;
    }
    total += seconds;
    ++passes;
  }
  state.counters["worst_ms"] = worst * 1000.0;
  // Which pass it was: the source's end and the seek back to its start are
  // written about 1,925 passes in; on a busy machine a preempted pass may
  // be slower still.
  state.counters["worst_pass"] = static_cast<double>(worstPass);
  state.counters["mean_ms"] = passes > 0 ? total / static_cast<double>(passes) * 1000.0 : 0.0;
  Sound_ResetForTests();
}

void BM_StreamPassVorbis(benchmark::State& state) { StreamPass(state, Encoded().vorbis); }
void BM_StreamPassOpus(benchmark::State& state) { StreamPass(state, Encoded().opus); }

// ---- Peers: one eighth of a second straight from the codec library --------------------------

void BM_EighthVorbisDirect(benchmark::State& state) {
  const Bytes& file = Encoded().vorbis;
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  benchsound::Cursor cursor{&file, 0};
  OggVorbis_File vf;
  if (ov_open_callbacks(&cursor, &vf, nullptr, 0, benchsound::kCursorCallbacks) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  // 44,100 × 4 / 8 bytes, in the converter's 4,096-byte reads.
  std::vector<char> out(4096);
  for (auto _ : state) {
    int left = 22048;
    while (left > 0) {
      int link = 0;
      const long got = ov_read(&vf, out.data(), std::min(left, 4096), 0, 2, 1, &link);  // NOLINT
      if (got <= 0) {
        ov_pcm_seek(&vf, 0);
        continue;
      }
      left -= static_cast<int>(got);
    }
    benchmark::DoNotOptimize(out.data());
  }
  ov_clear(&vf);
}

void BM_EighthOpusDirect(benchmark::State& state) {
  const Bytes& file = Encoded().opus;
  if (file.empty()) {
    state.SkipWithError("encoder tools missing");
    return;
  }
  OggOpusFile* of = op_open_memory(file.data(), file.size(), nullptr);
  if (of == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  // 6,000 frames at 48,000 Hz, in the converter's 1,024-frame reads.
  std::vector<opus_int16> out(2048);
  for (auto _ : state) {
    int left = 6000;
    while (left > 0) {
      const int got = op_read(of, out.data(), std::min(left, 1024) * 2, nullptr);
      if (got <= 0) {
        op_pcm_seek(of, 0);
        continue;
      }
      left -= got;
    }
    benchmark::DoNotOptimize(out.data());
  }
  op_free(of);
}

}  // namespace

BENCHMARK(BM_StreamPassVorbis)->UseManualTime()->Iterations(3000);
BENCHMARK(BM_EighthVorbisDirect);
BENCHMARK(BM_StreamPassOpus)->UseManualTime()->Iterations(3000);
BENCHMARK(BM_EighthOpusDirect);
