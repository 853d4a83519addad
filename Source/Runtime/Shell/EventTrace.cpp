/*
 * Builds the trace text fresh on each call by following the interpreters' parent and children
 * links; one formatter writes the entry of a level for both directions.
 */
#include "Runtime/Shell/EventTrace.h"

#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/Interpreter.h"

namespace GameRuntime {

std::string EventTraceEntry(const Game_Interpreter& level) {
  const bool hasEvent = level.mapEventId != -1;
  const bool hasCommon = level.commonEventId != -1;
  const std::string eventId = hasEvent ? FormatMessageUtf8("%d", level.mapEventId) : std::string();
  const std::string commonId = hasCommon ? FormatMessageUtf8("%d", level.commonEventId) : std::string();
  const std::int32_t line = level.children.empty() ? level.line : level.line - 1;
  return FormatMessageUtf8("%s%s%s%s%s line%d", hasEvent ? "Ev" : "", eventId.c_str(), hasEvent ? " " : "",
                           hasCommon ? "Common" : "", commonId.c_str(), line);
}

std::vector<std::string> EventTraceEntries(const Game_Interpreter& interpreter) {
  std::vector<std::string> entries;
  for (const Game_Interpreter* level = &interpreter; level != nullptr; level = level->parent) {
    entries.push_back(EventTraceEntry(*level));
  }
  return entries;
}

std::string BuildEventTraceText(const Game_Interpreter* interpreter, bool upward) {
  if (interpreter == nullptr) return std::string();
  std::string text;
  if (upward) {
    for (const std::string& entry : EventTraceEntries(*interpreter)) {
      // An entry is never empty, so empty text marks the first one, which takes no separator.
      if (!text.empty()) text += " <- \r\n";
      text += entry;
    }
    return text;
  }
  // Starting from the outermost caller, the path follows first children only, so it can bypass the
  // given interpreter.
  const Game_Interpreter* level = interpreter;
  while (level->parent != nullptr) level = level->parent;
  text = EventTraceEntry(*level);
  while (!level->children.empty()) {
    level = &level->children.front();
    text += " -> \r\n" + EventTraceEntry(*level);
  }
  return text;
}

}  // namespace GameRuntime
