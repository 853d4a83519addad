// DX archives (version 8): after the 64-byte header come the stored bytes of
// all files, then one table block holding the name, file and directory tables.
// An `ArchiveRecord` opens one archive from a file (tables only, contents
// read on demand), into memory, or over a caller's memory image; it looks
// files up by path, walks directories, tells where a file's bytes are stored,
// and decodes those bytes.
//
// Everything read from an archive is checked before use: the tables must
// lie inside the decoded table block, every entry's offsets must name
// entries of their tables, every name must end inside the name table and
// every file's stored bytes must lie inside the archive. A damaged archive
// fails to open (or, for one file's data, fails that file) and is never read
// outside its buffers.
//
// Paths inside an archive are in the archive's code page, may use
// backslashes or slashes and, with a leading separator, start at the root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxArchive_Decode.h"
#include "DxChar.h"
#include "DxFile.h"

namespace GameLib {

struct ArchiveFile;

inline constexpr std::uint16_t ArchiveMagic = 0x5844;  // "DX"
inline constexpr std::uint16_t ArchiveVersion = 8;
inline constexpr std::uint32_t ArchiveFlag_NotKeyed = 1;
inline constexpr std::uint32_t ArchiveFlag_PlainTable = 2;
inline constexpr std::uint8_t ArchiveHuffmanSpanAll = 255;
inline constexpr std::uint64_t ArchiveNone = ~0ull;  // "not compressed", "no parent"
inline constexpr std::uint64_t ArchiveAttribute_Directory = 0x10;
inline constexpr std::uint32_t ArchiveHeaderBytes = 64;
inline constexpr std::uint32_t ArchiveFileEntryBytes = 72;
inline constexpr std::uint32_t ArchiveDirEntryBytes = 32;
inline constexpr int ArchiveKeyStringMax = 63;
inline constexpr int ArchiveFileKeyNamesMax = 2040;
// Bytes of one search name's padded text (a path component longer than this
// is not found).
inline constexpr int ArchiveSearchNameMax = 1024;

struct ArchiveHeader {
  std::uint16_t Magic;
  std::uint16_t Version;
  std::uint32_t TableBlockSize;
  std::uint64_t DataStart;
  std::uint64_t TableOffset;
  std::uint64_t FileTableOffset;
  std::uint64_t DirTableOffset;
  std::uint32_t CodePage;
  std::uint32_t Flags;
  std::uint8_t HuffmanSpanKiB;
  std::uint8_t Reserved[15];
};
static_assert(sizeof(ArchiveHeader) == ArchiveHeaderBytes);

// One entry of the file table (read field by field from its 72 bytes).
struct ArchiveFileEntry {
  std::uint64_t NameOffset;
  std::uint64_t Attributes;
  std::uint64_t CreationTime;
  std::uint64_t LastAccessTime;
  std::uint64_t LastWriteTime;
  std::uint64_t DataOffset;   // a directory: offset of its directory entry
  std::uint64_t DataSize;     // decoded size
  std::uint64_t LZSize;       // ArchiveNone: not LZ-compressed
  std::uint64_t HuffmanSize;  // ArchiveNone: not Huffman-coded
};
static_assert(sizeof(ArchiveFileEntry) == ArchiveFileEntryBytes);

// One entry of the directory table (32 bytes).
struct ArchiveDirEntry {
  std::uint64_t FileEntryOffset;   // the directory's own file entry
  std::uint64_t ParentDirOffset;   // ArchiveNone for the root
  std::uint64_t EntryCount;
  std::uint64_t FirstEntryOffset;  // the directory's entries are consecutive
};
static_assert(sizeof(ArchiveDirEntry) == ArchiveDirEntryBytes);

// A path component as stored in the name table: length in 4-byte units,
// 16-bit byte sum and the upper-cased name zero-padded to the units.
struct ArchiveSearchName {
  std::uint16_t Units;
  std::uint16_t Parity;
  std::uint8_t Name[ArchiveSearchNameMax];
};

struct ArchiveRecord {
  ArchiveHeader Header;
  CharCodeFormat CodePage;  // of the names
  ArchiveFile* FileStream;  // file archives only
  std::uint8_t* MemoryImage;
  std::uint8_t* TableBlock;
  // The name table is the start of the table block; the file and directory
  // tables are read from the block into arrays of whole entries.
  const std::uint8_t* NameTable;
  std::uint64_t NameTableSize;
  ArchiveFileEntry* FileTable;
  std::uint64_t FileCount;
  ArchiveDirEntry* DirTable;
  std::uint64_t DirCount;
  const ArchiveDirEntry* CurrentDir;
  char16_t Path[1024];
  std::uint8_t NotKeyed;
  std::uint8_t Key[ArchiveKeyBytes];
  char KeyString[ArchiveKeyStringMax + 1];
  int KeyStringLength;
  int MemoryImageFlag;
  int CallerImageFlag;
  std::uint64_t ImageSize;  // the archive's size (file or image)
  int CopiedFlag;
  int KeepEncodedFlag;
  void* CallerImage;
  int LoadPending;
  ArchiveFile* LoadStream;
};

// ---- Opening and closing -------------------------------------------------------------------
void Archive_InitRecord(ArchiveRecord* record);
// Reads the header and tables; contents are read from the file on demand.
int Archive_OpenFromFile(ArchiveRecord* record, const char16_t* path, const char* keyString);
// Reads the whole file into a memory image. The read finishes at once; with
// `background` set the image's decoding waits for the next
// `Archive_CheckIdle` (or any other operation on the record).
int Archive_OpenFromFileToMemory(ArchiveRecord* record, const char16_t* path, const char* keyString,
                                 int background);
// Opens over a caller's image: copied when `copy` is set; otherwise used in
// place (decoded in place now unless `keepEncoded`, and re-encoded at close).
int Archive_OpenFromMemory(ArchiveRecord* record, void* image, std::uint64_t imageSize, int copy, int keepEncoded,
                           const char* keyString, const char16_t* path);
int Archive_Close(ArchiveRecord* record);
int Archive_CloseAndClear(ArchiveRecord* record);
// 1 when no background load is pending (finishing one whose read is done).
int Archive_CheckIdle(ArchiveRecord* record);
std::uint8_t* Archive_GetMemoryImage(ArchiveRecord* record);

// ---- Lookups --------------------------------------------------------------------------------
// Makes the search name of the path component at `text` (ended by a
// separator or the terminator). Returns the bytes of the component read, or
// -1 for a component too long or not valid in the code page.
int Archive_MakeSearchName(const void* text, CharCodeFormat codePage, ArchiveSearchName* name);
int Archive_ChangeDir(ArchiveRecord* record, const void* path, int restoreOnFailure,
                      ArchiveSearchName* searchName);
// Looks a file up (directories do not count) and returns its entry, or null.
// When `directory` is given it receives the entry of the folder holding it.
const ArchiveFileEntry* Archive_FindFile(ArchiveRecord* record, const void* path,
                                         const ArchiveDirEntry** directory);
// Stored position of a file from the archive start and its decoded size;
// `name` is in `codePage` and converted to the archive's. -1 when not found.
int Archive_GetFileLocation(ArchiveRecord* record, CharCodeFormat codePage, const void* name,
                            std::uint64_t* position, std::uint64_t* size);
// The stored name of an entry (zero-terminated, in the archive's code page).
const char* Archive_GetEntryName(const ArchiveRecord* record, const ArchiveFileEntry* entry);
// The directory entry of a directory's file entry, or null.
const ArchiveDirEntry* Archive_GetEntryDir(const ArchiveRecord* record, const ArchiveFileEntry* entry);
// The entries of a directory and their count.
const ArchiveFileEntry* Archive_GetDirEntries(const ArchiveRecord* record, const ArchiveDirEntry* dir,
                                              std::uint64_t* count);

// ---- Directory listing --------------------------------------------------------------------
// A listing in progress: the archive, the upper-cased name pattern, the
// directory listed and the index of the next candidate (the directory's
// entries in table order, then "." and "..").
struct ArchiveFindRecord {
  ArchiveRecord* Archive;
  std::uint8_t Pattern[1536];
  const ArchiveDirEntry* Dir;
  std::uint64_t NextIndex;
};

// Lists the entries matching `pattern` (a directory path, then a name
// pattern with ? and *), the first one into `info` (may be null). Returns the
// find record, or null when the directory is missing or nothing matches.
ArchiveFindRecord* Archive_FindFirst(ArchiveRecord* record, const void* pattern, FileInfoW* info);
// The next match into `info`: 0, or -1 when there is none.
int Archive_FindNextEntry(ArchiveFindRecord* find, FileInfoW* info);
// Frees a find record; 0.
int Archive_FindClose(ArchiveFindRecord* find);
// Name against pattern, character by character in `codePage` (a character
// past U+FFFF as its two UTF-16 units, as a folder's names are), by the
// folder search's own wildcard rules (standin/wildcard.h). 0 = match, -1 = no
// match or an invalid character.
int Archive_MatchWildcard(const void* name, const void* pattern, CharCodeFormat codePage);
// Splits at the last backslash, slash or colon: the name after it (the whole
// path when there is none) and the directory before it, without the
// separator. Outputs are bounded by their sizes in bytes and may be null.
int Archive_SplitPath(const void* path, CharCodeFormat codePage, void* name, std::size_t nameSize, void* directory,
                      std::size_t directorySize);

// ---- Stored data ---------------------------------------------------------------------------
// Bytes of a file's stored form; -1 when its sizes are inconsistent.
std::int64_t Archive_GetStoredSize(const ArchiveRecord* record, const ArchiveFileEntry* entry);
// Derives a file's key from the archive's key string and the names of the
// file and its enclosing directories.
void Archive_MakeFileKey(const ArchiveRecord* record, const ArchiveFileEntry* entry, const ArchiveDirEntry* dir,
                         std::uint8_t key[ArchiveKeyBytes]);
// Decodes a file's stored bytes, as read from the archive (`stored`, its
// stored size; changed in place), into `output` (its decoded size): the
// decoded size, or -1 when the data is damaged.
std::int64_t Archive_DecodeStoredData(ArchiveRecord* record, const ArchiveFileEntry* entry, const ArchiveDirEntry* dir,
                                      std::uint8_t* stored, void* output);
// Decodes a file's contents into `output` (at least its decoded size):
// the decoded size, or -1 when the stored data is damaged or cannot be read.
std::int64_t Archive_ReadFileData(ArchiveRecord* record, const ArchiveFileEntry* entry,
                                  const ArchiveDirEntry* dir, void* output, std::uint64_t outputSize);
// XORs the stored bytes of every file below `dir` of a memory image in place
// (decoding or re-encoding); -1 when an entry's data is not inside the image.
int Archive_DecodeImageInPlace(ArchiveRecord* record, const ArchiveDirEntry* dir);

}  // namespace GameLib
