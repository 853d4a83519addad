// Scripts run through the interpreter: branches, loops, waits and the
// dispatcher's inline commands. Each script marks its way through a trace
// variable (V9 = V9 × 10 + digit), so a case states the path it expects as
// a number read left to right.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EventTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/FakeClock.h"
#include "standin/kernel32.h"

namespace {

using testsupport::CommandListBuilder;

constexpr std::int32_t kTrace = 9;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }

// Variable operation options: operand 1 and operand 2 literal, calculation
// +, assignment by `assign` (0 =, 1 +=, 3 ×=).
std::int32_t LiteralOptions(std::int32_t assign) { return 0x0C | (assign << 8); }

void Set(CommandListBuilder& list, std::int32_t index, std::int32_t value) {
  list.Add(121, {Var(index), value, 0, LiteralOptions(0)});
}
void AddTo(CommandListBuilder& list, std::int32_t index, std::int32_t value) {
  list.Add(121, {Var(index), value, 0, LiteralOptions(1)});
}
void Mark(CommandListBuilder& list, std::int32_t digit) {
  list.Add(121, {Var(kTrace), 10, 0, LiteralOptions(3)});
  AddTo(list, kTrace, digit);
}
// One numeric condition: variable `index` compared with a literal.
void IfVar(CommandListBuilder& list, std::int32_t index, std::int32_t comparison, std::int32_t literal) {
  list.Add(111, {1, Var(index), literal, comparison | 0x10});
}
// A case head with its body.
void Case(CommandListBuilder& list, std::int32_t value, const std::function<void(CommandListBuilder&)>& body) {
  list.Add(401, {value}).In();
  body(list);
  list.Out();
}

class InterpreterScriptTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({20, 0});  // a database of 16 types sizes the sets
    ResetLiveVariables();
  }

  static std::int32_t V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }
  static void SetV(std::int32_t index, std::int32_t value) {
    Store().variableSets[0][static_cast<std::size_t>(index)] = value;
  }
};

// The command list builder against bytes worked out by hand from the stored
// layout: count, then per command the argument count byte, the arguments,
// the indent, the string count byte, each string as length + 1, bytes and a
// zero, and the route flag.
TEST_F(InterpreterScriptTest, CommandListBuilderWritesTheStoredLayout) {
  CommandListBuilder list;
  list.Add(111, {1}).In().Add(106, {}, {"ab"}).Out();
  const std::vector<std::uint8_t> expected = {
      3, 0, 0, 0,                                                          // three commands with the end marker
      2, 111, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,                                // 111 (1), indent 0
      1, 106, 0, 0, 0, 1, 1, 3, 0, 0, 0, 'a', 'b', 0, 0,                   // 106 at indent 1, "ab"
      1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,                                  // the end marker
  };
  EXPECT_EQ(list.Bytes(), expected);
  const std::vector<EventCommand> commands = list.Build();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].args, (std::vector<std::int32_t>{106}));
  EXPECT_EQ(commands[1].indent, 1);
  EXPECT_EQ(commands[1].strings, (std::vector<std::string>{"ab"}));
  EXPECT_EQ(commands[2].Code(), -1);
}

