// File handles as the game's loaders use them: size by path, open, read the
// whole file, close; failures that must leave no handle behind; the file
// access start and end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DxLog.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "FileTestUtil.h"

namespace {

using namespace GameLib;
using filetest::Pattern;

// Exercises file reading by handle on real files that each test writes into the fixture folder and
// names by Windows path in UTF-8. LoadWhole chains the calls a loader makes, and LiveFileHandles
// reads the handle manager's own count, so a handle that leaked shows even when its value was
// lost. The first open starts file access by itself; tests that start it by hand do so to fix the
// starting state. Asynchronous tests need the loader set up before the switch goes on, and the
// teardown order undoes both.
class FileHandleTest : public filetest::FileLayerTest {
 protected:
  // Asynchronous loading goes off before the base class ends file access and resets the handles. A
  // test may therefore return with the switch still on without affecting the next one.
  void TearDown() override {
    SetUseASyncLoad(0);
    ASyncLoad_ResetForTests();
    FileLayerTest::TearDown();
  }
  static int LiveFileHandles() { return HandleManagerArray[HandleType_File].Num; }

  // The loaders' sequence; returns the bytes read, or "<missing>".
  std::string LoadWhole(const std::string& path) {
    const std::int64_t size = GetFileSizeByPath(path.c_str());
    // Must come before the cast: -1 converted to size_t would ask for an enormous buffer. An empty
    // file has size 0 and goes on.
    if (size < 0) return "<missing>";
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const int handle = OpenFileReadHandle(path.c_str(), 0);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_GT(handle, 0);
    EXPECT_EQ(ReadFileHandle(buffer.data(), size, handle), size);
    EXPECT_EQ(CloseFileReadHandle(handle), 0);
    return buffer;
  }
};

TEST_F(FileHandleTest, LoadersReadWholeFilesOfAnySizeNamedInAnyCase) {
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    // The pattern shifts with every 251 bytes: with seed 11, offset 0 holds 11 but offset 251
    // holds (1757 + 11 + 1) % 251 = 12.
    const std::string content = Pattern(size, 11);
    folder_.WriteFile("Data/BasicData/Game.dat", content);
    EXPECT_TRUE(LoadWhole(Narrow("DATA\\basicdata\\game.DAT")) == content);
    EXPECT_TRUE(LoadWhole(Narrow("Data/BasicData/Game.dat")) == content);
  }
  EXPECT_EQ(LiveFileHandles(), 0);
}

TEST_F(FileHandleTest, MissingFilesGiveNoSizeAndNoHandle) {
  EXPECT_EQ(GetFileSizeByPath(Narrow("Data/missing.dat").c_str()), -1);
  EXPECT_EQ(GetFileSizeByPath(nullptr), -1);
  // A failed open gives 0, unlike the size query's -1.
  EXPECT_EQ(OpenFileReadHandle(Narrow("Data/missing.dat").c_str(), 0), 0);
  EXPECT_EQ(OpenFileReadHandle(nullptr, 0), 0);
  // The first open started file access.
  EXPECT_EQ(IsFileAccessInitialized(), 1);
  EXPECT_EQ(LiveFileHandles(), 0);
}

TEST_F(FileHandleTest, ReadsStopAtTheEndAndBadHandlesAreRefused) {
  folder_.WriteFile("Data/Small.dat", "abc");
  const int handle = OpenFileReadHandle(Narrow("Data/Small.dat").c_str(), 0);
  ASSERT_GT(handle, 0);
  char buffer[16] = {};
  EXPECT_EQ(ReadFileHandle(buffer, 16, handle), 3);
  EXPECT_STREQ(buffer, "abc");
  // At the end of the file a read gives 0, which keeps it distinct from the -1 of a refused
  // handle.
  EXPECT_EQ(ReadFileHandle(buffer, 16, handle), 0);
  EXPECT_EQ(CloseFileReadHandle(handle), 0);
  EXPECT_EQ(CloseFileReadHandle(handle), -1);
  EXPECT_EQ(ReadFileHandle(buffer, 16, handle), -1);
  // handle + 1 keeps the type and check value and changes only the slot index, so it names a slot
  // that holds no handle.
  for (int bad : {0, -1, -2, handle + 1}) {
    EXPECT_EQ(ReadFileHandle(buffer, 16, bad), -1) << bad;
    EXPECT_EQ(CloseFileReadHandle(bad), -1) << bad;
  }
}

