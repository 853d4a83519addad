// The print engine: directive parsing, integers, strings, characters,
// floats with their Windows forms, truncation, and every character-code
// format as output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DxMemory.h"
#include "DxPrint.h"

namespace {

using namespace GameLib;

// The narrow engine with UTF-8 format, output and char-string arguments.
template <typename... Args>
std::string Fmt(const char* format, Args... args) {
  char buffer[4096];
  std::memset(buffer, 0x7F, sizeof buffer);
  const int n = Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, sizeof buffer,
                            format, args...);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << format;
  return buffer;
}

struct IntCase {
  const char* format;
  int value;
  const char* expected;
};

TEST(PrintFormat, IntegerDirectives) {
  const IntCase cases[] = {
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%.0d", 0, "0"},  // zero keeps its digit even at precision 0
      {"%d", 0, "0"},
      {"%.3d", 0, "000"},
      {"%#x", 0, "0x0"},  // the prefix is added for zero too
      {"%#X", 255, "0XFF"},
      {"%#o", 8, "010"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%+u", 5, "5"},  // unsigned conversions have no sign
      {"% u", 5, "5"},
      {"%#d", 5, "5"},
      {"%08.3d", 7, "     007"},  // a precision drops the zero-pad flag
      {"%-08d|", 7, "7       |"},
      {"%+05d", 7, "+0007"},
      {"%#08x", 0x1F, "0x00001f"},
      {"%x", -1, "ffffffff"},
      {"%u", -1, "4294967295"},
      {"%o", 511, "777"},
      {"%i", -2147483647 - 1, "-2147483648"},
      {"%hd", 0x18000, "-32768"},  // 'h' keeps 16 bits, sign-extended
      {"%hu", -1, "65535"},
      {"%ld", -7, "-7"},
      {"%I32d", -7, "-7"},
      {"%Id", 9, "9"},
      {"%wd", 9, "9"},
  };
  for (const IntCase& c : cases) EXPECT_EQ(Fmt(c.format, c.value), c.expected) << c.format;
}

TEST(PrintFormat, SixtyFourBitIntegersAndPointersAreReadWhole) {
  EXPECT_EQ(Fmt("%I64d", static_cast<long long>(-9223372036854775807LL - 1)), "-9223372036854775808");
  EXPECT_EQ(Fmt("%lld|%d", 0x100000001LL, 7), "4294967297|7");
  EXPECT_EQ(Fmt("%I64X", 0xFEDCBA9876543210ULL), "FEDCBA9876543210");
  EXPECT_EQ(Fmt("%llu", ~0ULL), "18446744073709551615");
  EXPECT_EQ(Fmt("%p", reinterpret_cast<void*>(0x1234)), "00001234");
  EXPECT_EQ(Fmt("%p|%d", reinterpret_cast<void*>(0x123456789ABCull), 5), "123456789ABC|5");
  EXPECT_EQ(Fmt("%#p", reinterpret_cast<void*>(0xAB)), "0X000000AB");
  // %n takes no argument and prints nothing: the next directive reads the
  // argument that follows.
  EXPECT_EQ(Fmt("ab%n%d", 5, 6), "ab5");
  EXPECT_EQ(Fmt("%d%ln|%hn%d", 1, 2), "1|2");
}

TEST(PrintFormat, StarWidthAndPrecisionTakeInts) {
  EXPECT_EQ(Fmt("%*d|", 5, 42), "   42|");
  EXPECT_EQ(Fmt("%.*d|", 4, 42), "0042|");
  EXPECT_EQ(Fmt("%*.*f|", 8, 2, 3.14159), "    3.14|");
  EXPECT_EQ(Fmt("%*d|", -5, 42), "42|");    // negative width: none
  EXPECT_EQ(Fmt("%.*f|", -1, 1.5), "1.500000|");  // negative precision: none
}

TEST(PrintFormat, MalformedDirectivesPrintAsText) {
  EXPECT_EQ(Fmt("%k"), "k");
  EXPECT_EQ(Fmt("abc%"), "abc");
  EXPECT_EQ(Fmt("%5-d"), "-d");
  EXPECT_EQ(Fmt("%1.2.3d"), ".3d");  // second '.'
  EXPECT_EQ(Fmt("%h5d"), "5d");      // digits after a size letter
  EXPECT_EQ(Fmt("%hld"), "ld");      // a second size letter
  EXPECT_EQ(Fmt("%%d %d", 4), "%d 4");
  EXPECT_EQ(Fmt("a%Zb%d", 6), "ab6");  // Z ends the directive without an argument
}

TEST(PrintFormat, StringsAndCharacters) {
  EXPECT_EQ(Fmt("[%s]", static_cast<const char*>(nullptr)), "[]");
  EXPECT_EQ(Fmt("[%s|%d]", static_cast<const char*>(nullptr), 3), "[|3]");
  EXPECT_EQ(Fmt("[%6s]", "abc"), "[   abc]");
  EXPECT_EQ(Fmt("[%-6s]", "abc"), "[abc   ]");
  EXPECT_EQ(Fmt("[%06s]", "abc"), "[000abc]");
  EXPECT_EQ(Fmt("[%.2s]", "abc"), "[ab]");
  // The precision counts units and takes whole characters only: a
  // three-byte character needs a precision of 3, and the width pads what
  // was taken.
  EXPECT_EQ(Fmt("[%.2s]", "\xE3\x81\x82x"), "[]");
  EXPECT_EQ(Fmt("[%.3s]", "\xE3\x81\x82x"), "[\xE3\x81\x82]");
  EXPECT_EQ(Fmt("[%.4s]", "\xE3\x81\x82x"), "[\xE3\x81\x82x]");
  EXPECT_EQ(Fmt("[%4.2s]", "\xE3\x81\x82x"), "[    ]");
  EXPECT_EQ(Fmt("[%-5.3s]", "\xE3\x81\x82x"), "[\xE3\x81\x82  ]");
  // In UTF-16 output a surrogate pair is one character of two units.
  char16_t wide[16];
  Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, 16, u"[%.1s|%.2s]",
              u"\U0001F600", u"\U0001F600");
  EXPECT_EQ(std::u16string(wide), u"[|\U0001F600]");
  EXPECT_EQ(Fmt("[%c]", 'x'), "[x]");
  EXPECT_EQ(Fmt("[%3c]", 'x'), "[  x]");
  EXPECT_EQ(Fmt("[%-3c]", 'x'), "[x  ]");
  EXPECT_EQ(Fmt("[%03c]", 'x'), "[00x]");
  // %S and %C take the wide format in the narrow engine.
  EXPECT_EQ(Fmt("%S", u"\u3042b"), "\xE3\x81\x82" "b");
  EXPECT_EQ(Fmt("%C", static_cast<int>(u'\u00E9')), "\xC3\xA9");
  // Size letters do not change a string's or character's format: %s and %c
  // stay in the engine's own format, %S and %C in the other. (The narrow
  // strings carry a second zero byte, so that reading one as UTF-16 would
  // stay inside it.)
  EXPECT_EQ(Fmt("%ls|%hs|%ws|%lS|%hS", "ab\0", "cd\0", "ef\0", u"\u3042", u"\u3044"),
            "ab|cd|ef|\xE3\x81\x82|\xE3\x81\x84");
  EXPECT_EQ(Fmt("%lc|%wc|%hC", 'l', 'w', static_cast<int>(u'\u3042')), "l|w|\xE3\x81\x82");
}

