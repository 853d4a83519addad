#include "Runtime/Shell/EventTrace.h"

#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/Interpreter.h"

namespace GameRuntime {

std::vector<std::string> EventTraceEntries(const Game_Interpreter& interpreter) {
  std::vector<std::string> entries;
  for (const Game_Interpreter* level = &interpreter; level != nullptr; level = level->parent) {
    const bool hasEvent = level->mapEventId != -1;
    const bool hasCommon = level->commonEventId != -1;
    const std::string eventId = hasEvent ? FormatMessageUtf8("%d", level->mapEventId) : std::string();
    const std::string commonId = hasCommon ? FormatMessageUtf8("%d", level->commonEventId) : std::string();
    const std::int32_t line = level->children.empty() ? level->line : level->line - 1;
    entries.push_back(FormatMessageUtf8("%s%s%s%s%s line%d", hasEvent ? "Ev" : "", eventId.c_str(), hasEvent ? " " : "",
                                        hasCommon ? "Common" : "", commonId.c_str(), line));
  }
  return entries;
}

std::string BuildEventTraceText(const Game_Interpreter& interpreter) {
  std::string text;
  for (const std::string& entry : EventTraceEntries(interpreter)) {
    if (!text.empty()) text += "\r\n";
    text += entry;
  }
  return text;
}

}  // namespace GameRuntime
