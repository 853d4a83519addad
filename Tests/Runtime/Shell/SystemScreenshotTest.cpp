// The screenshot of the system operation command on the headless screen:
// a JPEG of the whole game screen lands in the game folder, through a
// temporary file that does not stay behind; names outside the game folder
// write nothing.
#include <filesystem>
#include <string>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Runtime/Event/Interpreter.h"
#include "ShellTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/GameFolderFixture.h"

using namespace GameRuntime;

namespace {

class SystemScreenshotTest : public shelltest::ShellScreenTest {
 protected:
  static void Screenshot(const std::string& name) {
    testsupport::CommandListBuilder list;
    list.Add(10001, {17}, {name});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
  }
  testsupport::GameFolderFixture game_;
};

TEST_F(SystemScreenshotTest, TheScreenIsSavedAsJpegInsideTheGameFolder) {
  g_Shell.exeFolder = game_.Root().string() + "/";
  game_.MakeFolder("Shots");
  GameLib::DrawRect(0, 0, 640, 480, static_cast<int>(GameLib::MakeScreenColor(200, 40, 40)), 1);
  Screenshot("Shots/first.jpg");
  const std::string jpeg = game_.ReadFile("Shots/first.jpg");
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_.Path("Shots")), {}), 1);

  testsupport::GameFolderFixture outside;
  for (const std::string& name : {std::string("../escape.jpg"), outside.Path("abs.jpg").string(), std::string("")}) {
    Screenshot(name);
  }
  EXPECT_FALSE(std::filesystem::exists(game_.Root().parent_path() / "escape.jpg"));
  EXPECT_FALSE(outside.Exists("abs.jpg"));
}

}  // namespace
