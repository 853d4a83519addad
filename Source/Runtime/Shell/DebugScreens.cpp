#include "Runtime/Shell/DebugScreens.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "standin/shell32.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kMouseOverProperty = 8;

}  // namespace

std::string DebugLogFileText(const std::string& debugText) {
  // Each CR LF becomes LF, and so does a CR that thereby comes to stand
  // before the LF: a whole run of CRs before a line feed goes. One pass
  // gives what replacing from the start until none is left gives.
  std::string text;
  text.reserve(debugText.size());
  for (const char c : debugText) {
    if (c == '\n') {
      while (!text.empty() && text.back() == '\r') text.pop_back();
    }
    text += c;
  }
  return RestoreBackslashes(text);
}

void SaveDebugLogFile() {
  // The lines keep their LF ends on disc. A failure is shown by the
  // writer's own message box and ends the save there: no file is opened
  // and nothing claims it was saved.
  if (!WriteTextFile(DebugLogFileText(DebugText().text), kDebugLogFileName, false)) return;
  standin::ShellExecuteA(g_Shell.mainWindow, nullptr, kDebugLogFileName, "", nullptr, 1);
  ShowErrorReport(true, LocalizeMessage(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

std::string CopyStringPictureToClipboard() {
  const Game_IniSettings& ini = IniSettings();
  if (ini.selectedTextToClipBoardF2 < 1 || ini.clipBoardUse < 1) return std::string();
  const std::int32_t choiceCursor = RunState().lastChoiceResult;
  std::string text;
  if (choiceCursor >= 0 && choiceCursor <= 9) {
    text = StripControlRuns(RunState().choiceTexts[choiceCursor]);
  } else {
    std::vector<Game_Picture>& pictures = LivePictures().pictures;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
      if (it->isString == 0 || it->drawnOpacity <= 0) continue;
      if (it->GetCurrentValue(kMouseOverProperty) <= 0) continue;
      text = StripControlRuns(GetPictureText(it->number));
      break;
    }
    if (text.empty()) return std::string();
  }
  text = StripControlRuns(text);
  CopyTextToClipboard(text);
  return text;
}

}  // namespace GameRuntime
