// Builds the variable store's section of save data for tests, from the
// format description: the random state, the map-event self variables (int32
// map count; per map an int32 event count; per event a byte slot count and
// the int32 values), the variable sets (int32 count; per set an int32 length
// and the values), the string variables (int32 count and the strings), the
// common events' int self variables (int32 count; per entry a byte count and
// the values) and their text self variables (int32 count; per entry a byte
// count and the strings). Strings carry their length with the zero byte
// included: int32, or int16 in saves before format version 111.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct VariableSection {
  std::int32_t randomState = 0;
  std::vector<std::vector<std::vector<std::int32_t>>> maps;
  std::vector<std::vector<std::int32_t>> sets;
  std::vector<std::string> strings;
  std::vector<std::vector<std::int32_t>> commonInts;
  std::vector<std::vector<std::string>> commonStrings;
};

std::vector<std::uint8_t> WriteVariableSection(const VariableSection& section, bool int16Lengths = false);

}  // namespace testsupport
