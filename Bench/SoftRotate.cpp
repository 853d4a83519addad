// The software renderer's rotated blit beside pixman's affine transform
// with the nearest filter, on a 256x256 source turned by 30 degrees onto a
// 384x384 destination about its centre:
//   32-bit plain source, copy mode    beside pixman OVER of an x8r8g8b8 source
//                                     (opaque inside, nothing outside)
//   32-bit alpha source, copy mode    beside pixman OVER of an a8r8g8b8 source
//   16-bit plain source, copy mode    beside pixman OVER of an r5g6b5 source
//   32-bit plain source, alpha blend  (no peer; the cost of a blending mode)
// pixman composites the same bounding box that the blit walks. Rates are in
// Mpixel/s of destination box pixels (the "Mpixel" counter).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>

#include "DxMemImg.h"
#include "DxMemImgRotate.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;

constexpr std::int32_t kSrcSize = 256;
constexpr std::int32_t kDstSize = 384;
constexpr std::int32_t kCentre = kDstSize / 2;
const float kAngle = static_cast<float>(std::numbers::pi / 6);

// The destination box that both sides draw: the turned square's bounding
// box, as the blit widens it (2 left and above, 4 right and below).
struct Box {
  std::int32_t left, top, width, height;
};
Box TurnedBox() {
  const double half = kSrcSize / 2.0 * (std::cos(kAngle) + std::sin(kAngle));
  const std::int32_t lo = kCentre - static_cast<std::int32_t>(half) - 2;
  const std::int32_t hi = kCentre + static_cast<std::int32_t>(half) + 4;
  return {lo, lo, hi - lo, hi - lo};
}

using softbench::SetRate;

struct Image : softbench::Image {
  Image(std::int32_t size, std::int32_t format, bool alpha) : softbench::Image(size, size, format, alpha, false) {}
  std::int32_t Bytes() const { return MemImg_BytesPerPixel(image.shared); }
  void Fill(std::uint32_t seed, bool alpha) {
    std::mt19937 rng(seed);
    for (std::int32_t y = 0; y < image.height; ++y) {
      for (std::int32_t x = 0; x < image.width; ++x) {
        std::uint8_t* p = MemImg_PixelAddress(&image, x, y);
        if (Bytes() == 2) {
          MemImg_Store16(p, rng() & 0xFFFF);
        } else {
          std::uint32_t v = rng() & 0x00FFFFFF;
          if (alpha) {
            // Premultiplied, so that pixman reads valid data.
            const std::uint32_t a = rng() & 0xFF;
            const std::uint32_t c = (v & 0xFF) * a / 255;
            v = a << 24 | c << 16 | c << 8 | c;
          }
          MemImg_Store32(p, v);
        }
      }
    }
  }
};

void PrepareState() {
  MemImg_BuildTables();
  MemImg_ResetRenderState();
  MemImgRenderState.tint = MEMIMG_NO_TINT;
  const MemImgRect area{0, 0, kDstSize, kDstSize};
  MemImg_SetDrawArea(&area);
}

void RunBlit(benchmark::State& state, std::int32_t format, bool alpha, std::int32_t mode, std::int32_t param,
             std::int32_t mirrorX = 0) {
  PrepareState();
  MemImg_SetBlendMode(mode, param);
  Image src(kSrcSize, format, alpha);
  Image dst(kDstSize, format, false);
  src.Fill(1, alpha);
  dst.Fill(2, false);
  for (auto _ : state) {
    MemImg_DrawRotated(&dst.image, &src.image, kCentre, kCentre, kAngle, 1.0f, 1.0f, 1, mirrorX, 0, nullptr);
    benchmark::DoNotOptimize(dst.image.pixels);
    benchmark::ClobberMemory();
  }
  const Box box = TurnedBox();
  SetRate(state, static_cast<std::int64_t>(box.width) * box.height);
  MemImg_ResetRenderState();
}

// Destination pixel (x, y) samples source point h + R(-angle) (x - c, y - c).
void RunPixman(benchmark::State& state, std::int32_t format, pixman_format_code_t srcFormat,
               pixman_format_code_t dstFormat, bool alpha) {
  Image src(kSrcSize, format, alpha);
  Image dst(kDstSize, format, false);
  src.Fill(1, alpha);
  dst.Fill(2, false);
  pixman_image_t* ps = src.Pixman(srcFormat);
  pixman_image_t* pd = dst.Pixman(dstFormat);
  const double c = std::cos(static_cast<double>(kAngle)), s = std::sin(static_cast<double>(kAngle));
  const double h = kSrcSize / 2.0;
  pixman_transform_t t;
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(s);
  t.matrix[0][2] = pixman_double_to_fixed(h - c * kCentre - s * kCentre);
  t.matrix[1][0] = pixman_double_to_fixed(-s);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[1][2] = pixman_double_to_fixed(h + s * kCentre - c * kCentre);
  t.matrix[2][0] = 0;
  t.matrix[2][1] = 0;
  t.matrix[2][2] = pixman_fixed_1;
  pixman_image_set_transform(ps, &t);
  pixman_image_set_filter(ps, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const Box box = TurnedBox();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, box.left, box.top, 0, 0, box.left, box.top, box.width,
                             box.height);
    benchmark::DoNotOptimize(dst.image.pixels);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(box.width) * box.height);
  pixman_image_unref(ps);
  pixman_image_unref(pd);
}

void BM_Rotate32Copy(benchmark::State& state) { RunBlit(state, MEMIMG_FORMAT_XRGB8888, false, MEMIMG_BLEND_COPY, 0); }
// The same turn mirrored, which goes as two triangles through its corners.
void BM_Rotate32CopyMirrored(benchmark::State& state) {
  RunBlit(state, MEMIMG_FORMAT_XRGB8888, false, MEMIMG_BLEND_COPY, 0, 1);
}
void BM_Pixman32Over(benchmark::State& state) {
  RunPixman(state, MEMIMG_FORMAT_XRGB8888, PIXMAN_x8r8g8b8, PIXMAN_x8r8g8b8, false);
}
void BM_Rotate32AlphaSource(benchmark::State& state) {
  RunBlit(state, MEMIMG_FORMAT_XRGB8888, true, MEMIMG_BLEND_COPY, 0);
}
void BM_Pixman32AlphaOver(benchmark::State& state) {
  RunPixman(state, MEMIMG_FORMAT_XRGB8888, PIXMAN_a8r8g8b8, PIXMAN_x8r8g8b8, true);
}
void BM_Rotate16Copy(benchmark::State& state) { RunBlit(state, MEMIMG_FORMAT_RGB565, false, MEMIMG_BLEND_COPY, 0); }
void BM_Pixman16Over(benchmark::State& state) {
  RunPixman(state, MEMIMG_FORMAT_RGB565, PIXMAN_r5g6b5, PIXMAN_r5g6b5, false);
}
void BM_Rotate32Blend(benchmark::State& state) {
  RunBlit(state, MEMIMG_FORMAT_XRGB8888, false, MEMIMG_BLEND_ALPHA, 128);
}

BENCHMARK(BM_Rotate32Copy);
BENCHMARK(BM_Rotate32CopyMirrored);
BENCHMARK(BM_Pixman32Over);
BENCHMARK(BM_Rotate32AlphaSource);
BENCHMARK(BM_Pixman32AlphaOver);
BENCHMARK(BM_Rotate16Copy);
BENCHMARK(BM_Pixman16Over);
BENCHMARK(BM_Rotate32Blend);

}  // namespace
