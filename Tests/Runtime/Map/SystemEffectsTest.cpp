// The per-update step of the screen effects (tone, flash, filter counters,
// capture flags) and what each filter stage applies, with the figures
// worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"

using namespace GameRuntime;

namespace {

class SystemEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemState_ResetForTests();
    FrameTiming_ResetForTests();
  }
  void TearDown() override {
    SystemState_ResetForTests();
    FrameTiming_ResetForTests();
  }

  // A tone change as the tone command starts it: frames + 1 into both.
  static Game_SystemState& StartTone(std::int16_t r, std::int16_t g, std::int16_t b, std::int16_t frames) {
    Game_SystemState& state = LiveSystemState();
    const std::int16_t target[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
      state.toneStart[k] = state.toneCurrent[k];
      state.toneTarget[k] = target[k];
    }
    state.toneRemaining = state.toneTotal = static_cast<std::int16_t>(frames + 1);
    return state;
  }
};

// Red towards -255 over 10 frames: 0 - 255 x (11 - r) / 11 per update, and
// the update that finds 0 remaining lands on the target and ends.
TEST_F(SystemEffectsTest, ToneMovesToItsTargetAndEnds) {
  Game_SystemState& state = StartTone(-255, 0, 0, 10);
  const std::vector<std::int16_t> expected = {0, -24, -47, -70, -93, -116, -140, -163, -186, -209, -232, -255};
  std::vector<std::int16_t> red;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    state.UpdateEffects();
    red.push_back(state.toneCurrent[0]);
  }
  EXPECT_EQ(red, expected);
  EXPECT_EQ(state.toneRemaining, -1);
  EXPECT_EQ(state.toneCurrent[1], 0);
  state.UpdateEffects();
  EXPECT_EQ(state.toneCurrent[0], -255);
}

// Two frames per update: the remaining frames still pass through 0.
TEST_F(SystemEffectsTest, ToneWithTwoFramesPerUpdateStillEndsOnTarget) {
  FrameTiming().framesPerUpdate = 2;
  Game_SystemState& state = StartTone(100, -100, 50, 10);
  std::vector<std::int16_t> remaining;
  while (state.toneRemaining != -1) {
    remaining.push_back(state.toneRemaining);
    state.UpdateEffects();
  }
  EXPECT_EQ(remaining, (std::vector<std::int16_t>{11, 9, 7, 5, 3, 1, 0}));
  EXPECT_EQ(state.toneCurrent[0], 100);
  EXPECT_EQ(state.toneCurrent[1], -100);
  EXPECT_EQ(state.toneCurrent[2], 50);
}

// The flash fades by the frames of the update and may go below 0; the
// filter counters step by one, and only while the filters are on; both
// capture kinds may be taken again.
TEST_F(SystemEffectsTest, FlashFiltersAndCaptureFlagsPerUpdate) {
  FrameTiming().framesPerUpdate = 2;
  Game_SystemState& state = LiveSystemState();
  state.flashCount = state.flashDuration = 3;
  state.filterTarget[0].change = 5;
  state.filterTarget[0].blurChange = 0;
  state.filterTarget[1].change = 1;
  state.filterTarget[1].blurChange = 7;
  state.capturedThisUpdate[0] = state.capturedThisUpdate[1] = 1;

  state.UpdateEffects();
  EXPECT_EQ(state.flashCount, 1);
  EXPECT_EQ(state.filterTarget[0].change, 5);
  EXPECT_EQ(state.capturedThisUpdate[0], 0);
  EXPECT_EQ(state.capturedThisUpdate[1], 0);

  state.filterOn = 1;
  state.UpdateEffects();
  EXPECT_EQ(state.flashCount, -1);
  EXPECT_EQ(state.filterTarget[0].change, 4);
  EXPECT_EQ(state.filterTarget[0].blurChange, 0);
  EXPECT_EQ(state.filterTarget[1].change, 0);
  EXPECT_EQ(state.filterTarget[1].blurChange, 6);
  state.UpdateEffects();
  EXPECT_EQ(state.flashCount, -1);
}

