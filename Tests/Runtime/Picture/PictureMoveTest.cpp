#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MessageTextTestSupport.h"
#include "PictureTestSupport.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Runtime/Shell/ErrorReport.h"

using namespace GameRuntime;

namespace {

constexpr std::int32_t K = Game_Picture::kKeepValue;
constexpr std::int32_t kKeepBlend = Game_Picture::kKeepBlendMode;
constexpr std::int32_t kKeepColor = kColorUnchangedBit;

class PictureMoveTest : public PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    RunState_ResetForTests();
    ErrorReport_Reset();
  }
  void TearDown() override {
    ErrorReport_Reset();
    PictureTestBase::TearDown();
  }

  // A shown image picture at (0, 0), fully transparent, with no move run
  // yet.
  static Game_Picture Shown() {
    Game_Picture p;
    p.number = 1;
    p.unloaded = 0;
    p.cellWidth = p.cellWidthStart = 40;
    p.cellHeight = p.cellHeightStart = 20;
    return p;
  }

  // A plain move of position and opacity only.
  static void MoveTo(Game_Picture& p, std::int32_t x, std::int32_t y, std::int32_t opacity, std::int32_t frames,
                     std::int32_t relative = 0, std::int32_t delay = 0) {
    p.Move(x, y, K, opacity, kKeepBlend, frames, K, K, K, kKeepColor, delay, relative);
  }

  static void Steps(Game_Picture& p, int count) {
    for (int i = 0; i < count; ++i) p.StepFrame();
  }
};

// A move chained onto a running one starts where the first would stand at
// the next frame: 100 + (0 - 100) * 9 / 20 = 55, and the opacity the same
// way in integers. The first move's own start came from its targets.
TEST_F(PictureMoveTest, MovesChainFromTheCurrentValue) {
  Game_Picture p = Shown();
  MoveTo(p, 100, 50, 200, 20);
  EXPECT_EQ(p.remainingFrames, 20);
  EXPECT_EQ(p.totalFrames, 20);
  EXPECT_EQ(p.xStart, 0.0);
  EXPECT_EQ(p.x, 100.0);
  EXPECT_EQ(p.opacity, 200);
  Steps(p, 10);
  EXPECT_EQ(p.remainingFrames, 10);

  MoveTo(p, 0, 0, 0, 10);
  EXPECT_EQ(p.xStart, 55.0);
  EXPECT_EQ(p.yStart, 27.0);  // 27.5 truncated
  EXPECT_EQ(p.opacityStart, 110);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.remainingFrames, 10);

  // A relative move adds to the start position; frames 0 jump at once.
  MoveTo(p, 5, -5, K, 0, 1);
  // Starts (55 - 0) * 9 / 10 = 49.5 and 27 * 9 / 10 = 24.3, truncated.
  EXPECT_EQ(p.x, 49.0 + 5.0);
  EXPECT_EQ(p.y, 24.0 - 5.0);
  EXPECT_EQ(p.remainingFrames, 0);
  EXPECT_EQ(p.totalFrames, 0);
  EXPECT_EQ(p.opacity, 0);  // kept
}

