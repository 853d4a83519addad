// Fixtures of the frame and error-report tests: every runtime global the
// frame touches back to its start, a folder of the test's own as the
// current folder (the error log is written there), and, for tests that
// need a screen, the library started on the headless host.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DxArchive_Stream.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxLive2DCubism4.h"
#include "DxModel.h"
#include "Library/Window/WindowTestFixture.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/ReplayState.h"
#include "Support/FakeClock.h"
#include "Windows/DxWinAPI.h"
#include "standin/user32.h"

namespace shelltest {

// Every graph handle the library holds now, its own internal graphs too.
inline std::vector<int> LiveGraphHandles() {
  const GameLib::HandleManager& manager = GameLib::HandleManagerArray[GameLib::HandleType_Graph];
  std::vector<int> handles;
  if (manager.Initialized == 0 || manager.Table == nullptr || manager.Num == 0) return handles;
  for (int i = manager.AreaMin; i <= manager.AreaMax; ++i)
    if (manager.Table[i] != nullptr) handles.push_back(manager.Table[i]->Handle);
  return handles;
}

// Whether `graph` names a graph of the library now.
inline bool IsLiveGraph(int graph) {
  int width = 0, height = 0;
  return graph > 0 && GameLib::GetGraphSize(graph, &width, &height) == 0;
}

// A graphics object of the runtime that forwards to the library and counts
// deletes of numbers that name no graph any more.
class StaleDeleteCounter final : public GameRuntime::TextGraphics {
 public:
  int DeleteGraph(int graph) override {
    if (graph > 0 && !IsLiveGraph(graph)) ++staleDeletes;
    return TextGraphics::DeleteGraph(graph);
  }
  int staleDeletes = 0;
};

inline void ResetRuntime() {
  GameRuntime::MessageLanguage_Reset();
  GameRuntime::MessageCatalog_Reset();
  GameRuntime::ErrorReport_Reset();
  GameRuntime::BasicSettings_ResetForTests();
  GameRuntime::CommonEvents_ResetForTests();
  GameRuntime::CommonEventNames_ResetForTests();
  GameRuntime::Databases_ResetForTests();
  GameRuntime::GameMap_ResetForTests();
  GameRuntime::FrameTiming_ResetForTests();
  GameRuntime::FrameCounters_ResetForTests();
  GameRuntime::IniSettings_ResetForTests();
  GameRuntime::ReplayState_ResetForTests();
  GameRuntime::GameInput_ResetForTests();
  GameRuntime::SystemState_ResetForTests();
  GameRuntime::Interpreter_ResetForTests();
  GameRuntime::DebugText_ResetForTests();
  // The screen fixtures end the library after each test, which deletes every
  // font: the cache must not hand the next test those dead handles.
  GameRuntime::FontCache_ResetForTests();
  // So must the graphic cache: an image an earlier test loaded under the
  // same name would be found there, its graph gone.
  GameRuntime::GraphicCache_ResetForTests();
  // Ending the library drops its mask screen too: a screen mode change in
  // an earlier test leaves the runtime's note that it made one.
  GameRuntime::ScreenMask_ResetForTests();
  GameRuntime::g_Shell = GameRuntime::ShellGlobals{};
  GameRuntime::g_Shell.windowWidth = 640;
  GameRuntime::g_Shell.windowHeight = 480;
  GameRuntime::InterpreterStepCount = 0;
  GameRuntime::ResetLiveVariables();
}

// The current folder is a fresh folder of the test while it runs.
class ScopedCurrentFolder {
 public:
  ScopedCurrentFolder() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/shell-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = made != nullptr ? made : "/tmp";
    std::filesystem::current_path(folder_);
  }
  ~ScopedCurrentFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRuntime(); }
  void TearDown() override { ResetRuntime(); }

  ScopedCurrentFolder folder_;
};

// The frame's clock for tests: a time of its own, apart from the fake host
// clock (a clock whose sleeps on other threads move it would be moved by
// the library's threads whenever they sleep). Waits move both
// on (so that the library reads the keyboard anew), each pump runs the
// library's message pump (so that injected host events arrive) and takes
// 10 µs, and `onWait` lets a test act between the polls of a modal wait.
class ScriptedFrameClock final : public GameRuntime::Game_FrameClock {
 public:
  explicit ScriptedFrameClock(testsupport::FakeClock& fake) : fake_(fake) {}
  // 31 bits, as the library's millisecond count has.
  std::int32_t Milliseconds() override { return static_cast<std::int32_t>((nowUs_ / 1'000) & 0x7FFFFFFF); }
  std::uint64_t Microseconds() override { return nowUs_; }
  void WaitMilliseconds(std::int32_t milliseconds) override {
    ++waits;
    nowUs_ += static_cast<std::uint64_t>(milliseconds) * 1'000;
    fake_.AdvanceMilliseconds(static_cast<std::uint64_t>(milliseconds));
    if (onWait) onWait(waits);
  }
  std::int32_t PumpMessages() override {
    nowUs_ += 10;
    return GameLib::ProcessWindowMessages();
  }

  // Time that the code under test takes.
  void Spend(std::uint64_t microseconds) { nowUs_ += microseconds; }

  std::int32_t waits = 0;
  std::function<void(std::int32_t)> onWait;

 private:
  testsupport::FakeClock& fake_;
  std::uint64_t nowUs_ = 1'000'000;
};

// The library started on the headless host with a 640 x 480 window.
class ShellScreenTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The library's sound threads pace themselves on the real clock; only
    // the test moves this one.
    clock_.SleepOnOtherThreadsForReal();
    ResetLibrary();
    ResetRuntime();
    GameLib::WindowState.windowMode = 1;
    GameLib::ConfigureScreenMode(640, 480, 32, 60);
    // The game runs on while its window is not in front, as the shell sets.
    GameLib::SetRunInBackground(1);
    ASSERT_EQ(GameLib::InitializeLibrary(), 0);
    // The game draws on the back screen and shows it at each flip; drawing
    // on the front screen would add the window's timed repaints.
    GameLib::SelectDrawTarget(GameLib::DX_SCREEN_BACK);
    hostWindow_ = host_.SingleWindow();
  }
  void TearDown() override {
    GameRuntime::ErrorReport_SetClock(nullptr);
    GameLib::TerminateLibrary();
    ResetLibrary();
    ResetRuntime();
    WindowFixture::TearDown();
  }
  static void ResetLibrary() {
    GameLib::LibraryStartup_ResetForTests();
    GameLib::MV1_ResetCoreState();
    GameLib::Graphics_ResetForTests();
    GameLib::ArchiveTable_ResetForTests();
    GameLib::StreamFunctionTable_ResetForTests();
    standin::ResetUser32State();
  }

  void Inject(standin::host::EventType type, std::uint32_t key = 0) {
    standin::host::Event event;
    event.type = type;
    event.window = hostWindow_;
    event.key = key;
    host_.host().InjectEvent(event);
  }

  testsupport::FakeClock clock_;
  ScriptedFrameClock frameClock_{clock_};
  ScopedCurrentFolder folder_;
  standin::host::WindowId hostWindow_ = standin::host::kNoWindow;
};

}  // namespace shelltest
