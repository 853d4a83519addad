// The download command (code 260): builds the URL, the target file and the
// POST body from the command's strings and hands them to the downloader.
#include <string>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

// Argument 1.
constexpr std::int32_t kNoFile = 1 << 0;
constexpr std::int32_t kWait = 1 << 1;
// Argument 3.
constexpr std::int32_t kUrlAsUtf8 = 1 << 1;
constexpr std::int32_t kEncodeQuery = 1 << 2;
constexpr std::int32_t kPost = 1 << 4;
constexpr std::int32_t kBodyAsUtf8 = 1 << 5;
constexpr std::int32_t kEncodeBody = 1 << 6;
constexpr std::int32_t kAnswerAsUtf8 = 1 << 8;

// Self variables of the running common event, as its commands name them.
constexpr std::int32_t kRelativeCommonSelfFirst = 1600000;
constexpr std::int32_t kRelativeCommonSelfLast = 1699999;

bool GameDataIsUtf8() { return GameBasicSettings().utf8Flag == 1; }

}  // namespace

bool Game_Interpreter::CommandDownload() {
  const EventCommand& command = *currentCommand;
  const TextEscapeContext context{mapEventId, commonEventId, startMapId};
  const auto text = [&](std::size_t index) {
    return index < command.strings.size() ? command.strings[index] : std::string();
  };
  const auto expand = [&](std::size_t index) {
    return ExpandTextEscapes(context.mapEventId, context.commonEventId, context.mapId, true, false, nullptr, nullptr,
                             false, text(index));
  };
  const std::int32_t options = command.Arg(1);
  const std::int32_t extra = command.args.size() >= 4 ? command.Arg(3) : 0;
  const bool utf8Data = GameDataIsUtf8();

  std::string url = expand(0);
  const std::string target = RevertDisplayCodes(expand(1));
  const bool isPost = (extra & kPost) != 0;
  std::string body;
  if (isPost && command.strings.size() >= 3) body = RevertDisplayCodes(expand(2));

  if (!((extra & kUrlAsUtf8) != 0 && utf8Data)) url = Utf8ToCodePage(url.c_str(), CurrentCodePageLocale());
  if (isPost && !((extra & kBodyAsUtf8) != 0 && utf8Data)) body = Utf8ToCodePage(body.c_str(), CurrentCodePageLocale());
  if ((extra & kEncodeQuery) != 0) {
    const std::size_t query = url.find('?');
    if (query != std::string::npos) url = url.substr(0, query + 1) + UrlEncode(url.substr(query + 1));
  }
  if ((extra & kEncodeBody) != 0) body = UrlEncode(body);

  std::int32_t resultVariable = command.Arg(2);
  if (resultVariable == -1 || resultVariable == -4) return true;
  if (!IsPathInsideGameFolder(target)) {
    ShowErrorReport(
        true, LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
        target, FormatErrorPosition());
    return true;
  }
  // Bound as the interpreter binds this form for every other command (the
  // slot modulo the event's 100 cells), so that no slot reaches the next
  // common event's cells.
  if (resultVariable >= kRelativeCommonSelfFirst && resultVariable <= kRelativeCommonSelfLast && commonEventId >= 0) {
    resultVariable = BindId(resultVariable, false);
  }

  Game_Downloader& downloader = Downloader();
  if (!downloader.running) downloader.eventContext = context;
  const bool answerAsUtf8 = (extra & kAnswerAsUtf8) != 0 && utf8Data;
  if (!downloader.Start(url, target, (options & kNoFile) != 0, resultVariable,
                        (options & kWait) != 0 ? &downloadWait : nullptr, isPost, body, !answerAsUtf8)) {
    ShowErrorReport(true, LocalizeMessage(u"前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                    text(0), "");
  }
  return true;
}

}  // namespace GameRuntime