// One table for the structure walks: the start values, the script, and the
// trace and variables it must leave after one frame.
TEST_F(InterpreterScriptTest, BranchesAndLoopsFollowTheirIndents) {
  struct ScriptCase {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> start;
    std::function<void(CommandListBuilder&)> script;
    std::int32_t trace;
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
  };
  const std::vector<ScriptCase> cases = {
      {"the first of three conditions that holds selects its case",
       {{1, 5}},
       [](CommandListBuilder& l) {
         l.Add(111, {3, Var(1), 3, 4 | 0x10, Var(1), 2, 0 | 0x10, Var(1), 5, 2 | 0x10});
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 1); });
         Case(l, 2, [](CommandListBuilder& b) { Mark(b, 2); });
         Case(l, 3, [](CommandListBuilder& b) { Mark(b, 3); });
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 9); });
         l.Add(499);
         Mark(l, 7);
       },
       27,
       {}},
      {"no condition holds: the case of value 0 runs",
       {{1, 5}},
       [](CommandListBuilder& l) {
         IfVar(l, 1, 2, 9);
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 1); });
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 4); });
         l.Add(499);
       },
       4,
       {}},
      {"comparison 6 with a right side of 0 always holds",
       {},
       [](CommandListBuilder& l) {
         IfVar(l, 1, 6, 0);
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 1); });
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 2); });
         l.Add(499);
       },
       1,
       {}},
      {"comparisons without a meaning never hold; a right side without the literal bit is read",
       {{1, 3}, {2, 3}},
       [](CommandListBuilder& l) {
         l.Add(111, {2, Var(1), Var(2), 7, Var(1), Var(2), 2});
         Case(l, 1, [](CommandListBuilder& b) { Mark(b, 1); });
         Case(l, 2, [](CommandListBuilder& b) { Mark(b, 2); });
         l.Add(499);
       },
       2,
       {}},
      {"counted loop of 3 runs its body 3 times",
       {},
       [](CommandListBuilder& l) {
         l.Add(179, {3}).In();
         AddTo(l, 1, 1);
         l.Out().Add(498);
         Mark(l, 5);
       },
       5,
       {{1, 3}}},
      {"counted loop of 0 never runs its body",
       {},
       [](CommandListBuilder& l) {
         l.Add(179, {0}).In();
         AddTo(l, 1, 1);
         l.Out().Add(498);
         Mark(l, 5);
       },
       5,
       {{1, 0}}},
      {"counted loop of -2 never runs its body; the count may come from a variable",
       {{2, -2}},
       [](CommandListBuilder& l) {
         l.Add(179, {Var(2)}).In();
         AddTo(l, 1, 1);
         l.Out().Add(498);
         Mark(l, 5);
       },
       5,
       {{1, 0}}},
      {"continue on the last pass leaves the loop",
       {},
       [](CommandListBuilder& l) {
         l.Add(179, {2}).In();
         AddTo(l, 1, 1);
         l.Add(176);
         Mark(l, 8);
         l.Out().Add(498);
         Mark(l, 5);
       },
       5,
       {{1, 2}}},
      {"a break inside two nested loops leaves only the inner one",
       {},
       [](CommandListBuilder& l) {
         l.Add(179, {2}).In();
         Mark(l, 1);
         l.Add(170).In();
         Mark(l, 2);
         l.Add(171);
         Mark(l, 3);
         l.Out().Add(498);
         Mark(l, 4);
         l.Out().Add(498);
         Mark(l, 5);
       },
       1241245,
       {}},
      {"an endless loop ends by a break inside a branch",
       {},
       [](CommandListBuilder& l) {
         l.Add(170).In();
         AddTo(l, 1, 1);
         IfVar(l, 1, 2, 3);
         Case(l, 1, [](CommandListBuilder& b) { b.Add(171); });
         l.Add(499);
         l.Out().Add(498);
         Mark(l, 6);
       },
       6,
       {{1, 3}}},
      {"a loop inside a case with a branch inside the loop",
       {{1, 1}},
       [](CommandListBuilder& l) {
         IfVar(l, 1, 2, 1);
         Case(l, 1, [](CommandListBuilder& b) {
           b.Add(179, {3}).In();
           AddTo(b, 2, 1);
           IfVar(b, 2, 2, 2);
           Case(b, 1, [](CommandListBuilder& c) { Mark(c, 2); });
           Case(b, 0, [](CommandListBuilder& c) { Mark(c, 1); });
           b.Add(499);
           b.Out().Add(498);
         });
         Case(l, 0, [](CommandListBuilder& b) { Mark(b, 9); });
         l.Add(499);
         Mark(l, 7);
       },
       1217,
       {{2, 3}}},
      {"a break without a loop end at the loop's indent does nothing",
       {},
       [](CommandListBuilder& l) {
         l.Add(170);
         l.Add(171);
         Mark(l, 3);
       },
       3,
       {}},
      {"a case head of value 402 form is matched the same way",
       {{1, 4}},
       [](CommandListBuilder& l) {
         IfVar(l, 1, 2, 4);
         l.Add(402, {1}).In();
         Mark(l, 1);
         l.Out().Add(421, {0}).In();
         Mark(l, 2);
         l.Out().Add(499);
       },
       1,
       {}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLiveVariables();
    for (const auto& [index, value] : c.start) SetV(index, value);
    CommandListBuilder list;
    c.script(list);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    EXPECT_TRUE(interpreter.IsIdle());
    EXPECT_EQ(V(kTrace), c.trace);
    for (const auto& [index, value] : c.expected) EXPECT_EQ(V(index), value) << "V" << index;
    EXPECT_TRUE(interpreter.loopIndents.empty());
    EXPECT_EQ(Reports(), 0u);
  }
}

