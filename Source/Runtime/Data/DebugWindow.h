// The test-play debug text: what the debug window shows, and whether the
// window is open.
//
// Minimal: the text, its changed flag and the open flag only; no window,
// no refresh and no saving of the text yet.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

struct Game_DebugText {
  std::int32_t windowOpen = 0;  // 1 while the debug window is open
  std::string text;             // in the game's text code page
  bool changed = false;         // the window shows it anew when set
};

Game_DebugText& DebugText();
// An empty text and a closed window. For tests.
void DebugText_ResetForTests();

}  // namespace GameRuntime
