// Helpers shared by the image files: little-endian pixel access, channel
// width conversion and the nearest palette colour.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"

namespace GameLib::ImageDetail {

inline std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
    case 3:
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
             (static_cast<std::uint32_t>(p[2]) << 16);
    default:
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
             (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
}

inline void StorePixel(std::uint8_t* p, int bytes, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  if (bytes > 1) p[1] = static_cast<std::uint8_t>(v >> 8);
  if (bytes > 2) p[2] = static_cast<std::uint8_t>(v >> 16);
  if (bytes > 3) p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Largest value of a field of the given width (0 to 32 bits).
inline std::uint32_t MaxOfWidth(int width) {
  if (width <= 0) return 0;
  if (width >= 32) return 0xFFFFFFFFu;
  return (1u << width) - 1u;
}

// An 8-bit value placed in a field of the given width: low bits dropped for
// narrower fields, shifted up for wider ones.
inline std::uint32_t EightBitsToWidth(int value, int width) {
  const std::uint32_t v = static_cast<std::uint32_t>(value) & 0xFFu;
  if (width <= 0) return 0;
  if (width <= 8) return v >> (8 - width);
  return width >= 40 ? 0 : v << (width - 8);
}

// A channel value of width `from` scaled to 0..255 (integer division).
inline int WidthToEightBits(std::uint32_t value, int from) {
  if (from <= 0) return 0;
  return static_cast<int>(static_cast<std::uint64_t>(value) * 255u / MaxOfWidth(from));
}

// Exact width conversion: narrowing drops low bits; widening gives
// value * (2^to - 1) / (2^from - 1) with integer division. A channel that is
// absent in the source (from = 0) stays 0.
inline std::uint32_t ConvertWidth(std::uint32_t value, int from, int to) {
  if (from <= 0 || to <= 0) return 0;
  if (from == to) return value;
  if (from > to) return value >> (from - to);
  const int diff = to - from;
  const std::uint64_t v = value;
  return static_cast<std::uint32_t>((v << diff) + v * MaxOfWidth(diff) / MaxOfWidth(from));
}

// The palette entry closest to (red, green, blue) by the sum of squared
// channel differences; on a tie the lower index wins.
int NearestPaletteIndex(const ColorPaletteEntry* palette, int red, int green, int blue);

}  // namespace GameLib::ImageDetail

namespace GameLib::ImageDetail {

// Bytes of one face of a block-compressed image: every stored level of
// ceil(w / 4) x ceil(h / 4) blocks. A mip chain starts from the size rounded
// up to multiples of 4 and halves it per level, never below 1.
std::int64_t BlockImageFaceBytes(int width, int height, int mipCount, int blockBytes);

// Bytes of one 4 x 4 block of a format code: 8 for DXT1, 16 for codes 2 to
// 7, 0 for others.
int BlockBytesOfFormat(int formatCode);

}  // namespace GameLib::ImageDetail
