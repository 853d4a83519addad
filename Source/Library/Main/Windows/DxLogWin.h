// The log file's system side: creating the file anew and appending one entry
// through the run-time function table, and the debugger output.
#pragma once

#include <cstddef>

namespace GameLib {

// Deletes any file at `path`, creates it new and writes the UTF-8 byte-order
// mark. A file that cannot be created is not reported (0).
int LogWin_StartFile(const char16_t* path);
// Entries whose UTF-8 form may need more than this many bytes need a
// conversion buffer of their own.
inline constexpr std::size_t kLogWinStackBytes = 4096;

// Appends `entry` (internal wide format) to the file as UTF-8 and sends it to
// the debugger output. The conversion uses `scratch` (scratchBytes, 8 bytes
// per unit and 8 more) when given, else a stack buffer for short entries and
// an allocated one for longer. 0, also when the file cannot be opened (the
// entry is then lost); -1 without the multimedia library or when the
// conversion buffer cannot be allocated.
int LogWin_WriteEntry(const char16_t* path, const char16_t* entry, char* scratch = nullptr,
                      std::size_t scratchBytes = 0);

}  // namespace GameLib
