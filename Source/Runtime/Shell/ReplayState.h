// The shell's side of the input replay: the global replay instance, which
// the input step records into or plays back from, and the flag that tells
// the shell the playback has run out.
#pragma once

#include <cstdint>

namespace GameRuntime {

class Game_InputReplay;

// Set while a replay plays back: the input update takes the game keys from
// the global replay instead of recording them.
extern std::int32_t ReplayPlayingFlag;
// Set when a playback has run out of entries, or its stop was asked for.
extern std::int32_t ReplayEndedFlag;
// 1 while a replay plays back; the stop request ends it at the next frame
// and sends the game back to its title.
extern std::int32_t ReplayPlaying;
extern std::int32_t ReplayStopRequest;

// The global replay, made at first use.
Game_InputReplay& GlobalInputReplay();

// Clears both flags and replaces the global replay with a fresh one. For tests.
void ReplayState_ResetForTests();

}  // namespace GameRuntime
