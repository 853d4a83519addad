// The system operation command in a temporary game folder: the tile-image
// setting lines, file copies (hostile names refused, an unreadable source
// deletes the destination), folders, and the restart, which ends the
// process after starting the program again through the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Shell/GameMain.h"
#include "Support/CommandListBuilder.h"
#include "Support/GameFolderFixture.h"
#include "standin/shell32.h"

namespace {

using testsupport::CommandListBuilder;

class SystemCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({20, 0});
    ResetLiveVariables();
    std::string root = WideToUtf8(folder_.WindowsPath().c_str());
    std::replace(root.begin(), root.end(), '\\', '/');
    if (root.back() != '/') root += '/';
    g_Shell.exeFolder = root;
  }
  void TearDown() override {
    g_Shell = ShellGlobals();
    VariablesTest::TearDown();
  }

  static void Run(std::int32_t operation, const std::string& text) {
    CommandListBuilder list;
    list.Add(10001, {operation}, {text});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    // Every operation but the restart goes on with the next command.
    EXPECT_TRUE(interpreter.IsIdle());
  }

  testsupport::GameFolderFixture folder_;
};

// One tile-image entry as the five lists hold it at one position.
struct TileImage {
  std::string name;
  std::int32_t x, y, frames, interval;
  bool operator==(const TileImage&) const = default;
};

TileImage EntryAt(std::size_t position) {
  const Game_SystemState& state = LiveSystemState();
  const auto& numbers = state.mapDrawSettings;
  return {state.mapDrawFiles[position], numbers[Game_MapRenderer::kImageListOffsetsX][position],
          numbers[Game_MapRenderer::kImageListOffsetsY][position],
          numbers[Game_MapRenderer::kImageListFrames][position],
          numbers[Game_MapRenderer::kImageListDurations][position]};
}

// Whether the five lists have `size` positions each.
bool ListsHold(std::size_t size) {
  const Game_SystemState& state = LiveSystemState();
  const auto& numbers = state.mapDrawSettings;
  return state.mapDrawFiles.size() == size && numbers[Game_MapRenderer::kImageListOffsetsX].size() == size &&
         numbers[Game_MapRenderer::kImageListOffsetsY].size() == size &&
         numbers[Game_MapRenderer::kImageListFrames].size() == size &&
         numbers[Game_MapRenderer::kImageListDurations].size() == size;
}

TEST_F(SystemCommandTest, TileImageSettingLines) {
  struct Case {
    const char* line;
    bool stored;
    TileImage entry;  // at position N + 1
  };
  const Case cases[] = {
      {"Water=>3,0,-8/4,10", true, {"Water", 0, -8, 4, 10}},
      {"Water=>3,0,-8", true, {"Water", 0, -8, 1, 1}},
      {"Water=>3,16,0/0,0", true, {"Water", 16, 0, 1, 1}},
      {"Water=>3, +2,-1/ 3", true, {"Water", 2, -1, 3, 1}},
      // Values without their commas are read again from what is left.
      {"Water=>5", true, {"Water", 5, 5, 1, 1}},
      {"Lava\\v[1]=>\\v[1],1,2/3,4", true, {"Lava3", 1, 2, 3, 4}},
      {"Water=>0,0,0", false, {}},
      {"Water=>x,0,0", false, {}},
      {"Water=>-2,0,0", false, {}},
  };
  Store().variableSets[0][1] = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Run(20, "RESET");
    RunState().mapGraphicsReload = 0;
    Run(20, c.line);
    EXPECT_EQ(RunState().mapGraphicsReload, c.stored ? 1 : 0);
    if (!c.stored) {
      EXPECT_TRUE(ListsHold(0));
      continue;
    }
    const std::size_t position = c.line == std::string("Water=>5") ? 6 : 4;
    EXPECT_TRUE(ListsHold(position + 1));
    EXPECT_EQ(EntryAt(position), c.entry);
    EXPECT_EQ(EntryAt(0), (TileImage{"", 0, 0, 0, 0}));
  }
  EXPECT_EQ(Reports(), 0u);

  // A later N grows every list; the positions between stay free. The
  // entry of an N already set is replaced.
  Run(20, "RESET");
  Run(20, "A=>2,1,1");
  Run(20, "B=>10,7,7");
  Run(20, "C=>2,3,3");
  EXPECT_TRUE(ListsHold(12));
  EXPECT_EQ(EntryAt(3), (TileImage{"C", 3, 3, 1, 1}));
  for (std::size_t p = 4; p <= 10; ++p) EXPECT_EQ(EntryAt(p), (TileImage{"", 0, 0, 0, 0})) << p;
  EXPECT_EQ(EntryAt(11), (TileImage{"B", 7, 7, 1, 1}));

  // Only the exact word resets, and it asks for no reload.
  RunState().mapGraphicsReload = 0;
  Run(20, "reset");
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0], "[MapSetting Error] Not found \"=>\"");
  EXPECT_TRUE(ListsHold(12));
  Run(20, "RESET");
  EXPECT_TRUE(ListsHold(0));
  EXPECT_EQ(RunState().mapGraphicsReload, 0);

  // A base chip cell selects at most position 99,999 + 33: a larger N could
  // never be drawn and, as N = 0 does, stores nothing, however far it
  // would grow the lists.
  Run(20, "Far=>100031,0,0");
  EXPECT_TRUE(ListsHold(100033));
  EXPECT_EQ(EntryAt(100032), (TileImage{"Far", 0, 0, 1, 1}));
  Run(20, "RESET");
  RunState().mapGraphicsReload = 0;
  for (const char* line : {"Far=>100032,0,0", "Far=>2147483647,0,0"}) {
    Run(20, line);
    EXPECT_TRUE(ListsHold(0)) << line;
  }
  EXPECT_EQ(RunState().mapGraphicsReload, 0);
  EXPECT_EQ(Reports(), 1u);  // the one of the lower-case word above
}

