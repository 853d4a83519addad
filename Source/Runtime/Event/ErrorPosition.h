// The text that names the running event command in error reports, and the
// frame's step counter that the run loop and the dispatcher share.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

// "処理地点:【" with the map event, the common event and the line of the
// interpreter that dispatched last (or of the position record when none
// did), followed by the call trace of its callers when it was called.
std::string FormatErrorPosition();

// Commands and loop passes of all interpreters in the current frame; the
// map's update sets it back to 0 every frame.
extern std::int32_t InterpreterStepCount;

}  // namespace GameRuntime
