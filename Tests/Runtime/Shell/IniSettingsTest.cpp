#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"

using namespace GameRuntime;

namespace {

class IniSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    IniSettings_ResetForTests();
    MessageLanguage_Reset();
    MessageCatalog_Reset();
  }
};

// The fourteen settings as one comparable row.
struct Row {
  std::int32_t start, soft, window, sound, skip;
  std::string proxy, port;
  std::int32_t shot, f12, display, oldDx, clip, mainText, selected;
  bool operator==(const Row&) const = default;
};

Row RowOf(const Game_IniSettings& s) {
  return {s.start,
          s.softModeFlag,
          s.windowModeFlag,
          s.seAndBgm,
          s.frameSkip,
          s.proxy,
          s.proxyPort,
          s.screenShotFlag,
          s.f12Reset,
          s.displayNumber,
          s.oldDirectXUse,
          s.clipBoardUse,
          s.mainTextToClipBoard,
          s.selectedTextToClipBoardF2};
}

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << r.start << ' ' << r.soft << ' ' << r.window << ' ' << r.sound << ' ' << r.skip << " [" << r.proxy
             << "] [" << r.port << "] " << r.shot << ' ' << r.f12 << ' ' << r.display << ' ' << r.oldDx << ' ' << r.clip
             << ' ' << r.mainText << ' ' << r.selected;
}

const Row kAbsent = {0, 0, 1, 3, 0, "", "", 1, 1, 0, 0, 1, 0, 0};

Row With(Row row, void (*change)(Row&)) {
  change(row);
  return row;
}

TEST_F(IniSettingsTest, ReadingFollowsTheFilesLooseRules) {
  struct Case {
    std::string text;
    Row expected;
  };
  const Case cases[] = {
      {"", kAbsent},
      {"[DEFAULT]\r\n", kAbsent},
      // Blanks anywhere are dropped before the keys are looked for.
      {"Start = 1\r\n", With(kAbsent, [](Row& r) { r.start = 1; })},
      {"St art=  4 2\r\n", With(kAbsent, [](Row& r) { r.start = 42; })},
      // Start is read whole; a sign and digits, anything else ends it.
      {"Start=-17x9\r\n", With(kAbsent, [](Row& r) { r.start = -17; })},
      {"Start=99999999999\r\n", With(kAbsent, [](Row& r) { r.start = 2147483647; })},
      {"Start=\r\n5\r\n", kAbsent},
      // WindowModeFlag is read from two characters, the others from one.
      {"WindowModeFlag=-1\r\nSoftModeFlag=-1\r\n", With(kAbsent, [](Row& r) { r.window = -1; })},
      {"WindowModeFlag=123\r\nFrameSkip=12\r\n", With(kAbsent, [](Row& r) { r.window = 12, r.skip = 1; })},
      {"SEandBGM=2  # 0:none\r\nWindowModeFlag=\r\n", With(kAbsent, [](Row& r) { r.sound = 2, r.window = 0; })},
      {"\tFrameSkip=\t2\r\n", With(kAbsent, [](Row& r) { r.skip = 0; })},
      // The first "Key=" in the text wins, wherever it stands.
      {"FrameSkip=2\r\nFrameSkip=1\r\n", With(kAbsent, [](Row& r) { r.skip = 2; })},
      {"xStart=7\r\nStart=1\r\n", With(kAbsent, [](Row& r) { r.start = 7; })},
      // Proxy texts stop at the line feed and drop one character: on a CR
      // LF line the carriage return, else a character of the value.
      {"Proxy=abc\r\nProxyPort=8080\r\n", With(kAbsent, [](Row& r) { r.proxy = "abc", r.port = "8080"; })},
      {"Proxy=abc\nProxyPort=80", With(kAbsent, [](Row& r) { r.proxy = "ab", r.port = "8"; })},
      {"Proxy=\nProxyPort=\r\n", kAbsent},
      {"Proxy=a b\tc\r\r\n", With(kAbsent, [](Row& r) { r.proxy = "ab\tc\r"; })},
      {"ProxyPort=1\r\nProxy=\r\n", With(kAbsent, [](Row& r) { r.port = "1"; })},
      // The text ends at a zero byte.
      {std::string("Start=1\r\n\0FrameSkip=2\r\n", 23), With(kAbsent, [](Row& r) { r.start = 1; })},
      {"ScreenShotFlag=0\nF12_Reset=0\nDisplay_Number=3\nOld_DirectX_Use=1\nClipBoard_Use=0\n"
       "MainText_to_ClipBoard=1\nSelectedText_to_ClipBoard_F2=1\n",
       With(kAbsent,
            [](Row& r) {
              r.shot = 0, r.f12 = 0, r.display = 3, r.oldDx = 1, r.clip = 0, r.mainText = 1, r.selected = 1;
            })},
  };
  for (const Case& c : cases) EXPECT_EQ(RowOf(ParseGameIni(c.text)), c.expected) << c.text;
}

