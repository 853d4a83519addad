// The event commands that read the player's input (key input, with or
// without waiting for a new press) and that inject input or switch keys and
// devices on and off for the input update.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "DxInput.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/InputCodes.h"

namespace GameRuntime {

namespace {

// Option word of the key-input command.
constexpr std::int32_t kOptionWait = 0x80;
// Takes effect only if the command has a fourth argument, which then names the one key or button
// to look at; otherwise keyInputCode stays 0.
constexpr std::int32_t kOptionOneKey = 0x1000;

// These are the values of bits 8 to 11 of the option word, so they are part of the stored command
// data and can't be renumbered. Option 0x180, for instance, is device 1 with the wait bit set.
enum KeyInputDevice : std::int32_t {
  kDeviceBasicKeys = 0,
  kDeviceKeyboard = 1,
  kDevicePadButtons = 2,
  kDeviceMouse = 3,
  kDeviceSticks = 4,
  kDeviceHat = 5,
  kDeviceTouch = 6,
};

// Basic-key bits of the injection and switch commands.
constexpr std::int32_t kBasicConfirm = 0x01;
constexpr std::int32_t kBasicCancel = 0x02;
constexpr std::int32_t kBasicSub = 0x04;
constexpr std::int32_t kBasicDown = 0x10;
constexpr std::int32_t kBasicLeft = 0x20;
constexpr std::int32_t kBasicRight = 0x40;
constexpr std::int32_t kBasicUp = 0x80;

// A key index from a key code in a command: codes outside the table go to
// its nearest end.
std::int32_t ClampedKeyIndex(std::int32_t code) { return std::clamp(code - kKeyCodeBase, 0, 255); }

// Gives tenths of a degree, starting at positive h and growing towards positive v: (1000, 0) gives
// 0, (0, 1000) gives 900, (-1000, 0) gives 1800 and (0, -1000) gives 2700. A centred stick also
// reads 0, so only StickDistance tells it from a stick held along positive h.
std::int32_t StickAngle(std::int32_t h, std::int32_t v) {
  if (h == 0 && v == 0) return 0;
  const double turned = std::atan2(static_cast<double>(h), static_cast<double>(-v)) / -3.1415926535 * 1800.0;
  // `turned` stays within -1800 to 1800, so the difference is at least 900 and the remainder can't
  // become negative.
  return (2700 - TruncateTo<std::int32_t>(turned)) % 3600;
}

// Multiplying in double keeps the squares from overflowing 32 bits. The fraction is cut off:
// (1000, 1000) gives 1414.
std::int32_t StickDistance(std::int32_t h, std::int32_t v) {
  return TruncateTo<std::int32_t>(std::sqrt(static_cast<double>(h) * h + static_cast<double>(v) * v));
}

// Takes no account of waiting: a waiting command ends on the first nonzero reading, even if the
// stick was already tilted when the wait began.
std::int32_t StickValue(const Game_InputState& s, std::int32_t item) {
  switch (item) {
    case 1: return s.stickY;
    case 2: return s.stickX;
    case 3: return StickAngle(s.stickX, s.stickY);
    case 4: return StickDistance(s.stickX, s.stickY);
    case 5: return s.stick2Y;
    case 6: return s.stick2X;
    case 7: return StickAngle(s.stick2X, s.stick2Y);
    case 8: return StickDistance(s.stick2X, s.stick2Y);
    // Scales 0 to 255 up to 0 to 1000 in whole numbers, so the multiplication has to come first;
    // 128 gives 501.
    case 9: return s.leftTrigger * 1000 / 255;
    case 10: return s.rightTrigger * 1000 / 255;
    case 11: return s.stickZ;
    default: return 0;
  }
}

// The hat reads 1/100 degrees clockwise from up; at rest (-1) all items read 0.
std::int32_t HatValue(std::int32_t hat, std::int32_t item) {
  if (hat < 0) return 0;
  // The four ranges include both ends, so an exact diagonal belongs to two of them: 4500 gives 8
  // for item 3 and also 6 for item 6.
  const std::int32_t up = hat <= 4500 || hat >= 31500 ? 8 : 0;
  const std::int32_t down = hat >= 13500 && hat <= 22500 ? 2 : 0;
  const std::int32_t left = hat >= 22500 && hat <= 31500 ? 4 : 0;
  const std::int32_t right = hat >= 4500 && hat <= 13500 ? 6 : 0;
  switch (item) {
    // Only the four exact readings count here; a diagonal gives 0.
    case 1:
      switch (hat) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
      }
    // Directions are numbered as on a numeric keypad. A reading between the eight, such as 2000,
    // gives 0 here although item 3 still reports 8 for it.
    case 2:
      switch (hat) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
      }
    case 3: return up;
    case 4: return down;
    case 5: return left;
    case 6: return right;
    case 7: return down != 0 ? down : up;
    case 8: return left != 0 ? left : right;
    default: return 0;
  }
}

