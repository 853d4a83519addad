// The integer arithmetic that the variable commands share: results held to
// +-2,000,000,000 (not the int32 range), a divisor of 0 counted as 1, and
// the assignment operators that combine a cell's value with a result.
#pragma once

#include <algorithm>
#include <cstdint>

namespace GameRuntime {

inline constexpr std::int64_t kVariableResultLimit = 2000000000;
// Option bit 0 of the commands holds stored results to this range instead.
inline constexpr std::int32_t kVariableSmallLimit = 999999;

inline std::int32_t ClampVariableResult(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp(value, -kVariableResultLimit, kVariableResultLimit));
}

inline std::int32_t NonZeroDivisor(std::int32_t value) { return value == 0 ? 1 : value; }

// Assignment operators 0-8 (=, +=, -=, *=, /=, remainder, larger, smaller,
// absolute value) of `value` onto `current`, computed in 64 bits; false for
// any other operator.
inline bool AssignVariableResult(std::int32_t op, std::int32_t current, std::int32_t value, std::int32_t& result) {
  switch (op) {
    case 0: result = value; return true;
    case 1: result = ClampVariableResult(std::int64_t{current} + value); return true;
    case 2: result = ClampVariableResult(std::int64_t{current} - value); return true;
    case 3: result = ClampVariableResult(std::int64_t{current} * value); return true;
    case 4: result = ClampVariableResult(std::int64_t{current} / NonZeroDivisor(value)); return true;
    case 5: result = static_cast<std::int32_t>(std::int64_t{current} % NonZeroDivisor(value)); return true;
    case 6: result = std::max(current, value); return true;
    case 7: result = std::min(current, value); return true;
    case 8: result = ClampVariableResult(value < 0 ? -std::int64_t{value} : std::int64_t{value}); return true;
    default: return false;
  }
}

}  // namespace GameRuntime
