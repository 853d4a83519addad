// The stand-in's GDI bitmaps and regions, held in memory: DIB sections that
// memory device contexts select, and regions kept as horizontal bands of
// spans. The font file (GdiFonts.cpp) owns the device contexts and asks here
// for every object that is not a font.
#pragma once

#include <cstdint>
#include <vector>

#include "standin/gdi32.h"

namespace standin::gdi {

// True when `object` is a bitmap or region of this registry.
bool IsBitmap(HGDIOBJ object);
bool IsRegion(HGDIOBJ object);

// The bitmap a memory device context starts with (1 x 1, one bit per pixel).
HBITMAP DefaultBitmap();

// SelectObject of a bitmap into memory device context `dc`. False when the
// object is no bitmap of this registry (the caller tries its own kinds);
// otherwise *previous is the bitmap selected before (null on failure: a
// bitmap may be selected into one device context at a time).
bool SelectBitmap(HDC dc, HGDIOBJ object, HGDIOBJ* previous);
// The bitmap selected into `dc`, or null.
HBITMAP SelectedBitmap(HDC dc);
// Forgets what was selected into a device context being deleted.
void ForgetDc(HDC dc);
// DeleteObject of a bitmap or region; false for anything else, for a bitmap
// still selected into a device context and for a region a window holds.
bool DeleteObject(HGDIOBJ object);
// GetObject of a bitmap: a BITMAP record, or a DIBSECTION when the buffer
// has room for one. 0 when the object is no bitmap.
int GetObject(HGDIOBJ object, int size, void* buffer);

// SetDIBitsToDevice into the DIB section selected into memory device
// context `dc`. Returns -1 when `dc` holds no section (the caller then treats
// it as a window's), else the rows drawn (0 on failure).
int SetDIBitsToSection(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                       UINT lineCount, const void* bits, const BITMAPINFO* info, UINT usage);

// A view of a DIB section's memory, for the stand-in's other areas and tests.
struct SectionView {
  const BITMAPINFOHEADER* header = nullptr;
  const RGBQUAD* colors = nullptr;  // colour table, `colorCount` entries
  int colorCount = 0;
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;  // rows
  bool topDown = false;
  int stride = 0;
};
bool ViewSection(HBITMAP bitmap, SectionView* view);

// The rectangles of a region, band by band, top to bottom and left to right.
std::vector<RECT> RegionRects(HRGN region);

// A window holds the region SetWindowRgn gave it: the region cannot be
// deleted by DeleteObject until the window lets it go.
void SetRegionHeld(HRGN region, bool held);

// Frees every bitmap and region. For tests.
void ResetGdiObjects();

}  // namespace standin::gdi
