// Builds Game.dat files for tests: the byte, string and int16 settings with
// their counts, the offset of the format byte and the format byte itself,
// plain or scrambled, with UTF-8 or code-page strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/DataFileWriter.h"

namespace testsupport {

struct GameDatContent {
  std::vector<std::uint8_t> byteSettings;
  std::vector<std::string> texts;  // stored bytes: UTF-8, or code-page bytes when !utf8
  std::vector<std::int16_t> int16Settings;
  std::uint8_t formatByte = 0xC3;
  bool utf8 = true;
  bool scrambled = false;
  std::uint8_t seeds[3] = {0, 0, 0};  // seed 1, seed 2, seed 3
  // Hostile files: a stored format-byte offset or counts other than the
  // real ones.
  std::optional<std::int32_t> formatOffset;
  std::optional<std::int32_t> byteCount;
  std::optional<std::int32_t> textCount;
  std::optional<std::int32_t> int16Count;
};

// Byte settings as a fresh game has them (35 entries), with the given
// overrides applied by the caller.
std::vector<std::uint8_t> DefaultGameDatBytes();
// Int16 settings of an editor of version `editorVersion` (22 entries).
std::vector<std::int16_t> DefaultGameDatInt16s(std::int16_t editorVersion);

std::vector<std::uint8_t> WriteGameDat(const GameDatContent& content);

}  // namespace testsupport
