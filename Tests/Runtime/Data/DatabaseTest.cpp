/*
 * Pins how Game_Database reads, writes, names, grows and resets its tables, and which error
 * reports those calls leave behind. The tests build in-memory types through the fixture's AddType,
 * call the database, then compare cells, names and report entries with literal values. The report
 * list and DatabaseAccessErrorFlag are shared by the databases, so a test clears them before a new
 * group of calls whose reports it counts. InsertVariableDbData and InitializeDatabaseData take no
 * database argument and work on the global VariableDatabase.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "Runtime/Event/ErrorPosition.h"

using namespace GameRuntime;

namespace {

// A field code gives a cell's kind and slot: 1000 + n is entry n of the row's ints, 2000 + n entry
// n of its strings. Field numbers and slots therefore differ; in the mixed type, field 2 has code
// 1001 and lives in ints[1].
class DatabaseTest : public DatabaseTestBase {
 protected:
  // A type of one int field (default 5), one string field and another int
  // field (default -3): codes 1000, 2000, 1001.
  static std::int32_t AddMixedType(Game_Database& db, std::int32_t rows) {
    // Defaults are listed by field, not by int slot. The 0 in the middle stands for the string
    // field, so a fresh row gets ints {5, -3} and one empty string.
    return AddType(db, {1000, 2000, 1001}, rows, {5, 0, -3});
  }
  static std::vector<std::string> ReportLines(std::size_t index) {
    const ErrorReportEntry& entry = ErrorReport_Entries().at(index);
    return {entry.lines[0], entry.lines[1], entry.lines[2]};
  }
};

// A missing type answers -1 for its counts, which keeps it apart from a type that exists but has 0
// rows.
TEST_F(DatabaseTest, FreshRecords) {
  Game_Database db;
  EXPECT_EQ(db.kind, DatabaseKind_Variable);
  EXPECT_EQ(db.keepDataNames, 1);
  EXPECT_EQ(db.GetDataCount(0), -1);
  EXPECT_EQ(db.GetDataCount(-1), -1);
  EXPECT_EQ(db.GetFieldCount(0), -1);

  const DatabaseTypeData type;
  EXPECT_EQ(type.fieldCodes, std::vector<std::int32_t>{2000});
  ASSERT_EQ(type.rows.size(), 1u);
  EXPECT_TRUE(type.rows[0].ints.empty());
  EXPECT_EQ(type.rows[0].strings, std::vector<std::string>{""});
  EXPECT_EQ(type.recordMarker, -2);
  EXPECT_EQ(type.dataNameMode, 0);

  const DatabaseTypeDef def;
  EXPECT_EQ(def.dataNames.size(), 1u);
  EXPECT_EQ(def.fieldNames.size(), 1u);
  EXPECT_EQ(def.fieldTexts.size(), 1u);
  EXPECT_EQ(def.fieldTextLists.size(), 1u);
  EXPECT_EQ(def.fieldValueLists.size(), 1u);
  EXPECT_EQ(def.fieldDefaults, std::vector<std::int32_t>{0});
  EXPECT_EQ(def.fieldBytes, std::vector<std::uint8_t>(100, 0));

  EXPECT_EQ(UserDatabase.kind, DatabaseKind_User);
  EXPECT_EQ(VariableDatabase.kind, DatabaseKind_Variable);
  EXPECT_EQ(SystemDatabase.kind, DatabaseKind_System);
}

// Reads: the checks in order, their reports (English catalogue texts) and
// the neutral values.
TEST_F(DatabaseTest, CellReadsReportAndYieldNeutralValues) {
  // Each case is read twice, as an int and as a string, so it lists both results. Reading an
  // existing field as the other kind gives 0 or "<<ERROR>>" without a report. In "int cell", row 2
  // and field 2 lead to ints[1], which AddType filled with 2 * 10 + 1 = 21.
  struct Case {
    const char* name;
    std::int32_t kind;
    std::int32_t type, data, field;
    std::int32_t intResult;
    std::string stringResult;
    std::vector<std::string> report;  // empty: no report
  };
  // Outside any event the position names line 0 of no event.
  const std::string position = FormatErrorPosition();
  // The variable database treats row 5 of 3 as not yet created: ints give the field's default,
  // strings an empty text, and even field 9 goes unreported. The user database reports the same
  // row but still hands out the default, -3 for field 2.
  const Case cases[] = {
      {"int cell", DatabaseKind_User, 0, 2, 2, 21, "<<ERROR>>", {}},
      {"string cell", DatabaseKind_User, 0, 1, 1, 0, "r1s0", {}},
      {"variable db: row not there yet gives defaults silently", DatabaseKind_Variable, 0, 5, 0, 5, "<<ERROR>>", {}},
      {"variable db: row not there yet, string field", DatabaseKind_Variable, 0, 5, 1, 0, "", {}},
      {"variable db: row not there yet, field beyond", DatabaseKind_Variable, 0, 5, 9, 0, "<<ERROR>>", {}},
      {"user db: missing row is reported, int default still given", DatabaseKind_User, 0, 5, 2, -3, "<<ERROR>>",
       {"[ User DB] ERROR: Type 0 has no Data Number 5, but it is being read.", position, ""}},
      {"system db: negative row", DatabaseKind_System, 0, -1, 0, 5, "<<ERROR>>",
       {"[ System DB] ERROR: Type 0 has no Data Number -1, but it is being read.", position, ""}},
      {"missing type", DatabaseKind_User, 1, 0, 0, 0, "<<ERROR>>",
       {"[User DB] ERROR: Non-existant Type Number  1 is being read.", position, ""}},
      {"negative type", DatabaseKind_Variable, -1, 0, 0, 0, "<<ERROR>>",
       {"[Variant DB] ERROR: Non-existant Type Number  -1 is being read.", position, ""}},
      {"field equal to the field count", DatabaseKind_User, 0, 1, 3, 0, "<<ERROR>>",
       {"ERROR: Reading non-existant detail number", "[ User DB]Type  0 Data Number  1 Item  3(Max 3type)", position}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Database db(c.kind);
    AddMixedType(db, 3);
    ErrorReport_Reset();
    DatabaseAccessErrorFlag = 0;
    EXPECT_EQ(db.GetCellInt(c.type, c.data, c.field), c.intResult);
    EXPECT_EQ(db.GetCellString(c.type, c.data, c.field), c.stringResult);
    if (c.report.empty()) {
      EXPECT_TRUE(ErrorReport_Entries().empty());
      EXPECT_EQ(DatabaseAccessErrorFlag, 0);
    } else {
      ASSERT_EQ(ErrorReport_Entries().size(), 2u);  // once per read
      EXPECT_EQ(ReportLines(0), c.report);
      EXPECT_TRUE(ErrorReport_Entries()[0].flushSaves);
      EXPECT_EQ(DatabaseAccessErrorFlag, 1);
    }
  }

  // Japanese texts, and the string target of a successful read.
  MessageLanguage = MessageLanguage_Japanese;
  Game_Database db(DatabaseKind_User);
  AddType(db, {1000, 1001, 1002, 1003, 1004, 1005, 2000}, 2);
  ErrorReport_Reset();
  db.GetCellInt(0, 1, 7);
  EXPECT_EQ(ReportLines(0),
            (std::vector<std::string>{"エラー：存在しない内容番号を読みに行っています",
                                      "【ユーザDB】タイプ 0 データ番号1 項目7(Max7種)", FormatErrorPosition()}));
  std::string target = "old";
  EXPECT_EQ(db.GetCellString(0, 1, 6, &target), "r1s0");
  EXPECT_EQ(target, "r1s0");
  db.GetCellString(0, 1, 0, &target);  // an int field: the target stays
  EXPECT_EQ(target, "r1s0");
  db.kind = 7;
  EXPECT_EQ(db.DisplayName(), "Error DB");
}

// A variable database with no types counts as missing altogether. The setters return true although
// there is no cell to write, so true does not mean here that a value was stored. Each of the four
// calls adds its own report.
TEST_F(DatabaseTest, VariableDatabaseWithoutTypes) {
  Game_Database db(DatabaseKind_Variable);
  const std::vector<std::string> report = {
      "[DB access error] Variant DB does not exist in this data!",
      "*Note that Variable DB data is not created in the save created from nothing by Write to Save Data!",
      FormatErrorPosition()};
  EXPECT_EQ(db.GetCellInt(0, 0, 0), 0);
  EXPECT_EQ(db.GetCellString(0, 0, 0), "<<ERROR>>");
  EXPECT_TRUE(db.SetCellInt(0, 0, 0, 1));
  EXPECT_TRUE(db.SetCellString(0, 0, 0, "x"));
  ASSERT_EQ(ErrorReport_Entries().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ReportLines(i), report) << i;
  EXPECT_EQ(DatabaseAccessErrorFlag, 1);
  // The user database without types just has no such type.
  ErrorReport_Reset();
  Game_Database user(DatabaseKind_User);
  EXPECT_FALSE(user.SetCellInt(0, 0, 0, 1));
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

// Writes go only into existing cells of the written kind; everything else
// is refused and leaves every cell as it was.
TEST_F(DatabaseTest, CellWritesRefuseAnythingOutsideTheTables) {
  struct Case {
    const char* name;
    std::int32_t type, data, field;
    bool asString;
  };
  const Case refused[] = {
      {"int into a string field", 0, 0, 1, false},
      {"string into an int field", 0, 0, 0, true},
      {"negative type", -1, 0, 0, false},
      {"type beyond", 2, 0, 0, false},
      {"negative row", 0, -1, 0, false},
      {"row equal to the count", 0, 3, 0, true},
      {"far row", 0, 1000000, 1, true},
      {"negative field", 0, 0, -1, false},
      {"field equal to the count", 0, 0, 3, true},
      {"slot code beyond the row's ints", 1, 0, 1, false},
      {"slot code beyond the row's strings", 1, 0, 2, true},
  };
  Game_Database db(DatabaseKind_User);
  AddMixedType(db, 3);
  // Code 1007 asks for int slot 7 and code 2004 for string slot 4, but the row holds fewer of
  // each. A field number within range is therefore not enough; the slot has to be checked against
  // the row as well.
  AddType(db, {1000, 1007, 2004}, 1);  // codes from a file, not numbered from 0
  const std::vector<std::string> before = Cells(db);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    if (c.asString) {
      EXPECT_FALSE(db.SetCellString(c.type, c.data, c.field, "new"));
    } else {
      EXPECT_FALSE(db.SetCellInt(c.type, c.data, c.field, 99));
      EXPECT_EQ(db.GetIntCellPointer(c.type, c.data, c.field), nullptr);
    }
    EXPECT_EQ(Cells(db), before);
  }
  EXPECT_TRUE(ErrorReport_Entries().empty());

  EXPECT_TRUE(db.SetCellInt(0, 2, 2, 99));
  EXPECT_TRUE(db.SetCellString(0, 2, 1, "new"));
  EXPECT_EQ(db.GetCellInt(0, 2, 2), 99);
  EXPECT_EQ(db.GetCellString(0, 2, 1), "new");
  // The pointer leads into the row's own vector, not to a copy. Resizing that vector can leave it
  // dangling, so do not keep it across calls that change rows.
  std::int32_t* cell = db.GetIntCellPointer(0, 1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell, &db.typeData[0].rows[1].ints[1]);
}

TEST_F(DatabaseTest, SetFieldKindsNumbersSlotsAndExtendsRows) {
  Game_Database db;
  AddType(db, {1000}, 2);
  // Kind 1 makes an int field and kind 2 a string field, each numbered from 0 within its kind: {1,
  // 2, 1} becomes 1000, 2000, 1001.
  const std::uint8_t kinds[] = {1, 2, 1};
  ASSERT_TRUE(db.SetFieldKinds(0, kinds, 3, {4, 5, 6}));
  EXPECT_EQ(db.typeData[0].fieldCodes, (std::vector<std::int32_t>{1000, 2000, 1001}));
  for (std::int32_t r = 0; r < 2; ++r) {
    // Slot 0 keeps its old value, r * 10, so the 4 is not used. The new int slot 1 takes the third
    // value passed, 6, because that list goes by field.
    EXPECT_EQ(db.typeData[0].rows[r].ints, (std::vector<std::int32_t>{r * 10, 6})) << r;
    EXPECT_EQ(db.typeData[0].rows[r].strings, std::vector<std::string>{""}) << r;
  }
  const DatabaseTypeDef& def = db.typeDefs[0];
  EXPECT_EQ(def.fieldNames, (std::vector<std::string>{"f0", "", ""}));
  EXPECT_EQ(def.fieldDefaults, (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(def.fieldTexts.size(), 3u);
  EXPECT_EQ(def.fieldTextLists.size(), 3u);
  EXPECT_EQ(def.fieldValueLists.size(), 3u);

  EXPECT_FALSE(db.SetFieldKinds(1, kinds, 3, {}));
  EXPECT_FALSE(db.SetFieldKinds(-1, kinds, 3, {}));
  std::vector<std::uint8_t> many(101, 1);
  EXPECT_FALSE(db.SetFieldKinds(0, many.data(), 101, {}));
}

TEST_F(DatabaseTest, DataNamesFollowTheirModes) {
  Game_Database system(DatabaseKind_System), user(DatabaseKind_User), variable(DatabaseKind_Variable);
  for (Game_Database* db : {&system, &user, &variable}) {
    db->systemDb = &system;
    db->userDb = &user;
    db->variableDb = &variable;
  }
  for (int t = 0; t < 6; ++t) AddType(user, {2000, 1000}, 4);
  for (int t = 0; t < 3; ++t) AddType(system, {2000}, 2);
  system.typeDefs[2].dataNames = {"sysA", "sysB"};
  user.typeDefs[1].dataNames = {"one0", "one1", "one2", "one3"};
  user.typeData[0].dataNameMode = 1;            // the row's first string
  user.typeData[2].dataNameMode = 2;            // type 1's names
  user.typeData[3].dataNameMode = 2;
  user.typeData[4].dataNameMode = 10000 + 2;    // system type 2
  user.typeData[5].dataNameMode = 777;          // no rule: empty

  // The mode picks the source of a name: 0 the type's own list, 1 the row's first string, 2 the
  // nearest lower type not itself in mode 2, 10000 + n system type n, 20000 + n user type n. The
  // row number is kept on the way, so row 1 of type 4 reads entry 1 of system type 2, "sysB".
  EXPECT_EQ(user.GetDataName(0, 2, 0), "r2s0");
  EXPECT_EQ(user.GetDataName(1, 3, 0), "one3");
  EXPECT_EQ(user.GetDataName(3, 1, 0), "one1");  // over type 2, also mode 2
  EXPECT_EQ(user.GetDataName(4, 1, 0), "sysB");
  EXPECT_EQ(user.GetDataName(4, 2, 0), "X NoData");  // beyond the target's names
  EXPECT_EQ(user.GetDataName(5, 0, 0), "");
  EXPECT_EQ(user.GetDataName(1, 4, 0), "X NoData");
  EXPECT_EQ(user.GetDataName(6, 0, 0), "X NoData");
  EXPECT_EQ(user.GetDataName(1, -1, 0), "X NoData");

  // Mode 2 with nothing below that is not in mode 2.
  user.typeData[0].dataNameMode = 2;
  user.typeData[1].dataNameMode = 2;
  // Types 0 to 3 are now all in mode 2, so the search down from type 3 finds no list.
  EXPECT_EQ(user.GetDataName(3, 1, 0), "X NoData");

  // A type redirected to a type of the same mode; two types redirecting to
  // each other with different modes run into the depth limit.
  user.typeData[3].dataNameMode = 20000 + 3;
  EXPECT_EQ(user.GetDataName(3, 0, 0), "X NoData");
  user.typeData[3].dataNameMode = 20000 + 4;
  user.typeData[4].dataNameMode = 20000 + 3;
  EXPECT_EQ(user.GetDataName(3, 0, 0), "X LoopError");
  EXPECT_EQ(user.GetDataName(3, 0, 50), "X LoopError");  // 51 steps from depth 0

  // Mode 1 with a name list longer than the rows stays within the rows.
  user.typeData[0].dataNameMode = 1;
  user.typeDefs[0].dataNames.resize(10);
  // Row 8 lies within the 10 names but past the 4 rows, so the name count alone must not decide
  // whether a row's string may be read.
  EXPECT_EQ(user.GetDataName(0, 8, 0), "");
  // Without the database pointers a redirection gives an empty name.
  user.systemDb = nullptr;
  user.typeData[5].dataNameMode = 10000 + 2;
  EXPECT_EQ(user.GetDataName(5, 0, 0), "");

  EXPECT_EQ(user.GetTypeName(1), "type1");
  EXPECT_EQ(user.GetTypeName(6), "X NoData");
  EXPECT_EQ(user.GetFieldName(1, 1), "f1");
  EXPECT_EQ(user.GetFieldName(1, 2), "X NoData");
  EXPECT_EQ(user.GetFieldName(-1, 0), "X NoData");
}

TEST_F(DatabaseTest, EnsureDataCountGrowsWithDefaultsAndShrinksWithNames) {
  Game_Database db;
  AddMixedType(db, 3);
  db.EnsureDataCount(0, 5);
  ASSERT_EQ(db.GetDataCount(0), 5);
  EXPECT_EQ(db.typeData[0].rows[2].ints, (std::vector<std::int32_t>{20, 21}));
  for (int r = 3; r < 5; ++r) {
    EXPECT_EQ(db.typeData[0].rows[r].ints, (std::vector<std::int32_t>{5, -3})) << r;
    EXPECT_EQ(db.typeData[0].rows[r].strings, std::vector<std::string>{""}) << r;
  }
  EXPECT_EQ(db.typeDefs[0].dataNames, (std::vector<std::string>{"n0", "n1", "n2", "", ""}));

  db.EnsureDataCount(0, 1);
  EXPECT_EQ(db.GetDataCount(0), 1);
  EXPECT_EQ(db.typeDefs[0].dataNames, std::vector<std::string>{"n0"});
  EXPECT_EQ(db.typeData[0].rows[0].ints, (std::vector<std::int32_t>{0, 1}));

  // Rows that lack slots are padded to the type's slot counts.
  db.typeData[0].rows[0].ints.clear();
  // Padding uses 0, not the defaults 5 and -3, which go into newly added rows. The row count stays
  // at 1, so this call shows that existing rows are padded even when nothing grows.
  db.EnsureDataCount(0, 1);
  EXPECT_EQ(db.typeData[0].rows[0].ints, (std::vector<std::int32_t>{0, 0}));

  // Growing adds one empty name per new row to whatever names there are.
  db.typeDefs[0].dataNames = {"a", "b", "c"};
  db.EnsureDataCount(0, 2);
  EXPECT_EQ(db.typeDefs[0].dataNames, (std::vector<std::string>{"a", "b", "c", ""}));

  db.EnsureDataCount(0, 1);
  const std::vector<std::string> before = Cells(db);
  db.EnsureDataCount(3, 4);
  db.EnsureDataCount(0, -1);
  db.EnsureDataCount(-2, 1);
  EXPECT_EQ(Cells(db), before);
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  EXPECT_EQ(ReportLines(0), (std::vector<std::string>{
                                "Type 3 cannot be located in this DB. Confirm this is the correct DB.",
                                FormatErrorPosition(), ""}));
}

TEST_F(DatabaseTest, InsertRowsIntoTheVariableDatabase) {
  Game_Database& db = VariableDatabase;
  AddMixedType(db, 5);
  // Rows 2 to 4 are new and hold defaults, while the old rows 2, 3 and 4 move up by the count to
  // 5, 6 and 7. Row 5 therefore carries the string "r2s0".
  ASSERT_TRUE(InsertVariableDbData(0, 2, 3));
  ASSERT_EQ(db.GetDataCount(0), 8);
  for (int r = 2; r < 5; ++r) {
    EXPECT_EQ(db.typeData[0].rows[r].ints, (std::vector<std::int32_t>{5, -3})) << r;
    EXPECT_EQ(db.typeData[0].rows[r].strings, std::vector<std::string>{""}) << r;
  }
  for (int r = 5; r < 8; ++r)
    EXPECT_EQ(db.GetCellString(0, r, 1), "r" + std::to_string(r - 3) + "s0") << r;
  // The names are not moved by an insertion.
  EXPECT_EQ(db.typeDefs[0].dataNames.size(), 5u);

  // Inserting behind the last row grows the type first.
  Game_Database other;
  AddMixedType(other, 5);
  // Row 8 is past the 5 rows, so the type first grows to 8 rows, with a name for each, and then
  // takes 2 more. That makes 10 rows but 8 names, as the insertion itself adds no names.
  ASSERT_TRUE(other.InsertData(0, 8, 2));
  EXPECT_EQ(other.GetDataCount(0), 10);
  EXPECT_EQ(other.typeDefs[0].dataNames.size(), 8u);

  struct Case {
    const char* name;
    std::int32_t rows, type, at, count;
    bool ok;
  };
  // The limit of 10000 applies to the final row count: 9998 + 2 passes, 9999 + 2 does not.
  // Inserting at row 9999 includes the rows needed to reach it, 9999 + 1 = 10000, and just fits.
  const Case cases[] = {
      {"up to the limit", 9998, 0, 0, 2, true},
      {"one beyond the limit", 9999, 0, 0, 2, false},
      {"growing to a far row passes the limit", 5, 0, 20000, 1, false},
      {"growing to the limit", 5, 0, 9999, 1, true},
      {"negative count", 5, 0, 0, -1, false},
      {"negative row", 5, 0, -1, 1, false},
      {"missing type", 5, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Database limits;
    AddMixedType(limits, c.rows);
    EXPECT_EQ(limits.InsertData(c.type, c.at, c.count), c.ok);
    EXPECT_LE(limits.GetDataCount(0), 10000);
    // A refused insertion must not leave the growing step behind: after the attempt at row 20000
    // the type still has its 5 rows.
    if (!c.ok) {
      EXPECT_EQ(limits.GetDataCount(0), c.rows);
    }
  }
}

// Resets one row in place. Whether a bad address is reported depends on the side it misses: a type
// past the end and a negative row are reported, while a row past the end and a negative type are
// passed over in silence.
TEST_F(DatabaseTest, InitializeRowToItsDefaults) {
  Game_Database& db = VariableDatabase;
  AddMixedType(db, 3);
  InitializeDatabaseData(0, 1);
  EXPECT_EQ(db.typeData[0].rows[1].ints, (std::vector<std::int32_t>{5, -3}));
  EXPECT_EQ(db.typeData[0].rows[1].strings, std::vector<std::string>{""});
  EXPECT_EQ(db.GetCellInt(0, 0, 0), 0);  // other rows stay
  EXPECT_TRUE(ErrorReport_Entries().empty());

  const std::vector<std::string> before = Cells(db);
  InitializeDatabaseData(0, 3);   // no such row: nothing, no report
  InitializeDatabaseData(-1, 0);  // negative type: nothing, no report
  EXPECT_TRUE(ErrorReport_Entries().empty());
  InitializeDatabaseData(4, 0);
  InitializeDatabaseData(0, -2);
  // A bad type does not stop the check of the row, so this one call adds two reports, which makes
  // 1 + 1 + 2 = 4 in total.
  InitializeDatabaseData(4, -2);  // both reported
  EXPECT_EQ(Cells(db), before);
  ASSERT_EQ(ErrorReport_Entries().size(), 4u);
  EXPECT_EQ(ReportLines(0)[0], "DB Initialization: Cannot find initialized Type Number 4");
  EXPECT_EQ(ReportLines(1)[0], "DB Initialization: Cannot initialized Data Number -2");
}

}  // namespace
