#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Picture/TextControlCodes.h"

using namespace GameRuntime;

namespace {

// Bytes written out by hand from the sequence layout: 0x01, length byte,
// code, then base-64 digits stored as value + 14.
TEST(TextControlCodesTest, SequencesHaveTheHandWorkedBytes) {
  struct Case {
    std::uint8_t code;
    std::int32_t value;
    std::string bytes;
  };
  const Case cases[] = {
      {kCodeBackslash, 0, std::string("\x01\x02\x01", 3)},
      {kCodeColor, 5, std::string("\x01\x06\x02\x0E\x0E\x13\x01", 7)},
      {kCodeColor, 9999, std::string("\x01\x06\x02\x10\x2A\x1D\x01", 7)},
      {kCodeFontSize, 24, std::string("\x01\x05\x03\x0E\x26\x01", 6)},
      {kCodeLetterSpacing, -5, std::string("\x01\x03\x07\x73", 4)},
      {kCodeSpeed, 65535, std::string("\x01\x06\x0C\x1D\x4D\x4D\x01", 7)},
      {kCodeFontSlot, 2, std::string("\x01\x04\x11\x10\x01", 5)},
      {kCodeLineSpacing, 990, std::string("\x01\x04\x12\x1D\x2C", 5)},
      {kCodeIcon, 12, std::string("\x01\x05\x16\x0E\x0E\x1A", 6)},
      {kCodeMoveX, 4997, std::string("\x01\x05\x18\x5C\x13\x01", 6)},
      {kCodeMoveX, 10000, std::string("\x01\x05\x18\xAA\x1E\x01", 6)},
      {kCodeImageSize, 50, std::string("\x01\x05\x25\x0E\x0E\x40", 6)},
      {kCodeShadowOff, 0, std::string("\x01\x02\x29", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(MakeControlSequence(c.code, c.value), c.bytes);
    EXPECT_EQ(ReadControlSequenceValue(c.bytes.c_str()), c.value);
    EXPECT_EQ(ControlSequenceLength(c.code) + 1u, c.bytes.size());
  }
  for (std::uint8_t unused : {0, 8, 10, 13, 28, 42}) EXPECT_EQ(ControlSequenceLength(unused), 0) << int(unused);
}

struct ScanCase {
  std::string text;
  bool valuesOnly;
  std::vector<std::pair<std::int32_t, std::int32_t>> found;  // (position, token)
};

std::vector<std::pair<std::int32_t, std::int32_t>> Scan(const std::string& text, bool valuesOnly) {
  std::vector<std::int32_t> positions;
  std::vector<std::int32_t> tokens;
  ScanTextEscapes(text, valuesOnly, positions, tokens);
  EXPECT_EQ(positions.size(), tokens.size());
  std::vector<std::pair<std::int32_t, std::int32_t>> found;
  for (std::size_t i = 0; i < tokens.size(); ++i) found.emplace_back(positions[i], tokens[i]);
  return found;
}

TEST(TextControlCodesTest, ScanFindsEscapesByTheGrammar) {
  const ScanCase cases[] = {
      // An escaped backslash hides the "\v[" after it in both modes.
      {"\\\\v[1]", false, {{0, 1}}},
      {"\\\\v[1]", true, {}},
      {"ab\\", false, {{2, 2}}},
      {"ab\\", true, {}},
      // "\v[" needs a byte after the bracket; "\s[" does not.
      {"ab\\v[", false, {}},
      {"ab\\s[", true, {{2, 20}}},
      {"ab\\pic[", false, {}},
      {"\\pic[1]", false, {{0, 150}}},
      {"\\pic[1]", true, {}},
      // Nested escapes are all found, outer first.
      {"\\v[\\v[1]]", true, {{0, 10}, {3, 10}}},
      {"\\udb[\\v2[1]:\\s[0]]", true, {{0, 50}, {5, 12}, {12, 20}}},
      // A byte that begins forms none of which matches gives nothing; one
      // that begins no form gives token 2. Letter case matters.
      {"\\c\\v[1]", false, {{2, 10}}},
      {"\\q\\e\\C[1]", false, {{0, 2}, {2, 2}, {4, 2}}},
      {"\\sYs[1]\\Sys[1]", false, {{7, 2}}},
      {"<C>x<c>y<C", false, {{0, 124}}},
      {"<L><R>", true, {}},
      {"<L><R>", false, {{0, 123}, {3, 125}}},
      {"a\r\nb", false, {{1, 100}}},
      {"a\r\nb", true, {}},
      // A two-byte character is stepped over whole.
      {"\xC3\xA9\\E", false, {{2, 105}}},
      // A sequence is passed over by its length byte even when its argument
      // bytes hold a backslash (the move digit 0x5C).
      {std::string("\x01\x05\x18\\\x13\x01\\N", 8), false, {{6, 106}}},
      // The scan stops at a sequence whose end lies past the text.
      {std::string("\\E\x01\x06\x02\\E", 7), false, {{0, 105}}},
      // A stray 0x01 with no valid length byte is an ordinary byte.
      {std::string("\x01\x09\\E", 4), false, {{2, 105}}},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(Scan(c.text, c.valuesOnly), c.found) << c.text << " " << c.valuesOnly;
}

// Each written form, typed here apart from the scanner's table, followed by
// a number and a bracket.
TEST(TextControlCodesTest, EveryWrittenFormScansAsItsToken) {
  const std::pair<const char*, std::int32_t> forms[] = {
      {"\\\\", 1},      {"\\v[", 10},      {"\\v1[", 11},     {"\\v9[", 19},  {"\\s[", 20},     {"\\self[", 30},
      {"\\cself[", 31}, {"\\sys[", 40},    {"\\sysS[", 41},   {"\\udb[", 50}, {"\\cdb[", 51},   {"\\sdb[", 52},
      {"\\c[", 101},    {"\\font[", 102},  {"\\f[", 103},     {"\\m[", 104},  {"\\E", 105},     {"\\N", 106},
      {"\\-[", 107},    {"\\r[", 108},     {"\\>", 112},      {"\\<", 113},   {"\\sp[", 114},   {"\\.", 116},
      {"\\!", 117},     {"\\^", 120},      {"\\space[", 122}, {"<L>", 123},   {"<C>", 124},     {"<R>", 125},
      {"\\i[", 126},    {"\\img[", 127},   {"\\mx[", 130},    {"\\my[", 131}, {"\\A+", 132},    {"\\A-", 133},
      {"\\ax[", 135},   {"\\ay[", 136},    {"\\iS[", 137},    {"\\cE[", 141}, {"\\imgS[", 142}, {"\\wE[", 143},
      {"\\cS[", 144},   {"\\isize[", 145}, {"\\bx[", 146},    {"\\f+[", 147}, {"\\sh+", 148},   {"\\sh-", 149},
      {"\\pic[", 150},
  };
  for (const auto& [form, token] : forms) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{0, token}};
    EXPECT_EQ(Scan(std::string(form) + "7]", false), expected) << form;
    EXPECT_EQ(EscapeWrittenForm(token), std::string(form));
    const bool value = token >= 10 && token <= 52;
    EXPECT_EQ(Scan(std::string(form) + "7]", true).size(), value ? 1u : 0u) << form;
  }
}

TEST(TextControlCodesTest, UpgradeInsertsTheLengthOfOlderHeadsOnly) {
  struct Case {
    std::string older;
    std::string current;
  };
  const Case cases[] = {
      {"plain \\c[1] text", "plain \\c[1] text"},
      {std::string("a\x01\x05") + "b", std::string("a\x01\x02\x05") + "b"},
      {std::string("\x01\x02\x0E\x0E\x13\x01x", 7), std::string("\x01\x06\x02\x0E\x0E\x13\x01x", 8)},
      // The argument bytes of a sequence are passed over: its pad 0x01 is
      // not read as another head.
      {std::string("\x01\x03\x0E\x26\x01\x01\x10", 7), std::string("\x01\x05\x03\x0E\x26\x01\x01\x02\x10", 9)},
      // Codes that never had the older form, and unknown codes, stay.
      {std::string("\x01\x08z\x01\x21z", 6), std::string("\x01\x08z\x01\x21z", 6)},
      {std::string("end\x01", 4), std::string("end\x01", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(UpgradeControlCodes(c.older), c.current);
}

TEST(TextControlCodesTest, RevertGivesEscapesBackAndDropsSizeSequences) {
  struct Case {
    std::string text;
    std::string reverted;
  };
  const std::string color("\x01\x06\x02\x0E\x0E\x13\x01", 7);
  const std::string size("\x01\x05\x03\x0E\x26\x01", 6);
  const std::string spacing("\x01\x03\x07\x73", 4);
  const Case cases[] = {
      {"no sequences", "no sequences"},
      {std::string("a\x01\x02\x05") + "b\x01\x02\x06", "a\\Eb\\N"},
      {std::string("\x01\x02\x01\x01\x02\x13\x01\x02\x14\x01\x02\x15", 12), "\\<L><C><R>^"},
      {std::string("\x01\x02\x17") + "face.png]", "\\img[face.png]"},
      {std::string("\x01\x02\x22\x01\x02\x09\x01\x02\x1A\x01\x02\x1B", 12), "\\imgS[\\r[\\A+\\A-"},
      {std::string("\x01\x02\x0B\x01\x02\x20\x01\x02\x0E\x01\x02\x0F\x01\x02\x10", 15), "\\<\\>\\.\\!\\^"},
      {std::string("\x01\x02\x28\x01\x02\x29", 6), "\\sh+\\sh-"},
      {"x" + color + "y", "x" + color + "y"},
      {"x" + size + "y" + spacing, "xy" + spacing},
      // A two-byte sequence no escape stands for goes.
      {std::string("a\x01\x02\x63") + "b", "ab"},
      // Bytes that start no whole sequence stay as they are.
      {std::string("a\x01\x09\x01\x02", 5), std::string("a\x01\x09\x01\x02", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(RevertDisplayCodes(c.text), c.reverted);
}

TEST(TextControlCodesTest, RestoreBackslashesTouchesOnlyBackslashSequences) {
  const std::string color("\x01\x06\x02\x0E\x0E\x13\x01", 7);
  EXPECT_EQ(RestoreBackslashes("C:\\plain"), "C:\\plain");
  EXPECT_EQ(RestoreBackslashes(std::string("a\x01\x02\x01") + "b" + color), "a\\b" + color);
  // The colour's pad byte followed by a sequence is not a backslash.
  EXPECT_EQ(RestoreBackslashes(color + std::string("\x01\x02\x05", 3)), color + std::string("\x01\x02\x05", 3));
}

}  // namespace
