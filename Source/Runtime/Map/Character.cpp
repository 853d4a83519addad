// Construction, graphics, placing and the screen position of a character.
#include "Runtime/Map/Character.h"

#include <algorithm>
#include <cstdlib>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

// Byte settings of the basic settings read here that have no name there.
constexpr std::size_t kChipDirections = 1;  // 8: chip sheets with eight facings
constexpr std::size_t kTallCharacters = 9;  // 1: figures also cover the half row above

bool FivePatternChips() { return GameBasicSettings().ByteAt(BasicSettings::kChipPatterns) == 5; }

// ceil(value / 4) for quarter pixels of either sign.
std::int64_t QuarterToPixelCeil(std::int64_t value) { return value >= 0 ? (value + 3) / 4 : -((-value) / 4); }

// The lowest screen y a figure on a vertically looping map is wrapped to:
// 0, or with the raised view the rows the renderer draws above the map.
std::int64_t LowerWrapBound(std::int32_t tile) {
  if (LiveSystemState().raisedViewMode < 1) return 0;
  return std::min<std::int64_t>(0, static_cast<std::int64_t>(RunState().mapRowOffset + 1) * tile * 4);
}

}  // namespace

Game_Character::Game_Character() {
  // No graphic yet: chip kind 0. Nothing to reload, so the run state is not
  // touched (characters may be built before it).
  graphicFile.clear();
  chipKind = 0;
  direction = 2;
  pageDirection = 2;
  pattern = FivePatternChips() ? 2 : 1;
  eightDirectionChips = GameBasicSettings().ByteAt(kChipDirections) == 8;
  pageOptions.assign(1, 0);
  ApplyChipSettings();
}

void Game_Character::ApplyChipSettings() {
  const BasicSettings& settings = GameBasicSettings();
  tall = settings.ByteAt(kTallCharacters) == 1;
  stepSize = settings.ByteAt(BasicSettings::kCharacterStep) == 1 ? 2 : 1;
  const std::int16_t base = FivePatternChips() ? 2 : 1;
  patternBase = base;
  standPattern = base;
}

void Game_Character::SetGraphicFile(const std::string& name) {
  graphicFile = name;
  // Later matches win, so a name with both "T.png" and "$.png" is a single
  // picture. The search is case-sensitive on purpose: "t.png" is ordinary.
  auto has = [&name](const char* a, const char* b) {
    return name.find(a) != std::string::npos || name.find(b) != std::string::npos;
  };
  chipKind = 0;
  if (has("T.png", "T.PNG")) chipKind = 1;
  if (has("TX.png", "TX.PNG")) chipKind = 2;
  if (has("$.png", "$.PNG")) chipKind = -1;
  RunState().chipReload = 1;
}

void Game_Character::SetOverlayChipFile(const std::string& name, std::int32_t n) {
  n = std::clamp(n, 1, 5);
  if (overlayFiles.size() < static_cast<std::size_t>(n)) overlayFiles.resize(static_cast<std::size_t>(n));
  overlayFiles[static_cast<std::size_t>(n - 1)] = name;
  overlaysChanged = 1;
  while (!overlayFiles.empty() && overlayFiles.back().empty()) overlayFiles.pop_back();
}

void Game_Character::PlaceAt(std::int32_t x, std::int32_t y, std::int32_t unit) {
  const Game_Map& map = CurrentMap();
  const std::int32_t w = map.width;
  const std::int32_t h = map.height;
  if (x / (unit + 1) >= w || y / (unit + 1) >= h) {
    ShowErrorReport(
        true,
        FormatMessageUtf8(
            LocalizeMessage(u"エラー\uFF1Aキャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
            characterId, x, y, map.mapId),
        FormatMessageUtf8(LocalizeMessage(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"), w - 1,
                          h - 1),
        "");
    // The last tile of the map in the unit given, so that half tiles land
    // where the same place given in tiles does.
    x = std::min(x, (w - 1) * (unit + 1));
    y = std::min(y, (h - 1) * (unit + 1));
  }
  // An empty map has no cells to wrap into.
  halfX = w > 0 ? (x % (2 * w)) * (2 - unit) : 0;
  halfY = h > 0 ? (y % (2 * h)) * (2 - unit) : 0;
  subOffsetX = 0;
  subOffsetY = 0;
  directionBeforeEvent = 0;
  preciseX = RestX();
  preciseY = RestY();
}

// A jump of a billion steps on a looping map leaves the cell far outside
// the int32 range of quarter pixels: the resting place is then held at the
// end of that range (where nothing is drawn), not wrapped to a place on the
// map.
std::int32_t Game_Character::RestX() const {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      (std::int64_t{halfX} * MapChipSize() + std::int64_t{subOffsetX} * 2) * 2, INT32_MIN, INT32_MAX));
}
std::int32_t Game_Character::RestY() const {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      (std::int64_t{halfY} * MapChipSize() + std::int64_t{subOffsetY} * 2) * 2, INT32_MIN, INT32_MAX));
}

bool Game_Character::UpdateMovingFlag() {
  moving = preciseX != RestX() || preciseY != RestY();
  return moving;
}

std::int32_t Game_Character::GetScreenX(bool wrap) const {
  const Game_Map& map = CurrentMap();
  const std::int64_t tile = MapChipSize();
  const std::int64_t span = map.width * tile;
  std::int64_t sx = QuarterToPixelCeil(static_cast<std::int64_t>(preciseX) - map.scrollX) + tile / 2;
  if (map.loopX && span > 0) {
    if (wrap) {
      while (sx < 0) sx += span;
    }
    const std::int64_t screen = MapViewWidth();
    const std::int64_t margin = (span - screen) / 2;
    if (sx > screen + std::max<std::int64_t>(margin, 0)) sx -= span;
  }
  return static_cast<std::int32_t>(sx + shakeOffsetX);
}

std::int32_t Game_Character::GetScreenY(bool wrap) const {
  const Game_Map& map = CurrentMap();
  const std::int64_t tile = MapChipSize();
  const std::int64_t span = map.height * tile;
  const std::int64_t fromTop = std::abs(static_cast<std::int64_t>(jumpRemaining) - jumpHalf);
  const std::int64_t jump =
      (fromTop * fromTop - static_cast<std::int64_t>(jumpHalf) * jumpHalf) * 3 / std::max<std::int64_t>(1, 160 / tile);
  std::int64_t sy = jump + QuarterToPixelCeil(static_cast<std::int64_t>(preciseY) - map.scrollY) - lift + tile;
  if (map.loopY && span > 0) {
    const std::int64_t lb = LowerWrapBound(static_cast<std::int32_t>(tile));
    if (wrap) {
      while (sy < lb) sy += span;
    }
    if (sy > span) sy -= span;
    if (sy <= lb) sy += span;
  }
  return static_cast<std::int32_t>(sy + shakeOffsetY);
}

std::int32_t Game_Character::GetBaseScreenY() const {
  const Game_Map& map = CurrentMap();
  const std::int64_t tile = MapChipSize();
  const std::int64_t span = map.height * tile;
  std::int64_t sy = QuarterToPixelCeil(static_cast<std::int64_t>(preciseY) - map.scrollY) + tile;
  if (map.loopY && span > 0) {
    const std::int64_t lb = LowerWrapBound(static_cast<std::int32_t>(tile));
    while (sy < lb) sy += span;
    const std::int64_t scrolled = ScrollPixel(map.scrollY);
    if (sy > span - scrolled) sy -= span;
    if (sy <= lb) sy += span;
    if (sy > span) sy -= span;
  }
  return static_cast<std::int32_t>(sy + shakeOffsetY);
}

}  // namespace GameRuntime
