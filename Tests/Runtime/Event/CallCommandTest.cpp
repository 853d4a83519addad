// Calls and flow commands: common-event calls with arguments and return
// values, how deep calls may nest, map-event calls, erasing events; and the
// message, choice and comment commands that hand over to the windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/GameInput.h"
#include "Support/CommandListBuilder.h"
#include "Support/CommonEventWriter.h"
#include "Support/GameFolderFixture.h"

namespace {

using testsupport::CommandListBuilder;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }
std::int32_t Self(std::int32_t common, std::int32_t slot) { return 15000000 + common * 100 + slot; }
void AddTo(CommandListBuilder& l, std::int32_t id, std::int32_t value) { l.Add(121, {id, value, 0, 0x100}); }

class CallCommandTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    RunState_ResetForTests();
    CommonEventNames_ResetForTests();
    SizeSets({30, 0});
    ResizeCommonEvents(10);
    ResetLiveVariables();
  }
  void TearDown() override {
    CommonEventNames_ResetForTests();
    RunState_ResetForTests();
    VariablesTest::TearDown();
  }

  static std::int32_t V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }
  static CommonEvent& Common(std::int32_t index) { return CommonEventList()[static_cast<std::size_t>(index)]; }

  static void RunFrames(Game_Interpreter& interpreter, int frames) {
    for (int frame = 0; frame < frames && !interpreter.IsIdle(); ++frame) {
      InterpreterStepCount = 0;
      interpreter.Run();
    }
  }
};

// A common event that calls itself through its own relative number stops
// at the depth limit: levels 0 to 501 run, the call made at level 501 is
// refused with one report, and the whole chain unwinds in the frame.
TEST_F(CallCommandTest, CallsNestFiveHundredDeep) {
  for (const bool precompiled : {false, true}) {
    SCOPED_TRACE(precompiled ? "precompiled" : "plain");
    ResetLiveVariables();
    ErrorReport_Reset();
    CommandListBuilder list;
    AddTo(list, Var(1), 1);
    list.Add(210, {600100, 0});
    Common(0).commands = list.Build();
    if (precompiled) PrecompileCommonEvents();
    Game_Interpreter interpreter;
    interpreter.StartCommonList(0, -1);
    RunFrames(interpreter, 3);
    EXPECT_TRUE(interpreter.IsIdle());
    EXPECT_EQ(V(1), 502);
    ASSERT_EQ(Reports(), 1u);
    EXPECT_NE(LastReport().lines[1].find("0"), std::string::npos);
  }
}

// The call by name only warns beyond the depth limit and still calls.
TEST_F(CallCommandTest, CallByNameBeyondTheLimitWarnsAndCalls) {
  Common(2).name = "again";
  RefillCommonEventNames();
  CommandListBuilder list;
  AddTo(list, Var(1), 1);
  list.Add(111, {1, Var(1), 3, 0x14}).Add(401, {1}).In().Add(300, {0, 0}, {"again"}).Out().Add(499);
  Common(2).commands = list.Build();
  Game_Interpreter interpreter;
  interpreter.callDepth = 500;
  interpreter.StartCommonList(2, -1);
  RunFrames(interpreter, 3);
  EXPECT_TRUE(interpreter.IsIdle());
  EXPECT_EQ(V(1), 3);
  EXPECT_EQ(Reports(), 1u);
}

// Map-event calls do not count their depth; a page that calls itself still
// ends at the bound of the chain, with one report, instead of running out
// of stack or memory.
TEST_F(CallCommandTest, RunawayRecursionEndsAtTheChainBound) {
  MapEventData data;
  data.number = 6;
  data.pages.resize(1);
  CommandListBuilder page;
  AddTo(page, Var(1), 1);
  page.Add(210, {-1, 0});
  data.pages[0].commands = page.Build();
  CurrentMap().mapData.events.push_back(data);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(data.pages[0].commands, 6, -1);
  RunFrames(interpreter, 3);
  EXPECT_TRUE(interpreter.IsIdle());
  EXPECT_EQ(V(1), 2000);
  EXPECT_EQ(Reports(), 1u);
}

