// The text that names the running event command in error reports.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

// The position of the command being run, for the last line of an error
// report. Until the interpreter exists no command is ever running, so the
// text is empty.
std::string FormatErrorPosition();

// Commands run by the interpreters in the current frame; the map's update
// sets it back to 0 every frame.
extern std::int32_t InterpreterStepCount;

}  // namespace GameRuntime