// A string branch: equality, difference, containment and the start, with
// the right side taken from the command's texts or from a string variable,
// its escapes expanded either way.
TEST_F(InterpreterScriptTest, StringBranchComparesByItsCode) {
  struct StringCase {
    const char* name;
    std::vector<std::int32_t> conditions;  // argument 2 + i
    std::vector<std::int32_t> rightIds;    // argument 2 + n + i
    std::vector<std::string> texts;
    std::int32_t result;
  };
  const std::int32_t text1 = 3000001;
  const std::int32_t empty0 = 3000000;
  const std::vector<StringCase> cases = {
      {"two empty texts are equal; they do not differ", {(1 << 28) | empty0, empty0}, {}, {"", ""}, 2},
      {"start and containment", {(3 << 28) | text1, (2 << 28) | text1}, {}, {"cd", "cd"}, 2},
      {"the start is found", {(3 << 28) | text1}, {}, {"ab"}, 1},
      {"the right side from a string variable", {(1 << 24) | text1}, {3000002}, {}, 1},
      {"codes 4 and above never hold", {(4 << 28) | text1}, {}, {"abcdef"}, 0},
      {"a literal right side is expanded", {text1}, {}, {"\\s[2]"}, 1},
      {"a right side from a variable is expanded", {(1 << 24) | text1}, {3000003}, {}, 1},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLiveVariables();
    Store().SetStringValue(text1, nullptr, "abcdef");
    Store().SetStringValue(3000002, nullptr, "abcdef");
    Store().SetStringValue(3000003, nullptr, "\\s[2]");
    std::vector<std::int32_t> args = {static_cast<std::int32_t>(c.conditions.size())};
    args.insert(args.end(), c.conditions.begin(), c.conditions.end());
    args.insert(args.end(), c.rightIds.begin(), c.rightIds.end());
    CommandListBuilder list;
    list.Add(112, args, c.texts).Add(180, {5});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    EXPECT_EQ(interpreter.branchResults[0], c.result);
  }
}

