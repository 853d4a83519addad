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

// Writes the run codes of one row and its end code, classifying a pixel
// with classOf (0 transparent, 1 opaque, 2 translucent), which is chosen once
// for the image's kind so that the walk over the pixels tests no setting.
// Returns where the next row's codes go.
template <typename ClassOf>
std::uint8_t* EncodeRowWith(const std::uint8_t* row, std::int32_t width, std::int32_t bytes, std::uint8_t* out,
                            ClassOf classOf) {
  std::int32_t x = 0;
  while (x < width) {
    const int cls = classOf(row + x * bytes);
    const std::int32_t end = std::min(width, x + MEMIMG_RUN_MAX);
    std::int32_t count = 1;
    while (x + count < end && classOf(row + (x + count) * bytes) == cls) {
      ++count;
    }
    *out++ = static_cast<std::uint8_t>(cls * 0x40 + (count - 1));
    x += count;
  }
  *out++ = MEMIMG_RUN_END;
  return out;
}

int AlphaClass(std::uint8_t alpha) { return alpha == 0 ? 0 : (alpha == 255 ? 1 : 2); }

// The alpha classes of up to 64 pixels of a 32-bit row as bit masks: bit i
// stands for pixel from + i; bits past the row's end are 0.
struct AlphaWords {
  std::uint64_t clear;   // alpha 0
  std::uint64_t opaque;  // alpha 255
};

AlphaWords ClassifyAlphaScalar(const std::uint8_t* row, std::int32_t from, std::int32_t count) {
  AlphaWords words{0, 0};
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t alpha = row[(from + i) * 4 + 3];
    words.clear |= static_cast<std::uint64_t>(alpha == 0) << i;
    words.opaque |= static_cast<std::uint64_t>(alpha == 255) << i;
  }
  return words;
}

// Adds the classes of pixels done..count - 1 to the words of those before.
AlphaWords WithScalarRest(AlphaWords words, const std::uint8_t* row, std::int32_t from, std::int32_t done,
                          std::int32_t count) {
  if (done >= count) return words;
  const AlphaWords rest = ClassifyAlphaScalar(row, from + done, count - done);
  return AlphaWords{words.clear | rest.clear << done, words.opaque | rest.opaque << done};
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define GAMELIB_CONVERT_AVX2 1
#define GAMELIB_CONVERT_AVX2_FN __attribute__((target("avx2")))
#define GAMELIB_CONVERT_AVX512_FN __attribute__((target("avx512f,avx512bw")))

// A whole word of 64 pixels: their alpha bytes are gathered into one
// register in pixel order, where one byte compare against 0 and one against
// 255 give the two words. The packs put each 128-bit lane's four alphas of
// the four registers side by side, so dword 4 * k + m of the packed bytes
// holds pixels 16 * m + 4 * k to 16 * m + 4 * k + 3, and the permute puts
// them at dword 4 * m + k. Fewer pixels go sixteen a step: the alpha bytes
// compared whole against 0 and 255 give a bit per pixel.
GAMELIB_CONVERT_AVX512_FN AlphaWords ClassifyAlphaAvx512(const std::uint8_t* row, std::int32_t from,
                                                         std::int32_t count) {
  if (count == 64) {
    const std::uint8_t* p = row + from * 4;
    const __m512i alpha0 = _mm512_srli_epi32(_mm512_loadu_si512(p), 24);
    const __m512i alpha1 = _mm512_srli_epi32(_mm512_loadu_si512(p + 64), 24);
    const __m512i alpha2 = _mm512_srli_epi32(_mm512_loadu_si512(p + 128), 24);
    const __m512i alpha3 = _mm512_srli_epi32(_mm512_loadu_si512(p + 192), 24);
    const __m512i packed =
        _mm512_packus_epi16(_mm512_packus_epi32(alpha0, alpha1), _mm512_packus_epi32(alpha2, alpha3));
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m512i bytes = _mm512_permutexvar_epi32(order, packed);
    return AlphaWords{_mm512_cmpeq_epi8_mask(bytes, _mm512_setzero_si512()),
                      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(-1))};
  }
  const __m512i alphaBits = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  AlphaWords words{0, 0};
  std::int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i alpha = _mm512_and_si512(_mm512_loadu_si512(row + (from + i) * 4), alphaBits);
    words.clear |= static_cast<std::uint64_t>(_mm512_cmpeq_epi32_mask(alpha, _mm512_setzero_si512())) << i;
    words.opaque |= static_cast<std::uint64_t>(_mm512_cmpeq_epi32_mask(alpha, alphaBits)) << i;
  }
  return WithScalarRest(words, row, from, i, count);
}

