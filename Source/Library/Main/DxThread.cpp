// Locks and threads over the system's critical sections and threads.
#include "DxThread.h"

#include <cstring>

#include "DxWinAPI.h"

namespace GameLib {

// Wraps the system's critical sections and threads, calling each through the function table. The
// functions that reach the system first make sure the table is loaded, then test the pointer they
// need: a missing entry skips that step, and the lock functions still return 0. A thread passes
// from Thread_Launch through Thread_EntryTrampoline, which suspends itself, to Thread_Resume,
// which lets it run the caller's function. The caller's ThreadInfo carries the function and
// parameter across, so it must stay valid until the new thread has read them.
int CritSect_Init(CriticalSectionInfo* info) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.InitializeCriticalSectionFunc != nullptr)
    WinAPIData.InitializeCriticalSectionFunc(&info->CriticalSection);
  std::memset(info->FileName, 0, sizeof(info->FileName));
  info->FileNameCopied = nullptr;
  info->LineNumber = 0;
  info->ThreadId = 0;
  return 0;
}

int CritSect_Delete(CriticalSectionInfo* info) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.DeleteCriticalSectionFunc != nullptr)
    WinAPIData.DeleteCriticalSectionFunc(&info->CriticalSection);
  return 0;
}

int CritSect_Lock(CriticalSectionInfo* info, const char* fileName, int lineNumber) {
  WinAPI_EnsureLoaded();
  const std::uint32_t threadId =
      WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
  if (WinAPIData.EnterCriticalSectionFunc != nullptr)
    WinAPIData.EnterCriticalSectionFunc(&info->CriticalSection);

  // Written only while the lock is held, by its owner. Callers name their
  // source file with a constant text, so one that locks again and again
  // copies its name once.
  if (fileName != info->FileNameCopied || fileName == nullptr) {
    // The cap leaves room for the terminator: a name of 600 characters is cut to 511, with the
    // zero at index 511. A null name stores an empty text.
    std::size_t length = fileName != nullptr ? std::strlen(fileName) : 0;
    if (length > kCritSectFileNameBytes - 1) length = kCritSectFileNameBytes - 1;
    if (length > 0) std::memcpy(info->FileName, fileName, length);
    info->FileName[length] = 0;
    info->FileNameCopied = fileName;
  }
  info->LineNumber = lineNumber;
  info->ThreadId = threadId;
  return 0;
}

// The thread that took the lock must call this once for each CritSect_Lock, since the system
// counts nested entries.
int CritSect_Unlock(CriticalSectionInfo* info) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.LeaveCriticalSectionFunc != nullptr)
    WinAPIData.LeaveCriticalSectionFunc(&info->CriticalSection);
  return 0;
}

standin::DWORD WINAPI Thread_EntryTrampoline(void* parameter) {
  auto* info = static_cast<ThreadInfo*>(parameter);
  // The creator decides when the function starts: wait here for its resume.
  Thread_SuspendSelf();
  info->Function(info, info->Parameter);
  if (WinAPIData.ExitThreadFunc != nullptr) WinAPIData.ExitThreadFunc(0);
  return 0;
}

int Thread_Launch(ThreadInfo* info, ThreadFunction function, void* parameter) {
  WinAPI_EnsureLoaded();
  // Set before the thread is created, because the new thread reads them through the same record.
  info->Function = function;
  info->Parameter = parameter;
  // Cleared ahead of the early returns, so after a failed launch Thread_IsValid gives 0 and
  // Thread_Close does nothing. A handle still in the record is overwritten here, so close it
  // first.
  info->ThreadId = 0;
  info->ThreadHandle = nullptr;
  if (WinAPIData.CreateThreadFunc == nullptr || function == nullptr) return -1;
  standin::DWORD id = 0;
  info->ThreadHandle = WinAPIData.CreateThreadFunc(nullptr, 0, &Thread_EntryTrampoline, info, 0, &id);
  if (info->ThreadHandle == nullptr) return -1;
  info->ThreadId = id;
  return 0;
}

int Thread_Close(ThreadInfo* info) {
  WinAPI_EnsureLoaded();
  if (info->ThreadHandle == nullptr) return 0;
  int result = 0;
  if (WinAPIData.CloseHandleFunc != nullptr) result = WinAPIData.CloseHandleFunc(info->ThreadHandle);
  // Cleared whatever the system answered, so a second close returns 0 without touching the handle
  // again.
  info->ThreadHandle = nullptr;
  return result;
}

int Thread_IsValid(const ThreadInfo* info) { return info->ThreadHandle != nullptr ? 1 : 0; }

int Thread_Resume(ThreadInfo* info) {
  WinAPI_EnsureLoaded();
  if (info->ThreadHandle == nullptr || WinAPIData.ResumeThreadFunc == nullptr) return 0;
  // The system returns the suspend count from before the call: 1 gives 1 here, 0 gives 0. A 0 soon
  // after Thread_Launch can mean the thread has not reached its own suspend yet.
  const standin::DWORD previous = WinAPIData.ResumeThreadFunc(info->ThreadHandle);
  // (DWORD)-1 is the system's failure result, not a suspend count.
  return previous != 0 && previous != static_cast<standin::DWORD>(-1) ? 1 : 0;
}

void Thread_SetPriorityLevel(ThreadInfo* info, int level) {
  // Indexed by the library's level, so the order must match the kThreadPriority constants; level 3
  // maps to HIGHEST, not ABOVE_NORMAL.
  static constexpr int kSystemPriority[] = {
      standin::THREAD_PRIORITY_LOWEST, standin::THREAD_PRIORITY_BELOW_NORMAL,
      standin::THREAD_PRIORITY_NORMAL, standin::THREAD_PRIORITY_HIGHEST};
  WinAPI_EnsureLoaded();
  if (level < 0 || level > 3 || info->ThreadHandle == nullptr) return;
  if (WinAPIData.SetThreadPriorityFunc != nullptr)
    WinAPIData.SetThreadPriorityFunc(info->ThreadHandle, kSystemPriority[level]);
}

std::uint32_t Thread_GetCurrentId() {
  WinAPI_EnsureLoaded();
  return WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
}

void Thread_Sleep(std::uint32_t milliseconds) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(milliseconds);
}

void Thread_SuspendSelf() {
  WinAPI_EnsureLoaded();
  if (WinAPIData.SuspendThreadFunc != nullptr && WinAPIData.GetCurrentThreadFunc != nullptr)
    WinAPIData.SuspendThreadFunc(WinAPIData.GetCurrentThreadFunc());
}

}  // namespace GameLib
