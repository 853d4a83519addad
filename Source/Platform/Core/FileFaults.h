// Test hooks of the stand-in's file layer (Files.cpp): the failures of a
// real disk and folder (a disk that fills up, a folder that takes no new
// entry, a rename refused or crossing file systems), made on demand so that
// tests drive a program's write paths into their failure cases without
// mounts or special file systems. Every setting holds for the whole process
// until it is cleared.
#pragma once

#include <cstdint>

namespace standin {

// The disk has room for `bytesAllowed` more bytes. Only bytes that make a
// file longer take room (bytes written over a file's existing bytes take
// none, as on a disk that allocates in place); room freed by shortening or
// deleting a file is not given back. A write that does not fit writes what
// fits, reports the count written and fails with ERROR_DISK_FULL; so does a
// file copied by a move across file systems.
void SetWriteFileBudgetForTests(std::int64_t bytesAllowed);
// The disk has room again.
void ClearWriteFileBudgetForTests();

enum class FileFault : unsigned {
  // No new file or folder can be made (CreateFile with a disposition that
  // would create one, CreateDirectory): ERROR_ACCESS_DENIED, as in a folder
  // the user cannot write. Existing files still open, are written and
  // deleted.
  kRefuseCreate = 1u << 0,
  // Every move or rename fails with ERROR_ACCESS_DENIED.
  kRefuseRename = 1u << 1,
  // Every move meets its target on another file system: the rename fails as
  // the host fails it there, and only a move that allows a copy goes
  // through (by copying).
  kRenameAcrossDevices = 1u << 2,
};

void SetFileFaultForTests(FileFault fault, bool on);
// Clears every fault and the disk's limit.
void ClearFileFaultsForTests();

}  // namespace standin
