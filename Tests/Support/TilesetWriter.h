// Writes "BasicData/TileSetData.dat" for tests, in any of its four format
// versions: version 1 stores 8 image names and one byte per tile flag,
// version 2 the flags as int32, version 3 16 image names, version 4 32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/DataFileWriter.h"

namespace testsupport {

struct TilesetSpec {
  std::string name;                 // stored bytes
  std::vector<std::string> images;  // padded with empty names to the version's count
  std::uint8_t separator = 0xFF;
  std::uint8_t secondSeparator = 0xFF;
  std::vector<std::uint8_t> tags;
  std::vector<std::int32_t> flags;  // one byte each in version 1
  // Stored counts other than the real ones.
  std::optional<std::int32_t> tagCount;
  std::optional<std::int32_t> flagCount;
};

struct TilesetFileSpec {
  int version = 4;  // 1-4: format byte 0xCF + version - 1
  std::vector<TilesetSpec> tilesets;
  std::uint8_t trailer = 0xCF;
  std::optional<std::uint8_t> formatByte;  // a format byte other than the version's
  std::optional<std::int32_t> count;
};

void WriteTileset(ByteWriter& out, const TilesetSpec& tileset, int version);
// The body from offset 10, ending with the trailer.
std::vector<std::uint8_t> WriteTilesetBody(const TilesetFileSpec& file);
std::vector<std::uint8_t> MakeTilesetFile(const TilesetFileSpec& file, DataFileOptions options = {});

}  // namespace testsupport
