/*
 * Checks how move routes, event commands and event pages are read from data-file bytes, and how
 * routes are written to save data and read back. The testsupport writers turn spec structs into
 * bytes, a DataFileCursor hands them to Read, and the result is compared field by field. One test
 * pins the writers against hand-made bytes, so the others can use them as input. Specs can also
 * store counts or flags that disagree with their contents, which is how much of the bad input is
 * made.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Runtime/Data/EventData.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/EventWriter.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ByteWriter;
using testsupport::CommandSpec;
using testsupport::PageSpec;
using testsupport::RouteSpec;

class EventDataTest : public RuntimeDataTest {};

RouteSpec SampleRoute() {
  RouteSpec route;
  for (int i = 0; i < 6; ++i) route.options[i] = static_cast<std::uint8_t>(10 + i);
  route.steps = {{1, {}, ""}, {45, {7, -2}, "se"}};
  return route;
}

// The writers against bytes worked out by hand from the layout.
TEST_F(EventDataTest, WritersPinnedByHand) {
  ByteWriter route;
  testsupport::WriteRoute(route, SampleRoute());
  // The options are stored in the order 1, 2, 3, 0, 4, 5, then the step count as four bytes,
  // lowest first. A step is a code byte, an argument count, four bytes per argument and a text
  // whose length byte includes the final zero: "se" has length 3, the empty text 1.
  EXPECT_EQ(route.Data(), (Bytes{11, 12, 13, 10, 14, 15, 2, 0, 0, 0,  //
                                 1, 0, 1, 0,                          //
                                 45, 2, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 's', 'e', 0}));
  ByteWriter command;
  CommandSpec spec;
  spec.args = {101, 5};
  spec.indent = -1;
  spec.strings = {"A"};
  testsupport::WriteCommand(command, spec);
  // Argument count, string count and indent take one byte each, so indent -1 is 0xFF. A string
  // length takes four bytes and includes the zero, giving 2 for "A". The last 0 is the route flag.
  EXPECT_EQ(command.Data(), (Bytes{2, 101, 0, 0, 0, 5, 0, 0, 0, 0xFF, 1, 2, 0, 0, 0, 'A', 0, 0}));
}

TEST_F(EventDataTest, RoutesReadOptionsStepsAndTexts) {
  ByteWriter w;
  testsupport::WriteRoute(w, SampleRoute());
  // A step text stored without its zero byte, and one cut at an inner zero.
  w.Data().insert(w.Data().end(), {11, 12, 13, 10, 14, 15, 2, 0, 0, 0, 9, 0, 2, 'a', 'b', 8, 0, 4, 'x', 0, 'y', 0});
  DataFileCursor cursor(w.Data().data(), w.Size());
  MoveRoute route;
  ASSERT_TRUE(route.Read(cursor));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(route.options[i], 10 + i) << i;
  ASSERT_EQ(route.steps.size(), 2u);
  EXPECT_EQ(route.steps[0].code, 1);
  EXPECT_TRUE(route.steps[0].args.empty());
  EXPECT_EQ(route.steps[0].text, "");
  EXPECT_EQ(route.steps[1].code, 45);
  EXPECT_EQ(route.steps[1].args, (std::vector<std::int32_t>{7, -2}));
  EXPECT_EQ(route.steps[1].text, "se");
  MoveRoute second;
  ASSERT_TRUE(second.Read(cursor));
  EXPECT_EQ(second.steps[0].text, "ab");
  EXPECT_EQ(second.steps[1].text, "x");
  // The reader has to step over the full stored length, 4 bytes for "x", even though that text
  // ends after one. Otherwise the leftover bytes would be taken for whatever comes next.
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_FALSE(cursor.Damaged());
}

// The limit is 65536 steps. A count above it or below 0 makes Read return false without marking
// the cursor damaged, whereas a count within it that runs out of bytes is damage. A caller that
// looks only at Damaged() would miss the first kind.
TEST_F(EventDataTest, RouteStepLimit) {
  struct Case {
    std::int32_t storedCount;
    std::size_t realSteps;
    bool read, damaged;
  };
  const Case cases[] = {
      {65536, 65536, true, false},
      {65537, 65537, false, false},
      {-1, 0, false, false},
      {0x7FFFFFFF, 0, false, false},
      {1000, 2, false, true},  // within the limit but past the end of the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedCount);
    RouteSpec spec;
    spec.steps.resize(c.realSteps, {3, {}, ""});
    spec.stepCount = c.storedCount;
    ByteWriter w;
    testsupport::WriteRoute(w, spec);
    DataFileCursor cursor(w.Data().data(), w.Size());
    MoveRoute route;
    // The one step put in beforehand acts as a marker: a refused count must leave it there. The
    // cursor then stands at 10, which is 6 option bytes plus 4 count bytes.
    route.steps.resize(1);
    EXPECT_EQ(route.Read(cursor), c.read);
    EXPECT_EQ(cursor.Damaged(), c.damaged);
    if (c.read) {
      EXPECT_EQ(route.steps.size(), c.realSteps);
    } else if (!c.damaged) {
      EXPECT_EQ(route.steps.size(), 1u);  // untouched
      EXPECT_EQ(cursor.Position(), 10);   // after the count
    }
  }
}

TEST_F(EventDataTest, CommandsWithStringsAndRoutes) {
  ByteWriter w;
  CommandSpec withRoute;
  withRoute.args = {201, -1, 3};
  withRoute.indent = 2;
  withRoute.strings = {"\x82\xA0", ""};  // code page 932
  withRoute.route = SampleRoute();
  testsupport::WriteCommand(w, withRoute);
  CommandSpec negativeFlag;
  negativeFlag.args = {150};
  negativeFlag.routeFlagByte = 0x80;  // negative: no route follows
  testsupport::WriteCommand(w, negativeFlag);
  CommandSpec flagTwo;
  flagTwo.args = {0};
  flagTwo.route = RouteSpec{};
  // The flag says whether a route follows, not how many: 2 still brings exactly one.
  flagTwo.routeFlagByte = 2;
  testsupport::WriteCommand(w, flagTwo);

  // With false as the last argument the cursor takes texts as code page 932 and gives them back as
  // UTF-8, so the bytes 82 A0 arrive as E3 81 82.
  DataFileCursor cursor(w.Data().data(), w.Size(), false);
  EventCommand first, second, third;
  ASSERT_TRUE(first.Read(cursor));
  ASSERT_TRUE(second.Read(cursor));
  ASSERT_TRUE(third.Read(cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_EQ(first.args, (std::vector<std::int32_t>{201, -1, 3}));
  EXPECT_EQ(first.Code(), 201);
  EXPECT_EQ(first.indent, 2);
  EXPECT_EQ(first.strings, (std::vector<std::string>{"\xE3\x81\x82", ""}));
  ASSERT_EQ(first.route.size(), 1u);
  EXPECT_EQ(first.route[0].steps.size(), 2u);
  EXPECT_TRUE(first.extraStrings.empty() && first.operands.empty() && first.extraValues.empty());
  EXPECT_EQ(second.Code(), 150);
  EXPECT_TRUE(second.route.empty());
  EXPECT_EQ(third.route.size(), 1u);

  const EventCommand fresh;
  EXPECT_EQ(fresh.args, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(fresh.indent, 0);
}

// Count bytes are signed: 0x80 is -128 and 0xFF is -1. Unlike a route's refused step count, a bad
// count in a command does mark the cursor damaged.
TEST_F(EventDataTest, NegativeOrOverlongCommandCountsAreDamage) {
  struct Case {
    const char* name;
    CommandSpec spec;
    std::size_t cut;
  };
  CommandSpec negativeArgs;
  negativeArgs.argCountByte = 0x80;
  CommandSpec negativeStrings;
  negativeStrings.stringCountByte = 0xFF;
  CommandSpec tooManyStrings;
  tooManyStrings.stringCountByte = 100;
  CommandSpec tooManyArgs;
  tooManyArgs.argCountByte = 100;
  CommandSpec cutRoute;
  cutRoute.route = SampleRoute();
  const Case cases[] = {
      {"negative argument count", negativeArgs, 0},
      {"negative string count", negativeStrings, 0},
      {"string count past the end", tooManyStrings, 0},
      {"argument count past the end", tooManyArgs, 0},
      {"route cut short", cutRoute, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteWriter w;
    testsupport::WriteCommand(w, c.spec);
    w.Data().resize(w.Size() - c.cut);
    DataFileCursor cursor(w.Data().data(), w.Size());
    EventCommand command;
    EXPECT_FALSE(command.Read(cursor));
    EXPECT_TRUE(cursor.Damaged());
  }
}

// Conditions 0 and 3 are set and those between keep their defaults, so a reader that shifts
// entries is noticed. The last two commands both have code 0, which shows that just the final one
// is turned into the end marker.
PageSpec SamplePage() {
  PageSpec page;
  page.graphicNumber = 12;
  page.graphicFile = "CharaChip/hero.png";
  page.display[0] = 8;
  page.display[1] = 0;
  page.display[2] = 100;
  page.display[3] = 3;
  page.startTrigger = 1;
  page.conditions[0] = {0x21, 2000000, 5};
  page.conditions[3] = {0x61, -7, 9};
  page.route = SampleRoute();
  page.commands.resize(3);
  page.commands[0].args = {101};
  page.commands[0].strings = {"hello"};
  page.commands[1].args = {0};
  page.commands[2].args = {0};
  return page;
}

TEST_F(EventDataTest, PagesReadEveryField) {
  ByteWriter w;
  testsupport::WritePage(w, SamplePage());
  w.U8(0x55);
  DataFileCursor cursor(w.Data().data(), w.Size(), true);
  EventPage page;
  ASSERT_TRUE(page.Read(cursor));
  EXPECT_EQ(cursor.ReadByte(), 0x55);  // exactly the page was read
  EXPECT_EQ(page.graphicNumber, 12);
  EXPECT_EQ(page.graphicFile, "CharaChip/hero.png");
  EXPECT_EQ(page.direction, 8);
  EXPECT_EQ(page.pattern, 0);
  EXPECT_EQ(page.displayByte3, 100);
  EXPECT_EQ(page.displayByte4, 3);
  EXPECT_EQ(page.startTrigger, 1);
  EXPECT_EQ(page.conditions[0].flags, 0x21);
  EXPECT_EQ(page.conditions[0].left, 2000000);
  EXPECT_EQ(page.conditions[0].right, 5);
  EXPECT_EQ(page.conditions[1].flags, 0x20);
  EXPECT_EQ(page.conditions[3].left, -7);
  EXPECT_EQ(page.route.options[0], 10);
  EXPECT_EQ(page.commandCount, 3);
  ASSERT_EQ(page.commands.size(), 3u);
  EXPECT_EQ(page.commands[0].Code(), 101);
  EXPECT_EQ(page.commands[0].strings[0], "hello");
  EXPECT_EQ(page.commands[1].Code(), 0);
  EXPECT_EQ(page.commands[2].Code(), -1);
  EXPECT_EQ(page.options, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(EventDataTest, PageDefaults) {
  const EventPage page;
  EXPECT_EQ(page.graphicNumber, -1);
  EXPECT_EQ(page.direction, 2);
  EXPECT_EQ(page.pattern, 1);
  EXPECT_EQ(page.displayByte3, 255);
  EXPECT_EQ(page.displayByte4, 0);
  const std::uint8_t routeOptions[6] = {0, 3, 3, 3, 3, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(page.route.options[i], routeOptions[i]) << i;
  ASSERT_EQ(page.commands.size(), 1u);
  EXPECT_EQ(page.commands[0].Code(), 0);
  EXPECT_EQ(page.options, (std::vector<std::uint8_t>{0, 0, 0}));
  for (const PageCondition& condition : page.conditions) EXPECT_EQ(condition.flags, 0x20);
}

// The marker replaces the last stored command instead of being added behind it: codes {7, 7, 7}
// read as {7, 7, -1}, and a lone 7 is lost to it. With no stored command, or a negative count, one
// marker entry remains. Options are filled up to three entries, so {4, 5} becomes {4, 5, 0}.
TEST_F(EventDataTest, PageEndMarkerAndOptionCounts) {
  struct Case {
    const char* name;
    int commands;
    std::optional<std::int32_t> storedCommandCount;
    std::vector<std::uint8_t> options;
    std::vector<std::int32_t> expectCodes;
    std::vector<std::uint8_t> expectOptions;
  };
  const Case cases[] = {
      {"one command", 1, std::nullopt, {0, 0, 0}, {-1}, {0, 0, 0}},
      {"three commands", 3, std::nullopt, {1, 2, 3}, {7, 7, -1}, {1, 2, 3}},
      {"two options keep a third", 2, std::nullopt, {4, 5}, {7, -1}, {4, 5, 0}},
      {"five options", 1, std::nullopt, {1, 2, 3, 4, 5}, {-1}, {1, 2, 3, 4, 5}},
      {"no commands", 0, std::nullopt, {0, 0, 0}, {-1}, {0, 0, 0}},
      {"negative command count", 0, -4, {0, 0, 0}, {-1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSpec spec;
    spec.commands.resize(static_cast<std::size_t>(c.commands));
    for (CommandSpec& command : spec.commands) command.args = {7};
    spec.commandCount = c.storedCommandCount;
    spec.options = c.options;
    ByteWriter w;
    testsupport::WritePage(w, spec);
    DataFileCursor cursor(w.Data().data(), w.Size());
    EventPage page;
    ASSERT_TRUE(page.Read(cursor));
    EXPECT_EQ(cursor.Remaining(), 0u);
    std::vector<std::int32_t> codes;
    for (const EventCommand& command : page.commands) codes.push_back(command.Code());
    EXPECT_EQ(codes, c.expectCodes);
    EXPECT_EQ(page.options, c.expectOptions);
  }
}

// Even after damage the command list must be non-empty and end with -1, so code that walks it up
// to the marker does not run off the end of a half-read page.
TEST_F(EventDataTest, DamagedPagesStopReading) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> commandCount, optionCount;
    std::size_t cut;
  };
  const Case cases[] = {
      {"huge command count", 0x7FFFFFFF, std::nullopt, 0},
      {"command count past the end", 50, std::nullopt, 0},
      {"huge option count", std::nullopt, 0x40000000, 0},
      {"end byte missing", std::nullopt, std::nullopt, 1},
      {"cut in the middle", std::nullopt, std::nullopt, 40},
      {"cut in the route", std::nullopt, std::nullopt, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSpec spec = SamplePage();
    spec.commandCount = c.commandCount;
    spec.optionCount = c.optionCount;
    ByteWriter w;
    testsupport::WritePage(w, spec);
    w.Data().resize(w.Size() - c.cut);
    DataFileCursor cursor(w.Data().data(), w.Size());
    EventPage page;
    EXPECT_FALSE(page.Read(cursor));
    EXPECT_TRUE(cursor.Damaged());
    ASSERT_FALSE(page.commands.empty());
    EXPECT_EQ(page.commands.back().Code(), -1);
  }
  // A negative option count reads no options and is not damage.
  PageSpec spec = SamplePage();
  spec.options.clear();
  spec.optionCount = -1;
  ByteWriter w;
  testsupport::WritePage(w, spec);
  DataFileCursor cursor(w.Data().data(), w.Size());
  EventPage page;
  EXPECT_TRUE(page.Read(cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_EQ(page.options, (std::vector<std::uint8_t>{0, 0, 0}));
}

// Every cut of a page and random byte damage: nothing is read past the
// buffer (the sanitizers watch), a cut page is always damaged, and the list
// always ends with the end marker.
TEST_F(EventDataTest, EveryCutAndRandomDamageStaysInsideThePage) {
  ByteWriter w;
  testsupport::WritePage(w, SamplePage());
  const Bytes whole = w.Data();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    // Each cut is copied into a buffer of its own size, so that a read one byte too far leaves the
    // allocation and a sanitizer can see it.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    DataFileCursor cursor(cut.data(), cut.size(), size % 2 == 0);
    EventPage page;
    EXPECT_FALSE(page.Read(cursor));
    EXPECT_TRUE(cursor.Damaged());
    ASSERT_FALSE(page.commands.empty());
    EXPECT_EQ(page.commands.back().Code(), -1);
    EXPECT_LE(cursor.Position(), static_cast<std::int64_t>(size));
  }
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated from
  // its number.
  std::mt19937 random(20261212);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    Bytes damaged = whole;
    // One to three flips per round. The xor value is 1 plus 0 to 254 and so never 0, which means
    // that a single flip always alters its byte.
    const int flips = 1 + round % 3;
    for (int i = 0; i < flips; ++i)
      damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    DataFileCursor cursor(damaged.data(), damaged.size(), round % 2 == 0);
    EventPage page;
    const bool read = page.Read(cursor);
    // The page's result and the damage state must agree in both directions. MoveRoute::Read alone
    // does not promise that, since it refuses an oversized step count without marking damage, so
    // the page has to see to it.
    EXPECT_EQ(read, !cursor.Damaged());
    ASSERT_FALSE(page.commands.empty());
    EXPECT_EQ(page.commands.back().Code(), -1);
    EXPECT_GE(page.options.size(), 3u);
    EXPECT_LE(cursor.Position(), static_cast<std::int64_t>(damaged.size()));
  }
}

TEST_F(EventDataTest, RoutesTravelThroughSaves) {
  MoveRoute route;
  for (int i = 0; i < 6; ++i) route.options[i] = static_cast<std::uint8_t>(i + 1);
  route.steps.resize(2);
  route.steps[0].code = 5;
  route.steps[0].args = {-1};
  route.steps[0].text = "abc";
  route.steps[1].code = 200;

  // The measuring cursor stores no bytes and just counts, yet must reach the same position as the
  // real write. The size can thus be learned first, provided both passes run over the same route.
  SaveDataCursor measure;
  measure.BeginWrite(true);
  ASSERT_TRUE(route.WriteSave(measure));
  SaveDataCursor save;
  save.BeginWrite(false);
  ASSERT_TRUE(route.WriteSave(save));
  EXPECT_EQ(measure.Position(), save.Position());
  EXPECT_TRUE(measure.Bytes().empty());
  // Options in the order 1, 2, 3, 0, 4, 5; a 3-byte text has length byte 4.
  EXPECT_EQ(save.Bytes(), (Bytes{2, 3, 4, 1, 5, 6, 2, 0, 0, 0, 5, 1, 0xFF, 0xFF, 0xFF, 0xFF, 4, 'a', 'b', 'c', 0,
                                 200, 0, 1, 0}));

  SaveDataCursor reader;
  reader.BeginRead(save.Bytes());
  MoveRoute back;
  ASSERT_TRUE(back.ReadSave(reader));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.options[i], i + 1) << i;
  ASSERT_EQ(back.steps.size(), 2u);
  EXPECT_EQ(back.steps[0].args, (std::vector<std::int32_t>{-1}));
  EXPECT_EQ(back.steps[0].text, "abc");
  EXPECT_EQ(back.steps[1].code, 200);
  EXPECT_FALSE(reader.ShortData());

  // The length byte wraps for texts of 255 bytes or more.
  struct Case {
    std::size_t length;
    std::size_t readBack;
  };
  // The length byte holds length + 1 modulo 256. 254 gives 255 and survives; 255 gives 256, stored
  // as 0, and reads back empty; 300 gives 301 - 256 = 45, so 45 characters come back. ReadSave
  // still returns true, so the shortening is not announced.
  for (const Case& c : {Case{254, 254}, Case{255, 0}, Case{300, 45}}) {
    MoveRoute longText;
    longText.steps.resize(1);
    longText.steps[0].text = std::string(c.length, 'q');
    SaveDataCursor out;
    out.BeginWrite(false);
    longText.WriteSave(out);
    SaveDataCursor in;
    in.BeginRead(out.Bytes());
    MoveRoute read;
    ASSERT_TRUE(read.ReadSave(in)) << c.length;
    EXPECT_EQ(read.steps[0].text.size(), c.readBack) << c.length;
  }
}

// Each proper prefix of a valid save, from 0 bytes up, must be refused and marked short. The last
// step carries arguments and a text so that cuts fall inside those parts too.
TEST_F(EventDataTest, ShortSaveDataIsReportedNotOverrun) {
  MoveRoute route;
  route.steps.resize(3);
  route.steps[2].args = {1, 2, 3};
  route.steps[2].text = "tail";
  SaveDataCursor out;
  out.BeginWrite(false);
  route.WriteSave(out);
  const Bytes whole = out.Bytes();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SaveDataCursor in;
    in.BeginRead(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    MoveRoute read;
    EXPECT_FALSE(read.ReadSave(in)) << size;
    EXPECT_TRUE(in.ShortData()) << size;
    EXPECT_LE(static_cast<std::size_t>(in.Position()), size);
  }
  // A huge stored step count is refused without allocating for it.
  Bytes huge = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00};
  // Six option bytes are followed by the count FF FF 00 00, which is 65535 and thus within the
  // limit that file reading sets. The refusal is tied to the missing step data: the cursor must
  // report short data.
  SaveDataCursor in;
  in.BeginRead(huge);
  MoveRoute read;
  EXPECT_FALSE(read.ReadSave(in));
  EXPECT_TRUE(in.ShortData());
}

}  // namespace
