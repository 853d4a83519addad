// version.dll's file version queries. The running program's version is the
// one the build gives it (STANDIN_FILE_VERSION: major, minor, build and
// revision from PLAYER_FILE_VERSION); the block handed out holds a short
// header and the VS_FIXEDFILEINFO, which VerQueryValue's root block points at.
#include <cstring>
#include <string>

#include "Core/AnsiText.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/version.h"

#ifndef STANDIN_FILE_VERSION
#error "STANDIN_FILE_VERSION (major,minor,build,revision) comes from the build"
#endif

namespace standin {
namespace {

// Answers version queries for one file only, the running program's own. The size and info calls
// compare the given path with the one GetModuleFileNameW reports; on a match, the info call fills
// the caller's buffer with a VersionBlock built from the build's numbers. VerQueryValueW later
// recognises that buffer by its marker and returns a pointer into it. The A variants widen their
// string and forward to the W ones.
constexpr DWORD kVersion[4] = {STANDIN_FILE_VERSION};
constexpr DWORD kSignature = 0xFEEF04BD;
constexpr DWORD kFileTypeApplication = 1;  // VFT_APP
constexpr DWORD kOsNtWindows32 = 0x40004;  // VOS_NT_WINDOWS32

// The block: a marker, then the fixed information.
struct VersionBlock {
  // Written by GetFileVersionInfoW and compared by VerQueryValueW, so both must use the same bytes
  // and keep it first.
  char marker[8];
  VS_FIXEDFILEINFO fixed;
};
constexpr char kMarker[8] = {'S', 'T', 'D', 'V', 'E', 'R', '1', '\0'};

VS_FIXEDFILEINFO FixedInfo() {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = kSignature;
  info.dwStrucVersion = 0x10000;
  // Two 16-bit parts share each DWORD, the earlier one in the high half: 1,2,3,4 gives 0x00010002
  // here and 0x00030004 below.
  info.dwFileVersionMS = kVersion[0] << 16 | (kVersion[1] & 0xFFFF);
  info.dwFileVersionLS = kVersion[2] << 16 | (kVersion[3] & 0xFFFF);
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwProductVersionLS = info.dwFileVersionLS;
  info.dwFileFlagsMask = 0x3F;
  info.dwFileOS = kOsNtWindows32;
  info.dwFileType = kFileTypeApplication;
  return info;
}

// Makes path comparison ignore slash direction and ASCII case; other letters must match exactly.
char16_t Folded(char16_t c) {
  if (c == u'/') return u'\\';
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Whether `name` names the running program's file.
bool IsProgramFile(LPCWSTR name) {
  if (name == nullptr) return false;
  char16_t program[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, program, 1024);
  // A length equal to the buffer size means the path was cut off, so it can't be compared.
  if (length == 0 || length >= 1024) return false;
  std::size_t i = 0;
  for (; name[i] != 0 && i < length; ++i)
    if (Folded(name[i]) != Folded(program[i])) return false;
  // Both must end together, or a mere prefix of the path would match.
  return name[i] == 0 && i == length;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle) {
  // Cleared even when the query fails.
  if (handle != nullptr) *handle = 0;
  if (!IsProgramFile(fileName)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return sizeof(VersionBlock);
}

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle) {
  const std::u16string wide = fileName != nullptr ? core::AnsiToWide(fileName) : std::u16string();
  // Null is passed on as null, not as an empty string, so the W version sees what the caller gave.
  return GetFileVersionInfoSizeW(fileName != nullptr ? wide.c_str() : nullptr, handle);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, void* data) {
  if (!IsProgramFile(fileName)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (data == nullptr || length < sizeof(VersionBlock)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Built locally and copied as bytes, so `data` needs no particular alignment.
  VersionBlock block{};
  std::memcpy(block.marker, kMarker, sizeof kMarker);
  block.fixed = FixedInfo();
  std::memcpy(data, &block, sizeof block);
  return TRUE;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, void* data) {
  const std::u16string wide = fileName != nullptr ? core::AnsiToWide(fileName) : std::u16string();
  return GetFileVersionInfoW(fileName != nullptr ? wide.c_str() : nullptr, handle, length, data);
}

BOOL WINAPI VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length) {
  // The marker check reads the first eight bytes, so the block must be at least that long.
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr ||
      std::memcmp(block, kMarker, sizeof kMarker) != 0)
    return FALSE;
  // The root block only: "\" (or an empty name).
  if (!(subBlock[0] == 0 || (subBlock[0] == u'\\' && subBlock[1] == 0))) return FALSE;
  // The result points into the caller's block and is valid only as long as that buffer is.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(block));
  *buffer = bytes + offsetof(VersionBlock, fixed);
  *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

BOOL WINAPI VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length) {
  // Checked before the conversion; the W version checks the other pointers.
  if (subBlock == nullptr) return FALSE;
  const std::u16string wide = core::AnsiToWide(subBlock);
  return VerQueryValueW(block, wide.c_str(), buffer, length);
}

}  // namespace standin
