// A game made as an editor makes one, not as the demo is written: the
// hero's image is set in the basic settings and no event ever changes the
// party, the game is set to English, its first message shows an icon, and
// Game.ini holds the player's own settings. It is built by the fixture
// writers and played headless in this process, where the frame loop runs
// on a stepped clock so that every pass draws.
//
// What a player sees is checked on the frames: the hero stands on the
// map, its legs move while it walks (each pattern column of its chip has
// a colour of its own), the message shows its icon in the game's Latin
// face, and closing the game leaves Game.ini as the player wrote it.
//
// The built player itself then runs the same kind of game: headless, its
// error reports go to the terminal and the game plays on, and its frames
// are the same on a busy machine; under X without the X core fonts its
// start-up error shows in a box that a termination request ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/Scene.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/ImageFileWriter.h"
#include "Support/MapWriter.h"
#include "Support/TilesetWriter.h"
#include "Support/WholeGameReset.h"

namespace {

namespace fs = std::filesystem;
namespace key = standin::host::key;
using namespace GameRuntime;
using endtoend::Frame;

constexpr std::uint32_t kKeyZ = key::A + 25;  // confirm
constexpr std::int32_t kTile = 16;

// The hero's pattern columns 0, 1 and 2, the icon and the floor: colours
// no other image of the game has.
constexpr std::uint32_t kColumnColours[3] = {0xD02020, 0x20C020, 0x2020D0};
constexpr std::uint32_t kIconColour = 0xFF00FF;
constexpr std::uint32_t kFloorColour = 0x505050;

using Bytes = std::vector<std::uint8_t>;
using GameFiles = std::vector<std::pair<std::string, Bytes>>;

// An RGBA image whose every pixel `colour` gives (0xAARRGGBB).
Bytes Image(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  testsupport::PngSpec png;
  png.width = static_cast<std::uint32_t>(width);
  png.height = static_cast<std::uint32_t>(height);
  png.colorType = 6;
  for (int y = 0; y < height; ++y) {
    testsupport::Bytes row;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      row.insert(row.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
    }
    png.rows.push_back(std::move(row));
  }
  return testsupport::BuildPng(png);
}

std::uint32_t Opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// The hero's chip: three patterns across, four facings down, cells of one
// tile, each column in its own colour.
Bytes HeroChip() {
  return Image(3 * kTile, 4 * kTile, [](int x, int) { return Opaque(kColumnColours[x / kTile]); });
}

// The system database: 0 the maps, 7 where the game starts, 10 the
// window images (pause cursor, frame, choice cursor).
std::pair<Bytes, Bytes> SystemDatabase(std::int32_t startX, std::int32_t startY) {
  std::vector<testsupport::DbTypeSpec> types(11);
  std::vector<testsupport::DbDefSpec> defs(11);
  types[0].codes = {2000, 1000, 1001, 1002};  // file, BGM, BGS, loop
  types[0].rows.push_back({{-2, -2, 0}, {"MapData/Field.mps"}});
  defs[0].name = "Maps";
  defs[0].fieldNames = {"file", "bgm", "bgs", "loop"};
  defs[0].dataNames = {"field"};
  types[7].codes = {1000, 1001, 1002};  // map, x, y in tiles
  types[7].rows.push_back({{0, startX, startY}, {}});
  defs[7].name = "Start";
  defs[7].fieldNames = {"map", "x", "y"};
  defs[7].dataNames = {"start"};
  types[10].codes = {2000, 1000};  // file, frames
  for (const char* file : {"System/Pause.png", "System/Frame.png", "System/Cursor.png"})
    types[10].rows.push_back({{1}, {file}});
  defs[10].name = "Window";
  defs[10].fieldNames = {"file", "frames"};
  defs[10].dataNames = {"pause", "frame", "cursor"};
  const testsupport::DataFileOptions plain;
  return {testsupport::DbContentsFile(types, 0xC1, plain), testsupport::DbProjectFile(defs, 0xC1)};
}

struct EditorGameSettings {
  std::int32_t startX = 5, startY = 5;
  // The first message (empty: the game shows none).
  std::string message = "\\i[1] Welcome";
  // After the message the game loads the save of slot 1.
  bool loadsSave = false;
  // A map event that walks six half tiles right and back again and again,
  // so that no two frames in a row show it in the same place.
  bool walker = false;
};

// A one-map game of 16-pixel tiles, its screen of 20 x 15 tiles shown
// doubled, in English; the
// hero's image is only in the basic settings. An auto-start common event
// shows the first message once.
GameFiles EditorGame(const EditorGameSettings& setup = {}) {
  GameFiles files;
  testsupport::GameDatContent settings;
  settings.byteSettings = testsupport::DefaultGameDatBytes();
  settings.byteSettings[0] = kTile;
  settings.byteSettings[1] = 4;   // four-direction sheets
  settings.byteSettings[3] = 0;   // no MIDI
  settings.byteSettings[5] = 0;   // no images under the feet
  settings.byteSettings[17] = 5;  // English
  settings.texts = std::vector<std::string>(13);
  settings.texts[0] = "Editor Game";
  settings.texts[7] = "CharaChip/Hero.png";
  settings.int16Settings = testsupport::DefaultGameDatInt16s(0);
  // Speed k moves 2^k quarter pixels a frame: at the usual speed 3 a half
  // tile takes four frames.
  for (std::size_t i = 1; i <= 14; ++i) settings.int16Settings[i] = static_cast<std::int16_t>(1 << ((i - 1) / 2));
  files.emplace_back("BasicData/Game.dat", testsupport::WriteGameDat(settings));

  testsupport::CommonEventFileSpec commons;
  commons.events.resize(2);
  commons.events[0].number = 0;
  commons.events[1].number = 1;
  commons.events[1].name = "Opening";
  // Auto start while its own variable is 0 (comparison 2: equal).
  commons.events[1].trigger = 0x21;
  commons.events[1].conditionVariable = 1600000;
  commons.events[1].conditionValue = 0;
  commons.events[1].commands.clear();
  if (!setup.message.empty()) commons.events[1].commands.push_back({{101}, 0, {setup.message}});
  commons.events[1].commands.push_back({{121, 1600000, 1, 0, 0}, 0, {}});
  if (setup.loadsSave) commons.events[1].commands.push_back({{220, 1, 1}, 0, {}});
  commons.events[1].commands.push_back({{-1}, 0, {}});  // the list's end
  files.emplace_back("BasicData/CommonEvent.dat", testsupport::MakeCommonEventDat(commons));

  const testsupport::DataFileOptions plain;
  files.emplace_back("BasicData/DataBase.dat", testsupport::DbContentsFile({}, 0xC1, plain));
  files.emplace_back("BasicData/DataBase.project", testsupport::DbProjectFile({}, 0xC1));
  // A save needs a variable database: one small table.
  std::vector<testsupport::DbTypeSpec> variableTypes(1);
  variableTypes[0].codes = {1000};
  variableTypes[0].rows.push_back({{0}, {}});
  std::vector<testsupport::DbDefSpec> variableDefs(1);
  variableDefs[0].name = "Progress";
  variableDefs[0].fieldNames = {"step"};
  variableDefs[0].dataNames = {"game"};
  files.emplace_back("BasicData/CDataBase.dat", testsupport::DbContentsFile(variableTypes, 0xC1, plain));
  files.emplace_back("BasicData/CDataBase.project", testsupport::DbProjectFile(variableDefs, 0xC1));
  auto [system, systemProject] = SystemDatabase(setup.startX, setup.startY);
  files.emplace_back("BasicData/SysDataBase.dat", std::move(system));
  files.emplace_back("BasicData/SysDataBase.project", std::move(systemProject));

  testsupport::TilesetFileSpec tilesets;
  testsupport::TilesetSpec floor;
  floor.name = "Floor";
  floor.images.push_back("MapChip/Floor.png");
  floor.flags.assign(32 + 8, 0);
  floor.tags.assign(floor.flags.size(), 0);
  tilesets.tilesets.push_back(floor);
  files.emplace_back("BasicData/TileSetData.dat", testsupport::MakeTilesetFile(tilesets));

  testsupport::MapSpec map;
  map.name = "Field";
  map.width = 40;
  map.height = 30;
  const std::size_t layerCells = static_cast<std::size_t>(map.width * map.height);
  map.cells.assign(layerCells, 0);           // layer 0: floor chip 0
  map.cells.resize(3 * layerCells, 100000);  // layers 1 and 2: empty
  if (setup.walker) {
    testsupport::MapEventSpec walker;
    walker.number = 0;
    walker.name = "Walker";
    walker.x = 10;
    walker.y = 10;
    testsupport::PageSpec page;
    page.graphicFile = "CharaChip/Hero.png";
    // Its own route, anim speed 2, move speed 3, no pause between steps,
    // walking animation on, repeated.
    page.route.options[0] = 1;
    page.route.options[1] = 2;
    page.route.options[2] = 3;
    page.route.options[3] = 0;
    page.route.options[4] = 0x02;
    page.route.options[5] = 0x01;
    for (std::uint8_t code : {2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}) page.route.steps.push_back({code, {}, ""});
    page.commands = {testsupport::CommandSpec{{-1}, 0, {}}};
    walker.pages.push_back(page);
    map.events.push_back(walker);
  }
  files.emplace_back("MapData/Field.mps", testsupport::MakeMapFile(map));

  files.emplace_back("CharaChip/Hero.png", HeroChip());
  files.emplace_back("MapChip/Floor.png", Image(8 * kTile, kTile, [](int, int) { return Opaque(kFloorColour); }));
  files.emplace_back("BasicData/icon001.png", Image(16, 16, [](int, int) { return Opaque(kIconColour); }));
  files.emplace_back("System/Frame.png", Image(24, 24, [](int x, int y) {
                       const bool edge = x == 0 || y == 0 || x == 23 || y == 23;
                       return edge ? 0xFFE6E6FAu : 0xDC1E286Eu;
                     }));
  files.emplace_back("System/Cursor.png", Image(24, 24, [](int, int) { return 0x5AFFFFFFu; }));
  files.emplace_back("System/Pause.png", Image(8, 8, [](int, int) { return 0xFFFFFFFFu; }));
  return files;
}

using endtoend::KeyPress;

struct LeaderView {
  std::int32_t halfX = 0, halfY = 0, pattern = 0;
  std::uint32_t drawnColour = 0;  // the frame's pixel in the middle of the hero's cell
};

struct EditorRun {
  std::map<std::uint64_t, Frame> frames;       // the frames asked for, by game frame
  std::map<std::uint64_t, LeaderView> leader;  // every frame
  std::map<std::uint64_t, std::string> faces;  // the font cache's default face, every frame
  std::vector<testsupport::ScopedHeadlessHost::Host::MessageBoxRecord> messageBoxes;
  std::vector<testsupport::ScopedHeadlessHost::Host::MessageBoxRecord> reports;  // error reports
  std::string iniAfter;
};

// Plays the game of `files` from a data folder with Game.ini `ini`,
// pressing the keys of `script`, and ends it at `lastFrame`.
EditorRun PlayEditorGame(const GameFiles& files, const std::string& ini, const std::vector<KeyPress>& script,
                         const std::set<std::uint64_t>& keepFrames, std::uint64_t lastFrame) {
  EditorRun run;
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  for (const auto& [relative, bytes] : files)
    folder.WriteFile("Data/" + relative, std::string(bytes.begin(), bytes.end()));
  folder.WriteFile("Game.ini", ini);
  testsupport::ResetWholeGame();

  endtoend::SteppedFrameClock clock;
  const endtoend::KeyScript keys(script, lastFrame);
  // At a frame's input step the host shows what the pass before drew, and
  // the leader still stands where that pass drew it.
  std::uint64_t frame = 0;
  const auto onStep = [&](const char* step) {
    if (std::string_view(step) != "UpdateInput") return;
    ++frame;
    const auto windows = host.Windows();
    if (windows.empty()) return;
    const Frame shown = host.LastFrame(windows.front());
    const Game_Player& leader = GameParty();
    LeaderView view{leader.halfX, leader.halfY, leader.pattern, 0};
    // The screen of 20 x 15 tiles is shown doubled in the window.
    const std::int32_t x = leader.GetScreenX(true) * PixelScale;
    const std::int32_t y = (leader.GetScreenY(true) - kTile / 2) * PixelScale;
    if (x >= 0 && y >= 0 && x < shown.width && y < shown.height) view.drawnColour = shown.Pixel(x, y) & 0xFFFFFFu;
    run.leader[frame] = view;
    run.faces[frame] = FontCache().defaultFace;
    if (keepFrames.count(frame) != 0) run.frames[frame] = shown;
    keys.Play(host.host(), windows.front(), frame);
  };

  // An error report goes to the notice log instead of waiting for a key
  // that the script does not press; the game has none to report.
  host.host().SetAttended(false);
  endtoend::RunGame(clock, onStep);
  run.messageBoxes = host.MessageBoxes();
  run.reports = host.host().NoticeLog();
  run.iniAfter = folder.ReadFile("Game.ini");
  testsupport::ResetWholeGame();
  return run;
}

// The pattern column whose colour a drawn pixel has (-1: none). Drawn in
// software mode a character is blended at 254 of 255 over the floor, so a
// channel may be off by one or so.
int ColumnOf(std::uint32_t colour) {
  for (int column = 0; column < 3; ++column) {
    bool close = true;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = static_cast<int>((colour >> shift) & 0xFF);
      const int b = static_cast<int>((kColumnColours[column] >> shift) & 0xFF);
      close = close && std::abs(a - b) <= 2;
    }
    if (close) return column;
  }
  return -1;
}

