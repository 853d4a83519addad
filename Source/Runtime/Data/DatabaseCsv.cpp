// Comma-separated text exchange of a database type's rows.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// A text between quotes, its quote characters doubled. A control run goes
// out whole by its length byte, as the import takes it back: its code and
// argument bytes may be a quote character (the sharp image's code is one),
// and a doubled one would end the field inside the run on the way back.
void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x01') {
      const std::size_t length = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0u;
      const std::size_t run = std::min(length + 1, text.size() - i);
      out.append(text, i, run);
      i += run;
      continue;
    }
    if (text[i] == '"') out += '"';
    out += text[i++];
  }
  out += '"';
}

// True when the event's file name stays inside the game folder; a name
// that leaves it is reported.
bool CheckEventFileName(const std::string& fileName) {
  if (IsPathInsideGameFolder(fileName)) return true;
  ShowErrorReport(true,
                  LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                  fileName, FormatErrorPosition());
  return false;
}

std::string InGameFolder(const std::string& fileName) { return GameFolderPath() + fileName; }

enum class CsvState { FieldStart, Unquoted, Quoted, AfterQuote };

}  // namespace

std::string FormatDatabaseCsv(Game_Database& db, std::int32_t type, std::int32_t first,
                              std::int32_t count) {
  std::string out = kByteOrderMark;
  const std::int32_t fields = db.GetFieldCount(type);
  if (fields < 0) return out;
  const std::vector<std::int32_t> codes = db.typeData[static_cast<std::size_t>(type)].fieldCodes;
  const DatabaseTypeDef* def =
      static_cast<std::size_t>(type) < db.typeDefs.size() ? &db.typeDefs[static_cast<std::size_t>(type)] : nullptr;
  for (std::int32_t f = 0; f < fields; ++f) {
    // A definition with fewer names than fields gives empty names.
    const bool named = def != nullptr && static_cast<std::size_t>(f) < def->fieldNames.size();
    AppendQuoted(out, named ? def->fieldNames[static_cast<std::size_t>(f)] : std::string());
    out += ',';
  }
  out += "\r\n";
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t data = first + i;
    // One cell a field, as the header names them and the import counts
    // them: a field without a slot gets an empty cell, which the import
    // passes over, so the fields after it keep their columns.
    for (std::int32_t f = 0; f < fields; ++f) {
      const std::int32_t kind = FieldKindOf(codes[static_cast<std::size_t>(f)]);
      if (kind == 1) {
        out += std::to_string(db.GetCellInt(type, data, f));
      } else if (kind == 2) {
        AppendQuoted(out, db.GetCellString(type, data, f));
      }
      out += ',';
    }
    out += "\r\n";
  }
  return out;
}

bool ExportDatabaseCsv(Game_Database& db, const std::string& fileName, std::int32_t type,
                       std::int32_t first, std::int32_t count) {
  if (!CheckEventFileName(fileName)) return false;
  const std::string text = FormatDatabaseCsv(db, type, first, count);
  // The folders the name leads through are made first. The file goes to
  // the whole relative name, not only to the last part that the folder
  // maker hands back, so that it lands in the folder it names.
  NormalizePath(fileName, GameFolderPath());
  const std::u16string path = Utf8ToWide(InGameFolder(fileName).c_str());
  return WriteFileReplacing(path, text.data(), text.size());
}

std::int32_t Game_Database::ImportCsv(const std::string& fileName, std::int32_t type,
                                      std::int32_t first, std::int32_t maxRows, bool apply) {
  if (!CheckEventFileName(fileName)) return 0;
  std::vector<std::uint8_t> bytes;
  if (!ReadDataFileWhole(InGameFolder(fileName), bytes)) {
    ShowErrorReport(true, LocalizeMessage(u"読み込みエラー"),
                    FormatMessageUtf8(LocalizeMessage(u"データファイル %s がありません"), fileName.c_str()),
                    FormatErrorPosition());
    return 0;
  }
  const std::string text(bytes.begin(), bytes.end());
  return ParseDatabaseCsv(*this, text, type, first, maxRows, apply);
}

