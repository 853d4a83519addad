/*
 * Draws one map character: its chip or sheet cell, the overlays on top and an extra image under
 * the feet. Drawing first brings the loaded images in line with the character's current graphic,
 * then picks a cell from direction, pattern and walking state, and then places and blends it. The
 * sheet must be loaded before the overlays, because they are split and checked by its columns and
 * cell size. Cell numbers start at 1 throughout, since handle 0 of a cache entry is the whole
 * picture. A flash or pulse splits into a darkening tint for the normal pass and a brightening
 * tint for a second, additive pass.
 */
#include "Runtime/Map/CharacterSprite.h"

#include <algorithm>
#include <cstdlib>

#include "DxGraphics.h"
#include "DxMask.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

namespace {

// Byte setting 5 of the basic settings turns the extra images under the
// characters' feet on (1).
constexpr std::size_t kExtraImages = 5;
// System-database type whose rows name the extra images (field 0).
constexpr std::int32_t kExtraImageType = 9;
// Stands both for a page that names no extra image and for a character without page options.
constexpr std::uint8_t kNoExtraImage = 255;
// The engine value that moves every character's drawing down.
constexpr std::int32_t kEvCharacterDrawOffset = 49;
// One row for each of the four directions, or for each of the four diagonals in the other half of
// an eight-direction sheet.
constexpr std::int32_t kSheetRows = 4;

// Library blend modes used here.
constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdd = 2;
constexpr int kBlendSubtract = 3;
constexpr int kBlendMultiplyWeighted = 11;

// Never below 1, as Draw divides the window size by it.
std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// Any setting other than 5 counts as 3. Loading and cell choice both take the count from here, so
// a sheet is split and indexed by the same number.
std::int32_t PatternCount() {
  return GameBasicSettings().ByteAt(BasicSettings::kChipPatterns) == 5 ? 5 : 3;
}

// The whole picture's size of a cache entry (0, 0 without one).
void PictureSize(std::int32_t entry, std::int32_t& width, std::int32_t& height) {
  int w = 0, h = 0;
  // The size is asked of handle 0, the unsplit picture; callers divide it into cells themselves.
  const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(entry);
  if (handles != nullptr && !handles->empty()) CurrentTextGraphics().GetGraphSize((*handles)[0], &w, &h);
  width = w;
  height = h;
}

// The product is taken in 64 bits and the result drops its fraction: 33 at 150 percent gives 49.
std::int32_t Scaled(std::int32_t size, std::int32_t zoom) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(size) * zoom / 100);
}

// Moves a point away from the zoom centre or towards it. With centre 160 and zoom 150, point 200
// becomes 200 + 40 * 50 / 100 = 220; at 100 percent it stays where it is.
std::int32_t ZoomedPoint(std::int32_t p, std::int32_t centre, std::int32_t zoom) {
  return static_cast<std::int32_t>(p + static_cast<std::int64_t>(p - centre) * (zoom - 100) / 100);
}

// Channel 0 is bits 16 to 23, channel 1 bits 8 to 15 and channel 2 bits 0 to 7.
std::int32_t ChannelOf(std::int32_t packed, std::int32_t channel) { return (packed >> (16 - 8 * channel)) & 0xFF; }

}  // namespace

