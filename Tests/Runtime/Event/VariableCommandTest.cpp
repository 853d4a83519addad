// The variable operation command (integer, real-number and text forms) and
// the engine-value query command, run through an interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Map/CharacterSprite.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/Scene.h"
#include "Support/CommandListBuilder.h"
#include "Support/ScriptedInputDevices.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }
std::int32_t Str(std::int32_t index) { return 3000000 + index; }

// Options of code 121: both operands literal, then the calculation and the
// assignment operator.
constexpr std::int32_t Literal(std::int32_t calc, std::int32_t assign) { return 0xC | calc << 12 | assign << 8; }
constexpr std::int32_t kReal = 0x2;
constexpr std::int32_t kSmall = 0x1;

class VariableCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({20, 0});
    ResetLiveVariables();
  }
  void TearDown() override {
    g_Shell = ShellGlobals();
    ShellDebugFlags = 0;
    LivePictures_ResetForTests();
    MidiPlayer_ResetForTests();
    VariablesTest::TearDown();
  }

  static std::int32_t& V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }
  static void SetText(std::int32_t id, const std::string& text) { Store().SetStringValue(id, nullptr, text); }
  static std::string Text(std::int32_t id) { return Store().GetStringValue(id); }

  // Runs one command in a fresh interpreter of map event `eventId`.
  static void Run(std::int32_t code, std::vector<std::int32_t> args, std::int32_t eventId = -1) {
    CommandListBuilder list;
    list.Add(code, std::move(args));
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), eventId, -1);
    interpreter.Run();
  }
};

TEST_F(VariableCommandTest, IntegerAndRealOperationsClampAndRound) {
  struct Row {
    const char* name;
    std::int32_t options, o1, o2, start, expected;
  };
  const Row rows[] = {
      {"5 / 0 counts the divisor as 1", Literal(3, 0), 5, 0, 0, 5},
      {"5 % 0 gives 0", Literal(4, 0), 5, 0, 9, 0},
      {"c /= 0 keeps c", Literal(0, 4), 0, 0, 7, 7},
      {"sum held at the limit", Literal(0, 0), 1500000000, 1500000000, 0, 2000000000},
      {"sum with the small limit", Literal(0, 0) | kSmall, 1500000000, 1500000000, 0, 999999},
      {"difference held at the lower limit", Literal(1, 0), -1500000000, 1500000000, 0, -2000000000},
      {"product held at the limit", Literal(2, 0), 100000, 100000, 0, 2000000000},
      {"remainder keeps the dividend's sign", Literal(4, 0), -7, 3, 0, -1},
      {"bitwise and", Literal(5, 0), 12, 10, 0, 8},
      {"unused calculation gives 0", Literal(7, 0), 12, 10, 5, 0},
      {"+= held at the limit", Literal(0, 1), 200000000, 0, 1900000000, 2000000000},
      {"-= ", Literal(0, 2), 3, 4, 10, 3},
      {"*= held at the lower limit", Literal(0, 3), -3, 0, 1000000000, -2000000000},
      {"larger", Literal(0, 6), 3, 0, 5, 5},
      {"smaller", Literal(0, 7), 3, 0, 5, 3},
      {"absolute value", Literal(0, 8), -9, 0, 0, 9},
      {"angle up", Literal(0, 9), 0, 1, 0, 900},
      {"angle left", Literal(0, 9), -1, 0, 0, 1800},
      {"angle down", Literal(0, 9), 0, -1, 0, 2700},
      {"angle right", Literal(0, 9), 1, 0, 5, 0},
      {"angle of a division by 0 takes y = 1", Literal(3, 9), 5, 0, 0, 113},
      {"angle ignores the small limit", Literal(0, 9) | kSmall, 0, -1, 0, 2700},
      {"sine of 90 degrees", Literal(0, 10), 900, 0, 0, 1000},
      {"cosine of 180 degrees", Literal(0, 11), 1800, 0, 0, -1000},
      {"operator 12 stores nothing", Literal(0, 12), 1, 2, 7, 7},
      {"real 7 / 2 truncates", Literal(3, 0) | kReal, 7, 2, 0, 3},
      {"real *= 3.5 on 3", Literal(3, 3) | kReal, 7, 2, 3, 10},
      {"real -= 2.5 on 10", Literal(3, 2) | kReal, 5, 2, 10, 7},
      {"real /= 0.25 on 10", Literal(3, 4) | kReal, 1, 4, 10, 40},
      {"real remainder by a fraction below 1 counts 1", Literal(3, 5) | kReal, 1, 2, 10, 0},
      {"real remainder by 2.5 uses 2", Literal(3, 5) | kReal, 5, 2, 11, 1},
      {"real remainder by a divisor beyond the limit", Literal(0, 5) | kReal, 1500000000, 1500000000, 2000000000,
       2000000000},
      {"real larger of 3 and 3.5", Literal(3, 6) | kReal, 7, 2, 3, 3},
      {"real absolute of -3.5", Literal(3, 8) | kReal, -7, 2, 0, 3},
      {"real product held at the limit", Literal(2, 0) | kReal, 100000, 100000, 0, 2000000000},
      {"real random gives 0", Literal(6, 0) | kReal, 3, 5, 9, 0},
      {"real with the small limit", Literal(0, 0) | kReal | kSmall, -1000000000, 0, 0, -999999},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    V(1) = row.start;
    Run(121, {Var(1), row.o1, row.o2, row.options});
    EXPECT_EQ(V(1), row.expected);
  }
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(VariableCommandTest, RandomStaysBetweenItsOperands) {
  std::set<std::int32_t> seen;
  for (int i = 0; i < 100; ++i) {
    Run(121, {Var(1), 5, 3, Literal(6, 0)});
    seen.insert(V(1));
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{3, 4, 5}));
}