// The exact bytes, typed out by hand: the section line keeps its own CR
// before the line feed that text mode widens.
TEST_F(IniSettingsTest, WritesTheExactTextInEitherLanguage) {
  Game_IniSettings& s = IniSettings();
  s.softModeFlag = 1, s.windowModeFlag = 0, s.seAndBgm = 2, s.frameSkip = 1, s.start = 1;
  s.proxy = "proxy.example", s.proxyPort = "3128";
  s.screenShotFlag = 0, s.f12Reset = 0, s.displayNumber = 2, s.oldDirectXUse = 1, s.clipBoardUse = 0;
  s.mainTextToClipBoard = 1, s.selectedTextToClipBoardF2 = 1;
  const std::string tail =
      "FrameSkip=2\r\nProxy=proxy.example\r\nProxyPort=3128\r\nScreenShotFlag=0\r\nF12_Reset=0\r\n"
      "Display_Number=2\r\nOld_DirectX_Use=1\r\nClipBoard_Use=0\r\nMainText_to_ClipBoard=1\r\n"
      "SelectedText_to_ClipBoard_F2=1\r\n";

  MessageLanguage = MessageLanguage_English;
  EXPECT_EQ(GameIniText(0, 2),
            "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\n"
            "SEandBGM=2  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\n" +
                tail);
  MessageLanguage = MessageLanguage_Japanese;
  EXPECT_EQ(GameIniText(0, 2),
            "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\n"
            "SEandBGM=2  # 0:SE\xEF\xBD\xA5"
            "BGM\xE3\x81\xAA\xE3\x81\x97 1:SE\xE3\x81\xAE\xE3\x81\xBF "
            "2:BGM\xE3\x81\xAE\xE3\x81\xBF 3:SE+BGM\xE3\x81\x82\xE3\x82\x8A\r\n" +
                tail);

  // What is written reads back as the same settings, Start and FrameSkip
  // being the arguments.
  Row expected = RowOf(s);
  expected.start = 1, expected.skip = 2;
  EXPECT_EQ(RowOf(ParseGameIni(GameIniText(1, 2))), expected);
}

TEST_F(IniSettingsTest, AProxyValueIsWrittenAsOneLine) {
  IniSettings().proxy = "host\r\nClipBoard_Use=0";
  IniSettings().proxyPort = "80\nX=1";
  const std::string text = GameIniText(0, 0);
  EXPECT_NE(text.find("\r\nProxy=host\r\nProxyPort=80\r\nScreenShotFlag=1\r\n"), std::string::npos) << text;
  EXPECT_EQ(ParseGameIni(text).clipBoardUse, 1);
}

// A long proxy of multi-byte characters puts one across the point where
// the text outgrows the first buffer it is formatted into; shifting it by
// up to three bytes puts a character across that point at every offset.
// The whole file is still written: the settings after it (ScreenShotFlag
// first) read back as they were, not as the defaults.
TEST_F(IniSettingsTest, ALongProxyOfWideCharactersKeepsTheLinesAfterIt) {
  const char* const characters[] = {"\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80"};
  for (const char* character : characters) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      IniSettings_ResetForTests();
      Game_IniSettings& s = IniSettings();
      s.proxy = std::string(shift, 'x');
      while (s.proxy.size() < 1100) s.proxy += character;
      s.proxyPort = "8080";
      s.screenShotFlag = 0, s.f12Reset = 0, s.clipBoardUse = 0, s.selectedTextToClipBoardF2 = 1;
      const std::string text = GameIniText(0, 0);
      EXPECT_EQ(RowOf(ParseGameIni(text)), RowOf(s)) << character << " shifted by " << shift;
      EXPECT_TRUE(text.ends_with("SelectedText_to_ClipBoard_F2=1\r\n")) << character << " shifted by " << shift;
    }
  }
}

