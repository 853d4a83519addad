// The runtime font cache and icon table over the recording text graphics
// (fonts count from handle 1 after every flush).
#include <gtest/gtest.h>

#include "DxArchive_Stream.h"
#include "DxFile.h"
#include "MessageTextTestSupport.h"
#include "Support/DxArchiveWriter.h"

// The cases run in order on one cache, and the order matters: the last row has no face of its own
// and expects Arial only because the row before it left Arial behind. Rows with nothing installed
// show that a language still ends on a fixed face, such as Microsoft YaHei for 4.
TEST_F(MessageTextTest, LanguageChoosesTheFirstInstalledFace) {
  struct Case {
    std::int8_t language;
    std::set<std::string> installed;
    const char* face;
  };
  const Case cases[] = {
      {1, {"Yu Gothic UI", "Meiryo"}, "Yu Gothic UI"},
      {101, {"Meiryo"}, "Meiryo"},
      {-3, {}, "MS Gothic"},
      {2, {"Gulim"}, "Gulim"},
      {3, {"PMingLiu"}, "PMingLiu"},
      {4, {"SimSun"}, "SimSun"},
      {4, {}, "Microsoft YaHei"},
      {5, {"Times New Roman"}, "Times New Roman"},
      {5, {}, "Arial"},
      {7, {"MS Serif"}, "MS Serif"},
      {6, {}, "Arial"},
      {8, {"Meiryo"}, "Arial"},  // no row: the face of the call before stays
  };
  GameBasicSettings().texts[5] = "Own Face";  // slot 2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The setting is stored as an unsigned byte, so -3 goes in as 253.
    GameBasicSettings().bytes[17] = static_cast<std::uint8_t>(c.language);
    graphics_.installedFaces = c.installed;
    SelectLanguageFonts();
    EXPECT_EQ(FontCache().defaultFace, c.face);
    EXPECT_EQ(graphics_.defaultFace, c.face);
    EXPECT_EQ(LiveSystemState().fontName, c.face);
    // Only slot 2 has a face in the basic settings here; the other slots follow the language face
    // and change with each case.
    EXPECT_EQ(FontCache().slotFaces, (std::vector<std::string>{c.face, c.face, "Own Face", c.face}));
  }
  EXPECT_EQ(graphics_.defaultSize, 10);
  EXPECT_EQ(graphics_.defaultThickness, 5);
}

