// Who runs and where: code 210 starts a child interpreter on a common
// event or on one page of a map event, code 300 finds the common event by
// its name (loading a ".common" file first when the name is one), 213 jumps
// to a label, 173 erases an event, 201 hands a route to a character and 175
// quits.
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MoveRoute.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kCommonSelfBase = 15000000;
constexpr std::int32_t kCommonSelfCells = 100;
constexpr std::int32_t kCallDepthLimit = 500;

// However the calls count their depth (map-event calls start again at 0,
// calls by name only warn), no chain of interpreters grows beyond this, so
// that a runaway recursion ends instead of eating memory.
constexpr std::int32_t kChainLimit = 2000;
// The engine value that lets routes go on while their character moves.
constexpr std::int32_t kEvExtraRouteStep = 50;

std::int32_t ChainLength(const Game_Interpreter* interpreter) {
  std::int32_t length = 0;
  for (; interpreter != nullptr && length <= kChainLimit; interpreter = interpreter->parent) ++length;
  return length;
}

void ReportTestPlay(const std::string& detail) {
  if (g_Shell.testPlay == 0) return;
  ShowErrorReport(true, LocalizeMessage(u"【テストプレイ専用エラー】"), detail, "");
}

std::string CommonName(std::int32_t common) {
  const std::vector<CommonEvent>& commons = CommonEventList();
  return common >= 0 && static_cast<std::size_t>(common) < commons.size() ? commons[static_cast<std::size_t>(common)].name
                                                                           : std::string();
}

void ReportDepth(std::int32_t common) {
  ShowErrorReport(
      true,
      LocalizeMessage(
          u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
      FormatMessageUtf8(LocalizeMessage(u"コモンイベント %d [%s]"), common, CommonName(common).c_str()),
      FormatErrorPosition());
}

bool IsLoopStart(std::int32_t code) { return code == 170 || code == 179 || code == kFastEmptyCountedLoop; }
bool IsLoopEnd(std::int32_t code) {
  return code == 498 || code == kFastEndlessLoopEnd || code == kFastCountedLoopEnd;
}
bool IsCaseHead(std::int32_t code) {
  return code == 401 || code == 402 || code == 420 || code == 421 || code == kFastCaseHead;
}

}  // namespace

void Game_Interpreter::CallCommon(std::int32_t common, const EventCommand& command) {
  const std::int32_t counts = command.Arg(2);
  const std::int32_t ints = counts & 15;
  const std::int32_t texts = (counts >> 4) & 15;
  const std::int32_t base = kCommonSelfBase + common * 100;
  Game_Variables& store = LiveVariables();
  for (std::int32_t j = 0; j < ints; ++j) {
    store.SetIntValue(base + j, GetIntValue(command.Arg(3 + static_cast<std::size_t>(j))));
  }
  for (std::int32_t j = 0; j < texts; ++j) {
    std::string text;
    if (counts & (1 << (12 + j))) {
      const std::size_t at = 1 + static_cast<std::size_t>(j);
      text = ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false,
                               at < command.strings.size() ? command.strings[at] : std::string());
    } else {
      text = GetStringValue(command.Arg(3 + static_cast<std::size_t>(ints + j)));
    }
    store.SetStringValue(base + 5 + j, nullptr, text);
  }

  lastCalledCommon = common;
  children.clear();
  Game_Interpreter& child = children.emplace_back();
  child.StartCommonList(common, mapEventId);
  child.parent = this;
  child.isParallel = isParallel;
  child.callDepth = callDepth + 1;
  child.isMain = isMain;

  returnTarget = 0;
  const CommonEvent& event = CommonEventList()[static_cast<std::size_t>(common)];
  if ((counts & (1 << 24)) == 0 || event.returnSlot == -1) return;
  // The slot comes from the data as any int32; one outside the event's 100
  // self variables would hand back a cell of another common event.
  if (event.returnSlot < 0 || event.returnSlot >= kCommonSelfCells) {
    ShowErrorReport(
        true,
        FormatMessageUtf8(LocalizeMessage(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), event.returnSlot),
        FormatErrorPosition(), "");
    return;
  }
  const std::int32_t target = command.Arg(3 + static_cast<std::size_t>(ints + texts));
  if (target >= 1100000 && target < 1200000 && mapEventId == -1) {
    ShowErrorReport(
        true,
        FormatMessageUtf8(
            LocalizeMessage(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
            target),
        FormatErrorPosition(), "");
    return;
  }
  returnTarget = BindId(target, true);
  returnSource = base + event.returnSlot;
}

