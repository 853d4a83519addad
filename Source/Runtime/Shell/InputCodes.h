// Keys and pad buttons by number, as event commands and engine values name
// them: a keyboard key is 100 + its key index (100-355), pad button n is
// 300 + n (301-315 can be tested). Also the display names of keys and of the
// three assignable game keys.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

inline constexpr std::int32_t kKeyCodeBase = 100;
inline constexpr std::int32_t kKeyCodeFirst = 100;
inline constexpr std::int32_t kKeyCodeLast = 355;
inline constexpr std::int32_t kPadCodeBase = 300;
inline constexpr std::int32_t kPadCodeLast = 315;    // the last button that can be held
inline constexpr std::int32_t kPadCodeStored = 320;  // the last code an assignment takes
// The key mask bit of pad code 301-320.
inline constexpr std::int32_t PadCodeBit(std::int32_t code) { return 0x10 << (code - kPadCodeBase - 1); }

// The key index (0-255) of a keyboard key code, -1 for a code outside
// 100-355. Assignments may come from save data, so every table look-up goes
// through this.
std::int32_t KeyIndexOfCode(std::int32_t code);
// Whether the key of an assigned key code is held in a 256-entry table; a
// code outside the table holds nothing.
bool IsAssignedKeyHeld(const std::uint8_t keys[256], std::int32_t code);

// A keyboard key code held in the input state's keys, or 0. A code of
// 100-355 tests that key. Any other code asks for any key: the first held of
// key indexes 2-146 (Enter, Space, the Shift keys, Backspace, Caps Lock and
// Kana left out); with `restart` or `newOnly` only a key newly pressed and
// other than the one in `*lastKey` is taken, and `*lastKey` keeps its index
// when `restart` is set. `restart` clears `*lastKey` first.
std::int32_t GetKeyboardKeyCode(bool restart, bool newOnly, std::int32_t* lastKey, std::int32_t code);
// Pad buttons from the input state's button mask, by code: 301-315 test one
// button, 300 and 316-320 always read 0, other codes report the lowest
// button held (0 when none). `latch` keeps the reported code in
// `*lastCode`, and while that button stays down it is not reported again;
// with neither `latch` nor `newOnly` the cell is cleared first.
std::int32_t GetPadButtonCode(bool latch, bool newOnly, std::int32_t* lastCode, std::int32_t code);

// What the player is shown for key index 0-255 (a code minus 100), in the
// current message language; keys without a name read "???".
std::string GetKeyName(std::int32_t keyIndex);
// The display name of a game key's assignment (slot 0 confirm, 1 cancel,
// 2 sub) in the live system state: its key's name, or its pad button as
// "Button n"; empty for a pad mask that is not one button 1-15, or another slot.
std::string GetKeyAssignmentName(std::int32_t slot, bool keyboard);

}  // namespace GameRuntime
