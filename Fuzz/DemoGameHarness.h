// What the fuzz targets that play the bundled demo game share: the demo
// copied into the scratch folder and started headless in this process (with
// the library's archive probing off: the demo is a plain folder), the
// game's outer loop run from the current state with a call at each frame's
// start and one before the main interpreter, and the runtime's consistency
// walk before every frame.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DxFile.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "EndToEnd/EndToEndSupport.h"
#include "FuzzSupport.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/Scene.h"
#include "Support/RuntimeWalk.h"
#include "Window/WindowManager.h"
#include "standin/module.h"

namespace demogame {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kKeyZ = standin::host::key::A + 25;  // confirm
inline constexpr std::uint32_t kKeyX = standin::host::key::A + 23;  // cancel and menu

struct Harness {
  standin::host::HeadlessHost* host = nullptr;
  endtoend::SteppedFrameClock* clock = nullptr;
  GameRuntime::Game_Scene* scene = nullptr;
  fs::path root;
};

inline Harness& TheHarness() {
  static Harness harness;
  return harness;
}

// The sounds still playing go before the leak check at exit, as the
// player's own end deletes them; the rest of the game stays up (the static
// records that its end would touch may be gone by then).
inline void EndTheSounds() { GameLib::DeleteAllSoundHandles(); }

// Copies the demo into the scratch folder and starts it headless, with
// saves written plain (so that they mutate well) and nobody at the game:
// error reports go to the terminal, message boxes take their default
// answer at once.
inline void StartDemoGame(const char* demoFolder) {
  Harness& h = TheHarness();
  h.root = fs::path(fuzzsupport::ScratchHostFolder()) / "game";
  fs::create_directories(h.root / "locks");
  fs::copy(fs::path(demoFolder) / "Folder" / "Data", h.root / "Data", fs::copy_options::recursive);
  std::ofstream(h.root / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nSoftModeFlag=1\r\n";
  standin::SetExecutablePathForTesting((h.root / "Game").string());
  standin::window::SetLockFolderForTesting((h.root / "locks").string());
  h.host = new standin::host::HeadlessHost();
  h.host->SetAttended(false);
  h.host->SetMessageBoxScript(
      [](const standin::host::HeadlessHost::MessageBoxRecord&) { return std::optional<int>(); });
  standin::host::SetHostForTesting(h.host);
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  GameRuntime::SaveFile_SetSeedsForTests(std::vector<std::uint8_t>{0, 0, 0});

  const fs::path kept = fs::current_path();
  if (GameRuntime::StartUpGame(nullptr, "") != 0) fuzzsupport::Fail("the demo game does not start");
  // The demo is a plain data folder. With archives on, every file open
  // first probes each folder of its upper-cased full path for an archive,
  // and each probe that misses lists the folder to match the name without
  // regard to case: the shared temp folder above the scratch changes all
  // the time, so its listing was never kept and made up most of an input's
  // time. The archive readers have fuzz targets of their own.
  GameLib::SetUseArchive(0);
  std::atexit(EndTheSounds);
  GameRuntime::LoadDatabases(false);
  GameRuntime::LinkDatabases();
  fs::current_path(kept);
  h.clock = new endtoend::SteppedFrameClock();
  h.scene = new GameRuntime::Game_Scene();
  h.scene->clock = h.clock;
}

// Runs the game's outer loop from where it stands, calling `onFrame` at the
// start of each frame's input step with the frame's number (from 1) and
// `beforeInterpreters` just before the main interpreter runs. The state is
// walked before every frame's input step, that is after the frame before.
template <class OnFrame, class BeforeInterpreters>
void PlayGame(OnFrame onFrame, BeforeInterpreters beforeInterpreters) {
  Harness& h = TheHarness();
  std::uint64_t frame = 0;
  h.scene->stepObserver = [&](const char* step) {
    const std::string_view name(step);
    if (name == "UpdateInput") {
      testsupport::CheckRuntimeState(h.scene, ("before frame " + std::to_string(frame + 1)).c_str());
      onFrame(++frame);
    } else if (name == "MainInterpreter") {
      beforeInterpreters(frame);
    }
  };
  const fs::path kept = fs::current_path();
  fs::current_path(h.root);
  GameRuntime::RunGameLoops(*h.scene);
  fs::current_path(kept);
  h.scene->stepObserver = nullptr;
}

// Ends the game's loops at the end of this frame, as the quit mode does.
inline void EndTheGame() { GameRuntime::RunState().mode = GameRuntime::kGameModeQuit; }

// Plays this frame's key changes into the game's window, when there is one.
inline void PlayKeys(const endtoend::KeyScript& keys, std::uint64_t frame) {
  Harness& h = TheHarness();
  const auto windows = h.host->Windows();
  if (!windows.empty()) keys.Play(*h.host, windows.front(), frame);
}

// Lets the keys of `presses` go up before the next input, and forgets the
// message boxes of this one.
inline void ReleaseKeys(const std::vector<endtoend::KeyPress>& presses) {
  Harness& h = TheHarness();
  const auto windows = h.host->Windows();
  if (!windows.empty()) {
    for (const endtoend::KeyPress& press : presses) {
      standin::host::Event up;
      up.type = standin::host::EventType::KeyUp;
      up.window = windows.front();
      up.key = press.key;
      h.host->InjectEvent(up);
    }
    GameLib::ProcessWindowMessages();
  }
  h.host->ClearMessageBoxLog();
}

// Runs the load command of an event that is not parallel on `slot`.
inline void LoadSlot(std::int32_t slot) {
  GameRuntime::EventCommand load, end;
  load.args = {220, 1, slot};
  end.args = {-1};
  GameRuntime::Game_Interpreter loader;
  loader.StartOwnList({load, end}, -1, -1);
  loader.Run();
}

}  // namespace demogame
