#include "Runtime/Data/DebugWindow.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Library/Main/Windows/DxWindow.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/DebugScreens.h"
#include "standin/gdi32.h"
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
constexpr standin::DWORD kWindowStyle =
    standin::WS_POPUP | standin::WS_CAPTION | standin::WS_SYSMENU | standin::WS_MINIMIZEBOX;
constexpr standin::DWORD kControlStyle = standin::WS_CHILD | standin::WS_VISIBLE;

// The controls keep their text in their window records; the window paints
// them (Paint below).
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
                                  reinterpret_cast<standin::HMENU>(static_cast<std::intptr_t>(id)), instance, nullptr);
}

bool Inside(const standin::RECT& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// ---- Painting -------------------------------------------------------------------------------
// The window draws its controls itself: the text box (white, with a grey
// edge and the tail of the text), the sunken label and the push button,
// on the dialog face colour, in the dialog font.

constexpr standin::COLORREF kFaceColor = standin::RGB(240, 240, 240);
constexpr standin::COLORREF kEdgeColor = standin::RGB(160, 160, 160);
constexpr standin::COLORREF kButtonColor = standin::RGB(225, 225, 225);
constexpr int kTextMargin = 3;

int TextWidth(standin::HDC dc, const std::u16string& text, std::size_t start, std::size_t count) {
  standin::SIZE size{};
  standin::GetTextExtentPoint32W(dc, text.c_str() + start, static_cast<int>(count), &size);
  return size.cx;
}

// The text cut into the lines the box shows: at each line break, and where
// a line grows wider than `width`, after its last blank when it has one,
// else before the character that does not fit. A line break that ends the
// text starts no empty line.
std::vector<std::u16string> WrapLines(standin::HDC dc, const std::u16string& text, int width) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string paragraph = text.substr(start, end - start);
    std::erase(paragraph, u'\r');
    start = end + 1;
    // The advance of each unit; a surrogate pair's belongs to its first unit.
    std::vector<int> advance(paragraph.size(), 0);
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      const bool pair =
          (paragraph[i] & 0xFC00) == 0xD800 && i + 1 < paragraph.size() && (paragraph[i + 1] & 0xFC00) == 0xDC00;
      advance[i] = TextWidth(dc, paragraph, i, pair ? 2 : 1);
      if (pair) ++i;
    }
    std::size_t lineStart = 0;
    do {
      std::size_t fit = lineStart;
      int used = 0;
      while (fit < paragraph.size() && used + advance[fit] <= width) used += advance[fit++];
      if (fit > lineStart && fit < paragraph.size() && (paragraph[fit] & 0xFC00) == 0xDC00)
        --fit;  // keep a pair together
      std::size_t cut = fit;
      if (fit < paragraph.size()) {
        if (fit == lineStart) cut = lineStart + 1;  // a character wider than the box stands alone
        const std::size_t blank = paragraph.rfind(u' ', fit - 1);
        if (blank != std::u16string::npos && blank > lineStart && blank < fit) cut = blank + 1;
      }
      lines.push_back(paragraph.substr(lineStart, cut - lineStart));
      lineStart = cut;
    } while (lineStart < paragraph.size());
  }
  return lines;
}

void FillColor(standin::HDC dc, const standin::RECT& rect, standin::COLORREF color) {
  const standin::HBRUSH brush = standin::CreateSolidBrush(color);
  standin::FillRect(dc, &rect, brush);
  standin::DeleteObject(brush);
}

