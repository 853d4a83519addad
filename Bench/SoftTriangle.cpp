// The software renderer's textured triangles beside pixman's affine
// transform with the nearest filter, on the same 256x256 source:
//   a 256x256 quad (two triangles) drawn one to one, and the same quad
//   rotated by 30 degrees about its centre, in copy mode, beside pixman SRC
//   with the equivalent transform;
//   the one-to-one quad in alpha-blend mode at parameter 128 and from an
//   alpha source, beside pixman OVER;
//   the one-to-one quad on 16-bit images beside pixman SRC on r5g6b5.
// Rates are in Mpixel/s of destination pixels drawn (the "Mpixel" counter).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "DxMemImg.h"
#include "DxMemImgTriangle.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;

constexpr std::int32_t kSide = 256;
constexpr std::int32_t kDestSide = 384;
constexpr double kAngle = 30.0 * 3.14159265358979323846 / 180.0;

using softbench::SetRate;

struct Image : softbench::Image {
  Image(std::int32_t w, std::int32_t h, std::int32_t format, bool alpha) : softbench::Image(w, h, format, alpha, false) {
    std::mt19937 rng(static_cast<std::uint32_t>(w * 31 + format));
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(y) * image.shared->pitch;
      const std::int32_t bytes = w * MemImg_BytesPerPixel(image.shared);
      for (std::int32_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(rng());
    }
    if (alpha) {
      // Premultiplied pixels, so that pixman reads valid data.
      for (std::int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.pixels + static_cast<std::ptrdiff_t>(y) * image.shared->pitch);
        for (std::int32_t x = 0; x < w; ++x) {
          const std::uint32_t a = row[x] >> 24, c = (row[x] & 0xFF) * a / 255;
          row[x] = a << 24 | c << 16 | c << 8 | c;
        }
      }
    }
  }
};

struct Quad {
  MemImgTriangleVertex c[4];
};

// The source's corners placed at (x, y) and turned by `angle` about the
// quad's centre.
Quad MakeQuad(std::int32_t x, std::int32_t y, double angle) {
  const double cx = x + kSide / 2.0, cy = y + kSide / 2.0;
  const double cs = std::cos(angle), sn = std::sin(angle);
  const std::int32_t src[4][2] = {{0, 0}, {kSide, 0}, {0, kSide}, {kSide, kSide}};
  Quad q;
  for (int i = 0; i < 4; ++i) {
    const double dx = x + src[i][0] - cx, dy = y + src[i][1] - cy;
    q.c[i] = MemImgTriangleVertex{static_cast<std::int32_t>(std::lround(cx + dx * cs - dy * sn)),
                                  static_cast<std::int32_t>(std::lround(cy + dx * sn + dy * cs)), src[i][0], src[i][1]};
  }
  return q;
}

void DrawQuad(MEMIMG* dest, const MEMIMG* source, const Quad& q) {
  const MemImgTriangleVertex a[3] = {q.c[0], q.c[1], q.c[2]};
  const MemImgTriangleVertex b[3] = {q.c[1], q.c[2], q.c[3]};
  MemImg_DrawTexturedTriangle(dest, source, a, 0, nullptr, 0);
  MemImg_DrawTexturedTriangle(dest, source, b, 0, nullptr, 0);
}

void PrepareState(std::int32_t mode, std::int32_t param) {
  MemImg_BuildTables();
  MemImg_ResetRenderState();
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
  const MemImgRect area{0, 0, kDestSide, kDestSide};
  MemImg_SetDrawArea(&area);
  MemImg_SetBlendMode(mode, param);
}

void TrianglesQuad(benchmark::State& state, std::int32_t format, bool alphaSource, std::int32_t mode,
                   std::int32_t param, double angle) {
  PrepareState(mode, param);
  Image source(kSide, kSide, format, alphaSource);
  Image dest(kDestSide, kDestSide, format, false);
  const Quad q = MakeQuad(64, 64, angle);
  for (auto _ : state) {
    DrawQuad(&dest.image, &source.image, q);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(kSide) * kSide);
  MemImg_ResetRenderState();
}

