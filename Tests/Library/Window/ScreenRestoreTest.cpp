// The platform end of the screen on the headless host: display-mode changes
// against a scripted list of modes (a refused rate, a refused depth, the
// software renderer's 32-bit retry), the software restore, the present in
// full-screen scaling, the front-screen timer's checks, and the choice of
// back end as a table of registered modules and settings.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxMemImgShape.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/FakeClock.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsDDraw.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

namespace GameLib {
void CALLBACK FrontScreenRedrawTimerProc(standin::HWND, standin::UINT, standin::UINT_PTR, standin::DWORD);
}

namespace {

using namespace GameLib;
using standin::host::DisplayInfo;
using standin::host::DisplayMode;

DisplayInfo Display(int width, int height, int bits, std::vector<DisplayMode> modes) {
  DisplayInfo d;
  d.width = width;
  d.height = height;
  d.bitsPerPixel = bits;
  d.modes = std::move(modes);
  return d;
}

class ScreenRestoreTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    Graphics_ResetForTests();
    standin::d3d11record::Unregister();
    standin::d3d9record::Unregister();
    DDraw_ResetForTests();
    standin::d3d9record::UnregisterDirectDraw();
    Handle_ResetForTests();
    LibraryRunState = LibraryRunStateRecord{};
    EndMainWindow();
    WindowFixture::TearDown();
  }

  // A 64 x 48 window with the graphics started, the library running and
  // the window active.
  void StartActiveWindow() {
    ASSERT_EQ(ConfigureScreenMode(64, 48, 32, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
    WindowState.active = 1;
  }

  void Screen(int width, int height, int bits, int rate, int scaling) {
    Graphics_ReleaseDisplayInfo();
    ScreenModeSettings = ScreenModeSettingsRecord{};
    ScreenModeSettings.screenWidth = width;
    ScreenModeSettings.screenHeight = height;
    ScreenModeSettings.colorBits = bits;
    ScreenModeSettings.refreshRate = rate;
    ScreenModeSettings.scalingModeAsked = scaling;
    ScreenRestoreState = ScreenRestoreStateRecord{};
  }
};

// ---- The display-mode change ----

TEST_F(ScreenRestoreTest, TheDisplayModeChangeRetriesWithoutTheRateAndForSoftwareAt32Bits) {
  struct Case {
    const char* what;
    DisplayInfo display;
    int bits, rate, scaling;
    int softwareOnly;
    int result;
    int rateAfter;
    const char* logged;
  };
  const DisplayInfo only59 = Display(1920, 1080, 32, {{640, 480, 32, 59}, {1920, 1080, 32, 60}});
  const Case cases[] = {
      {"the rate asked for", Display(1920, 1080, 32, {{640, 480, 32, 60}}), 32, 60, 2, 0, 0, 60, "成功しました"},
      {"a 60 Hz mode offered at 59 Hz", only59, 32, 60, 2, 0, 0, 0, "成功しました"},
      // A display without 16-bit modes takes a 16-bit screen at its own 32
      // bits, whichever renderer draws.
      {"a 16-bit screen on a 32-bit display", Display(640, 480, 32, {{640, 480, 32, 60}}), 16, 0, 2, 0, 0, 0,
       "成功しました"},
      {"the software renderer takes 32 bits", Display(640, 480, 32, {{640, 480, 32, 60}}), 16, 0, 2, 1, 0, 0,
       "成功しました"},
      {"a depth the display refuses", Display(640, 480, 32, {{640, 480, 32, 60}}), 8, 0, 2, 0, -1, 0,
       "画面モードの変更に失敗しました"},
      // The desktop's depth is chosen in mode 0: 24 bits are refused before
      // anything is changed.
      {"a 24-bit desktop", Display(640, 480, 24, {{640, 480, 24, 60}}), 32, 0, 0, 0, -1, 0,
       "ZOvazezが対応していない画面カラーモードが指定されました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.host().SetDisplays({c.display});
    Screen(640, 480, c.bits, c.rate, c.scaling);
    GraphicsSystemFlags.softwareOnlyRequested = c.softwareOnly;
    EXPECT_EQ(Graphics_ChangeDisplayMode(), c.result);
    EXPECT_EQ(ScreenModeSettings.refreshRate, c.rateAfter);
    EXPECT_TRUE(log_.Contains(c.logged));
    EXPECT_EQ(ScreenRestoreState.displayModeChanged, c.result == 0 ? 1 : 0);
    EXPECT_EQ(ScreenRestoreState.flipsToPlaceWindow, c.result == 0 ? 10 : 0);
  }
  EXPECT_TRUE(log_.Contains("画面モードの変更処理を開始します 640 x 480  16 bit "));
  EXPECT_EQ(GetLogIndent(), 0);
}

TEST_F(ScreenRestoreTest, TheSoftwareRestoreStoresANewModeAndSetsItFullScreen) {
  testsupport::FakeClock clock;
  standin::d3d9record::RegisterDirectDraw({60});
  host_.host().SetDisplays({Display(1920, 1080, 32, {{800, 600, 32, 60}, {1920, 1080, 32, 60}})});
  Screen(640, 480, 32, 0, 2);
  ScreenModeSettings.scalingModeInEffect = 3;
  // Window mode: the values are taken, no display mode is set.
  EXPECT_EQ(Graphics_RestoreOrChangeSystem(1, 800, 600, 32, 0), 0);
  EXPECT_EQ(std::make_pair(ScreenModeSettings.screenWidth, ScreenModeSettings.screenHeight), std::make_pair(800, 600));
  EXPECT_EQ(ScreenModeSettings.scalingModeInEffect, 2);
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 0);
  // Full screen: the display takes 800 x 600 at 32 bits but has no 16-bit
  // mode at all.
  WindowState.windowMode = 0;
  EXPECT_EQ(Graphics_RestoreOrChangeSystem(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 1);
  EXPECT_EQ(Graphics_RestoreOrChangeSystem(1, 800, 600, 16, 0), 0);
  EXPECT_EQ(GetScreenColorBits(), 32);
  // Without a back end there are no device objects to release.
  EXPECT_EQ(Graphics_ReleaseDeviceObjects(), -2);
}

// The software restore makes the vertical-blank object again and measures
// the blank. The object only paces the presents: when it cannot be made the
// failure is logged and the restore goes on and sets the display mode, as
// the start does, on the platform's road and the library's alike.
TEST_F(ScreenRestoreTest, TheSoftwareRestoreGoesOnWithoutTheVerticalBlankObject) {
  testsupport::FakeClock clock;
  host_.host().SetDisplays({Display(1920, 1080, 32, {{640, 480, 32, 60}, {1920, 1080, 32, 60}})});
  Screen(640, 480, 32, 0, 2);
  WindowState.windowMode = 0;
  EXPECT_EQ(Graphics_RestoreOrChangeSystem(0, 0, 0, 0, 0), 0);
  EXPECT_FALSE(DDraw_IsLoaded());
  EXPECT_TRUE(log_.Contains("オブジェクトの取得に失敗しました"));
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 1);
  ScreenRestoreState.displayModeChanged = 0;
  EXPECT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 1);

  standin::d3d9record::RegisterDirectDraw({60});
  EXPECT_EQ(Graphics_RestoreOrChangeSystem(0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(DDraw_IsLoaded());
  EXPECT_NEAR(static_cast<double>(DirectDrawVSync.period), 166'667.0, 2.0);
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 1);
}

// ---- The present ----

TEST_F(ScreenRestoreTest, FullScreenScalingPutsTheScreenIntoTheScaledRectangle) {
  host_.host().SetDisplays({Display(256, 128, 32, {{256, 128, 32, 60}, {64, 32, 32, 60}})});
  WindowState.windowMode = 0;
  ASSERT_EQ(ConfigureScreenMode(64, 48, 32, 0), 0);
  ScreenModeSettings.scalingModeAsked = 3;
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(Graphics_Startup(), 0);
  LibraryRunState.initialized = 1;
  ASSERT_EQ(Graphics_SelectDisplayMode(), 0);
  ScreenRestoreState.flipsToPlaceWindow = 2;
  DrawFilledBox(0, 0, 64, 48, static_cast<int>(MakeScreenColor(0, 0, 255)));
  DrawFilledBox(0, 0, 8, 8, static_cast<int>(MakeScreenColor(255, 0, 0)));
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(ScreenRestoreState.flipsToPlaceWindow, 1);
  // 64 x 48 into 256 x 128 keeping its shape: 170 x 128 from x = 43.
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  EXPECT_EQ((std::vector<int>{s.destLeft, s.destTop, s.destRight, s.destBottom}), (std::vector<int>{43, 0, 213, 128}));
  const auto frame = host_.LastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
  ASSERT_GE(frame.width, 213);
  ASSERT_GE(frame.height, 128);
  EXPECT_EQ(frame.Pixel(44, 1), 0xFF0000u);
  EXPECT_EQ(frame.Pixel(100, 100), 0x0000FFu);
  EXPECT_EQ(frame.Pixel(212, 127), 0x0000FFu);
}

// The software renderer in exclusive full screen keeps a DirectDraw object
// for its blank waits: losing the foreground then gives the desktop its
// composition back (a game switched it off).
TEST_F(ScreenRestoreTest, LosingTheForegroundInExclusiveFullScreenTurnsCompositionBackOn) {
  host_.host().SetDisplays({Display(640, 480, 32, {{640, 480, 32, 60}})});
  standin::d3d9record::RegisterDirectDraw({60});
  WindowState.windowMode = 0;
  ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 0), 0);
  ScreenModeSettings.scalingModeAsked = 2;
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(Graphics_Startup(), 0);
  LibraryRunState.initialized = 1;
  ASSERT_EQ(IsExclusiveFullScreen(), 1);
  ASSERT_NE(Graphics_GetDirectDraw7(), nullptr);
  ASSERT_EQ(SetDesktopComposition(0), 0);
  WindowState.active = 1;
  standin::SendMessageW(WindowState.mainWindow, standin::WM_ACTIVATE, standin::WA_INACTIVE, 0);
  EXPECT_EQ(WindowState.compositionOff, 0);
}

