// The message window on the recording text graphics: frames run as the
// scene runs them (update, then draw), and each frame's calls are checked.
// The pause cursor image is 16 x 32 in two frames of 16; at message speed
// 60 and one frame per update the reveal grows by 2 units a frame.
#include <gtest/gtest.h>

#include <memory>

#include "MessageWindowTestSupport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/StartupScreen.h"

namespace {

class MessageWindowTest : public WindowTest {
 protected:
  Game_MessageWindow window_;

  void SetUp() override {
    WindowTest::SetUp();
    std::int32_t* values = LiveSystemState().values;
    values[1] = values[2] = -1;  // default window place
    values[5] = 320;             // pause cursor x
    values[6] = 50;              // pause cursor y
    values[9] = 60;              // message speed
    values[10] = 1;              // display wait
    window_.LoadImages();
    graphics_.Clear();
  }

  void TearDown() override {
    g_Shell.windowWidth = g_Shell.windowHeight = 0;
    WindowTest::TearDown();
  }

  // The game screen, and the window and magnification the start-up chooses
  // for it.
  static void UseGameScreen(std::int32_t width, std::int32_t height, std::int32_t tile) {
    BasicSettings& settings = GameBasicSettings();
    settings.int16s[BasicSettings::kScreenWidth] = static_cast<std::int16_t>(width);
    settings.int16s[BasicSettings::kScreenHeight] = static_cast<std::int16_t>(height);
    settings.bytes[0] = static_cast<std::uint8_t>(tile);
    const WindowSizeChoice window = ChooseWindowSize(width, height, false);
    g_Shell.windowWidth = window.width;
    g_Shell.windowHeight = window.height;
    PixelScale = window.magnification;
  }

  // One frame: the keys given are pressed for it; the frame's drawing calls.
  std::vector<std::string> Frame(bool confirm = false) {
    Input().confirmPressed = confirm ? 1 : 0;
    window_.Update();
    graphics_.Clear();
    window_.Draw();
    ReleaseKeys();
    return DrawCalls();
  }
};

std::string S(std::uint8_t code) { return MakeControlSequence(code); }

const std::string kBlend = "Blend 0 255";
std::string Glyph(int x, const char* text) { return "Text " + std::to_string(x) + " 304 " + text + " 000000 1 000000"; }
// Frame f of the pause cursor at its default place: x 320 - 16 / 2, y the
// whole part of 480 x 14.2 / 15.
std::string Cursor(int frame) { return "Rect 312 454 0 " + std::to_string(16 * frame) + " 16 16 100"; }

}  // namespace

// The whole road of a message: the open delay, the reveal two units a frame,
// a key wait with its cursor, the key that ends the wait (which does not
// close the window), the fully shown text with the cursor, and the key
// that closes it and lets the interpreter go on.
TEST_F(MessageWindowTest, RevealsWaitsForKeysAndClosesOnConfirm) {
  OpenMessage("AB" + S(kCodeKeyWait) + "CD", interpreter_, false);
  EXPECT_TRUE(interpreter_.waitMessage);
  const std::string a = Glyph(16, "A"), b = Glyph(26, "B"), c = Glyph(36, "C"), d = Glyph(46, "D");
  struct Step {
    bool confirm;
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {false, {}},                                 // 1: opened, the display wait of 1 frame runs
      {false, {kBlend}},                           // 2: placed, nothing revealed yet
      {false, {kBlend, a, b}},                     // 3: 2 units
      {false, {kBlend, a, b}},                     // 4: 4 units, the drawing stops at the key wait
      {false, {kBlend, Cursor(1), kBlend, a, b}},  // 5: the cursor shows while the key wait holds
      {false, {kBlend, Cursor(1), kBlend, a, b}},
      {true, {kBlend, Cursor(1), kBlend, a, b, c, d}},   // 7: the key ends the wait only; the cursor stays
      {false, {kBlend, Cursor(1), kBlend, a, b, c, d}},  // 8: fully shown
      {false, {kBlend, Cursor(1), kBlend, a, b, c, d}},
      {false, {kBlend, Cursor(0), kBlend, a, b, c, d}},  // 10: the cursor's second frame
      {true, {kBlend}},                                  // 11: closed
  };
  int frame = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(++frame);
    EXPECT_EQ(Frame(step.confirm), step.calls);
    EXPECT_EQ(interpreter_.waitMessage, frame < 11);
    EXPECT_EQ(RunState().windowOpen, frame < 11 ? 1 : 0);
  }
  EXPECT_EQ(RunState().messageWindowValue, 1);  // as seen at the start of the closing frame
  Frame();
  EXPECT_EQ(RunState().messageWindowValue, 0);
  EXPECT_TRUE(Exchange().pendingMessage.empty());
  EXPECT_EQ(Exchange().messageInterpreter, nullptr);
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(MessageWindowTest, FrameWaitHoldsTheRevealForSixteenFrames) {
  FrameTiming().framesPerUpdate = 2;  // reveal 4 units and count the wait down by 2 a frame
  OpenMessage("A" + S(kCodeFrameWait) + "BCDEFGHIJ", interpreter_, false);
  Frame();
  Frame();
  // From the third frame A stands alone (with the blend call) until the
  // wait of 16 sixtieths has run down at 2 a frame.
  int alone = 0;
  while (Frame().size() == 2u && alone < 20) ++alone;
  EXPECT_EQ(alone, 8);
  EXPECT_EQ(window_.frameWaitCounter, 0);
}

