// The editor's binary data files: their headers, the cursor that reads
// their fields, the seeded three-pass scrambler with its one-byte sum, and
// whole-file reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

// ---- Code pages of the data's strings ---------------------------------------------------

// The locale of each code-page index of the basic settings; entries 7-9
// are empty.
inline constexpr int kCodePageLocaleCount = 10;
extern const char* const kCodePageLocales[kCodePageLocaleCount];

// The code-page index in force for strings of files not flagged UTF-8; set
// by the basic settings' loader. Starts at 1.
extern std::int32_t g_CodePageIndex;
// The locale of the current index; an index outside 0-9 has the empty
// locale, which converts with the system's ANSI code page (as entries 7-9).
const char* CurrentCodePageLocale();

// ---- Headers ------------------------------------------------------------------------------

// Which 10-byte header layout a file has, and its plain marker.
enum class DataFileKind {
  GameDat,      // seeds at bytes 0, 8, 6; 'U' at byte 9; no check byte
  CommonEvent,  // plain marker 'C'
  Other,        // database contents, tilesets: plain marker 'M'
};

inline constexpr std::size_t kDataFileHeaderSize = 10;
inline constexpr std::size_t kMapFileHeaderSize = 20;

struct DataFileHeaderInfo {
  bool plain = false;        // the body is not scrambled
  bool utf8 = false;         // the file's strings are UTF-8
  std::uint8_t seeds[3] = {};
  std::uint8_t checkByte = 0;
  bool needsCheck = false;   // a seed byte is non-zero (never for Game.dat)
  std::size_t bodyStart = 0;
};

// False when the buffer is shorter than the header.
bool ParseDataFileHeader(const std::uint8_t* data, std::size_t size, DataFileKind kind,
                         DataFileHeaderInfo* info);
bool ParseMapFileHeader(const std::uint8_t* data, std::size_t size, DataFileHeaderInfo* info);

// ---- Cursor -------------------------------------------------------------------------------

// Reads little-endian fields from a borrowed buffer. Every read is bounded:
// a read that would pass the end reads nothing, returns 0 (or an empty
// string) and marks the file damaged; loaders test Damaged() and report the
// file in their own words. Counts are tested against what remains with
// CountFits before anything is allocated for them.
class DataFileCursor {
 public:
  DataFileCursor() = default;
  DataFileCursor(const std::uint8_t* data, std::size_t size, bool utf8 = false) {
    Attach(data, size, utf8);
  }

  void Attach(const std::uint8_t* data, std::size_t size, bool utf8 = false);

  std::uint8_t ReadByte();  // callers cast to int8_t where the value is signed
  std::int16_t ReadInt16();
  std::int32_t ReadInt32();
  bool ReadBytes(void* output, std::size_t count);
  bool SkipBytes(std::size_t count);
  // An int32 byte count L, then L bytes holding the text and its zero byte;
  // the text ends at the first zero byte. Converted from the current code
  // page unless the UTF-8 flag is set. The position advances by 4 + L.
  std::string ReadString();
  // Sets the position to an absolute offset within the buffer (the end
  // included).
  bool SeekTo(std::int64_t offset);

  // True when `count` items of at least `minBytesEach` bytes can still be
  // read; a negative or too large count marks the file damaged.
  bool CountFits(std::int64_t count, std::size_t minBytesEach);

  std::int32_t Position() const { return static_cast<std::int32_t>(position_); }
  std::size_t Size() const { return size_; }
  std::size_t Remaining() const { return size_ - position_; }
  bool Utf8() const { return utf8_; }
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  bool Damaged() const { return damaged_; }
  void MarkDamaged() { damaged_ = true; }

 private:
  bool Take(std::size_t count);  // true and advanced, or damaged

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  bool utf8_ = false;
  bool damaged_ = false;
};

// ---- Scrambler ----------------------------------------------------------------------------

// Runs the seeded passes over buffer[start, end). seedCount passes (only the
// first three seeds count): pass 1 XORs every byte, pass 2 every second,
// pass 3 every fifth, each with (rand() >> 12) of the C runtime generator
// seeded with its seed. When every used seed is 0 nothing happens at all.
// mode < 0: *checkByte receives the 8-bit sum of the body before the passes;
// mode > 0: the sum after the passes must equal *checkByte. False only for a
// failed check.
bool ScrambleDataBody(std::uint8_t* buffer, std::int32_t start, std::int32_t end,
                      std::int32_t seedCount, const std::uint8_t* seeds, std::int32_t mode,
                      std::uint8_t* checkByte);

// The same; a failed check renames the file (RenameDamagedFile), reports it
// and ends the program with exit code 1.
void DescrambleDataBody(std::uint8_t* buffer, std::int32_t start, std::int32_t end,
                        std::int32_t seedCount, const std::uint8_t* seeds, std::int32_t mode,
                        std::uint8_t* checkByte, const char* fileName);

// The steps every loader takes around a parsed file's body. The first
// descrambles a scrambled body in place (from its start to the end of the
// file) and puts the cursor on its first byte, reading text as the header
// says. The second runs a checked file's check over the body up to `end`,
// the position just past its trailer; bytes after the trailer are never
// part of it.
void OpenDataFileBody(std::vector<std::uint8_t>& file, const DataFileHeaderInfo& info, const std::string& path,
                      DataFileCursor& cursor);
void CheckDataFileBody(std::vector<std::uint8_t>& file, const DataFileHeaderInfo& info, std::int32_t end,
                       const std::string& path);

// Renames a damaged file to fileName + ".broken", adding one "x" per name
// that is already taken (at most kMaxBrokenSuffixes of them). A file that
// cannot be renamed for any other reason (it does not exist as a plain
// file, for instance because it was read from an archive) is left at once.
// Returns the new name, or "" when the file was not renamed.
inline constexpr int kMaxBrokenSuffixes = 32;
std::string RenameDamagedFile(const char* fileName);
// The same with another suffix in place of ".broken".
std::string RenameFileAside(const char* fileName, const char* suffix);

// The report's first line for a damaged data file, in the message language.
std::string DamagedDataFileMessage(const char* fileName);
// Reports a damaged data file (rename, error report) and exits with code 1.
[[noreturn]] void FailDamagedDataFile(const char* fileName);
// A body that runs past its end, or holds a count it cannot hold, could
// never pass its check: when the file carries a check byte this takes the
// same way as a failed check (FailDamagedDataFile). Returns for files
// without one, whose loaders report the damage in their own words alone.
void FailIfCheckedFileDamaged(const DataFileHeaderInfo& info, const char* fileName);

// ---- Whole-file reading -------------------------------------------------------------------

// Reads the file at `path` whole into `bytes` through the library's file
// handles (path in the library's char-string format, UTF-8 in the game).
// False when it cannot be opened or read whole.
bool ReadDataFileWhole(const std::string& path, std::vector<std::uint8_t>& bytes);

// ---- Loader messages ----------------------------------------------------------------------

// Shows a message box of the loaders with UTF-8 title and text; the answer
// is not used.
void ShowLoaderMessageBox(const std::string& title, const std::string& text, std::uint32_t type);

}  // namespace GameRuntime
