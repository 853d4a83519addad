// The library's start-up and end on the headless host, the message pump's
// quit and activation paths, the millisecond wait and the clipboard text.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DxArchive_Stream.h"
#include "DxFile.h"
#include "DxGraphicsDispatch.h"
#include "DxLive2DCubism4.h"
#include "DxModel.h"
#include "DxModelMesh.h"
#include "DxMovie.h"
#include "DxSoftImage.h"
#include "DxSound.h"
#include "Library/Model/ModelDrawScene.h"
#include "Library/Window/EachRendererFixture.h"
#include "Library/Window/WindowTestFixture.h"
#include "RuDSyncLoad.h"
#include "Support/FakeClock.h"
#include "Support/Gate.h"
#include "Support/LoaderThreads.h"
#include "Support/TheoraFileWriter.h"
#include "Support/WaveFileWriter.h"
#include "Windows/DxSoundWin.h"
#include "Windows/DxWinAPI.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace {

using namespace GameLib;
using namespace standin;

class LibraryStartupTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetLibrary();
    SetLogOutput(1);
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    TerminateLibrary();
    ResetLibrary();
    d3d11record::Unregister();
    d3d9record::Unregister();
    WindowFixture::TearDown();
  }
  static void ResetLibrary() {
    LibraryStartup_ResetForTests();
    MV1_ResetCoreState();
    Graphics_ResetForTests();
    ArchiveTable_ResetForTests();
    StreamFunctionTable_ResetForTests();
    ResetUser32State();
  }

  // A 640 x 480 full-screen start at `bits` on one 1920 x 1080 display that
  // offers 640 x 480 and its own size, both at 32 bits.
  void AskFullScreenOnA1080Display(int bits) {
    host::DisplayInfo display;
    display.width = 1920;
    display.height = 1080;
    display.modes = {{640, 480, 32, 60}, {1920, 1080, 32, 60}};
    host_.host().SetDisplays({display});
    WindowState.windowMode = 0;
    ScreenModeSettings.scalingModeAsked = 1;
    ScreenModeSettings.scalingModeInEffect = 1;
    ConfigureScreenMode(640, 480, bits, 60);
  }

  static host::Event HostEvent(host::EventType type) {
    host::Event event;
    event.type = type;
    event.window = 0;
    return event;
  }
  // The next start runs on `renderer`: its record device registered and
  // the hardware renderer asked for, or the software renderer.
  static void UseRenderer(const windowtest::RendererParam& renderer) {
    RegisterOnly(renderer);
    ASSERT_EQ(SetUseHardwareRenderer(renderer.device != nullptr ? 1 : 0), 0);
  }
  // Only `renderer`'s record device is there to be found (none for the
  // software renderer).
  static void RegisterOnly(const windowtest::RendererParam& renderer) {
    d3d11record::Unregister();
    d3d9record::Unregister();
    if (renderer.device != nullptr) {
      setenv("STANDIN_GRAPHICS_DEVICE", renderer.device, 1);
      ApplyRecordGraphicsDeviceSetting();
      unsetenv("STANDIN_GRAPHICS_DEVICE");
    }
  }
  // Starts the library on `renderer`.
  static void StartOn(const windowtest::RendererParam& renderer) {
    UseRenderer(renderer);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(IsHardwareRendering() != 0, renderer.device != nullptr);
  }
  host::Event WindowEvent(host::EventType type) {
    host::Event event = HostEvent(type);
    event.window = host_.SingleWindow();
    return event;
  }
};

TEST_F(LibraryStartupTest, StartsAndEndsAgainAndAgain) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(InitializeLibrary(), 0) << round;
    EXPECT_EQ(LibraryRunState.initialized, 1);
    EXPECT_EQ(LibraryRunState.starting, 0);
    EXPECT_EQ(GetLogIndent(), 0);
    EXPECT_EQ(host_.Windows().size(), 1u);
    EXPECT_EQ(GraphicsSetupState.setUp, 1);
    EXPECT_EQ(InputDeviceState.started, 1);
    // The software renderer draws no models: the model types stay unregistered.
    EXPECT_EQ(MV1_Core.started, 0);
    EXPECT_EQ(HandleManagerArray[HandleType_ModelBase].Initialized, 0);
    // No Live2D core library is installed and the software renderer draws
    // no Live2D models: the layer stays stopped and the start goes on.
    EXPECT_EQ(Live2DStarted, 0);
    EXPECT_EQ(SoftImageTypeRegistered, 1);
    EXPECT_TRUE(log_.Contains("ZOvazezの初期化処理開始"));
    EXPECT_TRUE(log_.Contains("ZOvazezの初期化処理終了"));
    // A second start changes nothing and logs nothing.
    const std::string before = log_.Bytes();
    EXPECT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(log_.Bytes(), before);
    EXPECT_EQ(ProcessWindowMessages(), 0);

    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(LibraryRunState.initialized, 0);
    EXPECT_TRUE(host_.Windows().empty());
    EXPECT_EQ(GraphicsSetupState.setUp, 0);
    EXPECT_EQ(InputDeviceState.started, 0);
    EXPECT_EQ(MV1_Core.started, 0);
    EXPECT_EQ(Live2DStarted, 0);
    // Every library block was given back before the memory manager ended.
    EXPECT_TRUE(log_.Contains("Alloc num:0")) << log_.Bytes();
    EXPECT_EQ(TerminateLibrary(), 0);
  }
}

// ---- System DPI awareness at each start -------------------------------------------------------

