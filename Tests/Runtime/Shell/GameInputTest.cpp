// The game's input update over scripted frames: each table row is one frame
// of held keys or device readings and the fields the game reads afterwards,
// worked out by hand from the key rules (newest press wins, take-over lists,
// repeat delay and interval in 60 Hz frames).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/ReplayState.h"
#include "Support/ScriptedInputDevices.h"

using namespace GameRuntime;
using namespace GameRuntime::keyindex;

namespace {

// Saved keyboard assignments are held as key index plus 100, so Z, index 0x2C = 44, is written as
// 144 in keyboardKeys, X as 145 and C as 146.
constexpr int kZ = 0x2C, kX = 0x2D, kC = 0x2E;

// The state under test is global, so it is reset both before and after a test, while devices_
// belongs to the fixture object and starts fresh with it. Tests that loop over independent cases
// must therefore clear the devices and reset the input state themselves.
class GameInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    Game_SystemState& state = LiveSystemState();
    // Values 15 and 16 are the repeat delay and interval in frames. Value 74 at 0 asks for a
    // hidden cursor, and 134 and 135 let the hat and the stick move. Tests that change one of
    // these rely on starting from this set.
    state.values[15] = 16;
    state.values[16] = 5;
    state.values[74] = 1;
    state.values[134] = state.values[135] = 1;
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    SystemState_ResetForTests();
    FrameTiming_ResetForTests();
    GameRandom_ResetForTests();
    ErrorReport_Reset();
    MessageLanguage_Reset();
    MessageCatalog_Reset();
    g_Shell = ShellGlobals();
  }

  Game_InputState& In() { return InputState(); }
  // Runs one update with exactly these keys held. Keys from the frame before are let go unless
  // named again, so a key held over several frames has to be listed in each call.
  void Frame(std::initializer_list<int> keys) {
    devices_.HoldKeys(keys);
    Game_InputState::Update();
  }
  // The four held directions as a string such as "U-L-" for up and left.
  std::string Held() {
    const Game_InputState& s = In();
    // The braces pick the string constructor that takes a list of characters, giving four
    // characters in the fixed order up, down, left, right.
    return std::string{s.up ? 'U' : '-', s.down ? 'D' : '-', s.left ? 'L' : '-', s.right ? 'R' : '-'};
  }

  // Frames (from 1) on which the repeat fields fire while a key is held from frame 1.
  std::vector<int> RepeatFrames(int key, int frames, bool direction) {
    // The key must be up beforehand, or frame 1 would not be its press. With direction set, the
    // key has to be an up or down key, because verticalRepeat is expected to fire together with
    // dir4Repeat and a sideways key would leave it at 0.
    std::vector<int> fired;
    for (int f = 1; f <= frames; ++f) {
      Frame({key});
      const Game_InputState& s = In();
      if (direction ? s.dir4Repeat != 0 : s.confirmRepeat != 0) fired.push_back(f);
      if (direction) {
        // The other repeat fields follow the same counter.
        EXPECT_EQ(s.dir8Repeat != 0, s.dir4Repeat != 0) << f;
        EXPECT_EQ(s.verticalRepeat != 0, s.dir4Repeat != 0) << f;
      }
    }
    return fired;
  }

  testsupport::ScriptedInputDevices devices_;
};

TEST_F(GameInputTest, DirectionsOverScriptedFrames) {
  // Directions are numbered as on a numeric keypad: 8 up, 2 down, 4 left, 6 right, and 7, 9 and 1
  // for the diagonals used here. A Pressed field is nonzero only for a fresh press, while
  // dir8Changed holds the new dir8 whenever that differs from the last update, whether through a
  // press or a release.
  struct Row {
    std::vector<int> keys;
    int dir8, dir4, dir4Pressed, dir8Changed, vertical, verticalPressed, horizontal, horizontalPressed;
  };
  // The rows are consecutive frames of one run, so adding or moving a row changes what the later
  // ones should give. In the numpad row, up goes from the arrow to Numpad 8 without a gap, so
  // verticalPressed stays 0 while the new right gives horizontalPressed 6.
  const Row rows[] = {
      {{}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{kUp}, 8, 8, 8, 8, 8, 8, 0, 0},
      {{kUp, kDown}, 2, 2, 2, 2, 2, 2, 0, 0},  // the later press wins
      {{kUp}, 8, 8, 0, 8, 8, 0, 0, 0},         // and on release the other takes over
      {{kUp, kDown}, 2, 2, 2, 2, 2, 2, 0, 0},
      {{kDown}, 2, 2, 0, 0, 2, 0, 0, 0},
      {{}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{kUp, kLeft}, 7, 4, 4, 7, 8, 8, 4, 4},       // same update: left is later in the order
      {{kUp}, 8, 8, 0, 8, 8, 0, 0, 0},
      {{kNumpad8, kNumpad6}, 9, 6, 6, 9, 8, 0, 6, 6},  // the numeric keypad counts the same
      {{kRight}, 6, 6, 0, 6, 0, 0, 6, 0},
      // Down beats up pressed in the same update; left, new, beats right, held.
      {{kUp, kDown, kLeft, kRight}, 1, 4, 4, 1, 2, 2, 4, 4},
  };
  int frame = 0;
  for (const Row& row : rows) {
    // Frame takes an initializer list, which a row's vector cannot become, so the held keys are
    // cleared and set one by one before the update.
    devices_.HoldKeys({});
    for (int key : row.keys) devices_.keys[key] = 1;
    Game_InputState::Update();
    const Game_InputState& s = In();
    SCOPED_TRACE(frame++);
    EXPECT_EQ(s.dir8, row.dir8);
    EXPECT_EQ(s.dir4, row.dir4);
    EXPECT_EQ(s.dir4Pressed, row.dir4Pressed);
    EXPECT_EQ(s.dir8Changed, row.dir8Changed);
    EXPECT_EQ(s.vertical, row.vertical);
    EXPECT_EQ(s.verticalPressed, row.verticalPressed);
    EXPECT_EQ(s.horizontal, row.horizontal);
    EXPECT_EQ(s.horizontalPressed, row.horizontalPressed);
  }
}