// Operands 2,000,000,000 and -147,483,648 lie 2^31 apart, one past the
// int32 range (the sanitizers of the test build watch the computation): the
// result stays between them, and differs from draw to draw.
TEST_F(VariableCommandTest, RandomBetweenOperandsTwoToThe31ApartDoesNotOverflow) {
  struct Row {
    const char* name;
    std::int32_t o1, o2;
  };
  const Row rows[] = {{"larger first", 2000000000, -147483648}, {"smaller first", -147483648, 2000000000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::set<std::int32_t> seen;
    for (std::uint32_t seed : {1u, 99u, 123456u}) {
      GameRandom(kGameRandomSet, seed);
      Run(121, {Var(1), row.o1, row.o2, Literal(6, 0)});
      EXPECT_GE(V(1), -147483648);
      EXPECT_LE(V(1), 2000000000);
      seen.insert(V(1));
    }
    EXPECT_EQ(seen.size(), 3u);
  }
}

TEST_F(VariableCommandTest, RangesSkipTextCellsAndIndirectionIsChecked) {
  // Three consecutive normal variables.
  Run(121, {Var(1), 4, 0, Literal(0, 0) | 0x10000, 2});
  EXPECT_EQ((std::vector<std::int32_t>{V(0), V(1), V(2), V(3), V(4)}), (std::vector<std::int32_t>{0, 4, 4, 4, 0}));

  // A common event's self variables 5-9 hold text; a range across them
  // writes only slots 4 and 10.
  CommonEventList().resize(1);
  ResetLiveVariables();
  SetText(15000005, "keep");
  Run(121, {15000004, 8, 0, Literal(0, 0) | 0x10000, 6});
  EXPECT_EQ(Store().commonSelfInts[0][4], 8);
  EXPECT_EQ(Store().commonSelfInts[0][10], 8);
  EXPECT_EQ(Text(15000005), "keep");

  // An indirect destination whose cell names a place below the variables.
  V(1) = 5;
  Run(121, {Var(1), 9, 0, Literal(0, 0) | 0x10});
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0],
            "Variable operation error: attempted to read the following locations: 999 999 of the right side > 5");
  EXPECT_EQ(V(1), 5);
  EXPECT_EQ(V(5), 0);
  // An indirect destination that names a variable writes there.
  V(1) = Var(6);
  Run(121, {Var(1), 9, 0, Literal(0, 0) | 0x10});
  EXPECT_EQ(V(6), 9);
  // An indirect operand below the variables.
  Run(121, {Var(2), 77, 0, 0x8 | 0x20});
  ASSERT_EQ(Reports(), 2u);
  EXPECT_NE(LastReport().lines[0].find("> 77"), std::string::npos);
  // An operand cell holding text gives the number the text begins with.
  SetText(Str(1), "42人");
  Run(121, {Var(3), Str(1), 0, 0x8});
  EXPECT_EQ(V(3), 42);
}

