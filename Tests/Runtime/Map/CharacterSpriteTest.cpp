// Character sprites drawn by the software renderer: the cell's place under
// the character's feet, the bush cut, the zoom, the colour flash's second
// additive draw, and the colour tints worked by hand.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../Shell/MapDrawTestSupport.h"
#include "CharacterGeometry.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/CharacterSprite.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/SystemState.h"
#include "Support/CommandListBuilder.h"

using namespace GameRuntime;
using namespace mapdrawtest;

namespace {

// Packs a flash or pulse colour as the character keeps it.
std::int32_t Packed(std::int32_t r, std::int32_t g, std::int32_t b) {
  return (r + 100) * 65536 + (g + 100) * 256 + (b + 100);
}

TEST(CharacterColourTints, WorkedByHand) {
  struct Case {
    const char* name;
    std::int32_t flash, duration, remaining;
    std::int32_t pulse, period, counter, mode;
    std::int32_t first[3], add[3];
  };
  const Case cases[] = {
      // 2.55 x 100 is 254.99... in double precision.
      {"red flash just started", Packed(100, 0, 0), 10, 10, 0, 0, 0, 0, {255, 255, 255}, {254, 0, 0}},
      {"dark flash", Packed(-100, 0, 0), 10, 10, 0, 0, 0, 0, {1, 255, 255}, {-254, 0, 0}},
      {"half-way flash", Packed(0, 40, 0), 10, 5, 0, 0, 0, 0, {255, 255, 255}, {0, 51, 0}},
      // |5 - 10| x 1000 / 10 = 500; 500 x 50 / 1000 = 25; 2.55 x 25 = 63.75.
      {"rising and falling pulse", 0, 1, 0, Packed(50, 0, 0), 10, 5, 0, {255, 255, 255}, {63, 0, 0}},
      // (10 - 2) x 1000 / 10 = 800; 800 x 50 / 1000 = 40; 2.55 x 40 = 102.
      {"restarting pulse", 0, 1, 0, Packed(50, 0, 0), 10, 2, 1, {255, 255, 255}, {102, 0, 0}},
      // Other modes take the flash's phase: 2.55 x 50 + 63 = 190.5.
      {"pulse on the flash's phase", Packed(50, 0, 0), 10, 5, Packed(100, 0, 0), 1, 0, 2, {255, 255, 255}, {190, 0, 0}},
      // A save may carry counters past the period and remaining flash
      // frames past the duration: the phases stay within 0-1000.
      {"pulse counter far below", 0, 1, 0, Packed(100, 0, -100), 1, INT32_MIN, 0, {255, 255, 1}, {254, 0, -254}},
      {"restarting pulse far above", 0, 1, 0, Packed(100, 0, 0), 1, INT32_MAX, 1, {255, 255, 255}, {0, 0, 0}},
      {"flash far past its duration", Packed(-100, 0, 0), 1, INT32_MAX, 0, 0, 0, 0, {1, 255, 255}, {-254, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Character character;
    character.flashColour = c.flash;
    character.flashDuration = c.duration;
    character.flashRemaining = c.remaining;
    character.pulseColour = c.pulse;
    character.pulsePeriod = c.period;
    character.pulseCounter = c.counter;
    character.pulseMode = c.mode;
    std::int32_t first[3] = {}, add[3] = {};
    ASSERT_TRUE(CharacterColourTints(character, first, add));
    EXPECT_EQ(std::vector<std::int32_t>(first, first + 3), std::vector<std::int32_t>(c.first, c.first + 3));
    EXPECT_EQ(std::vector<std::int32_t>(add, add + 3), std::vector<std::int32_t>(c.add, c.add + 3));
  }
  Game_Character still;
  std::int32_t first[3] = {7, 7, 7}, add[3] = {7, 7, 7};
  EXPECT_FALSE(CharacterColourTints(still, first, add));
  EXPECT_EQ(first[0], 7);
}

class CharacterSpriteTest : public MapDrawTest {
 protected:
  void SetUp() override {
    MapDrawTest::SetUp();
    UseGeometry();
    GameBasicSettings().bytes[BasicSettings::kChipPatterns] = 3;
    GameBasicSettings().bytes[5] = 0;
    MakeMap(60, 40);
    hero_ = &GameParty();
    hero_->eightDirectionChips = false;
    hero_->SetGraphicFile("Hero.png");
    hero_->direction = 2;
    hero_->pattern = 0;
    // Tile (2, 2): the feet's middle at (40, 48) with 16-pixel chips.
    hero_->PlaceAt(2, 2, 0);
    RunState().chipReload = 0;
    ClearScreen();
  }

  // Blends `over` onto `under` per channel at alpha/255.
  static std::uint32_t Mix(std::uint32_t under, std::uint32_t over, std::int32_t alpha) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const std::int32_t u = static_cast<std::int32_t>((under >> shift) & 0xFF);
      const std::int32_t o = static_cast<std::int32_t>((over >> shift) & 0xFF);
      out |= static_cast<std::uint32_t>(u + (o - u) * alpha / 255) << shift;
    }
    return out;
  }
  static bool Near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8)
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    return true;
  }

  // The chip size and screen: 16-pixel chips on 640 x 480 unless a sized
  // test chooses others.
  virtual void UseGeometry() {}

  Game_Character* hero_ = nullptr;
};

