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

// The map and party whose values a system state reads: those of the save
// whose snapshot holds the state (a value read from a save), else the
// running game's (also for null).
struct HeldGame {
  Game_Map* map;
  Game_Player* party;
};
HeldGame GameHolding(const Game_SystemState* state);

// Values read from `store`'s system state; 0 when it has none.
std::int32_t GetSystemValue(Game_Variables& store, std::int32_t n);
// Values go into `store`'s system state; what reaches the running game
// beyond it (the map scroll, the playing music, the mouse, the window, the
// random source, a download, the restart kind) is done only for the live
// store, so that a value written into a save changes only the save.
void SetSystemValue(Game_Variables& store, std::int32_t n, std::int32_t value);
// The strings the system state holds (26, 27, 30, 31, 33, 34) are `store`'s
// own, as its values are, and a save's party graphics (10-15) read from the
// save; the others belong to the running game, and only the live store
// writes them (a save's store leaves them alone).
std::string GetSystemString(Game_Variables& store, std::int32_t n);
// Always returns the empty string.
std::string SetSystemString(Game_Variables& store, std::int32_t n, const std::string& text);
// The same on the live store.
std::string GetSystemString(std::int32_t n);
std::string SetSystemString(std::int32_t n, const std::string& text);

}  // namespace GameRuntime
