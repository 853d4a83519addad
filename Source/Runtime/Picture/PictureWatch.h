// The picture watch log of test play: while the debug window is open, the
// picture commands that reach a watched picture number leave a line in the
// debug text. A delayed command gets its line when it is queued (it names
// the event line that gave it) and writes it when it finally runs.
#pragma once

#include <string>
#include <vector>

namespace GameRuntime {

// True in test play while the debug window is open.
bool PictureWatchOn();

// Writes the line prepared when a delayed command was queued: `entryTexts`
// are the strings of the queue entry that has just run. Nothing happens
// unless the watch log is on now and the entry carries a non-empty second
// string.
void WritePreparedWatchLine(const std::vector<std::string>& entryTexts);

}  // namespace GameRuntime
