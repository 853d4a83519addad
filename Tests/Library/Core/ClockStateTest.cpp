// Clocks over a fake host clock, the counter conversions and 128-bit
// helpers, the quit flag and switches, the last-error record and the
// generator seeding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>

#include "DxSystem.h"
#include "DxWinAPI.h"
#include "Support/FakeClock.h"
#include "standin/module.h"

namespace {

using namespace GameLib;

constexpr std::uint64_t kMs = 1'000'000;  // nanoseconds per millisecond
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

class ClockStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI_ReleaseFunctions();
    System_ResetForTests();
  }
  void TearDown() override {
    WinAPI_ReleaseFunctions();
    standin::ResetModuleRegistry();
    System_ResetForTests();
  }
  testsupport::FakeClock clock_;
};

TEST_F(ClockStateTest, MillisecondClockIsMaskedTo31BitsAndNeverNegative) {
  struct Case {
    std::uint64_t timerMs;  // what timeGetTime reports
    int expected;
  };
  const Case cases[] = {
      {0, 0},
      {1234, 1234},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000, 0},  // wraps to 0
      {0xFFFFFFFF, 0x7FFFFFFF},
      {0x100000005, 5},  // the 32-bit timer itself wrapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timerMs);
    clock_.SetMonotonic(c.timerMs * kMs + 999'999);
    EXPECT_EQ(GetMilliSecondCount(), c.expected);
  }
}

TEST_F(ClockStateTest, ClocksFollowTheCounterAndNeverGoBack) {
  InitPerfCounter();
  ASSERT_EQ(GetPerfCounterAvailable(), 1);
  ASSERT_EQ(GetPerfFrequency(), 10'000'000u);  // the stand-in's 100 ns counter

  clock_.SetMonotonic(7'000'000'000);
  EXPECT_EQ(GetPerfCount(), 70'000'000u);
  EXPECT_EQ(GetMicroSecondCount(), 7'000'000u);
  EXPECT_EQ(GetMilliSecondCount(), 7000);

  std::uint64_t lastMicro = GetMicroSecondCount();
  std::uint64_t lastCount = GetPerfCount();
  for (std::uint64_t step : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{999}, std::uint64_t{1000},
                             std::uint64_t{1} << 40, std::uint64_t{123'456'789}}) {
    clock_.Advance(step);
    const std::uint64_t micro = GetMicroSecondCount();
    const std::uint64_t count = GetPerfCount();
    EXPECT_GE(micro, lastMicro);
    EXPECT_GE(count, lastCount);
    EXPECT_EQ(micro, PerfCountToMicroSeconds(count));
    lastMicro = micro;
    lastCount = count;
  }
}

TEST_F(ClockStateTest, WithoutACounterTheMillisecondTimerStandsIn) {
  InitPerfCounter();
  SetPerfCounterAvailable(0);  // the window start-up found the counter too coarse
  clock_.SetMonotonic(2500 * kMs + 10);
  EXPECT_EQ(GetPerfCount(), 2500u);
  EXPECT_EQ(GetMicroSecondCount(), 2'500'000u);
}

