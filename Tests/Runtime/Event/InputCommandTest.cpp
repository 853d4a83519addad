// The key-input command read through the game's input state (at once, and
// waiting for a new press), and the commands that inject input and switch
// keys and devices for the next input update.
#include <gtest/gtest.h>

#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/ReplayState.h"
#include "Support/CommandListBuilder.h"
#include "Support/ScriptedInputDevices.h"

namespace {

using testsupport::CommandListBuilder;
using namespace GameRuntime::keyindex;

// Both are indexes into the 256-entry key state. The commands name a key as 100 plus its index, so
// Z (0x2C = 44) is code 144 and X (45) is code 145.
constexpr int kZ = 0x2C, kX = 0x2D;

// Variable n of set 0 is written in command arguments as 2000000 + n; V(n) reads the same slot
// straight from the store.
std::int32_t Var(std::int32_t index) { return 2000000 + index; }

// Key-input option words: device in bits 8-11, groups in 4-6, item in 0-3.
constexpr std::int32_t Option(std::int32_t device, std::int32_t item, std::int32_t groups = 0) {
  // The fields do not overlap as long as item stays below 16 and groups below 8. Option(0, 2, 1)
  // gives 0x012: basic keys, group 1, item 2.
  return device << 8 | groups << 4 | item;
}
// Bit 7 lies just above the group bits, so it can be or-ed onto any word that Option builds
// without changing its groups.
constexpr std::int32_t kWait = 0x80;

class InputCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    // Set 0 gets 20 variables, so V and Var take 0-19 here. The store takes its lengths from the
    // database when it is rebuilt, which is why ResetLiveVariables has to follow.
    SizeSets({20, 0});
    ResetLiveVariables();
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    Game_SystemState& state = LiveSystemState();
    state.values[134] = state.values[135] = 1;
    // Values 15 and 16 carry the repeat timing that the basic-key waits below count on: a held
    // direction pulses 16 updates after its first one and then every 5, so on updates 17, 22 and
    // so on.
    state.values[15] = 16;
    state.values[16] = 5;
    // Code 144 is Z, the key that the basic-key tests press as confirm.
    state.keyboardKeys[0] = 144;
    state.padButtons[0] = 0x10;
  }
  void TearDown() override {
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    // The base fixture clears only testPlay in the shell globals, so the window size set in SetUp
    // would otherwise stay for later tests.
    g_Shell = ShellGlobals();
    VariablesTest::TearDown();
  }

  static std::int32_t V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }

  // Runs a one-command list once and returns what it stored in V1.
  std::int32_t ReadOnce(std::int32_t option, std::vector<std::int32_t> extra = {}) {
    CommandListBuilder list;
    std::vector<std::int32_t> args = {Var(1), option};
    args.insert(args.end(), extra.begin(), extra.end());
    list.Add(123, args);
    // A value that no row expects, so that a command storing 0 can be told from one that stores
    // nothing.
    Store().variableSets[0][1] = -12345;
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    return V(1);
  }
  // One game frame of input: the listed keys become the only ones held, then the input state is
  // updated once. The pad mask is left alone, so a test sets padMask first and calls this with no
  // keys.
  void Frame(std::initializer_list<int> keys) {
    devices_.HoldKeys(keys);
    Game_InputState::Update();
  }

  // The tests change this object between updates, and each update of the input state reads it.
  // GoogleTest builds a new fixture for each test, so nothing held carries over from one test to
  // the next.
  testsupport::ScriptedInputDevices devices_;
};

