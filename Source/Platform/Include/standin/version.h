// The file version functions (version.dll). Only the running program has a
// version resource: the file version the build gives it (PLAYER_FILE_VERSION
// in the top CMakeLists.txt), its root block a VS_FIXEDFILEINFO. Every
// other file has none, as a file without resources has.
#pragma once

#include "standin/types.h"

namespace standin {

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;  // major << 16 | minor
  DWORD dwFileVersionLS;  // build << 16 | revision
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle);
BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, void* data);
BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, void* data);
// Only the root block "\" is there.
BOOL WINAPI VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length);
BOOL WINAPI VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length);

}  // namespace standin