// A text operand gives the number it begins with; one past the int32 range
// stops at the nearest limit (then the command's own clamp) instead of
// keeping its low 32 bits.
TEST_F(VariableCommandTest, TextOperandsPastTheInt32RangeStopAtTheLimit) {
  struct Row {
    const char* text;
    std::int32_t expected;
  } const rows[] = {
      {"3000000000", 2000000000},
      {"99999999999999999999", 2000000000},
      {"2147483648", 2000000000},
      {"-3000000000", -2000000000},
      {"-2147483649", -2000000000},
      {" \t-12abc", -12},
      {"+7", 7},
      {"abc", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    SetText(Str(1), row.text);
    V(3) = 5;
    Run(121, {Var(3), Str(1), 0, 0x8});
    EXPECT_EQ(V(3), row.expected);
  }
  // With the small limit the saturated number lands on the limit too.
  SetText(Str(1), "3000000000");
  Run(121, {Var(3), Str(1), 0, 0x8 | kSmall});
  EXPECT_EQ(V(3), 999999);
}

// The database form builds its destination from a type, a data number and
// a field, each with its own digits in the cell's VariableId: a number
// outside them would name another cell (data 10,000 the next type's first
// row, field 100 the next row, type 200 the system database, data -1 the
// type before's last row). The command is refused with the report of a
// read of that number (and the report after a command that read a missing
// part of a database), and no cell changes.
TEST_F(VariableCommandTest, DatabaseDestinationNumbersOutsideTheirDigitsAreRefused) {
  AddType(VariableDatabase, {1000}, 3);  // type 0: rows 0-2 hold 0, 10, 20
  AddType(VariableDatabase, {1000}, 1);  // type 1: row 0 holds 0
  ResetLiveVariables();
  auto cells = [] {
    std::vector<std::int32_t> all;
    for (const DatabaseTypeData& type : VariableDatabase.typeData)
      for (const DatabaseRow& row : type.rows) all.insert(all.end(), row.ints.begin(), row.ints.end());
    all.push_back(SystemDatabase.GetDataCount(0));
    return all;
  };
  const std::vector<std::int32_t> before = cells();
  struct Case {
    const char* what;
    std::int32_t type, data, field;
    const char* number;  // the number the report shows
  } const cases[] = {
      {"data 10,000", 0, 10000, 0, "10000"},
      {"field 100", 0, 1, 100, "100"},
      {"type 200", 200, 0, 0, "200"},
      {"data -1", 1, -1, 0, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t reports = Reports();
    Run(121, {1100000000, 5, 0, Literal(0, 0), c.type, c.data, c.field});
    ASSERT_EQ(Reports(), reports + 2);
    const ErrorReportEntry& report = ErrorReport_Entries()[reports];
    const std::string shown = report.lines[0] + "|" + report.lines[1];
    EXPECT_NE(shown.find(c.number), std::string::npos) << shown;
    EXPECT_EQ(LastReport().lines[0].rfind("Ev-1 Common-1 Line", 0), 0u) << LastReport().lines[0];
    EXPECT_EQ(cells(), before);
  }
  // The last numbers inside their digits still reach their cells.
  Run(121, {1100000000, 5, 0, Literal(0, 0), 1, 9999, 0});
  ASSERT_EQ(VariableDatabase.GetDataCount(1), 10000);
  EXPECT_EQ(VariableDatabase.typeData[1].rows[9999].ints[0], 5);
}

// A range ends with the last VariableId: the largest count from near the
// top writes each id up to 2,147,483,647 once (each past the databases is
// refused with its report) and then stops, where the count would
// otherwise wrap the destination around to the literals for ever.
TEST_F(VariableCommandTest, ARangeEndsAtTheLastVariableId) {
  Run(121, {2147483640, 4, 0, Literal(0, 0) | 0x10000, 2147483647});
  ASSERT_EQ(Reports(), 8u);
  EXPECT_NE(LastReport().lines[0].find("2147483647"), std::string::npos) << LastReport().lines[0];
}

TEST_F(VariableCommandTest, TextDestinationsJoinTheOperandTexts) {
  SetText(Str(1), "日本");
  SetText(Str(2), "語");
  V(1) = 42;
  struct Row {
    const char* name;
    std::string start;
    std::int32_t o1, o2, options;
    std::string expected;
  };
  const Row rows[] = {
      {"assign joins both", "前", Str(1), Str(2), 0, "日本語"},
      {"+= keeps the old text in front", "前", Str(1), Str(2), 1 << 8, "前日本語"},
      {"a numeric second operand adds nothing", "前", Str(1), Var(1), 0, "日本"},
      {"a second operand is only added by +", "前", Str(1), Str(2), 1 << 12, "日本"},
      {"operand 1 zero gives the second alone", "前", 0, Str(2), 0, "語"},
      {"indirect operand 1", "前", Var(5), 0, 0x20, "日本"},
  };
  V(5) = Str(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetText(Str(0), row.start);
    Run(121, {Str(0), row.o1, row.o2, row.options});
    EXPECT_EQ(Text(Str(0)), row.expected);
  }
  // The escapes of the joined text are expanded.
  SetText(Str(3), "値\\v[1]");
  Run(121, {Str(0), Str(3), 0, 0});
  EXPECT_EQ(Text(Str(0)), "値42");
  EXPECT_EQ(Reports(), 0u);

  // A number into a text cell is refused with two lines.
  SetText(Str(0), "前");
  Run(121, {Str(0), 5, 0, 0x4});
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0],
            "Error: [Variable Operation] attempted to store a number where the content is a string");
  EXPECT_EQ(Text(Str(0)), "前");
}