// A character of code 0 is written as one zero unit and counted, in every
// output format; the terminator follows it.
TEST(PrintFormat, ACharacterOfCodeZeroWritesItsUnit) {
  char narrow[8];
  std::memset(narrow, 0x7F, sizeof narrow);
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, narrow, 8, "a%cb", 0), 3);
  EXPECT_EQ(std::string(narrow, 4), std::string("a\0b\0", 4));
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, narrow, 8, "%-3c|", 0), 4);
  EXPECT_EQ(std::string(narrow, 5), std::string("\0  |\0", 5));
  char16_t wide[8];
  EXPECT_EQ(Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, 8, u"a%cb%Cc", 0, 0), 5);
  EXPECT_EQ(std::u16string(wide, 6), std::u16string(u"a\0b\0c\0", 6));
  char32_t utf32[4];
  EXPECT_EQ(Char_Format(CharFormat_Utf32LE, 0, CharFormat_Utf8, CharFormat_Utf16LE, utf32, 4, U"%cz", 0), 2);
  EXPECT_EQ(std::u32string(utf32, 3), std::u32string(U"\0z\0", 3));
  // With room for the terminator only, nothing is written.
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, narrow, 1, "%c", 0), 0);
}

TEST(PrintFormat, WideEngineSwapsTheMeaningOfSAndC) {
  char16_t buffer[64];
  int n = Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 64, u"%s/%S/%c/%C/%hs/%lS",
                      u"wide", "\xE3\x81\x82", static_cast<int>(u'\u3044'), 'n', u"hh", "ll\0");
  EXPECT_EQ(std::u16string(buffer), u"wide/\u3042/\u3044/n/hh/ll");
  EXPECT_EQ(n, 16);
  n = Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 64, u"%5d|%-4s|%.1f",
                  -3, u"ab", 2.25);
  EXPECT_EQ(std::u16string(buffer), u"   -3|ab  |2.2");
  EXPECT_EQ(n, 14);
}

