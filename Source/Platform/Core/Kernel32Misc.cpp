// The smaller kernel32 procedures: process end, string helpers, MulDiv,
// The smaller kernel32 procedures: process end, string helpers, MulDiv,
// debugger output, version figures and the version check, processor and
// memory figures (from sysconf and sysinfo).
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unicode/ucol.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Core/AnsiText.h"
#include "Core/BuiltinModules.h"
#include "Core/PathResolver.h"
#include "standin/kernel32.h"
#include "standin/ntdll.h"

namespace standin {

void WINAPI ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

// ---- Environment ----------------------------------------------------------

// The process environment holds UTF-8; the names and values are converted.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* value = std::getenv(core::WideToUtf8(name).c_str());
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::u16string wide = core::Utf8ToWide(value);
  const auto length = static_cast<DWORD>(wide.size());
  if (buffer == nullptr || size <= length) return length + 1;
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[length] = 0;
  return length;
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
namespace {
template <typename Info, typename InfoEx>
BOOL FillVersion(Info* info) {
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(Info) && info->dwOSVersionInfoSize != sizeof(InfoEx))) {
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
}  // namespace

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) { return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(info); }
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) { return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(info); }

// The version check compares against the true version, as RtlGetVersion
// tells it (not the shimmed answer above).
namespace {

// The three condition bits of a type bit's index.
BYTE ConditionOf(ULONGLONG conditionMask, int index) { return static_cast<BYTE>((conditionMask >> (3 * index)) & 7u); }

bool Holds(ULONGLONG actual, ULONGLONG wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    case VER_AND: return (actual & wanted) == wanted;
    case VER_OR: return (actual & wanted) != 0;
    default: return false;
  }
}

template <typename InfoEx>
BOOL VerifyVersion(const InfoEx* wanted, DWORD typeMask, ULONGLONG conditionMask) {
  constexpr DWORD kKnownTypes = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER | VER_PLATFORMID |
                                VER_SERVICEPACKMINOR | VER_SERVICEPACKMAJOR | VER_SUITENAME | VER_PRODUCT_TYPE;
  if (wanted == nullptr || typeMask == 0 || conditionMask == 0 || (typeMask & ~kKnownTypes) != 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  // Every type asked about needs a condition; the suite alone takes the
  // bit-set conditions, the numbers only the comparisons.
  for (int index = 0; index < 8; ++index) {
    if ((typeMask & (1u << index)) == 0) continue;
    const BYTE condition = ConditionOf(conditionMask, index);
    const bool bitSet = condition == VER_AND || condition == VER_OR;
    if (condition == 0 || bitSet != ((1u << index) == VER_SUITENAME)) {
      SetLastError(ERROR_BAD_ARGUMENTS);
      return FALSE;
    }
  }
  RTL_OSVERSIONINFOEXW actual{};
  actual.dwOSVersionInfoSize = sizeof actual;
  RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&actual));

  // Major, minor and service-pack versions form one number, compared from
  // the most significant part down: the first part asked about that
  // differs decides under its own condition, and when all are equal the
  // last one's condition decides (so 10.0 is at least 6.4).
  struct Part {
    DWORD type;
    ULONGLONG actual;
    ULONGLONG wanted;
  };
  const Part parts[] = {
      {VER_MAJORVERSION, actual.dwMajorVersion, wanted->dwMajorVersion},
      {VER_MINORVERSION, actual.dwMinorVersion, wanted->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, actual.wServicePackMajor, wanted->wServicePackMajor},
      {VER_SERVICEPACKMINOR, actual.wServicePackMinor, wanted->wServicePackMinor},
  };
  bool holds = true;
  BYTE lastCondition = 0;
  bool decided = false;
  for (const Part& part : parts) {
    if ((typeMask & part.type) == 0) continue;
    lastCondition = ConditionOf(conditionMask, std::countr_zero(part.type));
    if (part.actual != part.wanted) {
      holds = Holds(part.actual, part.wanted, lastCondition);
      decided = true;
      break;
    }
  }
  if (!decided && lastCondition != 0) holds = Holds(0, 0, lastCondition);

  const Part separate[] = {
      {VER_BUILDNUMBER, actual.dwBuildNumber, wanted->dwBuildNumber},
      {VER_PLATFORMID, actual.dwPlatformId, wanted->dwPlatformId},
      {VER_SUITENAME, actual.wSuiteMask, wanted->wSuiteMask},
      {VER_PRODUCT_TYPE, actual.wProductType, wanted->wProductType},
  };
  for (const Part& part : separate)
    if ((typeMask & part.type) != 0)
      holds = holds && Holds(part.actual, part.wanted, ConditionOf(conditionMask, std::countr_zero(part.type)));
  if (!holds) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA versionInformation, DWORD typeMask, ULONGLONG conditionMask) {
  return VerifyVersion(versionInformation, typeMask, conditionMask);
}
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW versionInformation, DWORD typeMask, ULONGLONG conditionMask) {
  return VerifyVersion(versionInformation, typeMask, conditionMask);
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

namespace {

std::uint64_t HostPageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::uint64_t>(page) : 4096u;
}

// The user half of a 47-bit address space, as a 64-bit process sees it.
constexpr std::uint64_t kLowestUserAddress = 0x10000;
constexpr std::uint64_t kHighestUserAddress = 0x7FFFFFFEFFFFull;

}  // namespace

void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
  if (systemInfo == nullptr) return;
  std::memset(systemInfo, 0, sizeof *systemInfo);
