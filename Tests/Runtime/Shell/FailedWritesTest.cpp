// Every file the runtime writes, driven into failure through the stand-in's
// fault layer: a folder that takes no new file (so no temporary file can be
// made beside the target) on a full disk. Each writer must leave the old
// file byte for byte, leave nothing else behind, and let its caller learn
// of the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "Core/FileFaults.h"
#include "Core/PathResolver.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Shell/DebugScreens.h"
#include "Runtime/Shell/IniSettings.h"
#include "SaveTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/HeadlessHost.h"

using namespace GameRuntime;

namespace {

constexpr const char* kStem = "Save/SaveData";

class FailedWritesTest : public savetest::SaveGameTest {
 protected:
  void TearDown() override {
    standin::ClearFileFaultsForTests();
    savetest::SaveGameTest::TearDown();
  }

  static void RunCommand(std::int32_t code, std::vector<std::int32_t> args, std::vector<std::string> strings) {
    testsupport::CommandListBuilder list;
    list.Add(code, std::move(args), std::move(strings));
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
  }

  static std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The old file is longer than nothing and shorter than what replaces it, so
// the new bytes need room the disk does not have.
TEST_F(FailedWritesTest, EveryWriterKeepsTheOldFileWhenNoTemporaryFileFitsAndTheDiskIsFull) {
  testsupport::ScopedHeadlessHost host;
  // The saves' cases start from a whole save holding 5.
  const auto wholeSave = [] {
    SaveCache().Clear();
    LiveVariables().SetIntValue(2000001, 5);
    ASSERT_TRUE(SaveCache().SaveToSlot(1, kStem));
  };
  // The debug log goes to the current folder, the game's folder as the
  // game runs.
  std::filesystem::current_path(folder.Root());
  std::size_t boxes = 0;  // message boxes before the case's write

  struct Case {
    const char* name;
    std::filesystem::path file;
    std::function<void()> prepare;  // makes the old file; none: it holds "old"
    // Writes the file; true when the caller learnt that it failed.
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"save", folder.Path("Save/SaveData01.sav"), wholeSave,
       [] {
         LiveVariables().SetIntValue(2000001, 6);
         for (int i = 0; i < 20; ++i) LiveVariables().SetStringValue(3000000 + i, nullptr, std::string(200, 'x'));
         return !SaveCache().SaveToSlot(1, kStem) && Reports() == 1;
       }},
      {"single save value", folder.Path("Save/SaveData01.sav"), wholeSave,
       [] {
         SaveCache().Clear();
         SaveCache().WriteSlotString(1, 3000003, std::string(4000, 'v'), kStem);
         SaveCache().FlushDirty();
         // The value stays marked and is written once the disk has room.
         return SaveCache().IsDirty("Save/SaveData01.sav");
       }},
      {"Game.ini", folder.Path("Game.ini"), nullptr,
       [&] { return !SaveGameIniTo(folder.WindowsPath("Game.ini"), 1, 2) && host.MessageBoxes().size() == boxes + 1; }},
      {"text output", folder.Path("Text/out.txt"), nullptr,
       [] {
         LiveVariables().SetStringValue(3000001, nullptr, "a text longer than the old one");
         RunCommand(122, {3000001, 0x600, 0}, {"Text/out.txt"});
         return Reports() == 1;
       }},
      {"copy", folder.Path("Copy/to.txt"), nullptr,
       [this] {
         folder.WriteFile("from.txt", "a source longer than the old copy");
         RunCommand(10001, {18}, {"from.txt>>Copy/to.txt"});
         return true;  // the copy reports nothing, failed or not
       }},
      {"CSV export", folder.Path("Csv/out.csv"), nullptr, [] { return !ExportDatabaseCsv(SystemDatabase, "Csv/out.csv", 0, 0, 2); }},
      {"debug log", folder.Path("DebugLog.txt"), nullptr,
       [&] {
         DebugText().text = "a debug text longer than the old log";
         SaveDebugLogFile();
         return host.MessageBoxes().size() == boxes + 1 && Reports() == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(c.file.parent_path());
    if (c.prepare) {
      c.prepare();
    } else {
      std::ofstream(c.file, std::ios::binary) << "old";
      // The stand-in's resolver looks again at folders changed behind it.
      standin::core::ResetDirectoryCache();
    }
    const std::string old = [&] {
      std::ifstream in(c.file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::vector<std::string> before = Names(c.file.parent_path());
    ErrorReport_Reset();
    boxes = host.MessageBoxes().size();

    standin::SetFileFaultForTests(standin::FileFault::kRefuseCreate, true);
    standin::SetWriteFileBudgetForTests(0);
    EXPECT_TRUE(c.write());
    standin::ClearFileFaultsForTests();

    std::ifstream in(c.file, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(now == old) << now.size() << " bytes where " << old.size() << " were";
    EXPECT_EQ(Names(c.file.parent_path()), before);
  }
  // The save is whole: it loads with its old value.
  SaveCache().Clear();
  EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 5);
  EXPECT_EQ(Reports(), 0u);
}

}  // namespace
