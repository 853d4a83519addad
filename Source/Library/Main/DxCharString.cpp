// Zero-terminated string functions that take the string's character-code
// format first: the same code handles strings of 1-, 2- and 4-byte units.
// Most work on units; case folding, character search and number parsing
// decode whole characters.
#include <cstring>

#include "DxChar.h"
#include "DxCharInternal.h"
#include "DxMemory.h"

namespace GameLib {

using namespace CharDetail;

namespace {

// Units of `text` before its terminator, looking at no more than `limit` units;
// `limit` when none is found.
std::size_t BoundedLength(const void* text, int unitSize, std::size_t limit) {
  // The limit is tested before the unit is read, so the unit at `limit` itself is never touched.
  std::size_t n = 0;
  while (n < limit && ReadUnit(text, unitSize, n) != 0) ++n;
  return n;
}

// Regions must not overlap here, since this is memcpy; Char_StrCopy uses memmove instead.
void CopyUnitsN(void* destination, const void* source, int unitSize, std::size_t count) {
  std::memcpy(destination, source, count * static_cast<std::size_t>(unitSize));
}

// The units of the whole characters of `text` that lie within its first
// `units` units: where a copy has to stop short, it stops between
// characters, never inside one.
std::size_t WholeCharacterUnits(CharCodeFormat format, const void* text, int unitSize, std::size_t units) {
  // With `units` 4 and two three-byte UTF-8 characters, the first raises `whole` to 3, the second
  // would reach 6, and 3 is returned. The loop has no test for a terminator, so the first `units`
  // units must be known to be non-zero, which BoundedLength establishes for the caller.
  const auto* p = static_cast<const std::uint8_t*>(text);
  std::size_t whole = 0;
  for (;;) {
    const int bytes = Char_GetCharBytes(p + whole * unitSize, format);
    // A character that cannot be measured counts as one unit, which keeps the loop moving.
    const std::size_t charUnits = bytes > 0 ? static_cast<std::size_t>(bytes / unitSize) : 1;
    if (whole + charUnits > units) return whole;
    whole += charUnits;
  }
}

// Comparing instead of subtracting keeps the sign right for the full 32-bit range, where a
// difference could wrap.
int CompareUnits(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Unit `index` of `text` as a number in the format's own byte order, so that
// the big-endian forms of UTF-16 and UTF-32 order texts as the
// little-endian forms do.
std::uint32_t OrderedUnit(CharCodeFormat format, const void* text, int unitSize, std::size_t index) {
  const std::uint32_t unit = ReadUnit(text, unitSize, index);
  // ReadUnit loads in host order, so on a little-endian machine the bytes 30 42 arrive as 0x4230
  // and are swapped back to 0x3042.
  if (format == CharFormat_Utf16BE) return ((unit & 0xFF) << 8) | (unit >> 8);
  if (format == CharFormat_Utf32BE) {
    return (unit >> 24) | ((unit >> 8) & 0xFF00u) | ((unit << 8) & 0xFF0000u) | (unit << 24);
  }
  return unit;
}

// Decodes the whole text into 32-bit codes and hands them to `parse`, so that one parser serves
// all formats. The parsers depend on a zero code ending the array. `parse` must not keep the
// pointer, because the array is gone once this returns; `failed` is the result only when the
// allocation fails.
template <typename Parse>
auto ParseNumber(CharCodeFormat format, const void* text, Parse parse, decltype(parse(nullptr)) failed)
    -> decltype(parse(nullptr)) {
  std::uint32_t local[1024];
  // The first call has no output array and yields the size that decides between stack and heap;
  // the second call fills the chosen array.
  const std::size_t size = Char_StringToCodeArray(text, format, nullptr);
  std::uint32_t* codes = local;
  // The size is in bytes and 64 are kept in reserve: of the 4096 local bytes, up to 4032 are used
  // before the heap takes over.
  if (size + 64 > sizeof local) {
    codes = static_cast<std::uint32_t*>(DXALLOC(size));
    if (codes == nullptr) return failed;
  }
  Char_StringToCodeArray(text, format, codes);
  const auto value = parse(codes);
  if (codes != local) DXFREE(codes);
  return value;
}

// Skips white space and reads the sign; returns the index of the first digit,
// or -1 when no digit follows.
int ScanNumberStart(const std::uint32_t* codes, bool& negative) {
  // For "  -42" the result is index 3 with `negative` set. A single sign is accepted, so "+-5"
  // gives -1. The terminating zero is neither space, sign nor digit, which stops the scan at the
  // end of the text.
  int i = 0;
  while ((codes[i] >= 0x09 && codes[i] <= 0x0D) || codes[i] == 0x20) ++i;
  negative = false;
  if (codes[i] == '-' || codes[i] == '+') {
    negative = codes[i] == '-';
    ++i;
  }
  if (codes[i] < '0' || codes[i] > '9') return -1;
  return i;
}

}  // namespace

// Counts units, not characters or bytes: a UTF-16 surrogate pair counts as 2. An unknown format
// gives 0.
int Char_StrLength(CharCodeFormat format, const void* text) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return 0;
  int n = 0;
  while (ReadUnit(text, unitSize, n) != 0) ++n;
  return n;
}

void Char_StrCopy(CharCodeFormat format, void* destination, const void* source) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return;
  const std::size_t n = static_cast<std::size_t>(Char_StrLength(format, source));
  // The extra unit is the terminator. The length is known before any byte moves and memmove
  // tolerates overlap, so source and destination may share a buffer; the caller must provide the
  // room.
  std::memmove(destination, source, (n + 1) * unitSize);
}

