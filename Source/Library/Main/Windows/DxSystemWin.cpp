// The clocks and the local date over the run-time function table, the
// message pump, the clipboard bodies and the desktop colour depth.
#include "DxSystemWin.h"

#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxMemory.h"
#include "DxNetwork.h"
#include "DxSound.h"
#include "DxThread.h"
#include "DxWinAPI.h"
#include "RuDSyncLoad.h"
#include "Windows/DxWindow.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace GameLib {

void InitPerfCounter() {
  WinAPI_EnsureLoaded();
  standin::LARGE_INTEGER frequency{};
  if (WinAPIData.QueryPerformanceFrequencyFunc == nullptr ||
      WinAPIData.QueryPerformanceFrequencyFunc(&frequency) == 0 || frequency.QuadPart < 0)
    frequency.QuadPart = 0;
  SetPerfFrequency(static_cast<std::uint64_t>(frequency.QuadPart));
}

int GetMilliSecondCount() {
  WinAPI_EnsureLoaded();
  if (WinAPIData.timeGetTimeFunc == nullptr) return -1;
  return static_cast<int>(WinAPIData.timeGetTimeFunc() & 0x7FFFFFFFu);
}

namespace {

// The raw counter, or false when it cannot be read.
bool ReadPerfCounter(std::uint64_t* count) {
  if (!GetPerfCounterAvailable() || WinAPIData.QueryPerformanceCounterFunc == nullptr) return false;
  standin::LARGE_INTEGER value{};
  if (WinAPIData.QueryPerformanceCounterFunc(&value) == 0) return false;
  *count = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

}  // namespace

std::uint64_t GetMicroSecondCount() {
  WinAPI_EnsureLoaded();
  // Without the timer library the clock reports failure, counter or not.
  if (WinAPIData.timeGetTimeFunc == nullptr) return ~std::uint64_t{0};
  std::uint64_t count = 0;
  if (ReadPerfCounter(&count)) return MulDivU64(count, 1'000'000, GetPerfFrequency());
  return static_cast<std::uint64_t>(WinAPIData.timeGetTimeFunc()) * 1000;
}

std::uint64_t GetPerfCount() {
  WinAPI_EnsureLoaded();
  std::uint64_t count = 0;
  if (ReadPerfCounter(&count)) return count;
  if (WinAPIData.timeGetTimeFunc != nullptr) return WinAPIData.timeGetTimeFunc();
  return 0;
}

int GetLocalDateRecord(DateRecord* date) {
  WinAPI_EnsureLoaded();
  standin::SYSTEMTIME time{};
  if (WinAPIData.GetLocalTimeFunc != nullptr) WinAPIData.GetLocalTimeFunc(&time);
  date->Year = time.wYear;
  date->Mon = time.wMonth;
  date->Day = time.wDay;
  date->Hour = time.wHour;
  date->Min = time.wMinute;
  date->Sec = time.wSecond;
  return 0;
}

// ---- Message pump ------------------------------------------------------------------------------

namespace {

constexpr int kRedrawIntervalMs = 64;
// Cycles the loop may run while a close request is pending.
constexpr int kCyclesWhileClosing = 10;

std::uint32_t CurrentThread() {
  return WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
}

void Pause(standin::DWORD milliseconds) {
  if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(milliseconds);
}

int PumpQuitting() { return WindowState.pump.quit != 0 || GetQuitFlag() != 0 ? 1 : 0; }

// Confines the cursor once it has entered the requested rectangle while the
// window is active and shown as a window.
void ConfineCursorWhenAsked() {
  WindowPumpStateRecord& pump = WindowState.pump;
  if (pump.confineRequested == 0 || pump.confined != 0 || WindowState.active == 0 || WindowState.minimized != 0 ||
      IsWindowLikeMode() == 0 || WinAPIData.GetCursorPosFunc == nullptr)
    return;
  standin::POINT cursor{};
  if (!WinAPIData.GetCursorPosFunc(&cursor)) return;
  const standin::RECT& area = pump.confineRect;
  if (cursor.x <= area.left || cursor.x > area.right || cursor.y <= area.top || cursor.y > area.bottom) return;
  if (WinAPIData.ClipCursorFunc != nullptr) WinAPIData.ClipCursorFunc(&area);
  pump.confined = 1;
}

// Carries out the window-mode switch that the window procedure asked for.
void CarryOutModeToggle(bool windowThread) {
  WindowPumpStateRecord& pump = WindowState.pump;
  if (pump.modeTogglePending == 0 || pump.modeToggleAllowed == 0 || !windowThread) return;
  pump.modeTogglePending = 0;
  ChangeWindowMode(IsWindowLikeMode() != 0 ? 0 : 1);
  if (pump.modeChangeCallback != nullptr) pump.modeChangeCallback(pump.modeChangeParameter);
}

// The window waits while it is inactive or minimised, unless the program
// runs in the background, activations wait to be replayed, or it is closing.
bool WindowMustWait() {
  return WindowState.closing == 0 && WindowState.activationQueue.count == 0 && WindowState.runInBackground == 0 &&
         (WindowState.active == 0 || WindowState.minimized != 0);
}

void DispatchOne(standin::MSG* msg) {
  if (WindowState.pump.accelerator != nullptr &&
      WinAPI_TranslateAccelerator(WindowState.mainWindow, WindowState.pump.accelerator, msg) != 0)
    return;
  if (WinAPIData.TranslateMessageFunc != nullptr) WinAPIData.TranslateMessageFunc(msg);
  WinAPI_DispatchMessage(msg);
}

// The messages of the registered dialog and extra windows.
void DispatchSideWindows() {
  standin::MSG msg{};
  if (WindowState.modelessDialog != nullptr) {
    while (WinAPI_PeekMessage(&msg, WindowState.modelessDialog, 0, 0, standin::PM_REMOVE))
      WinAPI_IsDialogMessage(WindowState.modelessDialog, &msg);
  }
  const WindowPumpStateRecord& pump = WindowState.pump;
  for (int i = 0; i < pump.extraWindowCount && i < kPumpExtraWindowMax; ++i) {
    while (pump.extraWindows[i] != nullptr && WinAPI_PeekMessage(&msg, pump.extraWindows[i], 0, 0, standin::PM_REMOVE))
      DispatchOne(&msg);
  }
}

// Takes and handles every waiting message; true when one was dispatched.
// Stops early once the pump is quitting.
bool TakeMessages() {
  bool dispatched = false;
  standin::MSG msg{};
  while (WindowState.pump.quit == 0 && WinAPI_PeekMessage(&msg, nullptr, 0, 0, standin::PM_REMOVE)) {
    dispatched = true;
    if (WindowState.modelessDialog != nullptr && WinAPI_IsDialogMessage(WindowState.modelessDialog, &msg)) {
      DispatchSideWindows();
      continue;
    }
    if (msg.message == standin::WM_ACTIVATEAPP && IsWindowLikeMode() != 0)
      WindowState.active = static_cast<std::int32_t>(msg.wParam & 0xFFFF);
    if (msg.message == standin::WM_QUIT) {
      WindowState.pump.quit = 1;
      SetQuitFlag();
      break;
    }
    DispatchOne(&msg);
    DispatchSideWindows();
  }
  return dispatched;
}

// The library's periodic work while the window waits.
void WorkWhileWaiting() {
  ProcessMemoryManager();
  NetWork_Process(1);
  ProcessSoundSystemFromPump();
  Graphics_PeriodicUpkeepPF();
  ASyncLoad_ProcessMainThreadRequests();
  Pause(1);
}

void RunMessageLoop(bool windowThread) {
  WindowPumpStateRecord& pump = WindowState.pump;
  WindowState.queueActivations = 1;
  bool noted = false;
  int cycles = 0;
  bool dispatched = false;
  while (PumpQuitting() == 0 && (cycles == 0 || WindowMustWait() || dispatched)) {
    ++cycles;
    const bool wait = WindowMustWait();
    if (wait && !noted) {
      pump.waitStartTime = GetMilliSecondCount();
      pump.waited = 1;
      noted = true;
    }
    if (wait) {
      Pause(1);
      const int now = GetMilliSecondCount();
      if (pump.redrawRequested != 0 && MilliSecondsBetween(pump.lastRedrawTime, now) > kRedrawIntervalMs) {
        if (pump.redrawOff == 0) Graphics_RedrawWindow();
        pump.lastRedrawTime = now;
        pump.redrawRequested = 0;
      }
    }
    dispatched = TakeMessages();
    if (wait) WorkWhileWaiting();
    if (pump.quit != 0 || !windowThread || (pump.closeRequest != 0 && cycles >= kCyclesWhileClosing)) break;
  }
  WindowState.queueActivations = 0;
}

}  // namespace

int ProcessWindowMessagesCore() {
  LibraryRunStateRecord& library = LibraryRunState;
  if (library.pumpReentered != 0) return 0;
  WinAPI_EnsureLoaded();
  library.pumpRunning = 1;
  ConfineCursorWhenAsked();

  // A pump call before the window exists (or after it is gone) still keeps
  // the library's own work going, so that its waits can end.
  const bool windowPart = library.windowless == 0 && WindowState.mainWindow != nullptr;
  if (windowPart) {
    const bool windowThread = CurrentThread() == WindowState.mainThreadId;
    const bool userWindow = WindowState.pump.userWindow != 0;
    if (!userWindow) {
      CarryOutModeToggle(windowThread);
      RunMessageLoop(windowThread);
      if (windowThread && WindowState.menuForcedShow == 0) RefreshFullScreenCursor();
    }
    if (WindowState.closing == 0) ReplayQueuedActivations();
  }

  ProcessSoundSystemFromPump();
  Graphics_PeriodicUpkeepPF();
  if (PumpQuitting() == 0) ASyncLoad_ProcessMainThreadRequests();
  if (windowPart || library.windowless != 0) {
    RefreshKeyboardState(0);
    UpdatePadVibration();
  }
  NetWork_Process(1);
  ProcessMemoryManager();

  if (windowPart) {
    library.pumpReentered = 1;
    ProcessKeyInputChars();
    library.pumpReentered = 0;
  }
  library.pumpRunning = 0;
  return PumpQuitting() != 0 ? -1 : 0;
}

int ProcessWindowMessages() {
  LockWindowAccess();
  const int result = ProcessWindowMessagesCore();
  UnlockWindowAccess();
  return result;
}

void MessagePump_ResetForTests() {
  WindowState.pump.quit = 0;
  LibraryRunState.pumpReentered = 0;
  LibraryRunState.pumpRunning = 0;
}

// ---- Clipboard -------------------------------------------------------------------------------

int GetClipboardTextPF(char16_t* buffer, std::size_t bufferBytes) {
  WinAPI_EnsureLoaded();
  const auto& t = WinAPIData;
  if (t.OpenClipboardFunc == nullptr || !t.OpenClipboardFunc(WindowState.mainWindow)) return -1;
  int result = -1;
  if (t.IsClipboardFormatAvailableFunc != nullptr && t.IsClipboardFormatAvailableFunc(standin::CF_UNICODETEXT) &&
      t.GetClipboardDataFunc != nullptr) {
    standin::HANDLE data = t.GetClipboardDataFunc(standin::CF_UNICODETEXT);
    const auto* text =
        data != nullptr && t.GlobalLockFunc != nullptr ? static_cast<const char16_t*>(t.GlobalLockFunc(data)) : nullptr;
    if (text != nullptr) {
      if (buffer != nullptr) {
        // The copy ends at the terminator, the end of the block (a block
        // another program filled need not hold a terminator) or the room
        // the caller gives, whichever comes first.
        const std::size_t blockUnits =
            t.GlobalSizeFunc != nullptr ? t.GlobalSizeFunc(data) / sizeof(char16_t) : SIZE_MAX;
        const std::size_t room = bufferBytes / sizeof(char16_t);
        if (room > 0) {
          std::size_t units = 0;
          while (units + 1 < room && units < blockUnits && text[units] != 0) ++units;
          std::memcpy(buffer, text, units * sizeof(char16_t));
          buffer[units] = 0;
          result = 0;
        }
      } else {
        result = static_cast<int>(t.GlobalSizeFunc != nullptr ? t.GlobalSizeFunc(data) : 0) + 1;
      }
      if (t.GlobalUnlockFunc != nullptr) t.GlobalUnlockFunc(data);
    }
  }
  if (t.CloseClipboardFunc != nullptr) t.CloseClipboardFunc();
  return result;
}

int SetClipboardTextPF(const char16_t* text) {
  WinAPI_EnsureLoaded();
  const auto& t = WinAPIData;
  if (text == nullptr || t.GlobalAllocFunc == nullptr || t.GlobalFreeFunc == nullptr) return -1;
  const std::size_t bytes = (static_cast<std::size_t>(WideStringLength(text)) + 1) * sizeof(char16_t);
  standin::HGLOBAL block = t.GlobalAllocFunc(standin::GMEM_FIXED, bytes);
  if (block == nullptr) return -1;
  std::memcpy(block, text, bytes);
  // A clipboard that cannot be opened is a failure the caller must see.
  if (t.OpenClipboardFunc == nullptr || !t.OpenClipboardFunc(WindowState.mainWindow)) {
    t.GlobalFreeFunc(block);
    return -1;
  }
  if (t.EmptyClipboardFunc != nullptr) t.EmptyClipboardFunc();
  int result = 0;
  if (t.SetClipboardDataFunc == nullptr || t.SetClipboardDataFunc(standin::CF_UNICODETEXT, block) == nullptr) {
    t.GlobalFreeFunc(block);
    result = -1;
  }
  if (t.CloseClipboardFunc != nullptr) t.CloseClipboardFunc();
  return result;
}

// ---- Desktop colour depth ------------------------------------------------------------------------

int GetDesktopColorBits() {
  WinAPI_EnsureLoaded();
  const auto& t = WinAPIData;
  if (t.GetDCFunc == nullptr || t.GetDeviceCapsFunc == nullptr) return 0;
  standin::HDC screen = t.GetDCFunc(nullptr);
  if (screen == nullptr) return 0;
  const int bits = t.GetDeviceCapsFunc(screen, standin::BITSPIXEL) * t.GetDeviceCapsFunc(screen, standin::PLANES);
  if (t.ReleaseDCFunc != nullptr) t.ReleaseDCFunc(nullptr, screen);
  return bits;
}

}  // namespace GameLib
