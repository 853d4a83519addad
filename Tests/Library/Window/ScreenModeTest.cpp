// The screen module on the headless host: the flip shows the software
// screen in the main window (what the host captured equals the screen's
// pixels), the choice of a full-screen display mode from a scripted display
// list, the conversion between window and screen positions, and mode
// changes whose restarts a scripted back end refuses.
#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphicsBackend.h"
#include "DxHandle.h"
#include "DxMemImgShape.h"
#include "DxModel.h"
#include "DxSoftImage.h"
#include "DxSystem.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/FakeClock.h"
#include "Support/FakeFontBackend.h"
#include "Window/User32Features.h"
#include "Windows/DxGraphicsDDraw.h"
#include "Windows/DxGraphicsScreenScaleWin.h"
#include "Windows/DxWindowFeatures.h"
#include "standin/d3d9record.h"

namespace {

using namespace GameLib;
using standin::host::DisplayInfo;
using standin::host::DisplayMode;

DisplayInfo Display(int width, int height, std::vector<DisplayMode> modes) {
  DisplayInfo d;
  d.width = width;
  d.height = height;
  d.modes = std::move(modes);
  return d;
}

// The software back end whose start refuses the screen sizes and depths
// listed, as a device that cannot take those modes would.
class RefusingBackend : public SoftwareGraphicsBackend {
 public:
  std::set<std::pair<int, int>> refusedSizes;
  std::set<int> refusedBits;
  int starts = 0;
  int Startup() override {
    ++starts;
    const bool refused = refusedSizes.count({ScreenModeSettings.screenWidth, ScreenModeSettings.screenHeight}) != 0 ||
                         refusedBits.count(ScreenModeSettings.colorBits) != 0;
    return refused ? -1 : 0;
  }
};

class ScreenModeTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    Graphics_InstallBackend(nullptr);
    Graphics_ResetForTests();
    DDraw_ResetForTests();
    standin::d3d9record::UnregisterDirectDraw();
    Handle_ResetForTests();
    LibraryRunState = LibraryRunStateRecord{};
    EndMainWindow();
    WindowFixture::TearDown();
  }

  // Opens the main window and starts the graphics at the size and depth,
  // with the library counted as running.
  void Start(int width, int height, int bits) {
    ASSERT_EQ(ConfigureScreenMode(width, height, bits, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
  }

  standin::host::HeadlessHost::Frame LastFrame() const {
    return host_.LastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
  }
};

// ---- The picture over an inactive window ----

// A held picture shows while the window is inactive: on a paint (held after
// the window went inactive, before its graph was ever made) and on each
// deactivation, stretched over the screen. The game's own screen is kept
// under it, and the program does not run on in the background for it.
TEST_F(ScreenModeTest, AnInactiveWindowShowsItsHeldPictureOverTheKeptScreen) {
  Start(64, 48, 32);
  const standin::HWND window = WindowState.mainWindow;
  const auto isWhole = [](const standin::host::HeadlessHost::Frame& frame, std::uint32_t colour) {
    if (frame.width != 64 || frame.height != 48) return false;
    for (std::uint32_t pixel : frame.pixels)
      if ((pixel & 0xFFFFFFu) != colour) return false;
    return true;
  };
  DrawFilledBox(0, 0, 64, 48, static_cast<int>(MakeScreenColor(0, 0, 255)));
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_TRUE(isWhole(LastFrame(), 0x0000FFu));

  standin::SendMessageW(window, standin::WM_ACTIVATE, standin::WA_INACTIVE, 0);
  ASSERT_EQ(WindowState.active, 0);
  EXPECT_TRUE(isWhole(LastFrame(), 0x0000FFu));  // nothing held yet
  EXPECT_EQ(DrawInactiveWindowImage(), -1);

  BASEIMAGE picture{};
  ASSERT_EQ(BaseImage_CreateXRGB8(32, 24, &picture), 0);
  BaseImage_Fill(&picture, 255, 0, 0, 255);
  ASSERT_EQ(HoldInactiveWindowImage(&picture), 0);
  std::uint64_t presented = host_.PresentedFrames();
  standin::InvalidateRect(window, nullptr, standin::FALSE);
  standin::UpdateWindow(window);
  EXPECT_GT(host_.PresentedFrames(), presented);
  EXPECT_TRUE(isWhole(LastFrame(), 0xFF0000u));
  EXPECT_EQ(WindowState.runInBackground, 0);

  standin::SendMessageW(window, standin::WM_ACTIVATE, standin::WA_ACTIVE, 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_TRUE(isWhole(LastFrame(), 0x0000FFu));
  presented = host_.PresentedFrames();
  standin::SendMessageW(window, standin::WM_ACTIVATE, standin::WA_INACTIVE, 0);
  EXPECT_GT(host_.PresentedFrames(), presented);
  EXPECT_TRUE(isWhole(LastFrame(), 0xFF0000u));

  // Back in front, the game's screen is what it was.
  standin::SendMessageW(window, standin::WM_ACTIVATE, standin::WA_ACTIVE, 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_TRUE(isWhole(LastFrame(), 0x0000FFu));

  // Drawing into a caller's window, the library shows no picture of its own.
  WindowState.pump.userWindow = 1;
  presented = host_.PresentedFrames();
  EXPECT_EQ(DrawInactiveWindowImage(), 0);
  EXPECT_EQ(host_.PresentedFrames(), presented);
  WindowState.pump.userWindow = 0;
}

// ---- The flip ----

TEST_F(ScreenModeTest, TheFlipShowsTheSoftwareScreenInTheWindow) {
  struct Case {
    int bits;
    double zoom;
  };
  for (const Case c : {Case{32, 1.0}, Case{16, 1.0}, Case{32, 2.0}}) {
    SCOPED_TRACE(c.bits * 10 + static_cast<int>(c.zoom));
    SetUp();
    SetWindowZoomRate(c.zoom);
    // Point sampling: the zoomed picture shows each screen pixel as a block.
    SetScreenScaleFilter(1, 0);
    Start(64, 48, c.bits);
    const std::uint64_t before = host_.PresentedFrames();
    DrawFilledBox(0, 0, 64, 48, static_cast<int>(MakeScreenColor(0, 0, 255)));
    DrawFilledBox(4, 4, 20, 10, static_cast<int>(MakeScreenColor(255, 0, 0)));
    DrawLineSegment(0, 47, 63, 0, static_cast<int>(MakeScreenColor(255, 255, 255)));
    DrawCircleShape(40, 30, 8, static_cast<int>(MakeScreenColor(0, 255, 0)), 1);
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(host_.PresentedFrames(), before + 1);

    const auto frame = LastFrame();
    const int scale = static_cast<int>(c.zoom);
    ASSERT_EQ(frame.width, 64 * scale);
    ASSERT_EQ(frame.height, 48 * scale);
    const MEMIMG& screen = SoftwareDrawTargets.screen;
    int mismatches = 0;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const std::uint8_t* row = screen.pixels + static_cast<std::ptrdiff_t>(y / scale) * screen.shared->pitch;
        std::uint32_t expected = 0;
        if (c.bits == 32) {
          std::memcpy(&expected, row + (x / scale) * 4, 4);
          expected &= 0xFFFFFF;
        } else {
          std::uint16_t v = 0;
          std::memcpy(&v, row + (x / scale) * 2, 2);
          // Only full-scale colours are drawn, which widen exactly.
          expected = (v & 0xF800 ? 0xFF0000u : 0) | (v & 0x07E0 ? 0x00FF00u : 0) | (v & 0x001F ? 0x0000FFu : 0);
        }
        mismatches += frame.Pixel(x, y) == expected ? 0 : 1;
      }
    EXPECT_EQ(mismatches, 0);
    // Hand-checked points: the red box, the blue ground, the green disc.
    EXPECT_EQ(frame.Pixel(5 * scale, 5 * scale), 0xFF0000u);
    EXPECT_EQ(frame.Pixel(60 * scale, 40 * scale), 0x0000FFu);
    EXPECT_EQ(frame.Pixel(40 * scale, 30 * scale), 0x00FF00u);
    TearDown();
  }
}

// The linear scaling of the present: a row of two pixels four times as
// wide weighs them 1/4 and 3/4 between the edge pixels, rounds half a
// level up, and reads 16-bit screens widened to eight bits; any part of the
// picture (the part inside the client area) is that part of the whole.
TEST_F(ScreenModeTest, TheLinearScalingWeighsExactlyAndRoundsHalvesUp) {
  struct Case {
    std::uint32_t left, right;  // the two screen pixels, 32-bit
    std::uint32_t shown[4];
  };
  const Case cases[] = {
      {0x000000, 0xFF0000, {0x000000, 0x400000, 0xBF0000, 0xFF0000}},  // 63.75 and 191.25
      {0x000000, 0x000002, {0x000000, 0x000001, 0x000002, 0x000002}},  // 0.5 and 1.5 round up
      {0x0000FF, 0x00FF00, {0x0000FF, 0x0040BF, 0x00BF40, 0x00FF00}},
  };
  for (const Case& c : cases) {
    const std::uint32_t screen[2] = {c.left, c.right};
    const ScreenImageView view{screen, 8, 2, 1, Graphics_GetScreenColorData(4)};
    std::uint32_t shown[4]{};
    ASSERT_TRUE(Graphics_ScaleScreenLinear(view, 4, 1, standin::RECT{0, 0, 4, 1}, shown, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[i], c.shown[i]) << std::hex << c.left << " " << c.right << " " << i;
  }

  // A 16-bit screen of 5 x 3 scaled to 13 x 7, whole and in part.
  std::uint16_t screen16[3][5];
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      screen16[y][x] = static_cast<std::uint16_t>((x * 7 % 32) << 11 | (y * 21) << 5 | (x + y) * 5);
  const ScreenImageView view16{screen16, 10, 5, 3, Graphics_GetScreenColorData(0)};
  std::uint32_t whole[7][13]{};
  ASSERT_TRUE(Graphics_ScaleScreenLinear(view16, 13, 7, standin::RECT{0, 0, 13, 7}, &whole[0][0], 13));
  EXPECT_EQ(whole[0][0], 0x000000u);
  EXPECT_EQ(whole[6][12], (28u * 255 / 31) << 16 | (42u * 255 / 63) << 8 | (30u * 255 / 31));  // the corner texel
  std::uint32_t part[4][8]{};
  ASSERT_TRUE(Graphics_ScaleScreenLinear(view16, 13, 7, standin::RECT{3, 2, 11, 6}, &part[0][0], 8));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(part[y][x], whole[y + 2][x + 3]) << x << "," << y;
}

TEST_F(ScreenModeTest, WithBothLayeredSwitchesOnTheBackScreenGoesToTheLayeredWindow) {
  Start(8, 4, 32);
  standin::SetWindowLongW(WindowState.mainWindow, standin::GWL_EXSTYLE,
                          static_cast<standin::LONG>(standin::window::GetWindowInfo(WindowState.mainWindow)->exStyle |
                                                     standin::WS_EX_LAYERED));
  WindowState.layeredWindow = 1;
  GetLayeredFeatureState().useColorKey = 1;
  GetLayeredFeatureState().transColor = 0x00FF00;
  DrawFilledBox(0, 0, 8, 4, static_cast<int>(MakeScreenColor(0, 0, 255)));
  DrawFilledBox(0, 0, 2, 4, static_cast<int>(MakeScreenColor(0, 255, 0)));  // the key colour
  // Drawing goes to a graph meanwhile: the present takes the back screen
  // all the same and leaves the graph as the target.
  const int graph = CreateDrawableGraph(2, 2, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(GraphicsDrawState.drawTarget, graph);
  EXPECT_EQ(GraphicsDrawState.targetWidth, 2);
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  const auto record = standin::window::GetLayeredRecord(WindowState.mainWindow);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->updateFlags, standin::ULW_COLORKEY);
  const std::size_t last = static_cast<std::size_t>(record->height - 1) * 8;  // below any caption rows
  EXPECT_EQ(record->pixels[last + 0] & 0xFFFFFFu, 0u);                        // the key colour shows through
  EXPECT_EQ(record->pixels[last + 7] & 0xFFFFFFu, 0x0000FFu);
  WindowState.layeredWindow = 0;
}

TEST_F(ScreenModeTest, AFlipWhoseWindowTakesNothingShowsNothingAndSucceeds) {
  Start(64, 48, 32);
  // At this zoom the picture shrinks to 0 x 0 pixels.
  ASSERT_EQ(SetWindowZoomRate(0.01), 0);
  const std::uint64_t before = host_.PresentedFrames();
  EXPECT_EQ(PresentFrame(), 0);
  EXPECT_EQ(host_.PresentedFrames(), before);
}

TEST_F(ScreenModeTest, NoFrameIsShownBeforeTheLibraryRunsOrAfterAQuit) {
  Start(64, 48, 32);
  LibraryRunState.initialized = 0;
  const std::uint64_t before = host_.PresentedFrames();
  EXPECT_EQ(PresentFrame(), -1);
  LibraryRunState.initialized = 1;
  EXPECT_EQ(Graphics_RedrawWindow(), 0);
  EXPECT_EQ(host_.PresentedFrames(), before + 1);
  EXPECT_EQ(GraphicsWindowLink.startupOrFlipInProgress, 0);
}

// ---- Display modes and positions ----

TEST_F(ScreenModeTest, TheScalingModeChoosesADisplayModeFromTheDisplaysList) {
  const std::vector<DisplayMode> exact = {{640, 480, 32, 60}, {1920, 1080, 32, 60}};
  const std::vector<DisplayMode> doubled = {{1280, 960, 32, 60}, {1920, 1080, 32, 60}};
  const std::vector<DisplayMode> mixed = {
      {1280, 960, 16, 60}, {2560, 1440, 16, 60}, {1920, 1080, 32, 60}, {1920, 1200, 32, 75}};
  struct Case {
    const char* what;
    int asked;
    int screenWidth, screenHeight;
    DisplayInfo display;
    int effect;
    ScreenDisplayMode chosen;
  };
  const Case cases[] = {
      {"desktop window", 0, 640, 480, Display(1920, 1080, exact), 0, {1920, 1080, 32, 60}},
      {"desktop holds the screen", 1, 640, 480, Display(1920, 1080, exact), 1, {1920, 1080, 32, 60}},
      {"desktop too small", 1, 2000, 1500, Display(1920, 1080, exact), 3, {1920, 1080, 32, 60}},
      {"exact size", 2, 640, 480, Display(1920, 1080, exact), 2, {640, 480, 32, 60}},
      {"twice the size", 2, 640, 480, Display(1920, 1080, doubled), 3, {1280, 960, 32, 60}},
      // No multiple: the desktop is chosen as in mode 1 and the mode in
      // effect stays 2, or becomes 3 when the desktop cannot hold the screen.
      {"no multiple takes the desktop", 2, 700, 500, Display(1920, 1080, exact), 2, {1920, 1080, 32, 60}},
      {"no multiple, desktop too small", 2, 2000, 1500, Display(1920, 1080, exact), 3, {1920, 1080, 32, 60}},
      // Mode 3: the largest 32-bit mode (1920 x 1200) is bigger than the
      // largest 60 Hz one; the 16-bit 2560 x 1440 is larger still and wins.
      {"largest mode", 3, 640, 480, Display(1920, 1080, mixed), 3, {2560, 1440, 16, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graphics_ReleaseDisplayInfo();
    host_.host().SetDisplays({c.display});
    ScreenModeSettings = ScreenModeSettingsRecord{};
    ScreenModeSettings.screenWidth = c.screenWidth;
    ScreenModeSettings.screenHeight = c.screenHeight;
    ScreenModeSettings.colorBits = 32;
    ScreenModeSettings.scalingModeAsked = c.asked;
    ASSERT_EQ(Graphics_SelectDisplayMode(), 0);
    EXPECT_EQ(ScreenModeSettings.scalingModeInEffect, c.effect);
    const ScreenDisplayMode& m = ScreenModeSettings.chosenMode;
    EXPECT_EQ((std::vector<int>{m.width, m.height, m.colorBits, m.refreshRate}),
              (std::vector<int>{c.chosen.width, c.chosen.height, c.chosen.colorBits, c.chosen.refreshRate}));
  }
}

TEST_F(ScreenModeTest, PositionsConvertThroughTheScaledScreenRectangle) {
  host_.host().SetDisplays({Display(1920, 1080, {{1920, 1080, 32, 60}})});
  ScreenModeSettings.screenWidth = 640;
  ScreenModeSettings.screenHeight = 480;
  ScreenModeSettings.colorBits = 32;
  ScreenModeSettings.scalingModeAsked = 3;
  ASSERT_EQ(Graphics_SelectDisplayMode(), 0);
  ASSERT_EQ(Graphics_RefreshDisplaySize(), 0);
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  EXPECT_EQ((std::vector<int>{s.destLeft, s.destTop, s.destRight, s.destBottom}),
            (std::vector<int>{240, 0, 1680, 1080}));
  int x = 0, y = 0;
  ASSERT_EQ(ConvertWindowToScreenPos(960, 540, &x, &y), 0);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(320, 240));
  ASSERT_EQ(ConvertScreenToWindowPos(320, 240, &x, &y), 0);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(960, 540));
  // A screen taller than the display's shape is bounded by its width.
  ScreenModeSettings.screenWidth = 1000;
  ScreenModeSettings.screenHeight = 200;
  ASSERT_EQ(Graphics_RefreshDisplaySize(), 0);
  EXPECT_EQ((std::vector<int>{s.destLeft, s.destTop, s.destRight, s.destBottom}),
            (std::vector<int>{0, 348, 1920, 732}));
  // Mode 2 only takes off the back end's offset one way.
  ScreenModeSettings.scalingModeInEffect = 2;
  ScreenModeSettings.screenOffsetX = 10;
  ScreenModeSettings.screenOffsetY = 20;
  ASSERT_EQ(ConvertWindowToScreenPos(100, 100, &x, &y), 0);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(90, 80));
  ASSERT_EQ(ConvertScreenToWindowPos(100, 100, &x, &y), 0);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 100));
}

