// The runtime's consistency walk on a game state broken by hand: each kind
// of broken invariant is reported with its owner and its handle. Then
// owners brought into their state through the runtime's own entries, with
// the library's graphs taken away under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxInputString.h"
#include "DxMask.h"
#include "DxSoftImage.h"
#include "DxSound.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/TestPlayScreens.h"
#include "ShellTestSupport.h"
#include "Support/RuntimeWalk.h"
#include "Support/WaveFileWriter.h"

using namespace GameRuntime;

namespace {

class RuntimeWalkTest : public shelltest::ShellScreenTest {
 protected:
  void SetUp() override {
    ShellScreenTest::SetUp();
    RunState_ResetForTests();
    GraphicCache_ResetForTests();
    PictureImageCache_ResetForTests();
    LivePictures_ResetForTests();
    SoundManager_ResetForTests();
  }
  void TearDown() override {
    RunState_ResetForTests();
    GraphicCache_ResetForTests();
    PictureImageCache_ResetForTests();
    LivePictures_ResetForTests();
    SoundManager_ResetForTests();
    ScreenMask_ResetForTests();
    TestPlayScreens_ResetForTests();
    g_Shell.testPlay = 0;
    ShellScreenTest::TearDown();
  }
  static std::string Hex(int handle) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(handle));
    return text;
  }
};

TEST_F(RuntimeWalkTest, NamesTheOwnerAndTheHandleOfEachBrokenInvariant) {
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>{});

  // A capture graph deleted behind the system state's back.
  const int capture = GameLib::CreateEmptyGraph(8, 8);
  ASSERT_GT(capture, 0);
  LiveSystemState().captureGraph[1] = capture;
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>{});
  GameLib::DeleteGraphHandle(capture);
  // A graph where a sound belongs.
  const int graph = GameLib::CreateEmptyGraph(8, 8);
  SoundManager().currentBgm = graph;
  // A name that points past the graphic cache's entries.
  LiveGraphicCache().nameToEntry["Picture/Gone.png"] = 3;
  // A picture showing a live graph that the picture image cache does not
  // hold, and the screen capture's entry (slot 1) with another graph.
  PictureImageEntry entry;
  entry.name = kScreenCaptureName;
  entry.baseGraph = graph;
  LivePictureImageCache().entries.push_back(entry);
  Game_Picture picture;
  picture.number = 7;
  picture.graph = GameLib::CreateEmptyGraph(8, 8);
  LivePictures().pictures.push_back(picture);

  const std::vector<std::string> expected = {
      "picture image cache \"<SCREENSHOT>\" baseGraph[0]: handle " + Hex(graph) + " is not the one it should hold, " +
          Hex(capture),
      "system state captureGraph[1]: handle " + Hex(capture) + " is dead",
      "sound manager currentBgm: handle " + Hex(graph) + " is not a handle of its kind",
      "picture image cache \"<SCREENSHOT>\" baseGraph[0]: handle " + Hex(graph) + " is owned by no holder",
      "picture \"\" graph[7]: handle " + Hex(picture.graph) + " is owned by no holder",
      "graphic cache name \"Picture/Gone.png\": 3 is outside 0 to -1",
  };
  EXPECT_EQ(testsupport::WalkRuntimeState(), expected);
  SoundManager().currentBgm = 0;
}

