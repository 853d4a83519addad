#include "Graphics/D3D9Formats.h"

#include <cstring>

namespace standin::d3d9formats {

namespace {

// Widens an n-bit channel to 8 bits by repeating its high bits, so that
// the largest value becomes 0xFF and 0 stays 0.
std::uint32_t Widen(std::uint32_t value, int bits) {
  std::uint32_t out = value << (8 - bits);
  for (int have = bits; have < 8; have += bits) out |= out >> have;
  return out & 0xFF;
}

std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An IEEE half-precision value as a float (subnormals, infinities and
// NaNs included).
float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  const std::uint32_t exponent = (h >> 10) & 31;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits = 0;
  if (exponent == 31) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa != 0) {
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

UINT BytesPerPixel(D3DFORMAT format) {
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

UINT BlockBytes(D3DFORMAT format) {
  if (format == D3DFMT_DXT1) return 8;
  if (format == D3DFMT_DXT3 || format == D3DFMT_DXT5) return 16;
  return 0;
}

bool IsKnown(D3DFORMAT format) { return BytesPerPixel(format) != 0 || BlockBytes(format) != 0; }

UINT RowPitch(D3DFORMAT format, UINT width) {
  if (const UINT block = BlockBytes(format); block != 0) return ((width + 3) / 4) * block;
  return width * BytesPerPixel(format);
}

UINT RowCount(D3DFORMAT format, UINT height) { return BlockBytes(format) != 0 ? (height + 3) / 4 : height; }

bool IsDepthFormat(D3DFORMAT format) {
  return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32 || format == D3DFMT_D24S8 ||
         format == D3DFMT_D24X8;
}

bool IsColour(D3DFORMAT format) {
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

bool IsFloatColour(D3DFORMAT format) {
  return format == D3DFMT_R16F || format == D3DFMT_G16R16F || format == D3DFMT_A16B16G16R16F ||
         format == D3DFMT_R32F || format == D3DFMT_G32R32F || format == D3DFMT_A32B32G32R32F;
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

std::uint32_t Read(D3DFORMAT format, const std::uint8_t* p) {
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

void Write(D3DFORMAT format, std::uint8_t* p, std::uint32_t argb) {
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

float ReadDepth(D3DFORMAT format, const std::uint8_t* p) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return static_cast<float>(Load16(p)) / 65535.0f;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8: return static_cast<float>(Load32(p) >> 8) / 16777215.0f;
    case D3DFMT_D32: return static_cast<float>(static_cast<double>(Load32(p)) / 4294967295.0);
    default: return 1.0f;
  }
}

void WriteDepth(D3DFORMAT format, std::uint8_t* p, float depth) {
  const double z = depth < 0 ? 0.0 : (depth > 1 ? 1.0 : static_cast<double>(depth));
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: Store16(p, static_cast<std::uint32_t>(z * 65535.0 + 0.5)); break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8: Store32(p, (static_cast<std::uint32_t>(z * 16777215.0 + 0.5) << 8) | (Load32(p) & 0xFF)); break;
    case D3DFMT_D32: Store32(p, static_cast<std::uint32_t>(z * 4294967295.0 + 0.5)); break;
    default: break;
  }
}

}  // namespace standin::d3d9formats
