// Archive objects over archives made by the independent test-side writer:
// round trips for every way of opening and storing, lookups, directory
// walks, caller images, and damaged archives.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "DxArchive_.h"
#include "DxArchive_File.h"
#include "DxMemory.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameFolderFixture.h"

using namespace GameLib;
using testsupport::ArchiveBuilder;
using testsupport::Bytes;

namespace {

// Builds compressible text by drawing six fixed words with a seeded generator. Equal arguments
// give equal text, which the tests rely on: SampleFiles() is called once to build an archive and
// again to get the content to compare with. The words include line ends, backslashes and
// double-byte characters.
std::string LongText(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  const std::string words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "\x82\xa0\x82\xa2 ", "\\\\ "};
  std::string s;
  while (s.size() < n) s += words[gen() % 6];
  // The loop stops at the first length of n or more, so the last word is cut here to give exactly
  // n bytes. The cut can fall inside a double-byte character; the content is compared as bytes, so
  // that does not matter.
  s.resize(n);
  return s;
}

// Seeded bytes with no pattern to compress, each the low byte of one generator output. As with
// LongText, the same seed must give the same content when the expected value is made a second
// time.
std::string Binary(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// The files of the round-trip archive: path, content, storage.
struct SampleFile {
  const char* path;
  std::string content;
  // Two flags in a fixed order: the first turns on LZ coding, the second Huffman coding. {true,
  // false} is LZ alone, {true, true} is Huffman over the LZ stream, and {} stores the bytes as
  // they are.
  testsupport::ArchiveEntryOptions options;
};

// Order and sizes matter to other tests. Readme.txt comes first, so its data lies at the data
// start; index 2 is read as Map001.mps in the damage test; the 5000 bytes of Map001.mps and the
// 3000 of Face.png are also written out there as numbers.
std::vector<SampleFile> SampleFiles() {
  return {
      {"Readme.txt", "plain stored text", {}},
      {"Empty.dat", "", {}},
      {"Data/Map001.mps", LongText(5000, 1), {true, false}},
      {"Data/Picture/Face.png", Binary(3000, 2), {false, true}},
      {"Data/Picture/Deep/Inner/Title.txt", LongText(9000, 3), {true, true}},
      {"Data/Sound/Long.ogg", LongText(6000, 4), {false, true}},   // past twice the span: head and tail coded
      {"Data/Sound/Long2.ogg", LongText(7000, 5), {true, true}},   // the same over an LZ stream
      {"Data/Sound/Short.ogg", LongText(1500, 6), {false, true}},  // within twice the span: coded whole
      {"Data/\x95\x5c.txt", "name with a 0x5C trail byte", {}},
  };
}

// Puts the sample files and one folder without entries into a builder with its other settings left
// at their defaults. Callers change key, version or table form on the returned copy before they
// call Build().
ArchiveBuilder SampleBuilder() {
  ArchiveBuilder b;
  for (const auto& f : SampleFiles()) b.AddFile(f.path, f.content, f.options);
  b.AddFolder("Data/EmptyFolder");
  // A span of 1 KiB keeps the samples small: twice the span is 2048 bytes, so Long.ogg with 6000
  // bytes goes past it and Short.ogg with 1500 stays within. A larger span would move the long
  // samples into the coded-whole case and leave the head-and-tail path untested.
  b.huffmanSpanKiB = 1;
  return b;
}

// Looks the path up, then reads the whole file into a buffer of its decoded size. The directory
// found by the lookup has to be handed on to the read. Failures come back as marker strings that
// no sample file contains, so a plain string comparison tells a missing file, a damaged one and
// good content apart.
std::string ReadByPath(ArchiveRecord* record, const char* path) {
  const ArchiveDirEntry* dir = nullptr;
  const ArchiveFileEntry* entry = Archive_FindFile(record, path, &dir);
  if (entry == nullptr) return "<missing>";
  std::string out(entry->DataSize, '\0');
  // A read counts as good only when it returns the full decoded size. For Empty.dat that means 0,
  // so a result of -1 is still told apart from an empty file.
  if (Archive_ReadFileData(record, entry, dir, out.data(), out.size()) != static_cast<std::int64_t>(out.size())) {
    return "<damaged>";
  }
  return out;
}

// The numeric value of a kind is printed in failure messages, so with this order kind 0 is the
// memory copy and kind 5 the background load.
enum class OpenKind { MemoryCopy, MemoryInPlace, MemoryKeepEncoded, File, FileToMemory, FileToMemoryBackground };

// Opens an archive image in one of the supported ways; the image (and a
// file written from it) must outlive the record.
class Opener {
 public:
  // Sets the record up afresh on each call, so a record that is still open has to be closed before
  // it is passed in again. The memory kinds differ only in the two flags after the size: copy the
  // image, and keep it encoded. The file kinds leave the switch and go through a file on disk.
  int Open(ArchiveRecord* record, Bytes& image, OpenKind kind, const char* key) {
    Archive_InitRecord(record);
    switch (kind) {
      case OpenKind::MemoryCopy:
        return Archive_OpenFromMemory(record, image.data(), image.size(), 1, 0, key, nullptr);
      case OpenKind::MemoryInPlace:
        return Archive_OpenFromMemory(record, image.data(), image.size(), 0, 0, key, nullptr);
      case OpenKind::MemoryKeepEncoded:
        return Archive_OpenFromMemory(record, image.data(), image.size(), 0, 1, key, nullptr);
      default:
        break;
    }
    // The view takes its length from the image, not from a terminator, because archive bytes
    // contain zeros. Each file open writes Game.wolf again, so one Opener can serve several images
    // in turn.
    folder_.WriteFile("Game.wolf", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    const std::u16string path = folder_.WindowsPath("Game.wolf");
    if (kind == OpenKind::File) return Archive_OpenFromFile(record, path.c_str(), key);
    return Archive_OpenFromFileToMemory(record, path.c_str(), key, kind == OpenKind::FileToMemoryBackground ? 1 : 0);
  }
  // Gives a path inside the fixture folder without creating anything there, which is how the
  // missing-file test gets a name that does not exist.
  std::u16string Path(const char* name) const { return folder_.WindowsPath(name); }
  testsupport::GameFolderFixture& Folder() { return folder_; }

 private:
  testsupport::GameFolderFixture folder_;
};

const OpenKind kAllKinds[] = {OpenKind::MemoryCopy,  OpenKind::MemoryInPlace, OpenKind::MemoryKeepEncoded,
                              OpenKind::File,        OpenKind::FileToMemory,  OpenKind::FileToMemoryBackground};

// One combination of key string and table form for the round trip. The key pointer goes to the
// reader as it is, so null there asks for the reader's default key.
struct Layout {
  const char* name;
  const char* key;  // null: default key string
  bool keyed;
  // True when the table block is stored as it is, without being compressed.
  bool plainTable;
};

}  // namespace

// Crosses five layouts with six ways of opening, thirty opens in all, and reads the full set of
// sample files after each one.
TEST(ArchiveRecordTest, RoundTripsEveryStorageAndOpeningWay) {
  const Layout layouts[] = {
      {"default key", nullptr, true, false},
      {"own key", "SecretKey-1234", true, false},
      {"short key", "ab", true, true},
      {"not keyed", nullptr, false, false},
      {"plain table", "k3y!", true, true},
  };
  for (const auto& layout : layouts) {
    ArchiveBuilder builder = SampleBuilder();
    builder.keyString = layout.key == nullptr ? "" : layout.key;
    builder.keyed = layout.keyed;
    builder.plainTable = layout.plainTable;
    const auto built = builder.Build();
    for (const OpenKind kind : kAllKinds) {
      SCOPED_TRACE(std::string(layout.name) + " kind " + std::to_string(static_cast<int>(kind)));
      // A fresh copy for each kind, because opening in place decodes the caller's bytes. The
      // untouched built.bytes is what the image is compared with after the close.
      Bytes image = built.bytes;
      Opener opener;
      ArchiveRecord record;
      // Counted after the Opener exists and before the open, so the difference seen after the
      // close comes from the archive code and not from the fixture.
      const int blocks = GetMemAllocCount();
      ASSERT_EQ(opener.Open(&record, image, kind, layout.key), 0);
      if (kind == OpenKind::FileToMemoryBackground) {
        // A background open returns while the load is still marked as pending. Archive_CheckIdle
        // then has to report 1 and clear the mark, so that the check that follows holds for all
        // six kinds.
        EXPECT_EQ(record.LoadPending, 1);
        EXPECT_EQ(Archive_CheckIdle(&record), 1);
      }
      EXPECT_EQ(record.LoadPending, 0);
      for (const auto& f : SampleFiles()) EXPECT_EQ(ReadByPath(&record, f.path), f.content) << f.path;
      EXPECT_EQ(Archive_Close(&record), 0);
      EXPECT_EQ(GetMemAllocCount(), blocks);  // everything the archive held is freed
      EXPECT_EQ(Archive_Close(&record), 0);  // not open: nothing to do
      // Every image the caller gave comes back as it was stored.
      EXPECT_EQ(image, built.bytes);
    }
  }
}

// All opens here use one record that is initialised once, so a failed open must leave the record
// fit for another try.
TEST(ArchiveRecordTest, WrongKeyStringDoesNotOpen) {
  ArchiveBuilder builder = SampleBuilder();
  builder.keyString = "right";
  Bytes image = builder.Build().bytes;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  EXPECT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, "wrong", nullptr), -1);
  // A null key means the default key string, which is also wrong for an archive made with "right".
  EXPECT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), -1);
  // A record in use refuses a second open.
  ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, "right", nullptr), 0);
  // The refusal must not disturb the archive already open in the record, which is closed normally
  // afterwards.
  EXPECT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, "right", nullptr), -1);
  Archive_Close(&record);
}