// When the window closes, by which key, and what the key does not do.
TEST_F(MessageWindowTest, ClosesOnlyByItsRules) {
  struct Case {
    const char* name;
    std::string text;
    bool choiceFollows;
    std::int32_t mouseInput;
    std::uint8_t Game_InputState::*key;  // null: a left click
    bool fullyShownFirst;
    bool closes;
  };
  const Case cases[] = {
      {"confirm", "AB", false, 0, &Game_InputState::confirmPressed, true, true},
      {"cancel", "AB", false, 0, &Game_InputState::cancelPressed, true, true},
      {"sub key", "AB", false, 1, &Game_InputState::subPressed, true, false},
      {"click with mouse input", "AB", false, 1, nullptr, true, true},
      {"click without mouse input", "AB", false, 0, nullptr, true, false},
      {"confirm while revealing", "ABCDEFGHIJKLMNOP", false, 0, &Game_InputState::confirmPressed, false, false},
      {"confirm under a choice", "AB", true, 0, &Game_InputState::confirmPressed, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Reset();
    LiveSystemState().values[73] = c.mouseInput;
    OpenMessage(c.text, interpreter_, c.choiceFollows);
    for (int i = 0; i < 3; ++i) Frame();  // open, placed, 2 units
    if (c.fullyShownFirst) Frame();
    EXPECT_EQ(Exchange().messageFullyShown, c.fullyShownFirst ? 1 : 0);
    if (c.key != nullptr) {
      Input().*c.key = 1;
    } else {
      Input().mousePressed[0] = 1;
    }
    window_.Update();
    ReleaseKeys();
    EXPECT_EQ(window_.open, c.closes ? 0 : 1);
    EXPECT_EQ(interpreter_.waitMessage, !c.closes);
  }

  // A close-at-end sequence closes the window the frame the text is fully
  // shown, without a key.
  window_.Reset();
  OpenMessage("AB" + S(kCodeCloseAtEnd), interpreter_, false);
  for (int i = 0; i < 4; ++i) Frame();  // the drawing of the fourth frame reaches the sequence
  EXPECT_EQ(window_.open, 1);
  Frame();
  EXPECT_EQ(window_.open, 0);
  EXPECT_FALSE(interpreter_.waitMessage);

  // Under a choice the cursor stays hidden, a close request is ignored, and
  // the end of the choice closes the window.
  window_.Reset();
  OpenMessage("AB", interpreter_, true);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(window_.cursorVisible, 0);
  Exchange().closeRequest = 1;
  Frame();
  EXPECT_EQ(window_.open, 1);
  Exchange().closeMessage = 1;
  Frame();
  EXPECT_EQ(window_.open, 0);
  EXPECT_EQ(Exchange().choiceFollows, 0);
  EXPECT_EQ(Exchange().closeMessage, 0);

  // Without a choice a close request from the interpreter closes it.
  OpenMessage("ABCDEFGH", interpreter_, false);
  Frame();
  Frame();
  Exchange().closeRequest = 1;
  Frame();
  EXPECT_EQ(window_.open, 0);
  EXPECT_EQ(Exchange().closeRequest, 0);
}

// Text and cursor are placed in device pixels. A 320 x 240 game is shown
// doubled on a 640 x 480 window, so its default places are those of a
// 640 x 480 game: text at (640 / 40, whole part of 480 x 9.5 / 15) =
// (16, 304), cursor top at the whole part of 480 x 14.2 / 15 = 454. Its
// cursor (pause x 160, 16 wide, frames 16 high) is cut out and stretched:
// x from (160 - 8) x 2 = 304 to (152 + 16) x 2 = 336, and by default y to
// (16 + whole part of 14.2 x 16) x 2 = 486. A set window y puts the cursor
// top at pause y + window y = 150 (game pixels, doubled: 300 to 332), never
// above the screen nor below 14.5 fifteenths of it (464).
TEST_F(MessageWindowTest, PlacesTextAndCursorInDevicePixels) {
  struct Case {
    std::int32_t gameWidth, gameHeight, tile, windowY;
    bool software;
    float originY;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {640, 480, 32, -1, false, 304.0f, {"Blend 0 255", "Rect 152 454 0 16 16 16 100"}},
      {640, 480, 32, -1, true, 304.0f, {"Blend 1 254", "Rect 152 454 0 16 16 16 100"}},
      {320,
       240,
       16,
       -1,
       false,
       304.0f,
       {"Blend 0 255", "SubGraph 0 16 16 16 100 -> 101", "Stretch 304 454 336 486 101", "DeleteGraph 101"}},
      {640, 480, 32, 100, false, 100.0f, {"Blend 0 255", "Rect 152 150 0 16 16 16 100"}},
      {320,
       240,
       16,
       100,
       false,
       200.0f,
       {"Blend 0 255", "SubGraph 0 16 16 16 100 -> 102", "Stretch 304 300 336 332 102", "DeleteGraph 102"}},
      {640, 480, 32, -200, false, -200.0f, {"Blend 0 255", "Rect 152 0 0 16 16 16 100"}},
      {640, 480, 32, 900, false, 900.0f, {"Blend 0 255", "Rect 152 464 0 16 16 16 100"}},
      // A tile byte that cannot be drawn counts as the map's 32: the frame
      // ends at (16 + 14.2 x 32) x 2.
      {320,
       240,
       0,
       -1,
       false,
       304.0f,
       {"Blend 0 255", "SubGraph 0 16 16 16 100 -> 103", "Stretch 304 454 336 940 103", "DeleteGraph 103"}},
  };
  std::int32_t* values = LiveSystemState().values;
  values[5] = 160;  // pause cursor x
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.back());
    UseGameScreen(c.gameWidth, c.gameHeight, c.tile);
    SoftModeInForce() = c.software ? 1 : 0;
    values[2] = c.windowY;
    window_.Reset();
    OpenMessage("A", interpreter_, false);
    Frame();
    EXPECT_EQ(window_.originX, 16.0f);
    EXPECT_EQ(window_.originY, c.originY);

    window_.cursorVisible = 1;
    window_.cursorCounter = 7;  // the second cursor frame
    window_.openDelay = 1;      // no text pass
    graphics_.Clear();
    window_.Draw();
    EXPECT_EQ(DrawCalls(), c.calls);
  }

  // Set places are game pixels, magnified.
  UseGameScreen(320, 240, 16);
  values[1] = 5;
  values[2] = 7;
  window_.Reset();
  OpenMessage("A", interpreter_, false);
  Frame();
  EXPECT_EQ(window_.originX, 10.0f);
  EXPECT_EQ(window_.originY, 14.0f);
}

