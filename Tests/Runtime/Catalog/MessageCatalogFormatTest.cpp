// Catalogue texts as their callers use them: formatted with the library's
// print engine, joined from pieces, cut at fixed pieces, and looked up with
// keys whose blanks and look-alike characters must match exactly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogTestSupport.h"

using namespace GameRuntime;

namespace catalog_test {
namespace {

// Checks catalogue texts in the way they are consumed, mostly under both languages: a test sets
// the global MessageLanguage, looks a key up, and then formats, splits, cuts or directly compares
// the result. The language must be set before the lookup, and the fixture's reset keeps one test's
// choice from reaching the next. Language 0 is expected to give the key's own text and language 1
// the English one. Formats are known only at run time, so each call must pass arguments in the
// order and with the types of the key's conversions. SplitLines serves the settings test and needs
// a non-empty separator, since an empty one would never advance.
std::vector<std::string> SplitLines(const std::string& text, const std::string& separator) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    // The piece after the last separator is stored too, even when it is empty: "a\nb\n" split at
    // "\n" gives "a", "b" and "". The caller's line count relies on that closing empty piece.
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    // After a separator at the very end, this equals text.size(), which both find and substr
    // accept as a start.
    at = end + separator.size();
  }
}

// The expected text is a narrow literal compared byte for byte with FormatNarrow's UTF-8 result,
// so its Japanese characters must reach the program as UTF-8.
struct LanguageCase {
  std::int32_t language;
  const char* expected;
};

// The FPS line reads two 64-bit integers (%I64d) among 32-bit ones; a
// 64-bit value above 2^32 shows that every later argument still lines up.
TEST_F(CatalogTest, FrameRateLineFormatsItsSixtyFourBitMillisecondsInPlace) {
  const std::u16string key =
      u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]\uFF8F\uFF73\uFF7DX%d Y%d/\uFF7D\uFF8C\uFF9F\uFF97\uFF72\uFF84%d枚 "
      u"[(%d.%dk)Ev処理]=%s";
  // The values differ from one another, so an argument read from the wrong place changes the line.
  // If only the low 32 bits of 5000000016 were read, 705032720 would appear instead.
  const LanguageCase cases[] = {
      {0, "FPS[描画60=5000000016.7ms<★★■>/内部59]ﾏｳｽX320 Y-4/ｽﾌﾟﾗｲﾄ12枚 [(3.5k)Ev処理]=Ev7"},
      {1, "FPS[Screen60=5000000016.7ms<**@>/Inner59]MouseX320 Y-4/Sprite12 [(3.5k)Ev time]=Ev7"},
  };
  for (const LanguageCase& c : cases) {
    MessageLanguage = c.language;
    // The event-load gauge is built from the two one-character marks.
    std::string gauge = LocalizeMessage(u"★");
    gauge += LocalizeMessage(u"★");
    // Two stars and a square give "★★■" in language 0 and "**@" in language 1, matching the part
    // between the angle brackets in the expected lines.
    gauge += LocalizeMessage(u"■");
    // The two std::int64_t arguments belong to the %I64d conversions. Plain ints there would not
    // have the width the format reads, and the arguments after them could be misread.
    const std::string text = FormatNarrow(LocalizeMessage(key), 60, std::int64_t{5000000016}, std::int64_t{7},
                                          gauge.c_str(), 59, 320, -4, 12, 3, 5, "Ev7");
    EXPECT_EQ(text, c.expected) << c.language;
  }
}

TEST_F(CatalogTest, VariableListLineFormatsWidthsAndPrecisions) {
  const LanguageCase cases[] = {{0, "■V0-03:  100(name)"}, {1, "* V0-03:  100(name)"}};
  for (const LanguageCase& c : cases) {
    MessageLanguage = c.language;
    // "%.2i" turns 3 into "03" by precision, and "%5d" pads 100 to "  100" by width; this is where
    // the two blanks after the colon come from.
    EXPECT_EQ(FormatNarrow(LocalizeMessage(u"■V%d-%.2i:%5d(%s)"), 0, 3, 100, "name"), c.expected);
  }
}

TEST_F(CatalogTest, SpareVariableStorageNamesTheSetBeforeTheSize) {
  const std::u16string key =
      u"エラー\uFF1A以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください";
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    // The arguments 7 and 4096 share no digit, so finding one cannot hit part of the other. Only
    // their order is checked, not the wording around them.
    const std::string text = FormatNarrow(LocalizeMessage(key), 7, 4096);
    const std::size_t set = text.find('7');
    const std::size_t size = text.find("4096");
    // Both positions are checked before they are compared, because npos is the largest size_t and
    // a missing size would otherwise count as standing after the set number.
    ASSERT_NE(set, std::string::npos) << text;
    ASSERT_NE(size, std::string::npos) << text;
    EXPECT_LT(set, size) << text;
  }
}

