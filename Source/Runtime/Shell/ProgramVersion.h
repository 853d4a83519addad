// The program's own version value (major * 100 + minor / 10 of its file
// version; 3.207 gives 320), read from the program at start-up before the
// basic settings are read. The basic settings take it as the default
// editor version and warn when the data is newer. 0 when the program has
// no file version.
#pragma once

#include <cstdint>

namespace GameRuntime {

extern std::int32_t ProgramVersionValue;

// The version value of the running program's file, as above.
std::int32_t ReadProgramVersion();

// The value read from the program again. For tests.
void ProgramVersion_Reset();

}  // namespace GameRuntime
