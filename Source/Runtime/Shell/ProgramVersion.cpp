#include "Runtime/Shell/ProgramVersion.h"

namespace GameRuntime {

std::int32_t ProgramVersionValue = kOwnProgramVersion;

void ProgramVersion_Reset() { ProgramVersionValue = kOwnProgramVersion; }

}  // namespace GameRuntime
