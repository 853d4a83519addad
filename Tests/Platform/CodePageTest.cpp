// The stand-in's code-page conversions: pinned edge bytes, known characters
// of each page, the length and error rules, and the ANSI/OEM page choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/kernel32.h"
#include "standin/winnls.h"

namespace {

using namespace standin;

std::u16string Decode(UINT codePage, const std::string& bytes, DWORD flags = MB_ERR_INVALID_CHARS) {
  char16_t out[64];
  const int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out, 64);
  return std::u16string(out, n > 0 ? n : 0);
}

std::string Encode(UINT codePage, const std::u16string& text, DWORD flags = 0) {
  char out[64];
  const int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out, 64,
                                    nullptr, nullptr);
  return std::string(out, n > 0 ? n : 0);
}

class CodePages : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemLanguageForTests(SystemLanguage::FromEnvironment); }
};

// Single bytes where the Windows code pages give a character that ICU's
// converters reject or may map differently; each must decode and encode back.
TEST_F(CodePages, PinnedEdgeBytesFollowWindows) {
  struct Case {
    UINT codePage;
    unsigned char byte;
    char16_t unicode;
  };
  const Case cases[] = {
      {932, 0x80, 0x0080},  {932, 0xA0, 0xF8F0},  {932, 0xFD, 0xF8F1},  {932, 0xFE, 0xF8F2},
      {932, 0xFF, 0xF8F3},  {936, 0x80, 0x20AC},  {936, 0xFF, 0xF8F5},  {949, 0x80, 0x0080},
      {949, 0xFF, 0xF8F7},  {950, 0x80, 0x0080},  {950, 0xFF, 0xF8F8},  {1252, 0x80, 0x20AC},
      {1252, 0x81, 0x0081}, {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F}, {1252, 0x90, 0x0090},
      {1252, 0x9D, 0x009D}, {1252, 0xA4, 0x00A4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << " byte " << std::hex << int(c.byte));
    const char bytes[2] = {static_cast<char>(c.byte), 0};
    char16_t out[8] = {};
    EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, bytes, -1, out, 8), 2);
    EXPECT_EQ(out[0], c.unicode);
    EXPECT_EQ(Encode(c.codePage, std::u16string(1, c.unicode), WC_NO_BEST_FIT_CHARS),
              std::string(1, static_cast<char>(c.byte)));
  }
}

TEST_F(CodePages, KnownCharactersOfEachPage) {
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {932, "\x82\xA0", u"\u3042"},          // hiragana a
      {932, "\x81\x5F", u"\uFF3C"},          // full-width reverse solidus
      {932, "\x5C\x7E", u"\\~"},             // ASCII stays ASCII
      {932, "\xB1", u"\uFF71"},              // half-width katakana
      {932, "\xF0\x40", u"\uE000"},          // first user-defined character
      {936, "\xB0\xA1", u"\u554A"},
      {949, "\xB0\xA1", u"\uAC00"},
      {950, "\xA4\x40", u"\u4E00"},
      {1252, "\xE9\x9F", u"\u00E9\u0178"},
      {CP_UTF8, "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(Decode(c.codePage, c.bytes), c.text);
    EXPECT_EQ(Encode(c.codePage, c.text), c.bytes);
  }
}

TEST_F(CodePages, LengthRulesOfMultiByteToWideChar) {
  char16_t out[8];
  // -1 counts the terminator, an explicit length does not.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82\xA0", -1, out, 8), 3);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82\xA0", 3, out, 8), 2);
  // Size 0 asks for the size; too small a buffer fails.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Bad arguments and unknown pages.
  const struct {
    UINT codePage;
    const char* source;
    int length;
    int outLength;
  } bad[] = {{12345, "a", 1, 8}, {CP_UTF8, "a", 0, 8}, {CP_UTF8, nullptr, 1, 8}, {CP_UTF8, "a", -2, 8},
             {CP_UTF8, "a", 1, -1}};
  for (const auto& b : bad) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(b.codePage, 0, b.source, b.length, out, b.outLength), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(CodePages, InvalidInputFailsOnRequestOrBecomesTheDefault) {
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string replaced;
  };
  const Case cases[] = {
      {932, "\x81\x20", u"\u30FB "},          // first byte without a second: the space is read again
      {932, "\x82", u"\u30FB"},               // first byte at the end
      {936, "\x81\x20", u"? "},
      {CP_UTF8, "a\x80z", u"a\uFFFDz"},        // stray continuation byte
      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong form
      {CP_UTF8, "\xE3\x81", u"\uFFFD"},        // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    char16_t out[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  out, 8),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(Decode(c.codePage, c.bytes, 0), c.replaced);
  }
}

TEST_F(CodePages, WideCharToMultiByteDefaultsAndErrors) {
  // An unmappable character takes the default and reports it.
  BOOL used = FALSE;
  char out[16];
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u3042", 2, out, 16, nullptr, &used), 2);
  EXPECT_EQ(std::string(out, 2), "a?");
  EXPECT_EQ(used, TRUE);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\U0001F600", 2, out, 16, "*", &used), 1);
  EXPECT_EQ(out[0], '*');
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042", -1, out, 16, nullptr, &used), 3);
  EXPECT_EQ(used, FALSE);
  // UTF-8: a lone surrogate becomes U+FFFD, or fails on request.
  EXPECT_EQ(Encode(CP_UTF8, u"\xDC00"), "\xEF\xBF\xBD");
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // UTF-8 takes no default character.
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 16, "?", nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Sizes: 0 asks, too small fails.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042a", -1, nullptr, 0, nullptr, nullptr), 4);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042a", -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(777, 0, u"a", 1, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CodePages, BestFitOnlyWithoutNoBestFitFlag) {
  // Full-width A has a best-fit ASCII form in 1252 but no exact one.
  EXPECT_EQ(Encode(1252, u"\uFF21"), "A");
  EXPECT_EQ(Encode(1252, u"\uFF21", WC_NO_BEST_FIT_CHARS), "?");
  // A one-way mapping (the code decodes to another character) is no exact one.
  EXPECT_EQ(Encode(932, u"\uF86F", WC_NO_BEST_FIT_CHARS), "?");
  EXPECT_EQ(Encode(932, u"\u2116", WC_NO_BEST_FIT_CHARS), "\x87\x82");
}

TEST_F(CodePages, AnsiAndOemPageFollowTheSystemLanguage) {
  SetSystemLanguageForTests(SystemLanguage::Japanese);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_EQ(Decode(CP_ACP, "\x82\xA0"), u"\u3042");
  EXPECT_EQ(Decode(CP_OEMCP, "\x82\xA0"), u"\u3042");
  SetSystemLanguageForTests(SystemLanguage::English);
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 1252u);
  EXPECT_EQ(Decode(CP_ACP, "\x82\xA0"), u"\u201A\u00A0");
}

}  // namespace
