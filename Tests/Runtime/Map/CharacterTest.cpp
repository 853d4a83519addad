#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CharacterTestSupport.h"
#include "Runtime/Shell/ErrorReport.h"

namespace {

TEST_F(CharacterTest, ChipKindFollowsTheFileName) {
  struct Case {
    const char* name;
    std::int16_t kind;
  };
  const Case cases[] = {
      {"Chara/Hero.png", 0},   {"Chara/HeroT.png", 1}, {"Chara/HERO_T.PNG", 1}, {"Chara/HeroTX.png", 2},
      {"Chara/HeroTX.PNG", 2}, {"Chara/Box$.png", -1}, {"Chara/Box$.PNG", -1},  {"Chara/Herot.png", 0},
      {"Chara/HeroT.Png", 0},  {"T.png$.png", -1},     {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Character character;
    RunState().chipReload = 0;
    character.SetGraphicFile(c.name);
    EXPECT_EQ(character.chipKind, c.kind);
    EXPECT_EQ(RunState().chipReload, 1);
  }
}

TEST_F(CharacterTest, OverlayListEndsWithItsLastName) {
  Game_Character character;
  character.SetOverlayChipFile("c.png", 3);
  EXPECT_EQ(character.overlayFiles, (std::vector<std::string>{"", "", "c.png"}));
  EXPECT_EQ(character.overlaysChanged, 1);
  character.SetOverlayChipFile("f.png", 9);  // clamped to overlay 5
  EXPECT_EQ(character.overlayFiles, (std::vector<std::string>{"", "", "c.png", "", "f.png"}));
  character.SetOverlayChipFile("", 5);
  character.SetOverlayChipFile("", 3);
  EXPECT_TRUE(character.overlayFiles.empty());
}

// The settings decide the stand pattern, step size, tall figures and the
// chip sheet's facings.
TEST_F(CharacterTest, ConstructionFollowsTheBasicSettings) {
  Game_Character plain;
  EXPECT_EQ(plain.pattern, 1);
  EXPECT_EQ(plain.standPattern, 1);
  EXPECT_EQ(plain.stepSize, 1);
  EXPECT_TRUE(plain.eightDirectionChips);
  EXPECT_FALSE(plain.tall);

  SetByte(1, 4);   // four facings
  SetByte(7, 5);   // five patterns
  SetByte(8, 1);   // whole-tile steps
  SetByte(9, 1);   // tall figures
  Game_Character custom;
  EXPECT_EQ(custom.pattern, 2);
  EXPECT_EQ(custom.standPattern, 2);
  EXPECT_EQ(custom.patternBase, 2);
  EXPECT_EQ(custom.stepSize, 2);
  EXPECT_FALSE(custom.eightDirectionChips);
  EXPECT_TRUE(custom.tall);
}

TEST_F(CharacterTest, PlaceAtClampsIntoTheMapAndReports) {
  struct Case {
    std::int32_t x, y, unit;
    std::int32_t halfX, halfY;
    bool reported;
  };
  const Case cases[] = {
      {5, 7, 0, 10, 14, false},
      {7, 9, 1, 7, 9, false},
      {20, 3, 0, 38, 6, true},   // tile 20 of a 20-wide map: tile 19
      // Half tiles past the edge land on the last tile as well, the place
      // the same move given in tiles reaches.
      {40, 3, 1, 38, 3, true},
      {4, 31, 1, 4, 28, true},
      {39, 29, 1, 39, 29, false},
      {3, 15, 0, 6, 28, true},
  };
  OpenMap(20, 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " unit " + std::to_string(c.unit));
    ErrorReport_Reset();
    Game_Character character;
    character.characterId = 4;
    character.subOffsetX = 3;
    character.directionBeforeEvent = 8;
    character.preciseX = -5;
    character.PlaceAt(c.x, c.y, c.unit);
    EXPECT_EQ(character.halfX, c.halfX);
    EXPECT_EQ(character.halfY, c.halfY);
    EXPECT_EQ(character.subOffsetX, 0);
    EXPECT_EQ(character.directionBeforeEvent, 0);
    EXPECT_FALSE(character.UpdateMovingFlag());
    ASSERT_EQ(ErrorReport_Entries().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_NE(ErrorReport_Entries()[0].lines[0].find("[X" + std::to_string(c.x) + " Y" + std::to_string(c.y) + "]"),
                std::string::npos);
      EXPECT_NE(ErrorReport_Entries()[0].lines[1].find("[19,14]"), std::string::npos);
    }
  }
}

// Screen positions: the chip's bottom centre, the jump arc lifting it, and
// wrapping on looping maps.
TEST_F(CharacterTest, ScreenPositions) {
  Game_Map& map = OpenMap(20, 15);
  Game_Character character;
  character.preciseX = 4 * 64 + 3;  // ceil of a quarter pixel
  character.preciseY = 2 * 64;
  character.lift = 5;
  character.shakeOffsetX = 2;
  map.scrollX = 64;
  EXPECT_EQ(character.GetScreenX(false), 48 + 1 + 16 + 2);
  EXPECT_EQ(character.GetScreenY(false), 32 - 5 + 32);
  EXPECT_EQ(character.GetBaseScreenY(), 32 + 32);

  // Mid-jump (8 of 16 frames left) the arc is at its top: (0 - 64) * 3 / 5.
  character.jumpHalf = 8;
  character.jumpRemaining = 8;
  EXPECT_EQ(character.GetScreenY(false), -38 + 32 - 5 + 32);
  EXPECT_EQ(character.GetBaseScreenY(), 64);

  // A looping map 20 tiles wide: -10 comes back in at 630.
  map.loopX = true;
  map.scrollX = 0;
  character.shakeOffsetX = 0;
  character.preciseX = -104;
  EXPECT_EQ(character.GetScreenX(true), 630);
  EXPECT_EQ(character.GetScreenX(false), -10);
  // Beyond the screen's right edge it is drawn one map width to the left.
  character.preciseX = 4 * 660;
  EXPECT_EQ(character.GetScreenX(false), 676 - 640);
}

}  // namespace
