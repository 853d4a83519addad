// Everything about the map the party is on. Game_Map holds a copy of the
// map file, the per-tile flag and tag tables taken from its tileset, one
// live object per map event, the runners of common events that run beside
// the game, whether each axis wraps around, where the view stands and how
// it is moving (scroll, shake, zoom). Its tile queries answer movement and
// event commands. The characters (events, leader, followers) keep their
// positions, facing, image numbers and graphic files here as well.
//
// Map events are in MapEvent.h, the party in Party.h. The map's music is
// chosen but not played until the sound manager can play.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Data/EventData.h"
#include "Runtime/Data/MapData.h"
#include "Runtime/Data/Tileset.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/Character.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Map/Party.h"

namespace GameRuntime {

class SaveDataCursor;

// Flag-word bits of a tile index.
enum TileFlag : std::int32_t {
  kTileBlockDown = 0x1,   // quarter tiles: the lower-right quarter
  kTileBlockLeft = 0x2,   // the lower-left quarter
  kTileBlockRight = 0x4,  // the upper-right quarter
  kTileBlockUp = 0x8,     // the upper-left quarter
  kTileBlockAll = 0xF,
  kTileSeeBelowCell = 0x10,  // the single-cell test looks at the layer below
  kTileQuarters = 0x20,      // the four bits block quarters, not directions
  kTileBush = 0x40,
  kTileCounter = 0x80,
  kTileMiddlePass = 0x100,
  kTileSeeBelow = 0x200,  // every test looks at the next layer below
};

class Game_Map {
 public:
  static constexpr std::int32_t kFrameCounterPeriod = 2400000;
  // A shake duration of this or more never runs out.
  static constexpr std::int32_t kEndlessShake = 100000;

  // Empty, with one default tileset, and Reset.
  Game_Map();

  // No map: id -1, scroll 0, zoom at 100 percent about 0, 0, no shake,
  // frame counter 0, no events, no parallel runners. The map contents, the
  // tables, the loop flags, the scroll motion and the shake offsets stay.
  void Reset();
  // Sets up map `mapId` (a row of system-database type 0) from its file.
  // A map file that cannot be read sets the game mode to quit.
  void Setup(std::int32_t mapId);
  // Reads the map file again and takes only its tile layers.
  void ReloadTileLayers(std::int32_t mapId);
  // Refreshes every map event's page and brings the parallel common events
  // up to date (only while a map is shown); clears the refresh request.
  void RefreshEventPages();
  // After a load has read the map, the variables and the party: every map
  // event takes up the page the loaded variables choose, keeping its saved
  // record of save version `savedVersion` (Game_Event::ResumeAfterLoad).
  void ResumeEventsAfterLoad(std::int32_t savedVersion);
  // One frame: the step counter back to 0, a pending page refresh, the
  // scroll, shake and zoom steps, each map event, then the frame counter.
  void Update();
  // Asks for the BGM and BGS that the map's settings name.
  void PlayMapBgm();

  // ---- Save record (MapRecord.cpp) ----
  // Writes the map's section of save data at the cursor (a measuring pass
  // only advances it). With `layersLeftOut` the tile layers are replaced by
  // the single value -1 and come back from the map file on load. True.
  bool WriteSave(SaveDataCursor& cursor, bool layersLeftOut) const;
  // Reads a section of any save version (the cursor's) into this map.
  // `apply` is set for a load into the running game: the map file is set
  // up first, and a save holding more events than that file now has is
  // reported. A cut record, or a count too large for the bytes left, gives
  // false and raises the cursor's short-data flag; what was read stays.
  bool ReadSave(SaveDataCursor& cursor, bool apply);

  // What the map's settings ask to play for one kind (0 BGM, 1 BGS).
  struct SoundChoice {
    enum Source { kNone, kEntry, kFile };
    Source source = kNone;
    std::int32_t entry = -1;  // kEntry: a row of the kind's sound type, -1 stop
    std::string fileName;     // kFile
  };
  SoundChoice GetMapSound(std::int32_t kind);

  std::int32_t GetWidth() const { return width; }
  std::int32_t GetHeight() const { return height; }

