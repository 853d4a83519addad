#include "Runtime/Data/DebugWindow.h"

#include <algorithm>

#include "Library/Main/Windows/DxWindow.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/DebugScreens.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {
Game_DebugText g_DebugText;
DebugWindowRecord g_Window;
}  // namespace

Game_DebugText& DebugText() { return g_DebugText; }
DebugWindowRecord& DebugWindow() { return g_Window; }

void DebugText_ResetForTests() {
  g_DebugText = Game_DebugText();
  g_Window = DebugWindowRecord();
}

void DebugWindow_Open(standin::HINSTANCE) {
  g_Window.gameWindow = GameLib::GetMainWindowHandle();
  standin::RECT frame{};
  if (g_Window.gameWindow != nullptr) standin::GetWindowRect(g_Window.gameWindow, &frame);
  g_Window.x = std::min<std::int32_t>(frame.right + 2, standin::GetSystemMetrics(standin::SM_CXSCREEN) - 200);
  g_Window.y = frame.top;
  g_Window.shownText.clear();
  g_DebugText.text.clear();
  g_DebugText.changed = true;
  g_DebugText.windowOpen = 1;
}

void DebugWindow_Refresh() {
  if (g_DebugText.windowOpen == 0) {
    g_DebugText.changed = false;
    return;
  }
  const std::string& text = g_DebugText.text;
  const std::size_t start = text.size() > kDebugWindowTail ? text.size() - kDebugWindowTail : 0;
  g_Window.shownText = RestoreBackslashes(text.substr(start));
  g_DebugText.changed = false;
}

void DebugWindow_Close() {
  g_DebugText.windowOpen = 0;
  g_Window.shownText.clear();
}

standin::INT_PTR DebugWindow_DialogProc(standin::HWND, standin::UINT message, standin::WPARAM wParam,
                                        standin::LPARAM) {
  if (message == standin::WM_CLOSE) {
    DebugWindow_Close();
  } else if (message == standin::WM_COMMAND && standin::LOWORD(wParam) == kDebugWindowSaveButton) {
    // Allowed to run unfocused while the viewer of the saved log is in front.
    const int previous = GameLib::GetRunInBackground();
    GameLib::SetRunInBackground(1);
    SaveDebugLogFile();
    GameLib::SetRunInBackground(previous);
  }
  return 0;
}

standin::LRESULT TrackMaximizeHook(standin::HWND, standin::UINT message, standin::WPARAM wParam, standin::LPARAM) {
  if (message == standin::WM_SYSCOMMAND) {
    if (wParam == standin::SC_RESTORE) g_Window.maximized = 0;
    if (wParam == standin::SC_MAXIMIZE) g_Window.maximized = 1;
  }
  return 0;
}

standin::BOOL CollectMonitorRect(standin::HMONITOR, standin::HDC, standin::LPRECT rect, standin::LPARAM list) {
  auto* monitors = reinterpret_cast<MonitorRectList*>(list);
  if (monitors != nullptr && rect != nullptr && monitors->entries != nullptr && monitors->count < monitors->capacity) {
    monitors->entries[monitors->count++] = *rect;
  }
  return 1;
}

}  // namespace GameRuntime
