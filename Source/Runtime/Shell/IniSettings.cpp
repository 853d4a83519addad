#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

namespace {
Game_IniSettings g_IniSettings;
}  // namespace

Game_IniSettings& IniSettings() { return g_IniSettings; }

void IniSettings_ResetForTests() { g_IniSettings = Game_IniSettings(); }

}  // namespace GameRuntime
