// The common-event precompiler rewrites the command lists of the common
// events once they are loaded: runs of commands that do nothing become one
// jump, loops, breaks, continues, case heads and label jumps get their
// targets worked out, and the commonest assignments, numeric branches and
// database accesses get fast internal codes that the dispatcher runs with
// prepared operand cells instead of resolving VariableIds.
//
// A command's `operands` hold its prepared ints; its `extraValues` hold its
// operand cells, kCellWidth ints each. A cell is a handle (which container,
// which index), never an address: containers grow (database rows written
// past the end, self variables of common events added from files), so every
// use resolves the handle again. A handle that no longer resolves falls back
// to the VariableId the command was written with, so the command still does
// what its plain form would.
//
// Game thread only; run between frames, never while a common event's list
// is being walked by the precompiler itself.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Data/EventData.h"

namespace GameRuntime {

class Game_Database;
class Game_Interpreter;

// The codes the precompiler writes and the dispatcher runs.
enum FastCode : std::int32_t {
  kFastSkip = 103000,          // jump over a run of commands that do nothing
  kFastBranchFirst = 111000,   // one numeric condition, + its comparison code
  kFastBranchLast = 111015,
  kFastBreak = 171000,
  kFastContinue = 176000,
  kFastEmptyCountedLoop = 179000,
  kFastAssignFirst = 210000,   // + 10 × assignment + calculation
  kFastAssignLast = 210043,
  kFastDbCellFirst = 250000,   // retired cell forms, + operator 0-3
  kFastDbCellLast = 250003,
  kFastDbWrite = 250100,
  kFastDbRead = 250101,
  kFastCaseHead = 420000,
  kFastEndlessLoopEnd = 498000,
  kFastCountedLoopEnd = 498001,
};
inline bool IsFastCode(std::int32_t code) { return code >= kFastSkip && code <= kFastCountedLoopEnd; }

// Kinds of operand cell.
enum CellKind : std::int32_t {
  kCellNone = 0,
  kCellArgument = 1,      // a: index of the command's own argument (a literal)
  kCellVariable = 2,      // a: variable set, b: index
  kCellCommonSelf = 3,    // a: common event, b: slot
  kCellDatabase = 4,      // a: DatabaseKind, b: type, c: data, d: field
  kCellDatabaseRef = 6,   // a: DatabaseKind (the database itself)
};
// kind, a, b, c, d, and the argument index that names the cell in the plain
// form (-1 none).
inline constexpr std::size_t kCellWidth = 6;

// Address of operand cell `index` of `command`, resolved now, or null when
// the handle names nothing any more. An argument cell is copied into
// `scratch`, so a write into it changes nothing (as writing a literal does).
// Valid until the next change to the containers.
std::int32_t* ResolveCell(const EventCommand& command, std::size_t index, std::int32_t& scratch);
// The database a kCellDatabaseRef or cell names; null for any other.
Game_Database* CellDatabase(const EventCommand& command, std::size_t index);
// The argument index the cell came from (-1 none).
std::int32_t CellSourceArgument(const EventCommand& command, std::size_t index);

// Prepares all loaded common events against the store and databases in use
// now. Running it again over prepared lists gives the same lists: fast
// codes go back to their plain commands first and their cells are made
// anew.
void PrecompileCommonEvents();

// The plain code of a fast code (the code itself for any other).
std::int32_t PlainCodeOf(std::int32_t code);

// The loop end that a loop at `indent` leaves to: the first loop end at
// that indent from index `from` on, the list's closing end marker excluded;
// -1 when there is none. Leaving a loop at run time and the precompiled
// jump of a counted loop of 0 both take it, so the two never part.
std::int32_t FindLoopExit(const std::vector<EventCommand>& list, std::size_t from, std::int8_t indent);

// The window-title text shown when the watch directive turns precompiling
// off; empty until then. For tests.
const std::string& PrecompileNoticeText();
void Precompiler_ResetForTests();

}  // namespace GameRuntime
