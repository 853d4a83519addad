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

  // What cell (hx, hy) of `layer` on the current map shows, by `kind`:
  // 0 the shape digits of the cell (or, with `detail`, of the cell's quarter)
  //   each plus one;
  // 1 the autotile's current frame, from 1;  2 its frame count;
  // 3 with `detail` the number, from 1, of the half-chip piece of the
  //   autotile image that the quarter shows (-1 without `detail`);
  // 4 the frames of the autotile's animation cycle;  5 `value`;  any other
  // kind gives itself. -1 for a cell outside the map or a layer outside 0-2
  // (kinds 0-4), and for kind 3 on a cell without an animated autotile.
  std::int32_t GetQuarterTile(std::int32_t kind, std::int32_t value, std::int32_t hx, std::int32_t hy,
                              std::int32_t layer, bool detail) const;

  // Frames of each autotile slot (image width / chip size); 0 not loaded.
  std::array<std::int32_t, kAutotileCount> autotileFrames{};
  // The map's frame counter / 20, set by every drawing pass.
  std::int32_t animationFrame = 0;
};

}  // namespace GameRuntime
