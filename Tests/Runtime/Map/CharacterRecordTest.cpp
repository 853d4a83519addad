#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CharacterTestSupport.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/CharacterRecordWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::CharacterRecordSpec;

class CharacterRecordTest : public CharacterTest {
 protected:
  static bool Read(Game_Character& character, const Bytes& bytes, std::int32_t version, SaveDataCursor& cursor) {
    cursor.formatVersion = version;
    cursor.BeginRead(bytes);
    return character.ReadSave(cursor);
  }

  // A record with every part filled: routes with steps, reserved values,
  // overlays.
  static CharacterRecordSpec Full() {
    CharacterRecordSpec s;
    s.id = 7, s.halfX = 10, s.halfY = 4, s.lift = 3, s.erased = 1, s.graphicNumber = 12;
    s.graphicFile = "Chara/HeroT.png";
    s.opacity = 128, s.blendMode = 1, s.direction = 6, s.pattern = 0, s.forcedRoute = 1, s.passThrough = 1;
    s.route.options[0] = 1;
    s.route.steps = {{5, {1, 2}, "go"}, {9, {}, ""}};
    s.savedRoute.steps = {{3, {4}, ""}};
    s.moveType = 2, s.moveSpeed = 5, s.moveFrequency = 1, s.animSpeed = 4, s.routeIndex = 1, s.savedRouteIndex = 2;
    s.directionFix = 1, s.drawOnTop = 1, s.eventRunning = 1;
    s.reserved = {11, 22};
    s.walkAnimation = 1, s.stepAnimation = 1;
    s.pulse[0] = 0x646464, s.pulse[1] = 30, s.pulse[2] = 4, s.pulse[3] = 1;
    s.stepSize = 2;
    s.opacityTarget = 40, s.opacityTotal = 20, s.opacityRemaining = 5;
    s.overlays = {"", "Over2.png"};
    s.chipOverride = 3, s.maskMode = 1, s.subOffsetX = 5, s.subOffsetY = 6;
    s.walkInPlace = 1;
    s.standPattern = 2, s.pageDirection = 8;
    s.idleFrames = 17;
    const std::int32_t flash[3] = {0x643232, 120, 113}, shake[7] = {6, 2, 100001, 3, 4, 2, 1};
    for (int i = 0; i < 3; ++i) s.flash[i] = flash[i];
    for (int i = 0; i < 7; ++i) s.shake[i] = shake[i];
    s.opacityStart = 44;
    // In the air, half way up a jump, drawn 40 quarter pixels left of its
    // cell, 6 frames into a route's wait.
    s.drawnOffset[0] = -40, s.drawnOffset[1] = 8;
    s.jumpRemaining = 9, s.jumpHalf = 7, s.waitFrames = 6, s.animCounter = 3, s.animAccumulator = 4.5;
    s.lastStepDirection = 8, s.movingFlags = 6;
    s.lastDelta[0] = -3, s.lastDelta[1] = 2, s.twoBackDelta[0] = 5, s.twoBackDelta[1] = -1;
    return s;
  }
};

// The writer follows the layout byte for byte.
TEST_F(CharacterRecordTest, WriterLayoutByHand) {
  CharacterRecordSpec s;
  s.id = 1, s.halfX = 2, s.halfY = -1, s.graphicFile = "a";
  s.route.options[0] = 9;  // stored fourth
  s.route.steps = {{4, {5}, "b"}};
  const Bytes expected = {
      0x01, 0,    0,    0,    0x02, 0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0,    0, 0, 0,  // id, x, y, lift
      0x00, 0xFF, 0xFF, 0xFF, 0xFF,                                                           // erased, graphic number
      0x02, 0x00, 'a',  0x00,                                                                 // graphic file
      0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00,                             // opacity .. pass-through
      0,    0,    0,    9,    0,    0,    0x01, 0,    0,    0,    0x04, 0x01, 0x05, 0, 0, 0, 0x02, 'b', 0x00,  // route
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,                 // saved route
      0x00, 0x00, 0x03, 0x00, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // move type .. saved index
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                // three flags, reserved count
  };
  EXPECT_EQ(testsupport::WriteCharacterRecord(s, 111), expected);
  const Bytes tail = testsupport::WriteCharacterRecord(Full(), 140);
  EXPECT_EQ(Bytes(tail.end() - 8, tail.end()), (Bytes{0x01, 0, 0, 0, 0x02, 0x00, 0x08, 0x00}));
}

