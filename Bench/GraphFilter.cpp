// The graph filters' hot paths beside their peers on frames of the same
// size: the Gaussian blur (both passes of a filter run) beside pixman's
// separable convolution, the YUV frame converters beside libyuv's
// studio-range BT.601 conversions, and the blend kinds beside pixman's
// operators, in pixels per second.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"

namespace {

using namespace GameLib;

// The graphics started on a 32-bit software screen.
class FilterSetup {
 public:
  // The settings are process-wide globals, so they are written after the reset and before
  // Graphics_Startup, the order MapFrameSetup also uses. Code that makes graphs needs a live
  // FilterSetup first.
  FilterSetup() {
    Graphics_ResetForTests();
    ScreenModeSettings.screenWidth = 640;
    ScreenModeSettings.screenHeight = 480;
    ScreenModeSettings.colorBits = 32;
    Graphics_Startup();
    BaseImage_InitModule();
  }
  // Teardown runs in the reverse order of the constructor. The benchmarks declare the setup as
  // their first local, so it is destroyed after everything declared later.
  ~FilterSetup() {
    BaseImage_EndModule();
    Graphics_Shutdown();
    Graphics_ResetForTests();
  }
  // The object stands for global graphics state, so a copy would shut the same graphics down a
  // second time.
  FilterSetup(const FilterSetup&) = delete;
  FilterSetup& operator=(const FilterSetup&) = delete;

  // A graph with alpha of a fixed pattern.
  static int MakeGraph(int width, int height, std::uint32_t seed) {
    BASEIMAGE image{};
    BaseImage_CreateARGB8(width, height, &image);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
      // Rows are found through Pitch, which counts bytes, so the step is made on a byte pointer
      // before the cast to 32-bit pixels.
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < width; ++x) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same pixels on every run.
        // Seed 3 gives 3 * 1664525 + 1013904223 = 1018897798 (0x3CBB2586) as the first pixel. All
        // four bytes vary, alpha among them.
        state = state * 1664525u + 1013904223u;
        row[x] = state;
      }
    }
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    BaseImage_Free(&image);
    return graph;
  }
};

// Call this after the timing loop, when iterations() holds the finished count. kIsRate divides the
// total by the measured time: 1000 iterations of 640 x 480 are 307,200,000 pixels, which over 2
// seconds reports 153.6 million per second.
void SetPixels(benchmark::State& state, std::int64_t perIteration) {
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration), benchmark::Counter::kIsRate);
}

// The start value is fixed, so two calls with the same count return identical buffers.
std::vector<std::uint32_t> Pattern(int count) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
  std::uint32_t state = 7;
  for (std::uint32_t& p : pixels) p = state = state * 1664525u + 1013904223u;
  return pixels;
}

// ---- Blur -------------------------------------------------------------------------------------------

void BM_GaussFilter(benchmark::State& state) {
  FilterSetup setup;
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int kernel = static_cast<int>(state.range(2));
  const int graph = FilterSetup::MakeGraph(width, height, 3);
  for (auto _ : state) {
    // The same graph is passed on every iteration and the loop never refills it with the pattern.
    // Only the kernel argument changes between runs of one frame size.
    benchmark::DoNotOptimize(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Gauss), kernel, 400));
  }
  SetPixels(state, static_cast<std::int64_t>(width) * height);
}
// The arguments are width, height and kernel. Each frame size runs with both kernels, which shows
// how the cost grows with the kernel.
BENCHMARK(BM_GaussFilter)->Args({640, 480, 8})->Args({640, 480, 32})->Args({1280, 720, 8})->Args({1280, 720, 32});