// Checks the spellings of a path that must lead to the same entry, the near misses that must not,
// and how the current directory changes the result.
TEST(ArchiveRecordTest, LookupsIgnoreAsciiCaseAndSeparatorKind) {
  Bytes image = SampleBuilder().Build().bytes;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  // The entry pointer is kept so that each accepted spelling can be compared by address. Reaching
  // the same table entry is a stronger check than finding equal content.
  const ArchiveFileEntry* expected = Archive_FindFile(&record, "Data/Picture/Face.png", nullptr);
  ASSERT_NE(expected, nullptr);
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"data/picture/face.png", true},
      {"DATA\\PICTURE\\FACE.PNG", true},
      {"\\Data/Picture\\face.PNG", true},
      {"/data/./picture/../picture/face.png", true},
      {"Data/Picture/Face.pn", false},
      {"Data/Picture", false},              // a folder is not a file
      {"Data/Picture/Face.png/", false},    // nor is a file with a trailing separator
      {"Data/Readme.txt", false},
      {"Readme.txt/Face.png", false},       // a file is not a folder
      {"Data/Nothing/Face.png", false},
  };
  for (const auto& c : cases) {
    const ArchiveFileEntry* entry = Archive_FindFile(&record, c.path, nullptr);
    EXPECT_EQ(entry, c.found ? expected : nullptr) << c.path;
  }
  // Only a-z are folded: a full-width letter must match exactly; the trail
  // byte 0x5C of a double-byte character is no separator.
  EXPECT_NE(Archive_FindFile(&record, "data/\x95\x5c.TXT", nullptr), nullptr);
  EXPECT_EQ(ReadByPath(&record, "DATA/\x95\x5c.txt"), "name with a 0x5C trail byte");
  // Here a real backslash stands right before the double-byte character. The bytes are 5C 95 5C:
  // the first is a separator and the last is the second half of the character, so only a scan that
  // steps over lead bytes splits the path correctly.
  EXPECT_EQ(ReadByPath(&record, "data\\\x95\x5c.txt"), "name with a 0x5C trail byte");

  // Lookups from a current directory, and the location query.
  ASSERT_EQ(Archive_ChangeDir(&record, "data/SOUND", 0, nullptr), 0);
  EXPECT_NE(Archive_FindFile(&record, "long.ogg", nullptr), nullptr);
  // From Data/Sound, ".." leads to Data, and the walk goes down into Picture from there.
  EXPECT_NE(Archive_FindFile(&record, "../Picture/Face.png", nullptr), nullptr);
  // A leading separator starts at the root whatever the current directory is. The next lookup,
  // without it, searches Data/Sound and finds nothing.
  EXPECT_NE(Archive_FindFile(&record, "/Readme.txt", nullptr), nullptr);
  EXPECT_EQ(Archive_FindFile(&record, "Readme.txt", nullptr), nullptr);
  std::uint64_t position = 0, size = 0;
  // The current directory is still Data/Sound, so the leading backslash is what makes this lookup
  // succeed; the same name without it fails below. The size of 17 is the length of "plain stored
  // text".
  ASSERT_EQ(Archive_GetFileLocation(&record, CharFormat_Utf16LE, u"\\readme.TXT", &position, &size), 0);
  EXPECT_EQ(size, 17u);
  EXPECT_EQ(position, 64u);  // the first file's data at the data start
  EXPECT_EQ(Archive_GetFileLocation(&record, CharFormat_Utf16LE, u"readme.txt", &position, &size), -1);
  Archive_Close(&record);
}

