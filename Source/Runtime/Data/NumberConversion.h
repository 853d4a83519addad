// The runtime's one conversion of a floating value to an integer.
//
// Game data, saves and event variables reach the runtime's arithmetic
// unchecked, and a scaled or rotated value of 2,000,000,000 easily leaves
// the range of the integer it is stored in; a plain cast is then undefined
// behaviour. Every floating-to-integer conversion in the runtime goes
// through TruncateTo, which truncates toward zero as the cast would, gives
// the nearest end of the range for a value beyond it and 0 for a NaN.
#pragma once

#include <cstdint>
#include <limits>

namespace GameRuntime {

template <class Int>
constexpr Int TruncateTo(double value) noexcept {
  static_assert(std::numeric_limits<Int>::is_integer, "TruncateTo converts to integer types only");
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
  // 2 to the power of the value bits: the first whole number above the
  // range, exact in a double for every integer type.
  constexpr double beyond = [] {
    double power = 1.0;
    for (int bit = 0; bit < std::numeric_limits<Int>::digits; ++bit) power *= 2.0;
    return power;
  }();
  if (value != value) return 0;
  if (value >= beyond) return std::numeric_limits<Int>::max();
  // Values above lowest - 1 truncate into the range (for 64-bit types
  // lowest - 1 rounds to lowest itself, which is still right).
  if (value <= lowest - 1.0) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace GameRuntime
