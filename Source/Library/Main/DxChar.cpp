// Character-code formats: one character in every format, the code-page
// tables, conversion of one character code, and the current formats.
#include "DxChar.h"

#include <cstring>

#include "DxCharInternal.h"
#include "DxWinAPI.h"
#include "standin/kernel32.h"

namespace GameLib {

using namespace CharDetail;

namespace {

// ---- Current formats ---------------------------------------------------------
CharCodeFormat g_charFormat = 0;
// In both format variables 0 means not chosen yet; their getters test for it and run
// Char_SetDefaultFormat first.
CharCodeFormat g_wideFormat = 0;
// A non-zero id also marks the formats as chosen: Char_SetDefaultFormat then returns without
// changing anything.
int g_charSetId = 0;

// ---- Code-page tables -----------------------------------------------------------
// Six table formats, two 65536-entry tables each, filled on first use.
constexpr int kTableCount = 6;
// Indexed by a character code of the table's own format, giving a UTF-16 unit. Static storage
// starts as zeros, so an entry the build does not fill reads as 0, no character.
std::uint16_t g_toUnicode[kTableCount][65536];
// The reverse direction, indexed by a code point up to 0xFFFF and giving the character code.
std::uint16_t g_fromUnicode[kTableCount][65536];
bool g_tableBuilt[kTableCount];

// The row of a format in the three table arrays. The order is free but must stay below
// kTableCount; -1 doubles as the test for a format without tables.
int TableIndex(CharCodeFormat format) {
  switch (format) {
    case CharFormat_ShiftJis: return 0;
    case CharFormat_Gbk: return 1;
    case CharFormat_Korean: return 2;
    case CharFormat_Big5: return 3;
    case CharFormat_Western: return 4;
    case CharFormat_Latin9: return 5;
    default: return -1;
  }
}

// Through the run-time function table; 0 (no known code page) without the
// procedure.
std::uint32_t CallGetOEMCP() {
  // Must come first: the function pointer tested next is filled by the load.
  WinAPI_EnsureLoaded();
  return WinAPIData.GetOEMCPFunc != nullptr ? WinAPIData.GetOEMCPFunc() : 0;
}

// Bytes of a UTF-8 sequence from its first byte; -1 when it cannot start one.
int Utf8SequenceBytes(std::uint32_t b) {
  if (b < 0x80) return 1;
  // 0x80-0xBF are continuation bytes, which appear only inside a sequence.
  if (b < 0xC0) return -1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  if (b < 0xFE) return 6;
  return -1;
}

// The limits are the payload sizes of 1 to 6 bytes: 7, 11, 16, 21, 26 and 31 bits. A code with bit
// 31 set fits none and gives 0. The five- and six-byte forms match what Utf8SequenceBytes accepts.
int Utf8EncodedBytes(std::uint32_t code) {
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  if (code < 0x10000) return 3;
  if (code <= 0x1FFFFF) return 4;
  if (code <= 0x3FFFFFF) return 5;
  if ((code & 0x80000000u) == 0) return 6;
  return 0;
}

// Fills the sequence from its last byte back, six bits at a time; what is left goes into the first
// byte. `bytes` must come from Utf8EncodedBytes for the same code, or the leftover bits would
// spill into the length marker. 0x20AC in 3 bytes: 0xAC, then 0x82, then 0xE0 | 2 = 0xE2, stored
// as E2 82 AC.
void WriteUtf8(std::uint8_t* p, std::uint32_t code, int bytes) {
  // Length markers indexed by byte count; entries 0 and 1 only pad the table, since a single byte
  // is written without a marker.
  static constexpr std::uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  if (bytes == 1) {
    p[0] = static_cast<std::uint8_t>(code);
    return;
  }
  for (int i = bytes - 1; i > 0; --i) {
    p[i] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    code >>= 6;
  }
  p[0] = static_cast<std::uint8_t>(kLead[bytes] | code);
}

// Encoded size of `code`, 0 when the format cannot hold it.
int EncodedBytes(std::uint32_t code, CharCodeFormat format) {
  switch (format) {
    case CharFormat_ShiftJis:
    case CharFormat_Gbk:
    case CharFormat_Korean:
    case CharFormat_Big5:
      return code < 256 ? 1 : 2;
    case CharFormat_Western:
    case CharFormat_Latin9:
    case CharFormat_SingleByte:
      return 1;
    case CharFormat_Utf16LE:
    case CharFormat_Utf16BE:
      // The highest code a surrogate pair can express.
      if (code > 0x10FFFF) return 0;
      return code < 0x10000 ? 2 : 4;
    case CharFormat_Utf32LE:
    case CharFormat_Utf32BE:
      return 4;
    case CharFormat_Utf8:
      return Utf8EncodedBytes(code);
    default:
      return 0;
  }
}

// The shared body of both Char_PutCharCode functions. The size is settled before anything is
// written, so a result of 0 leaves the destination untouched.
int PutCharCodeCore(std::uint32_t code, CharCodeFormat format, void* destination, std::size_t size,
                    bool bounded) {
  const int bytes = EncodedBytes(code, format);
  if (bytes == 0) return 0;
  // Tested before the null destination, so a size query obeys the limit too.
  if (bounded && static_cast<std::size_t>(bytes) > size) return 0;
  if (destination == nullptr) return bytes;
  auto* p = static_cast<std::uint8_t*>(destination);
  switch (format) {
    case CharFormat_ShiftJis:
    case CharFormat_Gbk:
    case CharFormat_Korean:
    case CharFormat_Big5:
      if (bytes == 1) {
        p[0] = static_cast<std::uint8_t>(code);
      } else {
        // The first byte sits in the high half of the code, whatever the machine's byte order;
        // Char_GetCharCodeCounted joins the two bytes the same way.
        p[0] = static_cast<std::uint8_t>(code >> 8);
        p[1] = static_cast<std::uint8_t>(code);
      }
      break;
    case CharFormat_Western:
    case CharFormat_Latin9:
    case CharFormat_SingleByte:
      p[0] = static_cast<std::uint8_t>(code);
      break;
    case CharFormat_Utf16LE:
    case CharFormat_Utf16BE: {
      const bool be = format == CharFormat_Utf16BE;
      if (bytes == 2) {
        WriteU16(p, code, be);
      } else {
        // Taking 0x40 from the code shifted by 10 equals taking 0x10000 from the code itself. For
        // 0x1F600: 0x7D - 0x40 = 0x3D gives 0xD83D, and the low ten bits, 0x200, give 0xDE00.
        WriteU16(p, 0xD800 | (((code >> 10) - 0x40) & 0x3FF), be);
        WriteU16(p + 2, 0xDC00 | (code & 0x3FF), be);
      }
      break;
    }
    case CharFormat_Utf32LE:
    case CharFormat_Utf32BE:
      WriteU32(p, code, format == CharFormat_Utf32BE);
      break;
    case CharFormat_Utf8:
      WriteUtf8(p, code, bytes);
      break;
    default:
      return 0;
  }
  return bytes;
}

// The formats whose character code is the Unicode code point itself, so Char_ConvertCharCode can
// pass a code between them unchanged.
bool IsUnicodeFormat(CharCodeFormat format) {
  return format == CharFormat_Utf16LE || format == CharFormat_Utf16BE || format == CharFormat_Utf32LE ||
         format == CharFormat_Utf32BE || format == CharFormat_Utf8;
}

}  // namespace

// ---- One character ---------------------------------------------------------------

int Char_GetUnitSize(CharCodeFormat format) {
  switch (format) {
    case CharFormat_ShiftJis:
    case CharFormat_Gbk:
    case CharFormat_Korean:
    case CharFormat_Big5:
    case CharFormat_Western:
    case CharFormat_Latin9:
    case CharFormat_SingleByte:
    case CharFormat_Utf8:
      return 1;
    case CharFormat_Utf16LE:
    case CharFormat_Utf16BE:
      return 2;
    case CharFormat_Utf32LE:
    case CharFormat_Utf32BE:
      return 4;
    default:
      return -1;
  }
}

int Char_GetCharBytes(const void* text, CharCodeFormat format) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  switch (format) {
    case CharFormat_ShiftJis:
      // Shift-JIS needs its own test because it also has single-byte characters above 0x7F. The
      // code-page table build uses the same test, and the two must agree.
      return IsShiftJisLeadByte(p[0]) ? 2 : 1;
    case CharFormat_Gbk:
    case CharFormat_Korean:
    case CharFormat_Big5:
      return p[0] >= 0x80 ? 2 : 1;
    case CharFormat_Western:
    case CharFormat_Latin9:
    case CharFormat_SingleByte:
      return 1;
    case CharFormat_Utf8:
      return Utf8SequenceBytes(p[0]);
    case CharFormat_Utf16LE:
    case CharFormat_Utf16BE: {
      const std::uint32_t unit = ReadU16(p, format == CharFormat_Utf16BE);
      // High surrogates, 0xD800-0xDBFF, start a four-byte pair. A low surrogate met first counts
      // as a two-byte character of its own.
      return (unit >> 8) >= 0xD8 && (unit >> 8) <= 0xDB ? 4 : 2;
    }
    case CharFormat_Utf32LE:
    case CharFormat_Utf32BE:
      return 4;
    default:
      return -1;
  }
}