// pixman's Gaussian separable convolution at scale 1 over the same frame.
void BM_PixmanSeparableGauss(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  // pixman draws straight from and into these vectors without copying them, so they must neither
  // be resized nor destroyed while the images exist.
  std::vector<std::uint32_t> src = Pattern(width * height);
  std::vector<std::uint32_t> dst(src.size());
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, src.data(), width * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, dst.data(), width * 4);
  int count = 0;
  // pixman allocates the parameter block and writes its length to count. Both scales are 1 and the
  // subsample bits are 0, so there is a single filter phase per axis. The kernel width follows
  // from these values, which is why this benchmark takes no kernel argument.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_fixed_1, pixman_fixed_1, PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_BOX,
      PIXMAN_KERNEL_BOX, 0, 0);
  // The image keeps its own copy of the parameters, so the block still belongs to this function
  // and is freed below.
  pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  for (auto _ : state) {
    // The SRC operator overwrites the destination, so each iteration does the same work on the
    // same input.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, width, height);
    // Nothing reads dst afterwards; the clobber makes the compiler treat the written pixels as
    // observed.
    benchmark::ClobberMemory();
  }
  free(params);
  pixman_image_unref(s);
  pixman_image_unref(d);
  SetPixels(state, static_cast<std::int64_t>(width) * height);
}
BENCHMARK(BM_PixmanSeparableGauss)->Args({640, 480})->Args({1280, 720});

// ---- YUV --------------------------------------------------------------------------------------------

struct YuvFrames {
  // Both are expected to be even, since the chroma planes are sized and addressed by halves.
  int width, height;
  std::vector<std::uint8_t> planar;  // YV12 (Y, V, U) and its planes for libyuv
  std::vector<std::uint8_t> nv12;
  std::vector<std::uint8_t> yuy2;
  BASEIMAGE out{};
  explicit YuvFrames(int w, int h) : width(w), height(h) {
    std::uint32_t state = 11;
    // The top byte is taken because the low bits of such a generator repeat quickly; the lowest
    // one merely alternates.
    auto next = [&] { return static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24); };
    // A full-size Y plane and two quarter-size chroma planes: 640 x 480 gives 307200 + 2 * 76800 =
    // 460800 bytes.
    planar.resize(static_cast<std::size_t>(w) * h * 3 / 2);
    for (std::uint8_t& b : planar) b = next();
    // NV12 has the same total size, so the same noise serves, with the chroma part read as
    // interleaved pairs.
    nv12 = planar;
    yuy2.resize(static_cast<std::size_t>(w) * h * 2);
    for (std::uint8_t& b : yuy2) b = next();
    BaseImage_CreateXRGB8(w, h, &out);
  }
  ~YuvFrames() { BaseImage_Free(&out); }
  const std::uint8_t* Y() const { return planar.data(); }
  // At 640 x 480 V starts at byte 307200 and U at 384000, ending exactly at 460800.
  const std::uint8_t* V() const { return planar.data() + static_cast<std::size_t>(width) * height; }
  const std::uint8_t* U() const { return V() + static_cast<std::size_t>(width / 2) * (height / 2); }
};

void BM_YuvYV12(benchmark::State& state) {
  YuvFrames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(YuvConv_YV12ToXRGB32(f.planar.data(), f.width, f.height, &f.out));
  SetPixels(state, static_cast<std::int64_t>(f.width) * f.height);
}
BENCHMARK(BM_YuvYV12)->Args({640, 480})->Args({1280, 720});

void BM_LibyuvI420(benchmark::State& state) {
  YuvFrames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // libyuv takes U before V, while the buffer stores V first; passing the planes by accessor
    // lets it read the YV12 data unchanged.
    benchmark::DoNotOptimize(libyuv::I420ToARGB(f.Y(), f.width, f.U(), f.width / 2, f.V(), f.width / 2,
                                                static_cast<std::uint8_t*>(f.out.Pixels), f.out.Pitch, f.width,
                                                f.height));
  }
  SetPixels(state, static_cast<std::int64_t>(f.width) * f.height);
}
BENCHMARK(BM_LibyuvI420)->Args({640, 480})->Args({1280, 720});

void BM_YuvNV12(benchmark::State& state) {
  YuvFrames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(YuvConv_NV12ToXRGB32(f.nv12.data(), f.width, f.height, &f.out));
  SetPixels(state, static_cast<std::int64_t>(f.width) * f.height);
}
BENCHMARK(BM_YuvNV12)->Args({640, 480})->Args({1280, 720});