TEST_F(CatalogTest, BlankFlagOfTheEnglishTexts) {
  MessageLanguage = 1;
  const std::u16string glyphKey =
      u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>\u3000文字「%s」 フォントサイズ %d";
  EXPECT_EQ(FormatNarrow(LocalizeMessage(glyphKey), "字", 24),
            "The next character could not be cached => Character [字] font size 24");

  const std::u16string divisionKey =
      u"【エラー】\uFF8B\uFF9F\uFF78\uFF81\uFF6C %d の分割数が10000個以上です！ > 横%d 縦%d";
  EXPECT_EQ(FormatNarrow(LocalizeMessage(divisionKey), 5, 200, 60),
            "[ERROR] Number of divisions of the pictures 5 is greater than or equal to 10,000!  > W200 H60 ");
  // The blank flag prints a blank where a plus sign would stand, and a minus sign takes that
  // place. The same text therefore gives "pictures 5" for 5 and "pictures-5" for -5, which shows
  // that the blank comes from the conversion and not from the text.
  EXPECT_EQ(FormatNarrow(LocalizeMessage(divisionKey), -5, 200, 60),
            "[ERROR] Number of divisions of the pictures-5 is greater than or equal to 10,000!  > W200 H60 ");
}

TEST_F(CatalogTest, DatabaseCellTextTakesTheDatabaseNameFromTheCatalogue) {
  const LanguageCase cases[] = {
      {0, "【ユーザDB】タイプ 1 データ番号2 項目3(Max4種)"},
      {1, "[ User DB]Type  1 Data Number  2 Item  3(Max 4type)"},
  };
  for (const LanguageCase& c : cases) {
    MessageLanguage = c.language;
    // The name is held in a string of its own, so it stays valid through the next lookup, whose
    // result is the format it is inserted into.
    const std::string name = LocalizeMessage(u"ユーザDB");
    EXPECT_EQ(FormatNarrow(LocalizeMessage(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), name.c_str(), 1, 2, 3, 4),
              c.expected);
  }
  // The missing-data text opens with the name and keeps the type before the data number.
  MessageLanguage = 1;
  const std::string text = FormatNarrow(
      LocalizeMessage(u"【%s】エラー\uFF1Aタイプ %d に存在しないデータ番号 %d を読みに行っています"), "Variant DB", 11, 22);
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test. The argument is "Variant DB" without a leading blank, so the blank after the
  // bracket belongs to the template.
  EXPECT_EQ(text.rfind("[ Variant DB] ERROR: ", 0), 0u) << text;
  EXPECT_LT(text.find("11"), text.find("22")) << text;
}

TEST_F(CatalogTest, SettingsTemplateWritesFifteenLines) {
  const std::u16string key =
      u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE\uFF65BGMなし 1:SEのみ "
      u"2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
      u"Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
      u"SelectedText_to_ClipBoard_F2=%d\n";
  const std::vector<std::string> names = {
      "Start",          "SoftModeFlag",   "WindowModeFlag",  "SEandBGM",      "FrameSkip",
      "Proxy",          "ProxyPort",      "ScreenShotFlag",  "F12_Reset",     "Display_Number",
      "Old_DirectX_Use", "ClipBoard_Use", "MainText_to_ClipBoard", "SelectedText_to_ClipBoard_F2"};
  const LanguageCase cases[] = {
      {0, "SEandBGM=0  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり"},
      {1, "SEandBGM=0  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON"},
  };
  for (const LanguageCase& c : cases) {
    MessageLanguage = c.language;
    SCOPED_TRACE(::testing::Message() << "language " << c.language);
    const std::string text =
        FormatNarrow(LocalizeMessage(key), 0, 0, 0, 0, 0, "", "", 0, 0, 0, 0, 0, 0, 0);
    std::vector<std::string> lines = SplitLines(text, "\n");
    // This must stop the test on a wrong count, because the loop below indexes up to lines[14]
    // without a check of its own.
    ASSERT_EQ(lines.size(), 16u);  // 15 lines, each ended by a line feed
    EXPECT_EQ(lines.back(), "");
    // Only the header ends in CR LF in the key, so splitting at the line feed leaves its carriage
    // return here and on no other line.
    EXPECT_EQ(lines[0], "[DEFAULT]\r");
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Proxy and ProxyPort are the two %s conversions of the template; the other twelve are %d
      // and receive 0.
      const std::string value = names[i] == "Proxy" || names[i] == "ProxyPort" ? "" : "0";
      // This line carries a remark after its value that differs between the languages, so it is
      // compared with the case's own text instead of a built "name=value".
      if (names[i] == "SEandBGM") {
        EXPECT_EQ(lines[i + 1], c.expected);
      } else {
        EXPECT_EQ(lines[i + 1], names[i] + "=" + value);
      }
    }
  }
}

