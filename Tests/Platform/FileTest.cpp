/*
 * Runs file calls written for Windows against real files in a fixture folder on a POSIX file
 * system and checks both the result and the last error. Paths go in as Windows paths, often in
 * another letter case than the file's own, while the outcome is checked through the fixture by
 * exact host name, so a wrong spelling on disk shows up. Many tests walk a table of cases that
 * reuse the same file names, so each round has to restore the files and close its handles before
 * the next begins. Share modes, the current directory and injected faults live outside a single
 * handle, which makes the order of opens, closes and resets part of what is tested.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "Core/FileFaults.h"
#include "Core/KernelObjects.h"
#include "Core/PathResolver.h"
#include "Support/GameFolderFixture.h"
#include "standin/kernel32.h"

namespace {

using namespace standin;

// The fixture member is built anew for each test, as GoogleTest makes a new object per test. Files
// made through it are named relative to its root with forward slashes and in their exact letter
// case.
class FileTest : public ::testing::Test {
 protected:
  // Turns a name relative to the fixture's root into the full wide path that the calls under test
  // take. The letter case passed in matters, since tests use it to ask for a file under another
  // spelling.
  std::u16string Win(std::string_view relative) const { return folder_.WindowsPath(relative); }
  testsupport::GameFolderFixture folder_;
};

// Each disposition is tried with and without the file present. Opening an existing file through
// CREATE_ALWAYS or OPEN_ALWAYS succeeds and still reports ERROR_ALREADY_EXISTS, so on these two
// the last error tells a caller whether the file was there before.
TEST_F(FileTest, DispositionsGiveTheWindowsResultsAndLastErrors) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD lastError;
    const char* contentAfter;  // null: no file afterwards
  };
  // The last two rows, 0 and 6, lie just outside the five dispositions, which run from 1 to 5.
  // They must be refused before the file is touched, hence the content "old" afterwards.
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {0, true, false, ERROR_INVALID_PARAMETER, "old"},
      {6, true, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Clears what the previous round left under the lower-case name. Removing a file that is not
    // there merely fails, so the result is ignored.
    std::remove(folder_.Path("Data/file.bin").c_str());
    if (c.exists) folder_.WriteFile("Data/file.bin", "old");
    // A marker no row expects. A successful open that reports ERROR_SUCCESS must therefore have
    // cleared the last error itself; leaving it alone would show 12345.
    SetLastError(12345);
    // The caller's case differs from the file's on purpose.
    HANDLE file = CreateFileW(Win("DATA/FILE.BIN").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    if (c.opens || c.lastError != ERROR_SUCCESS) {
      EXPECT_EQ(GetLastError(), c.lastError);
    }
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    // Both spellings are looked for, since on a case-sensitive file system a file wrongly created
    // under the caller's spelling would be missed by a check of the other name alone.
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(folder_.Exists("Data/file.bin"));
      EXPECT_FALSE(folder_.Exists("Data/FILE.BIN"));
    } else {
      // Chooses the host name to read. CREATE_NEW without a file gives true and reads FILE.BIN;
      // CREATE_NEW on an existing file is refused, gives false and reads file.bin, which must
      // still hold "old".
      const bool createdNew = !c.exists && c.opens;
      // A new file keeps the caller's spelling; an existing one keeps its own.
      EXPECT_EQ(folder_.ReadFile(createdNew ? "Data/FILE.BIN" : "Data/file.bin"), c.contentAfter);
      // The removal at the top of the loop covers the lower-case name only. A FILE.BIN left here
      // would stand beside the next round's file.bin and make the lookup that ignores case
      // ambiguous.
      std::remove(folder_.Path("Data/FILE.BIN").c_str());
    }
  }
}

// A missing last part and a missing folder on the way give different errors, which lets a caller
// tell "create the file" from "create the folder first". A folder opened without backup semantics
// is reported as denied, not as missing.
TEST_F(FileTest, OpenFailuresNameTheMissingPart) {
  struct Case {
    std::string_view path;
    DWORD error;
  };
  folder_.WriteFile("Data/a.txt", "a");
  const Case cases[] = {
      {"Data/missing.txt", ERROR_FILE_NOT_FOUND},
      {"Missing/a.txt", ERROR_PATH_NOT_FOUND},
      {"Data", ERROR_ACCESS_DENIED},  // a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HANDLE file = CreateFileW(Win(c.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A drive letter with nothing behind it counts as a missing path, not as a missing file.
  EXPECT_EQ(CreateFileW(u"Y:\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A new name ending in a separator makes no file; it can only be a folder.
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS}) {
    SCOPED_TRACE(disposition);
    EXPECT_EQ(CreateFileW((Win("Data/new") + u"\\").c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // Checked after each disposition, because a leftover file without the separator would also
    // make the later rounds and the CreateDirectoryW below fail for the wrong reason.
    EXPECT_FALSE(folder_.Exists("Data/new"));
  }
  // An existing file named as a folder is neither opened nor described.
  EXPECT_EQ(CreateFileW((Win("Data/a.txt") + u"\\").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(GetFileAttributesW((Win("Data/a.txt") + u"\\").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // The same name with its trailing separator is valid for a folder, so the refusals above concern
  // making a file and not the spelling of the path.
  EXPECT_TRUE(CreateDirectoryW((Win("Data/new") + u"\\").c_str(), nullptr));
  EXPECT_TRUE(folder_.Exists("Data/new"));
}

// Sharing is checked in both directions: the second open's access must be allowed by the first
// one's share mode, and the first one's access by the second one's share mode. Either mismatch
// refuses the open.
TEST_F(FileTest, ASecondOpenMustFitTheFirstOnesShareModeAndItsOwn) {
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W, kDelete = 0x10000;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW, SD = FILE_SHARE_DELETE;
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    DWORD disposition;
    bool opens;
  };
  // For example, {W, SW, R, SRW} fails on the first direction: the first handle shares writing
  // only and the second asks to read. {R, SRW, W, SR} passes both: writing is shared by the first,
  // and the first's reading is shared by the second.
  const Case cases[] = {
      {W, 0, R, SRW, OPEN_EXISTING, false},         // the writer shares nothing
      {W, 0, W, SRW, OPEN_EXISTING, false},
      {R, SR, R, SR, OPEN_EXISTING, true},          // two readers
      {R, SR, W, SRW, OPEN_EXISTING, false},        // the reader forbids writers
      {R, SR, R, 0, OPEN_EXISTING, false},          // the second would forbid the first one's reading
      {RW, SRW, RW, SRW, OPEN_EXISTING, true},
      {W, SW, R, SRW, OPEN_EXISTING, false},
      {R, SRW, W, SR, OPEN_EXISTING, true},         // the first lets writers in, the second lets it read
      {W, SRW, R, SR, OPEN_EXISTING, false},        // the second would forbid the first one's writing
      {R, SR, 0, 0, OPEN_EXISTING, true},           // attributes only: no sharing check
      {R, SR, kDelete, SRW | SD, OPEN_EXISTING, false},
      {R, SR | SD, kDelete, SRW | SD, OPEN_EXISTING, true},
      {R, SR, RW, SR, CREATE_ALWAYS, false},        // refused before anything is truncated
      {R, SR, RW, SR, TRUNCATE_EXISTING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess
                                    << "/" << c.secondShare << " disposition " << c.disposition);
    // Rewritten every round, since the last open of a CREATE_ALWAYS or TRUNCATE_EXISTING row
    // empties the file. Without it the TRUNCATE_EXISTING row would find an empty file and its
    // check for "kept" would fail.
    folder_.WriteFile("Data/shared.txt", "kept");
    HANDLE first = CreateFileW(Win("Data/shared.txt").c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    // Stops the test at once, because without the first handle the second open would meet no
    // conflict and the row would prove nothing.
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Another spelling of the same file is the same file.
    HANDLE second = CreateFileW(Win("DATA/Shared.TXT").c_str(), c.secondAccess, c.secondShare, nullptr,
                                c.disposition, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // The content shows that the sharing check comes before the truncation; the last two rows
      // would otherwise fail with the right error but an emptied file.
      EXPECT_EQ(folder_.ReadFile("Data/shared.txt"), "kept");
    } else {
      EXPECT_TRUE(CloseHandle(second));
    }
    EXPECT_TRUE(CloseHandle(first));
    // Once the first is closed, nothing stands in the way.
    second = CreateFileW(Win("Data/shared.txt").c_str(), c.secondAccess, c.secondShare, nullptr, c.disposition, 0,
                         nullptr);
    // The same access and share mode as before now open in every row, so the earlier refusals came
    // from the first handle and not from the arguments. It also shows that closing a handle gives
    // up its hold on the file.
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(second));
  }
  // A name that is taken refuses CREATE_NEW as taken, even while its file is
  // open without sharing (a temp-name search then tries the next name).
  HANDLE held = CreateFileW(Win("Data/shared.txt").c_str(), W, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(Win("Data/shared.txt").c_str(), W, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  // The existence check wins over the sharing check here: the held handle shares nothing, yet the
  // error is ERROR_FILE_EXISTS and not ERROR_SHARING_VIOLATION.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  CloseHandle(held);
  // Other files are not affected.
  folder_.WriteFile("Data/other.txt", "o");
  HANDLE writer = CreateFileW(Win("Data/shared.txt").c_str(), W, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Both handles share nothing and are open together, so the bookkeeping of open files must tell
  // one file from another.
  HANDLE other = CreateFileW(Win("Data/other.txt").c_str(), R, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  CloseHandle(other);
}

// POSIX lets an open file be unlinked or renamed, so the refusal has to come from the record of
// open handles. Both names of a move count: the source in MoveAway and the replaced target in
// MoveOnto.
TEST_F(FileTest, DeleteAndMoveNeedEveryOpenToShareDeletion) {
  constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  enum Op { Delete, MoveAway, MoveOnto };
  struct Case {
    Op op;
    DWORD heldAccess, heldShare;
    bool succeeds;
  };
  const Case cases[] = {
      {Delete, GENERIC_READ, SRW, false},
      {Delete, GENERIC_READ, SRW | SD, true},
      {Delete, 0, 0, true},  // an attributes-only handle never stands in the way
      {MoveAway, GENERIC_WRITE, SRW, false},
      {MoveAway, GENERIC_WRITE, SRW | SD, true},
      {MoveOnto, GENERIC_READ, SRW, false},  // the replaced file is open
      {MoveOnto, GENERIC_READ, SRW | SD, true},
  };
  // Both files are written anew each round, as a successful row deletes, renames or replaces one
  // of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.op << " held " << std::hex << c.heldAccess << "/"
                                    << c.heldShare);
    folder_.WriteFile("Data/held.txt", "held");
    folder_.WriteFile("Data/moved.txt", "moved");
    HANDLE held = CreateFileW(Win("Data/held.txt").c_str(), c.heldAccess, c.heldShare, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    BOOL done = FALSE;
    switch (c.op) {
      case Delete: done = DeleteFileW(Win("DATA/HELD.TXT").c_str()); break;
      case MoveAway: done = MoveFileW(Win("Data/held.txt").c_str(), Win("Data/away.txt").c_str()); break;
      case MoveOnto:
        done = MoveFileExW(Win("Data/moved.txt").c_str(), Win("Data/held.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
        break;
    }
    EXPECT_EQ(done != FALSE, c.succeeds);
    if (!done) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // A refused operation must leave both files whole. In the MoveOnto row this shows that
      // neither the target was replaced nor the source removed.
      EXPECT_EQ(folder_.ReadFile("Data/held.txt"), "held");
      EXPECT_EQ(folder_.ReadFile("Data/moved.txt"), "moved");
    }
    // The handle must still close normally in the rows where its file was deleted, renamed or
    // replaced while it was open.
    EXPECT_TRUE(CloseHandle(held));
    // Clears whichever of the three names this row left behind. Some are absent by now, so the
    // results are ignored. It has to follow the close, since a handle that does not share deletion
    // would block it.
    DeleteFileW(Win("Data/held.txt").c_str());
    DeleteFileW(Win("Data/moved.txt").c_str());
    DeleteFileW(Win("Data/away.txt").c_str());
  }
}

// Follows one handle through writes, seeks and reads, so each expected position depends on the
// call before it.
TEST_F(FileTest, ReadsWritesAndMovesThePointer) {
  HANDLE file = CreateFileA(standin::core::WideToUtf8(Win("Data/rw.bin")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(GetFileSize(file, nullptr), 10u);

  // The three origins in turn: 2 from the start, 2 + 3 = 5 from the pointer, and 10 - 4 = 6 from
  // the end of the ten bytes. The read that follows therefore has four bytes left, "6789".
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 4u);  // a read at the end is short, not a failure
  EXPECT_EQ(std::string(buffer, count), "6789");
  // At the end of the file a read succeeds with a count of zero. Callers must look at the count to
  // notice the end, as the return value does not show it.
  ASSERT_TRUE(ReadFile(file, buffer, 4, &count, nullptr));
  EXPECT_EQ(count, 0u);

  // Before the start: refused, the pointer stays.
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // A move by zero from the current position reads the pointer without changing it. It is still at
  // 10, where the last read ended.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u);
  // 64-bit positions through the high part; a low part of all ones is a
  // success told apart by a cleared last error.
  LONG high = 1;
  // High 1 and low 0 make position 4 GiB, far beyond the ten bytes. Seeking past the end is
  // allowed, and the returned low half is 0 while the high half comes back through the pointer.
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
  EXPECT_EQ(high, 1);
  high = 0;
  // A marker that the next call must clear. Its valid result, 0xFFFFFFFF, equals
  // INVALID_SET_FILE_POINTER, so a last error left at 99 would make the success look like a
  // failure.
  SetLastError(99);
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(SetFilePointer(file, 0, &high, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(file));
  // The seeks far past the end must not have grown the file; moving the pointer alone changes
  // nothing on disk.
  EXPECT_EQ(folder_.ReadFile("Data/rw.bin"), "0123456789");

  // A handle opened for reading only does not write, and closed handles fail.
  file = CreateFileW(Win("Data/rw.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(file));
  // Closes the same handle a second time on purpose. Nothing is opened in between, so the old
  // value cannot have been handed out again, and it has to be refused.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The high part extends the distance to a signed 64-bit value and receives
// the high half of the new position; without it, a position past 4 GiB is
// refused. A failed move leaves the pointer and the caller's high part.
TEST_F(FileTest, FilePointerMovesWithAHighPart) {
  folder_.WriteFile("Data/p.bin", "0123456789");
  HANDLE file = CreateFileW(Win("Data/p.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The rows share one handle and run in order, so each starts from the position the previous one
  // left.
  struct Case {
    const char* what;
    LONG low;
    bool withHigh;
    LONG high;
    DWORD method;
    DWORD result;
    LONG highAfter;
    DWORD error;  // when the call fails
    std::uint64_t position;  // the pointer afterwards
  };
  // Row one: low -4 with high -1 is -4 as a 64-bit value, and 10 - 4 = 6. Row two: low -1 with
  // high 0 is 4,294,967,295, and 6 plus that is 0x100000005, returned as low 5 and high 1. The
  // three refused rows must leave that position, and the last returns to 0.
  const Case cases[] = {
      {"back 4 from the end, high -1", -4, true, -1, FILE_END, 6, 0, 0, 6},
      {"a low part of all ones with high 0 is positive", -1, true, 0, FILE_CURRENT, 5, 1, 0, 0x100000005ull},
      {"past 4 GiB without a high part", 0, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER,
       0x100000005ull},
      {"before the start from the end, no high part", -0x10, false, 0, FILE_END, INVALID_SET_FILE_POINTER, 0,
       ERROR_NEGATIVE_SEEK, 0x100000005ull},
      {"before the start through the high part", 0, true, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, -1,
       ERROR_NEGATIVE_SEEK, 0x100000005ull},
      {"back to the start", 0, true, 0, FILE_BEGIN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, as the call writes the new high half back through the pointer. After a failure it
    // must still hold the row's own value, as with -1 in the row that goes before the start.
    LONG high = c.high;
    SetLastError(77);
    EXPECT_EQ(SetFilePointer(file, c.low, c.withHigh ? &high : nullptr, c.method), c.result);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (c.withHigh) {
      EXPECT_EQ(high, c.highAfter);
    }
    // The position is read with a high part because a query without one is refused past 4 GiB, as
    // the third row shows.
    LONG positionHigh = 0;
    const DWORD positionLow = SetFilePointer(file, 0, &positionHigh, FILE_CURRENT);
    // The cast to DWORD comes before the widening, so a high half with its top bit set would not
    // be sign-extended into the upper bits.
    EXPECT_EQ((std::uint64_t{static_cast<DWORD>(positionHigh)} << 32) | positionLow, c.position);
  }
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, FileTimesAndAttributes) {
  const auto host = folder_.WriteFile("Data/t.txt", "abc");
  // The first entry is the access time and the second the modification time. They differ by half a
  // second, so returning the wrong one would fail the check below.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  HANDLE file = CreateFileW(Win("data/T.TXT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{};
  // The two null pointers skip the creation and access times. The expected write time is
  // 1,700,000,000 s times 10,000,000 ticks, plus the 5,000,000 ticks of the half second, plus the
  // distance between the 1601 and 1970 epochs.
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
  // 2023-11-14 22:13:20.5 UTC in 100-ns ticks since 1601.
  EXPECT_EQ((std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime,
            116444736000000000ull + 17000000000000000ull + 5000000ull);
  CloseHandle(file);

  EXPECT_EQ(GetFileAttributesW(Win("DATA").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(standin::core::WideToUtf8(Win("Data/T.txt")).c_str()), FILE_ATTRIBUTE_ARCHIVE);
  // Takes away all write bits on the host; the read-only attribute must then appear beside the
  // archive one.
  chmod(host.c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(Win("Data/t.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesW(Win("Data/none.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A file reported read-only is read but never written, replaced or deleted,
// also when the tests run as root.
TEST_F(FileTest, ReadOnlyFilesRefuseWritesAndDeletion) {
  const auto host = folder_.WriteFile("Data/ro.txt", "keep");
  chmod(host.c_str(), 0444);
  ASSERT_EQ(GetFileAttributesW(Win("Data/ro.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  struct Case {
    DWORD access;
    DWORD disposition;
    bool opens;
  };
  // CREATE_ALWAYS is refused even for reading, because it would empty the file. OPEN_ALWAYS for
  // reading goes through, since the file exists and nothing about it would change.
  const Case cases[] = {
      {GENERIC_READ, OPEN_EXISTING, true},
      {GENERIC_READ, OPEN_ALWAYS, true},
      {GENERIC_READ, CREATE_ALWAYS, false},
      {GENERIC_WRITE, OPEN_EXISTING, false},
      {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false},
      {GENERIC_WRITE, TRUNCATE_EXISTING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "access " << c.access << " disposition " << c.disposition);
    HANDLE file = CreateFileW(Win("Data/ro.txt").c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
  }
  // On POSIX, deleting a file needs write permission on its folder and not on the file itself. The
  // refusal must therefore come from a check of the file's own read-only state.
  EXPECT_FALSE(DeleteFileW(Win("Data/ro.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(folder_.ReadFile("Data/ro.txt"), "keep");
  // Once writable again, it can be deleted.
  chmod(host.c_str(), 0644);
  EXPECT_TRUE(DeleteFileW(Win("Data/ro.txt").c_str()));
  EXPECT_FALSE(folder_.Exists("Data/ro.txt"));
}

// The steps build on each other: the folder made first receives Save01.sav, is then refused
// removal because it is not empty, and can be removed once that file is deleted.
TEST_F(FileTest, DeletesMovesAndMakesFolders) {
  folder_.WriteFile("Data/Save01.sav", "1");
  folder_.WriteFile("Data/Save02.sav", "2");
  EXPECT_TRUE(CreateDirectoryW(Win("data/Backup").c_str(), nullptr));
  EXPECT_TRUE(folder_.Exists("Data/Backup"));
  EXPECT_FALSE(CreateDirectoryW(Win("DATA/BACKUP").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last folder of a path is made. The missing "No" is not created on the way, so the
  // call reports a missing path.
  EXPECT_FALSE(CreateDirectoryW(Win("Data/No/Deeper").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // Moving onto an existing file fails; into a folder of another case works.
  EXPECT_FALSE(MoveFileW(Win("data/save01.SAV").c_str(), Win("Data/SAVE02.sav").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileW(Win("data/save01.SAV").c_str(), Win("DATA/backup/Save01.sav").c_str()));
  EXPECT_EQ(folder_.ReadFile("Data/Backup/Save01.sav"), "1");
  // A rename that changes only the case takes the new spelling.
  EXPECT_TRUE(MoveFileA(standin::core::WideToUtf8(Win("Data/Save02.sav")).c_str(),
                        standin::core::WideToUtf8(Win("Data/SAVE02.SAV")).c_str()));
  // Looks for both spellings, since a lookup that ignores case could take the target for the
  // source file and either refuse the rename as "already exists" or leave the old name.
  EXPECT_TRUE(folder_.Exists("Data/SAVE02.SAV"));
  EXPECT_FALSE(folder_.Exists("Data/Save02.sav"));
  EXPECT_FALSE(MoveFileW(Win("Data/gone.sav").c_str(), Win("Data/x.sav").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_FALSE(RemoveDirectoryW(Win("Data/Backup").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Deleting a folder as a file is denied, not reported as missing, and the save inside is still
  // there for the next step.
  EXPECT_FALSE(DeleteFileW(Win("Data/Backup").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(Win("data/backup/SAVE01.SAV").c_str()));
  EXPECT_FALSE(DeleteFileW(Win("data/backup/SAVE01.SAV").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryA(standin::core::WideToUtf8(Win("DATA/BACKUP")).c_str()));
  EXPECT_FALSE(folder_.Exists("Data/Backup"));
}

// Replacing needs the flag, and even with it a read-only file or a folder at the target is denied.
// Each refusal must leave the source and the target as they were.
TEST_F(FileTest, MoveWithReplaceTakesOnlyWritableFiles) {
  struct Case {
    const char* name;
    // Also picks the setup: "folder" makes a folder, "readonly" a file without write permission,
    // and other text a plain file. The file's content is "old" in either case, so this string is
    // not what gets written.
    const char* target;  // what stands at the target before the move
    DWORD flags;
    bool moves;
    DWORD error;
  };
  const Case cases[] = {
      {"no target", nullptr, MOVEFILE_REPLACE_EXISTING, true, 0},
      {"file, no replace flag", "old", 0, false, ERROR_ALREADY_EXISTS},
      {"file replaced", "old", MOVEFILE_REPLACE_EXISTING, true, 0},
      {"file replaced, written through", "old", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, true, 0},
      {"read-only file", "readonly", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED},
      {"folder", "folder", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED},
      {"unknown flag", "old", MOVEFILE_REPLACE_EXISTING | 0x4, false, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses remove_all because the previous row may have left a file, a folder or nothing at this
    // name.
    std::filesystem::remove_all(folder_.Path("Data/target.dat"));
    folder_.WriteFile("Data/source.tmp", "new");
    if (c.target != nullptr && std::string_view(c.target) == "folder") {
      folder_.MakeFolder("Data/target.dat");
    } else if (c.target != nullptr) {
      const auto host = folder_.WriteFile("Data/target.dat", "old");
      if (std::string_view(c.target) == "readonly") chmod(host.c_str(), 0444);
    }
    SetLastError(0);
    // Letter case differs from the files' on purpose.
    EXPECT_EQ(MoveFileExW(Win("DATA/SOURCE.TMP").c_str(), Win("data/TARGET.dat").c_str(), c.flags) != FALSE,
              c.moves);
    if (c.moves) {
      EXPECT_FALSE(folder_.Exists("Data/source.tmp"));
      // A replaced file keeps the spelling already on disk, target.dat. Where nothing stood at the
      // target, the new name takes the caller's spelling, TARGET.dat.
      EXPECT_EQ(folder_.ReadFile(c.target != nullptr ? "Data/target.dat" : "Data/TARGET.dat"), "new");
    } else {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(folder_.ReadFile("Data/source.tmp"), "new");
      if (c.target != nullptr && std::string_view(c.target) != "folder") {
        EXPECT_EQ(folder_.ReadFile("Data/target.dat"), "old");
      }
      std::filesystem::remove(folder_.Path("Data/source.tmp"));
    }
    // The row without a target leaves its file under the caller's spelling, which the removal at
    // the top of the loop does not cover.
    std::filesystem::remove_all(folder_.Path("Data/TARGET.dat"));
  }
}

// The end of a file moves to the pointer, both ways.
TEST_F(FileTest, SetEndOfFileCutsAndGrowsAtThePointer) {
  folder_.WriteFile("Data/f.bin", "abcdef");
  HANDLE file = CreateFileW(Win("Data/f.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Pointer 2 cuts "abcdef" to "ab". Pointer 4, set below, then grows it to four bytes, and the
  // two new ones must read as zeros and not as the old "cd".
  SetFilePointer(file, 2, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 2u);
  SetFilePointer(file, 4, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  // The length is given explicitly; without it the string would end at the first zero byte and
  // compare as "ab".
  EXPECT_EQ(folder_.ReadFile("Data/f.bin"), std::string("ab\0\0", 4));
  file = CreateFileW(Win("Data/f.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_FALSE(SetEndOfFile(file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(file);
}

// The test hooks' faults: a full disk (only growth takes room), a folder
// that takes no new entry, a refused rename and a rename across file
// systems, which only a move that allows copying gets past, by a copy that
// replaces the target whole or not at all.
TEST_F(FileTest, InjectedFaultsFailAsTheRealOnes) {
  // Clears the faults when the test ends, also when a failed ASSERT returns early. They are set
  // through free functions and not through the fixture, so they could otherwise reach the tests
  // that follow.
  struct Reset {
    ~Reset() { ClearFileFaultsForTests(); }
  } reset;
  folder_.WriteFile("Data/old.bin", "0123456789");
  HANDLE file = CreateFileW(Win("Data/old.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetWriteFileBudgetForTests(3);
  DWORD wrote = 0;
  // Eight bytes over old ones are free; of the five beyond the end three fit.
  SetFilePointer(file, 2, nullptr, FILE_BEGIN);
  EXPECT_FALSE(WriteFile(file, "ABCDEFGHIJKLM", 13, &wrote, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // The failed write still reports what it stored: eight bytes over old ones at positions 2 to 9
  // and three new ones, 11 in all. The file is now 13 bytes long and the budget is used up.
  EXPECT_EQ(wrote, 11u);
  // With no room left, an empty write and the overwrite of the first two bytes below still
  // succeed, as neither makes the file longer. SetEndOfFile at 20 would need seven more bytes and
  // fails.
  EXPECT_TRUE(WriteFile(file, "", 0, &wrote, nullptr));
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(WriteFile(file, "ab", 2, &wrote, nullptr));
  SetFilePointer(file, 20, nullptr, FILE_BEGIN);
  EXPECT_FALSE(SetEndOfFile(file));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  CloseHandle(file);
  EXPECT_EQ(folder_.ReadFile("Data/old.bin"), "abABCDEFGHIJK");
  ClearWriteFileBudgetForTests();

  SetFileFaultForTests(FileFault::kRefuseCreate, true);
  // These three dispositions would each add an entry to the folder when the name is free, and so
  // does CreateDirectoryW below. All are refused as denied.
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS}) {
    EXPECT_EQ(CreateFileW(Win("Data/new.bin").c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(CreateDirectoryW(Win("Data/Sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  file = CreateFileW(Win("Data/old.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);  // an existing file still opens
  EXPECT_TRUE(WriteFile(file, "old", 3, &wrote, nullptr));
  CloseHandle(file);
  SetFileFaultForTests(FileFault::kRefuseCreate, false);

  folder_.WriteFile("Data/new.bin", "new bytes");
  SetFileFaultForTests(FileFault::kRefuseRename, true);
  EXPECT_FALSE(MoveFileExW(Win("Data/new.bin").c_str(), Win("Data/old.bin").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused rename gives an ordinary denial, with no fallback to copying. It is cleared here
  // so that the next part meets only the fault of a rename across file systems.
  ClearFileFaultsForTests();

  SetFileFaultForTests(FileFault::kRenameAcrossDevices, true);
  EXPECT_FALSE(MoveFileExW(Win("Data/new.bin").c_str(), Win("Data/old.bin").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  // Copying needs room for the whole file, and a folder in the target's
  // place that takes a new file.
  constexpr DWORD kCopy = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
  // Five bytes of room are too few for the nine of "new bytes", so the copy has to fail part-way
  // and the target must not show any of it.
  SetWriteFileBudgetForTests(5);
  EXPECT_FALSE(MoveFileExW(Win("Data/new.bin").c_str(), Win("Data/old.bin").c_str(), kCopy));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  ClearWriteFileBudgetForTests();
  // The target exists, yet refusing new entries still stops the move. The copy is thus first made
  // as a separate file in the target's folder and does not write into the old one.
  SetFileFaultForTests(FileFault::kRefuseCreate, true);
  EXPECT_FALSE(MoveFileExW(Win("Data/new.bin").c_str(), Win("Data/old.bin").c_str(), kCopy));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetFileFaultForTests(FileFault::kRefuseCreate, false);
  EXPECT_EQ(folder_.ReadFile("Data/old.bin"), "old");
  EXPECT_EQ(folder_.ReadFile("Data/new.bin"), "new bytes");
  // Exactly old.bin and new.bin remain, so the failed copies left no partial file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path("Data")), {}), 2);

  folder_.MakeFolder("Data/Folder");
  // The permission to copy covers files only: a folder is not copied across file systems, even
  // with the flag, and the error stays that of the refused rename.
  EXPECT_FALSE(MoveFileExW(Win("Data/Folder").c_str(), Win("Data/Moved").c_str(), kCopy));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  // An uncommon mode, so that the check below can tell a copy that carries the source's
  // permissions over from one that takes the defaults or the old target's.
  chmod(folder_.Path("Data/new.bin").c_str(), 0640);
  EXPECT_TRUE(MoveFileExW(Win("Data/new.bin").c_str(), Win("Data/old.bin").c_str(), kCopy | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(folder_.ReadFile("Data/old.bin"), "new bytes");
  EXPECT_FALSE(folder_.Exists("Data/new.bin"));
  struct stat st {};
  ASSERT_EQ(stat(folder_.Path("Data/old.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The two entries are now old.bin and Folder: the source is gone, and neither a temporary file
  // nor "Moved" was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path("Data")), {}), 2);
}

// Links carry the reparse-point bit beside what they lead to, so a walk
// over a folder can leave them alone; removing a folder link removes the
// link and keeps what it leads to.
TEST_F(FileTest, LinksAreMarkedAndRemovedAsLinks) {
  folder_.WriteFile("Outside/keep.txt", "k");
  folder_.WriteFile("Data/plain.txt", "p");
  std::filesystem::create_directory_symlink(folder_.Path("Outside"), folder_.Path("Data/FolderLink"));
  std::filesystem::create_symlink(folder_.Path("Outside/keep.txt"), folder_.Path("Data/fileLink.txt"));
  EXPECT_EQ(GetFileAttributesW(Win("Data/folderlink").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(Win("Data/FILELINK.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(Win("Data/plain.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
  WIN32_FIND_DATAW data{};
  // Searches for the link by its exact name, without a wildcard. The entry found must describe the
  // link itself, with the same two bits that GetFileAttributesW gives.
  HANDLE find = FindFirstFileW(Win("Data/FolderLink").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  FindClose(find);

  // The folder behind the link is not empty, so a removal that followed the link would fail.
  // Success here, together with keep.txt at the end, shows that only the link went.
  EXPECT_TRUE(RemoveDirectoryW(Win("Data/FolderLink").c_str()));
  EXPECT_FALSE(folder_.Exists("Data/FolderLink"));
  EXPECT_TRUE(DeleteFileW(Win("Data/fileLink.txt").c_str()));
  EXPECT_FALSE(folder_.Exists("Data/fileLink.txt"));
  EXPECT_EQ(folder_.ReadFile("Outside/keep.txt"), "k");
}

TEST_F(FileTest, FinalPathFollowsLinksAndNamesTheZDrive) {
  folder_.WriteFile("Data/Real/file.txt", "x");
  std::filesystem::create_directory_symlink(folder_.Path("Data/Real"), folder_.Path("Data/Link"));
  // The root is a real folder (no link on the way), so its path is final.
  const std::u16string expectedFolder = u"\\\\?\\" + Win("Data/Real");
  const std::u16string expectedFile = expectedFolder + u"\\file.txt";

  // A query handle (no access asked) of a file reached through a link.
  HANDLE file = CreateFileW(Win("data/LINK/File.TXT").c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Filled with a marker, so that a write into the too small buffer would show.
  char16_t small[4] = {u'#', u'#', u'#', u'#'};
  // Too small: the size needed, terminator included, and nothing written.
  EXPECT_EQ(GetFinalPathNameByHandleW(file, small, 4, 0), expectedFile.size() + 1);
  EXPECT_EQ(small[0], u'#');
  std::u16string path(expectedFile.size() + 1, u'\0');
  // On success the length leaves out the terminator, while the too small call above counts it. A
  // caller can thus compare the result with its buffer size: a larger value means that nothing was
  // written.
  EXPECT_EQ(GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0), expectedFile.size());
  // The buffer is one unit longer than the text, so the comparison goes through c_str(), which
  // stops at the terminator.
  EXPECT_EQ(path.c_str(), expectedFile);
  EXPECT_EQ(GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0x4), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // It names the file and nothing more: no reads, no writes, no flush.
  char byte = 0;
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(file, &byte, 1, &count, nullptr));
  EXPECT_FALSE(FlushFileBuffers(file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(file);

  // Folders open only for queries, and only with backup semantics.
  EXPECT_EQ(CreateFileW(Win("Data/Link").c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileW(Win("Data/Link").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr),
            INVALID_HANDLE_VALUE);
  // The same link opens once no access is asked and backup semantics are given. The handle stands
  // for the folder behind the link, as the path read from it shows.
  HANDLE folder = CreateFileW(Win("Data/Link").c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  path.assign(300, u'\0');
  const DWORD length = GetFinalPathNameByHandleW(folder, path.data(), 300, 0);
  path.resize(length);
  EXPECT_EQ(path, expectedFolder);
  CloseHandle(folder);

  // A handle opened for writing can be flushed, so the denial above comes from the query handle's
  // missing access. After the close the same call reports an invalid handle.
  HANDLE written = CreateFileW(Win("Data/new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(written, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileBuffers(written));
  CloseHandle(written);
  EXPECT_FALSE(FlushFileBuffers(written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The folder is set as "DATA" but must be reported as "Data", its spelling on disk. The current
// directory belongs to the whole process, so each step starts from the one set last.
TEST_F(FileTest, CurrentDirectoryIsReportedAsAZPath) {
  EXPECT_TRUE(SetCurrentDirectoryW(Win("DATA").c_str()));
  const std::u16string expected = Win("Data");
  char16_t buffer[1024];
  EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  // Too small: the size needed including the terminator, nothing written.
  buffer[0] = u'#';
  // The size passed equals the text's length, one short of what the terminator needs. This is the
  // largest buffer that must still be refused.
  EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
  EXPECT_EQ(buffer[0], u'#');
  char narrow[1024];
  EXPECT_EQ(GetCurrentDirectoryA(1024, narrow), expected.size());
  EXPECT_EQ(standin::core::Utf8ToWide(narrow), expected);

  // A relative path is taken from the current directory, here from Data up to the fixture's root.
  EXPECT_TRUE(SetCurrentDirectoryA(".."));
  EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), folder_.WindowsPath().size());
  EXPECT_TRUE(SetCurrentDirectoryW(u"Z:\\"));
  // The root of the drive keeps its trailing backslash, which makes three characters, while the
  // other folders are reported without one.
  EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), 3u);
  EXPECT_EQ(std::u16string(buffer), u"Z:\\");

  folder_.WriteFile("plain.txt", "");
  // An existing file gives ERROR_DIRECTORY and a missing name ERROR_FILE_NOT_FOUND, so the two
  // failures can be told apart.
  EXPECT_FALSE(SetCurrentDirectoryW(Win("plain.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryW(Win("nowhere").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, TempPathAndTempFileNames) {
  char16_t path[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, path);
  ASSERT_GT(length, 3u);
  EXPECT_EQ(std::u16string_view(path, 2), u"Z:");
  // The path ends in a separator, so a caller can append a file name directly. The too small call
  // below returns the length plus one for the terminator.
  EXPECT_EQ(path[length - 1], u'\\');
  EXPECT_EQ(GetTempPathW(2, path), length + 1);

  char16_t name[MAX_PATH];
  // A given number only makes the name.
  EXPECT_EQ(GetTempFileNameW(Win("Data").c_str(), u"tmpx", 0x1A2B, name), 0x1A2Bu);
  // Only the first three characters of the prefix are used, so "tmpx" becomes "tmp", and the
  // number is written in hexadecimal: 0x1A2B gives "1A2B".
  EXPECT_EQ(std::u16string(name), Win("Data") + u"\\tmp1A2B.tmp");
  EXPECT_FALSE(folder_.Exists("Data/tmp1A2B.tmp"));

  // Number 0: a new empty file with a free number is created.
  const UINT first = GetTempFileNameW((Win("Data") + u"\\").c_str(), u"sv", 0, name);
  ASSERT_NE(first, 0u);
  // Copied, as the second call below writes into the same buffer.
  const std::u16string firstName = name;
  // The last ten characters are two of prefix, four of number and four of ".tmp". The four digits
  // are taken from the name itself, so the check fixes the shape of the name and leaves the number
  // free.
  EXPECT_EQ(firstName.substr(firstName.size() - 10), u"sv" + std::u16string(name + firstName.size() - 8, 4) + u".tmp");
  EXPECT_EQ(GetFileAttributesW(firstName.c_str()), FILE_ATTRIBUTE_ARCHIVE);
  // The first file still exists, so its number is taken and the search has to settle on another
  // one.
  const UINT second = GetTempFileNameW(Win("Data").c_str(), u"sv", 0, name);
  EXPECT_NE(second, 0u);
  EXPECT_NE(std::u16string(name), firstName);

  char narrow[MAX_PATH];
  // With number 0 the file must really be created, so a missing folder fails the call, with
  // ERROR_DIRECTORY and a result of 0.
  EXPECT_EQ(GetTempFileNameA(standin::core::WideToUtf8(Win("Missing")).c_str(), "x", 0, narrow), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

}  // namespace
