// The wrapping helpers: results modulo 2^width at the edges of each signed
// type, worked by hand. The overflow build runs these without -fwrapv, so a
// helper that did the sum in the signed type would stop the run here.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "DxWrapInt.h"

namespace {

using namespace GameLib;

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

TEST(WrapIntTest, ResultsAreTakenModuloTheWidthOfTheType) {
  EXPECT_EQ(WrapAdd(kMax32, 1), kMin32);
  EXPECT_EQ(WrapAdd(kMin32, -1), kMax32);
  EXPECT_EQ(WrapAdd(1000, -3000), -2000);
  EXPECT_EQ(WrapSub(kMin32, 1), kMax32);
  EXPECT_EQ(WrapSub(0, kMin32), kMin32);
  EXPECT_EQ(WrapMul(0x10000, 0x10000), 0);
  EXPECT_EQ(WrapMul(0x10000, 0x8000), kMin32);
  EXPECT_EQ(WrapMul(-7, 6), -42);
  // 214013 * 214013 = 45801564169 = 10 * 2^32 + 2851891209.
  EXPECT_EQ(WrapMul(214013, 214013), static_cast<std::int32_t>(2851891209u));
  EXPECT_EQ(WrapNeg(kMin32), kMin32);
  EXPECT_EQ(WrapNeg(5), -5);
  EXPECT_EQ(WrapShl(1, 31), kMin32);
  EXPECT_EQ(WrapShl(-1, 16), static_cast<std::int32_t>(0xFFFF0000u));
  EXPECT_EQ(WrapShl(0x12345, 16), 0x23450000);

  EXPECT_EQ(WrapAdd(kMax64, std::int64_t{1}), kMin64);
  EXPECT_EQ(WrapMul(std::int64_t{1} << 32, std::int64_t{1} << 32), 0);
  EXPECT_EQ(WrapShl(std::int64_t{3}, 62), kMin64 + (std::int64_t{1} << 62));

  // Narrow types: the product 65535 * 65535 of their promoted values would
  // overflow int itself.
  EXPECT_EQ(WrapMul(std::int16_t{-1}, std::int16_t{-1}), 1);
  EXPECT_EQ(WrapMul(std::int16_t{-32768}, std::int16_t{-32768}), 0);
  EXPECT_EQ(WrapAdd(std::int16_t{32767}, std::int16_t{1}), std::int16_t{-32768});
  EXPECT_EQ(WrapAdd(std::int8_t{127}, std::int8_t{1}), std::int8_t{-128});
}

}  // namespace
