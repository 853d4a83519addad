// The picture command's fields as the picture layer receives them (ranges,
// zoom modes, colours, display codes, erase, cancel and the watch log),
// the screen tone and flash targets, and the start of a prepared
// transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../Picture/PictureSourceTestSupport.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/CommandListBuilder.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }

constexpr std::int32_t kRange = 1 << 24;
constexpr std::int32_t kMapLinked = 1 << 25;
constexpr std::int32_t kTiled = 1 << 27;
constexpr std::int32_t kFreeForm = 1 << 26;
constexpr std::int32_t kOwnChannels = 1 << 25;
constexpr std::int32_t kKeepColour = 1 << 24;
constexpr std::int32_t Zoom(std::int32_t mode) { return mode << 20; }

// A picture command with 25 arguments: the given ones set, the rest 0.
std::vector<std::int32_t> PictureArgs(std::int32_t option, std::vector<std::pair<std::size_t, std::int32_t>> set) {
  std::vector<std::int32_t> args(25, 0);
  args[0] = option;
  for (const auto& [index, value] : set) args[index - 1] = value;
  return args;
}

struct DrawnPicture;
struct MoveCondition;
struct TakeOver;

class PictureCommandTest : public PictureSourceTest {
 protected:
  void SetUp() override {
    PictureSourceTest::SetUp();
    RunState_ResetForTests();
    SizeSets({20, 0});
    ResetLiveVariables();
    folder_.WriteFile("Data/pic.png", "IMG 100x100");
  }
  void TearDown() override {
    WatchedPictureNumbers().clear();
    RunState_ResetForTests();
    PictureSourceTest::TearDown();
  }

  // Runs one frame of a list holding the command as map event 3's.
  static Game_Interpreter RunCommand(std::int32_t code, const std::vector<std::int32_t>& args,
                                     const std::vector<std::string>& strings = {}) {
    CommandListBuilder list;
    list.Add(code, args, strings);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), 3, -1);
    InterpreterStepCount = 0;
    interpreter.Run();
    return interpreter;
  }

  std::vector<DrawnPicture> DrawTakeOver(const MoveCondition& k, const TakeOver& c, int saveAt);
};

}  // namespace

// A show over a range given high to low fills the range in order; zoom
// mode 3 takes its own second zoom, colour channels from their arguments
// are clamped to 200, and bit 27 of the option wins over bit 25.
TEST_F(PictureCommandTest, ShowDecodesRangeZoomColourAndDisplayCode) {
  Store().SetIntValue(Var(1), 40);
  RunCommand(150, PictureArgs(kRange | Zoom(3) | kMapLinked, {{2, 5},
                                                             {15, 3},
                                                             {7, 128},
                                                             {8, Var(1)},
                                                             {9, 60},
                                                             {10, 150},
                                                             {19, 170},
                                                             {13, kOwnChannels},
                                                             {16, 250},
                                                             {17, 100},
                                                             {18, -5}}),
             {"pic.png"});
  ASSERT_EQ(LivePictures().pictures.size(), 3u);
  for (std::int32_t n = 3; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const Game_Picture& p = Live(n);
    EXPECT_EQ(p.fileName, "pic.png");
    EXPECT_EQ(p.x, 40.0);
    EXPECT_EQ(p.y, 60.0);
    EXPECT_EQ(p.opacity, 128);
    EXPECT_EQ(p.zoomX, 150.0);
    EXPECT_EQ(p.zoomY, 170.0);
    EXPECT_EQ(p.mapLinked, 1);
    EXPECT_EQ(p.colorR, PackedColorOffset(200 << 16, 0));
    EXPECT_EQ(p.colorG, 0);
    EXPECT_EQ(p.colorB, PackedColorOffset(0, 2));
    EXPECT_EQ(p.shownMapEvent, 3);
  }

  LivePictures_ResetForTests();
  RunCommand(150, PictureArgs(kMapLinked | kTiled, {{2, 1}, {7, 255}}), {"pic.png"});
  EXPECT_EQ(Live(1).mapLinked, 0);
  EXPECT_EQ(Live(1).windowTiled, 1);
}

