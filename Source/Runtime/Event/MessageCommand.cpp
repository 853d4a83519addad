// The message (101), choice (102) and comment (106) commands. A message or
// a choice is handed to its window through the run state's message
// exchange, and the interpreter waits (waitMessage) until the window hands
// back its end, and a choice's result into branchResults. Comments matter
// only to test play: the directives pop up a message box or switch the
// watch logs, and plain comments are echoed into the open debug text.
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/ChoiceWindow.h"
#include "Runtime/Picture/MessageRecord.h"
#include "Runtime/Picture/MessageWindow.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/IniSettings.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

constexpr std::size_t kChoiceSlots = 10;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool WindowsPending() {
  const Game_MessageExchange& exchange = RunState().message;
  return !exchange.pendingMessage.empty() || !exchange.pendingChoices.empty();
}

void AppendDebugLine(const std::string& utf8) {
  Game_DebugText& debug = DebugText();
  debug.text += Utf8ToCodePage(utf8.c_str(), CurrentCodePageLocale());
  debug.text += "\r\n";
}

// The text after a watch directive: "ON=" switches on, "OFF=" or nothing
// switches off. Returns the rest of the text.
std::string ReadWatchMode(std::string rest, bool& on) {
  on = StartsWith(rest, "ON=");
  if (on) {
    rest.erase(0, 3);
  } else if (StartsWith(rest, "OFF=")) {
    rest.erase(0, 4);
  }
  return rest;
}

}  // namespace

bool Game_Interpreter::CommandMessage() {
  if (WindowsPending()) return false;
  const EventCommand& command = *currentCommand;
  Game_SystemState& state = LiveSystemState();
  const std::string expanded =
      ExpandTextEscapes(mapEventId, commonEventId, startMapId, false, true, &state.messageTexts[0],
                        &state.messageTexts[1], true, command.strings.empty() ? std::string() : command.strings[0]);
  MessageRecord().lastMessage = expanded;

  // A choice right after the message shows under it and is consumed here.
  const std::size_t next = static_cast<std::size_t>(line) + 1;
  const bool choiceFollows = commandList != nullptr && next < commandList->size() && (*commandList)[next].Code() == 102;
  OpenMessage(expanded, *this, choiceFollows);

  const Game_IniSettings& ini = IniSettings();
  if (ini.mainTextToClipBoard >= 1 && ini.clipBoardUse >= 1) CopyTextToClipboard(StripControlRuns(expanded));

  if (choiceFollows) {
    ++line;
    // A copy: the list may be replaced while the choice is built.
    const EventCommand choice = (*commandList)[next];
    if (!BuildChoices(choice)) RunState().message.choiceFollows = 0;
  }
  return true;
}

// The choice texts go to the window and to engine strings 40-49. Only as
// many texts as the window has slots are taken.
bool Game_Interpreter::BuildChoices(const EventCommand& command) {
  Game_MessageExchange& exchange = RunState().message;
  Game_MessageRecord& record = MessageRecord();
  const std::int32_t a1 = command.Arg(1);
  exchange.allOptionsEmpty = 0;
  record.choiceCount = a1 & 15;
  for (std::string& text : record.choices) text.clear();

  std::vector<std::string> options;
  for (std::size_t i = 0; i < command.strings.size() && i < kChoiceSlots; ++i) {
    options.push_back(ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false, command.strings[i]));
    record.choices[i] = options.back();
  }
  const std::int32_t cancelValue = ((a1 >> 4) & 15) - 2;
  const std::int32_t flags = (a1 >> 8) & 15;
  // The result goes to the branch result of the command that built the
  // choice: for a choice under a message, the message's indent.
  const std::int32_t slot = static_cast<std::uint8_t>(currentCommand->indent);
  // The count comes from the command, whatever the number of its texts.
  return OpenChoices(options, cancelValue, flags, *this, slot, record.choiceCount);
}

void Game_Interpreter::CommandComment() {
  const EventCommand& command = *currentCommand;
  const std::string comment = command.strings.empty() ? std::string() : command.strings[0];
  const TextEscapeContext context{mapEventId, commonEventId, startMapId};
  Game_DebugText& debug = DebugText();

  if (StartsWith(comment, "MessageBox:")) {
    const std::string text = ExpandTextEscapes(context, false, comment.substr(11));
    standin::MessageBoxW(nullptr, reinterpret_cast<standin::LPCWSTR>(Utf8ToWide(text.c_str())),
                         reinterpret_cast<standin::LPCWSTR>(u"Message"), standin::MB_OK);
    return;
  }
  if (StartsWith(comment, "PictureWatch:")) {
    bool on = false;
    const std::string rest = ReadWatchMode(comment.substr(13), on);
    const std::int32_t number = DecimalValue(ExpandTextEscapes(context, false, rest));
    if (on) {
      WatchedPictureNumbers().insert(number);
    } else {
      WatchedPictureNumbers().erase(number);
    }
    const char* key = on ? LocalizeMessage(u"# 開始 \uFF8B\uFF9F\uFF78\uFF81\uFF6C番号監視 %d")
                         : LocalizeMessage(u"# 終了 \uFF8B\uFF9F\uFF78\uFF81\uFF6C番号監視 %d");
    if (debug.windowOpen == 1) AppendDebugLine(FormatMessageUtf8(key, number));
    debug.changed = true;
    return;
  }
  if (StartsWith(comment, "ValWatch:")) {
    bool on = false;
    const std::string rest = ReadWatchMode(comment.substr(9), on);
    const std::int32_t value = DecimalValue(ExpandTextEscapes(context, false, rest));
    if (value >= 1100000 && value < 1200000 && mapEventId == -1) {
      ShowErrorReport(
          true,
          FormatMessageUtf8(
              LocalizeMessage(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
              value),
          FormatErrorPosition(), "");
      return;
    }
    const std::int32_t bound = BindId(value, true);
    if (on) {
      VariableWatchMap()[bound] = 1;
    } else {
      VariableWatchMap().erase(bound);
    }
    const char* key = on ? LocalizeMessage(u"# 開始 変数監視=> %d") : LocalizeMessage(u"# 停止 変数監視=> %d");
    if (debug.windowOpen == 1) AppendDebugLine(FormatMessageUtf8(key, bound));
    debug.changed = true;
    return;
  }

  if (debug.windowOpen != 1) return;
  std::string text = ExpandTextEscapes(context, false, comment);
  std::string echoed;
  for (const char c : text) {
    if (c == '\n') echoed += '\r';
    echoed += c;
  }
  debug.text += Utf8ToCodePage(StripControlRuns(echoed).c_str(), CurrentCodePageLocale());
  std::string suffix = " -->[";
  if (CurrentPosition.mapEventId != -1) suffix += FormatMessageUtf8("MapEv%d/", CurrentPosition.mapEventId);
  if (CurrentPosition.commonEventId != -1) {
    suffix += FormatMessageUtf8(LocalizeMessage(u"\uFF7A\uFF93\uFF9D%d/"), CurrentPosition.commonEventId);
  }
  suffix += FormatMessageUtf8(LocalizeMessage(u"%d行]"), CurrentPosition.line);
  AppendDebugLine(suffix);
  debug.changed = true;
}

}  // namespace GameRuntime
