// The main window's start-up and end, and the small setters and getters
// over the window record.
#include "Windows/DxWindow.h"

#include <cstring>

#include "DxBaseFunc.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxInputString.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "RuDSyncLoad.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindowFeatures.h"

namespace GameLib {

// Starts and ends the program's one main window and keeps its state in the shared WindowState
// record. InitMainWindow clears the record except for settings made beforehand, loads the system
// functions, picks a clock, rejects a second instance, then registers the class and creates the
// window by one of two paths, windowed or full screen. EndMainWindow closes and destroys that
// window and then releases what the start-up began. The setters mostly just store into the record,
// so they can be called before the start, and a few also update a window that already exists.
// System functions are reached through a table of pointers, which is why so many calls test for
// null first.
WindowStateRecord WindowState{};

namespace {

using namespace standin;

// These codes go to the log only; the caller of InitMainWindow sees -1 whichever step failed.
constexpr int kErrorSecondInstance = 0x01010002;
constexpr int kErrorCreateWindow = 0x01010003;
constexpr int kErrorLoaderThreads = 0x01010004;
constexpr int kDefaultIcon = 32512;
// Reads of the two clocks in the timer test before it gives up on a clock
// that never moves (a real clock always does long before this).
constexpr int kTimerTestReadLimit = 1000000;

// The settings and facts that survive the clearing of the record.
struct PreservedFields {
  // A setting that must outlive a start needs a member here and a line in CopyKeptFields. With
  // only one of the two it comes back as zero, because the copy begins zeroed and the record is
  // wiped in between.
  char16_t systemText[kSystemTextUnits];
  char16_t adapterText[kSystemTextUnits];
  std::uint64_t freePhysicalMemory;
  std::uint64_t totalPhysicalMemory;
  std::int32_t windowsVersion;
  std::int32_t directXVersion;
  std::int32_t processorCount;
  std::int32_t styleKind;
  std::int32_t windowMode;
  std::int32_t comStarted;
  std::int32_t runInBackground;
  std::int32_t iconResourceId;
  std::int32_t titleSet;
  char16_t title[kWindowTextUnits];
  char16_t className[kWindowTextUnits];
  std::int32_t resizable;
  std::int32_t noStretch;
  std::int32_t zoomSet;
  double zoomX;
  double zoomY;
  std::int32_t positionX;
  std::int32_t positionY;
  std::int32_t positionSet;
  WindowMessageHook messageHook;
  HMENU menu;
  std::int32_t menuInUse;
  HRGN windowRegion;
  std::int32_t layeredWindow;
};

// Copies the kept fields between the record and the preserved copy (either
// way: both name them alike).
template <typename To, typename From>
void CopyKeptFields(To& to, const From& from) {
  // The array copies take their size from the destination, so both sides must declare equal
  // lengths; otherwise memcpy would read past the source or cut the text.
  static_assert(sizeof to.systemText == sizeof from.systemText && sizeof to.title == sizeof from.title);
  std::memcpy(to.systemText, from.systemText, sizeof to.systemText);
  std::memcpy(to.adapterText, from.adapterText, sizeof to.adapterText);
  to.freePhysicalMemory = from.freePhysicalMemory;
  to.totalPhysicalMemory = from.totalPhysicalMemory;
  to.windowsVersion = from.windowsVersion;
  to.directXVersion = from.directXVersion;
  to.processorCount = from.processorCount;
  to.styleKind = from.styleKind;
  to.windowMode = from.windowMode;
  to.comStarted = from.comStarted;
  to.runInBackground = from.runInBackground;
  to.iconResourceId = from.iconResourceId;
  to.titleSet = from.titleSet;
  std::memcpy(to.title, from.title, sizeof to.title);
  std::memcpy(to.className, from.className, sizeof to.className);
  to.resizable = from.resizable;
  to.noStretch = from.noStretch;
  to.zoomSet = from.zoomSet;
  to.zoomX = from.zoomX;
  to.zoomY = from.zoomY;
  to.positionX = from.positionX;
  to.positionY = from.positionY;
  to.positionSet = from.positionSet;
  to.messageHook = from.messageHook;
  to.menu = from.menu;
  to.menuInUse = from.menuInUse;
  to.windowRegion = from.windowRegion;
  to.layeredWindow = from.layeredWindow;
}

// The preserved window-access lock: kept in place while the rest is cleared.
void ClearRecordKeepingLock() {
  PreservedFields preserved{};
  CopyKeptFields(preserved, WindowState);
  // The record is wiped in two pieces, the bytes before the lock and the bytes after it, so the
  // lock's own bytes are never written and a lock already set up stays valid. This treats the
  // record as raw memory, so its members must be ones for which all-zero bytes are a usable start
  // value.
  const std::size_t lockOffset = offsetof(WindowStateRecord, accessLock);
  const std::size_t afterLock = lockOffset + sizeof(WindowAccessLockRecord);
  auto* bytes = reinterpret_cast<unsigned char*>(&WindowState);
  std::memset(bytes, 0, lockOffset);
  std::memset(bytes + afterLock, 0, sizeof(WindowStateRecord) - afterLock);
  CopyKeptFields(WindowState, preserved);
}

void ReportMemory() {
  if (WindowState.windowsVersion >= 262) {
    if (HMODULE kernel = LoadLibraryW(u"Kernel32.dll")) {
      using StatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
      // The function is looked up at run time, so a system that lacks it leaves the total at zero
      // and the older query below gets its turn.
      if (auto query = FromProc<StatusEx>(GetProcAddress(kernel, "GlobalMemoryStatusEx"))) {
        MEMORYSTATUSEX status{};
        // The system call requires the structure's size, 64 bytes, to be filled in beforehand and
        // fails without it.
        status.dwLength = 64;
        query(&status);
        // 1048576 is 1024 * 1024, so 8589934592 bytes are logged as 8192.00MB.
        AddLogFormatUTF16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.ullTotalPhys) / 1048576.0,
                          static_cast<double>(status.ullAvailPhys) / 1048576.0);
        WindowState.totalPhysicalMemory = status.ullTotalPhys;
        WindowState.freePhysicalMemory = status.ullAvailPhys;
      }
      // Released only after the query, since the function pointer is valid only while the library
      // stays loaded.
      FreeLibrary(kernel);
    }
  }
  // The fallback runs only while no total is known. The total is a kept field, so a figure from an
  // earlier start also counts as known.
  if (WindowState.totalPhysicalMemory == 0 && WinAPIData.GlobalMemoryStatusFunc != nullptr) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    WinAPIData.GlobalMemoryStatusFunc(&status);
    // The older structure's figures are cut to 32 bits, so this path cannot report 4 GB or more.
    const auto total = static_cast<std::uint32_t>(status.dwTotalPhys);
    const auto available = static_cast<std::uint32_t>(status.dwAvailPhys);
    AddLogFormatUTF16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total / 1048576.0, available / 1048576.0);
    char16_t line[64];
    FormatWideString(line, 64, u"%.2fMB\n", available / 1048576.0);
    WinAPI_OutputDebugString(line);
    WindowState.totalPhysicalMemory = total;
    WindowState.freePhysicalMemory = available;
  }
}

