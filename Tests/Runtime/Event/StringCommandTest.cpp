// The string operation command: the text operations on Japanese text, the
// file read, write and list operations inside a temporary game folder (with
// hostile names refused), the queries and the keyboard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxInputString.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "EventTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/ReplayState.h"
#include "Support/CommandListBuilder.h"
#include "Support/DxArchiveWriter.h"
#include "DxArchive_Stream.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessKeyboard.h"
#include "Support/ScriptedInputDevices.h"
#include "Support/WaveFileWriter.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }
std::int32_t Str(std::int32_t index) { return 3000000 + index; }

// Option words: source kind in bits 0-3, the operation above it.
constexpr std::int32_t kLiteral = 0, kFromVariable = 1;

class StringCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({20, 0});
    ResetLiveVariables();
    GameBasicSettings().utf8Flag = 1;
    std::string root = WideToUtf8(folder_.WindowsPath().c_str());
    std::replace(root.begin(), root.end(), '\\', '/');
    if (root.back() != '/') root += '/';
    g_Shell.exeFolder = root;
  }
  void TearDown() override {
    g_Shell = ShellGlobals();
    CommonEventNames_ResetForTests();
    VariablesTest::TearDown();
  }

  static void SetText(std::int32_t id, const std::string& text) { Store().SetStringValue(id, nullptr, text); }
  static std::string Text(std::int32_t id) { return Store().GetStringValue(id); }

  // Runs one code-122 command; false when it asked to run again next frame.
  static bool Run(std::vector<std::int32_t> args, std::vector<std::string> strings = {}) {
    CommandListBuilder list;
    list.Add(122, std::move(args), std::move(strings));
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    return interpreter.IsIdle();
  }
  // The literal `text` through `operation` into string variable 0.
  static std::string Literal(std::int32_t operation, const std::string& text, const std::string& target = "") {
    SetText(Str(0), target);
    Run({Str(0), kLiteral | operation, 0}, {text});
    return Text(Str(0));
  }

  testsupport::GameFolderFixture folder_;
};