// Targets marked "keep" stay; zoom changes only when both axes are given;
// colours turn into offsets unless bit 24 is set.
TEST_F(PictureMoveTest, KeepValuesAndColours) {
  struct Case {
    const char* what;
    std::int32_t pattern, opacity, blend, zoomX, zoomY, angle, color;
    std::int32_t wantPattern, wantOpacity, wantBlend;
    double wantZoomX, wantZoomY;
    std::int32_t wantAngle, wantR, wantG, wantB;
  };
  const Case cases[] = {
      {"all kept", K, K, kKeepBlend, K, K, K, kKeepColor, 1, 9, 2, 100, 100, 7, 11, 12, 13},
      {"all set", 2, 128, 1, 150, 50, 900, 0x646464, 2, 128, 1, 150, 50, 900, 0, 0, 0},
      {"one zoom axis kept", K, K, kKeepBlend, 150, K, K, 0x00C832, 1, 9, 2, 100, 100, 7, -254, 254, -127},
      {"bit 24 with channels", K, K, kKeepBlend, K, K, K, kKeepColor | 0x646464, 1, 9, 2, 100, 100, 7, 11, 12, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Picture p = Shown();
    p.opacity = 9, p.blendMode = 2, p.angle = 7, p.colorR = 11, p.colorG = 12, p.colorB = 13;
    p.Move(0, 0, c.pattern, c.opacity, c.blend, 5, c.zoomX, c.zoomY, c.angle, c.color, 0, 0);
    EXPECT_EQ(p.pattern, c.wantPattern);
    EXPECT_EQ(p.opacity, c.wantOpacity);
    EXPECT_EQ(p.blendMode, c.wantBlend);
    EXPECT_EQ(p.zoomX, c.wantZoomX);
    EXPECT_EQ(p.zoomY, c.wantZoomY);
    EXPECT_EQ(p.angle, c.wantAngle);
    EXPECT_EQ(p.colorR, c.wantR);
    EXPECT_EQ(p.colorG, c.wantG);
    EXPECT_EQ(p.colorB, c.wantB);
  }
}

// A move begun mid-way goes on from where the picture stands, free-form
// or not: its opacity too (a free-form picture once went back to the
// earlier move's opacity start and blinked).
TEST_F(PictureMoveTest, MidMoveStartsTakeTheCurrentValuesFreeFormOrNot) {
  for (const bool freeForm : {false, true}) {
    SCOPED_TRACE(freeForm ? "free-form" : "plain");
    Game_Picture p = Shown();
    p.freeForm = freeForm ? 1 : 0;
    p.Move(0, 0, K, 200, kKeepBlend, 20, 200, 200, 100, 0x646464 + 0x640000, 0, 0);  // red 200: offset 254
    Steps(p, 9);  // 11 left; the next move counts one more off
    MoveTo(p, 0, 0, K, 10);
    EXPECT_EQ(p.opacityStart, 100);
    // Zoom, angle and colour go on from 10 of 20 frames in both.
    EXPECT_EQ(p.zoomXStart, 150.0);
    EXPECT_EQ(p.angleStart, 50);
    EXPECT_EQ(p.colorRStart, 127);
  }
}

// The first free-form move turns the drawn rectangle into corners: anchor
// centre at (100, 50), 40 x 20 at 150 % x covers 70..130 and 40..60 (plus
// half a pixel at magnification 1 before truncation). The corners hold the
// unscaled 40 x 20 cell about its middle, 80..120, which the free-form
// draw scales by the 150 % back to that rectangle.
TEST_F(PictureMoveTest, FreeFormMoveStartsFromTheRectangle) {
  Game_Picture p = Shown();
  p.x = p.xStart = 100.0;
  p.y = p.yStart = 50.0;
  p.zoomX = p.zoomXStart = 150.0;
  p.anchor = p.anchorStart = kAnchorCenter;
  p.remainingFrames = -1;
  p.MoveFreeForm(0, 0, 10, 0, 0, 10, 10, 10, K, K, kKeepBlend, 30, K, K, K, kKeepColor, 0, 0);
  EXPECT_EQ(p.freeForm, 1);
  EXPECT_EQ(p.drawnLeft, 70.0);
  EXPECT_EQ(p.drawnRight, 130.0);
  EXPECT_EQ(p.drawnTop, 40.0);
  EXPECT_EQ(p.drawnBottom, 60.0);
  const double startX[4] = {80, 120, 80, 120}, startY[4] = {40, 40, 60, 60};
  const double targetX[4] = {0, 10, 0, 10}, targetY[4] = {0, 0, 10, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.cornerXStart[i], startX[i]) << i;
    EXPECT_EQ(p.cornerYStart[i], startY[i]) << i;
    EXPECT_EQ(p.cornerX[i], targetX[i]) << i;
    EXPECT_EQ(p.cornerY[i], targetY[i]) << i;
  }
  EXPECT_EQ(p.remainingFrames, 30);

  // A relative plain move of a free-form picture moves every corner; an
  // absolute one puts the corners' centre on the point.
  Steps(p, 30);
  MoveTo(p, 10, 0, K, 0, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.cornerX[i], targetX[i] + 10) << i;
  MoveTo(p, 100, 100, K, 0, 0);  // centre of the starts (10..20) is 15
  EXPECT_EQ(p.cornerX[0], 100.0 - 5.0);
  EXPECT_EQ(p.cornerY[3], 100.0 + 5.0);
}

