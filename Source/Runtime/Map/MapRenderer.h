// The map renderer draws the current map's three tile layers from the base
// tileset and the animated autotiles, over the part of the map the view
// shows, scrolled, shaken, magnified and zoomed.
//
// Characters must be able to appear between tile layers, so a frame is
// drawn in three passes: pass 0 once (what lies under every figure), pass
// 1 once for each map row, between the figures of that row, and pass 2
// once (what covers every figure). Each tile index has a draw order 0-2 from
// its flag word: a tile of order k waits for pass k. Per visible cell the
// renderer remembers the highest layer drawn this frame, so a later pass
// picks the cell up where an earlier one stopped.
//
// Images come from the graphic cache: the base tileset is cut into chip x
// chip pieces (8 to a row), an autotile into half-chip pieces, one chip
// column per animation frame and one chip row per quarter shape (0-4).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Data/MapData.h"

namespace GameRuntime {

class Game_MapRenderer {
 public:
  static constexpr std::size_t kAutotileCount = 31;
  // The per-cell tables cover 200 x 200 visible cells.
  static constexpr std::int32_t kProgressSide = 200;
  // Where the image list's columns live among the system state's
  // map-drawing settings (the file names have their own list).
  static constexpr std::size_t kImageListOffsetsX = 1;
  static constexpr std::size_t kImageListOffsetsY = 2;
  static constexpr std::size_t kImageListSizes = 3;
  static constexpr std::size_t kImageListFrames = 4;
  static constexpr std::size_t kImageListDurations = 5;
  // In the image-list mode a base chip value v draws entry v + this, an
  // autotile value its slot number; so no cell selects an entry past the
  // last one here.
  static constexpr std::int32_t kChipImageListOffset = 33;
  static constexpr std::int32_t kLastImageListEntry = MapData::kEmptyCell - 1 + kChipImageListOffset;
  // Tile values from here on name no autotile slot: slot 30 is the last.
  static constexpr std::int32_t kFirstInvalidTileValue = 3300000;

  // Empty names and images, draw order sized to the map's flag words, then
  // the current map's tileset loaded.
  Game_MapRenderer();

  // Loads the images, then sizes the draw order to the map's flag words
  // (never shrinking it) and derives each tile's order from its word.
  void LoadTileset();
  // Loads the base tileset and the autotiles the current map names.
  void LoadTilesetImages();
  // Draws pass 0, 1 or 2; `row` is the map row that pass 1 draws.
  void DrawLayers(std::int8_t pass, std::int32_t row);
  // The same in the image-list tile mode, where every tile index names an
  // image of the system state's image list, drawn at its own size and
  // offset and animated by its own frame count and duration.
  void DrawTilePass(std::int8_t pass, std::int32_t row);

  // A question of the variable command about cell (hx, hy) of `layer`:
  // kind 0 gives the four shape digits each raised by one (one digit, the
  // cell's own quarter, with `detail`); 1 the animation frame the autotile
  // now shows, counted from 1; 2 how many frames it has; 3 (with `detail`
  // only, else -1) the 1-based number of the half-chip piece drawn in the
  // cell's quarter; 4 the length of one animation round in map frames; 5
  // hands back `value`; other kinds are returned unchanged. Kinds 0-4 give
  // -1 off the map or off layers 0-2, and kind 3 gives -1 for a cell whose
  // autotile has no frames.
  std::int32_t GetQuarterTile(std::int32_t kind, std::int32_t value, std::int32_t hx, std::int32_t hy,
                              std::int32_t layer, bool detail) const;

  std::string baseTilesetName;
  std::array<std::string, kAutotileCount> autotileNames;
  // Graphic-cache entries; -1 none.
  std::int32_t baseImage = -1;
  std::array<std::int32_t, kAutotileCount> autotileImages;
  // Frames of each autotile slot (image width / chip size); 0 not loaded.
  std::array<std::int32_t, kAutotileCount> autotileFrames{};
  std::array<bool, kAutotileCount> autotileLoaded{};
  // Per tile index: the pass (0-2) from which the tile is drawn.
  std::vector<std::uint8_t> drawOrder;
  // The map's frame counter / 20, set by every drawing pass.
  std::int32_t animationFrame = 0;
  // Per visible cell the highest layer drawn this frame (-1 none); row
  // r + 2 and column c + 1 hold screen cell (c, r).
  std::vector<std::int32_t> layerProgress;
  // The view's top-left corner in pixels. The frame sets it from the map's
  // scroll; pass 0 takes the shake off it in place, so that the later
  // passes of the frame draw at the same place.
  std::int32_t scrollX = 0;
  std::int32_t scrollY = 0;

  // The image-list tile mode: per image its graphic cache entry (-1 none),
  // whose handles are the whole image and then its frames, looked up at
  // each draw so that a reload of the cache's graphs is seen at once; a
  // per-cell progress table of its own, and per visible cell the next
  // column of its row that holds anything.
  std::vector<std::int32_t> listImages;
  std::vector<std::int32_t> listProgress;
  std::vector<std::int32_t> listRowSkips;

  // Called with (handle, x1, y1, x2, y2) for every piece drawn, when set;
  // lets tests and debug tools see what the passes drew.
  std::function<void(std::int32_t handle, double x1, double y1, double x2, double y2)> drawObserver;

 private:
  // The visible window: screen rows and columns -1 .. count - 1.
  void ComputeWindow();
  void LoadImageList();
  // Moves a point of the magnified screen by the zoom about its centre.
  static double Zoomed(double scaled, std::int32_t centre);
  // Draws one piece into the cell-relative rectangle, magnified and zoomed.
  void DrawPiece(std::int32_t handle, std::int32_t x, std::int32_t y, std::int32_t size) const;
  // Draws what is left of one cell's layers up to this pass.
  void DrawCell(std::int8_t pass, std::int32_t& progress, std::int32_t mapColumn, std::int32_t mapRow,
                std::int32_t x, std::int32_t y, std::int32_t screenColumn, std::int32_t screenRow);

  std::int32_t windowRows = 0;
  std::int32_t windowColumns = 0;
};

// The run-state marker that says whether the renderer's visible window is
// current; the scene sets it to the no-value marker before each frame's
// first pass.
std::int32_t& MapRendererWindowMarker();

}  // namespace GameRuntime
