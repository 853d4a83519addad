// The bundled demo game. Start-up: the built player launched headless on
// the demo's data folder until its first presented frame, beside the bare
// launch of a program that does nothing (/bin/true), so that the ratio
// shows what reading the game and drawing its first map costs over the
// process start itself. Frames: the player's frame loop on the demo's
// busiest map, in this process, on the software renderer and on each
// Direct3D record device (started by the stand-in setting, as the player
// is), with each device's frame rate as a ratio of the software one;
// and on the software renderer paced at 60 frames a second, with the
// processor time that costs.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "DxArchive_Stream.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxModel.h"
#include "DxSystem.h"
#include "EndToEnd/EndToEndSupport.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/Scene.h"
#include "Support/WholeGameReset.h"
#include "Window/WindowManager.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "standin/module.h"
#include "standin/user32.h"

#ifdef PLAYER_DEMO_DIR

namespace {

const std::filesystem::path kFolder = std::filesystem::path(PLAYER_DEMO_DIR) / "Folder";

void RunCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  }
}

void BM_DemoStartToFirstFrame(benchmark::State& state) {
  RunCommand(state,
             "cd '" + kFolder.string() +
                 "' && STANDIN_HOST=headless STANDIN_AUDIO=none STANDIN_EXIT_AFTER_FRAMES=1 ./Game > /dev/null 2>&1");
}
BENCHMARK(BM_DemoStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ProcessStartPeer(benchmark::State& state) { RunCommand(state, "/bin/true"); }
BENCHMARK(BM_ProcessStartPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Frames per second of the demo's busiest map: the town as the game starts
// (the most characters, the animated water and the most decorations on
// one screen), drawn by the player's own frame loop in this process on a
// clock that never waits, so every pass updates and draws. Start-up is not
// timed: the first 30 frames settle the map and the next 240 are
// measured; "fps" is frames per second on one core. The argument picks the
// renderer: 0 the software renderer, 1 the Direct3D 11 record device, 2
// the Direct3D 9 one; the device runs also give "vs_software", their frame
// rate over the software run's (run first).
double g_softwareFps = 0.0;

// Asks the game to end as the player closing its window does.
void CloseFirstWindow(standin::host::HeadlessHost& host) {
  const auto windows = host.Windows();
  if (windows.empty()) return;
  standin::host::Event close;
  close.type = standin::host::EventType::WindowClose;
  close.window = windows.front();
  host.InjectEvent(close);
}

void BM_DemoBusiestMapFrames(benchmark::State& state) {
  namespace fs = std::filesystem;
  using namespace GameRuntime;
  const int renderer = static_cast<int>(state.range(0));
  const char* const kDevices[3] = {"", "record-d3d11", "record-d3d9"};
  constexpr std::uint64_t kSettle = 30;
  constexpr std::uint64_t kMeasured = 240;
  const fs::path root = fs::temp_directory_path() / ("demo-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "locks");
  fs::copy(kFolder / "Data", root / "Data", fs::copy_options::recursive);
  {
    // The devices draw only for a game that does not ask for software drawing.
    std::FILE* ini = std::fopen((root / "Game.ini").c_str(), "wb");
    if (ini == nullptr) {
      state.SkipWithError("cannot write Game.ini");
      return;
    }
    std::fputs(renderer == 0 ? "[DEFAULT]\r\nSoftModeFlag=1\r\n" : "[DEFAULT]\r\nSoftModeFlag=0\r\n", ini);
    std::fclose(ini);
  }
  standin::SetExecutablePathForTesting((root / "Game").string());
  standin::window::SetLockFolderForTesting((root / "locks").string());

  double totalSeconds = 0.0;
  for (auto _ : state) {
    standin::host::HeadlessHost host;
    standin::host::ScopedHostForTesting installed(host);
    testsupport::ResetWholeGame();
    standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
    if (renderer != 0) {
      setenv("STANDIN_GRAPHICS_DEVICE", kDevices[renderer], 1);
      standin::ApplyRecordGraphicsDeviceSetting();
      unsetenv("STANDIN_GRAPHICS_DEVICE");
    }
    endtoend::SteppedFrameClock clock;
    std::uint64_t frame = 0;
    std::chrono::steady_clock::time_point begin{};
    double seconds = 0.0;
    bool hardware = false;
    const auto onStep = [&](const char* step) {
      if (std::string_view(step) != "UpdateInput") return;
      ++frame;
      if (frame == kSettle) {
        hardware = GameLib::IsHardwareRendering() != 0;
        begin = std::chrono::steady_clock::now();
      }
      if (frame != kSettle + kMeasured) return;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      CloseFirstWindow(host);
    };
    if (StartUpGame(nullptr, "") == 0) {
      LoadDatabases(false);
      LinkDatabases();
      Game_Scene scene;
      scene.clock = &clock;
      scene.stepObserver = onStep;
      RunGameLoops(scene);
    }
    ShutDownProgram();
    if (renderer == 1) standin::d3d11record::Unregister();
    if (renderer == 2) {
      standin::d3d9record::Unregister();
      standin::d3d9record::UnregisterDirectDraw();
    }
    standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
    testsupport::ResetWholeGame();
    if ((renderer != 0) != hardware) {
      state.SkipWithError("the run did not draw on the renderer asked for");
      break;
    }
    if (seconds <= 0.0) {
      state.SkipWithError("the demo did not reach its measured frames");
      break;
    }
    state.SetIterationTime(seconds);
    totalSeconds += seconds;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kMeasured) * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  if (totalSeconds > 0.0) {
    const double fps = static_cast<double>(kMeasured) * static_cast<double>(state.iterations()) / totalSeconds;
    if (renderer == 0) g_softwareFps = fps;
    if (renderer != 0 && g_softwareFps > 0.0) state.counters["vs_software"] = fps / g_softwareFps;
  }
  standin::window::SetLockFolderForTesting("");
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
BENCHMARK(BM_DemoBusiestMapFrames)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What a paced frame of the demo costs the processor: the same busiest map,
// now on the library's own clocks, so the frame loop sleeps and spins to
// hold 60 frames a second as the player does. Over 120 frames after 30 to
// settle: "cpu_ms_per_frame" is the processor time of the whole process
// (the sound and loader threads included) per frame, "game_cpu_ms_per_frame"
// that of the game thread alone, and the iteration time the wall time per
// frame, which the pacing holds near 16.7 ms.
void BM_DemoPacedCpuPerFrame(benchmark::State& state) {
  namespace fs = std::filesystem;
  using namespace GameRuntime;
  constexpr std::uint64_t kSettle = 30;
  constexpr std::uint64_t kMeasured = 120;
  const fs::path root = fs::temp_directory_path() / ("demo-paced-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "locks");
  fs::copy(kFolder / "Data", root / "Data", fs::copy_options::recursive);
  fs::copy_file(kFolder / "Game.ini", root / "Game.ini");
  standin::SetExecutablePathForTesting((root / "Game").string());
  standin::window::SetLockFolderForTesting((root / "locks").string());

  double processCpu = 0.0, gameCpu = 0.0;
  for (auto _ : state) {
    standin::host::HeadlessHost host;
    standin::host::ScopedHostForTesting installed(host);
    testsupport::ResetWholeGame();
    standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
    std::uint64_t frame = 0;
    std::chrono::steady_clock::time_point begin{};
    double seconds = 0.0, processStart = 0.0, gameStart = 0.0;
    const auto onStep = [&](const char* step) {
      if (std::string_view(step) != "UpdateInput") return;
      ++frame;
      if (frame == kSettle) {
        begin = std::chrono::steady_clock::now();
        processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        gameStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      }
      if (frame != kSettle + kMeasured) return;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      processCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
      gameCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gameStart;
      CloseFirstWindow(host);
    };
    if (StartUpGame(nullptr, "") == 0) {
      LoadDatabases(false);
      LinkDatabases();
      Game_Scene scene;
      scene.stepObserver = onStep;
      RunGameLoops(scene);
    }
    ShutDownProgram();
    standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
    testsupport::ResetWholeGame();
    if (seconds <= 0.0) {
      state.SkipWithError("the demo did not reach its measured frames");
      break;
    }
    state.SetIterationTime(seconds / static_cast<double>(kMeasured));
  }
  const double frames = static_cast<double>(kMeasured) * static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_frame"] = processCpu * 1000.0 / frames;
  state.counters["game_cpu_ms_per_frame"] = gameCpu * 1000.0 / frames;
  standin::window::SetLockFolderForTesting("");
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
BENCHMARK(BM_DemoPacedCpuPerFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

#endif  // PLAYER_DEMO_DIR
