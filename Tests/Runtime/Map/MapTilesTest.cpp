#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/MapRenderer.h"

namespace {

// Base chips of the test tileset and their flag words (tile index 32 + chip).
enum Chip : std::int32_t {
  kFree = 0,
  kWall = 1,           // 0xF
  kDown = 2,           // 0x1
  kLeft = 3,           // 0x2
  kRight = 4,          // 0x4
  kUp = 5,             // 0x8
  kQuarterUpLeft = 6,  // 0x20 | 0x8
  kSeeBelow = 7,       // 0x200
  kSeeBelowCell = 8,   // 0x10
  kWallSeeBelow = 9,   // 0xF | 0x200
  kCounter = 10,       // 0x80
  kTag5 = 11,
  kTag7 = 12,
  kTag3 = 13,
  kChipCount = 14,
  kOutsideTable = 500,  // index 532, past the table
};
constexpr std::int32_t kChipFlags[kChipCount] = {0, 0xF, 0x1, 0x2, 0x4, 0x8, 0x28, 0x200, 0x10, 0x20F, 0x80, 0, 0, 0};
constexpr std::int32_t kEmpty = 100000;
// Autotile 1 (index 1) blocks, autotile 2 (index 2) is free.
constexpr std::int32_t kWallAutotile = 201234;
constexpr std::int32_t kFreeAutotile = 300000;

class MapTilesTest : public MapTest {
 protected:
  // The map's tables: the empty cell with `emptyFlags`, autotile 1 a wall,
  // the chips above; tag 5, 7 and 3 on the tag chips.
  static void FillTables(Game_Map& map, std::int32_t emptyFlags = 0, std::uint8_t emptyTag = 0) {
    map.chipTable.assign(32 + kChipCount, 0);
    map.tagTable.assign(32 + kChipCount, 0);
    map.chipTable[0] = emptyFlags;
    map.tagTable[0] = emptyTag;
    map.chipTable[1] = 0xF;
    for (std::int32_t chip = 0; chip < kChipCount; ++chip)
      map.chipTable[static_cast<std::size_t>(32 + chip)] = kChipFlags[chip];
    map.tagTable[32 + kTag5] = 5;
    map.tagTable[32 + kTag7] = 7;
    map.tagTable[32 + kTag3] = 3;
  }
  static Cell On(std::int32_t value, std::int32_t layer = 0) { return Cell{layer, 1, 1, value}; }
};

// The tile index of a cell wraps into the map on both axes whatever the
// loop flags say; chips sit past the 32 entries of the empty cell and the
// autotiles.
TEST_F(MapTilesTest, TileIndexWrapsAndNumbersChipsAfterTheAutotiles) {
  Game_Map& map = LoadMap(3, 2, {{0, 0, 0, 7}, {1, 2, 1, 3104444}, {2, 1, 0, kEmpty}, {0, 2, 1, -5}});
  struct IndexCase {
    std::int32_t hx, hy, layer, index;
  };
  const IndexCase cases[] = {
      {0, 0, 0, 39}, {1, 1, 0, 39}, {6, 0, 0, 39}, {-6, -4, 0, 39}, {-1, -1, 1, 30}, {5, 3, 1, 30},
      {2, 0, 2, 0},  {2, 0, 1, 0},  {2, 0, 0, 32}, {0, 0, 3, -1},   {0, 0, -1, -1},  {4, 2, 0, -1},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hx << "," << c.hy << " layer " << c.layer);
    EXPECT_EQ(map.GetTileIndex(c.hx, c.hy, c.layer), c.index);
  }
  map.width = 0;  // an empty map has no tiles
  EXPECT_EQ(map.GetTileIndex(0, 0, 0), -1);
}

