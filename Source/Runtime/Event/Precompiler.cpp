// The common-event precompiler. Each common event goes through four walks
// over its list: runs of do-nothing commands become one jump; loop
// continues learn their loop head; a backward walk gives loop ends, breaks
// and empty counted loops their targets; a last forward walk handles
// comments, label jumps, case heads, numeric branches, variable operations
// and database accesses. A command that cannot be prepared keeps its plain
// code with empty prepared lists, so its plain handler runs it as before.
#include "Runtime/Event/Precompiler.h"

#include <string>
#include <vector>

#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Shell/GameMain.h"
#include "Windows/DxWindow.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

std::string g_notice;

// Database ranges of the VariableId scheme, in DatabaseKind terms.
constexpr std::int32_t kUserDbBase = 1000000000;
constexpr std::int32_t kVariableDbBase = 1100000000;
constexpr std::int32_t kSystemDbBase = 1300000000;

bool IsLoopStart(std::int32_t code) { return code == 170 || code == 179 || code == kFastEmptyCountedLoop; }
bool IsLoopEnd(std::int32_t code) {
  return code == 498 || code == kFastEndlessLoopEnd || code == kFastCountedLoopEnd;
}

Game_Database* DatabaseOfKind(std::int32_t kind) {
  switch (kind) {
    case DatabaseKind_User: return &UserDatabase;
    case DatabaseKind_Variable: return &VariableDatabase;
    case DatabaseKind_System: return &SystemDatabase;
    default: return nullptr;
  }
}

std::int32_t KindOfSelector(std::int32_t selector) {
  switch (selector) {
    case DatabaseSelector_Variable: return DatabaseKind_Variable;
    case DatabaseSelector_System: return DatabaseKind_System;
    case DatabaseSelector_User: return DatabaseKind_User;
    default: return -1;
  }
}

void ClearForm(EventCommand& command) {
  command.operands.clear();
  command.extraValues.clear();
}

void SetCode(EventCommand& command, std::int32_t code) {
  if (command.args.empty()) command.args.push_back(0);
  command.args[0] = code;
}

void SetArg(EventCommand& command, std::size_t index, std::int32_t value) {
  if (command.args.size() <= index) command.args.resize(index + 1, 0);
  command.args[index] = value;
}

void AddCell(EventCommand& command, std::int32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
             std::int32_t d, std::int32_t source) {
  command.extraValues.insert(command.extraValues.end(), {kind, a, b, c, d, source});
}

// A cell for VariableId `id` of the plain form's argument `source`; false
// when the store or a database has no int cell there now.
bool AddVariableCell(EventCommand& command, std::int32_t id, std::int32_t thisCommon, std::int32_t source) {
  if (LiveVariables().GetIntPointer(id, thisCommon) == nullptr) return false;
  if (id >= kUserDbBase) {
    std::int32_t kind = DatabaseKind_User, base = kUserDbBase;
    if (id >= kSystemDbBase) {
      kind = DatabaseKind_System, base = kSystemDbBase;
    } else if (id >= kVariableDbBase) {
      kind = DatabaseKind_Variable, base = kVariableDbBase;
    }
    AddCell(command, kCellDatabase, kind, (id - base) / 1000000, (id % 1000000) / 100, id % 100, source);
  } else if (id >= 2000000 && id <= 2999999) {
    AddCell(command, kCellVariable, (id - 2000000) / 100000, id % 100000, 0, 0, source);
  } else if (id >= 1600000 && id <= 1600099) {
    AddCell(command, kCellCommonSelf, thisCommon, id % 100, 0, 0, source);
  } else {
    AddCell(command, kCellCommonSelf, (id % 1000000) / 100, id % 100, 0, 0, source);
  }
  return true;
}

// Operand at argument `index`: the argument itself when it is a literal
// (below 1,000,000, or flagged so), else its cell.
bool AddOperandCell(EventCommand& command, std::size_t index, std::int32_t thisCommon, bool literal) {
  const std::int32_t value = command.Arg(index);
  if (literal || value < 1000000) {
    AddCell(command, kCellArgument, static_cast<std::int32_t>(index), 0, 0, 0, static_cast<std::int32_t>(index));
    return true;
  }
  return AddVariableCell(command, value, thisCommon, static_cast<std::int32_t>(index));
}

