#include "DxInput.h"

#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {
TouchInputRecord g_touch{};
}  // namespace

int StoreTouchInput(const TouchInputRecord* record) {
  if (record != nullptr) g_touch = *record;
  return 0;
}

int GetTouchPointCount() { return g_touch.pointCount; }

int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved) {
  if (index < 0 || index >= g_touch.pointCount) return -1;
  const TouchPoint& p = g_touch.points[index];
  if (x != nullptr) *x = p.x;
  if (y != nullptr) *y = p.y;
  if (id != nullptr) *id = static_cast<int>(p.id);
  if (device != nullptr) *device = p.device;
  if (reserved != nullptr) *reserved = p.reserved;
  return 0;
}

const TouchInputRecord& GetCurrentTouchInput() { return g_touch; }

int GetMouseClientPosition(int* x, int* y) {
  WinAPI_EnsureLoaded();
  standin::POINT point{};
  if (WinAPIData.GetCursorPosFunc != nullptr) WinAPIData.GetCursorPosFunc(&point);
  ScreenToDrawPoint(point.x, point.y, x, y);
  return 0;
}

namespace {
int g_inputStarted = 0;
}  // namespace

int InitInputSystem() {
  g_inputStarted = 1;
  return 0;
}

int EndInputSystem() {
  g_inputStarted = 0;
  return 0;
}

int GetInputSystemStarted() { return g_inputStarted; }

int RefreshKeyboardState(int) { return 0; }
int UpdatePadVibration() { return 0; }
int RefreshPadVibration() { return 0; }
int ReacquireInputDevices() { return 0; }
int SetupJoypads() { return 0; }

void Input_ResetForTests() {
  g_touch = TouchInputRecord{};
  g_inputStarted = 0;
}

}  // namespace GameLib