// The holders that the walk reaches through the runtime's list, each
// broken by hand: a graph with two owners (a stale number taken by another
// graph), a shared handle that is not the one its holder should hold, and
// the effect queue, the capture images, a picture's previous cells and the
// text input's key-input handle naming what is gone. While a reload is
// pending the caches are walked as well.
TEST_F(RuntimeWalkTest, EveryHolderOfTheListIsWalkedForLifeAndIdentity) {
  Game_RunState& run = RunState();
  run.screenBufferA = GameLib::CreateEmptyGraph(8, 8);
  run.screenBufferB = run.screenBufferA;
  Game_SystemState& state = LiveSystemState();
  const int image = GameLib::CreateSoftImageXRGB8(8, 8);
  state.captureImage[0].handle = image;
  GameLib::DeleteSoftImageHandle(image);
  const int sound = GameLib::CreateEmptyGraph(8, 8);
  SoundManager().seQueueHandle = {-1, sound};
  PictureImageEntry entry;
  entry.name = "a.png";
  entry.baseGraph = GameLib::CreateEmptyGraph(8, 8);
  entry.cells = {GameLib::CreateSubGraph(0, 0, 4, 8, entry.baseGraph),
                 GameLib::CreateSubGraph(4, 0, 4, 8, entry.baseGraph)};
  LivePictureImageCache().entries.push_back(entry);
  Game_Picture picture;
  picture.number = 3;
  picture.fileName = "a.png";
  picture.graph = entry.baseGraph;
  picture.cellGraphs = {entry.cells[1], entry.cells[0]};
  picture.previousCellGraphs = {GameLib::CreateEmptyGraph(4, 4)};
  GameLib::DeleteGraphHandle(picture.previousCellGraphs[0]);
  LivePictures().pictures.push_back(picture);
  const int input = GameLib::CreateKeyInput(8, 1, 0, 0, 0, 0);
  ASSERT_NE(input, -1);
  state.mainInterpreter.textInputHandle = input;
  GameLib::ReleaseKeyInput(input);
  const int cached = GameLib::CreateEmptyGraph(8, 8);
  LiveGraphicCache().entries.push_back({cached});
  LiveGraphicCache().columnCounts.push_back(1);
  LiveGraphicCache().rowCounts.push_back(1);
  GameLib::DeleteGraphHandle(cached);
  run.reloadPending = 1;

  const std::vector<std::string> expected = {
      "graphic cache handle[0][0]: handle " + Hex(cached) + " is dead",
      "picture \"a.png\" cellGraphs[3][0]: handle " + Hex(picture.cellGraphs[0]) + " is not the one it should hold, " +
          Hex(entry.cells[0]),
      "picture \"a.png\" cellGraphs[3][1]: handle " + Hex(picture.cellGraphs[1]) + " is not the one it should hold, " +
          Hex(entry.cells[1]),
      "picture \"a.png\" previousCellGraphs[3][0]: handle " + Hex(picture.previousCellGraphs[0]) + " is dead",
      "run state screenBufferB: handle " + Hex(run.screenBufferA) + " is owned by run state screenBufferA as well",
      "system state captureImage[0]: handle " + Hex(image) + " is dead",
      "sound manager seQueueHandle[1]: handle " + Hex(sound) + " is not a handle of its kind",
      "main interpreter textInputHandle[0]: handle " + Hex(input) + " is dead",
  };
  EXPECT_EQ(testsupport::WalkRuntimeState(), expected);
  state.mainInterpreter.textInputHandle = 0;
  state.captureImage[0].handle = -1;
  run.screenBufferB = 0;
  SoundManager().seQueueHandle.clear();
}

