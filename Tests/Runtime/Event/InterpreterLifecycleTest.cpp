// The interpreter's life and context: copies that outlive their source, the
// main interpreter's choice of its next work, parallel common events,
// children and their return values, the relative ids bound to the running
// event, the watch log, the error position and the inline commands that
// change the game's state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EventTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Shell/EventTrace.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Support/CommandListBuilder.h"

namespace {

using testsupport::CommandListBuilder;

constexpr std::int32_t kTrace = 9;

std::int32_t Var(std::int32_t index) { return 2000000 + index; }

void AddTo(CommandListBuilder& list, std::int32_t index, std::int32_t value) {
  list.Add(121, {Var(index), value, 0, 0x10C});
}
void Mark(CommandListBuilder& list, std::int32_t digit) {
  list.Add(121, {Var(kTrace), 10, 0, 0x30C});
  AddTo(list, kTrace, digit);
}
std::vector<EventCommand> Marks(std::initializer_list<std::int32_t> digits, std::int32_t wait = 0) {
  CommandListBuilder list;
  for (std::int32_t digit : digits) Mark(list, digit);
  if (wait != 0) list.Add(180, {wait});
  return list.Build();
}

class InterpreterLifecycleTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    ResizeCommonEvents(10);
    SizeSets({20, 0});
    ResetLiveVariables();
    GameParty().followers.resize(5);
    CurrentMap().events.reserve(16);  // tests keep references to events
  }

  static std::int32_t V(std::int32_t index) { return Store().variableSets[0][static_cast<std::size_t>(index)]; }
  static void SetV(std::int32_t index, std::int32_t value) {
    Store().variableSets[0][static_cast<std::size_t>(index)] = value;
  }
  static Game_Event& AddEvent(std::int32_t id, std::vector<EventCommand> commands, std::uint8_t trigger = 0) {
    Game_Event& event = CurrentMap().events.emplace_back();
    event.characterId = id;
    event.data.pages.resize(1);
    event.activePage = 0;
    event.commands = std::move(commands);
    event.trigger = trigger;
    return event;
  }
};

// A copy takes over the source's own command copy, the command it was on
// and its children: under AddressSanitizer any reference left pointing into
// the destroyed source fails the test.
TEST_F(InterpreterLifecycleTest, ACopyKeepsRunningAfterItsSourceIsDestroyed) {
  auto source = std::make_unique<Game_Interpreter>();
  source->StartOwnList(Marks({1, 2}), 3, -1);
  Game_Interpreter& child = source->children.emplace_back();
  child.parent = source.get();
  child.callDepth = 1;
  {
    CommandListBuilder list;
    Mark(list, 5);
    list.Add(180, {2});
    Mark(list, 6);
    child.StartOwnList(list.Build(), -1, 4);
  }
  source->Run();  // the child marks 5 and waits
  ASSERT_EQ(V(kTrace), 5);
  ASSERT_EQ(CurrentInterpreter, &source->children.front());

  Game_Interpreter copy(*source);
  source.reset();
  EXPECT_EQ(copy.commandList, &copy.ownCommands);
  ASSERT_EQ(copy.children.size(), 1u);
  EXPECT_EQ(copy.children.front().parent, &copy);
  EXPECT_EQ(copy.children.front().commandList, &copy.children.front().ownCommands);
  EXPECT_EQ(copy.children.front().currentCommand, &copy.children.front().ownCommands[2]);

  // Moving it (as a growing list of interpreters does) keeps it whole too.
  std::vector<Game_Interpreter> moved;
  moved.push_back(std::move(copy));
  moved.reserve(16);
  Game_Interpreter& running = moved.front();
  running.Run();
  // The error position of the child names its caller through the parent link.
  CurrentInterpreter = &running.children.front();
  EXPECT_EQ(FormatErrorPosition(), "Process mark:[CommonEv 4 Live 3]        <=[ Ev3  line-1 ]");
  for (int frame = 0; frame < 4 && !running.IsIdle(); ++frame) running.Run();
  EXPECT_TRUE(running.IsIdle());
  EXPECT_EQ(V(kTrace), 5612);
}

// Assignment between two interpreters: the target takes the source's own
// list and leaves nothing of its own behind.
TEST_F(InterpreterLifecycleTest, AssignmentBindsTheOwnListOfTheTarget) {
  Game_Interpreter target;
  target.StartOwnList(Marks({7}), -1, -1);
  {
    Game_Interpreter source;
    source.StartOwnList(Marks({1, 2}), -1, -1);
    target = source;
  }
  target.Run();
  EXPECT_EQ(V(kTrace), 12);
}