TEST_F(CatalogTest, RuntimeVersionWarningShowsTheDataVersionBeforeTheProgramVersion) {
  const std::u16string key =
      u"編集されたゲームデータのバージョンよりNolt.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\n"
      u"その場合は新しいNolt.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nNolt.exeのバージョン:%s";
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    // The wide engine reads %s as UTF-16, so the versions are passed as u"" literals; narrow
    // strings would be misread.
    const std::u16string text = FormatWide(LocalizeMessageWide(key), u"3.10", u"2.24");
    const std::size_t last = text.rfind(u"\r\n");
    ASSERT_NE(last, std::u16string::npos);
    // Starting the backward search at last - 1 skips the break just found and gives the one before
    // it. In English, the two breaks enclose "Game data version : 3.10".
    const std::size_t previous = text.rfind(u"\r\n", last - 1);
    ASSERT_NE(previous, std::u16string::npos);
    const std::u16string lastLine = text.substr(last + 2);
    // The subtracted 2 is the length of the CR LF that precedes the line; without it the piece
    // would run into the following break.
    const std::u16string previousLine = text.substr(previous + 2, last - previous - 2);
    EXPECT_NE(previousLine.find(u"3.10"), std::u16string::npos) << language;
    EXPECT_NE(lastLine.find(u"2.24"), std::u16string::npos) << language;
    // The two versions must not share a line, so a text that named both at the end would fail even
    // though each was found.
    EXPECT_EQ(lastLine.find(u"3.10"), std::u16string::npos) << language;
  }
  MessageLanguage = 1;
  EXPECT_EQ(FormatWide(LocalizeMessageWide(key), u"3.10", u"2.24"),
            u"Nolt.exe version is older than the game data. \r\nYou should use the new Nolt.exe.\r\n\r\n"
            u"Game data version : 3.10\r\nNolt.exe version : 2.24");
}

// Texts that leave out trailing arguments of their keys; formatted with the
// key's arguments, they show the arguments they name and nothing else.
TEST_F(CatalogTest, ShortenedEnglishTextsIgnoreTheirTrailingArguments) {
  MessageLanguage = 1;
  // This English text names none of the three arguments. Leaving arguments out works only from the
  // end, since conversions take them by position and dropping an earlier one would shift the rest.
  EXPECT_EQ(FormatNarrow(LocalizeMessage(u"\u25A0ファイル %s (分割 %d,%d)が見つかりません\n"), "pic.png", 4, 2),
            "File Read Error");
  const std::u16string recovered =
      u"コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n"
      u"破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。";
  // The English text uses the first file name and the number 12; the second file name, meant for
  // the ".bak" part of the key, goes unread.
  EXPECT_EQ(FormatNarrow(LocalizeMessage(recovered), "CommonEvent.dat", 12, "CommonEvent.dat"),
            "Exception : \"CommonEvent.dat\" is broken.\r\nIt restored the common event to 12th.");
  EXPECT_EQ(FormatNarrow(LocalizeMessage(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), "a.png"),
            "[ERROR!] File [ a.png ] could not be read successfully.");
}

// The variable watch removes every "%d = %s" from its text and appends the
// number and the value itself.
TEST_F(CatalogTest, ValueWatchPrefixKeepsItsFixedPiece) {
  const LanguageCase cases[] = {{0, "# ValWatch=>  "}, {1, "# ValWatch=> "}};
  for (const LanguageCase& c : cases) {
    MessageLanguage = c.language;
    // The text is used raw here and never formatted, so "%d = %s" must survive translation
    // character for character. It is copied into a string because the piece is erased from it
    // below.
    std::string text = LocalizeMessage(u"# ValWatch=>  %d = %s");
    const std::string piece = "%d = %s";
    const std::size_t at = text.find(piece);
    ASSERT_NE(at, std::string::npos) << c.language;
    text.erase(at, piece.size());
    // One erase must be enough: a second occurrence would remain in the text and show up here.
    EXPECT_EQ(text.find(piece), std::string::npos);
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(CatalogTest, DataUpdateNoticeStandsOneLineAhead) {
  const std::u16string_view keys[] = {
      u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります\uFF08【非テストプレイ時】ならF11だけで全画面化です\uFF01\uFF09",
      u"・マップファイル",
      u"・タイルセット設定",
      u"・ユーザデータベース・システムデータベース",
      u"・コモンイベント",
      u"以上のファイルを最新版に更新しています。",
      u"\u203B可変データベースは更新されませんのでご注意下さい。",
  };
  // Entries pair with keys by index. The full-screen notice yields "- Map File", the map key "-
  // Tile Setting", and so on. The key that names both databases yields only "- System Database",
  // so the lists are level again from "- Common Event" onward.
  const std::u16string_view english[] = {
      u"- Map File",
      u"- Tile Setting",
      u"- User Database",
      u"- System Database",
      u"- Common Event",
      u"The above files have been updated to the latest versions.",
      u"* Please note that the variable database will not be updated.",
  };
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      EXPECT_EQ(Narrow(keys[i]), language == 0 ? keys[i] : english[i]) << language << " line " << i;
    }
  }
}

