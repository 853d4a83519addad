// The archive-aware stream table over a game folder with an archive beside
// its data folder: archive or loose file by priority, reads and seeks inside
// archives, the shared archive table, listings and pre-loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DxArchive_Stream.h"
#include "DxMemory.h"
#include "DxWinAPI.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameFolderFixture.h"

using namespace GameLib;

namespace {

std::string LongText(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the map\r\n";
  s.resize(n);
  return s;
}

class ArchiveStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveTable_ResetForTests();
    folder_.WriteFile("Data/BasicData/Game.dat", "loose game");
    folder_.WriteFile("Data/BasicData/Other.dat", "loose other");
    folder_.WriteFile("Plain/Loose.txt", "only loose");
  }
  void TearDown() override { ArchiveTable_ResetForTests(); }

  // Writes Data.<extension> beside the Data folder.
  void WriteArchive(const char* extension, const char* key = "") {
    testsupport::ArchiveBuilder b;
    b.keyString = key;
    b.AddFile("BasicData/Game.dat", "archived game");
    b.AddFile("BasicData/Map001.mps", map_, {true, true});
    b.AddFile("BasicData/Plain.bin", plainData_);
    b.AddFile("Picture/Only.png", "in the archive only", {true, false});
    const auto bytes = b.Build().bytes;
    folder_.WriteFile(std::string("Data.") + extension,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  std::u16string Path(const char* relative) { return folder_.WindowsPath(relative); }

  // Opens through the table and reads the whole file; also reports whether
  // it came from an archive.
  std::string ReadAll(const char* relative, int* inArchive = nullptr, int threadFlag = 0) {
    FileStreamHandle s = ArchiveTable_Open(Path(relative).c_str(), 0, 0, threadFlag);
    if (s == nullptr) return "<none>";
    if (inArchive != nullptr) *inArchive = ArchiveTable_IsInArchive(s);
    std::string out;
    char buffer[700];
    std::size_t got;
    while ((got = ArchiveTable_Read(buffer, 1, sizeof(buffer), s)) > 0) {
      // A read with the thread flag may still go on: the next call on the
      // stream waits for it, and the stream is idle after.
      EXPECT_EQ(ArchiveTable_Tell(s), static_cast<std::int64_t>(out.size() + got));
      EXPECT_EQ(ArchiveTable_IdleCheck(s), 1);
      out.append(buffer, got);
    }
    EXPECT_NE(ArchiveTable_Eof(s), 0);
    EXPECT_EQ(ArchiveTable_Close(s), 0);
    return out;
  }

  testsupport::GameFolderFixture folder_;
  std::string map_ = LongText(20000);
  std::string plainData_ = LongText(3000);
};

TEST_F(ArchiveStreamTest, ArchiveBesideTheFolderWinsAndLooseFilesFillIn) {
  SetArchiveExtension("velk");
  WriteArchive("velk", "GameKey");
  SetArchiveKeyString("GameKey");
  struct Case {
    const char* path;
    const char* content;
    int inArchive;
  };
  const Case cases[] = {
      {"Data/BasicData/Game.dat", "archived game", 1},
      {"Data/basicdata/GAME.DAT", "archived game", 1},
      {"Data/BasicData/Other.dat", "loose other", 0},  // not in the archive
      {"Data/Picture/Only.png", "in the archive only", 1},
      {"Plain/Loose.txt", "only loose", 0},
      {"Data/Picture/Missing.png", "<none>", -1},
  };
  for (const auto& c : cases) {
    int inArchive = -1;
    EXPECT_EQ(ReadAll(c.path, &inArchive), c.content) << c.path;
    EXPECT_EQ(inArchive, c.inArchive) << c.path;
  }
  EXPECT_EQ(ReadAll("Data/BasicData/Map001.mps"), map_);
  EXPECT_EQ(ReadAll("Data/BasicData/Plain.bin"), plainData_);
  EXPECT_EQ(GetOpenArchiveCount(), 1);

  // Loose files first with priority 1.
  SetArchivePriority(1);
  int inArchive = -1;
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat", &inArchive), "loose game");
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(ReadAll("Data/Picture/Only.png", &inArchive), "in the archive only");
  EXPECT_EQ(inArchive, 1);
}

// With the thread flag, files inside a file archive are read in the
// background: a compressed file's stored data once at open (decoded when the
// read is found complete), stored-plain bytes at each read (XORed then).
// Every later call waits for the read under way, so the contents are whole.
TEST_F(ArchiveStreamTest, ThreadFlagReadsInTheBackground) {
  SetArchiveExtension("velk");
  WriteArchive("velk", "GameKey");
  SetArchiveKeyString("GameKey");
  for (const auto& [name, content] :
       {std::pair<const char*, std::string>{"Data/BasicData/Map001.mps", map_},
        std::pair<const char*, std::string>{"Data/BasicData/Plain.bin", plainData_},
        std::pair<const char*, std::string>{"Data/Picture/Only.png", "in the archive only"}}) {
    SCOPED_TRACE(name);
    int inArchive = -1;
    EXPECT_EQ(ReadAll(name, &inArchive, 1), content);
    EXPECT_EQ(inArchive, 1);

    FileStreamHandle s = ArchiveTable_Open(Path(name).c_str(), 0, 0, 1);
    ASSERT_NE(s, nullptr);
    char buffer[32] = {};
    ASSERT_EQ(ArchiveTable_Seek(s, 5, 0), 0);
    ASSERT_EQ(ArchiveTable_Read(buffer, 1, 8, s), 8u);
    // The tell waits for the read under way; the idle check then says it is
    // done.
    EXPECT_EQ(ArchiveTable_Tell(s), 13);
    EXPECT_EQ(ArchiveTable_IdleCheck(s), 1);
    EXPECT_EQ(std::string(buffer, 8), content.substr(5, 8));
    EXPECT_EQ(ArchiveTable_Close(s), 0);
  }
}

TEST_F(ArchiveStreamTest, WithoutTheKeyOrExtensionTheLooseFileIsRead) {
  WriteArchive("velk", "GameKey");
  SetArchiveExtension("velk");
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "loose game");  // wrong key: no archive
  ArchiveTable_ResetForTests();
  SetArchiveKeyString("GameKey");
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "loose game");  // default extension RUD
  WriteArchive("rud", "GameKey");
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "archived game");
}