TEST_F(VariableCommandTest, QueryStoresWithTheAssignmentOperators) {
  // Kind 3, item 15: the map's width.
  CurrentMap().width = 20;
  CurrentMap().height = 15;
  const std::int32_t kind3 = 3 << 12;
  struct Row {
    std::int32_t options, item, start, expected;
  };
  const Row rows[] = {
      {kind3, 15, 0, 20},          {kind3 | 1 << 8, 15, 5, 25}, {kind3 | 3 << 8, 15, 200000000, 2000000000},
      {kind3 | 4 << 8, 16, 45, 3}, {kind3 | 5 << 8, 16, 47, 2}, {kind3 | 3 << 8 | 1, 15, 200000, 999999},
      {kind3 | 9 << 8, 15, 7, 7},  {5 << 12, 15, 7, 7},  // unknown kind
      {kind3, 27, 7, 0},                                 // unknown item
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    V(1) = row.start;
    Run(124, {Var(1), row.options, row.item, 0});
    EXPECT_EQ(V(1), row.expected);
  }
  // An indirect destination below the variables names a normal variable.
  V(1) = 5;
  Run(124, {Var(1), kind3 | 0x10, 15, 0});
  EXPECT_EQ(V(5), 20);
  EXPECT_EQ(V(1), 5);
}

// An indirect query destination below 1,000,000 is a normal variable's
// number, 0-99,999; past either end it would write another variable
// (100,003 the fourth variable of set 1, -900,000 the running event's self
// variable 0, -1 the relative range below the sets). It is refused with the
// report of an indirect place below the variables, and nothing is written.
TEST_F(VariableCommandTest, IndirectQueryDestinationsOutsideTheNormalVariablesAreRefused) {
  Store().variableSets[1].assign(5, 0);
  CurrentMap().width = 20;
  for (const std::int32_t number : {100003, -900000, -1}) {
    SCOPED_TRACE(number);
    V(1) = number;
    const std::size_t reports = Reports();
    Run(124, {Var(1), 3 << 12 | 0x10, 15, 0});
    ASSERT_EQ(Reports(), reports + 1);
    EXPECT_EQ(LastReport().lines[0],
              FormatMessageUtf8(LocalizeMessage(u"変数操作エラーD\uFF1A999999以下の場所に格納しようとしました > %d"),
                                number));
    EXPECT_EQ(Store().variableSets[1], std::vector<std::int32_t>(5, 0));
    EXPECT_EQ(V(1), number);
  }
  // The last normal variable is still written.
  Store().variableSets[0].resize(100000);
  V(1) = 99999;
  Run(124, {Var(1), 3 << 12 | 0x10, 15, 0});
  EXPECT_EQ(V(99999), 20);
}

