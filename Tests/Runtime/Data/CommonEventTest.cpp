/*
 * Builds common event records and files in memory with the test writer and reads them back through
 * CommonEvent::Read and the loaders. The first test compares the writer's output with bytes worked
 * out by hand, and the later ones lean on that writer for their input. The loaders fill one shared
 * list, which the fixture resets around a test, so a test with several cases resets it itself
 * where old content matters. A scoped headless host collects the message boxes, and calls that end
 * the process run as death tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Support/CommonEventWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ByteWriter;
using testsupport::CommonEventFileSpec;
using testsupport::CommonEventSpec;
using testsupport::DataFileOptions;

constexpr const char16_t* kVersionKey =
    u"コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。";

class CommonEventTest : public RuntimeDataTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the shared list is reset while the
    // base state exists.
    RuntimeDataTest::SetUp();
    CommonEvents_ResetForTests();
  }
  void TearDown() override {
    CommonEvents_ResetForTests();
    RuntimeDataTest::TearDown();
  }

  // A record with every extension block filled.
  static CommonEventSpec FullEvent(int blocks) {
    CommonEventSpec event;
    event.number = 77;
    event.trigger = 0x12;
    event.conditionVariable = 2000003;
    event.conditionValue = -4;
    event.option1 = 6;
    event.option2 = 7;
    event.name = "Heal";
    // The first command gets content. The writer stores the other two with code 0, and after a
    // read the last of the three has code -1, the end marker.
    event.commands.resize(3);
    event.commands[0].args = {101, 1};
    event.commands[0].strings = {"hi"};
    event.dataBytes = {9, 8};
    event.note = "memo";
    event.blocks = blocks;
    // Twelve strings, one more than the default eleven, show that a stored count can grow the
    // array. extValues does the same with six values against five.
    event.extStrings = std::vector<std::string>(12, "s");
    event.extBytes = {1, 2, 3};
    // Three lists against a default of ten: the outer size must stay ten after a read, while
    // extBytes, with three bytes against ten, shrinks to what was stored.
    event.extStringLists = {{"a", "b"}, {}, {"c"}};
    event.extIntLists = {{5}, {6, 7}};
    event.extValues = {10, 20, 30, 40, 50, 60};
    event.ext2Value = 1234;
    event.ext2Strings = {"first"};
    // Block 2 stores a fixed run of 100 strings with no count before it. Filling both ends of the
    // run makes a reader that is off by one string miss "last".
    event.ext2Strings.resize(100, "");
    event.ext2Strings[99] = "last";
    event.ext3Text = "third";
    event.ext4Text = "fourth";
    event.returnSlot = 5;
    return event;
  }

  // Expects the cursor to end exactly behind the record, so left-over bytes fail the test. Without
  // ok a failed read does too; with ok the caller judges it.
  static CommonEvent ReadOne(const CommonEventSpec& layout, bool* ok = nullptr) {
    ByteWriter w;
    testsupport::WriteCommonEvent(w, layout);
    DataFileCursor cursor(w.Data().data(), w.Size(), true);
    CommonEvent event;
    const bool read = event.Read(cursor);
    if (ok != nullptr) *ok = read;
    else EXPECT_TRUE(read);
    EXPECT_EQ(cursor.Remaining(), 0u);
    return event;
  }

  static CommonEventFileSpec SampleFile() {
    CommonEventFileSpec file;
    for (int i = 0; i < 3; ++i) {
      // Record 0 has block 1, record 1 has blocks 1 and 2, record 2 has blocks 1 to 3, so the load
      // tests can tell them apart by ext2Value and ext3Text.
      CommonEventSpec event = FullEvent(i + 1);
      event.number = 900 + i;  // replaced by the index
      file.events.push_back(event);
    }
    return file;
  }

  static std::u16string DamagedText(const std::string& path) {
    return Utf8ToWide(
        FormatMessageUtf8(LocalizeMessage(u"コモンイベントファイル \"%s\"が破損しています。"), path.c_str()).c_str());
  }
};

// The writer against bytes worked out by hand from the layout.
TEST_F(CommonEventTest, WriterPinnedByHand) {
  CommonEventSpec event;
  event.number = 3;
  event.trigger = 0x21;
  event.conditionValue = 5;
  event.name = "A";
  ByteWriter w;
  testsupport::WriteCommonEvent(w, event);
  // Numbers are little-endian: 0x80, 0x84, 0x1E, 0 is 0x1E8480, the default condition variable
  // 2000000. A string is its length with the closing zero counted, then the bytes, so "A" is
  // stored as 2, 0, 0, 0, 'A', 0.
  const Bytes base = {1, 3, 0, 0, 0, 0x21, 0x80, 0x84, 0x1E, 0, 5, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'A', 0,
                      1, 0, 0, 0,                 // one command
                      1, 0, 0, 0, 0, 0, 0, 0,     // code 0, indent, no strings, no route
                      0, 0, 0, 0};                // no data bytes, so no note
  Bytes expected = base;
  expected.push_back(0x8E);
  EXPECT_EQ(w.Data(), expected);

  event.blocks = 1;
  ByteWriter one;
  testsupport::WriteCommonEvent(one, event);
  expected = base;
  // With one block the marker 0x8F stands twice, once to open the block and once to close the
  // record.
  expected.push_back(0x8F);
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {0, 0, 0, 0});  // five empty counts
  expected.push_back(0x8F);
  EXPECT_EQ(one.Data(), expected);

  // All four blocks, empty: 0x8F and block 1's five counts; 0x90, the
  // int32 and 100 empty strings; 0x91 and a string; 0x92, a string and the
  // return slot; the closing 0x92.
  event.blocks = 4;
  ByteWriter four;
  testsupport::WriteCommonEvent(four, event);
  // Behind the 38 base bytes: 1 + 20 for block 1, 1 + 4 + 500 for block 2, 1 + 5 for block 3, 1 +
  // 5 + 4 for block 4 and 1 closing byte, 543 in all. An empty string takes 5 bytes, a length of 1
  // and the zero.
  ASSERT_EQ(four.Size(), base.size() + 1 + 20 + 1 + 4 + 100 * 5 + 1 + 5 + 1 + 5 + 4 + 1);
  EXPECT_EQ(four.Data()[base.size() + 21], 0x90);
  EXPECT_EQ(Bytes(four.Data().end() - 17, four.Data().end()),
            (Bytes{0x91, 1, 0, 0, 0, 0, 0x92, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x92}));

  // Four magic bytes, whose first one tells UTF-8 (0x6D) from code page (0x6C), then an int32
  // count. The third argument replaces the count, here 7 with no record behind it.
  const Bytes common = testsupport::MakeCommonFile({}, true);
  EXPECT_EQ(common, (Bytes{0x6D, 0x38, 0x0C, 0x03, 0, 0, 0, 0}));
  EXPECT_EQ(testsupport::MakeCommonFile({}, false, 7), (Bytes{0x6C, 0x38, 0x0C, 0x03, 7, 0, 0, 0}));
}

TEST_F(CommonEventTest, Defaults) {
  const CommonEvent event;
  EXPECT_EQ(event.trigger, 0x20);
  EXPECT_EQ(event.conditionVariable, 2000000);
  EXPECT_EQ(event.commands.size(), 1u);
  EXPECT_EQ(event.dataBytes, Bytes{0});
  EXPECT_EQ(event.extStrings.size(), 11u);
  EXPECT_EQ(event.extBytes.size(), 10u);
  EXPECT_EQ(event.extStringLists.size(), 10u);
  EXPECT_EQ(event.extIntLists.size(), 10u);
  EXPECT_EQ(event.extValues.size(), 5u);
  EXPECT_EQ(event.returnSlot, -1);
  // After the reset in SetUp the list holds one event with number 0; it is not empty.
  ASSERT_EQ(CommonEventList().size(), 1u);
  EXPECT_EQ(CommonEventList()[0].number, 0);
}

// Every number of extension blocks, with each block's own end marker.
TEST_F(CommonEventTest, RecordsWithEveryVersionMarker) {
  struct Case {
    const char* name;
    int blocks;
    // Without a value the writer picks the marker itself; 0x90 opens block 1 just as 0x8F does.
    std::optional<std::uint8_t> firstMarker;
  };
  const Case cases[] = {
      {"no block", 0, std::nullopt},
      {"block 1 opened by 0x8F", 1, std::nullopt},
      {"block 1 opened by 0x90", 1, 0x90},
      {"blocks 1-2", 2, std::nullopt},
      {"blocks 1-3", 3, std::nullopt},
      {"all four blocks", 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonEventSpec layout = FullEvent(c.blocks);
    layout.markers[0] = c.firstMarker;
    testsupport::ScopedHeadlessHost host;
    const CommonEvent event = ReadOne(layout);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(event.number, 77);
    EXPECT_EQ(event.TriggerKind(), 2);
    EXPECT_EQ(event.trigger >> 4, 1);
    EXPECT_EQ(event.conditionVariable, 2000003);
    EXPECT_EQ(event.conditionValue, -4);
    EXPECT_EQ(event.option1, 6);
    EXPECT_EQ(event.option2, 7);
    EXPECT_EQ(event.name, "Heal");
    ASSERT_EQ(event.commands.size(), 3u);
    EXPECT_EQ(event.commands[0].Code(), 101);
    EXPECT_EQ(event.commands[0].strings[0], "hi");
    EXPECT_EQ(event.commands[2].Code(), -1);
    EXPECT_EQ(event.dataBytes, (Bytes{9, 8}));
    EXPECT_EQ(event.note, "memo");

    // The blocks come in order, so a record with block 3 also has blocks 1 and 2. Where a block is
    // missing, the expected value on the right is the default of a new event.
    const bool b1 = c.blocks >= 1, b2 = c.blocks >= 2, b3 = c.blocks >= 3, b4 = c.blocks >= 4;
    EXPECT_EQ(event.extStrings.size(), b1 ? 12u : 11u);
    EXPECT_EQ(event.extStrings[0], b1 ? "s" : "");
    EXPECT_EQ(event.extBytes, (b1 ? Bytes{1, 2, 3} : Bytes(10, 0)));
    EXPECT_EQ(event.extStringLists.size(), 10u);
    EXPECT_EQ(event.extStringLists[0], (b1 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{}));
    EXPECT_EQ(event.extIntLists[1], (b1 ? std::vector<std::int32_t>{6, 7} : std::vector<std::int32_t>{}));
    EXPECT_EQ(event.extValues.size(), b1 ? 6u : 5u);
    EXPECT_EQ(event.ext2Value, b2 ? 1234 : 0);
    EXPECT_EQ(event.ext2Strings[0], b2 ? "first" : "");
    EXPECT_EQ(event.ext2Strings[99], b2 ? "last" : "");
    EXPECT_EQ(event.ext3Text, b3 ? "third" : "");
    EXPECT_EQ(event.ext4Text, b4 ? "fourth" : "");
    EXPECT_EQ(event.returnSlot, b4 ? 5 : -1);
  }
}

// The first block is reset for every record; the later blocks keep what the
// record held when the data stops before them.
TEST_F(CommonEventTest, LaterBlocksKeepTheirValues) {
  ByteWriter w;
  testsupport::WriteCommonEvent(w, FullEvent(4));
  // The same event object reads all three records in turn: four blocks, then one, then none. What
  // is left of an earlier record shows in the fields the next one does not carry.
  CommonEventSpec shorter = FullEvent(1);
  shorter.extStrings = {"x"};
  testsupport::WriteCommonEvent(w, shorter);
  testsupport::WriteCommonEvent(w, FullEvent(0));
  DataFileCursor cursor(w.Data().data(), w.Size(), true);
  CommonEvent event;
  ASSERT_TRUE(event.Read(cursor));
  ASSERT_TRUE(event.Read(cursor));
  // The twelve strings of the first record are gone: block 1 went back to eleven empty strings
  // before the single "x" was read into the first.
  EXPECT_EQ(event.extStrings.size(), 11u);
  EXPECT_EQ(event.extStrings[0], "x");
  EXPECT_EQ(event.returnSlot, 5);
  EXPECT_EQ(event.ext3Text, "third");
  // With no block at all, block 1 still falls back to its defaults, ten zero bytes among them,
  // while the block 2 value from two reads ago stays.
  ASSERT_TRUE(event.Read(cursor));
  EXPECT_EQ(event.extStrings[0], "");
  EXPECT_EQ(event.extBytes, Bytes(10, 0));
  EXPECT_EQ(event.ext2Value, 1234);
}

// Unknown version markers show the version message; the first one still
// reads block 1, a later one ends the record where it stands.
TEST_F(CommonEventTest, UnknownVersionMarkers) {
  struct Case {
    const char* name;
    int place;   // which marker is unknown
    int blocks;  // blocks written up to it
  };
  const Case cases[] = {
      {"first marker", 0, 1}, {"second marker", 1, 1}, {"third marker", 2, 2},
      {"fourth marker", 3, 3}, {"last marker", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonEventSpec layout = FullEvent(c.blocks);
    // For places 1 to 4 the writer puts out nothing after this marker, so Read stops there and
    // still reaches the end of the data.
    layout.markers[static_cast<std::size_t>(c.place)] = 0xA0;
    ByteWriter w;
    testsupport::WriteCommonEvent(w, layout);
    testsupport::ScopedHeadlessHost host;
    DataFileCursor cursor(w.Data().data(), w.Size(), true);
    CommonEvent event;
    // An unknown marker does not count as damage: Read succeeds, and a single box is shown for the
    // record.
    EXPECT_TRUE(event.Read(cursor));
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_EQ(event.extBytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(event.ext2Value, c.blocks >= 2 ? 1234 : 0);
    EXPECT_EQ(event.returnSlot, c.blocks >= 4 ? 5 : -1);
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Utf8ToWide(LocalizeMessage(u"読み込み失敗")));
    EXPECT_EQ(boxes[0].text, Utf8ToWide(LocalizeMessage(kVersionKey)));
  }
}

TEST_F(CommonEventTest, DamagedRecords) {
  struct Case {
    const char* name;
    std::function<void(CommonEventSpec&)> change;
  };
  const Case cases[] = {
      {"zero start marker", [](CommonEventSpec& e) { e.startMarker = 0; }},
      {"zero first version marker", [](CommonEventSpec& e) { e.markers[0] = 0; }},
      {"zero third version marker", [](CommonEventSpec& e) { e.markers[2] = 0; }},
      {"no commands", [](CommonEventSpec& e) { e.commands.clear(); }},
      {"negative command count", [](CommonEventSpec& e) { e.commandCount = -1; }},
      {"huge command count", [](CommonEventSpec& e) { e.commandCount = 0x7FFFFFFF; }},
      {"a block-1 count past the end", [](CommonEventSpec& e) { e.extStrings.clear(); e.blocks = 1; e.markers[1] = 0x90; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh full record for each case, so no damage carries over from the case before.
    // commandCount replaces the stored count while the commands stay as they are.
    CommonEventSpec layout = FullEvent(4);
    c.change(layout);
    ByteWriter w;
    testsupport::WriteCommonEvent(w, layout);
    DataFileCursor cursor(w.Data().data(), w.Size(), true);
    CommonEvent event;
    EXPECT_FALSE(event.Read(cursor));
    // A failed read must leave a usable command list too: at least one command, the last with code
    // -1, so that a walk to the end marker stays inside the vector.
    ASSERT_FALSE(event.commands.empty());
    EXPECT_EQ(event.commands.back().Code(), -1);
  }
}

// Every format byte with both trailers, plain and scrambled, UTF-8 and
// code-page names, with and without bytes after the trailer.
TEST_F(CommonEventTest, FileVersionsLoad) {
  struct Case {
    const char* name;
    std::uint8_t formatByte, trailer;
    bool utf8, scrambled;
    std::uint8_t seeds[3];
    Bytes afterTrailer;
    int result;
  };
  const Case cases[] = {
      {"0x90 plain UTF-8", 0x90, 0x90, true, false, {0, 0, 0}, {}, 1},
      {"0x8F plain code page", 0x8F, 0x8F, false, false, {0, 0, 0}, {}, 1},
      {"0xC9 with trailer 0x8F", 0xC9, 0x8F, true, false, {0, 0, 0}, {}, 1},
      {"0xC9 with trailer 0xC9", 0xC9, 0xC9, true, false, {0, 0, 0}, {}, 0},
      {"format byte 0x91", 0x91, 0x90, true, false, {0, 0, 0}, {}, 0},
      {"scrambled UTF-8", 0x90, 0x90, true, true, {3, 4, 5}, {}, 1},
      {"scrambled code page, bytes after the trailer", 0x90, 0x90, false, true, {255, 0, 1}, {7, 7, 7}, 1},
      {"plain with a seed byte, bytes after the trailer", 0x90, 0x8F, true, false, {0, 9, 0}, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonEvents_ResetForTests();
    CommonEventFileSpec layout = SampleFile();
    layout.formatByte = c.formatByte;
    layout.trailer = c.trailer;
    // The same character, U+3042, in UTF-8 and in Shift_JIS. Whichever way it is stored, the list
    // must hold the UTF-8 form E3 81 82.
    layout.events[1].name = c.utf8 ? "\xE3\x81\x82" : "\x82\xA0";
    DataFileOptions options;
    options.utf8 = c.utf8;
    options.scrambled = c.scrambled;
    for (int i = 0; i < 3; ++i) options.seeds[i] = c.seeds[i];
    options.afterTrailer = c.afterTrailer;
    Bytes file = testsupport::MakeCommonEventDat(layout, options);
    testsupport::ScopedHeadlessHost host;
    EXPECT_EQ(LoadCommonEventsFromBytes(file, "CommonEvent.dat"), c.result);
    // A version that is not accepted gives 0 without a box, unlike the damaged files further down.
    EXPECT_TRUE(host.MessageBoxes().empty());
    if (c.result == 1) {
      const auto& list = CommonEventList();
      ASSERT_EQ(list.size(), 3u);
      // The file stores 900 to 902; the loader puts the list index in their place.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].number, i);
      EXPECT_EQ(list[1].name, "\xE3\x81\x82");
      EXPECT_EQ(list[0].ext2Value, 0);
      EXPECT_EQ(list[1].ext2Value, 1234);
      EXPECT_EQ(list[2].ext3Text, "third");
    }
  }
}

// A second load replaces the list: longer lists shrink to the stored count.
TEST_F(CommonEventTest, LoadReplacesTheList) {
  ResizeCommonEvents(8);
  EXPECT_EQ(CommonEventList()[7].number, 7);
  Bytes file = testsupport::MakeCommonEventDat(SampleFile());
  ASSERT_EQ(LoadCommonEventsFromBytes(file, "CommonEvent.dat"), 1);
  EXPECT_EQ(CommonEventList().size(), 3u);
  // A file with zero events is valid and leaves the list empty, not with the single event it has
  // after a reset.
  CommonEventFileSpec empty;
  file = testsupport::MakeCommonEventDat(empty);
  ASSERT_EQ(LoadCommonEventsFromBytes(file, "CommonEvent.dat"), 1);
  EXPECT_TRUE(CommonEventList().empty());
}

// Damaged records, counts that cannot fit and every cut of the file are
// reported with the "Error" box naming the file.
TEST_F(CommonEventTest, DamagedFilesAreReported) {
  struct Case {
    const char* name;
    std::function<void(CommonEventFileSpec&)> change;
    std::size_t listSize;  // the list takes the stored count before any record is read
  };
  const Case cases[] = {
      {"record without commands", [](CommonEventFileSpec& f) { f.events[1].commands.clear(); }, 3},
      {"zero start marker", [](CommonEventFileSpec& f) { f.events[0].startMarker = 0; }, 3},
      {"huge count", [](CommonEventFileSpec& f) { f.count = 0x7FFFFFFF; }, 1},
      {"negative count", [](CommonEventFileSpec& f) { f.count = -2; }, 1},
      {"more records than stored", [](CommonEventFileSpec& f) { f.count = 4; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonEvents_ResetForTests();
    CommonEventFileSpec layout = SampleFile();
    c.change(layout);
    Bytes file = testsupport::MakeCommonEventDat(layout);
    testsupport::ScopedHeadlessHost host;
    EXPECT_EQ(LoadCommonEventsFromBytes(file, "Data/BasicData/CommonEvent.dat"), 0);
    // 0x7FFFFFFF and -2 are refused before the list is resized, so the one event of the reset is
    // still there. A count of 4 fits, and the list has four entries although the file holds three
    // records.
    ASSERT_EQ(CommonEventList().size(), c.listSize);
    for (std::size_t i = 0; i < c.listSize; ++i) EXPECT_EQ(CommonEventList()[i].number, static_cast<std::int32_t>(i));
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].text, DamagedText("Data/BasicData/CommonEvent.dat"));
    EXPECT_EQ(boxes[0].type, standin::MB_OK | standin::MB_TOPMOST);
  }

  {
    const Bytes whole = testsupport::MakeCommonEventDat(SampleFile());
    testsupport::ScopedHeadlessHost host;
    // Stops one byte short of the whole file, so every cut lacks something and must fail. The host
    // keeps the box of each failure, which is why the number of boxes must equal the number of
    // cuts.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(size);
      Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_EQ(LoadCommonEventsFromBytes(cut, "c.dat"), 0);
      for (const CommonEvent& event : CommonEventList()) {
        ASSERT_FALSE(event.commands.empty());
        EXPECT_EQ(event.commands.back().Code(), -1);
      }
    }
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), whole.size());
    for (const auto& box : boxes) EXPECT_EQ(box.caption, u"Error");
  }

  // Random damage to a file without seeds: it loads or fails, always inside
  // the buffer, and the list's command lists keep their end marker.
  const Bytes whole = testsupport::MakeCommonEventDat(SampleFile());
  // A fixed seed and the raw output of mt19937, whose sequence the standard defines, make the
  // damage repeatable from run to run.
  std::mt19937 random(4242);
  testsupport::ScopedHeadlessHost host;
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = whole;
    // The first ten bytes stay as written. The XOR value runs from 1 (random() % 255 is 0) to 255
    // (it is 254) and is never 0, so a round does change one byte.
    damaged[10 + random() % (damaged.size() - 10)] ^= static_cast<std::uint8_t>(1 + random() % 255);
    const int result = LoadCommonEventsFromBytes(damaged, "c.dat");
    EXPECT_TRUE(result == 0 || result == 1);
    for (const CommonEvent& event : CommonEventList()) {
      ASSERT_FALSE(event.commands.empty());
      EXPECT_EQ(event.commands.back().Code(), -1);
    }
  }
}

TEST_F(CommonEventTest, LoadsFromTheDataFolderAndChecksUpToTheTrailer) {
  // The fast style forks the child from the current state, so it works with the g_Shell and the
  // folder prepared here, and the parent sees its file changes. The threadsafe style would run the
  // test again from the start.
  GTEST_FLAG_SET(death_test_style, "fast");
  testsupport::GameFolderFixture folder;
  g_Shell.dataFolderName = ShellFolder(folder.WindowsPath("Data"));
  auto write = [&](const Bytes& file) {
    folder.WriteFile("Data/BasicData/CommonEvent.dat", std::string(file.begin(), file.end()));
  };
  testsupport::ScopedHeadlessHost host;
  // Nothing has been written yet, so this is the missing file: 0 and a box with its own caption,
  // not "Error".
  EXPECT_EQ(LoadCommonEvents(), 0);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, Utf8ToWide(LocalizeMessage(u"読み込みエラー")));
  EXPECT_EQ(host.MessageBoxes()[0].text, Utf8ToWide(LocalizeMessage(u"コモンイベントデータの読み込みに失敗しました")));

  DataFileOptions options;
  options.scrambled = true;
  options.seeds[0] = 40;
  // The check covers the data up to the trailer, so these four bytes behind it must not upset it.
  options.afterTrailer = {1, 2, 3, 4};
  write(testsupport::MakeCommonEventDat(SampleFile(), options));
  ASSERT_EQ(LoadCommonEvents(), 1);
  EXPECT_EQ(CommonEventList().size(), 3u);

  DataFileOptions wrongSum;
  wrongSum.seeds[1] = 1;  // plain, but checked
  wrongSum.checkByteOverride = 0;
  write(testsupport::MakeCommonEventDat(SampleFile(), wrongSum));
  // A failed check ends the process with code 1, so the call runs in a child. The .broken file it
  // leaves is seen below because both processes share the folder.
  EXPECT_EXIT(LoadCommonEvents(), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(folder.Exists("Data/BasicData/CommonEvent.dat.broken"));
}

// Data past the end of a file that carries a check byte takes the way of a
// failed check; a damaged record whose bytes are all there (here a zero
// start marker) only shows the loader's box.
TEST_F(CommonEventTest, DamageInACheckedFileGoesTheBrokenWay) {
  GTEST_FLAG_SET(death_test_style, "fast");
  DataFileOptions options;
  options.scrambled = true;
  options.seeds[2] = 5;
  const Bytes whole = testsupport::MakeCommonEventDat(SampleFile(), options);
  // The cuts leave ten bytes, about a third, and all but the last byte. In all three the data runs
  // out, and the process ends as it does for a wrong check byte.
  for (std::size_t size : {std::size_t{10}, whole.size() / 3, whole.size() - 1}) {
    SCOPED_TRACE(size);
    // A new folder for each size, so a .broken file left by an earlier cut cannot pass for this
    // one's.
    testsupport::GameFolderFixture folder;
    g_Shell.dataFolderName = ShellFolder(folder.WindowsPath("Data"));
    folder.WriteFile("Data/BasicData/CommonEvent.dat",
                     std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EXIT(LoadCommonEvents(), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(folder.Exists("Data/BasicData/CommonEvent.dat.broken"));
  }
  CommonEventFileSpec layout = SampleFile();
  // Damage without missing bytes: the loader returns 0 and shows one box, and the process goes on.
  layout.events[1].startMarker = 0;
  Bytes file = testsupport::MakeCommonEventDat(layout, options);
  testsupport::ScopedHeadlessHost host;
  EXPECT_EQ(LoadCommonEventsFromBytes(file, "c.dat"), 0);
  EXPECT_EQ(host.MessageBoxes().size(), 1u);
}

TEST_F(CommonEventTest, CommonFilesAppendToTheList) {
  ResizeCommonEvents(20);
  std::vector<CommonEventSpec> events = {FullEvent(4), FullEvent(0), FullEvent(2)};
  events[0].name = "\xE3\x81\x82";
  // The UTF-8 magic reads UTF-8 whatever the last data file was.
  Bytes file = testsupport::MakeCommonFile(events, true);
  // Start index 20 puts the records at 20, 21 and 22, which makes 23 entries. The return value is
  // the number of records, not the new size.
  EXPECT_EQ(LoadCommonEventFileFromBytes(file, 20), 3);
  auto& list = CommonEventList();
  ASSERT_EQ(list.size(), 23u);
  for (int i = 20; i < 23; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].number, i);
  EXPECT_EQ(list[20].name, "\xE3\x81\x82");
  EXPECT_EQ(list[20].returnSlot, 5);
  EXPECT_EQ(list[21].returnSlot, -1);

  // Code-page names are converted; an index past the end grows the list.
  events[0].name = "\x82\xA0";
  file = testsupport::MakeCommonFile({events[0]}, false);
  EXPECT_EQ(LoadCommonEventFileFromBytes(file, 30), 1);
  ASSERT_EQ(list.size(), 31u);
  EXPECT_EQ(list[30].name, "\xE3\x81\x82");
  // The list had 23 entries and index 30 needs 31. The entries between are created too and carry
  // their index.
  EXPECT_EQ(list[25].number, 25);

  // Another magic, a count the file cannot hold and a negative index give
  // -1 and keep the list.
  Bytes foreign = file;
  foreign[0] = 0x6E;
  EXPECT_EQ(LoadCommonEventFileFromBytes(foreign, 31), -1);
  EXPECT_EQ(LoadCommonEventFileFromBytes(testsupport::MakeCommonFile(events, true, 0x7FFFFFFF), 31), -1);
  EXPECT_EQ(LoadCommonEventFileFromBytes(file, -1), -1);
  EXPECT_EQ(list.size(), 31u);

  // A record that ends with version marker 0 is followed by the next one;
  // the file gives its count.
  std::vector<CommonEventSpec> zeroMarked = events;
  // CommonEvent::Read reports a zero first marker as damage, yet this loader goes on with the next
  // record and counts all three.
  zeroMarked[1].markers[0] = 0;
  zeroMarked[1].name = "zero";
  zeroMarked[2].name = "after";
  EXPECT_EQ(LoadCommonEventFileFromBytes(testsupport::MakeCommonFile(zeroMarked, true), 31), 3);
  ASSERT_EQ(list.size(), 34u);
  EXPECT_EQ(list[32].name, "zero");
  EXPECT_EQ(list[33].name, "after");
  EXPECT_EQ(list[33].returnSlot, -1);
  EXPECT_EQ(list[33].number, 33);

  // Records are not checked: every cut reads no further than the file
  // (the sanitizers watch) and gives the count, or -1 before the count
  // can be read or when the rest cannot hold it.
  ResizeCommonEvents(31);
  const Bytes whole = testsupport::MakeCommonFile(events, true);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    const int result =
        LoadCommonEventFileFromBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), 31);
    EXPECT_TRUE(result == -1 || result == 3) << result;
    EXPECT_EQ(list.size(), result == 3 ? 34u : 31u);
    ResizeCommonEvents(31);
  }

  testsupport::GameFolderFixture folder;
  folder.WriteFile("Data/Ev.common", std::string(whole.begin(), whole.end()));
  // The file was written as Ev.common; the path differs in letter case and must still find it.
  const std::string path = ShellFolder(folder.WindowsPath("Data")) + "ev.COMMON";
  EXPECT_EQ(LoadCommonEventFile(path, 31), 3);
  EXPECT_EQ(LoadCommonEventFile(path + "x", 34), -1);
  EXPECT_EQ(list.size(), 34u);
}

}  // namespace
