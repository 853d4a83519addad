// Files and folders of the stand-in's kernel32 over POSIX, on the drive "Z:"
// (the root of the Linux file system). Paths go through the case-insensitive
// resolver. Text of the A functions is in the process's ANSI code page.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Core/AnsiText.h"
#include "Core/FileFaults.h"
#include "Core/KernelObjects.h"
#include "Core/PathResolver.h"
#include "Core/TimeConversion.h"
#include "standin/kernel32.h"
#include "standin/wildcard.h"

namespace standin {
namespace {

using core::KernelObject;
using core::ObjectKind;

constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kFileReadData = 0x1;
constexpr DWORD kFileWriteData = 0x2;
constexpr DWORD kFileAppendData = 0x4;

constexpr DWORD kDelete = 0x10000;

// The opens of each host file within the process: what each open may do
// (as FILE_SHARE_* bits: read, write, delete) and what it lets later opens do.
// Windows refuses an open that an earlier open's share mode forbids, or whose
// own share mode forbids what an earlier open already does; programs rely on
// that to keep a file they write from being read half-written.
struct FileKey {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileKey&) const = default;
};
struct ShareEntry {
  DWORD access;
  DWORD share;
};
using ShareTable = std::multimap<FileKey, ShareEntry>;

struct ShareState {
  std::mutex mutex;
  ShareTable table;
};

ShareState& Shares() {
  // Never destroyed: file handles may still close while the process exits.
  static ShareState* state = new ShareState;
  return *state;
}

bool SharingAllows(const FileKey& key, DWORD access, DWORD share) {
  if (access == 0) return true;  // an open for attributes only shares with everything
  const auto [first, last] = Shares().table.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const ShareEntry& open = it->second;
    if (open.access == 0) continue;
    if ((access & ~open.share) != 0 || (open.access & ~share) != 0) return false;
  }
  return true;
}

// Deleting or renaming a file needs every open of it to share deletion, as
// on Windows; the check is made under the share lock and that lock is held
// until the entry is gone. A link is judged by itself, not by its target.
bool OpensAllowDeleting(const std::string& host) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return true;  // the operation reports the missing file
  return SharingAllows(FileKey{st.st_dev, st.st_ino}, FILE_SHARE_DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

class FileObject final : public KernelObject {
 public:
  // Registers the open in the share table; call with the share lock held.
  FileObject(int fd, bool canRead, bool canWrite, const FileKey& key, ShareEntry entry)
      : KernelObject(ObjectKind::File), fd(fd), canRead(canRead), canWrite(canWrite),
        share_(Shares().table.emplace(key, entry)) {}
  ~FileObject() override {
    {
      std::lock_guard lock(Shares().mutex);
      Shares().table.erase(share_);
    }
    close(fd);
  }
  int fd;
  bool canRead;
  bool canWrite;
  // The size taken at open, for a read-only open that does not share
  // writing: while it is open the share table refuses every writer, so the
  // size stands and GetFileSize needs no system call. -1: ask the system.
  std::int64_t fixedSize = -1;

 private:
  ShareTable::iterator share_;
};

struct FoundEntry {
  std::u16string name;
  std::string hostPath;
};

class FindObject final : public KernelObject {
 public:
  FindObject() : KernelObject(ObjectKind::Find) {}
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
};

DWORD ErrnoToError(int error, DWORD notFound = ERROR_FILE_NOT_FOUND) {
  switch (error) {
    case ENOENT: return notFound;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
  }
}

// The test hooks' faults (FileFaults.h). Room the disk still has, in
// bytes; negative: no limit.
std::atomic<std::int64_t> g_WriteBudget{-1};
// The FileFault bits in force.
std::atomic<unsigned> g_FileFaults{0};

bool FaultSet(FileFault fault) { return (g_FileFaults.load() & static_cast<unsigned>(fault)) != 0; }

struct HostFileInfo {
  DWORD attributes = 0;
  std::uint64_t size = 0;
  FILETIME creation{};
  FILETIME access{};
  FILETIME write{};
};

FILETIME ToFileTime(const statx_timestamp& t) {
  return core::TicksToFileTime(
      core::UnixNanosecondsToFileTicks(t.tv_sec * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec)));
}

