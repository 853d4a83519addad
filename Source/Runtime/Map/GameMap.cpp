#include "Runtime/Map/GameMap.h"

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

Game_Map& CurrentMap() { return g_Map; }
Game_Party& GameParty() { return g_Party; }

void GameMap_ResetForTests() {
  g_Map = Game_Map();
  g_Party = Game_Party();
}

}  // namespace GameRuntime