TEST_F(StringCommandTest, TextOperationsOnJapaneseText) {
  const std::string run("\x01\x03\x05\x33", 4);  // a control run of four bytes
  struct Row {
    const char* name;
    std::int32_t operation;
    std::string source, target, expected;
  };
  const Row rows[] = {
      {"assign", 0x000, "日本語", "前", "日本語"},
      {"append", 0x100, "語", "日本", "日本語"},
      {"append (second code)", 0xF00, "語", "日本", "日本語"},
      {"first line", 0x200, "一行目\r\n二行目", "前", "一行目"},
      {"first line of one line", 0x200, "一行", "", "一行"},
      {"delete every occurrence", 0x800, "本", "日本日本語", "日日語"},
      {"delete with an empty source", 0x800, "", "日本", "日本"},
      {"replace does not loop", 0x900, "あ", "あいあ", "ああいああ"},
      {"before", 0xA00, "＝", "鍵＝値", "鍵"},
      {"after", 0xB00, "＝", "鍵＝値", "値"},
      {"missing search text", 0xA00, "無", "鍵＝値", "<<NotFound>>"},
      {"strip control runs", 0x40000, "前" + run + "後", "x", "前後"},
      {"unknown operations assign", 0xC00, "日本", "前", "日本"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetText(Str(0), row.target);
    Run({Str(0), kLiteral | row.operation, 0}, {row.source, "ああ"});
    EXPECT_EQ(Text(Str(0)), row.expected);
  }
  EXPECT_EQ(Reports(), 0u);

  // A numeric target reads the text as a decimal number.
  EXPECT_EQ((Run({Var(1), kLiteral, 0}, {"12abc"}), Store().variableSets[0][1]), 12);
  EXPECT_EQ((Run({Var(1), kLiteral, 0}, {"abc"}), Store().variableSets[0][1]), 0);
  // An indirect target.
  Store().variableSets[0][2] = Str(4);
  Run({Var(2), kLiteral | 0x10, 0}, {"先"});
  EXPECT_EQ(Text(Str(4)), "先");
}

// Delete searches again from the start after every cut, so a cut that joins
// two halves of the source cuts those too; replace goes on behind what it
// inserted. Both work on bytes: the target's backslashes are coded first,
// sources of up to three bytes step over control runs, longer ones and runs
// as sources match anywhere.
TEST_F(StringCommandTest, DeleteAndReplaceOnCodedBytes) {
  const std::string run("\x01\x03\x05" "b", 4);  // a control run that holds a "b"
  const std::string coded("\x01\x02\x01", 3);    // a coded backslash
  const std::string inRun("\x01\x05\x09" "Abcd", 7);
  struct Row {
    const char* name;
    std::int32_t operation;
    std::string target, source, replacement, expected;
  };
  const Row rows[] = {
      {"delete overlapping", 0x800, "aaa", "aa", "", "a"},
      {"delete what a cut joins", 0x800, "aabb", "ab", "", ""},
      {"delete the first of two overlapping", 0x800, "ababa", "aba", "", "ba"},
      {"delete what a cut joins (long source)", 0x800, "日日本本", "日本", "", ""},
      {"delete inside a UTF-8 character", 0x800, "語", "\xAA", "", "\xE8\x9E"},
      {"delete in code-page text", 0x800, "\x95\x5C\x8E\xA6", "\x8E\xA6", "", "\x95" + coded},
      {"delete steps over runs", 0x800, "a" + run + "b", "b", "", "a" + run},
      {"delete a join behind a run", 0x800, "a" + run + "abb", "ab", "", "a" + run + "b"},
      {"delete a long source inside runs", 0x800, inRun + "Abcd", "Abcd", "", "\x01\x05\x09"},
      {"delete a coded backslash", 0x800, "a\\b", coded, "", "ab"},
      {"delete a plain backslash", 0x800, "a\\b", "\\", "", "a" + coded + "b"},
      {"replace overlapping", 0x900, "aaa", "aa", "b", "ba"},
      {"replace does not join", 0x900, "aabb", "ab", "", "ab"},
      {"replace in Japanese text", 0x900, "日本日本語", "本", "州", "日州日州語"},
      {"replace inside a UTF-8 character", 0x900, "語", "\xAA", "Z", "\xE8Z\x9E"},
      {"replace in code-page text", 0x900, "\x95\x5C\x8E\xA6", "\x8E\xA6", "X", "\x95" + coded + "X"},
      {"replace steps over runs", 0x900, "a" + run + "b", "b", "c", "a" + run + "c"},
      {"replace a long source inside runs", 0x900, inRun + "Abcd", "Abcd", "Q", "\x01\x05\x09QQ"},
      {"replace beside backslashes", 0x900, "a\\b\\c", "b", "B", "a" + coded + "B" + coded + "c"},
      {"replace an empty source", 0x900, "日本", "", "x", "日本"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetText(Str(0), row.target);
    SetText(Str(1), row.source);
    Run({Str(0), kFromVariable | row.operation, Str(1)}, {"", row.replacement});
    EXPECT_EQ(Text(Str(0)), row.expected);
  }
  EXPECT_EQ(Reports(), 0u);
}

// A numeric target's old text is its value in decimal: the operations that
// work on the target's text work on its digits, and the result is read
// back as a number.
TEST_F(StringCommandTest, NumericTargetsWorkOnTheirDigits) {
  struct Row {
    const char* name;
    std::int32_t operation;
    std::int32_t before;
    std::vector<std::string> strings;
    std::int32_t after;
  };
  const Row rows[] = {
      {"append", 0x100, 5, {"3"}, 53},
      {"append (second code)", 0xF00, -5, {"0"}, -50},
      {"delete", 0x800, 121, {"1"}, 2},
      {"replace", 0x900, 15, {"5", "7"}, 17},
      {"before", 0xA00, 123, {"2"}, 1},
      {"after", 0xB00, 123, {"2"}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Store().variableSets[0][1] = row.before;
    Run({Var(1), kLiteral | row.operation, 0}, row.strings);
    EXPECT_EQ(Store().variableSets[0][1], row.after);
  }
  // Written into a file, a numeric target gives its value and keeps it.
  Store().variableSets[0][1] = -42;
  Run({Var(1), kLiteral | 0x600, 0}, {"number.txt"});
  EXPECT_EQ(folder_.ReadFile("number.txt"), "-42");
  EXPECT_EQ(Store().variableSets[0][1], -42);
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(StringCommandTest, CutsWriteTheRestBackToTheSource) {
  struct Row {
    const char* name;
    std::int32_t operation;
    std::string source, result, rest;
  };
  const std::string run("\x01\x03\x05\x33", 4);
  const Row rows[] = {
      {"first line", 0x300, "a\r\nb", "a", "b"},
      {"first line without a break", 0x300, "日本", "日本", ""},
      {"first character", 0x400, "日本", "日", "本"},
      {"first character is a control run", 0x400, run + "日", run, "日"},
      {"last character", 0x40100, "日本語", "語", "日本"},
      {"last character after a run", 0x40100, "a" + run, run, "a"},
      {"last of nothing", 0x40100, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetText(Str(1), row.source);
    Run({Str(0), kFromVariable | row.operation, Str(1)});
    EXPECT_EQ(Text(Str(0)), row.result);
    EXPECT_EQ(Text(Str(1)), row.rest);
  }
  // Indirect source: the cell names the variable to cut.
  Store().variableSets[0][3] = Str(2);
  SetText(Str(2), "あい");
  Run({Str(0), 2 | 0x400, Var(3)});
  EXPECT_EQ(Text(Str(0)), "あ");
  EXPECT_EQ(Text(Str(2)), "い");
  EXPECT_EQ(Reports(), 0u);

  // A byte that begins no character is reported and cut alone.
  SetText(Str(1), "\x80z");
  Run({Str(0), kFromVariable | 0x400, Str(1)});
  EXPECT_EQ(Text(Str(0)), "\x80");
  EXPECT_EQ(Text(Str(1)), "z");
  EXPECT_EQ(Reports(), 1u);
}

TEST_F(StringCommandTest, FileWrittenThenReadBack) {
  folder_.MakeFolder("Text");
  SetText(Str(1), "一行目\n二行目");
  Run({Str(1), kLiteral | 0x600, 0}, {"Text/out.txt"});
  EXPECT_EQ(folder_.ReadFile("Text/out.txt"), "一行目\r\n二行目");
  EXPECT_EQ(Text(Str(1)), "一行目\n二行目");  // the target keeps its text

  // The text read is expanded like every result, which drops its CRs.
  EXPECT_EQ(Literal(0x500, "text/OUT.txt"), "一行目\n二行目");
  EXPECT_EQ(Literal(0xE00, "Text/out.txt"), "5LiA6KGM55uuDQrkuozooYznm64=");
  EXPECT_EQ(Literal(0x500, "Text/none.txt"), "<NoFile>");

  // Encoding 1 puts a byte-order mark in front; reading drops it.
  Run({Str(1), kLiteral | 0x600, 0, 1}, {"Text/bom.txt"});
  EXPECT_EQ(folder_.ReadFile("Text/bom.txt"), "\xEF\xBB\xBF一行目\r\n二行目");
  EXPECT_EQ(Literal(0x500, "Text/bom.txt"), "一行目\n二行目");

  // Encoding 2 writes the game's code page, also in a game whose data is
  // UTF-8, so that a read with the same encoding gives the text back.
  Run({Str(1), kLiteral | 0x600, 0, 2}, {"Text/sjis-out.txt"});
  EXPECT_EQ(folder_.ReadFile("Text/sjis-out.txt"), "\x88\xEA\x8D\x73\x96\xDA\r\n\x93\xF1\x8D\x73\x96\xDA");
  SetText(Str(0), "");
  Run({Str(0), kLiteral | 0x500, 0, 2}, {"Text/sjis-out.txt"});
  EXPECT_EQ(Text(Str(0)), "一行目\n二行目");

  // Shift-JIS content without an encoding is converted from the game's code
  // page; with encoding 1 it is taken as it is.
  folder_.WriteFile("Text/sjis.txt", "\x93\xFA\x96\x7B");
  EXPECT_EQ(Literal(0x500, "Text/sjis.txt"), "日本");
  SetText(Str(0), "");
  Run({Str(0), kLiteral | 0x500, 0, 1}, {"Text/sjis.txt"});
  EXPECT_EQ(Text(Str(0)), "\x93\xFA\x96\x7B");

  // The folder listing: files and folders alike.
  folder_.MakeFolder("Text/Sub");
  std::string listing = Literal(0x700, "Text");
  std::vector<std::string> names;
  for (std::size_t begin = 0, end; begin <= listing.size(); begin = end + 1) {
    end = std::min(listing.find('\n', begin), listing.size());
    names.push_back(listing.substr(begin, end - begin));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "bom.txt", "out.txt", "sjis-out.txt", "sjis.txt"}));
  EXPECT_EQ(Literal(0x700, "Text/out.txt"), "<<ERROR>>");
  // A folder named with a "." component (or one that climbs back down)
  // lists the same folder.
  EXPECT_EQ(Literal(0x700, "Text/."), listing);
  EXPECT_EQ(Literal(0x700, "Text/Sub/.."), listing);
  EXPECT_EQ(Reports(), 0u);
  EXPECT_EQ(Literal(0x700, "Nowhere", "keep"), "keep");
  EXPECT_EQ(Reports(), 1u);

  // Data files of the game are never written.
  Run({Str(1), kLiteral | 0x600, 0}, {"basicdata/Game.dat"});
  EXPECT_FALSE(folder_.Exists("basicdata/Game.dat"));
  EXPECT_EQ(Reports(), 2u);
}

// A file holds a text as its author would type it: a colour comes back
// from it, while the size and position runs, which have no written form
// there, are left out of it and do not come back.
TEST_F(StringCommandTest, AFileKeepsTheTypedFormOfAText) {
  SetText(Str(1), "x" + MakeControlSequence(kCodeColor, 3) + "y" + MakeControlSequence(kCodeFontSize, 20) + "z");
  Run({Str(1), kLiteral | 0x600, 0}, {"typed.txt"});
  EXPECT_EQ(Literal(0x500, "typed.txt"), "x" + MakeControlSequence(kCodeColor, 3) + "yz");
  EXPECT_EQ(Reports(), 0u);
}

// In a game whose data is not UTF-8, files go in its code page unless the
// command asks for UTF-8: such a file is written with its byte-order mark,
// and a text that starts with the mark is read as UTF-8 whatever the
// encoding asked for.
TEST_F(StringCommandTest, AGameInACodePageWritesAndReadsUtf8WhenAsked) {
  GameBasicSettings().utf8Flag = 0;
  SetText(Str(1), "日本");
  struct Case {
    std::int32_t encoding;
    std::string file;
  };
  for (const Case& c : {Case{0, "\x93\xFA\x96\x7B"}, Case{2, "\x93\xFA\x96\x7B"}, Case{1, "\xEF\xBB\xBF日本"}}) {
    SCOPED_TRACE(c.encoding);
    Run({Str(1), kLiteral | 0x600, 0, c.encoding}, {"t.txt"});
    EXPECT_EQ(folder_.ReadFile("t.txt"), c.file);
    for (const std::int32_t reading : {0, 1, 2}) {
      // A file in the code page read as UTF-8 is the one mismatch left.
      if (reading == 1 && c.encoding != 1) continue;
      SCOPED_TRACE(reading);
      SetText(Str(0), "");
      Run({Str(0), kLiteral | 0x500, 0, reading}, {"t.txt"});
      EXPECT_EQ(Text(Str(0)), "日本");
    }
  }
  // Without an encoding a file in UTF-8 without the mark is taken as the
  // game's code page.
  folder_.WriteFile("u.txt", "日本");
  EXPECT_NE(Literal(0x500, "u.txt"), "日本");
  EXPECT_EQ(Reports(), 0u);
}

// A game whose data is packed reads, finds and lists the files of its
// archive as an unpacked game does those of its folder.
TEST_F(StringCommandTest, APackedGameListsTheFoldersOfItsArchive) {
  testsupport::ArchiveBuilder builder;
  builder.keyString = "Key";
  builder.AddFile("Text/a.txt", "日本");
  builder.AddFile("Text/Sub/b.txt", "b");
  const testsupport::Bytes archive = builder.Build().bytes;
  folder_.WriteFile("Data.velk", std::string(archive.begin(), archive.end()));
  GameLib::SetArchiveExtension("velk");
  GameLib::SetArchiveKeyString("Key");
  EXPECT_EQ(Literal(0x500, "Data/Text/a.txt"), "日本");
  EXPECT_EQ(Literal(0x500, "<<GET_FILE_EXIST>>Data/Text/Sub/b.txt"), "1");

  const std::string listing = Literal(0x700, "Data/Text");
  std::vector<std::string> names;
  for (std::size_t begin = 0, end; begin <= listing.size(); begin = end + 1) {
    end = std::min(listing.find('\n', begin), listing.size());
    names.push_back(listing.substr(begin, end - begin));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "a.txt"}));
  EXPECT_EQ(Literal(0x700, "Data/Text/Sub/"), "b.txt");
  EXPECT_EQ(Literal(0x700, "Data/Text/a.txt"), "<<ERROR>>");
  EXPECT_EQ(Reports(), 0u);
  EXPECT_EQ(Literal(0x700, "Data/Nothing", "keep"), "keep");
  EXPECT_EQ(Reports(), 1u);

  // A loose file beside the archive (a patch) is read, found and listed,
  // after the archive's entries, as the same file of an unpacked game.
  folder_.WriteFile("Data/Text/patch.txt", "loose");
  folder_.WriteFile("Data/Text/a.txt", "shadowed");
  EXPECT_EQ(Literal(0x500, "Data/Text/patch.txt"), "loose");
  EXPECT_EQ(Literal(0x500, "<<GET_FILE_EXIST>>Data/Text/patch.txt"), "1");
  EXPECT_EQ(Literal(0x700, "Data/Text"), "a.txt\nSub\npatch.txt");
  GameLib::ArchiveTable_ResetForTests();
}

TEST_F(StringCommandTest, HostileFileNamesAreRefused) {
  testsupport::GameFolderFixture outside;
  outside.WriteFile("secret.txt", "secret");
  std::filesystem::create_directory_symlink(outside.Root(), folder_.Path("Out"));
  const std::string outsideFile = outside.Path("secret.txt").string();
  const std::string names[] = {
      "../secret.txt", "Text/../../secret.txt", outsideFile, "Z:" + outsideFile, "\\\\server\\share\\x.txt",
  };
  g_Shell.testPlay = 1;
  SetText(Str(1), "content");
  // The names come from a variable, as the escapes of a literal would
  // change some of them.
  auto fromVariable = [](std::int32_t operation, const std::string& name) {
    SetText(Str(0), "keep");
    SetText(Str(5), name);
    Run({Str(0), kFromVariable | operation, Str(5)});
    return Text(Str(0));
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ErrorReport_Reset();
    EXPECT_EQ(fromVariable(0x500, name), "keep");
    EXPECT_EQ(fromVariable(0xE00, name), "keep");
    EXPECT_EQ(fromVariable(0x700, name), "keep");
    SetText(Str(5), name);
    Run({Str(1), kFromVariable | 0x600, Str(5)});
    EXPECT_EQ(ErrorReport_Entries().size(), 4u);
    EXPECT_EQ(fromVariable(0x500, "<<GET_FILE_EXIST>>" + name), "0");
  }
  EXPECT_EQ(outside.ReadFile("secret.txt"), "secret");

  // A write keeps the strict rules: "./" is refused there.
  ErrorReport_Reset();
  SetText(Str(5), "./x.txt");
  Run({Str(1), kFromVariable | 0x600, Str(5)});
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_FALSE(folder_.Exists("x.txt"));

  // Reads, the Base64 read and the queries take names that stay inside the
  // game folder as they are, links the folder holds included.
  folder_.WriteFile("Text/a.txt", "A");
  ErrorReport_Reset();
  for (const std::string name : {"./Text/a.txt", "Text/./a.txt", "Text//a.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fromVariable(0x500, name), "A");
    EXPECT_EQ(fromVariable(0xE00, name), "QQ==");
    EXPECT_EQ(fromVariable(0x500, "<<GET_FILE_EXIST>>" + name), "1");
  }
  EXPECT_EQ(fromVariable(0x500, "Out/secret.txt"), "secret");
  EXPECT_EQ(fromVariable(0x500, "<<GET_FILE_EXIST>>Out/secret.txt"), "1");
  EXPECT_EQ(fromVariable(0x500, "<<GET_FILE_EXIST>>Text/../Text/a.txt"), "1");
  // A read keeps refusing ".." anywhere in the name.
  EXPECT_EQ(fromVariable(0x500, "Text/../Text/a.txt"), "keep");
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);

  // Outside test play a refused read says nothing.
  g_Shell.testPlay = 0;
  ErrorReport_Reset();
  EXPECT_EQ(Literal(0x500, "../secret.txt", "keep"), "keep");
  EXPECT_EQ(Reports(), 0u);
}

// A name that no file can have is a file that cannot be opened, also in
// test play: "<NoFile>" without a report.
TEST_F(StringCommandTest, NamesNoFileCanHaveReadAsMissingFiles) {
  folder_.MakeFolder("Text");
  g_Shell.testPlay = 1;
  for (const char* name : {"<<NEWER_QUERY>>x", "Text/a?b.txt", "Text/*.txt", "<name>.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Literal(0x500, name, "keep"), "<NoFile>");
    EXPECT_EQ(Literal(0xE00, name, "keep"), "<NoFile>");
  }
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(StringCommandTest, QueriesAnswerInPlaceOfAFile) {
  folder_.WriteFile("Data/a.png", "x");
  // The name table holds the last common event of a name.
  CommonEventNameMap()["共通"] = 5;
  CurrentMap().tileset.imageFiles[31] = "auto31.png";
  CurrentMap().eventNames["看板"] = 4;
  // Event 5 shows tile 7; event 6 a chip sheet with two overlays.
  Game_Event tile;
  tile.characterId = 5;
  tile.graphicNumber = 7;
  Game_Event sheet;
  sheet.characterId = 6;
  sheet.graphicFile = "hero.png";
  sheet.overlayFiles = {"hat.png", "cape.png"};
  CurrentMap().events = {tile, sheet};
  struct Row {
    std::string source, expected;
  };
  const Row rows[] = {
      {"<<GET_FILE_EXIST>>Data/a.png", "1"},
      {"<<GET_FILE_EXIST>>Data/b.png", "0"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>共通", "5"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>無", "-1"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>看板", "4"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>無", "-1"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>31", "auto31.png"},
      {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
      {"<<GET_FILENAME_FROM_PICTURE>>3", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>3", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>5", "<TILE>39"},
      {"<<GET_MAPEV_FILENAME>>6", "hero.png\nhat.png\ncape.png"},
      {"<<GET_STRING_WIDTH_COUNT>>aあ\\\\ｱ\r\n", "5"},
      {"<<GET_SOUNDTIME>>Data/none.ogg", "-1"},
      // Read as a file name, one that no file can have.
      {"<<NO_SUCH_QUERY>>", "<NoFile>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(Literal(0x500, row.source), row.expected);
  }
}

TEST_F(StringCommandTest, SoundLengthsComeFromTheSoundFiles) {
  GameLib::Sound_ResetForTests();
  GameLib::SoundOutput_UseNullOutputForTests(1);
  GameLib::SoundOutput_SetLogicalProcessorCount(1);
  ASSERT_EQ(GameLib::StartupSoundSystem(), 0);
  // Half a second of mono 16-bit sound at 44,100 Hz.
  const testsupport::WaveBytes wave = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, 16)},
       {"data", testsupport::WavePcm16(std::vector<std::int16_t>(22050, 100))}});
  folder_.WriteFile("Data/Sound/half.wav", std::string(wave.begin(), wave.end()));

  EXPECT_EQ(Literal(0x500, "<<GET_SOUNDTIME>>Data/Sound/half.wav"), "500");
  EXPECT_EQ(Literal(0x500, "<<GET_SOUNDTIME>>../half.wav"), "-1");

  // The engine-value query reads the playing music's handle.
  const int handle = GameLib::LoadBackgroundMusic((g_Shell.exeFolder + "Data/Sound/half.wav").c_str());
  ASSERT_NE(handle, -1);
  SoundManager().currentBgs = handle;
  CommandListBuilder list;
  list.Add(124, {Var(1), 3 << 12, 6, 0}).Add(124, {Var(2), 3 << 12, 4, 0}).Add(124, {Var(3), 3 << 12, 5, 0});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  EXPECT_EQ(Store().variableSets[0][1], 500);
  EXPECT_EQ(Store().variableSets[0][2], 0);
  EXPECT_EQ(Store().variableSets[0][3], 0);  // no BGM
  SoundManager_ResetForTests();
  GameLib::Sound_ResetForTests();
}

TEST_F(StringCommandTest, KeyboardInputWaitsForTheOpenOne) {
  SetText(Str(0), "前");
  RunState().textInput = 1;
  EXPECT_FALSE(Run({Str(0), 3 | 0x100, 20}));
  EXPECT_EQ(Text(Str(0)), "前");
}

// Keyboard input typed through the headless host into the library's
// key-input handle, with the game's input update on scripted devices.
class KeyboardInputTest : public StringCommandTest {
 protected:
  static constexpr std::int32_t kKeyboard = 3, kAppend = 0x100, kMayCancel = 0x1000, kStartWithTarget = 0x2000;

  void SetUp() override {
    StringCommandTest::SetUp();
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    keyboard_.Start(folder_.Root().string());
    SetVersion(10000);
  }
  void TearDown() override {
    interpreter_.reset();
    keyboard_.Stop();
    GameInput_ResetForTests();
    ReplayState_ResetForTests();
    StringCommandTest::TearDown();
  }

  static void SetVersion(std::int16_t version) {
    std::vector<std::int16_t>& values = GameBasicSettings().int16s;
    if (values.size() <= BasicSettings::kCompatibilityVersion) values.resize(BasicSettings::kCompatibilityVersion + 1);
    values[BasicSettings::kCompatibilityVersion] = version;
  }
  // Opens a keyboard input into string variable 0 and runs its first frame.
  void Open(std::int32_t options, std::int32_t maximum) {
    CommandListBuilder list;
    list.Add(122, {Str(0), kKeyboard | options, maximum});
    interpreter_ = std::make_unique<Game_Interpreter>();
    interpreter_->StartOwnList(list.Build(), -1, -1);
    interpreter_->Run();
  }
  // The game's input update and one frame of the interpreter.
  void Frame() {
    Game_InputState::Update();
    interpreter_->Run();
  }
  const GameLib::KeyInputData* Handle() const { return GameLib::GetKeyInputData(interpreter_->textInputHandle); }
  // The input's marker, checked in the system state and as events read it
  // (engine value 39).
  static void ExpectMarker(std::int32_t marker) {
    EXPECT_EQ(LiveSystemState().textInputMarker, marker);
    EXPECT_EQ(Store().GetIntValue(9000039), marker);
  }

  testsupport::HeadlessKeyboard keyboard_;
  testsupport::ScriptedInputDevices devices_;
  std::unique_ptr<Game_Interpreter> interpreter_;
};

TEST_F(KeyboardInputTest, TypedTextIsAppendedWhenConfirmed) {
  SetText(Str(0), "前");
  Open(kAppend, 20);
  // The input is open: the target waits with its old text.
  ASSERT_NE(Handle(), nullptr);
  EXPECT_EQ(GameLib::GetActiveKeyInput(), interpreter_->textInputHandle);
  EXPECT_EQ(RunState().textInput, 1);
  ExpectMarker(1);
  EXPECT_EQ(Text(Str(0)), "前");
  keyboard_.Type(u"た\\b");
  Frame();
  EXPECT_FALSE(interpreter_->IsIdle());
  EXPECT_EQ(Text(Str(0)), "前");

  keyboard_.Tap(standin::host::key::Enter);
  Frame();
  EXPECT_TRUE(interpreter_->IsIdle());
  // A typed backslash is stored in its coded form.
  EXPECT_EQ(Text(Str(0)),
            "前た\x01\x02\x01"
            "b");
  EXPECT_EQ(RunState().textInput, 0);
  ExpectMarker(0);
  EXPECT_EQ(interpreter_->textInputHandle, 0);
  EXPECT_EQ(GameLib::GetActiveKeyInput(), -1);
}

TEST_F(KeyboardInputTest, AnAssignmentEmptiesTheTargetAndCanStartWithItsText) {
  SetText(Str(0),
          "a\x01\x02\x01"
          "b");
  Open(kStartWithTarget, 20);
  EXPECT_EQ(Text(Str(0)), "");
  ASSERT_NE(Handle(), nullptr);
  EXPECT_EQ(std::u16string(Handle()->text), u"a\\b");
  keyboard_.Type(u"c");
  keyboard_.Tap(standin::host::key::Enter);
  Frame();
  EXPECT_EQ(Text(Str(0)),
            "a\x01\x02\x01"
            "bc");
}

// Typed into a numeric target, the text is read as a number, as an
// assignment of that text reads it; the box can start with the value, and
// a cancel leaves the value the operation left.
TEST_F(KeyboardInputTest, ANumericTargetTakesTheTypedNumber) {
  struct Case {
    const char* what;
    std::int32_t options;
    const char16_t* typed;
    bool cancel;
    const char16_t* box;
    std::int32_t value;
  };
  const Case cases[] = {
      {"assigned", 0, u"42", false, u"", 42},
      {"starting with the value", kStartWithTarget, u"2", false, u"5", 52},
      {"appended", kAppend, u"3", false, u"", 53},
      {"appended, then cancelled", kAppend | kMayCancel, u"3", true, u"", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store().variableSets[0][1] = 5;
    CommandListBuilder list;
    list.Add(122, {Var(1), kKeyboard | c.options, 20});
    interpreter_ = std::make_unique<Game_Interpreter>();
    interpreter_->StartOwnList(list.Build(), -1, -1);
    interpreter_->Run();
    ASSERT_NE(Handle(), nullptr);
    EXPECT_EQ(std::u16string(Handle()->text), c.box);
    keyboard_.Type(c.typed);
    keyboard_.Tap(c.cancel ? standin::host::key::Escape : standin::host::key::Enter);
    Frame();
    EXPECT_TRUE(interpreter_->IsIdle());
    EXPECT_EQ(Store().variableSets[0][1], c.value);
  }
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(KeyboardInputTest, CancellingKeepsOnlyTheOldTextWhereItIsAllowed) {
  struct Case {
    const char* what;
    std::int32_t options;
    std::int16_t version;
    bool hostEscape;  // Escape typed into the handle, else held on the game's keyboard
    bool ends;
  };
  const Case cases[] = {
      {"typed Escape, cancelling allowed", kMayCancel, 10000, true, true},
      {"typed Escape, cancelling not allowed", 0, 10000, true, false},
      {"game's Escape, cancelling allowed", kMayCancel, 10000, false, true},
      {"game's Escape, cancelling not allowed", 0, 10000, false, false},
      {"game's Escape ends every input of old data", 0, 202, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetVersion(c.version);
    devices_.Clear();
    Game_InputState::Update();
    SetText(Str(0), "前");
    Open(kAppend | c.options, 20);
    keyboard_.Type(u"x");
    if (c.hostEscape)
      keyboard_.Tap(standin::host::key::Escape);
    else
      devices_.HoldKeys({keyindex::kEscape});
    Frame();
    EXPECT_EQ(interpreter_->IsIdle(), c.ends);
    EXPECT_EQ(Text(Str(0)), "前");
    EXPECT_EQ(RunState().textInput, c.ends ? 0 : 1);
    ExpectMarker(c.ends ? -1 : 1);
    // An input still open ends as cancelled with its interpreter.
    interpreter_.reset();
    EXPECT_EQ(GameLib::GetActiveKeyInput(), -1);
    EXPECT_EQ(RunState().textInput, 0);
    EXPECT_EQ(LiveSystemState().textInputMarker, -1);
    EXPECT_EQ(Text(Str(0)), "前");
  }
}

TEST_F(KeyboardInputTest, TheInputBoxTakesItsColoursAndFontFromTheGame) {
  DatabaseTypeData& colours = SystemDatabase.typeData[12];
  colours.fieldCodes = {1000, 1001, 1002};
  colours.rows.assign(13, DatabaseRow{});
  colours.rows[10].ints = {10, 20, 30};
  colours.rows[11].ints = {40, 50, 60};
  colours.rows[12].ints = {-7, 80, 90};  // a negative channel counts as 0
  Game_SystemState& state = LiveSystemState();
  state.values[40] = 12;
  state.values[41] = 34;
  state.values[42] = 1;
  SetSystemValue(LiveVariables(), 125, 8);  // the thickness of message fonts
  // Nothing is open: nothing changes.
  Game_Interpreter idle;
  idle.DrawTextInput();
  EXPECT_EQ(GameLib::TextInputState.colors[GameLib::kColorText].set, 0);

  Open(0, 20);
  interpreter_->DrawTextInput();
  const auto& set = GameLib::TextInputState.colors;
  EXPECT_EQ(set[GameLib::kColorText].value, GameLib::MakeScreenColor(10, 20, 30));
  EXPECT_EQ(set[GameLib::kColorCursor].value, GameLib::MakeScreenColor(10, 20, 30));
  EXPECT_EQ(set[GameLib::kColorCompBack].value, GameLib::MakeScreenColor(40, 50, 60));
  EXPECT_EQ(set[GameLib::kColorClauseLine].value, GameLib::MakeScreenColor(0, 80, 90));
  EXPECT_EQ(GameLib::DefaultFontState.type, 34);  // font mode 1: antialiased
  EXPECT_EQ(GameLib::DefaultFontState.thickness, 8);
  GameLib::Font_ResetForTests();
}

// The input drawn is the one of the innermost first child (a common event
// called by the event that waits); an interpreter whose child has none
// draws nothing, whatever it holds itself. Font modes 2 and 3 are the
// edged types; other modes keep the type.
TEST_F(KeyboardInputTest, TheInnermostChildsInputIsDrawnInItsFontMode) {
  Open(0, 20);
  const std::int32_t handle = interpreter_->textInputHandle;
  ASSERT_NE(handle, 0);
  Game_Interpreter caller;
  caller.children.emplace_back().children.emplace_back().textInputHandle = handle;
  Game_Interpreter& innermost = caller.children.front().children.front();

  struct Case {
    std::int32_t mode;
    int type;
  };
  const Case cases[] = {{0, 0}, {2, 1}, {3, 35}, {7, 99}, {-1, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LiveSystemState().values[42] = c.mode;
    GameLib::DefaultFontState.type = 99;
    caller.DrawTextInput();
    EXPECT_EQ(GameLib::DefaultFontState.type, c.type);
  }
  LiveSystemState().values[42] = 2;
  GameLib::DefaultFontState.type = 99;
  caller.children.front().textInputHandle = handle;
  innermost.textInputHandle = 0;
  caller.DrawTextInput();
  EXPECT_EQ(GameLib::DefaultFontState.type, 99);
  caller.children.front().textInputHandle = 0;
  GameLib::Font_ResetForTests();
}

TEST_F(KeyboardInputTest, TheLengthLimitHolds) {
  struct Case {
    std::int32_t asked;
    std::int16_t version;
    std::int32_t utf8;
    int maximum;
  };
  const Case cases[] = {
      {10, 10000, 1, 10}, {10, 229, 1, 15},       {10, 10000, 0, 15},
      {1, 10000, 1, 4},   {9999, 10000, 1, 5000}, {-5, 10000, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked * 1000 + c.version);
    SetVersion(c.version);
    GameBasicSettings().utf8Flag = c.utf8;
    Open(0, c.asked);
    ASSERT_NE(Handle(), nullptr);
    EXPECT_EQ(Handle()->maxLength, c.maximum);
    interpreter_.reset();
  }
  // Typed past the limit of 4 bytes, the last character gives way.
  GameBasicSettings().utf8Flag = 1;
  SetVersion(10000);
  Open(0, 4);
  keyboard_.Type(u"abcdef");
  keyboard_.Tap(standin::host::key::Enter);
  Frame();
  EXPECT_EQ(Text(Str(0)), "abcf");
}

}  // namespace
