// The picture image cache over the recording text graphics: images are
// files of the data folder reading "IMG <w>x<h>" (movies "MOV <w>x<h>");
// graph handles count from 100 in the order they are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "PictureSourceTestSupport.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Runtime/Shell/SoundManager.h"
#include "Support/PictureRecordWriter.h"
#include "Support/RecordingPictureEffectGraphics.h"

namespace {

Game_Picture Numbered(std::int32_t number) {
  Game_Picture picture;
  picture.number = number;
  return picture;
}

}  // namespace

TEST_F(PictureSourceTest, OneEntryPerNameAndSplitWithCellsInReadingOrder) {
  folder_.WriteFile("Data/sheet.png", "IMG 64x32");
  Game_Picture a = Numbered(1), b = Numbered(2);
  ASSERT_TRUE(a.LoadImage(4, 2, "sheet.png"));
  EXPECT_EQ(graphics_.Calls("SubGraph"),
            (std::vector<std::string>{"SubGraph 0 0 16 16 100 -> 101", "SubGraph 16 0 16 16 100 -> 102",
                                      "SubGraph 32 0 16 16 100 -> 103", "SubGraph 48 0 16 16 100 -> 104",
                                      "SubGraph 0 16 16 16 100 -> 105", "SubGraph 16 16 16 16 100 -> 106",
                                      "SubGraph 32 16 16 16 100 -> 107", "SubGraph 48 16 16 16 100 -> 108"}));
  EXPECT_EQ(a.graph, 100);
  EXPECT_EQ(a.cellGraphs, (std::vector<std::int32_t>{101, 102, 103, 104, 105, 106, 107, 108}));
  EXPECT_EQ(a.cellWidth, 16);
  EXPECT_EQ(a.cellHeight, 16);
  EXPECT_EQ(a.imageWidth, 64);
  EXPECT_EQ(a.imageHeight, 32);

  // The same counts share the entry; other counts make a second one with
  // its own base graph. Cell sizes of the previous image become the starts.
  graphics_.Clear();
  b.cellWidth = 7;
  ASSERT_TRUE(b.LoadImage(4, 2, "sheet.png"));
  EXPECT_TRUE(graphics_.journal.empty());
  EXPECT_EQ(b.cellGraphs, a.cellGraphs);
  EXPECT_EQ(b.cellWidthStart, 7);
  ASSERT_TRUE(b.LoadImage(2, 1, "sheet.png"));
  EXPECT_EQ(b.graph, 109);
  EXPECT_EQ(b.previousCellGraphs, a.cellGraphs);
  EXPECT_EQ(b.cellGraphs, (std::vector<std::int32_t>{110, 111}));
  EXPECT_EQ(b.cellWidthStart, 16);
  EXPECT_EQ(b.cellWidth, 32);
  EXPECT_EQ(Names(), (std::vector<std::string>{"sheet.png", "sheet.png"}));
  EXPECT_EQ(graphics_.loadedFromFile, 2);
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(PictureSourceTest, TestPlayReadsStillImagesIntoMemoryAndMoviesFromTheirFile) {
  g_Shell.testPlay = 1;
  folder_.WriteFile("Data/still.png", "IMG 8x8");
  folder_.WriteFile("Data/clip.OGV", "MOV 8x8");
  Game_Picture picture = Numbered(1);
  ASSERT_TRUE(picture.LoadImage(1, 1, "still.png"));
  EXPECT_EQ(graphics_.loadedFromMemory, 1);
  EXPECT_EQ(graphics_.loadedFromFile, 0);
  ASSERT_TRUE(picture.LoadImage(1, 1, "clip.OGV"));
  EXPECT_EQ(graphics_.loadedFromMemory, 1);
  EXPECT_EQ(graphics_.loadedFromFile, 1);
}

TEST_F(PictureSourceTest, SplitsBeyondTheImageFallBackToOneCell) {
  folder_.WriteFile("Data/wide.png", "IMG 64x32");
  Game_Picture a = Numbered(1), b = Numbered(2);
  ASSERT_TRUE(a.LoadImage(100, 1, "wide.png"));
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
            FormatMessageUtf8(L(u"分割数が画像サイズより大きすぎます\uFF01 横%d分割 縦%d分割  サイズX=%d Y=%d").c_str(),
                              100, 1, 64, 32));
  EXPECT_EQ(a.cellGraphs.size(), 1u);
  EXPECT_EQ(a.cellWidth, 64);
  EXPECT_EQ(a.splitX, 1);
  EXPECT_EQ(a.splitY, 1);
  // The entry keeps the counts asked for; a later picture asking for them
  // gets the one cell and counts that agree with it.
  ASSERT_TRUE(b.LoadImage(100, 1, "wide.png"));
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(b.cellGraphs, a.cellGraphs);
  EXPECT_EQ(b.splitX, 1);
  EXPECT_EQ(LivePictureImageCache().entries.at(0).splitX, 100);

  // A restored picture may ask for more cells than a show allows; the load
  // falls back the same way instead of cutting 10,000 or more.
  folder_.WriteFile("Data/big.png", "IMG 400x400");
  Game_Picture c = Numbered(3);
  ASSERT_TRUE(c.LoadImage(100, 100, "big.png"));
  EXPECT_EQ(ErrorReport_Entries().size(), 2u);
  EXPECT_EQ(c.cellGraphs.size(), 1u);
  EXPECT_EQ(c.cellWidth, 400);
}

