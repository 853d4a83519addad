// Filling software images: conversion from CPU-side images with palettes,
// transparency settings, the transparency run table and the premultiplied
// copy, and copies between software images.
#include <algorithm>
#include <cstring>

#include "DxBaseImage.h"
#include "DxMemImg.h"
#include "DxMemImgBltVector.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace GameLib {

namespace {

// A copy of width x height pixels from (srcX, srcY) to (destX, destY).
struct CopyArea {
  std::int32_t srcX, srcY, destX, destY, width, height;
};

// Clips one axis of a copy so that it reads only [0, srcLimit) and writes
// only [0, destLimit). Returns the remaining length (0 when nothing is left).
std::int64_t ClipAxis(std::int64_t& src, std::int64_t& dest, std::int64_t length, std::int64_t srcLimit,
                      std::int64_t destLimit) {
  if (length <= 0) return 0;
  if (src < 0) {
    dest -= src;
    length += src;
    src = 0;
  }
  if (dest < 0) {
    src -= dest;
    length += dest;
    dest = 0;
  }
  if (length > srcLimit - src) length = srcLimit - src;
  if (length > destLimit - dest) length = destLimit - dest;
  return length > 0 ? length : 0;
}

// Clips a copy to the source and destination sizes; false when nothing is
// left. The converter writes wherever it is told, so every copy into a
// software image passes through here.
bool ClipCopy(CopyArea& area, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t destWidth,
              std::int32_t destHeight) {
  std::int64_t sx = area.srcX, dx = area.destX, sy = area.srcY, dy = area.destY;
  const std::int64_t w = ClipAxis(sx, dx, area.width, srcWidth, destWidth);
  const std::int64_t h = ClipAxis(sy, dy, area.height, srcHeight, destHeight);
  if (w == 0 || h == 0) return false;
  area = CopyArea{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy), static_cast<std::int32_t>(dx),
                  static_cast<std::int32_t>(dy), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  return true;
}

bool IsSingleChannel(const MEMIMG_SHARED* shared) {
  return shared->format == MEMIMG_FORMAT_CHANNEL8 || shared->format == MEMIMG_FORMAT_CHANNEL16;
}

// The converter takes the transparent colour as 0x00RRGGBB, while an image
// keeps it as a raw pixel value; a 16-bit key is widened channel by channel.
std::uint32_t TransparentColorAsRgb(const MEMIMG_SHARED* shared) {
  const std::uint32_t key = shared->transparentColor;
  if (shared->format != MEMIMG_FORMAT_RGB565 || shared->hasPalette) return key & 0x00FFFFFFu;
  const std::uint32_t r5 = Rgb565Red(key), g6 = Rgb565Green(key), b5 = Rgb565Blue(key);
  return ((r5 << 3 | r5 >> 2) << 16) | ((g6 << 2 | g6 >> 4) << 8) | (b5 << 3 | b5 >> 2);
}

// The colour description of an image as the converter must see it. The
// static descriptions carry no palette, so a palette image is described as
// an ordinary 8-bit palette format (entries blue, green, red) holding its
// palette, 16-bit entries widened to 8 bits per channel so that narrowing
// them again gives the stored fields back. An 8-bit single-channel image is
// described the same way with a grey ramp, because the converter reads every
// 8-bit format through its palette.
void DescribeForConverter(const MEMIMG_SHARED* shared, ColorData* out) {
  if (shared->format == MEMIMG_FORMAT_CHANNEL8) {
    ColorData_SetFromMasks(out, 8, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0, 0, 0);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      out->Palette[i] = ColorPaletteEntry{v, v, v, v};
    }
  } else if (shared->hasPalette) {
    ColorData_SetFromMasks(out, 8, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0, 0, 0);
    for (int i = 0; i < 256; ++i) {
      std::uint32_t r, g, b;
      if (shared->format == MEMIMG_FORMAT_RGB565) {
        const std::uint32_t word = MemImg_Load16(shared->palette + i * 2);
        const std::uint32_t r5 = Rgb565Red(word), g6 = Rgb565Green(word), b5 = Rgb565Blue(word);
        r = r5 << 3 | r5 >> 2;
        g = g6 << 2 | g6 >> 4;
        b = b5 << 3 | b5 >> 2;
      } else {
        const std::uint32_t value = MemImg_Load32(shared->palette + i * 4);
        r = Xrgb8888Red(value);
        g = Xrgb8888Green(value);
        b = Xrgb8888Blue(value);
      }
      out->Palette[i] = ColorPaletteEntry{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                          static_cast<std::uint8_t>(r), 0};
    }
  } else {
    *out = *shared->colorData;
  }
}

