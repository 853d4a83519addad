/*
 * Opens an archive from a file, from a file held in memory or from a caller's buffer, and finds,
 * decodes and lists its entries. Each open function sets the key, checks the header and loads the
 * tables, whose offsets are checked once so that later lookups can follow them unchecked. Lookups
 * walk directories from the record's CurrentDir, which they share and must restore. Reads undo the
 * XOR, then Huffman, then LZ. Functions that take a record finish a pending load before touching
 * its data. Entry and directory pointers lead into the record's tables and end with Archive_Close.
 */
#include "DxArchive_.h"

#include <cstring>
#include <span>

#include "DxArchive_File.h"
#include "DxMemory.h"
#include "DxFileWin.h"
#include "standin/wildcard.h"

namespace GameLib {

namespace {

// The allocator takes 32-bit sizes; anything larger cannot be held.
constexpr std::uint64_t kMaxAllocation = 0xFFFFFF00u;

// The readers build little-endian values byte by byte, so the table data needs no alignment and
// the host's byte order does not matter.
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t ReadU32(const std::uint8_t* p) {
  // Each byte is widened before its shift: p[3] of 0x80 or more shifted by 24 as an int would
  // reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t ReadU64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadU32(p)) | (static_cast<std::uint64_t>(ReadU32(p + 4)) << 32);
}

void* AllocBytes(std::uint64_t size) {
  // Sizes come from archive data, so an oversized one has to fail here rather than be cut to 32
  // bits and give a block that is too small.
  if (size > kMaxAllocation) return nullptr;
  // A size of 0 still gets one byte, so that a null result means failure and not an empty block.
  return DXALLOC(size == 0 ? 1 : size);
}

void FreeBytes(void* block) {
  if (block != nullptr) DXFREE(block);
}

// Reads the header field by field at fixed offsets, so the layout of ArchiveHeader in memory need
// not match the stored one. The caller supplies the whole header; nothing is checked here, that is
// CheckHeader's work.
void ParseHeader(const std::uint8_t* p, ArchiveHeader* h) {
  h->Magic = ReadU16(p);
  h->Version = ReadU16(p + 2);
  h->TableBlockSize = ReadU32(p + 4);
  h->DataStart = ReadU64(p + 8);
  h->TableOffset = ReadU64(p + 16);
  h->FileTableOffset = ReadU64(p + 24);
  h->DirTableOffset = ReadU64(p + 32);
  h->CodePage = ReadU32(p + 40);
  h->Flags = ReadU32(p + 44);
  h->HuffmanSpanKiB = p[48];
  std::memcpy(h->Reserved, p + 49, sizeof(h->Reserved));
}

// Maps the header's number to a code page the character functions are asked to handle. An unlisted
// value falls back to Shift-JIS instead of failing the open.
CharCodeFormat NamesCodePage(std::uint32_t value) {
  switch (value) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
      return static_cast<CharCodeFormat>(value);
    default:
      return CharFormat_ShiftJis;
  }
}

bool Keyed(const ArchiveRecord* r) { return r->NotKeyed == 0; }

int UnitSize(CharCodeFormat codePage) {
  const int unit = Char_GetUnitSize(codePage);
  // The result is used as a loop step, so it must be at least 1; with 0, BoundedLength would never
  // advance.
  return unit <= 0 ? 1 : unit;
}

// Bytes before the first zero unit within `limit` bytes; -1 when none.
std::int64_t BoundedLength(const std::uint8_t* p, std::uint64_t limit, int unit) {
  // Steps by whole units, so a zero byte inside a wide character does not end the text: with unit
  // 2 the bytes 41 00 00 00 give length 2, not 1. A partial unit at the end is not read.
  for (std::uint64_t i = 0; i + static_cast<std::uint64_t>(unit) <= limit; i += static_cast<std::uint64_t>(unit)) {
    bool zero = true;
    for (int k = 0; k < unit; ++k) zero = zero && p[i + static_cast<std::uint64_t>(k)] == 0;
    if (zero) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// A name entry is a 16-bit unit count, a 16-bit parity, the upper-cased name in count * 4 bytes,
// then the name as stored with its terminator. ReadTables has checked that all of this lies inside
// the name table.
const std::uint8_t* NameEntry(const ArchiveRecord* r, const ArchiveFileEntry* e) {
  return r->NameTable + e->NameOffset;
}

const ArchiveDirEntry* Root(const ArchiveRecord* r) { return r->DirTable; }

// Stored offsets count bytes of the stored table, while DirTable is an array of structs whose size
// may differ. The division turns the offset into an index; the offset must have passed ReadTables
// and must not be ArchiveNone.
const ArchiveDirEntry* DirAt(const ArchiveRecord* r, std::uint64_t offset) {
  return r->DirTable + offset / ArchiveDirEntryBytes;
}

// Same conversion as DirAt: an offset of 2 * ArchiveFileEntryBytes gives entry 2. For an empty
// directory the result may point one past the last entry, so it is not to be read without checking
// the count.
const ArchiveFileEntry* FileAt(const ArchiveRecord* r, std::uint64_t offset) {
  return r->FileTable + offset / ArchiveFileEntryBytes;
}

bool IsDirectory(const ArchiveFileEntry* e) { return (e->Attributes & ArchiveAttribute_Directory) != 0; }

bool NameMatches(const ArchiveRecord* r, const ArchiveFileEntry* e, const ArchiveSearchName* name) {
  const std::uint8_t* n = NameEntry(r, e);
  // Unit count and parity are compared first, as a cheap filter. The equal count also bounds the
  // comparison below, since a search name never fills more than ArchiveSearchNameMax bytes.
  if (ReadU16(n) != name->Units || ReadU16(n + 2) != name->Parity) return false;
  return std::memcmp(n + 4, name->Name, static_cast<std::size_t>(name->Units) * 4) == 0;
}

// Is the character at `p` a path separator? Sets *bytes to its size (0 for
// the terminator or an invalid character).
bool AtSeparator(const void* p, CharCodeFormat codePage, int* bytes) {
  const std::uint32_t code = Char_GetCharCode(p, codePage, bytes);
  if (code == 0) *bytes = 0;
  return code == '\\' || code == '/';
}

bool AtEnd(const void* p, CharCodeFormat codePage) {
  int bytes = 0;
  return Char_GetCharCode(p, codePage, &bytes) == 0;
}

// Compares with the same zero-padded form that Archive_MakeSearchName builds. In a single-byte
// code page ".." is 2 bytes, so 2 / 4 + 1 = 1 unit, and the four bytes compared are two dots and
// two zeros; the padding keeps "..A" from matching.
bool IsDots(const ArchiveSearchName* name, CharCodeFormat codePage, int dots) {
  std::uint8_t expected[ArchiveSearchNameMax] = {};
  int pos = 0;
  for (int i = 0; i < dots; ++i) pos += Char_PutCharCode('.', codePage, expected + pos);
  return name->Units == pos / 4 + 1 && std::memcmp(name->Name, expected, static_cast<std::size_t>(name->Units) * 4) == 0;
}

// Looks for a directory of this name among the entries of CurrentDir and moves into it. A file of
// the same name is passed over, which is what Archive_FindFile relies on. On failure CurrentDir
// stays as it was.
bool Archive_EnterSubDir(ArchiveRecord* r, const ArchiveSearchName* name) {
  std::uint64_t count = 0;
  const ArchiveFileEntry* entries = Archive_GetDirEntries(r, r->CurrentDir, &count);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (IsDirectory(&entries[i]) && NameMatches(r, &entries[i], name)) {
      r->CurrentDir = DirAt(r, entries[i].DataOffset);
      return true;
    }
  }
  return false;
}

bool EnterParent(ArchiveRecord* r) {
  // The root has no parent, so ".." there fails rather than staying in place.
  if (r->CurrentDir->ParentDirOffset == ArchiveNone) return false;
  r->CurrentDir = DirAt(r, r->CurrentDir->ParentDirOffset);
  return true;
}

// Walks a path from the current directory. On failure *failedName is the
// component not found and *rest points just after it.
int WalkPath(ArchiveRecord* r, const void* path, ArchiveSearchName* lastName, const std::uint8_t** rest) {
  const auto* p = static_cast<const std::uint8_t*>(path);
  int bytes = 0;
  // A leading separator makes the path start at the root; otherwise it starts at CurrentDir.
  // CurrentDir moves with each component and is not put back on failure, so callers save it first.
  if (AtSeparator(p, r->CodePage, &bytes)) {
    r->CurrentDir = Root(r);
    p += bytes;
  }
  bool any = false;
  while (!AtEnd(p, r->CodePage)) {
    ArchiveSearchName name;
    const int n = Archive_MakeSearchName(p, r->CodePage, &name);
    if (n < 0) {
      *rest = p;
      return -1;
    }
    p += n;
    // A length of 0 means two separators in a row; "A\\\\B" walks like "A\\B", and lastName keeps
    // the last real component.
    if (n > 0) {
      bool entered;
      if (IsDots(&name, r->CodePage, 1)) {
        entered = true;
      } else if (IsDots(&name, r->CodePage, 2)) {
        entered = EnterParent(r);
      } else {
        entered = Archive_EnterSubDir(r, &name);
      }
      *lastName = name;
      any = true;
      if (!entered) {
        *rest = p;
        return -1;
      }
    }
    if (AtSeparator(p, r->CodePage, &bytes)) p += bytes;
  }
  // An empty path or a lone separator has no component, so the start of lastName is cleared
  // instead of being left unset.
  if (!any) std::memset(lastName, 0, 4);
  return 0;
}

void WaitPending(ArchiveRecord* r) {
  // With a pending load the image is still in its stored form, so this has to run before anything
  // reads file data from it.
  if (r->LoadPending != 0) Archive_CheckIdle(r);
}

// Null selects the default key string, while an empty string is kept as a key string of length 0.
// A longer string is cut to ArchiveKeyStringMax. The text is kept beside the derived key because
// Archive_MakeFileKey puts it in front of the names of each file.
bool SetKeyString(ArchiveRecord* r, const char* keyString) {
  const char* key = keyString == nullptr ? ArchiveDefaultKeyString : keyString;
  std::size_t length = std::strlen(key);
  if (length > ArchiveKeyStringMax) length = ArchiveKeyStringMax;
  std::memcpy(r->KeyString, key, length);
  r->KeyString[length] = 0;
  r->KeyStringLength = static_cast<int>(length);
  Archive_MakeKey(r->KeyString, length, r->Key);
  return true;
}

// Reads archive bytes from the image or the file.
int ReadArchive(ArchiveRecord* r, const std::uint8_t* image, std::uint64_t position, void* out, std::uint64_t size) {
  // The position is tested first, so that the subtraction cannot wrap; position + size could
  // overflow with damaged offsets. ImageSize must therefore be set before the first call.
  if (position > r->ImageSize || size > r->ImageSize - position) return -1;
  if (image != nullptr) {
    if (size != 0) std::memcpy(out, image + position, size);
    return 0;
  }
  return ArchiveFile_ReadAt(r->FileStream, position, out, size);
}

// Checks the tables of the decoded table block and reads the file and
// directory tables into arrays of entries.
int ReadTables(ArchiveRecord* r) {
  const std::uint64_t size = r->Header.TableBlockSize;
  const std::uint64_t fileOffset = r->Header.FileTableOffset, dirOffset = r->Header.DirTableOffset;
  // Both tables must start inside the block. Either may come first: in a block of 1000 bytes with
  // the file table at 400 and the directory table at 832, names take 0 to 399, file entries 400 to
  // 831 and directories 832 to 999.
  if (fileOffset > size || dirOffset > size) return -1;
  const std::uint64_t fileEnd = dirOffset > fileOffset ? dirOffset : size;
  const std::uint64_t dirEnd = fileOffset > dirOffset ? fileOffset : size;
  r->NameTable = r->TableBlock;
  r->NameTableSize = fileOffset < dirOffset ? fileOffset : dirOffset;
  r->FileCount = (fileEnd - fileOffset) / ArchiveFileEntryBytes;
  r->DirCount = (dirEnd - dirOffset) / ArchiveDirEntryBytes;
  // Entry 0 is the root directory, and every path walk needs it.
  if (r->DirCount == 0) return -1;
  r->FileTable = static_cast<ArchiveFileEntry*>(AllocBytes(r->FileCount * sizeof(ArchiveFileEntry)));
  r->DirTable = static_cast<ArchiveDirEntry*>(AllocBytes(r->DirCount * sizeof(ArchiveDirEntry)));
  // A failure here or below leaves the arrays in the record; the open functions release them with
  // FreeTables.
  if (r->FileTable == nullptr || r->DirTable == nullptr) return -1;

  // CodePage must already hold its final value, because the unit size decides where the stored
  // names end.
  const int unit = UnitSize(r->CodePage);
  for (std::uint64_t i = 0; i < r->FileCount; ++i) {
    const std::uint8_t* p = r->TableBlock + fileOffset + i * ArchiveFileEntryBytes;
    ArchiveFileEntry& e = r->FileTable[i];
    e.NameOffset = ReadU64(p);
    e.Attributes = ReadU64(p + 8);
    e.CreationTime = ReadU64(p + 16);
    e.LastAccessTime = ReadU64(p + 24);
    e.LastWriteTime = ReadU64(p + 32);
    e.DataOffset = ReadU64(p + 40);
    e.DataSize = ReadU64(p + 48);
    e.LZSize = ReadU64(p + 56);
    e.HuffmanSize = ReadU64(p + 64);
  }
  for (std::uint64_t i = 0; i < r->DirCount; ++i) {
    const std::uint8_t* p = r->TableBlock + dirOffset + i * ArchiveDirEntryBytes;
    ArchiveDirEntry& d = r->DirTable[i];
    d.FileEntryOffset = ReadU64(p);
    d.ParentDirOffset = ReadU64(p + 8);
    d.EntryCount = ReadU64(p + 16);
    d.FirstEntryOffset = ReadU64(p + 24);
    const std::uint64_t fileBytes = r->FileCount * ArchiveFileEntryBytes;
    // Each directory, the root included, must name a file entry, since Archive_MakeFileKey reads
    // names through it. An archive without file entries is therefore refused.
    if (d.FileEntryOffset % ArchiveFileEntryBytes != 0 || d.FileEntryOffset >= fileBytes) return -1;
    // ArchiveNone marks a directory without a parent. Any other value must hit the start of an
    // existing directory, as EnterParent follows it unchecked. Loops of parents are not ruled out
    // here; the key builder bounds its walk instead.
    if (d.ParentDirOffset != ArchiveNone &&
        (d.ParentDirOffset % ArchiveDirEntryBytes != 0 || d.ParentDirOffset / ArchiveDirEntryBytes >= r->DirCount)) {
      return -1;
    }
    // The count is compared with FileCount first, so the subtraction after it cannot wrap. An
    // empty directory may start exactly at the end of the table: with 10 entries, start 10 and
    // count 0 pass, start 9 and count 2 fail.
    if (d.FirstEntryOffset % ArchiveFileEntryBytes != 0 || d.EntryCount > r->FileCount ||
        d.FirstEntryOffset / ArchiveFileEntryBytes > r->FileCount - d.EntryCount) {
      return -1;
    }
  }
  for (std::uint64_t i = 0; i < r->FileCount; ++i) {
    const ArchiveFileEntry& e = r->FileTable[i];
    // The name entry: header, upper-cased copy, then the stored name and
    // its terminator, all inside the name table.
    if (e.NameOffset > r->NameTableSize || r->NameTableSize - e.NameOffset < 4) return -1;
    const std::uint64_t units = ReadU16(r->NameTable + e.NameOffset);
    // With a name entry at 100 and 2 units, the upper-cased copy takes 104 to 111 and the stored
    // name starts at 112.
    const std::uint64_t storedAt = e.NameOffset + 4 + units * 4;
    if (storedAt > r->NameTableSize) return -1;
    // Without a terminator inside the table, a later read of the stored name would run past the
    // block.
    if (BoundedLength(r->NameTable + storedAt, r->NameTableSize - storedAt, unit) < 0) return -1;
    if (IsDirectory(&e)) {
      // For a directory, DataOffset is an offset into the directory table, not into the file data,
      // so it is checked against DirCount and the data check below is skipped.
      if (e.DataOffset % ArchiveDirEntryBytes != 0 || e.DataOffset / ArchiveDirEntryBytes >= r->DirCount) return -1;
      continue;
    }
    // The stored bytes of every file lie inside the archive.
    const std::int64_t stored = Archive_GetStoredSize(r, &e);
    // Each subtraction is guarded by the test before it, so the order matters. Once this passes,
    // DataStart + DataOffset + stored size stays within ImageSize, and the in-place decoding and
    // Archive_ReadFileData rely on it.
    if (stored < 0 || r->Header.DataStart > r->ImageSize || e.DataOffset > r->ImageSize - r->Header.DataStart ||
        static_cast<std::uint64_t>(stored) > r->ImageSize - r->Header.DataStart - e.DataOffset) {
      return -1;
    }
  }
  return 0;
}

// Fills the table block from its stored form (plain, or an LZ stream coded
// as one Huffman block running to the end of the archive).
int LoadTables(ArchiveRecord* r, const std::uint8_t* image) {
  const ArchiveHeader& h = r->Header;
  if (h.TableOffset > r->ImageSize) return -1;
  const std::uint64_t tableSize = h.TableBlockSize;
  // The block is allocated only once its size is known to be one the stored
  // bytes can give.
  if ((h.Flags & ArchiveFlag_PlainTable) != 0) {
    // A plain table has as many stored bytes as decoded ones, so it has to fit in what follows
    // TableOffset.
    if (tableSize > r->ImageSize - h.TableOffset) return -1;
    r->TableBlock = static_cast<std::uint8_t*>(AllocBytes(tableSize));
    if (r->TableBlock == nullptr) return -1;
    if (ReadArchive(r, image, h.TableOffset, r->TableBlock, tableSize) != 0) return -1;
    // The tables use the record's own key from position 0, unlike file data, which has a key for
    // each file.
    if (Keyed(r)) Archive_XorKey(r->TableBlock, tableSize, 0, r->Key);
  } else {
    const std::uint64_t storedSize = r->ImageSize - h.TableOffset;
    auto* stored = static_cast<std::uint8_t*>(AllocBytes(storedSize));
    if (stored == nullptr) return -1;
    std::uint8_t* lz = nullptr;
    int result = -1;
    if (ReadArchive(r, image, h.TableOffset, stored, storedSize) == 0) {
      if (Keyed(r)) Archive_XorKey(stored, storedSize, 0, r->Key);
      // With a null output the decoder only reports the decoded size, so the buffer can be
      // allocated to fit before the real run. A negative result means a stream it refused.
      const std::int64_t lzSize = Archive_DecodeHuffmanChecked(stored, storedSize, nullptr);
      if (lzSize >= 0) lz = static_cast<std::uint8_t*>(AllocBytes(static_cast<std::uint64_t>(lzSize)));
      // The LZ stream must announce exactly TableBlockSize bytes before the block is allocated, so
      // a header with a false size costs no memory and cannot make the decoder overrun the block.
      if (lz != nullptr && Archive_DecodeHuffmanChecked(stored, storedSize, lz) == lzSize &&
          Archive_DecodeLZChecked(lz, static_cast<std::uint64_t>(lzSize), nullptr) == static_cast<std::int64_t>(tableSize)) {
        r->TableBlock = static_cast<std::uint8_t*>(AllocBytes(tableSize));
        if (r->TableBlock != nullptr &&
            Archive_DecodeLZChecked(lz, static_cast<std::uint64_t>(lzSize), r->TableBlock) ==
                static_cast<std::int64_t>(tableSize)) {
          result = 0;
        }
      }
    }
    FreeBytes(lz);
    FreeBytes(stored);
    if (result != 0) return -1;
  }
  if (ReadTables(r) != 0) return -1;
  // CurrentDir points into DirTable, so it can be set only after the tables are read.
  r->CurrentDir = Root(r);
  return 0;
}

// Clears the pointers after freeing, so a second call does nothing. NameTable is only a view into
// TableBlock and is not freed itself. CurrentDir is left for Archive_InitRecord to clear.
void FreeTables(ArchiveRecord* r) {
  FreeBytes(r->FileTable);
  FreeBytes(r->DirTable);
  FreeBytes(r->TableBlock);
  r->FileTable = nullptr;
  r->DirTable = nullptr;
  r->TableBlock = nullptr;
  r->NameTable = nullptr;
}

// An open record has a file stream or a memory image, never both. The open functions refuse a
// record in use, which would otherwise lose its stream and tables.
bool InUse(const ArchiveRecord* r) { return r->FileStream != nullptr || r->MemoryImage != nullptr; }

// Besides testing magic and version, this sets NotKeyed and CodePage, both of which LoadTables
// needs, so it must run first.
bool CheckHeader(ArchiveRecord* r, const std::uint8_t* bytes) {
  ParseHeader(bytes, &r->Header);
  if (r->Header.Magic != ArchiveMagic || r->Header.Version != ArchiveVersion) return false;
  r->NotKeyed = (r->Header.Flags & ArchiveFlag_NotKeyed) != 0 ? 1 : 0;
  r->CodePage = NamesCodePage(r->Header.CodePage);
  return true;
}

void CopyPath(ArchiveRecord* r, const char16_t* path) {
  std::size_t i = 0;
  if (path != nullptr) {
    // Stops one short of the array to keep room for the terminator; a longer path is cut, and a
    // null path gives an empty one.
    for (; path[i] != 0 && i + 1 < sizeof(r->Path) / sizeof(r->Path[0]); ++i) r->Path[i] = path[i];
  }
  r->Path[i] = 0;
}

// Upper-cased name bytes of an entry (the stored copy, without padding).
std::uint64_t UpperName(const ArchiveRecord* r, const ArchiveFileEntry* e, const std::uint8_t** name) {
  const std::uint8_t* n = NameEntry(r, e);
  *name = n + 4;
  // The copy is padded with zeros to a multiple of 4 bytes, so its real length ends at the first
  // zero unit. If there is none, the whole copy counts.
  const std::int64_t length = BoundedLength(n + 4, static_cast<std::uint64_t>(ReadU16(n)) * 4, UnitSize(r->CodePage));
  return length < 0 ? static_cast<std::uint64_t>(ReadU16(n)) * 4 : static_cast<std::uint64_t>(length);
}

// File data read from disk, or from an image kept encoded, is still in XOR form. Other keyed
// images were decoded in place, and applying the XOR again would spoil their data.
bool NeedsXorOnRead(const ArchiveRecord* r) {
  return Keyed(r) && (r->FileStream != nullptr || r->KeepEncodedFlag != 0);
}

// Copies characters of `text` (up to `bytes` bytes) into a bounded,
// terminated output, upper-casing a-z when asked.
void CopyChars(const std::uint8_t* text, std::size_t bytes, CharCodeFormat codePage, void* out, std::size_t outSize,
               bool upper) {
  if (out == nullptr || outSize == 0) return;
  auto* o = static_cast<std::uint8_t*>(out);
  const int unit = UnitSize(codePage);
  // There is no room for even a terminator of this code page, so a single zero byte is all that
  // can be written.
  if (outSize < static_cast<std::size_t>(unit)) {
    o[0] = 0;
    return;
  }
  std::size_t written = 0, read = 0;
  while (read < bytes) {
    int n = 0;
    const std::uint32_t code = Char_GetCharCode(text + read, codePage, &n);
    if (n <= 0 || code == 0 || read + static_cast<std::size_t>(n) > bytes) break;
    // Room for the terminator is counted with each character, so the text is cut between
    // characters and never inside one. With one-byte units and outSize 4, "ABCDE" becomes "ABC"
    // and a zero.
    if (written + static_cast<std::size_t>(n) + static_cast<std::size_t>(unit) > outSize) break;
    if (upper && code >= 'a' && code <= 'z') {
      Char_PutCharCode(code - 'a' + 'A', codePage, o + written);
    } else {
      std::memcpy(o + written, text + read, static_cast<std::size_t>(n));
    }
    written += static_cast<std::size_t>(n);
    read += static_cast<std::size_t>(n);
  }
  std::memset(o + written, 0, static_cast<std::size_t>(unit));
}

// Bytes of a zero-terminated text in a code page, terminator excluded.
std::size_t TextBytes(const void* text, CharCodeFormat codePage) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  std::size_t bytes = 0;
  for (;;) {
    int n = 0;
    // An invalid character ends the text like the terminator does, which also guarantees that the
    // loop moves on. There is no other limit, so the text must be terminated.
    if (Char_GetCharCode(p + bytes, codePage, &n) == 0 || n <= 0) return bytes;
    bytes += static_cast<std::size_t>(n);
  }
}

void FileTimeToDate(std::uint64_t time, DateRecord* date) {
  standin::FILETIME ft;
  ft.dwLowDateTime = static_cast<standin::DWORD>(time);
  ft.dwHighDateTime = static_cast<standin::DWORD>(time >> 32);
  FileTimeToDateRecord(&ft, date);
}

}  // namespace

