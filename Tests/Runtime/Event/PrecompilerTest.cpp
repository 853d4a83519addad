// The common-event precompiler: what it rewrites into what, worked out by
// hand for small lists, and that a script run from a precompiled common
// event leaves exactly the variables and database cells that the same
// script leaves when it runs plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Support/CommandListBuilder.h"
#include "Support/HeadlessHost.h"

namespace {

using testsupport::CommandListBuilder;

constexpr std::int32_t kTrace = 9;
constexpr std::int32_t kScriptCommon = 1;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }
// Variable-database cell [type][data][field].
std::int32_t Vdb(std::int32_t type, std::int32_t data, std::int32_t field) {
  return 1100000000 + type * 1000000 + data * 100 + field;
}

// Operation options: calculation `calc`, assignment `assign`; operands are
// literals when below 1,000,000, which the precompiler needs no bit for.
std::int32_t Ops(std::int32_t assign, std::int32_t calc) { return (assign << 8) | (calc << 12); }

void Set(CommandListBuilder& l, std::int32_t index, std::int32_t value) {
  l.Add(121, {Var(index), value, 0, Ops(0, 0)});
}
void AddTo(CommandListBuilder& l, std::int32_t index, std::int32_t value) {
  l.Add(121, {Var(index), value, 0, Ops(1, 0)});
}
void Mark(CommandListBuilder& l, std::int32_t digit) {
  l.Add(121, {Var(kTrace), 10, 0, Ops(3, 0)});
  AddTo(l, kTrace, digit);
}
void IfVar(CommandListBuilder& l, std::int32_t index, std::int32_t comparison, std::int32_t literal) {
  l.Add(111, {1, Var(index), literal, comparison | 0x10});
}
void Case(CommandListBuilder& l, std::int32_t value, const std::function<void(CommandListBuilder&)>& body) {
  l.Add(401, {value}).In();
  body(l);
  l.Out();
}

class PrecompilerTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    Precompiler_ResetForTests();
    CommonEventNames_ResetForTests();
    SizeSets({20, 0});
    ResizeCommonEvents(4);
    FreshDatabases();
  }

  // Variable-database type 0: int fields 0 and 1 and a string field, three
  // rows; user-database type 0: two int fields, two rows. A fresh store.
  static void FreshDatabases() {
    VariableDatabase = Game_Database(DatabaseKind_Variable);
    UserDatabase = Game_Database(DatabaseKind_User);
    AddType(VariableDatabase, {1000, 1001, 2000}, 3, {7, 8});
    AddType(UserDatabase, {1000, 1001}, 2, {5, 6});
    ResetLiveVariables();
  }
  void TearDown() override {
    CommonEventNames_ResetForTests();
    VariablesTest::TearDown();
  }

  static std::int32_t V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }

  static void RunToEnd(Game_Interpreter& interpreter) {
    for (int frame = 0; frame < 10 && !interpreter.IsIdle(); ++frame) {
      InterpreterStepCount = 0;
      interpreter.Run();
    }
  }

  static std::vector<EventCommand>& Commands(std::int32_t common) {
    return CommonEventList()[static_cast<std::size_t>(common)].commands;
  }

  // Runs the script to its end plain, as an own list in the script's
  // common event's context, or precompiled, as that common event's list.
  static void RunPlain(const std::vector<EventCommand>& script) {
    Game_Interpreter plain;
    plain.StartOwnList(script, -1, kScriptCommon);
    RunToEnd(plain);
    EXPECT_TRUE(plain.IsIdle());
  }
  static void RunPrecompiled(const std::vector<EventCommand>& script) {
    Commands(kScriptCommon) = script;
    PrecompileCommonEvents();
    EXPECT_GT(FastCommands(kScriptCommon), 0);
    Game_Interpreter precompiled;
    precompiled.StartCommonList(kScriptCommon, -1);
    RunToEnd(precompiled);
    EXPECT_TRUE(precompiled.IsIdle());
  }

  // Everything a script can change.
  static std::vector<std::string> Snapshot() {
    std::vector<std::string> state;
    for (std::int32_t v : Store().variableSets[0]) state.push_back(std::to_string(v));
    for (std::int32_t v : Store().commonSelfInts[kScriptCommon]) state.push_back(std::to_string(v));
    for (const std::string& cell : Cells(VariableDatabase)) state.push_back(cell);
    for (const std::string& cell : Cells(UserDatabase)) state.push_back(cell);
    return state;
  }

  // Counts the commands of the common event that carry a fast code.
  static std::int32_t FastCommands(std::int32_t common) {
    std::int32_t count = 0;
    for (const EventCommand& command : Commands(common)) count += IsFastCode(command.Code()) ? 1 : 0;
    return count;
  }
};