// A one-pixel edge round the rectangle: `topLeft` on its top and left
// sides, `bottomRight` on the others.
void Edge(standin::HDC dc, const standin::RECT& r, standin::COLORREF topLeft, standin::COLORREF bottomRight) {
  FillColor(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
  FillColor(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
  FillColor(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  FillColor(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void PaintTextBox(standin::HDC dc, standin::HWND textBox, int lineHeight) {
  const standin::RECT& box = kDebugWindowTextRect;
  FillColor(dc, box, standin::RGB(255, 255, 255));
  Edge(dc, box, kEdgeColor, kEdgeColor);
  std::u16string text;
  if (textBox != nullptr) {
    text.resize(static_cast<std::size_t>(standin::GetWindowTextLengthW(textBox)) + 1);
    text.resize(static_cast<std::size_t>(standin::GetWindowTextW(textBox, text.data(), static_cast<int>(text.size()))));
  }
  const int width = box.right - box.left - 2 * kTextMargin;
  const int height = box.bottom - box.top - 2 * kTextMargin;
  const std::vector<std::u16string> lines = WrapLines(dc, text, width);
  // Scrolled so that the last line shows at the bottom of the box.
  const std::size_t visible = static_cast<std::size_t>(std::max(1, height / lineHeight));
  const std::size_t first = lines.size() > visible ? lines.size() - visible : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const int y = box.top + kTextMargin + static_cast<int>(i - first) * lineHeight;
    standin::TextOutW(dc, box.left + kTextMargin, y, lines[i].c_str(), static_cast<int>(lines[i].size()));
  }
}

void Paint(standin::HWND window) {
  standin::PAINTSTRUCT paint{};
  const standin::HDC dc = standin::BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const standin::HGDIOBJ previousFont = standin::SelectObject(dc, standin::GetStockObject(standin::DEFAULT_GUI_FONT));
  standin::SetBkMode(dc, standin::TRANSPARENT);
  standin::SetTextColor(dc, standin::RGB(0, 0, 0));
  standin::TEXTMETRICW metrics{};
  standin::GetTextMetricsW(dc, &metrics);
  const int lineHeight = std::max<int>(1, metrics.tmHeight);
  FillColor(dc, kDebugWindowClient, kFaceColor);

  PaintTextBox(dc, g_Window.textBox, lineHeight);

  const standin::RECT& label = kDebugWindowLabelRect;
  Edge(dc, label, kEdgeColor, standin::RGB(255, 255, 255));
  const std::u16string labelText = kDebugWindowLabelText;
  standin::TextOutW(dc, label.left + 1, (label.top + label.bottom - lineHeight) / 2, labelText.c_str(),
                    static_cast<int>(labelText.size()));

  const standin::RECT& button = kDebugWindowButtonRect;
  const standin::HBRUSH face = standin::CreateSolidBrush(kButtonColor);
  const standin::HGDIOBJ previousBrush = standin::SelectObject(dc, face);
  const standin::HGDIOBJ previousPen = standin::SelectObject(dc, standin::GetStockObject(standin::BLACK_PEN));
  standin::Rectangle(dc, button.left, button.top, button.right, button.bottom);
  standin::SelectObject(dc, previousPen);
  standin::SelectObject(dc, previousBrush);
  standin::DeleteObject(face);
  const std::u16string caption = kDebugWindowButtonText;
  const int captionWidth = TextWidth(dc, caption, 0, caption.size());
  standin::TextOutW(dc, (button.left + button.right - captionWidth) / 2, (button.top + button.bottom - lineHeight) / 2,
                    caption.c_str(), static_cast<int>(caption.size()));

  standin::SelectObject(dc, previousFont);
  standin::EndPaint(window, &paint);
}

}  // namespace

void DebugWindow_Open(standin::HINSTANCE instance) {
  if (g_Window.window != nullptr) return;
  g_Window.gameWindow = GameLib::GetMainWindowHandle();
  RegisterClasses(instance);
  standin::RECT frame = kDebugWindowClient;
  standin::AdjustWindowRectEx(&frame, kWindowStyle, 0, 0);
  g_Window.window =
      standin::CreateWindowExW(0, kWindowClass, u"デバッグウィンドウ", kWindowStyle, 0, 0, frame.right - frame.left,
                               frame.bottom - frame.top, g_Window.gameWindow, nullptr, instance, nullptr);
  if (g_Window.window != nullptr) {
    g_Window.textBox = Control(g_Window.window, kDebugWindowTextRect, u"", kDebugWindowTextBox, instance);
    Control(g_Window.window, kDebugWindowLabelRect, kDebugWindowLabelText, kDebugWindowLabel, instance);
    g_Window.saveButton =
        Control(g_Window.window, kDebugWindowButtonRect, kDebugWindowButtonText, kDebugWindowSaveButton, instance);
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
    // The window shows the new text at once.
    standin::InvalidateRect(g_Window.window, nullptr, 0);
    standin::UpdateWindow(g_Window.window);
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

standin::INT_PTR DebugWindow_DialogProc(standin::HWND, standin::UINT message, standin::WPARAM wParam, standin::LPARAM) {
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
    case standin::WM_COMMAND: return DebugWindow_DialogProc(window, message, wParam, lParam);
    case standin::WM_PAINT: Paint(window); return 0;
    case standin::WM_LBUTTONUP:
      // The save button is a place on the client area.
      if (Inside(kDebugWindowButtonRect, standin::GET_X_LPARAM(lParam), standin::GET_Y_LPARAM(lParam))) {
        return DebugWindow_DialogProc(window, standin::WM_COMMAND, kDebugWindowSaveButton,
                                      reinterpret_cast<standin::LPARAM>(g_Window.saveButton));
      }
      return 0;
    default: return standin::DefWindowProcW(window, message, wParam, lParam);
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
