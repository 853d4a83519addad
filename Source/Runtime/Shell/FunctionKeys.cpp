#include "Runtime/Shell/FunctionKeys.h"

#include <algorithm>

#include "DxFont.h"
#include "DxGraphics.h"
#include "DxInput.h"
#include "DxWindow.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/DebugScreens.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/Screenshot.h"
#include "Runtime/Shell/TestPlayScreens.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

// Permission bytes of the basic settings, one per key.
constexpr std::size_t kAllowWindowSize = 22;  // F4
constexpr std::size_t kAllowFrameSkip = 23;   // F5
constexpr std::size_t kAllowInfo = 24;        // F8
constexpr std::size_t kAllowFullScreen = 25;  // F11
constexpr std::size_t kAllowReset = 26;       // F12
constexpr std::size_t kAllowScreenshot = 27;

// Information-display values: the key-hint title, the frame-rate title, and
// the same two to be built at the next drawn frame.
constexpr std::int32_t kInfoHints = 0;
constexpr std::int32_t kInfoRates = 1;
constexpr std::int32_t kInfoHintsAgain = -10;
constexpr std::int32_t kInfoRatesAgain = -11;
// No title written yet, or one that must be built again.
constexpr std::int32_t kTitleUnknown = -99999;

constexpr std::int32_t kZoomNoticeMs = 3500;
constexpr int kIconResource = 100;
constexpr int kStyleTitled = 7;
constexpr int kStyleBorderless = 2;

struct TitleStatus {
  bool started = false;
  std::int32_t secondStart = 0;
  std::int32_t drawnCounter = 0;
  std::int32_t drawnLastSecond = 0;
  double zoomSeen = 1.0;
  std::int32_t noticeDeadline = 0;
  // The deadline is only compared while a notice runs: long after it, the
  // turning millisecond count would put it ahead of the clock again.
  bool noticeRunning = false;
  std::int32_t secondsShown = 0;
  std::int32_t lastInfo = kTitleUnknown;
  std::int32_t rateInfo = kTitleUnknown, rateDrawn = -1, rateMeasured = -1, rateSkip = -1;
  std::int32_t commandCounts[5] = {};
  std::size_t commandSlot = 0;
  std::string title;
};

TitleStatus g_Title;
// Set after the Windows key took the player away from a full screen; the
// first pass back in front reloads the graphics.
bool g_GraphicsReloadFlag = false;
// A modal wait (the error report) may have stopped the game in the middle
// of an event command or a picture show. What would free or remake things
// that step still holds waits for the frame's own pass: the data reload
// (event lists and runners), the clean-up of the reset to the title
// (pictures, caches), leaving full screen and the restore after a lost
// device (every graph of the game).
int g_ModalWaitDepth = 0;
bool g_RestoreRequested = false;
bool g_DataReloadRequested = false;
bool g_TitleCleanupRequested = false;
bool g_LeaveFullScreenRequested = false;
bool g_ScreenshotNoticeUp = false;

// True when the work asked for now, or left pending, is to run now; from a
// modal wait it stays pending.
bool RunNowOrDefer(bool asked, bool& pending) {
  if (!asked && !pending) return false;
  pending = g_ModalWaitDepth > 0;
  return !pending;
}

bool Allowed(std::size_t permission) { return GameBasicSettings().ByteAt(permission) != 0; }

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

const char* Text(const char16_t* key) { return LocalizeMessage(key); }

void SetTitle(const std::string& text) {
  g_Title.title = text;
  GameLib::SetWindowCaption(text.c_str());
}

void CursorByState() { GameLib::SetMouseCursorVisible(LiveSystemState().values[kEvMouseCursorVisible] != 0 ? 1 : 0); }

// A window scrolled above the top of the screen comes back down to it.
void FixWindowTop() {
  int x = 0, y = 0;
  GameLib::GetWindowScreenPosition(&x, &y);
  if (y < 0) GameLib::SetWindowPosition(x, 0);
}

