// Test files in the database's CSV form, built from the layout and not from
// the importer: EF BB BF first; then a head line naming each field, quoted
// and followed by a comma, closed by CR LF; then a line per row, where a
// number cell is written in decimal and a text cell quoted, each followed
// by a comma, the line closed by CR LF. Quotes inside a text stay single.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

using CsvCell = std::variant<std::int32_t, std::string>;

struct DatabaseCsvSpec {
  std::vector<std::string> fieldNames;
  std::vector<std::vector<CsvCell>> rows;
};

std::string BuildDatabaseCsv(const DatabaseCsvSpec& desc);

}  // namespace testsupport