TEST_F(ArchiveStreamTest, SeeksInsideCompressedAndPlainStoredFiles) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  for (const auto& [name, content] : {std::pair<const char*, std::string>{"Data/BasicData/Map001.mps", map_},
                                      std::pair<const char*, std::string>{"Data/BasicData/Plain.bin", plainData_}}) {
    FileStreamHandle s = ArchiveTable_Open(Path(name).c_str(), 0, 0, 0);
    ASSERT_NE(s, nullptr) << name;
    const auto size = static_cast<std::int64_t>(content.size());
    struct Step {
      std::int64_t offset;
      int origin;
      std::int64_t expectedPosition;
    };
    for (const Step step : {Step{1001, 0, 1001}, Step{-65, 1, 1000}, Step{-10, 2, size - 10}, Step{-5, 0, 0},
                            Step{100, 2, size}}) {
      ASSERT_EQ(ArchiveTable_Seek(s, step.offset, step.origin), 0);
      ASSERT_EQ(ArchiveTable_Tell(s), step.expectedPosition) << name << " " << step.offset;
      char buffer[64] = {};
      const std::size_t got = ArchiveTable_Read(buffer, 1, sizeof(buffer), s);
      const auto expected = content.substr(static_cast<std::size_t>(step.expectedPosition), sizeof(buffer));
      EXPECT_EQ(std::string(buffer, got), expected) << name << " at " << step.expectedPosition;
    }
    // An unknown origin is refused and leaves the position.
    EXPECT_EQ(ArchiveTable_Seek(s, 17, 9), -1);
    EXPECT_EQ(ArchiveTable_Tell(s), size);
    // Whole elements only: 4-byte elements over the last 10 bytes.
    ArchiveTable_Seek(s, -10, 2);
    char tail[16];
    EXPECT_EQ(ArchiveTable_Read(tail, 4, 4, s), 2u);
    EXPECT_EQ(ArchiveTable_Eof(s), 0);
    EXPECT_EQ(ArchiveTable_Read(tail, 1, 16, s), 2u);
    EXPECT_EQ(ArchiveTable_Read(tail, 1, 16, s), 0u);
    EXPECT_NE(ArchiveTable_Eof(s), 0);
    EXPECT_EQ(ArchiveTable_IdleCheck(s), 1);
    EXPECT_EQ(ArchiveTable_Close(s), 0);
    EXPECT_EQ(ArchiveTable_Close(s), -1);
  }
  EXPECT_EQ(ArchiveTable_Read(nullptr, 1, 1, reinterpret_cast<FileStreamHandle>(0x1234)), 0u);
}

