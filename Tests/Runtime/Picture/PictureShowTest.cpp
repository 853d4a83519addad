// Picture shows over the recording text graphics: range shows into the live
// list, their limits, the content a name selects, the transition a show
// starts, and queued shows.
#include <gtest/gtest.h>

#include "PictureSourceTestSupport.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Runtime/Picture/PicturePasses.h"

namespace {

class PictureShowTest : public PictureSourceTest {
 protected:
  void SetUp() override {
    PictureSourceTest::SetUp();
    folder_.WriteFile("Data/pic.png", "IMG 100x100");
    folder_.WriteFile("Data/quad.png", "IMG 64x32");
    folder_.WriteFile("Data/skin.png", "IMG 48x48");
  }

  static const std::string& ReportLine(std::size_t i, std::size_t line) { return ErrorReport_Entries().at(i).lines[line]; }
};

}  // namespace

TEST_F(PictureShowTest, RangesMakeRecordsInOrderAndReuseExistingOnes) {
  CurrentMap().mapId = 7;
  CurrentPosition = {3, -1, 12};
  ShowPictures(1, 3, "pic.png", At(10, 20), false);
  ASSERT_EQ(LivePictures().pictures.size(), 3u);
  for (std::int32_t n = 1; n <= 3; ++n) {
    const Game_Picture& p = LivePictures().pictures[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(p.number, n);
    EXPECT_EQ(p.fileName, "pic.png");
    EXPECT_EQ(p.shownMapId, 7);
    EXPECT_EQ(p.shownMapEvent, 3);
    EXPECT_EQ(p.shownCommonEvent, -1);
    EXPECT_EQ(p.shownLine, 12);
  }
  EXPECT_EQ(LivePictures().count, 3);

  // Showing 2 again (from a common event) reuses its record; 1 and 3 stay.
  CurrentPosition = {-1, 4, 8};
  ShowPictures(2, 2, "quad.png", At(50, 60), false);
  ASSERT_EQ(LivePictures().pictures.size(), 3u);
  EXPECT_EQ(Live(2).fileName, "quad.png");
  EXPECT_EQ(Live(2).x, 50.0);
  EXPECT_EQ(Live(2).shownCommonEvent, 4);
  EXPECT_EQ(Live(1).fileName, "pic.png");
  EXPECT_EQ(Live(3).shownLine, 12);

  // A gap is filled in number order, and an erased record comes back.
  Live(3).erased = 1;
  ShowStringPictures(0, 5, "text", At(0, 0));
  std::vector<std::int32_t> numbers;
  for (const Game_Picture& p : LivePictures().pictures) numbers.push_back(p.number);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Live(3).erased, 0);
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

// A copy onto pictures in play (the Effect command's copy), then, in the
// same frame, a show over the range and a replaced picture's own delayed
// show: the list keeps one record per number, in order, and the copy is
// the only picture of each number that shows.
TEST_F(PictureShowTest, ACopyOverPicturesInPlayLeavesOneRecordPerNumber) {
  ShowPictures(5, 5, "quad.png", At(50, 50), false);
  ShowPictures(10, 14, "pic.png", At(10, 10), false);
  PictureShowArgs later = At(20, 20);
  later.delay = 2;
  ShowPictures(12, 12, "pic.png", later, false);
  ApplyPictureEffect(10, 13, kEffectCopy, 5, 0, 0, 0);
  auto numbers = [] {
    std::vector<std::int32_t> out;
    for (const Game_Picture& p : LivePictures().pictures) out.push_back(p.number);
    return out;
  };
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{5, 10, 11, 12, 13, 14}));
  ShowPictures(9, 12, "pic.png", At(30, 30), false);
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{5, 9, 10, 11, 12, 13, 14}));
  for (const std::int32_t n : {9, 10, 11, 12}) EXPECT_EQ(LivePictures().FindPictureIndex(n), n - 8) << n;
  EXPECT_EQ(Live(13).fileName, "quad.png");
  for (int frame = 0; frame < 4; ++frame) UpdatePictures();
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{5, 9, 10, 11, 12, 13, 14}));
  for (const Game_Picture& p : LivePictures().pictures) EXPECT_EQ(p.erased, 0) << p.number;
  EXPECT_EQ(Live(12).x, 30.0);
}