// Chooses the library clock: the performance counter unless the multimedia
// timer updates more often in a test of at most about one second.
void ChooseTimer() {
  LARGE_INTEGER frequency{};
  if (WinAPIData.QueryPerformanceFrequencyFunc != nullptr) WinAPIData.QueryPerformanceFrequencyFunc(&frequency);
  WindowState.perfFrequency = frequency.QuadPart;
  // A frequency of zero means there is no performance counter; the flag is then 0 and the
  // comparison below is skipped.
  WindowState.perfCounterUsed = frequency.QuadPart != 0 ? 1 : 0;
  TIMECAPS caps{};
  if (WinAPIData.timeGetDevCapsFunc != nullptr) WinAPIData.timeGetDevCapsFunc(&caps, sizeof caps);
  // The period is remembered because timeEndPeriod must later be given the same value that
  // timeBeginPeriod received.
  WindowState.timerPeriod = caps.wPeriodMin;
  // The finer period is requested before the test, so the multimedia timer is measured at its best
  // rate.
  if (WinAPIData.timeBeginPeriodFunc != nullptr) WinAPIData.timeBeginPeriodFunc(caps.wPeriodMin);
  // Without both clocks there is nothing to compare, and the choice made from the frequency
  // stands.
  if (WindowState.perfCounterUsed == 0 || WinAPIData.timeGetTimeFunc == nullptr ||
      WinAPIData.QueryPerformanceCounterFunc == nullptr)
    return;
  AddLogTextUTF16(u"タイマーの精度を検査します\n");
  const DWORD start = WinAPIData.timeGetTimeFunc();
  DWORD lastTime = start;
  LARGE_INTEGER lastCounter{};
  WinAPIData.QueryPerformanceCounterFunc(&lastCounter);
  int timerChanges = 0;
  int counterChanges = 0;
  for (int reads = 0; reads < kTimerTestReadLimit; ++reads) {
    LARGE_INTEGER counter{};
    WinAPIData.QueryPerformanceCounterFunc(&counter);
    // Counts changes of value, not reads, so a clock that returns the same value many times in a
    // row gains nothing.
    if (counter.QuadPart != lastCounter.QuadPart) {
      ++counterChanges;
      lastCounter = counter;
    }
    const DWORD now = WinAPIData.timeGetTimeFunc();
    if (now != lastTime) {
      ++timerChanges;
      lastTime = now;
    }
    // The first clock to reach 60 changes ends the test early. The unsigned subtraction stays
    // right even if the millisecond count wraps during it.
    if (timerChanges >= 60 || counterChanges >= 60 || now - start >= 1000) break;
  }
  AddLogFormatUTF16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerChanges,
                    counterChanges);
  // A tie keeps the performance counter. If the counter moves on each read while the timer steps
  // once a millisecond, the counter reaches 60 when the timer has moved only a few times, and the
  // counter stays in use.
  if (timerChanges > counterChanges) {
    AddLogFormatUTF16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(caps.wPeriodMin));
    WindowState.perfCounterUsed = 0;
    SetPerfCounterAvailable(0);
  } else {
    AddLogFormatUTF16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                      static_cast<double>(frequency.QuadPart) / 1000.0);
  }
}

// Undoes what the start-up began before it failed.
int FailStartup() {
  // Used for failures before a window exists: file access, the loader and the timer period have
  // begun by then, so those are what gets undone. It returns -1 so that InitMainWindow can return
  // its result directly.
  WindowState.quitRequested = 1;
  SetQuitFlag();
  TerminateFileAccess();
  ASyncLoad_Terminate();
  if (WinAPIData.timeEndPeriodFunc != nullptr && WindowState.timerPeriod != 0)
    WinAPIData.timeEndPeriodFunc(WindowState.timerPeriod);
  WindowState.creatingWindow = 0;
  return -1;
}


void ApplyDpiToZoom(int dpiX, int dpiY) {
  // A zoom that is already set is left alone, so the display scale is not multiplied into it; 96
  // DPI is the unscaled size and needs no change.
  if (WindowState.zoomSet != 0 || (dpiX == 96 && dpiY == 96)) return;
  double zx = 1.0;
  double zy = 1.0;
  GetWindowZoomRate(&zx, &zy);
  // At 144 DPI a zoom of 1.0 becomes 1.0 * 144 / 96 = 1.5.
  SetWindowZoomRate(zx * dpiX / 96.0, zy * dpiY / 96.0);
}

HWND CreateForWindowMode(int baseWidth, int baseHeight) {
  AddLogTextUTF16(u"ウインドウモード起動用のウインドウを作成します\n");
  const WindowStyleEntry& kind = kWindowStyleTable[WindowState.styleKind];
  DWORD exStyle = kind.exStyle;
  if (WindowState.layeredWindow != 0) exStyle |= WS_EX_LAYERED;
  DWORD style = kind.style;
  if (WindowState.shownOnce != 0) style |= WS_VISIBLE;
  if (WindowState.resizable != 0) style |= WS_THICKFRAME;
  WindowState.cursorVisible = 1;
  int width = 0, height = 0, left = 0, top = 0, dpiX = 0, dpiY = 0;
  GetDisplayDesktopState(&width, &height, nullptr, nullptr, &left, &top, nullptr, nullptr, &dpiX, &dpiY);
  ApplyDpiToZoom(dpiX, dpiY);
  double zx = 1.0;
  double zy = 1.0;
  // Read only after the DPI step, which may just have changed the rate.
  GetWindowZoomRate(&zx, &zy);
  // The fraction is dropped: a base width of 641 at zoom 1.25 gives 801.25, so 801.
  const int clientWidth = static_cast<int>(baseWidth * zx);
  const int clientHeight = static_cast<int>(baseHeight * zy);
  // The style must be final before this call, since the border size depends on flags such as
  // WS_THICKFRAME and on the menu-independent extended style.
  const RECT frame = MeasureWindowFrame(clientWidth, clientHeight, style, exStyle);
  const int outerWidth = frame.right - frame.left;
  const int outerHeight = frame.bottom - frame.top;
  const int cx = left + (width - outerWidth) / 2;
  const int cy = top + (height - outerHeight) / 2;
  AddLogFormatUTF16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", cx + frame.left, cy + frame.top, cx + frame.right,
                    cy + frame.bottom);
  // A position requested beforehand replaces the computed one in both directions.
  const int x = WindowState.positionSet != 0 ? WindowState.positionX : cx + frame.left;
  const int y = WindowState.positionSet != 0 ? WindowState.positionY : cy + frame.top;
  return WinAPI_CreateWindowEx(exStyle, WindowState.className, WindowState.title, style, x, y, outerWidth,
                               outerHeight, nullptr, WindowState.menuInUse != 0 ? WindowState.menu : nullptr,
                               WindowState.instance, nullptr);
}

