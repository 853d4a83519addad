#include <climits>

#include "Runtime/Data/RuntimeFormat.h"

#include "EventTestSupport.h"

using namespace GameRuntime;

namespace {

class VariableIdTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({5, 0, 0, 2, 0, 0, 0, 0, 0, 0});
    ResizeCommonEvents(2);
    AddType(UserDatabase, {1000, 2000}, 2);      // user type 0
    AddType(VariableDatabase, {1000, 2000}, 2);  // variable type 0
    AddType(SystemDatabase, {1000, 2000}, 2);    // system type 24
    ResetLiveVariables();
    CurrentMap().mapId = 3;
    Game_Event event;
    event.characterId = 4;
    event.halfX = 5;
    event.halfY = 8;
    // Walks through everything on a map of 20 x 15 tiles, so pixel moves
    // are not held by the (absent) tiles.
    event.passThrough = true;
    CurrentMap().width = 20;
    CurrentMap().height = 15;
    event.graphicFile = "ev.png";
    CurrentMap().events.push_back(event);
    GameParty().halfX = 7;
    GameParty().graphicFile = "hero.png";
    Store().variableSets[0] = {10, 11, 12, 13, 14};
    Store().stringVariables = {"s0", "s1"};
    Store().commonSelfInts[1][0] = 100;
    Store().commonSelfInts[1][99] = 199;
    Store().commonSelfStrings[1][4] = "c1s9";
    Store().mapEventSelf = {{}, {}, {}, {{}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 47}}};
  }
};

// Each range's first and last id, the ids just outside, and negative ids.
TEST_F(VariableIdTest, ReadsEveryRangeAtItsEdges) {
  struct Case {
    std::int32_t id;
    std::int32_t intValue;
    const char* text;
    std::size_t intReports;
  };
  const Case cases[] = {
      {INT_MIN, INT_MIN, "<<ERROR>>", 0},
      {-5, -5, "<<ERROR>>", 0},
      {999999, 999999, "<<ERROR>>", 0},
      {1000000, 0, "<<ERROR>>", 0},
      {1000029, 47, "<<ERROR>>", 0},  // map 3, event 2, slot 9
      {1499999, 0, "<<ERROR>>", 0},
      {1500000, 0, "<<ERROR>>", 1},
      {1599999, 0, "<<ERROR>>", 1},
      {1600000, 0, "<<ERROR>>", 0},
      {1999999, 0, "<<ERROR>>", 0},
      {2000000, 10, "<<ERROR>>", 0},
      {2000004, 14, "<<ERROR>>", 0},
      {2000005, 0, "<<ERROR>>", 0},
      {2300001, 0, "<<ERROR>>", 0},
      {2999999, 0, "<<ERROR>>", 0},
      {3000000, -1, "s0", 1},
      {3000001, -1, "s1", 1},
      {3999999, -1, "", 1},
      {4000000, 0, "<<ERROR>>", 0},
      {7999999, 0, "<<ERROR>>", 0},
      {8000000, 0, "<<ERROR>>", 0},
      {9000034, -1, "<<ERROR>>", 0},
      {9099999, -1, "<<ERROR>>", 0},
      {9100040, 2, "<<ERROR>>", 0},  // event 4, x in tiles
      {9100042, 5, "<<ERROR>>", 0},  // event 4, x in half tiles
      {9100049, 0, "ev.png", 0},
      {9179999, 0, "<<ERROR>>", 0},
      {9180000, 3, "<<ERROR>>", 0},
      {9180009, 0, "hero.png", 0},
      {9180060, -1, "<<ERROR>>", 0},  // no sixth follower
      {9189999, -1, "<<ERROR>>", 0},
      {9190000, 0, "<<ERROR>>", 0},
      {9899999, 0, "<<ERROR>>", 0},
      {9900000, 0, "", 0},
      {9999999, 0, "", 0},
      {10000000, 0, "<<ERROR>>", 0},
      {14999999, 0, "<<ERROR>>", 0},
      {15000000, 0, "<<ERROR>>", 0},
      {15000100, 100, "<<ERROR>>", 0},
      {15000199, 199, "<<ERROR>>", 0},
      {15000109, 0, "c1s9", 0},
      {15000205, 0, "", 0},
      {15999999, 0, "<<ERROR>>", 0},
      {16000000, 0, "<<ERROR>>", 0},
      {999999999, 0, "<<ERROR>>", 0},
      {1000000000, 0, "r0s0", 0},
      {1000000100, 10, "r1s0", 0},
      {1100000100, 10, "r1s0", 0},
      {1199999999, 0, "<<ERROR>>", 1},  // type 99 does not exist: the database reports
      {1200000000, 0, "<<ERROR>>", 0},
      {1299999999, 0, "<<ERROR>>", 0},
      {1324000100, 10, "r1s0", 0},
      {1399999999, 0, "<<ERROR>>", 1},
      {1400000000, 0, "<<ERROR>>", 0},
      {INT_MAX, 0, "<<ERROR>>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ErrorReport_Reset();
    EXPECT_EQ(Store().GetIntValue(c.id), c.intValue);
    EXPECT_EQ(Reports(), c.intReports);
    if (c.id == 1000000000 || c.id == 1100000100 || c.id == 1324000100 || c.id == 1000000100) continue;
    // String reads of the int cells above were covered by their int reads.
    ErrorReport_Reset();
    EXPECT_EQ(Store().GetStringValue(c.id), c.text);
  }
  EXPECT_EQ(Store().GetStringValue(1000000001), "r0s0");
  EXPECT_EQ(Store().GetStringValue(1324000101), "r1s0");
}

TEST_F(VariableIdTest, ReadsOfTheRetiredRangeReportTheirMessage) {
  EXPECT_EQ(Store().GetStringValue(1500000), "<<ERROR>>");
  ASSERT_EQ(Reports(), 1u);
  EXPECT_NE(LastReport().lines[0].find("1500000"), std::string::npos);
  EXPECT_TRUE(LastReport().flushSaves);
  Store().GetIntValue(3000000);
  EXPECT_NE(LastReport().lines[0].find("ID 3000000"), std::string::npos);
}

TEST_F(VariableIdTest, RandomNumbersStayInsideTheirRange) {
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Store().GetIntValue(8000000), 0);
    const std::int32_t bit = Store().GetIntValue(8000001);
    EXPECT_TRUE(bit == 0 || bit == 1);
    const std::int32_t big = Store().GetIntValue(8999999);
    EXPECT_TRUE(big >= 0 && big <= 999999);
  }
}

