// The interpreter's life: construction, copies, start, reset, the idle main
// interpreter's choice of its next work, the end of a list, and the upkeep
// of the parallel common events.
#include "Runtime/Event/Interpreter.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

#include "DxInputString.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/Scene.h"

namespace GameRuntime {

InterpreterPosition CurrentPosition;
Game_Interpreter* CurrentInterpreter = nullptr;
bool StateReplacedFlag = false;
bool OffMapQueryPending = true;

std::map<std::int32_t, std::int32_t>& VariableWatchMap() {
  static std::map<std::int32_t, std::int32_t> watched;
  return watched;
}

std::set<std::int32_t>& WatchedPictureNumbers() {
  static std::set<std::int32_t> watched;
  return watched;
}

void Interpreter_ResetForTests() {
  CurrentPosition = InterpreterPosition();
  CurrentInterpreter = nullptr;
  StateReplacedFlag = false;
  OffMapQueryPending = true;
  InterpreterStepCount = 0;
  VariableWatchMap().clear();
  WatchedPictureNumbers().clear();
}

bool CompareInt(std::int32_t code, std::int32_t left, std::int32_t right) {
  switch (code) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    case 6: return (left & right) == right;
    default: return false;
  }
}

Game_Interpreter::Game_Interpreter() = default;

Game_Interpreter::~Game_Interpreter() {
  if (CurrentInterpreter == this) CurrentInterpreter = nullptr;
  // A deep call chain is taken apart a level at a time, not by one nested
  // destructor call per level.
  while (!children.empty()) {
    std::vector<Game_Interpreter> deeper = std::move(children.front().children);
    children = std::move(deeper);
  }
  // Interpreters held by static state can outlive the run state at exit;
  // then there is no window or text input left to tell.
  Game_RunState* run = ExistingRunState();
  if (run == nullptr) return;
  // A window still waiting to hand its end back to this interpreter must
  // not write into it once it is gone.
  run->message.Rebind(this, nullptr);
  CancelTextInput();
}

void Game_Interpreter::CancelTextInput() {
  if (textInputHandle == 0) return;
  // The target keeps only the text that was to precede the typing.
  GameLib::ReleaseKeyInput(textInputHandle);
  textInputHandle = 0;
  RunState().textInput = 0;
  LiveSystemState().textInputMarker = -1;
  StoreTargetText(textInputTarget, textInputPrefix);
}

Game_Interpreter::Game_Interpreter(const Game_Interpreter& other) { AssignFrom(other); }

Game_Interpreter& Game_Interpreter::operator=(const Game_Interpreter& other) {
  if (this != &other) AssignFrom(other);
  return *this;
}

Game_Interpreter::Game_Interpreter(Game_Interpreter&& other) noexcept { *this = std::move(other); }

Game_Interpreter& Game_Interpreter::operator=(Game_Interpreter&& other) noexcept {
  if (this == &other) return *this;
  AssignFrom(std::move(other));
  // The source no longer runs anything: it must not cancel the text input
  // that moved away, and the running interpreter is now this one.
  other.commandList = nullptr;
  other.currentCommand = nullptr;
  other.textInputHandle = 0;
  other.children.clear();
  if (CurrentInterpreter == &other) CurrentInterpreter = this;
  RunState().message.Rebind(&other, this);
  return *this;
}

// One field list for copies and moves: each member is copied from an lvalue
// source and moved from an rvalue one.
template <class Other>
void Game_Interpreter::AssignFrom(Other&& other) {
  // An input this interpreter still holds goes with what it ran.
  if (textInputHandle != other.textInputHandle) CancelTextInput();
  const bool ownList = other.commandList == &other.ownCommands;
  const EventCommand* ownFirst = other.ownCommands.data();
  const std::size_t ownCount = other.ownCommands.size();
  isMain = other.isMain;
  callDepth = other.callDepth;
  line = other.line;
  waitMessage = other.waitMessage;
  waitAllRoutes = other.waitAllRoutes;
  waitKeyInput = other.waitKeyInput;
  startMapId = other.startMapId;
  mapEventId = other.mapEventId;
  commonEventId = other.commonEventId;
  waitFrames = other.waitFrames;
  children = std::forward<Other>(other).children;
  parent = other.parent;
  std::copy(std::begin(other.branchResults), std::end(other.branchResults), std::begin(branchResults));
  ownCommands = std::forward<Other>(other).ownCommands;
  commandList = ownList ? &ownCommands : other.commandList;
  queuedCommonEvents = std::forward<Other>(other).queuedCommonEvents;
  lastCalledCommon = other.lastCalledCommon;
  loopIndents = std::forward<Other>(other).loopIndents;
  loopCounters = std::forward<Other>(other).loopCounters;
  prevKeyboardKey = other.prevKeyboardKey;
  prevPadButton = other.prevPadButton;
  // An open keyboard input belongs to the interpreter that opened it: a
  // move hands it on, a copy (a save snapshot's) starts without one, so
  // that the copy's end neither cancels the input nor writes its target.
  textInputHandle = std::is_lvalue_reference_v<Other> ? 0 : other.textInputHandle;
  textInputTarget = other.textInputTarget;
  textInputPrefix = std::forward<Other>(other).textInputPrefix;
  textInputNoCancel = other.textInputNoCancel;
  keyInputCode = other.keyInputCode;
  downloadWait = other.downloadWait;
  waitCharacter = other.waitCharacter;
  isParallel = other.isParallel;
  currentCommand = other.currentCommand;
  // A current command inside the source's own copy moves to the same place
  // of this copy (a move keeps the buffer, so nothing changes then).
  if (currentCommand != nullptr && ownCount != 0) {
    if (std::less_equal<const EventCommand*>()(ownFirst, currentCommand) &&
        std::less<const EventCommand*>()(currentCommand, ownFirst + ownCount)) {
      currentCommand = ownCommands.data() + (currentCommand - ownFirst);
    }
  }
  returnTarget = other.returnTarget;
  returnSource = other.returnSource;
  waitScroll = other.waitScroll;
  listOfCommon = other.listOfCommon;
  AdoptChildren();
}

