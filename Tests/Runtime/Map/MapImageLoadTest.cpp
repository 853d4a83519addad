// Loading the map's images without a screen: the tileset and autotile size
// reports, the flag words grown for a tall tileset, a negative tile value
// ending the program, and the character sprites' sheets, cells, extra image
// and overlays, opacity and blend. Images are "IMG <w>x<h>" files of the
// recording graphics double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxGraphics.h"
#include "MapTestSupport.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Map/CharacterSprite.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Shell/IniSettings.h"
#include "Support/GameFolderFixture.h"
#include "Support/RecordingTextGraphics.h"

namespace {

// Fixture whose images are text files holding only a size, so a test decides widths and heights
// and reads the results from the renderer's or sprite's fields. Images are loaded in the
// constructors of Game_MapRenderer and Game_CharacterSprite, so files, image names and settings
// must be in place before either is built.
class MapImageLoadTest : public MapTest {
 protected:
  // The base set-up runs first because the lines after it overwrite settings and the map it
  // shares. The map starts with no image names and 40 zero flag words, which is 32 words plus one
  // row of 8 chips, so a test sees only the reports and flags it causes itself.
  void SetUp() override {
    MapTest::SetUp();
    GraphicCache_ResetForTests();
    g_Shell.exeFolder = ShellFolder(folder_.WindowsPath());
    g_Shell.basePath = ShellFolder(folder_.WindowsPath("Data"));
    GameBasicSettings().bytes[BasicSettings::kTileSize] = 32;
    GameBasicSettings().bytes[BasicSettings::kChipPatterns] = 3;
    GameBasicSettings().bytes[5] = 0;  // no extra images under the feet
    RunState().mode = 1;
    Game_Map& map = LoadMap(4, 4, {});
    map.tileset.imageFiles.fill("");
    map.chipTable.assign(40, 0);
  }
  // The cache is emptied while folder_ and graphics_ are still alive, since members are destroyed
  // only after TearDown has returned. The base class comes last, mirroring SetUp.
  void TearDown() override {
    GraphicCache_ResetForTests();
    IniSettings_ResetForTests();
    MapTest::TearDown();
  }

  // The name is taken relative to Data, the folder set as basePath. An existing file name can be
  // given without an extension, as the extra-image test does.
  void Image(const std::string& name, std::int32_t w, std::int32_t h) {
    folder_.WriteFile("Data/" + name, "IMG " + std::to_string(w) + "x" + std::to_string(h));
  }
  static std::string L(const char16_t* key) { return LocalizeMessage(key); }