std::size_t CountColour(const Frame& frame, std::uint32_t colour) {
  std::size_t count = 0;
  for (std::uint32_t pixel : frame.pixels) count += (pixel & 0xFFFFFFu) == colour ? 1 : 0;
  return count;
}

// The game as a player meets it: the opening message with its icon in the
// English face, closed with confirm; the hero standing where the game
// starts, walking right with its legs moving, and standing again.
TEST(EditorGame, TheHeroIsDrawnAndWalksAndTheMessageShowsItsIcon) {
  const std::vector<KeyPress> script = {{40, kKeyZ, 2}, {70, key::Right, 40}};
  const EditorRun run = PlayEditorGame(EditorGame(), "[DEFAULT]\r\nSoftModeFlag=0\r\n", script, {30}, 150);
  EXPECT_TRUE(run.messageBoxes.empty());
  EXPECT_TRUE(run.reports.empty());
  ASSERT_EQ(run.leader.size(), 150u);

  // The opening message shows the icon, and its text is in the Latin face
  // that an English game takes, from the first frame on.
  EXPECT_GE(CountColour(run.frames.at(30), kIconColour), 16u * 16u / 2);
  for (const auto& [frame, face] : run.faces) EXPECT_EQ(face, "Arial") << "frame " << frame;

  // Standing at the start, the hero shows its middle column.
  const LeaderView& start = run.leader.at(60);
  EXPECT_EQ(start.halfX, 10);
  EXPECT_EQ(start.halfY, 10);
  EXPECT_EQ(ColumnOf(start.drawnColour), 1) << std::hex << start.drawnColour;

  // Walking right, the drawn column swings through all three, and the
  // pattern goes 1, 2, 1, 0 as it starts, a step every 11 frames.
  std::set<int> walkingColumns;
  std::vector<std::int32_t> patterns;
  for (std::uint64_t frame = 72; frame <= 112; ++frame) {
    const LeaderView& view = run.leader.at(frame);
    walkingColumns.insert(ColumnOf(view.drawnColour));
    if (patterns.empty() || patterns.back() != view.pattern) patterns.push_back(view.pattern);
  }
  EXPECT_EQ(walkingColumns, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(patterns, (std::vector<std::int32_t>{1, 2, 1, 0}));

  // Stopped further right, it stands on its middle column again.
  const LeaderView& end = run.leader.at(150);
  EXPECT_GE(end.halfX, 18);
  EXPECT_EQ(ColumnOf(end.drawnColour), 1) << std::hex << end.drawnColour;
}

// Closing the game writes Game.ini with the settings the player had: the
// hardware renderer stays asked for although this machine drew in
// software, and the other values stay as written. Only Start and the frame
// skip are the game's to write; the line ends are those the file has on
// Windows (the section line's CR LF goes through a text-mode stream).
TEST(EditorGame, ClosingTheGameKeepsThePlayersSettingsInGameIni) {
  const std::string ini =
      "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=2\r\nFrameSkip=1\r\n"
      "Proxy=proxy.example\r\nProxyPort=8080\r\nScreenShotFlag=0\r\nF12_Reset=0\r\nDisplay_Number=0\r\n"
      "Old_DirectX_Use=0\r\nClipBoard_Use=0\r\nMainText_to_ClipBoard=1\r\nSelectedText_to_ClipBoard_F2=1\r\n";
  EditorGameSettings quiet;
  quiet.message.clear();
  const EditorRun run = PlayEditorGame(EditorGame(quiet), ini, {}, {}, 10);
  EXPECT_TRUE(run.messageBoxes.empty());
  EXPECT_TRUE(run.reports.empty());
  const Game_IniSettings written = ParseGameIni(run.iniAfter);
  EXPECT_EQ(written.softModeFlag, 0);
  EXPECT_EQ(written.seAndBgm, 2);
  EXPECT_EQ(written.frameSkip, 1);
  EXPECT_EQ(written.proxy, "proxy.example");
  EXPECT_EQ(written.proxyPort, "8080");
  EXPECT_EQ(written.screenShotFlag, 0);
  EXPECT_EQ(written.f12Reset, 0);
  EXPECT_EQ(written.clipBoardUse, 0);
  EXPECT_EQ(written.mainTextToClipBoard, 1);
  EXPECT_EQ(written.selectedTextToClipBoardF2, 1);
  EXPECT_EQ(run.iniAfter.substr(0, 12), "[DEFAULT]\r\r\n");
  EXPECT_EQ(run.iniAfter.find("\r\r\n", 12), std::string::npos);
  EXPECT_EQ(run.iniAfter.find("\n\n"), std::string::npos);
}

#ifdef PLAYER_DEMO_DIR

// The built player, placed beside a game as a player places it.
void PlaceProgram(const testsupport::GameFolderFixture& folder) {
  const fs::path program = fs::path(PLAYER_DEMO_DIR) / "Folder" / "Game";
  std::error_code linkError;
  fs::create_hard_link(program, folder.Root() / "Game", linkError);
  if (linkError) fs::copy_file(program, folder.Root() / "Game");
}

void WriteGame(testsupport::GameFolderFixture& folder, const GameFiles& files) {
  for (const auto& [relative, bytes] : files)
    folder.WriteFile("Data/" + relative, std::string(bytes.begin(), bytes.end()));
}

// Headless without a display nobody can answer an error report: the
// program prints it on the terminal and plays on, so the frame limit ends
// the run. Reports of a damaged system database and of a damaged save
// being loaded.
TEST(EditorGamePlayer, HeadlessErrorReportsGoToTheTerminalAndTheGamePlaysOn) {
  struct Case {
    const char* name;
    bool damagedDatabase;
    bool damagedSave;
  };
  for (const Case& c : {Case{"damaged system database", true, false}, Case{"damaged save loaded", false, true}}) {
    SCOPED_TRACE(c.name);
    testsupport::GameFolderFixture folder;
    PlaceProgram(folder);
    EditorGameSettings setup;
    setup.message.clear();
    setup.loadsSave = c.damagedSave;
    GameFiles files = EditorGame(setup);
    if (c.damagedDatabase) {
      for (auto& [relative, bytes] : files)
        if (relative == "BasicData/SysDataBase.dat") bytes.resize(bytes.size() / 2);
    }
    WriteGame(folder, files);
    if (c.damagedSave) folder.WriteFile("Save/SaveData01.sav", std::string(64, 'x'));
    const std::string command = "cd '" + folder.Root().string() +
                                "' && STANDIN_HOST=headless STANDIN_AUDIO=none STANDIN_EXIT_AFTER_FRAMES=30 "
                                "timeout 120 ./Game > out.txt 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("out.txt");
    // The log has the report, and so has the terminal.
    const std::string log = folder.ReadFile("Game_ErrorLog.txt");
    ASSERT_FALSE(log.empty()) << folder.ReadFile("out.txt");
    const std::string firstLine = log.substr(0, log.find('\r'));
    EXPECT_NE(folder.ReadFile("out.txt").find(firstLine), std::string::npos) << folder.ReadFile("out.txt");
  }
}

// Headless, the same input gives the same frames whatever the machine's
// load: the player run twice, the second time with every processor kept
// busy, shows the same frames 60 and 120 of a game where a figure walks
// back and forth all the time, so a frame drawn late or left out shows.
TEST(EditorGamePlayer, HeadlessFramesAreTheSameOnABusyMachine) {
  testsupport::GameFolderFixture folder;
  PlaceProgram(folder);
  EditorGameSettings setup;
  setup.message.clear();
  setup.walker = true;
  WriteGame(folder, EditorGame(setup));
  const auto run = [&](const std::string& captures) {
    const std::string command = "cd '" + folder.Root().string() +
                                "' && STANDIN_HOST=headless STANDIN_AUDIO=none STANDIN_EXIT_AFTER_FRAMES=125 "
                                "STANDIN_CAPTURE_FRAMES=60,120 STANDIN_CAPTURE_DIR=" +
                                captures + " timeout 600 ./Game > " + captures + ".txt 2>&1";
    return std::system(command.c_str());
  };
  ASSERT_EQ(run("idle"), 0) << folder.ReadFile("idle.txt");
  // Busy loops on every processor this test may run on (a CI job is often
  // held to a few of the machine's), and one more, while the second run
  // plays. Loops beyond those would only crowd the same processors more.
  std::vector<pid_t> busy;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const unsigned processors = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                                  ? static_cast<unsigned>(CPU_COUNT(&allowed))
                                  : std::thread::hardware_concurrency();
  const unsigned loops = std::max(2u, processors + 1);
  for (unsigned i = 0; i < loops; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Ends with the test, and after ten minutes whatever happens.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      alarm(600);
      for (;;) asm volatile("" ::: "memory");
    }
    if (pid > 0) busy.push_back(pid);
  }
  const int loaded = run("busy");
  for (pid_t pid : busy) kill(pid, SIGKILL);
  for (pid_t pid : busy) waitpid(pid, nullptr, 0);
  ASSERT_EQ(loaded, 0) << folder.ReadFile("busy.txt");
  std::vector<std::vector<std::uint32_t>> frames;
  for (const char* name : {"frame-000060.png", "frame-000120.png"}) {
    SCOPED_TRACE(name);
    std::int32_t w = 0, h = 0, bw = 0, bh = 0;
    const std::vector<std::uint32_t> idle = endtoend::DecodePng(folder.Path(std::string("idle/") + name), w, h);
    const std::vector<std::uint32_t> loadedFrame =
        endtoend::DecodePng(folder.Path(std::string("busy/") + name), bw, bh);
    ASSERT_FALSE(idle.empty());
    ASSERT_FALSE(loadedFrame.empty());
    EXPECT_EQ(endtoend::CountDifferent(idle, loadedFrame), 0u);
    frames.push_back(idle);
  }
  // The walker is in another place at the two frames.
  EXPECT_GT(endtoend::CountDifferent(frames.front(), frames.back()), 0u);
}

