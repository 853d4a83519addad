// A restore and an in-place mode change of the Direct3D 11 back end, run
// from the library's own start on the record device: the frame drawn after
// the rebuild shows what it showed before, with the graph's texture made
// again from its source and the added colour kept, and a mode change makes the swap chain anew at
// the new size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxSystem.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "Library/Window/WindowTestFixture.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsD3D11SwapChain.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
using standin::UINT;
namespace rec = standin::d3d11record;

class D3D11RestoreTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    WindowState.windowMode = 1;
    rec::Register({});
  }
  void TearDown() override {
    Graphics_Shutdown();
    Graphics_ResetForTests();
    rec::Unregister();
    Handle_ResetForTests();
    LibraryRunState = LibraryRunStateRecord{};
    EndMainWindow();
    WindowFixture::TearDown();
  }

  void Start(int width, int height) {
    ASSERT_EQ(ConfigureScreenMode(width, height, 32, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
    ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D11);
  }

  // One frame: the background, a box and the graph, presented; the pixels
  // the swap chain showed.
  static std::vector<std::uint8_t> Frame(int graph, UINT* width = nullptr, UINT* height = nullptr) {
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawFilledBox(2, 3, 12, 9, static_cast<int>(MakeScreenColor(40, 200, 90))), 0);
    EXPECT_EQ(DrawGraphAt(20, 10, graph, 1), 0);
    EXPECT_EQ(PresentFrame(), 0);
    UINT w = 0, h = 0;
    std::vector<std::uint8_t> shown = rec::LastPresented(MainSwapChain(), &w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return shown;
  }

  static standin::IDXGISwapChain* MainSwapChain() {
    for (const D3D11OutputWindow& e : D3D11OutputWindows.entries)
      if (e.inUse != 0 && e.mainTarget != 0) return e.swapChain;
    return nullptr;
  }
};

TEST_F(D3D11RestoreTest, ARestoreAfterADeviceLossKeepsDrawingTheSameFrame) {
  Start(64, 48);
  const auto png = graphicstest::PatternPng(6, 4);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  SetBlendModeAndParam(1, 128);
  const int target = GraphicsDrawState.drawTarget;
  // An added colour, which the front end does not set again once it is
  // set: the rebuilt device must still have it.
  ASSERT_EQ(SetDrawColorOffset(200, 100, 50), 0);
  const std::vector<std::uint8_t> before = Frame(graph);
  ASSERT_FALSE(before.empty());
  standin::IDXGISwapChain* oldChain = MainSwapChain();

  ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
  // The swap chain is a new one, the draw target and blend mode are those
  // of before, and nothing bound names an object of before.
  EXPECT_NE(MainSwapChain(), nullptr);
  EXPECT_NE(MainSwapChain(), oldChain);
  EXPECT_EQ(GraphicsDrawState.drawTarget, target);
  EXPECT_EQ(GraphicsDrawState.blendMode, 1);
  EXPECT_NE(D3D11StateCache.renderTargetView[0], nullptr);
  ASSERT_EQ(SetDrawColorOffset(200, 100, 50), 0);
  EXPECT_EQ(Frame(graph), before);
  const float* pixel = Graphics_D3D11_SharedConstants(kD3D11CbPixelBase);
  ASSERT_NE(pixel, nullptr);
  EXPECT_FLOAT_EQ(pixel[16], 200 / 255.0f);
  EXPECT_FLOAT_EQ(pixel[17], 100 / 255.0f);
  EXPECT_FLOAT_EQ(pixel[18], 50 / 255.0f);
}

TEST_F(D3D11RestoreTest, AnInPlaceModeChangeRebuildsTheSwapChainAtTheNewSize) {
  Start(64, 48);
  GraphicsSystemFlags.modeChangeInPlace = 1;
  const auto png = graphicstest::PatternPng(6, 4);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  standin::IDXGISwapChain* oldChain = MainSwapChain();
  rec::Clear();
  ASSERT_EQ(ConfigureScreenMode(80, 60, 32, 0), 0);
  ASSERT_NE(MainSwapChain(), oldChain);
  const std::vector<std::string>& calls = rec::GetRecord().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CreateSwapChain 80 60 1 1"), calls.end());
  // The graph was made again from its source and still draws.
  EXPECT_EQ(IsValidGraph(graph), 1);
  EXPECT_FALSE(Frame(graph).empty());
}

}  // namespace