// What one filter set applies: the colour between start and final with
// the hue wrapped by its mode, and the blur with its cap and kernel.
TEST_F(SystemEffectsTest, FilterStagePlans) {
  struct Case {
    const char* name;
    std::int32_t mode, hue, startHue, count, total;
    std::int32_t blur, startBlur, blurCount, blurTotal;
    bool colour;
    std::int32_t appliedHue;
    bool blurred;
    std::int32_t kernel, strength;
  };
  const Case cases[] = {
      {"mode 0 wraps above 180 down", 0, 200, 0, 0, 0, 0, 0, 0, 0, true, -160, false, 8, 0},
      {"mode 1 wraps below 0 up", 1, -30, 0, 0, 0, 0, 0, 0, 0, true, 330, false, 8, 0},
      {"mode 1 wraps 540 to 180", 1, 540, 0, 0, 0, 0, 0, 0, 0, true, 180, false, 8, 0},
      {"mode 0 keeps 180", 0, 180, 0, 0, 0, 0, 0, 0, 0, true, 180, false, 8, 0},
      {"mode 0 folds -270 to 90", 0, -270, 0, 0, 0, 0, 0, 0, 0, true, 90, false, 8, 0},
      {"mode 0 folds -540 to -180", 0, -540, 0, 0, 0, 0, 0, 0, 0, true, -180, false, 8, 0},
      {"mode 0 folds 2e9", 0, 2000000000, 0, 0, 0, 0, 0, 0, 0, true, -160, false, 8, 0},
      {"mode 0 folds the largest hue", 0, 2147483647, 0, 0, 0, 0, 0, 0, 0, true, 127, false, 8, 0},
      {"mode 0 folds the smallest hue", 0, -2147483647 - 1, 0, 0, 0, 0, 0, 0, 0, true, -128, false, 8, 0},
      {"mode 1 folds -270 to 90", 1, -270, 0, 0, 0, 0, 0, 0, 0, true, 90, false, 8, 0},
      {"mode 1 keeps 720 at 360", 1, 720, 0, 0, 0, 0, 0, 0, 0, true, 360, false, 8, 0},
      {"mode 1 folds the largest hue", 1, 2147483647, 0, 0, 0, 0, 0, 0, 0, true, 127, false, 8, 0},
      {"mode 1 folds the smallest hue", 1, -2147483647 - 1, 0, 0, 0, 0, 0, 0, 0, true, 232, false, 8, 0},
      {"half way between far ends", 0, -2000000000, 2000000000, 1, 2, 0, 0, 0, 0, true, 0, false, 8, 0},
      {"nothing set, mode 0", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0, false, 8, 0},
      {"mode 1 applies on the first frame", 1, 90, 10, 4, 4, 0, 0, 0, 0, true, 90, false, 8, 0},
      {"mode 0 waits on the first frame", 0, 90, 10, 4, 4, 0, 0, 0, 0, false, 0, false, 8, 0},
      {"half way", 0, 100, 0, 2, 4, 0, 0, 0, 0, true, 50, false, 8, 0},
      {"blur at its start", 0, 0, 0, 0, 0, 0, 20, 10, 10, false, 0, false, 8, 0},
      {"blur capped", 0, 0, 0, 0, 0, 0, 20, 9, 10, false, 0, true, 16, 1600},
      {"blur at 800", 0, 0, 0, 0, 0, 0, 20, 4, 10, false, 0, true, 8, 800},
      {"blur at its end", 0, 0, 0, 0, 0, 0, 20, 0, 10, false, 0, true, 8, 0},
      {"standing blur is not capped", 0, 0, 0, 0, 0, 20, 0, 0, 0, false, 0, true, 16, 2000},
      {"standing blur of 8", 0, 0, 0, 0, 0, 8, 0, 0, 0, false, 0, true, 8, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_SystemState& state = LiveSystemState();
    for (int set = 0; set < 2; ++set) {
      state.hueMode[set] = c.mode;
      state.filterTarget[set] = {c.hue, 0, 0, c.blur, c.count, c.blurCount};
      state.filterStart[set] = {c.startHue, 0, 0, c.startBlur, c.total, c.blurTotal};
    }
    for (int set = 0; set < 2; ++set) {
      const ScreenFilterStep step = PlanScreenFilter(state, set);
      EXPECT_EQ(step.colour, c.colour);
      if (c.colour) {
        EXPECT_EQ(step.hue, c.appliedHue);
      }
      EXPECT_EQ(step.blur, c.blurred);
      if (c.blurred) {
        EXPECT_EQ(step.kernel, c.kernel);
        EXPECT_EQ(step.strength, c.strength);
      }
    }
  }
}

}  // namespace
