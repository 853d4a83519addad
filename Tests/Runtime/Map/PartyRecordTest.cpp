// The party's save section: read from the fixture writer's bytes and
// written back unchanged, the pixel history only from version 138, exactly
// five followers, and counts checked against the bytes that remain.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EventMapTestSupport.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/PartySectionWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::CharacterRecordSpec;
using testsupport::PartySectionSpec;

class PartyRecordTest : public EventMapTest {
 protected:
  static PartySectionSpec Sample() {
    PartySectionSpec s;
    s.leader.id = kLeaderCharacterId;
    s.leader.halfX = 8;
    s.leader.halfY = 6;
    for (std::int32_t n = 0; n < 5; ++n) {
      CharacterRecordSpec& follower = s.followers[static_cast<std::size_t>(n)];
      follower.id = -3 - n;
      follower.halfX = 8 - n;
      follower.halfY = 6;
      follower.passThrough = 1;
    }
    s.lockstep = 1;
    s.stepQueued = 1;
    s.stepQueue = {6, 4, 0};
    s.pixelHistory = {{2, 0}, {0, -3}};
    return s;
  }
  static bool Read(Game_Player& party, const Bytes& bytes, std::int32_t version, SaveDataCursor& cursor) {
    cursor.formatVersion = version;
    cursor.BeginRead(bytes);
    return party.ReadSave(cursor);
  }
  static Bytes Write(const Game_Player& party) {
    SaveDataCursor cursor;
    cursor.BeginWrite(true);
    party.WriteSave(cursor);
    const std::int32_t measured = cursor.Position();
    cursor.BeginWrite(false);
    party.WriteSave(cursor);
    EXPECT_EQ(cursor.Position(), measured);
    return cursor.Bytes();
  }
};

// The writer's part after the records, worked by hand.
TEST_F(PartyRecordTest, WriterLayout) {
  PartySectionSpec s = Sample();
  Bytes expected = testsupport::WriteCharacterRecord(s.leader, 140);
  const Bytes count = {5, 0, 0, 0};
  expected.insert(expected.end(), count.begin(), count.end());
  for (const CharacterRecordSpec& follower : s.followers) {
    const Bytes record = testsupport::WriteCharacterRecord(follower, 140);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  const Bytes tail = {1, 1,                                                       // lockstep, step recorded
                      3, 0, 0, 0, 6,    0,    0,    0,   4, 0, 0, 0, 0, 0, 0, 0,  // the step queue
                      2, 0, 0, 0, 2,    0,    0,    0,   0, 0, 0, 0,              // the pixel history
                      0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
  Bytes withHistory = expected;
  withHistory.insert(withHistory.end(), tail.begin(), tail.end());
  EXPECT_EQ(testsupport::WritePartySection(s, 140), withHistory);
}

TEST_F(PartyRecordTest, ReadsTheSectionAndWritesItBack) {
  const Bytes bytes = testsupport::WritePartySection(Sample(), kCurrentSaveVersion);
  Game_Player& party = FreshParty();
  SaveDataCursor cursor;
  ASSERT_TRUE(Read(party, bytes, kCurrentSaveVersion, cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_EQ(party.halfX, 8);
  EXPECT_EQ(party.followers[4].halfX, 4);
  EXPECT_EQ(party.followers[4].characterId, -7);
  EXPECT_TRUE(party.lockstep);
  EXPECT_TRUE(party.stepQueued);
  EXPECT_EQ(party.stepQueue, (std::vector<std::int32_t>{6, 4, 0}));
  EXPECT_EQ(party.pixelHistoryX, (std::vector<std::int32_t>{2, 0}));
  EXPECT_EQ(party.pixelHistoryY, (std::vector<std::int32_t>{0, -3}));
  EXPECT_EQ(Write(party), bytes);
}

// Before version 138 the section ends after the step queue and the pixel
// history stays as it was.
TEST_F(PartyRecordTest, OlderSavesHaveNoPixelHistory) {
  const Bytes bytes = testsupport::WritePartySection(Sample(), 137);
  Game_Player& party = FreshParty();
  party.pixelHistoryX = {9};
  party.pixelHistoryY = {9};
  SaveDataCursor cursor;
  ASSERT_TRUE(Read(party, bytes, 137, cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_EQ(party.stepQueue.size(), 3u);
  EXPECT_EQ(party.pixelHistoryX, std::vector<std::int32_t>{9});
}

// The party always has five followers: a section with another count is
// damaged, and the party keeps its five.
TEST_F(PartyRecordTest, ExactlyFiveFollowers) {
  for (std::size_t stored : {0u, 4u, 6u}) {
    SCOPED_TRACE(stored);
    PartySectionSpec s = Sample();
    s.followers.resize(stored);
    Game_Player& party = FreshParty();
    SaveDataCursor cursor;
    EXPECT_FALSE(Read(party, testsupport::WritePartySection(s, 140), 140, cursor));
    EXPECT_TRUE(cursor.ShortData());
    EXPECT_EQ(party.followers.size(), 5u);
  }
}

// Counts that are negative or need more bytes than remain are damage; so
// is data that ends anywhere inside the section.
TEST_F(PartyRecordTest, CountsAndShortData) {
  struct Case {
    const char* what;
    void (*change)(PartySectionSpec&);
  };
  const Case cases[] = {
      {"step queue count beyond the data", [](PartySectionSpec& s) { s.stepQueueCount = 1000000000; }},
      {"step queue count one too many", [](PartySectionSpec& s) { s.stepQueueCount = 4; }},
      {"negative step queue count", [](PartySectionSpec& s) { s.stepQueueCount = -1; }},
      {"pixel count beyond the data", [](PartySectionSpec& s) { s.pixelCount = 0x7FFFFFFF; }},
      {"negative pixel count", [](PartySectionSpec& s) { s.pixelCount = -2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartySectionSpec s = Sample();
    c.change(s);
    Game_Player& party = FreshParty();
    SaveDataCursor cursor;
    EXPECT_FALSE(Read(party, testsupport::WritePartySection(s, 140), 140, cursor));
    EXPECT_TRUE(cursor.ShortData());
  }

  const Bytes bytes = testsupport::WritePartySection(Sample(), 140);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    Game_Player& party = FreshParty();
    SaveDataCursor cursor;
    EXPECT_FALSE(Read(party, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)), 140, cursor))
        << size;
    EXPECT_TRUE(cursor.ShortData()) << size;
  }
}

}  // namespace
