// Graph handles held by more than one owner, on the headless screen: a
// picture of the map capture lets go of its entry without killing the
// capture; a data reload and a lost device move the capture's entries and
// pictures onto the capture made anew; the image-list tiles draw with the
// graphic cache's handles of the moment; a load deletes no handle once
// every graph is gone, and a running transition keeps a live mask. Then
// the game across a change of screen mode (the library restarts its
// graphics and every graph goes) and the restore after a lost device
// (graphs keep their numbers): the screen filter's work screen, a running
// mask transition, cut and filtered pictures, pictures whose show let
// their file go, and a lost device while a report waits inside a show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MapDrawTestSupport.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "SaveTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/ImageFileWriter.h"
#include "Support/RuntimeWalk.h"

using namespace GameRuntime;
using shelltest::IsLiveGraph;
using shelltest::StaleDeleteCounter;

namespace {

class CaptureOwnersTest : public mapdrawtest::MapDrawTest {
 protected:
  void SetUp() override {
    MapDrawTest::SetUp();
    PictureImageCache_ResetForTests();
    LivePictures_ResetForTests();
    ScreenMask_ResetForTests();
    GraphicsReload_ResetForTests();
    MakeMap(40, 30);
    // Something to capture: the left half red, the right half blue.
    ClearScreen();
    GameLib::DrawRect(0, 0, 320, 480, static_cast<int>(GameLib::MakeScreenColor(255, 0, 0)), 1);
    GameLib::DrawRect(320, 0, 640, 480, static_cast<int>(GameLib::MakeScreenColor(0, 0, 255)), 1);
    ASSERT_EQ(LiveSystemState().CaptureScreen(1), 1);
  }
  void TearDown() override {
    LivePictures_ResetForTests();
    PictureImageCache_ResetForTests();
    ScreenMask_ResetForTests();
    GraphicsReload_ResetForTests();
    MapDrawTest::TearDown();
  }

  static Game_Picture& Shown(std::int32_t number) {
    Game_Picture* picture = LivePictures().Find(number);
    EXPECT_NE(picture, nullptr) << "picture " << number;
    static Game_Picture missing;
    return picture != nullptr ? *picture : missing;
  }
  static PictureShowArgs Split(std::int32_t columns) {
    PictureShowArgs args;
    args.splitX = columns;
    return args;
  }
  // A show of a missing file on picture `number`: the show stops and
  // erases the picture. Its report is told that the program ends, so that
  // it does not wait for a key.
  static void ShowMissingFile(std::int32_t number) {
    struct EndingClock final : Game_FrameClock {
      std::int32_t Milliseconds() override { return 0; }
      std::uint64_t Microseconds() override { return 0; }
      void WaitMilliseconds(std::int32_t) override {}
      std::int32_t PumpMessages() override { return 1; }
    } ending;
    ErrorReport_SetClock(&ending);
    ShowPictures(number, number, "Missing.png", PictureShowArgs(), false);
    ErrorReport_SetClock(nullptr);
  }
  // The picture shows the map capture in force with live cells.
  static void ExpectOnTheCapture(const Game_Picture& picture) {
    const std::int32_t capture = LiveSystemState().captureGraph[0];
    EXPECT_TRUE(IsLiveGraph(capture));
    EXPECT_EQ(picture.graph, capture);
    EXPECT_FALSE(picture.cellGraphs.empty());
    for (const std::int32_t cell : picture.cellGraphs) EXPECT_TRUE(IsLiveGraph(cell)) << cell;
  }
};

// The map capture belongs to the system state: the last picture showing it
// lets its cache entry go, erased or given another file, and the capture
// lives on for the next show (which would otherwise show nothing and
// report its split as too large for the dead graph).
TEST_F(CaptureOwnersTest, ErasedOrReplacedMapCapturePicturesLeaveTheCaptureAlive) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by a file" : "erased");
    const std::int32_t capture = LiveSystemState().captureGraph[0];
    ShowPictures(1, 1, kMapCaptureName, Split(2), false);
    ExpectOnTheCapture(Shown(1));
    if (replaced) {
      ShowPictures(1, 1, "Tiles.png", PictureShowArgs(), false);
    } else {
      Shown(1).Erase(0, 0, 0);
    }
    UpdatePictures();
    EXPECT_EQ(LiveSystemState().captureGraph[0], capture);
    EXPECT_TRUE(IsLiveGraph(capture));
    ShowPictures(2, 2, kMapCaptureName, Split(2), false);
    ExpectOnTheCapture(Shown(2));
    EXPECT_TRUE(ErrorReport_Entries().empty());
    LivePictures().Clear(true);
    EXPECT_TRUE(IsLiveGraph(capture));
  }
}