// For item 0, `groups` selects the buttons and the lowest selected one wins: with groups 5 and
// buttons 0 and 2 both down the result is 20. A wait looks at new presses instead of the held
// state, so a button already down doesn't end it.
std::int32_t MouseValue(const Game_InputState& s, std::int32_t item, std::int32_t groups, bool wait) {
  switch (item) {
    case 0:
      for (int b = 0; b < 3; ++b) {
        const bool counts = wait ? s.mousePressed[b] != 0 : s.mouseHeldNow[b] != 0;
        if ((groups & (1 << b)) != 0 && counts) return 20 + b;
      }
      return 0;
    case 1: return s.mouseX;
    case 2: return s.mouseY;
    case 3: return s.wheel;
    default: return 0;
  }
}

// Engine values that let a held confirm or cancel key count on its repeat
// pulses while a key-input command waits.
constexpr std::int32_t kEvConfirmRepeat = 59;
constexpr std::int32_t kEvCancelRepeat = 60;

// The selected confirm, cancel and sub keys (10, 11, 12) are tested before the directions, in that
// order, so confirm and down together give 10. Directions use keypad digits. Without a wait the
// held state counts; with one, new presses and repeat pulses do.
std::int32_t BasicKeyValue(const Game_InputState& s, std::int32_t item, std::int32_t groups, bool wait) {
  const Game_SystemState& state = LiveSystemState();
  const bool confirmRepeats = state.values[kEvConfirmRepeat] == 1;
  const bool cancelRepeats = state.values[kEvCancelRepeat] == 1;
  if (!wait) {
    if ((groups & 1) != 0 && s.confirm != 0) return 10;
    if ((groups & 2) != 0 && s.cancel != 0) return 11;
    if ((groups & 4) != 0 && s.sub != 0) return 12;
    switch (item) {
      case 1: return s.dir4;
      case 2: return s.dir8;
      case 3: return s.up != 0 ? 8 : 0;
      case 4: return s.down != 0 ? 2 : 0;
      case 5: return s.left != 0 ? 4 : 0;
      case 6: return s.right != 0 ? 6 : 0;
      case 7: return s.vertical;
      case 8: return s.horizontal;
      default: return 0;
    }
  }
  if ((groups & 1) != 0 && (s.confirmPressed != 0 || (confirmRepeats && s.confirmRepeat != 0))) return 10;
  if ((groups & 2) != 0 && (s.cancelPressed != 0 || (cancelRepeats && s.cancelRepeat != 0))) return 11;
  if ((groups & 4) != 0 && s.subPressed != 0) return 12;
  // A confirm or cancel key held on repeat keeps the directions from
  // repeating along with it: only new presses of a direction count then.
  const bool held =
      ((groups & 1) != 0 && confirmRepeats && s.confirm != 0) || ((groups & 2) != 0 && cancelRepeats && s.cancel != 0);
  // Otherwise a held direction also counts on the updates on which the
  // 4-way direction repeats.
  const bool repeating = !held && s.dir4Repeat != 0;
  switch (item) {
    case 1: return held ? 0 : s.dir4Repeat;
    case 2: return held ? 0 : s.dir8Repeat;
    // Here dir4Repeat serves only as a pulse and its direction is ignored: if up and right are
    // held and it reads 6, item 3 still gives 8.
    case 3: return s.upPressed != 0 || (repeating && s.up != 0) ? 8 : 0;
    case 4: return s.downPressed != 0 || (repeating && s.down != 0) ? 2 : 0;
    case 5: return s.leftPressed != 0 || (repeating && s.left != 0) ? 4 : 0;
    case 6: return s.rightPressed != 0 || (repeating && s.right != 0) ? 6 : 0;
    case 7: return held ? 0 : s.verticalRepeat;
    case 8: return held ? 0 : s.horizontalRepeat;
    default: return 0;
  }
}

// Gives -1 when the touch point doesn't exist or can't be read, because 0 is a valid coordinate.
// The index is checked before the library is asked for the point.
std::int32_t TouchValue(std::int32_t index, std::int32_t item) {
  int x = 0;
  int y = 0;
  int id = 0;
  if (index < 0 || index >= GameLib::GetTouchPointCount() ||
      GameLib::GetTouchPoint(index, &x, &y, &id, nullptr, nullptr) != 0) {
    return -1;
  }
  // Guards the divisions below against a scale of zero.
  const std::int32_t scale = PixelScale > 0 ? PixelScale : 1;
  switch (item) {
    // Turns window pixels into game pixels: a width of 640 at scale 2 allows 0 to 320. The inner
    // max keeps the upper bound from falling below 0, which std::clamp requires.
    case 1: return std::clamp(x / scale, 0, std::max(g_Shell.windowWidth / scale, 0));
    case 2: return std::clamp(y / scale, 0, std::max(g_Shell.windowHeight / scale, 0));
    // Dropping the sign keeps an id from being mistaken for the -1 that means no touch.
    case 3: return id < 0 ? -id : id;
    default: return -1;
  }
}

