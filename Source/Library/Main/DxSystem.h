// Clocks and library state: millisecond and microsecond time, the raw
// performance counter with conversions to and from it, today's local date,
// whether the program should quit, whether loading runs in the background,
// the library's last error, and the seed of its Mersenne-Twister generator. The clock bodies that
// call the system are in Windows/DxSystemWin.cpp.
#pragma once

#include <cstddef>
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
// Milliseconds from `earlier` to `now`, two readings of GetMilliSecondCount:
// the difference is taken in the count's own 31 bits, so that it stays
// right across the count's wrap (about every 24.8 days).
inline int MilliSecondsBetween(int earlier, int now) {
  return static_cast<int>((static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(earlier)) & 0x7FFFFFFFu);
}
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

// ---- Library start-up, end and the message pump ------------------------------------------------
// The library starts every subsystem in a fixed order and ends them again
// (DxSystemStartup.cpp); the message pump is the per-frame call that
// dispatches the window's messages, waits while the window is inactive and
// gives the library's periodic work its turn (Windows/DxSystemWin.cpp).

inline constexpr int kStartDirectoryBytes = 3072;

struct LibraryRunStateRecord {
  std::int32_t initialized;  // the library has finished starting
  std::int32_t starting;     // the start-up is running
  // Switches made before start-up; all off in this program.
  std::int32_t windowless;  // no main window: no depth check, no window destruction at the end
  std::int32_t noGraphics;
  std::int32_t noSound;
  std::int32_t noInput;
  // The current directory at start-up, restored at the end.
  char16_t startDirectory[kStartDirectoryBytes / sizeof(char16_t)];
  std::int32_t pumpReentered;  // the pump is inside its key-input step (a nested call returns at once)
  std::int32_t pumpRunning;
};
inline LibraryRunStateRecord LibraryRunState{};

// Start-up under the window-access lock: 0, or -1 with everything ended
// again. 0 at once when already started.
int InitializeLibrary();
int InitializeLibraryCore();
// The end under the window-access lock, which is destroyed afterwards; 0 at
// once when not started.
int TerminateLibrary();
int TerminateLibraryCore();

// One pass of the message pump: 0, or -1 once WM_QUIT has been seen (or the
// quit flag is set).
int ProcessWindowMessagesCore();
// The same under the window-access lock.
int ProcessWindowMessages();
// Waits `milliseconds` on the performance counter: above 4 ms it pumps
// messages and sleeps 1 ms at a time until 4 ms are left (returning at once
// when the program is to end), then spins; 0.
int WaitMilliSeconds(int milliseconds);

// Logs the text, ends the library and the process (exit code -1). The text
// is in the internal wide format.
int ErrorExitW(const char16_t* text);
// The same with UTF-16 text; -1 (and no exit) when the conversion buffer
// cannot be had.
int ErrorExitUTF16(const char16_t* text);
// Formats with the library's print engine (1,024 units at most) first.
int ErrorExitFormatUTF16(const char16_t* format, ...);

// Reads the Unicode text of the clipboard: into `buffer` (result 0), or with
// a null buffer only its block size in bytes plus one. -1 for a busy
// clipboard or one without Unicode text. The one-argument form trusts the
// buffer to hold the whole text.
int GetClipboardText(char16_t* buffer);
// The same, writing at most `bufferBytes` bytes: whole units and a
// terminator, the text cut where it does not fit (another program may have
// put a longer text there since its size was taken). -1, and nothing
// written, when not even the terminator fits.
int GetClipboardText(char16_t* buffer, std::size_t bufferBytes);
// Replaces the clipboard's content by the text (Unicode): 0, or -1 for a
// busy clipboard.
int SetClipboardText(const char16_t* text);
// Their platform bodies (Windows/DxSystemWin.cpp).
int GetClipboardTextPF(char16_t* buffer, std::size_t bufferBytes);
int SetClipboardTextPF(const char16_t* text);

// The desktop's bits per pixel times its planes; 0 when unknown.
int GetDesktopColorBits();

// Forgets that WM_QUIT was seen. For tests.
void MessagePump_ResetForTests();
// The library's start state back to its beginning (the window record is the
// window layer's). For tests.
void LibraryStartup_ResetForTests();

}  // namespace GameLib
