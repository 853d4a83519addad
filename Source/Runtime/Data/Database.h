// The game's three databases (user, variable, system). Each database holds
// types; each type has its fields and its rows, and a cell (one field of one
// row) is an int32 or a UTF-8 text. This header holds the records,
// the typed cell access with its error reports, the data names, the row
// operations, the comma-separated text exchange, the loaders of the editor's
// ".dat"/".project" files and the variable database's section of save data.
//
// Everything here runs on the game thread and is not locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GameRuntime {

class SaveDataCursor;
class DataFileCursor;

// A database's own kind number.
enum DatabaseKind : std::int32_t {
  DatabaseKind_User = 0,
  DatabaseKind_Variable = 1,
  DatabaseKind_System = 2,
};

// How event commands and the name-index slots number the databases; not
// the same order as DatabaseKind.
enum DatabaseSelector : std::int32_t {
  DatabaseSelector_Variable = 0,
  DatabaseSelector_System = 1,
  DatabaseSelector_User = 2,
};

// A field's code picks its slot in the rows: codes 1000-1999 index `ints`
// (code - 1000), codes 2000-2999 index `strings` (code - 2000); a field with
// any other code has no cell.
inline constexpr std::int32_t kIntSlotBase = 1000;
inline constexpr std::int32_t kStringSlotBase = 2000;
inline bool IsIntSlotCode(std::int32_t code) { return code >= 1000 && code <= 1999; }
inline bool IsStringSlotCode(std::int32_t code) { return code >= 2000 && code <= 2999; }
// 1 int field, 2 string field, anything else no slot.
inline std::int32_t FieldKindOf(std::int32_t code) { return code / 1000; }

// Limits that the cell numbering of the variable layer implies: fields 0-99
// and, in the variable database, data numbers 0-9,999.
inline constexpr std::int32_t kMaxDatabaseFields = 100;
inline constexpr std::int32_t kMaxVariableDbRows = 10000;

// A cell's VariableId is its database's base + type x 1,000,000 + data x
// 100 + field, so each number owns digits of its own: types 0-99, data
// numbers 0-9,999 and fields 0-99. A number outside its digits names
// another cell, or another database, so every builder of such an id checks
// the three numbers here first.
inline constexpr std::int32_t kCellIdTypes = 100;
enum class CellIdNumber { None, Type, Data, Field };
// The first of the three numbers outside its digits, or None.
CellIdNumber CellIdNumberOutside(std::int32_t type, std::int32_t data, std::int32_t field);
// Adds the three numbers, which must fit, to the first id of the cell's
// database.
std::int32_t DatabaseCellId(std::int32_t base, std::int32_t type, std::int32_t data, std::int32_t field);

// Format bytes of a contents file.
inline constexpr std::uint8_t kDatabaseFormatOldest = 0xC0;  // definitions end after the memo
inline constexpr std::uint8_t kDatabaseFormatMiddle = 0xC1;
inline constexpr std::uint8_t kDatabaseFormatNewest = 0xC2;

struct DatabaseRow {
  std::vector<std::int32_t> ints;
  std::vector<std::string> strings = std::vector<std::string>(1);

  // Sizes the row to its type's slot counts and reads its cells from a
  // contents file or from save data. False when the data ends first.
  bool Read(DataFileCursor& cursor, std::int32_t intSlots, std::int32_t stringSlots);
  bool Read(SaveDataCursor& cursor, std::int32_t intSlots, std::int32_t stringSlots);
  // Pads the row to the slot counts, then writes its first `intSlots` ints
  // and `stringSlots` texts (each as its byte count with the zero byte, then
  // the bytes) to save data.
  void WriteSave(SaveDataCursor& cursor, std::int32_t intSlots, std::int32_t stringSlots);
};

struct DatabaseTypeData {
  std::vector<std::int32_t> fieldCodes = {kStringSlotBase};
  std::vector<DatabaseRow> rows = std::vector<DatabaseRow>(1);
  // A negative first word of the stored record; -2 for the short layout.
  std::int32_t recordMarker = -2;
  // Where GetDataName looks: 0 the names in the definition, 1 the text in
  // string slot 0 of the row, 2 the closest lower-numbered type in another
  // mode; 10000/20000/30000 + t redirect to type t of the system/user/
  // variable database; any other mode names nothing.
  std::int32_t dataNameMode = 0;