// A character's step over every kind of tile, direction and edge, on a map
// of 3 x 2 tiles (half-tile cells 0-5 by 0-3) with the tile of interest at
// tile (1, 1) unless a case says otherwise.
TEST_F(MapTilesTest, StepPassabilityTable) {
  struct StepCase {
    const char* name;
    std::vector<Cell> cells;
    std::int32_t hx, hy, dir, mode;
    bool expected;
    bool tall = false, loopX = false, loopY = false;
    std::int32_t emptyFlags = 0;
  };
  const StepCase cases[] = {
      {"free ground", {}, 2, 1, 0, 1, true},
      {"a wall under both feet", {On(kWall)}, 2, 1, 0, 1, false},
      {"a wall in the next tile", {On(kWall)}, 0, 1, 0, 1, true},
      {"straddling onto a wall", {On(kWall)}, 1, 1, 0, 1, false},
      {"a wall beside the head row only", {On(kWall)}, 2, 0, 0, 1, true},
      {"a tall character at -1 stands on row 0", {{0, 1, 0, kWall}}, 2, -1, 0, 1, false, true},
      {"a tall character at -1 on free ground", {{0, 1, 0, kWall}}, 0, -1, 0, 1, true, true},
      {"row -1 is outside for others", {}, 0, -1, 0, 1, false},
      {"the last column 2W-2", {}, 4, 1, 0, 1, true},
      {"column 2W-1 leaves a map that does not loop", {}, 5, 1, 0, 1, false},
      {"column 2W-1 on a looping map reads column 0", {}, 5, 1, 0, 1, true, false, true},
      {"a wall in column 0 seen across the loop", {{0, 0, 1, kWall}}, 5, 1, 0, 1, false, false, true},
      {"column -1", {}, -1, 1, 0, 1, false},
      {"row 2H-1 leaves a map that does not loop", {}, 0, 3, 0, 1, false},
      {"row 2H-1 on a vertical loop reads row 0", {}, 0, 3, 0, 1, true, false, false, true},
      // Half-tile steps: a direction bit blocks at the edge it names.
      {"down bit, feet on the upper half", {On(kDown)}, 2, 2, 2, 1, false},
      {"down bit, feet on the lower half", {On(kDown)}, 2, 1, 2, 1, true},
      {"down bit going up", {On(kDown)}, 2, 2, 8, 1, true},
      {"up bit, feet on the lower half", {On(kUp)}, 2, 1, 8, 1, false},
      {"up bit, feet on the upper half", {On(kUp)}, 2, 2, 8, 1, true},
      {"right bit inside the tile", {On(kRight)}, 2, 1, 6, 1, false},
      {"right bit in the left column when straddling", {On(kRight)}, 3, 1, 6, 1, false},
      {"right bit in the right column when straddling", {On(kRight)}, 1, 1, 6, 1, true},
      {"left bit inside the tile", {On(kLeft)}, 2, 1, 4, 1, false},
      {"left bit in the right column when straddling", {On(kLeft)}, 1, 1, 4, 1, false},
      {"left bit in the left column when straddling", {On(kLeft)}, 3, 1, 4, 1, true},
      {"no direction meets only the full block", {On(kDown)}, 2, 2, 0, 1, true},
      // Whole-tile steps: the direction bit blocks wherever the feet are.
      {"whole tiles, down bit", {On(kDown)}, 2, 1, 2, 2, false},
      {"whole tiles, down bit going up", {On(kDown)}, 2, 1, 8, 2, true},
      {"another step size keeps the common rules", {On(kRight)}, 2, 1, 6, 3, true},
      {"another step size still straddles", {On(kRight)}, 3, 1, 6, 3, false},
      // Quarter tiles: the quarter under each foot decides.
      {"quarter upper-left, feet on the upper half", {On(kQuarterUpLeft)}, 2, 1, 0, 1, false},
      {"quarter upper-left, feet on the lower half", {On(kQuarterUpLeft)}, 2, 2, 0, 1, true},
      {"quarter upper-left under the right foot only", {On(kQuarterUpLeft)}, 1, 1, 0, 1, false},
      {"quarter upper-left beside the left foot", {On(kQuarterUpLeft)}, 3, 1, 0, 1, true},
      {"quarter ignores the direction", {On(kQuarterUpLeft)}, 2, 2, 8, 1, true},
      {"quarter blocks the whole tile for whole-tile steps", {On(kQuarterUpLeft)}, 2, 2, 0, 2, false},
      // Layers: the topmost tile decides unless it lets the test look below.
      {"a wall on layer 2", {On(kWall, 2)}, 2, 1, 0, 1, false},
      {"look-through over a wall", {On(kWall), On(kSeeBelow, 1)}, 2, 1, 0, 1, false},
      {"look-through over free ground", {On(kSeeBelow, 1)}, 2, 1, 0, 1, true},
      {"look-through on layer 0", {On(kSeeBelow)}, 2, 1, 0, 1, true},
      {"look-through over a down bit", {On(kDown), On(kSeeBelow, 2)}, 2, 2, 2, 1, false},
      {"cell look-through over a wall does not matter to steps", {On(kWall), On(kSeeBelowCell, 1)}, 2, 1, 0, 1, true},
      {"a full block with look-through", {On(kWallSeeBelow, 1)}, 2, 1, 0, 1, false},
      {"all layers empty use the empty cell's flags", {On(kEmpty)}, 2, 1, 0, 1, false, false, false, false, 0xF},
      {"all layers empty, free empty cell", {On(kEmpty)}, 2, 1, 0, 1, true},
      {"an autotile uses its own flags", {On(kWallAutotile)}, 2, 1, 0, 1, false},
      {"a free autotile", {On(kFreeAutotile)}, 2, 1, 0, 1, true},
      {"a chip past the table", {On(kOutsideTable)}, 2, 1, 0, 1, false},
      {"a chip past the table under a look-through", {On(kOutsideTable), On(kSeeBelow, 1)}, 2, 1, 0, 1, false},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Map& map = LoadMap(3, 2, c.cells);
    FillTables(map, c.emptyFlags);
    map.loopX = c.loopX;
    map.loopY = c.loopY;
    EXPECT_EQ(map.IsPassable(c.hx, c.hy, c.dir, c.mode, c.tall), c.expected);
  }
}