TEST_F(ScreenModeTest, SelectDisplayTakesTheDisplayUnderTheCursorOrAnIndexInRange) {
  DisplayInfo left = Display(1920, 1080, {{1920, 1080, 32, 60}});
  DisplayInfo right = Display(1280, 1024, {{1280, 1024, 32, 60}});
  right.x = 1920;
  host_.host().SetDisplays({left, right});
  EXPECT_EQ(SelectDisplay(2), -1);
  EXPECT_EQ(ScreenModeSettings.displayChosen, 0);
  standin::SetCursorPos(2000, 10);
  EXPECT_EQ(SelectDisplay(-1), 0);
  EXPECT_EQ(ScreenModeSettings.displayIndex, 1);
  EXPECT_EQ(ScreenModeSettings.displayChosen, 1);
  standin::SetCursorPos(5000, 10);
  EXPECT_EQ(SelectDisplay(-1), -1);
  EXPECT_EQ(SelectDisplay(0), 0);
  EXPECT_EQ(ScreenModeSettings.displayIndex, 0);
}

// ---- Mode changes ----

TEST_F(ScreenModeTest, SettingsBeforeTheStartAreCheckedAndStored) {
  EXPECT_EQ(ConfigureScreenMode(800, 600, 24, 0), -1);
  EXPECT_EQ(ConfigureScreenMode(0, 600, 32, 0), -1);
  EXPECT_EQ(ConfigureScreenMode(800, 600, 0, 60), 0);
  EXPECT_EQ(GetScreenColorBits(), 16);
  EXPECT_EQ(ScreenModeSettings.refreshRate, 60);
  EXPECT_EQ(EnableSmallScreenEmulation(1), 0);
  EXPECT_EQ(ConfigureScreenMode(1024, 768, 32, 0), 0);
  EXPECT_EQ(std::make_pair(ScreenModeSettings.screenWidth, ScreenModeSettings.screenHeight), std::make_pair(320, 240));
  EXPECT_EQ(ScreenModeSettings.scaleFilter, 1);
  LibraryRunState.initialized = 1;
  EXPECT_EQ(EnableSmallScreenEmulation(0), -1);
  EXPECT_EQ(SetUseHardwareRenderer(0), -1);
  EXPECT_EQ(SetVSyncWait(0), -1);
  EXPECT_EQ(GetVSyncWait(), 1);
  LibraryRunState.initialized = 0;
}

