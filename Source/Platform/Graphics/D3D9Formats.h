// Pixel formats of the Direct3D 9 record device: how many bytes a row of a
// format holds and how its pixels turn into and from 0xAARRGGBB.
//
// The per-pixel questions (size, kind, read, write) are answered here,
// inline: the record device's rasteriser asks them for every texel and
// every pixel it writes, and as calls into another file they cost a large
// share of a drawn frame.
#pragma once

#include <cstdint>
#include <type_traits>

#include "standin/d3d9.h"

namespace standin::d3d9formats {

// Bytes per pixel of an uncompressed format; 0 for block-compressed and
// unknown formats.
inline UINT BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_INDEX16:
    case D3DFMT_R16F: return 2;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_INDEX32:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F: return 4;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 0;
  }
}

// Bytes per 4 x 4 block of a block-compressed format, else 0.
inline UINT BlockBytes(D3DFORMAT format) {
  if (format == D3DFMT_DXT1) return 8;
  if (format == D3DFMT_DXT3 || format == D3DFMT_DXT5) return 16;
  return 0;
}

// True when the format can be stored (its size is known).
bool IsKnown(D3DFORMAT format);
// The pitch of one row (one block row when compressed) and the number of
// such rows in `height` pixel rows.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);
bool IsDepthFormat(D3DFORMAT format);

// True when pixels of the format can be read and written as colours.
inline bool IsColour(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: return true;
    default: return false;
  }
}

namespace detail {

// Widens an n-bit channel to 8 bits by repeating its high bits, so that
// the largest value becomes 0xFF and 0 stays 0.
inline std::uint32_t Widen(std::uint32_t value, int bits) {
  std::uint32_t out = value << (8 - bits);
  for (int have = bits; have < 8; have += bits) out |= out >> have;
  return out & 0xFF;
}

inline std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

inline std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace detail

// A colour pixel as 0xAARRGGBB (alpha 0xFF for formats without alpha;
// the narrower channels are widened by repeating their high bits).
[[gnu::always_inline]] inline std::uint32_t Read(D3DFORMAT format, const std::uint8_t* p) {
  using namespace detail;
  switch (format) {
    case D3DFMT_A8: return static_cast<std::uint32_t>(p[0]) << 24;
    case D3DFMT_L8: return Pack(0xFF, p[0], p[0], p[0]);
    case D3DFMT_R5G6B5: {
      const std::uint32_t v = Load16(p);
      return Pack(0xFF, Widen(v >> 11, 5), Widen((v >> 5) & 63, 6), Widen(v & 31, 5));
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      const std::uint32_t v = Load16(p);
      const std::uint32_t a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) != 0 ? 0xFF : 0;
      return Pack(a, Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
    }
    case D3DFMT_A4R4G4B4: {
      const std::uint32_t v = Load16(p);
      return Pack(Widen(v >> 12, 4), Widen((v >> 8) & 15, 4), Widen((v >> 4) & 15, 4), Widen(v & 15, 4));
    }
    case D3DFMT_R8G8B8: return Pack(0xFF, p[2], p[1], p[0]);
    case D3DFMT_A8R8G8B8: return Load32(p);
    case D3DFMT_X8R8G8B8: return Load32(p) | 0xFF000000u;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
      const std::uint32_t v = Load32(p);
      const std::uint32_t a = format == D3DFMT_X8B8G8R8 ? 0xFF : v >> 24;
      return Pack(a, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    }
    default: return 0;
  }
}

// Writes 0xAARRGGBB into a colour pixel (channels cut to the format's
// width; alpha dropped where the format has none).
[[gnu::always_inline]] inline void Write(D3DFORMAT format, std::uint8_t* p, std::uint32_t argb) {
  using namespace detail;
  const std::uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  switch (format) {
    case D3DFMT_A8: p[0] = static_cast<std::uint8_t>(a); break;
    case D3DFMT_L8: p[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8); break;
    case D3DFMT_R5G6B5: Store16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
    case D3DFMT_X1R5G5B5: Store16(p, 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); break;
    case D3DFMT_A1R5G5B5: Store16(p, ((a >= 0x80) ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); break;
    case D3DFMT_A4R4G4B4: Store16(p, ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)); break;
    case D3DFMT_R8G8B8:
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
      break;
    case D3DFMT_A8R8G8B8: Store32(p, argb); break;
    case D3DFMT_X8R8G8B8: Store32(p, argb | 0xFF000000u); break;
    case D3DFMT_A8B8G8R8: Store32(p, (a << 24) | (b << 16) | (g << 8) | r); break;
    case D3DFMT_X8B8G8R8: Store32(p, 0xFF000000u | (b << 16) | (g << 8) | r); break;
    default: break;
  }
}

// Runs `body` with the format as a compile-time constant when it is one of
// the common 32-bit formats, so that the reads and writes of a loop within
// it come down to loads and stores; with the format as it is otherwise.
template <class Body>
decltype(auto) WithFormat(D3DFORMAT format, Body&& body) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return body(std::integral_constant<D3DFORMAT, D3DFMT_A8R8G8B8>{});
    case D3DFMT_X8R8G8B8: return body(std::integral_constant<D3DFORMAT, D3DFMT_X8R8G8B8>{});
    default: return body(format);
  }
}

// True for the floating-point colour formats (R16F, G16R16F,
// A16B16G16R16F, R32F, G32R32F, A32B32G32R32F).
inline bool IsFloatColour(D3DFORMAT format) {
  return format == D3DFMT_R16F || format == D3DFMT_G16R16F || format == D3DFMT_A16B16G16R16F ||
         format == D3DFMT_R32F || format == D3DFMT_G32R32F || format == D3DFMT_A32B32G32R32F;
}
// Red, green, blue and alpha of a pixel of a floating-point colour format,
// unclamped; a channel the format lacks reads 1.0.
void ReadFloat(D3DFORMAT format, const std::uint8_t* pixel, float rgba[4]);

// A depth value 0..1 of a depth format (the stencil bits are left alone).
float ReadDepth(D3DFORMAT format, const std::uint8_t* pixel);
void WriteDepth(D3DFORMAT format, std::uint8_t* pixel, float depth);

}  // namespace standin::d3d9formats
