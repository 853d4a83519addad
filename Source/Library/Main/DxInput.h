// The input front end: one global record of every input device and the
// queries the game makes once or several times per frame: 256 keys named by
// their DirectInput key codes, up to 16 joypads (as a joystick state, as a
// controller state or folded into one 32-bit mask with the keyboard keys
// assigned to it), the mouse buttons, wheel and cursor, and the touch points.
// The platform side that fills the record (DxInputWin.cpp) reads each device
// at most once per millisecond, so repeated queries cost only look-ups.
#pragma once

#include <cstdint>

#include "standin/dinput.h"
#include "standin/types.h"
#include "standin/xinput.h"

namespace GameLib {

inline constexpr int kPadMax = 16;
inline constexpr int kPadMaskBits = 32;
inline constexpr int kPadKeysPerBit = 4;
inline constexpr int kKeyCount = 256;
// A pad number may carry this bit: add the keyboard keys assigned to the pad.
inline constexpr int kPadWithKeyboard = 0x1000;
// 0.35 as a fraction of 65536, truncated.
inline constexpr std::int32_t kDefaultPadDeadZone = 22937;
inline constexpr std::uint32_t kPovCentred = 0xFFFFFFFFu;
inline constexpr int kPadNameUnits = 260;

// Pad mask bits.
inline constexpr int kPadDown = 0x1;
inline constexpr int kPadLeft = 0x2;
inline constexpr int kPadRight = 0x4;
inline constexpr int kPadUp = 0x8;

// ---- Touch --------------------------------------------------------------------------------

inline constexpr int kTouchPointMax = 16;

struct TouchPoint {
  std::int32_t device;
  std::uint32_t id;
  std::int32_t x;  // drawing-area coordinates
  std::int32_t y;
  std::int32_t reserved;
};

struct TouchInputRecord {
  std::uint64_t time;  // microseconds
  std::int32_t unused;
  std::int32_t pointCount;
  TouchPoint points[kTouchPointMax];
};

// ---- Pads -----------------------------------------------------------------------------------

// The joystick state every pad is converted into, in the byte layout of
// DirectInput's joystick record: axes from -1000 to 1000 with the dead zone
// applied, points of view in hundredths of a degree clockwise from up.
struct PadJoystickState {
  std::int32_t X;
  std::int32_t Y;
  std::int32_t Z;
  std::int32_t Rx;
  std::int32_t Ry;
  std::int32_t Rz;
  std::int32_t Slider[2];
  std::uint32_t POV[4];
  std::uint8_t Buttons[32];  // bit 7: pressed
};
static_assert(sizeof(PadJoystickState) == 80);

// A controller's raw state: button i is bit i of the controller's button word.
struct PadXInputState {
  std::uint8_t Buttons[16];  // 1: pressed
  std::uint8_t LeftTrigger;
  std::uint8_t RightTrigger;
  std::int16_t ThumbLX;
  std::int16_t ThumbLY;
  std::int16_t ThumbRX;
  std::int16_t ThumbRY;
};
static_assert(sizeof(PadXInputState) == 26);

struct VibrationMotor {
  std::int32_t on;
  std::int32_t power;          // 0 to 10000
  std::int32_t playTimeLimit;  // ms; negative: no limit
  std::int32_t playTime;       // ms played so far
  std::uint32_t lastStepTime;
  std::uint32_t lastRefreshTime;
  std::int32_t sentOn;
  std::int32_t sentPower;
  standin::IDirectInputEffect* effect;  // a DirectInput pad's effect
};

struct PadRecord {
  std::uint32_t lastUpdateTime;
  VibrationMotor motors[2];  // 0 the left (strong) motor, 1 the right (weak) one
  std::int32_t deadZone;     // fraction × 65536
  std::int32_t buttonCount;
  PadJoystickState joystick;
  PadXInputState xinput;
  std::int32_t xinputIndex;  // controller user index; -1 for other pads
  standin::IDirectInputDevice8W* device;  // a DirectInput pad's device
  standin::HANDLE deviceEvent;
  std::int32_t joyHasZAndR;  // pads read through the multimedia joystick functions
  std::uint32_t joyCaps;
  char16_t instanceName[kPadNameUnits];
  char16_t productName[kPadNameUnits];
  std::uint8_t instanceGuid[16];
  std::uint8_t productGuid[16];
};

// ---- The input record ----------------------------------------------------------------------

struct InputDeviceStateRecord {
  std::int32_t started;
  std::uint32_t keyboardTime;     // millisecond clock of the last keyboard read
  std::uint8_t keys[kKeyCount];   // by DirectInput key code; bit 7: pressed
  std::int32_t keyAssignmentSet;  // kept
  // Keys that set each mask bit of each pad; 0 or below is no key. Kept.
  std::int32_t PadKeyAssignment[kPadMax][kPadMaskBits][kPadKeysPerBit];
  std::int32_t mouseButtonsValid;
  std::uint8_t mouseButtons[5];   // left, right, middle, extra 1, extra 2
  std::int32_t wheelAccumulator;  // of a DirectInput mouse; unused without one
  std::int32_t padCount;
  PadRecord pads[kPadMax];
  std::int32_t deadZoneSet;  // kept
  std::int32_t deadZone;     // kept
  TouchInputRecord touch;

