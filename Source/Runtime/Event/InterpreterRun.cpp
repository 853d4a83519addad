// The run loop advances an interpreter by a frame: first its child, then
// its waits in a fixed order, then new work when the idle main interpreter
// has none, then the dispatcher, until something waits, the list is over or
// the frame has used up its steps. The value access below turns the relative
// VariableIds into ids of the running event and logs watched writes.
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

// From this data version on, a common event addresses the self variables of
// the current map rather than those of the map it started on.
constexpr std::int32_t kFirstVersionWithCurrentSelfMap = 317;

std::int32_t FramesPerUpdate() {
  const std::int32_t frames = FrameTiming().framesPerUpdate;
  return frames > 0 ? frames : 1;
}

void ReportStepLimit() {
  const std::int32_t frames = FramesPerUpdate();
  const std::uint32_t elapsed = standin::GetTickCount() - FrameTiming().frameStartMs;
  std::string timing;
  if (elapsed >= static_cast<std::uint32_t>(17 * frames)) {
    timing = FormatMessageUtf8(
        LocalizeMessage(u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
        static_cast<std::int32_t>(elapsed), 16 * frames);
  }
  ShowErrorReport(true,
                  LocalizeMessage(u"1フレームあたりの処理が500万回を越えました\uFF01 無限ループに入った疑いがあります"),
                  timing, FormatErrorPosition());
}

bool AnyRouteRunning() {
  Game_Player& party = GameParty();
  if (party.forcedRoute) return true;
  for (const Game_Character& follower : party.followers) {
    if (follower.forcedRoute) return true;
  }
  for (const Game_Event& event : CurrentMap().events) {
    if (event.forcedRoute) return true;
  }
  return false;
}

}  // namespace

// A call chain is walked with a list of its interpreters rather than by
// native recursion, so that however deep the calls nest the native stack
// does not grow with them. Each interpreter of the chain runs its child
// first; a child that waits holds its whole chain for this frame, a child
// that ends hands back its return value and its caller goes on.
void Game_Interpreter::Run() {
  if (StateReplacedFlag) return;
  Game_RunState& run = RunState();
  std::vector<Game_Interpreter*> chain{this};
  CurrentPosition = {mapEventId, commonEventId, line};
  bool resumed = false;
  while (!chain.empty()) {
    Game_Interpreter& current = *chain.back();
    const StepResult step = current.RunStep(run, resumed);
    resumed = false;
    if (step == StepResult::kDescend) {
      Game_Interpreter& child = current.children.front();
      if (StateReplacedFlag) return;
      CurrentPosition = {child.mapEventId, child.commonEventId, child.line};
      chain.push_back(&child);
      continue;
    }
    if (step == StepResult::kContinue) continue;
    // The current interpreter stops for this frame: back to its caller.
    chain.pop_back();
    if (chain.empty()) return;
    Game_Interpreter& caller = *chain.back();
    if (StateReplacedFlag || run.mode <= 0) return;
    if (caller.children.front().IsIdle()) {
      caller.HandBackReturnValue(caller.children.front());
      caller.children.erase(caller.children.begin());
    }
    if (!caller.children.empty()) return;
    // The caller's pass that ran the child goes on with its own waits.
    resumed = true;
  }
}