void Char_StrCopySafe(CharCodeFormat format, void* destination, std::size_t destinationSize, const void* source) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0 || destinationSize < static_cast<std::size_t>(unitSize)) return;
  // Room for whole units plus one terminator, even when the size is not a
  // multiple of the unit size.
  const std::size_t limit = destinationSize / unitSize - 1;
  std::size_t n = BoundedLength(source, unitSize, limit);
  // Only a text that really is cut needs the character check: the limit was reached and the source
  // goes on. A source that ends exactly at the limit is copied whole.
  if (n == limit && ReadUnit(source, unitSize, n) != 0) n = WholeCharacterUnits(format, source, unitSize, n);
  CopyUnitsN(destination, source, unitSize, n);
  WriteZeroUnit(destination, unitSize, n);
}

void Char_StrConcat(CharCodeFormat format, void* destination, const void* source) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return;
  // The end is found before anything is written, and Char_StrCopy measures the source before
  // moving it, so a string can even be appended to itself if the buffer is large enough.
  const std::size_t end = static_cast<std::size_t>(Char_StrLength(format, destination));
  Char_StrCopy(format, static_cast<std::uint8_t*>(destination) + end * unitSize, source);
}

void Char_StrConcatSafe(CharCodeFormat format, void* destination, std::size_t destinationSize,
                        const void* source) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0 || destinationSize < static_cast<std::size_t>(unitSize)) return;
  // The existing text is measured only within the buffer: a destination
  // without a terminator inside its size gets nothing appended.
  const std::size_t units = destinationSize / unitSize;
  const std::size_t length = BoundedLength(destination, unitSize, units);
  const std::size_t lengthBytes = length * unitSize;
  // With 8 bytes and 2-byte units, a length of 4 means no terminator was found and a length of 3
  // means the buffer is already full; both return here. A length of 2 leaves 4 bytes, enough for
  // one more unit and the terminator.
  if (lengthBytes >= destinationSize - unitSize) return;
  Char_StrCopySafe(format, static_cast<std::uint8_t*>(destination) + lengthBytes, destinationSize - lengthBytes,
                   source);
}

// Works like strncpy, with `count` in units: "ab" with a count of 5 gives two units and three
// zeros, while a source of `count` or more units is copied without a terminator.
void Char_StrCopyN(CharCodeFormat format, void* destination, const void* source, int count) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0 || count <= 0) return;
  const std::size_t n = BoundedLength(source, unitSize, static_cast<std::size_t>(count));
  CopyUnitsN(destination, source, unitSize, n);
  for (std::size_t i = n; i < static_cast<std::size_t>(count); ++i) WriteZeroUnit(destination, unitSize, i);
}

void Char_StrCopyNSafe(CharCodeFormat format, void* destination, std::size_t destinationSize, const void* source,
                       int count) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0 || destinationSize < static_cast<std::size_t>(unitSize)) return;
  const std::size_t maxUnits = destinationSize / unitSize;
  // Clamping matters for the zero padding as well as for the text, since Char_StrCopyN always
  // writes exactly `count` units. With 7 bytes and 2-byte units the count is held to 3.
  if (count > 0 && static_cast<std::size_t>(count) > maxUnits) count = static_cast<int>(maxUnits);
  Char_StrCopyN(format, destination, source, count);
}

int Char_StrCompare(CharCodeFormat format, const void* a, const void* b) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return 0;
  for (std::size_t i = 0;; ++i) {
    const std::uint32_t ua = OrderedUnit(format, a, unitSize, i);
    const std::uint32_t ub = OrderedUnit(format, b, unitSize, i);
    if (ua != ub) return CompareUnits(ua, ub);
    // Both units are equal at this point, so one zero test covers the end of both strings.
    if (ua == 0) return 0;
  }
}