// Arguments go straight into the callee's self variables; the return slot
// comes back to the caller's cell when the list ends, and a callee without
// a return slot gives nothing back.
TEST_F(CallCommandTest, ArgumentsAndReturnValues) {
  Common(3).returnSlot = 2;
  CommandListBuilder callee;
  callee.Add(121, {1600002, 1600000, 1600001, 0x2000});  // slot 2 = slot 0 × slot 1
  Common(3).commands = callee.Build();
  Common(4).commands = CommandListBuilder().Add(121, {1600002, 1, 0, 0}).Build();
  Store().SetStringValue(3000001, nullptr, "from a variable");

  // Two ints, two texts (the first literal, the second from a variable),
  // a return value into V20.
  const std::int32_t counts = 2 | (2 << 4) | (1 << 12) | (1 << 24);
  CommandListBuilder caller;
  caller.Add(210, {500003, counts, 5, 7, 0, 3000001, Var(20)}, {"", "literal"});
  caller.Add(210, {500004, (1 << 24), Var(21)});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(caller.Build(), -1, -1);
  RunFrames(interpreter, 3);
  EXPECT_EQ(Store().GetIntValue(Self(3, 0)), 5);
  EXPECT_EQ(Store().GetIntValue(Self(3, 1)), 7);
  EXPECT_EQ(Store().GetStringValue(Self(3, 5)), "literal");
  EXPECT_EQ(Store().GetStringValue(Self(3, 6)), "from a variable");
  EXPECT_EQ(V(20), 35);
  EXPECT_EQ(V(21), 0);
  EXPECT_EQ(interpreter.lastCalledCommon, 4);
}

// A return slot names one of the called event's 100 self variables; one
// outside 0-99 (the data holds any int32) would hand back a cell of the
// next or previous common event. It is reported as a bad variable id and
// no value is handed back.
TEST_F(CallCommandTest, AReturnSlotOutsideTheSelfVariablesHandsBackNothing) {
  Store().commonSelfInts[4][0] = 44;
  Store().commonSelfInts[2][98] = 22;
  for (const std::int32_t slot : {100, -2}) {
    SCOPED_TRACE(slot);
    Common(3).returnSlot = slot;
    const std::size_t reports = Reports();
    CommandListBuilder caller;
    caller.Add(210, {500003, 1 << 24, Var(22)});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(caller.Build(), -1, -1);
    RunFrames(interpreter, 3);
    EXPECT_EQ(V(22), 0);
    ASSERT_EQ(Reports(), reports + 1);
    EXPECT_EQ(LastReport().lines[0],
              FormatMessageUtf8(LocalizeMessage(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), slot));
  }
}

// Relative numbers are held inside the list of common events.
TEST_F(CallCommandTest, RelativeCallsStayInsideTheList) {
  struct RelativeCase {
    std::int32_t caller, callee, expected;
  };
  for (const RelativeCase& c : {RelativeCase{8, 600100, 8}, RelativeCase{8, 600099, 7}, RelativeCase{0, 600099, 0},
                                RelativeCase{5, 999999, 9}}) {
    SCOPED_TRACE(testing::Message() << "common " << c.caller << " calls " << c.callee);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(CommandListBuilder().Add(210, {c.callee, 0}).Build(), -1, c.caller);
    InterpreterStepCount = 0;
    interpreter.Run();
    EXPECT_EQ(interpreter.lastCalledCommon, c.expected);
  }
}

// A map-event page runs as a child with its own copy of the list; a page
// that does not exist calls nothing (and reports only in test play).
TEST_F(CallCommandTest, MapEventPagesAreCalled) {
  MapEventData data;
  data.number = 6;
  data.pages.resize(1);
  data.pages[0].commands = CommandListBuilder().Add(121, {Var(1), 4, 0, 0}).Build();
  CurrentMap().mapData.events.push_back(data);
  Game_Event event;
  event.characterId = 6;
  CurrentMap().events.push_back(event);

  Game_Interpreter interpreter;
  interpreter.StartOwnList(CommandListBuilder().Add(210, {6, 0}).Add(210, {6, 1}).Add(210, {6, -1}).Build(), -1, -1);
  RunFrames(interpreter, 3);
  EXPECT_TRUE(interpreter.IsIdle());
  EXPECT_EQ(V(1), 4);
  EXPECT_EQ(Reports(), 0u);

  g_Shell.testPlay = 1;
  interpreter.StartOwnList(CommandListBuilder().Add(210, {6, 3}).Build(), -1, -1);
  RunFrames(interpreter, 3);
  EXPECT_EQ(Reports(), 1u);
}

