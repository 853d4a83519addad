// Game_CharacterSprite is the visible side of one Game_Character. It keeps
// the graphic-cache entries of the figure's sheet (or of a base-tileset
// chip standing in for one), of up to five overlay sheets and of the
// shadow-like extra image drawn below the feet, chooses the sheet cell for
// the current facing and step, and blits it where the figure stands: raised
// by jumps and lifts, shaken, faded, blended, flashed or pulsed in colour,
// half hidden in bushes and scaled with the map's zoom.
//
// Cell numbers count positions in a cache entry's handle list: 0 is the
// whole picture, 1 the first cell. A sheet has four rows (down, left,
// right, up; with eight facings the second half of each row holds
// down-left, down-right, up-left and up-right) and a column count that
// follows the chip kind and the pattern count P (3 or 5):
//   kind 0: P (2P with eight facings) walking cells,
//   kind 1: a standing cell and P walking cells per facing,
//   kind 2: P standing and P walking cells per facing,
//   kind -1: the whole file is one cell.
// The sprite keeps only cache entry numbers; the cache owns the graphs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class Game_Character;
class Game_SystemState;

class Game_CharacterSprite {
 public:
  // A sprite of `character` (may be null); the character points back at
  // it, and its images are loaded at once.
  explicit Game_CharacterSprite(Game_Character* character = nullptr);

  // Brings the loaded images in line with the character's graphic, kind,
  // extra image and overlays. May report an overlay of the wrong size.
  void LoadChipImages();
  // Draws the character for this frame under the draw tint the caller set;
  // the blend mode stays as the last draw left it.
  void Draw();

  std::int32_t chipEntry = -1;
  std::int32_t cellIndex = 0;
  std::int32_t extraCellIndex = 0;
  std::int32_t extraEntry = -1;
  Game_Character* character = nullptr;
  std::int32_t screenX = 0, screenY = 0, baseScreenY = 0;
  std::int32_t drawOpacity = 0;
  std::int32_t drawBlend = 0;
  std::int32_t loadedGraphicNumber = -1;
  std::int32_t halfCellWidth = 0;
  std::int32_t cellHeight = 0;
  std::int32_t extraHalfWidth = 0, extraCellHeight = 0;
  std::string loadedFile;
  // A sheet failed to load: the sprite stays invisible until made anew.
  bool loadFailed = false;
  std::int32_t cellWidth = 0;
  std::int32_t loadedKind = 0;
  std::int32_t columns = 6;
  std::int32_t extraColumns = 0;
  std::vector<std::int32_t> overlayEntries;
  std::vector<std::string> overlayNames;
  std::vector<std::int32_t> overlayHalfWidths, overlayHeights, overlayWidths;

 private:
  // Loads the chip; false when a sheet failed (the load ends there).
  bool LoadChip(bool& reloaded);
  void LoadExtraImage(bool reloaded);
  // False when an overlay sheet failed to load.
  bool LoadOverlays();
  void ChooseCell(bool walking);
  // The blend pair for the character's mode; false for unknown modes.
  void ApplyBlend(bool bush) const;
};

// The two tints of a character's colour flash and pulse: `first` for the
// ordinary draw (darkening channels), `add` for the additive second draw.
// False (tints untouched) when neither effect runs.
bool CharacterColourTints(const Game_Character& character, std::int32_t first[3], std::int32_t add[3]);

// The draw tint that the screen tone's darkening gives, or false when all
// three tone channels are brightening (the tint is then left as it is).
bool ScreenToneTint(const Game_SystemState& state, std::int32_t tint[3]);

}  // namespace GameRuntime
