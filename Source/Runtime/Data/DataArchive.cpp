#include "Runtime/Data/DataArchive.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/Data/RuntimeText.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

std::uint32_t ReadU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

int ProbeArchiveHeader(const char* path) {
  const std::u16string widePath = Utf8ToWide(path);
  standin::HANDLE file =
      standin::CreateFileW(widePath.c_str(), standin::GENERIC_READ, standin::FILE_SHARE_READ,
                           nullptr, standin::OPEN_EXISTING, standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != standin::INVALID_HANDLE_VALUE) {
    unsigned char header[64] = {};
    standin::DWORD read = 0;
    standin::ReadFile(file, header, sizeof(header), &read, nullptr);
    standin::CloseHandle(file);
    // A short file leaves the rest of the header zero, which no valid header has.
    const unsigned magic = header[0] | (header[1] << 8);
    if (magic != 0x5844) return kProbeNotArchive;
    const unsigned version = header[2] | (header[3] << 8);
    if (version != 8) return kProbeOldVersion;
    switch (ReadU32(header + 44) >> 16) {
      case 0:
        return kProbeKeyKind0;
      case 300:
        return kProbeKeyKind300;
      case 314:
        return kProbeKeyKind314;
      default:
        return kProbeUnknownKeyKind;
    }
  }
  std::u16string folder = widePath;
  const std::size_t dot = folder.rfind(u'.');
  if (dot != std::u16string::npos) folder.resize(dot);
  return standin::GetFileAttributesW(folder.c_str()) != standin::INVALID_FILE_ATTRIBUTES
             ? kProbeDataFolder
             : kProbeNothing;
}

}  // namespace GameRuntime