// `count` is in units, and a count of zero or less compares as equal.
int Char_StrCompareN(CharCodeFormat format, const void* a, const void* b, int count) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t ua = OrderedUnit(format, a, unitSize, i);
    const std::uint32_t ub = OrderedUnit(format, b, unitSize, i);
    if (ua != ub) return CompareUnits(ua, ub);
    if (ua == 0) return 0;
  }
  return 0;
}

int Char_StrCompareAscii(CharCodeFormat format, const void* a, const char* b) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return 0;
  for (std::size_t i = 0;; ++i) {
    const std::uint32_t ua = OrderedUnit(format, a, unitSize, i);
    // The cast keeps bytes from 0x80 up positive where char is signed. Each byte of `b` is matched
    // against one whole unit of `a`, whatever the unit size.
    const std::uint32_t ub = static_cast<unsigned char>(b[i]);
    if (ua != ub) return CompareUnits(ua, ub);
    if (ua == 0) return 0;
  }
}

int Char_StrCompareNoCase(CharCodeFormat format, const void* a, const void* b) {
  if (Char_GetUnitSize(format) < 0) return 0;
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  std::size_t offset = 0;
  for (;;) {
    int bytesA = 0;
    int bytesB = 0;
    std::uint32_t codeA = Char_GetCharCodeCounted(pa + offset, format, &bytesA, nullptr);
    std::uint32_t codeB = Char_GetCharCodeCounted(pb + offset, format, &bytesB, nullptr);
    // Only a to z are folded, and folding changes the codes alone, not the byte counts used below.
    if (codeA >= 'a' && codeA <= 'z') codeA -= 0x20;
    if (codeB >= 'a' && codeB <= 'z') codeB -= 0x20;
    if (codeA == 0 && codeB == 0) return 0;
    // The byte lengths decide before the codes do, so a character with a shorter encoding sorts
    // first. Past this test both lengths are equal, which is why one offset can serve both
    // strings.
    if (bytesA != bytesB) return bytesA < bytesB ? -1 : 1;
    if (codeA != codeB) return codeA < codeB ? -1 : 1;
    offset += static_cast<std::size_t>(bytesA);
  }
}

const void* Char_StrFind(CharCodeFormat format, const void* haystack, const void* needle) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return nullptr;
  // The haystack is tested first, so an empty needle in an empty haystack gives null, while in any
  // other haystack it matches at the start.
  if (ReadUnit(haystack, unitSize, 0) == 0) return nullptr;
  if (ReadUnit(needle, unitSize, 0) == 0) return haystack;
  const auto* h = static_cast<const std::uint8_t*>(haystack);
  for (std::size_t start = 0; ReadUnit(h, unitSize, start) != 0; ++start) {
    const std::uint8_t* at = h + start * unitSize;
    std::size_t j = 0;
    for (;; ++j) {
      const std::uint32_t nu = ReadUnit(needle, unitSize, j);
      if (nu == 0) return at;
      // The haystack's terminator also ends up here, because `nu` is non-zero; the inner loop
      // therefore never reads beyond it.
      if (ReadUnit(at, unitSize, j) != nu) break;
    }
  }
  return nullptr;
}

void* Char_StrFind(CharCodeFormat format, void* haystack, const void* needle) {
  // The cast to const void* selects the const overload; without it this function would call
  // itself. Casting const away again is legitimate because the result points into the caller's
  // writable text.
  return const_cast<void*>(Char_StrFind(format, static_cast<const void*>(haystack), needle));
}

const void* Char_StrFindChar(CharCodeFormat format, const void* text, std::uint32_t code) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(text);
  // The loop ends on the terminator before decoding it, so the terminator itself is never returned
  // as a match. Moving by whole characters keeps the second byte of a Shift-JIS character such as
  // 83 5C from being taken for a backslash.
  while (ReadUnit(p, unitSize, 0) != 0) {
    int bytes = 0;
    const std::uint32_t found = Char_GetCharCodeCounted(p, format, &bytes, nullptr);
    if (found == code && bytes > 0) return p;
    // An undecodable unit is stepped over one unit at a time.
    p += bytes > 0 ? bytes : unitSize;
  }
  return nullptr;
}

void* Char_StrFindChar(CharCodeFormat format, void* text, std::uint32_t code) {
  return const_cast<void*>(Char_StrFindChar(format, static_cast<const void*>(text), code));
}