// Each save version holds the items up to its own; the rest keep the
// values the character had.
TEST_F(CharacterRecordTest, EveryVersionReadsItsItems) {
  const std::int32_t versions[] = {100, 111, 112, 115, 120, 133, 137, 138, 139, 140, 142, 143, 144, 145};
  for (std::int32_t version : versions) {
    SCOPED_TRACE(version);
    Game_Character character;
    character.overlayFiles = {"Old.png"};
    character.walkInPlace = 9;
    character.standPattern = 9;
    character.pageDirection = 9;
    character.stepSize = 9;
    character.subOffsetX = 9;
    character.idleFrames = 9;
    SaveDataCursor cursor;
    ASSERT_TRUE(Read(character, testsupport::WriteCharacterRecord(Full(), version), version, cursor));
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_FALSE(cursor.ShortData());

    EXPECT_EQ(character.characterId, 7);
    EXPECT_EQ(character.halfX, 10);
    EXPECT_EQ(character.lift, 3);
    EXPECT_TRUE(character.erased);
    EXPECT_EQ(character.graphicFile, "Chara/HeroT.png");
    EXPECT_EQ(character.chipKind, 1);
    EXPECT_EQ(character.direction, 6);
    EXPECT_TRUE(character.passThrough);
    ASSERT_EQ(character.moveRoute.steps.size(), 2u);
    EXPECT_EQ(character.moveRoute.steps[0].text, "go");
    EXPECT_EQ(character.moveRoute.options[0], 1);
    EXPECT_EQ(character.savedRoute.steps[0].args, std::vector<std::int32_t>{4});
    EXPECT_EQ(character.moveSpeed, 5);
    EXPECT_EQ(character.savedRouteIndex, 2);
    EXPECT_TRUE(character.eventRunning);
    EXPECT_EQ(character.reservedList, (std::vector<std::int32_t>{11, 22}));

    EXPECT_EQ(character.stepAnimation, version >= 112);
    EXPECT_EQ(character.pulsePeriod, version >= 115 ? 30 : 0);
    EXPECT_EQ(character.stepSize, version >= 120 ? 2 : 9);
    EXPECT_EQ(character.opacityTotal, version >= 133 ? 20 : 0);
    EXPECT_EQ(character.opacityRemaining, version >= 133 ? 5 : 0);
    const std::vector<std::string> overlays =
        version >= 138 ? std::vector<std::string>{"", "Over2.png"} : std::vector<std::string>{"Old.png"};
    EXPECT_EQ(character.overlayFiles, overlays);
    EXPECT_EQ(character.subOffsetX, version >= 138 ? 5 : 9);
    EXPECT_EQ(character.maskMode, version >= 138 ? 1 : 0);
    EXPECT_EQ(character.walkInPlace, version >= 139 ? 1 : 9);
    EXPECT_EQ(character.standPattern, version >= 140 ? 2 : 9);
    EXPECT_EQ(character.pageDirection, version >= 140 ? 8 : 9);
    EXPECT_EQ(character.idleFrames, version >= 142 ? 17 : 9);
    // Before 143 a loaded figure neither flashes nor shakes.
    const bool v143 = version >= 143;
    EXPECT_EQ(character.flashColour, v143 ? 0x643232 : 0);
    EXPECT_EQ(character.flashRemaining, v143 ? 113 : 0);
    EXPECT_EQ(character.shakeCount, v143 ? 100001 : 0);
    EXPECT_EQ(character.shakeHalfPeriod, v143 ? 3 : 1);
    EXPECT_EQ(character.shakeTimer, v143 ? 4 : 0);
    EXPECT_EQ(character.shakeOffsetY, v143 ? 1 : 0);
    EXPECT_EQ(character.opacityStart, v143 ? 44 : 0);
    // The drawn position is the cell's, plus the offsets the record holds
    // and from 144 the way off it the figure was drawn.
    const bool v144 = version >= 144;
    EXPECT_EQ(character.preciseX, (version >= 138 ? 10 * 64 + 20 : 10 * 64) - (v144 ? 40 : 0));
    EXPECT_EQ(character.preciseY, (version >= 138 ? 4 * 64 + 24 : 4 * 64) + (v144 ? 8 : 0));
    EXPECT_EQ(character.jumpRemaining, v144 ? 9 : 0);
    EXPECT_EQ(character.jumpHalf, v144 ? 7 : 0);
    EXPECT_EQ(character.waitFrames, v144 ? 6 : 0);
    EXPECT_EQ(character.animCounter, v144 ? 3 : 0);
    EXPECT_EQ(character.animAccumulator, v144 ? 4.5 : 0.0);
    // From 145 what the last updates left.
    const bool v145 = version >= 145;
    EXPECT_EQ(character.lastStepDirection, v145 ? 8 : 0);
    EXPECT_FALSE(character.moving);
    EXPECT_EQ(character.movingBefore, v145);
    EXPECT_EQ(character.movingTwoBefore, v145);
    EXPECT_EQ(character.lastDeltaX, v145 ? -3 : 0);
    EXPECT_EQ(character.lastDeltaY, v145 ? 2 : 0);
    EXPECT_EQ(character.twoBackDeltaX, v145 ? 5 : 0);
    EXPECT_EQ(character.twoBackDeltaY, v145 ? -1 : 0);
  }
}

