// The filters that mix neighbouring pixels: a separable Gaussian blur in
// 16.16 fixed point over a cached kernel, and a box shrink by 2, 4 or 8.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxLog.h"

namespace GameLib {

int Filter_GaussKernelWidth(int pixelWidth) { return pixelWidth <= 8 ? 8 : (pixelWidth <= 16 ? 16 : 32); }

void Filter_BuildGaussKernel(int kernelWidth, float strength) {
  GaussKernelCache& cache = FilterGaussKernel;
  const float change = cache.strength - strength;
  if (change <= 0.0002f && change >= -0.0002f && cache.width == kernelWidth) return;
  cache.strength = strength;
  cache.width = kernelWidth;
  ++cache.builds;
  const int n = kernelWidth / 2;
  const float v = std::max(strength, 1e-10f);
  float total = 0.0f;
  for (int j = 0; j < n; ++j) {
    cache.weights[j] = std::exp(-0.5f * static_cast<float>(j * j) / v);
    total += j == 0 ? cache.weights[j] : 2.0f * cache.weights[j];
  }
  for (int j = 0; j < n; ++j) cache.weights[j] /= total;
}

namespace {

// One line of pixels blurred with N weights. The line is first copied into
// `padded` with its end pixels repeated 2N - 2 times on each side, so the
// taps need no clamping. Weight k (k >= 1) serves the two pixels at
// distances 2k - 1 and 2k on each side, with half its value per pixel.
template <int N>
void BlurLine(const std::uint8_t* src, int count, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
              const std::int32_t* weights, std::uint8_t* padded) {
  constexpr int kReach = 2 * N - 2;
  for (int i = 0; i < count + 2 * kReach; ++i) {
    const int from = std::clamp(i - kReach, 0, count - 1);
    std::memcpy(padded + i * 4, src + from * srcStep, 4);
  }
  for (int x = 0; x < count; ++x) {
    const std::uint8_t* centre = padded + (x + kReach) * 4;
    std::uint8_t* out = dst + x * dstStep;
    for (int c = 0; c < 4; ++c) {
      std::int32_t sum = 0;
      for (int k = 1; k < N; ++k) {
        const int near = 2 * k - 1;
        const int far = 2 * k;
        sum += weights[k] * (centre[-near * 4 + c] + centre[-far * 4 + c] + centre[near * 4 + c] + centre[far * 4 + c]);
      }
      out[c] = static_cast<std::uint8_t>(((sum >> 1) + weights[0] * centre[c]) >> 16);
    }
  }
}

using BlurLineFunction = void (*)(const std::uint8_t*, int, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t,
                                  const std::int32_t*, std::uint8_t*);

BlurLineFunction BlurLineFor(int kernelWidth) {
  switch (kernelWidth) {
    case 8: return BlurLine<4>;
    case 16: return BlurLine<8>;
    default: return BlurLine<16>;
  }
}

std::uint8_t* Pixel(BASEIMAGE& image, int x, int y) {
  return static_cast<std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(y) * image.Pitch + x * 4;
}

}  // namespace

int FilterPass_Gauss(FilterPassInfo* info, int pixelWidth, float strength) {
  const int kernelWidth = Filter_GaussKernelWidth(pixelWidth);
  Filter_BuildGaussKernel(kernelWidth, strength);
  const GaussKernelCache& cache = FilterGaussKernel;
  if (GraphicsSystemFlags.shadersAvailable == 1) {
    FilterDevice_Gauss(info, kernelWidth, strength, cache.weights);
    return 0;
  }
  const int n = kernelWidth / 2;
  std::int32_t weights[16] = {};
  for (int j = 0; j < n; ++j) weights[j] = static_cast<std::int32_t>(cache.weights[j] * 65536.0f);
  if (FilterPass_SetupImages(info, 1, -1, -1, nullptr) < 0) return -1;
  const int width = info->outWidth;
  const int height = info->outHeight;
  BASEIMAGE& src = info->sourceImage;
  BASEIMAGE& dst = info->destImage;
  if (strength < 1e-7f) {
    BaseImage_BltAll(0, 0, &src, &dst);
    return FilterPass_CommitImages(info);
  }
  BASEIMAGE work{};
  if (BaseImage_CreateARGB8(width, height, &work) < 0) {
    // Nothing is written, yet the pass counts as done.
    AddLogTextUTF16(u"ガウスフィルター用の作業イメージの作成に失敗しました\n");
    FilterPass_FreeImages(info);
    return 0;
  }
  const BlurLineFunction line = BlurLineFor(kernelWidth);
  const int reach = 2 * n - 2;
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(std::max(width, height) + 2 * reach) * 4);
  for (int y = 0; y < height; ++y) line(Pixel(src, 0, y), width, 4, Pixel(work, 0, y), 4, weights, padded.data());
  for (int x = 0; x < width; ++x) {
    line(Pixel(work, x, 0), height, work.Pitch, Pixel(dst, x, 0), dst.Pitch, weights, padded.data());
  }
  BaseImage_Free(&work);
  return FilterPass_CommitImages(info);
}

int FilterPass_DownScale(FilterPassInfo* info, int divisor) {
  if (GraphicsSystemFlags.shadersAvailable == 1) {
    FilterDevice_DownScale(info, divisor);
    return 0;
  }
  const int shift = divisor == 2 ? 2 : (divisor == 4 ? 4 : 6);
  const int d = divisor == 2 ? 2 : (divisor == 4 ? 4 : 8);
  const standin::RECT& rect = info->sourceRect;
  const int outWidth = (rect.right - rect.left) / d;
  const int outHeight = (rect.bottom - rect.top) / d;
  // A rectangle smaller than one block leaves nothing to write.
  if (outWidth <= 0 || outHeight <= 0) return 0;
  if (FilterPass_SetupImages(info, 1, outWidth, outHeight, nullptr) < 0) return -1;
  BASEIMAGE& src = info->sourceImage;
  BASEIMAGE& dst = info->destImage;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      std::uint32_t sums[4] = {0, 0, 0, 0};
      for (int by = 0; by < d; ++by) {
        const std::uint8_t* p = Pixel(src, x * d, y * d + by);
        for (int bx = 0; bx < d; ++bx, p += 4) {
          for (int c = 0; c < 4; ++c) sums[c] += p[c];
        }
      }
      std::uint8_t* out = Pixel(dst, x, y);
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(sums[c] >> shift);
    }
  }
  // In place, the first pass leaves the rest of the rectangle transparent
  // black around the reduced image.
  if (info->passIndex == 0 && info->passSource == info->passDest && info->passDest != DX_SCREEN_BACK) {
    BASEIMAGE clear{};
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (BaseImage_CreateARGB8(width, height, &clear) >= 0) {
      BaseImage_Fill(&clear, 0, 0, 0, 0);
      const standin::RECT whole{0, 0, width, height};
      Graphics_TransferBaseImage(whole, rect.left, rect.top, info->passDest, &clear, nullptr, 0, 0);
      BaseImage_Free(&clear);
    }
  }
  return FilterPass_CommitImages(info);
}

}  // namespace GameLib