int g_dpiCalls = 0;
PROCESS_DPI_AWARENESS g_dpiValue = PROCESS_DPI_UNAWARE;
HRESULT WINAPI CountingSetProcessDpiAwareness(PROCESS_DPI_AWARENESS value) {
  ++g_dpiCalls;
  g_dpiValue = value;
  return S_OK;
}
const ProcExport kShcoreExports[] = {
    {"SetProcessDpiAwareness", ToProc(&CountingSetProcessDpiAwareness), ProcTier::Emulated}};
const ModuleDefinition kShcore{u"shcore.dll", kShcoreExports, 1};

TEST_F(LibraryStartupTest, EveryStartAsksForSystemDpiAwarenessAStartAfterAnEndToo) {
  WinAPI_ReleaseFunctions();
  RegisterModule(kShcore);
  g_dpiCalls = 0;
  for (int round = 0; round < 2; ++round) {
    // The table may already be loaded when the start begins (any platform
    // call loads it): the start asks all the same.
    WinAPI_LoadFunctions();
    ASSERT_NE(WinAPIData.SetProcessDpiAwarenessFunc, nullptr);
    const int before = g_dpiCalls;
    ASSERT_EQ(InitializeLibrary(), 0) << round;
    EXPECT_EQ(g_dpiCalls, before + 1) << round;
    EXPECT_EQ(g_dpiValue, PROCESS_SYSTEM_DPI_AWARE);
    ASSERT_EQ(TerminateLibrary(), 0);
  }
  WinAPI_ReleaseFunctions();
  ResetModuleRegistry();
}

// ---- A window position given while the library starts -----------------------------------------

TEST_F(LibraryStartupTest, APositionSetWhileTheLibraryStartsHoldsUntilTheNextSizeApplication) {
  // The message hook sees the window's first message after the window is
  // made, while the rest of the library still starts.
  static int placed = 0;
  placed = 0;
  SetWindowMessageHook([](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    if (placed == 0 && LibraryRunState.starting != 0 && WindowState.creatingWindow == 0 &&
        WindowState.mainWindow != nullptr) {
      placed = 1;
      SetWindowPosition(30, 40);
    }
    return 0;
  });
  ASSERT_EQ(InitializeLibrary(), 0);
  SetWindowMessageHook(nullptr);
  ASSERT_EQ(placed, 1);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &rect));
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(WindowState.positionSet, 1);
  // The first size change after the start places the window there once
  // more and drops the position; the next one centres the window.
  ASSERT_EQ(SetWindowZoomRate(2.0, 2.0), 0);
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &rect));
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(WindowState.positionSet, 0);
  ASSERT_EQ(SetWindowZoomRate(1.5, 1.5), 0);
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &rect));
  EXPECT_NE(rect.left, 30);
  EXPECT_NE(rect.top, 40);
}

// ---- The sound thread ------------------------------------------------------------------------

TEST_F(LibraryStartupTest, WithSeveralProcessorsTheSoundThreadRefillsAStreamWhileTheGameThreadSleeps) {
  ASSERT_EQ(InitializeLibrary(), 0);
  // The start hands the processor count it logged to the sound output.
  const bool several = WindowState.processorCount > 1;
  ASSERT_EQ(Thread_IsValid(&SoundOutputData.SoundThread), several ? 1 : 0);
  if (!several) GTEST_SKIP() << "one logical processor: the message pump refills the streams";

  // Three seconds of stereo sound streamed from memory: a one-second ring,
  // three quarters of it written by the load.
  const testsupport::WaveBytes wave =
      testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 2, 44100, 16)},
                                  {"data", testsupport::WavePcm16(std::vector<std::int16_t>(44100 * 2 * 3, 1000))}});
  SetSoundLoadMode(2);
  const int handle = LoadSoundFromMemoryImage(wave.data(), wave.size(), 3, -1);
  SetSoundLoadMode(0);
  ASSERT_GE(handle, 0);
  CriticalSectionInfo& soundLock = HandleManagerArray[HandleType_Sound].Lock;
  auto writePosition = [&] {
    CRITSECT_LOCK(&soundLock);
    const std::int32_t at = reinterpret_cast<SoundHandleData*>(Handle_GetData(handle))->StreamWritePosition;
    CritSect_Unlock(&soundLock);
    return at;
  };
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  const std::int32_t started = writePosition();

  // From here on no pump runs. The output plays in real time, so the first
  // refill is due within a quarter of a second; each round of the sound
  // thread may bring it, and the bound only keeps a missing thread from
  // holding the test.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < limit) {
    const std::uint64_t rounds = SoundOutput_GetThreadRounds();
    moved = writePosition() != started;
    if (!moved && !SoundOutput_WaitForThreadRounds(rounds + 1, 20000)) break;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(StopSoundHandle(handle, 0), 0);

  // The end stops the thread before the sound system goes.
  EXPECT_EQ(TerminateLibrary(), 0);
  EXPECT_EQ(Thread_IsValid(&SoundOutputData.SoundThread), 0);
  EXPECT_EQ(SoundOutputData.SoundThreadStop, SoundThreadStop_Stopped);
}

// ---- Completing a load job now ----------------------------------------------------------------

testsupport::Gate g_loaderGate;
std::atomic<int> g_blockerRunning{0};
std::atomic<int> g_sawQuit{0};
std::atomic<int> g_quitJobDone{0};

void GatedJob(ASyncLoadData*) {
  g_blockerRunning = 1;
  ASyncLoad_NoteChange();  // tells the serving main thread
  g_loaderGate.Wait();
}

