#include "DxArchive_Stream.h"

#include <cstring>
#include <mutex>

#include "DxArchive_File.h"
#include "DxChar.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxThread.h"

namespace GameLib {

namespace {

constexpr int kExtensionUnits = 64;
constexpr std::size_t kFullPathUnits = 1536;    // 3072 bytes
constexpr std::size_t kArchiveNameUnits = 520;  // 1040 bytes
constexpr std::size_t kInnerPathBytes = 1536;

struct ArchiveTableEntry {
  int RefCount;
  ArchiveRecord Record;
  char16_t Path[kArchiveNameUnits];
};

// A file being read inside an archive.
struct ArchiveStream {
  ArchiveRecord* Archive;
  const ArchiveFileEntry* Entry;
  const ArchiveDirEntry* Dir;
  std::uint8_t* Decoded;  // compressed files: the whole decoded data
  ArchiveFile* Own;       // stored-plain files of file archives: own stream
  std::uint8_t NotKeyed;
  std::uint8_t Key[ArchiveKeyBytes];
  int End;
  std::uint64_t Position;
  int ThreadFlag;
  // With the thread flag in a file archive: an own stream of the plain table
  // that reads in the background, and the read under way: 1 the stored data
  // of a compressed file (into Work, decoded once complete), 2 a read of
  // stored-plain bytes (XORed once complete).
  FileStreamHandle Threaded;
  std::uint8_t* Work;
  int Pending;
  std::uint8_t* PendingDestination;
  std::uint64_t PendingSize;
  std::uint64_t PendingKeyIndex;
  int Failed;  // the background data could not be decoded: reads give nothing
};

struct ArchiveOpenFile {
  int InArchive;
  FileStreamHandle Plain;
  int ArchiveIndex;
  ArchiveStream Stream;
};

struct ArchiveFindState {
  int InArchive;
  int ArchiveIndex;
  ArchiveFindRecord* ArchiveFind;  // null once the archive's matches are done
  FileFindHandle PlainFind;
  // With an archive: the loose folder's matches follow the archive's, less
  // the names the archive holds too. The pattern, and the archive's
  // directory of the listing in its code page.
  int LooseStarted;
  char16_t Pattern[kFullPathUnits];
  std::uint8_t InnerDirectory[kInnerPathBytes];
};

struct State {
  char16_t Extension[kExtensionUnits] = {};
  int KeySet = 0;
  char KeyString[ArchiveKeyStringMax + 1] = {};
  int Priority = 0;

