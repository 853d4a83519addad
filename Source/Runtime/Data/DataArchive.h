// Finds the game's data source before the library starts: the archive
// key/list file that names the archive extension and key string, and the
// classification of a data archive by its header (a DX archive of a known
// key kind, a plain data folder, or nothing usable).
#pragma once

#include <string>
#include <vector>

#include "standin/kernel32.h"

namespace GameRuntime {

// ---- Key/list file ----------------------------------------------------------------
// Where FindDataArchive looks: beside the executable, or inside the data folder.
inline constexpr int kKeyFileBesideExe = -1;
inline constexpr int kKeyFileInDataFolder = 0;

// The file's fixed layout: 23,736 bytes; the bytes from offset 20 up to the
// marker are scrambled with the C runtime's generator seeded by byte 4.
inline constexpr int kKeyFileSize = 23736;
inline constexpr int kKeyFileExtensionIndexAt = 2;
inline constexpr int kKeyFileSeedAt = 4;
inline constexpr int kKeyFileKeyLengthAt = 19;
inline constexpr int kKeyFileScrambleStart = 20;
inline constexpr int kKeyFileKeyStart = 30;
inline constexpr int kKeyFileKeySpread = 22705;  // key byte k lies at 30 + k * (22705 / N)
inline constexpr int kKeyFileKeyLengthMax = 127;
inline constexpr int kKeyFileMarkerAt = 23735;
inline constexpr int kKeyFileMarker = 149;

// The base names and the extensions a key/list file may have, in search
// order (every extension of a name before the next name); the file's
// extension index picks the archive extension from the same list.
inline constexpr const char16_t* kKeyFileNames[] = {u"Game", u"List", u"Data2", u"GameFile", u"BasicData2"};
inline constexpr const char* kArchiveExtensions[] = {".velk",   ".data",    ".pak", ".bin",
                                                     ".assets", ".content", ".res", ".resource"};

// Looks for the key/list file (mode kKeyFileBesideExe or
// kKeyFileInDataFolder; any other mode looks nowhere) and returns its key
// string. `extension` is replaced by the archive extension (with its dot)
// only when a valid file is read. A missing, short or invalid file gives an
// empty key and leaves `extension` alone. Draws one value of the C runtime's
// generator first, and reseeds it while unscrambling.
std::string FindDataArchive(int mode, std::string* extension);
// The same with the executable's folder (Windows form, ending in "\") and
// the data folder text (UTF-8, ending in a separator) given.
std::string FindDataArchiveIn(int mode, std::string* extension, const std::u16string& exeFolder,
                              const std::string& dataFolder);

// ---- Archive header probe -----------------------------------------------------------

// Probe results.
inline constexpr int kProbeDataFolder = 0;       // no archive file, but the data folder exists
inline constexpr int kProbeNothing = -1;         // neither the archive nor the folder exists
inline constexpr int kProbeNotArchive = -2;      // the file does not begin with "DX"
inline constexpr int kProbeUnknownKeyKind = -3;  // version 8 with an unknown key kind
inline constexpr int kProbeOldVersion = 9;       // a "DX" archive of another version
inline constexpr int kProbeKeyKind0 = 10;
inline constexpr int kProbeKeyKind300 = 11;
inline constexpr int kProbeKeyKind314 = 12;

// The probe's archive object: the opened archive file and the header bytes
// read from it.
struct ArchiveProbe {
  standin::HANDLE file = standin::INVALID_HANDLE_VALUE;
  std::vector<unsigned char> header;
};
// Closes the probe's file, frees its buffer and clears the object; a closed
// or never-opened probe is left as it is.
void ArchiveProbe_Close(ArchiveProbe& probe);

// Probes the archive at `path` (UTF-8) by its 64-byte header; when the file
// cannot be opened, tests whether the path cut before its last "." exists.
int ProbeArchiveHeader(const char* path);

// ---- Run-time archive keys ----------------------------------------------------------
// Archives of the three known key kinds open with a key the program builds
// itself, not with a key/list file's: 30 characters for kind 0 (probe 10),
// 40 for kind 300 (11), 45 for kind 314 (12). Character i is
// kRuntimeKeyAlphabet[v_i mod 62], where v_1, v_2, ... are the values of
// the C runtime's generator (state = state * 214013 + 2531011, value = bits
// 16-30 of the state) started from the kind's seed.
inline constexpr char kRuntimeKeyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr unsigned kRuntimeKeySeeds[3] = {0x56454C4Bu, 0x4B4C4556u, 0x564B4C45u};
// The key for a probe result of 10, 11 or 12; empty for any other.
std::string RuntimeArchiveKey(int probe);

}  // namespace GameRuntime
