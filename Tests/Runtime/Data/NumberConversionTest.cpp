/*
 * Runs one table of doubles through TruncateTo for four integer types, so each row shows which
 * targets still hold the value and which have reached an end of their range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Runtime/Data/NumberConversion.h"

using namespace GameRuntime;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Worked by hand: truncation toward zero inside the range, the nearest end
// outside it (the edges are where a cast stops being defined), 0 for NaN.
TEST(NumberConversion, TruncatesInsideAndClampsOutsideTheRange) {
  struct Case {
    double value;
    // Wide enough for the expected results of all three signed targets; EXPECT_EQ widens the
    // narrower ones without changing their value.
    std::int64_t int32, int16, int64;
    // Kept apart because kMaxU64 and 9300000000000000000 do not fit in a signed 64-bit field.
    std::uint64_t uint64;
  };
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
  // Rows come in pairs around an edge: 32767.9 still truncates to 32767, while 32768.0 is clamped
  // for int16 only. 9.3e18 is past the int64 maximum (about 9.22e18) but below the uint64 one
  // (about 1.84e19).
  const Case cases[] = {
      {2.9, 2, 2, 2, 2},
      {-2.9, -2, -2, -2, 0},
      {-0.99, 0, 0, 0, 0},
      {-1.0, -1, -1, -1, 0},
      {32767.9, 32767, 32767, 32767, 32767},
      {32768.0, 32768, 32767, 32768, 32768},
      {-32768.9, -32768, -32768, -32768, 0},
      {-32769.0, -32769, -32768, -32769, 0},
      {2147483647.9, 2147483647, 32767, 2147483647, 2147483647},
      {2147483648.0, 2147483647, 32767, 2147483648, 2147483648u},
      {-2147483648.9, -2147483648, -32768, -2147483648, 0},
      {-2147483649.0, -2147483648, -32768, -2147483649, 0},
      {5.0e9, 2147483647, 32767, 5000000000, 5000000000u},
      {9.3e18, 2147483647, 32767, kMax64, 9300000000000000000u},
      {-9.3e18, -2147483648, -32768, kMin64, 0},
      {1.9e19, 2147483647, 32767, kMax64, kMaxU64},
      {kInf, 2147483647, 32767, kMax64, kMaxU64},
      {-kInf, -2147483648, -32768, kMin64, 0},
      {kNaN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, since the checks below print only results.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TruncateTo<std::int32_t>(c.value), c.int32);
    EXPECT_EQ(TruncateTo<std::int16_t>(c.value), c.int16);
    EXPECT_EQ(TruncateTo<std::int64_t>(c.value), c.int64);
    EXPECT_EQ(TruncateTo<std::uint64_t>(c.value), c.uint64);
  }
}

}  // namespace
