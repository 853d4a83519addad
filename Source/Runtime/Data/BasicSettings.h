// The game's basic settings, read from the editor's Game.dat: screen and
// tile size, frame rate, text code page, message language and the version
// values by which other subsystems choose older or newer behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class BasicSettings {
 public:
  // Indexes of the named settings.
  enum Byte : std::size_t {
    kTileSize = 0,
    kMoveDirections = 2,
    kUseMidi = 3,
    kFrameRate = 4,
    kChipPatterns = 7,
    kCharacterStep = 8,
    kFontRenderMode = 14,
    kCodePageSource = 17,
    kSmoothScaling = 18,
    kRunInBackground = 19,
    kJapaneseDataLanguage = 20,
    kCustomScreenSize = 21,
    kFirstSwitch = 22,  // switches 22-31
    kLastSwitch = 31,
  };
  enum Text : std::size_t {
    kGameTitle = 0,
    kLeaderGraphic = 7,  // the party leader's chip file, set at every restart
    kTitleAddition = 8,
  };
  enum Int16 : std::size_t {
    kFirstPairValue = 1,  // pairs at 1-14
    kLastPairValue = 14,
    kCompatibilityVersion = 15,
    kScreenWidth = 16,
    kScreenHeight = 17,
    kEditorVersion = 18,
  };

  static constexpr std::size_t kByteCount = 35;
  static constexpr std::size_t kTextCount = 13;
  static constexpr std::size_t kInt16Count = 22;

  // The defaults. The title comes from the message catalogue in the current
  // message language; the editor version is the program's own version.
  BasicSettings();

  // Reads Game.dat at `path` (UTF-8). 1 when it was read, 0 when it could
  // not be used. With showMessages a missing file and a newer editor
  // version show their message boxes; a damaged file (wrong format byte, or
  // a count, length or offset past its end) is reported through the error
  // report in either case.
  int Load(const std::string& path, bool showMessages);
  // The same from the file's bytes (modified in place: the body is
  // unscrambled).
  int LoadFromBytes(std::vector<std::uint8_t>& bytes, bool showMessages);

  std::int8_t ByteAt(std::size_t index) const {
    return index < bytes.size() ? static_cast<std::int8_t>(bytes[index]) : 0;
  }
  std::int16_t Int16At(std::size_t index) const {
    return index < int16s.size() ? int16s[index] : 0;
  }
  const std::string& TextAt(std::size_t index) const;

  std::int32_t TileSize() const { return ByteAt(kTileSize); }
  // The tile sizes the program can draw; the start-up keeps 32 for any other.
  static bool IsDrawableTileSize(std::int32_t size) { return size == 16 || size == 32 || size == 40 || size == 48; }
  std::int32_t ScreenWidth() const { return Int16At(kScreenWidth); }
  std::int32_t ScreenHeight() const { return Int16At(kScreenHeight); }
  std::int32_t CompatibilityVersion() const { return Int16At(kCompatibilityVersion); }
  std::int32_t EditorVersion() const { return Int16At(kEditorVersion); }
  const std::string& GameTitle() const { return TextAt(kGameTitle); }
  // The party leader's chip file, as the editor's basic settings give it.
  const std::string& LeaderGraphic() const { return TextAt(kLeaderGraphic); }

  std::vector<std::uint8_t> bytes;      // read as signed unless a reader says otherwise
  std::vector<std::string> texts;       // UTF-8
  std::vector<std::int16_t> int16s;
  std::int32_t utf8Flag = -1;           // -1 before the first load, then 1 or 0
  bool lastLoadDamaged = false;         // the last Load found the file but could not use it

 private:
  int ReportDamaged();
};

// The one instance of the run, made on first use.
BasicSettings& GameBasicSettings();
// Replaces the instance with a fresh one with the defaults, and sets the
// code-page index back to 1. For tests.
void BasicSettings_ResetForTests();

}  // namespace GameRuntime
