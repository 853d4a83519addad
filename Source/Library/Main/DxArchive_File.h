// Plain read-only access to an archive file, the one place where the archive
// reader touches the file system. It opens the file through the system's
// file calls (never through the installed stream table, so archives are not
// looked up inside archives) and reads exact byte ranges at given positions.
#pragma once

#include <cstdint>

namespace GameLib {

struct ArchiveFile;

// Opens an existing file for reading; null when it cannot be opened.
ArchiveFile* ArchiveFile_Open(const char16_t* path);
// The file's size in bytes, taken at open.
std::uint64_t ArchiveFile_Size(const ArchiveFile* file);
// Reads exactly `size` bytes from `position`: 0, or -1 when the range is not
// inside the file or the system read comes up short.
int ArchiveFile_ReadAt(ArchiveFile* file, std::uint64_t position, void* buffer, std::uint64_t size);
// Closes the file and frees the record; 0, or -1 for null.
int ArchiveFile_Close(ArchiveFile* file);

}  // namespace GameLib
