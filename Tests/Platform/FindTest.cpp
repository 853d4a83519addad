/*
 * Checks directory searches with wildcard patterns against a small folder built afresh for each
 * test: which names match, in what order they come, what each entry reports and which error codes
 * follow a failure. The pattern tables go through one helper that runs a whole search and returns
 * the names, so they compare complete ordered lists. The tests on entry details, errors and the
 * drive root call the search functions directly, because they need the entry data, the handle or
 * the last error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/PathResolver.h"
#include "Support/GameFolderFixture.h"
#include "standin/kernel32.h"

namespace {

using namespace standin;

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every file holds five bytes, which the size check in DescribesEachEntry relies on. Adding a
    // name here changes the expected lists of the pattern tables.
    for (const char* name : {"b.txt", "A.TXT", "c.png", "_x.txt", "Zeta", "readme", "a1.txt.bak"})
      folder_.WriteFile(std::string("Data/") + name, "12345");
    folder_.MakeFolder("Data/Sub");
  }

  std::vector<std::string> FindAll(const std::u16string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A failed search gives an empty list, which is what the table rows with {} expect.
    if (find == INVALID_HANDLE_VALUE) return names;
    // The first call has already filled data, so its name is stored before asking for the next
    // one.
    do names.push_back(core::WideToUtf8(data.cFileName));
    while (FindNextFileW(find, &data));
    // The last error is read before FindClose, which could overwrite it; it shows that the loop
    // ended because the entries ran out.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
  }

  testsupport::GameFolderFixture folder_;
};

using Names = std::vector<std::string>;

TEST_F(FindTest, ListsMatchesInUpperCaseOrderWithDotsFirst) {
  const std::u16string data = folder_.WindowsPath("Data") + u"\\";
  struct Case {
    std::u16string pattern;
    Names expected;
  };
  // Order compares upper-cased names: "A.TXT" precedes "a1.txt.bak" because "." (0x2E) is below
  // "1" (0x31). "*.*" also returns names without a dot, such as "readme".
  const Case cases[] = {
      // Upper-cased, "_" (0x5F) sorts after the letters' capitals.
      {u"*", {".", "..", "A.TXT", "a1.txt.bak", "b.txt", "c.png", "readme", "Sub", "Zeta", "_x.txt"}},
      {u"*.*", {".", "..", "A.TXT", "a1.txt.bak", "b.txt", "c.png", "readme", "Sub", "Zeta", "_x.txt"}},
      {u"*.txt", {"A.TXT", "b.txt", "_x.txt"}},
      {u"?.TxT", {"A.TXT", "b.txt"}},
      {u"*.txt*", {"A.TXT", "a1.txt.bak", "b.txt", "_x.txt"}},
      {u"README.*", {"readme"}},
      {u"sub", {"Sub"}},
      {u"z*", {"Zeta"}},
      {u"*a", {"Zeta"}},
      {u".*", {".", ".."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::WideToUtf8(c.pattern));
    EXPECT_EQ(FindAll(data + c.pattern), c.expected);
  }
  // Other separators and the case of the folder do not matter.
  std::u16string mixed = folder_.WindowsPath("DATA");
  for (char16_t& ch : mixed)
    if (ch == u'\\') ch = u'/';
  EXPECT_EQ(FindAll(mixed + u"/?.txt"), (Names{"A.TXT", "b.txt"}));
}

// The system rewrites '?', '.' and '*' before a "*." or ".?" into their DOS
// forms: a '?' also matches nothing before a '.' or at the end of a name, a
// trailing '.' matches names without an extension, and a '*' before a '.'
// stops at the name's last '.'.
TEST_F(FindTest, QuestionMarksDotsAndStarsFollowTheDosRules) {
  // These files exist for this test only, since each test gets its own fixture.
  for (const char* name : {"save1.dat", "save12.dat", "save123.dat", "a.b.c"})
    folder_.WriteFile(std::string("Data/") + name, "x");
  const std::u16string data = folder_.WindowsPath("Data") + u"\\";
  struct Case {
    std::u16string pattern;
    Names expected;
  };
  const Case cases[] = {
      {u"*.", {".", "..", "readme", "Sub", "Zeta"}},
      {u"readme.", {"readme"}},
      {u"b.txt.", {"b.txt"}},
      {u"save??.dat", {"save1.dat", "save12.dat"}},
      {u"save?", {}},
      {u"SAVE1?.*", {"save1.dat", "save12.dat"}},
      {u"*.c", {"a.b.c"}},
      {u"*.b", {}},
      {u"*.b.*", {"a.b.c"}},
      {u"a?b.c", {}},  // a DOS '?' never takes a '.'
      {u"A*B*C", {"a.b.c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::WideToUtf8(c.pattern));
    EXPECT_EQ(FindAll(data + c.pattern), c.expected);
  }
}

TEST_F(FindTest, DescribesEachEntry) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(core::WideToUtf8(folder_.WindowsPath("Data/*")).c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // Without these flags the test would pass even if the loop never met the names it checks.
  bool sawFile = false, sawFolder = false;
  do {
    const std::string name = data.cFileName;
    if (name == "b.txt") {
      sawFile = true;
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
      EXPECT_EQ(data.nFileSizeLow, 5u);
      EXPECT_EQ(data.nFileSizeHigh, 0u);
      // The high half steps once per 2^32 units of 100 ns, about seven minutes, counted from 1601,
      // so a real time never leaves it zero.
      EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    } else if (name == "Sub" || name == "." || name == "..") {
      sawFolder = true;
      EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) << name;
    }
  } while (FindNextFileA(find, &data));
  EXPECT_TRUE(sawFile && sawFolder);
  EXPECT_TRUE(FindClose(find));
  // A find handle is closed only once, and only by FindClose.
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, ReportsNoMatchAndMissingFolders) {
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW((folder_.WindowsPath("Data") + u"\\*.wav").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW((folder_.WindowsPath("Nowhere") + u"\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The root of the drive has no "." or "..".
  HANDLE find = FindFirstFileW(u"Z:\\*", &data);
  // Stops the test here on failure, as the loop would otherwise read data that was never filled.
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    EXPECT_NE(std::u16string(data.cFileName), u".");
    EXPECT_NE(std::u16string(data.cFileName), u"..");
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace
