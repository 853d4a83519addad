// Input devices for the game's input update that answer from fields a test
// sets frame by frame, and install themselves for the fake's lifetime. They
// also count the calls the update makes (dead zone, cursor changes, wheel).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Runtime/Shell/GameInput.h"

namespace testsupport {

class ScriptedInputDevices final : public GameRuntime::Game_InputDevices {
 public:
  ScriptedInputDevices();
  ~ScriptedInputDevices() override;
  ScriptedInputDevices(const ScriptedInputDevices&) = delete;
  ScriptedInputDevices& operator=(const ScriptedInputDevices&) = delete;

  // Back to an active window with nothing held and no pad; the recorded
  // calls are kept.
  void Clear();
  // Holds exactly the given key indexes (all others released).
  void HoldKeys(std::initializer_list<int> keys);
  // A pad with the hat centred and every axis at rest.
  void ConnectPad();

  int active = 1;
  std::uint8_t keys[256] = {};
  int padMask = 0;
  bool padPresent = false;  // without a pad both pad reads fail
  bool xinputPresent = false;
  GameLib::PadJoystickState joystick = {};
  GameLib::PadXInputState xinput = {};
  std::int32_t mouseX = 0, mouseY = 0;
  int mouseButtons = 0;
  int wheelNotches = 0;  // handed out (and cleared) by the next wheel read
  int cursorVisible = 1;

  std::vector<double> deadZones;
  std::vector<int> cursorChanges;

  int WindowActive() override { return active; }
  void SetPadDeadZone(double fraction) override { deadZones.push_back(fraction); }
  int PadButtonMask() override { return padPresent ? padMask : 0; }
  int PadDirectInput(GameLib::PadJoystickState* state) override;
  int PadXInput(GameLib::PadXInputState* state) override;
  void Keyboard(std::uint8_t out[256]) override;
  void MousePosition(std::int32_t* x, std::int32_t* y) override;
  int MouseButtons() override { return mouseButtons; }
  int TakeWheel() override;
  int CursorVisible() override { return cursorVisible; }
  void SetCursorVisible(int visible) override;
};

}  // namespace testsupport
