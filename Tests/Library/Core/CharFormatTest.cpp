// One character in every format, the code-page tables, conversion of one
// character code and the current formats.
#include <gtest/gtest.h>

#include <cstring>

#include "CharTestUtil.h"
#include "DxChar.h"
#include "standin/winnls.h"

namespace {

using namespace GameLib;
using chartest::Hex;
using chartest::ToHex;

// The unit is the step a format is stored in, not the size of a character: 932 gives 1 although 82
// A0 is one character. An unknown format gives -1.
TEST(CharFormat, UnitSizes) {
  const struct {
    CharCodeFormat format;
    int size;
  } cases[] = {{932, 1}, {936, 1}, {949, 1}, {950, 1}, {1252, 1}, {32764, 1}, {32765, 1}, {65001, 1},
               {1200, 2}, {1201, 2}, {32766, 4}, {32767, 4}, {0, -1}, {437, -1}, {65000, -1}};
  for (const auto& c : cases) EXPECT_EQ(Char_GetUnitSize(c.format), c.size) << c.format;
}

// Only the first unit decides the length: E3 gives 3 although zeros follow it here. Byte order
// matters for surrogates, as 00 D8 is the high surrogate D800 in 1200 but the plain unit 00D8 in
// 1201.
TEST(CharFormat, CharacterLengthFromTheFirstUnit) {
  const struct {
    CharCodeFormat format;
    const char* bytes;
    int length;
  } cases[] = {
      {65001, "41", 1},    {65001, "80", -1},   {65001, "BF", -1}, {65001, "C3", 2},     {65001, "E3", 3},
      {65001, "F0", 4},    {65001, "F8", 5},    {65001, "FC", 6},  {65001, "FE", -1},    {65001, "FF", -1},
      {65001, "00", 1},    {932, "81", 2},      {932, "9F", 2},    {932, "E0", 2},       {932, "FC", 2},
      {932, "80", 1},      {932, "A0", 1},      {932, "A1", 1},    {932, "DF", 1},       {932, "FD", 1},
      {936, "80", 2},      {949, "FF", 2},      {950, "7F", 1},    {1252, "80", 1},      {1200, "00 D8", 4},
      {1200, "FF DB", 4},  {1200, "00 DC", 2},  {1201, "D8 00", 4}, {1201, "00 D8", 2},  {32766, "00 00", 4},
      {12345, "41", -1},
  };
  for (const auto& c : cases) {
    const std::string bytes = Hex(c.bytes) + std::string(4, '\0');
    EXPECT_EQ(Char_GetCharBytes(bytes.data(), c.format), c.length) << c.format << " " << c.bytes;
    EXPECT_EQ(GetCharByteCount(c.format, bytes.data()), c.length);
  }
}

TEST(CharFormat, DecodesCharacterCodes) {
  const struct {
    CharCodeFormat format;
    const char* bytes;
    std::uint32_t code;
    // At the terminator this is one unit, and for a character that cannot be read it is 0, which
    // tells the two apart, as both give code 0.
    int byteCount;
    // The byte count divided by the unit size, except at the terminator, where it is 0. U+1F600 is
    // two units in 1200.
    int units;
  } cases[] = {
      {932, "82 A0", 0x82A0, 2, 2},
      {932, "B1", 0xB1, 1, 1},
      {936, "80 41", 0x8041, 2, 2},              // every byte from 0x80 starts two
      {65001, "E3 81 82", 0x3042, 3, 3},
      {65001, "F0 9F 98 80", 0x1F600, 4, 4},
      {65001, "FD BF BF BF BF BF", 0x7FFFFFFF, 6, 6},
      {65001, "C3 41", 0xC1, 2, 2},              // continuation bytes are not checked
      {1200, "3D D8 00 DE", 0x1F600, 4, 2},
      {1200, "00 DC", 0xDC00, 2, 1},             // lone low surrogate
      {1200, "3D D8 41 00", 0x10041 + (0x3D << 10), 4, 2},  // a high surrogate takes the next unit
      {1201, "D8 3D DE 00", 0x1F600, 4, 2},
      {32766, "78 56 34 12", 0x12345678, 4, 1},
      {32767, "12 34 56 78", 0x12345678, 4, 1},
      {32765, "FF", 0xFF, 1, 1},
      // At the terminator: 0 and one unit.
      {65001, "", 0, 1, 0},
      {1200, "", 0, 2, 0},
      {32766, "", 0, 4, 0},
      // Invalid first unit, unknown format, and a character cut short by
      // the terminator: 0 and no bytes.
      {65001, "80", 0, 0, 0},
      {4242, "41", 0, 0, 0},
      {65001, "E3 81", 0, 0, 0},
      {932, "82", 0, 0, 0},
      {1200, "3D D8", 0, 0, 0},
  };
  // C3 41 shows how the bits are joined: the low five bits of C3 give 3, which shifted left by six
  // is C0, and the low six bits of 41 add 1, making C1.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.bytes);
    // The zeros end the text in every format used here. They also cut short the unfinished rows:
    // E3 81 asks for three bytes, finds 0 as the third and fails.
    const std::string bytes = Hex(c.bytes) + std::string(8, '\0');
    int byteCount = -7;
    int units = 0;
    EXPECT_EQ(Char_GetCharCodeCounted(bytes.data(), c.format, &byteCount, &units), c.code);
    EXPECT_EQ(byteCount, c.byteCount);
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(Char_GetCharCode(bytes.data(), c.format, nullptr), c.code);
  }
}

