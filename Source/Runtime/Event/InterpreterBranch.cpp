// Branches and loops. Command lists carry no jump addresses: a branch is a
// condition followed at its own indent by case heads, each with a body one
// level deeper, and a branch end; a loop is a head, a deeper body and a loop
// end at the head's indent. The walks below find their way by indent alone.
#include <string>
#include <vector>

#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Picture/TextEscapes.h"

namespace GameRuntime {

// Indents are signed bytes; a negative one (never written by the editor)
// takes a slot above the used ones instead of reaching before the array.
std::int32_t& Game_Interpreter::BranchResult(std::int8_t indent) {
  return branchResults[static_cast<std::uint8_t>(indent)];
}

bool Game_Interpreter::CommandBranchVariable() {
  const EventCommand& command = *currentCommand;
  const std::vector<std::int32_t>& ints = command.operands;
  if (ints.size() >= 11 && ints[0] == 1) {
    // Prepared form: the first condition that holds jumps into its case
    // body, none to the branch's else part or end.
    BranchResult(command.indent) = kNoBranchResult;
    for (std::int32_t i = 0; i < ints[1] && i < 4; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      const std::int32_t left = ReadCell(command, 2 * at);
      if (CompareInt(ints[2 + at], left, ReadCell(command, 2 * at + 1))) {
        line = ints[6 + at];
        return true;
      }
    }
    line = ints[10];
    return true;
  }
  const std::int32_t count = command.Arg(1) & 0xF;
  std::int32_t result = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = 2 + 3 * static_cast<std::size_t>(i);
    const std::int32_t comparison = command.Arg(at + 2);
    const std::int32_t left = GetIntValue(command.Arg(at));
    const std::int32_t right = (comparison & 0x10) ? command.Arg(at + 1) : GetIntValue(command.Arg(at + 1));
    if (CompareInt(comparison & 0xF, left, right)) {
      result = i + 1;
      break;
    }
  }
  BranchResult(command.indent) = result;
  return true;
}

bool Game_Interpreter::CommandBranchString() {
  const EventCommand& command = *currentCommand;
  const std::int32_t count = command.Arg(1) & 0xF;
  std::int32_t result = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t condition = static_cast<std::uint32_t>(command.Arg(2 + static_cast<std::size_t>(i)));
    const std::string left = GetStringValue(static_cast<std::int32_t>(condition & 0xFFFFFF));
    std::string right;
    if ((condition >> 24) & 0xF) {
      right = GetStringValue(command.Arg(2 + static_cast<std::size_t>(count + i)));
    } else if (static_cast<std::size_t>(i) < command.strings.size()) {
      right = command.strings[static_cast<std::size_t>(i)];
    }
    // The right side, literal or read from a variable, is expanded in the
    // running event's context before it is compared.
    right = ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false, std::move(right));
    bool holds = false;
    switch (condition >> 28) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      case 2: holds = FindInCodedText(left, right, 0) >= 0; break;
      case 3: holds = FindInCodedText(left, right, 0) == 0; break;
      default: break;
    }
    if (holds) {
      result = i + 1;
      break;
    }
  }
  BranchResult(command.indent) = result;
  return true;
}

// Entering a case body marks the branch as taken, so every later case head
// of the same branch is skipped on the way to the branch end. Heads of
// precompiled lists carry their target: the next head (form 1), or, in a
// prepared numeric branch that never passes its result through the heads,
// the branch end that a finished case body goes on to (form 2).
bool Game_Interpreter::CaseHead(bool precompiledForm) {
  const EventCommand& command = *currentCommand;
  const std::vector<std::int32_t>& ints = command.operands;
  const bool prepared = precompiledForm && ints.size() >= 2;
  if (prepared && ints[0] == 2) {
    line = ints[1] - 1;
    return true;
  }
  std::int32_t& result = BranchResult(command.indent);
  if (result == command.Arg(1)) {
    result = kNoBranchResult;
    return true;
  }
  if (prepared) {
    line = ints[1] - 1;
    return true;
  }
  return SkipToIndent();
}

bool Game_Interpreter::SkipToIndent() {
  const std::int8_t indent = currentCommand->indent;
  const std::size_t size = commandList->size();
  while (static_cast<std::size_t>(line) + 1 < size &&
         (*commandList)[static_cast<std::size_t>(line) + 1].indent != indent) {
    ++line;
  }
  return true;
}

// Leaves `line` on the nearest earlier command with `indent` (the loop
// head), so that the walk goes on with the first command of the body; a
// list without one is left where it is.
void Game_Interpreter::WalkBackToIndent(std::int32_t indent) {
  for (std::int32_t at = line - 1; at >= 0; --at) {
    if ((*commandList)[static_cast<std::size_t>(at)].indent == indent) {
      line = at;
      return;
    }
  }
}

void Game_Interpreter::LoopEnd() {
  if (loopCounters.empty()) return;
  if (loopCounters.back() > 0) {
    --loopCounters.back();
    WalkBackToIndent(currentCommand->indent);
    return;
  }
  loopIndents.pop_back();
  loopCounters.pop_back();
}

void Game_Interpreter::LoopContinue() {
  if (loopCounters.empty()) return;
  if (loopCounters.back() <= 0) {
    ExitLoop();
    return;
  }
  --loopCounters.back();
  WalkBackToIndent(loopIndents.back());
}

bool Game_Interpreter::ExitLoop() {
  if (loopIndents.empty()) return true;
  const std::int32_t exit = FindLoopExit(*commandList, static_cast<std::size_t>(line) + 1,
                                         static_cast<std::int8_t>(loopIndents.back()));
  if (exit == -1) return true;
  loopIndents.pop_back();
  loopCounters.pop_back();
  line = exit;
  return true;
}

}  // namespace GameRuntime
