// The present's linear scaling of the screen into the window beside pixman's
// bilinear filter on the same pixels (pixman weighs in 1/128 steps, the
// present's weights are exact):
//   640x480 to 1280x960 (a window at zoom 2), 640x480 to 853x640 (zoom
//   1.33) and 320x240 to 1440x1080 (full screen on a 1920 x 1080 display),
//   32-bit screens.
// Rates are in destination Mpixel/s (the "Mpixel" counter).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DxMemImg.h"
#include "SoftBenchImage.h"
#include "Windows/DxGraphicsScreenScaleWin.h"

namespace {

using namespace GameLib;

struct Screen : softbench::Image {
  Screen(std::int32_t w, std::int32_t h) : softbench::Image(w, h, MEMIMG_FORMAT_XRGB8888, false, false) {
    std::mt19937 rng(7);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) Row(y)[x] = rng() & 0xFFFFFFu;
  }
};

// args: screen width, height, picture width, height
void BM_ScreenScaleLinear(benchmark::State& state) {
  const auto sw = static_cast<std::int32_t>(state.range(0)), sh = static_cast<std::int32_t>(state.range(1));
  const auto dw = static_cast<std::int32_t>(state.range(2)), dh = static_cast<std::int32_t>(state.range(3));
  Screen screen(sw, sh);
  const ScreenImageView view{screen.image.pixels, screen.image.shared->pitch, sw, sh, screen.image.shared->colorData};
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(dw) * dh);
  for (auto _ : state) {
    if (!Graphics_ScaleScreenLinear(view, dw, dh, standin::RECT{0, 0, dw, dh}, picture.data(), dw))
      state.SkipWithError("the screen's format was refused");
    benchmark::ClobberMemory();
  }
  softbench::SetRate(state, static_cast<std::int64_t>(dw) * dh);
}

void BM_ScreenScalePixmanBilinear(benchmark::State& state) {
  const auto sw = static_cast<std::int32_t>(state.range(0)), sh = static_cast<std::int32_t>(state.range(1));
  const auto dw = static_cast<std::int32_t>(state.range(2)), dh = static_cast<std::int32_t>(state.range(3));
  Screen screen(sw, sh);
  softbench::Image picture(dw, dh, MEMIMG_FORMAT_XRGB8888, false, false);
  pixman_image_t* ps = screen.Pixman(PIXMAN_x8r8g8b8);
  pixman_image_t* pd = picture.Pixman(PIXMAN_x8r8g8b8);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sw) / dw),
                              pixman_double_to_fixed(static_cast<double>(sh) / dh));
  pixman_image_set_transform(ps, &t);
  pixman_image_set_filter(ps, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(ps, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  softbench::SetRate(state, static_cast<std::int64_t>(dw) * dh);
}

#define SCREEN_SCALE_SIZES ->Args({640, 480, 1280, 960})->Args({640, 480, 853, 640})->Args({320, 240, 1440, 1080})

BENCHMARK(BM_ScreenScaleLinear) SCREEN_SCALE_SIZES;
BENCHMARK(BM_ScreenScalePixmanBilinear) SCREEN_SCALE_SIZES;

}  // namespace
