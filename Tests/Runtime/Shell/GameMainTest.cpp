#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataArchive.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Support/GameDatWriter.h"
#include "Support/GameFolderFixture.h"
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

  EXPECT_EQ(StartUpGame(nullptr, "-f NoSuchGameData Test_Of_Main"), -1);
  EXPECT_EQ(g_Shell.testPlay, 1);
  EXPECT_EQ(g_Shell.dataFolderName, "NoSuchGameData/");
  ASSERT_FALSE(g_Shell.exeFolder.empty());
  EXPECT_EQ(g_Shell.exeFolder.back(), '/');

  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error!");
  std::u16string expected =
      LocalizeMessageWide(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s");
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
    program_.ActAsProgramFolder();
    name_ = "ArchiveProbeData";
    folder_ = program_.Root() / name_;
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    GameLib::TerminateLibrary();
    GameLib::LibraryStartup_ResetForTests();
    BasicSettings_ResetForTests();
    FrameTiming_ResetForTests();
    IniSettings_ResetForTests();
    SystemState_ResetForTests();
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

  std::string ReadBesideProgram(const std::string& file) const {
    std::ifstream in(folder_.parent_path() / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testsupport::GameFolderFixture program_;
  testsupport::ScopedHeadlessHost host_;
  std::string name_;
  std::filesystem::path folder_;
};

TEST_F(DataFolderArchives, ArchivesOfOneKeyKindAreAcceptedMixedKindsStopTheStart) {
  WriteArchive("BasicData.velk", 0x5844, 300u << 16);
  WriteArchive("MapData.velk", 0x5844, 300u << 16);
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeKeyKind300);
  // The archives are mere headers: only the message of the missing Game.dat.
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_NE(host_.MessageBoxes()[0].caption, u"Error!");

  WriteArchive("Picture.velk", 0x5844, 0);
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeUnknownKeyKind);
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_NE(host_.MessageBoxes()[1].text.find(u".velk"), std::u16string::npos);

  std::filesystem::remove(folder_ / "Picture.velk");
  WriteArchive("Sound.velk", 0x4B50, 0);  // not a DX archive
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeNotArchive);
}

// A loose data folder with Game.dat: a 320 x 240 game at 30 frames a second
// opens doubled and takes two 60 Hz frames per game frame. Game.ini beside
// the program then says the last start never finished.
TEST_F(DataFolderArchives, StartUpTakesTheWindowFromGameDatAndWarnsAfterAnUnfinishedStart) {
  testsupport::GameDatContent content;
  content.byteSettings = testsupport::DefaultGameDatBytes();
  content.byteSettings[0] = 16;  // tiles of 16: a screen of 20 x 15 tiles
  content.byteSettings[4] = 30;
  content.texts = std::vector<std::string>(13);
  content.int16Settings = testsupport::DefaultGameDatInt16s(0);
  const std::vector<std::uint8_t> file = testsupport::WriteGameDat(content);
  std::filesystem::create_directories(folder_ / "BasicData");
  std::ofstream(folder_ / "BasicData" / "Game.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  ASSERT_TRUE(CopyTextToClipboard("Ä clip"));
  std::ofstream(folder_.parent_path() / "Game_ErrorLog.txt") << "old";
  std::ofstream(folder_.parent_path() / "game_poserrorstop.TXT") << "";
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_ + " Test_Of_Main Use_Debug_Window").c_str()), 0);
  EXPECT_EQ(ShellDebugFlags, 1);
  // The debug window asked for opens; the monitor under the mouse bounds it.
  EXPECT_EQ(DebugText().windowOpen, 1);
  EXPECT_NE(DebugWindow().window, nullptr);
  EXPECT_EQ(DebugWindow().cursorMonitor.right, 1920);
  DebugText_ResetForTests();
  EXPECT_EQ(g_Shell.clipboardText, "Ä clip");
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "Game_ErrorLog.txt"));
  EXPECT_TRUE(host_.MessageBoxes().empty());
  EXPECT_EQ(g_Shell.windowWidth, 640);
  EXPECT_EQ(g_Shell.windowHeight, 480);
  EXPECT_EQ(PixelScale, 2);
  EXPECT_EQ(g_Shell.tileSize, 16);
  EXPECT_EQ(FrameTiming().framesPerUpdate, 2);
  EXPECT_EQ(GameBasicSettings().ByteAt(22), 1);
  EXPECT_EQ(GameBasicSettings().ByteAt(15), 4);
  EXPECT_EQ(GameLib::LibraryRunState.initialized, 1);
  // Game.ini is written with Start back at 0 once the library runs.
  EXPECT_EQ(ReadBesideProgram("Game.ini").substr(0, 21), "[DEFAULT]\r\r\nStart=0\r\n");

  std::ofstream(folder_.parent_path() / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nStart=1\r\nWindowModeFlag=0\r\n";
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_EQ(IniSettings().windowModeFlag, 1);
  EXPECT_EQ(ParseGameIni(ReadBesideProgram("Game.ini")).windowModeFlag, 1);
  EXPECT_EQ(ShellDebugFlags, 0);  // the marker counts in test play only

  // The end of the run keeps the frame skip in force and ends the library.
  LiveSystemState().values[33] = 2;
  ShutDownProgram();
  const Game_IniSettings written = ParseGameIni(ReadBesideProgram("Game.ini"));
  EXPECT_EQ(written.start, 0);
  EXPECT_EQ(written.frameSkip, 2);
  EXPECT_EQ(GameLib::LibraryRunState.initialized, 0);
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].caption, LocalizeMessageWide(u"起動中です、初期化処理を行っています"));
}

}  // namespace

// A download folder left in the game folder is merged into it at start-up,
// before the data is looked for, and goes once it is empty; a file it
// could not give up keeps it.
TEST_F(DataFolderArchives, StartUpMovesTheDownloadFolderIntoTheGameFolder) {
  program_.WriteFile("update.txt", "old");
  program_.WriteFile("_NetDownloadData/update.txt", "new");
  program_.WriteFile("_NetDownloadData/Sub/added.txt", "added");
  EXPECT_EQ(StartUpGame(nullptr, "-f NoSuchGameData"), -1);
  EXPECT_EQ(program_.ReadFile("update.txt"), "new");
  EXPECT_EQ(program_.ReadFile("Sub/added.txt"), "added");
  EXPECT_FALSE(program_.Exists("_NetDownloadData"));

  program_.WriteFile("_NetDownloadData/more.txt", "more");
  program_.WriteFile("_NetDownloadData/.kept", "k");
  EXPECT_EQ(StartUpGame(nullptr, "-f NoSuchGameData"), -1);
  EXPECT_EQ(program_.ReadFile("more.txt"), "more");
  EXPECT_TRUE(program_.Exists("_NetDownloadData/.kept"));
}
