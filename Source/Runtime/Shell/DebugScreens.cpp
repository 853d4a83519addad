#include "Runtime/Shell/DebugScreens.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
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
  std::string text = debugText;
  // Searched again from the start after each change, so that a CR left
  // before a line end by the previous step goes too.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  return RestoreBackslashes(text);
}

void SaveDebugLogFile() {
  const std::string text = DebugLogFileText(DebugText().text);
  // The file keeps LF line ends: it is written as bytes, not in text mode.
  if (!WriteFileReplacing(Utf8ToWide(kDebugLogFileName), text.data(), text.size())) {
    ShowErrorReport(false, LocalizeMessage(u"書き込みエラー"), kDebugLogFileName, "");
  }
  standin::ShellExecuteA(g_Shell.mainWindow, nullptr, kDebugLogFileName, "", nullptr, 1);
  ShowErrorReport(true, LocalizeMessage(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

std::string CopyStringPictureToClipboard(std::int32_t choiceCursor) {
  const Game_IniSettings& ini = IniSettings();
  if (ini.selectedTextToClipBoardF2 < 1 || ini.clipBoardUse < 1) return std::string();
  std::string text;
  if (choiceCursor >= 0 && choiceCursor <= 9) {
    text = StripControlRuns(RunState().choiceTexts[choiceCursor]);
  } else {
    std::vector<Game_Picture>& pictures = LivePictures().pictures;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
      if (it->number < 0 || it->isString == 0 || it->drawnOpacity <= 0) continue;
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
