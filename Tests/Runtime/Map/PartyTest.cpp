// The party on scripted maps: held keys walk the leader, the followers
// retrace its steps, and walking, touching and the confirm key raise the
// start requests of map events. Speed 6 moves a cell (64 quarter pixels)
// per update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "EventMapTestSupport.h"

namespace {

using namespace GameRuntime::keyindex;

std::string Ids(const std::vector<std::int32_t>& ids) {
  std::string text;
  for (std::int32_t id : ids) text += std::to_string(id) + " ";
  return text;
}

class PartyTest : public EventMapTest {
 protected:
  // Half-tile steps in four directions; the party at rest on cell (4, 4)
  // with its followers gathered.
  Game_Player& WalkingParty(std::int32_t ways = 4, std::int32_t spacing = 1) {
    SetByte(BasicSettings::kMoveDirections, static_cast<std::uint8_t>(ways));
    LiveSystemState().values[kEvFollowerSpacing] = spacing;
    Game_Player& party = FreshParty();
    Rest(party, 4, 4);
    party.moveSpeed = 6;
    party.GatherFollowers();
    return party;
  }
};

// Follower i repeats the leader's step of i (spacing 1) or 2i (spacing 2)
// frames ago, so the trail stretches out behind the leader.
TEST_F(PartyTest, FollowersRetraceTheLeadersSteps) {
  struct Row {
    std::int32_t leader, first, second;
  };
  struct Case {
    std::int32_t spacing;
    std::vector<Row> frames;  // the party's columns after each frame of holding right
  };
  const Case cases[] = {
      {1, {{5, 4, 4}, {6, 5, 4}, {7, 6, 5}, {8, 7, 6}, {9, 8, 7}}},
      {2, {{5, 4, 4}, {6, 4, 4}, {7, 5, 4}, {8, 6, 4}, {9, 7, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    EventMap(12, 6, {});
    Game_Player& party = WalkingParty(4, c.spacing);
    for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
      Frame({kRight});
      const Row& row = c.frames[frame];
      EXPECT_EQ(party.halfX, row.leader) << frame;
      EXPECT_EQ(party.followers[0].halfX, row.first) << frame;
      EXPECT_EQ(party.followers[1].halfX, row.second) << frame;
      EXPECT_EQ(party.followers[0].direction, row.first > 4 ? 6 : 2) << frame;
    }
    // The trail keeps its length.
    EXPECT_EQ(party.stepQueue.size(), kStepQueueLength);
  }
}

// A spacing of 0 (or below) follows as a spacing of 1, in step moves and
// in pixel moves alike: the followers trail the leader and move.
TEST_F(PartyTest, SpacingBelowOneFollowsAsSpacingOne) {
  for (const bool pixels : {false, true}) {
    SCOPED_TRACE(pixels ? "pixel moves" : "step moves");
    std::vector<std::int32_t> trails[2];
    for (const std::int32_t spacing : {1, 0, -3}) {
      EventMap(40, 6, {});
      Game_Player& party = WalkingParty(4, spacing);
      std::vector<std::int32_t> trail;
      for (int frame = 0; frame < 10; ++frame) {
        if (pixels) {
          party.MovePrecise(4, 0);
          Frame({});
        } else {
          Frame({kRight});
        }
        for (const Game_Character& follower : party.followers) trail.push_back(follower.preciseX);
      }
      EXPECT_GT(party.followers[1].preciseX, 4 * 64) << spacing;
      if (spacing == 1) trails[pixels] = trail;
      EXPECT_EQ(trail, trails[pixels]) << spacing;
    }
  }
}

// A wide spacing keeps every follower on the trail in step moves as in
// pixel moves: the fifth follower at spacing 25 reads the step taken 125
// steps ago, further back than the trail of a fresh gathering reaches, and
// repeats it; it arrives where the leader stood then.
TEST_F(PartyTest, WideSpacingsKeepTheLastFollowerOnTheTrail) {
  for (const std::int32_t spacing : {20, 21, 25}) {
    SCOPED_TRACE(spacing);
    EventMap(80, 6, {});
    Game_Player& party = WalkingParty(4, spacing);
    const std::int32_t steps = 5 * spacing + 3;
    for (std::int32_t frame = 0; frame < steps; ++frame) Frame({kRight});
    ASSERT_EQ(party.halfX, 4 + steps);
    for (std::int32_t i = 1; i <= 5; ++i)
      EXPECT_EQ(party.followers[static_cast<std::size_t>(i - 1)].halfX, 4 + steps - i * spacing) << i;
    // Gathering again starts the trail over; walking on stretches it out.
    party.GatherFollowers();
    for (std::int32_t frame = 0; frame < 2; ++frame) Frame({kLeft});
    EXPECT_EQ(party.followers[4].halfX, 4 + steps);
  }
}

TEST_F(PartyTest, FollowersStandStillUntilTheyFirstGather) {
  EventMap(12, 6, {});
  SetByte(BasicSettings::kMoveDirections, 4);
  Game_Player& party = FreshParty();
  Rest(party, 4, 4);
  party.moveSpeed = 6;
  for (Game_Character& follower : party.followers) Rest(follower, 4, 4);
  for (int frame = 0; frame < 3; ++frame) Frame({kRight});
  EXPECT_EQ(party.halfX, 7);
  EXPECT_EQ(party.followers[0].halfX, 4);
  EXPECT_TRUE(party.stepQueue.empty());
}

// What holds the keys back, and which part of a diagonal an enabled key
// leaves.
TEST_F(PartyTest, KeysMoveTheLeaderOnlyWhenNothingHoldsThem) {
  struct Case {
    const char* what;
    std::int32_t ways;
    std::initializer_list<int> keys;
    void (*setup)();
    std::int32_t x, y;
  };
  const Case cases[] = {
      {"right", 4, {kRight}, [] {}, 5, 4},
      {"down and right, eight ways", 8, {kRight, kDown}, [] {}, 5, 5},
      {"down and left with down disabled moves left",
       8,
       {kLeft, kDown},
       [] { InputState().playerDownEnabled = 0; },
       3,
       4},
      {"right disabled", 4, {kRight}, [] { InputState().playerRightEnabled = 0; }, 4, 4},
      {"a message window is open", 4, {kRight}, [] { RunState().windowOpen = 1; }, 4, 4},
      {"the main interpreter runs an event",
       4,
       {kRight},
       [] {
         static const std::vector<EventCommand> list(2);
         LiveSystemState().mainInterpreter.StartList(&list, 1, -1);
       },
       4,
       4},
      {"a forced route runs", 4, {kRight}, [] { GameParty().forcedRoute = true; }, 4, 4},
      {"the first wait flag alone holds nothing back", 4, {kRight}, [] { RunState().interpreterFlags[0] = 1; }, 5, 4},
      {"the first wait flag with another one",
       4,
       {kRight},
       [] {
         RunState().interpreterFlags[0] = 1;
         RunState().interpreterFlags[2] = 1;
       },
       4,
       4},
      {"move directions setting other than 4 or 8", 2, {kRight}, [] {}, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState_ResetForTests();
    LiveSystemState().mainInterpreter.Reset();
    GameInput_ResetForTests();
    EventMap(12, 8, {});
    Game_Player& party = WalkingParty(c.ways);
    devices_.HoldKeys(c.keys);
    Game_InputState::Update();
    c.setup();
    party.Update(1, 1);
    EXPECT_EQ(party.halfX, c.x);
    EXPECT_EQ(party.halfY, c.y);
  }
  LiveSystemState().mainInterpreter.Reset();
}

// A walk through a map with a touch event that blocks the way, a confirm
// event below and a touch-me event without a graphic, with whole-tile steps
// (two updates each at speed 6).
TEST_F(PartyTest, WalkingTouchingAndConfirmingStartEvents) {
  SetByte(BasicSettings::kCharacterStep, 1);
  SetByte(BasicSettings::kMoveDirections, 4);
  EventMap(12, 10,
           {EventAt(1, 5, 2, {PageOf(kTriggerLeaderTouch, 100)}), EventAt(2, 6, 3, {PageOf(kTriggerEventTouch)}),
            EventAt(3, 4, 4, {PageOf(kTriggerConfirm, 100)})});
  Game_Player& party = FreshParty();
  Rest(party, 4, 4);
  party.moveSpeed = 6;
  party.GatherFollowers();
  struct Row {
    std::initializer_list<int> keys;
    std::int32_t x, y;
    std::vector<std::int32_t> started;
  };
  const Row frames[] = {
      {{kRight}, 6, 4, {}},                                                 // the step starts
      {{kRight}, 6, 4, {}},                                                 // and ends
      {{kRight}, 8, 4, {}},  {{kRight}, 8, 4, {}},  {{kRight}, 8, 4, {1}},  // event 1 blocks the way and is touched
      {{}, 8, 4, {}},        {{kSpace}, 8, 4, {}},                          // event 1 starts by touch only
      {{kDown}, 8, 6, {}},   {{}, 8, 6, {}},        {{kSpace}, 8, 6, {3}},  // event 3 stands in front
      {{kSpace}, 8, 6, {}},                                                 // held, not pressed again
      {{kRight}, 10, 6, {}}, {{kRight}, 10, 6, {}}, {{kRight}, 12, 6, {}},  // onto event 2, which has no graphic
      {{}, 12, 6, {2}},                                                     // the step ends in its reach
      {{}, 12, 6, {2}},                                                     // and it asks again while the leader stays
  };
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    Frame(frames[i].keys);
    EXPECT_EQ(party.halfX, frames[i].x) << i;
    EXPECT_EQ(party.halfY, frames[i].y) << i;
    EXPECT_EQ(Ids(TakeStartRequests()), Ids(frames[i].started)) << i;
  }
}

// In lockstep every follower copies each step of the leader at once.
TEST_F(PartyTest, LockstepFollowersStepTogether) {
  EventMap(12, 6, {});
  Game_Player& party = WalkingParty();
  party.lockstep = true;
  for (std::int32_t x : {5, 6}) {
    Frame({kRight});
    EXPECT_EQ(party.halfX, x);
    for (const Game_Character& follower : party.followers) EXPECT_EQ(follower.halfX, x);
  }
  EXPECT_EQ(party.stepQueue.size(), kStepQueueLength);  // the trail is left alone
}

// On a looping map the leader that steps off the left edge comes back at
// the right, and the view moves by a map width with it.
TEST_F(PartyTest, TheLeaderWrapsOnALoopingMap) {
  Game_Map& map = EventMap(10, 6, {});
  map.loopX = true;
  Game_Player& party = WalkingParty();
  Rest(party, 0, 4);
  Frame({kLeft});
  EXPECT_EQ(party.halfX, 19);
  EXPECT_EQ(party.preciseX, 19 * 64);
  EXPECT_EQ(map.scrollX, 10 * 32 * 4);
}

// Scrolled to the right by whole map widths, a looping view keeps the
// position past the map's end; the view still follows the leader walking
// right past the middle line (cell 20 of a 40-tile map, 64 a frame).
TEST_F(PartyTest, TheViewFollowsTheLeaderAfterScrollsRoundALoopingMap) {
  Game_Map& map = EventMap(40, 6, {});
  map.loopX = true;
  Game_Player& party = WalkingParty();
  for (const std::int32_t widths : {0, 1, 2, 3}) {
    SCOPED_TRACE(widths);
    map.scrollX = 0;
    map.StartScroll(widths * 40 * 32 * 4, 0, 8);
    Rest(party, 20, 4);
    Frame({});
    ASSERT_EQ(map.scrollX, widths * 5120);
    Frame({kRight});
    EXPECT_EQ(map.scrollX, widths * 5120 + 64);
  }
}

// A place written far off a looping map (10 x 6 tiles of 32 pixels)
// through the information values: the event's comes back onto the map by
// whole spans at the next frame, its pixel place moved by as many map
// widths and held to the int range. The leader wraps only once it stands
// on its cell: one whose pixel place lies outside the int range is never
// stood on, however the product would wrap.
TEST_F(PartyTest, FarPlacesWrapOntoALoopingMapByWholeSpans) {
  Game_Map& map = EventMap(10, 6, {EventAt(1, 3, 3, {PageOf(kTriggerConfirm)})});
  map.loopX = map.loopY = true;
  Game_Player& party = WalkingParty();
  Game_Variables& store = LiveVariables();
  store.SetIntValue(9100012, 1 << 30);     // event 1's half-tile X
  store.SetIntValue(9100013, -(1 << 30));  // and Y
  Frame({});
  const Game_Event& event = *map.FindEvent(1);
  EXPECT_EQ(event.halfX, (1 << 30) % 20);
  EXPECT_EQ(event.halfY, 12 - (1 << 30) % 12);
  EXPECT_EQ(event.preciseX, INT32_MIN);  // 53,687,091 widths of 1,280 to the left
  EXPECT_EQ(event.preciseY, INT32_MAX);
  store.SetIntValue(9180002, 1 << 30);  // the leader's half-tile X
  party.preciseX = 0;
  const std::int32_t scroll = map.scrollX;
  Frame({});
  EXPECT_EQ(party.halfX, 1 << 30);
  EXPECT_EQ(map.scrollX, scroll);
}

// Followers of eight-facing chips turn by the leader's pixel moves of
// their place in the trail; right after a gather the trail holds no entry
// for any of them, and the zero move they take faces up.
TEST_F(PartyTest, FollowersWithoutATrailEntryFaceUpOnTheFirstPixelMove) {
  EventMap(12, 8, {});
  SetByte(1, 8);  // eight-facing chip sheets
  Game_Player& party = WalkingParty();
  party.MovePrecise(4, 0);
  Frame({});
  EXPECT_EQ(party.pixelHistoryX.size(), 1u);
  std::string directions;
  for (const Game_Character& follower : party.followers) directions += std::to_string(follower.direction) + " ";
  EXPECT_EQ(directions, "8 8 8 8 8 ");
}

// A pixel move that bumps into a touch event starts it.
TEST_F(PartyTest, PixelMovesTouchWhatTheyRunInto) {
  EventMap(12, 8, {EventAt(1, 3, 2, {PageOf(kTriggerLeaderTouch, 100)})});
  Game_Player& party = WalkingParty();
  party.MovePrecise(8, 0);
  EXPECT_EQ(party.preciseX, 4 * 64);  // blocked at once
  party.Update(0, 1);
  EXPECT_EQ(TakeStartRequests(), std::vector<std::int32_t>{1});
  EXPECT_EQ(party.pixelRequestX, 0);
}

// The confirm key starts an event of the confirm trigger whose reach covers
// the leader, and then the one in front as well.
TEST_F(PartyTest, ConfirmStartsTheEventUnderfootAndTheOneInFront) {
  SetByte(BasicSettings::kCharacterStep, 1);
  SetByte(BasicSettings::kMoveDirections, 4);
  testsupport::PageSpec wide = PageOf(kTriggerConfirm);
  wide.options = {0, 1, 1};
  EventMap(12, 10, {EventAt(1, 2, 2, {wide}), EventAt(2, 2, 3, {PageOf(kTriggerConfirm, 100)})});
  Game_Player& party = FreshParty();
  Rest(party, 4, 4);
  party.direction = 2;
  Frame({kSpace});
  EXPECT_EQ(Ids(TakeStartRequests()), "1 2 ");
}

// Across a counter the confirm key reaches the event a tile beyond.
TEST_F(PartyTest, ConfirmReachesAcrossACounter) {
  SetByte(BasicSettings::kCharacterStep, 1);
  SetByte(BasicSettings::kMoveDirections, 4);
  for (bool counter : {false, true}) {
    SCOPED_TRACE(counter);
    GameInput_ResetForTests();
    Game_Map& map = EventMap(12, 10, {EventAt(1, 2, 4, {PageOf(kTriggerConfirm, 100)})}, {{2, 3}});
    // Chip 1 (the wall at tile (2, 3)) is a counter.
    if (counter) map.chipTable[33] |= kTileCounter;
    Game_Player& party = FreshParty();
    Rest(party, 4, 4);
    party.direction = 2;
    Frame({kSpace});
    EXPECT_EQ(Ids(TakeStartRequests()), counter ? "1 " : "");
  }
}

class PartySizeTest : public SizedCharacterTest<PartyTest> {};
INSTANTIATE_TEST_SUITE_P(ChipsAndScreens, PartySizeTest, testing::ValuesIn(kCharacterGeometries),
                         CharacterGeometryName);

// The view follows the leader past the middle of the screen and stops at
// the map's edge; the leader's image number reaches every follower.
TEST_P(PartySizeTest, ViewFollowsAndImageNumbersReachTheFollowers) {
  constexpr std::int32_t kWidth = 90;  // wider than every screen of the table
  EventMap(kWidth, 20, {});
  Game_Player& party = WalkingParty(4);
  // The first cell on or past the middle line ((screen - T) / 2 pixels;
  // cell 19 for 640 and 32-pixel chips): the step right passes it, at 64
  // quarter pixels a frame or the cell's 2T when that is less.
  Rest(party, (ScreenWidth() - 1) / T(), 4);
  LiveSystemState().leaderImageNumber = 7;
  LiveSystemState().followerImageNumbers = {-1, -2, 3, 260, -1};
  Frame({kRight});
  EXPECT_EQ(CurrentMap().scrollX, std::min(64, 2 * T()));
  EXPECT_EQ(party.pageOptions[0], 7);
  const std::uint8_t expected[5] = {7, 255, 3, 4, 7};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(party.followers[i].pageOptions[0], expected[i]) << i;
  // At the right edge the view stays.
  const std::int32_t last = (kWidth * T() - ScreenWidth()) * 4;
  CurrentMap().scrollX = last;
  Rest(party, 2 * kWidth - 4, 4);
  Frame({kRight});
  EXPECT_EQ(CurrentMap().scrollX, last);
}

// A party made as the outer loop makes it (no page ever set its options)
// walks with its legs moving: held right at the default speed, the leader
// steps through the columns of a three-pattern chip, 1, 2, 1, 0 and on,
// and stands on column 1 again once it stops. Its followers do the same.
TEST_F(PartyTest, AFreshLeaderStepsThroughItsPatternsWhileItWalks) {
  EventMap(40, 6, {});
  SetByte(BasicSettings::kMoveDirections, 4);
  SetByte(BasicSettings::kChipPatterns, 3);
  Game_Player& party = FreshParty();
  Rest(party, 2, 4);
  party.GatherFollowers();
  std::vector<std::int16_t> columns;
  std::set<std::int16_t> followerColumns;
  for (int frame = 0; frame < 60; ++frame) {
    Frame({kRight});
    if (columns.empty() || columns.back() != party.pattern) columns.push_back(party.pattern);
    followerColumns.insert(party.followers[0].pattern);
  }
  ASSERT_GE(columns.size(), 5u);
  EXPECT_EQ(std::vector<std::int16_t>(columns.begin(), columns.begin() + 5),
            (std::vector<std::int16_t>{1, 2, 1, 0, 1}));
  EXPECT_GT(party.halfX, 6);
  EXPECT_EQ(followerColumns, (std::set<std::int16_t>{0, 1, 2}));
  for (int frame = 0; frame < 40; ++frame) Frame({});
  EXPECT_EQ(party.pattern, party.standPattern);
}

}  // namespace