// The wait for one keyboard key ends on a new press of it only: held now,
// not held in the previous update, and not the hold remembered when the
// wait began (kept in `held` until the key is let go).
std::int32_t NewPressOfKey(const Game_InputState& s, std::int32_t code, std::int32_t& held) {
  // Callers must have checked that the code maps to an index of 0 or more, since it is used on the
  // key tables unchecked.
  const std::int32_t index = KeyIndexOfCode(code);
  if (s.keys[index] == 0) {
    held = 0;
    return 0;
  }
  if (index == held || s.lastKeys[index] != 0) return 0;
  return code;
}

}  // namespace

// Serves both forms of the command: CommandKeyInput calls it once for an immediate reading, and
// HoldsWait calls it on each pass while waitKeyInput is set.
void Game_Interpreter::UpdateWait() {
  if (StateReplacedFlag || LiveSystemState().textInputMarker == 1) return;
  if (commandList == nullptr) return;
  const std::int32_t at = waitKeyInput ? line - 1 : line;
  if (at < 0 || static_cast<std::size_t>(at) >= commandList->size()) return;
  const EventCommand& command = (*commandList)[static_cast<std::size_t>(at)];
  // The result goes to args[1], which is indexed directly below.
  if (command.args.size() < 2) return;
  const Game_InputState& input = InputState();
  const std::int32_t option = command.Arg(2);
  // Example: option 0xB1 splits into item 1, groups 3 (confirm and cancel), device 0 and the wait
  // bit 0x80, which the mask 7 keeps out of the groups.
  const std::int32_t item = option & 0xF;
  const std::int32_t groups = (option >> 4) & 7;
  const std::int32_t device = (option >> 8) & 0xF;
  const bool wait = waitKeyInput;
  std::int32_t result = 0;
  switch (device) {
    case kDeviceBasicKeys: result = BasicKeyValue(input, item, groups, wait); break;
    case kDeviceKeyboard:
      result = wait && KeyIndexOfCode(keyInputCode) >= 0
                   ? NewPressOfKey(input, keyInputCode, prevKeyboardKey)
                   : GetKeyboardKeyCode(false, wait, &prevKeyboardKey, keyInputCode);
      break;
    case kDevicePadButtons: result = GetPadButtonCode(false, wait, &prevPadButton, keyInputCode); break;
    case kDeviceMouse: result = MouseValue(input, item, groups, wait); break;
    case kDeviceSticks: result = StickValue(input, item); break;
    case kDeviceHat: result = HatValue(input.hatRaw, item); break;
    case kDeviceTouch:
      result = command.args.size() >= 4 ? TouchValue(GetIntValue(command.Arg(3)), item) : -1;
      break;
    default: break;
  }
  // An immediate reading stores 0 as well. A wait leaves the variable untouched until there is a
  // nonzero result.
  if (!waitKeyInput) {
    SetIntValue(command.args[1], result);
  } else if (result != 0) {
    SetIntValue(command.args[1], result);
    // HoldsWait still reports a wait for this pass, so the next command runs in the next frame at
    // the earliest.
    waitKeyInput = false;
  }
}

bool Game_Interpreter::CommandKeyInput() {
  const EventCommand& command = *currentCommand;
  const std::int32_t option = command.Arg(2);
  // Cleared first so that a code from an earlier key-input command can't restrict this one.
  keyInputCode = 0;
  if ((option & kOptionOneKey) != 0 && command.args.size() >= 4) keyInputCode = GetIntValue(command.Arg(3));
  if ((option & kOptionWait) == 0) {
    // waitKeyInput is still false here, which makes UpdateWait read the command at `line` and
    // store its result at once.
    UpdateWait();
    return true;
  }
  // Whatever is held already must not end the wait: remember it. Waiting
  // for one key or button, that is the one remembered when held.
  waitKeyInput = true;
  // The first check can follow within the same frame, so the held key has to be recorded now.
  // Basic keys and the mouse need no record because their waits look at press and repeat flags.
  const std::int32_t device = (option >> 8) & 0xF;
  if (device == kDeviceKeyboard) {
    if (KeyIndexOfCode(keyInputCode) >= 0) {
      prevKeyboardKey = IsAssignedKeyHeld(InputState().keys, keyInputCode) ? KeyIndexOfCode(keyInputCode) : 0;
    } else {
      GetKeyboardKeyCode(true, false, &prevKeyboardKey, -1);
    }
  } else if (device == kDevicePadButtons) {
    prevPadButton = GetPadButtonCode(false, false, nullptr, keyInputCode);
  }
  return true;
}

