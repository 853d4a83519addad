// The fast codes of precompiled common events, run by the dispatcher. They
// read and write their prepared cells directly and jump to prepared
// targets. Their arithmetic is the plain commands' own (results held to
// the variable range, a divisor of 0 counted as 1), so a common event
// leaves what the same lines leave in a map event.
#include <cstdint>

#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/VariableArithmetic.h"

namespace GameRuntime {

namespace {

// The database operators 0-7; false for others, which leave the cell.
bool Combine(std::int32_t op, std::int32_t current, std::int32_t value, std::int32_t& result) {
  if (op < 0 || op > 7) return false;
  result = CombineDatabaseValue(op, current, value);
  return true;
}

// Line that makes `target` the next command run.
std::int32_t Before(std::int32_t target) { return target - 1; }

}  // namespace

std::int32_t Game_Interpreter::ReadCell(const EventCommand& command, std::size_t index) {
  std::int32_t scratch = 0;
  if (const std::int32_t* cell = ResolveCell(command, index, scratch)) return *cell;
  // The container shrank since the list was prepared: read what the plain
  // form names.
  const std::int32_t source = CellSourceArgument(command, index);
  return source >= 0 ? GetIntValue(command.Arg(static_cast<std::size_t>(source))) : 0;
}

void Game_Interpreter::WriteCell(const EventCommand& command, std::size_t index, std::int32_t value) {
  std::int32_t scratch = 0;
  if (std::int32_t* cell = ResolveCell(command, index, scratch)) {
    *cell = value;
    return;
  }
  const std::int32_t source = CellSourceArgument(command, index);
  const std::int32_t id = source >= 0 ? command.Arg(static_cast<std::size_t>(source)) : 0;
  if (id >= 1000000) SetIntValue(id, value);
}

void Game_Interpreter::RunFastCode(const EventCommand& command) {
  const std::int32_t code = command.Code();
  const std::vector<std::int32_t>& ints = command.operands;
  auto intAt = [&ints](std::size_t i) { return i < ints.size() ? ints[i] : 0; };

  if (code >= kFastBranchFirst && code <= kFastBranchLast) {
    BranchResult(command.indent) = kNoBranchResult;
    // Left before right, as the plain branch reads them (a cell that is
    // gone is read through its id, which may report).
    const std::int32_t left = ReadCell(command, 0);
    const bool holds = CompareInt(code - kFastBranchFirst, left, ReadCell(command, 1));
    line = holds ? intAt(6) : intAt(10);
    return;
  }
  if (code >= kFastAssignFirst && code <= kFastAssignLast) {
    const std::int32_t assign = (code - kFastAssignFirst) / 10;
    const std::int32_t calc = (code - kFastAssignFirst) % 10;
    const std::int32_t a = ReadCell(command, 1), b = ReadCell(command, 2);
    std::int32_t r = 0;
    if (calc > 2 || !CalculateVariableOperands(calc, a, b, r)) return;
    if (assign == 4 && calc > 1) return;
    std::int32_t result = 0;
    if (!Combine(assign, ReadCell(command, 0), r, result)) return;
    WriteCell(command, 0, result);
    return;
  }
  if (code >= kFastDbCellFirst && code <= kFastDbCellLast) {
    std::int32_t result = 0;
    if (Combine(code - kFastDbCellFirst, ReadCell(command, 0), ReadCell(command, 1), result)) {
      WriteCell(command, 0, result);
    }
    return;
  }

  switch (code) {
    case kFastSkip: line = intAt(0); return;
    case kFastBreak:
      line = intAt(0);
      if (!loopIndents.empty()) {
        loopIndents.pop_back();
        loopCounters.pop_back();
      }
      return;
    case kFastContinue:
      if (loopCounters.empty()) return;
      if (loopCounters.back() <= 0) {
        line = intAt(1);
        loopIndents.pop_back();
        loopCounters.pop_back();
      } else {
        line = intAt(0);
        --loopCounters.back();
      }
      return;
    case kFastEmptyCountedLoop:
    case kFastEndlessLoopEnd: line = intAt(0); return;
    case kFastCountedLoopEnd:
      if (loopCounters.empty()) return;
      if (loopCounters.back() <= 0) {
        loopIndents.pop_back();
        loopCounters.pop_back();
      } else {
        --loopCounters.back();
        line = intAt(0);
      }
      return;
    case kFastCaseHead: {
      std::int32_t& result = BranchResult(command.indent);
      if (result == command.Arg(1)) {
        result = kNoBranchResult;
      } else {
        line = Before(intAt(1));
      }
      return;
    }
    case kFastDbWrite:
    case kFastDbRead: FastDatabase(command, code == kFastDbRead); return;
    default: return;  // a direction without a meaning does nothing
  }
}

void Game_Interpreter::FastDatabase(const EventCommand& command, bool read) {
  Game_Database* db = CellDatabase(command, 0);
  if (db == nullptr || command.operands.size() < 4) return;
  const std::int32_t type = command.Arg(1);
  const std::int32_t slot = command.operands[1];
  const std::int32_t op = command.operands[2];
  // The cell by its int slot; null when the data number's cell is gone,
  // or the type, row or slot is missing, or the data number lies past the
  // rows a cell's number can name.
  std::int32_t scratch = 0;
  auto cellAt = [&]() -> std::int32_t* {
    const std::int32_t* held = ResolveCell(command, 1, scratch);
    if (held == nullptr) return nullptr;
    const std::int32_t data = *held;
    if (CellIdNumberOutside(type, data, command.Arg(3)) != CellIdNumber::None || type >= db->TypeCount()) {
      return nullptr;
    }
    DatabaseTypeData& t = db->typeData[static_cast<std::size_t>(type)];
    if (static_cast<std::size_t>(data) >= t.rows.size()) return nullptr;
    std::vector<std::int32_t>& ints = t.rows[static_cast<std::size_t>(data)].ints;
    return slot >= 0 && static_cast<std::size_t>(slot) < ints.size() ? &ints[static_cast<std::size_t>(slot)] : nullptr;
  };
  std::int32_t* cell = cellAt();
  if (cell == nullptr) {
    // Anything but a cell that is there (a row past the last, a negative
    // data number) goes the plain command's way, which is run with this
    // command as the current one: the same reports, the same rows made, the
    // same value read, whichever way the list runs.
    CommandDatabase();
    return;
  }
  std::int32_t result = 0;
  if (!read) {
    // The cell is read before the value, as the plain command reads them;
    // reading the value may grow the variable database, so the cell is
    // found again for the write.
    const std::int32_t current = *cell;
    const std::int32_t value = ReadCell(command, 2);
    if (!Combine(op, current, value, result)) return;
    if (std::int32_t* target = cellAt()) *target = result;
    return;
  }
  const std::int32_t source = *cell;
  if (Combine(op, ReadCell(command, 2), source, result)) WriteCell(command, 2, result);
}

}  // namespace GameRuntime
