// The whole start of a game and its outer loop, headless: a small game in
// a data folder or an archive beside the test program starts, runs its
// auto-start common event, goes back to the title once and ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DxSoftImage.h"
#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/StartupTitle.h"
#include "ShellTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/MapWriter.h"
#include "standin/gdi32.h"
#include "standin/module.h"

// fontconfig's configuration lives to the end of the process; the leak
// suppression for it is defined once for this test program, beside the
// error-report tests.

using namespace GameRuntime;
using testsupport::CommandListBuilder;
using testsupport::CommandSpec;

namespace {

constexpr std::int32_t kRestartKindId = 9000120;
// The text of the message box that a game which does not quit shows in
// its second pass; the test's answer to it closes the game's window.
constexpr char16_t kClosingBox[] = u"closing";

using GameFiles = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
// Adds commands to a list at its indent.
using Script = std::function<void(CommandListBuilder&)>;

// A branch on the restart kind whose first case runs `body`: only while the
// game has not been sent back to the title yet. The branch stays open for
// a second case.
void AddFirstGameBranch(CommandListBuilder& list, const Script& body) {
  list.Add(111, {1, kRestartKindId, 0, 2 | 0x10});
  list.Add(401, {1}).In();
  body(list);
  list.Out();
}

// A list that runs `body` in the first game and nothing in the next.
std::vector<CommandSpec> FirstGameOnly(const Script& body) {
  CommandListBuilder list;
  AddFirstGameBranch(list, body);
  list.Add(499);
  return list.Specs();
}

// A game of a 320 x 240 screen, with one empty map, empty databases and one common
// event: while the game has not been sent back to the title yet it
// switches the confirm key off and goes back to the title, else it quits
// (or, when `quits` is false, shows the message box kClosingBox and
// waits). Unless `endsItself` is false, it starts automatically. With
// `parallel` a second common event runs those commands in parallel, every
// frame. `firstGame`, when given, adds what the first game does in place of
// switching the key off and going back to the title. With `mapEvent` the
// map has one event at (1, 1) that runs those commands in parallel. The
// user database's type 0 has one row with one string cell, "stored". A
// `frameImage` names the choice window's frame image.
GameFiles SmallGame(bool useMidi, bool endsItself = true, bool quits = true,
                    const std::vector<CommandSpec>& parallel = {}, const Script& firstGame = {},
                    const std::vector<CommandSpec>& mapEvent = {}, const std::string& frameImage = "") {
  testsupport::GameDatContent content;
  content.byteSettings = testsupport::DefaultGameDatBytes();
  content.byteSettings[0] = 16;  // tiles of 16: a screen of 20 x 15 tiles
  content.byteSettings[3] = useMidi ? 1 : 0;
  content.byteSettings[5] = 0;  // no extra images: the databases are empty
  content.texts = std::vector<std::string>(13);
  content.texts[0] = "Test<SOFT>Game";
  content.int16Settings = testsupport::DefaultGameDatInt16s(0);

  CommandListBuilder list;
  AddFirstGameBranch(
      list, firstGame ? firstGame : [](CommandListBuilder& first) { first.Add(126, {0x201}).Add(174); });
  list.Add(401, {0}).In();
  if (quits) {
    list.Add(175);
  } else {
    list.Add(106, {}, {"MessageBox:closing"}).Add(180, {1000});
  }
  list.Out();
  list.Add(499);
  std::vector<CommandSpec> commands = list.Specs();
  CommandSpec end;
  end.args = {-1};
  commands.push_back(end);
  testsupport::CommonEventFileSpec commons;
  commons.events.resize(parallel.empty() ? 2 : 3);
  commons.events[1].number = 1;
  // Auto start; the condition "all bits of 0" always holds.
  commons.events[1].trigger = endsItself ? 0x61 : 0x60;
  commons.events[1].commands = commands;
  if (!parallel.empty()) {
    commons.events[2].number = 2;
    commons.events[2].trigger = 0x03;  // always parallel
    commons.events[2].commands = parallel;
    commons.events[2].commands.push_back(end);
  }

  const testsupport::DataFileOptions plain;
  const auto emptyDb = testsupport::DbContentsFile({}, 0xC1, plain);
  const auto emptyProject = testsupport::DbProjectFile({}, 0xC1);
  testsupport::DbTypeSpec userType;
  userType.codes = {2000};
  userType.rows.push_back({{}, {"stored"}});
  testsupport::DbDefSpec userNames;
  userNames.fieldNames = {"text"};
  userNames.dataNames = {"row"};
  // The system database's first type lists the maps: map 0, where the
  // game starts, is an empty 20 x 15 map without music. The start grows
  // types 1 to 3, so they are there, empty, as are the others up to 11.
  testsupport::DbTypeSpec maps;
  maps.codes = {2000, 1000, 1001, 1002};  // file name, BGM, BGS, loop
  maps.rows.push_back({{-2, -2, 0}, {"MapData/Start.mps"}});
  testsupport::DbDefSpec mapNames;
  mapNames.name = "maps";
  mapNames.fieldNames = {"file", "bgm", "bgs", "loop"};
  mapNames.dataNames = {"start"};
  // Type 10 names the window images: the pause cursor, the choice frame
  // and the choice cursor, none of them given here.
  testsupport::DbTypeSpec windowImages;
  windowImages.codes = {2000, 1000};  // file name, frames
  windowImages.rows.assign(3, {{1}, {""}});
  windowImages.rows[1].strings = {frameImage};
  // Type 12 holds the colours of a keyboard input, rows 10 to 12 read.
  testsupport::DbTypeSpec inputColours;
  inputColours.codes = {1000, 1001, 1002};  // red, green, blue
  inputColours.rows.assign(13, {{255, 255, 255}, {}});
  std::vector<testsupport::DbTypeSpec> systemTypes(13);
  systemTypes[0] = maps;
  systemTypes[10] = windowImages;
  systemTypes[12] = inputColours;
  std::vector<testsupport::DbDefSpec> systemNames(13);
  systemNames[0] = mapNames;
  systemNames[10].fieldNames = {"file", "frames"};
  systemNames[10].dataNames = {"pause", "frame", "cursor"};
  systemNames[12].fieldNames = {"red", "green", "blue"};
  systemNames[12].dataNames = std::vector<std::string>(13);
  testsupport::MapSpec start;
  start.width = 20;
  start.height = 15;
  if (!mapEvent.empty()) {
    testsupport::PageSpec page;
    page.startTrigger = 2;  // parallel
    page.commands = mapEvent;
    page.commands.emplace_back();  // the page's end
    testsupport::MapEventSpec event;
    event.name = "ev0";
    event.x = event.y = 1;
    event.pages = {page};
    start.events = {event};
  }
  return {
      {"BasicData/Game.dat", testsupport::WriteGameDat(content)},
      {"BasicData/CommonEvent.dat", testsupport::MakeCommonEventDat(commons)},
      {"BasicData/DataBase.dat", testsupport::DbContentsFile({userType}, 0xC1, plain)},
      {"BasicData/DataBase.project", testsupport::DbProjectFile({userNames}, 0xC1)},
      {"BasicData/CDataBase.dat", emptyDb},
      {"BasicData/CDataBase.project", emptyProject},
      {"BasicData/SysDataBase.dat", testsupport::DbContentsFile(systemTypes, 0xC1, plain)},
      {"BasicData/SysDataBase.project", testsupport::DbProjectFile(systemNames, 0xC1)},
      {"MapData/Start.mps", testsupport::MakeMapFile(start)},
  };
}

class GameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's folder (Game.ini, the archives, the error log) is a
    // temporary one of this test's own.
    program_.ActAsProgramFolder();
    exeFolder_ = program_.Root();
    name_ = "ShellGame";
    MessageLanguage_Reset();
    MessageCatalog_Reset();
    MidiPlayer_ResetForTests();
  }
  void TearDown() override {
    ShutDownProgram();
    std::error_code ignored;
    std::filesystem::remove_all(exeFolder_ / name_, ignored);
    std::filesystem::remove(exeFolder_ / (name_ + ".velk"), ignored);
    std::filesystem::remove(exeFolder_ / "Game.ini", ignored);
    standin::SetModuleHidden(u"GuruGuruSMF4.dll", false);
    GameLib::LibraryStartup_ResetForTests();
    BasicSettings_ResetForTests();
    CommonEvents_ResetForTests();
    Databases_ResetForTests();
    FrameTiming_ResetForTests();
    IniSettings_ResetForTests();
    SystemState_ResetForTests();
    MidiPlayer_ResetForTests();
    MessageLanguage_Reset();
    MessageCatalog_Reset();
  }

  void WriteFolder(const GameFiles& files) {
    for (const auto& [relative, bytes] : files) {
      const std::filesystem::path file = exeFolder_ / name_ / relative;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  void WriteArchive(const GameFiles& files) {
    testsupport::ArchiveBuilder builder;
    builder.keyed = false;  // no key file: the archive has no key
    for (const auto& [relative, bytes] : files)
      builder.AddFile(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const auto archive = builder.Build();
    std::ofstream(exeFolder_ / (name_ + ".velk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), static_cast<std::streamsize>(archive.bytes.size()));
  }

  // Every message box is answered with the default button, and the one of
  // kClosingBox also asks the program to end.
  void CloseOnTheClosingBox() {
    host_.host().SetMessageBoxScript([this](const testsupport::ScopedHeadlessHost::Host::MessageBoxRecord& box) {
      if (box.text == kClosingBox) host_.host().InjectEvent(standin::host::Event{});
      return std::optional<int>();
    });
  }
  // Plays the written game from a process's start, where no game runs yet,
  // with nobody there to confirm (the reports go to the notice log), until
  // the closing box; the caller sets attendance back.
  void RunUnattendedWithNoGameRunning() {
    RunState_ResetForTests();
    RunState().mode = kGameModeTitle;
    ErrorReport_Reset();
    host_.host().SetAttended(false);
    RestartKind = 0;
    CloseOnTheClosingBox();
    EXPECT_EQ(GameMain(nullptr, ("-f " + name_).c_str()), 0);
  }
  // Whether the closing box was the only message box shown.
  bool OnlyTheClosingBox() const {
    const auto boxes = host_.MessageBoxes();
    return boxes.size() == 1 && boxes[0].text == kClosingBox;
  }

  testsupport::ScopedHeadlessHost host_;
  testsupport::GameFolderFixture program_;
  std::filesystem::path exeFolder_;
  std::string name_;
};

// In folder and archive form the game starts, its event sends it back to
// the title once (a second pass rebuilds the game from its files), and
// then its window is closed; GameMain returns and the end writes Game.ini.
TEST_F(GameLoopTest, TheGameStartsGoesBackToTheTitleOnceAndEndsWithItsWindow) {
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "folder");
    if (archive) {
      std::filesystem::remove_all(exeFolder_ / name_);
      WriteArchive(SmallGame(false, true, false));
    } else {
      WriteFolder(SmallGame(false, true, false));
    }
    g_Shell = ShellGlobals{};
    RestartKind = 0;
    CloseOnTheClosingBox();
    EXPECT_EQ(GameMain(nullptr, ("-f " + name_).c_str()), 0);
    EXPECT_TRUE(OnlyTheClosingBox());
    host_.host().ClearMessageBoxLog();
    EXPECT_EQ(g_Shell.archiveProbe, archive ? 10 : 0);
    // The archive named after the data folder is small: it is read into memory.
    EXPECT_EQ(g_Shell.preloadedArchives.size(), archive ? 1u : 0u);
    EXPECT_EQ(g_Shell.outerPasses, 2);
    EXPECT_EQ(RestartKind, 2);
    // The window was closed while the game ran; the pass asked for the
    // key-hint title (-10), which the frames since have drawn (0).
    EXPECT_EQ(RunState().mode, kGameModeRunning);
    EXPECT_EQ(RunState().infoDisplay, 0);
    EXPECT_EQ(CommonEventList().size(), 2u);
    EXPECT_EQ(PixelScale, 2);
    // The fresh run state of the last pass has its screen buffers.
    EXPECT_GT(RunState().screenBufferA, 0);
    EXPECT_GT(RunState().screenBufferB, 0);
    EXPECT_NE(RunState().screenBufferA, RunState().screenBufferB);
    // The confirm key that the first game switched off is back in the
    // second, and the second game has its language's faces from the start.
    EXPECT_EQ(InputState().confirmEnabled, 1);
    EXPECT_EQ(InputState().playerConfirmEnabled, 1);
    EXPECT_FALSE(FontCache().defaultFace.empty());
    // The fresh game asks for no face: the keyboard-input face is the
    // language's, and no slot reports a face asked for.
    EXPECT_EQ(LiveSystemState().fontName, FontCache().defaultFace);
    EXPECT_EQ(LiveSystemState().fontValues, std::vector<std::int32_t>(5, 0));
    // The first game's drawn frames took a map capture; the second game
    // takes its own into a live image.
    EXPECT_NE(LiveSystemState().captureGraph[0], -1);
    EXPECT_NE(GameLib::SoftImage_GetBaseImage(LiveSystemState().captureImage[0].handle), nullptr);
    ShutDownProgram();
    std::ifstream in(exeFolder_ / "Game.ini", std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ParseGameIni(ini).start, 0);
    GameLib::LibraryStartup_ResetForTests();
  }
}

// Each pass builds a fresh run state with its own two screen buffers; the
// buffers made before it on the way are deleted, not left behind: at every
// frame no graph of the buffers' size is held by nobody.
TEST_F(GameLoopTest, ATitleReturnLeavesNoScreenBuffersBehind) {
  WriteFolder(SmallGame(false, true, false));
  RestartKind = 0;
  CloseOnTheClosingBox();
  ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  LoadDatabases(false);
  LinkDatabases();
  std::vector<std::size_t> orphans;
  {
    Game_Scene scene;
    scene.stepObserver = [&orphans](const char* step) {
      if (std::string(step) != "MapUpdate") return;
      const Game_RunState& run = RunState();
      const Game_SystemState& state = LiveSystemState();
      int width = 0, height = 0;
      GameLib::GetGraphSize(run.screenBufferA, &width, &height);
      std::size_t count = 0;
      for (const int graph : shelltest::LiveGraphHandles()) {
        int w = 0, h = 0;
        GameLib::GetGraphSize(graph, &w, &h);
        const bool held = graph == run.screenBufferA || graph == run.screenBufferB ||
                          graph == state.captureGraph[0] || graph == state.captureGraph[1] ||
                          graph == state.filterScreen;
        if (w == width && h == height && !held) ++count;
      }
      orphans.push_back(count);
    };
    RunGameLoops(scene);
  }
  EXPECT_EQ(g_Shell.outerPasses, 2);
  ASSERT_FALSE(orphans.empty());
  EXPECT_EQ(orphans, std::vector<std::size_t>(orphans.size(), 0));
}

// A keyboard input still open when the game goes back to the title ends
// with the first game, whichever interpreter holds it and wherever its
// target lies: the text it was to follow ("old") does not reach the second
// game, which starts with its own value (S0 empty, the database cell as
// its file has it).
TEST_F(GameLoopTest, AnOpenTextInputEndsWithItsGame) {
  constexpr std::int32_t kS0 = 3000000;
  constexpr std::int32_t kUserCell = 1000000000;  // user database type 0, row 0, field 0
  enum Holder { kParallelCommon, kParallelMapEvent, kMain };
  struct Case {
    const char* name;
    Holder holder;
    std::int32_t target;
    const char* secondGame;
  };
  for (const Case& c :
       {Case{"parallel common event", kParallelCommon, kS0, ""}, Case{"parallel map event", kParallelMapEvent, kS0, ""},
        Case{"main interpreter", kMain, kUserCell, "stored"}}) {
    SCOPED_TRACE(c.name);
    const std::int32_t target = c.target;
    const Script openInput = [target](CommandListBuilder& list) {
      list.Add(122, {target, 0, 0}, {"old"}).Add(122, {target, 3 | 0x100, 20});
    };
    // The main interpreter goes back to the title unless it holds the
    // input; then the parallel common event does.
    const Script returnLater = [](CommandListBuilder& list) { list.Add(180, {3}).Add(174); };
    const Script nothing = [](CommandListBuilder&) {};
    WriteFolder(SmallGame(false, true, false,
                          FirstGameOnly(c.holder == kParallelCommon ? openInput
                                        : c.holder == kMain         ? returnLater
                                                                    : nothing),
                          c.holder == kMain ? openInput : returnLater,
                          c.holder == kParallelMapEvent ? FirstGameOnly(openInput) : std::vector<CommandSpec>{}));
    g_Shell = ShellGlobals{};
    RestartKind = 0;
    CloseOnTheClosingBox();
    ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
    LoadDatabases(false);
    LinkDatabases();
    // The holder's input as the first game's last frame begins.
    std::int32_t openAtReturn = 0;
    {
      Game_Scene scene;
      scene.stepObserver = [&](const char* step) {
        if (g_Shell.outerPasses != 1 || std::string(step) != "MainInterpreter") return;
        const Game_Map& map = CurrentMap();
        const Game_Interpreter* holder = &LiveSystemState().mainInterpreter;
        if (c.holder == kParallelCommon) {
          holder =
              map.runners.empty() || map.runners[0].interpreters.empty() ? nullptr : &map.runners[0].interpreters[0];
        } else if (c.holder == kParallelMapEvent) {
          holder = map.events.empty() || map.events[0].interpreters.empty() ? nullptr : &map.events[0].interpreters[0];
        }
        while (holder != nullptr && !holder->children.empty()) holder = &holder->children.front();
        openAtReturn = holder != nullptr ? holder->textInputHandle : 0;
      };
      RunGameLoops(scene);
    }
    EXPECT_GT(openAtReturn, 0);
    EXPECT_TRUE(OnlyTheClosingBox());
    EXPECT_EQ(g_Shell.outerPasses, 2);
    EXPECT_EQ(LiveVariables().GetStringValue(target), c.secondGame);
    EXPECT_EQ(RunState().textInput, 0);
    host_.host().ClearMessageBoxLog();
    ShutDownProgram();
    GameLib::LibraryStartup_ResetForTests();
  }
}

// A download the first game started is stopped when the game goes back to
// the title: its answer, sent only once the second game runs, is not
// written into the second game's S0.
TEST_F(GameLoopTest, ARunningDownloadEndsWithItsGame) {
  constexpr std::int32_t kS0 = 3000000;
  std::promise<void> answer;
  const std::shared_future<void> answered = answer.get_future().share();
  testsupport::LoopbackHttpServer server([answered](const testsupport::HttpRequestSeen&) {
    answered.wait();
    return testsupport::LoopbackHttpServer::Response(200, "late");
  });
  const std::string url = server.BaseUrl() + "/late.txt";
  // Into memory only, no wait, the answer into S0; then at once the title.
  WriteFolder(SmallGame(false, true, false, {}, [&url](CommandListBuilder& list) {
    list.Add(260, {1, kS0, 0}, {url, ""}).Add(174);
  }));
  RestartKind = 0;
  ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  LoadDatabases(false);
  LinkDatabases();
  bool runningAtReturn = false;
  bool released = false;
  bool closed = false;
  {
    Game_Scene scene;
    scene.stepObserver = [&](const char* step) {
      // The main interpreter has run this frame's commands.
      if (g_Shell.outerPasses == 1 && std::string(step) == "ParallelCommonEvents")
        runningAtReturn = Downloader().running;
      if (g_Shell.outerPasses != 2) return;
      if (!released) {
        released = true;
        answer.set_value();
      }
      // The second game runs until no download is left to deliver.
      if (!closed && !Downloader().running) {
        closed = true;
        host_.host().InjectEvent(standin::host::Event{});
      }
    };
    RunGameLoops(scene);
  }
  if (!released) answer.set_value();
  EXPECT_TRUE(runningAtReturn);
  EXPECT_EQ(g_Shell.outerPasses, 2);
  EXPECT_EQ(LiveVariables().GetStringValue(kS0), "");
  Downloader_ResetForTests();
}

// Each game counts its play time from its own first frame, as the first
// game does: neither the time its start took nor the part second the last
// game had run since its last whole second counts. Both games take 2.7 s
// to start and run 100 frames; the first sends the game back to the title
// after 90 of them.
TEST_F(GameLoopTest, EveryGameCountsItsPlayTimeFromItsFirstFrame) {
  // A clock of the frames alone: every wait moves it on by the time asked.
  class FrameOnlyClock final : public Game_FrameClock {
   public:
    std::int32_t Milliseconds() override { return static_cast<std::int32_t>((nowUs / 1'000) & 0x7FFFFFFF); }
    std::uint64_t Microseconds() override { return nowUs; }
    void WaitMilliseconds(std::int32_t milliseconds) override { nowUs += static_cast<std::uint64_t>(milliseconds) * 1'000; }
    std::int32_t PumpMessages() override {
      nowUs += 10;
      return GameLib::ProcessWindowMessages();
    }
    std::uint64_t nowUs = 7'000'000;
  };
  WriteFolder(SmallGame(false, true, false, {}, [](CommandListBuilder& first) { first.Add(180, {90}).Add(174); }));
  RestartKind = 0;
  ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  LoadDatabases(false);
  LinkDatabases();
  FrameOnlyClock clock;
  std::vector<std::vector<std::int32_t>> playSeconds;
  {
    Game_Scene scene;
    scene.clock = &clock;
    scene.stepObserver = [&](const char* step) {
      if (std::string(step) != "UpdateInput") return;
      if (static_cast<std::size_t>(g_Shell.outerPasses) != playSeconds.size()) {
        playSeconds.emplace_back();
        clock.nowUs += 2'700'000;
      }
      playSeconds.back().push_back(LiveSystemState().values[kEvPlaySeconds]);
      if (playSeconds.size() == 2 && playSeconds.back().size() == 100) host_.host().InjectEvent(standin::host::Event{});
    };
    RunGameLoops(scene);
  }
  ASSERT_EQ(playSeconds.size(), 2u);
  ASSERT_GE(playSeconds[0].size(), 90u);
  playSeconds[0].resize(90);
  playSeconds[1].resize(90);
  EXPECT_EQ(playSeconds[1], playSeconds[0]);
  EXPECT_EQ(playSeconds[0].front(), 0);
  EXPECT_EQ(playSeconds[0].back(), 1);
}

// Game.ini's FrameSkip of 7 is taken as 2 by the game and saved so. A
// font file in the data folder belongs to the process while the game runs.
TEST_F(GameLoopTest, FrameSkipIsClampedAtTheFirstPassAndFontsAreHeldUntilTheEnd) {
  WriteFolder(SmallGame(false, true, false));
  const std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const bool haveFont = std::filesystem::exists(font);
  if (haveFont) std::filesystem::copy_file(font, exeFolder_ / name_ / "Face.ttf");
  std::ofstream(exeFolder_ / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nFrameSkip=7\r\n";
  RestartKind = 1;  // the event takes the second pass's branch at once
  CloseOnTheClosingBox();
  EXPECT_EQ(GameMain(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_TRUE(OnlyTheClosingBox());
  EXPECT_EQ(g_Shell.outerPasses, 1);
  EXPECT_EQ(IniSettings().frameSkip, 2);
  EXPECT_EQ(LiveSystemState().speedFactor, 0.25f);
  if (haveFont) {
    EXPECT_EQ(g_Shell.privateFonts, std::vector<std::u16string>{Utf8ToWide((name_ + "/Face.ttf").c_str())});
  }
  ShutDownProgram();
  EXPECT_TRUE(g_Shell.privateFonts.empty());
  if (haveFont) {
    // The end has removed it already.
    const std::u16string again = Utf8ToWide((name_ + "/Face.ttf").c_str());
    EXPECT_EQ(standin::RemoveFontResourceExW(again.c_str(), standin::FR_PRIVATE, nullptr), 0);
  }
  std::ifstream in(exeFolder_ / "Game.ini", std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ParseGameIni(ini).frameSkip, 2);
}

// The quit command ends the program inside the command: the parallel
// common event that would run after it in the same frame never runs (it
// would make a folder), and the end still writes Game.ini.
TEST_F(GameLoopTest, TheQuitCommandEndsTheProgramAtOnce) {
  CommandListBuilder parallel;
  parallel.Add(10001, {16}, {"RanAfterTheQuit"});
  WriteFolder(SmallGame(false, true, true, parallel.Specs()));
  RestartKind = 1;  // the event quits at once
  EXPECT_EXIT(GameMain(nullptr, ("-f " + name_).c_str()), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(exeFolder_ / "RanAfterTheQuit"));
  std::ifstream in(exeFolder_ / "Game.ini", std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ParseGameIni(ini).start, 0);
}

// Without its common events the game cannot run: the outer loop ends at
// once and the program is to end.
TEST_F(GameLoopTest, MissingCommonEventsEndTheGame) {
  GameFiles files = SmallGame(false);
  std::erase_if(files, [](const auto& file) { return file.first == "BasicData/CommonEvent.dat"; });
  WriteFolder(files);
  ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  LoadDatabases(false);
  Game_Scene scene;
  EXPECT_EQ(RunGameLoops(scene), GameLoopEnd::ExitNow);
  EXPECT_EQ(g_Shell.outerPasses, 1);
}

// A damaged Game.dat is found while no game runs: at the start and at
// each title return. The player sees its report once each game starts,
// and no message that the file is missing.
TEST_F(GameLoopTest, ADamagedGameDatIsReportedOnceEachGameStarts) {
  GameFiles files = SmallGame(false, true, false);
  files[0].second.back() = 0xC1;  // the format byte ends the plain file
  WriteFolder(files);
  RunUnattendedWithNoGameRunning();
  EXPECT_TRUE(OnlyTheClosingBox());
  EXPECT_EQ(g_Shell.outerPasses, 2);
  const std::string damaged =
      LocalizeMessage(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  for (const ErrorReportEntry& entry : ErrorReport_Entries()) EXPECT_EQ(entry.lines[0], damaged);
  ErrorReport_Reset();
  host_.host().SetAttended(true);
}

// A window image that the game names but lacks is loaded while the game
// is built, when no game runs: its report is shown once each game starts.
TEST_F(GameLoopTest, AMissingWindowImageIsReportedOnceEachGameStarts) {
  WriteFolder(SmallGame(false, true, false, {}, {}, {}, "Missing.png"));
  RunUnattendedWithNoGameRunning();
  EXPECT_EQ(g_Shell.outerPasses, 2);
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  for (const ErrorReportEntry& entry : ErrorReport_Entries())
    EXPECT_NE(entry.lines[0].find("Missing.png"), std::string::npos) << entry.lines[0];
  ErrorReport_Reset();
  host_.host().SetAttended(true);
}

// The MIDI player library: present, the start-up binds it and opens the
// device, and songs listed from memory play; absent (hidden), the start
// shows its message and the game runs without MIDI.
TEST_F(GameLoopTest, MidiPlayerLibraryPresentAndAbsent) {
  WriteFolder(SmallGame(true));
  standin::SetModuleHidden(u"GuruGuruSMF4.dll", true);
  ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_EQ(g_Shell.midiAvailable, 0);
  EXPECT_EQ(MidiLibrary().module, nullptr);
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].caption, LocalizeMessageWide(u"初期化失敗"));
  ShutDownProgram();
  GameLib::LibraryStartup_ResetForTests();

  standin::SetModuleHidden(u"GuruGuruSMF4.dll", false);
  standin::HMODULE probe = standin::LoadLibraryW(u"GuruGuruSMF4.dll");
  if (probe == nullptr) GTEST_SKIP() << "built without FluidSynth or no General MIDI sound font";
  standin::FreeLibrary(probe);

  ASSERT_EQ(StartUpGame(nullptr, ("-f " + name_).c_str()), 0);
  EXPECT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(g_Shell.midiAvailable, 1);
  EXPECT_TRUE(MidiPlayer_HasInstance());
  const Game_MidiLibrary& midi = MidiLibrary();
  ASSERT_NE(midi.play, nullptr);
  ASSERT_NE(midi.addListFromMemory, nullptr);
  ASSERT_NE(midi.getSmfInformation, nullptr);

  // Format 0, one track, 96 ticks a quarter: a note of 96 ticks, then the
  // track's end 128 ticks later (a two-byte delta of 0x81 0x00).
  const std::uint8_t song[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,
                               0,    96,   'M',  'T',  'r',  'k',  0,    0,    0,    13,   0x00, 0x90,
                               0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x81, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(midi.addListFromMemory(song, sizeof song, 1, 5), 0);
  EXPECT_EQ(midi.addListFromMemory("RIFF....", 8, 1, 6), -1);
  standin::GGS4SmfInformation info{};
  ASSERT_EQ(midi.getSmfInformation(&info, sizeof info, 5), 0);
  EXPECT_EQ(info.timeBase, 96);
  EXPECT_EQ(info.totalTick, 224);
  EXPECT_EQ(info.trackCount, 1);
  EXPECT_EQ(info.totalTime, 1166);  // 224 / 96 quarters of 500 ms
  EXPECT_EQ(midi.getSmfInformation(&info, sizeof info, 6), -1);
  // The same song with the tempo doubled (250,000 us a quarter) after its
  // first quarter: 500 ms, then 128 / 96 quarters of 250 ms.
  const std::uint8_t faster[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0,    96,
                                 'M',  'T',  'r',  'k',  0,    0,    0,    20,   0x00, 0x90, 0x3C, 0x40, 0x60, 0xFF,
                                 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0x80, 0x3C, 0x00, 0x81, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(midi.addListFromMemory(faster, sizeof faster, 1, 8), 0);
  ASSERT_EQ(midi.getSmfInformation(&info, sizeof info, 8), 0);
  EXPECT_EQ(info.totalTick, 224);
  EXPECT_EQ(info.totalTime, 833);

  EXPECT_EQ(midi.play(1, 5, 0, 0, 30), 0);
  standin::GGS4PlayerStatus status{};
  midi.getPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.musicId, 5);
  EXPECT_NE(status.state, standin::GGS4_STOPPED);
  midi.pause();
  midi.getPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, standin::GGS4_PAUSED);
  midi.restart();
  EXPECT_EQ(midi.play(1, 7, 0, 0, 0), -1);  // not listed

  // The end empties the list; the device stays open.
  ShutDownProgram();
  midi.getPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, standin::GGS4_STOPPED);
  EXPECT_EQ(midi.getSmfInformation(&info, sizeof info, 5), -1);
}

// The player program, headless: with a game folder the game starts and
// ends itself, or runs until the host closes its window after a few
// frames; without one the start-up error shows. Each run ends with exit
// code 0 and leaves Game.ini with Start 0 when the start got that far.
#ifdef PLAYER_GAME_EXECUTABLE
TEST(PlayerProgram, RunsAGameHeadlessAndEnds) {
  struct Case {
    const char* name;
    bool gameFolder;
    bool endsItself;
    const char* output;  // a text the run prints
  };
  const Case cases[] = {
      {"the game quits by itself", true, true, ""},
      {"the host closes the window after five frames", true, false, ""},
      {"no game folder", false, false, "Error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::GameFolderFixture folder;
    const std::filesystem::path program = folder.Root() / "Game";
    // The program's folder is the game folder: a link to the built program
    // where the file system allows one, else a copy.
    std::error_code linkError;
    std::filesystem::create_hard_link(PLAYER_GAME_EXECUTABLE, program, linkError);
    if (linkError) std::filesystem::copy_file(PLAYER_GAME_EXECUTABLE, program);
    if (c.gameFolder) {
      for (const auto& [relative, bytes] : SmallGame(false, c.endsItself))
        folder.WriteFile("Data/" + relative, std::string(bytes.begin(), bytes.end()));
    } else {
      std::filesystem::remove_all(folder.DataFolder());
    }
    // A runtime folder of its own keeps the run apart from any other copy
    // of the player on the machine (a second copy refuses to start).
    std::filesystem::create_directories(folder.Path("runtime"));
    const std::string command = "cd '" + folder.Root().string() +
                                "' && XDG_RUNTIME_DIR=\"$PWD/runtime\" STANDIN_HOST=headless STANDIN_AUDIO=none "
                                "STANDIN_EXIT_AFTER_FRAMES=5 "
                                "STANDIN_CAPTURE_FRAMES=1 STANDIN_CAPTURE_DIR=frames "
                                "timeout 120 ./Game > out.txt 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("out.txt");
    EXPECT_NE(folder.ReadFile("out.txt").find(c.output), std::string::npos) << folder.ReadFile("out.txt");
    if (c.gameFolder) {
      EXPECT_EQ(ParseGameIni(folder.ReadFile("Game.ini")).start, 0);
    }
    // The first frame was presented once the game ran.
    const bool framed =
        std::filesystem::exists(folder.Path("frames")) && !std::filesystem::is_empty(folder.Path("frames"));
    EXPECT_EQ(framed, c.gameFolder);
  }
}

#endif

// The title before the library starts, and the loading gauge.
TEST(StartupTitle, TitleAndGauge) {
  MessageLanguage = MessageLanguage_Japanese;
  MessageCatalog_Reset();
  BasicSettings_ResetForTests();
  IniSettings_ResetForTests();
  GameBasicSettings().texts.assign(13, "");
  GameBasicSettings().texts[0] = "A<SOFT>B";
  GameBasicSettings().texts[8] = "+";
  EXPECT_EQ(StartupTitleText(-1), "AB+　 　 F4:画面変更 / F8:情報変更");
  EXPECT_EQ(StartupTitleText(0), "起動中です、初期化処理を行っています □ □ □ □   ");
  EXPECT_EQ(StartupTitleText(4), "起動中です、初期化処理を行っています ■ ■ ■ ■   ");
  IniSettings().softModeFlag = 1;
  EXPECT_EQ(StartupTitleText(1), "起動中です、初期化処理を行っています ■ □ □ □   【ソフトウェアモード】");
  EXPECT_EQ(StartupTitleText(-1), "AB+　 　 F4:画面変更 / F8:情報変更");
  IniSettings_ResetForTests();
  BasicSettings_ResetForTests();
  MessageLanguage_Reset();
  MessageCatalog_Reset();
}

}  // namespace
