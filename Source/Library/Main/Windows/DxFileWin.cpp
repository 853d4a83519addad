// The system half of the file layer, over the run-time Win32 function table.
#include "DxFileWin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "DxChar.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxWinAPI.h"

namespace GameLib {
namespace {

using namespace standin;

// The largest single system read or write; bigger transfers are split.
constexpr std::size_t kMaxTransferBytes = 0x40000000;
constexpr int kTempFolderUnits = 1536;

WinAPIFunctionTable& T() {
  WinAPI_EnsureLoaded();
  return WinAPIData;
}

// The cache fields are polled by ReadOnlyFileAccessCache*PF while the access
// thread may be filling the cache, so they are written and read atomically.
void StoreCacheField(std::uint64_t& field, std::uint64_t value) {
  std::atomic_ref<std::uint64_t>(field).store(value, std::memory_order_release);
}
std::uint64_t LoadCacheField(std::uint64_t& field) {
  return std::atomic_ref<std::uint64_t>(field).load(std::memory_order_acquire);
}

HANDLE OpenForRead(const char16_t* path) {
  HANDLE file = WinAPI_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

HANDLE CreateForWrite(const char16_t* path) {
  HANDLE file = WinAPI_CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void CloseSystemHandle(HANDLE handle) {
  if (handle != nullptr && T().CloseHandleFunc != nullptr) T().CloseHandleFunc(handle);
}

// The 64-bit size of an open file; false when the system reports an error.
bool QueryFileSize(HANDLE file, std::uint64_t* size) {
  if (T().GetFileSizeFunc == nullptr) return false;
  DWORD high = 0;
  const DWORD low = T().GetFileSizeFunc(file, &high);
  if (low == INVALID_FILE_SIZE && T().GetLastErrorFunc != nullptr && T().GetLastErrorFunc() != 0) return false;
  *size = (std::uint64_t{high} << 32) | low;
  return true;
}

// Reads up to `bytes` at the file pointer, in pieces the system accepts;
// stops at the first short or failed read. Returns the bytes read.
std::size_t ReadSystem(HANDLE file, void* buffer, std::size_t bytes) {
  if (T().ReadFileFunc == nullptr) return 0;
  std::size_t total = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (total < bytes) {
    const DWORD piece = static_cast<DWORD>(std::min(bytes - total, kMaxTransferBytes));
    DWORD got = 0;
    if (!T().ReadFileFunc(file, out + total, piece, &got, nullptr)) break;
    total += got;
    if (got < piece) break;
  }
  return total;
}

// Reads `bytes` at the file's read position into `out` through the system,
// moving the system pointer there first when it stands elsewhere.
std::size_t ReadSystemAt(ReadOnlyFileAccess* access, void* out, std::size_t bytes) {
  if (access->SystemPosition != access->ReadPosition) {
    if (SetFilePointer64(access->FileHandle, access->ReadPosition) != 0) return 0;
    access->SystemPosition = access->ReadPosition;
  }
  const std::size_t got = ReadSystem(access->FileHandle, out, bytes);
  access->SystemPosition += got;
  return got;
}

// A read without an access thread. Small reads go through the read buffer
// so that a run of them costs one system read per buffer; the rest, and
// reads that take the file to its end (whole-file loads), go straight into
// the caller's memory.
std::size_t ReadBuffered(ReadOnlyFileAccess* access, void* buffer, std::size_t bytes) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  const std::uint64_t bufferEnd = access->BufferStart + access->BufferFill;
  if (access->ReadPosition >= access->BufferStart && access->ReadPosition < bufferEnd) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, bufferEnd - access->ReadPosition));
    std::memcpy(out, access->ReadBuffer + (access->ReadPosition - access->BufferStart), n);
    done = n;
    access->ReadPosition += n;
  }
  if (done == bytes) return done;