// Each row starts from a reset state and changes devices, input switches or system values through
// its setup function, so unlike the scripted frames the rows do not depend on their order.
TEST_F(GameInputTest, DirectionSourcesAndTheirSwitches) {
  struct Row {
    const char* name;
    void (*setup)(testsupport::ScriptedInputDevices&, Game_InputState&, Game_SystemState&);
    const char* held;
  };
  using D = testsupport::ScriptedInputDevices;
  using S = Game_InputState;
  using G = Game_SystemState;
  // The stick counts from 50 units off centre, so -50 moves and -49 does not. The hat is in
  // hundredths of a degree clockwise from up, so 4500 is up-right and 31500 up-left. upEnabled
  // stops the arrow and the stick but not the hat, while an injected direction gets past both its
  // own switch and an inactive window.
  const Row rows[] = {
      {"arrow", [](D& d, S&, G&) { d.keys[kUp] = 1; }, "U---"},
      {"numpad 2", [](D& d, S&, G&) { d.keys[kNumpad2] = 1; }, "-D--"},
      {"stick up at the threshold", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.Y = -50; }, "U---"},
      {"stick short of it", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.Y = -49; d.joystick.X = 49; }, "----"},
      {"stick down right", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.Y = 50; d.joystick.X = 1000; }, "-D-R"},
      {"stick left", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.X = -50; }, "--L-"},
      {"hat up", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.POV[0] = 0; }, "U---"},
      {"hat up-right", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.POV[0] = 4500; }, "U--R"},
      {"hat right", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.POV[0] = 9000; }, "---R"},
      {"hat down-right", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.POV[0] = 13500; }, "-D-R"},
      {"hat down-left", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.POV[0] = 22500; }, "-DL-"},
      {"hat up-left", [](D& d, S&, G&) { d.ConnectPad(); d.joystick.POV[0] = 31500; }, "U-L-"},
      {"up switched off: arrow", [](D& d, S& s, G&) { d.keys[kUp] = 1; s.upEnabled = 0; }, "----"},
      {"up switched off: stick", [](D& d, S& s, G&) { d.ConnectPad(); d.joystick.Y = -1000; s.upEnabled = 0; }, "----"},
      {"up switched off: the hat still counts",
       [](D& d, S& s, G&) { d.ConnectPad(); d.joystick.POV[0] = 0; s.upEnabled = 0; }, "U---"},
      {"stick not allowed to move", [](D& d, S&, G& g) { d.ConnectPad(); d.joystick.X = 1000; g.values[135] = 0; }, "----"},
      {"hat not allowed to move", [](D& d, S&, G& g) { d.ConnectPad(); d.joystick.POV[0] = 0; g.values[134] = 0; }, "----"},
      {"hat not yet seen centred", [](D& d, S& s, G&) { d.ConnectPad(); d.joystick.POV[0] = 0; s.hatTrusted = 0; }, "----"},
      {"pad switched off", [](D& d, S& s, G&) { d.ConnectPad(); d.joystick.POV[0] = 0; d.joystick.Y = 1000; s.padEnabled = 0; }, "----"},
      {"window inactive", [](D& d, S&, G&) { d.keys[kUp] = 1; d.ConnectPad(); d.joystick.X = 1000; d.active = 0; }, "----"},
      {"injected while inactive and switched off",
       [](D& d, S& s, G&) { d.active = 0; s.leftEnabled = 0; s.injectLeft = 1; }, "--L-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The reset has to come before the row's setup, which writes into the same state. Values 134
    // and 135 are put back as well, since two of the rows set one of them to 0 and would otherwise
    // affect the rows after them.
    GameInput_ResetForTests();
    devices_.Clear();
    Game_SystemState& state = LiveSystemState();
    state.values[134] = state.values[135] = 1;
    row.setup(devices_, In(), state);
    Game_InputState::Update();
    EXPECT_EQ(Held(), row.held);
  }
}

