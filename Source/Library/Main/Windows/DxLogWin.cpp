// The log file through the system's file procedures.
#include "DxLogWin.h"

#include "DxChar.h"
#include "DxMemory.h"
#include "DxWinAPI.h"

namespace GameLib {

// Starts a log file afresh and appends entries to it, reaching the system through the WinAPI
// wrappers and function pointers in WinAPIData. Each function first calls WinAPI_EnsureLoaded and
// opens and closes the file itself, so no handle is kept between calls. Entries arrive as wide
// text and are converted to UTF-8, matching the byte-order mark written at the start.
int LogWin_StartFile(const char16_t* path) {
  WinAPI_EnsureLoaded();
  // CREATE_NEW fails on an existing file, so the old log must be gone first.
  WinAPI_DeleteFile(path);
  standin::HANDLE file = WinAPI_CreateFile(path, standin::GENERIC_WRITE, 0, nullptr, standin::CREATE_NEW,
                                           standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == standin::INVALID_HANDLE_VALUE) return 0;
  static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  standin::DWORD written = 0;
  if (WinAPIData.WriteFileFunc != nullptr) WinAPIData.WriteFileFunc(file, kByteOrderMark, 3, &written, nullptr);
  if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(file);
  return 0;
}

int LogWin_WriteEntry(const char16_t* path, const char16_t* entry, char* scratch, std::size_t scratchBytes) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.WinmmDLL == nullptr) return -1;
  standin::HANDLE file = WinAPI_CreateFile(path, standin::GENERIC_WRITE, 0, nullptr, standin::OPEN_ALWAYS,
                                           standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == standin::INVALID_HANDLE_VALUE) return 0;
  // OPEN_ALWAYS keeps existing contents but starts at offset 0; without this move an entry would
  // overwrite the beginning of the log.
  if (WinAPIData.SetFilePointerFunc != nullptr) WinAPIData.SetFilePointerFunc(file, 0, nullptr, standin::FILE_END);

  const CharCodeFormat wide = GetWideCharCodeFormat();
  const int units = Char_StrLength(wide, entry);
  // An entry of 511 units gives 4096 bytes and still fits the stack buffer; 512 gives 4104 and
  // needs scratch or an allocation.
  std::uint64_t bytes = static_cast<std::uint64_t>(units) * 8 + 8;
  // Short entries convert on the stack, so that the messages of a failing
  // allocation can still be written without allocating.
  char stackBuffer[kLogWinStackBytes];
  char* utf8 = stackBuffer;
  if (scratch != nullptr && scratchBytes >= bytes) {
    utf8 = scratch;
  } else if (bytes > sizeof stackBuffer) {
    // MemAlloc receives a 32-bit size, so a larger request counts as a failed allocation instead
    // of being truncated.
    utf8 = bytes <= 0xFFFFFFFFu ? static_cast<char*>(MemAlloc(static_cast<std::uint32_t>(bytes), nullptr, -1)) : nullptr;
  } else {
    bytes = sizeof stackBuffer;
  }
  if (utf8 == nullptr) {
    if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(file);
    return -1;
  }
  const int size = Char_ConvertString(entry, -1, wide, utf8, static_cast<std::size_t>(bytes), CharFormat_Utf8);
  // The size includes the terminator, which stays out of the file; an empty entry writes nothing.
  if (size > 1 && WinAPIData.WriteFileFunc != nullptr) {
    standin::DWORD written = 0;
    WinAPIData.WriteFileFunc(file, utf8, static_cast<standin::DWORD>(size - 1), &written, nullptr);
  }
  // Scratch belongs to the caller, so only a buffer from MemAlloc is freed.
  if (utf8 != stackBuffer && utf8 != scratch) MemFree(utf8);
  WinAPI_OutputDebugString(entry);
  if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(file);
  return 0;
}

}  // namespace GameLib
