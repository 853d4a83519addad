// The command dispatcher. Starting at the interpreter's line it keeps
// executing commands that never wait without going back to the run loop, so
// a long stretch of assignments, branches and loops costs one call; only
// the frame's step limit stops such a stretch.
#include <algorithm>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageRecord.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

// Engine value 120: how the game last went back to the title.
constexpr std::int32_t kRestartKindValue = 9000000 + 120;
// A chip change with this number puts the whole chip table back.
constexpr std::int32_t kResetChipTable = -1000000;

}  // namespace

bool Game_Interpreter::ExecuteCommand() {
  --line;
  if (InterpreterStepCount >= kInterpreterStepLimit) return true;
  Game_RunState& run = RunState();
  for (;;) {
    if (run.reloadPending) return true;
    ++line;
    CurrentPosition.line = line;
    // A list that does not end with an end command ends when the walk
    // passes its last command, as the end command would end it.
    if (commandList == nullptr || line < 0 || static_cast<std::size_t>(line) >= commandList->size()) {
      EndEvent();
      return true;
    }
    currentCommand = &(*commandList)[static_cast<std::size_t>(line)];
    const EventCommand& command = *currentCommand;

    switch (command.Code()) {
      case -1:
      case 172: EndEvent(); return true;

      case 101: return CommandMessage();
      case 102: {
        const Game_MessageExchange& exchange = run.message;
        if (!exchange.pendingMessage.empty() || !exchange.pendingChoices.empty()) return false;
        run.message.choiceFollows = 0;
        // A copy: the list may be replaced while the choice is built.
        const EventCommand choice = command;
        BuildChoices(choice);
        return true;
      }
      case 104: run.message.allOptionsEmpty = 1; return true;
      case 105: run.message.closeRequest = 1; return true;
      case 106: CommandComment(); break;
      case 107:
        if (DebugText().windowOpen == 1) {
          DebugText().text.clear();
          DebugText().changed = true;
        }
        break;

      case 111: CommandBranchVariable(); break;
      case 112: CommandBranchString(); break;
      case 121: CommandSetVariable(); break;
      case 122: return CommandSetString();
      case 123: return CommandKeyInput();
      case 125: CommandSimulateInput(); break;
      case 124: CommandSetVariableEx(); break;
      case 126: CommandSetInputEnabled(); break;

      case 213: CommandJumpToLabel(); break;
      case 250: CommandDatabase(); break;
      case 251: CommandDatabaseCsv(); break;
      case 252: CommandDatabaseRows(); break;
      case 173: return CommandEraseEvent();
      case 201: return CommandMoveRoute();
      case 210: return CommandCallEvent();
      case 300: return CommandCallCommonByName();
      case 130: return CommandMoveCharacter();
      case 150: CommandPicture(); break;
      case 151: return CommandScreenTone();
      case 162: return StartPreparedTransition();
      case 270: return CommandParty();
      case 281: return CommandScrollMap();
      case 290: return CommandPictureEffect();
      case 260: return CommandDownload();

      case 220: return CommandSaveLoad();
      case 221: return CommandReadSaveData();
      case 222: return CommandWriteSaveData();

      case 140: CommandSound(); break;
      case 141:
        ShowErrorReport(
            true,
            LocalizeMessage(
                u"【合成音声】\uFF1Cエラー\uFF1E Velk RADidevoVer2.00より、合成音声機能は使用できなくなりました。"),
            LocalizeMessage(u"この処理は実行されません。"), FormatErrorPosition());
        break;

      case 160: {
        // Older commands carry the time in the low half of argument 2.
        Game_SystemState& state = LiveSystemState();
        state.transitionNumber = command.Arg(1);
        state.transitionTime = command.args.size() >= 4 ? GetIntValue(command.Arg(3)) : (command.Arg(2) & 0xFFFF);
        state.transitionFlag = (command.Arg(2) >> 16) & 1;
        run.SetTransitionMask(state.transitionNumber, state.transitionTime, state.transitionFlag != 0);
        return true;
      }
      case 161:
        if (run.windowOpen || run.transitionRunning) return false;
        run.capturePending = 1;
        run.CaptureScreenInto(ScreenBuffer::kOldScreen);
        return true;

      case 170:
        loopIndents.push_back(command.indent);
        loopCounters.push_back(kEndlessLoopCount);
        break;
      case 171: ExitLoop(); break;
      case 176: LoopContinue(); break;
      case 179: {
        loopIndents.push_back(command.indent);
        loopCounters.push_back(GetIntValue(command.Arg(1)) - 1);
        // The count is read a second time; the body never runs for a count
        // of 0 or below.
        if (GetIntValue(command.Arg(1)) <= 0) ExitLoop();
        break;
      }
      case 498: LoopEnd(); break;
      case 401:
      case 420: CaseHead(true); break;
      case 402:
      case 421: CaseHead(false); break;
      case 499: BranchResult(command.indent) = kNoBranchResult; break;

      case 174:
        run.mode = 0;
        SetIntValue(kRestartKindValue, 2);
        EndEvent();
        // The game goes back to the title: the rest of this frame is skipped.
        StateReplacedFlag = true;
        return true;
      case 175:
        CommandExitGame();  // does not return
      case 177:
        LiveSystemState().mapDisplay = 0;
        run.CaptureScreenInto(ScreenBuffer::kStill);
        return true;
      case 178: LiveSystemState().mapDisplay = 1; return true;
      case 180: waitFrames = std::max(GetIntValue(command.Arg(1)), 0); return true;
      case 202: waitAllRoutes = true; return true;

      case 211: {
        std::int32_t value = GetIntValue(command.Arg(1));
        if (value >= 500000) {
          if (value >= 600000) {
            // Relative to the running common event, held inside the list.
            const std::int32_t last = static_cast<std::int32_t>(CommonEventList().size()) - 1;
            const std::int64_t wanted = static_cast<std::int64_t>(commonEventId) + value - 600100;
            value = 500000 + static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, std::max(last, 0)));
          }
          run.reservedCommonEvent = value % 500000;
        } else if (Game_Event* event = CurrentMap().FindEvent(value)) {
          if (static_cast<std::int64_t>(event->data.pages.size()) > GetIntValue(command.Arg(2)) &&
              !event->commands.empty() && event->eraseDuration == -1) {
            event->startRequest = true;
          }
        }
        return true;
      }

      case 230: LiveSystemState().eventMovement = 1; return true;
      case 231: LiveSystemState().eventMovement = 0; return true;
      case 240: {
        Game_Map& map = CurrentMap();
        if (command.Arg(1) == kResetChipTable) {
          map.chipTable = map.savedChipTable;
        } else {
          std::int32_t chip = ReadChipNumber(command.Arg(1));
          if (LiveSystemState().chipOffset == 1) chip += 1;
          if (chip >= 0 && static_cast<std::size_t>(chip) < map.chipTable.size()) {
            map.chipTable[static_cast<std::size_t>(chip)] = command.Arg(2);
          }
        }
        map.redraw = 1;
        return true;
      }
      case 241: {
        Game_Map& map = CurrentMap();
        const std::int32_t number = GetIntValue(command.Arg(1));
        if (number < 0 || static_cast<std::size_t>(number) >= map.tilesets.tilesets.size()) return true;
        map.tilesetNumber = number;
        map.tileset = map.tilesets.tilesets[static_cast<std::size_t>(number)];
        map.chipTable = map.tileset.flags;
        map.savedChipTable = map.tileset.flags;
        map.tagTable = map.tileset.tags;
        map.tilesetReload = 1;
        map.redraw = 1;
        if (LiveSystemState().chipOffset == 1) map.extraReload = 1;
        return true;
      }

      case 280: {
        const std::int32_t options = command.Arg(1);
        const std::int32_t kind = (options >> 8) & 0xF;
        Game_Map& map = CurrentMap();
        if (kind == 0 || kind == 1) {
          // Kind 1 the horizontal axis, kind 0 the vertical one.
          Game_Map::ShakeAxis& axis = map.shake[kind];
          axis.parameters[0] = 1 << (options & 0xF);
          axis.parameters[1] = 1 << ((options >> 4) & 0xF);
          axis.remaining = GetIntValue(command.Arg(2)) + 1;
          axis.sign = 1;
        } else if (kind == 2) {
          map.shake[0].remaining = 0;
          map.shake[1].remaining = 0;
        }
        return true;
      }

      case 1002: return true;
      case 242: return CommandSetMapTiles();
      case 10001: return CommandSystem();

      default:
        // Codes without an entry (comments of other kinds, retired codes)
        // do nothing.
        if (IsFastCode(command.Code())) RunFastCode(command);
        break;
    }

    if (++InterpreterStepCount >= kInterpreterStepLimit) return true;
  }
}

}  // namespace GameRuntime
