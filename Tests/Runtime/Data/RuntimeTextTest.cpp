#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DataTestSupport.h"
#include "Support/GameFolderFixture.h"

using namespace GameRuntime;

namespace {

class RuntimeTextTest : public RuntimeDataTest {};

TEST_F(RuntimeTextTest, RingsKeepTenResults) {
  const char16_t* first = Utf8ToWide("a longer text 0");
  for (int i = 1; i <= 9; ++i) Utf8ToWide(("text " + std::to_string(i)).c_str());
  EXPECT_EQ(std::u16string(first), u"a longer text 0");
  // The eleventh call fills the first call's slot in place.
  const char16_t* eleventh = Utf8ToWide("a longer text B");
  EXPECT_EQ(eleventh, first);
  EXPECT_EQ(std::u16string(first), u"a longer text B");

  const char* narrow = WideToUtf8(u"\u3042b");
  for (int i = 0; i < 9; ++i) WideToUtf8(u"x");
  EXPECT_STREQ(narrow, "\xE3\x81\x82" "b");
  // Each function has its own ring.
  const char* codePage = Utf8ToCodePage("\xE3\x81\x82", "jpn_jpn.932");
  for (int i = 0; i < 9; ++i) WideToCodePage(u"y", "jpn_jpn.932");
  EXPECT_STREQ(codePage, "\x82\xA0");
}

TEST_F(RuntimeTextTest, ASlotThatGrowsKeepsTheOldTextReadable) {
  // Texts longer than a string's inline buffer, so that the slot's text sits
  // on the heap and a grown refill needs a new buffer.
  const std::u16string firstText(20, u'a');
  const char16_t* first = Utf8ToWide(std::string(20, 'a').c_str());
  const char* narrow = WideToUtf8(firstText.c_str());
  for (int i = 1; i <= 9; ++i) {
    Utf8ToWide("short");
    WideToUtf8(u"short");
  }
  // The eleventh call reuses the first slot with a text that does not fit.
  const char16_t* eleventh = Utf8ToWide(std::string(400, 'b').c_str());
  const char* eleventhNarrow = WideToUtf8(std::u16string(400, u'b').c_str());
  EXPECT_EQ(std::u16string(eleventh), std::u16string(400, u'b'));
  EXPECT_EQ(std::string(eleventhNarrow), std::string(400, 'b'));
  // Under AddressSanitizer a freed buffer would fail here.
  EXPECT_EQ(std::u16string(first), firstText);
  EXPECT_EQ(std::string(narrow), std::string(20, 'a'));
}

TEST_F(RuntimeTextTest, LocaleStringsNameCodePages) {
  struct Case {
    const char* locale;
    std::uint32_t codePage;
  };
  const Case cases[] = {{"jpn_jpn.932", 932}, {"ENU_USA.1252", 1252}, {"KOR_KOR.949", 949},
                        {"932", 932},         {"x.950rest", 950},    {"a.b.936", 0},
                        {"", 0},              {"nothing", 0}};
  for (const Case& c : cases) EXPECT_EQ(LocaleCodePage(c.locale), c.codePage) << c.locale;
}

TEST_F(RuntimeTextTest, ConversionsBetweenUtf8WideAndCodePages) {
  struct Case {
    const char* locale;
    const char* codePage;
    const char* utf8;
  };
  const Case cases[] = {
      {"jpn_jpn.932", "\x82\xA0\x83\x41", "\xE3\x81\x82\xE3\x82\xA2"},
      {"cht_hkg.950", "\xA4\xA4", "\xE4\xB8\xAD"},
      {"ENU_USA.1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"KOR_KOR.949", "\xC7\xD1", "\xED\x95\x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    std::int32_t length = -1;
    EXPECT_EQ(CodePageToUtf8(c.codePage, c.locale, &length), c.utf8);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::string(c.utf8).size()));
    EXPECT_STREQ(Utf8ToCodePage(c.utf8, c.locale), c.codePage);
    EXPECT_STREQ(WideToCodePage(Utf8ToWide(c.utf8), c.locale), c.codePage);
  }
  std::int32_t length = -1;
  EXPECT_EQ(CodePageToUtf8("", "jpn_jpn.932", &length), "");
  EXPECT_EQ(length, 0);
  // A character the code page lacks becomes its default character.
  EXPECT_STREQ(WideToCodePage(u"a\u3042", "ENU_USA.1252"), "a?");
  // A failed conversion gives an empty result.
  EXPECT_STREQ(Utf8ToCodePage("abc", "xx.77777"), "");
  EXPECT_EQ(CodePageToUtf8("abc", "xx.77777"), "");
  EXPECT_EQ(std::u16string(Utf8ToWide(nullptr)), u"");
}

