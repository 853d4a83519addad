/*
 * Works out how much storage a format's rows take and converts floating-point colour and depth
 * pixels to and from floats. The size functions rest on BytesPerPixel and BlockBytes, of which at
 * most one is non-zero for a format. Pixels are assembled byte by byte, lowest byte first, so the
 * pointers need no alignment. ReadDepth and WriteDepth use the same scale for a format, so a depth
 * written and read back comes out rounded to the buffer's precision.
 */
#include "Graphics/D3D9Formats.h"

#include <cstring>

namespace standin::d3d9formats {

namespace {

using detail::Load16;
using detail::Load32;
using detail::Store16;
using detail::Store32;

// An IEEE half-precision value as a float (subnormals, infinities and
// NaNs included).
float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  const std::uint32_t exponent = (h >> 10) & 31;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits = 0;
  if (exponent == 31) {
    // A zero mantissa stays an infinity and a non-zero one stays a NaN.
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15, and 13 that of the mantissa widths,
    // 23 - 10. 0x3C00 has exponent 15, which becomes 127, so it reads 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa != 0) {
    // A subnormal is shifted until its leading one reaches bit 10, lowering the exponent each
    // time; the loop ends because the mantissa is not 0. Mantissa 1 takes ten shifts, leaving e at
    // 103, which is 2^-24.
    int e = 113;
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (static_cast<std::uint32_t>(e) << 23) | ((mantissa & 0x3FF) << 13);
  } else {
    bits = sign;
  }
  float out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

float LoadFloat(const std::uint8_t* p) {
  const std::uint32_t bits = Load32(p);
  float out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

}  // namespace

bool IsKnown(D3DFORMAT format) { return BytesPerPixel(format) != 0 || BlockBytes(format) != 0; }

UINT RowPitch(D3DFORMAT format, UINT width) {
  // A partial block counts as a whole one: a DXT1 row 5 pixels wide takes 2 blocks, 16 bytes.
  // Uncompressed rows get no padding, and an unknown format gives 0.
  if (const UINT block = BlockBytes(format); block != 0) return ((width + 3) / 4) * block;
  return width * BytesPerPixel(format);
}

UINT RowCount(D3DFORMAT format, UINT height) { return BlockBytes(format) != 0 ? (height + 3) / 4 : height; }

bool IsDepthFormat(D3DFORMAT format) {
  return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32 || format == D3DFMT_D24S8 ||
         format == D3DFMT_D24X8;
}

void ReadFloat(D3DFORMAT format, const std::uint8_t* p, float rgba[4]) {
  int channels = 0;
  bool half = true;
  switch (format) {
    case D3DFMT_R16F: channels = 1; break;
    case D3DFMT_G16R16F: channels = 2; break;
    case D3DFMT_A16B16G16R16F: channels = 4; break;
    case D3DFMT_R32F: channels = 1, half = false; break;
    case D3DFMT_G32R32F: channels = 2, half = false; break;
    case D3DFMT_A32B32G32R32F: channels = 4, half = false; break;
    // Any other format leaves channels at 0, so all four values become 1.0 and p is not read.
    default: break;
  }
  for (int i = 0; i < 4; ++i) {
    if (i >= channels) {
      rgba[i] = 1.0f;
    } else {
      rgba[i] = half ? HalfToFloat(Load16(p + i * 2)) : LoadFloat(p + i * 4);
    }
  }
}

float ReadDepth(D3DFORMAT format, const std::uint8_t* p) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return static_cast<float>(Load16(p)) / 65535.0f;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8: return static_cast<float>(Load32(p) >> 8) / 16777215.0f;
    // Divided in double because a float cannot hold 4294967295 exactly.
    case D3DFMT_D32: return static_cast<float>(static_cast<double>(Load32(p)) / 4294967295.0);
    default: return 1.0f;
  }
}

void WriteDepth(D3DFORMAT format, std::uint8_t* p, float depth) {
  const double z = depth < 0 ? 0.0 : (depth > 1 ? 1.0 : static_cast<double>(depth));
  switch (format) {
    case D3DFMT_D16:
    // Adding 0.5 makes the cast round to nearest: depth 0.5 gives 32768.
    case D3DFMT_D16_LOCKABLE: Store16(p, static_cast<std::uint32_t>(z * 65535.0 + 0.5)); break;
    case D3DFMT_D24S8:
    // The low byte is read back and kept, so the cell must already hold valid data.
    case D3DFMT_D24X8: Store32(p, (static_cast<std::uint32_t>(z * 16777215.0 + 0.5) << 8) | (Load32(p) & 0xFF)); break;
    case D3DFMT_D32: Store32(p, static_cast<std::uint32_t>(z * 4294967295.0 + 0.5)); break;
    default: break;
  }
}

}  // namespace standin::d3d9formats
