// The input front end: the start and end of the input system and the
// queries over its record. A query made before the system runs starts it and
// returns the start's result instead of its own, which the game treats as
// "nothing pressed" for that one call.
#include "DxInput.h"

#include <algorithm>
#include <cstring>

#include "DxGraphics.h"
#include "DxLog.h"
#include "DxSystem.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

InputDeviceStateRecord InputDeviceState{};

namespace {

int g_keyboardRefreshRunning = 0;

// The common head of the keyboard and pad queries: the active wait, then
// the start of the input system when it is not running. True when the query
// goes on; otherwise `result` holds what it returns.
bool BeginQuery(int& result) {
  if (NeedsActiveWait() != 0 && WindowState.inActivation == 0) WaitUntilActive();
  if (InputDeviceState.started != 0) return true;
  result = EnsureInputSystem();
  return false;
}

bool ValidPadIndex(int index) { return index >= 0 && index < InputDeviceState.padCount; }

// Point-of-view angles of the eight directions, as mask bits.
int PovMask(std::uint32_t pov) {
  switch (pov) {
    case 0: return kPadUp;
    case 4500: return kPadUp | kPadRight;
    case 9000: return kPadRight;
    case 13500: return kPadRight | kPadDown;
    case 18000: return kPadDown;
    case 22500: return kPadDown | kPadLeft;
    case 27000: return kPadLeft;
    case 31500: return kPadLeft | kPadUp;
    default: return 0;
  }
}

}  // namespace

// ---- Start and end --------------------------------------------------------------------------

int EnsureInputSystem() { return IsWindowClosing() != 0 ? 0 : InitInputSystem(); }

int InitInputSystem() {
  if (InputDeviceState.started != 0) return 0;
  InputDeviceState.started = 1;
  if (InputDeviceState.deadZoneSet == 0) {
    InputDeviceState.deadZone = kDefaultPadDeadZone;
    InputDeviceState.deadZoneSet = 1;
  }
  if (InitInputPlatform() != 0) {
    InputDeviceState.started = 0;
    return -1;
  }
  for (PadRecord& pad : InputDeviceState.pads)
    std::fill(std::begin(pad.joystick.POV), std::end(pad.joystick.POV), kPovCentred);
  return 0;
}

int EndInputSystem() {
  if (InputDeviceState.started == 0) return 0;
  if (EndInputPlatform() != 0) return -1;
  InputDeviceState.started = 0;
  return 0;
}

// ---- Keyboard -----------------------------------------------------------------------------

int RefreshKeyboardState(int processMessages) {
  if (g_keyboardRefreshRunning != 0) return 0;
  g_keyboardRefreshRunning = 1;
  const int result = ReadKeyboardPlatform(processMessages);
  g_keyboardRefreshRunning = 0;
  return result;
}

int IsKeyDown(int keyCode) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  RefreshKeyboardState(1);
  // Key codes may come from the game's own configuration: only the table's
  // 256 places are ever read.
  return (InputDeviceState.keys[keyCode & 0xFF] & 0x80) != 0 ? 1 : 0;
}

int GetKeyboardSnapshot(std::uint8_t* keys) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  RefreshKeyboardState(1);
  if (keys == nullptr) return 0;
  for (int i = 0; i < kKeyCount; ++i) keys[i] = (InputDeviceState.keys[i] & 0x80) != 0 ? 1 : 0;
  return 0;
}

// ---- Pads ---------------------------------------------------------------------------------

int GetPadCount() {
  int result = 0;
  if (!BeginQuery(result)) return result;
  return InputDeviceState.padCount;
}

int IsPadXInput(int pad) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  const int index = pad - 1;
  if (!ValidPadIndex(index)) return -1;
  return InputDeviceState.pads[index].xinputIndex >= 0 ? 1 : 0;
}

int GetPadDirectInputState(int pad, PadJoystickState* state) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  const int index = (pad & ~kPadWithKeyboard) - 1;
  if (!ValidPadIndex(index)) {
    if (state != nullptr) {
      *state = PadJoystickState{};
      std::fill(std::begin(state->POV), std::end(state->POV), kPovCentred);
    }
    return -1;
  }
  UpdatePadState(index);
  if (state != nullptr && ValidPadIndex(index)) *state = InputDeviceState.pads[index].joystick;
  return 0;
}

