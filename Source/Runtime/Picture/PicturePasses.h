// Once a frame the live picture list is updated as a whole (each picture
// stepped, finished erased ones dropped), and drawn band by band of
// numbers: negative numbers inside the map scene, 0 to 99,999 under the
// message windows, the rest over them. Game thread only.
#pragma once

#include <cstdint>

namespace GameRuntime {

// The number bands DrawPictures draws.
enum PictureLayer : std::int32_t {
  kPictureLayerUnderTiles = -2,   // -100,000 and below; the map scene draws these itself
  kPictureLayerMap = -1,          // -99,999 to -1, after the first tile pass
  kPictureLayerBelowWindows = 0,  // 0 to 99,999
  kPictureLayerAboveWindows = 1,  // 100,000 and above
};

// Steps each picture once and removes the erased pictures that have no
// delayed commands left, keeping the rest in order; then rebuilds the
// list's search table.
void UpdatePictures();

// Draws the pictures of one band in number order; any other layer value
// draws nothing.
void DrawPictures(std::int32_t layer);

}  // namespace GameRuntime
