// The print engine: format strings in any character-code format, decoded to
// 32-bit codes first so that every directive is recognised in every format.
#include "DxPrint.h"

#include <algorithm>
#include <cstring>

#include "DxMemory.h"
#include "DxPrintInternal.h"

namespace GameLib {

// ---- Argument sources ------------------------------------------------------------

VaListArgumentSource::VaListArgumentSource(va_list arguments) { va_copy(list_, arguments); }
// Pairs with the va_copy in the constructor. The object reads from its own copy, so the caller's
// list is not advanced and the caller still ends it.
VaListArgumentSource::~VaListArgumentSource() { va_end(list_); }
// Arguments narrower than int arrive promoted to int, so %c and %hd are read here too. Calls must
// follow the order and types the caller passed, because a va_list carries no type information.
std::int32_t VaListArgumentSource::NextInt() { return va_arg(list_, int); }
std::int64_t VaListArgumentSource::NextInt64() { return va_arg(list_, long long); }
// A float passed through "..." arrives as a double, so one reader serves both.
double VaListArgumentSource::NextDouble() { return va_arg(list_, double); }
void* VaListArgumentSource::NextPointer() { return va_arg(list_, void*); }

// ---- Small pieces ------------------------------------------------------------------

int Char_ParseDecimalCodes(const std::uint32_t* codes, std::int32_t* value) {
  // Unsigned, so a number too long for 32 bits wraps instead of being signed overflow.
  std::uint32_t result = 0;
  int length = 0;
  while (length < 1024 && codes[length] >= '0' && codes[length] <= '9') {
    result = result * 10u + (codes[length] - '0');
    ++length;
  }
  // With no digit at the start, the value is 0 and the returned length is 0. For the codes of
  // "12d" it stores 12 and returns 2, leaving the caller to step over the digits.
  if (value != nullptr) *value = static_cast<std::int32_t>(result);
  return length;
}

// Counts leading tabs, line feeds, carriage returns and spaces. The closing 0 is none of these, so
// a terminated array ends the count.
int Char_SkipWhiteCodes(const std::uint32_t* codes) {
  int count = 0;
  while (codes[count] == 9 || codes[count] == 10 || codes[count] == 13 || codes[count] == 32) ++count;
  return count;
}

int FpClassDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  // The shift leaves the sign in bit 11; the mask 0x7FF drops it and keeps the 11 exponent bits.
  const std::uint32_t exponent = static_cast<std::uint32_t>(bits >> 52) & 0x7FF;
  const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponent == 0x7FF) {
    if (mantissa == 0) return negative ? FpClass_NegativeInfinity : FpClass_PositiveInfinity;
    // The top mantissa bit tells a quiet NaN from a signaling one. An all-zero mantissa was
    // handled above as infinity.
    return (mantissa >> 51) != 0 ? FpClass_QuietNaN : FpClass_SignalingNaN;
  }
  if (exponent == 0) {
    if (mantissa == 0) return negative ? FpClass_NegativeZero : FpClass_PositiveZero;
    return negative ? FpClass_NegativeDenormal : FpClass_PositiveDenormal;
  }
  return negative ? FpClass_NegativeNormal : FpClass_PositiveNormal;
}

// A divisor of 0 returns the dividend, so 7 and 0 give 7 where a plain % would be undefined.
std::uint64_t UInt64Remainder(std::uint64_t a, std::uint64_t b) { return b == 0 ? a : a % b; }