TEST(PrintFormat, OutputIsCutAtCharacterBoundariesAndAlwaysTerminated) {
  char buffer[16];
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 4, "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'Z');
  // A two-byte character that does not fit with the terminator is left out.
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 3, "a\xC3\xA9"), 1);
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 3, "%s", "a\xC3\xA9"), 1);
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 6, "%10d", 5), 5);
  EXPECT_STREQ(buffer, "     ");
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 1, "abc"), 0);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'Z';
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 0, "abc"), 0);
  EXPECT_EQ(buffer[0], 'Z');
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, nullptr, 8, "abc"), 0);
  char16_t wide[3];
  EXPECT_EQ(Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, 2, u"\U0001F600"), 0);
  EXPECT_EQ(wide[0], 0);  // the pair needs two units plus the terminator
  EXPECT_EQ(Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, 3, u"\U0001F600"), 2);
}

TEST(PrintFormat, WideStringsAreCutBeforeAPairThatDoesNotFit) {
  char16_t wide[8];
  const auto run = [&](std::int32_t units, const char16_t* text) {
    return Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, units, u"%s", text);
  };
  EXPECT_EQ(run(4, u"abcdef"), 3);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(run(4, u"a\U0001F600b"), 3);
  EXPECT_EQ(std::u16string(wide), u"a\U0001F600");
  EXPECT_EQ(run(3, u"a\U0001F600b"), 1);
  EXPECT_EQ(std::u16string(wide), u"a");
  EXPECT_EQ(run(8, u"\xDC00x"), 2);  // a lone low surrogate is a character of its own
  EXPECT_EQ(std::u16string(wide), u"\xDC00x");
}

TEST(PrintFormat, LongFormatsAreDecodedIntoHeapMemory) {
  const int live = GetMemAllocCount();
  const std::string format = std::string(3000, 'a') + "%d";
  std::vector<char> buffer(4000);
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer.data(), 4000,
                        format.c_str(), 42),
            3002);
  EXPECT_EQ(std::string(buffer.data()), std::string(3000, 'a') + "42");
  EXPECT_EQ(GetMemAllocCount(), live);
}

TEST(PrintFormat, HugeWidthStopsAtTheEndOfTheBuffer) {
  std::vector<char> buffer(100, 'Z');
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer.data(), 10, "%2000000000d", 1),
            9);
  EXPECT_EQ(std::string(buffer.data()), std::string(9, ' '));
}

struct FloatCase {
  const char* format;
  double value;
  const char* expected;
};

