// One frame of the scene traced step by step in both update orders, the
// frames that stop or draw nothing, the tone tint and the flash, the map
// transfer's scroll, and the frame loop on the headless screen: frames
// reach the host, a replay's cancel ends it, confirm fast-forwards it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DxFont.h"
#include "DxInputString.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/Scene.h"
#include "ShellTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/CommonEventWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/MapWriter.h"
#include "Support/ScriptedInputDevices.h"

using namespace GameRuntime;
using shelltest::ShellScreenTest;

namespace {

class SceneTest : public ShellScreenTest {
 protected:
  void SetUp() override {
    ShellScreenTest::SetUp();
    scene_ = std::make_unique<Game_Scene>();
    scene_->clock = &frameClock_;
    scene_->stepObserver = [this](const char* step) {
      trace_.emplace_back(step);
      if (onStep_) onStep_(step);
    };
    CurrentMap().mapId = 1;
    RunState().transferMapId = 1;
  }
  void TearDown() override {
    scene_.reset();
    ShellScreenTest::TearDown();
  }

  // The trace of one frame from its first update on.
  std::vector<std::string> RunOneFrame() {
    trace_.clear();
    scene_->RunFrame();
    return trace_;
  }
  // The window images' type of the system database (type 10: three rows
  // naming no file), which the reload work reads: a game without it is
  // told so, in a report that waits for the player.
  static void AddWindowImageType() {
    if (SystemDatabase.typeData.size() < 11) SystemDatabase.typeData.resize(11);
    if (SystemDatabase.typeDefs.size() < 11) SystemDatabase.typeDefs.resize(11);
    SystemDatabase.typeData[10].fieldCodes = {2000, 1000};
    SystemDatabase.typeData[10].rows.assign(3, DatabaseRow{{1}, {""}});
  }
  static std::vector<std::string> Without(std::vector<std::string> steps, const std::string& name) {
    std::erase(steps, name);
    return steps;
  }