#if defined(__x86_64__)
  systemInfo->u.s.wProcessorArchitecture = 9;  // AMD64
  systemInfo->dwProcessorType = 8664;
#elif defined(__aarch64__)
  systemInfo->u.s.wProcessorArchitecture = 12;  // ARM64
#else
  systemInfo->u.s.wProcessorArchitecture = 0xFFFF;  // unknown
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const DWORD processors = online > 0 ? static_cast<DWORD>(online) : 1u;
  systemInfo->dwNumberOfProcessors = processors;
  systemInfo->dwActiveProcessorMask =
      processors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << processors) - 1;
  const auto page = static_cast<DWORD>(HostPageSize());
  systemInfo->dwPageSize = page;
  // Our VirtualAlloc places reservations on page boundaries only, so that is
  // the granularity a caller may count on (not the system's 64 KiB).
  systemInfo->dwAllocationGranularity = page;
  systemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kLowestUserAddress);
  systemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kHighestUserAddress);
}

namespace {

// Physical memory, page file and address space in bytes, as both memory
// status calls report them.
struct MemoryFigures {
  std::uint64_t totalPhys = 0, availPhys = 0, totalPageFile = 0, availPageFile = 0;
  std::uint64_t totalVirtual = 0, availVirtual = 0;
  DWORD load = 0;
};

MemoryFigures ReadMemoryFigures() {
  MemoryFigures figures;
  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    const std::uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    const std::uint64_t total = std::uint64_t{info.totalram} * unit;
    // Buffers are given back on demand, as the system's standby pages are.
    const std::uint64_t available = std::min((std::uint64_t{info.freeram} + info.bufferram) * unit, total);
    figures.totalPhys = total;
    figures.availPhys = available;
    figures.totalPageFile = total + std::uint64_t{info.totalswap} * unit;
    figures.availPageFile = available + std::uint64_t{info.freeswap} * unit;
    figures.load = total == 0 ? 0 : static_cast<DWORD>((total - available) * 100 / total);
  }
  // The address space left to the process: the user range less what it has
  // mapped (the first field of /proc/self/statm, in pages).
  const std::uint64_t range = kHighestUserAddress + 1 - kLowestUserAddress;
  std::uint64_t mapped = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) == 1) mapped = pages * HostPageSize();
    std::fclose(statm);
  }
  figures.totalVirtual = range;
  figures.availVirtual = mapped < range ? range - mapped : 0;
  return figures;
}

}  // namespace

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer) {
  if (buffer == nullptr || buffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const MemoryFigures figures = ReadMemoryFigures();
  std::memset(reinterpret_cast<char*>(buffer) + sizeof(DWORD), 0, sizeof *buffer - sizeof(DWORD));
  buffer->dwMemoryLoad = figures.load;
  buffer->ullTotalPhys = figures.totalPhys;
  buffer->ullAvailPhys = figures.availPhys;
  buffer->ullTotalPageFile = figures.totalPageFile;
  buffer->ullAvailPageFile = figures.availPageFile;
  buffer->ullTotalVirtual = figures.totalVirtual;
  buffer->ullAvailVirtual = figures.availVirtual;
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)); }

BOOL WINAPI K32GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb) {
  if (process != GetCurrentProcess() || counters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // /proc/self/statm: mapped pages, then resident pages.
  unsigned long long mapped = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu %llu", &mapped, &resident) != 2) mapped = resident = 0;
    std::fclose(statm);
  }
  const std::uint64_t page = HostPageSize();
  std::memset(counters, 0, sizeof *counters);
  counters->cb = sizeof *counters;
  counters->WorkingSetSize = static_cast<SIZE_T>(resident * page);
  counters->PeakWorkingSetSize = counters->WorkingSetSize;
  counters->PagefileUsage = static_cast<SIZE_T>(mapped * page);
  counters->PeakPagefileUsage = counters->PagefileUsage;
  return TRUE;
}

// SIZE_T fields: a 64-bit process reads the full amounts.
void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS buffer) {
  if (buffer == nullptr) return;
  const MemoryFigures figures = ReadMemoryFigures();
  std::memset(buffer, 0, sizeof *buffer);
  buffer->dwLength = sizeof *buffer;
  buffer->dwMemoryLoad = figures.load;
  buffer->dwTotalPhys = figures.totalPhys;
  buffer->dwAvailPhys = figures.availPhys;
  buffer->dwTotalPageFile = figures.totalPageFile;
  buffer->dwAvailPageFile = figures.availPageFile;
  buffer->dwTotalVirtual = figures.totalVirtual;
  buffer->dwAvailVirtual = figures.availVirtual;
}

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS) { return Refuse(FALSE); }

// ---- Heaps and virtual memory -------------------------------------------------------

HANDLE WINAPI GetProcessHeap() { return Refuse(nullptr); }
LPVOID WINAPI HeapAlloc(HANDLE, DWORD, SIZE_T) { return Refuse(nullptr); }
BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID) { return Refuse(FALSE); }

// ---- Resources ---------------------------------------------------------------------

HRSRC WINAPI FindResourceA(HMODULE, LPCSTR, LPCSTR) { return Refuse(nullptr); }
HRSRC WINAPI FindResourceW(HMODULE, LPCWSTR, LPCWSTR) { return Refuse(nullptr); }
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC) { return Refuse(nullptr); }
LPVOID WINAPI LockResource(HGLOBAL) { return Refuse(nullptr); }
DWORD WINAPI SizeofResource(HMODULE, HRSRC) { return Refuse(0); }

}  // namespace standin
