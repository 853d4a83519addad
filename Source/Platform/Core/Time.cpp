// Clocks and calendar time of the stand-in's kernel32, read from the host
// clock so that tests can step them.
#include <sched.h>

#include <algorithm>
#include <ctime>

#include "Core/TimeConversion.h"
#include "Host/Api/Clock.h"
#include "standin/kernel32.h"

namespace standin {
namespace core {
namespace {

// Turns host clock readings into the counters, FILETIMEs and calendar fields of the Win32 time
// calls. Calendar calls take wall time in Unix nanoseconds, convert it to 100 ns ticks since 1601
// and split those into date and time of day; the local variants first add the zone offset that
// localtime_r gives for that moment. The tick and performance counters read the separate
// NowNanoseconds clock, so they don't follow the wall-clock reading. Nothing here keeps state
// between calls.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// FILETIME ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Rebases the count to 0000-03-01. Years that start in March have their leap day last, so month
  // lengths need no leap test. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it,
  // day 306 of that year, which comes out as 1970-01-01.
  days += 719468;
  // 146097 days make 400 years. The bias makes the division round down for negative counts, so doe
  // stays within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365, giving a year of the era from 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  year = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0; each run of five from there has 153 days.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  if (month <= 2) ++year;
}

}  // namespace

std::uint64_t UnixNanosecondsToFileTicks(std::int64_t nanoseconds) {
  std::int64_t seconds = nanoseconds / 1'000'000'000;
  std::int64_t rest = nanoseconds % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 are moved to a floored second. For -1 ns
  // this gives second -1 and rest 999,999,999, the last tick before the epoch instead of the epoch
  // itself.
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  const std::int64_t ticks = kUnixEpochTicks + seconds * kTicksPerSecond + rest / 100;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

FILETIME TicksToFileTime(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t FileTimeToTicks(const FILETIME& fileTime) {
  // The high half is widened first, since shifting a 32-bit value by 32 is undefined.
  return (std::uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
}

bool TicksToSystemTime(std::uint64_t ticks, SYSTEMTIME& out) {
  // Past this check the signed value can't be negative, so the divisions below need no floor
  // correction. `out` is left untouched on refusal.
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return false;
  const auto value = static_cast<std::int64_t>(ticks);
  const std::int64_t daysSince1601 = value / kTicksPerDay;
  const std::int64_t inDay = value % kTicksPerDay;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  // 1601-01-01 is 134,774 days before 1970-01-01.
  CivilFromDays(daysSince1601 - 134774, year, month, day);
  out.wYear = static_cast<WORD>(year);
  out.wMonth = static_cast<WORD>(month);
  out.wDay = static_cast<WORD>(day);
  out.wDayOfWeek = static_cast<WORD>((daysSince1601 + 1) % 7);  // 1601-01-01 was a Monday
  const std::int64_t secondsInDay = inDay / kTicksPerSecond;
  out.wHour = static_cast<WORD>(secondsInDay / 3600);
  out.wMinute = static_cast<WORD>(secondsInDay / 60 % 60);
  out.wSecond = static_cast<WORD>(secondsInDay % 60);
  out.wMilliseconds = static_cast<WORD>(inDay % kTicksPerSecond / 10000);
  return true;
}

// The result is positive east of Greenwich and includes daylight saving in force at that moment. A
// time localtime_r can't convert counts as UTC.
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace core

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // INFINITE is the largest DWORD and would otherwise mean a sleep of about 49.7 days, so it loops
  // over one-hour sleeps and doesn't return.
  if (milliseconds == INFINITE) {
    for (;;) host::GetClock().SleepNanoseconds(3'600'000'000'000ull);
  }
  // Widened before multiplying: 5000 ms is already 5,000,000,000 ns, more than 32 bits hold.
  host::GetClock().SleepNanoseconds(std::uint64_t{milliseconds} * 1'000'000u);
}

ULONGLONG WINAPI GetTickCount64() { return host::GetClock().NowNanoseconds() / 1'000'000u; }

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction still gives the right interval
// across one wrap.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD WINAPI timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }

// The performance counter runs at 10 MHz (100 ns per count).
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The divisor must agree with the rate QueryPerformanceFrequency reports.
  count->QuadPart = static_cast<LONGLONG>(host::GetClock().NowNanoseconds() / 100u);
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = 10'000'000;
  return TRUE;
}

void WINAPI GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  core::TicksToSystemTime(core::UnixNanosecondsToFileTicks(host::GetClock().WallNanoseconds()), *time);
}

void WINAPI GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  const std::int64_t wall = host::GetClock().WallNanoseconds();
  const std::int64_t offset = core::LocalOffsetSeconds(wall / 1'000'000'000);
  // A negative offset wraps when cast to unsigned, and the addition then wraps back, which
  // subtracts it.
  core::TicksToSystemTime(core::UnixNanosecondsToFileTicks(wall) + static_cast<std::uint64_t>(offset * 10'000'000),
                          *time);
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION information) {
  if (information == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *information = TIME_ZONE_INFORMATION{};
  const auto now = static_cast<time_t>(host::GetClock().WallNanoseconds() / 1'000'000'000);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return TIME_ZONE_ID_UNKNOWN;
  // The offsets at the start of the year and in mid-year tell the standard
  // offset (the smaller one, in either hemisphere) and whether the zone
  // keeps daylight-saving time at all.
  tm probe{};
  probe.tm_year = local.tm_year;
  probe.tm_mday = 1;
  // -1 lets mktime decide whether daylight saving applies on the probed date.
  probe.tm_isdst = -1;
  tm january = probe;
  tm july = probe;
  july.tm_mon = 6;
  const time_t januaryTime = mktime(&january);
  const time_t julyTime = mktime(&july);
  std::int64_t januaryOffset = local.tm_gmtoff;
  std::int64_t julyOffset = local.tm_gmtoff;
  // If mktime fails, the current offset stands in.
  if (januaryTime != static_cast<time_t>(-1)) januaryOffset = core::LocalOffsetSeconds(januaryTime);
  if (julyTime != static_cast<time_t>(-1)) julyOffset = core::LocalOffsetSeconds(julyTime);
  const std::int64_t standard = std::min(januaryOffset, julyOffset);
  const std::int64_t daylight = std::max(januaryOffset, julyOffset);
  // Bias is what must be added to local time to get UTC, in minutes: an offset of 3600 s gives
  // -60.
  information->Bias = static_cast<LONG>(-standard / 60);
  auto copyName = [](const char* name, WCHAR* out) {
    // Stops at 31 units so that the zeroed structure supplies the terminator.
    for (std::size_t i = 0; name != nullptr && name[i] != '\0' && i < 31; ++i) out[i] = static_cast<unsigned char>(name[i]);
  };
  copyName(tzname[0], information->StandardName);
  if (standard == daylight) return TIME_ZONE_ID_UNKNOWN;
  copyName(tzname[1], information->DaylightName);
  information->DaylightBias = static_cast<LONG>(-(daylight - standard) / 60);
  return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t ticks = core::FileTimeToTicks(*fileTime);
  const std::int64_t unixSeconds =
      static_cast<std::int64_t>(ticks / 10'000'000u) - 11644473600;
  const std::int64_t offsetTicks = core::LocalOffsetSeconds(unixSeconds) * 10'000'000;
  std::uint64_t local = ticks + static_cast<std::uint64_t>(offsetTicks);
  // Times nearer to 1601 than a negative offset would wrap to a huge count, so they become 0.
  if (offsetTicks < 0 && ticks < static_cast<std::uint64_t>(-offsetTicks)) local = 0;
  *localFileTime = core::TicksToFileTime(local);
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (fileTime == nullptr || systemTime == nullptr ||
      !core::TicksToSystemTime(core::FileTimeToTicks(*fileTime), *systemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace standin
