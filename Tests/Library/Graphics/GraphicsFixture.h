// The graphics front end started on a 640 x 480, 32-bit screen, either on
// the software back end or on the recording device.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxSystem.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/RecordingGraphicsBackend.h"

namespace graphicstest {

class GraphicsFrontEnd : public ::testing::Test {
 protected:
  logtest::LogCapture logFile_;
  std::unique_ptr<testsupport::RecordingGraphicsBackend> device_;

  // Device capabilities for the recording back end; tests set them before
  // calling StartDevice.
  void StartSoftware() { Start(false); }
  void StartDevice(int maxTextureSize = 256, int textureSizeRule = 0) { Start(true, maxTextureSize, textureSizeRule); }

  void SetUp() override {
    GameLib::ASyncLoad_ResetForTests();
    GameLib::Handle_ResetForTests();
    GameLib::Graphics_ResetForTests();
  }
  void TearDown() override {
    // Loader threads first: a job must not run while the types go.
    GameLib::SetUseASyncLoad(0);
    GameLib::ASyncLoad_ResetForTests();
    GameLib::Graphics_ResetForTests();
    device_.reset();
    GameLib::Handle_ResetForTests();
  }

 private:
  void Start(bool device, int maxTextureSize = 0, int textureSizeRule = 0) {
    using namespace GameLib;
    Graphics_ResetForTests();
    ScreenModeSettings.screenWidth = 640;
    ScreenModeSettings.screenHeight = 480;
    ScreenModeSettings.colorBits = 32;
    if (device) {
      device_ = std::make_unique<testsupport::RecordingGraphicsBackend>();
      GraphicsSystemFlags.maxTextureSize = maxTextureSize;
      GraphicsSystemFlags.textureSizeRule = textureSizeRule;
    }
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    ASSERT_EQ(Graphics_ResetDrawState(), 0);
    if (device_) device_->Clear();
  }
};

}  // namespace graphicstest