// Every zoom mode of a move, on a picture whose zooms are 50 before.
TEST_F(PictureCommandTest, MoveTakesTheZoomsItsModeSelects) {
  struct Case {
    std::int32_t mode, zoomX, zoomY;
  } cases[] = {{0, 150, 150}, {1, 100, 150}, {2, 150, 100}, {3, 150, 170}, {4, 50, 50}, {5, 100, 100}, {15, 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LivePictures_ResetForTests();
    Game_Picture& picture = AddPicture(1);
    picture.zoomX = picture.zoomY = 50.0;
    CurrentMap().mapId = 6;
    RunCommand(150, PictureArgs(1 | Zoom(c.mode), {{2, 1}, {7, 255}, {8, 11}, {9, 22}, {10, 150}, {19, 170}}));
    const Game_Picture& moved = Live(1);
    EXPECT_EQ(moved.zoomX, c.zoomX);
    EXPECT_EQ(moved.zoomY, c.zoomY);
    EXPECT_EQ(moved.x, 11.0);
    EXPECT_EQ(moved.movedMapId, 6);
    EXPECT_EQ(moved.movedMapEvent, 3);
    EXPECT_EQ(moved.movedLine, 0);
  }
}

// A free-form move takes its four corners from arguments 8-9 and 20-25
// and keeps the picture's zoom.
TEST_F(PictureCommandTest, FreeFormMoveTakesFourCorners) {
  Game_Picture& picture = AddPicture(1);
  picture.zoomX = 70.0;
  RunCommand(150, PictureArgs(1 | 1 << 26, {{2, 1},
                                            {7, 255},
                                            {8, 1},
                                            {9, 2},
                                            {10, 300},
                                            {20, 3},
                                            {21, 4},
                                            {22, 5},
                                            {23, 6},
                                            {24, 7},
                                            {25, 8}}));
  const Game_Picture& moved = Live(1);
  EXPECT_EQ(moved.freeForm, 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(moved.cornerX[k], 2 * k + 1) << k;
    EXPECT_EQ(moved.cornerY[k], 2 * k + 2) << k;
  }
  EXPECT_EQ(moved.zoomX, 70.0);
}

// Channels from their own arguments replace only the three channels of the
// colour word: with the keep-colour bit beside them the picture keeps its
// colour.
TEST_F(PictureCommandTest, OwnChannelsKeepTheKeepColourBit) {
  const std::int32_t channels = PackedColorOffset(50 << 16 | 150 << 8, 0);
  for (const auto& [word, red] : {std::pair{kOwnChannels, channels}, {kOwnChannels | kKeepColour, 77}}) {
    SCOPED_TRACE(word);
    LivePictures_ResetForTests();
    AddPicture(1).colorR = 77;
    RunCommand(150, PictureArgs(1, {{2, 1}, {7, 255}, {10, 100}, {13, word}, {16, 50}, {17, 150}, {18, 0}}));
    EXPECT_EQ(Live(1).colorR, red);
  }
}

// Moves, erases and cancels reach only the pictures inside the range;
// an erase with a delay is queued until a cancel empties the queue.
TEST_F(PictureCommandTest, EraseAndCancelActOnTheRange) {
  for (std::int32_t n : {1, 2, 3, 7}) AddPicture(n);
  RunCommand(150, PictureArgs(2 | kRange, {{2, 3}, {4, 5}, {6, 2}}));
  EXPECT_EQ(Live(1).queuedArgs.size(), 0u);
  EXPECT_EQ(Live(2).queuedArgs.size(), 1u);
  EXPECT_EQ(Live(3).queuedArgs.size(), 1u);
  EXPECT_EQ(Live(7).queuedArgs.size(), 0u);

  RunCommand(150, PictureArgs(3, {{2, 2}}));
  EXPECT_TRUE(Live(2).queuedArgs.empty());
  EXPECT_TRUE(Live(2).queuedTexts.empty());
  EXPECT_EQ(Live(3).queuedArgs.size(), 1u);

  RunCommand(150, PictureArgs(2, {{2, 7}}));
  EXPECT_EQ(Live(7).erasing, 1);
  EXPECT_EQ(Live(7).erased, 1);
}

// In test play with the debug window open, each watched number in the
// range gets one line naming the action, its delay and the event line.
TEST_F(PictureCommandTest, WatchedNumbersAreLogged) {
  g_Shell.testPlay = 1;
  DebugText().windowOpen = 1;
  WatchedPictureNumbers() = {2, 4, 9};
  AddPicture(2);
  RunCommand(150, PictureArgs(1 | kRange, {{2, 1}, {15, 5}, {14, 3}}));
  const std::string& text = DebugText().text;
  EXPECT_NE(text.find(FormatMessageUtf8(L(u"# PictureWatch=> %d <%s>").c_str(), 2, (L(u"Move") + "(D3)").c_str())),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(FormatMessageUtf8(L(u"# PictureWatch=> %d <%s>").c_str(), 4, (L(u"Move") + "(D3)").c_str())),
            std::string::npos);
  EXPECT_EQ(text.find("=> 9"), std::string::npos);
  EXPECT_NE(text.find(" -->[MapEv3/"), std::string::npos);
  EXPECT_TRUE(DebugText().changed);

  DebugText().windowOpen = 0;
  DebugText().text.clear();
  RunCommand(150, PictureArgs(2, {{2, 2}}));
  EXPECT_TRUE(DebugText().text.empty());
}

// Tone and flash targets: (percent - 100) * 255 / 100 truncated, a flash
// lifted by 255; the duration counts one frame more.
TEST_F(PictureCommandTest, ToneAndFlashTargets) {
  Game_SystemState& state = LiveSystemState();
  state.toneCurrent[0] = 12;
  RunCommand(151, {0, 60});
  EXPECT_EQ(state.toneTarget[0], -255);
  EXPECT_EQ(state.toneTarget[2], -255);
  EXPECT_EQ(state.toneStart[0], 12);
  EXPECT_EQ(state.toneRemaining, 61);
  EXPECT_EQ(state.toneTotal, 61);

  // Per-channel arguments, blue through a variable; 50 % truncates to
  // -127. A channel the command does not carry keeps the packed one.
  Store().SetIntValue(Var(2), 200);
  RunCommand(151, {0, 0, 50, 150, Var(2)});
  EXPECT_EQ(state.toneTarget[0], -127);
  EXPECT_EQ(state.toneTarget[1], 127);
  EXPECT_EQ(state.toneTarget[2], 255);
  EXPECT_EQ(state.toneRemaining, 1);
  RunCommand(151, {10 | 10 << 8 | 10 << 16, 5, 50});
  EXPECT_EQ(state.toneTarget[0], -127);
  EXPECT_EQ(state.toneTarget[1], -229);
  EXPECT_EQ(state.toneTarget[2], -229);

  const std::int16_t toneStart = state.toneStart[0];
  RunCommand(151, {1 << 24 | 100 | 100 << 8 | 100 << 16, 9});
  for (std::int16_t channel : state.flashColor) EXPECT_EQ(channel, 255);
  EXPECT_EQ(state.flashCount, 10);
  EXPECT_EQ(state.flashDuration, 10);
  EXPECT_EQ(state.toneStart[0], toneStart);
}

// A tone or flash given a duration below 0 takes effect as one given none:
// the tone stands at its target once its one frame is counted down, and
// the flash shows for that frame.
TEST_F(PictureCommandTest, ToneAndFlashGivenNoTimeTakeEffectAtOnce) {
  Game_SystemState& state = LiveSystemState();
  for (const std::int32_t duration : {-30000, -30, -2, -1, 0, 3}) {
    SCOPED_TRACE(duration);
    state.toneCurrent[0] = state.toneCurrent[1] = state.toneCurrent[2] = 0;
    RunCommand(151, {50 | 150 << 8 | 0 << 16, duration});
    RunCommand(151, {1 << 24 | 100 | 100 << 8 | 100 << 16, duration});
    EXPECT_GE(state.flashCount, 1);
    // The step that counts the last frame down shows the target.
    for (std::int32_t step = 0; step <= std::max(duration, 0) + 1; ++step) state.UpdateEffects();
    EXPECT_EQ(state.toneCurrent[0], -127);
    EXPECT_EQ(state.toneCurrent[1], 127);
    EXPECT_EQ(state.toneCurrent[2], -255);
  }
}

// The prepared transition starts at once with its kind, mask and length;
// while one runs the command waits and starts only after it ended.
TEST_F(PictureCommandTest, PreparedTransitionWaitsForARunningOne) {
  Game_RunState& run = RunState();
  run.transitionFrames = 30;
  run.crossFadeNext = 0;
  run.loadedMask = 0;
  run.transitionRunning = 1;
  Game_Interpreter interpreter = RunCommand(162, {});
  EXPECT_FALSE(interpreter.IsIdle());
  EXPECT_EQ(interpreter.line, 0);
  EXPECT_EQ(run.count, -1);

  run.transitionRunning = 0;
  InterpreterStepCount = 0;
  interpreter.Run();
  EXPECT_TRUE(interpreter.IsIdle());
  EXPECT_EQ(run.transitionRunning, 1);
  EXPECT_EQ(run.capturePending, 0);
  EXPECT_EQ(run.crossFade, 0);
  EXPECT_EQ(run.maskInUse, 0);
  EXPECT_EQ(run.count, 30);
  EXPECT_EQ(run.total, 30);
  EXPECT_EQ(run.transitionCount, 30);
}

namespace {

// What one frame drew of a picture: the box around what it covers and the
// opacity it was blended with; `drawn` is false when nothing was drawn.
struct DrawnPicture {
  bool drawn = false;
  std::array<int, 4> box{};  // left, top, right, bottom
  int opacity = 0;
};

void Cover(DrawnPicture& seen, double x, double y) {
  if (!seen.drawn) seen.box = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  seen.drawn = true;
  seen.box[0] = std::min(seen.box[0], static_cast<int>(x));
  seen.box[1] = std::min(seen.box[1], static_cast<int>(y));
  seen.box[2] = std::max(seen.box[2], static_cast<int>(x));
  seen.box[3] = std::max(seen.box[3], static_cast<int>(y));
}

DrawnPicture ReadDrawn(const std::vector<std::string>& journal) {
  DrawnPicture seen;
  for (const std::string& line : journal) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "Blend") {
      int mode = 0;
      in >> mode >> seen.opacity;
    } else if (word == "Stretch" || word == "StretchF" || word == "Quad") {
      std::vector<double> v;
      double n = 0;
      while (in >> n) v.push_back(n);
      v.pop_back();  // the graph
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) Cover(seen, v[i], v[i + 1]);
    } else if (word == "RotateXY") {
      // The graph's half-size (cx, cy) scaled and turned about (x, y).
      double x = 0, y = 0, cx = 0, cy = 0, sx = 0, sy = 0, angle = 0;
      in >> x >> y >> cx >> cy >> sx >> sy >> angle;
      for (const double u : {-cx * sx, cx * sx}) {
        for (const double v : {-cy * sy, cy * sy})
          Cover(seen, x + u * std::cos(angle) - v * std::sin(angle), y + u * std::sin(angle) + v * std::cos(angle));
      }
    }
  }
  return seen;
}

}  // namespace