TEST_F(PictureSourceTest, FailedLoadsReportAndLeaveThePictureAsItWas) {
  folder_.WriteFile("Data/broken.png", "not an image");
  folder_.WriteFile("secret.png", "IMG 8x8");  // inside the game folder, beside the data folder
  folder_.WriteFile("Data/ok.png", "IMG 8x8");
  Game_Picture picture = Numbered(1);
  ASSERT_TRUE(picture.LoadImage(1, 1, "ok.png"));
  const std::int32_t graph = picture.graph;

  struct Case {
    const char* name;
    const char16_t* message;  // null: no report
  };
  const Case cases[] = {
      {"missing.png", u"%s が見つかりません"},
      {"broken.png", u"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"},
      {"../../secret.png", u"%s が見つかりません"},  // would leave the game folder
      {"", nullptr},
      {"<<ERROR>>", nullptr},
      {"<NOT_A_CAPTURE>", nullptr},
      {"<SCREENSHOT>", nullptr},  // no capture taken yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorReport_Reset();
    EXPECT_FALSE(picture.LoadImage(1, 1, c.name));
    EXPECT_EQ(picture.graph, graph);
    if (c.message == nullptr) {
      EXPECT_TRUE(ErrorReport_Entries().empty());
      continue;
    }
    ASSERT_EQ(ErrorReport_Entries().size(), 1u);
    const ErrorReportEntry& report = ErrorReport_Entries()[0];
    EXPECT_EQ(report.lines[0], L(u"【ピクチャ表示】ファイル読み込みエラー"));
    EXPECT_EQ(report.lines[1], FormatMessageUtf8(L(c.message).c_str(), (g_Shell.basePath + c.name).c_str()));
    EXPECT_EQ(report.lines[2], FormatErrorPosition());
    EXPECT_TRUE(report.flushSaves);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"ok.png"}));
}