int GetCharByteCount(CharCodeFormat format, const void* text) { return Char_GetCharBytes(text, format); }

// Takes the size from the first unit, checks that no later unit is zero, and only then decodes by
// format. Callers that walk a string step by *byteCount and stop at code 0.
std::uint32_t Char_GetCharCodeCounted(const void* text, CharCodeFormat format, int* byteCount,
                                      int* unitCounter) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  const int unitSize = Char_GetUnitSize(format);
  int bytes = 0;
  int units = 0;
  std::uint32_t code = 0;
  if (unitSize < 0) {
    if (byteCount) *byteCount = 0;
    return 0;
  }
  const int charBytes = Char_GetCharBytes(text, format);
  if (charBytes < 0) {
    if (byteCount) *byteCount = 0;
    return 0;
  }
  // A non-zero *byteCount with code 0 lets the caller tell the terminator from an invalid unit,
  // which reports 0 bytes.
  if (ReadUnit(text, unitSize, 0) == 0) {
    if (byteCount) *byteCount = unitSize;
    return 0;
  }
  // Every unit after the first must be present: a character cut short by
  // the terminator is treated as an invalid first unit, so no decoder ever
  // reads past the end of a string.
  for (int i = unitSize; i < charBytes; i += unitSize) {
    if (ReadUnit(p + i, unitSize, 0) == 0) {
      if (byteCount) *byteCount = 0;
      return 0;
    }
  }
  switch (format) {
    case CharFormat_ShiftJis:
    case CharFormat_Gbk:
    case CharFormat_Korean:
    case CharFormat_Big5:
      code = charBytes == 2 ? (static_cast<std::uint32_t>(p[0]) << 8) | p[1] : p[0];
      bytes = units = charBytes;
      break;
    case CharFormat_Western:
    case CharFormat_Latin9:
    case CharFormat_SingleByte:
      code = p[0];
      bytes = units = 1;
      break;
    case CharFormat_Utf8: {
      // Indexed by sequence length; strips the length marker from the first byte. E2 82 AC: 0xE2 &
      // 0x0F = 2, then 0x82, then 0x20AC.
      static constexpr std::uint32_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
      code = p[0] & kLeadMask[charBytes];
      for (int i = 1; i < charBytes; ++i) code = (code << 6) | (p[i] & 0x3F);
      bytes = units = charBytes;
      break;
    }
    case CharFormat_Utf16LE:
    case CharFormat_Utf16BE: {
      const bool be = format == CharFormat_Utf16BE;
      const std::uint32_t first = ReadU16(p, be);
      if (charBytes == 4) {
        const std::uint32_t second = ReadU16(p + 2, be);
        // Undoes the split made by PutCharCodeCore: 0xD83D 0xDE00 gives 0xF600 + 0x10000 =
        // 0x1F600.
        code = (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
      } else {
        code = first;
      }
      bytes = charBytes;
      units = charBytes / 2;
      break;
    }
    case CharFormat_Utf32LE:
    case CharFormat_Utf32BE:
      code = ReadU32(p, format == CharFormat_Utf32BE);
      bytes = 4;
      units = 1;
      break;
    default:
      break;
  }
  if (byteCount) *byteCount = bytes;
  // Added, not assigned, so one counter can run through a whole string; the caller must start it.
  // The early returns above leave it alone.
  if (unitCounter) *unitCounter += units;
  return code;
}