  std::int32_t IntSlotCount() const;
  std::int32_t StringSlotCount() const;

  // Reads one contents record at the cursor, from a contents file or from
  // save data. False when the record passes the end of the data (the cursor
  // is then marked damaged, or its short-data flag raised).
  bool Read(DataFileCursor& cursor);
  bool Read(SaveDataCursor& cursor);
  // Writes the record to save data, always in the extended layout (marker
  // -2, which the record then keeps, the mode, the codes and every row).
  void WriteSave(SaveDataCursor& cursor);
};

struct DatabaseTypeDef {
  std::string name;
  std::string memo;
  std::vector<std::string> dataNames = std::vector<std::string>(1);
  std::vector<std::string> fieldNames = std::vector<std::string>(1);
  std::vector<std::uint8_t> fieldBytes = std::vector<std::uint8_t>(kMaxDatabaseFields, 0);
  std::vector<std::string> fieldTexts = std::vector<std::string>(1);
  std::vector<std::vector<std::string>> fieldTextLists = std::vector<std::vector<std::string>>(1);
  std::vector<std::vector<std::int32_t>> fieldValueLists =
      std::vector<std::vector<std::int32_t>>(1);
  // Per field: what an int cell holds in rows made or reset at run time.
  std::vector<std::int32_t> fieldDefaults = {0};

  // Reads one type-definition record; formatByte 0xC0 ends it after the
  // memo. False for a record that passes the end or whose counts exceed its
  // lists.
  bool Read(DataFileCursor& cursor, std::uint8_t formatByte);
};

class Game_Database {
 public:
  explicit Game_Database(std::int32_t kind = DatabaseKind_Variable) : kind(kind) {}

  // ---- Shape ----
  std::int32_t TypeCount() const { return static_cast<std::int32_t>(typeData.size()); }
  // Row count of the type, or -1 when the type does not exist.
  std::int32_t GetDataCount(std::int32_t type) const;
  // Field count of the type, or -1 when the type does not exist.
  std::int32_t GetFieldCount(std::int32_t type) const;
  // Address of an int cell for precompiled access, or null unless the type,
  // row and field exist and the field is an int field. Valid until the
  // type's rows or the row's ints are resized.
  std::int32_t* GetIntCellPointer(std::int32_t type, std::int32_t data, std::int32_t field);
  // Gives the type `count` fields of the given kinds (1 int, 2 string, any
  // other none): codes are numbered per kind from 0 in field order and the
  // definition's per-field lists are resized. Every row keeps the cells of
  // each field that keeps its number and kind; the other fields get their
  // defaults (an int field its entry of `defaults`, a string field an empty
  // text), and every row then holds exactly one cell per slot. `dropped`,
  // when given, receives the numbers of the fields whose cells were lost
  // (their kind changed, or they are past `count`), none for a type without
  // rows. False for a missing type or a count outside 0-100.
  bool SetFieldKinds(std::int32_t type, const std::uint8_t* kinds, std::int32_t count,
                     const std::vector<std::int32_t>& defaults, std::vector<std::int32_t>* dropped = nullptr);

  // ---- Cells ----
  // Reads report bad arguments through the error report (and set
  // DatabaseAccessErrorFlag) and yield a neutral value; see Database.cpp.
  std::int32_t GetCellInt(std::int32_t type, std::int32_t data, std::int32_t field);
  std::string GetCellString(std::int32_t type, std::int32_t data, std::int32_t field,
                            std::string* target = nullptr);
  // False, after the report a read of a missing type, row or field gives,
  // when a number lies outside its digits in a cell's VariableId.
  bool CheckCellIdNumbers(std::int32_t type, std::int32_t data, std::int32_t field);
  // Writes return false, writing nothing, unless the type, row and field
  // exist and the field is of the written kind. A variable database without
  // types is reported and the write counts as done (true).
  bool SetCellInt(std::int32_t type, std::int32_t data, std::int32_t field, std::int32_t value);
  bool SetCellString(std::int32_t type, std::int32_t data, std::int32_t field,
                     const std::string& value);

