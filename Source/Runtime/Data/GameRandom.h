// The runtime's one source of random numbers: the Park-Miller minimal
// standard generator (multiplier 16807, modulus 2^31 - 1) whose draws are
// kept at or below 2,000,000,000 by drawing again. Its single state word can
// be read and set, so that the input replay can store and check it.
#pragma once

#include <cstdint>

namespace GameRuntime {

enum GameRandomMode : std::int32_t {
  kGameRandomDraw = 0,  // draws the next number and returns it
  kGameRandomRead = 1,  // returns the state (so does every mode but 0 and 2)
  kGameRandomSet = 2,   // sets the state to `value` and returns it
};

// Draws, reads or sets the state as `mode` says. The state starts from the
// system's tick count at the first call. Whenever the result would be 0,
// the state is seeded from the tick count again and that is returned.
std::uint32_t GameRandom(std::int32_t mode, std::uint32_t value = 0);

// Seeds the state from the tick count, as at the first call. For tests.
void GameRandom_ResetForTests();

}  // namespace GameRuntime