  const std::size_t left = bytes - done;
  const bool reachesEnd = access->ReadPosition + left >= access->Size;
  if (left < kPlainReadBufferBytes && !reachesEnd && access->ReadBuffer == nullptr)
    access->ReadBuffer = static_cast<std::uint8_t*>(DXALLOC(kPlainReadBufferBytes));
  if (left >= kPlainReadBufferBytes || reachesEnd || access->ReadBuffer == nullptr) {
    const std::size_t got = ReadSystemAt(access, out + done, left);
    access->ReadPosition += got;
    return done + got;
  }
  access->BufferStart = access->ReadPosition;
  access->BufferFill = static_cast<std::uint32_t>(ReadSystemAt(access, access->ReadBuffer, kPlainReadBufferBytes));
  const std::size_t n = std::min<std::size_t>(left, access->BufferFill);
  std::memcpy(out + done, access->ReadBuffer, n);
  access->ReadPosition += n;
  return done + n;
}

void WaitDone(FileAccessThreadData& d) { T().WaitForSingleObjectFunc(d.DoneEvent, INFINITE); }

// Hands a request to the access thread, which must be idle.
void PostRequest(FileAccessThreadData& d, int code) {
  d.RequestCode = code;
  T().ResetEventFunc(d.DoneEvent);
  T().SetEventFunc(d.RequestEvent);
}

void WaitThreadExit(HANDLE thread, DWORD sleepMilliseconds) {
  for (;;) {
    DWORD code = 0;
    if (T().GetExitCodeThreadFunc == nullptr || !T().GetExitCodeThreadFunc(thread, &code) || code != STILL_ACTIVE)
      return;
    T().SleepFunc(sleepMilliseconds);
  }
}

void ReleaseThreadResources(FileAccessThreadData& d) {
  if (d.CacheBuffer != nullptr) {
    DXFREE(d.CacheBuffer);
    d.CacheBuffer = nullptr;
  }
  CloseSystemHandle(d.DoneEvent);
  CloseSystemHandle(d.RequestEvent);
  d.DoneEvent = nullptr;
  d.RequestEvent = nullptr;
}

// Fills the rest of the cache from the file while no request arrives.
void ReadAhead(FileAccessThreadData& d) {
  const std::uint64_t fill = d.CacheFill;
  if (fill >= kFileReadCacheBytes) return;
  SetFilePointer64(d.FileHandle, d.CachePosition + fill);
  const std::size_t got = ReadSystem(d.FileHandle, d.CacheBuffer + fill, kFileReadCacheBytes - fill);
  StoreCacheField(d.CacheFill, fill + got);
}

void ServeRead(FileAccessThreadData& d) {
  auto* destination = static_cast<std::uint8_t*>(d.ReadDestination);
  std::uint32_t delivered = 0;
  if (d.CacheBuffer != nullptr && d.ReadPosition == d.CachePosition && d.CacheFill > 0) {
    const std::uint64_t fill = d.CacheFill;
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(d.ReadSize, fill));
    std::memcpy(destination, d.CacheBuffer, n);
    destination += n;
    d.ReadPosition += n;
    d.ReadSize -= n;
    delivered += n;
    std::memmove(d.CacheBuffer, d.CacheBuffer + n, static_cast<std::size_t>(fill - n));
    StoreCacheField(d.CachePosition, d.CachePosition + n);
    StoreCacheField(d.CacheFill, fill - n);
  }
  if (d.ReadSize > 0) {
    SetFilePointer64(d.FileHandle, d.ReadPosition);
    const std::size_t got = ReadSystem(d.FileHandle, destination, d.ReadSize);
    delivered += static_cast<std::uint32_t>(got);
    if (d.CacheBuffer != nullptr) {
      StoreCacheField(d.CachePosition, d.ReadPosition + got);
      StoreCacheField(d.CacheFill, 0);
    }
  }
  d.ReadSize = delivered;
}