TEST_F(CharacterRecordTest, EveryCutReportsShortData) {
  for (std::int32_t version : {111, 140, 143, 144}) {
    const Bytes whole = testsupport::WriteCharacterRecord(Full(), version);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::to_string(version) + " cut at " + std::to_string(cut));
      Game_Character character;
      SaveDataCursor cursor;
      EXPECT_FALSE(
          Read(character, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), version, cursor));
      EXPECT_TRUE(cursor.ShortData());
    }
  }
}

TEST_F(CharacterRecordTest, DamagedCountsAndNamesAreRefused) {
  struct Case {
    const char* what;
    void (*change)(CharacterRecordSpec&);
    std::int32_t version = 140;
  };
  const Case cases[] = {
      {"negative reserved count", [](CharacterRecordSpec& s) { s.reservedCount = -1; }},
      {"reserved count past the end", [](CharacterRecordSpec& s) { s.reservedCount = 0x10000000; }},
      {"overlay name of 256 bytes", [](CharacterRecordSpec& s) { s.overlays = {std::string(256, 'o')}; }},
      // Positions whose quarter pixels (half tiles x tile size x 2) leave the
      // int32 range name no cell of any map.
      {"x past the quarter-pixel range", [](CharacterRecordSpec& s) { s.halfX = 0x2000000; }},
      {"y past the quarter-pixel range", [](CharacterRecordSpec& s) { s.halfY = -0x2000001; }},
      {"x offset past the quarter-pixel range", [](CharacterRecordSpec& s) { s.subOffsetX = 0x20000000; }},
      {"y offset past the quarter-pixel range", [](CharacterRecordSpec& s) { s.subOffsetY = -0x20000100; }},
      // From 144: a jump whose frames left pass twice its half (its height
      // would not fit in 64 bits), a half past a quarter of the int32
      // range, a drawn place past the quarter-pixel range, a pattern
      // counter past 16 bits and a collected animation time that is no
      // number.
      {"jump frames past twice its half", [](CharacterRecordSpec& s) { s.jumpRemaining = 15; }, 144},
      {"jump frames below 0", [](CharacterRecordSpec& s) { s.jumpRemaining = -1; }, 144},
      {"jump half past the range", [](CharacterRecordSpec& s) { s.jumpHalf = s.jumpRemaining = 0x40000000; }, 144},
      {"drawn place past the range", [](CharacterRecordSpec& s) { s.drawnOffset[0] = 0x7FFFFFFF; }, 144},
      {"pattern counter past 16 bits", [](CharacterRecordSpec& s) { s.animCounter = 0x8000; }, 144},
      {"animation time no number", [](CharacterRecordSpec& s) { s.animAccumulator = std::nan(""); }, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharacterRecordSpec described = Full();
    c.change(described);
    Game_Character character;
    SaveDataCursor cursor;
    EXPECT_FALSE(Read(character, testsupport::WriteCharacterRecord(described, c.version), c.version, cursor));
    EXPECT_TRUE(cursor.ShortData());
  }
  // A jump too short to leave the ground rests at twice its half below 0.
  CharacterRecordSpec described = Full();
  described.jumpHalf = -3, described.jumpRemaining = -6;
  Game_Character character;
  SaveDataCursor cursor;
  EXPECT_TRUE(Read(character, testsupport::WriteCharacterRecord(described, 144), 144, cursor));
  // 255 bytes is the longest overlay name.
  described = Full();
  described.overlays = {std::string(255, 'o')};
  EXPECT_TRUE(Read(character, testsupport::WriteCharacterRecord(described, 140), 140, cursor));
}

// The writer's record reads back as the writer's own layout describes it,
// and the measuring pass gives the stored size.
TEST_F(CharacterRecordTest, WrittenRecordsReadBack) {
  Game_Character original;
  SaveDataCursor cursor;
  ASSERT_TRUE(Read(original, testsupport::WriteCharacterRecord(Full(), kCurrentSaveVersion), kCurrentSaveVersion, cursor));
  original.SetOverlayChipFile(std::string(300, 'x'), 1);  // cut to 255 on writing

  cursor.BeginWrite(true);
  ASSERT_TRUE(original.WriteSave(cursor));
  const std::int32_t measured = cursor.Position();
  cursor.BeginWrite(false);
  ASSERT_TRUE(original.WriteSave(cursor));
  ASSERT_EQ(cursor.Position(), measured);
  CharacterRecordSpec expected = Full();
  expected.overlays = {std::string(255, 'x'), "Over2.png"};
  EXPECT_EQ(cursor.Bytes(), testsupport::WriteCharacterRecord(expected, kCurrentSaveVersion));

  Game_Character empty;
  cursor.BeginWrite(false);
  empty.WriteSave(cursor);
  // An empty graphic name is its terminator alone.
  EXPECT_EQ(Bytes(cursor.Bytes().begin() + 21, cursor.Bytes().begin() + 24), (Bytes{0x01, 0x00, 0x00}));
}

}  // namespace
