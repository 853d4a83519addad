// The image-list tile mode of the map renderer: a chip value v names image
// v + 33 of the system state's image list, an autotile value v image
// v / 100000; each image is drawn at the cell's corner plus its own offset
// and at its own size, animated by its own frame count and duration. The
// visible window follows the zoom, so a zoomed-out view shows more cells.
#include <algorithm>
#include <span>

#include "DxGraphics.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

namespace {

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// The most columns or rows the window spans, and half of it.
constexpr std::int32_t kMaxSpan = 149;
constexpr std::int32_t kHalfSpan = 75;
constexpr std::int32_t kEmptyListValue = 104444;

std::int32_t Wrap(std::int64_t value, std::int32_t count) {
  return static_cast<std::int32_t>(((value % count) + count) % count);
}

std::int32_t At(const std::vector<std::int32_t>& list, std::size_t i) { return i < list.size() ? list[i] : 0; }

// First and last screen cell of one axis of the window. `lead` moves the
// first one further back (rows keep ten more above for tall images).
void WindowSpan(std::int32_t zoom, std::int32_t centre, std::int32_t screen, std::int32_t chip, std::int32_t lead,
                std::int32_t& first, std::int32_t& last) {
  const std::int32_t z = std::min(zoom, 100);
  const std::int32_t a = 100 / z;
  const std::int32_t b = 300 / z;
  first = static_cast<std::int32_t>(static_cast<std::int64_t>(zoom - 100) * centre / chip / zoom) - a - lead;
  last = static_cast<std::int32_t>((static_cast<std::int64_t>(screen - centre) * 100 / zoom + centre) / chip) + b;
  if (screen - static_cast<std::int64_t>(chip) * zoom * last / 100 + 32 > 0) last += 1 + a;
  if (last - first > kMaxSpan) {
    const std::int32_t middle = first + (last - first) / 2;
    first = middle - kHalfSpan;
    last = middle + kHalfSpan;
  }
  last = std::min(last, first + kMaxSpan);
}

}  // namespace