TEST_F(PictureShowTest, RangesOfTenThousandNumbersOrMoreWarnFirstAndShowThemAll) {
  ShowStringPictures(0, 9999, "a", At(0, 0));
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_EQ(LivePictures().pictures.size(), 10000u);
  LivePictures_ResetForTests();

  ShowStringPictures(-5000, 5000, "a", At(0, 0));
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ReportLine(0, 0), L(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています\uFF01\u3000"
                                u"クラッシュの危険性があります\uFF01"));
  EXPECT_EQ(ReportLine(0, 1), "-5000 - 5000");
  EXPECT_EQ(LivePictures().pictures.size(), 10001u);
  EXPECT_EQ(LivePictures().pictures.back().number, 5000);
}

// Split counts at their limits. The product is taken in 64 bits: 65,536 x
// 65,536 would wrap to 0 in 32 bits and pass both limits.
TEST_F(PictureShowTest, SplitCountsAreCheckedAtTheirLimits) {
  folder_.WriteFile("Data/big.png", "IMG 1000x1000");
  g_Shell.testPlay = 1;
  struct Case {
    std::int32_t splitX, splitY;
    bool shown;
    const char16_t* report;  // first line's key, null none
    std::int32_t cells;
  };
  const Case cases[] = {
      {99, 101, true, nullptr, 9999},
      {100, 100, false, u"【エラー】\uFF8B\uFF9F\uFF78\uFF81\uFF6C %d の分割数が10000個以上です\uFF01 > 横%d 縦%d", 0},
      {65536, 65536, false, u"【エラー】\uFF8B\uFF9F\uFF78\uFF81\uFF6C %d の分割数が10000個以上です\uFF01 > 横%d 縦%d", 0},
      {INT32_MAX, 2, false, u"【エラー】\uFF8B\uFF9F\uFF78\uFF81\uFF6C %d の分割数が10000個以上です\uFF01 > 横%d 縦%d", 0},
      {0, 5, true, u"[\uFF83\uFF7D\uFF84時専用\uFF74\uFF97\uFF70] \uFF8B\uFF9F\uFF78\uFF81\uFF6C %d が分割数(\uFF7B\uFF72\uFF7D\uFF9E)0以下です\uFF01 > 横%d 縦%d", 5},
      {-7, INT32_MIN, true, u"[\uFF83\uFF7D\uFF84時専用\uFF74\uFF97\uFF70] \uFF8B\uFF9F\uFF78\uFF81\uFF6C %d が分割数(\uFF7B\uFF72\uFF7D\uFF9E)0以下です\uFF01 > 横%d 縦%d", 1},
  };
  std::int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.splitX) + " x " + std::to_string(c.splitY));
    ErrorReport_Reset();
    PictureShowArgs args = At(0, 0);
    args.splitX = c.splitX;
    args.splitY = c.splitY;
    ++number;
    ShowPictures(number, number, "big.png", args, false);
    const Game_Picture& p = Live(number);
    EXPECT_EQ(p.erased, c.shown ? 0 : 1);
    if (c.shown) EXPECT_EQ(static_cast<std::int32_t>(p.cellGraphs.size()), c.cells);
    if (c.report == nullptr) {
      EXPECT_TRUE(ErrorReport_Entries().empty());
    } else {
      ASSERT_EQ(ErrorReport_Entries().size(), 1u);
      EXPECT_EQ(ReportLine(0, 0), FormatMessageUtf8(L(c.report).c_str(), number, c.splitX, c.splitY));
    }
  }
  // Outside test play counts below 1 are raised without a report.
  g_Shell.testPlay = 0;
  ErrorReport_Reset();
  PictureShowArgs args = At(0, 0);
  args.splitX = 0;
  ShowPictures(50, 50, "big.png", args, false);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_EQ(Live(50).erased, 0);
}

