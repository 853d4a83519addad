// The database commands: reading or writing one cell, a name or a count
// (250), exchanging a type's rows with a comma-separated text file (251),
// and inserting, removing or copying rows of the variable database (252).
// Every value passes through the interpreter's VariableId access; bad
// arguments are reported and leave everything as it was.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/VariableArithmetic.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

// The option word of the database commands.
struct DatabaseOptions {
  explicit DatabaseOptions(std::int32_t word)
      : mode(word & 15),
        op((word >> 4) & 15),
        selector((word >> 8) & 15),
        direction((word >> 12) & 15),
        typeByName((word & 0x10000) != 0),
        dataByName((word & 0x20000) != 0),
        fieldByName((word & 0x40000) != 0),
        anyName((word & 0xF0000) != 0) {}
  std::int32_t mode, op, selector, direction;
  bool typeByName, dataByName, fieldByName, anyName;
};

Game_Database* DatabaseOf(std::int32_t selector) {
  switch (selector) {
    case DatabaseSelector_Variable: return &VariableDatabase;
    case DatabaseSelector_System: return &SystemDatabase;
    case DatabaseSelector_User: return &UserDatabase;
    default: return nullptr;
  }
}

std::int32_t CellBase(std::int32_t selector) {
  switch (selector) {
    case DatabaseSelector_System: return 1300000000;
    case DatabaseSelector_User: return 1000000000;
    default: return 1100000000;
  }
}

// The cell's VariableId; its numbers have passed CheckCellAddress.
std::int32_t CellId(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t field) {
  return DatabaseCellId(CellBase(selector), type, data, field);
}

void Report(const std::string& message, const std::string& detail, const std::string& third) {
  ShowErrorReport(true, message, detail, third);
}
std::string Decimal(std::int32_t value) { return FormatMessageUtf8("%d", value); }

void ReportNegativeData(std::int32_t data) {
  Report(FormatMessageUtf8(LocalizeMessage(u"DB操作\uFF1Aデータ番号がマイナスです\uFF01 => データ %d"), data),
         FormatErrorPosition(), "");
}

// Operators 0-7 of the database commands; any other leaves the value.
std::int32_t Combine(std::int32_t op, std::int32_t current, std::int32_t value) {
  return CombineDatabaseValue(op, current, value);
}

// "\d[n]" in a field name stands for n + the field's number.
std::string NumberFieldName(const std::string& name, std::int32_t field) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = name.find("\\d[", at);
    if (found == std::string::npos) break;
    out.append(name, at, found - at);
    const std::size_t close = name.find(']', found + 3);
    if (close == std::string::npos) {
      // Without a closing bracket only the backslash and the d go.
      at = found + 2;
      continue;
    }
    // The sum is shown whole: a number near the int32 limit does not wrap.
    const std::int64_t n = DecimalValue(std::string_view(name).substr(found + 3, close - found - 3));
    out += std::to_string(n + field);
    at = close + 1;
  }
  out.append(name, at, std::string::npos);
  return out;
}

