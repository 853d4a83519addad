// The engine values (VariableId 9,000,000 + n) and engine strings
// (9,900,000 + n): the runtime's own settings and state as event commands
// read and set them. Numbers without a meaning read -1 (values) or the
// empty string and ignore writes.
#pragma once

#include <cstdint>
#include <string>

class Game_Variables;

// Values read from `store`'s system state; 0 when it has none.
std::int32_t GetSystemValue(Game_Variables& store, std::int32_t n);
// Writes whose effect reaches the map, the sound, the mouse, the window or
// the download act only for the live store where they say so.
void SetSystemValue(Game_Variables& store, std::int32_t n, std::int32_t value);
std::string GetSystemString(std::int32_t n);
// Always returns the empty string.
std::string SetSystemString(std::int32_t n, const std::string& text);