// Follows record.CurrentDir by address through good and failing walks. The third argument asks for
// the starting directory to be restored when a walk fails, and the fourth receives the search name
// that was not found.
TEST(ArchiveRecordTest, ChangeDirWalksAndRestores) {
  Bytes image = SampleBuilder().Build().bytes;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  // A freshly opened record stands at the root, so this pointer serves as the root for the rest of
  // the test.
  const ArchiveDirEntry* root = record.CurrentDir;

  // The root has no parent, so going up fails instead of staying put with a success code. "."
  // succeeds and stays.
  EXPECT_EQ(Archive_ChangeDir(&record, "..", 0, nullptr), -1);
  EXPECT_EQ(record.CurrentDir, root);
  EXPECT_EQ(Archive_ChangeDir(&record, ".", 0, nullptr), 0);
  EXPECT_EQ(record.CurrentDir, root);

  ASSERT_EQ(Archive_ChangeDir(&record, "Data/Picture/", 0, nullptr), 0);
  const ArchiveDirEntry* picture = record.CurrentDir;
  EXPECT_NE(picture, root);
  // The restore flag has no effect on a walk that succeeds. The record now stands in Inner, and
  // the two steps up lead through Deep back to Picture.
  ASSERT_EQ(Archive_ChangeDir(&record, "deep\\inner", 1, nullptr), 0);
  EXPECT_EQ(Archive_ChangeDir(&record, "..", 0, nullptr), 0);
  EXPECT_EQ(Archive_ChangeDir(&record, "..", 0, nullptr), 0);
  EXPECT_EQ(record.CurrentDir, picture);

  // A failed walk: the search name of the missing component is handed back;
  // the starting directory comes back only when asked for.
  ArchiveSearchName missing;
  // Deep exists and Nope does not, so the walk fails one level down. With the restore flag set,
  // the record must stand in Picture again and not in Deep.
  EXPECT_EQ(Archive_ChangeDir(&record, "Deep/Nope/Inner", 1, &missing), -1);
  EXPECT_EQ(record.CurrentDir, picture);
  // Search names are upper-cased and padded with zeros to units of four bytes, with at least one
  // zero at the end. The four letters of NOPE therefore need a second unit, eight bytes in all.
  EXPECT_EQ(missing.Units, 2);
  EXPECT_EQ(std::memcmp(missing.Name, "NOPE\0\0\0\0", 8), 0);
  // The parity is the sum of the bytes of the upper-cased name, here 78 + 79 + 80 + 69 = 306.
  EXPECT_EQ(missing.Parity, 'N' + 'O' + 'P' + 'E');
  EXPECT_EQ(Archive_ChangeDir(&record, "Deep/Nope/Inner", 0, nullptr), -1);
  EXPECT_NE(record.CurrentDir, picture);  // stopped inside Deep
  EXPECT_EQ(Archive_ChangeDir(&record, "\\", 0, nullptr), 0);
  EXPECT_EQ(record.CurrentDir, root);
  ASSERT_EQ(Archive_ChangeDir(&record, "Data/EmptyFolder", 0, nullptr), 0);
  // Starts at a value other than zero, so the check fails if the call leaves the count untouched.
  std::uint64_t count = 5;
  Archive_GetDirEntries(&record, record.CurrentDir, &count);
  EXPECT_EQ(count, 0u);
  Archive_Close(&record);
}

// Archives with a neighbouring version number must be refused, and the header's code page is kept
// or replaced by 932 depending on its value and on how the archive is opened.
TEST(ArchiveRecordTest, VersionAndCodePageOfTheHeader) {
  // The writer test shows 8 as the version that opens. 7 and 9 are its neighbours, and 0x0800 is 8
  // with its two bytes swapped.
  for (const std::uint16_t version : {7, 9, 0x0800}) {
    ArchiveBuilder b = SampleBuilder();
    b.version = version;
    Bytes image = b.Build().bytes;
    ArchiveRecord record;
    Archive_InitRecord(&record);
    EXPECT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), -1) << version;
  }
  struct Case {
    std::uint32_t header;
    CharCodeFormat read;
  };
  // Values 32765 and 1250 in the header are read as 932, while 65001 and 949 are taken over as
  // they stand. The header value is used when opening from a file, so that way is tested first.
  for (const Case c : {Case{32765, 932}, Case{1250, 932}, Case{65001, 65001}, Case{949, 949}}) {
    ArchiveBuilder b = SampleBuilder();
    b.codePage = c.header;
    Bytes image = b.Build().bytes;
    Opener opener;
    ArchiveRecord record;
    ASSERT_EQ(opener.Open(&record, image, OpenKind::File, nullptr), 0);
    EXPECT_EQ(record.CodePage, c.read) << c.header;
    Archive_Close(&record);
    // Over memory the names are always read as 932.
    ASSERT_EQ(opener.Open(&record, image, OpenKind::MemoryCopy, nullptr), 0);
    EXPECT_EQ(record.CodePage, 932);
    Archive_Close(&record);
  }
}

