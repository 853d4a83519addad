// The smaller kernel32 procedures: process end, string helpers, MulDiv,
// debugger output, and the procedures not provided yet, which give their
// documented failure with ERROR_CALL_NOT_IMPLEMENTED.
#include <unicode/ucol.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Core/AnsiText.h"
#include "Core/PathResolver.h"
#include "standin/kernel32.h"

namespace standin {

void WINAPI ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

// ---- Strings --------------------------------------------------------------

int WINAPI lstrlenA(LPCSTR string) { return string == nullptr ? 0 : static_cast<int>(std::strlen(string)); }
int WINAPI lstrlenW(LPCWSTR string) { return string == nullptr ? 0 : static_cast<int>(core::WideLength(string)); }

namespace {

UCollator* RootCollator() {
  static UCollator* collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    return U_SUCCESS(status) ? c : nullptr;
  }();
  return collator;
}

int CompareWide(std::u16string_view a, std::u16string_view b) {
  if (UCollator* collator = RootCollator()) {
    const UCollationResult r = ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                            static_cast<int32_t>(b.size()));
    if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  }
  // Equal under collation (or no collator): fall back to code units, so
  // that different texts never compare equal.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int WINAPI lstrcmpW(LPCWSTR string1, LPCWSTR string2) {
  if (string1 == nullptr || string2 == nullptr) return string1 == string2 ? 0 : string1 == nullptr ? -1 : 1;
  return CompareWide(string1, string2);
}

// A texts are in the process's ANSI code page.
int WINAPI lstrcmpA(LPCSTR string1, LPCSTR string2) {
  if (string1 == nullptr || string2 == nullptr) return string1 == string2 ? 0 : string1 == nullptr ? -1 : 1;
  return CompareWide(core::AnsiToWide(string1), core::AnsiToWide(string2));
}

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

LPWSTR WINAPI lstrcpyW(LPWSTR destination, LPCWSTR source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  std::memmove(destination, source, (core::WideLength(source) + 1) * sizeof(char16_t));
  return destination;
}

namespace {
template <typename Char>
Char* CopyBounded(Char* destination, const Char* source, int maxLength) {
  if (destination == nullptr || source == nullptr) return nullptr;
  if (maxLength <= 0) return destination;
  int i = 0;
  for (; i < maxLength - 1 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}
}  // namespace

LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int maxLength) {
  return CopyBounded(destination, source, maxLength);
}
LPWSTR WINAPI lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength) {
  return CopyBounded(destination, source, maxLength);
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = std::int64_t{number} * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::uint64_t magnitude = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  const std::uint64_t divisor =
      denominator < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(denominator)) : static_cast<std::uint64_t>(denominator);
  const std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (negative ? quotient > 0x80000000ull : quotient > 0x7FFFFFFFull) return -1;
  return negative ? static_cast<int>(0 - quotient) : static_cast<int>(quotient);
}

// ---- Debugger output ----------------------------------------------------------

void WINAPI OutputDebugStringA(LPCSTR outputString) {
  if (outputString != nullptr) std::fputs(outputString, stderr);
}

void WINAPI OutputDebugStringW(LPCWSTR outputString) {
  if (outputString != nullptr) std::fputs(core::WideToUtf8(outputString).c_str(), stderr);
}

// ---- Version information -------------------------------------------------------

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA, DWORD, ULONGLONG) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW, DWORD, ULONGLONG) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  // Conditions are added to the mask (never cleared), and a condition of 0
  // changes nothing.
  const ULONGLONG value = condition & 7u;
  if (typeMask == 0 || value == 0) return conditionMask;
  for (int bit = 0; bit < 8; ++bit)
    if ((typeMask & (1u << bit)) != 0) conditionMask |= value << (bit * 3);
  return conditionMask;
}

// ---- System and memory information -----------------------------------------------

void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
  if (systemInfo != nullptr) std::memset(systemInfo, 0, sizeof *systemInfo);
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
}

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS buffer) {
  if (buffer != nullptr) {
    const DWORD length = buffer->dwLength;
    std::memset(buffer, 0, sizeof *buffer);
    buffer->dwLength = length;
  }
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
}

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

// ---- Heaps and virtual memory -------------------------------------------------------

HANDLE WINAPI GetProcessHeap() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
LPVOID WINAPI HeapAlloc(HANDLE, DWORD, SIZE_T) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return memory;
}
LPVOID WINAPI GlobalLock(HGLOBAL) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
BOOL WINAPI GlobalUnlock(HGLOBAL) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
SIZE_T WINAPI GlobalSize(HGLOBAL) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

// ---- Resources ---------------------------------------------------------------------

HRSRC WINAPI FindResourceA(HMODULE, LPCSTR, LPCSTR) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HRSRC WINAPI FindResourceW(HMODULE, LPCWSTR, LPCWSTR) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
LPVOID WINAPI LockResource(HGLOBAL) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
DWORD WINAPI SizeofResource(HMODULE, HRSRC) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

}  // namespace standin