void BM_LibyuvNV12(benchmark::State& state) {
  YuvFrames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // The chroma stride is the full width, as each row holds width / 2 pairs of two bytes.
  const std::uint8_t* uv = f.nv12.data() + static_cast<std::size_t>(f.width) * f.height;
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::NV12ToARGB(
        f.nv12.data(), f.width, uv, f.width, static_cast<std::uint8_t*>(f.out.Pixels), f.out.Pitch, f.width, f.height));
  }
  SetPixels(state, static_cast<std::int64_t>(f.width) * f.height);
}
BENCHMARK(BM_LibyuvNV12)->Args({640, 480})->Args({1280, 720});

void BM_YuvYUY2(benchmark::State& state) {
  YuvFrames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(YuvConv_YUY2ToXRGB32(f.yuy2.data(), f.width, f.height, &f.out));
  SetPixels(state, static_cast<std::int64_t>(f.width) * f.height);
}
BENCHMARK(BM_YuvYUY2)->Args({640, 480})->Args({1280, 720});

void BM_LibyuvYUY2(benchmark::State& state) {
  YuvFrames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // YUY2 packs two bytes per pixel, so the source stride is width * 2, or 1280 bytes at width
    // 640.
    benchmark::DoNotOptimize(libyuv::YUY2ToARGB(f.yuy2.data(), f.width * 2, static_cast<std::uint8_t*>(f.out.Pixels),
                                                f.out.Pitch, f.width, f.height));
  }
  SetPixels(state, static_cast<std::int64_t>(f.width) * f.height);
}
BENCHMARK(BM_LibyuvYUY2)->Args({640, 480})->Args({1280, 720});

// ---- Blends -----------------------------------------------------------------------------------------

constexpr int kBlendSide = 256;

void BM_BlendKind(benchmark::State& state) {
  FilterSetup setup;
  const int kind = static_cast<int>(state.range(0));
  // Different seeds keep the three graphs from holding equal pixels.
  const int source = FilterSetup::MakeGraph(kBlendSide, kBlendSide, 5);
  const int blend = FilterSetup::MakeGraph(kBlendSide, kBlendSide, 9);
  const int dest = FilterSetup::MakeGraph(kBlendSide, kBlendSide, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyGraphFilterCore(1, source, blend, dest, 200, kind, 0, 0, kBlendSide, kBlendSide, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3));
  }
  SetPixels(state, kBlendSide * kBlendSide);
}
// DenseRange includes both ends, so 17 kinds run.
BENCHMARK(BM_BlendKind)->DenseRange(0, 16);

void BM_PixmanOperator(benchmark::State& state) {
  const auto op = static_cast<pixman_op_t>(state.range(0));
  std::vector<std::uint32_t> src = Pattern(kBlendSide * kBlendSide);
  std::vector<std::uint32_t> dst = Pattern(kBlendSide * kBlendSide);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kBlendSide, kBlendSide, src.data(), kBlendSide * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kBlendSide, kBlendSide, dst.data(), kBlendSide * 4);
  for (auto _ : state) {
    // The destination is not refilled, so from the second iteration on the operator reads its own
    // last result. With ADD, channels whose source is not zero climb to 255 and stay there.
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kBlendSide, kBlendSide);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  SetPixels(state, kBlendSide * kBlendSide);
}
// The operators travel as plain integers and are cast back in the benchmark, so results are
// labelled by number. These numbers are pixman's and do not match the kinds of BM_BlendKind.
BENCHMARK(BM_PixmanOperator)
    ->Arg(PIXMAN_OP_OVER)
    ->Arg(PIXMAN_OP_ADD)
    ->Arg(PIXMAN_OP_MULTIPLY)
    ->Arg(PIXMAN_OP_SCREEN)
    ->Arg(PIXMAN_OP_OVERLAY)
    ->Arg(PIXMAN_OP_DARKEN)
    ->Arg(PIXMAN_OP_COLOR_DODGE)
    ->Arg(PIXMAN_OP_SOFT_LIGHT);

}  // namespace
