// Software graphs of small A8R8G8B8 images for the filter tests: pixels go
// in as 0xAARRGGBB words, row by row, and are read back from the graph's
// software image directly, without the filters' own read path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Library/Graphics/GraphicsFixture.h"

namespace filtertest {

using Pixels = std::vector<std::uint32_t>;

inline std::uint32_t Argb(int a, int r, int g, int b) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}
inline int ChannelA(std::uint32_t p) { return static_cast<int>(p >> 24); }
inline int ChannelR(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int ChannelG(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int ChannelB(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

class FilterTest : public graphicstest::GraphicsFrontEnd {
 protected:
  void SetUp() override {
    GraphicsFrontEnd::SetUp();
    GameLib::Filter_ResetForTests();
    // The premultiply tables come with the image module.
    GameLib::BaseImage_InitModule();
    StartSoftware();
  }
  void TearDown() override {
    GameLib::GraphicsSystemFlags.shadersAvailable = 0;
    GameLib::BaseImage_ResetModuleForTests();
    GraphicsFrontEnd::TearDown();
  }

  // A graph with an alpha channel holding the pixels.
  int MakeGraph(int width, int height, const Pixels& pixels) {
    GameLib::BASEIMAGE image{};
    EXPECT_EQ(GameLib::BaseImage_CreateARGB8(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < width; ++x) row[x] = pixels[static_cast<std::size_t>(y) * width + x];
    }
    const int graph = GameLib::CreateGraphFromBaseImage(&image, nullptr);
    GameLib::BaseImage_Free(&image);
    EXPECT_GE(graph, 0);
    return graph;
  }
  int MakeFilled(int width, int height, std::uint32_t pixel) {
    return MakeGraph(width, height, Pixels(static_cast<std::size_t>(width) * height, pixel));
  }

  Pixels Read(int graph) {
    const GameLib::GraphHandleData* data = GameLib::GetGraphHandleData(graph);
    Pixels out;
    if (data == nullptr) return out;
    const GameLib::MEMIMG& image = data->softImage;
    for (int y = 0; y < image.height; ++y) {
      const std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(y) * image.shared->pitch;
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = row + x * 4;
        out.push_back(Argb(p[3], p[2], p[1], p[0]));
      }
    }
    return out;
  }
};

}  // namespace filtertest
