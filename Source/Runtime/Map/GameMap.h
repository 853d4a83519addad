// The current map, its characters and the party, as far as the variable
// layer reads and writes them: positions, directions, image numbers and
// graphic files of map events, the party leader and the followers, and the
// map's size, loop flags and scroll position.
//
// Minimal: no map loading, tiles, passability, drawing, move routes or event
// pages yet; MovePrecise moves without passability checks and RefreshPage
// only counts its calls. These records grow into the full map and character
// model in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class Game_Character {
 public:
  virtual ~Game_Character() = default;
  // Makes the page whose conditions hold the active one; map events only.
  virtual void RefreshPage(std::int32_t /*flag*/) {}

  // Minimal: moves the precise offset by the amounts without passability checks.
  void MovePrecise(std::int32_t dx, std::int32_t dy);
  // Sets the graphic file and marks the chip images for reloading.
  void SetGraphicFile(const std::string& name);
  // True while the precise position differs from the tile position; also
  // stores the result in the moving flag.
  bool UpdateMovingFlag(std::int32_t tileSize);

  std::int32_t id = 0;          // map-event id; the party uses negative ids
  std::int32_t x = 0;           // half tiles
  std::int32_t y = 0;
  std::int32_t height = 0;      // subtracted from the screen y
  std::int16_t direction = 2;   // numpad digit
  bool eightDirections = false;
  std::int32_t preciseX = 0;    // offset inside the tile
  std::int32_t preciseY = 0;
  std::int32_t precisePosX = 0; // absolute precise position
  std::int32_t precisePosY = 0;
  std::uint8_t imageNumber = 0; // system-database type 9 entry, 255 none
  bool moving = false;
  std::string graphicFile;
  bool chipReloadPending = false;
};

class Game_Event : public Game_Character {
 public:
  void RefreshPage(std::int32_t flag) override;
  std::int32_t refreshCount = 0;
};

class Game_Map {
 public:
  // The event with the given id, or null.
  Game_Event* FindEvent(std::int32_t eventId);

  std::int32_t mapId = -1;      // -1 none
  std::int32_t width = 0;       // tiles
  std::int32_t height = 0;
  bool loopX = false;
  bool loopY = false;
  std::int32_t scrollX = 0;     // quarter pixels
  std::int32_t scrollY = 0;
  std::vector<Game_Event> events;
};

// The party: the leader and up to five followers.
struct Game_Party {
  Game_Character leader;
  std::vector<Game_Character> followers;
  // Member 0 is the leader, member k follower k - 1; null beyond the followers.
  Game_Character* Member(std::int32_t member);
};

Game_Map& CurrentMap();
Game_Party& GameParty();
// The map and the party back to empty. For tests.
void GameMap_ResetForTests();

}  // namespace GameRuntime