// Erasing another event lets the list go on in the next frame; a common
// event cannot erase itself and is reported once, then goes on.
TEST_F(CallCommandTest, EraseEvent) {
  Game_Event event;
  event.characterId = 4;
  event.opacity = 255;
  CurrentMap().events.push_back(event);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(
      CommandListBuilder().Add(173, {4, 30}).Add(173, {4, 0}).Add(121, {Var(1), 1, 0, 0}).Build(), -1, -1);
  InterpreterStepCount = 0;
  interpreter.Run();
  EXPECT_EQ(CurrentMap().events[0].eraseDuration, 30);
  EXPECT_EQ(CurrentMap().events[0].opacity, 255);
  interpreter.Run();
  EXPECT_EQ(CurrentMap().events[0].opacity, 0);
  EXPECT_EQ(V(1), 0);
  interpreter.Run();
  EXPECT_EQ(V(1), 1);

  Game_Interpreter common;
  common.StartOwnList(CommandListBuilder().Add(173, {-1, 0}).Add(121, {Var(2), 1, 0, 0}).Build(), -1, 3);
  RunFrames(common, 4);
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(V(2), 1);
}

// A ".common" file is loaded once, its events are appended and named, and
// the calling list (whose common event may have moved with the list) goes
// on; only the main interpreter may load one.
TEST_F(CallCommandTest, CommonFilesAreLoadedOnceAndCalled) {
  testsupport::GameFolderFixture folder;
  std::filesystem::current_path(folder.Root());  // the fixture puts the old one back
  testsupport::CommonEventSpec spec;
  spec.name = "from file";
  spec.commands = {testsupport::CommandSpec{{121, Var(1), 1, 0, 0x100}}, testsupport::CommandSpec{}};
  const std::vector<std::uint8_t> bytes = testsupport::MakeCommonFile({spec}, true);
  folder.WriteFile("ev.common", std::string(bytes.begin(), bytes.end()));

  CommandListBuilder list;
  list.Add(300, {0, 0}, {"ev.common"}).Add(300, {0, 0}, {"ev.common"}).Add(300, {0, 0}, {"from file"});
  Common(0).commands = list.Build();
  Game_Interpreter interpreter;
  interpreter.isMain = true;
  interpreter.StartCommonList(0, -1);
  RunFrames(interpreter, 3);
  EXPECT_TRUE(interpreter.IsIdle());
  EXPECT_EQ(V(1), 3);
  ASSERT_EQ(CommonEventList().size(), 11u);
  EXPECT_EQ(LoadedCommonFiles()["ev.common"], 10);
  EXPECT_EQ(CommonEventNameMap()["from file"], 10);
  EXPECT_EQ(Store().commonSelfInts.size(), 11u);
  EXPECT_EQ(Reports(), 0u);

  Game_Interpreter parallel;
  parallel.StartOwnList(CommandListBuilder().Add(300, {0, 0}, {"ev.common"}).Build(), -1, -1);
  RunFrames(parallel, 3);
  EXPECT_EQ(Reports(), 1u);
  EXPECT_EQ(V(1), 3);
}

// Loading a ".common" file grows the table of common events, which can then
// sit elsewhere in memory; an interpreter that waits for a key inside a
// common event (as a parallel one does) must read its command from there.
TEST_F(CallCommandTest, AKeyWaitInACommonEventOutlivesAnAppendedFile) {
  testsupport::GameFolderFixture folder;
  std::filesystem::current_path(folder.Root());  // the fixture puts the old one back
  testsupport::CommonEventSpec spec;
  spec.name = "from file";
  spec.commands = {testsupport::CommandSpec{}};
  const std::vector<std::uint8_t> bytes = testsupport::MakeCommonFile({spec}, true);
  folder.WriteFile("ev.common", std::string(bytes.begin(), bytes.end()));
  CommonEventList().shrink_to_fit();

  // Up (basic keys, item 3) with a wait: no key is held, so it waits.
  Common(1).commands = CommandListBuilder().Add(123, {Var(1), 0x80 | 3}).Add(121, {Var(2), 1, 0, 0}).Build();
  Game_Interpreter waiting;
  waiting.StartCommonList(1, -1);
  RunFrames(waiting, 1);
  ASSERT_TRUE(waiting.waitKeyInput);

  Common(0).commands = CommandListBuilder().Add(300, {0, 0}, {"ev.common"}).Build();
  Game_Interpreter loader;
  loader.isMain = true;
  loader.StartCommonList(0, -1);
  RunFrames(loader, 1);
  ASSERT_EQ(CommonEventList().size(), 11u);

  InputState().up = 1;
  InputState().upPressed = 1;
  RunFrames(waiting, 2);
  EXPECT_EQ(V(1), 8);
  EXPECT_EQ(V(2), 1);
  GameInput_ResetForTests();
}

