/*
 * Makes one scratch folder per process, writes input files, and silences message boxes for the
 * fuzz targets. The first request for the folder creates it and registers its removal; the
 * Windows-style path is built from the same host path. Setup failures go through Fail, which
 * aborts.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"

namespace fuzzsupport {
namespace {

// The scratch folder goes when the process ends normally; its path is kept
// apart from the function-local string, whose destructor runs first.
const char* g_scratchToRemove = nullptr;

void RemoveScratch() {
  if (g_scratchToRemove == nullptr) return;
  // The error_code overload reports failures without throwing, and the result is ignored.
  std::error_code error;
  std::filesystem::remove_all(g_scratchToRemove, error);
}

}  // namespace

const std::string& ScratchHostFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/player-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    if (mkdtemp(buffer.data()) == nullptr) Fail("cannot make a scratch folder");
    g_scratchToRemove = strdup(buffer.data());
    std::atexit(RemoveScratch);
    return std::string(buffer.data());
  }();
  return folder;
}

void ExitAtOnce(int status) {
  RemoveScratch();
  // _Exit skips atexit handlers, hence the direct removal above.
  std::_Exit(status);
}

std::u16string ScratchWindowsFolder() {
  std::u16string path = u"Z:";
  // For example, /tmp/a becomes Z:\tmp\a; bytes above 0x7F widen without sign extension.
  for (const char c : ScratchHostFolder()) path += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
  return path;
}

void WriteHostFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write a scratch file");
  // Zero size skips fwrite and leaves an empty file.
  if (size != 0 && std::fwrite(data, 1, size, file) != size) Fail("short write of a scratch file");
  std::fclose(file);
}

void QuietMessageBoxes() {
  static standin::host::HeadlessHost* host = [] {
    auto* made = new standin::host::HeadlessHost();
    made->SetMessageBoxScript([](const standin::host::HeadlessHost::MessageBoxRecord&) { return std::optional<int>(); });
    standin::host::SetHostForTesting(made);
    return made;
  }();
  // Runs on every call, while the host is installed once.
  host->ClearMessageBoxLog();
}

void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzsupport
