// The log file's system side: creating the file anew and appending one entry
// through the run-time function table, and the debugger output.
#pragma once

namespace GameLib {

// Deletes any file at `path`, creates it new and writes the UTF-8 byte-order
// mark. A file that cannot be created is not reported (0).
int LogWin_StartFile(const char16_t* path);
// Appends `entry` (internal wide format) to the file as UTF-8 and sends it to
// the debugger output. 0, also when the file cannot be opened (the entry is
// then lost); -1 without the multimedia library or when the conversion
// buffer cannot be allocated.
int LogWin_WriteEntry(const char16_t* path, const char16_t* entry);

}  // namespace GameLib