// A show that fails (its file is missing) erases the picture and lets its
// old image go from the cache at the next step: the picture, kept in the
// list by a delayed erase, holds none of the handles the cache deletes.
TEST_F(CaptureOwnersTest, AFailedShowKeepsNoHandleOfTheImageItLetGo) {
  ShowPictures(1, 1, "Tiles.png", Split(2), false);
  const std::int32_t old = Shown(1).graph;
  ASSERT_TRUE(IsLiveGraph(old));
  ShowMissingFile(1);
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
  // An erase waiting in its queue keeps the erased picture in the list.
  Shown(1).Erase(0, 2, 0);
  UpdatePictures();
  EXPECT_FALSE(IsLiveGraph(old));
  EXPECT_EQ(Shown(1).graph, 0);
  EXPECT_TRUE(Shown(1).cellGraphs.empty());
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// After a data reload the capture is made anew from its pixels: its cache
// entry and the pictures showing it take the new graph, and a later show
// finds it there.
TEST_F(CaptureOwnersTest, AGraphicsReloadMovesTheCaptureEntryAndPicturesOntoTheNewCapture) {
  const std::int32_t old = LiveSystemState().captureGraph[0];
  ShowPictures(1, 1, kMapCaptureName, Split(2), false);
  ReloadGraphicsResources();
  EXPECT_FALSE(IsLiveGraph(old));
  ExpectOnTheCapture(Shown(1));
  ASSERT_EQ(LivePictureImageCache().entries.size(), 1u);
  EXPECT_EQ(LivePictureImageCache().entries[0].baseGraph, LiveSystemState().captureGraph[0]);
  EXPECT_EQ(LivePictureImageCache().entries[0].cells, Shown(1).cellGraphs);
  ShowPictures(2, 2, kMapCaptureName, Split(2), false);
  ExpectOnTheCapture(Shown(2));
  // The new graph holds the captured pixels: the first cell is red.
  ClearScreen();
  GameLib::DrawGraphAt(0, 0, Shown(2).cellGraphs[0], 0);
  EXPECT_EQ(Pixel(100, 100), 0xFF0000u);
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

// The restore after a lost device remakes the capture too; the old graph
// is deleted, not left behind, and the pictures follow the new one. Graphs
// of files keep their handles.
TEST_F(CaptureOwnersTest, TheDeviceLossRestoreMovesCapturePicturesWithoutLeaking) {
  ShowPictures(1, 1, kMapCaptureName, Split(2), false);
  ShowPictures(2, 2, "Tiles.png", PictureShowArgs(), false);
  const std::int32_t fileGraph = Shown(2).graph;
  RunState().CreateScreenBuffers();  // the buffers the restore brings back
  const std::size_t before = shelltest::LiveGraphHandles().size();
  ReloadGameGraphics(0);
  EXPECT_EQ(shelltest::LiveGraphHandles().size(), before);
  ExpectOnTheCapture(Shown(1));
  EXPECT_EQ(LivePictureImageCache().entries.at(0).baseGraph, LiveSystemState().captureGraph[0]);
  EXPECT_EQ(Shown(2).graph, fileGraph);
  EXPECT_TRUE(IsLiveGraph(fileGraph));
}

// The image-list tiles are drawn with the graphic cache's handles as they
// are at the draw: a reload of the cache's graphs in the middle of a frame
// leaves no dead handle to the rest of it.
TEST_F(CaptureOwnersTest, ImageListTilesDrawWithTheCachesHandlesAfterAReload) {
  SetTile(1, 2, 2, 200000);  // image 2
  Game_SystemState& state = LiveSystemState();
  state.values[kEvTileImageMode] = 1;
  state.mapDrawFiles.assign(3, "");
  state.mapDrawFiles[2] = "Tiles.png";
  for (auto& list : state.mapDrawSettings) list.assign(3, 0);
  state.mapDrawSettings[Game_MapRenderer::kImageListFrames][2] = 2;
  Game_MapRenderer renderer;
  ReloadGraphicsResources();
  std::vector<std::int32_t> drawn;
  renderer.drawObserver = [&](std::int32_t handle, double, double, double, double) { drawn.push_back(handle); };
  MapRendererWindowMarker() = kNoLayerValue;
  renderer.DrawLayers(0, -1);
  ASSERT_FALSE(drawn.empty());
  for (const std::int32_t handle : drawn) EXPECT_TRUE(IsLiveGraph(handle)) << handle;
}

class LoadGraphsTest : public savetest::SaveGameOnScreenTest {
 protected:
  void SetUp() override {
    SaveGameOnScreenTest::SetUp();
    SetTextGraphicsForTests(&graphics_);
  }
  void TearDown() override {
    LivePictures().Clear(true);
    SetTextGraphicsForTests(nullptr);
    SaveGameOnScreenTest::TearDown();
  }

  StaleDeleteCounter graphics_;
};

// A load deletes every graph and builds the game's graphics anew. The
// holders of the old handles forget them instead of deleting them (by then
// a stale handle may name a new graph): the picture cache, the screen
// buffers, the transition masks. A transition drawing through a mask goes
// on through the mask file loaded anew, and graphs made after the load
// outlive the holders letting go of what they hold.
TEST_F(LoadGraphsTest, ALoadForgetsTheOldHandlesAndKeepsTheTransitionMaskLive) {
  WriteImage("a.png");
  WriteImage("mask.png");
  ShowPictures(1, 1, "a.png", PictureShowArgs(), false);
  Game_RunState& run = RunState();
  run.CreateScreenBuffers();
  run.transitionMaskFile = g_Shell.basePath + "mask.png";
  run.SetTransitionMask(-2, 0, false);
  ASSERT_TRUE(IsLiveGraph(run.loadedMask));
  run.maskInUse = run.loadedMask;
  run.crossFade = 0;
  run.transitionRunning = 1;
  run.count = run.total = 30;
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));

  testsupport::CommandListBuilder list;
  list.Add(220, {1, 3});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  ASSERT_TRUE(StateReplacedFlag);
  EXPECT_EQ(graphics_.staleDeletes, 0);
  for (const std::int32_t buffer : {run.screenBufferA, run.screenBufferB}) EXPECT_TRUE(IsLiveGraph(buffer));
  EXPECT_TRUE(IsLiveGraph(run.maskInUse));
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
  run.DrawTransition();

  const std::int32_t fresh = GameLib::CreateEmptyGraph(8, 8);
  ASSERT_TRUE(IsLiveGraph(fresh));
  run.SetTransitionMask(-1, 0, false);
  LivePictures().Clear(true);
  ReleaseGraphicCache();
  EXPECT_TRUE(IsLiveGraph(fresh));
  EXPECT_EQ(graphics_.staleDeletes, 0);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// A transition starts drawing through the loaded mask; a mask chosen while
// it runs (the restore after a lost device chooses the stored one again)
// takes the loaded slot, and the running transition keeps its own mask,
// live, until the transition lets it go.
TEST_F(LoadGraphsTest, AMaskChosenWhileATransitionRunsLeavesItsOwnMaskLive) {
  WriteImage("mask.png");
  Game_RunState& run = RunState();
  run.CreateScreenBuffers();
  run.transitionMaskFile = g_Shell.basePath + "mask.png";
  run.SetTransitionMask(-2, 0, false);
  ASSERT_TRUE(StartPreparedTransition());
  const std::int32_t running = run.maskInUse;
  ASSERT_TRUE(IsLiveGraph(running));
  EXPECT_EQ(run.loadedMask, running);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());

  run.SetTransitionMask(-2, 0, false);
  EXPECT_TRUE(IsLiveGraph(running));
  EXPECT_EQ(run.maskInUse, running);
  EXPECT_TRUE(IsLiveGraph(run.loadedMask));
  EXPECT_NE(run.loadedMask, running);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
  run.ReleaseGraphs();
  EXPECT_FALSE(IsLiveGraph(running));
  EXPECT_EQ(graphics_.staleDeletes, 0);
}

