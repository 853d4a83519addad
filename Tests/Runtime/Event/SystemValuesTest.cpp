#include <cstdlib>
#include <utility>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "EventTestSupport.h"
#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "Library/Window/WindowTestFixture.h"
#include "Runtime/Shell/GameInput.h"
#include "Support/FakeClock.h"
#include "Support/ScriptedInputDevices.h"
#include "standin/kernel32.h"

using namespace GameRuntime;

namespace {

class SystemValuesTest : public VariablesTest {
 protected:
  static std::int32_t Get(std::int32_t n) { return Store().GetIntValue(9000000 + n); }
  static void Set(std::int32_t n, std::int32_t value) { Store().SetIntValue(9000000 + n, value); }
};

// Writes and what reads give back afterwards, worked by hand for a
// 32-pixel tile and a magnification of 1.
TEST_F(SystemValuesTest, WritesFollowTheirRules) {
  struct Case {
    std::int32_t n;
    std::int32_t write;
    std::int32_t read;
  };
  const Case cases[] = {
      {0, 123, 123},       {1, -1, 16},          {1, 5, 5},           {2, -1, 304},
      {3, -1, 320},        {4, -1, 170},         {5, 70000, 4464},    {14, 200, -56},
      {15, 0, 1},          {16, -3, 1},          {22, 9, 3},          {22, -1, 0},
      {23, -4, 0},         {24, 5, 0},           {33, 7, 2},          {34, 5, -1},
      {36, 65537, 1},      {42, 4, 3},           {87, 6, 6},          {91, 9, 9},
      {100, -5, 0},        {102, 55, 55},        {120, 3, 2},         {120, -1, 0},
      {122, 5, 1},         {125, 20, 10},        {125, 0, 1},         {129, 20000, 10000},
      {131, -200000, -99999}, {132, 200000, 99999}, {134, -3, 0},    {143, 4, 0},
      {144, 1, -1},        {200, 1, -1},         {99999, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " <- " << c.write);
    Set(c.n, c.write);
    EXPECT_EQ(Get(c.n), c.read);
  }
  EXPECT_EQ(LiveSystemState().speedFactor, 0.25f);
  EXPECT_EQ(IniSettings().frameSkip, 2);  // the shell's copy of 33
}

TEST_F(SystemValuesTest, ResetDefaultsFollowTheScreen) {
  EXPECT_EQ(Get(5), 320);
  EXPECT_EQ(Get(6), 137);  // 32 x 4.3, truncated
  EXPECT_EQ(Get(8), 22);   // 640 wide
  EXPECT_EQ(Get(23), 10);
  EXPECT_EQ(Get(40), 150);
  EXPECT_EQ(Get(41), 400);
  EXPECT_EQ(Get(100), 100);
  EXPECT_EQ(Get(125), 5);
  EXPECT_EQ(Get(84), 1);
  EXPECT_EQ(Get(116), 640);
  EXPECT_EQ(Get(119), 1);
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 1024;
  GameBasicSettings().int16s[BasicSettings::kScreenHeight] = 768;
  EXPECT_EQ(Get(84), -1);
  SystemState_ResetForTests();
  ResetLiveVariables();
  EXPECT_EQ(Get(8), 28);
}

// Software drawing is the opposite of the device drawing (before the
// library starts, of the renderer asked for); 118 is the signed
// custom-screen-size byte of the basic settings.
TEST_F(SystemValuesTest, RendererAndScreenSettingValues) {
  ASSERT_EQ(GameLib::SetUseHardwareRenderer(0), 0);
  EXPECT_EQ(Get(85), 1);
  ASSERT_EQ(GameLib::SetUseHardwareRenderer(1), 0);
  EXPECT_EQ(Get(85), 0);
  EXPECT_EQ(Get(118), 0);
  GameBasicSettings().bytes[BasicSettings::kCustomScreenSize] = 0xFF;
  EXPECT_EQ(Get(118), -1);
  Set(118, 5);
  GameBasicSettings().bytes[BasicSettings::kCustomScreenSize] = 1;
  EXPECT_EQ(Get(118), 1);
  GameBasicSettings().bytes[BasicSettings::kCustomScreenSize] = 0;
}

TEST_F(SystemValuesTest, ValuesOfOlderDataIgnoreSomeWrites) {
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 229;
  SystemState_ResetForTests();
  ResetLiveVariables();
  EXPECT_EQ(Get(26), -999);
  Set(26, 5);
  EXPECT_EQ(Get(26), -999);
}

TEST_F(SystemValuesTest, FontValueFlushesTheCacheOnlyOnChange) {
  Set(125, 5);
  EXPECT_EQ(Game_FontCache::flushCount, 0);
  Set(125, 20);
  EXPECT_EQ(Game_FontCache::flushCount, 1);
}

TEST_F(SystemValuesTest, KeyboardSlotsSwapAndRefuseBadCodes) {
  Set(53, 144);  // slot 0's code: the two slots swap
  EXPECT_EQ(Get(52), 145);
  EXPECT_EQ(Get(53), 144);
  g_Shell.testPlay = 1;
  Set(53, 99);
  EXPECT_EQ(Get(53), 144);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_STREQ(LastReport().lines[0].c_str(),
               LocalizeMessage(u"ERROR:キー設定(キーボード)で範囲外(100\uFF5E355外)の値を与えました"));
  g_Shell.testPlay = 0;
  Set(54, 356);
  EXPECT_EQ(Reports(), 1u);

  Set(56, 303);
  EXPECT_EQ(LiveSystemState().padButtons[1], 64);
  EXPECT_EQ(Get(56), 303);
  Set(56, 5);  // refused: the slot keeps its button
  EXPECT_EQ(Get(56), 303);
}

// The clock at 2024-01-02 03:04:05 UTC. Writes of the clock settings land
// on their own fields, not on follower 1's image number.
TEST_F(SystemValuesTest, ClockFieldsFollowTheUtcFlagAndTheOffset) {
  testsupport::FakeClock clock;
  struct Case {
    std::int32_t utc;
    std::int32_t offset;
    std::int32_t fields[6];
  };
  const Case cases[] = {
      {1, 0, {2024, 1, 2, 3, 4, 5}},
      {1, 3600 * 21, {2024, 1, 3, 0, 4, 5}},
      {1, -(3 * 3600 + 4 * 60 + 6), {2024, 1, 1, 23, 59, 59}},
      {1, -2 * 86400, {2023, 12, 31, 3, 4, 5}},
      {1, 58 * 86400, {2024, 2, 29, 3, 4, 5}},  // a leap day
      {1, 366 * 86400, {2025, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Set(75, c.utc);
    Set(83, c.offset);
    EXPECT_EQ(Get(75), c.utc);
    EXPECT_EQ(Get(83), c.offset);
    EXPECT_EQ(Get(87), -1);  // a follower without its own image
    for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(Get(77 + i), c.fields[i]) << 77 + i;
  }
  // Local time by default: the stand-in's local clock, to the second.
  Set(75, 0);
  Set(83, 0);
  standin::SYSTEMTIME local{};
  standin::GetLocalTime(&local);
  EXPECT_EQ(Get(77), local.wYear);
  EXPECT_EQ(Get(80), local.wHour);
  EXPECT_EQ(Get(82), local.wSecond);
  standin::TIME_ZONE_INFORMATION zone{};
  EXPECT_EQ(Get(76), standin::GetTimeZoneInformation(&zone) == standin::TIME_ZONE_ID_DAYLIGHT ? 1 : 0);
}

TEST_F(SystemValuesTest, VolumesAndSpeedsReachTheSoundManager) {
  Game_SoundManager& sound = SoundManager();
  Set(97, 10);  // with no fade running, a three-frame BGS fade starts
  EXPECT_EQ(sound.bgsFadeLeft, 3);
  EXPECT_EQ(sound.bgsFadeTotal, 3);
  Set(100, 50);  // the setting write applies with the next update
  EXPECT_EQ(sound.bgmFadeLeft, 0);
  EXPECT_EQ(sound.bgmFadeTotal, 1);
  Set(95, 80);
  EXPECT_EQ(sound.bgmVolume, 40);
  EXPECT_EQ(sound.bgmFadeLeft, 0);
  EXPECT_EQ(Get(95), 80);
  EXPECT_EQ(SoundSlots().lastBgmEntryVolume, 80);
  Set(100, -5);
  EXPECT_EQ(Get(100), 0);
  EXPECT_EQ(sound.bgmVolume, -4);  // -5 x 80 / 100, toward zero

  // Another store's system state changes only its own setting.
  Game_SystemState other;
  Game_Variables snapshot(&other);
  snapshot.SetIntValue(9000101, 30);
  EXPECT_EQ(other.values[101], 30);
  EXPECT_EQ(sound.bgsVolume, 10);

  Set(96, 50);
  EXPECT_EQ(sound.bgmTempo, 50);
  EXPECT_EQ(Get(96), 50);

  LiveSystemState().bgmFileName = "Bgm/a.ogg";
  EXPECT_EQ(Store().GetStringValue(9900033), "Bgm/a.ogg");
}

TEST_F(SystemValuesTest, MapScrollIsClampedToTheMap) {
  Game_Map& map = CurrentMap();
  map.width = 30;
  map.height = 20;
  Set(104, 1000);
  EXPECT_EQ(map.scrollX, 320 * 4);
  EXPECT_EQ(Get(104), 320);
  Set(104, -7);
  EXPECT_EQ(Get(104), 0);
  Set(105, 1000);
  EXPECT_EQ(Get(105), 161);  // (20 - 15) x 32 + 1
  map.loopX = true;
  Set(104, -400);
  EXPECT_EQ(map.scrollX, (1 - 320) * 4);
  EXPECT_EQ(Get(104), -319);
  // Reads wrap a looping scroll back into the map.
  map.scrollX = (30 * 32 + 5) * 4;
  EXPECT_EQ(Get(104), 5);
  // Half a pixel left of the origin the ground is drawn a pixel right.
  map.scrollX = -2;
  EXPECT_EQ(Get(104), -1);
}

// On a view wider and taller than 20 x 15 tiles (800 x 600 with 32-pixel
// tiles: 25 x 18.75) the bounds follow the view, as the map's own scrolling
// keeps them: a scroll may not show past the far edge of a map that does
// not loop, and a looping scroll is read back within half a view of it.
TEST_F(SystemValuesTest, MapScrollBoundsFollowTheView) {
  Game_Map& map = CurrentMap();
  map.width = 30;
  map.height = 20;
  g_Shell.windowWidth = 800;
  g_Shell.windowHeight = 600;
  Set(104, 1000);
  EXPECT_EQ(Get(104), 30 * 32 - 800);
  Set(105, 1000);
  EXPECT_EQ(Get(105), 20 * 32 - 600 + 1);
  map.loopX = true;
  map.loopY = true;
  Set(104, -1000);
  EXPECT_EQ(map.scrollX, (1 - 400) * 4);
  Set(104, 1000);
  EXPECT_EQ(map.scrollX, (960 - 400) * 4);
  Set(105, -1000);
  EXPECT_EQ(map.scrollY, (-300 - 1) * 4);
  Set(105, 1000);
  EXPECT_EQ(map.scrollY, (640 - 300 + 1) * 4);
  map.scrollX = 561 * 4;
  EXPECT_EQ(Get(104), 561 - 960);
  map.scrollY = 340 * 4;
  EXPECT_EQ(Get(105), 340);
  map.scrollY = 341 * 4;
  EXPECT_EQ(Get(105), 341 - 640);
  g_Shell.windowWidth = 0;
  g_Shell.windowHeight = 0;
}

TEST_F(SystemValuesTest, ComputedValues) {
  GameParty().halfX = 2;
  GameParty().preciseX = 2 * 32 * 2;
  EXPECT_EQ(Get(35), 0);
  GameParty().preciseX += 4;
  EXPECT_EQ(Get(35), 1);
  EXPECT_TRUE(GameParty().moving);

  InterpreterStepCount = 17;
  EXPECT_EQ(Get(108), 17);
  Set(110, 777);
  EXPECT_EQ(Get(110), 777);
  FrameTiming().markMs = standin::GetTickCount() - 5000;
  EXPECT_EQ(Get(30), 1999);
  EXPECT_EQ(Get(13), 0);
  const std::vector<EventCommand> list(1);
  LiveSystemState().mainInterpreter.StartList(&list, -1, -1);
  EXPECT_EQ(Get(13), 1);  // an event runs
  LiveSystemState().mainInterpreter.EndEvent();
  g_Shell.testPlay = 1;
  EXPECT_EQ(Get(112), 1);

  Downloader().status[1] = 100000000;
  Downloader().status[4] = 12;
  EXPECT_EQ(Get(44), -1);
  EXPECT_EQ(Get(47), 12);
  Downloader().running = true;
  Set(48, 0);
  EXPECT_TRUE(Downloader().running);
  Set(48, -1);
  EXPECT_FALSE(Downloader().running);
  Set(47, 3);
  EXPECT_EQ(Get(47), 12);

  // A store without a system state reads 0.
  Game_Variables orphan;
  orphan.systemState = nullptr;
  EXPECT_EQ(orphan.GetIntValue(9000000), 0);
}

TEST_F(SystemValuesTest, MouseValuesMoveAndShowTheCursor) {
  PixelScale = 2;
  GameLib::MoveMouseCursor(3, 4);
  Set(71, 10);
  int x = 0;
  int y = 0;
  GameLib::GetMouseCursorPoint(&x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(Get(71), 10);
  Set(72, 7);
  EXPECT_EQ(InputState().mouseX, 10);  // the input step's copies
  EXPECT_EQ(InputState().mouseY, 7);
  Set(74, 0);
  EXPECT_EQ(GameLib::GetMouseCursorVisible(), 0);
  Set(74, 5);
  EXPECT_EQ(Get(74), 1);
  EXPECT_EQ(GameLib::GetMouseCursorVisible(), 1);
  EXPECT_EQ(Get(111), 1);
}

// The mouse values read the position the last input step took, in game
// pixels, without any write before.
TEST_F(SystemValuesTest, MouseValuesReadTheInputStep) {
  g_Shell.windowWidth = 640;
  g_Shell.windowHeight = 480;
  PixelScale = 2;
  GameInput_ResetForTests();
  testsupport::ScriptedInputDevices devices;
  devices.mouseX = 246;
  devices.mouseY = 90;
  Game_InputState::Update();
  EXPECT_EQ(Get(71), 123);
  EXPECT_EQ(Get(72), 45);
  GameInput_ResetForTests();
  g_Shell = ShellGlobals();
}

// The mouse values on the library's own window, shown in the layouts a
// game can ask for through the zoom and screen-mode values (and the
// full-screen scaling mode the shell sets): software drawing on a headless
// host with a 1920 x 1080 display.
class MouseValuesOnTheWindowTest : public SystemValuesTest {
 protected:
  // The window tests' start and end of the library's graphics.
  struct LibraryWindow : windowtest::WindowFixture {
    using WindowFixture::EndGraphics;
    using WindowFixture::ResetAll;
    using WindowFixture::StartGraphics;
  };

  void SetUp() override {
    SystemValuesTest::SetUp();
    LibraryWindow::ResetAll();
    standin::d3d9record::RegisterDirectDraw();
    LibraryWindow::StartGraphics(nullptr, 32, 640, 480);
    ASSERT_FALSE(HasFatalFailure());
    GameLib::WindowState.active = 1;
    GameInput_ResetForTests();
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
  }
  void TearDown() override {
    GameLib::EndInputSystem();
    LibraryWindow::EndGraphics();
    LibraryWindow::ResetAll();
    GameInput_ResetForTests();
    g_Shell = ShellGlobals();
    SystemValuesTest::TearDown();
  }

  // One frame of the game: the window's messages and the input step. The
  // clock stands still, so that no timer repaints the window meanwhile.
  void Frame() {
    GameLib::ProcessWindowMessages();
    Game_InputState::Update();
  }

  logtest::LogCapture log_;
  testsupport::ScopedHeadlessHost host_;
  testsupport::FakeClock clock_;
};

// A game reads the mouse values, moves the cursor along one axis by
// writing that value back a step larger, frame after frame, and writes a
// value back unchanged: the other value (and an unchanged one) stays where
// it was, at every zoom the game may set (below 1 too), maximised and in
// every full-screen scaling mode, on a doubled screen too.
TEST_F(MouseValuesOnTheWindowTest, WritingOneCoordinateLeavesTheOtherWhereItWas) {
  struct Layout {
    const char* name;
    int screenMode;  // value 138
    int zoom;        // value 137, in a window
    int scaling;     // the full-screen scaling mode
  };
  const Layout layouts[] = {
      {"zoom 25", 0, 25, 0},   {"zoom 50", 0, 50, 0},   {"zoom 75", 0, 75, 0},   {"zoom 100", 0, 100, 0},
      {"zoom 125", 0, 125, 0}, {"zoom 133", 0, 133, 0}, {"zoom 150", 0, 150, 0}, {"zoom 175", 0, 175, 0},
      {"zoom 200", 0, 200, 0}, {"zoom 220", 0, 220, 0}, {"maximised", 1, 0, 0},  {"full screen 0", 2, 0, 0},
      {"full screen 1", 2, 0, 1}, {"full screen 2", 2, 0, 2}, {"full screen 3", 2, 0, 3},
  };
  constexpr int kSteps = 12;
  for (const int m : {1, 2}) {
    PixelScale = m;
    GameBasicSettings().int16s[BasicSettings::kScreenWidth] = static_cast<std::int16_t>(640 / m);
    GameBasicSettings().int16s[BasicSettings::kScreenHeight] = static_cast<std::int16_t>(480 / m);
    for (const Layout& l : layouts) {
      SCOPED_TRACE(testing::Message() << l.name << ", magnification " << m);
      const bool below1 = l.screenMode == 0 && l.zoom < 100;
      Set(138, 0);
      if (l.screenMode == 0) Set(137, l.zoom);
      if (l.screenMode == 2) ASSERT_EQ(GameLib::SetFullscreenScalingMode(l.scaling), 0);
      if (l.screenMode != 0) Set(138, l.screenMode);
      ASSERT_EQ(Get(138), l.screenMode);
      // The layout as the screen shows it.
      GameLib::ProcessWindowMessages();
      ASSERT_EQ(GameLib::PresentFrame(), 0);
      for (const auto& [x, y] : {std::pair{10, 7}, {0, 0}, {200 / m, 300 / m}, {600 / m - kSteps, 479 / m - kSteps}}) {
        SCOPED_TRACE(testing::Message() << "from " << x << ", " << y);
        // Below zoom 1 not every point has a pixel: the cursor reads the
        // point its pixel shows, up to 1 / zoom points away.
        const int reach = below1 ? 100 / l.zoom : 0;
        GameLib::MoveMouseCursor(x * m, y * m);
        Frame();
        const std::int32_t x0 = Get(71);
        const std::int32_t y0 = Get(72);
        ASSERT_LE(std::abs(x0 - x), reach);
        ASSERT_LE(std::abs(y0 - y), reach);
        for (int i = 0; i < 3; ++i) {
          Set(71, Get(71));
          Set(72, Get(72));
          Frame();
        }
        EXPECT_EQ(Get(71), x0);
        EXPECT_EQ(Get(72), y0);
        // Along x: y stays, and from zoom 1 up each step moves x by one.
        std::int32_t wantX = x0;
        int moved = 0;
        for (int i = 0; i < kSteps; ++i) {
          Set(71, Get(71) + 1);
          Frame();
          if (Get(72) != y0) break;
          wantX = Get(71);
          ++moved;
        }
        EXPECT_EQ(moved, kSteps) << "y went from " << y0 << " to " << Get(72);
        if (!below1) EXPECT_EQ(wantX, x0 + kSteps);
        int along = 0;
        for (int i = 0; i < kSteps; ++i) {
          Set(72, Get(72) + 1);
          Frame();
          if (Get(71) != wantX) break;
          ++along;
        }
        EXPECT_EQ(along, kSteps) << "x went from " << wantX << " to " << Get(71);
      }
    }
  }
}

// A 640 x 480 game on a 1920 x 1080 display fits up to 220 percent: a
// full-screen window's client area is the display less the caption.
TEST_F(SystemValuesTest, WindowZoomAndScreenMode) {
  standin::host::HeadlessHost host;
  standin::host::ScopedHostForTesting scoped(host);
  standin::host::DisplayInfo display;
  display.width = 1920;
  display.height = 1080;
  host.SetDisplays({display});
  EXPECT_EQ(Get(137), 100);
  Set(137, 500);
  EXPECT_EQ(Get(137), 220);
  EXPECT_EQ(GameLib::GetWindowStyle(), 7);
  Set(137, 10);
  EXPECT_EQ(Get(137), 25);

  EXPECT_EQ(Get(138), 0);
  Set(138, 2);
  EXPECT_EQ(Get(138), 2);
  EXPECT_EQ(IniSettings().windowModeFlag, 0);
  EXPECT_EQ(GraphicsReloadCount(), 1);
  Set(138, 0);  // back from full screen: zoom 1.0 and a reload
  EXPECT_EQ(Get(138), 0);
  EXPECT_EQ(Get(137), 100);
  EXPECT_EQ(GraphicsReloadCount(), 2);
  Set(138, 1);
  EXPECT_EQ(Get(138), 1);
  EXPECT_EQ(GraphicsReloadCount(), 2);
  Set(138, 7);
  EXPECT_EQ(Get(138), 1);

  // A display smaller than a quarter of the game: the smallest zoom holds.
  display.width = 100;
  display.height = 100;
  host.SetDisplays({display});
  Set(137, 300);
  EXPECT_EQ(Get(137), 25);
}

TEST_F(SystemValuesTest, EngineStrings) {
  EXPECT_EQ(Store().GetStringValue(9900007), "");
  Store().SetStringValue(9900010, nullptr, std::string("a\x01\x02\x01" "b//c", 8));
  EXPECT_EQ(GameParty().graphicFile, "a/b/c");
  EXPECT_EQ(Store().GetStringValue(9900010), "a/b/c");
  Store().SetStringValue(9900020, nullptr, "proxy.local");
  EXPECT_EQ(IniSettings().proxy, "proxy.local");
  Store().SetStringValue(9900030, nullptr, "pano.png");
  EXPECT_TRUE(LiveSystemState().panoramaReload);
  EXPECT_EQ(Store().GetStringValue(9900030), "pano.png");
  MessageRecord().choices[9] = "last";
  EXPECT_EQ(Store().GetStringValue(9900049), "last");
  Store().SetStringValue(9900025, nullptr, "ignored");
  EXPECT_EQ(Store().GetStringValue(9900025), "");
  EXPECT_EQ(SetSystemString(26, "kept"), "");
  EXPECT_EQ(GetSystemString(26), "kept");
}

}  // namespace
