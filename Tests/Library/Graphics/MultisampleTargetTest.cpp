// Multisampled drawable graphs on both Direct3D record devices: what is
// drawn into a graph's multisampled surface reaches the texture it is
// drawn from once the graph stops being a target, whichever call moves the
// target on, and a graph that becomes a target keeps what its texture
// held.
#include <gtest/gtest.h>

#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "Support/ImageFileWriter.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kSide = 16;

class MultisampleTargetTest : public windowtest::WindowFixture,
                              public ::testing::WithParamInterface<windowtest::RendererParam> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    standin::d3d9record::Options options = standin::d3d9record::DefaultOptions();
    options.maxMultiSample = 4;
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam().device, 32, 640, 480, &options));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }

  // A drawable graph drawn through a four-sample surface.
  static int Multisampled() {
    GraphSetupParams params;
    Graphics_InitGraphSetupParams(&params);
    params.drawable = 1;
    params.multisampleCount = 4;
    const int graph = Graphics_CreateGraphFromSetupParams(params, kSide, kSide, 0, 0, 0);
    Graphics_ReleaseGraphSetupParams(&params);
    return graph;
  }

  // The colour the graph shows when drawn at the back screen's corner.
  static std::uint32_t Shown(int graph) {
    EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    return static_cast<std::uint32_t>(GetDrawTargetPixel(kSide / 2, kSide / 2)) & 0xFFFFFF;
  }

  static int Colour(int r, int g, int b) { return static_cast<int>(MakeScreenColor(r, g, b)); }
};

// Drawn into as the draw target, then left for another graph's level
// through the render-target call: the drawing reaches the texture.
TEST_P(MultisampleTargetTest, DrawingIsKeptWhenTheTargetMovesToAnotherGraphsLevel) {
  const int drawn = Multisampled();
  const int levels = windowtest::DrawableGraphWithLevels(kSide, kSide, 2);
  ASSERT_GT(drawn, 0);
  ASSERT_GT(levels, 0);
  ASSERT_EQ(Graphics_IsMultisampleGraph(drawn), 1);
  ASSERT_EQ(SelectDrawTarget(drawn), 0);
  ASSERT_EQ(DrawRect(0, 0, kSide, kSide, Colour(255, 0, 0), 1), 0);
  ASSERT_EQ(SetShaderRenderTarget(0, levels, 0, 1), 0);
  ASSERT_EQ(DrawRect(0, 0, kSide / 2, kSide / 2, Colour(0, 0, 255), 1), 0);
  EXPECT_EQ(Shown(drawn), 0xFF0000u);
}

// A filled graph set into slot 1 and taken out again, by another graph or
// by -1, shows its fill: its surface holds what its texture holds.
TEST_P(MultisampleTargetTest, AFilledGraphKeepsItsFillThroughASlot) {
  const int filled = Multisampled();
  const int other = Multisampled();
  ASSERT_GT(filled, 0);
  ASSERT_GT(other, 0);
  ASSERT_EQ(FillGraphColor(filled, 0, 255, 0, 255), 0);
  EXPECT_EQ(Shown(filled), 0x00FF00u);
  for (const int next : {other, -1}) {
    SCOPED_TRACE(next);
    ASSERT_EQ(SetShaderRenderTarget(1, filled, 0, 0), 0);
    ASSERT_EQ(SetShaderRenderTarget(1, next, 0, 0), 0);
    EXPECT_EQ(Shown(filled), 0x00FF00u);
  }
  ASSERT_EQ(SetShaderRenderTarget(1, -1, 0, 0), 0);
}

// A picture written into the draw target's texture (a fill of a
// sub-graph, an image transferred in) is kept beside what was drawn when
// the target moves on, and the write reports success.
TEST_P(MultisampleTargetTest, AnImageWrittenIntoTheTargetIsKeptBesideTheDrawing) {
  const int target = Multisampled();
  ASSERT_GT(target, 0);
  const int corner = CreateSubGraph(0, 0, kSide / 2, kSide / 2, target);
  ASSERT_GT(corner, 0);
  BASEIMAGE blue{};
  ASSERT_EQ(BaseImage_CreateARGB8(kSide / 2, kSide / 2, &blue), 0);
  BaseImage_Fill(&blue, 0, 0, 255, 255);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  ASSERT_EQ(DrawRect(0, 0, kSide, kSide, Colour(255, 0, 0), 1), 0);
  EXPECT_EQ(FillGraphRect(corner, 0, 0, kSide / 2, kSide / 2, 0, 255, 0, 255), 0);
  const standin::RECT whole{0, 0, kSide / 2, kSide / 2};
  EXPECT_EQ(Graphics_TransferBaseImage(whole, kSide / 2, kSide / 2, target, &blue, nullptr, 0, 0), 0);
  BaseImage_Free(&blue);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, target, 0), 0);
  const struct {
    int x, y;
    std::uint32_t colour;
  } kPlaces[] = {{2, 2, 0x00FF00u}, {kSide - 2, kSide - 2, 0x0000FFu}, {kSide - 2, 2, 0xFF0000u}};
  for (const auto& place : kPlaces) {
    SCOPED_TRACE(::testing::Message() << place.x << ", " << place.y);
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(place.x, place.y)) & 0xFFFFFF, place.colour);
  }
}