using CommandList = std::vector<EventCommand>;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A comment that shows a message box does something in every game, so no
// run of do-nothing commands may jump over it: the box shows whether the
// list runs plain or precompiled.
bool ShowsMessageBox(const EventCommand& command) {
  return command.Code() == 106 && !command.strings.empty() && StartsWith(command.strings[0], "MessageBox:");
}

// Outside test play comments and the debug text's clear (107) show
// nothing, and the comments' directives serve nothing, unless a debug
// window is open: one the command line asked for is open from the start
// (and cannot be opened again once closed), and there a common event's
// comments show as a map event's do.
bool CommentsShowNothing(bool testPlay) { return !testPlay && DebugText().windowOpen != 1; }

void CollapseNoOpRuns(CommandList& list, bool testPlay) {
  const bool idleComments = CommentsShowNothing(testPlay);
  auto isNoOp = [idleComments](const EventCommand& command) {
    const std::int32_t code = command.Code();
    if (code == 103 || code == kFastSkip) return true;
    return idleComments && (code == 107 || (code == 106 && !ShowsMessageBox(command)));
  };
  std::size_t i = 0;
  while (i < list.size()) {
    if (!isNoOp(list[i])) {
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < list.size() && isNoOp(list[last + 1])) ++last;
    if (last > i) {
      SetCode(list[i], kFastSkip);
      list[i].operands = {static_cast<std::int32_t>(last)};
      list[i].extraValues.clear();
    }
    i = last + 1;
  }
}

// Loop heads open at each continue, walking forward.
void MarkContinues(CommandList& list) {
  std::vector<std::int32_t> open{-1};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EventCommand& command = list[i];
    const std::int32_t code = command.Code();
    if (IsLoopStart(code)) {
      open.push_back(static_cast<std::int32_t>(i));
    } else if (IsLoopEnd(code)) {
      if (open.size() > 1) open.pop_back();
    } else if ((code == 176 || code == kFastContinue) && open.back() != -1) {
      SetCode(command, kFastContinue);
      command.operands = {open.back(), 0};
      command.extraValues.clear();
    }
  }
}

// Loop ends open at each command, walking backward.
void MarkLoopTargets(CommandList& list) {
  std::vector<std::int32_t> ends{-1};
  auto pop = [&ends]() {
    const std::int32_t top = ends.back();
    if (ends.size() > 1) ends.pop_back();
    return top;
  };
  for (std::size_t k = list.size(); k-- > 0;) {
    EventCommand& command = list[k];
    const std::int32_t index = static_cast<std::int32_t>(k);
    const std::int32_t code = command.Code();
    if (IsLoopEnd(code)) {
      ends.push_back(index);
    } else if (code == 170) {
      const std::int32_t end = pop();
      if (end != -1) {
        SetCode(list[static_cast<std::size_t>(end)], kFastEndlessLoopEnd);
        list[static_cast<std::size_t>(end)].operands = {index};
      }
    } else if (code == 171 || code == kFastBreak) {
      if (ends.back() != -1) {
        SetCode(command, kFastBreak);
        command.operands = {ends.back()};
      } else {
        SetCode(command, 171);
        ClearForm(command);
      }
    } else if (code == 179 || code == kFastEmptyCountedLoop) {
      // A count of 0 jumps to where the plain loop would leave to; a loop
      // without an end there stays plain, which goes on into its body.
      const std::int32_t exit = command.Arg(1) == 0 ? FindLoopExit(list, k + 1, command.indent) : -1;
      if (exit != -1) {
        SetCode(command, kFastEmptyCountedLoop);
        command.operands = {exit};
      } else {
        SetCode(command, 179);
        ClearForm(command);
      }
      const std::int32_t end = pop();
      if (end != -1) {
        SetCode(list[static_cast<std::size_t>(end)], kFastCountedLoopEnd);
        list[static_cast<std::size_t>(end)].operands = {index};
      }
    } else if (code == kFastContinue) {
      if (ends.back() == -1 || command.operands.size() < 2) {
        SetCode(command, 176);
        ClearForm(command);
      } else {
        command.operands[1] = ends.back();
      }
    }
  }
}

// The loop marker of a loop head: indent × 10, + 1 for an endless loop.
std::int32_t LoopMarker(const EventCommand& command) {
  return command.indent * 10 + (command.Code() == 170 ? 1 : 0);
}

