// Helpers shared by the image loaders: exact reads through a StreamData,
// big- and little-endian fields, and the size limit of one allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxBaseImageInternal.h"
#include "DxBaseImageLoad.h"

namespace GameLib::ImageLoadDetail {

// The allocator takes 32-bit sizes; images are kept well below that so that
// every pitch and offset still fits a signed 32-bit value.
inline constexpr std::int64_t kMaxImageBytes = 0x7FFFFFFF;

// True when `bytes` bytes fit one image allocation.
inline bool FitsAllocation(std::int64_t bytes) { return bytes >= 0 && bytes <= kMaxImageBytes; }

inline std::int64_t Tell(StreamData* s) { return s->Functions.Tell(s->Stream); }
inline void Seek(StreamData* s, std::int64_t offset, int origin) { s->Functions.Seek(s->Stream, offset, origin); }

// Reads exactly `bytes` bytes; false on a short read.
inline bool ReadExact(StreamData* s, void* buffer, std::size_t bytes) {
  if (bytes == 0) return true;
  return s->Functions.Read(buffer, 1, bytes, s->Stream) == bytes;
}

// The stream size (seeks to the end and back to where it was).
inline std::int64_t StreamSize(StreamData* s) {
  const std::int64_t here = Tell(s);
  Seek(s, 0, kStreamSeekEnd);
  const std::int64_t end = Tell(s);
  Seek(s, here, kStreamSeekSet);
  return end;
}

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(ImageDetail::LoadPixel(p, 2)); }
inline std::uint32_t Le32(const std::uint8_t* p) { return ImageDetail::LoadPixel(p, 4); }
inline std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// The 8-bit grey level of a sample of 1, 2, 4 or 8 bits (x 255, x 85,
// x 17, unchanged).
inline std::uint8_t ExpandGray(int sample, int depth) {
  switch (depth) {
    case 1:
      return static_cast<std::uint8_t>(sample * 255);
    case 2:
      return static_cast<std::uint8_t>(sample * 85);
    case 4:
      return static_cast<std::uint8_t>(sample * 17);
    default:
      return static_cast<std::uint8_t>(sample);
  }
}

// True when the format is exactly A8R8G8B8: 32-bit integer pixels, no spare
// bits, the four standard masks.
inline bool IsExactArgb8(const ColorData& cd) {
  return cd.FormatCode == 0 && cd.ChannelCount == 0 && cd.ColorBits == 32 && cd.PixelBytes == 4 &&
         cd.SpareMask == 0 && cd.RedMask == 0x00FF0000u && cd.GreenMask == 0x0000FF00u &&
         cd.BlueMask == 0x000000FFu && cd.AlphaMask == 0xFF000000u;
}

}  // namespace GameLib::ImageLoadDetail
