// Image blits of the software renderer: one MEMIMG drawn onto another under
// the global render state (draw area, blend mode and parameter, tint,
// blend-graph factor table) and the source's colour key or alpha.
#pragma once

#include <cstdint>

#include "DxMemImg.h"

namespace GameLib {

// Draws the whole of `src` onto `dest` with its top-left pixel at (x, y),
// pixel for pixel, clipped to the draw area and to the destination's own
// size. transFlag: 0 off, any other value tests the colour key (plain and
// palette sources) or the alpha (alpha sources); exactly 1 lets a whole,
// unclipped image use its transparency run table. blendImage: null, or an
// image of one byte per pixel at least as large as `src`, read at the
// source's coordinates; any other blend image draws nothing. Draws nothing
// when the formats differ, the destination has a palette or alpha, the
// format is not 0 or 1, or the blend mode draws nothing.
void MemImg_DrawImage(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, std::int32_t transFlag,
                      const MEMIMG* blendImage);

}  // namespace GameLib
