// Helpers the library uses in place of the C runtime, so that results do not
// depend on the host's library: block fill, copy, move and compare; string
// functions in the current char-string or wide format; formatted printing;
// wrapped maths calls; 128-bit multiply and divide (time units convert
// exactly); the wide current directory; and the sine table.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace GameLib {

// ---- Memory (all counts in bytes) -------------------------------------------------

// Copies count bytes; the ranges must not overlap.
void Mem_Copy(void* destination, const void* source, std::size_t count);
// Copies count bytes; overlapping ranges are handled.
void Mem_Move(void* destination, const void* source, std::size_t count);
void Mem_Fill(void* destination, std::uint8_t value, std::size_t count);
// Sets count 32-bit entries.
void Mem_Fill32(void* destination, std::uint32_t value, std::size_t count);
// 0 when the ranges are equal, non-zero otherwise.
int Mem_Compare(const void* a, const void* b, std::size_t count);

// ---- Strings in the current char-string format ------------------------------------------

int StrLength(const char* text);
int StrCompare(const char* a, const char* b);
void StrCopy(char* destination, const char* source);
void StrCopySafe(char* destination, std::size_t destinationSize, const char* source);
void StrConcatSafe(char* destination, std::size_t destinationSize, const char* source);

// ---- Strings in the wide format ----------------------------------------------------------

void StrCopyW(char16_t* destination, const char16_t* source);
void StrCopySafeW(char16_t* destination, std::size_t destinationSize, const char16_t* source);
void StrCopyNSafeW(char16_t* destination, std::size_t destinationSize, const char16_t* source, int count);
void StrConcatW(char16_t* destination, const char16_t* source);
void StrConcatSafeW(char16_t* destination, std::size_t destinationSize, const char16_t* source);
int StrCompareW(const char16_t* a, const char16_t* b);
int StrCompareNoCaseW(const char16_t* a, const char16_t* b);
const char16_t* StrFindW(const char16_t* haystack, const char16_t* needle);
const char16_t* StrFindCharW(const char16_t* text, char16_t character);
char16_t* StrToUpperW(char16_t* text);
char16_t* IntToStrW(std::int32_t value, char16_t* buffer, int radix);

// ---- Formatted print (sizes in units of the buffer, terminator included;
// results in units written, terminator excluded) -------------------------------------------

// Narrow engine into a char-string-format buffer.
int FormatString(char* buffer, std::int32_t sizeInUnits, const char* format, ...);
// Wide engine into a wide buffer.
int FormatWideString(char16_t* buffer, std::int32_t sizeInUnits, const char16_t* format, ...);
int FormatWideStringV(char16_t* buffer, std::int32_t sizeInUnits, const char16_t* format, va_list arguments);
int FormatWideStringUnbounded(char16_t* buffer, const char16_t* format, ...);

// ---- Current directory in the wide format ------------------------------------------------

// 0 on success, -1 on failure. At most 1023 UTF-16 units of the path are used.
int SetCurrentDirW(const char16_t* path);
// Writes the current directory (or an empty string when it cannot be read)
// into buffer, cut to bufferSize bytes; returns buffer.
char16_t* GetCurrentDirW(char16_t* buffer, std::size_t bufferSize);

// ---- Maths (float versions compute in double and round to float) ---------------------------

inline float SqrtFloat(float value) {
  return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

inline double SqrtDouble(double value) { return std::sqrt(value); }

// A float coordinate truncated toward zero, held to the int range (NaN
// gives 0): a position far off the screen, as a game or its save can give,
// lands beyond the screen's edge instead of on an undefined value.
inline int TruncatedCoordinate(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483648.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

// Sine first, then cosine.
inline void SinCosFloat(float angle, float* sine, float* cosine) {
  const double a = angle;
  *sine = static_cast<float>(std::sin(a));
  *cosine = static_cast<float>(std::cos(a));
}

inline void SinCosDouble(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

inline float ExpFloat(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
inline float PowFloat(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
inline double Log10Double(double x) { return std::log10(x); }
inline float AcosFloat(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
// Arc tangent of y / x, y first.
inline double Atan2Double(double y, double x) { return std::atan2(y, x); }

// Truncates toward zero; NaN and values outside the int32 range give
// INT32_MIN, as the processor's conversion does.
std::int32_t TruncateDoubleToInt(double value);
// Truncates toward zero. NaN gives 0; values beyond the range saturate.
std::int64_t DoubleToInt64(double value);
std::int32_t SaturateDoubleToInt(double value);
// A 64-bit value held in the int32 range. Sums of coordinates taken in 64
// bits go through it: near the range's ends they would wrap onto the other
// side of the target.
inline std::int32_t SaturateToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}
// Four values truncated toward zero (NaN 0, out of range saturated).
void FloatsToInts4(const float* values, std::int32_t* results);
void DoublesToInts4(const double* values, std::int32_t* results);

// ---- Wide arithmetic: 128-bit values are four 32-bit words and 64-bit values
// two words, least significant first ----------------------------------------------------------

// Multiplies two unsigned 64-bit values without losing the high half.
void Mul64To128(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* product);
// Unsigned 128 / 64 bits; the low 64 bits of the quotient are stored. A zero
// divisor stores a quotient of 0.
void Div128By64(const std::uint32_t* dividend, const std::uint32_t* divisor, std::uint32_t* quotient);

// ---- Sine table -----------------------------------------------------------------------------

inline constexpr int SineTableSize = 65536;
// Entry i is sin(i * 2 pi / 65536). A cosine is read a quarter turn further
// on: entry (i + 16384) mod 65536. Filled once by BuildSineTable at library start-up.
extern float SineTable[SineTableSize];
void BuildSineTable();

}  // namespace GameLib
