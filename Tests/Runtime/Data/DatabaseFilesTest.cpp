/*
 * Builds game databases in memory, writes them to a temporary game folder and checks what the
 * loaders make of them: cell values, message boxes, error reports or the end of the program. Type
 * and Def describe records and names, the testsupport writers turn them into the bytes of a .dat
 * and a .project file, and Game_Database reads them back. The save tests add a third path, in
 * which a section written from or for VariableDatabase is read into another database and matched
 * to the current files. Much of this runs through globals such as g_Shell, VariableDatabase,
 * VariableDbShape and DatabaseNameIndexes, so files must be written before LoadDatabases, and
 * LoadDatabases must run before a save is read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/DatabaseWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::DataFileOptions;
using testsupport::DbDefSpec;
using testsupport::DbRecordLayout;
using testsupport::DbRowSpec;
using testsupport::DbTypeSpec;

// The range constructor keeps zero bytes, which these binary files are full of; building the
// string from a plain char pointer would stop at the first one.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A game folder whose data folder the loaders read.
class DatabaseFilesTest : public DatabaseTestBase {
 protected:
  // The base class is set up first, then the shell's two folders are pointed at the fixture.
  // Database base names such as "BasicData/DataBase" are resolved below the Data folder, which is
  // why WriteDb puts its files there.
  void SetUp() override {
    DatabaseTestBase::SetUp();
    g_Shell.exeFolder = ShellFolder(folder_.WindowsPath());
    g_Shell.dataFolderName = ShellFolder(folder_.WindowsPath("Data"));
  }

  // Both files are replaced together, so a test can call this again with the same base name and
  // load the new pair, with nothing left over from the previous one.
  void WriteDb(const char* base, const Bytes& contents, const Bytes& project) {
    folder_.WriteFile(std::string("Data/") + base + ".dat", AsText(contents));
    folder_.WriteFile(std::string("Data/") + base + ".project", AsText(project));
  }

  static DataFileOptions Plain() { return DataFileOptions{}; }

  // Definitions with names for every field and row, and the C1/C2 part.
  static DbDefSpec Def(const std::string& name, std::size_t fields, std::size_t rows,
                       std::vector<std::int32_t> defaults = {}) {
    // Names are made from the type name, the letter f or d and a number: Def("A", 3, 2) gives
    // fields Af0 to Af2 and rows Ad0 and Ad1. The field bytes, the text list and the value list
    // have fixed lengths whatever the field count, so tests can also see how fields beyond them
    // are filled.
    DbDefSpec def;
    def.name = name;
    for (std::size_t f = 0; f < fields; ++f) def.fieldNames.push_back(name + "f" + std::to_string(f));
    for (std::size_t r = 0; r < rows; ++r) def.dataNames.push_back(name + "d" + std::to_string(r));
    def.memo = "memo " + name;
    def.fieldBytes = {1, 2, 3};
    def.fieldTexts = std::vector<std::string>(fields, "text");
    def.fieldTextLists = {{"x", "y"}};
    def.fieldValueLists = {{4, 5, 6}};
    def.fieldDefaults = defaults;
    return def;
  }

  // A type of int and string fields in the given kinds (1, 2), rows filled
  // with row * 100 + field and "t<row>.<field>".
  static DbTypeSpec Type(const std::vector<int>& kinds, std::int32_t rows,
                         DbRecordLayout layout = DbRecordLayout::Short) {
    // Row contents follow from row and field number alone, so a test can work out an expected cell
    // without keeping the spec it was built from.
    DbTypeSpec type;
    type.layout = layout;
    std::int32_t ints = 0, strings = 0;
    // Int and string fields are numbered apart, because a row stores its ints and its strings in
    // separate lists. Kinds {1, 2, 1} give codes 1000, 2000 and 1001.
    for (int kind : kinds) type.codes.push_back(kind == 1 ? 1000 + ints++ : 2000 + strings++);
    for (std::int32_t r = 0; r < rows; ++r) {
      DbRowSpec row;
      // The value carries the field number, not the slot number. With kinds {1, 2, 1}, row 1
      // becomes ints 100 and 102 and the string "t1.1", so a reader that mixed up slots and fields
      // would show it.
      for (std::size_t f = 0; f < kinds.size(); ++f) {
        if (kinds[f] == 1) row.ints.push_back(r * 100 + static_cast<std::int32_t>(f));
        else row.strings.push_back("t" + std::to_string(r) + "." + std::to_string(f));
      }
      type.rows.push_back(row);
    }
    return type;
  }

  testsupport::GameFolderFixture folder_;
};

// ---- Writer --------------------------------------------------------------------------------

TEST_F(DatabaseFilesTest, WriterPinnedByHand) {
  // The other tests build their input with these writers, so a mistake shared by writer and loader
  // would go unseen. Bytes spelled out by hand tie the writer to the format itself.
  DbTypeSpec type;
  type.codes = {1000, 2000};
  type.rows = {DbRowSpec{{7}, {"a"}}};
  // After ten header bytes come the format byte, one type, two fields with codes 1000 (E8 03) and
  // 2000 (D0 07), one row, the int 7, and the text "a" with length 2, since the length counts the
  // closing zero. The trailer repeats the format byte.
  EXPECT_EQ(testsupport::DbContentsFile({type}, 0xC1, Plain()),
            (Bytes{0, 'V', 0xB2, 0, 'E', 'L', 'U', 'K', 'M', 0,
                   0xC1, 1, 0, 0, 0, 2, 0, 0, 0, 0xE8, 3, 0, 0, 0xD0, 7, 0, 0,
                   1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0xC1}));

  // The definitions start straight with the type count and carry no format byte of their own. Here
  // they end with the empty memo, stored as length 1 and a single zero, because format 0xC0 has
  // nothing after it.
  DbDefSpec def;
  def.name = "T";
  def.fieldNames = {"F"};
  EXPECT_EQ(testsupport::DbProjectFile({def}, 0xC0),
            (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 'T', 0, 1, 0, 0, 0, 2, 0, 0, 0, 'F', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));

  // The section starts with 0x6F and the type count. Each type then has its marker (-2 here) and
  // its mode ahead of the field count, although the spec asks for no special layout.
  DbTypeSpec saved;
  saved.mode = 3;
  saved.codes = {1000};
  saved.rows = {DbRowSpec{{-1}, {}}};
  EXPECT_EQ(testsupport::DbSaveSection({saved}),
            (Bytes{0x6F, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 0, 0, 0xE8, 3, 0, 0,
                   1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// ---- Contents and definition files ----------------------------------------------------------

// Every format byte, both text encodings, plain and scrambled bodies and the
// three record layouts.
TEST_F(DatabaseFilesTest, EveryFileVersionLoads) {
  struct Case {
    const char* name;
    std::uint8_t formatByte;
    bool utf8, scrambled;
    std::uint8_t seeds[3];
  };
  // In the last case the body is plain but one seed byte is set, which is enough to turn on the
  // sum check. The check byte made by the writer must therefore agree with the loader's sum.
  const Case cases[] = {
      {"oldest format, plain, code page", 0xC0, false, false, {0, 0, 0}},
      {"middle format, plain, UTF-8", 0xC1, true, false, {0, 0, 0}},
      {"newest format, scrambled, UTF-8", 0xC2, true, true, {3, 200, 9}},
      {"newest format, scrambled, code page", 0xC2, false, true, {0, 0, 77}},
      {"middle format, plain with seeds (checked)", 0xC1, true, false, {5, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A host made anew for each case keeps the message boxes of one case from being counted in the
    // next.
    testsupport::ScopedHeadlessHost host;
    // The same character in the encoding of the file under test. It is used as a cell and as a
    // type name, and both must come back as the same UTF-8 bytes whichever encoding was stored.
    const std::string hiragana = c.utf8 ? "\xE3\x81\x82" : "\x82\xA0";
    DbTypeSpec shortType = Type({1, 2, 1}, 2);
    shortType.rows[1].strings[0] = hiragana;
    DbTypeSpec markerType = Type({2}, 1, DbRecordLayout::MarkerOnly);
    // A marker other than -2 and a mode other than 0 show that both are taken from the file and
    // not filled in.
    DbTypeSpec extended = Type({1, 1}, 3, DbRecordLayout::Extended);
    extended.marker = -3;
    extended.mode = 1;
    DataFileOptions options;
    options.utf8 = c.utf8;
    options.scrambled = c.scrambled;
    for (int i = 0; i < 3; ++i) options.seeds[i] = c.seeds[i];
    std::vector<DbDefSpec> defs = {Def("A", 3, 2, {7, 0, 8}), Def("B", 1, 1), Def(hiragana, 2, 3, {1, 2})};
    // Contents and definitions are written for the same format byte. The definitions can't state
    // their format, so the loader goes by the contents file it has just read.
    WriteDb(kUserDatabaseBase, testsupport::DbContentsFile({shortType, markerType, extended}, c.formatByte, options),
            testsupport::DbProjectFile(defs, c.formatByte));

    Game_Database db(DatabaseKind_User);
    ASSERT_EQ(db.Load(kUserDatabaseBase), 1);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(DatabaseFormatByte, c.formatByte);
    ASSERT_EQ(db.TypeCount(), 3);
    ASSERT_EQ(db.typeDefs.size(), 3u);

    // The short layout stores neither marker nor mode, yet the type ends up with -2 and 0. The
    // marker-only layout gives -1, again with mode 0.
    EXPECT_EQ(db.typeData[0].fieldCodes, (std::vector<std::int32_t>{1000, 2000, 1001}));
    EXPECT_EQ(db.typeData[0].recordMarker, -2);
    EXPECT_EQ(db.typeData[0].dataNameMode, 0);
    EXPECT_EQ(db.typeData[1].recordMarker, -1);
    EXPECT_EQ(db.typeData[1].dataNameMode, 0);
    EXPECT_EQ(db.typeData[2].recordMarker, -3);
    EXPECT_EQ(db.typeData[2].dataNameMode, 1);

    // Row 1, field 2 is 1 * 100 + 2 = 102. It sits in the second int slot of the row, because
    // field 1 is a string.
    EXPECT_EQ(db.GetCellInt(0, 1, 2), 102);
    EXPECT_EQ(db.GetCellString(0, 0, 1), "t0.1");
    EXPECT_EQ(db.GetCellString(0, 1, 1), "\xE3\x81\x82");
    EXPECT_EQ(db.GetCellString(1, 0, 0), "t0.0");
    EXPECT_EQ(db.GetCellInt(2, 2, 1), 201);
    EXPECT_EQ(db.GetDataCount(2), 3);

    EXPECT_EQ(db.GetTypeName(2), "\xE3\x81\x82");
    EXPECT_EQ(db.GetFieldName(0, 2), "Af2");
    EXPECT_EQ(db.GetDataName(0, 1, 0), "Ad1");
    const DatabaseTypeDef& def = db.typeDefs[0];
    EXPECT_EQ(def.memo, "memo A");
    if (c.formatByte == 0xC0) {
      // The oldest definitions end after the memo: the rest stays as made.
      EXPECT_EQ(def.fieldDefaults, (std::vector<std::int32_t>{0, 0, 0}));
      // The list of field bytes has a fixed length of 100, whatever the number of fields.
      EXPECT_EQ(def.fieldBytes, Bytes(100, 0));
      EXPECT_EQ(def.fieldTexts, (std::vector<std::string>{"", "", ""}));
    } else {
      EXPECT_EQ(def.fieldDefaults, (std::vector<std::int32_t>{7, 0, 8}));
      // Def stores three bytes; the places behind them stay zero.
      EXPECT_EQ(Bytes(def.fieldBytes.begin(), def.fieldBytes.begin() + 4), (Bytes{1, 2, 3, 0}));
      EXPECT_EQ(def.fieldTexts, (std::vector<std::string>{"text", "text", "text"}));
      EXPECT_EQ(def.fieldTextLists[0], (std::vector<std::string>{"x", "y"}));
      // The file holds a text list for field 0 only, so field 2 has an empty list. The lists must
      // still cover the field count for this index to be valid.
      EXPECT_EQ(def.fieldTextLists[2], std::vector<std::string>{});
      EXPECT_EQ(def.fieldValueLists[0], (std::vector<std::int32_t>{4, 5, 6}));
    }
    EXPECT_TRUE(ErrorReport_Entries().empty());
  }
}

TEST_F(DatabaseFilesTest, FormatAndTrailerBytes) {
  testsupport::ScopedHeadlessHost host;
  const Bytes project = testsupport::DbProjectFile({Def("A", 2, 2)}, 0xC1);
  const std::vector<DbTypeSpec> types = {Type({1, 2}, 2)};

  // An unknown format byte: nothing is read and nothing is said.
  WriteDb(kUserDatabaseBase, testsupport::DbContentsFile(types, 0xC3, Plain()), project);
  // The same database object goes through all the loads below, so each check also shows that a
  // load is not disturbed by what an earlier one left behind.
  Game_Database db(DatabaseKind_User);
  EXPECT_EQ(db.Load(kUserDatabaseBase), 0);
  EXPECT_EQ(db.TypeCount(), 0);
  EXPECT_TRUE(host.MessageBoxes().empty());

  // A wrong trailer: a box, the records read, no definitions.
  Bytes body = testsupport::DbContentsBody(types, 0xC1, 0xC5);
  // The body starts with 0xC1 but ends with 0xC5. Records are read before the trailer is looked
  // at, so they stay in the database although Load returns 0, and a caller must not take a type
  // count above zero for success.
  WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(body, Plain()), project);
  EXPECT_EQ(db.Load(kUserDatabaseBase), 0);
  EXPECT_EQ(db.TypeCount(), 1);
  EXPECT_EQ(db.GetCellInt(0, 1, 0), 100);
  EXPECT_TRUE(db.typeDefs.empty());
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"MsgBox");
  EXPECT_EQ(host.MessageBoxes()[0].text, u"Database file \nBasicData/DataBase is corrupted ot an older version.");

  // Bytes after the trailer are not read, nor summed.
  body = testsupport::DbContentsBody(types, 0xC2, 0xC0);
  // The sum is taken before the two bytes are appended. Those would add 0xDE + 0xAD = 0x18B, a
  // change of 0x8B in a byte, so the check passes only if summing stops at the trailer. The
  // trailer 0xC0 also differs from the format byte 0xC2 and is still accepted.
  const std::uint8_t sum = testsupport::SumBytes(body, 0, body.size());
  body.insert(body.end(), {0xDE, 0xAD});
  DataFileOptions options;
  options.seeds[2] = 4;  // plain, but checked
  options.checkByteOverride = sum;
  WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(body, options), project);
  EXPECT_EQ(db.Load(kUserDatabaseBase), 1);
  EXPECT_EQ(db.GetCellString(0, 1, 1), "t1.1");

  // Without seed bytes a plain file is never checked.
  options.seeds[2] = 0;
  options.checkByteOverride = sum + 1;
  WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(body, options), project);
  EXPECT_EQ(db.Load(kUserDatabaseBase), 1);
  // Still the one box from the wrong trailer: neither of the last two loads added another.
  EXPECT_EQ(host.MessageBoxes().size(), 1u);
}

TEST_F(DatabaseFilesTest, FailedCheckAndMissingFilesEndTheProgram) {
  // With the fast style the child process is a plain fork, so it sees the folder and files made by
  // this test. A child started by running the program again would go through SetUp on its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  testsupport::ScopedHeadlessHost host;
  const Bytes project = testsupport::DbProjectFile({Def("A", 2, 2)}, 0xC1);
  DataFileOptions options;
  options.seeds[0] = 1;
  options.checkByteOverride = 0;  // the sum is not 0
  WriteDb(kUserDatabaseBase, testsupport::DbContentsFile({Type({1, 2}, 2)}, 0xC1, options), project);
  // The load runs in a child process, since it ends the program. What it does to the files on disk
  // remains visible here, which is how the next line can look for the renamed file.
  EXPECT_EXIT(Game_Database().Load(kUserDatabaseBase), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(folder_.Exists("Data/BasicData/DataBase.dat.broken"));

  // A checked file cut inside its records could never pass its check: it
  // goes the same way, after the database's own box.
  Bytes body = testsupport::DbContentsBody({Type({1, 2}, 2)}, 0xC1, 0xC1);
  // The last row ends with the text "t1.1", five bytes with its zero, and the trailer takes one
  // more. Cutting six bytes leaves the text's length of 5 with no text behind it.
  body.resize(body.size() - 6);
  options = DataFileOptions{};
  options.seeds[2] = 4;  // plain, but checked
  WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(body, options), project);
  EXPECT_EXIT(Game_Database().Load(kUserDatabaseBase), testing::ExitedWithCode(1), "");
  // The second refused file in the same folder is kept under a name with an x added, beside the
  // name used for the first.
  EXPECT_TRUE(folder_.Exists("Data/BasicData/DataBase.dat.brokenx"));
  // Unchecked, the same cut file is only reported.
  options.seeds[2] = 0;
  // Only the seed byte differs from the load above. Without it there is no sum to fail, so the
  // program goes on and Load just returns 0.
  WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(body, options), project);
  EXPECT_EQ(Game_Database().Load(kUserDatabaseBase), 0);
  EXPECT_FALSE(host.MessageBoxes().empty());

  // Unlike a damaged file, one that can't be found ends the program, and this holds for either
  // half of the pair: here both are absent, below only the .project file is.
  EXPECT_EXIT(Game_Database().Load("BasicData/None"), testing::ExitedWithCode(1), "");
  folder_.WriteFile("Data/BasicData/OnlyDat.dat",
                    AsText(testsupport::DbContentsFile({Type({1}, 1)}, 0xC1, Plain())));
  EXPECT_EXIT(Game_Database().Load("BasicData/OnlyDat"), testing::ExitedWithCode(1), "");
}

// A file cut anywhere is reported, and never read past its end (the
// sanitizers watch each load); any byte of the body changed to any of a few
// values loads or is reported, never read past either.
TEST_F(DatabaseFilesTest, EveryCutOrChangedByteIsHandled) {
  testsupport::ScopedHeadlessHost host;
  // The three types use the three record layouts, so the cuts and changes reach the marker and
  // mode fields as well as counts, codes and cells. With all seed bytes zero the damage gets to
  // the parser instead of being stopped by the sum check.
  const Bytes contents = testsupport::DbContentsFile(
      {Type({1, 2}, 2), Type({2}, 1, DbRecordLayout::Extended), Type({1}, 1, DbRecordLayout::MarkerOnly)}, 0xC2,
      Plain());
  const Bytes project = testsupport::DbProjectFile({Def("A", 2, 1), Def("B", 1, 1), Def("C", 1, 0)}, 0xC2);
  std::size_t boxes = 0;
  for (std::size_t size = 0; size < contents.size(); ++size) {
    SCOPED_TRACE(size);
    Bytes cut(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(size));
    // Spare capacity behind the last byte would belong to the same allocation and could hide a
    // read past the end from the address sanitizer.
    cut.shrink_to_fit();
    Game_Database db(DatabaseKind_User);
    EXPECT_EQ(db.LoadContents(kUserDatabaseBase, "DataBase.dat", cut), 0);
    // The host counts boxes over the whole test, so the running total proves exactly one box per
    // cut, the empty file included.
    EXPECT_EQ(host.MessageBoxes().size(), ++boxes);
  }
  for (std::size_t size = 0; size < project.size(); ++size) {
    SCOPED_TRACE(size);
    // A copy goes in, so the original bytes stay as they are for the later rounds.
    Bytes whole = contents;
    Game_Database db(DatabaseKind_User);
    ASSERT_EQ(db.LoadContents(kUserDatabaseBase, "DataBase.dat", whole), 1);
    Bytes cut(project.begin(), project.begin() + static_cast<std::ptrdiff_t>(size));
    cut.shrink_to_fit();
    EXPECT_EQ(db.LoadDefinitions(kUserDatabaseBase, cut), 0);
    EXPECT_EQ(host.MessageBoxes().size(), ++boxes);
    EXPECT_EQ(db.TypeCount(), 3);
    // The records stay usable when the definitions fail. A definition that was cut short doesn't
    // count as read, so there are fewer definitions than types, and code that indexes typeDefs by
    // type must allow for that.
    EXPECT_LT(db.typeDefs.size(), 3u);
  }
  EXPECT_EQ(host.MessageBoxes().back().text,
            u"Database file \nBasicData/DataBase.project is corrupted ot an older version.");

  // The header's seed bytes stay zero, so no change makes the sum check run.
  for (std::size_t at = 10; at < contents.size(); ++at) {
    // Zero, one, the two bytes around the sign bit and 0xFF turn counts and lengths into small,
    // huge or negative numbers, depending on which byte of the number is hit.
    for (std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes changed = contents;
      changed[at] = value;
      Game_Database db(DatabaseKind_User);
      if (db.LoadContents(kUserDatabaseBase, "DataBase.dat", changed) == 1) {
        Bytes changedProject = project;
        // The remainder wraps the position around the shorter definitions file, so its bytes get
        // damaged in turn too. Whether this load succeeds is left open; only its reads matter.
        changedProject[at % project.size()] = value;
        db.LoadDefinitions(kUserDatabaseBase, changedProject);
        // A changed mode byte can make a type take its row names from another database. Pointing
        // all three links at this object keeps such a lookup within the damaged data and away from
        // the globals of other tests.
        db.systemDb = db.userDb = db.variableDb = &db;  // any redirection stays here
        for (std::int32_t t = 0; t < db.TypeCount(); ++t)
          for (std::int32_t r = 0; r < db.GetDataCount(t); ++r) db.GetDataName(t, r, 0);
      }
    }
  }

  // The file loader reads both files from the data folder.
  WriteDb(kUserDatabaseBase, contents, project);
  Game_Database db(DatabaseKind_User);
  EXPECT_EQ(db.Load(kUserDatabaseBase), 1);
  EXPECT_EQ(db.typeDefs.size(), 3u);
}

// Counts far beyond the file are refused before anything is allocated for
// them.
TEST_F(DatabaseFilesTest, CountsBeyondTheFileAreDamage) {
  testsupport::ScopedHeadlessHost host;
  using testsupport::ByteWriter;
  const Bytes project = testsupport::DbProjectFile({Def("A", 1, 1)}, 0xC1);
  struct Case {
    const char* name;
    ByteWriter body;
  };
  // Each body is correct up to the count named by the case, so that count is what the loader has
  // to refuse.
  std::vector<Case> cases;
  cases.push_back({"type count", ByteWriter().U8(0xC1).I32(0x7FFFFFFF).U8(0xC1)});
  cases.push_back({"negative type count", ByteWriter().U8(0xC1).I32(-1).U8(0xC1)});
  cases.push_back({"field count", ByteWriter().U8(0xC1).I32(1).I32(0x7FFFFFFF).U8(0xC1)});
  // A negative number in the place of the field count is read as a record marker. To present a
  // field count of -5, the type must first have its marker -2 and its mode 0.
  cases.push_back({"negative field count", ByteWriter().U8(0xC1).I32(1).I32(-2).I32(0).I32(-5).U8(0xC1)});
  cases.push_back({"row count", ByteWriter().U8(0xC1).I32(1).I32(1).I32(1000).I32(0x7FFFFFFF).U8(0xC1)});
  // Code 5 is neither an int nor a string code, so a row of this type takes no bytes at all.
  // Comparing the row count with the bytes left would not limit it, and it needs a limit of its
  // own.
  cases.push_back({"rows without slots", ByteWriter().U8(0xC1).I32(1).I32(1).I32(5).I32(0x7FFFFFFF).U8(0xC1)});
  cases.push_back({"string length", ByteWriter().U8(0xC1).I32(1).I32(1).I32(2000).I32(1).I32(0x7FFFFFF0).U8(0xC1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(c.body.Data(), Plain()), project);
    Game_Database db(DatabaseKind_User);
    EXPECT_EQ(db.Load(kUserDatabaseBase), 0);
    // Damage within the records leaves no types behind, in contrast to a wrong trailer, where the
    // records read are kept.
    EXPECT_EQ(db.TypeCount(), 0);
  }
  EXPECT_EQ(host.MessageBoxes().size(), cases.size());

  // Definition counts beyond the file or beyond the lists they fill.
  auto def = [](std::int32_t fields, std::int32_t names, std::int32_t fieldBytes, std::int32_t texts,
                std::int32_t lists, std::int32_t listItems, std::int32_t defaults) {
    // Writes the definition of one type with whatever counts it is given, but only a few items
    // behind each. The loops are capped, so a count of 0x7FFFFFFF costs three items, and a
    // negative count writes none.
    ByteWriter w;
    w.I32(1).String("T").I32(fields);
    for (std::int32_t f = 0; f < std::min(fields, 3); ++f) w.String("f");
    // The data name count has no names written behind it, so it must be 0 in a case that is meant
    // to get past this point.
    w.I32(names).String("memo").I32(fieldBytes);
    for (std::int32_t b = 0; b < std::min(fieldBytes, 100); ++b) w.U8(0);
    w.I32(texts);
    for (std::int32_t i = 0; i < std::min(texts, 3); ++i) w.String("t");
    w.I32(lists);
    if (lists > 0) w.I32(listItems);
    for (std::int32_t i = 0; i < std::min(listItems, 3); ++i) w.String("l");
    w.I32(0).I32(defaults);
    for (std::int32_t i = 0; i < std::min(defaults, 3); ++i) w.I32(i);
    return w.Data();
  };
  // Format 0xC1 matters here: with 0xC0 the definitions would end after the memo, and the counts
  // behind it would not be read.
  const Bytes contents = testsupport::DbContentsFile({Type({1}, 1)}, 0xC1, Plain());
  struct DefCase {
    const char* name;
    Bytes project;
  };
  // For the field texts and the defaults, both declared items are really in the file. The data is
  // long enough, and only the comparison with the field count of 1 can refuse them.
  const DefCase defCases[] = {
      {"field names", def(0x7FFFFFFF, 0, 0, 0, 0, 0, 0)},
      {"data names", def(1, 0x7FFFFFFF, 0, 0, 0, 0, 0)},
      {"field bytes above 100", def(1, 0, 101, 0, 0, 0, 0)},
      {"field texts above the field count", def(1, 0, 0, 2, 0, 0, 0)},
      {"text lists above the field count", def(1, 0, 0, 0, 2, 0, 0)},
      {"text list items", def(1, 0, 0, 0, 1, 0x7FFFFFFF, 0)},
      {"defaults above the field count", def(1, 0, 0, 0, 0, 0, 2)},
      {"negative defaults", def(1, 0, 0, 0, 0, 0, -1)},
  };
  for (const DefCase& c : defCases) {
    SCOPED_TRACE(c.name);
    WriteDb(kUserDatabaseBase, contents, c.project);
    Game_Database db(DatabaseKind_User);
    EXPECT_EQ(db.Load(kUserDatabaseBase), 0);
    EXPECT_TRUE(db.typeDefs.empty());
  }
  // The same shape with fitting counts reads.
  WriteDb(kUserDatabaseBase, contents, def(1, 0, 100, 1, 1, 2, 1));
  // These counts sit right at their limits: 100 field bytes, and one text, one list and one
  // default for one field. A check that is off by one would refuse them.
  Game_Database db(DatabaseKind_User);
  EXPECT_EQ(db.Load(kUserDatabaseBase), 1);
}

TEST_F(DatabaseFilesTest, LargeDatabaseLoads) {
  constexpr std::int32_t kTypes = 100, kRows = 10000;
  // The million rows are written as raw bytes, without a row spec for each. A type here is its
  // field count, two codes, the row count and then the rows, in the short layout without marker or
  // mode.
  testsupport::ByteWriter body;
  body.U8(0xC2).I32(kTypes);
  std::vector<DbDefSpec> defs;
  for (std::int32_t t = 0; t < kTypes; ++t) {
    body.I32(2).I32(1000).I32(2000).I32(kRows);
    // Each int is unique across the database, so a row read into the wrong place shows up. The
    // last one is 99 * 10000 + 9999 = 999999.
    for (std::int32_t r = 0; r < kRows; ++r) body.I32(t * kRows + r).String("s");
    // The definitions name no rows although each type has 10000 of them; the two counts need not
    // agree for the load to succeed.
    DbDefSpec def;
    def.name = "T" + std::to_string(t);
    def.fieldNames = {"i", "s"};
    def.fieldDefaults = {0, 0};
    defs.push_back(def);
  }
  body.U8(0xC2);
  WriteDb(kUserDatabaseBase, testsupport::MakeDataFile(body.Data(), Plain()), testsupport::DbProjectFile(defs, 0xC2));
  Game_Database db(DatabaseKind_User);
  ASSERT_EQ(db.Load(kUserDatabaseBase), 1);
  ASSERT_EQ(db.TypeCount(), kTypes);
  EXPECT_EQ(db.GetDataCount(99), kRows);
  EXPECT_EQ(db.GetCellInt(99, 9999, 0), 99 * kRows + 9999);
  EXPECT_EQ(db.GetCellString(42, 1234, 1), "s");
  EXPECT_EQ(db.GetTypeName(77), "T77");
}

// ---- The three databases --------------------------------------------------------------------

TEST_F(DatabaseFilesTest, LoadAndLinkTheThreeDatabases) {
  testsupport::ScopedHeadlessHost host;
  // System: types 0-3, type 2 with an int default of 9.
  std::vector<DbTypeSpec> system = {Type({1}, 1), Type({1}, 2), Type({1, 2}, 3), Type({2}, 0)};
  WriteDb(kSystemDatabaseBase, testsupport::DbContentsFile(system, 0xC1, Plain()),
          testsupport::DbProjectFile({Def("S0", 1, 1), Def("S1", 1, 2), Def("S2", 2, 3, {9, 0}), Def("S3", 1, 0)}, 0xC1));
  // User: type 1 names its rows by the variable database's type 0.
  DbTypeSpec named = Type({2}, 8, DbRecordLayout::Extended);
  // This mode makes the type borrow its row names, so its own names U-something are not used: row
  // 5 is called "V0d5". The name index can only be built once the variable database is loaded as
  // well, hence the link step after loading.
  named.mode = 30000;
  DbDefSpec dup = Def("U0", 1, 8);
  // Rows 3 and 7 and the single field share one name. The index must give 3 for the row and 0 for
  // the field, which shows that rows and fields are looked up apart.
  dup.dataNames[3] = dup.dataNames[7] = "same";
  dup.fieldNames = {"same"};
  WriteDb(kUserDatabaseBase, testsupport::DbContentsFile({Type({2}, 8), named}, 0xC1, Plain()),
          testsupport::DbProjectFile({dup, Def("Same", 1, 8)}, 0xC1));
  WriteDb(kVariableDatabaseBase, testsupport::DbContentsFile({Type({1, 2, 1}, 8), Type({2}, 1)}, 0xC2, Plain()),
          testsupport::DbProjectFile({Def("V0", 3, 8, {4, 0, 6}), Def("Same", 1, 1)}, 0xC2));

  // Linking comes after all three databases are loaded, since names and name indexes can reach
  // from one database into another.
  LoadDatabases(false);
  LinkDatabases();
  EXPECT_EQ(SystemDatabase.kind, DatabaseKind_System);
  EXPECT_EQ(UserDatabase.kind, DatabaseKind_User);
  EXPECT_EQ(VariableDatabase.kind, DatabaseKind_Variable);
  // System types 1-3 hold 10 rows more, new rows with their defaults.
  EXPECT_EQ(SystemDatabase.GetDataCount(0), 1);
  // Two rows from the file and ten added make 12; type 2 goes from 3 to 13 and type 3 from 0 to
  // 10. Type 0 keeps its single row.
  EXPECT_EQ(SystemDatabase.GetDataCount(1), 12);
  EXPECT_EQ(SystemDatabase.GetDataCount(2), 13);
  EXPECT_EQ(SystemDatabase.GetDataCount(3), 10);
  // Row 12 is the last of the added rows: its int field takes the default 9 from the definitions
  // and its text is empty. Row 2, the last from the file, keeps 200.
  EXPECT_EQ(SystemDatabase.GetCellInt(2, 12, 0), 9);
  EXPECT_EQ(SystemDatabase.GetCellString(2, 12, 1), "");
  EXPECT_EQ(SystemDatabase.GetCellInt(2, 2, 0), 200);
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // The shape is a record of the variable database as the files define it: row counts, field
  // kinds, defaults and format. Reading a save relies on it to fit old data to the current fields.
  ASSERT_EQ(VariableDbShape.types.size(), 2u);
  EXPECT_EQ(VariableDbShape.types[0].rowCount, 8);
  EXPECT_EQ(VariableDbShape.types[0].fieldKinds, (Bytes{1, 2, 1}));
  EXPECT_EQ(VariableDbShape.types[0].fieldDefaults, (std::vector<std::int32_t>{4, 0, 6}));
  EXPECT_EQ(VariableDbShape.formatByte, 0xC2);

  // Name indexes by selector; repeated names keep their lowest number.
  const DatabaseNameIndex& user = DatabaseNameIndexes[DatabaseSelector_User];
  EXPECT_EQ(user.typeNames.at("Same"), 1);
  EXPECT_EQ(user.dataNames.at(0).at("same"), 3);
  EXPECT_EQ(user.fieldNames.at(0).at("same"), 0);
  EXPECT_EQ(user.dataNames.at(1).at("V0d5"), 5);  // through the variable database
  EXPECT_EQ(UserDatabase.GetDataName(1, 2, 0), "V0d2");
  EXPECT_EQ(DatabaseNameIndexes[DatabaseSelector_Variable].typeNames.at("Same"), 1);
  EXPECT_EQ(DatabaseNameIndexes[DatabaseSelector_System].dataNames.at(2).at("S2d1"), 1);
  // The ten added rows have no names, so they share the single entry for the empty text.
  EXPECT_EQ(DatabaseNameIndexes[DatabaseSelector_System].dataNames.at(2).size(), 4u);  // 3 names and ""

  // The data reload of test play leaves the variable database in play.
  VariableDatabase.SetCellInt(0, 0, 0, -77);
  // Passing true reloads the databases but spares the variable one, so the value set by the
  // running game survives. With false it would be read from its file again.
  LoadDatabases(true);
  EXPECT_EQ(VariableDatabase.GetCellInt(0, 0, 0), -77);

  // A system database without type 3 reports it.
  system.pop_back();
  // The system database is written again with types 0 to 2 only. The shortage goes to the error
  // report and the load carries on, with no message box.
  WriteDb(kSystemDatabaseBase, testsupport::DbContentsFile(system, 0xC1, Plain()),
          testsupport::DbProjectFile({Def("S0", 1, 1), Def("S1", 1, 2), Def("S2", 2, 3)}, 0xC1));
  LoadDatabases(true);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], "Type 3 cannot be located in this DB. Confirm this is the correct DB.");
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(DatabaseFilesTest, ShiftDataNameIndex) {
  // A reference into the global index, so the calls below change what is read back through it. The
  // map contents are set by hand, without any database loaded.
  auto& names = DatabaseNameIndexes[DatabaseSelector_Variable].dataNames;
  auto fill = [&] {
    names.assign(1, {});
    for (int v = 0; v < 10; ++v) names[0]["n" + std::to_string(v)] = v;
  };
  struct Case {
    std::int32_t at, delta;
    std::vector<std::int32_t> expected;  // for n0..n9
  };
  // A positive delta raises the numbers from the given row on: at 5 with 2, row 5 becomes 7. A
  // negative one removes rows: at 5 with -2, rows 5 and 6 become -1 and row 7 becomes 5. In the
  // last case five rows go from 8 on, more than there are, so 8 and 9 both become -1 and nothing
  // below 8 moves.
  const Case cases[] = {
      {5, 2, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}},
      {5, -2, {0, 1, 2, 3, 4, -1, -1, 5, 6, 7}},
      {0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {8, -5, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}},
  };
  for (const Case& c : cases) {
    // The shift changes the index in place, so each case starts from a fresh one.
    fill();
    ShiftDataNameIndex(DatabaseSelector_Variable, 0, c.at, c.delta);
    // Removed names stay in the map with the value -1. Had they been erased, this lookup would
    // create them again with 0.
    for (int v = 0; v < 10; ++v) EXPECT_EQ(names[0]["n" + std::to_string(v)], c.expected[v]) << c.at << " " << v;
  }
  fill();
  // A type or selector out of range leaves the index as it was.
  ShiftDataNameIndex(DatabaseSelector_Variable, 1, 0, 3);  // no such type
  ShiftDataNameIndex(3, 0, 0, 3);                          // no such selector
  EXPECT_EQ(names[0]["n9"], 9);
}

// ---- Save section ---------------------------------------------------------------------------

class DatabaseSaveTest : public DatabaseFilesTest {
 protected:
  // The game's variable database now: type 0 of six fields, type 1 of one.
  void SetUp() override {
    // Game files are written first and loaded after, on top of the folders set by the parent
    // fixture. Loading also fills the shape of the variable database, without which a save has no
    // current fields to be matched to.
    DatabaseFilesTest::SetUp();
    // Four system types, because a system database without type 3 adds an entry to the error
    // report, and the tests below count those entries.
    WriteDb(kSystemDatabaseBase, testsupport::DbContentsFile({Type({1}, 1), Type({1}, 1), Type({1}, 1), Type({1}, 1)}, 0xC1, Plain()),
            testsupport::DbProjectFile({Def("S0", 1, 1), Def("S1", 1, 1), Def("S2", 1, 1), Def("S3", 1, 1)}, 0xC1));
    WriteDb(kUserDatabaseBase, testsupport::DbContentsFile({Type({1}, 1)}, 0xC1, Plain()),
            testsupport::DbProjectFile({Def("U0", 1, 1)}, 0xC1));
    // The defaults are chosen to be told apart from saved cells: 5 and 6 for the last two fields
    // of type 0, and 42 for the int field of type 1.
    WriteDb(kVariableDatabaseBase,
            testsupport::DbContentsFile({Type({1, 2, 1, 2, 1, 1}, 2), Type({1, 2}, 1)}, 0xC1, Plain()),
            testsupport::DbProjectFile({Def("V0", 6, 2, {1, 0, 3, 0, 5, 6}), Def("V1", 2, 1, {42, 0})}, 0xC1));
    LoadDatabases(false);
    LinkDatabases();
  }

  // The defaults describe a current save: UTF-8 text and a version high enough that control codes
  // are taken as they are. Tests of old saves pass their own encoding and version.
  static SaveDataCursor Reader(const Bytes& bytes, bool utf8 = true, std::int32_t version = 200) {
    SaveDataCursor cursor;
    cursor.BeginRead(bytes);
    cursor.textIsUtf8 = utf8;
    cursor.formatVersion = version;
    return cursor;
  }
};

TEST_F(DatabaseSaveTest, WritesTheSectionAndReadsItBack) {
  DbTypeSpec type0 = Type({1, 2, 1, 2, 1, 1}, 2, DbRecordLayout::Extended);
  DbTypeSpec type1 = Type({1, 2}, 1, DbRecordLayout::Extended);
  type1.mode = 2;
  VariableDatabase.typeData[1].dataNameMode = 2;
  // An odd marker, to show that the writer doesn't pass it on. It stores -2 in the section and
  // also sets the marker in the database to -2, so writing a save changes its source.
  VariableDatabase.typeData[1].recordMarker = -7;
  VariableDatabase.SetCellString(0, 1, 3, "日本語, \"quoted\"");
  // Field 3 is the second string field, so in the expected spec the same text goes to string slot
  // 1.
  type0.rows[1].strings[1] = "日本語, \"quoted\"";
  SaveDataCursor writer;
  // The first pass only measures and the second produces the bytes. Both run the same function,
  // and the positions must agree, or a buffer sized by the first pass would not fit the second.
  writer.BeginWrite(true);
  WriteVariableDbSaveSection(writer, VariableDatabase);
  const std::int32_t measured = writer.Position();
  writer.BeginWrite(false);
  WriteVariableDbSaveSection(writer, VariableDatabase);
  EXPECT_EQ(writer.Bytes(), testsupport::DbSaveSection({type0, type1}));
  EXPECT_EQ(measured, writer.Position());
  EXPECT_EQ(VariableDatabase.typeData[1].recordMarker, -2);

  Game_Database target;
  SaveDataCursor reader = Reader(writer.Bytes());
  ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
  EXPECT_FALSE(reader.ShortData());
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_EQ(Cells(target), Cells(VariableDatabase));
  EXPECT_EQ(target.typeData[1].dataNameMode, 2);
  // The section holds no names at all; this one comes from the game's definition file, read along
  // with the save.
  EXPECT_EQ(target.GetTypeName(1), "V1");

  // Rows short of their slots are padded before they are written.
  VariableDatabase.typeData[1].rows[0].strings.clear();
  writer.BeginWrite(false);
  WriteVariableDbSaveSection(writer, VariableDatabase);
  // Type 1 has one string slot, so the emptied list is filled up with one empty text. The padding
  // is done in the database itself, and so every row written has the cells its codes promise.
  EXPECT_EQ(VariableDatabase.typeData[1].rows[0].strings, std::vector<std::string>{""});
}

TEST_F(DatabaseSaveTest, OlderSavesAreBroughtUpToTheCurrentFields) {
  // Saved by an older game: type 0 had four fields, type 1 did not exist.
  DbTypeSpec old = Type({1, 2, 1, 2}, 3);
  // The current type 0 has six fields and two rows in the files. The save's three rows win over
  // the row count of the files, while the files' six fields win over the save's four.
  Game_Database target;
  SaveDataCursor reader = Reader(testsupport::DbSaveSection({old}));
  ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
  ASSERT_EQ(target.TypeCount(), 2);
  // The two added int fields continue the numbering of the int slots, 1002 and 1003, so the saved
  // slots keep their places.
  EXPECT_EQ(target.typeData[0].fieldCodes, (std::vector<std::int32_t>{1000, 2000, 1001, 2001, 1002, 1003}));
  for (std::int32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(target.GetCellInt(0, r, 2), r * 100 + 2) << r;
    EXPECT_EQ(target.GetCellString(0, r, 3), "t" + std::to_string(r) + ".3") << r;
    EXPECT_EQ(target.GetCellInt(0, r, 4), 5) << r;
    EXPECT_EQ(target.GetCellInt(0, r, 5), 6) << r;
  }
  // The added type has one row of its fields' defaults, int field first.
  EXPECT_EQ(target.typeData[1].fieldCodes, (std::vector<std::int32_t>{1000, 2000}));
  EXPECT_EQ(target.GetDataCount(1), 1);
  EXPECT_EQ(target.GetCellInt(1, 0, 0), 42);
  EXPECT_EQ(target.GetCellString(1, 0, 1), "");
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // A save without a variable database leaves the target without types.
  Game_Database empty;
  // A type count of 0 is valid and means no variable database. It is not treated as an old save
  // whose types all have to be added, so the types in the files are not filled in.
  SaveDataCursor none = Reader(testsupport::DbSaveSection({}));
  ASSERT_EQ(ReadVariableDbFromSave(none, empty), 1);
  EXPECT_EQ(empty.TypeCount(), 0);
  EXPECT_EQ(empty.GetCellInt(0, 0, 0), 0);
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
}

// Every type holds as many cells per row as it has slots, and as many
// types as the definitions.
void ExpectSlotsFilled(const Game_Database& db) {
  EXPECT_EQ(db.typeData.size(), db.typeDefs.size());
  for (std::size_t t = 0; t < db.typeData.size(); ++t)
    for (const DatabaseRow& row : db.typeData[t].rows) {
      // A row with too few cells would leave its later fields without a place to be written to, so
      // the list sizes are compared with the slot counts, not just the cells with their values.
      EXPECT_EQ(row.ints.size(), static_cast<std::size_t>(db.typeData[t].IntSlotCount())) << "type " << t;
      EXPECT_EQ(row.strings.size(), static_cast<std::size_t>(db.typeData[t].StringSlotCount())) << "type " << t;
    }
}

// A save made before the game changed its variable database: each field
// of the files takes the saved cells where the save held a field of the
// same number and kind, else its default; what the save loses is reported.
TEST_F(DatabaseSaveTest, ChangedGamesTakeTheSavesCellsByNumberAndKind) {
  // The files and definitions are the game as it is now, the save is the game as it was. The last
  // member counts the entries expected in the error report from reading the save.
  struct Case {
    const char* name;
    std::vector<DbTypeSpec> files;
    std::vector<DbDefSpec> defs;
    std::vector<DbTypeSpec> save;
    // Expected cells of type 0, row by row: ints as numbers, texts quoted.
    std::vector<std::string> rows;
    std::size_t reports;
  };
  // Fields are matched by number, not moved along. When the save has int, text, int and the files
  // have int, int, field 1 finds a text and takes its default 8; the value 2 saved in field 2 is
  // not moved down to it. Two saved fields are lost, and two entries are expected. Fields or types
  // that are only added lose nothing and give no entry.
  const std::vector<Case> cases = {
      {"field 0 turned text and an int field 1 added",
       {Type({2, 1}, 1)}, {Def("V0", 2, 1, {0, 9})}, {Type({1}, 2)},
       {"\"\" 9", "\"\" 9"}, 1},
      {"a field removed from the middle",
       {Type({1, 1}, 1)}, {Def("V0", 2, 1, {7, 8})}, {Type({1, 2, 1}, 1)},
       {"0 8"}, 2},
      {"an int and a text field swapped",
       {Type({2, 1}, 1)}, {Def("V0", 2, 1, {0, 4})}, {Type({1, 2}, 2)},
       {"\"\" 4", "\"\" 4"}, 2},
      {"a field added at the end, rows added by the game",
       {Type({1, 2, 1}, 1)}, {Def("V0", 3, 1, {0, 0, 3})}, {Type({1, 2}, 3)},
       {"0 \"t0.1\" 3", "100 \"t1.1\" 3", "200 \"t2.1\" 3"}, 0},
      {"a type removed",
       {Type({1}, 1)}, {Def("V0", 1, 1)}, {Type({1}, 2), Type({2}, 1), Type({1}, 0)},
       {"0", "100"}, 1},
      {"a type added before any row of it was saved",
       {Type({2}, 1), Type({1, 1}, 3)}, {Def("V0", 1, 1), Def("V1", 2, 3, {5, 6})}, {Type({2}, 1)},
       {"\"t0.0\""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDb(kVariableDatabaseBase, testsupport::DbContentsFile(c.files, 0xC1, Plain()),
            testsupport::DbProjectFile(c.defs, 0xC1));
    // False is needed here, because with true the variable database would be left as the previous
    // case set it up.
    LoadDatabases(false);
    // Clears what earlier cases and the load itself have reported, so the count below belongs to
    // this save alone.
    ErrorReport_Reset();
    Game_Database target;
    SaveDataCursor reader = Reader(testsupport::DbSaveSection(c.save));
    ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
    ExpectSlotsFilled(target);
    std::vector<std::string> rows;
    for (std::int32_t r = 0; r < target.GetDataCount(0); ++r) {
      std::string row;
      for (std::int32_t f = 0; f < target.GetFieldCount(0); ++f) {
        if (!row.empty()) row += " ";
        // Quoting the texts keeps an empty one visible in the joined row: an empty text followed
        // by 9 reads as "" 9.
        row += IsIntSlotCode(target.typeData[0].fieldCodes[static_cast<std::size_t>(f)])
                   ? std::to_string(target.GetCellInt(0, r, f))
                   : "\"" + target.GetCellString(0, r, f) + "\"";
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(ErrorReport_Entries().size(), c.reports);
    // Every field takes a write of its kind.
    for (std::int32_t f = 0; f < target.GetFieldCount(0); ++f) {
      const bool text = IsStringSlotCode(target.typeData[0].fieldCodes[static_cast<std::size_t>(f)]);
      // This overwrites row 0, so it has to come after the rows are compared. It relies on each
      // save above having at least one row in type 0.
      EXPECT_TRUE(text ? target.SetCellString(0, 0, f, "w") : target.SetCellInt(0, 0, f, 1)) << f;
    }
  }
  // The type the files added holds its defaults.
  Game_Database target;
  // Uses the files of the last case, which are still the loaded ones: their type 1 is not in the
  // save, and its second int field has the default 6.
  SaveDataCursor reader = Reader(testsupport::DbSaveSection({Type({2}, 1)}));
  ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
  EXPECT_EQ(target.GetCellInt(1, 0, 1), 6);
}

// Saves of random shapes loaded into games of random shapes: every load
// fills every row of every type, and each cell holds the saved one where
// the save had its field under the same number and kind, else the field's
// default (an empty text for a text field).
TEST_F(DatabaseSaveTest, RandomChangesKeepEveryRowFilled) {
  // The fixed seed makes a round that fails come back under the same number when the test is run
  // again.
  std::mt19937 random(17);
  const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  // The definitions writer needs a field in every type of the files.
  const auto kinds = [&](int least) {
    // The list has from least to least + 5 fields, each of kind 1 or 2. With least at 0, a saved
    // type can have no fields at all.
    std::vector<int> list(static_cast<std::size_t>(least + pick(6)));
    for (int& kind : list) kind = 1 + pick(2);
    return list;
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<DbTypeSpec> files, save;
    std::vector<DbDefSpec> defs;
    for (int t = 1 + pick(3); t > 0; --t) {
      const std::vector<int> fields = kinds(1);
      std::vector<std::int32_t> defaults;
      // Defaults lie between 10 and 99. Saved ints are row * 100 + field with at most five fields
      // and three rows, so 0 to 4, 100 to 104 and 200 to 204. The two ranges never meet, and a
      // default can't pass for a saved value.
      for (std::size_t f = 0; f < fields.size(); ++f) defaults.push_back(pick(90) + 10);
      files.push_back(Type(fields, 1 + pick(3)));
      defs.push_back(Def("V" + std::to_string(t), fields.size(), static_cast<std::size_t>(files.back().rows.size()),
                         defaults));
    }
    // A save may have more types than the files, fewer, or types without rows, and its kinds are
    // drawn independently of the files. This covers removed, added and changed fields together.
    for (int t = 1 + pick(4); t > 0; --t) save.push_back(Type(kinds(0), pick(4), DbRecordLayout::Extended));
    WriteDb(kVariableDatabaseBase, testsupport::DbContentsFile(files, 0xC1, Plain()),
            testsupport::DbProjectFile(defs, 0xC1));
    LoadDatabases(false);
    Game_Database target;
    SaveDataCursor reader = Reader(testsupport::DbSaveSection(save));
    ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
    ExpectSlotsFilled(target);
    ASSERT_EQ(target.TypeCount(), static_cast<std::int32_t>(files.size()));
    for (std::size_t t = 0; t < files.size(); ++t) {
      const std::vector<std::int32_t>& codes = target.typeData[t].fieldCodes;
      ASSERT_EQ(codes.size(), files[t].codes.size());
      const std::int32_t type = static_cast<std::int32_t>(t);
      const bool saved = t < save.size();
      for (std::int32_t r = 0; r < target.GetDataCount(type); ++r)
        for (std::size_t f = 0; f < codes.size(); ++f) {
          SCOPED_TRACE(testing::Message() << "type " << t << " row " << r << " field " << f);
          const std::int32_t field = static_cast<std::int32_t>(f);
          ASSERT_EQ(FieldKindOf(codes[f]), FieldKindOf(files[t].codes[f]));
          // The rule for keeping a cell, worked out from the two specs without help from the
          // loader: the type and the field number must exist in the save, and the kinds must be
          // equal. The order of the tests protects the index into save when the type was not
          // saved.
          const bool kept = saved && f < save[t].codes.size() && FieldKindOf(save[t].codes[f]) == FieldKindOf(codes[f]);
          if (IsIntSlotCode(codes[f])) {
            EXPECT_EQ(target.GetCellInt(type, r, field), kept ? r * 100 + field : defs[t].fieldDefaults[f]);
          } else {
            // A text field that isn't kept is empty even though its definition holds a default
            // number, which applies to int fields only.
            EXPECT_EQ(target.GetCellString(type, r, field), kept ? "t" + std::to_string(r) + "." + std::to_string(f) : "");
          }
        }
    }
  }
}

TEST_F(DatabaseSaveTest, CodePageTextOfOldSavesIsConverted) {
  DbTypeSpec type = Type({1, 2}, 1);
  type.rows[0].strings[0] = "\x82\xA0\x01\x05";  // hiragana a, then an old two-byte control code
  Game_Database target;
  // Version 124 is the last whose texts get a length byte added to their control codes: 01 05
  // becomes 01 02 05. At 125, read below, the codes stay as stored. The conversion from the code
  // page happens for both.
  SaveDataCursor reader = Reader(testsupport::DbSaveSection({type}), false, 124);
  ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
  EXPECT_EQ(target.typeData[0].rows[0].strings[0], "\xE3\x81\x82\x01\x02\x05");
  SaveDataCursor current = Reader(testsupport::DbSaveSection({type}), false, 125);
  ASSERT_EQ(ReadVariableDbFromSave(current, target), 1);
  EXPECT_EQ(target.typeData[0].rows[0].strings[0], "\xE3\x81\x82\x01\x05");
}

// The definition file of a save's variable database is read as the game's
// variable database was stored, whatever contents file was read last.
TEST_F(DatabaseSaveTest, DefinitionsFollowTheVariableDatabasesOwnFormat) {
  DbDefSpec def = Def("\x95\xCF\x90\x94", 1, 1);  // "variable" in code page 932
  // Format 0xC0 and code page text are both set, so the definitions differ from the user
  // database's in where they end as well as in how their names are encoded.
  WriteDb(kVariableDatabaseBase, testsupport::DbContentsFile({Type({1}, 1), Type({1}, 1)}, 0xC0, [] {
            DataFileOptions options;
            options.utf8 = false;
            return options;
          }()),
          testsupport::DbProjectFile({def, Def("V1", 1, 1)}, 0xC0));
  LoadDatabases(false);
  EXPECT_EQ(VariableDbShape.formatByte, 0xC0);
  EXPECT_FALSE(VariableDbShape.utf8);
  Game_Database other(DatabaseKind_User);
  // This load changes the global format byte to 0xC1. If the save's definitions were then read by
  // it, the reader would expect the parts after the memo, which a 0xC0 file doesn't have.
  ASSERT_EQ(other.Load(kUserDatabaseBase), 1);  // a UTF-8 file of format 0xC1
  EXPECT_EQ(DatabaseFormatByte, 0xC1);

  Game_Database target;
  SaveDataCursor reader = Reader(testsupport::DbSaveSection({Type({1}, 1), Type({1}, 1)}));
  ASSERT_EQ(ReadVariableDbFromSave(reader, target), 1);
  ASSERT_EQ(target.typeDefs.size(), 2u);
  // The four code page bytes come back as six bytes of UTF-8, so the encoding was also taken from
  // the variable database's shape.
  EXPECT_EQ(target.GetTypeName(0), "\xE5\xA4\x89\xE6\x95\xB0");
  EXPECT_EQ(target.GetTypeName(1), "V1");
}

// Texts of old saves get the length byte of each control code; the bytes
// inside a sequence (digits, the closing pad 0x01) are never taken for a
// new one.
TEST_F(DatabaseSaveTest, OldControlCodesGetTheirLengthBytes) {
  struct Case {
    std::string old, upgraded;
  };
  // The new byte counts itself and what follows it in the sequence, but not the leading 0x01. The
  // colour code has 02 0E 0E 0F 01 after its start, five bytes, so the length is 6. The literals
  // are split before "b" because b is a hex digit and would otherwise be read as part of the
  // escape \x01.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\x01\x02\x0E\x0E\x0F\x01" "b", "a\x01\x06\x02\x0E\x0E\x0F\x01" "b"},  // colour, pad kept
      {"\x01\x01\x01\x05", "\x01\x02\x01\x01\x02\x05"},                          // backslash, edge on
      {"\x01\x07\x78x", "\x01\x03\x07\x78x"},                                         // letter spacing
      {"\x01\x08x\x01\x1C", "\x01\x08x\x01\x1C"},                                     // codes never written
      {"end\x01", "end\x01"},
  };
  for (const Case& c : cases) EXPECT_EQ(UpgradeControlCodes(c.old), c.upgraded) << c.old;
}

// Every cut of a section and every count beyond its data is reported
// through the short-data flag; the target keeps what it held.
TEST_F(DatabaseSaveTest, DamagedSectionsAreReportedAndChangeNothing) {
  const Bytes section = testsupport::DbSaveSection({Type({1, 2}, 2), Type({2, 2, 1}, 3)});
  for (std::size_t size = 0; size < section.size(); ++size) {
    SCOPED_TRACE(size);
    // Starting from a copy of a filled database gives the comparison below something to lose; an
    // empty target would look unchanged even after being cleared.
    Game_Database target = VariableDatabase;
    SaveDataCursor reader = Reader(Bytes(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(size)));
    const std::int32_t result = ReadVariableDbFromSave(reader, target);
    // The lead byte and the four bytes of the type count make five. Beyond that the return value
    // is deliberately not pinned, so the short-data flag is what tells a damaged section from a
    // good one.
    if (size < 5) {
      EXPECT_EQ(result, 0);  // cut before the type count
    }
    EXPECT_TRUE(reader.ShortData());
    EXPECT_EQ(Cells(target), Cells(VariableDatabase));
  }
  using testsupport::ByteWriter;
  struct Case {
    const char* name;
    ByteWriter bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"type count", ByteWriter().U8(0x6F).I32(0x7FFFFFFF)});
  cases.push_back({"negative type count", ByteWriter().U8(0x6F).I32(-3)});
  cases.push_back({"field count", ByteWriter().U8(0x6F).I32(1).I32(-2).I32(0).I32(0x7FFFFFFF).I32(0)});
  // A row of one int takes four bytes, and 0x40000000 * 4 is 2 to the power of 32, which wraps to
  // 0 in 32-bit arithmetic. A size check done that way would let this count through.
  cases.push_back({"row count", ByteWriter().U8(0x6F).I32(1).I32(-2).I32(0).I32(1).I32(1000).I32(0x40000000)});
  // A type with no fields has rows of zero bytes, so here too the bytes left can't limit the row
  // count.
  cases.push_back({"rows without slots", ByteWriter().U8(0x6F).I32(1).I32(-2).I32(0).I32(0).I32(0x7FFFFFFF)});
  cases.push_back({"string length", ByteWriter().U8(0x6F).I32(1).I32(-2).I32(0).I32(1).I32(2000).I32(1).I32(0x7FFFFFF0)});
  cases.push_back({"negative string length", ByteWriter().U8(0x6F).I32(1).I32(-2).I32(0).I32(1).I32(2000).I32(1).I32(-1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Database target = VariableDatabase;
    SaveDataCursor reader = Reader(c.bytes.Data());
    // The result is ignored on purpose: the flag and the unchanged cells are what a caller can
    // rely on.
    ReadVariableDbFromSave(reader, target);
    EXPECT_TRUE(reader.ShortData());
    EXPECT_EQ(Cells(target), Cells(VariableDatabase));
  }
}

}  // namespace
