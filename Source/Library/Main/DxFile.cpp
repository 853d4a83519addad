// Stream function tables, the plain read-only file table, memory streams and
// the path helpers.
#include "DxFile.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "DxArchive_Stream.h"
#include "DxChar.h"
#include "DxFileWin.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "RuDSyncLoad.h"

namespace GameLib {
namespace {

constexpr std::size_t kCharPathBytes = 1536;
// Both limits count bytes, not characters: the wide buffers are declared as kWidePathBytes / 2,
// which is 1536 units of char16_t.
constexpr std::size_t kWidePathBytes = 3072;

// The entries are positional, so their order must follow the member order of StreamFunctionTable.
const StreamFunctionTable kReadOnlyFileTable = {
    ReadOnlyFile_Open,          ReadOnlyFile_Close,       ReadOnlyFile_Tell,     ReadOnlyFile_Seek,
    ReadOnlyFile_Read,          ReadOnlyFile_Eof,         ReadOnlyFile_IdleCheck, ReadOnlyFile_IsInArchive,
    ReadOnlyFile_SetCurrentDir, ReadOnlyFile_GetCurrentDir, ReadOnlyFile_GetCurrentDirSized,
    ReadOnlyFile_FindFirst,     ReadOnlyFile_FindNext,    ReadOnlyFile_FindClose,
};

// The default table while archives are on: DX archives first, then plain
// files.
const StreamFunctionTable& ArchiveAwareTable() { return *GetArchiveStreamFunctionTable(); }

// Starts on the archive table, which agrees with g_archivesOff starting at 0. The FileStream_
// forwarders reach their functions through this object.
StreamFunctionTable g_installed = ArchiveAwareTable();
// Used only by the CharTable_ wrappers. SetStreamFunctionTableW leaves it filled, so a wrapper
// called through an older copy of g_installed still finds its functions.
CharStreamFunctionTable g_charTable = {};
// The tables are installed on the main thread and called from loader
// threads too: a change to a table is made under this lock, and a call
// copies the table under it first and calls through the copy.
std::mutex g_tablesLock;

// Returns a copy so that the lock is released before the caller runs a slot. A slow read then does
// not hold up other threads, and a slot may call back into this file without locking the same
// non-recursive mutex twice.
StreamFunctionTable Installed() {
  const std::lock_guard<std::mutex> lock(g_tablesLock);
  return g_installed;
}
CharStreamFunctionTable CharTable() {
  const std::lock_guard<std::mutex> lock(g_tablesLock);
  return g_charTable;
}
// The sense is the reverse of the SetUseArchive argument: SetUseArchive(0) stores 1 here.
int g_archivesOff = 0;

const StreamFunctionTable& DefaultTable() { return g_archivesOff != 0 ? kReadOnlyFileTable : ArchiveAwareTable(); }

// IsInArchive is left out because SetStreamFunctionTable does not write that slot. Two tables that
// differ only there count as the same.
bool SameSlotsButArchiveFlag(const StreamFunctionTable& a, const StreamFunctionTable& b) {
  return a.Open == b.Open && a.Close == b.Close && a.Tell == b.Tell && a.Seek == b.Seek && a.Read == b.Read &&
         a.Eof == b.Eof && a.IdleCheck == b.IdleCheck && a.SetCurrentDir == b.SetCurrentDir &&
         a.GetCurrentDir == b.GetCurrentDir && a.GetCurrentDirSized == b.GetCurrentDirSized &&
         a.FindFirst == b.FindFirst && a.FindNext == b.FindNext && a.FindClose == b.FindClose;
}

// Converts a text between the wide and char-string formats into a buffer;
// false when the whole text does not fit (a cut path would name another
// file) or the text is not convertible.
bool ConvertWhole(const void* source, CharCodeFormat from, void* destination, std::size_t bytes,
                  CharCodeFormat to) {
  // The call without a destination only measures. If it reports 1600 bytes for a 1536-byte buffer,
  // the function returns false before anything is written.
  const int needed = Char_ConvertString(source, -1, from, nullptr, 0, to);
  if (needed <= 0 || static_cast<std::size_t>(needed) > bytes) return false;
  return Char_ConvertString(source, -1, from, destination, bytes, to) > 0;
}

bool WideToChar(const char16_t* source, char* destination, std::size_t bytes) {
  return ConvertWhole(source, GetWideCharCodeFormat(), destination, bytes, GetCharCodeFormat());
}
bool CharToWide(const char* source, char16_t* destination, std::size_t bytes) {
  return ConvertWhole(source, GetCharCodeFormat(), destination, bytes, GetWideCharCodeFormat());
}

// ---- Converting wrappers of a char-form table ----------------------------------------

FileStreamHandle CharTable_Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag) {
  char converted[kCharPathBytes];
  const CharStreamFunctionTable table = CharTable();
  // A missing Open slot and a path that does not convert whole both end as null, the same answer
  // as a failed open. The slot is tested and called on one copy, so a table change in between
  // cannot swap it.
  if (table.Open == nullptr || !WideToChar(path, converted, sizeof(converted))) return nullptr;
  return table.Open(converted, cacheFlag, blockReadFlag, threadReadFlag);
}
// This and the wrappers below call their slot without testing it, so a char-form table has to
// supply these functions before it is installed.
int CharTable_Close(FileStreamHandle s) { return CharTable().Close(s); }
std::int64_t CharTable_Tell(FileStreamHandle s) { return CharTable().Tell(s); }
int CharTable_Seek(FileStreamHandle s, std::int64_t offset, int origin) { return CharTable().Seek(s, offset, origin); }
std::size_t CharTable_Read(void* buffer, std::size_t size, std::size_t count, FileStreamHandle s) {
  return CharTable().Read(buffer, size, count, s);
}
int CharTable_Eof(FileStreamHandle s) { return CharTable().Eof(s); }
int CharTable_IdleCheck(FileStreamHandle s) { return CharTable().IdleCheck(s); }
int CharTable_SetCurrentDir(const char16_t* path) {
  char converted[kCharPathBytes];
  if (!WideToChar(path, converted, sizeof(converted))) return -1;
  return CharTable().SetCurrentDir(converted);
}

// The saved table fills a local buffer of its real size; the result is
// converted into the caller's buffer (unbounded: as many bytes as the
// conversion can need, which never exceeds twice the narrow bytes).
int CharTable_GetCurrentDirInto(char16_t* buffer, std::size_t bufferBytes, bool bounded) {
  char local[4096];
  // Emptied first, so a function that writes nothing yields an empty directory rather than stack
  // contents.
  local[0] = 0;
  const CharStreamFunctionTable table = CharTable();
  const int result = table.GetCurrentDirSized != nullptr ? table.GetCurrentDirSized(local, sizeof(local))
                                                         : table.GetCurrentDir(local);
  // Forces an end before strlen below, whatever the table's function left in the buffer.
  local[sizeof(local) - 1] = 0;
  // In the unbounded case "C:\data" has 7 narrow bytes, so the limit is (7 + 1) * 2 = 16 bytes
  // including the terminator.
  const std::size_t limit = bounded ? bufferBytes : (std::strlen(local) + 1) * sizeof(char16_t);
  // A bounded buffer of fewer than 2 bytes cannot hold even a terminator and is left untouched.
  // The table function's result is returned either way.
  if (limit >= sizeof(char16_t)) {
    buffer[0] = 0;
    Char_ConvertString(local, -1, GetCharCodeFormat(), buffer, limit, GetWideCharCodeFormat());
  }
  return result;
}
int CharTable_GetCurrentDir(char16_t* buffer) { return CharTable_GetCurrentDirInto(buffer, 0, false); }
int CharTable_GetCurrentDirSized(char16_t* buffer, std::size_t bytes) {
  return CharTable_GetCurrentDirInto(buffer, bytes, true);
}
FileFindHandle CharTable_FindFirst(const char16_t* pattern, FileInfoW* info) {
  char converted[kCharPathBytes];
  if (!WideToChar(pattern, converted, sizeof(converted))) return -1;
  FileInfo local{};
  const FileFindHandle find = CharTable().FindFirst(converted, &local);
  // On -1 the caller's record keeps its old contents. A null info is allowed, since the table
  // always fills the local record instead.
  if (find != -1 && info != nullptr) FileInfoToFileInfoW(&local, info);
  return find;
}
int CharTable_FindNext(FileFindHandle find, FileInfoW* info) {
  FileInfo local{};
  const int result = CharTable().FindNext(find, &local);
  if (result != -1 && info != nullptr) FileInfoToFileInfoW(&local, info);
  return result;
}
int CharTable_FindClose(FileFindHandle find) { return CharTable().FindClose(find); }

// ---- Path helpers ------------------------------------------------------------------------

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
// The high half of a pair lies in D800 to DBFF and the low half in DC00 to DFFF. The path scans
// use both tests to step over a pair as one character.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Copies as much of `text` as fits plus a terminator.
void CopyBounded(std::u16string_view text, char16_t* output, std::size_t outputBytes) {
  // A byte count is turned into whole units, so an odd last byte is ignored.
  const std::size_t units = outputBytes / sizeof(char16_t);
  if (output == nullptr || units == 0) return;
  // One unit is kept for the terminator. With 8 output bytes there are 4 units: a text of 3 is
  // copied whole, and a text of 4 or more is cut to 3.
  const std::size_t n = text.size() < units ? text.size() : units - 1;
  if (n > 0) std::memcpy(output, text.data(), n * sizeof(char16_t));
  output[n] = 0;
}

// The current directory through the installed table.
std::u16string CurrentDirectory() {
  char16_t buffer[kWidePathBytes / 2];
  buffer[0] = 0;
  const StreamFunctionTable table = Installed();
  // The sized slot is preferred because it is told how large the buffer is. With neither slot
  // present the result is an empty text.
  if (table.GetCurrentDirSized != nullptr) {
    table.GetCurrentDirSized(buffer, sizeof(buffer));
  } else if (table.GetCurrentDir != nullptr) {
    table.GetCurrentDir(buffer);
  }
  buffer[std::size(buffer) - 1] = 0;
  return std::u16string(buffer);
}

// The full-path rules on UTF-16 text. `nonAsciiDrive`: characters outside
// ASCII may appear in a drive name (text that came from a double-byte code
// page, whose scan steps over double-byte characters).
std::u16string BuildFullPath(std::u16string_view path, std::u16string_view base, bool nonAsciiDrive) {
  std::u16string out;
  std::size_t i = 0;
  // Both leading characters must be the same separator. Such a path ignores the base:
  // "//server/share/a" becomes "\\server\share\a".
  if (path.size() >= 2 && ((path[0] == u'\\' && path[1] == u'\\') || (path[0] == u'/' && path[1] == u'/'))) {
    out = u"\\\\";
    i = 2;
  } else {
    // Looks for a drive name, which may be longer than one letter. The run counts only if a colon
    // follows it directly; otherwise j is dropped and the path is read as rooted or relative.
    std::size_t j = 0;
    while (j < path.size()) {
      // High surrogates are kept out of this branch so that the next one can check for a complete
      // pair and step over both units.
      if (IsAsciiAlnum(path[j]) || (nonAsciiDrive && path[j] >= 0x80 && !IsHighSurrogate(path[j]))) {
        ++j;
      } else if (j + 1 < path.size() && IsHighSurrogate(path[j]) && IsLowSurrogate(path[j + 1])) {
        j += 2;
      } else {
        break;
      }
    }
    if (j > 0 && j < path.size() && path[j] == u':') {
      // A path with a drive ignores the base, even without a separator after the colon: "D:a.txt"
      // becomes "D:\a.txt", because the component loop adds the missing backslash.
      out = path.substr(0, j + 1);
      i = j + 1;
      if (i < path.size() && IsSeparator(path[i])) ++i;
    } else if (!path.empty() && IsSeparator(path[0])) {
      // A path from the root keeps only the first two characters of the base: "\img" on "C:\game"
      // gives "C:\img".
      out = base.substr(0, 2);
      i = 1;
    } else {
      out = base;
      // The loop puts a separator before each component when one is missing, so "C:\" can shrink
      // to "C:" here and still give "C:\a.txt".
      if (!out.empty() && IsSeparator(out.back())) out.pop_back();
    }
  }
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string_view component = path.substr(i, end - i);
    i = end < path.size() ? end + 1 : end;
    // Empty components come from doubled or trailing separators. Dropping them together with "."
    // turns "a//./b/" into "a" and "b".
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      // Cuts the last component along with the separator before it: "C:\game" becomes "C:". A
      // colon stops the cut without being removed, so further ".." components leave "C:" as it is.
      // A result without separator or colon shrinks to empty.
      std::size_t k = out.size();
      while (k > 0) {
        const char16_t c = out[k - 1];
        if (IsSeparator(c)) {
          --k;
          break;
        }
        if (c == u':') break;
        --k;
      }
      out.resize(k);
      continue;
    }
    if (!out.empty() && !IsSeparator(out.back())) out += u'\\';
    out += component;
  }
  return out;
}

