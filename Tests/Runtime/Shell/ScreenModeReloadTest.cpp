// The game's graphics across a change of screen mode (the library restarts
// its graphics and every graph goes) and across the restore after a lost
// device (graphs keep their numbers), on the headless screen: the screen
// filter's work screen, a running mask transition, cut and filtered
// pictures, and pictures whose show let their file go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapDrawTestSupport.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "Support/RuntimeWalk.h"

using namespace GameRuntime;
using shelltest::IsLiveGraph;

namespace {

class ScreenModeReloadTest : public mapdrawtest::MapDrawTest {
 protected:
  void SetUp() override {
    MapDrawTest::SetUp();
    PictureImageCache_ResetForTests();
    LivePictures_ResetForTests();
    ScreenMask_ResetForTests();
    GraphicsReload_ResetForTests();
    MakeMap(40, 30);
    RunState().CreateScreenBuffers();
  }
  void TearDown() override {
    LivePictures_ResetForTests();
    PictureImageCache_ResetForTests();
    ScreenMask_ResetForTests();
    GraphicsReload_ResetForTests();
    LiveSystemState().filterOn = 0;
    RunState_ResetForTests();
    IniSettings() = Game_IniSettings{};
    MapDrawTest::TearDown();
  }

  // To full screen and back, as a game does it through engine value 138:
  // two restarts of the library's graphics, each followed by the reload.
  static void FullScreenAndBack() {
    const std::int32_t reloads = GraphicsReloadCount();
    LiveVariables().SetIntValue(9000138, 2);
    LiveVariables().SetIntValue(9000138, 0);
    ASSERT_EQ(GraphicsReloadCount(), reloads + 2);
  }
  static Game_Picture& Shown(std::int32_t number) {
    Game_Picture* picture = LivePictures().Find(number);
    EXPECT_NE(picture, nullptr) << "picture " << number;
    static Game_Picture missing;
    return picture != nullptr ? *picture : missing;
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

// A graphics object of the runtime that forwards to the library and counts
// deletes of numbers that name no graph any more.
class StaleDeleteCounter final : public TextGraphics {
 public:
  int DeleteGraph(int graph) override {
    if (graph > 0 && !IsLiveGraph(graph)) ++staleDeletes;
    return TextGraphics::DeleteGraph(graph);
  }
  int staleDeletes = 0;
};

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

// A transition running through a mask: after a change of screen mode it
// goes on through the mask loaded anew (the old screen it faded from went
// with the library's graphs, so it ends), and its end deletes no stale
// number. After a lost device the captured old screen stays as it was.
TEST_F(ScreenModeReloadTest, ARunningMaskTransitionKeepsLiveGraphs) {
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
    const std::int32_t oldScreen = run.screenBufferA;
    if (modeChange) {
      FullScreenAndBack();
    } else {
      ReloadGameGraphics(0);
      EXPECT_EQ(run.screenBufferA, oldScreen);
      ClearScreen();
      GameLib::DrawGraphAt(0, 0, run.screenBufferA, 0);
      EXPECT_EQ(Pixel(320, 240), 0x00FF00u);
    }
    if (modeChange) {
      // Nothing is left to fade from: the transition ends at its next draw.
      EXPECT_LT(run.count, 0);
      EXPECT_TRUE(run.maskInUse == -1 || IsLiveGraph(run.maskInUse));
    } else {
      EXPECT_EQ(run.count, 30);
      EXPECT_TRUE(IsLiveGraph(run.maskInUse));
    }
    EXPECT_TRUE(IsLiveGraph(run.screenBufferA));
    EXPECT_TRUE(IsLiveGraph(run.screenBufferB));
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
      {"string over a cut", "<CUT/X0-16/Y0-16>Tiles.png",
       [] { ShowStringPictures(1, 1, "text", PictureShowArgs()); }},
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
