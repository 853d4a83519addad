// The game run on a save: the bundled demo game runs headless in this
// process, and each input is a save file that the load command of an event
// loads into the running game; the game then plays on for 30 frames under
// scripted keys, through its own frame loop. What a save holds reaches the
// map, the characters, the pictures, the sound, the windows and the draw.
//
// The first input byte: bit 0 clears the header's seeds (a save with all
// seeds 0 is neither scrambled nor checked, so damage reaches the game),
// bits 1-2 choose one of four key scripts. A save that the reader refuses
// is not loaded (the save reader's own target covers the refusals, and a
// failed check ends the program), nor is one on which the game ends as it
// should: without a variable database, or with a tile number below 0.
//
// With GAME_ON_SAVE_WRITE_SEEDS=<folder> the program instead plays the demo
// under the end-to-end test's keys, writes plain saves of it at several
// points into that folder, and ends: the build makes the seed corpus so.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DxSound.h"
#include "DxSystem.h"
#include "EndToEnd/EndToEndSupport.h"
#include "FuzzSupport.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/Scene.h"
#include "Window/WindowManager.h"
#include "standin/module.h"

using namespace GameRuntime;
namespace fs = std::filesystem;
namespace key = standin::host::key;

namespace {

constexpr std::int32_t kSlot = 90;
constexpr std::uint64_t kLoadFrame = 2;
constexpr std::uint64_t kFramesAfterLoad = 30;
constexpr std::uint32_t kKeyZ = key::A + 25;  // confirm
constexpr std::uint32_t kKeyX = key::A + 23;  // cancel and menu

standin::host::HeadlessHost* g_Host = nullptr;
endtoend::SteppedFrameClock* g_Clock = nullptr;
Game_Scene* g_Scene = nullptr;
fs::path g_Root;

// The four key scripts after the load, in frames counted from it: walking,
// confirming into messages and choices, cancelling, and all at once.
// clang-format off
const std::vector<endtoend::KeyPress> kScripts[4] = {
    {{1, key::Right, 8}, {10, key::Down, 8}, {19, key::Left, 8}},
    {{1, kKeyZ, 2}, {6, key::Down, 2}, {10, kKeyZ, 2}, {16, kKeyZ, 2}, {22, kKeyZ, 2}},
    {{1, kKeyX, 2}, {8, key::Up, 2}, {12, kKeyZ, 2}, {18, kKeyX, 2}, {24, key::Escape, 2}},
    {{1, key::Up, 12}, {2, kKeyZ, 2}, {5, key::Right, 20}, {9, kKeyX, 2}, {14, kKeyZ, 2}, {20, key::Enter, 2}},
};
// The end-to-end test's keys up to the banner picture.
const std::vector<endtoend::KeyPress> kDemoScript = {
    {10, key::Down, 2}, {20, kKeyZ, 2}, {70, kKeyZ, 2}, {120, kKeyZ, 2}, {170, key::Down, 2}, {180, kKeyZ, 2},
};
// clang-format on
// Where the demo is saved for the seeds: the start, a message, a choice,
// the banner picture sliding and shown.
const std::map<std::uint64_t, const char*> kSeedPoints = {
    {8, "start"}, {60, "message"}, {170, "choice"}, {215, "picture-moving"}, {255, "picture-shown"},
};
constexpr std::uint64_t kSeedLastFrame = 256;

// Runs the game's outer loop from a fresh game, calling `onFrame` at the
// start of each frame's input step with the frame's number (from 1) and
// `beforeInterpreters` just before the main interpreter runs.
template <class OnFrame, class BeforeInterpreters>
void PlayGame(OnFrame onFrame, BeforeInterpreters beforeInterpreters) {
  std::uint64_t frame = 0;
  g_Scene->stepObserver = [&](const char* step) {
    const std::string_view name(step);
    if (name == "UpdateInput") {
      onFrame(++frame);
    } else if (name == "MainInterpreter") {
      beforeInterpreters(frame);
    }
  };
  const fs::path kept = fs::current_path();
  fs::current_path(g_Root);
  RunGameLoops(*g_Scene);
  fs::current_path(kept);
  g_Scene->stepObserver = nullptr;
}

// Ends the game's loops at the end of this frame, as the quit mode does.
void EndTheGame() { RunState().mode = kGameModeQuit; }

// The sounds still playing go before the leak check at exit, as the
// player's own end deletes them; the rest of the game stays up (the static
// records that its end would touch may be gone by then).
void EndTheSounds() { GameLib::DeleteAllSoundHandles(); }

void WriteSeeds(const fs::path& folder) {
  fs::create_directories(folder);
  const endtoend::KeyScript keys(kDemoScript, kSeedLastFrame + 100);
  const std::string save = (g_Root / "Save" / "SaveData90.sav").string();
  PlayGame(
      [&](std::uint64_t frame) {
        const auto point = kSeedPoints.find(frame);
        if (point != kSeedPoints.end()) {
          if (!SaveCache().SaveToSlot(kSlot, kEventSaveStem)) fuzzsupport::Fail("the demo cannot be saved");
          std::ifstream in(save, std::ios::binary);
          std::vector<std::uint8_t> bytes = {0};
          bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
          fuzzsupport::WriteHostFile((folder / (std::string("demo-") + point->second)).string(), bytes.data(),
                                     bytes.size());
        }
        if (frame == kSeedLastFrame) EndTheGame();
        keys.Play(*g_Host, g_Host->Windows().front(), frame);
      },
      [](std::uint64_t) {});
}

}  // namespace