void Game_Interpreter::AdoptChildren() {
  for (Game_Interpreter& child : children) child.parent = this;
}

void Game_Interpreter::Start(bool main) {
  // A text input left open ends cancelled, as when the interpreter is
  // replaced: a handle merely forgotten would stay the active input.
  CancelTextInput();
  callDepth = 0;
  isMain = main;
  if (main) {
    queuedCommonEvents.clear();
    for (const CommonEvent& event : CommonEventList()) {
      if (event.TriggerKind() == kCommonEventAutoStart) queuedCommonEvents.push_back(event);
    }
  }
  Reset();
}

void Game_Interpreter::Reset() {
  // A message or choice that this interpreter, or the call chain it runs,
  // waits for closes now: nothing is left to go on when it is answered.
  // A message that stays up while the list goes on stays.
  Game_RunState* run = ExistingRunState();
  Game_Scene* scene = SceneInPlay();
  for (Game_Interpreter* level = this; level != nullptr && run != nullptr && scene != nullptr;
       level = level->children.empty() ? nullptr : &level->children.front()) {
    if (!level->waitMessage) continue;
    if (run->message.waitingKind == 1 && run->message.messageInterpreter == level) scene->messageWindow.Reset();
    if (run->message.choiceInterpreter == level) scene->choiceWindow.Reset();
  }
  line = 0;
  waitMessage = false;
  waitAllRoutes = false;
  waitKeyInput = false;
  startMapId = 0;
  mapEventId = -1;
  commonEventId = -1;
  waitFrames = 0;
  children.clear();
  std::fill(branchResults, branchResults + kClearedBranchResults, 0);
  commandList = nullptr;
  listOfCommon = false;
  lastCalledCommon = 0;
  loopIndents.clear();
  loopCounters.clear();
  prevKeyboardKey = 0;
  prevPadButton = 0;
  returnTarget = 0;
  returnSource = 0;
}

void Game_Interpreter::StartList(const std::vector<EventCommand>* list, std::int32_t eventId, std::int32_t commonId) {
  Reset();
  listOfCommon = false;
  startMapId = CurrentMap().mapId;
  commandList = list;
  mapEventId = eventId;
  commonEventId = commonId;
  line = 0;
}

void Game_Interpreter::StartOwnList(const std::vector<EventCommand>& list, std::int32_t eventId,
                                    std::int32_t commonId) {
  std::vector<EventCommand> copy = list;
  ownCommands = std::move(copy);
  StartList(&ownCommands, eventId, commonId);
}

void Game_Interpreter::StartCommonList(std::int32_t common, std::int32_t eventId) {
  std::vector<CommonEvent>& commons = CommonEventList();
  if (common < 0 || static_cast<std::size_t>(common) >= commons.size()) return;
  StartList(&commons[static_cast<std::size_t>(common)].commands, eventId, common);
  listOfCommon = true;
}

bool Game_Interpreter::RefreshCommonList() {
  if (!listOfCommon || commandList == nullptr) return true;
  std::vector<CommonEvent>& commons = CommonEventList();
  if (commonEventId < 0 || static_cast<std::size_t>(commonEventId) >= commons.size()) {
    EndEvent();
    return false;
  }
  commandList = &commons[static_cast<std::size_t>(commonEventId)].commands;
  return true;
}