void Game_MapRenderer::DrawTilePass(std::int8_t pass, std::int32_t row) {
  Game_Map& map = CurrentMap();
  Game_SystemState& state = LiveSystemState();
  const std::int32_t chip = MapChipSize();
  const std::int32_t zoom = map.zoom.percent;
  // A zoom of 0 or less shows nothing (and would divide by it below).
  if (map.width <= 0 || map.height <= 0 || chip <= 0 || zoom <= 0) return;
  const std::size_t tableSize = static_cast<std::size_t>(kProgressSide * kProgressSide);
  if (pass == 0) {
    scrollX -= map.shakeOffsetX;
    scrollY -= map.shakeOffsetY;
    listProgress.assign(tableSize, -1);
  } else if (listProgress.size() != tableSize) {
    listProgress.assign(tableSize, -1);
  }
  animationFrame = map.frameCounter / 20;
  GameLib::SetBlendModeAndParam(0, 255);

  std::int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  WindowSpan(zoom, map.zoom.centerX, MapViewWidth(), chip, 0, firstColumn, lastColumn);
  WindowSpan(zoom, map.zoom.centerY, MapViewHeight(), chip, 10, firstRow, lastRow);
  const std::int32_t columnOffset = std::max(1, -firstColumn);
  const std::int32_t rowOffset = std::max(2, -firstRow);
  auto index = [&](std::int32_t c, std::int32_t r) -> std::int32_t {
    const std::int32_t pc = c + columnOffset, pr = r + rowOffset;
    if (pc < 0 || pc >= kProgressSide || pr < 0 || pr >= kProgressSide) return -1;
    return pr * kProgressSide + pc;
  };

  const std::int32_t sx = scrollX;
  const std::int32_t sy = scrollY;
  // The map cell of a screen cell, or false outside a map that does not
  // loop.
  auto mapCell = [&](std::int32_t c, std::int32_t r, std::int32_t& mc, std::int32_t& mr) {
    const std::int64_t x = std::int64_t{sx / chip} + c;
    const std::int64_t y = std::int64_t{sy / chip} + r;
    if (!map.loopX && (x < 0 || x >= map.width)) return false;
    if (!map.loopY && (y < 0 || y >= map.height)) return false;
    mc = Wrap(x, map.width);
    mr = Wrap(y, map.height);
    return true;
  };
  auto value = [&map](std::int32_t layer, std::int32_t mc, std::int32_t mr) -> std::int32_t {
    const auto& columns = map.mapData.layers[layer];
    if (static_cast<std::size_t>(mc) >= columns.size()) return MapData::kEmptyCell;
    const auto& cells = columns[static_cast<std::size_t>(mc)];
    return static_cast<std::size_t>(mr) < cells.size() ? cells[static_cast<std::size_t>(mr)] : MapData::kEmptyCell;
  };

  // Each pass 0 links every visible cell to the next column of its row
  // that holds anything, so the passes step over empty stretches.
  if (pass == 0 || listRowSkips.size() != tableSize) {
    listRowSkips.assign(tableSize, lastColumn + 1);
    for (std::int32_t r = firstRow; r <= lastRow; ++r) {
      std::int32_t next = lastColumn + 1;
      for (std::int32_t c = lastColumn; c >= firstColumn - 1; --c) {
        const std::int32_t at = index(c, r);
        if (at >= 0) listRowSkips[static_cast<std::size_t>(at)] = next;
        std::int32_t mc = 0, mr = 0;
        if (c < firstColumn || !mapCell(c, r, mc, mr)) continue;
        for (std::int32_t layer = 0; layer < 3; ++layer) {
          if (value(layer, mc, mr) / MapData::kEmptyCell != 1) {
            next = c;
            break;
          }
        }
      }
    }
  }

  if (pass == 1) {
    const std::int32_t screenRow = row - sy / chip;
    if (screenRow < firstRow || screenRow > lastRow) return;
    firstRow = lastRow = screenRow;
  }

  const std::size_t images = listImages.size();
  const std::int32_t m = Magnification();
  const bool plain = m == 1 && zoom == 100;
  for (std::int32_t r = firstRow; r <= lastRow; ++r) {
    // The link in front of the first column gives the first one to draw.
    const std::int32_t before = index(firstColumn - 1, r);
    std::int32_t c = before >= 0 ? listRowSkips[static_cast<std::size_t>(before)] : firstColumn;
    while (c <= lastColumn) {
      const std::int32_t at = index(c, r);
      if (at < 0) break;
      const std::int32_t following = listRowSkips[static_cast<std::size_t>(at)];
      std::int32_t mc = 0, mr = 0;
      if (mapCell(c, r, mc, mr)) {
        std::int32_t& progress = listProgress[static_cast<std::size_t>(at)];
        const std::int32_t x = c * chip - sx % chip;
        const std::int32_t y = r * chip - sy % chip;
        for (std::int32_t layer = progress + 1; layer <= 2; ++layer) {
          const std::int32_t v = value(layer, mc, mr);
          if (v == MapData::kEmptyCell || v == kEmptyListValue) continue;
          const std::int32_t image = v < MapData::kEmptyCell ? v + kChipImageListOffset : v / MapData::kEmptyCell;
          if (image < 0 || static_cast<std::size_t>(image) >= images) continue;
          const std::size_t i = static_cast<std::size_t>(image);
          // The cache's handles: the whole image, then the frames.
          const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(listImages[i]);
          if (handles == nullptr || handles->empty() || (*handles)[0] == 0) continue;
          const std::size_t orderIndex = i + 1;
          if (orderIndex < drawOrder.size() && drawOrder[orderIndex] > pass) break;
          const std::span<const std::int32_t> frames(handles->data() + 1, handles->size() - 1);
          const std::int32_t duration = std::max(1, At(state.mapDrawSettings[kImageListDurations], i));
          const std::int32_t count = std::max(1, At(state.mapDrawSettings[kImageListFrames], i));
          const std::size_t frame = static_cast<std::size_t>(map.frameCounter / duration % count);
          if (frame >= frames.size()) continue;
          progress = layer;
          const std::int32_t offsetX = At(state.mapDrawSettings[kImageListOffsetsX], i);
          const std::int32_t offsetY = At(state.mapDrawSettings[kImageListOffsetsY], i);
          const std::int32_t size = At(state.mapDrawSettings[kImageListSizes], i);
          const std::int32_t w = size / 10000, h = size % 10000;
          if (plain) {
            if (drawObserver) drawObserver(frames[frame], x + offsetX, y + offsetY, x + offsetX + w, y + offsetY + h);
            GameLib::DrawGraphAt(x + offsetX, y + offsetY, frames[frame], 1);
            continue;
          }
          const double x1 = Zoomed(static_cast<double>(x) * m + offsetX, map.zoom.centerX);
          const double y1 = Zoomed(static_cast<double>(y) * m + offsetY, map.zoom.centerY);
          const double x2 = Zoomed(static_cast<double>(x + w) * m + offsetX, map.zoom.centerX);
          const double y2 = Zoomed(static_cast<double>(y + h) * m + offsetY, map.zoom.centerY);
          if (drawObserver) drawObserver(frames[frame], x1, y1, x2, y2);
          GameLib::DrawGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                       static_cast<float>(y2), frames[frame], 1);
        }
      }
      c = std::max(following, c + 1);
    }
  }
}

}  // namespace GameRuntime