void PrepareLabelJump(CommandList& list, std::size_t at) {
  EventCommand& jump = list[at];
  ClearForm(jump);
  const std::string target = jump.strings.empty() ? std::string() : jump.strings[0];
  // A label text with escapes is only known at run time.
  if (target.find('\\') != std::string::npos) return;
  std::vector<std::int32_t> open;
  std::vector<std::int32_t> operations;
  std::int32_t state = 0;  // 0 before the jump, 1 after it, -1 label found before it
  std::int32_t label = -1;
  auto popOpen = [&open]() {
    const std::int32_t top = open.empty() ? -1 : open.back();
    if (!open.empty()) open.pop_back();
    return top;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const EventCommand& command = list[i];
    const std::int32_t code = command.Code();
    const bool isLabel = code == 212 && !command.strings.empty() && command.strings[0] == target;
    if (state == 0) {
      if (i == at) {
        state = 1;
      } else if (IsLoopStart(code)) {
        open.push_back(LoopMarker(command));
      } else if (IsLoopEnd(code)) {
        popOpen();
      } else if (isLabel) {
        label = static_cast<std::int32_t>(i);
        state = -1;
      }
    } else if (state == -1) {
      if (i == at) break;
      if (IsLoopStart(code)) {
        open.push_back(LoopMarker(command));
        operations.insert(operations.begin(), -1);
      } else if (IsLoopEnd(code)) {
        operations.insert(operations.begin(), popOpen());
      }
    } else {
      if (IsLoopStart(code)) {
        open.push_back(LoopMarker(command));
        operations.push_back(LoopMarker(command));
      } else if (IsLoopEnd(code)) {
        popOpen();
        operations.push_back(-1);
      } else if (isLabel) {
        label = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  if (label < 0) return;
  std::vector<std::int32_t> ints{1, label, 0};
  for (const std::int32_t e : operations) {
    ++ints[2];
    if (e == -1) {
      ints.insert(ints.end(), {-1, -1});
    } else {
      ints.insert(ints.end(), {e / 10, e % 10 == 1 ? 2000000000 : 0});
    }
  }
  jump.operands = std::move(ints);
}

// The next command after `at` with the same indent, or the list's length.
std::int32_t NextAtIndent(const CommandList& list, std::size_t at) {
  for (std::size_t i = at + 1; i < list.size(); ++i) {
    if (list[i].indent == list[at].indent) return static_cast<std::int32_t>(i);
  }
  return static_cast<std::int32_t>(list.size());
}

void PrepareNumericBranch(CommandList& list, std::size_t at, std::int32_t common) {
  EventCommand& branch = list[at];
  ClearForm(branch);
  // Heads of this branch prepared by an earlier run start afresh, so that a
  // branch that stays plain now does not leave them jumping to its end.
  for (std::size_t i = at + 1; i < list.size() && list[i].indent >= branch.indent; ++i) {
    EventCommand& head = list[i];
    if (head.indent != branch.indent) continue;
    if (head.Code() == 499) break;
    if (head.Code() == 401 || head.Code() == 420 || head.Code() == kFastCaseHead) {
      if (head.Code() == kFastCaseHead) SetCode(head, 420);
      ClearForm(head);
    }
  }

  const std::int32_t count = branch.Arg(1) & 15;
  if (count > 4) return;
  std::vector<std::int32_t> ints(12, 0);
  ints[1] = count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t left = 2 + 3 * static_cast<std::size_t>(i);
    const std::int32_t flags = branch.Arg(left + 2);
    if (branch.Arg(left) >= 1100000000 ||
        !AddVariableCell(branch, branch.Arg(left), common, static_cast<std::int32_t>(left)) ||
        !AddOperandCell(branch, left + 1, common, (flags & 16) != 0)) {
      ClearForm(branch);
      return;
    }
    ints[2 + static_cast<std::size_t>(i)] = flags & 15;
  }

  // The prepared form jumps where the plain walk would go: from the branch
  // straight to the body of the first case head whose value is the result
  // (the number of the condition that held, 0 for none), or to the branch
  // end when no head has it. It is made only for a branch whose commands at
  // its own indent are case heads 401 and 420 up to a branch end: anything
  // else there (a head of the unprepared kind, another command, no end)
  // the plain walk would stop at, so such a branch stays plain.
  std::vector<std::size_t> heads;
  std::size_t end = list.size();
  for (std::size_t i = at + 1; i < list.size(); ++i) {
    if (list[i].indent != branch.indent) {
      if (i == at + 1) break;  // a first command that is no head runs whatever holds
      continue;
    }
    const std::int32_t code = list[i].Code();
    if (code == 499) {
      end = i;
      break;
    }
    // A head of value -100 would match the result a finished body leaves.
    if ((code != 401 && code != 420) || list[i].Arg(1) == Game_Interpreter::kNoBranchResult) break;
    heads.push_back(i);
  }
  if (end == list.size() || heads.size() >= 6) {
    ClearForm(branch);
    return;
  }
  // The head a result enters, or the branch end.
  auto target = [&](std::int32_t result) {
    for (const std::size_t head : heads)
      if (list[head].Arg(1) == result) return static_cast<std::int32_t>(head);
    return static_cast<std::int32_t>(end);
  };
  for (std::int32_t i = 0; i < count; ++i) ints[6 + static_cast<std::size_t>(i)] = target(i + 1);
  ints[10] = target(0);
  for (const std::size_t head : heads) {
    list[head].operands = {2, static_cast<std::int32_t>(end)};
    list[head].extraValues.clear();
  }
  ints[0] = 1;
  branch.operands = std::move(ints);
  if (count == 1) SetCode(branch, kFastBranchFirst + branch.operands[2]);
}

void PrepareVariableOperation(EventCommand& command, std::int32_t common) {
  ClearForm(command);
  const std::int32_t destination = command.Arg(1);
  const std::int32_t first = command.Arg(2);
  const std::int32_t second = command.Arg(3);
  const std::int32_t options = command.Arg(4);
  if (destination == 1100000000 || (options & 0xFF) != 0 || (options & 0x10000) != 0) return;
  if (!IsNumericVariableId(first) || !IsNumericVariableId(second)) return;
  if (first >= 1000000000 || second >= 1000000000) return;
  if (!AddVariableCell(command, destination, common, 1) || !AddOperandCell(command, 2, common, false) ||
      !AddOperandCell(command, 3, common, false)) {
    ClearForm(command);
    return;
  }
  const std::int32_t assign = (options >> 8) & 15;
  const std::int32_t calc = (options >> 12) & 15;
  command.operands.assign(8, 0);
  command.operands[0] = (calc <= 1 && second == 0) ? 2 : 1;
  command.operands[1] = assign;
  command.operands[2] = calc;
  if (assign < 4 && calc < 3) {
    SetCode(command, kFastAssignFirst + assign * 10 + calc);
  } else if (assign == 4 && first < 1000000 && second < 1000000) {
    // The fast code never divides: its divisor, the sum or difference of
    // the two literals, is not 0.
    const std::int64_t a = first, b = second;
    if ((calc == 0 && a + b != 0) || (calc == 1 && a - b != 0)) SetCode(command, kFastAssignFirst + 40 + calc);
  }
}

// Type, data and field given by name become numbers where the names are
// known now; the name bits stay where the command still needs them.
void ResolveDatabaseNames(EventCommand& command) {
  const std::int32_t selector = (command.Arg(4) >> 8) & 15;
  if (selector > 2) return;
  const DatabaseNameIndex& names = DatabaseNameIndexes[selector];
  if ((command.Arg(4) & 0x10000) && command.strings.size() >= 2) {
    const auto found = names.typeNames.find(command.strings[1]);
    if (found != names.typeNames.end()) {
      SetArg(command, 1, found->second);
      if (command.Arg(2) != -3 && command.Arg(3) != -3) SetArg(command, 4, command.Arg(4) & ~0x10000);
    }
  }
  const std::int32_t type = command.Arg(1);
  if (type < 0 || type > 999999 || command.strings.size() < 3) return;
  const std::size_t t = static_cast<std::size_t>(type);
  // A data name whose row was removed (-1) is left to run time, where it
  // reads as a negative data number rather than as the count marker -1.
  if ((command.Arg(4) & 0x20000) && selector != DatabaseSelector_Variable && t < names.dataNames.size()) {
    const auto found = names.dataNames[t].find(command.strings[2]);
    if (found != names.dataNames[t].end() && found->second >= 0) {
      SetArg(command, 2, found->second);
      if (command.Arg(3) != -3) SetArg(command, 4, command.Arg(4) & ~0x20000);
    }
  }
  if ((command.Arg(4) & 0x40000) && command.strings.size() >= 4 && t < names.fieldNames.size()) {
    const auto found = names.fieldNames[t].find(command.strings[3]);
    if (found != names.fieldNames[t].end() && found->second >= 0) {
      SetArg(command, 3, found->second);
      if (command.Arg(2) != -3) SetArg(command, 4, command.Arg(4) & ~0x40000);
    }
  }
}

void PrepareDatabaseCommand(EventCommand& command, std::int32_t common) {
  ClearForm(command);
  ResolveDatabaseNames(command);
  const std::int32_t options = command.Arg(4);
  const std::int32_t selector = (options >> 8) & 15;
  const std::int32_t type = command.Arg(1), data = command.Arg(2), field = command.Arg(3);
  const std::int32_t variable = command.Arg(5);
  const std::int32_t kind = KindOfSelector(selector);
  Game_Database* db = DatabaseOfKind(kind);
  // Names still to be looked up at run time keep the plain form.
  if (db == nullptr || (options & 0x70000) != 0 || (options & 15) != 0) return;
  if (!IsNumericVariableId(variable) || variable > 999999999) return;
  if (type < 0 || type > 999999 || field < 0 || field > 999999 || data < 0) return;
  if (type >= db->TypeCount()) return;
  const DatabaseTypeData& typeData = db->typeData[static_cast<std::size_t>(type)];
  if (static_cast<std::size_t>(field) >= typeData.fieldCodes.size()) return;
  const std::int32_t code = typeData.fieldCodes[static_cast<std::size_t>(field)];
  if (!IsIntSlotCode(code)) return;

  AddCell(command, kCellDatabaseRef, kind, 0, 0, 0, -1);
  if (!AddOperandCell(command, 2, common, false) || !AddOperandCell(command, 5, common, false)) {
    ClearForm(command);
    return;
  }
  const std::int32_t direction = (options >> 12) & 15;
  command.operands = {1, code - kIntSlotBase, (options >> 4) & 15, direction};
  SetCode(command, kFastDbWrite + direction);
}

// False when a watch directive turned precompiling off.
bool PrepareCommands(CommandList& list, std::int32_t common, bool testPlay) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    EventCommand& command = list[i];
    std::int32_t code = command.Code();
    if (code >= kFastBranchFirst && code <= kFastBranchLast) code = 111;
    if (code >= kFastAssignFirst && code <= kFastAssignLast) code = 121;
    if (code >= kFastDbWrite && code <= kFastDbWrite + 15) code = 250;
    switch (code) {
      case 106:
        if (command.strings.empty()) break;
        if (CommentsShowNothing(testPlay)) {
          if (!ShowsMessageBox(command)) SetCode(command, 103);
        } else if (StartsWith(command.strings[0], "ValWatch:")) {
          return false;
        }
        break;
      case 213: PrepareLabelJump(list, i); break;
      case 401:
      case 420:
        if (command.operands.empty()) {
          command.operands = {1, NextAtIndent(list, i)};
          if (code == 420) SetCode(command, kFastCaseHead);
        }
        break;
      case 111:
        SetCode(command, 111);
        PrepareNumericBranch(list, i, common);
        break;
      case 121:
        SetCode(command, 121);
        PrepareVariableOperation(command, common);
        break;
      case 250:
        SetCode(command, 250);
        PrepareDatabaseCommand(command, common);
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace

std::int32_t PlainCodeOf(std::int32_t code) {
  if (code >= kFastBranchFirst && code <= kFastBranchLast) return 111;
  if (code >= kFastAssignFirst && code <= kFastAssignLast) return 121;
  if (code >= kFastDbCellFirst && code <= kFastDbWrite + 15) return 250;
  switch (code) {
    case kFastSkip: return 103;
    case kFastBreak: return 171;
    case kFastContinue: return 176;
    case kFastEmptyCountedLoop: return 179;
    case kFastCaseHead: return 420;
    case kFastEndlessLoopEnd:
    case kFastCountedLoopEnd: return 498;
    default: return code;
  }
}

std::int32_t FindLoopExit(const std::vector<EventCommand>& list, std::size_t from, std::int8_t indent) {
  for (std::size_t at = from; at + 1 < list.size(); ++at) {
    if (IsLoopEnd(list[at].Code()) && list[at].indent == indent) return static_cast<std::int32_t>(at);
  }
  return -1;
}

std::int32_t* ResolveCell(const EventCommand& command, std::size_t index, std::int32_t& scratch) {
  const std::size_t at = index * kCellWidth;
  if (at + kCellWidth > command.extraValues.size()) return nullptr;
  const std::int32_t* cell = command.extraValues.data() + at;
  const std::int32_t a = cell[1], b = cell[2], c = cell[3], d = cell[4];
  switch (cell[0]) {
    case kCellArgument:
      if (a < 0 || static_cast<std::size_t>(a) >= command.args.size()) return nullptr;
      scratch = command.args[static_cast<std::size_t>(a)];
      return &scratch;
    case kCellVariable: {
      std::vector<std::vector<std::int32_t>>& sets = LiveVariables().variableSets;
      if (a < 0 || static_cast<std::size_t>(a) >= sets.size()) return nullptr;
      std::vector<std::int32_t>& set = sets[static_cast<std::size_t>(a)];
      if (b < 0 || static_cast<std::size_t>(b) >= set.size()) return nullptr;
      return &set[static_cast<std::size_t>(b)];
    }
    case kCellCommonSelf: {
      std::vector<std::vector<std::int32_t>>& commons = LiveVariables().commonSelfInts;
      if (a < 0 || static_cast<std::size_t>(a) >= commons.size()) return nullptr;
      std::vector<std::int32_t>& ints = commons[static_cast<std::size_t>(a)];
      if (b < 0 || static_cast<std::size_t>(b) >= ints.size()) return nullptr;
      return &ints[static_cast<std::size_t>(b)];
    }
    case kCellDatabase: {
      Game_Database* db = DatabaseOfKind(a);
      return db != nullptr ? db->GetIntCellPointer(b, c, d) : nullptr;
    }
    default: return nullptr;
  }
}

Game_Database* CellDatabase(const EventCommand& command, std::size_t index) {
  const std::size_t at = index * kCellWidth;
  if (at + kCellWidth > command.extraValues.size()) return nullptr;
  const std::int32_t kind = command.extraValues[at];
  if (kind != kCellDatabaseRef && kind != kCellDatabase) return nullptr;
  return DatabaseOfKind(command.extraValues[at + 1]);
}

std::int32_t CellSourceArgument(const EventCommand& command, std::size_t index) {
  const std::size_t at = index * kCellWidth;
  if (at + kCellWidth > command.extraValues.size()) return -1;
  return command.extraValues[at + 5];
}

void PrecompileCommonEvents() {
  std::vector<CommonEvent>& commons = CommonEventList();
  const bool testPlay = g_Shell.testPlay != 0;
  // Only a watch directive undoes the work, where comments act (in test
  // play or with a debug window open), so only then is the copy needed.
  std::vector<CommandList> saved;
  if (!CommentsShowNothing(testPlay)) {
    saved.reserve(commons.size());
    for (const CommonEvent& event : commons) saved.push_back(event.commands);
  }
  for (std::size_t c = 0; c < commons.size(); ++c) {
    if (c % 40 == 0) GameLib::ProcessWindowMessages();
    CommandList& list = commons[c].commands;
    const std::int32_t common = static_cast<std::int32_t>(c);
    CollapseNoOpRuns(list, testPlay);
    MarkContinues(list);
    MarkLoopTargets(list);
    if (!PrepareCommands(list, common, testPlay)) {
      // Assigned list by list, so that the lists keep their storage and
      // nothing that points into them moves.
      for (std::size_t i = 0; i < saved.size() && i < commons.size(); ++i) commons[i].commands = saved[i];
      g_notice = LocalizeMessage(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
      GameLib::SetWindowCaption(g_notice.c_str());
      GameLib::ProcessWindowMessages();
      standin::Sleep(400);
      return;
    }
  }
}

const std::string& PrecompileNoticeText() { return g_notice; }

void Precompiler_ResetForTests() { g_notice.clear(); }

}  // namespace GameRuntime
