// Stream tables (installing, the archives-off default, char-form tables and
// their converting wrappers, the forwarding data set), memory streams, and
// the path helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DxMemory.h"
#include "FileTestUtil.h"

namespace {

using namespace GameLib;

// ---- Memory streams ----------------------------------------------------------------

TEST(MemStreamTest, ReadsWholeElementsThenTheRestAsOneThenMarksTheEnd) {
  const char data[] = "0123456789";
  MemStream* stream = MemStream_Open(data, 10);
  ASSERT_NE(stream, nullptr);
  const StreamDataFunctions* f = GetMemStreamFunctions();
  char buffer[20] = {};
  // Results count elements, not bytes: ten bytes hold two whole 4-byte elements, so eight bytes
  // move and the call returns 2.
  EXPECT_EQ(f->Read(buffer, 4, 5, stream), 2u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(f->Tell(stream), 8);
  std::memset(buffer, '.', sizeof(buffer));
  // The two bytes left are less than one element, yet they count as one. A caller that multiplies
  // the result by the element size gets 4 here, although only 2 bytes arrived.
  EXPECT_EQ(f->Read(buffer, 4, 5, stream), 1u);
  EXPECT_EQ(std::string(buffer, 4), "89..");  // only the two bytes left are written
  EXPECT_EQ(f->Eof(stream), 0);
  // The end flag comes from a read that finds nothing left, not from the read that takes the last
  // bytes, so a loop testing Eof needs one more read to see it.
  EXPECT_EQ(f->Read(buffer, 4, 5, stream), 0u);
  EXPECT_NE(f->Eof(stream), 0);
  EXPECT_EQ(f->IdleCheck(stream), 1);
  // A zero element size reads nothing (and divides by nothing).
  EXPECT_EQ(f->Seek(stream, 0, kStreamSeekSet), 0);
  EXPECT_EQ(f->Read(buffer, 0, 5, stream), 0u);
  EXPECT_EQ(f->Tell(stream), 0);
  EXPECT_EQ(f->Close(stream), 0);
  // The data is borrowed, not freed.
  EXPECT_EQ(data[0], '0');
}

TEST(MemStreamTest, AZeroCountOrElementSizeReadsNothing) {
  const char data[] = "0123456789";
  MemStream* stream = MemStream_Open(data, 10);
  ASSERT_NE(stream, nullptr);
  const StreamDataFunctions* f = GetMemStreamFunctions();
  const struct {
    std::size_t elementSize, count;
  } cases[] = {{1, 0}, {4, 0}, {0, 5}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elementSize << " x " << c.count);
    // From position 3 there are seven bytes left, so a result of 0 can only come from the zero
    // argument and not from the end of the data.
    EXPECT_EQ(f->Seek(stream, 3, kStreamSeekSet), 0);
    // A one-byte heap buffer: a copy of the seven bytes left would overrun it.
    auto byte = std::make_unique<char>('.');
    EXPECT_EQ(f->Read(byte.get(), c.elementSize, c.count, stream), 0u);
    EXPECT_EQ(*byte, '.');
    EXPECT_EQ(f->Tell(stream), 3);
    // A result of 0 alone does not mean the end: a zero-sized request leaves the flag clear.
    EXPECT_EQ(f->Eof(stream), 0);
  }
  EXPECT_EQ(f->Close(stream), 0);
}

TEST(MemStreamTest, SeeksClampToTheDataAndClearTheEndFlag) {
  const char data[10] = {};
  MemStream* stream = MemStream_Open(data, 10);
  ASSERT_NE(stream, nullptr);
  // The stream is first put at start; offset and origin are then the arguments of the seek under
  // test, and position is where it must land.
  struct Case {
    std::int64_t start;
    std::int64_t offset;
    int origin;
    std::int64_t position;
  };
  // Origin 0 counts from the start, 1 from the current position and 2 from the end. With ten
  // bytes, {5, 2, 1} gives 5 + 2 = 7 and {5, -3, 2} gives 10 - 3 = 7. Targets outside the data are
  // clamped and still succeed: 110 becomes 10, and 5 - 9 becomes 0. An unknown origin, 7 or -1,
  // lands on 0.
  const Case cases[] = {
      {5, -5, 0, 0},  {5, 3, 0, 3},   {5, 110, 0, 10}, {5, 2, 1, 7},   {5, -9, 1, 0},
      {5, -3, 2, 7},  {5, 4, 2, 10},  {5, 3, 7, 0},    {5, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    MemStream_Seek(stream, c.start, kStreamSeekSet);
    char byte;
    // Seeking to the end does not replace the read below: the flag needs a read that comes back
    // empty.
    MemStream_Seek(stream, 0, kStreamSeekEnd);
    MemStream_Read(&byte, 1, 1, stream);  // sets the end flag
    MemStream_Seek(stream, c.start, kStreamSeekSet);
    EXPECT_EQ(MemStream_Seek(stream, c.offset, c.origin), 0);
    EXPECT_EQ(MemStream_Tell(stream), c.position);
    EXPECT_EQ(MemStream_Eof(stream), 0);
  }
  MemStream_Close(stream);
}

// ---- Tables ----------------------------------------------------------------------------

class StreamTableTest : public filetest::FileLayerTest {};

// A char-form table that records what it is given.
struct CharRecorder {
  // Open, set-directory and find-first append here in call order, so back() is the path of the
  // latest such call.
  std::vector<std::string> paths;
  int closes = 0;
};
// The table holds plain function pointers without a context argument, so the recorder has to be
// global. A test that uses it clears it first.
CharRecorder g_char;

// The handle is a made-up non-null number. No function of this table dereferences it, and it must
// not reach code that would.
FileStreamHandle CharOpen(const char* path, int, int, int) {
  g_char.paths.emplace_back(path);
  return reinterpret_cast<FileStreamHandle>(std::intptr_t{0x1234});
}
int CharClose(FileStreamHandle) { return ++g_char.closes, 0; }
std::int64_t CharTell(FileStreamHandle) { return 77; }
int CharSeek(FileStreamHandle, std::int64_t, int) { return 0; }
std::size_t CharRead(void*, std::size_t, std::size_t count, FileStreamHandle) { return count; }
int CharEof(FileStreamHandle) { return 0; }
int CharIdle(FileStreamHandle) { return 1; }
// The odd result lets the test see that the wrapper passes it back unchanged.
int CharSetDir(const char* path) {
  g_char.paths.emplace_back(path);
  return 5;
}
// The 9 equals the length in bytes: three for the drive and backslash, then two characters of
// three bytes each. In the wide form the same text is only five units long, so the two counts can
// be told apart.
int CharGetDir(char* buffer) {
  std::strcpy(buffer, "Z:\\\xE6\x97\xA5\xE6\x9C\xAC");  // Z:\日本
  return 9;
}
// The size needs more than 32 bits: cut to 32 it would read 2, so a lossy copy between the two
// entry forms would show.
FileFindHandle CharFindFirst(const char* pattern, FileInfo* info) {
  g_char.paths.emplace_back(pattern);
  std::memset(info, 0, sizeof(*info));
  std::strcpy(info->Name, "\xE5\x90\x8D\xE5\x89\x8D.dat");  // 名前.dat
  info->DirFlag = 1;
  info->Size = 0x100000002ull;
  info->LastWriteTime.Year = 2020;
  return 42;
}
int CharFindNext(FileFindHandle, FileInfo*) { return -1; }
int CharFindClose(FileFindHandle) { return 0; }

// The entries are matched by position, so their order must follow the struct. The null in tenth
// place is the IsInArchive slot.
const CharStreamFunctionTable kCharTable = {CharOpen,   CharClose,     CharTell,      CharSeek,  CharRead,
                                            CharEof,    CharIdle,      CharSetDir,    CharGetDir, nullptr,
                                            CharFindFirst, CharFindNext, CharFindClose};

TEST_F(StreamTableTest, CharFormTablesGetConvertedPathsAndGiveConvertedEntries) {
  g_char = {};
  // Taken before the table is installed, as the value to compare with afterwards.
  const auto isInArchiveBefore = GetStreamFunctionTable()->IsInArchive;
  ASSERT_EQ(SetStreamFunctionTable(&kCharTable), 0);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 0);
  // The slot that a char-form table lacks keeps its function.
  EXPECT_EQ(GetStreamFunctionTable()->IsInArchive, isInArchiveBefore);

  FileStreamHandle stream = FileStream_Open(u"Data\\日本.dat", 0, 1, 0);
  ASSERT_EQ(g_char.paths.size(), 1u);
  EXPECT_EQ(g_char.paths[0], "Data\\\xE6\x97\xA5\xE6\x9C\xAC.dat");
  EXPECT_EQ(FileStream_Tell(stream), 77);
  EXPECT_EQ(FileStream_IsInArchive(stream), 0);
  EXPECT_EQ(FileStream_Close(stream), 0);
  EXPECT_EQ(g_char.closes, 1);
  EXPECT_EQ(FileStream_SetCurrentDir(u"日本"), 5);
  EXPECT_EQ(g_char.paths.back(), "\xE6\x97\xA5\xE6\x9C\xAC");

  // The current directory comes back in the wide format, bounded by the
  // caller's size when one is given.
  char16_t directory[64];
  // The table's own entry takes no size, so the caller's buffer must be large enough for the whole
  // path.
  EXPECT_EQ(GetStreamFunctionTable()->GetCurrentDir(directory), 9);
  EXPECT_EQ(std::u16string(directory), u"Z:\\日本");
  char16_t small[4];
  // The size is in bytes: 8 bytes are four units, which leaves room for three characters and the
  // terminator. The result stays 9, so it does not reveal that the text was cut.
  EXPECT_EQ(FileStream_GetCurrentDir(small, sizeof(small)), 9);
  EXPECT_EQ(std::u16string(small), u"Z:\\");

  // Entries go char -> wide -> char through FileStream_FindFirst.
  FileInfo info{};
  EXPECT_EQ(FileFind_First("Data\\*.dat", &info), 42);
  EXPECT_EQ(g_char.paths.back(), "Data\\*.dat");
  EXPECT_STREQ(info.Name, "\xE5\x90\x8D\xE5\x89\x8D.dat");
  EXPECT_EQ(info.DirFlag, 1);
  EXPECT_EQ(info.Size, 0x100000002ull);
  EXPECT_EQ(info.LastWriteTime.Year, 2020);
  EXPECT_EQ(FileFind_Close(42), 0);

  // A path too long for the conversion buffer is refused, not cut short.
  const std::u16string longPath(2000, u'a');
  // An unchanged count after the call proves that the refusal happens before the table's Open is
  // reached.
  const std::size_t calls = g_char.paths.size();
  EXPECT_EQ(FileStream_Open(longPath.c_str(), 0, 1, 0), nullptr);
  EXPECT_EQ(g_char.paths.size(), calls);

  // Passing null puts the default table back, so the recorder does not stay installed for later
  // code.
  ASSERT_EQ(SetStreamFunctionTable(nullptr), 0);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
}

TEST_F(StreamTableTest, SwitchingArchivesOffReplacesOnlyTheDefaultTable) {
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
  SetUseArchive(0);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
  // The table still counts as the default one, but its Open is now that of the plain read-only
  // file table.
  EXPECT_EQ(GetStreamFunctionTable()->Open, GetReadOnlyFileStreamFunctionTable()->Open);
  SetUseArchive(0);  // no change
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);