// The same figure at each chip size and screen of the table, on the 640 x
// 480 back screen (a 320 x 240 game drawn doubled).
class CharacterSpriteSizeTest : public CharacterSpriteTest, public testing::WithParamInterface<CharacterGeometry> {
 protected:
  void UseGeometry() override {
    const CharacterGeometry& geometry = GetParam();
    GameBasicSettings().bytes[BasicSettings::kTileSize] = static_cast<std::uint8_t>(geometry.chip);
    PixelScale = geometry.Magnification();
    g_Shell.windowWidth = geometry.width * PixelScale;
    g_Shell.windowHeight = geometry.height * PixelScale;
    WriteStandardImages(geometry.chip);
  }
  std::int32_t T() const { return GetParam().chip; }
  // The back screen's pixel at the top left of game pixel (x, y).
  std::uint32_t GamePixel(std::int32_t x, std::int32_t y) const {
    const std::int32_t m = GetParam().Magnification();
    return Pixel(x * m, y * m);
  }
  // The middle of the feet: the bottom centre of tile (2, 2).
  std::int32_t FeetX() const { return 2 * T() + T() / 2; }
  std::int32_t FeetY() const { return 3 * T(); }
};
INSTANTIATE_TEST_SUITE_P(ChipsAndScreens, CharacterSpriteSizeTest, testing::ValuesIn(kCharacterGeometries),
                         CharacterGeometryName);

TEST_P(CharacterSpriteSizeTest, CellStandsOnTheFeet) {
  Game_CharacterSprite sprite(hero_);
  sprite.Draw();
  // A 16 x 24 cell with its lower edge's middle on the feet ((40, 48) with
  // 16-pixel chips); the body covers its columns 2-13 and rows 4-23.
  const std::int32_t x = FeetX();
  const std::int32_t y = FeetY();
  EXPECT_EQ(GamePixel(x - 6, y - 20), CellColour(1));
  EXPECT_EQ(GamePixel(x + 5, y - 1), CellColour(1));
  EXPECT_EQ(GamePixel(x - 7, y - 18), 0u);
  EXPECT_EQ(GamePixel(x, y), 0u);
  EXPECT_EQ(GamePixel(x, y - 21), 0u);
  // The character draw offset moves it down.
  ClearScreen();
  LiveSystemState().values[49] = 5;
  sprite.Draw();
  EXPECT_EQ(GamePixel(x - 6, y - 20), 0u);
  EXPECT_EQ(GamePixel(x - 6, y - 15), CellColour(1));
}