// A diagonal becomes the neighbouring cardinal that was not the last one seen, so rolling the hat
// towards a new direction takes effect at once. After 0, 4500 gives 9000, and after 9000 the same
// 4500 gives 0.
TEST_F(GameInputTest, HatIsReducedToTheNewerCardinal) {
  devices_.ConnectPad();
  struct Row {
    std::uint32_t hat;
    int hat4, lastCardinal;
  };
  // The rows run on from each other, with hatLastCardinal changing only on a pure cardinal. Where
  // neither neighbour was the last cardinal the choice is fixed: 31500 after 18000 gives 0, and
  // 22500 after 0 gives 18000. A centred hat keeps both results, so hat4 stays at 27000 there.
  const Row rows[] = {
      {0, 0, 0},          {4500, 9000, 0},       {9000, 9000, 9000},    {4500, 0, 9000},
      {13500, 18000, 9000}, {18000, 18000, 18000}, {13500, 9000, 18000}, {22500, 27000, 18000},
      {GameLib::kPovCentred, 27000, 18000}, {31500, 0, 18000}, {27000, 27000, 27000}, {31500, 0, 27000},
      {0, 0, 0},          {31500, 27000, 0},     {22500, 18000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.hat));
    devices_.joystick.POV[0] = row.hat;
    Game_InputState::Update();
    // The device reading is unsigned and hatRaw signed, so the cast lets the centred value compare
    // as the -1 that hatRaw shows for it.
    EXPECT_EQ(In().hatRaw, static_cast<std::int32_t>(row.hat));
    EXPECT_EQ(In().hat4, row.hat4);
    EXPECT_EQ(In().hatLastCardinal, row.lastCardinal);
  }
  // A missing pad reads as a centred hat, which moves nothing and leaves
  // the reduction alone; a pad switched off forgets it.
  devices_.padPresent = false;
  Game_InputState::Update();
  EXPECT_EQ(In().hatRaw, -1);
  EXPECT_EQ(In().hat4, 18000);
  EXPECT_EQ(Held(), "----");
  In().padEnabled = 0;
  Game_InputState::Update();
  EXPECT_EQ(In().hat4, -1);
  EXPECT_EQ(In().hatLastCardinal, -1);
}

TEST_F(GameInputTest, AHatRestingOffCentreMovesNothingUntilSeenCentred) {
  devices_.ConnectPad();
  devices_.joystick.POV[0] = 9000;
  In().hatTrusted = 0;  // as the frame loop leaves it when the hat was off centre
  Frame({});
  EXPECT_EQ(Held(), "----");
  devices_.joystick.POV[0] = GameLib::kPovCentred;
  // This centred frame is what sets hatTrusted back to 1. Without it the same 9000 reading in the
  // last frame would still move nothing.
  Frame({});
  EXPECT_EQ(In().hatTrusted, 1);
  devices_.joystick.POV[0] = 9000;
  Frame({});
  EXPECT_EQ(Held(), "---R");
}

TEST_F(GameInputTest, KeyRepeatFollowsDelayAndIntervalPerFrameStep) {
  // Delay and interval are given in frames and divided by framesPerUpdate, rounding down. With 2
  // frames per update, 16 and 5 become 8 and 2, so a direction fires on update 1, then on 9, 11,
  // 13, and confirm on 8, 10, 12.
  struct Row {
    int framesPerUpdate, delay, interval, key;
    bool direction;
    std::vector<int> fired;
  };
  // A direction's counter is 0 on its first update, so it first repeats on
  // update delay + 1 (the first update is its press); confirm counts from 1.
  const Row rows[] = {
      {1, 16, 5, kUp, true, {1, 17, 22, 27, 32}},
      {1, 16, 5, kZ, false, {16, 21, 26, 31}},
      {2, 16, 5, kUp, true, {1, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33}},  // delay 8, interval 2
      {2, 16, 5, kEnter, false, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}},
      {1, 0, 0, kSpace, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                24, 25, 26, 27, 28, 29, 30, 31, 32, 33}},  // both at least 1
  };
  for (const Row& row : rows) {
    // The trace number joins both inputs: the row for Z at one frame per update shows as 1000 + 44
    // = 1044.
    SCOPED_TRACE(row.framesPerUpdate * 1000 + row.key);
    GameInput_ResetForTests();
    FrameTiming().framesPerUpdate = row.framesPerUpdate;
    LiveSystemState().values[15] = row.delay;
    LiveSystemState().values[16] = row.interval;
    // One update with nothing held comes first, so that frame 1 in RepeatFrames is the moment the
    // key goes down.
    Frame({});
    EXPECT_EQ(RepeatFrames(row.key, 33, row.direction), row.fired);
  }
}