// An image a loader thread writes into the target (a sub-graph rebuilt from
// memory) reaches its multisample surface through the main thread.
TEST_P(MultisampleTargetTest, AnImageALoaderWritesIsKeptBesideTheDrawing) {
  const int target = Multisampled();
  ASSERT_GT(target, 0);
  const int corner = CreateSubGraph(0, 0, kSide / 2, kSide / 2, target);
  ASSERT_GT(corner, 0);
  const testsupport::Bytes green = testsupport::BuildRgbPng(kSide / 2, kSide / 2, [](int, int) { return 0x00FF00u; });
  ASSERT_EQ(SelectDrawTarget(target), 0);
  ASSERT_EQ(DrawRect(0, 0, kSide, kSide, Colour(255, 0, 0), 1), 0);
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  SetUseASyncLoad(1);
  EXPECT_EQ(RebuildGraphFromMemory(green.data(), static_cast<int>(green.size()), corner), 0);
  SetUseASyncLoad(0);
  // The main thread waits for the load, running what the loader hands it.
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphSize(corner, &width, &height), 0);
  EXPECT_EQ(Handle_GetASyncLoadState(corner), 0);
  ASyncLoad_ResetForTests();
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, target, 0), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(2, 2)) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(kSide - 2, kSide - 2)) & 0xFFFFFF, 0xFF0000u);
}

// A copy between graphs reads what was drawn into a multisampled target
// and writes into one so that the next change of target keeps it; a
// multisampled graph that is not the target shows a copy at once.
TEST_P(MultisampleTargetTest, CopiesBetweenGraphsReachAndReadTheDrawing) {
  const int target = Multisampled();
  const int green = Multisampled();
  const int copy = Multisampled();
  ASSERT_GT(target, 0);
  ASSERT_GT(green, 0);
  ASSERT_GT(copy, 0);
  ASSERT_EQ(FillGraphColor(green, 0, 255, 0, 255), 0);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  ASSERT_EQ(DrawRect(0, 0, kSide, kSide, Colour(255, 0, 0), 1), 0);
  // Into the target while it is drawn into, then out of it.
  EXPECT_EQ(Graphics_CopyGraphRect(green, 0, 0, 0, 0, kSide / 2, kSide / 2, 0, 0, target), 0);
  EXPECT_EQ(Graphics_CopyGraphRect(target, 0, 0, 0, 0, kSide, kSide, 0, 0, copy), 0);
  const struct {
    int x, y;
    std::uint32_t colour;
  } kPlaces[] = {{2, 2, 0x00FF00u}, {kSide - 2, kSide - 2, 0xFF0000u}};
  for (const int graph : {target, copy}) {
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    for (const auto& place : kPlaces) {
      SCOPED_TRACE(::testing::Message() << (graph == target ? "target " : "copy ") << place.x << ", " << place.y);
      EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(place.x, place.y)) & 0xFFFFFF, place.colour);
    }
  }
}

// A multisampled surface has one level: a drawable graph asked for both
// multisampling and mip levels is refused on both devices, while either
// alone is made.
TEST_P(MultisampleTargetTest, MultisamplingWithMipLevelsIsRefused) {
  const struct {
    int samples, levels, made;
  } kCases[] = {{4, 2, 0}, {4, 1, 1}, {0, 2, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.samples << " samples, " << c.levels << " levels");
    GraphSetupParams params;
    Graphics_InitGraphSetupParams(&params);
    params.drawable = 1;
    params.multisampleCount = c.samples;
    params.drawableMipLevels = c.levels;
    const int graph = Graphics_CreateGraphFromSetupParams(params, kSide, kSide, 0, 0, 0);
    Graphics_ReleaseGraphSetupParams(&params);
    EXPECT_EQ(graph > 0 ? 1 : 0, c.made);
  }
}

const windowtest::RendererParam kDevices[] = {windowtest::kEveryRenderer[1], windowtest::kEveryRenderer[2]};
INSTANTIATE_TEST_SUITE_P(EachDevice, MultisampleTargetTest, ::testing::ValuesIn(kDevices),
                         windowtest::RendererParamName);

}  // namespace
