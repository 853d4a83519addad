#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PictureTestSupport.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"

using namespace GameRuntime;

namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Hand-written sequences of the cases below.
const std::string kColor2 = Bytes({1, 6, 2, 14, 14, 16, 1});
const std::string kColor0 = Bytes({1, 6, 2, 14, 14, 14, 1});
const std::string kColor5 = Bytes({1, 6, 2, 14, 14, 19, 1});
const std::string kColor9999 = Bytes({1, 6, 2, 16, 42, 29, 1});
const std::string kBackslash = Bytes({1, 2, 1});

constexpr TextEscapeContext kContext{2, 1, 3};  // map event 2, common event 1, map 3

class TextEscapesTest : public PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    SizeSets({13, 3, 0, 0, 0, 0, 0, 0, 0, 0});
    ResizeCommonEvents(2);
    AddType(UserDatabase, {1000, 2000}, 2);      // user type 0
    AddType(VariableDatabase, {1000, 2000}, 2);  // variable type 0
    AddType(SystemDatabase, {1000, 2000}, 2);    // system type 24
    ResetLiveVariables();
    Store().variableSets[0] = {7, 3, 5, 42, -8, 0, 0, 0, 0, 0, 0, 0, 1212};
    Store().variableSets[1] = {0, 0, 77};
    Store().stringVariables = {"s0", "\\v[1]", "a]b"};
    Store().commonSelfInts[1][0] = 100;
    Store().commonSelfInts[1][10] = 110;
    Store().commonSelfStrings[1][4] = "c1s9";
    Store().mapEventSelf = {{}, {}, {}, {{}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 47}}};
    LiveSystemState().messageTexts[0] = "PRE";
    AddPicture(5).isString = 1;
    LivePictures().pictures.back().textBox.sourceText = "hello";
    AddPicture(7).fileName = "a.png";
  }

  static std::string Expand(const std::string& text, bool valuesOnly = false) {
    return ExpandTextEscapes(kContext, valuesOnly, text);
  }
};

struct Case {
  std::string text;
  bool valuesOnly;
  std::string expanded;
  std::size_t reports;
  const char16_t* firstLine;  // key of the first report's message
};

void RunCases(const std::vector<Case>& cases, const std::function<std::string(const Case&)>& expand) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.valuesOnly ? " (values only)" : ""));
    ErrorReport_Reset();
    EXPECT_EQ(expand(c), c.expanded);
    ASSERT_EQ(ErrorReport_Entries().size(), c.reports);
    if (c.firstLine != nullptr) {
      EXPECT_EQ(ErrorReport_Entries()[0].lines[0], LocalizeMessage(c.firstLine));
      EXPECT_TRUE(ErrorReport_Entries()[0].flushSaves);
    }
  }
}

TEST_F(TextEscapesTest, ValueEscapesReadTheStoreTheDatabasesAndThePictures) {
  const std::vector<Case> cases = {
      {"HP \\v[1]!", false, "HP 3!", 0, nullptr},
      {"\\v[\\v[1]]", true, "42", 0, nullptr},
      {"\\v[ 4]\\v[+4]\\v[-4]", true, "-8-80", 1, nullptr},  // -4 is no variable's number
      {"\\v1[2]", true, "77", 0, nullptr},
      {"\\s[0]|\\s[2]", true, "s0|a]b", 0, nullptr},
      {"\\self[9]", true, "47", 0, nullptr},
      {"\\cself[0] \\cself[4] \\cself[9] \\cself[10]", true, "100 0 c1s9 110", 0, nullptr},
      {"\\sys[34]", true, "-1", 0, nullptr},
      {"\\sysS[26]", true, "PRE", 0, nullptr},
      {"\\udb[0]", true, "type0", 0, nullptr},
      {"\\udb[0:1]", true, "n1", 0, nullptr},
      {"\\udb[0:1:1] \\udb[0:1:0]", true, "r1s0 10", 0, nullptr},
      {"\\cdb[0:1:0]\\sdb[24:0:1]", true, "10r0s0", 0, nullptr},
      // Colons after the escape's own bracket are the text's, not the escape's.
      {"\\udb[0]: \\udb[0:1]: 2:3", true, "type0: n1: 2:3", 0, nullptr},
      // Escapes inside the brackets are read first, in the same pass.
      {"\\udb[\\v[5]:\\v1[0]:1]", true, "r0s0", 0, nullptr},
      {"\\pic[5] \\pic[7] \\pic[6]", false, "hello a.png <<NotFound>>", 0, nullptr},
      {"\\pic[5]", true, "\\pic[5]", 0, nullptr},
  };
  RunCases(cases, [](const Case& c) { return Expand(c.text, c.valuesOnly); });
}