// Ends once the library has seen its window close; only a message pump run
// on the main thread can take that event. The job asks the main thread for
// the flag, so each look follows a round of the main thread's wait.
void WaitForQuitJob(ASyncLoadData*) {
  MainThreadRequest look{};
  look.Function = [](MainThreadRequest*) { return GetQuitFlag(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int quit = 0;
  while (quit == 0 && std::chrono::steady_clock::now() < deadline) quit = ASyncLoad_RequestMainThread(&look);
  g_sawQuit = quit;
  g_quitJobDone = 1;
}

ASyncLoadData* QueuedJob(ASyncLoadFunction function) {
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  if (job == nullptr) return nullptr;
  job->Function = function;
  return ASyncLoad_QueueData(job) == 0 ? job : nullptr;
}

TEST_F(LibraryStartupTest, CompletingAJobNowKeepsTheWindowMessagesFlowingWhileItWaits) {
  g_loaderGate.Close();
  g_blockerRunning = 0;
  g_sawQuit = 0;
  g_quitJobDone = 0;
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(ASyncLoad_SetThreadCount(1), 0);
  // The one allowed loader is kept busy, so the second job stays queued
  // until it is asked for.
  ASSERT_NE(QueuedJob(&GatedJob), nullptr);
  testsupport::ServeLoadersUntil([] { return g_blockerRunning.load() != 0; });
  ASSERT_EQ(g_blockerRunning.load(), 1);
  ASyncLoadData* waiting = QueuedJob(&WaitForQuitJob);
  ASSERT_NE(waiting, nullptr);

  host_.host().InjectEvent(WindowEvent(host::EventType::WindowClose));
  EXPECT_EQ(ASyncLoad_CompleteData(waiting->Index), 0);
  // The wait may end on the quit before the job does; the job's end is
  // told by its leaving the queue.
  testsupport::ServeLoadersUntil([] { return g_quitJobDone.load() != 0; });
  EXPECT_EQ(g_sawQuit.load(), 1);
  g_loaderGate.Open();
}

// ---- Cursor confinement by the pump --------------------------------------------------------------

TEST_F(LibraryStartupTest, ThePumpConfinesTheCursorOnceItLiesInTheAskedRectangle) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const host::WindowId id = host_.SingleWindow();
  const RECT client = WindowState.clientRect;  // on the screen
  WindowPumpStateRecord& pump = WindowState.pump;
  pump.confineRequested = 1;
  pump.confineRect = client;
  struct Case {
    POINT cursor;
    int confined;
  };
  // The rectangle takes its right and bottom edges, not its left and top.
  const Case cases[] = {
      {{client.left, client.top + 10}, 0},
      {{client.left + 10, client.top}, 0},
      {{client.left + 10, client.top + 10}, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetCursorPos(c.cursor.x, c.cursor.y));
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(pump.confined, c.confined) << c.cursor.x << "," << c.cursor.y;
  }
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  EXPECT_EQ(host_.Window(id)->mouseArea, (host::ClientArea{0, 0, width, height}));
  // The cursor cannot leave the rectangle now.
  ASSERT_TRUE(SetCursorPos(client.right + 50, client.bottom + 50));
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, client.right - 1);
  EXPECT_EQ(at.y, client.bottom - 1);
}

TEST_F(LibraryStartupTest, ATwentyFourBitDesktopIsRefusedAndLeavesNothingToEnd) {
  host::DisplayInfo display;
  display.width = 1920;
  display.height = 1080;
  display.bitsPerPixel = 24;
  display.modes = {{1920, 1080, 24, 60}};
  host_.host().SetDisplays({display});
  EXPECT_EQ(InitializeLibrary(), -1);
  EXPECT_TRUE(log_.Contains("ZOvazezは２４ビットカラーモードに対応していません"));
  EXPECT_TRUE(log_.Contains("ZOvazezの初期化処理失敗"));
  EXPECT_EQ(GetLastErrorCode(), 0x1010001);
  EXPECT_EQ(LibraryRunState.initialized, 0);
  EXPECT_EQ(LibraryRunState.starting, 0);
  EXPECT_EQ(GetLogIndent(), 0);
  EXPECT_TRUE(host_.Windows().empty());
  EXPECT_EQ(TerminateLibrary(), 0);

  // A 24-bit screen asked for by the program is refused on any desktop.
  host_.host().SetDisplays({});
  ScreenModeSettings.colorBits = 24;
  EXPECT_EQ(InitializeLibrary(), -1);
}

TEST_F(LibraryStartupTest, AFailedWindowStartEndsWhatWasStarted) {
  // Another program holds the window class.
  const std::string path = window::LockFilePathForClass(u"D123987X");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(InitializeLibrary(), -1);
  EXPECT_EQ(LibraryRunState.initialized, 0);
  EXPECT_EQ(LibraryRunState.starting, 0);
  EXPECT_EQ(GetLogIndent(), 0);
  EXPECT_EQ(GraphicsSetupState.setUp, 0);
  EXPECT_TRUE(host_.Windows().empty());
  close(fd);
  // The next start goes through.
  EXPECT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(host_.Windows().size(), 1u);
}

TEST_F(LibraryStartupTest, ClosingTheWindowMakesEveryPumpPassReportTheEnd) {
  ASSERT_EQ(InitializeLibrary(), 0);
  host_.host().InjectEvent(WindowEvent(host::EventType::WindowClose));
  int result = 0;
  for (int i = 0; i < 10 && result == 0; ++i) result = ProcessWindowMessages();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(WindowState.pump.quit, 1);
  EXPECT_EQ(GetQuitFlag(), 1);
  EXPECT_EQ(ProcessWindowMessages(), -1);
  EXPECT_EQ(TerminateLibrary(), 0);
  EXPECT_TRUE(host_.Windows().empty());
  // The quit of one run does not reach the next.
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GetQuitFlag(), 0);
  EXPECT_EQ(ProcessWindowMessages(), 0);
}