std::uint32_t Char_GetCharCode(const void* text, CharCodeFormat format, int* byteCount) {
  return Char_GetCharCodeCounted(text, format, byteCount, nullptr);
}

// No limit is checked, so the destination must have room for the longest encoding: 6 bytes in
// UTF-8, 4 in the other formats.
int Char_PutCharCode(std::uint32_t code, CharCodeFormat format, void* destination) {
  return PutCharCodeCore(code, format, destination, 0, false);
}

int Char_PutCharCodeBounded(std::uint32_t code, CharCodeFormat format, void* destination, std::size_t size) {
  return PutCharCodeCore(code, format, destination, size, true);
}

// ---- Code-page tables ----------------------------------------------------------------

bool Char_IsTableFormat(CharCodeFormat format) { return TableIndex(format) >= 0; }

int CallMultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* source,
                            int sourceLength, char16_t* destination, int destinationLength) {
  WinAPI_EnsureLoaded();
  // 0 is also what the system function returns on failure, so callers need only one test.
  if (WinAPIData.MultiByteToWideCharFunc == nullptr) return 0;
  return WinAPIData.MultiByteToWideCharFunc(codePage, flags, source, sourceLength, destination, destinationLength);
}

// Asks the system to decode each possible code as a tiny string and records the answer in both
// directions. Formats without tables and tables already built return at once, so callers may pass
// any format.
void Char_BuildCodePageTable(CharCodeFormat format) {
  const int index = TableIndex(format);
  if (index < 0 || g_tableBuilt[index]) return;
  std::uint16_t* toUnicode = g_toUnicode[index];
  std::uint16_t* fromUnicode = g_fromUnicode[index];
  // The other table formats carry their code page number as their value. 32764 is the library's
  // own number, so it starts from 1252 and is patched after the loop.
  const std::uint32_t codePage = format == CharFormat_Latin9 ? 1252u : static_cast<std::uint32_t>(format);
  const bool singleByte = format == CharFormat_Western || format == CharFormat_Latin9;
  const std::uint32_t lastCode = singleByte ? 0xFF : 0xFFFF;
  for (std::uint32_t code = 0; code <= lastCode; ++code) {
    char bytes[3];
    if (code < 256) {
      bytes[0] = static_cast<char>(code);
      bytes[1] = 0;
    } else {
      const std::uint32_t lead = code >> 8;
      const bool isLead = format == CharFormat_ShiftJis ? IsShiftJisLeadByte(lead) : lead >= 0x80;
      if (!isLead) {
        // With the loop's increment this lands on the next first byte: 0x0100 becomes 0x01FF, then
        // 0x0200.
        code |= 0xFF;  // skip the rest of this first byte's codes
        continue;
      }
      // A zero second byte ends the string after the first byte: the code
      // then takes what the system reads for that byte alone, if anything.
      bytes[0] = static_cast<char>(lead);
      bytes[1] = static_cast<char>(code & 0xFF);
      bytes[2] = 0;
    }
    char16_t out[8];
    // Every code the system reads gets the first unit it gives. In 936, 949
    // and 950 the system reads 0x80 and 0xFF as characters of their own, so
    // "0x80 0x41" gives two; the code still takes the first one, because
    // our own reader treats both bytes as first bytes of two-byte codes:
    // only such a code can carry that character through a round trip.
    const int written = CallMultiByteToWideChar(codePage, standin::MB_ERR_INVALID_CHARS, bytes, -1, out, 8);
    // The flag makes the system refuse undefined codes instead of substituting a character, so
    // their entries stay 0. The count includes the terminator, because the source length is -1.
    if (written > 0) {
      toUnicode[code] = out[0];
      // Codes are tried in rising order, so when several read as the same unit the highest one
      // stays. This lets a two-byte code replace the single byte 0x80, as the round trip described
      // above needs.
      fromUnicode[out[0]] = static_cast<std::uint16_t>(code);
    }
  }
  // Must follow the loop, since it overwrites entries of 1252. The euro sign, 0x20AC, is at 0x80
  // there; its reverse entry now becomes 0xA4.
  if (format == CharFormat_Latin9) {
    static constexpr std::uint16_t kLatin9[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161},
                                                    {0xB4, 0x017D}, {0xB8, 0x017E}, {0xBC, 0x0152},
                                                    {0xBD, 0x0153}, {0xBE, 0x0178}};
    for (const auto& pair : kLatin9) {
      toUnicode[pair[0]] = pair[1];
      fromUnicode[pair[1]] = pair[0];
    }
  }
  g_tableBuilt[index] = true;
}

