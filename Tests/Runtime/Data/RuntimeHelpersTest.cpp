#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "Core/PathResolver.h"
#include "DataTestSupport.h"
#include "Runtime/Data/FileReplace.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

class RuntimeHelpersTest : public RuntimeDataTest {};

TEST_F(RuntimeHelpersTest, FindInCodedTextSkipsRunsForShortNeedles) {
  const std::string coded = std::string("\x01\x03\x05" "A") + "b";
  struct Case {
    std::string text, needle;
    int start, found;
  };
  const Case cases[] = {
      {coded, "b", 0, 4},
      {coded, "A", 0, -1},                       // inside the run
      {coded, std::string("\x05" "A"), 0, -1},
      {coded, std::string("\x01\x03"), 0, 0},    // a needle that is a run itself
      {coded + "xAbcd", "Abcd", 0, 6},
      {std::string("\x01\x05\x09" "Abcd") + "Abcd", "Abcd", 0, 3},  // long needles search inside runs
      {"hello world", "o", 5, 7},
      {"hello", "", 0, -1},
      {"hello", "lo", 4, -1},
      {"hello", "he", -3, 0},
      {"ab", "b", 9, -1},
      {"ab", "abcdef", 0, -1},
      {std::string("x\x01"), "y", 0, -1},        // a run start at the very end
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindInCodedText(c.text, c.needle, c.start), c.found) << c.needle << " from " << c.start;
}

// Cutting every occurrence and replacing every occurrence each take one
// pass over the text; they give what the plain rule gives: find the needle
// as FindInCodedText does, cut it and search again from the start, or
// replace it and search on behind it. Random texts of letters, run starts
// and short length bytes draw runs cut by the end, needles that begin with
// a run start and cuts that join two halves of a needle.
TEST_F(RuntimeHelpersTest, CuttingAndReplacingInCodedTextFollowThePlainSearch) {
  const auto cutAll = [](std::string text, const std::string& needle) {
    for (int at = FindInCodedText(text, needle, 0); at >= 0; at = FindInCodedText(text, needle, 0))
      text.erase(static_cast<std::size_t>(at), needle.size());
    return text;
  };
  const auto replaceAll = [](const std::string& text, const std::string& needle) {
    std::string out;
    std::size_t done = 0;
    for (int at = FindInCodedText(text, needle, 0); at >= 0; at = FindInCodedText(text, needle, static_cast<int>(done))) {
      out.append(text, done, static_cast<std::size_t>(at) - done);
      out += "Z";
      done = static_cast<std::size_t>(at) + needle.size();
    }
    return out.append(text, done);
  };
  std::mt19937 random(20261218);
  const char bytes[] = {'a', 'b', '\x01', '\x02', '\x03'};
  for (int i = 0; i < 20000; ++i) {
    std::string text, needle;
    for (std::size_t n = random() % 14; n > 0; --n) text += bytes[random() % 5];
    for (std::size_t n = 1 + random() % 4; n > 0; --n) needle += bytes[random() % 5];
    SCOPED_TRACE(testing::PrintToString(text) + " without " + testing::PrintToString(needle));
    std::string cut = text;
    EraseAllInCodedText(cut, needle);
    ASSERT_EQ(cut, cutAll(text, needle));
    ASSERT_EQ(ReplaceInCodedText(text, needle, "Z"), replaceAll(text, needle));
  }
}