// ---- The front-screen timer ----

TEST_F(ScreenRestoreTest, TheFrontScreenTimerRepaintsOnlyAnActiveWindowDrawnToTheFrontScreen) {
  struct Case {
    const char* what;
    int target, active, shaderTarget;
    int redraws;
  };
  const Case cases[] = {
      {"front screen, active", DX_SCREEN_FRONT, 1, 0, 1},
      {"front screen, inactive", DX_SCREEN_FRONT, 0, 0, 0},
      {"back screen", DX_SCREEN_BACK, 1, 0, 0},
      {"a shader render target bound", DX_SCREEN_FRONT, 1, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphicsWindowLink.redraws = 0;
    GraphicsDrawState.drawTarget = c.target;
    GraphicsDrawState.renderTarget[1] = c.shaderTarget;
    WindowState.active = c.active;
    FrontScreenRedrawTimerProc(nullptr, 0, 32767, 0);
    EXPECT_EQ(GraphicsWindowLink.redraws, c.redraws);
  }
}

TEST_F(ScreenRestoreTest, DrawingToTheFrontScreenRepaintsTheWindowEvery32MillisecondsUntilTheTargetChanges) {
  testsupport::FakeClock clock;
  ASSERT_NO_FATAL_FAILURE(StartActiveWindow());
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_FRONT), 0);
  const standin::host::WindowId window = host_.SingleWindow();
  const std::uint64_t shownBefore = host_.Window(window)->presentedFrames;
  const std::uint64_t framesBefore = host_.PresentedFrames();
  GraphicsWindowLink.redraws = 0;
  for (int tick = 1; tick <= 3; ++tick) {
    clock.AdvanceMilliseconds(32);
    ProcessWindowMessages();
    EXPECT_EQ(GraphicsWindowLink.redraws, tick);
  }
  // The repaints reach the window, but they are not frames of the program's
  // own: frame numbers (captures, the frame limit) do not move.
  EXPECT_GE(host_.Window(window)->presentedFrames, shownBefore + 3);
  EXPECT_EQ(host_.PresentedFrames(), framesBefore);
  // Back to the back screen: the next tick ends the timer without a repaint.
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  for (int tick = 0; tick < 3; ++tick) {
    clock.AdvanceMilliseconds(32);
    ProcessWindowMessages();
  }
  EXPECT_EQ(GraphicsWindowLink.redraws, 3);
}

