// The screen effects on the headless screen: the tone's tint and additive
// box, the filter stages through the work screen, the captures once per
// update; the panorama and fog scroll and repeat; screenshots match the
// frame they were taken of; the function keys and the title status.
#include <filesystem>
#include <string>
#include <vector>

#include "Core/FileFaults.h"
#include "DxBaseImage.h"
#include "DxSoftImage.h"
#include "DxWindow.h"
#include "MapDrawTestSupport.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/Parallax.h"
#include "Runtime/Shell/Screenshot.h"
#include "Runtime/Shell/Scene.h"
#include "Support/CommandListBuilder.h"
#include "Support/MapWriter.h"
#include "Support/ScriptedInputDevices.h"

using namespace GameRuntime;

namespace {

// A distinct colour for every pixel of a 640 x 480 image.
std::uint32_t ImageColour(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint32_t>(x & 0xFF) << 16) | (static_cast<std::uint32_t>(y & 0xFF) << 8) |
         static_cast<std::uint32_t>((x >> 8) << 4 | (y >> 8));
}

class ScreenEffectsTest : public mapdrawtest::MapDrawTest {
 protected:
  void SetUp() override {
    MapDrawTest::SetUp();
    FunctionKeys_ResetForTests();
    GameInput_ResetForTests();
    MessageLanguage = MessageLanguage_Japanese;
    MakeMap(40, 30);
    ClearScreen();
  }
  void TearDown() override {
    FunctionKeys_ResetForTests();
    GameInput_ResetForTests();
    SetParallaxLayers(nullptr, nullptr);
    MapDrawTest::TearDown();
  }

  static void FillScreen(std::uint32_t rgb) {
    GameLib::SetBlendModeAndParam(0, 255);
    GameLib::SetDrawTintRGB(255, 255, 255);
    GameLib::DrawRect(0, 0, 640, 480,
                      static_cast<int>(GameLib::MakeScreenColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)), 1);
  }
};

// Darkening goes into the tint, brightening into an additive box; a tone
// with every channel up leaves the tint, one with none up draws no box.
TEST_F(ScreenEffectsTest, ToneTintAndAdditiveBox) {
  Game_SystemState& state = LiveSystemState();
  const std::int16_t tone[3] = {-100, 50, 0};
  std::copy(tone, tone + 3, state.toneCurrent);
  std::int32_t tint[3] = {};
  state.ApplyScreenTone(false, false, tint);
  EXPECT_EQ((std::vector<std::int32_t>{tint[0], tint[1], tint[2]}), (std::vector<std::int32_t>{155, 255, 255}));
  EXPECT_EQ(GameLib::GraphicsDrawState.tint & 0xFFFFFF, 0x9BFFFFu);

  FillScreen(0x404040);
  state.ApplyScreenTone(true, false);
  EXPECT_EQ(Pixel(320, 240), 0x407240u);
  EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, 2);

  const std::int16_t up[3] = {20, 20, 20};
  std::copy(up, up + 3, state.toneCurrent);
  GameLib::SetDrawTintRGB(1, 2, 3);
  std::int32_t untouched[3] = {7, 7, 7};
  state.ApplyScreenTone(false, false, untouched);
  EXPECT_EQ(GameLib::GraphicsDrawState.tint & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(untouched[0], 7);
  state.ApplyScreenTone(false, true);
  EXPECT_EQ(GameLib::GraphicsDrawState.tint & 0xFFFFFF, 0xFFFFFFu);

  const std::int16_t none[3] = {0, -5, 0};
  std::copy(none, none + 3, state.toneCurrent);
  FillScreen(0x404040);
  state.ApplyScreenTone(true, false);
  EXPECT_EQ(Pixel(10, 10), 0x404040u);
}

// Filters off: the frame goes straight to the back screen and the later
// stages do nothing. On: the frame is drawn into the work screen, made on
// demand, and the last stage filters it and shows it on the back screen.
TEST_F(ScreenEffectsTest, FilterStagesDrawThroughTheWorkScreen) {
  Game_SystemState& state = LiveSystemState();
  state.ApplyScreenFilter(0);
  EXPECT_EQ(GameLib::GetDrawTargetHandle(), GameLib::DX_SCREEN_BACK);
  EXPECT_EQ(state.filterScreen, -1);
  FillScreen(0x102030);
  state.ApplyScreenFilter(1);
  state.ApplyScreenFilter(2);
  EXPECT_EQ(Pixel(5, 5), 0x102030u);

  state.filterOn = 1;
  state.hueMode[1] = 1;
  state.filterTarget[1].hue = 120;  // red turns green
  state.ApplyScreenFilter(0);
  ASSERT_NE(state.filterScreen, -1);
  EXPECT_EQ(GameLib::GetDrawTargetHandle(), state.filterScreen);
  FillScreen(0xFF0000);
  state.ApplyScreenFilter(1);
  state.ApplyScreenFilter(2);
  EXPECT_EQ(GameLib::GetDrawTargetHandle(), GameLib::DX_SCREEN_BACK);
  const std::uint32_t shown = Pixel(100, 100);
  EXPECT_GT((shown >> 8) & 0xFF, 200u) << std::hex << shown;
  EXPECT_LT(shown >> 16, 50u) << std::hex << shown;
}

