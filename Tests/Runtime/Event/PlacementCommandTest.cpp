// Character placement and map transfer: who the character argument names
// (literal or through a value), half-tile positions, the transfer request
// with its destination, a location from the system database, a second
// transfer in the same frame, and the transition the command may start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Support/CommandListBuilder.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }

class PlacementCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    RunState_ResetForTests();
    SizeSets({20, 0});
    ResetLiveVariables();
    Game_Map& map = CurrentMap();
    map.width = 20;
    map.height = 15;
    map.mapId = 3;
    for (std::int32_t id : {2, 4}) map.events.emplace_back().characterId = id;
    GameParty().direction = 6;
  }
  void TearDown() override {
    RunState_ResetForTests();
    VariablesTest::TearDown();
  }

  // Runs one frame of the list as map event 2's.
  static void RunFrame(Game_Interpreter& interpreter) {
    InterpreterStepCount = 0;
    interpreter.Run();
  }
  static Game_Interpreter Start(const CommandListBuilder& list) {
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), 2, -1);
    return interpreter;
  }
  static Game_Event& Event(std::int32_t id) { return *CurrentMap().FindEvent(id); }
};

}  // namespace

// Each way to name a character, with x = 3, y = 4 and destination map 5.
TEST_F(PlacementCommandTest, TheCharacterArgumentChoosesWhoMoves) {
  struct Case {
    const char* what;
    std::int32_t character;  // raw argument 1
    std::int32_t variable;   // V1 first
    std::int32_t options;    // argument 5
    // Expected: a transfer (map, half-tile x) or the placed character.
    bool transfer;
    std::int32_t map;
    std::int32_t placedId;  // 0 none; -3 follower 1
    std::int32_t halfX;
  } cases[] = {
      {"literal -1 is the player", -1, 0, 0, true, 5, 0, 6},
      {"the player in half tiles", -1, 0, 1, true, 5, 0, 3},
      {"-2 through a value is the player on this map", Var(1), -2, 0, true, 3, 0, 6},
      {"-1 through a value is this event", Var(1), -1, 0, false, 0, 2, 6},
      {"literal -2 is this event", -2, 0, 1, false, 0, 2, 3},
      {"an event id", 4, 0, 0, false, 0, 4, 6},
      {"follower 1 through a value", Var(1), -3, 0, false, 0, -3, 6},
      {"-1000 through a value does nothing", Var(1), -1000, 0, false, 0, 0, 0},
      {"a missing event does nothing", 9, 0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState_ResetForTests();
    for (Game_Event& event : CurrentMap().events) event.halfX = 0;
    GameParty().followers[0].halfX = 0;
    Store().SetIntValue(Var(1), c.variable);
    CommandListBuilder list;
    list.Add(130, {c.character, 3, 4, 5, c.options});
    Game_Interpreter interpreter = Start(list);
    RunFrame(interpreter);

    const Game_RunState& run = RunState();
    EXPECT_EQ(run.transferPending, c.transfer ? 1 : 0);
    if (c.transfer) {
      EXPECT_EQ(run.transferMapId, c.map);
      EXPECT_EQ(run.transferX, c.halfX);
      EXPECT_EQ(run.transferY, c.halfX == 6 ? 8 : 4);
      EXPECT_EQ(run.transferOption, 6);
    }
    Game_Character* placed = c.placedId == -3 ? &GameParty().followers[0]
                             : c.placedId > 0 ? &Event(c.placedId)
                                              : nullptr;
    for (Game_Character* each : {static_cast<Game_Character*>(&Event(2)), static_cast<Game_Character*>(&Event(4)),
                                 &GameParty().followers[0]}) {
      EXPECT_EQ(each->halfX, each == placed ? c.halfX : 0) << each->characterId;
    }
  }
}

// Destination -1 is the current map; a location row gives map, x and y in
// tiles, each itself a value or a variable.
TEST_F(PlacementCommandTest, DestinationsAndLocations) {
  CommandListBuilder list;
  list.Add(130, {-1, 1, 2, -1});
  Game_Interpreter interpreter = Start(list);
  RunFrame(interpreter);
  EXPECT_EQ(RunState().transferMapId, 3);
  EXPECT_EQ(RunState().transferY, 4);

  // Location rows: type 7 with three int fields.
  std::vector<DatabaseTypeData> types = SystemDatabase.typeData;
  SystemDatabase.typeData.resize(7);
  AddType(SystemDatabase, {1000, 1001, 1002}, 3);
  types[7] = SystemDatabase.typeData[7];
  SystemDatabase.typeData = types;
  SystemDatabase.SetCellInt(7, 2, 0, 8);
  SystemDatabase.SetCellInt(7, 2, 1, Var(1));
  SystemDatabase.SetCellInt(7, 2, 2, 9);
  Store().SetIntValue(Var(1), 11);
  RunState_ResetForTests();
  CommandListBuilder located;
  located.Add(130, {-10001, 2, 0, 0});
  interpreter = Start(located);
  RunFrame(interpreter);
  EXPECT_EQ(RunState().transferPending, 1);
  EXPECT_EQ(RunState().transferMapId, 8);
  EXPECT_EQ(RunState().transferX, 22);
  EXPECT_EQ(RunState().transferY, 18);
}

// Tiles so far off the map that their double leaves the int range keep
// their side of the map: on this map (20 x 15) they are moved by whole
// spans of 40 and 30 half tiles onto the same cell, towards another map
// they are held to the int range.
TEST_F(PlacementCommandTest, FarTilesKeepTheirSideOfTheMap) {
  struct Case {
    std::int32_t x, y, destination;
    std::int32_t halfX, halfY;
  } cases[] = {
      {1'500'000'000, -1'500'000'001, -1, 40, -2},
      {-1'500'000'001, 1'500'000'001, 3, -2, 32},
      {1'500'000'000, -1'500'000'001, 5, 2'147'483'646, INT32_MIN},
      {7, -3, -1, 14, -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " to " << c.destination);
    RunState_ResetForTests();
    Store().SetIntValue(Var(1), c.x);
    Store().SetIntValue(Var(2), c.y);
    CommandListBuilder list;
    list.Add(130, {-1, Var(1), Var(2), c.destination});
    Game_Interpreter interpreter = Start(list);
    RunFrame(interpreter);
    EXPECT_EQ(RunState().transferX, c.halfX);
    EXPECT_EQ(RunState().transferY, c.halfY);
  }
}

// A second transfer waits until the scene has carried out the first; the
// interpreter also waits a frame after each request.
TEST_F(PlacementCommandTest, ASecondTransferWaitsForTheFirst) {
  CommandListBuilder list;
  list.Add(130, {-1, 1, 1, 3});
  list.Add(130, {-1, 7, 7, 3});
  Game_Interpreter interpreter = Start(list);
  for (int frame = 0; frame < 4; ++frame) RunFrame(interpreter);
  EXPECT_EQ(RunState().transferX, 2);
  EXPECT_EQ(interpreter.line, 1);

  RunState().transferPending = 0;
  RunFrame(interpreter);
  EXPECT_EQ(RunState().transferPending, 1);
  EXPECT_EQ(RunState().transferX, 14);
}

// Transition kind 2 makes interpreters wait for it; the transition starts
// from the prepared settings unless a message window is open.
TEST_F(PlacementCommandTest, TransitionKinds) {
  struct Case {
    std::int32_t kind;
    bool windowOpen;
    std::uint8_t running, waitFlag;
  } cases[] = {{0, false, 0, 0}, {1, false, 1, 0}, {2, false, 1, 1}, {2, true, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.windowOpen);
    RunState_ResetForTests();
    Game_RunState& run = RunState();
    run.transitionFrames = 12;
    run.windowOpen = c.windowOpen ? 1 : 0;
    CommandListBuilder list;
    list.Add(130, {4, 1, 1, 0, c.kind << 4});
    Game_Interpreter interpreter = Start(list);
    RunFrame(interpreter);
    EXPECT_EQ(run.transitionRunning, c.running);
    EXPECT_EQ(run.waitForTransition, c.waitFlag);
    EXPECT_EQ(run.count, c.running != 0 ? 12 : -1);
  }
}
