// Files in the stand-in's temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "Core/PathResolver.h"
#include "standin/kernel32.h"

namespace standin {
namespace {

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

}  // namespace
}  // namespace standin