// Writes at the same edges: what a read gives afterwards, and the report.
TEST_F(VariableIdTest, WritesEveryRangeAtItsEdges) {
  struct Case {
    std::int32_t id;
    std::int32_t readBack;
    std::size_t reports;
  };
  const Case cases[] = {
      {-5, -5, 0},
      {999999, 999999, 0},
      {1000000, 9, 0},
      {1499999, 9, 0},
      {1500000, 0, 0},
      {1999999, 0, 0},
      {2000004, 9, 0},
      {2000005, 0, 1},
      {2300001, 9, 0},
      {2300002, 0, 1},
      {2999999, 0, 1},
      {3000000, -1, 0},  // nothing stored; the read reports
      {4000000, 0, 0},
      {8000000, 0, 0},
      {9900000, 0, 0},
      {15000100, 9, 0},
      {15000105, 0, 1},
      {15000200, 0, 0},  // no common event 2
      {16000000, 0, 0},
      {1000000000, 9, 0},
      {1000000001, 0, 1},  // a text field refuses the int
      {1100000100, 9, 0},
      {1200000000, 0, 1},
      {1324000100, 9, 0},
      {1400000000, 0, 1},
      {INT_MAX, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ErrorReport_Reset();
    Store().SetIntValue(c.id, 9);
    const std::size_t writeReports = Reports();
    EXPECT_EQ(Store().GetIntValue(c.id), c.readBack);
    EXPECT_EQ(writeReports, c.reports);
  }
}

TEST_F(VariableIdTest, StringWritesStoreOnlyIntoTextCells) {
  struct Case {
    std::int32_t id;
    const char* readBack;
    std::size_t reports;
  };
  const Case cases[] = {
      {-5, "<<ERROR>>", 1},
      {1000000, "<<ERROR>>", 1},
      {1500000, "<<ERROR>>", 2},  // the write and the read report
      {1600005, "<<ERROR>>", 1},
      {2000000, "<<ERROR>>", 1},
      {3000000, "x", 0},
      {3999999, "x", 0},
      {9000000, "<<ERROR>>", 1},
      {9100040, "<<ERROR>>", 0},  // fields 0-8 take no text and say nothing
      {9100049, "x", 0},
      {9180009, "x", 0},
      {9180069, "<<ERROR>>", 0},
      {9900000, "", 0},
      {15000105, "x", 0},
      {15000100, "<<ERROR>>", 1},
      {1000000001, "x", 0},
      {1000000000, "<<ERROR>>", 1},
      {1200000000, "<<ERROR>>", 1},
      {1324000101, "x", 0},
      {INT_MAX, "<<ERROR>>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ErrorReport_Reset();
    Store().SetStringValue(c.id, nullptr, "x");
    EXPECT_EQ(Store().GetStringValue(c.id), c.readBack);
    EXPECT_EQ(Reports(), c.reports);
  }
}

TEST_F(VariableIdTest, ErrorReportsCarryTheNumbersByHand) {
  // A set too short names the size it would need.
  Store().SetIntValue(2000005, 7);
  EXPECT_NE(LastReport().lines[1].find("6"), std::string::npos);
  EXPECT_EQ(LastReport().lines[2], "2000005");
  Store().variableSets[0].push_back(0);
  Store().SetIntValue(2000005, 7);
  EXPECT_EQ(Store().GetIntValue(2000005), 7);

  Store().SetIntValue(2300000, 1);  // spare set 3 holds 2 values: stores
  Store().SetIntValue(2100000, 1);  // spare set 1 is empty
  EXPECT_NE(LastReport().lines[1].find("1"), std::string::npos);
  EXPECT_EQ(LastReport().lines[2], "2100000");

  Store().SetIntValue(1250000000, 3);
  EXPECT_NE(LastReport().lines[0].find("1250000000"), std::string::npos);
  EXPECT_NE(LastReport().lines[0].find(" 3 "), std::string::npos);

  Store().SetIntValue(15000107, 1);
  EXPECT_EQ(LastReport().lines[2], "15000107");
  Store().SetStringValue(15000110, nullptr, "x");
  EXPECT_NE(LastReport().lines[2].find("15000110"), std::string::npos);
  for (const ErrorReportEntry& entry : ErrorReport_Entries()) {
    for (const std::string& line : entry.lines) EXPECT_EQ(line.find("<ERROR STRING>"), std::string::npos);
  }
}

TEST_F(VariableIdTest, StringWritesGrowTheirLists) {
  Store().stringVariables.clear();
  Store().SetStringValue(3000010, nullptr, "x");
  ASSERT_EQ(Store().stringVariables.size(), 11u);
  EXPECT_EQ(Store().stringVariables[9], "");
  Store().SetStringValue(15000207, nullptr, "y");  // two common events: grows to three
  ASSERT_EQ(Store().commonSelfStrings.size(), 3u);
  EXPECT_EQ(Store().commonSelfStrings[2].size(), 3u);
  EXPECT_EQ(Store().GetStringValue(15000207), "y");
}

TEST_F(VariableIdTest, MapEventSelfVariablesFollowTheMapOverride) {
  Store().nextSelfMap = 7;
  Store().SetIntValue(1000123, 5);  // event 12, slot 3 of map 7
  EXPECT_EQ(Store().nextSelfMap, -1);
  ASSERT_EQ(Store().mapEventSelf.size(), 8u);
  EXPECT_EQ(Store().mapEventSelf[7][12].size(), 4u);
  EXPECT_EQ(Store().GetIntValue(1000123), 0);  // the current map is 3
  Store().nextSelfMap = 7;
  EXPECT_EQ(Store().GetIntValue(1000123), 5);

  // Database cells leave the override for the next access.
  Store().nextSelfMap = 7;
  Store().GetIntValue(1000000000);
  EXPECT_EQ(Store().nextSelfMap, 7);
  Store().SetStringValue(1000000001, nullptr, "a");
  EXPECT_EQ(Store().nextSelfMap, -1);

  CurrentMap().mapId = -1;
  Store().SetIntValue(1000123, 5);
  EXPECT_EQ(Store().GetIntValue(1000123), 0);
}

TEST_F(VariableIdTest, CharacterFieldsReadAndWrite) {
  Game_Event& event = CurrentMap().events[0];
  Store().SetIntValue(9100040, 3);
  EXPECT_EQ(event.halfX, 6);
  Store().SetIntValue(9100047, 4);
  EXPECT_EQ(event.subOffsetX, 4);
  Store().SetIntValue(9100047, 1);
  EXPECT_EQ(event.subOffsetX, 1);
  // Writing the extra image number applies the page's settings first
  // (without making the page active); the written number stays.
  event.data.pages.assign(1, EventPage{});
  event.data.pages[0].graphicNumber = 77;
  event.data.pages[0].graphicFile = "ev.png";
  event.data.pages[0].route.options[4] = kOptionPassThrough;
  Store().SetIntValue(9100045, 0x1FF);
  EXPECT_EQ(Store().GetIntValue(9100045), 255);
  EXPECT_EQ(event.graphicNumber, 77);
  EXPECT_EQ(event.activePage, -1);

  // Directions: four-direction characters take no odd digits.
  struct Case {
    std::int32_t id;
    bool eight;
    std::int32_t value;
    std::int32_t stored;
  };
  const Case cases[] = {
      {9100046, false, 7, 2}, {9180006, false, 7, 8}, {9180006, false, 3, 2},
      {9180006, true, 5, 2},  {9180006, true, 7, 7},  {9180006, false, 0, 2},
      {9180006, false, 12, 8}, {9180006, false, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id * 100 + c.value);
    Game_Character& character = c.id < 9180000 ? static_cast<Game_Character&>(event) : GameParty();
    character.eightDirectionChips = c.eight;
    Store().SetIntValue(c.id, c.value);
    EXPECT_EQ(Store().GetIntValue(c.id), c.stored);
  }

  // Party image numbers also go into the system state.
  GameParty().followers.resize(2);
  Store().SetIntValue(9180005, 12);
  Store().SetIntValue(9180025, 13);
  EXPECT_EQ(LiveSystemState().leaderImageNumber, 12);
  EXPECT_EQ(LiveSystemState().followerImageNumbers[1], 13);
  EXPECT_EQ(Store().GetIntValue(9000036), 12);
  EXPECT_EQ(Store().GetIntValue(9000088), 13);

  Store().SetStringValue(9180019, nullptr, "f.png");
  EXPECT_EQ(GameParty().followers[0].graphicFile, "f.png");
  EXPECT_EQ(RunState().chipReload, 1);
}

// A place written through the information values is doubled without
// leaving the int range: tiles so far off the map (20 x 15) that their
// double would wrap, and half tiles at the int range's ends, are moved by
// whole spans of 40 and 30 half tiles onto the same cell on their own side,
// as placing and transferring do.
TEST_F(VariableIdTest, FarTilesWrittenAsInformationKeepTheirSide) {
  struct Case {
    std::int32_t id, value, half;
  } cases[] = {
      {9100040, 1'073'741'824, 48}, {9100040, 1'500'000'000, 40}, {9180001, -1'500'000'001, -2},
      {9180000, -1'073'741'825, -10}, {9100041, 7, 14},           {9180001, -3, -6},
      // Half tiles so near the int range's ends that a neighbour would wrap.
      {9100042, INT32_MAX, 47},       {9180003, INT32_MIN, -8},    {9100043, -5, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
    Game_Character& character = c.id < 9180000 ? static_cast<Game_Character&>(CurrentMap().events[0]) : GameParty();
    Store().SetIntValue(c.id, c.value);
    EXPECT_EQ(c.id % 2 == 0 ? character.halfX : character.halfY, c.half);
  }
}

TEST_F(VariableIdTest, DatabaseWritesGrowTheType) {
  Store().SetIntValue(1100000500, 4);  // variable type 0, row 5
  EXPECT_EQ(VariableDatabase.GetDataCount(0), 6);
  EXPECT_EQ(Store().GetIntValue(1100000500), 4);

  // Reads grow the live variable database only in games of older data.
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 319;
  Store().GetIntValue(1100000900);
  EXPECT_EQ(VariableDatabase.GetDataCount(0), 6);
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 318;
  ErrorReport_Reset();
  EXPECT_EQ(Store().GetIntValue(1100000900), 0);
  EXPECT_EQ(VariableDatabase.GetDataCount(0), 10);
  EXPECT_EQ(Reports(), 0u);

  // A database given for the variable cells stands in for the live one.
  Game_Database copy(DatabaseKind_Variable);
  AddType(copy, {1000}, 1);
  Store().SetIntValue(1100000000, 77, &copy);
  EXPECT_EQ(copy.typeData[0].rows[0].ints[0], 77);
  EXPECT_EQ(Store().GetIntValue(1100000000, &copy), 77);
  EXPECT_EQ(Store().GetIntValue(1100000000), 0);

  // Refused writes name the database.
  ErrorReport_Reset();
  Store().SetStringValue(1324000100, nullptr, "t");
  Store().SetIntValue(1000000001, 1);
  ASSERT_EQ(Reports(), 2u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[2], FormatMessageUtf8(LocalizeMessage(u"格納先 %d"), 1324000100));
  EXPECT_STREQ(ErrorReport_Entries()[0].lines[0].c_str(),
               LocalizeMessage(u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"));
  EXPECT_STREQ(ErrorReport_Entries()[1].lines[0].c_str(),
               LocalizeMessage(u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"));
}

TEST_F(VariableIdTest, IntPointersReachOnlyIntCells) {
  EXPECT_EQ(Store().GetIntPointer(1600003, 1), &Store().commonSelfInts[1][3]);
  EXPECT_EQ(Store().GetIntPointer(15000110, 0), &Store().commonSelfInts[1][10]);
  EXPECT_EQ(Store().GetIntPointer(2000004, -1), &Store().variableSets[0][4]);
  EXPECT_EQ(Store().GetIntPointer(1000000100, -1), &UserDatabase.typeData[0].rows[1].ints[0]);
  const std::int32_t none[][2] = {
      {1600007, 1}, {15000105, 0}, {3000000, 0}, {1600003, -1}, {1600003, 2}, {2000005, 0},
      {15000299, 0}, {1000000001, 0}, {1200000000, 0}, {1000000, 0}, {9000000, 0}, {-1, 0},
  };
  for (const auto& c : none) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(Store().GetIntPointer(c[0], c[1]), nullptr);
  }
}

TEST_F(VariableIdTest, NumericIdsByHand) {
  const std::pair<std::int32_t, bool> cases[] = {
      {-1, true},         {5, true},          {3000000, false},    {1600005, false},
      {1600004, true},    {15000105, false},  {15000110, true},    {9100019, false},
      {9100018, true},    {9199999, false},   {9900000, false},    {1000000000, true},
      {1000000001, false}, {1000000002, false}, {1099000000, false}, {1200000000, true},
  };
  for (const auto& [id, numeric] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(IsNumericVariableId(id), numeric);
  }
}

TEST_F(VariableIdTest, ClassificationEdges) {
  EXPECT_EQ(ClassifyVariableId(-1), VariableRange::Literal);
  EXPECT_EQ(ClassifyVariableId(9189999), VariableRange::PartyInfo);
  EXPECT_EQ(ClassifyVariableId(9190000), VariableRange::Empty);
  EXPECT_EQ(ClassifyVariableId(1299999999), VariableRange::NoDatabase);
  EXPECT_EQ(ClassifyVariableId(INT_MAX), VariableRange::NoDatabase);
}

}  // namespace