// A cell's type, data number and field each have their own digits in its
// VariableId; one outside them would read another cell (here user field
// 100 the next row's field 0, user type 100 the variable database's type 0,
// variable data 10,001 from type -1 the cell of type 0 row 1). It is
// reported as a missing cell and reads as 0.
TEST_F(TextEscapesTest, CellNumbersOutsideTheirDigitsReadNoOtherCell) {
  const std::vector<Case> cases = {
      {"\\udb[0:0:100]", true, "0", 1, u"エラー\uFF1A存在しない内容番号を読みに行っています"},
      {"\\udb[100:1:0]", true, "0", 1, nullptr},
      {"\\cdb[-1:10001:0]", true, "0", 1, nullptr},
  };
  RunCases(cases, [](const Case& c) { return Expand(c.text, c.valuesOnly); });
}

// A variable escape's number has its own place in the VariableId it builds:
// 0-9 for \self, 0-99 for \cself, 0-99,999 for a variable set, \sys and
// \sysS, 0-999,999 for \s. Past either end the id names a variable of
// another kind or owner: the next or previous event's self variable, the
// next set, a common event's cell, an engine string, a random number. Such
// a number is reported as a bad variable id and reads 0 (a text form the
// empty text); the last numbers inside their places still read their own.
TEST_F(TextEscapesTest, VariableNumbersOutsideTheirPlacesReadNoOtherVariable) {
  Store().mapEventSelf[3].resize(4);
  Store().mapEventSelf[3][1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 19};  // event 1, slot 9
  Store().mapEventSelf[3][3] = {31};                             // event 3, slot 0
  Store().commonSelfInts[0][0] = 300;
  Store().commonSelfStrings[0][0] = "c0s5";
  struct Row {
    const char* text;
    const char* expanded;
    std::int32_t shown;  // the number the report shows
  } const rows[] = {
      {"\\v[100002]", "0", 100002},      // set 1, index 2
      {"\\v[13000000]", "0", 13000000},  // common event 0, slot 0
      {"\\v[-4]", "0", -4},
      {"\\v1[-99998]", "0", -99998},  // set 0, index 2
      {"\\v9[100000]", "0", 100000},  // string variable 0, read as a number
      {"\\s[6900026]", "", 6900026},  // engine string 26
      {"\\s[12000005]", "", 12000005},
      {"\\s[-1]", "", -1},
      {"\\self[10]", "0", 10},  // event 3, slot 0
      {"\\self[-1]", "0", -1},  // event 1, slot 9
      {"\\cself[-100]", "0", -100},
      {"\\cself[100]", "0", 100},
      {"\\sys[6000000]", "0", 6000000},
      {"\\sys[-1]", "0", -1},  // a random number
      {"\\sysS[5100005]", "", 5100005},
      {"\\sysS[100000]", "", 100000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ErrorReport_Reset();
    EXPECT_EQ(Expand(row.text, true), row.expanded);
    EXPECT_EQ(ErrorReport_Entries().size(), 1u);
    if (ErrorReport_Entries().empty()) continue;
    const ErrorReportEntry& report = ErrorReport_Entries()[0];
    EXPECT_EQ(report.lines[0],
              FormatMessageUtf8(LocalizeMessage(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), row.shown));
    EXPECT_TRUE(report.flushSaves);
  }
  ErrorReport_Reset();
  EXPECT_EQ(Expand("\\v[2]\\v9[99999]|\\self[0]|\\cself[99]|\\s[999999]|", true), "50|0|0||");
  EXPECT_EQ(ErrorReport_Entries().size(), 0u);
}

TEST_F(TextEscapesTest, ASecondPassRunsOnlyAfterADatabaseTextRead) {
  const std::vector<Case> cases = {
      // A string holding an escape stays as it is...
      {"\\s[1]", false, "\\v[1]", 0, nullptr},
      {"\\s[1]\\udb[0]", false, "\\v[1]type0", 0, nullptr},
      {"\\s[1]\\udb[0:1:0]", false, "\\v[1]10", 0, nullptr},
      // ...unless a data name or a string cell asked for the second pass.
      {"\\s[1]\\udb[0:1]", false, "3n1", 0, nullptr},
      {"\\s[1]\\udb[0:0:1]", true, "3r0s0", 0, nullptr},
      // Sequences made by the first pass are passed over by the second.
      {"\\s[1]\\udb[0:1]\\c[2]\\\\v[1]", false, "3n1" + kColor2 + kBackslash + "v[1]", 0, nullptr},
  };
  RunCases(cases, [](const Case& c) { return Expand(c.text, c.valuesOnly); });
}

TEST_F(TextEscapesTest, MissingBracketsAreReportedAndLeavePlainCharacters) {
  const std::vector<Case> cases = {
      {"\\v[12", false, "1212[12", 1, u"エラー\uFF1A\\v[の「]」が見つかりません"},
      {"\\v2[1", false, "02[1", 1, u"エラー\uFF1A\\v?の「]」が見つかりません"},
      {"\\s[0", true, "s0[0", 1, u"エラー\uFF1A\\sの「]」が見つかりません"},
      {"\\c[5", false, kColor5 + "[5", 1, u"エラー\uFF1A\\cの「]」が見つかりません"},
      {"\\iS[1", false, Bytes({1, 5, 31, 14, 14, 15}) + "S[1", 1, u"エラー\uFF1A\\iの「]」が見つかりません"},
      {"\\pic[5", false, "helloic[5", 1, u"エラー\uFF1A\\pic[の「]」が見つかりません"},
      // The next bracket in the text closes an escape that lacks its own,
      // here the one of an inline image name.
      {"\\v[1 \\img[face]!", false, "3!", 0, nullptr},
      // A database escape without a bracket stays whole, reported in every
      // pass.
      {"\\udb[0:1", false, "\\udb[0:1", 1, u"エラー\uFF1A\\?dbの「]」が見つかりません"},
      {"\\udb[0:1]\\cdb[0", false, "n1\\cdb[0", 2, u"エラー\uFF1A\\?dbの「]」が見つかりません"},
      // A colon after the escape's bracket is plain text. Taken as the
      // escape's own colon it would report a well-formed escape followed by
      // "HP: 5" or a time of day as unclosed, or swallow the text up to a
      // later bracket.
      {"\\udb[0] HP: 5", false, "type0 HP: 5", 0, nullptr},
      {"\\udb[0:1] at 10:30", false, "n1 at 10:30", 0, nullptr},
      {"\\udb[0] HP: 5]", false, "type0 HP: 5]", 0, nullptr},
  };
  RunCases(cases, [](const Case& c) { return Expand(c.text, c.valuesOnly); });
  ErrorReport_Reset();
  Expand("\\self[1");
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[1], FormatErrorPosition());
}