bool CommonConditionHolds(const CommonEvent& event, std::int32_t commonIndex) {
  std::int32_t id = event.conditionVariable;
  if (id >= 1600000 && id < 1700000) id = 15000000 + commonIndex * 100 + id % 100;
  const std::int32_t value = LiveVariables().GetIntValue(id);
  return CompareInt(event.trigger >> 4, value, event.conditionValue);
}

void Game_Interpreter::AttachPage() {
  Game_Map& map = CurrentMap();
  if (map.pageRefresh) map.RefreshEventPages();

  Game_RunState& run = RunState();
  std::vector<CommonEvent>& commons = CommonEventList();
  if (run.reservedCommonEvent >= 0) {
    const std::int32_t reserved = run.reservedCommonEvent;
    run.reservedCommonEvent = -1;
    // A reservation of a common event that no longer exists starts nothing;
    // the search goes on below.
    if (static_cast<std::size_t>(reserved) < commons.size()) {
      StartOwnList(commons[static_cast<std::size_t>(reserved)].commands, mapEventId, reserved);
      return;
    }
  }

  for (Game_Event& event : map.events) {
    if (!event.startRequest || event.eraseDuration != -1) continue;
    if (event.trigger != kTriggerAuto) {
      // An auto-start event keeps its request and runs again whenever the
      // main interpreter becomes idle.
      event.startRequest = false;
      if (!event.eventRunning) {
        event.directionBeforeEvent = event.direction;
        event.FaceTowardPlayer();
        event.eventRunning = true;
      }
    }
    StartOwnList(event.commands, event.characterId, -1);
    return;
  }

  for (const CommonEvent& queued : queuedCommonEvents) {
    if (static_cast<std::size_t>(queued.number) >= commons.size()) continue;
    if (!CommonConditionHolds(queued, queued.number)) continue;
    // The copy may be replaced while the list runs (a restart starts the
    // interpreter again), so the list is copied first.
    StartOwnList(queued.commands, -1, queued.number);
    return;
  }
}

void Game_Interpreter::EndEvent() {
  commandList = nullptr;
  listOfCommon = false;
  line = -1;
  loopIndents.clear();
  loopCounters.clear();
  if (RunState().reloadPending) return;
  if (isMain && callDepth == 0 && mapEventId >= 0) {
    if (Game_Event* event = CurrentMap().FindEvent(mapEventId)) {
      if (event->eventRunning) {
        event->eventRunning = false;
        if (!event->directionFix) event->direction = static_cast<std::int16_t>(event->directionBeforeEvent);
      }
      // Only an event found on this map gives up its id; one left behind
      // keeps it, so a reserved common event taken next still reaches that
      // event's self variables.
      mapEventId = -1;
    }
  }
}

void UpdateParallelCommonEvent(ParallelCommonRunner& runner) {
  const std::vector<CommonEvent>& commons = CommonEventList();
  bool holds = false;
  if (runner.commonIndex >= 0 && static_cast<std::size_t>(runner.commonIndex) < commons.size()) {
    const CommonEvent& event = commons[static_cast<std::size_t>(runner.commonIndex)];
    holds = event.TriggerKind() == kCommonEventParallelAlways ||
            (event.TriggerKind() == kCommonEventParallelWhile && CommonConditionHolds(event, runner.commonIndex));
  }
  if (!holds) {
    runner.interpreters.clear();
    return;
  }
  if (!runner.interpreters.empty()) return;
  Game_Interpreter& interpreter = runner.interpreters.emplace_back();
  interpreter.isMain = false;
  interpreter.callDepth = 0;
  interpreter.textInputHandle = 0;
  interpreter.Reset();
  interpreter.isParallel = 1;
}

std::vector<ParallelCommonRunner> BuildParallelRunners() {
  std::vector<ParallelCommonRunner> runners;
  const std::vector<CommonEvent>& commons = CommonEventList();
  for (std::size_t i = 0; i < commons.size(); ++i) {
    const std::uint8_t kind = commons[i].TriggerKind();
    if (kind != kCommonEventParallelWhile && kind != kCommonEventParallelAlways) continue;
    ParallelCommonRunner& runner = runners.emplace_back();
    runner.commonIndex = static_cast<std::int32_t>(i);
    UpdateParallelCommonEvent(runner);
  }
  return runners;
}

void RunParallelCommon(ParallelCommonRunner& runner) {
  if (runner.interpreters.empty()) return;
  std::vector<CommonEvent>& commons = CommonEventList();
  if (static_cast<std::size_t>(runner.commonIndex) >= commons.size()) return;
  Game_Interpreter& interpreter = runner.interpreters.front();
  if (interpreter.IsIdle()) {
    interpreter.StartCommonList(runner.commonIndex, -1);
  }
  interpreter.Run();
}

}  // namespace GameRuntime