  // ---- Platform side ----
  standin::HMODULE xinputModule;
  decltype(&standin::XInputGetState) XInputGetStateFunc;
  decltype(&standin::XInputSetState) XInputSetStateFunc;
  std::int32_t directInputUnavailable;  // kept
  std::int32_t useDirectInput;          // kept
  std::int32_t directInput8InUse;
  void* directInput;  // null: not started; kNoDirectInput: started without it
  std::int32_t xinputPadCount;
  standin::IDirectInputDevice8W* mouseDevice;
  standin::IDirectInputDevice8W* keyboardDevice;
  standin::HANDLE keyboardEvent;
};

extern InputDeviceStateRecord InputDeviceState;

// Marks an input system started without DirectInput.
inline void* const kNoDirectInput = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

// ---- Start and end --------------------------------------------------------------------------

int InitInputSystem();
int EndInputSystem();
// 0 while the main window is closing, else InitInputSystem's result.
int EnsureInputSystem();

// ---- Keyboard -----------------------------------------------------------------------------

// Reads the keyboard into the key table unless a read is running; 1 when the
// table was refreshed.
int RefreshKeyboardState(int processMessages);
// 1 when the key is pressed. Codes are taken modulo 256.
int IsKeyDown(int keyCode);
// Writes a 0/1 pressed flag per key code into `keys` (256 bytes); 0.
int GetKeyboardSnapshot(std::uint8_t* keys);

// ---- Pads ---------------------------------------------------------------------------------

// Pads are numbered from 1.
int GetPadCount();
int IsPadXInput(int pad);
int GetPadDirectInputState(int pad, PadJoystickState* state);
int GetPadXInputState(int pad, PadXInputState* state);
// Directions in the low four bits (kPadDown ... kPadUp), then one bit per
// joystick button up to the 24th; kPadWithKeyboard ORs in the keyboard keys
// assigned to that pad (to pad 1 when the number is 0).
int GetPadButtonMask(int input);
// Sets the keys of one mask bit of a pad (pad 1 to 16, bit 0 to 31); -1
// for another pad or bit.
int SetPadKeyAssignment(int pad, int maskBit, int key1, int key2, int key3, int key4);
// The fraction is clamped to 0.0 ... 1.0.
int SetPadDeadZone(int pad, double fraction);
int StopPadVibration(int pad, int motor);
int UpdatePadVibration();
int RefreshPadVibration();
bool IsMotorUsable(const PadRecord& pad, int motor);
int SetupJoypads();
int ReleaseJoypads();
// 0: read through the system's keyboard state and the multimedia joystick
// functions; set before the input system starts.
int SetUseDirectInput(int flag);

// ---- Mouse and touch ----------------------------------------------------------------------------

// 0x1 left, 0x2 right, 0x4 middle, 0x8 and 0x10 the extra buttons.
int GetMouseButtonState();
// Whole wheel notches turned; with keepRemainder the accumulator keeps only
// what is left over.
int TakeMouseWheelDelta(int keepRemainder);
// The cursor position in drawing-area coordinates; 0.
int GetMouseClientPosition(int* x, int* y);
// Replaces the current touch input; 0.
int StoreTouchInput(const TouchInputRecord* record);
int GetTouchPointCount();
// -1 when index >= the point count; null outputs are skipped.
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved);
const TouchInputRecord& GetCurrentTouchInput();

// ---- Platform side (DxInputWin.cpp) --------------------------------------------------------------

int InitInputPlatform();
int EndInputPlatform();
int SetupJoypadsPlatform();
int ReleaseJoypadsPlatform();
int UpdatePadState(int index);
int ReadKeyboardPlatform(int processMessages);
int ReadMouseButtons();
int ReadMouseWheel(int keepRemainder);
int ApplyPadVibration();
int ApplyPadDeadZoneToDevice(PadRecord& pad);
// The device enumeration's callback: sets up one DirectInput game
// controller as the next pad; DIENUM_STOP once 16 pads are registered.
standin::BOOL CALLBACK EnumJoypadCallback(const standin::DIDEVICEINSTANCEW* instance, void* context);
// Whether a Plug and Play device of the product's vendor and product numbers
// is an XInput controller.
bool ProbeXInputDeviceByWmi(const standin::GUID& product);
int ReacquireInputDevices();

// Dead-zone arithmetic and pad conversions, shared by the reads and the tests.
std::int32_t ControllerThumbToAxis(std::int16_t value, std::int32_t deadZone);
std::int32_t ControllerTriggersToAxis(std::uint8_t left, std::uint8_t right, std::int32_t deadZone);
std::int32_t JoystickAxisToAxis(std::uint32_t value, std::int32_t deadZone);

// Clears the whole record, the kept fields too, and the platform side's
// start flag. For tests.
void Input_ResetForTests();
void InputPlatform_ResetForTests();

}  // namespace GameLib
