// The Direct3D 9 back end started on the record device: a 640 x 480,
// 32-bit window on a fake clock (the vertical-blank calibration and the
// read-method timing then take no real time), with the log captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "Library/Core/LogTestUtil.h"
#include "Support/FakeClock.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsDDraw.h"
#include "Windows/DxWindow.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace d3d9starttest {

namespace rec = standin::d3d9record;

class D3D9StartFixture : public ::testing::Test {
 protected:
  testsupport::FakeClock clock_;
  std::unique_ptr<logtest::LogCapture> log_;

  void SetUp() override {
    using namespace GameLib;
    Graphics_D3D9_ResetForTests();
    DDraw_ResetForTests();
    log_.reset();
    log_ = std::make_unique<logtest::LogCapture>();
    Graphics_ResetSystemStateForTests();
    WindowState.windowMode = 1;
    ScreenModeSettings.screenWidth = 640;
    ScreenModeSettings.screenHeight = 480;
    ScreenModeSettings.colorBits = 32;
    SetLogOutput(1);
    rec::RegisterDirectDraw({60});
  }
  void TearDown() override {
    using namespace GameLib;
    Graphics_D3D9_End();
    Graphics_D3D9_ResetForTests();
    DDraw_ResetForTests();
    EXPECT_EQ(rec::LiveObjects(), 0) << "record objects left alive";
    rec::Unregister();
    rec::UnregisterDirectDraw();
    Graphics_ResetSystemStateForTests();
    WindowState.windowMode = 0;
  }

  int Start(const rec::Options& options = rec::DefaultOptions()) {
    rec::Register(options);
    return GameLib::Graphics_D3D9_Startup();
  }

  // The calls of the record journal that start with one of the prefixes.
  static std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& call : rec::GetRecord().calls)
      for (const char* p : prefixes)
        if (call.rfind(p, 0) == 0) {
          out.push_back(call);
          break;
        }
    return out;
  }
  bool Logged(const std::string& text) const { return log_->Contains(text); }
};

}  // namespace d3d9starttest
