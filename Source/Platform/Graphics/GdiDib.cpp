// Device-independent bitmaps drawn to a window's device context: the way a
// program without a graphics device shows its frames. Each window keeps a
// client-sized framebuffer of its own (X8R8G8B8, as the host takes frames);
// a blit converts the bitmap's rows into it, scaled by nearest neighbour
// when the destination size differs, and the whole framebuffer is then
// presented to the host window, so that the headless host records exactly
// what a frame showed.
//
// GDI drawing through a window's device context goes into the same
// framebuffer and is presented when painting ends (FlushWindowDrawing),
// and only if the picture differs from what the host was shown: a window
// that repaints what it already shows, such as a game window filling its
// black background before its first frame, sends the host no frame.
//
// Formats read: 32 bits (BI_RGB, or BI_BITFIELDS with 8-bit masks), 24 bits
// BI_RGB, and 16 bits (BI_RGB as X1R5G5B5, or BI_BITFIELDS with the three
// masks after the header). Palette and run-length bitmaps, mirroring by
// negative sizes and raster operations other than SRCCOPY are refused (0),
// as is any bitmap whose rows would lie outside what its header allows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Graphics/GdiObjects.h"
#include "Host/Api/Host.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"

namespace standin {

namespace {

struct Framebuffer {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
  // Drawing through the window's device context wrote new pixel values
  // since the framebuffer was last presented.
  bool dirty = false;
  // What FlushWindowDrawing last showed the host (black for a new
  // framebuffer); empty once a blit has presented the framebuffer.
  std::vector<std::uint32_t> shown;
};

std::mutex g_framebufferMutex;
std::map<host::WindowId, Framebuffer> g_framebuffers;
// Scratch of BlitToWindow, kept between calls; guarded by the mutex above.
std::vector<std::int32_t> g_sourceColumns;

// The framebuffer of a window at the size of its client area, made (black)
// or remade when that size changed; null for a window without a host window
// or with an unusable client size. Called with g_framebufferMutex held.
Framebuffer* FramebufferOf(const window::WindowInfo& info) {
  if (info.hostWindow == host::kNoWindow) return nullptr;
  const std::int32_t clientWidth = info.clientRect.right - info.clientRect.left;
  const std::int32_t clientHeight = info.clientRect.bottom - info.clientRect.top;
  if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > host::kMaxSurfaceSide ||
      clientHeight > host::kMaxSurfaceSide)
    return nullptr;
  Framebuffer& frame = g_framebuffers[info.hostWindow];
  if (frame.width != clientWidth || frame.height != clientHeight) {
    frame.width = clientWidth;
    frame.height = clientHeight;
    frame.pixels.assign(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight), 0);
    frame.shown = frame.pixels;
    frame.dirty = false;
  }
  return &frame;
}

// One channel of a bit-field pixel widened to 8 bits.
struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit ChannelMask(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    while (bits < 32 && ((m >> (shift + bits)) & 1u) != 0) ++bits;
  }
  std::uint32_t Expand(std::uint32_t pixel) const { return gdi::WidenChannelValue((pixel & mask) >> shift, bits); }
};

// How the rows of one bitmap are read.
struct DibReader {
  const std::uint8_t* bits = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows
  bool topDown = false;
  int bitCount = 0;
  std::size_t stride = 0;
  ChannelMask red{0}, green{0}, blue{0};

  // The bytes of row y, counted from the top row.
  const std::uint8_t* Row(std::int32_t y) const {
    return bits + static_cast<std::size_t>(topDown ? y : height - 1 - y) * stride;
  }

  // Reads the pixel (x, y), y counted from the top row.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* p = Row(y);
    std::uint32_t value = 0;
    switch (bitCount) {
      case 32: std::memcpy(&value, p + static_cast<std::size_t>(x) * 4, 4); break;
      case 24: {
        const std::uint8_t* q = p + static_cast<std::size_t>(x) * 3;
        return static_cast<std::uint32_t>(q[0]) | static_cast<std::uint32_t>(q[1]) << 8 |
               static_cast<std::uint32_t>(q[2]) << 16;
      }
      default: {
        std::uint16_t v16 = 0;
        std::memcpy(&v16, p + static_cast<std::size_t>(x) * 2, 2);
        value = v16;
        break;
      }
    }
    return red.Expand(value) << 16 | green.Expand(value) << 8 | blue.Expand(value);
  }
};