// One pass of an interpreter's own loop.
Game_Interpreter::StepResult Game_Interpreter::RunStep(Game_RunState& run, bool resumed) {
  if (!resumed && ++InterpreterStepCount > kInterpreterStepLimit) {
    ReportStepLimit();
    waitFrames = 3;
    InterpreterStepCount = 0;
  }
  if (!children.empty()) return StepResult::kDescend;
  // Common events added from a file may have moved the list this one runs,
  // and the key-input wait below reads its command from it.
  if (!RefreshCommonList()) return StepResult::kStop;

  if (textInputHandle != 0 && !FinishTextInput()) return StepResult::kStop;
  if (HoldsWait()) return StepResult::kStop;

  if (commandList == nullptr) {
    if (isMain && callDepth == 0) AttachPage();
    if (commandList == nullptr) return StepResult::kStop;
  }

  CurrentPosition = {mapEventId, commonEventId, line};
  CurrentMap().pageRefresh = 1;
  CurrentInterpreter = this;
  if (!ExecuteCommand()) return StepResult::kStop;
  if (run.mode <= 0) return StepResult::kStop;
  if (DatabaseAccessErrorFlag >= 1) {
    ShowErrorReport(
        true,
        FormatMessageUtf8(LocalizeMessage(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                          mapEventId, commonEventId, line),
        "", "");
    DatabaseAccessErrorFlag = 0;
  }
  if (StateReplacedFlag) return StepResult::kStop;
  ++line;
  return StepResult::kContinue;
}

// The waits after the children and the text input, in the order the run
// loop honours them; true while one of them holds the interpreter.
bool Game_Interpreter::HoldsWait() {
  Game_RunState& run = RunState();
  if (downloadWait != 0) {
    // The downloader keeps no pointer to this cell (interpreters move):
    // the wait ends once no download runs.
    if (Downloader().running) return true;
    downloadWait = 0;
  }
  if (waitMessage) return true;
  if (run.waitForTransition && run.transitionRunning) return true;
  if (waitCharacter != kNoCharacterWait) {
    Game_Character* character = currentCommand != nullptr ? ResolveCharacter(currentCommand->Arg(1)) : nullptr;
    if (character != nullptr && character->forcedRoute) return true;
    waitCharacter = kNoCharacterWait;
  }
  if (waitAllRoutes) {
    if (AnyRouteRunning()) return true;
    waitAllRoutes = false;
  }
  if (waitScroll) {
    const Game_Map& map = CurrentMap();
    if (map.remainingScrollX > 0 || map.remainingScrollY > 0) return true;
    waitScroll = false;
  }
  if (waitKeyInput) {
    UpdateWait();
    return true;
  }
  if (waitFrames > 0) {
    waitFrames -= FramesPerUpdate();
    return true;
  }
  if (run.transferPending && run.transferMapId != CurrentMap().mapId) return true;
  return run.mode == 0;
}

// Read and written in this (the caller's) context while the child still
// exists: a text slot of the called common event is handed back as text.
void Game_Interpreter::HandBackReturnValue(Game_Interpreter&) {
  if (returnTarget == 0) return;
  const std::int32_t source = returnSource;
  const std::int32_t slot = source % 100;
  if (slot >= 5 && slot <= 9) {
    SetStringValue(returnTarget, GetStringValue(source));
  } else {
    SetIntValue(returnTarget, GetIntValue(source));
  }
  returnTarget = 0;
  returnSource = 0;
}

std::int32_t Game_Interpreter::BindId(std::int32_t id, bool mapEventSelf) const {
  if (mapEventSelf && id >= 1100000 && id < 1200000) return 1000000 + mapEventId * 10 + id % 10;
  if (id >= 1600000 && id < 1700000) return 15000000 + commonEventId * 100 + id % 100;
  if (id >= 9190000 && id < 9200000) return 9100000 + mapEventId * 10 + id % 10;
  return id;
}

// Self variables of map events are looked up on the start map, so that a
// transfer in the middle of a list does not move them.
void Game_Interpreter::ApplySelfMapRule() {
  if (commonEventId == -1 || GameBasicSettings().CompatibilityVersion() < kFirstVersionWithCurrentSelfMap) {
    LiveVariables().nextSelfMap = startMapId;
  }
}

std::int32_t Game_Interpreter::GetIntValue(std::int32_t id) {
  if (id < 1000000) return id;
  const std::int32_t bound = BindId(id, true);
  ApplySelfMapRule();
  return LiveVariables().GetIntValue(bound);
}

std::string Game_Interpreter::GetStringValue(std::int32_t id) {
  const std::int32_t bound = BindId(id, false);
  ApplySelfMapRule();
  return LiveVariables().GetStringValue(bound);
}

void Game_Interpreter::SetIntValue(std::int32_t id, std::int32_t value) {
  if (id >= 1100000 && id < 1200000 && mapEventId == -1) {
    ShowErrorReport(
        true,
        FormatMessageUtf8(
            LocalizeMessage(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
            id),
        FormatErrorPosition(), "");
    return;
  }
  const std::int32_t bound = BindId(id, true);
  if (IsWatched(bound)) WatchWrite(bound, FormatMessageUtf8("%d", value), false);
  ApplySelfMapRule();
  LiveVariables().SetIntValue(bound, value);
}

void Game_Interpreter::SetStringValue(std::int32_t id, const std::string& text) {
  const std::int32_t bound = BindId(id, false);
  if (IsWatched(bound)) WatchWrite(bound, text, true);
  ApplySelfMapRule();
  LiveVariables().SetStringValue(bound, nullptr, text);
}

// Writes to a watched id are logged while the debug window is open.
bool Game_Interpreter::IsWatched(std::int32_t boundId) {
  return DebugText().windowOpen == 1 && VariableWatchMap().count(boundId) != 0;
}

// One debug-text entry per watched write; `valueText` is the new value, a
// number in decimal or the new text.
void Game_Interpreter::WatchWrite(std::int32_t boundId, const std::string& valueText, bool isText) {
  Game_DebugText& debug = DebugText();
  // The same catalogue text heads both kinds: numbers go through its format,
  // texts are appended after its head.
  const char* head = LocalizeMessage(u"# ValWatch=>  %d = %s");
  std::string entry;
  if (!isText) {
    entry = FormatMessageUtf8(head, boundId, valueText.c_str());
  } else {
    std::string prefix = head;
    const std::size_t at = prefix.find("%d = %s");
    if (at != std::string::npos) prefix.erase(at, 7);
    entry = prefix + FormatMessageUtf8("%d", boundId) + " = " + valueText;
  }
  entry += "\r\n     -->[";
  if (CurrentPosition.mapEventId != -1) entry += FormatMessageUtf8("MapEv%d/", CurrentPosition.mapEventId);
  if (CurrentPosition.commonEventId != -1) {
    entry += FormatMessageUtf8(LocalizeMessage(u"\uFF7A\uFF93\uFF9D%d/"), CurrentPosition.commonEventId);
  }
  entry += FormatMessageUtf8(LocalizeMessage(u"%d行]"), CurrentPosition.line);
  debug.text += Utf8ToCodePage(entry.c_str(), CurrentCodePageLocale());
  debug.text += "\r\n";
  debug.changed = true;
}

Game_Character* Game_Interpreter::ResolveCharacter(std::int32_t value) {
  const std::int32_t v = GetIntValue(value);
  Game_Map& map = CurrentMap();
  if (v == -1) return mapEventId == -1 ? nullptr : map.FindEvent(mapEventId);
  if (v == -2) return &GameParty();
  if (v >= -7 && v <= -3) return GameParty().Member(-v - 2);
  if (v >= 0) return map.FindEvent(v);
  return nullptr;
}

}  // namespace GameRuntime
