/*
 * Checks the time functions against a clock the test sets, so that results can be compared exactly
 * and sleeps are measured as movement of that clock. The counters and delays are derived from its
 * nanoseconds, in milliseconds or in units of 100 ns. File times are converted to calendar dates
 * and back-checked field by field. The zone tests also depend on the TZ variable, which is shared
 * by the whole process; their fixture sets it before each test and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Support/FakeClock.h"
#include "standin/kernel32.h"
#include "standin/ntdll.h"

namespace {

using namespace standin;

// The cast to DWORD keeps the low 32 bits, which FILETIME stores first; the shift supplies the
// high half.
FILETIME Ticks(std::uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t Ticks(const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

TEST(TimeTest, CountersReadTheHostClock) {
  testsupport::FakeClock clock;
  // Just past 2^32 ms: the 32-bit tick count has wrapped, the 64-bit one not.
  clock.SetMonotonic(((std::uint64_t{1} << 32) + 5) * 1'000'000 + 999'999);
  // The extra 999,999 ns are less than a millisecond and are dropped, not rounded up to 6.
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(timeGetTime(), 5u);
  EXPECT_EQ(GetTickCount64(), (std::uint64_t{1} << 32) + 5);
  clock.SetMonotonic(1'234'567'899);
  LARGE_INTEGER counter{}, frequency{};
  EXPECT_TRUE(QueryPerformanceCounter(&counter));
  EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  // 1,234,567,899 ns / 100 gives 12,345,678 units; the remaining 99 ns are dropped.
  EXPECT_EQ(counter.QuadPart, 12'345'678);
  // Sleeping on the test clock moves it.
  Sleep(250);
  EXPECT_EQ(GetTickCount64(), 1234u + 250u);
}

// A delay from now sleeps that many 100 ns units; an absolute system time
// sleeps until it; a time already past, or a zero interval, does not sleep.
TEST(TimeTest, DelayExecutionSleepsRelativeAndAbsoluteTimes) {
  testsupport::FakeClock clock;
  // The wall time in 100 ns units since 1601, which lies 11,644,473,600 s
  // before 1970.
  auto now1601 = [&] { return clock.WallNanoseconds() / 100 + 11644473600LL * 10'000'000; };
  // `interval` is in 100 ns units, as passed for a relative delay, where negative means from now;
  // in an absolute row it is the offset from the present wall time. -10,000 units are thus
  // 1,000,000 ns slept.
  struct Case {
    bool absolute;
    std::int64_t interval;
    std::uint64_t sleptNs;
  };
  const Case cases[] = {
      {false, -10'000, 1'000'000},  // 1 ms from now
      {false, -1, 100},             // one unit
      {false, 0, 0},                // nothing to wait for
      {true, 25'000, 2'500'000},    // 2.5 ms ahead on the wall clock
      {true, -25'000, 0},           // already past
  };
  for (const Case& c : cases) {
    const std::uint64_t before = clock.NowNanoseconds();
    LARGE_INTEGER interval{};
    // The wall time is read anew for each row, so the deadline does not depend on what earlier
    // rows slept.
    interval.QuadPart = c.absolute ? now1601() + c.interval : c.interval;
    EXPECT_EQ(NtDelayExecution(0, &interval), STATUS_SUCCESS) << c.interval;
    EXPECT_EQ(clock.NowNanoseconds() - before, c.sleptNs) << c.interval;
  }
  EXPECT_EQ(NtDelayExecution(0, nullptr), STATUS_INVALID_PARAMETER);
}

TEST(TimeTest, FileTimesConvertToCalendarDates) {
  struct Case {
    std::uint64_t ticks;
    SYSTEMTIME expected;
  };
  // SYSTEMTIME puts the day of the week (Sunday is 0) before the day: {2000, 2, 2, 29, ...} is
  // Tuesday, 29 February. The third row lies one second before 1970.
  const Case cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {125963012967890000ull, {2000, 2, 2, 29, 12, 34, 56, 789}},
      {116444735990000000ull, {1969, 12, 3, 31, 23, 59, 59, 0}},
      {2650467743990000000ull, {9999, 12, 5, 31, 23, 59, 59, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    SYSTEMTIME out{};
    const FILETIME in = Ticks(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&in, &out));
    EXPECT_EQ(out.wYear, c.expected.wYear);
    EXPECT_EQ(out.wMonth, c.expected.wMonth);
    EXPECT_EQ(out.wDayOfWeek, c.expected.wDayOfWeek);
    EXPECT_EQ(out.wDay, c.expected.wDay);
    EXPECT_EQ(out.wHour, c.expected.wHour);
    EXPECT_EQ(out.wMinute, c.expected.wMinute);
    EXPECT_EQ(out.wSecond, c.expected.wSecond);
    EXPECT_EQ(out.wMilliseconds, c.expected.wMilliseconds);
  }
  SYSTEMTIME out{};
  // With the top bit set, the count is out of range and the conversion fails.
  const FILETIME tooLarge = Ticks(0x8000000000000000ull);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadZone_ = tz != nullptr;
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    if (hadZone_) savedZone_ = tz;
    // POSIX zone strings count westwards, so JST-9 is nine hours ahead of UTC.
    setenv("TZ", "JST-9", 1);
    tzset();
  }
  void TearDown() override {
    // A variable that was unset is removed again, as an empty TZ is not the same as none.
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool hadZone_ = false;
  std::string savedZone_;
};

TEST_F(TimeZoneTest, LocalTimeAddsTheZoneOffset) {
  // 2024-01-02 03:04:05.678 UTC.
  testsupport::FakeClock clock(1704164645'678'000'000);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2024);
  EXPECT_EQ(utc.wMonth, 1);
  EXPECT_EQ(utc.wDay, 2);
  EXPECT_EQ(utc.wDayOfWeek, 2);
  EXPECT_EQ(utc.wHour, 3);
  EXPECT_EQ(utc.wMinute, 4);
  EXPECT_EQ(utc.wSecond, 5);
  EXPECT_EQ(utc.wMilliseconds, 678);
  // 3 + 9 = 12, still on the same day.
  EXPECT_EQ(local.wHour, 12);
  EXPECT_EQ(local.wMinute, 4);

  const FILETIME in = Ticks(125963012967890000ull);
  FILETIME out{};
  EXPECT_TRUE(FileTimeToLocalFileTime(&in, &out));
  EXPECT_EQ(Ticks(out), 125963012967890000ull + 9ull * 3600 * 10'000'000);
}

// Zones with and without daylight-saving time, at fixed clock times.
TEST_F(TimeZoneTest, ZoneInformationTellsDaylightSavingTime) {
  // `bias` is in minutes and is what must be added to local time to get UTC: nine hours ahead
  // gives -540.
  struct Case {
    const char* zone;
    std::int64_t unixSeconds;
    DWORD result;
    LONG bias;
    LONG daylightBias;
  };
  const Case cases[] = {
      {"JST-9", 1704164645, TIME_ZONE_ID_UNKNOWN, -540, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1704164645, TIME_ZONE_ID_STANDARD, -60, -60},  // 2024-01-02
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1720000000, TIME_ZONE_ID_DAYLIGHT, -60, -60},  // 2024-07-03
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1704164645, TIME_ZONE_ID_DAYLIGHT, -600, -60},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1720000000, TIME_ZONE_ID_STANDARD, -600, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    // Each row has its own clock, set after the zone; January is standard time in the CET rows but
    // daylight time in the AEST ones.
    testsupport::FakeClock clock(c.unixSeconds * 1'000'000'000);
    TIME_ZONE_INFORMATION info{};
    EXPECT_EQ(GetTimeZoneInformation(&info), c.result);
    // Bias stays the standard offset even in summer. The result tells whether DaylightBias applies
    // as well: CET in July is -60 + -60 = -120.
    EXPECT_EQ(info.Bias, c.bias);
    EXPECT_EQ(info.DaylightBias, c.daylightBias);
  }
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

}  // namespace
