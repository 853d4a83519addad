#include "Runtime/Map/GameMap.h"

#include <cstdlib>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {
Game_Map g_Map;
Game_Party g_Party;
}  // namespace

void Game_Character::MovePrecise(std::int32_t dx, std::int32_t dy) {
  preciseX += dx;
  preciseY += dy;
  precisePosX += dx;
  precisePosY += dy;
}

void Game_Character::SetGraphicFile(const std::string& name) {
  graphicFile = name;
  chipReloadPending = true;
}

bool Game_Character::UpdateMovingFlag(std::int32_t tileSize) {
  // The tile position in precise units is half tiles × tile × 2; the offset
  // inside the tile counts four precise units per step.
  const std::int64_t tileX = static_cast<std::int64_t>(x) * tileSize * 2;
  const std::int64_t tileY = static_cast<std::int64_t>(y) * tileSize * 2;
  moving = precisePosX - static_cast<std::int64_t>(preciseX) * 4 != tileX ||
           precisePosY - static_cast<std::int64_t>(preciseY) * 4 != tileY;
  return moving;
}

void Game_Event::RefreshPage(std::int32_t) { ++refreshCount; }

void Game_Event::FaceTowardPlayer() {
  if (directionFixed) return;
  const Game_Character& leader = GameParty().leader;
  const std::int32_t dx = leader.x - x;
  const std::int32_t dy = leader.y - y;
  if (dx == 0 && dy == 0) return;
  if (std::abs(dx) > std::abs(dy)) {
    direction = dx > 0 ? 6 : 4;
  } else {
    direction = dy > 0 ? 2 : 8;
  }
}

void Game_Map::RefreshEventPages() {
  pageRefresh = 0;
  for (Game_Event& event : events) event.RefreshPage(0);
  for (ParallelCommonRunner& runner : runners) UpdateParallelCommonEvent(runner);
}

void Game_Map::Update() {
  InterpreterStepCount = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (StateReplacedFlag) return;
    Game_Event& event = events[i];
    if (event.interpreters.empty() || event.eraseCounter != -1) continue;
    Game_Interpreter& interpreter = event.interpreters.front();
    if (interpreter.IsIdle()) interpreter.StartList(&event.activeCommands, event.id, -1);
    interpreter.Run();
  }
}

Game_Event* Game_Map::FindEvent(std::int32_t eventId) {
  for (Game_Event& event : events) {
    if (event.id == eventId) return &event;
  }
  return nullptr;
}

Game_Character* Game_Party::Member(std::int32_t member) {
  if (member == 0) return &leader;
  if (member < 0 || static_cast<std::size_t>(member) > followers.size()) return nullptr;
  return &followers[static_cast<std::size_t>(member) - 1];
}

std::int32_t ConvertChipNumber(std::int32_t chip) {
  if (chip >= 0 && chip <= 7) return chip;
  if (chip > 7) return chip + 24;
  if (chip >= -34 && chip <= -11) return -3 - chip;
  ShowErrorReport(true, LocalizeMessage(u"チップ番号変換に失敗しました、開発者に連絡してください"),
                  FormatMessageUtf8(LocalizeMessage(u"変換しようとしたチップ番号 [%d]"), chip), FormatErrorPosition());
  return 0;
}

Game_Map& CurrentMap() { return g_Map; }
Game_Party& GameParty() { return g_Party; }

void GameMap_ResetForTests() {
  g_Map = Game_Map();
  g_Party = Game_Party();
}

}  // namespace GameRuntime
