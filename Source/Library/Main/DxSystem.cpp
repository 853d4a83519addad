// Library state and the platform-independent clock arithmetic.
#include "DxSystem.h"

#include <atomic>
#include <cstring>

namespace GameLib {
namespace {

// A frequency of 0 means none has been set; the tick conversions below then return 0 instead of
// dividing by it.
std::atomic<std::uint64_t> g_perfFrequency{0};
std::atomic<int> g_perfAvailable{0};
std::atomic<int> g_quitFlag{0};
std::atomic<int> g_useASyncLoad{0};

// Unlike the flags above, the error record and the generator state are plain variables, so
// concurrent callers need their own locking.
int g_lastErrorCode = 0;
char16_t g_lastErrorText[kLastErrorTextBytes / sizeof(char16_t)] = {};

MersenneTwisterState g_mt = {};

// Below these limits the product fits in 64 bits and the 128-bit path is skipped: 2^40 × 1,000,000
// is about 1.1e18 and 2^32 × 1,000,000,000 about 4.3e18, both under 2^64 (about 1.8e19).
constexpr std::uint64_t kTwo40 = std::uint64_t{1} << 40;
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

}  // namespace

// ---- 128-bit helpers ------------------------------------------------------------

UInt128 UInt128_Mul64(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(product), static_cast<std::uint64_t>(product >> 64)};
}

std::uint64_t UInt128_Div64(UInt128 value, std::uint64_t divisor) {
  if (divisor == 0) return 0;
  if (value.High == 0) return value.Low / divisor;
  const unsigned __int128 full = (static_cast<unsigned __int128>(value.High) << 64) | value.Low;
  const unsigned __int128 quotient = full / divisor;
  // The quotient outgrows 64 bits exactly when High >= divisor, as with High = 5 and divisor = 5;
  // the result is then the largest 64-bit value, not a wrapped one.
  if ((quotient >> 64) != 0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(quotient);
}

std::uint64_t MulDivU64(std::uint64_t a, std::uint64_t b, std::uint64_t divisor) {
  return UInt128_Div64(UInt128_Mul64(a, b), divisor);
}

// ---- Performance counter ------------------------------------------------------------

std::uint64_t GetPerfFrequency() { return g_perfFrequency.load(); }
int GetPerfCounterAvailable() { return g_perfAvailable.load(); }
// The frequency stays as it is, so the conversions go on working after the counter is marked
// unavailable.
void SetPerfCounterAvailable(int available) { g_perfAvailable.store(available != 0 ? 1 : 0); }

void SetPerfFrequency(std::uint64_t frequency) {
  g_perfFrequency.store(frequency);
  g_perfAvailable.store(frequency != 0 ? 1 : 0);
}

std::uint64_t MilliSecondsToPerfCount(std::uint64_t milliseconds) {
  // At 10,000,000 ticks a second, 16 ms gives 160,000. A frequency of 0 needs no check, as it is
  // only a factor here.
  return MulDivU64(milliseconds, GetPerfFrequency(), 1000);
}

std::uint64_t PerfCountToMicroSeconds(std::uint64_t ticks) {
  const std::uint64_t frequency = GetPerfFrequency();
  if (frequency == 0) return 0;
  if (ticks < kTwo40) return ticks * 1'000'000 / frequency;
  return MulDivU64(ticks, 1'000'000, frequency);
}

std::uint64_t PerfCountToNanoSeconds(std::uint64_t ticks) {
  const std::uint64_t frequency = GetPerfFrequency();
  if (frequency == 0) return 0;
  if (ticks < kTwo32) return ticks * 1'000'000'000 / frequency;
  return MulDivU64(ticks, 1'000'000'000, frequency);
}

// ---- Flags ----------------------------------------------------------------------

void SetQuitFlag() { g_quitFlag.store(1); }
int GetQuitFlag() { return g_quitFlag.load(); }
void ClearQuitFlag() { g_quitFlag.store(0); }

void SetUseASyncLoad(int flag) { g_useASyncLoad.store(flag); }
int GetUseASyncLoad() { return g_useASyncLoad.load() != 0 ? 1 : 0; }

// ---- Last error ------------------------------------------------------------------

int SetLastErrorRecord(int errorCode, const char16_t* text) {
  constexpr std::size_t kUnits = sizeof(g_lastErrorText) / sizeof(g_lastErrorText[0]);
  g_lastErrorCode = errorCode;
  std::size_t length = 0;
  // Stops at 4,095 units, which leaves the last of the 4,096 for the terminator.
  if (text != nullptr)
    while (length < kUnits - 1 && text[length] != 0) ++length;
  // A cut between the two halves of a surrogate pair drops the lone half.
  if (length == kUnits - 1 && length > 0 && text[length] != 0 && text[length - 1] >= 0xD800 &&
      text[length - 1] <= 0xDBFF)
    --length;
  if (length > 0) std::memcpy(g_lastErrorText, text, length * sizeof(char16_t));
  g_lastErrorText[length] = 0;
  return 0;
}

int GetLastErrorCode() { return g_lastErrorCode; }
// The pointer leads to the shared buffer, so the next SetLastErrorRecord changes the text under a
// caller who kept it.
const char16_t* GetLastErrorText() { return g_lastErrorText; }

// ---- Mersenne Twister ---------------------------------------------------------------

void SeedMersenneTwister(std::uint32_t seed) {
  constexpr int N = kMersenneTwisterWords;
  constexpr int M = 397;
  std::uint32_t x = seed;
  for (int i = 0; i < N; ++i) {
    // The upper half comes from x and the lower half from the upper half of its successor, so each
    // word uses up two generator steps.
    g_mt.Words[i] = (x & 0xFFFF0000u) | ((x * 69069u + 1u) >> 16);
    x = x * 475559465u + 69070u;  // two steps of x × 69069 + 1
  }
  // Works in place and must run upwards: from k = 227 on, (k + M) % N reaches words already
  // renewed, and the last word pairs with the new word 0.
  for (int k = 0; k < N; ++k) {
    const std::uint32_t y = (g_mt.Words[k] & 0x80000000u) | (g_mt.Words[(k + 1) % N] & 0x7FFFFFFFu);
    g_mt.Words[k] = g_mt.Words[(k + M) % N] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
  }
  for (int k = 0; k < N; ++k) {
    std::uint32_t y = g_mt.Words[k];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    // Tempered values go to their own array because the next block must be generated from the
    // untempered words.
    g_mt.Tempered[k] = y;
  }
  g_mt.Index = 0;
}

const MersenneTwisterState& GetMersenneTwisterState() { return g_mt; }

void System_ResetForTests() {
  g_perfFrequency.store(0);
  g_perfAvailable.store(0);
  g_quitFlag.store(0);
  g_useASyncLoad.store(0);
  g_lastErrorCode = 0;
  std::memset(g_lastErrorText, 0, sizeof(g_lastErrorText));
  std::memset(&g_mt, 0, sizeof(g_mt));
}

}  // namespace GameLib