TEST_F(GameInputTest, GameKeysFromEverySource) {
  struct Row {
    const char* name;
    void (*setup)(testsupport::ScriptedInputDevices&, Game_InputState&, Game_SystemState&);
    const char* keys;  // confirm, cancel, sub, fourth
  };
  using D = testsupport::ScriptedInputDevices;
  using S = Game_InputState;
  using G = Game_SystemState;
  // A saved code counts only if code minus 100 lies in 0 to 255. 99 gives -1 and 356 gives 256,
  // and those rows hold key 0 and key 255 so that clamping to the nearest key would show up as a
  // failure. 355 gives 255, the last usable index. The pad mask 0x70 is the three assigned buttons
  // 0x10, 0x20 and 0x40 together.
  const Row rows[] = {
      {"Z, the confirm assignment", [](D& d, S&, G&) { d.keys[kZ] = 1; }, "C---"},
      {"Enter", [](D& d, S&, G&) { d.keys[kEnter] = 1; }, "C---"},
      {"Space", [](D& d, S&, G&) { d.keys[kSpace] = 1; }, "C---"},
      {"Numpad Enter", [](D& d, S&, G&) { d.keys[kNumpadEnter] = 1; }, "C---"},
      {"X, the cancel assignment", [](D& d, S&, G&) { d.keys[kX] = 1; }, "-X--"},
      {"Escape", [](D& d, S&, G&) { d.keys[kEscape] = 1; }, "-X--"},
      {"Backspace", [](D& d, S&, G&) { d.keys[kBackspace] = 1; }, "-X--"},
      {"Insert", [](D& d, S&, G&) { d.keys[kInsert] = 1; }, "-X--"},
      {"Numpad 0", [](D& d, S&, G&) { d.keys[kNumpad0] = 1; }, "-X--"},
      {"C, the sub assignment", [](D& d, S&, G&) { d.keys[kC] = 1; }, "--S-"},
      {"right Shift", [](D& d, S&, G&) { d.keys[kRightShift] = 1; }, "--S-"},
      {"pad buttons 1-3", [](D& d, S&, G&) { d.ConnectPad(); d.padMask = 0x70; }, "CXS-"},
      {"reassigned pad button", [](D& d, S&, G& g) { d.ConnectPad(); d.padMask = 0x100; g.padButtons[1] = 0x100; }, "-X--"},
      {"left trigger", [](D& d, S&, G&) { d.ConnectPad(); d.xinputPresent = true; d.xinput.LeftTrigger = 10; }, "---4"},
      {"left trigger too light", [](D& d, S&, G&) { d.ConnectPad(); d.xinputPresent = true; d.xinput.LeftTrigger = 9; }, "----"},
      {"confirm switched off", [](D& d, S& s, G&) { d.keys[kEnter] = 1; d.keys[kZ] = 1; s.confirmEnabled = 0; }, "----"},
      {"confirm injected while switched off", [](D&, S& s, G&) { s.confirmEnabled = 0; s.injectConfirm = 1; }, "C---"},
      {"keyboard code from a save below the range", [](D& d, S&, G& g) { d.keys[0] = 1; g.keyboardKeys[0] = 99; }, "----"},
      {"keyboard code from a save above the range", [](D& d, S&, G& g) { d.keys[255] = 1; g.keyboardKeys[1] = 356; }, "----"},
      {"keyboard code far outside the table", [](D& d, S&, G& g) { d.HoldKeys({kZ}); g.keyboardKeys[0] = -100000; }, "----"},
      {"the last key of the table", [](D& d, S&, G& g) { d.keys[255] = 1; g.keyboardKeys[2] = 355; }, "--S-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameInput_ResetForTests();
    devices_.Clear();
    Game_SystemState& state = LiveSystemState();
    // The assignments are written anew for each row because some setups overwrite them. They must
    // be in place before setup runs, or the row's own change would be lost.
    state.keyboardKeys[0] = 144;
    state.keyboardKeys[1] = 145;
    state.keyboardKeys[2] = 146;
    state.padButtons[0] = 0x10;
    state.padButtons[1] = 0x20;
    state.padButtons[2] = 0x40;
    row.setup(devices_, In(), state);
    Game_InputState::Update();
    const Game_InputState& s = In();
    const std::string got{s.confirm ? 'C' : '-', s.cancel ? 'X' : '-', s.sub ? 'S' : '-', s.fourth ? '4' : '-'};
    EXPECT_EQ(got, row.keys);
    // Outside playback the raw fields agree with the game's keys, even for injected or
    // switched-off input. They part only while a replay is playing.
    EXPECT_EQ(s.rawConfirm, s.confirm);
    EXPECT_EQ(s.rawFourth, s.fourth);
  }
}

// Each trigger pulled far enough adds a bit of its own to padButtons, on top of the mask the pad
// reports. 10 is enough here, while the source table shows that 9 on the left trigger is not.
TEST_F(GameInputTest, TriggersAddButtonsOnlyWithAnXInputState) {
  devices_.ConnectPad();
  devices_.padMask = 0x10;
  devices_.xinputPresent = true;
  devices_.xinput.LeftTrigger = 200;
  devices_.xinput.RightTrigger = 10;
  Frame({});
  EXPECT_EQ(In().padButtons, 0x10 | 0x4000 | 0x8000);
  EXPECT_EQ(In().leftTrigger, 200);
  EXPECT_EQ(In().rightTrigger, 10);
  devices_.xinputPresent = false;
  Frame({});
  EXPECT_EQ(In().padButtons, 0x10);
  // -1 means there is no trigger reading, which keeps a missing XInput state apart from a trigger
  // at rest, whose reading would be 0.
  EXPECT_EQ(In().leftTrigger, -1);
  EXPECT_EQ(In().rightTrigger, -1);
  // The dead zone of pad 1 is set once, on the first update.
  EXPECT_EQ(devices_.deadZones, std::vector<double>{0.15});
}

TEST_F(GameInputTest, PressedEdgesAndHoldCounters) {
  struct Row {
    std::vector<int> keys;
    int confirmPressed, confirmHold, cancelPressed, cancelHold, escPressed, ctrlPressed, shiftPressed;
  };
  // A key counts as held while any of its sources is down, so passing confirm from Z to Enter
  // raises the hold count to 3 without a second press. Likewise, going from right to left Ctrl
  // gives no new ctrlPressed. Once confirm is let go its count drops to 0, and the next Z is a
  // press again.
  const Row rows[] = {
      {{kZ}, 1, 1, 0, 0, 0, 0, 0},
      {{kZ, kEnter}, 0, 2, 0, 0, 0, 0, 0},
      {{kEnter, kEscape, kRightCtrl}, 0, 3, 1, 1, 1, 1, 0},
      {{kEscape, kLeftCtrl, kLeftShift}, 0, 0, 0, 2, 0, 0, 1},  // confirm let go
      {{kZ}, 1, 1, 0, 0, 0, 0, 0},
  };
  int frame = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(frame++);
    devices_.HoldKeys({});
    for (int key : row.keys) devices_.keys[key] = 1;
    Game_InputState::Update();
    const Game_InputState& s = In();
    EXPECT_EQ(s.confirmPressed, row.confirmPressed);
    EXPECT_EQ(s.confirmHoldFrames, row.confirmHold);
    EXPECT_EQ(s.cancelPressed, row.cancelPressed);
    EXPECT_EQ(s.cancelHoldFrames, row.cancelHold);
    EXPECT_EQ(s.escPressed, row.escPressed);
    EXPECT_EQ(s.ctrlPressed, row.ctrlPressed);
    EXPECT_EQ(s.shiftPressed, row.shiftPressed);
  }
}