GAMELIB_CONVERT_AVX2_FN AlphaWords ClassifyAlphaAvx2(const std::uint8_t* row, std::int32_t from, std::int32_t count) {
  const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  AlphaWords words{0, 0};
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i alpha =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (from + i) * 4)), alphaBits);
    const auto clear = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()))));
    const auto opaque =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, alphaBits))));
    words.clear |= static_cast<std::uint64_t>(clear) << i;
    words.opaque |= static_cast<std::uint64_t>(opaque) << i;
  }
  return WithScalarRest(words, row, from, i, count);
}
#endif

using ClassifyAlphaFn = AlphaWords (*)(const std::uint8_t*, std::int32_t, std::int32_t);

// Writes the codes of a run of `length` pixels of one class: pieces of 64
// pixels, then the rest.
inline std::uint8_t* PutRun(std::uint8_t* out, int cls, std::int32_t length) {
  for (; length > MEMIMG_RUN_MAX; length -= MEMIMG_RUN_MAX) *out++ = static_cast<std::uint8_t>(cls * 0x40 + 63);
  *out++ = static_cast<std::uint8_t>(cls * 0x40 + (length - 1));
  return out;
}

// The row codes of a 32-bit alpha image from its class masks, 64 pixels a
// word: a run ends where a pixel's class differs from the one before it,
// and those places are the set bits of each word's change mask. Gives the
// same codes as EncodeRowWith over AlphaClass.
template <ClassifyAlphaFn classify>
[[gnu::always_inline]] inline std::uint8_t* EncodeAlphaRow32(const std::uint8_t* row, std::int32_t width,
                                                             std::uint8_t* out) {
  if (width <= 0) {
    *out++ = MEMIMG_RUN_END;
    return out;
  }
  std::int32_t start = 0;  // the open run: its first pixel and class
  int cls = 0;
  std::uint64_t carryClear = 0;  // the class bits of the pixel before each word
  std::uint64_t carryOpaque = 0;
  for (std::int32_t from = 0; from < width; from += 64) {
    const std::int32_t count = std::min<std::int32_t>(64, width - from);
    const AlphaWords words = classify(row, from, count);
    if (from == 0) {
      cls = (words.clear & 1) != 0 ? 0 : ((words.opaque & 1) != 0 ? 1 : 2);
      carryClear = words.clear & 1;
      carryOpaque = words.opaque & 1;
    }
    std::uint64_t change = (words.clear ^ (words.clear << 1 | carryClear)) |
                           (words.opaque ^ (words.opaque << 1 | carryOpaque));
    if (count < 64) change &= (std::uint64_t{1} << count) - 1;
    carryClear = words.clear >> 63;
    carryOpaque = words.opaque >> 63;
    for (; change != 0; change &= change - 1) {
      const int bit = __builtin_ctzll(change);
      out = PutRun(out, cls, from + bit - start);
      start = from + bit;
      cls = 2 - 2 * static_cast<int>((words.clear >> bit) & 1) - static_cast<int>((words.opaque >> bit) & 1);
    }
  }
  out = PutRun(out, cls, width - start);
  *out++ = MEMIMG_RUN_END;
  return out;
}

#if defined(GAMELIB_CONVERT_AVX2)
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