// U+1F600 in 1200 loses 0x10000, leaving F600; the upper ten bits, 3D, give D83D and the lower
// ten, 200, give DE00. A code above the range of its format (0x10FFFF in UTF-16, 0x7FFFFFFF in the
// six-byte UTF-8 form) writes nothing and returns 0.
TEST(CharFormat, EncodesCharacterCodes) {
  const struct {
    std::uint32_t code;
    CharCodeFormat format;
    const char* bytes;
  } cases[] = {
      {0x82A0, 932, "82 A0"},        {0x41, 949, "41"},          {0x20AC, 1252, "AC"},
      {0x1F600, 1200, "3D D8 00 DE"}, {0x1F600, 1201, "D8 3D DE 00"}, {0x110000, 1200, ""},
      {0xFFFF, 1200, "FF FF"},       {0x12345678, 32766, "78 56 34 12"}, {0xFFFFFFFF, 32767, "FF FF FF FF"},
      {0x7F, 65001, "7F"},           {0x7FF, 65001, "DF BF"},    {0xFFFF, 65001, "EF BF BF"},
      {0x1FFFFF, 65001, "F7 BF BF BF"}, {0x3FFFFFF, 65001, "FB BF BF BF BF"},
      {0x7FFFFFFF, 65001, "FD BF BF BF BF BF"}, {0x80000000, 65001, ""},
      {0, 65001, "00"},              {0, 1200, "00 00"},         {0, 32767, "00 00 00 00"},
      {0x41, 777, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " in " << std::dec << c.format);
    const std::string expected = Hex(c.bytes);
    unsigned char out[8];
    // CD marks bytes not yet written. The longest result has six bytes, so the byte after it,
    // checked below, is still inside the array.
    std::memset(out, 0xCD, sizeof out);
    // With a null destination the call only measures.
    EXPECT_EQ(Char_PutCharCode(c.code, c.format, nullptr), static_cast<int>(expected.size()));
    EXPECT_EQ(Char_PutCharCode(c.code, c.format, out), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected);
    EXPECT_EQ(out[expected.size()], 0xCD);
  }
  // The bounded form refuses what does not fit, with or without a destination.
  unsigned char out[8] = {};
  EXPECT_EQ(Char_PutCharCodeBounded(0x1F600, 1200, out, 3), 0);
  EXPECT_EQ(Char_PutCharCodeBounded(0x1F600, 1200, nullptr, 3), 0);
  EXPECT_EQ(Char_PutCharCodeBounded(0x1F600, 1200, out, 4), 4);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), 4)), "3D D8 00 DE");
  EXPECT_EQ(Char_PutCharCodeBounded(0, 1200, out, 1), 0);
}

