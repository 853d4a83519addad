// Lookups of the message catalogue: languages, misses, rebuilds, the result
// slots of the UTF-8 lookup and lookups from two threads.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Catalog/MessageCatalogEntries.h"
#include "CatalogTestSupport.h"

using namespace GameRuntime;

namespace catalog_test {
namespace {

constexpr char16_t kError[] = u"<ERROR STRING>";
constexpr char16_t kNewerSaveKey[] =
    u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
    u"読み込めないためセーブファイル名を変更します。";

TEST_F(CatalogTest, KeysNotInTheTableYieldTheErrorTextInEveryLanguage) {
  const std::u16string_view misses[] = {
      u"",
      u"\u25A1",              // the gauge mark without its trailing blank
      u"\u25A1  ",            // ... and with one blank too many
      u"\u30A8\u30E9\u30FC ", // "error" with a trailing blank
      u"error",
      u"MEIRYO",              // case counts
      u"存在しないキー",
  };
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (std::u16string_view key : misses) {
      SCOPED_TRACE(::testing::Message() << "language " << language << ", key #" << (&key - misses));
      EXPECT_STREQ(LocalizeMessage(key), "<ERROR STRING>");
      EXPECT_EQ(Wide(key), kError);
    }
  }
  // Misses write no result slot.
  EXPECT_EQ(LocalizeMessage_RingPosition(), 0);
  // The mark with its blank is found.
  EXPECT_EQ(Narrow(u"\u25A1 "), u"|");
}

TEST_F(CatalogTest, JapaneseYieldsEveryKeyItself) {
  MessageLanguage = 0;
  for (std::size_t i = 0; i < MessageCatalogEntryCount; ++i) {
    const std::u16string_view key = MessageCatalogEntries[i].key;
    SCOPED_TRACE(::testing::Message() << "row " << i);
    EXPECT_EQ(Wide(key), key);
    EXPECT_EQ(Narrow(key), key);
  }
}

TEST_F(CatalogTest, EnglishYieldsTheTextOfTheLastRowOfEachKey) {
  std::map<std::u16string, std::u16string> lastRow;
  for (std::size_t i = 0; i < MessageCatalogEntryCount; ++i) {
    lastRow[MessageCatalogEntries[i].key] = MessageCatalogEntries[i].english;
  }
  MessageLanguage = 1;
  for (const auto& [key, text] : lastRow) {
    SCOPED_TRACE(::testing::Message() << "key of " << key.size() << " units");
    EXPECT_EQ(Wide(key), text);
    EXPECT_EQ(Narrow(key), text);
  }
}

TEST_F(CatalogTest, LastRowOfARepeatedKeyDecides) {
  static const MessageCatalogEntry rows[] = {
      {u"A", u"first"},
      {u"B", u"bee"},
      {u"A", u"second"},
      {u"A ", u"blank"},
  };
  MessageCatalog_UseTableForTests(rows, std::size(rows));
  MessageLanguage = 1;
  EXPECT_EQ(Wide(u"A"), u"second");
  EXPECT_EQ(Narrow(u"A"), u"second");
  EXPECT_EQ(Narrow(u"A "), u"blank");
  MessageLanguage = 0;
  EXPECT_EQ(Wide(u"A"), u"A");
  EXPECT_EQ(Narrow(u"B"), u"B");
  EXPECT_EQ(Wide(u"C"), kError);
}

TEST_F(CatalogTest, RowOfSavesFromANewerRuntimeIsFoundInBothLanguages) {
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    EXPECT_NE(Wide(kNewerSaveKey), kError);
    EXPECT_STRNE(LocalizeMessage(kNewerSaveKey), "<ERROR STRING>");
  }
  MessageLanguage = 0;
  EXPECT_EQ(Narrow(kNewerSaveKey), kNewerSaveKey);
}

TEST_F(CatalogTest, ResultSlotsStartAtOneAndWrapAfterThirty) {
  MessageLanguage = 0;
  const char* first = LocalizeMessage(u"エラー");
  EXPECT_EQ(LocalizeMessage_RingPosition(), 1);
  const char* second = LocalizeMessage(u"初期化失敗");
  EXPECT_EQ(LocalizeMessage_RingPosition(), 2);

  // A miss in between advances nothing.
  EXPECT_STREQ(LocalizeMessage(u"no such key"), "<ERROR STRING>");
  EXPECT_EQ(LocalizeMessage_RingPosition(), 2);

  // Successful calls 3 to 30; the 30th writes slot 0.
  for (int call = 3; call <= 30; ++call) LocalizeMessage(u"デバッグ");
  EXPECT_EQ(LocalizeMessage_RingPosition(), 0);
  EXPECT_EQ(DecodeUtf8(first), u"エラー");
  EXPECT_EQ(DecodeUtf8(second), u"初期化失敗");

  // The 31st call writes the first call's slot again: the first text changes
  // while the second's stays.
  const char* thirtyFirst = LocalizeMessage(u"非対応");
  EXPECT_EQ(LocalizeMessage_RingPosition(), 1);
  EXPECT_EQ(thirtyFirst, first);
  EXPECT_EQ(DecodeUtf8(first), u"非対応");
  EXPECT_EQ(DecodeUtf8(second), u"初期化失敗");
}