namespace PrintDetail {

// ---- Code arrays ---------------------------------------------------------------------

namespace {

// Decodes up to maxCodes codes plus the closing 0, with the same stopping
// rules as Char_StringToCodeArray; -1 when the string has more characters.
// ASCII bytes of single-unit formats are their own codes in every format.
int DecodeCodes(const void* text, CharCodeFormat format, int unitSize, std::uint32_t* codes, int maxCodes) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  int count = 0;
  for (;;) {
    std::uint32_t code;
    if (unitSize == 1 && *p < 0x80) {
      // A byte below 0x80 is taken as it stands, which spares the general decoder a call for plain
      // ASCII text.
      code = *p++;
      if (code == 0) break;
    } else if (format == CharFormat_Utf16LE && (p[1] < 0xD8 || p[1] >= 0xE0)) {
      // The test on the high byte excludes 0xD8 to 0xDF, the surrogates. Those units need their
      // partner and go through the general decoder.
      code = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
      if (code == 0) break;
      p += 2;
    } else {
      int bytes = 0;
      code = Char_GetCharCodeCounted(p, format, &bytes, nullptr);
      if (code == 0) break;
      p += bytes;
    }
    // Checked only after a further non-zero code was read, so a string of exactly maxCodes
    // characters still fits. The array therefore needs maxCodes + 1 entries, the last for the
    // closing 0.
    if (count == maxCodes) return -1;
    codes[count++] = code;
  }
  codes[count] = 0;
  return count;
}

}  // namespace

// Leaves codes pointing at a shared empty array, the local buffer or a heap block. A null text or
// unknown format counts as an empty string and succeeds; false means only that the heap array was
// too large or could not be allocated.
bool CodeArray::Decode(const void* text, CharCodeFormat format) {
  static const std::uint32_t kEmpty[1] = {0};
  const int unitSize = Char_GetUnitSize(format);
  if (text == nullptr || unitSize < 0) {
    codes = kEmpty;
    return true;
  }
  // The local buffer holds the array when its size plus 64 bytes fits.
  constexpr int kLocalCodes = static_cast<int>((sizeof local - 64) / 4) - 1;
  if (DecodeCodes(text, format, unitSize, local, kLocalCodes) >= 0) {
    codes = local;
    return true;
  }
  // First call with no target measures the array in bytes; the second call below fills the block
  // of that size. Decoding starts again from the beginning, so the partial local result is not
  // used.
  const std::size_t bytes = Char_StringToCodeArray(text, format, nullptr);
  if (bytes > 0xFFFFFFF0u) return false;
  heap = static_cast<std::uint32_t*>(DXALLOC(bytes));
  if (heap == nullptr) return false;
  Char_StringToCodeArray(text, format, heap);
  codes = heap;
  return true;
}

CodeArray::~CodeArray() {
  // Only the heap block is owned; codes may equally point at the local buffer or the static empty
  // array, which must not be freed.
  if (heap != nullptr) DXFREE(heap);
}

// ---- Output ----------------------------------------------------------------------------

bool Output::Begin(void* destination, std::size_t bytes, CharCodeFormat outputFormat) {
  // Sets up the rule the writers rely on: while full is false, room is greater than
  // terminatorSize. So room - terminatorSize cannot wrap below zero, and Finish has space for the
  // closing 0. A UTF-16 destination of 4 units starts with room 8 and terminator 2, which leaves
  // three units for text.
  base = static_cast<std::uint8_t*>(destination);
  format = outputFormat;
  unitSize = Char_GetUnitSize(outputFormat);
  if (base == nullptr || unitSize < 0) return false;
  terminatorSize = Char_PutCharCodeBounded(0, format, base, bytes);
  if (terminatorSize == 0) return false;
  room = bytes;
  position = 0;
  // A destination that holds just the terminator is full from the start; Begin still succeeds and
  // the result is an empty string.
  full = room <= static_cast<std::size_t>(terminatorSize);
  simpleAscii = unitSize == 1;
  return true;
}

