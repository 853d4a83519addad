// Writes the comma-separated text files of a database type for tests, from
// the file layout alone: the UTF-8 byte-order mark EF BB BF; a header line
// of every field's name in quotes, each followed by a comma, ended by
// CR LF; then one line per row in which an int cell is its decimal value
// and a string cell its text in quotes, each followed by a comma, ended by
// CR LF. Texts are written as given (a quote inside is not doubled).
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

std::string BuildDatabaseCsv(const DatabaseCsvSpec& spec);

}  // namespace testsupport
