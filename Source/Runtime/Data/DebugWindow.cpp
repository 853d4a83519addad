#include "Runtime/Data/DebugWindow.h"

#include <algorithm>
#include <cstdint>

#include "Library/Main/Windows/DxWindow.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeText.h"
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
  if (g_Window.window != nullptr && standin::IsWindow(g_Window.window)) standin::DestroyWindow(g_Window.window);
  g_DebugText = Game_DebugText();
  g_Window = DebugWindowRecord();
}

namespace {

constexpr char16_t kWindowClass[] = u"GameDebugWindow";
constexpr char16_t kControlClass[] = u"GameDebugWindowControl";
constexpr standin::DWORD kWindowStyle = standin::WS_POPUP | standin::WS_CAPTION | standin::WS_SYSMENU |
                                        standin::WS_MINIMIZEBOX;
constexpr standin::DWORD kControlStyle = standin::WS_CHILD | standin::WS_VISIBLE;

// The controls keep their text in their window records; they draw nothing
// of their own.
standin::LRESULT CALLBACK ControlProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                      standin::LPARAM lParam) {
  return standin::DefWindowProcW(window, message, wParam, lParam);
}

// A class registered before stays registered; creating the window tells
// whether the class is there.
void RegisterClasses(standin::HINSTANCE instance) {
  standin::WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DebugWindow_WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  standin::WNDCLASSEXW controlClass = windowClass;
  controlClass.lpfnWndProc = ControlProc;
  controlClass.lpszClassName = kControlClass;
  standin::RegisterClassExW(&windowClass);
  standin::RegisterClassExW(&controlClass);
}

standin::HWND Control(standin::HWND parent, const standin::RECT& rect, const char16_t* text, std::int32_t id,
                      standin::HINSTANCE instance) {
  return standin::CreateWindowExW(0, kControlClass, text, kControlStyle, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent,
                                  reinterpret_cast<standin::HMENU>(static_cast<std::intptr_t>(id)), instance,
                                  nullptr);
}

bool Inside(const standin::RECT& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace

void DebugWindow_Open(standin::HINSTANCE instance) {
  if (g_Window.window != nullptr) return;
  g_Window.gameWindow = GameLib::GetMainWindowHandle();
  RegisterClasses(instance);
  standin::RECT frame = kDebugWindowClient;
  standin::AdjustWindowRectEx(&frame, kWindowStyle, 0, 0);
  g_Window.window = standin::CreateWindowExW(0, kWindowClass, u"デバッグウィンドウ", kWindowStyle, 0, 0,
                                             frame.right - frame.left, frame.bottom - frame.top, g_Window.gameWindow,
                                             nullptr, instance, nullptr);
  if (g_Window.window != nullptr) {
    g_Window.textBox = Control(g_Window.window, kDebugWindowTextRect, u"", kDebugWindowTextBox, instance);
    Control(g_Window.window, kDebugWindowLabelRect, u" F3:デバッグウィンドウ切換", kDebugWindowLabel, instance);
    g_Window.saveButton = Control(g_Window.window, kDebugWindowButtonRect, u"ログ保存", kDebugWindowSaveButton,
                                  instance);
    GameLib::SetModelessDialog(g_Window.window);
  }
  standin::RECT gameFrame{};
  if (g_Window.gameWindow != nullptr) standin::GetWindowRect(g_Window.gameWindow, &gameFrame);
  const standin::RECT& monitor = g_Window.cursorMonitor;
  const std::int32_t rightEdge =
      monitor.right > monitor.left ? monitor.right : standin::GetSystemMetrics(standin::SM_CXSCREEN);
  g_Window.x = std::min<std::int32_t>(gameFrame.right + 2, rightEdge - 200);
  g_Window.y = gameFrame.top;
  if (g_Window.window != nullptr) {
    standin::SetWindowPos(g_Window.window, nullptr, g_Window.x, g_Window.y, 0, 0,
                          standin::SWP_NOSIZE | standin::SWP_NOZORDER);
    standin::ShowWindow(g_Window.window, standin::SW_SHOW);
    // The game keeps the keyboard.
    if (g_Window.gameWindow != nullptr) standin::SetForegroundWindow(g_Window.gameWindow);
  }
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
  if (g_Window.textBox != nullptr) {
    // The text is in the game's code page; a cut through a character at the
    // tail's start costs that character only.
    const std::string utf8 = CodePageToUtf8(g_Window.shownText.c_str(), CurrentCodePageLocale());
    const char16_t* wide = Utf8ToWide(utf8.c_str());
    standin::SetWindowTextW(g_Window.textBox, wide != nullptr ? wide : u"");
  }
  g_DebugText.changed = false;
}

void DebugWindow_Close() {
  g_DebugText.windowOpen = 0;
  g_Window.shownText.clear();
  const standin::HWND window = g_Window.window;
  g_Window.window = g_Window.textBox = g_Window.saveButton = nullptr;
  if (window != nullptr) {
    GameLib::SetModelessDialog(nullptr);
    standin::DestroyWindow(window);
  }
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
    if (g_Window.gameWindow != nullptr) standin::SetForegroundWindow(g_Window.gameWindow);
  }
  return 0;
}

standin::LRESULT CALLBACK DebugWindow_WindowProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                                 standin::LPARAM lParam) {
  switch (message) {
    case standin::WM_CLOSE:
    case standin::WM_COMMAND:
      return DebugWindow_DialogProc(window, message, wParam, lParam);
    case standin::WM_LBUTTONUP:
      // The save button is a place on the client area.
      if (Inside(kDebugWindowButtonRect, standin::GET_X_LPARAM(lParam), standin::GET_Y_LPARAM(lParam))) {
        return DebugWindow_DialogProc(window, standin::WM_COMMAND, kDebugWindowSaveButton,
                                      reinterpret_cast<standin::LPARAM>(g_Window.saveButton));
      }
      return 0;
    default:
      return standin::DefWindowProcW(window, message, wParam, lParam);
  }
}

standin::LRESULT MaximizeStateHook(standin::HWND, standin::UINT message, standin::WPARAM wParam, standin::LPARAM) {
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
