// The player's own keys, outside the game's input: F4 window size, F5
// frame skip, F8 the title's information, F9 the mouse lock, F11 full
// screen (in test play with Shift; alone it reloads the game's data), F12
// back to the title and the screenshot key. They are read from the game
// input state once per pass of the frame loop, after the frame.
//
// The window title doubles as a status line: the game's title with the key
// hints, or the frame rates, or for a few seconds after a zoom change a
// notice how to get the normal size back.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class Game_FrameClock;

// One pass over every function key, with the input state of this frame.
// Waits (the screenshot notice) go through `clock`.
void HandleFunctionKeys(Game_FrameClock& clock);
// The same on the library's clock.
void HandleFunctionKeys();
// The same from inside a modal wait that may have stopped the game in the
// middle of its step (the error report): a data reload, and the clean-up of
// a reset to the title, asked for there are left for the next pass.
void HandleFunctionKeysInModalWait(Game_FrameClock& clock);

// Marks a modal wait that may have stopped the game in the middle of its
// step, for as long as it lives: work that would free or remake what that
// step holds is left for the next pass of the frame loop.
class ModalWait {
 public:
  ModalWait();
  ~ModalWait();
  ModalWait(const ModalWait&) = delete;
  ModalWait& operator=(const ModalWait&) = delete;
};

// The library's restore after a lost device: the game's graphics come back
// at once, or, from inside a modal wait, at the next pass over the keys.
void RestoreGraphicsNowOrLater();

// One update of the title status, once per drawn frame.
void UpdateWindowTitleStatus(Game_FrameClock& clock);
void UpdateWindowTitleStatus();

// The longest update time of the last frames as milliseconds with one
// decimal, then marks for the milliseconds 0 up to its whole milliseconds
// (none below 1 ms, at most 21): "|" below 10, then a block every third
// and above 25 a star every fifth millisecond.
std::string UpdateTimeBar(std::uint64_t microseconds);

// What F4 does to a window of the game's size at zoom `zoom` on a work area
// of workWidth x workHeight.
enum class WindowSizeStep { Restore, Grow, Maximize };
WindowSizeStep NextWindowSizeStep(std::int32_t workWidth, std::int32_t workHeight, std::int32_t width,
                                  std::int32_t height, std::int32_t zoom, bool maximized);

// The last title written by the title status. For tests.
const std::string& LastWindowTitle();
// The title status and the graphics-reload flag back to their start. For
// tests.
void FunctionKeys_ResetForTests();

}  // namespace GameRuntime
