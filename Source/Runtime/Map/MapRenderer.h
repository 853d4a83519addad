// The map renderer draws the current map's three tile layers from the base
// tileset and the animated autotiles.
//
// Minimal: the per-autotile frame counts and the animation frame that the
// drawing keeps, and the tile question of the variable command that reads
// them; no images or drawing yet.
#pragma once

#include <array>
#include <cstdint>

namespace GameRuntime {

class Game_MapRenderer {
 public:
  static constexpr std::size_t kAutotileCount = 31;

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

  // Frames of each autotile slot (image width / chip size); 0 not loaded.
  std::array<std::int32_t, kAutotileCount> autotileFrames{};
  // The map's frame counter / 20, set by every drawing pass.
  std::int32_t animationFrame = 0;
};

}  // namespace GameRuntime