// Four 32-bit pixels at a time: each colour byte times the alpha, shifted
// down by 8 (the product fits 16 bits, so the lanes are exact); the alpha
// byte stays. Returns how many pixels were done.
std::int32_t Premultiply32(const std::uint8_t* src, std::uint8_t* dst, std::int32_t n) {
  std::int32_t x = 0;
#if defined(__SSE2__)
  const int bits = MemImg_VectorWidth();
  if (bits == 0) return 0;
#if defined(GAMELIB_CONVERT_AVX2)
  if (bits >= 256) x = Premultiply32Avx2(src, dst, n);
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

using EncodeAlphaRowFn = std::uint8_t* (*)(const std::uint8_t*, std::int32_t, std::uint8_t*);

// One encoder per instruction set, each with its classifier inlined.
std::uint8_t* EncodeAlphaRowScalar(const std::uint8_t* row, std::int32_t width, std::uint8_t* out) {
  return EncodeAlphaRow32<ClassifyAlphaScalar>(row, width, out);
}

#if defined(GAMELIB_CONVERT_AVX2)
GAMELIB_CONVERT_AVX2_FN __attribute__((flatten)) std::uint8_t* EncodeAlphaRowAvx2(const std::uint8_t* row,
                                                                                 std::int32_t width,
                                                                                 std::uint8_t* out) {
  return EncodeAlphaRow32<ClassifyAlphaAvx2>(row, width, out);
}

GAMELIB_CONVERT_AVX512_FN __attribute__((flatten)) std::uint8_t* EncodeAlphaRowAvx512(const std::uint8_t* row,
                                                                                     std::int32_t width,
                                                                                     std::uint8_t* out) {
  return EncodeAlphaRow32<ClassifyAlphaAvx512>(row, width, out);
}
#endif

EncodeAlphaRowFn ChooseAlphaRowEncoder() {
#if defined(GAMELIB_CONVERT_AVX2)
  const int bits = MemImg_VectorWidth();
  if (bits >= 512) return EncodeAlphaRowAvx512;
  if (bits >= 256) return EncodeAlphaRowAvx2;
#endif
  return EncodeAlphaRowScalar;
}

// Writes the run codes of row y of the image at `out`; returns where the
// next row's codes go.
std::uint8_t* EncodeRunRow(const MEMIMG_SHARED* shared, std::int32_t y, std::uint8_t* out) {
  const std::uint8_t* row = shared->pixelBuffer + static_cast<std::intptr_t>(y) * shared->pitch;
  const std::int32_t width = shared->width;
  const std::int32_t bytes = shared->colorData->PixelBytes;
  const std::uint32_t key = MemImg_KeyValue(shared);
  const bool sixteen = shared->format == MEMIMG_FORMAT_RGB565;
  if (shared->hasPalette) {
    return EncodeRowWith(row, width, bytes, out, [key](const std::uint8_t* p) { return p[0] == key ? 0 : 1; });
  }
  if (shared->hasAlpha) {
    if (sixteen) return EncodeRowWith(row, width, bytes, out, [](const std::uint8_t* p) { return AlphaClass(p[2]); });
    if (MemImg_VectorLoopsOn()) return ChooseAlphaRowEncoder()(row, width, out);
    return EncodeRowWith(row, width, bytes, out, [](const std::uint8_t* p) { return AlphaClass(p[3]); });
  }
  if (sixteen) {
    return EncodeRowWith(row, width, bytes, out,
                         [key](const std::uint8_t* p) { return MemImg_Load16(p) == key ? 0 : 1; });
  }
  return EncodeRowWith(row, width, bytes, out,
                       [key](const std::uint8_t* p) { return (MemImg_Load32(p) & MEMIMG_KEY_BITS_32) == key ? 0 : 1; });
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

// A 16-bit source holds the transparent colour in its own 5- and 6-bit
// channels, which widen to a shade beside it (magenta's 31, 0, 31 to 248,
// 0, 248): its pixels of the transparent colour, compared at the source's
// precision as the devices compare them, become the image's key value, so
// that they are keyed out as on the devices.
void KeyNarrowSource(const BASEIMAGE& source, const CopyArea& area, MEMIMG* dest) {
  const ColorData& cd = source.ColorData;
  if (cd.FormatCode != 0 || cd.ChannelCount != 0 || cd.PixelBytes != 2) return;
  MEMIMG_SHARED* shared = dest->shared;
  const std::uint32_t rgb = TransparentColorAsRgb(shared);
  const std::uint32_t colourMask = cd.RedMask | cd.GreenMask | cd.BlueMask;
  const std::uint32_t key = ColorData_PackColor(&cd, static_cast<int>(rgb >> 16 & 0xFF),
                                                static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF), 0) &
                            colourMask;
  const bool sixteen = shared->format == MEMIMG_FORMAT_RGB565;
  for (std::int32_t y = 0; y < area.height; ++y) {
    const auto* from = static_cast<const std::uint8_t*>(source.Pixels) +
                       static_cast<std::ptrdiff_t>(area.srcY + y) * source.Pitch + area.srcX * 2;
    std::uint8_t* to = dest->pixels + static_cast<std::ptrdiff_t>(area.destY + y) * shared->pitch +
                       area.destX * (sixteen ? 2 : 4);
    for (std::int32_t x = 0; x < area.width; ++x) {
      if ((MemImg_Load16(from + x * 2) & colourMask) != key) continue;
      if (sixteen) {
        MemImg_Store16(to + x * 2, shared->transparentColor);
      } else {
        MemImg_Store32(to + x * 4, shared->transparentColor);
      }
    }
  }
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

  if (useTransparentColor && !shared->hasPalette && !shared->hasAlpha) KeyNarrowSource(*baseImage, area, dest);
  if (shared->hasPalette) {
    // The converter reports the largest index it copied.
    if (alphaImage == nullptr) shared->paletteCount = result + 1;
    WritePalette(shared, baseImage->ColorData);
  }
  if (!shared->hasAlpha) shared->useTransparentColor = useTransparentColor ? 1 : 0;
  MemImg_RefreshAfterWrite(dest, area.width, area.height);
  return 0;
}

namespace {

// True when `from` is a whole image of `to`'s size whose valid run table
// holds the codes `to` gets once each of its pixels has the alpha of the
// pixel at the same place of `from`: both are alpha images without a
// palette in one format, whose codes follow from the alpha byte alone.
bool RunCodesCarryOver(const MEMIMG_SHARED* to, const MEMIMG* from) {
  if (from == nullptr || MemImg_IsReady(from) == 0) return false;
  const MEMIMG_SHARED* shared = from->shared;
  return shared->runTableValid == 1 && shared->runTable != nullptr && from->pixels == shared->pixelBuffer &&
         shared->width == to->width && shared->height == to->height && shared->hasAlpha == 1 && to->hasAlpha == 1 &&
         shared->hasPalette == 0 && to->hasPalette == 0 && shared->format == to->format;
}

// The bytes of a valid run table's codes, up to the last row's end. Eight
// codes a step while they lie inside the table's buffer: the end code is
// the only one with both top bits set, so a word's count of them is the
// count of such bytes (summed into the top byte by the multiply). The word
// that holds the last end is gone through code by code.
std::size_t RunCodeBytes(const MEMIMG_SHARED* shared) {
  const std::uint8_t* table = shared->runTable;
  const auto capacity = static_cast<std::size_t>(MemImg_RunTableBytes(shared->width, shared->height));
  std::int32_t rowsLeft = shared->height;
  std::size_t at = 0;
  for (; at + 8 <= capacity; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, table + at, 8);
    const std::uint64_t endBits = word & (word << 1) & 0x8080808080808080ull;
    const auto ends = static_cast<std::int32_t>(((endBits >> 7) * 0x0101010101010101ull) >> 56);
    if (ends >= rowsLeft) break;
    rowsLeft -= ends;
  }
  for (; rowsLeft > 0; ++at) rowsLeft -= table[at] == MEMIMG_RUN_END ? 1 : 0;
  return at;
}

}  // namespace

