// Before a restore the Direct3D 11 back end lets go of what hangs on
// handles: the textures of every device graph go back through the back end
// in use, and the batch forgets the views it had bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxGraphics.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Device.h"

namespace {

using namespace GameLib;

class D3D11HandleReleaseTest : public graphicstest::GraphLoadTestBase {};

TEST_F(D3D11HandleReleaseTest, GraphTexturesAreReleasedAndTheBatchForgetsItsViews) {
  StartDevice(1024, 1);
  const auto png = graphicstest::PatternPng(6, 4);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  const int liveBefore = device_->liveTextures;
  ASSERT_GT(liveBefore, 0);
  D3D11Batch.textureView = reinterpret_cast<standin::ID3D11ShaderResourceView*>(&D3D11Batch);
  device_->Clear();

  EXPECT_EQ(Graphics_D3D11_ReleaseHandleDeviceObjects(), 0);
  EXPECT_EQ(device_->Calls("ReleaseImageTextures"), std::vector<std::string>{"ReleaseImageTextures 6 4 1"});
  EXPECT_LT(device_->liveTextures, liveBefore);
  EXPECT_EQ(D3D11Batch.textureView, nullptr);
  EXPECT_EQ(D3D11Batch.textureChanged, 1);
  // The graph itself stays; only its device objects went.
  EXPECT_EQ(IsValidGraph(graph), 1);
}

}  // namespace
