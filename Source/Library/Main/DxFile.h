// The library's file layer. All file access goes through one replaceable
// table of stream functions; decoders read through a set of six data
// functions over an opaque stream (file streams or memory images). Programs
// read whole files through read-only File handles. The path helpers here
// build absolute paths and split paths into folder, name and extension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxHandle.h"
#include "DxSystem.h"

namespace GameLib {

// ---- Directory entries ---------------------------------------------------------

inline constexpr int kFileInfoNameUnits = 260;

// One directory entry with a UTF-16 name.
struct FileInfoW {
  char16_t Name[kFileInfoNameUnits];
  std::int32_t DirFlag;  // 1 for a folder
  std::uint64_t Size;
  DateRecord CreationTime;
  DateRecord LastWriteTime;
};

// The same with a name in the current char-string format.
struct FileInfo {
  char Name[kFileInfoNameUnits];
  std::int32_t DirFlag;
  std::uint64_t Size;
  DateRecord CreationTime;
  DateRecord LastWriteTime;
};

// Copies the record, converting the name from one form (char string or wide)
// to the other. Returns 0.
int FileInfoToFileInfoW(const FileInfo* source, FileInfoW* destination);
int FileInfoWToFileInfo(const FileInfoW* source, FileInfo* destination);

// ---- Stream function tables -------------------------------------------------------

// A stream is an opaque value owned by the table that opened it (null = no
// stream); a find handle is the table's search record, -1 for none.
using FileStreamHandle = void*;
using FileFindHandle = std::intptr_t;

inline constexpr int kStreamSeekSet = 0;
inline constexpr int kStreamSeekCurrent = 1;
inline constexpr int kStreamSeekEnd = 2;

// Paths in the internal wide format.
struct StreamFunctionTable {
  FileStreamHandle (*Open)(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag);
  int (*Close)(FileStreamHandle stream);
  std::int64_t (*Tell)(FileStreamHandle stream);
  int (*Seek)(FileStreamHandle stream, std::int64_t offset, int origin);
  std::size_t (*Read)(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream);
  int (*Eof)(FileStreamHandle stream);
  int (*IdleCheck)(FileStreamHandle stream);
  int (*IsInArchive)(FileStreamHandle stream);
  int (*SetCurrentDir)(const char16_t* path);
  int (*GetCurrentDir)(char16_t* buffer);  // unbounded buffer
  int (*GetCurrentDirSized)(char16_t* buffer, std::size_t bufferBytes);  // may be null
  FileFindHandle (*FindFirst)(const char16_t* pattern, FileInfoW* info);
  int (*FindNext)(FileFindHandle find, FileInfoW* info);
  int (*FindClose)(FileFindHandle find);
};

// The same with paths in the current char-string format and no IsInArchive.
struct CharStreamFunctionTable {
  FileStreamHandle (*Open)(const char* path, int cacheFlag, int blockReadFlag, int threadReadFlag);
  int (*Close)(FileStreamHandle stream);
  std::int64_t (*Tell)(FileStreamHandle stream);
  int (*Seek)(FileStreamHandle stream, std::int64_t offset, int origin);
  std::size_t (*Read)(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream);
  int (*Eof)(FileStreamHandle stream);
  int (*IdleCheck)(FileStreamHandle stream);
  int (*SetCurrentDir)(const char* path);
  int (*GetCurrentDir)(char* buffer);
  int (*GetCurrentDirSized)(char* buffer, std::size_t bufferBytes);  // may be null
  FileFindHandle (*FindFirst)(const char* pattern, FileInfo* info);
  int (*FindNext)(FileFindHandle find, FileInfo* info);
  int (*FindClose)(FileFindHandle find);
};

// The six functions through which decoders read a stream.
struct StreamDataFunctions {
  std::int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, std::int64_t offset, int origin);
  std::size_t (*Read)(void* buffer, std::size_t elementSize, std::size_t count, void* stream);
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);
  int (*Close)(void* stream);
};

