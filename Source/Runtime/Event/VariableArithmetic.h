// The integer arithmetic that the variable commands share: results held to
// +-2,000,000,000 (not the int32 range), a divisor of 0 counted as 1, and
// the assignment operators that combine a cell's value with a result. The
// plain commands and the fast forms of precompiled common events both
// compute with these, so one command gives one result on either path.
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

// Calculation operators 0-5 of two operands (+, -, *, /, remainder, bitwise
// AND); false for the others (the random draw and the unused codes).
inline bool CalculateVariableOperands(std::int32_t calc, std::int32_t o1, std::int32_t o2, std::int32_t& result) {
  switch (calc) {
    case 0: result = ClampVariableResult(std::int64_t{o1} + o2); return true;
    case 1: result = ClampVariableResult(std::int64_t{o1} - o2); return true;
    case 2: result = ClampVariableResult(std::int64_t{o1} * o2); return true;
    case 3: result = ClampVariableResult(std::int64_t{o1} / NonZeroDivisor(o2)); return true;
    case 4: result = static_cast<std::int32_t>(std::int64_t{o1} % NonZeroDivisor(o2)); return true;
    case 5: result = o1 & o2; return true;
    default: return false;
  }
}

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

// The operators 0-7 of the database commands, in the same arithmetic; any
// other leaves `current`.
inline std::int32_t CombineDatabaseValue(std::int32_t op, std::int32_t current, std::int32_t value) {
  std::int32_t result = current;
  if (op >= 0 && op <= 7) AssignVariableResult(op, current, value, result);
  return result;
}

}  // namespace GameRuntime