// The position of the running command and the chain of its callers; each
// caller names the line of its call, one before the line it stands on.
TEST_F(InterpreterLifecycleTest, ErrorPositionNamesTheCommandAndItsCallers) {
  CurrentPosition = {1, 2, 3};
  EXPECT_EQ(FormatErrorPosition(), "Process mark:[MapEv 1 CommonEv 2 Live 3] ");

  Game_Interpreter top;
  top.mapEventId = 3;
  top.line = 5;
  Game_Interpreter& middle = top.children.emplace_back();
  middle.parent = &top;
  middle.mapEventId = 2;
  middle.commonEventId = 5;
  middle.line = 2;
  Game_Interpreter& deepest = middle.children.emplace_back();
  deepest.parent = &middle;
  deepest.commonEventId = 8;
  deepest.line = 2;
  CurrentInterpreter = &deepest;
  EXPECT_EQ(FormatErrorPosition(), "Process mark:[CommonEv 8 Live 2]        <=[ Ev2 Common5 line1 <- Ev3  line4 ]");
  // Upward from the innermost level; downward from the outermost caller
  // through each first child, whichever level is given.
  EXPECT_EQ(BuildEventTraceText(&deepest, true), "Common8 line2 <- \r\nEv2 Common5 line1 <- \r\nEv3  line4");
  EXPECT_EQ(BuildEventTraceText(&middle, false), "Ev3  line4 -> \r\nEv2 Common5 line1 -> \r\nCommon8 line2");
  EXPECT_EQ(BuildEventTraceText(&deepest, false), BuildEventTraceText(&top, false));
  EXPECT_EQ(BuildEventTraceText(nullptr, true), "");

  MessageLanguage = MessageLanguage_Japanese;
  CurrentInterpreter = &top;
  EXPECT_EQ(FormatErrorPosition(), "処理地点:【マップEv 3 行 5 】");
}

// A child that ends in the frame it runs lets its caller go on in that
// frame; the return value comes back as text from a text slot and as a
// number from any other.
TEST_F(InterpreterLifecycleTest, AChildHandsBackItsReturnValue) {
  Store().SetStringValue(15000305, nullptr, "back");
  SetV(4, 44);
  struct ReturnCase {
    std::int32_t source, target;
  };
  for (const ReturnCase& c : {ReturnCase{15000305, 3000001}, ReturnCase{Var(4), Var(3)}}) {
    SCOPED_TRACE(c.source);
    SetV(kTrace, 0);
    Game_Interpreter caller;
    caller.StartOwnList(Marks({1, 2}), -1, -1);
    caller.returnTarget = c.target;
    caller.returnSource = c.source;
    Game_Interpreter& child = caller.children.emplace_back();
    child.parent = &caller;
    child.StartOwnList(Marks({5}), -1, 3);
    caller.Run();
    EXPECT_TRUE(caller.children.empty());
    EXPECT_EQ(V(kTrace), 512);
    EXPECT_EQ(caller.returnTarget, 0);
    EXPECT_EQ(caller.returnSource, 0);
  }
  EXPECT_EQ(Store().GetStringValue(3000001), "back");
  EXPECT_EQ(V(3), 44);
}

// Relative ids reach the cells of the event that runs; self variables of a
// map event stay those of its start map after a transfer.
TEST_F(InterpreterLifecycleTest, RelativeIdsAreBoundToTheRunningEvent) {
  CurrentMap().mapId = 2;
  Game_Event& event = AddEvent(4, {});
  event.halfX = 6;
  Game_Interpreter mapEvent;
  mapEvent.StartOwnList(Marks({1}), 4, -1);
  CurrentMap().mapId = 3;  // the map changed while the event runs
  mapEvent.SetIntValue(1100003, 9);
  EXPECT_EQ(Store().mapEventSelf.at(2).at(4).at(3), 9);
  EXPECT_EQ(mapEvent.GetIntValue(1100003), 9);
  EXPECT_EQ(mapEvent.GetIntValue(9190002), 6);  // the running event's x
  EXPECT_EQ(mapEvent.GetIntValue(999999), 999999);

  Game_Interpreter common;
  common.StartOwnList(Marks({1}), -1, 7);
  common.SetIntValue(1600012, 5);
  EXPECT_EQ(Store().commonSelfInts.at(7).at(12), 5);
  common.SetStringValue(1600006, "seven");
  EXPECT_EQ(Store().GetStringValue(15000706), "seven");
  EXPECT_EQ(common.GetStringValue(1600006), "seven");

  // Without a map event a write to its self variables is refused.
  common.SetIntValue(1100000, 1);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0],
            "Attempted to store in a variable of the map self Ev, caller does not have the mapEv => 1100000 ");
  EXPECT_EQ(Store().mapEventSelf.size(), 3u);  // only map 2 was written
}