// Zero bytes are the closed state that InUse tests for, so a record must pass through here before
// its first open. Clearing an open record would lose its stream, image and tables.
void Archive_InitRecord(ArchiveRecord* record) { std::memset(record, 0, sizeof(*record)); }

// Turns one path component into the form of the name table: upper-cased, zero-padded, with unit
// count and parity. Returns the bytes consumed, without the separator, 0 when the text starts with
// a separator or its end, and -1 for an invalid or overlong name.
int Archive_MakeSearchName(const void* text, CharCodeFormat codePage, ArchiveSearchName* name) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  int written = 0, consumed = 0;
  std::memset(name->Name, 0, sizeof(name->Name));
  for (;;) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCode(p + consumed, codePage, &bytes);
    if (bytes <= 0) return -1;
    // The test works on whole characters: in Shift-JIS the second byte of a character can be 5C,
    // which must not count as a backslash.
    if (code == 0 || code == '\\' || code == '/') break;
    // Room for the character and the zero padding that follows the name.
    if (written + bytes + 4 > ArchiveSearchNameMax) return -1;
    if (code >= 'a' && code <= 'z') {
      Char_PutCharCode(code - 'a' + 'A', codePage, name->Name + written);
    } else {
      std::memcpy(name->Name + written, p + consumed, static_cast<std::size_t>(bytes));
    }
    written += bytes;
    consumed += bytes;
  }
  std::uint16_t parity = 0;
  // The parity is the sum of the name's bytes, kept to 16 bits: "AB" gives 65 + 66 = 131. It has
  // to be taken after upper-casing to match the table.
  for (int i = 0; i < written; ++i) parity = static_cast<std::uint16_t>(parity + name->Name[i]);
  // One unit is added even when the length is a multiple of 4: 3 bytes give 1 unit, 4 bytes give
  // 2. So at least one zero byte always follows the name.
  name->Units = static_cast<std::uint16_t>(written / 4 + 1);
  name->Parity = parity;
  return consumed;
}