TEST_F(InputCommandTest, ReadsEachDeviceAtOnce) {
  struct Row {
    const char* name;
    // A plain function pointer, so the setups below cannot capture anything and must work on the
    // devices they are given.
    void (*setup)(testsupport::ScriptedInputDevices&);
    std::int32_t option;
    std::vector<std::int32_t> extra;
    std::int32_t result;
  };
  using D = testsupport::ScriptedInputDevices;
  // Directions are stored as keypad digits: up and left give 7, and the horizontal item alone
  // keeps 4. Stick angles are tenths of a degree with y growing downwards, so up is 2700. The
  // stick distance is the vector's length: 300 and -400 give 500. A trigger of 128 out of 255
  // scales to 1000 as 501.96, cut to 501. Hat positions are hundredths of a degree clockwise from
  // up: 22500 points down-left, digit 1, whose vertical part is 2. A diagonal has no 4-way digit
  // and gives 0.
  const Row rows[] = {
      {"nothing held stores 0", [](D&) {}, Option(1, 0), {}, 0},
      {"keyboard: any key", [](D& d) { d.keys[kZ] = 1; }, Option(1, 0), {}, 144},
      {"keyboard: one key, held", [](D& d) { d.keys[kZ] = 1; }, Option(1, 0) | 0x1000, {145}, 0},
      {"keyboard: one key", [](D& d) { d.keys[kX] = 1; }, Option(1, 0) | 0x1000, {145}, 145},
      {"pad: lowest button", [](D& d) { d.ConnectPad(); d.padMask = 0x60; }, Option(2, 0), {}, 302},
      {"basic: confirm group", [](D& d) { d.keys[kZ] = 1; d.keys[kUp] = 1; }, Option(0, 2, 1), {}, 10},
      {"basic: sub group only", [](D& d) { d.keys[kZ] = 1; d.keys[kUp] = 1; }, Option(0, 2, 4), {}, 8},
      {"basic: 8-way", [](D& d) { d.keys[kUp] = 1; d.keys[kLeft] = 1; }, Option(0, 2), {}, 7},
      {"basic: horizontal", [](D& d) { d.keys[kUp] = 1; d.keys[kLeft] = 1; }, Option(0, 8), {}, 4},
      {"basic: down", [](D& d) { d.keys[kDown] = 1; }, Option(0, 4), {}, 2},
      {"mouse: middle of left and middle", [](D& d) { d.mouseX = 5; d.mouseButtons = 4; }, Option(3, 0, 5), {}, 22},
      {"mouse: right not asked", [](D& d) { d.mouseX = 5; d.mouseButtons = 2; }, Option(3, 0, 5), {}, 0},
      {"mouse: y", [](D& d) { d.mouseY = 77; }, Option(3, 2), {}, 77},
      {"stick: up is 270 degrees", [](D& d) { d.ConnectPad(); d.joystick.Y = -1000; }, Option(4, 3), {}, 2700},
      {"stick: right is 0", [](D& d) { d.ConnectPad(); d.joystick.X = 1000; }, Option(4, 3), {}, 0},
      {"stick: down is 90", [](D& d) { d.ConnectPad(); d.joystick.Y = 1000; }, Option(4, 3), {}, 900},
      {"stick: left is 180", [](D& d) { d.ConnectPad(); d.joystick.X = -1000; }, Option(4, 3), {}, 1800},
      {"stick: up-right is 315", [](D& d) { d.ConnectPad(); d.joystick.X = 500; d.joystick.Y = -500; }, Option(4, 3), {}, 3150},
      {"stick: distance", [](D& d) { d.ConnectPad(); d.joystick.X = 300; d.joystick.Y = -400; }, Option(4, 4), {}, 500},
      {"second stick: horizontal", [](D& d) { d.ConnectPad(); d.joystick.Rx = -321; }, Option(4, 6), {}, -321},
      {"left trigger", [](D& d) { d.ConnectPad(); d.xinputPresent = true; d.xinput.LeftTrigger = 128; }, Option(4, 9), {}, 501},
      {"hat: 8-way", [](D& d) { d.ConnectPad(); d.joystick.POV[0] = 22500; }, Option(5, 2), {}, 1},
      {"hat: vertical", [](D& d) { d.ConnectPad(); d.joystick.POV[0] = 22500; }, Option(5, 7), {}, 2},
      {"hat: 4-way of a diagonal", [](D& d) { d.ConnectPad(); d.joystick.POV[0] = 4500; }, Option(5, 1), {}, 0},
      {"hat: right of a diagonal", [](D& d) { d.ConnectPad(); d.joystick.POV[0] = 4500; }, Option(5, 6), {}, 6},
      {"hat: centred", [](D& d) { d.ConnectPad(); }, Option(5, 3), {}, 0},
      {"touch: no point", [](D&) {}, Option(6, 1), {0}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Input state and devices are both emptied, so that a key or pad from the row before is
    // neither still held nor taken for an older press.
    GameInput_ResetForTests();
    devices_.Clear();
    row.setup(devices_);
    Game_InputState::Update();
    EXPECT_EQ(ReadOnce(row.option, row.extra), row.result);
  }
}

// Z is down from the command's first frame, so neither holding it nor letting it go ends the wait;
// the later press of X does and stores 145.
TEST_F(InputCommandTest, KeyboardWaitEndsOnlyOnANewPress) {
  CommandListBuilder list;
  list.Add(123, {Var(1), Option(1, 0) | kWait});
  // V2 serves as a marker: it stays 0 for as long as the interpreter has not gone past the wait.
  list.Add(121, {Var(2), 1, 0, 0x0C});  // V2 = 1 once the wait is over
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  Frame({kZ});  // pressed in the command's own frame
  interpreter.Run();
  EXPECT_TRUE(interpreter.waitKeyInput);
  Frame({kZ});
  interpreter.Run();
  Frame({});
  interpreter.Run();
  EXPECT_EQ(V(2), 0);
  Frame({kX});
  interpreter.Run();
  EXPECT_EQ(V(1), 145);
  EXPECT_FALSE(interpreter.waitKeyInput);
  interpreter.Run();  // the list goes on in the next frame
  EXPECT_EQ(V(2), 1);
}

// Button 0x10 is already down when the command first runs. It has to be seen released in one
// update and pressed in a later one before its code, 301, is stored.
TEST_F(InputCommandTest, PadWaitIgnoresTheButtonHeldAtTheStart) {
  devices_.ConnectPad();
  CommandListBuilder list;
  list.Add(123, {Var(1), Option(2, 0) | kWait});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  devices_.padMask = 0x10;
  Frame({});
  interpreter.Run();
  Frame({});
  interpreter.Run();
  EXPECT_TRUE(interpreter.waitKeyInput);
  devices_.padMask = 0;
  Frame({});
  interpreter.Run();
  EXPECT_TRUE(interpreter.waitKeyInput);
  devices_.padMask = 0x10;
  Frame({});
  interpreter.Run();
  EXPECT_FALSE(interpreter.waitKeyInput);
  EXPECT_EQ(V(1), 301);
}

// Waiting for one key or button: one the player already holds when the
// command starts, or presses in that very frame, ends the wait only when it
// is let go and pressed anew; other keys and buttons never end it.
TEST_F(InputCommandTest, OneKeyWaitEndsOnlyOnANewPressOfThatKey) {
  // With this bit the argument after the option word names the one code to wait for.
  constexpr std::int32_t kOneKey = 0x1000;
  struct Step {
    std::vector<int> keys;
    int pad;
    // What waitKeyInput must be after the interpreter has run in this step.
    bool waiting;
  };
  struct Case {
    const char* name;
    std::int32_t device, code;
    std::vector<int> keysBefore;  // held in the update before the command's
    std::vector<Step> steps;      // the first is the command's own frame
  };
  // Pad bit 0x10 is code 301 and 0x20 is 302, so a mask of 0x30 holds both. In "button held with a
  // lower one" the step to 0x10 lets go of 302 alone, and the return to 0x30 is its new press,
  // although 301 was down throughout.
  const Case cases[] = {
      {"key held from before",
       1,
       145,
       {kX},
       {{{kX}, 0, true}, {{kX}, 0, true}, {{kX, kZ}, 0, true}, {{}, 0, true}, {{kX}, 0, false}}},
      {"key pressed in the command's frame",
       1,
       145,
       {},
       {{{kX}, 0, true}, {{kX}, 0, true}, {{}, 0, true}, {{kX}, 0, false}}},
      {"key not held at the start", 1, 145, {}, {{{kZ}, 0, true}, {{kX}, 0, false}}},
      {"button held with a lower one",
       2,
       302,
       {},
       {{{}, 0x30, true}, {{}, 0x30, true}, {{}, 0x10, true}, {{}, 0x30, false}}},
      {"button held alone", 2, 302, {}, {{{}, 0x20, true}, {{}, 0x20, true}, {{}, 0, true}, {{}, 0x20, false}}},
  };
  devices_.ConnectPad();
  // Frame takes an initializer list, which cannot be made from the vectors of the table. This
  // clears the keys and sets each one by hand, and sets the pad mask as well.
  const auto update = [this](const std::vector<int>& keys, int pad) {
    devices_.HoldKeys({});
    for (int key : keys) devices_.keys[key] = 1;
    devices_.padMask = pad;
    Game_InputState::Update();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pad has no "before" column: the mask of the first step is applied here already, so the
    // button cases start with their buttons held from an earlier update.
    update(c.keysBefore, c.steps[0].pad);
    CommandListBuilder list;
    list.Add(123, {Var(1), Option(c.device, 0) | kWait | kOneKey, c.code});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    // The variable store is shared by the cases, so the code left by the case before must go, or
    // the check at the end could pass on it.
    Store().variableSets[0][1] = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      update(c.steps[i].keys, c.steps[i].pad);
      interpreter.Run();
      EXPECT_EQ(interpreter.waitKeyInput, c.steps[i].waiting);
    }
    EXPECT_EQ(V(1), c.code);
    // The input state is not reset between cases, so this update lets go of everything the last
    // step held.
    update({}, 0);
  }
}