// Flags are only set here, never cleared, so injections made by several commands in one frame add
// up.
void Game_Interpreter::CommandSimulateInput() {
  const EventCommand& command = *currentCommand;
  Game_InputState& input = InputState();
  const std::int32_t bits = command.Arg(1);
  // The top four bits choose the kind of input; the mask removes the sign bits that the shift of a
  // negative word brings in. 0x20000009 is kind 2, with a left click and a position.
  switch ((bits >> 28) & 0xF) {
    case 0: {
      const std::pair<std::int32_t, std::uint8_t*> keys[] = {
          {kBasicConfirm, &input.injectConfirm}, {kBasicCancel, &input.injectCancel}, {kBasicSub, &input.injectSub},
          {kBasicDown, &input.injectDown},       {kBasicLeft, &input.injectLeft},     {kBasicRight, &input.injectRight},
          {kBasicUp, &input.injectUp},
      };
      for (const auto& [bit, flag] : keys) {
        if ((bits & bit) != 0) *flag = 1;
      }
      break;
    }
    case 1: input.injectKeys[ClampedKeyIndex(GetIntValue(command.Arg(2)))] = 1; break;
    case 2:
      if ((bits & 0x01) != 0) input.injectMouseLeft = 1;
      if ((bits & 0x02) != 0) input.injectMouseRight = 1;
      if ((bits & 0x04) != 0) input.injectMouseMiddle = 1;
      if ((bits & 0x08) != 0) {
        input.injectMouseX = GetIntValue(command.Arg(2));
        input.injectMouseY = GetIntValue(command.Arg(3));
      }
      // The wheel amount comes from argument 2, the same one as the x position, so a command with
      // both bits uses one value for both.
      if ((bits & 0x10) != 0) {
        input.injectWheelSet = 1;
        input.injectWheel = GetIntValue(command.Arg(2));
      }
      break;
    default: break;
  }
}

void Game_Interpreter::CommandSetInputEnabled() {
  const EventCommand& command = *currentCommand;
  Game_InputState& input = InputState();
  const std::int32_t bits = command.Arg(1);
  switch ((bits >> 28) & 0xF) {
    case 0: {
      // Bit 8 forbids a key for the player's movement only, bit 9 for both.
      const std::uint8_t allowed = (bits & 0x200) == 0 ? 1 : 0;
      // For the confirm key, 0x101 forbids player movement use only (allowed 1, playerAllowed 0),
      // 0x201 forbids both, and 0x001 allows both again.
      const std::uint8_t playerAllowed = (bits & 0x300) == 0 ? 1 : 0;
      struct Flags {
        std::int32_t bit;
        std::uint8_t* input;
        std::uint8_t* player;
      };
      const Flags keys[] = {
          {kBasicConfirm, &input.confirmEnabled, &input.playerConfirmEnabled},
          {kBasicCancel, &input.cancelEnabled, &input.playerCancelEnabled},
          {kBasicSub, &input.subEnabled, &input.playerSubEnabled},
          {kBasicDown, &input.downEnabled, &input.playerDownEnabled},
          {kBasicLeft, &input.leftEnabled, &input.playerLeftEnabled},
          {kBasicRight, &input.rightEnabled, &input.playerRightEnabled},
          {kBasicUp, &input.upEnabled, &input.playerUpEnabled},
      };
      for (const Flags& key : keys) {
        // Keys not named in the command keep their present state.
        if ((bits & key.bit) == 0) continue;
        *key.input = allowed;
        *key.player = playerAllowed;
      }
      break;
    }
    case 1: {
      // For whole devices and single keys bit 8 alone forbids; bit 9 has no meaning in this
      // branch.
      const std::uint8_t allowed = (bits & 0x100) == 0 ? 1 : 0;
      switch (bits & 0xF) {
        case 0:
          // The raw argument is compared, so a variable that merely holds -1 doesn't select all
          // keys; its value is clamped to an index like other codes.
          if (command.Arg(2) == -1) {
            std::memset(input.keyEnabled, allowed, sizeof input.keyEnabled);
          } else {
            input.keyEnabled[ClampedKeyIndex(GetIntValue(command.Arg(2)))] = allowed;
          }
          break;
        case 1: input.mouseEnabled = allowed; break;
        case 2: input.padEnabled = allowed; break;
        // Switches keyboard, mouse and pad together, but leaves the separate basic-key flags of
        // kind 0 as they are.
        case 3:
          std::memset(input.keyEnabled, allowed, sizeof input.keyEnabled);
          input.mouseEnabled = allowed;
          input.padEnabled = allowed;
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
}

}  // namespace GameRuntime
