#include "DxGraphicsColorMath.h"

#include <algorithm>

namespace GameLib {

void Graphics_RGBToMaxBrightnessRGB(int red, int green, int blue, int* outRed, int* outGreen, int* outBlue) {
  // The clamp comes before the grey test: (300, 255, 255) is a grey once
  // clamped, and taken unclamped it would leave max == min below.
  const int r = std::clamp(red, 0, 255);
  const int g = std::clamp(green, 0, 255);
  const int b = std::clamp(blue, 0, 255);
  if (r + g + b == 0 || (r == g && g == b)) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  const int high = std::max({r, g, b});
  const int low = std::min({r, g, b});
  // s: how far the smallest channel lies below the largest, on a 0-255
  // scale; t: where the middle channel sits between the two.
  const int s = 255 * (high - low) / high;
  const auto convert = [&](int c) {
    if (c == high) return 255;
    if (c == low) return 255 - s;
    const int t = 255 * (c - low) / (high - low);
    return 255 - s * (255 - t) / 255;
  };
  *outRed = convert(r);
  *outGreen = convert(g);
  *outBlue = convert(b);
}

}  // namespace GameLib
