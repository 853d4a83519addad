#include "Runtime/Data/FileReplace.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

std::atomic<unsigned> g_TempCounter{0};

std::u16string DecimalText(std::uint32_t value) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return text;
}

bool WriteAll(standin::HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile takes 32-bit counts: large files go in pieces.
    const standin::DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<standin::DWORD>(size);
    standin::DWORD written = 0;
    if (!standin::WriteFile(file, data, piece, &written, nullptr) || written != piece) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

// The path a link leads to, so that the new bytes reach the link's target
// and the link itself stays; any other path as given. A dangling link is
// replaced by the file.
std::u16string WriteTarget(const std::u16string& path) {
  const standin::HANDLE handle = standin::CreateFileW(
      path.c_str(), 0, standin::FILE_SHARE_READ | standin::FILE_SHARE_WRITE | standin::FILE_SHARE_DELETE, nullptr,
      standin::OPEN_EXISTING, standin::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == standin::INVALID_HANDLE_VALUE) return path;
  const standin::DWORD flags = standin::FILE_NAME_NORMALIZED | standin::VOLUME_NAME_DOS;
  std::u16string finalPath(standin::GetFinalPathNameByHandleW(handle, nullptr, 0, flags), u'\0');
  const standin::DWORD length =
      finalPath.empty() ? 0
                        : standin::GetFinalPathNameByHandleW(handle, finalPath.data(),
                                                             static_cast<standin::DWORD>(finalPath.size()), flags);
  standin::CloseHandle(handle);
  if (length == 0 || length >= finalPath.size()) return path;
  finalPath.resize(length);
  // The long-path prefix "\\?\" in front of the drive.
  constexpr std::u16string_view kPrefix = u"\\\\?\\";
  if (finalPath.starts_with(kPrefix)) finalPath.erase(0, kPrefix.size());
  return finalPath;
}

bool SeekTo(standin::HANDLE file, std::uint64_t offset) {
  standin::LONG high = static_cast<standin::LONG>(offset >> 32);
  standin::SetLastError(standin::ERROR_SUCCESS);
  const standin::DWORD low =
      standin::SetFilePointer(file, static_cast<standin::LONG>(offset & 0xFFFFFFFFu), &high, standin::FILE_BEGIN);
  return low != standin::INVALID_SET_FILE_POINTER || standin::GetLastError() == standin::ERROR_SUCCESS;
}

bool ReadRest(standin::HANDLE file, std::vector<unsigned char>& bytes) {
  unsigned char chunk[65536];
  for (;;) {
    standin::DWORD read = 0;
    if (!standin::ReadFile(file, chunk, sizeof chunk, &read, nullptr)) return false;
    if (read == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
}

// The file holds `bytes` and ends after them.
bool Overwrite(standin::HANDLE file, const unsigned char* bytes, std::size_t size) {
  return SeekTo(file, 0) && WriteAll(file, bytes, size) && standin::SetEndOfFile(file) &&
         standin::FlushFileBuffers(file);
}

// Writes over an existing file in place, for a folder where no file can be
// made: the only way left to store the bytes. A failure leaves the old
// bytes: what lies beyond the old end is written first, so a full disk
// shows before any old byte is touched, and the old bytes, read first, are
// put back should the overwrite fail after that. A file that cannot be read
// is refused.
bool WriteInPlace(const std::u16string& path, const void* data, std::size_t size) {
  const standin::HANDLE file =
      standin::CreateFileW(path.c_str(), standin::GENERIC_READ | standin::GENERIC_WRITE, 0, nullptr,
                           standin::OPEN_EXISTING, standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == standin::INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::vector<unsigned char> old;
  bool ok = ReadRest(file, old);
  if (ok && size > old.size()) {
    ok = WriteAll(file, bytes + old.size(), size - old.size()) && standin::FlushFileBuffers(file);
    if (!ok) {
      // Only the new tail goes; the old bytes were not touched.
      const standin::DWORD error = standin::GetLastError();
      if (SeekTo(file, old.size())) standin::SetEndOfFile(file);
      standin::CloseHandle(file);
      standin::SetLastError(error);
      return false;
    }
  }
  if (ok && !Overwrite(file, bytes, size)) {
    const standin::DWORD error = standin::GetLastError();
    Overwrite(file, old.data(), old.size());
    standin::SetLastError(error);
    ok = false;
  }
  const standin::DWORD error = standin::GetLastError();
  ok = standin::CloseHandle(file) && ok;
  if (!ok) standin::SetLastError(error);
  return ok;
}

}  // namespace

bool WriteFileReplacing(const std::u16string& windowsPath, const void* data, std::size_t size) {
  if (data == nullptr && size != 0) return false;
  if (windowsPath.empty()) {
    standin::SetLastError(standin::ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A folder, or a file reported read-only, is refused before anything is
  // written (the final move would refuse it too).
  const standin::DWORD attributes = standin::GetFileAttributesW(windowsPath.c_str());
  if (attributes != standin::INVALID_FILE_ATTRIBUTES &&
      (attributes & (standin::FILE_ATTRIBUTE_DIRECTORY | standin::FILE_ATTRIBUTE_READONLY)) != 0) {
    standin::SetLastError(standin::ERROR_ACCESS_DENIED);
    return false;
  }

  const std::u16string target = WriteTarget(windowsPath);

  // A name of our own beside the target, so that the final move stays on one
  // file system and replaces the target in one step. It is short and does
  // not grow with the target's name, so a name near the length limit still
  // gets its temporary file.
  const std::size_t slash = target.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : target.substr(0, slash + 1);
  std::u16string temp;
  standin::HANDLE file = standin::INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && file == standin::INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder + u"~" + DecimalText(standin::GetCurrentProcessId()) + u"." +
           DecimalText(g_TempCounter.fetch_add(1)) + u".tmp";
    file = standin::CreateFileW(temp.c_str(), standin::GENERIC_WRITE, 0, nullptr, standin::CREATE_NEW,
                                standin::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == standin::INVALID_HANDLE_VALUE && standin::GetLastError() != standin::ERROR_FILE_EXISTS) {
      // No file can be made beside the target (a folder the user cannot
      // write, a name at the length limit): an existing target is written
      // in place instead.
      const standin::DWORD error = standin::GetLastError();
      if (attributes != standin::INVALID_FILE_ATTRIBUTES) return WriteInPlace(target, data, size);
      standin::SetLastError(error);
      return false;
    }
  }
  if (file == standin::INVALID_HANDLE_VALUE) return false;

  bool ok = WriteAll(file, static_cast<const unsigned char*>(data), size);
  ok = standin::FlushFileBuffers(file) && ok;
  ok = standin::CloseHandle(file) && ok;
  if (ok) {
    ok = standin::MoveFileExW(temp.c_str(), target.c_str(),
                              standin::MOVEFILE_REPLACE_EXISTING | standin::MOVEFILE_WRITE_THROUGH);
  }
  if (!ok) {
    // The caller learns why the write failed, not how the clean-up went.
    const standin::DWORD error = standin::GetLastError();
    standin::DeleteFileW(temp.c_str());
    standin::SetLastError(error);
  }
  return ok;
}

}  // namespace GameRuntime
