// Ambient occlusion with a depth graph, as a game reaches it: the library
// started on the Direct3D 11 record device, drawable graphs made and
// filled through the library's calls, and the filter run by
// ApplyGraphFilterBlt. The graph's own depth buffer is read by the filter's
// shaders; the record device's bodies compute the occlusion.
#include <stdlib.h>

#include <vector>

#include "DxBaseImage.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxModel.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Library/Window/WindowTestFixture.h"
#include "Windows/DxGraphicsTextureSets.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
namespace rec = standin::d3d11record;

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr int kGrey = 200;

class D3D11DepthGraphFilterTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetLibrary();
    setenv("STANDIN_GRAPHICS_DEVICE", "record-d3d11", 1);
    standin::ApplyRecordGraphicsDeviceSetting();
    unsetenv("STANDIN_GRAPHICS_DEVICE");
    WindowState.windowMode = 1;
    ASSERT_EQ(SetUseHardwareRenderer(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D11);
  }
  void TearDown() override {
    TerminateLibrary();
    ResetLibrary();
    rec::Unregister();
    WindowFixture::TearDown();
  }
  static void ResetLibrary() {
    LibraryStartup_ResetForTests();
    MV1_ResetCoreState();
    Graphics_ResetForTests();
  }

  // Red of the graph's pixel, read back from the device.
  static int RedAt(int graph, int x, int y) {
    BASEIMAGE shown{};
    if (BaseImage_CreateXRGB8(1, 1, &shown) != 0) return -1;
    SelectDrawTarget(graph);
    const int read = CopyDrawTargetToBaseImage(x, y, x + 1, y + 1, &shown, 0, 0);
    SelectDrawTarget(DX_SCREEN_BACK);
    int red = -1, green = 0, blue = 0, alpha = 0;
    if (read == 0) BaseImage_GetPixel(&shown, 0, 0, &red, &green, &blue, &alpha);
    BaseImage_Free(&shown);
    return red;
  }

  // Stands in for a 3-D draw into the graph, which no library call makes:
  // the left half of its depth buffer near (0.25), the right half far (1.0).
  static void StepTheDepth(int graph) {
    const GraphHandleData* data = GetGraphHandleData(graph);
    ASSERT_NE(data, nullptr);
    auto* set = static_cast<D3D11TextureSet*>(data->image->pieces[0].texture);
    ASSERT_NE(set->depthTexture, nullptr);
    standin::UINT pitch = 0;
    std::vector<std::uint8_t> bytes = rec::ReadSubresource(set->depthTexture, 0, &pitch, nullptr, 0);
    ASSERT_FALSE(bytes.empty());
    for (std::size_t row = 0; row * pitch < bytes.size(); ++row) {
      for (int x = 0; x < kWidth / 2; ++x) {
        const std::uint16_t near = 0x4000;  // 0.25 in 16 bits
        bytes[row * pitch + x * 2] = near & 0xFF;
        bytes[row * pitch + x * 2 + 1] = near >> 8;
      }
    }
    ASSERT_TRUE(rec::WriteSubresource(set->depthTexture, 0, bytes, 0));
  }

  // The occlusion run: the depth graph is its colour graph too; black
  // occlusion at full ratio, 16-pixel radius, small bias, full strength.
  static int Occlude(int source, int dest, int depth) {
    return ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::SSAO), depth, 16.0, 0.01, 1.0, 0.0,
                               0x000000, 1.0);
  }
};

TEST_F(D3D11DepthGraphFilterTest, TheDepthOfADrawableGraphIsReadByTheOcclusion) {
  const int source = CreateDrawableGraph(kWidth, kHeight, 1);
  const int depth = CreateDrawableGraph(kWidth, kHeight, 1);
  const int dest = CreateDrawableGraph(kWidth, kHeight, 1);
  ASSERT_GT(source, 0);
  ASSERT_GT(depth, 0);
  ASSERT_GT(dest, 0);
  ASSERT_EQ(FillGraphColor(depth, kGrey, kGrey, kGrey, 255), 0);

  // A flat depth buffer (as every library draw leaves it) occludes nothing:
  // the destination takes the colour graph's pixels everywhere.
  ASSERT_EQ(FillGraphColor(dest, 10, 20, 30, 255), 0);
  ASSERT_EQ(Occlude(source, dest, depth), 0);
  for (int x : {0, kWidth / 2, kWidth - 1}) EXPECT_EQ(RedAt(dest, x, kHeight / 2), kGrey) << x;

  // A step in depth darkens the far side next to it, and nothing far from it.
  StepTheDepth(depth);
  ASSERT_EQ(FillGraphColor(dest, 10, 20, 30, 255), 0);
  ASSERT_EQ(Occlude(source, dest, depth), 0);
  EXPECT_EQ(RedAt(dest, 2, kHeight / 2), kGrey);
  EXPECT_EQ(RedAt(dest, kWidth - 3, kHeight / 2), kGrey);
  const int edge = RedAt(dest, kWidth / 2, kHeight / 2);
  EXPECT_GE(edge, 0);
  EXPECT_LT(edge, kGrey - 20);
}

}  // namespace