  std::unique_ptr<Game_Scene> scene_;
  std::vector<std::string> trace_;
  std::function<void(const std::string&)> onStep_;
};

TEST_F(SceneTest, ModeTableHoldsIdleAndFrameLoop) {
  EXPECT_EQ(scene_->modeTable[0], &Game_Scene::IdleModeHandler);
  EXPECT_EQ(scene_->modeTable[1], &Game_Scene::RunGameMode);
}

// Data after version 230 moves the party before the interpreters and takes
// its input after them; older data runs the interpreters first and scrolls
// the parallax layers and polls the download last. The drawing follows
// back to front.
TEST_F(SceneTest, UpdateAndDrawOrderOfOneFrame) {
  const std::vector<std::string> draw = {"FilterBegin",       "DrawMap",       "DrawMapPictures",   "ApplyScreenTone",   "FilterMapLayer",
                                         "DrawPicturesBelow", "DrawWindows",   "DrawPicturesAbove", "DrawFlash",
                                         "DrawTransition",    "DrawTextInput", "DrawTail"};
  struct Case {
    std::int16_t version;
    std::vector<std::string> update;
  };
  const Case cases[] = {
      {231,
       {"MapUpdate", "PlayerMove", "ScrollParallax", "PollDownload", "MainInterpreter", "ParallelCommonEvents",
        "PlayerInput", "UpdateWindows", "UpdatePictures", "UpdateSound", "UpdateEffects", "FlushSaves"}},
      {230,
       {"MapUpdate", "MainInterpreter", "ParallelCommonEvents", "PlayerMoveAndInput", "UpdateWindows", "UpdatePictures",
        "UpdateSound", "UpdateEffects", "ScrollParallax", "PollDownload", "FlushSaves"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = c.version;
    LiveSystemState().flashCount = 10;
    LiveSystemState().flashDuration = 20;
    LiveSystemState().values[kEvFrameCounter] = 9'999'999;
    RunState().transitionCount = 5;
    FrameTiming().framesPerUpdate = 2;
    scene_->frameTiming.drawFlag = 1;
    scene_->frameTiming.drawAccumulator = 1.0f;
    std::vector<std::string> expected = c.update;
    expected.insert(expected.end(), draw.begin(), draw.end());
    EXPECT_EQ(Without(RunOneFrame(), "ConfineMouse"), expected);
    EXPECT_EQ(scene_->frameTiming.drawn, 1);
    EXPECT_EQ(scene_->frameTiming.drawAccumulator, 0.0f);
    EXPECT_EQ(LiveSystemState().values[kEvFrameCounter], 0);
    EXPECT_EQ(RunState().transitionCount, 3);
    EXPECT_EQ(RunState().count, 1);  // the running transition's count, read by its drawing
  }
}

// The first frame after a load redoes what the load left: the windows and
// sprites, the saved music asked for again, the common events read anew
// from their file and prepared, the main interpreter, and one map update
// that keeps the events' graphics.
TEST_F(SceneTest, ReloadWorkRunsBeforeTheUpdate) {
  const auto writeCommons = [](std::int32_t count) {
    testsupport::CommonEventFileSpec file;
    for (std::int32_t n = 0; n < count; ++n) {
      testsupport::CommonEventSpec event;
      event.number = n;
      event.name = "common" + std::to_string(n);
      // Two comments in a row: the preparation makes the first skip both.
      event.commands = {testsupport::CommandSpec{{103}}, testsupport::CommandSpec{{103}}, testsupport::CommandSpec{}};
      file.events.push_back(event);
    }
    const std::vector<std::uint8_t> bytes = testsupport::MakeCommonEventDat(file);
    std::filesystem::create_directories("Data/BasicData");
    std::ofstream("Data/BasicData/CommonEvent.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  AddWindowImageType();
  writeCommons(2);
  ASSERT_EQ(LoadCommonEvents(), 1);
  RefillCommonEventNames();
  ASSERT_EQ(CommonEventList().size(), 2u);
  // The game's file changed while the list was loaded.
  writeCommons(3);

  RunState().reloadPending = 1;
  RunState().textInput = 1;
  RunState().clearScreenRequest = 1;
  StateReplacedFlag = true;
  LiveSystemState().bgmEntry = 4;
  std::vector<int> flags;
  onStep_ = [&flags](const std::string& step) {
    if (step == "MapUpdate") flags.push_back(AfterReloadUpdate);
  };
  const std::uint64_t framesBefore = host_.PresentedFrames();
  const auto steps = RunOneFrame();
  // The clear-screen request clears and shows the screen.
  const std::vector<std::string> reload = {"ReloadWindows", "ResetSprites", "ResumeSounds", "LoadCommonEvents",
                                           "MapUpdate",     "ClearScreen",  "MapUpdate"};
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 7), reload);
  EXPECT_EQ(flags, (std::vector<int>{1, 0}));
  EXPECT_EQ(RunState().reloadPending, 0);
  EXPECT_EQ(RunState().textInput, 0);
  EXPECT_EQ(RunState().clearScreenRequest, 0);
  EXPECT_FALSE(StateReplacedFlag);
  EXPECT_EQ(LiveSystemState().textInputMarker, -1);
  // Asked for again: without a sound table here, saved entry 4 is none.
  EXPECT_EQ(LiveSystemState().bgmEntry, -1);
  EXPECT_TRUE(LiveSystemState().mainInterpreter.isMain);
  // The cleared screen is shown at once.
  EXPECT_EQ(host_.PresentedFrames(), framesBefore + 1);
  // The file as it is now: three events, each prepared, each callable by
  // its name.
  ASSERT_EQ(CommonEventList().size(), 3u);
  for (const CommonEvent& event : CommonEventList()) EXPECT_FALSE(event.commands[0].operands.empty());
  EXPECT_EQ(CommonEventNameMap().count("common2"), 1u);
}

// A frame whose interpreters end the game, ask for a reload, swap the
// state or return to the title stops after them: nothing more is updated,
// flushed or drawn.
TEST_F(SceneTest, FramesStopAfterTheInterpreters) {
  const std::function<void()> stops[] = {
      [] { RunState().mode = -1; },
      [] { RunState().reloadPending = 1; },
      [] { StateReplacedFlag = true; },
      [] {
        // The main interpreter runs the return to the title.
        RunState().mode = 1;
        LiveSystemState().mainInterpreter.StartOwnList(testsupport::CommandListBuilder().Add(174).Build(), -1, -1);
      },
  };
  for (const auto& stop : stops) {
    RunState_ResetForTests();
    StateReplacedFlag = false;
    CurrentMap().mapId = 1;
    RunState().transferMapId = 1;
    scene_->frameTiming.drawFlag = 1;
    scene_->frameTiming.drawn = 1;
    onStep_ = [&stop](const std::string& step) {
      if (step == "MainInterpreter") stop();
    };
    const auto steps = RunOneFrame();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "ParallelCommonEvents");
    EXPECT_EQ(scene_->frameTiming.drawn, 1);  // untouched: the last drawn frame still shows
  }
  StateReplacedFlag = false;
}

// A cross-fade of 4 frames (one frame an update) is drawn from the
// running count that each update lowers, 2, 1 and 0, and ends on the
// first drawn frame whose count is below 0.
TEST_F(SceneTest, AStartedTransitionRunsOutAndEnds) {
  Game_RunState& run = RunState();
  run.transitionRunning = 1;
  run.crossFade = 1;
  run.transitionCount = run.count = run.total = 4;
  FrameTiming().framesPerUpdate = 1;
  std::vector<std::int32_t> counts;
  for (int frame = 0; frame < 8 && run.transitionRunning != 0; ++frame) {
    scene_->frameTiming.drawFlag = 1;
    scene_->frameTiming.drawAccumulator = 1.0f;
    RunOneFrame();
    counts.push_back(run.count);
  }
  EXPECT_EQ(counts, (std::vector<std::int32_t>{2, 1, 0, -1}));
  EXPECT_EQ(run.transitionRunning, 0);
}

TEST_F(SceneTest, FramesThatDrawNothingOrOnlyTheTransition) {
  struct Case {
    std::uint8_t drawFlag, captured, captureRequest;
    std::vector<std::string> drawSteps;
  };
  const Case cases[] = {
      {0, 0, 0, {}},
      {1, 1, 0, {}},
      {1, 0, 1, {"FilterBegin", "DrawTransition", "DrawTail"}},
  };
  for (const Case& c : cases) {
    scene_->frameTiming.drawFlag = c.drawFlag;
    RunState().capturePending = c.captured;
    RunState().captureRequest = c.captureRequest;
    RunState().chipReload = 1;
    const auto steps = RunOneFrame();
    const auto flush = std::find(steps.begin(), steps.end(), "FlushSaves");
    ASSERT_NE(flush, steps.end());
    // The event sprites reload their chips while the request stands.
    EXPECT_EQ(*(flush + 1), "LoadChipImages");
    EXPECT_EQ(std::vector<std::string>(flush + 2, steps.end()), c.drawSteps);
    EXPECT_EQ(scene_->frameTiming.drawn, c.drawSteps.empty() ? 0 : 1);
    // The chip request is cleared by a drawn frame only.
    EXPECT_EQ(RunState().chipReload, c.drawSteps.empty() ? 1 : 0);
  }
}

// The tone darkens through the draw tint (brightening is drawn on top);
// the flash is drawn additively at count / duration of 255, the count
// taken after the frame's update has moved it on by one.
TEST_F(SceneTest, ToneTintAndFlashStrength) {
  struct Case {
    std::int16_t tone[3];
    std::uint32_t tint;
    std::int16_t flashCount, flashDuration;
    int blendParam;
  };
  const Case cases[] = {
      {{-40, 20, 20}, 0xD7FFFF, 11, 20, 127},
      {{20, 20, 20}, 0xFFFFFF, 21, 20, 255},
      {{-255, 0, -1}, 0x00FFFE, 2, 3, 85},
  };
  for (const Case& c : cases) {
    Game_SystemState& state = LiveSystemState();
    std::copy(c.tone, c.tone + 3, state.toneCurrent);
    state.flashCount = c.flashCount;
    state.flashDuration = c.flashDuration;
    std::uint32_t tint = 0;
    int blendMode = -1;
    int blendParam = -1;
    onStep_ = [&](const std::string& step) {
      if (step == "DrawMap") tint = GameLib::GraphicsDrawState.tint & 0xFFFFFF;
      if (step == "DrawTransition") {
        blendMode = GameLib::GraphicsDrawState.blendMode;
        blendParam = GameLib::GraphicsDrawState.blendParam;
      }
    };
    scene_->frameTiming.drawFlag = 1;
    RunOneFrame();
    EXPECT_EQ(tint, c.tint) << c.tone[0];
    EXPECT_EQ(blendMode, 1);
    EXPECT_EQ(blendParam, c.blendParam) << c.flashCount;
  }
}

// The transfer centres the view on the party in quarter pixels: 640 x 480
// view, 32-pixel tiles, a map of 40 x 30 tiles; a map that does not loop
// keeps its edges on screen.
TEST_F(SceneTest, MapTransferScrollsToTheParty) {
  struct Case {
    std::int32_t x, y;
    bool loop;
    std::int32_t offsetX;
    std::int32_t scrollX, scrollY;
  };
  const Case cases[] = {
      {0, 0, false, 0, 0, 0},         {0, 0, true, 0, -1216, -896},   {40, 30, false, 0, 1344, 1024},
      {40, 30, false, 2, 1336, 1024}, {78, 58, false, 0, 2560, 1920},
  };
  Game_Map& map = CurrentMap();
  map.width = 40;
  map.height = 30;
  for (const Case& c : cases) {
    map.loopX = map.loopY = c.loop;
    LiveSystemState().values[kEvViewOffsetX] = c.offsetX;
    RunState().transferPending = 1;
    RunState().transferX = c.x;
    RunState().transferY = c.y;
    trace_.clear();
    scene_->ProcessMapTransfer();
    EXPECT_EQ(map.scrollX, c.scrollX) << c.x << " " << c.loop << " " << c.offsetX;
    EXPECT_EQ(map.scrollY, c.scrollY) << c.y;
    EXPECT_EQ(GameParty().halfX, c.x);
    EXPECT_EQ(RunState().transferPending, 0);
    // The same map: no new map, no new sprites.
    EXPECT_EQ(trace_, (std::vector<std::string>{"PlaceLeader", "MapUpdate", "GatherFollowers"}));
  }
}

// The first frame of an outer pass (no map yet) transfers to the start: map
// 3 of the system database, read from its file.
TEST_F(SceneTest, TheFirstFrameTransfersToTheStart) {
  DatabaseTypeData type;
  type.fieldCodes = {2000, 1000, 1001, 1002};  // file name, BGM, BGS, loop
  type.rows.resize(4);
  for (DatabaseRow& row : type.rows) {
    row.strings = {"MapData/Start.mps"};
    row.ints = {-2, -2, 0};  // no music, no loop
  }
  DatabaseTypeDef def;
  def.fieldNames = {"file", "bgm", "bgs", "loop"};
  def.dataNames = {"a", "b", "c", "d"};
  SystemDatabase.typeData.push_back(type);
  SystemDatabase.typeDefs.push_back(def);
  testsupport::MapSpec start;
  start.width = 8;
  start.height = 8;
  const std::vector<std::uint8_t> file = testsupport::MakeMapFile(start);
  testsupport::GameFolderFixture game;
  game.WriteFile("Data/MapData/Start.mps", std::string(file.begin(), file.end()));
  const std::string basePath = g_Shell.basePath;
  g_Shell.basePath = game.DataFolder().string() + "/";

  CurrentMap().mapId = -1;
  RunState().transferMapId = 3;
  RunState().transferX = 4;
  RunState().transferY = 6;
  const auto steps = RunOneFrame();
  g_Shell.basePath = basePath;
  EXPECT_EQ(RunState().mode, 1);
  EXPECT_EQ(CurrentMap().mapId, 3);
  EXPECT_EQ(CurrentMap().width, 8);
  EXPECT_EQ(GameParty().halfY, 6);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 6),
            (std::vector<std::string>{"LoadMap", "PlaceLeader", "MapUpdate", "ReleaseGraphicCache", "ResetSprites",
                                      "GatherFollowers"}));
}

