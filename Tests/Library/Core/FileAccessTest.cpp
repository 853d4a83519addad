// The system half of the file layer and the plain read-only table over a
// real game folder: whole reads with and without the access thread, the
// read-ahead cache across its 128 KB boundary, searches over a mixed-case
// tree, write-only and temporary files, sharing between opens, file times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "DxFileWin.h"
#include "DxWinAPI.h"
#include "FileTestUtil.h"
#include "Support/FakeClock.h"
#include "standin/kernel32.h"

namespace {

using namespace GameLib;
using filetest::Pattern;

class FileAccessTest : public filetest::FileLayerTest {
 protected:
  // Reads the whole stream in pieces of `piece` bytes.
  static std::string ReadAll(FileStreamHandle stream, std::size_t piece) {
    std::string content;
    std::vector<char> buffer(piece);
    for (;;) {
      const std::size_t got = ReadOnlyFile_Read(buffer.data(), 1, piece, stream);
      content.append(buffer.data(), got);
      if (got < piece) break;
    }
    return content;
  }
};

// Waits for the access thread to finish what it was asked (its done event,
// which the idle check reads, is set), bounded only against a hang.
bool WaitIdle(ReadOnlyFileAccess* access) {
  if (access->UseThread == 0) return true;
  return standin::WaitForSingleObject(access->ThreadData.DoneEvent, 20000) == standin::WAIT_OBJECT_0 &&
         ReadOnlyFileAccessIdleCheckPF(access) == 1;
}

TEST_F(FileAccessTest, WholeFilesReadTheSameWithAndWithoutTheAccessThread) {
  struct Mode {
    const char* name;
    int cache;
    int threadRead;
  };
  const Mode modes[] = {{"plain", 0, 0}, {"cache", 1, 0}, {"thread-read", 0, 1}};
  const std::size_t sizes[] = {0, 1, 4095, 131072, 131073, 300001};
  for (std::size_t size : sizes) {
    const std::string content = Pattern(size, static_cast<unsigned>(size));
    folder_.WriteFile("Data/File.bin", content);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(mode.name) + " size " + std::to_string(size));
      FileStreamHandle stream = ReadOnlyFile_Open(Wide("DATA/file.BIN").c_str(), mode.cache, 1, mode.threadRead);
      ASSERT_NE(stream, nullptr);
      std::string got;
      if (mode.threadRead == 0) {
        // Odd pieces so that reads straddle the cache boundary.
        got = ReadAll(stream, 7001);
      } else {
        // Threaded reads report the requested count at once; the bytes are
        // there once the stream is idle.
        got.assign(size, '\0');
        EXPECT_EQ(ReadOnlyFile_Read(got.data(), 1, size + 10, stream), size);
        ASSERT_TRUE(WaitIdle(static_cast<ReadOnlyFileAccess*>(stream)));
        EXPECT_EQ(ReadOnlyFile_IdleCheck(stream), 1);
      }
      EXPECT_EQ(got.size(), size);
      EXPECT_TRUE(got == content);
      EXPECT_EQ(ReadOnlyFile_Tell(stream), static_cast<std::int64_t>(size));
      char byte;
      EXPECT_EQ(ReadOnlyFile_Read(&byte, 1, 1, stream), 0u);
      EXPECT_EQ(ReadOnlyFile_Eof(stream), -1);
      EXPECT_EQ(ReadOnlyFile_Close(stream), 0);
    }
  }
}