bool MakeReader(const void* bits, const BITMAPINFO* info, UINT usage, DibReader* reader) {
  if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1) return false;
  if (header.biWidth <= 0 || header.biWidth > host::kMaxSurfaceSide || header.biHeight == 0 ||
      header.biHeight < -host::kMaxSurfaceSide || header.biHeight > host::kMaxSurfaceSide)
    return false;
  reader->bits = static_cast<const std::uint8_t*>(bits);
  reader->width = header.biWidth;
  reader->topDown = header.biHeight < 0;
  reader->height = reader->topDown ? -header.biHeight : header.biHeight;
  reader->bitCount = header.biBitCount;
  reader->stride = (static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  std::uint32_t masks[3] = {0, 0, 0};
  if (header.biCompression == BI_BITFIELDS) {
    if (header.biBitCount != 16 && header.biBitCount != 32) return false;
    // The three masks follow the header.
    std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + header.biSize, sizeof masks);
  } else if (header.biCompression == BI_RGB) {
    if (header.biBitCount == 16) {
      masks[0] = 0x7C00;
      masks[1] = 0x03E0;
      masks[2] = 0x001F;
    } else if (header.biBitCount == 24 || header.biBitCount == 32) {
      masks[0] = 0x00FF0000;
      masks[1] = 0x0000FF00;
      masks[2] = 0x000000FF;
    } else {
      return false;
    }
  } else {
    return false;
  }
  if (header.biBitCount == 24 && header.biCompression != BI_RGB) return false;
  reader->red = ChannelMask(masks[0]);
  reader->green = ChannelMask(masks[1]);
  reader->blue = ChannelMask(masks[2]);
  return true;
}

// Copies the source rectangle (top-row coordinates, inside the bitmap) into
// the destination rectangle of the window's framebuffer and presents it.
// Returns the number of bitmap rows used, 0 on failure.
int BlitToWindow(HDC dc, int destX, int destY, int destWidth, int destHeight, const DibReader& dib, int srcX,
                 int srcTop, int srcWidth, int srcHeight) {
  const HWND hwnd = window::WindowFromDc(dc);
  if (hwnd == nullptr) return 0;
  const auto info = window::GetWindowInfo(hwnd);
  if (!info || info->hostWindow == host::kNoWindow) return 0;
  if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
  if (srcX < 0 || srcTop < 0 || srcX + srcWidth > dib.width || srcTop + srcHeight > dib.height) return 0;

  std::lock_guard lock(g_framebufferMutex);
  Framebuffer* target = FramebufferOf(*info);
  if (target == nullptr) return 0;
  Framebuffer& frame = *target;
  const std::int32_t clientWidth = frame.width;
  const std::int32_t clientHeight = frame.height;
  const int top = destY < 0 ? 0 : destY;
  const int bottom = destY + destHeight < clientHeight ? destY + destHeight : clientHeight;
  const int left = destX < 0 ? 0 : destX;
  const int right = destX + destWidth < clientWidth ? destX + destWidth : clientWidth;
  // The source column of each destination column, worked out once per
  // call rather than once per pixel: the one under the destination pixel's
  // centre, as a device's point-sampled stretch takes it.
  std::vector<std::int32_t>& columns = g_sourceColumns;
  columns.resize(static_cast<std::size_t>(std::max(0, right - left)));
  for (int x = left; x < right; ++x) {
    columns[static_cast<std::size_t>(x - left)] =
        srcX + static_cast<int>((2 * static_cast<std::int64_t>(x - destX) + 1) * srcWidth / (2 * std::int64_t{destWidth}));
  }
  // 32-bit pixels with the usual masks are copied with the fourth byte
  // cleared, which is what the channel reader gives for them.
  const bool plain32 = dib.bitCount == 32 && dib.red.mask == 0x00FF0000u && dib.green.mask == 0x0000FF00u &&
                       dib.blue.mask == 0x000000FFu;
  for (int y = top; y < bottom; ++y) {
    const int sy =
        srcTop + static_cast<int>((2 * static_cast<std::int64_t>(y - destY) + 1) * srcHeight / (2 * std::int64_t{destHeight}));
    std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(clientWidth);
    if (plain32) {
      const std::uint8_t* row = dib.Row(sy);
      if (srcWidth == destWidth) {
        const std::uint8_t* first = row + static_cast<std::size_t>(columns.empty() ? 0 : columns[0]) * 4;
        for (int x = left; x < right; ++x) {
          std::uint32_t value;
          std::memcpy(&value, first + static_cast<std::size_t>(x - left) * 4, 4);
          out[x] = value & 0x00FFFFFFu;
        }
      } else {
        for (int x = left; x < right; ++x) {
          std::uint32_t value;
          std::memcpy(&value, row + static_cast<std::size_t>(columns[static_cast<std::size_t>(x - left)]) * 4, 4);
          out[x] = value & 0x00FFFFFFu;
        }
      }
      continue;
    }
    for (int x = left; x < right; ++x) out[x] = dib.Pixel(columns[static_cast<std::size_t>(x - left)], sy);
  }
  const host::FrameView view{frame.pixels.data(), frame.width, frame.height, frame.width * 4};
  if (!host::CurrentHost().Present(info->hostWindow, view)) return 0;
  frame.dirty = false;
  frame.shown.clear();
  return srcHeight;
}

}  // namespace

