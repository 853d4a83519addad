// Helpers shared by the message catalogue tests.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "DxPrint.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Shell/MessageLanguage.h"
#include <gtest/gtest.h>

using namespace GameRuntime;

namespace catalog_test {

// Decodes UTF-8 into UTF-16, so that the catalogue's UTF-8 results can be
// compared with the table's keys and texts. Returns u"<BAD UTF-8>" for a
// malformed sequence.
inline std::u16string DecodeUtf8(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3, code = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = 2, code = lead & 0x0F;
    } else if (lead >= 0xC0) {
      extra = 1, code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return u"<BAD UTF-8>";
    }
    if (text.size() - i <= extra) return u"<BAD UTF-8>";
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return u"<BAD UTF-8>";
      code = (code << 6) | (next & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// Formats a UTF-8 catalogue text the way the runtime does: with the
// library's print engine in Windows printf semantics (%I64d reads a 64-bit
// integer; %s takes UTF-8 text).
template <typename... Args>
std::string FormatNarrow(const char* format, Args... args) {
  char buffer[2048];
  const int written = GameLib::Char_Format(GameLib::CharFormat_Utf8, 0, GameLib::CharFormat_Utf8,
                                           GameLib::CharFormat_Utf16LE, buffer, sizeof buffer, format, args...);
  EXPECT_EQ(written, static_cast<int>(std::strlen(buffer))) << format;
  return buffer;
}

// The same for a UTF-16 text, with the wide engine (%s takes UTF-16 text),
// as the message boxes that use the wide lookup format theirs.
template <typename... Args>
std::u16string FormatWide(const char16_t* format, Args... args) {
  char16_t buffer[2048];
  const int written = GameLib::Char_Format(GameLib::CharFormat_Utf16LE, 1, GameLib::CharFormat_Utf8,
                                           GameLib::CharFormat_Utf16LE, buffer, 2048, format, args...);
  const std::u16string text = buffer;
  EXPECT_EQ(written, static_cast<int>(text.size()));
  return text;
}

// Puts the catalogue and the message language back to their start-up
// state before and after each test.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageCatalog_Reset();
    MessageLanguage_Reset();
  }
  void TearDown() override {
    MessageCatalog_Reset();
    MessageLanguage_Reset();
  }

  static std::u16string Narrow(std::u16string_view key) { return DecodeUtf8(LocalizeMessage(key)); }
  static std::u16string Wide(std::u16string_view key) { return LocalizeMessageWide(key); }
};

}  // namespace catalog_test