TEST_F(FileAccessTest, ReadersShareAFileAndAWriterKeepsItsFileToItself) {
  // The layer's read opens let other readers in, so two streams of one file
  // read side by side, with and without the access thread.
  const std::string content = Pattern(5000, 9);
  folder_.WriteFile("Data/Shared.bin", content);
  FileStreamHandle first = ReadOnlyFile_Open(Wide("Data/Shared.bin").c_str(), 0, 1, 0);
  FileStreamHandle second = ReadOnlyFile_Open(Wide("DATA/shared.bin").c_str(), 1, 1, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(ReadAll(first, 700) == content);
  EXPECT_TRUE(ReadAll(second, 900) == content);
  EXPECT_EQ(ReadOnlyFile_Close(first), 0);
  EXPECT_EQ(ReadOnlyFile_Close(second), 0);

  // A write-only file shares nothing while it is being written: a reader
  // cannot see it half-written, and gets it once it is closed.
  standin::HANDLE writer = WriteOnlyFileAccessOpenPF(Wide("Data/Out.bin").c_str());
  ASSERT_NE(writer, nullptr);
  std::size_t written = 0;
  EXPECT_EQ(WriteOnlyFileAccessWritePF(writer, "abc", 3, &written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(ReadOnlyFile_Open(Wide("Data/Out.bin").c_str(), 0, 1, 0), nullptr);
  EXPECT_EQ(WriteOnlyFileAccessClosePF(writer), 1);
  FileStreamHandle reader = ReadOnlyFile_Open(Wide("Data/Out.bin").c_str(), 0, 1, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ReadAll(reader, 10), "abc");
  EXPECT_EQ(ReadOnlyFile_Close(reader), 0);
}

TEST_F(FileAccessTest, MissingFilesFailToOpenInEveryMode) {
  for (int cache : {0, 1}) {
    for (int threadRead : {0, 1}) {
      EXPECT_EQ(ReadOnlyFile_Open(Wide("Data/missing.bin").c_str(), cache, 1, threadRead), nullptr);
      EXPECT_EQ(ReadOnlyFile_Open(Wide("NoFolder/x.bin").c_str(), cache, 1, threadRead), nullptr);
    }
  }
  // A folder is not a file.
  EXPECT_EQ(ReadOnlyFile_Open(Wide("Data").c_str(), 0, 1, 0), nullptr);
}

TEST_F(FileAccessTest, ReadAheadServesReadsFromTheCacheUntilASeekEmptiesIt) {
  const std::string original = Pattern(300000, 3);
  folder_.WriteFile("Data/Big.bin", original);
  testsupport::FakeClock clock;

  ReadOnlyFileAccess access{};
  ASSERT_EQ(ReadOnlyFileAccessOpenPF(&access, Wide("data/big.bin").c_str(), 1), 0);
  // Ends the access thread even when an assertion leaves the test early.
  struct Closer {
    ReadOnlyFileAccess* access;
    ~Closer() {
      if (access->ThreadData.ThreadHandle != nullptr) ReadOnlyFileAccessClosePF(access);
    }
  } closer{&access};
  // The thread reads ahead once it has waited 100 ms for a request. Nothing
  // is cached while it begins that wait; the clock is moved once it sleeps
  // there, and the read-ahead is done when it sleeps in the next wait.
  const standin::HANDLE requests = access.ThreadData.RequestEvent;
  ASSERT_TRUE(standin::WaitForBlockedWaits(requests, 1, 20000));
  EXPECT_EQ(ReadOnlyFileAccessCacheFillPF(&access), 0u);
  clock.AdvanceMilliseconds(100);
  ASSERT_TRUE(standin::WaitForBlockedWaits(requests, 2, 20000));
  EXPECT_EQ(ReadOnlyFileAccessCacheFillPF(&access), kFileReadCacheBytes);

  // Change the first bytes on disk: reads served by the cache still see the
  // old ones.
  {
    std::fstream file(folder_.Path("Data/Big.bin"), std::ios::in | std::ios::out | std::ios::binary);
    file.write(std::string(200, 'X').data(), 200);
  }
  std::string got(100, '\0');
  EXPECT_EQ(ReadOnlyFileAccessReadPF(got.data(), 1, 100, &access), 100u);
  EXPECT_EQ(got, original.substr(0, 100));
  EXPECT_EQ(ReadOnlyFileAccessCachePositionPF(&access), 100u);
  EXPECT_EQ(ReadOnlyFileAccessCacheFillPF(&access), kFileReadCacheBytes - 100);

  // A read across the end of the cache takes the cached part and reads the
  // rest from the file; the cache restarts empty after it.
  access.Position = 100;
  std::string across(kFileReadCacheBytes, '\0');
  EXPECT_EQ(ReadOnlyFileAccessReadPF(across.data(), 1, across.size(), &access), across.size());
  EXPECT_TRUE(across == original.substr(100, kFileReadCacheBytes));
  EXPECT_EQ(ReadOnlyFileAccessCachePositionPF(&access), 100u + kFileReadCacheBytes);
  EXPECT_EQ(ReadOnlyFileAccessCacheFillPF(&access), 0u);

  // A seek back to 0 empties the cache; the next read sees the file as it is.
  EXPECT_EQ(ReadOnlyFileAccessSeekPF(&access, 0), 0);
  ASSERT_TRUE(WaitIdle(&access));
  EXPECT_EQ(ReadOnlyFileAccessCachePositionPF(&access), 0u);
  EXPECT_EQ(ReadOnlyFileAccessCacheFillPF(&access), 0u);
  access.Position = 0;
  EXPECT_EQ(ReadOnlyFileAccessReadPF(got.data(), 1, 100, &access), 100u);
  EXPECT_EQ(got, std::string(100, 'X'));
  EXPECT_EQ(ReadOnlyFileAccessClosePF(&access), 0);
  EXPECT_EQ(access.ThreadData.ThreadHandle, nullptr);
}

TEST_F(FileAccessTest, ThreadReadReturnsAtOnceAndCompletesInTheBackground) {
  const std::string content = Pattern(50000, 9);
  folder_.WriteFile("Data/T.bin", content);
  ReadOnlyFileAccess access{};
  access.ThreadRead = 1;
  ASSERT_EQ(ReadOnlyFileAccessOpenPF(&access, Wide("Data/T.bin").c_str(), 0), 0);
  EXPECT_EQ(access.UseThread, 1);
  EXPECT_EQ(access.Size, content.size());
  std::string got(content.size(), '\0');
  EXPECT_EQ(ReadOnlyFileAccessReadPF(got.data(), 10, 5000, &access), content.size());
  ASSERT_TRUE(WaitIdle(&access));
  EXPECT_TRUE(got == content);
  EXPECT_EQ(ReadOnlyFileAccessClosePF(&access), 0);
}

TEST_F(FileAccessTest, PlainStreamsClampSeeksAndCutReadsToWholeElements) {
  folder_.WriteFile("Data/Ten.bin", "0123456789");
  FileStreamHandle stream = ReadOnlyFile_Open(Wide("Data/Ten.bin").c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  struct SeekCase {
    std::int64_t offset;
    int origin;
    int result;
    std::int64_t position;
  };
  const SeekCase seeks[] = {{4, 0, 0, 4}, {2, 1, 0, 6}, {-3, 2, 0, 7}, {-50, 0, 0, 0},
                            {100, 0, 0, 10}, {-100, 1, 0, 0}, {1, 3, -1, 0}};
  for (const SeekCase& c : seeks) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ReadOnlyFile_Seek(stream, c.offset, c.origin), c.result);
    EXPECT_EQ(ReadOnlyFile_Tell(stream), c.position);
  }
  char buffer[20] = {};
  EXPECT_EQ(ReadOnlyFile_Read(buffer, 4, 5, stream), 2u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(ReadOnlyFile_Eof(stream), 0);
  // Two bytes left, less than one element: nothing is read and the end is
  // marked; only a seek clears it.
  EXPECT_EQ(ReadOnlyFile_Read(buffer, 4, 5, stream), 0u);
  EXPECT_EQ(ReadOnlyFile_Eof(stream), -1);
  EXPECT_EQ(ReadOnlyFile_Read(buffer, 0, 5, stream), 0u);
  EXPECT_EQ(ReadOnlyFile_Seek(stream, 8, 0), 0);
  EXPECT_EQ(ReadOnlyFile_Eof(stream), 0);
  EXPECT_EQ(ReadOnlyFile_Read(buffer, 1, 5, stream), 2u);
  EXPECT_EQ(ReadOnlyFile_Close(stream), 0);
}

// Small reads without the access thread go through a 16 KiB buffer: a walk
// of reads and seeks inside it, back before it, across its end and past it
// reads exactly the file's bytes, whatever the system pointer was left at.
TEST_F(FileAccessTest, PlainSmallReadsAndSeeksThroughTheReadBufferGiveTheFilesBytes) {
  const std::string content = Pattern(70000, 5);
  folder_.WriteFile("Data/Walk.bin", content);
  FileStreamHandle stream = ReadOnlyFile_Open(Wide("Data/Walk.bin").c_str(), 0, 0, 0);
  ASSERT_NE(stream, nullptr);
  struct Step {
    std::int64_t seekTo;  // -1: read on from where the last read ended
    std::size_t bytes;
  };
  const Step steps[] = {
      {-1, 64},    {-1, 64},     {100, 10},    {16380, 10},  // the last one crosses the first buffer's end
      {5, 3},      {-1, 16384},  {-1, 1},      {40000, 20000},  // a read as large as the buffer goes direct
      {39990, 20}, {69990, 100}, {0, 70000},   {65536, 7},
  };
  std::int64_t at = 0;
  for (const Step& step : steps) {
    if (step.seekTo >= 0) {
      ASSERT_EQ(ReadOnlyFile_Seek(stream, step.seekTo, 0), 0);
      at = step.seekTo;
    }
    SCOPED_TRACE(at);
    std::string got(step.bytes, '\0');
    const std::size_t n = ReadOnlyFile_Read(got.data(), 1, step.bytes, stream);
    const std::size_t expected = std::min<std::size_t>(step.bytes, content.size() - static_cast<std::size_t>(at));
    ASSERT_EQ(n, expected);
    EXPECT_TRUE(got.compare(0, n, content, static_cast<std::size_t>(at), n) == 0);
    at += static_cast<std::int64_t>(n);
    EXPECT_EQ(ReadOnlyFile_Tell(stream), at);
  }
  EXPECT_EQ(ReadOnlyFile_Close(stream), 0);
}

TEST_F(FileAccessTest, FindMatchesWildcardsWithoutRegardToCase) {
  folder_.WriteFile("Data/BasicData/Game.dat", "12345");
  folder_.WriteFile("Data/BasicData/map001.MPS", "a");
  folder_.WriteFile("Data/BasicData/Map002.mps", "bb");
  folder_.WriteFile("Data/BasicData/Map010.txt", "c");
  folder_.MakeFolder("Data/BasicData/Sub");

  struct FindCase {
    const char* pattern;
    std::set<std::u16string> names;
  };
  const FindCase cases[] = {
      {"DATA/basicdata/*.mps", {u"map001.MPS", u"Map002.mps"}},
      {"data\\BASICDATA\\map00?.*", {u"map001.MPS", u"Map002.mps"}},
      {"Data/BasicData/game.DAT", {u"Game.dat"}},
      {"Data/BasicData/*", {u".", u"..", u"Game.dat", u"map001.MPS", u"Map002.mps", u"Map010.txt", u"Sub"}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    FileInfoW info{};
    FileFindHandle find = ReadOnlyFile_FindFirst(Wide(c.pattern).c_str(), &info);
    ASSERT_NE(find, -1);
    std::set<std::u16string> names;
    do {
      names.insert(info.Name);
      const std::u16string name = info.Name;
      if (name == u"Sub" || name == u"." || name == u"..") {
        EXPECT_EQ(info.DirFlag, 1);
      } else {
        EXPECT_EQ(info.DirFlag, 0);
      }
      if (name == u"Game.dat") {
        EXPECT_EQ(info.Size, 5u);
      }
      if (name == u"Map002.mps") {
        EXPECT_EQ(info.Size, 2u);
      }
    } while (ReadOnlyFile_FindNext(find, &info) == 0);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(ReadOnlyFile_FindNext(find, &info), -1);
    EXPECT_EQ(ReadOnlyFile_FindClose(find), 0);
  }
  FileInfoW info{};
  EXPECT_EQ(ReadOnlyFile_FindFirst(Wide("Data/BasicData/*.png").c_str(), &info), -1);
  EXPECT_EQ(ReadOnlyFile_FindFirst(Wide("Data/Nowhere/*").c_str(), &info), -1);
  // The output is optional.
  FileFindHandle find = ReadOnlyFile_FindFirst(Wide("Data/BasicData/*.dat").c_str(), nullptr);
  ASSERT_NE(find, -1);
  EXPECT_EQ(ReadOnlyFile_FindClose(find), 0);
}

TEST_F(FileAccessTest, FoundEntriesCarryTheFilesLocalTimes) {
  const auto path = folder_.WriteFile("Data/Dated.bin", "x");
  // 2021-06-15 12:34:56 UTC as the file's modification time.
  const time_t stamp = 1623760496;
  struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct tm local {};
  localtime_r(&stamp, &local);

  FileInfoW info{};
  FileFindHandle find = ReadOnlyFile_FindFirst(Wide("Data/dated.bin").c_str(), &info);
  ASSERT_NE(find, -1);
  EXPECT_EQ(info.LastWriteTime.Year, local.tm_year + 1900);
  EXPECT_EQ(info.LastWriteTime.Mon, local.tm_mon + 1);
  EXPECT_EQ(info.LastWriteTime.Day, local.tm_mday);
  EXPECT_EQ(info.LastWriteTime.Hour, local.tm_hour);
  EXPECT_EQ(info.LastWriteTime.Min, local.tm_min);
  EXPECT_EQ(info.LastWriteTime.Sec, local.tm_sec);
  EXPECT_EQ(ReadOnlyFile_FindClose(find), 0);
}

TEST_F(FileAccessTest, FolderEntriesSetTheDirectoryFlag) {
  standin::WIN32_FIND_DATAW data{};
  data.dwFileAttributes = standin::FILE_ATTRIBUTE_DIRECTORY | standin::FILE_ATTRIBUTE_READONLY;
  data.nFileSizeHigh = 2;
  data.nFileSizeLow = 5;
  for (std::size_t i = 0; i < standin::MAX_PATH; ++i) data.cFileName[i] = u'n';  // no terminator
  FileInfoW info{};
  FindDataToFileInfoW(&data, &info);
  EXPECT_EQ(info.DirFlag, 1);
  EXPECT_EQ(info.Size, (std::uint64_t{2} << 32) + 5);
  EXPECT_EQ(std::u16string(info.Name).size(), static_cast<std::size_t>(kFileInfoNameUnits - 1));
}

TEST_F(FileAccessTest, WriteOnlyFilesReplaceTheOldFileAndSeekByOrigin) {
  folder_.WriteFile("Save/Save01.sav", "old content that is longer");
  const std::u16string path = Wide("SAVE/save01.SAV");
  standin::HANDLE file = WriteOnlyFile_Open(path.c_str());
  ASSERT_NE(file, nullptr);
  std::size_t written = 0;
  EXPECT_EQ(WriteOnlyFile_Write(file, "hello", 5, &written), 0);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(WriteOnlyFile_Seek(file, 0, 0, 0), 0);
  EXPECT_EQ(WriteOnlyFile_Write(file, "J", 1), 0);
  EXPECT_EQ(WriteOnlyFile_Seek(file, 0xFFFFFFFFu, 0, 2), 0);  // -1 from the end
  EXPECT_EQ(WriteOnlyFile_Write(file, "O", 1), 0);
  EXPECT_EQ(WriteOnlyFile_Seek(file, 0, 0, 2), 0);
  EXPECT_EQ(WriteOnlyFile_Write(file, "!", 1), 0);
  EXPECT_NE(WriteOnlyFile_Close(file), 0);
  // The old file was deleted, not patched; the new one has the caller's
  // spelling, in the folder found without regard to case.
  EXPECT_FALSE(folder_.Exists("Save/Save01.sav"));
  EXPECT_EQ(folder_.ReadFile("Save/save01.SAV"), "JellO!");

  EXPECT_EQ(WriteOnlyFile_Delete(path.c_str()), 0);
  EXPECT_FALSE(folder_.Exists("Save/save01.SAV"));
  // A folder that does not exist cannot take a new file.
  EXPECT_EQ(WriteOnlyFile_Open(Wide("NoFolder/x.sav").c_str()), nullptr);
}

TEST_F(FileAccessTest, TempFilesTakeTheUniqueNameAndTheExtension) {
  const std::string temp = folder_.MakeFolder("Temp").string();
  const char* previous = getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TMPDIR", temp.c_str(), 1);

  char16_t withExtension[1536];
  standin::HANDLE a = CreateTempFile(withExtension, sizeof(withExtension), u"bmp");
  char16_t plain[1536];
  standin::HANDLE b = CreateTempFile(plain, sizeof(plain), nullptr);
  // A short output gets as much of the path as fits, terminated.
  char16_t tiny[4];
  standin::HANDLE c = CreateTempFile(tiny, sizeof(tiny), nullptr);

  if (previous != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  WriteOnlyFile_Close(a);
  WriteOnlyFile_Close(b);
  WriteOnlyFile_Close(c);

  const std::u16string folder = Wide("Temp") + u"\\";
  const std::u16string first(withExtension), second(plain);
  ASSERT_EQ(first.compare(0, folder.size(), folder), 0);
  ASSERT_EQ(second.compare(0, folder.size(), folder), 0);
  // tmpXXXX.tmp is the system's unique name; the extension follows it.
  EXPECT_EQ(first.substr(folder.size(), 3), u"tmp");
  EXPECT_EQ(first.substr(first.size() - 12), first.substr(folder.size() + 3, 4) + u".tmp.bmp");
  EXPECT_EQ(second.size(), folder.size() + 11);
  EXPECT_EQ(second.substr(second.size() - 4), u".tmp");
  // The name the extension was added to is free again once the file with
  // the extension exists, so the plain call may take that same name.
  EXPECT_EQ(std::u16string(tiny).size(), 3u);

  // Both exist and are empty.
  for (const std::u16string& name : {first, second}) {
    FileStreamHandle stream = ReadOnlyFile_Open(name.c_str(), 0, 1, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(static_cast<ReadOnlyFileAccess*>(stream)->Size, 0u);
    ReadOnlyFile_Close(stream);
  }
  // Only the three files asked for are left (the name the extension was
  // added to is not), each readable and writable by its owner alone.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    ++files;
    EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << entry.path();
  }
  EXPECT_EQ(files, 3);
}

TEST_F(FileAccessTest, TempFilesThroughTheCodePageCallsLookTheSame) {
  const std::string temp = folder_.MakeFolder("Temp").string();
  const char* previous = getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TMPDIR", temp.c_str(), 1);
  WinAPI_EnsureLoaded();
  const int wide = WinAPIData.WideUsable;
  WinAPIData.WideUsable = 0;
  char16_t path[1536];
  standin::HANDLE file = CreateTempFile(path, sizeof(path), u"png");
  WinAPIData.WideUsable = wide;
  if (previous != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_NE(file, nullptr);
  EXPECT_NE(WriteOnlyFile_Close(file), 0);
  const std::u16string folder = Wide("Temp") + u"\\";
  const std::u16string name(path);
  ASSERT_EQ(name.compare(0, folder.size(), folder), 0);
  EXPECT_EQ(name.size(), folder.size() + 15);
  EXPECT_EQ(name.substr(folder.size(), 3), u"tmp");
  EXPECT_EQ(name.substr(name.size() - 8), u".tmp.png");
  FileStreamHandle stream = ReadOnlyFile_Open(name.c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  ReadOnlyFile_Close(stream);  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp), std::filesystem::directory_iterator()), 1);
}

}  // namespace
