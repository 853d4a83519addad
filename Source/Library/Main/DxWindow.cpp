/*
 * Keeps window and mouse settings in one record shared by the whole file: setters write it,
 * getters read it back, and no call here reaches a real window or cursor. Flags are stored as 0 or
 * 1, whatever nonzero value comes in.
 */
#include "DxWindow.h"

namespace GameLib {

namespace {

struct WindowRecord {
  int active = 1;
  int windowMode = 1;
  int style = 0;
  double zoomRate = 1.0;
  int maximized = 0;
  int mouseX = 0;
  int mouseY = 0;
  int cursorVisible = 1;
};

WindowRecord g_Window;

}  // namespace

int GetWindowActiveFlag() { return g_Window.active; }

int ChangeWindowMode(int flag) {
  g_Window.windowMode = flag != 0 ? 1 : 0;
  return 0;
}

int GetWindowModeFlag() { return g_Window.windowMode; }

int SelectWindowStyle(int style) {
  g_Window.style = style;
  return 0;
}

int GetWindowStyle() { return g_Window.style; }

int SetWindowZoomRate(double rate) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates; the
  // old rate then stays.
  if (!(rate > 0.0)) return -1;
  g_Window.zoomRate = rate;
  return 0;
}

double GetWindowZoomRate() { return g_Window.zoomRate; }

int SetWindowMaximizedFlag(int flag) {
  g_Window.maximized = flag != 0 ? 1 : 0;
  return 0;
}

int GetWindowMaximizedFlag() { return g_Window.maximized; }

int MoveMouseCursor(int x, int y) {
  g_Window.mouseX = x;
  g_Window.mouseY = y;
  return 0;
}

int GetMouseCursorPoint(int* x, int* y) {
  if (x != nullptr) *x = g_Window.mouseX;
  if (y != nullptr) *y = g_Window.mouseY;
  return 0;
}

int SetMouseCursorVisible(int flag) {
  g_Window.cursorVisible = flag != 0 ? 1 : 0;
  return 0;
}

int GetMouseCursorVisible() { return g_Window.cursorVisible; }

// A fresh record brings back the defaults written beside the fields.
void Window_ResetForTests() { g_Window = WindowRecord(); }

}  // namespace GameLib
