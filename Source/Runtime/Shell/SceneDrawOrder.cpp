// The map's draw order: characters sorted into buckets of a few pixels of
// screen y by where their feet stand, yielded front to back with the tile
// rows of the middle pass between them, so that a character is covered by
// the rows below it and covers the rows above it.
#include <algorithm>

#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/Scene.h"

namespace GameRuntime {

namespace {

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// Rows of extra buckets the scene keeps below the screen for tall
// characters and for the draw order's own look-ahead.
constexpr std::int32_t kRowMargin = 2;
constexpr std::int32_t kScanRows = 30;

}  // namespace

std::int32_t Game_MapDrawOrder::PixelsPerBucket(std::int32_t tile) {
  // Eight buckets to a tile row, twelve for 48-pixel tiles.
  const std::int32_t pixels = tile == 48 ? tile / 12 : tile / 8;
  return std::max(pixels, 1);
}

void Game_MapDrawOrder::Build() {
  Game_Map& map = CurrentMap();
  Game_RunState& run = RunState();
  const Game_SystemState& state = LiveSystemState();
  const std::int32_t tile = std::max(MapChipSize(), 1);
  const std::int32_t p = pixelsPerBucket = PixelsPerBucket(tile);
  const std::int32_t viewHeight = g_Shell.windowHeight / Magnification();
  const std::int32_t rows = viewHeight / tile;
  std::int32_t rowLimit = rows + kRowMargin;
  const std::int32_t perRow = tile / p;
  const std::int32_t mapRows = std::max(map.height, 0);
  const std::int32_t zoom = std::max(1, map.zoom.percent);

  std::int32_t total = perRow * (mapRows + 1);
  cursorList = cursorBucket = cursorItem = 0;
  bucketOffset = 0;
  if (state.raisedViewMode == 1) {
    run.mapRowOffset = std::min(run.mapRowOffset, -1);
    bucketOffset = std::max(0, -(run.mapRowOffset * tile / p));
    rowLimit = std::max(rowLimit, viewHeight * 100 / zoom / tile + 200 / zoom);
  }
  if (state.values[kEvTileImageMode] == 1) {
    run.mapRowOffset = std::min(run.mapRowOffset, -1);
    bucketOffset = -(run.mapRowOffset * tile / p);
    rowLimit = viewHeight * 100 / zoom / tile + 200 / zoom;
  }
  if (mapRows <= rows) total += 2 * perRow;

  const std::size_t buckets = static_cast<std::size_t>(std::max(total + bucketOffset + 1, 1));
  for (auto& list : lists) {
    for (auto& bucket : list) bucket.clear();
    list.resize(buckets);
  }

  // The bucket slot of a character, or -1 when it is left out.
  auto slotOf = [&](const Game_Character& character, bool party, bool neverLeftOut) -> std::int32_t {
    std::int32_t k = character.GetBaseScreenY() / p;
    if (party) k = std::max(0, k);
    k %= total;
    const std::int32_t slot = bucketOffset + k;
    if (neverLeftOut) return slot;
    if (slot < 0) return -1;
    if (static_cast<std::int64_t>(k) > (static_cast<std::int64_t>(character.chipHeight) / tile + rowLimit) * perRow)
      return -1;
    return slot;
  };
  auto add = [&](std::int32_t list, std::int32_t slot, std::int32_t code) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= buckets) return;
    lists[list][static_cast<std::size_t>(slot)].push_back(code);
  };

  const std::vector<Game_Event>& events = map.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].passThrough && !events[i].drawOnTop) add(0, slotOf(events[i], false, false), static_cast<std::int32_t>(i));
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!events[i].passThrough && !events[i].drawOnTop) add(1, slotOf(events[i], false, false), static_cast<std::int32_t>(i));
  }
  Game_Player& party = GameParty();
  const std::int32_t partyList = party.drawOnTop ? 2 : party.passThrough ? 0 : 1;
  for (std::int32_t j = 4; j >= 0; --j) {
    const Game_Character* follower = party.Member(j + 1);
    if (follower != nullptr) add(partyList, slotOf(*follower, true, false), kFirstFollowerCode - j);
  }
  add(partyList, slotOf(party, true, true), kLeaderCode);
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].drawOnTop) add(2, slotOf(events[i], false, false), static_cast<std::int32_t>(i));
  }
}

std::int32_t Game_MapDrawOrder::Next(std::int32_t y0) {
  const Game_Map& map = CurrentMap();
  const Game_SystemState& state = LiveSystemState();
  const std::int32_t tile = std::max(MapChipSize(), 1);
  const std::int32_t p = pixelsPerBucket;
  const std::int32_t viewHeight = g_Shell.windowHeight / Magnification();
  std::int32_t scanRows = viewHeight / tile + kScanRows;
  if (state.raisedViewMode == 1) {
    const std::int32_t zoom = std::max(1, map.zoom.percent);
    scanRows = std::max(scanRows, viewHeight * 100 / zoom / tile + 3000 / zoom);
  }
  const std::int32_t limit = scanRows * tile / p;
  const std::int32_t perRow = tile / p;
  const std::int32_t phase = (perRow - (y0 / p) % perRow) % perRow;

  for (;;) {
    const auto& list = lists[cursorList];
    const std::int32_t n = std::min(static_cast<std::int32_t>(list.size()), limit);
    if (cursorBucket >= n) {
      if (cursorList == 2) return kEndCode;
      ++cursorList;
      cursorBucket = cursorItem = 0;
      continue;
    }
    const auto& bucket = list[static_cast<std::size_t>(cursorBucket)];
    if (static_cast<std::int32_t>(bucket.size()) > cursorItem) return bucket[static_cast<std::size_t>(cursorItem++)];

    // The bucket is done; in the middle list a tile row follows every
    // bucket that ends a row of the view.
    const std::int32_t finished = cursorBucket;
    ++cursorBucket;
    cursorItem = 0;
    if (cursorBucket > n || cursorList != 1 || finished % perRow != phase) continue;
    const std::int32_t base = (finished - bucketOffset) / perRow;
    std::int32_t row;
    if (y0 >= 0 && y0 < p) {
      row = base + (y0 - p) / tile - 1;
    } else if (finished < bucketOffset) {
      row = base + y0 / tile - 1;
    } else {
      row = base + (y0 - p) / tile;
    }
    if (map.loopY && map.height > 0) {
      while (row < 0) row += map.height;
    }
    if (row <= -1) row = -2;
    return kRowCodeBase - row;
  }
}

}  // namespace GameRuntime