TEST(PrintFormat, FloatDigitsAndRounding) {
  const FloatCase cases[] = {
      {"%.2f", 2.675, "2.67"},  // the double lies just below 2.675
      {"%.1f", 0.25, "0.2"},    // an exact half rounds down
      {"%.0f", 2.5, "2"},
      {"%.0f", 2.51, "3"},
      {"%.0f", 0.5, "0"},
      {"%.0f", 0.75, "1"},
      {"%.1f", 0.05, "0.1"},  // 0.05 lies just above the half
      {"%f", 2.4, "2.400000"},
      {"%.1f", 9.96, "10.0"},
      {"%#.0f", 3.0, "3."},
      {"%f", 0.0, "0.000000"},
      {"%f", -0.0, "-0.000000"},
      {"%+.1f", 1.0, "+1.0"},
      {"% .1f", 1.0, " 1.0"},
      {"%+.1f", -1.0, "-1.0"},
      {"%08.2f", -3.5, "-0003.50"},
      {"%-8.2f|", 3.5, "3.50    |"},
      {"%e", 1500.0, "1.500000e+003"},
      {"%.2e", 9.999, "1.00e+001"},  // the carry raises the exponent
      {"%E", 1e-300, "1.000000E-300"},
      {"%.0e", 5.0, "5e+000"},
      {"%#.0e", 5.0, "5.e+000"},
      {"%e", 0.0, "0.000000e+000"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-005"},
      {"%g", 123456789.0, "1.23457e+008"},
      {"%g", 100.0, "100"},
      {"%g", 0.5, "0.5"},
      {"%g", 0.0, "0"},
      {"%#g", 0.0, "0.00000"},
      {"%#g", 1.5, "1.50000"},
      {"%G", 1.5e-10, "1.5E-010"},
      {"%#g", 1e10, "1.00000e+010"},
      {"%.0g", 0.25, "0.2"},
      {"%g", 999999.7, "1e+006"},
      {"%g", 999999.5, "999999"},  // exact half: no carry
      {"%g", 123456.0, "123456"},
      {"%a", 1.0, "0x1.000000p+0"},
      {"%.1a", 1.0, "0x1.0p+0"},
      {"%a", 0.5, "0x1.000000p-1"},
      {"%A", 255.0, "0x1.FE0000P+7"},
      {"%.0a", 1.5, "0x1p+0"},      // an exact half rounds down
      {"%.0a", 1.75, "0x1p+1"},     // carry into the leading digit
      {"%.13a", 5e-324, "0x1.0000000000000p-1074"},
      {"%a", 0.0, "0x0.000000p+0"},
      {"%f", 1e20, "100000000000000000000.000000"},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(Fmt(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(PrintFormat, InfinitiesAndNaNs) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FloatCase cases[] = {
      {"%f", inf, "1.#INF00"},
      {"%f", -inf, "-1.#INF00"},
      {"%f", nan, "1.#QNAN0"},
      {"%f", -nan, "1.#QNAN0"},  // NaNs never carry a sign
      {"%.2f", nan, "1.#R"},
      {"%.1f", inf, "1.$"},
      {"%.3f", nan, "1.#QO"},
      {"%.0f", inf, "1"},
      {"%#.0f", inf, "1."},
      {"%.8f", inf, "1.#INF0000"},
      {"%e", inf, "1.#INF00e+000"},
      {"%E", nan, "1.#QNAN0E+000"},
      {"%g", inf, "1.#INF"},
      {"%g", nan, "1.#QNAN"},
      {"%.3g", inf, "1.#J"},
      {"%a", inf, "0x1.#INF00p+0"},
      {"%+f", inf, "+1.#INF00"},
      {"%10f|", -inf, " -1.#INF00|"},
      {"%010f", inf, "001.#INF00"},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(Fmt(c.format, c.value), c.expected) << c.format;
  EXPECT_EQ(FpClassDouble(std::numeric_limits<double>::signaling_NaN()), FpClass_SignalingNaN);
  EXPECT_EQ(FpClassDouble(nan), FpClass_QuietNaN);
  EXPECT_EQ(FpClassDouble(-inf), FpClass_NegativeInfinity);
  EXPECT_EQ(FpClassDouble(-5e-324), FpClass_NegativeDenormal);
  EXPECT_EQ(FpClassDouble(-0.0), FpClass_NegativeZero);
  EXPECT_EQ(FpClassDouble(1.0), FpClass_PositiveNormal);
}

// glibc prints exponents with at least two digits; the engine with three.
std::string WithThreeDigitExponent(std::string text) {
  if (text.find("0x") != std::string::npos) return text;
  const std::size_t e = text.find_first_of("eE");
  if (e != std::string::npos && text.size() - (e + 2) == 2) text.insert(e + 2, "0");
  return text;
}

TEST(PrintFormat, AgreesWithGlibcWhereTheFormatsMatch) {
  // Integers: every directive here means the same in both engines.
  const char* intFormats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%u",
                              "%x", "%X", "%#x", "%o", "%#o", "%-#10x|", "%+.4i"};
  const int ints[] = {1, -1, 42, -42, 255, 65536, 2147483647, -2147483647 - 1};
  for (const char* f : intFormats) {
    for (int v : ints) {
      if (v == 0) continue;
      char expected[64];
      std::snprintf(expected, sizeof expected, f, v);
      EXPECT_EQ(Fmt(f, v), expected) << f << " " << v;
    }
  }
  const char* stringFormats[] = {"%s", "%8s", "%-8s|", "%.3s", "%8.3s"};
  for (const char* f : stringFormats) {
    char expected[64];
    std::snprintf(expected, sizeof expected, f, "hello");
    EXPECT_EQ(Fmt(f, "hello"), expected) << f;
  }
  // Floats: both print the exact binary value's digits; they differ only on
  // exact ties and in the exponent's width. With the lowest mantissa bit set
  // a value is odd * 2^k: no tie can fall inside the digits printed, except
  // for fixed notation of values between 2^31 and 2^53, which have only a
  // few fraction bits and are left out of it.
  std::mt19937_64 random(12345);
  const char* floatFormats[] = {"%.0f", "%.3f", "%f", "%.17f", "%e", "%.12E", "%g", "%.10g",
                                "%#.4g", "%.3a", "%.13a", "%12.4f", "%+.5e", "% .2E"};
  for (int i = 0; i < 400; ++i) {
    std::uint64_t bits = random() | 1;
    if (i % 2 == 0) bits = (bits & 0x800FFFFFFFFFFFFFull) | ((0x3C0ull + (bits >> 52) % 0x80) << 52);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    for (const char* f : floatFormats) {
      const double m = std::fabs(v);
      if (std::strstr(f, "f") != nullptr && (m > 1e40 || (m >= 0x1p31 && m < 0x1p53))) continue;
      char expected[512];
      std::snprintf(expected, sizeof expected, f, v);
      EXPECT_EQ(Fmt(f, v), WithThreeDigitExponent(expected)) << f << " " << bits;
    }
  }
}

TEST(PrintFormat, LongFixedTextOfExtremeDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  // glibc prints the exact expansion too; these need the heap float buffer.
  const double values[] = {std::numeric_limits<double>::max(), 5e-324, 1.0 / 3.0};
  for (double v : values) {
    for (const char* f : {"%.1100f", "%.1074f", "%.1030e"}) {
      std::vector<char> expected(2000);
      std::snprintf(expected.data(), expected.size(), f, v);
      std::vector<char> got(2000);
      const int n = Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, got.data(),
                                static_cast<std::int32_t>(got.size()), f, v);
      EXPECT_EQ(std::string(got.data()), WithThreeDigitExponent(expected.data())) << f;
      EXPECT_EQ(n, static_cast<int>(std::strlen(got.data())));
    }
  }
  const int live = GetMemAllocCount();
  Fmt("%.5000f", 1.5);
  EXPECT_EQ(GetMemAllocCount(), live);
  // A precision far beyond the buffer shows the same digits and padding.
  char small[40];
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, small, 40, "%.2000000000f", 0.1),
            39);
  EXPECT_EQ(std::string(small), "0.1000000000000000055511151231257827021");
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, small, 40, "%50.2000000000f", 0.1),
            39);
  EXPECT_EQ(std::string(small), "0.1000000000000000055511151231257827021");
  EXPECT_EQ(Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, small, 40, "%.2000000000e", -inf),
            39);
  EXPECT_EQ(std::string(small), "-1.#INF" + std::string(32, '0'));
}

