// Conversion between straight and premultiplied alpha, and the filters that
// only a graphics device computes (on the CPU they leave the destination
// alone and succeed).
#include <algorithm>

#include "DxGraphics.h"
#include "DxGraphicsFilter.h"

namespace GameLib {

namespace {

// Runs `convert` on every pixel of the rectangle (bytes blue, green, red,
// alpha) from the source image into a new destination image.
template <typename Convert>
int ConvertPixels(FilterPassInfo* info, Convert convert) {
  if (FilterPass_SetupImages(info, 1, -1, -1, nullptr) < 0) return -1;
  const BASEIMAGE& src = info->sourceImage;
  BASEIMAGE& dst = info->destImage;
  for (int y = 0; y < info->outHeight; ++y) {
    const auto* in = static_cast<const std::uint8_t*>(src.Pixels) + static_cast<std::ptrdiff_t>(y) * src.Pitch;
    auto* out = static_cast<std::uint8_t*>(dst.Pixels) + static_cast<std::ptrdiff_t>(y) * dst.Pitch;
    for (int x = 0; x < info->outWidth; ++x, in += 4, out += 4) convert(in, out);
  }
  return FilterPass_CommitImages(info);
}

bool OnDevice() { return GraphicsSystemFlags.shadersAvailable == 1; }

}  // namespace

int FilterPass_PremultipliedAlpha(FilterPassInfo* info) {
  if (OnDevice()) return FilterDevice_PremultipliedAlpha(info);
  // c x a / 255 through the image module's table, the same product the
  // premultiplied filters use: an opaque pixel keeps its colour.
  return ConvertPixels(info, [](const std::uint8_t* in, std::uint8_t* out) {
    const int a = in[3];
    for (int c = 0; c < 3; ++c) out[c] = MulTable[in[c]][a];
    out[3] = in[3];
  });
}

int FilterPass_InterpolatedAlpha(FilterPassInfo* info) {
  if (OnDevice()) return FilterDevice_InterpolatedAlpha(info);
  return ConvertPixels(info, [](const std::uint8_t* in, std::uint8_t* out) {
    const std::uint32_t a = in[3];
    for (int c = 0; c < 3; ++c) out[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, in[c] * 255u / a));
    out[3] = in[3];
  });
}

int FilterPass_Bicubic(FilterPassInfo* info, int first, int second) {
  return OnDevice() ? FilterDevice_Bicubic(info, first, second) : 0;
}

int FilterPass_Lanczos3(FilterPassInfo* info, int first, int second) {
  return OnDevice() ? FilterDevice_Lanczos3(info, first, second) : 0;
}

int FilterPass_SSAO(FilterPassInfo* info, int graph, float v0, float v1, float v2, float v3, int color, float v4,
                    int graph2) {
  return OnDevice() ? FilterDevice_SSAO(info, graph, v0, v1, v2, v3, color, v4, graph2) : 0;
}

int FilterPass_FloatColorScale(FilterPassInfo* info, const float* values) {
  return OnDevice() ? FilterDevice_FloatColorScale(info, values) : 0;
}

}  // namespace GameLib
