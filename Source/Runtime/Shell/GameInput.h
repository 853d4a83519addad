// Game_InputState holds what the player does in the current frame. Each
// update reads the library's key table, joypad 1 and the mouse and derives
// the logical keys from them (directions in several forms, the four game
// keys, modifiers, function keys, the mouse) with their edges and key repeat. Event commands switch keys off or inject input
// for one update. The eight basic keys of every update go to the replay
// recording, or come from the replay while one plays back.
//
// There is one global record; everything that reacts to input reads its
// fields directly after `Game_InputState::Update`.
#pragma once

#include <cstdint>

#include "DxInput.h"

namespace GameRuntime {

// Key indexes used by the update (the library's DirectInput numbering).
namespace keyindex {
inline constexpr int kEscape = 0x01;
inline constexpr int kBackspace = 0x0E;
inline constexpr int kEnter = 0x1C;
inline constexpr int kLeftCtrl = 0x1D;
inline constexpr int kLeftShift = 0x2A;
inline constexpr int kRightShift = 0x36;
inline constexpr int kLeftAlt = 0x38;
inline constexpr int kSpace = 0x39;
inline constexpr int kCapsLock = 0x3A;
inline constexpr int kF2 = 0x3C;
inline constexpr int kF10 = 0x44;
inline constexpr int kScrollLock = 0x46;
inline constexpr int kNumpad8 = 0x48;
inline constexpr int kNumpad4 = 0x4B;
inline constexpr int kNumpad6 = 0x4D;
inline constexpr int kNumpad2 = 0x50;
inline constexpr int kNumpad0 = 0x52;
inline constexpr int kF11 = 0x57;
inline constexpr int kF12 = 0x58;
inline constexpr int kKana = 0x70;
inline constexpr int kHankaku = 0x94;
inline constexpr int kNumpadEnter = 0x9C;
inline constexpr int kRightCtrl = 0x9D;
inline constexpr int kPrintScreen = 0xB7;
inline constexpr int kRightAlt = 0xB8;
inline constexpr int kPause = 0xC5;
inline constexpr int kUp = 0xC8;
inline constexpr int kLeft = 0xCB;
inline constexpr int kRight = 0xCD;
inline constexpr int kDown = 0xD0;
inline constexpr int kInsert = 0xD2;
inline constexpr int kLeftWindows = 0xDB;
inline constexpr int kRightWindows = 0xDC;
}  // namespace keyindex

// Positions in `Game_InputState::functionKeys`. F9 comes before F8, and F10
// has a released flag as well.
namespace fkey {
inline constexpr int kF2Held = 0, kF2Pressed = 1, kF3Held = 2, kF3Pressed = 3, kF4Held = 4, kF4Pressed = 5;
inline constexpr int kF5Held = 6, kF5Pressed = 7, kF6Held = 8, kF6Pressed = 9, kF7Held = 10, kF7Pressed = 11;
inline constexpr int kF9Held = 12, kF9Pressed = 13, kF8Held = 14, kF8Pressed = 15;
inline constexpr int kF10Held = 16, kF10Pressed = 17, kF10Released = 18;
inline constexpr int kF11Held = 19, kF11Pressed = 20, kF12Held = 21, kF12Pressed = 22;
inline constexpr int kCount = 23;
}  // namespace fkey

// Pad button bits the two XInput triggers add to `padButtons` (buttons 11 and 12).
inline constexpr std::int32_t kPadLeftTriggerBit = 0x4000;
inline constexpr std::int32_t kPadRightTriggerBit = 0x8000;
// An injected position or wheel that is not there.
inline constexpr std::int32_t kNoInjectedValue = -1000;

// The devices the update reads. The library's input and window functions back
// the default; tests install a scripted one.
class Game_InputDevices {
 public:
  virtual ~Game_InputDevices() = default;
  virtual int WindowActive() = 0;
  virtual void SetPadDeadZone(double fraction) = 0;
  virtual int PadButtonMask() = 0;
  // 0 and the state, or -1 and a cleared state (the XInput one) or one whose
  // hats read centred (the DirectInput one).
  virtual int PadDirectInput(GameLib::PadJoystickState* state) = 0;
  virtual int PadXInput(GameLib::PadXInputState* state) = 0;
  virtual void Keyboard(std::uint8_t keys[256]) = 0;
  virtual void MousePosition(std::int32_t* x, std::int32_t* y) = 0;
  virtual int MouseButtons() = 0;
  virtual int TakeWheel() = 0;
  virtual int CursorVisible() = 0;
  virtual void SetCursorVisible(int visible) = 0;
};

// Installs the devices the update reads (null: the library again). The caller
// keeps ownership. For tests.
void SetInputDevicesForTests(Game_InputDevices* devices);

class Game_InputState {
 public:
  // The start values of ResetInputGlobals.
  Game_InputState();

  // One update of the global record. Does nothing at all while a playing
  // replay waits to be ended.
  static void Update();