// Maximised without stretching, the software flip shows the zoomed picture
// centred in the larger client area; the cursor moved to a drawing point
// lands on that point's pixels.
TEST_F(ScreenRestoreTest, TheCursorGoesWhereTheSoftwareFlipShowsTheDrawingPoint) {
  ASSERT_NO_FATAL_FAILURE(StartActiveWindow());
  ASSERT_EQ(Graphics_IsDeviceDrawing(), 0);
  ASSERT_EQ(SetWindowResizable(1, 0), 0);
  ASSERT_EQ(SetWindowZoomRate(2.0), 0);
  ASSERT_EQ(SetWindowMaximizedFlag(1), 0);
  ASSERT_EQ(GetWindowMaximizedFlag(), 1);
  // Point sampling: the drawing point's pixel shows as a 2 x 2 block.
  SetScreenScaleFilter(1, 0);
  standin::RECT client{};
  ASSERT_TRUE(standin::GetClientRect(WindowState.mainWindow, &client));
  ASSERT_GT(client.right, 128 + 20);
  ASSERT_GT(client.bottom, 96 + 20);
  DrawFilledBox(0, 0, 64, 48, static_cast<int>(MakeScreenColor(0, 0, 255)));
  DrawFilledBox(10, 20, 11, 21, static_cast<int>(MakeScreenColor(255, 0, 0)));
  ASSERT_EQ(PresentFrame(), 0);
  ASSERT_EQ(MoveMouseCursor(10, 20), 0);
  standin::POINT cursor{};
  ASSERT_TRUE(standin::GetCursorPos(&cursor));
  const int x = cursor.x - WindowState.clientRect.left;
  const int y = cursor.y - WindowState.clientRect.top;
  EXPECT_EQ(x, (client.right - 128) / 2 + 20);
  EXPECT_EQ(y, (client.bottom - 96) / 2 + 40);
  const auto frame = host_.LastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
  ASSERT_GT(frame.width, x + 1);
  ASSERT_GT(frame.height, y + 1);
  EXPECT_EQ(frame.Pixel(x, y), 0xFF0000u);
  EXPECT_EQ(frame.Pixel(x + 1, y + 1), 0xFF0000u);
  EXPECT_EQ(frame.Pixel(x + 2, y), 0x0000FFu);
  int readX = 0, readY = 0;
  GetMouseClientPosition(&readX, &readY);
  EXPECT_EQ(readX, 10);
  EXPECT_EQ(readY, 20);
}

