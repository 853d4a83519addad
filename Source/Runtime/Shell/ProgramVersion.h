// The program's own version value (major * 100 + minor / 10). Start-up sets
// it before the basic settings are read. The basic settings take it
// as the default editor version and warn when the data is newer.
#pragma once

#include <cstdint>

namespace GameRuntime {

inline constexpr std::int32_t kOwnProgramVersion = 350;

extern std::int32_t ProgramVersionValue;

// Back to kOwnProgramVersion. For tests.
void ProgramVersion_Reset();

}  // namespace GameRuntime
