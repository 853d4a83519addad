// The current map, its characters and the party, as far as the variable
// layer reads and writes them: positions, directions, image numbers and
// graphic files of map events, the party leader and the followers, and the
// map's size, loop flags and scroll position.
//
// Minimal: no map loading, tiles, passability, drawing, move routes or event
// pages yet; MovePrecise moves without passability checks, RefreshPage only
// counts its calls, FaceTowardPlayer turns without checking the way is free
// and RefreshEventPages only brings the parallel common events up to date.
// These records grow into the full map and character model in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Data/EventData.h"
#include "Runtime/Data/Tileset.h"
#include "Runtime/Event/Interpreter.h"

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
  bool directionFixed = false;
  bool routeRunning = false;  // a move route is being carried out
};

class Game_Event : public Game_Character {
 public:
  void RefreshPage(std::int32_t flag) override;
  // Minimal: turns to the leader along the larger distance, ignoring loops.
  void FaceTowardPlayer();
  std::int32_t refreshCount = 0;

  std::vector<EventPage> pages;
  std::int32_t activePage = -1;
  // The active page's command list and start trigger (1 auto start) as they
  // were copied when the page became active.
  std::vector<EventCommand> activeCommands;
  std::uint8_t activeTrigger = 0;
  std::uint8_t startRequest = 0;
  std::int32_t eraseCounter = -1;  // -1 while the event is not erased
  std::uint8_t turnedToPlayer = 0;
  std::int16_t savedDirection = 2;
  // The interpreter of a parallel page; empty otherwise.
  std::vector<Game_Interpreter> interpreters;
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

  // Refreshes every map event's page and brings the parallel common events
  // up to date.
  void RefreshEventPages();
  // One frame: the step counter back to 0, then every parallel page of an
  // event that is not erased runs a frame (restarted with its page's list
  // when idle). Minimal: no event movement or animation yet.
  void Update();

  // Set before every dispatched command; the idle main interpreter then
  // refreshes every page before it looks for work.
  std::uint8_t pageRefresh = 0;
  std::int32_t remainingScrollX = 0;  // a smooth scroll holds while above 0
  std::int32_t remainingScrollY = 0;
  // Per axis (0 vertical, 1 horizontal): two parameters, remaining frames
  // and the direction sign.
  struct ShakeAxis {
    std::int32_t parameters[2] = {};
    std::int32_t remaining = 0;
    std::int32_t sign = 1;
  };
  ShakeAxis shake[2];
  // The loaded tilesets and the one the map uses: its record (image names
  // included), its per-tile settings as the chip table with a saved copy,
  // and its tag table.
  TilesetList tilesets;
  std::int32_t tilesetNumber = 0;
  Tileset tileset;
  std::vector<std::int32_t> chipTable;
  std::vector<std::int32_t> savedChipTable;
  std::vector<std::uint8_t> tagTable;
  std::uint8_t redraw = 0;
  std::uint8_t tilesetReload = 0;
  std::uint8_t extraReload = 0;
  // Parallel common events; kept across map changes.
  std::vector<ParallelCommonRunner> runners;
};

// The party: the leader and up to five followers.
struct Game_Party {
  Game_Character leader;
  std::vector<Game_Character> followers;
  // Member 0 is the leader, member k follower k - 1; null beyond the followers.
  Game_Character* Member(std::int32_t member);
};

// A chip number as event commands write it, turned into a tile index: 0-7
// stay, 8 and above move up by 24 past the autotile slots, -11 to -34 name
// autotiles 8-31; any other number is reported and gives 0.
std::int32_t ConvertChipNumber(std::int32_t chip);

Game_Map& CurrentMap();
Game_Party& GameParty();
// The map and the party back to empty. For tests.
void GameMap_ResetForTests();

}  // namespace GameRuntime
