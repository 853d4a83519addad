#include "Runtime/Shell/SoundManager.h"

namespace GameRuntime {

namespace {
Game_SoundManager g_SoundManager;
}  // namespace

Game_SoundManager& SoundManager() { return g_SoundManager; }

void SoundManager_ResetForTests() { g_SoundManager = Game_SoundManager(); }

}  // namespace GameRuntime