TEST_F(GameInputTest, FunctionKeysKeepTheirOrderAndF10Release) {
  Frame({kF2 + 7, kF10});  // F9 and F10
  // The pointer leads into the live state, so the checks after each later Frame read that frame's
  // values without fetching it again.
  const std::uint8_t* f = In().functionKeys;
  EXPECT_EQ(f[fkey::kF9Held], 1);
  // The bare indices 12, 14 and 22 pin the layout of the array itself. The named constants alone
  // would still pass if they and the array were reordered together.
  EXPECT_EQ(f[12], 1);  // F9 stands before F8
  EXPECT_EQ(f[fkey::kF9Pressed], 1);
  EXPECT_EQ(f[fkey::kF8Held], 0);
  EXPECT_EQ(f[fkey::kF10Pressed], 1);
  Frame({kF2 + 6});  // F8
  EXPECT_EQ(f[14], 1);
  EXPECT_EQ(f[fkey::kF9Held], 0);
  // The release flag lasts one update: F10 is gone in this frame, giving 1, and the next frame
  // already reads 0.
  EXPECT_EQ(f[fkey::kF10Released], 1);
  Frame({kF2 + 6, kF12});
  EXPECT_EQ(f[fkey::kF8Pressed], 0);
  EXPECT_EQ(f[fkey::kF10Released], 0);
  EXPECT_EQ(f[fkey::kF12Pressed], 1);
  EXPECT_EQ(f[22], 1);
}