void SendSystemCommand(standin::WPARAM command) {
  standin::HWND window = GameLib::GetMainWindowHandle();
  if (window != nullptr) standin::SendMessageA(window, standin::WM_SYSCOMMAND, command, 0);
  GameLib::SetWindowMaximizedFlag(command == standin::SC_MAXIMIZE ? 1 : 0);
}

// A titled window at `zoom`: the style and the size are set twice so that
// the frame is measured for the new style before the final size.
void TitledWindowAt(double zoom) {
  GameLib::SelectWindowStyle(kStyleTitled);
  GameLib::SetWindowZoomRate(zoom + 0.001);
  GameLib::SelectWindowStyle(kStyleTitled);
  GameLib::SetWindowZoomRate(zoom);
  GameLib::SetWindowIconResource(kIconResource);
}

void MaximizeBorderless() {
  GameLib::SelectWindowStyle(kStyleBorderless);
  SendSystemCommand(standin::SC_MAXIMIZE);
}

void ChangeWindowSize() {
  if (IniSettings().windowModeFlag != 1) {
    GameLib::SetWindowZoomRate(1.0);
    FixWindowTop();
  } else {
    const std::int32_t zoom = TruncateTo<std::int32_t>(GameLib::GetWindowZoomRate() + 0.01);
    const WindowSizeStep step = NextWindowSizeStep(
        standin::GetSystemMetrics(standin::SM_CXFULLSCREEN), standin::GetSystemMetrics(standin::SM_CYFULLSCREEN),
        g_Shell.windowWidth, g_Shell.windowHeight, zoom, GameLib::GetWindowMaximizedFlag() != 0);
    if (step == WindowSizeStep::Maximize) {
      MaximizeBorderless();
    } else {
      if (step == WindowSizeStep::Restore) SendSystemCommand(standin::SC_RESTORE);
      TitledWindowAt(step == WindowSizeStep::Restore ? 1.0 : zoom + 1.0);
      FixWindowTop();
    }
    CursorByState();
  }
  RunState().ConfineMouse(-1);
}

void SwitchFullScreen() {
  Game_IniSettings& ini = IniSettings();
  if (ini.windowModeFlag <= 0) {
    GameLib::ChangeWindowMode(1);
    GameLib::SelectDrawTarget(GameLib::DX_SCREEN_BACK);
    ReloadGraphicsResources();
    CursorByState();
    TitledWindowAt(1.0);
  } else if (GameLib::GetWindowMaximizedFlag() != 0) {
    SendSystemCommand(standin::SC_RESTORE);
    TitledWindowAt(1.0);
  } else {
    MaximizeBorderless();
  }
  ini.windowModeFlag = 1;
}

// The screen cut down to whole game pixels.
void FillScreenBlack() {
  const std::int32_t m = Magnification();
  GameLib::SetBlendModeAndParam(0, 255);
  GameLib::DrawRect(0, 0, g_Shell.windowWidth / m * m, g_Shell.windowHeight / m * m,
                    static_cast<int>(GameLib::MakeScreenColor(0, 0, 0)), 1);
}

