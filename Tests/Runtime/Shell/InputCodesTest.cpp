// Key and button codes: single tests, scans for any key or button with the
// caller's memory cell; the three game-key slots (swaps, refused codes);
// and what keys and slots are called in Japanese and in English.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/InputCodes.h"
#include "Runtime/Shell/MessageLanguage.h"

using namespace GameRuntime;

namespace {

// These are indices into the key arrays, while a key's code is its index plus 100: kZ is 44, so Z
// has the code 144, X has 145 and A has 130. The tests use both forms, so a value has to be read
// as one or the other.
constexpr int kZ = 0x2C, kX = 0x2D, kA = 0x1E;

// The functions under test read and write state shared by the whole process, so the fixture resets
// it both before and after a test. Input is simulated by writing the key arrays and the pad mask
// straight into InputState().
class InputCodesTest : public ::testing::Test {
 protected:
  // The system state's defaults hold the key slots 144-146 and the pad
  // buttons 0x10, 0x20 and 0x40.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Static state would otherwise carry key assignments, reports or the chosen language from one
  // test to the next. Assigning a fresh ShellGlobals also puts testPlay back to its default.
  static void Reset() {
    GameInput_ResetForTests();
    SystemState_ResetForTests();
    ErrorReport_Reset();
    MessageLanguage_Reset();
    MessageCatalog_Reset();
    g_Shell = ShellGlobals();
  }
  // Keys held in this update and the previous one.
  static void Keys(std::initializer_list<int> now, std::initializer_list<int> before = {}) {
    // Both arrays are cleared first, so a call replaces the whole keyboard state instead of adding
    // to it. With `before` left out, the keys in `now` count as newly pressed.
    Game_InputState& s = InputState();
    std::memset(s.keys, 0, sizeof s.keys);
    std::memset(s.lastKeys, 0, sizeof s.lastKeys);
    for (int k : now) s.keys[k] = 1;
    for (int k : before) s.lastKeys[k] = 1;
  }
  static void English() {
    MessageLanguage = MessageLanguage_English;
  }
};

TEST_F(InputCodesTest, KeyboardCodeTestsOneKeyOrScansForAny) {
  struct Row {
    const char* name;
    std::vector<int> now, before;
    // The first two arguments of the call. In the rows below, restart clears the memory cell
    // before anything else shows in it, and newOnly makes a scan pass over held and remembered
    // keys; the single-key test reports a held key even with newOnly set.
    bool restart, newOnly;
    int cellBefore, code;
    int result, cellAfter;
  };
  // A code from 100 to 355 tests one key, and -1 or 0 starts a scan. The cell remembers an index,
  // not a code: after a restart scan finds Z the result is 144 but the cell holds 44. With newOnly
  // the cell ends at 0 whether or not a new key was found. A scan takes the lowest index, so with
  // Z (44) and A (30) both down it returns 130.
  const Row rows[] = {
      {"plain test, held", {kZ}, {kZ}, false, true, 7, 144, 144, 7},
      {"plain test, held, restart clears the cell", {kZ}, {kZ}, true, false, 7, 144, 144, 0},
      {"plain test, not held", {kA}, {}, false, false, 7, 144, 0, 7},
      {"the last code", {255}, {}, false, false, 0, 355, 355, 0},
      {"any key, no flags: a held key", {kZ}, {kZ}, false, false, 9, -1, 144, 9},
      {"any key, restart: newly pressed Z is kept", {kZ}, {}, true, false, 0, -1, 144, kZ},
      {"any key, waiting: Z still held is skipped", {kZ}, {kZ}, false, true, kZ, -1, 0, 0},
      {"any key, waiting: the remembered key is skipped", {kZ}, {}, false, true, kZ, -1, 0, 0},
      {"any key, waiting: the held key is passed, a new one taken", {kZ, kX}, {kZ}, false, true, kZ, -1, 145, 0},
      {"any key: lower index first", {kZ, kA}, {}, true, false, 0, -1, 100 + kA, kA},
      {"any key: passed-over keys",
       {0x1C, 0x2A, 0x36, 0x0E, 0x39, 0x3A, 0x70, 0x01, 0x93, 0x9C, 0x9D, 0xB8, 0xC8, 0xD0},
       {}, true, false, 0, -1, 0, 0},
      {"any key: index 146 is the last scanned", {146}, {}, true, false, 0, -1, 246, 146},
      {"any key: index 2 is the first", {2}, {}, false, false, 0, 0, 102, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows hold vectors, which the initializer_list parameters of Keys cannot take, so the
    // same clearing and filling is done here.
    Game_InputState& s = InputState();
    std::memset(s.keys, 0, sizeof s.keys);
    std::memset(s.lastKeys, 0, sizeof s.lastKeys);
    for (int k : row.now) s.keys[k] = 1;
    for (int k : row.before) s.lastKeys[k] = 1;
    std::int32_t cell = row.cellBefore;
    EXPECT_EQ(GetKeyboardKeyCode(row.restart, row.newOnly, &cell, row.code), row.result);
    EXPECT_EQ(cell, row.cellAfter);
  }
}

// One cell runs through all three calls, as it would for a caller that keeps it between updates,
// so their order matters.
TEST_F(InputCodesTest, KeyInputThenKeyWaitReportsOnlyANewPress) {
  // The key-input command primes the cell with the key just pressed; the
  // wait that follows skips it until another key comes.
  std::int32_t cell = 0;
  Keys({kZ});
  EXPECT_EQ(GetKeyboardKeyCode(true, false, &cell, -1), 144);
  EXPECT_EQ(cell, kZ);
  // Z is now in both arrays, as it is when a key stays down into the next update.
  Keys({kZ}, {kZ});
  EXPECT_EQ(GetKeyboardKeyCode(false, true, &cell, -1), 0);
  // The waiting scan before this one has emptied the cell, so Z is passed over here because
  // lastKeys holds it. X is missing from lastKeys and is reported.
  Keys({kZ, kX}, {kZ});
  EXPECT_EQ(GetKeyboardKeyCode(false, true, &cell, -1), 145);
}

// Button n has the mask 0x10 << (n - 1) and the code 300 + n, so 0x4000, which is 0x10 << 10, is
// button 11 with code 311.
TEST_F(InputCodesTest, PadCodeLatchesUntilReleased) {
  struct Step {
    int buttons;
    bool latch, newOnly;
    int code, result, cellAfter;
  };
  // The steps form one sequence, since the cell left by a step is the input of the next; moving or
  // removing one changes later results. With latch set, the cell holds the code last reported and
  // blocks it while that button stays down. The step with 0x20 alone reports 302 at once, because
  // the latched button 1 is no longer held.
  const Step steps[] = {
      {0x10, true, false, 301, 301, 301},  // reported once
      {0x10, true, false, 301, 0, 301},    // then 0 while held
      {0x00, true, false, 301, 0, 0},      // released
      {0x10, true, false, 301, 301, 301},
      {0x10, false, false, 301, 301, 0},   // without latch every call reports
      {0x10, false, false, 301, 301, 0},
      {0x30, true, false, -1, 301, 301},   // any button: the lowest
      {0x30, true, false, -1, 0, 301},     // higher buttons are not tried
      {0x20, true, false, -1, 302, 302},
      {0x00, true, false, -1, 0, 0},
      {0x4000, true, false, -1, 311, 311},  // the left trigger is button 11
      {0x40000, false, true, 315, 315, 0},
      {0x7FFFF0, false, false, 316, 0, 0},  // 316-320 never test as held
      {0x10, false, false, 300, 0, 0},
      {0x40000 << 1, false, false, -1, 0, 0},
  };
  // Declared outside the loop so that the latch survives from step to step.
  std::int32_t cell = 0;
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i++);
    InputState().padButtons = step.buttons;
    EXPECT_EQ(GetPadButtonCode(step.latch, step.newOnly, &cell, step.code), step.result);
    EXPECT_EQ(cell, step.cellAfter);
  }
}

