// The text that names the running event command in error reports, and the
// frame's step counter that the run loop and the dispatcher share.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

// Names the place of the last dispatched command ("処理地点:【" and its
// event ids and line; the position record stands in before any dispatch)
// and, for a called interpreter, the chain of its callers.
std::string FormatErrorPosition();

// Commands and loop passes of all interpreters in the current frame; the
// map's update sets it back to 0 every frame.
extern std::int32_t InterpreterStepCount;

}  // namespace GameRuntime