TEST_F(VariableCommandTest, SystemAndCharacterQueries) {
  auto query = [](std::int32_t options, std::int32_t a, std::int32_t b, std::int32_t eventId = -1) {
    Run(124, {Var(1), options, a, b}, eventId);
    return V(1);
  };
  const std::int32_t kind3 = 3 << 12;
  GameBasicSettings().bytes[BasicSettings::kCodePageSource] = 2;
  EXPECT_EQ(query(kind3, 24, 0), 6);
  GameBasicSettings().bytes[BasicSettings::kCodePageSource] = 10;
  EXPECT_EQ(query(kind3, 24, 0), 5);
  EXPECT_EQ(query(kind3, 14, 0, 7), 7);
  EXPECT_EQ(query(kind3, 17, 0), -1);
  EXPECT_EQ(query(kind3, 18, 0), -1);  // the main interpreter is idle
  EXPECT_GT(query(kind3, 22, 0), 0);   // this process's working set
  EXPECT_GT(query(kind3, 23, 0), 0);

  // A MIDI BGM's place and length come from the MIDI library; without it 0.
  SoundManager().bgmIsMidi = 1;
  EXPECT_EQ(query(kind3, 3, 0), 0);
  MidiLibrary().getPlayerStatus = [](standin::GGS4PlayerStatus* status, int size) {
    if (size == 20) reinterpret_cast<std::int32_t*>(status)[2] = 1234;
  };
  MidiLibrary().getSmfInformation = [](standin::GGS4SmfInformation* info, int size, int song) {
    if (size == 36) reinterpret_cast<std::int32_t*>(info)[1] = song * 1000;
    return 0;
  };
  SoundManager().midiSongId = 4;
  EXPECT_EQ(query(kind3, 3, 0), 1234);
  EXPECT_EQ(query(kind3, 5, 0), 4000);

  // Characters: the leader's place wraps once around the map; halving
  // truncates toward zero.
  CurrentMap().width = 20;
  CurrentMap().height = 15;
  Game_Character& leader = GameParty();
  const std::int32_t kind1 = 1 << 12;
  leader.halfX = -2;
  EXPECT_EQ(query(kind1, -2, 0), 19);
  leader.halfX = -1;
  EXPECT_EQ(query(kind1, -2, 0), 0);
  EXPECT_EQ(query(kind1, -2, 2), 39);
  leader.direction = 4;
  EXPECT_EQ(query(kind1, -2, 5), 4);
  EXPECT_EQ(query(kind1, -2, 12), 0);
  EXPECT_EQ(query(kind1, 99, 0), -1);  // no such event

  // Pictures: a missing one gives -1, and 0 for its visibility.
  EXPECT_EQ(query(4 << 12, 5, 0), -1);
  EXPECT_EQ(query(4 << 12, 5, 9), 0);
  // A live one answers with its values of this moment: halfway through a
  // move from x 10 to x 30.
  Game_Picture& shown = LivePictures().pictures.emplace_back();
  shown.number = 5;
  shown.unloaded = 0;
  shown.xStart = 10;
  shown.x = 30;
  shown.remainingFrames = 5;
  shown.totalFrames = 10;
  EXPECT_EQ(query(4 << 12, 5, 0), 20);
}

// Item 13 of the system query: the event under the mouse. Only the lower
// half of an event's tile counts, the whole tile for an event that stands
// tall by its own page, whatever the tall-figure setting says.
TEST_F(VariableCommandTest, EventUnderTheMouseFollowsEachEventsOwnHeight) {
  g_Shell.windowWidth = 640;
  g_Shell.windowHeight = 480;
  CurrentMap().width = 20;
  CurrentMap().height = 15;
  auto addEvent = [](std::int32_t id, std::int32_t x, std::uint8_t options) {
    MapEventData record;
    record.number = id;
    record.x = x;
    record.y = 2;
    record.pages.assign(1, EventPage{});
    record.pages[0].route.options[4] = options;
    CurrentMap().events.emplace_back(0, record);
  };
  CurrentMap().events.reserve(2);
  addEvent(3, 2, 0);
  addEvent(5, 4, kOptionTall);
  testsupport::ScriptedInputDevices devices;
  struct Row {
    std::int8_t tallSetting;
    std::int32_t mouseX, mouseY, expected;
    std::int32_t scrollX = 0;  // quarter pixels
  };
  const Row rows[] = {
      {0, 80, 88, 3},   {0, 80, 72, -1}, {2, 80, 72, -1},  // the plain event: lower half only
      {0, 144, 72, 5},  {2, 144, 72, 5}, {0, 144, 88, 5},  // the tall one: the whole tile
      {0, 112, 88, -1},                                    // between them
      // Half a pixel left of the origin the map and the figures are drawn
      // a pixel to the right: the plain event covers 65-96.
      {0, 64, 88, -1, -2}, {0, 65, 88, 3, -2}, {0, 96, 88, 3, -2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << int{row.tallSetting} << " at " << row.mouseX << "," << row.mouseY << " scroll "
                                    << row.scrollX);
    CurrentMap().scrollX = row.scrollX;
    GameBasicSettings().bytes[9] = row.tallSetting;  // the tall-figure setting
    devices.mouseX = row.mouseX;
    devices.mouseY = row.mouseY;
    Game_InputState::Update();
    V(1) = 99;
    Run(124, {Var(1), 3 << 12, 13, 0});
    EXPECT_EQ(V(1), row.expected);
  }
}

