/*
 * Checks the run state's defaults, its screen transitions, the choice of a transition mask and the
 * stored request to confine the mouse. The tests set fields directly on a local Game_RunState,
 * make one call and compare the fields afterwards. What a transition draws is read from the
 * graphics library's global blend state. Settings are global too, so a test writes them before the
 * step that depends on them, and the fixture resets them afterwards.
 */
#include <gtest/gtest.h>

#include "DxGraphics.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/IniSettings.h"
#include "Support/HeadlessHost.h"

using namespace GameRuntime;

namespace {

class RunStateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    BasicSettings_ResetForTests();
    IniSettings_ResetForTests();
    RunState_ResetForTests();
  }
  // Destroyed with the fixture, after TearDown, so the resets still run with the host in place.
  testsupport::ScopedHeadlessHost host_;
};

TEST_F(RunStateTest, DefaultsFollowTheDataVersion) {
  // The entries must exist before the indexed write, and the version must be set before the state
  // is built, because the defaults are chosen then.
  GameBasicSettings().int16s.assign(22, 0);
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 202;
  const Game_RunState old;
  EXPECT_EQ(old.mode, kGameModeTitle);
  EXPECT_EQ(old.oldDataFlag, 1);
  EXPECT_EQ(old.oldDataValue, -1);
  EXPECT_EQ(old.choiceState[1], 99);
  EXPECT_EQ(old.choiceState[5], -1);
  EXPECT_EQ(old.transitionFrames, 20);
  EXPECT_EQ(old.crossFadeNext, 1);
  EXPECT_EQ(old.layerMarkers[5], kNoLayerValue);
  // 148 bytes is the ANSI OSVERSIONINFO: five 4-byte fields and 128 characters.
  EXPECT_EQ(old.osVersion.dwOSVersionInfoSize, 148u);
  EXPECT_NE(old.osVersion.dwMajorVersion, 0u);

  // 202 and 203 lie on either side of the switch; a second object is needed because the first
  // keeps its values.
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 203;
  const Game_RunState newer;
  EXPECT_EQ(newer.oldDataFlag, 0);
  EXPECT_EQ(newer.oldDataValue, 0);
}

// Each draw of a running transition, and its restart or end once the count
// has run out.
TEST_F(RunStateTest, DrawTransitionFadesRestartsOrEnds) {
  struct Case {
    const char* name;
    std::int32_t crossFade, count, total, maskInUse, loadedMask;
    std::uint8_t capture;
    int blendParam;  // the alpha of a drawn frame, -1 when nothing is drawn
    std::uint8_t runningAfter;
    std::int32_t countAfter, crossFadeAfter, maskAfter;
  };
  const Case cases[] = {
      {"cross-fade at its start", 1, 20, 20, -1, 0, 0, 255, 1, 20, 1, -1},
      {"cross-fade half way: 10 * 255 / 20", 1, 10, 20, -1, 0, 0, 127, 1, 10, 1, -1},
      {"cross-fade at count 0", -1, 0, 20, -1, 0, 0, 0, 1, 0, -1, -1},
      {"a mask transition draws at full alpha", 0, 7, 20, 4, 4, 0, 255, 1, 7, 0, 4},
      {"run out: the transition ends and drops its own mask", 1, -1, 20, 9, 0, 0, -1, 0, -1, -1, -1},
      {"run out with the loaded mask in use: it stays", 0, -1, 20, 4, 4, 0, -1, 0, -1, -1, 4},
      {"total 0 draws nothing and ends", 1, 5, 0, -1, 0, 0, -1, 0, 5, -1, -1},
      {"run out with a capture request: it starts again", 1, -2, 20, -1, 0, 1, -1, 1, 20, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_RunState run;
    run.transitionRunning = 1;
    run.crossFade = c.crossFade;
    run.count = c.count;
    run.total = c.total;
    run.maskInUse = c.maskInUse;
    run.loadedMask = c.loadedMask;
    run.capturePending = c.capture;
    run.noDraw = 1;
    // 200 is a marker that no drawn case produces, so finding it afterwards proves that nothing
    // set the blend.
    GameLib::SetBlendModeAndParam(0, 200);
    run.DrawTransition();
    if (c.blendParam >= 0) {
      EXPECT_EQ(GameLib::GraphicsDrawState.blendMode, 1);
      EXPECT_EQ(GameLib::GraphicsDrawState.blendParam, c.blendParam);
    } else {
      EXPECT_EQ(GameLib::GraphicsDrawState.blendParam, 200);
    }
    EXPECT_EQ(run.transitionRunning, c.runningAfter);
    EXPECT_EQ(run.count, c.countAfter);
    EXPECT_EQ(run.crossFade, c.crossFadeAfter);
    EXPECT_EQ(run.maskInUse, c.maskAfter);
    EXPECT_EQ(run.capturePending, 0);
    // A restart refills the count from the total, here -2 to 20, and clears the noDraw set above.
    if (c.capture) {
      EXPECT_EQ(run.transitionCount, c.total);
      EXPECT_EQ(run.noDraw, 0);
    }
  }
  // With transitionRunning left at its default of 0, the call must not touch the count.
  Game_RunState idle;
  idle.count = 5;
  idle.DrawTransition();
  EXPECT_EQ(idle.transitionRunning, 0);
  EXPECT_EQ(idle.count, 5);
}

TEST_F(RunStateTest, TransitionMaskChoiceAndMouseConfinement) {
  Game_RunState run;
  run.transitionFrames = 20;
  run.SetTransitionMask(-2, 99, true);  // nothing stored: nothing to reload
  EXPECT_EQ(run.loadedMask, 0);
  EXPECT_EQ(run.transitionFrames, 20);
  EXPECT_EQ(run.waitForTransition, 0);

  run.transitionMaskFile = "Data/old.png";
  run.crossFadeNext = 0;
  // Unlike -2, -1 drops the stored file name and takes the new frame count.
  run.SetTransitionMask(-1, 30, true);
  EXPECT_TRUE(run.transitionMaskFile.empty());
  EXPECT_EQ(run.crossFadeNext, 1);
  EXPECT_EQ(run.transitionFrames, 30);
  EXPECT_EQ(run.waitForTransition, 1);

  // A request is stored as 0 or 1, and -1 keeps what is stored. Outside
  // window mode nothing holds the cursor.
  IniSettings().windowModeFlag = 0;
  run.confineEnabled = 1;
  // The order matters, since each -1 must find what the request before it left: 1 after 5, 0 after
  // -7.
  for (const auto& [request, stored] : {std::pair{5, 1}, {-1, 1}, {-7, 0}, {-1, 0}, {1, 1}}) {
    run.ConfineMouse(request);
    EXPECT_EQ(run.confineRequested, stored) << request;
  }
}

}  // namespace
