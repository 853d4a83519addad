// The Direct3D 11 back end started on the stand-in's record device, with
// the platform dispatch pointing at it, a 64 x 64 draw region, no tint and
// no blending. Tests read what the device recorded.
#pragma once

#include <gtest/gtest.h>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxMemImg.h"
#include "Support/D3D11DeviceStart.h"
#include "Support/TestRasterizer.h"
#include "Windows/DxGraphicsD3D11.h"
#include "standin/d3d11record.h"

namespace graphicstest {

class DeviceFixture : public ::testing::Test {
 public:
  static constexpr int kSize = 64;

 protected:
  void SetUp() override { StartDevice(); }

  void StartDevice(standin::d3d11record::Options options = {}) {
    using namespace GameLib;
    Graphics_ResetForTests();
    standin::d3d11record::Register(options);
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    GraphicsApiSelector = kGraphicsApiD3D11;
    GraphicsSystemFlags.deviceInUse = 1;
    ScreenModeSettings.screenWidth = kSize;
    ScreenModeSettings.screenHeight = kSize;
    SetRegion(0, 0, kSize, kSize);
    GraphicsDrawState.tint = 0xFFFFFF;
    ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
    Graphics_RefreshDrawColor();
    standin::d3d11record::Clear();
  }

  void TearDown() override {
    GameLib::Graphics_ResetForTests();
    standin::d3d11record::Unregister();
  }

  static void SetRegion(int left, int top, int right, int bottom) {
    GameLib::GraphicsDrawState.drawRegion = standin::RECT{left, top, right, bottom};
  }

  static standin::d3d11record::Record& Record() { return standin::d3d11record::GetRecord(); }

  // Draws what the batch holds, then rasterises every draw of the record.
  static testsupport::CoverageGrid Rasterize(int width = kSize, int height = kSize) {
    GameLib::Graphics_FlushVertices(0);
    testsupport::CoverageGrid grid(width, height);
    grid.Draws(Record().draws);
    return grid;
  }
};

}  // namespace graphicstest