TEST_F(FileHandleTest, CloseRefusesHandlesOfOtherTypes) {
  ASSERT_EQ(Handle_RegisterType(HandleType_Graph, sizeof(HandleHeader), 16, nullptr, nullptr, nullptr, "Graph"), 0);
  const int graph = Handle_Add(HandleType_Graph, 0, -1);
  ASSERT_NE(graph, -1);
  // With file access running, the refusals below cannot come from it not having been started.
  InitializeFileAccess();
  EXPECT_EQ(CloseFileReadHandle(graph), -1);
  // A refused close must leave the other type's handle alive.
  EXPECT_NE(Handle_GetData(graph), nullptr);
  char byte;
  EXPECT_EQ(ReadFileHandle(&byte, 1, graph), -1);
}

TEST_F(FileHandleTest, LongPathsAreConvertedOnTheHeap) {
  // More than 512 bytes of path: the conversion buffer comes from the heap.
  const std::string a(200, 'a'), b(200, 'b');
  folder_.WriteFile("Data/" + a + "/" + b + "/" + a + ".dat", "long");
  const std::string path = Narrow("Data/" + a + "/" + b + "/" + a + ".dat");
  // The relative part alone has 5 + 200 + 1 + 200 + 1 + 204 = 611 characters, while each single
  // name stays below the usual 255-byte limit.
  ASSERT_GT(path.size(), 600u);
  EXPECT_EQ(GetFileSizeByPath(path.c_str()), 4);
  EXPECT_EQ(LoadWhole(path), "long");
}

// Counts the streams the installed table closes.
int g_closes = 0;
// Passes the stream on to the real close, so counting does not leave the file open.
int CountingClose(FileStreamHandle stream) {
  ++g_closes;
  return ReadOnlyFile_Close(stream);
}

