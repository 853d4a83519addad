// The database commands against a small database: cell writes and reads
// with their operators, names and counts, the whole-type reset, the row
// commands and the checks of the comma-separated exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/GameMain.h"
#include "Support/CommandListBuilder.h"
#include "Support/GameFolderFixture.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }
constexpr std::int32_t kText = 3000001;

// Option words: operator, selector, direction, mode.
std::int32_t Options(std::int32_t op, std::int32_t selector, std::int32_t direction, std::int32_t mode = 0) {
  return mode | (op << 4) | (selector << 8) | (direction << 12);
}

class DatabaseCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({20, 0});
    // System type 1 with 15 rows, ten of them added by loading.
    SystemDatabase.typeData[1].rows.resize(15);
    // Variable type 0: ints 0 and 1 and a text; user type 0: two ints.
    AddType(VariableDatabase, {1000, 1001, 2000}, 3, {7, 8});
    AddType(UserDatabase, {1000, 1001}, 2);
    ResetLiveVariables();
  }

  static void Run(std::int32_t code, std::vector<std::int32_t> args, std::vector<std::string> strings = {}) {
    Game_Interpreter interpreter;
    interpreter.StartOwnList(CommandListBuilder().Add(code, std::move(args), std::move(strings)).Build(), -1, -1);
    InterpreterStepCount = 0;
    interpreter.Run();
  }
  static std::int32_t V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }
  static std::int32_t& Cell(Game_Database& db, std::int32_t data, std::int32_t slot) {
    return db.typeData[0].rows[static_cast<std::size_t>(data)].ints[static_cast<std::size_t>(slot)];
  }
};

// Writes combine the cell with the variable; a divisor of 0 counts as 1.
TEST_F(DatabaseCommandTest, WritesCombineTheCellWithTheVariable) {
  struct WriteCase {
    const char* name;
    std::int32_t op, selector, value, expected;
  };
  const std::vector<WriteCase> cases = {
      {"add 5 to 3", 1, 0, 5, 8},
      {"remainder by 0 leaves 0", 5, 0, 0, 0},
      {"division by 0 leaves the cell", 4, 0, 0, 3},
      {"the smaller of both", 7, 0, -4, -4},
      {"an operator without a meaning writes nothing", 9, 0, 5, 3},
      {"selector 2 writes the user database", 0, 2, 9, 9},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Database& db = c.selector == 2 ? UserDatabase : VariableDatabase;
    Cell(db, 1, 0) = 3;
    Store().SetIntValue(Var(1), c.value);
    Run(250, {0, 1, 0, Options(c.op, c.selector, 0), Var(1)});
    EXPECT_EQ(Cell(db, 1, 0), c.expected);
  }
  EXPECT_EQ(Reports(), 0u);

  // Texts: mode 2 writes the command's text, the append operator adds to it.
  Run(250, {0, 0, 2, Options(0, 0, 0, 2), 0}, {"ab"});
  Run(250, {0, 0, 2, Options(1, 0, 0, 2), 0}, {"cd"});
  EXPECT_EQ(VariableDatabase.typeData[0].rows[0].strings[0], "abcd");
  // A text into an int cell is refused and reported.
  Store().SetStringValue(kText, nullptr, "x");
  Run(250, {0, 1, 0, Options(0, 0, 0), kText});
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(Cell(VariableDatabase, 1, 0), 3);
}

