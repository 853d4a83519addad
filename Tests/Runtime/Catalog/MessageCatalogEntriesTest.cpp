// The rows of the message catalogue: the conversions of every English text
// against its key, and the texts that callers rely on.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "Runtime/Catalog/MessageCatalogEntries.h"

using namespace GameRuntime;

namespace catalog_test {
namespace {

// Splits a printf-style format into its conversions ("%-5.2f", "%I64d", ...),
// leaving out "%%". Returns false when a '%' starts no valid conversion,
// unless `lenient` is set: then such a '%' counts as plain text.
bool ParseConversions(std::u16string_view format, std::vector<std::u16string>* conversions,
                      bool lenient = false) {
  auto isOneOf = [](char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') continue;
    const std::size_t start = i++;
    if (i < format.size() && format[i] == u'%') continue;
    while (i < format.size() && isOneOf(format[i], u"-+ #0")) ++i;
    if (i < format.size() && format[i] == u'*') {
      ++i;
    } else {
      while (i < format.size() && isDigit(format[i])) ++i;
    }
    if (i < format.size() && format[i] == u'.') {
      ++i;
      if (i < format.size() && format[i] == u'*') {
        ++i;
      } else {
        while (i < format.size() && isDigit(format[i])) ++i;
      }
    }
    for (std::u16string_view length : {u"I64", u"I32", u"hh", u"ll", u"h", u"l", u"L", u"z", u"j", u"t", u"w"}) {
      if (format.substr(i, length.size()) == length) {
        i += length.size();
        break;
      }
    }
    if (i >= format.size() || !isOneOf(format[i], u"diouxXcCsSfFeEgGaAp")) {
      if (!lenient) return false;
      i = start;
      continue;
    }
    conversions->emplace_back(format.substr(start, i + 1 - start));
  }
  return true;
}

std::vector<std::u16string> Conversions(std::u16string_view format) {
  std::vector<std::u16string> conversions;
  EXPECT_TRUE(ParseConversions(format, &conversions));
  return conversions;
}

TEST(CatalogFormatParser, FindsConversionsAndRejectsStrayPercents) {
  using List = std::vector<std::u16string>;
  EXPECT_EQ(Conversions(u"%d行] %2d:[%s] %%"), (List{u"%d", u"%2d", u"%s"}));
  EXPECT_EQ(Conversions(u"%I64d %-5.2f %.2i %*d \uFF05"), (List{u"%I64d", u"%-5.2f", u"%.2i", u"%*d"}));
  std::vector<std::u16string> ignored;
  EXPECT_FALSE(ParseConversions(u"100%", &ignored));
  EXPECT_FALSE(ParseConversions(u"%y", &ignored));
  EXPECT_FALSE(ParseConversions(u"%n", &ignored));
  std::vector<std::u16string> lenient;
  EXPECT_TRUE(ParseConversions(u"Vol % [%] %d 100%", &lenient, true));
  EXPECT_EQ(lenient, (List{u"%d"}));
}

// Every English text asks for exactly the arguments of its key, in the same
// order, with the same flags, widths and types, so that a caller that passes
// the key's arguments formats either language safely.
TEST(CatalogEntries, EnglishTextsTakeTheConversionsOfTheirKeys) {
  // Rows whose English text deliberately leaves out trailing arguments of the
  // key; such a text may only name a leading part of the key's conversions.
  const std::set<std::u16string> shortened = {
      u"\u25A0ファイル %s (分割 %d,%d)が見つかりません\n",
      u"コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n"
      u"破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。",
  };
  // Rows whose English text adds the blank flag to one conversion ("% s",
  // "% d"); the flag changes no argument.
  const std::set<std::u16string> blankFlagAdded = {
      u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>\u3000文字「%s」 フォントサイズ %d",
      u"【エラー】\uFF8B\uFF9F\uFF78\uFF81\uFF6C %d の分割数が10000個以上です！ > 横%d 縦%d",
  };
  // Display names of system variables with a "[%]" unit. Nothing formats
  // them; a '%' in them starts no conversion, and neither text may hold one
  // that does.
  const std::set<std::u16string> names = {
      u"再生中BGM音量[%]", u"再生中BGMテンポ/周波数[%]", u"再生中BGS音量[%]", u"再生中BGSテンポ/周波数[%]",
      u"BGM音量補正[%]",  u"BGS音量補正[%]",            u"SE音量補正[%]",    u"Ev斜め移動 X速度補正[%]",
      u"Ev斜め移動 Y速度補正[%]", u"ウィンドウ拡大率[%]",
  };
  std::size_t shortenedSeen = 0, blankFlagSeen = 0, namesSeen = 0;
  for (std::size_t i = 0; i < MessageCatalogEntryCount; ++i) {
    const MessageCatalogEntry& row = MessageCatalogEntries[i];
    SCOPED_TRACE(::testing::Message() << "row " << i);
    ASSERT_NE(row.key, nullptr);
    ASSERT_NE(row.english, nullptr);
    EXPECT_NE(row.key[0], u'\0');
    std::vector<std::u16string> keyConversions;
    std::vector<std::u16string> textConversions;
    const bool isName = names.count(row.key) != 0;
    namesSeen += isName;
    ASSERT_TRUE(ParseConversions(row.key, &keyConversions, isName));
    ASSERT_TRUE(ParseConversions(row.english, &textConversions, isName));
    if (isName) {
      EXPECT_TRUE(keyConversions.empty());
      EXPECT_TRUE(textConversions.empty());
      continue;
    }
    if (shortened.count(row.key) != 0) {
      ++shortenedSeen;
      ASSERT_LT(textConversions.size(), keyConversions.size());
      keyConversions.resize(textConversions.size());
    }
    if (blankFlagAdded.count(row.key) != 0) {
      ++blankFlagSeen;
      std::size_t flagged = 0;
      for (std::u16string& conversion : textConversions) {
        if (conversion.size() > 2 && conversion[1] == u' ') {
          conversion.erase(1, 1);
          ++flagged;
        }
      }
      EXPECT_EQ(flagged, 1u);
    }
    EXPECT_EQ(textConversions, keyConversions);
  }
  // Every exception names a row of the table.
  EXPECT_EQ(shortenedSeen, shortened.size());
  EXPECT_EQ(blankFlagSeen, blankFlagAdded.size());
  EXPECT_EQ(namesSeen, names.size());
}

TEST(CatalogEntries, EveryRowIsValidUtf16) {
  auto wellFormed = [](std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
        if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        ++i;
      } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        return false;
      }
    }
    return true;
  };
  for (std::size_t i = 0; i < MessageCatalogEntryCount; ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << i);
    EXPECT_TRUE(wellFormed(MessageCatalogEntries[i].key));
    EXPECT_TRUE(wellFormed(MessageCatalogEntries[i].english));
  }
}

