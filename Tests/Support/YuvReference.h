// The movie colour conversion worked in real numbers, as an oracle for the
// library's fixed-point one: BT.601 YCbCr of studio range (black at luma
// 16, white at 235, chroma around 128) or of full range (0 to 255, as JPEG
// keeps it), each channel rounded to the nearest level and clamped.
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

// Blue, green, red of one sample of studio or of full range.
inline void ExactBgr(int y, int u, int v, bool fullRange, std::uint8_t bgr[3]) {
  const double cb = u - 128.0;
  const double cr = v - 128.0;
  double exact[3];
  if (fullRange) {
    const double luma = y;
    exact[0] = luma + 1.772 * cb;
    exact[1] = luma - 0.344136 * cb - 0.714136 * cr;
    exact[2] = luma + 1.402 * cr;
  } else {
    const double luma = 1.164383 * (y - 16);
    exact[0] = luma + 2.017232 * cb;
    exact[1] = luma - 0.391762 * cb - 0.812968 * cr;
    exact[2] = luma + 1.596027 * cr;
  }
  for (int c = 0; c < 3; ++c) bgr[c] = static_cast<std::uint8_t>(std::clamp(std::lround(exact[c]), 0L, 255L));
}
inline void ExactStudioBgr(int y, int u, int v, std::uint8_t bgr[3]) { ExactBgr(y, u, v, false, bgr); }

}  // namespace testsupport