  // Files are opened, closed and listed from loader threads and a game's
  // own threads as well as the main one, and the first of them may find the
  // table not started yet. The lock lives as long as the state, made once
  // with it, so that the start, the end and every use of the table take the
  // one lock: a lock made again by each start would let a thread that found
  // the table unstarted remake it while another held it, and both would
  // then take the same open-file slot.
  std::recursive_mutex Lock;
  int Initialized = 0;
  ArchiveTableEntry* Archives[kArchiveTableSlots] = {};
  int ArchiveCount = 0;
  char16_t CachePath[kFullPathUnits] = {};
  std::size_t CachePrefixBytes = 0;
  int CacheIndex = -1;
  ArchiveOpenFile* Files[kArchiveOpenFileSlots] = {};
  int FileCount = 0;
};

State& S() {
  static State* state = new State;
  return *state;
}

using LockGuard = std::lock_guard<std::recursive_mutex>;

int StartLocked() {
  if (S().Initialized != 0) return -1;
  S().Initialized = 1;
  CloseUnusedArchives(0);
  return 0;
}

// Under the lock: starts the table when no start came first.
void EnsureInitialized() {
  if (S().Initialized == 0) StartLocked();
}

std::size_t Units(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Archive names compare as the file system compares them, without regard to
// letter case: a name built from an upper-cased path and the extension as set
// must find the archive pre-loaded under the file's own spelling.
bool SameName(const char16_t* a, const char16_t* b) {
  std::size_t i = 0;
  for (; a[i] != 0 && FoldAscii(a[i]) == FoldAscii(b[i]); ++i) {
  }
  return FoldAscii(a[i]) == FoldAscii(b[i]);
}

void CopyText(char16_t* destination, std::size_t units, const char16_t* source) {
  std::size_t i = 0;
  for (; source[i] != 0 && i + 1 < units; ++i) destination[i] = source[i];
  destination[i] = 0;
}

void UpperAscii(char16_t* text) {
  for (; *text != 0; ++text) *text = FoldAscii(*text);
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

ArchiveOpenFile* FileOf(FileStreamHandle stream) {
  const auto value = reinterpret_cast<std::uintptr_t>(stream);
  if ((value & ~static_cast<std::uintptr_t>(0x0FFFFFFFu)) != kArchiveStreamTag) return nullptr;
  const std::uintptr_t index = value & 0x0FFFFFFFu;
  if (index >= static_cast<std::uintptr_t>(kArchiveOpenFileSlots)) return nullptr;
  return S().Files[index];
}

void FreeArchiveEntry(int index) {
  ArchiveTableEntry* entry = S().Archives[index];
  Archive_Close(&entry->Record);
  DXFREE(entry);
  S().Archives[index] = nullptr;
  --S().ArchiveCount;
  if (S().CacheIndex == index) {
    S().CacheIndex = -1;
    S().CachePrefixBytes = 0;
    S().CachePath[0] = 0;
  }
}

void ReleaseReference(int index) {
  if (index < 0 || index >= kArchiveTableSlots || S().Archives[index] == nullptr) return;
  if (S().Archives[index]->RefCount > 0) --S().Archives[index]->RefCount;
}

// ---- Files inside archives -----------------------------------------------------------------

// 1 when no background read is under way; completes one that has ended.
int ArchiveStream_IdleCheck(ArchiveStream* stream) {
  if (stream->ThreadFlag == 0 || stream->Pending == 0) return 1;
  if (ReadOnlyFile_IdleCheck(stream->Threaded) == 0) return 0;
  if (stream->Pending == 1) {
    const std::uint64_t size = stream->Entry->DataSize;
    stream->Decoded = static_cast<std::uint8_t*>(DXALLOC(size == 0 ? 1 : size));
    if (stream->Decoded == nullptr ||
        Archive_DecodeStoredData(stream->Archive, stream->Entry, stream->Dir, stream->Work, stream->Decoded) !=
            static_cast<std::int64_t>(size)) {
      stream->Failed = 1;
    }
    DXFREE(stream->Work);
    stream->Work = nullptr;
  } else if (stream->NotKeyed == 0) {
    Archive_XorKey(stream->PendingDestination, stream->PendingSize, stream->PendingKeyIndex, stream->Key);
  }
  stream->Pending = 0;
  return 1;
}

// Waits for the access thread to finish the background read (on its done
// event), then completes it as the idle check does.
void FinishPending(ArchiveStream* stream) {
  if (stream->ThreadFlag != 0 && stream->Pending != 0) ReadOnlyFile_WaitIdle(stream->Threaded);
  ArchiveStream_IdleCheck(stream);
}

void ArchiveStream_Close(ArchiveStream* stream) {
  FinishPending(stream);
  if (stream->Decoded != nullptr) DXFREE(stream->Decoded);
  if (stream->Work != nullptr) DXFREE(stream->Work);
  if (stream->Own != nullptr) ArchiveFile_Close(stream->Own);
  if (stream->Threaded != nullptr) ReadOnlyFile_Close(stream->Threaded);
  std::memset(stream, 0, sizeof(*stream));
}

// With the thread flag in a file archive: the own background stream, and
// for a compressed file the read of its whole stored data started.
int OpenThreaded(ArchiveStream* stream, bool compressed) {
  ArchiveRecord* archive = stream->Archive;
  stream->Threaded = ReadOnlyFile_Open(archive->Path, 0, 1, 1);
  if (stream->Threaded == nullptr) return -1;
  if (!compressed) return 0;
  const std::int64_t stored = Archive_GetStoredSize(archive, stream->Entry);
  if (stored < 0 || static_cast<std::uint64_t>(stored) > 0xFFFFFF00u) return -1;
  stream->Work = static_cast<std::uint8_t*>(DXALLOC(stored == 0 ? 1 : static_cast<std::size_t>(stored)));
  if (stream->Work == nullptr) return -1;
  ReadOnlyFile_Seek(stream->Threaded, static_cast<std::int64_t>(archive->Header.DataStart + stream->Entry->DataOffset),
                    kStreamSeekSet);
  if (ReadOnlyFile_Read(stream->Work, 1, static_cast<std::size_t>(stored), stream->Threaded) !=
      static_cast<std::size_t>(stored)) {
    return -1;
  }
  stream->Pending = 1;
  return 0;
}

int ArchiveStream_Open(ArchiveStream* stream, ArchiveRecord* archive, const void* innerPath, int threadFlag) {
  Archive_CheckIdle(archive);
  std::memset(stream, 0, sizeof(*stream));
  stream->ThreadFlag = threadFlag;
  const ArchiveDirEntry* dir = nullptr;
  const ArchiveFileEntry* entry = Archive_FindFile(archive, innerPath, &dir);
  if (entry == nullptr) return -1;
  stream->Archive = archive;
  stream->Entry = entry;
  stream->Dir = dir;
  stream->NotKeyed = archive->NotKeyed;
  if (archive->NotKeyed == 0) Archive_MakeFileKey(archive, entry, dir, stream->Key);
  const bool compressed = entry->LZSize != ArchiveNone || entry->HuffmanSize != ArchiveNone;
  if (threadFlag != 0 && archive->FileStream != nullptr) {
    if (OpenThreaded(stream, compressed) != 0) {
      ArchiveStream_Close(stream);
      return -1;
    }
    return 0;
  }
  if (!compressed) {
    if (archive->FileStream != nullptr) {
      stream->Own = ArchiveFile_Open(archive->Path);
      if (stream->Own == nullptr) return -1;
    }
    return 0;
  }
  // Compressed: decoded whole now, so reads and seeks are plain copies.
  stream->Decoded = static_cast<std::uint8_t*>(
      entry->DataSize > 0xFFFFFF00u ? nullptr : DXALLOC(entry->DataSize == 0 ? 1 : entry->DataSize));
  if (stream->Decoded == nullptr ||
      Archive_ReadFileData(archive, entry, dir, stream->Decoded, entry->DataSize) != static_cast<std::int64_t>(entry->DataSize)) {
    ArchiveStream_Close(stream);
    return -1;
  }
  return 0;
}

std::uint64_t ArchiveStream_Read(ArchiveStream* stream, void* destination, std::uint64_t length) {
  FinishPending(stream);
  const std::uint64_t size = stream->Entry->DataSize;
  if (stream->Failed != 0) return 0;
  if (stream->End != 0) return 0;
  if (stream->Position >= size) {
    stream->End = 1;
    return 0;
  }
  if (length > size - stream->Position) length = size - stream->Position;
  ArchiveRecord* archive = stream->Archive;
  const std::uint64_t stored = archive->Header.DataStart + stream->Entry->DataOffset + stream->Position;
  if (stream->Decoded != nullptr) {
    std::memcpy(destination, stream->Decoded + stream->Position, length);
  } else if (archive->MemoryImage != nullptr) {
    std::memcpy(destination, archive->MemoryImage + stored, length);
    if (archive->KeepEncodedFlag != 0 && stream->NotKeyed == 0) {
      Archive_XorKey(destination, length, size + stream->Position, stream->Key);
    }
  } else if (stream->Threaded != nullptr) {
    // The read goes on in the background; the bytes are XORed when it is
    // found complete.
    if (ReadOnlyFile_Tell(stream->Threaded) != static_cast<std::int64_t>(stored)) {
      ReadOnlyFile_Seek(stream->Threaded, static_cast<std::int64_t>(stored), kStreamSeekSet);
    }
    if (ReadOnlyFile_Read(destination, 1, static_cast<std::size_t>(length), stream->Threaded) != length) return 0;
    stream->Pending = 2;
    stream->PendingDestination = static_cast<std::uint8_t*>(destination);
    stream->PendingSize = length;
    stream->PendingKeyIndex = size + stream->Position;
  } else {
    if (ArchiveFile_ReadAt(stream->Own, stored, destination, length) != 0) return 0;
    if (stream->NotKeyed == 0) Archive_XorKey(destination, length, size + stream->Position, stream->Key);
  }
  stream->End = 0;
  stream->Position += length;
  return length;
}

int ArchiveStream_Seek(ArchiveStream* stream, std::int64_t offset, int origin) {
  // An unknown origin is refused and moves nothing, as for a loose file.
  if (origin != kStreamSeekSet && origin != kStreamSeekCurrent && origin != kStreamSeekEnd) return -1;
  FinishPending(stream);
  const auto size = static_cast<std::int64_t>(stream->Entry->DataSize);
  std::int64_t target = offset;
  if (origin == kStreamSeekCurrent) target = static_cast<std::int64_t>(stream->Position) + offset;
  if (origin == kStreamSeekEnd) target = size + offset;
  if (target < 0) target = 0;
  if (target > size) target = size;
  stream->Position = static_cast<std::uint64_t>(target);
  stream->End = 0;
  return 0;
}

// Archive name for a directory path: the path, a dot and the extension.
void ArchiveNameFor(const char16_t* directory, std::size_t directoryUnits, char16_t* name) {
  const char16_t* extension = S().Extension[0] != 0 ? S().Extension : u"RUD";
  std::size_t n = 0;
  for (; n < directoryUnits && n + 1 < kArchiveNameUnits; ++n) name[n] = directory[n];
  if (n + 1 < kArchiveNameUnits) name[n++] = u'.';
  for (std::size_t i = 0; extension[i] != 0 && n + 1 < kArchiveNameUnits; ++i) name[n++] = extension[i];
  name[n] = 0;
}

int InnerPathOut(int index, const char16_t* rest, void* innerPath, std::size_t innerPathSize) {
  const CharCodeFormat codePage = S().Archives[index]->Record.CodePage;
  if (Char_ConvertString(rest, -1, GetWideCharCodeFormat(), innerPath, innerPathSize, codePage) <= 0) {
    ReleaseReference(index);
    return -1;
  }
  return 0;
}

int CloseSlot(int index) {
  ArchiveOpenFile* file = S().Files[index];
  if (file->InArchive != 0) {
    ReleaseReference(file->ArchiveIndex);
    ArchiveStream_Close(&file->Stream);
  } else if (file->Plain != nullptr && ReadOnlyFile_Close(file->Plain) != 0) {
    return -1;
  }
  DXFREE(file);
  S().Files[index] = nullptr;
  --S().FileCount;
  return 0;
}

const StreamFunctionTable kArchiveTable = {
    ArchiveTable_Open,          ArchiveTable_Close,         ArchiveTable_Tell,
    ArchiveTable_Seek,          ArchiveTable_Read,          ArchiveTable_Eof,
    ArchiveTable_IdleCheck,     ArchiveTable_IsInArchive,   ArchiveTable_SetCurrentDir,
    ArchiveTable_GetCurrentDir, ArchiveTable_GetCurrentDirSized, ArchiveTable_FindFirst,
    ArchiveTable_FindNext,      ArchiveTable_FindClose,
};

}  // namespace

const StreamFunctionTable* GetArchiveStreamFunctionTable() { return &kArchiveTable; }

// ---- Settings -------------------------------------------------------------------------------

// The settings are read by opens on other threads, under the lock.
int SetArchiveExtensionW(const char16_t* extension) {
  LockGuard lock(S().Lock);
  if (extension != nullptr && extension[0] != 0 && Units(extension) < static_cast<std::size_t>(kExtensionUnits)) {
    CopyText(S().Extension, kExtensionUnits, extension);
  } else {
    S().Extension[0] = 0;
  }
  return 0;
}

int SetArchiveExtension(const char* extension) {
  char16_t wide[1024] = {};
  if (extension != nullptr &&
      Char_ConvertString(extension, -1, GetCharCodeFormat(), wide, sizeof(wide), GetWideCharCodeFormat()) <= 0) {
    wide[0] = 0;
  }
  return SetArchiveExtensionW(wide);
}

int SetArchiveKeyString(const char* keyString) {
  LockGuard lock(S().Lock);
  if (keyString == nullptr) {
    S().KeySet = 0;
    return 0;
  }
  std::size_t length = std::strlen(keyString);
  if (length > ArchiveKeyStringMax) length = ArchiveKeyStringMax;
  std::memcpy(S().KeyString, keyString, length);
  S().KeyString[length] = 0;
  S().KeySet = 1;
  return 0;
}

int SetArchivePriority(int priority) {
  LockGuard lock(S().Lock);
  S().Priority = priority;
  return 0;
}

// ---- Start and end --------------------------------------------------------------------------

int InitializeArchives() {
  LockGuard lock(S().Lock);
  return StartLocked();
}

int TerminateArchives() {
  LockGuard lock(S().Lock);
  if (S().Initialized == 0) return -1;
  // Files still open would point into the archives closed below.
  for (int i = 0; i < kArchiveOpenFileSlots; ++i) {
    if (S().Files[i] != nullptr) CloseSlot(i);
  }
  CloseUnusedArchives(1);
  S().Initialized = 0;
  return 0;
}

void ArchiveTable_ResetForTests() {
  TerminateArchives();
  S().Extension[0] = 0;
  S().KeySet = 0;
  S().KeyString[0] = 0;
  S().Priority = 0;
}

// ---- Archive table --------------------------------------------------------------------------

namespace {

// Takes a reference on the open archive at `index`. A request for memory
// finds a file archive that nothing uses (the player reads through the table
// before it pre-loads) loaded into memory in the same slot; with files open
// on it the file archive is shared as it is. -1 when the memory load fails.
int ShareArchiveEntry(int index, int toMemory, int background) {
  ArchiveTableEntry* entry = S().Archives[index];
  if (toMemory != 0 && entry->Record.MemoryImageFlag == 0 && entry->RefCount <= 0) {
    ArchiveRecord loaded;
    Archive_InitRecord(&loaded);
    const char* key = S().KeySet != 0 ? S().KeyString : nullptr;
    if (Archive_OpenFromFileToMemory(&loaded, entry->Path, key, background) != 0) return -1;
    Archive_Close(&entry->Record);
    entry->Record = loaded;
    entry->RefCount = 0;
  }
  ++entry->RefCount;
  return index;
}

}  // namespace

int OpenArchiveEntry(const char16_t* name, int toMemory, int background, int hint) {
  LockGuard lock(S().Lock);
  EnsureInitialized();
  if (hint >= 0 && hint < kArchiveTableSlots && S().Archives[hint] != nullptr &&
      SameName(S().Archives[hint]->Path, name))
    return ShareArchiveEntry(hint, toMemory, background);
  int freeSlot = -1;
  for (int i = 0; i < kArchiveTableSlots; ++i) {
    if (S().Archives[i] == nullptr) {
      if (freeSlot < 0) freeSlot = i;
    } else if (SameName(S().Archives[i]->Path, name)) {
      return ShareArchiveEntry(i, toMemory, background);
    }
  }
  if (S().ArchiveCount >= kArchiveTableSlots) {
    CloseUnusedArchives(0);
    if (S().ArchiveCount >= kArchiveTableSlots) return -1;
    for (freeSlot = 0; S().Archives[freeSlot] != nullptr; ++freeSlot) {
    }
  }
  auto* entry = static_cast<ArchiveTableEntry*>(DXCALLOC(sizeof(ArchiveTableEntry)));
  if (entry == nullptr) return -1;
  Archive_InitRecord(&entry->Record);
  const char* key = S().KeySet != 0 ? S().KeyString : nullptr;
  const int opened = toMemory != 0 ? Archive_OpenFromFileToMemory(&entry->Record, name, key, background)
                                   : Archive_OpenFromFile(&entry->Record, name, key);
  if (opened != 0) {
    DXFREE(entry);
    return -1;
  }
  entry->RefCount = 1;
  CopyText(entry->Path, kArchiveNameUnits, name);
  S().Archives[freeSlot] = entry;
  ++S().ArchiveCount;
  return freeSlot;
}

int CloseUnusedArchives(int all) {
  LockGuard lock(S().Lock);
  int seen = 0;
  for (int i = 0; i < kArchiveTableSlots; ++i) {
    if (S().Archives[i] == nullptr) continue;
    ++seen;
    if (all != 0 || S().Archives[i]->RefCount <= 0) FreeArchiveEntry(i);
  }
  return seen;
}

int FindOpenArchive(const char16_t* name) {
  LockGuard lock(S().Lock);
  for (int i = 0; i < kArchiveTableSlots; ++i) {
    if (S().Archives[i] != nullptr && SameName(S().Archives[i]->Path, name)) return i;
  }
  return -1;
}

int GetOpenArchiveCount() {
  LockGuard lock(S().Lock);
  return S().ArchiveCount;
}

int GetArchiveReferenceCount(int index) {
  LockGuard lock(S().Lock);
  if (index < 0 || index >= kArchiveTableSlots || S().Archives[index] == nullptr) return -1;
  return S().Archives[index]->RefCount;
}

int GetArchiveOpenFileCount() {
  LockGuard lock(S().Lock);
  return S().FileCount;
}

int FindArchiveForPath(const char16_t* path, int* index, void* innerPath, std::size_t innerPathSize) {
  LockGuard lock(S().Lock);
  char16_t full[kFullPathUnits];
  MakeFullPathW(path, full, sizeof(full));
  UpperAscii(full);
  const std::size_t length = Units(full);

  // The last archive found, when the path lies under its directory.
  const std::size_t prefix = S().CachePrefixBytes / sizeof(char16_t);
  if (S().CacheIndex >= 0 && prefix > 0 && prefix < length &&
      std::memcmp(full, S().CachePath, S().CachePrefixBytes) == 0 && IsSeparator(full[prefix])) {
    const int found = OpenArchiveEntry(S().CachePath, 0, 0, S().CacheIndex);
    if (found < 0) return -1;
    *index = found;
    return InnerPathOut(found, full + prefix + 1, innerPath, innerPathSize);
  }

  // Each directory level in turn, outermost first.
  char16_t directory[kFullPathUnits];
  std::size_t dirUnits = 0, at = 0;
  if (length >= 2 && full[0] == u'\\' && full[1] == u'\\') {
    directory[0] = directory[1] = u'\\';
    dirUnits = at = 2;
  }
  for (;;) {
    std::size_t end = at;
    while (end < length && !IsSeparator(full[end])) ++end;
    if (end >= length || end == at) return -1;  // the file name itself, or an empty component
    for (std::size_t i = at; i < end && dirUnits + 1 < kFullPathUnits; ++i) directory[dirUnits++] = full[i];
    char16_t name[kArchiveNameUnits];
    ArchiveNameFor(directory, dirUnits, name);
    const int found = OpenArchiveEntry(name, 0, 0, -1);
    if (found >= 0) {
      CopyText(S().CachePath, kFullPathUnits, name);
      S().CachePrefixBytes = dirUnits * sizeof(char16_t);
      S().CacheIndex = found;
      *index = found;
      return InnerPathOut(found, full + end + 1, innerPath, innerPathSize);
    }
    if (dirUnits + 1 < kFullPathUnits) directory[dirUnits++] = u'\\';
    at = end + 1;
  }
}

// ---- Slot functions -------------------------------------------------------------------------

FileStreamHandle ArchiveTable_Open(const char16_t* path, int cacheFlag, int, int threadReadFlag) {
  if (path == nullptr) return nullptr;
  LockGuard lock(S().Lock);
  EnsureInitialized();
  if (S().FileCount >= kArchiveOpenFileSlots) {
    AddLogTextUTF16(u"同時に開けるファイルの数が限界を超えました\n");
    return nullptr;
  }
  int slot = 0;
  while (S().Files[slot] != nullptr) ++slot;
  auto* file = static_cast<ArchiveOpenFile*>(DXCALLOC(sizeof(ArchiveOpenFile)));
  if (file == nullptr) {
    AddLogTextUTF16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return nullptr;
  }
  auto tryArchive = [&]() {
    int index = -1;
    std::uint8_t inner[kInnerPathBytes];
    if (FindArchiveForPath(path, &index, inner, sizeof(inner)) != 0) return false;
    if (ArchiveStream_Open(&file->Stream, &S().Archives[index]->Record, inner, threadReadFlag) != 0) {
      ReleaseReference(index);
      return false;
    }
    file->InArchive = 1;
    file->ArchiveIndex = index;
    return true;
  };
  auto tryPlain = [&]() {
    file->Plain = ReadOnlyFile_Open(path, cacheFlag, 1, threadReadFlag);
    return file->Plain != nullptr;
  };
  const bool opened = S().Priority == 0 ? (tryArchive() || tryPlain()) : (tryPlain() || tryArchive());
  if (!opened) {
    DXFREE(file);
    return nullptr;
  }
  S().Files[slot] = file;
  ++S().FileCount;
  return reinterpret_cast<FileStreamHandle>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(slot) | kArchiveStreamTag));
}

int ArchiveTable_Close(FileStreamHandle stream) {
  // Looked up under the lock: a slot closed meanwhile by another thread
  // (the same handle closed twice) is refused, not closed again.
  LockGuard lock(S().Lock);
  if (S().Initialized == 0 || FileOf(stream) == nullptr) return -1;
  return CloseSlot(static_cast<int>(reinterpret_cast<std::uintptr_t>(stream) & 0x0FFFFFFFu));
}

std::int64_t ArchiveTable_Tell(FileStreamHandle stream) {
  ArchiveOpenFile* file = FileOf(stream);
  if (file == nullptr) return -1;
  if (file->InArchive == 0) return ReadOnlyFile_Tell(file->Plain);
  FinishPending(&file->Stream);
  return static_cast<std::int64_t>(file->Stream.Position);
}

int ArchiveTable_Seek(FileStreamHandle stream, std::int64_t offset, int origin) {
  ArchiveOpenFile* file = FileOf(stream);
  if (file == nullptr) return -1;
  if (file->InArchive == 0) return ReadOnlyFile_Seek(file->Plain, offset, origin);
  return ArchiveStream_Seek(&file->Stream, offset, origin);
}

std::size_t ArchiveTable_Read(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream) {
  ArchiveOpenFile* file = FileOf(stream);
  if (file == nullptr) return 0;
  if (file->InArchive == 0) return ReadOnlyFile_Read(buffer, elementSize, count, file->Plain);
  if (elementSize == 0) return 0;
  // Whole elements only, as a loose file reads: a short last element stays
  // unread and marks the end, so the same call gives the same bytes and
  // position whether the file lies loose or in an archive.
  ArchiveStream* archived = &file->Stream;
  // Bytes read with no end mark set: the plain read, as cheap as before.
  if (elementSize == 1 && archived->End == 0) {
    return static_cast<std::size_t>(ArchiveStream_Read(archived, buffer, count));
  }
  FinishPending(archived);
  const std::uint64_t size = archived->Entry->DataSize;
  if (archived->Position < size) {
    const std::uint64_t whole = (size - archived->Position) / elementSize;
    if (whole == 0) {
      archived->End = 1;
      return 0;
    }
    if (count > whole) count = static_cast<std::size_t>(whole);
    if (count == 0) return 0;
    // The end mark of a short element neither stops whole ones nor is
    // cleared by them: only a seek clears it, as for a loose file.
    const int endMark = archived->End;
    archived->End = 0;
    const std::uint64_t got = ArchiveStream_Read(archived, buffer, static_cast<std::uint64_t>(count) * elementSize);
    archived->End = endMark;
    return static_cast<std::size_t>(got / elementSize);
  }
  return static_cast<std::size_t>(ArchiveStream_Read(archived, buffer, 0));
}

int ArchiveTable_Eof(FileStreamHandle stream) {
  ArchiveOpenFile* file = FileOf(stream);
  if (file == nullptr) return -1;
  if (file->InArchive == 0) return ReadOnlyFile_Eof(file->Plain);
  FinishPending(&file->Stream);
  return file->Stream.End != 0 ? -1 : 0;
}

int ArchiveTable_IdleCheck(FileStreamHandle stream) {
  ArchiveOpenFile* file = FileOf(stream);
  if (file == nullptr) return -1;
  if (file->InArchive == 0) return ReadOnlyFile_IdleCheck(file->Plain);
  return ArchiveStream_IdleCheck(&file->Stream);
}

int ArchiveTable_IsInArchive(FileStreamHandle stream) {
  ArchiveOpenFile* file = FileOf(stream);
  if (file == nullptr) return -1;
  return file->InArchive;
}

int ArchiveTable_SetCurrentDir(const char16_t* path) {
  ReadOnlyFile_SetCurrentDir(path);
  return 0;
}

int ArchiveTable_GetCurrentDir(char16_t* buffer) {
  ReadOnlyFile_GetCurrentDirSized(buffer, 1024 * sizeof(char16_t));
  return 0;
}

int ArchiveTable_GetCurrentDirSized(char16_t* buffer, std::size_t bufferBytes) {
  ReadOnlyFile_GetCurrentDirSized(buffer, bufferBytes);
  return 0;
}

namespace {

// Whether the archive of a listing holds an entry of the loose folder's
// entry `name` in the listed directory. A name the archive's code page
// cannot hold is not in the archive.
bool ArchiveHoldsName(const ArchiveFindState* find, const char16_t* name) {
  ArchiveRecord* record = &S().Archives[find->ArchiveIndex]->Record;
  const CharCodeFormat codePage = record->CodePage;
  std::uint8_t path[kInnerPathBytes];
  std::size_t at = 0;
  while (find->InnerDirectory[at] != 0 && at + 2 < sizeof(path)) {
    path[at] = find->InnerDirectory[at];
    ++at;
  }
  if (at > 0) path[at++] = '\\';
  if (Char_ConvertString(name, -1, CharFormat_Utf16LE, path + at, sizeof(path) - at, codePage) <= 0) return false;
  char16_t back[kArchiveNameUnits];
  Char_ConvertString(path + at, -1, codePage, back, sizeof(back), CharFormat_Utf16LE);
  if (Char_StrCompare(CharFormat_Utf16LE, back, name) != 0) return false;
  ArchiveFindRecord* held = Archive_FindFirst(record, path, nullptr);
  if (held == nullptr) return false;
  Archive_FindClose(held);
  return true;
}

// The next entry of the loose folder that the archive does not hold too;
// 0, or -1 when there is none.
int NextLooseEntry(ArchiveFindState* find, FileInfoW* info) {
  FileInfoW entry{};
  for (;;) {
    int found = -1;
    if (find->LooseStarted == 0) {
      find->LooseStarted = 1;
      find->PlainFind = ReadOnlyFile_FindFirst(find->Pattern, &entry);
      found = find->PlainFind == -1 ? -1 : 0;
    } else if (find->PlainFind != -1) {
      found = ReadOnlyFile_FindNext(find->PlainFind, &entry);
    }
    if (found != 0) return -1;
    LockGuard lock(S().Lock);
    if (!ArchiveHoldsName(find, entry.Name)) break;
  }
  if (info != nullptr) *info = entry;
  return 0;
}

}  // namespace

FileFindHandle ArchiveTable_FindFirst(const char16_t* pattern, FileInfoW* info) {
  if (pattern == nullptr) return -1;
  // A pattern ending in a separator has no name to match: the folder search
  // finds nothing for it, and a folder packed in an archive must not list
  // itself for it either (the full path drops the separator).
  const std::size_t units = Units(pattern);
  if (units > 0 && IsSeparator(pattern[units - 1])) return -1;
  LockGuard lock(S().Lock);
  EnsureInitialized();
  auto* find = static_cast<ArchiveFindState*>(DXCALLOC(sizeof(ArchiveFindState)));
  if (find == nullptr) return -1;
  find->PlainFind = -1;
  int index = -1;
  std::uint8_t inner[kInnerPathBytes];
  if (FindArchiveForPath(pattern, &index, inner, sizeof(inner)) != 0) {
    find->PlainFind = ReadOnlyFile_FindFirst(pattern, info);
    if (find->PlainFind == -1) {
      DXFREE(find);
      return -1;
    }
    return reinterpret_cast<FileFindHandle>(find);
  }
  // A folder covered by an archive lists the archive's entries, then those
  // of the loose folder that the archive lacks: every name that an open
  // finds, packed or loose, is listed once.
  find->InArchive = 1;
  find->ArchiveIndex = index;
  CopyText(find->Pattern, kFullPathUnits, pattern);
  const CharCodeFormat codePage = S().Archives[index]->Record.CodePage;
  Archive_SplitPath(inner, codePage, nullptr, 0, find->InnerDirectory, sizeof(find->InnerDirectory));
  find->ArchiveFind = Archive_FindFirst(&S().Archives[index]->Record, inner, info);
  if (find->ArchiveFind == nullptr && NextLooseEntry(find, info) != 0) {
    ReleaseReference(index);
    DXFREE(find);
    return -1;
  }
  return reinterpret_cast<FileFindHandle>(find);
}

int ArchiveTable_FindNext(FileFindHandle handle, FileInfoW* info) {
  if (handle == -1 || handle == 0) return -1;
  auto* find = reinterpret_cast<ArchiveFindState*>(handle);
  if (find->InArchive == 0) return ReadOnlyFile_FindNext(find->PlainFind, info);
  if (find->ArchiveFind != nullptr) {
    if (Archive_FindNextEntry(find->ArchiveFind, info) == 0) return 0;
    LockGuard lock(S().Lock);
    Archive_FindClose(find->ArchiveFind);
    find->ArchiveFind = nullptr;
  }
  return NextLooseEntry(find, info);
}

int ArchiveTable_FindClose(FileFindHandle handle) {
  if (handle == -1 || handle == 0) return -1;
  auto* find = reinterpret_cast<ArchiveFindState*>(handle);
  LockGuard lock(S().Lock);
  if (find->InArchive != 0) {
    if (find->ArchiveFind != nullptr) Archive_FindClose(find->ArchiveFind);
    ReleaseReference(find->ArchiveIndex);
  }
  if (find->PlainFind != -1) ReadOnlyFile_FindClose(find->PlainFind);
  DXFREE(find);
  return 0;
}

// ---- Pre-loading ----------------------------------------------------------------------------

namespace {

bool PreloadName(const char* path, char16_t* name) {
  char16_t wide[kFullPathUnits];
  if (path == nullptr ||
      Char_ConvertString(path, -1, GetCharCodeFormat(), wide, sizeof(wide), GetWideCharCodeFormat()) <= 0) {
    return false;
  }
  char16_t full[kFullPathUnits];
  MakeFullPathW(wide, full, sizeof(full));
  UpperAscii(full);
  CopyText(name, kArchiveNameUnits, full);
  return true;
}

}  // namespace

int PreloadArchive(const char* path, int background) {
  char16_t name[kArchiveNameUnits];
  if (!PreloadName(path, name)) return -1;
  return OpenArchiveEntry(name, 1, background, -1) >= 0 ? 0 : -1;
}

int ReleasePreloadedArchive(const char* path) {
  char16_t name[kArchiveNameUnits];
  if (!PreloadName(path, name)) return 0;
  LockGuard lock(S().Lock);
  if (S().Initialized == 0) return 0;
  const int index = FindOpenArchive(name);
  if (index >= 0) {
    ReleaseReference(index);
    CloseUnusedArchives(0);
  }
  return 0;
}

}  // namespace GameLib
