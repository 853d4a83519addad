#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "MapTestSupport.h"
#include "Runtime/Shell/FrameTiming.h"

namespace {

// A map of 40 x 30 tiles of 32 pixels on a 640 x 480 screen: a row is 5120
// quarter pixels, a column 3840; the largest scroll positions are 2560 and
// 1920.
class MapScrollTest : public MapTest {
 protected:
  static Game_Map& Field() { return LoadMap(40, 30, {}); }
};

TEST_F(MapScrollTest, StartScrollDirectionsAndSteps) {
  struct StartCase {
    std::int32_t dx, dy, speed;
    std::int32_t directionX, directionY, stepX, stepY;
  };
  const StartCase cases[] = {
      {0, 0, 3, 4, 8, 1, 1},        {100000, 0, 0, 6, 8, 2, 1},      {100000, 0, 7, 6, 8, 256, 1},
      {100000, 0, 9, 6, 8, 512, 1}, {100000, 0, 15, 6, 8, 32768, 1}, {0, -100000, 1, 4, 8, 1, 4},
      {300, 400, 2, 6, 2, 4, 6},                                     // 4.8 and 6.4, truncated
      {-300, 400, 2, 4, 2, 4, 6},   {12800, 0, 8, 6, 8, 819200, 1},  // speed 8: 12800 x 32 x 2
  };
  Game_Map& map = Field();
  for (const StartCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " speed " << c.speed);
    map.StartScroll(c.dx, c.dy, c.speed);
    EXPECT_EQ(map.scrollDirectionX, c.directionX);
    EXPECT_EQ(map.scrollDirectionY, c.directionY);
    EXPECT_EQ(map.remainingScrollX, c.dx < 0 ? -c.dx : c.dx);
    EXPECT_EQ(map.remainingScrollY, c.dy < 0 ? -c.dy : c.dy);
    EXPECT_EQ(map.scrollStepX, c.stepX);
    EXPECT_EQ(map.scrollStepY, c.stepY);
  }
}

// A diagonal scroll moves each axis by its own step and ends each axis on
// its exact distance; the frames per update do not change the step.
TEST_F(MapScrollTest, DiagonalScrollFrameByFrame) {
  Game_Map& map = Field();
  FrameTiming().framesPerUpdate = 2;
  map.StartScroll(300, 400, 2);
  const std::vector<std::pair<int, std::pair<std::int32_t, std::int32_t>>> expected = {
      {1, {4, 6}},      {2, {8, 12}},     {66, {264, 396}}, {67, {268, 400}},
      {74, {296, 400}}, {75, {300, 400}}, {76, {300, 400}},
  };
  int frame = 0;
  for (const auto& [at, position] : expected) {
    while (frame < at) {
      map.Update();
      ++frame;
    }
    SCOPED_TRACE(frame);
    EXPECT_EQ(map.scrollX, position.first);
    EXPECT_EQ(map.scrollY, position.second);
  }
  EXPECT_EQ(map.remainingScrollX, 0);
  EXPECT_EQ(map.remainingScrollY, 0);

  map.StartScroll(0, 0, 5);  // nothing moves
  map.Update();
  EXPECT_EQ(map.scrollX, 300);
  EXPECT_EQ(map.scrollY, 400);
}