void ReloadDataForTestPlay() {
  const std::int32_t m = Magnification();
  GameLib::SetBlendModeAndParam(1, 180);
  GameLib::DrawRect(0, 0, g_Shell.windowWidth / m * m, g_Shell.windowHeight / m * m,
                    static_cast<int>(GameLib::MakeScreenColor(0, 0, 0)), 1);
  GameLib::SetBlendModeAndParam(0, 255);
  GameLib::SetDefaultFontSize(10);
  const unsigned colour = GameLib::MakeScreenColor(200, 200, 255);
  const struct {
    int y;
    const char16_t* key;
  } lines[] = {
      {150, u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります\uFF08【非テストプレイ時】ならF11だけで全画面化です\uFF01\uFF09"},
      {168, u"・マップファイル"},
      {186, u"・タイルセット設定"},
      {204, u"・ユーザデータベース・システムデータベース"},
      {222, u"・コモンイベント"},
      {249, u"以上のファイルを最新版に更新しています。"},
      {294, u"\u203B可変データベースは更新されませんのでご注意下さい。"},
  };
  for (const auto& line : lines) GameLib::DrawTextDefaultFont(50, line.y, Text(line.key), colour);
  GameLib::PresentFrame();
  ReloadGameData();
  RunState().reloadPending = 1;
  RunState().clearScreenRequest = 1;
  GameLib::SetDefaultFontSize(LiveSystemState().values[kEvMessageFontSize]);
}

// The frame loop returns and the outer loop starts the game again.
void AskForTitle() {
  LiveSystemState().values[120] = 1;
  RunState().mode = kGameModeTitle;
  RunState().reloadPending = 1;
}

void ClearForTitle() {
  FillScreenBlack();
  GameLib::PresentFrame();
  Downloader().Stop();
  ReleaseGraphicCache();
  Game_FontCache::Flush();
  LivePictures().Clear(true);
  LoadIconGraphics();
}

// After the Windows key left a full screen, the first pass back in front
// reloads what the lost screen held.
void ReturnFromWindowsKey() {
  // From a modal wait the reload waits for the frame's pass, as leaving
  // full screen does.
  if (g_GraphicsReloadFlag && g_ModalWaitDepth == 0 && GameLib::GetWindowActiveFlag() != 0 &&
      GameLib::GetWindowModeFlag() == 0) {
    GameLib::SetWindowZoomRate(1.0);
    ReloadGraphicsResources();
    CursorByState();
    g_GraphicsReloadFlag = false;
  }
  if (InputState().winKeyPressed != 0) g_GraphicsReloadFlag = true;
}

bool ScreenshotWanted() {
  const Game_InputState& input = InputState();
  if (GameLib::GetWindowActiveFlag() == 0 || IniSettings().screenShotFlag == 0 || !Allowed(kAllowScreenshot))
    return false;
  // Print Screen counts as the library's key table reads it.
  return input.screenshotKey != 0 ||
         (input.rawKeys[keyindex::kPrintScreen] != 0 && input.keyEnabled[keyindex::kPrintScreen] != 0);
}

const char* SkipName(std::int32_t level) {
  static const char* const kNames[] = {"NoSkip", "Skipx2", "Skipx3"};
  return kNames[std::clamp(level, 0, 2)];
}

void HintTitle() {
  const BasicSettings& settings = GameBasicSettings();
  const Game_RunState& run = RunState();
  const char* soft = IniSettings().softModeFlag >= 1 ? Text(u"【ソフトウェアモード】") : "";
  const std::string title = settings.GameTitle();
  const std::string suffix = settings.TextAt(BasicSettings::kTitleAddition);
  if (run.confineEnabled != 0) {
    SetTitle(FormatMessageUtf8(Text(u"%s%s \u3000%s\u3000 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"),
                               title.c_str(), suffix.c_str(), soft, run.confineRequested == 1 ? "ON" : "OFF"));
  } else {
    SetTitle(FormatMessageUtf8(Text(u"%s%s \u3000%s\u3000 F4:画面変更 / F8:情報変更"), title.c_str(), suffix.c_str(),
                               soft));
  }
}

// `now` is a tick of the frame's clock, the one the frames count on.
void DetailTitle(std::int32_t now) {
  const Game_RunState& run = RunState();
  if (g_Title.drawnCounter % 5 != 0) return;
  g_Title.commandCounts[g_Title.commandSlot] = InterpreterStepCount;
  g_Title.commandSlot = (g_Title.commandSlot + 1) % 5;
  const std::int32_t measured = UpdateFrameCountersAt(false, now);
  int mouseX = 0, mouseY = 0;
  GameLib::GetMouseClientPosition(&mouseX, &mouseY);
  const std::int32_t m = std::max(1, Magnification());
  const std::int32_t commands = *std::max_element(std::begin(g_Title.commandCounts), std::end(g_Title.commandCounts));
  const std::uint64_t longest = *std::max_element(std::begin(run.updateTimes), std::end(run.updateTimes));
  const std::int64_t drawMs = static_cast<std::int64_t>(run.drawTime / 1000);
  const std::int64_t drawTenths = static_cast<std::int64_t>(run.drawTime % 1000 / 100);
  const std::string bar = UpdateTimeBar(longest);
  SetTitle(FormatMessageUtf8(
      Text(u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]\uFF8F\uFF73\uFF7DX%d Y%d/\uFF7D\uFF8C\uFF9F\uFF97\uFF72\uFF84%d枚 [(%d.%dk)Ev処理]=%s"),
      g_Title.drawnLastSecond, drawMs, drawTenths, SkipName(LiveSystemState().values[kEvFrameSkip]), measured,
      mouseX / m, mouseY / m, GameLib::GetGraphHandleCount(), commands / 1000, commands % 1000 / 100, bar.c_str()));
}

void RateTitle(std::int32_t info, std::int32_t now) {
  const Game_RunState& run = RunState();
  const std::int32_t measured = UpdateFrameCountersAt(false, now);
  const std::int32_t skip = LiveSystemState().values[kEvFrameSkip];
  if (info == g_Title.rateInfo && g_Title.drawnLastSecond == g_Title.rateDrawn && measured == g_Title.rateMeasured &&
      skip == g_Title.rateSkip)
    return;
  const char* level = skip <= 0   ? Text(u"高スペック用/なめらか")
                      : skip == 1 ? Text(u"中スペック用/ノーマル")
                                  : Text(u"低スペック用/ガクガク");
  const char* hint = GameBasicSettings().ByteAt(kAllowFrameSkip) >= 1 ? Text(u"(F5で変更)") : "";
  if (run.confineEnabled != 0) {
    SetTitle(FormatMessageUtf8(Text(u"[描画FPS%d/内部FPS%d] [%s%s]\u3000 F8:情報変更 / F9:カーソルロック[%s]"),
                               g_Title.drawnLastSecond, measured, level, hint,
                               run.confineRequested == 1 ? "ON" : "OFF"));
  } else {
    SetTitle(FormatMessageUtf8(Text(u"[描画FPS%d/内部FPS%d] [%s%s]\u3000 F8:情報変更"), g_Title.drawnLastSecond,
                               measured, level, hint));
  }
  g_Title.rateInfo = info;
  g_Title.rateDrawn = g_Title.drawnLastSecond;
  g_Title.rateMeasured = measured;
  g_Title.rateSkip = skip;
}

}  // namespace