TEST_F(InputCommandTest, BasicKeyWaitTakesPressesAndRepeats) {
  CommandListBuilder list;
  list.Add(123, {Var(1), Option(0, 1) | kWait});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  // Up held from the frame before the command: the wait ends when the
  // direction first repeats, on its 17th update held.
  Frame({kUp});
  // The frame above already counts as the first update held, although the command has not run yet.
  int held = 1;
  // The limit of 40 makes a wait that never ends fail the checks below instead of looping for
  // ever.
  while (held < 40 && V(1) == 0) {
    Frame({kUp});
    ++held;
    interpreter.Run();
  }
  EXPECT_EQ(V(1), 8);
  EXPECT_EQ(held, 17);
}

// While a basic-key wait runs, a held confirm (cancel) key counts on its
// repeat pulses when engine value 59 (60) is 1. Up is held from update 1 and
// repeats on updates 17, 22, ...; Z (confirm) or X (cancel) joins on update
// 11 and repeats on update 26. With the switch on, the held key also keeps
// the direction digits of the wait at 0.
TEST_F(InputCommandTest, BasicKeyWaitHonoursTheRepeatSwitches) {
  struct Row {
    const char* name;
    int key;
    std::int32_t repeatValue;  // engine value set to 1, 0 none
    std::int32_t option;
    std::int32_t result;
    // The update, counted from the first press of Up, on which the wait must end.
    int update;
  };
  // In the first row Up pulses on updates 17 and 22, but the held Z keeps the direction at 0, so
  // the wait runs on to Z's own pulse on 26 and stores 10. Without the switch, or with only the
  // other key's, the pulse of Up on 17 ends it with 8.
  const Row rows[] = {
      {"confirm repeats with its switch", kZ, 59, Option(0, 1, 1), 10, 26},
      {"cancel repeats with its switch", kX, 60, Option(0, 1, 2), 11, 26},
      {"without the switch the direction repeats", kZ, 0, Option(0, 1, 1), 8, 17},
      {"the other key's switch does not count", kZ, 60, Option(0, 7, 1), 8, 17},
      {"a held switched key leaves new presses only", kZ, 59, Option(0, 3, 1), 10, 26},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameInput_ResetForTests();
    ResetLiveVariables();
    Game_SystemState& state = LiveSystemState();
    // Both switches are cleared first, so that one set by an earlier row cannot count in this one.
    state.values[59] = state.values[60] = 0;
    if (row.repeatValue != 0) state.values[row.repeatValue] = 1;
    int update = 0;
    // Ten updates hold Up alone and five more add the row's key. The command therefore starts
    // after update 15 with both keys already down, and only a repeat can end its wait, not a new
    // press.
    for (; update < 15; ++update)
      Frame(update < 10 ? std::initializer_list<int>{kUp} : std::initializer_list<int>{kUp, row.key});
    CommandListBuilder list;
    list.Add(123, {Var(1), row.option | kWait});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    // This first run starts the wait and sets waitKeyInput, which the loop below needs in order to
    // go on.
    interpreter.Run();
    while (update < 40 && interpreter.waitKeyInput) {
      Frame({kUp, row.key});
      ++update;
      interpreter.Run();
    }
    EXPECT_EQ(V(1), row.result);
    EXPECT_EQ(update, row.update);
  }
}

