#include "Runtime/Event/ErrorPosition.h"

std::string FormatErrorPosition() { return {}; }
std::int32_t InterpreterStepCount = 0;