// Game.dat's tile byte counts only when tiles of that size can be drawn;
// with any other byte every reader takes the size the map uses: the scroll
// engine values, the window places the engine values default to, the map's
// shake offsets and the queries of a character on the screen and of the
// event under the mouse.
TEST_F(VariableCommandTest, AnUnusableTileByteReadsAsTheMapsTileSize) {
  g_Shell.windowWidth = 640;
  g_Shell.windowHeight = 480;
  g_Shell.tileSize = 32;
  Game_Map& map = CurrentMap();
  map.width = 30;
  map.height = 20;
  MapEventData record;
  record.number = 3;
  record.x = 2;
  record.y = 2;
  record.pages.assign(1, EventPage{});
  map.events.emplace_back(0, record);
  testsupport::ScriptedInputDevices devices;
  devices.mouseX = 80;
  devices.mouseY = 88;
  Game_InputState::Update();
  const auto readings = [&map] {
    std::vector<std::int32_t> values;
    map.scrollX = map.scrollY = 0;
    Run(124, {Var(1), 1 << 12, -2, 11});  // the leader on the screen
    values.push_back(V(1));
    Run(124, {Var(1), 3 << 12, 13, 0});  // the event under the mouse
    values.push_back(V(1));
    map.scrollX = 700 * 4;
    map.scrollY = 100 * 4;
    values.push_back(Store().GetIntValue(9000104));
    values.push_back(Store().GetIntValue(9000105));
    Store().SetIntValue(9000104, 300);
    values.push_back(map.scrollX);
    for (std::int32_t n : {1, 2, 3}) {
      Store().SetIntValue(9000000 + n, -1);
      values.push_back(Store().GetIntValue(9000000 + n));
    }
    map.shake[1].offset = 1024;
    map.UpdateShakeOffsets();
    values.push_back(map.shakeOffsetX);
    return values;
  };
  GameBasicSettings().bytes[BasicSettings::kTileSize] = 32;
  const std::vector<std::int32_t> at32 = readings();
  EXPECT_EQ(at32, (std::vector<std::int32_t>{1, 3, -260, 100, 1200, 16, 304, 320, 16}));
  for (std::uint8_t unusable : {0, 20}) {
    SCOPED_TRACE(int{unusable});
    GameBasicSettings().bytes[BasicSettings::kTileSize] = unusable;
    EXPECT_EQ(readings(), at32);
  }
}

// Character fields 16-22: the pattern column shown for each chip kind,
// whether the character moves, and what its sprite holds.
TEST_F(VariableCommandTest, CharacterAnimationAndSpriteFields) {
  auto field = [](std::int32_t character, std::int32_t number) {
    Run(124, {Var(1), 1 << 12, character, number});
    return V(1);
  };
  Game_Character& leader = GameParty();
  leader.pattern = 2;
  struct Case {
    std::int16_t kind;
    int flag;  // which of the three moving flags is set, -1 none
    std::uint8_t patterns;
    std::int32_t shown;
  };
  const Case cases[] = {
      {-1, 0, 3, 0}, {0, -1, 3, 2}, {0, 1, 3, 2}, {1, -1, 3, 0}, {1, 2, 3, 3},
      {2, -1, 3, 2}, {2, 0, 3, 5},  {2, 1, 5, 7}, {2, 2, 4, 5},  // a count other than 5 is 3
  };
  GameBasicSettings().bytes.resize(BasicSettings::kChipPatterns + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.flag);
    leader.chipKind = c.kind;
    leader.moving = c.flag == 0;
    leader.movingBefore = c.flag == 1;
    leader.movingTwoBefore = c.flag == 2;
    GameBasicSettings().bytes[BasicSettings::kChipPatterns] = c.patterns;
    EXPECT_EQ(field(-2, 16), c.shown);
    // The leader moves while a flag or one of its four last deltas is set.
    EXPECT_EQ(field(-2, 17), c.flag >= 0 ? 1 : 0);
  }
  leader.moving = leader.movingBefore = leader.movingTwoBefore = false;
  leader.twoBackDeltaY = 3;
  EXPECT_EQ(field(-2, 17), 1);
  leader.twoBackDeltaY = 0;

  // A follower moves while it is away from its resting place or its last
  // horizontal deltas are set.
  Game_Character& follower = *GameParty().Member(1);
  follower.preciseX = follower.RestX();
  follower.preciseY = follower.RestY();
  EXPECT_EQ(field(-3, 17), 0);
  follower.lastDeltaX = -2;
  EXPECT_EQ(field(-3, 17), 1);
  follower.lastDeltaX = 0;
  follower.preciseX += 4;
  EXPECT_EQ(field(-3, 17), 1);

  // A map event without an active page shows no pattern and never moves.
  Game_Event event;
  event.characterId = 4;
  event.pattern = 2;
  event.moving = true;
  CurrentMap().events.push_back(event);
  EXPECT_EQ(field(4, 16), 0);
  EXPECT_EQ(field(4, 17), 0);

  // Without a sprite the sprite fields read 0; a tile graphic is one cell
  // of one kind with its tile number + 1; a sheet has its columns, four
  // rows' kind and no tile.
  leader.subOffsetX = 3;
  leader.subOffsetY = -2;
  leader.sprite = nullptr;
  for (std::int32_t number = 18; number <= 22; ++number) EXPECT_EQ(field(-2, number), 0) << number;
  GameBasicSettings().bytes[BasicSettings::kChipPatterns] = 3;
  leader.graphicNumber = 5;
  {
    Game_CharacterSprite sprite(&leader);
    const std::int32_t tile[] = {1, 1, 6, 3, -2};
    for (std::int32_t number = 18; number <= 22; ++number) EXPECT_EQ(field(-2, number), tile[number - 18]) << number;
    leader.graphicNumber = -1;
    leader.chipKind = 0;
    const std::int32_t sheet[] = {6, 4, 0, 3, -2};
    for (std::int32_t number = 18; number <= 22; ++number) EXPECT_EQ(field(-2, number), sheet[number - 18]) << number;
  }
  leader.sprite = nullptr;
}