  testsupport::GameFolderFixture folder_;
  testsupport::RecordingTextGraphics graphics_;
};

TEST_F(MapImageLoadTest, TilesetAndAutotileSizesAreReportedAndLoadingGoesOn) {
  Game_Map& map = CurrentMap();
  Image("Tiles.png", 100, 96);
  Image("Narrow.png", 31, 160);
  Image("Short.png", 64, 128);
  Image("Fine.png", 96, 160);
  // Entry 0 is the base tileset and entry n is autotile n - 1 in the renderer's arrays, so
  // Narrow.png ends up in autotileFrames[0].
  map.tileset.imageFiles[0] = "Tiles.png";
  map.tileset.imageFiles[1] = "Narrow.png";
  map.tileset.imageFiles[2] = "Short.png";
  map.tileset.imageFiles[3] = "Fine.png";
  Game_MapRenderer renderer;

  const std::string advice[2] = {L(u"このままでは強制終了の可能性があります。"),
                                 L(u"「タイルセット設定」で適切なタイル用ファイルを選択してください")};
  // Builds the expected first line for an autotile smaller than 32 x 160. One short side is
  // enough: Narrow.png misses only the width by a pixel, Short.png only the height.
  auto autotileLine = [](const char* name, int w, int h) {
    return FormatMessageUtf8(
        LocalizeMessage(u"オートタイル「%s」が既定値より小さいサイズです\uFF01 => 横%d x 縦%dピクセル(既定 %d x %d)"), name,
        w, h, 32, 160);
  };
  const std::vector<std::string> expected = {
      FormatMessageUtf8(LocalizeMessage(u"基本タイルセットの横サイズが%dピクセルになっていません\uFF01 => 横%dピクセル"),
                        256, 100),
      autotileLine("Narrow.png", 31, 160), autotileLine("Short.png", 64, 128)};
  // Must stop the test on a mismatch, because the loop below indexes the report list by the
  // expected count. Reports come in image order, base tileset first, and Fine.png adds none.
  ASSERT_EQ(Reports(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ErrorReport_Entries()[i].lines[0], expected[i]);
    EXPECT_EQ(ErrorReport_Entries()[i].lines[1], advice[0]);
    EXPECT_EQ(ErrorReport_Entries()[i].lines[2], advice[1]);
  }
  // The images stay loaded with what they hold.
  EXPECT_NE(renderer.baseImage, -1);
  // Frames are the width divided by 32, rounded down: 31 gives 0, 64 gives 2, 96 gives 3. The
  // fourth slot has no file name and stays 0.
  EXPECT_EQ((std::vector<std::int32_t>{renderer.autotileFrames[0], renderer.autotileFrames[1],
                                       renderer.autotileFrames[2], renderer.autotileFrames[3]}),
            (std::vector<std::int32_t>{0, 2, 3, 0}));
  // An undersized autotile still counts as loaded, even Narrow.png with its 0 frames. Only the
  // slot without a name does not.
  EXPECT_TRUE(renderer.autotileLoaded[0] && renderer.autotileLoaded[1] && renderer.autotileLoaded[2]);
  EXPECT_FALSE(renderer.autotileLoaded[3]);
  // Three chip rows: every chip has a flag word (32 + 3 x 8), the tileset's
  // own 40 words are kept.
  EXPECT_EQ(map.chipTable.size(), 56u);
  // The draw order holds one entry per flag word, so it has to grow together with chipTable.
  EXPECT_EQ(renderer.drawOrder.size(), 56u);
}

TEST_F(MapImageLoadTest, DrawOrderFollowsTheFlagWords) {
  Game_Map& map = CurrentMap();
  // Chip flags start at word 32, so this is chip 1. It carries both flags to show that "see below"
  // wins: the result is 2, while the middle flag alone gives 1 and the bush flag does not affect
  // the order.
  map.chipTable[33] = kTileSeeBelowCell | kTileMiddlePass;
  map.chipTable[34] = kTileMiddlePass;
  map.chipTable[35] = kTileBush;
  Game_MapRenderer renderer;
  EXPECT_EQ(renderer.drawOrder[33], 2);
  EXPECT_EQ(renderer.drawOrder[34], 1);
  EXPECT_EQ(renderer.drawOrder[35], 0);
  // A later, shorter table leaves the entries past it.
  map.chipTable.resize(34);
  // Reloads on the same renderer, whose draw order already has 40 entries. Only the first 34 have
  // a flag word now, and the list must not shrink with the table.
  renderer.LoadTileset();
  EXPECT_EQ(renderer.drawOrder.size(), 40u);
}

// The bad value sits in layer 1 at column 2, row 1, inside the 4 x 4 map. The renderer is built
// and drawn inside the death-test statement, so the exit with code 1 ends the child process and
// not the test run. The empty pattern accepts whatever the child writes to stderr.
TEST_F(MapImageLoadTest, NegativeTileValueIsReportedAndEndsTheProgram) {
  // The threadsafe style starts the test program again for the child, which runs SetUp anew before
  // it reaches the statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CurrentMap().mapData.layers[1][2][1] = -5;
  EXPECT_EXIT(
      {
        Game_MapRenderer renderer;
        renderer.DrawLayers(0, -1);
      },
      testing::ExitedWithCode(1), "");
}

// ---- Character sprites ----

class CharacterSpriteLoadTest : public MapImageLoadTest {
 protected:
  // Returns the shared party character, not a copy. Assigning a fresh Game_Character first clears
  // the direction, opacity, overlays and options of an earlier case, so callers must set their own
  // fields after this call and before building the sprite.
  Game_Character& Hero(const std::string& file, bool eight) {
    Game_Character& hero = GameParty();
    hero = Game_Character();
    hero.isLeader = true;
    hero.eightDirectionChips = eight;
    hero.SetGraphicFile(file);
    // Cleared last, so that nothing the steps above may have left in it reaches the sprite under
    // test.
    RunState().chipReload = 0;
    return hero;
  }
};

// The cell is row x columns, plus half a row for diagonal facings, plus the walking shift and the
// pattern, plus 1 because handle 0 is the whole image. For HeroTX.png, facing 2 with pattern 1,
// standing gives 0 + 1 + 1 = 2, and walking skips the three standing cells to give 5.
TEST_F(CharacterSpriteLoadTest, CellsFollowKindFacingPatternAndWalking) {
  Image("Hero.png", 96, 128);      // kind 0, eight facings: 6 x 4 cells
  Image("HeroT.png", 64, 128);     // kind 1, four facings: 4 x 4
  Image("HeroTX.png", 192, 128);   // kind 2, eight facings: 12 x 4
  Image("Hero24.png", 96, 128);
  struct Case {
    const char* file;
    bool eight;
    std::int16_t direction, pattern;
    bool walking;
    // An override of 0 means none, and 7 is used as the cell directly. 30 lies past the 25 handles
    // and gives 1, which is also the cell for facing 2 with pattern 0.
    std::int32_t override, cell;
  };
  const Case cases[] = {
      {"Hero.png", true, 9, 2, true, 0, 24},    // 3 x 6 + 3 + 2 + 1
      {"Hero.png", true, 1, 0, false, 0, 4},    // row 0, second half
      {"Hero.png", true, 8, 1, false, 0, 20},   // row 3
      {"HeroT.png", false, 4, 0, false, 0, 5},  // standing cell of row 1
      {"HeroT.png", false, 4, 0, true, 0, 6},
      {"HeroTX.png", true, 2, 1, false, 0, 2},
      {"HeroTX.png", true, 2, 1, true, 0, 5},   // 3 + 1 + 1
      {"Hero24.png", true, 2, 0, false, 7, 7},  // 24 cells, 25 handles
      {"Hero24.png", true, 2, 0, false, 30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " facing " << c.direction);
    Game_Character& hero = Hero(c.file, c.eight);
    hero.direction = c.direction;
    hero.pattern = c.pattern;
    hero.moving = c.walking;
    hero.chipOverride = c.override;
    Game_CharacterSprite sprite(&hero);
    sprite.Draw();
    EXPECT_FALSE(sprite.loadFailed);
    EXPECT_EQ(sprite.cellIndex, c.cell);
    EXPECT_EQ(hero.sprite, &sprite);
  }
}

// Cell sizes come from the sheet divided by its grid: 96 / 6 = 16 by 128 / 4 = 32. Tile chip 5 is
// cut from the map's base tileset, 256 / 8 = 32 wide, and is handle 5 + 1 = 6. A missing file
// leaves a 0 x 0 cell but keeps the 6 columns of an eight-facing sheet.
TEST_F(CharacterSpriteLoadTest, SheetSizesTileChipsSinglePicturesAndFailures) {
  Image("Tiles.png", 256, 64);
  Image("Hero.png", 96, 128);
  Image("Big$.png", 50, 70);
  CurrentMap().tileset.imageFiles[0] = "Tiles.png";
  struct Case {
    const char* file;
    std::int32_t graphicNumber;
    std::int32_t cellWidth, cellHeight, columns, cell;
    bool failed;
  };
  const Case cases[] = {
      {"Hero.png", -1, 16, 32, 6, 1, false},  // facing down, pattern 0
      {"", 5, 32, 32, 8, 6, false},           // chip 5 of the base tileset
      {"Big$.png", -1, 50, 70, 1, 1, false},  // one picture
      {"Missing.png", -1, 0, 0, 6, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The report count at the end of the loop is per case, so reports of the case before must go.
    ErrorReport_Reset();
    Game_Character& hero = Hero(c.file, true);
    // -1 means the character uses its file; a number of 0 or more with an empty file name picks a
    // tile chip.
    hero.graphicNumber = c.graphicNumber;
    hero.direction = 2;
    hero.pattern = 0;
    Game_CharacterSprite sprite(&hero);
    sprite.Draw();
    EXPECT_EQ(sprite.loadFailed, c.failed);
    EXPECT_EQ(sprite.cellWidth, c.cellWidth);
    EXPECT_EQ(sprite.cellHeight, c.cellHeight);
    EXPECT_EQ(sprite.columns, c.columns);
    if (!c.failed) {
      EXPECT_EQ(sprite.cellIndex, c.cell);
    }
    // The draw order reads the cell size from the character.
    EXPECT_EQ(hero.chipWidth, c.cellWidth);
    EXPECT_EQ(hero.chipHeight, c.cellHeight);
    EXPECT_EQ(Reports(), c.failed ? 1u : 0u);
  }
}

// An overlay of another size is dropped alone: one report, entry -1 and its name emptied, while
// the base and the matching overlay stay. Slots count from 1 in SetOverlayChipFile but from 0 in
// overlayEntries and overlayFiles.
TEST_F(CharacterSpriteLoadTest, OverlaysMustMatchTheSheet) {
  Image("Big$.png", 50, 70);
  Image("Same.png", 50, 70);
  Image("Tall.png", 50, 140);
  Game_Character& hero = Hero("Big$.png", true);
  hero.SetOverlayChipFile("Same.png", 1);
  hero.SetOverlayChipFile("Tall.png", 2);
  Game_CharacterSprite sprite(&hero);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0],
            FormatMessageUtf8(
                LocalizeMessage(u"重ねキャラチップのサイズがベースと異なります\uFF01 > 横%d 縦%d (ベース %d x %d)"), 50,
                140, 50, 70));
  EXPECT_EQ(LastReport().lines[1], "Tall.png");
  EXPECT_NE(sprite.overlayEntries[0], -1);
  EXPECT_EQ(sprite.overlayEntries[1], -1);
  EXPECT_EQ(hero.overlayFiles, (std::vector<std::string>{"Same.png", ""}));
  // The change mark is cleared although one overlay was refused, so the refused one is not tried
  // and reported again on the next load.
  EXPECT_EQ(hero.overlaysChanged, 0);

