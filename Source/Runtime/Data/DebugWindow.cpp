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
#include "standin/kernel32.h"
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

// Whether a byte begins a two-byte character in the double-byte code page.
bool IsLeadByte(std::uint32_t codePage, std::uint8_t byte) {
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

// The end of the coded run (0x01, its length 2-6, then the rest of it) that
// `pos` lies inside, or `pos` when it lies inside none. A run is at most
// seven bytes long; of two that seem to cover `pos`, the earlier holds the
// later's 0x01 as one of its own bytes.
std::size_t PastCodedRun(const std::string& text, std::size_t pos) {
  for (std::size_t at = pos > 6 ? pos - 6 : 0; at < pos; ++at) {
    const std::size_t size = ControlSequenceAt(text, at);
    if (size != 0 && at + size > pos) return at + size;
  }
  return pos;
}

// The first character that starts at or after `start` in text of the code
// page, a coded run counting as one character. A trail byte of the
// double-byte code pages may also be a lead byte, so no byte tells by
// itself where characters begin: the walk starts after the last byte below
// 0x40 (never part of a two-byte character) before `start`, or after the
// coded run that byte belongs to.
std::size_t WholeCharacterStart(const std::string& text, std::size_t start, std::uint32_t codePage) {
  if (start == 0 || start >= text.size()) return start;
  start = PastCodedRun(text, start);
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  if (codePage == standin::CP_UTF8) {
    while (start < text.size() && (byte(start) & 0xC0) == 0x80) ++start;
    return start;
  }
  if (!IsLeadByte(codePage, 0x81)) return start;
  std::size_t at = start;
  while (at > 0 && byte(at - 1) >= 0x40) --at;
  at = PastCodedRun(text, at);
  while (at < start) {
    const std::size_t run = ControlSequenceAt(text, at);
    at += run != 0 ? run : IsLeadByte(codePage, byte(at)) ? 2 : 1;
  }
  return at;
}

constexpr char16_t kWindowClass[] = u"GameDebugWindow";
constexpr char16_t kControlClass[] = u"GameDebugWindowControl";
constexpr standin::DWORD kWindowStyle =
    standin::WS_POPUP | standin::WS_CAPTION | standin::WS_SYSMENU | standin::WS_MINIMIZEBOX;
constexpr standin::DWORD kControlStyle = standin::WS_CHILD | standin::WS_VISIBLE;
// The text box: read-only, several lines, both scroll bars, scrolling by
// itself both ways.
constexpr standin::DWORD kTextBoxStyle = standin::WS_CHILD | standin::WS_VISIBLE | standin::WS_TABSTOP |
                                         standin::WS_HSCROLL | standin::WS_VSCROLL | standin::ES_MULTILINE |
                                         standin::ES_READONLY | standin::ES_AUTOHSCROLL | standin::ES_AUTOVSCROLL;
constexpr standin::WORD kButtonClicked = 0;  // BN_CLICKED

// The label and the button keep their text in their window records; the
// window paints them (Paint below). A click on the button is its command to
// the window, as a push button sends it.
standin::LRESULT CALLBACK ControlProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                      standin::LPARAM lParam) {
  if (message == standin::WM_LBUTTONUP) {
    const auto id = static_cast<std::int32_t>(standin::GetWindowLongPtrW(window, standin::GWLP_ID));
    if (id == kDebugWindowSaveButton)
      standin::SendMessageW(standin::GetParent(window), standin::WM_COMMAND,
                            standin::MAKEWPARAM(static_cast<standin::WORD>(id), kButtonClicked),
                            reinterpret_cast<standin::LPARAM>(window));
    return 0;
  }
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
// The window draws the sunken label and the push button itself, on the
// dialog face colour, in the dialog font; the text box is the system's edit
// control and paints itself over the space left for it.

constexpr standin::COLORREF kFaceColor = standin::RGB(240, 240, 240);
constexpr standin::COLORREF kEdgeColor = standin::RGB(160, 160, 160);
constexpr standin::COLORREF kButtonColor = standin::RGB(225, 225, 225);

int TextWidth(standin::HDC dc, const std::u16string& text, std::size_t start, std::size_t count) {
  standin::SIZE size{};
  standin::GetTextExtentPoint32W(dc, text.c_str() + start, static_cast<int>(count), &size);
  return size.cx;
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
  FillColor(dc,
            {kDebugWindowClient.left, kDebugWindowTextRect.bottom, kDebugWindowClient.right, kDebugWindowClient.bottom},
            kFaceColor);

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
    const standin::RECT& box = kDebugWindowTextRect;
    g_Window.textBox = standin::CreateWindowExW(
        standin::WS_EX_STATICEDGE, standin::WC_EDITW, u"", kTextBoxStyle, box.left, box.top, box.right - box.left,
        box.bottom - box.top, g_Window.window,
        reinterpret_cast<standin::HMENU>(static_cast<std::intptr_t>(kDebugWindowTextBox)), instance, nullptr);
    if (g_Window.textBox != nullptr)
      standin::SendMessageW(g_Window.textBox, standin::WM_SETFONT,
                            reinterpret_cast<standin::WPARAM>(standin::GetStockObject(standin::DEFAULT_GUI_FONT)), 0);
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
  // The last 2,000 bytes, less the part of a character cut at their start.
  std::uint32_t codePage = LocaleCodePage(CurrentCodePageLocale());
  if (codePage == 0) codePage = standin::GetACP();
  const std::size_t start = WholeCharacterStart(
      text, text.size() > kDebugWindowTail ? text.size() - kDebugWindowTail : 0, codePage);
  const standin::HWND box = g_Window.textBox;
  // The reader's place across the line is kept; the new text is set while
  // the box does not draw, then it is scrolled back to that place and down
  // to its last line, and drawn once.
  const int across = box != nullptr ? standin::GetScrollPos(box, standin::SB_HORZ) : 0;
  if (box != nullptr) standin::SendMessageW(box, standin::WM_SETREDRAW, 0, 0);
  g_Window.shownText = RestoreBackslashes(text.substr(start));
  if (box != nullptr) {
    // The text is in the game's code page.
    const std::string utf8 = CodePageToUtf8(g_Window.shownText.c_str(), CurrentCodePageLocale());
    const char16_t* wide = Utf8ToWide(utf8.c_str());
    standin::SendMessageW(box, standin::WM_SETTEXT, 0, reinterpret_cast<standin::LPARAM>(wide != nullptr ? wide : u""));
    standin::SendMessageW(box, standin::EM_LINESCROLL, static_cast<standin::WPARAM>(across / 6), 65535);
    standin::SendMessageW(box, standin::WM_SETREDRAW, 1, 0);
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