// Positions frame by frame at the edges of maps that loop and maps that do
// not.
TEST_F(MapScrollTest, ScrollEdgesTable) {
  struct EdgeCase {
    const char* name;
    std::int32_t width, height;
    bool loopX, loopY;
    std::int32_t startX, startY;
    std::int32_t dx, dy, speed;
    std::vector<std::pair<std::int32_t, std::int32_t>> positions;  // after each update
    std::int32_t pixelScale = 1;
  };
  const EdgeCase cases[] = {
      {"100 tiles right at speed 8 stop at the last position", 40, 30, false, false, 0, 0, 12800, 0, 8, {{2560, 0}}},
      {"a doubled 320 x 240 screen shows more of the map", 40, 30, false, false, 0, 0, 12800, 0, 8, {{3840, 0}}, 2},
      {"down at speed 8 stops at the last row", 40, 30, false, false, 0, 0, 0, 4000, 8, {{0, 1920}}},
      {"left past 0 stops at 0", 40, 30, false, false, 10, 0, -100, 0, 2, {{2, 0}, {0, 0}, {0, 0}}},
      {"left past 0 on a loop wraps", 40, 30, true, false, 10, 0, -100, 0, 2, {{2, 0}, {5114, 0}, {5106, 0}}},
      // A step longer than the whole map still lands inside it, where the
      // view follow and the drawing expect a looping axis's position.
      {"100 tiles left at speed 8 on a loop", 40, 30, true, false, 0, 0, -12800, 0, 8, {{2560, 0}}},
      {"80 tiles up at speed 8 on a loop", 40, 30, false, true, 0, 0, 0, -10240, 8, {{0, 1280}}},
      {"right on a loop stays unwrapped", 40, 30, true, false, 5116, 0, 100, 0, 2, {{5124, 0}, {5132, 0}}},
      {"up past 0 on a vertical loop wraps", 40, 30, false, true, 0, 8, 0, -100, 2, {{0, 0}, {0, 3832}}},
      {"a map narrower than the screen stays at 0", 10, 10, false, false, 0, 0, 400, 400, 2, {{0, 0}, {0, 0}}},
      {"the last step is cut to the distance left",
       40,
       30,
       false,
       false,
       0,
       0,
       20,
       0,
       2,
       {{8, 0}, {16, 0}, {20, 0}, {20, 0}}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PixelScale = c.pixelScale;
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    Game_Map& map = LoadMap(c.width, c.height, {});
    map.loopX = c.loopX;
    map.loopY = c.loopY;
    map.scrollX = c.startX;
    map.scrollY = c.startY;
    map.StartScroll(c.dx, c.dy, c.speed);
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      map.Update();
      EXPECT_EQ(map.scrollX, c.positions[i].first) << "after update " << i + 1;
      EXPECT_EQ(map.scrollY, c.positions[i].second) << "after update " << i + 1;
    }
  }
}

// Horizontal shake of power 2 and speed 4 for 4 frames: the offset moves 51
// per frame ((4 x 2 x 64) / 10), turns above 256, and after the duration
// returns to exactly 0. Pixels are offset x 32 / 2048.
TEST_F(MapScrollTest, ShakeRunsOutAndReturnsToZero) {
  Game_Map& map = Field();
  Game_Map::ShakeAxis& axis = map.shake[1];
  axis.parameters[0] = 2;
  axis.parameters[1] = 4;
  axis.remaining = 4;
  axis.sign = 1;
  const std::int32_t offsets[] = {51, 102, 153, 204, 255, 306, 255, 204, 153, 102, 51, 0, 0};
  const std::int32_t pixels[] = {0, 1, 2, 3, 3, 4, 3, 3, 2, 1, 0, 0, 0};
  const std::int32_t remaining[] = {3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t frame = 0; frame < std::size(offsets); ++frame) {
    map.Update();
    SCOPED_TRACE(frame + 1);
    EXPECT_EQ(axis.offset, offsets[frame]);
    EXPECT_EQ(map.shakeOffsetX, pixels[frame]);
    EXPECT_EQ(axis.remaining, remaining[frame]);
    EXPECT_EQ(map.shakeOffsetY, 0);
  }
  EXPECT_EQ(axis.sign, -1);
}