// Installs a copy of the given table, or with null the default one: the
// archive-aware table, or the plain table while archives are switched off.
// Returns 0.
int SetStreamFunctionTableW(const StreamFunctionTable* table);
// A non-null char-form table is saved and wrapped by converting functions
// (IsInArchive keeps its previous function); null is as
// SetStreamFunctionTableW(null). Returns 0.
int SetStreamFunctionTable(const CharStreamFunctionTable* table);
// 1 when every slot but IsInArchive equals the current default table.
int IsDefaultStreamFunctionTable();
// Zero switches archives off, non-zero on; the default table follows when it
// is installed, a caller's own table stays. Returns 0.
int SetUseArchive(int flag);
// The installed table, for the thread that installs tables.
StreamFunctionTable* GetStreamFunctionTable();
// A copy of the installed table, taken under the lock its changes hold: for
// a loader thread, which may run while the main thread installs another.
StreamFunctionTable GetStreamFunctionTableCopy();
// The plain read-only file table.
const StreamFunctionTable* GetReadOnlyFileStreamFunctionTable();
// Installs the default table with archives on and forgets a saved char-form
// table. For tests.
void StreamFunctionTable_ResetForTests();

// Forwarders to the installed table.
FileStreamHandle FileStream_Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag);
int FileStream_Close(FileStreamHandle stream);
std::int64_t FileStream_Tell(FileStreamHandle stream);
int FileStream_Seek(FileStreamHandle stream, std::int64_t offset, int origin);
std::size_t FileStream_Read(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream);
int FileStream_Eof(FileStreamHandle stream);
int FileStream_IdleCheck(FileStreamHandle stream);
int FileStream_IsInArchive(FileStreamHandle stream);
int FileStream_SetCurrentDir(const char16_t* path);
// The sized slot when the table has one, else the unsized one.
int FileStream_GetCurrentDir(char16_t* buffer, std::size_t bufferBytes);
// Pattern in the char-string format; the entry is converted when `info` is
// given. Returns the find handle or -1.
FileFindHandle FileStream_FindFirst(const char* pattern, FileInfo* info);
FileFindHandle FileFind_First(const char* pattern, FileInfo* info);
int FileFind_Close(FileFindHandle find);

// The file set (forwarding to the installed table) and the memory set.
const StreamDataFunctions* GetFileStreamFunctions();
const StreamDataFunctions* GetMemStreamFunctions();
// Fills both sets again (file-access start-up).
void StreamDataFunctions_Fill();

// ---- The plain read-only file table ---------------------------------------------------

FileStreamHandle ReadOnlyFile_Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag);
int ReadOnlyFile_Close(FileStreamHandle stream);
std::int64_t ReadOnlyFile_Tell(FileStreamHandle stream);
int ReadOnlyFile_Seek(FileStreamHandle stream, std::int64_t offset, int origin);
std::size_t ReadOnlyFile_Read(void* buffer, std::size_t elementSize, std::size_t count, FileStreamHandle stream);
int ReadOnlyFile_Eof(FileStreamHandle stream);
int ReadOnlyFile_IdleCheck(FileStreamHandle stream);
// Returns once the stream's background read (if any) is done, as its idle
// check would then say.
void ReadOnlyFile_WaitIdle(FileStreamHandle stream);
int ReadOnlyFile_IsInArchive(FileStreamHandle stream);
int ReadOnlyFile_SetCurrentDir(const char16_t* path);
int ReadOnlyFile_GetCurrentDir(char16_t* buffer);
int ReadOnlyFile_GetCurrentDirSized(char16_t* buffer, std::size_t bufferBytes);
FileFindHandle ReadOnlyFile_FindFirst(const char16_t* pattern, FileInfoW* info);
int ReadOnlyFile_FindNext(FileFindHandle find, FileInfoW* info);
int ReadOnlyFile_FindClose(FileFindHandle find);

// ---- Write-only files ---------------------------------------------------------------------
// Used by the image and sound savers: the file is a system file handle
// (null when it cannot be made); an existing file is replaced.

void* WriteOnlyFile_Open(const char16_t* path);
// The offset (its low 32 bits, signed) counts from the stream's start for
// origin 0 or an unknown origin, from the position for 1, from the end for 2.
// Returns 0.
int WriteOnlyFile_Seek(void* file, std::uint32_t offsetLow, std::uint32_t offsetHigh, int origin);
// The count written goes to `written` when given. Returns 0.
int WriteOnlyFile_Write(void* file, const void* data, std::size_t bytes, std::size_t* written = nullptr);
// The system close's result.
int WriteOnlyFile_Close(void* file);
int WriteOnlyFile_Delete(const char16_t* path);
// Replaces the file at `path` by `bytes` of `data` in one step: the bytes go
// to a temporary file in the same folder, which is renamed over the target
// only after the write succeeded. 0, or -1 leaving any old file as it was.
int WriteOnlyFile_SaveWhole(const char16_t* path, const void* data, std::size_t bytes);

