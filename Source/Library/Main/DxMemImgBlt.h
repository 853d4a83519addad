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

// Corners between pixels, in 1/256 pixel from the centre of pixel 0 (0 is
// that centre, 256 the next pixel's).
struct MemImgFineCorner;

// Draws the whole of `src` stretched between corners that may lie between
// pixels: `from` takes the source's top-left corner and `to` its
// bottom-right one, so that an axis whose `to` lies before its `from` is
// mirrored. A pixel is drawn when its centre lies inside, a centre on the
// left or top edge drawn and one on the right or bottom edge not, and shows
// the texel under the point 1/512 pixel right of and below its centre (a
// centre on a texel border shows the texel past it, the right or lower one
// on an axis that is not mirrored), held to the source; where that point
// lies exactly on a border between columns, the column its centre lies in. transFlag and
// blendImage as for MemImg_DrawImage. Returns false, drawing nothing, where
// MemImg_DrawImage would draw nothing for these images and render state;
// otherwise true, having drawn what lies inside the draw area.
bool MemImg_DrawStretchedFine(MEMIMG* dest, const MEMIMG* src, const MemImgFineCorner& from,
                              const MemImgFineCorner& to, std::int32_t transFlag, const MEMIMG* blendImage);

}  // namespace GameLib