TEST_F(TextEscapesTest, DisplayEscapesBecomeClampedSequences) {
  const std::vector<Case> cases = {
      {"\\c[2]\\v[1]", false, kColor2 + "3", 0, nullptr},
      {"\\c[2]\\v[1]", true, "\\c[2]3", 0, nullptr},
      {"\\c[-5]", false, kColor0, 0, nullptr},
      {"\\c[12000]", false, kColor9999, 1, u"エラー\uFF1A\\cの[]内は9999以下までしか受け付けません"},
      {"\\f[1]\\f[24]", false, Bytes({1, 5, 3, 14, 16, 1, 1, 5, 3, 14, 38, 1}), 0, nullptr},
      {"\\m[5000]", false, Bytes({1, 5, 4, 24, 14, 1}), 0, nullptr},  // the screen width, 640
      {"\\-[150]\\-[-5]", false, Bytes({1, 3, 7, 220, 1, 3, 7, 115}), 0, nullptr},
      {"\\sp[0]\\sp[-3]", false, Bytes({1, 6, 12, 29, 77, 77, 1, 1, 6, 12, 29, 77, 77, 1}), 0, nullptr},
      {"\\sp[70000]", false, Bytes({1, 6, 12, 28, 55, 46, 1}), 0, nullptr},
      {"\\font[2]", false, Bytes({1, 4, 17, 16, 1}), 0, nullptr},
      {"\\font[7]", false, Bytes({1, 4, 17, 21, 1}), 1, u"エラー\uFF1A\\fontの[ ]内の値が0\uFF5E3の範囲を超えています"},
      {"\\space[-10]", false, Bytes({1, 4, 18, 29, 44}), 0, nullptr},
      {"\\i[12]\\iS[99999]", false, Bytes({1, 5, 22, 14, 14, 26, 1, 5, 31, 16, 42, 29}), 0, nullptr},
      {"\\mx[-3]\\my[99999]", false, Bytes({1, 5, 24, 92, 19, 1, 1, 5, 25, 170, 30, 1}), 0, nullptr},
      {"\\ax[0]\\ay[-9999]\\bx[1]\\f+[-1]", false,
       Bytes({1, 5, 29, 92, 22, 1, 1, 5, 30, 14, 14, 1, 1, 5, 38, 92, 23, 1, 1, 5, 39, 92, 21, 1}), 0, nullptr},
      {"\\cE[-7]\\cS[3]", false, Bytes({1, 5, 33, 14, 14, 14, 1, 5, 36, 14, 14, 18}), 0, nullptr},
      {"\\wE[9]\\isize[50]", false, Bytes({1, 5, 35, 14, 19, 1, 1, 5, 37, 14, 14, 64}), 0, nullptr},
      {"\\E\\N<L><C><R>\\A+\\A-\\sh+\\sh-", false,
       Bytes({1, 2, 5, 1, 2, 6, 1, 2, 19, 1, 2, 20, 1, 2, 21, 1, 2, 26, 1, 2, 27, 1, 2, 40, 1, 2, 41}), 0, nullptr},
      {"\\<\\>\\.\\!\\^", false, Bytes({1, 2, 11, 1, 2, 32, 1, 2, 14, 1, 2, 15, 1, 2, 16}), 0, nullptr},
      {"\\r[base,ruby]\\img[face]\\imgS[f]", false,
       Bytes({1, 2, 9}) + "base,ruby]" + Bytes({1, 2, 23}) + "face]" + Bytes({1, 2, 34}) + "f]", 0, nullptr},
      // Escaped and lone backslashes, unknown escapes, carriage returns.
      {"\\\\v[1]", false, kBackslash + "v[1]", 0, nullptr},
      {"\\\\v[1]", true, "\\\\v[1]", 0, nullptr},
      {"\\q\\", false, kBackslash + "q" + kBackslash, 0, nullptr},
      {"\\q\\", true, "\\q\\", 0, nullptr},
      {"a\r\nb", false, "a\nb", 0, nullptr},
      {"a\r\nb", true, "a\r\nb", 0, nullptr},
      // An escape cut into by the result of one inside it is left alone
      // instead of being spliced into the new sequence.
      {"\\<L>", false, "\\" + Bytes({1, 2, 19}), 0, nullptr},
  };
  RunCases(cases, [](const Case& c) { return Expand(c.text, c.valuesOnly); });
}