  std::uint8_t mouseHeld[3] = {};  // left, right, middle
  std::uint8_t up = 0, down = 0, left = 0, right = 0;
  std::uint8_t ctrl = 0, shift = 0;
  std::uint8_t ctrlPressed = 0, shiftPressed = 0;
  std::uint8_t alt = 0;
  std::uint8_t upPressed = 0, downPressed = 0, leftPressed = 0, rightPressed = 0;
  // Of two opposite directions held together, the one that counts.
  std::uint8_t axisUp = 0, axisDown = 0, axisLeft = 0, axisRight = 0;
  // The one direction that counts for 4-way input.
  std::uint8_t only4Up = 0, only4Down = 0, only4Left = 0, only4Right = 0;
  std::uint8_t mouseHeldNow[3] = {};
  std::uint8_t mousePressed[3] = {};
  std::int32_t mouseX = 0, mouseY = 0;  // game pixels
  std::int32_t dir8 = 0;                // numpad code, 0 none
  std::int32_t dir4 = 0;
  std::int32_t dir4Pressed = 0;
  std::int32_t dir4Repeat = 0;
  std::int32_t dir8Changed = 0;
  std::int32_t dir8Repeat = 0;
  std::int32_t wheel = 0;
  std::int32_t mouseDX = 0, mouseDY = 0;
  std::int32_t vertical = 0, verticalPressed = 0, verticalRepeat = 0;        // 8, 2 or 0
  std::int32_t horizontal = 0, horizontalPressed = 0, horizontalRepeat = 0;  // 4, 6 or 0
  std::uint8_t rawConfirm = 0, rawCancel = 0, rawSub = 0, rawFourth = 0;  // as the devices gave them
  std::uint8_t confirm = 0, cancel = 0, sub = 0, fourth = 0;              // as the game sees them
  std::uint8_t confirmPressed = 0, cancelPressed = 0, subPressed = 0, fourthPressed = 0;
  std::uint8_t functionKeys[fkey::kCount] = {};
  std::uint8_t screenshotKey = 0, screenshotKeyPressed = 0;
  std::int32_t lastMouseX = 0, lastMouseY = 0;
  std::int32_t rawMouseX = 0, rawMouseY = 0;  // before clamping and scaling
  std::uint8_t keys[256] = {};                // after the enable mask and injection
  std::uint8_t rawKeys[256] = {};             // as the library gave them
  std::uint8_t lastKeys[256] = {};
  std::int32_t confirmRepeat = 0, cancelRepeat = 0;
  std::int32_t confirmHoldFrames = 0, cancelHoldFrames = 0;
  std::uint8_t enterHeld = 0, enterPressed = 0;
  std::int32_t padButtons = 0;  // pad 1's mask with the trigger bits

  std::uint8_t injectConfirm = 0, injectCancel = 0, injectSub = 0;
  std::uint8_t injectUp = 0, injectDown = 0, injectLeft = 0, injectRight = 0;
  std::uint8_t injectKeys[256] = {};
  std::uint8_t injectMouseLeft = 0, injectMouseMiddle = 0, injectMouseRight = 0, injectWheelSet = 0;
  std::int32_t injectMouseX = kNoInjectedValue, injectMouseY = kNoInjectedValue, injectWheel = kNoInjectedValue;

  std::uint8_t keyEnabled[256] = {};
  std::uint8_t confirmEnabled = 1, cancelEnabled = 1, subEnabled = 1;
  std::uint8_t upEnabled = 1, downEnabled = 1, leftEnabled = 1, rightEnabled = 1;
  // The same keys as the player's movement and other readers see them; the
  // update itself does not read these.
  std::uint8_t playerConfirmEnabled = 1, playerCancelEnabled = 1, playerSubEnabled = 1;
  std::uint8_t playerUpEnabled = 1, playerDownEnabled = 1, playerLeftEnabled = 1, playerRightEnabled = 1;
  std::uint8_t mouseEnabled = 1, padEnabled = 1;

  std::uint8_t escHeld = 0, escPressed = 0;
  // Cleared by the frame loop when the hat rests off centre as play begins;
  // set again by the first update that reads it centred.
  std::uint8_t hatTrusted = 1;
  std::uint8_t winKeyHeld = 0, winKeyPressed = 0;
  GameLib::PadJoystickState padDirectInput = {};
  GameLib::PadXInputState padXInput = {};
  std::uint8_t enterInjected = 0;
  std::int32_t hatRaw = -1;           // hundredths of a degree, -1 centred
  std::int32_t hatLastCardinal = -1;  // the last of 0, 9000, 18000, 27000 seen
  std::int32_t hat4 = -1;
  std::int32_t stickX = 0, stickY = 0;
  std::int32_t stick2X = 0, stick2Y = 0;
  std::int32_t leftTrigger = 0, rightTrigger = 0;  // 0-255, -1 without an XInput state
  std::int32_t stickZ = 0;

  // What the update keeps from one update to the next; the outer loop's
  // reset leaves it alone.
  struct History {
    std::uint8_t deadZoneSet = 0;
    std::uint8_t activeBefore[2] = {};  // the previous update, the one before
    std::uint8_t up = 0, down = 0, left = 0, right = 0;
    std::int32_t dir8 = 0;
    std::int32_t dir8HoldFrames = 0;
    std::uint8_t confirm = 0, cancel = 0, sub = 0, fourth = 0;
    std::uint8_t ctrl = 0, shift = 0, screenshotKey = 0, enterHeld = 0, winKeyHeld = 0, escHeld = 0;
  } history;
};

Game_InputState& InputState();

// The start values of the input record's per-run fields, set at every pass
// of the outer loop.
void ResetInputGlobals();

// Whether a repeat counter fires: first after `delay` updates, then every
// `interval` updates (both at least 1).
bool KeyRepeatFires(std::int32_t counter, std::int32_t delay, std::int32_t interval);

// A fresh record, history included; the installed devices stay. For tests.
void GameInput_ResetForTests();

}  // namespace GameRuntime