TEST_F(RuntimeTextTest, ByteOrderMarkIsDroppedOnlyBeforeMoreText) {
  EXPECT_STREQ(WideToCodePage(u"\uFEFFab", "ENU_USA.1252"), "ab");
  EXPECT_STREQ(WideToCodePage(u"\uFFFEab", "ENU_USA.1252"), "ab");
  // A lone mark is kept (and comes out as the default character).
  EXPECT_STREQ(WideToCodePage(u"\uFEFF", "ENU_USA.1252"), "?");
  EXPECT_STREQ(WideToCodePage(u"a\uFEFF", "ENU_USA.1252"), "a?");
}

TEST_F(RuntimeTextTest, CodedTextKeepsControlRuns) {
  struct Case {
    const char* name;
    std::string input, expected;
  };
  const Case cases[] = {
      {"run between letters", std::string("\x41\x01\x03\x05\x06\x42"), std::string("\x41\x01\x03\x05\x06\x42")},
      {"characters around a run are converted", std::string("\x82\xA0\x01\x02\x01\x82\xA2"),
       std::string("\xE3\x81\x82\x01\x02\x01\xE3\x81\x84")},
      {"run bytes are not converted", std::string("\x01\x04\x09\x82\xA0z"), std::string("\x01\x04\x09\x82\xA0z")},
      {"length 16 or more: plain text", std::string("\x41\x01\x10\x42"), std::string("\x41\x01\x10\x42")},
      {"run cut by the end", std::string("a\x01\x05\x09"), std::string("a\x01\x05\x09")},
      {"no run", std::string("\x83\x41"), std::string("\xE3\x82\xA2")},
      {"empty", std::string(), std::string()},
  };
  for (const Case& c : cases) EXPECT_EQ(CodedTextToUtf8(c.input, "jpn_jpn.932"), c.expected) << c.name;
}

// In every code page the characters around a run are converted and the
// run is copied as it is, whatever bytes it holds.
TEST_F(RuntimeTextTest, CodedTextKeepsControlRunsInEveryCodePage) {
  const std::string run("\x01\x05\x0A\xA4\x40\xFE", 6);
  for (const char* locale : {"chs_chn.936", "kor_kor.949", "cht_twn.950", "enu_usa.1252", "jpn_jpn.932"}) {
    const char* sample = std::string_view(locale).ends_with("1252") ? "d\xC3\xA9j\xC3\xA0" : "\xE4\xB8\xAD\xE6\x96\x87";
    const std::string text = Utf8ToCodePage(sample, locale);
    ASSERT_FALSE(text.empty()) << locale;
    EXPECT_EQ(CodedTextToUtf8(text + run + text, locale), sample + run + sample) << locale;
    EXPECT_EQ(CodedTextToUtf8(run + text + run, locale), run + sample + run) << locale;
  }
}

TEST_F(RuntimeTextTest, Utf8Validity) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xE3\x81\x82", true},
      {"\xC3\xA9\xF0\x9F\x98\x80", true},
      {"\xE3\x81", false},
      {"\xE3\x41\x82", false},
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"a\xC3", false},
      {"\xC0\xAF", true},  // overlong forms are not checked
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  EXPECT_FALSE(IsValidUtf8(nullptr));
}

class GameFolderPathTest : public RuntimeTextTest {
 protected:
  void SetUp() override {
    RuntimeTextTest::SetUp();
    g_Shell.exeFolder = ShellFolder(folder.WindowsPath());
  }
  testsupport::GameFolderFixture folder;
};

// Names written to keep the strict text rules; names read only have to
// resolve inside the game folder, so their other characters are the file's
// own.
TEST_F(GameFolderPathTest, TextRules) {
  struct Case {
    const char* path;
    bool written;
    bool read;
  };
  const Case cases[] = {
      {"", true, true},
      {"save/file01.sav", true, true},
      {"Save\\file01.sav", true, true},
      {"..name", true, true},
      {"a/b/c.txt", true, true},
      {"new/folder/file.txt", true, true},  // folders that do not exist yet
      {"<<NO_SUCH_QUERY>>", true, true},    // names no file can have: nothing there
      {"Text/a?b.txt", true, true},
      {"*.txt", true, true},
      {"a<b>/c.txt", true, true},
      {"a..b", false, true},
      {"wait..png", false, true},
      {"%TEMP%", false, true},
      {"hp50%.png", false, true},
      {"./x", false, true},
      {".\\x", false, true},
      {"Pics/./a.png", false, true},
      {"sub/../x", false, true},
      {"sub\\..\\x", false, true},
      {"x/..", false, true},
      {"x/.", true, true},  // a "." component stays where it is
      {".", true, true},
      {"Save/.", true, true},
      {"a//..//x", false, true},
      {"C:file", false, false},
      {"c:\\windows\\x", false, false},
      {"//server/share", false, false},
      {"\\\\server\\share", false, false},
      {"/etc/passwd", false, false},
      {"\\etc\\passwd", false, false},
      {"..", false, false},
      {"../x", false, false},
      {"..\\x", false, false},
      {"sub/../../x", false, false},
      {"a/b/../c/../../../x", false, false},
      {"Z:/etc/passwd", false, false},
      {"file.txt:stream", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPathInsideGameFolder(c.path), c.written) << c.path;
    EXPECT_EQ(ResolvesInsideGameFolder(c.path), c.read) << c.path;
  }
  EXPECT_FALSE(IsPathInsideGameFolder(std::string("ok\0/../../x", 11)));
  EXPECT_FALSE(ResolvesInsideGameFolder(std::string("ok\0/../../x", 11)));
}