namespace {

// A picture taken over during a move: a 100 x 100 picture moves from
// (200, 100) to (300, 100) and fades from 55 to 255 over 60 frames; at
// frame 30 a second command takes it over. Each condition runs it under
// another anchor, zoom, angle, map link or frame rate.
struct MoveCondition {
  const char* what;
  std::int32_t firstBits;  // option bits of the first show and move
  std::int32_t caseBits;   // option bits of the second command
  std::int32_t zoom, angle, scrollX, scrollY, framesPerUpdate;
  int reach;  // the most an edge may move in a frame
};
constexpr std::int32_t kCentre = 1 << 12, kBottomRight = 4 << 12;
constexpr MoveCondition kMoveConditions[] = {
    {"top-left anchor", 0, 0, 100, 0, 0, 0, 1, 5},
    {"centre anchor at 150 %", kCentre, kCentre, 150, 0, 0, 0, 1, 8},
    {"bottom-right anchor at 50 %", kBottomRight, kBottomRight, 50, 0, 0, 0, 1, 8},
    {"turning", 0, 0, 100, 450, 0, 0, 1, 8},
    {"turning about the centre", kCentre, kCentre, 100, 450, 0, 0, 1, 8},
    {"linked to a scrolled map", kMapLinked, kMapLinked, 100, 0, 4 * 50 + 3, -4 * 20 - 1, 1, 5},
    {"unlinked by the command", kMapLinked, 0, 100, 0, 4 * 50 + 3, -4 * 20 - 1, 1, 5},
    {"linked by the command", 0, kMapLinked, 100, 0, 4 * 50 + 3, -4 * 20 - 1, 1, 5},
    {"two frames per update", 0, 0, 100, 0, 0, 0, 2, 10},
    {"free-form", kFreeForm, 0, 100, 0, 0, 0, 1, 5},
    {"free-form, linked to a scrolled map", kFreeForm | kMapLinked, kMapLinked, 100, 0, 4 * 50 + 3, -4 * 20 - 1, 1, 5},
};

struct TakeOver {
  const char* what;
  std::vector<std::int32_t> args;
  bool shows;
  std::int32_t code = 150;
};

std::vector<TakeOver> TakeOvers(const MoveCondition& k) {
  using Set = std::vector<std::pair<std::size_t, std::int32_t>>;
  const auto with = [](Set set, const Set& more) {
    set.insert(set.end(), more.begin(), more.end());
    return set;
  };
  const Set corners = {{8, 350}, {9, 100}, {20, 450}, {21, 100}, {22, 350}, {23, 200}, {24, 450}, {25, 200}};
  const auto plain = [&](std::int32_t x, std::int32_t y) {
    return Set{{2, 1}, {3, 30}, {6, 1}, {7, 255}, {8, x}, {9, y}, {10, k.zoom}, {11, k.angle}};
  };
  const std::int32_t relative = 1 << 16;
  return {
      {"plain move", PictureArgs(1 | k.caseBits, plain(350, 100)), false},
      {"relative plain move", PictureArgs(1 | relative | k.caseBits, plain(60, 0)), false},
      {"free-form move", PictureArgs(1 | kFreeForm | k.caseBits, with(corners, {{2, 1}, {3, 30}, {6, 1}, {7, 255}})),
       false},
      {"free-form move on delay",
       PictureArgs(1 | kFreeForm | k.caseBits, with(corners, {{2, 1}, {3, 30}, {6, 1}, {7, 255}, {14, 4}})), false},
      {"relative free-form move",
       PictureArgs(1 | kFreeForm | relative | k.caseBits,
                   {{2, 1}, {3, 30}, {6, 1}, {7, 255}, {8, 60}, {20, 60}, {22, 60}, {24, 60}}),
       false},
      {"erase", PictureArgs(2, {{2, 1}, {3, 30}}), false},
      {"show", PictureArgs(k.caseBits, plain(350, 100)), true},
      {"relative show", PictureArgs(relative | k.caseBits, plain(60, 0)), true},
      {"free-form show", PictureArgs(kFreeForm | k.caseBits, with(corners, {{2, 1}, {3, 30}, {6, 1}, {7, 255}})), true},
      {"shake", {3 << 4, 4, 1, 1, 9, 6, 40}, false, 290},  // an effect on picture 1
  };
}

}  // namespace