void Output::Put(std::uint32_t code) {
  // Code 0 (a %c of 0) is written as a unit like any other.
  if (full) return;
  // No room check is needed here: full is false, so at least one byte is free beside the
  // terminator.
  if (simpleAscii && code < 0x80) {
    // Every single-unit format writes ASCII as its own byte.
    base[position++] = static_cast<std::uint8_t>(code);
    --room;
  } else if (format == CharFormat_Utf16LE && code < 0xD800) {
    if (room - terminatorSize < 2) {
      // Marking the output full, and not just skipping the character, keeps a later, shorter
      // character from being written after the gap.
      full = true;
      return;
    }
    base[position] = static_cast<std::uint8_t>(code);
    base[position + 1] = static_cast<std::uint8_t>(code >> 8);
    position += 2;
    room -= 2;
  } else {
    // Measured first with a null target, then written, so a multi-byte character goes in whole or
    // not at all. With 3 bytes of room and a 1-byte terminator, a 3-byte character does not fit
    // and ends the output.
    const int needed = Char_PutCharCode(code, format, nullptr);
    if (needed <= 0) return;  // the format has no encoding for this code
    if (static_cast<std::size_t>(needed) > room - terminatorSize) {
      full = true;
      return;
    }
    Char_PutCharCode(code, format, base + position);
    position += needed;
    room -= needed;
  }
  if (room <= static_cast<std::size_t>(terminatorSize)) full = true;
}

// May cut the run after any unit, so callers must pass only runs in which each unit is a complete
// character. With UTF-16, room 8 and terminator 2, a run of 5 units writes 3 and marks the output
// full.
void Output::PutUnitRun(const std::uint8_t* bytes, std::size_t units) {
  if (full) return;
  const std::size_t count = units * unitSize;
  const std::size_t fits = (room - terminatorSize) / unitSize * unitSize;
  const std::size_t take = count < fits ? count : fits;
  std::memcpy(base + position, bytes, take);
  position += take;
  room -= take;
  if (take < count || room <= static_cast<std::size_t>(terminatorSize)) full = true;
}

// All or nothing, unlike PutUnitRun: used for characters of several units, which must not be split
// at the end of the buffer.
void Output::PutBytes(const std::uint8_t* bytes, std::size_t count) {
  if (full) return;
  if (count > room - terminatorSize) {
    full = true;
    return;
  }
  std::memcpy(base + position, bytes, count);
  position += count;
  room -= count;
  if (room <= static_cast<std::size_t>(terminatorSize)) full = true;
}

// Needs a successful Begin. The result counts units written, without the terminator; for cut
// output it is the cut length, not the length the whole text would have had.
int Output::Finish() {
  Char_PutCharCode(0, format, base + position);
  return static_cast<int>(position / unitSize);
}

// A zero or negative count writes nothing, so callers pass width minus length without clamping it.
// The check on full ends a huge width as soon as the buffer is used up.
void Char_FormatRepeat(Output& out, std::uint32_t code, std::int64_t count) {
  for (; count > 0 && !out.full; --count) out.Put(code);
}

}  // namespace PrintDetail

using namespace PrintDetail;

