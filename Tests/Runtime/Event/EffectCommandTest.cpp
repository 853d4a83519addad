// Code 290 over its four targets: pictures numbered low to high whichever
// way round they are given, a single figure's effects, the zoom of the map
// view, and what the screen mask cuts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Picture/PictureTestSupport.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Support/CommandListBuilder.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }
constexpr std::int32_t Option(std::int32_t target, std::int32_t kind) { return kind << 4 | target; }

class EffectCommandTest : public PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    RunState_ResetForTests();
    ScreenMask_ResetForTests();
    SizeSets({20, 0});
    ResetLiveVariables();
    Game_Map& map = CurrentMap();
    map.width = 20;
    map.height = 15;
    for (std::int32_t id : {1, 10, 12}) map.events.emplace_back().characterId = id;
  }
  void TearDown() override {
    ScreenMask_ResetForTests();
    RunState_ResetForTests();
    PictureTestBase::TearDown();
  }

  // Runs the command (arguments 1-7) as map event 12's.
  static void Run(std::vector<std::int32_t> args, const std::vector<std::string>& strings = {}) {
    args.resize(7, 0);
    CommandListBuilder list;
    list.Add(290, args, strings);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), 12, -1);
    InterpreterStepCount = 0;
    interpreter.Run();
  }
  static Game_Event& Event(std::int32_t id) { return *CurrentMap().FindEvent(id); }
};

}  // namespace

TEST_F(EffectCommandTest, PictureEffectsTakeTheOrderedRange) {
  for (std::int32_t n : {1, 2, 3, 4}) AddPicture(n);
  Run({Option(0, 0), 30, 3, 2, 10, 20, 30});
  for (std::int32_t n : {1, 2, 3, 4}) {
    SCOPED_TRACE(n);
    const PictureEffectState& e = LivePictures().Find(n)->effects;
    EXPECT_EQ(e.flashFrames, n == 2 || n == 3 ? 30 : 0);
  }
}

// Each character effect on event 10, named through a variable.
TEST_F(EffectCommandTest, CharacterEffects) {
  Store().SetIntValue(Var(1), 10);
  Game_Event& event = Event(10);
  Run({Option(1, 0), 20, Var(1), 0, 100, -150, 0});
  EXPECT_EQ(event.flashColour, 200 << 16 | 0 << 8 | 100);
  EXPECT_EQ(event.flashDuration, 20);
  EXPECT_EQ(event.flashRemaining, 20);

  Run({Option(1, 1), 0, Var(1), 0, 4, 6, 3});
  EXPECT_EQ(event.shakeAmplitudeX, 4);
  EXPECT_EQ(event.shakeAmplitudeY, 6);
  EXPECT_EQ(event.shakeCount, 3);
  EXPECT_EQ(event.shakeHalfPeriod, 1);
  EXPECT_EQ(event.shakeTimer, 2);

  event.pulseCounter = 7;
  Run({Option(1, 3), 16, Var(1), 0, -100, -100, -100});
  EXPECT_EQ(event.pulseColour, 0);
  EXPECT_EQ(event.pulsePeriod, 16);
  EXPECT_EQ(event.pulseMode, 1);
  EXPECT_EQ(event.pulseCounter, 0);

  // An opacity change from 0 to -200 that has 10 of its 40 frames left
  // stands at -150; the next one starts there.
  event.opacityStart = 0;
  event.opacityTarget = -200;
  event.opacityTotal = 40;
  event.opacityRemaining = 10;
  Run({Option(1, 4), 5, Var(1), 0, -50});
  EXPECT_EQ(event.opacityStart, -150);
  EXPECT_EQ(event.opacityTarget, -50);
  EXPECT_EQ(event.opacityRemaining, 5);
  EXPECT_EQ(event.opacityTotal, 5);

  Run({Option(1, 5), 0, Var(1), 0, 3});
  EXPECT_EQ(event.chipOverride, 3);
  Run({Option(1, 6), 0, Var(1), 0, -12});
  EXPECT_EQ(event.keptSetting, -12);
  Run({Option(1, 8), 0, Var(1), 0, 7});
  EXPECT_EQ(event.walkInPlace, 1);
  Run({Option(1, 50), 0, Var(1)}, {"hero.png"});
  EXPECT_EQ(event.graphicFile, "hero.png");
  Run({Option(1, 51), 0, Var(1), 0, 2}, {"hat.png"});
  ASSERT_GE(event.overlayFiles.size(), 2u);
  EXPECT_EQ(event.overlayFiles[1], "hat.png");

  // No such character: nothing happens.
  Run({Option(1, 5), 0, 99, 0, 9});
  EXPECT_EQ(event.chipOverride, 3);
}

