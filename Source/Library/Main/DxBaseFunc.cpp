/*
 * Gives the rest of the library its own memory, string, formatting, directory, number conversion
 * and wide integer routines. The string and print calls hold no text logic: they look up the
 * current char or wide code format and pass it on to the Char_ functions. The directory calls
 * convert between that wide format and the UTF-16 the system expects, using a fixed stack buffer.
 * The arithmetic at the end depends on nothing else here, and the sine table is the one piece of
 * writable data defined here; it holds zeros until BuildSineTable has run.
 */
#include "DxBaseFunc.h"

#include <cstring>
#include <limits>

#include "DxChar.h"
#include "DxPrint.h"
#include "DxWinAPI.h"
#include "standin/kernel32.h"

namespace GameLib {

// ---- Memory -----------------------------------------------------------------------------

void Mem_Copy(void* destination, const void* source, std::size_t count) {
  // A zero count returns before memcpy, which may not be given null pointers even for no bytes.
  // The two ranges must not overlap; Mem_Move handles that case.
  if (count != 0) std::memcpy(destination, source, count);
}

void Mem_Move(void* destination, const void* source, std::size_t count) {
  auto* d = static_cast<std::uint8_t*>(destination);
  const auto* s = static_cast<const std::uint8_t*>(source);
  // With the destination above the source, copying from the last byte down reads each overlapped
  // byte before it is overwritten. Moving 4 bytes from offset 0 to offset 2 writes offset 5 first
  // and offset 2 last; going upwards would overwrite source bytes 2 and 3 too early.
  if (d >= s) {
    for (std::size_t i = count; i > 0; --i) d[i - 1] = s[i - 1];
  } else {
    for (std::size_t i = 0; i < count; ++i) d[i] = s[i];
  }
}

void Mem_Fill(void* destination, std::uint8_t value, std::size_t count) {
  if (count != 0) std::memset(destination, value, count);
}

// The count is in 32-bit values, not bytes: 3 writes 12 bytes. Storing through memcpy lets the
// destination have any alignment.
void Mem_Fill32(void* destination, std::uint32_t value, std::size_t count) {
  auto* d = static_cast<std::uint8_t*>(destination);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(d + i * 4, &value, 4);
}

int Mem_Compare(const void* a, const void* b, std::size_t count) {
  return count == 0 ? 0 : std::memcmp(a, b, count);
}

// ---- Strings -------------------------------------------------------------------------------

namespace {
// Both formats are fetched anew on each call, so a changed setting applies from the next string
// call on.
CharCodeFormat CharFormat() { return GetCharCodeFormat(); }
CharCodeFormat WideFormat() { return GetWideCharCodeFormat(); }
}  // namespace

int StrLength(const char* text) { return Char_StrLength(CharFormat(), text); }
int StrCompare(const char* a, const char* b) { return Char_StrCompare(CharFormat(), a, b); }
void StrCopy(char* destination, const char* source) { Char_StrCopy(CharFormat(), destination, source); }
void StrCopySafe(char* destination, std::size_t destinationSize, const char* source) {
  Char_StrCopySafe(CharFormat(), destination, destinationSize, source);
}
void StrConcatSafe(char* destination, std::size_t destinationSize, const char* source) {
  Char_StrConcatSafe(CharFormat(), destination, destinationSize, source);
}

void StrCopyW(char16_t* destination, const char16_t* source) { Char_StrCopy(WideFormat(), destination, source); }
void StrCopySafeW(char16_t* destination, std::size_t destinationSize, const char16_t* source) {
  Char_StrCopySafe(WideFormat(), destination, destinationSize, source);
}
void StrCopyNSafeW(char16_t* destination, std::size_t destinationSize, const char16_t* source, int count) {
  Char_StrCopyNSafe(WideFormat(), destination, destinationSize, source, count);
}
void StrConcatW(char16_t* destination, const char16_t* source) {
  Char_StrConcat(WideFormat(), destination, source);
}
void StrConcatSafeW(char16_t* destination, std::size_t destinationSize, const char16_t* source) {
  Char_StrConcatSafe(WideFormat(), destination, destinationSize, source);
}
int StrCompareW(const char16_t* a, const char16_t* b) { return Char_StrCompare(WideFormat(), a, b); }
int StrCompareNoCaseW(const char16_t* a, const char16_t* b) {
  return Char_StrCompareNoCase(WideFormat(), a, b);
}
const char16_t* StrFindW(const char16_t* haystack, const char16_t* needle) {
  return static_cast<const char16_t*>(Char_StrFind(WideFormat(), static_cast<const void*>(haystack), needle));
}
// The character is a single 16-bit unit, so a code point above 0xFFFF cannot be passed.
const char16_t* StrFindCharW(const char16_t* text, char16_t character) {
  return static_cast<const char16_t*>(
      Char_StrFindChar(WideFormat(), static_cast<const void*>(text), static_cast<std::uint32_t>(character)));
}
char16_t* StrToUpperW(char16_t* text) { return static_cast<char16_t*>(Char_StrToUpper(WideFormat(), text)); }
// No buffer size is passed, so the caller must leave room for the longest result: radix 2 can need
// 32 digits and the terminator.
char16_t* IntToStrW(std::int32_t value, char16_t* buffer, int radix) {
  return static_cast<char16_t*>(Char_IntToStr(WideFormat(), value, buffer, radix));
}

// ---- Formatted print ---------------------------------------------------------------------

int FormatString(char* buffer, std::int32_t sizeInUnits, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const CharCodeFormat charFormat = CharFormat();
  const int result =
      Char_VFormat(charFormat, 0, charFormat, WideFormat(), buffer, sizeInUnits, format, arguments);
  va_end(arguments);
  return result;
}

// Takes an already started argument list and leaves va_end to the caller, which lets both variadic
// wide functions share it.
int FormatWideStringV(char16_t* buffer, std::int32_t sizeInUnits, const char16_t* format, va_list arguments) {
  const CharCodeFormat wideFormat = WideFormat();
  return Char_VFormat(wideFormat, 1, CharFormat(), wideFormat, buffer, sizeInUnits, format, arguments);
}

int FormatWideString(char16_t* buffer, std::int32_t sizeInUnits, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = FormatWideStringV(buffer, sizeInUnits, format, arguments);
  va_end(arguments);
  return result;
}

// Takes no size from the caller, who must therefore know that the buffer holds the whole result
// and its terminator.
int FormatWideStringUnbounded(char16_t* buffer, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = FormatWideStringV(buffer, FormatUnboundedUnits, format, arguments);
  va_end(arguments);
  return result;
}

// ---- Current directory -------------------------------------------------------------------

namespace {

// The system calls of this file go through the run-time function table
// (loaded on first use), as every platform operation of the library does.
bool CallSetCurrentDirectoryW(const char16_t* path) { return WinAPI_SetCurrentDirectory(path) != 0; }
std::uint32_t CallGetCurrentDirectoryW(std::uint32_t length, char16_t* buffer) {
  return WinAPI_GetCurrentDirectory(length, buffer);
}

// In bytes; halved it gives the 1024 UTF-16 units of the buffers below.
constexpr std::size_t kDirectoryBufferBytes = 2048;

}  // namespace

int SetCurrentDirW(const char16_t* path) {
  if (path == nullptr) return -1;
  char16_t utf16[kDirectoryBufferBytes / 2];
  // The conversion takes the buffer size in bytes, hence sizeof. A result of zero or less ends the
  // call before the directory is changed.
  if (Char_ConvertString(path, -1, WideFormat(), utf16, sizeof utf16, CharFormat_Utf16LE) <= 0) return -1;
  return CallSetCurrentDirectoryW(utf16) ? 0 : -1;
}

char16_t* GetCurrentDirW(char16_t* buffer, std::size_t bufferSize) {
  if (buffer == nullptr) return buffer;
  char16_t utf16[kDirectoryBufferBytes / 2];
  const std::uint32_t units = CallGetCurrentDirectoryW(kDirectoryBufferBytes / 2, utf16);
  // 0 is failure; a result of the buffer's length or more is the size the
  // directory would need: either way there is no text to pass on.
  if (units == 0 || units >= kDirectoryBufferBytes / 2) utf16[0] = 0;
  // Runs after a failure too, so the caller then gets an empty string. bufferSize is in bytes,
  // like the sizeof passed in SetCurrentDirW.
  Char_ConvertString(utf16, -1, CharFormat_Utf16LE, buffer, bufferSize, WideFormat());
  return buffer;
}

// ---- Maths --------------------------------------------------------------------------------

std::int32_t TruncateDoubleToInt(double value) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives
  // INT32_MIN. The bounds are exclusive because the fraction is cut: -2147483648.5 still converts
  // to -2147483648.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::int64_t DoubleToInt64(double value) {
  if (std::isnan(value)) return 0;
  // The limit is 2^63, which a double holds exactly, while the largest 64-bit integer would round
  // up to it. The cast is undefined outside the range, so the tests must come first.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Unlike TruncateDoubleToInt, this clamps to the nearer limit and turns NaN into 0: 3e9 gives
// 2147483647, not INT32_MIN.
std::int32_t SaturateDoubleToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

void FloatsToInts4(const float* values, std::int32_t* results) {
  for (int i = 0; i < 4; ++i) results[i] = SaturateDoubleToInt(values[i]);
}

void DoublesToInts4(const double* values, std::int32_t* results) {
  for (int i = 0; i < 4; ++i) results[i] = SaturateDoubleToInt(values[i]);
}

// ---- Wide arithmetic ----------------------------------------------------------------------

void Mul64To128(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* product) {
  // Words are least significant first. Collecting the product locally lets the output share
  // storage with a or b.
  std::uint32_t result[4] = {0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      // The largest case is (2^32-1)^2 + 2*(2^32-1) = 2^64-1, which just fits. For 0xFFFFFFFF
      // times 2 the sum is 0x1FFFFFFFE: 0xFFFFFFFE is stored and 1 is carried.
      const std::uint64_t partial =
          static_cast<std::uint64_t>(a[i]) * b[j] + result[i + j] + carry;  // never overflows 64 bits
      result[i + j] = static_cast<std::uint32_t>(partial);
      carry = partial >> 32;
    }
    for (int k = i + 2; k < 4 && carry != 0; ++k) {
      const std::uint64_t sum = static_cast<std::uint64_t>(result[k]) + carry;
      result[k] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  std::memcpy(product, result, sizeof result);
}

void Div128By64(const std::uint32_t* dividend, const std::uint32_t* divisor, std::uint32_t* quotient) {
  const std::uint64_t d = static_cast<std::uint64_t>(divisor[0]) | (static_cast<std::uint64_t>(divisor[1]) << 32);
  // A zero divisor yields quotient 0 instead of a fault.
  if (d == 0) {
    quotient[0] = quotient[1] = 0;
    return;
  }
  std::uint64_t high = static_cast<std::uint64_t>(dividend[2]) | (static_cast<std::uint64_t>(dividend[3]) << 32);
  std::uint64_t low = static_cast<std::uint64_t>(dividend[0]) | (static_cast<std::uint64_t>(dividend[1]) << 32);
  // Shift and subtract, one quotient bit per dividend bit from the top; the
  // remainder keeps a 65th bit so dividends of 2^127 and more divide exactly.
  std::uint64_t remainder = 0;
  std::uint64_t q = 0;
  for (int bit = 127; bit >= 0; --bit) {
    // Read before the shift, which would push this bit out of the 64-bit remainder.
    const bool overflow = (remainder >> 63) != 0;
    const std::uint64_t next = bit >= 64 ? (high >> (bit - 64)) & 1 : (low >> bit) & 1;
    remainder = (remainder << 1) | next;
    // The remainder is below d before each step, so below 2d after the shift, and one subtraction
    // is enough. When the top bit was lost, the unsigned subtraction wraps round to the right
    // value.
    if (overflow || remainder >= d) {
      remainder -= d;
      // Only the low 64 quotient bits are kept: 2^64 divided by 2 gives 2^63, but divided by 1
      // gives 0.
      if (bit < 64) q |= std::uint64_t{1} << bit;
    }
  }
  quotient[0] = static_cast<std::uint32_t>(q);
  quotient[1] = static_cast<std::uint32_t>(q >> 32);
}

// ---- Sine table -------------------------------------------------------------------------------

float SineTable[SineTableSize];

void BuildSineTable() {
  const float pi = 3.14159274f;
  const float step = 1.0f / 65536.0f;
  // Entries are filled in pairs, so SineTableSize must be even or the last write would pass the
  // end. Entry i is the sine of i/65536 of a turn: 16384 gives an angle of pi/2 and the value 1.
  for (int i = 0; i < SineTableSize; i += 2) {
    for (int k = 0; k < 2; ++k) {
      // Each product in single precision, then the sine in double.
      const float angle = static_cast<float>(i + k) * pi * 2.0f * step;
      SineTable[i + k] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
  }
}

}  // namespace GameLib