// On Direct3D 9 the back end starts the same timer, and its ticks follow
// the same rules: a repaint only while the front screen is the target, the
// window active and not layered; an inactive window keeps the timer going;
// a layered window or another target stops it for good (until the front
// screen is selected again).
TEST_F(ScreenRestoreTest, OnDirect3D9TheFrontScreenTimerRepaintsOnlyWhileTheFrontScreenIsDrawnTo) {
  testsupport::FakeClock clock;
  standin::d3d9record::Register();
  standin::d3d9record::RegisterDirectDraw({60});
  ASSERT_NO_FATAL_FAILURE(StartActiveWindow());
  ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D9);
  auto tick = [&] {
    clock.AdvanceMilliseconds(32);
    ProcessWindowMessages();
  };
  struct Step {
    const char* what;
    void (*before)();
    int redraws;  // counted from the selection of the front screen
  };
  const Step steps[] = {
      {"front screen, active", [] {}, 1},
      {"again", [] {}, 2},
      {"inactive", [] { WindowState.active = 0; }, 2},
      {"active again", [] { WindowState.active = 1; }, 3},
      {"layered", [] { WindowState.layeredWindow = 1; }, 3},
      {"no longer layered, but the timer is gone", [] { WindowState.layeredWindow = 0; }, 3},
      {"front screen selected again", [] { SelectDrawTarget(DX_SCREEN_FRONT); }, 4},
      {"back screen", [] { SelectDrawTarget(DX_SCREEN_BACK); }, 4},
      {"and later", [] {}, 4},
  };
  // The pump keeps going while the window is inactive.
  ASSERT_EQ(SetRunInBackground(1), 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_FRONT), 0);
  GraphicsWindowLink.redraws = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    tick();
    EXPECT_EQ(GraphicsWindowLink.redraws, s.redraws);
  }
  Graphics_Shutdown();
}

// ---- The choice of back end ----