// A picture effect begun while another of its kind runs or stands starts
// from the value the picture is drawn with; one given no frames, or fewer,
// is drawn at its target at once, never beyond it, and the next begins
// there. For each kind: the target and start it moves, as the drawing
// reads them.
TEST_F(EffectCommandTest, SecondPictureEffectBeginsWhereThePictureIsDrawn) {
  struct Kind {
    std::int32_t kind;
    std::int32_t PictureEffectState::*target;
    std::int32_t PictureEffectState::*start;
    std::int32_t PictureEffectState::*remaining;
    std::int32_t PictureEffectState::*frames;
  };
  using E = PictureEffectState;
  const Kind kinds[] = {
      {2, &E::offsetX, &E::offsetXStart, &E::offsetRemaining, &E::offsetFrames},
      {4, &E::pointScaleRate, &E::pointScaleRateStart, &E::pointScaleRemaining, &E::pointScaleFrames},
      {11, &E::rotOffsetY, &E::rotOffsetYStart, &E::rotOffsetRemaining, &E::rotOffsetFrames},
      {12, &E::zoomScaleX, &E::zoomScaleXStart, &E::zoomScaleRemaining, &E::zoomScaleFrames},
      {13, &E::spinAngle, &E::spinAngleStart, &E::spinRemaining, &E::spinFrames},
      {14, &E::opacityOffset, &E::opacityOffsetStart, &E::opacityOffsetRemaining, &E::opacityOffsetFrames},
  };
  for (const Kind& k : kinds) {
    for (std::int32_t frames : {6, 1, 0, -1, -5}) {
      for (std::int32_t steps : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << ", " << frames << " frames, " << steps << " steps");
        LivePictures().pictures.clear();
        AddPicture(1);
        Run({Option(0, k.kind), frames, 1, 1, 50, 60, 300});
        for (std::int32_t i = 0; i < steps; ++i) UpdatePictures();
        const PictureEffectState& e = LivePictures().pictures[0].effects;
        const std::int32_t drawn = InterpolatePicture(e.*k.target, e.*k.start, e.*k.remaining, e.*k.frames);
        Run({Option(0, k.kind), 8, 1, 1, -10, -20, 50});
        EXPECT_EQ(e.*k.start, drawn);
      }
    }
  }
}

// A zoom from none starts at its new centre at once; a zoom that starts
// while another runs begins where that one stands.
TEST_F(EffectCommandTest, MapZoomStartsFromTheCurrentView) {
  Game_Map::Zoom& zoom = CurrentMap().zoom;
  Run({Option(2, 0), 10, 0, 0, 300, 200, 200});
  EXPECT_EQ(zoom.startPercent, 100);
  EXPECT_EQ(zoom.targetPercent, 200);
  EXPECT_EQ(zoom.startX, 300);
  EXPECT_EQ(zoom.startY, 200);
  EXPECT_EQ(zoom.targetX, 300);
  EXPECT_EQ(zoom.totalFrames, 10);
  EXPECT_EQ(zoom.framesLeft, 10);

  zoom.startX = 100;
  zoom.framesLeft = 5;
  Run({Option(2, 0), 4, 0, 0, 0, 0, 0});
  EXPECT_EQ(zoom.startPercent, 150);
  EXPECT_EQ(zoom.startX, 200);
  EXPECT_EQ(zoom.startY, 200);
  EXPECT_EQ(zoom.targetPercent, 1);
  EXPECT_EQ(zoom.framesLeft, 4);
}

