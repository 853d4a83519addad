/*
 * Checks how a store of game variables is saved and loaded. A section is either written by the
 * store or built byte for byte by a separate test writer, then read back through a cursor and
 * compared. The random state lives outside the store, so tests set it just before writing and
 * query it after reading. Fresh stores take their sizes from the databases and common events,
 * which therefore have to be sized before a store is constructed. The last tests feed truncated
 * and damaged sections.
 */
#include "EventTestSupport.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/DataFileWriter.h"
#include "Support/VariableSectionWriter.h"

using namespace GameRuntime;

namespace {

using testsupport::VariableSection;
using testsupport::WriteVariableSection;

class VariableSaveTest : public VariablesTest {
 protected:
  // Runs the save twice: a measuring pass, then the real one. Both must end at the same position,
  // so a field counted in only one of the passes fails every test that writes through here.
  static std::vector<std::uint8_t> Write(const Game_Variables& store) {
    SaveDataCursor cursor;
    cursor.BeginWrite(true);
    store.WriteSave(cursor);
    const std::int32_t measured = cursor.Position();
    cursor.BeginWrite(false);
    EXPECT_TRUE(store.WriteSave(cursor));
    EXPECT_EQ(cursor.Position(), measured);
    return cursor.Bytes();
  }

  // Reads `bytes` into `store`; `shortData` receives the cursor's flag.
  static bool Read(Game_Variables& store, std::vector<std::uint8_t> bytes, bool* shortData = nullptr,
                   std::int32_t version = 200, bool restoreRandom = false) {
    SaveDataCursor cursor;
    cursor.BeginRead(std::move(bytes));
    cursor.formatVersion = version;
    const bool ok = store.ReadSave(cursor, restoreRandom);
    // Copied whether or not the read succeeded, since the damage tests need the flag from failed
    // reads.
    if (shortData != nullptr) *shortData = cursor.ShortData();
    return ok;
  }
};

// Pins the test writer to bytes worked out by hand, because the other tests use its output as
// their reference. Counts and values are little-endian 32-bit, but the slot count is one byte. A
// text's length includes its closing zero, so "abc" is stored with length 4.
TEST_F(VariableSaveTest, WriterMatchesHandComputedBytes) {
  VariableSection section;
  section.randomState = 0x01020304;
  section.maps = {{{7}}};
  section.strings = {"abc"};
  const std::vector<std::uint8_t> expected = {
      0x04, 0x03, 0x02, 0x01,  // random state
      1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 0, 0, 0,  // one map, one event, one slot: 7
      0, 0, 0, 0,  // no sets
      1, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0,  // "abc"
      0, 0, 0, 0, 0, 0, 0, 0,  // no common events
  };
  EXPECT_EQ(WriteVariableSection(section), expected);
  // The older layout stores a text's length in two bytes: after the text count of 1, "x" is 2, 0,
  // 'x', 0.
  const std::vector<std::uint8_t> old = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'x', 0,
                                         0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(WriteVariableSection({0, {}, {}, {"x"}, {}, {}}, true), old);
}

TEST_F(VariableSaveTest, FreshStoresAreSizedByTheData) {
  SizeSets({3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ResizeCommonEvents(3);
  Game_Variables store;
  EXPECT_EQ(store.commonSelfInts, std::vector<std::vector<std::int32_t>>(3, std::vector<std::int32_t>(100)));
  EXPECT_EQ(store.commonSelfStrings, std::vector<std::vector<std::string>>(3, std::vector<std::string>(5)));
  EXPECT_TRUE(store.mapEventSelf.empty());
  EXPECT_EQ(store.variableSets[0].size(), 3u);

  // Fifteen system types leave every set empty.
  Databases_ResetForTests();
  while (SystemDatabase.TypeCount() < 15) AddType(SystemDatabase, {1000}, 4);
  Game_Variables small;
  // The list still has its ten sets; only their contents are missing.
  ASSERT_EQ(small.variableSets.size(), 10u);
  for (const auto& set : small.variableSets) EXPECT_TRUE(set.empty());
}

TEST_F(VariableSaveTest, FreshStoreWithoutCommonEventsWritesTheDescribedSection) {
  CommonEvents_ResetForTests();
  ResizeCommonEvents(0);
  Game_Variables store;
  GameRandom(kGameRandomSet, 1234);
  VariableSection expected;
  expected.randomState = 1234;
  // Empty sets are still written, as a count of ten followed by ten zero lengths.
  expected.sets.assign(10, {});
  EXPECT_EQ(Write(store), WriteVariableSection(expected));
}

TEST_F(VariableSaveTest, RoundTripsEveryList) {
  ResizeCommonEvents(2);
  Game_Variables store;
  store.mapEventSelf = {{}, {{1, 2}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 9}}};
  store.variableSets[0] = {5, -6};
  store.variableSets[9] = {7};
  store.stringVariables = {"", "text", "日本"};
  store.commonSelfInts[1][99] = 42;
  store.commonSelfStrings[0][4] = "self";
  GameRandom(kGameRandomSet, 999);
  const std::vector<std::uint8_t> bytes = Write(store);

  // Replaces the 999 held in the saved bytes, so the checks below can tell a restored state from
  // one left alone.
  GameRandom(kGameRandomSet, 5);
  Game_Variables copy;
  ASSERT_TRUE(Read(copy, bytes, nullptr, 200, false));
  EXPECT_EQ(GameRandom(kGameRandomRead), 5u);
  EXPECT_EQ(copy.mapEventSelf, store.mapEventSelf);
  EXPECT_EQ(copy.variableSets, store.variableSets);
  EXPECT_EQ(copy.stringVariables, store.stringVariables);
  EXPECT_EQ(copy.commonSelfInts, store.commonSelfInts);
  EXPECT_EQ(copy.commonSelfStrings, store.commonSelfStrings);
  ASSERT_TRUE(Read(copy, bytes, nullptr, 200, true));
  EXPECT_EQ(GameRandom(kGameRandomRead), 999u);
}

TEST_F(VariableSaveTest, ReadingKeepsLongerListsOfTheStore) {
  SizeSets({4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ResizeCommonEvents(3);
  Game_Variables store;
  store.variableSets[0] = {1, 2, 3, 4};
  store.stringVariables = {"a", "b", "c"};
  store.commonSelfInts[2][7] = 41;
  store.commonSelfStrings[2][1] = "kept";
  VariableSection section;
  section.sets = {{8, 9}};
  section.strings = {"x"};
  section.commonInts = {std::vector<std::int32_t>(100, 3)};
  section.commonStrings = {{"s", "t", "u", "v", "w"}};
  ASSERT_TRUE(Read(store, WriteVariableSection(section)));
  // The number of sets follows the save, dropping from ten to one, while a set itself keeps its
  // longer length: 8 and 9 are loaded and the old 3 and 4 become zeros.
  EXPECT_EQ(store.variableSets.size(), 1u);
  EXPECT_EQ(store.variableSets[0], (std::vector<std::int32_t>{8, 9, 0, 0}));
  EXPECT_EQ(store.stringVariables, (std::vector<std::string>{"x", "", ""}));
  // An older save with fewer common events: the new ones hold 100 zeros and
  // five empty texts, not what the store held before the read.
  ASSERT_EQ(store.commonSelfInts.size(), 3u);
  EXPECT_EQ(store.commonSelfInts[0][0], 3);
  EXPECT_EQ(store.commonSelfInts[2], std::vector<std::int32_t>(100));
  EXPECT_EQ(store.commonSelfStrings[2], std::vector<std::string>(5));

  // A save with more string variables grows the list.
  section.strings = {"1", "2", "3", "4"};
  ASSERT_TRUE(Read(store, WriteVariableSection(section)));
  EXPECT_EQ(store.stringVariables.size(), 4u);
}

TEST_F(VariableSaveTest, OlderSavesStoreShortLengthsAndOldControlCodes) {
  Game_Variables store;
  VariableSection section;
  section.strings = {"plain"};
  // The writer's flag and version 110 belong together: both select two-byte text lengths.
  ASSERT_TRUE(Read(store, WriteVariableSection(section, true), nullptr, 110));
  EXPECT_EQ(store.stringVariables[0], "plain");
  // Bytes after the first zero byte are not part of the text.
  VariableSection cut;
  // The explicit length 5 keeps the embedded zero and "cd" in the string; without it the literal
  // would end at "ab" and test nothing.
  cut.strings = {std::string("ab\0cd", 5)};
  ASSERT_TRUE(Read(store, WriteVariableSection(cut)));
  EXPECT_EQ(store.stringVariables[0], "ab");
}

// Every cut of a valid section is reported as short data, never read past.
TEST_F(VariableSaveTest, EveryCutIsReported) {
  VariableSection section;
  section.maps = {{{1, 2}}, {}};
  section.sets = {{3}, {}};
  section.strings = {"abc", ""};
  section.commonInts = {{4, 5}};
  section.commonStrings = {{"q"}};
  const std::vector<std::uint8_t> bytes = WriteVariableSection(section);
  // Stops one byte before the full size, so each length lacks something, from no bytes at all to a
  // missing last byte. The complete section is read after the loop to show that the cuts alone
  // caused the failures.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    Game_Variables store;
    bool shortData = false;
    EXPECT_FALSE(Read(store, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + length), &shortData));
    EXPECT_TRUE(shortData);
  }
  Game_Variables store;
  EXPECT_TRUE(Read(store, bytes));
}

// Counts that cannot fit in what remains are cuts, found before anything is
// allocated; counts outside their range fail without the flag.
TEST_F(VariableSaveTest, DamagedCountsFailBeforeAllocating) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool shortData;
  };
  // Each section starts with a zero random state, followed by zero counts up to the field under
  // test.
  testsupport::ByteWriter huge;
  huge.I32(0).I32(0x7FFFFFFF);
  testsupport::ByteWriter events;
  events.I32(0).I32(1).I32(0x7FFFFFFF);
  testsupport::ByteWriter slots;
  // 200 slots would need 800 bytes, but only 4 follow.
  slots.I32(0).I32(1).I32(1).U8(200).I32(1);
  testsupport::ByteWriter negative;
  negative.I32(0).I32(-1);
  testsupport::ByteWriter sets;
  sets.I32(0).I32(0).I32(10000);
  testsupport::ByteWriter setLength;
  // 0x40000000 values of four bytes make 0x100000000 bytes, which is 0 in 32 bits, so a size check
  // done in 32-bit arithmetic would let this length through.
  setLength.I32(0).I32(0).I32(1).I32(0x40000000);
  testsupport::ByteWriter strings;
  strings.I32(0).I32(0).I32(0).I32(0x7FFFFFFF);
  testsupport::ByteWriter stringLength;
  stringLength.I32(0).I32(0).I32(0).I32(1).I32(0x7FFFFFFF);
  testsupport::ByteWriter commons;
  commons.I32(0).I32(0).I32(0).I32(0).I32(10001);
  testsupport::ByteWriter commonFit;
  // One less than the case above and within the allowed range, so it fails only because no data
  // follows, and the flag is set.
  commonFit.I32(0).I32(0).I32(0).I32(0).I32(10000);
  const Case cases[] = {
      {"map count", huge.Data(), true},
      {"event count", events.Data(), true},
      {"slot count", slots.Data(), true},
      {"negative map count", negative.Data(), false},
      {"set count", sets.Data(), false},
      {"set length", setLength.Data(), true},
      {"string count", strings.Data(), true},
      {"string length", stringLength.Data(), true},
      {"common count", commons.Data(), false},
      {"common count beyond the data", commonFit.Data(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Variables store;
    // Starts as the opposite of the expected flag, so the comparison cannot pass on a value that
    // was never assigned.
    bool shortData = !c.shortData;
    EXPECT_FALSE(Read(store, c.bytes, &shortData));
    EXPECT_EQ(shortData, c.shortData);
  }
}

}  // namespace
