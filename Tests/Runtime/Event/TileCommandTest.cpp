// The map tile placement command on a small map: the autotile shapes worked
// out by hand for lone cells, blocks, the map's edge and reshaped
// neighbours; clipping and refused placements; the tile numbers of
// literals and of variables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Support/CommandListBuilder.h"

namespace {

using testsupport::CommandListBuilder;

constexpr std::int32_t kEmpty = 100000;  // autotile slot 0: the empty cell
constexpr std::int32_t kWidth = 6, kHeight = 5;

class TileCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({20, 0});
    ResetLiveVariables();
    Game_Map& map = CurrentMap();
    map.width = kWidth;
    map.height = kHeight;
    for (auto& layer : map.mapData.layers) layer.assign(kWidth, std::vector<std::int32_t>(kHeight, kEmpty));
    map.chipTable.assign(64, 0);
    SetVersion(10000, 1);
  }

  static void SetVersion(std::int16_t version, std::int32_t utf8) {
    std::vector<std::int16_t>& values = GameBasicSettings().int16s;
    if (values.size() <= BasicSettings::kCompatibilityVersion) values.resize(BasicSettings::kCompatibilityVersion + 1);
    values[BasicSettings::kCompatibilityVersion] = version;
    GameBasicSettings().utf8Flag = utf8;
  }
  // Places `tile` on layer argument `layer` (1-3) over w x h cells at (x, y).
  static void Place(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::int32_t tile) {
    CommandListBuilder list;
    list.Add(242, {layer, x, y, w, h, tile});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
  }
  static std::int32_t Cell(std::int32_t x, std::int32_t y, std::int32_t layer = 0) {
    return CurrentMap().mapData.layers[layer][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
  }
  // Every cell of layer 0, row by row.
  static std::vector<std::int32_t> Rows() {
    std::vector<std::int32_t> cells;
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) cells.push_back(Cell(x, y));
    return cells;
  }
};

TEST_F(TileCommandTest, QuarterShapesFromTheNeighbours) {
  // Nine flags in reading order around the cell, the cell itself fifth.
  struct Case {
    const char* what;
    bool same[9];
    std::int32_t code;
  };
  const Case cases[] = {
      {"alone", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"the centre is not read", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
      {"surrounded", {1, 1, 1, 1, 0, 1, 1, 1, 1}, 4444},
      {"only above", {0, 1, 0, 0, 0, 0, 0, 0, 0}, 1100},
      {"only left", {0, 0, 0, 1, 0, 0, 0, 0, 0}, 2020},
      {"above and left, no corner", {0, 1, 0, 1, 0, 0, 0, 0, 0}, 3120},
      {"above and left with the corner", {1, 1, 0, 1, 0, 0, 0, 0, 0}, 4120},
      {"a corner alone joins nothing", {1, 0, 1, 0, 0, 0, 1, 0, 1}, 0},
      {"below and right with the corner", {0, 0, 0, 0, 0, 1, 0, 1, 1}, 214},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ComputeAutotileShape(c.same), c.code);
  }
}

TEST_F(TileCommandTest, AutotilesJoinInsideTheRectangleAndAlongItsRing) {
  // A 3 x 3 block of autotile 2 at (1, 1), a lone one at the right edge,
  // and one of slot 0 below the block's corner, which is written but never
  // reshaped (and leaves the corner's shape alone).
  Place(1, 1, 1, 3, 3, 2);
  Place(1, 5, 1, 1, 1, 2);
  Place(1, 4, 4, 1, 1, 0);
  const std::int32_t e = kEmpty, a = 300000;
  // clang-format off
  const std::vector<std::int32_t> block = {
      e, e,        e,        e,        e,      e,
      e, a + 214,  a + 2244, a + 2041, e,      a + 202,
      e, a + 1414, a + 4444, a + 4141, e,      e,
      e, a + 1402, a + 4422, a + 4120, e,      e,
      e, e,        e,        e,        104444, e,
  };
  // clang-format on
  EXPECT_EQ(Rows(), block);

  // A base chip in the block's middle reshapes the eight cells around it;
  // the chip itself is no autotile.
  Place(1, 2, 2, 1, 1, 8);  // editor chip 8 is the first base chip
  // clang-format off
  const std::vector<std::int32_t> holed = {
      e, e,        e,        e,        e,      e,
      e, a + 213,  a + 2222, a + 2031, e,      a + 202,
      e, a + 1111, 0,        a + 1111, e,      e,
      e, a + 1302, a + 2222, a + 3120, e,      e,
      e, e,        e,        e,        104444, e,
  };
  // clang-format on
  EXPECT_EQ(Rows(), holed);
}

TEST_F(TileCommandTest, TheMapEdgeCountsAsJoinedAndClipsTheRectangle) {
  const std::int32_t e = kEmpty, a = 300000;
  // Reaching past the right and bottom edges: only (4..5, 3..4) is filled.
  Place(1, 4, 3, 5, 5, 2);
  // A lone cell in the top-left corner joins the two edges it touches.
  Place(1, 0, 0, 1, 1, 2);
  // clang-format off
  const std::vector<std::int32_t> expected = {
      a + 4120, e, e, e, e,        e,
      e,        e, e, e, e,        e,
      e,        e, e, e, e,        e,
      e,        e, e, e, a + 214,  a + 2244,
      e,        e, e, e, a + 1414, a + 4444,
  };
  // clang-format on
  EXPECT_EQ(Rows(), expected);
}