TEST_F(VariableCommandTest, MapPositionQueriesReadLayersTagsAndEvents) {
  // A 4 x 3 map: tile (1, 1) holds chip 5 (index 37) on layer 0 and
  // autotile 2 on layer 1.
  Game_Map& map = CurrentMap();
  map.width = 4;
  map.height = 3;
  for (auto& layer : map.mapData.layers) layer.assign(4, std::vector<std::int32_t>(3, 100000));
  map.mapData.layers[0][1][1] = 5;
  map.mapData.layers[1][1][1] = 300000;
  map.tagTable.assign(64, 0);
  map.tagTable[37] = 7;
  map.tagTable[2] = 3;
  map.chipTable.assign(64, 0);
  map.chipTable[37] = 0x10 | 0x100 | 0x40;
  Game_Event event;
  event.characterId = 3;
  event.halfX = event.halfY = 3;
  map.events.push_back(event);

  auto query = [](std::int32_t number, std::int32_t x, std::int32_t y, bool half = false) {
    Run(124, {Var(1), 2 << 12 | number << 16 | (half ? 0x20 : 0), x, y});
    return V(1);
  };
  struct Row {
    std::int32_t query, expected, expectedNewData;
  };
  const Row rows[] = {
      {1, 3, 3},                             // the event's half tile (3, 3) lies in tile (1, 1)
      {4, 2, 2},                             // topmost: the autotile
      {5, 21, 37},                           // layer 0: chips move down past 16 unused slots in old data
      {6, 2, 2},   {7, 0, 0},    {8, 7, 7},  // tags of the lower half of the tile
      {9, 3, 3},   {17, 11, 11},             // flag summary: see-below 1, middle pass 2, bush 8
      {19, 0, 0},  {20, 0, 0},               // no such query
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(query(row.query, 1, 1), row.expected);
  }
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 230;
  GameBasicSettings().utf8Flag = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(query(row.query, 1, 1), row.expectedNewData);
  }
  // Half tiles name one cell; an erased event is not found.
  EXPECT_EQ(query(1, 3, 3, true), 3);
  EXPECT_EQ(query(1, 2, 2, true), -1);
  map.events[0].eraseDuration = 0;
  EXPECT_EQ(query(1, 1, 1), -1);
  // A tile index beyond the flag list.
  map.chipTable.resize(10);
  EXPECT_EQ(query(17, 1, 1), -1);
  EXPECT_EQ(Reports(), 0u);
}

// Queries 11-16 ask the scene's map renderer about the highest autotile of
// the cell; query 3 adds the leader's rule for events in the way.
TEST_F(VariableCommandTest, MapPositionQueriesOfAutotilesAndBlockingEvents) {
  Game_Map& map = CurrentMap();
  map.width = 4;
  map.height = 3;
  for (auto& layer : map.mapData.layers) layer.assign(4, std::vector<std::int32_t>(3, 100000));
  // Tile (1, 1): autotile 2 on layer 1 with the quarter shapes 1, 2, 3, 4.
  map.mapData.layers[1][1][1] = 301234;
  map.chipTable.assign(64, 0);
  map.tagTable.assign(64, 0);
  auto query = [](std::int32_t number, std::int32_t x, std::int32_t y, bool half = false) {
    Run(124, {Var(1), 2 << 12 | number << 16 | (half ? 0x20 : 0), x, y});
    return V(1);
  };
  EXPECT_EQ(query(11, 1, 1), -1);  // no scene yet
  {
    Game_Scene scene;
    struct Row {
      const char* name;
      std::int32_t query, x, y;
      bool half;
      std::int32_t expected;
    };
    const Row rows[] = {
        {"the four shapes, each raised by one", 11, 1, 1, false, 2345},
        {"the quarter of a half-tile cell", 11, 3, 3, true, 5},
        {"frames of an autotile not loaded", 13, 1, 1, false, 0},
        {"the autotile's own number", 16, 1, 1, false, 2},
        {"a cell without an autotile", 11, 0, 0, false, -1},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(query(row.query, row.x, row.y, row.half), row.expected);
    }
  }

  // An event with a graphic blocks the cell for query 3 whatever its page;
  // one without a graphic does not stand in the leader's way.
  Game_Event event;
  event.characterId = 3;
  event.graphicNumber = 5;
  event.activePage = -1;
  map.events.push_back(event);
  EXPECT_EQ(query(2, 0, 0, true), 0);
  EXPECT_EQ(query(3, 0, 0, true), 1);
  map.events[0].graphicNumber = -1;
  EXPECT_EQ(query(3, 0, 0, true), 0);

  // Field 8 of a character: the first image number, -1 only for an empty
  // list.
  Game_Character& leader = GameParty();
  for (const auto& [options, expected] :
       {std::pair{std::vector<std::uint8_t>{}, -1}, std::pair{std::vector<std::uint8_t>{255}, 255},
        std::pair{std::vector<std::uint8_t>{7, 1, 2}, 7}}) {
    leader.pageOptions = options;
    Run(124, {Var(1), 1 << 12, -2, 8});
    EXPECT_EQ(V(1), expected);
  }
  EXPECT_EQ(Reports(), 0u);
}

