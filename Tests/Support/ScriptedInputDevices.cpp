/*
 * Plays the input devices from plain fields: the constructor registers the object with the runtime
 * and the destructor registers null. Reads copy the fields out without changing them, apart from
 * the wheel read, which uses its value up.
 */
#include "Support/ScriptedInputDevices.h"

#include <cstring>

namespace testsupport {

ScriptedInputDevices::ScriptedInputDevices() { GameRuntime::SetInputDevicesForTests(this); }

ScriptedInputDevices::~ScriptedInputDevices() { GameRuntime::SetInputDevicesForTests(nullptr); }

void ScriptedInputDevices::Clear() {
  active = 1;
  std::memset(keys, 0, sizeof keys);
  padMask = 0;
  padPresent = xinputPresent = false;
  // This zeroes the hats too, rather than centring them; ConnectPad centres them before a pad read
  // can copy them.
  joystick = GameLib::PadJoystickState{};
  xinput = GameLib::PadXInputState{};
  mouseX = mouseY = 0;
  mouseButtons = wheelNotches = 0;
  cursorVisible = 1;
}

void ScriptedInputDevices::HoldKeys(std::initializer_list<int> held) {
  std::memset(keys, 0, sizeof keys);
  // Keys index a 256-entry table unchecked, so each must be 0 to 255.
  for (int key : held) keys[key] = 1;
}

void ScriptedInputDevices::ConnectPad() {
  // xinputPresent stays as it was, so PadXInput keeps failing until a test sets that as well.
  padPresent = true;
  joystick = GameLib::PadJoystickState{};
  for (std::uint32_t& pov : joystick.POV) pov = GameLib::kPovCentred;
}

int ScriptedInputDevices::PadDirectInput(GameLib::PadJoystickState* state) {
  if (padPresent) {
    *state = joystick;
    return 0;
  }
  *state = GameLib::PadJoystickState{};
  for (std::uint32_t& pov : state->POV) pov = GameLib::kPovCentred;
  // The caller's state is overwritten even on failure, with hats centred.
  return -1;
}

int ScriptedInputDevices::PadXInput(GameLib::PadXInputState* state) {
  if (padPresent && xinputPresent) {
    *state = xinput;
    return 0;
  }
  *state = GameLib::PadXInputState{};
  return -1;
}

void ScriptedInputDevices::Keyboard(std::uint8_t out[256]) { std::memcpy(out, keys, sizeof keys); }

void ScriptedInputDevices::MousePosition(std::int32_t* x, std::int32_t* y) {
  *x = mouseX;
  *y = mouseY;
}

int ScriptedInputDevices::TakeWheel() {
  const int notches = wheelNotches;
  wheelNotches = 0;
  return notches;
}

void ScriptedInputDevices::SetCursorVisible(int visible) {
  cursorVisible = visible;
  cursorChanges.push_back(visible);
}

}  // namespace testsupport
