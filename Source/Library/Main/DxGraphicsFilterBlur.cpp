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

// Every weight after the first covers two neighbours per side (offsets
// 2k - 1 and 2k); their sums are weighted in full and halved by one shift
// at the end. Both passes walk
// whole rows of interleaved bytes (blue, green, red, alpha), so each byte
// lane is blurred on its own and the loops run along memory.
template <int N>
void BlurRow(const std::uint8_t* const* near, const std::uint8_t* const* far, const std::uint8_t* const* nearAfter,
             const std::uint8_t* const* farAfter, const std::uint8_t* centre, int bytes, const std::int32_t* weights,
             std::uint8_t* out) {
  // The row is summed in chunks of a fixed size held in a local array, one
  // weight at a time, so the compiler can keep each step in vector lanes.
  constexpr int kChunk = 64;
  std::int32_t sums[kChunk];
  for (int start = 0; start < bytes; start += kChunk) {
    const int count = std::min(kChunk, bytes - start);
    if (count == kChunk) {
      for (int j = 0; j < kChunk; ++j) sums[j] = weights[0] * 2 * centre[start + j];
      for (int k = 1; k < N; ++k) {
        const std::int32_t w = weights[k];
        const std::uint8_t* a = near[k] + start;
        const std::uint8_t* b = far[k] + start;
        const std::uint8_t* c = nearAfter[k] + start;
        const std::uint8_t* d = farAfter[k] + start;
        for (int j = 0; j < kChunk; ++j) sums[j] += w * (a[j] + b[j] + c[j] + d[j]);
      }
    } else {
      for (int j = 0; j < count; ++j) sums[j] = weights[0] * 2 * centre[start + j];
      for (int k = 1; k < N; ++k) {
        for (int j = 0; j < count; ++j) {
          const int i = start + j;
          sums[j] += weights[k] * (near[k][i] + far[k][i] + nearAfter[k][i] + farAfter[k][i]);
        }
      }
    }
    // The centre went in at twice its weight so that one shift halves the
    // pair sums and leaves it whole: ((pairs >> 1) + centre) equals
    // (pairs + 2 * centre) >> 1 because 2 * centre is even. The sum is
    // rounded to the nearest level, not truncated: each of the four
    // directional passes of a blur would otherwise darken by half a level.
    for (int j = 0; j < count; ++j) out[start + j] = static_cast<std::uint8_t>((sums[j] + 65536) >> 17);
  }
}

// Horizontal pass of one row: the row is copied into `padded` with its end
// pixels repeated 2N - 2 times on each side, so the taps need no clamping.
template <int N>
void BlurHorizontal(const std::uint8_t* src, int width, std::uint8_t* dst, const std::int32_t* weights,
                    std::uint8_t* padded) {
  constexpr int kReach = 2 * N - 2;
  for (int i = 0; i < width + 2 * kReach; ++i) {
    const int from = std::clamp(i - kReach, 0, width - 1);
    std::memcpy(padded + i * 4, src + from * 4, 4);
  }
  const std::uint8_t* centre = padded + kReach * 4;
  const std::uint8_t* near[N], *far[N], *nearAfter[N], *farAfter[N];
  for (int k = 1; k < N; ++k) {
    near[k] = centre - (2 * k - 1) * 4;
    far[k] = centre - 2 * k * 4;
    nearAfter[k] = centre + (2 * k - 1) * 4;
    farAfter[k] = centre + 2 * k * 4;
  }
  BlurRow<N>(near, far, nearAfter, farAfter, centre, width * 4, weights, dst);
}

// Vertical pass of one output row: the taps are whole rows, clamped to the
// first and last row.
template <int N>
void BlurVertical(const BASEIMAGE& src, int y, std::uint8_t* dst, const std::int32_t* weights) {
  auto row = [&](int r) {
    return static_cast<const std::uint8_t*>(src.Pixels) +
           static_cast<std::ptrdiff_t>(std::clamp(r, 0, src.Height - 1)) * src.Pitch;
  };
  const std::uint8_t* near[N], *far[N], *nearAfter[N], *farAfter[N];
  for (int k = 1; k < N; ++k) {
    near[k] = row(y - (2 * k - 1));
    far[k] = row(y - 2 * k);
    nearAfter[k] = row(y + 2 * k - 1);
    farAfter[k] = row(y + 2 * k);
  }
  BlurRow<N>(near, far, nearAfter, farAfter, row(y), src.Width * 4, weights, dst);
}

std::uint8_t* RowOf(const BASEIMAGE& image, int y) {
  return static_cast<std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(y) * image.Pitch;
}

template <int N>
void BlurAcross(const BASEIMAGE& src, BASEIMAGE& dst, const std::int32_t* weights) {
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(src.Width + 2 * (2 * N - 2)) * 4);
  for (int y = 0; y < src.Height; ++y)
    BlurHorizontal<N>(RowOf(src, y), src.Width, RowOf(dst, y), weights, padded.data());
}

template <int N>
void BlurDown(const BASEIMAGE& src, BASEIMAGE& dst, const std::int32_t* weights) {
  for (int y = 0; y < src.Height; ++y) BlurVertical<N>(src, y, RowOf(dst, y), weights);
}