// pixman with the transform from destination to source coordinates of the
// same placement, nearest filter, composited over the destination rectangle
// that holds the turned quad.
void PixmanQuad(benchmark::State& state, pixman_format_code_t format, std::int32_t imageFormat, bool alphaSource,
                pixman_op_t op, double angle) {
  Image source(kSide, kSide, imageFormat, alphaSource);
  Image dest(kDestSide, kDestSide, imageFormat, false);
  pixman_image_t* src = source.Pixman(format);
  pixman_image_t* dst = dest.Pixman(imageFormat == MEMIMG_FORMAT_RGB565 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8);
  const double cx = 64 + kSide / 2.0, cy = 64 + kSide / 2.0;
  const double cs = std::cos(angle), sn = std::sin(angle);
  // Destination point p maps to source point R(-angle) (p - centre) + centre - origin.
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(cs);
  t.matrix[0][1] = pixman_double_to_fixed(sn);
  t.matrix[0][2] = pixman_double_to_fixed(-cs * cx - sn * cy + kSide / 2.0);
  t.matrix[1][0] = pixman_double_to_fixed(-sn);
  t.matrix[1][1] = pixman_double_to_fixed(cs);
  t.matrix[1][2] = pixman_double_to_fixed(sn * cx - cs * cy + kSide / 2.0);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const std::int32_t extent = angle == 0.0 ? kSide : static_cast<std::int32_t>(kSide * (std::fabs(cs) + std::fabs(sn)));
  const std::int32_t x0 = static_cast<std::int32_t>(cx) - extent / 2, y0 = static_cast<std::int32_t>(cy) - extent / 2;
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, x0, y0, extent, extent);
    benchmark::ClobberMemory();
  }
  // Every pixel of the composited rectangle is written (outside the turned
  // source as transparent), so that is the rate's pixel count.
  SetRate(state, static_cast<std::int64_t>(extent) * extent);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

void BM_Triangles_Copy32(benchmark::State& s) { TrianglesQuad(s, MEMIMG_FORMAT_XRGB8888, false, 0, 255, 0.0); }
void BM_Pixman_Src32(benchmark::State& s) {
  PixmanQuad(s, PIXMAN_x8r8g8b8, MEMIMG_FORMAT_XRGB8888, false, PIXMAN_OP_SRC, 0.0);
}
void BM_Triangles_Copy32Rotated(benchmark::State& s) {
  TrianglesQuad(s, MEMIMG_FORMAT_XRGB8888, false, 0, 255, kAngle);
}
void BM_Pixman_Src32Rotated(benchmark::State& s) {
  PixmanQuad(s, PIXMAN_x8r8g8b8, MEMIMG_FORMAT_XRGB8888, false, PIXMAN_OP_SRC, kAngle);
}
void BM_Triangles_AlphaBlend32(benchmark::State& s) { TrianglesQuad(s, MEMIMG_FORMAT_XRGB8888, false, 1, 128, 0.0); }
void BM_Triangles_AlphaSource32(benchmark::State& s) { TrianglesQuad(s, MEMIMG_FORMAT_XRGB8888, true, 0, 255, 0.0); }
void BM_Pixman_Over32(benchmark::State& s) {
  PixmanQuad(s, PIXMAN_a8r8g8b8, MEMIMG_FORMAT_XRGB8888, true, PIXMAN_OP_OVER, 0.0);
}
void BM_Triangles_Copy16(benchmark::State& s) { TrianglesQuad(s, MEMIMG_FORMAT_RGB565, false, 0, 255, 0.0); }
void BM_Pixman_Src16(benchmark::State& s) {
  PixmanQuad(s, PIXMAN_r5g6b5, MEMIMG_FORMAT_RGB565, false, PIXMAN_OP_SRC, 0.0);
}

BENCHMARK(BM_Triangles_Copy32);
BENCHMARK(BM_Pixman_Src32);
BENCHMARK(BM_Triangles_Copy32Rotated);
BENCHMARK(BM_Pixman_Src32Rotated);
BENCHMARK(BM_Triangles_AlphaBlend32);
BENCHMARK(BM_Triangles_AlphaSource32);
BENCHMARK(BM_Pixman_Over32);
BENCHMARK(BM_Triangles_Copy16);
BENCHMARK(BM_Pixman_Src16);

}  // namespace