// Positions far off the map read the cell the tile layers repeat there,
// worked by hand on a 3 x 3 map whose chips number col + 3 * row: x = 2^30
// + 1 lies in column 2 (2^30 leaves 1 over 3), -2^30 - 1 in column 1, and
// y = 2^30 + 1 in row 2. Doubled to half tiles in 32 bits they wrapped and
// read column or row 0. A half tile at the top of the range has its right
// neighbour 2^31 in column 1, not at the bottom of the range.
TEST_F(VariableCommandTest, MapPositionQueriesFarOffTheMapReadTheRepeatedCell) {
  Game_Map& map = CurrentMap();
  map.mapId = 1;
  map.width = 3;
  map.height = 3;
  for (auto& layer : map.mapData.layers) layer.assign(3, std::vector<std::int32_t>(3, 100000));
  map.tagTable.assign(64, 0);
  for (std::int32_t column = 0; column < 3; ++column) {
    for (std::int32_t row = 0; row < 3; ++row) {
      const std::int32_t chip = column + 3 * row;
      map.mapData.layers[0][static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = chip;
      map.tagTable[static_cast<std::size_t>(32 + chip)] = static_cast<std::uint8_t>(chip + 1);
    }
  }
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 230;
  GameBasicSettings().utf8Flag = 1;
  constexpr std::int32_t kFar = (1 << 30) + 1;
  struct Row {
    const char* name;
    std::int32_t query, x, y;
    bool half;
    std::int32_t expected;
  };
  const Row rows[] = {
      {"layer 0 far right", 5, kFar, 0, false, 32 + 2},
      {"layer 0 far left", 5, -kFar, 0, false, 32 + 1},
      {"layer 0 far down", 5, 0, kFar, false, 32 + 6},
      {"layer 0 far up", 5, 0, -kFar, false, 32 + 3},
      {"tag of the lower half far right", 8, kFar, 0, false, 3},
      {"a tile's place as it was", 5, 2, 1, false, 32 + 5},
      {"half-tile tag at the top of the range", 0, INT32_MAX, 0, true, 2},
      {"half-tile layer 0 at the top of the range", 5, INT32_MAX, INT32_MAX, true, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Through variables: such large numbers written in the command would
    // name variables.
    V(2) = row.x;
    V(3) = row.y;
    Run(124, {Var(1), 2 << 12 | row.query << 16 | (row.half ? 0x20 : 0), Var(2), Var(3)});
    EXPECT_EQ(V(1), row.expected);
  }
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(VariableCommandTest, OffMapPositionIsReportedOncePerRunInTestPlay) {
  CurrentMap().width = 20;
  CurrentMap().height = 15;
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 230;
  g_Shell.testPlay = 1;
  const std::int32_t tag = 2 << 12;
  Run(124, {Var(1), tag, -1, 0});
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[1], "Specified position X -1 Y 0 (map limit X 20 Y 15)");
  Run(124, {Var(1), tag, 20, 0});
  EXPECT_EQ(Reports(), 1u);

  // Half tiles double the limits; the marker file's switch silences it.
  Interpreter_ResetForTests();
  Run(124, {Var(1), tag | 0x20, 39, 29});
  EXPECT_EQ(Reports(), 1u);
  ShellDebugFlags = 1;
  Run(124, {Var(1), tag | 0x20, 40, 0});
  EXPECT_EQ(Reports(), 1u);
}

}  // namespace