// Writes to watched ids are logged while the debug window is open; the
// watch list holds bound ids, so the relative form never matches.
TEST_F(InterpreterLifecycleTest, WatchedWritesAreLoggedToTheDebugText) {
  Game_Interpreter common;
  common.StartOwnList(Marks({1}), -1, 7);
  VariableWatchMap()[15000703] = 1;
  VariableWatchMap()[1600004] = 1;
  VariableWatchMap()[3000001] = 1;
  common.SetIntValue(1600003, 42);
  EXPECT_EQ(DebugText().text, "");  // the window is closed

  DebugText().windowOpen = 1;
  CurrentPosition = {-1, 7, 2};
  common.SetIntValue(1600003, 42);
  common.SetIntValue(1600004, 1);
  EXPECT_EQ(DebugText().text, "# ValWatch=> 15000703 = 42\r\n     -->[Common7/2line]\r\n");
  EXPECT_TRUE(DebugText().changed);

  DebugText().text.clear();
  CurrentPosition = {4, -1, 0};
  common.SetStringValue(3000001, "abc");
  EXPECT_EQ(DebugText().text, "# ValWatch=> 3000001 = abc\r\n     -->[MapEv4/0line]\r\n");
}

// The idle main interpreter takes map events with a start request in map
// order, one after the other in the same frame; the event faces the player
// while it runs and turns back afterwards.
TEST_F(InterpreterLifecycleTest, MainInterpreterRunsRequestedEventsInMapOrder) {
  GameParty().halfX = 8;
  Game_Event& second = AddEvent(5, Marks({5}));
  Game_Event& first = AddEvent(2, Marks({2}));
  second.startRequest = 1;
  first.startRequest = 1;
  second.direction = 8;
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  main.Run();
  EXPECT_EQ(V(kTrace), 52);
  EXPECT_FALSE(second.startRequest);
  EXPECT_EQ(second.direction, 8);  // turned to the player and back
  EXPECT_EQ(second.eventRunning, false);
  EXPECT_EQ(main.mapEventId, -1);
  EXPECT_TRUE(main.IsIdle());
}

TEST_F(InterpreterLifecycleTest, AnAutoStartEventRunsAgainWheneverItEnds) {
  Game_Event& event = AddEvent(1, Marks({1}, 1), 1);
  event.startRequest = 1;
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  main.Run();
  main.Run();
  EXPECT_EQ(V(kTrace), 11);
  EXPECT_TRUE(event.startRequest);
  EXPECT_EQ(event.eventRunning, false);  // an auto-start event never turns
}

// A reservation comes first and is used up; one of a common event that no
// longer exists lets the search go on.
TEST_F(InterpreterLifecycleTest, AReservedCommonEventStartsFirst) {
  CommonEventList()[4].commands = Marks({4});
  AddEvent(1, Marks({1})).startRequest = 1;
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  RunState().reservedCommonEvent = 4;
  main.Run();
  EXPECT_EQ(V(kTrace), 41);
  EXPECT_EQ(RunState().reservedCommonEvent, -1);

  SetV(kTrace, 0);
  RunState().reservedCommonEvent = 99;
  AddEvent(2, Marks({2})).startRequest = 1;
  main.Run();
  EXPECT_EQ(V(kTrace), 2);
  EXPECT_EQ(RunState().reservedCommonEvent, -1);
}

// When the running event cannot be found on this map, ending its list
// leaves its id in place: the reservation taken next writes the self
// variables of that event.
TEST_F(InterpreterLifecycleTest, AnEventOffTheMapKeepsItsIdWhenItsListEnds) {
  CurrentMap().mapId = 2;
  CommonEventList()[4].commands = CommandListBuilder().Add(121, {1100002, 5, 0, 0x0C}).Build();
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  main.StartOwnList(Marks({1}), 7, -1);  // no event 7 on this map
  main.Run();
  EXPECT_TRUE(main.IsIdle());
  EXPECT_EQ(main.mapEventId, 7);
  RunState().reservedCommonEvent = 4;
  main.Run();
  EXPECT_EQ(Reports(), 0u);
  EXPECT_EQ(Store().mapEventSelf.at(2).at(7).at(2), 5);
}

