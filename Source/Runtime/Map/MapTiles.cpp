// The tile questions of the current map: tile indices, passability of a
// character's step and of a single cell, counters, tags and the chip numbers
// of event commands. Coordinates are half tiles; a character stands on the
// 2 x 2 cells from (hx, hy), and only its lower row (its feet) is tested.
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Shell/ErrorReport.h"

#include <algorithm>

namespace GameRuntime {

namespace {

bool IsOdd(std::int32_t value) { return (value & 1) != 0; }

// The bit of a quarter tile that blocks the quarter of cell (hx, hy): the
// parity of each coordinate says which half of its tile the cell is.
std::int32_t QuarterBit(std::int32_t hx, std::int32_t hy) {
  if (IsOdd(hy)) return IsOdd(hx) ? kTileBlockDown : kTileBlockLeft;
  return IsOdd(hx) ? kTileBlockRight : kTileBlockUp;
}

std::int32_t DirectionBit(std::int32_t dir) {
  switch (dir) {
    case 2: return kTileBlockDown;
    case 4: return kTileBlockLeft;
    case 6: return kTileBlockRight;
    case 8: return kTileBlockUp;
    default: return 0;
  }
}

// Wraps a half-tile coordinate into 0 .. 2 * tiles - 1.
std::int32_t WrapCell(std::int32_t cell, std::int32_t tiles) {
  const std::int64_t span = std::int64_t{2} * tiles;
  return static_cast<std::int32_t>((span + cell % span) % span);
}

}  // namespace

std::int32_t Game_Map::GetTileIndex(std::int32_t hx, std::int32_t hy, std::int32_t layer) const {
  if (layer < 0 || layer > 2 || width <= 0 || height <= 0) return -1;
  const std::size_t column = static_cast<std::size_t>(WrapCell(hx, width) / 2);
  const std::size_t row = static_cast<std::size_t>(WrapCell(hy, height) / 2);
  const auto& cells = mapData.layers[layer];
  if (column >= cells.size() || row >= cells[column].size()) return -1;
  const std::int32_t value = cells[column][row];
  if (value < 0) return -1;
  if (value < MapData::kEmptyCell) return value + 32;
  return value / MapData::kEmptyCell - 1;
}

std::int32_t Game_Map::TopmostIndex(std::int32_t hx, std::int32_t hy, std::int32_t& layer) const {
  std::int32_t index = GetTileIndex(hx, hy, layer);
  while (index == 0 && layer > 0) index = GetTileIndex(hx, hy, --layer);
  return index;
}

bool Game_Map::IsPassable(std::int32_t hx, std::int32_t hy, std::int32_t dir, std::int32_t mode, bool tall) const {
  // A character covers two columns, so the last column it may stand on is
  // one short of the map's edge; a looping axis has no edge.
  if (!loopX && (hx < 0 || hx > 2 * width - 2)) return false;
  if (!loopY && (hy < (tall ? -1 : 0) || hy > 2 * height - 2)) return false;
  const std::int32_t feet = hy + 1;
  const std::int32_t dirBit = DirectionBit(dir);
  for (std::int32_t i = 0; i < 2; ++i) {
    const std::int32_t column = hx + i;
    std::int32_t layer = 2;
    while (true) {
      const std::int32_t index = TopmostIndex(column, feet, layer);
      if (index < 0 || static_cast<std::size_t>(index) >= chipTable.size()) return false;
      const std::int32_t flags = chipTable[static_cast<std::size_t>(index)];
      if (flags & kTileQuarters) {
        if (mode == 2) {
          if (flags & kTileBlockAll) return false;
        } else if (flags & QuarterBit(column, feet)) {
          return false;
        }
      } else {
        // Straddling two tiles, the inner edges between them count.
        if (IsOdd(hx)) {
          if (dir == 6 && i == 0 && (flags & kTileBlockRight)) return false;
          if (dir == 4 && i == 1 && (flags & kTileBlockLeft)) return false;
        }
        if (mode == 1 && (flags & dirBit)) {
          if ((dir == 6 || dir == 4) && i == 0 && !IsOdd(hx)) return false;
          if (dir == 2 && !IsOdd(hy)) return false;
          if (dir == 8 && IsOdd(hy)) return false;
        }
        if (mode == 2 && (flags & dirBit)) return false;
        if ((flags & kTileBlockAll) == kTileBlockAll) return false;
      }
      if (!(flags & kTileSeeBelow) || --layer < 0) break;
    }
  }
  return true;
}

bool Game_Map::IsCellPassable(std::int32_t hx, std::int32_t hy) const {
  if (!loopX && (hx < 0 || hx > 2 * width - 1)) return false;
  if (!loopY && (hy < 0 || hy > 2 * height - 1)) return false;
  std::int32_t layer = 2;
  while (true) {
    const std::int32_t index = TopmostIndex(hx, hy, layer);
    if (index < 0 || static_cast<std::size_t>(index) >= chipTable.size()) return false;
    const std::int32_t flags = chipTable[static_cast<std::size_t>(index)];
    if ((flags & kTileBlockAll) == kTileBlockAll) return false;
    if (!(flags & kTileSeeBelow)) {
      if (flags & kTileQuarters) return !(flags & QuarterBit(hx, hy));
      if (!(flags & kTileSeeBelowCell)) return true;
    }
    if (--layer < 0) return true;
  }
}

bool Game_Map::IsCounterNear(std::int32_t hx, std::int32_t hy) const {
  if (mapId == -1) return false;
  auto isCounter = [this](std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < chipTable.size() &&
           (chipTable[static_cast<std::size_t>(index)] & kTileCounter) != 0;
  };
  if (GameBasicSettings().ByteAt(BasicSettings::kCharacterStep) != 0) {
    for (std::int32_t layer = 2; layer >= 0; --layer) {
      if (isCounter(GetTileIndex(hx, hy, layer))) return true;
    }
    return false;
  }
  // The cell, its neighbours on the row and the three cells under them: a
  // counter in front of a character standing above it.
  static constexpr std::int32_t kOffsets[6][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, 1}};
  for (std::int32_t layer = 2; layer >= 0; --layer) {
    bool allValid = true;
    bool counter = false;
    for (const auto& offset : kOffsets) {
      const std::int32_t index = GetTileIndex(hx + offset[0], hy + offset[1], layer);
      if (index == -1) allValid = false;
      if (isCounter(index)) counter = true;
    }
    if (allValid && counter) return true;
  }
  return false;
}