// The table is four stretches of rows in a fixed order, then the rows of
// saves whose variable database the game's files no longer hold and of
// saves from a newer runtime. Each stretch is found by its first key.
TEST(CatalogEntries, StretchesHoldTheirRowsAndDistinctKeysInOrder) {
  struct Stretch {
    std::u16string_view firstKey;
    std::size_t rows;
    std::size_t distinctKeys;
  };
  static constexpr Stretch stretches[] = {
      {u"圧縮の初期化を失敗しました。", 203, 202},
      {u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル\uFF65Ctrlで抜ける\uFF09", 176, 175},
      {u"前のインターネット接続が未終了です、以下のURLに接続できませんでした", 110, 110},
      {u"[読]文章表示の内容", 245, 244},
  };
  std::size_t begin = 0;
  for (const Stretch& stretch : stretches) {
    SCOPED_TRACE(::testing::Message() << "stretch at row " << begin);
    ASSERT_LT(begin, MessageCatalogEntryCount);
    EXPECT_EQ(std::u16string_view(MessageCatalogEntries[begin].key), stretch.firstKey);
    ASSERT_LE(begin + stretch.rows, MessageCatalogEntryCount);
    std::set<std::u16string_view> keys;
    for (std::size_t i = begin; i < begin + stretch.rows; ++i) keys.insert(MessageCatalogEntries[i].key);
    EXPECT_EQ(keys.size(), stretch.distinctKeys);
    begin += stretch.rows;
  }
  const std::u16string_view ownRows[] = {
      u"セーブデータの可変DB タイプ%d はゲームのデータに無いため読み込みません",
      u"セーブデータの可変DB タイプ%d 項目%d は種類が変わったか無くなったため読み込みません",
      u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
      u"読み込めないためセーブファイル名を変更します。",
  };
  ASSERT_EQ(begin + std::size(ownRows), MessageCatalogEntryCount);
  for (const std::u16string_view key : ownRows) EXPECT_EQ(std::u16string_view(MessageCatalogEntries[begin++].key), key);

  // Only the second and third stretches promise that no English text equals
  // its key; the last one names its rows that read the same in English.
  const std::set<std::u16string_view> sameInEnglish = {
      u" -----", u"←", u"↑", u"→", u"↓", u";", u":", u",",
      u"公式サイトのURLには接続できません",
      u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
      u"[ダウンロード] \uFF83\uFF7D\uFF84専用\uFF74\uFF97\uFF70:絶対\uFF71\uFF84\uFF9E\uFF9A\uFF7D指定か上位\uFF8C\uFF6B\uFF99\uFF80\uFF9E"
      u"指定(..)が行われています。",
      u"# PictureWatch=> %d <%s>", u"New", u"Move", u"Delete", u"Effect", u"D",
  };
  const std::size_t lastBegin = MessageCatalogEntryCount - std::size(ownRows) - stretches[3].rows;
  for (std::size_t i = stretches[0].rows; i < MessageCatalogEntryCount - std::size(ownRows); ++i) {
    const std::u16string_view key = MessageCatalogEntries[i].key;
    const bool same = key == std::u16string_view(MessageCatalogEntries[i].english);
    SCOPED_TRACE(::testing::Message() << "row " << i);
    EXPECT_EQ(same, i >= lastBegin && sameInEnglish.count(key) != 0);
  }
}

// The keys that stand in more than one row, with their row counts; all rows
// of a key carry one English text, except that the arrows' earlier rows name
// them in words and their last rows give the arrow itself.
TEST(CatalogEntries, RepeatedKeysAgreeExceptTheArrows) {
  const std::map<std::u16string_view, std::size_t> expected = {
      {u"エラー", 3},
      {u"ファイル読み込みエラー", 4},
      {u"書き込みエラー", 2},
      {u"読み込みエラー", 2},
      {u"左Shift", 2},
      {u"右Shift", 2},
      {u"左Ctrl", 2},
      {u"右Ctrl", 2},
      {u"←", 2},
      {u"↑", 2},
      {u"→", 2},
      {u"↓", 2},
      {u"左Alt", 2},
      {u"右Alt", 2},
      {u"\uFF7A\uFF93\uFF9D%d/", 2},
      {u"%d行]", 2},
      {u"DB操作\uFF1Aデータ番号がマイナスです\uFF01 => データ %d", 2},
      {u"「このイベント」のID番号のイベントが見つかりません。", 2},
  };
  std::map<std::u16string_view, std::vector<std::u16string_view>> texts;
  for (std::size_t i = 0; i < MessageCatalogEntryCount; ++i) {
    texts[MessageCatalogEntries[i].key].push_back(MessageCatalogEntries[i].english);
  }
  EXPECT_EQ(texts.size(), 716u);
  std::map<std::u16string_view, std::size_t> repeated;
  for (const auto& [key, list] : texts) {
    if (list.size() > 1) repeated[key] = list.size();
  }
  EXPECT_EQ(repeated, expected);

  const std::map<std::u16string_view, std::u16string_view> arrowWords = {
      {u"←", u"Left"}, {u"↑", u"Up"}, {u"→", u"Right"}, {u"↓", u"Down"}};
  for (const auto& [key, count] : expected) {
    const std::vector<std::u16string_view>& list = texts[key];
    ASSERT_EQ(list.size(), count);
    const auto arrow = arrowWords.find(key);
    if (arrow != arrowWords.end()) {
      EXPECT_EQ(list[0], arrow->second);
      EXPECT_EQ(list[1], key);
    } else {
      for (std::u16string_view text : list) EXPECT_EQ(text, list[0]);
    }
  }
}

TEST_F(CatalogTest, KeyNamesOfTheBuiltTable) {
  struct Case {
    std::u16string_view key;
    std::u16string_view english;
  };
  static constexpr Case cases[] = {
      {u"←", u"←"},           {u"↑", u"↑"},
      {u"→", u"→"},           {u"↓", u"↓"},
      {u"左Shift", u"Left Shift"}, {u"右Shift", u"Right Shift"},
      {u"左Ctrl", u"Left Ctrl"},   {u"右Ctrl", u"Right Ctrl"},
      {u"左Alt", u"Left Alt"},     {u"右Alt", u"Right Alt"},
      {u";", u";"},           {u":", u":"},
      {u",", u","},           {u"\uFF1B", u";"},  // the full-width forms have rows of their own
  };
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "language " << language << ", case #" << (&c - cases));
      const std::u16string_view expected = language == 0 ? c.key : c.english;
      EXPECT_EQ(Narrow(c.key), expected);
      EXPECT_EQ(Wide(c.key), expected);
      // The key configuration uses these names as formats without arguments.
      EXPECT_EQ(std::u16string_view(LocalizeMessageWide(c.key)).find(u'%'), std::u16string_view::npos);
    }
  }
}

