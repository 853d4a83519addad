// Maps Windows-style paths of the stand-in's single drive "Z:" (the root of
// the Linux file system) to host paths. Games name their files in any letter
// case, so every component is found without regard to case, as on a
// case-insensitive file system. Other stand-in areas use this too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "standin/types.h"

namespace standin::core {

// UTF-16 <-> UTF-8 for host names and for the text of the A functions.
// Unpaired surrogates and invalid bytes become U+FFFD.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);
// Length of a zero-terminated UTF-16 text.
std::size_t WideLength(const char16_t* text);

// The upper-case form used for case-insensitive name comparison: each UTF-16
// unit upper-cased on its own (simple mapping), as a case-insensitive
// Windows file system compares names.
std::u16string UpperCaseName(std::u16string_view name);

enum class PathUse {
  Existing,  // every component must exist
  ForCreate  // every folder must exist; the last component may be missing
};

// Resolves a Windows path to a host path. Accepts "\" and "/", an optional
// "Z:" prefix (any other drive fails with ERROR_PATH_NOT_FOUND), paths
// relative to the current directory, "\x" root-relative paths, "." and ".."
// components and repeated separators. An existing component is taken with
// its spelling on disk; with ForCreate a missing last component keeps the
// caller's spelling. On failure returns nothing and stores the Windows error
// (ERROR_FILE_NOT_FOUND when only the last component is missing,
// ERROR_PATH_NOT_FOUND otherwise) in *error when given. A path that ends in
// a separator names a folder: when its last component is an existing file,
// the call fails with ERROR_INVALID_NAME, as does a component holding a
// character that Windows names cannot hold (control characters and
// < > : " | ? *). "Z:" alone is the current folder.
//
// A path resolved before is remembered and checked with one lstat. A caller
// that touches the result itself at once may pass `unchecked`: a remembered
// path is then returned without the check and *unchecked is set to true;
// when the caller finds it gone, it resolves again without `unchecked`.
std::optional<std::string> ResolveHostPath(std::u16string_view windowsPath, PathUse use,
                                           DWORD* error = nullptr, bool* unchecked = nullptr);
inline std::optional<std::string> ResolveHostPath(std::u16string_view windowsPath, bool forCreate,
                                                  DWORD* error = nullptr) {
  return ResolveHostPath(windowsPath, forCreate ? PathUse::ForCreate : PathUse::Existing, error);
}

// The Windows form of an absolute host path: "Z:" + the path with
// backslashes; the root is "Z:\".
std::u16string HostPathToWindows(std::string_view hostPath);

// Folder listings are cached for case-insensitive look-ups. The stand-in
// calls this after it creates, deletes or renames an entry in a folder (a
// folder whose modification time changes is re-read anyway).
void InvalidateDirectoryCache(std::string_view hostDirectory);
// Forgets every cached listing. For tests.
void ResetDirectoryCache();

// The folder part of a host path ("/a/b" -> "/a", "/a" -> "/").
std::string HostParentDirectory(std::string_view hostPath);

}  // namespace standin::core
