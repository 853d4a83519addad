// Conversion of whole strings between character-code formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CharTestUtil.h"
#include "DxChar.h"
#include "Support/TestLcg.h"

namespace {

using namespace GameLib;
using chartest::Convert;
using chartest::ConvertSize;
using chartest::Hex;
using chartest::ToHex;

struct ConvertCase {
  const char* name;
  const char* source;  // hex bytes, without the terminator
  CharCodeFormat from;
  CharCodeFormat to;
  std::size_t size;
  std::int32_t sourceLength;
  int result;
  const char* expected;  // hex bytes of the destination, terminator included
};

TEST(CharConvert, EdgeCases) {
  const ConvertCase cases[] = {
      {"euro fits", "41 E2 82 AC", 65001, 1200, 6, -1, 6, "41 00 AC 20 00 00"},
      {"euro skipped", "41 E2 82 AC", 65001, 1200, 4, -1, 4, "41 00 00 00"},
      {"pair skipped, A still fits", "F0 9F 98 80 41", 65001, 1200, 4, -1, 4, "41 00 00 00"},
      {"general path stops at the first misfit", "E5 95 8A 41", 65001, 936, 2, -1, 1, "00"},
      {"general path to 1252", "E2 82 AC 41", 65001, 1252, 2, -1, 2, "80 00"},
      {"general path, room for the terminator only", "E2 82 AC 41", 65001, 1252, 1, -1, 1, "00"},
      {"length 0 gives an empty string", "41 42", 65001, 1200, 16, 0, 2, "00 00"},
      {"length counts units", "41 42 43", 65001, 1200, 16, 2, 6, "41 00 42 00 00 00"},
      {"ASCII run ends at the length", "61 00 62 00 63 00", 1200, 65001, 16, 2, 3, "61 62 00"},
      {"ASCII run ends at the room", "61 62 63", 65001, 1200, 6, -1, 6, "61 00 62 00 00 00"},
      {"ASCII run, then a character that no longer fits", "61 E3 81 82 62", 65001, 1200, 4, -1, 4, "61 00 00 00"},
      {"a character started inside the limit is whole", "82 A0 41", 932, 1200, 16, 1, 4, "42 30 00 00"},
      {"above U+FFFF has no Shift-JIS code", "3D D8 00 DE", 1200, 932, 16, -1, 1, "00"},
      {"pair to UTF-8", "3D D8 00 DE", 1200, 65001, 16, -1, 5, "F0 9F 98 80 00"},
      {"lone low surrogate to UTF-8", "00 DC", 1200, 65001, 16, -1, 4, "ED B0 80 00"},
      {"Shift-JIS to UTF-8", "82 A0", 932, 65001, 16, -1, 4, "E3 81 82 00"},
      {"half-width katakana is above 255", "B1", 932, 32765, 16, -1, 1, "00"},
      {"stray continuation byte ends", "41 80 42", 65001, 1200, 16, -1, 4, "41 00 00 00"},
      {"UTF-32 beyond Unicode passes between UTF-32 forms", "00 00 11 00", 32766, 32767, 16, -1, 8,
       "00 11 00 00 00 00 00 00"},
      {"UTF-32 beyond Unicode is dropped to UTF-16", "00 00 11 00 41 00 00 00", 32766, 1200, 16, -1, 4, "41 00 00 00"},
      {"UTF-16BE to UTF-16LE", "30 42 00 41", 1201, 1200, 16, -1, 6, "42 30 41 00 00 00"},
      {"Latin-9 euro to UTF-8", "A4 80", 32764, 65001, 16, -1, 7, "E2 82 AC E2 82 AC 00"},
      {"single byte to UTF-16", "E9", 32765, 1200, 16, -1, 4, "E9 00 00 00"},
      {"Shift-JIS to GBK through Unicode", "82 A0", 932, 936, 16, -1, 3, "A4 A2 00"},
      {"Shift-JIS without a table entry is dropped", "85 40 41", 932, 65001, 16, -1, 2, "41 00"},
      {"copy of equal formats", "41 42 43", 1252, 1252, 3, -1, 3, "41 42 00"},
      {"copy keeps whole units in an odd size", "41 00 42 00", 1200, 1200, 5, -1, 4, "41 00 00 00"},
      {"copy with a length", "41 42 43", 65001, 65001, 16, 2, 3, "41 42 00"},
      {"six-byte UTF-8 to UTF-32", "FD BF BF BF BF BF", 65001, 32766, 16, -1, 8, "FF FF FF 7F 00 00 00 00"},
      // Sources sit in blocks of exactly the bytes given: nothing past the
      // stated length, or past a terminator that comes first, is read.
      {"a stated length reads no further (UTF-8)", "61 62 63 64 65 66 67 68 69", 65001, 1200, 64, 9, 20,
       "61 00 62 00 63 00 64 00 65 00 66 00 67 00 68 00 69 00 00 00"},
      {"a stated length reads no further (UTF-16)", "61 00 62 00 63 00 64 00 65 00 66 00 67 00 68 00 69 00", 1200,
       65001, 64, 9, 10, "61 62 63 64 65 66 67 68 69 00"},
      {"a terminator inside the length ends the text (UTF-8)", "61 62 63 64 65 66 67 68 69 00", 65001, 1200, 64, 64, 20,
       "61 00 62 00 63 00 64 00 65 00 66 00 67 00 68 00 69 00 00 00"},
      {"a terminator inside the length ends the text (UTF-16)",
       "61 00 62 00 63 00 64 00 65 00 66 00 67 00 68 00 69 00 00 00", 1200, 65001, 64, 64, 10,
       "61 62 63 64 65 66 67 68 69 00"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = Convert(Hex(c.source), c.from, c.to, c.size, c.sourceLength);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(ToHex(out.bytes), ToHex(Hex(c.expected)));
  }
}

TEST(CharConvert, NullDestinationGivesTheFullSize) {
  EXPECT_EQ(ConvertSize(Hex("41 E2 82 AC"), 65001, 1200), 6);
  EXPECT_EQ(ConvertSize(Hex("F0 9F 98 80"), 65001, 1200), 6);
  EXPECT_EQ(ConvertSize(Hex("E2 82 AC 41"), 65001, 1252), 3);
  EXPECT_EQ(ConvertSize(Hex("41 00 42 00"), 1200, 1200), 6);
  EXPECT_EQ(ConvertSize(Hex("82 A0"), 932, 32766), 8);
  // A negative length and the exact unit count agree.
  EXPECT_EQ(ConvertSize(Hex("82 A0 41"), 932, 1200, 3), ConvertSize(Hex("82 A0 41"), 932, 1200));
}

TEST(CharConvert, UnknownFormatsAndTinyDestinations) {
  unsigned char buffer[8];
  std::memset(buffer, 0xCD, sizeof buffer);
  EXPECT_EQ(Char_ConvertString("ab", -1, 12345, buffer, 8, 12345), -1);
  EXPECT_EQ(Char_ConvertString("ab", -1, 65001, buffer, 8, 12345), 0);
  EXPECT_EQ(Char_ConvertString("ab", -1, 65001, nullptr, 0, 12345), 0);
  // Smaller than one terminator: nothing is written.
  const struct {
    CharCodeFormat from, to;
    std::size_t size;
  } tiny[] = {{65001, 1200, 1}, {65001, 32766, 3}, {65001, 1252, 0}, {1200, 1200, 1}, {65001, 65001, 0}};
  for (const auto& t : tiny) {
    std::memset(buffer, 0xCD, sizeof buffer);
    EXPECT_EQ(Char_ConvertString("a\0\0\0", -1, t.from, buffer, t.size, t.to), 0) << t.from << "->" << t.to;
    EXPECT_EQ(buffer[0], 0xCD);
  }
}

// Every source, every destination format and every small buffer size: the
// result never exceeds the buffer, the destination ends with a terminator of
// the destination's unit size, and nothing beyond the buffer is touched.
TEST(CharConvert, DestinationAlwaysTerminatedAndBounded) {
  const struct {
    const char* source;
    CharCodeFormat format;
  } sources[] = {
      {"41 E3 81 82 F0 9F 98 80 C3 A9 80 41", 65001},  // ends at the stray 0x80
      {"E3 81", 65001},                                // cut short by the terminator
      {"82 A0 B1 41 95 5C 82", 932},                   // last first byte without its second
      {"42 30 3D D8 00 DE 00 DC 41 00 3D D8", 1200},   // trailing high surrogate
      {"00 00 11 00 42 30 00 00 FF FF FF FF", 32766},
      {"B0 A1 80 41 FF", 936},
      {"80 A4 41", 32764},
  };
  const CharCodeFormat targets[] = {932, 936, 949, 950, 1252, 1200, 1201, 32764, 32765, 32766, 32767, 65001};
  for (const auto& s : sources) {
    for (CharCodeFormat to : targets) {
      const int unit = Char_GetUnitSize(to);
      for (std::size_t size = 0; size <= 24; ++size) {
        SCOPED_TRACE(testing::Message() << s.format << "->" << to << " size " << size);
        const auto out = Convert(Hex(s.source), s.format, to, size);
        if (size < static_cast<std::size_t>(unit)) {
          EXPECT_EQ(out.result, 0);
          continue;
        }
        ASSERT_GE(out.result, unit);
        ASSERT_LE(static_cast<std::size_t>(out.result), size);
        EXPECT_EQ(out.bytes.substr(out.bytes.size() - unit), std::string(unit, '\0'));
      }
    }
  }
}

TEST(CharConvert, RoundTripsThroughUtf16AndCodePages) {
  const std::string utf8 = Hex(
      "41 7A C3 A9 E2 82 AC E3 81 82 E6 BC A2 EF BD B1 F0 9F 98 80 F0 A0 80 8B");  // A z é € あ 漢 ｱ 😀 𠀋
  const CharCodeFormat unicodeForms[] = {1200, 1201, 32766, 32767};
  for (CharCodeFormat form : unicodeForms) {
    std::vector<char> middle(256);
    const int n = Char_ConvertString((utf8 + '\0').data(), -1, 65001, middle.data(), middle.size(), form);
    ASSERT_GT(n, 0);
    const auto back = Convert(std::string(middle.data(), n), form, 65001, 256);
    EXPECT_EQ(back.bytes, utf8 + '\0') << form;
  }
  // Japanese text survives UTF-8 -> Shift-JIS -> UTF-16 -> UTF-8.
  const std::string japanese = Hex("E3 81 82 E6 BC A2 EF BD B1 E2 85 B0 EF BC BC 41");  // あ漢ｱⅰ＼A
  const auto sjis = Convert(japanese, 65001, 932, 64);
  EXPECT_EQ(ToHex(sjis.bytes), "82 A0 8A BF B1 FA 40 81 5F 41 00");
  const auto wide = Convert(sjis.bytes, 932, 1200, 64);
  const auto again = Convert(wide.bytes, 1200, 65001, 64);
  EXPECT_EQ(again.bytes, japanese + '\0');
  // And through the other double-byte pages (general path both ways).
  const std::string hanzi = Hex("E6 BC A2 E5 AD 97 41");  // 漢字A
  for (CharCodeFormat page : {936, 950}) {
    const auto coded = Convert(hanzi, 65001, page, 64);
    EXPECT_EQ(coded.result, 6) << page;
    EXPECT_EQ(Convert(coded.bytes, page, 65001, 64).bytes, hanzi + '\0') << page;
  }
  const std::string hangul = Hex("ED 95 9C EA B8 80 41");  // 한글A
  const auto korean = Convert(hangul, 65001, 949, 64);
  EXPECT_EQ(Convert(korean.bytes, 949, 65001, 64).bytes, hangul + '\0');
}

}  // namespace

namespace {

// Texts of ASCII and one- to four-byte characters, converted between UTF-8
// and UTF-16LE, where ASCII runs are copied several units at a time. Each
// piece's two encodings are written out by hand; a destination that is too
// small keeps every piece that still fits (with room for the terminator) and
// skips the others.
TEST(CharConvert, AsciiRunsBetweenUtf8AndUtf16MatchCharacterByCharacter) {
  struct Piece {
    std::string utf8, utf16;
  };
  using namespace std::string_literals;
  const Piece others[] = {
      {"\xC3\xA9", "\xE9\x00"s}, {"\xE3\x81\x82", "\x42\x30"}, {"\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s}};
  testsupport::TestLcg<> random{12345};
  for (int round = 0; round < 400; ++round) {
    std::vector<Piece> pieces;
    const int count = random.In(0, 40);
    for (int i = 0; i < count; ++i) {
      if (random.In(0, 9) < 8) {
        const char c = static_cast<char>(random.In(1, 0x7F));
        pieces.push_back({std::string(1, c), std::string{c, '\0'}});
      } else {
        pieces.push_back(others[random.In(0, 2)]);
      }
    }
    for (const bool toUtf16 : {true, false}) {
      SCOPED_TRACE(testing::Message() << "round " << round << (toUtf16 ? " to UTF-16" : " to UTF-8"));
      const CharCodeFormat from = toUtf16 ? CharFormat_Utf8 : CharFormat_Utf16LE;
      const CharCodeFormat to = toUtf16 ? CharFormat_Utf16LE : CharFormat_Utf8;
      const std::size_t terminator = toUtf16 ? 2 : 1;
      std::string source;
      for (const Piece& p : pieces) source += toUtf16 ? p.utf8 : p.utf16;
      // Exactly as long as the text and its terminator, so that any read
      // past the terminator is caught.
      std::vector<char> exact(source.begin(), source.end());
      exact.resize(source.size() + (toUtf16 ? 1 : 2), '\0');
      const std::size_t full = source.size() * 2 + 8;
      for (const std::size_t size : {full, full / 3, std::size_t{9}, std::size_t{2}}) {
        std::string expected;
        for (const Piece& p : pieces) {
          const std::string& out = toUtf16 ? p.utf16 : p.utf8;
          if (expected.size() + out.size() + terminator <= size) expected += out;
        }
        expected += std::string(terminator, '\0');
        std::vector<char> destination(size);
        const int written = Char_ConvertString(exact.data(), -1, from, destination.data(), size, to);
        ASSERT_EQ(written, static_cast<int>(expected.size())) << "size " << size;
        EXPECT_EQ(std::string(destination.data(), expected.size()), expected) << "size " << size;
        // A stated length gives the same, with no terminator read at all.
        const int units = static_cast<int>(toUtf16 ? source.size() : source.size() / 2);
        EXPECT_EQ(Convert(source, from, to, size, units).bytes, expected) << "size " << size;
      }
    }
  }
}

}  // namespace
