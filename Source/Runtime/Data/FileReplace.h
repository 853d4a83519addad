// Writing a file so that a failure never leaves a half-written target: the
// bytes go to a temporary file in the target's folder, which is flushed,
// checked and then renamed over the target in one step. A link is written
// through to its target (the link stays); where no temporary file can be
// made, an existing target is written in place, in an order that lets a
// failure put the old bytes back.
#pragma once

#include <cstddef>
#include <string>

namespace GameRuntime {

// `windowsPath` is a stand-in path (either separator, any letter case, an
// optional "Z:" drive; relative paths start at the current folder). Its
// folder must exist. True when every byte was written and the target now
// holds them; false leaves no temporary file behind, with the reason in the
// last error (a folder or a file reported read-only in the target's place:
// ERROR_ACCESS_DENIED), and the old target's bytes as they were.
bool WriteFileReplacing(const std::u16string& windowsPath, const void* data, std::size_t size);

}  // namespace GameRuntime