// Setting 2 appears twice because its result depends on the row before: it leaves antialias at 1
// after setting 0 and at 0 after setting 1. Reordering the rows changes what they must expect.
// Setting 9 gives the same values as setting 1.
TEST_F(MessageTextTest, AntialiasSettingChoosesFontTypesAndScale) {
  struct Case {
    std::int8_t setting;
    std::int32_t plain, edge, antialias, percent;
  };
  // Setting 2 keeps the antialias flag of the call before (1 here).
  const Case cases[] = {
      {0, 34, 35, 1, 100}, {2, 0, 1, 1, 200}, {1, 0, 1, 0, 100}, {2, 0, 1, 0, 200}, {9, 0, 1, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    GameBasicSettings().bytes[14] = static_cast<std::uint8_t>(c.setting);
    SelectLanguageFonts();
    EXPECT_EQ(FontCache().plainType, c.plain);
    EXPECT_EQ(FontCache().edgeType, c.edge);
    EXPECT_EQ(FontCache().antialias, c.antialias);
    EXPECT_EQ(FontCache().textScalePercent, c.percent);
  }
}

// All rows share one cache, so a row with an empty string expects no new font because an earlier
// row already made it. Mode 0 uses types 0 and 1, without and with an edge; modes 1, -1 and 7 all
// use the game's own types.
TEST_F(MessageTextTest, GetFontMakesEachCombinationOnce) {
  Game_FontCache& cache = FontCache();
  struct Case {
    std::int32_t edge, mode;
    const char* created;
  };
  // The game's own setting is antialiased here (34 and 35).
  const Case cases[] = {
      {0, 0, "CreateFont Meiryo 20 5 0 7 0 -> 1"},
      {2, 0, "CreateFont Meiryo 20 5 1 7 2 -> 2"},
      {0, 1, "CreateFont Meiryo 20 5 34 7 0 -> 3"},
      {3, 1, "CreateFont Meiryo 20 5 35 7 3 -> 4"},
      {0, -1, ""},  // the same entry as mode 1
      {3, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    graphics_.Clear();
    cache.GetFont(0, 20, 5, c.edge, c.mode);
    EXPECT_EQ(graphics_.Calls("CreateFont"),
              *c.created != 0 ? std::vector<std::string>{c.created} : std::vector<std::string>{});
  }
  // Handle only looks up. Size 21 was never requested, so it gives 0, and the count of created
  // fonts below stays at 4, one for each row that names a CreateFont call.
  EXPECT_EQ(cache.Handle(0, 20, 3, -1), 4);
  EXPECT_EQ(cache.Handle(0, 21, 3, -1), 0);
  EXPECT_EQ(graphics_.cellCount, 170);
  EXPECT_EQ(cache.createdSinceFlush, 4);
  // A size past the table's 200 entries grows its vector.
  cache.GetFont(1, 300, 5, 0, 0);
  // Handle 5 follows the four made before, so growing the table did not flush the cache; a flush
  // would have started again at 1.
  EXPECT_EQ(cache.Handle(1, 300, 0, 0), 5);
}

// The limit is tested before a font is made. The 101st call still finds a count of 100 and goes
// through; the next call finds 101 and flushes.
TEST_F(MessageTextTest, MoreThanAHundredFontsFlushTheCacheFirst) {
  Game_FontCache& cache = FontCache();
  for (std::int32_t size = 1; size <= 101; ++size) cache.GetFont(0, size, 5, 0, 0);
  EXPECT_EQ(cache.createdSinceFlush, 101);
  graphics_.Clear();
  // Even a font the table holds: the whole cache goes first.
  cache.GetFont(0, 1, 5, 0, 0);
  EXPECT_EQ(graphics_.journal, (std::vector<std::string>{"ReinitFonts", "CreateFont Meiryo 1 5 0 7 0 -> 1"}));
  // Size 2 was made before the flush, so 0 here shows that the old entries are gone and not just
  // their fonts.
  EXPECT_EQ(cache.Handle(0, 2, 0, 0), 0);
  EXPECT_EQ(cache.createdSinceFlush, 1);
}

// A refused font is tried twice, with a flush between, before the default face takes its place.
// The slot itself is changed to the default face, so later requests for slot 1 no longer name the
// broken one.
TEST_F(MessageTextTest, FontThatCannotBeMadeFallsBackToTheDefaultFace) {
  Game_FontCache& cache = FontCache();
  cache.slotFaces[1] = "Broken";
  graphics_.refusedFaces = {"Broken"};
  cache.GetFont(1, 20, 5, 0, 0);
  EXPECT_EQ(graphics_.journal,
            (std::vector<std::string>{"CreateFont Broken 20 5 0 7 0 -> -1", "ReinitFonts",
                                      "CreateFont Broken 20 5 0 7 0 -> -1", "CreateFont Meiryo 20 5 0 7 0 -> 1"}));
  EXPECT_EQ(cache.Handle(1, 20, 0, 0), 1);
  EXPECT_EQ(cache.slotFaces[1], "Meiryo");
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], "Broken");
  EXPECT_EQ(ErrorReport_Entries()[0].lines[1], "This font was not generable.");
  // The refused attempt after the flush is not counted, only the font that was made.
  EXPECT_EQ(cache.createdSinceFlush, 1);
}