TEST(PrintFormat, OutputInEveryFormat) {
  // UTF-32 output and format.
  const char32_t format32[] = U"%s=%d\u00E9";
  char32_t out32[16];
  EXPECT_EQ(Char_Format(CharFormat_Utf32LE, 0, CharFormat_Utf8, CharFormat_Utf16LE, out32, 16, format32,
                        "\xE3\x81\x82", 7),
            4);
  EXPECT_EQ(std::u32string(out32), U"\u3042=7\u00E9");
  // Big-endian UTF-16: the directive letters are recognised after decoding.
  const unsigned char format16be[] = {0, '%', 0, 'd', 0, 0};
  unsigned char out16be[8];
  EXPECT_EQ(Char_Format(CharFormat_Utf16BE, 0, CharFormat_Utf8, CharFormat_Utf16LE, out16be, 4, format16be, 42), 2);
  const unsigned char expected16be[] = {0, '4', 0, '2', 0, 0};
  EXPECT_EQ(std::memcmp(out16be, expected16be, sizeof expected16be), 0);
  // Shift-JIS output: a UTF-8 argument is converted through the code page.
  char sjis[16];
  EXPECT_EQ(Char_Format(CharFormat_ShiftJis, 0, CharFormat_Utf8, CharFormat_Utf16LE, sjis, 16, "[%s]",
                        "\xE3\x81\x82"),
            4);
  EXPECT_STREQ(sjis, "[\x82\xA0]");
  // Single-byte format: a wide argument keeps only what fits in a byte.
  char single[16];
  EXPECT_EQ(Char_Format(CharFormat_SingleByte, 0, CharFormat_SingleByte, CharFormat_Utf16LE, single, 16, "%S",
                        u"\u00E9\u3042z"),
            2);
  EXPECT_STREQ(single, "\xE9z");
}

