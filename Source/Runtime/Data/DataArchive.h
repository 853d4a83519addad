// Classifies the game's data source before the library starts: a DX archive
// of a known key kind, a plain data folder, or nothing usable.
#pragma once

namespace GameRuntime {

// Probe results.
inline constexpr int kProbeDataFolder = 0;       // no archive file, but the data folder exists
inline constexpr int kProbeNothing = -1;         // neither the archive nor the folder exists
inline constexpr int kProbeNotArchive = -2;      // the file does not begin with "DX"
inline constexpr int kProbeUnknownKeyKind = -3;  // version 8 with an unknown key kind
inline constexpr int kProbeOldVersion = 9;       // a "DX" archive of another version
inline constexpr int kProbeKeyKind0 = 10;
inline constexpr int kProbeKeyKind300 = 11;
inline constexpr int kProbeKeyKind314 = 12;

// Probes the archive at `path` (UTF-8) by its 64-byte header; when the file
// cannot be opened, tests whether the path cut before its last "." exists.
int ProbeArchiveHeader(const char* path);

}  // namespace GameRuntime