// A second zoom begins where the view stands when it is given: the zoom
// and centre the map's steps show are its start (at 100 percent the centre
// shows nothing and the new one is taken). A first zoom given no frames,
// or fewer, is at its target at once, never beyond it, and the next one
// begins there even in the frame that gave it.
TEST_F(EffectCommandTest, SecondZoomBeginsWhereTheViewStands) {
  CurrentMap().events.clear();
  for (std::int32_t frames : {10, 3, 1, 0, -1, -5}) {
    for (std::int32_t steps : {0, 1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, " << steps << " steps");
      GameMap_ResetForTests();
      Game_Map& map = CurrentMap();
      Run({Option(2, 0), frames, 0, 0, 300, 200, 200});
      for (std::int32_t i = 0; i < steps; ++i) map.Update();
      Game_Map::Zoom shown = map.zoom;
      if (steps == 0 && frames <= 0) {
        shown.percent = 200;
        shown.centerX = 300;
        shown.centerY = 200;
      }
      Run({Option(2, 0), 8, 0, 0, 100, 40, 50});
      const Game_Map::Zoom& zoom = map.zoom;
      EXPECT_EQ(zoom.startPercent, shown.percent);
      EXPECT_EQ(zoom.startX, shown.percent == 100 ? 100 : shown.centerX);
      EXPECT_EQ(zoom.startY, shown.percent == 100 ? 40 : shown.centerY);
      if (steps > 0 && frames <= steps) EXPECT_EQ(shown.percent, 200);
    }
  }
}

// The masked flag over -10 ... 10 reaches the followers, the player, the
// running event (12, through -1) and the events up to 10.
TEST_F(EffectCommandTest, MaskedCharactersAndLayers) {
  Run({Option(3, 7), 0, 10, -10});
  Game_Player& party = GameParty();
  for (const Game_Character& follower : party.followers) EXPECT_EQ(follower.maskMode, 1);
  EXPECT_EQ(party.maskMode, 1);
  EXPECT_EQ(Event(1).maskMode, 1);
  EXPECT_EQ(Event(10).maskMode, 1);
  EXPECT_EQ(Event(12).maskMode, 1);

  Run({Option(3, 8), 0, 0, 11});
  EXPECT_EQ(Event(10).maskMode, 0);
  EXPECT_EQ(Event(12).maskMode, 1);
  EXPECT_EQ(party.maskMode, 1);

  Run({Option(3, 9)});
  EXPECT_EQ(LiveSystemState().maskSetting, 1);
  Run({Option(3, 10)});
  EXPECT_EQ(LiveSystemState().maskSetting, 0);
}

// Pictures go onto the mask by range and all come off at once; filling
// turns the mask on and logs the fill.
TEST_F(EffectCommandTest, PictureMasksAndFills) {
  for (std::int32_t n : {1, 5, 9}) AddPicture(n);
  Run({Option(3, 1), 0, 6, 1});
  EXPECT_EQ(LivePictures().Find(1)->maskMode, 1);
  EXPECT_EQ(LivePictures().Find(5)->maskMode, 1);
  EXPECT_EQ(LivePictures().Find(9)->maskMode, 0);
  Run({Option(3, 0)});
  EXPECT_EQ(LivePictures().Find(5)->maskMode, 0);

  Run({Option(3, 4)});
  EXPECT_EQ(ScreenMask().maskMode, 1);
  ASSERT_EQ(ScreenMask().log.size(), 1u);
  EXPECT_EQ(ScreenMask().log[0], (std::array<std::int32_t, 3>{kMaskClearMarker, -1, 1}));
  Run({Option(3, 3)});
  ASSERT_EQ(ScreenMask().log.size(), 1u);
  EXPECT_EQ(ScreenMask().log[0][2], 0);
}