// A save may hold a filter flag other than 0 and 1 (the save's field is
// the whole int32). The frame is then drawn into the work screen as with
// 1, and the last stage must still put it on the back screen, unfiltered,
// or the game would show nothing at all.
TEST_F(ScreenEffectsTest, AFilterFlagOtherThanOneStillShowsTheFrame) {
  Game_SystemState& state = LiveSystemState();
  state.hueMode[1] = 1;
  state.filterTarget[1].hue = 120;
  for (const std::int32_t flag : {2, -1}) {
    SCOPED_TRACE(flag);
    state.filterOn = flag;
    ClearScreen();
    state.ApplyScreenFilter(0);
    FillScreen(0xFF0000);
    state.ApplyScreenFilter(1);
    state.ApplyScreenFilter(2);
    EXPECT_EQ(GameLib::GetDrawTargetHandle(), GameLib::DX_SCREEN_BACK);
    EXPECT_EQ(Pixel(100, 100), 0xFF0000u);
  }
}

// A kind is captured when it has no graph yet, or once per update when a
// recapture is asked for; kind 99 remakes the graphs from the kept pixels.
TEST_F(ScreenEffectsTest, CapturesAtMostOncePerUpdate) {
  Game_SystemState& state = LiveSystemState();
  FillScreen(0x00FF00);
  EXPECT_EQ(state.CaptureScreen(1), 1);
  const std::int32_t first = state.captureGraph[0];
  EXPECT_NE(first, -1);
  EXPECT_EQ(state.CaptureScreen(1), 0);
  state.recaptureRequest[0] = 1;
  EXPECT_EQ(state.CaptureScreen(1), 0);
  state.UpdateEffects();
  EXPECT_EQ(state.CaptureScreen(1), 1);
  EXPECT_EQ(state.recaptureRequest[0], 0);
  EXPECT_EQ(state.CaptureScreen(3), 0);

  state.captureGraph[0] = state.captureGraph[1] = -1;
  EXPECT_EQ(state.CaptureScreen(99), 0);
  EXPECT_NE(state.captureGraph[0], -1);
  EXPECT_EQ(state.captureGraph[1], -1);
  ClearScreen();
  GameLib::DrawGraphAt(0, 0, state.captureGraph[0], 0);
  EXPECT_EQ(Pixel(320, 240), 0x00FF00u);
}

// The file written from the screen holds exactly the frame: loaded back
// and drawn on a cleared screen it gives the captured pixels.
TEST_F(ScreenEffectsTest, ScreenshotEqualsTheCapturedFrame) {
  for (int y = 0; y < 480; y += 40)
    for (int x = 0; x < 640; x += 64) {
      const std::uint32_t c = ImageColour(x * 3, y * 5);
      GameLib::DrawRect(x, y, x + 64, y + 40, static_cast<int>(GameLib::MakeScreenColor(c >> 16, (c >> 8) & 0xFF, c & 0xFF)), 1);
    }
  const int frame = GameLib::CreateSoftImageXRGB8(640, 480);
  ASSERT_EQ(GameLib::CaptureScreenToSoftImage(0, 0, 640, 480, frame), 0);
  game_.WriteFile("old.png", "old");
  ASSERT_TRUE(SaveScreenshot("old.png"));

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(game_.Root())) names.push_back(entry.path().filename());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".tmp"); }), 0);

  const int graph = GameLib::LoadGraphFromFile((g_Shell.exeFolder + "old.png").c_str());
  ASSERT_NE(graph, -1);
  ClearScreen();
  GameLib::DrawGraphAt(0, 0, graph, 0);
  GameLib::BASEIMAGE* pixels = GameLib::SoftImage_GetBaseImage(frame);
  int mismatches = 0;
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 9) {
      int r = 0, g = 0, b = 0, a = 0;
      GameLib::BaseImage_GetPixel(pixels, x, y, &r, &g, &b, &a);
      if (Pixel(x, y) != static_cast<std::uint32_t>(r << 16 | g << 8 | b)) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
  GameLib::DeleteSoftImageHandle(frame);

  EXPECT_FALSE(SaveScreenshot("../escape.png"));
  EXPECT_FALSE(SaveScreenshot("/tmp/escape.png"));
  EXPECT_FALSE(std::filesystem::exists(game_.Root().parent_path() / "escape.png"));

  // A name at the folder entry limit of 255 bytes is written as well.
  const std::string longName = std::string(251, 's') + ".png";
  EXPECT_TRUE(SaveScreenshot(longName));
  EXPECT_TRUE(std::filesystem::exists(game_.Root() / longName));
}

// The transition and hold commands copy the screen as it stands into their
// run-state buffers.
TEST_F(ScreenEffectsTest, CaptureCommandsCopyTheScreen) {
  RunState().CreateScreenBuffers();
  FillScreen(0x00C000);
  testsupport::CommandListBuilder list;
  list.Add(161).Add(177);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  EXPECT_EQ(RunState().capturePending, 1);
  EXPECT_EQ(LiveSystemState().mapDisplay, 0);
  for (std::int32_t buffer : {RunState().screenBufferA, RunState().screenBufferB}) {
    ClearScreen();
    GameLib::DrawGraphAt(0, 0, buffer, 0);
    EXPECT_EQ(Pixel(320, 240), 0x00C000u);
  }
}