// Reads a host entry's attributes, size and times (of the path, or of the
// open descriptor when `fd` is not -1). Symbolic links are followed; a
// dangling link is described as itself. A path that is a link also carries
// the reparse-point bit, so that walks over folders can tell links apart.
bool QueryHostFile(const std::string& path, HostFileInfo& info, int fd = -1) {
  struct statx sx {};
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  int result = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, mask, &sx) : statx(AT_FDCWD, path.c_str(), 0, mask, &sx);
  if (result != 0 && fd < 0) result = statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &sx);
  if (result != 0) return false;
  const bool directory = S_ISDIR(sx.stx_mode);
  info.attributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((sx.stx_mode & S_IWUSR) == 0) info.attributes |= FILE_ATTRIBUTE_READONLY;
  struct stat own {};
  if (fd < 0 && lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) info.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  info.size = directory ? 0 : sx.stx_size;
  info.write = ToFileTime(sx.stx_mtime);
  info.access = ToFileTime(sx.stx_atime);
  info.creation = (sx.stx_mask & STATX_BTIME) != 0 ? ToFileTime(sx.stx_btime) : info.write;
  return true;
}

bool IsHostDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> Resolve(LPCWSTR path, core::PathUse use) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  DWORD error = 0;
  auto host = core::ResolveHostPath(path, use, &error);
  if (!host) SetLastError(error);
  return host;
}

void InvalidateParent(const std::string& hostPath) {
  core::InvalidateDirectoryCache(core::HostParentDirectory(hostPath));
}

