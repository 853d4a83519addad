// Move routes: every step code once with its effect, how one update runs a
// route (settings together, a turn or a move ends it, blocked moves wait
// unless skipped, repeat, waits), forced routes handing back to the page
// route, and the binding of relative argument ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "EventMapTestSupport.h"
#include "Runtime/Data/Database.h"

namespace {

constexpr std::int32_t Var(std::int32_t index) { return 2000000 + index; }

MoveRoute RouteOf(std::vector<MoveRouteStep> steps, std::uint8_t routeOptions = 0) {
  MoveRoute route;
  route.steps = std::move(steps);
  route.options[5] = routeOptions;
  return route;
}
MoveRouteStep S(std::uint8_t code, std::vector<std::int32_t> args = {}) {
  MoveRouteStep step;
  step.code = code;
  step.args = std::move(args);
  return step;
}

class MoveRouteTest : public EventMapTest {
 protected:
  void SetUp() override {
    EventMapTest::SetUp();
    // System database type 8 names character graphics in field 0.
    while (SystemDatabase.TypeCount() < 8) AddType(SystemDatabase, {1000}, 0);
    AddType(SystemDatabase, {2000}, 3);
    SizeSets({20, 0});
    ResetLiveVariables();
    SetByte(BasicSettings::kMoveDirections, 4);
    OpenMap(12, 8);
  }
  static std::int32_t V(std::int32_t index) { return LiveVariables().GetIntValue(Var(index)); }
};

// One forced route of one step on a figure at rest on cell (6, 6) facing
// down, the leader at rest on cell (10, 6).
TEST_F(MoveRouteTest, EveryStepCode) {
  struct Case {
    std::uint8_t code;
    std::vector<std::int32_t> args;
    std::function<void(Game_Character&)> setup;
    std::function<bool(const Game_Character&)> effect;
  };
  using C = const Game_Character&;
  auto at = [](std::int32_t x, std::int32_t y) { return [x, y](C c) { return c.halfX == x && c.halfY == y; }; };
  auto facing = [](std::int32_t dir) { return [dir](C c) { return c.direction == dir; }; };
  auto face = [](std::int16_t dir) { return [dir](Game_Character& c) { c.direction = dir; }; };
  auto none = [](Game_Character&) {};
  const Case cases[] = {
      {0, {}, face(8), [](C c) { return c.halfY == 7 && c.direction == 2; }},
      {1, {}, none, at(5, 6)},
      {2, {}, none, at(7, 6)},
      {3, {}, none, at(6, 5)},
      {4, {}, none, at(5, 7)},
      {5, {}, none, at(7, 7)},
      {6, {}, none, at(5, 5)},
      {7, {}, none, at(7, 5)},
      {8, {}, face(8), facing(2)},
      {9, {}, none, facing(4)},
      {10, {}, none, facing(6)},
      {11, {}, none, facing(8)},
      {12, {}, face(6), facing(4)},
      {13, {}, face(4), facing(6)},
      {14, {}, none, facing(8)},
      {15, {}, [](Game_Character& c) { c.eightDirectionChips = true; }, facing(9)},
      {16, {}, none, [](C c) { return std::abs(c.halfX - 6) + std::abs(c.halfY - 6) == 1; }},
      {17, {}, none, at(7, 6)},
      {18, {}, none, at(5, 6)},
      {19, {}, face(6), [](C c) { return c.halfX == 7 && c.direction == 6; }},
      {20, {}, face(6), [](C c) { return c.halfX == 5 && c.direction == 6; }},
      {21, {2, -1}, none, [](C c) { return c.halfX == 8 && c.halfY == 5 && c.jumpRemaining > 0; }},
      {22, {}, none, facing(4)},
      {23, {}, none, facing(6)},
      {24, {}, none, [](C c) { return c.direction == 4 || c.direction == 6; }},
      {25,
       {},
       [](Game_Character& c) { c.direction = 5; },
       [](C c) {
         return std::set<int>{2, 4, 6, 8}.count(c.direction) == 1;
       }},
      {26, {}, none, facing(6)},
      {27, {}, face(6), facing(4)},
      {28, {Var(0), 7}, none, [](C) { return V(0) == 7 && CurrentMap().pageRefresh == 1; }},
      {29, {5}, none, [](C c) { return c.moveSpeed == 5; }},
      {30, {2}, none, [](C c) { return c.moveFrequency == 2; }},
      {31, {4}, none, [](C c) { return c.animSpeed == 4; }},
      {32, {}, none, [](C c) { return c.stepAnimation; }},
      {33, {}, [](Game_Character& c) { c.stepAnimation = true; }, [](C c) { return !c.stepAnimation; }},
      {34, {}, [](Game_Character& c) { c.walkAnimation = false; }, [](C c) { return c.walkAnimation; }},
      {35, {}, [](Game_Character& c) { c.walkAnimation = true; }, [](C c) { return !c.walkAnimation; }},
      {36, {}, none, [](C c) { return c.directionFix; }},
      {37, {}, [](Game_Character& c) { c.directionFix = true; }, [](C c) { return !c.directionFix; }},
      {38, {}, none, [](C c) { return c.passThrough; }},
      {39, {}, [](Game_Character& c) { c.passThrough = true; }, [](C c) { return !c.passThrough; }},
      {40, {}, none, [](C c) { return c.drawOnTop; }},
      {41, {}, [](Game_Character& c) { c.drawOnTop = true; }, [](C c) { return !c.drawOnTop; }},
      {42, {}, none, at(6, 6)},
      {43, {}, none, at(6, 6)},
      {44, {2}, none, [](C c) { return c.graphicFile == "r2s0"; }},
      {45, {300}, none, [](C c) { return c.opacity == 255; }},
      {46, {0}, none, at(6, 6)},
      {47, {60}, none, [](C c) { return c.waitFrames == 60; }},
      {48, {}, [](Game_Character& c) { c.stepSize = 2; }, [](C c) { return c.stepSize == 1; }},
      {49, {}, none, [](C c) { return c.stepSize == 2; }},
      {50, {}, none, [](C c) { return c.standPattern == 0 && c.pattern == 0; }},
      {51, {}, [](Game_Character& c) { c.pattern = 0; }, [](C c) { return c.standPattern == 1 && c.pattern == 1; }},
      {52, {}, none, [](C c) { return c.standPattern == 2 && c.pattern == 2; }},
      // Characters are looked for only on a map with events.
      {53,
       {kLeaderCharacterId},
       [](Game_Character&) {
         Game_Event& far = CurrentMap().events.emplace_back();
         far.characterId = 50;
         Rest(far, 0, 0);
       },
       at(7, 6)},
      {54, {5, 3}, none, at(7, 6)},
      {55, {Var(0), 7}, [](Game_Character&) { LiveVariables().SetIntValue(Var(0), 5); }, [](C) { return V(0) == 12; }},
      {56, {}, none, [](C c) { return c.standPattern == 3 && c.pattern == 3; }},
      {57, {}, none, [](C c) { return c.standPattern == 4 && c.pattern == 4; }},
      {58, {12}, none, [](C c) { return c.lift == 12; }},
      {59, {}, none, at(6, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    LiveVariables().SetIntValue(Var(0), 0);
    CurrentMap().pageRefresh = 0;
    Game_Player& party = FreshParty();
    Rest(party, 10, 6);
    Game_Character figure;
    figure.characterId = 1;
    figure.eightDirectionChips = false;
    Rest(figure, 6, 6);
    c.setup(figure);
    StartForcedRoute(figure, RouteOf({S(c.code, c.args)}), nullptr);
    EXPECT_TRUE(c.effect(figure));
    // A setting step is followed by the route's end in the same update,
    // which ends the forced route; a turn, a move and a wait stop first.
    const bool setting = c.code >= 28 && c.code != 47 && c.code != 53 && c.code != 54;
    EXPECT_EQ(figure.forcedRoute, !setting);
    if (!setting) EXPECT_EQ(figure.routeIndex, 1);
    EXPECT_EQ(ErrorReport_Entries().size(), 0u);
  }
}

// Setting steps run together with the next move in one update; a turn
// or a move ends the update.
TEST_F(MoveRouteTest, SettingsRunTogetherWithTheNextStep) {
  Game_Character figure;
  figure.characterId = 1;
  Rest(figure, 2, 2);
  StartForcedRoute(figure, RouteOf({S(29, {5}), S(30, {2}), S(2), S(11), S(2)}), nullptr);
  EXPECT_EQ(figure.moveSpeed, 5);
  EXPECT_EQ(figure.moveFrequency, 2);
  EXPECT_EQ(figure.halfX, 3);
  EXPECT_EQ(figure.routeIndex, 3);
  // Moving: the route waits for the glide (32 quarter pixels a frame at
  // speed 5, so two updates) before the turn.
  figure.UpdateMovement();
  EXPECT_EQ(figure.direction, 6);
  figure.UpdateMovement();
  EXPECT_EQ(figure.direction, 8);
  EXPECT_EQ(figure.routeIndex, 4);
}

// A move that cannot be made holds the route until it can, unless the
// route skips it.
TEST_F(MoveRouteTest, BlockedMovesWaitUnlessSkipped) {
  OpenMap(12, 8, {{4, 1}});  // a wall right of cell (6, 2)
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    Game_Character figure;
    figure.characterId = 1;
    Rest(figure, 6, 2);
    StartForcedRoute(figure, RouteOf({S(2), S(11)}, skip ? kRouteSkip : 0), nullptr);
    EXPECT_EQ(figure.routeIndex, skip ? 1 : 0);
    figure.UpdateMovement();
    EXPECT_EQ(figure.direction, skip ? 8 : 6);
    EXPECT_TRUE(figure.forcedRoute);
  }
}

// A blocked step that settles a pixel offset onto the cell's base moves
// the figure (its resting place changed), so the route goes on after the
// glide; a blocked step without an offset to settle still waits.
TEST_F(MoveRouteTest, ABlockedStepThatSettlesAnOffsetCountsAsMade) {
  OpenMap(12, 8, {{2, 1}});  // a wall left of cell (6, 2)
  for (std::int32_t offset : {5, 0}) {
    SCOPED_TRACE(offset);
    Game_Character figure;
    figure.characterId = 1;
    figure.subOffsetX = offset;
    Rest(figure, 6, 2);
    StartForcedRoute(figure, RouteOf({S(1), S(11)}), nullptr);
    EXPECT_EQ(figure.halfX, 6);
    EXPECT_EQ(figure.subOffsetX, 0);
    EXPECT_EQ(figure.routeIndex, offset != 0 ? 1 : 0);
    EXPECT_EQ(figure.moving, offset != 0);
    for (int update = 0; update < 4; ++update) figure.UpdateMovement();
    EXPECT_EQ(figure.preciseX, figure.RestX());
    EXPECT_EQ(figure.direction, offset != 0 ? 8 : 4);
  }
}

// A repeated route starts over after its last step, turning again; a
// wait of 60 frames at two frames an update lasts 30 updates.
TEST_F(MoveRouteTest, RepeatAndWait) {
  Game_Character figure;
  figure.characterId = 1;
  Rest(figure, 6, 6);
  StartForcedRoute(figure, RouteOf({S(10), S(11)}, kRouteRepeat), nullptr);
  std::vector<std::int32_t> facings{figure.direction};
  for (int update = 0; update < 4; ++update) {
    figure.UpdateMovement();
    facings.push_back(figure.direction);
  }
  EXPECT_EQ(facings, (std::vector<std::int32_t>{6, 8, 8, 6, 8}));

  FrameTiming().framesPerUpdate = 2;
  Game_Character waiter;
  waiter.characterId = 2;
  Rest(waiter, 2, 2);
  StartForcedRoute(waiter, RouteOf({S(47, {60}), S(2)}), nullptr);
  std::int32_t updates = 0;
  while (waiter.halfX == 2 && updates < 100) {
    waiter.UpdateMovement();
    ++updates;
  }
  EXPECT_EQ(updates, 31);  // 30 updates of waiting, the step in the next
}

// An event's page route is interrupted by a forced route; once that is
// done, the page route carries on from its own step. The event runner
// binds relative self variables to the event.
TEST_F(MoveRouteTest, ForcedRouteHandsBackToThePageRoute) {
  testsupport::PageSpec page = PageOf(kTriggerConfirm, 100);
  page.route.options[0] = 1;
  page.route.options[2] = 6;
  page.route.steps = {{8, {}, ""}, {28, {1100003, 9}, ""}, {9, {}, ""}, {10, {}, ""}};
  EventMap(12, 8, {EventAt(4, 2, 2, {page})});
  Game_Event& event = CurrentMap().events[0];
  event.RunMoveRoute();
  EXPECT_EQ(event.routeIndex, 1);
  event.RunMoveRoute();  // the variable step and the turn left
  EXPECT_EQ(LiveVariables().GetIntValue(1000000 + 4 * 10 + 3), 9);
  EXPECT_EQ(event.direction, 4);
  EXPECT_EQ(event.routeIndex, 3);

  StartForcedRoute(event, RouteOf({S(11)}), nullptr);
  EXPECT_EQ(event.direction, 8);
  event.UpdateMovement();  // the forced route ends
  EXPECT_FALSE(event.forcedRoute);
  EXPECT_EQ(event.routeIndex, 3);
  EXPECT_EQ(event.moveRoute.steps.size(), 4u);
  EXPECT_TRUE(event.savedRoute.steps.empty());
  event.RunMoveRoute();
  EXPECT_EQ(event.direction, 6);
}

// Relative ids in forced routes: the party has no self variables and no
// route takes common-event self variables; both are reported and read 0,
// and the route goes on. Event information binds to the figure.
TEST_F(MoveRouteTest, RelativeArgumentsAreBoundOrRefused) {
  Game_Player& party = FreshParty();
  Rest(party, 2, 2);
  StartForcedRoute(party, RouteOf({S(28, {Var(0), 1100003}), S(58, {1600005}), S(11)}), nullptr);
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  EXPECT_NE(ErrorReport_Entries()[0].lines[0].find(
                LocalizeMessage(u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。")),
            std::string::npos);
  EXPECT_NE(
      ErrorReport_Entries()[1].lines[0].find(LocalizeMessage(u"[動作指定]ではコモンセルフ変数を利用できません。")),
      std::string::npos);
  EXPECT_EQ(V(0), 0);
  EXPECT_EQ(party.lift, 0);
  EXPECT_EQ(party.direction, 8);

  // An event's own x in half tiles (information field 2) as a jump length.
  EventMap(12, 8, {EventAt(4, 1, 1, {PageOf(0, 100)})});
  Game_Event& event = CurrentMap().events[0];
  event.stepSize = 1;
  StartForcedRoute(event, RouteOf({S(21, {9190002, 0})}), nullptr);
  EXPECT_EQ(event.halfX, 4);
}

// Before data version 306 the pattern steps change only the rest column.
TEST_F(MoveRouteTest, OldPatternStepsChangeOnlyTheRestColumn) {
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 305;
  Game_Character figure;
  figure.characterId = 1;
  figure.pattern = 1;
  StartForcedRoute(figure, RouteOf({S(52)}), nullptr);
  EXPECT_EQ(figure.standPattern, 2);
  EXPECT_EQ(figure.pattern, 1);
}

// The entry point reads the arguments at once, except the target of the
// variable steps, and keeps the page route saved behind a forced route that
// replaces another.
TEST_F(MoveRouteTest, StartForcedRouteReadsArgumentsAndKeepsThePageRoute) {
  Game_Character figure;
  figure.characterId = 1;
  Rest(figure, 2, 2);
  figure.moveRoute = RouteOf({S(10), S(11)});
  figure.routeIndex = 1;
  auto read = [](std::int32_t v) { return v == Var(5) ? 40 : v; };
  StartForcedRoute(figure, RouteOf({S(47, {Var(5)}), S(28, {Var(5), Var(5)})}), read);
  EXPECT_EQ(figure.waitFrames, 40);
  EXPECT_EQ(figure.moveRoute.steps[1].args, (std::vector<std::int32_t>{Var(5), 40}));
  EXPECT_EQ(figure.savedRouteIndex, 1);
  StartForcedRoute(figure, RouteOf({S(9)}), read);
  EXPECT_EQ(figure.savedRoute.steps.size(), 2u);
  EXPECT_EQ(figure.savedRouteIndex, 1);
}

}  // namespace