// A cursor image whose height is not a whole number of frames (50 high in
// 3 frames of 16), doubled with a set window y: the frame cut is 16 rows,
// stretched from the top to the top plus the image height x 2 / 3 = 33
// device rows, where undoubled it covers 16 and doubled by default 32.
// The stretched height is taken from the whole image, as stored games
// expect, and parts from twice the frame by less than one frame row.
TEST_F(MessageWindowTest, AStretchedCursorFrameTakesItsHeightFromTheWholeImage) {
  SetImage(0, "cursor.png", 3);
  folder_.WriteFile("Data/cursor.png", "IMG 16x50");
  window_.LoadImages();
  std::int32_t* values = LiveSystemState().values;
  values[5] = 160;  // pause cursor x
  struct Case {
    std::int32_t gameWidth, gameHeight, tile, windowY;
    std::string drawn;
  };
  const Case cases[] = {
      {640, 480, 32, 100, "Rect 152 150 0 32 16 16 101"},
      {320, 240, 16, -1, "Stretch 304 454 336 486 102"},
      {320, 240, 16, 100, "Stretch 304 300 336 333 103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawn);
    UseGameScreen(c.gameWidth, c.gameHeight, c.tile);
    values[2] = c.windowY;
    window_.Reset();
    OpenMessage("A", interpreter_, false);
    Frame();
    window_.cursorVisible = 1;
    window_.cursorCounter = 10;  // the third frame
    window_.openDelay = 1;
    graphics_.Clear();
    window_.Draw();
    const std::vector<std::string> calls = DrawCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[c.drawn[0] == 'R' ? 1 : 2], c.drawn);
  }
}

