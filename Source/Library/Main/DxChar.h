// Character-code formats of the library: reading and writing one character
// in every format, the tables mapping the old multibyte code pages to and from
// Unicode, the current formats of the process, whole-string conversion, and
// string functions that know the format.
//
// A string is a run of units ended by a zero unit, each unit 1, 2 or 4 bytes
// wide as its format says. Buffer sizes are given in bytes; how many
// characters to copy or compare is given in units.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameLib {

// The encoding of a string.
using CharCodeFormat = std::int32_t;

inline constexpr CharCodeFormat CharFormat_ShiftJis = 932;       // Shift-JIS (code page 932)
inline constexpr CharCodeFormat CharFormat_Gbk = 936;            // GBK (code page 936)
inline constexpr CharCodeFormat CharFormat_Korean = 949;         // Unified Hangul (code page 949)
inline constexpr CharCodeFormat CharFormat_Big5 = 950;           // Big5 (code page 950)
inline constexpr CharCodeFormat CharFormat_Western = 1252;       // code page 1252
inline constexpr CharCodeFormat CharFormat_Utf16LE = 1200;
inline constexpr CharCodeFormat CharFormat_Utf16BE = 1201;
inline constexpr CharCodeFormat CharFormat_Latin9 = 32764;       // 1252 with eight Latin-9 characters
inline constexpr CharCodeFormat CharFormat_SingleByte = 32765;   // byte value = character code
inline constexpr CharCodeFormat CharFormat_Utf32LE = 32766;
inline constexpr CharCodeFormat CharFormat_Utf32BE = 32767;
inline constexpr CharCodeFormat CharFormat_Utf8 = 65001;

// Font character sets that go with the char-string format (GetCharSetId).
inline constexpr int CharSet_ShiftJis = 1;
inline constexpr int CharSet_Korean = 2;
inline constexpr int CharSet_Big5 = 3;
inline constexpr int CharSet_Gbk = 4;
inline constexpr int CharSet_Western = 5;
inline constexpr int CharSet_Latin9 = 6;
inline constexpr int CharSet_Utf8 = 7;

// ---- One character -----------------------------------------------------------

// 1, 2 or 4; -1 for an unknown format.
int Char_GetUnitSize(CharCodeFormat format);
// Bytes of the character at `text`, decided by its first unit alone (the
// terminator counts as a one-unit character). An invalid first unit, or a
// format the library does not know, gives -1.
int Char_GetCharBytes(const void* text, CharCodeFormat format);
// The same with the arguments swapped.
int GetCharByteCount(CharCodeFormat format, const void* text);

// Decodes the character at `text` into its character code. At a terminator:
// 0 with *byteCount = unit size. Invalid first unit or unknown format: 0 with
// *byteCount = 0. Otherwise *byteCount is the character's size and
// *unitCounter grows by the units consumed. A character cut short by the
// terminator (a multibyte first unit or a high surrogate directly before it)
// counts as an invalid first unit, so decoding never reads past the end of
// a string. Both out pointers may be null.
std::uint32_t Char_GetCharCodeCounted(const void* text, CharCodeFormat format, int* byteCount,
                                      int* unitCounter);
std::uint32_t Char_GetCharCode(const void* text, CharCodeFormat format, int* byteCount);

// Encodes one character code; returns the bytes written (0 when the format
// cannot encode it). With a null destination only the size is computed.
// Code 0 writes one terminator.
int Char_PutCharCode(std::uint32_t code, CharCodeFormat format, void* destination);
// The same, returning 0 when the encoding needs more than `size` bytes
// (checked with or without a destination).
int Char_PutCharCodeBounded(std::uint32_t code, CharCodeFormat format, void* destination,
                            std::size_t size);

// The character code in `toFormat` of `code` in `fromFormat`; 0 when the
// target has no such character. Builds the code-page tables it needs.
std::uint32_t Char_ConvertCharCode(std::uint32_t code, CharCodeFormat fromFormat, CharCodeFormat toFormat);

// ---- Character-wise string operations ------------------------------------------

// The number of characters up to the terminator, or up to the first invalid unit.
int Char_CountChars(const void* text, CharCodeFormat format);
// The character with 0-based `index`; index == character count gives the
// terminator; null when the string is shorter or an invalid unit comes first.
const void* Char_GetCharPointer(const void* text, CharCodeFormat format, int index);
void* Char_GetCharPointer(void* text, CharCodeFormat format, int index);
// Writes the character codes as 32-bit values plus a closing 0 into `codes`
// (may be null) and returns the byte size of that array, 4 * (chars + 1).
// The walk ends at the terminator, at a unit that starts no valid character,
// or where a character decodes to 0.
std::size_t Char_StringToCodeArray(const void* text, CharCodeFormat format, std::uint32_t* codes);