struct NamedText {
  std::u16string_view key;
  std::u16string_view english;
};

// Texts that callers rely on, and rows whose English text is their own key.
TEST_F(CatalogTest, EnglishTextsThatCallersRelyOn) {
  static constexpr NamedText cases[] = {
      {u"\u25A1 ", u"|"},                 // loading gauge: a step still to come
      {u"\u25A0 ", u"/"},                 // ... and a step done
      {u"\uFF3C", u"\\"},                 // full-width backslash
      {u"\uFF1B", u";"},
      {u"\uFF1A", u":"},
      {u"\uFF0C", u","},
      {u"Meiryo", u"MS Gothic"},
      {u"左Shift", u"Left Shift"},
      {u"右Alt", u"Right Alt"},
      {u"ボタン1", u"Button 1"},
      {u"ボタン15", u"Button 15"},
      {u"エラー", u"Error"},
      {u"ファイル読み込みエラー", u"File read error"},
      {u"シード読込 %d", u"Seed Load  %d"},
      {u"\uFF7A\uFF93\uFF9D%d/", u"Common%d/"},
      {u"%d行]", u"%dline]"},
      {u"【ソフトウェアモード】", u"[Software Mode]"},
      {u"Main 初期化開始\n", u"Main Initializing System\n"},
      {u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
       u"Unable to write to %s\r\nPlease check access permissions."},
      // Archive packer messages read the same in both languages.
      {u"圧縮の初期化を失敗しました。", u"圧縮の初期化を失敗しました。"},
      {u"%sの書き込み成功\n", u"%sの書き込み成功\n"},
      {u"ファイルがないですよ", u"ファイルがないですよ"},
      {u"比較シード保存 %d", u"比較シード保存 %d"},
  };
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (const NamedText& c : cases) {
      SCOPED_TRACE(::testing::Message() << "language " << language << ", case #" << (&c - cases));
      const std::u16string_view expected = language == 0 ? c.key : c.english;
      EXPECT_EQ(Narrow(c.key), expected);
      EXPECT_EQ(Wide(c.key), expected);
    }
  }
}

