/*
 * Builds the position text of error reports from the current interpreter, or from the stored
 * position record when there is none. A called interpreter also gets its callers appended, taken
 * from the event trace. The step counter shared by the interpreters is defined here too.
 */
#include "Runtime/Event/ErrorPosition.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Shell/EventTrace.h"

namespace GameRuntime {

std::int32_t InterpreterStepCount = 0;

std::string FormatErrorPosition() {
  InterpreterPosition position = CurrentPosition;
  const Game_Interpreter* current = CurrentInterpreter;
  if (current != nullptr) position = {current->mapEventId, current->commonEventId, current->line};

  std::string text = LocalizeMessage(u"処理地点:【");
  // An id of -1 means no such event, and its part is left out; the line number is always shown.
  if (position.mapEventId != -1) text += FormatMessageUtf8(LocalizeMessage(u"マップEv %d "), position.mapEventId);
  if (position.commonEventId != -1) {
    text += FormatMessageUtf8(LocalizeMessage(u"コモンEv %d "), position.commonEventId);
  }
  text += FormatMessageUtf8(LocalizeMessage(u"行 %d 】"), position.line);
  if (current != nullptr && current->parent != nullptr) {
    // Seven spaces, then the callers from the nearest one up, on one line.
    text += "       <=[ ";
    // The trace starts at the parent, since the text already names the current interpreter.
    const std::vector<std::string> entries = EventTraceEntries(*current->parent);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) text += " <- ";
      text += entries[i];
    }
    text += " ]";
  }
  return text;
}

}  // namespace GameRuntime