MemImgRowRefresh::MemImgRowRefresh(MEMIMG* dest, std::int32_t width, std::int32_t height, const MEMIMG* alphaSource)
    : shared_(dest->shared), codes_(nullptr), wholeImage_(false) {
  // The run table and the premultiplied copy describe the whole image, so
  // they are rebuilt only by a write that covered all of it.
  wholeImage_ = width == shared_->width && height == shared_->height && dest->pixels == shared_->pixelBuffer &&
                shared_->runTable != nullptr;
  // Asked before the flags below are cleared: the source may be this image.
  const bool carryOver = wholeImage_ && RunCodesCarryOver(shared_, alphaSource);
  shared_->premultipliedValid = 0;
  shared_->runTableValid = 0;
  if (!wholeImage_) return;
  if (!carryOver) {
    codes_ = shared_->runTable;
  } else if (alphaSource->shared != shared_) {
    std::memcpy(shared_->runTable, alphaSource->shared->runTable, RunCodeBytes(alphaSource->shared));
  }
}

void MemImgRowRefresh::Row(std::int32_t y) {
  if (codes_ != nullptr) codes_ = EncodeRunRow(shared_, y, codes_);
}

void MemImgRowRefresh::Finish() {
  if (!wholeImage_) return;
  shared_->runTableValid = 1;
  if (shared_->hasAlpha && shared_->premultipliedBuffer != nullptr) {
    shared_->premultipliedValid = 1;
    BuildPremultiplied(shared_);
  }
}

void MemImg_RefreshAfterWrite(MEMIMG* dest, std::int32_t width, std::int32_t height) {
  MemImgRowRefresh refresh(dest, width, height);
  if (refresh.Building()) {
    for (std::int32_t y = 0; y < dest->shared->height; ++y) refresh.Row(y);
  }
  refresh.Finish();
}

const std::uint8_t* MemImg_PremultipliedPixels(const MEMIMG* image) {
  if (!MemImg_IsReady(image)) return nullptr;
  return image->shared->premultipliedValid != 0 ? image->premultipliedPixels : nullptr;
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
