/*
 * Draws the visible part of the map's three tile layers in passes, so that other things can be
 * drawn between tiles of different draw order. Loading cuts the base tileset and the autotiles
 * into pieces held in the graphic cache, and turns the map's flag words into draw orders. Pass 0
 * has to come first: it settles the scroll, takes the shake off it and clears the table that
 * records, per window cell, the last layer drawn. Later passes go on from that table; pass 1 draws
 * a single row, the others the whole window. When the system state selects image list mode, a
 * separate list of images is loaded and drawn instead.
 */
#include "Runtime/Map/MapRenderer.h"

#include <algorithm>

#include "DxGraphics.h"
#include "DxMask.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

// A base tileset image is this many chips wide; an autotile needs one chip
// row per quarter shape.
constexpr std::int32_t kTilesetColumns = 8;
constexpr std::int32_t kAutotileShapeRows = 5;
// Tile indices 0-31 belong to the empty cell and the autotiles; the chips
// of the base tileset follow.
constexpr std::int32_t kFirstChipIndex = 32;
// Frame counter ticks per animation step: at tick 45 the step is 45 / 20 = 2, which an autotile of
// three frames shows as its last frame.
constexpr std::int32_t kAnimationFrameLength = 20;

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// The result is the first pass in which a chip may be drawn. When both flags are set,
// kTileSeeBelowCell wins because it is tested first.
std::uint8_t DrawOrderOf(std::int32_t flags) {
  if ((flags & kTileSeeBelowCell) != 0) return 2;
  if ((flags & kTileMiddlePass) != 0) return 1;
  return 0;
}

// Wraps a coordinate into 0 .. count - 1.
std::int32_t Wrap(std::int64_t value, std::int32_t count) {
  // The remainder of a negative number is negative or zero in C++, hence the second step: -1 in a
  // map of 20 gives -1, then 19. The count must not be 0; DrawLayers leaves early for a map
  // without width or height.
  return static_cast<std::int32_t>(((value % count) + count) % count);
}