// Returns false and leaves both arrays untouched when neither a flash nor a pulse is running, so
// callers must not read them then.
bool CharacterColourTints(const Game_Character& ch, std::int32_t first[3], std::int32_t add[3]) {
  if (ch.flashRemaining < 1 && ch.pulsePeriod < 1) return false;
  // Phases run from 0 to 1000 while the counters stay within their periods;
  // a save can carry any counter, so the phases are held to that range.
  const auto phase = [](std::int64_t value) { return std::clamp<std::int64_t>(value, 0, 1000); };
  // A flash with 15 of 30 frames left has phase 500. The divisor is held to at least 1, since a
  // pulse can run while the flash duration is 0.
  const std::int64_t flashPhase =
      phase(static_cast<std::int64_t>(ch.flashRemaining) * 1000 / std::max(ch.flashDuration, 1));
  const std::int64_t period = std::max(ch.pulsePeriod, 1);
  // A pulse mode other than 0 or 1 keeps this value, so the pulse colour then fades along with the
  // flash.
  std::int64_t pulsePhase = flashPhase;
  // Mode 0 falls and rises again: with a period of 20, counter 0 gives 1000, 20 gives 0 and 40
  // gives 1000.
  if (ch.pulseMode == 0)
    pulsePhase = phase(std::llabs(static_cast<std::int64_t>(ch.pulseCounter) - ch.pulsePeriod) * 1000 / period);
  // Mode 1 falls once, from 1000 at counter 0 to 0 at the full period, and the clamp holds it at 0
  // after that.
  if (ch.pulseMode == 1)
    pulsePhase = phase((static_cast<std::int64_t>(ch.pulsePeriod) - ch.pulseCounter) * 1000 / period);
  for (std::int32_t k = 0; k < 3; ++k) {
    // Each channel is stored as its value + 100 (-100 to 100); a full
    // phase of 1000 with a value of 100 gives 2.55 x 100, which truncates
    // to 254 in double precision.
    const std::int64_t flash = flashPhase * (ChannelOf(ch.flashColour, k) - 100) / 1000;
    const std::int64_t pulse = pulsePhase * (ChannelOf(ch.pulseColour, k) - 100) / 1000;
    // The flash is cut to a whole number before the pulse joins it, and the sum is cut again. A
    // stored channel of 150 at full phase gives 2.55 * 50, so 127.
    const std::int32_t flashPart = TruncateTo<std::int32_t>(2.55 * static_cast<double>(flash));
    const std::int32_t part = TruncateTo<std::int32_t>(2.55 * static_cast<double>(pulse) + flashPart);
    // A part of -100 darkens the first pass to 155; a part of 127 leaves it at 255 and goes into
    // the second pass instead.
    first[k] = part <= 0 ? 255 + part : 255;
    // Flash and pulse together can reach 508, hence the cap.
    add[k] = std::min(part, 255);
  }
  return true;
}

// Turns the tone into a multiplying tint, which can only darken: a tone of -55, 0, 20 gives 200,
// 255, 255. With all three channels above 0 it returns false and leaves the tint unset.
bool ScreenToneTint(const Game_SystemState& state, std::int32_t tint[3]) {
  const std::int16_t* tone = state.toneCurrent;
  if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return false;
  for (int k = 0; k < 3; ++k) tint[k] = tone[k] > 0 ? 255 : 255 + tone[k];
  return true;
}

// A null character is allowed: loading and drawing then return at once.
Game_CharacterSprite::Game_CharacterSprite(Game_Character* drawn) : character(drawn) {
  if (character != nullptr) character->sprite = this;
  LoadChipImages();
}