TEST(ArchiveRecordTest, CallerImagesKeepTheirStoredForm) {
  const auto built = SampleBuilder().Build();
  // In place: decoded while open, stored form again after close.
  Bytes image = built.bytes;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Archive_GetMemoryImage(&record), image.data());
  // The image has to differ now. Without this check, an open that decoded into a private buffer
  // could pass the comparison after the close without having touched the caller's bytes.
  EXPECT_NE(image, built.bytes);
  std::uint64_t position = 0, size = 0;
  ASSERT_EQ(Archive_GetFileLocation(&record, 932, "Readme.txt", &position, &size), 0);
  // Reads the file straight from the caller's image, which works only because the position counts
  // from the start of the image and the stored bytes have been decoded in place.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + position), size), "plain stored text");
  Archive_Close(&record);
  EXPECT_EQ(image, built.bytes);
  // Copied and keep-encoded images are never written.
  for (const int copy : {1, 0}) {
    // Copy and keep-encoded are set against each other: the first round passes 1 and 0, the second
    // 0 and 1. The in-place form with both at 0 was covered above.
    ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), copy, 1 - copy, nullptr, nullptr), 0);
    EXPECT_EQ(image, built.bytes);
    // With copy set, the record must work on its own block; with keep-encoded, it must point at
    // the caller's image.
    EXPECT_EQ(Archive_GetMemoryImage(&record) == image.data(), copy == 0);
    EXPECT_EQ(ReadByPath(&record, "Readme.txt"), "plain stored text");
    Archive_Close(&record);
  }
}

TEST(ArchiveRecordTest, MissingFileAndTinyImagesFail) {
  Opener opener;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  EXPECT_EQ(Archive_OpenFromFile(&record, opener.Path("absent.wolf").c_str(), nullptr), -1);
  EXPECT_EQ(Archive_OpenFromFileToMemory(&record, opener.Path("absent.wolf").c_str(), nullptr, 0), -1);
  // The mark and the version are right, so these four bytes can be refused only for being shorter
  // than the 64-byte header.
  Bytes tiny = {'D', 'X', 8, 0};
  EXPECT_EQ(opener.Open(&record, tiny, OpenKind::File, nullptr), -1);
  EXPECT_EQ(opener.Open(&record, tiny, OpenKind::FileToMemory, nullptr), -1);
  EXPECT_EQ(opener.Open(&record, tiny, OpenKind::MemoryCopy, nullptr), -1);
  EXPECT_EQ(record.FileStream, nullptr);
  EXPECT_EQ(record.MemoryImage, nullptr);
}

