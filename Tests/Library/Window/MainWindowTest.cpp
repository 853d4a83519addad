// The main window's start-up and end on the headless host, the second-start
// refusal through the class lock file, the system information, COM, and the
// display table from a scripted display list.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxChar.h"
#include "DxHandle.h"
#include "DxSystem.h"
#include "Library/Window/WindowTestFixture.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindowFeatures.h"

namespace {

using namespace GameLib;
using namespace standin;

class MainWindowTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    EndMainWindow();
    WindowFixture::TearDown();
  }

  static host::DisplayInfo Display(int x, int y, int width, int height, int dpi) {
    host::DisplayInfo d;
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.dpiX = d.dpiY = dpi;
    d.modes = {{width, height, 32, 60}};
    return d;
  }

  static RECT ClientOf(HWND window) { return window::GetWindowInfo(window)->clientRect; }
};

TEST_F(MainWindowTest, WithoutATitleTheClassIsTheDefaultNameAndTheWindowShowsCentred) {
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(std::u16string(WindowState.className), u"D123987X");
  EXPECT_EQ(std::u16string(WindowState.title), u"GameLib");
  const auto info = window::GetWindowInfo(WindowState.mainWindow);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->className, u"D123987X");
  EXPECT_TRUE(info->visible);
  EXPECT_TRUE(info->active);
  EXPECT_TRUE(info->touchRegistered);
  // Style kind 0: a 3-pixel frame and a 23-pixel caption around 640 x 480,
  // centred on the 1920 x 1080 display.
  EXPECT_EQ(info->clientRect.right - info->clientRect.left, 640);
  EXPECT_EQ(info->clientRect.bottom - info->clientRect.top, 480);
  EXPECT_EQ(info->windowRect.left, (1920 - 646) / 2);
  EXPECT_EQ(info->windowRect.top, (1080 - 509) / 2);
  EXPECT_EQ(WindowState.clientRect.left, info->clientRect.left);
  EXPECT_EQ(WindowState.clientRect.top, info->clientRect.top);
  EXPECT_EQ(WindowState.frameTop, 26);
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(WindowState.creatingWindow, 0);
  EXPECT_EQ(WindowState.cursorApplied, 1);
  auto record = host_.Window(info->hostWindow);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->title, u"GameLib");
  EXPECT_EQ(record->clientWidth, 640);
  EXPECT_FALSE(host_.host().ScreenSaverAllowed());

  EXPECT_EQ(EndMainWindow(), 0);
  EXPECT_EQ(WindowState.mainWindow, nullptr);
  EXPECT_TRUE(host_.Windows().empty());
  EXPECT_TRUE(host_.host().ScreenSaverAllowed());
  EXPECT_EQ(EndMainWindow(), 0);  // nothing left to end
}

TEST_F(MainWindowTest, ATitleSetBeforeStartUpNamesTheClassAndAnotherProgramWithItIsRefused) {
  StrCopySafeW(WindowState.title, sizeof WindowState.title, u"My Game");
  WindowState.titleSet = 1;
  // Another program holds the class: its lock file is taken.
  const std::string path = window::LockFilePathForClass(u"my game");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, window::LockFilePathForClass(u"MY GAME"));  // names differ in case only
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(InitMainWindow(), -1);
  EXPECT_EQ(std::u16string(WindowState.className), u"My Game");
  EXPECT_EQ(GetLastErrorCode(), 0x01010002);
  EXPECT_EQ(WindowState.quitRequested, 1);
  EXPECT_EQ(GetQuitFlag(), 1);
  EXPECT_EQ(WindowState.mainWindow, nullptr);
  EXPECT_TRUE(host_.Windows().empty());  // refused before any window was shown
  EXPECT_TRUE(log_.Contains("二重起動されています、ソフトを終了します"));

  // Once the other program has ended, the start goes through.
  close(fd);
  ClearQuitFlag();
  EXPECT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(window::GetWindowInfo(WindowState.mainWindow)->title, u"My Game");
}

// The stand-in's DPI procedures answer with the host display's scale. The
// game asks for a zoom of 1 before start-up, which sets nothing: the DPI
// still scales the window. The function table is loaded anew, so that the
// library makes the process DPI-aware as it does on its first load.
TEST_F(MainWindowTest, A144DpiDisplayScalesTheClientAreaByOneAndAHalf) {
  WinAPI_ReleaseFunctions();
  host_.host().SetDisplays({Display(0, 0, 2560, 1440, 144)});
  EXPECT_EQ(SetWindowZoomRate(1.0, -1.0), 0);
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(DisplayTable.displays[0].dpiX, 144);
  EXPECT_TRUE(log_.Contains("2560x1440　32bit　60Hz  144x144dpi"));
  const RECT client = ClientOf(WindowState.mainWindow);
  EXPECT_EQ(client.right - client.left, 960);
  EXPECT_EQ(client.bottom - client.top, 720);
  double zx = 0;
  double zy = 0;
  GetWindowZoomRate(&zx, &zy);
  EXPECT_EQ(zx, 1.5);
  EXPECT_EQ(zy, 1.5);
  EXPECT_EQ(WindowState.zoomSet, 1);
}

