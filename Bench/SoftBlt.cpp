// The software renderer's one-to-one blit beside its peers on the same rows:
//   32-bit copy mode (plain source)    beside memcpy of each row and pixman SRC
//   32-bit alpha source (flag on)      beside pixman OVER on a8r8g8b8, through
//                                      the per-pixel path and the run-code path
//   the same sprite loaded with and without its run table (the table's
//                                      build cost)
//   32-bit add mode (plain source)     beside pixman ADD on a8r8g8b8
//   32-bit subtract mode (plain source) beside a plain byte loop and an SSE2
//                                      byte loop (pixman has no saturating
//                                      subtract operator)
// at 16x16, 64x64 and 640x480. Rates are in Mpixel/s (the "Mpixel" counter).
// The alpha-source, add and subtract blits also run with their vector loops
// capped at 256 and at 128 bits (suffixes _Avx2 and _Sse2), so that a wider
// machine measures the forms a narrower one would take.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "DxBaseImage.h"
#include "DxMemImg.h"
#include "DxMemImgBlt.h"
#include "DxMemImgBltVector.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;

using softbench::SetRate;

// A 32-bit image with its run table.
struct Image : softbench::Image {
  Image(std::int32_t w, std::int32_t h, bool alpha) : softbench::Image(w, h, MEMIMG_FORMAT_XRGB8888, alpha, true) {}
};

// Pixels of a sprite: runs of 4 to 35 pixels that are transparent, opaque or
// partly transparent, a third each. Colours are premultiplied so that pixman
// reads valid data.
void FillSprite(Image& img, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < img.image.height; ++y) {
    std::uint32_t* row = img.Row(y);
    std::int32_t x = 0;
    while (x < img.image.width) {
      const std::uint32_t kind = rng() % 3;
      const std::int32_t n = 4 + static_cast<std::int32_t>(rng() % 32);
      for (std::int32_t i = 0; i < n && x < img.image.width; ++i, ++x) {
        const std::uint32_t a = kind == 0 ? 0 : (kind == 1 ? 255 : 1 + rng() % 254);
        const std::uint32_t c = rng() & 0xFF;
        const std::uint32_t v = c * a / 255;
        row[x] = a << 24 | v << 16 | v << 8 | v;
      }
    }
  }
}

// Writes the image's transparency run table from its alpha bytes.
void BuildRuns(Image& img) {
  std::uint8_t* out = img.image.shared->runTable;
  for (std::int32_t y = 0; y < img.image.height; ++y) {
    const std::uint32_t* row = img.Row(y);
    auto kindOf = [&](std::int32_t x) {
      const std::uint32_t a = row[x] >> 24;
      return a == 0 ? 0 : (a == 255 ? 1 : 2);
    };
    std::int32_t x = 0;
    while (x < img.image.width) {
      const int kind = kindOf(x);
      int n = 1;
      while (n < 64 && x + n < img.image.width && kindOf(x + n) == kind) ++n;
      *out++ = static_cast<std::uint8_t>(kind * 64 + n - 1);
      x += n;
    }
    *out++ = MEMIMG_RUN_END;
  }
  img.image.shared->runTableValid = 1;
}

void SetUpState(std::int32_t w, std::int32_t h, std::int32_t mode) {
  MemImg_BuildTables();
  MemImg_ResetRenderState();
  const MemImgRect area{0, 0, w, h};
  MemImg_SetDrawArea(&area);
  MemImg_SetBlendMode(mode, 255);
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
}

void FillPlain(Image& img, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < img.image.height; ++y) {
    std::uint32_t* row = img.Row(y);
    for (std::int32_t x = 0; x < img.image.width; ++x) row[x] = rng();
  }
}

// --- 32-bit copy mode -------------------------------------------------------

void BM_Copy32_SoftBlt(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  SetUpState(w, h, MEMIMG_BLEND_COPY);
  for (auto _ : state) {
    MemImg_DrawImage(&dst.image, &src.image, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
  MemImg_ResetRenderState();
}

void BM_Copy32_MemcpyRows(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < h; ++y) std::memcpy(dst.Row(y), src.Row(y), static_cast<std::size_t>(w) * 4);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

void BM_Copy32_PixmanSrc(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  pixman_image_t* ps = src.Pixman(PIXMAN_x8r8g8b8);
  pixman_image_t* pd = dst.Pixman(PIXMAN_x8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

// --- 32-bit alpha source ----------------------------------------------------

// transFlag 2 keys by alpha pixel by pixel; 1 lets the run table drive.
void AlphaSoftBlt(benchmark::State& state, std::int32_t transFlag) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, true), dst(w, h, false);
  FillSprite(src, 2);
  BuildRuns(src);
  FillPlain(dst, 3);
  SetUpState(w, h, MEMIMG_BLEND_COPY);
  // Drawing over the previous result costs the same each time: the work
  // depends on the source's alpha, not on the destination's values.
  for (auto _ : state) {
    MemImg_DrawImage(&dst.image, &src.image, 0, 0, transFlag, nullptr);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
  MemImg_ResetRenderState();
}

void BM_AlphaSource_SoftBltPerPixel(benchmark::State& state) { AlphaSoftBlt(state, 2); }
void BM_AlphaSource_SoftBltRunCodes(benchmark::State& state) { AlphaSoftBlt(state, 1); }

void BM_AlphaSource_PixmanOver(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, true), dst(w, h, false);
  FillSprite(src, 2);
  FillPlain(dst, 3);
  pixman_image_t* ps = src.Pixman(PIXMAN_a8r8g8b8);
  pixman_image_t* pd = dst.Pixman(PIXMAN_a8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

// The run table's cost: loading the sprite from a CPU-side A8R8G8B8 image
// into an image with a run table (conversion plus the table, built from the
// converted pixels) and into one without (conversion only). The premultiplied
// copy is left out of both, so the difference is the table alone.
void LoadSprite(benchmark::State& state, bool runTable) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image sprite(w, h, true);
  FillSprite(sprite, 2);
  softbench::Image target(w, h, MEMIMG_FORMAT_XRGB8888, true, runTable);
  BASEIMAGE base{};
  ColorData_SetARGB8(&base.ColorData);
  base.Width = w;
  base.Height = h;
  base.Pitch = sprite.image.shared->pitch;
  base.Pixels = sprite.image.pixels;
  std::uint8_t* premultiplied = target.image.shared->premultipliedBuffer;
  target.image.shared->premultipliedBuffer = nullptr;
  for (auto _ : state) {
    MemImg_CopyFromBaseImage(&base, nullptr, &target.image, 0, 0, w, h, 0, 0, 1);
    benchmark::ClobberMemory();
  }
  target.image.shared->premultipliedBuffer = premultiplied;
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

void BM_AlphaSource_LoadWithRunTable(benchmark::State& state) { LoadSprite(state, true); }
void BM_AlphaSource_LoadWithoutRunTable(benchmark::State& state) { LoadSprite(state, false); }

// --- 32-bit add mode ---------------------------------------------------------

// The packed saturating sum of a plain source at p = 255 beside pixman's
// per-channel saturating ADD. Adding over the previous result costs the same
// each time.
void BM_Add32_SoftBlt(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  FillPlain(dst, 3);
  SetUpState(w, h, MEMIMG_BLEND_ADD);
  for (auto _ : state) {
    MemImg_DrawImage(&dst.image, &src.image, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
  MemImg_ResetRenderState();
}

void BM_Add32_PixmanAdd(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  FillPlain(dst, 3);
  pixman_image_t* ps = src.Pixman(PIXMAN_a8r8g8b8);
  pixman_image_t* pd = dst.Pixman(PIXMAN_a8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_ADD, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

// --- 32-bit subtract mode ----------------------------------------------------

// The packed held difference of a plain source at p = 255. pixman has no
// saturating subtract, so there are two peers doing the same amount of work:
// every byte of the destination minus the source's byte, held at 0, as the
// straightforward byte loop (the compiler is free to vectorise it) and as an
// SSE2 loop of 16 bytes a step, built like pixman's own ADD loop. They
// differ from the blit only in the fourth byte (which the blit clears); the
// work does not.
void BM_Sub32_SoftBlt(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  FillPlain(dst, 3);
  SetUpState(w, h, MEMIMG_BLEND_SUB);
  for (auto _ : state) {
    MemImg_DrawImage(&dst.image, &src.image, 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
  MemImg_ResetRenderState();
}

void SubtractBytes(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) d[i] = d[i] > s[i] ? static_cast<std::uint8_t>(d[i] - s[i]) : 0;
}

void BM_Sub32_PlainByteLoop(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  FillPlain(dst, 3);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < h; ++y)
      SubtractBytes(reinterpret_cast<std::uint8_t*>(dst.Row(y)), reinterpret_cast<const std::uint8_t*>(src.Row(y)),
                    static_cast<std::size_t>(w) * 4);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

void SubtractBytesSse2(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_subs_epu8(dv, sv));
  }
  for (; i < n; ++i) d[i] = d[i] > s[i] ? static_cast<std::uint8_t>(d[i] - s[i]) : 0;
}

void BM_Sub32_Sse2ByteLoop(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
  Image src(w, h, false), dst(w, h, false);
  FillPlain(src, 1);
  FillPlain(dst, 3);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < h; ++y)
      SubtractBytesSse2(reinterpret_cast<std::uint8_t*>(dst.Row(y)), reinterpret_cast<const std::uint8_t*>(src.Row(y)),
                        static_cast<std::size_t>(w) * 4);
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(w) * h);
}

// Bm with the blits' vector width capped at Bits (then the cap of the
// environment again).
template <void (*Bm)(benchmark::State&), int Bits>
void AtWidth(benchmark::State& state) {
  MemImg_SetVectorWidthLimit(Bits);
  Bm(state);
  MemImg_SetVectorWidthLimit(softbench::EnvVectorBits());
}

#define SIZES ->Args({16, 16})->Args({64, 64})->Args({640, 480})
#define NARROWER(bm)                                          \
  BENCHMARK(AtWidth<bm, 256>)->Name(#bm "_Avx2") SIZES;       \
  BENCHMARK(AtWidth<bm, 128>)->Name(#bm "_Sse2") SIZES

BENCHMARK(BM_Copy32_SoftBlt) SIZES;
BENCHMARK(BM_Copy32_MemcpyRows) SIZES;
BENCHMARK(BM_Copy32_PixmanSrc) SIZES;
BENCHMARK(BM_AlphaSource_SoftBltPerPixel) SIZES;
BENCHMARK(BM_AlphaSource_SoftBltRunCodes) SIZES;
BENCHMARK(BM_AlphaSource_PixmanOver) SIZES;
BENCHMARK(BM_AlphaSource_LoadWithRunTable) SIZES;
BENCHMARK(BM_AlphaSource_LoadWithoutRunTable) SIZES;
BENCHMARK(BM_Add32_SoftBlt) SIZES;
BENCHMARK(BM_Add32_PixmanAdd) SIZES;
BENCHMARK(BM_Sub32_SoftBlt) SIZES;
BENCHMARK(BM_Sub32_PlainByteLoop) SIZES;
BENCHMARK(BM_Sub32_Sse2ByteLoop) SIZES;
NARROWER(BM_AlphaSource_SoftBltPerPixel);
NARROWER(BM_AlphaSource_SoftBltRunCodes);
NARROWER(BM_Add32_SoftBlt);
NARROWER(BM_Sub32_SoftBlt);

}  // namespace
