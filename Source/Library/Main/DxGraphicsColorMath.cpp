#include "DxGraphicsColorMath.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace GameLib {

namespace {

// Plain comparisons rather than the standard algorithms: the lookup volume
// calls this two million times at every device start, and unoptimised
// builds pay for each helper call.
inline int Clamp255(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace

void Graphics_RGBToMaxBrightnessRGB(int red, int green, int blue, int* outRed, int* outGreen, int* outBlue) {
  // The clamp comes before the grey test: (300, 255, 255) is a grey once
  // clamped, and taken unclamped it would leave max == min below.
  const int r = Clamp255(red);
  const int g = Clamp255(green);
  const int b = Clamp255(blue);
  if (r + g + b == 0 || (r == g && g == b)) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  int high = r > g ? r : g;
  if (b > high) high = b;
  int low = r < g ? r : g;
  if (b < low) low = b;
  // s: how far the smallest channel lies below the largest, on a 0-255
  // scale; t: where a middle channel sits between the two.
  const int s = 255 * (high - low) / high;
  const int spread = high - low;
  int out[3] = {r, g, b};
  for (int& c : out) {
    if (c == high) {
      c = 255;
    } else if (c == low) {
      c = 255 - s;
    } else {
      const int t = 255 * (c - low) / spread;
      c = 255 - s * (255 - t) / 255;
    }
  }
  *outRed = out[0];
  *outGreen = out[1];
  *outBlue = out[2];
}

namespace {

constexpr int kVolumeSide = 128;
constexpr std::size_t kVolumeRowBytes = kVolumeSide * 4;

// The volume's texels, rows of 512 bytes, slices of 128 rows: the same at
// every device start and restore, so they are worked out once (two million
// conversions) and kept for the life of the process (8 MiB).
const std::uint8_t* MaxLuminanceTexels() {
  static const std::uint8_t* const texels = [] {
    auto* made = new std::uint8_t[kVolumeRowBytes * kVolumeSide * kVolumeSide];
    for (int z = 0; z < kVolumeSide; ++z) {
      for (int y = 0; y < kVolumeSide; ++y) {
        std::uint8_t* row =
            made + (static_cast<std::size_t>(z) * kVolumeSide + static_cast<std::size_t>(y)) * kVolumeRowBytes;
        for (int x = 0; x < kVolumeSide; ++x) {
          int r = 255, g = 255, b = 255;
          // Near-black colours have no hue worth keeping: they map to white.
          if (2 * x >= 16 || 2 * y >= 16 || 2 * z >= 16)
            Graphics_RGBToMaxBrightnessRGB(2 * x, 2 * y, 2 * z, &r, &g, &b);
          row[x * 4 + 0] = static_cast<std::uint8_t>(b);
          row[x * 4 + 1] = static_cast<std::uint8_t>(g);
          row[x * 4 + 2] = static_cast<std::uint8_t>(r);
          row[x * 4 + 3] = 255;
        }
      }
    }
    return made;
  }();
  return texels;
}

}  // namespace

void Graphics_FillMaxLuminanceTexels(void* bits, int rowPitch, int slicePitch) {
  const std::uint8_t* texels = MaxLuminanceTexels();
  for (int z = 0; z < kVolumeSide; ++z) {
    for (int y = 0; y < kVolumeSide; ++y) {
      auto* row = static_cast<std::uint8_t*>(bits) + static_cast<std::ptrdiff_t>(z) * slicePitch +
                  static_cast<std::ptrdiff_t>(y) * rowPitch;
      std::memcpy(row,
                  texels + (static_cast<std::size_t>(z) * kVolumeSide + static_cast<std::size_t>(y)) * kVolumeRowBytes,
                  kVolumeRowBytes);
    }
  }
}

BlendBorderFade Graphics_BlendBorderFade(int borderParam, int borderRange) {
  // The width the parameter is spread over, the point the offset turns from
  // subtracting to adding, and the step of the added offsets, in integers.
  int spread = 512, base = 256, step = 255, scale = 1;
  if (borderRange <= 64) {
    spread = 1280, base = 1024, step = 64, scale = 4;
  } else if (borderRange <= 128) {
    spread = 768, base = 512, step = 128, scale = 2;
  }
  const int o = spread - Clamp255(borderParam) * spread / 255;
  const bool subtract = o < base;
  const int numerator = Clamp255(subtract ? 255 - o * 255 / base : (o - base) * step / 256);
  return {scale, numerator, subtract};
}

int Graphics_BlendBorderWeight(int borderParam, int borderRange, int level) {
  if (borderParam >= 255) return 0;
  if (borderRange <= 1) return level >= borderParam ? 255 : 0;
  const BlendBorderFade f = Graphics_BlendBorderFade(borderParam, borderRange);
  return Clamp255((level + (f.subtract ? -f.numerator : f.numerator)) * f.scale);
}

}  // namespace GameLib
