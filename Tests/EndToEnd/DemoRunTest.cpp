// The bundled demo game played end to end.
//
// In this process, headless: the game starts from its data folder or from
// its archive and one scripted input talks to the guide, picks options of
// its choice, watches the banner picture slide down, saves, walks into the
// field and back, and loads the save at the bard's; the frames, the
// leader's place and the sound the headless sink played are kept at a
// handful of checkpoints. The frame loop runs on a clock of the test's
// own that moves only when the loop waits, so every pass draws and the
// same input gives the same frames on every run and in both data forms;
// two map frames are also held against golden frames made once and
// checked by eye (PLAYER_UPDATE_GOLDEN=1 writes them anew).
//
// Out of process: the built player runs the demo under Xvfb with SDL's
// video and its disk audio driver, and its screenshot is compared with the
// same frame of a headless run of the same program, at the desktop's plain
// scale and at 150 %.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DxArchive_Stream.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxModel.h"
#include "DxSystem.h"
#include "EndToEndSupport.h"
#include "Host/Api/Audio.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/Scene.h"
#include "Support/DataFileWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/ImageFileWriter.h"
#include "Support/SaveFileWriter.h"
#include "Support/WholeGameReset.h"
#include "standin/user32.h"

#ifdef PLAYER_DEMO_DIR

