// Builds whole save files for tests, from the format description and the
// other section writers, in the layout of any save version.
//
// File: a 20-byte header (seeds at bytes 0, 3 and 9; the 8-bit sum of the
// plain body at byte 2; 'U' at byte 6 for UTF-8 texts; 0 at byte 8; the
// other bytes filler), then the body, scrambled with the seeds unless all
// three are 0. Body: the mark 0x19; the game title (int16 length counting
// the zero, the bytes, the zero); the int16 save version; the map, system
// state, variable and party sections; the picture section (int16 count and
// records); the variable database (0x6F, count, types); the input-replay
// section (marker byte 0 = none); the mark 0x19.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Support/DatabaseWriter.h"
#include "Support/MapSectionWriter.h"
#include "Support/PartySectionWriter.h"
#include "Support/PictureRecordWriter.h"
#include "Support/SystemStateSectionWriter.h"
#include "Support/VariableSectionWriter.h"

namespace testsupport {

struct SaveFileSpec {
  std::int16_t version = 145;
  std::string title;  // bytes as stored: UTF-8, or code-page bytes when !utf8
  bool utf8 = true;
  std::uint8_t seeds[3] = {0x5A, 0x21, 0x93};
  int checkByteOverride = -1;
  std::uint8_t firstMark = 0x19, lastMark = 0x19;
  MapSectionSpec map;
  SystemStateSection system;
  VariableSection variables;
  PartySectionSpec party;
  std::vector<PictureRecordSpec> pictures;
  std::vector<DbTypeSpec> variableDb;
  std::vector<std::uint8_t> replay = {0};  // the whole replay section
  std::vector<std::uint8_t> tail;          // bytes after the last mark
};

// An input-replay section holding entries: the marker 1, the uint32 entry
// count, then each entry's code byte and its value (one byte for codes
// below 250, else an int32).
std::vector<std::uint8_t> ReplaySection(const std::vector<std::uint8_t>& codes,
                                        const std::vector<std::int32_t>& values);
// The plain body (from the first mark to the end, the tail included).
std::vector<std::uint8_t> WriteSaveBody(const SaveFileSpec& described);
// Header and scrambled body.
std::vector<std::uint8_t> WriteSaveFile(const SaveFileSpec& described);
// A header and an already built plain body.
std::vector<std::uint8_t> SealSaveBody(const std::vector<std::uint8_t>& body, const std::uint8_t seeds[3], bool utf8,
                                       int checkByteOverride = -1);

}  // namespace testsupport