void ReportTilesetProblem(const std::string& first) {
  ShowErrorReport(true, first, LocalizeMessage(u"このままでは強制終了の可能性があります。"),
                  LocalizeMessage(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
}

}  // namespace

// Kept in the run state rather than in the renderer. ComputeWindow stores the row count here, and
// DrawLayers measures the window again when it finds kNoLayerValue.
std::int32_t& MapRendererWindowMarker() { return RunState().layerMarkers[0]; }

// The images start as -1 because in image list mode LoadTilesetImages returns before it touches
// the autotile slots.
Game_MapRenderer::Game_MapRenderer() {
  autotileImages.fill(-1);
  drawOrder.assign(CurrentMap().chipTable.size(), 0);
  LoadTileset();
}

// The images have to be loaded first, since that can lengthen the map's flag table, which is then
// read here in full. The draw order table grows with it but is not shortened.
void Game_MapRenderer::LoadTileset() {
  LoadTilesetImages();
  const std::vector<std::int32_t>& flags = CurrentMap().chipTable;
  if (drawOrder.size() < flags.size()) drawOrder.resize(flags.size(), 0);
  for (std::size_t i = 0; i < flags.size(); ++i) drawOrder[i] = DrawOrderOf(flags[i]);
}

void Game_MapRenderer::LoadTilesetImages() {
  if (LiveSystemState().values[kEvTileImageMode] == 1) {
    LoadImageList();
    return;
  }
  Game_Map& map = CurrentMap();
  const std::int32_t chip = MapChipSize();
  // DrawLayers compares this name with the map's to notice a change of tileset. It is taken before
  // the load, so an image that fails to load is not tried again at each draw.
  baseTilesetName = map.tileset.imageFiles[0];
  for (std::size_t i = 0; i < kAutotileCount; ++i) autotileNames[i] = map.tileset.imageFiles[i + 1];

  baseImage = -1;
  if (!baseTilesetName.empty() && LoadGraphic(baseTilesetName, chip, chip, 1)) {
    baseImage = GraphicCacheEntryOf(baseTilesetName);
    int width = 0, height = 0;
    if (const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(baseImage); handles != nullptr && !handles->empty())
      CurrentTextGraphics().GetGraphSize((*handles)[0], &width, &height);
    // With 32-pixel chips the image must be 256 pixels wide. A wrong width is only reported: the
    // image stays in use, and its chips are then numbered by the columns it really has.
    if (width != kTilesetColumns * chip) {
      ReportTilesetProblem(FormatMessageUtf8(
          LocalizeMessage(u"基本タイルセットの横サイズが%dピクセルになっていません\uFF01 => 横%dピクセル"),
          kTilesetColumns * chip, width));
    }
    // Every chip of the image gets a flag word, so that a chip past the
    // tileset's own table still has one (0) to be read.
    const std::size_t words = static_cast<std::size_t>(std::max(0, height / chip) * kTilesetColumns + kFirstChipIndex);
    // An image 320 pixels high with 32-pixel chips has 10 rows, so 10 * 8 + 32 = 112 words are
    // needed. A table that is already longer keeps its length.
    if (map.chipTable.size() < words) map.chipTable.resize(words, 0);
  }

  for (std::size_t i = 0; i < kAutotileCount; ++i) {
    // The slot is emptied before the load, so a missing name or a failed load leaves nothing of
    // the previous tileset; DrawCell passes over a slot that is not loaded.
    autotileLoaded[i] = false;
    autotileImages[i] = -1;
    autotileFrames[i] = 0;
    const std::string& name = autotileNames[i];
    // Autotiles are cut into quarters of half a chip a side, because each quarter of a cell picks
    // its own shape.
    if (name.empty() || !LoadGraphic(name, chip / 2, chip / 2, 1)) continue;
    autotileLoaded[i] = true;
    autotileImages[i] = GraphicCacheEntryOf(name);
    int width = 0, height = 0;
    if (const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(autotileImages[i]);
        handles != nullptr && !handles->empty())
      CurrentTextGraphics().GetGraphSize((*handles)[0], &width, &height);
    // One frame is a whole chip wide, that is two quarter pieces: 96 pixels with 32-pixel chips
    // make 3 frames. An image narrower than a chip has 0 frames, and DrawCell then draws nothing
    // for it.
    autotileFrames[i] = chip > 0 ? width / chip : 0;
    if (width < chip || height < kAutotileShapeRows * chip) {
      ReportTilesetProblem(FormatMessageUtf8(
          LocalizeMessage(u"オートタイル「%s」が既定値より小さいサイズです\uFF01 => 横%d x 縦%dピクセル(既定 %d x %d)"),
          name.c_str(), width, height, chip, kAutotileShapeRows * chip));
    }
  }
}

void Game_MapRenderer::LoadImageList() {
  Game_SystemState& state = LiveSystemState();
  const std::vector<std::string>& files = state.mapDrawFiles;
  const std::size_t count = files.size();
  listImages.assign(count, -1);
  std::vector<std::int32_t>& sizes = state.mapDrawSettings[kImageListSizes];
  // Resizing keeps the sizes already held; the loop replaces only those whose image loads. An
  // entry that is empty or fails keeps its old size but has -1 as its image.
  sizes.resize(count, 0);
  const std::vector<std::int32_t>& frameCounts = state.mapDrawSettings[kImageListFrames];
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i].empty()) continue;
    // A missing frame count, or one below 1, counts as a single frame. The image is divided by
    // this count, not by a size in pixels as the tilesets are.
    const std::int32_t frames = i < frameCounts.size() ? std::max(frameCounts[i], 1) : 1;
    if (!LoadGraphic(files[i], frames, 1, 0)) continue;
    const std::int32_t entry = GraphicCacheEntryOf(files[i]);
    const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(entry);
    if (handles == nullptr || handles->empty()) continue;
    listImages[i] = entry;
    int width = 0, height = 0;
    // Handle 0 is the whole image and handle 1 its first frame, so the size stored is that of one
    // frame. It is packed into one number: 64 x 48 becomes 640048.
    if (handles->size() > 1) CurrentTextGraphics().GetGraphSize((*handles)[1], &width, &height);
    sizes[i] = width * 10000 + height;
  }
}