// A write reads the cell first whatever its operator: a row or field of
// the user database that is not there is reported by the read and again
// after the command (a missing field by the write too), and a plain write
// still creates the row.
TEST_F(DatabaseCommandTest, WritesReadTheCellFirst) {
  struct Case {
    const char* what;
    std::int32_t op, data, field;
    std::size_t reports;
  } const cases[] = {
      {"plain write, missing row", 0, 5, 0, 2},
      {"added write, missing row", 1, 6, 0, 2},
      {"plain write, missing field", 0, 1, 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = Reports();
    Store().SetIntValue(Var(1), 9);
    Run(250, {0, c.data, c.field, Options(c.op, 2, 0), Var(1)});
    ASSERT_EQ(Reports(), before + c.reports);
    EXPECT_EQ(LastReport().lines[0].rfind("Ev-1 Common-1 Line", 0), 0u) << LastReport().lines[0];
    EXPECT_EQ(DatabaseAccessErrorFlag, 0);
  }
  // The plain write created the row it wrote.
  EXPECT_EQ(Cell(UserDatabase, 5, 0), 9);
}

// A number past its place in the cell's VariableId (type 100, data 10,000,
// field 100) would name another cell: it is refused with the report of
// that number, and no cell changes.
TEST_F(DatabaseCommandTest, NumbersPastTheirPlaceInTheCellIdAreRefused) {
  AddType(VariableDatabase, {1000}, 1);  // type 1, row 0 holds 0
  VariableDatabase.typeData[0].rows.resize(3);
  struct Case {
    const char* what;
    std::int32_t selector, type, data, field;
    const char* number;  // the number the report shows
  } const cases[] = {
      {"data 10,000", 0, 0, 10000, 0, "10000"},
      {"field 100", 0, 0, 1, 100, "100"},
      {"user type 100", 2, 100, 0, 0, "100"},
  };
  for (const Case& c : cases) {
    for (std::int32_t direction : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (direction == 0 ? ", write" : ", read"));
      Store().SetIntValue(Var(1), 77);
      Cell(VariableDatabase, 2, 0) = 20;
      VariableDatabase.typeData[1].rows[0].ints[0] = 0;
      const std::size_t before = Reports();
      Run(250, {c.type, c.data, c.field, Options(0, c.selector, direction), Var(1)});
      ASSERT_EQ(Reports(), before + 1);
      const std::string shown = LastReport().lines[0] + "|" + LastReport().lines[1];
      EXPECT_NE(shown.find(c.number), std::string::npos) << shown;
      EXPECT_EQ(V(1), 77);
      EXPECT_EQ(Cell(VariableDatabase, 2, 0), 20);
      EXPECT_EQ(VariableDatabase.typeData[1].rows[0].ints[0], 0);
      EXPECT_EQ(VariableDatabase.GetDataCount(0), 3);
    }
  }
  // The last numbers inside their places still reach their cells.
  Store().SetIntValue(Var(1), 5);
  std::vector<std::int32_t> hundredInts(100);
  std::iota(hundredInts.begin(), hundredInts.end(), 1000);
  AddType(VariableDatabase, hundredInts, 1);  // type 2: int fields 0-99
  Run(250, {2, 0, 99, Options(0, 0, 0), Var(1)});
  EXPECT_EQ(VariableDatabase.typeData[2].rows[0].ints[99], 5);
  Run(250, {1, 9999, 0, Options(0, 0, 0), Var(1)});
  EXPECT_EQ(VariableDatabase.GetDataCount(1), 10000);
}

TEST_F(DatabaseCommandTest, ReadsNamesAndCounts) {
  // A cell: mode 2 reads into the variable as mode 0 does; modes above 2
  // read nothing.
  Cell(VariableDatabase, 1, 0) = 6;
  for (const auto& [mode, expected] : {std::pair{0, 6}, {2, 6}, {3, -1}}) {
    SCOPED_TRACE(mode);
    Store().SetIntValue(Var(5), -1);
    Run(250, {0, 1, 0, Options(0, 0, 1, mode), Var(5)});
    EXPECT_EQ(V(5), expected);
  }
  Run(250, {0, 2, 1, Options(1, 0, 1), Var(2)});
  EXPECT_EQ(V(2), 21);
  // Data counts of system types 1-3 leave out the ten rows loading adds.
  Run(250, {1, -1, 0, Options(0, 1, 1), Var(3)});
  EXPECT_EQ(V(3), 5);
  Run(250, {0, 0, -1, Options(0, 0, 1), Var(4)});
  EXPECT_EQ(V(4), 3);
  // "\d[n]" in a field name counts from the field's own number.
  VariableDatabase.typeDefs[0].fieldNames = {"a", "Item\\d[1]", "x\\d[y"};
  Run(250, {0, -3, 1, Options(0, 0, 1), kText});
  EXPECT_EQ(Store().GetStringValue(kText), "Item2");
  Run(250, {0, -3, 2, Options(0, 0, 1), kText});
  EXPECT_EQ(Store().GetStringValue(kText), "x[y");
  // A number past the int32 range stops at the limit, and the field's
  // number is added to it without wrapping.
  VariableDatabase.typeDefs[0].fieldNames[1] = "Item\\d[99999999999]";
  Run(250, {0, -3, 1, Options(0, 0, 1), kText});
  EXPECT_EQ(Store().GetStringValue(kText), "Item2147483648");
  EXPECT_EQ(Reports(), 0u);
  // A count of a type that does not exist is reported.
  Run(250, {7, -1, 0, Options(0, 0, 1), Var(4)});
  EXPECT_EQ(Reports(), 1u);
}

TEST_F(DatabaseCommandTest, NamesThatAreNotThereAreReported) {
  LinkDatabases();
  Run(250, {0, 0, 0, Options(0, 0, 1) | 0x10000, Var(1)}, {"", "no such type", "", ""});
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[1], "no such type");
  Run(250, {0, 0, 0, Options(0, 0, 1) | 0x20000, Var(1)}, {"", "", "no such row", ""});
  ASSERT_EQ(Reports(), 2u);
  EXPECT_EQ(LastReport().lines[1], "no such row");
  // A name that is there is used: data name "n2".
  Run(250, {0, 0, 1, Options(0, 0, 1) | 0x20000, Var(1)}, {"", "", "n2", ""});
  EXPECT_EQ(V(1), 21);
  EXPECT_EQ(Reports(), 2u);
}