// What frames 1 to 75 of a move taken over draw; with `saveAt`, the game
// is saved and loaded before that frame's update.
std::vector<DrawnPicture> PictureCommandTest::DrawTakeOver(const MoveCondition& k, const TakeOver& c, int saveAt) {
  LivePictures_ResetForTests();
  FrameTiming().framesPerUpdate = k.framesPerUpdate;
  CurrentMap().scrollX = k.scrollX;
  CurrentMap().scrollY = k.scrollY;
  // A free-form start takes the corners of the same 100 x 100 square.
  const auto at = [&](std::int32_t x, std::vector<std::pair<std::size_t, std::int32_t>> set) {
    set.insert(set.end(), {{8, x}, {9, 100}, {10, k.zoom}, {20, x + 100}, {21, 100}, {22, x}, {23, 200},
                           {24, x + 100}, {25, 200}});
    return set;
  };
  RunCommand(150, PictureArgs(k.firstBits, at(200, {{2, 1}, {6, 1}, {7, 55}})), {"pic.png"});
  RunCommand(150, PictureArgs(1 | k.firstBits, at(300, {{2, 1}, {3, 60}, {6, 1}, {7, 255}, {11, k.angle}})));
  std::vector<DrawnPicture> frames;
  for (int frame = 1; frame <= 75; ++frame) {
    if (frame == 30) RunCommand(c.code, c.args, c.shows ? std::vector<std::string>{"pic.png"} : std::vector<std::string>{});
    if (frame == saveAt) {
      SaveDataCursor cursor;
      cursor.formatVersion = kCurrentSaveVersion;
      cursor.BeginWrite(false);
      EXPECT_TRUE(LivePictures().WriteSave(cursor));
      const std::vector<std::uint8_t> bytes = cursor.Bytes();
      LivePictures().Clear(true);
      cursor.BeginRead(bytes);
      EXPECT_TRUE(LivePictures().RestoreAfterLoad(cursor, true));
    }
    UpdatePictures();
    graphics_.Clear();
    DrawPictures(kPictureLayerBelowWindows);
    frames.push_back(ReadDrawn(graphics_.journal));
  }
  FrameTiming().framesPerUpdate = 1;
  CurrentMap().scrollX = CurrentMap().scrollY = 0;
  return frames;
}

