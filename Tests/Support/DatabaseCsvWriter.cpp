/*
 * Turns field names and typed cells into CSV bytes in a single pass, with a row's cell types alone
 * deciding what gets quoted.
 */
#include "Support/DatabaseCsvWriter.h"

namespace testsupport {

std::string BuildDatabaseCsv(const DatabaseCsvSpec& desc) {
  std::string out = "\xEF\xBB\xBF";
  for (const std::string& name : desc.fieldNames) out += "\"" + name + "\",";
  out += "\r\n";
  for (const std::vector<CsvCell>& row : desc.rows) {
    // A row's length is not compared with the number of field names.
    for (const CsvCell& cell : row) {
      if (const auto* number = std::get_if<std::int32_t>(&cell)) {
        out += std::to_string(*number) + ",";
      } else {
        out += "\"" + std::get<std::string>(cell) + "\",";
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace testsupport
