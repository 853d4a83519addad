#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataArchive.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Support/HeadlessHost.h"

using namespace GameRuntime;

namespace {

TEST(SplitCommandLine, SplitsAtBlanksWithLimits) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"-f MyData Test_Of_Main", {"-f", "MyData", "Test_Of_Main"}},
      {"\ta  \t b\r\n", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;

  std::string many;
  for (int i = 0; i < 60; ++i) many += "w" + std::to_string(i) + " ";
  const auto words = SplitCommandLine(many);
  ASSERT_EQ(words.size(), 50u);
  EXPECT_EQ(words.back(), "w49");

  const auto longWord = SplitCommandLine(std::string(300, 'x') + " next");
  ASSERT_EQ(longWord.size(), 2u);
  EXPECT_EQ(longWord[0].size(), 255u);
  EXPECT_EQ(longWord[1], "next");
}

// The test executable's folder holds no game data: the start stops with the
// message that names the missing data folder.
TEST(GameMain, MissingDataFolderStopsWithMessage) {
  testsupport::ScopedHeadlessHost host;
  MessageLanguage_Reset();
  MessageCatalog_Reset();

  EXPECT_EQ(GameMain(nullptr, "-f NoSuchGameData Test_Of_Main"), -1);
  EXPECT_EQ(g_Shell.testPlay, 1);
  EXPECT_EQ(g_Shell.dataFolderName, "NoSuchGameData/");
  ASSERT_FALSE(g_Shell.exeFolder.empty());
  EXPECT_EQ(g_Shell.exeFolder.back(), '/');

  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error!");
  std::u16string expected = LocalizeMessageWide(
      u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s");
  const std::u16string folder = u"NoSuchGameData/";
  expected.replace(expected.find(u"%s"), 2, u"");
  EXPECT_EQ(boxes[0].text.substr(0, expected.size()), expected);
  EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - folder.size()), folder);
  MessageLanguage_Reset();
  MessageCatalog_Reset();
}

// A data folder beside the test program (the program's folder is the game
// folder) holding archives: every archive in it must be of one key kind.
class DataFolderArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLanguage_Reset();
    MessageCatalog_Reset();
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    name_ = "ArchiveProbeData" + std::to_string(getpid());
    folder_ = std::filesystem::path(path).parent_path() / name_;
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    MessageLanguage_Reset();
    MessageCatalog_Reset();
  }
  void WriteArchive(const std::string& file, std::uint16_t magic, std::uint32_t flags) {
    std::string header(64, '\0');
    header[0] = static_cast<char>(magic & 0xFF);
    header[1] = static_cast<char>(magic >> 8);
    header[2] = 8;
    for (int i = 0; i < 4; ++i) header[44 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    std::ofstream(folder_ / file, std::ios::binary) << header;
  }

  testsupport::ScopedHeadlessHost host_;
  std::string name_;
  std::filesystem::path folder_;
};

TEST_F(DataFolderArchives, ArchivesOfOneKeyKindAreAcceptedMixedKindsStopTheStart) {
  WriteArchive("BasicData.velk", 0x5844, 300u << 16);
  WriteArchive("MapData.velk", 0x5844, 300u << 16);
  EXPECT_EQ(GameMain(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeKeyKind300);
  EXPECT_TRUE(host_.MessageBoxes().empty());

  WriteArchive("Picture.velk", 0x5844, 0);
  EXPECT_EQ(GameMain(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeUnknownKeyKind);
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_NE(host_.MessageBoxes()[0].text.find(u".velk"), std::u16string::npos);

  std::filesystem::remove(folder_ / "Picture.velk");
  WriteArchive("Sound.velk", 0x4B50, 0);  // not a DX archive
  EXPECT_EQ(GameMain(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeNotArchive);
}

}  // namespace
