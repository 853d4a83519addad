// The game window's mode, zoom, style and mouse cursor as the game runtime
// reads and sets them.
//
// Minimal: a record of the requests without a window behind it; the window
// procedure, the message pump, input, fonts and the real switching between
// window and full screen come with the window layer. The maximized state
// that the window's restore and maximize system commands set is kept here
// as a flag until then.
#pragma once

#include <cstdint>

namespace GameLib {

// 1 while the game window is active.
int GetWindowActiveFlag();
// 1 window mode, 0 full screen.
int ChangeWindowMode(int flag);
int GetWindowModeFlag();
int SelectWindowStyle(int style);
int GetWindowStyle();
// 1.0 draws the game at its own size.
int SetWindowZoomRate(double rate);
double GetWindowZoomRate();
int SetWindowMaximizedFlag(int flag);
int GetWindowMaximizedFlag();
// In window client pixels.
int MoveMouseCursor(int x, int y);
int GetMouseCursorPoint(int* x, int* y);
int SetMouseCursorVisible(int flag);
int GetMouseCursorVisible();

// The record back to a restored, active window at zoom 1.0. For tests.
void Window_ResetForTests();

}  // namespace GameLib