TEST_F(GameInputTest, InactiveWindowClearsEverythingButRawKeysAndTheWindowsKey) {
  devices_.ConnectPad();
  devices_.padMask = 0x10;
  devices_.joystick.X = 1000;
  devices_.xinputPresent = true;
  devices_.xinput.LeftTrigger = 255;
  // This first, active frame fills the fields, so that the zeros checked later show a real
  // clearing and not just the starting state.
  Frame({kF2, kLeftCtrl, kLeftShift, kZ, kLeftWindows});
  EXPECT_EQ(In().winKeyPressed, 1);
  devices_.active = 0;
  Frame({kF2, kLeftCtrl, kLeftShift, kZ, kLeftWindows});
  const Game_InputState& s = In();
  for (int k = 0; k < 256; ++k) EXPECT_EQ(s.keys[k], 0) << k;
  EXPECT_EQ(s.rawKeys[kZ], 1);
  EXPECT_EQ(s.rawKeys[kLeftWindows], 1);
  EXPECT_EQ(s.winKeyHeld, 1);
  // The Windows key is followed across the change of focus: it was already down in the active
  // frame, so it reads as held but not as a new press.
  EXPECT_EQ(s.winKeyPressed, 0);
  EXPECT_EQ(s.functionKeys[fkey::kF2Held], 0);
  EXPECT_EQ(s.ctrl + s.shift + s.confirm + s.fourth, 0);
  EXPECT_EQ(s.padButtons, 0);
  EXPECT_EQ(s.stickX, 0);
  EXPECT_EQ(s.leftTrigger, -1);
  EXPECT_EQ(s.rightTrigger, -1);
}

TEST_F(GameInputTest, InjectedInputLastsOneUpdate) {
  // Z is both switched off and injected, so its result can come only from the injection. Enter is
  // injected too because it has a flag of its own, enterInjected.
  In().keyEnabled[kZ] = 0;
  In().injectKeys[kZ] = 1;
  In().injectKeys[kEnter] = 1;
  In().injectMouseX = 100;
  In().injectMouseY = 50;
  In().injectMouseMiddle = 1;
  In().injectWheelSet = 1;
  In().injectWheel = -3;
  devices_.active = 0;
  Frame({});
  EXPECT_EQ(In().keys[kZ], 1);  // counts though switched off and inactive
  EXPECT_EQ(In().enterInjected, 1);
  EXPECT_EQ(In().confirm, 1);
  EXPECT_EQ(In().mouseX, 100);
  EXPECT_EQ(In().mouseY, 50);
  EXPECT_EQ(In().mouseHeldNow[2], 1);
  EXPECT_EQ(In().mousePressed[2], 1);
  EXPECT_EQ(In().wheel, -3);
  // The update empties the slots after using them. An empty slot is marked with kNoInjectedValue
  // because 0 would itself be a valid mouse position.
  EXPECT_EQ(In().injectMouseX, kNoInjectedValue);
  EXPECT_EQ(In().injectWheel, kNoInjectedValue);
  EXPECT_EQ(In().injectWheelSet, 0);
  devices_.active = 1;
  devices_.mouseX = 100;
  devices_.mouseY = 50;
  // The switch in keyEnabled outlasts the update, unlike the injected values, so holding the real
  // Z gives nothing until ResetInputGlobals.
  Frame({kZ});  // the real key stays switched off
  EXPECT_EQ(In().keys[kZ], 0);
  EXPECT_EQ(In().keys[kEnter], 0);
  EXPECT_EQ(In().confirm, 0);
  EXPECT_EQ(In().mouseHeldNow[2], 0);
  EXPECT_EQ(In().wheel, 0);

  // The outer loop's reset switches everything on again.
  In().mouseEnabled = 0;
  In().playerUpEnabled = 0;
  In().hatTrusted = 0;
  ResetInputGlobals();
  EXPECT_EQ(In().keyEnabled[kZ], 1);
  EXPECT_EQ(In().mouseEnabled, 1);
  EXPECT_EQ(In().playerUpEnabled, 1);
  EXPECT_EQ(In().hatTrusted, 1);
  EXPECT_EQ(In().hat4, -1);
  EXPECT_EQ(In().lastMouseX, 0);
  EXPECT_EQ(In().mouseX, 100);  // not a per-run field
}

TEST_F(GameInputTest, MousePositionButtonsAndWheel) {
  struct Row {
    int x, y, buttons, wheel;
    int mouseX, mouseY, held, pressed, wheelRead, dx;
  };
  // held and pressed as bits: 1 left, 2 right, 4 middle.
  const Row rows[] = {
      {700, 100, 1, 2, 640, 100, 0, 0, 0, 640},   // outside: clamped, the click not taken; the wheel dropped
      {600, 100, 1, 2, 600, 100, 1, 1, 0, -40},  // inside: taken; the wheel still dropped (second active update)
      {-30, 500, 1, 1, 0, 480, 1, 0, 1, -600},   // dragged out: stays held; the wheel counts now
      {-30, 500, 3, 0, 0, 480, 1, 0, 0, 0},      // the right button pressed outside is not taken
      {10, 10, 6, 0, 10, 10, 6, 6, 0, 10},
  };
  int frame = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(frame++);
    devices_.mouseX = row.x;
    devices_.mouseY = row.y;
    devices_.mouseButtons = row.buttons;
    devices_.wheelNotches = row.wheel;
    Frame({});
    const Game_InputState& s = In();
    EXPECT_EQ(s.mouseX, row.mouseX);
    EXPECT_EQ(s.mouseY, row.mouseY);
    EXPECT_EQ(s.rawMouseX, row.x);
    // Shifts bind tighter than the bitwise or, so each button lands on its own bit: left 1, right
    // 2, middle 4.
    EXPECT_EQ(s.mouseHeldNow[0] | s.mouseHeldNow[1] << 1 | s.mouseHeldNow[2] << 2, row.held);
    EXPECT_EQ(s.mousePressed[0] | s.mousePressed[1] << 1 | s.mousePressed[2] << 2, row.pressed);
    EXPECT_EQ(s.wheel, row.wheelRead);
    EXPECT_EQ(s.mouseDX, row.dx);
  }
}

