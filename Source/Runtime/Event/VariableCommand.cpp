// The variable operation command (code 121): two operands combined by a
// calculation operator and stored into one or more cells by an assignment
// operator, in integers or in doubles; a text destination joins the
// operands' texts instead.
//
// In precompiled common events a command that has no fast code of its own
// keeps code 121 with prepared operand cells; it is computed here in
// wrapping 32-bit arithmetic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/VariableArithmetic.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

constexpr std::int64_t kResultLimit = kVariableResultLimit;
constexpr std::int32_t kSmallLimit = kVariableSmallLimit;
constexpr double kPi = 3.1415926535;

std::int32_t Clamp(std::int64_t value) { return ClampVariableResult(value); }
std::int32_t NonZero(std::int32_t value) { return NonZeroDivisor(value); }

// Direction of (x, y) in tenths of a degree, 0-3599; y grows upward.
std::int32_t Angle(std::int32_t x, std::int32_t y) {
  const double radians = std::atan2(static_cast<double>(y), static_cast<double>(x));
  const std::int64_t turned = 3600 - TruncateTo<std::int64_t>(radians / -kPi * 1800);
  return static_cast<std::int32_t>(((turned % 3600) + 3600) % 3600);
}

std::int32_t Calculate(std::int32_t calc, std::int32_t o1, std::int32_t o2) {
  std::int32_t result = 0;
  if (CalculateVariableOperands(calc, o1, o2, result)) return result;
  switch (calc) {
    case 6: {
      // The span is taken in 64 bits: bounds from variables may lie up to
      // 2^32 - 1 apart. A span of at most kMostDraw numbers takes the draw
      // (1 to kMostDraw) modulo its size, which reaches every number of it:
      // the numbers stored games have always drawn. A larger span spreads
      // the draws evenly over itself, both ends included: modulo its size
      // they would never give its smaller bound nor the numbers more than
      // kMostDraw above it (and beyond 2^31 numbers the size once wrapped
      // in 32 bits, and most of the span was never drawn). One draw either
      // way.
      constexpr std::uint64_t kMostDraw = 2'000'000'000;
      const std::int64_t low = std::min(o1, o2);
      const std::uint64_t size = static_cast<std::uint64_t>(std::int64_t{std::max(o1, o2)} - low) + 1u;
      const std::uint64_t draw = GameRandom(kGameRandomDraw);
      const std::uint64_t offset =
          size <= kMostDraw ? draw % size
                            : (std::clamp<std::uint64_t>(draw, 1, kMostDraw) - 1) * (size - 1) / (kMostDraw - 1);
      return static_cast<std::int32_t>(low + static_cast<std::int64_t>(offset));
    }
    default: return 0;
  }
}

// A double truncated toward zero and held to the integer result range.
std::int32_t TruncateClamp(double value) { return Clamp(TruncateTo<std::int64_t>(value)); }

double NonZeroReal(double value) { return value == 0.0 ? 1.0 : value; }

// The calculation of the real-number mode: the quotient keeps its fraction;
// the random operator and the unused codes give 0.
double CalculateReal(std::int32_t calc, std::int32_t o1, std::int32_t o2) {
  switch (calc) {
    case 0: return static_cast<double>(o1) + o2;
    case 1: return static_cast<double>(o1) - o2;
    case 2: {
      // A product that reaches the integer limit is held there exactly.
      const std::int64_t product = std::int64_t{o1} * o2;
      if (product >= kResultLimit) return static_cast<double>(kResultLimit);
      if (product <= -kResultLimit) return -static_cast<double>(kResultLimit);
      return static_cast<double>(product);
    }
    case 3: return static_cast<double>(o1) / NonZero(o2);
    case 4: return static_cast<double>(std::int64_t{o1} % NonZero(o2));
    case 5: return static_cast<double>(o1 & o2);
    default: return 0.0;
  }
}

