#include "Runtime/Map/MapRenderer.h"

#include <algorithm>

#include "Runtime/Map/GameMap.h"

namespace GameRuntime {

std::int32_t Game_MapRenderer::GetQuarterTile(std::int32_t kind, std::int32_t value, std::int32_t hx, std::int32_t hy,
                                              std::int32_t layer, bool detail) const {
  if (kind == 5) return value;
  if (kind < 0 || kind > 4) return kind;
  const Game_Map& map = CurrentMap();
  // The cell as stored, not wrapped into the map.
  if (layer < 0 || layer > 2 || hx < 0 || hy < 0) return -1;
  const auto& cells = map.mapData.layers[layer];
  const std::size_t column = static_cast<std::size_t>(hx / 2);
  const std::size_t row = static_cast<std::size_t>(hy / 2);
  if (column >= cells.size() || row >= cells[column].size()) return -1;
  const std::int32_t cell = cells[column][row];

  // Quarters are numbered row by row from the top left; the four low
  // decimal digits of the cell hold their shapes in that order.
  const std::int32_t quarter = (hx & 1) + 2 * (hy & 1);
  static constexpr std::int32_t kDigitPlaces[4] = {1000, 100, 10, 1};
  const std::int32_t shape = cell / kDigitPlaces[quarter] % 10;
  // Frames of the cell's autotile; a cell without one has none.
  const std::int32_t slot = cell / MapData::kEmptyCell - 2;
  const std::int32_t frames =
      slot >= 0 && static_cast<std::size_t>(slot) < kAutotileCount ? autotileFrames[static_cast<std::size_t>(slot)] : 0;

  switch (kind) {
    case 0: return detail ? shape + 1 : cell % 10000 + 1111;
    case 1: return animationFrame % std::max(frames, 1) + 1;
    case 2: return frames;
    case 3: {
      if (!detail || frames <= 0) return -1;
      const std::int32_t shapeRow = 2 * shape + (quarter >= 2 ? 1 : 0);
      return ((shapeRow * frames) + animationFrame % frames) * 2 + (quarter & 1) + 1;
    }
    default: return frames * 20;
  }
}

}  // namespace GameRuntime
