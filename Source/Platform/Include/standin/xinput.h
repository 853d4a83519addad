// xinput-shaped declarations of the stand-in: the state and vibration of up
// to four game controllers. The module answers to "xinput1_4.dll" and reads
// the host's gamepads; each keeps its user index while it stays connected.
#pragma once

#include "standin/types.h"

namespace standin {

inline constexpr DWORD XUSER_MAX_COUNT = 4;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

inline constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
inline constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
inline constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
inline constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
inline constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
inline constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
inline constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
inline constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
inline constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
inline constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
inline constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;
  BYTE bRightTrigger;
  SHORT sThumbLX;
  SHORT sThumbLY;  // positive is up
  SHORT sThumbRX;
  SHORT sThumbRY;
};
static_assert(sizeof(XINPUT_GAMEPAD) == 12);

struct XINPUT_STATE {
  DWORD dwPacketNumber;  // changes whenever the state does
  XINPUT_GAMEPAD Gamepad;
};
static_assert(sizeof(XINPUT_STATE) == 16);

struct XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;   // the low-frequency motor
  WORD wRightMotorSpeed;  // the high-frequency motor
};

// ERROR_SUCCESS, ERROR_DEVICE_NOT_CONNECTED, or ERROR_BAD_ARGUMENTS for a
// null record or a user index of 4 or more.
DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state);
// The speeds hold until the next call.
DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);

}  // namespace standin