// Writes the run codes of every row of the whole image, classifying a pixel
// with classOf (0 transparent, 1 opaque, 2 translucent), which is chosen once
// for the image's kind so that the walk over the pixels tests no setting.
// `skip(row, x, end, cls)` may step over a leading stretch of pixels from x
// (before `end`) that are all of class `cls` and return where it stopped;
// the class test goes on from there one pixel at a time.
template <typename ClassOf, typename Skip>
void BuildRunTableWith(MEMIMG_SHARED* shared, std::int32_t bytes, ClassOf classOf, Skip skip) {
  std::uint8_t* out = shared->runTable;
  for (std::int32_t y = 0; y < shared->height; ++y) {
    const std::uint8_t* row = shared->pixelBuffer + static_cast<std::intptr_t>(y) * shared->pitch;
    std::int32_t x = 0;
    while (x < shared->width) {
      const int cls = classOf(row + x * bytes);
      const std::int32_t end = std::min(shared->width, x + MEMIMG_RUN_MAX);
      std::int32_t count = skip(row, x + 1, end, cls) - x;
      while (x + count < end && classOf(row + (x + count) * bytes) == cls) {
        ++count;
      }
      *out++ = static_cast<std::uint8_t>(cls * 0x40 + (count - 1));
      x += count;
    }
    *out++ = MEMIMG_RUN_END;
  }
}

template <typename ClassOf>
void BuildRunTableWith(MEMIMG_SHARED* shared, std::int32_t bytes, ClassOf classOf) {
  BuildRunTableWith(shared, bytes, classOf, [](const std::uint8_t*, std::int32_t x, std::int32_t, int) { return x; });
}

int AlphaClass(std::uint8_t alpha) { return alpha == 0 ? 0 : (alpha == 255 ? 1 : 2); }

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define GAMELIB_CONVERT_AVX2 1
#define GAMELIB_CONVERT_AVX2_FN __attribute__((target("avx2")))
const bool g_convertAvx2 = __builtin_cpu_supports("avx2");

// Eight 32-bit alpha pixels at a time: stops exactly at the first pixel of
// another class (or where fewer than eight are left).
GAMELIB_CONVERT_AVX2_FN std::int32_t SkipAlphaClassAvx2(const std::uint8_t* row, std::int32_t x, std::int32_t end,
                                                        int cls) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi32(255);
  for (; x + 8 <= end; x += 8) {
    const __m256i alpha = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x * 4)), 24);
    const unsigned clear =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, zero))));
    const unsigned whole =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, full))));
    const unsigned same = cls == 0 ? clear : (cls == 1 ? whole : ~(clear | whole) & 0xFFu);
    if (same != 0xFFu) return x + __builtin_ctz(~same);
  }
  return x;
}

// Half of eight pixels widened to 16 bits: colour lanes times the alpha
// lane, shifted down by 8; alpha lanes kept.
GAMELIB_CONVERT_AVX2_FN inline __m256i PremultiplyHalfAvx2(__m256i v) {
  const __m256i alphaLanes = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
  const __m256i product = _mm256_srli_epi16(_mm256_mullo_epi16(v, a), 8);
  return _mm256_or_si256(_mm256_andnot_si256(alphaLanes, product), _mm256_and_si256(alphaLanes, v));
}

