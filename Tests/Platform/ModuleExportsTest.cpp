// The kernel32 and winmm modules as the library's function table sees them:
// every procedure it loads by name is there, the system figures come from
// the host, the version check compares with the true version, and the ones
// not provided fail as documented.
#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "standin/kernel32.h"
#include "standin/winmm.h"

namespace {

using namespace standin;

// The procedures that the library's run-time function table loads.
constexpr const char* kKernel32Loads =
    "GetModuleHandleA GetModuleHandleW VerifyVersionInfoA VerifyVersionInfoW VerSetConditionMask CreateEventA "
    "SetEvent ResetEvent CreateThread SetThreadPriority GetThreadPriority ExitThread GetExitCodeThread "
    "GetCurrentThread GetCurrentThreadId SuspendThread ResumeThread WaitForSingleObject WaitForMultipleObjects "
    "GetProcessHeap HeapAlloc HeapFree VirtualAlloc VirtualFree VirtualQuery GlobalAlloc GlobalFree GlobalLock "
    "GlobalUnlock GlobalSize CreateSemaphoreA ReleaseSemaphore GetVersionExA GetVersionExW GetSystemInfo lstrlenA "
    "lstrlenW lstrcmpA lstrcmpW lstrcpyA lstrcpyW lstrcpynA lstrcpynW GetTickCount QueryPerformanceCounter "
    "QueryPerformanceFrequency CloseHandle GetTempPathA GetTempPathW GetTempFileNameA GetTempFileNameW CreateFileA "
    "CreateFileW DeleteFileA DeleteFileW GetFileSize WriteFile ReadFile SetFilePointer FindFirstFileA "
    "FindFirstFileW FindNextFileA FindNextFileW FindClose SetCurrentDirectoryA SetCurrentDirectoryW "
    "GetCurrentDirectoryA GetCurrentDirectoryW Sleep InitializeCriticalSection DeleteCriticalSection "
    "EnterCriticalSection LeaveCriticalSection ExitProcess LoadResource FindResourceA FindResourceW LockResource "
    "SizeofResource GetOEMCP OutputDebugStringA OutputDebugStringW GlobalMemoryStatus MulDiv GetLocalTime "
    "GetSystemPowerStatus FileTimeToLocalFileTime FileTimeToSystemTime GetLastError MultiByteToWideChar "
    "MoveFileExW FlushFileBuffers GetCurrentProcessId";
// The adjacent literals join into one string, so each one but the last must end in a space;
// otherwise two names would fuse into one that is not found.
constexpr const char* kWinmmLoads =
    "timeSetEvent timeKillEvent timeBeginPeriod timeEndPeriod timeGetTime timeGetDevCaps joyGetPosEx "
    "joyGetDevCapsW mciSendCommandW waveOutOpen waveOutClose waveOutPrepareHeader waveOutUnprepareHeader "
    "waveOutWrite waveOutReset";

// Splits the names at whitespace and looks each one up twice, once to report a missing name and
// once to count it. EXPECT lets the loop go on, so one run reports every missing name. The
// returned count also catches names that were dropped from the list, which the look-ups alone
// would not notice.
int CountFound(HMODULE module, const char* names) {
  std::istringstream in(names);
  std::string name;
  int found = 0;
  while (in >> name) {
    EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << name;
    found += GetProcAddress(module, name.c_str()) != nullptr;
  }
  return found;
}

TEST(ModuleExportsTest, EveryLoadedProcedureIsExported) {
  // kernel32 is in every process from the start.
  HMODULE kernel32 = GetModuleHandleW(u"KERNEL32");
  ASSERT_NE(kernel32, nullptr);
  // The number of names in the list; it has to change whenever a name is added or removed.
  EXPECT_EQ(CountFound(kernel32, kKernel32Loads), 93);
  // Unlike kernel32, winmm is loaded explicitly here. The handle is used for the look-ups before
  // the matching FreeLibrary at the end.
  HMODULE winmm = LoadLibraryA("winmm.dll");
  ASSERT_NE(winmm, nullptr);
  EXPECT_EQ(CountFound(winmm, kWinmmLoads), 15);
  // Exported procedures are the stand-in's own functions.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "CreateFileW")), reinterpret_cast<void*>(&CreateFileW));
  // A refusing procedure still has an address, so a loader that only checks for null accepts it;
  // the failure shows when it is called.
  EXPECT_EQ(FindProcExport(kernel32, "HeapAlloc")->tier, ProcTier::Refusing);
  EXPECT_EQ(FindProcExport(winmm, "timeBeginPeriod")->tier, ProcTier::Emulated);
  FreeLibrary(winmm);
}

TEST(ModuleExportsTest, ProceduresNotProvidedFailAsDocumented) {
  // The call under test runs while the arguments are evaluated, so its last error is already set
  // when the body reads it. Clearing the error at the end keeps one refusal's code from passing
  // for the next one's.
  auto expectRefused = [](const char* what, bool failed) {
    EXPECT_TRUE(failed) << what;
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED) << what;
    SetLastError(0);
  };
  expectRefused("GetProcessHeap", GetProcessHeap() == nullptr);
  expectRefused("HeapAlloc", HeapAlloc(nullptr, 0, 16) == nullptr);
  expectRefused("FindResourceW", FindResourceW(nullptr, u"ICON", u"RT") == nullptr);
  expectRefused("SizeofResource", SizeofResource(nullptr, nullptr) == 0);
  SYSTEM_POWER_STATUS power;
  expectRefused("GetSystemPowerStatus", GetSystemPowerStatus(&power) == FALSE);