// Standing in a bush (both feet cells on bush tiles), the lowest half
// tile (T / 2 rows) is drawn at a third of the opacity; jumping or lifted,
// whole. The body's 20 rows lie wholly in the strip from 40-pixel chips on.
TEST_P(CharacterSpriteSizeTest, BushCutsTheLowestHalfTile) {
  ChipFlags(0) = kTileBush;
  const std::uint32_t ground = ChipColour(0);
  struct Case {
    const char* name;
    std::int32_t jump, lift;
    bool bush;
  };
  const Case cases[] = {{"standing", 0, 0, true}, {"jumping", 4, 0, false}, {"lifted", 0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearScreen();
    Game_MapRenderer renderer;
    MapRendererWindowMarker() = kNoLayerValue;
    renderer.DrawLayers(0, -1);
    hero_->jumpRemaining = c.jump;
    hero_->jumpHalf = c.jump;
    hero_->lift = c.lift;
    Game_CharacterSprite sprite(hero_);
    sprite.Draw();
    const std::int32_t feet = sprite.screenY;  // raised by the jump arc or the lift
    const std::int32_t x = FeetX() - 4;
    const std::uint32_t faded = Mix(ground, CellColour(1), 85);
    if (c.bush) {
      // The strip's top row and the row above it, where that is body.
      const std::int32_t top = feet - T() / 2;
      EXPECT_TRUE(Near(GamePixel(x, feet - 3), faded)) << std::hex << GamePixel(x, feet - 3);
      if (top >= feet - 20) EXPECT_TRUE(Near(GamePixel(x, top), faded)) << std::hex << GamePixel(x, top);
      if (top - 1 >= feet - 20) EXPECT_EQ(GamePixel(x, top - 1), CellColour(1));
      if (top - 1 < feet - 20) EXPECT_EQ(GamePixel(x, feet - 21), ground) << "above the body";
    } else {
      EXPECT_EQ(GamePixel(x, feet - 3), CellColour(1));
    }
  }
}

// Doubling the view about (320, 240): a figure whose feet were at
// (420, 240) stands at (520, 240), its cell twice as large.
TEST_F(CharacterSpriteTest, ZoomMovesAndScalesTheCell) {
  CurrentMap().zoom.percent = 200;
  CurrentMap().zoom.centerX = 320;
  CurrentMap().zoom.centerY = 240;
  hero_->preciseX = (420 - kChip / 2) * 4;
  hero_->preciseY = (240 - kChip) * 4;
  Game_CharacterSprite sprite(hero_);
  sprite.Draw();
  EXPECT_EQ(sprite.screenX, 420);
  // The doubled cell spans x 504-535 and y 192-239; the body starts 4 and
  // 8 pixels in.
  EXPECT_EQ(Pixel(508, 200), CellColour(1));
  EXPECT_EQ(Pixel(531, 239), CellColour(1));
  EXPECT_EQ(Pixel(507, 220), 0u);
  EXPECT_EQ(Pixel(520, 199), 0u);
}

// A red flash adds a second draw of the cell in red.
TEST_F(CharacterSpriteTest, FlashAddsAColouredSecondDraw) {
  WriteImage("Grey$.png", 16, 24, [](std::int32_t, std::int32_t) { return 0xFF606060u; });
  hero_->SetGraphicFile("Grey$.png");
  hero_->flashColour = Packed(100, 0, 0);
  hero_->flashDuration = hero_->flashRemaining = 10;
  Game_CharacterSprite sprite(hero_);
  sprite.Draw();
  EXPECT_TRUE(Near(Pixel(40, 40), 0x606060u + (0x60u * 254 / 255 << 16))) << std::hex << Pixel(40, 40);
  // The tint returns to the screen tone's afterwards.
  EXPECT_EQ(GameLib::GraphicsDrawState.tint & 0xFFFFFFu, 0xFFFFFFu);
}

// An opacity change given by the effect command draws the figure on its
// way from the start to the target, and at the target once no frames are
// left: a change given no frames, or fewer, is at its target at once and
// never beyond it. Target -100 on opacity 255 draws at 155.
TEST_F(CharacterSpriteTest, OpacityChangeDrawsBetweenItsEnds) {
  WriteImage("Grey$.png", 16, 24, [](std::int32_t, std::int32_t) { return 0xFF606060u; });
  hero_->SetGraphicFile("Grey$.png");
  const std::uint32_t ground = Pixel(40, 40);
  struct Case {
    std::int32_t frames, opacity;
  };
  for (const Case c : {Case{10, 255}, Case{1, 255}, Case{0, 155}, Case{-1, 155}, Case{-30, 155}}) {
    SCOPED_TRACE(c.frames);
    hero_->opacityTarget = hero_->opacityStart = hero_->opacityRemaining = hero_->opacityTotal = 0;
    testsupport::CommandListBuilder list;
    // Effect on one figure (the player), kind 4: opacity to -100.
    list.Add(290, {4 << 4 | 1, c.frames, -2, 0, -100, 0, 0});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    ClearScreen();
    Game_CharacterSprite sprite(hero_);
    sprite.Draw();
    EXPECT_EQ(sprite.drawOpacity, c.opacity);
    EXPECT_TRUE(Near(Pixel(40, 40), Mix(ground, 0x606060u, c.opacity))) << std::hex << Pixel(40, 40);
  }
}

}  // namespace