TEST_F(PictureShowTest, ShowsStopAtTheGraphHandleLimit) {
  PictureShowArgs args = At(0, 0);
  args.splitX = 10;
  args.splitY = 1;
  // Load the file once so that the count below includes its graphs.
  ShowPictures(1, 1, "pic.png", args, false);
  graphics_.otherHandles = 31990 - static_cast<int>(graphics_.graphs.size());
  ShowPictures(2, 2, "pic.png", args, false);
  EXPECT_EQ(Live(2).erased, 1);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ReportLine(0, 0), L(u"総スプライト数が32000を超えました\uFF01\u3000これ以上は正常に表示されません。"
                                u"表示中のピクチャや、ピクチャの分割数を減らしてください"));
  EXPECT_EQ(ReportLine(0, 2), "");
  args.splitX = 9;
  ShowPictures(3, 3, "pic.png", args, false);
  EXPECT_EQ(Live(3).erased, 0);
}

TEST_F(PictureShowTest, WindowNamesSelectShapesOrTheSkin) {
  struct Case {
    const char* name;
    std::int32_t kind, param, filled;
    bool erased;
    std::size_t reports;
  };
  const Case cases[] = {
      {"<SQUARE>", 0, -1, 1, false, 0},
      {"<SQUARE>FRAME", 0, -1, 0, false, 0},
      {"<LINE>FRAME", 1, -1, 1, false, 0},
      {"<CIRCLE>", 2, -1, 1, false, 0},
      {"<TRI-UP>", 3, 4, 1, false, 0},
      {"<TRI-UP>FRAME", 3, 4, 0, false, 0},
      {"<TRI-DOWN>", 3, 1, 1, false, 0},
      {"<TRI-LEFT>", 3, 2, 1, false, 0},
      {"<TRI-RIGHT>", 3, 3, 1, false, 0},
      {"<TRI-NORTH>", 3, -1, 1, false, 1},  // keeps the direction it had
      {"<GRADX-999-000>", 4, 999000, 1, false, 0},
      {"<GRADY-911-119>", 5, 911119, 1, false, 0},
      {"<GRADX-999-000", -1, -1, 1, true, 1},  // one character short
      {"<STAR>", -1, -1, 1, true, 1},
      {"skin.png", -1, -1, 1, false, 0},
      {"noskin.png", -1, -1, 1, true, 1},
  };
  std::int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorReport_Reset();
    PictureShowArgs args = At(0, 0);
    args.splitX = 200;  // a window's size in pixels
    args.splitY = 80;
    ++number;
    ShowPictures(number, number, c.name, args, true);
    const Game_Picture& p = Live(number);
    EXPECT_EQ(p.isWindow, 1);
    EXPECT_EQ(p.shapeKind, c.kind);
    EXPECT_EQ(p.shapeParam, c.param);
    EXPECT_EQ(p.shapeFilled, c.filled);
    EXPECT_EQ(p.erased, c.erased ? 1 : 0);
    EXPECT_EQ(ErrorReport_Entries().size(), c.reports);
    if (!c.erased) {
      EXPECT_EQ(p.splitX, 200);
      EXPECT_EQ(p.splitY, 80);
    }
  }
  ErrorReport_Reset();
  ShowPictures(40, 40, "<STAR>", At(0, 0), true);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ReportLine(0, 0), L(u"[ピクチャ表示]対応する図形モードがありません\u3000\uFF1E\u3000") + "<STAR>");
  EXPECT_EQ(ReportLine(0, 2), FormatErrorPosition());
  // The skin is cut 3 x 3 whatever the window's size.
  EXPECT_EQ(Live(15).cellGraphs.size(), 9u);
  EXPECT_EQ(Live(15).cellWidth, 16);
}

