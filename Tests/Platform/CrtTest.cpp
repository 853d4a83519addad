#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "standin/crt.h"

namespace {

std::vector<int> Draw(int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(standin::MsvcRand());
  return values;
}

TEST(CrtTest, RandFollowsTheMsvcSequencePerThread) {
  standin::MsvcSrand(1);
  EXPECT_EQ(Draw(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  // Another thread starts from its own seed 1 and does not move this one's.
  std::vector<int> other;
  std::thread([&] { other = Draw(2); }).join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467}));
  EXPECT_EQ(standin::MsvcRand(), 15724);

  // Seed 0 and a seed that needs the whole 32-bit state.
  standin::MsvcSrand(0);
  EXPECT_EQ(Draw(3), (std::vector<int>{38, 7719, 21238}));
  standin::MsvcSrand(0xFFFFFFFFu);
  for (int value : Draw(100)) {
    EXPECT_GE(value, 0);
    EXPECT_LE(value, standin::MSVC_RAND_MAX);
  }
}

TEST(CrtTest, TextModeTurnsEveryLineFeedIntoCrLf) {
  EXPECT_EQ(standin::ToTextModeCrLf("a\nb\r\n\n"), "a\r\nb\r\r\n\r\n");
  EXPECT_EQ(standin::ToTextModeCrLf(""), "");
  EXPECT_EQ(standin::ToTextModeCrLf(u"\u65e5\n"), u"\u65e5\r\n");
}

}  // namespace
