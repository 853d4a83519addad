// Shapes drawn in add mode on the software renderer and on both Direct3D
// record devices, where a pixel drawn twice would show twice the colour:
// the outline of a box given by any two opposite corners covers the border
// of the box they span, each pixel once, whatever its size; a thick line,
// drawn as a quad of two triangles, blends each pixel once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

class BlendOnceDrawTest : public windowtest::EachRendererFixture {
 protected:
  // What an add of 0x404040 over black left in the screen's top 64 x 64
  // pixels: the pixels that took it once, those that took it more than once
  // and the first of these.
  struct Blends {
    int once = 0, more = 0, firstX = -1, firstY = -1;
  };
  static Blends CountBlends() {
    Blends b;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const std::uint32_t c = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
        b.once += c == 0x404040;
        if (c != 0 && c != 0x404040 && b.more++ == 0) b.firstX = x, b.firstY = y;
      }
    }
    return b;
  }
};

TEST_P(BlendOnceDrawTest, AnOutlineCoversTheBorderOfTheSpannedBoxOnce) {
  struct Box {
    int x1, y1, x2, y2;
  };
  const Box boxes[] = {
      {10, 10, 20, 15},  // ordinary
      {20, 15, 10, 10},  // given by its bottom-right and top-left corners
      {20, 10, 10, 15},  // by its top-right and bottom-left corners
      {10, 12, 11, 13},  // one pixel
      {10, 12, 11, 16},  // one pixel wide
      {10, 12, 14, 13},  // one pixel high
      {10, 10, 10, 15},  // empty
  };
  constexpr int kArea = 32;
  constexpr std::uint32_t kOnce = 0x404040;
  for (const Box& b : boxes) {
    const std::string what = "(" + std::to_string(b.x1) + ", " + std::to_string(b.y1) + ")-(" + std::to_string(b.x2) +
                             ", " + std::to_string(b.y2) + ")";
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(2, 255), 0);
    ASSERT_EQ(DrawRect(b.x1, b.y1, b.x2, b.y2, static_cast<int>(kOnce), 0), 0) << what;
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const int left = std::min(b.x1, b.x2), right = std::max(b.x1, b.x2) - 1;
    const int top = std::min(b.y1, b.y2), bottom = std::max(b.y1, b.y2) - 1;
    std::string got, want;
    for (int y = 0; y < kArea; ++y) {
      for (int x = 0; x < kArea; ++x) {
        const std::uint32_t c = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
        got += c == 0 ? '.' : c == kOnce ? '#' : '2';
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        want += inside && (x == left || x == right || y == top || y == bottom) ? '#' : '.';
      }
      got += '\n';
      want += '\n';
    }
    EXPECT_EQ(got, want) << what;
  }
}

TEST_P(BlendOnceDrawTest, AThickLineBlendsEachPixelOnce) {
  struct Line {
    int x1, y1, x2, y2, thickness;
  };
  for (const Line l : {Line{5, 5, 40, 30, 3}, Line{40, 8, 6, 35, 4}, Line{10, 30, 45, 28, 5}}) {
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(2, 255), 0);
    ASSERT_EQ(DrawLineSegment(l.x1, l.y1, l.x2, l.y2, 0x404040, l.thickness), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const Blends b = CountBlends();
    EXPECT_GT(b.once, 50) << l.x1 << ", " << l.y1 << " to " << l.x2 << ", " << l.y2;
    EXPECT_EQ(b.more, 0) << l.x1 << ", " << l.y1 << " to " << l.x2 << ", " << l.y2;
  }
}

// A four-corner draw is two triangles; with a corner above the target's top
// row the walk starts off the target and must still reach each row once.
TEST_P(BlendOnceDrawTest, AQuadReachingAboveTheTargetBlendsEachPixelOnce) {
  std::uint32_t pixels[16];
  std::fill(std::begin(pixels), std::end(pixels), 0x404040u);
  const BASEIMAGE image = windowtest::ImageOver(pixels, 4, 4, false);
  const int graph = CreateGraphFromBaseImage(&image);
  ASSERT_GT(graph, 0);
  struct Quad {
    float x1, y1, x2, y2, x3, y3, x4, y4;  // top left, top right, bottom right, bottom left
  };
  for (const Quad q : {Quad{10, -6, 30, 4, 24, 28, 4, 18}, Quad{20, -9, 40, -2, 34, 30, 2, 12},
                       Quad{-5, -7, 40, 2, 44, 40, 3, 25}}) {
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(2, 255), 0);
    ASSERT_EQ(DrawGraphOnQuadF(q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4, graph, 0), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const Blends b = CountBlends();
    EXPECT_EQ(b.more, 0) << "pixel " << b.firstX << ", " << b.firstY << " drawn twice";
    EXPECT_GT(b.once, 200) << q.x1 << ", " << q.y1;
  }
  EXPECT_EQ(DeleteGraphHandle(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, BlendOnceDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
