// The stand-in's window records and message queues, shared by the User32
// and GDI procedures. A window is a record here (class, styles, rectangles,
// state) backed by a host window: an SDL2 window with a display, a headless
// record without one. Host events become the Windows messages a window
// procedure expects, queued for the thread that created the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Host/Api/Host.h"
#include "standin/user32.h"

namespace standin::window {

// What AdjustWindowRectEx adds around a client rectangle for a style: the
// distances of the window's edges from the client area's edges (all >= 0).
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu);

// A snapshot of a window record, for the stand-in's other areas and tests.
struct WindowInfo {
  HWND handle = nullptr;
  std::u16string className;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT windowRect{};  // on the virtual desktop
  RECT clientRect{};  // on the virtual desktop
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool active = false;  // the active (foreground, focused) window
  bool touchRegistered = false;
  DWORD threadId = 0;
  host::WindowId hostWindow = host::kNoWindow;
};
std::optional<WindowInfo> GetWindowInfo(HWND window);
// Every window of the process, oldest first.
std::vector<HWND> AllWindows();
HWND WindowFromHost(host::WindowId hostWindow);

// Where a window draws: the host window of its top-level window and the
// window's client area in that window's client coordinates (a top-level
// window's own is at 0, 0). False for an unknown window.
bool DrawingArea(HWND window, host::WindowId* hostWindow, RECT* area);
// The top-level window a window belongs to (itself when it is one).
HWND TopLevelWindow(HWND window);

// The window procedure of the system's edit class ("EDIT", EditControl.cpp),
// and the reset of every edit control's state. For tests.
LRESULT CALLBACK EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ResetEditControls();

// Device contexts of windows and displays are plain tokens: the window or
// display they stand for can be read back from them.
HDC DcForWindow(HWND window);
HWND WindowFromDc(HDC dc);
// The device context of display `index` (0 is the primary display).
HDC DcForDisplay(int index);
// True, with the display's index, when `dc` stands for a display.
bool DisplayFromDc(HDC dc, int* index);
// GetDeviceCaps of a display or window device context; 0 for an unknown one.
int DeviceCaps(HDC dc, int capability);
// The displays of the host, in its order (0 is the primary display).
std::vector<host::DisplayInfo> Displays();
// The mode list of a display: the host's list with duplicates kept.
std::vector<host::DisplayMode> DisplayModes(int index);

// Queues a touch message: the points are kept under a touch-input handle
// that WM_TOUCH carries until CloseTouchInputHandle.
bool PostTouchInput(HWND window, const std::vector<TOUCHINPUT>& points);

// Raw input for the DirectInput devices: the wheel's running total in
// WHEEL_DELTA units, and one listener that hears every key, mouse button,
// motion and wheel event of the host once the window layer has taken it in
// (its key table and cursor already show it), and the end of every pump
// (with null), when devices that the host does not report by events (the
// pads) look at themselves again. The listener runs without the window
// layer's locks; null removes it.
using RawInputListener = void (*)(const host::Event* event);
std::int64_t RawWheelTotal();
void SetRawInputListener(RawInputListener listener);

// Takes every pending host event and queues its messages. PeekMessage and
// GetMessage call it; tests may call it to translate injected events.
void PumpHostEvents();

// The lock file that marks a window class as in use by a running program:
// one file per class name in the user's runtime folder.
std::string LockFilePathForClass(std::u16string_view className);
// Puts the lock files into another folder (empty: back to the runtime folder). For tests.
void SetLockFolderForTesting(const std::string& folder);

// Drops the client framebuffers that device-independent bitmaps were drawn
// into (ResetWindowState does it too). For tests.
void ResetWindowFramebuffers();

// SetMenu's part in the window record: the menu handle and the client
// rectangle it leaves (WM_SIZE when that changes). False for an unknown or
// child window.
bool SetWindowMenu(HWND window, HMENU menu);
HMENU WindowMenu(HWND window);
// Forgets the menus, window regions, layered-window records and toolbars
// (User32Features.cpp, Comctl32Toolbar.cpp). ResetWindowState calls it.
void ResetWindowFeatures();

// Destroys every window record (without messages), forgets every class,
// queue, touch handle and the cursor and key state. For tests.
void ResetWindowState();
// Closes the clipboard and frees the blocks it holds. For tests.
void ResetClipboardState();

}  // namespace standin::window