bool Game_Interpreter::CommandCallEvent() {
  const EventCommand& command = *currentCommand;
  const std::int32_t callee = GetIntValue(command.Arg(1));
  const std::int32_t commonCount = static_cast<std::int32_t>(CommonEventList().size());
  if (callee >= 500000) {
    std::int32_t target = callee;
    if (target >= 600000) {
      const std::int64_t relative = std::int64_t{commonEventId} + target - 600100;
      target = 500000 + static_cast<std::int32_t>(std::clamp<std::int64_t>(relative, 0, std::max(commonCount - 1, 0)));
    }
    const std::int32_t common = target % 500000;
    if (common >= commonCount) {
      ReportTestPlay(FormatMessageUtf8(LocalizeMessage(u"存在しないコモンEv%dを呼び出そうとしました"), callee % 500000));
      return true;
    }
    if (callDepth > kCallDepthLimit || ChainLength(this) >= kChainLimit) {
      ReportDepth(common);
      return true;
    }
    CallCommon(common, command);
    return true;
  }

  const std::int32_t eventId = callee == -1 ? mapEventId : callee;
  const std::int32_t page = GetIntValue(command.Arg(2));
  Game_Map& map = CurrentMap();
  const int index = map.mapData.FindEventIndex(eventId);
  const MapEventData* data = index >= 0 ? &map.mapData.events[static_cast<std::size_t>(index)] : nullptr;
  if (data == nullptr || page >= static_cast<std::int32_t>(data->pages.size())) {
    ReportTestPlay(FormatMessageUtf8(LocalizeMessage(u"存在しないマップEv%d,ページ%dを呼び出そうとしました"), callee,
                                     page + 1));
    return true;
  }
  if (ChainLength(this) >= kChainLimit) {
    ReportDepth(-1);
    return true;
  }
  std::vector<EventCommand> list;
  if (page >= 0) {
    list = data->pages[static_cast<std::size_t>(page)].commands;
  } else if (const Game_Event* event = map.FindEvent(eventId)) {
    list = event->commands;
  }
  if (list.empty()) list.emplace_back().args = {-1};
  children.clear();
  Game_Interpreter& child = children.emplace_back();
  child.StartOwnList(list, eventId, -1);
  child.parent = this;
  child.isParallel = isParallel;
  return true;
}

