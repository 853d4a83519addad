/*
 * Checks the numbers that GetCurrentValue reports for a picture, each chosen by an index:
 * position, size, motion, visibility, text and movie progress, and whether the mouse is over it. A
 * test sets the record's fields, and where needed the shared map, mouse, version or graphics
 * state, then asks for values and compares them with results worked out by hand. Values in motion
 * lie between a start field and its target, according to the frames remaining out of the total.
 */
#include <functional>
#include <string>

#include "PictureDrawTestSupport.h"

namespace {

TEST_F(PictureDrawTest, CurrentValuesOfAPictureHalfWayThroughAMove) {
  Game_Picture p = Image(100, 40);
  p.xStart = 0;
  p.pattern = 3;
  p.opacity = 200;
  p.opacityStart = 0;
  p.angle = 300;
  p.zoomX = 140;
  p.zoomY = 150;
  // With 10 of 20 frames left each moving value stands midway: opacity between 0 and 200 reads
  // 100, and zoom x between 100 and 140 reads 120.
  p.totalFrames = 20;
  p.remainingFrames = 10;
  // Indexes 2 and 3 give an image's size without its zoom, so they stay at 40 and 20. The value -1
  // means that the index does not apply: 10 needs a string, 13 and 20 need a free-form picture,
  // and 23 and -1 select nothing.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 50}, {1, 40},  {2, 40},   {3, 20},   {4, 3},   {5, 100}, {6, 150}, {7, 120},
      {9, 1},  {10, -1}, {11, 120}, {12, 125}, {13, -1}, {20, -1}, {23, -1}, {-1, -1},
  };
  for (const auto& [index, value] : cases) EXPECT_EQ(p.GetCurrentValue(index), value) << index;

  // Zoom reads zoom y when zoom x is exactly 100.
  p.zoomX = p.zoomXStart = 100;
  // Zoom y is still half-way from 100 to 150, which gives 125.
  EXPECT_EQ(p.GetCurrentValue(7), 125);

  // A window's size is its own, zoomed.
  p.isWindow = 1;
  p.splitX = 100;
  p.splitY = 60;
  SetZoom(p, 150, 50);
  // For a window splitX and splitY hold the width and height: 100 at 150 percent gives 150, and 60
  // at 50 percent gives 30.
  EXPECT_EQ(p.GetCurrentValue(2), 150);
  EXPECT_EQ(p.GetCurrentValue(3), 30);
}

TEST_F(PictureDrawTest, AFadingPictureCountsAsShownUntilItsLastFrame) {
  Game_Picture p = Image(0, 0);
  p.erasing = 1;
  p.remainingFrames = 1;
  EXPECT_EQ(p.GetCurrentValue(9), 1);
  p.remainingFrames = 0;
  EXPECT_EQ(p.GetCurrentValue(9), 0);
  // Clearing erasing first shows that the erased flag hides a picture by itself, with no fade
  // involved.
  p.erasing = 0;
  p.erased = 1;
  EXPECT_EQ(p.GetCurrentValue(9), 0);
}

TEST_F(PictureDrawTest, FreeFormCornersAndTheirMeanFollowTheMotionAndTheMap) {
  Game_Picture p = Image(0, 0);
  p.freeForm = 1;
  // The target corners average 30 across and 26.5 down. The motion adds 10 to the first, so index
  // 0 reads 40, and index 1 drops the fraction and reads 26. Indexes 13 to 20 give x and y in turn
  // for each corner.
  const double xs[4] = {10, 50, 8, 52}, ys[4] = {10, 12, 40, 44};
  for (int i = 0; i < 4; ++i) {
    p.cornerX[i] = xs[i];
    p.cornerXStart[i] = xs[i] + 20;
    p.cornerY[i] = p.cornerYStart[i] = ys[i];
  }
  p.totalFrames = 2;
  p.remainingFrames = 1;
  // Half-way the corners stand 10 to the right of their targets.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 40},  {1, 26},  {13, 20}, {14, 10}, {15, 60},
                                                         {16, 12}, {17, 18}, {18, 40}, {19, 62}, {20, 44}};
  for (const auto& [index, value] : cases) EXPECT_EQ(p.GetCurrentValue(index), value) << index;

  p.mapLinked = 1;
  // A scrollX of 400 shifts a map-linked picture 100 to the left, so the mean goes from 40 to -60
  // and the first corner from 20 to -80. The y values do not change.
  CurrentMap().scrollX = 400;
  EXPECT_EQ(p.GetCurrentValue(0), -60);
  EXPECT_EQ(p.GetCurrentValue(13), -80);
  EXPECT_EQ(p.GetCurrentValue(14), 10);
}