// Before the start the renderer query answers from the request (hardware
// unless software only was asked) and the size query from what was set;
// once running, the software renderer is what draws.
TEST_F(ScreenModeTest, TheRendererAndSizeQueriesFollowTheSettingsBeforeTheStart) {
  int width = -1, height = -1, bits = -1;
  GetMainScreenSizeAndBits(&width, &height, &bits);
  EXPECT_EQ(std::make_tuple(width, height, bits), std::make_tuple(0, 0, 0));
  GetMainScreenSize(&width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480));

  EXPECT_EQ(IsHardwareRendering(), 1);
  ASSERT_EQ(SetUseHardwareRenderer(0), 0);
  EXPECT_EQ(IsHardwareRendering(), 0);
  ASSERT_EQ(SetUseHardwareRenderer(1), 0);
  EXPECT_EQ(IsHardwareRendering(), 1);

  ASSERT_EQ(ConfigureScreenMode(800, 600, 32, 0), 0);
  GetMainScreenSizeAndBits(&width, &height, &bits);
  EXPECT_EQ(std::make_tuple(width, height, bits), std::make_tuple(800, 600, 32));
  // No Direct3D module here: the running library draws in software.
  Start(800, 600, 32);
  EXPECT_EQ(IsHardwareRendering(), 0);
}

