#include "Runtime/Data/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <optional>

#include "Core/PathResolver.h"

namespace {

std::atomic<unsigned> g_TempCounter{0};

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool WriteFileReplacing(const std::u16string& windowsPath, const void* data, std::size_t size) {
  if (data == nullptr && size != 0) return false;
  const std::optional<std::string> target =
      standin::core::ResolveHostPath(windowsPath, standin::core::PathUse::ForCreate);
  if (!target) return false;
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;

  // A name of our own in the same folder, so the final rename stays on one
  // file system and is atomic.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = *target + "." + std::to_string(::getpid()) + "." +
           std::to_string(g_TempCounter.fetch_add(1)) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size);
  ok = (::fsync(fd) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target->c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  standin::core::InvalidateDirectoryCache(standin::core::HostParentDirectory(*target));
  return ok;
}