HWND CreateForFullScreen(int baseWidth, int baseHeight) {
  AddLogTextUTF16(u"フルスクリーンモード用のウインドウを作成します\n");
  // The display list is gathered before the desktop state is asked for below.
  Graphics_CollectDisplayInfo();
  int left = 0, top = 0, width = 0, height = 0, dpiX = 0, dpiY = 0;
  GetDisplayDesktopState(&width, &height, nullptr, nullptr, &left, &top, nullptr, nullptr, &dpiX, &dpiY);
  ApplyDpiToZoom(dpiX, dpiY);
  // InitMainWindow later hands this value to SetMouseCursorVisible, so full screen starts with the
  // cursor hidden and window mode with it shown.
  WindowState.cursorVisible = 0;
  HWND window = WinAPI_CreateWindowEx(WS_EX_TOPMOST, WindowState.className, WindowState.title, WS_POPUP, left, top,
                                      baseWidth, baseHeight, nullptr, nullptr, WindowState.instance, nullptr);
  // The right and bottom edges are exclusive: a 1920x1080 display at origin 0,0 gives
  // (0,0)-(1920,1080).
  WindowState.clientRect = RECT{left, top, left + width, top + height};
  const int mode = GetEffectiveFullscreenScalingMode();
  // In these two modes the picture area is the base size instead of the whole display, so 640x480
  // at origin 0,0 gives (0,0)-(640,480).
  if (mode == 2 || mode == 3) {
    WindowState.clientRect.right = left + baseWidth;
    WindowState.clientRect.bottom = top + baseHeight;
  }
  return window;
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

int InitMainWindow() {
  // Must come first, since the steps after it write into the record and would be wiped.
  ClearRecordKeepingLock();
  // Fills the function table, so it has to precede the first use of WinAPIData below.
  WinAPI_EnsureLoaded();
  WindowState.instance = WinAPI_GetModuleHandle(nullptr);
  WindowState.mainThreadId =
      WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
  ASyncLoad_Initialize(WindowState.mainThreadId);
  InitializeFileAccess();

  // The class name falls back to the title, then to a fixed name. It is a kept field, so a second
  // start in the same process uses the same name even if the title has changed.
  if (WindowState.className[0] == 0)
    StrCopySafeW(WindowState.className, sizeof WindowState.className,
                 WindowState.title[0] != 0 ? WindowState.title : u"D123987X");

  ReportMemory();
  int baseWidth = 640;
  int baseHeight = 480;
  GetWindowBaseSize(&baseWidth, &baseHeight);
  // The clock is settled before the millisecond count is read for the random seed.
  ChooseTimer();
  SeedMersenneTwister(static_cast<std::uint32_t>(GetMilliSecondCount()));
  WinAPI_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

  AddLogTextUTF16(u"ソフトの二重起動検査... ");
  // Only the class name is matched, so another program whose class name is the same also counts as
  // a second instance. The test must run before this program creates its own window, or it would
  // find itself.
  if (WinAPI_FindWindow(WindowState.className, nullptr) != nullptr) {
    AddLogTextUTF16WithErrorCode(kErrorSecondInstance, u"二重起動されています、ソフトを終了します\n");
    return FailStartup();
  }
  AddLogTextUTF16(u"二重起動はされていませんでした\n");
  if (WindowState.menuInUse != 0) RecollectMenuItems(WindowState.menu);

  // Stays set through class registration, creation and the first sizing; it is cleared near the
  // end or by FailStartup.
  WindowState.creatingWindow = 1;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;  // the record's size in this layout (48 bytes in a 32-bit one)
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = WindowState.instance;
  const int icon = WindowState.iconResourceId != 0 ? WindowState.iconResourceId : kDefaultIcon;
  windowClass.hIcon = WinAPI_LoadIcon(WindowState.instance, MAKEINTRESOURCEW(static_cast<WORD>(icon)));
  windowClass.hCursor = WinAPI_LoadCursor(nullptr, IDC_ARROW);
  // With the null brush the system paints no background, so the client area is not filled before
  // the program draws.
  windowClass.hbrBackground =
      WinAPIData.GetStockObjectFunc != nullptr ? static_cast<HBRUSH>(WinAPIData.GetStockObjectFunc(NULL_BRUSH)) : nullptr;
  windowClass.lpszClassName = WindowState.className;
  AddLogTextUTF16(u"ウインドウクラスを登録します... ");
  // The result is a 16-bit class atom, and zero means that registration failed.
  if ((WinAPI_RegisterClassEx(&windowClass) & 0xFFFF) != 0) {
    AddLogTextUTF16(u"登録に成功しました\n");
  } else {
    WindowState.quitRequested = 1;
    SetQuitFlag();
  }

  // Set after the class name was chosen, so the default title never becomes the class name on a
  // first start.
  if (WindowState.titleSet == 0) StrCopySafeW(WindowState.title, sizeof WindowState.title, u"GameLib");

  HWND window = WindowState.windowMode != 0 ? CreateForWindowMode(baseWidth, baseHeight)
                                            : CreateForFullScreen(baseWidth, baseHeight);
  WindowState.mainWindow = window;
  if (window == nullptr) {
    AddLogTextUTF16WithErrorCode(kErrorCreateWindow, u"ウインドウの作成に失敗しました\n");
    // The class is removed again, so that a later start can register the same name.
    WinAPI_UnregisterClass(WindowState.className, WindowState.instance);
    return FailStartup();
  }
  AddLogTextUTF16(u"ウインドウの作成に成功しました\n");
  AddLogTextUTF16(u"ウインドウを表示します\n");
  if (WinAPIData.ShowWindowFunc != nullptr)
    WinAPIData.ShowWindowFunc(window, kWindowStyleTable[WindowState.styleKind].showCommand);
  if (WinAPIData.UpdateWindowFunc != nullptr) WinAPIData.UpdateWindowFunc(window);
  if (WinAPIData.RegisterTouchWindowFunc != nullptr) WinAPIData.RegisterTouchWindowFunc(window, 0);

  // Reset before messages are pumped by EndMainWindow, whose loop ends as soon as destroyed is
  // non-zero.
  WindowState.closing = 0;
  WindowState.destroyed = 0;
  WindowState.active = 1;

  if (IsExclusiveFullScreen() != 0) {
    AddLogTextUTF16(u"カーソルを不可視にしました\n");
    if (WinAPIData.SetCursorFunc != nullptr) WinAPIData.SetCursorFunc(nullptr);
  }
  AddLogTextUTF16(u"ＩＭＥを無効にしました\n");
  if (WinAPIData.WINNLSEnableIMEFunc != nullptr)
    WinAPIData.WINNLSEnableIMEFunc(window, GetImeUseFlag() != 0 ? TRUE : FALSE);

  // Also true for full screen with scaling mode 0, in which case the rectangle set by
  // CreateForFullScreen is replaced here.
  if (IsWindowLikeMode() != 0) {
    RECT client{};
    if (WinAPIData.GetClientRectFunc != nullptr && WinAPIData.GetClientRectFunc(GetOutputWindowHandle(), &client)) {
      // Client coordinates begin at 0,0 and ClientToScreen moves one point at a time, so both
      // corners are converted. A 640x480 client area whose corner lies at 100,50 on screen gives
      // (100,50)-(740,530).
      POINT topLeft{client.left, client.top};
      POINT bottomRight{client.right, client.bottom};
      if (WinAPIData.ClientToScreenFunc != nullptr) {
        WinAPIData.ClientToScreenFunc(GetOutputWindowHandle(), &topLeft);
        WinAPIData.ClientToScreenFunc(GetOutputWindowHandle(), &bottomRight);
      }
      WindowState.clientRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }
  }

  SetMouseCursorVisible(WindowState.cursorVisible);
  WindowState.closeState = 0;
  if (WinAPIData.BringWindowToTopFunc != nullptr) WinAPIData.BringWindowToTopFunc(window);
  ApplyWindowSize();
  WindowState.creatingWindow = 0;
  // A requested position serves one creation only; the next start centres the window unless a
  // position is set again.
  WindowState.positionSet = 0;
  ApplyDragFileAccept();

  if (ASyncLoad_SetupThreads(WindowState.processorCount) < 0) {
    AddLogTextUTF16WithErrorCode(kErrorLoaderThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    WindowState.quitRequested = 1;
    SetQuitFlag();
    // The window exists at this point and mainWindow is set, so EndMainWindow can still take
    // everything down.
    return -1;
  }
  return 0;
}

// ---- End -----------------------------------------------------------------------------------------

int EndMainWindow() {
  // Makes a repeated call, or one after a start that never got a window, return at once with
  // nothing released twice.
  if (WindowState.mainWindow == nullptr) return 0;
  HWND window = WindowState.mainWindow;
  AddLogTextUTF16(u"ウィンドウ関連の終了処理... ");
  // Turns the screen saver, which the start-up switched off, back on.
  WinAPI_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  if (WinAPIData.WINNLSEnableIMEFunc != nullptr) WinAPIData.WINNLSEnableIMEFunc(window, TRUE);
  SetMouseCursorVisible(1);
  // The region, menu and toolbar are detached while the window still exists.
  SetWindowRegionImage(nullptr);
  SetUseMenu(0);
  SetupToolbar(nullptr, 0, -1);

  // A close already under way is not posted a second time.
  if (WindowState.closing == 0) {
    WindowState.closing = 1;
    WinAPI_PostMessage(window, WM_CLOSE, 0, 0);
  }
  // Handles messages until the window reports itself destroyed or the pump returns non-zero.
  while (ProcessWindowMessagesCore() == 0 && WindowState.destroyed == 0) {
  }
  // A pump that is already quitting (the program posted its quit, or set
  // the quit flag) dispatches nothing, so the close above is never handled:
  // the window is destroyed here as that close would have, or its class
  // could not be unregistered and the next start could not register it.
  if (WindowState.destroyed == 0 && WinAPIData.DestroyWindowFunc != nullptr) WinAPIData.DestroyWindowFunc(window);
  WinAPI_UnregisterClass(WindowState.className, WindowState.instance);

  ReleaseAllKeyInputs();
  if (HasInactiveWindowImage() != 0) ReleaseInactiveWindowImage();
  ClearDroppedFiles();
  // The loader threads are stopped before file access and the loader itself are shut down, as they
  // may still be using both.
  ASyncLoad_CloseThreads();
  TerminateFileAccess();
  ASyncLoad_Terminate();
  if (WinAPIData.timeEndPeriodFunc != nullptr) WinAPIData.timeEndPeriodFunc(WindowState.timerPeriod);
  ReleaseLayeredWindowImage();
  // The window is gone: nothing may reach it through the record any more.
  WindowState.mainWindow = nullptr;
  AddLogTextUTF16(u"完了\n");
  return 0;
}

// ---- Settings and queries -------------------------------------------------------------------------

int SetWindowCaption(const char* text) {
  if (text == nullptr) return -1;
  const CharCodeFormat format = GetCharCodeFormat();
  const CharCodeFormat wide = GetWideCharCodeFormat();
  // The text is already in the wide format here, so the pointer is only reinterpreted and no
  // conversion is made.
  if (format == wide) {
    StrCopySafeW(WindowState.title, sizeof WindowState.title, reinterpret_cast<const char16_t*>(text));
  } else {
    const int length = Char_StrLength(format, text);
    char16_t stackBuffer[512];
    char16_t* buffer = stackBuffer;
    std::size_t bytes = sizeof stackBuffer;
    void* heap = nullptr;
    // Sixteen units are kept spare. A length of 496 still fits the stack buffer; 497 goes to the
    // heap with 497 * 2 + 32 = 1026 bytes, or 513 units.
    if (length + 16 > 512) {
      bytes = static_cast<std::size_t>(length) * 2 + 32;
      heap = DXALLOC(bytes);
      if (heap == nullptr) return -1;
      buffer = static_cast<char16_t*>(heap);
    }
    Char_ConvertString(text, -1, format, buffer, bytes, wide);
    // The size passed is in bytes, not in characters.
    StrCopySafeW(WindowState.title, sizeof WindowState.title, buffer);
    if (heap != nullptr) DXFREE(heap);
  }
  // Tells the start-up not to put its default title in place of this one; an empty text counts as
  // set too.
  WindowState.titleSet = 1;
  if (WindowState.mainWindow != nullptr) WinAPI_SetWindowText(WindowState.mainWindow, WindowState.title);
  return 0;
}

HWND GetMainWindowHandle() { return WindowState.mainWindow; }
HWND GetOutputWindowHandle() { return WindowState.mainWindow; }
int IsWindowedMode() { return WindowState.windowMode; }
int GetWindowActiveFlag() { return WindowState.active; }
int GetRunInBackground() { return WindowState.runInBackground; }
int GetMouseCursorVisible() { return WindowState.cursorVisible; }
int IsWindowClosing() { return WindowState.closing; }
// The comparison binds before the conditional, so the result is 1 if either test holds: window
// mode, or full screen with scaling mode 0.
int IsWindowLikeMode() { return WindowState.windowMode != 0 || GetEffectiveFullscreenScalingMode() == 0 ? 1 : 0; }
const char16_t* GetMainWindowClassName() { return WindowState.className; }

int GetWindowScreenPosition(int* x, int* y) {
  // Starts at zero, so without a window the caller gets 0,0, still with a return of 0. Either
  // pointer may be null.
  RECT rect{};
  if (WindowState.mainWindow != nullptr && WinAPIData.GetWindowRectFunc != nullptr)
    WinAPIData.GetWindowRectFunc(WindowState.mainWindow, &rect);
  if (x != nullptr) *x = rect.left;
  if (y != nullptr) *y = rect.top;
  return 0;
}

// Reads the state without clearing it, so repeated calls keep answering 1 until the state changes.
// The argument is ignored.
int TakeCloseRequest(int) { return WindowState.closeState == 4 ? 1 : 0; }

int SetRunInBackground(int flag) {
  WindowState.runInBackground = flag;
  return 0;
}

int SetWindowIconResource(int id) {
  // Before the window exists the id is only stored, and InitMainWindow puts it in the window
  // class; it is a kept field, so it survives the clearing.
  WindowState.iconResourceId = id;
  if (WindowState.mainWindow != nullptr) {
    const int resource = id != 0 ? (id & 0xFFFF) : kDefaultIcon;
    HICON icon = WinAPI_LoadIcon(WindowState.instance, MAKEINTRESOURCEW(static_cast<WORD>(resource)));
    WinAPI_SetClassLong(WindowState.mainWindow, GCLP_HICON,
                        static_cast<LONG>(reinterpret_cast<std::intptr_t>(icon)));
  }
  return 0;
}

int ForceForegroundWindow(HWND window, int topmost) {
  WinAPI_EnsureLoaded();
  const auto& t = WinAPIData;
  HWND foreground = t.GetForegroundWindowFunc != nullptr ? t.GetForegroundWindowFunc() : nullptr;
  const DWORD foregroundThread =
      t.GetWindowThreadProcessIdFunc != nullptr ? t.GetWindowThreadProcessIdFunc(foreground, nullptr) : 0;
  const DWORD windowThread =
      t.GetWindowThreadProcessIdFunc != nullptr ? t.GetWindowThreadProcessIdFunc(window, nullptr) : 0;
  // Joins the two threads' input, because Windows normally refuses to let a background thread take
  // the foreground. It is undone below with the same pair of threads.
  if (t.AttachThreadInputFunc != nullptr) t.AttachThreadInputFunc(windowThread, foregroundThread, TRUE);
  // The user's lock timeout is read first, set to zero for the switch and then written back, since
  // it is a system-wide setting.
  DWORD timeout = 0;
  WinAPI_SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  WinAPI_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  if (t.SetForegroundWindowFunc != nullptr) t.SetForegroundWindowFunc(window);
  // This setting takes its number in the pointer argument itself, hence the cast instead of an
  // address.
  WinAPI_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                              reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(timeout)), 0);
  if (t.AttachThreadInputFunc != nullptr) t.AttachThreadInputFunc(windowThread, foregroundThread, FALSE);
  if (topmost == 1 && t.SetWindowPosFunc != nullptr)
    t.SetWindowPosFunc(WindowState.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
  return 0;
}

}  // namespace GameLib

namespace GameLib {

void Window_ResetForTests() {
  // The lock lives inside the record, so it has to be destroyed before the next line overwrites
  // it. Unlike the clearing at start-up, nothing is kept here.
  DestroyWindowAccessLock();
  WindowState = WindowStateRecord{};
  WindowFeatures_ResetForTests();
  MessagePump_ResetForTests();
}

}  // namespace GameLib
