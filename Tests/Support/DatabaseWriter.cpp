/*
 * Serialises database descriptions into the byte layouts of contents files, project files and the
 * save section. Contents and save data share one record writer, which emits a layout-dependent
 * head, the field codes and then the rows; project files have their own layout. Counts come from
 * the vectors themselves, so a written count matches the list behind it. Only DbContentsFile adds
 * a file header, by passing its finished body to MakeDataFile.
 */
#include "Support/DatabaseWriter.h"

namespace testsupport {

void WriteDbTypeRecord(ByteWriter& out, const DbTypeSpec& type) {
  const auto fieldCount = static_cast<std::int32_t>(type.codes.size());
  switch (type.layout) {
    case DbRecordLayout::Short:
      out.I32(fieldCount);
      break;
    case DbRecordLayout::MarkerOnly:
      out.I32(-1).I32(fieldCount);
      break;
    case DbRecordLayout::Extended:
      out.I32(type.marker).I32(type.mode).I32(fieldCount);
      break;
  }
  for (std::int32_t code : type.codes) out.I32(code);
  out.I32(static_cast<std::int32_t>(type.rows.size()));
  for (const DbRowSpec& row : type.rows) {
    // A row's numbers all precede its texts, whatever the order of the field codes, and neither
    // list gets a count of its own.
    for (std::int32_t value : row.ints) out.I32(value);
    for (const std::string& text : row.strings) out.String(text);
  }
}

std::vector<std::uint8_t> DbContentsBody(const std::vector<DbTypeSpec>& types,
                                         std::uint8_t formatByte, std::uint8_t trailer) {
  ByteWriter out;
  out.U8(formatByte).I32(static_cast<std::int32_t>(types.size()));
  for (const DbTypeSpec& type : types) WriteDbTypeRecord(out, type);
  out.U8(trailer);
  return out.Data();
}

std::vector<std::uint8_t> DbContentsFile(const std::vector<DbTypeSpec>& types,
                                         std::uint8_t formatByte, const DataFileOptions& options) {
  // The format byte doubles as the trailer; a test that needs them to differ calls DbContentsBody
  // and MakeDataFile itself.
  return MakeDataFile(DbContentsBody(types, formatByte, formatByte), options);
}

namespace {

void WriteStrings(ByteWriter& out, const std::vector<std::string>& texts) {
  out.I32(static_cast<std::int32_t>(texts.size()));
  for (const std::string& text : texts) out.String(text);
}

}  // namespace

std::vector<std::uint8_t> DbProjectFile(const std::vector<DbDefSpec>& defs, std::uint8_t formatByte) {
  ByteWriter out;
  out.I32(static_cast<std::int32_t>(defs.size()));
  for (const DbDefSpec& def : defs) {
    out.String(def.name);
    WriteStrings(out, def.fieldNames);
    WriteStrings(out, def.dataNames);
    out.String(def.memo);
    if (formatByte == 0xC0) continue;
    out.I32(static_cast<std::int32_t>(def.fieldBytes.size())).Bytes(def.fieldBytes);
    WriteStrings(out, def.fieldTexts);
    out.I32(static_cast<std::int32_t>(def.fieldTextLists.size()));
    for (const auto& list : def.fieldTextLists) WriteStrings(out, list);
    out.I32(static_cast<std::int32_t>(def.fieldValueLists.size()));
    for (const auto& list : def.fieldValueLists) {
      out.I32(static_cast<std::int32_t>(list.size()));
      for (std::int32_t value : list) out.I32(value);
    }
    out.I32(static_cast<std::int32_t>(def.fieldDefaults.size()));
    for (std::int32_t value : def.fieldDefaults) out.I32(value);
  }
  return out.Data();
}

std::vector<std::uint8_t> DbSaveSection(const std::vector<DbTypeSpec>& types) {
  ByteWriter out;
  out.U8(0x6F).I32(static_cast<std::int32_t>(types.size()));
  // Copied by value because layout and marker are overwritten; the mode given by the caller is
  // still written.
  for (DbTypeSpec type : types) {
    type.layout = DbRecordLayout::Extended;
    type.marker = -2;
    WriteDbTypeRecord(out, type);
  }
  return out.Data();
}

}  // namespace testsupport