  // ---- Tile queries (half-tile coordinates) ----
  // The tile index of a cell: value + 32 for a chip of the base tileset,
  // value / 100000 - 1 for the empty cell (0) and the autotiles (1-31). The
  // cell is wrapped into the map whatever the loop flags; -1 for a layer
  // outside 0-2, an empty map or a negative tile value.
  std::int32_t GetTileIndex(std::int32_t hx, std::int32_t hy, std::int32_t layer) const;
  // Whether a character at (hx, hy) may cross its edge in direction `dir`;
  // mode is the step size in half tiles (1 or 2), `tall` lets the character
  // stand with its upper row above the map.
  bool IsPassable(std::int32_t hx, std::int32_t hy, std::int32_t dir, std::int32_t mode, bool tall) const;
  // Whether the one half-tile cell is free.
  bool IsCellPassable(std::int32_t hx, std::int32_t hy) const;
  // Whether a counter tile lies at the cell or beside or below it.
  bool IsCounterNear(std::int32_t hx, std::int32_t hy) const;
  // The tag number under the feet of a character at (hx, hy).
  std::uint8_t GetTileTag(std::int32_t hx, std::int32_t hy) const;

  // ---- Scrolling, shake and zoom ----
  // Starts a scroll by dx, dy quarter pixels (positive: right, down) at
  // speed 0-15 (8 covers the distance at once).
  void StartScroll(std::int32_t dx, std::int32_t dy, std::int32_t speed);
  void UpdateScroll();
  void UpdateShake();
  // The shake offsets in pixels from the shake state.
  void UpdateShakeOffsets();
  void UpdateZoom();

  // The event with the given id, or null.
  Game_Event* FindEvent(std::int32_t eventId);

  // The tileset in use and the map file's contents.
  std::int32_t tilesetNumber = 0;
  Tileset tileset;  // its image files are the base tileset and the 31 autotiles
  MapData mapData;
  std::int32_t mapId = -1;  // a row of system-database type 0, -1 none
  std::int32_t width = 0;   // tiles, from the map header
  std::int32_t height = 0;
  std::int32_t scrollX = 0;  // quarter pixels, the view's top-left corner
  std::int32_t scrollY = 0;
  // Scroll motion: directions (4 or 6, 8 or 2), distances still to go and
  // steps per frame, quarter pixels.
  std::int32_t scrollDirectionX = 0;
  std::int32_t scrollDirectionY = 0;
  std::int32_t remainingScrollX = 0;
  std::int32_t remainingScrollY = 0;
  std::int32_t scrollStepX = 4;
  std::int32_t scrollStepY = 4;
  // Set before every dispatched command and by variable changes; the next
  // update (or the idle main interpreter) refreshes every page first.
  std::uint8_t pageRefresh = 0;
  // Per tile index: the flag words (commands change single entries), the
  // tileset's own copy to restore them from, and the tag numbers.
  std::vector<std::int32_t> chipTable;
  std::vector<std::int32_t> savedChipTable;
  std::vector<std::uint8_t> tagTable;
  std::vector<Game_Event> events;
  // Parallel common events; made at the first set-up, kept across maps.
  std::vector<ParallelCommonRunner> runners;
  std::int32_t frameCounter = 0;  // map updates modulo kFrameCounterPeriod
  bool loopX = false;
  bool loopY = false;
  std::int32_t shakeOffsetX = 0;  // pixels, derived each frame
  std::int32_t shakeOffsetY = 0;
  // Per axis (0 vertical, 1 horizontal): power and speed (parameters 0 and
  // 1, powers of two), frames left, the direction sign (+1 or -1) and the
  // offset in 1/2048 of a chip.
  struct ShakeAxis {
    std::int32_t parameters[2] = {};
    std::int32_t remaining = 0;
    std::int32_t sign = 1;
    std::int32_t offset = 0;
  };
  ShakeAxis shake[2];
  std::vector<std::int32_t> reserved;  // carried in save data only
  TilesetList tilesets;
  // Centres in game-screen pixels, percentages with 100 for none.
  struct Zoom {
    std::int32_t targetX = 0, startX = 0;
    std::int32_t targetY = 0, startY = 0;
    std::int32_t targetPercent = 100, startPercent = 100;
    std::int32_t totalFrames = 0, framesLeft = 0;
    std::int32_t centerX = 0, centerY = 0, percent = 100;
  };
  Zoom zoom;
  std::map<std::string, std::int32_t> eventNames;  // name -> the last event id of that name
  std::uint8_t redraw = 0;
  std::uint8_t tilesetReload = 0;
  std::uint8_t extraReload = 0;

