#include "Runtime/Map/SystemState.h"

#include <memory>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

namespace {
std::unique_ptr<Game_SystemState> g_SystemState;
}  // namespace

Game_SystemState::Game_SystemState() {
  const BasicSettings& settings = GameBasicSettings();
  const std::int32_t tile = settings.TileSize();
  const std::int32_t scale = PixelScale > 0 ? PixelScale : 1;
  const std::int32_t gameWidth = settings.ScreenWidth();
  values[5] = tile * 10;
  values[6] = static_cast<std::int32_t>(tile * 4.3);
  values[8] = gameWidth < 640 ? 12 : gameWidth < 800 ? 22 : 28;
  values[23] = gameWidth < 640 ? 5 : 10;
  values[26] = values[27] = DataVersionFollows(DataVersionRule::ChoiceWindowMargins) ? 14 / scale : -999;
  values[40] = static_cast<std::int32_t>(tile * 4.7);
  values[41] = static_cast<std::int32_t>(tile * 12.5);
  values[100] = values[101] = values[102] = 100;
  values[125] = 5;
  values[129] = values[130] = 100;
}

void Game_SystemState::SetKeyAssignment(std::int32_t code, std::int32_t slot, bool keyboard) {
  if (slot < 0 || slot > 2) return;
  if (keyboard) {
    keyboardKeys[slot] = code;
  } else {
    padButtons[slot] = code >= 301 && code <= 320 ? 16 << (code - 301) : 0;
  }
}

std::int32_t Game_SystemState::GetPadAssignmentCode(std::int32_t slot) const {
  if (slot < 0 || slot > 2) return 0;
  for (std::int32_t code = 301; code <= 315; ++code) {
    if (padButtons[slot] & (16 << (code - 301))) return code;
  }
  return 0;
}

Game_SystemState& LiveSystemState() {
  if (!g_SystemState) g_SystemState = std::make_unique<Game_SystemState>();
  return *g_SystemState;
}

void SystemState_ResetForTests() {
  g_SystemState.reset();
  RunState_ResetForTests();
}

}  // namespace GameRuntime
