// Graphs drawn through a blend graph of the kinds that take its whole
// pixel on the 640 x 480 software screen: 200 graphs of 32 x 32 with alpha
// a frame, in blend mode 1 at 255, through a cross-fade at ratio 90 and
// through the blend graph's alpha, each beside pixman doing the same work
// (named as the draw with _Pixman added): for the cross-fade the graph and
// the blend graph mixed by the ratio into a scratch image, which is then
// composited over the screen; for the alpha graph the graph composited
// over the screen through the blend graph as a mask. The same two kinds
// again through a blend graph loaded as such from a file, one level a
// texel (the _Levels draws, without a pixman twin).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxChar.h"
#include "DxGraphics.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;
using softbench::SetRate;

constexpr int kSide = 32;
constexpr int kGraphsAFrame = 200;
constexpr int kRatio = 90;

// The texels of the drawn graph and of the blend graph: colours and alphas
// that change along both axes.
void GraphTexel(int x, int y, int* c) {
  c[0] = x * 255 / kSide, c[1] = y * 255 / kSide, c[2] = (x ^ y) & 255, c[3] = ((x + y) * 8) & 255;
}
void BlendTexel(int x, int y, int* c) {
  c[0] = (x * 7) & 255, c[1] = (y * 5) & 255, c[2] = (x + y) & 255, c[3] = ((x * 3 + y * 5) * 4) & 255;
}

int X(int i) { return (i * 53) % (640 - kSide); }
int Y(int i) { return (i * 37) % (480 - kSide); }

// A blend graph loaded from a file of BlendTexel's blue as grey levels,
// written into a temporary folder and removed again.
int LoadLevels() {
  std::string folder = (std::filesystem::temp_directory_path() / "blendlevels-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return -1;
  const std::string path = folder + "/levels.bmp";
  BASEIMAGE image{};
  BaseImage_CreateXRGB8(kSide, kSide, &image);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      int c[4];
      BlendTexel(x, y, c);
      const auto v = static_cast<std::uint32_t>(c[2]);
      reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
          v << 16 | v << 8 | v;
    }
  }
  const std::u16string windowsPath = standin::core::HostPathToWindows(path);
  BaseImage_SaveBmp(windowsPath.c_str(), &image);
  BaseImage_Free(&image);
  SetCharCodeFormat(CharFormat_Utf8);
  const int graph = LoadBlendGraphFromFile(standin::core::WideToUtf8(windowsPath).c_str());
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return graph;
}

// One frame of graphs through a blend graph of `type` (0 cross-fade, 2
// alpha graph): a 32-bit one with alpha, or (`levels`) one loaded as such.
void Frame(benchmark::State& state, int type, bool levels = false) {
  const softbench::SoftScreen screen(32);
  const int graph = softbench::MakeGraph(kSide, true, GraphTexel);
  const int blend = levels ? LoadLevels() : softbench::MakeGraph(kSide, true, BlendTexel);
  if (blend < 0) {
    state.SkipWithError("no blend graph");
    return;
  }
  SetBlendModeAndParam(1, 255);
  const int params[2] = {kRatio, 0};
  SetBlendGraphParameters(blend, type, params);
  for (auto _ : state) {
    for (int i = 0; i < kGraphsAFrame; ++i) DrawGraphAt(X(i), Y(i), graph, 1);
    benchmark::ClobberMemory();
  }
  const int none[2] = {0, 0};
  SetBlendGraphParameters(-1, 1, none);
  SetBlendModeAndParam(0, 255);
  SetRate(state, kGraphsAFrame * kSide * kSide);
}

void BM_BlendGraphCrossFade(benchmark::State& state) { Frame(state, 0); }
void BM_BlendGraphAlpha(benchmark::State& state) { Frame(state, 2); }
void BM_BlendGraphCrossFade_Levels(benchmark::State& state) { Frame(state, 0, true); }
void BM_BlendGraphAlpha_Levels(benchmark::State& state) { Frame(state, 2, true); }

// pixman's frames: the screen, the graph and the blend graph (both
// premultiplied).
struct PixmanFrame {
  softbench::Image screen{640, 480, MEMIMG_FORMAT_XRGB8888, false, false};
  softbench::Image graph{kSide, kSide, MEMIMG_FORMAT_XRGB8888, true, false};
  softbench::Image blend{kSide, kSide, MEMIMG_FORMAT_XRGB8888, true, false};
  softbench::Image merged{kSide, kSide, MEMIMG_FORMAT_XRGB8888, true, false};
  pixman_image_t* dst;
  pixman_image_t* src;
  pixman_image_t* mask;
  pixman_image_t* scratch;
  PixmanFrame() {
    const auto fill = [](softbench::Image& image, void (*texel)(int, int, int*)) {
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          int c[4];
          texel(x, y, c);
          const auto a = static_cast<std::uint32_t>(c[3]);
          image.Row(y)[x] = a << 24 | (c[0] * a / 255) << 16 | (c[1] * a / 255) << 8 | (c[2] * a / 255);
        }
      }
    };
    fill(graph, GraphTexel);
    fill(blend, BlendTexel);
    dst = screen.Pixman(PIXMAN_x8r8g8b8);
    src = graph.Pixman(PIXMAN_a8r8g8b8);
    mask = blend.Pixman(PIXMAN_a8r8g8b8);
    scratch = merged.Pixman(PIXMAN_a8r8g8b8);
  }
  ~PixmanFrame() {
    pixman_image_unref(scratch);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  PixmanFrame(const PixmanFrame&) = delete;
  PixmanFrame& operator=(const PixmanFrame&) = delete;
};

void BM_BlendGraphCrossFade_Pixman(benchmark::State& state) {
  PixmanFrame frame;
  const auto level = [](int v) { return static_cast<std::uint16_t>(v * 257); };
  const pixman_color_t keep{0, 0, 0, level(255 - kRatio)}, take{0, 0, 0, level(kRatio)};
  pixman_image_t* keepMask = pixman_image_create_solid_fill(&keep);
  pixman_image_t* takeMask = pixman_image_create_solid_fill(&take);
  for (auto _ : state) {
    for (int i = 0; i < kGraphsAFrame; ++i) {
      pixman_image_composite32(PIXMAN_OP_SRC, frame.src, keepMask, frame.scratch, 0, 0, 0, 0, 0, 0, kSide, kSide);
      pixman_image_composite32(PIXMAN_OP_ADD, frame.mask, takeMask, frame.scratch, 0, 0, 0, 0, 0, 0, kSide, kSide);
      pixman_image_composite32(PIXMAN_OP_OVER, frame.scratch, nullptr, frame.dst, 0, 0, 0, 0, X(i), Y(i), kSide,
                               kSide);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(takeMask);
  pixman_image_unref(keepMask);
  SetRate(state, kGraphsAFrame * kSide * kSide);
}

void BM_BlendGraphAlpha_Pixman(benchmark::State& state) {
  PixmanFrame frame;
  for (auto _ : state) {
    for (int i = 0; i < kGraphsAFrame; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, frame.src, frame.mask, frame.dst, 0, 0, 0, 0, X(i), Y(i), kSide, kSide);
    benchmark::ClobberMemory();
  }
  SetRate(state, kGraphsAFrame * kSide * kSide);
}

BENCHMARK(BM_BlendGraphCrossFade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendGraphCrossFade_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendGraphAlpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendGraphAlpha_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendGraphCrossFade_Levels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendGraphAlpha_Levels)->Unit(benchmark::kMicrosecond);

}  // namespace