// The tables belong to the library and outlive a test. Resetting them on both sides keeps a test
// from seeing tables that an earlier one built.
class CharTables : public ::testing::Test {
 protected:
  void SetUp() override { Char_ResetForTests(); }
  void TearDown() override { Char_ResetForTests(); }
};

// Of several codes for one character the highest keeps the reverse entry
// (U+2170 in 932). In 936, 949 and 950 the system reads the bytes 0x80 and
// 0xFF as characters of their own, so a two-byte code starting with one of
// them gives two characters and takes the first (80 81 gives none: 81 is a
// first byte without its second, and 80 00 gives the one of 80 alone); of
// the codes giving U+20AC (936) or U+0080 (949, 950), 80 FF is the highest.
TEST_F(CharTables, ConvertsSingleCodes) {
  const struct {
    std::uint32_t code;
    CharCodeFormat from, to;
    // 0 means no result: the target has no such character, or a format is unknown. Going to 32765,
    // a code up to FF passes unchanged and 0x100 gives 0; coming from 32765, the code passes as it
    // is, even to the unknown 9999.
    std::uint32_t expected;
  } cases[] = {
      {0x20AC, 65001, 32764, 0xA4},  {0xA4, 65001, 32764, 0xA4},  {0x80, 32764, 65001, 0x20AC},
      {0xA4, 32764, 65001, 0x20AC},  {0xBE, 32764, 1200, 0x178},  {0x8C, 32764, 1200, 0x152},
      {0x152, 1200, 32764, 0xBC},    {0x20AC, 1200, 1252, 0x80},  {0x41, 65001, 936, 0x41},
      {0xB1, 932, 32765, 0xB1},      {0x100, 932, 32765, 0},      {0xE9, 65001, 32765, 0xE9},
      {0x100, 65001, 32765, 0},      {0x82A0, 932, 1200, 0x3042}, {0x82A0, 932, 936, 0xA4A2},
      {0x3042, 65001, 949, 0xAAA2},  {0x1F600, 65001, 932, 0},    {0x1F600, 1200, 32766, 0x1F600},
      {0x1234, 32765, 9999, 0x1234}, {0x41, 9999, 1200, 0},       {0x41, 1200, 9999, 0},
      {0x80, 936, 1200, 0x20AC},     {0x8041, 936, 1200, 0x20AC}, {0xFF41, 936, 1200, 0xF8F5},
      {0x20AC, 1200, 936, 0x80FF},   {0x8041, 949, 1200, 0x80},   {0x80, 1200, 950, 0x80FF},
      {0x8081, 936, 1200, 0},        {0x2170, 1200, 932, 0xFA40}, {0x8000, 936, 1200, 0x20AC},
      {0xFF00, 936, 1200, 0xF8F5},   {0x8000, 949, 1200, 0x80},   {0x8000, 950, 1200, 0x80},
      {0x8100, 932, 1200, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Char_ConvertCharCode(c.code, c.from, c.to), c.expected)
        << std::hex << c.code << " " << std::dec << c.from << "->" << c.to;
  }
}

// A character whose reverse entry is a code starting with 0x80 survives a
// trip through the page: it is written as that two-byte code, which reads
// back as the character.
TEST_F(CharTables, CharactersOfALeadByteAloneSurviveARoundTrip) {
  const struct {
    CharCodeFormat page;
    const char* utf8;
    const char* coded;
  } cases[] = {{936, "E2 82 AC 41", "80 FF 41 00"}, {949, "C2 80 41", "80 FF 41 00"}, {950, "C2 80 41", "80 FF 41 00"}};
  for (const auto& c : cases) {
    char coded[16];
    char back[16];
    const std::string utf8 = Hex(c.utf8) + '\0';
    // The count includes the terminator: 80 FF for the first character, then 41 and 00, make four.
    const int n = Char_ConvertString(utf8.data(), -1, 65001, coded, sizeof coded, c.page);
    // A negative count would turn into a huge size in the string constructor, so a failed
    // conversion is shown as an empty text.
    EXPECT_EQ(ToHex(std::string(coded, n > 0 ? n : 0)), c.coded) << c.page;
    Char_ConvertString(coded, -1, c.page, back, sizeof back, 65001);
    EXPECT_EQ(std::string(back), Hex(c.utf8)) << c.page;
  }
}

