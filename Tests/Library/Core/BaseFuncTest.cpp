// Base utilities: memory helpers, the string and print wrappers over the
// current formats, the current directory, maths helpers, 128-bit arithmetic
// and the sine table.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DxBaseFunc.h"
#include "DxChar.h"
#include "DxWinAPI.h"

namespace {

using namespace GameLib;

// Each test starts from reset character-code state with UTF-8 as the char-string format. The reset
// in TearDown keeps a test that switches to Shift-JIS from affecting the next one.
class BaseFunc : public ::testing::Test {
 protected:
  void SetUp() override {
    Char_ResetForTests();
    SetCharCodeFormat(CharFormat_Utf8);
  }
  void TearDown() override { Char_ResetForTests(); }
};

TEST_F(BaseFunc, MemoryHelpers) {
  std::uint8_t buffer[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // A plain ascending byte copy would smear the leading 0 over the whole range here. Ten bytes
  // land in indices 1 to 10, so the final 11 stays.
  Mem_Move(buffer + 1, buffer, 10);  // overlapping, upwards
  const std::uint8_t up[12] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
  EXPECT_EQ(std::memcmp(buffer, up, 12), 0);
  // Indices 2 to 11 move down to 0 to 9. The last two bytes are not written, so 9, 11 appears
  // twice at the end.
  Mem_Move(buffer, buffer + 2, 10);  // overlapping, downwards
  const std::uint8_t down[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 9, 11};
  EXPECT_EQ(std::memcmp(buffer, down, 12), 0);

  std::uint8_t a[4] = {1, 2, 3, 4};
  std::uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(Mem_Compare(a, b, 4), 0);
  // The arrays now differ only in their last byte, so a length of 3 still compares equal. For
  // unequal data only a non-zero result is required, not a sign.
  b[3] = 5;
  EXPECT_NE(Mem_Compare(a, b, 4), 0);
  EXPECT_NE(Mem_Compare(b, a, 4), 0);
  EXPECT_EQ(Mem_Compare(a, b, 3), 0);

  std::uint32_t words[4] = {0, 0, 0, 0x55555555};
  // The count is in 32-bit words, not bytes: 3 fills words 0 to 2, and the fourth word shows that
  // the fill stops there.
  Mem_Fill32(words, 0xA1B2C3D4u, 3);
  EXPECT_EQ(words[0], 0xA1B2C3D4u);
  EXPECT_EQ(words[2], 0xA1B2C3D4u);
  EXPECT_EQ(words[3], 0x55555555u);
  Mem_Fill(a, 0xEE, 2);
  Mem_Copy(b, a, 4);
  EXPECT_EQ(b[0], 0xEE);
  EXPECT_EQ(b[2], 3);
}

TEST_F(BaseFunc, StringWrappersUseTheCurrentFormats) {
  EXPECT_EQ(StrLength("\xE3\x81\x82"), 3);  // units of UTF-8
  char narrow[8];
  // The size counts the terminator, so 4 bytes hold three characters.
  StrCopySafe(narrow, 4, "abcdef");
  EXPECT_STREQ(narrow, "abc");
  // The size is that of the whole destination, not of the room left: "abc", two more characters
  // and the terminator make 6.
  StrConcatSafe(narrow, 6, "xyz");
  EXPECT_STREQ(narrow, "abcxy");
  EXPECT_LT(StrCompare("abc", "abd"), 0);

  char16_t wide[16];
  StrCopyW(wide, u"ab");
  StrConcatW(wide, u"\U0001F600c");
  EXPECT_EQ(std::u16string(wide), u"ab\U0001F600c");
  // U+1F600 takes two char16_t units, so the units are a, b, high surrogate, low surrogate, c,
  // which puts c at index 4.
  EXPECT_EQ(StrFindCharW(wide, u'c'), wide + 4);
  EXPECT_EQ(StrFindW(wide, u"c"), wide + 4);
  EXPECT_EQ(StrCompareNoCaseW(u"abc", u"ABD"), -1);
  EXPECT_EQ(StrCompareW(u"b", u"a"), 1);
  StrToUpperW(wide);
  EXPECT_EQ(std::u16string(wide), u"AB\U0001F600C");
  StrCopySafeW(wide, 4, u"xyz");  // 4 bytes: one unit and the terminator
  EXPECT_EQ(std::u16string(wide), u"x");
  // Sizes are in bytes here too: 8 bytes are four units, exactly "xyz" and its terminator.
  StrConcatSafeW(wide, 8, u"yz");
  EXPECT_EQ(std::u16string(wide), u"xyz");
  char16_t padded[4] = {u'q', u'q', u'q', u'q'};
  // The count of 3 is in units while the size of 8 is in bytes. After the one-unit source, the
  // copy zero-fills up to the count and leaves the fourth unit alone.
  StrCopyNSafeW(padded, 8, u"k", 3);
  EXPECT_EQ(padded[0], u'k');
  EXPECT_EQ(padded[2], 0);
  EXPECT_EQ(padded[3], u'q');
  // A negative number in base 16 comes out as a minus sign and its magnitude, not as two's
  // complement digits.
  EXPECT_EQ(std::u16string(IntToStrW(-255, wide, 16)), u"-ff");
}

TEST_F(BaseFunc, PrintEntryPointsFollowTheCurrentFormats) {
  char narrow[32];
  // %s takes text of the function's own width and %S text of the other width. The result counts
  // UTF-8 bytes: 3 + 1 + 3 + 1 + 1 = 9.
  EXPECT_EQ(FormatString(narrow, 32, "%s|%S|%d", "\xE3\x81\x82", u"\u3044", 5), 9);
  EXPECT_STREQ(narrow, "\xE3\x81\x82|\xE3\x81\x84|5");
  char16_t wide[32];
  EXPECT_EQ(FormatWideString(wide, 32, u"%s|%S|%I64d", u"\u3042", "\xE3\x81\x84", -4LL), 6);
  EXPECT_EQ(std::u16string(wide), u"\u3042|\u3044|-4");
  // The size is in units here, unlike the byte sizes of the wide copy functions. The result is the
  // number of units kept, 3, not the 6 that the full number needs.
  EXPECT_EQ(FormatWideString(wide, 4, u"%d", 123456), 3);
  EXPECT_EQ(std::u16string(wide), u"123");
  EXPECT_EQ(FormatWideStringUnbounded(wide, u"%.3f", 1.0005), 5);
  EXPECT_EQ(std::u16string(wide), u"1.000");  // 1.0005 lies below the half

  // With Shift-JIS as the char-string format, narrow text is Shift-JIS.
  Char_ResetForTests();
  SetCharCodeFormat(CharFormat_ShiftJis);
  // The wide character becomes two Shift-JIS bytes, which with the brackets gives 4.
  EXPECT_EQ(FormatString(narrow, 32, "[%S]", u"\u3042"), 4);
  EXPECT_STREQ(narrow, "[\x82\xA0]");
}

// The host path of a temporary directory, and its name on the Z: drive.
std::u16string WindowsName(const std::string& hostPath) {
  std::u16string name = u"Z:";
  // Each byte becomes one unit, so a name is always two units longer than its host path. The
  // length sums in the long-path test rely on this.
  for (char c : hostPath) name += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return name;
}

TEST_F(BaseFunc, CurrentDirectoryRoundTripAndLongPaths) {
  char saved[4096];
  // The current directory belongs to the whole process, so it is saved here and put back before
  // the temporary folders are removed.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  char pattern[] = "/tmp/basefuncXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;

  EXPECT_EQ(SetCurrentDirW(WindowsName(root).c_str()), 0);
  char16_t buffer[1100];
  EXPECT_EQ(std::u16string(GetCurrentDirW(buffer, sizeof buffer)), WindowsName(root));
  // A caller's buffer that is too small gets a shortened, terminated name.
  char16_t shortBuffer[4];
  EXPECT_EQ(std::u16string(GetCurrentDirW(shortBuffer, sizeof shortBuffer)), u"Z:\\");
  EXPECT_EQ(SetCurrentDirW((WindowsName(root) + u"\\missing").c_str()), -1);

  // Nested folders whose Windows name is exactly 1023 units long: a longer
  // path is cut to those 1023 units, so its extra component is never seen.
  std::string deep = root;
  std::vector<std::string> made;
  // The sum is "Z:", the path so far, a separator and a 200-character name. A 19-character root
  // grows to 823 in four rounds and stops there, as a fifth would give 1026.
  while (2 + deep.size() + 1 + 200 < 1023) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    made.push_back(deep);
  }
  // The right side is evaluated before the append, so deep.size() is still the old length. For 823
  // the last name has 1023 - 2 - 823 - 1 = 197 characters.
  deep += "/" + std::string(1023 - 2 - deep.size() - 1, 'e');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  made.push_back(deep);
  ASSERT_EQ(WindowsName(deep).size(), 1023u);
  EXPECT_EQ(SetCurrentDirW((WindowsName(deep) + u"\\missing").c_str()), 0);
  EXPECT_EQ(std::u16string(GetCurrentDirW(buffer, sizeof buffer)), WindowsName(deep));

  ASSERT_EQ(chdir(saved), 0);
  // Deepest folder first, because rmdir only removes empty directories.
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
  rmdir(root.c_str());
}

// Stand-ins for the table's directory procedures: they record the path set
// and report a fixed directory.
std::u16string g_directorySet;
standin::BOOL WINAPI RecordSetCurrentDirectoryW(standin::LPCWSTR path) {
  g_directorySet = path;
  return 1;
}
// Follows the Win32 contract, with lengths in units. The name has 12 units, so a length of 12 or
// less returns 13, the size needed with the terminator, and success returns 12 without it.
standin::DWORD WINAPI FixedGetCurrentDirectoryW(standin::DWORD length, standin::LPWSTR buffer) {
  const std::u16string name = u"Z:\\table\\dir";
  if (length <= name.size()) return static_cast<standin::DWORD>(name.size() + 1);
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return static_cast<standin::DWORD>(name.size());
}

TEST_F(BaseFunc, CurrentDirectoryCallsGoThroughTheFunctionTable) {
  // The first call loads the table when it is not loaded.
  WinAPI_ReleaseFunctions();
  char16_t buffer[64];
  // Only the side effect of loading the table matters here. The pointers are saved and replaced
  // after this, once the table holds its real entries.
  GetCurrentDirW(buffer, sizeof buffer);
  EXPECT_EQ(WinAPIData.TableLoaded, 1);
  ASSERT_EQ(WinAPIData.WideUsable, 1);

  const auto savedSet = WinAPIData.SetCurrentDirectoryWFunc;
  const auto savedGet = WinAPIData.GetCurrentDirectoryWFunc;
  WinAPIData.SetCurrentDirectoryWFunc = &RecordSetCurrentDirectoryW;
  WinAPIData.GetCurrentDirectoryWFunc = &FixedGetCurrentDirectoryW;
  g_directorySet.clear();
  EXPECT_EQ(SetCurrentDirW(u"Z:\\somewhere"), 0);
  EXPECT_EQ(g_directorySet, u"Z:\\somewhere");
  EXPECT_EQ(std::u16string(GetCurrentDirW(buffer, sizeof buffer)), u"Z:\\table\\dir");
  // The table is shared by the whole process, so the real procedures go back in. The checks since
  // the swap are all EXPECT, so a failed one does not skip this.
  WinAPIData.SetCurrentDirectoryWFunc = savedSet;
  WinAPIData.GetCurrentDirectoryWFunc = savedGet;
}

TEST_F(BaseFunc, TruncatingConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  // Out-of-range values clamp to the nearest limit and NaN gives 0. The literal 9007199254740993.0
  // is 2^53 + 1, which a double cannot hold, so it is already rounded to 2^53 before the call.
  struct Case {
    double value;
    std::int64_t expected;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {9007199254740993.0, 9007199254740992LL},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {1e30, std::numeric_limits<std::int64_t>::max()},
      {-inf, std::numeric_limits<std::int64_t>::min()},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToInt64(c.value), c.expected) << c.value;

  const float floats[4] = {1.9f, -1.9f, 3e9f, std::nanf("")};
  std::int32_t ints[4];
  // The four-value versions follow the same rule with 32-bit limits: 3e9 clamps to 2147483647 and
  // NaN becomes 0.
  FloatsToInts4(floats, ints);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], -1);
  EXPECT_EQ(ints[2], 2147483647);
  EXPECT_EQ(ints[3], 0);
  const double doubles[4] = {-0.5, 7.99, -3e10, 2147483647.5};
  DoublesToInts4(doubles, ints);
  EXPECT_EQ(ints[0], 0);
  EXPECT_EQ(ints[1], 7);
  EXPECT_EQ(ints[2], -2147483647 - 1);
  EXPECT_EQ(ints[3], 2147483647);

  EXPECT_EQ(ExpFloat(0.0f), 1.0f);
  EXPECT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(Log10Double(1000.0), 3.0);
  EXPECT_EQ(AcosFloat(1.0f), 0.0f);
  EXPECT_EQ(Atan2Double(1.0, 0.0), std::atan2(1.0, 0.0));
}