// The same file read loose and from an archive (stored, LZ, Huffman-coded
// wholly or at its ends, keyed or not, with and without the thread flag)
// answers every read, seek, position and end query alike, short last
// elements and unknown seek origins included.
TEST_F(ArchiveStreamTest, LooseAndArchivedFilesAnswerEveryCallAlike) {
  SetArchiveExtension("velk");
  struct Storage {
    testsupport::ArchiveEntryOptions options;
    std::uint8_t spanKiB;
    bool keyed;
  };
  const Storage storages[] = {{{false, false}, 255, true}, {{true, false}, 255, true}, {{false, true}, 1, true},
                              {{true, true}, 1, false}, {{false, false}, 255, false}};
  const std::size_t sizes[] = {0, 1, 10, 2049};
  // Reads of `size` x `count`, or seeks of `count` bytes from origin `size` (kind 's').
  struct Call {
    char kind;
    std::int64_t size;
    std::int64_t count;
  };
  const std::vector<Call> scripts[] = {
      {{'r', 1, 3}, {'r', 4, 5}, {'r', 4, 5}, {'r', 1, 100}, {'r', 1, 100}},
      {{'s', 2, -10}, {'r', 4, 4}, {'r', 4, 4}, {'r', 1, 16}, {'r', 1, 16}},
      {{'s', 9, 5}, {'r', 3, 2}, {'s', 1, -3}, {'r', 7, 3}, {'s', 0, 100000}, {'r', 1, 1}, {'s', 0, -1}, {'r', 1, 4}},
      {{'r', 1, 0}, {'r', 0, 5}, {'s', 2, 0}, {'r', 1, 1}, {'s', 2, 0}, {'r', 2, 1}},
      {{'r', 1000, 3}, {'r', 1000, 3}, {'r', 1, 1}},
  };
  auto trace = [](FileStreamHandle s, const std::vector<Call>& calls) {
    std::string t;
    for (const Call& c : calls) {
      if (c.kind == 's') {
        t += "seek " + std::to_string(FileStream_Seek(s, c.count, static_cast<int>(c.size)));
      } else {
        std::string buffer(static_cast<std::size_t>(c.size * c.count), '#');
        const std::size_t got = FileStream_Read(buffer.data(), c.size, c.count, s);
        // A background read is done when the stream reports idle.
        while (FileStream_IdleCheck(s) == 0) std::this_thread::yield();
        t += "read " + std::to_string(got) + " " + buffer;
      }
      t += " at " + std::to_string(FileStream_Tell(s)) + " end " + std::to_string(FileStream_Eof(s)) + "\n";
    }
    return t;
  };
  int archive = 0;
  for (const Storage& storage : storages) {
    testsupport::ArchiveBuilder builder;
    builder.keyed = storage.keyed;
    builder.huffmanSpanKiB = storage.spanKiB;
    for (std::size_t size : sizes) {
      const std::string name = "F" + std::to_string(size) + ".bin";
      builder.AddFile(name, LongText(size), storage.options);
      folder_.WriteFile("Loose/" + name, LongText(size));
    }
    const auto bytes = builder.Build().bytes;
    const std::string folder = "Packed" + std::to_string(archive++);
    folder_.WriteFile(folder + ".velk", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Every other archive is read from memory, pre-loaded as the game does.
    std::string preloaded;  // the path is ASCII
    for (char16_t c : Path((folder + ".velk").c_str())) preloaded.push_back(static_cast<char>(c));
    if (archive % 2 == 0) ASSERT_EQ(PreloadArchive(preloaded.c_str(), 0), 0);
    for (std::size_t size : sizes) {
      const std::string name = "F" + std::to_string(size) + ".bin";
      for (const auto& script : scripts) {
        for (int thread = 0; thread < 2; ++thread) {
          SCOPED_TRACE(folder + "/" + name + " thread " + std::to_string(thread));
          FileStreamHandle packed = FileStream_Open(Path((folder + "/" + name).c_str()).c_str(), 0, 1, thread);
          FileStreamHandle loose = FileStream_Open(Path(("Loose/" + name).c_str()).c_str(), 0, 1, thread);
          ASSERT_NE(packed, nullptr);
          ASSERT_NE(loose, nullptr);
          ASSERT_EQ(FileStream_IsInArchive(packed), 1);
          EXPECT_EQ(trace(packed, script), trace(loose, script));
          FileStream_Close(packed);
          FileStream_Close(loose);
        }
      }
    }
    if (archive % 2 == 0) ReleasePreloadedArchive(preloaded.c_str());
  }
}

// A listing of a folder gives the same entries whether the folder lies
// loose or packed in an archive: stars match across dots, "*.*" and a
// trailing '.' or '?' follow the folder search's rules, and the archive's
// root lists "." and ".." as the folder it stands for does.
TEST_F(ArchiveStreamTest, ListingsOfAnArchiveMatchTheLooseFolder) {
  SetArchiveExtension("velk");
  testsupport::ArchiveBuilder builder;
  for (const char* name : {"a.png", "face.01.png", "README", "bg.night.png", "Sub/x.dat", "Sub/y.DAT", "z.tar.gz",
                           "ab", "abc.txt", "Q.png", "axbyc", "aXbYc.txt", "a.b.c", "abbc", "ab.", "b"}) {
    builder.AddFile(name, name);
    folder_.WriteFile(std::string("Loose/") + name, name);
  }
  // A double-byte name: code page 932 in the archive, UTF-8 in the folder.
  builder.AddFile("\x95\x5c.txt", "wide");
  folder_.WriteFile("Loose/\xE8\xA1\xA8.txt", "wide");
  const auto bytes = builder.Build().bytes;
  folder_.WriteFile("Packed.velk", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // An archive of UTF-8 names, one of them outside the 16-bit range (two
  // UTF-16 units in the folder, one character in the archive).
  testsupport::ArchiveBuilder utf8Builder;
  utf8Builder.codePage = 65001;
  for (const char* name : {"x\xF0\x9F\x98\x80.txt", "\xC3\xA9.txt", "ab.txt", "xy.txt"}) {
    utf8Builder.AddFile(name, name);
    folder_.WriteFile(std::string("LooseUtf8/") + name, name);
  }
  const auto utf8Bytes = utf8Builder.Build().bytes;
  folder_.WriteFile("PackedUtf8.velk",
                    std::string_view(reinterpret_cast<const char*>(utf8Bytes.data()), utf8Bytes.size()));
  auto list = [&](const std::string& pattern) {
    std::vector<std::u16string> names;
    FileInfoW info{};
    // The fixture's path drops a trailing separator; a pattern that ends in
    // one keeps it.
    const bool trailing = pattern.back() == '/';
    const std::u16string path = Path(pattern.c_str()) + (trailing ? u"\\" : u"");
    const FileFindHandle find = GetStreamFunctionTable()->FindFirst(path.c_str(), &info);
    if (find == -1) return names;
    do {
      const std::string size = std::to_string(info.Size);
      names.push_back(std::u16string(info.Name) + (info.DirFlag != 0 ? u"/ " : u" ") +
                      std::u16string(size.begin(), size.end()));
    } while (GetStreamFunctionTable()->FindNext(find, &info) == 0);
    GetStreamFunctionTable()->FindClose(find);
    std::sort(names.begin(), names.end());  // each store lists in its own order
    return names;
  };
  for (const char* pattern : {"*", "*.png", "*.*", "*.PNG", "?.png", "a*", "*b*", "*.gz", "*.tar.gz", "ab?", "ab*",
                              "*e", "README.", "*.", "Sub/*.dat", "Sub/*", "Sub", "face.01.png", "nothing", "?", "??",
                              "?*", "*?", "a*b?c", "a*b?c*", "a*b?c.*", "*.?", "**", ".*", "*.*.*", "?.txt", "ab.",
                              "a?", "a*c", "*b?", "", "Sub/"}) {
    const auto packed = list(std::string("Packed/") + pattern);
    EXPECT_EQ(packed, list(std::string("Loose/") + pattern)) << pattern;
    if (std::string(pattern) == "*.png") EXPECT_EQ(packed.size(), 4u);
  }
  for (const char* pattern : {"*", "?.txt", "??.txt", "x?.txt", "x??.txt", "x???.txt", "*\xF0\x9F\x98\x80*", "x?*"}) {
    EXPECT_EQ(list(std::string("PackedUtf8/") + pattern), list(std::string("LooseUtf8/") + pattern)) << pattern;
  }
}

// Allowance: an archive stores its names upper-cased in a-z only, and its
// lookups fold only those letters, while a loose folder folds every letter.
// So a full-width letter written in the other case is found loose but not
// packed; plain ASCII names are found either way.
TEST_F(ArchiveStreamTest, PackedNamesFoldOnlyTheLettersAToZ) {
  SetArchiveExtension("velk");
  testsupport::ArchiveBuilder builder;
  builder.AddFile("\x82\x60.txt", "wide letter");  // a full-width capital A in code page 932
  builder.AddFile("Plain.txt", "plain");
  const auto bytes = builder.Build().bytes;
  folder_.WriteFile("Packed.velk", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  folder_.WriteFile("Loose/\xEF\xBC\xA1.txt", "wide letter");
  auto opens = [&](const std::u16string& path) {
    FileStreamHandle s = FileStream_Open(path.c_str(), 0, 1, 0);
    if (s != nullptr) FileStream_Close(s);
    return s != nullptr;
  };
  EXPECT_TRUE(opens(Path("Packed") + u"\\\uFF21.TXT"));
  EXPECT_TRUE(opens(Path("Loose") + u"\\\uFF41.txt"));
  EXPECT_FALSE(opens(Path("Packed") + u"\\\uFF41.txt"));
  EXPECT_TRUE(opens(Path("Packed/pLAIN.TXT")));
}

TEST_F(ArchiveStreamTest, ArchivesStayOpenUntilTheEnd) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  InitializeArchives();
  const int blocks = GetMemAllocCount();
  FileStreamHandle a = ArchiveTable_Open(Path("Data/BasicData/Game.dat").c_str(), 0, 0, 0);
  FileStreamHandle b = ArchiveTable_Open(Path("Data/Picture/Only.png").c_str(), 0, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetOpenArchiveCount(), 1);
  EXPECT_EQ(GetArchiveReferenceCount(0), 2);
  EXPECT_EQ(GetArchiveOpenFileCount(), 2);
  ArchiveTable_Close(a);
  ArchiveTable_Close(b);
  EXPECT_EQ(GetOpenArchiveCount(), 1);
  EXPECT_EQ(GetArchiveReferenceCount(0), 0);
  EXPECT_EQ(TerminateArchives(), 0);
  EXPECT_EQ(GetOpenArchiveCount(), 0);
  EXPECT_EQ(GetMemAllocCount(), blocks);
  EXPECT_EQ(TerminateArchives(), -1);
}

TEST_F(ArchiveStreamTest, ListingsComeFromTheArchiveThatCoversTheFolder) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  auto list = [&](const char* pattern) {
    std::vector<std::u16string> names;
    FileInfoW info;
    const FileFindHandle find = ArchiveTable_FindFirst(Path(pattern).c_str(), &info);
    if (find == -1) return names;
    do names.emplace_back(info.Name);
    while (ArchiveTable_FindNext(find, &info) == 0);
    EXPECT_EQ(ArchiveTable_FindClose(find), 0);
    return names;
  };
  // The archive's entries come first; the loose folder adds what the
  // archive lacks (Other.dat, which an open finds loose), and Game.dat,
  // held by both, is listed once.
  EXPECT_EQ(list("Data/BasicData/*.dat"), (std::vector<std::u16string>{u"Game.dat", u"Other.dat"}));
  EXPECT_EQ(list("Data/BasicData/Other.dat"), (std::vector<std::u16string>{u"Other.dat"}));
  EXPECT_EQ(list("Data/BasicData/*"),
            (std::vector<std::u16string>{u"Game.dat", u"Map001.mps", u"Plain.bin", u".", u"..", u"Other.dat"}));
  EXPECT_TRUE(list("Data/Nothing/*.dat").empty());
  EXPECT_EQ(list("Plain/*.txt"), (std::vector<std::u16string>{u"Loose.txt"}));
  EXPECT_TRUE(list("Data/BasicData/*.xyz").empty());
  EXPECT_EQ(GetArchiveReferenceCount(0), 0);
}

// The pre-loaded archive serves the next open whatever the case of the
// extension set (the player sets it in lower case, the pre-load gets the
// file's own name), and stays open until the last reference goes.
TEST_F(ArchiveStreamTest, PreloadedArchiveIsSharedUntilReleased) {
  for (const char* extension : {"VELK", "velk", "Velk"}) {
    SCOPED_TRACE(extension);
    ArchiveTable_ResetForTests();
    SetArchiveExtension(extension);
    WriteArchive("velk");
    std::string narrow;
    for (char16_t c : Path("Data.VELK")) narrow.push_back(static_cast<char>(c));
    ASSERT_EQ(PreloadArchive(narrow.c_str(), 0), 0);
    EXPECT_EQ(GetOpenArchiveCount(), 1);
    FileStreamHandle s = ArchiveTable_Open(Path("Data/BasicData/Map001.mps").c_str(), 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetOpenArchiveCount(), 1);
    EXPECT_EQ(GetArchiveReferenceCount(0), 2);
    ReleasePreloadedArchive(narrow.c_str());
    EXPECT_EQ(GetArchiveReferenceCount(0), 1);
    std::string head(5, '\0');
    EXPECT_EQ(ArchiveTable_Read(head.data(), 1, 5, s), 5u);
    EXPECT_EQ(head, map_.substr(0, 5));
    ArchiveTable_Close(s);
    ReleasePreloadedArchive(narrow.c_str());  // no reference left: closed now
    EXPECT_EQ(GetOpenArchiveCount(), 0);
  }
}

// The player reads a file through the table before it pre-loads: the archive
// is then already open from its file with no reference left, and the
// pre-load must still bring it into memory, so that its entries open once
// the file itself is gone.
TEST_F(ArchiveStreamTest, APreloadAfterAReadLoadsTheOpenFileArchiveIntoMemory) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "archived game");
  ASSERT_EQ(GetOpenArchiveCount(), 1);
  ASSERT_EQ(GetArchiveReferenceCount(0), 0);
  std::string narrow;
  for (char16_t c : Path("Data.velk")) narrow.push_back(static_cast<char>(c));
  ASSERT_EQ(PreloadArchive(narrow.c_str(), 0), 0);
  EXPECT_EQ(GetOpenArchiveCount(), 1);
  EXPECT_EQ(GetArchiveReferenceCount(0), 1);
  std::filesystem::rename(folder_.Path("Data.velk"), folder_.Path("Moved.velk"));
  EXPECT_EQ(ReadAll("Data/BasicData/Map001.mps"), map_);
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "archived game");
  ReleasePreloadedArchive(narrow.c_str());
  EXPECT_EQ(GetOpenArchiveCount(), 0);
  // With the archive gone the loose file serves.
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "loose game");
}