TEST_F(RuntimeHelpersTest, StripControlRuns) {
  struct Case {
    const char* name;
    std::string text, stripped;
  };
  const Case cases[] = {
      {"ruby run", std::string("\x01\x02\x09") + "name,ruby]rest", "namerest"},
      {"ruby without a comma", std::string("\x01\x02\x09") + "name", "name"},
      {"ruby without a bracket", std::string("\x01\x02\x09") + "name,ruby", "name"},
      {"escaped backslash", std::string("a\x01\x02\x01") + "b", "a\\b"},
      {"bracketed code 23", std::string("x\x01\x02\x17") + "12]y", "xy"},
      {"bracketed code 34", std::string("x\x01\x03\x22\x05") + "ab]y", "xy"},
      {"other run", std::string("a\x01\x04\x05\x01\x02") + "b", "ab"},
      {"run cut at the end", std::string("ab\x01\x09"), "ab"},
      {"plain", "plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripControlRuns(c.text), c.stripped) << c.name;
}

TEST_F(RuntimeHelpersTest, NormalizePathCreatesFoldersAndRestoresTheCurrentFolder) {
  testsupport::GameFolderFixture folder;
  folder.MakeFolder("Elsewhere");
  const std::string base = ShellFolder(folder.WindowsPath());
  standin::SetCurrentDirectoryW(folder.WindowsPath("Elsewhere").c_str());

  EXPECT_EQ(NormalizePath("Save\\A\\..\\file.sav", base), "file.sav");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("Save/A")));
  char16_t current[1024] = {};
  standin::GetCurrentDirectoryW(1024, current);
  const auto host = standin::core::ResolveHostPath(current, standin::core::PathUse::Existing);
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(std::filesystem::canonical(*host), std::filesystem::canonical(folder.Root()));

  EXPECT_EQ(NormalizePath("plain.txt", base), "plain.txt");
  EXPECT_EQ(NormalizePath("a/b/c/", base), "");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("a/b/c")));
  // ".." is removed, so nothing is made outside the base folder.
  EXPECT_EQ(NormalizePath("../../up/x.txt", base), "x.txt");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("up")));
}

TEST_F(RuntimeHelpersTest, ReplaceAllNeverSearchesInsertedText) {
  struct Case {
    std::string text, from, to, result;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"abcabc", "bc", "", "aa"},
      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"x//y///z", "//", "/", "x/y//z"},
      {"none", "q", "r", "none"},
      {"keep", "", "x", "keep"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.result) << c.text;
}

TEST_F(RuntimeHelpersTest, TextWidthInHalfWidthUnits) {
  struct Case {
    std::string text;
    int width;
  };
  const Case cases[] = {
      {"A\xE3\x81\x82\xEF\xBD\xB1", 4},     // A, hiragana a, half-width katakana a
      {"", 0},
      {"\xC3\xA9", 2},                       // e acute
      {"\xF0\x9F\x98\x80", 2},               // an emoji
      {"\xEF\xBD\xA5", 2},                   // U+FF65: just before the half-width range
      {"\xEF\xBF\x9F", 1},                   // U+FFDF: its last character
      {"\xEF\xBF\xA0", 2},                   // U+FFE0: after it
      {"\x80\xFF", 2},                       // stray bytes count one each
      {"a\xE3\x81", 3},                      // a cut character
  };
  for (const Case& c : cases) EXPECT_EQ(GetTextWidthCount(c.text), c.width) << c.text;
}

TEST_F(RuntimeHelpersTest, IntegerRingAndBase64) {
  const char* first = FormatIntRing(-2147483647 - 1);
  EXPECT_STREQ(first, "-2147483648");
  for (int i = 1; i < 10; ++i) FormatIntRing(i);
  EXPECT_STREQ(first, "-2147483648");
  EXPECT_EQ(FormatIntRing(42), first);  // the eleventh call reuses the first buffer
  EXPECT_STREQ(first, "42");

  struct Case {
    std::string bytes, base64;
  };
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},  {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\0", 3), "//4A"},
                        {std::string(60, 'x'), std::string(80, ' ')}};
  for (const Case& c : cases) {
    const std::string encoded = EncodeBase64(c.bytes.data(), c.bytes.size());
    if (c.bytes.size() == 60) {
      EXPECT_EQ(encoded.size(), 80u);  // no line breaks however long
      EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(encoded, c.base64);
    }
  }
}

TEST_F(RuntimeHelpersTest, ExecutableFolder) {
  const std::u16string wide = GetExeFolderWide();
  ASSERT_GE(wide.size(), 3u);
  EXPECT_EQ(wide.substr(0, 2), u"Z:");
  EXPECT_EQ(wide.back(), u'\\');
  EXPECT_EQ(GetExeFolderUtf8(), WideToUtf8(wide.c_str()));
  EXPECT_TRUE(ReturnTrue());
}

