#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

namespace {
Game_FrameTiming g_FrameTiming;
}  // namespace

std::int32_t PixelScale = 1;
std::int32_t RestartKind = 0;

Game_FrameTiming& FrameTiming() { return g_FrameTiming; }

void FrameTiming_ResetForTests() {
  g_FrameTiming = Game_FrameTiming();
  PixelScale = 1;
  RestartKind = 0;
}

}  // namespace GameRuntime