// Lists worked out by hand: which commands get which code and which
// prepared ints.
TEST_F(PrecompilerTest, RewritesListsAsWorkedOutByHand) {
  struct Expected {
    std::size_t index;
    std::int32_t code;
    std::vector<std::int32_t> ints;
  };
  struct RewriteCase {
    const char* name;
    std::function<void(CommandListBuilder&)> script;
    std::vector<Expected> expected;
  };
  const std::vector<RewriteCase> cases = {
      {"a run of no-ops becomes one jump; a single one stays",
       [](CommandListBuilder& l) { l.Add(103).Add(103).Add(103).Add(121, {Var(1), 1, 0, 0}).Add(103); },
       {{0, 103000, {2}}, {1, 103, {}}, {2, 103, {}}, {4, 103, {}}}},
      {"comments: a run is jumped over up to a message box, which stays; a lone comment goes",
       [](CommandListBuilder& l) {
         l.Add(106, {}, {"x"}).Add(106, {}, {"MessageBox:hi"}).Add(180, {1});
         l.Add(106, {}, {"MessageBox:hi"}).Add(180, {1}).Add(106, {}, {"plain"});
         l.Add(106, {}, {"a"}).Add(107).Add(106, {}, {"MessageBox:hi"}).Add(106, {}, {"b"}).Add(103);
       },
       {{0, 103, {}}, {1, 106, {}}, {3, 106, {}}, {5, 103000, {7}}, {8, 106, {}}, {9, 103000, {10}}}},
      {"an endless loop with a continue",
       [](CommandListBuilder& l) {
         l.Add(170).In().Add(180, {1}).Add(180, {1}).Add(176).Add(180, {1}).Add(171).Out().Add(498);
       },
       {{3, 176000, {0, 6}}, {5, 171000, {6}}, {6, 498000, {0}}}},
      {"a counted loop keeps its code unless its count is the literal 0",
       [](CommandListBuilder& l) {
         l.Add(179, {3}).In().Add(180, {1}).Out().Add(498);
         l.Add(179, {0}).In().Add(180, {1}).Out().Add(498);
       },
       {{0, 179, {}}, {2, 498001, {0}}, {3, 179000, {5}}, {5, 498001, {3}}}},
      {"7 + 0 into a normal variable: the fast assignment in its second form",
       [](CommandListBuilder& l) { l.Add(121, {Var(5), 7, 0, Ops(0, 0)}); },
       {{0, 210000, {2, 0, 0, 0, 0, 0, 0, 0}}}},
      {"dividing by 6 - 6 stays a prepared 121; by 6 + 6 gets its fast code",
       [](CommandListBuilder& l) {
         l.Add(121, {Var(5), 6, 6, Ops(4, 1)});
         l.Add(121, {Var(5), 6, 6, Ops(4, 0)});
       },
       {{0, 121, {1, 4, 1, 0, 0, 0, 0, 0}}, {1, 210040, {1, 4, 0, 0, 0, 0, 0, 0}}}},
      {"one condition with comparison 6; its case heads learn the branch end",
       [](CommandListBuilder& l) {
         IfVar(l, 1, 6, 3);
         Case(l, 1, [](CommandListBuilder& b) { b.Add(180, {1}); });
         l.Add(420, {0}).In().Add(180, {1}).Out().Add(499);
       },
       {{0, 111006, {1, 1, 6, 0, 0, 0, 1, 0, 0, 0, 3, 0}}, {1, 401, {2, 5}}, {3, 420, {2, 5}}}},
      {"four conditions stay 111 with the ints filled",
       [](CommandListBuilder& l) {
         l.Add(111, {4, Var(1), 1, 0x12, Var(2), 2, 0x12, Var(3), 3, 0x12, Var(4), 4, 0x12});
         Case(l, 1, [](CommandListBuilder& b) { b.Add(180, {1}); });
         Case(l, 2, [](CommandListBuilder& b) { b.Add(180, {1}); });
         l.Add(499);
       },
       {{0, 111, {1, 4, 2, 2, 2, 2, 1, 3, 5, 5, 5, 0}}}},
      {"a branch on a variable-database cell stays plain; its heads get the skip form",
       [](CommandListBuilder& l) {
         l.Add(111, {1, Vdb(0, 0, 0), 3, 0x12});
         Case(l, 1, [](CommandListBuilder& b) { b.Add(180, {1}); });
         l.Add(499);
       },
       {{0, 111, {}}, {1, 401, {1, 3}}}},
      {"a label jump backwards out of a loop and one forwards into an endless loop",
       [](CommandListBuilder& l) {
         l.Add(212, {}, {"top"});
         l.Add(179, {2}).In().Add(213, {}, {"top"}).Add(213, {}, {"in"}).Out().Add(498);
         l.Add(170).In().Add(212, {}, {"in"}).Out().Add(498);
       },
       {{2, 213, {1, 0, 1, -1, -1}}, {3, 213, {1, 6, 2, -1, -1, 0, 2000000000}}}},
      {"a label text with an escape is left to run time",
       [](CommandListBuilder& l) { l.Add(213, {}, {"a\\v[1]"}).Add(212, {}, {"a\\v[1]"}); },
       {{0, 213, {}}}},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandListBuilder list;
    c.script(list);
    Commands(kScriptCommon) = list.Build();
    PrecompileCommonEvents();
    const std::vector<EventCommand> first = Commands(kScriptCommon);
    for (const Expected& e : c.expected) {
      ASSERT_LT(e.index, first.size());
      EXPECT_EQ(first[e.index].Code(), e.code) << "command " << e.index;
      EXPECT_EQ(first[e.index].operands, e.ints) << "command " << e.index;
    }
    // A second run over the rewritten list gives the same list.
    PrecompileCommonEvents();
    const std::vector<EventCommand>& second = Commands(kScriptCommon);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(second[i].args, first[i].args) << "command " << i;
      EXPECT_EQ(second[i].operands, first[i].operands) << "command " << i;
      EXPECT_EQ(second[i].extraValues, first[i].extraValues) << "command " << i;
    }
  }
}

