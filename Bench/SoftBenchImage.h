// Pieces shared by the software renderer's benchmarks: the pixel-rate counter
// and an image with its own buffer that pixman can also draw on.
#pragma once

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DxMemImg.h"

namespace softbench {

// Reports `pixelsPerCall` pixels per iteration as Mpixel/s (the "Mpixel"
// counter).
inline void SetRate(benchmark::State& state, std::int64_t pixelsPerCall) {
  state.counters["Mpixel"] = benchmark::Counter(static_cast<double>(pixelsPerCall) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

// An image with its own buffer (and its run table when asked for), released
// at the end.
struct Image {
  GameLib::MEMIMG image{};
  Image(std::int32_t w, std::int32_t h, std::int32_t format, bool alpha, bool runTable) {
    if (GameLib::MemImg_Setup(&image, w, h, -1, 0, format, 0, alpha ? 1 : 0, runTable ? 1 : 0, nullptr) != 0)
      std::abort();
  }
  ~Image() { GameLib::MemImg_Release(&image); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // Row y of a 32-bit image.
  std::uint32_t* Row(std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(image.pixels + static_cast<std::ptrdiff_t>(y) * image.shared->pitch);
  }
  // A pixman view of the same pixels.
  pixman_image_t* Pixman(pixman_format_code_t format) {
    return pixman_image_create_bits(format, image.width, image.height, reinterpret_cast<std::uint32_t*>(image.pixels),
                                    image.shared->pitch);
  }
};

}  // namespace softbench