std::uint8_t Game_Map::GetTileTag(std::int32_t hx, std::int32_t hy) const {
  if (mapId == -1) return 0;
  auto tagOf = [this](std::int32_t index) -> std::uint8_t {
    return index >= 0 && static_cast<std::size_t>(index) < tagTable.size() ? tagTable[static_cast<std::size_t>(index)]
                                                                           : 0;
  };
  for (std::int32_t layer = 2; layer >= 0; --layer) {
    const std::uint8_t left = tagOf(GetTileIndex(hx, hy + 1, layer));
    const std::uint8_t right = tagOf(GetTileIndex(hx + 1, hy + 1, layer));
    if (left != 0 || right != 0) return std::max(left, right);
  }
  return 0;
}

std::int32_t ConvertChipNumber(std::int32_t chip) {
  if (chip >= 0 && chip <= 7) return chip;
  if (chip > 7) return chip + 24;
  if (chip >= -34 && chip <= -11) return -3 - chip;
  ShowErrorReport(true, LocalizeMessage(u"チップ番号変換に失敗しました、開発者に連絡してください"),
                  FormatMessageUtf8(LocalizeMessage(u"変換しようとしたチップ番号 [%d]"), chip), FormatErrorPosition());
  return 0;
}

}  // namespace GameRuntime