TEST(PrintFormat, ParseDecimalCodesAndWhiteCodes) {
  const std::uint32_t codes[] = {'0', '1', '2', 'x', 0};
  std::int32_t value = -1;
  EXPECT_EQ(Char_ParseDecimalCodes(codes, &value), 3);
  EXPECT_EQ(value, 12);
  std::vector<std::uint32_t> many(1100, '9');
  many.push_back(0);
  EXPECT_EQ(Char_ParseDecimalCodes(many.data(), &value), 1024);
  const std::uint32_t white[] = {9, 10, 13, 32, 11, 'a', 0};
  EXPECT_EQ(Char_SkipWhiteCodes(white), 4);
  EXPECT_EQ(UInt64Remainder(~0ull, 10), 5u);
  EXPECT_EQ(UInt64Remainder(7, 0), 7u);
}

// An argument source fed from a list, as a caller with its own argument
// storage would use the core.
class ListArguments : public FormatArgumentSource {
 public:
  std::vector<std::int64_t> ints;
  std::vector<double> doubles;
  std::vector<void*> pointers;
  std::int32_t NextInt() override { return static_cast<std::int32_t>(ints.at(i_++)); }
  std::int64_t NextInt64() override { return ints.at(i_++); }
  double NextDouble() override { return doubles.at(d_++); }
  void* NextPointer() override { return pointers.at(p_++); }

 private:
  std::size_t i_ = 0, d_ = 0, p_ = 0;
};

TEST(PrintFormat, ArgumentSourceCoreReadsEachKindInOrder) {
  ListArguments args;
  args.ints = {5, 0x7FFFFFFFFFFFLL, 'q'};
  args.doubles = {0.125};
  char text[] = "txt";
  args.pointers = {text};
  char buffer[64];
  EXPECT_EQ(Char_VFormatFrom(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, buffer, 64,
                             "%d %I64x %g %s %c", args),
            26);
  EXPECT_STREQ(buffer, "5 7fffffffffff 0.125 txt q");
}

}  // namespace