TEST_F(ArchiveStreamTest, InstalledAsTheStreamTable) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  SetStreamFunctionTableW(GetArchiveStreamFunctionTable());
  FileStreamHandle s = FileStream_Open(Path("Data/BasicData/Game.dat").c_str(), 0, 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(FileStream_IsInArchive(s), 1);
  char buffer[32] = {};
  EXPECT_EQ(FileStream_Read(buffer, 1, sizeof(buffer), s), 13u);
  EXPECT_STREQ(buffer, "archived game");
  FileStream_Close(s);
  StreamFunctionTable_ResetForTests();
}

// The loaders take a file's size by path before reading it: for an entry of
// the archive that is its decoded size, not its stored one.
TEST_F(ArchiveStreamTest, SizeByPathOfAnArchivedFileIsItsDecodedSize) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  SetStreamFunctionTableW(GetArchiveStreamFunctionTable());
  auto narrow = [&](const char* relative) {
    std::string text;
    for (char16_t c : Path(relative)) text.push_back(static_cast<char>(c));
    return text;
  };
  EXPECT_EQ(GetFileSizeByPath(narrow("Data/BasicData/Map001.mps").c_str()),
            static_cast<std::int64_t>(map_.size()));
  EXPECT_EQ(GetFileSizeByPath(narrow("Data/BasicData/Plain.bin").c_str()),
            static_cast<std::int64_t>(plainData_.size()));
  EXPECT_EQ(GetFileSizeByPath(narrow("Data/BasicData/Game.dat").c_str()), 13);
  EXPECT_EQ(GetFileSizeByPath(narrow("Data/BasicData/Missing.dat").c_str()), -1);
  EXPECT_EQ(GetArchiveOpenFileCount(), 0);
  StreamFunctionTable_ResetForTests();
}

