// Pixel-format conversion to A8R8G8B8 from palettised, R8G8B8 and R5G6B5
// images: the library's conversion copy beside pixman's PIXMAN_OP_SRC
// composite of the same formats and sizes, and beside the per-pixel
// reference path. Each reports Mpixel/s; compare the pairs by name.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DxBaseImage.h"

namespace {

using namespace GameLib;

constexpr int kWidth = 512;
constexpr int kHeight = 512;

// Pixel bytes with the format and row pitch, in bytes, needed to read them. For the palettised
// case the palette lives inside format, where Pixman() picks it up.
struct Source {
  ColorData format{};
  int pitch = 0;
  std::vector<std::uint8_t> bytes;
};

// The selector is 0 for palettised, 1 for 24-bit and anything else for R5G6B5. The fixed seed
// gives the library and pixman runs of one format identical bytes. The format has to be set first,
// because the pitch is worked out from its PixelBytes.
Source MakeSource(int which) {
  Source s;
  std::mt19937 rng(7);
  switch (which) {
    case 0:
      ColorData_SetPal8(&s.format, 0);
      break;
    case 1:
      ColorData_SetRGB24(&s.format);
      break;
    default:
      ColorData_SetR5G6B5(&s.format);
      break;
  }
  // pixman wants rows aligned to 4 bytes.
  s.pitch = (kWidth * s.format.PixelBytes + 3) / 4 * 4;
  // At a width of 512 the rounding adds nothing; 511 pixels of 3 bytes would go from 1533 to 1536.
  s.bytes.resize(static_cast<std::size_t>(s.pitch) * kHeight);
  for (auto& b : s.bytes) b = static_cast<std::uint8_t>(rng());
  return s;
}

// Call this after the timing loop, when the iteration count is final. One pass counts 512 * 512 =
// 262,144 pixels, or about 0.262 Mpixel, and kIsRate divides the total by the elapsed time.
void SetRate(benchmark::State& state) {
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void Library(benchmark::State& state, int which, bool reference) {
  const Source src = MakeSource(which);
  ColorData dest;
  ColorData_SetARGB8(&dest);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight);
  const standin::RECT rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    if (reference) {
      ConvertPixelFormatBltReference(out.data(), kWidth * 4, &dest, src.bytes.data(), src.pitch, &src.format,
                                     nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0);
    } else {
      ConvertPixelFormatBlt(out.data(), kWidth * 4, &dest, src.bytes.data(), src.pitch, &src.format, nullptr, 0,
                            nullptr, 0, 0, &rect, 0, 0, 0, 0, 0);
    }
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the pixels in out as read, so the stores of each pass are kept.
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void Pixman(benchmark::State& state, int which) {
  Source src = MakeSource(which);
  // Indexed by the same selector as MakeSource, so the two orders must match.
  const pixman_format_code_t formats[] = {PIXMAN_c8, PIXMAN_r8g8b8, PIXMAN_r5g6b5};
  // pixman keeps a pointer to this table instead of copying it, so it must outlive source.
  pixman_indexed_t indexed{};
  pixman_image_t* source = pixman_image_create_bits(formats[which], kWidth, kHeight,
                                                    reinterpret_cast<std::uint32_t*>(src.bytes.data()), src.pitch);
  if (which == 0) {
    for (int i = 0; i < 256; ++i) {
      const ColorPaletteEntry& e = src.format.Palette[i];
      // Packs an opaque entry: red 0x12, green 0x34, blue 0x56 gives 0xFF123456.
      indexed.rgba[i] = 0xFF000000u | (e.Red << 16) | (e.Green << 8) | e.Blue;
    }
    pixman_image_set_indexed(source, &indexed);
  }
  std::vector<std::uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, out.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Drops only the image objects; the pixels still belong to the vectors they were created over.
  pixman_image_unref(dest);
  pixman_image_unref(source);
  SetRate(state);
}

void BM_Palette8ToArgb_Library(benchmark::State& state) { Library(state, 0, false); }
void BM_Palette8ToArgb_Pixman(benchmark::State& state) { Pixman(state, 0); }
void BM_Palette8ToArgb_Reference(benchmark::State& state) { Library(state, 0, true); }
void BM_Rgb24ToArgb_Library(benchmark::State& state) { Library(state, 1, false); }
void BM_Rgb24ToArgb_Pixman(benchmark::State& state) { Pixman(state, 1); }
void BM_Rgb24ToArgb_Reference(benchmark::State& state) { Library(state, 1, true); }
void BM_Rgb565ToArgb_Library(benchmark::State& state) { Library(state, 2, false); }
void BM_Rgb565ToArgb_Pixman(benchmark::State& state) { Pixman(state, 2); }
void BM_Rgb565ToArgb_Reference(benchmark::State& state) { Library(state, 2, true); }

// Registered by format, so the three results to compare are reported next to each other.
BENCHMARK(BM_Palette8ToArgb_Library);
BENCHMARK(BM_Palette8ToArgb_Pixman);
BENCHMARK(BM_Palette8ToArgb_Reference);
BENCHMARK(BM_Rgb24ToArgb_Library);
BENCHMARK(BM_Rgb24ToArgb_Pixman);
BENCHMARK(BM_Rgb24ToArgb_Reference);
BENCHMARK(BM_Rgb565ToArgb_Library);
BENCHMARK(BM_Rgb565ToArgb_Pixman);
BENCHMARK(BM_Rgb565ToArgb_Reference);

}  // namespace