// Links the game folder holds are part of it (a packaged game, a shared
// save folder), wherever they point; only names that climb out are refused.
TEST_F(GameFolderPathTest, LinksTheGameFolderHoldsArePartOfIt) {
  namespace fs = std::filesystem;
  testsupport::GameFolderFixture outside;
  outside.WriteFile("secret.txt", "s");
  folder.WriteFile("Save/file.sav", "f");
  fs::create_directory_symlink(outside.Root(), folder.Path("Out"));
  fs::create_symlink(outside.Path("secret.txt"), folder.Path("Save/link.txt"));
  fs::create_directory_symlink(folder.Path("Save"), folder.Path("Alias"));
  fs::create_symlink(folder.Path("missing-target"), folder.Path("Dangling"));

  struct Case {
    const char* path;
    bool accepted;
  };
  const Case cases[] = {
      {"Out", true},
      {"Out/secret.txt", true},
      {"out/new.txt", true},
      {"Save/link.txt", true},
      {"Alias/file.sav", true},
      {"Dangling", true},
      {"Save/file.sav", true},
      {"Out/../../x", false},  // the ".." is taken by name, not through the link
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPathInsideGameFolder(c.path), c.accepted) << c.path;
    EXPECT_EQ(ResolvesInsideGameFolder(c.path), c.accepted) << c.path;
  }

  // The game folder itself reached through a link is fine.
  const fs::path linkedRoot = outside.Path("game-link");
  fs::create_directory_symlink(folder.Root(), linkedRoot);
  g_Shell.exeFolder = ShellFolder(outside.WindowsPath("game-link"));
  EXPECT_TRUE(IsPathInsideGameFolder("Save/file.sav"));
  EXPECT_TRUE(ResolvesInsideGameFolder("Save/file.sav"));
}

TEST_F(GameFolderPathTest, MissingGameFolderRefusesEverything) {
  g_Shell.exeFolder = ShellFolder(folder.WindowsPath("no-such-folder"));
  EXPECT_FALSE(IsPathInsideGameFolder("file.txt"));
  EXPECT_FALSE(ResolvesInsideGameFolder("file.txt"));
}

TEST_F(RuntimeTextTest, MoveFolderContentsMergesIntoTheDestination) {
  testsupport::GameFolderFixture folder;
  folder.WriteFile("_NetDownloadData/new.txt", "new");
  folder.WriteFile("_NetDownloadData/same.txt", "replacement");
  folder.WriteFile("_NetDownloadData/Sub/deep.txt", "deep");
  folder.WriteFile("_NetDownloadData/.hidden", "h");
  folder.WriteFile("same.txt", "old");
  folder.WriteFile("Sub/keep.txt", "keep");

  const std::u16string source = folder.WindowsPath("_NetDownloadData");
  const std::u16string destination = folder.WindowsPath();
  EXPECT_EQ(MoveFolderContents(source.c_str(), destination.c_str()), 1);
  EXPECT_EQ(folder.ReadFile("new.txt"), "new");
  EXPECT_EQ(folder.ReadFile("same.txt"), "replacement");
  EXPECT_EQ(folder.ReadFile("Sub/deep.txt"), "deep");
  EXPECT_EQ(folder.ReadFile("Sub/keep.txt"), "keep");
  EXPECT_FALSE(folder.Exists("_NetDownloadData/new.txt"));
  EXPECT_FALSE(folder.Exists("_NetDownloadData/Sub"));
  EXPECT_TRUE(folder.Exists("_NetDownloadData/.hidden"));
  EXPECT_FALSE(folder.Exists(".hidden"));
  // Nothing temporary is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Root())) ++entries;
  EXPECT_EQ(entries, 5);  // Data, _NetDownloadData, new.txt, same.txt, Sub

  EXPECT_EQ(MoveFolderContents(nullptr, destination.c_str()), 0);
  EXPECT_EQ(MoveFolderContents((destination + u"missing").c_str(), destination.c_str()), 0);
  EXPECT_EQ(MoveFolderContents(destination.c_str(), destination.c_str()), 0);
  // A path too long for its buffer is refused, not cut into another path.
  folder.WriteFile("_NetDownloadData/again.txt", "a");
  const std::u16string longDestination = destination + u"\\" + std::u16string(300, u'd');
  EXPECT_EQ(MoveFolderContents(source.c_str(), longDestination.c_str()), 0);
  EXPECT_TRUE(folder.Exists("_NetDownloadData/again.txt"));
}

}  // namespace