// The loop on the headless screen: every drawn frame is presented by the
// next pass, and a change of the game mode ends the loop.
TEST_F(SceneTest, FrameLoopPresentsDrawnFrames) {
  Game_SystemState& state = LiveSystemState();
  state.flashColor[0] = 255;
  // Counts that stay at full strength while the updates fade them.
  state.flashDuration = 10000;
  state.flashCount = 10010;
  int frames = 0;
  onStep_ = [&](const std::string& step) {
    if (step == "MapUpdate") frameClock_.Spend(2'000);
    if (step == "FlushSaves" && ++frames == 5) RunState().mode = 0;
  };
  const std::uint64_t before = host_.PresentedFrames();
  scene_->RunFrameLoop();
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(host_.PresentedFrames() - before, 4u);
  EXPECT_EQ(trace_.back(), "StopSounds");
  // The full-strength red flash covers the presented frame.
  EXPECT_EQ(host_.LastFrame(hostWindow_).Pixel(320, 240) & 0xFFFFFF, 0xFF0000u);
  // The update-time records moved on, each holding its update's duration.
  EXPECT_EQ(RunState().updateTimes[0], 2'000u);
  EXPECT_EQ(RunState().updateTimes[4], 2'000u);
}

// A frame that stops after the interpreters (here for a load) still holds
// its update's duration, not the moment it began, for the title status.
TEST_F(SceneTest, AFrameThatStopsEarlyRecordsItsUpdateTime) {
  AddWindowImageType();
  int passes = 0;
  onStep_ = [&](const std::string& step) {
    if (step == "MapUpdate") frameClock_.Spend(2'000);
    if (step != "MainInterpreter") return;
    if (++passes == 1) {
      RunState().reloadPending = 1;
      StateReplacedFlag = true;
    } else {
      RunState().mode = 0;
    }
  };
  scene_->RunFrameLoop();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(RunState().updateTimes[1], 2'000u);
  EXPECT_EQ(RunState().updateTimes[0], 4'000u);  // the reload work's map update and the frame's
  StateReplacedFlag = false;
}

// While a replay plays, confirm held shortens the budget, and cancel ends
// the replay at the next pass and returns to the title.
TEST_F(SceneTest, ReplayFastForwardAndCancel) {
  testsupport::ScriptedInputDevices devices;
  ReplayPlayingFlag = 1;
  GlobalInputReplay().codes = {250, 200};
  GlobalInputReplay().values = {1, 0};
  devices.HoldKeys({keyindex::kEnter});
  scene_->BeginFrameLoop();
  ASSERT_TRUE(scene_->RunFramePass());
  EXPECT_EQ(scene_->frameTiming.budget, 5);
  devices.HoldKeys({keyindex::kEnter, keyindex::kLeftShift});
  ASSERT_TRUE(scene_->RunFramePass());
  EXPECT_EQ(scene_->frameTiming.budget, 1);
  devices.HoldKeys({});
  ASSERT_TRUE(scene_->RunFramePass());
  EXPECT_EQ(scene_->frameTiming.budget, scene_->frameTiming.normalBudget);
  EXPECT_EQ(ReplayEndedFlag, 0);

  devices.HoldKeys({keyindex::kEscape});
  ASSERT_TRUE(scene_->RunFramePass());
  EXPECT_EQ(ReplayEndedFlag, 1);
  trace_.clear();
  EXPECT_FALSE(scene_->RunFramePass());
  EXPECT_EQ(ReplayPlayingFlag, 0);
  EXPECT_EQ(ReplayEndedFlag, 0);
  EXPECT_EQ(RunState().mode, 0);
  EXPECT_EQ(trace_, (std::vector<std::string>{"UpdateInput", "ResetWindows"}));
}

// The frame runs the two windows: a message with a choice under it opens
// in the window step, and the loop's window reset closes both, handing the
// choice's current option back to the waiting interpreter.
TEST_F(SceneTest, FrameRunsTheWindowsAndTheLoopResetClosesThem) {
  Game_Interpreter waiting;
  OpenMessage("Hi", waiting, true);
  ASSERT_TRUE(OpenChoices({"A", "B"}, -1, 0, waiting, 3));
  RunOneFrame();
  EXPECT_EQ(scene_->messageWindow.open, 1);
  EXPECT_EQ(RunState().windowOpen, 1);
  scene_->BeginFrameLoop();
  ReplayPlayingFlag = 1;
  ReplayEndedFlag = 1;
  EXPECT_FALSE(scene_->RunFramePass());
  EXPECT_EQ(scene_->messageWindow.open, 0);
  EXPECT_EQ(RunState().windowOpen, 0);
  EXPECT_FALSE(waiting.waitMessage);
  EXPECT_EQ(waiting.branchResults[3], 2);
}

// An interpreter reset while a message with a choice waits for the event
// it calls closes both windows: nothing would go on from their answers.
TEST_F(SceneTest, AResetInterpreterClosesTheWindowsItWaitsFor) {
  CommonEventList().assign(1, CommonEvent());
  CommonEventList()[0].commands =
      testsupport::CommandListBuilder().Add(101, {}, {"Hi"}).Add(102, {2 | (3 << 4)}, {"A", "B"}).Build();
  RunState().mode = 1;
  Game_Interpreter caller;
  caller.StartOwnList(testsupport::CommandListBuilder().Add(210, {500000, 0}).Build(), -1, -1);
  caller.Run();
  RunOneFrame();
  const Game_MessageExchange& exchange = RunState().message;
  ASSERT_EQ(scene_->messageWindow.open, 1);
  ASSERT_FALSE(exchange.pendingChoices.empty());  // shown once the message is out

  caller.Reset();
  EXPECT_EQ(scene_->messageWindow.open, 0);
  EXPECT_EQ(scene_->choiceWindow.open, 0);
  EXPECT_EQ(RunState().windowOpen, 0);
  EXPECT_EQ(exchange.messageInterpreter, nullptr);
  EXPECT_EQ(exchange.choiceInterpreter, nullptr);
  EXPECT_TRUE(exchange.pendingMessage.empty());
  EXPECT_TRUE(exchange.pendingChoices.empty());
  RunOneFrame();
  EXPECT_EQ(scene_->messageWindow.open, 0);
  EXPECT_EQ(scene_->choiceWindow.open, 0);

  // A message that stays up while its list goes on (under a choice of
  // empty options) stays when the interpreter is reset.
  Game_Interpreter done;
  done.StartOwnList(testsupport::CommandListBuilder().Add(101, {}, {"Hi"}).Add(102, {2 | (4 << 4)}, {""}).Build(), -1,
                    -1);
  done.Run();
  ASSERT_FALSE(done.waitMessage);
  RunOneFrame();
  done.Reset();
  EXPECT_EQ(scene_->messageWindow.open, 1);
}

// A drawn frame draws the open text input of a parallel interpreter too,
// here one of a map event, in the font mode of the moment: seen through the
// default font type that the drawing sets.
TEST_F(SceneTest, DrawnFramesDrawTheTextInputsOfParallelInterpreters) {
  const int handle = GameLib::CreateKeyInput(20, 1, 0, 0, 0, 0);
  ASSERT_NE(handle, -1);
  // The input's colours: rows 10-12 of system type 12.
  if (SystemDatabase.typeData.size() < 13) SystemDatabase.typeData.resize(13);
  SystemDatabase.typeData[12].fieldCodes = {1000, 1001, 1002};
  SystemDatabase.typeData[12].rows.assign(13, DatabaseRow{});
  for (std::size_t row = 10; row <= 12; ++row) SystemDatabase.typeData[12].rows[row].ints = {1, 2, 3};
  Game_Interpreter& parallel = CurrentMap().events.emplace_back().interpreters.emplace_back();
  parallel.textInputHandle = handle;
  for (const std::int32_t mode : {3, 2}) {
    LiveSystemState().values[42] = mode;
    GameLib::DefaultFontState.type = 99;
    scene_->frameTiming.drawFlag = 1;
    RunOneFrame();
    EXPECT_EQ(GameLib::DefaultFontState.type, mode == 3 ? 35 : 1);
  }
  CurrentMap().events.front().interpreters.front().textInputHandle = 0;
  GameLib::ReleaseKeyInput(handle);
}

}  // namespace