TEST_F(ArchiveStreamTest, OpenFileTableHasAFixedSize) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  std::vector<FileStreamHandle> open;
  const std::u16string path = Path("Data/Picture/Only.png");
  for (int i = 0; i < kArchiveOpenFileSlots; ++i) {
    FileStreamHandle s = ArchiveTable_Open(path.c_str(), 0, 0, 0);
    ASSERT_NE(s, nullptr) << i;
    open.push_back(s);
  }
  EXPECT_EQ(ArchiveTable_Open(path.c_str(), 0, 0, 0), nullptr);
  ArchiveTable_Close(open[100]);
  FileStreamHandle again = ArchiveTable_Open(path.c_str(), 0, 0, 0);
  EXPECT_EQ(again, open[100]);  // the freed slot is reused
  open[100] = again;
  for (FileStreamHandle s : open) ArchiveTable_Close(s);
  EXPECT_EQ(GetArchiveOpenFileCount(), 0);
}

// Two threads whose first opens meet an archive table that is not started
// (after the library's end, or in a program whose own threads read files
// before it starts) each get a slot of their own. The host's calls order
// the threads: the one that starts the table first holds in the host's
// lock set-up until the other one has found the table unstarted too, and
// holds again at its first file open inside the table's lock until the
// other reaches a file open of its own. A start that remade the lock under
// the first thread let both in and gave both the same slot, which each
// then closed (the second close fell on an empty slot).
namespace firstopen {
std::mutex mutex;
std::condition_variable changed;
int starts = 0;
std::thread::id first;
bool secondStarting = false, firstInside = false, secondInside = false;
decltype(WinAPIData.InitializeCriticalSectionFunc) realInit = nullptr;
decltype(WinAPIData.CreateFileWFunc) realCreate = nullptr;

// Waits on the other thread's step; the limit only keeps a table that
// orders its threads some other way from holding the test.
template <typename Done>
void Await(std::unique_lock<std::mutex>& lock, Done done) {
  changed.wait_for(lock, std::chrono::seconds(5), done);
}

void WINAPI Init(standin::LPCRITICAL_SECTION section) {
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (++starts == 1) {
      first = std::this_thread::get_id();
      Await(lock, [] { return secondStarting; });
    } else if (std::this_thread::get_id() != first) {
      secondStarting = true;
      changed.notify_all();
      Await(lock, [] { return firstInside; });
    }
  }
  realInit(section);
}

