#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MessageTextTestSupport.h"
#include "PictureTestSupport.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Picture/PictureRecord.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/PictureRecordWriter.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::PictureRecordSpec;

// Every version whose record differs from the one before, with one older
// than all groups.
constexpr std::int32_t kVersions[] = {100, 104, 105, 107, 114, 115, 116, 117, 118, 125, 129, 135, 137, 140, 141, 143, 144};

void Begin(SaveDataCursor& cursor, const Bytes& bytes, std::int32_t version) {
  cursor.formatVersion = version;
  cursor.BeginRead(bytes);
}

class PictureRecordTest : public PictureTestBase {
 protected:
  // An image picture with every group filled with values unlike a new
  // record's.
  static PictureRecordSpec Full() {
    PictureRecordSpec s;
    s.number = 42, s.erasing = 1, s.anchor = 4, s.text = "Pictures/a.png";
    s.x = -12, s.y = 34, s.splitX = 2, s.splitY = 3, s.pattern = 5, s.opacity = 200, s.blendMode = 2;
    s.remainingFrames = 7, s.totalFrames = 9, s.zoomX = 150, s.zoomY = 80, s.angle = 450;
    for (int i = 0; i < 6; ++i) s.colors[i] = 10 + i;
    for (int i = 0; i < 4; ++i) s.tone[i] = 20 + i;
    for (int i = 0; i < 6; ++i) s.offset[i] = 30 + i;
    for (int i = 0; i < 8; ++i) s.pointScale[i] = 40 + i;
    s.mapLinked = 1, s.windowTiled = 1, s.freeForm = 1;
    for (int i = 0; i < 4; ++i) s.cornerX[i] = 50 + i, s.cornerY[i] = -50 - i;
    for (int i = 0; i < 4; ++i) s.blink[i] = 60 + i;
    for (int i = 0; i < 5; ++i) s.wave[i] = 70 + i;
    for (int i = 0; i < 6; ++i) s.animation[i] = 80 + i;
    for (int i = 0; i < 3; ++i) s.shown[i] = 90 + i, s.moved[i] = 95 + i;
    for (int i = 0; i < 3; ++i) s.shape[i] = 100 + i;
    for (int i = 0; i < 6; ++i) s.rotatedOffset[i] = 110 + i, s.zoomScale[i] = 120 + i;
    for (int i = 0; i < 4; ++i) s.spin[i] = 130 + i, s.opacityOffset[i] = 140 + i;
    s.nearestFilter = 1;
    for (int i = 0; i < 5; ++i) s.movie[i] = 150 + i;
    s.filters = {{2, 10, 0, 0, 0}, {}, {5, 1, 2}};
    const std::int32_t tail[7] = {1, 0, 1, 2, 5, 3, 6};  // mask, no capture, a 5 x 6 cut
    for (int i = 0; i < 7; ++i) s.tail[i] = tail[i];
    for (int i = 0; i < 3; ++i) s.flash[i] = 160 + i, s.pulse[i] = 165 + i;
    for (int i = 0; i < 5; ++i) s.shake[i] = 170 + i;
    // Starts of a move begun while another ran fall between whole values.
    const double exact[12] = {37.25, -8.5, 112.5, 90.75, 1.5, -1.5, 2.5, -2.5, 3.5, -3.5, 4.5, -4.5};
    for (int i = 0; i < 12; ++i) s.exactStarts[i] = exact[i];
    for (int i = 0; i < 5; ++i) s.starts[i] = 180 + i;
    // A delayed move with its watch line, and a delayed show of a string.
    s.queue = {{{30, kQueuedMove, 200, 140, 1, 255, 0, 10, 100, 100, 0, 0x646464, 0}, {"", "watch"}},
               {{5, kQueuedShowString, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}, {"text"}}};
    return s;
  }
};

