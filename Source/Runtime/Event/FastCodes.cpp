// The fast codes of precompiled common events, run by the dispatcher. They
// read and write their prepared cells directly and jump to prepared
// targets. Their arithmetic wraps in 32 bits and a divisor of 0 leaves the
// dividend. A remainder by 0 gives 1 in the fast database forms, where the
// plain database command gives 0: common events that run precompiled see
// the 1, and games may count on it.
#include <cstdint>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// The database operators 0-7 in wrapping arithmetic; false for others. Of
// the fast codes only the database forms reach operator 5.
bool CombineWrapping(std::int32_t op, std::int32_t current, std::int32_t value, std::int32_t& result) {
  switch (op) {
    case 0: result = value; return true;
    case 1: result = Wrap(std::int64_t{current} + value); return true;
    case 2: result = Wrap(std::int64_t{current} - value); return true;
    case 3: result = Wrap(std::int64_t{current} * value); return true;
    case 4: result = value == 0 ? current : Wrap(std::int64_t{current} / value); return true;
    case 5: result = value == 0 ? 1 : static_cast<std::int32_t>(std::int64_t{current} % value); return true;
    case 6: result = current > value ? current : value; return true;
    case 7: result = current < value ? current : value; return true;
    default: return false;
  }
}

void ReportNegativeData(std::int32_t data) {
  ShowErrorReport(true, FormatMessageUtf8(LocalizeMessage(u"DB操作\uFF1Aデータ番号がマイナスです\uFF01 => データ %d"), data),
                  FormatErrorPosition(), "");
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
    const bool holds = CompareInt(code - kFastBranchFirst, ReadCell(command, 0), ReadCell(command, 1));
    line = holds ? intAt(6) : intAt(10);
    return;
  }
  if (code >= kFastAssignFirst && code <= kFastAssignLast) {
    const std::int32_t assign = (code - kFastAssignFirst) / 10;
    const std::int32_t calc = (code - kFastAssignFirst) % 10;
    const std::int32_t a = ReadCell(command, 1), b = ReadCell(command, 2);
    std::int32_t r = 0;
    switch (calc) {
      case 0: r = Wrap(std::int64_t{a} + b); break;
      case 1: r = Wrap(std::int64_t{a} - b); break;
      case 2: r = Wrap(std::int64_t{a} * b); break;
      default: return;
    }
    if (assign == 4 && calc > 1) return;
    std::int32_t result = 0;
    if (!CombineWrapping(assign, ReadCell(command, 0), r, result)) return;
    WriteCell(command, 0, result);
    return;
  }
  if (code >= kFastDbCellFirst && code <= kFastDbCellLast) {
    std::int32_t result = 0;
    if (CombineWrapping(code - kFastDbCellFirst, ReadCell(command, 0), ReadCell(command, 1), result)) {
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
  if (db == nullptr || command.operands.size() < 5) return;
  const std::int32_t data = ReadCell(command, 1);
  if (data < 0) {
    ReportNegativeData(data);
    return;
  }
  const std::int32_t type = command.Arg(1);
  const std::int32_t slot = command.operands[1];
  const std::int32_t op = command.operands[2];
  const bool existed = command.operands[4] == 1;
  // The cell by its int slot; null when the type, row or slot is missing.
  auto cellAt = [db, type, data, slot]() -> std::int32_t* {
    if (type < 0 || type >= db->TypeCount()) return nullptr;
    DatabaseTypeData& t = db->typeData[static_cast<std::size_t>(type)];
    if (static_cast<std::size_t>(data) >= t.rows.size()) return nullptr;
    std::vector<std::int32_t>& ints = t.rows[static_cast<std::size_t>(data)].ints;
    return slot >= 0 && static_cast<std::size_t>(slot) < ints.size() ? &ints[static_cast<std::size_t>(slot)] : nullptr;
  };

  if (!read) {
    const std::int32_t value = ReadCell(command, 2);
    // Rows are made up to the written one, within the row numbers that a
    // VariableId can name.
    if (!existed && cellAt() == nullptr && data < kMaxVariableDbRows && type < db->TypeCount() &&
        db->GetDataCount(type) <= data) {
      db->EnsureDataCount(type, data + 1);
    }
    std::int32_t* cell = cellAt();
    if (cell == nullptr) return;
    std::int32_t result = 0;
    if (CombineWrapping(op, *cell, value, result)) *cell = result;
    return;
  }
  const std::int32_t* cell = cellAt();
  const std::int32_t source = cell != nullptr ? *cell : ReadCell(command, 3);
  std::int32_t result = 0;
  if (CombineWrapping(op, ReadCell(command, 2), source, result)) WriteCell(command, 2, result);
}

}  // namespace GameRuntime
