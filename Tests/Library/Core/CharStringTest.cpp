// The format-aware string functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CharTestUtil.h"
#include "DxChar.h"

namespace {

using namespace GameLib;
using chartest::Hex;

// Lengths are in units, so one kana is 3 in UTF-8 and one surrogate pair is 2 in UTF-16. An
// unknown format gives 0.
TEST(CharString, LengthCountsUnits) {
  EXPECT_EQ(Char_StrLength(65001, "\xE3\x81\x82"), 3);
  EXPECT_EQ(Char_StrLength(1200, u"\U0001F600"), 2);
  const char32_t wide[] = U"ab";
  EXPECT_EQ(Char_StrLength(32766, wide), 2);
  EXPECT_EQ(Char_StrLength(777, "abc"), 0);
}

TEST(CharString, SafeCopiesStayInsideTheBuffer) {
  // UTF-16 into 4 bytes: one unit and the terminator.
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  // Sizes are in bytes, not units: 4 bytes are two UTF-16 units, one of them for the terminator.
  // The rest of the buffer is not padded.
  Char_StrCopySafe(1200, wide, 4, u"abc");
  EXPECT_EQ(std::u16string(wide), u"a");
  EXPECT_EQ(wide[2], u'x');
  // An odd size holds only whole units.
  char16_t odd[4] = {u'x', u'x', u'x', u'x'};
  Char_StrCopySafe(1200, odd, 5, u"abc");
  EXPECT_EQ(std::u16string(odd), u"a");
  EXPECT_EQ(odd[2], u'x');
  // Smaller than one unit writes nothing.
  char narrow[4] = "zzz";
  Char_StrCopySafe(1200, narrow, 1, u"abc");
  EXPECT_STREQ(narrow, "zzz");
  Char_StrCopySafe(65001, narrow, 4, "abcdef");
  EXPECT_STREQ(narrow, "abc");

  // A cut never leaves part of a character: the UTF-8 bytes of a kana, a
  // UTF-16 pair and a Shift-JIS double-byte character go whole or not at all.
  char kana[8];
  // Of the 4 bytes one is for the terminator, so after 'a' only two are left for a kana of three,
  // and it is dropped whole. One more byte lets it in.
  Char_StrCopySafe(65001, kana, 4, "a\xE3\x81\x82");
  EXPECT_STREQ(kana, "a");
  Char_StrCopySafe(65001, kana, 5, "a\xE3\x81\x82");
  EXPECT_STREQ(kana, "a\xE3\x81\x82");
  char16_t pair[4];
  Char_StrCopySafe(1200, pair, 4, u"\U0001F600");
  EXPECT_EQ(std::u16string(pair), u"");
  char sjis[4];
  Char_StrCopySafe(932, sjis, 3, "a\x82\xA0");
  EXPECT_STREQ(sjis, "a");
  char joined[6] = "ab";
  // The size is that of the whole buffer, not of the space left: 2 bytes present, 3 added and the
  // terminator make exactly 6.
  Char_StrConcatSafe(65001, joined, 6, "\xE3\x81\x82");
  EXPECT_STREQ(joined, "ab\xE3\x81\x82");
  char tight[5] = "ab";
  Char_StrConcatSafe(65001, tight, 5, "\xE3\x81\x82");
  EXPECT_STREQ(tight, "ab");

  char full[6] = "abcd";
  Char_StrConcatSafe(65001, full, 5, "xy");  // already fills size minus one unit
  EXPECT_STREQ(full, "abcd");
  char room[8] = "ab";
  Char_StrConcatSafe(65001, room, 6, "xyz1");
  EXPECT_STREQ(room, "abxyz");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  Char_StrConcatSafe(65001, unterminated, 4, "x");  // no terminator inside: left alone
  EXPECT_EQ(std::string(unterminated, 4), "abcd");

  char16_t cat[8] = u"ab";
  // This form takes no size, so the caller has to provide room for both texts and the terminator.
  Char_StrConcat(1200, cat, u"cd");
  EXPECT_EQ(std::u16string(cat), u"abcd");
  char copy[8];
  Char_StrCopy(65001, copy, "hello");
  EXPECT_STREQ(copy, "hello");
}

TEST(CharString, CopyNPadsOrLeavesUnterminated) {
  char16_t padded[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  // The count is in units: two are copied and three filled with 0, and the sixth stays. Comparing
  // by length keeps the zeros from ending the text early.
  Char_StrCopyN(1200, padded, u"ab", 5);
  EXPECT_EQ(std::u16string(padded, 6), std::u16string(u"ab\0\0\0x", 6));
  char exact[4] = {'x', 'x', 'x', 'x'};
  Char_StrCopyN(65001, exact, "abc", 3);
  EXPECT_EQ(std::string(exact, 4), "abcx");
  char untouched[4] = {'x', 'x', 'x', 'x'};
  Char_StrCopyN(65001, untouched, "abc", 0);
  EXPECT_EQ(std::string(untouched, 4), "xxxx");
  // The safe form limits n to the buffer.
  char16_t limited[3] = {u'x', u'x', u'x'};
  // The size is in bytes but the count in units, so 10 is cut to the two units that 4 bytes hold.
  // No terminator is added when the text fills them.
  Char_StrCopyNSafe(1200, limited, 4, u"abcdef", 10);
  EXPECT_EQ(std::u16string(limited, 3), u"abx");
}

TEST(CharString, CompareUnitsAndAscii) {
  const struct {
    CharCodeFormat format;
    const void* a;
    const void* b;
    int result;
  } cases[] = {
      {65001, "abc", "abc", 0},   {65001, "abc", "abd", -1},       {65001, "ab", "abc", -1},
      {65001, "\xE3", "a", 1},    // bytes compare unsigned
      {1200, u"\uFF01", u"a", 1}, {1200, u"a", u"ab", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Char_StrCompare(c.format, c.a, c.b), c.result);
  EXPECT_EQ(Char_StrCompareN(65001, "abcx", "abcy", 3), 0);
  EXPECT_EQ(Char_StrCompareN(65001, "abcx", "abcy", 4), -1);
  // The comparison ends at the terminators, so a count longer than both texts does no harm.
  EXPECT_EQ(Char_StrCompareN(1200, u"ab", u"ab", 10), 0);
  EXPECT_EQ(Char_StrCompareAscii(1200, u"abc", "abc"), 0);
  // FF is compared as 255, below 0x100. Cutting the unit to a byte, or extending the sign of FF,
  // would turn the result round.
  EXPECT_EQ(Char_StrCompareAscii(1200, u"ab\u0100", "ab\xFF"), 1);
  EXPECT_EQ(Char_StrCompareAscii(32766, U"ab", "abc"), -1);
}

// A text compares the same in either byte order of UTF-16 and UTF-32: the
// units are read in the format's own order before they are compared.
TEST(CharString, BigEndianFormsCompareAsTheirLittleEndianTwins) {
  // U+0100 shows a wrong byte order at once: 0100 is above 0061, the unit of 'a', but with the
  // bytes swapped 0001 is below 6100.
  const char16_t* texts[] = {u"a", u"abc", u"abd", u"ab", u"\u3042", u"\uFF01", u"\u0100x", u""};
  auto big16 = [](const char16_t* text) {
    std::string out;
    for (const char16_t* p = text;; ++p) {
      out += static_cast<char>(*p >> 8);
      out += static_cast<char>(*p & 0xFF);
      // The check comes after the append, so the text carries its own terminator of two zero
      // bytes.
      if (*p == 0) return out;
    }
  };
  auto big32 = [](const char16_t* text) {
    std::string out;
    for (const char16_t* p = text;; ++p) {
      // The upper two bytes are 0 because no text here has a surrogate, so each UTF-16 unit is a
      // whole code point.
      out += std::string(2, '\0') + static_cast<char>(*p >> 8) + static_cast<char>(*p & 0xFF);
      if (*p == 0) return out;
    }
  };
  for (const char16_t* a : texts) {
    for (const char16_t* b : texts) {
      const int little = Char_StrCompare(1200, a, b);
      // The strings are temporaries that live until the end of the full expression, so their data
      // outlasts the call.
      EXPECT_EQ(Char_StrCompare(1201, big16(a).data(), big16(b).data()), little);
      EXPECT_EQ(Char_StrCompare(32767, big32(a).data(), big32(b).data()), little);
      EXPECT_EQ(Char_StrCompareN(1201, big16(a).data(), big16(b).data(), 2), Char_StrCompareN(1200, a, b, 2));
    }
  }
  EXPECT_EQ(Char_StrCompareAscii(1201, big16(u"abc").data(), "abc"), 0);
  EXPECT_EQ(Char_StrCompareAscii(32767, big32(u"ab").data(), "abc"), -1);
  EXPECT_EQ(Char_StrCompareAscii(1201, big16(u"ab\u0100").data(), "ab\xFF"), 1);
}

TEST(CharString, CompareNoCase) {
  const struct {
    CharCodeFormat format;
    std::string a, b;
    int result;
  } cases[] = {
      {65001, "abc", "ABD", -1},
      {65001, "ABC", "abc", 0},
      {65001, "a", "_", -1},             // 'a' compares as 'A', below '_'
      {65001, "abc", "ab", 1},
      {932, Hex("41"), Hex("82 A0"), -1},  // one byte against two: fewer bytes first
      {932, Hex("82 A0"), Hex("41"), 1},
      {932, Hex("82 A1"), Hex("82 A0"), 1},
      {65001, "a", "", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Char_StrCompareNoCase(c.format, c.a.c_str(), c.b.c_str()), c.result) << c.a << " / " << c.b;
  }
  // The ß is the same on both sides; only the ASCII letters around it differ in case.
  EXPECT_EQ(Char_StrCompareNoCase(1200, u"Straße", u"STRAßE"), 0);
}

TEST(CharString, FindSubstringsAndCharacters) {
  const char* hay = "abcabd";
  EXPECT_EQ(Char_StrFind(65001, hay, "abd"), hay + 3);
  EXPECT_EQ(Char_StrFind(65001, hay, "abe"), nullptr);
  EXPECT_EQ(Char_StrFind(65001, hay, ""), hay);
  // An empty needle is found at the start of a text, but not in an empty text.
  EXPECT_EQ(Char_StrFind(65001, "", ""), nullptr);
  const char16_t* wide = u"xx\u3042y";
  EXPECT_EQ(Char_StrFind(1200, wide, u"\u3042y"), wide + 2);

  // 0x95 0x5C is one Shift-JIS character: its second byte is not a '\'.
  const std::string sjis = Hex("95 5C 41 5C") + '\0';
  EXPECT_EQ(Char_StrFindChar(932, sjis.c_str(), 0x5C), sjis.c_str() + 3);
  EXPECT_EQ(Char_StrFindChar(932, sjis.c_str(), 0x955C), sjis.c_str());
  // Code 0 does not find the terminator, unlike strchr.
  EXPECT_EQ(Char_StrFindChar(932, sjis.c_str(), 0), nullptr);
  const char16_t* pair = u"a\U0001F600b";
  EXPECT_EQ(Char_StrFindChar(1200, pair, 0x1F600), pair + 1);
  EXPECT_EQ(Char_StrFindChar(1200, pair, 'b'), pair + 3);
  const std::string broken = Hex("41 80 42") + '\0';  // an undecodable byte is stepped over
  EXPECT_EQ(Char_StrFindChar(65001, broken.c_str(), 'B'), broken.c_str() + 2);
}

TEST(CharString, CaseChangeTouchesAsciiLettersOnly) {
  std::string text = "Ab\xEF\xBC\xA1z-" + Hex("82 60");  // full-width A and Shift-JIS full-width A stay
  Char_StrToUpper(65001, text.data());
  // The text ends in Shift-JIS bytes that are not valid UTF-8, so the checks cover only the first
  // six bytes: two letters, the three bytes of the full-width A, and z.
  EXPECT_EQ(text.substr(0, 6), "AB\xEF\xBC\xA1Z");
  Char_StrToLower(65001, text.data());
  EXPECT_EQ(text.substr(0, 6), "ab\xEF\xBC\xA1z");
  std::string sjis = Hex("82 60 41");  // first byte 0x82, second 0x60 is not touched
  Char_StrToLower(932, sjis.data());
  EXPECT_EQ(sjis, Hex("82 60 61"));
  char16_t wide[] = u"aBc\u00E9";
  EXPECT_EQ(Char_StrToUpper(1200, wide), wide);
  // The é stays although it has an upper-case form.
  EXPECT_EQ(std::u16string(wide), u"ABC\u00E9");
}

TEST(CharString, ParsesNumbers) {
  const struct {
    const char* text;
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
    // Texts beyond either end of the range stop at that end.
    std::int32_t value;
  } ints[] = {
      {"  -00000000000012", -12}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
      {"+", 0}, {"-", 0}, {"12abc", 12}, {"\t\n 7", 7}, {"abc", 0}, {"2147483647", 2147483647},
      {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1}, {"+5", 5}, {"", 0},
  };
  for (const auto& c : ints) EXPECT_EQ(Char_StrToInt(65001, c.text), c.value) << c.text;
  EXPECT_EQ(Char_StrToInt(65001, nullptr), 0);
  EXPECT_EQ(Char_StrToInt(1200, u" -42x"), -42);
  // In big-endian UTF-32 the units 34 and 32 are the digits 4 and 2.
  EXPECT_EQ(Char_StrToInt(32767, "\0\0\0\x34\0\0\0\x32\0\0\0\0"), 42);

  // The 64-bit form wraps instead of stopping at the limit. 300 nines are 10^300 - 1, and 10^300
  // is a multiple of 2^64, so -1 is left.
  EXPECT_EQ(Char_StrToInt64(65001, std::string(300, '9').c_str()), -1);
  EXPECT_EQ(Char_StrToInt64(65001, "18446744073709551617"), 1);  // 2^64 + 1 wraps
  EXPECT_EQ(Char_StrToInt64(65001, "-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(Char_StrToInt64(1200, u"  123456789012"), 123456789012);
  // A long text goes through a heap buffer.
  const std::string longText = std::string(2000, ' ') + "-31";
  EXPECT_EQ(Char_StrToInt(65001, longText.c_str()), -31);
  EXPECT_EQ(Char_StrToInt(65001, (std::string(500, '0') + "8").c_str()), 8);  // zeros never saturate
}

TEST(CharString, WritesNumbers) {
  // The longest possible result, the lowest value in radix 2, takes a sign, 32 digits and the
  // terminator, 34 bytes.
  char buffer[40];
  const struct {
    std::int32_t value;
    int radix;
    const char* text;
  } cases[] = {{-255, 16, "-ff"}, {0, 10, "0"}, {35, 36, "z"}, {5, 2, "101"},
               {-2147483647 - 1, 10, "-2147483648"}, {2147483647, 16, "7fffffff"}};
  // A negative value is written as a sign and its magnitude in radix 16 too, so -255 is -ff and
  // not a two's complement pattern. The lowest value is a case of its own, as its magnitude does
  // not fit a signed 32-bit integer.
  for (const auto& c : cases) {
    EXPECT_EQ(Char_IntToStr(65001, c.value, buffer, c.radix), buffer);
    EXPECT_STREQ(buffer, c.text);
  }
  char16_t wide[16];
  Char_IntToStr(1200, -12, wide, 10);
  EXPECT_EQ(std::u16string(wide), u"-12");
  char32_t wider[16];
  Char_IntToStr(32766, 7, wider, 10);
  EXPECT_EQ(std::u32string(wider), U"7");
}

}  // namespace
