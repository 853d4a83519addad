// The smaller kernel32 procedures: process end, string helpers, MulDiv,
// debugger output, version, processor and memory figures, and the
// procedures not provided yet, which give their documented failure with
// ERROR_CALL_NOT_IMPLEMENTED.
#include <sys/utsname.h>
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

// Programs without a compatibility declaration are told 6.2 (build 9200)
// by this call on every later system; the true version comes from ntdll.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr ||
      (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, info->dwOSVersionInfoSize - sizeof(DWORD));
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 2;
  info->dwBuildNumber = 9200;
  info->dwPlatformId = 2;
  return TRUE;
}
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr ||
      (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, info->dwOSVersionInfoSize - sizeof(DWORD));
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 2;
  info->dwBuildNumber = 9200;
  info->dwPlatformId = 2;
  return TRUE;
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

// The processor count is the number of processors online.
void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
  if (systemInfo == nullptr) return;
  std::memset(systemInfo, 0, sizeof *systemInfo);
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long page = sysconf(_SC_PAGESIZE);
  systemInfo->u.s.wProcessorArchitecture = sizeof(void*) == 8 ? 9 : 0;  // AMD64 or x86
  systemInfo->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  systemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x10000));
  systemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x7FFFFFFEFFFF));
  systemInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  systemInfo->dwActiveProcessorMask =
      systemInfo->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << systemInfo->dwNumberOfProcessors) - 1;
  systemInfo->dwProcessorType = sizeof(void*) == 8 ? 8664 : 586;
  systemInfo->dwAllocationGranularity = 65536;
}

namespace {
// Physical memory in bytes: total and available.
void PhysicalMemory(std::uint64_t& total, std::uint64_t& available) {
  const long page = sysconf(_SC_PAGESIZE);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long free = sysconf(_SC_AVPHYS_PAGES);
  const std::uint64_t pageBytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  total = pages > 0 ? static_cast<std::uint64_t>(pages) * pageBytes : 0;
  available = free > 0 ? static_cast<std::uint64_t>(free) * pageBytes : 0;
}
}  // namespace

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer) {
  if (buffer == nullptr || buffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  PhysicalMemory(total, available);
  std::memset(reinterpret_cast<char*>(buffer) + sizeof(DWORD), 0, sizeof *buffer - sizeof(DWORD));
  buffer->dwMemoryLoad = total != 0 ? static_cast<DWORD>((total - available) * 100 / total) : 0;
  buffer->ullTotalPhys = total;
  buffer->ullAvailPhys = available;
  buffer->ullTotalPageFile = total;
  buffer->ullAvailPageFile = available;
  buffer->ullTotalVirtual = 0x7FFFFFFF0000ull;
  buffer->ullAvailVirtual = 0x7FFFFFFF0000ull;
  return TRUE;
}

// The 32-bit form: amounts above 4 GiB - 1 read as that value, as on the
// original system.
void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS buffer) {
  if (buffer == nullptr) return;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  PhysicalMemory(total, available);
  auto clamp = [](std::uint64_t value) { return static_cast<SIZE_T>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value); };
  std::memset(buffer, 0, sizeof *buffer);
  buffer->dwLength = sizeof *buffer;
  buffer->dwMemoryLoad = total != 0 ? static_cast<DWORD>((total - available) * 100 / total) : 0;
  buffer->dwTotalPhys = clamp(total);
  buffer->dwAvailPhys = clamp(available);
  buffer->dwTotalPageFile = clamp(total);
  buffer->dwAvailPageFile = clamp(available);
  buffer->dwTotalVirtual = 0x7FFE0000;
  buffer->dwAvailVirtual = 0x7FFE0000;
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