// Copies text plus a terminator into a caller's buffer of `length` units:
// the text's length when it fits, else the size needed including the
// terminator (nothing is written then), as GetCurrentDirectory does.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, DWORD length, Char* buffer) {
  if (buffer == nullptr || length < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

std::u16string Widen(LPCSTR text) { return core::AnsiToWide(text); }

// Both are upper-cased, so letter case does not count.
bool NameMatches(std::u16string_view upperPattern, std::u16string_view upperName) {
  return MatchNamePattern<char16_t>(upperPattern, upperName);
}

template <typename FindData>
void FillFindData(const FoundEntry& entry, FindData& data, bool narrow) {
  std::memset(&data, 0, sizeof data);
  HostFileInfo info;
  if (!QueryHostFile(entry.hostPath, info)) info.attributes = FILE_ATTRIBUTE_ARCHIVE;
  data.dwFileAttributes = info.attributes;
  data.ftCreationTime = info.creation;
  data.ftLastAccessTime = info.access;
  data.ftLastWriteTime = info.write;
  data.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
  if (narrow) {
    const std::string name = core::WideToAnsi(entry.name);
    std::memcpy(data.cFileName, name.data(), name.size());
  } else {
    std::copy(entry.name.begin(), entry.name.end(), reinterpret_cast<char16_t*>(data.cFileName));
  }
}

bool NameFits(const std::u16string& name, bool narrow) {
  return narrow ? core::WideToAnsi(name).size() < MAX_PATH : name.size() < MAX_PATH;
}

template <typename FindData>
HANDLE FindFirst(LPCWSTR fileName, FindData* findData, bool narrow) {
  if (fileName == nullptr || findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view pattern = fileName;
  const std::size_t separator = pattern.find_last_of(u"\\/");
  std::u16string folder;
  std::u16string_view namePattern;
  if (separator == std::u16string_view::npos) {
    if (pattern.size() >= 2 && pattern[1] == u':') {
      folder = std::u16string(pattern.substr(0, 2));  // "Z:name": the current folder of the drive
      namePattern = pattern.substr(2);
    } else {
      folder = u".";
      namePattern = pattern;
    }
  } else {
    folder = std::u16string(pattern.substr(0, separator + 1));
    namePattern = pattern.substr(separator + 1);
  }
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = 0;
  std::optional<std::string> host = core::ResolveHostPath(folder, core::PathUse::Existing, &error);
  if (!host || !IsHostDirectory(*host)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string upperPattern = core::UpperCaseName(namePattern);
  auto find = std::make_shared<FindObject>();
  // "." and ".." come first in a folder other than the root, as the system
  // lists them; the other names follow in the order of their upper-cased
  // UTF-16 units.
  if (*host != "/") {
    for (const char16_t* dots : {u".", u".."}) {
      if (NameMatches(upperPattern, dots))
        find->entries.push_back({dots, std::string(dots[1] == 0 ? *host : core::HostParentDirectory(*host))});
    }
  }
  std::vector<std::pair<std::u16string, FoundEntry>> named;
  if (DIR* dir = opendir(host->c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string_view raw = e->d_name;
      if (raw == "." || raw == "..") continue;
      std::u16string name = core::Utf8ToWide(raw);
      std::u16string upper = core::UpperCaseName(name);
      if (!NameMatches(upperPattern, upper) || !NameFits(name, narrow)) continue;
      named.push_back({std::move(upper), FoundEntry{std::move(name), *host + (*host == "/" ? "" : "/") + std::string(raw)}});
    }
    closedir(dir);
  }
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  for (auto& entry : named) find->entries.push_back(std::move(entry.second));
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FillFindData(find->entries[0], *findData, narrow);
  find->next = 1;
  return core::InsertHandle(std::move(find));
}

template <typename FindData>
BOOL FindNext(HANDLE handle, FindData* findData, bool narrow) {
  auto find = core::LookupHandleOf<FindObject>(handle, ObjectKind::Find);
  if (find == nullptr) return FALSE;
  if (findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFindData(find->entries[find->next++], *findData, narrow);
  return TRUE;
}

std::shared_ptr<FileObject> LookupFile(HANDLE file) { return core::LookupHandleOf<FileObject>(file, ObjectKind::File); }

std::string TempFolderHost() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

// Whether a file made at `hostPath` lies directly in the temp folder. On
// Windows that folder belongs to one user and what is made in it is theirs
// alone; here it is usually shared, so such files are made owner-only.
bool InTempFolder(const std::string& hostPath) {
  char parent[PATH_MAX];
  char temp[PATH_MAX];
  return realpath(core::HostParentDirectory(hostPath).c_str(), parent) != nullptr &&
         realpath(TempFolderHost().c_str(), temp) != nullptr && std::strcmp(parent, temp) == 0;
}

// The checks that open a read or a write: a file handle opened for that
// access, a buffer when bytes are asked for, and the overlapped record's
// offset applied. Null (with the last error set) when the call must fail.
std::shared_ptr<FileObject> BeginTransfer(HANDLE file, const void* buffer, DWORD count, bool write,
                                          LPOVERLAPPED overlapped) {
  auto object = LookupFile(file);
  if (object == nullptr) return nullptr;
  if (buffer == nullptr && count > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(write ? object->canWrite : object->canRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (overlapped != nullptr) {
    const off_t offset = static_cast<off_t>((std::uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset);
    if (lseek(object->fd, offset, SEEK_SET) < 0) {
      SetLastError(ErrnoToError(errno));
      return nullptr;
    }
  }
  return object;
}

// The common open of an existing regular file for reading, in two system
// calls: open, then the checks on what was opened (a remembered path is
// used unchecked; the open itself tells whether it is still there). Null
// when this open is not the common case or did not succeed; the caller then
// takes the general path, which decides and reports the outcome. A refused
// share returns INVALID_HANDLE_VALUE with the error set.
HANDLE OpenRegularFileForReading(LPCWSTR fileName, DWORD shareAccess, DWORD share) {
  bool unchecked = false;
  const auto host = core::ResolveHostPath(fileName, core::PathUse::Existing, nullptr, &unchecked);
  if (!host) return nullptr;
  // Non-blocking, so that a pipe met here does not wait for a writer; the
  // flag means nothing for the regular files kept.
  const int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A remembered spelling that is gone: the general path looks again.
    if (unchecked) core::ResolveHostPath(fileName, core::PathUse::Existing);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::unique_lock shareLock(Shares().mutex);
  const FileKey key{st.st_dev, st.st_ino};
  if (!SharingAllows(key, shareAccess, share)) {
    shareLock.unlock();
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>(fd, true, false, key, ShareEntry{shareAccess, share});
  shareLock.unlock();
  if ((share & FILE_SHARE_WRITE) == 0) object->fixedSize = st.st_size;
  HANDLE handle = core::InsertHandle(std::move(object));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

// ---- Files ------------------------------------------------------------------

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool canRead = (desiredAccess & (GENERIC_READ | kGenericAll | kFileReadData)) != 0;
  const bool canWrite = (desiredAccess & (GENERIC_WRITE | kGenericAll | kFileWriteData | kFileAppendData)) != 0;
  if (creationDisposition == TRUNCATE_EXISTING && !canWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD shareAccess = (canRead ? FILE_SHARE_READ : 0) | (canWrite ? FILE_SHARE_WRITE : 0) |
                            ((desiredAccess & (kDelete | kGenericAll)) != 0 ? FILE_SHARE_DELETE : 0);
  const DWORD share = shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (creationDisposition == OPEN_EXISTING && canRead && !canWrite && fileName != nullptr) {
    if (HANDLE handle = OpenRegularFileForReading(fileName, shareAccess, share); handle != nullptr) return handle;
  }
  std::optional<std::string> host = Resolve(fileName, core::PathUse::ForCreate);
  if (!host) return INVALID_HANDLE_VALUE;

  // Held from the sharing check until the open is registered, so that two
  // threads cannot both pass the check; and taken before the file is opened,
  // so that a refused open truncates nothing.
  std::unique_lock shareLock(Shares().mutex);
  struct stat st {};
  const bool exists = stat(host->c_str(), &st) == 0;
  const bool replaces = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
  if (exists && S_ISDIR(st.st_mode)) {
    // A folder opens only for queries, and only when the caller asks for
    // folder handles.
    const bool queryOnly = !canWrite && !replaces && creationDisposition != CREATE_NEW;
    if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || !queryOnly) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    const int fd = open(host->c_str(), (canRead ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SetLastError(ErrnoToError(errno));
      return INVALID_HANDLE_VALUE;
    }
    auto folder = std::make_shared<FileObject>(fd, false, false, FileKey{st.st_dev, st.st_ino},
                                               ShareEntry{shareAccess, share});
    shareLock.unlock();
    SetLastError(ERROR_SUCCESS);
    return core::InsertHandle(std::move(folder));
  }
  // A file reported read-only is not written, truncated or replaced, even
  // where the host user (root) could.
  if (exists && (st.st_mode & S_IWUSR) == 0 && (canWrite || replaces)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool creates = creationDisposition == CREATE_NEW || creationDisposition == CREATE_ALWAYS ||
                       creationDisposition == OPEN_ALWAYS;
  if (!exists && creates && FaultSet(FileFault::kRefuseCreate)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A name ending in a separator names a folder, and no file is made under it.
  const std::u16string_view spelled = fileName;
  if (!exists && creationDisposition != OPEN_EXISTING && creationDisposition != TRUNCATE_EXISTING &&
      (spelled.ends_with(u'\\') || spelled.ends_with(u'/'))) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // An existing name refuses CREATE_NEW whoever has the file open: the
  // caller learns that the name is taken (temp-name searches move on), not
  // that it is shared.
  if (exists && creationDisposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (exists && !SharingAllows(FileKey{st.st_dev, st.st_ino}, shareAccess, share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC | (canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY);
  // A handle that asks for no access only names the file (for queries):
  // it needs no read permission and never blocks on a pipe.
  if (!canRead && !canWrite && creationDisposition == OPEN_EXISTING) flags = O_CLOEXEC | O_PATH;
  switch (creationDisposition) {
    case CREATE_NEW:
      if (exists) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      if (!exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      if (creationDisposition == TRUNCATE_EXISTING) flags |= O_TRUNC;
      break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
  }
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (!exists && (flags & O_CREAT) != 0 && InTempFolder(*host)) mode &= 0700;
  const int fd = open(host->c_str(), flags, mode);
  if (fd < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) opened = st;
  auto object = std::make_shared<FileObject>(fd, canRead, canWrite, FileKey{opened.st_dev, opened.st_ino},
                                             ShareEntry{shareAccess, share});
  shareLock.unlock();
  if (!exists) InvalidateParent(*host);
  HANDLE handle = core::InsertHandle(std::move(object));
  const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
  SetLastError(exists && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (fileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(Widen(fileName).c_str(), desiredAccess, shareMode, attributes, creationDisposition,
                     flagsAndAttributes, templateFile);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  auto object = BeginTransfer(file, buffer, bytesToRead, false, overlapped);
  if (object == nullptr) return FALSE;
  DWORD total = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (total < bytesToRead) {
    const ssize_t n = read(object->fd, bytes + total, bytesToRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesRead != nullptr) *bytesRead = total;
      SetLastError(errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT);
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with a short count
    total += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

namespace {

// How many of `count` bytes, written at the descriptor's position, fit in
// the room left: bytes over the file's existing ones are free, the rest
// take room, which is spent here.
std::size_t TakeRoom(int fd, std::size_t count) {
  std::int64_t budget = g_WriteBudget.load();
  if (budget < 0) return count;
  struct stat st {};
  const off_t position = lseek(fd, 0, SEEK_CUR);
  const std::int64_t existing =
      fstat(fd, &st) == 0 && position >= 0 && st.st_size > position ? st.st_size - position : 0;
  for (;;) {
    const std::int64_t free = std::min<std::int64_t>(existing, static_cast<std::int64_t>(count));
    const std::int64_t growth = static_cast<std::int64_t>(count) - free;
    if (budget < 0) return count;
    const std::int64_t taken = std::min(growth, budget);
    if (g_WriteBudget.compare_exchange_weak(budget, budget - taken)) return static_cast<std::size_t>(free + taken);
  }
}

// Writes what fits of `count` bytes (see TakeRoom), retrying interruptions.
// Returns false with the error set when not all of them were written, in
// `written` the count that was.
bool WriteFitting(int fd, const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
  const std::size_t allowed = TakeRoom(fd, count);
  written = 0;
  while (written < allowed) {
    const ssize_t n = write(fd, bytes + written, allowed - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  if (written < count) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return true;
}

}  // namespace

void SetWriteFileBudgetForTests(std::int64_t bytesAllowed) { g_WriteBudget = bytesAllowed < 0 ? 0 : bytesAllowed; }
void ClearWriteFileBudgetForTests() { g_WriteBudget = -1; }

void SetFileFaultForTests(FileFault fault, bool on) {
  if (on) {
    g_FileFaults.fetch_or(static_cast<unsigned>(fault));
  } else {
    g_FileFaults.fetch_and(~static_cast<unsigned>(fault));
  }
}

void ClearFileFaultsForTests() {
  g_FileFaults = 0;
  ClearWriteFileBudgetForTests();
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  auto object = BeginTransfer(file, buffer, bytesToWrite, true, overlapped);
  if (object == nullptr) return FALSE;
  std::size_t written = 0;
  const bool ok = WriteFitting(object->fd, static_cast<const std::uint8_t*>(buffer), bytesToWrite, written);
  if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(written);
  return ok ? TRUE : FALSE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  auto object = LookupFile(file);
  if (object == nullptr) return INVALID_SET_FILE_POINTER;
  const std::int64_t distance =
      distanceToMoveHigh != nullptr
          ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceToMoveHigh)) << 32) |
                                      static_cast<DWORD>(distanceToMove))
          : std::int64_t{distanceToMove};
  std::int64_t base = 0;
  if (moveMethod == FILE_CURRENT) {
    base = lseek(object->fd, 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat st {};
    base = fstat(object->fd, &st) == 0 ? st.st_size : -1;
  } else if (moveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  // Overflow of base + distance wraps to a negative value (-fwrapv) and is refused below.
  const std::int64_t target = static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(distance));
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh == nullptr && target > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  const auto low = static_cast<DWORD>(target & 0xFFFFFFFF);
  // A position whose low part looks like the failure value is told apart by
  // a cleared last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
  auto object = LookupFile(file);
  if (object == nullptr) return FALSE;
  if (!object->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t position = lseek(object->fd, 0, SEEK_CUR);
  struct stat st {};
  if (position < 0 || fstat(object->fd, &st) != 0) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  // Growing the file takes room on the disk as writing would.
  if (position > st.st_size) {
    std::int64_t budget = g_WriteBudget.load();
    const std::int64_t growth = position - st.st_size;
    while (budget >= 0) {
      if (budget < growth) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
      }
      if (g_WriteBudget.compare_exchange_weak(budget, budget - growth)) break;
    }
  }
  if (ftruncate(object->fd, position) != 0) {
    SetLastError(errno == EFBIG ? ERROR_DISK_FULL : ErrnoToError(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  auto object = LookupFile(file);
  if (object == nullptr) return INVALID_FILE_SIZE;
  std::int64_t hostSize = object->fixedSize;
  if (hostSize < 0) {
    struct stat st {};
    if (fstat(object->fd, &st) != 0) {
      SetLastError(ErrnoToError(errno));
      return INVALID_FILE_SIZE;
    }
    hostSize = st.st_size;
  }
  const auto size = static_cast<std::uint64_t>(hostSize);
  if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL WINAPI GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime) {
  auto object = LookupFile(file);
  if (object == nullptr) return FALSE;
  HostFileInfo info;
  if (!QueryHostFile({}, info, object->fd)) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  if (creationTime != nullptr) *creationTime = info.creation;
  if (lastAccessTime != nullptr) *lastAccessTime = info.access;
  if (lastWriteTime != nullptr) *lastWriteTime = info.write;
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  std::optional<std::string> host = Resolve(fileName, core::PathUse::Existing);
  if (!host) return FALSE;
  struct stat st {};
  // A folder, or a file reported read-only, is not deleted.
  if (IsHostDirectory(*host) || (lstat(host->c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard shareLock(Shares().mutex);
    if (!OpensAllowDeleting(*host)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (unlink(host->c_str()) != 0) {
      SetLastError(ErrnoToError(errno));
      return FALSE;
    }
  }
  InvalidateParent(*host);
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return DeleteFileW(Widen(fileName).c_str());
}

BOOL WINAPI MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
  return MoveFileExW(existingFileName, newFileName, 0);
}

BOOL WINAPI MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
  return MoveFileExA(existingFileName, newFileName, 0);
}

namespace {

std::atomic<unsigned> g_MoveCopyCounter{0};

// Moves the regular file `source` to `target` on another file system, where
// no rename reaches: the bytes go to a new file in the target's folder,
// which then replaces the target in one step, and the source is deleted
// last. A copy that fails (a full disk, a folder that takes no new file)
// leaves the target and the source as they were. Sets the last error on
// failure.
bool CopyAcrossDevices(const std::string& source, const std::string& target) {
  const int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (from < 0 || fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder is not copied across: the move fails as the rename did.
    SetLastError(from < 0 ? ErrnoToError(errno) : ERROR_NOT_SAME_DEVICE);
    if (from >= 0) close(from);
    return false;
  }
  if (FaultSet(FileFault::kRefuseCreate)) {
    close(from);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // A short name of its own, so that a target near the name-length limit
  // still gets its copy.
  const std::string parent = core::HostParentDirectory(target);
  std::string temp;
  int to = -1;
  for (int attempt = 0; attempt < 16 && to < 0; ++attempt) {
    temp = parent + (parent == "/" ? "" : "/") + ".~move" + std::to_string(getpid()) + "." +
           std::to_string(g_MoveCopyCounter.fetch_add(1));
    to = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (to < 0 && errno != EEXIST) break;
  }
  if (to < 0) {
    SetLastError(ErrnoToError(errno));
    close(from);
    return false;
  }
  bool ok = true;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const ssize_t n = read(from, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ERROR_READ_FAULT);
      ok = false;
    }
    if (n <= 0) break;
    std::size_t written = 0;
    if (!WriteFitting(to, chunk.data(), static_cast<std::size_t>(n), written)) {
      ok = false;
      break;
    }
  }
  close(from);
  if (ok && fsync(to) != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    ok = false;
  }
  if (close(to) != 0 && ok) {
    SetLastError(ERROR_WRITE_FAULT);
    ok = false;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    SetLastError(ErrnoToError(errno));
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // A source that cannot be deleted stays; the move still counts as done,
  // as the system counts it.
  unlink(source.c_str());
  return true;
}

}  // namespace

BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<std::string> source = Resolve(existingFileName, core::PathUse::Existing);
  if (!source) return FALSE;
  std::optional<std::string> target = Resolve(newFileName, core::PathUse::ForCreate);
  if (!target) return FALSE;
  if (*target == *source) {
    // The same entry: a rename that changes only letter case keeps the
    // caller's new spelling.
    std::u16string_view spelled = newFileName;
    const std::size_t separator = spelled.find_last_of(u"\\/");
    if (separator != std::u16string_view::npos) spelled.remove_prefix(separator + 1);
    std::string parent = core::HostParentDirectory(*source);
    target = parent + (parent == "/" ? "" : "/") + core::WideToUtf8(spelled);
    if (*target == *source) return TRUE;
  } else if (HostExists(*target)) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // Only a file replaces a file, and a file reported read-only is never
    // replaced, even where the host user (root) could.
    struct stat targetInfo {};
    const bool targetIsFolder = IsHostDirectory(*target);
    const bool targetReadOnly = lstat(target->c_str(), &targetInfo) == 0 && !S_ISLNK(targetInfo.st_mode) &&
                                (targetInfo.st_mode & S_IWUSR) == 0;
    if (targetIsFolder || targetReadOnly || IsHostDirectory(*source)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (FaultSet(FileFault::kRefuseRename)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Both the moved file and a file it replaces must be free to delete.
  std::unique_lock shareLock(Shares().mutex);
  if (!OpensAllowDeleting(*source) || (*target != *source && !OpensAllowDeleting(*target))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // rename() replaces the target in one step: a reader sees the old file or
  // the new one, never a mixture.
  int renamed = 0;
  if (FaultSet(FileFault::kRenameAcrossDevices) && *target != *source) {
    renamed = -1;
    errno = EXDEV;
  } else {
    renamed = rename(source->c_str(), target->c_str());
  }
  if (renamed != 0) {
    if (errno != EXDEV || (flags & MOVEFILE_COPY_ALLOWED) == 0) {
      SetLastError(ErrnoToError(errno));
      return FALSE;
    }
    if (!CopyAcrossDevices(*source, *target)) return FALSE;
  }
  shareLock.unlock();
  InvalidateParent(*source);
  InvalidateParent(*target);
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    // The new name is on the disk before the call returns.
    const int folder = open(core::HostParentDirectory(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    if (folder >= 0) close(folder);
    if (!synced) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
  if (existingFileName == nullptr || newFileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return MoveFileExW(Widen(existingFileName).c_str(), Widen(newFileName).c_str(), flags);
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  auto object = LookupFile(file);
  if (object == nullptr) return FALSE;
  if (!object->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fsync(object->fd) != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFinalPathNameByHandleW(HANDLE file, LPWSTR filePath, DWORD filePathLength, DWORD flags) {
  // Only the drive-letter form exists here: the stand-in has one drive.
  if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto object = LookupFile(file);
  if (object == nullptr) return 0;
  // The kernel keeps the real path of every open descriptor, links and
  // relative names already resolved.
  const std::string link = "/proc/self/fd/" + std::to_string(object->fd);
  std::string host(4096, '\0');
  const ssize_t length = readlink(link.c_str(), host.data(), host.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= host.size() || host[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  host.resize(static_cast<std::size_t>(length));
  return CopyOut(u"\\\\?\\" + core::HostPathToWindows(host), filePathLength, filePath);
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  std::optional<std::string> host = Resolve(fileName, core::PathUse::Existing);
  if (!host) return INVALID_FILE_ATTRIBUTES;
  HostFileInfo info;
  if (!QueryHostFile(*host, info)) {
    SetLastError(ErrnoToError(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(Widen(fileName).c_str());
}

// ---- Searches ----------------------------------------------------------------

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  return FindFirst(fileName, findData, false);
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirst(Widen(fileName).c_str(), findData, true);
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) { return FindNext(find, findData, false); }
BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData) { return FindNext(find, findData, true); }

BOOL WINAPI FindClose(HANDLE find) {
  if (!core::RemoveHandle(find, ObjectKind::Find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- Folders -------------------------------------------------------------------

DWORD WINAPI GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  char host[4096];
  if (getcwd(host, sizeof host) == nullptr) {
    SetLastError(ErrnoToError(errno, ERROR_PATH_NOT_FOUND));
    return 0;
  }
  return CopyOut(core::HostPathToWindows(host), bufferLength, buffer);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  char host[4096];
  if (getcwd(host, sizeof host) == nullptr) {
    SetLastError(ErrnoToError(errno, ERROR_PATH_NOT_FOUND));
    return 0;
  }
  return CopyOut(core::WideToAnsi(core::HostPathToWindows(host)), bufferLength, buffer);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR pathName) {
  std::optional<std::string> host = Resolve(pathName, core::PathUse::Existing);
  if (!host) return FALSE;
  if (!IsHostDirectory(*host)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (chdir(host->c_str()) != 0) {
    SetLastError(ErrnoToError(errno, ERROR_PATH_NOT_FOUND));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName) {
  if (pathName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return SetCurrentDirectoryW(Widen(pathName).c_str());
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  std::optional<std::string> host = Resolve(pathName, core::PathUse::ForCreate);
  if (!host) return FALSE;
  if (HostExists(*host)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (FaultSet(FileFault::kRefuseCreate)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (mkdir(host->c_str(), 0777) != 0) {
    SetLastError(ErrnoToError(errno, ERROR_PATH_NOT_FOUND));
    return FALSE;
  }
  InvalidateParent(*host);
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES attributes) {
  if (pathName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return CreateDirectoryW(Widen(pathName).c_str(), attributes);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
  std::optional<std::string> host = Resolve(pathName, core::PathUse::Existing);
  if (!host) return FALSE;
  if (!IsHostDirectory(*host)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // A link to a folder goes as a link; what it leads to stays.
  struct stat own {};
  const bool link = lstat(host->c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  if ((link ? unlink(host->c_str()) : rmdir(host->c_str())) != 0) {
    SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(errno));
    return FALSE;
  }
  InvalidateParent(*host);
  core::InvalidateDirectoryCache(*host);
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
  if (pathName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return RemoveDirectoryW(Widen(pathName).c_str());
}

// ---- Temporary files -------------------------------------------------------------

// The temporary folder is $TMPDIR when it is an absolute path, else /tmp,
// given as a Z: path ending in a backslash.
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  std::u16string path = core::HostPathToWindows(TempFolderHost());
  if (path.back() != u'\\') path.push_back(u'\\');
  return CopyOut(path, bufferLength, buffer);
}

DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  std::u16string path = core::HostPathToWindows(TempFolderHost());
  if (path.back() != u'\\') path.push_back(u'\\');
  return CopyOut(core::WideToAnsi(path), bufferLength, buffer);
}

namespace {

// Builds "<path>\<prefix up to 3 units><4 hex digits>.tmp"; with `unique` 0
// tries numbers until a new file could be created. The output holds MAX_PATH
// units. Returns the number used, or 0.
UINT MakeTempFileName(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, std::u16string& result) {
  if (pathName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base = pathName;
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base.push_back(u'\\');
  if (prefixString != nullptr) base.append(std::u16string_view(prefixString).substr(0, std::min<std::size_t>(3, core::WideLength(prefixString))));
  auto nameFor = [&](UINT number) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string name = base;
    for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kHex[(number >> shift) & 0xF]);
    name.append(u".tmp");
    return name;
  };
  if (nameFor(0).size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (unique != 0) {
    result = nameFor(unique & 0xFFFF);
    return unique;
  }
  const UINT start = GetTickCount() & 0xFFFF;
  for (UINT i = 0; i <= 0xFFFF; ++i) {
    const UINT number = (start + i) & 0xFFFF;
    if (number == 0) continue;  // 0 means "choose a number" and is never used in a name
    std::u16string name = nameFor(number);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      result = std::move(name);
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED) continue;
    SetLastError(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ERROR_DIRECTORY : error);
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace

UINT WINAPI GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
  if (tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string result;
  const UINT number = MakeTempFileName(pathName, prefixString, unique, result);
  if (number != 0) CopyOut(result, MAX_PATH, tempFileName);
  return number;
}

UINT WINAPI GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
  if (pathName == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string prefix = prefixString != nullptr ? Widen(prefixString) : std::u16string();
  std::u16string result;
  const UINT number = MakeTempFileName(Widen(pathName).c_str(), prefixString != nullptr ? prefix.c_str() : nullptr,
                                       unique, result);
  if (number == 0) return 0;
  const std::string narrow = core::WideToAnsi(result);
  if (narrow.size() >= MAX_PATH) {
    // The UTF-8 form of the name can be longer than its UTF-16 form.
    if (unique == 0) DeleteFileW(result.c_str());
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  CopyOut(narrow, MAX_PATH, tempFileName);
  return number;
}

}  // namespace standin
