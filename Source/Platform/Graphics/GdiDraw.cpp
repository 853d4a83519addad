// Shapes and copies drawn by GDI into a device context's surface (the DIB
// section of a memory device context or a window's framebuffer): FillRect,
// Rectangle and BitBlt. Text output is beside the fonts (GdiFonts.cpp).
//
// Rectangles follow GDI: right and bottom edges are outside, a rectangle
// with its corners the wrong way round is drawn as its normalised form by
// Rectangle and not at all by FillRect.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Graphics/GdiObjects.h"
#include "standin/gdi32.h"
#include "standin/user32.h"

namespace standin {

int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  COLORREF color = 0;
  bool hollow = false;
  if (rect == nullptr || !gdi::BrushColor(brush, &color, &hollow)) return 0;
  if (hollow || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const std::uint32_t rgb = gdi::RgbOf(color);
  const bool drawn = gdi::DrawOn(
      dc, [&](gdi::Surface& surface) { surface.Fill(rect->left, rect->top, rect->right, rect->bottom, rgb); });
  return drawn ? 1 : 0;
}

// The outline in the selected pen (one pixel wide), the inside in the
// selected brush.
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom) {
  gdi::DrawState state;
  if (!gdi::DrawStateOf(dc, &state)) return FALSE;
  COLORREF brushColor = 0;
  bool brushHollow = true;
  gdi::BrushColor(state.brush, &brushColor, &brushHollow);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const std::uint32_t fill = gdi::RgbOf(brushColor);
  const std::uint32_t pen = gdi::RgbOf(state.penColor);
  const bool drawn = gdi::DrawOn(dc, [&](gdi::Surface& surface) {
    const int edge = state.penHollow ? 0 : 1;
    if (!brushHollow) surface.Fill(left + edge, top + edge, right - edge, bottom - edge, fill);
    if (state.penHollow || right - left < 1 || bottom - top < 1) return;
    surface.Fill(left, top, right, top + 1, pen);
    surface.Fill(left, bottom - 1, right, bottom, pen);
    surface.Fill(left, top, left + 1, bottom, pen);
    surface.Fill(right - 1, top, right, bottom, pen);
  });
  return drawn ? TRUE : FALSE;
}

// SRCCOPY from one surface to another (a section or a window's
// framebuffer to either). The rectangle is cut to the source; the
// destination clips what is left.
BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                   DWORD rasterOperation) {
  if (rasterOperation != SRCCOPY || width < 0 || height < 0) return FALSE;
  std::vector<std::uint32_t> pixels;
  int left = 0, top = 0, copyWidth = 0, copyHeight = 0;
  const bool read = gdi::DrawOn(source, [&](gdi::Surface& surface) {
    left = std::max(sourceX, 0);
    top = std::max(sourceY, 0);
    const int right = static_cast<int>(std::min<std::int64_t>(std::int64_t{sourceX} + width, surface.Width()));
    const int bottom = static_cast<int>(std::min<std::int64_t>(std::int64_t{sourceY} + height, surface.Height()));
    copyWidth = std::max(0, right - left);
    copyHeight = std::max(0, bottom - top);
    pixels.resize(static_cast<std::size_t>(copyWidth) * static_cast<std::size_t>(copyHeight));
    for (int row = 0; row < copyHeight; ++row)
      for (int column = 0; column < copyWidth; ++column)
        pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(copyWidth) + static_cast<std::size_t>(column)] =
            surface.Get(left + column, top + row);
  });
  if (!read) return FALSE;
  // Where the part of the source that exists lands.
  const int destLeft = x + (left - sourceX);
  const int destTop = y + (top - sourceY);
  const bool written = gdi::DrawOn(destination, [&](gdi::Surface& surface) {
    for (int row = 0; row < copyHeight; ++row) {
      const int py = destTop + row;
      if (py < 0 || py >= surface.Height()) continue;
      for (int column = 0; column < copyWidth; ++column) {
        const int px = destLeft + column;
        if (px < 0 || px >= surface.Width()) continue;
        surface.Put(px, py,
                    pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(copyWidth) +
                           static_cast<std::size_t>(column)]);
      }
    }
  });
  return written ? TRUE : FALSE;
}

}  // namespace standin
