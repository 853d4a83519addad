// The system language taken from the environment and the locale queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "standin/kernel32.h"
#include "standin/winnls.h"

namespace {

using namespace standin;

// Checks how LC_ALL, LC_MESSAGES and LANG select the system language, and how the code page,
// locale id and language name follow from it. The fixture saves the three variables before each
// test and puts them back afterwards, because the environment and the language override are shared
// by the whole process. A test either sets the variables through SetEnv while the language is left
// on FromEnvironment, or fixes the language first and then queries it.
class Locale : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // An empty optional marks a variable that was not set, so TearDown removes it instead of leaving
  // an empty string.
  std::optional<std::string> saved_[3];

  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      if (const char* v = std::getenv(kNames[i])) saved_[i] = v;
    }
    SetSystemLanguageForTests(SystemLanguage::FromEnvironment);
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
    // Drops a language that the test fixed, which would otherwise carry over into later tests.
    SetSystemLanguageForTests(SystemLanguage::FromEnvironment);
  }
  static void SetEnv(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* values[] = {lcAll, lcMessages, lang};
    for (int i = 0; i < 3; ++i) {
      // Null removes the variable while "" sets it to an empty value, so the table can test both.
      if (values[i]) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
  }
};

TEST_F(Locale, FirstSetVariableDecidesTheLanguage) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, "ja_JP", "en_US.UTF-8", true},
      {"C", nullptr, "ja_JP.UTF-8", false},      // LC_ALL comes first
      {"", "", "ja_JP.UTF-8", true},             // empty counts as not set
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "jaxx", true},
      {nullptr, nullptr, "de_DE", false},
  };
  for (const auto& c : cases) {
    SetEnv(c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(IsSystemLanguageJapanese(), c.japanese) << (c.lang ? c.lang : "-");
    EXPECT_EQ(GetOEMCP(), c.japanese ? 932u : 1252u);
  }
}

TEST_F(Locale, EnglishLanguageNameInBothForms) {
  SetSystemLanguageForTests(SystemLanguage::Japanese);
  char a[32];
  char16_t w[32];
  // The count includes the terminator: eight letters plus one.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, a, 32), 9);
  EXPECT_STREQ(a, "Japanese");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, w, 32), 9);
  EXPECT_EQ(std::u16string(w), u"Japanese");
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, a, 32), 4);
  EXPECT_STREQ(a, "932");
  SetSystemLanguageForTests(SystemLanguage::English);
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, a, 32), 8);
  EXPECT_STREQ(a, "English");
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
}

TEST_F(Locale, SizesAndErrors) {
  SetSystemLanguageForTests(SystemLanguage::English);
  char a[8];
  // Size 0 only asks for the length needed, 7 + 1 = 8, so the 7 below is one short.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 8);
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, a, 7), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, 0x7777, a, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoA(0x0407, LOCALE_SENGLANGUAGE, a, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