TEST_F(IniSettingsTest, LoadAndSaveGoThroughTheFile) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  const std::string path = WideToUtf8(folder.WindowsPath("game.INI").c_str());
  std::int32_t start = -5, soft = -5, window = -5, sound = -5, skip = -5;

  // A missing file gives the defaults.
  LoadGameIniFrom(path, &start, &soft, &window, &sound, &skip);
  EXPECT_EQ(RowOf(IniSettings()), kAbsent);
  EXPECT_EQ((std::vector<int>{start, soft, window, sound, skip}), (std::vector<int>{0, 0, 1, 3, 0}));

  folder.WriteFile("Game.ini",
                   "[DEFAULT]\r\nStart=1\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=1\r\n"
                   "FrameSkip=2\r\nProxy=p\r\nDisplay_Number=2\r\n");
  LoadGameIniFrom(path, &start, &soft, &window, &sound, &skip);
  EXPECT_EQ((std::vector<int>{start, soft, window, sound, skip}), (std::vector<int>{1, 1, 0, 1, 2}));
  EXPECT_EQ(IniSettings().proxy, "p");
  EXPECT_EQ(IniSettings().displayNumber, 2);

  MessageLanguage = MessageLanguage_English;
  ASSERT_TRUE(SaveGameIniTo(folder.WindowsPath("GAME.ini"), 0, 1));
  EXPECT_EQ(folder.ReadFile("Game.ini"), GameIniText(0, 1));
  EXPECT_TRUE(host.MessageBoxes().empty());
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Root())) ++entries;
  EXPECT_EQ(entries, 2);  // Data/ and Game.ini
}

TEST_F(IniSettingsTest, AFailedWriteKeepsTheOldFileAndTellsThePlayer) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  MessageLanguage = MessageLanguage_Japanese;
  // A folder where the file should be cannot be replaced.
  folder.MakeFolder("Game.ini");
  EXPECT_FALSE(SaveGameIniTo(folder.WindowsPath("Game.ini"), 0, 0));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("Game.ini")));
  // Nor can a file in a folder that does not exist be written.
  EXPECT_FALSE(SaveGameIniTo(folder.WindowsPath("Missing/Game.ini"), 0, 0));
  // A read-only file keeps its content.
  folder.WriteFile("Other.ini", "Start=1\r\n");
  std::filesystem::permissions(folder.Path("Other.ini"), std::filesystem::perms::owner_read);
  EXPECT_FALSE(SaveGameIniTo(folder.WindowsPath("Other.ini"), 0, 0));
  EXPECT_EQ(folder.ReadFile("Other.ini"), "Start=1\r\n");

  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, u"書き込みエラー");
  EXPECT_EQ(boxes[0].text, u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}

// A Game.ini that is a link is written through to its target, and the link
// stays. The temporary file's name does not grow with the target's, so a
// name at the length limit is written whether the file exists or not. Where
// no temporary file can be made beside it (a folder the user cannot write),
// an existing file is written in place.
TEST_F(IniSettingsTest, ALinkIsWrittenThroughAndAFileNoneCanBeMadeBesideIsWrittenInPlace) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  MessageLanguage = MessageLanguage_English;
  folder.WriteFile("Shared/settings.ini", "old");
  std::filesystem::create_symlink(folder.Path("Shared/settings.ini"), folder.Path("Game.ini"));
  ASSERT_TRUE(SaveGameIniTo(folder.WindowsPath("Game.ini"), 0, 1));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.Path("Game.ini")));
  EXPECT_EQ(folder.ReadFile("Shared/settings.ini"), GameIniText(0, 1));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("Shared")), {}), 1);

  const std::string longName = std::string(250, 'g') + ".ini";
  folder.WriteFile(longName, "old text, longer than nothing");
  ASSERT_TRUE(SaveGameIniTo(folder.WindowsPath(longName), 1, 2));
  EXPECT_EQ(folder.ReadFile(longName), GameIniText(1, 2));
  const std::string missing = std::string(251, 'm') + ".ini";
  EXPECT_TRUE(SaveGameIniTo(folder.WindowsPath(missing), 0, 0));
  EXPECT_EQ(folder.ReadFile(missing), GameIniText(0, 0));
  EXPECT_TRUE(host.MessageBoxes().empty());

  // The folder the user cannot write (the superuser can write any folder).
  if (geteuid() != 0) {
    folder.WriteFile("Locked/Game.ini", "old");
    std::filesystem::permissions(folder.Path("Locked"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    EXPECT_TRUE(SaveGameIniTo(folder.WindowsPath("Locked/Game.ini"), 0, 0));
    EXPECT_EQ(folder.ReadFile("Locked/Game.ini"), GameIniText(0, 0));
    std::filesystem::permissions(folder.Path("Locked"), std::filesystem::perms::owner_all);
  }
}

}  // namespace