// Returns false only when a sheet fails to load; loadFailed then makes Draw stop before it draws
// anything. The flag reloaded is set on the sheet path alone, not for a tileset chip.
bool Game_CharacterSprite::LoadChip(bool& reloaded) {
  Game_Character& ch = *character;
  const std::int32_t chip = MapChipSize();
  const std::int32_t patterns = PatternCount();
  // Noted before the load is tried, so LoadChipImages does not see the same graphic as a change on
  // the next frame.
  loadedGraphicNumber = ch.graphicNumber;
  loadedFile = ch.graphicFile;

  if (ch.graphicNumber >= 0) {
    // A chip of the base tileset stands in for a sheet.
    const std::string& tileset = CurrentMap().tileset.imageFiles[0];
    // With a last argument of 1 the two numbers are a cell's size in pixels; the sheet loads below
    // pass 0 and give counts of columns and rows.
    LoadGraphic(tileset, chip, chip, 1);
    chipEntry = GraphicCacheEntryOf(tileset);
    // Graphic number 0 is the first chip, which is cell 1.
    cellIndex = ch.graphicNumber + 1;
    cellWidth = cellHeight = chip;
    halfCellWidth = chip / 2;
    // The tileset is eight chips wide. The bush drawing needs this to turn a cell number back into
    // a place in the picture.
    columns = 8;
    return true;
  }

  // Makes LoadExtraImage run even if the page option is the same as before.
  reloaded = true;
  loadedKind = 0;
  columns = 2 * patterns;
  if (ch.graphicFile.empty()) {
    chipEntry = extraEntry = -1;
    return true;
  }
  // With 3 patterns and eight directions, kind 0 has 6 columns, kind 1 has 8 (a standing column
  // added to each half) and kind 2 has 12 (standing and walking patterns in each half). A
  // four-direction sheet has only one half, so 3, 4 or 6.
  loadedKind = ch.chipKind;
  if (loadedKind == 1) columns = 2 * patterns + 2;
  if (loadedKind == 2) columns = 4 * patterns;
  if (!ch.eightDirectionChips) columns /= 2;
  // Kind -1 is a single picture: the whole image is cell 1 and its size is the cell size.
  if (loadedKind == -1) {
    columns = 1;
    LoadGraphic(ch.graphicFile, 1, 1, 0);
    chipEntry = GraphicCacheEntryOf(ch.graphicFile);
    PictureSize(chipEntry, cellWidth, cellHeight);
  } else {
    if (!LoadGraphic(ch.graphicFile, columns, kSheetRows, 0)) {
      loadFailed = true;
      return false;
    }
    chipEntry = GraphicCacheEntryOf(ch.graphicFile);
    std::int32_t width = 0, height = 0;
    PictureSize(chipEntry, width, height);
    cellWidth = width / columns;
    cellHeight = height / kSheetRows;
  }
  halfCellWidth = cellWidth / 2;
  return true;
}

// The option last applied is kept on the character, so the image is looked up again only after a
// sheet reload or a changed option.
void Game_CharacterSprite::LoadExtraImage(bool reloaded) {
  Game_Character& ch = *character;
  const std::uint8_t option = ch.pageOptions.empty() ? kNoExtraImage : ch.pageOptions[0];
  if (!reloaded && (ch.appliedOption == option || ch.graphicFile.empty())) return;
  ch.appliedOption = option;
  // The extra sheet has the plain layout whatever the chip's kind, which is why it keeps its own
  // column count and cell number.
  extraColumns = 2 * PatternCount();
  if (!ch.eightDirectionChips) extraColumns /= 2;
  std::string name;
  if (option != kNoExtraImage && GameBasicSettings().ByteAt(kExtraImages) == 1)
    name = SystemDatabase.GetCellString(kExtraImageType, option, 0);
  // An option of 255, the setting being off and an empty database name all end here, with no extra
  // image.
  if (name.empty()) {
    extraEntry = -1;
    return;
  }
  LoadGraphic(name, extraColumns, kSheetRows, 0);
  extraEntry = GraphicCacheEntryOf(name);
  std::int32_t width = 0, height = 0;
  PictureSize(extraEntry, width, height);
  extraCellHeight = height / kSheetRows;
  extraHalfWidth = (width / extraColumns) / 2;
}