TEST_F(ScreenModeTest, ARefusedModeFallsBackStepByStep) {
  RefusingBackend backend;
  Graphics_InstallBackend(&backend);
  Start(1024, 768, 32);

  // The same mode again: nothing happens and nothing is logged.
  const std::string logBefore = log_.Bytes();
  EXPECT_EQ(ConfigureScreenMode(1024, 768, 32, 0), 0);
  EXPECT_EQ(log_.Bytes(), logBefore);

  struct Case {
    const char* what;
    std::set<std::pair<int, int>> sizes;
    std::set<int> bits;
    int result;
    int width, height, colorBits;
  };
  const Case cases[] = {
      {"accepted", {}, {}, 0, 800, 600, 32},
      {"back to the old mode", {{800, 600}}, {}, -1, 1024, 768, 32},
      {"640 x 480 at 16 bits", {{800, 600}, {1024, 768}}, {}, -2, 640, 480, 16},
      // -2 only tells of the 16-bit fallback (or of exclusive full screen).
      {"640 x 480 at 32 bits", {{800, 600}, {1024, 768}}, {16}, -1, 640, 480, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend.refusedSizes.clear();
    backend.refusedBits.clear();
    ASSERT_EQ(ConfigureScreenMode(1024, 768, 32, 0), 0);
    backend.refusedSizes = c.sizes;
    backend.refusedBits = c.bits;
    EXPECT_EQ(ConfigureScreenMode(800, 600, 32, 0), c.result);
    EXPECT_EQ(GraphicsSetupState.setUp, 1);
    EXPECT_EQ((std::vector<int>{ScreenModeSettings.screenWidth, ScreenModeSettings.screenHeight, GetScreenColorBits()}),
              (std::vector<int>{c.width, c.height, c.colorBits}));
    EXPECT_EQ(SoftwareDrawTargets.screen.width, c.width);
    EXPECT_EQ(SoftwareDrawTargets.auxiliary.width, c.width);
  }

  // Every step refused: the change gives up with its log line.
  backend.refusedSizes = {{800, 600}, {640, 480}};
  backend.refusedBits.clear();
  backend.refusedSizes.insert({ScreenModeSettings.screenWidth, ScreenModeSettings.screenHeight});
  EXPECT_EQ(Graphics_ChangeScreenMode(800, 600, 32, 0, 0, 0), -1);
  EXPECT_TRUE(log_.Contains("予期せぬ画面モード変更不能現象が起きました2"));
  EXPECT_EQ(GraphicsSetupState.setUp, 0);
}

TEST_F(ScreenModeTest, AnInPlaceChangeKeepsASizeTheDisplaysCannotHold) {
  host_.host().SetDisplays({Display(1920, 1080, {{1920, 1080, 32, 60}})});
  Start(640, 480, 32);
  GraphicsSystemFlags.modeChangeInPlace = 1;
  EXPECT_EQ(ConfigureScreenMode(2560, 1440, 32, 0), -1);
  EXPECT_EQ(std::make_pair(ScreenModeSettings.screenWidth, ScreenModeSettings.screenHeight), std::make_pair(640, 480));
  EXPECT_EQ(ConfigureScreenMode(800, 600, 32, 0), 0);
  EXPECT_EQ(SoftwareDrawTargets.screen.width, 800);
  EXPECT_EQ(SoftwareDrawTargets.screen.height, 600);
  EXPECT_TRUE(log_.Contains("画面モード変更処理は正常に終了しました"));
}

TEST_F(ScreenModeTest, APositionGivenDuringAScreenChangeHoldsUntilTheChangeIsOver) {
  host_.host().SetDisplays({Display(1920, 1080, {{1920, 1080, 32, 60}})});
  Start(640, 480, 32);
  auto windowAt = [] {
    standin::RECT rect{};
    EXPECT_TRUE(standin::GetWindowRect(WindowState.mainWindow, &rect));
    return std::make_pair(static_cast<int>(rect.left), static_cast<int>(rect.top));
  };
  auto clientAt = [] {
    const standin::RECT client = standin::window::GetWindowInfo(WindowState.mainWindow)->clientRect;
    return std::make_pair(static_cast<int>(client.left), static_cast<int>(client.top));
  };
  // A window partly off the display: the change's restyling brings its
  // client area back onto it, unless a position was given meanwhile.
  ASSERT_EQ(SetWindowPosition(-20, -30), 0);
  ASSERT_EQ(windowAt(), std::make_pair(-20, -30));
  static int placed = 0;
  placed = 0;
  SetWindowMessageHook([](standin::HWND, standin::UINT, standin::WPARAM, standin::LPARAM) -> standin::LRESULT {
    if (placed == 0 && ScreenModeSettings.changingMode != 0) {
      placed = 1;
      SetWindowPosition(-20, -30);
    }
    return 0;
  });
  ASSERT_EQ(ConfigureScreenMode(800, 600, 32, 0), 0);
  SetWindowMessageHook(nullptr);
  ASSERT_EQ(placed, 1);
  EXPECT_EQ(windowAt(), std::make_pair(-20, -30));
  const standin::RECT client = standin::window::GetWindowInfo(WindowState.mainWindow)->clientRect;
  EXPECT_EQ(std::make_pair(client.right - client.left, client.bottom - client.top), std::make_pair(800, 600));

  // The next change without a position given keeps the client area on the display.
  ASSERT_EQ(SetWindowPosition(-20, -30), 0);
  ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 0), 0);
  EXPECT_EQ(clientAt(), std::make_pair(0, 0));
}

