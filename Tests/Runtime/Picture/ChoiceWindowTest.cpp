// The choice window on the recording text graphics. The frame image is
// 24 x 24 (cells 8 x 8, graph 100 and cells 101-109), the cursor image
// 12 x 24 in two frames (cells 4 x 4, graph 110 and cells 111-128). Options
// are 20 pixels high with a gap of 6, 10 pixels a character; the margins
// are 14. The sounds played are recorded by number: decide 17, select 18,
// cancel 19. Results go into branch result 5 of the fixture's interpreter.
#include <gtest/gtest.h>

#include <functional>

#include "MessageWindowTestSupport.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Shell/GameMain.h"
#include "Support/CommandListBuilder.h"

namespace {

constexpr std::int32_t kSlot = 5;

class ChoiceWindowTest : public WindowTest {
 protected:
  Game_ChoiceWindow window_;
  std::vector<std::int32_t> sounds_;

  void SetUp() override {
    WindowTest::SetUp();
    std::int32_t* values = LiveSystemState().values;
    values[3] = values[4] = -1;  // default window place
    values[7] = 0;               // initial option
    values[10] = 1;              // display wait
    values[14] = 1;              // frame shown
    values[17] = 17;
    values[18] = 18;
    values[19] = 19;
    values[22] = 0;  // cursor blended by alpha
    values[26] = values[27] = 14;
    values[73] = 0;
    window_.playSound = [this](std::int32_t n) { sounds_.push_back(n); };
    window_.LoadImages();
    graphics_.Clear();
  }

  // One frame; the drawing calls other than text.
  std::vector<std::string> Frame() {
    window_.Update();
    graphics_.Clear();
    window_.Draw();
    ReleaseKeys();
    std::vector<std::string> shapes;
    for (const std::string& call : DrawCalls())
      if (call.rfind("Text ", 0) != 0) shapes.push_back(call);
    return shapes;
  }

  // Hands the options over and runs the opening frame and the 4 frames of
  // its delay: the next frame takes keys.
  void Show(const std::vector<std::string>& options, std::int32_t cancel = -1, std::int32_t flags = 0) {
    ASSERT_TRUE(OpenChoices(options, cancel, flags, interpreter_, kSlot));
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_EQ(window_.openDelay, 0);
  }

  void Close() {
    window_.Reset();
    sounds_.clear();
    interpreter_.waitMessage = false;
    interpreter_.branchResults[kSlot] = 0;
  }

  std::int32_t Result() const { return interpreter_.branchResults[kSlot]; }
};

}  // namespace

