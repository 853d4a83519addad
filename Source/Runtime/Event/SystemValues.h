// Numbered access to the runtime's own settings and state for events:
// ints at ids 9,000,000 + n and texts at 9,900,000 + n. An unused number
// gives -1 or an empty text, and writing it changes nothing.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class Game_Map;
class Game_Player;
class Game_SystemState;
class Game_Variables;

// The map, party and system state that values of a system state read and
// write: those of the save whose snapshot holds the state (a value read
// from or written into a save), else the running game's (also for null).
struct HeldGame {
  Game_Map* map;
  Game_Player* party;
  Game_SystemState* state;
};
HeldGame GameHolding(const Game_SystemState* state);

// Values read from `store`'s system state; 0 when it has none.
std::int32_t GetSystemValue(Game_Variables& store, std::int32_t n);
// Only master volumes and map scrolling check that `store` is the live one;
// the other outward effects always act on the running game.
void SetSystemValue(Game_Variables& store, std::int32_t n, std::int32_t value);
// Texts of the game that holds `of` (GameHolding).
std::string GetSystemString(std::int32_t n, const Game_SystemState* of = nullptr);
// Always returns the empty string.
std::string SetSystemString(std::int32_t n, const std::string& text, const Game_SystemState* of = nullptr);

}  // namespace GameRuntime