// Index one past the last backslash, slash or colon (0 when none).
std::size_t NameStart(std::u16string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsHighSurrogate(path[i]) && i + 1 < path.size() && IsLowSurrogate(path[i + 1])) {
      ++i;
      continue;
    }
    if (IsSeparator(path[i]) || path[i] == u':') start = i + 1;
  }
  return start;
}

}  // namespace

// ---- Directory entries -----------------------------------------------------------------

int FileInfoToFileInfoW(const FileInfo* source, FileInfoW* destination) {
  // Terminated before the conversion, so the field holds a valid empty name if nothing gets
  // written. The conversion result is not passed on: the function returns 0 in either case.
  destination->Name[0] = 0;
  Char_ConvertString(source->Name, -1, GetCharCodeFormat(), destination->Name, sizeof(destination->Name),
                     GetWideCharCodeFormat());
  destination->DirFlag = source->DirFlag;
  destination->Size = source->Size;
  destination->CreationTime = source->CreationTime;
  destination->LastWriteTime = source->LastWriteTime;
  return 0;
}

// The same copy in the other direction. FileStream_FindFirst uses it to hand wide results to
// callers of the char form.
int FileInfoWToFileInfo(const FileInfoW* source, FileInfo* destination) {
  destination->Name[0] = 0;
  Char_ConvertString(source->Name, -1, GetWideCharCodeFormat(), destination->Name, sizeof(destination->Name),
                     GetCharCodeFormat());
  destination->DirFlag = source->DirFlag;
  destination->Size = source->Size;
  destination->CreationTime = source->CreationTime;
  destination->LastWriteTime = source->LastWriteTime;
  return 0;
}

