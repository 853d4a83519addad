#include "Runtime/Event/ErrorPosition.h"

std::string FormatErrorPosition() { return {}; }
