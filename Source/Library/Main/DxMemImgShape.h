// Solid-colour shapes of the software renderer: filled boxes, one-pixel lines
// and line lists, circles and ovals (outlined or filled).
//
// Every shape takes its colour as a raw pixel value of the destination's
// format (a 32-bit X8R8G8B8 value for format 1, an R5G6B5 word in the low 16
// bits for format 0) and reads the rest from MemImgRenderState at the start of
// the call: draw area, blend mode, blend parameter and tint. The colour is
// combined with each covered pixel by one shared rule (DxMemImgShapeColor.h).
//
// The shapes draw only on plain 16-bit and 32-bit images: an image with a
// palette or an alpha channel, or of a single-channel format, is left
// unchanged. The draw area is intersected with the image before anything is
// drawn, so no shape writes outside its destination. A call returns nothing;
// a refused call leaves the destination untouched.
#pragma once

#include <cstdint>

#include "DxMemImg.h"

namespace GameLib {

// Fills a rectangle {x1, y1, x2, y2} (x2 and y2 one past the last pixel; the
// corners may come in either order), or the whole image for null, within
// the draw area.
void MemImg_FillBox(MEMIMG* image, const MemImgRect* rect, std::uint32_t color);

// One entry of a line list.
struct MemImgLine {
  std::int32_t x1, y1;  // start point
  std::int32_t x2, y2;  // end point, not drawn
  std::int32_t color;   // raw colour in the image's format
  std::int32_t param;   // not read here; the front end keeps its blend parameter in it
};
static_assert(sizeof(MemImgLine) == 24);

// Draws the line from (x1, y1) to (x2, y2) without its last point: before
// clipping that is max(|x2 - x1|, |y2 - y1|) pixels.
void MemImg_DrawLine(MEMIMG* image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::uint32_t color);
// Draws entries 0 to count - 1 in order; a count of 0 or less draws nothing.
void MemImg_DrawLineList(MEMIMG* image, const MemImgLine* lines, std::int32_t count);

// Circle of the given radius (0 or more) about (x, y): the disc when fill is
// non-zero, else the one-pixel outline. A non-zero evenWidth moves every
// right-hand coordinate one column left (2 * radius pixels wide), a non-zero
// evenHeight every lower coordinate one row up. Outline points that coincide
// are each blended (radius 0 blends the centre four times); each row of a
// filled circle is blended once.
void MemImg_DrawCircle(MEMIMG* image, std::int32_t x, std::int32_t y, std::int32_t radius, std::uint32_t color,
                       std::int32_t fill, std::int32_t evenWidth, std::int32_t evenHeight);

// Axis-aligned ellipse about (x, y) with the radii |rx| and |ry| (either 0
// draws nothing): filled when fill is non-zero, else the one-pixel outline.
// rightShift moves the right half of the curve that many columns left,
// bottomShift the lower half that many rows up. Coinciding outline points are
// each blended; each row of a filled ellipse is blended once.
void MemImg_DrawOval(MEMIMG* image, std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry,
                     std::uint32_t color, std::int32_t fill, std::int32_t rightShift, std::int32_t bottomShift);

// While a filled circle or oval is drawn, it keeps a byte for each row down to
// the draw area's bottom, taken from this allocator (default MemCalloc; its result
// is given back with MemFree). When it returns null the call draws nothing.
// Tests install a failing allocator; null restores the default.
using MemImgRowMarkAllocator = void* (*)(std::uint32_t size, const char* file, int line);
void MemImg_SetRowMarkAllocator(MemImgRowMarkAllocator allocator);
// Restores the default row-mark allocator (tests).
void MemImg_ResetShapeState();

}  // namespace GameLib