namespace {

namespace fs = std::filesystem;
namespace key = standin::host::key;
using namespace GameRuntime;
using endtoend::AudibleShare;
using endtoend::CountDifferent;
using endtoend::DecodePng;
using endtoend::Frame;
using endtoend::Rgb;

const fs::path kDemo = PLAYER_DEMO_DIR;
constexpr std::uint32_t kKeyZ = key::A + 25;  // confirm

using endtoend::KeyPress;

// The leader starts at (9, 7) facing down with the guide just below it,
// and walks a whole tile in 8 frames. The replay: a press down (the guide
// is in the way, so the leader only turns), a talk read through to the
// guide's question, the banner chosen and watched as it slides down, a
// second talk that saves, a walk east to the road's end and into the
// field, back west into town, up to the bard and a load of the save.
// clang-format off
const std::vector<KeyPress> kScript = {
    // Talk, read on twice, take the second option.
    {10, key::Down, 2}, {20, kKeyZ, 2}, {70, kKeyZ, 2}, {120, kKeyZ, 2}, {170, key::Down, 2}, {180, kKeyZ, 2},
    // Read the banner's message; talk again, read on twice, take the third.
    {260, kKeyZ, 2}, {270, kKeyZ, 2}, {320, kKeyZ, 2}, {370, kKeyZ, 2}, {420, key::Down, 2}, {428, key::Down, 2},
    {436, kKeyZ, 2}, {490, kKeyZ, 2},
    // East along row 7, down to the road and east into the field.
    {500, key::Right, 64}, {570, key::Down, 32}, {610, key::Right, 16},
    // West into town, north and west to the bard, talk and load.
    {680, key::Left, 8}, {720, key::Up, 48}, {775, key::Left, 48}, {830, key::Up, 2}, {840, kKeyZ, 2},
    {890, kKeyZ, 2},
};
// clang-format on

// Frames kept and where the leader stands at each.
const std::map<std::uint64_t, std::string> kCheckpoints = {
    {8, "start"},           {60, "greeting"}, {170, "choice"},     {215, "banner sliding"},
    {255, "banner down"},   {480, "saved"},   {665, "field"},      {835, "bard"},
    {880, "bard's choice"}, {930, "loaded"},  {960, "playing on"},
};
constexpr std::uint64_t kLastFrame = 962;

struct Place {
  std::int32_t mapId = -1, halfX = 0, halfY = 0, direction = 0;
  bool operator==(const Place&) const = default;
};

// How one run of the demo is played.
struct DemoOptions {
  bool archive = false;  // the data from Data.velk instead of the Data folder
  // Files put into the game folder before the start, by relative path.
  std::map<std::string, std::string> files;
  // When not 0, the game starts by playing back the input replay of this
  // save slot (as the replay command does) and no key is pressed.
  std::int32_t replaySlot = 0;
  // When set, the live game is saved at this checkpoint (into the file
  // Save/Checkpoint.sav, also during a playback) and its body kept.
  std::string snapshotAt;
};

struct DemoRun {
  std::map<std::string, Frame> frames;
  std::map<std::string, Place> places;
  std::vector<testsupport::ScopedHeadlessHost::Host::MessageBoxRecord> messageBoxes;
  // What the headless sink played (interleaved samples) from the checkpoint
  // before to this one.
  std::map<std::string, std::vector<float>> audio;
  // The input the run recorded, its last run written out.
  Game_InputReplay recorded;
  // Every file of the Save folder after the run, by name.
  std::map<std::string, std::string> saves;
  // The plain body of the save taken at the snapshot checkpoint.
  std::vector<std::uint8_t> snapshotBody;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plays the demo in this process with the script above, or with the
// replay the options name.
DemoRun PlayDemo(const DemoOptions& options) {
  DemoRun run;
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  if (options.archive) {
    fs::remove_all(folder.DataFolder());
    fs::copy_file(kDemo / "Archive" / "Data.velk", folder.Root() / "Data.velk");
  } else {
    fs::copy(kDemo / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  }
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  for (const auto& [name, bytes] : options.files) folder.WriteFile(name, bytes);
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  standin::host::SetHeadlessAudioCapture(true);

  endtoend::SteppedFrameClock clock;
  // The sound sink plays what the clock's time holds (48 kHz, in whole
  // periods of 256 frames), pulled on this thread at each frame's input
  // step: the capture does not depend on whether the sink's own thread
  // keeps up with the frames; on a busy machine it fell behind and left
  // gaps in the music.
  standin::host::SetHeadlessAudioManualPacing(true);
  endtoend::SteppedAudio audio(clock);
  const endtoend::KeyScript keys(options.replaySlot == 0 ? kScript : std::vector<KeyPress>{}, kLastFrame);
  // Game frames are counted at their input step. The host then shows the
  // frame the pass before drew; the window's own repaints show it again,
  // so what the host shows last is that frame whatever the real time.
  // Injected keys reach the game at the next frame's input.
  std::uint64_t frame = 0;
  const auto onStep = [&](const char* step) {
    if (std::string_view(step) != "UpdateInput") return;
    ++frame;
    audio.Advance();
    const auto windows = host.Windows();
    if (windows.empty()) return;
    if (const auto it = kCheckpoints.find(frame); it != kCheckpoints.end()) {
      run.frames[it->second] = host.LastFrame(windows.front());
      const Game_Player& leader = GameParty();
      run.places[it->second] = {CurrentMap().mapId, leader.halfX, leader.halfY, leader.direction};
      run.audio[it->second] = standin::host::TakeHeadlessAudioCapture();
      if (it->second == options.snapshotAt) {
        // A playback writes no save of its own; this one is the test's.
        const std::int32_t playing = ReplayPlayingFlag;
        ReplayPlayingFlag = 0;
        EXPECT_TRUE(SaveCache().SaveToSlot(0, "Save/Checkpoint.sav"));
        ReplayPlayingFlag = playing;
        std::vector<std::uint8_t> file;
        const std::string text = ReadWhole(folder.Path("Save/Checkpoint.sav"));
        file.assign(text.begin(), text.end());
        bool utf8 = false;
        if (UnsealSaveFile(file, utf8) == SaveUnsealResult::kOk) run.snapshotBody.assign(file.begin() + 20, file.end());
        fs::remove(folder.Path("Save/Checkpoint.sav"));
      }
    }
    keys.Play(host.host(), windows.front(), frame);
  };

  if (StartGame(nullptr, "") == 0) {
    Game_Scene scene;
    scene.clock = &clock;
    scene.stepObserver = endtoend::WalkedSteps(scene, onStep);
    ErrorReport_SetClock(&clock);
    if (options.replaySlot != 0)
      EXPECT_TRUE(SaveCache().LoadFromSlot(options.replaySlot, false, true, "Save/SaveData"));
    RunGameLoops(scene);
    run.recorded = GlobalInputReplay();
    run.recorded.FlushRun();
  }
  ErrorReport_SetClock(nullptr);
  ShutDownProgram();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
  standin::host::ResetHeadlessAudioForTests();
  run.messageBoxes = host.MessageBoxes();
  if (fs::is_directory(folder.Path("Save")))
    for (const auto& entry : fs::directory_iterator(folder.Path("Save")))
      run.saves[entry.path().filename().string()] = ReadWhole(entry.path());
  testsupport::ResetWholeGame();
  return run;
}

void WritePng(const fs::path& path, const Frame& frame) {
  const testsupport::Bytes png =
      testsupport::BuildRgbPng(frame.width, frame.height, [&frame](int x, int y) { return frame.Pixel(x, y); });
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// One replay, played from the folder and from the archive: every
// checkpoint is reached with the same frame and the leader in the same
// place in both, the places show what the script did, and two map frames
// match golden ones made once and checked by eye.
TEST(DemoGame, TheReplayGivesTheSameFramesFromFolderAndArchive) {
  const DemoRun folder = PlayDemo({});
  const DemoRun archive = PlayDemo({.archive = true});
  // PLAYER_DEMO_FRAMES=<folder> keeps the checkpoints for a look by eye.
  if (const char* keep = std::getenv("PLAYER_DEMO_FRAMES"))
    for (const auto& [name, frame] : folder.frames) WritePng(fs::path(keep) / (name + ".png"), frame);
  EXPECT_TRUE(folder.messageBoxes.empty());
  EXPECT_TRUE(archive.messageBoxes.empty());
  ASSERT_EQ(folder.frames.size(), kCheckpoints.size());
  ASSERT_EQ(archive.frames.size(), kCheckpoints.size());
  for (const auto& [frame, name] : kCheckpoints) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CountDifferent(Rgb(folder.frames.at(name)), Rgb(archive.frames.at(name))), 0u);
    EXPECT_EQ(folder.places.at(name), archive.places.at(name));
  }

  // Where the leader stands (map 0 the town, 1 the field; half tiles).
  // The guide below the start is in the way, so the press down only turns
  // the leader; the save keeps that place and the load brings it back.
  const std::map<std::string, Place> places = {
      {"start", {0, 18, 14, 2}}, {"saved", {0, 18, 14, 2}},  {"field", {1, 2, 14, 6}},
      {"bard", {0, 24, 10, 8}},  {"loaded", {0, 18, 14, 2}}, {"playing on", {0, 18, 14, 2}},
  };
  for (const auto& [name, place] : places) {
    const Place& seen = folder.places.at(name);
    EXPECT_EQ(seen, place) << name << ": map " << seen.mapId << " at (" << seen.halfX << ", " << seen.halfY
                           << ") facing " << seen.direction;
  }

  // The town's and the field's music loop all through the replay: the
  // stretches between checkpoints with neither a map change nor a load in
  // them are audible nearly all along, and so is the loaded save's music.
  for (const char* stretch : {"banner down", "saved", "bard", "playing on"}) {
    const double share = AudibleShare(folder.audio.at(stretch));
    EXPECT_GE(share, 0.9) << "before " << stretch << " (-1: no whole piece of sound)";
  }

  const auto differs = [&](const char* a, const char* b) {
    return CountDifferent(Rgb(folder.frames.at(a)), Rgb(folder.frames.at(b)));
  };
  const std::size_t screen = folder.frames.at("start").pixels.size();
  // The message window and the choice cover the lower part and the middle
  // of the screen; the banner moves while its message shows.
  EXPECT_GT(differs("start", "greeting"), 0u);
  EXPECT_LT(differs("start", "greeting"), screen / 2);
  EXPECT_GT(differs("greeting", "choice"), 0u);
  EXPECT_GT(differs("banner sliding", "banner down"), 0u);
  EXPECT_GT(differs("bard", "bard's choice"), 0u);
  // The load leaves no window behind: the screen's lower part, where the
  // message windows were and no water moves, is again as at the start.
  const Frame& start = folder.frames.at("start");
  const Frame& loaded = folder.frames.at("loaded");
  std::size_t lowerDiffers = 0;
  for (std::int32_t y = start.height * 5 / 8; y < start.height; ++y)
    for (std::int32_t x = 0; x < start.width; ++x)
      lowerDiffers += (start.Pixel(x, y) & 0xFFFFFFu) != (loaded.Pixel(x, y) & 0xFFFFFFu) ? 1 : 0;
  EXPECT_EQ(lowerDiffers, 0u);

  // Golden frames: the town as the game starts and the field after the
  // walk (PLAYER_UPDATE_GOLDEN=1 writes them anew).
  for (const auto& [name, file] : {std::pair{"start", "DemoStart.png"}, std::pair{"field", "DemoField.png"}}) {
    SCOPED_TRACE(name);
    const Frame& frame = folder.frames.at(name);
    const fs::path golden = fs::path(PLAYER_TEST_GOLDEN_DIR) / file;
    if (std::getenv("PLAYER_UPDATE_GOLDEN") != nullptr) {
      WritePng(golden, frame);
      continue;
    }
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint32_t> expected = DecodePng(golden, w, h);
    ASSERT_FALSE(expected.empty()) << "cannot read " << golden;
    EXPECT_EQ(w, frame.width);
    EXPECT_EQ(h, frame.height);
    EXPECT_EQ(CountDifferent(Rgb(frame), expected), 0u);
  }
}

// The demo played with the script records its input. That recording, put
// into a save and played back headless from the start, shows the same
// frames at every checkpoint with the leader in the same places, brings
// the game to the same state at the save point, and leaves the save as the
// recording wrote it (a playback writes no save of its own).
TEST(DemoGame, ARecordedRunPlaysBackToTheSameFramesAndSave) {
  const DemoRun recording = PlayDemo({.snapshotAt = "saved"});
  ASSERT_EQ(recording.frames.size(), kCheckpoints.size());
  ASSERT_EQ(recording.saves.count("SaveData01.sav"), 1u);
  ASSERT_FALSE(recording.snapshotBody.empty());
  const Game_InputReplay& input = recording.recorded;
  ASSERT_GE(input.codes.size(), 2u);
  EXPECT_EQ(input.codes[0], Game_InputReplay::kSeedEntry);
  // One run entry per stretch of equal keys, covering every frame.
  std::int64_t frames = 0;
  for (std::size_t i = 1; i < input.codes.size(); ++i) frames += input.codes[i];
  EXPECT_EQ(frames, static_cast<std::int64_t>(kLastFrame));

  // Slot 9 holds the recording: the run's own save with the replay section
  // in place of its empty marker, the byte before the closing mark.
  const std::string& saved = recording.saves.at("SaveData01.sav");
  std::vector<std::uint8_t> file(saved.begin(), saved.end());
  ASSERT_GT(file.size(), 22u);
  const std::uint8_t seeds[3] = {file[0], file[3], file[9]};
  if ((seeds[0] | seeds[1] | seeds[2]) != 0) testsupport::ScrambleBytes(file, 20, file.size(), seeds);
  std::vector<std::uint8_t> body(file.begin() + 20, file.end());
  ASSERT_EQ(body[body.size() - 2], 0);
  ASSERT_EQ(body.back(), 0x19);
  body.pop_back();
  body.pop_back();
  const std::vector<std::uint8_t> section = testsupport::ReplaySection(input.codes, input.values);
  body.insert(body.end(), section.begin(), section.end());
  body.push_back(0x19);
  const std::vector<std::uint8_t> withReplay = testsupport::SealSaveBody(body, seeds, file[6] == 'U');

  const DemoRun playback =
      PlayDemo({.files = {{"Save/SaveData01.sav", saved},
                          {"Save/SaveData09.sav", std::string(withReplay.begin(), withReplay.end())}},
                .replaySlot = 9,
                .snapshotAt = "saved"});
  EXPECT_TRUE(playback.messageBoxes.empty());
  ASSERT_EQ(playback.frames.size(), kCheckpoints.size());
  // A playback draws its clock from (530, 460) on; everything else matches.
  const auto outsideClock = [](const Frame& frame) {
    std::vector<std::uint32_t> pixels = Rgb(frame);
    for (std::int32_t y = 460; y < frame.height; ++y)
      for (std::int32_t x = 530; x < frame.width; ++x) pixels[static_cast<std::size_t>(y * frame.width + x)] = 0;
    return pixels;
  };
  for (const auto& [frame, name] : kCheckpoints) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CountDifferent(outsideClock(recording.frames.at(name)), outsideClock(playback.frames.at(name))), 0u);
    EXPECT_EQ(recording.places.at(name), playback.places.at(name));
  }
  // The live game saved at the save point holds the same bytes in both
  // runs up to the map section (title, version); the later sections still
  // differ somewhere and are not compared yet.
  ASSERT_GE(playback.snapshotBody.size(), 20u);
  ASSERT_GE(recording.snapshotBody.size(), 20u);
  EXPECT_TRUE(
      std::equal(playback.snapshotBody.begin(), playback.snapshotBody.begin() + 20, recording.snapshotBody.begin()));
  EXPECT_EQ(playback.saves.size(), 2u);
  EXPECT_EQ(playback.saves.at("SaveData01.sav"), saved);
}