  // Only a changed overlay is loaded again.
  const int loads = graphics_.loadedFromMemory;
  // Slot 2 now names an image the cache already holds, so it gets the same entry as slot 1 and the
  // load counter stands still.
  hero.SetOverlayChipFile("Same.png", 2);
  sprite.LoadChipImages();
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(sprite.overlayEntries[1], sprite.overlayEntries[0]);
  EXPECT_EQ(graphics_.loadedFromMemory, loads);
}

// Unlike a size mismatch, an overlay file that is missing fails the whole sprite, and
// overlaysChanged stays set.
TEST_F(CharacterSpriteLoadTest, SheetOverlayThatCannotLoadHidesTheSprite) {
  Image("Hero.png", 96, 128);
  Game_Character& hero = Hero("Hero.png", true);
  hero.SetOverlayChipFile("Gone.png", 1);
  Game_CharacterSprite sprite(&hero);
  EXPECT_TRUE(sprite.loadFailed);
  EXPECT_EQ(hero.overlaysChanged, 1);
  // A marker pair that no case of OpacityAndBlend produces. If it is still there after Draw, the
  // draw returned before setting its blend.
  GameLib::SetBlendModeAndParam(5, 17);
  sprite.Draw();
  EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, 5) << "nothing drawn";
}

TEST_F(CharacterSpriteLoadTest, ExtraImageUnderTheFeet) {
  Image("Hero.png", 96, 128);
  Image("r2s0", 120, 80);  // row 2 of system-database type 9 names it
  while (SystemDatabase.TypeCount() < 9) AddType(SystemDatabase, {1000}, 0);
  // The loop above fills the types up to number 8, so this one becomes type 9. Its three rows make
  // row 2, the option used below, the last one.
  AddType(SystemDatabase, {2000}, 3);
  struct Case {
    std::int8_t setting;
    std::uint8_t option;
    bool loaded;
  };
  // The image needs both the basic setting and a usable option: setting 0 turns it off, and option
  // 255 loads nothing. The option is noted in appliedOption in all three cases.
  const Case cases[] = {{1, 2, true}, {0, 2, false}, {1, 255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.setting) << " " << int(c.option));
    GameBasicSettings().bytes[5] = c.setting;
    Game_Character& hero = Hero("Hero.png", true);
    hero.pageOptions = {c.option};
    Game_CharacterSprite sprite(&hero);
    EXPECT_EQ(sprite.extraEntry != -1, c.loaded);
    EXPECT_EQ(hero.appliedOption, c.option);
    if (c.loaded) {
      // The 120 x 80 image is cut into 6 x 4 cells of 20 x 20, hence a half width of 10.
      EXPECT_EQ(sprite.extraColumns, 6);
      EXPECT_EQ(sprite.extraHalfWidth, 10);
      EXPECT_EQ(sprite.extraCellHeight, 20);
    }
  }
}

