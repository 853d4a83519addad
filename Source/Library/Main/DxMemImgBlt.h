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
// source's coordinates; any other blend image draws nothing. Nothing is drawn
// either for images of different formats, a destination with a palette or
// alpha, formats other than 0 and 1, or a blend mode that draws nothing.
void MemImg_DrawImage(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, std::int32_t transFlag,
                      const MEMIMG* blendImage);

// Draws the whole of `src` into the destination rectangle with corners
// rect = {x1, y1, x2, y2}: per axis the lower value is included and the
// higher one excluded, and an axis given with
// x2 < x1 (y2 < y1) is mirrored. Each axis is scaled on its own with
// fixed-point stepping of b fraction bits (16 for a source side up to
// 65,536, else 31);
// destination pixel dx of the unclipped rectangle shows source column
// floor(dx * 2^b / step), step = floor(W * 2^b / source width), whatever is
// clipped away. A rectangle of the source's size that is not mirrored is
// drawn by MemImg_DrawImage. transFlag and blendImage as there (no run-code
// path here). Draws nothing for an empty rectangle, a source side of 0, and
// in every case in which MemImg_DrawImage draws nothing.
void MemImg_DrawStretched(MEMIMG* dest, const MEMIMG* src, const MemImgRect* rect, std::int32_t transFlag,
                          const MEMIMG* blendImage);

}  // namespace GameLib