// On a looping axis the map goes on across its edge: the cells beyond it
// are those of the far side, as the map is drawn, so shapes join or part
// with them and the ring of reshaped cells runs on across the edge. An
// axis that does not loop still counts its edge as joined.
TEST_F(TileCommandTest, LoopingAxesJoinAcrossTheMapsEdge) {
  const std::int32_t a = 300000;
  Game_Map& map = CurrentMap();
  map.loopX = true;
  Place(1, 0, 2, 1, 1, 2);
  EXPECT_EQ(Cell(0, 2), a);  // the far column is empty
  Place(1, 5, 2, 1, 1, 2);
  EXPECT_EQ(Cell(5, 2), a + 202);   // joined on the right, across the edge
  EXPECT_EQ(Cell(0, 2), a + 2020);  // reshaped from across the edge
  Place(1, 2, 0, 1, 1, 2);
  EXPECT_EQ(Cell(2, 0), a + 1100);  // the top does not loop

  for (auto& layer : map.mapData.layers) layer.assign(kWidth, std::vector<std::int32_t>(kHeight, kEmpty));
  map.loopX = false;
  map.loopY = true;
  Place(1, 3, 4, 1, 1, 2);
  EXPECT_EQ(Cell(3, 4), a);
  Place(1, 3, 0, 1, 1, 2);
  EXPECT_EQ(Cell(3, 0), a + 1100);
  EXPECT_EQ(Cell(3, 4), a + 11);
  Place(1, 0, 2, 1, 1, 2);
  EXPECT_EQ(Cell(0, 2), a + 2020);  // the left edge does not loop

  // Both axes: a block across the corner joins into one.
  for (auto& layer : map.mapData.layers) layer.assign(kWidth, std::vector<std::int32_t>(kHeight, kEmpty));
  map.loopX = true;
  Place(1, 0, 0, 1, 1, 2);
  Place(1, 5, 4, 1, 1, 2);
  Place(1, 5, 0, 1, 1, 2);
  Place(1, 0, 4, 1, 1, 2);
  // The four corners make one 2 x 2 block whose top-left cell is (5, 4).
  EXPECT_EQ(Cell(5, 4), a + 214);
  EXPECT_EQ(Cell(0, 4), a + 2041);
  EXPECT_EQ(Cell(5, 0), a + 1402);
  EXPECT_EQ(Cell(0, 0), a + 4120);
}

TEST_F(TileCommandTest, PlacementsOutsideTheMapOrTablesChangeNothing) {
  struct Case {
    const char* what;
    std::int32_t layer, x, y, tile;
  };
  const Case cases[] = {
      {"layer 0", 0, 1, 1, 2},     {"layer 4", 4, 1, 1, 2},          {"left of the map", 1, -1, 1, 2},
      {"right of it", 1, 6, 1, 2}, {"below it", 1, 1, 5, 2},         {"above it", 1, 1, -1, 2},
      {"past the tile table", 1, 1, 1, 40},  // chip 40 is tile index 64 of 64
  };
  const std::vector<std::int32_t> untouched = Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place(c.layer, c.x, c.y, 2, 2, c.tile);
    EXPECT_EQ(Rows(), untouched);
  }
  // A negative number from a variable is no tile either.
  Store().variableSets[0][3] = -5;
  Place(1, 1, 1, 1, 1, 2000003);
  EXPECT_EQ(Rows(), untouched);
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(TileCommandTest, TileNumbersOfLiteralsAndVariables) {
  struct Case {
    const char* what;
    std::int16_t version;
    std::int32_t utf8;
    std::int32_t argument, variable;
    std::int32_t cell;
  };
  const Case cases[] = {
      {"editor autotile -11 is slot 8", 10000, 1, -11, 0, 900000},
      {"editor chip 9 is base chip 1", 10000, 1, 9, 0, 1},
      {"variable 17 is autotile 17", 10000, 1, 2000003, 17, 1800000},
      {"variable 17 of old data is base chip 1", 229, 1, 2000003, 17, 1},
      {"variable 17 of data not in UTF-8", 10000, 0, 2000003, 17, 1},
      {"variable 15 of old data stays an autotile", 229, 1, 2000003, 15, 1600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetVersion(c.version, c.utf8);
    Store().variableSets[0][3] = c.variable;
    Place(3, 2, 2, 1, 1, c.argument);
    EXPECT_EQ(Cell(2, 2, 2), c.cell);  // alone: every quarter shape 0
  }

  // In the layer-cache mode the layers are asked to be drawn anew.
  EXPECT_EQ(CurrentMap().redraw, 0);
  LiveSystemState().values[kEvTileImageMode] = 1;
  Place(1, 0, 0, 1, 1, 2);
  EXPECT_EQ(CurrentMap().redraw, 1);
}

}  // namespace