bool Char_IsCodePageTableBuilt(CharCodeFormat format) {
  const int index = TableIndex(format);
  return index >= 0 && g_tableBuilt[index];
}

// Does not build the table: until Char_BuildCodePageTable has run for the format, the entries are
// all 0. The pointer is to static storage, not to be freed.
const std::uint16_t* Char_GetToUnicodeTable(CharCodeFormat format) {
  const int index = TableIndex(format);
  return index >= 0 ? g_toUnicode[index] : nullptr;
}

const std::uint16_t* Char_GetFromUnicodeTable(CharCodeFormat format) {
  const int index = TableIndex(format);
  return index >= 0 ? g_fromUnicode[index] : nullptr;
}

// Table formats are converted by way of Unicode. The euro sign from 1252 to 32764: 0x80 gives
// 0x20AC, which gives 0xA4.
std::uint32_t Char_ConvertCharCode(std::uint32_t code, CharCodeFormat fromFormat, CharCodeFormat toFormat) {
  Char_BuildCodePageTable(fromFormat);
  Char_BuildCodePageTable(toFormat);
  if (fromFormat == toFormat) return code;
  if (fromFormat == CharFormat_SingleByte) return code;
  const int fromIndex = TableIndex(fromFormat);
  const int toIndex = TableIndex(toFormat);
  if (fromIndex >= 0) {
    if (toFormat == CharFormat_SingleByte) return code <= 0xFF ? code : 0;
    // Keeps the index inside the 65536-entry row.
    if (code > 0xFFFF) return 0;
    const std::uint32_t unicode = g_toUnicode[fromIndex][code];
    if (toIndex >= 0) return g_fromUnicode[toIndex][unicode];
    return IsUnicodeFormat(toFormat) ? unicode : 0;
  }
  if (IsUnicodeFormat(fromFormat)) {
    // The tables cover code points up to 0xFFFF only, so 0x1F600, for one, has no counterpart in a
    // code page.
    if (toIndex >= 0) return code > 0xFFFF ? 0 : g_fromUnicode[toIndex][code];
    if (IsUnicodeFormat(toFormat)) return code;
    if (toFormat == CharFormat_SingleByte) return code <= 0xFF ? code : 0;
    return 0;
  }
  return 0;
}