  // The winmm procedures report through their return values, so the last error is not looked at
  // from here on.
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  JOYINFOEX joystick{sizeof joystick, JOY_RETURNALL};
  EXPECT_EQ(joyGetPosEx(0, &joystick), JOYERR_UNPLUGGED);
  // 0 is the failure value of timeSetEvent, which otherwise returns a timer id.
  EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_PERIODIC), 0u);
  // Starts out non-null to show that the failed open clears the handle.
  HWAVEOUT wave = reinterpret_cast<HWAVEOUT>(std::uintptr_t{1});
  // The figures agree with each other: 2 channels of 16 bits make 4 bytes per block, and 44100
  // blocks per second make 176400 bytes per second.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EXPECT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(wave, nullptr);
  EXPECT_EQ(waveOutWrite(wave, nullptr, 0), MMSYSERR_INVALHANDLE);
}

TEST(ModuleExportsTest, SystemAndMemoryFiguresComeFromTheHost) {
  SYSTEM_INFO system;
  // With this fill, a field that the call leaves unwritten holds a conspicuous value instead of a
  // plausible zero.
  std::memset(&system, 0xAB, sizeof system);
  GetSystemInfo(&system);
  EXPECT_EQ(system.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(system.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(system.dwAllocationGranularity % system.dwPageSize, 0u);
  EXPECT_EQ(system.dwActiveProcessorMask & 1u, 1u);
  EXPECT_LT(system.lpMinimumApplicationAddress, system.lpMaximumApplicationAddress);

  MEMORYSTATUS memory;
  std::memset(&memory, 0xAB, sizeof memory);
  memory.dwLength = 0;  // the procedure fills it in
  GlobalMemoryStatus(&memory);
  struct sysinfo host {};
  ASSERT_EQ(sysinfo(&host), 0);
  EXPECT_EQ(memory.dwLength, sizeof memory);
  // sysinfo counts memory in units of mem_unit bytes. The count is widened to SIZE_T first, so the
  // product is formed in that type.
  EXPECT_EQ(memory.dwTotalPhys, SIZE_T{host.totalram} * host.mem_unit);
  // Free memory changes between the two calls, so the available figures are only checked against
  // bounds, not against the host's exact values.
  EXPECT_GT(memory.dwAvailPhys, 0u);
  EXPECT_LE(memory.dwAvailPhys, memory.dwTotalPhys);
  EXPECT_LE(memory.dwMemoryLoad, 100u);
  EXPECT_GE(memory.dwTotalPageFile, memory.dwTotalPhys);
  EXPECT_LE(memory.dwAvailPageFile, memory.dwTotalPageFile);
  EXPECT_GT(memory.dwAvailVirtual, 0u);
  // Strictly less, because the running process already occupies part of its address space.
  EXPECT_LT(memory.dwAvailVirtual, memory.dwTotalVirtual);
}

TEST(ModuleExportsTest, MulDivRoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
  struct Case {
    // The product needs more than 32 bits: 0x7FFFFFFF * 2 does not fit an int, yet dividing by 2
    // gives a valid result. Only a quotient out of range or a zero denominator gives -1.
    int number, numerator, denominator, expected;
  };
  const Case cases[] = {
      {10, 3, 4, 8},           // 7.5 -> 8
      {-10, 3, 4, -8},         // -7.5 -> -8
      {10, -3, -4, 8},         {7, 1, 3, 2},  // 2.33 -> 2
      {5, 1, 3, 2},            // 1.67 -> 2
      {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
      {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1},
      {0x7FFFFFFF, 2, 1, -1},  // overflow
      {1, 1, 0, -1},           // division by zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(ModuleExportsTest, StringHelpers) {
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  char16_t wide[8];
  // The count includes the terminator, so 4 leaves room for three letters.
  EXPECT_EQ(lstrcpynW(wide, u"abcdef", 4), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
  char narrow[8] = "zzzzzzz";
  EXPECT_EQ(lstrcpynA(narrow, "ab", 8), narrow);
  EXPECT_STREQ(narrow, "ab");
  EXPECT_EQ(lstrcpyW(wide, u"xy"), wide);
  EXPECT_EQ(std::u16string(wide), u"xy");
  // On success the copy returns its destination, so null tells the caller that it failed.
  EXPECT_EQ(lstrcpyA(nullptr, "a"), nullptr);
  // Linguistic order: letters before case, unlike a code-unit compare.
  EXPECT_LT(lstrcmpW(u"apple", u"Banana"), 0);
  // A byte compare would agree here, 98 against 65. The line above is where the orders differ: 'a'
  // is 97 and 'B' is 66, yet "apple" comes first.
  EXPECT_GT(lstrcmpA("b", "A"), 0);
  EXPECT_EQ(lstrcmpW(u"same", u"same"), 0);
  // Case still decides between strings that are otherwise equal.
  EXPECT_NE(lstrcmpW(u"a", u"A"), 0);
  EXPECT_LT(lstrcmpW(nullptr, u"a"), 0);
}

TEST(ModuleExportsTest, VersionConditionMaskPlacesThreeBitsPerType) {
  ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  // The type bit's position times three gives the shift. VER_MAJORVERSION is bit 1, so its
  // condition, 3, starts at bit 3.
  EXPECT_EQ(mask, ULONGLONG{3} << 3);
  // One call can set the same condition for several types: the minor version is bit 0 and lands at
  // shift 0, the service pack is bit 5 and lands at shift 15. The major version's condition from
  // the first call is kept.
  mask = VerSetConditionMask(mask, VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_EQUAL);
  EXPECT_EQ(mask, (ULONGLONG{3} << 3) | ULONGLONG{1} | (ULONGLONG{1} << 15));
  // Without a type bit there is no place for the condition, so the mask comes back unchanged.
  EXPECT_EQ(VerSetConditionMask(mask, 0, VER_LESS), mask);
}

// The version check against the true version, 10.0 build 19045 on platform
// 2, a workstation without service packs. Major, minor and service-pack
// versions compare as one number from the top down.
TEST(ModuleExportsTest, TheVersionCheckComparesWithTheTrueVersion) {
  struct Case {
    const char* name;
    DWORD major, minor, build, spMajor;
    BYTE productType;
    std::vector<std::pair<DWORD, BYTE>> conditions;  // type bit, condition
    BOOL result;
    DWORD error;  // last error when refused
  };
  // clang-format off
  const Case cases[] = {
      {"at least 6.4", 6, 4, 0, 0, 0, {{VER_MAJORVERSION, VER_GREATER_EQUAL}, {VER_MINORVERSION, VER_GREATER_EQUAL}},
       TRUE, 0},
      {"at least 10.0", 10, 0, 0, 0, 0, {{VER_MAJORVERSION, VER_GREATER_EQUAL}, {VER_MINORVERSION, VER_GREATER_EQUAL}},
       TRUE, 0},
      {"above 10.0", 10, 0, 0, 0, 0, {{VER_MAJORVERSION, VER_GREATER}, {VER_MINORVERSION, VER_GREATER}}, FALSE,
       ERROR_OLD_WIN_VERSION},
      {"at least 10.1", 10, 1, 0, 0, 0, {{VER_MAJORVERSION, VER_GREATER_EQUAL}, {VER_MINORVERSION, VER_GREATER_EQUAL}},
       FALSE, ERROR_OLD_WIN_VERSION},
      {"below 10.1", 10, 1, 0, 0, 0, {{VER_MAJORVERSION, VER_LESS}, {VER_MINORVERSION, VER_LESS}}, TRUE, 0},
      {"exactly 10.0", 10, 0, 0, 0, 0, {{VER_MAJORVERSION, VER_EQUAL}, {VER_MINORVERSION, VER_EQUAL}}, TRUE, 0},
      {"exactly 10.1", 10, 1, 0, 0, 0, {{VER_MAJORVERSION, VER_EQUAL}, {VER_MINORVERSION, VER_EQUAL}}, FALSE,
       ERROR_OLD_WIN_VERSION},
      // The major version differs, so it decides alone.
      {"above 6 whatever the pack", 6, 0, 0, 1, 0,
       {{VER_MAJORVERSION, VER_GREATER_EQUAL}, {VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL}}, TRUE, 0},
      // The same major version: the missing service pack decides.
      {"10 with a service pack", 10, 0, 0, 1, 0,
       {{VER_MAJORVERSION, VER_GREATER_EQUAL}, {VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL}}, FALSE,
       ERROR_OLD_WIN_VERSION},
      {"build 19045 or later", 0, 0, 19045, 0, 0, {{VER_BUILDNUMBER, VER_GREATER_EQUAL}}, TRUE, 0},
      {"a later build", 0, 0, 19045, 0, 0, {{VER_BUILDNUMBER, VER_GREATER}}, FALSE, ERROR_OLD_WIN_VERSION},
      {"a workstation", 0, 0, 0, 0, VER_NT_WORKSTATION, {{VER_PRODUCT_TYPE, VER_EQUAL}}, TRUE, 0},
      {"no mask", 10, 0, 0, 0, 0, {}, FALSE, ERROR_BAD_ARGUMENTS},
      {"a type without its condition", 10, 0, 0, 0, 0, {{VER_MAJORVERSION, 0}}, FALSE, ERROR_BAD_ARGUMENTS},
      {"a bit-set condition on a number", 10, 0, 0, 0, 0, {{VER_MAJORVERSION, VER_AND}}, FALSE, ERROR_BAD_ARGUMENTS},
  };
  // clang-format on
  // The wanted version in the wide or the narrow record.
  const auto fill = [](const Case& c, auto& wanted) {
    // The size is taken from the actual record type, since the wide and narrow records differ in
    // the width of their service-pack string.
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = c.major;
    wanted.dwMinorVersion = c.minor;
    wanted.dwBuildNumber = c.build;
    wanted.wServicePackMajor = static_cast<WORD>(c.spMajor);
    wanted.wProductType = c.productType;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fields outside the type mask stay zero or hold the row's filler zeros; the conditions alone
    // decide what is compared.
    OSVERSIONINFOEXW wanted{};
    fill(c, wanted);
    DWORD typeMask = 0;
    ULONGLONG conditionMask = 0;
    for (const auto& [type, condition] : c.conditions) {
      // Both masks are built from the same pairs: the type mask says which fields to compare, the
      // condition mask says how.
      typeMask |= type;
      conditionMask = VerSetConditionMask(conditionMask, type, condition);
    }
    // A type whose condition is missing still needs some mask to get past
    // the empty-mask test.
    if (conditionMask == 0 && typeMask != 0) conditionMask = VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL);
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoW(&wanted, typeMask, conditionMask), c.result);
    // For a TRUE row this also checks that success leaves the last error at the 0 set before the
    // call.
    EXPECT_EQ(GetLastError(), c.error);
    // The narrow form answers the same.
    OSVERSIONINFOEXA narrow{};
    fill(c, narrow);
    EXPECT_EQ(VerifyVersionInfoA(&narrow, typeMask, conditionMask), c.result);
  }
  SetLastError(0);
  // Both masks are valid here, so only the null record can cause the refusal.
  EXPECT_FALSE(VerifyVersionInfoW(nullptr, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
}

TEST(ModuleExportsTest, EnvironmentVariablesAreReadAsUtf16WithTheSizeAskedFor) {
  ::setenv("STANDIN_TEST_VARIABLE", "\xE9\x9F\xB3xa", 1);  // 音xa
  ::unsetenv("STANDIN_TEST_UNSET");
  char16_t buffer[8] = {u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?'};
  struct Case {
    const char16_t* name;
    // Counted in UTF-16 units with the terminator. The variable holds five UTF-8 bytes, but the
    // first three form one character, so the value is three units long and needs a size of 4.
    DWORD size;
    // On success the length without the terminator, 3; when the buffer is too small, the size to
    // ask for, 4.
    DWORD result;
    DWORD error;
  };
  const Case cases[] = {
      {u"STANDIN_TEST_UNSET", 8, 0, ERROR_ENVVAR_NOT_FOUND},
      {u"STANDIN_TEST_VARIABLE", 3, 4, 0},  // too small: the size with the terminator
      {u"STANDIN_TEST_VARIABLE", 4, 3, 0},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(c.name, buffer, c.size), c.result) << c.size;
    // A buffer that is too small is reported by the result alone; the last error stays 0.
    EXPECT_EQ(GetLastError(), c.error) << c.size;
  }
  // Reads what the last row wrote, so the row that succeeds has to stay last in the table.
  EXPECT_EQ(std::u16string(buffer), u"音xa");
  ::unsetenv("STANDIN_TEST_VARIABLE");
}

}  // namespace