// Divides by the chip size, so DrawLayers calls it only after ruling out a size of 0 or less.
void Game_MapRenderer::ComputeWindow() {
  const std::int32_t chip = MapChipSize();
  auto count = [chip](std::int32_t screen) {
    // Rounds up and adds one cell, because a scroll between cells shows part of one more. 320
    // pixels give 10 + 1 = 11 cells of 32. With 16-pixel chips they give 21, and 320 - 336 + 32 =
    // 16 then adds another, making 22.
    std::int32_t cells = screen / chip + (screen % chip > 0 ? 1 : 0) + 1;
    // A partly shown cell beyond the edge (a shake can pull it in) gets
    // one more.
    if (screen - cells * chip + 32 >= 1) ++cells;
    return cells;
  };
  windowRows = count(MapViewHeight());
  windowColumns = count(MapViewWidth());
  MapRendererWindowMarker() = windowRows;
}

// The coordinate comes in already magnified, the centre does not, so only the centre is multiplied
// here. At 200 percent, magnification 1 and centre 160, a coordinate of 170 moves to 180, while
// 160 stays where it is.
double Game_MapRenderer::Zoomed(double scaled, std::int32_t centre) {
  const std::int32_t zoom = CurrentMap().zoom.percent;
  return scaled + (scaled - static_cast<double>(centre) * Magnification()) * (zoom - 100) / 100.0;
}

void Game_MapRenderer::DrawPiece(std::int32_t handle, std::int32_t x, std::int32_t y, std::int32_t size) const {
  const Game_Map& map = CurrentMap();
  const std::int32_t m = Magnification();
  const std::int32_t zoom = map.zoom.percent;
  if (m == 1 && zoom == 100) {
    if (drawObserver) drawObserver(handle, x, y, x + size, y + size);
    GameLib::DrawGraphAt(x, y, handle, 1);
    return;
  }
  // The piece's corners, magnified, then pulled toward or pushed from the
  // zoom's centre.
  const double x1 = Zoomed(static_cast<double>(x) * m, map.zoom.centerX);
  const double y1 = Zoomed(static_cast<double>(y) * m, map.zoom.centerY);
  // The far corner is zoomed as a point of its own instead of adding a scaled size. Neighbouring
  // pieces thus compute the same value for their common edge, and no gap opens between them even
  // after truncation.
  const double x2 = Zoomed(static_cast<double>(x + size) * m, map.zoom.centerX);
  const double y2 = Zoomed(static_cast<double>(y + size) * m, map.zoom.centerY);
  if (drawObserver) drawObserver(handle, x1, y1, x2, y2);
  if (LiveSystemState().values[kEvFloatDrawing] == 1) {
    GameLib::DrawGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                 static_cast<float>(y2), handle, 1);
  } else {
    GameLib::DrawGraphStretched(TruncateTo<int>(x1), TruncateTo<int>(y1), TruncateTo<int>(x2), TruncateTo<int>(y2),
                                handle, 1);
  }
}