// Loads only the overlays whose names changed, if the earlier split still holds. On a failed load
// it returns before overlaysChanged is cleared.
bool Game_CharacterSprite::LoadOverlays() {
  Game_Character& ch = *character;
  const std::size_t count = ch.overlayFiles.size();
  // Old entries can be kept only if the sheet kind and the overlay count are the same and no
  // general reload is on; otherwise every slot starts empty.
  const bool compare = ch.chipKind == loadedKind && RunState().chipReload == 0 && overlayNames.size() == count;
  if (!compare) {
    overlayEntries.assign(count, -1);
    overlayNames.assign(count, std::string());
    overlayHalfWidths.assign(count, 0);
    overlayHeights.assign(count, 0);
    overlayWidths.assign(count, 0);
  }
  const bool single = ch.chipKind == -1;
  const std::int32_t rows = single ? 1 : kSheetRows;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = ch.overlayFiles[i];
    if (compare && overlayNames[i] == name) continue;
    overlayNames[i] = name;
    if (name.empty()) {
      overlayEntries[i] = -1;
      continue;
    }
    std::int32_t width = 0, height = 0;
    if (single) {
      LoadGraphic(name, 1, 1, 0);
    } else if (!LoadGraphic(name, columns, kSheetRows, 0)) {
      loadFailed = true;
      return false;
    }
    const std::int32_t entry = GraphicCacheEntryOf(name);
    PictureSize(entry, width, height);
    const std::int32_t overlayCellWidth = single ? width : width / columns;
    const std::int32_t overlayCellHeight = single ? height : height / kSheetRows;
    overlayEntries[i] = entry;
    overlayHalfWidths[i] = overlayCellWidth / 2;
    overlayHeights[i] = overlayCellHeight;
    overlayWidths[i] = overlayCellWidth;
    // Overlays are drawn with the chip's cell numbers, so they must match
    // the chip sheet exactly.
    if (width != columns * cellWidth || height != rows * cellHeight) {
      ShowErrorReport(true,
                      FormatMessageUtf8(
                          LocalizeMessage(u"重ねキャラチップのサイズがベースと異なります\uFF01 > 横%d 縦%d (ベース %d x %d)"),
                          width, height, columns * cellWidth, rows * cellHeight),
                      name, FormatErrorPosition());
      ch.overlayFiles[i].clear();
      overlayEntries[i] = -1;
    }
  }
  ch.overlaysChanged = 0;
  return true;
}

// Runs on construction and again in each Draw, and loads the chip only when the graphic number,
// file or kind differs from what is loaded or a reload is on. A failed sheet ends it before the
// overlays, which depend on its columns and cell size.
void Game_CharacterSprite::LoadChipImages() {
  if (character == nullptr) return;
  Game_Character& ch = *character;
  bool reloaded = false;
  if (RunState().chipReload != 0 || loadedGraphicNumber != ch.graphicNumber || loadedFile != ch.graphicFile ||
      ch.chipKind != loadedKind) {
    if (!LoadChip(reloaded)) return;
  }
  ch.chipWidth = cellWidth;
  ch.chipHeight = cellHeight;
  LoadExtraImage(reloaded);
  if (ch.overlaysChanged != 0) LoadOverlays();
}

// Cells count from 1, left to right and then down. With 3 patterns, a walking kind 2 figure facing
// 9 at pattern 1 has row 3, half 6 and column 5, so cell 3 * 12 + 6 + 5 = 47.
void Game_CharacterSprite::ChooseCell(bool walking) {
  const Game_Character& ch = *character;
  if (loadedGraphicNumber != -1) return;  // a tileset chip keeps its cell
  if (loadedKind == -1) {
    cellIndex = 1;
    return;
  }
  if (loadedKind < 0 || loadedKind > 2) return;
  const std::int32_t d = ch.direction;
  const std::int32_t p = ch.pattern;
  const std::int32_t patterns = PatternCount();
  // Directions 2, 4, 6 and 8 give rows 0 to 3.
  std::int32_t row = (d - 2) / 2;
  std::int32_t half = 0;
  std::int32_t extraHalf = 0;
  if (ch.eightDirectionChips && (d == 1 || d == 3 || d == 7 || d == 9)) {
    // Diagonals 1, 3, 7 and 9 give rows 0 to 3 in the right half of the sheet.
    row = d < 5 ? (d - 1) / 2 : (d - 3) / 2;
    half = columns / 2;
    extraHalf = extraColumns / 2;
  }
  extraCellIndex = row * extraColumns + extraHalf + p + 1;
  std::int32_t column = p + 1;
  // Kind 1 keeps its standing cell in the first column, so walking patterns start at the second.
  if (loadedKind == 1) column = walking ? p + 2 : 1;
  if (loadedKind == 2) column = walking ? patterns + p + 1 : p + 1;
  cellIndex = row * columns + half + column;
  const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(chipEntry);
  // An override is taken only if the sheet has that cell; otherwise the computed one stays. The
  // extra image's cell does not follow it.
  if (ch.chipOverride >= 1 && handles != nullptr && static_cast<std::size_t>(ch.chipOverride) < handles->size())
    cellIndex = ch.chipOverride;
}