// Every picture command begun while a move runs carries on from what is
// drawn: from frame to frame no edge moves further than the fastest of the
// motions allows (one more for the rounding), nor the opacity by more than
// its fade does. (A free-form move begun mid-move once started from the
// corners (0, 0), a show or a free-form one from the earlier move's
// opacity, and an erase jumped to where the move was heading; turning
// free-form zoomed a zoomed picture once more, a free-form show of a linked
// picture started a scroll away, and a show that linked or unlinked a
// picture jumped by the scroll.)
TEST_F(PictureCommandTest, ACommandBegunDuringAMoveStartsFromWhatIsDrawn) {
  for (const MoveCondition& k : kMoveConditions) {
    for (const TakeOver& c : TakeOvers(k)) {
      SCOPED_TRACE(std::string(k.what) + ", " + c.what);
      const std::vector<DrawnPicture> frames = DrawTakeOver(k, c, 0);
      for (std::size_t f = 1; f < frames.size() && frames[f].drawn; ++f) {
        for (int e = 0; e < 4; ++e)
          ASSERT_LE(std::abs(frames[f].box[e] - frames[f - 1].box[e]), k.reach) << "frame " << f + 1 << " edge " << e;
        ASSERT_LE(std::abs(frames[f].opacity - frames[f - 1].opacity), 7 * k.framesPerUpdate) << "frame " << f + 1;
      }
      EXPECT_TRUE(frames[30].drawn);
    }
  }
}