// All five commands run before a single update, so their injections have to add up rather than
// replace each other. The device stands in the bits from 28 up: 0 basic keys, 1 keyboard, 2 mouse.
TEST_F(InputCommandTest, InjectionReachesTheNextUpdateOnly) {
  CommandListBuilder list;
  list.Add(125, {0x0 << 28 | 0x01 | 0x80});           // confirm and up
  // Code 99 would be index -1 and is held at 0; 10000 in the next command would be 9900 and is
  // held at 255.
  list.Add(125, {1 << 28, 99});                       // keyboard code 99: index 0
  list.Add(125, {1 << 28, 10000});                    // index 255
  list.Add(125, {2 << 28 | 0x02 | 0x08, 30, 40});     // right button, position
  list.Add(125, {2 << 28 | 0x10, -2});                // wheel
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  Frame({});
  const Game_InputState& s = InputState();
  EXPECT_EQ(s.confirm, 1);
  EXPECT_EQ(s.up, 1);
  EXPECT_EQ(s.keys[0], 1);
  EXPECT_EQ(s.keys[255], 1);
  EXPECT_EQ(s.mouseHeldNow[1], 1);
  EXPECT_EQ(s.mouseX, 30);
  EXPECT_EQ(s.mouseY, 40);
  EXPECT_EQ(s.wheel, -2);
  Frame({});
  // The second update has no injection behind it, so the keys and buttons are up again. None of
  // these flags is negative, so a sum of 0 means that each is 0.
  EXPECT_EQ(s.confirm + s.up + s.keys[0] + s.keys[255] + s.mouseHeldNow[1], 0);
}

