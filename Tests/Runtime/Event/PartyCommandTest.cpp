// The party command's member changes and party-wide switches, its
// position errors, and the map scroll command's amounts, scroll back to
// the player, wait flag and lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Support/CommandListBuilder.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Str(std::int32_t index) { return 3000000 + index; }
std::int32_t Var(std::int32_t index) { return 2000000 + index; }

using Names = std::vector<std::string>;

class PartyCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    RunState_ResetForTests();
    SizeSets({20, 20});
    ResetLiveVariables();
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    PixelScale = 1;
    Game_Map& map = CurrentMap();
    map.width = 40;
    map.height = 30;
  }
  void TearDown() override {
    g_Shell = ShellGlobals();
    RunState_ResetForTests();
    VariablesTest::TearDown();
  }

  static Game_Interpreter Run(std::int32_t code, const std::vector<std::int32_t>& args,
                              const std::vector<std::string>& strings = {}) {
    CommandListBuilder list;
    list.Add(code, args, strings);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    InterpreterStepCount = 0;
    interpreter.Run();
    return interpreter;
  }

  static void SetParty(const Names& names) {
    for (std::size_t m = 0; m < names.size(); ++m) {
      GameParty().Member(static_cast<std::int32_t>(m))->SetGraphicFile(names[m]);
    }
  }
  static Names Party() {
    Names names;
    for (std::int32_t m = 0; m < 6; ++m) names.push_back(GameParty().Member(m)->graphicFile);
    return names;
  }
};

}  // namespace