namespace {

// Shifts the codes from `first` to `last` by `delta` in place and returns the same pointer: 'A'
// (0x41) plus 0x20 gives 'a' (0x61). An unknown format leaves the text untouched.
void* ChangeCase(CharCodeFormat format, void* text, std::uint32_t first, std::uint32_t last, int delta) {
  const int unitSize = Char_GetUnitSize(format);
  if (unitSize < 0) return text;
  auto* p = static_cast<std::uint8_t*>(text);
  while (ReadUnit(p, unitSize, 0) != 0) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCodeCounted(p, format, &bytes, nullptr);
    // Only letters held in one unit are rewritten, so the new character
    // always takes exactly the place of the old one.
    if (code >= first && code <= last && bytes == unitSize) {
      Char_PutCharCode(static_cast<std::uint32_t>(static_cast<int>(code) + delta), format, p);
    }
    p += bytes > 0 ? bytes : unitSize;
  }
  return text;
}

}  // namespace

void* Char_StrToLower(CharCodeFormat format, void* text) { return ChangeCase(format, text, 'A', 'Z', 0x20); }

void* Char_StrToUpper(CharCodeFormat format, void* text) { return ChangeCase(format, text, 'a', 'z', -0x20); }

// Saturates at the int32 limits. Null text, an unknown format or a text without a leading number
// gives 0, and characters after the digits are ignored.
std::int32_t Char_StrToInt(CharCodeFormat format, const void* text) {
  if (text == nullptr || Char_GetUnitSize(format) < 0) return 0;
  return ParseNumber(
      format, text,
      [](const std::uint32_t* codes) -> std::int32_t {
        bool negative = false;
        int i = ScanNumberStart(codes, negative);
        if (i < 0) return 0;
        while (codes[i] == '0') ++i;  // leading zeros never saturate
        int digits = 0;
        while (codes[i + digits] >= '0' && codes[i + digits] <= '9') ++digits;
        // Ten digits are at most 9999999999, which the 64-bit sum below holds easily, so longer
        // numbers are settled here before any arithmetic.
        if (digits > 10) return negative ? INT32_MIN : INT32_MAX;
        std::int64_t value = 0;
        for (int k = 0; k < digits; ++k) value = value * 10 + (codes[i + k] - '0');
        if (negative) value = -value;
        // Ten-digit values can still be out of range: "-2147483649" is summed exactly and then
        // becomes INT32_MIN.
        if (value > INT32_MAX) return INT32_MAX;
        if (value < INT32_MIN) return INT32_MIN;
        return static_cast<std::int32_t>(value);
      },
      -1);
}

std::int64_t Char_StrToInt64(CharCodeFormat format, const void* text) {
  if (text == nullptr || Char_GetUnitSize(format) < 0) return 0;
  return ParseNumber(
      format, text,
      [](const std::uint32_t* codes) -> std::int64_t {
        bool negative = false;
        const int i = ScanNumberStart(codes, negative);
        if (i < 0) return 0;
        int digits = 0;
        while (codes[i + digits] >= '0' && codes[i + digits] <= '9') ++digits;
        if (digits >= 256) return -1;
        // The sum is unsigned, so long numbers wrap modulo 2^64 instead of saturating as in
        // Char_StrToInt. Negating it unsigned also yields the smallest int64 without signed
        // overflow.
        std::uint64_t value = 0;
        for (int k = 0; k < digits; ++k) value = value * 10 + (codes[i + k] - '0');
        if (negative) value = 0 - value;
        return static_cast<std::int64_t>(value);
      },
      std::int64_t{-1});
}

// The buffer must hold the sign, the digits and the terminator in units of the format, up to 34
// characters for radix 2. A radix outside 2 to 36 or an unknown format returns the buffer
// unwritten.
void* Char_IntToStr(CharCodeFormat format, std::int32_t value, void* buffer, int radix) {
  if (Char_GetUnitSize(format) < 0 || radix < 2 || radix > 36) return buffer;
  char digits[40];
  int count = 0;
  // The magnitude in unsigned arithmetic, so that the smallest int prints
  // correctly too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Digits come out lowest first and are written back to front below; testing at the end makes
  // zero print as "0". For -255 in radix 16 the array holds 'f', 'f' and the text becomes "-ff".
  do {
    const std::uint32_t digit = magnitude % static_cast<std::uint32_t>(radix);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= static_cast<std::uint32_t>(radix);
  } while (magnitude != 0);
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (value < 0) p += Char_PutCharCode('-', format, p);
  while (count > 0) p += Char_PutCharCode(static_cast<std::uint8_t>(digits[--count]), format, p);
  Char_PutCharCode(0, format, p);
  return buffer;
}

}  // namespace GameLib
