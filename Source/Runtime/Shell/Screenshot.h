// Screenshots: the draw screen saved as a PNG file in the game's folder,
// named by the local time, followed by a notice that waits for the player.
#pragma once

#include <cstdint>
#include <string>

#include "standin/kernel32.h"

namespace GameRuntime {

class Game_FrameClock;

// "ScreenShot_<year>_<month><day>_<hour>_<minute>_<second>.png".
std::string ScreenshotFileName(const standin::SYSTEMTIME& time);

// Saves the whole draw screen as PNG to `fileName` inside the game folder,
// through a temporary file renamed over the target. False, leaving any old
// file alone, when the name leaves the game folder or the write fails.
bool SaveScreenshot(const std::string& fileName);

// The whole screenshot: the title says it is being taken, the file is
// saved, a notice names it and the game waits until the player dismisses
// it (confirm, cancel, Escape or a mouse button) or presses F11 or F12
// (which then run). Returns the file name; empty, with no notice, when the
// file could not be written.
std::string TakeScreenshot(Game_FrameClock& clock);

}  // namespace GameRuntime