// ---- Installing tables ------------------------------------------------------------------

int SetStreamFunctionTableW(const StreamFunctionTable* table) {
  // Null selects the default for the current archive setting. The table is copied, so the caller's
  // struct need not outlive the call.
  const StreamFunctionTable next = table != nullptr ? *table : DefaultTable();
  const std::lock_guard<std::mutex> lock(g_tablesLock);
  g_installed = next;
  return 0;
}

// Stores the char-form functions and points g_installed at the converting wrappers under one lock,
// so no thread can copy wrappers whose table has not arrived yet. IsInArchive is not set here;
// FileStream_IsInArchive recognises this state by the Open slot.
int SetStreamFunctionTable(const CharStreamFunctionTable* table) {
  // Handed over before the lock is taken, because SetStreamFunctionTableW locks the same mutex,
  // which is not recursive.
  if (table == nullptr) return SetStreamFunctionTableW(nullptr);
  const std::lock_guard<std::mutex> lock(g_tablesLock);
  g_charTable = *table;
  g_installed.Open = CharTable_Open;
  g_installed.Close = CharTable_Close;
  g_installed.Tell = CharTable_Tell;
  g_installed.Seek = CharTable_Seek;
  g_installed.Read = CharTable_Read;
  g_installed.Eof = CharTable_Eof;
  g_installed.IdleCheck = CharTable_IdleCheck;
  g_installed.SetCurrentDir = CharTable_SetCurrentDir;
  g_installed.GetCurrentDir = CharTable_GetCurrentDir;
  g_installed.GetCurrentDirSized = CharTable_GetCurrentDirSized;
  g_installed.FindFirst = CharTable_FindFirst;
  g_installed.FindNext = CharTable_FindNext;
  g_installed.FindClose = CharTable_FindClose;
  return 0;
}

// The answer depends on the archive setting, since DefaultTable chooses by it. The plain file
// table is the default only while archives are off.
int IsDefaultStreamFunctionTable() { return SameSlotsButArchiveFlag(Installed(), DefaultTable()) ? 1 : 0; }

int SetUseArchive(int flag) {
  const int off = flag == 0 ? 1 : 0;
  if (g_archivesOff == off) return 0;
  // Has to be asked before g_archivesOff changes. Afterwards DefaultTable would name the other
  // table, the installed one would no longer match, and the default would not be switched.
  const bool wasDefault = IsDefaultStreamFunctionTable() != 0;
  g_archivesOff = off;
  // A custom table stays installed. The new setting then takes effect the next time a null table
  // is installed.
  if (wasDefault) SetStreamFunctionTableW(nullptr);
  return 0;
}

// Gives the live object, so reads and writes through the pointer do not go through g_tablesLock.
// GetStreamFunctionTableCopy takes its snapshot under the lock.
StreamFunctionTable* GetStreamFunctionTable() { return &g_installed; }
StreamFunctionTable GetStreamFunctionTableCopy() { return Installed(); }
const StreamFunctionTable* GetReadOnlyFileStreamFunctionTable() { return &kReadOnlyFileTable; }

void StreamFunctionTable_ResetForTests() {
  // Cleared first because DefaultTable below chooses by it.
  g_archivesOff = 0;
  const std::lock_guard<std::mutex> lock(g_tablesLock);
  g_charTable = {};
  g_installed = DefaultTable();
}

// ---- Forwarders -------------------------------------------------------------------------

