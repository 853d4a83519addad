#include <cstdint>
#include <string>
#include <vector>

#include "PictureTestSupport.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Support/RecordingPictureEffectGraphics.h"

using namespace GameRuntime;

namespace {

using Lines = std::vector<std::string>;

class PictureEffectTest : public PictureTestBase {
 protected:
  testsupport::RecordingPictureEffectGraphics graphics_;

  // An image of 64 x 32 cut into two cells of 32 x 32 (graphs 8 and 9).
  static Game_Picture Image(std::int32_t number = 1) {
    Game_Picture p;
    p.number = number;
    p.unloaded = 0;
    p.graph = 7;
    p.imageWidth = 64;
    p.imageHeight = 32;
    p.splitX = 2;
    p.cellWidth = p.cellHeight = 32;
    p.cellGraphs = {8, 9};
    return p;
  }

  static std::vector<std::int32_t> Numbers() {
    std::vector<std::int32_t> numbers;
    for (const Game_Picture& p : LivePictures().pictures) numbers.push_back(p.number);
    return numbers;
  }
};

// Durations come at 60 frames a second and are divided by N when above
// 1; colour parameters become channels p / 2 + 100 within 0..200.
TEST_F(PictureEffectTest, DurationsAndColours) {
  struct Case {
    std::int32_t n, p1, p2, p3, duration;
    std::int32_t red, green, blue, frames;
  };
  const Case cases[] = {
      {2, 200, 0, 0, 30, 200, 100, 100, 15},
      {1, -200, 1, 300, 1, 0, 100, 200, 1},
      {2, -1, -2, -3, 3, 100, 99, 99, 1},
      {2, -202, 0, 0, 1, 0, 100, 100, 1},
      {3, 0, 0, 0, 0, 100, 100, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p1 << " " << c.p2 << " " << c.p3 << " over " << c.duration);
    FrameTiming().framesPerUpdate = c.n;
    Game_Picture p = Image();
    p.ApplyEffect(0, c.p1, c.p2, c.p3, c.duration);
    EXPECT_EQ(p.effects.flashColor, c.red * 65536 + c.green * 256 + c.blue);
    EXPECT_EQ(p.effects.flashFrames, c.frames);
    EXPECT_EQ(p.effects.flashRemaining, c.frames);
  }
}

// A new tone, shift or pivot zoom starts from the value the running one
// has reached.
TEST_F(PictureEffectTest, TimedEffectsRestartFromWhereTheyStand) {
  Game_Picture p = Image();
  p.ApplyEffect(1, -200, -200, -200, 60);
  p.ApplyEffect(2, 100, -40, 0, 10);
  p.ApplyEffect(4, 10, 20, 200, 10);
  EXPECT_EQ(p.effects.pointScaleXStart, 10);  // no zoom showed: the pivot jumps
  for (int i = 0; i < 5; ++i) p.StepFrame();
  p.ApplyEffect(2, 0, 0, 0, 10);
  p.ApplyEffect(4, 30, 40, 100, 10);
  EXPECT_EQ(p.effects.offsetXStart, 50);
  EXPECT_EQ(p.effects.offsetYStart, -20);
  EXPECT_EQ(p.effects.pointScaleRateStart, 150);
  EXPECT_EQ(p.effects.pointScaleXStart, 10);  // mid-zoom: the pivot goes on from where it is
  EXPECT_EQ(p.effects.pointScaleX, 30);
  for (int i = 0; i < 25; ++i) p.StepFrame();
  p.ApplyEffect(1, 200, 200, 200, 60);
  EXPECT_EQ(p.effects.toneColorStart, 0x323232);  // 50 each: half-way from 100 to 0
  EXPECT_EQ(p.effects.toneColor, 0xC8C8C8);
}

// The first filter makes the private drawable copy and cuts its cells;
// each filter kind then runs on that copy.
TEST_F(PictureEffectTest, FiltersRunOnAPrivateCopy) {
  Game_Picture p = Image();
  p.ApplyEffect(23, 10, 0, 0, 0);
  const Lines prepared = {"Drawable 64 32 1 -> 500",
                          "Target 500",
                          "Blend 14 255",
                          "Tint 255 255 255",
                          "Draw 0 0 7",
                          "Target -2",
                          "SubGraph 0 0 32 32 500 -> 501",
                          "SubGraph 32 0 32 32 500 -> 502",
                          "Gauss 500 16 1100"};
  EXPECT_EQ(graphics_.journal, prepared);
  EXPECT_EQ(p.graph, 500);
  EXPECT_EQ(p.filteredGraph, 500);
  EXPECT_EQ(p.unfilteredGraph, 7);
  EXPECT_EQ(p.unfilteredCellGraphs, (std::vector<std::int32_t>{8, 9}));
  EXPECT_EQ(p.cellGraphs, (std::vector<std::int32_t>{501, 502}));

  struct Case {
    std::int32_t kind, p1, p2, p3, duration;
    const char* call;
  };
  const Case cases[] = {
      {23, 20, 0, 0, 0, "Gauss 500 32 3360"},
      {23, 7, 0, 0, 0, "Gauss 500 8 560"},
      {23, -3, 0, 0, 0, "Gauss 500 8 0"},
      {21, 190, 50, -20, 0, "Hsb 500 0 -170 50 -20"},
      {21, 540, 0, 0, 0, "Hsb 500 0 -180 0 0"},
      {21, -270, 0, 0, 0, "Hsb 500 0 90 0 0"},
      {21, -181, 0, 0, 0, "Hsb 500 0 179 0 0"},
      {21, -180, 0, 0, 0, "Hsb 500 0 -180 0 0"},
      {21, -900, 0, 0, 0, "Hsb 500 0 -180 0 0"},
      {22, 400, 1, 2, 0, "Hsb 500 1 40 1 2"},
      {22, 450, 0, 0, 0, "Hsb 500 1 90 0 0"},
      {22, -90, 0, 0, 0, "Hsb 500 1 270 0 0"},
      {22, 360, 0, 0, 0, "Hsb 500 1 0 0 0"},
      {22, 359, 0, 0, 0, "Hsb 500 1 359 0 0"},
      {24, 0, 0, 0, 0, "Invert 500"},
      {26, -5, 300, 10, 20, "Level 500 0 255 100 10 20"},
  };
  for (const Case& c : cases) {
    graphics_.journal.clear();
    p.ApplyEffect(c.kind, c.p1, c.p2, c.p3, c.duration);
    EXPECT_EQ(graphics_.journal, Lines{c.call});
  }
  ASSERT_EQ(p.filterList.size(), 1u + std::size(cases));
  EXPECT_EQ(p.filterList.back(), (std::vector<std::int32_t>{5, -5, 300, 10, 20}));

  // A reset of the effects leaves filters, movie settings and mask marks.
  p.movieRate = 50;
  p.maskMode = 1;
  p.effectActive[1] = 1;
  p.ApplyEffect(17, 200, 0, 0, 10);
  p.ApplyEffect(25, 0, 0, 0, 0);
  EXPECT_EQ(p.effects.pulseRemaining, 0);
  EXPECT_EQ(p.effects.toneColor, 0x646464);
  EXPECT_EQ(p.effectActive[1], 0);
  EXPECT_EQ(p.filterList.size(), 1u + std::size(cases));
  EXPECT_EQ(p.movieRate, 50);
  EXPECT_EQ(p.maskMode, 1);
}

// Strings, shapes and movies are never filtered; a cut-out picture gets
// one cell of the whole image, a window nine; a failed drawable graph
// leaves the image unfiltered.
TEST_F(PictureEffectTest, FilterScreensByKindOfPicture) {
  Game_Picture text = Image(), shape = Image(), movie = Image();
  text.isString = 1;
  shape.shapeKind = 0;
  movie.isMovie = 1;
  for (Game_Picture* p : {&text, &shape, &movie}) {
    p->ApplyEffect(24, 0, 0, 0, 0);
    EXPECT_TRUE(p->filterList.empty());
    EXPECT_EQ(p->graph, 7);
  }
  EXPECT_TRUE(graphics_.journal.empty());

  Game_Picture cut = Image();
  cut.cutActive = 1;
  cut.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_EQ(graphics_.journal[6], "SubGraph 0 0 64 32 500 -> 501");
  EXPECT_EQ(cut.cellGraphs.size(), 1u);

  Game_Picture window = Image();
  window.isWindow = 1;
  window.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_EQ(window.cellGraphs.size(), 9u);

  graphics_.failDrawable = true;
  Game_Picture failed = Image();
  graphics_.journal.clear();
  failed.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_EQ(failed.filteredGraph, -1);
  EXPECT_EQ(failed.graph, 7);
  EXPECT_EQ(graphics_.journal, (Lines{"Drawable 64 32 1 -> -1"}));
}

// Under the software renderer a capture is copied without alpha; its old
// cells are kept to come back unfiltered. An image file is left alone until
// its private copy can be loaded.
TEST_F(PictureEffectTest, SoftwareModeFilterScreens) {
  SoftModeInForce() = 1;
  Game_Picture capture = Image();
  capture.captureKind = 2;
  capture.ApplyEffect(24, 0, 0, 0, 0);
  const Lines expected = {"Drawable 64 32 0 -> 500", "Target 500", "Blend 0 255", "Tint 255 255 255", "Draw 0 0 7",
                          "Target -2", "SubGraph 0 0 32 32 500 -> 501", "SubGraph 32 0 32 32 500 -> 502",
                          "Invert 500"};
  EXPECT_EQ(graphics_.journal, expected);
  EXPECT_EQ(capture.unfilteredCellGraphs, (std::vector<std::int32_t>{8, 9}));

  graphics_.journal.clear();
  Game_Picture image = Image();
  image.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_TRUE(graphics_.journal.empty());
  EXPECT_EQ(image.graph, 7);
  EXPECT_EQ(image.filterList.size(), 1u);
}

TEST_F(PictureEffectTest, MovieKinds) {
  struct Case {
    std::int32_t kind, p1, bgmVolume;
    Lines calls;
  };
  const Case cases[] = {
      {18, 150, 100, {"Rate 7 1.5", "Play 7 1 0"}},
      {18, 0, 100, {"Pause 7"}},
      {19, 1234, 100, {"Seek 7 1234"}},
      {20, 100, 100, {"Volume 10000 7"}},
      {20, 0, 100, {"Volume 0 7"}},
      {20, 50, 100, {"Volume 8750 7"}},  // 10000 - 50^3 / 100
      {20, 100, 50, {"Volume 8750 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.p1);
    graphics_.journal.clear();
    LiveSystemState().values[100] = c.bgmVolume;
    Game_Picture p = Image();
    p.ApplyEffect(c.kind, c.p1, 0, 0, 0);
    EXPECT_EQ(graphics_.journal, c.calls);
    if (c.kind == 18) {
      EXPECT_EQ(p.movieRate, c.p1);
      EXPECT_EQ(p.moviePlaying, c.p1 > 0 ? 1 : 0);
    }
    if (c.kind == 19) EXPECT_EQ(p.moviePosition, c.p1);
    if (c.kind == 20) EXPECT_EQ(p.movieVolume, c.p1);
  }
}

// Effects reach exactly the pictures numbered within the range; the mask
// marks too, over any range.
TEST_F(PictureEffectTest, RangesAndMaskMarks) {
  for (std::int32_t number : {1, 3, 5, 7}) AddPicture(number);
  ApplyPictureEffect(3, 5, 0, 200, 0, 0, 10);
  std::vector<std::int32_t> flashed;
  for (const Game_Picture& p : LivePictures().pictures) flashed.push_back(p.effects.flashFrames);
  EXPECT_EQ(flashed, (std::vector<std::int32_t>{0, 10, 10, 0}));

  ApplyPictureEffect(2, 6, kEffectMaskOn, 0, 0, 0, 0);
  std::vector<std::int32_t> marks;
  for (const Game_Picture& p : LivePictures().pictures) marks.push_back(p.maskMode);
  EXPECT_EQ(marks, (std::vector<std::int32_t>{0, 1, 1, 0}));
  ApplyPictureEffect(-2147483647, 2147483646, kEffectMaskOff, 0, 0, 0, 0);
  for (const Game_Picture& p : LivePictures().pictures) EXPECT_EQ(p.maskMode, 0);

  // Unknown kinds change nothing.
  ApplyPictureEffect(1, 7, 28, 1, 1, 1, 1);
  ApplyPictureEffect(1, 7, 1000, 1, 1, 1, 1);
  EXPECT_EQ(LivePictures().pictures[0].effects.flashFrames, 0);
}

// Copying 5 to 10..12 while 11 exists: three copies, the old 11 erased
// behind the new one so that the list stays in number order.
TEST_F(PictureEffectTest, CopyToARange) {
  AddPicture(5);
  AddPicture(11).graph = 40;
  Game_Picture& source = LivePictures().pictures[0];
  source.graph = 7;
  source.effects.toneColor = 0x010203;
  source.filterList = {{3, 0, 0, 0, 0}};
  const std::vector<std::vector<std::int32_t>> filters = source.filterList;
  CurrentMap().mapId = 2;
  CurrentPosition = {3, 4, 17};

  ApplyPictureEffect(10, 12, kEffectCopy, 5, 0, 0, 0);
  // The old 11 gives its place to the copy at once.
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{5, 10, 11, 12}));
  const std::vector<Game_Picture>& list = LivePictures().pictures;
  for (std::size_t i : {1u, 2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].graph, 7);
    EXPECT_EQ(list[i].effects.toneColor, 0x010203);
    EXPECT_EQ(list[i].filterList, filters);
    EXPECT_EQ(list[i].erased, 0);
    EXPECT_EQ(list[i].shownMapId, 2);
    EXPECT_EQ(list[i].shownMapEvent, 3);
    EXPECT_EQ(list[i].shownCommonEvent, 4);
    EXPECT_EQ(list[i].shownLine, 17);
  }
  EXPECT_EQ(list[0].erased, 0);
  EXPECT_EQ(LivePictures().FindPictureIndex(12), 3);

