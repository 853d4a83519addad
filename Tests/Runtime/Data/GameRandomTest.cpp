#include <gtest/gtest.h>

#include <cstdint>

#include "DataTestSupport.h"
#include "Runtime/Data/GameRandom.h"
#include "Support/FakeClock.h"

using namespace GameRuntime;

namespace {

class GameRandomTest : public RuntimeDataTest {
 protected:
  void TearDown() override {
    GameRandom_ResetForTests();
    RuntimeDataTest::TearDown();
  }
};

std::uint32_t DrawFrom(std::uint32_t state, int draws) {
  GameRandom(kGameRandomSet, state);
  std::uint32_t value = 0;
  for (int i = 0; i < draws; ++i) value = GameRandom(kGameRandomDraw);
  return value;
}

// Hand-worked values: 16807 and its square; 2^32 - 1 is 1 modulo 2^31 - 1;
// 1,458,777,923 steps to 2,007,237,709 (over the limit, so once more) and
// then 823,564,440. The 10,000th draw from 1 was computed apart from this
// code (780 redraws on the way); plain steps would give 1,043,618,065.
TEST_F(GameRandomTest, DrawsFollowTheRejectionRule) {
  struct Case {
    std::uint32_t state;
    int draws;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1, 1, 16807},
      {1, 2, 282475249},
      {0xFFFFFFFFu, 1, 16807},
      {1458777923, 1, 823564440},
      {1, 10000, 322670650},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawFrom(c.state, c.draws), c.expected) << c.state << " " << c.draws;
    EXPECT_EQ(GameRandom(kGameRandomRead), c.expected);
  }
  EXPECT_NE(DrawFrom(1, 10000), 1043618065u);

  GameRandom(kGameRandomSet, 987654321);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t value = GameRandom(kGameRandomDraw);
    ASSERT_GE(value, 1u);
    ASSERT_LE(value, 2000000000u);
  }
}

TEST_F(GameRandomTest, ModesAndTheZeroState) {
  testsupport::FakeClock clock;
  clock.SetMonotonic(std::uint64_t{99990} * 1'000'000);
  EXPECT_EQ(GameRandom(kGameRandomSet, 77), 77u);
  EXPECT_EQ(GameRandom(kGameRandomRead, 5), 77u);
  EXPECT_EQ(GameRandom(5, 99), 77u);  // any other mode only reads
  EXPECT_EQ(GameRandom(-1), 77u);

  // A zero result takes the tick count, which becomes the state.
  EXPECT_EQ(GameRandom(kGameRandomSet, 0), 99990u);
  EXPECT_EQ(GameRandom(kGameRandomRead), 99990u);
  clock.AdvanceMilliseconds(10);
  // 2^31 - 1 steps to 0.
  EXPECT_EQ(GameRandom(kGameRandomSet, 0x7FFFFFFF), 0x7FFFFFFFu);
  EXPECT_EQ(GameRandom(kGameRandomDraw), 100000u);
  EXPECT_EQ(GameRandom(kGameRandomDraw), 1680700000u);  // 100000 x 16807

  // The first use seeds from the tick count.
  clock.AdvanceMilliseconds(4);
  GameRandom_ResetForTests();
  EXPECT_EQ(GameRandom(kGameRandomRead), 100004u);
}

}  // namespace
