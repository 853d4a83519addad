// Filled boxes of the software renderer.
#include <algorithm>

#include "DxMemImgShape.h"
#include "DxMemImgShapeColor.h"

namespace GameLib {

// Orders and clips the box first, then prepares the colour once and blends it in spans, so each
// covered pixel is blended once.
void MemImg_FillBox(MEMIMG* image, const MemImgRect* rect, std::uint32_t color) {
  if (!ShapeColor_Drawable(image)) return;

  MemImgRect box;
  if (rect == nullptr) {
    box = MemImgRect{0, 0, image->width, image->height};
  } else {
    // Corners {10, 5, 2, 9} become {2, 5, 10, 9}: 8 columns by 4 rows, without column 10.
    box = MemImgRect{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                     std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
  }
  MemImg_ClipRect(&box, ShapeColor_DrawArea(image));
  if (box.left == box.right || box.top == box.bottom) return;

  ShapeColor k;
  if (!ShapeColor_Prepare(image, color, &k)) return;

  const std::int32_t width = box.right - box.left;
  const std::int32_t pitch = image->shared->pitch;
  std::uint8_t* row = MemImg_PixelAddress(image, box.left, box.top);
  const std::int32_t rows = box.bottom - box.top;
  ShapeDispatch(k, [&](auto op) {
    // Lines that follow each other without a gap are one span.
    if (static_cast<std::int64_t>(width) * op.kBytes == pitch &&
        static_cast<std::int64_t>(width) * rows <= INT32_MAX) {
      // A full-width box on a 640-pixel, 32-bit image with pitch 2560 and 480 rows becomes one
      // span of 307200 pixels; the INT32_MAX test keeps this product from overflowing.
      op.Span(row, width * rows);
      return;
    }
    std::uint8_t* line = row;
    for (std::int32_t y = 0; y < rows; ++y, line += pitch) op.Span(line, width);
  });
}

}  // namespace GameLib
