/*
 * Answers which key or pad button is held and what to call it, working from code numbers. Held
 * states come from the shared input state on each call; the only memory between calls is the cell
 * the caller passes in, which decides whether an input is reported again. Key codes and pad codes
 * overlap from 300 to 320, so the caller has to pick the function by device. Names come from the
 * key table and the message catalogue.
 */
#include "Runtime/Shell/InputCodes.h"

#include <string_view>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/GameInput.h"

namespace GameRuntime {

namespace {

// The scan for any key stops after this key index: the keys above it (the
// arrows, the right-hand modifiers, the numeric keypad's Enter) are never
// reported as "a key".
constexpr std::int32_t kFirstScannedKey = 2;
constexpr std::int32_t kLastScannedKey = 146;
// Equals kPadCodeLast - kPadCodeBase; the two have to change together, or names and tests would
// cover different buttons.
constexpr std::int32_t kPadButtonCount = 15;

// Applies to the scan alone: these keys can still be tested by their own code.
bool SkippedByKeyScan(std::int32_t index) {
  using namespace keyindex;
  switch (index) {
    case kEnter: case kLeftShift: case kRightShift: case kBackspace: case kSpace: case kCapsLock: case kKana:
      return true;
    default:
      return false;
  }
}

// Rows are found by index, not by position, so their order is free. Names may repeat: 43 and 125
// read the same.
struct KeyNameRow {
  std::int32_t index;
  std::u16string_view name;
  bool localized;  // the name is a message key of the catalogue
};

// Names of the keys that have one. The digits 1-9 (indexes 2-10) are made
// from the index.
constexpr KeyNameRow kKeyNames[] = {
    {1, u"ESC", false},        {11, u"0", false},          {12, u"-", false},         {14, u"BS", false},
    {15, u"TAB", false},       {16, u"Q", false},          {17, u"W", false},         {18, u"E", false},
    {19, u"R", false},         {20, u"T", false},          {21, u"Y", false},         {22, u"U", false},
    {23, u"I", false},         {24, u"O", false},          {25, u"P", false},         {26, u"[", false},
    {27, u"]", false},         {28, u"Enter", false},      {29, u"左Ctrl", true},     {30, u"A", false},
    {31, u"S", false},         {32, u"D", false},          {33, u"F", false},         {34, u"G", false},
    {35, u"H", false},         {36, u"J", false},          {37, u"K", false},         {38, u"L", false},
    {39, u";", true},          {42, u"左Shift", true},     {43, u"\\", false},        {44, u"Z", false},
    {45, u"X", false},         {46, u"C", false},          {47, u"V", false},         {48, u"B", false},
    {49, u"N", false},         {50, u"M", false},          {51, u",", true},          {52, u".", false},
    {53, u"/", false},         {54, u"右Shift", true},     {55, u"Num *", false},     {56, u"左Alt", true},
    {57, u"SPACE", false},     {58, u"Caps", false},       {59, u"F1", false},        {60, u"F2", false},
    {61, u"F3", false},        {62, u"F4", false},         {63, u"F5", false},        {64, u"F6", false},
    {65, u"F7", false},        {66, u"F8", false},         {67, u"F9", false},        {68, u"F10", false},
    {69, u"NumLock", false},   {70, u"Scroll", false},     {71, u"Num 7", false},     {72, u"Num 8", false},
    {73, u"Num 9", false},     {74, u"Num -", false},      {75, u"Num 4", false},     {76, u"Num 5", false},
    {77, u"Num 6", false},     {78, u"Num +", false},      {79, u"Num 1", false},     {80, u"Num 2", false},
    {81, u"Num 3", false},     {82, u"Num 0", false},      {83, u"Num .", false},     {87, u"F11", false},
    {88, u"F12", false},       {125, u"\\", false},        {144, u"^", false},        {145, u"@", false},
    {146, u":", true},         {156, u"Num Enter", false}, {157, u"右Ctrl", true},    {181, u"Num /", false},
    {184, u"右Alt", true},     {197, u"Pause", false},     {199, u"HOME", false},     {200, u"↑", true},
    {201, u"PageUp", false},   {203, u"←", true},          {205, u"→", true},         {207, u"END", false},
    {208, u"↓", true},         {209, u"PageDown", false},  {211, u"DEL", false},
};

}  // namespace

std::int32_t KeyIndexOfCode(std::int32_t code) {
  return code >= kKeyCodeFirst && code <= kKeyCodeLast ? code - kKeyCodeBase : -1;
}

bool IsAssignedKeyHeld(const std::uint8_t keys[256], std::int32_t code) {
  const std::int32_t index = KeyIndexOfCode(code);
  // The sign test has to come first, since -1 would read before the table.
  return index >= 0 && keys[index] != 0;
}

std::int32_t GetKeyboardKeyCode(bool restart, bool newOnly, std::int32_t* lastKey, std::int32_t code) {
  std::int32_t spare = 0;
  std::int32_t& cell = lastKey != nullptr ? *lastKey : spare;
  const Game_InputState& input = InputState();
  if (restart) cell = 0;
  // A named key is answered before the scan, so `newOnly` has no effect on it.
  if (KeyIndexOfCode(code) >= 0) return IsAssignedKeyHeld(input.keys, code) ? code : 0;
  for (std::int32_t index = kFirstScannedKey; index <= kLastScannedKey; ++index) {
    if (input.keys[index] == 0 || SkippedByKeyScan(index)) continue;
    if (!restart && !newOnly) return kKeyCodeBase + index;
    // With `restart` the cell was just zeroed and the scan starts at 2, so only `lastKeys`
    // decides. With `newOnly` alone, a cell of 30 makes a fresh press of index 30 be passed over,
    // and the scan goes on to higher keys.
    if (index != cell && input.lastKeys[index] == 0) {
      cell = restart ? index : 0;
      return kKeyCodeBase + index;
    }
  }
  cell = 0;
  return 0;
}

std::int32_t GetPadButtonCode(bool latch, bool newOnly, std::int32_t* lastCode, std::int32_t code) {
  std::int32_t spare = 0;
  std::int32_t& cell = lastCode != nullptr ? *lastCode : spare;
  const std::int32_t buttons = InputState().padButtons;
  if (!latch && !newOnly) cell = 0;
  // A code equal to the cell gives 0 and leaves the cell alone, so a latched 303 stays silent
  // until the cell is cleared or replaced, for example by a call that finds no button held.
  auto report = [&](std::int32_t found) {
    if (found == cell) return 0;
    cell = latch ? found : 0;
    return found;
  };
  if (code >= kPadCodeBase && code <= kPadCodeStored) {
    // 300 is ruled out before PadCodeBit, where it would shift by -1. Code 303 tests 0x10 << 2 =
    // 0x40.
    if (code == kPadCodeBase || code > kPadCodeLast || (buttons & PadCodeBit(code)) == 0) {
      cell = 0;
      return 0;
    }
    return report(code);
  }
  // Only the lowest held button counts: while a latched 301 stays down, a newly pressed 302 is not
  // reported.
  for (std::int32_t found = kPadCodeBase + 1; found <= kPadCodeLast; ++found) {
    if ((buttons & PadCodeBit(found)) != 0) return report(found);
  }
  cell = 0;
  return 0;
}

std::string GetKeyName(std::int32_t keyIndex) {
  // Index 2 gives '1' and index 10 gives '9'; the 0 key is a table row.
  if (keyIndex >= 2 && keyIndex <= 10) return std::string(1, static_cast<char>('0' + keyIndex - 1));
  for (const KeyNameRow& row : kKeyNames) {
    if (row.index != keyIndex) continue;
    return row.localized ? LocalizeMessage(row.name) : WideToUtf8(std::u16string(row.name).c_str());
  }
  return "???";
}

std::string GetKeyAssignmentName(std::int32_t slot, bool keyboard) {
  if (slot < 0 || slot > 2) return "";
  const Game_SystemState& state = LiveSystemState();
  if (keyboard) return GetKeyName(KeyIndexOfCode(state.keyboardKeys[slot]));
  for (std::int32_t button = 1; button <= kPadButtonCount; ++button) {
    // The whole mask has to match, so one with two buttons set finds no name; 0x40 matches button
    // 3.
    if (state.padButtons[slot] == PadCodeBit(kPadCodeBase + button)) {
      std::u16string key = u"ボタン";
      // Decimal digits widen one to one into UTF-16; button 12 looks up the message key "ボタン12".
      for (const char digit : std::to_string(button)) key += static_cast<char16_t>(digit);
      return LocalizeMessage(key);
    }
  }
  return "";
}

}  // namespace GameRuntime
