// The scan engine: conversions, widths, sizes, literal matching, scan sets,
// string targets in both formats, and round trips through the print engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "DxPrint.h"

namespace {

using namespace GameLib;

template <typename... Args>
int Scan(const char* input, const char* format, Args... args) {
  return Char_Scan(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, input, format, args...);
}

TEST(PrintScan, MixedFieldsAndFailures) {
  int i = 0;
  char s[16] = {};
  float f = 0;
  EXPECT_EQ(Scan("12 abc 3.5", "%d %s %f", &i, s, &f), 3);
  EXPECT_EQ(i, 12);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(f, 3.5f);

  i = 77;
  EXPECT_EQ(Scan("x", "%d", &i), 0);
  EXPECT_EQ(i, 77);
  EXPECT_EQ(Scan("", "%d", &i), 0);
  EXPECT_EQ(Scan("+5", "%d", &i), 0);  // '+' is not accepted
  int j = 0;
  EXPECT_EQ(Scan("4 x", "%d %d", &i, &j), 1);  // stops at the first failing conversion
  EXPECT_EQ(i, 4);
  EXPECT_EQ(Scan("5", "%0d", &i), 0);  // a width of 0 ends scanning
}

struct IntScanCase {
  const char* input;
  const char* format;
  int fields;
  std::int32_t value;
};

TEST(PrintScan, IntegerConversions) {
  const IntScanCase cases[] = {
      {"VID_045E", "VID_%4X", 1, 0x45E},
      {"0x1F", "%x", 1, 0},  // no prefix skipping: the '0' is read, 'x' ends it
      {"0x1F", "%i", 1, 31},
      {"0X1F", "%i", 0, -1},  // only a lower-case x starts hex digits
      {"017", "%i", 1, 15},
      {"0", "%i", 0, -1},   // a lone 0 fails
      {"09", "%i", 0, -1},  // so does a 0 before a non-octal digit
      {"-0x10", "%i", 1, -16},
      {"  -123", "%d", 1, -123},
      {"12345", "%3d", 1, 123},
      {"-12345", "%3d", 1, -12},  // the sign counts towards the width
      {"777", "%o", 1, 511},
      {"-ff", "%x", 1, -255},
      {"FfZ", "%X", 1, 255},
      {"4294967295", "%u", 1, -1},
      {"50%", "%d%%", 1, 50},
      {"a=7", "a=%d", 1, 7},
      {"b=7", "a=%d", 0, -1},  // the literal fails; the field then finds '='
      {"42", "%D", 1, 42},
  };
  for (const IntScanCase& c : cases) {
    std::int32_t v = -1;
    EXPECT_EQ(Scan(c.input, c.format, &v), c.fields) << c.input << " " << c.format;
    EXPECT_EQ(v, c.value) << c.input << " " << c.format;
  }
}

TEST(PrintScan, SizesSuppressionAndFloats) {
  std::int16_t h = 0;
  std::int64_t big = 0;
  std::int32_t guard[2] = {0x11111111, 0x22222222};
  EXPECT_EQ(Scan("70000 -9000000000", "%hd %I64d", reinterpret_cast<std::int16_t*>(guard), &big), 2);
  EXPECT_EQ(guard[0] & 0xFFFF, 70000 & 0xFFFF);
  EXPECT_EQ(static_cast<std::uint32_t>(guard[0]) >> 16, 0x1111u);  // only 16 bits written
  EXPECT_EQ(big, -9000000000LL);
  EXPECT_EQ(Scan("-3", "%hd", &h), 1);
  EXPECT_EQ(h, -3);

  int a = 0;
  int b = 0;
  EXPECT_EQ(Scan("1 2 3", "%d %*d %d", &a, &b), 2);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);

  double d = 0;
  float f = 0;
  EXPECT_EQ(Scan("-1.25e2 .5", "%lf %f", &d, &f), 2);
  EXPECT_EQ(d, -125.0);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(Scan("2.5E-3", "%lg", &d), 1);
  EXPECT_DOUBLE_EQ(d, 0.0025);
  EXPECT_EQ(Scan("12345", "%3lf", &d), 1);
  EXPECT_EQ(d, 123.0);
  EXPECT_EQ(Scan(".e5", "%lf", &d), 0);  // no mantissa digit
  EXPECT_EQ(Scan("  7.", "%le", &d), 1);
  EXPECT_EQ(d, 7.0);
}