// Keys with blanks at either end, doubled blanks, ideographic spaces and
// look-alike characters, as found, and the near misses that differ in one of
// them.
TEST_F(CatalogTest, BlanksAndLookAlikesDecideWhetherAKeyIsFound) {
  struct Case {
    std::u16string_view key;
    std::u16string_view english;
  };
  // A blank in the key need not appear in the English text: " コモン" keeps its leading blank, while
  // the half-width form of the word loses it. Only the key decides the match.
  static constexpr Case found[] = {
      {u" コモン", u" Common"},
      {u" \uFF7A\uFF93\uFF9D", u"Common"},
      {u"行 %d 】", u"Live %d] "},
      {u"行 ", u"index "},
      {u"DB読込 ERROR\uFF1A読み込もうとしたタイプ番号が存在しません ", u"DB Read Error: The type number does not exist."},
      {u"【アクセスエラー】ファイルにアクセスできませんでした。 ", u"[Access Error] Cannot access file."},
      {u" -----", u" -----"},
      {u"音声ファイル読み込みエラー  BGSにMIDIが設定されています", u"Sound File Read Error  SE set as BGS"},
      {u"音声ファイル読み込みエラー\u3000SEにMIDIが設定されています", u"Sound File Read Error  SE set as MIDI"},
      {u"\u00D7NoData", u"X NoData"},
      {u"\u00D7LoopError", u"X LoopError"},
      {u"\uFF2D\uFF33 ゴシック", u"MS UI Gothic"},
      {u"スクリーンショットの保存に失敗しました.", u"Failed to save the screenshot."},
      {u"[ピクチャ表示]対応する図形モードがありません\u3000\uFF1E\u3000", u"[Picture Display] no corresponding mode shapes >"},
  };
  // Each entry differs from a key above in blanks, width or a look-alike sign. The BGS key wants
  // two ASCII blanks and the SE key one ideographic space, so swapping them makes both fail.
  static constexpr std::u16string_view misses[] = {
      u"DB読込 ERROR\uFF1A読み込もうとしたタイプ番号が存在しません",
      u"【アクセスエラー】ファイルにアクセスできませんでした。",
      u"-----",
      u"コモン",
      u"音声ファイル読み込みエラー\u3000BGSにMIDIが設定されています",
      u"音声ファイル読み込みエラー  SEにMIDIが設定されています",
      u"xNoData",
      u"MS ゴシック",
      u"スクリーンショットの保存に失敗しました。",
  };
  // Misses are tried in language 0 as well, because a key that is in no row must give the error
  // text there too and not simply come back unchanged.
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (const Case& c : found) {
      SCOPED_TRACE(::testing::Message() << "language " << language << ", found #" << (&c - found));
      EXPECT_EQ(Narrow(c.key), language == 0 ? c.key : c.english);
    }
    for (std::u16string_view key : misses) {
      SCOPED_TRACE(::testing::Message() << "language " << language << ", miss #" << (&key - misses));
      // LocalizeMessage returns a C string, so the characters have to be compared; EXPECT_EQ with
      // a literal would compare addresses.
      EXPECT_STREQ(LocalizeMessage(key), "<ERROR STRING>");
    }
  }
}

