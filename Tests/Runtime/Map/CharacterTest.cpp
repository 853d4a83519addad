#include <gtest/gtest.h>

#include <algorithm>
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

class CharacterSizeTest : public SizedCharacterTest<CharacterTest> {};
INSTANTIATE_TEST_SUITE_P(ChipsAndScreens, CharacterSizeTest, testing::ValuesIn(kCharacterGeometries),
                         CharacterGeometryName);

// Screen positions: the chip's bottom centre, the jump arc lifting it, and
// wrapping on looping maps.
TEST_P(CharacterSizeTest, ScreenPositions) {
  Game_Map& map = OpenMap(20, 15);
  Game_Character character;
  // Two cells right of the view's left edge and 3 quarter pixels (ceil of
  // a quarter pixel), one cell down, lifted by 5.
  character.preciseX = 4 * (2 * T()) + 3;
  character.preciseY = 2 * (2 * T());
  character.lift = 5;
  character.shakeOffsetX = 2;
  map.scrollX = 2 * T();
  EXPECT_EQ(character.GetScreenX(false), 3 * T() / 2 + 1 + T() / 2 + 2);
  EXPECT_EQ(character.GetScreenY(false), T() - 5 + T());
  EXPECT_EQ(character.GetBaseScreenY(), T() + T());

  // Mid-jump (8 of 16 frames left) the arc is at its top: (0 - 64) * 3 / (160 / T).
  character.jumpHalf = 8;
  character.jumpRemaining = 8;
  EXPECT_EQ(character.GetScreenY(false), -192 / (160 / T()) + T() - 5 + T());
  EXPECT_EQ(character.GetBaseScreenY(), 2 * T());

  // A looping map 20 tiles wide: -10 comes back in at 20 T - 10 (630 with
  // 32-pixel chips), unless that lies past the screen's right edge and half
  // the map's overhang beyond it, where it stays on the left.
  map.loopX = true;
  map.scrollX = 0;
  character.shakeOffsetX = 0;
  character.preciseX = -4 * (T() / 2 + 10);
  const std::int32_t overhang = std::max((20 * T() - ScreenWidth()) / 2, 0);
  EXPECT_EQ(character.GetScreenX(true), 20 * T() - 10 > ScreenWidth() + overhang ? -10 : 20 * T() - 10);
  EXPECT_EQ(character.GetScreenX(false), -10);
  // Beyond that edge it is drawn one map width to the left.
  character.preciseX = 4 * (ScreenWidth() + overhang - T() / 2);
  EXPECT_EQ(character.GetScreenX(false), ScreenWidth() + overhang);
  character.preciseX += 4;
  EXPECT_EQ(character.GetScreenX(false), ScreenWidth() + overhang + 1 - 20 * T());
}

}  // namespace