// Source coordinates of a bottom-up bitmap count from its lower-left corner,
// as GDI has them; those of a top-down bitmap from its upper-left corner.
int WINAPI StretchDIBits(HDC dc, int destinationX, int destinationY, int destinationWidth, int destinationHeight,
                         int sourceX, int sourceY, int sourceWidth, int sourceHeight, const void* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rasterOperation) {
  DibReader dib;
  if (rasterOperation != SRCCOPY || !MakeReader(bits, info, usage, &dib)) return 0;
  const int srcTop = dib.topDown ? sourceY : dib.height - sourceY - sourceHeight;
  return BlitToWindow(dc, destinationX, destinationY, destinationWidth, destinationHeight, dib, sourceX, srcTop,
                      sourceWidth, sourceHeight);
}

// Copies one to one; the bitmap's rows from `startScan` on are the
// `lineCount` rows given, so the source rectangle must lie in them.
int WINAPI SetDIBitsToDevice(HDC dc, int destinationX, int destinationY, DWORD width, DWORD height, int sourceX,
                             int sourceY, UINT startScan, UINT lineCount, const void* bits, const BITMAPINFO* info,
                             UINT usage) {
  // A memory device context draws into the DIB section selected into it.
  const int sectionRows = gdi::SetDIBitsToSection(dc, destinationX, destinationY, width, height, sourceX, sourceY,
                                                  startScan, lineCount, bits, info, usage);
  if (sectionRows >= 0) return sectionRows;
  DibReader dib;
  if (!MakeReader(bits, info, usage, &dib)) return 0;
  if (startScan != 0 || static_cast<std::int64_t>(lineCount) != dib.height) return 0;
  if (width > static_cast<DWORD>(host::kMaxSurfaceSide) || height > static_cast<DWORD>(host::kMaxSurfaceSide)) return 0;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int srcTop = dib.topDown ? sourceY : dib.height - sourceY - h;
  return BlitToWindow(dc, destinationX, destinationY, w, h, dib, sourceX, srcTop, w, h);
}

namespace gdi {

// Only top-level windows have framebuffers; a child window draws into its
// top-level window's, within its own client area (the part of it that lies
// inside that window's client area, when it starts inside).
bool DrawOnWindow(HDC dc, void (*draw)(Surface&, void*), void* context) {
  const HWND hwnd = window::WindowFromDc(dc);
  const HWND top = hwnd != nullptr ? window::TopLevelWindow(hwnd) : nullptr;
  const auto info = top != nullptr ? window::GetWindowInfo(top) : std::nullopt;
  host::WindowId hostWindow = host::kNoWindow;
  RECT area{};
  if (!info || !window::DrawingArea(hwnd, &hostWindow, &area)) return false;
  std::lock_guard lock(g_framebufferMutex);
  Framebuffer* frame = FramebufferOf(*info);
  if (frame == nullptr || area.left < 0 || area.top < 0 || area.left >= frame->width || area.top >= frame->height)
    return false;
  const int width = std::min<int>(area.right, frame->width) - area.left;
  const int height = std::min<int>(area.bottom, frame->height) - area.top;
  if (width <= 0 || height <= 0) return false;
  Surface surface(frame->pixels.data() + static_cast<std::size_t>(area.top) * static_cast<std::size_t>(frame->width) +
                      static_cast<std::size_t>(area.left),
                  width, height, frame->width * 4);
  draw(surface, context);
  frame->dirty = frame->dirty || surface.Changed();
  return true;
}

void FlushWindowDrawing(HWND hwnd) {
  const auto info = window::GetWindowInfo(window::TopLevelWindow(hwnd));
  if (!info || info->hostWindow == host::kNoWindow) return;
  std::lock_guard lock(g_framebufferMutex);
  auto it = g_framebuffers.find(info->hostWindow);
  if (it == g_framebuffers.end() || !it->second.dirty) return;
  Framebuffer& frame = it->second;
  frame.dirty = false;
  // Drawing that ends as the host already shows it (a repaint of the same
  // picture) sends no frame.
  if (frame.shown == frame.pixels) return;
  if (host::CurrentHost().Present(info->hostWindow,
                                  host::FrameView{frame.pixels.data(), frame.width, frame.height, frame.width * 4}))
    frame.shown = frame.pixels;
}

}  // namespace gdi

namespace window {

void ResetWindowFramebuffers() {
  {
    std::lock_guard lock(g_framebufferMutex);
    g_framebuffers.clear();
  }
  gdi::ResetWindowDcs();
}

}  // namespace window

}  // namespace standin