namespace {

// Overwrites eight bytes in little-endian order, whatever the byte order of the host. The vector
// does not grow, so at + 8 must not exceed its size.
void PutU64(Bytes& b, std::uint64_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU32(Bytes& b, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Opens a damaged image every way and, when an open succeeds, reads every
// sample file: nothing may be read outside the image (the sanitizers
// watch), and the result must be as the case states.
enum class Expect { OpenFails, ReadFails };

// Runs one damaged image through a memory copy, a file and a file loaded to memory, with the
// default key. The target is read only for ReadFails, so cases that must not open can pass an
// empty one.
void CheckDamaged(Bytes damaged, Expect expect, const char* target, const std::string& label) {
  for (const OpenKind kind : {OpenKind::MemoryCopy, OpenKind::File, OpenKind::FileToMemory}) {
    Opener opener;
    ArchiveRecord record;
    // Each kind starts from its own copy of the damage, so one way of opening cannot influence the
    // next.
    Bytes image = damaged;
    const int blocks = GetMemAllocCount();
    const int opened = opener.Open(&record, image, kind, nullptr);
    if (opened != 0) EXPECT_EQ(GetMemAllocCount(), blocks) << label << ": a failed open keeps nothing";
    if (expect == Expect::OpenFails) {
      EXPECT_EQ(opened, -1) << label << " kind " << static_cast<int>(kind);
    } else {
      ASSERT_EQ(opened, 0) << label;
      // The expected marker is "<damaged>" and not "<missing>": the entry must still be found, and
      // the failure must come from reading its data.
      EXPECT_EQ(ReadByPath(&record, target), "<damaged>") << label;
    }
    // Also closes an archive that opened against expectation, so its memory is not left behind for
    // the kinds that follow.
    if (opened == 0) Archive_Close(&record);
  }
}

}  // namespace

// Patches one field at a time in an otherwise intact archive and states whether the open or the
// later read must notice it.
TEST(ArchiveDamageTest, EveryHeaderFieldAndTableFieldIsChecked) {
  // Plain, unkeyed tables so entries can be patched where they lie.
  ArchiveBuilder builder = SampleBuilder();
  builder.keyed = false;
  builder.plainTable = true;
  const auto built = builder.Build();
  // tableOffset counts from the start of the archive, while the two offsets added below count from
  // the start of the table block. The sums are positions in the image that can be patched
  // directly.
  const std::uint64_t table = built.tableOffset;
  const std::uint64_t files = table + built.fileTableOffset;
  const std::uint64_t dirs = table + built.directoryTableOffset;
  // The directory table follows the file table directly, so the distance between them divided by
  // the 72 bytes of an entry gives the number of entries, folders included.
  const std::uint64_t fileCount = (built.directoryTableOffset - built.fileTableOffset) / 72;
  // Just below the largest signed 64-bit value. Adding a small offset passes that limit: plus 64
  // it becomes 0x8000000000000030. A bounds check that adds before it compares as signed would be
  // caught out.
  const std::uint64_t huge = 0x7FFF'FFFF'FFFF'FFF0ull;
  // File-table index of an entry by its stored name.
  auto entryOf = [&](const std::string& name) -> std::uint64_t {
    for (std::uint64_t i = 0; i < fileCount; ++i) {
      // Takes only the low two bytes of the eight-byte name offset, which is enough while the name
      // table stays below 64 KiB.
      const std::uint64_t nameOffset = table + built.tableBlock[built.fileTableOffset + i * 72] +
                                       (built.tableBlock[built.fileTableOffset + i * 72 + 1] << 8);
      const std::uint64_t units = built.bytes[nameOffset] | (built.bytes[nameOffset + 1] << 8);
      // A name record holds a unit count and a parity of two bytes each, the upper-cased name in
      // units of four bytes, then the name as it was stored. With 2 units the stored name starts
      // at 4 + 8 = 12.
      if (std::string(reinterpret_cast<const char*>(&built.bytes[nameOffset + 4 + units * 4])) == name) return files + i * 72;
    }
    ADD_FAILURE() << name;
    // Returned after the failure is recorded, so the patches that follow still land inside the
    // image.
    return files;
  };
  // One entry for each storage form that gets patched: Readme.txt is stored as it is, Map001.mps
  // is LZ coded and Face.png is Huffman coded.
  const std::uint64_t readme = entryOf("Readme.txt"), map = entryOf("Map001.mps"), face = entryOf("Face.png");
  {
    // Control run: the archive opens and reads before any patch, so a failure below comes from the
    // patched field and not from the layout itself.
    Bytes intact = built.bytes;
    ArchiveRecord record;
    Archive_InitRecord(&record);
    ASSERT_EQ(Archive_OpenFromMemory(&record, intact.data(), intact.size(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ReadByPath(&record, "Data/Map001.mps"), SampleFiles()[2].content);
    Archive_Close(&record);
  }
  const std::uint64_t dataFolder = entryOf("Data");

  struct Case {
    const char* name;
    std::uint64_t at;
    // Number of bytes to overwrite: 2, 4, or 8 for any other value.
    int width;
    std::uint64_t value;
    Expect expect;
    const char* target;
  };
  // In a file entry, +40 is the data offset (for a folder, its directory entry), +48 the decoded
  // size, +56 the LZ size and +64 the Huffman size. A 32-byte directory entry holds its own file
  // entry, its parent, the entry count and the first entry. Example: the root has three entries,
  // so a first entry of (fileCount - 1) * 72 leaves room for one and runs two past the table.
  const Case cases[] = {
      {"magic", 0, 2, 0x5845, Expect::OpenFails, ""},
      {"table size too big", 4, 4, 0xFFFFFFFF, Expect::OpenFails, ""},
      {"table size cut into the directories", 4, 4, built.tableBlock.size() - 40, Expect::OpenFails, ""},
      {"data start past the end", 8, 8, huge, Expect::OpenFails, ""},
      {"data start moves data out", 8, 8, built.bytes.size() - 10, Expect::OpenFails, ""},
      {"table offset past the end", 16, 8, built.bytes.size() + 1, Expect::OpenFails, ""},
      {"table offset huge", 16, 8, huge, Expect::OpenFails, ""},
      {"file table offset past the block", 24, 8, built.tableBlock.size() + 72, Expect::OpenFails, ""},
      {"directory table offset past the block", 32, 8, built.tableBlock.size() + 1, Expect::OpenFails, ""},
      {"no directory table", 32, 8, built.tableBlock.size(), Expect::OpenFails, ""},
      {"root's own entry out of range", dirs + 0, 8, fileCount * 72, Expect::OpenFails, ""},
      {"root's own entry misaligned", dirs + 0, 8, 36, Expect::OpenFails, ""},
      {"parent out of range", dirs + 32 + 8, 8, 64 * 32, Expect::OpenFails, ""},
      {"entry count huge", dirs + 16, 8, huge, Expect::OpenFails, ""},
      {"entry count past the table", dirs + 16, 8, fileCount, Expect::OpenFails, ""},
      {"first entry past the table", dirs + 24, 8, (fileCount - 1) * 72, Expect::OpenFails, ""},
      {"first entry huge", dirs + 24, 8, huge, Expect::OpenFails, ""},
      {"name offset past the names", readme, 8, built.fileTableOffset - 2, Expect::OpenFails, ""},
      {"name offset huge", readme, 8, huge, Expect::OpenFails, ""},
      {"folder's directory entry out of range", dataFolder + 40, 8, 64 * 32, Expect::OpenFails, ""},
      {"data offset past the end", readme + 40, 8, built.bytes.size(), Expect::OpenFails, ""},
      {"data offset huge", readme + 40, 8, huge, Expect::OpenFails, ""},
      {"data size huge", readme + 48, 8, huge, Expect::OpenFails, ""},
      {"LZ size below its header", map + 56, 8, 5, Expect::OpenFails, ""},
      {"LZ size huge", map + 56, 8, huge, Expect::OpenFails, ""},
      {"decoded size beyond the LZ stream", map + 48, 8, 0xFFFF'FFFFull, Expect::OpenFails, ""},
      {"Huffman size huge", face + 64, 8, huge, Expect::OpenFails, ""},
      {"Huffman size too small for the data", face + 64, 8, 10, Expect::OpenFails, ""},
      {"decoded size off by one", map + 48, 8, 5001, Expect::ReadFails, "Data/Map001.mps"},
      {"Huffman size one short", face + 64, 8, 0, Expect::ReadFails, "Data/Picture/Face.png"},
  };
  for (const auto& c : cases) {
    Bytes damaged = built.bytes;
    if (c.width == 2) {
      damaged[c.at] = static_cast<std::uint8_t>(c.value);
      damaged[c.at + 1] = static_cast<std::uint8_t>(c.value >> 8);
    } else if (c.width == 4) {
      PutU32(damaged, c.at, static_cast<std::uint32_t>(c.value));
    } else {
      PutU64(damaged, c.at, c.value);
    }
    std::string label = c.name;
    if (std::string(c.name) == "Huffman size one short") {
      // Patch relative to the real size.
      std::uint64_t real = 0;
      // Read from built.bytes because the damaged copy already has the case's 0 in this field. One
      // byte less than the real size still passes the checks at open, so the shortage must show up
      // while the data is decoded.
      for (int i = 0; i < 8; ++i) real |= static_cast<std::uint64_t>(built.bytes[face + 64 + i]) << (8 * i);
      PutU64(damaged, face + 64, real - 1);
    }
    CheckDamaged(damaged, c.expect, c.target, label);
  }
  // A name whose unit count runs past the name table.
  Bytes damaged = built.bytes;
  // The first field of an entry is its name offset within the table block; its low two bytes are
  // enough here, as in entryOf.
  const std::uint64_t nameAt = table + damaged[readme] + (damaged[readme + 1] << 8);
  // Sets the unit count to 0xFFFF, which claims 65535 * 4 = 262140 bytes for the upper-cased name.
  damaged[nameAt] = 0xFF;
  damaged[nameAt + 1] = 0xFF;
  CheckDamaged(damaged, Expect::OpenFails, "", "name units");
}

// Cuts the archive short at many lengths, with the table block both plain and coded. Each cut must
// be refused at open, before any file is read.
TEST(ArchiveDamageTest, TruncatedArchivesNeverOpen) {
  for (const bool plainTable : {false, true}) {
    ArchiveBuilder builder = SampleBuilder();
    builder.plainTable = plainTable;
    const Bytes full = builder.Build().bytes;
    // Steps by one byte below 80, which covers the 64-byte header and the first data bytes, and
    // again once fewer than 600 bytes remain, where the tables lie. Between them the step is 997
    // to save time. The full length is excluded, since that archive would open.
    for (std::size_t cut = 0; cut < full.size(); cut += (cut < 80 || full.size() - cut < 600) ? 1 : 997) {
      // The vector holds just the bytes before the cut, so a read past them leaves its buffer,
      // where a sanitizer build can notice it.
      Bytes image(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
      ArchiveRecord record;
      Archive_InitRecord(&record);
      ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 0, 0, nullptr, nullptr), -1)
          << cut << (plainTable ? " plain" : " coded");
    }
  }
}

TEST(ArchiveDamageTest, RandomByteDamageStaysInsideTheImage) {
  // Small enough that most damage lands in the tables; whatever opens must
  // read only inside the image and never claim wrong lengths.
  ArchiveBuilder builder;
  builder.AddFile("A/B/c.txt", LongText(300, 9), {true, false});
  builder.AddFile("A/d.bin", Binary(200, 10), {false, true});
  builder.AddFile("e.txt", "stored", {});
  for (const bool plainTable : {false, true}) {
    builder.plainTable = plainTable;
    // Ties the two settings together, giving one unkeyed archive with plain tables and one keyed
    // archive with coded tables.
    builder.keyed = !plainTable;
    const Bytes full = builder.Build().bytes;
    // The fixed seed makes a failing round repeat in the next run.
    std::mt19937 gen(77);
    for (int round = 0; round < 400; ++round) {
      Bytes image = full;
      const int flips = 1 + static_cast<int>(gen() % 3);
      // The mask lies between 1 and 255, so each hit changes its byte; a mask of 0 would do
      // nothing. Two hits on the same byte can still cancel out.
      for (int f = 0; f < flips; ++f) image[gen() % image.size()] ^= static_cast<std::uint8_t>(1 + gen() % 255);
      ArchiveRecord record;
      Archive_InitRecord(&record);
      // Refusing the damage is a good result, so the round simply ends. The record is opened
      // keep-encoded on this round's own copy.
      if (Archive_OpenFromMemory(&record, image.data(), image.size(), 0, 1, nullptr, nullptr) != 0) continue;
      for (const char* path : {"A/B/c.txt", "A/d.bin", "e.txt", "a/b", "..", "A/B/../../e.txt"}) {
        const ArchiveDirEntry* dir = nullptr;
        const ArchiveFileEntry* entry = Archive_FindFile(&record, path, &dir);
        // A damaged size can get through the open, so files above 1 MiB are skipped instead of
        // allocating whatever the table claims.
        if (entry == nullptr || entry->DataSize > (1u << 20)) continue;
        std::string out(entry->DataSize, '\0');
        const std::int64_t got = Archive_ReadFileData(&record, entry, dir, out.data(), out.size());
        // The content is not compared, since flipped data bytes may decode to something else
        // without an error. What must hold is that the result is either -1 or the full size, with
        // no partial count.
        EXPECT_TRUE(got == -1 || got == static_cast<std::int64_t>(out.size()));
      }
      // The results of these walks are ignored: damaged directory links may make them fail or lead
      // elsewhere, and the test asks only that they stay inside the tables.
      Archive_ChangeDir(&record, "A/B", 0, nullptr);
      Archive_ChangeDir(&record, "../..", 0, nullptr);
      Archive_Close(&record);
    }
  }
}

namespace {

// Collects the names a pattern yields, in the order they are reported, and on request the full
// details in the same order. A pattern without a match gives an empty list.
std::vector<std::u16string> ListNames(ArchiveRecord* record, const char* pattern, std::vector<FileInfoW>* infos = nullptr) {
  std::vector<std::u16string> names;
  FileInfoW info;
  ArchiveFindRecord* find = Archive_FindFirst(record, pattern, &info);
  if (find == nullptr) return names;
  // Archive_FindFirst has already filled info with the first match, so it is stored before the
  // next one is asked for. The search record has to be closed once the walk ends.
  do {
    names.emplace_back(info.Name);
    if (infos != nullptr) infos->push_back(info);
  } while (Archive_FindNextEntry(find, &info) == 0);
  Archive_FindClose(find);
  return names;
}

}  // namespace

TEST(ArchiveFindTest, ListsMatchingEntriesThenDotEntries) {
  Bytes image = SampleBuilder().Build().bytes;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  using Names = std::vector<std::u16string>;
  struct Case {
    const char* pattern;
    Names expected;
  };
  // The lists are compared in order: entries as they lie in the directory, then "." and "..". The
  // dot entries appear only when the pattern matches them, so "*" lists them and "*.OGG" does not.
  const Case cases[] = {
      {"*", {u"Readme.txt", u"Empty.dat", u"Data", u".", u".."}},
      {"data/sound/*.OGG", {u"Long.ogg", u"Long2.ogg", u"Short.ogg"}},
      {"Data\\Sound\\L*", {u"Long.ogg", u"Long2.ogg"}},
      {"Data/Picture/*", {u"Face.png", u"Deep", u".", u".."}},
      {"Data/Picture/F?CE.png", {u"Face.png"}},
      {"Data/Picture/.*", {u".", u".."}},
      {"Data/Picture/*.", {u"Deep", u".", u".."}},  // the names without an extension
      {"**.txt", {u"Readme.txt"}},
      {"Data/Nothing/*", {}},
      {"*.xyz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListNames(&record, c.pattern), c.expected) << c.pattern;

  // Entry details; the listing leaves the current directory alone.
  std::vector<FileInfoW> infos;
  ListNames(&record, "Data/Picture/*", &infos);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].DirFlag, 0);
  // The size reported is the decoded one, although Face.png is stored Huffman coded.
  EXPECT_EQ(infos[0].Size, 3000u);
  EXPECT_GE(infos[0].CreationTime.Year, 2020);
  EXPECT_GE(infos[0].LastWriteTime.Year, 2020);
  EXPECT_EQ(infos[1].DirFlag, 1);
  EXPECT_EQ(infos[3].DirFlag, 1);
  EXPECT_EQ(infos[3].Size, 0u);
  // The entry for ".." carries no times and no size, only the folder flag.
  EXPECT_EQ(infos[3].CreationTime.Year, 0);
  // The pattern named a folder below the root, yet the record still stands at the first directory
  // entry, which is the root.
  EXPECT_EQ(record.CurrentDir, record.DirTable);
  // A double-byte name comes back in UTF-16.
  EXPECT_EQ(ListNames(&record, "Data/*.txt"), (Names{u"\u8868.txt"}));
  Archive_Close(&record);
}

TEST(ArchiveFindTest, WildcardsAndPathSplitting) {
  struct Match {
    const char* name;
    const char* pattern;
    int result;
  };
  // The pattern must cover the whole name: "A?C" does not match "ABC.TXT". A trailing "?" may
  // match nothing, so "ABC?" matches "ABC". A name without a dot counts as having an empty
  // extension, which is why "*.*" and "README." match "README". A double-byte character is one
  // character for "?", and its trail byte is not matched by a lone 0x5C.
  for (const Match m : {Match{"ABC.TXT", "*.TXT", 0}, Match{"ABC.TXT", "A?C.*", 0}, Match{"ABC.TXT", "A?C", -1},
                        Match{"ABC", "ABC?", 0}, Match{"ABC", "A?", -1}, Match{"A.B.TXT", "*.TXT", 0},
                        Match{"A.B.TXT", "*.B", -1}, Match{"README", "*.*", 0}, Match{"README", "README.", 0},
                        Match{"A.B", "*.", -1}, Match{"", "*", 0}, Match{"", "", 0}, Match{"X", "", -1},
                        Match{"\x95\x5c", "?", 0}, Match{"\x95\x5c.TXT", "*\x5c.TXT", -1}}) {
    EXPECT_EQ(Archive_MatchWildcard(m.name, m.pattern, 932), m.result) << m.name << " " << m.pattern;
  }
  // Names longer than the matcher's marks on the stack take the same rules.
  const std::string longName = std::string(1000, 'A') + ".B.TXT";
  EXPECT_EQ(Archive_MatchWildcard(longName.c_str(), "*.TXT", 932), 0);
  EXPECT_EQ(Archive_MatchWildcard(longName.c_str(), "*.B", 932), -1);
  // Fails because "?" does not stand for a dot: between the last A and the B of the name there is
  // only ".".
  EXPECT_EQ(Archive_MatchWildcard(longName.c_str(), "A*A?B.*", 932), -1);
  EXPECT_EQ(Archive_MatchWildcard(longName.c_str(), "A*A.B.???", 932), 0);
  struct Split {
    const char* path;
    const char* name;
    const char* directory;
  };
  // The path is split at the last separator or colon, and that character goes into neither part.
  // With no separator the directory is empty, and a path that ends in one has an empty name. A
  // 0x5C trail byte does not split.
  for (const Split s : {Split{"a\\b/c.txt", "c.txt", "a\\b"}, Split{"c.txt", "c.txt", ""},
                        Split{"Z:name", "name", "Z"}, Split{"dir\\", "", "dir"},
                        Split{"\x95\x5c\\x", "x", "\x95\x5c"}, Split{"\x95\x5c", "\x95\x5c", ""}}) {
    char name[64], directory[64];
    Archive_SplitPath(s.path, 932, name, sizeof(name), directory, sizeof(directory));
    EXPECT_STREQ(name, s.name) << s.path;
    EXPECT_STREQ(directory, s.directory) << s.path;
  }
  char tiny[4];
  // Four bytes hold three characters and the terminator, so the name is cut to "lon". A null
  // directory buffer of size 0 is accepted when only the name is wanted.
  Archive_SplitPath("folder/longname", 932, tiny, sizeof(tiny), nullptr, 0);
  EXPECT_STREQ(tiny, "lon");
}

TEST(ArchiveFileTest, ReadXorDecodesFromTheStreamPosition) {
  testsupport::GameFolderFixture folder;
  std::string plain = "0123456789abcdefghij";
  Bytes stored = testsupport::ToBytes(plain);
  const auto key = testsupport::MakeArchiveKey("stream");
  // Encodes the 15 bytes from offset 5 and leaves the first five plain. The same 40 is passed to
  // the second read below.
  testsupport::XorArchiveBytes(stored.data() + 5, 15, 40, key);
  folder.WriteFile("x.bin", std::string(stored.begin(), stored.end()));
  const std::u16string path = folder.WindowsPath("x.bin");
  FileStreamHandle stream = ReadOnlyFile_Open(path.c_str(), 0, 0, 0);
  ASSERT_NE(stream, nullptr);
  char head[5];
  // With a null key the bytes come back as stored. This read also moves the stream to offset 5,
  // where the encoded part begins and the next read continues.
  EXPECT_EQ(Archive_ReadXor(head, 5, stream, nullptr, 0), 5u);
  EXPECT_EQ(std::string(head, 5), "01234");
  char rest[32];
  // Asking past the end reads what is there.
  EXPECT_EQ(Archive_ReadXor(rest, 30, stream, key.data(), 40), 15u);
  EXPECT_EQ(std::string(rest, 15), plain.substr(5));
  ReadOnlyFile_Close(stream);
}

// Pins the format down with bytes written out by hand, so the writer is checked against something
// other than the reader. The reader then has to open the handmade bytes as well.
TEST(ArchiveWriterTest, SmallestArchiveByteForByte) {
  // One file "a.txt" holding "hi", not keyed, tables stored plain, laid out
  // by hand: header, data, names, file entries, directory entry.
  Bytes expected;
  // Appends v in little-endian order. Bytes past the eighth are zero without a shift, because
  // shifting a 64-bit value by 64 or more is undefined; that allows put(0, 15) for the padding.
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) expected.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
  };
  // All bits set marks a field that does not apply: the LZ and Huffman sizes of uncoded entries
  // and the parent of the root.
  const std::uint64_t none = ~0ull;
  // The numbers follow from the layout: the tables start at 64 + 2 = 66; the names take 9 + 18 =
  // 27 bytes; two file entries end at 27 + 144 = 171; one directory entry brings the block to 203.
  put(0x5844, 2), put(8, 2), put(203, 4), put(64, 8), put(66, 8), put(27, 8), put(171, 8), put(932, 4), put(3, 4);
  put(255, 1), put(0, 15);
  put('h', 1), put('i', 1);
  put(1, 2), put(0, 2), put(0, 4), put(0, 1);  // root: one unit, parity 0, empty name
  put(2, 2), put(0x016F, 2);                   // "A.TXT": two units, 65 + 46 + 84 + 88 + 84
  // The length is given because the literal contains zeros that would otherwise end the string.
  // Three of them pad "A.TXT" to two units, and the stored name follows.
  for (const char c : std::string("A.TXT\0\0\0a.txt", 13)) put(static_cast<std::uint8_t>(c), 1);
  put(0, 1);
  put(0, 8), put(0x10, 8), put(0, 8), put(0, 8), put(0, 8), put(0, 8), put(0, 8), put(none, 8), put(none, 8);
  // Name offset 9 skips the root's name record, and the decoded size of 2 is the length of "hi".
  put(9, 8), put(0x20, 8), put(0, 8), put(0, 8), put(0, 8), put(0, 8), put(2, 8), put(none, 8), put(none, 8);
  // The root directory: its own entry at offset 0, no parent, one entry, and that entry at offset
  // 72, right after the root's.
  put(0, 8), put(none, 8), put(1, 8), put(72, 8);
  // Catches a slip in the handmade layout before it is compared with the writer's output.
  ASSERT_EQ(expected.size(), 66u + 203u);

  ArchiveBuilder b;
  b.AddFile("a.txt", "hi");
  b.keyed = false;
  b.plainTable = true;
  // The expected entries hold zeros in their time fields, so the builder's times must be zero too
  // for the bytes to agree.
  b.creationTime = b.lastWriteTime = 0;
  EXPECT_EQ(b.Build().bytes, expected);

  ArchiveRecord record;
  Archive_InitRecord(&record);
  ASSERT_EQ(Archive_OpenFromMemory(&record, expected.data(), expected.size(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ReadByPath(&record, "A.txt"), "hi");
  Archive_Close(&record);
}

TEST(ArchiveWriterTest, DoubleByteNamesKeepTrailBytesInTheLettersRange) {
  // Shift-JIS "\x82\x61\x82\x66\x82\x6c" is the full-width "BGM" and
  // "\x83\x66\x81\x5b\x83\x5e" is "data" in katakana: their trail bytes
  // 0x61, 0x66 and 0x6C are the codes of 'a', 'f' and 'l' but are no letters.
  const std::string bgm = "\x82\x61\x82\x66\x82\x6c.txt";
  const std::string data = "\x83\x66\x81\x5b\x83\x5e";
  ArchiveBuilder b;
  b.AddFile(bgm, "music list");
  b.AddFile(data + "/" + bgm, "inner list");
  b.keyed = true;  // file keys are made from the upper-cased names too
  const ArchiveBuilder::Result built = b.Build();

  // The name table opens with the root's 9-byte entry (one unit, parity 0,
  // four zero bytes, an empty stored name), then the first file's: 10 bytes give 3 units; only "txt" is folded.
  const std::string upper = "\x82\x61\x82\x66\x82\x6c.TXT";
  // The trail bytes are summed unchanged: 390 + 307 for the three characters, 46 for the dot and
  // 256 for TXT make 999. Folding them as letters would give a smaller sum.
  const unsigned parity = 0x82 * 3 + 0x61 + 0x66 + 0x6C + '.' + 'T' + 'X' + 'T';
  Bytes expected = {3, 0, static_cast<std::uint8_t>(parity), static_cast<std::uint8_t>(parity >> 8)};
  expected.insert(expected.end(), upper.begin(), upper.end());
  // Two zeros pad the ten bytes to twelve, the three units announced in the first field.
  expected.insert(expected.end(), 2, 0);
  expected.insert(expected.end(), bgm.begin(), bgm.end());
  expected.push_back(0);
  // Must stop the test here if the block is too short, since the iterators formed below would
  // otherwise point past its end.
  ASSERT_GE(built.tableBlock.size(), 9 + expected.size());
  EXPECT_EQ(
      Bytes(built.tableBlock.begin() + 9, built.tableBlock.begin() + 9 + static_cast<std::ptrdiff_t>(expected.size())),
      expected);

  // The reader finds and decodes both files under any case of "txt", and not
  // under the names that byte-by-byte folding would have made.
  Bytes image = built.bytes;
  ArchiveRecord record;
  Archive_InitRecord(&record);
  ASSERT_EQ(Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ReadByPath(&record, "\x82\x61\x82\x66\x82\x6c.TXT"), "music list");
  EXPECT_EQ(ReadByPath(&record, (data + "/" + bgm).c_str()), "inner list");
  EXPECT_EQ(Archive_FindFile(&record, "\x82\x41\x82\x46\x82\x4c.txt", nullptr), nullptr);
  EXPECT_EQ(Archive_FindFile(&record, ("\x83\x46\x81\x5b\x83\x5e/" + bgm).c_str(), nullptr), nullptr);
  Archive_Close(&record);
}