// A game saved and loaded while those motions run, before or after the
// second command, draws every later frame as the game that went on does.
TEST_F(PictureCommandTest, ASaveDuringTheseMotionsLoadsToTheSameFrames) {
  for (const MoveCondition& k : kMoveConditions) {
    for (const TakeOver& c : TakeOvers(k)) {
      const std::vector<DrawnPicture> goneOn = DrawTakeOver(k, c, 0);
      for (const int saveAt : {20, 40}) {
        SCOPED_TRACE(std::string(k.what) + ", " + c.what + ", saved before frame " + std::to_string(saveAt));
        const std::vector<DrawnPicture> loaded = DrawTakeOver(k, c, saveAt);
        for (std::size_t f = 0; f < goneOn.size(); ++f) {
          ASSERT_EQ(loaded[f].drawn, goneOn[f].drawn) << "frame " << f + 1;
          ASSERT_EQ(loaded[f].box, goneOn[f].box) << "frame " << f + 1;
          ASSERT_EQ(loaded[f].opacity, goneOn[f].opacity) << "frame " << f + 1;
        }
      }
    }
  }
}

// A picture moved to its end values draws, and answers every value query,
// as a picture shown at those values does: under each anchor, zoom
// (mirrored too), angle, opacity and colour, linked to a scrolled map, by
// a relative move, at two frames per update. An absolute move of a linked
// picture takes map coordinates where a show takes screen ones and adds
// the scroll: games place linked pictures on the map by moves, so the
// linked case is shown a quarter of the scroll further left.
TEST_F(PictureCommandTest, AMoveEndsWhereAShowOfItsEndValuesStands) {
  struct Condition {
    const char* what;
    std::int32_t bits;  // anchor and map link
    std::int32_t zoom, angle, opacity, colour, scrollX, framesPerUpdate;
    bool relative;
  };
  const Condition conditions[] = {
      {"top-left", 0, 100, 0, 255, 0x646464, 0, 1, false},
      {"centre at 150 %, turned", 1 << 12, 150, 450, 200, 0x646464, 0, 1, false},
      {"bottom centre at 37 %, turned, coloured", 6 << 12, 37, 900, 128, 0x96325A, 0, 1, false},
      {"top centre mirrored", 5 << 12, -100, 0, 255, 0x646464, 0, 1, false},
      {"linked to a scrolled map", kMapLinked, 100, 0, 255, 0x646464, 4 * 77 + 1, 1, false},
      {"linked, moved by a step", kMapLinked, 120, 300, 255, 0x646464, -4 * 33 - 3, 1, true},
      {"two frames per update", 4 << 12, 80, 1800, 90, 0xC86464, 0, 2, false},
  };
  for (const Condition& k : conditions) {
    SCOPED_TRACE(k.what);
    FrameTiming().framesPerUpdate = k.framesPerUpdate;
    CurrentMap().scrollX = k.scrollX;
    const auto drawn = [this](std::vector<std::int32_t>& values) {
      graphics_.Clear();
      DrawPictures(kPictureLayerBelowWindows);
      values.clear();
      for (std::int32_t i = 0; i <= 12; ++i) values.push_back(Live(1).GetCurrentValue(i));
      return graphics_.journal;
    };
    LivePictures_ResetForTests();
    RunCommand(150, PictureArgs(k.bits, {{2, 1}, {6, 1}, {7, 255}, {8, 200}, {9, 100}, {10, 100}, {13, 0x646464}}),
               {"pic.png"});
    RunCommand(150, PictureArgs(1 | k.bits | (k.relative ? 1 << 16 : 0),
                                {{2, 1}, {3, 11}, {6, 1}, {7, k.opacity}, {8, k.relative ? 37 : 237},
                                 {9, k.relative ? -21 : 79}, {10, k.zoom}, {11, k.angle}, {13, k.colour}}));
    for (int frame = 0; frame < 14; ++frame) UpdatePictures();
    std::vector<std::int32_t> movedValues, shownValues;
    const std::vector<std::string> moved = drawn(movedValues);

    LivePictures_ResetForTests();
    const std::int32_t mapShift = (k.bits & kMapLinked) != 0 && !k.relative ? k.scrollX / 4 : 0;
    RunCommand(150, PictureArgs(k.bits, {{2, 1}, {6, 1}, {7, k.opacity}, {8, 237 - mapShift}, {9, 79}, {10, k.zoom},
                                         {11, k.angle}, {13, k.colour}}),
               {"pic.png"});
    UpdatePictures();
    EXPECT_EQ(drawn(shownValues), moved);
    EXPECT_EQ(shownValues, movedValues);
  }
  FrameTiming().framesPerUpdate = 1;
  CurrentMap().scrollX = 0;
}


