// Pieces shared by the software renderer's benchmarks: the pixel-rate counter,
// an image with its own buffer that pixman can also draw on, the software
// screen started for the public draw calls and a graph made on it.
#pragma once

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "BenchVectorWidth.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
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

// The graphics started on a 640 x 480 software screen of `bits`, ended
// again at the end.
class SoftScreen {
 public:
  explicit SoftScreen(int bits) {
    GameLib::Graphics_ResetForTests();
    GameLib::ScreenModeSettings.screenWidth = 640;
    GameLib::ScreenModeSettings.screenHeight = 480;
    GameLib::ScreenModeSettings.colorBits = bits;
    GameLib::Graphics_Startup();
  }
  ~SoftScreen() {
    GameLib::Graphics_Shutdown();
    GameLib::Graphics_ResetForTests();
  }
  SoftScreen(const SoftScreen&) = delete;
  SoftScreen& operator=(const SoftScreen&) = delete;
};

// A graph of `side` x `side`, with an alpha channel or without, whose texel
// at (x, y) is texel(x, y, channels) with channels red, green, blue and
// alpha of 0-255 filled in.
template <class Texel>
int MakeGraph(int side, bool alpha, Texel texel) {
  GameLib::BASEIMAGE image{};
  if (alpha)
    GameLib::BaseImage_CreateARGB8(side, side, &image);
  else
    GameLib::BaseImage_CreateXRGB8(side, side, &image);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int c[4];
      texel(x, y, c);
      GameLib::BaseImage_SetPixel(&image, x, y, c[0], c[1], c[2], c[3]);
    }
  }
  const int graph = GameLib::CreateGraphFromBaseImage(&image, nullptr);
  GameLib::BaseImage_Free(&image);
  return graph;
}

}  // namespace softbench
