// The library's own printf-style and scanf-style engines. One engine serves
// every character-code format: the format string, the output buffer and the
// scanned text may each use 1-, 2- or 4-byte units, and text arguments given
// in the char-string or the wide format are converted as they are copied.
// Formats follow C, plus what Windows adds (%S, %C, I32, I64, w, Z) and the Windows text for infinities and
// NaNs ("1.#INF", "1.#QNAN"); floats print three exponent digits and round
// exact halves down. No format ever reaches the C runtime's printf.
//
// What each directive consumes: an int for the integer letters and for
// %c/%C (16 bits of it kept under 'h'), a 64-bit integer under "ll" or
// "I64", a pointer for %p, %s and %S, a double for the floating letters and
// an int for each '*'; %n consumes nothing at all. Text arguments of %s and
// %c are in the engine's own format (char-string for the narrow engine,
// wide for the wide one) and those of %S and %C in the other one; a size
// letter in front does not change that.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "DxChar.h"

namespace GameLib {

// Where the print and scan engines take their arguments from. The engines
// only see this interface, so the same core serves va_list callers and tests
// that feed argument sequences directly.
class FormatArgumentSource {
 public:
  virtual ~FormatArgumentSource() = default;
  virtual std::int32_t NextInt() = 0;
  virtual std::int64_t NextInt64() = 0;
  virtual double NextDouble() = 0;
  virtual void* NextPointer() = 0;
};

// Reads arguments from a va_list (a private copy; the caller's list is left
// where it was).
class VaListArgumentSource final : public FormatArgumentSource {
 public:
  explicit VaListArgumentSource(va_list arguments);
  ~VaListArgumentSource() override;
  VaListArgumentSource(const VaListArgumentSource&) = delete;
  VaListArgumentSource& operator=(const VaListArgumentSource&) = delete;
  std::int32_t NextInt() override;
  std::int64_t NextInt64() override;
  double NextDouble() override;
  void* NextPointer() override;

 private:
  va_list list_;
};

// Size of an unbounded destination, in units.
inline constexpr std::int32_t FormatUnboundedUnits = 0x7FFFFFFF;

// Formats into `destination` (outputFormat, sizeInUnits units of it including
// the terminator). wideFlag 0 is the narrow engine (%s/%c take charFormat,
// %S/%C take wideFormat), 1 the wide engine (the other way round). Returns the
// units written without the terminator; 0 when not even a terminator fits (or
// the destination is null or the format unknown); -1 when the decoded format
// string needs memory that cannot be had. The output is always terminated.
int Char_VFormatFrom(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                     CharCodeFormat wideFormat, void* destination, std::int32_t sizeInUnits,
                     const void* format, FormatArgumentSource& arguments);
int Char_VFormat(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                 CharCodeFormat wideFormat, void* destination, std::int32_t sizeInUnits,
                 const void* format, va_list arguments);
int Char_Format(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                CharCodeFormat wideFormat, void* destination, std::int32_t sizeInUnits,
                const void* format, ...);
int Char_VFormatUnbounded(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                          CharCodeFormat wideFormat, void* destination, const void* format,
                          va_list arguments);
int Char_FormatUnbounded(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                         CharCodeFormat wideFormat, void* destination, const void* format, ...);

// Scans `input` by `format` (both in inputFormat); every assigned field is
// stored through the next pointer argument. Returns the fields assigned; a
// scan stops at its first failing conversion.
int Char_VScanFrom(CharCodeFormat inputFormat, int wideFlag, CharCodeFormat charFormat,
                   CharCodeFormat wideFormat, const void* input, const void* format,
                   FormatArgumentSource& arguments);
int Char_VScan(CharCodeFormat inputFormat, int wideFlag, CharCodeFormat charFormat,
               CharCodeFormat wideFormat, const void* input, const void* format, va_list arguments);
int Char_Scan(CharCodeFormat inputFormat, int wideFlag, CharCodeFormat charFormat,
              CharCodeFormat wideFormat, const void* input, const void* format, ...);

// ---- Pieces of the engines ------------------------------------------------------

// Reads a run of decimal digits (at most 1024) from a code array; stores the
// value, computed in wrapping 32-bit arithmetic, and returns the digits read.
int Char_ParseDecimalCodes(const std::uint32_t* codes, std::int32_t* value);
// Leading codes 9, 10, 13 and 32.
int Char_SkipWhiteCodes(const std::uint32_t* codes);

// Floating-point classes of a double, with the platform's values.
inline constexpr int FpClass_SignalingNaN = 0x0001;
inline constexpr int FpClass_QuietNaN = 0x0002;
inline constexpr int FpClass_NegativeInfinity = 0x0004;
inline constexpr int FpClass_NegativeNormal = 0x0008;
inline constexpr int FpClass_NegativeDenormal = 0x0010;
inline constexpr int FpClass_NegativeZero = 0x0020;
inline constexpr int FpClass_PositiveZero = 0x0040;
inline constexpr int FpClass_PositiveDenormal = 0x0080;
inline constexpr int FpClass_PositiveNormal = 0x0100;
inline constexpr int FpClass_PositiveInfinity = 0x0200;
int FpClassDouble(double value);

// a % b for unsigned 64-bit values; a when b is 0.
std::uint64_t UInt64Remainder(std::uint64_t a, std::uint64_t b);

}  // namespace GameLib