// The single-cell test on the same map: it looks through 0x10 tiles as well
// and reads the quarter of the cell itself.
TEST_F(MapTilesTest, CellPassabilityTable) {
  struct CellCase {
    const char* name;
    std::vector<Cell> cells;
    std::int32_t hx, hy;
    bool expected;
    bool loopX = false;
    std::int32_t emptyFlags = 0;
  };
  const CellCase cases[] = {
      {"free ground", {}, 2, 2, true},
      {"a wall", {On(kWall)}, 3, 3, false},
      {"a direction bit does not block a cell", {On(kDown)}, 2, 3, true},
      {"cell look-through over a wall", {On(kWall), On(kSeeBelowCell, 1)}, 2, 2, false},
      {"cell look-through over free ground", {On(kSeeBelowCell, 1)}, 2, 2, true},
      {"cell look-through twice down to free ground", {On(kSeeBelowCell, 1), On(kSeeBelowCell, 2)}, 2, 2, true},
      {"look-through over a wall", {On(kWall), On(kSeeBelow, 2)}, 2, 2, false},
      {"a full block is tested before look-through", {On(kWallSeeBelow, 1)}, 2, 2, false},
      {"quarter upper-left, its own quarter", {On(kQuarterUpLeft)}, 2, 2, false},
      {"quarter upper-left, upper-right cell", {On(kQuarterUpLeft)}, 3, 2, true},
      {"quarter upper-left, lower-left cell", {On(kQuarterUpLeft)}, 2, 3, true},
      {"cell look-through down to a quarter", {On(kQuarterUpLeft), On(kSeeBelowCell, 1)}, 2, 2, false},
      {"the last cell of the map", {}, 5, 3, true},
      {"past the right edge", {}, 6, 0, false},
      {"past the right edge of a looping map", {{0, 0, 0, kWall}}, 6, 0, false, true},
      {"left of the map", {}, -1, 0, false},
      {"below the map", {}, 0, 4, false},
      {"all layers empty", {On(kEmpty)}, 2, 2, false, false, 0xF},
      {"a chip past the table", {On(kOutsideTable)}, 2, 2, false},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Map& map = LoadMap(3, 2, c.cells);
    FillTables(map, c.emptyFlags);
    map.loopX = c.loopX;
    EXPECT_EQ(map.IsCellPassable(c.hx, c.hy), c.expected);
  }
}