// The same game across changes of screen mode and lost devices.
class ScreenModeReloadTest : public CaptureOwnersTest {
 protected:
  void SetUp() override {
    CaptureOwnersTest::SetUp();
    RunState().CreateScreenBuffers();
  }
  void TearDown() override {
    LiveSystemState().filterOn = 0;
    RunState_ResetForTests();
    IniSettings() = Game_IniSettings{};
    CaptureOwnersTest::TearDown();
  }

  // To full screen and back, as a game does it through engine value 138:
  // two restarts of the library's graphics, each followed by the reload.
  static void FullScreenAndBack() {
    const std::int32_t reloads = GraphicsReloadCount();
    LiveVariables().SetIntValue(9000138, 2);
    LiveVariables().SetIntValue(9000138, 0);
    ASSERT_EQ(GraphicsReloadCount(), reloads + 2);
  }
  static void ExpectWalkClean() { EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>()); }
};

// The headless library really drops every graph at a change of screen
// mode: what the tests below rely on.
TEST_F(ScreenModeReloadTest, AChangeOfScreenModeDropsEveryGraph) {
  const int graph = GameLib::CreateEmptyGraph(8, 8);
  ASSERT_TRUE(IsLiveGraph(graph));
  FullScreenAndBack();
  EXPECT_FALSE(IsLiveGraph(graph));
}