// Auto-start common events are copied at the start and run whenever their
// condition holds while nothing else runs; the condition's relative id is
// bound to the event itself.
TEST_F(InterpreterLifecycleTest, QueuedAutoStartCommonEventsWaitForTheirCondition) {
  CommonEvent& event = CommonEventList()[6];
  event.trigger = 0x21;  // auto start, comparison 2 (=)
  event.conditionVariable = 1600010;
  event.conditionValue = 1;
  event.commands = Marks({6}, 1);
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  ASSERT_EQ(main.queuedCommonEvents.size(), 1u);
  main.Run();
  EXPECT_EQ(V(kTrace), 0);
  Store().commonSelfInts[6][10] = 1;
  main.Run();
  EXPECT_EQ(V(kTrace), 6);
  EXPECT_EQ(main.commonEventId, 6);
}

// A condition that comes true while a map event runs starts its common event
// only once that event has ended.
TEST_F(InterpreterLifecycleTest, AnAutoStartCommonEventWaitsForTheRunningEvent) {
  CommonEvent& common = CommonEventList()[3];
  common.trigger = 0x21;
  common.conditionVariable = Var(3);
  common.conditionValue = 1;
  {
    CommandListBuilder list;
    list.Add(121, {Var(3), 0, 0, 0x0C});  // runs once: it clears its own condition
    Mark(list, 3);
    common.commands = list.Build();
  }
  CommandListBuilder eventList;
  Mark(eventList, 1);
  eventList.Add(180, {1});
  Mark(eventList, 2);
  AddEvent(1, eventList.Build()).startRequest = 1;
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  main.Run();
  SetV(3, 1);
  EXPECT_EQ(V(kTrace), 1);
  main.Run();
  EXPECT_EQ(V(kTrace), 123);  // the rest of the event, then the common event
}

// Parallel common events: always-running ones repeat from the top every
// frame; conditional ones stop at once when the condition goes and start
// from the top when it comes back.
TEST_F(InterpreterLifecycleTest, ParallelCommonEventsFollowTheirConditions) {
  CommonEventList()[1].trigger = 0x23;
  {
    CommandListBuilder list;
    AddTo(list, 1, 1);
    CommonEventList()[1].commands = list.Build();
  }
  CommonEventList()[2].trigger = 0x22;
  CommonEventList()[2].conditionVariable = Var(3);
  CommonEventList()[2].conditionValue = 1;
  CommonEventList()[2].commands = Marks({1}, 5);
  CurrentMap().mapId = 0;  // the runners are refreshed only while a map is shown
  CurrentMap().runners = BuildParallelRunners();
  ASSERT_EQ(CurrentMap().runners.size(), 2u);
  ParallelCommonRunner& always = CurrentMap().runners[0];
  ParallelCommonRunner& conditional = CurrentMap().runners[1];
  EXPECT_EQ(always.interpreters.size(), 1u);
  EXPECT_EQ(always.interpreters.front().isParallel, 1);
  EXPECT_TRUE(conditional.interpreters.empty());

  for (int frame = 0; frame < 3; ++frame) RunParallelCommon(always);
  EXPECT_EQ(V(1), 3);

  SetV(3, 1);
  CurrentMap().RefreshEventPages();
  ASSERT_EQ(conditional.interpreters.size(), 1u);
  RunParallelCommon(conditional);
  EXPECT_EQ(V(kTrace), 1);
  SetV(3, 0);
  CurrentMap().RefreshEventPages();
  EXPECT_TRUE(conditional.interpreters.empty());
  SetV(3, 1);
  CurrentMap().RefreshEventPages();
  RunParallelCommon(conditional);
  EXPECT_EQ(V(kTrace), 11);
}