TEST_F(FileHandleTest, StreamsAreClosedOnceByDeleteOrByTheEndOfFileAccess) {
  g_closes = 0;
  // Copies the default table and replaces only Close; opening and reading work as usual.
  StreamFunctionTable counting = *GetReadOnlyFileStreamFunctionTable();
  counting.Close = CountingClose;
  SetStreamFunctionTableW(&counting);
  folder_.WriteFile("Data/A.dat", "a");
  const std::string path = Narrow("Data/A.dat");
  const int first = OpenFileReadHandle(path.c_str(), 0);
  const int second = OpenFileReadHandle(path.c_str(), 0);
  const int third = OpenFileReadHandle(path.c_str(), 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_GT(third, 0);
  EXPECT_EQ(LiveFileHandles(), 3);
  EXPECT_EQ(CloseFileReadHandle(second), 0);
  EXPECT_EQ(g_closes, 1);
  // Closes the two streams still open, taking the count from 1 to 3; the one closed by hand is not
  // closed again.
  EXPECT_EQ(TerminateFileAccess(), 0);
  EXPECT_EQ(g_closes, 3);
  EXPECT_EQ(Handle_GetData(first), nullptr);
  EXPECT_EQ(TerminateFileAccess(), -1);
}

TEST_F(FileHandleTest, StartingTwiceIsRefused) {
  EXPECT_EQ(InitializeFileAccess(), 0);
  // The refused second start leaves the first in force, as the open below shows.
  EXPECT_EQ(InitializeFileAccess(), -1);
  EXPECT_EQ(IsFileAccessInitialized(), 1);
  folder_.WriteFile("Data/A.dat", "a");
  const int handle = OpenFileReadHandle(Narrow("Data/A.dat").c_str(), 0);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(HandleTypeOf(handle), HandleType_File);
  EXPECT_EQ(CloseFileReadHandle(handle), 0);
}

TEST_F(FileHandleTest, AnOpenThatCannotBeQueuedLeavesNoHandle) {
  // Asynchronous loading switched on without its loader machinery: the job
  // cannot be queued, so the open fails cleanly.
  folder_.WriteFile("Data/A.dat", "a");
  SetUseASyncLoad(1);
  EXPECT_EQ(OpenFileReadHandle(Narrow("Data/A.dat").c_str(), 0), 0);
  EXPECT_EQ(LiveFileHandles(), 0);
}

TEST_F(FileHandleTest, AsynchronousOpenAndReadCompleteOnTheLoaderThreads) {
  const std::string content = Pattern(70000, 5);
  folder_.WriteFile("Data/Async.dat", content);
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  // Switched on only once the loader and its two threads exist; otherwise the open could not be
  // queued and would return 0.
  SetUseASyncLoad(1);

  const int handle = OpenFileReadHandle(Narrow("data/ASYNC.dat").c_str(), 0);
  ASSERT_GT(handle, 0);
  std::string buffer(content.size(), '\0');
  // The read completes the pending open first, then queues itself.
  EXPECT_EQ(ReadFileHandle(buffer.data(), static_cast<std::int64_t>(buffer.size()), handle), 0);
  EXPECT_EQ(Handle_WaitASyncLoad(handle), 0);
  EXPECT_EQ(Handle_GetData(handle)->ASyncResult, static_cast<int>(content.size()));
  EXPECT_TRUE(buffer == content);
  EXPECT_EQ(CloseFileReadHandle(handle), 0);

  // An open that fails on the loader thread deletes its handle there.
  const int missing = OpenFileReadHandle(Narrow("Data/none.dat").c_str(), 0);
  // Timing decides whether the open returns 0 or a handle that is about to vanish, so both are
  // accepted; in the second case the read must fail.
  if (missing != 0) {
    char byte;
    EXPECT_EQ(ReadFileHandle(&byte, 1, missing), -1);
  }
  SetUseASyncLoad(0);
  ASyncLoad_ResetForTests();
  EXPECT_EQ(LiveFileHandles(), 0);
}

TEST_F(FileHandleTest, LogShowsTheStartAndTheDumpLineButNoPlainOpenFailure) {
  Log_ResetForTests();
  Log_SetFolderForTests(Wide("").c_str());
  SetLogOutput(1);
  folder_.WriteFile("Data/Five.dat", "12345");
  const int handle = OpenFileReadHandle(Narrow("Data/Five.dat").c_str(), 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(OpenFileReadHandle(Narrow("Data/none.dat").c_str(), 0), 0);
  char two[2];
  // Moves the position to 2, the CurrentPos expected in the dump line, and leaves 5 - 2 = 3 bytes
  // for the later read.
  EXPECT_EQ(ReadFileHandle(two, 2, handle), 2);
  FileHandle_Dump(Handle_GetData(handle));
  // The dump leaves the position where it was.
  char rest[8] = {};
  EXPECT_EQ(ReadFileHandle(rest, 8, handle), 3);
  EXPECT_STREQ(rest, "345");
  CloseFileReadHandle(handle);
  SetLogOutput(0);
  Log_ResetForTests();

  const std::string log = folder_.ReadFile("Log.txt");
  char expected[96];
  std::snprintf(expected, sizeof(expected), "Handle:0x%08x Type:Normal    FileSize:5 CurrentPos:2\r\n",
                static_cast<unsigned>(handle));
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  // No test line starts file access explicitly; this entry comes from the first open.
  EXPECT_NE(log.find("ファイルアクセス処理の初期化...成功\r\n"), std::string::npos) << log;
  // The word for "open" must appear nowhere in the log, although the missing file was tried while
  // logging was on.
  EXPECT_EQ(log.find("オープン"), std::string::npos) << log;
}

}  // namespace
