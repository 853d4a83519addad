// The scan engine: the input text and the format string are decoded into
// character codes and matched code by code; every assigned field is stored
// through the next pointer argument.
#include <cstdint>
#include <cstring>
#include <utility>

#include "DxPrint.h"
#include "DxPrintInternal.h"

namespace GameLib {

using namespace PrintDetail;

namespace {

// Reads typed fields out of a text by a scanf-like format. Char_Scan hands its variable arguments
// to Char_VScan, which wraps them for Char_VScanFrom, where the whole scan runs. There two cursors
// move over zero-terminated code arrays, one for the input and one for the format, and the number
// readers advance the input cursor through a reference. A field that cannot be read ends the scan,
// and the result is the number of fields stored so far; suppressed fields take no pointer argument
// and are not counted.
bool IsWhite(std::uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

enum class ScanSize { None, Short, Long, I64 };

int DigitValue(std::uint32_t c, unsigned radix) {
  int v;
  if (c >= '0' && c <= '9') v = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<int>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<int>(c - 'A' + 10);
  else return -1;
  return v < static_cast<int>(radix) ? v : -1;
}

// Caps each run of digits. The bound also keeps the float reader finite: a fraction of 255 digits
// is divided by about 1e255, well inside the range of a double.
constexpr int kMaxDigits = 255;

// Reads an optionally negative integer; letter chooses the radix (d/u: 10,
// o: 8, x: 16, i: by prefix). False when no digit is found.
bool ReadInteger(const std::uint32_t*& s, std::uint32_t letter, std::int64_t width, std::uint64_t* value) {
  s += Char_SkipWhiteCodes(s);
  std::int64_t used = 0;
  bool negative = false;
  // The sign uses up width: a width of 3 on "-123" reads -12 and leaves the 3 in the input.
  if (*s == '-' && used < width) {
    negative = true;
    ++s;
    ++used;
  }
  unsigned radix = 10;
  if (letter == 'o') radix = 8;
  else if (letter == 'x') radix = 16;
  else if (letter == 'i' && *s == '0' && used < width) {
    // The prefix uses up width as well, so its second code must also fit. In "0x1F" two codes are
    // skipped and 1F reads as 31; in "017" only the 0 is skipped and 17 reads as 15.
    if (s[1] == 'x' && used + 1 < width) {
      radix = 16;
      s += 2;
      used += 2;
    } else if (s[1] >= '0' && s[1] <= '7' && used + 1 < width) {
      radix = 8;
      ++s;
      ++used;
    } else {
      return false;
    }
  }
  std::uint64_t accumulator = 0;
  int digits = 0;
  while (used < width && digits < kMaxDigits) {
    const int v = DigitValue(*s, radix);
    if (v < 0) break;
    // Unsigned arithmetic wraps modulo 2^64 where a signed type would overflow, so long runs keep
    // only their low 64 bits, and the negation below is defined for every value.
    accumulator = accumulator * radix + static_cast<unsigned>(v);
    ++s;
    ++used;
    ++digits;
  }
  if (digits == 0) return false;
  *value = negative ? std::uint64_t{0} - accumulator : accumulator;
  return true;
}

// Multiplies up from 1, so n = 0 gives 1 and leaves a scaled number unchanged. The early exit
// keeps the loop near 309 rounds, though an exponent can reach 999999.
double PowerOfTen(std::int64_t n) {
  double p = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    p *= 10.0;
    if (p > 1e308) break;  // already infinite in effect
  }
  return p;
}

// Reads [-]digits[.digits][e[sign]digits]. False without any mantissa digit.
bool ReadFloat(const std::uint32_t*& s, std::int64_t width, double* value) {
  // Traced for "-12.5e2": the integer part is 12, the fraction 5 with one digit, so 12 + 5 / 10 =
  // 12.5; the exponent makes it 1250 and the sign is applied last, giving -1250.
  s += Char_SkipWhiteCodes(s);
  std::int64_t used = 0;
  bool negative = false;
  if (*s == '-' && used < width) {
    negative = true;
    ++s;
    ++used;
  }
  double integerPart = 0.0;
  int integerDigits = 0;
  while (used < width && integerDigits < kMaxDigits && *s >= '0' && *s <= '9') {
    integerPart = integerPart * 10.0 + static_cast<double>(*s - '0');
    ++s;
    ++used;
    ++integerDigits;
  }
  double fractionDigitsValue = 0.0;
  int fractionDigits = 0;
  if (*s == '.' && used < width) {
    ++s;
    ++used;
    while (used < width && fractionDigits < kMaxDigits && *s >= '0' && *s <= '9') {
      fractionDigitsValue = fractionDigitsValue * 10.0 + static_cast<double>(*s - '0');
      ++s;
      ++used;
      ++fractionDigits;
    }
  }
  if (integerDigits == 0 && fractionDigits == 0) return false;
  double result = integerPart + fractionDigitsValue / PowerOfTen(fractionDigits);
  if ((*s == 'e' || *s == 'E') && used < width) {
    ++s;
    ++used;
    bool negativeExponent = false;
    if ((*s == '+' || *s == '-') && used < width) {
      negativeExponent = *s == '-';
      ++s;
      ++used;
    }
    std::int64_t exponent = 0;
    int exponentDigits = 0;
    while (used < width && exponentDigits < kMaxDigits && *s >= '0' && *s <= '9') {
      // Growth stops once the value has six digits, which avoids overflow, but the remaining
      // digits are still consumed as part of the number.
      if (exponent < 100000) exponent = exponent * 10 + (*s - '0');
      ++s;
      ++used;
      ++exponentDigits;
    }
    const double scale = PowerOfTen(exponent);
    result = negativeExponent ? result / scale : result * scale;
  }
  *value = negative ? -result : result;
  return true;
}

struct ScanRange {
  std::uint32_t low;
  std::uint32_t high;
};

// Entries past this count are still parsed, so the format cursor stays right, but they do not join
// the set.
constexpr int kMaxScanRanges = 1024;

}  // namespace

// Has no separate end-of-input result: empty input simply gives 0. The format text must be in the
// same encoding as the input, since both are decoded with inputFormat.
int Char_VScanFrom(CharCodeFormat inputFormat, int wideFlag, CharCodeFormat charFormat,
                   CharCodeFormat wideFormat, const void* input, const void* format,
                   FormatArgumentSource& arguments) {
  if (Char_GetUnitSize(inputFormat) < 0) return 0;
  CodeArray inputCodes;
  CodeArray formatCodes;
  if (!inputCodes.Decode(input, inputFormat) || !formatCodes.Decode(format, inputFormat)) return 0;
  const std::uint32_t* s = inputCodes.codes;
  const std::uint32_t* f = formatCodes.codes;
  int assigned = 0;

  while (*f != 0) {
    if (IsWhite(*f)) {
      // White space in the format matches any amount in the input, including none. The loop relies
      // on Char_SkipWhiteCodes skipping at least the code that IsWhite accepted; otherwise f would
      // stand still here.
      f += Char_SkipWhiteCodes(f);
      s += Char_SkipWhiteCodes(s);
      if (*s == 0) break;
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      // A literal run (or "%%", one literal '%'): compared code by code; the
      // first differing input code is consumed and the rest of the run skipped.
      const bool percent = *f == '%';
      if (percent) ++f;
      // A mismatch does not end the scan. With the format "ab,%d" and the input "ax5", a matches,
      // x is consumed as the differing code, the comma is skipped without a comparison and %d
      // reads 5.
      bool differs = false;
      do {
        if (!differs) {
          if (*s == 0) differs = true;
          else if (*s++ != *f) differs = true;
        }
        ++f;
      } while (!percent && *f != 0 && *f != '%' && !IsWhite(*f));
      continue;
    }

    ++f;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    std::int64_t width = INT64_MAX;
    if (*f >= '0' && *f <= '9') {
      std::int32_t w = 0;
      f += Char_ParseDecimalCodes(f, &w);
      if (w <= 0) break;
      width = w;
    }
    ScanSize size = ScanSize::None;
    if (*f == 'h' || *f == 'H') {
      size = ScanSize::Short;
      ++f;
    } else if (*f == 'I' && f[1] == '6' && f[2] == '4') {
      size = ScanSize::I64;
      f += 3;
    } else if (*f == 'l' || *f == 'L') {
      size = ScanSize::Long;
      ++f;
    }
    const std::uint32_t letter = *f;
    if (letter == 0) break;
    ++f;

    bool ok = true;
    switch (letter) {
      case 'd':
      case 'D':
      case 'u':
      case 'U':
      case 'i':
      case 'I':
      case 'o':
      case 'O':
      case 'x':
      case 'X': {
        std::uint32_t kind = letter | 0x20;  // lower case
        // d and u share one reader because the stored bits are the same; a minus sign is therefore
        // accepted for u as well.
        if (kind == 'u') kind = 'd';
        std::uint64_t v = 0;
        ok = ReadInteger(s, kind, width, &v);
        if (ok && !suppress) {
          void* target = arguments.NextPointer();
          if (size == ScanSize::I64) {
            const auto stored = static_cast<std::int64_t>(v);
            std::memcpy(target, &stored, sizeof stored);
          } else if (size == ScanSize::Short) {
            // Narrowing keeps the low 16 bits: 70000 is stored as 4464.
            const auto stored = static_cast<std::int16_t>(v);
            std::memcpy(target, &stored, sizeof stored);
          } else {
            // Also taken for the size l, so %ld stores 32 bits.
            const auto stored = static_cast<std::int32_t>(v);
            std::memcpy(target, &stored, sizeof stored);
          }
          ++assigned;
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        double v = 0;
        ok = ReadFloat(s, width, &v);
        if (ok && !suppress) {
          void* target = arguments.NextPointer();
          if (size == ScanSize::Long) {
            std::memcpy(target, &v, sizeof v);
          } else {
            const auto stored = static_cast<float>(v);
            std::memcpy(target, &stored, sizeof stored);
          }
          ++assigned;
        }
        break;
      }
      case 's':
      case 'S':
      case 'c':
      case 'C': {
        // The capital letters swap the two target encodings: with wideFlag 1, %s writes wideFormat
        // and %S charFormat; with 0 it is the reverse.
        const bool upper = letter == 'S' || letter == 'C';
        // As in the print engine, size letters do not change the target.
        const CharCodeFormat target = ((wideFlag != 0) != upper) ? wideFormat : charFormat;
        const int targetUnit = Char_GetUnitSize(target);
        const bool isString = letter == 's' || letter == 'S';
        if (isString) s += Char_SkipWhiteCodes(s);
        if (*s == 0 || targetUnit < 0) {
          ok = false;
          break;
        }
        auto* out = suppress ? nullptr : static_cast<std::uint8_t*>(arguments.NextPointer());
        // The limit counts units of the target encoding, not characters: one that needs 4 bytes in
        // a target of 2-byte units counts as 2.
        const std::int64_t limit = isString ? width : (width == INT64_MAX ? 1 : width);
        // A character that would pass the width is not written: the width
        // is the room the caller has (for %c without a terminator).
        std::int64_t units = 0;
        while (*s != 0 && (!isString || !IsWhite(*s)) && units < limit) {
          const std::uint32_t code = Char_ConvertCharCode(*s, inputFormat, target);
          // A code that converts to 0 is dropped but still consumed; writing it would end the
          // string early.
          if (code != 0) {
            const int bytes = Char_PutCharCode(code, target, nullptr);
            if (units + bytes / targetUnit > limit) break;
            if (out != nullptr) out += Char_PutCharCode(code, target, out);
            units += bytes / targetUnit;
          }
          ++s;
        }
        if (!isString && units == 0 && *s != 0) {
          ok = false;  // not even the first character fits
          break;
        }
        // The terminator comes on top of the width, so %5s can fill 5 units and one more for the
        // terminator.
        if (isString && out != nullptr) Char_PutCharCode(0, target, out);
        if (!suppress) ++assigned;
        break;
      }
      case '[': {
        if (size != ScanSize::None) {
          ok = false;
          break;
        }
        bool negate = false;
        if (*f == '^') {
          negate = true;
          ++f;
        }
        ScanRange ranges[kMaxScanRanges];
        int rangeCount = 0;
        std::uint32_t previous = 0;
        bool hasPrevious = false;
        // In "a-z" the a is first stored alone, then the '-' adds the range from a to z. A '-' at
        // either end, or right after a range, is a plain member. The first ']' closes the set, so
        // ']' itself cannot be listed.
        while (*f != 0 && *f != ']') {
          if (*f == '-' && hasPrevious && f[1] != 0 && f[1] != ']') {
            std::uint32_t a = previous & 0xFF;
            std::uint32_t b = f[1] & 0xFF;
            if (a > b) std::swap(a, b);
            if (rangeCount < kMaxScanRanges) ranges[rangeCount++] = {a, b};
            f += 2;
            hasPrevious = false;
            continue;
          }
          if (rangeCount < kMaxScanRanges) ranges[rangeCount++] = {*f, *f};
          previous = *f;
          hasPrevious = true;
          ++f;
        }
        if (*f != ']') {
          ok = false;
          break;
        }
        ++f;
        auto inSet = [&](std::uint32_t code) {
          bool member = false;
          for (int i = 0; i < rangeCount && !member; ++i) member = code >= ranges[i].low && code <= ranges[i].high;
          return member != negate;
        };
        s += Char_SkipWhiteCodes(s);
        // Only the end of the input ends the scan here: a set that matches
        // nothing stores an empty string and still counts.
        if (*s == 0) {
          ok = false;
          break;
        }
        auto* out = suppress ? nullptr : static_cast<std::uint8_t*>(arguments.NextPointer());
        std::int64_t taken = 0;
        // Here the width counts codes, not target units as for %s, and the text is stored in the
        // input's encoding whatever wideFlag says.
        while (*s != 0 && taken < width && inSet(*s)) {
          if (out != nullptr) out += Char_PutCharCode(*s, inputFormat, out);
          ++s;
          ++taken;
        }
        if (out != nullptr) Char_PutCharCode(0, inputFormat, out);
        if (!suppress) ++assigned;
        break;
      }
      default:
        ok = false;  // conversion letters outside the list end the scan
        break;
    }
    if (!ok) break;
  }
  return assigned;
}

int Char_VScan(CharCodeFormat inputFormat, int wideFlag, CharCodeFormat charFormat,
               CharCodeFormat wideFormat, const void* input, const void* format, va_list arguments) {
  VaListArgumentSource source(arguments);
  return Char_VScanFrom(inputFormat, wideFlag, charFormat, wideFormat, input, format, source);
}

int Char_Scan(CharCodeFormat inputFormat, int wideFlag, CharCodeFormat charFormat,
              CharCodeFormat wideFormat, const void* input, const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = Char_VScan(inputFormat, wideFlag, charFormat, wideFormat, input, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace GameLib