bool Game_Interpreter::CommandCallCommonByName() {
  const EventCommand& command = *currentCommand;
  std::string name = command.strings.empty() ? std::string() : command.strings[0];
  if (command.Arg(2) & 0x100) name = ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false, name);

  std::int32_t common = -1;
  if (name.find(".common") != std::string::npos) {
    if (!isMain) {
      ShowErrorReport(true, LocalizeMessage(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                      FormatErrorPosition(), "");
      return true;
    }
    if (g_Shell.testPlay != 0) {
      ShowErrorReport(
          true, LocalizeMessage(u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
          LocalizeMessage(u"正常動作は保証できませんのでご了承ください"), FormatErrorPosition());
    }
    std::map<std::string, std::int32_t>& files = LoadedCommonFiles();
    const auto loaded = files.find(name);
    if (loaded == files.end()) {
      const std::int32_t first = static_cast<std::int32_t>(CommonEventList().size());
      const int added = LoadCommonEventFile(name, first);
      if (added == -1) return true;
      LiveVariables().GrowCommonSelf();
      files[name] = first;
      const std::vector<CommonEvent>& commons = CommonEventList();
      for (std::size_t i = static_cast<std::size_t>(first); i < commons.size(); ++i) {
        CommonEventNameMap()[commons[i].name] = static_cast<std::int32_t>(i);
      }
      common = first;
    } else {
      common = loaded->second;
    }
    // Appending may have moved the list of common events.
    if (!RefreshCommonList()) return true;
    currentCommand = &(*commandList)[static_cast<std::size_t>(line)];
    PrecompileCommonEvents();
  } else {
    const auto found = CommonEventNameMap().find(name);
    if (found == CommonEventNameMap().end()) return true;
    common = found->second;
  }
  if (common < 0 || static_cast<std::size_t>(common) >= CommonEventList().size()) return true;

  if (callDepth > kCallDepthLimit) {
    ShowErrorReport(
        true, LocalizeMessage(u"コモン挿入\uFF1A500階層以上呼び出そうとしています\uFF01処理を見直してください。"),
        FormatErrorPosition(), "");
  }
  if (ChainLength(this) >= kChainLimit) {
    ReportDepth(common);
    return true;
  }
  CallCommon(common, *currentCommand);
  return true;
}

void Game_Interpreter::ApplyLoopOperations(const std::vector<std::int32_t>& operations) {
  for (std::size_t i = 0; i + 1 < operations.size(); i += 2) {
    if (operations[i] == -1) {
      if (!loopIndents.empty()) {
        loopIndents.pop_back();
        loopCounters.pop_back();
      }
    } else {
      loopIndents.push_back(operations[i]);
      loopCounters.push_back(operations[i + 1]);
    }
  }
}

// A label inside case bodies is reached as if through their heads: each
// case around it is taken (its branch result marked as the head marks it),
// so that the heads after the body skip to the branch end, as the
// precompiled heads of a numeric branch always do, instead of matching a
// branch result left over from before the jump.
void Game_Interpreter::TakeCasesAround(std::int32_t label) {
  const std::vector<EventCommand>& list = *commandList;
  if (label < 0 || static_cast<std::size_t>(label) >= list.size()) return;
  std::int32_t indent = list[static_cast<std::size_t>(label)].indent;
  for (std::int32_t at = label - 1; at >= 0 && indent > 0; --at) {
    const EventCommand& opener = list[static_cast<std::size_t>(at)];
    if (opener.indent >= indent) continue;
    indent = opener.indent;
    if (IsCaseHead(opener.Code())) BranchResult(opener.indent) = kNoBranchResult;
  }
}

void Game_Interpreter::CommandJumpToLabel() {
  const EventCommand& command = *currentCommand;
  const std::vector<std::int32_t>& ints = command.operands;
  if (!ints.empty()) {
    const std::size_t count = ints.size() >= 3 ? static_cast<std::size_t>(std::max(ints[2], 0)) : 0;
    const std::size_t end = std::min(ints.size(), 3 + 2 * count);
    ApplyLoopOperations(std::vector<std::int32_t>(ints.begin() + std::min<std::size_t>(3, ints.size()),
                                                  ints.begin() + static_cast<std::ptrdiff_t>(end)));
    if (ints.size() >= 2) {
      line = ints[1];
      TakeCasesAround(line);
    }
    return;
  }

  const TextEscapeContext context{mapEventId, commonEventId, startMapId};
  const std::string target =
      ExpandTextEscapes(context, false, command.strings.empty() ? std::string() : command.strings[0]);
  const std::vector<EventCommand>& list = *commandList;
  // Walks the list as the precompiler does: loops open at the label, and
  // the loops the jump leaves (-1) or enters (their markers).
  std::vector<std::int32_t> open;
  std::vector<std::int32_t> operations;
  enum { kBefore, kLabelBefore, kAfter } state = kBefore;
  std::int32_t label = -1;
  auto popOpen = [&open]() {
    const std::int32_t top = open.empty() ? -1 : open.back();
    if (!open.empty()) open.pop_back();
    return top;
  };
  auto marker = [](const EventCommand& c) { return c.indent * 10 + (c.Code() == 170 ? 1 : 0); };
  auto matches = [&](const EventCommand& c) {
    return c.Code() == 212 && !c.strings.empty() && ExpandTextEscapes(context, false, c.strings[0]) == target;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const EventCommand& c = list[i];
    const bool here = static_cast<std::int32_t>(i) == line;
    if (state == kBefore) {
      if (here) {
        state = kAfter;
      } else if (IsLoopStart(c.Code())) {
        open.push_back(marker(c));
      } else if (IsLoopEnd(c.Code())) {
        popOpen();
      } else if (matches(c)) {
        label = static_cast<std::int32_t>(i);
        state = kLabelBefore;
      }
    } else if (state == kLabelBefore) {
      if (here) break;
      if (IsLoopStart(c.Code())) {
        open.push_back(marker(c));
        operations.insert(operations.begin(), -1);
      } else if (IsLoopEnd(c.Code())) {
        operations.insert(operations.begin(), popOpen());
      }
    } else {
      if (IsLoopStart(c.Code())) {
        open.push_back(marker(c));
        operations.push_back(marker(c));
      } else if (IsLoopEnd(c.Code())) {
        popOpen();
        operations.push_back(-1);
      } else if (matches(c)) {
        label = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  if (label < 0) return;
  std::vector<std::int32_t> pairs;
  for (const std::int32_t e : operations) {
    if (e == -1) {
      pairs.insert(pairs.end(), {-1, -1});
    } else {
      pairs.insert(pairs.end(), {e / 10, e % 10 == 1 ? kEndlessLoopCount : 0});
    }
  }
  ApplyLoopOperations(pairs);
  line = label;
  TakeCasesAround(label);
}

bool Game_Interpreter::CommandEraseEvent() {
  const EventCommand& command = *currentCommand;
  const std::int32_t fade = std::max(GetIntValue(command.Arg(2)), 0);
  Game_Map& map = CurrentMap();
  // The erase of a map event; its update carries the fade on from the
  // opacity it has now.
  auto startErase = [fade](Game_Event& event) {
    event.eraseDuration = event.eraseRemaining = fade;
    event.eraseOpacity = event.opacity;
    if (fade == 0) event.opacity = 0;
  };
  if (command.Arg(1) >= 0) {
    if (Game_Event* event = map.FindEvent(GetIntValue(command.Arg(1)))) startErase(*event);
    ++line;
    return false;
  }
  if (mapEventId == -1) {
    if (commonEventId >= 0) {
      ShowErrorReport(
          true, LocalizeMessage(u"【エラー】イベントの一時消去\uFF1Aコモンイベントを一時消去することはできません。"),
          FormatErrorPosition(), "");
    }
    // Reported once; the list goes on with the next command next frame.
    ++line;
    return false;
  }
  if (startMapId != map.mapId) {
    EndEvent();
    return false;
  }
  if (Game_Event* event = map.FindEvent(mapEventId)) startErase(*event);
  EndEvent();
  if (isMain && callDepth == 0) AttachPage();
  return false;
}

bool Game_Interpreter::CommandMoveRoute() {
  const EventCommand& command = *currentCommand;
  Game_Character* character = ResolveCharacter(command.Arg(1));
  if (character == nullptr) return true;
  if (character->characterId >= 0) character->RefreshPage(1);
  if (command.route.empty()) return true;
  MoveRoute route = command.route.front();
  if (route.options[5] & 4) waitCharacter = command.Arg(1);
  if (GameBasicSettings().CompatibilityVersion() >= 230) {
    // Relative self variables in the steps name the moved character.
    const std::int32_t saved = mapEventId;
    mapEventId = character->characterId;
    for (MoveRouteStep& step : route.steps) {
      const bool twice = step.code == 28 || step.code == 55;
      for (std::size_t i = twice ? 1 : 0; i < step.args.size(); ++i) {
        step.args[i] = GetIntValue(step.args[i]);
        if (twice) step.args[i] = GetIntValue(step.args[i]);
      }
    }
    mapEventId = saved;
  }
  // The arguments are resolved above as the data version asks, so the
  // runner takes them as they stand.
  StartForcedRoute(*character, route, {});
  // The switch that lets routes go on while their character moves also
  // runs a second step at once.
  if (LiveSystemState().values[kEvExtraRouteStep] != 0) character->RunMoveRoute();
  return true;
}

void Game_Interpreter::CommandExitGame() {
  RunState().mode = kGameModeQuit;
  EndEvent();
  // The program ends here: nothing else of this frame runs, no other
  // interpreter and no parallel common event.
  ExitProgram();
}

}  // namespace GameRuntime