// The writer follows the layout byte for byte.
TEST_F(PictureRecordTest, WriterLayoutByHand) {
  PictureRecordSpec s;
  s.number = 1, s.anchor = 2, s.isString = 1, s.text = "abc", s.x = -1;
  const Bytes expected = {
      0x01, 0, 0, 0, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00,  // number, erasing, erased, anchor, string, window
      0x04, 0x00, 'a', 'b', 'c', 0x00,                    // L = 4, the text and its zero
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,                 // x, y
      1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0,  // splits, pattern, opacity
      0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,     // blend, remaining, total
      100, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0,             // zoom x, zoom y, angle
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // colours
  };
  EXPECT_EQ(testsupport::WritePictureRecord(s, 104), expected);
  // A full record is 423 bytes and the text; a filter adds 4 and 4 per
  // element. It ends in the filters and the last seven values.
  EXPECT_EQ(testsupport::WritePictureRecord(s, 140).size(), 423u + 4u);
  s.filters = {{7, 8}};
  s.tail[6] = 9;
  const Bytes full = testsupport::WritePictureRecord(s, 140);
  EXPECT_EQ(full.size(), 423u + 4u + 12u);
  const Bytes end = {1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
  EXPECT_EQ(Bytes(full.end() - 44, full.end()), end);
  EXPECT_EQ(testsupport::WritePictureSection({}, 140), (Bytes{0x00, 0x00}));
  // From 141 the flash, the pulse and the shake follow, eleven values.
  s.shake[4] = 0x55;
  const Bytes at141 = testsupport::WritePictureRecord(s, 141);
  EXPECT_EQ(at141.size(), full.size() + 44u);
  EXPECT_EQ(Bytes(at141.begin(), at141.begin() + static_cast<std::ptrdiff_t>(full.size())), full);
  EXPECT_EQ(Bytes(at141.end() - 4, at141.end()), (Bytes{0x55, 0, 0, 0}));
  // From 143 the start values: twelve doubles as two int32 each, low word
  // first, then five int32.
  s.exactStarts[0] = 0.5;
  s.starts[4] = 0x66;
  const Bytes at143 = testsupport::WritePictureRecord(s, 143);
  ASSERT_EQ(at143.size(), at141.size() + 12 * 8 + 5 * 4);
  EXPECT_EQ(Bytes(at143.begin() + static_cast<std::ptrdiff_t>(at141.size()),
                  at143.begin() + static_cast<std::ptrdiff_t>(at141.size()) + 8),
            (Bytes{0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
  EXPECT_EQ(Bytes(at143.end() - 4, at143.end()), (Bytes{0x66, 0, 0, 0}));

  // At 115 the places follow the blink group directly, after the corners.
  PictureRecordSpec places;
  for (int i = 0; i < 4; ++i) places.blink[i] = i + 1;
  for (int i = 0; i < 3; ++i) places.shown[i] = i + 5, places.moved[i] = i + 8;
  places.cornerY[3] = 0x33;
  const Bytes at115 = testsupport::WritePictureRecord(places, 115);
  Bytes tail;
  for (std::uint8_t value : {0x33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) tail.insert(tail.end(), {value, 0, 0, 0});
  EXPECT_EQ(Bytes(at115.end() - 44, at115.end()), tail);
}

// Each save version holds the groups up to its own; the others keep the
// values of a new record.
TEST_F(PictureRecordTest, EveryVersionReadsItsGroups) {
  for (std::int32_t version : kVersions) {
    SCOPED_TRACE(version);
    Game_Picture p;
    p.cellWidth = p.cellHeight = 40;
    SaveDataCursor cursor;
    Begin(cursor, testsupport::WritePictureRecord(Full(), version), version);
    ASSERT_TRUE(p.ReadSave(cursor, false));
    EXPECT_EQ(cursor.Remaining(), 0u);

    EXPECT_EQ(p.number, 42);
    EXPECT_EQ(p.erasing, 1);
    EXPECT_EQ(p.anchor, 4);
    // Before 143 the targets stand in for the start values, but for the
    // colour's.
    const bool v143 = version >= 143;
    EXPECT_EQ(p.anchorStart, v143 ? 184 : 4);
    EXPECT_EQ(p.xStart, v143 ? 37.25 : -12.0);
    EXPECT_EQ(p.zoomXStart, v143 ? 112.5 : 150.0);
    EXPECT_EQ(p.zoomYStart, v143 ? 90.75 : 80.0);
    EXPECT_EQ(p.cornerYStart[3], v143 ? -4.5 : version >= 114 ? -53.0 : 0.0);
    EXPECT_EQ(p.patternStart, v143 ? 180 : 5);
    EXPECT_EQ(p.opacityStart, v143 ? 181 : 200);
    EXPECT_EQ(p.angleStart, v143 ? 183 : 450);
    EXPECT_EQ(p.fileName, "Pictures/a.png");
    EXPECT_EQ(p.x, -12.0);
    EXPECT_EQ(p.splitY, 3);
    EXPECT_EQ(p.remainingFrames, 7);
    EXPECT_EQ(p.zoomX, 150.0);
    EXPECT_EQ(p.zoomY, 80.0);
    EXPECT_EQ(p.colorBStart, 15);
    EXPECT_EQ(p.erased, 0);

    const bool v105 = version >= 105, v114 = version >= 114, v115 = version >= 115, v129 = version >= 129;
    EXPECT_EQ(p.effects.toneColor, v105 ? 20 : 0x646464);
    EXPECT_EQ(p.effects.toneFrames, v105 ? 23 : 0);  // remaining comes before frames
    EXPECT_EQ(p.effects.offsetXStart, v105 ? 32 : 0);
    EXPECT_EQ(p.effects.pointScaleRate, v105 ? 46 : 100);
    EXPECT_EQ(p.mapLinked, version >= 107 ? 1 : 0);
    EXPECT_EQ(p.freeForm, v114 ? 1 : 0);
    EXPECT_EQ(p.cornerY[3], v114 ? -53.0 : 0.0);
    EXPECT_EQ(p.effects.blinkMode, v115 ? 63 : 0);
    EXPECT_EQ(p.effects.waveHold, version >= 116 ? 74 : 0);
    EXPECT_EQ(p.effects.animPattern, version >= 117 ? 85 : 0);
    EXPECT_EQ(p.shownMapEvent, v115 ? 90 : -1);
    EXPECT_EQ(p.movedLine, v115 ? 97 : -1);
    EXPECT_EQ(p.shapeFilled, version >= 118 ? 102 : 1);
    EXPECT_EQ(p.effects.rotOffsetRemaining, v129 ? 115 : 0);
    EXPECT_EQ(p.effects.zoomScaleX, v129 ? 120 : 100);
    EXPECT_EQ(p.effects.spinRemaining, v129 ? 133 : 0);
    EXPECT_EQ(p.nearestFilter, v129 ? 1 : 0);
    EXPECT_EQ(p.effects.opacityOffsetRemaining, v129 ? 143 : 0);
    EXPECT_EQ(p.moviePosition, version >= 135 ? 150 : -1);
    EXPECT_EQ(p.movieRate, version >= 135 ? 154 : 100);
    EXPECT_EQ(p.movieRestorePending, version >= 135 ? 1 : 0);
    const bool v137 = version >= 137;
    EXPECT_EQ(p.filterList, v137 ? Full().filters : std::vector<std::vector<std::int32_t>>{});
    EXPECT_EQ(p.maskMode, v137 ? 1 : 0);
    EXPECT_EQ(p.cutHeight, v137 ? 6 : 0);
    // A cut narrows the cell to the cut.
    EXPECT_EQ(p.cellWidth, v137 ? 5 : 40);
    EXPECT_EQ(p.cellHeightStart, v137 ? 6 : 0);
    const bool v141 = version >= 141;
    EXPECT_EQ(p.effects.flashColor, v141 ? 160 : 0);
    EXPECT_EQ(p.effects.pulseRemaining, v141 ? 167 : 0);
    EXPECT_EQ(p.effects.shakeX, v141 ? 170 : 0);
    EXPECT_EQ(p.effects.shakePhase, v141 ? 174 : 0);
    // Before 144 the delayed commands are not kept.
    const bool v144 = version >= 144;
    ASSERT_EQ(p.queuedArgs.size(), v144 ? 2u : 0u);
    ASSERT_EQ(p.queuedTexts.size(), v144 ? 2u : 0u);
    if (v144) {
      EXPECT_EQ(p.queuedArgs[0], Full().queue[0].values);
      EXPECT_EQ(p.queuedTexts[0], (std::vector<std::string>{"", "watch"}));
      EXPECT_EQ(p.queuedArgs[1], Full().queue[1].values);
      EXPECT_EQ(p.queuedTexts[1], std::vector<std::string>{"text"});
    }
  }
}

// String-picture texts of saves before 125 hold the older control heads.
TEST_F(PictureRecordTest, OlderStringTextsAreUpgraded) {
  for (std::int32_t version : {124, 125}) {
    PictureRecordSpec s;
    s.isString = 1;
    s.text = std::string("a\x01\x05") + "b";
    Game_Picture p;
    SaveDataCursor cursor;
    Begin(cursor, testsupport::WritePictureRecord(s, version), version);
    ASSERT_TRUE(p.ReadSave(cursor, false));
    EXPECT_EQ(p.textBox.sourceText, version < 125 ? std::string("a\x01\x02\x05") + "b" : s.text);
    EXPECT_TRUE(p.fileName.empty());
    EXPECT_EQ(p.erased, 0);  // a string picture needs no file name
  }
}

TEST_F(PictureRecordTest, EveryCutReportsShortData) {
  for (std::int32_t version : {104, 117, 140, 141, 143, 144}) {
    const Bytes whole = testsupport::WritePictureRecord(Full(), version);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::to_string(version) + " cut at " + std::to_string(cut));
      Game_Picture p;
      SaveDataCursor cursor;
      Begin(cursor, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), version);
      EXPECT_FALSE(p.ReadSave(cursor, false));
      EXPECT_TRUE(cursor.ShortData());
    }
  }
}

// Lengths and counts that no writer makes are damage, never a reason to
// read past the data or to size a list by them.
TEST_F(PictureRecordTest, DamagedLengthsAndCountsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(PictureRecordSpec&);
  };
  const Case cases[] = {
      {"text length 0", [](PictureRecordSpec& s) { s.text.clear(), s.storedLength = 0; }},
      {"negative text length", [](PictureRecordSpec& s) { s.storedLength = -2; }},
      {"text length past the end", [](PictureRecordSpec& s) { s.storedLength = 30000; }},
      {"negative filter count", [](PictureRecordSpec& s) { s.storedFilterCount = -1; }},
      {"filter count past the end", [](PictureRecordSpec& s) { s.storedFilterCount = 0x10000000; }},
      {"filter element count past the end", [](PictureRecordSpec& s) { s.filters = {{0x40000000}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureRecordSpec described = Full();
    c.change(described);
    Bytes bytes = testsupport::WritePictureRecord(described, 140);
    // The last case stores its one element where the element count goes.
    if (described.filters.size() == 1) bytes.erase(bytes.end() - 7 * 4 - 8, bytes.end() - 7 * 4 - 4);
    Game_Picture p;
    SaveDataCursor cursor;
    Begin(cursor, bytes, 140);
    EXPECT_FALSE(p.ReadSave(cursor, false));
    EXPECT_TRUE(cursor.ShortData());
  }
  // Delayed-command counts: of entries, of an entry's values, of its
  // texts.
  const Bytes queued = testsupport::WritePictureRecord(Full(), 144);
  const std::size_t queueAt = testsupport::WritePictureRecord(Full(), 143).size();
  for (const std::size_t at : {queueAt, queueAt + 4, queueAt + 8 + 13 * 4}) {
    for (const std::int32_t count : {-1, 0x20000000}) {
      SCOPED_TRACE(std::to_string(at) + ": " + std::to_string(count));
      Bytes bytes = queued;
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> 8 * i);
      Game_Picture p;
      SaveDataCursor cursor;
      Begin(cursor, bytes, 144);
      EXPECT_FALSE(p.ReadSave(cursor, false));
      EXPECT_TRUE(cursor.ShortData());
    }
  }
  // A start value that is no number.
  for (const double start : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    PictureRecordSpec described = Full();
    described.exactStarts[5] = start;
    Game_Picture p;
    SaveDataCursor cursor;
    Begin(cursor, testsupport::WritePictureRecord(described, 143), 143);
    EXPECT_FALSE(p.ReadSave(cursor, false));
    EXPECT_TRUE(cursor.ShortData());
  }
}

// A picture written and read back holds what it held, with positions and
// zooms truncated; the record of a read picture writes back byte for byte.
TEST_F(PictureRecordTest, SaveThenLoadGivesTheSamePictures) {
  Game_Picture p;
  SaveDataCursor cursor;
  const Bytes described = testsupport::WritePictureRecord(Full(), kCurrentSaveVersion);
  Begin(cursor, described, kCurrentSaveVersion);
  ASSERT_TRUE(p.ReadSave(cursor, false));
  cursor.BeginWrite(false);
  ASSERT_TRUE(p.Save(cursor));
  EXPECT_EQ(cursor.Bytes(), described);

  Game_PictureList& live = LivePictures();
  Game_Picture text;
  text.number = -5, text.isString = 1, text.textBox.sourceText = "abc", text.x = 10.75, text.zoomX = 150.5;
  text.zoomY = -0.5;
  p.number = 3;
  Game_Picture shape;
  shape.number = 100000, shape.isWindow = 1, shape.fileName = "<SQUARE>", shape.splitX = 300;
  live.pictures = {text, p, shape};

  cursor.BeginWrite(true);
  ASSERT_TRUE(live.WriteSave(cursor));
  const std::int32_t measured = cursor.Position();
  cursor.BeginWrite(false);
  ASSERT_TRUE(live.WriteSave(cursor));
  ASSERT_EQ(cursor.Position(), measured);
  const Bytes section = cursor.Bytes();
  EXPECT_EQ(Bytes(section.begin(), section.begin() + 2), (Bytes{3, 0}));
  // The string picture: L = 4 and "abc", then x 10 and y 0.
  EXPECT_EQ(Bytes(section.begin() + 12, section.begin() + 26),
            (Bytes{4, 0, 'a', 'b', 'c', 0, 10, 0, 0, 0, 0, 0, 0, 0}));

  Game_PictureList loaded;
  Begin(cursor, section, kCurrentSaveVersion);
  ASSERT_TRUE(loaded.RestoreAfterLoad(cursor, false));
  ASSERT_EQ(loaded.pictures.size(), 3u);
  EXPECT_EQ(loaded.pictures[0].textBox.sourceText, "abc");
  EXPECT_EQ(loaded.pictures[0].x, 10.0);
  EXPECT_EQ(loaded.pictures[0].zoomX, 150.0);
  EXPECT_EQ(loaded.pictures[0].zoomY, 0.0);
  EXPECT_EQ(loaded.pictures[2].fileName, "<SQUARE>");
  EXPECT_EQ(loaded.pictures[2].splitX, 300);
  EXPECT_EQ(loaded.FindPictureIndex(100000), 2);
  cursor.BeginWrite(false);
  loaded.WriteSave(cursor);
  EXPECT_EQ(cursor.Bytes(), section);
}

// A picture restored from a save holds its image under the saved name, so
// erasing it lets the image go from the cache like a picture shown anew.
TEST_F(PictureRecordTest, ErasingARestoredPictureReleasesItsImage) {
  PictureImageCache_ResetForTests();
  PictureRecordSpec image;
  image.number = 7, image.text = "Pictures/a.png";
  SaveDataCursor cursor;
  Begin(cursor, testsupport::WritePictureSection({image}, 140), 140);
  ASSERT_TRUE(LivePictures().RestoreAfterLoad(cursor, false));
  ASSERT_EQ(LivePictures().pictures.size(), 1u);
  Game_Picture& p = LivePictures().pictures[0];
  EXPECT_EQ(p.fileName, "Pictures/a.png");

  p.Erase(0, 0, kColorUnchangedBit);
  p.StepFrame();
  const PictureImageCache& cache = LivePictureImageCache();
  EXPECT_EQ(cache.releaseCandidates.count("Pictures/a.png"), 1u);
  PictureImageCache_ResetForTests();
}

// A load drops erased pictures, pictures without a name and captures; an
// empty section empties the list.
TEST_F(PictureRecordTest, LoadDropsWhatCannotComeBack) {
  std::vector<PictureRecordSpec> records(5);
  for (int i = 0; i < 5; ++i) records[i].number = i + 1, records[i].text = "a.png";
  records[1].erased = 1;
  records[2].text.clear();
  records[3].tail[1] = 2;  // a whole-screen capture
  Game_PictureList list;
  SaveDataCursor cursor;
  Begin(cursor, testsupport::WritePictureSection(records, 140), 140);
  ASSERT_TRUE(list.RestoreAfterLoad(cursor, false));
  ASSERT_EQ(list.pictures.size(), 2u);
  EXPECT_EQ(list.pictures[0].number, 1);
  EXPECT_EQ(list.pictures[1].number, 5);

  Begin(cursor, testsupport::WritePictureSection({}, 140), 140);
  ASSERT_TRUE(list.RestoreAfterLoad(cursor, false));
  EXPECT_TRUE(list.pictures.empty());
}

// A record kept only for its delayed commands comes back with them: one
// that waits for a delayed show (no name yet), and one erased with a show
// still to come. Each then runs its commands when it would have.
TEST_F(PictureRecordTest, RecordsWaitingForDelayedCommandsComeBack) {
  PictureRecordSpec waiting, erased;
  waiting.number = 1;
  waiting.queue = {{{3, kQueuedShowString, 10, 20, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0}, {"late"}}};
  erased.number = 2, erased.erased = 1, erased.text = "a.png";
  erased.queue = {{{0, kQueuedMove, 5, 6, 1, 255, 0, 0, 100, 100, 0, 0x646464, 0}, {""}}};
  Game_PictureList list;
  SaveDataCursor cursor;
  Begin(cursor, testsupport::WritePictureSection({waiting, erased}, 144), 144);
  ASSERT_TRUE(list.RestoreAfterLoad(cursor, false));
  ASSERT_EQ(list.pictures.size(), 2u);
  Game_Picture& shown = list.pictures[0];
  EXPECT_EQ(shown.erased, 0);
  for (int step = 0; step < 4; ++step) shown.StepFrame();
  EXPECT_EQ(shown.isString, 1);
  EXPECT_EQ(shown.textBox.sourceText, "late");
  EXPECT_EQ(shown.x, 10.0);
  EXPECT_TRUE(shown.queuedArgs.empty());
  Game_Picture& moved = list.pictures[1];
  EXPECT_EQ(moved.erased, 1);
  moved.StepFrame();
  EXPECT_EQ(moved.x, 5.0);
  EXPECT_TRUE(moved.queuedArgs.empty());
}

// Data that stops inside the third of five records: the third keeps what
// was read, the fourth and fifth stay new records, and the flag is set.
TEST_F(PictureRecordTest, CutSectionLeavesNewRecords) {
  std::vector<PictureRecordSpec> records(5);
  for (int i = 0; i < 5; ++i) records[i].number = 10 * (i + 1), records[i].text = "a.png", records[i].opacity = 9;
  const Bytes whole = testsupport::WritePictureSection(records, 140);
  const std::size_t record = testsupport::WritePictureRecord(records[0], 140).size();
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(2 + 2 * record + 30));
  Game_PictureList list;
  SaveDataCursor cursor;
  Begin(cursor, cut, 140);
  EXPECT_FALSE(list.RestoreAfterLoad(cursor, false));
  EXPECT_TRUE(cursor.ShortData());
  ASSERT_EQ(list.pictures.size(), 5u);
  EXPECT_EQ(list.pictures[2].number, 30);
  EXPECT_EQ(list.pictures[2].x, 0.0);
  EXPECT_EQ(list.pictures[2].opacity, 0);  // not reached
  EXPECT_EQ(list.pictures[3].number, -1);
  EXPECT_EQ(list.pictures[4].number, -1);
}

// A count with bit 15 set is refused and leaves the list as it was; so is
// a section without its count.
TEST_F(PictureRecordTest, RefusedCountsLeaveTheList) {
  Game_PictureList list;
  list.pictures.resize(1);
  list.pictures[0].number = 8;
  for (const Bytes& bytes : {Bytes{0x00, 0x80}, Bytes{0xFF, 0xFF}, Bytes{0x01}}) {
    SaveDataCursor cursor;
    Begin(cursor, bytes, 140);
    EXPECT_FALSE(list.RestoreAfterLoad(cursor, false));
    EXPECT_TRUE(cursor.ShortData());
    ASSERT_EQ(list.pictures.size(), 1u);
    EXPECT_EQ(list.pictures[0].number, 8);
  }
}

// The count holds at most 32,767 pictures: a longer list writes exactly
// that many records behind that count.
TEST_F(PictureRecordTest, CountAndRecordsAgreePastTheLimit) {
  Game_PictureList list;
  list.pictures.resize(static_cast<std::size_t>(kMostSavedPictures) + 1);
  SaveDataCursor cursor;
  cursor.BeginWrite(false);
  EXPECT_FALSE(list.WriteSave(cursor));
  const Bytes& bytes = cursor.Bytes();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), (Bytes{0xFF, 0x7F}));
  // An empty name; the flash, pulse and shake; the start values; an empty
  // queue and the text's reveal.
  const std::size_t record = 424 + 44 + 12 * 8 + 5 * 4 + 4 + 3 * 8 + 3 * 4 + 2;
  EXPECT_EQ(bytes.size(), 2 + record * static_cast<std::size_t>(kMostSavedPictures));
}