  // A caller's own table stays installed whatever the archive setting.
  StreamFunctionTable own = *GetReadOnlyFileStreamFunctionTable();
  // Only Tell differs from the plain table. A lambda without captures converts to the function
  // pointer the slot needs, and -5 marks a call that reached it.
  own.Tell = [](FileStreamHandle) -> std::int64_t { return -5; };
  SetStreamFunctionTableW(&own);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 0);
  // The setting is changed while the caller's table is installed, which is the moment it could be
  // overwritten.
  SetUseArchive(1);
  EXPECT_EQ(GetStreamFunctionTable()->Tell, own.Tell);
  // The file data set forwards to whatever is installed.
  EXPECT_EQ(GetFileStreamFunctions()->Tell(nullptr), -5);
  SetStreamFunctionTableW(nullptr);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
}

TEST_F(StreamTableTest, FileDataSetReadsAFileThroughTheInstalledTable) {
  folder_.WriteFile("Data/Five.bin", "abcde");
  const StreamDataFunctions* f = GetFileStreamFunctions();
  // The name is spelled in a different letter case from the file written above, so opening it also
  // relies on a lookup that ignores case.
  FileStreamHandle stream = FileStream_Open(Wide("data/FIVE.bin").c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  char buffer[8] = {};
  // Three back from the end of five bytes is position 2, which leaves "cde" for a request of
  // eight. The zeroed buffer supplies the terminator for the string comparison.
  EXPECT_EQ(f->Seek(stream, -3, kStreamSeekEnd), 0);
  EXPECT_EQ(f->Read(buffer, 1, 8, stream), 3u);
  EXPECT_STREQ(buffer, "cde");
  EXPECT_EQ(f->Tell(stream), 5);
  EXPECT_EQ(f->Read(buffer, 1, 8, stream), 0u);
  EXPECT_NE(f->Eof(stream), 0);
  EXPECT_EQ(f->IdleCheck(stream), 1);
  EXPECT_EQ(FileStream_IsInArchive(stream), 0);
  EXPECT_EQ(f->Close(stream), 0);
}

TEST_F(StreamTableTest, CurrentDirectoryRoundTripsThroughTheTable) {
  // The plain table reports the system's results (the archive-aware one
  // answers 0).
  SetUseArchive(0);
  folder_.MakeFolder("Data/Sub");
  // The folder is entered with other letter case, and the comparison below expects the spelling it
  // was created with.
  ASSERT_NE(FileStream_SetCurrentDir(Wide("DATA/sub").c_str()), 0);
  char16_t directory[1024];
  // The size goes in as bytes, while the result counts characters without the terminator.
  const int length = FileStream_GetCurrentDir(directory, sizeof(directory));
  EXPECT_EQ(std::u16string(directory), Wide("Data/Sub"));
  EXPECT_EQ(length, static_cast<int>(Wide("Data/Sub").size()));
  // Relative paths are made absolute against it.
  char16_t full[1024];
  // Without a base argument the current directory, Data/Sub, is the base, so ".." leads to Data.
  MakeFullPathW(u"..\\x.dat", full, sizeof(full));
  EXPECT_EQ(std::u16string(full), Wide("Data") + u"\\x.dat");
  // A folder that does not exist gives 0, the failure result.
  EXPECT_EQ(FileStream_SetCurrentDir(Wide("Data/None").c_str()), 0);
}

// ---- Paths -------------------------------------------------------------------------------

TEST(MakeFullPathTest, ResolvesRelativePathsAgainstTheBase) {
  const struct {
    const char16_t* path;
    const char16_t* expected;
  } cases[] = {
      {u"..\\x", u"C:\\a\\x"},
      {u"\\y", u"C:\\y"},
      {u"/y/z", u"C:\\y\\z"},
      {u"D:z", u"D:\\z"},
      {u"D:\\z\\..\\w", u"D:\\w"},
      {u"a\\.\\b\\", u"C:\\a\\b\\a\\b"},
      {u"a//b/./c", u"C:\\a\\b\\a\\b\\c"},
      {u"\\\\srv\\s\\f", u"\\\\srv\\s\\f"},
      {u"//srv/s/f", u"\\\\srv\\s\\f"},
      {u"..\\..\\..\\..\\x", u"C:\\x"},
      {u"..", u"C:\\a"},
      {u"x:", u"x:"},
      {u"ab1:q", u"ab1:\\q"},
      {u"\U0001F600:q", u"\U0001F600:\\q"},
      {u"a-b:q", u"C:\\a\\b\\a-b:q"},
      {u"", u"C:\\a\\b\\"},
  };
  for (const auto& c : cases) {
    char16_t out[256];
    EXPECT_EQ(MakeFullPathW(c.path, out, sizeof(out), u"C:\\a\\b\\"), 0);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected)) << std::u16string(c.path).size();
  }
  char16_t out[256];
  // A null path yields the base itself.
  MakeFullPathW(nullptr, out, sizeof(out), u"C:\\a");
  EXPECT_EQ(std::u16string(out), u"C:\\a");
  // Bounded by the output size, always terminated.
  char16_t small[4] = {1, 1, 1, 1};
  // The whole result would be C:\a\long\name; eight bytes hold three units of it and the
  // terminator. The buffer starts filled with ones, so the terminator must have been written by
  // the call.
  MakeFullPathW(u"long\\name", small, sizeof(small), u"C:\\a");
  EXPECT_EQ(std::u16string(small), u"C:\\");
  // With size 0 not even a terminator is written: the C left by the call before is still there.
  MakeFullPathW(u"x", small, 0, u"C:\\a");
  EXPECT_EQ(small[0], u'C');
}