// A directory's entries lie side by side in the file table, so a start pointer and a count
// describe them. ReadTables has checked the range; with a count of 0 the pointer must not be read.
const ArchiveFileEntry* Archive_GetDirEntries(const ArchiveRecord* record, const ArchiveDirEntry* dir,
                                              std::uint64_t* count) {
  *count = dir->EntryCount;
  return FileAt(record, dir->FirstEntryOffset);
}

const char* Archive_GetEntryName(const ArchiveRecord* record, const ArchiveFileEntry* entry) {
  const std::uint8_t* n = NameEntry(record, entry);
  // Skips the 4-byte header and the upper-cased copy. For "a.txt", 5 bytes and so 2 units, the
  // stored name starts at byte 12. The result points into the table block and is in the archive's
  // code page.
  return reinterpret_cast<const char*>(n + 4 + static_cast<std::size_t>(ReadU16(n)) * 4);
}

const ArchiveDirEntry* Archive_GetEntryDir(const ArchiveRecord* record, const ArchiveFileEntry* entry) {
  return IsDirectory(entry) ? DirAt(record, entry->DataOffset) : nullptr;
}

// Works out how many bytes the file takes in the archive, from sizes alone, and returns -1 when
// they contradict each other. ReadTables calls it for every file, so it may use only the header
// and the entry.
std::int64_t Archive_GetStoredSize(const ArchiveRecord* record, const ArchiveFileEntry* entry) {
  const std::uint64_t size = entry->DataSize;
  std::uint64_t plain = size;
  if (entry->LZSize != ArchiveNone) {
    if (entry->LZSize < ArchiveLZHeaderBytes) return -1;
    // LZ can expand only by a limited factor, so a DataSize beyond what the packed bytes can yield
    // is refused before anyone allocates for it.
    if (size / ArchiveLZMaxExpansion > entry->LZSize - ArchiveLZHeaderBytes) return -1;
    plain = entry->LZSize;
  }
  std::uint64_t stored = plain;
  if (entry->HuffmanSize != ArchiveNone) {
    const std::uint64_t span = static_cast<std::uint64_t>(record->Header.HuffmanSpanKiB) * 1024;
    // Keeps the multiplications by 8 below from overflowing.
    if (entry->HuffmanSize > (ArchiveNone >> 4)) return -1;
    if (record->Header.HuffmanSpanKiB == ArchiveHuffmanSpanAll || plain <= 2 * span) {
      // A Huffman code takes at least one bit, so one packed byte yields at most 8 bytes.
      if (plain > entry->HuffmanSize * 8) return -1;
      stored = entry->HuffmanSize;
    } else {
      if (2 * span > entry->HuffmanSize * 8) return -1;
      // Only the first and last span are Huffman coded; the middle follows them as it is. With a
      // span of 10 KiB, 100000 bytes before Huffman and a HuffmanSize of 9000, the file takes 9000
      // + (100000 - 20480) = 88520 bytes.
      stored = entry->HuffmanSize + (plain - 2 * span);
      if (stored < entry->HuffmanSize) return -1;
    }
  }
  // The result is signed, with negative values kept for errors.
  if (stored > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  return static_cast<std::int64_t>(stored);
}

// Derives a file's key from the key string, the upper-cased file name and the names of its
// directories from the inside out. For C\\A\\B.TXT the text is the key string followed by "B.TXT",
// "A" and "C", without separators. The directory passed in must be the one that holds the entry,
// or the key comes out wrong.
void Archive_MakeFileKey(const ArchiveRecord* record, const ArchiveFileEntry* entry, const ArchiveDirEntry* dir,
                         std::uint8_t key[ArchiveKeyBytes]) {
  char text[ArchiveKeyStringMax + ArchiveFileKeyNamesMax + 1];
  const std::size_t keyLength = static_cast<std::size_t>(record->KeyStringLength);
  std::memcpy(text, record->KeyString, keyLength);
  std::size_t names = 0;
  auto append = [&](const ArchiveFileEntry* e) {
    const std::uint8_t* name = nullptr;
    std::uint64_t length = UpperName(record, e, &name);
    // The names together are cut to ArchiveFileKeyNamesMax, which the text buffer is sized for;
    // later names then add nothing.
    if (length > ArchiveFileKeyNamesMax - names) length = ArchiveFileKeyNamesMax - names;
    std::memcpy(text + keyLength + names, name, length);
    names += length;
  };
  append(entry);
  // Enclosing directories from the innermost out, the root excluded; the
  // walk is bounded by the directory count in case parents form a loop.
  const ArchiveDirEntry* d = dir;
  for (std::uint64_t step = 0; d != nullptr && d != Root(record) && step < record->DirCount; ++step) {
    append(FileAt(record, d->FileEntryOffset));
    d = d->ParentDirOffset == ArchiveNone ? nullptr : DirAt(record, d->ParentDirOffset);
  }
  // Explicit length: names in wide code pages contain zero bytes.
  const std::size_t total = keyLength + names;
  if (total == 0) {
    Archive_MakeKey("", 0, key);
  } else {
    Archive_MakeKey(text, total, key);
  }
}

// Applies each file's XOR to the memory image, directory by directory. Archive_Close runs it a
// second time to bring a caller's buffer back to its stored form, so both runs must cover the same
// files with the same keys. It must not call WaitPending, since Archive_CheckIdle calls it while
// the load is still pending.
int Archive_DecodeImageInPlace(ArchiveRecord* record, const ArchiveDirEntry* dir) {
  if (record->MemoryImage == nullptr || dir == nullptr) return -1;
  // Each directory once, with an explicit stack: damaged tables may link
  // directories in a loop.
  auto* visited = static_cast<std::uint8_t*>(AllocBytes(record->DirCount));
  auto* stack = static_cast<std::uint64_t*>(AllocBytes(record->DirCount * sizeof(std::uint64_t)));
  if (visited == nullptr || stack == nullptr) {
    FreeBytes(visited);
    FreeBytes(stack);
    return -1;
  }
  std::memset(visited, 0, record->DirCount);
  std::uint64_t depth = 0;
  const std::uint64_t first = static_cast<std::uint64_t>(dir - record->DirTable);
  stack[depth++] = first;
  // A directory is marked when it is pushed, not when it is popped, so it enters the stack at most
  // once and DirCount slots are enough.
  visited[first] = 1;
  int result = 0;
  while (depth > 0) {
    const ArchiveDirEntry* d = &record->DirTable[stack[--depth]];
    std::uint64_t count = 0;
    const ArchiveFileEntry* entries = Archive_GetDirEntries(record, d, &count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const ArchiveFileEntry* e = &entries[i];
      if (IsDirectory(e)) {
        const std::uint64_t sub = e->DataOffset / ArchiveDirEntryBytes;
        if (visited[sub] == 0) {
          visited[sub] = 1;
          stack[depth++] = sub;
        }
        continue;
      }
      if (e->DataSize == 0) continue;
      const std::int64_t stored = Archive_GetStoredSize(record, e);
      if (stored < 0) {
        // One bad entry makes the result -1, but the remaining files are still processed.
        result = -1;
        continue;
      }
      std::uint8_t key[ArchiveKeyBytes];
      Archive_MakeFileKey(record, e, d, key);
      // Only the stored bytes are changed, while DataSize is passed along with the key.
      // Archive_DecodeStoredData passes the same value, and the two must stay in step.
      Archive_XorKey(record->MemoryImage + record->Header.DataStart + e->DataOffset,
                     static_cast<std::uint64_t>(stored), e->DataSize, key);
    }
  }
  FreeBytes(visited);
  FreeBytes(stack);
  return result;
}

int Archive_OpenFromFile(ArchiveRecord* record, const char16_t* path, const char* keyString) {
  if (InUse(record)) return -1;
  // The key must be ready before LoadTables, which uses it to decode a keyed table block.
  SetKeyString(record, keyString);
  ArchiveFile* file = ArchiveFile_Open(path);
  if (file == nullptr) return -1;
  // Stream and size go into the record before the tables are loaded, because ReadArchive takes
  // both from there when it has no image.
  record->FileStream = file;
  record->ImageSize = ArchiveFile_Size(file);
  std::uint8_t header[ArchiveHeaderBytes];
  if (ArchiveFile_ReadAt(file, 0, header, sizeof(header)) != 0 || !CheckHeader(record, header) ||
      LoadTables(record, nullptr) != 0) {
    FreeTables(record);
    ArchiveFile_Close(file);
    // Clearing the record removes the closed stream's pointer, so InUse reports it as free and it
    // can be opened again.
    Archive_InitRecord(record);
    return -1;
  }
  CopyPath(record, path);
  return 0;
}

int Archive_OpenFromFileToMemory(ArchiveRecord* record, const char16_t* path, const char* keyString,
                                 int background) {
  if (InUse(record)) return -1;
  SetKeyString(record, keyString);
  ArchiveFile* file = ArchiveFile_Open(path);
  if (file == nullptr) return -1;
  const std::uint64_t size = ArchiveFile_Size(file);
  // A file shorter than the header leaves the image null and takes the failure path below, before
  // CheckHeader could read past the end.
  auto* image = size < ArchiveHeaderBytes ? nullptr : static_cast<std::uint8_t*>(AllocBytes(size));
  record->ImageSize = size;
  if (image == nullptr || ArchiveFile_ReadAt(file, 0, image, size) != 0 || !CheckHeader(record, image) ||
      LoadTables(record, image) != 0) {
    FreeTables(record);
    FreeBytes(image);
    ArchiveFile_Close(file);
    Archive_InitRecord(record);
    return -1;
  }
  CopyPath(record, path);
  // The image enters the record only after everything has succeeded, and from here on the record
  // owns it. FileStream stays null, so later reads come from memory.
  record->MemoryImage = image;
  record->MemoryImageFlag = 1;
  record->LoadStream = file;
  record->LoadPending = 1;
  // With background set, the XOR over the whole image is put off until the first call that needs
  // the data; otherwise it is done at once.
  if (background == 0) Archive_CheckIdle(record);
  return 0;
}

int Archive_OpenFromMemory(ArchiveRecord* record, void* image, std::uint64_t imageSize, int copy, int keepEncoded,
                           const char* keyString, const char16_t* path) {
  if (InUse(record) || image == nullptr || imageSize < ArchiveHeaderBytes) return -1;
  SetKeyString(record, keyString);
  auto* bytes = static_cast<std::uint8_t*>(image);
  // With copy set the record works on its own block and the caller's buffer stays untouched.
  // Without it the caller's buffer is used directly and must outlive the open archive.
  if (copy != 0) {
    bytes = static_cast<std::uint8_t*>(AllocBytes(imageSize));
    if (bytes == nullptr) return -1;
    std::memcpy(bytes, image, imageSize);
  }
  record->ImageSize = imageSize;
  // Names of an archive opened over memory are always read as code page 932.
  const bool headerOk = CheckHeader(record, bytes);
  // This has to come after CheckHeader, which sets the header's code page, and before LoadTables,
  // which measures the names with it.
  record->CodePage = CharFormat_ShiftJis;
  if (!headerOk || LoadTables(record, bytes) != 0) {
    FreeTables(record);
    if (copy != 0) FreeBytes(bytes);
    Archive_InitRecord(record);
    return -1;
  }
  record->MemoryImage = bytes;
  record->MemoryImageFlag = 1;
  record->CallerImageFlag = 1;
  record->CopiedFlag = copy != 0 ? 1 : 0;
  record->CallerImage = image;
  // Keeping the data encoded matters only for a buffer that belongs to the caller; a private copy
  // is decoded in place whatever keepEncoded says.
  record->KeepEncodedFlag = copy != 0 ? 0 : (keepEncoded != 0 ? 1 : 0);
  CopyPath(record, path);
  if (Keyed(record) && record->KeepEncodedFlag == 0) Archive_DecodeImageInPlace(record, Root(record));
  return 0;
}

int Archive_CheckIdle(ArchiveRecord* record) {
  if (record->LoadPending == 0) return 1;
  // The image is read whole at open, so a pending load is always finished.
  ArchiveFile_Close(record->LoadStream);
  record->LoadStream = nullptr;
  // Runs once for each load, because LoadPending is cleared right after it; a second run would put
  // the XOR back.
  if (Keyed(record)) Archive_DecodeImageInPlace(record, Root(record));
  record->LoadPending = 0;
  return 1;
}

std::uint8_t* Archive_GetMemoryImage(ArchiveRecord* record) {
  WaitPending(record);
  // Null for an archive read from its file. For a buffer opened with keepEncoded the bytes are
  // still in their stored form.
  return record->MemoryImageFlag != 0 ? record->MemoryImage : nullptr;
}

int Archive_Close(ArchiveRecord* record) {
  if (!InUse(record)) return 0;
  // Finishing the load first closes LoadStream, which nothing below would do.
  WaitPending(record);
  if (record->FileStream != nullptr) {
    ArchiveFile_Close(record->FileStream);
  } else if (record->CallerImageFlag == 0 || record->CopiedFlag != 0) {
    FreeBytes(record->MemoryImage);
  } else if (record->KeepEncodedFlag == 0 && Keyed(record)) {
    // The caller's image was decoded in place: give it back in stored form.
    Archive_DecodeImageInPlace(record, Root(record));
  }
  // The tables go last, because bringing back a caller's image walks them.
  FreeTables(record);
  Archive_InitRecord(record);
  return 0;
}

int Archive_CloseAndClear(ArchiveRecord* record) {
  Archive_Close(record);
  // Archive_Close returns early for a record that is not in use, so the clearing is repeated here
  // to cover that case.
  Archive_InitRecord(record);
  return 0;
}

int Archive_ChangeDir(ArchiveRecord* record, const void* path, int restoreOnFailure,
                      ArchiveSearchName* searchName) {
  if (!InUse(record) || path == nullptr) return -1;
  WaitPending(record);
  const ArchiveDirEntry* start = record->CurrentDir;
  ArchiveSearchName name;
  const std::uint8_t* rest = nullptr;
  const int result = WalkPath(record, path, &name, &rest);
  if (searchName != nullptr) *searchName = name;
  // Unless restoreOnFailure is exactly 1, a failed change leaves CurrentDir at the last directory
  // that could be entered. Archive_FindFirst passes 0 and restores it itself.
  if (result != 0 && restoreOnFailure == 1) record->CurrentDir = start;
  return result;
}

// Finds a file by letting the directory walk fail on its name: for "A\\B.TXT" the walk enters A,
// finds no directory B.TXT, and the files of A are searched for it. Sets *directory only on
// success; callers need it for the file's key.
const ArchiveFileEntry* Archive_FindFile(ArchiveRecord* record, const void* path,
                                         const ArchiveDirEntry** directory) {
  if (!InUse(record) || path == nullptr) return nullptr;
  WaitPending(record);
  const ArchiveDirEntry* start = record->CurrentDir;
  ArchiveSearchName name;
  const std::uint8_t* rest = nullptr;
  const ArchiveFileEntry* found = nullptr;
  // Only a path whose last component is missing as a directory can name a
  // file: a file in the middle of a path is not a folder.
  if (WalkPath(record, path, &name, &rest) != 0 && rest != nullptr && AtEnd(rest, record->CodePage) &&
      !IsDots(&name, record->CodePage, 2)) {
    std::uint64_t count = 0;
    const ArchiveFileEntry* entries = Archive_GetDirEntries(record, record->CurrentDir, &count);
    for (std::uint64_t i = 0; i < count && found == nullptr; ++i) {
      if (!IsDirectory(&entries[i]) && NameMatches(record, &entries[i], &name)) found = &entries[i];
    }
    if (found != nullptr && directory != nullptr) *directory = record->CurrentDir;
  }
  // A lookup never moves the current directory, whatever its result.
  record->CurrentDir = start;
  return found;
}

int Archive_GetFileLocation(ArchiveRecord* record, CharCodeFormat codePage, const void* name,
                            std::uint64_t* position, std::uint64_t* size) {
  if (!InUse(record) || name == nullptr) return -1;
  std::uint8_t converted[4096];
  const void* path = name;
  // Entry names are compared as bytes of the archive's code page, so a path in another one is
  // converted first.
  if (codePage != record->CodePage) {
    if (Char_ConvertString(name, -1, codePage, converted, sizeof(converted), record->CodePage) <= 0) return -1;
    path = converted;
  }
  const ArchiveFileEntry* entry = Archive_FindFile(record, path, nullptr);
  if (entry == nullptr) return -1;
  // The position is that of the stored bytes, counted from the start of the archive, while the
  // size is the decoded one. The two describe the same bytes only for a file without LZ or Huffman
  // coding.
  if (position != nullptr) *position = record->Header.DataStart + entry->DataOffset;
  if (size != nullptr) *size = entry->DataSize;
  return 0;
}

// Decodes a file's stored bytes into the output, which must have room for DataSize bytes. The
// stored buffer is overwritten when the XOR is undone, so it has to be a private copy. Returns
// DataSize, or -1 on failure, when the output may be partly written.
std::int64_t Archive_DecodeStoredData(ArchiveRecord* record, const ArchiveFileEntry* entry, const ArchiveDirEntry* dir,
                                      std::uint8_t* stored, void* output) {
  const std::uint64_t size = entry->DataSize;
  const std::int64_t storedSigned = Archive_GetStoredSize(record, entry);
  if (storedSigned < 0) return -1;
  const auto storedSize = static_cast<std::uint64_t>(storedSigned);
  if (NeedsXorOnRead(record)) {
    std::uint8_t key[ArchiveKeyBytes];
    Archive_MakeFileKey(record, entry, dir, key);
    Archive_XorKey(stored, storedSize, size, key);
  }
  std::int64_t result = -1;
  std::uint8_t* plain = nullptr;
  std::uint8_t* ends = nullptr;
  do {
    const bool lz = entry->LZSize != ArchiveNone;
    const std::uint64_t plainSize = lz ? entry->LZSize : size;
    const std::uint8_t* p = stored;
    if (entry->HuffmanSize != ArchiveNone) {
      const std::uint64_t span = static_cast<std::uint64_t>(record->Header.HuffmanSpanKiB) * 1024;
      plain = static_cast<std::uint8_t*>(AllocBytes(plainSize));
      if (plain == nullptr) break;
      if (record->Header.HuffmanSpanKiB == ArchiveHuffmanSpanAll || plainSize <= 2 * span) {
        // The size is asked for first and must match the entry, so the second call cannot write
        // past the buffer.
        if (Archive_DecodeHuffmanChecked(stored, entry->HuffmanSize, nullptr) != static_cast<std::int64_t>(plainSize) ||
            Archive_DecodeHuffmanChecked(stored, entry->HuffmanSize, plain) != static_cast<std::int64_t>(plainSize)) {
          break;
        }
      } else {
        // Head and tail were coded together; the middle is stored as is.
        ends = static_cast<std::uint8_t*>(AllocBytes(2 * span));
        if (ends == nullptr ||
            Archive_DecodeHuffmanChecked(stored, entry->HuffmanSize, nullptr) != static_cast<std::int64_t>(2 * span) ||
            Archive_DecodeHuffmanChecked(stored, entry->HuffmanSize, ends) != static_cast<std::int64_t>(2 * span)) {
          break;
        }
        std::memcpy(plain, ends, span);
        // With a span of 10240 and a plain size of 100000, the head fills 0 to 10239, the middle
        // takes 79520 bytes from just after the Huffman data, and the tail starts at 89760.
        std::memcpy(plain + span, stored + entry->HuffmanSize, plainSize - 2 * span);
        std::memcpy(plain + plainSize - span, ends + span, span);
      }
      p = plain;
    }
    if (lz) {
      // When LZ was used, the Huffman output is still an LZ stream, so this step comes last. Its
      // size is compared with DataSize before anything is written to the output.
      if (Archive_DecodeLZChecked(p, plainSize, nullptr) != static_cast<std::int64_t>(size) ||
          Archive_DecodeLZChecked(p, plainSize, output) != static_cast<std::int64_t>(size)) {
        break;
      }
    } else {
      std::memcpy(output, p, size);
    }
    result = static_cast<std::int64_t>(size);
  } while (false);
  FreeBytes(ends);
  FreeBytes(plain);
  return result;
}

std::int64_t Archive_ReadFileData(ArchiveRecord* record, const ArchiveFileEntry* entry, const ArchiveDirEntry* dir,
                                  void* output, std::uint64_t outputSize) {
  // The entry must come from this record's tables, and dir must be the directory that holds it.
  // The image or stream is read only after the pending load is done.
  if (!InUse(record) || entry == nullptr || IsDirectory(entry)) return -1;
  WaitPending(record);
  const std::uint64_t size = entry->DataSize;
  const std::int64_t storedSigned = Archive_GetStoredSize(record, entry);
  if (storedSigned < 0 || outputSize < size) return -1;
  const auto storedSize = static_cast<std::uint64_t>(storedSigned);
  const std::uint64_t position = record->Header.DataStart + entry->DataOffset;  // checked at open
  // An empty file succeeds with 0 bytes and without any reading or decoding.
  if (size == 0) return 0;

  auto* stored = static_cast<std::uint8_t*>(AllocBytes(storedSize));
  if (stored == nullptr) return -1;
  std::int64_t result = -1;
  // A memory image is copied too, so that undoing the XOR never changes the image itself.
  if (ReadArchive(record, record->MemoryImage, position, stored, storedSize) == 0) {
    result = Archive_DecodeStoredData(record, entry, dir, stored, output);
  }
  FreeBytes(stored);
  return result;
}

// Splits at the last separator, which belongs to neither part: "DATA\\A.TXT" gives "DATA" and
// "A.TXT". A colon counts as a separator as well. Parts too long for their buffers are cut between
// characters.
int Archive_SplitPath(const void* path, CharCodeFormat codePage, void* name, std::size_t nameSize, void* directory,
                      std::size_t directorySize) {
  const auto* p = static_cast<const std::uint8_t*>(path);
  const std::size_t total = TextBytes(path, codePage);
  std::size_t split = total;  // byte offset of the last separator; total = none
  std::size_t separatorBytes = 0;
  for (std::size_t at = 0; at < total;) {
    int n = 0;
    const std::uint32_t code = Char_GetCharCode(p + at, codePage, &n);
    if (code == '\\' || code == '/' || code == ':') {
      split = at;
      separatorBytes = static_cast<std::size_t>(n);
    }
    at += static_cast<std::size_t>(n);
  }
  if (split == total) {
    CopyChars(p, total, codePage, name, nameSize, false);
    // Copying 0 bytes writes just the terminator, so the directory comes out as an empty text.
    CopyChars(p, 0, codePage, directory, directorySize, false);
  } else {
    CopyChars(p + split + separatorBytes, total - split - separatorBytes, codePage, name, nameSize, false);
    CopyChars(p, split, codePage, directory, directorySize, false);
  }
  return 0;
}

namespace {

constexpr int kMatchCodesMax = 1536;

// The characters of a zero-terminated text as the folder search sees a
// name: UTF-16 units, so a character past U+FFFF (an archive of Unicode
// names) counts as its two surrogates and a '?' takes one of them, as it
// does in a loose folder. Other codes (every code of a double-byte code
// page) stand for themselves. The count, or -1 when the text holds an
// invalid character or more than `max` units.
int DecodeMatchCodes(const std::uint8_t* text, CharCodeFormat codePage, std::uint32_t* codes, int max) {
  int count = 0;
  for (;;) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCode(text, codePage, &bytes);
    if (bytes <= 0) return -1;
    if (code == 0) return count;
    const bool pair = code > 0xFFFF && code <= 0x10FFFF;
    if (count + (pair ? 2 : 1) > max) return -1;
    if (pair) {
      // The standard UTF-16 split: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      codes[count++] = 0xD800 + ((code - 0x10000) >> 10);
      codes[count++] = 0xDC00 + ((code - 0x10000) & 0x3FF);
    } else {
      codes[count++] = code;
    }
    text += bytes;
  }
}

}  // namespace