// On a map that loops across, a picture linked to the map shows wherever
// the map shows its place: a free-form picture as a plain one at the same
// place does, scrolled by a whole map, to the seam and beyond it either
// way, and the x a game reads of each (the middle of the free-form one,
// and its corners) follows it. (A free-form picture once moved by the
// scroll alone and left the screen at the seam.)
TEST_F(PictureCommandTest, FreeFormPicturesWrapOnALoopingMapAsPlainOnesDo) {
  Game_Map& map = CurrentMap();
  map.width = 30;  // 960 game pixels of 32-pixel chips
  map.loopX = true;
  RunCommand(150, PictureArgs(kMapLinked, {{2, 1}, {6, 1}, {7, 255}, {8, 200}, {9, 100}, {10, 100}}), {"pic.png"});
  RunCommand(150, PictureArgs(kFreeForm | kMapLinked, {{2, 2}, {6, 1}, {7, 255}, {8, 200}, {9, 100}, {20, 300}, {21, 100},
                                                       {22, 200}, {23, 200}, {24, 300}, {25, 200}}),
             {"pic.png"});
  for (const std::int32_t scroll : {0, 4 * 960, 4 * 900, 4 * 700, 4 * 150, 4 * 300, -4 * 500, -4 * 960 + 2, 4 * 1900}) {
    SCOPED_TRACE(scroll);
    map.scrollX = scroll;
    const auto draw = [this](std::int32_t number) {
      graphics_.Clear();
      DrawPicture(Live(number), 1);
      return ReadDrawn(graphics_.journal);
    };
    const DrawnPicture plain = draw(1), freeForm = draw(2);
    if (plain.drawn) {
      EXPECT_EQ(freeForm.box, plain.box);
    } else {
      EXPECT_TRUE(freeForm.box[2] < 0 || freeForm.box[0] > 640) << freeForm.box[0];
    }
    EXPECT_EQ(Live(2).GetCurrentValue(0), Live(1).GetCurrentValue(0) + 50);
    EXPECT_EQ(Live(2).GetCurrentValue(13), freeForm.box[0]);  // corner 0
  }
  map.scrollX = 0;
  map.loopX = false;
}