TEST_F(CatalogTest, LanguageChangeRebuildsEachCatalogueAtItsNextCall) {
  MessageLanguage = 1;
  const char* english = LocalizeMessage(u"エラー");
  EXPECT_STREQ(english, "Error");
  EXPECT_EQ(Wide(u"エラー"), u"Error");

  MessageLanguage = 0;
  EXPECT_EQ(Narrow(u"エラー"), u"エラー");
  EXPECT_EQ(Wide(u"エラー"), u"エラー");
  // A text returned before the change keeps its English words.
  EXPECT_STREQ(english, "Error");

  MessageLanguage = 1;
  EXPECT_EQ(Wide(u"画面モード調整"), u"Adjusting Display Mode");
  EXPECT_EQ(Narrow(u"画面モード調整"), u"Adjusting Display Mode");
}

TEST_F(CatalogTest, LanguageWithoutTextsYieldsTheErrorTextUntilItChangesBack) {
  for (std::int32_t language : {2, -1, 100}) {
    SCOPED_TRACE(language);
    MessageLanguage = 1;
    EXPECT_EQ(Narrow(u"エラー"), u"Error");
    const std::int32_t slot = LocalizeMessage_RingPosition();
    MessageLanguage = language;
    EXPECT_STREQ(LocalizeMessage(u"エラー"), "<ERROR STRING>");
    EXPECT_EQ(Wide(u"エラー"), kError);
    EXPECT_EQ(LocalizeMessage_RingPosition(), slot);
    MessageLanguage = 1;
    EXPECT_EQ(Narrow(u"エラー"), u"Error");
    EXPECT_EQ(Wide(u"エラー"), u"Error");
  }
}

// The download worker looks texts up on its own thread while the game thread
// switches the language and looks texts up too. Every result must be a whole
// text of one of the two languages.
TEST_F(CatalogTest, LookupsFromTwoThreadsWhileTheLanguageChanges) {
  struct Case {
    std::u16string_view key;
    std::u16string_view english;
  };
  static constexpr Case cases[] = {
      {u"エラー", u"Error"},
      {u"書き込みエラー", u"Writing Error"},
      {u"読み込みエラー", u"Read Error"},
  };
  constexpr int kRounds = 400;
  std::atomic<int> failures{0};
  std::atomic<bool> start{false};

  auto isEitherLanguage = [](const char* result, const Case& c) {
    const std::u16string text = DecodeUtf8(result);
    return text == c.key || text == c.english;
  };

  std::thread worker([&] {
    while (!start.load()) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      for (const Case& c : cases) {
        if (!isEitherLanguage(LocalizeMessage(c.key), c)) failures.fetch_add(1);
      }
    }
  });

  start.store(true);
  for (int round = 0; round < kRounds; ++round) {
    MessageLanguage = round % 2;
    for (const Case& c : cases) {
      if (!isEitherLanguage(LocalizeMessage(c.key), c)) failures.fetch_add(1);
      const std::u16string wide = LocalizeMessageWide(c.key);
      if (wide != c.key && wide != c.english) failures.fetch_add(1);
    }
  }
  worker.join();
  EXPECT_EQ(failures.load(), 0);
}

// A text that one thread got is not overwritten by another thread's lookups.
TEST_F(CatalogTest, ResultOfOneThreadSurvivesLookupsOfAnother) {
  MessageLanguage = 1;
  // The worker holds its text while this thread makes more than 30 calls.
  std::atomic<int> phase{0};
  std::string seen;
  std::thread holder([&] {
    const char* text = LocalizeMessage(u"読み込みエラー");
    phase.store(1);
    while (phase.load() != 2) std::this_thread::yield();
    seen = text;
  });
  while (phase.load() != 1) std::this_thread::yield();
  for (int call = 0; call < 40; ++call) LocalizeMessage(u"書き込みエラー");
  phase.store(2);
  holder.join();
  EXPECT_EQ(seen, "Read Error");
}

}  // namespace
}  // namespace catalog_test