TEST_F(GameInputTest, DoubledScreenHalvesTheMousePosition) {
  PixelScale = 2;
  // Device positions are halved rounding down, so 640 becomes 320 and 481 becomes 240.
  devices_.mouseX = 640;
  devices_.mouseY = 481;
  Frame({});
  EXPECT_EQ(In().mouseX, 320);
  EXPECT_EQ(In().mouseY, 240);
  // While the mouse is not read the position stays put, and so does the
  // scaling.
  devices_.active = 0;
  // Several frames are run because halving the kept position again would shrink it on each update,
  // from 320 to 160 and then 80.
  for (int i = 0; i < 3; ++i) {
    Frame({});
    EXPECT_EQ(In().mouseX, 320);
    EXPECT_EQ(In().mouseY, 240);
    EXPECT_EQ(In().mouseDX, 0);
  }
  devices_.active = 1;
  In().mouseEnabled = 0;
  Frame({});
  EXPECT_EQ(In().mouseX, 320);
}

// A position the game writes (engine values 71 and 72, in game pixels) is
// what the update keeps while it does not read the mouse: with the mouse
// switched off or the window inactive, at either magnification.
TEST_F(GameInputTest, AWrittenMousePositionStaysWhileTheMouseIsNotRead) {
  struct Case {
    const char* what;
    int scale;
    bool inactive;
  };
  const Case cases[] = {
      {"mouse switched off", 1, false},
      {"mouse switched off, doubled screen", 2, false},
      {"window inactive", 1, true},
      {"window inactive, doubled screen", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    SetUp();
    ResetLiveVariables();
    devices_.Clear();
    PixelScale = c.scale;
    // The device position is in screen pixels, so it is multiplied by the scale to give game pixel
    // 40, 30 in every case.
    devices_.mouseX = 40 * c.scale;
    devices_.mouseY = 30 * c.scale;
    Frame({});
    ASSERT_EQ(In().mouseX, 40);
    if (c.inactive) {
      devices_.active = 0;
    } else {
      In().mouseEnabled = 0;
    }
    // The mouse has to be out of use before these writes, or the next update would replace them
    // with the device's 40, 30. The two frames that follow show that the values are neither
    // overwritten at once nor rescaled later.
    SetSystemValue(LiveVariables(), 71, 100);
    SetSystemValue(LiveVariables(), 72, 90);
    for (int frame = 0; frame < 2; ++frame) {
      Frame({});
      EXPECT_EQ(GetSystemValue(LiveVariables(), 71), 100) << frame;
      EXPECT_EQ(GetSystemValue(LiveVariables(), 72), 90) << frame;
      EXPECT_EQ(In().mouseX, 100) << frame;
    }
  }
  // The last cases leave the scale at 2, so it is put back for whatever runs next.
  PixelScale = 1;
}

TEST_F(GameInputTest, CursorIsHiddenOverTheScreenWhenTheGameAsks) {
  LiveSystemState().values[74] = 0;
  devices_.mouseY = 10;
  Frame({});
  devices_.mouseY = -1;  // neither hidden nor shown
  Frame({});
  devices_.mouseY = -2;
  Frame({});
  devices_.active = 0;
  Frame({});
  // Four frames make three calls: y = 10 hides the cursor (0), y = -1 makes no call, and y = -2
  // and then the inactive window each show it (1). With value 74 back at 1, an active frame over
  // the screen adds no call.
  EXPECT_EQ(devices_.cursorChanges, (std::vector<int>{0, 1, 1}));
  LiveSystemState().values[74] = 1;
  devices_.active = 1;
  devices_.mouseY = 10;
  Frame({});
  EXPECT_EQ(devices_.cursorChanges.size(), 3u);
}

// The eight basic keys of a frame as a byte (bit 0 up ... bit 7 fourth).
std::uint8_t BasicKeys(const Game_InputState& s) {
  const std::uint8_t flags[8] = {s.up, s.down, s.left, s.right, s.confirm, s.cancel, s.sub, s.fourth};
  std::uint8_t byte = 0;
  // Each flag must be 0 or 1, since a larger value would spill into the next key's bit. Up with
  // confirm gives 0x01 | 0x10 = 0x11.
  for (int bit = 0; bit < 8; ++bit) byte |= static_cast<std::uint8_t>(flags[bit] << bit);
  return byte;
}

TEST_F(GameInputTest, RecordingThenPlaybackGivesTheSameStates) {
  // A script of held keys, some frames repeated so that runs form.
  std::vector<std::vector<int>> script;
  // The script is 61 frames long: 0 to 2 empty, 3 to 22 up, 23 to 27 up, left and Z, then two
  // single frames, 30 frames of right and an empty one.
  for (int i = 0; i < 3; ++i) script.push_back({});
  for (int i = 0; i < 20; ++i) script.push_back({kUp});
  for (int i = 0; i < 5; ++i) script.push_back({kUp, kLeft, kZ});
  script.push_back({kDown, kX});
  script.push_back({kRight, kC});
  for (int i = 0; i < 30; ++i) script.push_back({kRight});
  script.push_back({});
  devices_.ConnectPad();
  devices_.xinputPresent = true;

  struct State {
    std::uint8_t keys;
    int dir8, dir4, dir4Repeat, confirmPressed, cancelHold;
    bool operator==(const State&) const = default;
  };
  // The repeat and hold fields depend on earlier frames as well as the current keys, so comparing
  // them catches a playback that has the right keys but slips in timing.
  auto capture = [&]() {
    const Game_InputState& s = In();
    return State{BasicKeys(s), s.dir8, s.dir4, s.dir4Repeat, s.confirmPressed, s.cancelHoldFrames};
  };
  std::vector<State> recorded;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Frame 25 is the middle of the five up, left and Z frames, so the trigger splits that run and
    // the replay has to restore a change lasting a single frame.
    devices_.xinput.LeftTrigger = i == 25 ? 255 : 0;  // one frame of the fourth key
    devices_.HoldKeys({});
    for (int key : script[i]) devices_.keys[key] = 1;
    Game_InputState::Update();
    recorded.push_back(capture());
  }
  EXPECT_EQ(recorded[25].keys, 0x10 | 0x01 | 0x04 | 0x80);
  Game_InputReplay replay = GlobalInputReplay();
  // The run still being counted is not yet among the stored entries, so without this flush the
  // last frame of the script would be missing from playback.
  replay.FlushRun();

  // Play it back with no device touched.
  GameInput_ResetForTests();
  devices_.Clear();
  GlobalInputReplay() = replay;
  ReplayPlayingFlag = 1;
  for (std::size_t i = 0; i < script.size(); ++i) {
    Game_InputState::Update();
    EXPECT_EQ(capture(), recorded[i]) << i;
    // The raw fields come from the devices, which hold nothing here, so this stays 0 even on
    // frames where the replay has confirm down.
    EXPECT_EQ(In().rawConfirm, 0);
  }
  // The end is not flagged on the last recorded frame but on the first update that finds nothing
  // left to play.
  EXPECT_EQ(ReplayEndedFlag, 0);
  // Past the end the replay reports its end, and the update then stands still.
  Game_InputState::Update();
  EXPECT_EQ(ReplayEndedFlag, 1);
  devices_.HoldKeys({kZ});
  Game_InputState::Update();
  EXPECT_EQ(In().rawKeys[kZ], 0);
}