// A show that stops on a failed load or a refused split erases the
// picture; the file it showed until then goes with it when no other
// picture shows that file (a movie would otherwise play on unseen).
TEST_F(PictureSourceTest, AShowThatErasesThePictureLetsItsOldFileGo) {
  folder_.WriteFile("Data/a.ogv", "MOV 32x32");
  struct Case {
    const char* name;
    std::int32_t split;
  };
  for (const Case& c : {Case{"missing.png", 1}, Case{"a.ogv", 100}}) {
    SCOPED_TRACE(c.name);
    ShowPictures(1, 2, "a.ogv", At(0, 0), false);
    PictureShowArgs failing = At(0, 0);
    failing.splitX = failing.splitY = c.split;
    ShowPictures(1, 1, c.name, failing, false);
    UpdatePictures();
    EXPECT_EQ(LivePictures().Find(1), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.ogv"})) << "picture 2 still shows it";
    ShowPictures(2, 2, c.name, failing, false);
    UpdatePictures();
    EXPECT_TRUE(LivePictures().pictures.empty());
    EXPECT_TRUE(Names().empty());
  }
}

// A picture erased at once, or at the end of its fade, while a delayed show
// keeps it in the list: once its file has left the cache the record names
// none of the deleted graphs, neither then nor as the cells it showed
// before the delayed show's image.
TEST_F(PictureSourceTest, AnErasedPictureKeptByItsQueueNamesNoDeletedGraph) {
  folder_.WriteFile("Data/a.png", "IMG 32x32");
  folder_.WriteFile("Data/b.png", "IMG 32x32");
  const auto expectLive = [this](const std::vector<std::int32_t>& cells, const char* which) {
    for (const std::int32_t cell : cells) EXPECT_EQ(graphics_.graphs.count(cell), 1u) << which << " " << cell;
  };
  for (const std::int32_t fade : {0, 2}) {
    SCOPED_TRACE(fade);
    PictureShowArgs split = At(0, 0);
    split.splitX = 2;
    ShowPictures(1, 1, "a.png", split, false);
    ASSERT_EQ(Live(1).cellGraphs.size(), 2u);
    PictureShowArgs later = At(0, 0);
    later.delay = 10;
    ShowPictures(1, 1, "b.png", later, false);
    Live(1).Erase(fade, 0, kColorUnchangedBit);
    for (int frame = 0; frame < 4; ++frame) UpdatePictures();
    ASSERT_NE(LivePictures().Find(1), nullptr) << "kept by its queue";
    EXPECT_EQ(Names(), std::vector<std::string>()) << "a.png has left the cache";
    EXPECT_EQ(Live(1).graph, 0);
    expectLive(Live(1).cellGraphs, "cell");
    for (int frame = 0; frame < 10; ++frame) UpdatePictures();
    EXPECT_EQ(Live(1).fileName, "b.png");
    EXPECT_EQ(Live(1).erased, 0);
    expectLive(Live(1).previousCellGraphs, "earlier cell");
    LivePictures_ResetForTests();
    PictureImageCache_ResetForTests();
  }
}

// The software renderer filters a private copy of a window's skin loaded
// afresh: the window keeps its own width and height (not the 3 x 3 cut of
// the skin), also when the filters are taken off again.
TEST_F(PictureSourceTest, ASoftwareFilterCopyOfAWindowKeepsItsSize) {
  testsupport::RecordingPictureEffectGraphics effects;
  SoftModeInForce() = 1;
  folder_.WriteFile("Data/skin.png", "IMG 48x48");
  PictureShowArgs args = At(10, 20);
  args.splitX = 300;
  args.splitY = 40;
  ShowPictures(1, 1, "skin.png", args, true);
  const std::int32_t shared = Live(1).graph;
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_NE(Live(1).graph, shared);
  EXPECT_EQ(Live(1).filteredGraph, Live(1).graph);
  EXPECT_EQ(Live(1).cellGraphs.size(), 9u);
  EXPECT_EQ(Live(1).splitX, 300);
  EXPECT_EQ(Live(1).splitY, 40);
  ApplyPictureEffect(1, 1, 27, 0, 0, 0, 0);
  EXPECT_EQ(Live(1).graph, shared);
  EXPECT_EQ(Live(1).splitX, 300);
  EXPECT_EQ(Live(1).splitY, 40);
}

// Under the software renderer a capture is filtered on a drawable copy. The
// cells it showed belong to the image cache and to every other picture of
// that capture: filtering, copying a filtered picture and taking the
// filters off again never delete a cell some picture still shows.
TEST_F(PictureSourceTest, ASoftwareFilterOfACaptureLeavesSharedCellsAlone) {
  testsupport::RecordingPictureEffectGraphics effects;
  SoftModeInForce() = 1;
  LiveSystemState().captureGraph[1] = graphics_.CreateGraphFromMemory("IMG 640x480", 11);
  LiveSystemState().capturedThisUpdate[1] = 1;
  PictureShowArgs args = At(0, 0);
  args.splitX = 2;
  ShowPictures(1, 2, "<SCREENSHOT>", args, false);
  const std::vector<std::int32_t> shared = Live(2).cellGraphs;
  ASSERT_EQ(shared.size(), 2u);
  ASSERT_EQ(Live(1).cellGraphs, shared);

  const auto expectNoHeldCellDeleted = [&effects](const char* step) {
    for (const Game_Picture& p : LivePictures().pictures) {
      for (const auto* cells : {&p.cellGraphs, &p.unfilteredCellGraphs}) {
        for (const std::int32_t cell : *cells) {
          const std::string line = "Delete " + std::to_string(cell);
          EXPECT_EQ(std::count(effects.journal.begin(), effects.journal.end(), line), 0)
              << step << ": picture " << p.number << " still holds cell " << cell;
        }
      }
    }
  };
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_NE(Live(1).cellGraphs, shared);
  expectNoHeldCellDeleted("filter");
  ApplyPictureEffect(3, 3, kEffectCopy, 1, 0, 0, 0);
  EXPECT_EQ(Live(3).filterList.size(), 1u);
  expectNoHeldCellDeleted("copy");
  ApplyPictureEffect(1, 1, 27, 0, 0, 0, 0);
  EXPECT_EQ(Live(1).cellGraphs, shared);
  EXPECT_EQ(Live(2).cellGraphs, shared);
  expectNoHeldCellDeleted("filters off");
}

// Release candidates live one frame: a file stays while some picture that
// is not erased shows it.
TEST_F(PictureSourceTest, PurgeDropsFilesNoPictureShowsAnyMore) {
  folder_.WriteFile("Data/a.png", "IMG 32x32");
  folder_.WriteFile("Data/b.png", "IMG 32x32");
  for (std::int32_t number : {1, 2, 3}) {
    Game_Picture& picture = AddPicture(number);
    picture.fileName = number < 3 ? "a.png" : "b.png";
    ASSERT_TRUE(picture.LoadImage(2, 1, picture.fileName));
  }
  // Picture 1 is erased: picture 2 still shows the file.
  LivePictures().pictures[0].erased = 1;
  ReleasePictureImage("a.png");
  PurgeReleasedPictureImages();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(LivePictureImageCache().releaseCandidates.empty());

  // Picture 2 lets go as well: both are still in the list (erased, waiting
  // on queued commands), and neither holds the file. Its cells and base
  // graph go.
  LivePictures().pictures[1].erased = 1;
  graphics_.Clear();
  ReleasePictureImage("a.png");
  PurgeReleasedPictureImages();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.png"}));
  EXPECT_EQ(graphics_.Calls("DeleteGraph"),
            (std::vector<std::string>{"DeleteGraph 101", "DeleteGraph 102", "DeleteGraph 100"}));

  // A name made a candidate and taken back by a show stays until it is
  // made a candidate again.
  ReleasePictureImage("b.png");
  KeepPictureImage("b.png");
  LivePictures().pictures[2].fileName.clear();
  PurgeReleasedPictureImages();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.png"}));
  ReleasePictureImage("b.png");
  PurgeReleasedPictureImages();
  EXPECT_TRUE(Names().empty());
}

// A restored picture names its file from the save record alone; erasing it
// lets the cache drop the image at the end of that frame's update.
TEST_F(PictureSourceTest, ARestoredPictureLetsItsImageGoWhenErasedAndAnErasedOneLoadsNone) {
  folder_.WriteFile("Data/a.png", "IMG 32x32");
  // A movie picture erased in the frame of the save is dropped by the load
  // without being loaded: nothing would ever show or release it, and its
  // movie would play unseen.
  folder_.WriteFile("Data/m.ogv", "MOV 32x16");
  testsupport::PictureRecordSpec erased;
  erased.number = 3;
  erased.erased = 1;
  erased.text = "m.ogv";
  testsupport::PictureRecordSpec spec;
  spec.number = 4;
  spec.text = "a.png";
  SaveDataCursor cursor;
  cursor.formatVersion = 140;
  cursor.BeginRead(testsupport::WritePictureSection({erased, spec}, 140));
  ASSERT_TRUE(LivePictures().RestoreAfterLoad(cursor, true));
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.png"}));
  EXPECT_EQ(LivePictures().Find(3), nullptr);

  Live(4).Erase(0, 0, 0x1000000);
  UpdatePictures();
  EXPECT_EQ(LivePictures().Find(4), nullptr);
  EXPECT_TRUE(Names().empty());
}

TEST_F(PictureSourceTest, MoviesStartFromTheBeginningAndLoopByTheirName) {
  // The start volume follows the system state's BGM volume percent, not the
  // volume the music now plays at.
  struct Case {
    const char* name;
    std::int32_t loop, bgmPercent;
    const char* volume;
  };
  const Case cases[] = {{"a_loop.ogv", 1, 100, "10000"},
                        {"b_LOOP.mp4", 1, 50, "8750"},
                        {"c_Loop.ogv", 0, 0, "0"},
                        {"d.avi", 0, 100, "10000"}};
  SoundManager().bgmVolume = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSystemState().values[100] = c.bgmPercent;
    folder_.WriteFile(std::string("Data/") + c.name, "MOV 32x16");
    Game_Picture picture = Numbered(1);
    graphics_.Clear();
    ASSERT_TRUE(picture.LoadImage(1, 1, c.name));
    const std::string g = std::to_string(picture.graph);
    EXPECT_EQ(graphics_.journal,
              (std::vector<std::string>{"PlayMovie " + g, "SeekMovie " + g + " 0", "PlayMovie " + g,
                                        "MovieVolume " + std::string(c.volume) + " " + g,
                                        "SubGraph 0 0 32 16 " + g + " -> " + std::to_string(picture.graph + 1)}));
    EXPECT_EQ(picture.isMovie, 1);
    EXPECT_EQ(picture.movieLoop, c.loop);
    EXPECT_EQ(picture.moviePlaying, 1);
    EXPECT_EQ(picture.moviePosition, 0);
    // A second picture on the same entry shares the playback and flags but
    // starts nothing.
    Game_Picture other = Numbered(2);
    graphics_.Clear();
    ASSERT_TRUE(other.LoadImage(1, 1, c.name));
    EXPECT_TRUE(graphics_.journal.empty());
    EXPECT_EQ(other.movieLoop, c.loop);
    EXPECT_EQ(other.moviePlaying, -1);
  }
  // A still image takes the same path: the movie calls do nothing to it.
  folder_.WriteFile("Data/still.png", "IMG 8x8");
  Game_Picture still = Numbered(3);
  ASSERT_TRUE(still.LoadImage(1, 1, "still.png"));
  EXPECT_EQ(still.isMovie, 0);
  EXPECT_EQ(still.movieLoop, 0);
}