TEST_F(ScreenEffectsTest, ScreenshotNamesFollowTheLocalTime) {
  standin::SYSTEMTIME time{};
  time.wYear = 2024;
  time.wMonth = 2;
  time.wDay = 3;
  time.wHour = 9;
  time.wMinute = 5;
  time.wSecond = 7;
  EXPECT_EQ(ScreenshotFileName(time), "ScreenShot_2024_0203_09_05_07.png");
  time.wYear = 2031;
  time.wMonth = 12;
  time.wDay = 31;
  time.wHour = 23;
  time.wMinute = 59;
  time.wSecond = 58;
  EXPECT_EQ(ScreenshotFileName(time), "ScreenShot_2031_1231_23_59_58.png");
}

// The screenshot key writes the file, shows the notice and waits; a mouse
// click ends the wait and asks for the title again.
TEST_F(ScreenEffectsTest, ScreenshotKeyTakesOneAndWaitsForTheNotice) {
  testsupport::ScriptedInputDevices devices;
  GameBasicSettings().bytes[27] = 1;
  IniSettings().screenShotFlag = 1;
  InputState().screenshotKey = 1;
  devices.mouseButtons = 1;
  HandleFunctionKeys(frameClock_);
  std::vector<std::string> shots;
  for (const auto& entry : std::filesystem::directory_iterator(game_.Root()))
    if (entry.path().filename().string().starts_with("ScreenShot_")) shots.push_back(entry.path().filename());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(shots[0].ends_with(".png"));
  EXPECT_EQ(RunState().infoDisplay, -10);
}