TEST(MakeFullPathTest, CharFormFollowsTheSameRules) {
  Char_ResetForTests();
  // The format decides which bytes pair up into one character, so it must be set before any
  // char-form path is handled.
  SetCharCodeFormat(CharFormat_ShiftJis);
  char out[256];
  MakeFullPathA("..\\x", out, sizeof(out), "C:\\a\\b");
  EXPECT_STREQ(out, "C:\\a\\x");
  // 表 (0x95 0x5C) ends in a backslash byte; it is one character, not a
  // separator, in a name and in a drive name.
  MakeFullPathA("\x95\x5C\\y", out, sizeof(out), "C:\\a");
  EXPECT_STREQ(out, "C:\\a\\\x95\x5C\\y");
  MakeFullPathA("\x95\x5C:y", out, sizeof(out), "C:\\a");
  EXPECT_STREQ(out, "\x95\x5C:\\y");
  // The format is global state; resetting it keeps Shift-JIS from affecting later tests.
  Char_ResetForTests();
}

TEST(SplitPathTest, SplitsNameFolderAndExtension) {
  // The last separator or colon ends the folder and belongs to neither part, so C:name gives the
  // folder C. The extension follows the last dot of the name: name.tar.gz splits into name.tar and
  // gz, while the dot in dir.d\file is ignored. For .hidden the base is empty.
  const struct {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
    const char16_t* base;
    const char16_t* extension;
  } cases[] = {
      {u"dir\\name.tar.gz", u"dir", u"name.tar.gz", u"name.tar", u"gz"},
      {u"a/b\\c.txt", u"a/b", u"c.txt", u"c", u"txt"},
      {u"C:name", u"C", u"name", u"name", u""},
      {u"noext", u"", u"noext", u"noext", u""},
      {u"dir.d\\file", u"dir.d", u"file", u"file", u""},
      {u"dir\\", u"dir", u"", u"", u""},
      {u".hidden", u"", u".hidden", u"", u"hidden"},
      {u"", u"", u"", u"", u""},
      {u"x\\\U0001F600.\U0001F600", u"x", u"\U0001F600.\U0001F600", u"\U0001F600", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    char16_t folder[64], name[64], base[64], extension[64];
    EXPECT_EQ(SplitFileNameAndDirW(c.path, name, sizeof(name), folder, sizeof(folder)), 0);
    EXPECT_EQ(std::u16string(folder), std::u16string(c.folder));
    EXPECT_EQ(std::u16string(name), std::u16string(c.name));
    // This call takes the full path too and drops the folder itself, so callers need not split it
    // off first.
    EXPECT_EQ(SplitFileNameAndExtW(c.path, base, sizeof(base), extension, sizeof(extension)), 0);
    EXPECT_EQ(std::u16string(base), std::u16string(c.base));
    EXPECT_EQ(std::u16string(extension), std::u16string(c.extension));
  }
  // Either output may be left out; outputs are bounded.
  char16_t name[4];
  // Four units keep three characters of longname. Cutting is not reported: the result is still 0.
  EXPECT_EQ(SplitFileNameAndDirW(u"dir\\longname", name, sizeof(name), nullptr, 0), 0);
  EXPECT_EQ(std::u16string(name), u"lon");
  char16_t extension[3];
  EXPECT_EQ(SplitFileNameAndExtW(u"a.jpeg", nullptr, 0, extension, sizeof(extension)), 0);
  EXPECT_EQ(std::u16string(extension), u"jp");
}

}  // namespace
