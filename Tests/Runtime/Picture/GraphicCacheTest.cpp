// The graphic cache over the recording text graphics: images are files of
// the game's data folder reading "IMG <width>x<height>"; graph handles
// count from 100 in the order they are made.
#include <gtest/gtest.h>

#include <filesystem>

#include "MessageTextTestSupport.h"
#include "Runtime/Data/RuntimeFormat.h"

namespace {

std::vector<std::int32_t> Handles(const std::string& name) {
  const std::vector<std::int32_t>* list = LiveGraphicCache().Find(name);
  return list != nullptr ? *list : std::vector<std::int32_t>{};
}

// A report line as the catalogue gives it in the current language.
std::string L(const char16_t* key) { return LocalizeMessage(key); }

}  // namespace

TEST_F(MessageTextTest, LoadGraphicCutsCellsByCountOrBySize) {
  folder_.WriteFile("Data/chip.png", "IMG 64x32");
  ASSERT_TRUE(LoadGraphic("chip.png", 2, 2, 0));
  EXPECT_EQ(Handles("chip.png"), (std::vector<std::int32_t>{100, 101, 102, 103, 104}));
  EXPECT_EQ(graphics_.Calls("SubGraph"),
            (std::vector<std::string>{"SubGraph 0 0 32 16 100 -> 101", "SubGraph 32 0 32 16 100 -> 102",
                                      "SubGraph 0 16 32 16 100 -> 103", "SubGraph 32 16 32 16 100 -> 104"}));
  // Cached: another split changes nothing and loads nothing.
  graphics_.Clear();
  EXPECT_TRUE(LoadGraphic("chip.png", 1, 1, 1));
  EXPECT_TRUE(graphics_.journal.empty());
  EXPECT_EQ(graphics_.loadedFromMemory, 1);

  struct Case {
    const char* name;
    std::int32_t first, second, mode;
    std::int32_t columns, rows;
  };
  const Case cases[] = {
      {"Tiles.png", 16, 16, 1, 4, 2},  // by cell size
      {"Big.png", 100, 16, 1, 0, 2},   // a cell wider than the image: no cells
      {"One.png", 1, 1, 0, 1, 1},      // one cell covering the whole image
      {"Zero.png", 0, 0, 1, 0, 0},     // a cell size of 0 gives no cells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.WriteFile(std::string("Data/") + c.name, "IMG 64x32");
    ASSERT_TRUE(LoadGraphic(c.name, c.first, c.second, c.mode));
    const std::int32_t index = LiveGraphicCache().nameToEntry.at(c.name);
    EXPECT_EQ(LiveGraphicCache().columnCounts[static_cast<std::size_t>(index)], c.columns);
    EXPECT_EQ(LiveGraphicCache().rowCounts[static_cast<std::size_t>(index)], c.rows);
    const std::size_t cells = c.columns > 0 && c.rows > 0 ? static_cast<std::size_t>(c.columns * c.rows) : 0u;
    EXPECT_EQ(Handles(c.name).size(), 1 + cells);
  }
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(MessageTextTest, LoadGraphicNamesAreComparedByteForByte) {
  folder_.WriteFile("Data/Pics/a.png", "IMG 8x8");
  EXPECT_TRUE(LoadGraphic("Pics/a.png", 1, 1, 0));
  EXPECT_TRUE(LoadGraphic("Pics\\a.png", 1, 1, 0));
  EXPECT_TRUE(LoadGraphic("pics/A.png", 1, 1, 0));
  EXPECT_EQ(LiveGraphicCache().nameToEntry.size(), 3u);
  EXPECT_EQ(LiveGraphicCache().entries.size(), 3u);
  // An empty name is fine and loads nothing.
  EXPECT_TRUE(LoadGraphic("", 1, 1, 0));
  EXPECT_EQ(LiveGraphicCache().nameToEntry.size(), 3u);
  EXPECT_EQ(LiveGraphicCache().Find("missing.png"), nullptr);
  EXPECT_EQ(LiveGraphicCache().nameToEntry.size(), 3u);
}

TEST_F(MessageTextTest, LoadGraphicReportsEveryFailureAndCachesNothing) {
  folder_.WriteFile("Data/clip.Mp4", "not an image");
  folder_.WriteFile("Data/broken.png", "not an image");
  folder_.WriteFile("secret.png", "IMG 8x8");  // beside the data folder, inside the game folder

  EXPECT_FALSE(LoadGraphic("missing.png", 1, 1, 0));
  EXPECT_FALSE(LoadGraphic("missing.png", 1, 1, 0));
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  const ErrorReportEntry& missing = ErrorReport_Entries()[0];
  EXPECT_EQ(missing.lines[0], L(u"■LoadGraphic error:以下のファイルが見つかりません"));
  EXPECT_EQ(missing.lines[1], FormatMessageUtf8(L(u"■エラー:「%s」が見つかりません\n").c_str(),
                                                (g_Shell.basePath + "missing.png").c_str()));
  EXPECT_TRUE(missing.flushSaves);

  EXPECT_FALSE(LoadGraphic("clip.Mp4", 1, 1, 0));
  EXPECT_EQ(ErrorReport_Entries().back().lines[0], L(u"■LoadGraphic error:動画ファイルは読み込めません"));
  EXPECT_EQ(ErrorReport_Entries().back().lines[1], "clip.Mp4");
  EXPECT_FALSE(LoadGraphic("broken.png", 1, 1, 0));
  EXPECT_EQ(ErrorReport_Entries().back().lines[0], L(u"【アクセスエラー】ファイルにアクセスできませんでした。 "));
  EXPECT_EQ(ErrorReport_Entries().back().lines[2], "broken.png");

  // Names that climb out of the game folder are refused like missing files.
  EXPECT_FALSE(LoadGraphic("../../outside.png", 1, 1, 0));
  EXPECT_FALSE(LoadGraphic("Pics/../../../outside.png", 1, 1, 0));
  EXPECT_EQ(ErrorReport_Entries().back().lines[0], L(u"■LoadGraphic error:以下のファイルが見つかりません"));
  EXPECT_TRUE(LiveGraphicCache().nameToEntry.empty());
  EXPECT_EQ(graphics_.loadedFromMemory, 2);
  EXPECT_EQ(ErrorReport_Entries().size(), 6u);
}

// Any name that resolves inside the game folder loads, whatever characters
// it holds; one that leaves the data folder only is still in the game.
TEST_F(MessageTextTest, NamesInsideTheGameFolderLoad) {
  folder_.WriteFile("Data/hp50%.png", "IMG 8x8");
  folder_.WriteFile("Data/wait..png", "IMG 8x8");
  folder_.WriteFile("Data/Pics/a.png", "IMG 8x8");
  folder_.WriteFile("secret.png", "IMG 8x8");
  for (const char* name : {"hp50%.png", "wait..png", "Pics/./a.png", "./Pics/a.png", "Pics/../hp50%.png", "../secret.png"})
    EXPECT_TRUE(LoadGraphic(name, 1, 1, 0)) << name;
  // A folder of the game that is a link to one beside it.
  testsupport::GameFolderFixture beside;
  beside.WriteFile("b.png", "IMG 8x8");
  std::filesystem::create_directory_symlink(beside.Root(), folder_.Path("Data/Shared"));
  EXPECT_TRUE(LoadGraphic("Shared/b.png", 1, 1, 0));
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(MessageTextTest, ReLoadGraphicRestoresInPlaceOrRebuilds) {
  folder_.WriteFile("Data/a.png", "IMG 20x10");
  folder_.WriteFile("Data/b.png", "IMG 8x8");
  ASSERT_TRUE(LoadGraphic("b.png", 2, 1, 0));  // 100, 101, 102
  ASSERT_TRUE(LoadGraphic("a.png", 1, 1, 0));  // 103, 104
  graphics_.Clear();

  // Restore: the whole images are reloaded into the same handles, by name.
  folder_.WriteFile("Data/b.png", "IMG 16x8");
  EXPECT_TRUE(ReLoadGraphic(0));
  EXPECT_EQ(graphics_.journal, (std::vector<std::string>{"Rebuild 103", "Rebuild 100"}));
  EXPECT_EQ(Handles("b.png"), (std::vector<std::int32_t>{100, 101, 102}));

  // Rebuild: new handles, the stored counts cut the resized image.
  graphics_.Clear();
  EXPECT_TRUE(ReLoadGraphic(1));
  EXPECT_EQ(LiveGraphicCache().nameToEntry.at("b.png"), 0);
  EXPECT_EQ(Handles("b.png"), (std::vector<std::int32_t>{107, 108, 109}));
  EXPECT_EQ(graphics_.Calls("SubGraph").back(), "SubGraph 8 0 8 8 107 -> 109");
  EXPECT_EQ(graphics_.Calls("DeleteGraph").size(), 5u);

  // A file gone: false at the first missing name; later names stay as they were.
  folder_.WriteFile("Data/b.png", "broken");
  std::filesystem::remove(folder_.Path("Data/a.png"));
  const std::vector<std::int32_t> before = Handles("b.png");
  EXPECT_FALSE(ReLoadGraphic(1));
  EXPECT_EQ(Handles("b.png"), before);
  EXPECT_EQ(ErrorReport_Entries().back().lines[1], L(u"ファイル読み込みエラー"));

  // A file that no longer makes an image leaves -1 for the image and its cells.
  folder_.WriteFile("Data/a.png", "IMG 20x10");
  EXPECT_TRUE(ReLoadGraphic(1));
  EXPECT_EQ(Handles("b.png"), (std::vector<std::int32_t>{-1, -1, -1}));

  graphics_.Clear();
  EXPECT_TRUE(ReleaseGraphicCache());
  EXPECT_EQ(graphics_.Calls("DeleteGraph").size(), 5u);
  EXPECT_TRUE(LiveGraphicCache().entries.empty());
  EXPECT_TRUE(LiveGraphicCache().columnCounts.empty());
  EXPECT_TRUE(ReleaseGraphicCache());
}

TEST_F(MessageTextTest, LoadDivGraphicIsUncachedAndFillsTheCallersList) {
  folder_.WriteFile("Data/frame.png", "IMG 30x30");
  std::vector<std::int32_t> cells = {7};
  const std::int32_t whole = LoadDivGraphic("frame.png", 3, 3, &cells, false);
  EXPECT_EQ(whole, 100);
  EXPECT_EQ(cells.size(), 10u);
  EXPECT_EQ(cells[0], 100);
  EXPECT_EQ(graphics_.Calls("SubGraph").back(), "SubGraph 20 20 10 10 100 -> 109");
  EXPECT_TRUE(LiveGraphicCache().nameToEntry.empty());
  EXPECT_EQ(graphics_.loadedFromFile, 1);  // outside test play straight from the file

  // One piece leaves the list alone; test play reads the file into memory.
  g_Shell.testPlay = 1;
  cells = {7};
  EXPECT_EQ(LoadDivGraphic("frame.png", 1, 1, &cells, false), 110);
  EXPECT_EQ(cells, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(graphics_.loadedFromMemory, 1);

  EXPECT_EQ(LoadDivGraphic("", 1, 1, nullptr, false), -1);
  EXPECT_EQ(LoadDivGraphic("none.png", 1, 1, nullptr, true), -1);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_EQ(LoadDivGraphic("none.png", 4, 2, nullptr, false), -1);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
            FormatMessageUtf8(L(u"■ファイル %s (分割 %d,%d)が見つかりません\n").c_str(),
                              (g_Shell.basePath + "none.png").c_str(), 4, 2));

  folder_.WriteFile("Data/bad.png", "broken");
  cells = {7};
  EXPECT_EQ(LoadDivGraphic("bad.png", 3, 3, &cells, true), -1);
  EXPECT_EQ(cells, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(ErrorReport_Entries().back().lines[0],
            FormatMessageUtf8(L(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。").c_str(), "bad.png"));
}

TEST_F(MessageTextTest, MovieNamesByTheirExtension) {
  struct Case {
    const char* name;
    bool movie;
  };
  const Case cases[] = {{"op.mp4", true}, {"OP.OGV", true}, {"a.Avi", true},  {"x.mPg", true}, {".mp4", true},
                        {"mp4", false},   {"a.mp3", false}, {"a.png", false}, {"amp4", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}
