/*
 * Checks how the basic settings are read from Game.dat: defaults, format variants, fix-ups after
 * reading, text conversion, damage and messages. A test usually alters a GameDatContent, has it
 * written out as file bytes and loads them into the one shared settings object, then reads that
 * object, the error report and the recorded message boxes. Because a load lays its values over
 * those already there, tests that load repeatedly reset the settings, and likewise the report,
 * wherever an earlier round could affect a check. The last test goes through a real file in a game
 * folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Support/GameDatWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

using testsupport::GameDatContent;

// Looked up again at each check, so the expected text follows whatever message language is set at
// that moment.
constexpr const char16_t* kDamagedKey =
    u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません";

class BasicSettingsTest : public RuntimeDataTest {
 protected:
  // A valid file for tests to alter. Text 0 is the title, and texts 3 and 8 are filled so that a
  // shift in the order of texts shows. The version passed on is the program's own, so the
  // newer-data warning stays out of the way unless a test asks for it.
  static GameDatContent Content() {
    GameDatContent content;
    content.byteSettings = testsupport::DefaultGameDatBytes();
    content.texts = {"My Game", "", "", "Font A", "", "", "", "", "Extra", "", "", "", ""};
    content.int16Settings = testsupport::DefaultGameDatInt16s(ProgramVersionValue);
    return content;
  }

  // Loads into the shared settings object without resetting it, so values from an earlier load in
  // the same test remain wherever this content has none. Returns the loader's result: 1 for
  // loaded, 0 for damaged.
  static int Load(const GameDatContent& content, bool showMessages = false) {
    std::vector<std::uint8_t> file = testsupport::WriteGameDat(content);
    return GameBasicSettings().LoadFromBytes(file, showMessages);
  }

  // Expects exactly one entry, so a test that loads several damaged files must call
  // ErrorReport_Reset before each. The ASSERT on the size protects the index below it, but leaves
  // only this helper: the calling test goes on.
  static void ExpectDamagedReport() {
    ASSERT_EQ(ErrorReport_Entries().size(), 1u);
    const ErrorReportEntry& entry = ErrorReport_Entries()[0];
    EXPECT_EQ(entry.lines[0], LocalizeMessage(kDamagedKey));
    EXPECT_EQ(entry.lines[1], "");
    EXPECT_EQ(entry.lines[2], "");
    EXPECT_TRUE(entry.flushSaves);
  }
};

TEST_F(BasicSettingsTest, Defaults) {
  const BasicSettings& s = GameBasicSettings();
  ASSERT_EQ(s.bytes.size(), 35u);
  ASSERT_EQ(s.texts.size(), 13u);
  ASSERT_EQ(s.int16s.size(), 22u);
  const std::vector<std::uint8_t> bytes = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                           0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(s.bytes, bytes);
  const std::vector<std::int16_t> int16s = {0,  1,  1,  2,     2,   4,   4, 8, 8, 16, 16,
                                            32, 32, 64, 64, 10000, 640, 480, 0, 0, 0, 0};
  for (std::size_t i = 0; i < int16s.size(); ++i) {
    // The editor version is left out of the table because its default is the program's version,
    // not the 0 listed at index 18.
    if (i != BasicSettings::kEditorVersion) {
      EXPECT_EQ(s.int16s[i], int16s[i]) << i;
    }
  }
  EXPECT_EQ(s.EditorVersion(), ProgramVersionValue);
  EXPECT_EQ(s.GameTitle(), LocalizeMessage(u"新規ゲーム名"));
  // -1 means that no file has been read yet; a load sets 1 for UTF-8 texts or 0 for code-page
  // texts.
  EXPECT_EQ(s.utf8Flag, -1);
}

// Both format bytes, plain and scrambled bodies, UTF-8 and code-page texts.
TEST_F(BasicSettingsTest, EveryFormatVersionLoads) {
  struct Case {
    const char* name;
    std::uint8_t formatByte;
    bool utf8, scrambled;
    std::uint8_t seeds[3];
  };
  const Case cases[] = {
      {"plain UTF-8, newer format", 0xC3, true, false, {0, 0, 0}},
      {"plain code page, older format", 0xC2, false, false, {0, 0, 0}},
      {"scrambled UTF-8", 0xC3, true, true, {11, 22, 33}},
      {"scrambled code page", 0xC2, false, true, {200, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a row that failed to store a value could pass on what the previous row left
    // behind.
    BasicSettings_ResetForTests();
    GameDatContent content = Content();
    content.formatByte = c.formatByte;
    content.utf8 = c.utf8;
    content.scrambled = c.scrambled;
    std::copy(c.seeds, c.seeds + 3, content.seeds);
    // The same letter in its UTF-8 and its code-page bytes: whichever is stored, the title must
    // come out as the same UTF-8 text.
    content.texts[0] = c.utf8 ? "\xE3\x81\x82 Game" : "\x82\xA0 Game";  // hiragana a
    content.byteSettings[4] = 30;
    // This stored width must not survive: byte 21 leaves the screen tied to the tile size, and 32
    // * 20 gives the 640 expected below.
    content.int16Settings[16] = 800;
    ASSERT_EQ(Load(content), 1);
    const BasicSettings& s = GameBasicSettings();
    EXPECT_EQ(s.GameTitle(), "\xE3\x81\x82 Game");
    EXPECT_EQ(s.TextAt(3), "Font A");
    EXPECT_EQ(s.TextAt(BasicSettings::kTitleAddition), "Extra");
    EXPECT_EQ(s.ByteAt(BasicSettings::kFrameRate), 30);
    EXPECT_EQ(s.utf8Flag, c.utf8 ? 1 : 0);
    EXPECT_EQ(s.ScreenWidth(), 640);  // follows the tile size
    EXPECT_EQ(s.CompatibilityVersion(), c.utf8 ? 10000 : 229);
    EXPECT_TRUE(ErrorReport_Entries().empty());
  }
}

TEST_F(BasicSettingsTest, ScreenSizeFollowsTileSizeOrIsClamped) {
  struct Case {
    std::uint8_t tileSize, custom;
    std::int16_t width, height;
    std::int32_t expectWidth, expectHeight;
  };
  // Without a custom size the screen is 20 by 15 tiles and the stored size is ignored: 16 gives
  // 320 x 240, 40 gives 800 x 600. With one, the stored width is held within 100 to 1920 and the
  // height within 100 to 1440, so 4000 x 50 becomes 1920 x 100 and 99 x 2000 becomes 100 x 1440.
  const Case cases[] = {
      {16, 0, 4000, 4000, 320, 240},
      {40, 0, 640, 480, 800, 600},
      {16, 1, 4000, 50, 1920, 100},
      {16, 1, 99, 2000, 100, 1440},
      {16, 1, 1024, 768, 1024, 768},
  };
  for (const Case& c : cases) {
    GameDatContent content = Content();
    content.byteSettings[0] = c.tileSize;
    content.byteSettings[21] = c.custom;
    content.int16Settings[16] = c.width;
    content.int16Settings[17] = c.height;
    ASSERT_EQ(Load(content), 1);
    // The casts make the bytes print as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(GameBasicSettings().ScreenWidth(), c.expectWidth) << int(c.tileSize) << "/" << int(c.custom);
    EXPECT_EQ(GameBasicSettings().ScreenHeight(), c.expectHeight) << int(c.tileSize) << "/" << int(c.custom);
  }
}

// With the screen following the tile size, a tile byte of 0 or of 128 and
// above (a negative size) leaves no screen: the file is damaged. The
// settings are still fixed up, so the stored screen size, clamped, stands.
// With a screen size of its own the same byte loads.
TEST_F(BasicSettingsTest, ATileSizeThatLeavesNoScreenIsDamaged) {
  struct Case {
    std::uint8_t tileSize, custom;
    int result;
  };
  // Read as signed bytes, 128 is -128, 255 is -1 and 200 is -56. The last two rows show that such
  // sizes matter only while the screen depends on them.
  for (const Case& c : {Case{0, 0, 0}, Case{128, 0, 0}, Case{255, 0, 0}, Case{0, 1, 1}, Case{200, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << int(c.tileSize) << "/" << int(c.custom));
    ErrorReport_Reset();
    BasicSettings_ResetForTests();
    GameDatContent content = Content();
    content.byteSettings[0] = c.tileSize;
    content.byteSettings[21] = c.custom;
    content.int16Settings[16] = 4000;
    content.int16Settings[17] = 600;
    // An invalid 0 that must come out as 1 in every row, including those whose load returns 0.
    content.int16Settings[1] = 0;
    EXPECT_EQ(Load(content, true), c.result);
    if (c.result == 0) {
      ExpectDamagedReport();
    } else {
      EXPECT_TRUE(ErrorReport_Entries().empty());
    }
    const BasicSettings& s = GameBasicSettings();
    // 4000 clamped to 1920. The default of 640 here would mean that the stored size was never
    // taken over.
    EXPECT_EQ(s.ScreenWidth(), 1920);
    EXPECT_EQ(s.ScreenHeight(), 600);
    EXPECT_EQ(s.int16s[1], 1);
  }
}

TEST_F(BasicSettingsTest, FixUpsOfPairsSwitchesAndVersion) {
  GameDatContent content = Content();
  // Entries 1 and 2 have a lower limit of 1, so both 0 and -5 become 1, while the 7 in entry 14 is
  // valid and stays.
  content.int16Settings[1] = 0;
  content.int16Settings[2] = -5;
  content.int16Settings[14] = 7;
  // Zeros in bytes 22 to 31 are turned into 1, except in byte 23, where 0 is a value of its own
  // and must be kept.
  for (int i = 22; i <= 31; ++i) content.byteSettings[i] = 0;
  ASSERT_EQ(Load(content), 1);
  const BasicSettings& s = GameBasicSettings();
  EXPECT_EQ(s.Int16At(1), 1);
  EXPECT_EQ(s.Int16At(2), 1);
  EXPECT_EQ(s.Int16At(14), 7);
  for (std::size_t i = 22; i <= 31; ++i) EXPECT_EQ(s.ByteAt(i), i == 23 ? 0 : 1) << i;

  // A file with only 10 int16 settings keeps the compatibility version at
  // its default: kept for UTF-8 texts, 229 for code-page texts.
  for (bool utf8 : {true, false}) {
    BasicSettings_ResetForTests();
    GameDatContent shortFile = Content();
    shortFile.utf8 = utf8;
    // Cuts off entries 10 and up, among them the compatibility version and the screen size. The
    // loader has to fill these from the defaults, so the list still ends up with 22 entries.
    shortFile.int16Settings.resize(10);
    ASSERT_EQ(Load(shortFile), 1);
    EXPECT_EQ(GameBasicSettings().CompatibilityVersion(), utf8 ? 10000 : 229);
    EXPECT_EQ(GameBasicSettings().int16s.size(), 22u);
  }
}

TEST_F(BasicSettingsTest, CodePageAndMessageLanguage) {
  struct Case {
    std::int8_t source, language;
    std::int32_t expectIndex, expectLanguage;
    std::string stored, utf8;
  };
  // A source of 0 or below falls back to code page index 1; 1, 3 and 5 are used as they are. Only
  // with index 1 does the language byte decide: 0 gives 0 and 1 gives 1. With index 3 or 5 the
  // language becomes 1 although the byte says 0.
  const Case cases[] = {
      {0, 0, 1, 0, "\x82\xA0", "\xE3\x81\x82"},
      {0, 1, 1, 1, "\x82\xA0", "\xE3\x81\x82"},
      {-3, 1, 1, 1, "\x82\xA0", "\xE3\x81\x82"},
      {1, 0, 1, 0, "\x82\xA0", "\xE3\x81\x82"},
      {3, 0, 3, 1, "\xA4\xA4", "\xE4\xB8\xAD"},        // cht_hkg.950
      {5, 0, 5, 1, "caf\xE9", "caf\xC3\xA9"},           // ENU_USA.1252
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.source) << "/" << int(c.language));
    BasicSettings_ResetForTests();
    MessageLanguage_Reset();
    GameDatContent content = Content();
    // Code-page texts, so that the title also proves which code page the conversion used.
    content.utf8 = false;
    // The byte holds a signed number: -3 is stored as 253 and has to be read back as -3.
    content.byteSettings[17] = static_cast<std::uint8_t>(c.source);
    content.byteSettings[20] = static_cast<std::uint8_t>(c.language);
    content.texts[0] = c.stored;
    ASSERT_EQ(Load(content), 1);
    EXPECT_EQ(g_CodePageIndex, c.expectIndex);
    EXPECT_EQ(MessageLanguage.load(), c.expectLanguage);
    EXPECT_EQ(GameBasicSettings().GameTitle(), c.utf8);
  }
}

TEST_F(BasicSettingsTest, ShortSectionsKeepEarlierValues) {
  GameDatContent content = Content();
  // Only the first three bytes are replaced: byte 2 goes from its default of 8 to 4, while the
  // bytes from index 3 on keep what they had.
  content.byteSettings = {16, 8, 4};
  content.texts = {"Only Title"};
  content.int16Settings = {0, 3};
  ASSERT_EQ(Load(content), 1);
  const BasicSettings& s = GameBasicSettings();
  EXPECT_EQ(s.bytes.size(), 35u);
  EXPECT_EQ(s.ByteAt(2), 4);
  EXPECT_EQ(s.ByteAt(4), 60);   // default kept
  EXPECT_EQ(s.ByteAt(19), 1);   // default kept
  EXPECT_EQ(s.texts.size(), 13u);
  EXPECT_EQ(s.GameTitle(), "Only Title");
  EXPECT_EQ(s.Int16At(1), 3);
  EXPECT_EQ(s.Int16At(3), 2);   // default kept

  // More entries than the defaults are kept too.
  GameDatContent longer = Content();
  longer.byteSettings.resize(40, 9);
  longer.texts.resize(15, "t");
  longer.int16Settings.resize(25, 5);
  ASSERT_EQ(Load(longer), 1);
  EXPECT_EQ(GameBasicSettings().bytes.size(), 40u);
  EXPECT_EQ(GameBasicSettings().texts.size(), 15u);
  EXPECT_EQ(GameBasicSettings().int16s.size(), 25u);
}

// Every count, length and offset is checked: such a file is reported as
// damaged in the loader's own words, with no read past its end.
TEST_F(BasicSettingsTest, DamagedFilesAreReportedNotOverrun) {
  struct Case {
    const char* name;
    std::function<void(GameDatContent&)> damage;
    std::size_t cutBytes = 0;  // bytes dropped from the end of the file
  };
  // Each damage changes the content before it is written, so the false count or offset ends up in
  // otherwise well-formed bytes. The two cuts leave the content alone and shorten the finished
  // file instead.
  const Case cases[] = {
      {"format byte 0xC1", [](GameDatContent& c) { c.formatByte = 0xC1; }},
      {"format byte 0x00", [](GameDatContent& c) { c.formatByte = 0x00; }},
      {"format offset past the end", [](GameDatContent& c) { c.formatOffset = 100000; }},
      {"format offset negative", [](GameDatContent& c) { c.formatOffset = -4; }},
      {"huge byte count", [](GameDatContent& c) { c.byteCount = 0x7FFFFFFF; }},
      {"negative byte count", [](GameDatContent& c) { c.byteCount = -1; }},
      {"huge string count", [](GameDatContent& c) { c.textCount = 0x40000000; }},
      {"negative string count", [](GameDatContent& c) { c.textCount = -2; }},
      {"string count one too many", [](GameDatContent& c) { c.textCount = 14; }},
      {"huge int16 count", [](GameDatContent& c) { c.int16Count = 0x7FFFFFF0; }},
      {"int16 count one too many", [](GameDatContent& c) { c.int16Count = 200; }},
      {"file cut inside the strings", [](GameDatContent&) {}, 120},
      {"file cut before the format byte", [](GameDatContent&) {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorReport_Reset();
    GameDatContent content = Content();
    c.damage(content);
    std::vector<std::uint8_t> file = testsupport::WriteGameDat(content);
    file.resize(file.size() - c.cutBytes);
    EXPECT_EQ(GameBasicSettings().LoadFromBytes(file, false), 0);
    ExpectDamagedReport();
  }
  // Files that end at or shortly after the start, down to no bytes at all. Messages are switched
  // on here, and the report must be the same as with them off.
  for (std::size_t size : {0u, 9u, 10u, 13u}) {
    ErrorReport_Reset();
    std::vector<std::uint8_t> file = testsupport::WriteGameDat(Content());
    file.resize(size);
    EXPECT_EQ(GameBasicSettings().LoadFromBytes(file, true), 0) << size;
    ExpectDamagedReport();
  }
}

// Every cut of a plain and of a scrambled Game.dat loses at least its
// format byte: each is reported as damaged and read only inside its bytes
// (the sanitizers watch). Random byte damage either loads or is reported.
TEST_F(BasicSettingsTest, EveryCutAndRandomDamageIsReadInsideTheFile) {
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    GameDatContent content = Content();
    content.scrambled = scrambled;
    content.seeds[0] = 9;
    content.seeds[1] = 77;
    content.seeds[2] = 250;
    const std::vector<std::uint8_t> whole = testsupport::WriteGameDat(content);
    // Stops one byte short of the whole file, which would load.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(size);
      ErrorReport_Reset();
      std::vector<std::uint8_t> file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_EQ(GameBasicSettings().LoadFromBytes(file, false), 0);
      ExpectDamagedReport();
    }
    // Fixed seeds, one for each form, make the damage the same on every run, so a failing round
    // can be repeated.
    std::mt19937 random(scrambled ? 7 : 3);
    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(round);
      ErrorReport_Reset();
      BasicSettings_ResetForTests();
      std::vector<std::uint8_t> file = whole;
      // Changes one to three bytes from offset 10 to the end. XOR with 1 to 255 always alters the
      // byte it hits, though a second hit on the same byte may restore it.
      for (int i = 0; i < 1 + round % 3; ++i)
        file[10 + random() % (file.size() - 10)] ^= static_cast<std::uint8_t>(1 + random() % 255);
      const int result = GameBasicSettings().LoadFromBytes(file, false);
      // A load either succeeds with an empty report or fails with exactly one entry; nothing in
      // between is accepted.
      EXPECT_EQ(ErrorReport_Entries().size(), result == 1 ? 0u : 1u);
      const BasicSettings& s = GameBasicSettings();
      // Even after a failed load the lists must not be shorter than the defaults, since other code
      // reads them by fixed index.
      EXPECT_GE(s.bytes.size(), BasicSettings::kByteCount);
      EXPECT_GE(s.texts.size(), BasicSettings::kTextCount);
      EXPECT_GE(s.int16s.size(), BasicSettings::kInt16Count);
    }
  }
}

TEST_F(BasicSettingsTest, NewerEditorVersionWarnsAndLoads) {
  testsupport::ScopedHeadlessHost host;
  // Must come before Content(), which copies this value into the file's int16 settings.
  ProgramVersionValue = 350;
  GameDatContent content = Content();
  // 361 is above the program's 350, so the load warns, yet still returns 1 and keeps 361.
  content.int16Settings[18] = 361;
  ASSERT_EQ(Load(content, true), 1);
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, std::u16string(LocalizeMessageWide(u"エラー")));
  std::u16string format = LocalizeMessageWide(
      u"編集されたゲームデータのバージョンよりNolt.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\nその場合は新しいNolt.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nNolt.exeのバージョン:%s");
  // Each find meets the first placeholder still left: the data's version goes in first, then the
  // program's. Versions are shown as hundredths, 361 as 3.61.
  format.replace(format.find(u"%s"), 2, u"3.61");
  format.replace(format.find(u"%s"), 2, u"3.50");
  EXPECT_EQ(boxes[0].text, format);
  EXPECT_EQ(boxes[0].type, standin::MB_OK);
  EXPECT_EQ(GameBasicSettings().EditorVersion(), 361);

  // Without messages, and with data that is not newer, nothing is shown.
  ASSERT_EQ(Load(content, false), 1);
  content.int16Settings[18] = 350;
  ASSERT_EQ(Load(content, true), 1);
  content.int16Settings[18] = 305;  // 3.05: minor digits keep their zero
  ProgramVersionValue = 300;
  ASSERT_EQ(Load(content, true), 1);
  // The host keeps its boxes across loads. The silent load and the one with equal versions added
  // none, so the second box belongs to 3.05 against 3.00.
  ASSERT_EQ(host.MessageBoxes().size(), 2u);
  EXPECT_NE(host.MessageBoxes()[1].text.find(u"3.05"), std::u16string::npos);
}

TEST_F(BasicSettingsTest, LoadsFromTheGameFolderAndReportsAMissingFile) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  GameDatContent content = Content();
  content.scrambled = true;
  content.seeds[0] = 5;
  content.texts[0] = "From Disk";
  const std::vector<std::uint8_t> file = testsupport::WriteGameDat(content);
  // Built from iterators, the string keeps zero bytes, which a conversion from a C string would
  // cut off at.
  folder.WriteFile("Data/BasicData/Game.dat", std::string(file.begin(), file.end()));
  const std::string root = ShellFolder(folder.WindowsPath());
  ASSERT_EQ(GameBasicSettings().Load(root + "Data/BasicData/Game.dat", true), 1);
  EXPECT_EQ(GameBasicSettings().GameTitle(), "From Disk");
  EXPECT_TRUE(host.MessageBoxes().empty());

  // The file exists only under Data/BasicData, so the same name directly in the root is missing.
  const std::string missing = root + "Game.dat";
  EXPECT_EQ(GameBasicSettings().Load(missing, false), 0);
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_EQ(GameBasicSettings().Load(missing, true), 0);
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // A missing file asks with OK and Cancel, unlike the version warning, which has only OK. It also
  // leaves the error report empty: missing is not treated as damaged.
  EXPECT_EQ(boxes[0].type, standin::MB_OKCANCEL);
  EXPECT_EQ(boxes[0].caption, Utf8ToWide(LocalizeMessage(u"読み込みエラー")));
  std::u16string expected = LocalizeMessageWide(
      u"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとNolt.exeのバージョンが異なる。");
  expected.replace(expected.find(u"%s"), 2, Utf8ToWide(missing.c_str()));
  EXPECT_EQ(boxes[0].text, expected);
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

}  // namespace
