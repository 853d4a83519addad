// The start-up choice of the message language from the system's language.
#include <cstdlib>
#include <optional>
#include <string>

#include "CatalogTestSupport.h"
#include "standin/winnls.h"

using namespace GameRuntime;

namespace catalog_test {
namespace {

// Saves the locale variables and puts them back after the test.
class MessageLanguageTest : public ::testing::Test {
 protected:
  // Index i means the same variable here and in saved_. The order is also the precedence that the
  // cases below expect: LC_ALL, then LC_MESSAGES, then LANG.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // The value is copied into a string, since a later setenv or unsetenv may invalidate the
      // pointer from getenv. An unset variable is kept as nullopt, distinct from one that is set
      // but empty.
      saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  void TearDown() override {
    // A variable that was unset before the test is removed again, not left behind as an empty one.
    for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    standin::SetSystemLanguageForTests(standin::SystemLanguage::FromEnvironment);
    MessageLanguage_Reset();
  }
  static void Set(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::optional<std::string> saved_[3];
};

TEST_F(MessageLanguageTest, JapaneseOnlyWhenTheFirstSetLocaleVariableIsJapanese) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
  };
  static constexpr Case cases[] = {
      {"ja_JP.UTF-8", nullptr, nullptr, true},
      {nullptr, "ja_JP.eucJP", "en_US.UTF-8", true},
      {nullptr, nullptr, "ja", true},
      {"", "", "ja_JP.UTF-8", true},          // empty variables count as unset
      {"C", nullptr, "ja_JP.UTF-8", false},   // LC_ALL decides first
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", false},
      {nullptr, nullptr, "jv_ID.UTF-8", false},
      {nullptr, nullptr, "JA_JP", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case #" << (&c - cases));
    // All three are written for each case, null removing the variable, so neither the previous row
    // nor the calling shell can decide the result.
    Set("LC_ALL", c.lcAll);
    Set("LC_MESSAGES", c.lcMessages);
    Set("LANG", c.lang);
    EXPECT_EQ(MessageLanguage_SystemIsJapanese(), c.japanese);
    // 7 is neither expected result, so a call that stored nothing would fail the check below.
    MessageLanguage = 7;
    MessageLanguage_SetFromSystem();
    EXPECT_EQ(MessageLanguage.load(), c.japanese ? 0 : 1);
  }
}

TEST_F(MessageLanguageTest, FollowsTheSystemLanguageFixedForTests) {
  Set("LC_ALL", "ja_JP.UTF-8");
  standin::SetSystemLanguageForTests(standin::SystemLanguage::English);
  MessageLanguage_SetFromSystem();
  EXPECT_EQ(MessageLanguage.load(), 1);
  // In both halves the locale contradicts the fixed language, so 1 and then 0 can only come from
  // the fixed one.
  Set("LC_ALL", "C");
  standin::SetSystemLanguageForTests(standin::SystemLanguage::Japanese);
  MessageLanguage_SetFromSystem();
  EXPECT_EQ(MessageLanguage.load(), 0);
}

TEST_F(MessageLanguageTest, StartsAsEnglish) {
  MessageLanguage = 0;
  MessageLanguage_Reset();
  EXPECT_EQ(MessageLanguage.load(), 1);
}

}  // namespace
}  // namespace catalog_test