TEST_F(SystemCommandTest, CopiesStayInsideTheGameFolder) {
  folder_.WriteFile("a.txt", "new");
  folder_.WriteFile("Save/b.txt", "old");
  Run(18, "a.txt>>Save/b.txt");
  EXPECT_EQ(folder_.ReadFile("Save/b.txt"), "new");
  EXPECT_EQ(folder_.ReadFile("a.txt"), "new");
  // Letter case of the names does not matter; escapes are expanded.
  Store().variableSets[0][1] = 7;
  Run(18, "A.TXT>>copy\\v[1].txt");
  EXPECT_EQ(folder_.ReadFile("copy7.txt"), "new");

  // The source is only read: any name that resolves inside the game
  // folder is copied from, though no file of that name may be written.
  for (const auto& [source, file] :
       {std::pair{"hp50%.txt", "hp50%.txt"}, {"wait..txt", "wait..txt"}, {"Text/./c.txt", "Text/c.txt"}}) {
    SCOPED_TRACE(source);
    folder_.WriteFile(file, file);
    folder_.WriteFile("Save/b.txt", "old");
    Run(18, std::string(source) + ">>Save/b.txt");
    EXPECT_EQ(folder_.ReadFile("Save/b.txt"), file);
  }

  // A source that cannot be read deletes the destination and copies
  // nothing.
  folder_.WriteFile("Save/b.txt", "old");
  Run(18, "missing.txt>>Save/b.txt");
  EXPECT_FALSE(folder_.Exists("Save/b.txt"));

  // A destination folder that is not there and a later ">>" (part of the
  // destination, a name no file may have) copy nothing and leave every
  // file as it was.
  folder_.WriteFile("Save/b.txt", "old");
  Run(18, "a.txt>>NoFolder/b.txt");
  Run(18, "a.txt>>Save/b.txt>>c.txt");
  EXPECT_EQ(folder_.ReadFile("Save/b.txt"), "old");
  EXPECT_FALSE(folder_.Exists("NoFolder"));
  EXPECT_EQ(Reports(), 0u);
  // Only the temporary file's absence shows the write was never begun.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path("Save")))
    EXPECT_EQ(entry.path().filename(), "b.txt");

  // Without ">>" the copy is reported and nothing is touched.
  Run(18, "a.txt=Save/b.txt");
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0], "[Copy Error] Not found \">>\"");
  EXPECT_EQ(LastReport().lines[2], "");
  EXPECT_EQ(folder_.ReadFile("Save/b.txt"), "old");
}

TEST_F(SystemCommandTest, HostileNamesAreRefused) {
  testsupport::GameFolderFixture outside;
  outside.WriteFile("secret.txt", "secret");
  folder_.WriteFile("a.txt", "game");
  const std::string secret = outside.Path("secret.txt").string();
  const std::string names[] = {
      "../secret.txt", "Save/../../secret.txt", secret, "Z:" + secret, "\\\\server\\share\\x.txt",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Run(18, "a.txt>>" + name);
    Run(18, name + ">>stolen.txt");
    Run(16, name + "_folder");
  }
  EXPECT_EQ(outside.ReadFile("secret.txt"), "secret");
  EXPECT_FALSE(folder_.Exists("stolen.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.Root()), {}), 2);  // Data/ and secret.txt
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(SystemCommandTest, FoldersAreMadeAsWrittenAndOtherCodesDoNothing) {
  Run(16, "Shots");
  Run(16, "Shots/2024");
  Run(16, "Shots");  // already there
  Run(16, "Missing/Child");
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path("Shots/2024")));
  EXPECT_FALSE(folder_.Exists("Missing"));
  // The folder name is taken as written: escapes are not expanded.
  folder_.MakeFolder("F");
  Run(16, "F\\v[1]");
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path("F/v[1]")));
  EXPECT_FALSE(folder_.Exists("F0"));

  const auto before = std::distance(std::filesystem::recursive_directory_iterator(folder_.Root()), {});
  for (std::int32_t code : {0, 13, 15, 19, 21, 99}) Run(code, "x.txt>>y.txt");
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(folder_.Root()), {}), before);
  EXPECT_EQ(Reports(), 0u);
}

// The restart writes the settings, starts the program's own file again
// with this run's command line and ends the process with code 0.
TEST_F(SystemCommandTest, RestartStartsTheProgramAgainAndEnds) {
  folder_.ActAsProgramFolder();
  const std::filesystem::path program = folder_.WriteFile("Game", "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  g_Shell.commandLine = "\"two words\" -x";
  const std::string record = folder_.Path("launched.txt").string();
  EXPECT_EXIT(
      {
        g_Shell.gameIniRead = true;  // as the start of a running game left it
        standin::SetShellLaunchForTesting([record](const std::string& started, const std::vector<std::string>& argv) {
          std::ofstream out(record);
          out << started;
          for (const std::string& argument : argv) out << '|' << argument;
          return true;
        });
        Run(14, "");
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(folder_.ReadFile("launched.txt"), "/proc/self/exe|" + program.string() + "|two words|-x");
  EXPECT_TRUE(folder_.Exists("Game.ini"));
}

}  // namespace