// Eight pixels at a time, lane for lane the SSE2 loop below.
GAMELIB_CONVERT_AVX2_FN std::int32_t Premultiply32Avx2(const std::uint8_t* src, std::uint8_t* dst, std::int32_t n) {
  const __m256i zero = _mm256_setzero_si256();
  std::int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 4));
    const __m256i out = _mm256_packus_epi16(PremultiplyHalfAvx2(_mm256_unpacklo_epi8(v, zero)),
                                            PremultiplyHalfAvx2(_mm256_unpackhi_epi8(v, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x * 4), out);
  }
  return x;
}
#endif

// Steps four 32-bit alpha pixels at a time over those of class `cls`.
std::int32_t SkipAlphaClass32(const std::uint8_t* row, std::int32_t x, std::int32_t end, int cls) {
#if defined(__SSE2__)
  if (!MemImg_VectorLoopsOn()) return x;
#if defined(GAMELIB_CONVERT_AVX2)
  if (g_convertAvx2) x = SkipAlphaClassAvx2(row, x, end, cls);
#endif
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi32(255);
  for (; x + 4 <= end; x += 4) {
    const __m128i alpha = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4)), 24);
    const __m128i isZero = _mm_cmpeq_epi32(alpha, zero);
    const __m128i isFull = _mm_cmpeq_epi32(alpha, full);
    const __m128i match = cls == 0   ? isZero
                          : cls == 1 ? isFull
                                     : _mm_andnot_si128(_mm_or_si128(isZero, isFull), _mm_cmpeq_epi32(zero, zero));
    if (_mm_movemask_epi8(match) != 0xFFFF) break;
  }
#endif
  return x;
}

// Four 32-bit pixels at a time: each colour byte times the alpha, shifted
// down by 8 (the product fits 16 bits, so the lanes are exact); the alpha
// byte stays. Returns how many pixels were done.
std::int32_t Premultiply32(const std::uint8_t* src, std::uint8_t* dst, std::int32_t n) {
  std::int32_t x = 0;
#if defined(__SSE2__)
  if (!MemImg_VectorLoopsOn()) return 0;
#if defined(GAMELIB_CONVERT_AVX2)
  if (g_convertAvx2) x = Premultiply32Avx2(src, dst, n);
#endif
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  auto half = [&](__m128i v) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    const __m128i product = _mm_srli_epi16(_mm_mullo_epi16(v, a), 8);
    return _mm_or_si128(_mm_andnot_si128(alphaLanes, product), _mm_and_si128(alphaLanes, v));
  };
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4));
    const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero)), half(_mm_unpackhi_epi8(v, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), out);
  }
#endif
  return x;
}

void BuildRunTable(MEMIMG_SHARED* shared) {
  const std::int32_t bytes = shared->colorData->PixelBytes;
  const std::uint32_t key = shared->transparentColor;
  const bool sixteen = shared->format == MEMIMG_FORMAT_RGB565;
  if (shared->hasPalette) {
    BuildRunTableWith(shared, bytes, [key](const std::uint8_t* p) { return p[0] == key ? 0 : 1; });
  } else if (shared->hasAlpha) {
    if (sixteen) BuildRunTableWith(shared, bytes, [](const std::uint8_t* p) { return AlphaClass(p[2]); });
    else
      BuildRunTableWith(
          shared, bytes, [](const std::uint8_t* p) { return AlphaClass(p[3]); }, SkipAlphaClass32);
  } else if (sixteen) {
    BuildRunTableWith(shared, bytes, [key](const std::uint8_t* p) { return MemImg_Load16(p) == key ? 0 : 1; });
  } else {
    BuildRunTableWith(shared, bytes, [key](const std::uint8_t* p) { return MemImg_Load32(p) == key ? 0 : 1; });
  }
}

