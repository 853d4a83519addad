// Conversions between CPU-side images and Windows device-independent
// bitmaps. So far only the direction image loading needs: an image handed
// out as a top-down 8- or 24-bit BI_RGB bitmap.
#pragma once

#include "DxBaseImage.h"
#include "standin/gdi32.h"

namespace GameLib {

// Bytes the BITMAPINFO given to BaseImageToBitmap must hold: the header and
// 256 colour-table entries (and 4 spare bytes).
inline constexpr int kBaseImageBitmapInfoBytes = 1068;

// Fills `info` (room for kBaseImageBitmapInfoBytes) and *bits. 0 when *bits
// are the image's own pixels, 1 when a new MemAlloc'd buffer holds them, -1
// when that buffer cannot be allocated.
int BaseImageToBitmap(const BASEIMAGE* image, standin::BITMAPINFO* info, void** bits);

}  // namespace GameLib
