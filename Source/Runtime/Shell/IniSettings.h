// The start-up settings of "Game.ini" that the engine values read and
// write.
//
// Minimal: the values only; reading and writing the file comes with the
// game shell's start-up.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

struct Game_IniSettings {
  std::int32_t windowModeFlag = 1;
  std::string proxy;
  std::string proxyPort;
};

Game_IniSettings& IniSettings();
// The defaults again. For tests.
void IniSettings_ResetForTests();

}  // namespace GameRuntime