// Angles of a free-form move taken from variables: from -2e9 towards 2e9,
// a chained move's start is worked out past the 32-bit range on the way
// (-4e9 x 8 / 10) and lands back inside it.
TEST_F(PictureMoveTest, FreeFormAngleStartsClampToTheIntegerRange) {
  Game_Picture p = Shown();
  p.freeForm = 1;
  p.MoveFreeForm(0, 0, 10, 0, 0, 10, 10, 10, K, K, kKeepBlend, 1, K, K, -2'000'000'000, kKeepColor, 0, 0);
  Steps(p, 2);
  p.MoveFreeForm(0, 0, 10, 0, 0, 10, 10, 10, K, K, kKeepBlend, 10, K, K, 2'000'000'000, kKeepColor, 0, 0);
  p.StepFrame();
  // (-2e9 - 2e9) x 8 / 10 + 2e9 = -1.2e9.
  p.MoveFreeForm(0, 0, 10, 0, 0, 10, 10, 10, K, K, kKeepBlend, 10, K, K, -2'000'000'000, kKeepColor, 0, 0);
  EXPECT_EQ(p.angleStart, -1'200'000'000);
  p.StepFrame();
  // (-1.2e9 + 2e9) x 8 / 10 - 2e9 = -1.36e9.
  p.MoveFreeForm(0, 0, 10, 0, 0, 10, 10, 10, K, K, kKeepBlend, 10, K, K, 2'000'000'000, kKeepColor, 0, 0);
  EXPECT_EQ(p.angleStart, -1'360'000'000);
}

TEST_F(PictureMoveTest, FreeFormMoveOfAWindowIsAPlainMove) {
  Game_Picture p = Shown();
  p.isWindow = 1;
  p.MoveFreeForm(30, 40, 1, 1, 1, 1, 1, 1, K, K, kKeepBlend, 5, K, K, K, kKeepColor, 0, 0);
  EXPECT_EQ(p.freeForm, 0);
  EXPECT_EQ(p.x, 30.0);
  EXPECT_EQ(p.y, 40.0);
  EXPECT_EQ(p.cornerX[1], 0.0);
}

// A pattern past the cells is reported; the targets set so far stay and
// the frame count is not set.
TEST_F(PictureMoveTest, PatternPastTheCellsIsReported) {
  Game_Picture p = Shown();
  p.number = 12;
  p.cellGraphs = {101, 102, 103};
  p.Move(50, 0, 4, K, kKeepBlend, 30, K, K, K, kKeepColor, 0, 0);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  const ErrorReportEntry& report = ErrorReport_Entries()[0];
  EXPECT_TRUE(report.flushSaves);
  EXPECT_EQ(report.lines[0], FormatMessageUtf8(LocalizeMessage(u"\uFF74\uFF97\uFF70【ピクチャ】パターン番号が大きすぎます\uFF01 >ID%d パターン%d(Max%d)"), 12, 4, 3));
  EXPECT_EQ(p.pattern, 4);
  EXPECT_EQ(p.x, 50.0);
  EXPECT_EQ(p.remainingFrames, -1);

  // Pattern 3 fits; pictures without cells and window pictures are never
  // checked.
  p.Move(0, 0, 3, K, kKeepBlend, 30, K, K, K, kKeepColor, 0, 0);
  Game_Picture empty = Shown();
  empty.Move(0, 0, 9, K, kKeepBlend, 30, K, K, K, kKeepColor, 0, 0);
  Game_Picture window = Shown();
  window.isWindow = 1;
  window.cellGraphs = {1};
  window.Move(0, 0, 9, K, kKeepBlend, 30, K, K, K, kKeepColor, 0, 0);
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(window.remainingFrames, 30);
}

// Erasing over 30 frames (N = 1) releases the picture in the 30th step;
// a second erase in between changes nothing. An erase without frames is
// released by the very next step.
TEST_F(PictureMoveTest, EraseFadesThenReleases) {
  Game_Picture p = Shown();
  p.graph = 7;
  p.colorR = 20;
  p.Erase(30, 0, 0x000000);
  EXPECT_EQ(p.erasing, 1);
  EXPECT_EQ(p.colorRStart, 20);
  EXPECT_EQ(p.colorR, -254);
  Steps(p, 29);
  EXPECT_EQ(p.erased, 0);
  p.Erase(5, 0, kKeepColor);
  EXPECT_EQ(p.remainingFrames, 1);
  p.StepFrame();
  EXPECT_EQ(p.erased, 1);
  EXPECT_EQ(p.unloaded, 1);
  EXPECT_EQ(p.graph, 0);

  Game_Picture now = Shown();
  now.graph = now.previousGraph = 7;
  now.Erase(0, 0, kKeepColor);
  EXPECT_EQ(now.erased, 1);
  EXPECT_EQ(now.graph, 0);
  EXPECT_EQ(now.previousGraph, 0);
  EXPECT_EQ(now.unloaded, 0);
  now.StepFrame();
  EXPECT_EQ(now.unloaded, 1);
}

// Delayed commands wait their frames, then run with delay 0 and leave the
// queue. With delay 10 and N = 1 the move runs in the 11th step; with
// N = 2 the delay falls by two per step.
TEST_F(PictureMoveTest, DelayedCommandsRunWhenDue) {
  Game_Picture p = Shown();
  MoveTo(p, 100, 0, 255, 4, 1, 10);
  p.Erase(6, 3, 0x646464);
  const std::vector<std::vector<std::int32_t>> queued = {
      {10, kQueuedMove, 100, 0, K, 255, kKeepBlend, 4, K, K, K, kKeepColor, 1},
      {3, kQueuedErase, 6, 0x646464},
  };
  EXPECT_EQ(p.queuedArgs, queued);
  EXPECT_EQ(p.queuedTexts, (std::vector<std::vector<std::string>>{{""}, {""}}));
  EXPECT_EQ(p.x, 0.0);

  Steps(p, 3);
  EXPECT_EQ(p.erasing, 0);
  p.StepFrame();  // the 4th: the erase runs and the step counts it down once
  EXPECT_EQ(p.erasing, 1);
  EXPECT_EQ(p.remainingFrames, 5);
  ASSERT_EQ(p.queuedArgs.size(), 1u);
  Steps(p, 6);
  EXPECT_EQ(p.x, 0.0);
  p.StepFrame();  // the 11th
  EXPECT_EQ(p.x, 100.0);
  EXPECT_TRUE(p.queuedArgs.empty());
  EXPECT_TRUE(p.queuedTexts.empty());

  FrameTiming().framesPerUpdate = 2;
  Game_Picture q = Shown();
  MoveTo(q, 8, 0, K, 0, 0, 5);
  Steps(q, 2);
  EXPECT_EQ(q.queuedArgs[0][0], 1);
  Steps(q, 1);
  EXPECT_EQ(q.queuedArgs[0][0], -1);
  q.StepFrame();
  EXPECT_EQ(q.x, 8.0);
  // Unknown kinds run nothing and leave the queue all the same.
  q.queuedArgs = {{0, 99, 1}, {0}};
  q.queuedTexts = {{""}, {""}};
  q.StepFrame();
  EXPECT_TRUE(q.queuedArgs.empty());
  EXPECT_TRUE(q.queuedTexts.empty());
}

// The PictureWatch line of a queued command is written to the debug text
// when it runs, only in test play with the debug window open.
TEST_F(PictureMoveTest, QueuedWatchLineGoesToTheDebugText) {
  for (const int windowOpen : {0, 1}) {
    DebugText_ResetForTests();
    g_Shell.testPlay = 1;
    DebugText().windowOpen = windowOpen;
    Game_Picture p = Shown();
    p.queuedArgs = {{0, kQueuedErase, 5, kKeepColor}};
    p.queuedTexts = {{"", "# line"}};
    p.StepFrame();
    EXPECT_EQ(p.erasing, 1);
    EXPECT_EQ(DebugText().text, windowOpen ? "# line\r\n" : "");
    EXPECT_EQ(DebugText().changed, windowOpen == 1);
  }
}

// The countdown of a move rests at -1; frames fall by N.
TEST_F(PictureMoveTest, CountdownRestsAtMinusOne) {
  FrameTiming().framesPerUpdate = 2;
  Game_Picture p = Shown();
  MoveTo(p, 10, 0, K, 3);
  const std::int32_t expected[] = {1, -1, -1};
  for (std::int32_t want : expected) {
    p.StepFrame();
    EXPECT_EQ(p.remainingFrames, want);
  }
}

// String pictures reveal N * speed / 30 units a frame unless a key wait
// holds them or a frame wait runs.
TEST_F(PictureMoveTest, StringPicturesReveal) {
  Game_Picture p = Shown();
  p.isString = 1;
  p.textBox.speed = 60.0;
  p.StepFrame();
  EXPECT_EQ(p.textBox.revealed, 2.0);
  p.textBox.frameWaitCounter = 2;
  p.StepFrame();
  EXPECT_EQ(p.textBox.revealed, 2.0);
  EXPECT_EQ(p.textBox.previousRevealed, 2.0);
  EXPECT_EQ(p.textBox.frameWaitCounter, 1);
  p.StepFrame();
  p.StepFrame();
  EXPECT_EQ(p.textBox.revealed, 4.0);
  p.textBox.keyWait = 1;
  p.StepFrame();
  EXPECT_EQ(p.textBox.revealed, 4.0);
  p.textBox.keyWait = 0;
  p.textBox.revealed = 5.0e7 - 1.0;
  p.StepFrame();
  EXPECT_EQ(p.textBox.revealed, 5.0e7);
}

// The effect counters, frame by frame.
TEST_F(PictureMoveTest, EffectCountersStepFrameByFrame) {
  struct Case {
    const char* what;
    std::int32_t kind, p1, p2, p3, duration;
    std::int32_t PictureEffectState::*field;
    std::vector<std::int32_t> frames;  // the field after each step
  };
  const Case cases[] = {
      // Three swings of period 1: the count falls every second step.
      {"shake count", 3, 10, 0, 3, 1, &PictureEffectState::shakeCount, {3, 2, 2, 1, 1, 0, 0}},
      {"shake phase", 3, 10, 0, 3, 1, &PictureEffectState::shakePhase, {1, 2, 1, 2, 1, 2, 2}},
      {"blink up and down", 5, 0, 0, 0, 3, &PictureEffectState::blinkPhase, {1, 2, 3, 4, 5, 0, 1}},
      {"blink saw-tooth", 6, 0, 0, 0, 3, &PictureEffectState::blinkPhase, {1, 2, 0, 1}},
      // Half-period 2 from phase 4 and a pause of 1 frame below zero.
      {"zoom pulse", 7, 10, 10, 1, 2, &PictureEffectState::wavePhase, {3, 2, 1, 0, 4, 3}},
      {"back and forth 1..3", 10, 1, 3, 0, 1, &PictureEffectState::animPattern, {2, 3, 2, 1, 2, 3, 2}},
      {"loop 3..1", 9, 3, 1, 0, 1, &PictureEffectState::animPattern, {2, 1, 3, 2}},
      {"flash", 0, 200, 0, 0, 3, &PictureEffectState::flashRemaining, {2, 1, 0, 0}},
      {"point scale rate start", 4, 5, 5, 200, 2, &PictureEffectState::pointScaleRateStart, {100, 200, 200}},
      {"spin start", 13, 900, 0, 0, 2, &PictureEffectState::spinAngleStart, {0, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Picture p = Shown();
    p.ApplyEffect(c.kind, c.p1, c.p2, c.p3, c.duration);
    std::vector<std::int32_t> seen;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      p.StepFrame();
      seen.push_back(p.effects.*c.field);
    }
    EXPECT_EQ(seen, c.frames);
  }
}

// Kind 8 from 1 to 4 at 10 frames a pattern shows each for 10 frames and
// then stops on 4; an endless shake never runs out.
TEST_F(PictureMoveTest, AnimationOnceStopsAndEndlessShakeGoesOn) {
  Game_Picture p = Shown();
  p.ApplyEffect(8, 1, 4, 0, 10);
  std::vector<std::int32_t> shown;
  for (int frame = 0; frame < 45; ++frame) {
    if (frame % 10 == 0) shown.push_back(p.pattern);
    p.StepFrame();
  }
  EXPECT_EQ(shown, (std::vector<std::int32_t>{1, 2, 3, 4, 4}));
  EXPECT_EQ(p.effects.animInterval, 0);

  Game_Picture shaking = Shown();
  shaking.ApplyEffect(3, 4, 4, 100000, 1);
  for (int frame = 0; frame < 1000; ++frame) shaking.StepFrame();
  EXPECT_GE(shaking.effects.shakeCount, 100000 - 1);
  EXPECT_GT(shaking.effects.shakeCount, 0);

  // From a save: a period past half the int range restarts the phase at the
  // end of the range, and an endless count at the end of the range stays.
  const std::int32_t end = std::numeric_limits<std::int32_t>::max();
  Game_Picture far = Shown();
  far.ApplyEffect(3, 4, 4, end - 1, 1395486568);
  EXPECT_EQ(far.effects.shakePhase, end);
  far.effects.shakePhase = 1;
  far.StepFrame();
  EXPECT_EQ(far.effects.shakePhase, end);
  EXPECT_EQ(far.effects.shakeCount, end);
  // A blink swinging both ways with such a period cycles within the range.
  Game_Picture blinking = Shown();
  blinking.ApplyEffect(5, 0, 0, 0, 1395486568);
  blinking.effects.blinkPhase = end - 1;
  blinking.StepFrame();
  EXPECT_EQ(blinking.effects.blinkPhase, 0);
}

// The three activity marks: set while the effect changes the picture,
// cleared once it rests at its neutral value.
TEST_F(PictureMoveTest, ActivityMarksFollowTheEffects) {
  Game_Picture p = Shown();
  p.StepFrame();
  EXPECT_EQ(p.effectActive[0] + p.effectActive[1] + p.effectActive[2], 0);

  p.ApplyEffect(12, 150, 150, 0, 2);
  p.ApplyEffect(11, 5, 0, 0, 1);
  p.ApplyEffect(14, -50, 0, 0, 1);
  p.StepFrame();
  EXPECT_EQ(p.effectActive[0], 1);
  EXPECT_EQ(p.effectActive[1], 1);
  EXPECT_EQ(p.effectActive[2], 1);
  EXPECT_EQ(p.effects.rotOffsetXStart, 5);
  EXPECT_EQ(p.effects.opacityOffsetStart, -50);

  // Back to neutral: the marks go once each counter is out.
  p.ApplyEffect(12, 100, 100, 0, 1);
  p.ApplyEffect(11, 0, 0, 0, 1);
  p.ApplyEffect(14, 0, 0, 0, 1);
  p.StepFrame();
  EXPECT_EQ(p.effectActive[1], 0);  // both counters out this step
  EXPECT_EQ(p.effectActive[0], 1);  // out only from the next step on
  EXPECT_EQ(p.effectActive[2], 1);
  p.StepFrame();
  EXPECT_EQ(p.effectActive[0], 0);
  EXPECT_EQ(p.effectActive[2], 0);
}

class PictureMoveTextTest : public MessageTextTest {};

// A string picture takes the measured size of its text at every move, and
// a free-form move of it is a plain move of its position.
TEST_F(PictureMoveTextTest, StringPicturesAreMeasuredAndNeverFreeForm) {
  Game_TextBox box;
  box.sourceText = "abc";
  std::int32_t width = 0, height = 0;
  MeasureTextBox(box, &width, &height);
  ASSERT_GT(width, 0);

  Game_Picture p;
  p.isString = 1;
  p.textBox.sourceText = "abc";
  p.MoveFreeForm(7, 8, 1, 1, 1, 1, 1, 1, K, K, kKeepBlend, 4, K, K, K, kKeepColor, 0, 0);
  EXPECT_EQ(p.freeForm, 0);
  EXPECT_EQ(p.x, 7.0);
  EXPECT_EQ(p.y, 8.0);
  EXPECT_EQ(p.cellWidth, width);
  EXPECT_EQ(p.cellHeight, height);
  EXPECT_EQ(p.remainingFrames, 4);
}

}  // namespace
