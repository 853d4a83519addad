#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/DataFileWriter.h"
#include "Support/SaveFileWriter.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint8_t>;
using Values = std::vector<std::int32_t>;

class InputReplayTest : public RuntimeDataTest {
 protected:
  void SetUp() override {
    RuntimeDataTest::SetUp();
    GameRandom(kGameRandomSet, 4242);
    ReplayState_ResetForTests();
  }
  void TearDown() override {
    ReplayState_ResetForTests();
    GameRandom_ResetForTests();
    RuntimeDataTest::TearDown();
  }

  // One frame of playback as the eight key flags packed into a byte.
  static int Play(Game_InputReplay& replay) {
    std::array<std::uint8_t, 8> keys;
    keys.fill(7);
    std::uint8_t* outputs[8];
    for (int k = 0; k < 8; ++k) outputs[k] = &keys[static_cast<std::size_t>(k)];
    replay.PlayFrame(outputs);
    int flags = 0;
    for (int k = 0; k < 8; ++k) {
      EXPECT_LE(keys[static_cast<std::size_t>(k)], 1) << k;
      flags |= keys[static_cast<std::size_t>(k)] << k;
    }
    return flags;
  }

  static std::string SeedMessage(std::int32_t saved, std::int32_t current) {
    return FormatMessageUtf8(LocalizeMessage(u"乱数シードが違います 保存=%d 現在=%d"), saved, current);
  }
};

TEST_F(InputReplayTest, FreshReplayHoldsTheSeed) {
  const Game_InputReplay replay;
  EXPECT_EQ(replay.codes, (Codes{250}));
  EXPECT_EQ(replay.values, (Values{4242}));
  EXPECT_EQ(replay.runLength, 0);
  EXPECT_EQ(replay.playIndex, 0u);
  EXPECT_EQ(replay.playedFrames, 0);
  EXPECT_EQ(GlobalInputReplay().codes, (Codes{250}));
}

TEST_F(InputReplayTest, RecordingMakesRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> frames;  // count, flags
    Codes codes;
    Values values;
    std::int32_t openRun;
  };
  const Case cases[] = {
      {"90 frames, then a change", {{90, 3}, {1, 4}}, {250, 90}, {4242, 3}, 1},
      {"500 unchanged frames", {{500, 0x81}}, {250, 240, 240}, {4242, 0x81, 0x81}, 20},
      {"exactly 240", {{240, 1}}, {250, 240}, {4242, 1}, 0},
      {"no keys from the start", {{5, 0}, {2, 9}}, {250, 5}, {4242, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_InputReplay replay;
    for (const auto& [count, flags] : c.frames)
      for (int i = 0; i < count; ++i) replay.RecordFrame(flags);
    EXPECT_EQ(replay.codes, c.codes);
    EXPECT_EQ(replay.values, c.values);
    EXPECT_EQ(replay.runLength, c.openRun);
  }
  Game_InputReplay replay;
  replay.FlushRun();  // an empty run writes nothing
  EXPECT_EQ(replay.codes.size(), 1u);
  for (int i = 0; i < 7; ++i) replay.RecordFrame(0x22);
  replay.FlushRun();
  EXPECT_EQ(replay.codes, (Codes{250, 7}));
  EXPECT_EQ(replay.values, (Values{4242, 0x22}));
  EXPECT_EQ(replay.runLength, 0);
  EXPECT_EQ(replay.runFlags, 0);
}

// A recording played back gives the same keys frame by frame, then reports
// its end and sets the shell's flag.
TEST_F(InputReplayTest, RecordingRoundTripsThroughPlayback) {
  std::vector<int> frames;
  for (int i = 0; i < 700; ++i) frames.push_back(i < 300 ? 0x05 : (i / 37) & 0xFF);
  Game_InputReplay replay;
  for (int flags : frames) replay.RecordFrame(static_cast<std::uint8_t>(flags));
  replay.FlushRun();
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(Play(replay), frames[i]) << i;
  EXPECT_EQ(replay.playedFrames, 700);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_EQ(ReplayEndedFlag, 0);
  for (std::size_t i = 1; i < replay.codes.size(); ++i) EXPECT_EQ(replay.codes[i], 0) << i;

  EXPECT_EQ(Play(replay), 0);
  EXPECT_EQ(ReplayEndedFlag, 1);
  EXPECT_EQ(replay.playedFrames, 701);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], LocalizeMessage(u"リプレイデータが終了しました"));
}