TEST_F(PictureDrawTest, AStringCountsAsRevealedAFramePastItsEnd) {
  struct Case {
    double revealed;
    std::int32_t uncounted;
    std::int32_t expected;
  };
  // Four bytes at 60 units a second: a frame reveals 2 units.
  const Case cases[] = {{3.9, 0, 0}, {4.9, 0, 0}, {5.0, 0, 1}, {4.9, 1, 1}, {3.9, 1, 0}};
  // Reaching the end of the text is not enough: with all four bytes counted, 4.9 still gives 0 and
  // 5.0 gives 1. An uncounted byte shortens the text by one unit, so 4.9 is then sufficient.
  for (const Case& c : cases) {
    Game_Picture p = Image(0, 0);
    p.isString = 1;
    p.textBox.workingText = "ABCD";
    p.textBox.speed = 60;
    p.textBox.revealed = c.revealed;
    p.textBox.uncountedBytes = c.uncounted;
    EXPECT_EQ(p.GetCurrentValue(10), c.expected) << c.revealed << " " << c.uncounted;
  }
}

TEST_F(PictureDrawTest, APausedMovieNearItsEndReportsItsLength) {
  // The frame time is in microseconds and the reported length in milliseconds: 33333 * 300 / 1000
  // gives 9999 once the fraction is dropped.
  graphics_.movieFrameTime = 33333;
  graphics_.movieFrames = 300;
  struct Case {
    std::int32_t playing, position, expected;
  };
  // A paused movie 24 or less from the end reports the full length, so 9975 becomes 9999 while
  // 9974, which is 25 away, stays. A playing movie at 9990 keeps its real position.
  const Case cases[] = {{0, 9990, 9999}, {0, 9975, 9999}, {0, 9974, 9974}, {1, 9990, 9990}, {0, 12000, 9999}};
  for (const Case& c : cases) {
    Game_Picture p = Image(0, 0);
    p.moviePlaying = c.playing;
    graphics_.graphs[kCell].movie = true;
    graphics_.graphs[kCell].time = c.position;
    EXPECT_EQ(p.GetCurrentValue(21), c.expected) << c.playing << " " << c.position;
    EXPECT_EQ(p.GetCurrentValue(22), 9999);
  }
  // Without a frame time the length comes to nothing and the position
  // stands as it is.
  graphics_.movieFrameTime = 0;
  Game_Picture p = Image(0, 0);
  p.moviePlaying = 0;
  graphics_.graphs[kCell].movie = true;
  graphics_.graphs[kCell].time = 40;
  // The position 40 is already past a length of 0. It must not be replaced by that length, as
  // happens to 12000 when the length is known.
  EXPECT_EQ(p.GetCurrentValue(21), 40);
  EXPECT_EQ(p.GetCurrentValue(22), 0);
}

