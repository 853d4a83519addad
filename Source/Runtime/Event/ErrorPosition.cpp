#include "Runtime/Event/ErrorPosition.h"

namespace GameRuntime {

std::string FormatErrorPosition() { return {}; }
std::int32_t InterpreterStepCount = 0;

}  // namespace GameRuntime
