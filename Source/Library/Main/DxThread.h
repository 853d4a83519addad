// Locks and threads of the library, kept close to the system's critical
// sections and threads and called through the run-time function table. A
// lock records its last owner (source file, line, thread): in a debugger, a
// hung lock then shows who holds it. Every library thread starts
// suspended and runs its function only once its creator resumes it.
#pragma once

#include <cstdint>

#include "standin/kernel32.h"

namespace GameLib {

inline constexpr int kCritSectFileNameBytes = 512;

struct CriticalSectionInfo {
  standin::CRITICAL_SECTION CriticalSection;
  // The last locker: never cleared on unlock, so it names the last thread
  // that took the lock, not necessarily the current owner.
  char FileName[kCritSectFileNameBytes];  // zero-terminated, at most 511 characters
  const char* FileNameCopied;  // the text FileName was copied from (copied again only when another is given)
  std::int32_t LineNumber;
  std::uint32_t ThreadId;
};

struct ThreadInfo;
using ThreadFunction = void (*)(ThreadInfo* thread, void* parameter);

struct ThreadInfo {
  ThreadFunction Function;
  void* Parameter;
  standin::HANDLE ThreadHandle;  // null when no thread exists
  standin::DWORD ThreadId;
};

// The library's own priority scale.
inline constexpr int kThreadPriorityLowest = 0;       // THREAD_PRIORITY_LOWEST
inline constexpr int kThreadPriorityBelowNormal = 1;  // THREAD_PRIORITY_BELOW_NORMAL
inline constexpr int kThreadPriorityNormal = 2;       // THREAD_PRIORITY_NORMAL
inline constexpr int kThreadPriorityHighest = 3;      // THREAD_PRIORITY_HIGHEST

// Initialises the system lock and clears the locker's file name; 0.
int CritSect_Init(CriticalSectionInfo* info);
// Deletes the system lock; 0.
int CritSect_Delete(CriticalSectionInfo* info);
// Enters the lock (blocking; recursive for the owning thread), then records
// the file name (capped at 511 bytes), line and thread id; 0.
int CritSect_Lock(CriticalSectionInfo* info, const char* fileName, int lineNumber);
int CritSect_Unlock(CriticalSectionInfo* info);

// Starts a thread that suspends itself at once and runs `function` once
// resumed. -1 if the system refused to create it, else 0.
int Thread_Launch(ThreadInfo* info, ThreadFunction function, void* parameter);
// Body of every library thread (the system thread's start routine).
standin::DWORD WINAPI Thread_EntryTrampoline(void* info);
// Closes the thread handle (the thread keeps running); the system result.
int Thread_Close(ThreadInfo* info);
// Whether the record has a thread handle (1) or not (0).
int Thread_IsValid(const ThreadInfo* info);
// Resumes the thread: 1 when it had been suspended, 0 when it was running
// (or the system refused).
int Thread_Resume(ThreadInfo* info);
// Sets the priority from the library's scale; other levels are ignored.
void Thread_SetPriorityLevel(ThreadInfo* info, int level);
std::uint32_t Thread_GetCurrentId();
void Thread_Sleep(std::uint32_t milliseconds);
// Puts the calling thread to sleep; it runs again once another thread resumes it.
void Thread_SuspendSelf();

}  // namespace GameLib

// Locks with the calling source file and line.
#define CRITSECT_LOCK(info) ::GameLib::CritSect_Lock((info), __FILE__, __LINE__)