WindowSizeStep NextWindowSizeStep(std::int32_t workWidth, std::int32_t workHeight, std::int32_t width,
                                  std::int32_t height, std::int32_t zoom, bool maximized) {
  if (maximized) return WindowSizeStep::Restore;
  const double factor = zoom + 1.01;
  if (workWidth >= width * factor && workHeight >= height * factor) return WindowSizeStep::Grow;
  return WindowSizeStep::Maximize;
}

std::string UpdateTimeBar(std::uint64_t microseconds) {
  std::string bar = FormatMessageUtf8("%I64d.%I64dms", static_cast<std::int64_t>(microseconds / 1000),
                                      static_cast<std::int64_t>(microseconds % 1000 / 100));
  // Under one millisecond shows no marks; from there on every millisecond
  // up to the whole milliseconds of the time has its place.
  const std::uint64_t whole = microseconds / 1000;
  int marks = 0;
  for (std::uint64_t i = 0; whole > 0 && i <= whole && marks < 21; ++i) {
    if (i < 10) {
      bar += "|";
    } else if (i <= 25) {
      if (i % 3 != 0) continue;
      bar += Text(u"■");
    } else {
      if (i % 5 != 0) continue;
      bar += Text(u"★");
    }
    ++marks;
  }
  return bar;
}