// ---- What the screens and a mode change keep and make again ----

TEST_F(ScreenModeTest, TheSoftwareScreensComeWithTwoWorkingImagesOverOneBorrowedBuffer) {
  for (const int bits : {32, 16}) {
    SCOPED_TRACE(bits);
    SetUp();
    Start(64, 48, bits);
    const SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
    for (const MEMIMG* image : {&t.workImage, &t.workAlphaImage}) {
      ASSERT_TRUE(MemImg_IsReady(image));
      EXPECT_EQ(image->width, 64);
      EXPECT_EQ(image->height, 48);
      EXPECT_EQ(image->shared->format, t.screen.shared->format);
      EXPECT_EQ(image->shared->pixelsBorrowed, 1);
      EXPECT_EQ(image->pixels, static_cast<std::uint8_t*>(t.workPixels));
    }
    EXPECT_EQ(t.workImage.shared->hasAlpha, 0);
    EXPECT_EQ(t.workAlphaImage.shared->hasAlpha, 1);
    // Every pixel of either can be written (the sanitizer watches the bounds).
    MemImg_FillRaw(&SoftwareDrawTargets.workAlphaImage, nullptr, 0xFFFFFFFFu);
    MemImg_FillRaw(&SoftwareDrawTargets.workImage, nullptr, 0);
    TearDown();
    EXPECT_EQ(SoftwareDrawTargets.workPixels, nullptr);
    EXPECT_FALSE(MemImg_IsReady(&SoftwareDrawTargets.workImage));
  }
}