TEST_F(ScreenRestoreTest, TheBackEndIsChosenByTheRegisteredModulesAndTheSettings) {
  enum Module { kNone, kRecord, kRecordRefusing };
  struct Case {
    const char* what;
    Module module;
    int softwareOnly, direct3D11Allowed;
    int selector;
  };
  const Case cases[] = {
      {"no Direct3D module", kNone, 0, 1, kGraphicsApiNone},
      {"the record device", kRecord, 0, 1, kGraphicsApiD3D11},
      {"a device that cannot be made", kRecordRefusing, 0, 1, kGraphicsApiNone},
      {"software asked for", kRecord, 1, 1, kGraphicsApiNone},
      {"Direct3D 11 forbidden, Direct3D 9 failing", kRecord, 0, 0, kGraphicsApiNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.module != kNone) {
      standin::d3d11record::Options options;
      options.failCreateDevice = c.module == kRecordRefusing;
      standin::d3d11record::Register(options);
    }
    ASSERT_EQ(SetUseHardwareRenderer(c.softwareOnly != 0 ? 0 : 1), 0);
    ASSERT_EQ(Graphics_SetUseDirect3D11(c.direct3D11Allowed), 0);
    ASSERT_EQ(ConfigureScreenMode(64, 64, 32, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
    const bool device = c.selector != kGraphicsApiNone;
    EXPECT_EQ(GraphicsApiSelector, c.selector);
    EXPECT_EQ(IsHardwareRendering(), device ? 1 : 0);
    EXPECT_EQ(Graphics_D3D11_HasDevice(), device);
    EXPECT_EQ(MemImg_IsReady(&SoftwareDrawTargets.screen) != 0, !device);

    // Shapes go where the choice went: the record device, or the software
    // screen.
    standin::d3d11record::Clear();
    ASSERT_EQ(DrawFilledBox(0, 0, 10, 10, static_cast<int>(MakeScreenColor(255, 255, 255))), 0);
    ASSERT_EQ(PresentFrame(), 0);
    if (device) {
      EXPECT_FALSE(standin::d3d11record::GetRecord().draws.empty());
      EXPECT_EQ(Graphics_ReleaseDeviceObjects(), 0);
    } else {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, SoftwareDrawTargets.screen.pixels + 5 * SoftwareDrawTargets.screen.shared->pitch + 5 * 4, 4);
      EXPECT_EQ(pixel & 0xFFFFFFu, 0xFFFFFFu);
    }

    // The settings are fixed once the library runs.
    EXPECT_EQ(Graphics_SetUseDirect3D11(1), -1);
    EXPECT_EQ(SetUseHardwareAcceleration(1), -1);
    EXPECT_EQ(SelectGraphicsApi(1), -1);
    EXPECT_EQ(GraphicsApiSelector, c.selector);

    // The end ends the device and puts the software back end back.
    ASSERT_EQ(Graphics_Shutdown(), 0);
    EXPECT_EQ(GraphicsApiSelector, kGraphicsApiNone);
    EXPECT_FALSE(Graphics_D3D11_HasDevice());
    EXPECT_FALSE(Graphics_Backend().HasDevice());
  }
}

TEST_F(ScreenRestoreTest, SettingsBeforeTheStartSelectTheApiAndKeepTheGdiFlag) {
  EXPECT_EQ(SelectGraphicsApi(4), -1);
  EXPECT_EQ(SelectGraphicsApi(-1), -1);
  EXPECT_EQ(SelectGraphicsApi(1), 0);
  EXPECT_EQ(GraphicsBackendChoice.direct3D11Forbidden, 1);
  EXPECT_EQ(GraphicsBackendChoice.direct3D9Selected, 1);
  EXPECT_EQ(GraphicsSystemFlags.softwareOnlyRequested, 0);
  EXPECT_EQ(SelectGraphicsApi(0), 0);
  EXPECT_EQ(GraphicsSystemFlags.softwareOnlyRequested, 1);
  EXPECT_EQ(SetUseHardwareAcceleration(1), 0);
  EXPECT_EQ(GraphicsSystemFlags.softwareOnlyRequested, 0);
  EXPECT_EQ(SetUseGDI(1), 0);
  EXPECT_EQ(Graphics_GetUseGDIFlag(), 1);
}

}  // namespace
