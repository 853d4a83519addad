// Frame pacing on the fake clock: the budgets of N, the millisecond path
// with its lateness and cap waits, the high-resolution path, frame skip and
// the fast-forward of a replay; then the frame counters and play time.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Runtime/Event/Variables.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessHost.h"

using namespace GameRuntime;

namespace {

// The pacing's clock over the fake host clock: waits move it on at once,
// and every message pump takes 10 µs.
class TestFrameClock final : public Game_FrameClock {
 public:
  // The library's millisecond count: 31 bits, starting at `millisecondBase`.
  std::int32_t Milliseconds() override {
    return static_cast<std::int32_t>((fake.NowNanoseconds() / 1'000'000 + millisecondBase) & 0x7FFFFFFFu);
  }
  std::uint64_t Microseconds() override { return fake.NowNanoseconds() / 1'000; }
  void WaitMilliseconds(std::int32_t milliseconds) override {
    waited += milliseconds;
    fake.AdvanceMilliseconds(static_cast<std::uint64_t>(milliseconds));
  }
  std::int32_t PumpMessages() override {
    fake.Advance(10'000);
    return quit;
  }

  testsupport::FakeClock fake;
  std::uint64_t millisecondBase = 0;
  std::int32_t waited = 0;
  std::int32_t quit = 0;
};

class FrameTimingTest : public ::testing::Test {
 protected:
  void SetUp() override { FrameTiming_ResetForTests(); }
  void TearDown() override { FrameTiming_ResetForTests(); }

  // One pass as the loop runs it: the frame's work, the pacing, then the
  // frame drawn when the pacing said so.
  void Pass(std::int32_t workMs, float factor, std::int32_t rate) {
    clock.fake.AdvanceMilliseconds(static_cast<std::uint64_t>(workMs));
    clock.waited = 0;
    timing.PaceFrame(clock, factor, rate, waitBalance);
    timing.drawn = timing.drawFlag;
    if (timing.drawFlag != 0) timing.drawAccumulator = 0.0f;
  }

  // A host that somebody watches, unless a test says otherwise.
  testsupport::ScopedHeadlessHost host;
  TestFrameClock clock;
  Game_FrameTiming timing;
  std::int32_t waitBalance = 0;
};

TEST_F(FrameTimingTest, BudgetsFollowTheFramesPerUpdate) {
  struct Case {
    std::int32_t n, budget, cap;
  };
  // 16.6 x N and three times that, rounded to the nearest millisecond.
  const Case cases[] = {{1, 17, 50}, {2, 33, 100}, {3, 50, 149}, {4, 66, 199}, {6, 100, 299}};
  for (const Case& c : cases) {
    timing.framesPerUpdate = c.n;
    timing.BeginPacing(clock);
    EXPECT_EQ(timing.budget, c.budget) << c.n;
    EXPECT_EQ(timing.normalBudget, c.budget) << c.n;
    EXPECT_EQ(timing.cap, c.cap) << c.n;
    EXPECT_EQ(timing.durations[2], c.budget) << c.n;
  }
}

// N = 1 below 54 measured frames per second. Worked by hand: the durations
// start at 17, 17, 17; after a frame drawn in time the pacing sleeps
// until three passes take 50 ms; a pass behind time is skipped, the next
// one behind time is drawn.
TEST_F(FrameTimingTest, MillisecondPathWaitsForTheCapAndSkipsLateFrames) {
  struct Step {
    std::int32_t work, draw, wait;
  };
  const Step steps[] = {
      {10, 1, 0},   // nothing was drawn before: no wait
      {10, 1, 13},  // 10 + 10 + 17 = 37
      {10, 1, 7},   // 10 + 23 + 10 = 43
      {10, 1, 0},   // 10 + 17 + 23 = 50
      {30, 0, 0},   // 13 late
      {30, 1, 0},   // late again: drawn, lateness forgotten
      {10, 1, 0},   // 10 + 30 + 30 is past the cap
      {5, 1, 5},    // 5 + 10 + 30 = 45
  };
  timing.BeginPacing(clock);
  std::int32_t balance = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    Pass(steps[i].work, 1.0f, 30);
    EXPECT_EQ(timing.drawFlag, steps[i].draw) << "pass " << i;
    EXPECT_EQ(clock.waited, steps[i].wait) << "pass " << i;
    balance -= steps[i].wait;
  }
  EXPECT_EQ(waitBalance, balance);
  EXPECT_EQ(timing.lateCount, 0);
}

// The same passes on a machine up for 24.8 days, whose millisecond count
// turns back to 0 during the second pass: the pacing waits as before.
TEST_F(FrameTimingTest, MillisecondPathPacesOnAcrossTheCountsTurn) {
  clock.millisecondBase = 0x7FFFFFFFu - 15 - clock.fake.NowNanoseconds() / 1'000'000;
  const std::int32_t waits[] = {0, 13, 7, 0};
  timing.BeginPacing(clock);
  for (std::size_t i = 0; i < std::size(waits); ++i) {
    Pass(10, 1.0f, 30);
    EXPECT_EQ(timing.drawFlag, 1) << "pass " << i;
    EXPECT_EQ(clock.waited, waits[i]) << "pass " << i;
  }
}

// Nobody watches a headless run without a display: a pass behind time is
// drawn all the same, so that the frames shown follow the game's frames
// one to one whatever the machine's load; on time, the pacing is as
// before.
TEST_F(FrameTimingTest, AnUnattendedRunDrawsEveryPass) {
  host.host().SetAttended(false);
  struct Step {
    std::int32_t work, draw, wait;
  };
  const Step steps[] = {
      {10, 1, 0}, {10, 1, 13}, {30, 1, 0}, {45, 1, 0}, {10, 1, 0}, {5, 1, 0}, {5, 1, 30},
  };
  timing.BeginPacing(clock);
  EXPECT_TRUE(timing.drawEveryPass);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    Pass(steps[i].work, 1.0f, 30);
    EXPECT_EQ(timing.drawFlag, steps[i].draw) << "pass " << i;
    EXPECT_EQ(clock.waited, steps[i].wait) << "pass " << i;
  }
  // Frame skip still leaves out the passes it leaves out.
  timing.BeginPacing(clock);
  std::vector<std::uint8_t> draws;
  for (int i = 0; i < 4; ++i) {
    Pass(40, 0.5f, 30);
    draws.push_back(timing.drawFlag);
  }
  EXPECT_EQ(draws, (std::vector<std::uint8_t>{0, 1, 0, 1}));
  host.host().SetAttended(true);
  timing.BeginPacing(clock);
  EXPECT_FALSE(timing.drawEveryPass);
}

// A 30 fps game (N = 2) keeps to three 33 ms budgets over 100 ms.
TEST_F(FrameTimingTest, ThirtyFramesPerSecondPacesToOneHundredMilliseconds) {
  timing.framesPerUpdate = 2;
  timing.BeginPacing(clock);
  std::uint64_t start = 0;
  for (int i = 0; i < 12; ++i) {
    if (i == 6) start = clock.fake.NowNanoseconds();
    Pass(20, 1.0f, 30);
    EXPECT_EQ(timing.drawFlag, 1);
  }
  // Six passes of 20 ms work in six budgets of the cap's pace.
  EXPECT_EQ((clock.fake.NowNanoseconds() - start) / 1'000'000, 200u);
}

// At 54 measured frames per second or more every frame start follows the
// one before by at least 16,651 µs, whatever the work took.
TEST_F(FrameTimingTest, HighResolutionPathHoldsFramesApart) {
  timing.BeginPacing(clock);
  Pass(5, 1.0f, 60);
  for (std::int32_t work : {5, 12, 16, 3}) {
    const std::uint64_t before = timing.lastStartUs;
    Pass(work, 1.0f, 60);
    const std::uint64_t gap = timing.lastStartUs - before;
    EXPECT_GE(gap, kHighResolutionFrameUs) << work;
    EXPECT_LT(gap, kHighResolutionFrameUs + 1000) << work;
    EXPECT_EQ(timing.drawFlag, 1);
    EXPECT_EQ(waitBalance, 0);
  }
  // The timer wait is shortened by the balance that the millisecond path
  // left behind.
  waitBalance = -6;
  Pass(4, 1.0f, 60);
  EXPECT_EQ(clock.waited, 6);  // -6 - 4 + 16
  EXPECT_EQ(waitBalance, 0);

  // A quit seen in the spin ends it at once: 1 ms of work, the 15 ms timer
  // wait and one pump of 10 µs.
  clock.quit = 1;
  const std::uint64_t before = timing.lastStartUs;
  Pass(1, 1.0f, 60);
  EXPECT_EQ(timing.lastStartUs - before, 16'010u);
}

// Frame skip: the accumulator reaches 1.0 every second or fourth pass, on
// both paths.
TEST_F(FrameTimingTest, FrameSkipDrawsEverySecondOrFourthPass) {
  struct Case {
    float factor;
    std::int32_t rate;
    std::vector<std::uint8_t> draws;
  };
  const Case cases[] = {
      {0.5f, 30, {0, 1, 0, 1, 0, 1, 0, 1}},
      {0.25f, 30, {0, 0, 0, 1, 0, 0, 0, 1}},
      {0.25f, 60, {0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    timing.BeginPacing(clock);
    timing.drawn = 0;
    std::vector<std::uint8_t> draws;
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      Pass(4, c.factor, c.rate);
      draws.push_back(timing.drawFlag);
    }
    EXPECT_EQ(draws, c.draws) << c.factor << " at " << c.rate;
  }
}

// Frame skip leaves frames undrawn on time, which must keep the game's
// pace: below 54 measured frames a second (where a game of N = 2 or 3
// always runs) a pass after one that frame skip left undrawn waits as
// after a drawn one. Were it to go on at once, as after a late pass, only
// every other wait would come and the game would run a quarter too fast.
TEST_F(FrameTimingTest, FrameSkipKeepsTheGamesPace) {
  struct Case {
    std::int32_t n;
    float factor;
  };
  const Case cases[] = {{2, 0.5f}, {2, 0.25f}, {3, 0.5f}, {3, 0.25f}, {1, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << ", factor " << c.factor);
    timing.framesPerUpdate = c.n;
    timing.BeginPacing(clock);
    timing.drawn = 0;
    std::uint64_t start = 0;
    for (int i = 0; i < 48; ++i) {
      if (i == 24) start = clock.fake.NowNanoseconds();
      // A drawn pass takes 12 ms of work (within every budget), one left
      // undrawn 4 ms.
      Pass(timing.drawFlag != 0 ? 12 : 4, c.factor, 30);
    }
    // Every three passes take the cap: 24 passes, eight caps.
    const std::uint64_t elapsedMs = (clock.fake.NowNanoseconds() - start) / 1'000'000;
    EXPECT_GE(elapsedMs, 8u * static_cast<std::uint64_t>(timing.cap) - 1);
    EXPECT_LE(elapsedMs, 8u * static_cast<std::uint64_t>(timing.cap) + 1);
  }
}

// While a replay plays, holding confirm runs frames every 5 ms and confirm
// with sub every 1 ms, also when the measured rate is high; otherwise the
// normal pace holds.
TEST_F(FrameTimingTest, ReplayFastForwardShortensTheBudget) {
  struct Case {
    bool replay, confirm, sub;
    std::int32_t rate;
    std::int32_t budget;
    std::uint64_t passUs;  // the steady time between frame starts
  };
  const Case cases[] = {
      {false, true, true, 30, 17, 16'667},
      {true, false, true, 30, 17, 16'667},
      {true, true, false, 30, 5, 5'000},
      {true, true, false, 60, 5, 5'000},
      {true, true, true, 60, 1, 1'000},
      {false, false, false, 60, 17, 16'651},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.replay << c.confirm << c.sub << " at " << c.rate);
    timing.BeginPacing(clock);
    timing.ChooseBudget(c.replay, c.confirm, c.sub);
    EXPECT_EQ(timing.budget, c.budget);
    for (int i = 0; i < 9; ++i) Pass(0, 1.0f, c.rate);
    const std::uint64_t start = timing.lastStartUs;
    for (int i = 0; i < 6; ++i) Pass(0, 1.0f, c.rate);
    const std::uint64_t perPass = (timing.lastStartUs - start) / 6;
    EXPECT_NEAR(static_cast<double>(perPass), static_cast<double>(c.passUs), 20.0);
  }
}

class FrameCountersTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    FrameCounters_ResetForTests();
    FrameTiming_ResetForTests();
    SystemState_ResetForTests();
  }
};

// At a steady 60 frames per second the rate reads 0 until the first half
// second is complete, then about 30, then 60.
TEST_F(FrameCountersTest, RateSettlesAtSixtyFromTwoHalfSeconds) {
  std::vector<std::int32_t> rates;
  for (std::int32_t frame = 0; frame <= 120; ++frame) {
    const std::int32_t now = 1000 + frame * 50 / 3;  // 16.67 ms apart
    const std::int32_t rate = UpdateFrameCountersAt(true, now);
    if (frame % 30 == 0) rates.push_back(rate);
  }
  // The first half second also counts the frame at its very start.
  EXPECT_EQ(rates, (std::vector<std::int32_t>{0, 31, 61, 60, 60}));
  EXPECT_EQ(LiveSystemState().values[kEvMeasuredRate], 60);
  EXPECT_EQ(LiveSystemState().values[kEvPlaySeconds], 2);
}

// Frames 16,651 us apart (what the frame pacing gives at 60 frames a
// second) read 60 once the rate has settled: each half second starts
// exactly 500 ms after the one before, not at the frame that closed it. A
// stall of 3.7 s closes one half second, not one for every frame after it.
TEST_F(FrameCountersTest, RateReadsSixtyAtTheFramePacingsInterval) {
  std::map<std::int32_t, int> readings;
  std::int64_t us = 1'000'000;
  for (int pass = 0; pass < 3600; ++pass, us += 16'651) {
    const std::int32_t rate = UpdateFrameCountersAt(true, static_cast<std::int32_t>(us / 1000));
    if (pass >= 120) ++readings[rate];
  }
  EXPECT_GT(readings[60], 3000) << ::testing::PrintToString(readings);
  for (const auto& [rate, count] : readings) EXPECT_TRUE(rate == 60 || rate == 61) << rate;

  us += 3'700'000;
  std::vector<std::int32_t> afterStall;
  for (int pass = 0; pass < 10; ++pass, us += 16'651)
    afterStall.push_back(UpdateFrameCountersAt(true, static_cast<std::int32_t>(us / 1000)));
  for (const std::int32_t rate : afterStall) EXPECT_GE(rate, 30) << ::testing::PrintToString(afterStall);
}

// A pause of 3.7 s adds three seconds and keeps 700 ms; calls that do not
// count never change the rate.
TEST_F(FrameCountersTest, PlayTimeKeepsTheRemainder) {
  UpdateFrameCountersAt(true, 10'000);
  LiveSystemState().values[kEvPlaySeconds] = 100;
  EXPECT_EQ(UpdateFrameCountersAt(false, 13'700), 0);
  EXPECT_EQ(LiveSystemState().values[kEvPlaySeconds], 103);
  EXPECT_EQ(LiveSystemState().secondMilliseconds, 700);
  EXPECT_EQ(FrameTiming().markMs, 13'000u);
  UpdateFrameCountersAt(false, 14'000);
  EXPECT_EQ(LiveSystemState().values[kEvPlaySeconds], 104);
  EXPECT_EQ(LiveSystemState().secondMilliseconds, 0);
  EXPECT_EQ(LiveSystemState().values[kEvMeasuredRate], 0);
}

// Engine value 30 reads the milliseconds since the counters' last whole
// second on the clock the counters mark it with, and the play time goes on,
// also once the machine has run long enough for the library's 31-bit
// millisecond count to pass 2^31 or to start again at 0.
TEST_F(FrameCountersTest, MillisecondsSinceTheMarkHoldOnALongRunningMachine) {
  testsupport::FakeClock fake;
  for (const std::uint64_t startMs : {5'000ull, (1ull << 31) + 5'000, (1ull << 31) - 200, (1ull << 32) - 200}) {
    SCOPED_TRACE(startMs);
    Reset();
    fake.SetMonotonic(startMs * 1'000'000);
    UpdateFrameCounters(true);
    fake.AdvanceMilliseconds(300);
    EXPECT_EQ(LiveVariables().GetIntValue(9000030), 300);
    const std::int32_t before = LiveSystemState().values[kEvPlaySeconds];
    fake.AdvanceMilliseconds(1'000);
    UpdateFrameCounters(true);
    EXPECT_EQ(LiveSystemState().values[kEvPlaySeconds], before + 1);
    fake.AdvanceMilliseconds(250);
    EXPECT_EQ(LiveVariables().GetIntValue(9000030), 550);
  }
}

}  // namespace