// A wait counts down by the frames per update from the frame of its
// command on, and the list goes on in the first frame that finds it at 0 or
// below; zero and negative waits do not wait.
TEST_F(InterpreterScriptTest, WaitsCountDownByFramesPerUpdate) {
  struct WaitCase {
    std::int32_t wait, framesPerUpdate, idleFrames;
  };
  for (const WaitCase& c : {WaitCase{3, 1, 3}, WaitCase{1, 2, 1}, WaitCase{4, 2, 2}, WaitCase{0, 1, 0},
                            WaitCase{-5, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "wait " << c.wait << " N " << c.framesPerUpdate);
    ResetLiveVariables();
    FrameTiming().framesPerUpdate = c.framesPerUpdate;
    CommandListBuilder list;
    Mark(list, 1);
    list.Add(180, {c.wait});
    Mark(list, 2);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    // Frames that end with the list held by the wait; the frame of the wait
    // command counts.
    std::int32_t idle = 0;
    for (std::int32_t frame = 0; frame < 10 && V(kTrace) != 12; ++frame) {
      interpreter.Run();
      if (V(kTrace) != 12) ++idle;
    }
    EXPECT_EQ(V(kTrace), 12);
    EXPECT_EQ(idle, c.idleFrames);
  }
}

// Every command that cannot wait runs in one call of the dispatcher; the
// call returns with the first command that may wait.
TEST_F(InterpreterScriptTest, CommandsThatCannotWaitRunBackToBack) {
  CommandListBuilder list;
  for (std::int32_t i = 0; i < 10; ++i) Set(list, i, i + 1);
  list.Add(101, {}, {"hello"});
  Mark(list, 4);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  InterpreterStepCount = 0;
  interpreter.Run();
  for (std::int32_t i = 0; i < 9; ++i) EXPECT_EQ(V(i), i + 1);
  EXPECT_TRUE(interpreter.waitMessage);
  EXPECT_EQ(interpreter.line, 11);  // past the message, on the marks
  EXPECT_EQ(MessageRecord().lastMessage, "hello");
  interpreter.Run();
  EXPECT_EQ(V(kTrace), 10);  // nothing ran while the message is shown
  interpreter.waitMessage = false;  // the window closes
  interpreter.Run();
  EXPECT_EQ(V(kTrace), 104);
  EXPECT_TRUE(interpreter.IsIdle());
}

// The step limit: reached inside the dispatcher's batch, it is reported by
// the next pass of the run loop; the time line appears only when the frame
// has taken at least 17 × N milliseconds.
TEST_F(InterpreterScriptTest, StepLimitReportsTheLoopAndASlowFrame) {
  struct LimitCase {
    std::int32_t framesPerUpdate;
    std::uint64_t elapsedMs;
    std::string timing;
  };
  const std::vector<LimitCase> cases = {
      {1, 16, ""},
      {1, 17, "The processing time of one frame is 17 ms. Please try to keep the processing time of one frame under 16 ms."},
      {2, 33, ""},
      {2, 34, "The processing time of one frame is 34 ms. Please try to keep the processing time of one frame under 32 ms."},
  };
  testsupport::FakeClock clock;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.framesPerUpdate << " after " << c.elapsedMs << " ms");
    ErrorReport_Reset();
    FrameTiming().framesPerUpdate = c.framesPerUpdate;
    FrameTiming().frameStartMs = standin::GetTickCount();
    clock.AdvanceMilliseconds(c.elapsedMs);
    CommandListBuilder list;
    list.Add(170).In();
    AddTo(list, 1, 1);
    list.Out().Add(498);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), 4, -1);
    // Close to the limit, so that the frame ends after a few hundred steps.
    InterpreterStepCount = kInterpreterStepLimit - 300;
    interpreter.Run();
    ASSERT_EQ(Reports(), 1u);
    const ErrorReportEntry& report = LastReport();
    EXPECT_TRUE(report.flushSaves);
    EXPECT_EQ(report.lines[0],
              "Processed per frame is greater than 5 000 000 pieces! The process may have entered an infinite loop.");
    EXPECT_EQ(report.lines[1], c.timing);
    EXPECT_EQ(report.lines[2].rfind("Process mark:[MapEv 4 Live ", 0), 0u) << report.lines[2];
    // The interpreter waits 3 sixtieths and then goes on where it was.
    EXPECT_EQ(interpreter.waitFrames, 3 - c.framesPerUpdate);
    EXPECT_EQ(InterpreterStepCount, 0);
    EXPECT_FALSE(interpreter.IsIdle());
    const std::int32_t passes = V(1);
    EXPECT_GT(passes, 100);
    // One step is the loop pass that found the limit.
    const std::int32_t line = interpreter.line;
    EXPECT_TRUE(line == 1 || line == 2) << line;
    clock.AdvanceMilliseconds(1);
  }
}

// Reading past a database's end gives one report, made after the command.
TEST_F(InterpreterScriptTest, DatabaseAccessErrorIsReportedAfterTheCommand) {
  CommandListBuilder list;
  Set(list, 1, 7);
  list.Add(180, {1});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), 2, 5);
  DatabaseAccessErrorFlag = 1;
  interpreter.Run();
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0], "Ev2 Common5 Line1 Attempt to read a part that does not exist in the DB");
  EXPECT_EQ(DatabaseAccessErrorFlag, 0);
}

}  // namespace