TEST_F(MapScrollTest, ShakeStepsFollowFramesPerUpdateAndTruncate) {
  Game_Map& map = Field();
  // At 30 frames per second the offset moves half as far: 512 / 2 / 10.
  FrameTiming().framesPerUpdate = 2;
  Game_Map::ShakeAxis& x = map.shake[1];
  x.parameters[0] = 2;
  x.parameters[1] = 4;
  x.remaining = 4;
  x.sign = 1;
  // The vertical axis, moving up: (8 x 8 x -64 / 2) / 10 = -204 per frame,
  // pixels truncated toward 0.
  Game_Map::ShakeAxis& y = map.shake[0];
  y.parameters[0] = 8;
  y.parameters[1] = 8;
  y.remaining = 2;
  y.sign = -1;
  const std::int32_t xOffsets[] = {25, 50, 75, 100};
  const std::int32_t yOffsets[] = {-204, -408, -612, -816};
  const std::int32_t yPixels[] = {-3, -6, -9, -12};
  for (std::size_t frame = 0; frame < std::size(xOffsets); ++frame) {
    map.Update();
    SCOPED_TRACE(frame + 1);
    EXPECT_EQ(x.offset, xOffsets[frame]);
    EXPECT_EQ(y.offset, yOffsets[frame]);
    EXPECT_EQ(map.shakeOffsetY, yPixels[frame]);
  }
}

// A duration of 100,000 never runs out: the offset swings between the
// turning points until the stop form sets the duration to 0, and then
// comes back to 0.
TEST_F(MapScrollTest, EndlessShakeUntilStopped) {
  Game_Map& map = Field();
  Game_Map::ShakeAxis& axis = map.shake[0];
  axis.parameters[0] = 1;
  axis.parameters[1] = 1;
  axis.remaining = 100000;
  axis.sign = 1;
  for (int i = 0; i < 22; ++i) map.Update();
  EXPECT_EQ(axis.offset, 132);
  EXPECT_EQ(axis.sign, -1);
  for (int i = 0; i < 44; ++i) map.Update();
  EXPECT_EQ(axis.offset, -132);
  EXPECT_EQ(axis.sign, 1);
  EXPECT_EQ(axis.remaining, 100000);
  axis.remaining = 0;
  for (int i = 0; i < 21; ++i) map.Update();
  EXPECT_EQ(axis.offset, -6);
  map.Update();
  EXPECT_EQ(axis.offset, 0);
  EXPECT_EQ(map.shakeOffsetY, 0);
  map.Update();
  EXPECT_EQ(axis.offset, 0);
}

// The zoom moves centre and percentage linearly, truncating toward 0, and
// rests on its targets.
TEST_F(MapScrollTest, ZoomFrameByFrame) {
  Game_Map& map = Field();
  Game_Map::Zoom& zoom = map.zoom;
  zoom.targetX = 320;
  zoom.targetY = 240;
  zoom.targetPercent = 200;
  zoom.totalFrames = 4;
  zoom.framesLeft = 4;
  const std::int32_t centersX[] = {80, 160, 240, 320, 320};
  const std::int32_t centersY[] = {60, 120, 180, 240, 240};
  const std::int32_t percents[] = {125, 150, 175, 200, 200};
  for (std::size_t frame = 0; frame < std::size(percents); ++frame) {
    map.Update();
    SCOPED_TRACE(frame + 1);
    EXPECT_EQ(zoom.centerX, centersX[frame]);
    EXPECT_EQ(zoom.centerY, centersY[frame]);
    EXPECT_EQ(zoom.percent, percents[frame]);
  }
  EXPECT_EQ(zoom.startPercent, 200);

  // Zooming out from 100 to 50 over 3 frames: 50 + 50 x 2 / 3 = 83, not 84.
  zoom.startPercent = 100;
  zoom.targetPercent = 50;
  zoom.totalFrames = 3;
  zoom.framesLeft = 3;
  map.Update();
  EXPECT_EQ(zoom.percent, 83);
  map.Update();
  EXPECT_EQ(zoom.percent, 66);

  // A reset brings back 100 percent about 0, 0 and stops the shake.
  map.shake[1].remaining = 5;
  map.shake[1].offset = 40;
  map.Reset();
  EXPECT_EQ(zoom.percent, 100);
  EXPECT_EQ(zoom.targetPercent, 100);
  EXPECT_EQ(zoom.startPercent, 100);
  EXPECT_EQ(zoom.targetX, 0);
  EXPECT_EQ(zoom.framesLeft, 0);
  EXPECT_EQ(map.shake[1].remaining, 0);
  EXPECT_EQ(map.shake[1].offset, 0);
}

}  // namespace