// ---- Character-wise string operations -----------------------------------------------------

int Char_CountChars(const void* text, CharCodeFormat format) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  int count = 0;
  for (;;) {
    int bytes = 0;
    // An unknown format also decodes to 0, so it counts no characters.
    if (Char_GetCharCodeCounted(p, format, &bytes, nullptr) == 0) return count;
    p += bytes;
    ++count;
  }
}

const void* Char_GetCharPointer(const void* text, CharCodeFormat format, int index) {
  // The format is tested here because index 0 returns the text without decoding anything.
  if (index < 0 || Char_GetUnitSize(format) < 0) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(text);
  // Only the characters before the index are decoded. In "AB", index 2 therefore gives the
  // terminator, while index 3 has to step over it and gives null.
  for (int i = 0; i < index; ++i) {
    int bytes = 0;
    if (Char_GetCharCodeCounted(p, format, &bytes, nullptr) == 0) return nullptr;
    p += bytes;
  }
  return p;
}

void* Char_GetCharPointer(void* text, CharCodeFormat format, int index) {
  // The cast to const void* selects the other overload; without it this one would call itself.
  return const_cast<void*>(Char_GetCharPointer(static_cast<const void*>(text), format, index));
}

std::size_t Char_StringToCodeArray(const void* text, CharCodeFormat format, std::uint32_t* codes) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  std::size_t count = 0;
  for (;;) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCodeCounted(p, format, &bytes, nullptr);
    if (code == 0) break;
    // `codes` has no size limit here. A first call with null gives the bytes to allocate: 12 for
    // two characters.
    if (codes) codes[count] = code;
    ++count;
    p += bytes;
  }
  if (codes) codes[count] = 0;
  return (count + 1) * 4;
}