std::int32_t ParseDatabaseCsv(Game_Database& db, const std::string& text, std::int32_t type,
                              std::int32_t first, std::int32_t maxRows, bool apply) {
  if (maxRows <= 0) return 0;
  const std::vector<std::int32_t> codes =
      db.GetFieldCount(type) >= 0 ? db.typeData[static_cast<std::size_t>(type)].fieldCodes
                                  : std::vector<std::int32_t>();
  // The text ends at its first zero byte.
  const std::size_t end = std::min(text.size(), text.find('\0'));
  std::size_t i = 0;
  bool utf8 = false;
  if (text.compare(0, 3, kByteOrderMark) == 0) {
    utf8 = true;
    i = 3;
  } else {
    utf8 = IsValidUtf8(text.c_str());
  }
  // The header line is skipped whatever it holds.
  while (i < end && text[i] != '\n') ++i;
  if (i < end) ++i;

  std::int32_t row = first;
  std::int32_t field = 0;
  std::int32_t rowsDone = 0;
  CsvState state = CsvState::FieldStart;
  std::string cell;
  cell.reserve(64);

  auto store = [&]() {
    if (field < 0 || static_cast<std::size_t>(field) >= codes.size()) return;
    const std::int32_t kind = FieldKindOf(codes[static_cast<std::size_t>(field)]);
    if (kind == 1) {
      db.SetCellInt(type, row, field, DecimalValue(cell));
    } else if (kind == 2) {
      db.SetCellString(type, row, field,
                       utf8 ? cell : CodePageToUtf8(cell.c_str(), CurrentCodePageLocale()));
    }
  };
  auto nextField = [&]() {
    ++field;
    state = CsvState::FieldStart;
    cell.clear();
  };

  while (i < end) {
    const char byte = text[i];
    if (byte == '\x01') {
      // A control run of the runtime's text: the byte 1, a length byte L and
      // L - 1 further bytes, taken whole (cut at the end of the text).
      const std::size_t length = i + 1 < end ? static_cast<std::uint8_t>(text[i + 1]) : 0u;
      const std::size_t run = std::min(length + 1, end - i);
      if (state == CsvState::FieldStart) state = CsvState::Unquoted;
      if (apply && state != CsvState::AfterQuote) cell.append(text, i, run);
      i += run;
      continue;
    }
    ++i;
    if (byte == '\r') continue;
    if (byte == '"') {
      if (state == CsvState::FieldStart) {
        state = CsvState::Quoted;
      } else if (state == CsvState::Quoted) {
        if (i < end && text[i] == '"') {
          cell += '"';
          ++i;
        } else {
          if (apply) store();
          state = CsvState::AfterQuote;
        }
      }
      continue;
    }
    if (byte == ',') {
      if (state == CsvState::Quoted) {
        cell += ',';
        continue;
      }
      if (apply && (state == CsvState::FieldStart || state == CsvState::Unquoted)) store();
      nextField();
      continue;
    }
    if (byte == '\n') {
      if (state == CsvState::Quoted) {
        if (apply) cell += "\r\n";
        continue;
      }
      if (apply && state == CsvState::Unquoted) store();
      ++row;
      if (++rowsDone >= maxRows) return row - first;
      field = 0;
      state = CsvState::FieldStart;
      cell.clear();
      continue;
    }
    // The counting pass moves through the same states as the writing pass,
    // so that both see the same rows; only the cell text is left out.
    if (state == CsvState::FieldStart) state = CsvState::Unquoted;
    if (apply && (state == CsvState::Quoted || state == CsvState::Unquoted)) cell += byte;
  }
  if (apply && state == CsvState::Unquoted) store();
  if (state == CsvState::FieldStart && field == 0) return row - first;
  return row - first + 1;
}

}  // namespace GameRuntime
