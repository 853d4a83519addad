// Clocks and library state: millisecond and microsecond time, the raw
// performance counter with conversions to and from it, today's local date,
// whether the program should quit, whether loading runs in the background,
// the library's last error, and the seed of its Mersenne-Twister generator. The clock bodies that
// call the system are in Windows/DxSystemWin.cpp.
#pragma once

#include <cstdint>

namespace GameLib {

// Local date and time.
struct DateRecord {
  std::int32_t Year;
  std::int32_t Mon;
  std::int32_t Day;
  std::int32_t Hour;
  std::int32_t Min;
  std::int32_t Sec;
};
static_assert(sizeof(DateRecord) == 24);

// ---- Clocks (system bodies in DxSystemWin.cpp) ---------------------------------------
// The multimedia timer masked to 31 bits (wraps from 2,147,483,647 to 0);
// -1 when the timer library cannot be loaded.
int GetMilliSecondCount();
// Microseconds from the performance counter (the millisecond timer × 1,000
// without a counter); ~0 if the timer library cannot be loaded.
std::uint64_t GetMicroSecondCount();
// The raw performance counter; the millisecond timer without a counter; 0
// when neither exists.
std::uint64_t GetPerfCount();
// Fills the record from the local system time; 0.
int GetLocalDateRecord(DateRecord* date);
// Queries the performance-counter frequency (library start-up); the counter
// is available when the frequency is not 0.
void InitPerfCounter();

// ---- Performance counter state and conversions --------------------------------------
std::uint64_t GetPerfFrequency();
int GetPerfCounterAvailable();
// The window start-up clears it when the counter updates less often than the
// multimedia timer.
void SetPerfCounterAvailable(int available);
// Sets the frequency directly (the counter is available when it is not 0).
void SetPerfFrequency(std::uint64_t frequency);
// ms × frequency / 1,000 with a 128-bit product.
std::uint64_t MilliSecondsToPerfCount(std::uint64_t milliseconds);
// ticks × 1,000,000 / frequency.
std::uint64_t PerfCountToMicroSeconds(std::uint64_t ticks);
// ticks × 1,000,000,000 / frequency.
std::uint64_t PerfCountToNanoSeconds(std::uint64_t ticks);

// ---- 128-bit helpers --------------------------------------------------------------
struct UInt128 {
  std::uint64_t Low;
  std::uint64_t High;
};
// The full product of two 64-bit values.
UInt128 UInt128_Mul64(std::uint64_t a, std::uint64_t b);
// value / divisor, saturated to the 64-bit range; 0 when divisor is 0.
std::uint64_t UInt128_Div64(UInt128 value, std::uint64_t divisor);
// a × b / divisor through a 128-bit product (see UInt128_Div64).
std::uint64_t MulDivU64(std::uint64_t a, std::uint64_t b, std::uint64_t divisor);

// ---- Library state ----------------------------------------------------------------
void SetQuitFlag();
int GetQuitFlag();
void ClearQuitFlag();

void SetUseASyncLoad(int flag);
int GetUseASyncLoad();

// The last error: a code and a text in the wide format, 8,192 bytes at most
// (terminator included).
inline constexpr int kLastErrorTextBytes = 8192;
// Stores both (null text = empty; longer texts are cut at a whole
// character); 0.
int SetLastErrorRecord(int errorCode, const char16_t* text);
int GetLastErrorCode();
const char16_t* GetLastErrorText();

// ---- Mersenne Twister ----------------------------------------------------------------
inline constexpr int kMersenneTwisterWords = 624;
struct MersenneTwisterState {
  std::uint32_t Words[kMersenneTwisterWords];
  int Index;
  std::uint32_t Tempered[kMersenneTwisterWords];
};
// Seeds MT19937 word by word from the generator x × 69069 + 1, regenerates
// the block, tempers it into the tempered copy and sets the index to 0.
void SeedMersenneTwister(std::uint32_t seed);
const MersenneTwisterState& GetMersenneTwisterState();

// Clears every value of this module. For tests.
void System_ResetForTests();

// ---- Library start-up state and the message pump ----------------------------------------------
// Minimal form until the library's start-up and end are built: the two
// flags that the window layer reads, and a message pump that dispatches the
// window's messages, replays the activations queued meanwhile and waits a
// millisecond while the window is inactive.

struct LibraryRunStateRecord {
  std::int32_t initialized;  // the library has finished starting
  std::int32_t starting;     // the start-up is running
};
inline LibraryRunStateRecord LibraryRunState{};

// One pass of the message pump: 0, or -1 once WM_QUIT has been seen.
int ProcessWindowMessagesCore();
// The same under the window-access lock.
int ProcessWindowMessages();
// Forgets that WM_QUIT was seen. For tests.
void MessagePump_ResetForTests();

}  // namespace GameLib
