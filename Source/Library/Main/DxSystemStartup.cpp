// The library's start-up and end, its fatal exit, the millisecond wait and
// the clipboard text calls.
//
// Start-up brings the subsystems up in a fixed order, because each one needs
// those before it: the function table and the character formats before any
// text, the archive reader and the stream tables before the log file, the
// window before input, sound and graphics (the window start-up also starts
// the loader threads and the file handles). A failure ends what was started
// and leaves the library as it was before. The end runs roughly in the
// reverse order and releases the memory manager, the log and the function
// table last, since everything before them may still log or allocate.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "DxArchive_Stream.h"
#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxLive2DCubism4.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxModel.h"
#include "DxMovie.h"
#include "DxNetwork.h"
#include "DxSoftImage.h"
#include "DxSound.h"
#include "DxSoundConvert.h"
#include "DxSystem.h"
#include "RuDSyncLoad.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxSoundWin.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"
#include "standin/kernel32.h"

namespace GameLib {

namespace {

constexpr int kErrorDesktopDepth = 0x1010001;
constexpr int kErrorExitStackUnits = 496;
constexpr int kErrorExitFormatUnits = 1024;

// What the start-up has brought up so far, so that a failure ends exactly that.
struct StartedParts {
  bool window = false;
  bool input = false;
  bool sound = false;
  bool graphics = false;
};

// Whether `display` offers a mode of the configured size at the configured
// depth (or at 32 bits when 32-bit modes may stand in).
bool DisplayOffersMode(int display, int width, int height, int bits, bool accept32) {
  if (Graphics_CollectDisplayInfo() < 0 || display < 0 || display >= DisplayTable.count) return false;
  const DisplayInfo& info = DisplayTable.displays[display];
  for (int i = 0; i < info.modeCount; ++i) {
    const DisplayModeRecord& mode = info.modes[i];
    if (mode.width == width && mode.height == height && (mode.colorBits == bits || (accept32 && mode.colorBits == 32)))
      return true;
  }
  return false;
}

// A real display-mode change needs a mode the display offers. A 16-bit
// screen the display has no mode for (displays of today have no 16-bit
// modes at all) may take 32-bit modes instead, or becomes a 32-bit screen
// of the same size; other depths go on as asked.
void CheckFullScreenMode() {
  if (WindowState.windowMode != 0 || GetEffectiveFullscreenScalingMode() == 0) return;
  bool accept32 = false;
  for (;;) {
    int width = 0, height = 0, bits = 0;
    GetMainScreenSizeAndBits(&width, &height, &bits);
    // Unset, the screen is 640 x 480 at 16 bits.
    if (width == 0 || height == 0) {
      width = 640;
      height = 480;
    }
    if (bits == 0) bits = 16;
    AddLogFormatUTF16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
    if (DisplayOffersMode(GetDisplayInUseIndex(), width, height, bits, accept32)) return;
    AddLogTextUTF16(u"対応している画面モードなし\n");
    if (bits != 16) return;
    if (ScreenModeSettings.use32BitFor16Bit != 0) {
      if (accept32) return;  // already tried: nothing more to adjust
      accept32 = true;
    } else {
      ConfigureScreenMode(width, height, 32, ScreenModeSettings.refreshRate);
    }
  }
}

// The desktop of a window (or of a desktop-size full screen) cannot be
// 24 bits deep, and neither can the configured screen.
bool DepthRefused() {
  if (LibraryRunState.windowless != 0) return false;
  const bool windowLike = IsWindowLikeMode() != 0;
  return (windowLike && GetDesktopColorBits() == 24) || ScreenModeSettings.colorBits == 24;
}

// Ends the parts a failed start-up had started, in the order of the end.
int FailStartup(const StartedParts& started) {
  if (started.graphics) {
    Graphics_Shutdown();
    ShutdownBaseImageSystem();
    SoftImage_UnregisterHandleType();
    ShutdownMovieSystem();
  }
  if (started.input) EndInputSystem();
  if (started.sound) {
    ShutdownSoundSystem();
    ShutdownSoundConvertSystem();
  }
  if (started.window) {
    EndMainWindow();
    EndComLibrary();
  }
  FileStream_SetCurrentDir(LibraryRunState.startDirectory);
  TerminateArchives();
  DecreaseLogIndent();
  AddLogTextUTF16(u"ZOvazezの初期化処理失敗\n");
  LibraryRunState.starting = 0;
  return -1;
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

int InitializeLibrary() {
  if (LibraryRunState.initialized != 0) return 0;
  LockWindowAccess();
  const int result = InitializeLibraryCore();
  UnlockWindowAccess();
  return result;
}

int InitializeLibraryCore() {
  LibraryRunStateRecord& library = LibraryRunState;
  if (library.initialized != 0) return 0;
  AddLogTextUTF16(u"ZOvazezの初期化処理開始\n");
  IncreaseLogIndent();
  // Each start asks for system DPI awareness, also when the table is still
  // loaded (the log above may have loaded it) and after an earlier end.
  WinAPI_LoadFunctions();
  if (WinAPIData.SetProcessDpiAwarenessFunc != nullptr)
    WinAPIData.SetProcessDpiAwarenessFunc(standin::PROCESS_SYSTEM_DPI_AWARE);
  library.starting = 1;
  WindowState.pump.quit = 0;
  ClearQuitFlag();
  // A quit message that an earlier end left in this thread's queue would
  // end the new run at its first pump pass.
  standin::MSG stale{};
  while (WinAPI_PeekMessage(&stale, nullptr, standin::WM_QUIT, standin::WM_QUIT, standin::PM_REMOVE)) {}

  BuildSineTable();
  Char_SetDefaultFormat();
  InitializeArchives();
  SetStreamFunctionTable(nullptr);
  FileStream_GetCurrentDir(library.startDirectory, sizeof library.startDirectory);
  InitializeLogFile();

  CheckFullScreenMode();
  if (DepthRefused()) {
    AddLogTextUTF16(u"ZOvazezは２４ビットカラーモードに対応していません\n");
    DecreaseLogIndent();
    AddLogFormatUTF16WithErrorCode(kErrorDesktopDepth, u"ZOvazezの初期化処理失敗");
    TerminateArchives();
    library.starting = 0;
    return -1;
  }
  InitPerfCounter();
  LogSystemInformation();
  // The sound output starts its own refill thread only when the system has
  // more than one processor, and runs the pump while that thread stops.
  SoundOutput_SetLogicalProcessorCount(WindowState.processorCount);
  SoundOutput_SetMessagePump(&ProcessWindowMessagesCore);
  // A main thread that waits for a load job to finish now keeps the window
  // answering meanwhile.
  ASyncLoad_SetMessagePump(&ProcessWindowMessagesCore);
  SetGraphRestoreCallback(nullptr);
  StartComLibrary();

  StartedParts started;
  started.window = true;  // a failed window start-up still has COM to end
  if (InitMainWindow() < 0) return FailStartup(started);
  if (library.noInput == 0) {
    if (InitInputSystem() < 0) return FailStartup(started);
    started.input = true;
  }
  if (library.noSound == 0) {
    StartupSoundConvertSystem();
    StartupSoundSystem();
    started.sound = true;
  }
  if (library.noGraphics == 0) {
    StartupBaseImageSystem();
    SoftImage_RegisterHandleType();
    StartupMovieSystem();
    started.graphics = true;
    if (Graphics_Startup() < 0) return FailStartup(started);
  }
  InitTextInput();

  library.initialized = 1;
  if (IsExclusiveFullScreen() != 0 && WindowState.pump.userWindow == 0)
    ForceForegroundWindow(WindowState.mainWindow, 1);
  InitializeLogScreen();
  if (library.noGraphics == 0) {
    SelectDrawTarget(-2);
    SelectDrawTarget(-4);
    if (MV1_Startup() < 0) {
      TerminateLibraryCore();
      DecreaseLogIndent();
      AddLogTextUTF16(u"ZOvazezの初期化処理失敗\n");
      library.starting = 0;
      return -1;
    }
    Live2D_Startup();
  }
  library.starting = 0;
  DecreaseLogIndent();
  AddLogTextUTF16(u"ZOvazezの初期化処理終了\n");
  return 0;
}

// ---- End -------------------------------------------------------------------------------------

int TerminateLibrary() {
  if (LibraryRunState.initialized == 0) return 0;
  LockWindowAccess();
  const int result = TerminateLibraryCore();
  // The lock stays for the life of the process: another thread may be
  // waiting on it, and the next start-up takes it again.
  UnlockWindowAccess();
  return result;
}

int TerminateLibraryCore() {
  LibraryRunStateRecord& library = LibraryRunState;
  if (library.initialized == 0) return 0;
  WinAPI_EnsureLoaded();
  WindowState.pump.closeRequest = 1;

  DeleteAllSoftImages();
  TerminateLogScreen();
  NetWork_Terminate();
  Live2D_Shutdown();
  StopCurrentMusic();
  MV1_Shutdown();
  Graphics_Shutdown();
  ShutdownBaseImageSystem();
  SoftImage_UnregisterHandleType();
  ShutdownMovieSystem();
  EndInputSystem();
  EndTextInput();
  ShutdownSoundSystem();
  ShutdownSoundConvertSystem();
  // The window's class name outlives the window record's clearing below.
  char16_t className[kWindowTextUnits];
  StrCopySafeW(className, sizeof className, GetMainWindowClassName());
  const standin::HINSTANCE instance = WindowState.instance;
  EndMainWindow();
  EndComLibrary();

  library.initialized = 0;
  if (library.windowless == 0) {
    while (ProcessWindowMessagesCore() == 0 && WindowState.pump.quit == 0 && WindowState.destroyed == 0) {}
  }
  // Windows of the class that are left go before the class: a class that
  // still has windows cannot be unregistered, and one left registered makes
  // the next start fail to register it.
  if (library.windowless == 0) {
    while (standin::HWND stray = WinAPI_FindWindow(className, nullptr)) {
      if (WinAPIData.DestroyWindowFunc != nullptr) WinAPIData.DestroyWindowFunc(stray);
      if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(100);
      // A window that cannot be destroyed must not hold the end forever.
      if (WinAPI_FindWindow(className, nullptr) == stray) break;
    }
  }
  WinAPI_UnregisterClass(className, instance);
  FileStream_SetCurrentDir(library.startDirectory);
  TerminateArchives();

  MemDump();
  TerminateLogFile();
  TerminateMemoryManager();
  WinAPI_ReleaseFunctions();
  return 0;
}

// ---- Wait --------------------------------------------------------------------------------------

namespace {

// GetPerfCount falls back to the millisecond timer when the counter is off.
std::uint64_t CountOfMilliSeconds(int milliseconds) {
  const auto ms = static_cast<std::uint64_t>(milliseconds < 0 ? 0 : milliseconds);
  return GetPerfCounterAvailable() != 0 ? MilliSecondsToPerfCount(ms) : ms;
}

}  // namespace

int WaitMilliSeconds(int milliseconds) {
  const std::uint64_t start = GetPerfCount();
  if (milliseconds > 4) {
    const std::uint64_t pumpUntil = start + CountOfMilliSeconds(milliseconds - 4);
    while (GetPerfCount() < pumpUntil) {
      if (ProcessWindowMessagesCore() != 0) return 0;
      if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(1);
    }
  }
  const std::uint64_t end = start + CountOfMilliSeconds(milliseconds);
  while (GetPerfCount() < end) {}
  return 0;
}

// ---- Fatal exit ------------------------------------------------------------------------------

int ErrorExitW(const char16_t* text) {
  AddLogTextW(text != nullptr ? text : u"");
  AddLogTextW(u"\n");
  TerminateLibraryCore();
  standin::ExitProcess(static_cast<standin::UINT>(-1));
  return -1;
}

int ErrorExitUTF16(const char16_t* text) {
  if (text == nullptr) text = u"";
  const int length = WideStringLength(text);
  char16_t stackBuffer[kErrorExitStackUnits];
  char16_t* buffer = stackBuffer;
  std::size_t bytes = sizeof stackBuffer;
  void* heap = nullptr;
  if (length >= kErrorExitStackUnits) {
    bytes = static_cast<std::size_t>(length) * 2 + 32;
    heap = DXALLOC(bytes);
    if (heap == nullptr) return -1;
    buffer = static_cast<char16_t*>(heap);
  }
  Char_ConvertString(text, -1, CharFormat_Utf16LE, buffer, bytes, GetWideCharCodeFormat());
  return ErrorExitW(buffer);
}

int ErrorExitFormatUTF16(const char16_t* format, ...) {
  char16_t text[kErrorExitFormatUnits];
  va_list arguments;
  va_start(arguments, format);
  FormatWideStringV(text, kErrorExitFormatUnits, format != nullptr ? format : u"", arguments);
  va_end(arguments);
  return ErrorExitUTF16(text);
}

// ---- Clipboard -------------------------------------------------------------------------------

int GetClipboardText(char16_t* buffer) { return GetClipboardTextPF(buffer, SIZE_MAX); }
int GetClipboardText(char16_t* buffer, std::size_t bufferBytes) {
  // A null buffer asks for the size, whatever size is given with it.
  if (buffer != nullptr && bufferBytes < sizeof(char16_t)) return -1;
  return GetClipboardTextPF(buffer, bufferBytes);
}
int SetClipboardText(const char16_t* text) { return SetClipboardTextPF(text); }

// ---- Tests -----------------------------------------------------------------------------------

void LibraryStartup_ResetForTests() { LibraryRunState = LibraryRunStateRecord{}; }

}  // namespace GameLib