int GetPadXInputState(int pad, PadXInputState* state) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  const int index = pad - 1;
  if (!ValidPadIndex(index) || InputDeviceState.pads[index].xinputIndex < 0) {
    if (state != nullptr) *state = PadXInputState{};
    return -1;
  }
  UpdatePadState(index);
  if (state != nullptr) *state = InputDeviceState.pads[index].xinput;
  return 0;
}

int GetPadButtonMask(int input) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  const bool withKeyboard = (input & kPadWithKeyboard) != 0;
  const int n = (input & ~kPadWithKeyboard) - 1;
  // A number past the sixteen pads names no row of the key assignment
  // either: it reads nothing. Numbers below 1 read pad 1's row; a negative
  // number carries the keyboard bit (any from -4096 to -1).
  if (n >= kPadMax) return 0;
  auto outOfRange = [&] {
    return (n < -1 || n >= InputDeviceState.padCount) && InputDeviceState.padCount != 0 && !withKeyboard;
  };
  if (outOfRange()) return 0;
  int mask = 0;
  if (ValidPadIndex(n)) {
    UpdatePadState(n);
    if (outOfRange()) return 0;
    if (ValidPadIndex(n)) {
      const PadJoystickState& js = InputDeviceState.pads[n].joystick;
      if (js.X < 0) mask |= kPadLeft;
      if (js.X > 0) mask |= kPadRight;
      if (js.Y < 0) mask |= kPadUp;
      if (js.Y > 0) mask |= kPadDown;
      mask |= PovMask(js.POV[0]);
      for (int b = 0; b < 24; ++b)
        if ((js.Buttons[b] & 0x80) != 0) mask |= 0x10 << b;
    }
  }
  if (withKeyboard) {
    RefreshKeyboardState(1);
    const auto& assignment = InputDeviceState.PadKeyAssignment[std::max(n, 0)];
    for (int bit = 0; bit < kPadMaskBits; ++bit) {
      for (int k = 0; k < kPadKeysPerBit; ++k) {
        const int key = assignment[bit][k];
        if (key > 0 && (InputDeviceState.keys[key & 0xFF] & 0x80) != 0) {
          mask |= static_cast<int>(1u << bit);
          break;
        }
      }
    }
  }
  return mask;
}

int SetPadKeyAssignment(int pad, int maskBit, int key1, int key2, int key3, int key4) {
  if (pad < 1 || pad > kPadMax || maskBit < 0 || maskBit >= kPadMaskBits) return -1;
  std::int32_t* keys = InputDeviceState.PadKeyAssignment[pad - 1][maskBit];
  keys[0] = key1;
  keys[1] = key2;
  keys[2] = key3;
  keys[3] = key4;
  return 0;
}

int SetPadDeadZone(int pad, double fraction) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int index = pad - 1;
  if (!ValidPadIndex(index)) return 0;
  const auto zone = static_cast<std::int32_t>(fraction * 65536.0);
  PadRecord& record = InputDeviceState.pads[index];
  if (zone != record.deadZone) {
    record.deadZone = zone;
    ApplyPadDeadZoneToDevice(record);
  }
  return 0;
}

bool IsMotorUsable(const PadRecord& pad, int motor) {
  if (pad.xinputIndex >= 0) return true;
  return pad.device != nullptr && pad.motors[motor].effect != nullptr;
}

int StopPadVibration(int pad, int motor) {
  int result = 0;
  if (!BeginQuery(result)) return result;
  if (motor < 0) {
    StopPadVibration(pad, 0);
    StopPadVibration(pad, 1);
    return 0;
  }
  const int index = pad - 1;
  if (!ValidPadIndex(index) || motor > 1) return 0;
  PadRecord& record = InputDeviceState.pads[index];
  if (!IsMotorUsable(record, motor) || record.motors[motor].on == 0) return 0;
  record.motors[motor].on = 0;
  record.motors[motor].power = 10000;
  RefreshPadVibration();
  return 0;
}

int UpdatePadVibration() {
  if (InputDeviceState.started == 0) return 0;
  const auto now = static_cast<std::uint32_t>(GetMilliSecondCount());
  for (int i = 0; i < InputDeviceState.padCount; ++i) {
    PadRecord& pad = InputDeviceState.pads[i];
    for (int m = 0; m < 2; ++m) {
      VibrationMotor& motor = pad.motors[m];
      if (!IsMotorUsable(pad, m) || motor.on == 0 || motor.playTimeLimit < 0) continue;
      if (now == motor.lastStepTime) continue;
      motor.playTime += MilliSecondsBetween(static_cast<int>(motor.lastStepTime), static_cast<int>(now));
      motor.lastStepTime = now;
      if (motor.playTime >= motor.playTimeLimit) StopPadVibration(i + 1, m);
    }
  }
  if (InputDeviceState.started != 0) ApplyPadVibration();
  return 0;
}

