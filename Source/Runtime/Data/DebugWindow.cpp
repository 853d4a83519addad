#include "Runtime/Data/DebugWindow.h"

namespace GameRuntime {

namespace {
Game_DebugText g_DebugText;
}  // namespace

Game_DebugText& DebugText() { return g_DebugText; }

void DebugText_ResetForTests() { g_DebugText = Game_DebugText(); }

}  // namespace GameRuntime
