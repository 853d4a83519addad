// Screens for looking inside a game under test: F7 pages through the
// pictures in play, F9 shows the variables beside the names the system
// database gives them, and while F8 is held each frame gets counts,
// running events and loaded files drawn over it.
//
// The two lists are modal: each keeps a copy of the screen as its
// background, draws its page over it, shows the frame and polls the window
// messages and the game input every 16 ms until it is closed, so the game
// stands still meanwhile. A quit seen while they wait sets the game mode to
// -1 and leaves at once. They draw through the runtime's text-graphics
// calls with the default font. Outside test play all three do nothing.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class Game_FrameClock;
class Game_Picture;

void ShowPictureDebugList(Game_FrameClock& clock);
// `reset` starts the list at its left edge again; the list calls itself
// with false to show columns that lay right of the screen.
void ShowVariableDebugList(Game_FrameClock& clock, bool reset);
// One drawing of the F8 overlay into the current frame.
void DrawDebugOverlay();

// The "shown by" (`moved` false) or "moved by" text of a picture's origin
// record: map and event, common event and line, each only when known.
std::string PictureOriginText(const Game_Picture& picture, bool moved);

// The page the picture list opens at, and the variable list's horizontal
// shift in pixels. Both live for the whole run.
std::int32_t PictureDebugListPage();
std::int32_t VariableDebugListShift();
// The background graph of the list open now, or -1 while none is (the
// lists are modal, so at most one is open).
std::int32_t OpenDebugListBackground();
// Page and shift back to 0. For tests.
void TestPlayScreens_ResetForTests();

}  // namespace GameRuntime
