// The stand-in's GDI bitmaps and regions, held in memory: DIB sections that
// memory device contexts select, and regions kept as horizontal bands of
// spans. The font file (GdiFonts.cpp) owns the device contexts and asks here
// for every object that is not a font.
#pragma once

#include <cstdint>
#include <vector>

#include "standin/gdi32.h"

namespace standin::gdi {

// Stock objects are the handles kStockObjectBase + GetStockObject's index.
inline constexpr std::uintptr_t kStockObjectBase = 0x7C000000;

// A channel value `bits` wide widened to 8 bits: wider channels keep their
// top 8 bits, narrower ones are scaled so that full scale is 255, cut (a
// 5-bit 12 gives 98). Every bitmap read and DIB drawn widens this one way.
inline std::uint32_t WidenChannelValue(std::uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return value >> (bits - 8);
  return value * 255 / ((1u << bits) - 1);
}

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

// Solid brushes of CreateSolidBrush and the stock brushes: true, with the
// colour (or `hollow` for NULL_BRUSH), when `brush` is one.
bool BrushColor(HGDIOBJ brush, COLORREF* color, bool* hollow);
bool IsBrush(HGDIOBJ object);

// A COLORREF (red in the low byte) as 0x00RRGGBB.
inline std::uint32_t RgbOf(COLORREF color) { return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF); }

// Where a device context draws: the DIB section selected into a memory
// device context, or a window's framebuffer (32 bits, X8R8G8B8, top-down).
// Pixels are read and written as 0x00RRGGBB; an indexed section takes the
// colour-table entry nearest each colour. Changed() tells whether a write
// gave a pixel a new value.
class Surface {
 public:
  Surface(const SectionView& view, const DWORD masks[3]);
  Surface(std::uint32_t* pixels, int width, int height);
  // A part of a 32-bit framebuffer whose rows lie `stride` bytes apart.
  Surface(std::uint32_t* pixels, int width, int height, int stride);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // (x, y) counted from the top row; the caller keeps inside the surface.
  std::uint32_t Get(int x, int y) const;
  void Put(int x, int y, std::uint32_t rgb);
  // Fills [left, right) x [top, bottom), clipped to the surface.
  void Fill(int left, int top, int right, int bottom, std::uint32_t rgb);
  bool Changed() const { return changed_; }

 private:
  std::uint8_t* Row(int y) const;
  std::uint32_t Index(std::uint32_t rgb);

  std::uint8_t* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  bool topDown_ = true;
  int bpp_ = 32;
  const RGBQUAD* colors_ = nullptr;
  int colorCount_ = 0;
  DWORD masks_[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  bool changed_ = false;
  // The last colour looked up in the colour table and its entry.
  std::uint32_t lastRgb_ = 0xFFFFFFFFu;
  std::uint32_t lastIndex_ = 0;
};

// Runs `draw` on the surface of device context `dc`: the section selected
// into a memory device context (8, 16, 24 or 32 bits) or the framebuffer of
// a window's device context. False, without calling it, when the device
// context has neither.
bool DrawOnSection(HDC dc, void (*draw)(Surface&, void*), void* context);
bool DrawOnWindow(HDC dc, void (*draw)(Surface&, void*), void* context);
template <typename Draw>
bool DrawOn(HDC dc, Draw&& draw) {
  auto call = [](Surface& surface, void* context) { (*static_cast<Draw*>(context))(surface); };
  return DrawOnSection(dc, call, &draw) || DrawOnWindow(dc, call, &draw);
}

// Drawing through a window's device context waits in the window's
// framebuffer; this presents it to the host window when the picture is not
// the one the host shows. EndPaint and ReleaseDC call it.
void FlushWindowDrawing(HWND window);

// What a device context draws shapes with: its brush (a handle for
// BrushColor) and its pen (a one-pixel line in `penColor`, none when hollow).
struct DrawState {
  HGDIOBJ brush = nullptr;
  COLORREF penColor = 0;
  bool penHollow = false;
};
bool DrawStateOf(HDC dc, DrawState* state);

// The glyph index of `code` in the font selected into `dc`: with a
// variation selector the variant the face maps the pair to, else (or when
// the face has none for the pair) the character's own glyph; 0 when the
// face lacks the character. False when `dc` is no device context.
bool GlyphIndexOf(HDC dc, std::uint32_t code, std::uint32_t selector, std::uint32_t* index);

// A window's device context goes back to its defaults when it is released
// (GetDC and BeginPaint hand out a fresh one).
void ReleaseWindowDc(HDC dc);
// Forgets the state of every window device context. For tests.
void ResetWindowDcs();

// Frees every bitmap, region and brush. For tests.
void ResetGdiObjects();

}  // namespace standin::gdi