// Under X without X core fonts SDL cannot show its message box: the player
// draws the box itself, and it waits for the player; a termination
// request (what `timeout` and a desktop's log-out send) ends the program
// at once, box or not.
TEST(EditorGamePlayer, UnderXTheStartErrorShowsInABoxThatATerminationEnds) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  testsupport::GameFolderFixture folder;
  PlaceProgram(folder);
  fs::remove_all(folder.DataFolder());  // no game: message A
  const std::string command =
      "cd '" + folder.Root().string() +
      "' && xvfb-run -a -s '-screen 0 800x600x24' sh -c 'env STANDIN_HOST=sdl SDL_VIDEODRIVER=x11 "
      "STANDIN_AUDIO=none ./Game > out.txt 2>&1 & echo $! > game.pid; wait $!; echo $? > game.status' "
      "> xvfb.txt 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The shell makes each file before it writes its line, so a file counts
  // only once its line has ended.
  const auto written = [&](const char* file) {
    if (!folder.Exists(file)) return false;
    const std::string text = folder.ReadFile(file);
    return !text.empty() && text.back() == '\n';
  };
  // Waits for the folder's changes (a file made, written or closed) until
  // the file's line has ended; the bound only keeps a program that never
  // writes it from holding the test.
  struct Watch {
    int fd = inotify_init1(IN_CLOEXEC);
    ~Watch() {
      if (fd >= 0) close(fd);
    }
  } watch;
  const int changes = watch.fd;
  ASSERT_GE(changes, 0);
  ASSERT_GE(inotify_add_watch(changes, folder.Root().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE), 0);
  const auto waitFor = [&](const char* file, int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!written(file)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
      pollfd changed{changes, POLLIN, 0};
      if (left <= 0 || poll(&changed, 1, static_cast<int>(left)) <= 0) break;
      char events[4096];
      (void)!read(changes, events, sizeof events);
    }
    return written(file);
  };
  ASSERT_TRUE(waitFor("game.pid", 60)) << folder.ReadFile("xvfb.txt");
  const pid_t pid = static_cast<pid_t>(std::stol(folder.ReadFile("game.pid")));
  // The box waits for an answer that does not come.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(folder.Exists("game.status")) << folder.ReadFile("out.txt");
  EXPECT_EQ(folder.ReadFile("out.txt").find("Error!"), std::string::npos) << folder.ReadFile("out.txt");
  kill(pid, SIGTERM);
  ASSERT_TRUE(waitFor("game.status", 10)) << "the program outlived its termination";
  // Ended by the signal: the shell reports 128 + 15.
  EXPECT_EQ(std::stoi(folder.ReadFile("game.status")), 128 + SIGTERM);
  // xvfb-run ends with its program.
  for (int i = 0; i < 100 && folder.ReadFile("xvfb.txt").empty() && kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

#endif  // PLAYER_DEMO_DIR

}  // namespace
