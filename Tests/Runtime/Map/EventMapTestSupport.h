// The fixture of the party, map-event and route tests: the character
// fixture with scripted input devices, one frame per game update, a party
// built after the test's basic settings, and maps whose events come from
// the map writer's pages through the map reader, as a map file gives them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CharacterTestSupport.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Map/MoveRoute.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/ReplayState.h"
#include "Support/ScriptedInputDevices.h"

class EventMapTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    ErrorReport_Reset();
    FrameTiming().framesPerUpdate = 1;
    LiveSystemState().values[129] = 100;
    LiveSystemState().values[130] = 100;
  }
  void TearDown() override {
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    ErrorReport_Reset();
    CharacterTest::TearDown();
  }

  // The party made again, so that it takes the basic settings set so far.
  static Game_Player& FreshParty() {
    GameParty() = Game_Player();
    return GameParty();
  }

  // An event record: its id, its tile and its pages.
  static testsupport::MapEventSpec EventAt(std::int32_t number, std::int32_t x, std::int32_t y,
                                           std::vector<testsupport::PageSpec> pages) {
    return testsupport::EventAt(number, x, y, std::move(pages));
  }
  // A page with a start trigger, a graphic number (-1 none), character
  // option bits and one command (so that it has something to run) before
  // the end marker.
  static testsupport::PageSpec PageOf(std::uint8_t trigger, std::int32_t graphic = -1, std::uint8_t options = 0) {
    testsupport::PageSpec page;
    page.startTrigger = trigger;
    page.graphicNumber = graphic;
    page.route.options[4] = options;
    page.commands = {testsupport::CommandSpec{{121, 2000000, 1, 0, 0}}, testsupport::CommandSpec{}};
    return page;
  }

  // The open map of OpenMap with these events, read from one map file and
  // built as the map's set-up builds them.
  static Game_Map& EventMap(std::int32_t width, std::int32_t height, std::vector<testsupport::MapEventSpec> events,
                            const std::vector<std::pair<std::int32_t, std::int32_t>>& walls = {}) {
    std::vector<Cell> cells;
    for (const auto& [x, y] : walls) cells.push_back(Cell{0, x, y, 1});
    testsupport::MapSpec described = MapSpecOf(width, height, cells);
    described.events = std::move(events);
    std::vector<std::uint8_t> file = testsupport::MakeMapFile(described);
    Game_Map& map = CurrentMap();
    EXPECT_TRUE(map.mapData.LoadFromBytes(file, "Map.mps", "Map.mps"));
    map.width = map.mapData.header.width;
    map.height = map.mapData.header.height;
    map.mapId = 0;
    map.chipTable.assign(34, 0);
    map.chipTable[33] = 0xF;
    map.tagTable.assign(34, 0);
    map.events.clear();
    map.events.reserve(map.mapData.events.size() + 4);
    for (const MapEventData& record : map.mapData.events) map.events.emplace_back(0, record);
    return map;
  }

  // Ids of the events that hold a start request, which are then cleared.
  static std::vector<std::int32_t> TakeStartRequests() {
    std::vector<std::int32_t> ids;
    for (Game_Event& event : CurrentMap().events) {
      if (!event.startRequest) continue;
      ids.push_back(event.characterId);
      event.startRequest = false;
    }
    return ids;
  }

  // One frame as the game runs it: input, the map's events, then the
  // party's movement and input steps.
  void Frame(std::initializer_list<int> keys) {
    devices_.HoldKeys(keys);
    Game_InputState::Update();
    CurrentMap().Update();
    GameParty().Update(1, 1);
  }

  testsupport::ScriptedInputDevices devices_;
};