// The opacity of a draw and the blend pair it sets, without colour effect
// or bush.
TEST_F(CharacterSpriteLoadTest, OpacityAndBlend) {
  Image("Hero.png", 96, 128);
  struct Case {
    const char* name;
    std::int32_t softMode;
    std::int16_t opacity, blend;
    // A fade adds its current offset to the opacity. With 5 of 10 steps left from 0 to -100 the
    // offset is -50, so 255 becomes 205. Any opacity below 255 turns the plain blend 0 into
    // library mode 1, which is also why soft mode's 254 does.
    std::int32_t target, start, remaining, total;
    std::int32_t drawOpacity, libraryBlend, param;
  };
  const Case cases[] = {
      {"opaque", 0, 255, 0, 0, 0, 0, 0, 255, 0, 255},
      {"soft mode keeps one step of alpha", 1, 255, 0, 0, 0, 0, 0, 254, 1, 254},
      {"half-way fade", 0, 255, 0, -100, 0, 5, 10, 205, 1, 205},
      {"add", 0, 128, 1, 0, 0, 0, 0, 128, 2, 128},
      {"subtract", 0, 255, 2, 0, 0, 0, 0, 255, 3, 255},
      {"multiply", 0, 200, 3, 0, 0, 0, 0, 200, 11, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftModeInForce() = c.softMode;
    // Set again for each case, so that no case can pass on the pair left by the one before.
    GameLib::SetBlendModeAndParam(5, 17);
    Game_Character& hero = Hero("Hero.png", true);
    hero.opacity = c.opacity;
    hero.blendMode = c.blend;
    hero.opacityTarget = c.target;
    hero.opacityStart = c.start;
    hero.opacityRemaining = c.remaining;
    hero.opacityTotal = c.total;
    Game_CharacterSprite sprite(&hero);
    sprite.Draw();
    EXPECT_EQ(sprite.drawOpacity, c.drawOpacity);
    EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, c.libraryBlend);
    EXPECT_EQ(GameLib::GraphicsDrawState.blendParam, c.param);
  }
  // Fully faded out: nothing is set or drawn.
  GameLib::SetBlendModeAndParam(5, 17);
  Game_Character& hero = Hero("Hero.png", true);
  hero.opacity = 0;
  Game_CharacterSprite sprite(&hero);
  sprite.Draw();
  EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, 5);
}

}  // namespace
