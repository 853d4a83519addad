// The archive-aware stream table: opening a file by path first tries each
// directory level of its absolute path as an archive file named after that
// directory plus the archive extension, and reads the file from the first
// archive that holds it; otherwise (or first, by the priority setting) the
// plain file is opened. Opened archives stay in a shared table with
// reference counts, and the archive that answered last is remembered: later
// lookups below the same folder try it first.
//
// Files inside archives are read with their XOR undone on the fly when
// stored plain, or decoded whole at open when compressed. With the
// thread-read flag, a file inside a file archive is read on the file's
// access thread (a compressed one's stored data at open, plain bytes at each
// read): the idle check reports 0 until that read is done, and every later
// call on the stream waits for it first.
#pragma once

#include <cstdint>

#include "DxArchive_.h"
#include "DxFile.h"

namespace GameLib {

inline constexpr int kArchiveTableSlots = 4096;
inline constexpr int kArchiveOpenFileSlots = 32768;
inline constexpr std::uint32_t kArchiveStreamTag = 0xF0000000u;

// ---- Settings -----------------------------------------------------------------------------
// Without its dot; non-empty and under 64 units is stored, anything else
// clears it (the default "RUD" applies then). Returns 0.
int SetArchiveExtension(const char* extension);
int SetArchiveExtensionW(const char16_t* extension);
// With null, archives opened afterwards use no caller key (the old string is
// kept but marked unset); otherwise the string, at most 63 bytes of it, keys
// them. Returns 0.
int SetArchiveKeyString(const char* keyString);
// Which copy is read when a file exists both loose and in an archive:
// 0 the archive's, 1 the loose file. Returns 0.
int SetArchivePriority(int priority);

// ---- Start and end ------------------------------------------------------------------------
// -1 when already started.
int InitializeArchives();
// Closes every archive (and any file still open through the table); -1
// when not started.
int TerminateArchives();
// Ends the archive system and restores the default settings. For tests.
void ArchiveTable_ResetForTests();

// The table to install (SetStreamFunctionTableW) or to make the default.
const StreamFunctionTable* GetArchiveStreamFunctionTable();

// ---- Slot functions -----------------------------------------------------------------------
FileStreamHandle ArchiveTable_Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag);
int ArchiveTable_Close(FileStreamHandle stream);
std::int64_t ArchiveTable_Tell(FileStreamHandle stream);
int ArchiveTable_Seek(FileStreamHandle stream, std::int64_t offset, int origin);
std::size_t ArchiveTable_Read(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream);
int ArchiveTable_Eof(FileStreamHandle stream);
int ArchiveTable_IdleCheck(FileStreamHandle stream);
int ArchiveTable_IsInArchive(FileStreamHandle stream);
int ArchiveTable_SetCurrentDir(const char16_t* path);
int ArchiveTable_GetCurrentDir(char16_t* buffer);
int ArchiveTable_GetCurrentDirSized(char16_t* buffer, std::size_t bufferBytes);
FileFindHandle ArchiveTable_FindFirst(const char16_t* pattern, FileInfoW* info);
int ArchiveTable_FindNext(FileFindHandle find, FileInfoW* info);
int ArchiveTable_FindClose(FileFindHandle find);

// ---- Archive table ------------------------------------------------------------------------
// Opens (or shares, adding a reference) the archive file `name`; `hint` is an
// index to try first (-1 for none). With `toMemory` an open file archive that
// no file uses is loaded into memory in its slot. Returns the table index or
// -1.
int OpenArchiveEntry(const char16_t* name, int toMemory, int background, int hint);
// Closes every archive without references (every archive with `all`);
// returns the number of archives looked at.
int CloseUnusedArchives(int all);
// The index of the open archive named `name` (letters a-z compared without
// case), or -1.
int FindOpenArchive(const char16_t* name);
// Finds the archive that covers `path`: its index (with a reference taken)
// and the path inside it in the archive's code page. 0, or -1 when none.
int FindArchiveForPath(const char16_t* path, int* index, void* innerPath, std::size_t innerPathSize);
// The number of open archives and the reference count of one (-1 when the
// slot is empty).
int GetOpenArchiveCount();
int GetArchiveReferenceCount(int index);
// Number of files open through the table.
int GetArchiveOpenFileCount();

// ---- Pre-loading --------------------------------------------------------------------------
// Opens an archive file (path in the char-string format) into memory and
// keeps it until released. 0, or -1.
int PreloadArchive(const char* path, int background);
int ReleasePreloadedArchive(const char* path);

}  // namespace GameLib