TEST(PrintScan, StringsCharactersAndScanSets) {
  char s[16];
  char16_t w[16];
  EXPECT_EQ(Scan("  hello world", "%s %S", s, w), 2);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(std::u16string(w), u"world");
  EXPECT_EQ(Scan("\xE3\x81\x82\xE3\x81\x84", "%lS", w), 1);
  EXPECT_EQ(std::u16string(w), u"\u3042\u3044");
  // A size letter does not change the target's format.
  std::memset(s, 0x7F, sizeof s);
  EXPECT_EQ(Scan("ab cd", "%ls %hs", s, s + 4), 2);
  EXPECT_STREQ(s, "ab");
  EXPECT_STREQ(s + 4, "cd");
  EXPECT_EQ(Scan("xy", "%hC", w), 1);
  EXPECT_EQ(w[0], u'x');
  // The width counts units of the target: one three-byte character fits in 4.
  EXPECT_EQ(Scan("\xE3\x81\x82\xE3\x81\x84", "%4s", s), 1);
  EXPECT_STREQ(s, "\xE3\x81\x82");

  char c[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(Scan(" xy", "%c", c), 1);  // no white-space skipping
  EXPECT_EQ(c[0], ' ');
  EXPECT_EQ(c[1], '-');
  EXPECT_EQ(Scan("xyz", "%2c", c), 1);
  EXPECT_EQ(std::string(c, 3), "xy-");  // no terminator
  EXPECT_EQ(Scan("x", "%3c", c), 1);  // input ends first: still a field
  EXPECT_EQ(Scan("", "%c", c), 0);
  // Characters are never written past the width: a three-byte character
  // does not fit a one-byte %c, but fits %3c.
  std::memset(c, '-', sizeof c);
  EXPECT_EQ(Scan("\xE3\x81\x82", "%c", c), 0);
  EXPECT_EQ(c[1], '-');
  EXPECT_EQ(Scan("\xE3\x81\x82", "%3c", c), 1);
  EXPECT_EQ(std::string(c, 4), "\xE3\x81\x82-");
  EXPECT_EQ(Scan("ab\xE3\x81\x82", "%4c", c), 1);  // stops before the character that passes the width
  EXPECT_EQ(std::string(c, 4), "ab\x82-");

  int number = 0;
  EXPECT_EQ(Scan("abc123", "%[a-c]%d", s, &number), 2);
  EXPECT_EQ(number, 123);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(Scan("name,rest", "%[^,],%s", s, s + 8), 2);
  EXPECT_STREQ(s, "name");
  EXPECT_STREQ(s + 8, "rest");
  EXPECT_EQ(Scan("zyx", "%[z-x]", s), 1);  // reversed range
  EXPECT_STREQ(s, "zyx");
  EXPECT_EQ(Scan("abcdef", "%3[a-z]", s), 1);
  EXPECT_STREQ(s, "abc");
  // A set that matches nothing still stores an empty string and counts;
  // only the end of the input ends the scan.
  std::memset(s, 'x', 4);
  number = 0;
  EXPECT_EQ(Scan("123", "%[a-z]%d", s, &number), 2);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(number, 123);
  EXPECT_EQ(Scan("  ,x", "%[^,],%s", s, s + 8), 2);
  EXPECT_STREQ(s, "");
  EXPECT_STREQ(s + 8, "x");
  EXPECT_EQ(Scan("   ", "%[a-z]", s), 0);
  EXPECT_EQ(Scan("123", "%*[a-z]%d", &number), 1);
  EXPECT_EQ(Scan("abc", "%l[a-z]", s), 0);  // a size with a scan set
}

TEST(PrintScan, WideEngineAndWideInput) {
  char16_t w[8];
  char n[8];
  int v = 0;
  EXPECT_EQ(Char_Scan(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, u"\u3042 \u00E9 9", u"%s %S %d", w,
                      n, &v),
            3);
  EXPECT_EQ(std::u16string(w), u"\u3042");
  EXPECT_STREQ(n, "\xC3\xA9");
  EXPECT_EQ(v, 9);
  // Shift-JIS input: the format is decoded in the same code page.
  char sjis[8];
  EXPECT_EQ(Char_Scan(CharFormat_ShiftJis, 0, CharFormat_ShiftJis, CharFormat_Utf16LE, "\x82\xA0=\x82\xA2 12",
                      "%[^=]=%S %d", sjis, w, &v),
            3);
  EXPECT_STREQ(sjis, "\x82\xA0");
  EXPECT_EQ(std::u16string(w), u"\u3044");
  EXPECT_EQ(v, 12);
}

TEST(PrintScan, RoundTripsThroughThePrintEngine) {
  const std::int64_t ints[] = {0, 1, -1, 2147483647, -2147483647 - 1, 9000000000000LL, -123456789012LL};
  for (std::int64_t value : ints) {
    char text[64];
    Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, text, 64, "[%I64d|%I64x]", value, value);
    std::int64_t a = 1;
    std::int64_t b = 1;
    EXPECT_EQ(Scan(text, "[%I64d|%I64x]", &a, &b), 2) << text;
    EXPECT_EQ(a, value);
    EXPECT_EQ(b, value);
  }
  const double doubles[] = {0.0, 1.5, -2.25, 3.14159265358979, 1e-7, 6.02214076e23, -1e300};
  for (double value : doubles) {
    char text[512];
    Char_Format(CharFormat_Utf8, 0, CharFormat_Utf8, CharFormat_Utf16LE, text, 512, "%.15e %.15g", value, value);
    double a = 1;
    double b = 1;
    EXPECT_EQ(Scan(text, "%le %lg", &a, &b), 2) << text;
    EXPECT_NEAR(a, value, std::abs(value) * 1e-14) << text;
    EXPECT_NEAR(b, value, std::abs(value) * 1e-14) << text;
  }
  char16_t wide[32];
  Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, 32, u"%s:%d", u"\u65E5\u672C", 8);
  char16_t word[8];
  int n = 0;
  EXPECT_EQ(Char_Scan(CharFormat_Utf16LE, 1, CharFormat_Utf8, CharFormat_Utf16LE, wide, u"%[^:]:%d", word, &n), 2);
  EXPECT_EQ(std::u16string(word), u"\u65E5\u672C");
  EXPECT_EQ(n, 8);
}

}  // namespace
