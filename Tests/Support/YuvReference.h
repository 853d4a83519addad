// The movie colour conversion worked in real numbers, as an oracle for the
// library's fixed-point one: BT.601 YCbCr of studio range (black at luma
// 16, white at 235, chroma around 128), each channel rounded to the nearest
// level and clamped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace testsupport {

// The one allowance between a converted movie pixel and the exact value:
// the library shifts its 14-bit sums down, cutting the fraction, so a
// channel is the exact level or the one below it (never above, never two
// below). Pinned by YuvColor.StaysWithinItsRoundingOfTheExactConversion.
inline constexpr int kYuvConversionRounding = 1;

// Blue, green, red of one sample.
inline void ExactStudioBgr(int y, int u, int v, std::uint8_t bgr[3]) {
  const double luma = 1.164383 * (y - 16);
  const double cb = u - 128.0;
  const double cr = v - 128.0;
  const double exact[3] = {luma + 2.017232 * cb, luma - 0.391762 * cb - 0.812968 * cr, luma + 1.596027 * cr};
  for (int c = 0; c < 3; ++c) bgr[c] = static_cast<std::uint8_t>(std::clamp(std::lround(exact[c]), 0L, 255L));
}

}  // namespace testsupport
