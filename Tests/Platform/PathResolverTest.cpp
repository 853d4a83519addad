#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Core/PathResolver.h"
#include "Support/GameFolderFixture.h"
#include "standin/kernel32.h"

namespace {

using standin::core::PathUse;
using standin::core::ResolveHostPath;

class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("Data/Map/Map001.mps", "m");
    folder_.WriteFile("Data/BasicData/Game.dat", "g");
    folder_.MakeFolder("Save");
    folder_.MakeFolder("MixedCase/SubFolder");
  }
  std::string Host(std::string_view relative) const { return folder_.Path(relative).string(); }
  std::u16string Root() const { return folder_.WindowsPath(); }
  testsupport::GameFolderFixture folder_;
};

TEST_F(PathResolverTest, FindsComponentsWithoutRegardToCaseOrSeparator) {
  const std::u16string root = Root();
  std::u16string rootSlashes = root;
  for (char16_t& c : rootSlashes)
    if (c == u'\\') c = u'/';
  struct Case {
    std::u16string path;
    PathUse use;
    std::string expected;  // relative to the root; "" = failure
    standin::DWORD error;
  };
  const Case cases[] = {
      {root + u"\\data\\map\\map001.MPS", PathUse::Existing, "Data/Map/Map001.mps", 0},
      {rootSlashes + u"/DATA/Map/MAP001.mps", PathUse::Existing, "Data/Map/Map001.mps", 0},
      {u"z:" + root.substr(2) + u"\\\\Data//map\\\\Map001.mps", PathUse::Existing, "Data/Map/Map001.mps", 0},
      {root + u"\\Data\\.\\Map\\..\\basicdata\\GAME.DAT", PathUse::Existing, "Data/BasicData/Game.dat", 0},
      {root + u"\\Data\\Map\\..\\..\\save\\", PathUse::Existing, "Save", 0},
      {root + u"\\mixedcase\\SUBFOLDER", PathUse::Existing, "MixedCase/SubFolder", 0},
      // Missing last component, missing folder, file used as a folder.
      {root + u"\\Data\\Map\\Map002.mps", PathUse::Existing, "", standin::ERROR_FILE_NOT_FOUND},
      {root + u"\\Data\\Maps\\Map001.mps", PathUse::Existing, "", standin::ERROR_PATH_NOT_FOUND},
      {root + u"\\Data\\BasicData\\Game.dat\\x", PathUse::Existing, "", standin::ERROR_PATH_NOT_FOUND},
      // A trailing separator names a folder: a file reached that way is
      // refused, whether it is opened or created.
      {root + u"\\Data\\BasicData\\Game.dat\\", PathUse::Existing, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\BasicData\\Game.dat/", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      {root + u"\\data\\map\\", PathUse::Existing, "Data/Map", 0},
      {root + u"\\Data\\NewFolder\\", PathUse::ForCreate, "Data/NewFolder", 0},
      // Characters that Windows names cannot hold, found or made.
      {root + u"\\Data\\Map\\Map00?.mps", PathUse::Existing, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\Map\\a*b.txt", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\Map\\a:stream", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\x|y\\new.txt", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\Map\\tab\tname", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\Map\\<new>.txt", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      {root + u"\\Data\\Map\\\"q\".txt", PathUse::ForCreate, "", standin::ERROR_INVALID_NAME},
      // Another drive, a network path, nothing at all.
      {u"C:\\Windows\\win.ini", PathUse::Existing, "", standin::ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\file", PathUse::Existing, "", standin::ERROR_PATH_NOT_FOUND},
      {u"", PathUse::Existing, "", standin::ERROR_PATH_NOT_FOUND},
      // Creation keeps the caller's spelling of a new name, but takes an
      // existing entry of another case, and needs the folders to exist.
      {root + u"\\DATA\\MAP\\NewFile.Txt", PathUse::ForCreate, "Data/Map/NewFile.Txt", 0},
      {root + u"\\mixedcase\\subfolder\\Save01.sav", PathUse::ForCreate, "MixedCase/SubFolder/Save01.sav", 0},
      {root + u"\\data\\map\\MAP001.MPS", PathUse::ForCreate, "Data/Map/Map001.mps", 0},
      {root + u"\\Data\\NoSuch\\NewFile.txt", PathUse::ForCreate, "", standin::ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(standin::core::WideToUtf8(c.path));
    standin::DWORD error = 0;
    auto host = ResolveHostPath(c.path, c.use, &error);
    if (c.expected.empty()) {
      EXPECT_FALSE(host.has_value());
      EXPECT_EQ(error, c.error);
    } else {
      ASSERT_TRUE(host.has_value()) << error;
      EXPECT_EQ(*host, Host(c.expected));
    }
  }
}

TEST_F(PathResolverTest, RelativeAndRootRelativePathsStartFromTheCurrentDirectory) {
  ASSERT_EQ(chdir(Host("Data").c_str()), 0);
  EXPECT_EQ(ResolveHostPath(u"map\\MAP001.mps", false), Host("Data/Map/Map001.mps"));
  EXPECT_EQ(ResolveHostPath(u"Z:map/map001.mps", false), Host("Data/Map/Map001.mps"));
  EXPECT_EQ(ResolveHostPath(u"..\\SAVE", false), Host("Save"));
  EXPECT_EQ(ResolveHostPath(u".", false), Host("Data"));
  // The drive alone is its current folder, as is the drive with ".".
  EXPECT_EQ(ResolveHostPath(u"Z:", false), Host("Data"));
  EXPECT_EQ(ResolveHostPath(u"z:.", false), Host("Data"));
  EXPECT_EQ(ResolveHostPath(u"Z:..", false), folder_.Root().string());
  // "\x" starts at the root of the drive; ".." never climbs above it.
  const std::string rootText = folder_.Root().string();
  std::u16string rootRelative = standin::core::Utf8ToWide(rootText);
  for (char16_t& c : rootRelative)
    if (c == u'/') c = u'\\';
  EXPECT_EQ(ResolveHostPath(rootRelative + u"\\SAVE", false), Host("Save"));
  EXPECT_EQ(ResolveHostPath(u"Z:\\..\\..\\" + rootRelative.substr(1) + u"\\Save", false), Host("Save"));
  EXPECT_EQ(ResolveHostPath(u"\\", false), "/");
}

TEST_F(PathResolverTest, SeesEntriesAddedAfterAFolderWasListed) {
  const std::u16string late = Root() + u"\\Data\\late.txt";
  EXPECT_FALSE(ResolveHostPath(late, false).has_value());  // lists Data without it
  std::ofstream(Host("Data/LATE.TXT")) << "x";
  EXPECT_EQ(ResolveHostPath(late, false), Host("Data/LATE.TXT"));
  // Removed again behind the stand-in's back: the stale entry is not used.
  std::remove(Host("Data/LATE.TXT").c_str());
  EXPECT_FALSE(ResolveHostPath(late, false).has_value());
}

// A folder last changed long ago has its listing kept; one that changes
// all the time (here: stamped ahead of the clock) is walked on each look-up.
// Both find the same entries: names of either case, names beyond ASCII, the
// smaller of two names that differ only in case, and entries that came or
// went behind the stand-in's back.
TEST_F(PathResolverTest, SettledAndBusyFoldersFindTheSameEntries) {
  for (const std::int64_t offset : {-3600, 24 * 3600}) {
    const std::string name = offset < 0 ? "Settled" : "Busy";
    SCOPED_TRACE(name);
    folder_.WriteFile(name + "/ab.txt", "1");
    folder_.WriteFile(name + "/AB.txt", "2");
    folder_.WriteFile(name + "/\xc3\x84rger.txt", "3");      // "Ärger.txt"
    folder_.WriteFile(name + "/\xce\xb1\xce\xb2.dat", "4");  // "αβ.dat"
    timespec times[2]{};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = times[0];
    times[1].tv_sec += offset;
    ASSERT_EQ(utimensat(AT_FDCWD, Host(name).c_str(), times, 0), 0);

    const std::u16string folder = Root() + u"\\" + standin::core::Utf8ToWide(name) + u"\\";
    const std::pair<std::u16string, std::string> cases[] = {
        {u"AB.TXT", "AB.txt"},  // "AB.txt" < "ab.txt"
        {u"aB.txt", "AB.txt"},
        {u"\u00e4RGER.TXT", "\xc3\x84rger.txt"},
        {u"\u0391\u0392.DAT", "\xce\xb1\xce\xb2.dat"},
        {u"ABC.TXT", ""},
        {u"AB.TX", ""},
    };
    for (const auto& [asked, expected] : cases) {
      SCOPED_TRACE(standin::core::WideToUtf8(asked));
      const auto host = ResolveHostPath(folder + asked, false);
      if (expected.empty()) {
        EXPECT_FALSE(host.has_value());
      } else {
        EXPECT_EQ(host, Host(name + "/" + expected));
      }
    }
    // Behind the stand-in's back: a new name is found, a removed one is not.
    std::ofstream(Host(name + "/Late.txt")) << "x";
    std::remove(Host(name + "/AB.txt").c_str());
    EXPECT_EQ(ResolveHostPath(folder + u"LATE.TXT", false), Host(name + "/Late.txt"));
    EXPECT_EQ(ResolveHostPath(folder + u"AB.TXT", false), Host(name + "/ab.txt"));
  }
}

// Resolved paths are remembered; a rename or delete, through the stand-in
// or behind its back, is seen by the very next look-up.
TEST_F(PathResolverTest, RememberedPathsFollowRenamesAndDeletes) {
  const std::u16string asked = Root() + u"\\data\\map\\MAP001.MPS";
  ASSERT_EQ(ResolveHostPath(asked, false), Host("Data/Map/Map001.mps"));
  ASSERT_EQ(ResolveHostPath(asked, false), Host("Data/Map/Map001.mps"));

  const std::u16string moved = Root() + u"\\Data\\Map\\Map009.mps";
  ASSERT_TRUE(standin::MoveFileW((Root() + u"\\Data\\Map\\Map001.mps").c_str(), moved.c_str()));
  standin::DWORD error = 0;
  EXPECT_FALSE(ResolveHostPath(asked, PathUse::Existing, &error).has_value());
  EXPECT_EQ(error, standin::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ResolveHostPath(Root() + u"\\data\\map\\map009.mps", false), Host("Data/Map/Map009.mps"));

  std::filesystem::rename(Host("Data/Map"), Host("Data/Maps"));
  EXPECT_FALSE(ResolveHostPath(Root() + u"\\data\\map\\map009.mps", false).has_value());
  EXPECT_EQ(ResolveHostPath(Root() + u"\\data\\maps\\map009.mps", false), Host("Data/Maps/Map009.mps"));

  ASSERT_TRUE(standin::DeleteFileW((Root() + u"\\Data\\Maps\\Map009.mps").c_str()));
  EXPECT_FALSE(ResolveHostPath(Root() + u"\\data\\maps\\map009.mps", false).has_value());
}

// Opens for reading take a remembered path without checking it first; one
// that went away behind the stand-in's back is looked up again, so the file
// is found under its new spelling, and a missing one is reported as such.
TEST_F(PathResolverTest, ReadOpensOfRememberedPathsSeeChangesBehindTheirBack) {
  using namespace standin;
  const std::u16string asked = Root() + u"\\data\\map\\map001.MPS";
  auto openForRead = [&] {
    return CreateFileW(asked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  HANDLE file = openForRead();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  std::filesystem::rename(Host("Data/Map/Map001.mps"), Host("Data/Map/MAP001.mps"));
  std::ofstream(Host("Data/Map/MAP001.mps"), std::ios::app) << "more";
  file = openForRead();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the renamed file was not looked up again";
  EXPECT_EQ(GetFileSize(file, nullptr), 5u);
  CloseHandle(file);

  std::filesystem::remove(Host("Data/Map/MAP001.mps"));
  EXPECT_EQ(openForRead(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A read handle that does not share writing keeps the size it opened with
// (no writer can open the file meanwhile); one that shares writing sees a
// writer's growth at once.
TEST_F(PathResolverTest, SizeOfAReadHandleFollowsWritersItShares) {
  using namespace standin;
  const std::u16string path = Root() + u"\\Data\\BasicData\\Game.dat";
  HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(GetFileSize(exclusive, nullptr), 1u);
  CloseHandle(exclusive);

  HANDLE shared = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  SetFilePointer(writer, 0, nullptr, FILE_END);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "abc", 3, &written, nullptr));
  EXPECT_EQ(GetFileSize(shared, nullptr), 4u);
  CloseHandle(writer);
  CloseHandle(shared);
}

TEST(PathTextTest, ConvertsBetweenUtf16AndUtf8) {
  const std::u16string wide = u"Ab\u00e9\u65e5\U0001F600";
  const std::string utf8 = "Ab\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
  EXPECT_EQ(standin::core::WideToUtf8(wide), utf8);
  EXPECT_EQ(standin::core::Utf8ToWide(utf8), wide);
  // Broken input becomes U+FFFD instead of being read past or dropped.
  EXPECT_EQ(standin::core::Utf8ToWide("a\xE6\x97"), u"a\uFFFD\uFFFD");
  EXPECT_EQ(standin::core::Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(standin::core::WideToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(standin::core::HostPathToWindows("/"), u"Z:\\");
  EXPECT_EQ(standin::core::HostPathToWindows("/work//game/"), u"Z:\\work\\game");
  EXPECT_EQ(standin::core::UpperCaseName(u"save01.\u00e9\uff41"), u"SAVE01.\u00c9\uff21");
}

}  // namespace