// The same scripts, run plain and from a precompiled common event, leave
// the same variables, self variables and database cells.
TEST_F(PrecompilerTest, PrecompiledScriptsLeaveWhatPlainScriptsLeave) {
  struct ScriptCase {
    const char* name;
    std::function<void(CommandListBuilder&)> script;
    std::int32_t trace;  // the trace of the plain run, worked out by hand
  };
  const std::vector<ScriptCase> cases = {
      {"every fast assignment and the prepared 121 forms",
       [](CommandListBuilder& l) {
         l.Add(121, {Var(1), 7, 0, Ops(0, 0)});
         l.Add(121, {Var(2), Var(1), 5, Ops(0, 0)});        // 12
         l.Add(121, {Var(3), Var(2), Var(1), Ops(0, 2)});   // 84
         l.Add(121, {Var(3), Var(1), 3, Ops(2, 2)});        // 84 - 21
         l.Add(121, {Var(4), 100, 0, Ops(0, 0)});
         l.Add(121, {Var(4), 3, 1, Ops(3, 1)});             // ×= 2
         l.Add(121, {Var(4), 6, 2, Ops(4, 0)});             // ÷= 8 (fast)
         l.Add(121, {Var(5), Var(4), 0, Ops(4, 3)});        // ÷= 25 / 0 = 25 ... c 0
         l.Add(121, {Var(6), 17, 0, Ops(0, 0)});
         l.Add(121, {Var(6), 5, 0, Ops(5, 3)});             // 17 mod (5 / 0 → 5) = 2
         l.Add(121, {Var(7), 9, 0, Ops(0, 0)});
         l.Add(121, {Var(7), 4, 0, Ops(5, 4)});             // 9 mod (4 mod 0 → 0) → 0
         l.Add(121, {Var(8), 0, 1, Ops(9, 0)});             // angle of (0, 1): 900
         l.Add(121, {Var(10), 900, 0, Ops(10, 0)});         // sine of 90 degrees
         l.Add(121, {Var(11), 1800, 0, Ops(11, 0)});        // cosine of 180 degrees
         l.Add(121, {Var(12), 6, 3, Ops(0, 5)});            // 6 AND 3
         l.Add(121, {Var(12), 1, 0, Ops(6, 0)});            // larger
         l.Add(121, {Var(13), -5, 0, Ops(8, 0)});           // absolute value
         l.Add(121, {1600010, Var(2), 1, Ops(0, 1)});       // own self variable 10 = 11
         l.Add(121, {Var(14), 1600010, 1600010, Ops(0, 2)});
         Mark(l, 1);
       },
       1},
      {"numeric branches: every comparison, several conditions, the else part",
       [](CommandListBuilder& l) {
         Set(l, 1, 5);
         for (std::int32_t comparison = 0; comparison <= 7; ++comparison) {
           IfVar(l, 1, comparison, 5);
           Case(l, 1, [](CommandListBuilder& b) { Mark(b, 1); });
           l.Add(420, {0}).In();
           Mark(l, 2);
           l.Out().Add(499);
         }
         l.Add(111, {3, Var(1), 9, 0x10, Var(1), 4, 0x10, Var(1), 5, 0x12});
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 3); });
         Case(l, 2, [](CommandListBuilder& b) { Mark(b, 4); });
         Case(l, 3, [](CommandListBuilder& b) { Mark(b, 5); });
         l.Add(499);
       },
       // >: no, >=, = and <=: yes, < and !=: no, bits: yes, 7: never; then
       // the second of three conditions.
       211122124},
      {"loops: counted, empty, continue, break, nested",
       [](CommandListBuilder& l) {
         l.Add(179, {3}).In();
         AddTo(l, 1, 1);
         IfVar(l, 1, 2, 2);
         Case(l, 1, [](CommandListBuilder& b) { b.Add(176); });
         l.Add(499);
         Mark(l, 1);
         l.Out().Add(498);
         l.Add(179, {0}).In();
         Mark(l, 9);
         l.Out().Add(498);
         l.Add(170).In();
         AddTo(l, 2, 1);
         l.Add(179, {2}).In();
         AddTo(l, 3, 1);
         l.Out().Add(498);
         IfVar(l, 2, 1, 3);
         Case(l, 1, [](CommandListBuilder& b) { b.Add(171); });
         l.Add(499);
         l.Out().Add(498);
         Mark(l, 2);
       },
       112},
      {"a counted loop of 0 without its loop end goes on into its body",
       [](CommandListBuilder& l) {
         l.Add(180, {1});
         Mark(l, 1);
         l.Add(179, {0}).In();
         Mark(l, 2);
       },
       12},
      {"a jump into a case body of a numeric branch takes that case: the heads after it go to the end",
       [](CommandListBuilder& l) {
         l.Add(213, {}, {"then"});
         IfVar(l, 1, 2, 5);
         Case(l, 1, [](CommandListBuilder& b) {
           Mark(b, 1);
           b.Add(212, {}, {"then"});
           Mark(b, 2);
         });
         l.Add(420, {0}).In();
         Mark(l, 3);
         l.Out().Add(499);
         Mark(l, 4);
       },
       24},
      {"a jump into a case body of a text branch takes that case too",
       [](CommandListBuilder& l) {
         l.Add(213, {}, {"then"});
         l.Add(112, {1, 3000001}, {"x"});
         Case(l, 1, [](CommandListBuilder& b) {
           Mark(b, 1);
           b.Add(212, {}, {"then"});
           Mark(b, 2);
         });
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 3); });
         l.Add(499);
         Mark(l, 4);
       },
       24},
      {"labels: backwards out of a loop, forwards into an endless loop",
       [](CommandListBuilder& l) {
         l.Add(212, {}, {"again"});
         AddTo(l, 1, 1);
         l.Add(179, {5}).In();
         Mark(l, 1);
         IfVar(l, 1, 4, 3);
         Case(l, 1, [](CommandListBuilder& b) { b.Add(213, {}, {"again"}); });
         l.Add(499);
         l.Add(213, {}, {"inside"});
         l.Out().Add(498);
         l.Add(170).In();
         l.Add(212, {}, {"inside"});
         Mark(l, 2);
         IfVar(l, 1, 2, 3);
         Case(l, 1, [](CommandListBuilder& b) { b.Add(171); });
         l.Add(499);
         l.Out().Add(498);
         Mark(l, 3);
       },
       11123},
      {"results past the variable range are held to it, as plain results are",
       [](CommandListBuilder& l) {
         Set(l, 1, 999999);
         l.Add(121, {Var(1), Var(1), 3000, Ops(0, 2)});     // 2,999,997,000 → 2,000,000,000
         l.Add(121, {Var(2), Var(1), Var(1), Ops(0, 0)});   // 4e9 → 2e9
         l.Add(121, {Var(3), Var(1), 0, Ops(0, 0)});        // the second form
         l.Add(121, {Var(3), Var(1), 0, Ops(1, 0)});        // 2e9 + 2e9
         l.Add(121, {Var(4), 0, Var(1), Ops(0, 1)});        // -2e9
         l.Add(121, {Var(4), Var(1), 0, Ops(2, 0)});        // -2e9 - 2e9
         l.Add(121, {Var(5), Var(1), 0, Ops(3, 0)});        // 0 × 2e9
         Set(l, 5, 3);
         l.Add(121, {Var(5), Var(1), 0, Ops(3, 0)});        // 3 × 2e9
         l.Add(121, {Var(6), Var(4), 0, Ops(8, 0)});        // |-2e9|
         l.Add(121, {Var(7), Var(1), 0, Ops(5, 0)});        // 0 mod 2e9
         Mark(l, 1);
       },
       1},
      {"a case head of value 0 takes the branch where no condition held; heads go by value",
       [](CommandListBuilder& l) {
         Set(l, 1, 5);
         IfVar(l, 1, 2, 4);                                 // 5 = 4: no
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 1); });
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 2); });
         l.Add(499);
         IfVar(l, 1, 2, 5);                                 // 5 = 5: case 1
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 3); });
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 4); });
         l.Add(499);
         l.Add(111, {2, Var(1), 9, 0x10, Var(1), 5, 0x12});  // the second holds
         Case(l, 2, [](CommandListBuilder& b) { Mark(b, 5); });
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 6); });
         l.Add(420, {0}).In();
         Mark(l, 7);
         l.Out().Add(499);
         l.Add(111, {2, Var(1), 9, 0x10, Var(1), 5, 0x12});  // the second holds, no head has 2
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 8); });
         l.Add(499);
       },
       145},
      {"database reads and writes, division by 0",
       [](CommandListBuilder& l) {
         Set(l, 1, 5);
         Set(l, 2, 0);
         l.Add(250, {0, 1, 0, 0x0010, Var(1)});         // vdb[0][1][0] += 5
         l.Add(250, {0, 2, 0, 0x0040, Var(2)});         // vdb[0][2][0] ÷ 0 unchanged
         l.Add(250, {0, 5, 0, 0x0000, Var(1)});         // a row past the end is made
         l.Add(250, {0, 5, 1, 0x1000, Var(3)});         // read the new row's default
         l.Add(250, {0, 1, 1, 0x0270, Var(1)});         // user [0][1][1] min= 5
         l.Add(250, {0, 1, 0, 0x1210, Var(4)});         // V4 += user [0][1][0]
         l.Add(250, {0, 1, 0, 0x1070, Var(1)});         // V1 min= vdb[0][1][0]
         Mark(l, 1);
       },
       1},
      {"database remainders by 0 divide by 1; sums are held to the variable range",
       [](CommandListBuilder& l) {
         Set(l, 2, 0);
         Set(l, 3, 9);
         l.Add(250, {0, 2, 1, 0x0050, Var(2)});         // vdb[0][2][1] mod= V2 (0)
         l.Add(250, {0, 0, 0, 0x1050, Var(3)});         // V3 mod= vdb[0][0][0] (0)
         Set(l, 4, 999999);
         l.Add(121, {Var(4), 3000, 0, Ops(3, 0)});      // 2,000,000,000
         l.Add(250, {0, 1, 0, 0x0000, Var(4)});
         l.Add(250, {0, 1, 0, 0x0010, Var(4)});         // 2e9 + 2e9 in a cell
         l.Add(250, {0, 1, 0, 0x1010, Var(4)});         // V4 += the cell
         l.Add(250, {0, 1, 1, 0x0030, Var(4)});         // 8 × 2e9
         Mark(l, 1);
       },
       1},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandListBuilder list;
    c.script(list);
    const std::vector<EventCommand> script = list.Build();

    FreshDatabases();
    RunPlain(script);
    EXPECT_EQ(V(kTrace), c.trace);
    const std::vector<std::string> plainState = Snapshot();

    FreshDatabases();
    RunPrecompiled(script);
    EXPECT_EQ(Snapshot(), plainState);
    EXPECT_EQ(Reports(), 0u);
  }
}

}  // namespace

// A random number between operands from variables, plain and precompiled
// alike: bounds more than 2^31 - 1 apart once wrapped the span in 32 bits
// and never drew into most of it (-1.5e9..1.5e9 stayed at or below about
// -2.1e8). 400 draws reach both ends of every span and the two paths draw
// the same numbers.
TEST_F(PrecompilerTest, RandomNumbersCoverTheWholeSpanOnBothPaths) {
  struct Span {
    std::int32_t low, high;
  };
  const Span spans[] = {{-1'500'000'000, 1'500'000'000},
                        {-2'000'000'000, 2'000'000'000},
                        {-1'100'000'000, 1'100'000'000},
                        {1'000'000'000, -1'000'000'000},
                        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
                        {2'000'000'000, -147'483'648},
                        {-3, 1'999'999'996}};
  CommandListBuilder list;
  list.Add(121, {Var(3), Var(1), Var(2), Ops(0, 6)});
  const std::vector<EventCommand> script = list.Build();
  for (const Span& span : spans) {
    SCOPED_TRACE(testing::Message() << span.low << ".." << span.high);
    const std::int64_t lo = std::min(span.low, span.high), hi = std::max(span.low, span.high);
    std::vector<std::int32_t> drawn[2];
    for (const bool precompiled : {false, true}) {
      FreshDatabases();
      Store().SetIntValue(Var(1), span.low);
      Store().SetIntValue(Var(2), span.high);
      GameRandom(kGameRandomSet, 4711);
      for (int i = 0; i < 400; ++i) {
        if (precompiled) {
          Commands(kScriptCommon) = script;
          PrecompileCommonEvents();
          ASSERT_FALSE(Commands(kScriptCommon)[0].operands.empty());
          Game_Interpreter interpreter;
          interpreter.StartCommonList(kScriptCommon, -1);
          RunToEnd(interpreter);
        } else {
          RunPlain(script);
        }
        drawn[precompiled].push_back(V(3));
      }
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    const auto [least, most] = std::minmax_element(drawn[0].begin(), drawn[0].end());
    EXPECT_GE(*least, lo);
    EXPECT_LE(*most, hi);
    // A twentieth of the span from either end.
    EXPECT_LT(*least, lo + (hi - lo) / 20);
    EXPECT_GT(*most, hi - (hi - lo) / 20);
  }

  // Both bounds of a span of more than 2,000,000,000 numbers are drawn: the
  // least draw (1) gives the smaller bound and the largest (2,000,000,000)
  // the larger. Taken modulo the span's size, draws of 1 to 2,000,000,000
  // never gave 0 between 0 and 2,000,000,000, nor above 1,000,000,000
  // between -1,000,000,000 and 1,050,000,000.
  struct Edge {
    std::int32_t low, high;
    std::uint32_t state;  // the state before a draw of 1 or of 2,000,000,000
    std::int32_t expected;
  };
  const Edge edges[] = {{0, 2'000'000'000, 1'407'677'000, 0},
                        {0, 2'000'000'000, 1'025'370'904, 2'000'000'000},
                        {-1'000'000'000, 1'050'000'000, 1'407'677'000, -1'000'000'000},
                        {-1'000'000'000, 1'050'000'000, 1'025'370'904, 1'050'000'000},
                        {-3, 1'999'999'996, 1'407'677'000, -2},
                        {-3, 1'999'999'996, 1'025'370'904, -3}};
  for (const Edge& edge : edges) {
    SCOPED_TRACE(testing::Message() << edge.low << ".." << edge.high << " from " << edge.state);
    for (const bool precompiled : {false, true}) {
      FreshDatabases();
      Store().SetIntValue(Var(1), edge.low);
      Store().SetIntValue(Var(2), edge.high);
      GameRandom(kGameRandomSet, edge.state);
      if (precompiled) {
        Commands(kScriptCommon) = script;
        PrecompileCommonEvents();
        Game_Interpreter interpreter;
        interpreter.StartCommonList(kScriptCommon, -1);
        RunToEnd(interpreter);
      } else {
        RunPlain(script);
      }
      EXPECT_EQ(V(3), edge.expected) << precompiled;
    }
  }

  // Spans of up to 2,000,000,000 numbers keep theirs: the smaller bound plus
  // the draw modulo the span's size.
  FreshDatabases();
  Store().SetIntValue(Var(1), 1'000);
  Store().SetIntValue(Var(2), -1'000'000'000);
  GameRandom(kGameRandomSet, 99);
  const std::uint32_t draw = GameRandom(kGameRandomDraw);
  GameRandom(kGameRandomSet, 99);
  RunPlain(script);
  EXPECT_EQ(V(3), -1'000'000'000 + static_cast<std::int64_t>(draw % 1'000'001'001u));
}

namespace {

// Cells are handles: rows added behind a prepared cell move the rows in
// memory, and the command still reads and writes the right cell. A cell
// that is gone after the list was prepared falls back to the VariableId the
// command names.
TEST_F(PrecompilerTest, PreparedCellsFollowGrowingContainers) {
  CommandListBuilder list;
  list.Add(250, {0, 1, 0, 0x1010, Var(1)});             // V1 += vdb[0][1][0]
  list.Add(250, {0, 40, 0, 0x0010, Var(2)});            // vdb[0][40][0] += V2
  list.Add(121, {Vdb(0, 2, 1), 5, 0, Ops(1, 0)});       // vdb[0][2][1] += 5
  Commands(kScriptCommon) = list.Build();
  PrecompileCommonEvents();
  ASSERT_EQ(Commands(kScriptCommon)[0].Code(), 250101);
  ASSERT_EQ(Commands(kScriptCommon)[1].Code(), 250100);
  ASSERT_EQ(Commands(kScriptCommon)[2].Code(), 210010);

  Store().variableSets[0][2] = 3;
  for (int pass = 0; pass < 3; ++pass) {
    Game_Interpreter interpreter;
    interpreter.StartCommonList(kScriptCommon, -1);
    RunToEnd(interpreter);
    // The rows grow past every earlier address between the passes.
    VariableDatabase.EnsureDataCount(0, VariableDatabase.GetDataCount(0) + 500);
  }
  EXPECT_EQ(V(1), 30);
  EXPECT_EQ(VariableDatabase.typeData[0].rows[40].ints[0], 7 + 9);
  EXPECT_EQ(VariableDatabase.typeData[0].rows[2].ints[1], 21 + 15);

  // The normal variables shrink below V1: the write goes through the
  // variable layer, which refuses it, and nothing is touched out of range.
  Store().variableSets[0].resize(1);
  Game_Interpreter interpreter;
  interpreter.StartCommonList(kScriptCommon, -1);
  RunToEnd(interpreter);
  EXPECT_EQ(Store().variableSets[0].size(), 1u);
}

// In test play a watch directive anywhere turns precompiling off for every
// common event; outside test play it is only a comment, unless a debug
// window is open.
TEST_F(PrecompilerTest, WatchDirectiveInTestPlayLeavesEveryListPlain) {
  Commands(0) = CommandListBuilder().Add(121, {Var(1), 1, 0, 0}).Build();
  Commands(2) = CommandListBuilder().Add(106, {}, {"ValWatch:ON=2000001"}).Build();
  const std::vector<EventCommand> before = Commands(0);
  g_Shell.testPlay = 1;
  PrecompileCommonEvents();
  EXPECT_EQ(Commands(0)[0].Code(), 121);
  EXPECT_TRUE(Commands(0)[0].operands.empty());
  EXPECT_FALSE(PrecompileNoticeText().empty());

  g_Shell.testPlay = 0;
  PrecompileCommonEvents();
  EXPECT_EQ(Commands(0)[0].Code(), 210000);
  EXPECT_EQ(Commands(2)[0].Code(), 103);

  // With a debug window open outside test play the directive acts as in
  // test play, so the lists stay plain there too.
  Commands(0) = before;
  Commands(2) = CommandListBuilder().Add(106, {}, {"ValWatch:ON=2000001"}).Build();
  DebugText().windowOpen = 1;
  PrecompileCommonEvents();
  EXPECT_EQ(Commands(0)[0].Code(), 121);
  EXPECT_EQ(Commands(2)[0].Code(), 106);
  DebugText_ResetForTests();
}

// Outside test play comments echo into a debug window the command line
// opened, and 107 clears its text: a precompiled common event shows there
// what the same list shows run plain, runs of comments and no-ops
// included. With no window open both show nothing, and the precompiled
// list jumps over its comments.
TEST_F(PrecompilerTest, CommentsShowInAnOpenDebugWindowPlainOrPrecompiled) {
  g_Shell.testPlay = 0;
  CommandListBuilder list;
  list.Add(106, {}, {"first"}).Add(106, {}, {"second\nline"}).Add(103).Add(107);
  list.Add(106, {}, {"after the clear"}).Add(106, {}, {"PictureWatch:ON=5"});
  Set(list, 1, 4);
  list.Add(106, {}, {"lone"});
  Mark(list, 1);
  list.Add(106, {}, {"PictureWatch:OFF=5"}).Add(106, {}, {"last"});
  const std::vector<EventCommand> script = list.Build();
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open);
    const auto shown = [open](const std::function<void()>& run) {
      DebugText_ResetForTests();
      DebugText().windowOpen = open ? 1 : 0;
      FreshDatabases();
      run();
      return DebugText().text;
    };
    const std::string plain = shown([&] { RunPlain(script); });
    const std::string precompiled = shown([&] { RunPrecompiled(script); });
    EXPECT_EQ(precompiled, plain);
    if (open) {
      EXPECT_EQ(plain.find("first"), std::string::npos) << plain;
      EXPECT_NE(plain.find("after the clear"), std::string::npos) << plain;
      EXPECT_NE(plain.find("last"), std::string::npos) << plain;
    } else {
      EXPECT_EQ(plain, "");
      EXPECT_EQ(Commands(kScriptCommon)[0].Code(), 103000);
    }
  }
  DebugText_ResetForTests();
  WatchedPictureNumbers().clear();
}

// The fast database forms: a negative data number is reported and skipped;
// a read of a row that does not exist gives the field's default.
TEST_F(PrecompilerTest, FastDatabaseFormsCheckTheirRows) {
  CommandListBuilder list;
  list.Add(250, {0, Var(1), 1, 0x1000, Var(2)});  // V2 = vdb[0][V1][1]
  list.Add(250, {0, Var(1), 0, 0x0000, Var(3)});  // vdb[0][V1][0] = V3
  Commands(kScriptCommon) = list.Build();
  PrecompileCommonEvents();
  ASSERT_EQ(Commands(kScriptCommon)[0].Code(), 250101);

  Store().variableSets[0][1] = 9;
  Game_Interpreter interpreter;
  interpreter.StartCommonList(kScriptCommon, -1);
  RunToEnd(interpreter);
  EXPECT_EQ(V(2), 8);
  EXPECT_EQ(VariableDatabase.GetDataCount(0), 10);
  EXPECT_EQ(Reports(), 0u);

  Store().variableSets[0][1] = -1;
  interpreter.StartCommonList(kScriptCommon, -1);
  RunToEnd(interpreter);
  EXPECT_EQ(Reports(), 2u);
}

// What a game maker is shown: the same script, run plain and from a
// precompiled common event, shows the same error reports and message boxes
// and leaves the same cells. Database rows past the last row are read and
// written by number and by variable in every database, and past the rows a
// cell's number can name.
TEST_F(PrecompilerTest, PrecompiledScriptsShowWhatPlainScriptsShow) {
  struct ShownCase {
    const char* name;
    std::function<void(CommandListBuilder&)> script;
    std::size_t reports;  // of the plain run
    std::size_t boxes;
  };
  constexpr std::int32_t kUser = 0x200, kSystem = 0x100, kRead = 0x1000;
  const std::vector<ShownCase> cases = {
      {"a message box right after a comment, and one between no-ops",
       [](CommandListBuilder& l) {
         l.Add(106, {}, {"a note"}).Add(106, {}, {"MessageBox:first"});
         l.Add(103).Add(106, {}, {"MessageBox:second"}).Add(107).Add(106, {}, {"x"});
         Mark(l, 1);
       },
       0, 2},
      {"user rows past the last, by number: a read and a write",
       [=](CommandListBuilder& l) {
         l.Add(250, {0, 3, 0, kUser | kRead, Var(2)});
         Set(l, 1, 4);
         l.Add(250, {0, 3, 1, kUser | 0x10, Var(1)});
         l.Add(180, {1});
         l.Add(250, {0, 5, 1, kUser | kRead, Var(3)});
       },
       5, 0},
      {"user and system rows past the last, by variable",
       [=](CommandListBuilder& l) {
         Set(l, 1, 2);
         l.Add(250, {0, Var(1), 1, kUser | kRead | 0x10, Var(2)});
         l.Add(180, {1});
         l.Add(250, {0, Var(1), 0, kSystem, Var(1)});
         l.Add(180, {1});
         l.Add(250, {0, Var(1), 0, kSystem | kRead, Var(3)});
       },
       4, 0},
      {"rows past those a cell's number names, in every database",
       [=](CommandListBuilder& l) {
         Set(l, 1, 12000);
         for (const std::int32_t db : {0, kUser, kSystem}) {
           l.Add(250, {0, Var(1), 0, db | kRead, Var(2)});
           l.Add(250, {0, Var(1), 0, db, Var(1)});
         }
       },
       6, 0},
      {"variable-database rows past the last are made without a report",
       [](CommandListBuilder& l) {
         Set(l, 1, 6);
         l.Add(250, {0, Var(1), 1, 0x1000, Var(2)});
         l.Add(250, {0, Var(1), 0, 0x0000, Var(1)});
       },
       0, 0},
  };
  testsupport::ScopedHeadlessHost host;
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandListBuilder list;
    c.script(list);
    const std::vector<EventCommand> script = list.Build();
    // The system database's rows are not part of FreshDatabases.
    auto fresh = [&host] {
      FreshDatabases();
      SystemDatabase.EnsureDataCount(0, 0);
      ErrorReport_Reset();
      host.host().ClearMessageBoxLog();
    };
    auto shown = [&host] {
      std::vector<std::string> lines;
      for (const ErrorReportEntry& entry : ErrorReport_Entries())
        lines.push_back(entry.lines[0] + "|" + entry.lines[1] + "|" + entry.lines[2]);
      for (const auto& box : host.MessageBoxes()) {
        lines.push_back("box");
        for (const char16_t unit : box.text) lines.back() += static_cast<char>(unit);
      }
      return lines;
    };

    fresh();
    RunPlain(script);
    const std::vector<std::string> plainShown = shown();
    const std::vector<std::string> plainState = Snapshot();
    EXPECT_EQ(Reports(), c.reports);
    EXPECT_EQ(host.MessageBoxes().size(), c.boxes);

    fresh();
    RunPrecompiled(script);
    EXPECT_EQ(shown(), plainShown);
    EXPECT_EQ(Snapshot(), plainState);
  }
}

}  // namespace
