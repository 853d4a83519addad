// Every two-byte code of the double-byte pages and every byte of 1252
// through the library's conversion, compared with ICU's Windows converters.
// The few single bytes where the Windows pages differ from ICU are pinned in
// the stand-in's own tests; they are not part of these sweeps. Nor are the
// codes of 936, 949 and 950 that start with 0x80 or 0xFF: the system reads
// those bytes as characters of their own, so such a code gives the first of
// two characters (pinned in the character-format tests).
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>

#include "DxChar.h"

namespace {

using namespace GameLib;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenStrict(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  EXPECT_TRUE(U_SUCCESS(status)) << name;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return c;
}

// ICU's decoding of `length` bytes, or an empty text when they are not
// exactly one character.
std::u16string IcuOneChar(UConverter* c, const char* bytes, int length) {
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  const int n = ucnv_toUChars(c, out, 8, bytes, length, &status);
  if (U_FAILURE(status) || n != 1) return u"";
  return std::u16string(1, out[0]);
}

std::u16string LibraryToUtf16(const char* bytes, CharCodeFormat format) {
  char16_t out[8];
  const int n = Char_ConvertString(bytes, -1, format, out, sizeof out, CharFormat_Utf16LE);
  return std::u16string(out, n > 0 ? n / 2 - 1 : 0);
}

bool LeadIsACharacterAlone(CharCodeFormat format, unsigned lead) {
  return format != 932 && (lead == 0x80 || lead == 0xFF);
}

struct Page {
  CharCodeFormat format;
  const char* icuName;
};

const Page kDoubleBytePages[] = {
    {932, "ibm-943_P15A-2003"},
    {936, "windows-936-2000"},
    {949, "windows-949-2000"},
    {950, "windows-950-2000"},
};

TEST(CharSweep, EveryTwoByteCodeDecodesAsIcu) {
  for (const Page& page : kDoubleBytePages) {
    const Converter icu = OpenStrict(page.icuName);
    int mismatches = 0;
    for (unsigned lead = 0x80; lead < 0x100; ++lead) {
      const char probe[2] = {static_cast<char>(lead), 0};
      if (Char_GetCharBytes(probe, page.format) != 2 || LeadIsACharacterAlone(page.format, lead)) continue;
      for (unsigned trail = 1; trail < 0x100; ++trail) {
        const char bytes[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
        const std::u16string expected = IcuOneChar(icu.get(), bytes, 2);
        const std::u16string actual = LibraryToUtf16(bytes, page.format);
        if (actual != expected && ++mismatches <= 5) {
          ADD_FAILURE() << page.format << " code " << std::hex << (lead << 8 | trail) << ": library "
                        << (actual.empty() ? 0 : int(actual[0])) << ", ICU "
                        << (expected.empty() ? 0 : int(expected[0]));
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << page.format;
  }
}

// Every code point that ICU maps both ways comes back from the library's
// encoding unchanged (of several codes for one character the library keeps
// the highest, so the bytes may differ from ICU's choice).
TEST(CharSweep, EveryMappedCodePointRoundTrips) {
  for (const Page& page : kDoubleBytePages) {
    const Converter icu = OpenStrict(page.icuName);
    int mismatches = 0;
    for (std::uint32_t u = 1; u < 0x10000; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      const UChar unit = static_cast<UChar>(u);
      char icuBytes[8];
      UErrorCode status = U_ZERO_ERROR;
      const int n = ucnv_fromUChars(icu.get(), icuBytes, sizeof icuBytes, &unit, 1, &status);
      if (U_FAILURE(status) || n < 1) continue;
      if (IcuOneChar(icu.get(), icuBytes, n) != std::u16string(1, unit)) continue;  // one-way in ICU
      const char16_t text[2] = {static_cast<char16_t>(u), 0};
      char bytes[8];
      const int written = Char_ConvertString(text, -1, CharFormat_Utf16LE, bytes, sizeof bytes, page.format);
      if (written == 3 && LeadIsACharacterAlone(page.format, static_cast<unsigned char>(bytes[0]))) continue;
      const std::u16string back = written >= 2 ? IcuOneChar(icu.get(), bytes, written - 1) : u"";
      if (back != std::u16string(1, static_cast<char16_t>(u)) && ++mismatches <= 5) {
        ADD_FAILURE() << page.format << " U+" << std::hex << u << " encoded in " << std::dec << written - 1
                      << " bytes";
      }
    }
    EXPECT_EQ(mismatches, 0) << page.format;
  }
}

TEST(CharSweep, EveryByteOfWesternPages) {
  const Converter icu = OpenStrict("ibm-5348_P100-1997");
  const std::uint16_t latin9[][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                     {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
  for (unsigned b = 1; b < 0x100; ++b) {
    const char bytes[2] = {static_cast<char>(b), 0};
    const std::u16string expected = IcuOneChar(icu.get(), bytes, 1);
    EXPECT_EQ(LibraryToUtf16(bytes, CharFormat_Western), expected) << std::hex << b;
    std::u16string expected9 = expected;
    for (const auto& pair : latin9) {
      if (pair[0] == b) expected9 = std::u16string(1, static_cast<char16_t>(pair[1]));
    }
    EXPECT_EQ(LibraryToUtf16(bytes, CharFormat_Latin9), expected9) << std::hex << b;
    // And back: the byte is the 1252 code of its character.
    const char16_t wide[2] = {expected[0], 0};
    char back[4];
    ASSERT_EQ(Char_ConvertString(wide, -1, CharFormat_Utf16LE, back, sizeof back, CharFormat_Western), 2);
    EXPECT_EQ(static_cast<unsigned char>(back[0]), b);
  }
}

}  // namespace