TEST_F(PictureShowTest, CutNamesShowARectangleNarrowedToTheImage) {
  struct Case {
    const char* name;
    std::int32_t cutX, cutY, cutWidth, cutHeight;
  };
  const Case cases[] = {
      {"<CUT/X10-50/Y20-60>pic.png", 10, 20, 40, 40},
      {"<CUT/X10-500/Y0-10>pic.png", 10, 0, 90, 10},    // wider than the image
      {"<CUT/X150-160/Y5-6>pic.png", 99, 5, 1, 1},      // starts beyond it
  };
  std::int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    ShowPictures(number, number, c.name, At(0, 0), false);
    const Game_Picture& p = Live(number);
    EXPECT_EQ(p.erased, 0);
    EXPECT_EQ(p.cutActive, 1);
    EXPECT_EQ(p.fileName, "pic.png");
    EXPECT_EQ(p.cutX, c.cutX);
    EXPECT_EQ(p.cutY, c.cutY);
    EXPECT_EQ(p.cutWidth, c.cutWidth);
    EXPECT_EQ(p.cutHeight, c.cutHeight);
    EXPECT_EQ(p.cellWidth, c.cutWidth);
    EXPECT_EQ(p.cellHeight, c.cutHeight);
  }
  // A cut of a missing file erases the picture like any failed load.
  ShowPictures(9, 9, "<CUT/X0-10/Y0-10>gone.png", At(0, 0), false);
  EXPECT_EQ(Live(9).erased, 1);
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
}

TEST_F(PictureShowTest, ANewPictureFadesInWhereItLandsAndAShownOneMovesFromWhereItIs) {
  PictureShowArgs args = At(100, 40, 30);
  args.opacity = 200;
  args.zoomX = 150;
  args.colour = 0x000064C8;  // red 0, green 100, blue 200
  ShowPictures(1, 1, "pic.png", args, false);
  Game_Picture& p = Live(1);
  EXPECT_EQ(p.opacityStart, 0);
  EXPECT_EQ(p.opacity, 200);
  EXPECT_EQ(p.xStart, 100.0);
  EXPECT_EQ(p.x, 100.0);
  EXPECT_EQ(p.zoomXStart, 150.0);
  EXPECT_EQ(p.colorR, -254);
  EXPECT_EQ(p.colorG, 0);
  EXPECT_EQ(p.colorB, 254);
  EXPECT_EQ(p.colorRStart, -254);
  EXPECT_EQ(p.remainingFrames, 30);
  EXPECT_EQ(p.totalFrames, 30);

  // A move from x 0 halfway through (15 frames left; a frame passes at the
  // show): the next show starts from where the picture is.
  p.xStart = 0;
  p.remainingFrames = 16;
  ShowPictures(1, 1, "pic.png", At(0, 0, 10), false);
  EXPECT_EQ(p.xStart, 50.0);  // 0 + (100 - 0) * 15 / 30, then the target moved
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.opacityStart, 100);  // and the opacity from what it is
  EXPECT_EQ(p.remainingFrames, 10);

  // Values of -1,000,000, blend 15 and colour bit 24 keep what is there.
  p.remainingFrames = 0;
  p.blendMode = 2;
  p.zoomX = 150;
  p.colorR = -254;
  PictureShowArgs keep = At(0, 0);
  keep.zoomX = kKeepPictureValue;
  keep.zoomY = kKeepPictureValue;
  keep.opacity = kKeepPictureValue;
  keep.angle = kKeepPictureValue;
  keep.anchorWord = 15;
  keep.colour = kColorUnchangedBit;
  ShowPictures(1, 1, "pic.png", keep, false);
  EXPECT_EQ(p.zoomX, 150.0);
  EXPECT_EQ(p.opacity, 255);
  EXPECT_EQ(p.blendMode, 2);
  EXPECT_EQ(p.colorR, -254);
}

