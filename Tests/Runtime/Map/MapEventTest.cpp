// Map events: page conditions, the choice and settings of the active page,
// placement, the fading erase, autonomous moves and start triggers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EventMapTestSupport.h"

namespace {

using testsupport::PageConditionSpec;
using testsupport::PageSpec;

constexpr std::int32_t Var(std::int32_t index) { return 2000000 + index; }
constexpr std::uint8_t Used(std::uint8_t comparison) { return static_cast<std::uint8_t>(comparison << 4 | 1); }

class MapEventTest : public EventMapTest {
 protected:
  void SetUp() override {
    EventMapTest::SetUp();
    SizeSets({20, 0});
    ResetLiveVariables();
  }
  static void SetV(std::int32_t index, std::int32_t value) { LiveVariables().SetIntValue(Var(index), value); }
  static std::int32_t V(std::int32_t index) { return LiveVariables().GetIntValue(Var(index)); }
  // A page whose first condition compares variable `index` with a literal.
  static PageSpec PageWhen(std::int32_t index, std::uint8_t comparison, std::int32_t value, std::int32_t graphic) {
    PageSpec page = PageOf(kTriggerConfirm, graphic);
    page.conditions[0] = PageConditionSpec{Used(comparison), Var(index), value};
    return page;
  }
};

// Conditions by hand: variable 0 holds 5 and 1 holds 13; event 12's self
// variable 7 holds 70 and event 3's holds 30; event 12 stands on tile 3.
TEST_F(MapEventTest, PageConditions) {
  EventMap(10, 8, {EventAt(3, 1, 1, {PageOf(0)}), EventAt(12, 3, 2, {PageOf(0)})});
  SetV(0, 5);
  SetV(1, 13);
  LiveVariables().SetIntValue(1000000 + 12 * 10 + 7, 70);
  LiveVariables().SetIntValue(1000000 + 3 * 10 + 7, 30);
  struct Case {
    const char* what;
    std::vector<PageCondition> conditions;
    bool passes;
  };
  auto c = [](std::uint8_t flags, std::int32_t left, std::int32_t right) { return PageCondition{flags, left, right}; };
  const Case cases[] = {
      {"no condition used", {}, true},
      {"5 > 5", {c(Used(0), Var(0), 5)}, false},
      {"5 >= 5", {c(Used(1), Var(0), 5)}, true},
      {"5 = 5", {c(Used(2), Var(0), 5)}, true},
      {"5 <= 4", {c(Used(3), Var(0), 4)}, false},
      {"5 < 6", {c(Used(4), Var(0), 6)}, true},
      {"5 != 5", {c(Used(5), Var(0), 5)}, false},
      {"13 AND 5 = 5", {c(Used(6), Var(1), 5)}, true},
      {"13 AND 6 = 4, not 6", {c(Used(6), Var(1), 6)}, false},
      {"comparison 7 never holds", {c(Used(7), Var(0), 5)}, false},
      {"a right operand that names a variable", {c(Used(2), Var(1), Var(1))}, true},
      {"an unused condition ends the test", {c(Used(2), Var(0), 5), c(0x20, 0, 0), c(Used(0), Var(0), 99)}, true},
      {"the second of two fails", {c(Used(2), Var(0), 5), c(Used(0), Var(0), 99)}, false},
      {"left: event 3's self variable reads event 12's", {c(Used(2), 1000000 + 3 * 10 + 7, 70)}, true},
      {"right: event 3's self variable is event 3's", {c(Used(2), 30, 1000000 + 3 * 10 + 7)}, true},
      {"right: the relative self variable is event 12's", {c(Used(2), 70, 1100007)}, true},
      {"left: the event's own x", {c(Used(2), 9190000, 3)}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PageCondition conditions[4] = {};
    for (PageCondition& condition : conditions) condition.flags = 0x20;
    for (std::size_t i = 0; i < k.conditions.size(); ++i) conditions[i] = k.conditions[i];
    EXPECT_EQ(CheckPageConditions(conditions, 12), k.passes);
  }
}

// An event id from a damaged map file too large for its self-variable
// range reads some variable rather than overflowing.
TEST_F(MapEventTest, HugeEventIdsDoNotOverflow) {
  PageCondition conditions[4] = {};
  for (PageCondition& condition : conditions) condition.flags = 0x20;
  conditions[0] = PageCondition{Used(5), 1100007, 9190001};
  CheckPageConditions(conditions, 0x7FFFFFF0);
  // 1,000,000 + 21,474,836,320 + 7 taken modulo 2^32.
  EXPECT_EQ(SelfVariableId(0x7FFFFFF0, 7), 999847);
}

// The highest passing page wins and brings its settings; a later refresh
// follows the variables; an erased event has no page.
TEST_F(MapEventTest, RefreshChoosesTheHighestPassingPage) {
  PageSpec top = PageWhen(0, 1, 0, 102);  // variable 0 >= 0
  top.graphicFile = "top.png";
  top.display[0] = 8;  // facing up
  top.display[2] = 128;
  top.display[3] = 1;
  top.startTrigger = kTriggerParallel;
  top.route.options[0] = 2;
  top.route.options[1] = 4;
  top.route.options[2] = 5;
  top.route.options[3] = 1;
  top.route.options[4] = kOptionTall | kOptionDirectionFix | kOptionDrawOnTop | kOptionWalkAnimation;
  top.options = {9, 2, 1};
  EventMap(10, 8, {EventAt(1, 2, 2, {PageWhen(0, 1, 0, 100), PageWhen(0, 0, 100, 101), top})});
  Game_Event& event = CurrentMap().events[0];
  EXPECT_EQ(event.activePage, 2);
  EXPECT_EQ(event.graphicNumber, 102);
  EXPECT_EQ(event.graphicFile, "top.png");
  EXPECT_EQ(event.direction, 8);
  EXPECT_EQ(event.opacity, 128);
  EXPECT_EQ(event.blendMode, 1);
  EXPECT_EQ(event.trigger, kTriggerParallel);
  EXPECT_EQ(event.interpreters.size(), 1u);
  EXPECT_EQ(event.moveType, 2);
  EXPECT_EQ(event.animSpeed, 4);
  EXPECT_EQ(event.moveSpeed, 5);
  EXPECT_EQ(event.moveFrequency, 1);
  EXPECT_TRUE(event.tall && event.directionFix && event.drawOnTop && event.walkAnimation);
  EXPECT_FALSE(event.passThrough || event.stepAnimation);
  EXPECT_EQ(event.ReachX(), 2);
  EXPECT_EQ(event.ReachY(), 1);
  EXPECT_EQ(event.commands.size(), 2u);  // the command and the end marker

  // Variable 0 below 0: only page 1 (0 > 100) fails too; none passes.
  SetV(0, -1);
  event.RefreshPage(0);
  EXPECT_EQ(event.activePage, -1);
  EXPECT_EQ(event.graphicNumber, -1);
  EXPECT_TRUE(event.passThrough);
  EXPECT_TRUE(event.commands.empty());
  EXPECT_TRUE(event.interpreters.empty());

  SetV(0, 0);
  event.RefreshPage(0);
  EXPECT_EQ(event.activePage, 2);
  event.erased = true;
  event.RefreshPage(0);
  EXPECT_EQ(event.activePage, -1);
  EXPECT_EQ(event.ReachX(), 0);
}

// Option bits 6 and 7 of the page the event would show place it half a
// tile up or left, also off the map's first column.
TEST_F(MapEventTest, HalfTilePlacement) {
  EventMap(10, 8,
           {EventAt(1, 0, 3, {PageOf(0, 100, kOptionHalfLeft)}), EventAt(2, 4, 3, {PageOf(0, 100, kOptionHalfUp)}),
            EventAt(3, 4, 5, {PageWhen(0, 2, 99, 100), PageOf(0, 100, kOptionHalfUp)})});
  const std::vector<Game_Event>& events = CurrentMap().events;
  EXPECT_EQ(events[0].halfX, -1);
  EXPECT_EQ(events[0].preciseX, -64);
  EXPECT_EQ(events[1].halfY, 5);
  // Page 1 is the one that passes.
  EXPECT_EQ(events[2].halfY, 9);

  // An event placed past the map's end is held to its last tile, and the
  // half tile is taken from there, however far the file put it.
  EventMap(10, 8,
           {EventAt(1, 12, 3, {PageOf(0, 100, kOptionHalfLeft)}),
            EventAt(2, 4, 1'500'000'000, {PageOf(0, 100, kOptionHalfUp)})});
  EXPECT_EQ(CurrentMap().events[0].halfX, 17);
  EXPECT_EQ(CurrentMap().events[1].halfY, 13);
}

// A parallel page runs its list once a frame, from the top again after it
// ended; a fading erase stops it and ends in an erased event without a page.
TEST_F(MapEventTest, ParallelPageAndFadingErase) {
  PageSpec parallel = PageOf(kTriggerParallel, 100);
  parallel.commands = {testsupport::CommandSpec{{121, Var(0), 1, 0, 0x10C}}, testsupport::CommandSpec{}};
  EventMap(10, 8, {EventAt(1, 2, 2, {parallel})});
  Game_Event& event = CurrentMap().events[0];
  for (int frame = 0; frame < 3; ++frame) CurrentMap().Update();
  EXPECT_EQ(V(0), 3);

  event.eraseDuration = 4;
  event.eraseRemaining = 4;
  event.eraseOpacity = 200;
  std::vector<std::int32_t> opacities;
  for (int frame = 0; frame < 6; ++frame) {
    CurrentMap().Update();
    opacities.push_back(event.opacity);
  }
  EXPECT_EQ(opacities, (std::vector<std::int32_t>{150, 100, 50, 0, 0, 0}));
  EXPECT_EQ(V(0), 3);
  EXPECT_TRUE(event.erased);
  EXPECT_EQ(event.activePage, -1);
  EXPECT_FALSE(event.RequestStart());
}

// Automatic pages ask to start at once and every frame; a touch page asks
// while the leader stands where it reaches, or when its own step runs into
// the leader.
TEST_F(MapEventTest, AutomaticAndTouchStarts) {
  testsupport::PageSpec walker = PageOf(kTriggerEventTouch, 100);
  walker.route.options[0] = 1;  // its own route
  walker.route.options[2] = 6;
  walker.route.options[3] = 0;
  walker.route.steps = {testsupport::RouteStepSpec{2, {}, ""}};  // step right
  // The walker stands on cell (4, 4) with the leader right beside it.
  Game_Player& party = FreshParty();
  Rest(party, 6, 4);
  EventMap(12, 8, {EventAt(1, 0, 0, {PageOf(kTriggerAuto)}), EventAt(2, 2, 2, {walker})});
  EXPECT_EQ(TakeStartRequests(), std::vector<std::int32_t>{1});
  // Each update asks again for the automatic page; the walker's step is
  // blocked by the leader and its touch test starts it.
  CurrentMap().Update();
  EXPECT_EQ(TakeStartRequests(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(CurrentMap().events[1].halfX, 4);
  EXPECT_EQ(CurrentMap().events[1].routeIndex, 0);
  // With the leader away the step is made.
  Rest(party, 12, 10);
  CurrentMap().Update();
  EXPECT_EQ(TakeStartRequests(), std::vector<std::int32_t>{1});
  EXPECT_EQ(CurrentMap().events[1].halfX, 5);
}

// An event of move type 1 waits until it has been idle longer than
// 20 x frequency squared updates, then walks its page route.
TEST_F(MapEventTest, OwnRouteWaitsForTheMoveFrequency) {
  PageSpec page = PageOf(kTriggerConfirm, 100);
  page.route.options[0] = 1;
  page.route.options[2] = 6;
  page.route.options[3] = 1;
  page.route.options[5] = kRouteRepeat;
  page.route.steps = {testsupport::RouteStepSpec{2, {}, ""}};
  EventMap(20, 8, {EventAt(1, 1, 1, {page})});
  Game_Event& event = CurrentMap().events[0];
  std::vector<std::int32_t> columns;
  for (int frame = 0; frame < 23; ++frame) {
    CurrentMap().Update();
    columns.push_back(event.halfX);
  }
  // Idle for 21 updates by the 21st: that update steps; then the glide
  // ends and the wait starts over.
  EXPECT_EQ(columns[19], 2);
  EXPECT_EQ(columns[20], 3);
  EXPECT_EQ(columns[22], 3);
}

// A page change during a forced route keeps the forced route and puts the
// new page's route behind it.
TEST_F(MapEventTest, PageChangeKeepsAForcedRoute) {
  PageSpec first = PageWhen(0, 2, 0, 100);
  first.route.steps = {testsupport::RouteStepSpec{8, {}, ""}};
  PageSpec second = PageWhen(0, 2, 1, 100);
  second.route.steps = {testsupport::RouteStepSpec{9, {}, ""}, testsupport::RouteStepSpec{10, {}, ""}};
  EventMap(10, 8, {EventAt(1, 2, 2, {first, second})});
  Game_Event& event = CurrentMap().events[0];
  MoveRoute forced;
  forced.steps.resize(3);
  forced.steps[0].code = 47;  // wait
  forced.steps[0].args = {5};
  StartForcedRoute(event, forced, nullptr);
  ASSERT_TRUE(event.forcedRoute);
  SetV(0, 1);
  event.RefreshPage(0);
  EXPECT_EQ(event.activePage, 1);
  EXPECT_TRUE(event.forcedRoute);
  EXPECT_EQ(event.moveRoute.steps.size(), 3u);
  EXPECT_EQ(event.savedRoute.steps.size(), 2u);
  EXPECT_EQ(event.savedRouteIndex, 0);
}

// An event moved by pixels tests for the leader only when it moves on
// both axes: the cell one over on each axis from where it stands, which
// the leader must share row of and stand beside. Moved on one axis only it
// starts nothing by pixels, even against the leader (its step moves do);
// games are made against this rule, so it is kept.
TEST_F(MapEventTest, PixelMovesTouchTheLeaderOnlyDiagonally) {
  struct Case {
    std::int32_t dx, dy;  // pixels the event is moved
    std::int32_t leaderX, leaderY;
    bool starts;
  };
  // The event stands on cell (4, 4).
  const Case cases[] = {
      {8, 8, 5, 5, true},   {8, 8, 6, 5, true},    {8, 8, 7, 5, false},  {8, 8, 5, 6, false},
      {-8, 8, 2, 5, true},  {8, -8, 6, 3, true},   {-8, -8, 2, 3, true}, {-8, -8, 3, 2, false},
      {8, 0, 6, 4, false},  {-8, 0, 2, 4, false},  {0, 8, 4, 6, false},  {0, -8, 4, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << " with the leader on " << c.leaderX << ", "
                                    << c.leaderY);
    Game_Player& party = FreshParty();
    EventMap(12, 8, {EventAt(2, 2, 2, {PageOf(kTriggerEventTouch, 100)})});
    Rest(party, c.leaderX, c.leaderY);
    TakeStartRequests();
    CurrentMap().events[0].MovePrecise(c.dx, c.dy);
    CurrentMap().Update();
    EXPECT_EQ(TakeStartRequests(), c.starts ? std::vector<std::int32_t>{2} : std::vector<std::int32_t>{});
  }
}

}  // namespace
