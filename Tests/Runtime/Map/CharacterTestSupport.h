// The fixture of the character tests: the map fixture with the basic
// settings and the animation thresholds back at their start, 32-pixel
// chips on a 640 x 480 screen (or, in the sized tests, each chip size and
// screen of a table), and open maps whose chip 1 is a wall.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "CharacterGeometry.h"
#include "MapTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/Character.h"
#include "Runtime/Shell/FrameTiming.h"

class CharacterTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    BasicSettings_ResetForTests();
    Character_ResetForTests();
    GameMap_ResetForTests();
    const CharacterGeometry geometry = Geometry();
    SetByte(BasicSettings::kTileSize, static_cast<std::uint8_t>(geometry.chip));
    g_Shell.tileSize = geometry.chip;
    PixelScale = geometry.Magnification();
    g_Shell.windowWidth = geometry.width * PixelScale;
    g_Shell.windowHeight = geometry.height * PixelScale;
  }
  void TearDown() override {
    Character_ResetForTests();
    BasicSettings_ResetForTests();
    g_Shell.tileSize = 32;
    MapTest::TearDown();
  }

  // The chip size and screen of this test.
  virtual CharacterGeometry Geometry() const { return {32, 640, 480}; }

  static void SetByte(std::size_t index, std::uint8_t value) { GameBasicSettings().bytes[index] = value; }

  // A map of width x height tiles of free ground with walls on the given
  // tiles (each wall covers 2 x 2 half-tile cells).
  static Game_Map& OpenMap(std::int32_t width, std::int32_t height,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& walls = {}) {
    std::vector<Cell> cells;
    for (const auto& [x, y] : walls) cells.push_back(Cell{0, x, y, 1});
    Game_Map& map = LoadMap(width, height, cells);
    map.chipTable.assign(34, 0);
    map.chipTable[33] = 0xF;
    map.tagTable.assign(34, 0);
    return map;
  }

  // A character at rest on cell (hx, hy).
  static void Rest(Game_Character& character, std::int32_t hx, std::int32_t hy) {
    character.halfX = hx;
    character.halfY = hy;
    character.preciseX = character.RestX();
    character.preciseY = character.RestY();
  }

  static Game_Event& AddEvent(std::int32_t id, std::int32_t hx, std::int32_t hy, bool graphic) {
    Game_Event& event = CurrentMap().events.emplace_back();
    event.characterId = id;
    if (graphic) event.graphicNumber = 100;
    Rest(event, hx, hy);
    return event;
  }
};

// A character fixture run at each chip size and screen of the table.
template <typename Fixture>
class SizedCharacterTest : public Fixture, public testing::WithParamInterface<CharacterGeometry> {
 protected:
  CharacterGeometry Geometry() const override { return this->GetParam(); }
  // The chip size T and the screen in game pixels.
  std::int32_t T() const { return this->GetParam().chip; }
  std::int32_t ScreenWidth() const { return this->GetParam().width; }
  std::int32_t ScreenHeight() const { return this->GetParam().height; }
};