// A show that turns a picture into another kind starts from where the
// picture stands: a free-form picture, still or in mid-move, shown as
// another image or as a window under each anchor, and a window shown again
// under another anchor. From frame to frame no edge moves further than the
// show's move allows. (The plain picture once started with its anchor
// point on the middle of the corners, the window from where the picture
// stood before it turned free-form, and a window's start took the anchor's
// offset on its skin's cell instead of its own size.)
TEST_F(PictureCommandTest, AShowOfAnotherKindStartsFromWhereThePictureStands) {
  folder_.WriteFile("Data/other.png", "IMG 100x100");
  folder_.WriteFile("Data/skin.png", "IMG 48x48");
  using Set = std::vector<std::pair<std::size_t, std::int32_t>>;
  const auto quad = [](std::int32_t option, std::int32_t left, Set more) {
    Set set = {{2, 1}, {6, 1}, {7, 255}, {8, left}, {9, 100}, {20, left + 100}, {21, 100},
               {22, left}, {23, 200}, {24, left + 100}, {25, 200}};
    set.insert(set.end(), more.begin(), more.end());
    return PictureArgs(option, set);
  };
  // A window 100 pixels wide and `height` high.
  const auto window = [](std::int32_t anchor, std::int32_t frames, std::int32_t x, std::int32_t height) {
    return PictureArgs(3 << 4 | anchor << 12,
                       {{2, 1}, {3, frames}, {4, 100}, {5, height}, {6, 1}, {7, 255}, {8, x}, {9, 100}, {10, 100}});
  };
  struct Case {
    std::string what;
    std::vector<std::vector<std::int32_t>> before;  // shown first (pic.png, skin.png for windows), then moved
    std::vector<std::int32_t> show;
    const char* file;
  };
  std::vector<Case> cases;
  for (const std::int32_t anchor : {0, 1, 4, 6}) {
    const std::vector<std::int32_t> image =
        PictureArgs(anchor << 12, {{2, 1}, {3, 20}, {6, 1}, {7, 255}, {8, 350}, {9, 100}, {10, 100}});
    const std::string a = " under anchor " + std::to_string(anchor);
    cases.push_back({"free-form as an image" + a, {quad(kFreeForm, 200, {})}, image, "other.png"});
    cases.push_back({"moving free-form as an image" + a,
                     {quad(kFreeForm, 200, {}), quad(1 | kFreeForm, 300, {{3, 60}})}, image, "other.png"});
    cases.push_back(
        {"free-form as a window" + a, {quad(kFreeForm, 200, {})}, window(anchor, 20, 350, 100), "skin.png"});
    for (const std::int32_t from : {0, 1, 4})
      cases.push_back({"window from anchor " + std::to_string(from) + a, {window(from, 0, 200, 60)},
                       window(anchor, 20, 350, 60), "skin.png"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LivePictures_ResetForTests();
    for (std::size_t k = 0; k < c.before.size(); ++k)
      RunCommand(150, c.before[k],
                 k == 0 ? std::vector<std::string>{(c.before[0][0] >> 4 & 0xF) == 3 ? "skin.png" : "pic.png"}
                        : std::vector<std::string>{});
    DrawnPicture before;
    for (int frame = 1; frame <= 40; ++frame) {
      if (frame == 20) RunCommand(150, c.show, {c.file});
      UpdatePictures();
      graphics_.Clear();
      DrawPictures(kPictureLayerBelowWindows);
      const DrawnPicture now = ReadDrawn(graphics_.journal);
      ASSERT_TRUE(now.drawn) << "frame " << frame;
      // 250 pixels over 20 frames, and one for the rounding.
      if (before.drawn)
        for (int e = 0; e < 4; ++e) ASSERT_LE(std::abs(now.box[e] - before.box[e]), 14) << "frame " << frame << " edge " << e;
      before = now;
    }
  }
}
