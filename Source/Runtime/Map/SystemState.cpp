#include "Runtime/Map/SystemState.h"

#include <memory>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/InputCodes.h"

namespace GameRuntime {

namespace {
std::unique_ptr<Game_SystemState> g_SystemState;
Game_RunState g_RunState;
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
  const bool accepted = keyboard ? KeyIndexOfCode(code) >= 0 : code > kPadCodeBase && code <= kPadCodeStored;
  if (!accepted) {
    if (g_Shell.testPlay != 0) {
      ShowErrorReport(true,
                      LocalizeMessage(keyboard ? u"ERROR:キー設定(キーボード)で範囲外(100\uFF5E355外)の値を与えました"
                                               : u"ERROR:キー設定(パッド)で範囲外(301\uFF5E314外)の値を与えました"),
                      "", "");
    }
    return;
  }
  if (slot < 0 || slot > 2) return;
  // No two slots hold the same key: a slot that already holds the new value
  // takes this slot's old one.
  std::int32_t* slots = keyboard ? keyboardKeys : padButtons;
  const std::int32_t value = keyboard ? code : PadCodeBit(code);
  const std::int32_t old = slots[slot];
  if (old == value) return;
  for (std::int32_t other = 0; other < 3; ++other) {
    if (other != slot && slots[other] == value) slots[other] = old;
  }
  slots[slot] = value;
}

std::int32_t Game_SystemState::GetPadAssignmentCode(std::int32_t slot, bool keyboard) const {
  if (slot < 0 || slot > 2) return 0;
  if (keyboard) return keyboardKeys[slot];
  for (std::int32_t code = kPadCodeBase + 1; code <= kPadCodeLast; ++code) {
    if (padButtons[slot] == PadCodeBit(code)) return code;
  }
  return 0;
}

Game_SystemState& LiveSystemState() {
  if (!g_SystemState) g_SystemState = std::make_unique<Game_SystemState>();
  return *g_SystemState;
}

Game_RunState& RunState() { return g_RunState; }

void SystemState_ResetForTests() {
  g_SystemState.reset();
  g_RunState = Game_RunState();
}

}  // namespace GameRuntime