// The inline commands that change the state of the game.
TEST_F(InterpreterLifecycleTest, InlineCommandsChangeTheGameState) {
  // 211: relative reservations inside common event 4, held inside the list.
  struct ReserveCase {
    std::int32_t argument;
    std::int32_t reserved;
  };
  SetV(5, 1600100);
  for (const ReserveCase& c : {ReserveCase{600100, 4}, ReserveCase{600099, 3}, ReserveCase{Var(5), 9},
                               ReserveCase{500002, 2}, ReserveCase{1, -1}}) {
    SCOPED_TRACE(c.argument);
    RunState().reservedCommonEvent = -1;
    CommandListBuilder list;
    list.Add(211, {c.argument});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, 4);
    interpreter.Run();
    EXPECT_EQ(RunState().reservedCommonEvent, c.reserved);
  }

  // 211 on a map event: only with more pages than argument 2 names.
  Game_Event& event = AddEvent(6, Marks({1}));
  for (std::int32_t page : {1, 0}) {
    CommandListBuilder list;
    list.Add(211, {6, page});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    EXPECT_EQ(event.startRequest, page == 0) << page;
  }

  // 280: shake axes, 230: event movement, 160: transition settings (negative
  // numbers choose the cross-fade, so no mask file is read), 107: the debug
  // text.
  DebugText().windowOpen = 1;
  DebugText().text = "old";
  CommandListBuilder list;
  list.Add(280, {0x123, 4}).Add(280, {0x045, 0}).Add(230).Add(160, {-5, 0x10005}).Add(160, {-3, 3, 12}).Add(107);
  list.Add(141);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  for (int frame = 0; frame < 8 && !interpreter.IsIdle(); ++frame) interpreter.Run();
  const Game_Map& map = CurrentMap();
  EXPECT_EQ(map.shake[1].parameters[0], 8);
  EXPECT_EQ(map.shake[1].parameters[1], 4);
  EXPECT_EQ(map.shake[1].remaining, 5);
  EXPECT_EQ(map.shake[0].parameters[0], 32);
  EXPECT_EQ(map.shake[0].parameters[1], 16);
  EXPECT_EQ(map.shake[0].remaining, 1);
  EXPECT_EQ(LiveSystemState().eventMovement, 1);
  EXPECT_EQ(LiveSystemState().transitionNumber, -3);
  EXPECT_EQ(LiveSystemState().transitionTime, 12);
  EXPECT_EQ(LiveSystemState().transitionFlag, 0);
  // The run state took the settings for the next transition.
  EXPECT_EQ(RunState().transitionFrames, 12);
  EXPECT_EQ(RunState().crossFadeNext, 1);
  EXPECT_EQ(RunState().waitForTransition, 0);
  // 107 cleared the old text; the report of 141 then appended its lines.
  EXPECT_EQ(DebugText().text.find("old"), std::string::npos);
  EXPECT_EQ(DebugText().text.find("This process will not be run.\r\n"), DebugText().text.find("\r\n") + 2);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0], "[Synth speech] <ERROR> From VelkRPG Editor Ver. 2.00 this feature is unavailable.");
  EXPECT_EQ(LastReport().lines[1], "This process will not be run.");
  EXPECT_TRUE(LastReport().flushSaves);
  // In Japanese the message is the command's own text, byte for byte.
  MessageLanguage = MessageLanguage_Japanese;
  CommandListBuilder speech;
  speech.Add(141);
  Game_Interpreter speaker;
  speaker.StartOwnList(speech.Build(), -1, -1);
  speaker.Run();
  ASSERT_EQ(Reports(), 2u);
  EXPECT_EQ(LastReport().lines[0],
            "\xE3\x80\x90合成音声\xE3\x80\x91\xEF\xBC\x9Cエラー\xEF\xBC\x9E Velk "
            "RADidevoVer2.00より\xE3\x80\x81合成音声機能は使用できなくなりました\xE3\x80\x82");
  EXPECT_EQ(LastReport().lines[1], "この処理は実行されません。");
  MessageLanguage = MessageLanguage_English;

  // 174: back to the title.
  CommandListBuilder title;
  title.Add(174);
  Mark(title, 1);
  Game_Interpreter back;
  back.StartOwnList(title.Build(), -1, -1);
  back.Run();
  EXPECT_EQ(RunState().mode, 0);
  EXPECT_EQ(RestartKind, 2);
  EXPECT_TRUE(back.IsIdle());
  EXPECT_EQ(V(kTrace), 0);
}

// Commands that must wait for a shown window run again in the next frame.
TEST_F(InterpreterLifecycleTest, ACaptureWaitsWhileAWindowIsShown) {
  CommandListBuilder list;
  list.Add(161);
  Mark(list, 1);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  RunState().windowOpen = 1;
  interpreter.Run();
  interpreter.Run();
  EXPECT_EQ(interpreter.line, 0);
  EXPECT_EQ(RunState().capturePending, 0);
  RunState().windowOpen = 0;
  interpreter.Run();
  EXPECT_EQ(RunState().capturePending, 1);
  EXPECT_EQ(V(kTrace), 1);
}

}  // namespace

