// Window captions of the loading phase: the game's title until the library
// is up, then a gauge of four boxes that fills as the start-up and every
// rebuild of the game go on.
#pragma once

#include <string>

namespace GameRuntime {

// The caption for a step: -1 the game's title with the key hints, 0-4 the
// loading gauge with that many boxes filled (steps above 4 fill all four,
// below 0 other than -1 none).
std::string StartupTitleText(int step);

// Sets the window caption for the step; the gauge steps also pump the
// window's messages so that the caption shows at once.
void ShowStartupTitle(int step);

}  // namespace GameRuntime
