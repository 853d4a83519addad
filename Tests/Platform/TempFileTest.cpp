// The stand-in's private temporary files: each call makes a new file of its
// own name, created exclusively with owner-only permissions, and names that
// would leave the temporary folder are refused. Files made directly in the
// temporary folder are owner-only as well.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

#include "Core/PathResolver.h"
#include "standin/kernel32.h"

namespace standin {
namespace {

TEST(TempFileTest, NewPrivateFilesWithPrefixAndExtension) {
  std::set<std::u16string> names;
  for (int i = 0; i < 3; ++i) {
    char16_t path[MAX_PATH] = {};
    HANDLE file = CreateTempFileExclusiveW(u"tmp", i == 0 ? nullptr : u"avi", path, MAX_PATH);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(CloseHandle(file));
    const std::u16string name = path;
    names.insert(name);
    EXPECT_EQ(name.rfind(u"Z:\\", 0), 0u);
    const std::string host = core::WideToUtf8(name.substr(2));
    std::string unix = host;
    for (char& c : unix) c = c == '\\' ? '/' : c;
    struct stat st {};
    ASSERT_EQ(::stat(unix.c_str(), &st), 0) << unix;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 3);
    const std::string base = unix.substr(unix.rfind('/') + 1);
    EXPECT_EQ(base.rfind("tmp", 0), 0u) << base;
    EXPECT_EQ(base.size() > 4 && base.substr(base.size() - 4) == ".avi", i != 0) << base;
    EXPECT_TRUE(DeleteFileW(path));
  }
  EXPECT_EQ(names.size(), 3u);
}

// What is made directly in the temp folder is its owner's alone, as in the
// per-user temp folder of Windows: the name GetTempFileNameW holds and a file
// created beside it. A file made in a folder under it keeps the usual mode.
TEST(TempFileTest, FilesMadeInTheTempFolderAreOwnerOnly) {
  char16_t folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  char16_t unique[MAX_PATH] = {};
  ASSERT_NE(GetTempFileNameW(folder, u"tmp", 0, unique), 0u);
  const std::u16string named = std::u16string(unique) + u".avi";
  HANDLE file = CreateFileW(named.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
  const std::u16string sub = std::u16string(unique) + u".dir";
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  const std::u16string inner = sub + u"\\inner.bin";
  file = CreateFileW(inner.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));

  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    std::u16string path;
    mode_t mode;
  };
  for (const Case& c : {Case{unique, 0600}, Case{named, 0600}, Case{inner, 0666 & ~mask}}) {
    std::string unix = core::WideToUtf8(c.path.substr(2));
    for (char& ch : unix) ch = ch == '\\' ? '/' : ch;
    struct stat st {};
    ASSERT_EQ(::stat(unix.c_str(), &st), 0) << unix;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << unix;
  }
  EXPECT_TRUE(DeleteFileW(inner.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_TRUE(DeleteFileW(named.c_str()));
  EXPECT_TRUE(DeleteFileW(unique));
}

TEST(TempFileTest, NamesThatLeaveTheFolderOrDoNotFitAreRefused) {
  char16_t path[MAX_PATH] = {};
  EXPECT_EQ(CreateTempFileExclusiveW(u"../x", nullptr, path, MAX_PATH), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateTempFileExclusiveW(u"tmp", u"a\\b", path, MAX_PATH), INVALID_HANDLE_VALUE);
  char16_t tiny[4] = {};
  EXPECT_EQ(CreateTempFileExclusiveW(u"tmp", nullptr, tiny, 4), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

}  // namespace
}  // namespace standin