TEST_F(PictureDrawTest, TheMouseIsTestedAgainstThePictureAsDrawn) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::function<void(Game_Picture&)> setUp;
    std::int32_t mouseX, mouseY;
    std::int32_t over;
  };
  const auto plain = [](Game_Picture&) {};
  // Angles count tenths of a degree, so 900 is a quarter turn.
  const auto turned = [](Game_Picture& p) { SetAngle(p, 900); };
  const auto zoomed = [](Game_Picture& p) { SetZoom(p, 200, 200); };
  const auto diamond = [](Game_Picture& p) {
    p.freeForm = 1;
    // Corners run top, right, left, bottom here, so the outline joins 0, 1, 3 and 2. The point
    // (10, 10) is inside the 100 x 100 bounding box but outside the diamond.
    const double xs[4] = {50, 100, 0, 50}, ys[4] = {0, 50, 50, 100};
    for (int i = 0; i < 4; ++i) {
      p.cornerX[i] = p.cornerXStart[i] = xs[i];
      p.cornerY[i] = p.cornerYStart[i] = ys[i];
    }
  };
  // A 40 x 20 picture at (100, 80); turned a quarter about (120, 90) it
  // covers 110-130 across and 70-110 down.
  const Case cases[] = {
      {"top-left corner", 10000, plain, 100, 80, 1},
      {"bottom-right corner", 10000, plain, 140, 100, 1},
      {"right of the right edge", 10000, plain, 141, 100, 0},
      {"left of the left edge", 10000, plain, 99, 90, 0},
      {"above the top edge", 10000, plain, 120, 79, 0},
      {"zoomed, inside the far corner", 10000, zoomed, 179, 119, 1},
      {"zoomed, right of it", 10000, zoomed, 181, 90, 0},
      {"turned, above the unturned picture", 10000, turned, 120, 72, 1},
      {"turned, inside the left strip", 10000, turned, 111, 90, 1},
      {"turned, in the unturned picture only", 10000, turned, 105, 90, 0},
      {"turned, older data tests unturned", 229, turned, 105, 90, 1},
      {"turned, older data above it", 229, turned, 120, 72, 0},
      {"turned and zoomed", 10000,
       [](Game_Picture& p) {
         // Zoom grows the picture from its top-left corner to 80 x 40, which puts the centre at
         // (140, 100). Turned about that point it covers 120-160 across and 60-140 down, so (140,
         // 62) is inside.
         SetAngle(p, 900);
         SetZoom(p, 200, 200);
       },
       140, 62, 1},
      {"turned and zoomed, outside", 10000,
       [](Game_Picture& p) {
         // The point (110, 100) would be inside the zoomed picture before the turn, but lies left
         // of 120 after it.
         SetAngle(p, 900);
         SetZoom(p, 200, 200);
       },
       110, 100, 0},
      {"mirrored", 10000, [](Game_Picture& p) { SetZoom(p, -100, 100); }, 80, 90, 1},
      {"free form, inside", 10000, diamond, 50, 40, 1},
      {"free form, near its right corner", 10000, diamond, 90, 50, 1},
      {"free form, on a corner", 10000, diamond, 50, 0, 1},
      {"free form, in the bounding box only", 10000, diamond, 10, 10, 0},
      {"free form, older data tests the bounding box", 229, diamond, 10, 10, 1},
      {"erased", 10000, [](Game_Picture& p) { p.erased = 1; }, 110, 90, 0},
      {"turned on a scrolled map", 10000,
       [](Game_Picture& p) {
         SetAngle(p, 900);
         p.mapLinked = 1;
         // The scroll moves the turned picture 100 to the left, to 10-30 across, so x 20 is
         // inside.
         CurrentMap().scrollX = 400;
       },
       20, 72, 1},
  };
  for (const Case& c : cases) {
    SetVersion(c.version);
    // The map is shared between cases, so a scroll set by one case has to be undone before the
    // setUp of the next.
    CurrentMap().scrollX = 0;
    Game_Picture p = Image(100, 80);
    c.setUp(p);
    InputState().mouseX = c.mouseX;
    InputState().mouseY = c.mouseY;
    EXPECT_EQ(p.GetCurrentValue(8), c.over) << c.name;
  }
}

}  // namespace