TEST_F(MessageTextTest, RequestedSlotFacesAreUsedWhenInstalled) {
  graphics_.installedFaces = {"Meiryo", "Round"};
  GameBasicSettings().texts[5] = "Own Face";
  struct Case {
    std::int32_t slot;
    const char* face;
    std::int32_t status;
    const char* used;
  };
  // Status is 1 for an installed face, -1 for a missing one and 0 for an empty request. A missing
  // face falls back to the slot's own setting if it has one, as slot 2 does, even though Own Face
  // is not installed either; otherwise to the language face.
  const Case cases[] = {
      {1, "Round", 1, "Round"}, {2, "Missing", -1, "Own Face"}, {3, "Missing", -1, "Meiryo"},
      {0, "", 0, "Meiryo"},     {4, "Round", 1, "Round"},       {4, "Missing", -1, "Meiryo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // The flush count is static and carries over between calls, so only its difference is checked.
    const std::int32_t flushes = Game_FontCache::flushCount;
    EXPECT_TRUE(SetFontSlotFace(c.slot, c.face));
    EXPECT_EQ(Game_FontCache::flushCount, flushes + 1);
    // The requested name is kept even when the face is missing and another one is used.
    EXPECT_EQ(LiveSystemState().fontFaces[static_cast<std::size_t>(c.slot)], c.face);
    EXPECT_EQ(LiveSystemState().fontValues[static_cast<std::size_t>(c.slot)], c.status);
    // Slot 4 has no entry in slotFaces; its face is read from fontName.
    EXPECT_EQ(c.slot < 4 ? FontCache().slotFaces[static_cast<std::size_t>(c.slot)] : LiveSystemState().fontName,
              c.used);
  }
  EXPECT_TRUE(SetFontSlotFace(5, "Round"));  // no such slot: only the flush
}

TEST_F(MessageTextTest, IconListNamesTheIconImages) {
  // The icon number is read after the first four characters, whatever they are, and stops at the
  // first non-digit: abcd0007x.png gives 7. The blank line and the two-character line name no
  // icon.
  folder_.WriteFile("Data/BasicData/EncodedIconList.xxxxx",
                    "icon0012.png\r\nicon1.png\nabcd0007x.png\niconA.png\n\nic\nicon0003.png");
  folder_.WriteFile("Data/BasicData/icon0012.png", "IMG 24x20");
  folder_.WriteFile("Data/BasicData/icon1.png", "IMG 16x16");
  folder_.WriteFile("Data/BasicData/abcd0007x.png", "IMG 8x8");
  folder_.WriteFile("Data/BasicData/iconA.png", "IMG 4x4");
  LoadIconGraphics();
  const Game_FontCache& cache = FontCache();
  // The handle table ends at the highest icon number, 12, plus one, while the width table has a
  // fixed size.
  ASSERT_EQ(cache.iconHandles.size(), 13u);
  EXPECT_EQ(cache.iconHandles[12], 100);
  EXPECT_EQ(cache.iconWidths[12], 24);
  EXPECT_EQ(cache.iconHeights[12], 20);
  EXPECT_EQ(cache.iconWidths[1], 16);
  EXPECT_EQ(cache.iconWidths[7], 8);
  EXPECT_EQ(cache.iconWidths[0], 4);   // no digits: icon 0
  EXPECT_EQ(cache.iconHandles[3], 0);  // missing quietly
  EXPECT_EQ(cache.iconWidths.size(), 10000u);
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // Loading again releases the icons first.
  graphics_.Clear();
  LoadIconGraphics();
  // Four images were loaded, so four are deleted; the missing icon 3 has handle 0 and causes no
  // call. New handles continue after 100 to 103, and icon 12 is first in the list, so it gets 104.
  EXPECT_EQ(graphics_.Calls("DeleteGraph").size(), 4u);
  EXPECT_EQ(FontCache().iconHandles[12], 104);
}

TEST_F(MessageTextTest, WithoutAListIconsAreFoundByName) {
  folder_.WriteFile("Data/BasicData/icon012.png", "IMG 12x12");
  folder_.WriteFile("Data/BasicData/icon0012.png", "IMG 99x99");
  folder_.WriteFile("Data/BasicData/icon5.png", "IMG 5x5");
  folder_.WriteFile("Data/BasicData/icon1234.png", "IMG 34x34");
  folder_.WriteFile("Data/BasicData/other.png", "IMG 1x1");
  LoadIconGraphics();
  const Game_FontCache& cache = FontCache();
  ASSERT_EQ(cache.iconHandles.size(), 1235u);
  // The three-digit name gives icon 12; the four-digit one is below 1000.
  EXPECT_EQ(cache.iconWidths[12], 12);
  EXPECT_EQ(cache.iconWidths[5], 5);
  EXPECT_EQ(cache.iconWidths[1234], 34);
  // Three graphs are icons 5, 12 and 1234; icon0012.png and other.png add none.
  EXPECT_EQ(graphics_.graphs.size(), 3u);
}

// A list line of exactly four characters names icon 0 (nothing follows the
// first four characters); a shorter one names none.
TEST_F(MessageTextTest, AFourCharacterListLineIsIconZero) {
  folder_.WriteFile("Data/BasicData/EncodedIconList.xxxxx", "abc\nabcd\n");
  folder_.WriteFile("Data/BasicData/abcd", "IMG 6x6");
  folder_.WriteFile("Data/BasicData/abc", "IMG 3x3");
  LoadIconGraphics();
  ASSERT_EQ(FontCache().iconHandles.size(), 1u);
  EXPECT_EQ(FontCache().iconWidths[0], 6);
  // The file abc exists too, so a single load shows that its line was skipped and not just
  // missing.
  EXPECT_EQ(graphics_.loadedFromFile, 1);
}

// Without a list the search looks at the folder on disk only: icons packed
// in the data archive are not taken.
TEST_F(MessageTextTest, WithoutAListOnlyTheFolderOnDiskIsSearched) {
  // The archive gets the same extension and key that are set below. Had its icons been taken, icon
  // 1500 would have stretched the handle table to 1501 entries instead of 8.
  testsupport::ArchiveBuilder builder;
  builder.keyString = "IconKey";
  builder.AddFile("BasicData/icon005.png", "IMG 5x5");
  builder.AddFile("BasicData/icon1500.png", "IMG 15x15");
  const testsupport::Bytes archive = builder.Build().bytes;
  folder_.WriteFile("Data.velk", std::string(archive.begin(), archive.end()));
  folder_.WriteFile("Data/BasicData/icon007.png", "IMG 7x7");
  GameLib::SetArchiveExtension("velk");
  GameLib::SetArchiveKeyString("IconKey");
  LoadIconGraphics();
  // The archive settings are global, so they are reset here to keep them out of later tests.
  GameLib::ArchiveTable_ResetForTests();
  EXPECT_EQ(FontCache().iconHandles.size(), 8u);
  EXPECT_EQ(FontCache().iconWidths[7], 7);
  EXPECT_EQ(graphics_.loadedFromFile, 1);
}