TEST_F(ScreenModeTest, ARestartKeepsTheDefaultFontsSettings) {
  testsupport::FakeFontBackend gdi;
  gdi.faces = {{u"Fake", standin::ANSI_CHARSET}};
  Font_ResetForTests();
  Start(640, 480, 32);
  ASSERT_EQ(SetDefaultFontFaceW(u"Fake", standin::ANSI_CHARSET), 0);
  ASSERT_EQ(SetDefaultFontSize(24), 0);
  ASSERT_EQ(SetDefaultFontSpacing(3), 0);
  ASSERT_EQ(GetFontHandleSize(-2), 24);

  ASSERT_EQ(ConfigureScreenMode(800, 600, 32, 0), 0);
  EXPECT_EQ(DefaultFontState.started, 1);
  EXPECT_EQ(GetFontHandleSize(-2), 24);
  EXPECT_EQ(GetFontHandleSpacing(-2), 3);
  Graphics_Shutdown();
  Font_ResetForTests();
}

// A queued model belongs to the frame drawn before the change: it is drawn
// before the graphics go down, while its screen still exists.
TEST_F(ScreenModeTest, AModeChangeDrawsTheQueuedModelFirst) {
  Start(640, 480, 32);
  static int draws;
  static int widthAtDraw;
  draws = 0;
  widthAtDraw = 0;
  MV1_ResetCoreState();
  MV1_Core.drawQueuedModel = [](ModelHandleData*) {
    ++draws;
    widthAtDraw = SoftwareDrawTargets.screen.width;
    return 0;
  };
  ModelHandleData model;
  MV1_Core.queuedModel = &model;
  ASSERT_EQ(ConfigureScreenMode(800, 600, 32, 0), 0);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(widthAtDraw, 640);
  EXPECT_FALSE(MV1_HasQueuedDraw());
  MV1_ResetCoreState();
  Graphics_Shutdown();
}

