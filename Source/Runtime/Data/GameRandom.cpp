#include "Runtime/Data/GameRandom.h"

#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

constexpr std::uint64_t kMultiplier = 16807;
constexpr std::uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr std::uint32_t kLargestResult = 2000000000;

std::uint32_t TickCount() { return standin::GetTickCount(); }

// A function-local static, so that the first use seeds it once even when
// two threads come at the same time.
std::uint32_t& State() {
  static std::uint32_t state = TickCount();
  return state;
}

// The state is any 32-bit value (callers may set it), so the product is
// taken in 64 bits.
std::uint32_t Step(std::uint32_t state) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(state) * kMultiplier % kModulus);
}

}  // namespace

std::uint32_t GameRandom(std::int32_t mode, std::uint32_t value) {
  std::uint32_t& state = State();
  if (mode == kGameRandomDraw) {
    std::uint32_t next = Step(state);
    while (next > kLargestResult) next = Step(next);
    state = next;
  } else if (mode == kGameRandomSet) {
    state = value;
  }
  if (state == 0) state = TickCount();
  return state;
}

void GameRandom_ResetForTests() { State() = TickCount(); }

}  // namespace GameRuntime
