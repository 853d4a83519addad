// A fixed pseudo-random sequence for tests that sweep many generated cases,
// so that a failing case comes back on every run. The state steps as
// state * 1664525 + 1013904223 (mod 2^32); `Output` says how a value is read
// from the new state, so each test keeps the sequence it was written with.
#pragma once

#include <cstdint>

namespace testsupport {

enum class LcgOutput {
  State,   // the whole state
  High24,  // state >> 8
  Mix13,   // state >> 8 ^ state << 13
  Mix16,   // state >> 8 ^ state << 16
};

template <LcgOutput Output = LcgOutput::High24>
struct TestLcg {
  std::uint32_t state;

  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    if constexpr (Output == LcgOutput::State) return state;
    if constexpr (Output == LcgOutput::High24) return state >> 8;
    if constexpr (Output == LcgOutput::Mix13) return state >> 8 ^ state << 13;
    if constexpr (Output == LcgOutput::Mix16) return state >> 8 ^ state << 16;
  }
  // A value from lo to hi, both included.
  std::int32_t In(std::int32_t lo, std::int32_t hi) { return lo + static_cast<std::int32_t>(Next() % (hi - lo + 1)); }
  // A value from lo toward hi in steps of (hi - lo) / 100000.
  float Real(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() % 100000) / 100000.0f; }
};

}  // namespace testsupport