TEST_F(PictureShowTest, RelativeAndMapLinkedPositions) {
  ShowPictures(1, 1, "pic.png", At(100, 30), false);
  PictureShowArgs step = At(10, 5);
  step.relative = true;
  ShowPictures(1, 1, "pic.png", step, false);
  EXPECT_EQ(Live(1).x, 110.0);
  EXPECT_EQ(Live(1).y, 35.0);

  // Newly map-linked: the relative step lands in map coordinates.
  // Quarter pixels; the pixel at or before the position counts, as for the
  // ground, so -20.25 gives -21.
  CurrentMap().scrollX = 4 * 50 + 3;
  CurrentMap().scrollY = -4 * 20 - 1;
  step.anchorWord = 0x100;
  ShowPictures(1, 1, "pic.png", step, false);
  EXPECT_EQ(Live(1).mapLinked, 1);
  EXPECT_EQ(Live(1).x, 110.0 + 10 + 50);
  EXPECT_EQ(Live(1).y, 35.0 + 5 - 21);
  // Already linked: a relative step is plain.
  ShowPictures(1, 1, "pic.png", step, false);
  EXPECT_EQ(Live(1).x, 180.0);
  // Unlinking with a relative step goes back to screen coordinates.
  step.anchorWord = 0;
  ShowPictures(1, 1, "pic.png", step, false);
  EXPECT_EQ(Live(1).mapLinked, 0);
  EXPECT_EQ(Live(1).x, 180.0 + 10 - 50);
  // An absolute map-linked show adds the scroll.
  ShowPictures(2, 2, "pic.png", [] {
    PictureShowArgs a = At(5, 5);
    a.anchorWord = 0x100;
    return a;
  }(), false);
  EXPECT_EQ(Live(2).x, 55.0);
}

TEST_F(PictureShowTest, AnchorChangesKeepTheStartInPlace) {
  ShowPictures(1, 1, "quad.png", At(0, 0), false);  // 64 x 32, anchor top left
  PictureShowArgs centred = At(0, 0, 10);
  centred.anchor = kAnchorCenter;
  centred.zoomX = 200;
  ShowPictures(1, 1, "quad.png", centred, false);
  // The start (0, 0) at the top left is (32, 16) at the centre, at zoom 100.
  EXPECT_EQ(Live(1).xStart, 32.0);
  EXPECT_EQ(Live(1).yStart, 16.0);
  EXPECT_EQ(Live(1).anchorStart, kAnchorCenter);
}

TEST_F(PictureShowTest, PatternsBeyondTheCellsReportAndKeepTheTransition) {
  PictureShowArgs args = At(0, 0, 20);
  args.splitX = 2;
  args.splitY = 2;
  args.pattern = 4;
  ShowPictures(1, 1, "quad.png", args, false);
  EXPECT_TRUE(ErrorReport_Entries().empty());
  EXPECT_EQ(Live(1).remainingFrames, 20);
  args.pattern = 5;
  args.frames = 50;
  ShowPictures(1, 1, "quad.png", args, false);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ReportLine(0, 0),
            FormatMessageUtf8(L(u"\uFF74\uFF97\uFF70【ピクチャ】パターン番号が大きすぎます\uFF01 >ID%d パターン%d(Max%d)").c_str(),
                              1, 5, 4));
  EXPECT_EQ(Live(1).pattern, 5);
  EXPECT_EQ(Live(1).remainingFrames, 19);  // one frame passed, the 50 never set
  EXPECT_EQ(Live(1).totalFrames, 20);
}

TEST_F(PictureShowTest, ChangingFilesLetsTheOldOneGo) {
  ShowPictures(1, 1, "pic.png", At(0, 0), false);
  ShowPictures(1, 1, "pic.png", At(0, 0), false);
  EXPECT_TRUE(LivePictureImageCache().releaseCandidates.empty());
  ShowPictures(1, 1, "quad.png", At(0, 0), false);
  EXPECT_EQ(LivePictureImageCache().releaseCandidates, (std::set<std::string>{"pic.png"}));
  // Another picture taking the file back keeps it.
  ShowPictures(2, 2, "pic.png", At(0, 0), false);
  EXPECT_TRUE(LivePictureImageCache().releaseCandidates.empty());
  // A string show lets its file go too.
  ShowStringPictures(2, 2, "hello", At(0, 0));
  EXPECT_EQ(LivePictureImageCache().releaseCandidates, (std::set<std::string>{"pic.png"}));
  EXPECT_EQ(Live(2).fileName, "");
  EXPECT_EQ(Live(2).graph, 0);
}

