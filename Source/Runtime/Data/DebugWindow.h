// The test-play debug text and the small window beside the game window that
// shows its tail and saves it to a file; also two window callbacks that the
// start-up registers (the maximise tracker and the monitor collector).
//
// The window is a top-level window of its own, owned by the game window:
// a text box with the tail of the text (the system's read-only edit control,
// with both scroll bars, scrolled to its last line whenever the text
// changes), a label with the F3 hint and a save button (a click on it saves
// the text). The window paints the label and the button on WM_PAINT; the
// text box paints itself. Under a display it is a second
// window on the desktop; without one it is a window record. The record
// below mirrors where it stands and what its text box shows.
#pragma once

#include <cstdint>
#include <string>

#include "standin/types.h"

namespace GameRuntime {

struct Game_DebugText {
  std::int32_t windowOpen = 0;  // 1 while the debug window is open
  std::string text;             // in the game's text code page
  bool changed = false;         // the window shows it anew when set
};

Game_DebugText& DebugText();
// An empty text and a closed window. For tests.
void DebugText_ResetForTests();

// What the window shows and where it stands.
struct DebugWindowRecord {
  standin::HWND window = nullptr;  // null while closed
  standin::HWND textBox = nullptr;
  standin::HWND saveButton = nullptr;
  standin::HWND gameWindow = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string shownText;  // the text box's content
  std::int32_t maximized = 0;  // kept by TrackMaximizeHook
  // The monitor under the mouse at start-up; the window stays 200 pixels
  // inside its right edge (the screen's width while it is empty).
  standin::RECT cursorMonitor{};
};
DebugWindowRecord& DebugWindow();

// The text box shows this many bytes from the end of the debug text.
inline constexpr std::size_t kDebugWindowTail = 2000;
// The window's control ids.
inline constexpr std::int32_t kDebugWindowTextBox = 1001;
inline constexpr std::int32_t kDebugWindowLabel = 1003;
inline constexpr std::int32_t kDebugWindowSaveButton = 1005;
// The client area and the controls in pixels: the layout's dialog units
// at a base unit of 6 x 13 pixels.
inline constexpr standin::RECT kDebugWindowClient{0, 0, 198, 479};
inline constexpr standin::RECT kDebugWindowTextRect{0, 0, 198, 438};
inline constexpr standin::RECT kDebugWindowLabelRect{0, 443, 141, 470};
inline constexpr standin::RECT kDebugWindowButtonRect{141, 445, 196, 474};
// The label's and the button's texts.
inline constexpr char16_t kDebugWindowLabelText[] = u" F3:デバッグウィンドウ切換";
inline constexpr char16_t kDebugWindowButtonText[] = u"ログ保存";

// Creates the window beside the game window (two pixels right of it at
// its top, kept 200 pixels inside the screen's width) and gives the game
// window the focus back; empties the text and marks it to be shown. An
// open window is left as it is.
void DebugWindow_Open(standin::HINSTANCE instance);
// Shows the last kDebugWindowTail bytes of the text (escaped backslashes
// restored) with its last line in view, at the horizontal place the reader
// had scrolled to; does nothing but clear the mark while the window is
// closed.
void DebugWindow_Refresh();
// Destroys the window.
void DebugWindow_Close();
// The window procedure of the debug window: its close box and a click on
// the save button go to DebugWindow_DialogProc.
standin::LRESULT CALLBACK DebugWindow_WindowProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                                 standin::LPARAM lParam);
// The window's messages: WM_CLOSE closes it; WM_COMMAND from the save button
// saves the text (the game keeps running meanwhile). Returns 0.
standin::INT_PTR DebugWindow_DialogProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                        standin::LPARAM lParam);
// Tracks SC_MAXIMIZE and SC_RESTORE system commands in the record's flag.
// Always 0, so the window procedure still sees every message.
standin::LRESULT TrackMaximizeHook(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                   standin::LPARAM lParam);

struct MonitorRectList {
  standin::RECT* entries = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
};
// Appends the monitor's rectangle to the MonitorRectList named by `list`
// while it has room. Always 1: the enumeration goes on.
standin::BOOL CollectMonitorRect(standin::HMONITOR monitor, standin::HDC dc, standin::LPRECT rect,
                                 standin::LPARAM list);

}  // namespace GameRuntime