TEST_F(ClockStateTest, WithoutTheTimerLibraryTheClocksReportFailure) {
  standin::SetModuleHidden(u"winmm.dll", true);
  EXPECT_EQ(GetMilliSecondCount(), -1);
  EXPECT_EQ(GetMicroSecondCount(), kAllBits);
  EXPECT_EQ(GetPerfCount(), 0u);
  // The raw counter of kernel32 still serves; the microsecond clock reports
  // the missing timer library all the same.
  InitPerfCounter();
  clock_.SetMonotonic(3'000'000'000);
  EXPECT_EQ(GetPerfCount(), 30'000'000u);
  EXPECT_EQ(GetMicroSecondCount(), kAllBits);
}

TEST_F(ClockStateTest, CounterConversionsAreExactAcrossThe64BitPaths) {
  // One frequency's worth of ticks is one second, below and above the
  // 2^32 and 2^40 tick thresholds of the 64-bit shortcuts.
  for (std::uint64_t frequency : {std::uint64_t{10'000'000}, std::uint64_t{3'579'545}, std::uint64_t{1} << 33,
                                  std::uint64_t{1} << 40, (std::uint64_t{1} << 41) + 3}) {
    SCOPED_TRACE(frequency);
    SetPerfFrequency(frequency);
    EXPECT_EQ(PerfCountToMicroSeconds(frequency), 1'000'000u);
    EXPECT_EQ(PerfCountToNanoSeconds(frequency), 1'000'000'000u);
    EXPECT_EQ(MilliSecondsToPerfCount(1000), frequency);
    EXPECT_EQ(PerfCountToMicroSeconds(frequency * 3), 3'000'000u);
    EXPECT_EQ(PerfCountToNanoSeconds(frequency * 3), 3'000'000'000u);
  }
  SetPerfFrequency(10'000'000);
  EXPECT_EQ(PerfCountToMicroSeconds(9), 0u);  // truncates
  EXPECT_EQ(PerfCountToNanoSeconds(9), 900u);
  EXPECT_EQ(MilliSecondsToPerfCount(3), 30'000u);
  // A product beyond 64 bits with a quotient that fits: 2^54 × 4096 / 1000.
  SetPerfFrequency(4096);
  EXPECT_EQ(MilliSecondsToPerfCount(std::uint64_t{1} << 54), 73'786'976'294'838'206u);
  EXPECT_EQ(PerfCountToNanoSeconds(std::uint64_t{1} << 40), 268'435'456'000'000'000u);
  // A quotient beyond 64 bits saturates instead of wrapping.
  EXPECT_EQ(PerfCountToNanoSeconds(std::uint64_t{1} << 50), kAllBits);
  // No frequency: nothing to divide by.
  SetPerfFrequency(0);
  EXPECT_EQ(GetPerfCounterAvailable(), 0);
  EXPECT_EQ(PerfCountToMicroSeconds(12345), 0u);
  EXPECT_EQ(PerfCountToNanoSeconds(std::uint64_t{1} << 45), 0u);
}

TEST_F(ClockStateTest, Helpers128BitMultiplyDivideAndSaturate) {
  const UInt128 max = UInt128_Mul64(kAllBits, kAllBits);
  EXPECT_EQ(max.High, 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(max.Low, 1u);
  const UInt128 small = UInt128_Mul64(0x100000000u, 0x100000000u);
  EXPECT_EQ(small.High, 1u);
  EXPECT_EQ(small.Low, 0u);
  EXPECT_EQ(UInt128_Div64(small, 2), 0x8000000000000000u);
  EXPECT_EQ(UInt128_Div64(max, kAllBits), kAllBits);
  EXPECT_EQ(UInt128_Div64(max, 2), kAllBits);  // saturated
  EXPECT_EQ(UInt128_Div64(max, 0), 0u);
  EXPECT_EQ(MulDivU64(kAllBits, 1'000'000, 1'000'000), kAllBits);
  EXPECT_EQ(MulDivU64(7, 3, 2), 10u);
}

TEST_F(ClockStateTest, LocalDateComesFromTheLocalSystemTime) {
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz != nullptr ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  DateRecord date{};
  EXPECT_EQ(GetLocalDateRecord(&date), 0);  // the fake clock's 2024-01-02 03:04:05 UTC
  EXPECT_EQ(date.Year, 2024);
  EXPECT_EQ(date.Mon, 1);
  EXPECT_EQ(date.Day, 2);
  EXPECT_EQ(date.Hour, 3);
  EXPECT_EQ(date.Min, 4);
  EXPECT_EQ(date.Sec, 5);
  if (oldTz != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(ClockStateTest, QuitFlagAndASyncSwitch) {
  EXPECT_EQ(GetQuitFlag(), 0);
  SetQuitFlag();
  EXPECT_EQ(GetQuitFlag(), 1);
  ClearQuitFlag();
  EXPECT_EQ(GetQuitFlag(), 0);

  EXPECT_EQ(GetUseASyncLoad(), 0);
  SetUseASyncLoad(5);
  EXPECT_EQ(GetUseASyncLoad(), 1);
  SetUseASyncLoad(0);
  EXPECT_EQ(GetUseASyncLoad(), 0);
}

TEST_F(ClockStateTest, LastErrorRecordKeepsCodeAndBoundedText) {
  EXPECT_EQ(SetLastErrorRecord(-5, u"ファイルが見つかりません"), 0);
  EXPECT_EQ(GetLastErrorCode(), -5);
  EXPECT_EQ(std::u16string(GetLastErrorText()), u"ファイルが見つかりません");

  SetLastErrorRecord(3, nullptr);
  EXPECT_EQ(GetLastErrorCode(), 3);
  EXPECT_EQ(GetLastErrorText()[0], 0);

  // 8,192 bytes hold 4,095 units and the terminator.
  const std::u16string longText(5000, u'x');
  SetLastErrorRecord(1, longText.c_str());
  EXPECT_EQ(std::u16string(GetLastErrorText()), longText.substr(0, 4095));

  // A cut inside a surrogate pair drops its lone first half.
  std::u16string pairs = std::u16string(4094, u'a') + u"😀😀";
  SetLastErrorRecord(1, pairs.c_str());
  EXPECT_EQ(std::u16string(GetLastErrorText()), std::u16string(4094, u'a'));
}

// The seeding words, written out from the generator x × 69069 + 1 one step at
// a time, fed to the standard engine, must give the same tempered block.
TEST_F(ClockStateTest, SeedingMatchesTheStandardEngineFromTheSameWords) {
  for (std::uint32_t seed : {0u, 1u, 4357u, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    std::ostringstream words;
    std::uint32_t x = seed;
    for (int i = 0; i < kMersenneTwisterWords; ++i) {
      const std::uint32_t high = x & 0xFFFF0000u;
      x = x * 69069u + 1u;
      const std::uint32_t low = x >> 16;
      x = x * 69069u + 1u;
      words << (high | low) << ' ';
    }
    // This standard library also stores the read position; 624 makes the
    // engine regenerate the whole block before its first output.
    words << kMersenneTwisterWords;
    std::mt19937 engine;
    std::istringstream in(words.str());
    in >> engine;
    ASSERT_FALSE(in.fail());

    SeedMersenneTwister(seed);
    const MersenneTwisterState& state = GetMersenneTwisterState();
    EXPECT_EQ(state.Index, 0);
    for (int i = 0; i < kMersenneTwisterWords; ++i) {
      const std::uint32_t expected = engine();
      ASSERT_EQ(state.Tempered[i], expected) << "word " << i;
    }
  }
}

}  // namespace