// A quit the program asks for itself (its own quit message, or the quit
// flag) ends the run without the window being closed first: the end still
// destroys the window and unregisters its class, so that every later start
// registers it again and runs.
TEST_F(LibraryStartupTest, AStartAfterAQuitTheProgramAskedForRuns) {
  struct Way {
    const char* name;
    void (*quit)();
  };
  const Way ways[] = {
      {"PostQuitMessage", [] { PostQuitMessage(0); }},
      {"SetQuitFlag", [] { SetQuitFlag(); }},
  };
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    SCOPED_TRACE(renderer.name);
    for (const Way& way : ways) {
      // The end takes one road whatever asked for the quit: the devices
      // run the first way only (each start of a device costs seconds).
      if (renderer.device != nullptr && &way != &ways[0]) continue;
      SCOPED_TRACE(way.name);
      StartOn(renderer);
      way.quit();
      EXPECT_EQ(ProcessWindowMessages(), -1);
      EXPECT_EQ(TerminateLibrary(), 0);
      EXPECT_TRUE(host_.Windows().empty());
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        StartOn(renderer);
        // A class left registered makes the registration fail, which sets
        // the quit flag.
        EXPECT_EQ(GetQuitFlag(), 0);
        EXPECT_EQ(ProcessWindowMessages(), 0);
        EXPECT_EQ(TerminateLibrary(), 0);
      }
    }
  }
  UseRenderer(windowtest::kEveryRenderer[0]);
}

// A window minimised and brought back, by each road a program or the user
// takes, is neither minimised nor inactive for the library afterwards, so
// that its waits for an active window end; one minimised from maximised
// comes back maximised.
TEST_F(LibraryStartupTest, AWindowBroughtBackFromMinimisedIsActiveAgain) {
  struct Road {
    const char* name;
    bool maximisedFirst;
    void (*back)(HWND);
    int maximisedAfter;
  };
  const Road roads[] = {
      {"SW_RESTORE", false, [](HWND w) { ShowWindow(w, SW_RESTORE); }, 0},
      {"SC_RESTORE", false, [](HWND w) { SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0); }, 0},
      {"SW_SHOWNORMAL", false, [](HWND w) { ShowWindow(w, SW_SHOWNORMAL); }, 0},
      {"SW_SHOWMAXIMIZED", false, [](HWND w) { ShowWindow(w, SW_SHOWMAXIMIZED); }, 1},
      {"SW_RESTORE from maximised", true, [](HWND w) { ShowWindow(w, SW_RESTORE); }, 1},
      {"SC_RESTORE from maximised", true, [](HWND w) { SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0); }, 1},
  };
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    for (const Road& road : roads) {
      // The devices take a road back from each state.
      if (renderer.device != nullptr && &road != &roads[0] && &road != &roads[5]) continue;
      SCOPED_TRACE(std::string(renderer.name) + ", " + road.name);
      StartOn(renderer);
      const HWND window = GetMainWindowHandle();
      if (road.maximisedFirst) {
        ASSERT_EQ(SetWindowResizable(1, 1), 0);
        ShowWindow(window, SW_SHOWMAXIMIZED);
        EXPECT_EQ(ProcessWindowMessages(), 0);
        ASSERT_EQ(WindowState.maximized, 1);
      }
      ShowWindow(window, SW_MINIMIZE);
      EXPECT_EQ(WindowState.minimized, 1);
      EXPECT_EQ(NeedsActiveWait(), 1);
      road.back(window);
      // Checked before the pump, which would wait for ever for a window the
      // library still holds minimised.
      ASSERT_EQ(WindowState.minimized, 0);
      EXPECT_EQ(ProcessWindowMessages(), 0);
      EXPECT_EQ(WindowState.active, 1);
      EXPECT_EQ(NeedsActiveWait(), 0);
      EXPECT_EQ(WindowState.maximized, road.maximisedAfter);
      EXPECT_EQ(WaitUntilActive(), 0);
      // A graph is made, drawn and shown, each after a wait for the window.
      const int graph = CreateDrawableGraph(8, 8, 0);
      EXPECT_GT(graph, 0);
      EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
      EXPECT_EQ(PresentFrame(), 0);
      EXPECT_EQ(TerminateLibrary(), 0);
    }
  }
  UseRenderer(windowtest::kEveryRenderer[0]);
}

ASyncLoadData* QueuedJob(ASyncLoadFunction function);

// A loader's job that gives the window its focus back through a request to
// the main thread: the pump serves such requests while it waits, so the
// focus comes back while the pump waits for it.
host::HeadlessHost* g_focusHost = nullptr;
host::Event g_focusGained;
std::atomic<int> g_focusJobDone{0};

void GiveTheFocusBackJob(ASyncLoadData*) {
  MainThreadRequest give{};
  give.Function = [](MainThreadRequest*) {
    g_focusHost->InjectEvent(g_focusGained);
    return 1;
  };
  ASyncLoad_RequestMainThread(&give);
  g_focusJobDone = 1;
}