// The integer result of assignment `assign` of the calculation's result `r`
// onto `current`, for operators 0-11 (the angle of (o1, o2), the sine and
// the cosine past the eight that AssignVariableResult knows).
std::int32_t AssignIntegerResult(std::int32_t assign, std::int32_t calc, std::int32_t current, std::int32_t r,
                                 std::int32_t o1, std::int32_t o2) {
  std::int32_t result = 0;
  if (AssignVariableResult(assign, current, r, result)) return result;
  switch (assign) {
    // The angle reads the operands as a vector; a zero divisor counts as 1.
    case 9: return Angle(o1, (calc == 3 || calc == 4) && o2 == 0 ? 1 : o2);
    case 10: return TruncateTo<std::int32_t>(std::sin(r * kPi / 1800) * 1000);
    default: return TruncateTo<std::int32_t>(std::cos(r * kPi / 1800) * 1000);
  }
}

}  // namespace

// The prepared form computes what the plain form below computes, from
// cells resolved in advance; its second form has 0 as the second operand.
bool Game_Interpreter::SetVariablePrecompiled(const EventCommand& command) {
  const std::vector<std::int32_t>& ints = command.operands;
  const std::int32_t assign = ints[1];
  const std::int32_t calc = ints[2];
  if (assign >= 12) return true;  // operators 12-15 store nothing
  const std::int32_t o1 = ReadCell(command, 1);
  const std::int32_t o2 = ints[0] == 2 ? 0 : ReadCell(command, 2);
  const std::int32_t r = Calculate(calc, o1, o2);
  WriteCell(command, 0, AssignIntegerResult(assign, calc, ReadCell(command, 0), r, o1, o2));
  return true;
}

