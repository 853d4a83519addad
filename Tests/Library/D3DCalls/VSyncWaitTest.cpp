// The DirectDraw vertical-blank wait: creation through COM, the period
// calibration on a fake clock and the sleep-then-block waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Support/FakeClock.h"
#include "Windows/DxGraphicsDDraw.h"
#include "standin/d3d9record.h"
#include "standin/module.h"
#include "standin/ole32.h"

namespace {

using namespace GameLib;
using namespace standin;

constexpr std::uint64_t kMs = 1'000'000;  // nanoseconds
constexpr std::uint64_t kTicksPerMs = 10'000;

// A display whose blanks come at the given intervals (repeated). A wait
// moves the fake clock to the next blank after now and notes when it was
// called.
class ScriptedDisplay final : public IDirectDraw7 {
 public:
  ScriptedDisplay(testsupport::FakeClock& clock, std::vector<std::uint64_t> intervals)
      : clock_(clock), intervals_(std::move(intervals)), next_(clock.NowNanoseconds() + intervals_[0]) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE Initialize(GUID*) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD, HANDLE) override {
    const std::uint64_t now = clock_.NowNanoseconds();
    calledAt.push_back(now);
    while (next_ <= now) next_ += intervals_[++index_ % intervals_.size()];
    clock_.SetMonotonic(next_);
    return DD_OK;
  }
  std::vector<std::uint64_t> calledAt;
  ULONG refs_ = 1;

 private:
  testsupport::FakeClock& clock_;
  std::vector<std::uint64_t> intervals_;
  std::uint64_t next_;
  std::size_t index_ = 0;
};

class VSyncWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { DDraw_ResetForTests(); }
  void TearDown() override {
    DirectDrawVSync.object = nullptr;  // a scripted display is not released
    DDraw_ResetForTests();
    d3d9record::UnregisterDirectDraw();
    ResetModuleRegistry();
  }
  testsupport::FakeClock clock_;
};

TEST_F(VSyncWaitTest, WithoutDirectDrawNothingWaits) {
  EXPECT_EQ(DDraw_CreateForVSync(), -1);
  EXPECT_FALSE(DDraw_IsLoaded());
  const std::uint64_t before = clock_.NowNanoseconds();
  DDraw_CalibrateVSyncWait();
  DDraw_WaitVSync();
  EXPECT_EQ(clock_.NowNanoseconds(), before);
  EXPECT_EQ(DirectDrawVSync.period, kVSyncPeriodUnmeasured);
}