// The reload after a change of screen mode lets go of the numbers of the
// graphs the library dropped before it makes anything anew: a new graph may
// take such a number, and deleting it then would take the new graph.
TEST_F(ScreenModeReloadTest, TheReloadDeletesNoNumberOfALostGraph) {
  ASSERT_TRUE(LoadGraphic("Tiles.png", 8, 2, 0));
  PictureShowArgs split;
  split.splitX = 2;
  ShowPictures(1, 1, "Tiles.png", split, false);
  LiveSystemState().CaptureScreen(1);
  ShowPictures(2, 2, kMapCaptureName, split, false);
  StaleDeleteCounter counter;
  SetTextGraphicsForTests(&counter);
  FullScreenAndBack();
  SetTextGraphicsForTests(nullptr);
  EXPECT_EQ(counter.staleDeletes, 0);
  ExpectWalkClean();
}

// The filter work screen is made anew, so a game with its screen filter on
// goes on drawing through it.
TEST_F(ScreenModeReloadTest, TheScreenFilterDrawsThroughANewWorkScreen) {
  Game_SystemState& state = LiveSystemState();
  state.filterOn = 1;
  state.ApplyScreenFilter(0);
  ASSERT_TRUE(IsLiveGraph(state.filterScreen));
  GameLib::SelectDrawTarget(GameLib::DX_SCREEN_BACK);
  FullScreenAndBack();
  EXPECT_TRUE(IsLiveGraph(state.filterScreen));
  int width = 0, height = 0;
  GameLib::GetGraphSize(state.filterScreen, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  ExpectWalkClean();
  // Drawn red into the work screen, the filter's last stage puts it on the
  // back screen.
  state.ApplyScreenFilter(0);
  GameLib::DrawRect(0, 0, 640, 480, static_cast<int>(GameLib::MakeScreenColor(255, 0, 0)), 1);
  state.ApplyScreenFilter(2);
  EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
}

// A transition running through a mask, after a change of screen mode (the
// library dropped every graph) and after a lost device (graphs keep their
// numbers): it goes on through a live mask from the old screen it captured,
// shown as it was, and its end deletes no stale number.
TEST_F(ScreenModeReloadTest, ARunningMaskTransitionGoesOnFromItsOldScreen) {
  WriteImage("Mask.png", 16, 16, [](std::int32_t x, std::int32_t) { return 0xFF000000u | (x * 16u) * 0x010101u; });
  for (const bool modeChange : {true, false}) {
    SCOPED_TRACE(modeChange ? "screen mode" : "lost device");
    Game_RunState& run = RunState();
    run.transitionMaskFile = g_Shell.basePath + "Mask.png";
    run.SetTransitionMask(-2, 0, false);
    ASSERT_TRUE(IsLiveGraph(run.loadedMask));
    run.crossFadeNext = 0;
    run.transitionFrames = 30;
    ClearScreen();
    GameLib::DrawRect(0, 0, 640, 480, static_cast<int>(GameLib::MakeScreenColor(0, 255, 0)), 1);
    ASSERT_TRUE(StartPreparedTransition());
    if (modeChange) {
      FullScreenAndBack();
    } else {
      ReloadGameGraphics(0);
    }
    EXPECT_EQ(run.transitionRunning, 1);
    EXPECT_EQ(run.count, 30);
    EXPECT_TRUE(IsLiveGraph(run.maskInUse));
    EXPECT_TRUE(IsLiveGraph(run.screenBufferA));
    EXPECT_TRUE(IsLiveGraph(run.screenBufferB));
    ClearScreen();
    GameLib::DrawGraphAt(0, 0, run.screenBufferA, 0);
    EXPECT_EQ(Pixel(320, 240), 0x00FF00u);
    ExpectWalkClean();
    // Drawn to its end: the mask stays with the loaded slot.
    for (int frame = 0; frame < 40 && run.transitionRunning != 0; ++frame) {
      run.count -= 1;
      run.DrawTransition();
    }
    EXPECT_EQ(run.transitionRunning, 0);
    EXPECT_TRUE(IsLiveGraph(run.loadedMask));
    ExpectWalkClean();
    run.ReleaseGraphs();
    run.CreateScreenBuffers();
  }
}

// A lost device while an error report waits inside the show of a capture
// picture (its split is too large for the capture, so it falls back to one
// cell): the restore waits for the frame's pass over the keys, so the show
// goes on with the capture it holds, and the pass then moves the picture
// onto the capture made anew, on the same cache entry.
TEST_F(ScreenModeReloadTest, ALostDeviceDuringAReportInACaptureShowWaitsForTheFramesPass) {
  GameLib::SetGraphRestoreCallback(RestoreGraphicsNowOrLater);
  ErrorReport_SetClock(&frameClock_);
  const std::int32_t reloads = GraphicsReloadCount();
  frameClock_.onWait = [this](std::int32_t wait) {
    if (wait == 1) GameLib::Graphics_AfterDeviceRebuild();
    if (wait == 2) Inject(standin::host::EventType::KeyDown, 29);  // Z
  };
  PictureShowArgs split;
  split.splitX = 1000;
  ShowPictures(1, 1, kMapCaptureName, split, false);
  frameClock_.onWait = nullptr;
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(GraphicsReloadCount(), reloads);
  EXPECT_TRUE(IsLiveGraph(Shown(1).graph));
  ExpectWalkClean();
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(GraphicsReloadCount(), reloads + 1);
  EXPECT_EQ(Shown(1).graph, LiveSystemState().captureGraph[0]);
  EXPECT_TRUE(IsLiveGraph(Shown(1).graph));
  ExpectWalkClean();
  // Nothing is left pending: the next pass reloads nothing.
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(GraphicsReloadCount(), reloads + 1);
  GameLib::SetGraphRestoreCallback(nullptr);
}

// A cut picture keeps its cut through every reload of its image: the data
// reload, the refresh of its file and the restore after a lost device.
TEST_F(ScreenModeReloadTest, ACutPictureKeepsItsCutThroughReloads) {
  struct Case {
    const char* name;
    void (*reload)();
  };
  const Case cases[] = {
      {"screen mode", [] { FullScreenAndBack(); }},
      {"graphics reload", [] { ReloadGraphicsResources(); }},
      {"lost device", [] { ReloadGameGraphics(0); }},
      {"file refresh", [] { LoadPictureGraphic("Tiles.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowPictures(1, 1, "<CUT/X0-16/Y0-16>Tiles.png", PictureShowArgs(), false);
    ASSERT_EQ(Shown(1).cellWidth, 16);
    ASSERT_EQ(Shown(1).cellHeight, 16);
    c.reload();
    EXPECT_EQ(Shown(1).cutActive, 1);
    EXPECT_EQ(Shown(1).cellWidth, 16);
    EXPECT_EQ(Shown(1).cellHeight, 16);
    EXPECT_EQ(Shown(1).GetCurrentValue(2), 16);
    ExpectWalkClean();
    LivePictures().Clear(true);
  }
}

// Erased pictures that a delayed command keeps in the list hold no image,
// and no reload gives them one back: neither one erased at once nor one
// whose show of another file failed (which, unlike the erase, does not let
// its file go again at each step). Otherwise the file's cache entry would
// outlive the last picture showing it, and the entry taken again by a
// reload would never go. A picture still fading out shows its image
// through every reload and lets it go at the fade's end.
TEST_F(ScreenModeReloadTest, ReloadsGiveNoImageToErasedPicturesKeptByTheirQueue) {
  struct Reload {
    const char* name;
    void (*reload)(const char* file);
  };
  const Reload reloads[] = {
      {"screen mode", [](const char*) { FullScreenAndBack(); }},
      {"graphics reload", [](const char*) { ReloadGraphicsResources(); }},
      {"lost device", [](const char*) { ReloadGameGraphics(0); }},
      {"file refresh", [](const char* file) { LoadPictureGraphic(file); }},
  };
  const auto entriesOf = [](const std::string& file) {
    return std::count_if(LivePictureImageCache().entries.begin(), LivePictureImageCache().entries.end(),
                         [&file](const PictureImageEntry& entry) { return entry.name == file; });
  };
  const auto expectNoImage = [](std::int32_t number) {
    EXPECT_EQ(Shown(number).graph, 0) << "picture " << number;
    EXPECT_TRUE(Shown(number).cellGraphs.empty()) << "picture " << number;
  };
  for (const Reload& r : reloads) {
    for (const char* file : {"Tiles.png", kMapCaptureName, kScreenCaptureName}) {
      SCOPED_TRACE(std::string(r.name) + " of " + file);
      ShowPictures(1, 3, file, Split(2), false);
      // A move waiting in the queue keeps each erased picture in the list.
      for (const std::int32_t number : {1, 2}) Shown(number).Move(0, 0, 1, 255, 0, 0, 100, 100, 0, kColorUnchangedBit, 30, 0);
      ShowMissingFile(1);
      Shown(2).Erase(0, 0, 0);
      Shown(3).Erase(4, 0, 0);
      UpdatePictures();
      r.reload(file);
      expectNoImage(1);
      expectNoImage(2);
      UpdatePictures();
      // The fading picture shows its file's image of the moment.
      ASSERT_EQ(entriesOf(file), 1);
      EXPECT_TRUE(IsLiveGraph(Shown(3).graph));
      EXPECT_EQ(Shown(3).cellGraphs.size(), 2u);
      for (const std::int32_t cell : Shown(3).cellGraphs) EXPECT_TRUE(IsLiveGraph(cell)) << cell;
      ExpectWalkClean();

      for (int frame = 0; frame < 8; ++frame) UpdatePictures();
      ASSERT_EQ(LivePictures().Find(3), nullptr);
      EXPECT_EQ(entriesOf(file), 0) << "the last picture showing the file has gone";
      r.reload(file);
      expectNoImage(1);
      expectNoImage(2);
      // Until the delayed moves have run and taken the erased pictures out.
      for (int frame = 0; frame < 40 && !LivePictures().pictures.empty(); ++frame) UpdatePictures();
      ASSERT_TRUE(LivePictures().pictures.empty());
      EXPECT_EQ(entriesOf(file), 0) << "an entry no release ever drops";
      ExpectWalkClean();
      LivePictures().Clear(true);
      ErrorReport_Reset();
    }
  }
}

// A filtered capture picture after a lost device: its filtered copy and
// the unfiltered image it waits to give back both follow the new capture,
// so taking the filter off shows the capture.
TEST_F(ScreenModeReloadTest, AFilteredCapturePictureFollowsTheCaptureAfterALostDevice) {
  // The software renderer's mode: filters work on drawable copies without
  // alpha.
  SoftModeInForce() = 1;
  for (const char* name : {kMapCaptureName, kScreenCaptureName}) {
    SCOPED_TRACE(name);
    ClearScreen();
    GameLib::DrawRect(0, 0, 640, 480, static_cast<int>(GameLib::MakeScreenColor(255, 0, 0)), 1);
    Game_SystemState& state = LiveSystemState();
    state.CaptureScreen(1);
    ShowPictures(1, 1, name, PictureShowArgs(), false);
    Shown(1).ApplyEffect(24, 0, 0, 0, 0);  // invert
    ASSERT_NE(Shown(1).filteredGraph, -1);
    ReloadGameGraphics(0);
    ExpectWalkClean();
    EXPECT_TRUE(IsLiveGraph(Shown(1).unfilteredGraph));
    Shown(1).ApplyEffect(27, 0, 0, 0, 0);
    ASSERT_EQ(Shown(1).filteredGraph, -1);
    EXPECT_TRUE(IsLiveGraph(Shown(1).graph));
    for (const std::int32_t cell : Shown(1).cellGraphs) EXPECT_TRUE(IsLiveGraph(cell)) << cell;
    ExpectWalkClean();
    LivePictures().Clear(true);
  }
  SoftModeInForce() = 0;
}

// A string show, a shape show and a show of another file over a file
// picture let the file go: the picture keeps none of the handles that the
// image cache then deletes, not even among the cells it showed before.
TEST_F(ScreenModeReloadTest, AStringOrShapeShowOverAFilePictureKeepsNoHandleOfTheFile) {
  struct Case {
    const char* name;
    const char* file;
    void (*show)();
  };
  const Case cases[] = {
      {"string over a cut", "<CUT/X0-16/Y0-16>Tiles.png", [] { ShowStringPictures(1, 1, "text", PictureShowArgs()); }},
      {"string over a file", "Tiles.png", [] { ShowStringPictures(1, 1, "text", PictureShowArgs()); }},
      {"shape over a cut", "<CUT/X0-16/Y0-16>Tiles.png",
       [] { ShowPictures(1, 1, "<SQUARE>", PictureShowArgs(), true); }},
      {"shape over a file", "Tiles.png", [] { ShowPictures(1, 1, "<SQUARE>", PictureShowArgs(), true); }},
      {"file over a file", "Tiles.png", [] { ShowPictures(1, 1, "Hero.png", PictureShowArgs(), false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureShowArgs split;
    split.splitX = 2;
    ShowPictures(1, 1, c.file, split, false);
    ASSERT_EQ(Shown(1).cellGraphs.size(), 2u);
    c.show();
    UpdatePictures();
    for (const PictureImageEntry& entry : LivePictureImageCache().entries) EXPECT_NE(entry.name, "Tiles.png");
    for (const std::int32_t cell : Shown(1).cellGraphs) EXPECT_TRUE(IsLiveGraph(cell)) << cell;
    for (const std::int32_t cell : Shown(1).previousCellGraphs) EXPECT_TRUE(IsLiveGraph(cell)) << cell;
    EXPECT_TRUE(Shown(1).graph == 0 || IsLiveGraph(Shown(1).graph));
    ExpectWalkClean();
    LivePictures().Clear(true);
  }
}

}  // namespace
