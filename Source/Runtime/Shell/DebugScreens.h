// Test-play inspection tools of the game shell: saving the debug window's
// text, and the F2 copy of the text under the choice cursor or the mouse.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

// The file the debug text is saved to, in the current folder.
inline constexpr char kDebugLogFileName[] = "DebugLog.txt";

// The debug text with every CR LF turned into LF (CRs piled up before a
// line feed go too) and escaped backslashes restored: what SaveDebugLogFile
// hands to the text-file writer.
std::string DebugLogFileText(const std::string& debugText);
// Writes the debug text to DebugLog.txt through WriteTextFile (LF line
// ends, the old file replaced in one step, a message box when it cannot be
// written); once written, opens it with the desktop's program for text
// files and reports that it was saved.
void SaveDebugLogFile();

// F2: puts on the clipboard the choice under the choice cursor (engine
// value 20, while it is 0 to 9: -1 as long as a choice opens or reveals),
// or else the text of the topmost string picture
// under the mouse whose last drawing was visible. Nothing happens unless
// Game.ini allows it (SelectedText_to_ClipBoard_F2 and ClipBoard_Use).
// The text, control runs removed; empty when nothing was copied.
std::string CopyStringPictureToClipboard();

}  // namespace GameRuntime