// fontconfig keeps a few bytes of its configuration for the life of the
// process; the game's text reaches it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Root = fs::path(fuzzsupport::ScratchHostFolder()) / "game";
  fs::create_directories(g_Root / "locks");
  fs::copy(fs::path(PLAYER_DEMO_DIR) / "Folder" / "Data", g_Root / "Data", fs::copy_options::recursive);
  std::ofstream(g_Root / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nSoftModeFlag=1\r\n";
  standin::SetExecutablePathForTesting((g_Root / "Game").string());
  standin::window::SetLockFolderForTesting((g_Root / "locks").string());
  // Nobody sits at the game: error reports go to the terminal, message
  // boxes take their default answer at once (their log is emptied after
  // every input).
  g_Host = new standin::host::HeadlessHost();
  g_Host->SetAttended(false);
  g_Host->SetMessageBoxScript(
      [](const standin::host::HeadlessHost::MessageBoxRecord&) { return std::optional<int>(); });
  standin::host::SetHostForTesting(g_Host);
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  // Saves are written plain, so that the seeds mutate well.
  SaveFile_SetSeedsForTests(std::vector<std::uint8_t>{0, 0, 0});

  const fs::path kept = fs::current_path();
  if (StartUpGame(nullptr, "") != 0) fuzzsupport::Fail("the demo game does not start");
  std::atexit(EndTheSounds);
  LoadDatabases(false);
  LinkDatabases();
  fs::current_path(kept);
  g_Clock = new endtoend::SteppedFrameClock();
  g_Scene = new Game_Scene();
  g_Scene->clock = g_Clock;
  if (const char* seeds = std::getenv("GAME_ON_SAVE_WRITE_SEEDS"); seeds != nullptr && *seeds != '\0') {
    WriteSeeds(seeds);
    std::_Exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0 && bytes.size() > 9) bytes[0] = bytes[3] = bytes[9] = 0;
  const std::vector<endtoend::KeyPress>& script = kScripts[(data[0] >> 1) & 3];

  {
    // Only a save the game would take goes into it. The reader works on a
    // copy, below the game's folder as the load does.
    std::vector<std::uint8_t> work = bytes;
    Game_SaveSnapshot snapshot;
    SaveReadInfo info;
    const fs::path kept = fs::current_path();
    fs::current_path(g_Root);
    const SaveReadResult result = ReadSaveBytes(work, snapshot, info);
    fs::current_path(kept);
    if (result != SaveReadResult::kRead || snapshot.variableDb.TypeCount() == 0) return 0;
    // A tile number below 0 ends the game with a report when it is drawn.
    for (const auto& layer : snapshot.map.mapData.layers)
      for (const auto& column : layer)
        for (const std::int32_t cell : column)
          if (cell < 0) return 0;
  }
  fs::create_directories(g_Root / "Save");
  fuzzsupport::WriteHostFile((g_Root / "Save" / "SaveData90.sav").string(), bytes.data(), bytes.size());

  std::vector<endtoend::KeyPress> presses;
  for (endtoend::KeyPress press : script) {
    press.frame += kLoadFrame;
    presses.push_back(press);
  }
  const endtoend::KeyScript keys(presses, kLoadFrame + kFramesAfterLoad + 100);
  PlayGame(
      [&](std::uint64_t frame) {
        if (frame == kLoadFrame + kFramesAfterLoad) EndTheGame();
        const auto windows = g_Host->Windows();
        if (!windows.empty()) keys.Play(*g_Host, windows.front(), frame);
      },
      [](std::uint64_t frame) {
        if (frame != kLoadFrame) return;
        // The load command of an event that is not parallel.
        EventCommand load, end;
        load.args = {220, 1, kSlot};
        end.args = {-1};
        Game_Interpreter loader;
        loader.StartOwnList({load, end}, -1, -1);
        loader.Run();
      });
  // Keys still held go up before the next input.
  const auto windows = g_Host->Windows();
  if (!windows.empty()) {
    for (const endtoend::KeyPress& press : presses) {
      standin::host::Event up;
      up.type = standin::host::EventType::KeyUp;
      up.window = windows.front();
      up.key = press.key;
      g_Host->InjectEvent(up);
    }
    GameLib::ProcessWindowMessages();
  }
  g_Host->ClearMessageBoxLog();
  return 0;
}