bool Game_Interpreter::CommandSetVariable() {
  const EventCommand& command = *currentCommand;
  if (command.operands.size() >= 3 && (command.operands[0] == 1 || command.operands[0] == 2) &&
      command.extraValues.size() >= 3 * kCellWidth) {
    return SetVariablePrecompiled(command);
  }
  const std::int32_t options = command.Arg(4);
  const std::int32_t count = (options & 0x10000) ? std::max(command.Arg(5), 0) : 0;
  const std::int32_t assign = (options >> 8) & 0xF;
  const std::int32_t calc = (options >> 12) & 0xF;

  // A cell that holds text gives the number its text begins with.
  auto readOperand = [this](std::int32_t id) -> std::int32_t {
    if (id < 1000000 || IsNumericVariableId(BindId(id, true))) return GetIntValue(id);
    return DecimalValue(GetStringValue(id));
  };
  auto reportRange = [](const char16_t* key, std::int32_t value) {
    ShowErrorReport(true, FormatMessageUtf8(LocalizeMessage(key), value), FormatErrorPosition(), "");
  };

  // A range of ids ends with the last VariableId instead of wrapping round
  // to the literals (which would never end with the largest count); the
  // database form names one cell however far it counts.
  const bool databaseForm = command.Arg(1) == 1100000000;
  const std::int64_t last =
      databaseForm ? count : std::min<std::int64_t>(count, std::int64_t{INT32_MAX} - command.Arg(1));
  for (std::int64_t i = 0; i <= last; ++i) {
    std::int32_t d0 = static_cast<std::int32_t>(command.Arg(1) + i);
    if (databaseForm) {
      // A number outside its digits in the cell's id would write another
      // cell; the command ends with the report of reading it.
      const std::int32_t type = GetIntValue(command.Arg(5));
      const std::int32_t data = GetIntValue(command.Arg(6));
      const std::int32_t field = GetIntValue(command.Arg(7));
      if (!VariableDatabase.CheckCellIdNumbers(type, data, field)) return true;
      d0 = DatabaseCellId(1100000000, type, data, field);
    }
    const std::int32_t d = (options & 0x10) ? GetIntValue(d0) : d0;
    if (!IsNumericVariableId(BindId(d, true))) {
      if (count > 0) continue;
      SetVariableText(d);
      return true;
    }
    std::int32_t o1 = (options & 0x4) ? command.Arg(2) : readOperand(command.Arg(2));
    std::int32_t o2 = (options & 0x8) ? command.Arg(3) : readOperand(command.Arg(3));
    if (options & 0x20) {
      if (o1 < 1000000) {
        reportRange(u"変数操作エラー\uFF1A右辺\uFF11に999999以下の場所を読み込もうとしました > %d", o1);
        return true;
      }
      o1 = readOperand(o1);
    }
    if (options & 0x40) {
      if (o2 < 1000000) {
        reportRange(u"変数操作エラー\uFF1A右辺\uFF12に999999以下の場所を読み込もうとしました > %d", o2);
        return true;
      }
      o2 = readOperand(o2);
    }
    std::int32_t target = d0;
    if (options & 0x10) {
      if (d < 1000000) {
        reportRange(u"変数操作エラーD\uFF1A999999以下の場所に格納しようとしました > %d", d);
        return true;
      }
      target = d;
    }
    const std::int32_t current = GetIntValue(target);
    CurrentMap().pageRefresh = 1;
    if (assign >= 12) continue;  // operators 12-15 store nothing

    const std::int32_t angleY = (calc == 3 || calc == 4) && o2 == 0 ? 1 : o2;
    std::int32_t result = 0;
    if (options & 0x2) {
      const double w = CalculateReal(calc, o1, o2);
      const double c = current;
      switch (assign) {
        case 0: result = TruncateClamp(w); break;
        case 1: result = TruncateClamp(c + w); break;
        case 2: result = TruncateClamp(c - w); break;
        case 3: result = TruncateClamp(c * w); break;
        case 4: result = TruncateClamp(c / NonZeroReal(w)); break;
        case 5: {
          // The divisor is only truncated: held to the result range it
          // would change the remainder.
          const std::int64_t divisor = TruncateTo<std::int64_t>(w);
          result = Clamp(current % (divisor == 0 ? 1 : divisor));
          break;
        }
        case 6: result = TruncateClamp(w > c ? w : c); break;
        case 7: result = TruncateClamp(w < c ? w : c); break;
        case 8: result = TruncateClamp(w < 0 ? -w : w); break;
        case 9: result = Angle(o1, angleY); break;
        case 10: result = TruncateClamp(std::sin(w * kPi / 1800) * 1000); break;
        default: result = TruncateClamp(std::cos(w * kPi / 1800) * 1000); break;
      }
    } else {
      result = AssignIntegerResult(assign, calc, current, Calculate(calc, o1, o2), o1, o2);
    }
    if ((options & 0x1) && assign != 9) result = std::clamp(result, -kSmallLimit, kSmallLimit);
    SetIntValue(target, result);
  }
  return true;
}

// The text form of code 121: the destination receives the text of operand
// 1, followed by that of operand 2 when they are added, with the escapes
// expanded; += keeps the destination's text in front.
void Game_Interpreter::SetVariableText(std::int32_t destination) {
  const EventCommand& command = *currentCommand;
  const std::int32_t options = command.Arg(4);
  const std::int32_t assign = (options >> 8) & 0xF;
  const std::int32_t calc = (options >> 12) & 0xF;
  const std::string kError = "<<ERROR>>";

  std::string kept = assign == 1 ? GetStringValue(destination) : std::string();
  const std::int32_t o1 = (options & 0x20) ? GetIntValue(command.Arg(2)) : command.Arg(2);
  const std::int32_t o2 = (options & 0x40) ? GetIntValue(command.Arg(3)) : command.Arg(3);
  std::string joined;
  if (o1 != 0) {
    if ((options & 0x4) || IsNumericVariableId(BindId(o1, true))) {
      ShowErrorReport(
          true, LocalizeMessage(u"エラー\uFF1A[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
          LocalizeMessage(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"), FormatErrorPosition());
      return;
    }
    joined = GetStringValue(o1);
    if (joined == kError) joined.clear();
  }
  if (calc == 0 && o2 != 0) {
    const std::string second = GetStringValue(o2);
    if (second != kError) joined += second;
  }
  joined = ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false, std::move(joined));
  SetStringValue(destination, kept + joined);
}

}  // namespace GameRuntime
