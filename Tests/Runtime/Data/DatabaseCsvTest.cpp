#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "Support/GameFolderFixture.h"

using namespace GameRuntime;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class DatabaseCsvTest : public DatabaseTestBase {
 protected:
  // One int field and one string field.
  static Game_Database IntAndString(std::int32_t rows) {
    Game_Database db(DatabaseKind_User);
    AddType(db, {1000, 2000}, rows);
    return db;
  }
};

// Bytes worked out by hand from the file layout.
TEST_F(DatabaseCsvTest, ExportBytesPinnedByHand) {
  Game_Database db = IntAndString(2);
  db.typeDefs[0].fieldNames = {"Hp", "Name"};
  for (int r = 0; r < 2; ++r) {
    db.SetCellInt(0, r, 0, 7);
    db.SetCellString(0, r, 1, "x");
  }
  const std::string expected =
      "\xEF\xBB\xBF\x22Hp\x22\x2C\x22Name\x22\x2C\x0D\x0A"
      "\x37\x2C\x22\x78\x22\x2C\x0D\x0A"
      "\x37\x2C\x22\x78\x22\x2C\x0D\x0A";
  EXPECT_EQ(FormatDatabaseCsv(db, 0, 0, 2), expected);

  // A field without a slot writes an empty cell, so that every column
  // stands under its field's name; a definition short of names gives empty
  // ones; a quote inside a text is doubled.
  db.typeData[0].fieldCodes = {1000, 3000, 2000};
  db.typeDefs[0].fieldNames = {"Hp"};
  db.SetCellString(0, 0, 2, "a\"b");
  EXPECT_EQ(FormatDatabaseCsv(db, 0, 0, 1), kBom + "\"Hp\",\"\",\"\",\r\n7,,\"a\"\"b\",\r\n");
}

TEST_F(DatabaseCsvTest, ExportOfMissingRowsReportsThem) {
  Game_Database db = IntAndString(1);
  const std::string text = FormatDatabaseCsv(db, 0, 0, 2);
  const std::string tail = "\"r0s0\",\r\n0,\"<<ERROR>>\",\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(ErrorReport_Entries().size(), 2u);
  EXPECT_EQ(DatabaseAccessErrorFlag, 1);
}

TEST_F(DatabaseCsvTest, ImportBytesPinnedByHand) {
  Game_Database db = IntAndString(3);
  const std::string file = kBom + "ignored,header\r\n" + std::string("\x31\x2C\x22\x61\x22\x22\x62\x22\x2C\x0D\x0A");
  EXPECT_EQ(ParseDatabaseCsv(db, file, 0, 1, 5, true), 1);
  EXPECT_EQ(db.GetCellInt(0, 1, 0), 1);
  EXPECT_EQ(db.GetCellString(0, 1, 1), "a\"b");
  EXPECT_EQ(db.GetCellString(0, 0, 1), "r0s0");
  EXPECT_EQ(db.GetCellString(0, 2, 1), "r2s0");
}