// Three options 30, 20 and 50 wide make a content of 50 x 72, centred on
// (320, 170): window (295, 134), text from (295, 148). The frame fades in
// by 64 a frame after the 4-frame delay; the cursor shows once the frame is
// opaque, pulsing (phase 27 after 9 frames: 255 - 70 + 43 = 228) in its
// second frame (counter 9).
TEST_F(ChoiceWindowTest, FrameFadesInAndCursorShowsOnTheChosenLine) {
  ASSERT_TRUE(OpenChoices({"Yes", "No", "Maybe"}, -1, 0, interpreter_, kSlot));
  EXPECT_TRUE(interpreter_.waitMessage);
  const std::vector<std::string> frame = {
      "Stretch 281 134 289 142 101", "Stretch 289 134 351 142 102", "Stretch 351 134 359 142 103",
      "Stretch 281 142 289 226 104", "Stretch 289 142 351 226 105", "Stretch 351 142 359 226 106",
      "Stretch 281 226 289 234 107", "Stretch 289 226 351 234 108", "Stretch 351 226 359 234 109"};
  // Around line 0: 4 pixels out at the sides, 3 above and below.
  const std::vector<std::string> cursor = {
      "Stretch 291 145 295 149 120", "Stretch 295 145 345 149 121", "Stretch 345 145 349 149 122",
      "Stretch 291 149 295 167 123", "Stretch 295 149 345 167 124", "Stretch 345 149 349 167 125",
      "Stretch 291 167 295 171 126", "Stretch 295 167 345 171 127", "Stretch 345 167 349 171 128"};
  auto faded = [&](const std::string& blend) {
    std::vector<std::string> calls{blend};
    calls.insert(calls.end(), frame.begin(), frame.end());
    calls.push_back("Blend 0 255");
    return calls;
  };
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Frame(), (std::vector<std::string>{"Blend 0 255"})) << i;
  EXPECT_EQ(window_.originX, 295.0f);
  EXPECT_EQ(window_.originY, 148.0f);
  EXPECT_EQ(window_.contentWidth, 50);
  EXPECT_EQ(window_.contentHeight, 72);
  EXPECT_EQ(graphics_.Calls("Text").size(), 10u);
  EXPECT_EQ(Frame(), faded("Blend 1 64"));
  EXPECT_EQ(Frame(), faded("Blend 1 128"));
  EXPECT_EQ(Frame(), faded("Blend 1 192"));
  std::vector<std::string> opaque = faded("Blend 0 255");
  opaque.insert(opaque.end() - 1, "Blend 1 228");
  opaque.insert(opaque.end() - 1, cursor.begin(), cursor.end());
  EXPECT_EQ(Frame(), opaque);
  EXPECT_EQ(RunState().lastChoiceResult, 0);
  EXPECT_EQ(RunState().windowOpen, 1);
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // Without the frame the cursor shows at once, additive when asked.
  Close();
  LiveSystemState().values[14] = 0;
  LiveSystemState().values[22] = 1;
  Show({"Yes", "No", "Maybe"});
  const std::vector<std::string> calls = Frame();
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[0].substr(0, 8), "Blend 2 ");
}

// A tile byte the program cannot draw leaves the map at its tile size, and
// the default place across follows it: the window is centred on 10 tiles
// of 32. (The same byte read as the line-spacing ratio is taken as it is.)
TEST_F(ChoiceWindowTest, AnUnusableTileByteKeepsTheDefaultPlace) {
  g_Shell.tileSize = 32;
  GameBasicSettings().bytes[BasicSettings::kTileSize] = 0;
  Show({"Yes", "No", "Maybe"});
  EXPECT_EQ(window_.originX, 295.0f);
}

// Up and down wrap and skip options whose line is empty; each press plays
// the select sound whether the cursor moved or not.
TEST_F(ChoiceWindowTest, CursorMovesOverEnabledOptionsOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::int32_t initial;
    std::string presses;  // u up, d down, one a frame
    std::vector<std::int32_t> positions;  // after opening, then after each press
  };
  const Case cases[] = {
      {"initial past the end", {"A", "B", "C", "D"}, 12, "dd", {3, 0, 1}},
      {"down skips the empty ones", {"A", "", "", "D"}, 0, "dd", {0, 3, 0}},
      {"up wraps to the last", {"A", "", "", "D"}, 0, "uu", {0, 3, 0}},
      {"opening skips forward to an enabled one", {"", "B", "C"}, 0, "u", {1, 2}},
      {"a single enabled option keeps the cursor", {"", "B", ""}, 2, "udu", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    LiveSystemState().values[7] = c.initial;
    Show(c.options);
    EXPECT_EQ(LiveSystemState().values[7], 0);  // used once
    std::vector<std::int32_t> positions{window_.chosen};
    for (char press : c.presses) {
      Input().verticalRepeat = press == 'u' ? 8 : 2;
      Frame();
      positions.push_back(RunState().lastChoiceResult);
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(sounds_, std::vector<std::int32_t>(c.presses.size(), 18));
    EXPECT_TRUE(interpreter_.waitMessage);
  }

  // No option enabled at all (each line holds only a move, no character):
  // the cursor still steps one option a press.
  Close();
  const std::string move = MakeControlSequence(kCodeMoveX, 5000);
  Exchange().pendingChoices = move + "\n" + move + "\n" + move;
  Exchange().choiceCount = 3;
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(window_.open, 1);
  EXPECT_EQ(window_.lineHeights, (std::vector<std::int32_t>{0, 0, 0}));
  std::vector<std::int32_t> positions;
  for (char press : std::string("ddu")) {
    Input().verticalRepeat = press == 'u' ? 8 : 2;
    Frame();
    positions.push_back(window_.chosen);
  }
  EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 2, 1}));

  // A text of line feeds alone lays out no line: the choice ends at once
  // with the cancel value.
  Close();
  ASSERT_TRUE(OpenChoices({"", "", ""}, 1, 0, interpreter_, kSlot) == false);
  Exchange().pendingChoices = "\n\n";
  Exchange().choiceCount = 3;
  Exchange().cancelValue = 1;
  Exchange().choiceResultSlot = kSlot;
  Exchange().choiceInterpreter = &interpreter_;
  interpreter_.waitMessage = true;
  Frame();
  EXPECT_EQ(window_.open, 0);
  EXPECT_FALSE(interpreter_.waitMessage);
  EXPECT_EQ(Result(), 3);
  EXPECT_EQ(RunState().lastChoiceResult, 1);
}