// Raw data -2 puts the type back to its loaded rows with their defaults.
TEST_F(DatabaseCommandTest, ResetReturnsATypeToItsLoadedShape) {
  VariableDbShape.types.resize(1);
  VariableDbShape.types[0].rowCount = 3;
  ASSERT_TRUE(InsertVariableDbData(0, 1, 4));
  Cell(VariableDatabase, 0, 0) = 99;
  Run(250, {0, -2, 0, Options(0, 0, 0), Var(1)});
  ASSERT_EQ(VariableDatabase.GetDataCount(0), 3);
  EXPECT_EQ(Cell(VariableDatabase, 0, 0), 7);
  EXPECT_EQ(Cell(VariableDatabase, 2, 1), 8);
}

TEST_F(DatabaseCommandTest, RowCommands) {
  // Inserting 5 rows into a type of 9,998 inserts only 2.
  VariableDatabase.EnsureDataCount(0, 9998);
  Run(252, {0, 0, 0, Options(0, 0, 0), 5});
  EXPECT_EQ(VariableDatabase.GetDataCount(0), 10000);

  // Removing 10 rows at 8 of 12 removes rows 8-11.
  VariableDatabase.EnsureDataCount(0, 12);
  for (std::int32_t row = 0; row < 12; ++row) Cell(VariableDatabase, row, 0) = row;
  VariableDatabase.typeDefs[0].dataNames.clear();
  for (std::int32_t row = 0; row < 12; ++row) VariableDatabase.typeDefs[0].dataNames.push_back("d" + std::to_string(row));
  LinkDatabases();
  Run(252, {0, 8, 0, Options(0, 0, 1), 10});
  EXPECT_EQ(VariableDatabase.GetDataCount(0), 8);
  EXPECT_EQ(Cell(VariableDatabase, 7, 0), 7);
  EXPECT_EQ(DatabaseNameIndexes[0].dataNames[0]["d9"], -1);

  // Copying row 2 to row 10 makes the rows up to it.
  Run(252, {0, 10, 0, Options(0, 0, 2), 2});
  ASSERT_EQ(VariableDatabase.GetDataCount(0), 11);
  EXPECT_EQ(Cell(VariableDatabase, 10, 0), 2);
  // A source beyond the rows is refused with a report and changes nothing.
  Run(252, {0, 1, 0, Options(0, 0, 2), 50});
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(Cell(VariableDatabase, 1, 0), 1);
  // Other databases are refused.
  Run(252, {0, 0, 0, Options(0, 2, 0), 1});
  EXPECT_EQ(Reports(), 2u);
}

// An export with no rows left after clipping still writes the file, with
// the field names alone, so that no stale rows stay behind for a later
// import.
TEST_F(DatabaseCommandTest, AnExportClippedToNoRowsWritesTheFieldNames) {
  testsupport::GameFolderFixture folder;
  std::string root = WideToUtf8(folder.WindowsPath().c_str());
  std::replace(root.begin(), root.end(), '\\', '/');
  if (root.back() != '/') root += '/';
  g_Shell.exeFolder = root;
  folder.WriteFile("old.csv", "stale rows");
  VariableDatabase.typeDefs[0].fieldNames = {"a", "b", "c"};
  Run(251, {0, 3, 0, Options(0, 0, 1), 5}, {"old.csv"});  // from the row count
  Run(251, {0, 5, 0, Options(0, 0, 1), 5}, {"new.csv"});  // from beyond it
  const std::string header = "\xEF\xBB\xBF\"a\",\"b\",\"c\",\r\n";
  EXPECT_EQ(folder.ReadFile("old.csv"), header);
  EXPECT_EQ(folder.ReadFile("new.csv"), header);
  EXPECT_EQ(Reports(), 0u);
  g_Shell = ShellGlobals();
}

TEST_F(DatabaseCommandTest, CsvNamesOutsideTheGameFolderAreRefused) {
  Run(251, {0, 0, 0, Options(0, 0, 1), 5}, {"../out.csv"});
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[1], "../out.csv");
  // A row count of 0 does nothing, not even the name check.
  Run(251, {0, 0, 0, Options(0, 0, 1), 0}, {"../out.csv"});
  EXPECT_EQ(Reports(), 1u);
  // A selector without a database is reported.
  Run(251, {0, 0, 0, Options(0, 5, 1), 5}, {"out.csv"});
  EXPECT_EQ(Reports(), 2u);
}

}  // namespace
