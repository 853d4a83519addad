// Conversions between CPU-side images and Windows device-independent
// bitmaps: an image handed out as a top-down 8- or 24-bit BI_RGB bitmap, a
// bitmap read back into an image, and DIB sections made from bitmaps or
// image files (the GDI side is in Windows/DxBaseImageDibWin.cpp).
#pragma once

#include "DxBaseImage.h"
#include "standin/gdi32.h"

namespace GameLib {

// Bytes the BITMAPINFO given to BaseImageToBitmap must hold: the header and
// 256 colour-table entries (and 4 spare bytes).
inline constexpr int kBaseImageBitmapInfoBytes = 1068;

// Fills `info` (room for kBaseImageBitmapInfoBytes) and *bits. 0 when *bits
// are the image's own pixels, 1 when a new MemAlloc'd buffer holds them, -1
// when that buffer cannot be allocated or the image's pixel format cannot be
// converted to 24 bits.
int BaseImageToBitmap(const BASEIMAGE* image, standin::BITMAPINFO* info, void** bits);

// Fills `image` (zeroed first) with its own copy of the bitmap's pixels.
// Top-down 16-, 24- and 32-bit BI_RGB or BI_BITFIELDS bitmaps are copied as
// they are; every other bitmap is drawn by GDI into a 24-bit image. 1 on
// success, -1 on failure.
int BitmapToBaseImage(const standin::BITMAPINFO* info, const void* bits, BASEIMAGE* image);
// A new top-down DIB section holding the bitmap: 8-bit bitmaps keep their
// colour table, all others become 24-bit. Null on failure.
standin::HBITMAP CreateDIBGraph(const standin::BITMAPINFO* info, const void* bits);
// Loads an image file (path in the current character-code format) into a new
// DIB section. Null when the file cannot be loaded or the section made.
standin::HBITMAP LoadImageFileAsDIB(const char* fileName);
// The same for a wide path, which is not narrowed on the way.
standin::HBITMAP LoadImageFileAsDIBWide(const char16_t* fileName);

}  // namespace GameLib
