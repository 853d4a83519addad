// Drawing into one mip level of a drawable graph through the shader
// render-target call, on the software renderer and on both Direct3D record
// devices: a device draws into the level asked and leaves the others as
// they were; the software renderer, whose graphs hold one level, refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DxGraphics.h"
#include "DxMask.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kSide = 16;

class MipLevelTargetTest : public windowtest::EachRendererFixture {
 protected:
  static int DrawableWithLevels(int levels) { return windowtest::DrawableGraphWithLevels(kSide, kSide, levels); }

  static std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF; }
};

// Level 0 is filled red; level 1 (8 x 8), drawn into through slot 0, holds
// a green box over its whole size and a blue one over its lower right
// quarter; level 2 is drawn into last, level 1 cleared and drawn into
// through the mask. Each level reads back its own pixels, and level 0
// stays red throughout.
TEST_P(MipLevelTargetTest, ADeviceDrawsIntoTheLevelAsked) {
  const int graph = DrawableWithLevels(3);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  ASSERT_EQ(DrawRect(0, 0, kSide, kSide, static_cast<int>(MakeScreenColor(255, 0, 0)), 1), 0);

  if (OnSoftware()) {
    // One level only, and no shader render targets: refused, and the
    // draw target stays the graph's whole first level.
    EXPECT_EQ(SetShaderRenderTarget(0, graph, 0, 1), -1);
    EXPECT_EQ(GetDrawTargetHandle(), graph);
    EXPECT_EQ(Pixel(15, 15), 0xFF0000u);
    return;
  }

  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 1), 0);
  ASSERT_EQ(DrawRect(0, 0, 8, 8, static_cast<int>(MakeScreenColor(0, 255, 0)), 1), 0);
  ASSERT_EQ(DrawRect(4, 4, 8, 8, static_cast<int>(MakeScreenColor(0, 0, 255)), 1), 0);
  EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(Pixel(3, 7), 0x00FF00u);
  EXPECT_EQ(Pixel(7, 7), 0x0000FFu);
  EXPECT_EQ(GetDrawTargetPixel(8, 0), -1);

  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 2), 0);
  ASSERT_EQ(DrawRect(0, 0, 4, 4, static_cast<int>(MakeScreenColor(255, 255, 255)), 1), 0);
  EXPECT_EQ(Pixel(3, 3), 0xFFFFFFu);

  // Level 1 kept its boxes, and a clear reaches it alone; level 0 is red
  // everywhere.
  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 1), 0);
  EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(Pixel(7, 7), 0x0000FFu);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(Pixel(0, 0), 0x000000u);
  EXPECT_EQ(Pixel(7, 7), 0x000000u);
  // Drawn through the mask, the box lands in level 1 too.
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(0), 0);
  ASSERT_EQ(DrawRect(0, 0, 4, 4, static_cast<int>(MakeScreenColor(255, 255, 0)), 1), 0);
  ASSERT_EQ(ReleaseMaskScreen(), 0);
  EXPECT_EQ(Pixel(1, 1), 0xFFFF00u);
  EXPECT_EQ(Pixel(7, 7), 0x000000u);

  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 0), 0);
  for (const int at : {0, 3, 7, 8, 15}) EXPECT_EQ(Pixel(at, at), 0xFF0000u) << "at " << at;
}

// A level the graph does not have is refused on every renderer, and the
// draw target stays the one in force: a box drawn next lands on it, whole.
TEST_P(MipLevelTargetTest, ALevelTheGraphLacksIsRefusedAndTheTargetStays) {
  const int kept = DrawableWithLevels(1);
  const int oneLevel = DrawableWithLevels(1);
  const int twoLevels = DrawableWithLevels(2);
  ASSERT_GT(kept, 0);
  ASSERT_GT(oneLevel, 0);
  ASSERT_GT(twoLevels, 0);
  ASSERT_EQ(SelectDrawTarget(kept), 0);
  EXPECT_EQ(SetShaderRenderTarget(0, oneLevel, 0, 1), -1);
  EXPECT_EQ(SetShaderRenderTarget(0, twoLevels, 0, 2), -1);
  EXPECT_EQ(GetDrawTargetHandle(), kept);
  ASSERT_EQ(DrawRect(0, 0, kSide, kSide, static_cast<int>(MakeScreenColor(0, 255, 0)), 1), 0);
  EXPECT_EQ(Pixel(15, 15), 0x00FF00u);
}

// A sub-graph of a graph with levels is its part of each level: at level 1
// the sub-graph at (8, 8) of the 16 x 16 parent is the 4 x 4 square at
// (4, 4) of the 8 x 8 level, where its drawing and its clear land; the
// rest of the level keeps its red.
TEST_P(MipLevelTargetTest, ASubGraphAtALevelIsItsPartOfTheLevel) {
  const int parent = DrawableWithLevels(2);
  ASSERT_GT(parent, 0);
  const int sub = CreateSubGraph(8, 8, 8, 8, parent);
  ASSERT_GT(sub, 0);
  if (OnSoftware()) {
    // One level only: level 1 of the parent and of its sub-graph is refused.
    EXPECT_EQ(SetShaderRenderTarget(0, parent, 0, 1), -1);
    EXPECT_EQ(SetShaderRenderTarget(0, sub, 0, 1), -1);
    return;
  }
  ASSERT_EQ(SetShaderRenderTarget(0, parent, 0, 1), 0);
  ASSERT_EQ(DrawRect(0, 0, 8, 8, static_cast<int>(MakeScreenColor(255, 0, 0)), 1), 0);
  EXPECT_EQ(Pixel(3, 3), 0xFF0000u);

  ASSERT_EQ(SetShaderRenderTarget(0, sub, 0, 1), 0);
  ASSERT_EQ(DrawRect(0, 0, 4, 4, static_cast<int>(MakeScreenColor(0, 255, 0)), 1), 0);
  EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(Pixel(3, 3), 0x00FF00u);
  ASSERT_EQ(SetShaderRenderTarget(0, parent, 0, 1), 0);
  EXPECT_EQ(Pixel(3, 3), 0xFF0000u);
  EXPECT_EQ(Pixel(4, 4), 0x00FF00u);
  EXPECT_EQ(Pixel(7, 7), 0x00FF00u);

  ASSERT_EQ(SetShaderRenderTarget(0, sub, 0, 1), 0);
  const standin::RECT corner{0, 0, 2, 2};
  ASSERT_EQ(ClearDrawTargetRect(&corner), 0);
  ASSERT_EQ(SetShaderRenderTarget(0, parent, 0, 1), 0);
  EXPECT_EQ(Pixel(3, 3), 0xFF0000u);
  EXPECT_EQ(Pixel(4, 4), 0x000000u);
  EXPECT_EQ(Pixel(5, 5), 0x000000u);
  EXPECT_EQ(Pixel(6, 6), 0x00FF00u);
  ASSERT_EQ(SetShaderRenderTarget(0, sub, 0, 1), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetShaderRenderTarget(0, parent, 0, 1), 0);
  EXPECT_EQ(Pixel(3, 3), 0xFF0000u);
  EXPECT_EQ(Pixel(3, 4), 0xFF0000u);
  EXPECT_EQ(Pixel(7, 7), 0x000000u);
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, MipLevelTargetTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
