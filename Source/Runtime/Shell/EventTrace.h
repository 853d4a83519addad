// The call trace of a running interpreter: one entry per level, from the
// interpreter itself up through the interpreters that called it.
#pragma once

#include <string>
#include <vector>

namespace GameRuntime {

class Game_Interpreter;

// Each entry is "Ev<map event> Common<common event> line<line>", without the
// parts whose id is -1; a level that waits for a child names the line of
// its call command (one before its current line).
std::vector<std::string> EventTraceEntries(const Game_Interpreter& interpreter);
// The entries joined by "\r\n".
std::string BuildEventTraceText(const Game_Interpreter& interpreter);

}  // namespace GameRuntime