TEST_F(ScreenModeTest, ARebuildDeletesWhatLivesOnTheDeviceAndResetsTheDrawState) {
  testsupport::FakeFontBackend gdi;
  gdi.faces = {{u"Fake", standin::ANSI_CHARSET}};
  Font_ResetForTests();
  SoftImage_ResetForTests();
  Start(640, 480, 32);
  GraphicsSystemFlags.modeChangeRebuild = 1;
  ASSERT_EQ(SoftImage_RegisterHandleType(), 0);
  const int soft = CreateSoftImageXRGB8(4, 4);
  const int graph = CreateEmptyGraph(8, 8);
  ASSERT_GT(soft, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDefaultFontFaceW(u"Fake", standin::ANSI_CHARSET), 0);
  const int font = CreateFontHandleByName("Fake", 16, 6, DX_FONTTYPE_NORMAL, standin::ANSI_CHARSET, -1, 0);
  ASSERT_GE(font, 0);
  SetBlendModeAndParam(1, 128);
  SetDrawTintRGB(10, 20, 30);
  SelectDrawTarget(DX_SCREEN_BACK);

  ASSERT_EQ(ConfigureScreenMode(800, 600, 32, 0), 0);
  EXPECT_EQ(IsValidGraph(graph), 0);
  EXPECT_EQ(SoftImage_GetBaseImage(soft), nullptr);
  EXPECT_EQ(IsFontHandleValid(font), 0);
  // The fonts were started again: the default one exists.
  EXPECT_GE(DefaultFontState.handle, 0);
  EXPECT_EQ(IsFontHandleValid(DefaultFontState.handle), 1);
  EXPECT_EQ(SoftwareDrawTargets.screen.width, 800);
  EXPECT_EQ(GraphicsDrawState.drawTarget, DX_SCREEN_FRONT);
  EXPECT_EQ(GraphicsDrawState.blendMode, 0);
  EXPECT_EQ(GraphicsDrawState.blendParam, 255);
  EXPECT_EQ(GraphicsDrawState.tint & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ((std::vector<int>{GraphicsDrawState.drawRegion.right, GraphicsDrawState.drawRegion.bottom}),
            (std::vector<int>{800, 600}));
  Graphics_Shutdown();
  SoftImage_UnregisterHandleType();
  Font_ResetForTests();
}

// ---- The window-mode switch ----

TEST_F(ScreenModeTest, TheWindowModeSwitchSetsTheDisplayModeAndTheScreenUpAgain) {
  host_.host().SetDisplays({Display(1920, 1080, {{640, 480, 32, 60}, {1920, 1080, 32, 60}})});
  Start(640, 480, 32);
  ASSERT_EQ(SetFullscreenScalingMode(2), 0);  // a display mode of the screen's own size
  auto client = [] {
    const standin::RECT c = standin::window::GetWindowInfo(WindowState.mainWindow)->clientRect;
    return std::make_pair(c.right - c.left, c.bottom - c.top);
  };

  ASSERT_EQ(ChangeWindowMode(0), 0);
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 1);
  EXPECT_EQ((std::vector<int>{ScreenModeSettings.chosenMode.width, ScreenModeSettings.chosenMode.height}),
            (std::vector<int>{640, 480}));
  EXPECT_TRUE(log_.Contains("画面解像度を変更します"));
  EXPECT_TRUE(log_.Contains("画面モード変更処理は正常に終了しました"));
  EXPECT_EQ(GraphicsSetupState.setUp, 1);
  EXPECT_TRUE(host_.Window(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow)->fullscreen);
  EXPECT_EQ(client(), std::make_pair(640, 480));
  DrawFilledBox(0, 0, 640, 480, static_cast<int>(MakeScreenColor(255, 0, 0)));
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(LastFrame().Pixel(320, 240), 0xFF0000u);

  // Back in window mode the desktop gets its own mode again and the window
  // its frame around the same client size.
  ASSERT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(ScreenRestoreState.displayModeChanged, 0);
  EXPECT_FALSE(host_.Window(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow)->fullscreen);
  EXPECT_EQ(client(), std::make_pair(640, 480));
  DrawFilledBox(0, 0, 640, 480, static_cast<int>(MakeScreenColor(0, 0, 255)));
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(LastFrame().Pixel(320, 240), 0x0000FFu);
}

