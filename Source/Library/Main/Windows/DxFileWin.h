// The system half of the file layer: plain files opened for reading (with an
// optional access thread that keeps a 128 KB read-ahead cache), folder
// searches, the current directory, write-only files and temporary files.
// Every system call goes through the run-time function table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxFile.h"
#include "DxSystem.h"
#include "standin/kernel32.h"

namespace GameLib {

inline constexpr std::uint32_t kFileReadCacheBytes = 131072;
// Read buffer of a plain file read without an access thread: requests
// smaller than this are served from it, larger ones and those that reach the
// end of the file go straight to the system.
inline constexpr std::uint32_t kPlainReadBufferBytes = 16384;
inline constexpr int kFileAccessPathBytes = 3072;

// Request codes handed to a file's access thread.
inline constexpr int kFileAccessRequestOpen = 0;
inline constexpr int kFileAccessRequestRead = 2;
inline constexpr int kFileAccessRequestSeek = 3;
inline constexpr int kFileAccessRequestEnd = 4;

// Shared by the caller and the access thread, which take turns: the caller
// fills in a request while the done event is signalled, and the thread writes
// its results after the event is reset and before it signals it again.
struct FileAccessThreadData {
  standin::DWORD ThreadId;
  standin::HANDLE ThreadHandle;
  standin::HANDLE FileHandle;    // the thread's own file; null while none is open
  standin::HANDLE RequestEvent;  // manual reset, created clear
  standin::HANDLE DoneEvent;     // manual reset, created set
  std::int32_t RequestCode;
  std::int32_t ThreadEnded;
  std::int32_t OpenFailed;
  char16_t Path[kFileAccessPathBytes / 2];
  void* ReadDestination;
  std::uint64_t ReadPosition;
  std::uint32_t ReadSize;  // on completion: the bytes read
  std::uint64_t SeekTarget;
  std::uint8_t* CacheBuffer;    // kFileReadCacheBytes, null without cache
  std::uint64_t CachePosition;  // file offset of the cache's first byte
  std::uint64_t CacheFill;      // valid bytes in the cache
};

// One plain file open for reading. The first four fields are kept by the
// read-only stream table.
struct ReadOnlyFileAccess {
  std::int32_t EndFlag;
  std::uint64_t Position;
  std::uint64_t Size;
  std::int32_t ThreadRead;  // 1: threaded reads return at once
  standin::HANDLE FileHandle;  // used when no access thread runs
  // Without an access thread: where the next read starts, where the system
  // file pointer stands, and the read buffer (made at the first small read)
  // holding BufferFill bytes of the file from BufferStart.
  std::uint64_t ReadPosition;
  std::uint64_t SystemPosition;
  std::uint8_t* ReadBuffer;
  std::uint64_t BufferStart;
  std::uint32_t BufferFill;
  std::int32_t UseThread;
  std::int32_t CacheFlag;
  FileAccessThreadData ThreadData;
};

// A folder search: one system find handle (INVALID_HANDLE_VALUE when none).
struct FindRecordPF {
  standin::HANDLE FindHandle;
};

// 0, or -1 (a plain open failure logs nothing). The block-read flag is
// accepted and ignored.
int ReadOnlyFileAccessOpenPF(ReadOnlyFileAccess* access, const char16_t* path, int cacheFlag, int blockReadFlag = 0);
int ReadOnlyFileAccessClosePF(ReadOnlyFileAccess* access);
// Bytes read (without a thread); bytes requested (with a thread).
std::size_t ReadOnlyFileAccessReadPF(void* buffer, std::size_t elementSize, std::size_t count,
                                     ReadOnlyFileAccess* access);
int ReadOnlyFileAccessSeekPF(ReadOnlyFileAccess* access, std::uint64_t position);
// 1 when no request is pending.
int ReadOnlyFileAccessIdleCheckPF(ReadOnlyFileAccess* access);
// Returns once no request is pending (at once without an access thread).
void ReadOnlyFileAccessWaitIdlePF(ReadOnlyFileAccess* access);
// The cache's file offset and fill as the access thread last left them
// (read atomically; for tests and diagnostics).
std::uint64_t ReadOnlyFileAccessCachePositionPF(ReadOnlyFileAccess* access);
std::uint64_t ReadOnlyFileAccessCacheFillPF(ReadOnlyFileAccess* access);

// Moves the system file pointer to an absolute position; 0, or -1.
int SetFilePointer64(standin::HANDLE file, std::uint64_t position);

int FindFirstPF(FindRecordPF* find, const char16_t* pattern, FileInfoW* info);
int FindNextPF(FindRecordPF* find, FileInfoW* info);
int FindClosePF(FindRecordPF* find);
void FindDataToFileInfoW(const standin::WIN32_FIND_DATAW* data, FileInfoW* info);

int SetCurrentDirPF(const char16_t* path);
// For bufferBytes / 2 characters; the system's result.
int GetCurrentDirPF(char16_t* buffer, std::size_t bufferBytes);

// Write-only files: a bare system handle, null on failure.
standin::HANDLE WriteOnlyFileAccessOpenPF(const char16_t* path);
int WriteOnlyFileAccessSeekPF(standin::HANDLE file, std::uint32_t offsetLow, std::uint32_t offsetHigh, int origin);
int WriteOnlyFileAccessWritePF(standin::HANDLE file, const void* data, std::size_t bytes,
                               std::size_t* written = nullptr);
int WriteOnlyFileAccessClosePF(standin::HANDLE file);
int DeleteFilePF(const char16_t* path);
// Writes the whole of `data` to a new file beside `path` and renames it over
// `path` once every byte is written and flushed. 0, or -1 with the old file
// (if any) untouched and the temporary file removed.
int SaveFileReplacingPF(const char16_t* path, const void* data, std::size_t bytes);

// Creates a new, empty file in the system temp folder named by the system
// with the prefix "tmp", plus "." and `extension` when one is given. Its
// path goes to `path` (bounded by pathBytes) when given. The handle, or
// null.
standin::HANDLE CreateTempFile(char16_t* path, std::size_t pathBytes, const char16_t* extension);

// Local time of a system file time (weekday and milliseconds dropped).
void FileTimeToDateRecord(const standin::FILETIME* fileTime, DateRecord* date);

}  // namespace GameLib