// In a bush the opacity is a third, 255 becoming 85, for the part hidden by the bush; Draw sets
// the full value again before the upper part.
void Game_CharacterSprite::ApplyBlend(bool bush) const {
  const std::int32_t divisor = bush ? 3 : 1;
  const std::int32_t param = drawOpacity / divisor;
  switch (drawBlend) {
    case 0:
      // Full opacity needs no blending, but in a bush even an opaque character must use alpha to
      // look fainter.
      if (drawOpacity == 255 && !bush) {
        GameLib::SetBlendModeAndParam(kBlendNone, 255);
      } else {
        GameLib::SetBlendModeAndParam(kBlendAlpha, param);
      }
      break;
    case 1: GameLib::SetBlendModeAndParam(kBlendAdd, param); break;
    case 2: GameLib::SetBlendModeAndParam(kBlendSubtract, param); break;
    case 3: GameLib::SetBlendModeAndParam(kBlendMultiplyWeighted, param); break;
    default: break;
  }
}

void Game_CharacterSprite::Draw() {
  if (character == nullptr) return;
  // Comes before the loadFailed test and the cell choice, since both depend on its result.
  LoadChipImages();
  Game_Character& ch = *character;
  ch.sprite = this;
  if (loadFailed) return;
  // With the pictures' screen mask in use, the character's own choice.
  if (ScreenMask().maskMode == 1 && ch.maskMode <= 1) GameLib::EnableMaskScreen(ch.maskMode);

  const bool walking = ch.moving || ch.movingBefore || ch.movingTwoBefore || ch.walkInPlace == 1;
  ChooseCell(walking);

  const Game_Map& map = CurrentMap();
  const Game_SystemState& state = LiveSystemState();
  screenX = ch.GetScreenX(true) + map.shakeOffsetX;
  screenY = ch.GetScreenY(true) + map.shakeOffsetY;
  // The figure stands at screenY and the extra image at baseScreenY, so the two can part when the
  // character rises; the map's shake moves both alike.
  baseScreenY = ch.GetBaseScreenY() + map.shakeOffsetY;

  drawBlend = ch.blendMode;
  // The character's opacity is capped first, and the running fade is added to the capped value.
  const std::int64_t base = std::min<std::int32_t>(ch.opacity, 255 - SoftModeInForce());
  drawOpacity = static_cast<std::int32_t>(
      base + MotionValue(ch.opacityTarget, ch.opacityStart, ch.opacityRemaining, ch.opacityTotal));
  if (drawOpacity == 0) return;

  // In a bush when both feet stand on bush tiles of the topmost layer that
  // has them, unless jumping or lifted.
  bool bush = false;
  if (map.mapId != -1) {
    // A tile index outside the chip table counts as no bush.
    auto isBush = [&map](std::int32_t hx, std::int32_t hy, std::int32_t layer) {
      const std::int32_t index = map.GetTileIndex(hx, hy, layer);
      if (index < 0 || static_cast<std::size_t>(index) >= map.chipTable.size()) return false;
      return (map.chipTable[static_cast<std::size_t>(index)] & kTileBush) != 0;
    };
    for (std::int32_t layer = 2; layer >= 0; --layer) {
      // The feet are the two half cells in the lower row. Both must be bush on the same layer: the
      // left one on layer 2 and the right one on layer 1 do not count.
      if (isBush(ch.halfX, ch.halfY + 1, layer) && isBush(ch.halfX + 1, ch.halfY + 1, layer)) {
        bush = ch.jumpRemaining == 0 && ch.lift < 1;
        break;
      }
    }
  }
  // Set before the extra image is drawn, so that image gets the same blend and fading as the
  // figure's lower part.
  ApplyBlend(bush);

  const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(chipEntry);
  if (handles == nullptr || cellIndex < 0 || static_cast<std::size_t>(cellIndex) >= handles->size()) return;

  const std::int32_t zoom = map.zoom.percent;
  const std::int32_t m = Magnification();
  const std::int32_t tile = MapChipSize();
  const std::int32_t x = ZoomedPoint(screenX, map.zoom.centerX, zoom);
  const std::int32_t y = ZoomedPoint(screenY, map.zoom.centerY, zoom);
  const std::int32_t b = ZoomedPoint(baseScreenY, map.zoom.centerY, zoom);
  const std::int32_t halfWidth = Scaled(halfCellWidth, zoom);
  const std::int32_t width = Scaled(cellWidth, zoom);
  const std::int32_t height = Scaled(cellHeight, zoom);

  const std::int32_t gameWidth = g_Shell.windowWidth / m;
  const std::int32_t gameHeight = g_Shell.windowHeight / m;
  // Skips figures well off the screen. The sides allow the full cell width and a tile, although
  // the figure reaches only half its width from x; at the top the ground point may lie four tiles
  // above the edge.
  if (x + width < -tile || x - width > gameWidth + tile || b < -4 * tile || y - height > gameHeight + tile) return;
  const std::int32_t feet = y + state.values[kEvCharacterDrawOffset];
  const std::int32_t baseFeet = b + state.values[kEvCharacterDrawOffset];

  // The extra image under the feet narrows and flattens as the character
  // rises.
  if (const std::vector<std::int32_t>* extra = GraphicCacheEntryHandles(extraEntry); extra != nullptr && !extra->empty()) {
    // The extra sheet may have fewer cells than the number chosen, so it is held to the handles
    // there are.
    extraCellIndex = std::min(std::max(extraCellIndex, 1), static_cast<std::int32_t>(extra->size()) - 1);
    // Tested again here because an image already loaded stays loaded when the setting changes.
    if (GameBasicSettings().ByteAt(kExtraImages) == 1) {
      const std::int32_t rise = std::max(0, ch.lift);
      const std::int32_t hw = Scaled(extraHalfWidth, zoom);
      const std::int32_t eh = Scaled(extraCellHeight, zoom);
      // With a half width of 20 and a rise of 40, dx is 10 and dy is 5: the image is 20 wide
      // instead of 40 and loses 5 at the top and at the bottom. The limits keep at least a fifth
      // of the width.
      const std::int32_t dx = std::min(4 * hw / 5, rise / 4);
      const std::int32_t dy = std::min(hw / 2, rise / 8);
      const std::int32_t k = m >= 2 ? m : 1;
      GameLib::DrawGraphStretched((x - hw + dx) * k, (baseFeet - eh + dy) * k, (x + hw - dx) * k, (baseFeet - dy) * k,
                                  (*extra)[static_cast<std::size_t>(extraCellIndex)], 1);
    }
  }

  // The chip and then every overlay, each with its own cell size.
  struct Layer {
    // The cell sizes are source pixels in the sheet; halfWidth, width and height are already
    // zoomed for the screen.
    const std::vector<std::int32_t>* handles;
    std::int32_t cellWidth, cellHeight, halfWidth, width, height;
  };
  std::vector<Layer> images;
  images.push_back({handles, cellWidth, cellHeight, halfWidth, width, height});
  for (std::size_t i = 0; i < overlayEntries.size(); ++i) {
    const std::vector<std::int32_t>* overlay = GraphicCacheEntryHandles(overlayEntries[i]);
    // An overlay without this cell is left out, while the chip and the other overlays are still
    // drawn.
    if (overlay == nullptr || static_cast<std::size_t>(cellIndex) >= overlay->size()) continue;
    images.push_back({overlay, overlayWidths[i], overlayHeights[i], Scaled(overlayHalfWidths[i], zoom),
                      Scaled(overlayWidths[i], zoom), Scaled(overlayHeights[i], zoom)});
  }

  const bool scaled = m != 1 || zoom != 100;
  // The same half tile measured twice: cut in source pixels, stripHeight on the zoomed screen. A
  // 32-pixel tile at 150 percent gives 16 and 24.
  const std::int32_t cut = tile / 2;
  const std::int32_t stripHeight = static_cast<std::int32_t>(static_cast<std::int64_t>(zoom) * tile / 200);
  // One part of a cell: the source rows [top, top + rows) drawn into
  // (left, y1) - (left + w', y2).
  auto drawPart = [&](const Layer& image, std::int32_t sourceTop, std::int32_t rows, std::int32_t y1,
                      std::int32_t y2) {
    // A cell no taller than the cut has no upper part, so rows is then 0 or less. Cell 0 is the
    // whole picture and has no column or row.
    if (rows <= 0 || image.cellWidth <= 0 || cellIndex < 1) return;
    const std::int32_t whole = (*image.handles)[0];
    // Undoes the cell numbering: cell 47 of 12 columns is column 10, row 3, both counted from 0.
    const std::int32_t column = (cellIndex - 1) % columns;
    const std::int32_t row = (cellIndex - 1) / columns;
    const std::int32_t sourceX = column * image.cellWidth;
    const std::int32_t sourceY = row * image.cellHeight + sourceTop;
    const std::int32_t left = x - image.halfWidth;
    if (!scaled) {
      GameLib::DrawGraphRect(left, y1, sourceX, sourceY, image.cellWidth, rows, whole, 1);
      return;
    }
    // Stretching needs a handle for just these rows, so one is made for this draw and deleted
    // after it; without the delete, each frame would leave handles behind.
    const int sub = GameLib::CreateSubGraph(sourceX, sourceY, image.cellWidth, rows, whole);
    if (sub == -1) return;
    GameLib::DrawGraphStretched(left * m, y1 * m, (left + image.width) * m, y2 * m, sub, 1);
    GameLib::DeleteGraphHandle(sub);
  };
  // Both arguments matter only in a bush, for the upper part. Everything else is drawn with the
  // blend already set by the caller.
  auto drawImages = [&](int upperBlend, int upperParam) {
    if (!bush) {
      for (const Layer& image : images) {
        const std::int32_t handle = (*image.handles)[static_cast<std::size_t>(cellIndex)];
        const std::int32_t left = x - image.halfWidth;
        const std::int32_t top = feet - image.height;
        if (!scaled) {
          GameLib::DrawGraphAt(left, top, handle, 1);
        } else {
          GameLib::DrawGraphStretched(left * m, top * m, (x + image.halfWidth) * m, feet * m, handle, 1);
        }
      }
      return;
    }
    // In a bush the lowest half tile is drawn fainter, then the rest.
    for (const Layer& image : images) drawPart(image, image.cellHeight - cut, cut, feet - stripHeight, feet);
    GameLib::SetBlendModeAndParam(upperBlend, upperParam);
    for (const Layer& image : images)
      drawPart(image, 0, image.cellHeight - cut, feet - image.height, feet - stripHeight);
  };

  std::int32_t firstTint[3];
  std::int32_t addTint[3];
  const bool colourEffect = CharacterColourTints(ch, firstTint, addTint);
  // The tint stays in force for all that is drawn after it, so without a flash or pulse the one
  // already set is left alone.
  if (colourEffect) GameLib::SetDrawTintRGB(firstTint[0], firstTint[1], firstTint[2]);
  drawImages(drawBlend + 1, drawOpacity);
  if (!colourEffect) return;

  // The flash and pulse colour is added in a second pass of the same
  // images.
  GameLib::SetBlendModeAndParam(kBlendAdd, 255);
  GameLib::SetDrawTintRGB(addTint[0], addTint[1], addTint[2]);
  drawImages(kBlendAdd, drawOpacity);
  std::int32_t tone[3];
  // Puts the screen tone back as the tint, so the flash colour does not carry over to what is
  // drawn next.
  if (ScreenToneTint(state, tone)) GameLib::SetDrawTintRGB(tone[0], tone[1], tone[2]);
}

}  // namespace GameRuntime
