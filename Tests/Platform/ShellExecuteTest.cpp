// ShellExecuteW: what it starts for programs, files and folders, its
// failures, and the Windows splitting of the parameters (which must give
// back the arguments that the entry's command line was built from, so a
// program that restarts itself keeps its arguments). Nothing is really
// started: the launch goes to a recording function.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "Entry/CommandLine.h"
#include "standin/module.h"
#include "standin/shell32.h"

namespace {

namespace fs = std::filesystem;

TEST(ShellExecute, ParametersSplitByTheWindowsRules) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {"\"two words\" -x", {"two words", "-x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // "" inside quotes is one quote
      {"a\\\\\"b c\"", {"a\\b c"}},          // 2n backslashes: n, and the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},            // 2n + 1: n and a quote
      {"C:\\Games\\Data\\ x", {"C:\\Games\\Data\\", "x"}},
      {"\"open", {"open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(standin::SplitParameters(c.line), c.want) << c.line;

  // Whatever the entry quotes comes back unchanged.
  const std::vector<std::string_view> arguments = {"My Data", "", "say \"hi\"", "C:\\My Games\\", "x\\\"y z", "データ"};
  const std::vector<std::string> back = standin::SplitParameters(standin::entry::BuildCommandLine(arguments));
  EXPECT_EQ(back, std::vector<std::string>(arguments.begin(), arguments.end()));
}

class ShellExecuteTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("shellexec_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(root_ / "Folder");
    std::ofstream(root_ / "tool") << "#!/bin/sh\n";
    fs::permissions(root_ / "tool", fs::perms::owner_exec, fs::perm_options::add);
    std::ofstream(root_ / "notes.txt") << "x";
    standin::SetShellLaunchForTesting([this](const std::string& program, const std::vector<std::string>& argv) {
      program_ = program;
      argv_ = argv;
      return launchWorks_;
    });
  }
  void TearDown() override {
    standin::SetShellLaunchForTesting({});
    standin::SetExecutablePathForTesting("");
    fs::remove_all(root_);
  }
  std::u16string Windows(const std::string& relative) const {
    return standin::core::HostPathToWindows((root_ / relative).string());
  }
  int Execute(const char16_t* operation, const std::string& file, const char16_t* parameters = nullptr,
              const char16_t* directory = nullptr) {
    program_.clear();
    argv_.clear();
    const std::u16string path = Windows(file);
    return static_cast<int>(reinterpret_cast<std::intptr_t>(
        standin::ShellExecuteW(nullptr, operation, path.c_str(), parameters, directory, 1)));
  }

  fs::path root_;
  std::string program_;
  std::vector<std::string> argv_;
  bool launchWorks_ = true;
};

TEST_F(ShellExecuteTest, ProgramsStartAndOtherFilesOpen) {
  const std::string tool = (root_ / "tool").string();
  EXPECT_GT(Execute(u"open", "TOOL", u"-a \"b c\""), 32);
  EXPECT_EQ(program_, tool);
  EXPECT_EQ(argv_, (std::vector<std::string>{tool, "-a", "b c"}));

  // The running program's own file starts through /proc/self/exe.
  standin::SetExecutablePathForTesting(tool);
  EXPECT_GT(Execute(nullptr, "tool", u"x"), 32);
  EXPECT_EQ(program_, "/proc/self/exe");
  EXPECT_EQ(argv_, (std::vector<std::string>{tool, "x"}));

  // Folders and files that are not programs go to the desktop's opener,
  // without the parameters.
  EXPECT_GT(Execute(u"Open", "Folder", u"ignored"), 32);
  EXPECT_EQ(argv_, (std::vector<std::string>{"xdg-open", (root_ / "Folder").string()}));
  EXPECT_GT(Execute(u"open", "notes.txt"), 32);
  EXPECT_EQ(program_, "xdg-open");
}

TEST_F(ShellExecuteTest, FailuresStartNothing) {
  const std::u16string missingFolder = Windows("Missing");
  struct Case {
    const char* what;
    const char16_t* operation;
    std::string file;
    const char16_t* directory;
    int result;
  };
  const Case cases[] = {
      {"missing file", u"open", "nothing.exe", nullptr, standin::SE_ERR_FNF},
      {"missing folder on the way", u"open", "Missing/tool", nullptr, standin::SE_ERR_PNF},
      {"missing working folder", u"open", "tool", missingFolder.c_str(), standin::SE_ERR_PNF},
      {"other operations", u"print", "notes.txt", nullptr, standin::SE_ERR_NOASSOC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Execute(c.operation, c.file, nullptr, c.directory), c.result);
    EXPECT_TRUE(argv_.empty());
  }
  launchWorks_ = false;
  EXPECT_EQ(Execute(u"open", "tool"), standin::SE_ERR_ACCESSDENIED);
}

}  // namespace