  // ---- Names ----
  std::string GetTypeName(std::int32_t type) const;
  std::string GetFieldName(std::int32_t type, std::int32_t field) const;
  // Outside callers pass depth 0; redirections end after 51 steps.
  std::string GetDataName(std::int32_t type, std::int32_t data, std::int32_t depth) const;
  // "ユーザDB", "可変DB", "システムDB" in the message language, or "Error DB".
  std::string DisplayName() const;

  // ---- Rows ----
  // Sets the type's row count; new rows get the type's int defaults and
  // empty texts, and the definition's dataNames follow the count. A type
  // that does not exist (or is negative) is reported; a negative count
  // changes nothing.
  void EnsureDataCount(std::int32_t type, std::int32_t count);
  // Resets one row to its defaults (reports a missing type or a negative
  // data number; a missing row is left alone).
  void InitializeData(std::int32_t type, std::int32_t data);
  // Inserts `count` fresh rows before data number `at` (growing the type to
  // `at` rows first). False for negative arguments, a missing type, or when
  // the type would hold more than 10,000 rows.
  bool InsertData(std::int32_t type, std::int32_t at, std::int32_t count);

  // ---- Comma-separated text ----
  // Reads the file that an event names (relative to the game folder, read
  // through the file layer so that it may lie in a data archive) and returns
  // the number of rows it holds for the type from data number `first`, at
  // most maxRows. With `apply` the cells are written (the rows must exist).
  // A name that leaves the game folder or a missing file is reported and
  // gives 0.
  std::int32_t ImportCsv(const std::string& fileName, std::int32_t type, std::int32_t first,
                         std::int32_t maxRows, bool apply);

  // ---- Files ----
  // Reads data-folder text + base + ".dat" and ".project". 1 on success; 0
  // for a wrong format byte (nothing read), a wrong trailer byte or a
  // damaged file (a message box; what was read whole is kept). A missing
  // file ends the program; so does a body that fails its check.
  std::int32_t Load(const std::string& base);
  // The two halves of Load over bytes already read. LoadContents unscrambles
  // `bytes` in place (`path` names the file for a failed check); the
  // definitions follow the format byte and text encoding of the last
  // contents read.
  std::int32_t LoadContents(const std::string& base, const std::string& path,
                            std::vector<std::uint8_t>& bytes);
  std::int32_t LoadDefinitions(const std::string& base, const std::vector<std::uint8_t>& bytes);

  std::uint8_t keepDataNames = 1;
  std::int32_t kind;
  Game_Database* systemDb = nullptr;
  Game_Database* userDb = nullptr;
  Game_Database* variableDb = nullptr;
  std::vector<DatabaseTypeData> typeData;
  std::vector<DatabaseTypeDef> typeDefs;
  std::uint8_t projectSeed = 0;

 private:
  bool ReportMissingVariableDb();
  bool IsMissingVariableDb() const { return kind == DatabaseKind_Variable && typeData.empty(); }
  // The cell checks shared by both reads: false after reporting (or, for a
  // missing row of the variable database, silently) with *rowMissing set.
  bool CheckCellRead(std::int32_t type, std::int32_t data, std::int32_t field, bool* rowMissing);
  // The reports of a read of a missing type, row or field; each sets
  // DatabaseAccessErrorFlag.
  void ReportMissingTypeRead(std::int32_t type);
  void ReportMissingRowRead(std::int32_t type, std::int32_t data);
  void ReportMissingFieldRead(std::int32_t type, std::int32_t data, std::int32_t field, std::int32_t fields);
  void ReportMissingType(std::int32_t type) const;
  DatabaseTypeDef* DefAt(std::int32_t type);
  const DatabaseTypeDef* DefAt(std::int32_t type) const;
  std::int32_t DefaultOf(std::int32_t type, std::int32_t field) const;
  // Sets every int slot of the row to its field's default.
  void FillIntDefaults(std::int32_t type, DatabaseRow& row);
};

// ---- Globals ------------------------------------------------------------------------------

extern Game_Database UserDatabase;
extern Game_Database VariableDatabase;
extern Game_Database SystemDatabase;

// The name index of one database: type names, and per type its data and
// field names, each to its lowest number. A data-name entry of -1 stands for
// a row that was removed.
struct DatabaseNameIndex {
  std::map<std::string, std::int32_t> typeNames;
  std::vector<std::map<std::string, std::int32_t>> dataNames;
  std::vector<std::map<std::string, std::int32_t>> fieldNames;
};
// By DatabaseSelector: 0 variable, 1 system, 2 user.
extern DatabaseNameIndex DatabaseNameIndexes[3];