// A counter on layer 1 at tile (1, 1), cells (2-3, 2-3) of a 3 x 3 map: the
// search covers the cell, its row neighbours and the three cells below.
TEST_F(MapTilesTest, CounterSearchLooksBesideAndBelow) {
  struct CounterCase {
    const char* name;
    std::int32_t hx, hy;
    bool wholeTiles;
    bool expected;
  };
  const CounterCase cases[] = {
      {"on the counter", 2, 2, false, true},
      {"beside it on the row", 4, 2, false, true},
      {"the counter diagonally below-left", 4, 1, false, true},
      {"the counter diagonally below-right", 1, 1, false, true},
      {"the counter right below", 2, 1, false, true},
      {"the counter above", 2, 4, false, false},
      {"two cells away", 5, 2, false, false},
      {"whole tiles: on the counter", 3, 3, true, true},
      {"whole tiles: below it is not enough", 2, 1, true, false},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Map& map = LoadMap(3, 3, {{1, 1, 1, kCounter}});
    FillTables(map);
    GameBasicSettings().bytes[BasicSettings::kCharacterStep] = c.wholeTiles ? 1 : 0;
    EXPECT_EQ(map.IsCounterNear(c.hx, c.hy), c.expected);
  }
  GameBasicSettings().bytes[BasicSettings::kCharacterStep] = 0;
  CurrentMap().mapId = -1;
  EXPECT_FALSE(CurrentMap().IsCounterNear(2, 2));
}

// The tag under the feet: the first layer with a tag under either foot, the
// larger of the two.
TEST_F(MapTilesTest, TagUnderTheFeet) {
  struct TagCase {
    const char* name;
    std::vector<Cell> cells;
    std::int32_t hx, hy;
    std::uint8_t expected;
    std::uint8_t emptyTag = 0;
  };
  const TagCase cases[] = {
      {"both feet on a tag", {On(kTag5)}, 2, 1, 5},
      {"the tile under the head row only", {On(kTag5)}, 2, 0, 0},
      {"straddling two tags, the larger", {On(kTag5), {0, 2, 1, kTag7}}, 3, 1, 7},
      {"straddling a tag and none", {On(kTag7)}, 1, 1, 7},
      {"an upper layer first, even when smaller", {On(kTag7), On(kTag3, 2)}, 2, 1, 3},
      {"empty upper layers give the empty cell's tag", {On(kTag7)}, 2, 1, 4, 4},
      {"a chip past the table reads 0", {On(kOutsideTable)}, 2, 1, 0},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Map& map = LoadMap(3, 2, c.cells);
    FillTables(map, 0, c.emptyTag);
    EXPECT_EQ(map.GetTileTag(c.hx, c.hy), c.expected);
  }
  CurrentMap().mapId = -1;
  EXPECT_EQ(CurrentMap().GetTileTag(2, 1), 0);
}