standin::HANDLE WINAPI Create(standin::LPCWSTR name, standin::DWORD access, standin::DWORD share,
                              standin::LPSECURITY_ATTRIBUTES attributes, standin::DWORD disposition,
                              standin::DWORD flags, standin::HANDLE templateFile) {
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (starts > 0 && std::this_thread::get_id() == first && !firstInside) {
      firstInside = true;
      changed.notify_all();
      if (secondStarting) Await(lock, [] { return secondInside; });
    } else if (secondStarting && std::this_thread::get_id() != first && !secondInside) {
      secondInside = true;
      changed.notify_all();
    }
  }
  return realCreate(name, access, share, attributes, disposition, flags, templateFile);
}
}  // namespace firstopen

TEST_F(ArchiveStreamTest, ThreadsOpeningTheFirstFilesOfAnUnstartedTableGetSlotsOfTheirOwn) {
  SetArchiveExtension("velk");
  WriteArchive("velk");
  // Whatever else sets itself up on a first open (memory, the log) does so
  // now; then the table is ended, as before a start.
  EXPECT_EQ(ReadAll("Data/BasicData/Game.dat"), "archived game");
  ASSERT_EQ(TerminateArchives(), 0);
  ASSERT_NE(WinAPIData.InitializeCriticalSectionFunc, nullptr);
  ASSERT_NE(WinAPIData.CreateFileWFunc, nullptr);
  firstopen::realInit = WinAPIData.InitializeCriticalSectionFunc;
  firstopen::realCreate = WinAPIData.CreateFileWFunc;
  WinAPIData.InitializeCriticalSectionFunc = &firstopen::Init;
  WinAPIData.CreateFileWFunc = &firstopen::Create;

  const std::u16string paths[2] = {Path("Data/BasicData/Game.dat"), Path("Plain/Loose.txt")};
  FileStreamHandle handles[2] = {};
  std::thread openers[2];
  for (int i = 0; i < 2; ++i)
    openers[i] = std::thread([&, i] { handles[i] = ArchiveTable_Open(paths[i].c_str(), 0, 0, 0); });
  for (std::thread& t : openers) t.join();
  WinAPIData.InitializeCriticalSectionFunc = firstopen::realInit;
  WinAPIData.CreateFileWFunc = firstopen::realCreate;

  ASSERT_NE(handles[0], nullptr);
  ASSERT_NE(handles[1], nullptr);
  ASSERT_NE(handles[0], handles[1]);
  EXPECT_EQ(GetArchiveOpenFileCount(), 2);
  const char* const expected[2] = {"archived game", "only loose"};
  for (int i = 0; i < 2; ++i) {
    char buffer[64] = {};
    const std::size_t got = ArchiveTable_Read(buffer, 1, sizeof(buffer), handles[i]);
    EXPECT_EQ(std::string(buffer, got), expected[i]) << i;
    EXPECT_EQ(ArchiveTable_Close(handles[i]), 0);
    EXPECT_EQ(ArchiveTable_Close(handles[i]), -1);  // a second close is refused
  }
  EXPECT_EQ(GetArchiveOpenFileCount(), 0);
}

}  // namespace