// Letter spacing beyond -100..100 is only reported in test play.
TEST_F(TextEscapesTest, LetterSpacingIsReportedInTestPlayOnly) {
  for (int testPlay : {0, 1}) {
    g_Shell.testPlay = testPlay;
    ErrorReport_Reset();
    EXPECT_EQ(Expand("\\-[-150]"), Bytes({1, 3, 7, 20}));
    ASSERT_EQ(ErrorReport_Entries().size(), static_cast<std::size_t>(testPlay));
    if (testPlay == 1) {
      EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
                LocalizeMessage(u"エラー\uFF1A\\-の数値が-100\uFF5E100の範囲を超えています"));
      EXPECT_EQ(ErrorReport_Entries()[0].lines[1], "-150");
    }
  }
}

TEST_F(TextEscapesTest, LineHeightIsCappedAtTheScreenWidthInScreenPixels) {
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 1920;
  EXPECT_EQ(Expand("\\m[5000]"), Bytes({1, 5, 4, 44, 14, 1}));  // 1920 = 30 * 64
  EXPECT_EQ(Expand("\\m[0]"), Bytes({1, 5, 4, 14, 15, 1}));

  // A 320 x 240 game doubled: the cap is the 640 pixels of the screen.
  const std::int32_t keptScale = PixelScale;
  const std::int32_t keptWidth = g_Shell.windowWidth;
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 320;
  PixelScale = 2;
  g_Shell.windowWidth = 640;
  EXPECT_EQ(Expand("\\m[5000]"), Bytes({1, 5, 4, 24, 14, 1}));  // 640 = 10 * 64
  EXPECT_EQ(Expand("\\m[400]"), Bytes({1, 5, 4, 20, 30, 1}));   // 400 = 6 * 64 + 16
  PixelScale = keptScale;
  g_Shell.windowWidth = keptWidth;
}

