// Archives opened over a memory image, in place and as a copy: every file of
// every folder is found and read. Opening in place decodes the image where
// it lies, so after closing (or a refused open) the caller's bytes must be
// exactly what they were.
#include <cstring>
#include <vector>

#include "DxArchive_.h"
#include "FuzzSupport.h"

using namespace GameLib;

namespace {

// Reads every file below `dir`, one level at a time; stored sizes up to
// 1 MiB are read in full.
void ReadTree(ArchiveRecord* record, const ArchiveDirEntry* dir, int depth) {
  if (dir == nullptr || depth > 16) return;
  std::uint64_t count = 0;
  const ArchiveFileEntry* entries = Archive_GetDirEntries(record, dir, &count);
  if (entries == nullptr) return;
  for (std::uint64_t i = 0; i < count && i < 256; ++i) {
    const ArchiveFileEntry* entry = &entries[i];
    const ArchiveDirEntry* child = Archive_GetEntryDir(record, entry);
    if (child != nullptr) {
      if (child != dir) ReadTree(record, child, depth + 1);
      continue;
    }
    Archive_GetEntryName(record, entry);
    if (entry->DataSize > (1u << 20)) continue;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entry->DataSize) + 1);
    const std::int64_t got = Archive_ReadFileData(record, entry, dir, out.data(), entry->DataSize);
    fuzzsupport::Check(got == -1 || got == static_cast<std::int64_t>(entry->DataSize),
                       "a file read gives its decoded size or fails");
  }
}

void Walk(ArchiveRecord* record) {
  ReadTree(record, record->CurrentDir, 0);
  for (const char* path : {"Data/BasicData/Game.dat", "a/b/c.txt", "..", "A/../B"}) {
    const ArchiveDirEntry* dir = nullptr;
    Archive_FindFile(record, path, &dir);
  }
  // Listings with each kind of wildcard: any run, a run stopping before the
  // last dot, single characters and a dot that may end the name.
  for (const char* pattern : {"*", "*.*", "?", "*.", "?*.?*", "A*B?C", "**?", "DATA/*.DAT"}) {
    FileInfoW info;
    ArchiveFindRecord* find = Archive_FindFirst(record, pattern, &info);
    if (find != nullptr) {
      for (int i = 0; i < 64 && Archive_FindNextEntry(find, &info) == 0; ++i) {
      }
      Archive_FindClose(find);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const int copy : {0, 1}) {
    std::vector<std::uint8_t> image(data, data + size);
    ArchiveRecord record;
    Archive_InitRecord(&record);
    if (Archive_OpenFromMemory(&record, image.data(), image.size(), copy, 0, nullptr, nullptr) == 0) {
      Walk(&record);
      Archive_Close(&record);
    }
    fuzzsupport::Check(size == 0 || std::memcmp(image.data(), data, size) == 0,
                       "the caller's image is restored byte for byte");
  }
  return 0;
}