  // A picture copied onto itself alone changes nothing; a missing source
  // changes nothing.
  ApplyPictureEffect(5, 5, kEffectCopy, 5, 0, 0, 0);
  ApplyPictureEffect(20, 21, kEffectCopy, 6, 0, 0, 0);
  EXPECT_EQ(Numbers().size(), 4u);
}

TEST_F(PictureEffectTest, MoveToARangeAndAtTheTopOfTheNumbers) {
  AddPicture(5).graph = 7;
  ApplyPictureEffect(7, 7, kEffectMove, 5, 0, 0, 0);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(LivePictures().pictures[0].erased, 1);
  EXPECT_EQ(LivePictures().pictures[1].erased, 0);
  EXPECT_EQ(LivePictures().pictures[1].graph, 7);

  // The range's numbers are worked out without wrapping.
  ApplyPictureEffect(2147483646, 2147483647, kEffectCopy, 7, 0, 0, 0);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{5, 7, 2147483646, 2147483647}));
}

// A copy of a filtered picture makes its own filtered copy from the
// unfiltered image rather than filtering the source's filtered one again.
TEST_F(PictureEffectTest, CopyOfAFilteredPictureFiltersItsOwnCopy) {
  Game_Picture& source = AddPicture(5);
  source = Image(5);
  source.ApplyEffect(24, 0, 0, 0, 0);
  ASSERT_EQ(source.graph, 500);
  graphics_.journal.clear();
  ApplyPictureEffect(6, 6, kEffectCopy, 5, 0, 0, 0);
  const Game_Picture& copy = LivePictures().pictures[1];
  EXPECT_EQ(graphics_.journal[4], "Draw 0 0 7");
  EXPECT_EQ(graphics_.journal.back(), "Invert 503");
  EXPECT_EQ(copy.graph, 503);
  EXPECT_EQ(copy.unfilteredGraph, 7);
  EXPECT_EQ(copy.unfilteredCellGraphs, (std::vector<std::int32_t>{8, 9}));
  EXPECT_EQ(copy.filterList.size(), 1u);
}

}  // namespace