// ---- Code-page tables ------------------------------------------------------------

// Formats with a table: 932, 936, 949, 950, 1252, and 32764.
bool Char_IsTableFormat(CharCodeFormat format);
// Fills the two tables of a table format from the system's conversion, once.
void Char_BuildCodePageTable(CharCodeFormat format);
bool Char_IsCodePageTableBuilt(CharCodeFormat format);
// The tables of a table format (null for other formats): character code to
// UTF-16 unit, and code point 0-0xFFFF to character code; 0 = no character.
const std::uint16_t* Char_GetToUnicodeTable(CharCodeFormat format);
const std::uint16_t* Char_GetFromUnicodeTable(CharCodeFormat format);

// The one place the library asks the system to decode a multibyte string;
// same arguments and result as MultiByteToWideChar.
int CallMultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* source,
                            int sourceLength, char16_t* destination, int destinationLength);

// ---- Current formats ----------------------------------------------------------------

// Chooses the formats from the system's OEM code page unless a character set
// is already chosen; the wide format becomes 1200.
void Char_SetDefaultFormat();
// Sets the char-string format; returns 0.
int SetCharCodeFormat(CharCodeFormat format);
void SetCharCodeFormatCore(CharCodeFormat format);
void SetCharSetId(int id);
void SetWideCharCodeFormat(CharCodeFormat format);
int GetCharSetId();
// The current char-string and wide formats, chosen by Char_SetDefaultFormat
// first when not yet set.
CharCodeFormat GetCharCodeFormat();
CharCodeFormat GetWideCharCodeFormat();
// Forgets the current formats and every built code-page table. For tests.
void Char_ResetForTests();

// ---- String conversion -----------------------------------------------------------------

// Converts a zero-terminated string. sourceLength < 0 converts up to the
// terminator, otherwise it limits the source units read (a character that
// starts inside the limit is converted whole). destination may be null: then
// the result is the size the whole conversion needs. Result: bytes written,
// terminator included; 0 when the destination cannot hold one terminator or
// the destination format is unknown; -1 when both formats are equal and
// unknown. Characters the target cannot hold are dropped; invalid input ends
// the conversion; a non-zero result always leaves a terminated destination.
int Char_ConvertString(const void* source, std::int32_t sourceLength, CharCodeFormat sourceFormat,
                       void* destination, std::size_t destinationSize, CharCodeFormat destinationFormat);

// ---- Format-aware string functions -------------------------------------------------------

int Char_StrLength(CharCodeFormat format, const void* text);  // units before the terminator
void Char_StrCopy(CharCodeFormat format, void* destination, const void* source);
void Char_StrCopySafe(CharCodeFormat format, void* destination, std::size_t destinationSize,
                      const void* source);
void Char_StrConcat(CharCodeFormat format, void* destination, const void* source);
void Char_StrConcatSafe(CharCodeFormat format, void* destination, std::size_t destinationSize,
                        const void* source);
void Char_StrCopyN(CharCodeFormat format, void* destination, const void* source, int count);
void Char_StrCopyNSafe(CharCodeFormat format, void* destination, std::size_t destinationSize,
                       const void* source, int count);
int Char_StrCompare(CharCodeFormat format, const void* a, const void* b);
int Char_StrCompareN(CharCodeFormat format, const void* a, const void* b, int count);
int Char_StrCompareAscii(CharCodeFormat format, const void* a, const char* b);
int Char_StrCompareNoCase(CharCodeFormat format, const void* a, const void* b);
const void* Char_StrFind(CharCodeFormat format, const void* haystack, const void* needle);
void* Char_StrFind(CharCodeFormat format, void* haystack, const void* needle);
const void* Char_StrFindChar(CharCodeFormat format, const void* text, std::uint32_t code);
void* Char_StrFindChar(CharCodeFormat format, void* text, std::uint32_t code);
void* Char_StrToLower(CharCodeFormat format, void* text);
void* Char_StrToUpper(CharCodeFormat format, void* text);
std::int32_t Char_StrToInt(CharCodeFormat format, const void* text);
std::int64_t Char_StrToInt64(CharCodeFormat format, const void* text);
// Writes `value` in `radix` (2-36) with digits 0-9 a-z; returns the buffer.
void* Char_IntToStr(CharCodeFormat format, std::int32_t value, void* buffer, int radix);

}  // namespace GameLib