FileStreamHandle FileStream_Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag) {
  return Installed().Open(path, cacheFlag, blockReadFlag, threadReadFlag);
}
// The table is looked up again on each call and the stream does not say which table opened it.
// Streams should therefore be closed before another table is installed, or their handles reach
// functions that did not create them.
int FileStream_Close(FileStreamHandle stream) { return Installed().Close(stream); }
std::int64_t FileStream_Tell(FileStreamHandle stream) { return Installed().Tell(stream); }
int FileStream_Seek(FileStreamHandle stream, std::int64_t offset, int origin) {
  return Installed().Seek(stream, offset, origin);
}
std::size_t FileStream_Read(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream) {
  return Installed().Read(buffer, elementSize, count, stream);
}
int FileStream_Eof(FileStreamHandle stream) { return Installed().Eof(stream); }
int FileStream_IdleCheck(FileStreamHandle stream) { return Installed().IdleCheck(stream); }
int FileStream_IsInArchive(FileStreamHandle stream) {
  // A char-form table has no such slot and the slot keeps the previous
  // table's function, which does not know the char-form table's streams:
  // they count as plain files.
  const StreamFunctionTable table = Installed();
  if (table.Open == CharTable_Open || table.IsInArchive == nullptr) return 0;
  return table.IsInArchive(stream);
}
int FileStream_SetCurrentDir(const char16_t* path) { return Installed().SetCurrentDir(path); }
int FileStream_GetCurrentDir(char16_t* buffer, std::size_t bufferBytes) {
  const StreamFunctionTable table = Installed();
  // The unsized slot is the fallback. It does not receive bufferBytes, so the buffer must have
  // room for whatever that function writes.
  if (table.GetCurrentDirSized != nullptr) return table.GetCurrentDirSized(buffer, bufferBytes);
  return table.GetCurrentDir(buffer);
}

// Converts the pattern to UTF-16, searches through the installed table and converts the found
// entry back. A null pattern or one that does not fit whole returns -1 without starting a search.
FileFindHandle FileStream_FindFirst(const char* pattern, FileInfo* info) {
  char16_t converted[kWidePathBytes / 2];
  if (pattern == nullptr || !CharToWide(pattern, converted, sizeof(converted))) return -1;
  FileInfoW wide{};
  const FileFindHandle find = Installed().FindFirst(converted, &wide);
  if (find != -1 && info != nullptr) FileInfoWToFileInfo(&wide, info);
  return find;
}
FileFindHandle FileFind_First(const char* pattern, FileInfo* info) { return FileStream_FindFirst(pattern, info); }
int FileFind_Close(FileFindHandle find) { return Installed().FindClose(find); }

// ---- Data function sets -----------------------------------------------------------------

namespace {
// Memory reads finish within the call, so there is never a transfer to wait for.
int MemStream_IdleCheck(void*) { return 1; }

// The slots are the forwarders, not the functions of one table. A copy of this set kept in a file
// handle therefore follows later table changes.
StreamDataFunctions g_fileSet = {FileStream_Tell, FileStream_Seek,      FileStream_Read,
                                 FileStream_Eof,  FileStream_IdleCheck, FileStream_Close};
StreamDataFunctions g_memSet = {MemStream_Tell, MemStream_Seek,      MemStream_Read,
                                MemStream_Eof,  MemStream_IdleCheck, MemStream_Close};
}  // namespace

const StreamDataFunctions* GetFileStreamFunctions() { return &g_fileSet; }
const StreamDataFunctions* GetMemStreamFunctions() { return &g_memSet; }

// Assigns the sets in place, so pointers already obtained from the two getters stay valid.
void StreamDataFunctions_Fill() {
  g_fileSet = {FileStream_Tell, FileStream_Seek, FileStream_Read, FileStream_Eof, FileStream_IdleCheck,
               FileStream_Close};
  g_memSet = {MemStream_Tell, MemStream_Seek, MemStream_Read, MemStream_Eof, MemStream_IdleCheck, MemStream_Close};
}

// ---- The plain read-only file table -------------------------------------------------------

FileStreamHandle ReadOnlyFile_Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag) {
  auto* access = static_cast<ReadOnlyFileAccess*>(DXCALLOC(sizeof(ReadOnlyFileAccess)));
  if (access == nullptr) return nullptr;
  // Set before the open call, which receives the thread flag only through this record.
  access->ThreadRead = threadReadFlag;
  if (ReadOnlyFileAccessOpenPF(access, path, cacheFlag, blockReadFlag) < 0) {
    // The record is released here, so a null result leaves the caller nothing to close.
    DXFREE(access);
    return nullptr;
  }
  return access;
}

int ReadOnlyFile_Close(FileStreamHandle stream) {
  auto* access = static_cast<ReadOnlyFileAccess*>(stream);
  if (access == nullptr) return -1;
  const int result = ReadOnlyFileAccessClosePF(access);
  // On -1 the record is not freed and the stream pointer still refers to it. On other results the
  // pointer is dead after this call.
  if (result == -1) return -1;
  DXFREE(access);
  return result;
}

std::int64_t ReadOnlyFile_Tell(FileStreamHandle stream) {
  return static_cast<std::int64_t>(static_cast<ReadOnlyFileAccess*>(stream)->Position);
}

// Clamps the target into 0 to Size, so a seek out of range is not an error. With Size 100 and
// Position 40, an offset of 80 from the current position aims at 120 and lands on 100. An unknown
// origin returns -1 and changes nothing.
int ReadOnlyFile_Seek(FileStreamHandle stream, std::int64_t offset, int origin) {
  auto* access = static_cast<ReadOnlyFileAccess*>(stream);
  const auto size = static_cast<std::int64_t>(access->Size);
  std::int64_t target;
  switch (origin) {
    case kStreamSeekSet: target = offset; break;
    case kStreamSeekCurrent: target = static_cast<std::int64_t>(access->Position) + offset; break;
    case kStreamSeekEnd: target = size + offset; break;
    default: return -1;
  }
  if (target < 0) target = 0;
  if (target > size) target = size;
  // Position and EndFlag are updated only after this succeeds, so a failed seek leaves both as
  // they were.
  if (ReadOnlyFileAccessSeekPF(access, static_cast<std::uint64_t>(target)) != 0) return -1;
  access->Position = static_cast<std::uint64_t>(target);
  access->EndFlag = 0;
  return 0;
}

