// Builds the editor's database files and the variable database's save
// section for tests, from the format description and independently of the
// runtime's readers. The rows are written exactly as given: a test that
// wants rows matching its field codes writes them so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Support/DataFileWriter.h"

namespace testsupport {

struct DbRowSpec {
  std::vector<std::int32_t> ints;
  std::vector<std::string> strings;  // stored bytes, each written with its zero byte
};

enum class DbRecordLayout {
  Short,     // the field count first
  MarkerOnly,  // -1, then the field count
  Extended,  // a marker of -2 or lower, the data-name mode, the field count
};

struct DbTypeSpec {
  DbRecordLayout layout = DbRecordLayout::Short;
  std::int32_t marker = -2;  // Extended only
  std::int32_t mode = 0;     // Extended only
  std::vector<std::int32_t> codes;
  std::vector<DbRowSpec> rows;
};

struct DbDefSpec {
  std::string name;
  std::vector<std::string> fieldNames;
  std::vector<std::string> dataNames;
  std::string memo;
  // From here on only in files of format 0xC1 and 0xC2.
  std::vector<std::uint8_t> fieldBytes;
  std::vector<std::string> fieldTexts;
  std::vector<std::vector<std::string>> fieldTextLists;
  std::vector<std::vector<std::int32_t>> fieldValueLists;
  std::vector<std::int32_t> fieldDefaults;
};

// One contents record.
void WriteDbTypeRecord(ByteWriter& out, const DbTypeSpec& type);
// A contents body: format byte, type count, records, trailer byte.
std::vector<std::uint8_t> DbContentsBody(const std::vector<DbTypeSpec>& types,
                                         std::uint8_t formatByte, std::uint8_t trailer);
// A whole ".dat" file: the 10-byte header (database layout) and the body.
std::vector<std::uint8_t> DbContentsFile(const std::vector<DbTypeSpec>& types,
                                         std::uint8_t formatByte, const DataFileOptions& options);
// A whole ".project" file; with format 0xC0 every record ends after its memo.
std::vector<std::uint8_t> DbProjectFile(const std::vector<DbDefSpec>& defs, std::uint8_t formatByte);
// The save section: 0x6F, the type count, each type as an extended record
// with marker -2.
std::vector<std::uint8_t> DbSaveSection(const std::vector<DbTypeSpec>& types);

}  // namespace testsupport