int RefreshPadVibration() {
  if (InputDeviceState.started != 0) ApplyPadVibration();
  return 0;
}

int SetupJoypads() {
  if (InputDeviceState.started == 0) return -1;
  if (SetupJoypadsPlatform() != 0) return -1;
  AddLogTextUTF16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int ReleaseJoypads() {
  if (InputDeviceState.started == 0) return -1;
  return ReleaseJoypadsPlatform() != 0 ? -1 : 0;
}

int SetUseDirectInput(int flag) {
  InputDeviceState.useDirectInput = flag;
  InputDeviceState.directInputUnavailable = flag == 0 ? 1 : 0;
  return 0;
}

// ---- Mouse and touch ----------------------------------------------------------------------------

int GetMouseButtonState() { return ReadMouseButtons(); }

int TakeMouseWheelDelta(int keepRemainder) { return ReadMouseWheel(keepRemainder); }

int GetMouseClientPosition(int* x, int* y) {
  WinAPI_EnsureLoaded();
  standin::POINT point{};
  if (WinAPIData.GetCursorPosFunc != nullptr) WinAPIData.GetCursorPosFunc(&point);
  ScreenToDrawPoint(point.x, point.y, x, y);
  return 0;
}

int GetMouseCursorPoint(int* x, int* y) { return GetMouseClientPosition(x, y); }

int MoveMouseCursor(int x, int y) {
  WinAPI_EnsureLoaded();
  int screenX = x;
  int screenY = y;
  if (WindowState.windowMode != 0) {
    int width = 0;
    int height = 0;
    GetMainScreenSize(&width, &height);
    // The window pixel that shows the point, in the picture the reading of
    // the cursor maps from: the cursor moved to a point reads back as that
    // point. A point past the drawing's edge goes to that edge.
    const standin::RECT picture = DrawAreaInClient();
    const int w = static_cast<int>(picture.right - picture.left);
    const int h = static_cast<int>(picture.bottom - picture.top);
    const int px = std::clamp(PointToPicturePixel(std::clamp(x, 0, std::max(0, width)), w, width), 0, std::max(0, w));
    const int py = std::clamp(PointToPicturePixel(std::clamp(y, 0, std::max(0, height)), h, height), 0, std::max(0, h));
    screenX = px + WindowState.clientRect.left + picture.left;
    screenY = py + WindowState.clientRect.top + picture.top;
  } else if (ConvertScreenToWindowPos(x, y, &screenX, &screenY) < 0) {
    screenX = x;
    screenY = y;
  } else {
    // The conversion gives a place in the full-screen window; the window
    // covers its display, which need not start at the desktop's origin.
    screenX += WindowState.clientRect.left;
    screenY += WindowState.clientRect.top;
  }
  if (WinAPIData.SetCursorPosFunc != nullptr) WinAPIData.SetCursorPosFunc(screenX, screenY);
  return 0;
}

int StoreTouchInput(const TouchInputRecord* record) {
  if (record != nullptr) InputDeviceState.touch = *record;
  return 0;
}

int GetTouchPointCount() { return InputDeviceState.touch.pointCount; }

int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved) {
  if (index < 0 || index >= InputDeviceState.touch.pointCount) return -1;
  const TouchPoint& p = InputDeviceState.touch.points[index];
  if (x != nullptr) *x = p.x;
  if (y != nullptr) *y = p.y;
  if (id != nullptr) *id = static_cast<int>(p.id);
  if (device != nullptr) *device = p.device;
  if (reserved != nullptr) *reserved = p.reserved;
  return 0;
}

const TouchInputRecord& GetCurrentTouchInput() { return InputDeviceState.touch; }

void Input_ResetForTests() {
  if (InputDeviceState.xinputModule != nullptr) standin::FreeLibrary(InputDeviceState.xinputModule);
  std::memset(&InputDeviceState, 0, sizeof InputDeviceState);
  g_keyboardRefreshRunning = 0;
  InputPlatform_ResetForTests();
}

}  // namespace GameLib
