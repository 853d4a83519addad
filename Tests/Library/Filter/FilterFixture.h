// Software graphs of small A8R8G8B8 images for the filter tests: pixels go
// in as 0xAARRGGBB words, row by row, and are read back from the graph's
// software image directly, without the filters' own read path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// One direction of the blur written as a list of taps: offset 0 with the
// centre weight, offsets +-(2k - 1) and +-2k with half of weight k each,
// positions clamped to the line. Fixed point as the filter: the halves are
// summed first, then halved by the shift that ends in rounding to the
// nearest level.
inline std::vector<int> BlurLineReference(const std::vector<int>& line, int n, const std::int32_t* w) {
  const int count = static_cast<int>(line.size());
  std::vector<int> out(line.size());
  for (int x = 0; x < count; ++x) {
    std::int64_t pairs = 0;
    for (int offset = 1; offset <= 2 * n - 2; ++offset) {
      const int k = (offset + 1) / 2;
      pairs += static_cast<std::int64_t>(w[k]) * line[std::clamp(x - offset, 0, count - 1)];
      pairs += static_cast<std::int64_t>(w[k]) * line[std::clamp(x + offset, 0, count - 1)];
    }
    out[x] = static_cast<int>((pairs + 2 * static_cast<std::int64_t>(w[0]) * line[x] + 65536) >> 17);
  }
  return out;
}

// Both directions on every channel of a width x height image of words. The
// weights are the normalised Gaussian's in 16.16, truncated, but for the
// centre's, which takes the rest of one.
inline Pixels BlurReference(const Pixels& in, int width, int height, int kernelWidth, float strength) {
  const int n = kernelWidth / 2;
  const float v = std::max(strength, 1e-10f);
  float weights[16];
  float total = 0;
  for (int j = 0; j < n; ++j) {
    weights[j] = std::exp(-0.5f * static_cast<float>(j * j) / v);
    total += (j == 0 ? 1.0f : 2.0f) * weights[j];
  }
  std::int32_t w[16];
  w[0] = 65536;
  for (int j = 1; j < n; ++j) {
    w[j] = static_cast<std::int32_t>(weights[j] / total * 65536.0f);
    w[0] -= 2 * w[j];
  }
  Pixels out = in;
  for (int shift = 0; shift < 32; shift += 8) {
    std::vector<int> plane(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) plane[i] = static_cast<int>((in[i] >> shift) & 0xFF);
    for (int y = 0; y < height; ++y) {
      std::vector<int> line(plane.begin() + y * width, plane.begin() + (y + 1) * width);
      const std::vector<int> blurred = BlurLineReference(line, n, w);
      std::copy(blurred.begin(), blurred.end(), plane.begin() + y * width);
    }
    for (int x = 0; x < width; ++x) {
      std::vector<int> line(height);
      for (int y = 0; y < height; ++y) line[y] = plane[y * width + x];
      const std::vector<int> blurred = BlurLineReference(line, n, w);
      for (int y = 0; y < height; ++y) plane[y * width + x] = blurred[y];
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
      out[i] = (out[i] & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(plane[i]) << shift);
    }
  }
  return out;
}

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