// Every colour channel multiplied by the pixel's alpha (c * a >> 8).
void BuildPremultiplied(MEMIMG_SHARED* shared) {
  for (std::int32_t y = 0; y < shared->height; ++y) {
    const std::intptr_t offset = static_cast<std::intptr_t>(y) * shared->pitch;
    const std::uint8_t* src = shared->pixelBuffer + offset;
    std::uint8_t* dst = shared->premultipliedBuffer + offset;
    std::int32_t x = 0;
    if (shared->format != MEMIMG_FORMAT_RGB565) {
      x = Premultiply32(src, dst, shared->width);
      src += x * 4;
      dst += x * 4;
    }
    for (; x < shared->width; ++x, src += 4, dst += 4) {
      if (shared->format == MEMIMG_FORMAT_RGB565) {
        const std::uint32_t word = MemImg_Load16(src);
        const std::uint32_t a = src[2];
        MemImg_Store16(dst, Rgb565Pack(Rgb565Red(word) * a >> 8, Rgb565Green(word) * a >> 8,
                                       Rgb565Blue(word) * a >> 8));
        dst[2] = static_cast<std::uint8_t>(a);
        dst[3] = 0;
      } else {
        const std::uint32_t a = src[3];
        dst[0] = static_cast<std::uint8_t>(src[0] * a >> 8);
        dst[1] = static_cast<std::uint8_t>(src[1] * a >> 8);
        dst[2] = static_cast<std::uint8_t>(src[2] * a >> 8);
        dst[3] = static_cast<std::uint8_t>(a);
      }
    }
  }
}

// Writes all 256 palette entries of a base image into the image's palette
// and its copy.
void WritePalette(MEMIMG_SHARED* shared, const ColorData& source) {
  const bool sixteen = shared->format == MEMIMG_FORMAT_RGB565;
  for (int i = 0; i < 256; ++i) {
    const ColorPaletteEntry& e = source.Palette[i];
    if (sixteen) {
      MemImg_Store16(shared->palette + i * 2, Rgb565FromRgb888(e.Red, e.Green, e.Blue));
    } else {
      MemImg_Store32(shared->palette + i * 4, Xrgb8888Pack(e.Red, e.Green, e.Blue));
    }
  }
  std::memcpy(shared->paletteCopy, shared->palette, sixteen ? 512 : 1024);
}

}  // namespace

int MemImg_CopyFromBaseImage(const BASEIMAGE* baseImage, const BASEIMAGE* alphaImage, MEMIMG* dest,
                             std::int32_t srcX, std::int32_t srcY, std::int32_t width, std::int32_t height,
                             std::int32_t destX, std::int32_t destY, std::int32_t useTransparentColor) {
  if (!MemImg_IsReady(dest)) return -1;
  MEMIMG_SHARED* shared = dest->shared;
  const bool single = IsSingleChannel(shared);
  if (single) alphaImage = nullptr;

  // Read only inside the base image (and the alpha image), write only inside
  // the destination view.
  std::int32_t srcWidth = baseImage->Width, srcHeight = baseImage->Height;
  if (alphaImage != nullptr) {
    if (alphaImage->Width < srcWidth) srcWidth = alphaImage->Width;
    if (alphaImage->Height < srcHeight) srcHeight = alphaImage->Height;
  }
  CopyArea area{srcX, srcY, destX, destY, width, height};
  const bool usable = baseImage->Pixels != nullptr && (alphaImage == nullptr || alphaImage->Pixels != nullptr) &&
                      ClipCopy(area, srcWidth, srcHeight, dest->width, dest->height);
  const standin::RECT rect{area.srcX, area.srcY, area.srcX + area.width, area.srcY + area.height};

  if (single) {
    // Each pixel takes the source's red value: alpha from red, colour off.
    if (usable) {
      ConvertPixelFormatBlt(dest->pixels, shared->pitch, shared->colorData, baseImage->Pixels, baseImage->Pitch,
                            &baseImage->ColorData, nullptr, 0, nullptr, area.destX, area.destY, &rect, 0, 0, 1, 1,
                            0);
    }
    shared->premultipliedValid = 0;
    shared->runTableValid = 0;
    return 0;
  }

  // An empty rectangle is the converter's refusal.
  if (!usable) return -1;
  const int result = ConvertPixelFormatBlt(
      dest->pixels, shared->pitch, shared->colorData, baseImage->Pixels, baseImage->Pitch, &baseImage->ColorData,
      alphaImage != nullptr ? alphaImage->Pixels : nullptr, alphaImage != nullptr ? alphaImage->Pitch : 0,
      alphaImage != nullptr ? &alphaImage->ColorData : nullptr, area.destX, area.destY, &rect,
      useTransparentColor ? 1 : 0, TransparentColorAsRgb(shared), 0, 0, 0);
  if (result < 0) return result;

  if (shared->hasPalette) {
    // The converter reports the largest index it copied.
    if (alphaImage == nullptr) shared->paletteCount = result + 1;
    WritePalette(shared, baseImage->ColorData);
  }
  if (!shared->hasAlpha) shared->useTransparentColor = useTransparentColor ? 1 : 0;
  MemImg_RefreshAfterWrite(dest, area.width, area.height);
  return 0;
}