TEST_F(GameInputTest, PlaybackReadsTheDevicesForTheFrameLoopButNotTheSwitches) {
  GlobalInputReplay().RecordFrame(0x01);
  GlobalInputReplay().FlushRun();
  ReplayPlayingFlag = 1;
  // The switches and the injection are set against what the devices report: confirm and cancel are
  // off yet still show in the raw fields, and the injected sub does not appear there.
  In().confirmEnabled = 0;
  In().cancelEnabled = 0;
  In().injectSub = 1;
  Frame({kEnter, kHankaku});
  EXPECT_EQ(In().rawConfirm, 1);
  EXPECT_EQ(In().rawCancel, 1);
  EXPECT_EQ(In().rawSub, 0);
  EXPECT_EQ(BasicKeys(In()), 0x01);  // the game sees only the replay
}

TEST_F(GameInputTest, RecorderStoresRunsOfAtMost240) {
  for (int i = 0; i < 600; ++i) Frame({kUp});
  // The change of keys closes the last run of up: 600 = 240 + 240 + 120. This empty frame's own
  // run is still open, so there are four entries, not five.
  Frame({});
  const Game_InputReplay& replay = GlobalInputReplay();
  // After the seed entry: runs of 240, 240 and 120 frames of "up".
  ASSERT_EQ(replay.codes.size(), 4u);
  EXPECT_EQ(replay.codes[0], Game_InputReplay::kSeedEntry);
  EXPECT_EQ((std::vector<int>{replay.codes[1], replay.codes[2], replay.codes[3]}), (std::vector<int>{240, 240, 120}));
  // values runs parallel to codes, so index 3 is the run of 120 frames and holds its key byte,
  // with bit 0 for up.
  EXPECT_EQ(replay.values[3], 0x01);
}

}  // namespace