// Matched as character codes, so a wildcard takes a whole double-byte
// character.
int Archive_MatchWildcard(const void* name, const void* pattern, CharCodeFormat codePage) {
  std::uint32_t names[kMatchCodesMax];
  std::uint32_t rules[kMatchCodesMax];
  const int nameCount = DecodeMatchCodes(static_cast<const std::uint8_t*>(name), codePage, names, kMatchCodesMax);
  const int ruleCount = DecodeMatchCodes(static_cast<const std::uint8_t*>(pattern), codePage, rules, kMatchCodesMax);
  // A text that cannot be decoded or is too long counts as no match.
  if (nameCount < 0 || ruleCount < 0) return -1;
  const bool matches = standin::MatchNamePattern<std::uint32_t>(
      std::span<const std::uint32_t>(rules, static_cast<std::size_t>(ruleCount)),
      std::span<const std::uint32_t>(names, static_cast<std::size_t>(nameCount)));
  return matches ? 0 : -1;
}

// Returns the next matching entry, starting at NextIndex, with 0 for a hit and -1 at the end. The
// find record keeps pointers to the archive and its directory, so the archive must stay open
// during the search.
int Archive_FindNextEntry(ArchiveFindRecord* find, FileInfoW* info) {
  ArchiveRecord* r = find->Archive;
  WaitPending(r);
  const CharCodeFormat cp = r->CodePage;
  std::uint64_t count = 0;
  const ArchiveFileEntry* entries = Archive_GetDirEntries(r, find->Dir, &count);
  // "." and ".." follow the entries, at the root too: the root stands for the
  // folder that the archive replaces, whose listing has both.
  const std::uint64_t candidates = count + 2;
  for (std::uint64_t i = find->NextIndex; i < candidates; ++i) {
    std::uint8_t upper[ArchiveSearchNameMax + 8] = {};
    const ArchiveFileEntry* entry = i < count ? &entries[i] : nullptr;
    if (entry != nullptr) {
      const std::uint8_t* stored = nullptr;
      const std::uint64_t length = UpperName(r, entry, &stored);
      // Matching uses the upper-cased copy, because Archive_FindFirst upper-cases the pattern.
      // CopyChars adds the terminator that the matcher needs.
      CopyChars(stored, static_cast<std::size_t>(length), cp, upper, sizeof(upper), false);
    } else {
      int at = 0;
      // With 3 entries, index 3 appends one dot and index 4 two. The buffer starts zeroed, so the
      // text is terminated.
      for (std::uint64_t dot = count; dot <= i; ++dot) at += Char_PutCharCode('.', cp, upper + at);
    }
    if (Archive_MatchWildcard(upper, find->Pattern, cp) != 0) continue;
    // Stored before returning, so the next call goes on after this hit.
    find->NextIndex = i + 1;
    if (info != nullptr) {
      std::memset(info, 0, sizeof(*info));
      if (entry != nullptr) {
        // The caller sees the name as stored, not the upper-cased one used for matching, converted
        // to UTF-16.
        Char_ConvertString(Archive_GetEntryName(r, entry), -1, cp, info->Name, sizeof(info->Name), CharFormat_Utf16LE);
        info->DirFlag = IsDirectory(entry) ? 1 : 0;
        info->Size = entry->DataSize;
        FileTimeToDate(entry->CreationTime, &info->CreationTime);
        FileTimeToDate(entry->LastWriteTime, &info->LastWriteTime);
      } else {
        info->Name[0] = u'.';
        if (i == count + 1) info->Name[1] = u'.';
        info->DirFlag = 1;
      }
    }
    return 0;
  }
  // Once exhausted, further calls find nothing and return -1 again.
  find->NextIndex = candidates;
  return -1;
}