TEST_F(CharTables, BuiltOnFirstUseOnly) {
  EXPECT_FALSE(Char_IsCodePageTableBuilt(932));
  char out[8];
  // UTF-8 to UTF-16 leaves the 932 table unbuilt; the conversion into 932 below is what builds it.
  Char_ConvertString("abc", -1, 65001, out, sizeof out, 1200);
  EXPECT_FALSE(Char_IsCodePageTableBuilt(932));
  Char_ConvertString("abc", -1, 65001, out, sizeof out, 932);
  EXPECT_TRUE(Char_IsCodePageTableBuilt(932));
  EXPECT_FALSE(Char_IsCodePageTableBuilt(936));
  EXPECT_EQ(Char_GetToUnicodeTable(932)[0x82A0], 0x3042);
  EXPECT_EQ(Char_GetFromUnicodeTable(932)[0x3042], 0x82A0);
  EXPECT_EQ(Char_GetToUnicodeTable(65001), nullptr);
  // Latin-9 keeps the other 1252 entries.
  Char_BuildCodePageTable(32764);
  const std::uint16_t* to = Char_GetToUnicodeTable(32764);
  const std::uint16_t* from = Char_GetFromUnicodeTable(32764);
  EXPECT_EQ(to[0xA4], 0x20AC);
  // The 1252 code 80 still reads as the euro sign beside A4. The higher of the two codes stays in
  // the reverse table, so U+20AC is written as A4; likewise U+0160 has 8A and A6 and is written as
  // A6.
  EXPECT_EQ(to[0x80], 0x20AC);
  EXPECT_EQ(to[0x8A], 0x160);
  // U+00A4 keeps its 1252 entry although code A4 now reads as U+20AC, so it comes back from a
  // round trip as the euro sign.
  EXPECT_EQ(from[0xA4], 0xA4);
  EXPECT_EQ(from[0x20AC], 0xA4);
  EXPECT_EQ(from[0x160], 0xA6);
}

class CurrentFormats : public ::testing::Test {
 protected:
  void SetUp() override { Char_ResetForTests(); }
  // The language override is also shared state, so it is handed back to the environment for the
  // tests that follow.
  void TearDown() override {
    Char_ResetForTests();
    standin::SetSystemLanguageForTests(standin::SystemLanguage::FromEnvironment);
  }
};

TEST_F(CurrentFormats, DefaultFollowsTheOemCodePage) {
  standin::SetSystemLanguageForTests(standin::SystemLanguage::English);
  // No set is chosen after a reset; asking for the format picks the default from the system
  // language.
  EXPECT_EQ(GetCharSetId(), 0);
  EXPECT_EQ(GetCharCodeFormat(), 1252);
  EXPECT_EQ(GetWideCharCodeFormat(), 1200);
  EXPECT_EQ(GetCharSetId(), CharSet_Western);
  // A default once picked stays, so it is cleared before the other language can take effect.
  Char_ResetForTests();
  standin::SetSystemLanguageForTests(standin::SystemLanguage::Japanese);
  EXPECT_EQ(GetWideCharCodeFormat(), 1200);
  EXPECT_EQ(GetCharCodeFormat(), 932);
  EXPECT_EQ(GetCharSetId(), CharSet_ShiftJis);
}

