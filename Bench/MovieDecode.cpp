// Theora movies through the library's decoder beside libtheora's own decode
// loop on the same files, at 640 x 480 and 1280 x 720; and the YUV to 32-bit
// conversion beside SDL2's conversion of the same planes. Rates are frames
// per second (items). The decoder's rate includes its thread hand-over, the
// stock copy and the conversion; the peer only decodes, so the ratio is the
// cost of those on top of libtheora.
//
// The movies are made by the test-side Theora writer with its moving texture.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <theora/theoradec.h>

#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxMovieTheora.h"
#include "Support/TheoraFileWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kFrames = 60;

const Bytes& MovieFile(int width, int height) {
  static std::map<std::pair<int, int>, Bytes> files;
  Bytes& file = files[{width, height}];
  if (file.empty()) {
    testsupport::TheoraMovieSpec described;
    described.Width = width;
    described.Height = height;
    described.Frames = kFrames;
    described.KeyframeInterval = 30;
    described.Texture = true;
    file = testsupport::BuildTheoraMovie(described);
  }
  return file;
}

void BM_LibraryDecodeAndConvert(benchmark::State& state) {
  GameLib::BaseImage_InitModule();
  const Bytes& file = MovieFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  GameLib::MemStream* stream = GameLib::MemStream_Open(file.data(), static_cast<std::uint32_t>(file.size()));
  GameLib::TheoraDecoder* decoder = GameLib::Theora_Open(GameLib::GetMemStreamFunctions(), stream, 20, 0, 0, nullptr);
  if (decoder == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    GameLib::Theora_AdvanceFrames(decoder, 1);
    benchmark::DoNotOptimize(GameLib::Theora_GetFrameImage(decoder)->Pixels);
  }
  state.SetItemsProcessed(state.iterations());
  GameLib::Theora_Close(decoder);
  GameLib::MemStream_Close(stream);
}

// libtheora alone: every packet of the file decoded and its planes fetched,
// round and round.
void BM_LibtheoraDecode(benchmark::State& state) {
  const Bytes& file = MovieFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Collect the packets once.
  const std::vector<testsupport::TheoraPacket> packets = testsupport::ReadTheoraPackets(file);
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  std::size_t first = 0;
  for (; first < packets.size(); ++first) {
    ogg_packet packet{const_cast<unsigned char*>(packets[first].bytes.data()),
                      static_cast<long>(packets[first].bytes.size()),
                      first == 0,
                      0,
                      -1,
                      static_cast<ogg_int64_t>(first)};
    if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) break;
  }
  th_dec_ctx* decoder = th_decode_alloc(&info, setup);
  std::size_t next = first;
  for (auto _ : state) {
    if (next == packets.size()) next = first;
    ogg_packet packet{const_cast<unsigned char*>(packets[next].bytes.data()),
                      static_cast<long>(packets[next].bytes.size()),
                      0,
                      0,
                      packets[next].granule,
                      static_cast<ogg_int64_t>(next)};
    th_decode_packetin(decoder, &packet, nullptr);
    th_ycbcr_buffer planes;
    th_decode_ycbcr_out(decoder, planes);
    benchmark::DoNotOptimize(planes[0].data);
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
  th_decode_free(decoder);
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
}

// Planes of a 4:2:0 frame with varied samples.
struct Planes {
  int width, height;
  Bytes luma, cb, cr, interleaved;
  Planes(int w, int h) : width(w), height(h) {
    luma.resize(static_cast<std::size_t>(w) * h);
    cb.resize(static_cast<std::size_t>(w / 2) * (h / 2));
    cr.resize(cb.size());
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(16 + i * 7 % 220);
    for (std::size_t i = 0; i < cb.size(); ++i) {
      cb[i] = static_cast<std::uint8_t>(64 + i * 3 % 128);
      cr[i] = static_cast<std::uint8_t>(64 + i * 5 % 128);
      interleaved.push_back(cb[i]);
      interleaved.push_back(cr[i]);
    }
  }
};

void BM_LibraryConvert(benchmark::State& state) {
  GameLib::BaseImage_InitModule();
  Planes p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  GameLib::TheoraStockEntry entry{1,        0,       p.luma.data(), p.interleaved.data(), p.width,
                                  p.height, p.width, p.width / 2,   p.height / 2,         p.width};
  Bytes out(static_cast<std::size_t>(p.width) * p.height * 4);
  for (auto _ : state) {
    GameLib::Theora_ConvertToXRGB(entry, 0, 0, p.width, p.height, out.data(), p.width * 4,
                                  GameLib::YuvRange::Studio);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SdlConvert(benchmark::State& state) {
  Planes p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes planar = p.luma;
  planar.insert(planar.end(), p.cb.begin(), p.cb.end());
  planar.insert(planar.end(), p.cr.begin(), p.cr.end());
  Bytes out(static_cast<std::size_t>(p.width) * p.height * 4);
  for (auto _ : state) {
    if (SDL_ConvertPixels(p.width, p.height, SDL_PIXELFORMAT_IYUV, planar.data(), p.width, SDL_PIXELFORMAT_ARGB8888,
                          out.data(), p.width * 4) != 0) {
      state.SkipWithError("SDL refused the conversion");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1280, 720}); }

// Wall time: the library decodes on its own thread.
BENCHMARK(BM_LibraryDecodeAndConvert)->Apply(Sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtheoraDecode)->Apply(Sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryConvert)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlConvert)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