// Reads whole elements only. With 10 bytes, element size 4 and count 5, the count drops to 2 and a
// full read moves Position to 8. The next call finds 2 bytes left, less than one element, sets
// EndFlag and returns 0. The end is thus reported by the read that gets nothing, not by the one
// that reaches the last byte.
std::size_t ReadOnlyFile_Read(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream) {
  auto* access = static_cast<ReadOnlyFileAccess*>(stream);
  if (elementSize == 0) return 0;
  if (access->Position >= access->Size) {
    access->EndFlag = 1;
    return 0;
  }
  const std::uint64_t left = access->Size - access->Position;
  // Compares by division, because count * elementSize could overflow for a large request.
  if (count > left / elementSize) {
    count = static_cast<std::size_t>(left / elementSize);
    if (count == 0) {
      access->EndFlag = 1;
      return 0;
    }
  }
  if (count == 0) return 0;
  const std::size_t bytes = ReadOnlyFileAccessReadPF(buffer, elementSize, count, access);
  // Advances by the bytes actually delivered. After a short read Position can stand inside an
  // element, while the returned count includes complete elements only.
  access->Position += bytes;
  return bytes / elementSize;
}

int ReadOnlyFile_Eof(FileStreamHandle stream) {
  // The end is -1 here but 1 in MemStream_Eof, so callers should test for nonzero rather than for
  // one value.
  return static_cast<ReadOnlyFileAccess*>(stream)->EndFlag != 0 ? -1 : 0;
}
int ReadOnlyFile_IdleCheck(FileStreamHandle stream) {
  return ReadOnlyFileAccessIdleCheckPF(static_cast<ReadOnlyFileAccess*>(stream));
}
void ReadOnlyFile_WaitIdle(FileStreamHandle stream) {
  ReadOnlyFileAccessWaitIdlePF(static_cast<ReadOnlyFileAccess*>(stream));
}
int ReadOnlyFile_IsInArchive(FileStreamHandle) { return 0; }
int ReadOnlyFile_SetCurrentDir(const char16_t* path) { return SetCurrentDirPF(path); }
// The size passed is the largest signed 32-bit value, in effect no limit. The caller must supply a
// buffer large enough for the directory.
int ReadOnlyFile_GetCurrentDir(char16_t* buffer) { return GetCurrentDirPF(buffer, 2147483647u); }
int ReadOnlyFile_GetCurrentDirSized(char16_t* buffer, std::size_t bufferBytes) {
  return GetCurrentDirPF(buffer, bufferBytes);
}

// The handle is the address of the search record turned into an integer. Failure is -1, and
// FindNext and FindClose refuse both -1 and 0 before turning the value back into a pointer.
FileFindHandle ReadOnlyFile_FindFirst(const char16_t* pattern, FileInfoW* info) {
  auto* find = static_cast<FindRecordPF*>(DXCALLOC(sizeof(FindRecordPF)));
  if (find == nullptr) return -1;
  if (FindFirstPF(find, pattern, info) < 0) {
    DXFREE(find);
    return -1;
  }
  return reinterpret_cast<FileFindHandle>(find);
}

int ReadOnlyFile_FindNext(FileFindHandle find, FileInfoW* info) {
  if (find == -1 || find == 0) return -1;
  return FindNextPF(reinterpret_cast<FindRecordPF*>(find), info);
}

int ReadOnlyFile_FindClose(FileFindHandle find) {
  if (find == -1 || find == 0) return -1;
  auto* record = reinterpret_cast<FindRecordPF*>(find);
  // The record is freed only after a successful close. After that the handle is a dangling address
  // and must not be used again.
  if (FindClosePF(record) == -1) return -1;
  DXFREE(record);
  return 0;
}

// ---- Write-only files ------------------------------------------------------------------------

void* WriteOnlyFile_Open(const char16_t* path) { return WriteOnlyFileAccessOpenPF(path); }
int WriteOnlyFile_Seek(void* file, std::uint32_t offsetLow, std::uint32_t offsetHigh, int origin) {
  return WriteOnlyFileAccessSeekPF(file, offsetLow, offsetHigh, origin);
}
int WriteOnlyFile_Write(void* file, const void* data, std::size_t bytes, std::size_t* written) {
  return WriteOnlyFileAccessWritePF(file, data, bytes, written);
}
int WriteOnlyFile_Close(void* file) { return WriteOnlyFileAccessClosePF(file); }
int WriteOnlyFile_Delete(const char16_t* path) { return DeleteFilePF(path); }
int WriteOnlyFile_SaveWhole(const char16_t* path, const void* data, std::size_t bytes) {
  return SaveFileReplacingPF(path, data, bytes);
}

// ---- Memory streams -----------------------------------------------------------------------

MemStream* MemStream_Open(const void* data, std::uint32_t size) {
  auto* stream = static_cast<MemStream*>(DXALLOC(sizeof(MemStream)));
  if (stream == nullptr) return nullptr;
  // Only the pointer is kept. The caller's data must stay in place until the stream is closed, and
  // MemStream_Close frees the stream record but not the data.
  stream->Data = static_cast<const std::uint8_t*>(data);
  stream->Size = size;
  stream->Position = 0;
  stream->EndFlag = 0;
  return stream;
}

int MemStream_Close(void* stream) {
  DXFREE(stream);
  return 0;
}

std::int64_t MemStream_Tell(void* stream) { return static_cast<MemStream*>(stream)->Position; }

// Works in signed 64 bits because Position and Size are unsigned. Position 10 with offset -20
// gives -10, which is clamped to 0 instead of wrapping to a huge value. Unlike ReadOnlyFile_Seek,
// an unknown origin rewinds to the start and reports success.
int MemStream_Seek(void* stream, std::int64_t offset, int origin) {
  auto* s = static_cast<MemStream*>(stream);
  std::int64_t target;
  switch (origin) {
    case kStreamSeekSet: target = offset; break;
    case kStreamSeekCurrent: target = std::int64_t{s->Position} + offset; break;
    case kStreamSeekEnd: target = std::int64_t{s->Size} + offset; break;
    default: target = 0; break;
  }
  if (target < 0) target = 0;
  if (target > std::int64_t{s->Size}) target = s->Size;
  s->Position = static_cast<std::uint32_t>(target);
  s->EndFlag = 0;
  return 0;
}

