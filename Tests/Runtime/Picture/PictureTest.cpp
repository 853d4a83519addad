/*
 * Checks the picture record, the list that finds records by number, and the small calculations for
 * packed colours and text reveal. The search tests fill a list in ascending order of number, then
 * call RebuildSkipTable so that FindPictureIndex works from fresh samples; two of them leave the
 * table stale on purpose. Most records and lists here are local to a test, while AddPicture and
 * LivePictures work on one shared list that the fixture resets before and after each test.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "PictureTestSupport.h"
#include "Support/TestLcg.h"

using namespace GameRuntime;

namespace {

class PictureTest : public PictureTestBase {};

TEST_F(PictureTest, ANewRecordHasTheInitialValues) {
  const Game_Picture p;
  EXPECT_EQ(p.number, -1);
  EXPECT_EQ(p.graph, 0);
  EXPECT_EQ(p.pattern, 1);
  EXPECT_EQ(p.patternStart, 1);
  EXPECT_EQ(p.zoomX, 100.0);
  EXPECT_EQ(p.zoomYStart, 100.0);
  EXPECT_EQ(p.splitX, 1);
  EXPECT_EQ(p.unloaded, 1);
  EXPECT_EQ(p.erased, 0);
  EXPECT_EQ(p.drawnLeft, -100.0);
  EXPECT_EQ(p.drawnBottom, -100.0);
  EXPECT_EQ(p.shownMapId, -1);
  EXPECT_EQ(p.movedLine, -1);
  EXPECT_EQ(p.shapeKind, -1);
  EXPECT_EQ(p.shapeParam, -1);
  EXPECT_EQ(p.shapeFilled, 1);
  EXPECT_EQ(p.moviePosition, -1);
  EXPECT_EQ(p.moviePlaying, -1);
  EXPECT_EQ(p.filteredGraph, -1);
  EXPECT_EQ(p.unfilteredGraph, -1);
  EXPECT_EQ(p.drawnOpacity, -1);
  // 0x64 is 100 in each of the three channels, the value for which PackedColorOffset gives 0, so a
  // new record leaves the tone unchanged.
  EXPECT_EQ(p.effects.toneColor, 0x646464);
  EXPECT_EQ(p.effects.toneColorStart, 0x646464);
  EXPECT_EQ(p.effects.pointScaleRate, 100);
  EXPECT_EQ(p.effects.zoomScaleYStart, 100);
  EXPECT_EQ(p.effects.flashColor, 0);
  // The text box of a record starts as every text box does.
  EXPECT_EQ(p.textBox.fontSize, 24);
  EXPECT_EQ(p.textBox.speed, 240.0);
  EXPECT_EQ(p.textBox.edgeColorIndex, -1);
  EXPECT_EQ(p.textBox.colorTableDirty, 1);
}

TEST_F(PictureTest, InitResetsTheStateButKeepsContentAndNames) {
  Game_Picture p;
  p.number = 12;
  p.graph = 5;
  p.x = 30.0;
  p.erased = 1;
  p.effects.toneColor = 1;
  p.cornerX[2] = 4.0;
  p.fileName = "a.png";
  p.cellGraphs = {7, 8};
  p.textBox.sourceText = "hi";
  p.cornerXStart[1] = 9.0;
  p.filterList = {{1, 8, 50}};
  p.movieRate = 0;
  p.queuedArgs = {{3, kQueuedMove, 1}};
  p.queuedTexts = {{"b.png"}};
  p.Init();
  EXPECT_EQ(p.number, -1);
  EXPECT_EQ(p.graph, 0);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.erased, 0);
  EXPECT_EQ(p.effects.toneColor, 0x646464);
  EXPECT_EQ(p.cornerX[2], 0.0);
  EXPECT_EQ(p.fileName, "a.png");
  EXPECT_EQ(p.cellGraphs, (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(p.textBox.sourceText, "hi");
  // Init treats the two corner arrays differently: cornerX goes back to 0 while cornerXStart keeps
  // its 9. A record used again therefore still holds the start corners of its earlier use.
  EXPECT_EQ(p.cornerXStart[1], 9.0);
  EXPECT_EQ(p.filterList.size(), 1u);
  EXPECT_EQ(p.movieRate, 0);
  // The two delayed-command lists stay paired.
  EXPECT_TRUE(p.queuedArgs.empty());
  EXPECT_TRUE(p.queuedTexts.empty());
}

// A list of three: slots 0-9 sample index 0, slots 10-20 index 1 and slots
// 21-30 index 2 (3 * k / 32 for k = 1 to 31).
TEST_F(PictureTest, TheSkipTableSamplesTheHandWorkedIndexes) {
  Game_PictureList list;
  for (std::int32_t n : {-5, 10, 20}) {
    list.pictures.emplace_back();
    list.pictures.back().number = n;
  }
  list.RebuildSkipTable();
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.skipTable[0], -5);
  // Slot s holds the sample for k = s + 1. Slot 9 gives 3 * 10 / 32 = 0 and slot 10 gives 3 * 11 /
  // 32 = 1, so the checks sit on both sides of each change of index.
  EXPECT_EQ(list.skipTable[9], -5);
  EXPECT_EQ(list.skipTable[10], 10);
  EXPECT_EQ(list.skipTable[20], 10);
  EXPECT_EQ(list.skipTable[21], 20);
  EXPECT_EQ(list.skipTable[30], 20);
  // The result is the first index whose number is not below the one asked for, whether or not it
  // matches. 0 gives index 1, the record 10, and 21 gives 3, one past the end, so a caller has to
  // check both the range and the number.
  const std::pair<std::int32_t, std::int32_t> searches[] = {{-6, 0}, {-5, 0}, {0, 1}, {10, 1},
                                                            {11, 2}, {20, 2}, {21, 3}};
  for (const auto& [number, index] : searches) EXPECT_EQ(list.FindPictureIndex(number), index) << number;
  EXPECT_EQ(Game_PictureList().FindPictureIndex(7), 0);
}

// The reference answer comes from the standard binary search over the records alone, without the
// skip table. It needs ascending numbers and gives the list's size when no record is large enough.
std::int32_t LowerBound(const Game_PictureList& list, std::int32_t number) {
  const auto it = std::lower_bound(list.pictures.begin(), list.pictures.end(), number,
                                   [](const Game_Picture& p, std::int32_t n) { return p.number < n; });
  return static_cast<std::int32_t>(it - list.pictures.begin());
}

TEST_F(PictureTest, FindPictureIndexIsALowerBoundOnRandomLists) {
  testsupport::TestLcg<> lcg{12345};
  for (int round = 0; round < 300; ++round) {
    Game_PictureList list;
    // The first 100 rounds keep the list near or below the table's 31 slots, where neighbouring
    // slots can sample the same record. Later rounds allow up to 400 records, about 12 between two
    // samples.
    const std::int32_t size = lcg.In(0, round < 100 ? 40 : 400);
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 0; i < size; ++i) numbers.push_back(lcg.In(-200000, 200000));
    // The sort has to come first: the search needs ascending numbers, and std::unique drops only
    // neighbouring duplicates. The list can end up shorter than size.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (std::int32_t n : numbers) {
      list.pictures.emplace_back();
      list.pictures.back().number = n;
    }
    list.RebuildSkipTable();
    std::vector<std::int32_t> queries = {INT32_MIN, INT32_MAX, 0};
    // Each number is asked for with its two neighbours, which covers exact hits and the gaps
    // beside them. Numbers stay within 200000 of zero, so n - 1 and n + 1 cannot overflow.
    for (std::int32_t n : numbers) queries.insert(queries.end(), {n - 1, n, n + 1});
    for (int i = 0; i < 50; ++i) queries.push_back(lcg.In(-250000, 250000));
    for (std::int32_t q : queries) ASSERT_EQ(list.FindPictureIndex(q), LowerBound(list, q)) << round << " " << q;

    // Records appended above the last one are found before the next rebuild.
    const std::int32_t top = numbers.empty() ? 0 : numbers.back();
    for (std::int32_t i = 1; i <= 3; ++i) {
      list.pictures.emplace_back();
      list.pictures.back().number = top + i;
    }
    // The fourth query lies above the last appended record and must give the new size of the list,
    // although the table was built before the three were added.
    for (std::int32_t i = 1; i <= 4; ++i) ASSERT_EQ(list.FindPictureIndex(top + i), LowerBound(list, top + i));
  }
}

// Records removed without a rebuild: the search may miss, but it never
// points past the records there are.
TEST_F(PictureTest, AStaleTableNeverSendsTheSearchPastTheList) {
  Game_PictureList list;
  for (std::int32_t n = 0; n < 100; ++n) {
    list.pictures.emplace_back();
    list.pictures.back().number = n * 10;
  }
  list.RebuildSkipTable();
  // The numbers now end at 90 while the table still samples the old 100 records, so a query such
  // as 500 points it at places that are gone. An answer of 10 is allowed, as it means past the
  // end.
  list.pictures.resize(10);
  for (std::int32_t q : {0, 95, 500, 990, 5000}) EXPECT_LE(list.FindPictureIndex(q), 10) << q;
  list.Clear(false);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.FindPictureIndex(500), 0);
}

TEST_F(PictureTest, PictureTextIsTheStringTextOrTheFileName) {
  // AddPicture returns a reference into the live vector, and the next push_back may move the
  // records. Each reference is therefore finished with before another picture is added.
  Game_Picture& text = AddPicture(-3);
  text.isString = 1;
  text.textBox.sourceText = "line";
  text.fileName = "ignored";
  AddPicture(4).fileName = "face.png";
  Game_Picture& shape = AddPicture(100000);
  shape.isWindow = 1;
  shape.fileName = "<SQUARE>";
  EXPECT_EQ(GetPictureText(-3), "line");
  EXPECT_EQ(GetPictureText(4), "face.png");
  EXPECT_EQ(GetPictureText(100000), "<SQUARE>");
  // 5 falls between the numbers 4 and 100000, and -4 comes before the first record. A lower-bound
  // search lands on an existing record for both, so the number itself must be compared.
  EXPECT_EQ(GetPictureText(5), "<<NotFound>>");
  EXPECT_EQ(GetPictureText(-4), "<<NotFound>>");
}

TEST_F(PictureTest, CopiesCarryTheTextBoxAndHandleValues) {
  Game_Picture& source = AddPicture(1);
  source.graph = 42;
  source.cellGraphs = {43, 44};
  source.textBox.sourceText = "abc";
  source.textBox.revealed = 2.5;
  source.textBox.lineWidths = {10, 20};
  {
    Game_PictureList snapshot = LivePictures();
    const Game_Picture& copy = snapshot.pictures[0];
    EXPECT_EQ(copy.graph, 42);
    EXPECT_EQ(copy.cellGraphs, source.cellGraphs);
    EXPECT_EQ(copy.textBox.revealed, 2.5);
    EXPECT_EQ(copy.textBox.lineWidths, source.textBox.lineWidths);
  }
  // The snapshot has been destroyed by now. The live record must still own its text, which would
  // fail if a copy shared the buffer with its source.
  EXPECT_EQ(LivePictures().pictures[0].textBox.sourceText, "abc");
}

TEST_F(PictureTest, PackedColoursGiveTruncatedOffsets) {
  const std::int32_t neutral = 0x646464;
  for (std::int32_t channel = 0; channel < 3; ++channel) EXPECT_EQ(PackedColorOffset(neutral, channel), 0);
  // Channel 0 is the high byte, 200 here, and channel 2 the low byte, 150. An offset is (value -
  // 100) * 2.55 cut towards zero; 100 * 2.55 falls just below 255 in floating point and so gives
  // 254.
  const std::int32_t mixed = 200 * 65536 + 0 * 256 + 150;
  EXPECT_EQ(PackedColorOffset(mixed, 0), 254);
  EXPECT_EQ(PackedColorOffset(mixed, 1), -254);
  EXPECT_EQ(PackedColorOffset(mixed, 2), 127);  // 50 * 2.55 = 127.49...
  // The remainder keeps the sign of a negative word.
  EXPECT_EQ(PackedColorOffset(-1, 2), -257);
}

TEST_F(PictureTest, TextBoxesTakeTheRubySizeOfTheSystemState) {
  // The size has to be stored before the box is constructed, because a new box takes its
  // rubyFontSize from the system state at that moment.
  LiveSystemState().values[23] = 9;
  Game_TextBox box;
  EXPECT_EQ(box.rubyFontSize, 9);
  EXPECT_EQ(box.pixelUnit, 1);
  EXPECT_TRUE(box.sourceText.empty());
  EXPECT_TRUE(box.FullyRevealed());
  box.workingText = "ab\xE3\x81\x82";  // 1 + 1 + 2 reveal units, one uncounted byte
  // The text is 5 bytes long, as its last character takes three in UTF-8. Less the one uncounted
  // byte, 4 units must be revealed, so 3.0 falls short and 4.0 is enough.
  box.uncountedBytes = 1;
  box.revealed = 3.0;
  EXPECT_FALSE(box.FullyRevealed());
  box.revealed = 4.0;
  EXPECT_TRUE(box.FullyRevealed());
}

}  // namespace
