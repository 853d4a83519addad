// The runtime's consistency walk on a game state broken by hand: each kind
// of broken invariant is reported with its owner and its handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxGraphics.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Shell/SoundManager.h"
#include "ShellTestSupport.h"
#include "Support/RuntimeWalk.h"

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
      "system state captureGraph[1]: handle " + Hex(capture) + " is dead",
      "picture image cache[0] \"<SCREENSHOT>\" and system state captureGraph[1] hold different graphs (" +
          Hex(graph) + " and " + Hex(capture) + ")",
      "picture 7 graph: handle " + Hex(picture.graph) + " is not held by the picture image cache",
      "sound manager currentBgm: handle " + Hex(graph) + " is not a handle of its kind",
      "graphic cache name \"Picture/Gone.png\": 3 is outside 0 to -1",
  };
  EXPECT_EQ(testsupport::WalkRuntimeState(), expected);
  SoundManager().currentBgm = 0;
}

}  // namespace