TEST_F(MapTilesTest, ChipNumbersOfEventCommands) {
  struct ChipCase {
    std::int32_t chip, index;
    bool reported;
  };
  const ChipCase cases[] = {
      {0, 0, false},    {7, 7, false},    {8, 32, false}, {100, 124, false}, {-11, 8, false},
      {-34, 31, false}, {-20, 17, false}, {-1, 0, true},  {-10, 0, true},    {-35, 0, true},
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(c.chip);
    ErrorReport_Reset();
    EXPECT_EQ(ConvertChipNumber(c.chip), c.index);
    ASSERT_EQ(Reports(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(LastReport().lines[0], LocalizeMessage(u"チップ番号変換に失敗しました、開発者に連絡してください"));
      EXPECT_EQ(LastReport().lines[1], "Chip number being converted [" + std::to_string(c.chip) + "]");
    }
  }
}

// Autotile 2 (slot 1) of 4 frames at cell (1, 1) of layer 1 with shapes
// 1, 2, 3, 4 in its quarters, animation frame 7 (frame 3 of 4); pieces are
// worked out by hand from the autotile image's layout.
TEST_F(MapTilesTest, QuarterTileKinds) {
  LoadMap(2, 2, {{1, 1, 1, 301234}, {1, 0, 0, 200000}});
  Game_MapRenderer renderer;
  renderer.autotileFrames[0] = 4;
  renderer.autotileFrames[1] = 4;
  renderer.animationFrame = 7;
  struct QuarterCase {
    std::int32_t kind, hx, hy;
    bool detail;
    std::int32_t expected;
  };
  const QuarterCase cases[] = {
      {0, 2, 2, false, 2345},
      {0, 2, 2, true, 2},
      {0, 3, 2, true, 3},
      {0, 2, 3, true, 4},
      {0, 3, 3, true, 5},
      {1, 2, 2, false, 4},
      {2, 3, 3, false, 4},
      {3, 2, 2, false, -1},
      {3, 2, 2, true, 23},
      {3, 3, 2, true, 40},
      {3, 2, 3, true, 63},
      {3, 3, 3, true, 80},
      {4, 2, 2, false, 80},
      {5, 2, 2, false, 77},
      {9, 2, 2, false, 9},
      // All shapes 0 at frame 3 of 4: upper-left piece 6 and lower-right
      // piece 15, counted from 1 here.
      {3, 0, 0, true, 7},
      {3, 1, 1, true, 16},
      // Outside the map or the layers.
      {0, 4, 0, false, -1},
      {0, 0, -1, false, -1},
  };
  for (const QuarterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.hx << "," << c.hy << " detail " << c.detail);
    EXPECT_EQ(renderer.GetQuarterTile(c.kind, 77, c.hx, c.hy, 1, c.detail), c.expected);
  }
  EXPECT_EQ(renderer.GetQuarterTile(0, 0, 0, 0, 3, false), -1);
  renderer.autotileFrames[1] = 0;  // not loaded
  EXPECT_EQ(renderer.GetQuarterTile(1, 0, 2, 2, 1, false), 1);
  EXPECT_EQ(renderer.GetQuarterTile(3, 0, 2, 2, 1, true), -1);
}

// The frame count read for a cell is that of the autotile drawn in it, the
// slot cell / 100000 - 2 as the map's drawing takes it. Taking cell / 100000
// itself would read the autotile two slots on, and for the last two
// autotiles a count past the table's 31 entries.
TEST_F(MapTilesTest, QuarterTileFramesAreThoseOfTheAutotileDrawn) {
  LoadMap(2, 2, {{1, 0, 0, 200000}, {1, 1, 0, 3200000}, {1, 0, 1, 3000000}});
  Game_MapRenderer renderer;
  for (std::size_t slot = 0; slot < renderer.autotileFrames.size(); ++slot)
    renderer.autotileFrames[slot] = static_cast<std::int32_t>(slot) + 1;
  EXPECT_EQ(renderer.GetQuarterTile(2, 0, 0, 0, 1, false), 1);   // first autotile
  EXPECT_EQ(renderer.GetQuarterTile(2, 0, 2, 0, 1, false), 31);  // last autotile
  EXPECT_EQ(renderer.GetQuarterTile(2, 0, 0, 2, 1, false), 29);
  EXPECT_EQ(renderer.GetQuarterTile(4, 0, 2, 0, 1, false), 31 * 20);
}

}  // namespace
