// The fixture of the map tests: the runtime's globals back to their
// start-up state around each test, a 640 x 480 game screen with 32-pixel
// chips, and small maps made by the map writer and read by the map reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../Event/EventTestSupport.h"
#include "Runtime/Data/MapData.h"
#include "Runtime/Data/Tileset.h"
#include "Runtime/Map/GameMap.h"
#include "Support/MapWriter.h"

using namespace GameRuntime;

class MapTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    ResetScreen();
  }
  void TearDown() override {
    ResetScreen();
    Tileset_ResetForTests();
    VariablesTest::TearDown();
  }

  static void ResetScreen() {
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    PixelScale = 1;
  }

  // One cell of a map: tile (x, y) of a layer holds `value`.
  struct Cell {
    std::int32_t layer, x, y, value;
  };

  // A map of width x height tiles, layer 0 all base chip 0 and layers 1
  // and 2 empty, then the given cells, as the map writer stores it.
  static testsupport::MapSpec MapSpecOf(std::int32_t width, std::int32_t height, const std::vector<Cell>& cells) {
    testsupport::MapSpec described;
    described.width = width;
    described.height = height;
    std::vector<std::int32_t> values(static_cast<std::size_t>(3 * width * height), MapData::kEmptyCell);
    auto at = [&](std::int32_t layer, std::int32_t x, std::int32_t y) -> std::int32_t& {
      return values[static_cast<std::size_t>((layer * width + x) * height + y)];
    };
    for (std::int32_t x = 0; x < width; ++x)
      for (std::int32_t y = 0; y < height; ++y) at(0, x, y) = 0;
    for (const Cell& cell : cells) at(cell.layer, cell.x, cell.y) = cell.value;
    described.cells = values;
    return described;
  }

  // Reads such a map into the current map as its contents, with map id 0.
  static Game_Map& LoadMap(std::int32_t width, std::int32_t height, const std::vector<Cell>& cells) {
    std::vector<std::uint8_t> file = testsupport::MakeMapFile(MapSpecOf(width, height, cells));
    Game_Map& map = CurrentMap();
    EXPECT_TRUE(map.mapData.LoadFromBytes(file, "Map.mps", "Map.mps"));
    map.width = map.mapData.header.width;
    map.height = map.mapData.header.height;
    map.mapId = 0;
    return map;
  }
};