// A screenshot that cannot be written is not reported, and no notice claims
// it was taken: the game goes on at once under its own title.
TEST_F(ScreenEffectsTest, AScreenshotThatCannotBeWrittenShowsNoNotice) {
  struct Reset {
    ~Reset() { standin::ClearFileFaultsForTests(); }
  } reset;
  testsupport::ScriptedInputDevices devices;
  GameBasicSettings().bytes[27] = 1;
  IniSettings().screenShotFlag = 1;
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Quest";
  RunState().infoDisplay = -10;
  UpdateWindowTitleStatus(frameClock_);
  const std::u16string hints = standin::window::GetWindowInfo(GameLib::GetMainWindowHandle())->title;
  InputState().screenshotKey = 1;
  devices.mouseButtons = 1;  // would dismiss a notice, were one shown
  standin::SetFileFaultForTests(standin::FileFault::kRefuseCreate, true);
  const std::uint64_t before = host_.PresentedFrames();
  const std::int32_t waits = frameClock_.waits;
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(host_.PresentedFrames(), before);
  EXPECT_EQ(frameClock_.waits, waits);
  for (const auto& entry : std::filesystem::directory_iterator(game_.Root()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ScreenShot_")) << entry.path();
  EXPECT_EQ(ErrorReport_Entries().size(), 0u);
  UpdateWindowTitleStatus(frameClock_);
  EXPECT_EQ(standin::window::GetWindowInfo(GameLib::GetMainWindowHandle())->title, hints);
}

// F11 held while the notice waits runs the function keys again and ends the
// notice; the screenshot key still held then takes no second screenshot
// before the notice is dismissed (each would wait in a notice of its own,
// one inside the other, for as long as both keys are held), and the title
// that the notice replaced comes back.
TEST_F(ScreenEffectsTest, ScreenshotKeyAndF11HeldTakeOneScreenshot) {
  // Counts the message passes; after a few the keys are let go and a click
  // dismisses whatever notice is up.
  struct CountingClock final : Game_FrameClock {
    CountingClock(Game_FrameClock& inner, testsupport::ScriptedInputDevices& devices)
        : inner(inner), devices(devices) {}
    std::int32_t Milliseconds() override { return inner.Milliseconds(); }
    std::uint64_t Microseconds() override { return inner.Microseconds(); }
    void WaitMilliseconds(std::int32_t milliseconds) override { inner.WaitMilliseconds(milliseconds); }
    std::int32_t PumpMessages() override {
      if (++pumps == 20) {
        devices.HoldKeys({});
        devices.mouseButtons = 1;
      }
      return inner.PumpMessages();
    }
    Game_FrameClock& inner;
    testsupport::ScriptedInputDevices& devices;
    int pumps = 0;
  };
  testsupport::ScriptedInputDevices devices;
  CountingClock clock(frameClock_, devices);
  GameBasicSettings().bytes[27] = 1;
  GameBasicSettings().bytes[25] = 0;  // F11 switches no window here
  IniSettings().screenShotFlag = 1;
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Quest";
  RunState().infoDisplay = -10;
  UpdateWindowTitleStatus(frameClock_);
  const std::u16string hints = standin::window::GetWindowInfo(GameLib::GetMainWindowHandle())->title;
  devices.HoldKeys({0x46, 0x57});  // Scroll Lock, F11
  Game_InputState::Update();
  const std::uint64_t before = host_.PresentedFrames();
  HandleFunctionKeys(clock);
  // One notice presented.
  EXPECT_EQ(host_.PresentedFrames(), before + 1);
  // The title that the notice replaced comes back with the next frame.
  UpdateWindowTitleStatus(frameClock_);
  EXPECT_EQ(standin::window::GetWindowInfo(GameLib::GetMainWindowHandle())->title, hints);
}

// Each function key by itself: the permission byte, Game.ini and test play
// decide whether it acts.
TEST_F(ScreenEffectsTest, FunctionKeyTable) {
  struct Case {
    const char* name;
    int pressed;
    bool testPlay, shift, allowed;
    int f12Reset;
    std::function<void()> prepare;
    std::function<void()> check;
  };
  Game_SystemState& state = LiveSystemState();
  Game_RunState& run = RunState();
  const Case cases[] = {
      {"F5 steps the frame skip", fkey::kF5Pressed, false, false, true, 1, [&] { state.values[kEvFrameSkip] = 0; },
       [&] {
         EXPECT_EQ(state.values[kEvFrameSkip], 1);
         EXPECT_EQ(IniSettings().frameSkip, 1);
         EXPECT_FLOAT_EQ(state.speedFactor, 0.5f);
       }},
      {"F5 wraps to no skip", fkey::kF5Pressed, false, false, true, 1, [&] { state.values[kEvFrameSkip] = 2; },
       [&] { EXPECT_FLOAT_EQ(state.speedFactor, 1.0f); }},
      {"F5 not allowed", fkey::kF5Pressed, false, false, false, 1, [&] { state.values[kEvFrameSkip] = 0; },
       [&] { EXPECT_EQ(state.values[kEvFrameSkip], 0); }},
      {"F8 turns the rates on", fkey::kF8Pressed, false, false, true, 1, [&] { run.infoDisplay = 0; },
       [&] { EXPECT_EQ(run.infoDisplay, 1); }},
      {"F8 turns them off", fkey::kF8Pressed, false, false, true, 1, [&] { run.infoDisplay = 1; },
       [&] { EXPECT_EQ(run.infoDisplay, 0); }},
      // Pressed before a drawn frame has settled a title asked for anew
      // (a screenshot's, on a skipped frame), F8 still turns that title.
      {"F8 on hints asked anew", fkey::kF8Pressed, false, false, true, 1, [&] { run.infoDisplay = -10; },
       [&] { EXPECT_EQ(run.infoDisplay, 1); }},
      {"F8 on rates asked anew", fkey::kF8Pressed, false, false, true, 1, [&] { run.infoDisplay = -11; },
       [&] { EXPECT_EQ(run.infoDisplay, 0); }},
      {"F9 without confinement", fkey::kF9Pressed, false, false, true, 1,
       [&] { run.infoDisplay = 0, run.confineRequested = 1; },
       [&] {
         EXPECT_EQ(run.infoDisplay, 0);
         EXPECT_EQ(run.confineRequested, 1);
       }},
      {"F9 with confinement", fkey::kF9Pressed, false, false, true, 1,
       [&] { run.confineEnabled = 1, run.confineRequested = 1; },
       [&] {
         EXPECT_EQ(run.confineRequested, 0);
         EXPECT_EQ(run.infoDisplay, -10);
       }},
      {"F11 maximizes a window", fkey::kF11Pressed, false, false, true, 1, [] {},
       [] { EXPECT_EQ(GameLib::GetWindowMaximizedFlag(), 1); }},
      {"F11 not allowed", fkey::kF11Pressed, false, false, false, 1, [] {},
       [] { EXPECT_EQ(GameLib::GetWindowMaximizedFlag(), 0); }},
      {"Shift+F11 in test play ignores the permission", fkey::kF11Pressed, true, true, false, 1, [] {},
       [] { EXPECT_EQ(GameLib::GetWindowMaximizedFlag(), 1); }},
      {"F11 restores a maximized window", fkey::kF11Pressed, false, false, true, 1,
       [] { GameLib::SetWindowMaximizedFlag(1); }, [] { EXPECT_EQ(GameLib::GetWindowMaximizedFlag(), 0); }},
      {"F12 resets to the title", fkey::kF12Pressed, false, false, true, 1, [] {},
       [&] {
         EXPECT_EQ(run.mode, kGameModeTitle);
         EXPECT_EQ(run.reloadPending, 1);
         EXPECT_EQ(state.values[120], 1);
       }},
      {"F12 with F12_Reset=0", fkey::kF12Pressed, false, false, true, 0, [] {},
       [&] {
         EXPECT_EQ(run.mode, kGameModeRunning);
         EXPECT_EQ(state.values[120], 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState_ResetForTests();
    state.values[120] = 0;
    GameLib::SetWindowMaximizedFlag(0);
    IniSettings() = Game_IniSettings{};
    IniSettings().f12Reset = c.f12Reset;
    for (std::size_t b = 22; b <= 27; ++b) GameBasicSettings().bytes[b] = c.allowed ? 1 : 0;
    g_Shell.testPlay = c.testPlay ? 1 : 0;
    GameInput_ResetForTests();
    InputState().functionKeys[c.pressed] = 1;
    InputState().shift = c.shift ? 1 : 0;
    c.prepare();
    HandleFunctionKeys(frameClock_);
    c.check();
  }
  g_Shell.testPlay = 0;
}

TEST_F(ScreenEffectsTest, WindowSizeStepsOnAWorkArea) {
  EXPECT_EQ(NextWindowSizeStep(1920, 1040, 640, 480, 1, false), WindowSizeStep::Grow);
  EXPECT_EQ(NextWindowSizeStep(1920, 1040, 640, 480, 2, false), WindowSizeStep::Maximize);
  EXPECT_EQ(NextWindowSizeStep(1920, 1040, 640, 480, 2, true), WindowSizeStep::Restore);
  // Growing to zoom 2 needs 640 x 2.01 by 480 x 2.01.
  EXPECT_EQ(NextWindowSizeStep(1287, 965, 640, 480, 1, false), WindowSizeStep::Grow);
  EXPECT_EQ(NextWindowSizeStep(1286, 965, 640, 480, 1, false), WindowSizeStep::Maximize);
  EXPECT_EQ(NextWindowSizeStep(1287, 964, 640, 480, 1, false), WindowSizeStep::Maximize);
}

TEST_F(ScreenEffectsTest, UpdateTimeBars) {
  const std::string bar = "|", block = "■", star = "★";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  EXPECT_EQ(UpdateTimeBar(900), "0.9ms");
  EXPECT_EQ(UpdateTimeBar(12'400), "12.4ms" + repeat(bar, 10) + block);
  EXPECT_EQ(UpdateTimeBar(40'000), "40.0ms" + repeat(bar, 10) + repeat(block, 5) + repeat(star, 3));
  EXPECT_EQ(UpdateTimeBar(100'000), "100.0ms" + repeat(bar, 10) + repeat(block, 5) + repeat(star, 6));
}

// The title: key hints, rebuilt only when asked; after a zoom change a
// notice counts down for 3.5 seconds and then gives the title back.
TEST_F(ScreenEffectsTest, TitleStatusHintsAndZoomNotice) {
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Quest";
  RunState().infoDisplay = -10;
  UpdateWindowTitleStatus(frameClock_);
  const std::string hints = LastWindowTitle();
  EXPECT_TRUE(hints.starts_with("Quest")) << hints;
  EXPECT_NE(hints.find("F4:画面変更 / F8:情報変更"), std::string::npos) << hints;
  EXPECT_EQ(RunState().infoDisplay, 0);

  GameLib::SetWindowZoomRate(2.0);
  std::vector<std::string> titles;
  for (int step = 0; step < 8; ++step) {
    UpdateWindowTitleStatus(frameClock_);
    titles.push_back(LastWindowTitle());
    frameClock_.Spend(500'000);
  }
  auto notice = [](int s) { return "[消去まで " + std::to_string(s) + " 秒]"; };
  EXPECT_NE(titles[0].find(notice(3)), std::string::npos) << titles[0];
  EXPECT_NE(titles[1].find(notice(3)), std::string::npos);
  EXPECT_NE(titles[2].find(notice(2)), std::string::npos);
  EXPECT_NE(titles[4].find(notice(1)), std::string::npos);
  EXPECT_EQ(titles[6], hints);
  EXPECT_EQ(titles[7], hints);

  // Outside test play the frame-rate title names the frame-skip level.
  GameBasicSettings().bytes[23] = 1;
  RunState().infoDisplay = 1;
  UpdateWindowTitleStatus(frameClock_);
  EXPECT_TRUE(LastWindowTitle().starts_with("[描画FPS")) << LastWindowTitle();
  EXPECT_NE(LastWindowTitle().find("高スペック用/なめらか(F5で変更)"), std::string::npos);

  // In test play the detailed title ends with the longest update's bar.
  g_Shell.testPlay = 1;
  RunState().infoDisplay = -11;
  RunState().updateTimes[2] = 12'400;
  for (int i = 0; i < 5; ++i) UpdateWindowTitleStatus(frameClock_);
  g_Shell.testPlay = 0;
  EXPECT_EQ(RunState().infoDisplay, 1);
  EXPECT_TRUE(LastWindowTitle().starts_with("FPS[描画")) << LastWindowTitle();
  EXPECT_TRUE(LastWindowTitle().ends_with("=12.4ms||||||||||■")) << LastWindowTitle();
}

// The library's millisecond count starts again at 0 after 2^31 ms; the zoom
// notice and the count of drawn frames per second go on across that turn.
TEST_F(ScreenEffectsTest, TitleStatusGoesOnAcrossTheMillisecondTurn) {
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Quest";
  RunState().infoDisplay = -10;
  frameClock_.Spend((1ull << 31) * 1'000 - 1'000'000 - frameClock_.Microseconds());
  ASSERT_EQ(frameClock_.Milliseconds(), 0x7FFFFFFF - 999);
  UpdateWindowTitleStatus(frameClock_);
  const std::string hints = LastWindowTitle();

  GameLib::SetWindowZoomRate(2.0);
  std::vector<std::string> titles;
  for (int step = 0; step < 10; ++step) {
    UpdateWindowTitleStatus(frameClock_);
    titles.push_back(LastWindowTitle());
    frameClock_.Spend(500'000);
  }
  EXPECT_LT(frameClock_.Milliseconds(), 5'000);  // the count has turned
  EXPECT_NE(titles[0].find("[消去まで 3 秒]"), std::string::npos) << titles[0];
  EXPECT_NE(titles[4].find("[消去まで 1 秒]"), std::string::npos) << titles[4];
  EXPECT_EQ(titles[9], hints);
  // Two drawn frames in each second.
  EXPECT_EQ(LiveSystemState().values[32], 2);
}

// A zoom notice that has run out stays over, however long the game then runs
// at that zoom (past half the millisecond count's span, too).
TEST_F(ScreenEffectsTest, ZoomNoticeOnceOverDoesNotComeBack) {
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Quest";
  RunState().infoDisplay = -10;
  UpdateWindowTitleStatus(frameClock_);
  const std::string hints = LastWindowTitle();
  GameLib::SetWindowZoomRate(2.0);
  UpdateWindowTitleStatus(frameClock_);
  ASSERT_NE(LastWindowTitle().find("[消去まで 3 秒]"), std::string::npos) << LastWindowTitle();
  frameClock_.Spend(4'000'000);
  UpdateWindowTitleStatus(frameClock_);
  ASSERT_EQ(LastWindowTitle(), hints);

  // 13 days and 30 days later, in steps of a day.
  for (int day = 1; day <= 30; ++day) {
    frameClock_.Spend(86'400ull * 1'000'000);
    UpdateWindowTitleStatus(frameClock_);
    EXPECT_EQ(LastWindowTitle(), hints) << "day " << day;
  }
}

// ---- Panorama and fog ----

class ParallaxTest : public ScreenEffectsTest {
 protected:
  void SetUp() override {
    ScreenEffectsTest::SetUp();
    WriteImage("Pano.png", 640, 480, [](std::int32_t x, std::int32_t y) { return 0xFF000000u | ImageColour(x, y); });
    SetParallaxLayers(&panorama_, &fog_);
  }

  // A layer that scrolls as if an image of w x h were loaded.
  static void PretendLoaded(Game_ParallaxLayer& layer, std::int32_t w, std::int32_t h) {
    layer.image = 0;
    layer.width = w;
    layer.height = h;
  }

  Game_ParallaxLayer panorama_{Game_ParallaxLayer::Kind::Panorama};
  Game_ParallaxLayer fog_{Game_ParallaxLayer::Kind::Fog};
};

// Drift, map scroll through the divisor and shake, per frame, with the
// offsets wrapping at the image size.
TEST_F(ParallaxTest, ScrollSteps) {
  struct Case {
    const char* name;
    bool fog;
    std::int32_t frames, speedX, divisor, mapScrollX, shake;
    std::vector<std::int32_t> offsets;  // draw offset X after each step
  };
  const Case cases[] = {
      {"one pixel a frame", false, 1, 8, 0, 0, 0, {8, 16, 24, 32}},
      {"wraps at the image width", false, 1, 2560, 0, 0, 0, {2560, 0, 2560, 0}},
      {"divisor 2 follows half the map scroll", false, 1, 0, 2, 256, 0, {4864, 4864}},
      {"divisor 0 ignores the map scroll but shakes", false, 1, 0, 0, 256, 3, {3, 3}},
      {"panorama speed times the frames", false, 2, 3, 0, 0, 0, {6, 12, 18}},
      {"fog speed spread over the frames", true, 2, 3, 0, 0, 0, {1, 2, 3}},
      {"far scroll stays within the image", false, 1, 0, 1, 8000, 0, {4480, 4480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemState_ResetForTests();
    Game_SystemState& state = LiveSystemState();
    FrameTiming().framesPerUpdate = c.frames;
    CurrentMap().scrollX = c.mapScrollX;
    CurrentMap().shakeOffsetX = c.shake;
    Game_ParallaxLayer& layer = c.fog ? fog_ : panorama_;
    layer.ResetToStart();
    PretendLoaded(layer, 640, 480);
    (c.fog ? state.values[61] : state.values[66]) = 0;
    (c.fog ? state.values[62] : state.values[67]) = c.speedX;
    (c.fog ? state.fogExtra : state.panoramaExtra) = c.divisor;
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      c.fog ? layer.ScrollFog() : layer.ScrollPanorama();
      offsets.push_back(layer.offsetX);
      EXPECT_GE(layer.offsetY, 0);
      EXPECT_LT(layer.offsetY, 480 * 8);
    }
    EXPECT_EQ(offsets, c.offsets);
  }
  FrameTiming().framesPerUpdate = 1;
  CurrentMap().scrollX = 0;
  CurrentMap().shakeOffsetX = 0;
}

// The image repeats with its corner at the draw offset; zoomed, the parts
// are stretched about the zoom centre.
TEST_F(ParallaxTest, PanoramaRepeatsAroundItsOffset) {
  Game_SystemState& state = LiveSystemState();
  state.panoramaFile = "Pano.png";
  state.values[66] = -2;
  panorama_.DrawPanorama();
  ASSERT_NE(panorama_.Graph(), -1);
  EXPECT_EQ(panorama_.shownNumber, -2);
  EXPECT_EQ(Pixel(3, 4), ImageColour(3, 4));
  EXPECT_EQ(Pixel(639, 479), ImageColour(639, 479));

  panorama_.offsetX = 80;  // 10 pixels
  panorama_.offsetY = 16;  // 2 pixels
  ClearScreen();
  panorama_.DrawPanorama();
  EXPECT_EQ(Pixel(12, 5), ImageColour(2, 3));
  EXPECT_EQ(Pixel(5, 1), ImageColour(635, 479));
  EXPECT_EQ(Pixel(5, 100), ImageColour(635, 98));
  EXPECT_EQ(Pixel(100, 1), ImageColour(90, 479));

  CurrentMap().zoom.percent = 200;
  panorama_.offsetX = 5;
  panorama_.offsetY = 0;
  ClearScreen();
  panorama_.DrawPanorama();
  EXPECT_EQ(panorama_.offsetX, 8);
  // Twice the size from the top-left corner, shifted by one image pixel;
  // the stretch may smooth between neighbouring pixels.
  auto near = [](std::uint32_t shown, std::int32_t x, std::int32_t y) {
    const std::uint32_t want = ImageColour(x, y);
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((shown >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
      if (std::abs(a - b) > 2) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(Pixel(202, 100), 100, 50)) << std::hex << Pixel(202, 100);
  EXPECT_TRUE(near(Pixel(602, 400), 300, 200)) << std::hex << Pixel(602, 400);
  CurrentMap().zoom.percent = 100;
}

// The fog blends by its kind at its opacity; no number draws nothing.
TEST_F(ParallaxTest, FogBlendsOverTheScreen) {
  Game_SystemState& state = LiveSystemState();
  FillScreen(0x101010);
  fog_.DrawFog();
  EXPECT_EQ(Pixel(3, 4), 0x101010u);

  state.fogFile = "Pano.png";
  state.values[61] = -2;
  state.values[64] = 1;  // additive
  state.values[65] = 255;
  fog_.DrawFog();
  EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, 2);
  EXPECT_EQ(Pixel(3, 4), 0x131410u);

  state.values[64] = 0;  // alpha, half opacity
  state.values[65] = 128;
  FillScreen(0x000000);
  fog_.DrawFog();
  EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, 1);
  EXPECT_EQ(GameLib::GraphicsDrawState.blendParam, 128);
  const std::uint32_t half = Pixel(200, 200);
  EXPECT_EQ(static_cast<int>(half >> 16), 200 / 2) << std::hex << half;
}

// A file text of four lines sets the speeds and the divisor (limited to
// 999) and leaves the name alone in the text; a missing image leaves the
// layer empty.
TEST_F(ParallaxTest, FileTextLoadsNameSpeedsAndDivisor) {
  Game_SystemState& state = LiveSystemState();
  state.panoramaFile = "Pano.png\r\n4\n0\n5000";
  state.panoramaReload = true;
  panorama_.DrawPanorama();
  EXPECT_FALSE(state.panoramaReload);
  EXPECT_EQ(state.values[67], 4);
  EXPECT_EQ(state.values[68], 0);
  EXPECT_EQ(state.panoramaExtra, 999);
  EXPECT_EQ(state.values[66], -2);
  EXPECT_EQ(state.panoramaFile, "Pano.png");
  EXPECT_NE(panorama_.Graph(), -1);

  // A rebuilt scene selects the same image from the text.
  panorama_.ResetToStart();
  panorama_.DrawPanorama();
  EXPECT_NE(panorama_.Graph(), -1);

  // Reports are not shown here, so the missing file only leaves the layer
  // empty.
  RunState().mode = 0;
  state.fogFile = "Missing.png";
  state.fogReload = true;
  fog_.DrawFog();
  EXPECT_EQ(fog_.image, -1);
  EXPECT_EQ(state.values[61], -1);
  EXPECT_FALSE(state.fogReload);
}

// A file text of four lines written and then selected by number -2 before
// the layer reloads it: the first line is the name, the others the speeds
// and the divisor, for the panorama and the fog alike.
TEST_F(ParallaxTest, NumberMinusTwoSplitsAFileTextOfFourLines) {
  Game_SystemState& state = LiveSystemState();
  // Reports are not shown (a missing image would wait for the player).
  RunState().mode = 0;
  LiveVariables().SetStringValue(9900030, nullptr, "Pano.png\r\n4\n-3\n7");
  LiveVariables().SetStringValue(9900031, nullptr, "Pano.png\n2\n5\n1");
  LiveVariables().SetIntValue(9000000 + 66, -2);
  LiveVariables().SetIntValue(9000000 + 61, -2);
  for (Game_ParallaxLayer* layer : {&panorama_, &fog_}) {
    SCOPED_TRACE(layer == &fog_ ? "fog" : "panorama");
    EXPECT_EQ(layer->shownNumber, -2);
    EXPECT_EQ(layer->image, GraphicCacheEntryOf("Pano.png"));
  }
  EXPECT_EQ(state.panoramaFile, "Pano.png");
  EXPECT_EQ(state.fogFile, "Pano.png");
  EXPECT_EQ((std::vector<std::int32_t>{state.values[67], state.values[68], state.panoramaExtra}),
            (std::vector<std::int32_t>{4, -3, 7}));
  EXPECT_EQ((std::vector<std::int32_t>{state.values[62], state.values[63], state.fogExtra}),
            (std::vector<std::int32_t>{2, 5, 1}));
}

// The scene owns the two layers: it registers them, draws the panorama
// with the map and puts both back to their start when it rebuilds.
TEST_F(ParallaxTest, SceneOwnsTheLayers) {
  Game_SystemState& state = LiveSystemState();
  state.fogExtra = 7;
  auto scene = std::make_unique<Game_Scene>();
  EXPECT_EQ(PanoramaLayer(), &scene->panorama);
  EXPECT_EQ(FogLayer(), &scene->fog);
  EXPECT_EQ(state.fogExtra, 0);
  state.panoramaFile = "Pano.png";
  state.values[66] = -2;
  scene->DrawMap();
  EXPECT_NE(scene->panorama.Graph(), -1);
  state.fogExtra = 5;
  scene->ResetSprites();
  EXPECT_EQ(scene->panorama.image, -1);
  EXPECT_EQ(scene->panorama.shownNumber, -1);
  EXPECT_EQ(state.fogExtra, 0);
  scene.reset();
  EXPECT_EQ(PanoramaLayer(), nullptr);
}

// A number selects a row of the image type: its file, speeds and divisor;
// the engine value switches the live layer at once.
TEST_F(ParallaxTest, NumberSelectsARowOfTheImageType) {
  while (SystemDatabase.typeData.size() < 14) {
    SystemDatabase.typeData.emplace_back();
    SystemDatabase.typeDefs.emplace_back();
  }
  DatabaseTypeData& images = SystemDatabase.typeData[13];
  images.fieldCodes = {2000, 1000, 1001, 1002};
  images.rows.resize(2);
  images.rows[1].strings = {"Pano.png"};
  images.rows[1].ints = {16, -8, 3};
  SystemDatabase.typeDefs[13].fieldNames = {"file", "x", "y", "divisor"};
  SystemDatabase.typeDefs[13].dataNames = {"a", "b"};

  Game_SystemState& state = LiveSystemState();
  state.values[66] = 1;
  panorama_.SelectPanorama();
  EXPECT_EQ(panorama_.shownNumber, 1);
  EXPECT_NE(panorama_.Graph(), -1);
  EXPECT_EQ(state.panoramaFile, "Pano.png");
  EXPECT_EQ(state.values[67], 16);
  EXPECT_EQ(state.values[68], -8);
  EXPECT_EQ(state.panoramaExtra, 3);
  // Selecting made one scroll step already.
  EXPECT_EQ(panorama_.offsetX, 16);

  LiveVariables().SetIntValue(9000000 + 66, -1);
  EXPECT_EQ(panorama_.shownNumber, -1);
  EXPECT_EQ(panorama_.image, -1);
  EXPECT_EQ(state.panoramaFile, "");
}

// A file text asked for while a layer shows a row of the image type wins,
// also when a transfer rebuilds the layers before the next draw: the
// map's text for the panorama, a string write for the fog. Neither brings
// the row's image, name or speeds back.
TEST_F(ParallaxTest, AFileTextAskedForOverARowIsShownAfterATransfer) {
  WriteImage("Old.png", 640, 480, [](std::int32_t, std::int32_t) { return 0xFF102030u; });
  auto addType = [](const std::vector<std::int32_t>& codes, std::int32_t rows) {
    DatabaseTypeData type;
    type.fieldCodes = codes;
    type.rows.resize(static_cast<std::size_t>(rows));
    for (DatabaseRow& row : type.rows) {
      row.ints.assign(static_cast<std::size_t>(type.IntSlotCount()), 0);
      row.strings.assign(static_cast<std::size_t>(type.StringSlotCount()), "");
    }
    DatabaseTypeDef def;
    def.fieldNames.assign(codes.size(), "f");
    def.dataNames.assign(static_cast<std::size_t>(rows), "d");
    SystemDatabase.typeData.push_back(type);
    SystemDatabase.typeDefs.push_back(def);
  };
  // Map settings: file, BGM, BGS, loop, panorama, two sound files, panorama
  // text. Map 0 takes a file text, map 1 (the current one) image row 1.
  addType({2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}, 2);
  while (SystemDatabase.TypeCount() < 13) addType({1000}, 0);
  addType({2000, 1000, 1001, 1002}, 2);
  testsupport::MapSpec field;
  field.width = 20;
  field.height = 15;
  const std::vector<std::uint8_t> file = testsupport::MakeMapFile(field);
  game_.WriteFile("Data/MapData/Field.mps", std::string(file.begin(), file.end()));
  for (std::int32_t row : {0, 1}) {
    SystemDatabase.SetCellString(0, row, 0, "MapData/Field.mps");
    SystemDatabase.SetCellInt(0, row, 1, -2);  // no music
    SystemDatabase.SetCellInt(0, row, 2, -2);
  }
  SystemDatabase.SetCellInt(0, 0, 4, -3);
  SystemDatabase.SetCellString(0, 0, 7, "Pano.png\n4\n0\n0");
  SystemDatabase.SetCellInt(0, 1, 4, 1);
  SystemDatabase.SetCellString(13, 1, 0, "Old.png");
  SystemDatabase.SetCellInt(13, 1, 1, 16);

  Game_SystemState& state = LiveSystemState();
  state.values[66] = 1;
  state.values[61] = 1;
  auto scene = std::make_unique<Game_Scene>();
  scene->DrawMap();
  ASSERT_EQ(scene->panorama.image, GraphicCacheEntryOf("Old.png"));
  ASSERT_EQ(scene->fog.image, GraphicCacheEntryOf("Old.png"));

  LiveVariables().SetStringValue(9900031, nullptr, "Pano.png");
  RunState().transferPending = 1;
  RunState().transferMapId = 0;
  scene->ProcessMapTransfer();
  ASSERT_EQ(CurrentMap().mapId, 0);
  scene->DrawMap();
  EXPECT_EQ(scene->panorama.image, GraphicCacheEntryOf("Pano.png"));
  EXPECT_EQ(scene->fog.image, GraphicCacheEntryOf("Pano.png"));
  EXPECT_EQ(state.values[66], -2);
  EXPECT_EQ(state.values[61], -2);
  EXPECT_EQ(state.panoramaFile, "Pano.png");
  EXPECT_EQ(state.fogFile, "Pano.png");
  EXPECT_EQ(state.values[67], 4);
}

}  // namespace
