// The clocks and the local date over the run-time function table, and the
// message pump.
#include "DxSystemWin.h"

#include "DxSound.h"

#include "DxInput.h"
#include "DxInputString.h"
#include "DxThread.h"
#include "DxWinAPI.h"
#include "Windows/DxWindow.h"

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
int g_pumpQuit = 0;
}  // namespace

int ProcessWindowMessagesCore() {
  WinAPI_EnsureLoaded();
  if (WindowState.mainWindow != nullptr && g_pumpQuit == 0) {
    WindowState.queueActivations = 1;
    standin::MSG msg{};
    while (WinAPI_PeekMessage(&msg, nullptr, 0, 0, standin::PM_REMOVE)) {
      if (WindowState.modelessDialog != nullptr && WinAPI_IsDialogMessage(WindowState.modelessDialog, &msg)) continue;
      if (msg.message == standin::WM_QUIT) {
        g_pumpQuit = 1;
        SetQuitFlag();
        break;
      }
      if (WinAPIData.TranslateMessageFunc != nullptr) WinAPIData.TranslateMessageFunc(&msg);
      WinAPI_DispatchMessage(&msg);
    }
    WindowState.queueActivations = 0;
    if (WindowState.closing == 0) ReplayQueuedActivations();
    if (WindowState.menuForcedShow == 0) RefreshFullScreenCursor();
    RefreshKeyboardState(0);
    UpdatePadVibration();
    const bool inactive = WindowState.active == 0 || WindowState.minimized != 0;
    if (g_pumpQuit == 0 && inactive && WindowState.runInBackground == 0) Thread_Sleep(1);
    ProcessKeyInputChars();
  }
  // The sound work that runs on this thread (all of it when there is no
  // sound thread).
  ProcessSoundSystemFromPump();
  return g_pumpQuit != 0 || GetQuitFlag() != 0 ? -1 : 0;
}

int ProcessWindowMessages() {
  LockWindowAccess();
  const int result = ProcessWindowMessagesCore();
  UnlockWindowAccess();
  return result;
}

void MessagePump_ResetForTests() { g_pumpQuit = 0; }

}  // namespace GameLib