TEST_F(PictureShowTest, AMovieStartsFromItsBeginningAtEveryShow) {
  folder_.WriteFile("Data/clip.ogv", "MOV 32x32");
  ShowPictures(1, 1, "clip.ogv", At(0, 0), false);
  const std::string g = std::to_string(Live(1).graph);
  graphics_.Clear();
  ShowPictures(1, 1, "clip.ogv", At(0, 0), false);
  EXPECT_EQ(graphics_.journal,
            (std::vector<std::string>{"PlayMovie " + g, "SeekMovie " + g + " 0", "PlayMovie " + g}));
}

TEST_F(PictureShowTest, StringShowsFadeInEveryTimeAndTakeTheirMeasuredSize) {
  ShowStringPictures(1, 1, "AB", At(30, 40, 0));
  Game_Picture& p = Live(1);
  EXPECT_EQ(p.isString, 1);
  EXPECT_EQ(p.opacity, 255);
  EXPECT_EQ(p.remainingFrames, 0);  // shown at full opacity at once
  EXPECT_EQ(p.textBox.sourceText, "AB");
  EXPECT_EQ(p.textBox.originX, 30.0f);
  EXPECT_EQ(p.textBox.speed, 60.0);
  EXPECT_GT(p.cellWidth, 0);
  EXPECT_EQ(p.cellWidthStart, p.cellWidth);
  EXPECT_GT(p.cellHeight, 0);
  const std::int32_t width = p.cellWidth;
  // The same text again fades in again; a longer one is laid out anew.
  ShowStringPictures(1, 1, "AB", At(30, 40, 10));
  EXPECT_EQ(p.opacityStart, 0);
  EXPECT_EQ(p.xStart, 30.0);
  ShowStringPictures(1, 1, "ABCD", At(30, 40, 10));
  EXPECT_EQ(p.cellWidth, 2 * width);
}

// A free-form show of a picture that shows a 64 x 32 image at (10, 20)
// starts its corners there.
TEST_F(PictureShowTest, FreeFormShowsStartWhereThePictureShows) {
  ShowPictures(1, 1, "quad.png", At(10, 20), false);
  Game_Picture& p = Live(1);
  PictureShowArgs args = At(0, 0, 10);
  const std::int32_t corners[2][4] = {{0, 100, 0, 100}, {0, 0, 80, 80}};
  for (int i = 0; i < 4; ++i) {
    args.cornerX[i] = corners[0][i];
    args.cornerY[i] = corners[1][i];
  }
  args.angle = 450;
  args.zoomX = 300;
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 312;
  ShowPicturesFreeForm(1, 1, "pic.png", args);
  EXPECT_EQ(p.freeForm, 1);
  EXPECT_EQ(p.isWindow, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.cornerX[i], corners[0][i]);
    EXPECT_EQ(p.cornerY[i], corners[1][i]);
  }
  EXPECT_EQ(p.cornerXStart[1], 74.0);
  EXPECT_EQ(p.cornerYStart[2], 52.0);
  EXPECT_EQ(p.angle, 0);  // newer data shows free forms unrotated
  EXPECT_EQ(p.zoomX, 100.0);

  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 311;
  ShowPicturesFreeForm(2, 2, "pic.png", args);
  EXPECT_EQ(Live(2).angle, 450);
  EXPECT_EQ(Live(2).angleStart, 450);
  EXPECT_EQ(Live(2).cornerXStart[3], 100.0);  // a new picture starts at its corners
}

