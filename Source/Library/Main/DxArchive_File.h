// Plain read-only access to archive files: the archive reader opens them
// through the plain read-only file table, not the installed stream table, so
// a lookup can never recurse into another archive; there is no cache and no
// access thread, and reads take exact byte ranges at given positions.
#pragma once

#include <cstdint>

#include "DxFile.h"

namespace GameLib {

struct ArchiveFile;

// Opens an existing file for reading; null when it cannot be opened.
ArchiveFile* ArchiveFile_Open(const char16_t* path);
// The file's size in bytes, taken at open.
std::uint64_t ArchiveFile_Size(const ArchiveFile* file);
// Reads exactly `size` bytes from `position`: 0, or -1 when the range is not
// inside the file or the read comes up short.
int ArchiveFile_ReadAt(ArchiveFile* file, std::uint64_t position, void* buffer, std::uint64_t size);
// Closes the file and frees the record; 0, or -1 for null.
int ArchiveFile_Close(ArchiveFile* file);

// Reads `length` bytes from a stream of the plain read-only table at its
// position (first sleeping 1 ms at a time while the stream is busy), then XORs them
// from `keyIndex` unless `key` is null. Returns the bytes read.
std::uint64_t Archive_ReadXor(void* destination, std::uint64_t length, FileStreamHandle stream,
                              const std::uint8_t* key, std::uint64_t keyIndex);

}  // namespace GameLib