// Resumes above the last layer drawn in this cell. A layer whose draw order is higher than the
// pass ends the call, so the layers above it wait too and the stacking order holds; a later pass
// takes up from there.
void Game_MapRenderer::DrawCell(std::int8_t pass, std::int32_t& progress, std::int32_t mapColumn,
                                std::int32_t mapRow, std::int32_t x, std::int32_t y, std::int32_t screenColumn,
                                std::int32_t screenRow) {
  const Game_Map& map = CurrentMap();
  const std::int32_t chip = MapChipSize();
  const std::vector<std::int32_t>* base = GraphicCacheEntryHandles(baseImage);
  // Handle 0 is the whole image and is not counted. Without a base image the count is 0, so no
  // base chip is drawn.
  const std::int32_t pieces = base != nullptr && !base->empty() ? static_cast<std::int32_t>(base->size()) - 1 : 0;
  auto orderOf = [this](std::int32_t index) -> std::int32_t {
    return index >= 0 && static_cast<std::size_t>(index) < drawOrder.size() ? drawOrder[static_cast<std::size_t>(index)]
                                                                             : 0;
  };

  for (std::int32_t layer = progress + 1; layer <= 2; ++layer) {
    const auto& columns = map.mapData.layers[layer];
    // A layer may hold fewer cells than the map's size says; a cell it lacks is passed over like
    // an empty one.
    if (static_cast<std::size_t>(mapColumn) >= columns.size()) continue;
    const auto& cells = columns[static_cast<std::size_t>(mapColumn)];
    if (static_cast<std::size_t>(mapRow) >= cells.size()) continue;
    const std::int32_t value = cells[static_cast<std::size_t>(mapRow)];

    if (value >= MapData::kEmptyCell) {
      // The draw order of the value's index holds the cell back first, also
      // for values past the last autotile slot (their index reads the flag
      // words of the base chips); those then draw nothing.
      if (orderOf(value / MapData::kEmptyCell - 1) > pass) return;
      if (value >= kFirstInvalidTileValue) continue;
      // Exactly kEmptyCell gives slot -1, the empty cell; twice that gives slot 0, the first
      // autotile.
      const std::int32_t slot = value / MapData::kEmptyCell - 2;
      if (slot < 0 || !autotileLoaded[static_cast<std::size_t>(slot)]) continue;
      const std::int32_t frames = autotileFrames[static_cast<std::size_t>(slot)];
      const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(autotileImages[static_cast<std::size_t>(slot)]);
      if (frames <= 0 || handles == nullptr) continue;
      progress = layer;
      const std::int32_t frame = animationFrame % frames;
      const std::int32_t shapes = value % MapData::kEmptyCell;
      static constexpr std::int32_t kDigitPlaces[4] = {1000, 100, 10, 1};
      for (std::int32_t quarter = 0; quarter < 4; ++quarter) {
        const std::int32_t digit = shapes / kDigitPlaces[quarter] % 10;
        const std::int32_t lower = quarter >= 2 ? 1 : 0;
        const std::int32_t right = quarter & 1;
        // Each shape takes two rows of quarters, upper and lower, and each frame two quarters
        // across. Shape 3, lower right, frame 1 of 4: ((2 * 3 + 1) * 4 + 1) * 2 + 1 = 59, which is
        // handle 60 because handle 0 is the whole image.
        const std::int32_t piece = ((2 * digit + lower) * frames + frame) * 2 + right;
        // An autotile image shorter than five shapes has no piece here.
        if (static_cast<std::size_t>(piece) + 1 >= handles->size()) continue;
        DrawPiece((*handles)[static_cast<std::size_t>(piece) + 1], x + right * (chip / 2), y + lower * (chip / 2),
                  chip / 2);
      }
      continue;
    }

    if (value < 0) {
      ShowErrorReport(true, LocalizeMessage(u"【エラー】"),
                      LocalizeMessage(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                      FormatMessageUtf8(LocalizeMessage(u"\u3000=>\u3000タイルID %d \u3000座標(レイヤー%d X:%d Y:%d)"),
                                        value, layer + 1, scrollX / chip + screenColumn, scrollY / chip + screenRow));
      standin::ExitProcess(1);
      // Keeps a negative value from being used as an index below, should the call above come back.
      return;
    }

    // Chips past the end of the loaded image are skipped before their draw order is asked, so they
    // do not hold back the layers above.
    if (value >= pieces) continue;
    if (orderOf(value + kFirstChipIndex) > pass) return;
    progress = layer;
    DrawPiece((*base)[static_cast<std::size_t>(value) + 1], x, y, chip);
  }
}

void Game_MapRenderer::DrawLayers(std::int8_t pass, std::int32_t row) {
  // With the pictures' screen mask in use, the map follows the system
  // state's mask setting.
  if (ScreenMask().maskMode == 1) {
    const std::int32_t setting = LiveSystemState().maskSetting;
    // Settings other than -1, 0 and 1 leave the mask as it was.
    if (setting == -1 || setting == 0) GameLib::EnableMaskScreen(0);
    if (setting == 1) GameLib::EnableMaskScreen(1);
  }
  if (LiveSystemState().values[kEvTileImageMode] == 1) {
    DrawTilePass(pass, row);
    return;
  }
  Game_Map& map = CurrentMap();
  // Has to come before the cells are drawn: it renews the pieces and the draw orders together.
  if (baseTilesetName != map.tileset.imageFiles[0]) LoadTileset();
  if (map.zoom.percent <= 0) return;

  const std::int32_t chip = MapChipSize();
  const std::int32_t mapPixelHeight = map.height * chip;
  if (map.width <= 0 || map.height <= 0 || chip <= 0) return;
  if (pass == 0) {
    if (scrollY < 0) scrollY += mapPixelHeight;
    scrollY %= mapPixelHeight;
    // The shake is taken off after the wrap, so the scroll can end up slightly negative. It is
    // done in pass 0 alone: the later passes read the shifted values, and a second subtraction
    // would move their tiles away from those already drawn.
    scrollX -= map.shakeOffsetX;
    scrollY -= map.shakeOffsetY;
    layerProgress.assign(static_cast<std::size_t>(kProgressSide * kProgressSide), -1);
  } else {
    scrollY %= mapPixelHeight;
    // Gives a later pass a table of the right size to index even if pass 0 has not made one.
    if (layerProgress.size() != static_cast<std::size_t>(kProgressSide * kProgressSide))
      layerProgress.assign(static_cast<std::size_t>(kProgressSide * kProgressSide), -1);
  }
  animationFrame = map.frameCounter / kAnimationFrameLength;
  GameLib::SetBlendModeAndParam(0, 255);
  if (MapRendererWindowMarker() == kNoLayerValue || windowRows == 0) ComputeWindow();

  const std::int32_t sx = scrollX;
  const std::int32_t sy = scrollY;
  // Starts one row above the window, since a shake can uncover it: with a scroll of -5 and
  // 32-pixel chips, row 0 is drawn at 5 and row -1 at -27. The columns start at -1 for the same
  // reason.
  std::int32_t firstRow = -1;
  std::int32_t lastRow = windowRows - 1;
  if (pass == 1) {
    const std::int32_t shifted = sy + map.shakeOffsetY < 0 && sy < 0 ? sy + mapPixelHeight : sy;
    // Turns a map row into a window row: at a scroll of 100 with 32-pixel chips, map row 5 is
    // window row 5 - 3 = 2.
    const std::int32_t screenRow = row - shifted / chip;
    if (screenRow > windowRows) return;
    if (!map.loopY && (sy / chip + screenRow < 0 || sy / chip + screenRow >= map.height)) return;
    firstRow = lastRow = screenRow;
  }

  for (std::int32_t r = firstRow; r <= lastRow; ++r) {
    // A window cell must find the same table entry in each pass. The offset of 2 leaves room for
    // rows down to -2, which pass 1 can ask for; the columns need only 1.
    const std::int32_t progressRow = r + 2;
    if (progressRow < 0 || progressRow >= kProgressSide) return;
    const std::int64_t mapRowUnwrapped = std::int64_t{sy / chip} + r;
    // Without a loop, cells outside the map stay undrawn; with one, they are taken from the
    // opposite edge.
    if (!map.loopY && (mapRowUnwrapped < 0 || mapRowUnwrapped >= map.height)) continue;
    const std::int32_t mapRow = Wrap(mapRowUnwrapped, map.height);
    const std::int32_t y = r * chip - sy % chip;
    for (std::int32_t c = -1; c < windowColumns; ++c) {
      const std::int32_t progressColumn = c + 1;
      if (progressColumn >= kProgressSide) break;
      const std::int64_t mapColumnUnwrapped = std::int64_t{sx / chip} + c;
      if (!map.loopX && (mapColumnUnwrapped < 0 || mapColumnUnwrapped >= map.width)) continue;
      std::int32_t& progress = layerProgress[static_cast<std::size_t>(progressRow * kProgressSide + progressColumn)];
      DrawCell(pass, progress, Wrap(mapColumnUnwrapped, map.width), mapRow, c * chip - sx % chip, y, c, r);
    }
  }
}

// Here hx and hy count half cells. Kind 5 hands back the value passed in, an unknown kind hands
// back itself, and a place outside the stored cells gives -1. The animation step is the one set by
// the last DrawLayers that drew tiles.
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
    // Shapes are reported counting from 1: a digit 3 gives 4, and all four together, stored as
    // 0123, give 1234.
    case 0: return detail ? shape + 1 : cell % 10000 + 1111;
    // The lower limit of 1 avoids a division by zero for cells without an autotile, which report
    // frame 1.
    case 1: return animationFrame % std::max(frames, 1) + 1;
    case 2: return frames;
    case 3: {
      if (!detail || frames <= 0) return -1;
      const std::int32_t shapeRow = 2 * shape + (quarter >= 2 ? 1 : 0);
      // The same sum as in DrawCell, with the 1 for the whole image included, so the result is an
      // index into the autotile's handles.
      return ((shapeRow * frames) + animationFrame % frames) * 2 + (quarter & 1) + 1;
    }
    // Length of one full animation cycle in ticks, 60 for three frames; the 20 has to match
    // kAnimationFrameLength.
    default: return frames * 20;
  }
}

}  // namespace GameRuntime