TEST_F(PartyCommandTest, MemberChanges) {
  const Names start{"a", "b", "c", "", "e", "f"};
  struct Case {
    const char* what;
    std::int32_t option, position;
    Names expected;
  } cases[] = {
      {"clear member 2", 0, 2, {"a", "", "c", "", "e", "f"}},
      {"insert at 2 shifts and loses the sixth", 1, 2, {"a", "x", "b", "c", "", "e"}},
      {"insert at 6 replaces without shifting", 1, 6, {"a", "b", "c", "", "e", "x"}},
      {"replace member 1", 2, 1, {"x", "b", "c", "", "e", "f"}},
      {"remove by graphic", 3, 0, {"a", "b", "c", "", "", "f"}},
      {"close the ranks", 4, 0, {"a", "b", "c", "e", "f", ""}},
      {"empty everyone", 0x14, 0, {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParty(start);
    Run(270, {c.option, c.position, 0}, {c.option == 3 ? "e" : "x"});
    EXPECT_EQ(Party(), c.expected);
  }
  EXPECT_EQ(ErrorReport_Entries().size(), 0u);
}

// Bit 8 reads the name from a string variable; escaped and doubled
// backslashes both become one.
TEST_F(PartyCommandTest, NamesFromStringVariables) {
  Store().SetStringValue(Str(1), nullptr, std::string("chara\\\\x\x01\x02\x01y.png"));
  Run(270, {0x102, 1, Str(1)});
  EXPECT_EQ(Party()[0], "chara\\x\\y.png");

  // A cell that does not name a string is read as the id it holds.
  Store().SetIntValue(Var(1), Str(2));
  Store().SetStringValue(Str(2), nullptr, "z.png");
  Run(270, {0x102, 2, Var(1)});
  EXPECT_EQ(Party()[1], "z.png");
}

// The party command keeps an escaped backslash of a name as "\", the
// engine strings of the members' graphics keep it as "/": one file either
// way, and removing by graphic finds a member whichever way its name came.
TEST_F(PartyCommandTest, RemovalByGraphicTakesEitherSeparator) {
  const std::string typed = std::string("chara\x01\x02\x01") + "hero.png";
  Store().SetStringValue(9900011, nullptr, typed);  // follower 1
  Run(270, {2, 3, 0}, {typed});                     // member 3: follower 2
  EXPECT_EQ(Party()[1], "chara/hero.png");
  EXPECT_EQ(Party()[2], "chara\\hero.png");
  SetParty({"a", "chara/hero.png", "chara\\hero.png", "chara/hero.png.bak", "Chara/hero.png", "f"});
  Run(270, {3, 0, 0}, {typed});
  EXPECT_EQ(Party(), (Names{"a", "", "", "chara/hero.png.bak", "Chara/hero.png", "f"}));
  Run(270, {3, 0, 0}, {"f"});
  EXPECT_EQ(Party()[5], "");
}

TEST_F(PartyCommandTest, PositionsOutsideTheParty) {
  SetParty({"a", "b", "c", "d", "e", "f"});
  for (const std::int32_t position : {0, 7}) {
    ErrorReport_Reset();
    Run(270, {1, position}, {"x"});
    ASSERT_EQ(Reports(), 1u);
    EXPECT_EQ(LastReport().lines[0],
              LocalizeMessage(position == 0 ? u"キャラ操作エラー\uFF1A「0」人目以下の値が指定されました"
                                            : u"キャラ操作エラー\uFF1A「7」人目以上の値が指定されました"));
    EXPECT_EQ(Party(), (Names{"a", "b", "c", "d", "e", "f"}));
  }
}

TEST_F(PartyCommandTest, PartyWideSwitches) {
  Game_Player& party = GameParty();
  Game_SystemState& state = LiveSystemState();
  party.stepQueue = {4, 4, 6};
  Run(270, {0x34});
  EXPECT_TRUE(party.lockstep);
  EXPECT_EQ(party.stepQueue, std::vector<std::int32_t>(kStepQueueLength, 0));
  party.lockstepDirection = 8;
  Run(270, {0x44});
  EXPECT_FALSE(party.lockstep);
  EXPECT_EQ(party.lockstepDirection, 0);

  Run(270, {0x54});
  for (std::int32_t m = 0; m < 6; ++m) EXPECT_EQ(party.Member(m)->opacity, 0);
  Run(270, {0x64});
  EXPECT_EQ(party.Member(5)->opacity, 255);

  Run(270, {0xA4});
  EXPECT_EQ(state.followersShown, 0);
  Run(270, {0x94});
  EXPECT_EQ(state.followersShown, 1);

  party.halfX = 9;
  party.followers[2].halfX = 1;
  Run(270, {0x24});
  EXPECT_EQ(party.followers[2].halfX, 9);

  // The stored list: saved from the members, loaded back; a short list
  // leaves the members past its end without a graphic.
  SetParty({"a", "b", "c", "d", "e", "f"});
  Run(270, {0x74});
  EXPECT_EQ(state.partyStrings, (Names{"a", "b", "c", "d", "e", "f"}));
  state.partyStrings = {"p", "q"};
  Run(270, {0x84});
  EXPECT_EQ(Party(), (Names{"p", "q", "", "", "", ""}));
}

// Amounts in tiles are chips of four quarter pixels; bit 9 takes pixels.
// Back to the player centres the view, held inside the map.
TEST_F(PartyCommandTest, ScrollAmountsAndBackToThePlayer) {
  Game_Map& map = CurrentMap();
  Game_Interpreter interpreter = Run(281, {0x100 | 0x20, 2, -1});
  EXPECT_EQ(map.remainingScrollX, 2 * 32 * 4);
  EXPECT_EQ(map.remainingScrollY, 32 * 4);
  EXPECT_EQ(map.scrollDirectionY, 8);
  EXPECT_TRUE(interpreter.waitScroll);

  interpreter = Run(281, {0x200, 3, 5});
  EXPECT_EQ(map.remainingScrollX, 12);
  EXPECT_EQ(map.remainingScrollY, 20);
  EXPECT_FALSE(interpreter.waitScroll);

  struct Case {
    std::int32_t screen, width, halfX, scrollX, expectedAmount, direction;
  } cases[] = {
      // Centre on cell 30 of a 40-tile map: (31 * 32 - 640) * 2 = 704.
      {640, 40, 30, 0, 704, 6},
      // Near the right edge the view stops at (40 * 32 - 640) * 4 = 2560,
      // the map less 20 tiles.
      {640, 40, 78, 1000, 1560, 6},
      // A map narrower than the screen scrolls back to 0.
      {640, 15, 20, 300, 300, 4},
      // An 800-pixel screen shows 25 tiles: the view stops at
      // (40 * 32 - 800) * 4 = 1920, with the map's last tile at its edge.
      {800, 40, 78, 1000, 920, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halfX);
    g_Shell.windowWidth = c.screen;
    map.width = c.width;
    map.scrollX = c.scrollX;
    GameParty().halfX = c.halfX;
    Run(281, {1});
    EXPECT_EQ(map.remainingScrollX, c.expectedAmount);
    EXPECT_EQ(map.scrollDirectionX, c.direction);
  }

  Run(281, {2});
  EXPECT_EQ(LiveSystemState().viewHold, 1);
  Run(281, {3});
  EXPECT_EQ(LiveSystemState().viewHold, 0);
}

// Back to the player on a looping axis goes the short way round the map
// (40 x 30 tiles of 32 pixels: 5,120 by 3,840 quarter pixels), from a view
// that a scroll left or up past 0 wrapped, and stays put when the view is
// already on the leader a map width away. At speed 4 (32 a frame) the
// hundred quarter pixels back take 4 frames, or 2 from the clamped edge of
// a map that does not loop; a diagonal of 100 by 100 moves 22 a frame,
// one of 40 by 40 also 22.
TEST_F(PartyCommandTest, ScrollBackTakesTheShortWayRoundALoopingMap) {
  struct Case {
    const char* what;
    bool loopX, loopY;
    std::int32_t leaderX, leaderY, scrollX, scrollY;  // the leader's cell; the view before the first scroll
    std::int32_t pixelsX, pixelsY;                    // the first scroll, in pixels
    std::int32_t frames, endX, endY;                  // the scroll back; the view after it within the map
  } cases[] = {
      {"no loop", false, false, 20, 14, 64, 0, -25, 0, 2, 64, 0},
      {"left past 0", true, false, 20, 14, 64, 0, -25, 0, 4, 64, 0},
      {"up past 0", false, true, 20, 14, 64, 0, 0, -25, 4, 64, 0},
      {"both past 0", true, true, 20, 14, 64, 0, -25, -25, 5, 64, 0},
      {"right and down past the end", true, true, 20, 14, 64, 0, 1280 - 10, 960 + 10, 2, 64, 0},
      {"already there a width away", true, false, 16, 14, 4928, 0, 0, 0, 0, 4928, 0},
      {"already there a height away", false, true, 20, 20, 64, 3840 + 384, 0, 0, 0, 64, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Map& map = CurrentMap();
    map.loopX = c.loopX;
    map.loopY = c.loopY;
    map.scrollX = c.scrollX;
    map.scrollY = c.scrollY;
    GameParty().halfX = c.leaderX;
    GameParty().halfY = c.leaderY;
    const auto settle = [&map] {
      std::int32_t frames = 0;
      for (; (map.remainingScrollX > 0 || map.remainingScrollY > 0) && frames < 1000; ++frames) map.UpdateScroll();
      return frames;
    };
    if (c.pixelsX != 0 || c.pixelsY != 0) {
      Run(281, {0x200 | 0x80, c.pixelsX, c.pixelsY});
      settle();
    }
    Run(281, {1 | 0x40});
    EXPECT_EQ(settle(), c.frames);
    EXPECT_EQ(c.loopX ? IntoSpan(map.scrollX, 5120) : map.scrollX, c.endX);
    EXPECT_EQ(c.loopY ? IntoSpan(map.scrollY, 3840) : map.scrollY, c.endY);
  }
}
