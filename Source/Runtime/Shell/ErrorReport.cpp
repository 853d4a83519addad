#include "Runtime/Shell/ErrorReport.h"

#include <algorithm>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxInput.h"
#include "DxMask.h"
#include "DxSystem.h"
#include "DxWindow.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveCache.h"
#include "standin/crt.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

constexpr const char16_t* kErrorLogName = u"Game_ErrorLog.txt";
// Polls with confirm held before the report ends (16 ms each).
constexpr int kHeldPollsToEnd = 10;
// Reports kept in the record of recent ones. A game that errs every frame
// reports for as long as it runs, so the record drops its oldest entries.
constexpr std::size_t kKeptReports = 64;

std::vector<ErrorReportEntry>& Entries() {
  static std::vector<ErrorReportEntry> entries;
  return entries;
}

Game_FrameClock* g_Clock = nullptr;

bool g_Holding = false;
std::vector<ErrorReportEntry>& Held() {
  static std::vector<ErrorReportEntry> held;
  return held;
}

Game_FrameClock& Clock() { return g_Clock != nullptr ? *g_Clock : LibraryFrameClock(); }

// Appends to the end of an open file.
bool AppendTo(standin::HANDLE file, const std::string& line) {
  standin::SetFilePointer(file, 0, nullptr, standin::FILE_END);
  standin::DWORD written = 0;
  const bool ok = standin::WriteFile(file, line.data(), static_cast<standin::DWORD>(line.size()), &written, nullptr) &&
                  written == line.size();
  standin::CloseHandle(file);
  return ok;
}