// ---- Messages, choices and comments -------------------------------------------------------

// A message followed by a choice shows both and consumes the choice: the
// next command dispatched is the one after it; the choice's result slot is
// the message's indent.
TEST_F(CallCommandTest, MessageConsumesTheChoiceAfterIt) {
  CommandListBuilder list;
  list.In().Add(101, {}, {"Hello"}).Add(102, {2 | (3 << 4)}, {"yes", "no"}).Add(121, {Var(1), 1, 0, 0});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  InterpreterStepCount = 0;
  interpreter.Run();
  const Game_MessageExchange& exchange = RunState().message;
  EXPECT_EQ(exchange.pendingMessage, "Hello");
  EXPECT_EQ(exchange.pendingChoices, "yes\nno");
  EXPECT_EQ(exchange.choiceFollows, 1);
  EXPECT_EQ(exchange.cancelValue, 1);
  EXPECT_EQ(exchange.choiceResultSlot, 1);
  EXPECT_EQ(interpreter.line, 2);
  EXPECT_TRUE(interpreter.waitMessage);
  EXPECT_EQ(MessageRecord().lastMessage, "Hello");
  EXPECT_EQ(MessageRecord().choices[1], "no");

  // A second interpreter's message waits while this one is pending.
  Game_Interpreter other;
  other.StartOwnList(CommandListBuilder().Add(101, {}, {"Later"}).Build(), -1, -1);
  other.Run();
  EXPECT_EQ(other.line, 0);
  EXPECT_FALSE(other.waitMessage);

  // The windows hand back: the list goes on after the consumed choice.
  RunState().message.pendingMessage.clear();
  RunState().message.pendingChoices.clear();
  interpreter.waitMessage = false;
  interpreter.Run();
  EXPECT_EQ(V(1), 1);
}

// An empty message still opens with one blank; a choice whose texts are all
// empty waits for nothing and takes its cancel branch at once.
TEST_F(CallCommandTest, EmptyMessagesAndChoices) {
  Game_Interpreter interpreter;
  interpreter.StartOwnList(CommandListBuilder().Add(101, {}, {""}).Build(), -1, -1);
  interpreter.Run();
  EXPECT_EQ(RunState().message.pendingMessage, " ");
  EXPECT_EQ(MessageRecord().lastMessage, "");

  RunState_ResetForTests();
  interpreter.StartOwnList(CommandListBuilder().Add(102, {2 | (5 << 4)}, {"", ""}).Add(180, {5}).Build(), -1, -1);
  interpreter.Run();
  EXPECT_FALSE(interpreter.waitMessage);
  EXPECT_EQ(interpreter.branchResults[0], 5);
  EXPECT_TRUE(RunState().message.pendingChoices.empty());

  // Under a message such a choice takes its cancel branch too and the
  // list goes on while the message stays on screen; the next message
  // waits for it.
  RunState_ResetForTests();
  CommandListBuilder list;
  list.Add(101, {}, {"Hi"}).Add(102, {2 | (4 << 4)}, {""});
  list.Add(121, {Var(1), 1, 0, 0x0C}).Add(101, {}, {"Next"});
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  EXPECT_FALSE(interpreter.waitMessage);
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(interpreter.line, 3);
  EXPECT_EQ(interpreter.branchResults[0], 4);
  EXPECT_EQ(RunState().message.pendingMessage, "Hi");
  EXPECT_EQ(RunState().message.choiceFollows, 0);
}

