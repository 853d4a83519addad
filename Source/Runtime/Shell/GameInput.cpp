/*
 * Turns the readings of keyboard, pad 1 and mouse into the one global input record, a step at a
 * time in `Game_InputState::Update`. The devices fill the pad state and the key table first; after
 * that the live path works out directions, mouse, modifiers and game keys and hands eight of them
 * to the recorder, while playback takes those eight from the replay. Both paths then meet in the
 * same code for edges, hold counters, directions and function keys. Edges come from comparing with
 * values kept from the update before, so a second update within a frame would swallow the presses
 * of the first.
 */
#include "Runtime/Shell/GameInput.h"

#include <algorithm>
#include <cstring>

#include "DxInput.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/InputCodes.h"
#include "Runtime/Shell/ReplayState.h"
#include "Windows/DxWindow.h"

namespace GameRuntime {

namespace {

using namespace keyindex;

// Every device read goes to pad 1.
constexpr int kPad = 1;
constexpr double kPadDeadZone = 0.15;
// A stick counts as a direction from this far out (of 1000).
constexpr std::int32_t kStickThreshold = 50;
// The triggers count as buttons from this pull on (of 255).
constexpr std::uint8_t kTriggerThreshold = 10;
// Negative on purpose: the hat ranges in ReadDirections start at 0, so a centred hat matches no
// direction.
constexpr std::int32_t kHatCentred = -1;

// Engine values read by the update.
constexpr int kEvRepeatDelay = 15;
constexpr int kEvRepeatInterval = 16;
constexpr int kEvCursorVisible = 74;
constexpr int kEvHatMoves = 134;
constexpr int kEvStickMoves = 135;

// Holds no state of its own; it passes each call on to the library and fixes the pad number to
// `kPad`.
class LibraryInputDevices final : public Game_InputDevices {
 public:
  int WindowActive() override { return GameLib::GetWindowActiveFlag(); }
  void SetPadDeadZone(double fraction) override { GameLib::SetPadDeadZone(kPad, fraction); }
  int PadButtonMask() override { return GameLib::GetPadButtonMask(kPad); }
  int PadDirectInput(GameLib::PadJoystickState* state) override {
    return GameLib::GetPadDirectInputState(kPad, state);
  }
  int PadXInput(GameLib::PadXInputState* state) override { return GameLib::GetPadXInputState(kPad, state); }
  void Keyboard(std::uint8_t keys[256]) override { GameLib::GetKeyboardSnapshot(keys); }
  void MousePosition(std::int32_t* x, std::int32_t* y) override { GameLib::GetMouseClientPosition(x, y); }
  int MouseButtons() override { return GameLib::GetMouseButtonState(); }
  int TakeWheel() override { return GameLib::TakeMouseWheelDelta(1); }
  int CursorVisible() override { return GameLib::GetMouseCursorVisible(); }
  void SetCursorVisible(int visible) override { GameLib::SetMouseCursorVisible(visible); }
};

LibraryInputDevices g_LibraryDevices;
// Never null: it starts at the library's devices and SetInputDevicesForTests turns null back into
// them, so the readers below call through it unchecked.
Game_InputDevices* g_Devices = &g_LibraryDevices;
Game_InputState g_InputState;

std::uint8_t Flag(bool value) { return value ? 1 : 0; }

bool Pressed(std::uint8_t now, std::uint8_t before) { return now != 0 && before == 0; }

// The hat's reading reduced to one cardinal: on a diagonal the cardinal
// entered last wins, judged by the last pure cardinal seen.
void ReduceHat(Game_InputState& s) {
  // Example: a hat going from 0 (up) to 4500 gives 9000, while one coming from 9000 gives 0. With
  // no cardinal seen yet, 4500 and 31500 give 0, and 13500 and 22500 give 18000. A centred hat
  // matches no branch and leaves both results as they were. ReadDirections works from `hatRaw`,
  // not from this result.
  const std::int32_t hat = s.hatRaw;
  const std::int32_t last = s.hatLastCardinal;
  if (hat >= 0 && hat % 9000 == 0) {
    s.hatLastCardinal = s.hat4 = hat;
  } else if (hat == 4500) {
    s.hat4 = last == 0 ? 9000 : 0;
  } else if (hat == 13500) {
    s.hat4 = last == 9000 ? 18000 : last == 18000 ? 9000 : 18000;
  } else if (hat == 22500) {
    s.hat4 = last == 18000 ? 27000 : 18000;
  } else if (hat == 31500) {
    s.hat4 = last == 0 ? 27000 : 0;
  }
}

// Hat ranges include both ends, so a diagonal holds two directions.
bool HatInRange(std::int32_t hat, std::int32_t low, std::int32_t high) { return hat >= low && hat <= high; }

// The pressed-edge bookkeeping of one opposite pair: the key pressed later
// wins, and when it is let go the other one takes over.
void UpdateAxisPair(bool held, bool isNew, bool otherHeld, std::uint8_t& mine, std::uint8_t& other) {
  // Called once for each side of a pair, and at most one of the two flags is set afterwards. Left
  // held, then Right pressed: right 1, left 0; Right let go: right 0, left 1. A side that is held
  // but not new changes nothing, which is how the earlier key stays beaten.
  if (isNew) {
    mine = 1;
    other = 0;
  } else if (!held) {
    mine = 0;
    // Runs on every update in which this side is up, not just on the release, so a lone held
    // opposite key gets its flag back even after ResetInputGlobals has cleared it.
    if (otherHeld) other = 1;
  }
}

// Sets `xinputRead` for ReadSticksAndHat, which has to tell a trigger at rest from a pad without
// an XInput state.
void ReadPad(Game_InputState& s, bool active, bool& xinputRead) {
  s.padButtons = 0;
  xinputRead = false;
  if (active && s.padEnabled) {
    s.padButtons = g_Devices->PadButtonMask();
    xinputRead = g_Devices->PadXInput(&s.padXInput) == 0;
    if (xinputRead) {
      // A pulled trigger becomes an ordinary button bit, so it can be assigned to a game key like
      // any other button; the left one also feeds the fourth key.
      if (s.padXInput.LeftTrigger >= kTriggerThreshold) s.padButtons |= kPadLeftTriggerBit;
      if (s.padXInput.RightTrigger >= kTriggerThreshold) s.padButtons |= kPadRightTriggerBit;
    }
    g_Devices->PadDirectInput(&s.padDirectInput);
    if (s.padDirectInput.POV[0] == GameLib::kPovCentred) s.hatTrusted = 1;
  } else {
    s.padDirectInput = GameLib::PadJoystickState{};
    // A zeroed hat would read as 0, which is up, so the centre has to be written explicitly.
    // `hatTrusted` is left alone here: a pad that is not read does not count as a hat seen at
    // rest.
    s.padDirectInput.POV[0] = GameLib::kPovCentred;
  }
}

void ReadSticksAndHat(Game_InputState& s, bool active, bool xinputRead) {
  const bool padRead = active && s.padEnabled;
  if (padRead) {
    s.stickX = s.padDirectInput.X;
    s.stickY = s.padDirectInput.Y;
    s.stick2X = s.padDirectInput.Rx;
    s.stick2Y = s.padDirectInput.Ry;
    s.stickZ = s.padDirectInput.Z;
    // -1 means that there is no reading, as opposed to 0 for a trigger that is not pulled.
    s.leftTrigger = xinputRead ? s.padXInput.LeftTrigger : -1;
    s.rightTrigger = xinputRead ? s.padXInput.RightTrigger : -1;
  } else {
    s.stickX = s.stickY = s.stick2X = s.stick2Y = s.stickZ = 0;
    s.leftTrigger = s.rightTrigger = -1;
  }
  if (!padRead) {
    // The last cardinal is forgotten too, so a diagonal seen first after the pad comes back is
    // resolved by the defaults in ReduceHat.
    s.hatRaw = s.hatLastCardinal = s.hat4 = kHatCentred;
    return;
  }
  s.hatRaw = static_cast<std::int32_t>(s.padDirectInput.POV[0]);
  ReduceHat(s);
}

void ReadDirections(Game_InputState& s, bool active) {
  const Game_SystemState& state = LiveSystemState();
  const bool stick = state.values[kEvStickMoves] != 0;
  // Needs no test of `active`: ReadSticksAndHat has already centred the hat of an unread pad.
  const bool hat = s.hatTrusted != 0 && state.values[kEvHatMoves] != 0;
  const std::int32_t h = s.hatRaw;
  // The enable flags and the window's activity gate the keys and the stick; injection is tested
  // outside, so it works in spite of both.
  auto device = [&](std::uint8_t enabled, int key1, int key2, bool stickHolds) {
    return active && enabled != 0 && (s.keys[key1] != 0 || s.keys[key2] != 0 || (stick && stickHolds));
  };
  // Up lies across the wrap of the hat's circle and so takes two tests, 0 to 4500 and from 31500
  // on. A hat at 4500 sets both up and right.
  s.up = Flag(s.injectUp != 0 || device(s.upEnabled, kUp, kNumpad8, s.stickY <= -kStickThreshold) ||
              (hat && (HatInRange(h, 0, 4500) || h >= 31500)));
  s.down = Flag(s.injectDown != 0 || device(s.downEnabled, kDown, kNumpad2, s.stickY >= kStickThreshold) ||
                (hat && HatInRange(h, 13500, 22500)));
  s.left = Flag(s.injectLeft != 0 || device(s.leftEnabled, kLeft, kNumpad4, s.stickX <= -kStickThreshold) ||
                (hat && HatInRange(h, 22500, 31500)));
  s.right = Flag(s.injectRight != 0 || device(s.rightEnabled, kRight, kNumpad6, s.stickX >= kStickThreshold) ||
                 (hat && HatInRange(h, 4500, 13500)));
}

void ReadMouse(Game_InputState& s, bool active) {
  std::memset(s.mouseHeldNow, 0, sizeof s.mouseHeldNow);
  std::memset(s.mousePressed, 0, sizeof s.mousePressed);
  const bool mouseRead = active && s.mouseEnabled != 0;
  // An unread mouse keeps its last position, taken from before the scaling:
  // starting from the scaled one would halve a doubled screen's position
  // on every update.
  if (mouseRead) {
    g_Devices->MousePosition(&s.mouseX, &s.mouseY);
  } else {
    s.mouseX = s.rawMouseX;
    s.mouseY = s.rawMouseY;
  }
  // An injected position is in window pixels: it still passes through the clamping and scaling
  // below, and it is kept as the last position if the mouse stays unread.
  if (s.injectMouseX != kNoInjectedValue) s.mouseX = s.injectMouseX;
  if (s.injectMouseY != kNoInjectedValue) s.mouseY = s.injectMouseY;
  const std::int32_t width = g_Shell.windowWidth;
  const std::int32_t height = g_Shell.windowHeight;
  const bool inside = s.mouseX >= 0 && s.mouseX <= width && s.mouseY >= 0 && s.mouseY <= height;
  const int buttons = mouseRead ? g_Devices->MouseButtons() : 0;
  // Left, right, middle; a click outside the screen is not taken, but a
  // button pressed inside stays held while it is dragged out.
  const int bits[3] = {1, 2, 4};
  const std::uint8_t injected[3] = {s.injectMouseLeft, s.injectMouseRight, s.injectMouseMiddle};
  for (int b = 0; b < 3; ++b) {
    // `mouseHeld` still holds the previous update here. A press at x = -5 is refused, but a button
    // already held stays held at x = -5. Injected buttons skip the test of the position.
    const bool held = injected[b] != 0 || (mouseRead && (buttons & bits[b]) != 0 && (inside || s.mouseHeld[b] != 0));
    s.mouseHeldNow[b] = Flag(held);
    s.mousePressed[b] = Flag(held && s.mouseHeld[b] == 0);
  }
  // Must follow the loop, which finds the new presses by comparing with the old values.
  std::memcpy(s.mouseHeld, s.mouseHeldNow, sizeof s.mouseHeld);

  // A wheel turn that brings the window to the front is dropped: the wheel
  // counts once the window has been active for two updates already.
  if (s.injectWheelSet != 0) {
    s.wheel = s.injectWheel;
  } else if (mouseRead) {
    const int delta = g_Devices->TakeWheel();
    // `activeBefore` describes the two previous updates, because Update shifts it only at its end.
    // An injected wheel value is not held back by this.
    s.wheel = s.history.activeBefore[0] != 0 && s.history.activeBefore[1] != 0 ? delta : 0;
  } else {
    s.wheel = 0;
  }

  // Stored before clamping, and the cursor test below also needs the unclamped value: after the
  // clamp no position above the screen would be left to see.
  s.rawMouseX = s.mouseX;
  s.rawMouseY = s.mouseY;
  if (LiveSystemState().values[kEvCursorVisible] == 0) {
    // The game hides the cursor over its screen, and shows it again above
    // the screen (over the title bar) and whenever the window is inactive.
    if (!active) {
      // At y = -2 the cursor is shown and at y = 0 it is hidden; y = -1 changes nothing, which
      // keeps it from flickering at the edge.
      g_Devices->SetCursorVisible(1);
    } else if (s.mouseY < -1 && g_Devices->CursorVisible() == 0) {
      g_Devices->SetCursorVisible(1);
    } else if (s.mouseY >= 0 && g_Devices->CursorVisible() != 0) {
      g_Devices->SetCursorVisible(0);
    }
  }
  // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined with
  // crossed bounds.
  s.mouseX = std::clamp(s.mouseX, 0, std::max(width, 0));
  s.mouseY = std::clamp(s.mouseY, 0, std::max(height, 0));
  if (PixelScale >= 2) {
    s.mouseX /= PixelScale;
    s.mouseY /= PixelScale;
  }
  // Taken after the scaling, so the movement is in game pixels like the position.
  s.mouseDX = s.mouseX - s.lastMouseX;
  s.mouseDY = s.mouseY - s.lastMouseY;
  s.lastMouseX = s.mouseX;
  s.lastMouseY = s.mouseY;
}

void ReadModifiers(Game_InputState& s, bool active) {
  Game_InputState::History& h = s.history;
  const std::uint8_t* k = s.keys;
  s.ctrl = Flag(active && (k[kLeftCtrl] != 0 || k[kRightCtrl] != 0));
  s.shift = Flag(active && (k[kLeftShift] != 0 || k[kRightShift] != 0));
  s.screenshotKey = Flag(active && (k[kPrintScreen] != 0 || k[kScrollLock] != 0 || k[kPause] != 0));
  s.alt = Flag(active && (k[kLeftAlt] != 0 || k[kRightAlt] != 0));
  s.enterHeld = Flag(active && k[kEnter] != 0);
  // Read from `rawKeys`, so the Windows keys are seen in an inactive window too, and neither the
  // enable mask nor injection touches them.
  s.winKeyHeld = Flag(s.rawKeys[kLeftWindows] != 0 || s.rawKeys[kRightWindows] != 0);
  s.ctrlPressed = Flag(Pressed(s.ctrl, h.ctrl));
  s.shiftPressed = Flag(Pressed(s.shift, h.shift));
  s.screenshotKeyPressed = Flag(Pressed(s.screenshotKey, h.screenshotKey));
  s.enterPressed = Flag(Pressed(s.enterHeld, h.enterHeld));
  s.winKeyPressed = Flag(Pressed(s.winKeyHeld, h.winKeyHeld));
  // Saved only after the edges above are found; earlier, no press would ever show.
  h.ctrl = s.ctrl;
  h.shift = s.shift;
  h.screenshotKey = s.screenshotKey;
  h.enterHeld = s.enterHeld;
  h.winKeyHeld = s.winKeyHeld;
}

// The three assignable game keys as the devices give them. The recording
// path honours the enable flags and injection and knows a few more keys;
// playback reads the plain devices (its frame timing and stop key use them).
void ReadGameKeys(Game_InputState& s, bool active, bool playback) {
  const Game_SystemState& state = LiveSystemState();
  const std::uint8_t* k = s.keys;
  // Slots 0, 1 and 2 are confirm, cancel and sub. A slot holds if its pad bits or its assigned key
  // are down.
  auto assigned = [&](int slot) {
    return (s.padButtons & state.padButtons[slot]) != 0 || IsAssignedKeyHeld(k, state.keyboardKeys[slot]);
  };
  const bool confirmKeys = assigned(0) || k[kEnter] != 0 || k[kSpace] != 0;
  const bool cancelKeys = assigned(1) || k[kNumpad0] != 0 || k[kInsert] != 0 || k[kEscape] != 0 || k[kBackspace] != 0;
  const bool subKeys = assigned(2) || k[kLeftShift] != 0 || k[kRightShift] != 0;
  // In playback these results stay in the raw fields; Update copies them to `confirm`, `cancel`
  // and `sub` on the live path alone.
  if (playback) {
    s.rawConfirm = Flag(confirmKeys);
    s.rawCancel = Flag(cancelKeys || k[kHankaku] != 0);
    s.rawSub = Flag(subKeys);
  } else {
    s.rawConfirm = Flag(s.injectConfirm != 0 || (s.confirmEnabled != 0 && (confirmKeys || k[kNumpadEnter] != 0)));
    s.rawCancel = Flag(s.injectCancel != 0 || (s.cancelEnabled != 0 && cancelKeys));
    s.rawSub = Flag(s.injectSub != 0 || (s.subEnabled != 0 && subKeys));
  }
  // Comes from the pad bit of the left trigger and has no keyboard key, enable flag or injection.
  s.rawFourth = Flag(active && (s.padButtons & kPadLeftTriggerBit) != 0);
}

std::uint8_t BasicKeyByte(const Game_InputState& s) {
  // The order is that of `outputs` in Update, and the two lists must agree. Up, right and confirm
  // together give 1 + 8 + 16 = 25.
  const std::uint8_t flags[8] = {s.up, s.down, s.left, s.right, s.confirm, s.cancel, s.sub, s.fourth};
  std::uint8_t byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (flags[bit] != 0) byte = static_cast<std::uint8_t>(byte | (1u << bit));
  }
  return byte;
}

// Steps of the update that follow the key sources, the same in recording
// and playback.
void DeriveDirections(Game_InputState& s) {
  Game_InputState::History& h = s.history;
  const bool upNew = Pressed(s.up, h.up), downNew = Pressed(s.down, h.down);
  const bool leftNew = Pressed(s.left, h.left), rightNew = Pressed(s.right, h.right);

  // The calls run in this order, so of two opposite keys pressed in the same update the later call
  // wins: down over up, right over left.
  UpdateAxisPair(s.up != 0, upNew, s.down != 0, s.axisUp, s.axisDown);
  UpdateAxisPair(s.down != 0, downNew, s.up != 0, s.axisDown, s.axisUp);
  UpdateAxisPair(s.left != 0, leftNew, s.right != 0, s.axisLeft, s.axisRight);
  UpdateAxisPair(s.right != 0, rightNew, s.left != 0, s.axisRight, s.axisLeft);

  if (s.axisUp != 0) {
    s.dir8 = s.axisLeft != 0 ? 7 : s.axisRight != 0 ? 9 : 8;
  } else if (s.axisDown != 0) {
    s.dir8 = s.axisLeft != 0 ? 1 : s.axisRight != 0 ? 3 : 2;
  } else {
    s.dir8 = s.axisLeft != 0 ? 4 : s.axisRight != 0 ? 6 : 0;
  }
  // Counts from 0 on the update that brings a new direction, whereas the confirm and cancel
  // counters start at 1. With a delay of 10, a direction therefore repeats on its 11th update and
  // confirm on its 10th.
  h.dir8HoldFrames = s.dir8 == h.dir8 && s.dir8 != 0 ? h.dir8HoldFrames + 1 : 0;

  // One direction for 4-way input: the newest press wins; when the winner
  // is let go, the first still held of a fixed list takes over.
  const std::uint8_t held[4] = {s.up, s.down, s.left, s.right};
  const bool isNew[4] = {upNew, downNew, leftNew, rightNew};
  std::uint8_t* only[4] = {&s.only4Up, &s.only4Down, &s.only4Left, &s.only4Right};
  // Indexes are up, down, left, right, and each list tries the opposite direction first. With Up
  // and Left held and Right pressed last, letting go of Right hands over to Left, not Up.
  static constexpr int kTakeOver[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
  for (int d = 0; d < 4; ++d) {
    if (isNew[d]) {
      // Each new key clears the other three, so of several new ones the last in the order up,
      // down, left, right wins. `dir4Pressed` below tests them in reverse to agree with this.
      for (int o = 0; o < 4; ++o) *only[o] = Flag(o == d);
    } else if (held[d] == 0) {
      *only[d] = 0;
      const int* list = kTakeOver[d];
      // A successor is sought only when no direction leads, so letting go of a key that was not
      // the winner leaves the winner in place.
      if (*only[list[0]] == 0 && *only[list[1]] == 0 && *only[list[2]] == 0) {
        for (int i = 0; i < 3; ++i) {
          if (held[list[i]] != 0) {
            *only[list[i]] = 1;
            break;
          }
        }
      }
    }
  }
  s.dir4 = s.only4Up != 0 ? 8 : s.only4Down != 0 ? 2 : s.only4Left != 0 ? 4 : s.only4Right != 0 ? 6 : 0;

  s.vertical = s.axisUp != 0 ? 8 : s.axisDown != 0 ? 2 : 0;
  s.horizontal = s.axisLeft != 0 ? 4 : s.axisRight != 0 ? 6 : 0;
  s.upPressed = Flag(upNew);
  s.downPressed = Flag(downNew);
  s.leftPressed = Flag(leftNew);
  s.rightPressed = Flag(rightNew);
  s.dir4Pressed = rightNew ? 6 : leftNew ? 4 : downNew ? 2 : upNew ? 8 : 0;
  s.dir8Changed = s.dir8 != h.dir8 ? s.dir8 : 0;
  // Only a fresh press counts. When Down is let go while Up is still held, `vertical` turns to 8
  // but `verticalPressed` stays 0.
  s.verticalPressed = (s.vertical == 8 && upNew) || (s.vertical == 2 && downNew) ? s.vertical : 0;
  s.horizontalPressed = (s.horizontal == 4 && leftNew) || (s.horizontal == 6 && rightNew) ? s.horizontal : 0;
  // The repeat fields report the first press as well; a firing repeat below replaces them with the
  // held direction.
  s.dir4Repeat = s.dir4Pressed;
  s.dir8Repeat = s.dir8Changed;
  s.verticalRepeat = s.verticalPressed;
  s.horizontalRepeat = s.horizontalPressed;

  // Repeat delay and interval are in 60 Hz frames; one update stands for N.
  const Game_SystemState& state = LiveSystemState();
  // At n = 2 a delay of 24 and an interval of 6 become 12 and 3 updates. The lower limits of 1
  // keep this division and the remainder in KeyRepeatFires from dividing by 0.
  const std::int32_t n = std::max(1, FrameTiming().framesPerUpdate);
  const std::int32_t delay = std::max(1, state.values[kEvRepeatDelay] / n);
  const std::int32_t interval = std::max(1, state.values[kEvRepeatInterval] / n);
  // Update has advanced these hold counters already, so it must do that before calling here.
  s.confirmRepeat = KeyRepeatFires(s.confirmHoldFrames, delay, interval) ? 1 : 0;
  s.cancelRepeat = KeyRepeatFires(s.cancelHoldFrames, delay, interval) ? 1 : 0;
  if (KeyRepeatFires(h.dir8HoldFrames, delay, interval)) {
    s.dir4Repeat = s.dir4;
    s.dir8Repeat = s.dir8;
    s.verticalRepeat = s.vertical;
    s.horizontalRepeat = s.horizontal;
  }

  // Saved last, because the edges and the hold counter above compare with the previous update.
  h.dir8 = s.dir8;
  h.up = s.up;
  h.down = s.down;
  h.left = s.left;
  h.right = s.right;
}

void ReadFunctionKeys(Game_InputState& s, bool active) {
  struct FunctionKey {
    int key;
    int held;
  };
  // The loop writes the pressed flag to the place after the held one, so the `fkey` positions must
  // keep each such pair adjacent.
  static constexpr FunctionKey kKeys[] = {
      {kF2, fkey::kF2Held},          {kF2 + 1, fkey::kF3Held},  {kF2 + 2, fkey::kF4Held},
      {kF2 + 3, fkey::kF5Held},      {kF2 + 4, fkey::kF6Held},  {kF2 + 5, fkey::kF7Held},
      {kF2 + 6, fkey::kF8Held},      {kF2 + 7, fkey::kF9Held},  {kF10, fkey::kF10Held},
      {kF11, fkey::kF11Held},        {kF12, fkey::kF12Held},
  };
  std::uint8_t* f = s.functionKeys;
  // Taken before the loop overwrites it. As the loop clears the held flags of an inactive window,
  // losing the window with F10 down also counts as a release.
  const std::uint8_t f10Before = f[fkey::kF10Held];
  for (const FunctionKey& key : kKeys) {
    const std::uint8_t before = f[key.held];
    f[key.held] = Flag(active && s.keys[key.key] != 0);
    f[key.held + 1] = Flag(Pressed(f[key.held], before));
  }
  f[fkey::kF10Released] = Flag(f10Before != 0 && f[fkey::kF10Held] == 0);
}

// Limits injected input to one update. The wheel is marked by `injectWheelSet`, the position by a
// value other than `kNoInjectedValue`.
void ClearInjected(Game_InputState& s) {
  s.injectConfirm = s.injectCancel = s.injectSub = 0;
  s.injectUp = s.injectDown = s.injectLeft = s.injectRight = 0;
  std::memset(s.injectKeys, 0, sizeof s.injectKeys);
  s.injectMouseLeft = s.injectMouseMiddle = s.injectMouseRight = s.injectWheelSet = 0;
  s.injectMouseX = s.injectMouseY = s.injectWheel = kNoInjectedValue;
}

}  // namespace

void SetInputDevicesForTests(Game_InputDevices* devices) {
  g_Devices = devices != nullptr ? devices : &g_LibraryDevices;
}

// The array's own initialiser is 0, which would switch every key off.
Game_InputState::Game_InputState() { std::memset(keyEnabled, 1, sizeof keyEnabled); }

Game_InputState& InputState() { return g_InputState; }

bool KeyRepeatFires(std::int32_t counter, std::int32_t delay, std::int32_t interval) {
  // With delay 10 and interval 3 it fires at 10, 13, 16 and so on. A counter of 0 does not fire,
  // as the delay is at least 1.
  return counter == delay || (counter > delay && (counter - delay) % interval == 0);
}

void Game_InputState::Update() {
  Game_InputState& s = g_InputState;
  Game_InputState::History& h = s.history;
  const bool playback = ReplayPlayingFlag != 0;
  // A replay that ran out (or was cancelled) freezes the input until the
  // frame loop has ended it.
  if (playback && ReplayEndedFlag != 0) return;

  // Cleared for both paths: playback runs neither ReadDirections nor ReadModifiers, so Ctrl or
  // Shift held as it began would otherwise stay down throughout.
  s.up = s.down = s.left = s.right = 0;
  s.ctrl = s.shift = 0;
  s.escHeld = 0;
  const bool active = g_Devices->WindowActive() != 0;
  // The flag is part of the history, which ResetInputGlobals keeps, so the dead zone is not set
  // again on later passes.
  if (h.deadZoneSet == 0) {
    g_Devices->SetPadDeadZone(kPadDeadZone);
    h.deadZoneSet = 1;
  }

  bool xinputRead = false;
  ReadPad(s, active, xinputRead);

  // Copied before the clearing; `keys` still holds the previous update's table, with mask and
  // injection applied.
  std::memcpy(s.lastKeys, s.keys, sizeof s.keys);
  std::memset(s.keys, 0, sizeof s.keys);
  // Read even for an inactive window, because ReadModifiers takes the Windows keys from here.
  g_Devices->Keyboard(s.rawKeys);
  if (active) std::memcpy(s.keys, s.rawKeys, sizeof s.keys);

  ReadSticksAndHat(s, active, xinputRead);

  // An injected key counts even when it is switched off or the window is
  // inactive.
  for (int i = 0; i < 256; ++i) s.keys[i] = Flag((s.keys[i] != 0 && s.keyEnabled[i] != 0) || s.injectKeys[i] != 0);
  // Kept separately because ClearInjected wipes the source before anyone outside can read it.
  s.enterInjected = s.injectKeys[kEnter];
  s.dir8 = s.dir4 = 0;

  if (!playback) {
    ReadDirections(s, active);
    ReadMouse(s, active);
    ReadModifiers(s, active);
    ReadGameKeys(s, active, false);
    s.escHeld = Flag(s.keys[kEscape] != 0);
    s.escPressed = Flag(Pressed(s.escHeld, h.escHeld));
    h.escHeld = s.escHeld;
    s.confirm = s.rawConfirm;
    s.cancel = s.rawCancel;
    s.sub = s.rawSub;
    s.fourth = s.rawFourth;
    // Recorded after the enable flags and injection have been applied, so the byte holds what the
    // game saw and not what the devices gave.
    GlobalInputReplay().RecordFrame(BasicKeyByte(s));
  } else {
    ReadGameKeys(s, active, true);
    std::uint8_t* const outputs[8] = {&s.up, &s.down, &s.left, &s.right, &s.confirm, &s.cancel, &s.sub, &s.fourth};
    GlobalInputReplay().PlayFrame(outputs);
  }

  // From here on live and replayed keys are treated alike, so a replay needs to supply just held
  // states.
  s.confirmPressed = Flag(Pressed(s.confirm, h.confirm));
  s.cancelPressed = Flag(Pressed(s.cancel, h.cancel));
  s.subPressed = Flag(Pressed(s.sub, h.sub));
  s.fourthPressed = Flag(Pressed(s.fourth, h.fourth));
  s.confirmHoldFrames = s.confirm != 0 ? s.confirmHoldFrames + 1 : 0;
  s.cancelHoldFrames = s.cancel != 0 ? s.cancelHoldFrames + 1 : 0;
  h.confirm = s.confirm;
  h.cancel = s.cancel;
  h.sub = s.sub;
  h.fourth = s.fourth;

  DeriveDirections(s);
  ReadFunctionKeys(s, active);
  // Comes after the last reader of the injected fields. The early return above skips it, so input
  // injected during a frozen replay waits for the next full update.
  ClearInjected(s);
  // The older entry has to be moved first, or both would hold the current state.
  h.activeBefore[1] = h.activeBefore[0];
  h.activeBefore[0] = Flag(active);
}

void ResetInputGlobals() {
  // The history is kept, so a key held across the reset does not count as a new press.
  Game_InputState& s = g_InputState;
  std::memset(s.keys, 0, sizeof s.keys);
  std::memset(s.lastKeys, 0, sizeof s.lastKeys);
  ClearInjected(s);
  std::memset(s.keyEnabled, 1, sizeof s.keyEnabled);
  s.confirmEnabled = s.cancelEnabled = s.subEnabled = 1;
  s.upEnabled = s.downEnabled = s.leftEnabled = s.rightEnabled = 1;
  s.playerConfirmEnabled = s.playerCancelEnabled = s.playerSubEnabled = 1;
  s.playerUpEnabled = s.playerDownEnabled = s.playerLeftEnabled = s.playerRightEnabled = 1;
  s.mouseEnabled = s.padEnabled = 1;
  s.hatTrusted = 1;
  s.hatRaw = s.hatLastCardinal = s.hat4 = kHatCentred;
  s.stickX = s.stickY = s.stick2X = s.stick2Y = s.stickZ = 0;
  s.leftTrigger = 0;
  s.wheel = s.mouseDX = s.mouseDY = s.lastMouseX = s.lastMouseY = 0;
  s.confirmHoldFrames = s.cancelHoldFrames = 0;
  s.confirmRepeat = s.cancelRepeat = 0;
  s.padButtons = 0;
  s.axisUp = s.axisDown = s.axisLeft = s.axisRight = 0;
  s.screenshotKey = s.screenshotKeyPressed = 0;
  s.escHeld = s.escPressed = 0;
}

void GameInput_ResetForTests() {
  // This also clears `deadZoneSet`, so the next update sets the dead zone again on whichever
  // devices are installed.
  g_InputState = Game_InputState();
}

}  // namespace GameRuntime