void HandleFunctionKeys(Game_FrameClock& clock) {
  if (RunNowOrDefer(false, g_RestoreRequested)) ReloadGameGraphics(0);
  const Game_InputState& input = InputState();
  const std::uint8_t* keys = input.functionKeys;
  const bool testPlay = g_Shell.testPlay != 0;
  Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();

  if (keys[fkey::kF2Pressed] != 0 && IniSettings().selectedTextToClipBoardF2 == 1) {
    // The choice under the choice cursor, else the string picture under
    // the mouse.
    CopyStringPictureToClipboard();
  }
  if (testPlay && keys[fkey::kF3Pressed] != 0) {
    if (DebugText().windowOpen != 0) {
      DebugWindow_Close();
    } else {
      DebugWindow_Open(g_Shell.instance);
    }
  }
  if (keys[fkey::kF4Pressed] != 0 && Allowed(kAllowWindowSize)) ChangeWindowSize();
  if (keys[fkey::kF5Pressed] != 0 && Allowed(kAllowFrameSkip)) {
    const std::int32_t level = std::clamp((state.values[kEvFrameSkip] + 1) % 3, 0, 2);
    state.values[kEvFrameSkip] = level;
    IniSettings().frameSkip = level;
    state.speedFactor = level == 0 ? 1.0f : level == 1 ? 0.5f : 0.25f;
  }
  if (keys[fkey::kF8Pressed] != 0 && Allowed(kAllowInfo)) {
    // A title asked for anew (after a screenshot or a confinement change)
    // counts as the title it will be: F8 pressed before a drawn frame has
    // settled it (a skipped frame) still turns it.
    const std::int32_t shown = run.infoDisplay == kInfoHintsAgain   ? kInfoHints
                               : run.infoDisplay == kInfoRatesAgain ? kInfoRates
                                                                    : run.infoDisplay;
    run.infoDisplay = (shown + 1) % 2;
  }
  if (testPlay && keys[fkey::kF7Pressed] != 0) ShowPictureDebugList(clock);
  if (keys[fkey::kF9Pressed] != 0 && run.confineEnabled != 0) {
    run.ConfineMouse(1 - run.confineRequested);
    run.infoDisplay = kInfoHintsAgain;
  }
  if (testPlay && keys[fkey::kF9Pressed] != 0) ShowVariableDebugList(clock, true);
  const bool f11 = keys[fkey::kF11Pressed] != 0;
  const bool switchAsked = testPlay ? (input.shift != 0 && f11) : (f11 && Allowed(kAllowFullScreen));
  // Leaving full screen restarts the library's graphics and reloads the
  // game's: from a modal wait (a report that may have stopped a picture
  // show halfway) it waits for the frame's pass.
  if (IniSettings().windowModeFlag <= 0) {
    if (RunNowOrDefer(switchAsked, g_LeaveFullScreenRequested)) SwitchFullScreen();
  } else if (switchAsked) {
    SwitchFullScreen();
  }
  if (RunNowOrDefer(testPlay && f11 && input.shift == 0, g_DataReloadRequested)) ReloadDataForTestPlay();
  const bool reset = keys[fkey::kF12Pressed] != 0 && IniSettings().f12Reset != 0 && Allowed(kAllowReset);
  if (reset) AskForTitle();
  // Left pending, the clean-up is dropped once the game has started anew.
  if (RunNowOrDefer(reset, g_TitleCleanupRequested) && RunState().mode == kGameModeTitle) ClearForTitle();
  ReturnFromWindowsKey();
  // The keys run again while the notice waits (F11, F12); a screenshot key
  // still held then takes none until the notice is dismissed.
  if (!g_ScreenshotNoticeUp && ScreenshotWanted()) {
    g_ScreenshotNoticeUp = true;
    TakeScreenshot(clock);
    g_ScreenshotNoticeUp = false;
  }
}

void HandleFunctionKeys() { HandleFunctionKeys(LibraryFrameClock()); }

