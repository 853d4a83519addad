// The shell's side of the input replay: the global replay instance, which
// the input step records into or plays back from, and the flag that tells
// the shell the playback has run out.
#pragma once

#include <cstdint>

namespace GameRuntime {

class Game_InputReplay;

// Set while a replay plays back: the input update takes the game keys from
// the global replay instead of recording them, and saves are not written.
extern std::int32_t ReplayPlayingFlag;
// The stop request of a playback: set when the replay has run out of
// entries or the player cancelled it. The input then stands still until the
// frame loop ends the playback and sends the game back to its title.
extern std::int32_t ReplayEndedFlag;

// The global replay, made at first use.
Game_InputReplay& GlobalInputReplay();

// Clears both flags and replaces the global replay with a fresh one. For tests.
void ReplayState_ResetForTests();

}  // namespace GameRuntime
