// Graphs for the filter tests that run on every renderer: a loaded graph
// made from a colour function, and a drawable graph's pixels read back
// through the draw target, which every renderer can do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace filtergraphs {

// A loaded graph (with alpha) of w x h pixels whose colour (0xAARRGGBB)
// `color` gives.
inline int LoadedGraph(int w, int h, const std::function<std::uint32_t(int, int)>& color) {
  GameLib::BASEIMAGE image{};
  EXPECT_EQ(GameLib::BaseImage_CreateARGB8(w, h, &image), 0);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
    for (int x = 0; x < w; ++x) row[x] = color(x, y);
  }
  const int graph = GameLib::CreateGraphFromBaseImage(&image);
  GameLib::BaseImage_Free(&image);
  return graph;
}

// A drawable graph's w x h pixels as 0xAARRGGBB, read through the draw
// target.
inline std::vector<std::uint32_t> ReadDrawable(int graph, int w, int h) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0x12345678u);
  GameLib::BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, true);
  EXPECT_EQ(GameLib::SelectDrawTarget(graph), 0);
  EXPECT_EQ(GameLib::CopyDrawTargetToBaseImage(0, 0, w, h, &image, 0, 0), 0);
  EXPECT_EQ(GameLib::SelectDrawTarget(GameLib::DX_SCREEN_BACK), 0);
  return pixels;
}

}  // namespace filtergraphs