using U128 = unsigned __int128;

// Wide numbers are arrays of 32-bit words with the least significant word first.
void Split64(std::uint64_t v, std::uint32_t* words) {
  words[0] = static_cast<std::uint32_t>(v);
  words[1] = static_cast<std::uint32_t>(v >> 32);
}

U128 Join128(const std::uint32_t* w) {
  return (static_cast<U128>(w[3]) << 96) | (static_cast<U128>(w[2]) << 64) | (static_cast<U128>(w[1]) << 32) |
         w[0];
}

TEST_F(BaseFunc, WideArithmetic) {
  std::uint32_t a[2];
  std::uint32_t b[2];
  std::uint32_t product[4];
  Split64(~0ull, a);
  Split64(~0ull, b);
  // (2^64 - 1)^2 is 2^128 - 2^65 + 1, which gives the words 1, 0, FFFFFFFE, FFFFFFFF from low to
  // high.
  Mul64To128(a, b, product);
  EXPECT_EQ(product[0], 1u);
  EXPECT_EQ(product[1], 0u);
  EXPECT_EQ(product[2], 0xFFFFFFFEu);
  EXPECT_EQ(product[3], 0xFFFFFFFFu);

  std::uint32_t dividend[4] = {0, 0, 1, 0};  // 2^64
  std::uint32_t divisor[2];
  std::uint32_t quotient[2];
  Split64(3, divisor);
  // 2^64 divided by 3 is 0x5555555555555555 with remainder 1, and the remainder is dropped.
  Div128By64(dividend, divisor, quotient);
  EXPECT_EQ(quotient[0], 0x55555555u);
  EXPECT_EQ(quotient[1], 0x55555555u);
  EXPECT_EQ(dividend[2], 1u);  // the dividend is left alone

  // Random products and quotients against the compiler's 128-bit type,
  // dividends of 2^127 and more included.
  std::mt19937_64 random(99);
  for (int i = 0; i < 2000; ++i) {
    // The random shift of 0 to 63 bits varies the magnitude, so short operands are tested as well
    // as full 64-bit ones.
    const std::uint64_t x = random() >> (random() % 64);
    const std::uint64_t y = random() >> (random() % 64);
    Split64(x, a);
    Split64(y, b);
    Mul64To128(a, b, product);
    ASSERT_EQ(Join128(product), static_cast<U128>(x) * y);
    // Setting the low bit keeps the divisor from being zero, which the built-in 128-bit division
    // below could not take.
    const std::uint64_t d = (random() >> (random() % 64)) | 1;
    const std::uint32_t wide[4] = {static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
                                   static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random())};
    Split64(d, divisor);
    Div128By64(wide, divisor, quotient);
    // The quotient can need more than 64 bits, for example with a divisor of 1. The cast states
    // that only its low 64 bits are expected.
    const std::uint64_t expected = static_cast<std::uint64_t>(Join128(wide) / d);
    ASSERT_EQ(static_cast<std::uint64_t>(quotient[0]) | (static_cast<std::uint64_t>(quotient[1]) << 32), expected)
        << d;
  }
  Split64(0, divisor);
  // A zero divisor gives a zero quotient instead of a fault.
  Div128By64(dividend, divisor, quotient);
  EXPECT_EQ(quotient[0] | quotient[1], 0u);
}