// The rows counted and the cells written for each shape of input. The
// counting pass (no writes) gives the same count as the writing pass.
TEST_F(DatabaseCsvTest, ImportParsesEveryShape) {
  struct Case {
    const char* name;
    std::string body;  // after the header line
    std::int32_t maxRows;
    std::int32_t rows;
    std::vector<std::int32_t> ints;     // rows 0.. of field 0
    std::vector<std::string> strings;   // rows 0.. of field 1
  };
  const Case cases[] = {
      {"two rows", "1,\"a\",\r\n2,\"b\",\r\n", 10, 2, {1, 2, 20}, {"a", "b", "r2s0"}},
      {"an empty line inside counts and writes nothing", "1,\"a\",\r\n\r\n3,c\r\n", 10, 3, {1, 10, 3}, {"a", "r1s0", "c"}},
      {"last field without a line end counts", "1,\"a\",\r\n2,b", 10, 2, {1, 2, 20}, {"a", "b", "r2s0"}},
      {"last int without a line end counts", "1,\"a\",\r\n5", 10, 2, {1, 5, 20}, {"a", "r1s0", "r2s0"}},
      {"quoted line break becomes CR LF", "1,\"a\nb\",\n", 10, 1, {1, 10, 20}, {"a\r\nb", "r1s0", "r2s0"}},
      {"quoted comma", "1,\"a,b\",\n", 10, 1, {1, 10, 20}, {"a,b", "r1s0", "r2s0"}},
      {"stops after maxRows", "1,a\n2,b\n3,c\n", 2, 2, {1, 2, 20}, {"a", "b", "r2s0"}},
      {"cells beyond the fields are ignored", "1,a,9,9,9\n", 10, 1, {1, 10, 20}, {"a", "r1s0", "r2s0"}},
      {"empty cell after a trailing comma is not stored", "1,\n", 10, 1, {1, 10, 20}, {"r0s0", "r1s0", "r2s0"}},
      {"empty unquoted cell writes 0 and empty", ",,\n", 10, 1, {0, 10, 20}, {"", "r1s0", "r2s0"}},
      {"text after a closing quote is dropped", "1,\"a\"xyz,\n", 10, 1, {1, 10, 20}, {"a", "r1s0", "r2s0"}},
      {"atoi-style numbers", " -12abc,x\n99999999999,y\n", 10, 2, {-12, 2147483647, 20}, {"x", "y", "r2s0"}},
      {"control runs are copied whole", "1,\x01\x03\x05\",\n", 10, 1, {1, 10, 20}, {"\x01\x03\x05\"", "r1s0", "r2s0"}},
      {"a control run with a high length byte ends at the text's end", "1,\x01\xF0", 10, 1, {1, 10, 20}, {"\x01\xF0", "r1s0", "r2s0"}},
      {"rows beyond the type are not written", "1,a\n2,b\n3,c\n4,d\n", 10, 4, {1, 2, 3}, {"a", "b", "c"}},
      {"text ends at a zero byte", std::string("1,a\n2,b\0\n3,c\n", 13), 10, 2, {1, 2, 20}, {"a", "b", "r2s0"}},
      {"no header line end: nothing", "", 10, 0, {0, 10, 20}, {"r0s0", "r1s0", "r2s0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = std::string(c.name) == "no header line end: nothing" ? "header" : "h\r\n";
    const std::string file = kBom + header + c.body;
    Game_Database counted = IntAndString(3);
    EXPECT_EQ(ParseDatabaseCsv(counted, file, 0, 0, c.maxRows, false), c.rows);
    EXPECT_EQ(Cells(counted), Cells(IntAndString(3)));
    Game_Database db = IntAndString(3);
    EXPECT_EQ(ParseDatabaseCsv(db, file, 0, 0, c.maxRows, true), c.rows);
    for (std::size_t r = 0; r < 3; ++r) {
      EXPECT_EQ(db.typeData[0].rows[r].ints[0], c.ints[r]) << r;
      EXPECT_EQ(db.typeData[0].rows[r].strings[0], c.strings[r]) << r;
    }
  }
}

TEST_F(DatabaseCsvTest, ImportWithoutByteOrderMark) {
  // Well-formed UTF-8 is taken as it is; anything else is in the game's
  // code page (932 here).
  Game_Database db = IntAndString(1);
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n1,\"\xE3\x81\x82\"\n", 0, 0, 5, true), 1);
  EXPECT_EQ(db.GetCellString(0, 0, 1), "\xE3\x81\x82");
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n1,\"\x82\xA0\"\n", 0, 0, 5, true), 1);
  EXPECT_EQ(db.GetCellString(0, 0, 1), "\xE3\x81\x82");
}

TEST_F(DatabaseCsvTest, ExportThenImportGivesTheSameCells) {
  const std::vector<std::string> texts = {
      "", "plain", "comma, inside", "\"quoted\"", "a\"\"b", "line\r\nbreak", "\r\n", ",\",\"",
      "日本語のテキスト、「引用」", "\x01\x03\x05" "A control run", "trailing space ", "tab\tx",
      // Runs whose code or argument byte is a quote character: the sharp
      // image's opening run, and a colour whose base-64 digit is 20.
      "\x01\x02\x22" "pic.png]after", "\x01\x03\x02\x22" "red\"", "\x01\x02\x22"};
  const std::vector<std::int32_t> ints = {0, -1, 2147483647, -2147483647 - 1, 42};
  // The fields in the order of their slots, and with fields that have no
  // slot before, between and after them: a column stands for each field.
  const std::vector<std::int32_t> layouts[] = {{2000, 1000, 2001, 1001}, {3000, 2000, 1000, 0, 2001, 1001, 5000}};
  for (const std::vector<std::int32_t>& codes : layouts) {
    SCOPED_TRACE(codes.size());
    std::vector<std::int32_t> fields;  // the fields of the four slots
    for (std::size_t f = 0; f < codes.size(); ++f)
      if (codes[f] / 1000 == 1 || codes[f] / 1000 == 2) fields.push_back(static_cast<std::int32_t>(f));
    Game_Database source(DatabaseKind_User);
    AddType(source, codes, static_cast<std::int32_t>(texts.size()));
    for (std::size_t r = 0; r < texts.size(); ++r) {
      const auto row = static_cast<std::int32_t>(r);
      source.SetCellString(0, row, fields[0], texts[r]);
      source.SetCellString(0, row, fields[2], texts[texts.size() - 1 - r]);
      source.SetCellInt(0, row, fields[1], ints[r % ints.size()]);
      source.SetCellInt(0, row, fields[3], ints[(r + 2) % ints.size()]);
    }
    const std::string csv = FormatDatabaseCsv(source, 0, 0, source.GetDataCount(0));
    Game_Database target(DatabaseKind_User);
    AddType(target, codes, static_cast<std::int32_t>(texts.size()));
    EXPECT_EQ(ParseDatabaseCsv(target, csv, 0, 0, 10000, true), source.GetDataCount(0));
    EXPECT_EQ(Cells(target), Cells(source));
    EXPECT_TRUE(ErrorReport_Entries().empty());
  }
}

