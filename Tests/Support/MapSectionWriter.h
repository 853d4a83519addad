// Builds the map's section of save data for tests, from the format
// description, in the layout of a given save version.
//
// Layout (int32 little-endian unless said): map id, scroll x, scroll y;
// from 105 width, height and either -1 or 3 x width x height tile values
// (layer by layer, column by column); the base tileset name and the
// autotile names as strings (int32 length counting the zero, the bytes, the
// zero): 7 autotiles before 115, 15 before 138, 31 from 138; the flag-word
// count and the words (single bytes before 100); the event count and one
// character record per event; from 114 eleven zoom values; the reserved
// count and values; from 143 the scroll motion (six values) and the shake
// (five values per axis).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/CharacterRecordWriter.h"

namespace testsupport {

struct MapSectionSpec {
  std::int32_t mapId = 1, scrollX = 0, scrollY = 0;
  std::int32_t width = 0, height = 0;
  bool layersLeftOut = false;
  // [layer][x][y]; missing cells are written as 0.
  std::vector<std::vector<std::vector<std::int32_t>>> layers;
  std::string baseTileset;
  std::vector<std::string> autotiles;  // missing names are written empty
  std::vector<std::int32_t> flags;
  std::vector<CharacterRecordSpec> events;
  std::int32_t zoom[11] = {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
  std::vector<std::int32_t> reserved;
  // 143: scroll directions x and y, distances left, steps; then per shake
  // axis (vertical first) its power, speed, frames left, sign and offset.
  std::int32_t scrollMotion[6] = {0, 0, 0, 0, 4, 4};
  std::int32_t shake[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Stored counts other than the real ones.
  std::optional<std::int32_t> flagCount, eventCount, reservedCount;
};

std::vector<std::uint8_t> WriteMapSection(const MapSectionSpec& described, std::int32_t version);

}  // namespace testsupport