standin::HANDLE OpenLog(standin::DWORD disposition) {
  return standin::CreateFileW(kErrorLogName, standin::GENERIC_WRITE, standin::FILE_SHARE_READ, nullptr, disposition,
                              standin::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Paths inside the game's folder are shown from the folder on: the first
// line loses everything up to the folder wherever it stands, the others
// only a leading folder.
std::string ShortenPath(const std::string& line, bool anywhere) {
  const std::string& folder = g_Shell.exeFolder;
  if (folder.empty()) return line;
  const std::size_t at = line.find(folder);
  if (at == std::string::npos || (!anywhere && at != 0)) return line;
  return line.substr(at + folder.size());
}

// A line too wide for the window is drawn in two halves, split in the
// middle of its bytes (moved back to the start of a character).
void DrawReportLine(const std::string& line, int y, int splitY, std::uint32_t color) {
  if (GameLib::MeasureTextWidthDefaultFont(line.c_str(), -1) < g_Shell.windowWidth) {
    GameLib::DrawTextDefaultFont(10, y, line.c_str(), color);
    return;
  }
  std::size_t half = line.size() / 2;
  while (half > 0 && (static_cast<std::uint8_t>(line[half]) & 0xC0) == 0x80) --half;
  GameLib::DrawTextDefaultFont(10, y, line.substr(0, half).c_str(), color);
  GameLib::DrawTextDefaultFont(10, splitY, line.substr(half).c_str(), color);
}

void DrawReport(const std::string lines[3]) {
  const std::u16string face = LocalizeMessageWide(u"Meiryo");
  GameLib::SetDefaultFontFaceW(face.c_str(), -1);
  GameLib::SetDefaultFontSize(11);
  GameLib::SetDefaultFontType(2);
  GameLib::SetDefaultFontThickness(5);
  const int scale = PixelScale > 0 ? PixelScale : 1;
  GameLib::SetBlendModeAndParam(1, 240);
  GameLib::DrawRect(0, 192, g_Shell.windowWidth / scale * scale, 288,
                    static_cast<int>(GameLib::MakeScreenColor(0, 50, 0)), 1);
  GameLib::SetBlendModeAndParam(0, 255);
  GameLib::SetDrawTintRGB(255, 255, 255);
  const std::uint32_t white = GameLib::MakeScreenColor(255, 255, 255);
  DrawReportLine(lines[0], 200, 210, white);
  DrawReportLine(lines[1], 234, 244, white);
  GameLib::DrawTextDefaultFont(10, 260, lines[2].c_str(), white);
  GameLib::PresentFrame();
}

void AppendDebugText(const std::string& line) {
  Game_DebugText& debug = DebugText();
  debug.text += Utf8ToCodePage(line.c_str(), CurrentCodePageLocale());
  debug.text += "\r\n";
  debug.changed = true;
}

// Waits for the player on the game's own input, read every 16 ms: the
// confirm key (keyboard, pad or a playing replay) or the left mouse button
// pressed, either held through 11 polls, or F11 and F12, whose function
// keys run. False when the program is to end while it waits.
bool WaitForConfirm() {
  Game_FrameClock& clock = Clock();
  clock.PumpMessages();
  if (clock.PumpMessages() != 0) return false;
  int held = 0;
  // F11 or F12 pressed in the frame that raised the report, before the
  // frame's own pass over the function keys, reads as held once the keys
  // are read again: the press is carried over, so that it still counts.
  const Game_InputState& input = InputState();
  const bool f11Pressed = input.functionKeys[fkey::kF11Pressed] != 0;
  const bool f12Pressed = input.functionKeys[fkey::kF12Pressed] != 0;
  for (bool first = true;; first = false) {
    Game_InputState::Update();
    if (first) {
      std::uint8_t* keys = InputState().functionKeys;
      if (f11Pressed && keys[fkey::kF11Held] != 0) keys[fkey::kF11Pressed] = 1;
      if (f12Pressed && keys[fkey::kF12Held] != 0) keys[fkey::kF12Pressed] = 1;
    }
    if (input.functionKeys[fkey::kF12Held] != 0 || input.functionKeys[fkey::kF11Held] != 0) {
      HandleFunctionKeysInModalWait(clock);
      return true;
    }
    if (input.confirmPressed != 0 || input.mousePressed[0] != 0) return true;
    if (input.confirm != 0 || input.mouseHeldNow[0] != 0) {
      if (++held > kHeldPollsToEnd) return true;
    } else {
      held = 0;
    }
    clock.SleepMicroseconds(16'000);
    clock.PumpMessages();
    if (clock.PumpMessages() != 0) return false;
  }
}

// Nobody can answer the report on a headless host without a display: its
// lines go to the terminal and the game goes on at once.
bool ReportedUnattended(const std::string lines[3]) {
  std::string text = lines[0];
  for (int i = 1; i < 3; ++i)
    if (!lines[i].empty()) text += "\r\n" + lines[i];
  const std::u16string caption = LocalizeMessageWide(u"エラー");
  return standin::WriteUnattendedNoticeW(caption.c_str(), Utf8ToWide(text.c_str())) != 0;
}

void Quit() {
  // The running interpreters stop at their limit for this frame.
  InterpreterStepCount = kInterpreterStepLimit;
  RunState().mode = -1;
}

}  // namespace

bool AppendErrorLog(const std::string& text) {
  // The line and its CR LF pass through a text-mode stream, as the log has
  // always been written: every LF gains a CR, so lines end CR CR LF.
  const std::string line = standin::ToTextModeCrLf(text + "\r\n");
  standin::HANDLE file = OpenLog(standin::OPEN_ALWAYS);
  if (file != standin::INVALID_HANDLE_VALUE) {
    AppendTo(file, line);
    return true;
  }
  standin::DeleteFileW(kErrorLogName);
  file = OpenLog(standin::CREATE_ALWAYS);
  if (file != standin::INVALID_HANDLE_VALUE) AppendTo(file, line);
  return false;
}

bool ErrorReportsShown() {
  const Game_RunState& run = RunState();
  return run.reloadPending == 0 && run.mode > 0;
}

void HoldErrorReports(bool hold) { g_Holding = hold; }

void ShowHeldErrorReports() {
  std::vector<ErrorReportEntry> held;
  held.swap(Held());
  for (const ErrorReportEntry& entry : held)
    ShowErrorReport(entry.flushSaves, entry.lines[0], entry.lines[1], entry.lines[2]);
}

void ShowErrorReport(bool flushSaves, const std::string& message, const std::string& detail,
                     const std::string& position) {
  if (!ErrorReportsShown()) {
    if (!g_Holding) return;
    std::vector<ErrorReportEntry>& held = Held();
    const auto same = [&](const ErrorReportEntry& entry) {
      return entry.lines[0] == message && entry.lines[1] == detail && entry.lines[2] == position;
    };
    if (std::none_of(held.begin(), held.end(), same)) held.push_back({flushSaves, {message, detail, position}});
    return;
  }
  Game_RunState& run = RunState();
  // The mask screen is switched off and, when asked, changed saves are
  // written first: the player may quit from the report.
  if (GameLib::IsMaskScreenEnabled() != 0) GameLib::EnableMaskScreen(0);
  if (flushSaves) SaveCache().FlushDirty();

  ErrorReportEntry entry;
  entry.flushSaves = flushSaves;
  entry.lines[0] = ShortenPath(message, true);
  entry.lines[1] = ShortenPath(detail, false);
  entry.lines[2] = ShortenPath(position, false);
  for (const std::string& line : entry.lines) AppendErrorLog(line);
  AppendErrorLog("--------------------");
  std::vector<ErrorReportEntry>& entries = Entries();
  if (entries.size() >= kKeptReports) entries.erase(entries.begin(), entries.end() - (kKeptReports - 1));
  entries.push_back(entry);

  const bool screen = GameLib::LibraryRunState.initialized != 0;
  if (screen && (GameLib::IsWindowClosing() != 0 || run.mode == -1)) {
    Quit();
    return;
  }
  // The game may stand in the middle of a step while the report waits.
  const ModalWait wait;
  if (screen) DrawReport(entry.lines);

  for (const std::string& line : entry.lines) AppendDebugText(line);
  std::string place = " -->[";
  if (CurrentPosition.mapEventId != -1) place += FormatMessageUtf8("MapEv%d/", CurrentPosition.mapEventId);
  if (CurrentPosition.commonEventId != -1)
    place += FormatMessageUtf8(LocalizeMessage(u"ｺﾓﾝ%d/"), CurrentPosition.commonEventId);
  place += FormatMessageUtf8(LocalizeMessage(u"%d行]"), CurrentPosition.line);
  AppendDebugText(place);
  run.lastErrorText = entry.lines[0] + "\n" + entry.lines[1] + "\n" + entry.lines[2];
  // The debug window shows the report while the game waits on it.
  DebugWindow_Refresh();

  if (!screen) return;
  if (!ReportedUnattended(entry.lines) && !WaitForConfirm()) {
    // The default font keeps the report's size on the way out.
    Quit();
    return;
  }
  GameLib::SetDefaultFontSize(LiveSystemState().values[kEvMessageFontSize]);
}

const std::vector<ErrorReportEntry>& ErrorReport_Entries() { return Entries(); }

void ErrorReport_Reset() {
  std::vector<ErrorReportEntry>().swap(Entries());
  std::vector<ErrorReportEntry>().swap(Held());
  g_Holding = false;
  g_Clock = nullptr;
}

void ErrorReport_SetClock(Game_FrameClock* clock) { g_Clock = clock; }

}  // namespace GameRuntime