TEST_F(PictureShowTest, DelayedShowsQueueTheirValuesAndRunLater) {
  PictureShowArgs args = At(11, 12, 13);
  args.splitX = 2;
  args.splitY = 3;
  args.pattern = 4;
  args.opacity = 5;
  args.anchorWord = 0x106;
  args.zoomX = 7;
  args.zoomY = 8;
  args.angle = 9;
  args.anchor = 1;
  args.colour = 0x1000000;
  args.delay = 10;
  args.relative = true;
  for (int i = 0; i < 4; ++i) {
    args.cornerX[i] = 20 + i;
    args.cornerY[i] = 30 + i;
  }
  ShowPictures(1, 1, "pic.png", args, false);
  ShowPictures(1, 1, "<SQUARE>", args, true);
  ShowStringPictures(1, 1, "text", args);
  ShowPicturesFreeForm(1, 1, "quad.png", args);
  const Game_Picture& p = Live(1);
  EXPECT_EQ(p.graph, 0);
  EXPECT_EQ(p.unloaded, 1);
  EXPECT_TRUE(p.fileName.empty());
  const std::vector<std::vector<std::int32_t>> expected = {
      {10, 0, 2, 3, 11, 12, 4, 5, 0x106, 13, 7, 8, 9, 1, 0x1000000, 1},
      {10, 4, 2, 3, 11, 12, 4, 5, 0x106, 13, 7, 8, 9, 1, 0x1000000, 1},
      {10, 1, 11, 12, 4, 5, 0x106, 13, 7, 8, 9, 1, 0x1000000, 1},
      {10, 5, 2, 3, 20, 30, 21, 31, 22, 32, 23, 33, 4, 5, 0x106, 13, 7, 8, 9, 1, 0x1000000, 1},
  };
  EXPECT_EQ(p.queuedArgs, expected);
  EXPECT_EQ(p.queuedTexts, (std::vector<std::vector<std::string>>{{"pic.png"}, {"<SQUARE>"}, {"text"}, {"quad.png"}}));

  // Run when due: the stored values with no delay.
  Game_Picture& live = Live(1);
  ASSERT_TRUE(RunQueuedShow(live, live.queuedArgs[0], live.queuedTexts[0]));
  EXPECT_EQ(live.fileName, "pic.png");
  EXPECT_EQ(live.mapLinked, 1);
  EXPECT_EQ(live.x, 11.0);
  EXPECT_EQ(live.cellGraphs.size(), 6u);
  EXPECT_EQ(live.queuedArgs.size(), 4u);  // removing the entry is the caller's
  ASSERT_TRUE(RunQueuedShow(live, live.queuedArgs[3], live.queuedTexts[3]));
  EXPECT_EQ(live.freeForm, 1);
  EXPECT_FALSE(RunQueuedShow(live, {10, 2, 0}, {""}));                  // a move is not a show
  EXPECT_FALSE(RunQueuedShow(live, {10, 0, 1, 1}, {"pic.png"}));       // too short
}

TEST_F(PictureShowTest, ReleasingTheFilteredImagePutsTheSharedOneBack) {
  Game_Picture p;
  p.filteredGraph = 500;
  p.unfilteredGraph = 100;
  p.graph = 500;
  p.cellGraphs = {501, 502};
  p.unfilteredCellGraphs = {101, 102};
  p.filterList = {{1, 2}};
  p.ReleaseFilteredGraph();
  EXPECT_EQ(graphics_.Calls("DeleteGraph"),
            (std::vector<std::string>{"DeleteGraph 501", "DeleteGraph 502", "DeleteGraph 500"}));
  EXPECT_EQ(p.graph, 100);
  EXPECT_EQ(p.cellGraphs, (std::vector<std::int32_t>{101, 102}));
  EXPECT_EQ(p.filteredGraph, -1);
  EXPECT_EQ(p.unfilteredGraph, -1);
  EXPECT_TRUE(p.filterList.empty());
  graphics_.Clear();
  p.ReleaseFilteredGraph();
  EXPECT_TRUE(graphics_.journal.empty());
}
