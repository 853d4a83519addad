// Movie handles: what the window layer asks of them. Minimal form until
// movies are built: the pause state is remembered.
#pragma once

#include <cstdint>

namespace GameLib {

struct MoviePauseStateRecord {
  std::int32_t paused;
};

inline MoviePauseStateRecord MoviePauseState{};

// Stops every movie that plays, for the time the program is in the background.
inline int PauseMoviesForDeactivation() {
  MoviePauseState.paused = 1;
  return 0;
}
// Restarts them after activation.
inline int ResumeMoviesAfterActivation() {
  MoviePauseState.paused = 0;
  return 0;
}

// Minimal: no movie can be opened yet, so the Movie handle type is not
// registered; start and end only mark the layer as running.
inline std::int32_t MovieSystemStarted = 0;
inline int StartupMovieSystem() {
  MovieSystemStarted = 1;
  return 0;
}
inline int ShutdownMovieSystem() {
  MovieSystemStarted = 0;
  return 0;
}

}  // namespace GameLib