TEST_F(MessageWindowTest, RevealIsCappedAndNewerDataOpensAfterTheCommandsWait) {
  LiveSystemState().values[10] = 3;
  OpenMessage("AB", interpreter_, false);
  LiveSystemState().values[10] = 7;  // a later change does not count
  Frame();
  EXPECT_EQ(window_.openDelay, 3);
  for (int i = 0; i < 3; ++i) Frame();
  window_.Reset();
  // Older data takes the display wait of the moment the window opens.
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 314;
  OpenMessage("AB", interpreter_, false);
  LiveSystemState().values[10] = 9;
  Frame();
  EXPECT_EQ(window_.openDelay, 9);

  window_.openDelay = 0;
  window_.speed = 4e9;
  Frame();
  EXPECT_DOUBLE_EQ(window_.revealed, 50000000.0);
}

// Reloading the images closes the window but keeps the message, which
// opens again; a missing cursor image is reported and nothing is drawn for
// it; an empty message still opens.
TEST_F(MessageWindowTest, ReloadKeepsThePendingMessageAndMissingCursorIsReported) {
  OpenMessage("", interpreter_, false);
  EXPECT_EQ(Exchange().pendingMessage, " ");
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_EQ(window_.cursorVisible, 1);
  graphics_.Clear();
  SetImage(0, "gone.png", 1);
  window_.LoadImages();
  EXPECT_EQ(graphics_.journal, (std::vector<std::string>{"DeleteGraph 100"}));
  EXPECT_EQ(window_.open, 0);
  EXPECT_EQ(window_.cursorLoaded, 0);
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
  Frame();
  EXPECT_EQ(window_.open, 1);
  EXPECT_TRUE(interpreter_.waitMessage);
  for (int i = 0; i < 4; ++i)
    for (const std::string& call : Frame()) EXPECT_EQ(call.rfind("Rect ", 0), std::string::npos) << call;
  EXPECT_EQ(window_.cursorVisible, 1);
}

// The window hands its end to the interpreter wherever that has moved, and
// to none once it is gone.
TEST_F(MessageWindowTest, FollowsAMovedInterpreterAndForgetsADestroyedOne) {
  std::vector<Game_Interpreter> runners(1);
  OpenMessage("AB", runners[0], false);
  runners.resize(20);  // moves the waiting interpreter
  EXPECT_EQ(Exchange().messageInterpreter, &runners[0]);
  for (int i = 0; i < 4; ++i) Frame();
  Frame(true);
  EXPECT_FALSE(runners[0].waitMessage);

  auto gone = std::make_unique<Game_Interpreter>();
  OpenMessage("AB", *gone, false);
  gone.reset();
  EXPECT_EQ(Exchange().messageInterpreter, nullptr);
  for (int i = 0; i < 4; ++i) Frame();
  Frame(true);
  EXPECT_EQ(window_.open, 0);
}
