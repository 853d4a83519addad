/*
 * Checks, from tables of inputs and expected results, the window size and magnification chosen for
 * a game screen and the frames per update for a rate.
 */
#include <gtest/gtest.h>

#include "Runtime/Shell/StartupScreen.h"

using namespace GameRuntime;

namespace {

TEST(StartupScreen, WindowSizeFollowsTheGameScreenOrTheNearestStandardSize) {
  struct Case {
    std::int32_t width, height;
    bool snap;
    std::int32_t windowWidth, windowHeight, magnification;
  };
  // Without snap a size is kept, except that exactly 320 x 240 doubles; with it, 330 x 250 goes to
  // 320 x 240, 20 away, then doubles.
  const Case cases[] = {
      {320, 240, false, 640, 480, 2},
      {640, 480, false, 640, 480, 1},
      {700, 500, false, 700, 500, 1},
      {320, 241, false, 320, 241, 1},
      // 640 x 480 is 60 + 20 = 80 away, 800 x 600 is 100 + 100 = 200.
      {700, 500, true, 640, 480, 1},
      {330, 250, true, 640, 480, 2},
      // 848 and 854 x 480 are both 3 away from 851: the first wins.
      {851, 480, true, 848, 480, 1},
      {1920, 1080, true, 1280, 960, 1},  // 760 away; 1280 x 720 is 1000
      {0, 0, true, 640, 480, 2},
  };
  for (const Case& c : cases) {
    const WindowSizeChoice got = ChooseWindowSize(c.width, c.height, c.snap);
    // The inputs go into the message because the loop alone would not show which row failed.
    EXPECT_EQ(got.width, c.windowWidth) << c.width << 'x' << c.height << ' ' << c.snap;
    EXPECT_EQ(got.height, c.windowHeight) << c.width << 'x' << c.height << ' ' << c.snap;
    EXPECT_EQ(got.magnification, c.magnification) << c.width << 'x' << c.height << ' ' << c.snap;
  }
}

TEST(StartupScreen, FramesPerUpdateIsAtLeastOne) {
  // 60 / rate rounded down, so 45 gives 1; 61 would give 0 and is raised to 1, while 0 and -5 give
  // 60 like rate 1.
  const std::int32_t cases[][2] = {{60, 1}, {30, 2}, {20, 3}, {45, 1}, {1, 60}, {0, 60}, {-5, 60}, {61, 1}, {127, 1}};
  for (const auto& c : cases) EXPECT_EQ(FramesPerUpdateFor(c[0]), c[1]) << c[0];
}

}  // namespace