namespace {

// Every kind of wait holds the list while its condition lasts and lets it
// go on in the frame the condition is gone.
TEST_F(InterpreterLifecycleTest, EachWaitHoldsTheListUntilItsConditionEnds) {
  struct WaitCase {
    const char* name;
    std::function<void(Game_Interpreter&)> hold;
    std::function<void(Game_Interpreter&)> release;
  };
  Game_Event& walker = AddEvent(3, {});
  const std::vector<WaitCase> cases = {
      // The interpreter clears its own cell once no download runs.
      {"download",
       [](Game_Interpreter& i) {
         i.downloadWait = 1;
         Downloader().running = true;
       },
       [](Game_Interpreter&) { Downloader().running = false; }},
      {"message", [](Game_Interpreter& i) { i.waitMessage = true; },
       [](Game_Interpreter& i) { i.waitMessage = false; }},
      {"transition", [](Game_Interpreter&) { RunState().waitForTransition = RunState().transitionRunning = 1; },
       [](Game_Interpreter&) { RunState().transitionRunning = 0; }},
      {"one character's route",
       [&walker](Game_Interpreter& i) {
         walker.forcedRoute = true;
         i.waitCharacter = 3;
         static const EventCommand route = [] {
           EventCommand command;
           command.args = {201, 3};
           return command;
         }();
         i.currentCommand = &route;
       },
       [&walker](Game_Interpreter&) { walker.forcedRoute = false; }},
      {"all routes",
       [](Game_Interpreter& i) {
         i.waitAllRoutes = true;
         GameParty().followers[4].forcedRoute = true;
       },
       [](Game_Interpreter&) { GameParty().followers[4].forcedRoute = false; }},
      {"map scroll",
       [](Game_Interpreter& i) {
         i.waitScroll = true;
         CurrentMap().remainingScrollY = 4;
       },
       [](Game_Interpreter&) { CurrentMap().remainingScrollY = 0; }},
      {"transfer to another map",
       [](Game_Interpreter&) {
         RunState().transferPending = 1;
         RunState().transferMapId = 8;
       },
       [](Game_Interpreter&) { RunState().transferPending = 0; }},
      {"a child", [](Game_Interpreter& i) { i.children.emplace_back().StartOwnList(Marks({}, 1000), -1, -1); },
       [](Game_Interpreter& i) { i.children.front().EndEvent(); }},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetV(kTrace, 0);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(Marks({1}), -1, -1);
    c.hold(interpreter);
    interpreter.Run();
    interpreter.Run();
    EXPECT_EQ(V(kTrace), 0);
    c.release(interpreter);
    interpreter.Run();
    EXPECT_EQ(V(kTrace), 1);
    EXPECT_TRUE(interpreter.IsIdle());
  }
}

// The characters that commands name: the running event, the player, the
// five followers and map events by id; a value is read first.
TEST_F(InterpreterLifecycleTest, CharactersAreResolvedByNumber) {
  AddEvent(0, {});
  Game_Event& seven = AddEvent(7, {});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(Marks({1}), 7, -1);
  SetV(2, -4);
  EXPECT_EQ(interpreter.ResolveCharacter(-1), &seven);
  EXPECT_EQ(interpreter.ResolveCharacter(-2), &GameParty());
  EXPECT_EQ(interpreter.ResolveCharacter(-3), &GameParty().followers[0]);
  EXPECT_EQ(interpreter.ResolveCharacter(-7), &GameParty().followers[4]);
  EXPECT_EQ(interpreter.ResolveCharacter(Var(2)), &GameParty().followers[1]);
  EXPECT_EQ(interpreter.ResolveCharacter(0), &CurrentMap().events[0]);
  EXPECT_EQ(interpreter.ResolveCharacter(6), nullptr);
  EXPECT_EQ(interpreter.ResolveCharacter(-8), nullptr);
  Game_Interpreter noEvent;
  EXPECT_EQ(noEvent.ResolveCharacter(-1), nullptr);
}

// A load that replaced the game state stops every interpreter for the rest
// of the frame; pending reload work stops the dispatcher and keeps an
// ending event's direction as it is.
TEST_F(InterpreterLifecycleTest, StateReplacementAndReloadStopTheRun) {
  Game_Interpreter interpreter;
  interpreter.StartOwnList(Marks({1}), -1, -1);
  StateReplacedFlag = true;
  interpreter.Run();
  EXPECT_EQ(V(kTrace), 0);
  StateReplacedFlag = false;
  RunState().reloadPending = 1;
  // The dispatcher returns before it takes a command; the line is left as
  // the run loop's next step expects it.
  EXPECT_TRUE(interpreter.ExecuteCommand());
  EXPECT_EQ(V(kTrace), 0);
  EXPECT_EQ(interpreter.line, -1);

  GameParty().halfX = 8;
  Game_Event& event = AddEvent(2, Marks({2}));
  event.direction = 2;
  event.directionBeforeEvent = 2;
  event.direction = 6;
  event.eventRunning = true;
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.Start(true);
  main.StartOwnList(event.commands, 2, -1);
  main.EndEvent();
  EXPECT_EQ(event.direction, 6);
  EXPECT_TRUE(event.eventRunning);
  RunState().reloadPending = 0;
  main.StartOwnList(event.commands, 2, -1);
  main.EndEvent();
  EXPECT_EQ(event.direction, 2);
  EXPECT_EQ(main.mapEventId, -1);
}

// Starting a list clears the first 50 branch results only.
TEST_F(InterpreterLifecycleTest, StartingAListClearsTheFirstFiftyBranchResults) {
  Game_Interpreter interpreter;
  interpreter.branchResults[49] = 7;
  interpreter.branchResults[50] = 8;
  interpreter.StartOwnList(Marks({1}), -1, -1);
  EXPECT_EQ(interpreter.branchResults[49], 0);
  EXPECT_EQ(interpreter.branchResults[50], 8);
}

// The map's frame: the step counter starts at 0 and each parallel page runs,
// restarted from the top when idle; an erased event's page does not run.
TEST_F(InterpreterLifecycleTest, MapUpdateRunsParallelPages) {
  Game_Event& running = AddEvent(1, Marks({1}));
  Game_Event& erased = AddEvent(2, Marks({2}));
  running.interpreters.emplace_back().isParallel = 1;
  erased.interpreters.emplace_back().isParallel = 1;
  erased.eraseDuration = 10;
  InterpreterStepCount = 12345;
  CurrentMap().Update();
  CurrentMap().Update();
  EXPECT_EQ(V(kTrace), 11);
  EXPECT_LT(InterpreterStepCount, 100);
  EXPECT_TRUE(running.interpreters.front().IsIdle());  // ended; restarted next frame
}

// The variable operation's integer form, worked by hand: the clamp at two
// thousand million, division by 0 counted as 1, the small limit of option
// bit 0, angles and sines in tenths of a degree, ranges and the refusal of an
// indirect destination below 1,000,000.
TEST_F(InterpreterLifecycleTest, VariableOperationIntegerForm) {
  struct OperationCase {
    const char* name;
    std::int32_t start;  // V1 before
    std::vector<std::int32_t> args;
    std::int32_t result;  // V1 after
  };
  const std::int32_t literals = 0x0C;
  const std::vector<OperationCase> cases = {
      {"sum clamps", 0, {Var(1), 2000000000, 2000000000, literals}, 2000000000},
      {"difference clamps", 0, {Var(1), -2000000000, 2000000000, literals | 0x1000}, -2000000000},
      {"division by 0 divides by 1", 0, {Var(1), 7, 0, literals | 0x3000}, 7},
      {"remainder by 0 gives 0", 0, {Var(1), 7, 0, literals | 0x4000}, 0},
      {"and", 0, {Var(1), 12, 10, literals | 0x5000}, 8},
      {"unknown calculation gives 0", 5, {Var(1), 7, 3, literals | 0x7000}, 0},
      {"divide-assign by 0 keeps the value", 9, {Var(1), 0, 0, literals | 0x400}, 9},
      {"remainder-assign", 9, {Var(1), 4, 0, literals | 0x500}, 1},
      {"larger and smaller", 9, {Var(1), 4, 0, literals | 0x600}, 9},
      {"absolute value", 9, {Var(1), -4, 0, literals | 0x800}, 4},
      {"small limit", 0, {Var(1), 1500000, 0, literals | 0x1}, 999999},
      {"angle of (0, 1)", 0, {Var(1), 0, 1, literals | 0x900}, 900},
      {"angle of (0, -1)", 0, {Var(1), 0, -1, literals | 0x900}, 2700},
      {"angle of (-1, 0)", 0, {Var(1), -1, 0, literals | 0x900}, 1800},
      {"sine of 90 degrees", 0, {Var(1), 900, 0, literals | 0xA00}, 1000},
      {"cosine of 180 degrees", 0, {Var(1), 1800, 0, literals | 0xB00}, -1000},
      {"operators 12-15 store nothing", 3, {Var(1), 5, 0, literals | 0xC00}, 3},
      {"operands read from variables", 0, {Var(1), Var(2), Var(2), 0x2000}, 36},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetV(1, c.start);
    SetV(2, 6);
    CommandListBuilder list;
    list.Add(121, c.args);
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    EXPECT_EQ(V(1), c.result);
  }

  // A range writes argument 1 + 0 to argument 1 + n.
  CommandListBuilder range;
  range.Add(121, {Var(3), 4, 0, literals | 0x10000, 2});
  // An indirect destination names the cell to write; below 1,000,000 it is
  // refused.
  SetV(6, Var(7));
  SetV(8, 5);
  range.Add(121, {Var(6), 11, 0, literals | 0x10});
  range.Add(121, {Var(8), 11, 0, literals | 0x10});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(range.Build(), -1, -1);
  interpreter.Run();
  EXPECT_EQ(V(3), 4);
  EXPECT_EQ(V(4), 4);
  EXPECT_EQ(V(5), 4);
  EXPECT_EQ(V(6), Var(7));
  EXPECT_EQ(V(7), 11);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(LastReport().lines[0].substr(LastReport().lines[0].size() - 3), "> 5");
}

// The chip change writes one entry of the map's chip table: literal chip
// numbers are converted to tile indexes, numbers read from variables are
// taken as indexes (shifted for older data), and -1,000,000 puts the saved
// table back.
TEST_F(InterpreterLifecycleTest, ChipChangeWritesTheConvertedEntry) {
  struct ChipCase {
    const char* name;
    std::int32_t argument;
    std::uint8_t chipOffset;
    std::int32_t utf8Flag;
    std::int32_t index;  // -1: the table is back to the saved one
  };
  const std::vector<ChipCase> cases = {
      {"base chip", 3, 0, 1, 3},
      {"chip 8 lies past the autotile slots", 8, 0, 1, 32},
      {"autotile", -11, 0, 1, 8},
      {"chip offset", -34, 1, 1, 32},
      {"index from a variable", Var(1), 0, 1, 20},
      {"index from a variable in older data", Var(1), 0, 0, 36},
      {"a number without a tile reports and gives entry 0", -5, 0, 1, 0},
      {"reset", -1000000, 0, 1, -1},
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorReport_Reset();
    SetV(1, 20);
    Game_Map& map = CurrentMap();
    map.savedChipTable.assign(64, 5);
    map.chipTable.assign(64, 0);
    map.redraw = 0;
    LiveSystemState().chipOffset = c.chipOffset;
    GameBasicSettings().utf8Flag = c.utf8Flag;
    CommandListBuilder list;
    list.Add(240, {c.argument, 77});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    std::vector<std::int32_t> expected(64, 0);
    if (c.index >= 0) {
      expected[static_cast<std::size_t>(c.index)] = 77;
    } else {
      expected.assign(64, 5);
    }
    EXPECT_EQ(map.chipTable, expected);
    EXPECT_EQ(map.redraw, 1);
    ASSERT_EQ(Reports(), c.argument == -5 ? 1u : 0u);
    if (c.argument == -5) EXPECT_EQ(LastReport().lines[1], "Chip number being converted [-5]");
  }
}

// The tileset change takes a loaded tileset's images, settings and tags
// into the map; a number outside the list changes nothing.
TEST_F(InterpreterLifecycleTest, TilesetChangeTakesTheTilesetIntoTheMap) {
  Game_Map& map = CurrentMap();
  map.tilesets.tilesets.resize(3);
  Tileset& second = map.tilesets.tilesets[2];
  second.imageFiles[0] = "base.png";
  second.flags.assign(40, 9);
  second.tags.assign(40, 4);
  SetV(1, 2);
  for (std::int32_t number : {Var(1), 3, -1}) {
    SCOPED_TRACE(number);
    map.redraw = 0;
    map.tilesetReload = 0;
    CommandListBuilder list;
    list.Add(241, {number});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    EXPECT_EQ(map.tilesetReload, number == Var(1) ? 1 : 0);
  }
  EXPECT_EQ(map.tilesetNumber, 2);
  EXPECT_EQ(map.tileset.imageFiles[0], "base.png");
  EXPECT_EQ(map.chipTable, std::vector<std::int32_t>(40, 9));
  EXPECT_EQ(map.savedChipTable, map.chipTable);
  EXPECT_EQ(map.tagTable, std::vector<std::uint8_t>(40, 4));
  EXPECT_EQ(map.extraReload, 0);
}

}  // namespace
