#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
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

}  // namespace