void MemImg_RefreshAfterWrite(MEMIMG* dest, std::int32_t width, std::int32_t height) {
  MEMIMG_SHARED* shared = dest->shared;
  shared->premultipliedValid = 0;
  shared->runTableValid = 0;

  // The run table and the premultiplied copy describe the whole image, so
  // they are rebuilt only by a write that covered all of it.
  const bool wholeImage = width == shared->width && height == shared->height && dest->pixels == shared->pixelBuffer;
  if (!wholeImage || shared->runTable == nullptr) return;
  shared->runTableValid = 1;
  if (shared->hasAlpha && shared->premultipliedBuffer != nullptr) {
    shared->premultipliedValid = 1;
    BuildPremultiplied(shared);
  }
  BuildRunTable(shared);
}

int MemImg_CopyImage(MEMIMG* dest, const MEMIMG* src, const MemImgRect* srcRect, std::int32_t x, std::int32_t y) {
  if (!MemImg_IsReady(dest) || !MemImg_IsReady(src)) return -1;
  const MemImgRect whole{0, 0, src->width, src->height};
  const MemImgRect& r = srcRect != nullptr ? *srcRect : whole;
  const std::int64_t w = static_cast<std::int64_t>(r.right) - r.left;
  const std::int64_t h = static_cast<std::int64_t>(r.bottom) - r.top;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return -1;
  CopyArea area{r.left, r.top, x, y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  if (!ClipCopy(area, src->width, src->height, dest->width, dest->height)) return -1;
  const standin::RECT rect{area.srcX, area.srcY, area.srcX + area.width, area.srcY + area.height};

  // Identical layouts: each row is copied byte for byte (palette images copy
  // their indices and report the largest, as the converter does).
  if (src->shared->colorData == dest->shared->colorData) {
    const std::int32_t bytes = src->shared->colorData->PixelBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(area.width) * bytes;
    int largestIndex = 0;
    // Within one block the rows may overlap: copy from the far end first
    // when the destination lies behind the source.
    const bool backward = MemImg_PixelAddress(dest, area.destX, area.destY) >
                          MemImg_PixelAddress(src, area.srcX, area.srcY);
    for (std::int32_t i = 0; i < area.height; ++i) {
      const std::int32_t row = backward ? area.height - 1 - i : i;
      const std::uint8_t* from = MemImg_PixelAddress(src, area.srcX, area.srcY + row);
      std::uint8_t* to = MemImg_PixelAddress(dest, area.destX, area.destY + row);
      std::memmove(to, from, rowBytes);
      if (src->shared->hasPalette) {
        for (std::size_t i = 0; i < rowBytes; ++i) largestIndex = to[i] > largestIndex ? to[i] : largestIndex;
      }
    }
    return largestIndex;
  }

  ColorData srcFormat;
  ColorData destFormat;
  DescribeForConverter(src->shared, &srcFormat);
  DescribeForConverter(dest->shared, &destFormat);
  const int single = IsSingleChannel(dest->shared) ? 1 : 0;
  return ConvertPixelFormatBlt(dest->pixels, dest->shared->pitch, &destFormat, src->pixels, src->shared->pitch,
                               &srcFormat, nullptr, 0, nullptr, area.destX, area.destY, &rect, 0, 0, single, single,
                               0);
}

}  // namespace GameLib