TEST_F(ScreenModeTest, RegainingTheFocusInExclusiveFullScreenSetsTheDisplayModeAgain) {
  // The software restore makes the vertical-blank object again.
  testsupport::FakeClock clock;
  standin::d3d9record::RegisterDirectDraw({60});
  host_.host().SetDisplays({Display(1920, 1080, {{640, 480, 32, 60}, {1920, 1080, 32, 60}})});
  Start(640, 480, 32);
  ASSERT_EQ(SetFullscreenScalingMode(2), 0);
  ASSERT_EQ(ChangeWindowMode(0), 0);
  ASSERT_EQ(IsExclusiveFullScreen(), 1);
  ASSERT_EQ(WindowState.active, 1);
  auto modeChanges = [this] {
    const std::string text = log_.Bytes();
    const std::string line = "画面解像度を変更します";
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  };
  const int before = modeChanges();
  const auto hostWindow = standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow;
  auto inject = [&](standin::host::EventType type) {
    standin::host::Event event;
    event.type = type;
    event.window = hostWindow;
    host_.host().InjectEvent(event);
    ProcessWindowMessagesCore();
  };

  // Losing the focus gives the desktop its mode back; regaining it sets the
  // game's mode again.
  inject(standin::host::EventType::FocusLost);
  EXPECT_EQ(WindowState.active, 0);
  EXPECT_EQ(modeChanges(), before);
  inject(standin::host::EventType::FocusGained);
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(modeChanges(), before + 1);
  DrawFilledBox(0, 0, 640, 480, static_cast<int>(MakeScreenColor(0, 255, 0)));
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(LastFrame().Pixel(320, 240), 0x00FF00u);
}

}  // namespace