// Counters a save brings at the ends of the int range step on within it,
// worked by hand: a zoom pulse whose period is past a quarter of the range
// restarts at the top of the range (twice the period would wrap below 0,
// where the pulse never shows again); a phase at the bottom of the range
// ends the beat or swing instead of wrapping to the top; so does an
// animation counter.
TEST_F(PictureRecordTest, EffectCountersFromASaveStepWithinTheRange) {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case {
    const char* name;
    void (*fill)(PictureRecordSpec&);
    std::int32_t PictureEffectState::*field;
    std::int32_t after;
  };
  const Case cases[] = {
      {"pulse past a quarter of the range", [](PictureRecordSpec& s) { s.wave[3] = (1 << 30) + 1; },
       &PictureEffectState::wavePhase, kMax},
      {"pulse phase at the bottom", [](PictureRecordSpec& s) { s.wave[2] = kMin, s.wave[3] = 10; },
       &PictureEffectState::wavePhase, 20},
      {"pulse paused below its phase", [](PictureRecordSpec& s) { s.wave[2] = -3, s.wave[3] = 10, s.wave[4] = 5; },
       &PictureEffectState::wavePhase, -4},
      {"pulse with the lowest pause", [](PictureRecordSpec& s) { s.wave[2] = 5, s.wave[3] = 10, s.wave[4] = kMin; },
       &PictureEffectState::wavePhase, 20},
      {"shake phase at the bottom", [](PictureRecordSpec& s) { s.shake[2] = 3, s.shake[3] = 2, s.shake[4] = kMin; },
       &PictureEffectState::shakePhase, 4},
      {"shake swing counted", [](PictureRecordSpec& s) { s.shake[2] = 3, s.shake[3] = 2, s.shake[4] = kMin; },
       &PictureEffectState::shakeCount, 2},
      {"animation counter at the bottom",
       [](PictureRecordSpec& s) {
         const std::int32_t animation[6] = {1, 3, kMin, 5, 1, 1};
         for (int i = 0; i < 6; ++i) s.animation[i] = animation[i];
       },
       &PictureEffectState::animPattern, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRecordSpec described;
    described.number = 1, described.isString = 1, described.text = "a";
    c.fill(described);
    SaveDataCursor cursor;
    Begin(cursor, testsupport::WritePictureSection({described}, 141), 141);
    ASSERT_TRUE(LivePictures().RestoreAfterLoad(cursor, false));
    ASSERT_EQ(LivePictures().pictures.size(), 1u);
    UpdatePictures();
    ASSERT_EQ(LivePictures().pictures.size(), 1u);
    EXPECT_EQ(LivePictures().pictures[0].effects.*c.field, c.after);
  }
}

class PictureRecordRecreateTest : public MessageTextTest {};

// Loading with re-creation measures string pictures at the picture text
// speed and shows shapes at once, keeping a window's saved size.
TEST_F(PictureRecordRecreateTest, StringsAreMeasuredAndShapesShown) {
  PictureRecordSpec text;
  text.number = 1, text.isString = 1, text.text = "abc";
  PictureRecordSpec shape;
  shape.number = 2, shape.isWindow = 1, shape.text = "<SQUARE>", shape.splitX = 300, shape.splitY = 20;
  Game_PictureList list;
  SaveDataCursor cursor;
  Begin(cursor, testsupport::WritePictureSection({text, shape}, 140), 140);
  ASSERT_TRUE(list.RestoreAfterLoad(cursor, true));
  ASSERT_EQ(list.pictures.size(), 2u);

  Game_TextBox box;
  box.sourceText = "abc";
  std::int32_t width = 0, height = 0;
  MeasureTextBox(box, &width, &height);
  const Game_Picture& t = list.pictures[0];
  EXPECT_EQ(t.unloaded, 0);
  EXPECT_EQ(t.textBox.speed, 60.0);
  EXPECT_EQ(t.cellWidth, width);
  EXPECT_EQ(t.cellWidthStart, width);
  EXPECT_EQ(t.cellHeight, height);
  EXPECT_GT(width, 0);
  const Game_Picture& s = list.pictures[1];
  EXPECT_EQ(s.unloaded, 0);
  EXPECT_EQ(s.splitX, 300);
  EXPECT_EQ(s.splitY, 20);
}

// A string picture saved while its text came out goes on from where it
// stood, at its own speed and with its waits, once the load has laid the
// text out again; a save before 144 starts the text over.
TEST_F(PictureRecordRecreateTest, AStringPictureGoesOnRevealingItsText) {
  PictureRecordSpec text;
  text.number = 1, text.isString = 1, text.text = "a longer line";
  text.reveal[0] = 7.5, text.reveal[1] = 6.5, text.reveal[2] = 90.0;
  text.revealWaits[1] = 3, text.keyWait = 1;
  for (const std::int32_t version : {143, 144}) {
    SCOPED_TRACE(version);
    Game_PictureList list;
    SaveDataCursor cursor;
    Begin(cursor, testsupport::WritePictureSection({text}, version), version);
    ASSERT_TRUE(list.RestoreAfterLoad(cursor, true));
    ASSERT_EQ(list.pictures.size(), 1u);
    Game_TextBox& box = list.pictures[0].textBox;
    const bool v144 = version >= 144;
    EXPECT_EQ(box.revealed, v144 ? 7.5 : 0.0);
    EXPECT_EQ(box.previousRevealed, v144 ? 6.5 : 0.0);
    EXPECT_EQ(box.speed, v144 ? 90.0 : 60.0);
    EXPECT_EQ(box.frameWaitCounter, v144 ? 3 : 0);
    EXPECT_EQ(box.keyWait, v144 ? 1 : 0);
    // The next draw does not lay the text out from the start again.
    RenderMessageText(box, 0, 0.0, 1.0, 1.0);
    EXPECT_EQ(box.revealed, v144 ? 7.5 : 0.0);
  }
}

}  // namespace
