// The test-play debug text and the small window beside the game window that
// shows its tail and saves it to a file; also two window callbacks that the
// start-up registers (the maximise tracker and the monitor collector).
//
// The window is kept as a record: where it stands and what its text box
// shows. No dialog is drawn yet; the record is what a window would show.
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
  standin::HWND gameWindow = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string shownText;  // the text box's content
  std::int32_t maximized = 0;  // kept by TrackMaximizeHook
};
DebugWindowRecord& DebugWindow();

// The text box shows this many bytes from the end of the debug text.
inline constexpr std::size_t kDebugWindowTail = 2000;
// The window's control ids.
inline constexpr std::int32_t kDebugWindowSaveButton = 1005;

// Places the window two pixels right of the game window at its top (kept
// 200 pixels inside the screen's width), empties the text and marks it to
// be shown.
void DebugWindow_Open(standin::HINSTANCE instance);
// Shows the last kDebugWindowTail bytes of the text (escaped backslashes
// restored); does nothing but clear the mark while the window is closed.
void DebugWindow_Refresh();
void DebugWindow_Close();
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