// The one change a text takes through an export and its import: a line
// break comes back as CR LF, the import's line break inside quotes, so a
// lone LF gains its CR and a lone CR is dropped (a CR LF and the bytes of a
// control run stay as they are).
TEST_F(DatabaseCsvTest, ExportedLineBreaksComeBackAsCrLf) {
  const std::string texts[][2] = {{"a\nb", "a\r\nb"}, {"a\rb", "ab"}, {"a\r\nb", "a\r\nb"},
                                  {"\x01\x03\x0A\x0Dz", "\x01\x03\x0A\x0Dz"}};
  for (const auto& [stored, back] : texts) {
    Game_Database source = IntAndString(1);
    source.SetCellString(0, 0, 1, stored);
    Game_Database target = IntAndString(1);
    EXPECT_EQ(ParseDatabaseCsv(target, FormatDatabaseCsv(source, 0, 0, 1), 0, 0, 5, true), 1);
    EXPECT_EQ(target.GetCellString(0, 0, 1), back);
  }
}

TEST_F(DatabaseCsvTest, FilesResolveInsideTheGameFolder) {
  testsupport::GameFolderFixture folder;
  g_Shell.exeFolder = ShellFolder(folder.WindowsPath());
  folder.MakeFolder("Csv");
  Game_Database db = IntAndString(2);
  ASSERT_TRUE(ExportDatabaseCsv(db, "Csv/out.csv", 0, 0, 2));
  EXPECT_EQ(folder.ReadFile("Csv/out.csv"), FormatDatabaseCsv(db, 0, 0, 2));

  Game_Database target = IntAndString(2);
  target.SetCellString(0, 1, 1, "changed");
  EXPECT_EQ(target.ImportCsv("csv\\OUT.csv", 0, 0, 10, false), 2);
  EXPECT_EQ(target.GetCellString(0, 1, 1), "changed");
  EXPECT_EQ(target.ImportCsv("Csv/out.csv", 0, 0, 10, true), 2);
  EXPECT_EQ(Cells(target), Cells(db));
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // Names that leave the game folder are refused and reported; nothing is
  // written or read.
  folder.WriteFile("Csv/keep.csv", "old");
  for (const std::string name : {"../outside.csv", "Csv/../Csv/keep.csv", "/tmp/abs.csv", "Z:\\tmp\\x.csv",
                                 "./Csv/keep.csv"}) {
    SCOPED_TRACE(name);
    ErrorReport_Reset();
    EXPECT_FALSE(ExportDatabaseCsv(db, name, 0, 0, 1));
    EXPECT_EQ(target.ImportCsv(name, 0, 0, 10, true), 0);
    ASSERT_EQ(ErrorReport_Entries().size(), 2u);
    EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
              "Error: files outside the game folder cannot be written or read ([./] cannot be used either)");
    EXPECT_EQ(ErrorReport_Entries()[0].lines[1], name);
  }
  EXPECT_EQ(folder.ReadFile("Csv/keep.csv"), "old");
  EXPECT_FALSE(folder.Exists("../outside.csv"));

  ErrorReport_Reset();
  EXPECT_EQ(target.ImportCsv("Csv/none.csv", 0, 0, 10, true), 0);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], "Read Error");
  EXPECT_EQ(ErrorReport_Entries()[0].lines[1], "Cannot find data file Csv/none.csv");
  // Missing folders on the way are made inside the game folder, and the
  // file lands in the innermost one, whichever separator the name uses.
  for (const std::string name : {"New/Sub/out.csv", "Back\\Slash\\out.csv"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ExportDatabaseCsv(db, name, 0, 0, 1));
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    EXPECT_EQ(folder.ReadFile(slashed), FormatDatabaseCsv(db, 0, 0, 1));
  }
}

}  // namespace
