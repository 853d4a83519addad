// The map tile placement command (code 242). It writes one tile into every
// cell of a rectangle of one layer and then reshapes the autotiles on the
// rectangle's border and in the ring of cells around it, the only cells
// whose neighbourhood changed. Cells strictly inside the rectangle are
// surrounded by the same tile and keep the fully joined shape they were
// written with.
//
// An autotile cell holds (slot + 1) * 100000 plus four shape digits, one per
// quarter. Slot 0 stands for the empty cell and is never reshaped.
#include <algorithm>
#include <cstdint>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/MapData.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kAutotileSlots = 32;
// Every quarter joined on all sides.
constexpr std::int32_t kJoinedShape = 4444;
// The first cell value that the shape pass reshapes (autotile slot 1).
constexpr std::int32_t kFirstReshapedValue = 2 * MapData::kEmptyCell;

// One quarter from its vertical, horizontal and diagonal neighbours.
std::int32_t QuarterShape(bool vertical, bool horizontal, bool diagonal) {
  if (!vertical) return horizontal ? 2 : 0;
  if (!horizontal) return 1;
  return diagonal ? 4 : 3;
}

// The cell at (x, y) of a layer, or null where the map's layer data does not
// reach (a damaged map may hold fewer cells than its header says).
std::int32_t* CellAt(Game_Map& map, std::int32_t layer, std::int32_t x, std::int32_t y) {
  auto& columns = map.mapData.layers[layer];
  if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= columns.size()) return nullptr;
  auto& column = columns[static_cast<std::size_t>(x)];
  if (static_cast<std::size_t>(y) >= column.size()) return nullptr;
  return &column[static_cast<std::size_t>(y)];
}

}  // namespace

std::int32_t ComputeAutotileShape(const bool same[9]) {
  enum { kUpLeft, kUp, kUpRight, kLeft, kCentre, kRight, kDownLeft, kDown, kDownRight };
  return QuarterShape(same[kUp], same[kLeft], same[kUpLeft]) * 1000 +
         QuarterShape(same[kUp], same[kRight], same[kUpRight]) * 100 +
         QuarterShape(same[kDown], same[kLeft], same[kDownLeft]) * 10 +
         QuarterShape(same[kDown], same[kRight], same[kDownRight]);
}

std::int32_t Game_Interpreter::ReadChipNumber(std::int32_t argument) {
  std::int32_t chip = GetIntValue(argument);
  if (argument < 1000000) {
    chip = ConvertChipNumber(chip);
  } else if (GameBasicSettings().CompatibilityVersion() < 230 || GameBasicSettings().utf8Flag == 0) {
    // Older data counted the autotiles into chip numbers read from
    // variables differently: 16 slots further on from chip 16.
    if (chip >= 16) chip += 16;
  }
  return chip;
}

bool Game_Interpreter::CommandSetMapTiles() {
  const EventCommand& command = *currentCommand;
  const std::int32_t layer = GetIntValue(command.Arg(1)) - 1;
  const std::int32_t x = GetIntValue(command.Arg(2));
  const std::int32_t y = GetIntValue(command.Arg(3));
  std::int32_t width = GetIntValue(command.Arg(4));
  std::int32_t height = GetIntValue(command.Arg(5));
  const std::int32_t tile = ReadChipNumber(command.Arg(6));

  Game_Map& map = CurrentMap();
  if (layer < 0 || layer > 2 || tile < 0 || static_cast<std::size_t>(tile) >= map.chipTable.size()) return true;
  if (x < 0 || x >= map.width || y < 0 || y >= map.height) return true;
  width = std::min(width, map.width - x);
  height = std::min(height, map.height - y);

  const std::int32_t value = tile < kAutotileSlots ? (tile + 1) * MapData::kEmptyCell + kJoinedShape : tile - 32;
  for (std::int32_t cx = x; cx < x + width; ++cx) {
    for (std::int32_t cy = y; cy < y + height; ++cy) {
      if (std::int32_t* cell = CellAt(map, layer, cx, cy)) *cell = value;
    }
  }

  // Border cells and the ring outside them. A neighbour beyond the edge of
  // an axis that loops is the cell on the far side, as the map is drawn
  // there, and the ring runs on across that edge; beyond the edge of an
  // axis that does not loop a neighbour is taken to match, which keeps
  // autotiles along the edge open towards it.
  const auto wrap = [](std::int32_t v, std::int32_t size) { return ((v % size) + size) % size; };
  const std::int32_t left = map.loopX ? x - 1 : std::max(x - 1, 0);
  const std::int32_t right = map.loopX ? x + width : std::min(x + width, map.width - 1);
  const std::int32_t top = map.loopY ? y - 1 : std::max(y - 1, 0);
  const std::int32_t bottom = map.loopY ? y + height : std::min(y + height, map.height - 1);
  for (std::int32_t rx = left; rx <= right; ++rx) {
    for (std::int32_t ry = top; ry <= bottom; ++ry) {
      if (rx > x && rx < x + width - 1 && ry > y && ry < y + height - 1) continue;
      const std::int32_t cx = map.loopX ? wrap(rx, map.width) : rx;
      const std::int32_t cy = map.loopY ? wrap(ry, map.height) : ry;
      std::int32_t* cell = CellAt(map, layer, cx, cy);
      if (cell == nullptr || *cell < kFirstReshapedValue) continue;
      const std::int32_t slot = *cell / MapData::kEmptyCell;
      bool same[9];
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          const std::int32_t nx = map.loopX ? wrap(cx + dx, map.width) : cx + dx;
          const std::int32_t ny = map.loopY ? wrap(cy + dy, map.height) : cy + dy;
          const std::int32_t* neighbour = CellAt(map, layer, nx, ny);
          const bool offMap = nx < 0 || nx >= map.width || ny < 0 || ny >= map.height;
          same[(dy + 1) * 3 + dx + 1] = offMap || (neighbour != nullptr && *neighbour / MapData::kEmptyCell == slot);
        }
      }
      *cell = slot * MapData::kEmptyCell + ComputeAutotileShape(same);
    }
  }

  // Layers drawn once into a cache must be drawn anew.
  if (LiveSystemState().values[kEvTileImageMode] == 1) map.redraw = 1;
  return true;
}

}  // namespace GameRuntime