TEST_F(BaseFunc, SineTable) {
  BuildSineTable();
  EXPECT_EQ(SineTable[0], 0.0f);
  EXPECT_EQ(SineTable[16384], 1.0f);
  const float pi = 3.14159274f;
  // The float pi is about 8.7e-8 above the true value, so the half-turn entry is a tiny negative
  // number, not zero.
  EXPECT_EQ(SineTable[32768], static_cast<float>(std::sin(static_cast<double>(pi))));
  EXPECT_LT(SineTable[32768], 0.0f);
  EXPECT_EQ(SineTable[49152], -1.0f);
  for (int i = 0; i < SineTableSize; i += 997) {
    EXPECT_NEAR(SineTable[i], std::sin(i * 2.0 * 3.14159265358979323846 / 65536.0), 1e-6) << i;
    // A full turn is 65536 entries, so reading a quarter turn (16384) ahead gives the cosine. The
    // modulo wraps indices past the end.
    EXPECT_NEAR(SineTable[(i + 16384) % 65536], std::cos(i * 2.0 * 3.14159265358979323846 / 65536.0), 1e-6) << i;
  }
}

// Unlike the clamping conversions above, this one returns INT_MIN for NaN and for overflow in
// either direction. The range applies after truncation, so 2147483647.9 still gives INT_MAX, while
// 2147483648.0 gives INT_MIN.
TEST(TruncateDoubleToIntTest, TruncatesTowardZeroAndMarksOutOfRangeValues) {
  const struct {
    double value;
    // INT_MIN is ambiguous: it is also the proper result for -2147483648.9, so a caller cannot
    // tell that from a failure.
    std::int32_t expected;
  } cases[] = {
      {1.9, 1},           {-1.9, -1},         {0.0, 0},           {-0.5, 0},
      {2147483647.9, INT_MAX}, {-2147483648.9, INT_MIN}, {2147483648.0, INT_MIN}, {-2147483649.0, INT_MIN},
      {1e300, INT_MIN},   {std::numeric_limits<double>::quiet_NaN(), INT_MIN},
      {-std::numeric_limits<double>::infinity(), INT_MIN},
      {2.9, 2},           {-2.9, -2},         {-3e9, INT_MIN},
      {std::numeric_limits<double>::infinity(), INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateDoubleToInt(c.value), c.expected) << c.value;
}

}  // namespace
