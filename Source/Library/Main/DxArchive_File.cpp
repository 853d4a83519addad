/*
 * Reads byte ranges of archive files through the plain read-only file table. Opening seeks to the
 * end to learn the size, and ranged reads are checked against that size and then seek for
 * themselves, so they don't depend on earlier calls. Archive_ReadXor instead works on a caller's
 * stream at its current position.
 */
#include "DxArchive_File.h"

#include "DxArchive_Decode.h"
#include "DxMemory.h"
#include "DxThread.h"

namespace GameLib {

// A stream of the plain read-only file table and the file's size.
struct ArchiveFile {
  FileStreamHandle Stream;
  std::uint64_t Size;
};

ArchiveFile* ArchiveFile_Open(const char16_t* path) {
  if (path == nullptr) return nullptr;
  // No cache and no access thread: archive reads are whole ranges.
  const FileStreamHandle stream = ReadOnlyFile_Open(path, 0, 0, 0);
  if (stream == nullptr) return nullptr;
  auto* file = static_cast<ArchiveFile*>(DXALLOC(sizeof(ArchiveFile)));
  // The stream is closed on either failure, so nothing stays open when null is returned.
  if (file == nullptr || ReadOnlyFile_Seek(stream, 0, kStreamSeekEnd) != 0) {
    if (file != nullptr) DXFREE(file);
    ReadOnlyFile_Close(stream);
    return nullptr;
  }
  file->Stream = stream;
  file->Size = static_cast<std::uint64_t>(ReadOnlyFile_Tell(stream));
  return file;
}

std::uint64_t ArchiveFile_Size(const ArchiveFile* file) { return file == nullptr ? 0 : file->Size; }

int ArchiveFile_ReadAt(ArchiveFile* file, std::uint64_t position, void* buffer, std::uint64_t size) {
  // Testing position first keeps the subtraction from wrapping, where position + size could
  // overflow.
  if (file == nullptr || position > file->Size || size > file->Size - position) return -1;
  if (size == 0) return 0;
  if (ReadOnlyFile_Seek(file->Stream, static_cast<std::int64_t>(position), kStreamSeekSet) != 0) return -1;
  const std::size_t got = ReadOnlyFile_Read(buffer, 1, static_cast<std::size_t>(size), file->Stream);
  return got == size ? 0 : -1;
}

int ArchiveFile_Close(ArchiveFile* file) {
  if (file == nullptr) return -1;
  ReadOnlyFile_Close(file->Stream);
  DXFREE(file);
  return 0;
}

std::uint64_t Archive_ReadXor(void* destination, std::uint64_t length, FileStreamHandle stream,
                              const std::uint8_t* key, std::uint64_t keyIndex) {
  if (stream == nullptr || destination == nullptr) return 0;
  const std::size_t read = ReadOnlyFile_Read(destination, 1, static_cast<std::size_t>(length), stream);
  while (ReadOnlyFile_IdleCheck(stream) == 0) Thread_Sleep(1);
  // Only the bytes actually read are XORed, so the rest of the buffer stays untouched after a
  // short read.
  if (key != nullptr) Archive_XorKey(destination, read, keyIndex, key);
  return read;
}

}  // namespace GameLib