// The layout holds one line height per option, empty options (trailing ones
// too) at 0; an empty option takes no room, so the content ends with the
// last option that holds a character.
TEST_F(ChoiceWindowTest, EveryOptionHasALineHeightAndEmptyOnesTakeNoRoom) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::int32_t> heights;
    std::int32_t contentHeight;
  };
  const Case cases[] = {
      {{"A", "B", ""}, {20, 20, 0}, 46},
      {{"A", "", ""}, {20, 0, 0}, 20},
      {{"A", "", "B"}, {20, 0, 20}, 46},
      {{"", "B", "", ""}, {0, 20, 0, 0}, 20},
      {{"A", "B", "C"}, {20, 20, 20}, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    Close();
    Show(c.options);
    EXPECT_EQ(window_.lineHeights, c.heights);
    EXPECT_EQ(window_.contentHeight, c.contentHeight);
  }
}

// Every way a choice ends, what it delivers and which sounds it plays. The
// options are one character each: content 10 x 72 at (315, 134); option 1's
// mouse rectangle runs from (311, 171) to (329, 197).
TEST_F(ChoiceWindowTest, EndsDeliverTheirResultsAndSounds) {
  struct Case {
    const char* name;
    std::int32_t cancel, flags, mouseInput;
    std::function<void(Game_InputState&)> press;
    std::int32_t result;  // -1: still waiting
    std::vector<std::int32_t> sounds;
  };
  auto key = [](std::uint8_t Game_InputState::*field) {
    return [field](Game_InputState& input) { input.*field = 1; };
  };
  auto click = [](int button, int x, int y) {
    return [=](Game_InputState& input) {
      input.mousePressed[button] = 1;
      input.mouseX = x;
      input.mouseY = y;
    };
  };
  const Case cases[] = {
      {"confirm", -1, 0, 0, key(&Game_InputState::confirmPressed), 2, {17}},
      {"down then confirm in one frame",
       -1,
       0,
       0,
       [](Game_InputState& input) {
         input.verticalRepeat = 2;
         input.confirmPressed = 1;
       },
       3,
       {18, 17}},
      {"cancel allowed", 2, 0, 0, key(&Game_InputState::cancelPressed), 4, {19}},
      {"cancel not allowed", -1, 0, 0, key(&Game_InputState::cancelPressed), -1, {}},
      {"confirm and cancel: the option wins, both sound",
       2,
       0,
       0,
       [](Game_InputState& input) { input.confirmPressed = input.cancelPressed = 1; },
       2,
       {17, 19}},
      {"extra key 1 with its branch", -1, 1, 0, key(&Game_InputState::subPressed), 100, {19}},
      {"extra key 1 without its branch", -1, 2, 0, key(&Game_InputState::subPressed), -1, {}},
      {"extra key 2 with its branch", -1, 2, 0, key(&Game_InputState::fourthPressed), 101, {19}},
      {"click on option 1", -1, 0, 1, click(0, 320, 180), 3, {17}},
      {"click on option 1's edge", -1, 0, 1, click(0, 329, 180), 2, {17}},
      {"click outside confirms the cursor's option", -1, 0, 1, click(0, 0, 0), 2, {17}},
      {"click without mouse input", -1, 0, 0, click(0, 320, 180), -1, {}},
      {"right click cancels", 2, 0, 1, click(1, 0, 0), 4, {19}},
      {"right click without cancel", -1, 0, 1, click(1, 0, 0), -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    LiveSystemState().values[73] = c.mouseInput;
    Show({"A", "B", "C"}, c.cancel, c.flags);
    c.press(Input());
    Frame();
    EXPECT_EQ(sounds_, c.sounds);
    EXPECT_EQ(interpreter_.waitMessage, c.result == -1);
    EXPECT_EQ(c.result == -1 ? -1 : Result(), c.result);
    EXPECT_EQ(RunState().windowOpen, c.result == -1 ? 1 : 0);
  }
  // The cursor position shows the last option chosen in the frame; the
  // frame after, it is closed.
  Close();
  Show({"A", "B", "C"}, 2);
  Input().confirmPressed = Input().cancelPressed = 1;
  Frame();
  EXPECT_EQ(RunState().lastChoiceResult, 2);
  Frame();
  EXPECT_EQ(RunState().lastChoiceResult, -1);
  EXPECT_TRUE(Exchange().pendingChoices.empty());
  EXPECT_EQ(Exchange().choiceInterpreter, nullptr);
}

// A choice under a message waits, without counting down or taking keys,
// until the message is fully shown; its end closes the message in the same
// frame.
TEST_F(ChoiceWindowTest, ChoiceUnderAMessageWaitsForItAndClosesItToo) {
  LiveSystemState().values[9] = 60;
  Game_MessageWindow message;
  OpenMessage("ABCDEFGH", interpreter_, true);
  OpenChoices({"Yes", "No"}, -1, 0, interpreter_, kSlot);
  int frame = 0;
  while (interpreter_.waitMessage && frame < 20) {
    ++frame;
    Input().confirmPressed = 1;  // held down all the way
    window_.Update();
    message.Update();
    ReleaseKeys();
    if (frame <= 6) EXPECT_EQ(window_.open, 0) << frame;  // message open, delay, 4 frames of reveal
  }
  // Frame 7 opens the choice with the display wait (1) in place of 4;
  // frame 8 runs that down; frame 9 takes the key.
  EXPECT_EQ(frame, 9);
  EXPECT_EQ(Result(), 2);
  EXPECT_EQ(window_.open, 0);
  EXPECT_EQ(message.open, 0);
  EXPECT_EQ(RunState().windowOpen, 0);
  EXPECT_EQ(sounds_, (std::vector<std::int32_t>{17}));
}

// Corners keep their cell size whatever the rectangle: a frame narrower
// than two corners draws them overlapping, its middle column stretched
// from right to left between them.
TEST_F(ChoiceWindowTest, WindowsAtTheSmallestSlicesKeepTheirCorners) {
  LiveSystemState().values[26] = LiveSystemState().values[27] = 0;
  Show({"A"});  // content 10 x 20 at (315, 160)
  std::vector<std::string> calls;
  for (int i = 0; i < 4; ++i) calls = Frame();
  const std::vector<std::string> expected = {
      "Blend 0 255",
      // Frame: 10 x 20 with corners of 8 x 8.
      "Stretch 315 160 323 168 101", "Stretch 323 160 317 168 102", "Stretch 317 160 325 168 103",
      "Stretch 315 168 323 172 104", "Stretch 323 168 317 172 105", "Stretch 317 168 325 172 106",
      "Stretch 315 172 323 180 107", "Stretch 323 172 317 180 108", "Stretch 317 172 325 180 109",
      "Blend 1 228",
      // Cursor: 10 x 26 from (315, 157), cells 4 x 4 fit.
      "Stretch 315 157 319 161 120", "Stretch 319 157 321 161 121", "Stretch 321 157 325 161 122",
      "Stretch 315 161 319 179 123", "Stretch 319 161 321 179 124", "Stretch 321 161 325 179 125",
      "Stretch 315 179 319 183 126", "Stretch 319 179 321 183 127", "Stretch 321 179 325 183 128",
      "Blend 0 255"};
  EXPECT_EQ(calls, expected);

  // Releasing deletes every graph once: both images and all their cells.
  graphics_.Clear();
  window_.ReleaseImages();
  EXPECT_EQ(graphics_.Calls("DeleteGraph").size(), 29u);
  EXPECT_TRUE(graphics_.graphs.empty());
}

TEST_F(ChoiceWindowTest, CursorWithMoreFramesThanRowsIsReportedAndFlat) {
  SetImage(2, "choice.png", 9);  // 24 / 27 rows: cells 0 high
  window_.LoadImages();
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  const ErrorReportEntry& report = ErrorReport_Entries()[0];
  EXPECT_TRUE(report.flushSaves);
  EXPECT_EQ(report.lines[0], LocalizeMessage(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"));
  EXPECT_EQ(report.lines[1], LocalizeMessage(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています\uFF01"));
  EXPECT_EQ(window_.cursorLoaded, 1);
  EXPECT_EQ(window_.cursorCellHeight, 0);
  LiveSystemState().values[14] = 0;
  Show({"A"});
  // Only the middle row of the cursor has height.
  EXPECT_EQ(Frame().size(), 5u);
}

// Options that are all empty open nothing and take the cancel branch at
// once; a choice shown while the exchange says all options are empty ends
// with 102 when it has that branch.
TEST_F(ChoiceWindowTest, AllEmptyOptionsTakeTheirBranch) {
  EXPECT_FALSE(OpenChoices({"", ""}, 3, 0, interpreter_, kSlot));
  EXPECT_EQ(Result(), 5);
  EXPECT_FALSE(interpreter_.waitMessage);
  EXPECT_TRUE(Exchange().pendingChoices.empty());

  for (const std::int32_t flags : {4, 0}) {
    Close();
    Show({"A", "B"}, -1, flags);
    Exchange().allOptionsEmpty = 1;
    Frame();
    EXPECT_EQ(Result(), flags == 4 ? 102 : 2);
    EXPECT_EQ(Exchange().allOptionsEmpty, 0);
  }
}

// Older data has no margins: the content carries 26 pixels of room and the
// text sits 4 tenths of a tile plus 2 inside the frame.
TEST_F(ChoiceWindowTest, OlderDataPadsTheContent) {
  GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = 229;
  LiveSystemState().values[26] = LiveSystemState().values[27] = -999;
  Show({"A"});
  EXPECT_EQ(window_.contentWidth, 36);
  EXPECT_EQ(window_.contentHeight, 46);
  EXPECT_EQ(window_.windowX, 302);
  EXPECT_EQ(window_.windowY, 147);
  EXPECT_EQ(window_.originX, 316.0f);  // 302 + 32 x 4 / 10 + 2
  EXPECT_EQ(window_.originY, 161.0f);
  const Game_ChoiceWindow::Rect frame = window_.FrameRect();
  EXPECT_EQ(std::vector<std::int32_t>({frame.left, frame.top, frame.right, frame.bottom}),
            std::vector<std::int32_t>({302, 147, 338, 193}));
}

// The choice command's count, not the number of its texts, is how many
// options the window offers: with a count of 1 the cursor stays on the
// first of three texts.
TEST_F(ChoiceWindowTest, TheCommandsCountSetsTheOptionsOffered) {
  constexpr std::int32_t kNoCancel = 1 << 4;
  interpreter_.StartOwnList(testsupport::CommandListBuilder().Add(102, {1 | kNoCancel}, {"A", "B", "C"}).Build(),
                            -1, -1);
  interpreter_.Run();
  ASSERT_TRUE(interpreter_.waitMessage);
  for (int i = 0; i < 5; ++i) Frame();
  for (const std::int32_t direction : {2, 8}) {
    Input().verticalRepeat = direction;
    Frame();
    EXPECT_EQ(RunState().lastChoiceResult, 0) << direction;
  }
  Input().confirmPressed = 1;
  Frame();
  EXPECT_FALSE(interpreter_.waitMessage);
  EXPECT_EQ(interpreter_.branchResults[0], 2);
}