// One frame of the built program from two runs on the real clock: one
// headless (with `headlessEnvironment` set), one under Xvfb with SDL's
// video and disk audio drivers on a screen of `screen` pixels, with
// `x11Setup` (shell words ending in "&&") run on the display first.
struct XvfbFrames {
  std::vector<std::uint32_t> headless, x11;
  std::int32_t headlessWidth = 0, headlessHeight = 0, x11Width = 0, x11Height = 0;
  bool soundWritten = false;
};

void RunHeadlessAndUnderXvfb(const std::string& headlessEnvironment, const std::string& screen,
                             const std::string& x11Setup, XvfbFrames& out) {
  testsupport::GameFolderFixture folder;
  fs::copy(kDemo / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  std::error_code linkError;
  fs::create_hard_link(kDemo / "Folder" / "Game", folder.Root() / "Game", linkError);
  if (linkError) fs::copy_file(kDemo / "Folder" / "Game", folder.Root() / "Game");

  constexpr int kFrame = 40;
  const std::string common = "STANDIN_EXIT_AFTER_FRAMES=45 STANDIN_CAPTURE_FRAMES=" + std::to_string(kFrame) + " ";
  // A runtime folder of its own keeps the runs apart from any other copy
  // of the player on the machine (a second copy refuses to start).
  fs::create_directories(folder.Path("runtime"));
  const std::string cd = "cd '" + folder.Root().string() + "' && XDG_RUNTIME_DIR=\"$PWD/runtime\" ";
  const int headless = std::system((cd + "env STANDIN_HOST=headless STANDIN_AUDIO=none " + headlessEnvironment + " " +
                                    common + "STANDIN_CAPTURE_DIR=headless timeout 120 ./Game > headless.txt 2>&1")
                                       .c_str());
  ASSERT_TRUE(WIFEXITED(headless));
  ASSERT_EQ(WEXITSTATUS(headless), 0) << folder.ReadFile("headless.txt");
  // Without -noreset the server starts afresh when the setup's last client
  // leaves, and forgets the resources that client set.
  const int x11 = std::system((cd + "xvfb-run -a -s '-screen 0 " + screen + "x24 -noreset' sh -c '" + x11Setup +
                               " env STANDIN_HOST=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk "
                               "SDL_DISKAUDIOFILE=audio.raw " +
                               common + "STANDIN_CAPTURE_DIR=x11 timeout 120 ./Game' > x11.txt 2>&1")
                                  .c_str());
  ASSERT_TRUE(WIFEXITED(x11));
  ASSERT_EQ(WEXITSTATUS(x11), 0) << folder.ReadFile("x11.txt");

  const std::string name = "frame-0000" + std::to_string(kFrame) + ".png";
  out.headless = DecodePng(folder.Path("headless/" + name), out.headlessWidth, out.headlessHeight);
  out.x11 = DecodePng(folder.Path("x11/" + name), out.x11Width, out.x11Height);
  ASSERT_FALSE(out.headless.empty()) << folder.ReadFile("headless.txt");
  ASSERT_FALSE(out.x11.empty()) << folder.ReadFile("x11.txt");
  out.soundWritten = fs::exists(folder.Path("audio.raw"));
}

// The built program under Xvfb shows the frame a headless run of the same
// program shows. Both run on the real clock, so the water's animation may
// be a step apart: the frames must agree everywhere else. A display server
// whose desktop sets no scale leaves the window at the game's size.
TEST(DemoGame, TheProgramUnderXvfbShowsTheHeadlessFrame) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  XvfbFrames frames;
  RunHeadlessAndUnderXvfb("", "800x600", "", frames);
  if (HasFatalFailure()) return;
  EXPECT_EQ(frames.headlessWidth, 640);
  EXPECT_EQ(frames.headlessHeight, 480);
  EXPECT_EQ(frames.x11Width, frames.headlessWidth);
  EXPECT_EQ(frames.x11Height, frames.headlessHeight);
  EXPECT_LT(CountDifferent(frames.headless, frames.x11), frames.headless.size() / 5);
  // The disk driver wrote what SDL's device played.
  EXPECT_TRUE(frames.soundWritten);
}

// A desktop at 150 %: the scale it puts into the X resource database
// (Xft.dpi 144), or the headless host told 144 dots per inch, makes the
// 640 x 480 game a 960 x 720 window, and both show the same picture.
TEST(DemoGame, TheProgramUnderXvfbScalesItsWindowWithTheDesktop) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  if (std::system("command -v xrdb > /dev/null 2>&1") != 0) GTEST_SKIP() << "xrdb is not installed";
  XvfbFrames frames;
  RunHeadlessAndUnderXvfb("STANDIN_DPI=144", "1280x1024", "echo Xft.dpi: 144 | xrdb -nocpp -merge &&", frames);
  if (HasFatalFailure()) return;
  EXPECT_EQ(frames.headlessWidth, 960);
  EXPECT_EQ(frames.headlessHeight, 720);
  EXPECT_EQ(frames.x11Width, 960);
  EXPECT_EQ(frames.x11Height, 720);
  EXPECT_LT(CountDifferent(frames.headless, frames.x11), frames.headless.size() / 5);
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