// Looks the names of the command up in the selector's index; false after
// reporting a name that is not there.
bool ResolveNames(const EventCommand& command, const DatabaseOptions& options, std::int32_t& type,
                  std::int32_t& data, std::int32_t* field) {
  if (!options.anyName || command.strings.size() < 4 || options.selector > 2) return true;
  const DatabaseNameIndex& names = DatabaseNameIndexes[options.selector];
  if (options.typeByName) {
    const auto found = names.typeNames.find(command.strings[1]);
    if (found == names.typeNames.end()) {
      Report(LocalizeMessage(u"【DB操作】 以下のタイプ名は存在しません"), command.strings[1], FormatErrorPosition());
      return false;
    }
    type = found->second;
  }
  // The number of `name` in the type's map of `maps`, or null.
  auto lookUp = [type](const std::vector<std::map<std::string, std::int32_t>>& maps,
                       const std::string& name) -> const std::int32_t* {
    if (type < 0 || static_cast<std::size_t>(type) >= maps.size()) return nullptr;
    const auto& map = maps[static_cast<std::size_t>(type)];
    const auto found = map.find(name);
    return found != map.end() ? &found->second : nullptr;
  };
  if (options.dataByName) {
    const std::int32_t* found = lookUp(names.dataNames, command.strings[2]);
    if (found == nullptr) {
      Report(FormatMessageUtf8(LocalizeMessage(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません"), type),
             command.strings[2], FormatErrorPosition());
      return false;
    }
    data = *found;
  }
  if (options.fieldByName && field != nullptr) {
    const std::int32_t* found = lookUp(names.fieldNames, command.strings[3]);
    if (found == nullptr) {
      Report(FormatMessageUtf8(LocalizeMessage(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), type,
                               data),
             command.strings[3], FormatErrorPosition());
      return false;
    }
    *field = *found;
  }
  return true;
}

// The negative-number checks of commands 251 and 252.
bool CheckTypeAndData(std::int32_t type, std::int32_t data) {
  if (type < 0) {
    Report(LocalizeMessage(u"DB操作\uFF1Aタイプ番号がマイナスです\uFF01"), FormatErrorPosition(), "");
    return false;
  }
  if (data < 0) {
    ReportNegativeData(data);
    return false;
  }
  return true;
}

// The checks of a cell read or write, each reported with the number it
// found: a negative number and one beyond its digits in the cell's
// VariableId (which would name another cell) are refused alike.
bool CheckCellAddress(std::int32_t type, std::int32_t data, std::int32_t field) {
  switch (CellIdNumberOutside(type, data, field)) {
    case CellIdNumber::None: return true;
    case CellIdNumber::Type:
      Report(LocalizeMessage(u"DB操作\uFF1Aタイプ番号がマイナスです\uFF01"), Decimal(type), FormatErrorPosition());
      return false;
    case CellIdNumber::Data: ReportNegativeData(data); return false;
    case CellIdNumber::Field:
      Report(LocalizeMessage(u"DB操作\uFF1A内容番号がマイナスです\uFF01"), Decimal(field), FormatErrorPosition());
      return false;
  }
  return false;
}

}  // namespace

void Game_Interpreter::CommandDatabase() {
  const EventCommand& command = *currentCommand;
  const DatabaseOptions options(command.Arg(4));
  const std::int32_t raw2 = command.Arg(2), raw3 = command.Arg(3);
  std::int32_t type = GetIntValue(command.Arg(1));
  std::int32_t data = GetIntValue(raw2);
  std::int32_t field = GetIntValue(raw3);
  Game_Database* db = DatabaseOf(options.selector);
  // A selector without a database is refused before any index is touched.
  if (db == nullptr) return;
  if (!ResolveNames(command, options, type, data, &field)) return;
  const TextEscapeContext context{mapEventId, commonEventId, startMapId};
  const std::int32_t variable = command.Arg(5);

  if (options.direction == 0) {
    if (raw2 == -2) {
      // The whole type back to its loaded rows, each with its defaults.
      if (type < 0 || static_cast<std::size_t>(type) >= VariableDbShape.types.size()) return;
      const std::int32_t rows = VariableDbShape.types[static_cast<std::size_t>(type)].rowCount;
      if (rows < 0 || type >= VariableDatabase.TypeCount()) return;
      VariableDatabase.EnsureDataCount(type, rows);
      for (std::int32_t row = 0; row < rows; ++row) InitializeDatabaseData(type, row);
      return;
    }
    if (raw3 == -2) {
      InitializeDatabaseData(type, data);
      return;
    }
    if (!CheckCellAddress(type, data, field)) return;
    const std::int32_t target = CellId(options.selector, type, data, field);
    const bool numericTarget = IsNumericVariableId(target);
    // The cell is read before anything is written, whatever the operator:
    // a cell that is not there is reported (and flagged for the report
    // after the command) even when the write then creates its row.
    std::int32_t currentNumber = 0;
    std::string currentText;
    if (numericTarget) {
      currentNumber = GetIntValue(target);
    } else {
      currentText = GetStringValue(target);
    }
    auto writeNumber = [&](std::int32_t value) { SetIntValue(target, Combine(options.op, currentNumber, value)); };
    auto writeText = [&](const std::string& text) {
      if (options.op == 0) {
        SetStringValue(target, text);
      } else if (options.op == 1) {
        SetStringValue(target, currentText + text);
      }
    };
    switch (options.mode) {
      case 0:
        if (numericTarget) {
          if (!IsNumericVariableId(BindId(variable, true))) {
            Report(LocalizeMessage(u"DB書込 ERROR1\uFF1A変数を格納すべき場所に文字列を代入しようとしました"),
                   FormatErrorPosition(), "");
            return;
          }
          writeNumber(GetIntValue(variable));
        } else {
          if (variable < 1000000 || IsNumericVariableId(BindId(variable, true))) {
            Report(LocalizeMessage(u"DB書込 ERROR2\uFF1A文字列を格納すべき場所に変数を代入しようとしました"),
                   FormatErrorPosition(), Decimal(target));
            return;
          }
          writeText(GetStringValue(variable));
        }
        return;
      case 1: {
        const std::int32_t held = GetIntValue(variable);
        const bool heldNumeric = held < 1000000 || IsNumericVariableId(BindId(held, true));
        if (numericTarget) {
          if (!heldNumeric) {
            Report(LocalizeMessage(u"DB書込 ERROR3.5\uFF1A変数を格納すべき場所に文字列を代入しようとしました"),
                   FormatMessageUtf8(LocalizeMessage(u"代入先 %d"), target), FormatErrorPosition());
            return;
          }
          writeNumber(GetIntValue(held));
        } else {
          if (heldNumeric) {
            Report(LocalizeMessage(u"DB書込 ERROR4\uFF1A文字列を格納すべき場所に変数を代入しようとしました"),
                   FormatErrorPosition(), "");
            return;
          }
          writeText(GetStringValue(held));
        }
        return;
      }
      case 2:
        if (numericTarget) {
          Report(LocalizeMessage(u"DB書込 ERROR5\uFF1A変数を格納すべき場所に文字列を代入しようとしました"),
                 FormatErrorPosition(), "");
          return;
        }
        writeText(ExpandTextEscapes(context, false, command.strings.empty() ? std::string() : command.strings[0]));
        return;
      default: return;
    }
  }
  // A read in mode 2 (whose text only a write uses) reads as mode 0 does.
  if (options.direction != 1 || options.mode > 2) return;

  const std::int32_t destination = options.mode == 1 ? GetIntValue(variable) : variable;
  const bool numericDestination = destination < 1000000 || IsNumericVariableId(BindId(destination, true));
  auto storeNumber = [&](std::int32_t value) {
    SetIntValue(destination, Combine(options.op, GetIntValue(destination), value));
  };
  auto storeText = [&](const std::string& text) {
    const std::string expanded = ExpandTextEscapes(context, false, text);
    if (options.op == 0) {
      SetStringValue(destination, expanded);
    } else if (options.op == 1) {
      SetStringValue(destination, GetStringValue(destination) + expanded);
    }
  };
  // A name, or with its by-name bit the number found by name.
  auto readName = [&](bool byName, std::int32_t number, const std::string& name, const char16_t* key) {
    if (byName) {
      if (!numericDestination) {
        Report(LocalizeMessage(u"DB書込 ERROR3.5\uFF1A変数を格納すべき場所に文字列を代入しようとしました"),
               FormatMessageUtf8(LocalizeMessage(u"代入先 %d"), destination), FormatErrorPosition());
        return;
      }
      storeNumber(number);
      return;
    }
    if (numericDestination) {
      Report(FormatMessageUtf8(LocalizeMessage(key), destination), FormatErrorPosition(), "");
      return;
    }
    storeText(name);
  };

  if (raw2 == -3 && raw3 == -3) {
    readName(options.typeByName, type, db->GetTypeName(type),
             u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
    return;
  }
  if (raw3 == -3) {
    readName(options.dataByName, data, db->GetDataName(type, data, 0),
             u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
    return;
  }
  if (raw2 == -3) {
    readName(options.fieldByName, field, NumberFieldName(db->GetFieldName(type, field), field),
             u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
    return;
  }
  if (raw2 == -1 || raw3 == -1) {
    std::int32_t count = raw3 == -1 ? db->GetFieldCount(type) : db->GetDataCount(type);
    if (count < 0) {
      const char16_t* label = options.selector == DatabaseSelector_Variable ? u"可変DB タイプ%d"
                              : options.selector == DatabaseSelector_System ? u"\uFF7C\uFF7D\uFF83\uFF91DB タイプ%d"
                                                                            : u"ユーザDB タイプ%d";
      Report(LocalizeMessage(u"DB読込 ERROR\uFF1A読み込もうとしたタイプ番号が存在しません "),
             FormatMessageUtf8(LocalizeMessage(label), type), FormatErrorPosition());
      return;
    }
    // Loading adds ten hidden rows to system types 1-3.
    if (raw3 != -1 && options.selector == DatabaseSelector_System && type >= 1 && type <= 3) count -= 10;
    storeNumber(count);
    return;
  }

  if (!CheckCellAddress(type, data, field)) return;
  const std::int32_t source = CellId(options.selector, type, data, field);
  if (IsNumericVariableId(source)) {
    if (!numericDestination) {
      Report(LocalizeMessage(u"DB読込 ERROR6\uFF1A文字列を格納すべき場所に変数を代入しようとしました"),
             FormatMessageUtf8(LocalizeMessage(u"代入先 %d 代入元 %d"), destination, source), FormatErrorPosition());
      return;
    }
    storeNumber(GetIntValue(source));
    return;
  }
  if (numericDestination) {
    Report(FormatMessageUtf8(
               LocalizeMessage(u"DB読込 ERROR7\uFF1A変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
               source, destination),
           FormatErrorPosition(), "");
    return;
  }
  storeText(GetStringValue(source));
}

void Game_Interpreter::CommandDatabaseCsv() {
  const EventCommand& command = *currentCommand;
  const DatabaseOptions options(command.Arg(4) & 0x3FFFF & ~0x40000);
  std::int32_t type = GetIntValue(command.Arg(1));
  std::int32_t first = GetIntValue(command.Arg(2));
  Game_Database* db = DatabaseOf(options.selector);
  if (db == nullptr) {
    Report(LocalizeMessage(u"DB操作\uFF1ACSV読み書き\u3000データベース指定がおかしいです"), FormatErrorPosition(), "");
    return;
  }
  if (!ResolveNames(command, options, type, first, nullptr) || !CheckTypeAndData(type, first)) return;
  std::int32_t count = GetIntValue(command.Arg(5));
  if (count <= 0) return;

  const std::string fileName = RevertDisplayCodes(
      ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false,
                        command.strings.empty() ? std::string() : command.strings[0]));
  if (!IsPathInsideGameFolder(fileName)) {
    Report(LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), fileName,
           FormatErrorPosition());
    return;
  }
  const std::int32_t rows = db->GetDataCount(type);
  if (rows < 0) {
    db->EnsureDataCount(type, -1);  // reports the missing type
    return;
  }
  if (options.direction == 1) {
    // With no rows left the file still gets its field names, so that no
    // older export stays behind.
    if (count >= rows - first) count = rows - first;
    ExportDatabaseCsv(*db, fileName, type, first, count);
    return;
  }
  if (options.direction != 0) return;
  if (std::int64_t{first} + count >= rows) {
    const std::int32_t found = db->ImportCsv(fileName, type, first, count, false);
    // Rows are made only within the row numbers that a VariableId can name.
    const std::int64_t needed = std::min<std::int64_t>(std::int64_t{first} + found, kMaxVariableDbRows);
    if (needed > rows) db->EnsureDataCount(type, static_cast<std::int32_t>(needed));
  }
  db->ImportCsv(fileName, type, first, count, true);
}

void Game_Interpreter::CommandDatabaseRows() {
  const EventCommand& command = *currentCommand;
  const DatabaseOptions options(command.Arg(4) & ~0x40000);
  std::int32_t type = GetIntValue(command.Arg(1));
  std::int32_t data = GetIntValue(command.Arg(2));
  if (options.selector != DatabaseSelector_Variable) {
    Report(LocalizeMessage(u"DB操作\uFF1Aデータの挿入/抜き取り\u3000CDB以外のデータベース操作はできません"),
           FormatErrorPosition(), "");
    return;
  }
  if (!ResolveNames(command, options, type, data, nullptr) || !CheckTypeAndData(type, data)) return;
  std::int32_t count = GetIntValue(command.Arg(5));
  Game_Database& db = VariableDatabase;
  const std::int32_t rows = db.GetDataCount(type);

  switch (options.direction) {
    case 0:
      if (count <= 0) return;
      count = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::int64_t{kMaxVariableDbRows} - rows));
      if (count > 0 && InsertVariableDbData(type, data, count)) ShiftDataNameIndex(0, type, data, count);
      return;
    case 1: {
      if (count <= 0 || rows < 0 || data >= rows) return;
      if (count >= rows - data) count = rows - data;
      std::vector<DatabaseRow>& list = db.typeData[static_cast<std::size_t>(type)].rows;
      list.erase(list.begin() + data, list.begin() + data + count);
      ShiftDataNameIndex(0, type, data, -count);
      return;
    }
    case 2: {
      const std::int32_t source = std::max(count, 0);
      // A copy names the type, the row or the row number it cannot use, in
      // the words of the database's own reports.
      if (rows < 0) {
        Report(FormatMessageUtf8(LocalizeMessage(u"【%s】エラー\uFF1A存在しないタイプ番号 %d を読みに行っています"),
                                 db.DisplayName().c_str(), type),
               FormatErrorPosition(), "");
        return;
      }
      if (data >= kMaxVariableDbRows || source >= rows) {
        Report(FormatMessageUtf8(
                   LocalizeMessage(u"【%s】エラー\uFF1Aタイプ %d に存在しないデータ番号 %d を読みに行っています"),
                   db.DisplayName().c_str(), type, source >= rows ? source : data),
               FormatErrorPosition(), "");
        return;
      }
      if (data >= rows) db.EnsureDataCount(type, data + 1);
      std::vector<DatabaseRow>& list = db.typeData[static_cast<std::size_t>(type)].rows;
      if (data != source) list[static_cast<std::size_t>(data)] = list[static_cast<std::size_t>(source)];
      return;
    }
    default: return;
  }
}

}  // namespace GameRuntime