TEST_F(LibraryStartupTest, AnInactiveWindowWaitsInThePumpUntilItIsActiveAgain) {
  ASSERT_EQ(InitializeLibrary(), 0);
  host_.host().InjectEvent(WindowEvent(host::EventType::FocusLost));
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(WindowState.active, 0);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 1);

  // The next pass waits until the focus comes back from another thread,
  // repainting the window once meanwhile when a repaint is asked for.
  WindowState.pump.redrawRequested = 1;
  WindowState.pump.lastRedrawTime = GetMilliSecondCount() - 100;
  const int redraws = GraphicsWindowLink.redraws;
  ASSERT_EQ(ASyncLoad_SetThreadCount(1), 0);
  g_focusHost = &host_.host();
  g_focusGained = WindowEvent(host::EventType::FocusGained);
  g_focusJobDone = 0;
  ASSERT_NE(QueuedJob(&GiveTheFocusBackJob), nullptr);
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_TRUE(testsupport::ServeLoadersUntil([] { return g_focusJobDone.load() != 0; }));
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(WindowState.pump.waited, 1);
  EXPECT_EQ(GraphicsWindowLink.redraws, redraws + 1);
  EXPECT_EQ(WindowState.pump.redrawRequested, 0);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 0);

  // Running in the background, an inactive window does not hold the pump.
  SetRunInBackground(1);
  host_.host().InjectEvent(WindowEvent(host::EventType::FocusLost));
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(WindowState.active, 0);
  EXPECT_EQ(ProcessWindowMessages(), 0);
}

TEST_F(LibraryStartupTest, ShortWaitsDoNotPumpLongerOnesDoAndTheEndCutsThemShort) {
  ASSERT_EQ(InitializeLibrary(), 0);
  auto pending = [] {
    MSG msg{};
    return WinAPI_PeekMessage(&msg, WindowState.mainWindow, WM_USER, WM_USER, PM_NOREMOVE) != 0;
  };
  WinAPI_PostMessage(WindowState.mainWindow, WM_USER, 0, 0);
  EXPECT_EQ(WaitMilliSeconds(3), 0);
  EXPECT_TRUE(pending());
  EXPECT_EQ(WaitMilliSeconds(20), 0);
  EXPECT_FALSE(pending());
  // Once the program is to end, a long wait returns at its first pump pass.
  SetQuitFlag();
  EXPECT_EQ(WaitMilliSeconds(3'600'000), 0);
}

TEST_F(LibraryStartupTest, ClipboardText) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GetClipboardText(nullptr), -1);  // empty clipboard
  EXPECT_EQ(SetClipboardText(u"コピー"), 0);
  EXPECT_EQ(host_.host().GetClipboardText(), std::optional<std::u16string>(u"コピー"));
  EXPECT_EQ(GetClipboardText(nullptr), 3 * 2 + 2 + 1);  // the block's bytes, terminator included, + 1
  char16_t buffer[16] = {};
  EXPECT_EQ(GetClipboardText(buffer), 0);
  EXPECT_EQ(std::u16string(buffer), u"コピー");
  // The bounded form copies whole units and a terminator within the bytes
  // given; a size without room for the terminator writes nothing.
  struct Bounded {
    std::size_t bytes;
    int result;
    std::u16string text;
  };
  const Bounded bounded[] = {
      {32, 0, u"コピー"}, {8, 0, u"コピー"}, {7, 0, u"コピ"}, {6, 0, u"コピ"}, {2, 0, u""}, {1, -1, u""}, {0, -1, u""},
  };
  for (const Bounded& b : bounded) {
    char16_t out[24];
    std::fill(std::begin(out), std::end(out), u'?');
    EXPECT_EQ(GetClipboardText(out, b.bytes), b.result) << b.bytes;
    if (b.result == 0) EXPECT_EQ(std::u16string(out), b.text) << b.bytes;
    // Nothing is written past the size.
    EXPECT_TRUE(std::all_of(out + b.bytes / 2, std::end(out), [](char16_t u) { return u == u'?'; })) << b.bytes;
  }

  // While another thread holds the clipboard both calls fail, and the text
  // stays as it was.
  std::thread([] { OpenClipboard(nullptr); }).join();
  EXPECT_EQ(SetClipboardText(u"other"), -1);
  EXPECT_EQ(GetClipboardText(buffer), -1);
  EXPECT_EQ(host_.host().GetClipboardText(), std::optional<std::u16string>(u"コピー"));
  ResetUser32State();

  // Empty text is text: a terminator's two bytes + 1, and "" read back.
  EXPECT_EQ(SetClipboardText(u""), 0);
  EXPECT_EQ(GetClipboardText(nullptr), 3);
  std::fill(std::begin(buffer), std::end(buffer), u'?');
  EXPECT_EQ(GetClipboardText(buffer), 0);
  EXPECT_EQ(std::u16string(buffer), u"");
  // Emptied, it holds no text again.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardText(nullptr), -1);
}

TEST_F(LibraryStartupTest, ThePumpCarriesOutTheAskedModeToggleAndTurnsAwayNestedCalls) {
  ASSERT_EQ(InitializeLibrary(), 0);
  static int calls = 0;
  static void* seen = nullptr;
  calls = 0;
  int parameter = 0;
  WindowPumpStateRecord& pump = WindowState.pump;
  pump.modeChangeCallback = [](void* p) {
    ++calls;
    seen = p;
  };
  pump.modeChangeParameter = &parameter;
  // Asked for but not allowed: nothing happens.
  pump.modeTogglePending = 1;
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(pump.modeTogglePending, 1);
  EXPECT_EQ(calls, 0);
  pump.modeToggleAllowed = 1;
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(pump.modeTogglePending, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &parameter);
  EXPECT_EQ(GetWindowModeFlag(), 0);  // from window mode to full screen
  pump.modeChangeCallback = nullptr;

  // A pump call from inside the pump's key-input step returns at once and
  // leaves the messages for the outer call.
  WinAPI_PostMessage(WindowState.mainWindow, WM_USER, 0, 0);
  LibraryRunState.pumpReentered = 1;
  EXPECT_EQ(ProcessWindowMessagesCore(), 0);
  MSG msg{};
  EXPECT_TRUE(WinAPI_PeekMessage(&msg, WindowState.mainWindow, WM_USER, WM_USER, PM_NOREMOVE));
  LibraryRunState.pumpReentered = 0;
  EXPECT_EQ(ProcessWindowMessagesCore(), 0);
  EXPECT_FALSE(WinAPI_PeekMessage(&msg, WindowState.mainWindow, WM_USER, WM_USER, PM_NOREMOVE));
}

TEST_F(LibraryStartupTest, AFullScreenModeTheDisplayLacksFallsBackTo32Bits) {
  AskFullScreenOnA1080Display(16);
  InitializeLibrary();
  EXPECT_TRUE(log_.Contains("設定されている画面設定 640x480 16bit color"));
  EXPECT_TRUE(log_.Contains("対応している画面モードなし"));
  EXPECT_TRUE(log_.Contains("設定されている画面設定 640x480 32bit color"));
  EXPECT_EQ(ScreenModeSettings.colorBits, 32);
  EXPECT_EQ(ScreenModeSettings.refreshRate, 60);
}

// A display of today offers no 16-bit mode at all: a full screen asked at
// 16 bits (or at no depth, which counts as 16) starts at the display's 32
// bits at every size, on every renderer, and so does every later change
// of the screen mode or of the window mode at such a depth. (Where the
// software renderer stands in for a device asked for, a 16-bit display
// mode was refused and the start failed.)
TEST_F(LibraryStartupTest, A16BitFullScreenTheDisplayLacksRunsAt32BitsAtEverySize) {
  host::DisplayInfo display;
  display.width = 1920;
  display.height = 1080;
  display.modes = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}, {1920, 1080, 32, 60}};
  struct Size {
    int width, height, bits;
  };
  const Size starts[] = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {1920, 1080, 16}, {800, 600, 0}};
  // The renderers, and the player's own start: the hardware renderer asked
  // for where no device is, which falls back to software.
  const windowtest::RendererParam renderers[] = {windowtest::kEveryRenderer[0], windowtest::kEveryRenderer[1],
                                                  windowtest::kEveryRenderer[2], {"no_device", nullptr}};
  // The Direct3D 9 adapter lists the same modes as the display.
  const auto startOn = [&](const windowtest::RendererParam& renderer) {
    UseRenderer(renderer);
    if (std::string(renderer.name) == "no_device") ASSERT_EQ(SetUseHardwareRenderer(1), 0);
    if (renderer.device != nullptr && std::string(renderer.device) == "record-d3d9") {
      d3d9record::Options options = d3d9record::DefaultOptions();
      options.keepJournal = false;
      options.displayMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
      options.modes.clear();
      for (const host::DisplayMode& mode : display.modes)
        options.modes.push_back({static_cast<UINT>(mode.width), static_cast<UINT>(mode.height), 60, D3DFMT_X8R8G8B8});
      d3d9record::Register(options);
    }
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(IsHardwareRendering() != 0, renderer.device != nullptr);
  };
  for (const windowtest::RendererParam& renderer : renderers) {
    for (const Size& size : starts) {
      SCOPED_TRACE(std::string(renderer.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                   "x" + std::to_string(size.bits));
      host_.host().SetDisplays({display});
      ASSERT_EQ(ChangeWindowMode(0), 0);
      ASSERT_EQ(SetFullscreenScalingMode(1), 0);
      ASSERT_EQ(ConfigureScreenMode(size.width, size.height, size.bits, 60), 0);
      startOn(renderer);
      if (HasFatalFailure()) return;
      EXPECT_EQ(IsExclusiveFullScreen(), 1);
      EXPECT_EQ(GetScreenColorBits(), 32);
      int width = 0, height = 0;
      GetMainScreenSize(&width, &height);
      EXPECT_EQ(width, size.width);
      EXPECT_EQ(height, size.height);
      EXPECT_EQ(TerminateLibrary(), 0);
      ResetLibrary();
      WindowState.windowMode = 1;
    }

    // Started in a window at 32 bits: a change to a 16-bit mode in full
    // screen, and a toggle to full screen from a 16-bit window.
    SCOPED_TRACE(renderer.name);
    host_.host().SetDisplays({display});
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(SetFullscreenScalingMode(1), 0);
    ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 60), 0);
    startOn(renderer);
    if (HasFatalFailure()) return;
    for (const Size& size : {Size{800, 600, 16}, Size{1024, 768, 16}, Size{640, 480, 16}}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
      EXPECT_EQ(ConfigureScreenMode(size.width, size.height, size.bits, 60), 0);
      EXPECT_EQ(GraphicsSetupState.setUp, 1);
      EXPECT_EQ(GetScreenColorBits(), 32);
      int width = 0, height = 0;
      GetMainScreenSize(&width, &height);
      EXPECT_EQ(width, size.width);
      EXPECT_EQ(height, size.height);
    }
    // A device may keep the desktop's depth in a window.
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ConfigureScreenMode(800, 600, 16, 60);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(IsExclusiveFullScreen(), 1);
    EXPECT_EQ(GraphicsSetupState.setUp, 1);
    EXPECT_EQ(GetScreenColorBits(), 32);
    EXPECT_EQ(TerminateLibrary(), 0);
    ResetLibrary();
    WindowState.windowMode = 1;
  }
  UseRenderer(windowtest::kEveryRenderer[0]);
}