TEST_F(MainWindowTest, APositionGivenBeforeStartUpIsUsedOnce) {
  WindowState.positionX = 100;
  WindowState.positionY = 50;
  WindowState.positionSet = 1;
  ASSERT_EQ(InitMainWindow(), 0);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &rect));
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(WindowState.positionSet, 0);
  // The next zoom change centres the window again.
  SetWindowZoomRate(2.0, 0);
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &rect));
  EXPECT_EQ(rect.left, (1920 - 1286) / 2);
  EXPECT_EQ(WindowState.zoomY, 2.0);
}

TEST_F(MainWindowTest, FullScreenOnTheDesktopIsATopMostPopUpWithTheCursorHiddenOverIt) {
  WindowState.windowMode = 0;  // full-screen mode, desktop-size window
  ASSERT_EQ(InitMainWindow(), 0);
  const auto info = window::GetWindowInfo(WindowState.mainWindow);
  EXPECT_EQ(info->style & (WS_POPUP | WS_CAPTION), WS_POPUP);
  EXPECT_NE(info->exStyle & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(info->windowRect.left, 0);
  // The client area grows to the display's desktop size.
  EXPECT_EQ(info->clientRect.right, 1920);
  EXPECT_EQ(info->clientRect.bottom, 1080);
  EXPECT_EQ(WindowState.cursorVisible, 0);
  EXPECT_EQ(WindowState.cursorApplied, 0);
  // The cursor messages that the start-up posted hide it.
  ProcessWindowMessagesCore();
  EXPECT_FALSE(host_.host().CursorVisible());
  EXPECT_EQ(ShowCursor(TRUE), 0);  // the counter was at -1
  ShowCursor(FALSE);
  SetMouseCursorVisible(1);
  EXPECT_TRUE(host_.host().CursorVisible());
  EXPECT_EQ(WindowState.cursorApplied, 1);
}

TEST_F(MainWindowTest, TheWindowsEndFreesTheInactiveImageAndDeletesItsGraph) {
  Handle_ResetForTests();
  Graphics_ResetForTests();
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(Graphics_Startup(), 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &image), 0);
  ASSERT_EQ(HoldInactiveWindowImage(&image), 0);
  EXPECT_EQ(image.Pixels, nullptr);  // the window layer owns the pixels now
  const int graph = CreateEmptyGraph(4, 4);
  ASSERT_GT(graph, 0);
  WindowState.inactiveImageGraph = graph;  // as its first drawing makes it

  ASSERT_EQ(EndMainWindow(), 0);
  EXPECT_EQ(HasInactiveWindowImage(), 0);
  EXPECT_EQ(WindowState.inactiveImageGraph, 0);
  EXPECT_EQ(IsValidGraph(graph), 0);
  Graphics_Shutdown();
  Graphics_ResetForTests();
  Handle_ResetForTests();
}

TEST_F(MainWindowTest, TheCaptionFollowsTheTitleAndIsCutAtItsBuffer) {
  ASSERT_EQ(InitMainWindow(), 0);
  SetCharCodeFormat(CharFormat_Utf8);
  EXPECT_EQ(SetWindowCaption("タイトル"), 0);
  EXPECT_EQ(window::GetWindowInfo(WindowState.mainWindow)->title, u"タイトル");
  const std::string longTitle(600, 'x');
  EXPECT_EQ(SetWindowCaption(longTitle.c_str()), 0);
  EXPECT_EQ(window::GetWindowInfo(WindowState.mainWindow)->title, std::u16string(kWindowTextUnits - 1, u'x'));
  Char_ResetForTests();
}

TEST_F(MainWindowTest, SystemInformationNamesTheInterfaceLevelAndTheKernel) {
  EXPECT_EQ(LogSystemInformation(), 0);
  EXPECT_EQ(WindowState.windowsVersion, 268);
  EXPECT_EQ(WindowState.processorCount, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  const std::u16string text(WindowState.systemText);
  EXPECT_EQ(text.rfind(u"Windows10 ( Build 19045 Linux ", 0), 0u) << std::string(text.begin(), text.end());
  EXPECT_EQ(text.back(), u')');
  EXPECT_EQ(WindowState.directXVersion, 0x70000);
  EXPECT_TRUE(log_.Contains("ZOvazez Ver3.24a"));
  // The system facts survive the window's start-up.
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(WindowState.windowsVersion, 268);
  EXPECT_GT(WindowState.totalPhysicalMemory, 0u);
}

// Without the true-version query the version check names the system; it
// gives no build number.
TEST_F(MainWindowTest, WithoutTheTrueVersionTheVersionCheckNamesTheSystem) {
  SetModuleHidden(u"ntdll.dll", true);
  WinAPI_ReleaseFunctions();
  const int result = LogSystemInformation();
  SetModuleHidden(u"ntdll.dll", false);
  WinAPI_ReleaseFunctions();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(WindowState.windowsVersion, 268);
  EXPECT_EQ(std::u16string(WindowState.systemText), u"Windows10");
}

// The true version names the system by its build as well: Windows 11 is
// 10.0 from build 22000 on.
struct TrueVersion {
  DWORD major, minor, build;
};
TrueVersion g_TrueVersion{};

NTSTATUS WINAPI FakeRtlGetVersion(PRTL_OSVERSIONINFOW info) {
  std::memset(reinterpret_cast<char*>(info) + sizeof(ULONG), 0, info->dwOSVersionInfoSize - sizeof(ULONG));
  info->dwMajorVersion = g_TrueVersion.major;
  info->dwMinorVersion = g_TrueVersion.minor;
  info->dwBuildNumber = g_TrueVersion.build;
  info->dwPlatformId = 2;
  info->szCSDVersion[0] = u'S';
  info->szCSDVersion[1] = u'P';
  return STATUS_SUCCESS;
}

TEST_F(MainWindowTest, TheTrueVersionNamesEachSystemByItsBuild) {
  static const ProcExport kExports[] = {{"RtlGetVersion", ToProc(&FakeRtlGetVersion), ProcTier::Emulated}};
  RegisterModule(ModuleDefinition{u"ntdll.dll", kExports, std::size(kExports)});
  WinAPI_ReleaseFunctions();
  struct Case {
    TrueVersion version;
    int code;
    const char16_t* text;
  };
  const Case cases[] = {
      {{10, 0, 22631}, 269, u"Windows11 ( Build 22631 SP )"},
      {{10, 0, 22000}, 269, u"Windows11 ( Build 22000 SP )"},
      {{10, 0, 21999}, 268, u"Windows10 ( Build 21999 SP )"},
      {{6, 4, 9841}, 268, u"Windows10 ( Build 9841 SP )"},
      {{6, 3, 9600}, 267, u"Windows8.1 ( Build 9600 SP )"},
      {{6, 2, 9200}, 266, u"Windows8 ( Build 9200 SP )"},
  };
  for (const Case& c : cases) {
    g_TrueVersion = c.version;
    EXPECT_EQ(LogSystemInformation(), 0);
    EXPECT_EQ(WindowState.windowsVersion, c.code) << c.version.build;
    EXPECT_EQ(std::u16string(WindowState.systemText), c.text) << c.version.build;
  }
  ResetModuleRegistry();
  WinAPI_ReleaseFunctions();
}

TEST_F(MainWindowTest, ComStartsOnceAndEndsOnlyAfterAStart) {
  EXPECT_EQ(EndComLibrary(), -1);
  EXPECT_EQ(StartComLibrary(), 0);
  EXPECT_EQ(WindowState.comStarted, 1);
  const std::string before = log_.Bytes();
  EXPECT_EQ(StartComLibrary(), -1);
  EXPECT_EQ(log_.Bytes(), before);  // logs nothing
  EXPECT_EQ(EndComLibrary(), 0);
  EXPECT_EQ(WindowState.comStarted, 0);
  EXPECT_EQ(EndComLibrary(), -1);
}

// ---- Display table --------------------------------------------------------------------------

class DisplayTableTest : public windowtest::WindowFixture {};

TEST_F(DisplayTableTest, ModesAreListedOnceEachFrom16BitsUp) {
  host::DisplayInfo left;
  left.x = -1280;
  left.width = 1280;
  left.height = 1024;
  left.refreshRate = 75;
  left.modes = {{1280, 1024, 32, 75}, {1280, 1024, 16, 75}, {1280, 1024, 32, 75}, {800, 600, 8, 60},
                {800, 600, 32, 60},   {800, 600, 32, 75}};
  host::DisplayInfo primary;
  primary.width = 1920;
  primary.height = 1080;
  primary.dpiX = 120;
  primary.dpiY = 120;
  primary.modes = {{1920, 1080, 32, 60}};
  // The first display of the host is the primary one.
  host_.host().SetDisplays({primary, left});

  ASSERT_EQ(Graphics_CollectDisplayInfo(), 0);
  ASSERT_EQ(DisplayTable.count, 2);
  EXPECT_EQ(DisplayTable.primaryIndex, 0);
  const DisplayInfo& second = DisplayTable.displays[1];
  EXPECT_EQ(second.left, -1280);
  EXPECT_EQ(second.right, 0);
  EXPECT_EQ(second.width, 1280);
  EXPECT_EQ(second.refreshRate, 75);
  EXPECT_EQ(second.colorBits, 32);
  EXPECT_EQ(std::u16string(second.deviceName), u"\\\\.\\DISPLAY2");
  ASSERT_EQ(second.modeCount, 4);
  const DisplayModeRecord expected[] = {{1280, 1024, 32, 75}, {1280, 1024, 16, 75}, {800, 600, 32, 60}, {800, 600, 32, 75}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(second.modes[i].width, expected[i].width) << i;
    EXPECT_EQ(second.modes[i].height, expected[i].height) << i;
    EXPECT_EQ(second.modes[i].colorBits, expected[i].colorBits) << i;
    EXPECT_EQ(second.modes[i].refreshRate, expected[i].refreshRate) << i;
  }
  EXPECT_TRUE(log_.Contains("モニターの数：2  ディスプレイデバイスの数：2"));
  // The library is aware of the system's DPI, so every monitor reports the
  // primary display's scale.
  EXPECT_TRUE(log_.Contains("No.1  モニター名：\\\\.\\DISPLAY2　1280x1024　32bit　75Hz  120x120dpi\r\n"));
  EXPECT_EQ(second.dpiX, 120);

  int dpiX = -1;
  int dpiY = -1;
  EXPECT_EQ(GetMonitorDpi(&dpiX, &dpiY, 2), -1);  // index equal to the count
  EXPECT_EQ(dpiX, -1);
  EXPECT_EQ(GetMonitorDpi(&dpiX, &dpiY, 1), 0);
  EXPECT_EQ(dpiX, 120);
  EXPECT_EQ(dpiY, 120);

  // The display in use: the chosen one when there is one, else the primary.
  int width = 0, leftEdge = 99;
  GetDisplayDesktopState(&width, nullptr, nullptr, nullptr, &leftEdge, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(leftEdge, 0);
  ScreenModeSettings.displayChosen = 1;
  ScreenModeSettings.displayIndex = 1;
  GetDisplayDesktopState(&width, nullptr, nullptr, nullptr, &leftEdge, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(leftEdge, -1280);

  // Collected once: a changed display list is not seen until the table is released.
  host_.host().SetDisplays({primary});
  ASSERT_EQ(Graphics_CollectDisplayInfo(), 0);
  EXPECT_EQ(DisplayTable.count, 2);
  Graphics_ReleaseDisplayInfo();
  ASSERT_EQ(Graphics_CollectDisplayInfo(), 0);
  EXPECT_EQ(DisplayTable.count, 1);
}

TEST_F(DisplayTableTest, WithoutThePerMonitorQueryTheShorterLineIsWrittenAndTheDpiStaysZero) {
  SetModuleHidden(u"shcore.dll", true);
  WinAPI_ReleaseFunctions();
  host::DisplayInfo primary;
  primary.width = 1920;
  primary.height = 1080;
  primary.dpiX = primary.dpiY = 144;
  host_.host().SetDisplays({primary});
  const int result = Graphics_CollectDisplayInfo();
  SetModuleHidden(u"shcore.dll", false);
  WinAPI_ReleaseFunctions();
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(log_.Contains("No.0  モニター名：\\\\.\\DISPLAY1　1920x1080　32bit　60Hz\r\n"));
  int dpiX = -1;
  EXPECT_EQ(GetMonitorDpi(&dpiX, nullptr, -1), 0);
  EXPECT_EQ(dpiX, 0);
}

TEST_F(DisplayTableTest, WithoutDisplaysTheSystemMetricsStandIn) {
  host_.host().SetDisplays({});
  ASSERT_EQ(Graphics_CollectDisplayInfo(), 0);
  EXPECT_EQ(DisplayTable.count, 0);
  int width = -1, height = -1, left = 99;
  GetDisplayDesktopState(&width, &height, nullptr, nullptr, &left, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(left, 99);  // left untouched
  EXPECT_EQ(GetMonitorDpi(nullptr, nullptr, -1), -1);
}

}  // namespace
