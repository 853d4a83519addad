// Transformed blits of the software renderer: a whole MEMIMG drawn turned
// about a centre point, scaled along its own axes and optionally mirrored,
// and a whole MEMIMG mapped onto four destination corners as two textured
// triangles. Both read the render state (draw area, blend mode and
// parameter, tint, blend-graph factors) at the start of each call.
#pragma once

#include <cstdint>

#include "DxMemImg.h"

namespace GameLib {

// A destination point in whole pixels.
struct MemImgPoint {
  std::int32_t x;
  std::int32_t y;
};

// Destination points of the source's corners: [0] its top-left, [1] its
// top-right, [2] its bottom-left and [3] its bottom-right.
struct MemImgCorners {
  MemImgPoint point[4];
};
static_assert(sizeof(MemImgCorners) == 32);

// Draws all of `src` so that its corners land on `corners`, as the
// triangles (top-left, top-right, bottom-left) and (top-right, bottom-left,
// bottom-right). Nothing is drawn when the corners' bounding box, widened by
// 2 pixels left and above and 4 right and below, misses the draw area or the
// destination; every other refusal (formats, palette or alpha destination,
// a triangle without area, an unsuitable blend image) is the triangle
// rasteriser's.
void MemImg_DrawFourCorners(MEMIMG* dest, const MEMIMG* src, const MemImgCorners* corners,
                            std::int32_t transparent, const MEMIMG* blendImage);

// Draws all of `src` with its centre (pixel W/2, H/2) on the destination
// pixel (x, y), turned by `angle` radians (clockwise with y growing down),
// scaled by scaleX and scaleY along the source's own axes. A mirrored draw
// (mirrorX or mirrorY non-zero), or one past the 32-bit fixed-point range
// (a source wider or taller than 8,191, a corner beyond 8,191 pixels), is
// drawn as two triangles through its corners between pixels; any other
// walks the destination pixels of the turned image's bounding box and maps
// each back to a source position (18 fraction bits).
// transparent: keys out the source's transparent colour or alpha when the
// source uses its transparent colour. blendImage: null, or an image of one
// byte per pixel at least as large as `src`, read at the source's
// coordinates; any other blend image draws nothing. Nothing is drawn either
// for images of different formats, a destination that has a palette or
// alpha, formats other than 0 and 1, or a blend mode and parameter that
// draw nothing. subX and subY move the centre on by that many units of the
// 18-bit fraction (a graph centred inside a pixel rather than on its
// corner).
void MemImg_DrawRotated(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, float angle,
                        float scaleX, float scaleY, std::uint32_t transparent, std::int32_t mirrorX,
                        std::int32_t mirrorY, const MEMIMG* blendImage, std::int32_t subX = 0,
                        std::int32_t subY = 0);

// Frees the source row table kept for sources taller than the built-in
// table (tests).
void MemImg_ReleaseRotateTables();

}  // namespace GameLib
