/*
 * Obtains archive keys in two ways. FindDataArchive looks for a key file, unscrambles its fixed
 * part and picks the key and the archive extension out of it. ProbeArchiveHeader instead
 * classifies an archive by its header, and RuntimeArchiveKey turns that result into a generated
 * key. The first way draws from and reseeds the C runtime's shared random generator, so its calls
 * affect later users of that generator; the second keeps a private state.
 */
#include "Runtime/Data/DataArchive.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "standin/crt.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

// Assembles the value low byte first, whatever the host's byte order: 00 00 2C 01 gives
// 0x012C0000. The casts keep the shift by 24 out of a signed int's sign bit.
std::uint32_t ReadU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// True for folders as well as files, which ProbeArchiveHeader's own attribute test relies on too.
bool PathExists(const std::u16string& path) {
  return standin::GetFileAttributesW(path.c_str()) != standin::INVALID_FILE_ATTRIBUTES;
}

// The first `count` bytes of the file; fewer when the file is shorter or a
// read fails. Only the fixed part of a key/list file is ever needed, so a
// large file costs no more than a small one.
std::vector<std::uint8_t> ReadFileHead(const std::u16string& path, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  standin::HANDLE file = standin::CreateFileW(path.c_str(), standin::GENERIC_READ, standin::FILE_SHARE_READ, nullptr,
                                              standin::OPEN_EXISTING, standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == standin::INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(count);
  std::size_t filled = 0;
  // A read may deliver less than asked for, so it is repeated; success with 0 bytes means the end
  // of the file.
  while (filled < count) {
    standin::DWORD read = 0;
    if (!standin::ReadFile(file, bytes.data() + filled, static_cast<standin::DWORD>(count - filled), &read, nullptr) ||
        read == 0)
      break;
    filled += read;
  }
  standin::CloseHandle(file);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::string FindDataArchive(int mode, std::string* extension) {
  return FindDataArchiveIn(mode, extension, GetExeFolderWide(), DataFolderText());
}

// An empty result can mean failure or a stored key length of 0. `extension` is written only on
// success, so a caller can tell the two apart by it. `exeFolder` must end with a separator, since
// names are appended to it directly.
std::string FindDataArchiveIn(int mode, std::string* extension, const std::u16string& exeFolder,
                              const std::string& dataFolder) {
  // The draw is part of the behaviour: later users of the shared generator
  // see the sequence moved on by one.
  standin::MsvcRand();
  if (mode != kKeyFileBesideExe && mode != kKeyFileInDataFolder) return {};

  std::u16string folder = exeFolder;
  if (mode == kKeyFileInDataFolder) {
    // The last character is taken to be the separator and exchanged for a backslash: "Data/"
    // becomes "Data\".
    const std::string withoutSeparator = dataFolder.empty() ? dataFolder : dataFolder.substr(0, dataFolder.size() - 1);
    folder += Utf8ToWide(withoutSeparator.c_str());
    folder += u"\\";
  }
  std::u16string found;
  // All extensions are tried for one name before the next name. The first existing path is final:
  // if its content is rejected below, no other candidate is tried.
  for (const char16_t* name : kKeyFileNames) {
    for (const char* candidateExtension : kArchiveExtensions) {
      const std::u16string candidate = folder + name + Utf8ToWide(candidateExtension);
      if (PathExists(candidate)) {
        found = candidate;
        break;
      }
    }
    if (!found.empty()) break;
  }
  if (found.empty()) return {};

  std::vector<std::uint8_t> bytes = ReadFileHead(found, kKeyFileSize);
  if (bytes.size() < static_cast<std::size_t>(kKeyFileSize)) return {};
  // The file supplies its own seed. Each draw is at most 32767, so the shift leaves 0 to 7 and
  // only the low three bits of a byte change: 0x41 with a draw of 20000 becomes 0x45. One draw per
  // byte, in ascending order, is essential to the result.
  standin::MsvcSrand(bytes[kKeyFileSeedAt]);
  for (int i = kKeyFileScrambleStart; i < kKeyFileMarkerAt; ++i)
    bytes[i] ^= static_cast<std::uint8_t>(standin::MsvcRand() >> 12);

  const int keyLength = bytes[kKeyFileKeyLengthAt];
  const int extensionIndex = bytes[kKeyFileExtensionIndexAt];
  if (keyLength > kKeyFileKeyLengthMax || bytes[kKeyFileMarkerAt] != kKeyFileMarker ||
      extensionIndex >= static_cast<int>(std::size(kArchiveExtensions)))
    return {};
  std::string key;
  // The key's characters lie evenly spaced. With a spread of 100, a length of 8 would give step 12
  // and a last offset of 84, always below the spread. Length 0 must skip the division.
  if (keyLength > 0) {
    const int step = kKeyFileKeySpread / keyLength;
    for (int k = 0; k < keyLength; ++k) key += static_cast<char>(bytes[kKeyFileKeyStart + k * step]);
  }
  if (extension != nullptr) *extension = kArchiveExtensions[extensionIndex];
  return key;
}

void ArchiveProbe_Close(ArchiveProbe& probe) {
  if (probe.file != standin::INVALID_HANDLE_VALUE) standin::CloseHandle(probe.file);
  probe = ArchiveProbe{};
}

int ProbeArchiveHeader(const char* path) {
  const std::u16string widePath = Utf8ToWide(path);
  ArchiveProbe probe;
  probe.file = standin::CreateFileW(widePath.c_str(), standin::GENERIC_READ, standin::FILE_SHARE_READ, nullptr,
                                    standin::OPEN_EXISTING, standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe.file != standin::INVALID_HANDLE_VALUE) {
    // A short file leaves the rest of the header zero, which no valid header has.
    probe.header.assign(64, 0);
    standin::DWORD read = 0;
    standin::ReadFile(probe.file, probe.header.data(), static_cast<standin::DWORD>(probe.header.size()), &read,
                      nullptr);
    // `header` points into the probe, so the three values are taken out before ArchiveProbe_Close
    // resets it.
    const unsigned char* header = probe.header.data();
    const unsigned magic = header[0] | (header[1] << 8);
    const unsigned version = header[2] | (header[3] << 8);
    const std::uint32_t keyKind = ReadU32(header + 44) >> 16;
    ArchiveProbe_Close(probe);
    if (magic != 0x5844) return kProbeNotArchive;
    // Any version but 8 lands here, higher ones included.
    if (version != 8) return kProbeOldVersion;
    switch (keyKind) {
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
  // Reached when the file could not be opened: the path without its extension is tried, so
  // "Data.abc" looks for "Data".
  std::u16string folder = widePath;
  const std::size_t dot = folder.rfind(u'.');
  if (dot != std::u16string::npos) folder.resize(dot);
  return standin::GetFileAttributesW(folder.c_str()) != standin::INVALID_FILE_ATTRIBUTES
             ? kProbeDataFolder
             : kProbeNothing;
}

// Only the three key-kind results have a key; other probe values give an empty string.
std::string RuntimeArchiveKey(int probe) {
  std::size_t length = 0;
  std::uint32_t state = 0;
  switch (probe) {
    case kProbeKeyKind0: length = 30, state = kRuntimeKeySeeds[0]; break;
    case kProbeKeyKind300: length = 40, state = kRuntimeKeySeeds[1]; break;
    case kProbeKeyKind314: length = 45, state = kRuntimeKeySeeds[2]; break;
    default: return {};
  }
  // A generator of its own, so that the shared one of the C runtime is not
  // moved on by the key.
  std::string key;
  // The unsigned wrap-around is part of the sequence. From state 1 the next state is 2745024,
  // whose upper half is 41, so the character is number 41 modulo the alphabet's usable length.
  // Changing a constant, the seeds or the alphabet changes the keys.
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 214013u + 2531011u;
    key.push_back(kRuntimeKeyAlphabet[((state >> 16) & 0x7FFF) % (sizeof kRuntimeKeyAlphabet - 1)]);
  }
  return key;
}

}  // namespace GameRuntime