TEST_F(InputReplayTest, PlaybackOfEntriesAndSeedChecks) {
  Game_InputReplay replay;
  // Index 0 seed, 1 a run of 3 frames with keys 0 and 2, 2 a check below
  // index 10 (never compared), 3-4 skipped codes, 5 a played-out run, then
  // padding up to index 10, a failing check and a passing one, and a run.
  replay.codes = {250, 3, 251, 252, 255, 0, 253, 253, 253, 253, 251, 251, 1};
  replay.values = {1, 0x05, 999, 0, 0, 0xFF, 0, 0, 0, 0, 555, 4242, 0x80};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Play(replay), 0x05);
  EXPECT_EQ(replay.codes[1], 0);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_EQ(Play(replay), 0x80);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], SeedMessage(555, 4242));
  EXPECT_EQ(replay.playIndex, 12u);
  EXPECT_EQ(replay.playedFrames, 4);

  // The current state prints as a signed value.
  GameRandom(kGameRandomSet, 3000000000u);
  replay.codes = {250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 251};
  replay.values = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  replay.playIndex = 0;
  Play(replay);
  ASSERT_EQ(ErrorReport_Entries().size(), 3u);
  EXPECT_EQ(ErrorReport_Entries()[1].lines[0], SeedMessage(7, static_cast<std::int32_t>(3000000000u)));
  EXPECT_EQ(ReplayEndedFlag, 1);
}

// Save sections: no replay, entries of both value widths, and data that
// ends early; a stored count is checked against what remains before the
// entries are sized for it.
TEST_F(InputReplayTest, SaveSections) {
  struct Case {
    const char* name;
    Bytes section;
    int result;
    bool shortData;
    Codes codes;
    Values values;
    std::int32_t position;
  };
  testsupport::ByteWriter entries;
  entries.U8(1).I32(3).U8(250).I32(-5).U8(12).U8(0x81).U8(251).I32(1000000);
  testsupport::ByteWriter cutValue;
  cutValue.U8(1).I32(2).U8(7).U8(1).U8(250).U8(1).U8(2);
  testsupport::ByteWriter four;
  four.U8(1).I32(4).U8(3).U8(1).U8(4).U8(2);
  // The save writer's replay section, pinned by the entries written above.
  EXPECT_EQ(testsupport::ReplaySection({250, 12, 251}, {-5, 0x81, 1000000}), entries.Data());
  const Case cases[] = {
      {"marker 0", {0, 9, 9}, 1, false, {250}, {4242}, 1},
      {"marker 2", {2}, 1, false, {250}, {4242}, 1},
      {"no byte at all", {}, 0, true, {250}, {4242}, 0},
      {"three entries", entries.Data(), 1, false, {250, 12, 251}, {-5, 0x81, 1000000}, 17},
      {"no entries", {1, 0, 0, 0, 0}, 1, false, {}, {}, 5},
      {"count cut short", {1, 3, 0}, 0, true, {250}, {4242}, 1},
      {"four announced, two held", four.Data(), 0, true, {250}, {4242}, 5},
      {"count of 2^32 - 1", {1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 0, true, {250}, {4242}, 5},
      {"an int32 value cut short", cutValue.Data(), 0, true, {7, 250}, {1, 0}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_InputReplay replay;
    SaveDataCursor cursor;
    cursor.BeginRead(c.section);
    EXPECT_EQ(replay.ReadSave(cursor), c.result);
    EXPECT_EQ(cursor.ShortData(), c.shortData);
    EXPECT_EQ(replay.codes, c.codes);
    EXPECT_EQ(replay.values, c.values);
    EXPECT_EQ(cursor.Position(), c.position);
  }

  // Every cut of a section that holds entries ends early.
  for (std::size_t size = 0; size < entries.Size(); ++size) {
    Game_InputReplay replay;
    SaveDataCursor cursor;
    cursor.BeginRead(Bytes(entries.Data().begin(), entries.Data().begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(replay.ReadSave(cursor), 0) << size;
    EXPECT_TRUE(cursor.ShortData()) << size;
    EXPECT_LE(static_cast<std::size_t>(cursor.Position()), size);
  }

  // A section read from a save plays back its runs.
  Game_InputReplay replay;
  SaveDataCursor cursor;
  testsupport::ByteWriter saved;
  saved.U8(1).I32(3).U8(250).I32(4242).U8(2).U8(0x10).U8(1).U8(0x03);
  cursor.BeginRead(saved.Data());
  ASSERT_EQ(replay.ReadSave(cursor), 1);
  EXPECT_EQ(Play(replay), 0x10);
  EXPECT_EQ(Play(replay), 0x10);
  EXPECT_EQ(Play(replay), 0x03);
  EXPECT_EQ(ReplayEndedFlag, 0);
}

}  // namespace