void HandleFunctionKeysInModalWait(Game_FrameClock& clock) {
  const ModalWait wait;
  HandleFunctionKeys(clock);
}

ModalWait::ModalWait() { ++g_ModalWaitDepth; }
ModalWait::~ModalWait() { --g_ModalWaitDepth; }

void RestoreGraphicsNowOrLater() {
  if (RunNowOrDefer(true, g_RestoreRequested)) ReloadGameGraphics(0);
}

void UpdateWindowTitleStatus(Game_FrameClock& clock) {
  TitleStatus& t = g_Title;
  Game_RunState& run = RunState();
  const std::int32_t now = clock.Milliseconds();
  if (!t.started) {
    t.started = true;
    t.secondStart = now;
  }
  ++t.drawnCounter;

  const double zoom = GameLib::GetWindowZoomRate();
  if (zoom != t.zoomSeen) {
    t.noticeDeadline = TicksAfter(now, kZoomNoticeMs);
    t.noticeRunning = true;
    t.zoomSeen = zoom;
  }
  if (t.noticeRunning && TicksUntil(t.noticeDeadline, now) <= 0) t.noticeRunning = false;
  if (t.noticeRunning && zoom != 1.0) {
    if (run.infoDisplay != t.lastInfo) {
      // Another title was asked for: the notice gives way at once.
      t.noticeDeadline = now;
      t.noticeRunning = false;
      t.secondsShown = -1;
    } else {
      const std::int32_t seconds = TicksUntil(t.noticeDeadline, now) / 1000;
      if (seconds != t.secondsShown) {
        SetTitle(FormatMessageUtf8(
            Text(u"画面が停止した場合は「F4:元サイズ」か「F11\uFF1A全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
            seconds));
        t.secondsShown = seconds;
      }
      if (seconds >= 1) return;
      t.lastInfo = kTitleUnknown;
    }
  } else if (t.secondsShown != 0) {
    t.secondsShown = 0;
    t.lastInfo = kTitleUnknown;
  }

  if (TicksSince(now, t.secondStart) >= 1000) {
    t.drawnLastSecond = t.drawnCounter;
    t.drawnCounter = 0;
    t.secondStart = now;
  }

  if (ReplayPlayingFlag != 0) {
    const std::int32_t seconds = GlobalInputReplay().playedFrames / 60;
    GameLib::DrawFormattedText(530, 460, GameLib::MakeScreenColor(235, 235, 255), "%.2i:%.2i:%.2i", seconds / 3600,
                               seconds / 60 % 60, seconds % 60);
  }

  std::int32_t& info = run.infoDisplay;
  if (info == kInfoHints && t.lastInfo == kInfoHints) {
    // The title stands.
  } else if (info == kInfoHints || info == kInfoHintsAgain) {
    HintTitle();
    info = kInfoHints;
  } else if (info == kInfoRates || info == kInfoRatesAgain) {
    if (g_Shell.testPlay != 0) {
      info = kInfoRates;
      DetailTitle(now);
    } else {
      RateTitle(info, now);
      info = kInfoRates;
    }
  }
  if (g_Shell.testPlay != 0 && InputState().functionKeys[fkey::kF8Held] != 0) DrawDebugOverlay();
  t.lastInfo = info;
  LiveSystemState().values[32] = t.drawnLastSecond;
}

void UpdateWindowTitleStatus() { UpdateWindowTitleStatus(LibraryFrameClock()); }

const std::string& LastWindowTitle() { return g_Title.title; }

void FunctionKeys_ResetForTests() {
  g_Title = TitleStatus{};
  g_GraphicsReloadFlag = false;
  g_ModalWaitDepth = 0;
  g_RestoreRequested = false;
  g_DataReloadRequested = false;
  g_TitleCleanupRequested = false;
  g_LeaveFullScreenRequested = false;
  g_ScreenshotNoticeUp = false;
}

}  // namespace GameRuntime