// A looping movie whose graph was not drawn past its end is paused by the
// window's deactivation. The pause's update finds the wrap and starts the
// sound track again from its top, and that start must not wait for the
// window to come back: it cannot while the deactivation is being handled.
TEST_F(LibraryStartupTest, ADeactivationPausesALoopingMoviePastItsEndWithoutWaitingForTheWindow) {
  testsupport::FakeClock clock;
  clock.SleepOnOtherThreadsForReal();
  ASSERT_EQ(InitializeLibrary(), 0);
  testsupport::TheoraMovieSpec described;
  described.Width = 32;
  described.Height = 16;
  described.Frames = 4;
  described.SoundSeconds = 0.1;
  const std::vector<std::uint8_t> movie = testsupport::BuildTheoraMovie(described);
  const std::string path = log_.Folder() + "/loop.ogv";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
  const int graph = LoadGraphFromFile(path.c_str());
  ASSERT_GT(graph, 0);
  ASSERT_EQ(PlayGraphMovie(graph, 1 | kMoviePlayLoopBit, 0), 0);
  // Drawn on the last of its four frames at 30 a second, then left past
  // the end.
  clock.AdvanceMilliseconds(110);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  clock.AdvanceMilliseconds(100);
  const HWND window = GetMainWindowHandle();
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(WindowState.active, 0);
  EXPECT_EQ(GetGraphMovieState(graph), 1);
  ShowWindow(window, SW_RESTORE);
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(GetGraphMovieState(graph), 1);
  EXPECT_EQ(PauseGraphMovie(graph, 0), 0);
}

// A thread that waits for the window-access lock while the library ends
// gets it once its holder lets go: the end leaves the lock in place.
TEST_F(LibraryStartupTest, AThreadWaitingForTheWindowLockGetsItAfterTheLibraryEnds) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(LockWindowAccess(), 0);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    LockWindowAccess();
    got = true;
    UnlockWindowAccess();
  });
  while (GetWindowAccessQueueLength() != 1) std::this_thread::yield();
  EXPECT_EQ(TerminateLibrary(), 0);
  EXPECT_EQ(GetWindowAccessQueueLength(), 1);
  EXPECT_FALSE(got);
  UnlockWindowAccess();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(GetWindowAccessQueueLength(), 0);
  // The next start-up takes the same lock again.
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(TerminateLibrary(), 0);
}

// The start-up in exclusive full screen brings the window to the front and
// puts it above the others again, even when it lost that place on its way
// (here taken away as the window is created).
TEST_F(LibraryStartupTest, AnExclusiveFullScreenStartLeavesTheWindowTopMost) {
  SetWindowMessageHook([](HWND window, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_CREATE) SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    return 0;
  });
  AskFullScreenOnA1080Display(32);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(IsExclusiveFullScreen(), 1);
  const auto info = window::GetWindowInfo(WindowState.mainWindow);
  ASSERT_TRUE(info.has_value());
  EXPECT_NE(info->exStyle & WS_EX_TOPMOST, 0u);
  EXPECT_TRUE(info->active);
  SetWindowMessageHook(nullptr);
}

TEST_F(LibraryStartupTest, AFatalErrorLogsItsTextEndsTheLibraryAndExitsWithMinusOne) {
  // Forked in place, so that the child writes to this test's log folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        InitializeLibrary();
        ErrorExitFormatUTF16(u"fatal error %d", 7);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(log_.Contains("fatal error 7"));
}

// The Live2D layer opens the shader pack of the back end that runs. A mode
// change that restarts the graphics on another back end (Direct3D 11 now
// refused, Direct3D 9 taken) or on the software renderer leaves the layer
// with the pack of the back end that runs then, or none.
TEST_F(LibraryStartupTest, TheLive2DShaderPackFollowsTheBackEndAModeChangeStarts) {
  char pattern[] = "/tmp/live2d-startup-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  std::filesystem::copy_file(std::string(PLAYER_LIVE2D_STUB_DIR) + "/Live2DCoreStub_full.so",
                             folder + "/Live2DCubismCore.dll");
  SetExecutablePathForTesting(folder + "/Game.exe");
  d3d11record::Register();
  d3d9record::Register();
  d3d9record::RegisterDirectDraw();
  ASSERT_EQ(SetUseHardwareRenderer(1), 0);
  ASSERT_EQ(ConfigureScreenMode(64, 48, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D11);
  ASSERT_EQ(Live2DStarted, 1);
  const auto packApi = [] {
    Live2DShaderToken token;
    return Live2D_ReadShaderToken("Live2D_Normal.vso", &token) ? static_cast<int>(token.api) : 0;
  };
  EXPECT_EQ(packApi(), 11);
  // A model made before the change goes with the device objects; one made
  // after it starts from the defaults again.
  int handle = Handle_Add(HandleType_Live2DModel, 0, -1);
  ASSERT_NE(handle, -1);
  auto* record = reinterpret_cast<Live2DModelHandleData*>(Handle_GetData(handle));
  record->scale[0] = 3.0f;
  record->model = ::new (DXALLOC(sizeof(Live2DFrameworkModel))) Live2DFrameworkModel();

  d3d11record::Options refusing;
  refusing.failCreateDevice = true;
  d3d11record::Register(refusing);
  ASSERT_EQ(ConfigureScreenMode(80, 60, 32, 0), 0);
  ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D9);
  EXPECT_EQ(Live2DStarted, 1);
  EXPECT_EQ(packApi(), 9);
  EXPECT_EQ(Handle_GetData(handle), nullptr);
  handle = Handle_Add(HandleType_Live2DModel, 0, -1);
  record = reinterpret_cast<Live2DModelHandleData*>(Handle_GetData(handle));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->scale[0], 1.0f);
  EXPECT_EQ(record->model, nullptr);

  d3d9record::Unregister();
  d3d11record::Unregister();
  ASSERT_EQ(ConfigureScreenMode(64, 48, 32, 0), 0);
  ASSERT_EQ(GraphicsApiSelector, kGraphicsApiNone);
  EXPECT_EQ(packApi(), 0);

  EXPECT_EQ(TerminateLibrary(), 0);
  EXPECT_EQ(Live2DStarted, 0);
  d3d9record::UnregisterDirectDraw();
  SetExecutablePathForTesting("");
  std::filesystem::remove_all(folder);
}

