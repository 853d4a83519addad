// UTF-16 and UTF-8 conversion of the host's text.
#include <gtest/gtest.h>

#include "Host/Api/Host.h"

namespace {

using standin::host::Utf16ToUtf8;
using standin::host::Utf8ToUtf16;

TEST(HostText, RoundTripsEveryEncodedLength) {
  const std::u16string samples[] = {u"", u"abc", u"é±", u"日本語テキスト", u"\U0001F600x\U00010000", u"\uFFFF\u0080"};
  for (const auto& s : samples) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u"あ"), "\xE3\x81\x82");
}

TEST(HostText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::u16string lone_high = {0xD83D, u'a'};
  const std::u16string lone_low = {u'a', 0xDE00};
  const std::u16string reversed = {0xDE00, 0xD83D};
  EXPECT_EQ(Utf16ToUtf8(lone_high), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(Utf16ToUtf8(lone_low), "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HostText, InvalidUtf8NeverReadsPastTheEnd) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  const Case cases[] = {
      {"\xE3\x81", u"\uFFFD"},                 // cut short at the end
      {"\xE3\x81" "a", u"\uFFFDa"},            // cut short by an ASCII byte
      {"\x80z", u"\uFFFDz"},                   // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong start bytes are never valid
      {"\xE0\x80\xAF", u"\uFFFD"},             // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},             // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},         // above U+10FFFF
      {"\xFF", u"\uFFFD"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.want) << testing::PrintToString(c.in);
}

}  // namespace