TEST_F(CurrentFormats, SetFormatBeforeFirstUseWins) {
  standin::SetSystemLanguageForTests(standin::SystemLanguage::English);
  EXPECT_EQ(SetCharCodeFormat(65001), 0);
  Char_SetDefaultFormat();  // changes nothing once a character set is chosen
  EXPECT_EQ(GetCharCodeFormat(), 65001);
  EXPECT_EQ(GetCharSetId(), CharSet_Utf8);
  EXPECT_EQ(GetWideCharCodeFormat(), 1200);
}

TEST_F(CurrentFormats, CharacterSetOfEachFormat) {
  const struct {
    CharCodeFormat format;
    int charSet;
  } cases[] = {{936, 4}, {949, 2}, {950, 3}, {1252, 5}, {32764, 6}, {65001, 7}, {932, 1}};
  // The row 932 has to come last: the check after the loop expects its set, 1, to be still in
  // place once 1200 is set.
  for (const auto& c : cases) {
    SetCharCodeFormatCore(c.format);
    EXPECT_EQ(GetCharSetId(), c.charSet) << c.format;
  }
  // Another format keeps the set, or chooses Shift-JIS on a fresh start.
  SetCharCodeFormatCore(1200);
  EXPECT_EQ(GetCharSetId(), 1);
  Char_ResetForTests();
  SetCharCodeFormatCore(1200);
  EXPECT_EQ(GetCharSetId(), 1);
  EXPECT_EQ(GetCharCodeFormat(), 1200);
  SetCharCodeFormatCore(936);
  SetCharCodeFormatCore(32765);
  EXPECT_EQ(GetCharSetId(), 4);
}

TEST(CharFormat, CountsAndIndexesCharacters) {
  const std::string text = Hex("41 E3 81 82 F0 9F 98 80 42") + '\0';
  EXPECT_EQ(Char_CountChars(text.data(), 65001), 4);
  EXPECT_EQ(Char_GetCharPointer(text.data(), 65001, 0), text.data());
  // The characters start at bytes 0, 1, 4 and 8, so index 2 is byte 4, and the index equal to the
  // count is the terminator at 9.
  EXPECT_EQ(Char_GetCharPointer(text.data(), 65001, 2), text.data() + 4);
  EXPECT_EQ(Char_GetCharPointer(text.data(), 65001, 4), text.data() + 9);  // the terminator
  EXPECT_EQ(Char_GetCharPointer(text.data(), 65001, 5), nullptr);
  EXPECT_EQ(Char_GetCharPointer(text.data(), 65001, -1), nullptr);
  const std::string broken = Hex("41 80 42") + '\0';
  // Counting stops at the byte 80. Its position can still be asked for as index 1, but nothing
  // beyond it can be reached.
  EXPECT_EQ(Char_CountChars(broken.data(), 65001), 1);
  EXPECT_EQ(Char_GetCharPointer(broken.data(), 65001, 1), broken.data() + 1);
  EXPECT_EQ(Char_GetCharPointer(broken.data(), 65001, 2), nullptr);
  const std::u16string wide = u"a\U0001F600b";
  EXPECT_EQ(Char_CountChars(wide.c_str(), 1200), 3);
  EXPECT_EQ(Char_GetCharPointer(wide.c_str(), 1200, 2), wide.c_str() + 3);

  std::uint32_t codes[8];
  // The result is in bytes and includes the closing 0: five codes of four bytes make 20. A null
  // destination only measures.
  EXPECT_EQ(Char_StringToCodeArray(text.data(), 65001, nullptr), 20u);
  EXPECT_EQ(Char_StringToCodeArray(text.data(), 65001, codes), 20u);
  const std::uint32_t expected[] = {0x41, 0x3042, 0x1F600, 0x42, 0};
  EXPECT_EQ(std::memcmp(codes, expected, sizeof expected), 0);
  // The array ends where the text cannot be read: 41 and a closing 0 make 8 bytes.
  EXPECT_EQ(Char_StringToCodeArray(broken.data(), 65001, codes), 8u);
  EXPECT_EQ(codes[1], 0u);
}

}  // namespace