TEST_F(RuntimeHelpersTest, ClipboardText) {
  testsupport::ScopedHeadlessHost host;
  host.host().SetClipboardText(u"before");
  EXPECT_FALSE(CopyTextToClipboard(""));
  EXPECT_EQ(host.host().GetClipboardText(), std::optional<std::u16string>(u"before"));
  EXPECT_TRUE(CopyTextToClipboard("\xE3\x81\x82 text"));
  EXPECT_EQ(host.host().GetClipboardText(), std::optional<std::u16string>(u"\u3042 text"));
  // While another thread holds the clipboard the text cannot be put there.
  std::thread holder([] { standin::OpenClipboard(nullptr); });
  holder.join();
  EXPECT_FALSE(CopyTextToClipboard("later"));
  EXPECT_EQ(host.host().GetClipboardText(), std::optional<std::u16string>(u"\u3042 text"));
  standin::ResetUser32State();
}

TEST_F(RuntimeHelpersTest, TextFilesAreWrittenWholeOrNotAtAll) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.WriteFile("log.txt", "old");
  const std::string base = ShellFolder(folder.WindowsPath());
  EXPECT_TRUE(WriteTextFile(std::string("line 1\nline 2\r\n\0hidden", 22), base + "LOG.TXT"));
  EXPECT_EQ(folder.ReadFile("log.txt"), std::string("line 1\r\nline 2\r\r\n\0hidden", 24));  // all of it
  EXPECT_TRUE(WriteTextFile("fresh", base + "new.txt"));
  EXPECT_EQ(folder.ReadFile("new.txt"), "fresh");
  EXPECT_TRUE(host.MessageBoxes().empty());

  const std::string missing = base + "NoFolder/x.txt";
  EXPECT_FALSE(WriteTextFile("x", missing));
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, Utf8ToWide(LocalizeMessage(u"書き込みエラー")));
  std::u16string expected = LocalizeMessageWide(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  expected.replace(expected.find(u"%s"), 2, Utf8ToWide(missing.c_str()));
  EXPECT_EQ(host.MessageBoxes()[0].text, expected);

  // A folder in the target's place is not replaced.
  folder.MakeFolder("dir.txt");
  EXPECT_FALSE(WriteTextFile("x", base + "dir.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("dir.txt")));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Root())) ++entries;
  EXPECT_EQ(entries, 4);  // Data, log.txt, new.txt, dir.txt: no temporary file left
}

TEST_F(RuntimeHelpersTest, FilesReportedReadOnlyAreNotReplaced) {
  testsupport::GameFolderFixture folder;
  const auto host = folder.WriteFile("Save/locked.sav", "old");
  std::filesystem::permissions(host, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const std::u16string target = folder.WindowsPath("SAVE/Locked.sav");
  standin::SetLastError(0);
  EXPECT_FALSE(WriteFileReplacing(target, "new", 3));
  EXPECT_EQ(standin::GetLastError(), standin::ERROR_ACCESS_DENIED);
  EXPECT_EQ(folder.ReadFile("Save/locked.sav"), "old");

  // Writable again, it is replaced, and no temporary file stays beside it.
  std::filesystem::permissions(host, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_TRUE(WriteFileReplacing(target, "new", 3));
  EXPECT_EQ(folder.ReadFile("Save/locked.sav"), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path("Save"))) ++entries;
  EXPECT_EQ(entries, 1);
}

// A new file whose name is at the folder entry limit (255 bytes) gets its
// temporary file beside it all the same.
TEST_F(RuntimeHelpersTest, ANewFileWithANameAtTheLengthLimitIsWritten) {
  testsupport::GameFolderFixture folder;
  folder.MakeFolder("Save");
  const std::string name = "Save/" + std::string(251, 'n') + ".sav";
  EXPECT_TRUE(WriteFileReplacing(folder.WindowsPath(name), "new", 3));
  EXPECT_EQ(folder.ReadFile(name), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path("Save"))) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace

namespace {

TEST_F(RuntimeHelpersTest, PathGlobalsStartAtTheirDefaults) {
  EXPECT_EQ(GameFolderPath(), "");
  EXPECT_EQ(DataFolderText(), "Data/");
  EXPECT_EQ(FullDataFolderPath(), "");
  EXPECT_EQ(ArchiveExtension(), ".velk");
  g_Shell.exeFolder = "Z:/game/";
  g_Shell.dataFolderName = "Other/";
  RuntimeGlobals_ResetForTests();
  EXPECT_EQ(GameFolderPath(), "");
  EXPECT_EQ(DataFolderText(), "Data/");
}

}  // namespace