// Differs from ReadOnlyFile_Read at the tail. With 10 bytes, element size 4 and count 5, the first
// call copies 8 bytes and returns 2, the second copies the last 2 bytes and returns 1, and the
// third sets EndFlag and returns 0. The count alone does not show that the last element was
// partial; MemStream_Tell does.
std::size_t MemStream_Read(void* buffer, std::size_t elementSize, std::size_t count, void* stream) {
  auto* s = static_cast<MemStream*>(stream);
  // Nothing asked for, nothing read: without this, a zero count would fall into the
  // partial-element branch below and copy every remaining byte into the buffer.
  if (elementSize == 0 || count == 0) return 0;
  if (s->Position >= s->Size) {
    s->EndFlag = 1;
    return 0;
  }
  const std::size_t left = s->Size - s->Position;
  // Limiting the count by division also keeps the product below within the bytes left, so it
  // cannot overflow.
  if (count > left / elementSize) count = left / elementSize;
  s->EndFlag = 0;
  if (count > 0) {
    std::memcpy(buffer, s->Data + s->Position, count * elementSize);
    s->Position += static_cast<std::uint32_t>(count * elementSize);
    return count;
  }
  // Less than one element remains: hand out what is left as one element.
  std::memcpy(buffer, s->Data + s->Position, left);
  // Moves to the end without setting EndFlag. The next nonzero request finds nothing left and sets
  // it.
  s->Position = s->Size;
  return 1;
}

int MemStream_Eof(void* stream) { return static_cast<MemStream*>(stream)->EndFlag; }

// ---- Paths ----------------------------------------------------------------------------------

int MakeFullPathW(const char16_t* path, char16_t* output, std::size_t outputBytes, const char16_t* base) {
  const std::u16string baseText = base != nullptr ? std::u16string(base) : CurrentDirectory();
  if (path == nullptr || path[0] == 0) {
    CopyBounded(baseText, output, outputBytes);
    return 0;
  }
  CopyBounded(BuildFullPath(std::u16string_view(path, WideLength(path)), baseText, false), output, outputBytes);
  return 0;
}

// Widens the inputs, applies the same rules as MakeFullPathW on UTF-16 and converts the result
// back. The component scan therefore never meets a double-byte character whose second byte equals
// a backslash.
int MakeFullPathA(const char* path, char* output, std::size_t outputBytes, const char* base) {
  if (output == nullptr || outputBytes == 0) return 0;
  const CharCodeFormat charFormat = GetCharCodeFormat();
  const CharCodeFormat wideFormat = GetWideCharCodeFormat();
  auto widen = [&](const char* text) {
    const int needed = Char_ConvertString(text, -1, charFormat, nullptr, 0, wideFormat);
    // The measured size is in bytes, so 14 bytes give 7 units. When measuring fails, a single zero
    // unit remains and the text becomes empty.
    std::u16string wide(needed > 0 ? static_cast<std::size_t>(needed) / 2 : 1, u'\0');
    if (needed > 0) Char_ConvertString(text, -1, charFormat, wide.data(), wide.size() * 2, wideFormat);
    // Cuts the string at its first zero, so that the terminator does not count as a character of
    // the path.
    wide.resize(WideLength(wide.c_str()));
    return wide;
  };
  const std::u16string baseText = base != nullptr ? widen(base) : CurrentDirectory();
  // Only these four code pages let characters outside ASCII stand in a drive name. With other
  // formats such a name is read as an ordinary component.
  const bool doubleByte = charFormat == CharFormat_ShiftJis || charFormat == CharFormat_Gbk ||
                          charFormat == CharFormat_Korean || charFormat == CharFormat_Big5;
  const std::u16string full =
      (path == nullptr || path[0] == 0) ? baseText : BuildFullPath(widen(path), baseText, doubleByte);
  output[0] = 0;
  Char_ConvertString(full.c_str(), -1, wideFormat, output, outputBytes, charFormat);
  return 0;
}

int SplitFileNameAndDirW(const char16_t* path, char16_t* name, std::size_t nameBytes, char16_t* folder,
                         std::size_t folderBytes) {
  const std::u16string_view text(path, WideLength(path));
  const std::size_t start = NameStart(text);
  if (name != nullptr) CopyBounded(text.substr(start), name, nameBytes);
  // The separator at start - 1 belongs to neither part: "C:\b.txt" gives the name "b.txt" and the
  // folder "C:". Without a separator start is 0 and the folder is empty, which also avoids start -
  // 1 wrapping around.
  if (folder != nullptr) CopyBounded(start > 0 ? text.substr(0, start - 1) : std::u16string_view(), folder, folderBytes);
  return 0;
}

int SplitFileNameAndExtW(const char16_t* path, char16_t* baseName, std::size_t baseNameBytes, char16_t* extension,
                         std::size_t extensionBytes) {
  // Holds the file name without its folder, cut to 255 units plus the terminator.
  char16_t name[256];
  SplitFileNameAndDirW(path, name, sizeof(name), nullptr, 0);
  const std::u16string_view text(name, WideLength(name));
  // The last dot divides the name and goes into neither part: "a.tar.gz" gives "a.tar" and "gz",
  // while ".cfg" gives an empty base and "cfg". Without a dot the extension is empty. Dots in
  // folder names do not matter, as the folder is already gone.
  const std::size_t dot = text.rfind(u'.');
  const std::u16string_view base = dot == std::u16string_view::npos ? text : text.substr(0, dot);
  const std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : text.substr(dot + 1);
  if (baseName != nullptr) CopyBounded(base.substr(0, 255), baseName, baseNameBytes);
  if (extension != nullptr) CopyBounded(ext.substr(0, 255), extension, extensionBytes);
  return 0;
}