// English texts given word for word for these rows, with their odd
// characters: backslashes, inner quotes, LF CR order, a kept full-width or
// half-width character, ASCII stand-ins for the key's signs, and the rows that
// read the same in English.
TEST_F(CatalogTest, EnglishTextsGivenWordForWord) {
  struct Case {
    std::u16string_view key;
    std::u16string_view english;
  };
  static constexpr Case cases[] = {
      {u"左上", u"LU"},
      {u"★", u"*"},
      {u"■", u"@"},
      {u"\u3000不透明度:%d / 角度:%d / 拡大率 横%d\uFF05 縦%d\uFF05 /動作フレーム:残%d(ディレイ:%d)",
       u"  Opacity:%d / Angle:%d / Zoom X%d\uFF05 Y%d\uFF05 /Frame:rest %d (Delay:%d)"},
      {u"格納先IDが1500000\uFF5E1600000[旧\uFF7A\uFF93\uFF9D\uFF72\uFF8D\uFF9E\uFF9D\uFF84\uFF7E\uFF99\uFF8C変数指定]です\uFF64格納できません",
       u"Storage loc ID is 1500000\uFF5E1600000[旧Common event self desig, cannot store"},
      {u"\uFF7C\uFF7D\uFF83\uFF91DB\uFF80\uFF72\uFF8C\uFF9F%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。",
       u"Attempted to load empty file name for System DB Type \uFF9F%d-%d. Check file name."},
      {u"[ピクチャ表示] <CUT\uFF5E処理と他の<\uFF5E>コマンドは組み合わせられません。",
       u"[Picture Display] <CUT~ processing cannot be combined with other <~> commands."},
      {u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです",
       u"[Picture Display] <TRI-?\?\?> Possible input ?\?\?\? Is DOWN, LEFT, RIGHT, UP only"},
      {u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください",
       u"Failed to read database file. Shutting down.Check for file \n\r\n\r%s\r\n"},
      {u"BasicData\\MapTree.datのファイルが破損しています/End", u"File BasicData\\MapTree.dat is courrpted. /End"},
      {u"エラー\uFF1A\\?dbの「:」が見つかりません", u"ERROR: Cannot find \\?db of ]"},
      {u"エラー\uFF1A\\?dbの「]」が見つかりません", u"ERROR: Cannot find \\?db of ]"},
      {u"エラー\uFF1A\\cの「]」が見つかりません", u"ERROR: Cannot find \\?c of ]"},
      {u"エラー\uFF1A\\wE[の「]」が見つかりません", u"ERROR: Cannot find \\E of ]"},
      {u"指定色 > %d", u"Specified color  > %d"},
      {u"コモンイベントファイル \"%s\"が破損しています。", u"Exception : \"%s\" is broken."},
      {u"「このイベント」のID番号のイベントが見つかりません。", u"Can't find [this Event]'s ID event."},
      {u"ファイル読み込みエラー", u"File read error"},
      {u"エラー", u"Error"},
      {u"書き込みエラー", u"Writing Error"},
      {u"読み込みエラー", u"Read Error"},
      {u"DB操作\uFF1Aデータ番号がマイナスです\uFF01 => データ %d", u"DB operation: data number is negative! => Data %d"},
      {u"\uFF7A\uFF93\uFF9D%d/", u"Common%d/"},
      {u"%d行]", u"%dline]"},
      {u"なし", u"No"},
      {u"BGM音量補正[%]", u"BGM Vol % [%]"},
      {u"[P]クリップボード内容", u"[P]Clipboard Text"},
      {u"Delay Reset", u"Reset Delay"},
      {u"D", u"D"},
      {u"# PictureWatch=> %d <%s>", u"# PictureWatch=> %d <%s>"},
      {u"公式サイトのURLには接続できません", u"公式サイトのURLには接続できません"},
      {u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
       u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
      {u"[ダウンロード] \uFF83\uFF7D\uFF84専用\uFF74\uFF97\uFF70:絶対\uFF71\uFF84\uFF9E\uFF9A\uFF7D指定か上位\uFF8C\uFF6B\uFF99\uFF80\uFF9E指定(..)が行われています。",
       u"[ダウンロード] \uFF83\uFF7D\uFF84専用\uFF74\uFF97\uFF70:絶対\uFF71\uFF84\uFF9E\uFF9A\uFF7D指定か上位\uFF8C\uFF6B\uFF99\uFF80\uFF9E指定(..)が行われています。"},
  };
  for (std::int32_t language : {0, 1}) {
    MessageLanguage = language;
    for (const Case& c : cases) {
      // The loop variable is a reference into the array, so subtracting the array's start gives
      // the index of the case.
      SCOPED_TRACE(::testing::Message() << "language " << language << ", case #" << (&c - cases));
      const std::u16string_view expected = language == 0 ? c.key : c.english;
      // Narrow decodes the UTF-8 result back to UTF-16, so one expected value serves both lookups.
      // Nothing is formatted here, so percent signs and conversions are compared as they stand in
      // the table.
      EXPECT_EQ(Narrow(c.key), expected);
      EXPECT_EQ(Wide(c.key), expected);
    }
  }
}

}  // namespace
}  // namespace catalog_test