namespace {

// Only LongLong and I64 make an integer conversion read a 64-bit argument, and Short narrows a
// 32-bit one. The other kinds all read 32 bits, Long included.
enum class SizeKind { None, Short, Long, LongLong, Wide, I, I32, I64 };

struct Directive {
  bool space = false;
  bool hash = false;
  bool plus = false;
  bool minus = false;
  bool zero = false;
  // -1 means not given. For the width this makes the padding negative, so none is written; for the
  // precision it differs from an explicit 0.
  std::int32_t width = -1;
  std::int32_t precision = -1;
  SizeKind size = SizeKind::None;
  std::uint32_t letter = 0;
};

// Works out the digits, the precision zeros and the prefix first, so that the padding is known
// before anything is written. For 42 with %8.5d there are 2 digits and 3 precision zeros, so the
// padding is 3 spaces and the result is "   00042".
void Char_FormatInteger(Output& out, std::uint64_t magnitude, bool negative, unsigned radix,
                        const Directive& d, bool isSigned, bool upper) {
  const std::int64_t precision = d.precision < 0 ? 1 : d.precision;
  // A given precision switches the 0 flag off, as does left alignment; the padding is then spaces.
  const bool zeroPad = d.zero && !d.minus && d.precision < 0;
  char sign = 0;
  if (isSigned) {
    if (negative) sign = '-';
    else if (d.plus) sign = '+';
    else if (d.space) sign = ' ';
  }
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The smallest radix used is 8, where a 64-bit value takes 22 digits, so the array has ample
  // space.
  char digits[64];
  int digitCount = 0;
  if (magnitude == 0) {
    // With the default precision of 1 no digit is stored here, and the precision zeros supply the
    // single 0. A precision of 0 adds no zeros, so the digit is stored instead.
    if (precision == 0) digits[digitCount++] = '0';
  } else {
    while (magnitude != 0) {
      digits[digitCount++] = digitSet[magnitude % radix];
      magnitude /= radix;
    }
  }
  const std::int64_t precisionZeros = precision > digitCount ? precision - digitCount : 0;
  const char* prefix = "";
  if (d.hash && !isSigned) {
    if (radix == 8) prefix = "0";
    else if (radix == 16) prefix = upper ? "0X" : "0x";
  }
  const std::int64_t prefixLength = static_cast<std::int64_t>(std::strlen(prefix));
  const std::int64_t pad =
      static_cast<std::int64_t>(d.width) - precisionZeros - (sign ? 1 : 0) - prefixLength - digitCount;
  auto body = [&] {
    Char_FormatRepeat(out, '0', precisionZeros);
    // Digits were produced lowest first, so they are written from the end of the array back.
    for (int i = digitCount - 1; i >= 0 && !out.full; --i) out.Put(static_cast<std::uint8_t>(digits[i]));
  };
  auto signAndPrefix = [&] {
    if (sign) out.Put(static_cast<std::uint8_t>(sign));
    for (const char* p = prefix; *p; ++p) out.Put(static_cast<std::uint8_t>(*p));
  };
  if (d.minus) {
    signAndPrefix();
    body();
    Char_FormatRepeat(out, ' ', pad);
  } else if (zeroPad) {
    // Sign and prefix must come before the zeros. -42 with %06d has padding 6 - 1 - 2 = 3 and
    // gives "-00042"; the space-padded case below puts the padding first.
    signAndPrefix();
    Char_FormatRepeat(out, '0', pad);
    body();
  } else {
    Char_FormatRepeat(out, ' ', pad);
    signAndPrefix();
    body();
  }
}

void Char_FormatChar(Output& out, std::uint32_t code, const Directive& d) {
  // The character counts as one column, whatever number of units its encoding takes.
  const std::int64_t pad = static_cast<std::int64_t>(d.width) - 1;
  if (d.minus) {
    out.Put(code);
    Char_FormatRepeat(out, ' ', pad);
  } else {
    Char_FormatRepeat(out, d.zero ? '0' : ' ', pad);
    out.Put(code);
  }
}

void Char_FormatString(Output& out, const void* text, CharCodeFormat textFormat, const Directive& d) {
  // A null string prints nothing at all, not even its width padding.
  if (text == nullptr) return;
  const int textUnit = Char_GetUnitSize(textFormat);
  if (textUnit < 0) return;
  const void* source = text;
  std::uint8_t local[512];
  void* heap = nullptr;
  // Conversion comes before any measuring, because width and precision count units of the output
  // format, not of the argument.
  if (textFormat != out.format) {
    const std::size_t units = static_cast<std::size_t>(Char_StrLength(textFormat, text));
    // Allows eight output units for each source unit and for the terminator. Going to UTF-16, 31
    // units need 8 * 32 * 2 = 512 bytes and still fit the local buffer; 32 units go to the heap.
    const std::size_t bytes = 8 * (units + 1) * static_cast<std::size_t>(out.unitSize);
    void* buffer = local;
    if (bytes > sizeof local) {
      if (bytes > 0xFFFFFFF0u) return;
      heap = DXALLOC(bytes);
      if (heap == nullptr) return;
      buffer = heap;
    }
    Char_ConvertString(text, -1, textFormat, buffer, bytes, out.format);
    source = buffer;
  }
  // Measures up to the terminator before the precision is looked at, so the argument must be
  // terminated even when the precision is short.
  std::int64_t units = Char_StrLength(out.format, source);
  if (d.precision >= 0 && units > d.precision) {
    // The precision counts units but takes whole characters only, so a cut
    // never leaves part of a character behind.
    const auto* at = static_cast<const std::uint8_t*>(source);
    std::int64_t whole = 0;
    for (;;) {
      const int bytes = Char_GetCharBytes(at, out.format);
      const std::int64_t charUnits = bytes > 0 ? bytes / out.unitSize : 1;
      // In UTF-8 with precision 4 and three-byte characters, the first brings whole to 3; the
      // second would make it 6, so the text is cut at 3 units.
      if (whole + charUnits > d.precision) break;
      whole += charUnits;
      at += charUnits * out.unitSize;
    }
    units = whole;
  }
  const std::int64_t pad = static_cast<std::int64_t>(d.width) - units;
  if (!d.minus) Char_FormatRepeat(out, d.zero ? '0' : ' ', pad);
  // Whole characters while the room lasts.
  const auto* p = static_cast<const std::uint8_t*>(source);
  std::int64_t unitsLeft = units;
  while (unitsLeft > 0 && !out.full) {
    if (out.unitSize == 1 && *p < 0x80) {
      // A run of ASCII characters goes in one piece.
      std::int64_t run = 1;
      while (run < unitsLeft && p[run] != 0 && p[run] < 0x80) ++run;
      // Every unit in the run is a whole character, which is what PutUnitRun requires. The run
      // also stops at unitsLeft, so it cannot pass the precision cut.
      out.PutUnitRun(p, static_cast<std::size_t>(run));
      p += run;
      unitsLeft -= run;
      continue;
    }
    if (out.format == CharFormat_Utf16LE && (p[1] < 0xD8 || p[1] >= 0xE0)) {
      // So does a run of UTF-16 units outside the surrogate range.
      std::int64_t run = 1;
      while (run < unitsLeft && (p[2 * run] | p[2 * run + 1]) != 0 &&
             (p[2 * run + 1] < 0xD8 || p[2 * run + 1] >= 0xE0))
        ++run;
      out.PutUnitRun(p, static_cast<std::size_t>(run));
      p += 2 * run;
      unitsLeft -= run;
      continue;
    }
    int bytes = Char_GetCharBytes(p, out.format);
    // Counts an unreadable character as one unit, so that the loop still moves forward.
    if (bytes <= 0) bytes = out.unitSize;
    std::int64_t charUnits = bytes / out.unitSize;
    if (charUnits > unitsLeft) charUnits = unitsLeft;
    const std::size_t take = static_cast<std::size_t>(charUnits) * out.unitSize;
    out.PutBytes(p, take);
    p += take;
    unitsLeft -= charUnits;
  }
  if (d.minus) Char_FormatRepeat(out, ' ', pad);
  // The early returns above all come before a successful allocation, so this is the one place
  // where the block is released.
  if (heap != nullptr) DXFREE(heap);
}

// With wideFlag 0, %s reads charFormat and %S reads wideFormat; with wideFlag set, the two swap.
CharCodeFormat ArgumentFormat(bool upperLetter, int wideFlag, CharCodeFormat charFormat, CharCodeFormat wideFormat) {
  // The lower-case letter follows the engine and the upper-case letter takes
  // the other format; size letters change nothing here, so a format written
  // for another printf cannot make a narrow string be read as a wide one.
  const bool wide = (wideFlag != 0) != upperLetter;
  return wide ? wideFormat : charFormat;
}

// Drops the sign extension from promotion to int: a char of -23 arrives as 0xFFFFFFE9 and becomes
// the code 0xE9.
std::uint32_t CharacterFromSlot(std::int32_t slot, CharCodeFormat format) {
  const auto value = static_cast<std::uint32_t>(slot);
  switch (Char_GetUnitSize(format)) {
    case 1:
      return value & 0xFF;
    case 2:
      return value & 0xFFFF;
    default:
      return value;
  }
}

// Char_FormatFloat delivers the text and the sign separately, so zero padding can go between them.
void Char_FormatFloatDirective(Output& out, double value, const Directive& d) {
  FloatSpec spec;
  spec.letter = static_cast<char>(d.letter);
  spec.precision = d.precision;
  spec.hash = d.hash;
  spec.plus = d.plus;
  spec.space = d.space;
  spec.minus = d.minus;
  spec.zero = d.zero;
  spec.width = d.width;
  char local[FloatLocalBufferSize];
  char* buffer = local;
  std::size_t capacity = sizeof local;
  void* heap = nullptr;
  // Beyond 1100 digits every double's expansion has ended, so more precision
  // only adds zeros. A text longer than both the room left and the width
  // shows the same in the buffer however long it is, so the precision is
  // cut to keep the float text from growing past what can be shown.
  const std::int64_t visible = std::max<std::int64_t>(static_cast<std::int64_t>(out.room / out.unitSize), d.width);
  if (spec.precision > 1100 && spec.precision > visible + 1100) {
    // With 100 units of room, no width and a precision of 5000, visible is 100 and the precision
    // becomes 1200.
    spec.precision = static_cast<std::int32_t>(visible + 1100);
  }
  if (spec.precision >= 1024) {
    const std::size_t wanted = static_cast<std::size_t>(spec.precision) + FloatTextReserve;
    heap = DXALLOC(wanted);
    if (heap != nullptr) {
      buffer = static_cast<char*>(heap);
      capacity = wanted;
    } else {
      // Without the heap block the local buffer stays in use, so the precision is lowered to go
      // with it.
      spec.precision = 1024;
    }
  }
  char sign = 0;
  const std::size_t length = Char_FormatFloat(value, spec, buffer, capacity, &sign);
  const std::int64_t pad = static_cast<std::int64_t>(d.width) - (sign ? 1 : 0) - static_cast<std::int64_t>(length);
  // Unlike in Char_FormatInteger, a precision does not switch the 0 flag off here: -3.14159 with
  // %08.2f gives "-0003.14".
  const bool zeroPad = d.zero && !d.minus;
  auto body = [&] {
    for (std::size_t i = 0; i < length && !out.full; ++i) out.Put(static_cast<std::uint8_t>(buffer[i]));
  };
  if (d.minus) {
    if (sign) out.Put(static_cast<std::uint8_t>(sign));
    body();
    Char_FormatRepeat(out, ' ', pad);
  } else if (zeroPad) {
    if (sign) out.Put(static_cast<std::uint8_t>(sign));
    Char_FormatRepeat(out, '0', pad);
    body();
  } else {
    Char_FormatRepeat(out, ' ', pad);
    if (sign) out.Put(static_cast<std::uint8_t>(sign));
    body();
  }
  if (heap != nullptr) DXFREE(heap);
}

bool IsDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

int Char_VFormatFrom(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                     CharCodeFormat wideFormat, void* destination, std::int32_t sizeInUnits,
                     const void* format, FormatArgumentSource& arguments) {
  const int unitSize = Char_GetUnitSize(outputFormat);
  // An unusable destination or format gives 0, the same value as an empty result; -1 is kept for a
  // format string that could not be decoded.
  if (unitSize < 0 || destination == nullptr || sizeInUnits <= 0) return 0;
  Output out;
  if (!out.Begin(destination, static_cast<std::size_t>(sizeInUnits) * unitSize, outputFormat)) return 0;
  CodeArray array;
  if (!array.Decode(format, outputFormat)) return -1;
  const std::uint32_t* c = array.codes;

  // Stops once the output is full, so later directives are not parsed and their arguments are not
  // fetched.
  while (*c != 0 && !out.full) {
    if (*c != '%') {
      out.Put(*c++);
      continue;
    }
    ++c;
    if (*c == '%') {
      out.Put('%');
      ++c;
      continue;
    }
    Directive d;
    bool widthStarted = false;
    bool inPrecision = false;
    bool sized = false;
    bool done = false;  // a conversion (or Z) completed the directive
    // Each pass takes one element of the directive, and the three flags above enforce their order.
    // Leaving with done false keeps c on the offending code: "%5y" drops the width and prints "y",
    // and "%5-d" prints "-d". Arguments already taken by a * stay taken.
    while (!done) {
      const std::uint32_t code = *c;
      if (code == 0) break;
      if (code == ' ' || code == '#' || code == '+' || code == '-') {
        if (widthStarted || inPrecision || sized) break;  // abandoned: printed from here on
        if (code == ' ') d.space = true;
        else if (code == '#') d.hash = true;
        else if (code == '+') d.plus = true;
        else d.minus = true;
        ++c;
        continue;
      }
      if (code == '*') {
        if (sized) break;
        const std::int32_t v = arguments.NextInt();
        if (inPrecision) {
          // A negative argument is stored as -1, the mark for not given.
          d.precision = v < 0 ? -1 : v;
        } else {
          d.width = v < 0 ? -1 : v;
          widthStarted = true;
        }
        ++c;
        continue;
      }
      if (IsDigit(code)) {
        if (sized) break;
        if (inPrecision) {
          c += Char_ParseDecimalCodes(c, &d.precision);
        } else if (code == '0' && !widthStarted) {
          // Only a 0 before the width is a flag. In "%010d" the first 0 sets it, and the next pass
          // reads 10 as the width.
          d.zero = true;
          ++c;
        } else {
          c += Char_ParseDecimalCodes(c, &d.width);
          widthStarted = true;
        }
        continue;
      }
      if (code == '.') {
        if (sized || inPrecision) break;
        inPrecision = true;
        // A point without digits after it means precision 0, not the default.
        d.precision = 0;
        ++c;
        continue;
      }
      if (code == 'h' || code == 'l' || code == 'w' || code == 'I') {
        if (sized) break;
        sized = true;
        if (code == 'h') {
          d.size = SizeKind::Short;
          ++c;
        } else if (code == 'l') {
          // Looking ahead stays inside the array: it ends with 0, and each further code is read
          // only after the one before it matched.
          if (c[1] == 'l') {
            d.size = SizeKind::LongLong;
            c += 2;
          } else {
            d.size = SizeKind::Long;
            ++c;
          }
        } else if (code == 'w') {
          d.size = SizeKind::Wide;
          ++c;
        } else if (c[1] == '6' && c[2] == '4') {
          d.size = SizeKind::I64;
          c += 3;
        } else if (c[1] == '3' && c[2] == '2') {
          d.size = SizeKind::I32;
          c += 3;
        } else {
          d.size = SizeKind::I;
          ++c;
        }
        continue;
      }
      if (code == 'Z') {
        // Steps over the letter itself, because the break leaves the loop before the shared
        // increment below. No argument is taken and nothing is printed.
        ++c;
        done = true;
        break;
      }
      const bool wide64 = d.size == SizeKind::LongLong || d.size == SizeKind::I64;
      switch (code) {
        case 'c':
        case 'C': {
          const CharCodeFormat argFormat = ArgumentFormat(code == 'C', wideFlag, charFormat, wideFormat);
          std::uint32_t ch = CharacterFromSlot(arguments.NextInt(), argFormat);
          if (argFormat != outputFormat) ch = Char_ConvertCharCode(ch, argFormat, outputFormat);
          Char_FormatChar(out, ch, d);
          done = true;
          break;
        }
        case 'd':
        case 'i': {
          std::int64_t v;
          // The size must match what the caller passed, since reading the wrong width would also
          // misplace the arguments after it. The 16-bit cast turns 65535 under %hd into -1.
          if (wide64) v = arguments.NextInt64();
          else if (d.size == SizeKind::Short) v = static_cast<std::int16_t>(arguments.NextInt());
          else v = arguments.NextInt();
          const bool negative = v < 0;
          // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude
          // 2^63 does not fit a signed 64-bit integer.
          const std::uint64_t magnitude =
              negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
          Char_FormatInteger(out, magnitude, negative, 10, d, true, false);
          done = true;
          break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
          std::uint64_t v;
          if (wide64) v = static_cast<std::uint64_t>(arguments.NextInt64());
          else if (d.size == SizeKind::Short) v = static_cast<std::uint16_t>(arguments.NextInt());
          else v = static_cast<std::uint32_t>(arguments.NextInt());
          const unsigned radix = code == 'o' ? 8 : code == 'u' ? 10 : 16;
          Char_FormatInteger(out, v, false, radix, d, false, code == 'X');
          done = true;
          break;
        }
        case 'p': {
          const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(arguments.NextPointer()));
          Directive pd = d;
          // Replaces any precision in the format, and with it rules out zero padding. 0x1234
          // prints as 00001234; an address of more than 8 digits prints in full.
          pd.precision = 8;
          Char_FormatInteger(out, v, false, 16, pd, false, true);
          done = true;
          break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
          // The float formatter picks its notation from this letter.
          d.letter = code;
          Char_FormatFloatDirective(out, arguments.NextDouble(), d);
          done = true;
          break;
        case 's':
        case 'S': {
          const CharCodeFormat argFormat = ArgumentFormat(code == 'S', wideFlag, charFormat, wideFormat);
          // The pointer is fetched before the null check inside, so later arguments stay in step
          // even when nothing is printed.
          Char_FormatString(out, arguments.NextPointer(), argFormat, d);
          done = true;
          break;
        }
        case 'n':
          // Prints nothing and takes no argument: the count is never stored,
          // since writing through a pointer chosen by a format is a classic
          // hole.
          done = true;
          break;
        default:
          break;
      }
      if (done) ++c;
      break;  // a conversion letter ends the directive; anything else abandons it
    }
    // An abandoned directive continues as ordinary text at the current code.
  }
  return out.Finish();
}

int Char_VFormat(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                 CharCodeFormat wideFormat, void* destination, std::int32_t sizeInUnits,
                 const void* format, va_list arguments) {
  // Copies the list, so the caller's va_list can still be ended, or read again, after the call.
  VaListArgumentSource source(arguments);
  return Char_VFormatFrom(outputFormat, wideFlag, charFormat, wideFormat, destination, sizeInUnits, format,
                          source);
}

int Char_Format(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                CharCodeFormat wideFormat, void* destination, std::int32_t sizeInUnits,
                const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result =
      Char_VFormat(outputFormat, wideFlag, charFormat, wideFormat, destination, sizeInUnits, format, arguments);
  va_end(arguments);
  return result;
}

int Char_VFormatUnbounded(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                          CharCodeFormat wideFormat, void* destination, const void* format,
                          va_list arguments) {
  // Only the fixed limit FormatUnboundedUnits applies, so the caller must provide a destination
  // large enough for the whole text and its terminator.
  return Char_VFormat(outputFormat, wideFlag, charFormat, wideFormat, destination, FormatUnboundedUnits,
                      format, arguments);
}

int Char_FormatUnbounded(CharCodeFormat outputFormat, int wideFlag, CharCodeFormat charFormat,
                         CharCodeFormat wideFormat, void* destination, const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = Char_VFormatUnbounded(outputFormat, wideFlag, charFormat, wideFormat, destination, format,
                                           arguments);
  // The inner calls worked on a copy, so the list started here must be ended here.
  va_end(arguments);
  return result;
}

}  // namespace GameLib
