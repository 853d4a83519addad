// A clean window layer on a headless host for each test: the window record,
// the stand-in's windows and queues, the text-input buffer, the sound pause
// state and the graphics link all start from zero, and the library log goes
// to a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxMovie.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "Library/Core/LogTestUtil.h"
#include "Support/HeadlessHost.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Window/WindowManager.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

namespace windowtest {

// A drawable graph of width x height with `levels` mip levels, made as the
// library's own callers make one (the public calls give one level).
inline int DrawableGraphWithLevels(int width, int height, int levels) {
  GameLib::GraphSetupParams params;
  GameLib::Graphics_InitGraphSetupParams(&params);
  params.drawable = 1;
  params.drawableMipLevels = levels;
  const int graph = GameLib::Graphics_CreateGraphFromSetupParams(params, width, height, 0, 0, 0);
  GameLib::Graphics_ReleaseGraphSetupParams(&params);
  return graph;
}

class WindowFixture : public ::testing::Test {
 protected:
  // Class lock files go to the test's own folder, so that test programs
  // running side by side never see each other's windows.
  void SetUp() override {
    ResetAll();
    standin::window::SetLockFolderForTesting(log_.Folder());
  }
  void TearDown() override {
    ResetAll();
    standin::window::SetLockFolderForTesting("");
  }

  static void ResetAll() {
    GameLib::Window_ResetForTests();
    GameLib::TextInput_ResetForTests();
    GameLib::Sound_ResetForTests();
    GameLib::Input_ResetForTests();
    GameLib::Graphics_ReleaseDisplayInfo();
    GameLib::GraphicsWindowLink = GameLib::GraphicsWindowLinkRecord{};
    GameLib::Graphics_ResetScreenForTests();
    GameLib::GraphicsDrawState.drawTarget = GameLib::DX_SCREEN_BACK;
    GameLib::MoviePauseState = GameLib::MoviePauseStateRecord{};
    GameLib::LibraryRunState = GameLib::LibraryRunStateRecord{};
    GameLib::ClearQuitFlag();
    standin::window::ResetWindowState();
    standin::ResetUser32State();
  }

  // Everything stored in the input character buffer, oldest first.
  static std::u16string TakeStoredChars() {
    std::u16string stored;
    char16_t units[2] = {};
    for (int n; (n = GameLib::TakeInputChar(units)) != 0;) stored.append(units, static_cast<std::size_t>(n));
    return stored;
  }

  // Starts the graphics as the program starts them, on a window of
  // `width` x `height` and `colorBits`: on the record device that
  // `recordDevice` names as STANDIN_GRAPHICS_DEVICE does, or with the
  // software renderer when null. `d3d9Options`, when given, replaces the
  // Direct3D 9 record device's options (multisampling, say). `beforeWindow`
  // makes the settings a program makes before the library starts (a display
  // or the small-screen emulation), once the screen mode is configured.
  static void StartGraphics(const char* recordDevice, int colorBits = 32, int width = 640, int height = 480,
                            const standin::d3d9record::Options* d3d9Options = nullptr,
                            const std::function<void()>& beforeWindow = {}) {
    using namespace GameLib;
    Handle_ResetForTests();
    Graphics_ResetForTests();
    WinAPI_ReleaseFunctions();
    WinAPI_LoadFunctions();
    // The image module's tables (premultiplying and its inverse, the
    // movie conversion's) come up before the graphics, as in the library's
    // start-up; the premultiplied filters and blends read them.
    StartupBaseImageSystem();
    if (recordDevice != nullptr) {
      setenv("STANDIN_GRAPHICS_DEVICE", recordDevice, 1);
      if (standin::ApplyRecordGraphicsDeviceSetting() == standin::RecordGraphicsDevice::D3D9 &&
          d3d9Options != nullptr) {
        standin::d3d9record::Options options = *d3d9Options;
        options.keepJournal = false;
        standin::d3d9record::Register(options);
      }
      unsetenv("STANDIN_GRAPHICS_DEVICE");
    }
    WindowState.windowMode = 1;
    ASSERT_EQ(SetUseHardwareRenderer(recordDevice != nullptr ? 1 : 0), 0);
    ASSERT_EQ(ConfigureScreenMode(width, height, colorBits, 0), 0);
    if (beforeWindow) beforeWindow();
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
  }
  // Ends what StartGraphics started and takes the record devices away.
  static void EndGraphics() {
    using namespace GameLib;
    Graphics_Shutdown();
    ShutdownBaseImageSystem();
    Graphics_ResetForTests();
    standin::d3d11record::Unregister();
    standin::d3d9record::Unregister();
    standin::d3d9record::UnregisterDirectDraw();
    Handle_ResetForTests();
    LibraryRunState = LibraryRunStateRecord{};
    EndMainWindow();
    WinAPI_ReleaseFunctions();
  }

  logtest::LogCapture log_;
  testsupport::ScopedHeadlessHost host_;
};

}  // namespace windowtest