TEST_F(PictureSourceTest, MovieStepPollsLoopsAndRestoresSettings) {
  folder_.WriteFile("Data/loop_loop.ogv", "MOV 8x8");
  folder_.WriteFile("Data/once.ogv", "MOV 8x8");
  Game_Picture looping = Numbered(1), once = Numbered(2);
  ASSERT_TRUE(looping.LoadImage(1, 1, "loop_loop.ogv"));
  ASSERT_TRUE(once.LoadImage(1, 1, "once.ogv"));

  graphics_.graphs[looping.graph].time = 1500;
  looping.StepMovie();
  EXPECT_EQ(looping.moviePosition, 1500);
  EXPECT_EQ(looping.moviePlaying, 1);

  // Both run out: the looping one starts again from 0, the other stops.
  graphics_.graphs[looping.graph].playing = false;
  graphics_.graphs[once.graph].playing = false;
  graphics_.graphs[once.graph].time = 900;
  graphics_.Clear();
  looping.StepMovie();
  once.StepMovie();
  const std::string g = std::to_string(looping.graph);
  EXPECT_EQ(graphics_.journal, (std::vector<std::string>{"SeekMovie " + g + " 0", "PlayMovie " + g}));
  EXPECT_EQ(looping.moviePosition, 0);
  EXPECT_EQ(looping.moviePlaying, 1);
  EXPECT_EQ(once.moviePlaying, 0);
  EXPECT_EQ(once.moviePosition, 900);

  // After a restore the settings go back before the poll: a paused movie
  // at half volume and rate stays paused. The volume follows the system
  // state's BGM volume percent, not the volume the music now plays at.
  LiveSystemState().values[100] = 50;
  SoundManager().bgmVolume = 30;
  once.movieRestorePending = 1;
  once.movieRate = 50;
  once.movieVolume = 100;
  graphics_.Clear();
  once.StepMovie();
  const std::string o = std::to_string(once.graph);
  EXPECT_EQ(graphics_.journal, (std::vector<std::string>{"SeekMovie " + o + " 900", "MovieRate " + o + " 0.5",
                                                         "MovieVolume 8750 " + o, "PauseMovie " + o}));
  EXPECT_EQ(once.movieRestorePending, 0);
}