// ---- Memory streams ---------------------------------------------------------------------

// Reads a borrowed memory image; the stream never frees the data.
struct MemStream {
  const std::uint8_t* Data;
  std::uint32_t Size;
  std::uint32_t Position;
  std::int32_t EndFlag;
};

// A new stream at position 0, or null when it cannot be allocated.
MemStream* MemStream_Open(const void* data, std::uint32_t size);
int MemStream_Close(void* stream);
std::int64_t MemStream_Tell(void* stream);
// Clamps the target to 0..size (any unknown origin targets 0), clears the
// end flag; returns 0.
int MemStream_Seek(void* stream, std::int64_t offset, int origin);
// Whole elements read. When less than one element remains, the remaining
// bytes are copied and 1 is returned; at the end the end flag is set and 0
// returned.
std::size_t MemStream_Read(void* buffer, std::size_t elementSize, std::size_t count, void* stream);
int MemStream_Eof(void* stream);

// ---- Paths --------------------------------------------------------------------------------

// Makes `path` absolute against `base` (the current directory when null)
// into `output` of `outputBytes` bytes; "." and ".." are resolved, both
// separators accepted, the result uses backslashes. Returns 0.
int MakeFullPathW(const char16_t* path, char16_t* output, std::size_t outputBytes, const char16_t* base = nullptr);
// The same for text in the current char-string format.
int MakeFullPathA(const char* path, char* output, std::size_t outputBytes, const char* base = nullptr);
// Splits at the last backslash, slash or colon: the name after it and the
// folder before it (without the separator). Either output may be null.
int SplitFileNameAndDirW(const char16_t* path, char16_t* name, std::size_t nameBytes, char16_t* folder,
                         std::size_t folderBytes);
// Splits the file name of `path` at its last '.' into base name and
// extension (without the dot). Either output may be null.
int SplitFileNameAndExtW(const char16_t* path, char16_t* baseName, std::size_t baseNameBytes,
                         char16_t* extension, std::size_t extensionBytes);

// ---- File handles ---------------------------------------------------------------------------

inline constexpr int kFileHandleMax = 32768;
inline constexpr int kFileHandleKindStream = 0;

// A set of data functions bound to one stream.
struct StreamData {
  StreamDataFunctions Functions;
  void* Stream;
};

// The data block of a File handle.
struct FileHandleData {
  HandleHeader Header;
  std::int32_t Kind;  // kFileHandleKindStream
  StreamData Data;    // the file set, bound to Stream
  FileStreamHandle Stream;  // owned; closed through the installed table
};

// Opens a file for reading (path in the current char-string format). The
// handle, or 0 on every failure (no handle is left behind).
int OpenFileReadHandle(const char* path, int threadReadFlag = 0);
// Bytes read into `buffer` (fewer than `size` at the end of the file); 0
// when the read was queued; -1 for a bad handle.
std::int64_t ReadFileHandle(void* buffer, std::int64_t size, int handle);
// 0, or -1 for a handle that is not a live File handle.
int CloseFileReadHandle(int handle);
// The size of a file (path in the char-string format), or -1 when it cannot
// be opened.
std::int64_t GetFileSizeByPath(const char* path);
// Registers the File handle type; 0, or -1 when already done or on failure.
int InitializeFileAccess();
// Deletes every File handle (closing their streams) and the type; 0, or -1
// when not initialised.
int TerminateFileAccess();
int IsFileAccessInitialized();

int FileHandle_Open(const char16_t* path, int threadReadFlag, int asyncFlag);
int FileHandle_OpenStream(int handle, const char16_t* path, int threadReadFlag, int fromJob);
std::int64_t FileHandle_Read(int handle, void* buffer, std::int64_t size, int asyncFlag);
std::int64_t FileHandle_ReadStream(int handle, void* buffer, std::int64_t size, int fromJob);
int FileHandle_DeleteCallback(HandleHeader* data);
void FileHandle_Dump(HandleHeader* data);

}  // namespace GameLib