TEST_F(CatalogTest, NearMissesOfKeysAreNotFound) {
  static constexpr std::u16string_view misses[] = {
      u"第二次初期化 開始\n",       // ASCII blank in place of the ideographic space
      u"第二次初期化\u3000開始",     // without its line feed
      u"ボタン16",
      u"\u25A1",
      u"\\",
      u"meiryo",
  };
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (std::u16string_view key : misses) {
      SCOPED_TRACE(::testing::Message() << "language " << language << ", case #" << (&key - misses));
      EXPECT_STREQ(LocalizeMessage(key), "<ERROR STRING>");
    }
  }
  MessageLanguage = 0;
  EXPECT_EQ(Narrow(u"第二次初期化\u3000開始\n"), u"第二次初期化\u3000開始\n");
}

TEST_F(CatalogTest, TitleBarTemplateKeepsItsTagsInOrder) {
  MessageLanguage = 1;
  const std::string text = LocalizeMessage(u"<TITLE><TITLE_PLUS>\u3000 <SOFT>\u3000 F4:画面変更 / F8:情報変更");
  std::size_t at = 0;
  for (const char* tag : {"<TITLE>", "<TITLE_PLUS>", "<SOFT>"}) {
    const std::size_t found = text.find(tag, at);
    ASSERT_NE(found, std::string::npos) << tag;
    EXPECT_EQ(text.find(tag, found + 1), std::string::npos) << tag << " twice";
    at = found + std::strlen(tag);
  }
}

TEST_F(CatalogTest, RenamedFileReportNamesTheFileOnce) {
  const std::u16string key =
      u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。";
  const std::string fileName = "BasicData/Game.dat";
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    const std::string text = FormatNarrow(LocalizeMessage(key), fileName.c_str());
    const std::size_t first = text.find(fileName);
    ASSERT_NE(first, std::string::npos) << language;
    EXPECT_EQ(text.find(fileName, first + 1), std::string::npos) << language;
  }
}

}  // namespace
}  // namespace catalog_test