TEST_F(TextEscapesTest, TheNumberLineSetsEngineValueZeroAndIsTakenOff) {
  struct LineCase {
    std::string text;
    bool atLine;
    std::string expanded;
    std::int32_t value;  // engine value 0 afterwards (-77 untouched)
    std::size_t reports;
  };
  const LineCase cases[] = {
      {"@12\nsecond \\v[1]", true, "second 3", 12, 0},
      {"@12\r\nsecond", true, "second", 12, 0},
      {"@12", true, "", -77, 0},
      {"@123456789\nx", true, "x", 123456789, 0},
      {"@1234567890\nx", true, "x", 0, 1},
      {"@12\nsecond", false, "@12\nsecond", -77, 0},
      {"a@12\nb", true, "a@12\nb", -77, 0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorReport_Reset();
    Store().SetIntValue(9000000, -77);
    EXPECT_EQ(ExpandTextEscapes(2, 1, 3, false, false, nullptr, nullptr, c.atLine, c.text), c.expanded);
    EXPECT_EQ(Store().GetIntValue(9000000), c.value);
    EXPECT_EQ(ErrorReport_Entries().size(), c.reports);
  }
  // Prefix and suffix go on after the number line is taken, and get expanded.
  const std::string prefix = "\\v[1]<";
  const std::string suffix = ">";
  EXPECT_EQ(ExpandTextEscapes(2, 1, 3, false, true, &prefix, &suffix, true, "@5\nmid"), "3<mid>");
  EXPECT_EQ(Store().GetIntValue(9000000), 5);
  EXPECT_EQ(ExpandTextEscapes(2, 1, 3, false, true, nullptr, &suffix, false, "mid"), "mid>");
}

// Texts of the older form (no length byte) written from the sequence
// layout: every sequence loses its second byte.
std::string OlderForm(const std::string& text) {
  std::string older;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x01') {
      const std::size_t length = static_cast<unsigned char>(text[i + 1]);
      older += '\x01';
      older.append(text, i + 2, length - 1);
      i += length + 1;
    } else {
      older += text[i++];
    }
  }
  return older;
}

TEST_F(TextEscapesTest, UpgradingTheOlderFormAndRevertingGiveTheTextsBack) {
  EXPECT_EQ(OlderForm(kColor2 + "x"), Bytes({1, 2, 14, 14, 16, 1}) + "x");
  // The codes of \\imgS and \\sh are newer than the older form.
  // Right alignment reverts with a caret after it; every other code gives
  // its escape back as written.
  struct Case {
    const char* text;
    const char* reverted;
    bool hasOlderForm;
  };
  const Case revertible[] = {
      {"\\E and \\N", "\\E and \\N", true},
      {"<L>left<C>centre<R>right", "<L>left<C>centre<R>^right", true},
      {"\\img[a.png]", "\\img[a.png]", true},
      {"\\A+\\A-", "\\A+\\A-", true},
      {"\\<\\>\\.\\!\\^", "\\<\\>\\.\\!\\^", true},
      {"\\r[base,ruby]", "\\r[base,ruby]", true},
      {"plain", "plain", true},
      {"\\imgS[b.png]\\sh+\\sh-", "\\imgS[b.png]\\sh+\\sh-", false},
  };
  for (const Case& c : revertible) {
    SCOPED_TRACE(c.text);
    const std::string stored = Expand(c.text);
    if (c.hasOlderForm) {
      EXPECT_EQ(UpgradeControlCodes(OlderForm(stored)), stored);
    }
    EXPECT_EQ(RevertDisplayCodes(stored), c.reverted);
  }
  // Numbered sequences of the older codes upgrade as well; the size and
  // position sequences are dropped by the revert, the others stay.
  const std::string numbered = Expand("a\\c[3]b\\f[20]c\\-[4]d\\sp[9]e\\font[1]f\\space[2]g\\i[5]h\\ax[6]i");
  EXPECT_EQ(UpgradeControlCodes(OlderForm(numbered)), numbered);
  EXPECT_EQ(RevertDisplayCodes(numbered), Expand("a\\c[3]bc\\-[4]d\\sp[9]e\\font[1]f\\space[2]ghi"));
  EXPECT_EQ(RestoreBackslashes(Expand("C:\\\\dir\\file")), "C:\\dir\\file");
}

}  // namespace
