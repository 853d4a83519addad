// Box outlines on the software renderer and on both Direct3D record
// devices: the outline of a box given by any two opposite corners covers
// the border of the box they span, each pixel once (drawn in add mode, a
// pixel drawn twice would show twice the colour), whatever its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

class BoxOutlineDrawTest : public windowtest::EachRendererFixture {};

TEST_P(BoxOutlineDrawTest, AnOutlineCoversTheBorderOfTheSpannedBoxOnce) {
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

INSTANTIATE_TEST_SUITE_P(Renderers, BoxOutlineDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