TEST_F(InputCommandTest, SwitchesForKeysAndDevices) {
  struct Row {
    std::vector<std::int32_t> args;
    int keyIndex;  // -1: not looked at
    int keyEnabled, mouse, pad, up, playerUp, cancel, playerCancel;
  };
  // Bit 8 switches off. For device 1 the low bits choose what: 0 the key named by the next
  // argument, 1 the mouse, 2 the pad, 3 all three. For the basic keys 0x100 touches only the
  // player's flags, while 0x200 clears the general flags too.
  const Row rows[] = {
      {{1 << 28 | 0x100, 99}, 0, 0, 1, 1, 1, 1, 1, 1},        // code 99 goes to index 0
      {{1 << 28 | 0x100, 10000}, 255, 0, 1, 1, 1, 1, 1, 1},  // and 10000 to 255
      {{1 << 28 | 0x100, 144}, 44, 0, 1, 1, 1, 1, 1, 1},
      {{1 << 28 | 0x100, -1}, 100, 0, 1, 1, 1, 1, 1, 1},     // -1: every key
      {{1 << 28 | 0x101}, -1, 1, 0, 1, 1, 1, 1, 1},
      {{1 << 28 | 0x102}, -1, 1, 1, 0, 1, 1, 1, 1},
      {{1 << 28 | 0x103}, 7, 0, 0, 0, 1, 1, 1, 1},
      {{0x80 | 0x100}, -1, 1, 1, 1, 1, 0, 1, 1},             // up: the player's movement only
      {{0x80 | 0x02 | 0x200}, -1, 1, 1, 1, 0, 0, 0, 0},      // up and cancel: both
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(i++);
    // Switches last until they are changed, so each row starts from a reset state in which
    // everything is enabled.
    GameInput_ResetForTests();
    CommandListBuilder list;
    list.Add(126, row.args);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    const Game_InputState& s = InputState();
    // The guard also keeps -1 from being used as an array index.
    if (row.keyIndex >= 0) EXPECT_EQ(s.keyEnabled[row.keyIndex], row.keyEnabled);
    EXPECT_EQ(s.mouseEnabled, row.mouse);
    EXPECT_EQ(s.padEnabled, row.pad);
    EXPECT_EQ(s.upEnabled, row.up);
    EXPECT_EQ(s.playerUpEnabled, row.playerUp);
    EXPECT_EQ(s.cancelEnabled, row.cancel);
    EXPECT_EQ(s.playerCancelEnabled, row.playerCancel);
  }
  // Switched on again without bit 8.
  InputState().keyEnabled[7] = 0;
  InputState().padEnabled = 0;
  CommandListBuilder list;
  // The same word as the row for all devices but with bit 8 clear, so the key and the pad disabled
  // just above must both come back.
  list.Add(126, {1 << 28 | 0x003});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  EXPECT_EQ(InputState().keyEnabled[7], 1);
  EXPECT_EQ(InputState().padEnabled, 1);
}

}  // namespace