// The access thread of one file. The caller prepares the open request
// before the thread starts, so the first request is always the open.
DWORD WINAPI FileAccessThread(LPVOID parameter) {
  auto& d = *static_cast<FileAccessThreadData*>(parameter);
  for (;;) {
    if (d.CacheBuffer != nullptr) {
      if (T().WaitForSingleObjectFunc(d.RequestEvent, 100) == WAIT_TIMEOUT) {
        if (d.FileHandle != nullptr) ReadAhead(d);
        continue;
      }
    } else {
      T().WaitForSingleObjectFunc(d.RequestEvent, INFINITE);
    }
    T().ResetEventFunc(d.RequestEvent);
    T().ResetEventFunc(d.DoneEvent);
    switch (d.RequestCode) {
      case kFileAccessRequestOpen:
        d.FileHandle = OpenForRead(d.Path);
        if (d.FileHandle == nullptr) {
          d.OpenFailed = 1;
          T().SetEventFunc(d.DoneEvent);
          d.ThreadEnded = 1;
          return 1;
        }
        break;
      case kFileAccessRequestRead: ServeRead(d); break;
      case kFileAccessRequestSeek:
        SetFilePointer64(d.FileHandle, d.SeekTarget);
        if (d.CacheBuffer != nullptr) {
          StoreCacheField(d.CachePosition, d.SeekTarget);
          StoreCacheField(d.CacheFill, 0);
        }
        break;
      case kFileAccessRequestEnd:
        if (d.FileHandle != nullptr) {
          CloseSystemHandle(d.FileHandle);
          d.FileHandle = nullptr;
        }
        T().SetEventFunc(d.DoneEvent);
        d.ThreadEnded = 1;
        return 1;
      default: break;
    }
    T().SetEventFunc(d.DoneEvent);
  }
}

// Copies a wide text into a bounded buffer (always terminated when
// bufferBytes allows one unit). Returns false when it did not fit.
bool CopyWideBounded(char16_t* destination, std::size_t bufferBytes, const char16_t* source) {
  const std::size_t units = bufferBytes / sizeof(char16_t);
  if (units == 0) return false;
  std::size_t i = 0;
  for (; source[i] != 0; ++i) {
    if (i + 1 >= units) {
      destination[i] = 0;
      return false;
    }
    destination[i] = source[i];
  }
  destination[i] = 0;
  return true;
}

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// ---- Plain files for reading ----------------------------------------------------------

