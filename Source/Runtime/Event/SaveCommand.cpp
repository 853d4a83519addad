// The save and load commands: 220 saves the game into a slot or loads one,
// 221 reads one variable out of a save and 222 writes one into a save. The
// save is named by a slot number (under the stem "Save/SaveData") or by a
// file name held in a string; the name must stay inside the game folder.
// The save cache does the work.
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"

namespace GameRuntime {

namespace {

constexpr const char* kNotAStringText = "<<ERROR>>";

struct SaveName {
  std::int32_t slot = 0;
  std::string stem;
};

// A string naming a save file: coded backslashes become "\" and then
// doubled backslashes single ones.
std::string FileNameFromText(const std::string& text) { return ReplaceAll(RestoreBackslashes(text), "\\\\", "\\"); }

// True when the stem may be used; otherwise the refusal is reported.
bool StemAllowed(const SaveName& name) {
  if (IsPathInsideGameFolder(name.stem)) return true;
  ShowErrorReport(true,
                  LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                  name.stem, FormatErrorPosition());
  return false;
}

}  // namespace

bool Game_Interpreter::CommandSaveLoad() {
  const EventCommand command = *currentCommand;
  SaveCache().FlushDirty();
  SaveName name;
  const std::string text = GetStringValue(command.Arg(2));
  if (text == kNotAStringText) {
    name.slot = GetIntValue(command.Arg(2));
    name.stem = kEventSaveStem;
  } else {
    name.stem = FileNameFromText(text);
  }
  if (!StemAllowed(name)) return true;

  switch (command.Arg(1)) {
    case 0: SaveCache().SaveToSlot(name.slot, name.stem); break;
    case 1:
      if (isParallel != 0) {
        ShowErrorReport(
            true,
            LocalizeMessage(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません\uFF01"),
            FormatErrorPosition(), "");
        break;
      }
      // The load replaces the game state this interpreter belongs to:
      // nothing of it is touched afterwards.
      if (SaveCache().LoadFromSlot(name.slot, true, false, name.stem)) {
        StartPreparedTransition();
        StateReplacedFlag = true;
      }
      break;
    case 2:
      if (SaveCache().LoadFromSlot(name.slot, false, true, name.stem)) StateReplacedFlag = true;
      break;
    default: break;
  }
  return true;
}

namespace {

// Names the save of commands 221 and 222 and the variable inside it.
bool NameSlotAccess(Game_Interpreter& interpreter, const EventCommand& command, SaveName& name,
                    std::int32_t& variable) {
  if (IsNumericVariableId(command.Arg(2))) {
    name.slot = interpreter.GetIntValue(command.Arg(2));
    name.stem = kEventSaveStem;
  } else {
    name.stem = FileNameFromText(interpreter.GetStringValue(command.Arg(2)));
  }
  variable = command.Arg(3);
  if (command.args.size() >= 5 && (command.Arg(4) & 1) != 0) variable = interpreter.GetIntValue(command.Arg(3));
  return StemAllowed(name);
}

}  // namespace

bool Game_Interpreter::CommandReadSaveData() {
  const EventCommand command = *currentCommand;
  SaveName name;
  std::int32_t variable = 0;
  if (!NameSlotAccess(*this, command, name, variable)) return true;
  if (IsNumericVariableId(command.Arg(1))) {
    SetIntValue(command.Arg(1), SaveCache().ReadSlotInt(name.slot, variable, name.stem));
  } else {
    SetStringValue(command.Arg(1), SaveCache().ReadSlotString(name.slot, variable, name.stem));
  }
  return true;
}

bool Game_Interpreter::CommandWriteSaveData() {
  const EventCommand command = *currentCommand;
  SaveName name;
  std::int32_t variable = 0;
  if (!NameSlotAccess(*this, command, name, variable)) return true;
  if (IsNumericVariableId(command.Arg(1))) {
    SaveCache().WriteSlotInt(name.slot, variable, GetIntValue(command.Arg(1)), name.stem);
  } else {
    SaveCache().WriteSlotString(name.slot, variable, GetStringValue(command.Arg(1)), name.stem);
  }
  return true;
}

}  // namespace GameRuntime