// ---- File handles ---------------------------------------------------------------------------

namespace {

int g_fileAccessInitialized = 0;

// A char-string path in the wide format: in the object's own buffer when
// short, else on the heap.
class WidePath {
 public:
  explicit WidePath(const char* path) {
    if (path == nullptr) return;
    const CharCodeFormat charFormat = GetCharCodeFormat();
    const CharCodeFormat wideFormat = GetWideCharCodeFormat();
    // The text is already in the target format, so it is borrowed rather than copied. The caller's
    // string must then outlive this object.
    if (charFormat == wideFormat) {
      text_ = reinterpret_cast<const char16_t*>(path);
      return;
    }
    const std::size_t length = std::strlen(path);
    char16_t* buffer = stack_;
    std::size_t bytes = sizeof(stack_);
    // Up to 496 bytes fit the inner buffer, since a narrow byte yields at most one unit. A path of
    // 497 bytes goes to the heap with 2 * 497 + 32 = 1026 bytes, which leaves room for the
    // terminator.
    if (length + 16 > 512) {
      bytes = 2 * length + 32;
      heap_ = static_cast<char16_t*>(DXALLOC(bytes));
      if (heap_ == nullptr) return;
      buffer = heap_;
    }
    buffer[0] = 0;
    Char_ConvertString(path, -1, charFormat, buffer, bytes, wideFormat);
    text_ = buffer;
  }
  ~WidePath() {
    if (heap_ != nullptr) DXFREE(heap_);
  }
  // A copy would free heap_ a second time, and its text_ could point into the stack_ of the other
  // object.
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;
  // Null when the path was null or its buffer could not be allocated.
  const char16_t* Get() const { return text_; }

 private:
  char16_t stack_[512];
  char16_t* heap_ = nullptr;
  const char16_t* text_ = nullptr;
};

// Does not finish a pending load. FileHandle_Open uses it on a handle it has just added, before a
// job can exist for it.
FileHandleData* FileDataOf(int handle) {
  if (HandleTypeOf(handle) != HandleType_File) return nullptr;
  return reinterpret_cast<FileHandleData*>(Handle_GetData(handle));
}

// Finishes a load still pending on the handle (outside a job); the data, or
// null for a bad handle.
FileHandleData* ValidatedFileData(int handle, int fromJob) {
  // A job must ignore the pending load, because it is that load. Asking for it to be finished
  // would make the job wait for itself.
  const PendingLoad pending = fromJob != 0 ? PendingLoad::Ignore : PendingLoad::Finish;
  return reinterpret_cast<FileHandleData*>(Handle_GetLoadedData(handle, HandleType_File, pending));
}

// Queues a job for `handle` whose parameters `pack` writes (a null block
// only measures).
template <typename Pack>
bool QueueFileJob(int handle, ASyncLoadFunction function, Pack pack) {
  int size = 0;
  if (!pack(nullptr, &size)) return false;
  ASyncLoadData* job = ASyncLoad_AllocData(size);
  if (job == nullptr) return false;
  job->Function = function;
  int offset = 0;
  pack(ASyncLoadData_Parameters(job), &offset);

  return Handle_QueueASyncLoad(HandleType_File, handle, job) == 0;
}

void FileHandle_OpenJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  // The order handle, path, thread flag matches the puts in FileHandle_Open.
  const int handle = ASyncParam_GetInt(block, &offset);
  const char16_t* path = ASyncParam_GetString(block, &offset);
  const int threadRead = ASyncParam_GetInt(block, &offset);
  const int result = FileHandle_OpenStream(handle, path, threadRead, 1);
  // The last argument is true only when the open failed. FileHandle_ReadJob passes false there
  // even for a failed read.
  Handle_FinishASyncLoad(handle, result, result < 0);
}

void FileHandle_ReadJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  const int handle = ASyncParam_GetInt(block, &offset);
  void* buffer = ASyncParam_GetPointer(block, &offset);
  const std::int64_t size = ASyncParam_GetInt64(block, &offset);
  const std::int64_t result = FileHandle_ReadStream(handle, buffer, size, 1);
  Handle_FinishASyncLoad(handle, static_cast<int>(result), false);
}

}  // namespace

int IsFileAccessInitialized() { return g_fileAccessInitialized; }

int InitializeFileAccess() {
  // A second call is refused with -1, the same value as a failure, so FileHandle_Open checks the
  // flag before calling.
  if (g_fileAccessInitialized != 0) return -1;
  AddLogTextUTF16(u"ファイルアクセス処理の初期化...");
  if (Handle_RegisterType(HandleType_File, sizeof(FileHandleData), kFileHandleMax, nullptr,
                          FileHandle_DeleteCallback, FileHandle_Dump, "File") != 0) {
    AddLogTextUTF16(u"失敗\n");
    return -1;
  }
  StreamDataFunctions_Fill();
  AddLogTextUTF16(u"成功\n");
  // Set last. If registering the type fails the flag stays 0, and the next FileHandle_Open tries
  // again.
  g_fileAccessInitialized = 1;
  return 0;
}

int TerminateFileAccess() {
  if (g_fileAccessInitialized == 0) return -1;
  Handle_TerminateType(HandleType_File);
  g_fileAccessInitialized = 0;
  return 0;
}

// Closes the stream that belongs to a deleted handle. A handle whose open failed has no stream and
// needs no closing. Both copies of the pointer are cleared so that neither refers to the closed
// stream.
int FileHandle_DeleteCallback(HandleHeader* header) {
  auto* data = reinterpret_cast<FileHandleData*>(header);
  if (data->Kind == kFileHandleKindStream && data->Stream != nullptr) {
    Installed().Close(data->Stream);
    data->Stream = nullptr;
    data->Data.Stream = nullptr;
  }
  return 0;
}