// Watch directives bind relative ids like a write of the running event; a
// plain comment with the debug window closed changes nothing at all.
TEST_F(CallCommandTest, CommentDirectives) {
  Game_Interpreter interpreter;
  interpreter.StartOwnList(CommandListBuilder().Add(106, {}, {"ValWatch:ON=1600003"}).Build(), -1, 7);
  interpreter.Run();
  EXPECT_EQ(VariableWatchMap().count(Self(7, 3)), 1u);
  EXPECT_TRUE(DebugText().changed);
  interpreter.StartOwnList(CommandListBuilder().Add(106, {}, {"ValWatch:1600003"}).Build(), -1, 7);
  interpreter.Run();
  EXPECT_EQ(VariableWatchMap().count(Self(7, 3)), 0u);

  // Numbers past the int32 range stop at the limit.
  interpreter.StartOwnList(CommandListBuilder()
                               .Add(106, {}, {"ValWatch:ON=3000000000"})
                               .Add(106, {}, {"PictureWatch:ON=99999999999"})
                               .Build(),
                           -1, 7);
  interpreter.Run();
  EXPECT_EQ(VariableWatchMap().count(2147483647), 1u);
  EXPECT_EQ(WatchedPictureNumbers().count(2147483647), 1u);
  VariableWatchMap().clear();
  WatchedPictureNumbers().clear();

  interpreter.StartOwnList(CommandListBuilder().Add(106, {}, {"ValWatch:ON=1100002"}).Build(), -1, 7);
  interpreter.Run();
  EXPECT_EQ(Reports(), 1u);
  EXPECT_TRUE(VariableWatchMap().empty());

  DebugText_ResetForTests();
  interpreter.StartOwnList(CommandListBuilder().Add(106, {}, {"just a note"}).Build(), -1, 7);
  interpreter.Run();
  EXPECT_FALSE(DebugText().changed);
  EXPECT_TRUE(DebugText().text.empty());

  DebugText().windowOpen = 1;
  interpreter.StartOwnList(CommandListBuilder().Add(106, {}, {"a\nb"}).Build(), -1, 7);
  interpreter.Run();
  EXPECT_EQ(DebugText().text.rfind("a\r\nb -->[", 0), 0u);
  EXPECT_TRUE(DebugText().changed);
}

// A route given to the player runs its first step at once; with engine
// value 50 (routes go on while their character moves) a second step runs
// too. Turn steps end a pass each, so the step index shows how many ran.
TEST_F(CallCommandTest, MoveRouteRunsAnExtraStepWithItsSwitch) {
  for (const std::int32_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    SystemState_ResetForTests();
    GameMap_ResetForTests();
    LiveSystemState().values[50] = extra;
    CommandListBuilder list;
    list.Add(201, {-2});
    std::vector<EventCommand> commands = list.Build();
    MoveRoute route;
    route.steps = {{8, {}, ""}, {9, {}, ""}, {10, {}, ""}};
    commands[0].route = {route};
    Game_Interpreter interpreter;
    interpreter.StartOwnList(commands, -1, -1);
    interpreter.Run();
    EXPECT_EQ(GameParty().routeIndex, 1 + extra);
    EXPECT_TRUE(GameParty().forcedRoute);
  }
}

// A route command replaces a route that stands in a wait step: the wait
// goes with the old route and the new route's first step runs at once.
TEST_F(CallCommandTest, MoveRouteStartsAtOnceOverARouteThatWaits) {
  SystemState_ResetForTests();
  GameMap_ResetForTests();
  GameParty().waitFrames = 30;
  std::vector<EventCommand> commands = CommandListBuilder().Add(201, {-2}).Build();
  MoveRoute route;
  route.steps = {{8, {}, ""}, {9, {}, ""}};
  commands[0].route = {route};
  Game_Interpreter interpreter;
  interpreter.StartOwnList(commands, -1, -1);
  interpreter.Run();
  EXPECT_EQ(GameParty().routeIndex, 1);
  EXPECT_EQ(GameParty().waitFrames, 0);
}

// Engine value 108 counts the passes of the run loops and the commands of
// the frame. Worked by hand for [call common 0, V1 = value 108] with common
// 0 an empty list: the caller's pass runs the call (1); the next pass (2)
// runs the child, whose first pass ends its list (3) and whose second
// finds it idle (4); the caller then goes on in that same pass of its own
// and reads 4.
TEST_F(CallCommandTest, ACallThatEndsCountsTheCallersPassOnce) {
  Common(0).commands.clear();
  CommandListBuilder list;
  list.Add(210, {500000, 0});
  list.Add(121, {Var(1), 9000108, 0, 0});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  InterpreterStepCount = 0;
  interpreter.Run();
  EXPECT_TRUE(interpreter.IsIdle());
  EXPECT_EQ(V(1), 4);
}

}  // namespace