TEST_F(InputCodesTest, AssignmentsSwapAndRefuseCodesOutOfRange) {
  // The expected values cover all three slots of both devices, so a row also shows that assigning
  // to one device leaves the other alone. Keyboard slots store codes, pad slots store masks: code
  // 302 is stored as 0x20, and slot 1, which held that mask, receives slot 2's old 0x40.
  struct Row {
    const char* name;
    bool testPlay, keyboard;
    int code, slot;
    int keys[3], pads[3];
    const char16_t* report;  // null: none
  };
  const char16_t* kKeyboardRange = u"ERROR:キー設定(キーボード)で範囲外(100\uFF5E355外)の値を与えました";
  const char16_t* kPadRange = u"ERROR:キー設定(パッド)で範囲外(301\uFF5E314外)の値を与えました";
  const Row rows[] = {
      {"X to confirm: confirm and cancel swap", false, true, 145, 0, {145, 144, 146}, {0x10, 0x20, 0x40}, nullptr},
      {"a new key: nothing to swap", false, true, 130, 2, {144, 145, 130}, {0x10, 0x20, 0x40}, nullptr},
      {"the slot's own key", false, true, 144, 0, {144, 145, 146}, {0x10, 0x20, 0x40}, nullptr},
      {"the last key", false, true, 355, 1, {144, 355, 146}, {0x10, 0x20, 0x40}, nullptr},
      {"button 2 to sub", false, false, 302, 2, {144, 145, 146}, {0x10, 0x40, 0x20}, nullptr},
      {"button 20 is stored", false, false, 320, 0, {144, 145, 146}, {0x800000, 0x20, 0x40}, nullptr},
      {"keyboard 99, test play", true, true, 99, 0, {144, 145, 146}, {0x10, 0x20, 0x40}, kKeyboardRange},
      {"keyboard 356, test play", true, true, 356, 0, {144, 145, 146}, {0x10, 0x20, 0x40}, kKeyboardRange},
      {"keyboard 0, played", false, true, 0, 0, {144, 145, 146}, {0x10, 0x20, 0x40}, nullptr},
      {"pad 300, test play", true, false, 300, 1, {144, 145, 146}, {0x10, 0x20, 0x40}, kPadRange},
      {"pad 321, test play", true, false, 321, 1, {144, 145, 146}, {0x10, 0x20, 0x40}, kPadRange},
      {"pad 321, played", false, false, 321, 1, {144, 145, 146}, {0x10, 0x20, 0x40}, nullptr},
      {"slot 3", false, true, 150, 3, {144, 145, 146}, {0x10, 0x20, 0x40}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An assignment or report from the row before would spoil the expected values, so each row
    // starts again from the default slots. It must come before testPlay is set, because the reset
    // overwrites g_Shell.
    SetUp();
    // A refused code leaves the slots as they were either way; test play only decides whether it
    // is also reported.
    g_Shell.testPlay = row.testPlay ? 1 : 0;
    Game_SystemState& state = LiveSystemState();
    state.SetKeyAssignment(row.code, row.slot, row.keyboard);
    for (int slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(state.keyboardKeys[slot], row.keys[slot]) << slot;
      EXPECT_EQ(state.padButtons[slot], row.pads[slot]) << slot;
    }
    const auto& reports = ErrorReport_Entries();
    if (row.report == nullptr) {
      EXPECT_TRUE(reports.empty());
    } else {
      // ASSERT stops the test here if there is no report, before the next line reads the first
      // entry.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].lines[0], LocalizeMessage(row.report));
    }
  }
}

// Reading back turns a mask into a code only when it is a single button that can be reported, so a
// stored mask may give 0. The second argument selects the keyboard slots, whose codes come back
// unchanged, and a slot outside 0-2 gives 0 for both devices.
TEST_F(InputCodesTest, AssignmentCodesReadBack) {
  Game_SystemState& state = LiveSystemState();
  state.padButtons[0] = 0x4000;
  state.padButtons[1] = 0x30;       // two buttons: no code
  state.padButtons[2] = 0x800000;   // button 20: no code
  EXPECT_EQ(state.GetPadAssignmentCode(0), 311);
  EXPECT_EQ(state.GetPadAssignmentCode(1), 0);
  EXPECT_EQ(state.GetPadAssignmentCode(2), 0);
  EXPECT_EQ(state.GetPadAssignmentCode(3), 0);
  EXPECT_EQ(state.GetPadAssignmentCode(1, true), 145);
  EXPECT_EQ(state.GetPadAssignmentCode(-1, true), 0);
}

TEST_F(InputCodesTest, KeyNamesInBothLanguages) {
  struct Row {
    int index;
    const char* japanese;
    const char* english;
  };
  const Row rows[] = {
      {1, "ESC", "ESC"},           {2, "1", "1"},           {10, "9", "9"},
      {11, "0", "0"},              {13, "???", "???"},      {16, "Q", "Q"},
      {29, "左Ctrl", "Left Ctrl"}, {39, ";", ";"},          {43, "\\", "\\"},
      {44, "Z", "Z"},              {51, ",", ","},          {54, "右Shift", "Right Shift"},
      {56, "左Alt", "Left Alt"},   {57, "SPACE", "SPACE"},  {88, "F12", "F12"},
      {144, "^", "^"},             {146, ":", ":"},         {156, "Num Enter", "Num Enter"},
      {157, "右Ctrl", "Right Ctrl"}, {184, "右Alt", "Right Alt"}, {200, "↑", "↑"},
      {203, "←", "←"},             {205, "→", "→"},         {208, "↓", "↓"},
      {210, "???", "???"},         {211, "DEL", "DEL"},     {212, "???", "???"},
      {255, "???", "???"},         {0, "???", "???"},       {-1, "???", "???"},
      {100000, "???", "???"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    // The language has to be set again for each row, because English() at the end of the previous
    // one stays in force.
    MessageLanguage = MessageLanguage_Japanese;
    EXPECT_EQ(GetKeyName(row.index), row.japanese);
    English();
    EXPECT_EQ(GetKeyName(row.index), row.english);
  }
}

TEST_F(InputCodesTest, AssignmentNamesInBothLanguages) {
  struct Row {
    bool keyboard;
    int value;  // key code or pad mask
    const char* japanese;
    const char* english;
  };
  const Row rows[] = {
      {true, 256, "Num Enter", "Num Enter"},
      {true, 128, "Enter", "Enter"},
      {true, 310, "???", "???"},
      {true, 129, "左Ctrl", "Left Ctrl"},
      {true, 99, "???", "???"},  // a code from a save, outside the table
      {true, -5000, "???", "???"},
      {false, 0x10, "ボタン1", "Button 1"},
      {false, 0x40000, "ボタン15", "Button 15"},
      {false, 0x80000, "", ""},  // button 16
      {false, 0x30, "", ""},
      {false, 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // The value is written straight into slot 1, past SetKeyAssignment, which would refuse codes
    // such as 99 or -5000.
    Game_SystemState& state = LiveSystemState();
    (row.keyboard ? state.keyboardKeys : state.padButtons)[1] = row.value;
    MessageLanguage = MessageLanguage_Japanese;
    EXPECT_EQ(GetKeyAssignmentName(1, row.keyboard), row.japanese);
    English();
    EXPECT_EQ(GetKeyAssignmentName(1, row.keyboard), row.english);
  }
  // A slot that does not exist gives an empty name even for the keyboard, which sets it apart from
  // an existing slot holding an unknown key.
  EXPECT_EQ(GetKeyAssignmentName(3, true), "");
  EXPECT_EQ(GetKeyAssignmentName(-1, false), "");
}

}  // namespace
