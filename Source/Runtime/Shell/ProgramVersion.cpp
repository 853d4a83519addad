#include "Runtime/Shell/ProgramVersion.h"

std::int32_t ProgramVersionValue = kOwnProgramVersion;

void ProgramVersion_Reset() { ProgramVersionValue = kOwnProgramVersion; }
