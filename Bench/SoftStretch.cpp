// The software renderer's stretched blit beside pixman on the same pixels:
//   640x480 to 1280x960, 32-bit copy mode (plain source)  beside pixman SRC
//   with a nearest-filter scale transform, and the same mirrored left to
//   right beside pixman with a mirroring transform;
//   1280x960 to 640x480 (reduction) beside pixman likewise;
//   640x480 to 1280x960 with an alpha source in alpha mode beside pixman
//   OVER with the nearest filter.
// Rates are in destination Mpixel/s (the "Mpixel" counter).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "DxMemImg.h"
#include "DxMemImgBlt.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;

using softbench::SetRate;

// A 32-bit image.
struct Image : softbench::Image {
  Image(std::int32_t w, std::int32_t h, bool alpha) : softbench::Image(w, h, MEMIMG_FORMAT_XRGB8888, alpha, false) {}
};

// Random pixels; with alpha, premultiplied so that pixman reads valid data,
// and alpha 0, 255 and between a third of the time each.
void Fill(Image& img, std::uint32_t seed, bool alpha) {
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < img.image.height; ++y) {
    std::uint32_t* row = img.Row(y);
    for (std::int32_t x = 0; x < img.image.width; ++x) {
      if (!alpha) {
        row[x] = rng();
        continue;
      }
      const std::uint32_t kind = rng() % 3;
      const std::uint32_t a = kind == 0 ? 0 : (kind == 1 ? 255 : 1 + rng() % 254);
      const std::uint32_t v = (rng() & 0xFF) * a / 255;
      row[x] = a << 24 | v << 16 | v << 8 | v;
    }
  }
}

void SetUpState(std::int32_t w, std::int32_t h, std::int32_t mode, std::int32_t param) {
  MemImg_BuildTables();
  MemImg_ResetRenderState();
  const MemImgRect area{0, 0, w, h};
  MemImg_SetDrawArea(&area);
  MemImg_SetBlendMode(mode, param);
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
}

// args: source width, height, destination width, height, mirrored (0 or 1)
void SoftStretch(benchmark::State& state, bool alpha) {
  const auto sw = static_cast<std::int32_t>(state.range(0)), sh = static_cast<std::int32_t>(state.range(1));
  const auto dw = static_cast<std::int32_t>(state.range(2)), dh = static_cast<std::int32_t>(state.range(3));
  const bool mirrored = state.range(4) != 0;
  Image src(sw, sh, alpha), dst(dw, dh, false);
  Fill(src, 1, alpha);
  Fill(dst, 2, false);
  SetUpState(dw, dh, alpha ? MEMIMG_BLEND_ALPHA : MEMIMG_BLEND_COPY, alpha ? 255 : 0);
  const MemImgRect rect = mirrored ? MemImgRect{dw, 0, 0, dh} : MemImgRect{0, 0, dw, dh};
  for (auto _ : state) {
    MemImg_DrawStretched(&dst.image, &src.image, &rect, alpha ? 1 : 0, nullptr);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(dw) * dh);
  MemImg_ResetRenderState();
}

void PixmanStretch(benchmark::State& state, bool alpha) {
  const auto sw = static_cast<std::int32_t>(state.range(0)), sh = static_cast<std::int32_t>(state.range(1));
  const auto dw = static_cast<std::int32_t>(state.range(2)), dh = static_cast<std::int32_t>(state.range(3));
  const bool mirrored = state.range(4) != 0;
  Image src(sw, sh, alpha), dst(dw, dh, false);
  Fill(src, 1, alpha);
  Fill(dst, 2, false);
  pixman_image_t* ps = src.Pixman(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8);
  pixman_image_t* pd = dst.Pixman(PIXMAN_x8r8g8b8);
  // Destination to source: scale each axis by source / destination, and
  // mirror x about the destination's width.
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sw) / dw),
                              pixman_double_to_fixed(static_cast<double>(sh) / dh));
  if (mirrored) {
    pixman_transform_t flip;
    pixman_transform_init_scale(&flip, pixman_int_to_fixed(-1), pixman_int_to_fixed(1));
    pixman_transform_translate(&flip, nullptr, pixman_int_to_fixed(dw), 0);
    pixman_transform_multiply(&t, &t, &flip);
  }
  pixman_image_set_transform(ps, &t);
  pixman_image_set_filter(ps, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  SetRate(state, static_cast<std::int64_t>(dw) * dh);
}

void BM_Stretch32_SoftBlt(benchmark::State& state) { SoftStretch(state, false); }
void BM_Stretch32_PixmanNearest(benchmark::State& state) { PixmanStretch(state, false); }
void BM_StretchAlphaSource_SoftBlt(benchmark::State& state) { SoftStretch(state, true); }
void BM_StretchAlphaSource_PixmanNearestOver(benchmark::State& state) { PixmanStretch(state, true); }

#define STRETCH_SIZES ->Args({640, 480, 1280, 960, 0})->Args({640, 480, 1280, 960, 1})->Args({1280, 960, 640, 480, 0})

BENCHMARK(BM_Stretch32_SoftBlt) STRETCH_SIZES;
BENCHMARK(BM_Stretch32_PixmanNearest) STRETCH_SIZES;
BENCHMARK(BM_StretchAlphaSource_SoftBlt)->Args({640, 480, 1280, 960, 0});
BENCHMARK(BM_StretchAlphaSource_PixmanNearestOver)->Args({640, 480, 1280, 960, 0});

}  // namespace