// The variable database as its files gave it at the last LoadDatabases.
struct VariableDbLoadShape {
  struct Type {
    std::int32_t rowCount = -1;  // -1 for a type without contents
    std::vector<std::uint8_t> fieldKinds;
    std::vector<std::int32_t> fieldDefaults;
  };
  std::vector<Type> types;
  // How CDataBase.dat was stored, which its ".project" file follows.
  std::uint8_t formatByte = kDatabaseFormatMiddle;
  bool utf8 = false;
};
extern VariableDbLoadShape VariableDbShape;

// Format byte of the last contents file read.
extern std::uint8_t DatabaseFormatByte;
// Set to 1 by every reported cell access; the interpreter reports and clears it.
extern std::int32_t DatabaseAccessErrorFlag;

// Base names of the three databases' files under the data folder.
inline constexpr const char* kUserDatabaseBase = "BasicData/DataBase";
inline constexpr const char* kVariableDatabaseBase = "BasicData/CDataBase";
inline constexpr const char* kSystemDatabaseBase = "BasicData/SysDataBase";

// Loads the system and user databases (system types 1-3 get 10 hidden rows
// more) and, unless skipVariable, the variable database and its load shape.
void LoadDatabases(bool skipVariable);
// Points every database at the three globals and rebuilds the name indexes.
void LinkDatabases();
// Moves the entries of a type's data-name index after rows changed at data
// number `at`: `delta` > 0 rows were inserted there, < 0 removed.
void ShiftDataNameIndex(std::int32_t selector, std::int32_t type, std::int32_t at,
                        std::int32_t delta);

// Row operations of the variable database.
void InitializeDatabaseData(std::int32_t type, std::int32_t data);
bool InsertVariableDbData(std::int32_t type, std::int32_t at, std::int32_t count);

// ---- Comma-separated text ----------------------------------------------------------------

// The bytes of an export: the UTF-8 byte-order mark, a header line of the
// quoted field names, then one line per row from `first`; every field is
// followed by a comma and every line ends in CR LF. Texts are quoted with
// inner quotes doubled, so that an import reads back the same cells.
std::string FormatDatabaseCsv(Game_Database& db, std::int32_t type, std::int32_t first,
                              std::int32_t count);
// Writes the export to the file that an event names (relative to the game
// folder; its folder must exist). False when the name leaves the game folder
// (reported) or the file cannot be written (an older file stays as it was).
bool ExportDatabaseCsv(Game_Database& db, const std::string& fileName, std::int32_t type,
                       std::int32_t first, std::int32_t count);
// The parser behind ImportCsv, over a whole file's bytes.
std::int32_t ParseDatabaseCsv(Game_Database& db, const std::string& text, std::int32_t type,
                              std::int32_t first, std::int32_t maxRows, bool apply);

// ---- Records and save data ---------------------------------------------------------------

// Writes the variable-database section of save data: the section byte 0x6F,
// the type count and every type in the extended record layout. Rows are
// first padded to their type's slot counts.
void WriteVariableDbSaveSection(SaveDataCursor& cursor, Game_Database& db);
// Reads the section at the cursor into `target` and brings it up to the
// current definition file and the fields of VariableDbShape. Returns 0 when
// the data ends before the type count or the count cannot fit in what
// remains, else 1. Data that ends inside a record, or a count beyond what
// remains, sets the cursor's short-data flag and leaves `target` as it was.
// A missing definition file ends the program. Saved cells the files have
// no place for any more are reported, or, given `lost`, listed there for
// the caller to report when the loss counts: a read that only looks into a
// save loses nothing of the file.
struct LostSaveCells {
  std::int32_t type = 0;
  std::int32_t field = -1;  // -1: the whole type
};
std::int32_t ReadVariableDbFromSave(SaveDataCursor& cursor, Game_Database& target,
                                    std::vector<LostSaveCells>* lost = nullptr);
// The report of saved cells that a save's variable database loses.
void ReportLostSaveCells(const LostSaveCells& cells);

// The three databases, the name indexes, the load shape and the flags back
// to their start-up state. For tests.
void Databases_ResetForTests();

}  // namespace GameRuntime