// Splits the pattern into a directory and a name rule, resolves the directory and returns the
// first hit. The result belongs to the caller, who releases it with Archive_FindClose. Null means
// a bad directory, no match or no memory, with nothing left to release.
ArchiveFindRecord* Archive_FindFirst(ArchiveRecord* record, const void* pattern, FileInfoW* info) {
  if (!InUse(record) || pattern == nullptr) return nullptr;
  WaitPending(record);
  auto* find = static_cast<ArchiveFindRecord*>(DXCALLOC(sizeof(ArchiveFindRecord)));
  if (find == nullptr) return nullptr;
  find->Archive = record;
  std::uint8_t name[sizeof(find->Pattern)], directory[sizeof(find->Pattern)];
  Archive_SplitPath(pattern, record->CodePage, name, sizeof(name), directory, sizeof(directory));
  // Only the rule is upper-cased here; Archive_ChangeDir upper-cases the directory part on its
  // own.
  CopyChars(name, TextBytes(name, record->CodePage), record->CodePage, find->Pattern, sizeof(find->Pattern), true);
  find->Dir = record->CurrentDir;
  if (!AtEnd(directory, record->CodePage)) {
    const ArchiveDirEntry* start = record->CurrentDir;
    const int entered = Archive_ChangeDir(record, directory, 0, nullptr);
    find->Dir = record->CurrentDir;
    // The directory is entered only to get its pointer, so CurrentDir is put back before the
    // result is even looked at.
    record->CurrentDir = start;
    if (entered != 0) {
      DXFREE(find);
      return nullptr;
    }
  }
  find->NextIndex = 0;
  if (Archive_FindNextEntry(find, info) != 0) {
    DXFREE(find);
    return nullptr;
  }
  return find;
}

int Archive_FindClose(ArchiveFindRecord* find) {
  if (find != nullptr) DXFREE(find);
  return 0;
}

}  // namespace GameLib