// The holders beyond the main interpreter and the sound tables: a parallel
// page's and a parallel common event's input boxes, the named effects kept
// after their slot took another file, and the queue's tagged copies (owned
// by the queue alone, where an untagged entry plays a table's sound). The
// music the manager plays is its entry's sound, and it plays.
TEST_F(RuntimeWalkTest, EveryInterpreterAndEverySoundHolderIsWalked) {
  const testsupport::WaveBytes wave =
      testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, 16)},
                                  {"data", testsupport::WavePcm16(std::vector<std::int16_t>(4410, 1000))}});
  const auto sound = [&] { return GameLib::LoadSoundFromMemoryImage(wave.data(), wave.size(), 1, -1); };
  Game_Map& map = CurrentMap();
  map.events.resize(2);
  map.events[1].interpreters.emplace_back();
  ParallelCommonRunner runner;
  runner.commonIndex = 3;
  map.runners.push_back(runner);
  map.runners[0].interpreters.emplace_back();
  map.runners[0].interpreters[0].children.emplace_back();
  Game_Interpreter& page = map.events[1].interpreters[0];
  Game_Interpreter& call = map.runners[0].interpreters[0].children[0];
  const int pageInput = GameLib::CreateKeyInput(8, 1, 0, 0, 0, 0);
  const int commonInput = GameLib::CreateKeyInput(8, 1, 0, 0, 0, 0);
  page.textInputHandle = pageInput;
  call.textInputHandle = commonInput;
  GameLib::ReleaseKeyInput(pageInput);
  GameLib::ReleaseKeyInput(commonInput);
  Game_SoundManager& manager = SoundManager();
  const int replaced = GameLib::CreateEmptyGraph(8, 8);
  manager.replacedNamedSe = {replaced};
  const int copy = sound(), loose = sound();
  manager.seQueueHandle = {copy, loose};
  manager.seQueueDelay = {-1, -1};
  manager.seQueueTag = {7, 0};
  // Entry 1 holds one sound, the music plays another, which is stopped.
  const int entrySound = sound(), playing = sound();
  manager.handleById[kSoundBgm][1] = entrySound;
  manager.currentBgm = playing;
  LiveSystemState().bgmEntry = 1;
  LiveSystemState().bgmFileName = "BGM/a.ogg";

  const std::vector<std::string> expected = {
      "sound manager replacedNamedSe[0]: handle " + Hex(replaced) + " is not a handle of its kind",
      "map event interpreter textInputHandle[1][0]: handle " + Hex(pageInput) + " is dead",
      "common event interpreter textInputHandle[3][1]: handle " + Hex(commonInput) + " is dead",
      "sound manager currentBgm: handle " + Hex(playing) + " is owned by no holder",
      "sound manager seQueueHandle[1]: handle " + Hex(loose) + " is owned by no holder",
      "sound manager currentBgm: handle " + Hex(playing) + " is not entry 1's sound " + Hex(entrySound) +
          " (\"BGM/a.ogg\")",
      "sound manager currentBgm: handle " + Hex(playing) + " does not play",
  };
  EXPECT_EQ(testsupport::WalkRuntimeState(), expected);
  // An interpreter that goes with an input box open cancels it, which
  // writes its target: the boxes are let go first.
  page.textInputHandle = 0;
  call.textInputHandle = 0;
  map.events.clear();
  map.runners.clear();
  LiveSystemState().bgmEntry = -1;
  LiveSystemState().bgmFileName.clear();
}

// The Effect command's mask screen belongs to the library: the runtime's
// note that it made one must not outlive it.
TEST_F(RuntimeWalkTest, TheScreenMaskNeedsTheLibrarysMaskScreen) {
  ReloadScreenMasks();
  ASSERT_EQ(ScreenMask().maskMode, 1);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>{});
  GameLib::ReleaseMaskScreen();
  EXPECT_EQ(testsupport::WalkRuntimeState(),
            std::vector<std::string>{"screen mask maskMode is 1 but the library has no mask screen"});
  ReloadScreenMasks();
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>{});
  GameLib::ReleaseMaskScreen();
}

// Walks the runtime at every poll of a test-play list's wait, deleting the
// list's background under it at the first; the second poll ends the program.
class WalkingClock final : public Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return 0; }
  std::uint64_t Microseconds() override { return 0; }
  void WaitMilliseconds(std::int32_t) override {}
  std::int32_t PumpMessages() override {
    walks.push_back(testsupport::WalkRuntimeState());
    if (walks.size() == 1) {
      background = OpenDebugListBackground();
      GameLib::DeleteGraphHandle(background);
      walks.push_back(testsupport::WalkRuntimeState());
      return 0;
    }
    return 1;
  }
  std::vector<std::vector<std::string>> walks;
  int background = -1;
};

// The test-play lists hold their background only while they wait, the
// picture list and the variable list alike, and also when the program ends
// in the middle of the wait.
TEST_F(RuntimeWalkTest, AnOpenDebugListHoldsALiveBackground) {
  g_Shell.testPlay = 1;
  for (const bool pictures : {true, false}) {
    SCOPED_TRACE(pictures ? "picture list" : "variable list");
    RunState().mode = kGameModeRunning;
    WalkingClock clock;
    if (pictures) {
      ShowPictureDebugList(clock);
    } else {
      ShowVariableDebugList(clock, true);
    }
    ASSERT_EQ(clock.walks.size(), 3u);
    EXPECT_GT(clock.background, 0);
    EXPECT_EQ(clock.walks[0], std::vector<std::string>{});
    EXPECT_EQ(clock.walks[1],
              std::vector<std::string>{"open debug list background: handle " + Hex(clock.background) + " is dead"});
    EXPECT_EQ(OpenDebugListBackground(), -1);
    EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>{});
  }
}

}  // namespace