// Across into the work image, then down into the destination.
template <int N>
void BlurImage(const BASEIMAGE& src, BASEIMAGE& work, BASEIMAGE& dst, const std::int32_t* weights) {
  BlurAcross<N>(src, work, weights);
  BlurDown<N>(work, dst, weights);
}

std::uint8_t* Pixel(BASEIMAGE& image, int x, int y) {
  return static_cast<std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(y) * image.Pitch + x * 4;
}

}  // namespace

void FilterPass_ClearInPlaceSource(const FilterPassInfo& info) {
  if (info.passIndex != 0 || info.passSource != info.passDest || info.passDest == DX_SCREEN_BACK) return;
  const standin::RECT& rect = info.sourceRect;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  BASEIMAGE clear{};
  if (BaseImage_CreateARGB8(width, height, &clear) < 0) return;
  BaseImage_Fill(&clear, 0, 0, 0, 0);
  const standin::RECT whole{0, 0, width, height};
  Graphics_TransferBaseImage(whole, rect.left, rect.top, info.passDest, &clear, nullptr, 0, 0);
  BaseImage_Free(&clear);
}

int FilterPass_Gauss(FilterPassInfo* info, int pixelWidth, float strength) {
  const int kernelWidth = Filter_GaussKernelWidth(pixelWidth);
  Filter_BuildGaussKernel(kernelWidth, strength);
  const GaussKernelCache& cache = FilterGaussKernel;
  if (GraphicsSystemFlags.shadersAvailable == 1) return FilterDevice_Gauss(info, kernelWidth, strength, cache.weights);
  const int n = kernelWidth / 2;
  // The weights in 16.16 fixed point, truncated, with what truncation lost
  // given back to the centre: the kernel sums to exactly one, so a flat
  // area keeps its colour through every pass.
  std::int32_t weights[16] = {};
  std::int32_t outer = 0;
  for (int j = 1; j < n; ++j) {
    weights[j] = static_cast<std::int32_t>(cache.weights[j] * 65536.0f);
    outer += 2 * weights[j];
  }
  weights[0] = 65536 - outer;
  if (FilterPass_SetupImages(info, 1, -1, -1, nullptr) < 0) return -1;
  const int width = info->outWidth;
  const int height = info->outHeight;
  BASEIMAGE& src = info->sourceImage;
  BASEIMAGE& dst = info->destImage;
  if (strength < 1e-7f) {
    BaseImage_BltAll(0, 0, &src, &dst);
    return FilterPass_CommitImages(info);
  }
  // The dispatcher runs the blur in two passes, the second on the first's
  // output: across in the first and down in the second, as the devices
  // run it, so that a picture blurs alike on every renderer. Run alone,
  // one pass goes both ways through a work image.
  if (info->passCount == 2) {
    const auto blurOneWay = [&](auto across, auto down) {
      if (info->passIndex == 0) {
        across(src, dst, weights);
      } else {
        down(src, dst, weights);
      }
    };
    switch (kernelWidth) {
      case 8: blurOneWay(BlurAcross<4>, BlurDown<4>); break;
      case 16: blurOneWay(BlurAcross<8>, BlurDown<8>); break;
      default: blurOneWay(BlurAcross<16>, BlurDown<16>); break;
    }
    return FilterPass_CommitImages(info);
  }
  BASEIMAGE work{};
  if (BaseImage_CreateARGB8(width, height, &work) < 0) {
    // Nothing is written, yet the pass counts as done.
    AddLogTextUTF16(u"ガウスフィルター用の作業イメージの作成に失敗しました\n");
    FilterPass_FreeImages(info);
    return 0;
  }
  switch (kernelWidth) {
    case 8: BlurImage<4>(src, work, dst, weights); break;
    case 16: BlurImage<8>(src, work, dst, weights); break;
    default: BlurImage<16>(src, work, dst, weights); break;
  }
  BaseImage_Free(&work);
  return FilterPass_CommitImages(info);
}

int FilterPass_DownScale(FilterPassInfo* info, int divisor) {
  const int shift = divisor == 2 ? 2 : (divisor == 4 ? 4 : 6);
  const int d = divisor == 2 ? 2 : (divisor == 4 ? 4 : 8);
  const standin::RECT& rect = info->sourceRect;
  const int outWidth = (rect.right - rect.left) / d;
  const int outHeight = (rect.bottom - rect.top) / d;
  if (GraphicsSystemFlags.shadersAvailable == 1) {
    // The device maps the rectangle onto the reduced one: it is handed the
    // whole blocks only, so that the columns and rows left over are left
    // out as here, not spread over the blocks.
    const standin::RECT whole = info->sourceRect;
    info->sourceRect.right = whole.left + outWidth * d;
    info->sourceRect.bottom = whole.top + outHeight * d;
    if (outWidth <= 0 || outHeight <= 0) {
      FilterPass_ClearInPlaceSource(*info);
      return 0;
    }
    const int result = FilterDevice_DownScale(info, divisor);
    info->sourceRect = whole;
    return result;
  }
  // A rectangle smaller than one block leaves nothing to write but the
  // clearing of an in-place pass.
  if (outWidth <= 0 || outHeight <= 0) {
    FilterPass_ClearInPlaceSource(*info);
    return 0;
  }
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
  FilterPass_ClearInPlaceSource(*info);
  return FilterPass_CommitImages(info);
}

}  // namespace GameLib
