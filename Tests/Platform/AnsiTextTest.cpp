// The A functions take and give text in the reported ANSI code page, the
// same code page MultiByteToWideChar(CP_ACP) uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Support/GameFolderFixture.h"
#include "standin/kernel32.h"
#include "standin/winnls.h"

namespace {

using namespace standin;

// Runs the A file functions under a chosen system language and compares their byte strings with
// the names on the host. Each test sets the language first, since the code page follows from it,
// then enters the fixture's folder so that relative names resolve there. The language setting
// outlives a test, so TearDown returns it to the environment's choice.
class AnsiTextTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemLanguageForTests(SystemLanguage::FromEnvironment); }
  testsupport::GameFolderFixture folder_;
};

// "セーブ" in code page 932 and in UTF-8 (the host file name).
constexpr char kSjisName[] = "\x83\x5A\x81\x5B\x83\x75.txt";
// Each of the three characters takes two bytes in 932 and three here, so a name passed through
// unconverted cannot match. The trail bytes 0x5A and 0x5B are also ASCII codes, so conversion must
// go by pairs.
constexpr char kUtf8Name[] = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.txt";

TEST_F(AnsiTextTest, JapaneseSystemUsesCodePage932ForFileNames) {
  SetSystemLanguageForTests(SystemLanguage::Japanese);
  ASSERT_EQ(GetACP(), 932u);
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.WindowsPath().c_str()));

  HANDLE file = CreateFileA(kSjisName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(folder_.Exists(kUtf8Name));

  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA("*.txt", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(found.cFileName, kSjisName);
  FindClose(find);

  char current[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strncmp(current, "Z:\\", 3), 0);
}

TEST_F(AnsiTextTest, WesternSystemUsesCodePage1252ForFileNames) {
  SetSystemLanguageForTests(SystemLanguage::English);
  ASSERT_EQ(GetACP(), 1252u);
  // This name has no form in code page 1252; the search pattern below leaves it out.
  folder_.WriteFile(kUtf8Name, "x");
  folder_.WriteFile("caf\xC3\xA9.txt", "x");  // "café": 0xE9 in 1252
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.WindowsPath().c_str()));

  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA("caf*.txt", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(found.cFileName, "caf\xE9.txt");
  FindClose(find);

  HANDLE file = CreateFileA("caf\xE9.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

}  // namespace
