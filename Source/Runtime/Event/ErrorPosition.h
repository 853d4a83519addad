// The text that names the running event command in error reports.
#pragma once

#include <string>

// The position of the command being run, for the last line of an error
// report. Until the interpreter exists no command is ever running, so the
// text is empty.
std::string FormatErrorPosition();