// Finds the size by seeking to the end and asking for the position, then restores the old
// position. Without the last seek, the next read on the handle would start at the end.
void FileHandle_Dump(HandleHeader* header) {
  auto* data = reinterpret_cast<FileHandleData*>(header);
  if (data->Kind != kFileHandleKindStream || data->Stream == nullptr) return;
  const StreamDataFunctions& f = data->Data.Functions;
  const std::int64_t position = f.Tell(data->Data.Stream);
  f.Seek(data->Data.Stream, 0, kStreamSeekEnd);
  const std::int64_t size = f.Tell(data->Data.Stream);
  f.Seek(data->Data.Stream, position, kStreamSeekSet);
  AddLogFormatW(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", header->Handle,
                static_cast<long long>(size), static_cast<long long>(position));
}

// Opens the stream for a handle that already exists, called directly or from FileHandle_OpenJob.
// On failure it returns -1 and leaves the handle in place; removing it is up to the caller.
int FileHandle_OpenStream(int handle, const char16_t* path, int threadReadFlag, int fromJob) {
  FileHandleData* data = ValidatedFileData(handle, fromJob);
  if (data == nullptr || data->Kind != kFileHandleKindStream || path == nullptr) return -1;
  FileStreamHandle stream = Installed().Open(path, 0, 1, threadReadFlag != 0 ? 1 : 0);
  if (stream == nullptr) return -1;
  // The pointer is stored twice: this copy is what the delete callback closes and what the null
  // checks test, while the one in Data goes with the function set used for reading.
  data->Stream = stream;
  data->Data.Functions = g_fileSet;
  data->Data.Stream = stream;
  return 0;
}

// Returns 0 for failure, although Handle_Add itself reports -1. In async mode a valid handle comes
// back before the file has been opened, so a missing file is not known yet at that point.
int FileHandle_Open(const char16_t* path, int threadReadFlag, int asyncFlag) {
  if (g_fileAccessInitialized == 0 && InitializeFileAccess() != 0) return 0;
  if (path == nullptr) return 0;
  const int handle = Handle_Add(HandleType_File, 0, -1);
  if (handle == -1) return 0;
  FileHandleData* data = FileDataOf(handle);
  // Set before opening, because FileHandle_OpenStream refuses other kinds and the delete callback
  // closes only this one.
  data->Kind = kFileHandleKindStream;

  if (asyncFlag != 0) {
    char16_t full[1024];
    // The path is made absolute now, since the current directory may have changed by the time the
    // job runs.
    MakeFullPathW(path, full, sizeof(full), nullptr);
    const bool queued = QueueFileJob(handle, FileHandle_OpenJob, [&](void* block, int* offset) {
      return ASyncParam_PutInt(block, offset, handle) == 0 && ASyncParam_PutString(block, offset, full) == 0 &&
             ASyncParam_PutInt(block, offset, threadReadFlag) == 0;
    });
    if (!queued) {
      // Without a queued job nothing would ever open this handle, so it is removed again.
      Handle_Delete(handle);
      return 0;
    }
    return handle;
  }
  if (FileHandle_OpenStream(handle, path, threadReadFlag, 0) < 0) {
    Handle_Delete(handle);
    return 0;
  }
  return handle;
}

std::int64_t FileHandle_ReadStream(int handle, void* buffer, std::int64_t size, int fromJob) {
  FileHandleData* data = ValidatedFileData(handle, fromJob);
  if (data == nullptr || data->Stream == nullptr) return -1;
  // Checked after the handle, so a bad handle gives -1 even when the size is 0.
  if (size <= 0) return 0;
  // An element size of 1 makes the returned count a byte count, and no partial element can be left
  // over at the end.
  return static_cast<std::int64_t>(
      data->Data.Functions.Read(buffer, 1, static_cast<std::size_t>(size), data->Data.Stream));
}

std::int64_t FileHandle_Read(int handle, void* buffer, std::int64_t size, int asyncFlag) {
  // Finishes a load still pending on the handle, so a read issued right after an async open finds
  // the stream in place, and queued reads on one handle keep their order.
  FileHandleData* data = ValidatedFileData(handle, 0);
  if (data == nullptr) return -1;
  if (asyncFlag == 0) return FileHandle_ReadStream(handle, buffer, size, 0);
  // The job stores only the buffer's address, so the memory must stay valid until the load has
  // finished. Here 0 means the read was queued, not that no bytes were read.
  const bool queued = QueueFileJob(handle, FileHandle_ReadJob, [&](void* block, int* offset) {
    return ASyncParam_PutInt(block, offset, handle) == 0 && ASyncParam_PutPointer(block, offset, buffer) == 0 &&
           ASyncParam_PutInt64(block, offset, size) == 0;
  });
  return queued ? 0 : -1;
}

int OpenFileReadHandle(const char* path, int threadReadFlag) {
  const WidePath wide(path);
  if (wide.Get() == nullptr) return 0;
  // The converted path needs to live only through this call: for an async open, FileHandle_Open
  // builds its own full path from it before queueing.
  return FileHandle_Open(wide.Get(), threadReadFlag, GetUseASyncLoad());
}

std::int64_t ReadFileHandle(void* buffer, std::int64_t size, int handle) {
  return FileHandle_Read(handle, buffer, size, GetUseASyncLoad());
}

int CloseFileReadHandle(int handle) {
  // Only File handles: another type's handle passed here is refused, not
  // deleted. The type is read from the handle's bits alone: its block may be
  // removed meanwhile by a loader whose open failed, and the deletion looks
  // it up under the type's lock.
  if (HandleTypeOf(handle) != HandleType_File) return -1;
  return Handle_Delete(handle);
}

// Opens the file, seeks to the end, takes the position as the size and closes the stream again.
// Since it goes through the installed table, the size is the one that table reports. A path that
// cannot be converted or opened gives -1.
std::int64_t GetFileSizeByPath(const char* path) {
  FileStreamHandle stream;
  {
    const WidePath wide(path);
    if (wide.Get() == nullptr) return -1;
    stream = Installed().Open(wide.Get(), 0, 1, 0);
  }
  if (stream == nullptr) return -1;
  // One copy serves the three calls below, so a table installed meanwhile cannot split the seek,
  // tell and close between two tables.
  const StreamFunctionTable table = Installed();
  table.Seek(stream, 0, kStreamSeekEnd);
  const std::int64_t size = table.Tell(stream);
  table.Close(stream);
  return size;
}

}  // namespace GameLib
