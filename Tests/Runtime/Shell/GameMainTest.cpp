#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxInput.h"
#include "DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataArchive.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/ProgramVersion.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/KeyListFileWriter.h"
#include "Window/WindowManager.h"
#include "standin/module.h"
#include "standin/version.h"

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
// The start reads the runtime version from the program's file version:
// major * 100 + minor / 10.
TEST(GameMain, TheRuntimeVersionComesFromTheProgramsFileVersion) {
  testsupport::ScopedHeadlessHost host;
  char path[261] = {};
  standin::GetModuleFileNameA(nullptr, path, sizeof path);
  std::vector<unsigned char> block(standin::GetFileVersionInfoSizeA(path, nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(standin::GetFileVersionInfoA(path, 0, static_cast<standin::DWORD>(block.size()), block.data()));
  void* root = nullptr;
  standin::UINT length = 0;
  ASSERT_TRUE(standin::VerQueryValueA(block.data(), "\\", &root, &length));
  const auto* info = static_cast<const standin::VS_FIXEDFILEINFO*>(root);
  const std::int32_t expected = static_cast<std::int32_t>(info->dwFileVersionMS >> 16) * 100 +
                                static_cast<std::int32_t>(info->dwFileVersionMS & 0xFFFF) / 10;
  ProgramVersionValue = 0;
  StartUpGame(nullptr, "-f NoSuchGameData");
  EXPECT_EQ(ProgramVersionValue, expected);
  EXPECT_GT(ProgramVersionValue, 0);
  MessageLanguage_Reset();
  MessageCatalog_Reset();
}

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
  void WriteArchive(const std::string& file, std::uint16_t magic, std::uint32_t flags, std::uint8_t version = 8) {
    std::string header(64, '\0');
    header[0] = static_cast<char>(magic & 0xFF);
    header[1] = static_cast<char>(magic >> 8);
    header[2] = static_cast<char>(version);
    for (int i = 0; i < 4; ++i) header[44 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    std::ofstream(folder_ / file, std::ios::binary) << header;
  }

  // One 1920 x 1080 display at `bits` per pixel.
  void UseDesktopOfDepth(int bits) {
    standin::host::DisplayInfo display;
    display.width = 1920;
    display.height = 1080;
    display.bitsPerPixel = bits;
    display.modes = {{1920, 1080, bits, 60}, {640, 480, bits, 60}};
    host_.host().SetDisplays({display});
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

// Every archive of the data folder is probed in listing order (the
// names sorted without regard to case): files that are no archive are
// passed over, unless the last one listed is such a file; archives of two
// key kinds stop the start with message D naming both, one of an unknown
// key kind with message E, one of another format version with message F.
TEST_F(DataFolderArchives, ArchivesOfOneKeyKindAreAcceptedOthersStopTheStart) {
  WriteArchive("Aside.velk", 0x4B50, 0);  // not a DX archive, listed first
  WriteArchive("BasicData.velk", 0x5844, 300u << 16);
  WriteArchive("MapData.velk", 0x5844, 300u << 16);
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_EQ(g_Shell.archiveProbe, kProbeKeyKind300);
  // The archives are mere headers: only the message of the missing Game.dat.
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_NE(host_.MessageBoxes()[0].caption, u"Error!");
  GameLib::TerminateLibrary();
  GameLib::LibraryStartup_ResetForTests();

  struct Case {
    const char* name;
    const char* file;
    std::uint16_t magic;
    std::uint32_t flags;
    const char16_t* message;
    std::vector<std::u16string> named;
    std::uint8_t version = 8;
  };
  const std::u16string data = Utf8ToWide((name_ + "/").c_str());
  const std::vector<Case> cases = {
      {"two key kinds",
       "Picture.velk",
       0x5844,
       0,
       u"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むこと"
       u"はできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
       {data + u"MapData.velk", data + u"Picture.velk"}},
      {"an unknown key kind",
       "Picture.velk",
       0x5844,
       301u << 16,
       u"以下の暗号化データは、現在の Nolt.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動"
       u"を中断します。\r\n\r\n %s",
       {data + u"Picture.velk"}},
      {"another format version",
       "Picture.velk",
       0x5844,
       0,
       u"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。"
       u"\r\n\r\n %s",
       {data + u"Picture.velk"},
       7},
      {"the last file is no archive",
       "Sound.velk",
       0x4B50,
       0,
       u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止"
       u"します。\r\n\r\n %s",
       {data + u"Sound.velk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.host().ClearMessageBoxLog();
    WriteArchive(c.file, c.magic, c.flags, c.version);
    EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
    const auto boxes = host_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error!");
    std::u16string expected = LocalizeMessageWide(c.message);
    for (const std::u16string& named : c.named) expected.replace(expected.find(u"%s"), 2, named);
    EXPECT_EQ(boxes[0].text, expected);
    std::filesystem::remove(folder_ / c.file);
  }
}

// Archives of the known key kinds open with the key the program builds for
// their kind, whatever key a key/list file gives: an archive keyed with
// that key is read, one keyed with the key/list file's key is not.
TEST_F(DataFolderArchives, ArchivesOpenWithTheKeyBuiltForTheirKind) {
  // The key of kind 0, worked out from its description: the first state
  // is 0x56454C4B * 214013 + 2531011 = 0x4A7BA5E2 (mod 2^32), its value
  // 0x4A7B = 19067, and 19067 mod 62 = 33 is "h"; and so on.
  const std::string kKey = "hXckDxZi50dd0WT2L9TcfU01ZOr05G";
  EXPECT_EQ(RuntimeArchiveKey(kProbeKeyKind0), kKey);
  EXPECT_EQ(RuntimeArchiveKey(kProbeKeyKind300).size(), 40u);
  EXPECT_EQ(RuntimeArchiveKey(kProbeKeyKind314).size(), 45u);
  EXPECT_EQ(RuntimeArchiveKey(kProbeDataFolder), "");

  testsupport::GameDatContent content;
  content.byteSettings = testsupport::DefaultGameDatBytes();
  content.byteSettings[3] = 0;  // no MIDI player to load
  content.byteSettings[5] = 0;  // no extra images: the databases are empty
  content.texts = std::vector<std::string>(13);
  content.texts[0] = "Keyed";
  content.int16Settings = testsupport::DefaultGameDatInt16s(0);
  const std::vector<std::uint8_t> gameDat = testsupport::WriteGameDat(content);
  std::filesystem::remove_all(folder_);
  for (const std::string& key : {kKey, std::string("secret")}) {
    SCOPED_TRACE(key);
    host_.host().ClearMessageBoxLog();
    testsupport::ArchiveBuilder builder;
    builder.keyString = key;
    builder.AddFile("BasicData/Game.dat",
                    std::string_view(reinterpret_cast<const char*>(gameDat.data()), gameDat.size()));
    const auto archive = builder.Build();
    std::ofstream(program_.Root() / (name_ + ".velk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), static_cast<std::streamsize>(archive.bytes.size()));
    testsupport::KeyListFile keyFile;
    keyFile.key = "secret";
    const auto keyBytes = testsupport::BuildKeyListFile(keyFile);
    std::ofstream(program_.Root() / "Game.velk", std::ios::binary)
        .write(reinterpret_cast<const char*>(keyBytes.data()), static_cast<std::streamsize>(keyBytes.size()));
    BasicSettings_ResetForTests();
    EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
    EXPECT_EQ(g_Shell.archiveProbe, kProbeKeyKind0);
    // The key does not stay with the shell.
    EXPECT_TRUE(g_Shell.archiveKey.empty());
    const bool read = key == kKey;
    EXPECT_EQ(GameBasicSettings().GameTitle() == "Keyed", read);
    EXPECT_EQ(host_.MessageBoxes().empty(), read);
    GameLib::TerminateLibrary();
    GameLib::LibraryStartup_ResetForTests();
  }
}

// The desktop's colour depth: a 16-bit desktop gives a 16-bit game
// screen; on a 24-bit one a window cannot be had, and the game starts in
// full screen after message G. Game.ini's software mode keeps the library
// off every device, and Old_DirectX_Use asks for Direct3D 9.
TEST_F(DataFolderArchives, StartUpFollowsTheDesktopAndGameIni) {
  struct Case {
    std::int32_t desktopBits;
    const char* ini;
    std::int32_t colorBits;
    std::int32_t windowMode;
    bool messageG;
  };
  const Case cases[] = {
      {32, "[DEFAULT]\r\nWindowModeFlag=1\r\n", 32, 1, false},
      {16, "[DEFAULT]\r\nWindowModeFlag=1\r\n", 16, 1, false},
      {24, "[DEFAULT]\r\nWindowModeFlag=1\r\n", 32, 0, true},
      {24, "[DEFAULT]\r\nWindowModeFlag=0\r\n", 32, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktopBits);
    host_.host().ClearMessageBoxLog();
    UseDesktopOfDepth(c.desktopBits);
    std::ofstream(folder_.parent_path() / "Game.ini", std::ios::binary) << c.ini;
    GameLib::LibraryStartup_ResetForTests();
    StartUpGame(nullptr, ("-f " + name_).c_str());
    EXPECT_EQ(g_Shell.desktopBits, c.desktopBits);
    EXPECT_EQ(g_Shell.colorBits, c.colorBits);
    EXPECT_EQ(IniSettings().windowModeFlag, c.windowMode);
    bool sawG = false;
    for (const auto& box : host_.MessageBoxes()) sawG |= box.caption == LocalizeMessageWide(u"画面モード調整");
    EXPECT_EQ(sawG, c.messageG);
    GameLib::TerminateLibrary();
  }

  GameLib::LibraryStartup_ResetForTests();
  GameLib::Graphics_ResetForTests();
  std::ofstream(folder_.parent_path() / "Game.ini", std::ios::binary)
      << "[DEFAULT]\r\nSoftModeFlag=1\r\nOld_DirectX_Use=1\r\n";
  StartUpGame(nullptr, ("-f " + name_).c_str());
  EXPECT_EQ(GameLib::GraphicsBackendChoice.direct3D11Forbidden, 1);
  EXPECT_EQ(GameLib::GraphicsBackendChoice.direct3D9Selected, 1);
  EXPECT_EQ(GameLib::IsHardwareRendering(), 0);
  EXPECT_EQ(SoftModeInForce(), 1);
  EXPECT_EQ(GameLib::InputDeviceState.useDirectInput, 1);
  // Software mode is never marked as a start under way.
  EXPECT_EQ(ParseGameIni(ReadBesideProgram("Game.ini")).softModeFlag, 1);
  GameLib::TerminateLibrary();
  GameLib::Graphics_ResetForTests();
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
  // It shows the debug text in its own host window; the game window gets
  // no frame from it.
  const auto debugInfo = standin::window::GetWindowInfo(DebugWindow().window);
  const auto gameInfo = standin::window::GetWindowInfo(GameLib::GetMainWindowHandle());
  ASSERT_TRUE(debugInfo && gameInfo);
  const std::uint64_t gameFrames = host_.Window(gameInfo->hostWindow)->presentedFrames;
  DebugText().text = "debug text";
  DebugWindow_Refresh();
  // The text box paints when the window's messages are next taken.
  standin::UpdateWindow(DebugWindow().window);
  const auto shown = host_.LastFrame(debugInfo->hostWindow);
  ASSERT_EQ(shown.width, kDebugWindowClient.right);
  int ink = 0;
  for (int y = kDebugWindowTextRect.top + 1; y < kDebugWindowTextRect.top + 25; ++y)
    for (int x = kDebugWindowTextRect.left + 1; x < kDebugWindowTextRect.right - 1; ++x)
      ink += (shown.Pixel(x, y) & 0xFFFFFF) < 0x404040 ? 1 : 0;
  EXPECT_GT(ink, 20);
  EXPECT_EQ(host_.Window(gameInfo->hostWindow)->presentedFrames, gameFrames);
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
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_ + " Use_Debug_Window").c_str()), 0);
  EXPECT_EQ(IniSettings().windowModeFlag, 1);
  EXPECT_EQ(ParseGameIni(ReadBesideProgram("Game.ini")).windowModeFlag, 1);
  EXPECT_EQ(ShellDebugFlags, 0);  // the marker counts in test play only
  EXPECT_EQ(DebugText().windowOpen, 1);

  // The end of the run closes the debug window, keeps the frame skip in
  // force and ends the library.
  LiveSystemState().values[33] = 2;
  ShutDownProgram();
  EXPECT_EQ(DebugText().windowOpen, 0);
  DebugText_ResetForTests();
  const Game_IniSettings written = ParseGameIni(ReadBesideProgram("Game.ini"));
  EXPECT_EQ(written.start, 0);
  EXPECT_EQ(written.frameSkip, 2);
  EXPECT_EQ(GameLib::LibraryRunState.initialized, 0);
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].caption, LocalizeMessageWide(u"起動中です、初期化処理を行っています"));
}

// Game.dat's tile byte counts only when it is 16, 32, 40 or 48; any other
// keeps tiles of 32 for the map, the engine values that follow the tile
// size and the scroll of a transfer. A tile byte of 0 or of 128 and above
// (negative) would give a screen of no size when the screen follows the
// tile size: the file counts as damaged, and the start goes on with the
// stored screen size.
TEST_F(DataFolderArchives, AnUnknownTileSizeKeepsTilesOf32) {
  std::filesystem::create_directories(folder_ / "BasicData");
  struct Case {
    std::uint8_t stored, customScreen;
    std::int32_t tile;
    std::int32_t windowWidth, windowHeight;
  };
  const Case cases[] = {
      {16, 0, 16, 640, 480}, {48, 0, 48, 960, 720}, {20, 0, 32, 400, 300}, {0, 1, 32, 800, 600},
      {200, 1, 32, 800, 600}, {0, 0, 32, 800, 600}, {200, 0, 32, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.stored) << "/" << int(c.customScreen));
    testsupport::GameDatContent content;
    content.byteSettings = testsupport::DefaultGameDatBytes();
    content.byteSettings[0] = c.stored;
    content.byteSettings[3] = 0;  // no MIDI player to load
    content.byteSettings[21] = c.customScreen;
    content.texts = std::vector<std::string>(13);
    content.int16Settings = testsupport::DefaultGameDatInt16s(0);
    content.int16Settings[16] = 800;
    content.int16Settings[17] = 600;
    const std::vector<std::uint8_t> file = testsupport::WriteGameDat(content);
    std::ofstream(folder_ / "BasicData" / "Game.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    GameLib::LibraryStartup_ResetForTests();
    ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
    EXPECT_EQ(g_Shell.windowWidth, c.windowWidth);
    EXPECT_EQ(g_Shell.windowHeight, c.windowHeight);
    EXPECT_EQ(MapChipSize(), c.tile);
    Game_SystemState state;
    state.ResetDefaults();
    EXPECT_EQ(state.values[5], c.tile * 10);
    EXPECT_EQ(state.values[6], static_cast<std::int32_t>(c.tile * 4.3));
    EXPECT_EQ(state.values[40], static_cast<std::int32_t>(c.tile * 4.7));
    EXPECT_EQ(state.values[41], static_cast<std::int32_t>(c.tile * 12.5));
    GameLib::TerminateLibrary();
  }
}

// The message font size and line spacing follow the screen the game draws
// on: a game snapped to a standard window takes that window's defaults, a
// doubled 320 x 240 game those of its own size.
TEST_F(DataFolderArchives, MessageDefaultsFollowTheSnappedScreen) {
  std::filesystem::create_directories(folder_ / "BasicData");
  struct Case {
    std::int16_t width, height;
    int windowWidth;
    std::int32_t fontSize, lineSpacing;
  };
  for (const Case& c : {Case{630, 470, 640, 22, 10}, Case{790, 590, 800, 28, 10}, Case{330, 250, 640, 12, 5}}) {
    SCOPED_TRACE(c.width);
    testsupport::GameDatContent content;
    content.byteSettings = testsupport::DefaultGameDatBytes();
    content.byteSettings[3] = 0;  // no MIDI player to load
    content.byteSettings[BasicSettings::kCustomScreenSize] = 1;
    content.texts = std::vector<std::string>(13);
    content.int16Settings = testsupport::DefaultGameDatInt16s(0);
    content.int16Settings[BasicSettings::kScreenWidth] = c.width;
    content.int16Settings[BasicSettings::kScreenHeight] = c.height;
    const std::vector<std::uint8_t> file = testsupport::WriteGameDat(content);
    std::ofstream(folder_ / "BasicData" / "Game.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    GameLib::LibraryStartup_ResetForTests();
    ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
    EXPECT_EQ(g_Shell.windowWidth, c.windowWidth);
    EXPECT_EQ(LiveSystemState().values[kEvMessageFontSize], c.fontSize);
    EXPECT_EQ(LiveSystemState().values[kEvLineSpacing], c.lineSpacing);
    GameLib::TerminateLibrary();
  }
}

}  // namespace

// A download folder left in the data folder is deleted at start-up with
// all it holds, before the data is looked at; the game's own files of the
// same names, and a folder of that name beside the program, stay. A
// read-only file keeps its folders.
TEST_F(DataFolderArchives, StartUpDeletesTheDownloadFolderOfTheDataFolder) {
  // A file that is no archive stops the start right after the clean-up.
  WriteArchive("Sound.velk", 0x4B50, 0);
  const std::string data = name_ + "/";
  program_.WriteFile(data + "update.txt", "old");
  program_.WriteFile(data + "_NetDownloadData/update.txt", "new");
  program_.WriteFile(data + "_NetDownloadData/.hidden", "h");
  program_.WriteFile(data + "_NetDownloadData/Sub/Deeper/added.txt", "added");
  program_.WriteFile("_NetDownloadData/beside.txt", "beside");
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_FALSE(program_.Exists(data + "_NetDownloadData"));
  EXPECT_EQ(program_.ReadFile(data + "update.txt"), "old");
  EXPECT_FALSE(program_.Exists(data + "Sub"));
  EXPECT_FALSE(program_.Exists("Sub"));
  EXPECT_EQ(program_.ReadFile("_NetDownloadData/beside.txt"), "beside");

  program_.WriteFile(data + "_NetDownloadData/Sub/kept.txt", "k");
  program_.WriteFile(data + "_NetDownloadData/gone.txt", "g");
  std::filesystem::permissions(folder_ / "_NetDownloadData/Sub/kept.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_TRUE(program_.Exists(data + "_NetDownloadData/Sub/kept.txt"));
  EXPECT_FALSE(program_.Exists(data + "_NetDownloadData/gone.txt"));
  std::filesystem::permissions(folder_ / "_NetDownloadData/Sub/kept.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);

  // Links inside go, and what they lead to stays.
  program_.WriteFile("Outside/Folder/keep.txt", "folder");
  program_.WriteFile("Outside/file.txt", "file");
  program_.WriteFile(data + "_NetDownloadData/x.txt", "x");
  std::filesystem::create_directory_symlink(program_.Root() / "Outside/Folder", folder_ / "_NetDownloadData/FolderLink");
  std::filesystem::create_symlink(program_.Root() / "Outside/file.txt", folder_ / "_NetDownloadData/Sub/fileLink.txt");
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_FALSE(program_.Exists(data + "_NetDownloadData"));
  EXPECT_EQ(program_.ReadFile("Outside/Folder/keep.txt"), "folder");
  EXPECT_EQ(program_.ReadFile("Outside/file.txt"), "file");
  // The download folder itself a link: the link goes.
  std::filesystem::create_directory_symlink(program_.Root() / "Outside/Folder", folder_ / "_NetDownloadData");
  EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
  EXPECT_FALSE(program_.Exists(data + "_NetDownloadData"));
  EXPECT_EQ(program_.ReadFile("Outside/Folder/keep.txt"), "folder");

  // A game folder whose name the game's code page cannot spell, or spells
  // only under another locale.
  for (const std::string game : {"M\xC3\xA4" "dchen", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"}) {
    SCOPED_TRACE(game);
    program_.WriteFile(game + "/" + data + "Sound.velk", std::string(64, '\0'));
    program_.WriteFile(game + "/" + data + "_NetDownloadData/Sub/patch.txt", "patch");
    standin::SetExecutablePathForTesting((program_.Root() / game / "Game").string());
    EXPECT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), -1);
    EXPECT_FALSE(program_.Exists(game + "/" + data + "_NetDownloadData"));
  }
}

// A start that stops ends the program as any run does, and that end must
// not cost the player the settings of Game.ini: a start that stops before
// Game.ini was read leaves the file as it was, and one that stops after
// keeps every setting read, the frame skip too, with Start back at 0. So
// does a start that finishes, for a game that is then killed and never
// ends.
TEST_F(DataFolderArchives, AStoppedStartKeepsThePlayersGameIni) {
  const std::string playerIni =
      "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\nSEandBGM=2\r\nFrameSkip=2\r\n"
      "Proxy=proxy.test\r\nDisplay_Number=1\r\n";
  struct Case {
    const char* what;
    std::string commandLine;
    int desktopBits;
    bool iniRead;
    bool starts = false;
  };
  const Case cases[] = {
      {"no data folder", "-f NoSuchGameData", 32, false},
      {"no archive", "-f " + name_, 32, false},
      {"library refuses the desktop", "-f " + name_, 24, true},
      {"killed after the start", "-f " + name_, 32, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder_.parent_path() / (name_ + ".velk"));
    if (std::string(c.what) == "no archive")
      std::ofstream(folder_.parent_path() / (name_ + ".velk"), std::ios::binary) << std::string(64, 'x');
    UseDesktopOfDepth(c.desktopBits);
    std::ofstream(folder_.parent_path() / "Game.ini", std::ios::binary) << playerIni;
    GameLib::LibraryStartup_ResetForTests();
    IniSettings_ResetForTests();
    SystemState_ResetForTests();
    EXPECT_EQ(StartUpGame(nullptr, c.commandLine.c_str()), c.starts ? 0 : -1);
    if (!c.starts) ShutDownProgram();
    const std::string written = ReadBesideProgram("Game.ini");
    if (!c.iniRead) {
      EXPECT_EQ(written, playerIni);
      continue;
    }
    const Game_IniSettings kept = ParseGameIni(written);
    EXPECT_EQ(kept.start, 0);
    EXPECT_EQ(kept.windowModeFlag, 0);
    EXPECT_EQ(kept.seAndBgm, 2);
    EXPECT_EQ(kept.frameSkip, 2);
    EXPECT_EQ(kept.proxy, "proxy.test");
    EXPECT_EQ(kept.displayNumber, 1);
    GameLib::TerminateLibrary();
  }
  std::filesystem::remove(folder_.parent_path() / (name_ + ".velk"));
}
