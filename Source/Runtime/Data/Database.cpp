/*
 * Implements cell access, data names, field layout and row operations for the three global
 * databases. A type's contents (field codes and rows) and its definition (names and defaults) sit
 * in two separate lists under the same type number, and either list may lack an entry, so each is
 * range-checked on its own. A field number leads to a code, and the code to a slot in the row's
 * ints or strings. Reads go through one shared check that reports errors and raises
 * DatabaseAccessErrorFlag, while writes to a missing cell just return false. Rows must exist
 * before a cell is written, so growing a type comes first.
 */
#include "Runtime/Data/Database.h"

#include <algorithm>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

// The links systemDb, userDb and variableDb start out null in all three, so until they are set a
// data name that redirects to another database reads as an empty text.
Game_Database UserDatabase(DatabaseKind_User);
Game_Database VariableDatabase(DatabaseKind_Variable);
Game_Database SystemDatabase(DatabaseKind_System);

DatabaseNameIndex DatabaseNameIndexes[3];
VariableDbLoadShape VariableDbShape;
std::uint8_t DatabaseFormatByte = kDatabaseFormatMiddle;
std::int32_t DatabaseAccessErrorFlag = 0;

namespace {

constexpr const char* kErrorText = "<<ERROR>>";
// Redirected data names give up beyond this depth.
constexpr std::int32_t kMaxNameDepth = 50;

std::int32_t CountCodes(const std::vector<std::int32_t>& codes, bool (*test)(std::int32_t)) {
  return static_cast<std::int32_t>(std::count_if(codes.begin(), codes.end(), test));
}

template <typename List>
bool InRange(std::int32_t index, const List& list) {
  // The sign is tested before the cast, because a negative index turned into size_t would become a
  // huge number.
  return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

}  // namespace

// Counts the int fields, not the highest slot plus one. Codes {1000, 1005} give 2, and slot 5 then
// lies outside a row of that size, so cell access also compares the slot with the row's own
// length.
std::int32_t DatabaseTypeData::IntSlotCount() const { return CountCodes(fieldCodes, IsIntSlotCode); }

std::int32_t DatabaseTypeData::StringSlotCount() const {
  return CountCodes(fieldCodes, IsStringSlotCode);
}

// ---- Shape --------------------------------------------------------------------------------

std::int32_t Game_Database::GetDataCount(std::int32_t type) const {
  if (!InRange(type, typeData)) return -1;
  return static_cast<std::int32_t>(typeData[static_cast<std::size_t>(type)].rows.size());
}

std::int32_t Game_Database::GetFieldCount(std::int32_t type) const {
  if (!InRange(type, typeData)) return -1;
  return static_cast<std::int32_t>(typeData[static_cast<std::size_t>(type)].fieldCodes.size());
}

// Null for a type without a definition, even when typeData has contents under that number. Callers
// have to test the result.
DatabaseTypeDef* Game_Database::DefAt(std::int32_t type) {
  return InRange(type, typeDefs) ? &typeDefs[static_cast<std::size_t>(type)] : nullptr;
}

const DatabaseTypeDef* Game_Database::DefAt(std::int32_t type) const {
  return InRange(type, typeDefs) ? &typeDefs[static_cast<std::size_t>(type)] : nullptr;
}

// Yields 0 when the definition is missing or its default list is too short. The field's kind is
// not looked at.
std::int32_t Game_Database::DefaultOf(std::int32_t type, std::int32_t field) const {
  const DatabaseTypeDef* def = DefAt(type);
  if (def == nullptr || !InRange(field, def->fieldDefaults)) return 0;
  return def->fieldDefaults[static_cast<std::size_t>(field)];
}

// Finds the cell without reporting anything: every failed check, a string field included, gives
// null. SetCellInt builds on this, so both accept exactly the same cells.
std::int32_t* Game_Database::GetIntCellPointer(std::int32_t type, std::int32_t data,
                                               std::int32_t field) {
  if (!InRange(type, typeData)) return nullptr;
  DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  if (!InRange(data, t.rows) || !InRange(field, t.fieldCodes)) return nullptr;
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  if (!IsIntSlotCode(code)) return nullptr;
  DatabaseRow& row = t.rows[static_cast<std::size_t>(data)];
  // The code holds the slot number: code 1003 means ints[3]. The row can be shorter than the codes
  // suggest, hence the size test before the address is taken.
  const std::size_t slot = static_cast<std::size_t>(code - kIntSlotBase);
  return slot < row.ints.size() ? &row.ints[slot] : nullptr;
}

// Works in three steps: renumber the field codes, rebuild each row under the new codes, then list
// the fields whose cells were lost. A null `kinds` is accepted only with a count of 0, which takes
// every field away.
bool Game_Database::SetFieldKinds(std::int32_t type, const std::uint8_t* kinds, std::int32_t count,
                                  const std::vector<std::int32_t>& defaults, std::vector<std::int32_t>* dropped) {
  if (!InRange(type, typeData) || count < 0 || count > kMaxDatabaseFields ||
      (kinds == nullptr && count > 0))
    return false;
  DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  // A copy, because the codes are overwritten below while the old ones are still needed to find
  // each cell's former slot and to fill `dropped`.
  const std::vector<std::int32_t> oldCodes = t.fieldCodes;
  const std::size_t size = static_cast<std::size_t>(count);
  if (DatabaseTypeDef* def = DefAt(type)) {
    def->fieldNames.resize(size);
    def->fieldTextLists.resize(size);
    def->fieldValueLists.resize(size);
    def->fieldTexts.resize(size);
    // Added entries are 0. The `defaults` argument is not stored here; it only fills the existing
    // rows, and rows made later take their values from the definition.
    def->fieldDefaults.resize(size, 0);
  }
  // Each kind's slots are numbered from 0 in field order; a field of any
  // other kind has no slot.
  t.fieldCodes.assign(size, 0);
  // Both counters run over the same fields, so kinds {1, 2, 0, 1} give the codes 1000, 2000, 0 and
  // 1001. With at most 100 fields neither counter can leave its range of a thousand codes.
  std::int32_t nextInt = kIntSlotBase;
  std::int32_t nextString = kStringSlotBase;
  for (std::size_t f = 0; f < size; ++f) {
    if (kinds[f] == 1) t.fieldCodes[f] = nextInt++;
    else if (kinds[f] == 2) t.fieldCodes[f] = nextString++;
  }
  // A field keeps its cells where it had them under the same number and of
  // the same kind (that number is what every cell id names); any other
  // field starts from its default, an int field's entry of `defaults` or an
  // empty text.
  auto kept = [&oldCodes](std::size_t f, std::int32_t code) {
    // Dividing by 1000 compares only the kind, so a field counts as kept even when its slot moves.
    // Going from kinds {1, 1, 2} to {2, 1, 2}, field 1 moves from ints[1] to ints[0] and field 2
    // from strings[0] to strings[1], while field 0 starts empty and is listed in `dropped`.
    return f < oldCodes.size() && FieldKindOf(oldCodes[f]) == FieldKindOf(code) &&
           (IsIntSlotCode(code) || IsStringSlotCode(code));
  };
  for (DatabaseRow& row : t.rows) {
    // The row is built apart from the old one because slots can move either way; writing in place
    // could overwrite a cell that a later field still has to read.
    DatabaseRow fresh;
    fresh.ints.assign(static_cast<std::size_t>(nextInt - kIntSlotBase), 0);
    fresh.strings.assign(static_cast<std::size_t>(nextString - kStringSlotBase), std::string());
    for (std::size_t f = 0; f < size; ++f) {
      const std::int32_t code = t.fieldCodes[f];
      if (IsIntSlotCode(code)) {
        // The old row's size serves as the mark for "no source": it fails the test below just as a
        // slot past the end of a short row does, and both cases then use the default.
        const std::size_t from = kept(f, code) ? static_cast<std::size_t>(oldCodes[f] - kIntSlotBase) : row.ints.size();
        std::int32_t& cell = fresh.ints[static_cast<std::size_t>(code - kIntSlotBase)];
        cell = from < row.ints.size() ? row.ints[from] : InRange(static_cast<std::int32_t>(f), defaults) ? defaults[f] : 0;
      } else if (IsStringSlotCode(code)) {
        const std::size_t from =
            kept(f, code) ? static_cast<std::size_t>(oldCodes[f] - kStringSlotBase) : row.strings.size();
        if (from < row.strings.size()) fresh.strings[static_cast<std::size_t>(code - kStringSlotBase)] = row.strings[from];
      }
    }
    row = std::move(fresh);
  }
  if (dropped != nullptr) {
    dropped->clear();
    // Without rows no cell existed, so nothing was lost and the list stays empty.
    if (!t.rows.empty()) {
      for (std::size_t f = 0; f < oldCodes.size(); ++f) {
        const bool held = IsIntSlotCode(oldCodes[f]) || IsStringSlotCode(oldCodes[f]);
        // The test against `size` has to come first, since t.fieldCodes has no entry for a field
        // past the new count.
        if (held && (f >= size || !kept(f, t.fieldCodes[f]))) dropped->push_back(static_cast<std::int32_t>(f));
      }
    }
  }
  return true;
}

// ---- Cells --------------------------------------------------------------------------------

CellIdNumber CellIdNumberOutside(std::int32_t type, std::int32_t data, std::int32_t field) {
  // Compares with the fixed limits of the numbering only, not with what a database holds. The type
  // is tested first, so when several numbers are out of range the earliest one is named.
  if (type < 0 || type >= kCellIdTypes) return CellIdNumber::Type;
  if (data < 0 || data >= kMaxVariableDbRows) return CellIdNumber::Data;
  if (field < 0 || field >= kMaxDatabaseFields) return CellIdNumber::Field;
  return CellIdNumber::None;
}

std::int32_t DatabaseCellId(std::int32_t base, std::int32_t type, std::int32_t data, std::int32_t field) {
  // Nothing is checked here. With type 2, data 5 and field 100 the sum is base + 2,000,600, which
  // is also the id of type 2, data 6, field 0, so callers run CellIdNumberOutside first.
  return base + type * 1000000 + data * 100 + field;
}

std::string Game_Database::DisplayName() const {
  switch (kind) {
    case DatabaseKind_User: return LocalizeMessage(u"ユーザDB");
    case DatabaseKind_Variable: return LocalizeMessage(u"可変DB");
    case DatabaseKind_System: return LocalizeMessage(u"システムDB");
    default: return "Error DB";
  }
}

// The result is true so that the two setters can return it directly and count the write as done;
// CheckCellRead ignores it and returns false itself.
bool Game_Database::ReportMissingVariableDb() {
  ShowErrorReport(true,
                  LocalizeMessage(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません\uFF01"),
                  LocalizeMessage(u"\u203BTips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
                  FormatErrorPosition());
  DatabaseAccessErrorFlag = 1;
  return true;
}

// Used by the row operations rather than by cell reads. It shows the message but leaves
// DatabaseAccessErrorFlag as it was.
void Game_Database::ReportMissingType(std::int32_t type) const {
  ShowErrorReport(
      true,
      FormatMessageUtf8(LocalizeMessage(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), type),
      FormatErrorPosition(), "");
}

void Game_Database::ReportMissingTypeRead(std::int32_t type) {
  const std::string name = DisplayName();
  ShowErrorReport(true,
                  FormatMessageUtf8(LocalizeMessage(u"【%s】エラー\uFF1A存在しないタイプ番号 %d を読みに行っています"),
                                    name.c_str(), type),
                  FormatErrorPosition(), "");
  DatabaseAccessErrorFlag = 1;
}

void Game_Database::ReportMissingRowRead(std::int32_t type, std::int32_t data) {
  const std::string name = DisplayName();
  ShowErrorReport(
      true,
      FormatMessageUtf8(LocalizeMessage(u"【%s】エラー\uFF1Aタイプ %d に存在しないデータ番号 %d を読みに行っています"),
                        name.c_str(), type, data),
      FormatErrorPosition(), "");
  DatabaseAccessErrorFlag = 1;
}

void Game_Database::ReportMissingFieldRead(std::int32_t type, std::int32_t data, std::int32_t field,
                                           std::int32_t fields) {
  const std::string name = DisplayName();
  const std::string detail = FormatMessageUtf8(LocalizeMessage(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                                               name.c_str(), type, data, field, fields);
  ShowErrorReport(true, LocalizeMessage(u"エラー\uFF1A存在しない内容番号を読みに行っています"), detail,
                  FormatErrorPosition());
  DatabaseAccessErrorFlag = 1;
}

// Checks from the outside in: database, type, row, field. *rowMissing becomes true only after the
// type is known to exist, so a caller that sees it may index typeData with the type. The field has
// not been checked in that case.
bool Game_Database::CheckCellRead(std::int32_t type, std::int32_t data, std::int32_t field,
                                  bool* rowMissing) {
  *rowMissing = false;
  // Comes before the type check, because with no types at all every type number would fail there
  // and be reported as a missing type instead.
  if (IsMissingVariableDb()) {
    ReportMissingVariableDb();
    return false;
  }
  if (!InRange(type, typeData)) {
    ReportMissingTypeRead(type);
    return false;
  }
  const DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  if (!InRange(data, t.rows)) {
    *rowMissing = true;
    // Rows of the variable database grow on first write, so reading one that
    // is not there yet is no error.
    if (kind != DatabaseKind_Variable) ReportMissingRowRead(type, data);
    return false;
  }
  if (!InRange(field, t.fieldCodes)) {
    ReportMissingFieldRead(type, data, field, static_cast<std::int32_t>(t.fieldCodes.size()));
    return false;
  }
  return true;
}

// A row beyond the digits can never be made, so the variable database
// reports it as every other database reports a missing row.
bool Game_Database::CheckCellIdNumbers(std::int32_t type, std::int32_t data, std::int32_t field) {
  // A pass only means that the numbers fit an id; the type, row or field may still not exist. The
  // limit of 10,000 data numbers applies here to all three databases.
  switch (CellIdNumberOutside(type, data, field)) {
    case CellIdNumber::None: return true;
    case CellIdNumber::Type: ReportMissingTypeRead(type); return false;
    case CellIdNumber::Data: ReportMissingRowRead(type, data); return false;
    case CellIdNumber::Field: {
      // The report names the type's field count, and a type number can fit its digits without
      // existing, so 0 stands in for that case.
      const std::int32_t fields =
          InRange(type, typeData)
              ? static_cast<std::int32_t>(typeData[static_cast<std::size_t>(type)].fieldCodes.size())
              : 0;
      ReportMissingFieldRead(type, data, field, fields);
      return false;
    }
  }
  return false;
}

std::int32_t Game_Database::GetCellInt(std::int32_t type, std::int32_t data, std::int32_t field) {
  bool rowMissing = false;
  // A missing row yields the field's default, in the variable database silently and in the others
  // after a report. Every other failed check yields 0.
  if (!CheckCellRead(type, data, field, &rowMissing)) return rowMissing ? DefaultOf(type, field) : 0;
  const DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  // A field of another kind reads as 0 with no report and no error flag.
  if (!IsIntSlotCode(code)) return 0;
  const DatabaseRow& row = t.rows[static_cast<std::size_t>(data)];
  const std::size_t slot = static_cast<std::size_t>(code - kIntSlotBase);
  return slot < row.ints.size() ? row.ints[slot] : 0;
}

// Failures come back as the error text, not as an empty one. `target` is written only when the
// cell was really read, so after a failure it keeps its old content.
std::string Game_Database::GetCellString(std::int32_t type, std::int32_t data, std::int32_t field,
                                         std::string* target) {
  bool rowMissing = false;
  if (!CheckCellRead(type, data, field, &rowMissing)) {
    // A row of the variable database not there yet reads as an empty text.
    if (rowMissing && kind == DatabaseKind_Variable) {
      const std::vector<std::int32_t>& codes = typeData[static_cast<std::size_t>(type)].fieldCodes;
      // The field is checked here because CheckCellRead stopped at the row. A missing field or one
      // that is not a string gives the error text, without a report.
      if (InRange(field, codes) && IsStringSlotCode(codes[static_cast<std::size_t>(field)])) return {};
    }
    return kErrorText;
  }
  const DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  if (!IsStringSlotCode(code)) return kErrorText;
  const DatabaseRow& row = t.rows[static_cast<std::size_t>(data)];
  const std::size_t slot = static_cast<std::size_t>(code - kStringSlotBase);
  if (slot >= row.strings.size()) return kErrorText;
  if (target != nullptr) *target = row.strings[slot];
  return row.strings[slot];
}

bool Game_Database::SetCellInt(std::int32_t type, std::int32_t data, std::int32_t field,
                               std::int32_t value) {
  if (IsMissingVariableDb()) return ReportMissingVariableDb();
  // A missing row is not created by a write: the result is false and nothing is reported. Callers
  // that want the row to grow use EnsureDataCount beforehand.
  std::int32_t* cell = GetIntCellPointer(type, data, field);
  if (cell == nullptr) return false;
  *cell = value;
  return true;
}

bool Game_Database::SetCellString(std::int32_t type, std::int32_t data, std::int32_t field,
                                  const std::string& value) {
  if (IsMissingVariableDb()) return ReportMissingVariableDb();
  // Unlike a read, a write with a bad type, row, field or kind shows no message; the caller learns
  // of it only from the false result.
  if (!InRange(type, typeData)) return false;
  DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  if (!InRange(data, t.rows) || !InRange(field, t.fieldCodes)) return false;
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  if (!IsStringSlotCode(code)) return false;
  DatabaseRow& row = t.rows[static_cast<std::size_t>(data)];
  const std::size_t slot = static_cast<std::size_t>(code - kStringSlotBase);
  if (slot >= row.strings.size()) return false;
  row.strings[slot] = value;
  return true;
}

// ---- Names --------------------------------------------------------------------------------

std::string Game_Database::GetTypeName(std::int32_t type) const {
  if (const DatabaseTypeDef* def = DefAt(type)) return def->name;
  return LocalizeMessage(u"\u00D7NoData");
}

std::string Game_Database::GetFieldName(std::int32_t type, std::int32_t field) const {
  const DatabaseTypeDef* def = DefAt(type);
  if (def != nullptr && InRange(field, def->fieldNames)) return def->fieldNames[static_cast<std::size_t>(field)];
  return LocalizeMessage(u"\u00D7NoData");
}

std::string Game_Database::GetDataName(std::int32_t type, std::int32_t data, std::int32_t depth) const {
  // Types can redirect to each other in a ring, and this limit is what ends such a recursion.
  if (depth > kMaxNameDepth) return LocalizeMessage(u"\u00D7LoopError");
  const std::string noData = LocalizeMessage(u"\u00D7NoData");
  const DatabaseTypeDef* def = DefAt(type);
  // This applies in every mode: the data number must lie within this type's own name list even
  // when the name is then taken from a row or from another type.
  if (def == nullptr || !InRange(data, def->dataNames)) return noData;
  const std::int32_t mode =
      InRange(type, typeData) ? typeData[static_cast<std::size_t>(type)].dataNameMode : 0;
  auto modeOf = [](const Game_Database& db, std::int32_t t) {
    return InRange(t, db.typeData) ? db.typeData[static_cast<std::size_t>(t)].dataNameMode : 0;
  };
  if (mode == 0) return def->dataNames[static_cast<std::size_t>(data)];
  if (mode == 1) {
    // A name list longer than the rows must not lead past them.
    if (!InRange(type, typeData)) return {};
    const std::vector<DatabaseRow>& rows = typeData[static_cast<std::size_t>(type)].rows;
    if (!InRange(data, rows)) return {};
    const DatabaseRow& row = rows[static_cast<std::size_t>(data)];
    return row.strings.empty() ? std::string() : row.strings[0];
  }
  if (mode == 2) {
    // Runs of mode 2 types are skipped in one go: if types 4 and 5 have mode 2 and type 3 does
    // not, a name of type 5 is looked up in type 3 with depth raised by one. If all lower types
    // have mode 2, `target` ends at -1, which has no definition and gives the no-data text.
    std::int32_t target = type - 1;
    while (target >= 0 && modeOf(*this, target) == 2) --target;
    const DatabaseTypeDef* targetDef = DefAt(target);
    if (targetDef == nullptr || !InRange(data, targetDef->dataNames)) return noData;
    return GetDataName(target, data, depth + 1);
  }
  const Game_Database* other = nullptr;
  if (mode >= 10000 && mode <= 19999) other = systemDb;
  else if (mode >= 20000 && mode <= 29999) other = userDb;
  else if (mode >= 30000 && mode <= 39999) other = variableDb;
  else return {};
  if (other == nullptr) return {};
  // The ten-thousands pick the database and the rest is the type: mode 20007 means type 7 of the
  // user database.
  const std::int32_t target = mode % 10000;
  const DatabaseTypeDef* targetDef = other->DefAt(target);
  // An equal mode on the target means that it points at itself, as system type 3 with mode 10003
  // does. That is answered at once instead of recursing up to the depth limit.
  if (targetDef == nullptr || !InRange(data, targetDef->dataNames) || modeOf(*other, target) == mode)
    return noData;
  return other->GetDataName(target, data, depth + 1);
}

// ---- Rows ---------------------------------------------------------------------------------

void Game_Database::FillIntDefaults(std::int32_t type, DatabaseRow& row) {
  // The type must exist, since it is not checked here. The row may be one of the type's own or a
  // loose one, as in InsertData, but its ints must already be sized, because slots past the end
  // are skipped.
  const DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  for (std::size_t f = 0; f < t.fieldCodes.size(); ++f) {
    const std::int32_t code = t.fieldCodes[f];
    if (!IsIntSlotCode(code)) continue;
    const std::size_t slot = static_cast<std::size_t>(code - kIntSlotBase);
    // The cell goes by slot but the default by field number. With codes {2000, 1000} and defaults
    // {0, 7}, field 1 puts 7 into ints[0].
    if (slot < row.ints.size()) row.ints[slot] = DefaultOf(type, static_cast<std::int32_t>(f));
  }
}

void Game_Database::EnsureDataCount(std::int32_t type, std::int32_t count) {
  if (!InRange(type, typeData)) {
    ReportMissingType(type);
    return;
  }
  if (count < 0) return;
  DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  // Taken before the resize, as it later tells the added rows from the old ones. When the type
  // shrinks or keeps its size, the last loop does not run.
  const std::size_t oldCount = t.rows.size();
  const std::size_t newCount = static_cast<std::size_t>(count);
  t.rows.resize(newCount);
  // The names follow the rows: one empty name per added row, or cut to the
  // new count.
  if (keepDataNames != 0) {
    // With keepDataNames at 0 the name list is left alone, whatever happens to the rows.
    if (DatabaseTypeDef* def = DefAt(type)) {
      if (newCount > oldCount) def->dataNames.resize(def->dataNames.size() + (newCount - oldCount));
      else def->dataNames.resize(newCount);
    }
  }
  const std::size_t ints = static_cast<std::size_t>(t.IntSlotCount());
  const std::size_t strings = static_cast<std::size_t>(t.StringSlotCount());
  for (DatabaseRow& row : t.rows) {
    // Old rows are brought to the slot counts too, with 0 for ints they lacked. Only rows from
    // oldCount on get the field defaults, so existing cells keep their values.
    row.ints.resize(ints, 0);
    row.strings.resize(strings);
  }
  for (std::size_t r = oldCount; r < newCount; ++r) FillIntDefaults(type, t.rows[r]);
}

void Game_Database::InitializeData(std::int32_t type, std::int32_t data) {
  // This report does not end the call, so a negative data number is reported as well. The range
  // check further down is what stops a bad type, and a negative type gets there without a message.
  if (type >= TypeCount()) {
    ShowErrorReport(true,
                    FormatMessageUtf8(LocalizeMessage(u"DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                    FormatErrorPosition(), "");
  }
  if (data < 0) {
    ShowErrorReport(true,
                    FormatMessageUtf8(LocalizeMessage(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), data),
                    FormatErrorPosition(), "");
    return;
  }
  if (!InRange(type, typeData) || data >= GetDataCount(type)) return;
  DatabaseRow& row = typeData[static_cast<std::size_t>(type)].rows[static_cast<std::size_t>(data)];
  // Zeroing first also covers slots that no field code points to, which FillIntDefaults would
  // leave untouched.
  std::fill(row.ints.begin(), row.ints.end(), 0);
  for (std::string& text : row.strings) text.clear();
  FillIntDefaults(type, row);
}

bool Game_Database::InsertData(std::int32_t type, std::int32_t at, std::int32_t count) {
  if (type < 0 || at < 0 || count < 0) return false;
  if (!InRange(type, typeData)) {
    ReportMissingType(type);
    return false;
  }
  // The limit counts the rows the type holds after growing to `at`, so an
  // insertion far behind the last row cannot pass it either.
  const std::int32_t rowsBefore = std::max(GetDataCount(type), at);
  // Written as a subtraction so that a huge `count` cannot overflow a sum. In a type of 5 rows,
  // inserting 2 at 9,998 gives exactly 10,000 and passes, while inserting 3 is refused before
  // anything has grown.
  if (rowsBefore > kMaxVariableDbRows - count) return false;
  // The insert below needs a position no further than the end of the rows, so the gap up to `at`
  // is filled with default rows first.
  if (at >= GetDataCount(type)) EnsureDataCount(type, at);
  DatabaseTypeData& t = typeData[static_cast<std::size_t>(type)];
  // One prepared row is copied `count` times. It is sized by hand because a new DatabaseRow starts
  // with one string, whatever the type's fields are.
  DatabaseRow fresh;
  fresh.ints.assign(static_cast<std::size_t>(t.IntSlotCount()), 0);
  fresh.strings.assign(static_cast<std::size_t>(t.StringSlotCount()), std::string());
  FillIntDefaults(type, fresh);
  t.rows.insert(t.rows.begin() + at, static_cast<std::size_t>(count), fresh);
  return true;
}

void InitializeDatabaseData(std::int32_t type, std::int32_t data) {
  VariableDatabase.InitializeData(type, data);
}

// The name indexes are not touched by the insertion. ShiftDataNameIndex is the separate call that
// moves their entries to the new data numbers.
bool InsertVariableDbData(std::int32_t type, std::int32_t at, std::int32_t count) {
  return VariableDatabase.InsertData(type, at, count);
}

}  // namespace GameRuntime