// ---- Current formats ------------------------------------------------------------------------

void Char_SetDefaultFormat() {
  // A character set chosen earlier, by the program or by a previous run of this function, is kept.
  if (g_charSetId != 0) return;
  SetWideCharCodeFormat(CharFormat_Utf16LE);
  switch (CallGetOEMCP()) {
    case 936: SetCharSetId(CharSet_Gbk); g_charFormat = CharFormat_Gbk; break;
    case 949: SetCharSetId(CharSet_Korean); g_charFormat = CharFormat_Korean; break;
    case 950: SetCharSetId(CharSet_Big5); g_charFormat = CharFormat_Big5; break;
    case 1252: SetCharSetId(CharSet_Western); g_charFormat = CharFormat_Western; break;
    case 32764: SetCharSetId(CharSet_Latin9); g_charFormat = CharFormat_Latin9; break;
    // Also taken when the code page is 0, because the procedure is absent, or is one with no case
    // here, such as 437.
    default: SetCharSetId(CharSet_ShiftJis); g_charFormat = CharFormat_ShiftJis; break;
  }
}

int SetCharCodeFormat(CharCodeFormat format) {
  SetCharCodeFormatCore(format);
  return 0;
}

// Keeps the character set in step with the format, so later calls of Char_SetDefaultFormat do not
// override this choice.
void SetCharCodeFormatCore(CharCodeFormat format) {
  g_charFormat = format;
  switch (format) {
    case CharFormat_Gbk: g_charSetId = CharSet_Gbk; break;
    case CharFormat_Korean: g_charSetId = CharSet_Korean; break;
    case CharFormat_Big5: g_charSetId = CharSet_Big5; break;
    case CharFormat_Western: g_charSetId = CharSet_Western; break;
    case CharFormat_Latin9: g_charSetId = CharSet_Latin9; break;
    case CharFormat_Utf8: g_charSetId = CharSet_Utf8; break;
    case CharFormat_ShiftJis: g_charSetId = CharSet_ShiftJis; break;
    default:
      // UTF-16, UTF-32 and single-byte formats have no character set of their own: they keep the
      // current one, or take Shift-JIS when none is chosen.
      if (g_charSetId == 0) g_charSetId = CharSet_ShiftJis;
      break;
  }
  // Needed here because the id is now non-zero: Char_SetDefaultFormat would return early and leave
  // the wide format at 0.
  if (g_wideFormat == 0) g_wideFormat = CharFormat_Utf16LE;
}

void SetCharSetId(int id) { g_charSetId = id; }

void SetWideCharCodeFormat(CharCodeFormat format) { g_wideFormat = format; }

int GetCharSetId() { return g_charSetId; }

CharCodeFormat GetCharCodeFormat() {
  if (g_charFormat == 0) Char_SetDefaultFormat();
  return g_charFormat;
}

CharCodeFormat GetWideCharCodeFormat() {
  if (g_wideFormat == 0) Char_SetDefaultFormat();
  return g_wideFormat;
}

void Char_ResetForTests() {
  g_charFormat = 0;
  g_wideFormat = 0;
  g_charSetId = 0;
  for (int i = 0; i < kTableCount; ++i) {
    // Tables not built are still zero and are skipped. Built ones must be cleared, because a new
    // build writes only the codes the system can read and would leave old entries in place.
    if (g_tableBuilt[i]) {
      std::memset(g_toUnicode[i], 0, sizeof g_toUnicode[i]);
      std::memset(g_fromUnicode[i], 0, sizeof g_fromUnicode[i]);
      g_tableBuilt[i] = false;
    }
  }
}

}  // namespace GameLib