 private:
  // The topmost tile index at or below `layer` that is not the empty cell
  // (0 when all are empty); `layer` is left on the layer found.
  std::int32_t TopmostIndex(std::int32_t hx, std::int32_t hy, std::int32_t& layer) const;
  void SetupPanorama();
};

// A chip number as event commands write it, turned into a tile index: 0-7
// stay, 8 and above move up by 24 past the autotile slots, -11 to -34 name
// autotiles 8-31; any other number is reported and gives 0.
std::int32_t ConvertChipNumber(std::int32_t chip);

Game_Map& CurrentMap();
// A half-tile coordinate worked out in 64 bits (a tile doubled, a place
// read from a value) as an int. A place far off the map (a tile doubled
// past the int range, or a half tile so near its ends that the neighbour
// to its right or below would wrap) is moved by whole spans of a map of
// `tiles` tiles towards it: the tile layers repeat every span, so it names
// the same cell, and it stays off the map on its own side.
std::int32_t HalfTileNear(std::int64_t half, std::int32_t tiles);
// The same for a map whose size is not known yet (the one a transfer goes
// to): the place is held to the int range as a whole tile's half, so that
// one far to the right or below still lies past the map's end and one far
// to the left or above still before its start.
std::int32_t HalfTileHeld(std::int64_t half);
// Where a figure standing on a half tile is, in quarter pixels of tiles
// `tile` pixels wide, in 64 bits: far off the map it lies outside the int
// range, and no figure's pixel place ever equals it.
std::int64_t QuarterOfHalfTile(std::int32_t half, std::int32_t tile);
// Brings a half tile off a looping map of `tiles` tiles onto it by whole
// spans in one step, and moves the pixel place (and the view's scroll,
// when given) by as many map widths, held to the int range.
void WrapOntoLoopingSpan(std::int32_t& half, std::int32_t& precise, std::int32_t* scroll, std::int32_t tiles,
                         std::int32_t tile);
// A distance along a looping axis whose whole length is `span`, taken the
// short way round: the value in -span/2 .. span/2 that differs from
// `distance` by whole spans (a half span stays as it is on its sign). Any
// span of 0 or less leaves the distance alone.
std::int64_t ShortWayRound(std::int64_t distance, std::int64_t span);
// `value` brought into 0 .. span - 1 by whole spans (left alone when the
// span is 0 or less).
std::int64_t IntoSpan(std::int64_t value, std::int64_t span);
// The map's scroll position in whole pixels, as the ground is drawn: the
// pixel at or before the quarter-pixel position, so that a figure standing
// on a tile keeps the same place on it whatever the scroll's sign.
std::int32_t ScrollPixel(std::int32_t quarter);
std::int64_t ScrollPixel(std::int64_t quarter);
// Where a linear motion from `start` to `target` stands with `remaining`
// of `total` frames left: target - (target - start) * remaining / total,
// truncated, in 64 bits and held to the int range. A motion given no
// frames or fewer (remaining 0 or below) stands at its target, as the
// steps that count it down show it, never past it.
std::int32_t MotionValue(std::int32_t target, std::int32_t start, std::int32_t remaining, std::int32_t total);
// The chip size in pixels: the tile size the start-up took from Game.dat
// (16, 32, 40 or 48; 32 when Game.dat holds another value).
std::int32_t MapChipSize();
// The game screen in game pixels, as the start-up fixed it.
std::int32_t MapViewWidth();
std::int32_t MapViewHeight();

// The test-play data reload: common events (prepared again), databases and
// tilesets read again, and the current map set up anew with its music, the
// view kept.
void ReloadGameData();

// The map and the party back to empty. For tests.
void GameMap_ResetForTests();

}  // namespace GameRuntime