int ReadOnlyFileAccessOpenPF(ReadOnlyFileAccess* access, const char16_t* path, int cacheFlag, int) {
  if (access == nullptr || path == nullptr) return -1;
  WinAPIFunctionTable& t = T();
  access->CacheFlag = cacheFlag;
  FileAccessThreadData& d = access->ThreadData;
  d.CacheBuffer = nullptr;
  access->UseThread = (cacheFlag != 0 || access->ThreadRead != 0) ? 1 : 0;

  HANDLE file = OpenForRead(path);
  if (file == nullptr) return -1;
  std::uint64_t size = 0;
  if (!QueryFileSize(file, &size)) {
    CloseSystemHandle(file);
    return -1;
  }
  access->Size = size;
  access->ReadPosition = 0;
  access->SystemPosition = 0;
  access->ReadBuffer = nullptr;
  access->BufferStart = 0;
  access->BufferFill = 0;
  if (access->UseThread == 0) {
    access->FileHandle = file;
    return 0;
  }
  CloseSystemHandle(file);

  // The thread opens the path itself; a path that does not fit its field
  // would name another file, so it is refused.
  if (!CopyWideBounded(d.Path, sizeof(d.Path), path)) return -1;
  if (t.CreateEventAFunc == nullptr || t.CreateThreadFunc == nullptr || t.SetEventFunc == nullptr ||
      t.ResetEventFunc == nullptr || t.WaitForSingleObjectFunc == nullptr)
    return -1;

  if (cacheFlag != 0) {
    d.CacheBuffer = static_cast<std::uint8_t*>(DXALLOC(kFileReadCacheBytes));
    if (d.CacheBuffer == nullptr) {
      AddLogTextUTF16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  d.CachePosition = 0;
  d.CacheFill = 0;
  d.RequestEvent = t.CreateEventAFunc(nullptr, TRUE, FALSE, nullptr);
  d.DoneEvent = t.CreateEventAFunc(nullptr, TRUE, TRUE, nullptr);
  d.FileHandle = nullptr;
  d.ThreadEnded = 0;
  d.OpenFailed = 0;
  if (d.RequestEvent != nullptr && d.DoneEvent != nullptr) {
    // The open request is in place before the thread runs.
    PostRequest(d, kFileAccessRequestOpen);
    d.ThreadHandle = t.CreateThreadFunc(nullptr, 0, FileAccessThread, &d, 0, &d.ThreadId);
  } else {
    d.ThreadHandle = nullptr;
  }
  if (d.ThreadHandle == nullptr) {
    ReleaseThreadResources(d);
    AddLogTextUTF16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  if (t.SetThreadPriorityFunc != nullptr) t.SetThreadPriorityFunc(d.ThreadHandle, THREAD_PRIORITY_LOWEST);
  WaitDone(d);
  if (d.OpenFailed != 0) {
    // The thread ends right after it reports; its events go once it is gone.
    WaitThreadExit(d.ThreadHandle, 0);
    ReleaseThreadResources(d);
    CloseSystemHandle(d.ThreadHandle);
    d.ThreadHandle = nullptr;
    AddLogTextUTF16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

int ReadOnlyFileAccessClosePF(ReadOnlyFileAccess* access) {
  if (access == nullptr) return -1;
  WinAPIFunctionTable& t = T();
  if (access->UseThread == 0) {
    if (t.CloseHandleFunc == nullptr || !t.CloseHandleFunc(access->FileHandle)) return -1;
    access->FileHandle = nullptr;
    if (access->ReadBuffer != nullptr) DXFREE(access->ReadBuffer);
    access->ReadBuffer = nullptr;
    access->BufferFill = 0;
    return 0;
  }
  FileAccessThreadData& d = access->ThreadData;
  WaitDone(d);
  PostRequest(d, kFileAccessRequestEnd);
  WaitDone(d);
  WaitThreadExit(d.ThreadHandle, 1);
  CloseSystemHandle(d.ThreadHandle);
  d.ThreadHandle = nullptr;
  ReleaseThreadResources(d);
  return 0;
}

std::size_t ReadOnlyFileAccessReadPF(void* buffer, std::size_t elementSize, std::size_t count,
                                     ReadOnlyFileAccess* access) {
  if (access == nullptr || buffer == nullptr) return 0;
  const std::size_t bytes = elementSize * count;
  if (bytes == 0) return 0;
  if (access->UseThread == 0) return ReadBuffered(access, buffer, bytes);

  // Requests larger than the thread's 32-bit size field go in pieces; only
  // the last one may complete in the background.
  FileAccessThreadData& d = access->ThreadData;
  std::size_t done = 0;
  do {
    const std::size_t piece = std::min(bytes - done, kMaxTransferBytes);
    WaitDone(d);
    d.ReadDestination = static_cast<std::uint8_t*>(buffer) + done;
    d.ReadPosition = access->Position + done;
    d.ReadSize = static_cast<std::uint32_t>(piece);
    PostRequest(d, kFileAccessRequestRead);
    done += piece;
    if (access->ThreadRead == 0 || done < bytes) WaitDone(d);
  } while (done < bytes);
  return bytes;
}

int ReadOnlyFileAccessSeekPF(ReadOnlyFileAccess* access, std::uint64_t position) {
  if (access == nullptr) return -1;
  if (access->UseThread == 0) {
    // Only the read position moves: the next read that goes to the system
    // moves the system pointer first (ReadSystemAt). A seek and tell for the
    // size then costs no system call. Positions are kept within 0..size by
    // the stream, where moving the pointer of a plain file cannot fail.
    access->ReadPosition = position;
    return 0;
  }
  FileAccessThreadData& d = access->ThreadData;
  WaitDone(d);
  d.SeekTarget = position;
  PostRequest(d, kFileAccessRequestSeek);
  return 0;
}

int ReadOnlyFileAccessIdleCheckPF(ReadOnlyFileAccess* access) {
  if (access == nullptr || access->UseThread == 0) return 1;
  return T().WaitForSingleObjectFunc(access->ThreadData.DoneEvent, 0) == WAIT_TIMEOUT ? 0 : 1;
}

void ReadOnlyFileAccessWaitIdlePF(ReadOnlyFileAccess* access) {
  if (access != nullptr && access->UseThread != 0) WaitDone(access->ThreadData);
}

std::uint64_t ReadOnlyFileAccessCachePositionPF(ReadOnlyFileAccess* access) {
  return LoadCacheField(access->ThreadData.CachePosition);
}
std::uint64_t ReadOnlyFileAccessCacheFillPF(ReadOnlyFileAccess* access) {
  return LoadCacheField(access->ThreadData.CacheFill);
}

int SetFilePointer64(HANDLE file, std::uint64_t position) {
  WinAPIFunctionTable& t = T();
  if (t.SetFilePointerFunc == nullptr) return -1;
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD result = t.SetFilePointerFunc(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (result == INVALID_SET_FILE_POINTER && t.GetLastErrorFunc != nullptr && t.GetLastErrorFunc() != 0) return -1;
  return 0;
}

// ---- Searches --------------------------------------------------------------------------

void FindDataToFileInfoW(const WIN32_FIND_DATAW* data, FileInfoW* info) {
  std::size_t i = 0;
  for (; i + 1 < static_cast<std::size_t>(kFileInfoNameUnits) && i < MAX_PATH && data->cFileName[i] != 0; ++i)
    info->Name[i] = data->cFileName[i];
  info->Name[i] = 0;
  info->DirFlag = (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
  info->Size = (std::uint64_t{data->nFileSizeHigh} << 32) + data->nFileSizeLow;
  FileTimeToDateRecord(&data->ftCreationTime, &info->CreationTime);
  FileTimeToDateRecord(&data->ftLastWriteTime, &info->LastWriteTime);
}

int FindFirstPF(FindRecordPF* find, const char16_t* pattern, FileInfoW* info) {
  T();
  WIN32_FIND_DATAW data{};
  find->FindHandle = WinAPI_FindFirstFile(pattern, &data);
  if (find->FindHandle == INVALID_HANDLE_VALUE || find->FindHandle == nullptr) {
    find->FindHandle = INVALID_HANDLE_VALUE;
    return -1;
  }
  if (info != nullptr) FindDataToFileInfoW(&data, info);
  return 0;
}

int FindNextPF(FindRecordPF* find, FileInfoW* info) {
  T();
  WIN32_FIND_DATAW data{};
  if (find->FindHandle == INVALID_HANDLE_VALUE || !WinAPI_FindNextFile(find->FindHandle, &data)) return -1;
  if (info != nullptr) FindDataToFileInfoW(&data, info);
  return 0;
}

int FindClosePF(FindRecordPF* find) {
  WinAPIFunctionTable& t = T();
  if (find->FindHandle == INVALID_HANDLE_VALUE || t.FindCloseFunc == nullptr) return -1;
  if (!t.FindCloseFunc(find->FindHandle)) return -1;
  find->FindHandle = INVALID_HANDLE_VALUE;
  return 0;
}

// ---- Current directory -----------------------------------------------------------------

int SetCurrentDirPF(const char16_t* path) {
  T();
  return WinAPI_SetCurrentDirectory(path);
}

int GetCurrentDirPF(char16_t* buffer, std::size_t bufferBytes) {
  T();
  const std::size_t units = std::min<std::size_t>(bufferBytes / 2, 0x7FFFFFFF);
  return static_cast<int>(WinAPI_GetCurrentDirectory(static_cast<DWORD>(units), buffer));
}

// ---- Write-only files ------------------------------------------------------------------

HANDLE WriteOnlyFileAccessOpenPF(const char16_t* path) {
  T();
  WinAPI_DeleteFile(path);
  return CreateForWrite(path);
}

int WriteOnlyFileAccessSeekPF(HANDLE file, std::uint32_t offsetLow, std::uint32_t, int origin) {
  WinAPIFunctionTable& t = T();
  const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  if (t.SetFilePointerFunc != nullptr) t.SetFilePointerFunc(file, static_cast<LONG>(offsetLow), nullptr, method);
  return 0;
}

int WriteOnlyFileAccessWritePF(HANDLE file, const void* data, std::size_t bytes, std::size_t* written) {
  WinAPIFunctionTable& t = T();
  std::size_t total = 0;
  if (t.WriteFileFunc != nullptr) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (total < bytes) {
      const DWORD piece = static_cast<DWORD>(std::min(bytes - total, kMaxTransferBytes));
      DWORD put = 0;
      if (!t.WriteFileFunc(file, in + total, piece, &put, nullptr)) break;
      total += put;
      if (put < piece) break;
    }
  }
  if (written != nullptr) *written = total;
  return 0;
}

int WriteOnlyFileAccessClosePF(HANDLE file) {
  WinAPIFunctionTable& t = T();
  return t.CloseHandleFunc != nullptr ? t.CloseHandleFunc(file) : 0;
}

int DeleteFilePF(const char16_t* path) {
  T();
  WinAPI_DeleteFile(path);
  return 0;
}

namespace {
std::atomic<std::uint32_t> g_saveTempCounter{0};

void AppendDecimal(std::u16string& text, std::uint32_t value) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text.push_back(digits[--count]);
}
}  // namespace

int SaveFileReplacingPF(const char16_t* path, const void* data, std::size_t bytes) {
  if (path == nullptr || path[0] == 0 || (data == nullptr && bytes != 0)) return -1;
  WinAPIFunctionTable& t = T();
  if (t.WriteFileFunc == nullptr || t.FlushFileBuffersFunc == nullptr || t.CloseHandleFunc == nullptr ||
      t.MoveFileExWFunc == nullptr || t.GetLastErrorFunc == nullptr || t.GetCurrentProcessIdFunc == nullptr)
    return -1;
  const std::u16string target(path);
  // The temporary file sits in the target's folder, so that the rename stays
  // on one file system and swaps the files in a single step. Its name is
  // short and does not grow with the target's: a target whose name is near
  // the length limit still gets a temporary file beside it.
  const std::size_t slash = target.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : target.substr(0, slash + 1);
  std::u16string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder;
    temp += u"~";
    AppendDecimal(temp, t.GetCurrentProcessIdFunc());
    temp += u".";
    AppendDecimal(temp, g_saveTempCounter.fetch_add(1));
    temp += u".tmp";
    file = WinAPI_CreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && t.GetLastErrorFunc() != ERROR_FILE_EXISTS) return -1;
  }
  if (file == INVALID_HANDLE_VALUE) return -1;

  bool ok = true;
  const auto* in = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; ok && done < bytes;) {
    const DWORD piece = static_cast<DWORD>(std::min(bytes - done, kMaxTransferBytes));
    DWORD put = 0;
    ok = t.WriteFileFunc(file, in + done, piece, &put, nullptr) && put == piece;
    done += piece;
  }
  ok = t.FlushFileBuffersFunc(file) && ok;
  ok = t.CloseHandleFunc(file) && ok;
  if (ok) ok = t.MoveFileExWFunc(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    WinAPI_DeleteFile(temp.c_str());
    return -1;
  }
  return 0;
}

// ---- Temporary files -------------------------------------------------------------------

namespace {

// Asks the system for a unique temp file name (the system creates that file
// to hold the name) and gives it in `unique`, and in `full` the absolute name
// with ".extension" appended when one is passed.
bool MakeTempNames(char16_t* unique, std::size_t uniqueUnits, char16_t* full, std::size_t fullUnits,
                   const char16_t* extension) {
  WinAPIFunctionTable& t = T();
  if (t.WideUsable != 0) {
    char16_t folder[kTempFolderUnits + 2];
    const DWORD length = WinAPI_GetTempPath(kTempFolderUnits, folder);
    if (length == 0 || length >= kTempFolderUnits) return false;
    if (folder[length - 1] != u'\\') {
      folder[length] = u'\\';
      folder[length + 1] = 0;
    }
    if (WinAPI_GetTempFileName(folder, u"tmp", 0, unique) == 0) return false;
    MakeFullPathW(unique, full, fullUnits * sizeof(char16_t), nullptr);
    if (extension != nullptr) {
      const std::size_t used = WideLength(full);
      const std::size_t extLength = WideLength(extension);
      if (used + 1 + extLength + 1 > fullUnits) {
        WinAPI_DeleteFile(unique);
        return false;
      }
      full[used] = u'.';
      std::memcpy(full + used + 1, extension, (extLength + 1) * sizeof(char16_t));
    }
    return true;
  }
  if (t.GetTempPathAFunc == nullptr || t.GetTempFileNameAFunc == nullptr) return false;
  const CharCodeFormat charFormat = GetCharCodeFormat();
  char folder[kTempFolderUnits + 2];
  const DWORD length = t.GetTempPathAFunc(kTempFolderUnits, folder);
  if (length == 0 || length >= kTempFolderUnits) return false;
  if (folder[length - 1] != '\\') {
    folder[length] = '\\';
    folder[length + 1] = 0;
  }
  char uniqueA[kTempFolderUnits + MAX_PATH];
  if (t.GetTempFileNameAFunc(folder, "tmp", 0, uniqueA) == 0) return false;
  char fullA[kTempFolderUnits];
  MakeFullPathA(uniqueA, fullA, sizeof(fullA), nullptr);
  bool fits = true;
  if (extension != nullptr) {
    char ext[64];
    if (Char_ConvertString(extension, -1, GetWideCharCodeFormat(), ext, sizeof(ext), charFormat) <= 0) ext[0] = 0;
    const std::size_t used = std::strlen(fullA);
    const std::size_t extLength = std::strlen(ext);
    fits = used + 1 + extLength + 1 <= sizeof(fullA);
    if (fits) {
      fullA[used] = '.';
      std::memcpy(fullA + used + 1, ext, extLength + 1);
    }
  }
  const bool converted =
      Char_ConvertString(uniqueA, -1, charFormat, unique, uniqueUnits * sizeof(char16_t), GetWideCharCodeFormat()) > 0;
  if (converted && !fits) WinAPI_DeleteFile(unique);
  return converted && fits &&
         Char_ConvertString(fullA, -1, charFormat, full, fullUnits * sizeof(char16_t), GetWideCharCodeFormat()) > 0;
}

}  // namespace

HANDLE CreateTempFile(char16_t* path, std::size_t pathBytes, const char16_t* extension) {
  // The file is always created new, never taken over from whoever made the
  // name first; a name taken in the meantime means a fresh try. With an
  // extension the file the system made to hold the unique name is removed
  // once the named file exists, so only the named file is left.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char16_t unique[kTempFolderUnits + MAX_PATH];
    char16_t full[kFileAccessPathBytes / 2];
    if (!MakeTempNames(unique, std::size(unique), full, std::size(full), extension)) return nullptr;
    if (extension == nullptr) WinAPI_DeleteFile(unique);
    HANDLE file = CreateForWrite(full);
    const DWORD error = file == nullptr && T().GetLastErrorFunc != nullptr ? T().GetLastErrorFunc() : 0;
    if (extension != nullptr) WinAPI_DeleteFile(unique);
    if (file != nullptr) {
      if (path != nullptr) CopyWideBounded(path, pathBytes, full);
      return file;
    }
    if (error != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

// ---- Times and numbers -----------------------------------------------------------------

void FileTimeToDateRecord(const FILETIME* fileTime, DateRecord* date) {
  WinAPIFunctionTable& t = T();
  *date = DateRecord{};
  FILETIME local{};
  SYSTEMTIME system{};
  if (t.FileTimeToLocalFileTimeFunc == nullptr || t.FileTimeToSystemTimeFunc == nullptr) return;
  if (!t.FileTimeToLocalFileTimeFunc(fileTime, &local) || !t.FileTimeToSystemTimeFunc(&local, &system)) return;
  date->Year = system.wYear;
  date->Mon = system.wMonth;
  date->Day = system.wDay;
  date->Hour = system.wHour;
  date->Min = system.wMinute;
  date->Sec = system.wSecond;
}

}  // namespace GameLib