// What the model layer gives on the back end the graphics run on: whether
// its handle types take models, and for a model made there what its buffer
// set-up and a draw of its mesh return, whether the draw reached the device
// and what it gave the device (its vertices and vertex-shader constants).
struct ModelLayerRun {
  bool takesModels = false;
  int setup = -2, draw = -2;
  bool drawn = false;
  std::vector<std::uint8_t> vertices, constants;
  bool operator==(const ModelLayerRun&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ModelLayerRun& r) {
  return out << "{takes " << r.takesModels << ", setup " << r.setup << ", draw " << r.draw << ", drawn " << r.drawn
             << ", " << r.vertices.size() << " vertex bytes, " << r.constants.size() << " constant bytes}";
}

// Makes `scene` as a model (when the types take one) and draws it; the
// handles stay for the library to delete.
ModelLayerRun RunAModel(modeltest::ModelScene& scene) {
  ModelLayerRun run;
  const int probe = Handle_Add(HandleType_ModelBase, 0, -1);
  run.takesModels = probe != -1;
  if (!run.takesModels) return run;
  Handle_Delete(probe);
  scene.Build(ModelTriangleList_Rigid);
  scene.Attach();
  run.setup = MV1_SetupBaseVertexBuffers(scene.baseHandle, 0);
  const std::uint64_t d3d9Before = d3d9record::GetRecord().drawCount;
  const std::uint64_t d3d11Before = d3d11record::GetRecord().drawCount;
  MV1_BeginModelDraw(scene.model);
  run.draw = MV1_DrawMesh(&scene.mesh, -1);
  MV1_EndModelDraw();
  const auto append = [&run](const void* data, std::size_t bytes) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    run.constants.insert(run.constants.end(), at, at + bytes);
  };
  if (d3d9record::GetRecord().drawCount > d3d9Before) {
    const d3d9record::Record& record = d3d9record::GetRecord();
    run.vertices = record.draws.back().vertices;
    append(record.floatConstants[0].data(), record.floatConstants[0].size() * sizeof(float));
  } else if (d3d11record::GetRecord().drawCount > d3d11Before) {
    const d3d11record::Record& record = d3d11record::GetRecord();
    run.vertices = record.draws.back().vertices;
    for (const auto& slot : record.constants[0]) append(slot.data(), slot.size());
  }
  run.drawn = !run.vertices.empty();
  return run;
}

// A mode change that restarts the graphics on another back end leaves the
// model layer as a library started on that back end has it: models made
// and drawn on a device, none taken on the software renderer. The models
// of the old back end go with its device, their buffers released through
// it.
TEST_F(LibraryStartupTest, TheModelLayerFollowsTheBackEndAModeChangeStarts) {
  const windowtest::RendererParam d3d11 = windowtest::kEveryRenderer[1], d3d9 = windowtest::kEveryRenderer[2],
                                  software = windowtest::kEveryRenderer[0];
  const std::pair<windowtest::RendererParam, windowtest::RendererParam> changes[] = {
      {d3d11, d3d9}, {d3d9, d3d11}, {d3d11, software}, {d3d9, software}, {software, d3d11}, {software, d3d9}};
  for (const auto& [from, to] : changes) {
    SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
    modeltest::ModelScene onFresh, onOld, onNew;
    ASSERT_EQ(ConfigureScreenMode(80, 60, 32, 0), 0);
    ASSERT_NO_FATAL_FAILURE(StartOn(to));
    const ModelLayerRun fresh = RunAModel(onFresh);
    ASSERT_EQ(TerminateLibrary(), 0);
    ResetLibrary();

    // The hardware renderer is asked for; the record device registered
    // (or none) decides where each start lands.
    RegisterOnly(from);
    ASSERT_EQ(SetUseHardwareRenderer(1), 0);
    ASSERT_EQ(ConfigureScreenMode(64, 48, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(IsHardwareRendering() != 0, from.device != nullptr);
    ASSERT_EQ(RunAModel(onOld).takesModels, from.device != nullptr);
    RegisterOnly(to);
    ASSERT_EQ(ConfigureScreenMode(80, 60, 32, 0), 0);
    ASSERT_EQ(IsHardwareRendering() != 0, to.device != nullptr);
    EXPECT_EQ(MV1_GetModelBase(onOld.baseHandle), nullptr);
    EXPECT_EQ(MV1_GetModel(onOld.modelHandle), nullptr);
    if (from.device == d3d11.device) EXPECT_EQ(d3d11record::LiveObjects(), 0);
    if (from.device == d3d9.device) EXPECT_EQ(d3d9record::LiveObjects(), 0);
    EXPECT_EQ(RunAModel(onNew), fresh);
    ASSERT_EQ(TerminateLibrary(), 0);
    ResetLibrary();
  }
}

}  // namespace