// The system's object made through COM on a 60 Hz display.
TEST_F(VSyncWaitTest, ObjectFromComIsCalibratedAndReleased) {
  d3d9record::DirectDrawOptions options;
  options.refreshRate = 60;
  d3d9record::RegisterDirectDraw(options);
  ASSERT_EQ(DDraw_CreateForVSync(), 0);
  ASSERT_TRUE(DDraw_IsLoaded());
  DDraw_CalibrateVSyncWait();
  ASSERT_NE(DirectDrawVSync.period, kVSyncPeriodUnmeasured);
  EXPECT_NEAR(static_cast<double>(DirectDrawVSync.period), 166'667.0, 2.0);
  EXPECT_EQ(DDraw_Release(), 0);
  EXPECT_FALSE(DDraw_IsLoaded());
}

TEST_F(VSyncWaitTest, CalibrationMeasuresSteadyDisplaysOnly) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> intervals;  // ns
    std::uint64_t period;                  // ticks, 0 = unmeasured
  };
  const Case cases[] = {
      {"60 Hz", {16'666'600}, 166'666},
      {"120 Hz", {8'333'300}, 83'333},
      {"50 Hz with 0.4 ms jitter", {19'800'000, 20'200'000}, 200'000},
      {"jitter of 1 ms", {16'000'000, 17'000'000}, 0},
      {"jitter of 2 ms", {15'000'000, 17'000'000}, 0},
  };
  for (const Case& c : cases) {
    DDraw_ResetForTests();
    ScriptedDisplay display(clock_, c.intervals);
    DirectDrawVSync.object = &display;
    DDraw_CalibrateVSyncWait();
    if (c.period == 0) {
      EXPECT_EQ(DirectDrawVSync.period, kVSyncPeriodUnmeasured) << c.name;
      EXPECT_EQ(display.calledAt.size(), 1u + 60u + 1u) << c.name;  // first, 60 tries, final wait
    } else {
      EXPECT_NEAR(static_cast<double>(DirectDrawVSync.period), static_cast<double>(c.period), 1.0) << c.name;
      // first wait, one unmatched interval, ten matched ones, final wait
      EXPECT_EQ(display.calledAt.size(), 1u + 11u + 1u) << c.name;
    }
    DirectDrawVSync.object = nullptr;
  }
}

// Displays from 30 to 360 Hz: the calibration measures one period whatever
// the rate, and a present that comes soon after a blank waits for the very
// next one, frame after frame.
TEST_F(VSyncWaitTest, EveryRateIsMeasuredAndAQuickPresentWaitsOneBlank) {
  for (const int hertz : {30, 50, 60, 75, 120, 144, 165, 200, 240, 360}) {
    SCOPED_TRACE(std::to_string(hertz) + " Hz");
    DDraw_ResetForTests();
    const std::uint64_t interval = 1'000'000'000ull / static_cast<std::uint64_t>(hertz);  // ns
    ScriptedDisplay display(clock_, {interval});
    DirectDrawVSync.object = &display;
    DDraw_CalibrateVSyncWait();
    ASSERT_NE(DirectDrawVSync.period, kVSyncPeriodUnmeasured);
    EXPECT_NEAR(static_cast<double>(DirectDrawVSync.period), static_cast<double>(interval / 100), 1.0);
    for (int frame = 0; frame < 5; ++frame) {
      const std::uint64_t blank = clock_.NowNanoseconds();
      clock_.Advance(interval / 4);  // a quick frame
      DDraw_WaitVSync();
      EXPECT_EQ(clock_.NowNanoseconds(), blank + interval) << "frame " << frame;
    }
    DirectDrawVSync.object = nullptr;
  }
}

// With the period known, a wait sleeps until 3 ms before the blank and
// blocks only then; after a slow frame it blocks at once.
TEST_F(VSyncWaitTest, WaitSleepsUntilShortlyBeforeTheBlank) {
  ScriptedDisplay display(clock_, {16'666'600});
  DirectDrawVSync.object = &display;
  DDraw_CalibrateVSyncWait();
  ASSERT_NE(DirectDrawVSync.period, kVSyncPeriodUnmeasured);
  const std::uint64_t threshold = (DirectDrawVSync.period - 3 * kTicksPerMs) * 100;  // ns
  const std::uint64_t blank = clock_.NowNanoseconds();

  clock_.Advance(2 * kMs);  // a quick frame
  DDraw_WaitVSync();
  const std::uint64_t calledAt = display.calledAt.back();
  EXPECT_GE(calledAt - blank, threshold);
  EXPECT_LT(calledAt - blank, threshold + 1 * kMs + 1);

  const std::uint64_t second = clock_.NowNanoseconds();
  clock_.Advance(15 * kMs);  // a slow frame, past the threshold
  DDraw_WaitVSync();
  EXPECT_EQ(display.calledAt.back(), second + 15 * kMs);
  DirectDrawVSync.object = nullptr;
}

// Without a measured period a wait blocks once 4 ms have passed.
TEST_F(VSyncWaitTest, UnmeasuredPeriodUsesFourMilliseconds) {
  ScriptedDisplay display(clock_, {16'000'000, 18'000'000});
  DirectDrawVSync.object = &display;
  DDraw_CalibrateVSyncWait();
  ASSERT_EQ(DirectDrawVSync.period, kVSyncPeriodUnmeasured);
  const std::uint64_t blank = clock_.NowNanoseconds();
  DDraw_WaitVSync();
  const std::uint64_t calledAt = display.calledAt.back();
  EXPECT_GE(calledAt - blank, 4 * kMs);
  EXPECT_LT(calledAt - blank, 5 * kMs + 1);
  DirectDrawVSync.object = nullptr;
}

}  // namespace