// A playing movie restored after a rebuild of the graphics or a load
// stands where it would have played on to since the pictures' last step
// (when its position was told), at its rate and within its length; a
// paused one stands where it was told.
TEST_F(PictureSourceTest, ARestoredMoviePlaysOnFromThePicturesLastStep) {
  folder_.WriteFile("Data/clip.ogv", "MOV 8x8");
  graphics_.movieFrames = 30;
  graphics_.movieFrameTime = 33333;  // 999 ms in all
  struct Case {
    std::int32_t told, playing, rate;
    std::uint64_t sinceStep;
    int sought;
  } cases[] = {{100, 1, 100, 17'000, 117}, {100, 1, 50, 17'000, 108}, {100, 0, 100, 17'000, 100},
               {100, 1, 100, 0, 100},      {990, 1, 100, 17'000, 998}, {100, 1, 0, 17'000, 100}};
  for (const Case& c : cases) {
    Game_Picture picture = Numbered(1);
    ASSERT_TRUE(picture.LoadImage(1, 1, "clip.ogv"));
    graphics_.movieClockUs = 5'000'000;
    NoteMoviePicturesStepped();
    graphics_.movieClockUs += c.sinceStep;
    picture.movieRestorePending = 1;
    picture.moviePosition = c.told;
    picture.moviePlaying = c.playing;
    picture.movieRate = c.rate;
    graphics_.Clear();
    picture.StepMovie();
    ASSERT_FALSE(graphics_.journal.empty());
    EXPECT_EQ(graphics_.journal[0], "SeekMovie " + std::to_string(picture.graph) + " " + std::to_string(c.sought))
        << c.told << " " << c.playing << " " << c.rate << " " << c.sinceStep;
  }
}

TEST_F(PictureSourceTest, MovieVolumeFollowsTheCubeRuleWorkedByHand) {
  struct Case {
    std::int32_t bgm, movie, volume;
  };
  // No bound above 10,000; a save's wild percentage, whose cube is past
  // what 64 bits hold, ends at the lowest 32-bit value.
  const Case cases[] = {
      {100, 100, 10000}, {50, 100, 8750}, {0, 100, 0},       {30, 100, 6570},
      {100, 50, 8750},   {33, 33, 2710},  {100, 200, 20000}, {100, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureMovieVolume(c.bgm, c.movie), c.volume) << c.bgm << " " << c.movie;
  }
}

TEST_F(PictureSourceTest, ReloadKeepsHandlesAfterALossAndRelinksAfterADataReload) {
  folder_.WriteFile("Data/a.png", "IMG 32x32");
  Game_Picture& picture = AddPicture(1);
  picture.fileName = "a.png";
  ASSERT_TRUE(picture.LoadImage(2, 2, "a.png"));
  const std::vector<std::int32_t> oldCells = picture.cellGraphs;

  graphics_.Clear();
  ReloadPictureGraphics(0);
  EXPECT_EQ(graphics_.journal, (std::vector<std::string>{"Reload 100"}));
  EXPECT_EQ(LivePictures().pictures[0].graph, 100);

  // The file changed size in the meantime: mode 1 cuts the new image by
  // the stored counts and the picture takes the new handles.
  folder_.WriteFile("Data/a.png", "IMG 64x64");
  graphics_.Clear();
  ReloadPictureGraphics(1);
  const Game_Picture& reloaded = LivePictures().pictures[0];
  EXPECT_NE(reloaded.graph, 100);
  EXPECT_EQ(reloaded.graph, LivePictureImageCache().entries.at(0).baseGraph);
  EXPECT_EQ(reloaded.cellGraphs, LivePictureImageCache().entries.at(0).cells);
  EXPECT_EQ(reloaded.cellWidth, 32);
  EXPECT_EQ(reloaded.splitX, 2);
  for (const std::int32_t cell : oldCells) EXPECT_EQ(graphics_.graphs.count(cell), 0u);
  EXPECT_EQ(LivePictureImageCache().entries.size(), 1u);
}

// After a loss a filtered picture is filtered again: its private copy is
// drawn by its filters, and a rebuilt device need not bring its pixels
// back as it brings back an image loaded from a file.
TEST_F(PictureSourceTest, ALossFiltersAFilteredPictureAgain) {
  testsupport::RecordingPictureEffectGraphics effects;
  SoftModeInForce() = 1;
  folder_.WriteFile("Data/a.png", "IMG 32x32");
  ShowPictures(1, 1, "a.png", At(0, 0), false);
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  ASSERT_NE(Live(1).filteredGraph, -1);
  effects.journal.clear();
  ReloadPictureGraphics(0);
  EXPECT_FALSE(effects.journal.empty());
  EXPECT_NE(Live(1).filteredGraph, -1);
  EXPECT_EQ(Live(1).filteredGraph, Live(1).graph);
}

// A data reload whose file has gone leaves a dead graph behind and tells
// nobody: no split report for the cells that cannot be cut from it. A
// capture's entry takes the capture in force.
TEST_F(PictureSourceTest, DataReloadFailuresAreQuiet) {
  folder_.WriteFile("Data/a.png", "IMG 32x32");
  LiveSystemState().captureGraph[1] = graphics_.CreateGraphFromMemory("IMG 640x480", 11);
  Game_Picture& file = AddPicture(1);
  file.fileName = "a.png";
  ASSERT_TRUE(file.LoadImage(2, 2, "a.png"));
  Game_Picture& capture = AddPicture(2);
  capture.fileName = "<SCREENSHOT>";
  ASSERT_TRUE(capture.LoadImage(2, 1, "<SCREENSHOT>"));
  std::filesystem::remove(folder_.Path("Data/a.png"));

  ReloadPictureGraphics(1);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  ASSERT_EQ(LivePictureImageCache().entries.size(), 2u);
  EXPECT_EQ(LivePictureImageCache().entries[0].baseGraph, -1);
  EXPECT_EQ(LivePictureImageCache().entries[1].baseGraph, LiveSystemState().captureGraph[1]);
  EXPECT_EQ(LivePictureImageCache().entries[1].cells.size(), 2u);
}

// A picture shown with the map capture is known as a capture: a data
// reload links it to the map capture in force, under the software renderer
// its filter works on a copy of the capture graph (there is no file to
// read), and a load drops it as it drops screen captures.
TEST_F(PictureSourceTest, MapCapturePicturesAreKnownAsCaptures) {
  testsupport::RecordingPictureEffectGraphics effects;
  SoftModeInForce() = 1;
  LiveSystemState().captureGraph[0] = graphics_.CreateGraphFromMemory("IMG 640x480", 11);
  ShowPictures(1, 1, "<MAP_SCREENSHOT>", At(0, 0), false);
  EXPECT_EQ(Live(1).captureKind, 1);
  const int map = graphics_.CreateGraphFromMemory("IMG 640x480", 11);
  LiveSystemState().captureGraph[0] = map;
  ReloadPictureGraphics(1);
  EXPECT_EQ(Live(1).graph, map);
  ASSERT_EQ(Live(1).cellGraphs.size(), 1u);
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_NE(Live(1).filteredGraph, -1);
  EXPECT_NE(Live(1).graph, map);

  SaveDataCursor cursor;
  cursor.BeginWrite(false);
  ASSERT_TRUE(LivePictures().WriteSave(cursor));
  Game_PictureList loaded;
  cursor.formatVersion = 140;
  cursor.BeginRead(cursor.Bytes());
  ASSERT_TRUE(loaded.RestoreAfterLoad(cursor, false));
  EXPECT_TRUE(loaded.pictures.empty());
}

TEST_F(PictureSourceTest, CapturesComeFromTheSystemStateAndAreRelinkedWhenTakenAnew) {
  const int screen = graphics_.CreateGraphFromMemory("IMG 640x480", 11);
  LiveSystemState().captureGraph[1] = screen;
  Game_Picture& picture = AddPicture(1);
  picture.fileName = "<SCREENSHOT>";
  picture.captureKind = 2;
  ASSERT_TRUE(picture.LoadImage(2, 1, "<SCREENSHOT>"));
  EXPECT_EQ(picture.graph, screen);
  EXPECT_EQ(picture.cellWidth, 320);
  Game_Picture map = Numbered(2);
  EXPECT_FALSE(map.LoadImage(1, 1, "<MAP_SCREENSHOT>"));  // never taken

  // A new capture graph: dropping the keyword (any letter case) deletes the
  // old entry with its cells and re-links the picture. The capture graph
  // itself is the system state's, which deletes it when it takes a new one.
  const std::vector<std::int32_t> oldCells = picture.cellGraphs;
  const int fresh = graphics_.CreateGraphFromMemory("IMG 640x480", 11);
  LiveSystemState().captureGraph[1] = fresh;
  graphics_.Clear();
  LoadPictureGraphic("<screenshot>");
  EXPECT_EQ(graphics_.graphs.count(screen), 1u);
  for (const std::int32_t cell : oldCells) EXPECT_EQ(graphics_.graphs.count(cell), 0u);
  EXPECT_EQ(LivePictures().pictures[0].graph, fresh);
  EXPECT_EQ(LivePictures().pictures[0].cellGraphs.size(), 2u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"<SCREENSHOT>"}));
}

TEST_F(PictureSourceTest, ClearingTheListWithImagesEmptiesTheCache) {
  folder_.WriteFile("Data/a.png", "IMG 8x8");
  Game_Picture& picture = AddPicture(1);
  ASSERT_TRUE(picture.LoadImage(1, 1, "a.png"));
  LivePictures().Clear(false);
  EXPECT_EQ(Names().size(), 1u);
  LivePictures().Clear(true);
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(graphics_.graphs.empty());
}
