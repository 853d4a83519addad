// The call trace of a running interpreter: one entry per level, for error
// messages and for the engine string that shows where an event stands.
#pragma once

#include <string>
#include <vector>

namespace GameRuntime {

class Game_Interpreter;

// One level's entry: "Ev<map event> Common<common event> line<line>",
// without the parts whose id is -1; a level that waits for a child names
// the line of its call command (one before its current line).
std::string EventTraceEntry(const Game_Interpreter& level);
// The entries from the interpreter itself up through the interpreters that
// called it.
std::vector<std::string> EventTraceEntries(const Game_Interpreter& interpreter);
// Upward: the interpreter's entry, then each caller's, joined by " <- " and
// CR LF. Downward: from the outermost caller down through each level's
// first child, joined by " -> " and CR LF. Empty without an interpreter.
std::string BuildEventTraceText(const Game_Interpreter* interpreter, bool upward);

}  // namespace GameRuntime
