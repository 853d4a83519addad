// Loaders that end the program: the library ends in order before the
// process goes, with the library started as the player starts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DxLog.h"
#include "Runtime/Data/Database.h"
#include "ShellTestSupport.h"

using namespace GameRuntime;
using shelltest::ShellScreenTest;

namespace {

// The end runs in a child process that starts the test anew (a forked copy
// of the running library could not end it); both write the library log to
// one folder, which the child finds in its environment.
constexpr char kLogFolderVariable[] = "FATAL_END_TEST_LOG_FOLDER";

std::string SharedLogFolder() {
  if (const char* given = std::getenv(kLogFolderVariable)) return given;
  char pattern[] = "/tmp/gamelib-log-XXXXXX";
  const char* made = mkdtemp(pattern);
  const std::string folder = made != nullptr ? made : "/tmp";
  setenv(kLogFolderVariable, folder.c_str(), 1);
  return folder;
}

// A database file that cannot be opened: the library's end writes its
// memory dump into the log, then the program exits with code 1.
TEST_F(ShellScreenTest, AMissingDatabaseEndsTheLibraryBeforeTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = SharedLogFolder();
  GameLib::Log_ResetForTests();
  GameLib::Log_SetFolderForTests(std::u16string(folder.begin(), folder.end()).c_str());
  EXPECT_EXIT(Game_Database().Load("BasicData/NoSuchDatabase"), testing::ExitedWithCode(1), "");

  std::ifstream in(folder + "/Log.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Alloc memory dump"), std::string::npos) << log;
  unsetenv(kLogFolderVariable);
  GameLib::Log_ResetForTests();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
