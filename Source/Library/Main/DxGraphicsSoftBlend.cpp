#include "DxGraphicsSoftBlend.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgShapeColor.h"
#include "Windows/DxGraphicsD3D11StateCache.h"

namespace GameLib {

namespace {

struct Rgb {
  float r, g, b;
};

// Each value of a channel of `top` levels as a fraction, v / top: looked
// up, as a division per channel is most of a mixed pixel's time.
template <int top>
const float* Fractions() {
  static const auto table = [] {
    std::array<float, top + 1> t{};
    for (int v = 0; v <= top; ++v) t[static_cast<std::size_t>(v)] = static_cast<float>(v) / static_cast<float>(top);
    return t;
  }();
  return table.data();
}

// A pixel of the target's format as channels 0-1.
[[gnu::always_inline]] inline Rgb Channels(std::uint32_t pixel, bool is32) {
  if (is32) {
    const float* f = Fractions<255>();
    return {f[Xrgb8888Red(pixel)], f[Xrgb8888Green(pixel)], f[Xrgb8888Blue(pixel)]};
  }
  const float* f5 = Fractions<31>();
  return {f5[Rgb565Red(pixel)], Fractions<63>()[Rgb565Green(pixel)], f5[Rgb565Blue(pixel)]};
}

// Clamped by max and min rather than std::clamp, which compiles to two
// branches a channel; the same value for every number the mixing makes.
[[gnu::always_inline]] inline std::uint32_t Byte(float v) {
  return static_cast<std::uint32_t>(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f);
}

#if defined(__SSE2__)
// Four 32-bit pixels' channels at `shift` as fractions v / 255: the
// division the channel table is made by, rounded as there, without its
// cost (a division a channel is most of an SSE2 mix). 1 / 255 is split in
// 257 / 65536, whose product by a byte is exact, and the rest; the sum of
// the two products, rounded once, is the quotient for each of the 256
// values (checked against the division for each).
[[gnu::always_inline]] inline __m128 ChannelFractions4(__m128i words, int shift) {
  const __m128i channel = _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF));
  const __m128 v = _mm_cvtepi32_ps(channel);
  return _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(0x1.01p-8f)), _mm_mul_ps(v, _mm_set1_ps(0x1.010102p-24f)));
}

// Byte of four values at once, in the same steps.
[[gnu::always_inline]] inline __m128i Bytes4(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMELIB_SOFTBLEND_AVX2 1
#define GAMELIB_SOFTBLEND_AVX2_FN __attribute__((target("avx2,fma")))

// What the eight-pixel walk of a 32-bit graph on a 32-bit target needs of
// the draw: the same values the four-pixel walk reads.
struct Wide8Draw {
  const float* fade;  // each level's weight, null without a border fade
  float vertexAlpha;
  float vertex[3];  // red, green, blue
  bool inverts;
  bool add;  // src * a + dst, else src * a + dst * (1 - a)
  bool dropsClear;
  int alphaKind;  // 0 full, 1 the alpha channel, 2 a colour key
  std::uint32_t key;
  int zeroLevelTop;  // every level up to this one weighs by 0 (-1: none)
  // With a fade, each level's weight times 255 (a factor 0-255) as a
  // 16-bit word: fade[level] is that factor / 255.
  const std::uint16_t* fadeWords;
  // Whether each level's factor is (level + rampOffset) << rampShift held
  // to 0-255, as every fade the state makes is: then worked out from the
  // level, where looking it up would gather eight weights from memory.
  bool ramp;
  int rampOffset, rampShift;
};

// Whether the processor runs the eight-pixel walk, and the vector loops
// are on at 256 bits or more.
bool Wide8Runs() {
  static const bool machine = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return machine && MemImg_VectorWidth() >= 256;
}

// Eight channel values 0-255 as v / 255, rounded as the division rounds:
// the product by the reciprocal misses by an ulp for about half the
// values, and one step of the residual, fused, puts every one of the 256
// on the quotient (checked against the division for each value).
GAMELIB_SOFTBLEND_AVX2_FN inline __m256 Fractions8(__m256i v) {
  const __m256 f = _mm256_cvtepi32_ps(v);
  const __m256 r = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 q = _mm256_mul_ps(f, r);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, _mm256_set1_ps(255.0f), f), r, q);
}

// One channel (at bit `kShift`) of eight pixels mixed: the texels'
// `words` over the target's `olds` at alpha `a`, `keep` being 1 - a; the
// byte comes back at its place in the pixel.
template <bool kAdd, bool kInverts, bool kTinted, int kShift>
GAMELIB_SOFTBLEND_AVX2_FN inline __m256i MixChannel8(__m256i words, __m256i olds, __m256 tint, __m256 a, __m256 keep) {
  // The channel's byte of each pixel moved to the bottom of its lane, the
  // rest cleared, by one shuffle.
  constexpr char k = kShift / 8, z = -128;
  const __m256i pick = _mm256_setr_epi8(k, z, z, z, k + 4, z, z, z, k + 8, z, z, z, k + 12, z, z, z, k, z, z, z, k + 4,
                                        z, z, z, k + 8, z, z, z, k + 12, z, z, z);
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 v = Fractions8(_mm256_shuffle_epi8(words, pick));
  if constexpr (kInverts) v = _mm256_sub_ps(one, v);
  if constexpr (kTinted) v = _mm256_mul_ps(v, tint);
  const __m256 d = Fractions8(_mm256_shuffle_epi8(olds, pick));
  // Every term lies in 0-1, so the sum needs no floor at 0 (the max with 0
  // gives it back). The alpha blend's sum never exceeds 1 (the rounded
  // a + (1 - a) is at most 1 for every alpha, weight and parameter, checked
  // for each), so only the added blend is held to 1.
  const __m256 m = _mm256_add_ps(_mm256_mul_ps(v, a), kAdd ? d : _mm256_mul_ps(d, keep));
  const __m256 clamped = kAdd ? _mm256_min_ps(m, one) : m;
  const __m256i c =
      _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
  return _mm256_slli_epi32(c, kShift);
}

// Whether each of the levels at `levels` (8 or 16 of them, `kBytes`) is
// at most `top`, every byte of `top` holding it: the fade then weighs
// each of their texels by 0.
template <int kBytes>
[[gnu::always_inline]] inline bool LevelsAtMost(const std::uint8_t* levels, __m128i top) {
  const __m128i v = kBytes == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels))
                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels));
  constexpr int kAll = kBytes == 16 ? 0xFFFF : 0xFF;
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, top), top)) & kAll) == kAll;
}

// The rows a wide walk mixes: `rows` rows of `count` pixels from `pixels`,
// a row `pixelPitch` bytes below the last; the texel of the first pixel
// of each at `source`, a row `sourcePitch` from the last (negative when
// the image lies upside down); the level of that texel in column
// `levelColumn` of the blend graph's row `levelRow`, which steps by
// `levelRowStep` a row, the graph's last row (`lastLevelRow`) standing in
// below it.
struct WideRows {
  const std::uint8_t* source;
  std::ptrdiff_t sourcePitch;
  std::uint8_t* pixels;
  std::ptrdiff_t pixelPitch;
  const std::uint8_t* levels;  // null without a border fade
  std::ptrdiff_t levelPitch;
  int levelRow, levelRowStep, lastLevelRow, levelColumn;
  int count, rows;

  // The level of the first texel of row `r`.
  [[gnu::always_inline]] const std::uint8_t* LevelsOf(int r) const {
    return levels + static_cast<std::ptrdiff_t>(std::min(levelRow + r * levelRowStep, lastLevelRow)) * levelPitch +
           levelColumn;
  }
};

// Mixes `count` pixels (a multiple of 8 is taken; the count done is
// returned) from the texels at `source` (walking left when `mirror`, each
// group of eight then read right to left) into `pixels`, with the level of
// each texel from `levels` walking the same way: the four-pixel walk's
// operations on eight lanes, each rounded alike, so each pixel comes out
// the same. What a draw holds for all its pixels is a template argument,
// and a product by a vertex channel of 1 (which gives its other factor
// back) is left out.
// A group whose eight alphas are all 0 leaves its pixels as they were (each
// channel reads back as its own byte), and is neither mixed nor written:
// found from the levels alone where the fade weighs each by 0, else from
// the texels' alphas, else from the weighed alphas. In the alpha blend
// without a tint or an inversion, a group whose alphas are all 1 writes
// its texels' colours, which the mixing gives back whole.
template <int kAlphaKind, bool kFade, bool kAdd, bool kInverts, bool kTinted, bool kDropsClear>
GAMELIB_SOFTBLEND_AVX2_FN __attribute__((always_inline)) inline int MixGroups8(const Wide8Draw& w,
                                                                               const std::uint8_t* source,
                                                                               const std::uint8_t* levels, bool mirror,
                                                                               std::uint8_t* pixels, int count) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 vertexAlpha = _mm256_set1_ps(w.vertexAlpha);
  const __m256 vertex[3] = {_mm256_set1_ps(w.vertex[0]), _mm256_set1_ps(w.vertex[1]), _mm256_set1_ps(w.vertex[2])};
  const __m256i key = _mm256_set1_epi32(static_cast<int>(w.key));
  const __m256i colourBits = _mm256_set1_epi32(0x00FFFFFF),
                alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const float* fade = w.fade;
  const bool zeroLevels = kFade && w.zeroLevelTop >= 0;
  const __m128i zeroTop = _mm_set1_epi8(static_cast<char>(w.zeroLevelTop));
  const std::ptrdiff_t step = mirror ? -32 : 32;
  const bool ramp = kFade && w.ramp;
  const __m256i rampOffset = _mm256_set1_epi32(w.rampOffset), factorTop = _mm256_set1_epi32(255);
  const __m128i rampShift = _mm_cvtsi32_si128(w.rampShift);
  int done = 0;
  for (; done + 8 <= count; done += 8, pixels += 32, source += step) {
    const std::uint8_t* groupLevels = kFade ? (mirror ? levels - done - 7 : levels + done) : nullptr;
    if (zeroLevels && LevelsAtMost<8>(groupLevels, zeroTop)) continue;
    const __m256i words =
        mirror ? _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source - 28)), reverse)
               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    __m256 a = one;
    if constexpr (kAlphaKind == 1) {
      if (_mm256_testz_si256(words, alphaBits)) continue;
      a = Fractions8(_mm256_srli_epi32(words, 24));
    } else if constexpr (kAlphaKind == 2) {
      const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(words, colourBits), key);
      if (_mm256_movemask_epi8(clear) == -1) continue;
      a = _mm256_andnot_ps(_mm256_castsi256_ps(clear), one);
    }
    if constexpr (kFade) {
      __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(groupLevels)));
      if (mirror) index = _mm256_permutevar8x32_epi32(index, reverse);
      // The factor / 255 is the weight itself (Fractions8 rounds as the
      // division the weights were made by).
      const __m256 weight =
          ramp ? Fractions8(_mm256_min_epi32(
                     _mm256_max_epi32(_mm256_sll_epi32(_mm256_add_epi32(index, rampOffset), rampShift),
                                      _mm256_setzero_si256()),
                     factorTop))
               : _mm256_i32gather_ps(fade, index, 4);
      a = _mm256_mul_ps(a, weight);
    }
    a = _mm256_mul_ps(a, vertexAlpha);
    if (_mm256_movemask_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ)) == 0xFF) continue;
    const __m256i olds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    if constexpr (!kAdd && !kInverts && !kTinted) {
      if (_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) == 0xFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels),
                            _mm256_or_si256(_mm256_and_si256(olds, alphaBits), _mm256_and_si256(words, colourBits)));
        continue;
      }
    }
    const __m256 keep = _mm256_sub_ps(one, a);
    __m256i out = _mm256_and_si256(olds, alphaBits);
    out = _mm256_or_si256(out, MixChannel8<kAdd, kInverts, kTinted, 16>(words, olds, vertex[0], a, keep));
    out = _mm256_or_si256(out, MixChannel8<kAdd, kInverts, kTinted, 8>(words, olds, vertex[1], a, keep));
    out = _mm256_or_si256(out, MixChannel8<kAdd, kInverts, kTinted, 0>(words, olds, vertex[2], a, keep));
    if constexpr (kDropsClear)
      out = _mm256_blendv_epi8(out, olds, _mm256_castps_si256(_mm256_cmp_ps(a, zero, _CMP_LE_OQ)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), out);
  }
  return done;
}

// MixGroups8 over each row of `r`; the count done in each row is returned.
template <int kAlphaKind, bool kFade, bool kAdd, bool kInverts, bool kTinted, bool kDropsClear>
GAMELIB_SOFTBLEND_AVX2_FN int MixRows8Of(const Wide8Draw& draw, const WideRows& rows, bool mirror) {
  // Copies of their own, which the pixels written cannot reach, so that
  // what they hold is read once and not again after every row.
  const Wide8Draw w = draw;
  const WideRows r = rows;
  int done = 0;
  for (int i = 0; i < r.rows; ++i) {
    done = MixGroups8<kAlphaKind, kFade, kAdd, kInverts, kTinted, kDropsClear>(
        w, r.source + i * r.sourcePitch, kFade ? r.LevelsOf(i) : nullptr, mirror, r.pixels + i * r.pixelPitch, r.count);
  }
  return done;
}

#define GAMELIB_SOFTBLEND_AVX512_FN __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma")))

// Fractions8 on sixteen lanes.
// Every lane: the masked forms, which GCC's headers define without an
// undefined first operand.
constexpr __mmask16 kAll16 = 0xFFFF;

GAMELIB_SOFTBLEND_AVX512_FN inline __m512 Fractions16(__m512i v) {
  const __m512 f = _mm512_maskz_cvtepi32_ps(kAll16, v);
  const __m512 r = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 q = _mm512_mul_ps(f, r);
  return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, _mm512_set1_ps(255.0f), f), r, q);
}

// MixChannel8 on sixteen pixels.
template <bool kAdd, bool kInverts, bool kTinted, int kShift>
GAMELIB_SOFTBLEND_AVX512_FN inline __m512i MixChannel16(__m512i words, __m512i olds, __m512 tint, __m512 a,
                                                        __m512 keep) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512 one = _mm512_set1_ps(1.0f);
  __m512 v = Fractions16(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, words, kShift), byte));
  if constexpr (kInverts) v = _mm512_sub_ps(one, v);
  if constexpr (kTinted) v = _mm512_mul_ps(v, tint);
  const __m512 d = Fractions16(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, olds, kShift), byte));
  const __m512 m = _mm512_add_ps(_mm512_mul_ps(v, a), kAdd ? d : _mm512_mul_ps(d, keep));
  const __m512 clamped = _mm512_maskz_min_ps(kAll16, m, one);
  const __m512i c = _mm512_maskz_cvttps_epi32(
      kAll16, _mm512_add_ps(_mm512_mul_ps(clamped, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
  return _mm512_maskz_slli_epi32(kAll16, c, kShift);
}

// MixGroups8 sixteen pixels at once (the same shortcuts), and eight at
// once for what is left.
template <int kAlphaKind, bool kFade, bool kAdd, bool kInverts, bool kTinted, bool kDropsClear>
GAMELIB_SOFTBLEND_AVX512_FN __attribute__((always_inline)) inline int MixGroups16(const Wide8Draw& w,
                                                                                  const std::uint8_t* source,
                                                                                  const std::uint8_t* levels,
                                                                                  bool mirror, std::uint8_t* pixels,
                                                                                  int count) {
  const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
  const __m512 vertexAlpha = _mm512_set1_ps(w.vertexAlpha);
  const __m512 vertex[3] = {_mm512_set1_ps(w.vertex[0]), _mm512_set1_ps(w.vertex[1]), _mm512_set1_ps(w.vertex[2])};
  const __m512i key = _mm512_set1_epi32(static_cast<int>(w.key));
  const __m512i colourBits = _mm512_set1_epi32(0x00FFFFFF),
                alphaBits = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  const bool zeroLevels = kFade && w.zeroLevelTop >= 0;
  const __m128i zeroTop = _mm_set1_epi8(static_cast<char>(w.zeroLevelTop));
  const std::ptrdiff_t step = mirror ? -64 : 64;
  // The fade's 256 factors in eight registers of 32 words: a group's
  // levels are looked up 64 at a time by two-register permutes and picked
  // by their top two bits, where a gather of sixteen weights would wait on
  // memory. Each factor / 255 is the weight itself (Fractions16 rounds as
  // the division the weights were made by).
  __m512i factors[8];
  if constexpr (kFade)
    for (int i = 0; i < 8; ++i) factors[i] = _mm512_loadu_si512(w.fadeWords + 32 * i);
  const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128), lowWords = _mm512_set1_epi32(0xFFFF);
  int done = 0;
  for (; done + 16 <= count; done += 16, pixels += 64, source += step) {
    const std::uint8_t* groupLevels = kFade ? (mirror ? levels - done - 15 : levels + done) : nullptr;
    if (zeroLevels && LevelsAtMost<16>(groupLevels, zeroTop)) continue;
    const __m512i words = mirror ? _mm512_maskz_permutexvar_epi32(kAll16, reverse, _mm512_loadu_si512(source - 60))
                                 : _mm512_loadu_si512(source);
    __m512 a = one;
    if constexpr (kAlphaKind == 1) {
      if (_mm512_test_epi32_mask(words, alphaBits) == 0) continue;
      a = Fractions16(_mm512_maskz_srli_epi32(kAll16, words, 24));
    } else if constexpr (kAlphaKind == 2) {
      const __mmask16 clear = _mm512_cmpeq_epi32_mask(_mm512_and_si512(words, colourBits), key);
      if (clear == kAll16) continue;
      a = _mm512_maskz_mov_ps(static_cast<__mmask16>(~clear), one);
    }
    if constexpr (kFade) {
      // Each level in the low word of its pixel's lane, whose high word (0)
      // looks up a factor that is cut off after.
      const __m512i index =
          _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(groupLevels)));
      const __mmask32 high = _mm512_test_epi16_mask(index, bit7), odd = _mm512_test_epi16_mask(index, bit6);
      const __m512i low = _mm512_mask_blend_epi16(odd, _mm512_permutex2var_epi16(factors[0], index, factors[1]),
                                                  _mm512_permutex2var_epi16(factors[2], index, factors[3]));
      const __m512i top = _mm512_mask_blend_epi16(odd, _mm512_permutex2var_epi16(factors[4], index, factors[5]),
                                                  _mm512_permutex2var_epi16(factors[6], index, factors[7]));
      __m512i weight = _mm512_and_si512(_mm512_mask_blend_epi16(high, low, top), lowWords);
      if (mirror) weight = _mm512_maskz_permutexvar_epi32(kAll16, reverse, weight);
      a = _mm512_mul_ps(a, Fractions16(weight));
    }
    a = _mm512_mul_ps(a, vertexAlpha);
    if (_mm512_cmp_ps_mask(a, zero, _CMP_EQ_OQ) == kAll16) continue;
    const __m512i olds = _mm512_loadu_si512(pixels);
    if constexpr (!kAdd && !kInverts && !kTinted) {
      if (_mm512_cmp_ps_mask(a, one, _CMP_EQ_OQ) == kAll16) {
        _mm512_storeu_si512(pixels,
                            _mm512_or_si512(_mm512_and_si512(olds, alphaBits), _mm512_and_si512(words, colourBits)));
        continue;
      }
    }
    const __m512 keep = _mm512_sub_ps(one, a);
    __m512i out = _mm512_and_si512(olds, alphaBits);
    out = _mm512_or_si512(out, MixChannel16<kAdd, kInverts, kTinted, 16>(words, olds, vertex[0], a, keep));
    out = _mm512_or_si512(out, MixChannel16<kAdd, kInverts, kTinted, 8>(words, olds, vertex[1], a, keep));
    out = _mm512_or_si512(out, MixChannel16<kAdd, kInverts, kTinted, 0>(words, olds, vertex[2], a, keep));
    if constexpr (kDropsClear) out = _mm512_mask_blend_epi32(_mm512_cmp_ps_mask(a, zero, _CMP_LE_OQ), out, olds);
    _mm512_storeu_si512(pixels, out);
  }
  const std::uint8_t* rest = kFade ? (mirror ? levels - done : levels + done) : nullptr;
  return done + MixGroups8<kAlphaKind, kFade, kAdd, kInverts, kTinted, kDropsClear>(w, source, rest, mirror, pixels,
                                                                                    count - done);
}

// MixGroups16 over each row of `r`; the count done in each row is returned.
template <int kAlphaKind, bool kFade, bool kAdd, bool kInverts, bool kTinted, bool kDropsClear>
GAMELIB_SOFTBLEND_AVX512_FN int MixRows16Of(const Wide8Draw& draw, const WideRows& rows, bool mirror) {
  // Copies of their own, which the pixels written cannot reach, so that
  // what they hold is read once and not again after every row.
  const Wide8Draw w = draw;
  const WideRows r = rows;
  int done = 0;
  for (int i = 0; i < r.rows; ++i) {
    done = MixGroups16<kAlphaKind, kFade, kAdd, kInverts, kTinted, kDropsClear>(
        w, r.source + i * r.sourcePitch, kFade ? r.LevelsOf(i) : nullptr, mirror, r.pixels + i * r.pixelPitch, r.count);
  }
  return done;
}

// MixGroups8 on four lanes of SSE2 registers, for processors without the
// eight-pixel walk: the same shortcuts, and each channel's fraction by the
// division of ChannelFractions4, so each pixel comes out as the four-pixel
// walk draws it, without its per-pixel choices.
template <bool kAdd, bool kInverts, bool kTinted, int kShift>
[[gnu::always_inline]] inline __m128i MixChannel4(__m128i words, __m128i olds, __m128 tint, __m128 a, __m128 keep) {
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 v = ChannelFractions4(words, kShift);
  if constexpr (kInverts) v = _mm_sub_ps(one, v);
  if constexpr (kTinted) v = _mm_mul_ps(v, tint);
  const __m128 d = ChannelFractions4(olds, kShift);
  // Held to 1 in the added blend alone, as in MixChannel8.
  const __m128 m = _mm_add_ps(_mm_mul_ps(v, a), kAdd ? d : _mm_mul_ps(d, keep));
  const __m128i c =
      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(kAdd ? _mm_min_ps(m, one) : m, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  return _mm_slli_epi32(c, kShift);
}

template <int kAlphaKind, bool kFade, bool kAdd, bool kInverts, bool kTinted, bool kDropsClear>
[[gnu::always_inline]] inline int MixGroups4(const Wide8Draw& w, const std::uint8_t* source,
                                             const std::uint8_t* levels, bool mirror, std::uint8_t* pixels,
                                             int count) {
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 vertexAlpha = _mm_set1_ps(w.vertexAlpha);
  const __m128 vertex[3] = {_mm_set1_ps(w.vertex[0]), _mm_set1_ps(w.vertex[1]), _mm_set1_ps(w.vertex[2])};
  const __m128i key = _mm_set1_epi32(static_cast<int>(w.key));
  const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF), alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const float* fade = w.fade;
  const bool zeroLevels = kFade && w.zeroLevelTop >= 0;
  const auto zeroTop = static_cast<std::uint8_t>(w.zeroLevelTop);
  const std::ptrdiff_t step = mirror ? -16 : 16;
  int done = 0;
  for (; done + 4 <= count; done += 4, pixels += 16, source += step) {
    const std::uint8_t* groupLevels = kFade ? (mirror ? levels - done - 3 : levels + done) : nullptr;
    if (zeroLevels && std::max({groupLevels[0], groupLevels[1], groupLevels[2], groupLevels[3]}) <= zeroTop) continue;
    const __m128i words =
        mirror ? _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source - 12)), _MM_SHUFFLE(0, 1, 2, 3))
               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    __m128 a = one;
    if constexpr (kAlphaKind == 1) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(words, alphaBits), _mm_setzero_si128())) == 0xFFFF) continue;
      a = ChannelFractions4(words, 24);
    } else if constexpr (kAlphaKind == 2) {
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(words, colourBits), key);
      if (_mm_movemask_epi8(clear) == 0xFFFF) continue;
      a = _mm_andnot_ps(_mm_castsi128_ps(clear), one);
    }
    if constexpr (kFade) {
      const __m128 weights = mirror ? _mm_setr_ps(fade[groupLevels[3]], fade[groupLevels[2]], fade[groupLevels[1]],
                                                  fade[groupLevels[0]])
                                    : _mm_setr_ps(fade[groupLevels[0]], fade[groupLevels[1]], fade[groupLevels[2]],
                                                  fade[groupLevels[3]]);
      a = _mm_mul_ps(a, weights);
    }
    a = _mm_mul_ps(a, vertexAlpha);
    if (_mm_movemask_ps(_mm_cmpeq_ps(a, zero)) == 0xF) continue;
    const __m128i olds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    if constexpr (!kAdd && !kInverts && !kTinted) {
      if (_mm_movemask_ps(_mm_cmpeq_ps(a, one)) == 0xF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                         _mm_or_si128(_mm_and_si128(olds, alphaBits), _mm_and_si128(words, colourBits)));
        continue;
      }
    }
    const __m128 keep = _mm_sub_ps(one, a);
    __m128i out = _mm_and_si128(olds, alphaBits);
    out = _mm_or_si128(out, MixChannel4<kAdd, kInverts, kTinted, 16>(words, olds, vertex[0], a, keep));
    out = _mm_or_si128(out, MixChannel4<kAdd, kInverts, kTinted, 8>(words, olds, vertex[1], a, keep));
    out = _mm_or_si128(out, MixChannel4<kAdd, kInverts, kTinted, 0>(words, olds, vertex[2], a, keep));
    if constexpr (kDropsClear) {
      const __m128i dropped = _mm_castps_si128(_mm_cmple_ps(a, zero));
      out = _mm_or_si128(_mm_and_si128(dropped, olds), _mm_andnot_si128(dropped, out));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), out);
  }
  return done;
}

// MixGroups4 over each row of `r`; the count done in each row is returned.
template <int kAlphaKind, bool kFade, bool kAdd, bool kInverts, bool kTinted, bool kDropsClear>
int MixRows4Of(const Wide8Draw& draw, const WideRows& rows, bool mirror) {
  const Wide8Draw w = draw;
  const WideRows r = rows;
  int done = 0;
  for (int i = 0; i < r.rows; ++i) {
    done = MixGroups4<kAlphaKind, kFade, kAdd, kInverts, kTinted, kDropsClear>(
        w, r.source + i * r.sourcePitch, kFade ? r.LevelsOf(i) : nullptr, mirror, r.pixels + i * r.pixelPitch, r.count);
  }
  return done;
}

using MixRow8Fn = int (*)(const Wide8Draw&, const WideRows&, bool);

// The form of MixRows8Of for a draw, or of MixRows16Of where the vector
// loops run at 512 bits, or of MixRows4Of where the eight-pixel walk does
// not run.
template <int kAlphaKind = -1, int kFade = -1, int kAdd = -1, int kInverts = -1, int kTinted = -1>
MixRow8Fn MixRow8For(const Wide8Draw& w) {
  if constexpr (kAlphaKind < 0) {
    return w.alphaKind == 1 ? MixRow8For<1>(w) : w.alphaKind == 2 ? MixRow8For<2>(w) : MixRow8For<0>(w);
  } else if constexpr (kFade < 0) {
    return w.fade != nullptr ? MixRow8For<kAlphaKind, 1>(w) : MixRow8For<kAlphaKind, 0>(w);
  } else if constexpr (kAdd < 0) {
    return w.add ? MixRow8For<kAlphaKind, kFade, 1>(w) : MixRow8For<kAlphaKind, kFade, 0>(w);
  } else if constexpr (kInverts < 0) {
    return w.inverts ? MixRow8For<kAlphaKind, kFade, kAdd, 1>(w) : MixRow8For<kAlphaKind, kFade, kAdd, 0>(w);
  } else if constexpr (kTinted < 0) {
    const bool tinted = w.vertex[0] != 1.0f || w.vertex[1] != 1.0f || w.vertex[2] != 1.0f;
    return tinted ? MixRow8For<kAlphaKind, kFade, kAdd, kInverts, 1>(w)
                  : MixRow8For<kAlphaKind, kFade, kAdd, kInverts, 0>(w);
  } else {
    constexpr bool fade = kFade != 0, add = kAdd != 0, inverts = kInverts != 0, tinted = kTinted != 0;
    if (!Wide8Runs())
      return w.dropsClear ? &MixRows4Of<kAlphaKind, fade, add, inverts, tinted, true>
                          : &MixRows4Of<kAlphaKind, fade, add, inverts, tinted, false>;
    if (MemImg_VectorWidth() >= 512)
      return w.dropsClear ? &MixRows16Of<kAlphaKind, fade, add, inverts, tinted, true>
                          : &MixRows16Of<kAlphaKind, fade, add, inverts, tinted, false>;
    return w.dropsClear ? &MixRows8Of<kAlphaKind, fade, add, inverts, tinted, true>
                        : &MixRows8Of<kAlphaKind, fade, add, inverts, tinted, false>;
  }
}
#endif

// One factor of the blend equation for one channel: s the shaded source
// channel, a its alpha, d the target's channel. The target has no alpha of
// its own and reads as full.
[[gnu::always_inline]] inline float Factor(standin::UINT blend, float s, float a, float d) {
  switch (blend) {
    case standin::D3D11_BLEND_ZERO: return 0.0f;
    case standin::D3D11_BLEND_SRC_COLOR: return s;
    case standin::D3D11_BLEND_INV_SRC_COLOR: return 1.0f - s;
    case standin::D3D11_BLEND_SRC_ALPHA: return a;
    case standin::D3D11_BLEND_INV_SRC_ALPHA: return 1.0f - a;
    case standin::D3D11_BLEND_INV_DEST_ALPHA: return 0.0f;
    case standin::D3D11_BLEND_DEST_COLOR: return d;
    case standin::D3D11_BLEND_INV_DEST_COLOR: return 1.0f - d;
    case standin::D3D11_BLEND_SRC_ALPHA_SAT: return 0.0f;
    default: return 1.0f;
  }
}

[[gnu::always_inline]] inline float Mix(const standin::D3D11_RENDER_TARGET_BLEND_DESC& b, float s, float a, float d) {
  if (b.BlendEnable == 0) return s;
  const float src = s * Factor(b.SrcBlend, s, a, d);
  const float dst = d * Factor(b.DestBlend, s, a, d);
  switch (b.BlendOp) {
    case standin::D3D11_BLEND_OP_SUBTRACT: return src - dst;
    case standin::D3D11_BLEND_OP_REV_SUBTRACT: return dst - src;
    case standin::D3D11_BLEND_OP_MIN: return std::min(src, dst);
    case standin::D3D11_BLEND_OP_ADD: return src + dst;
    default: return std::max(src, dst);
  }
}

// Factor for a factor known when compiled, of one channel (float) or of
// four pixels' channels at once (__m128): the same values.
template <standin::UINT kBlend, class V>
[[gnu::always_inline]] inline V FactorOf(V s, V a, V d) {
  using namespace standin;
  if constexpr (kBlend == D3D11_BLEND_ZERO || kBlend == D3D11_BLEND_INV_DEST_ALPHA ||
                kBlend == D3D11_BLEND_SRC_ALPHA_SAT)
    return V{} + 0.0f;
  else if constexpr (kBlend == D3D11_BLEND_SRC_COLOR)
    return s;
  else if constexpr (kBlend == D3D11_BLEND_INV_SRC_COLOR)
    return 1.0f - s;
  else if constexpr (kBlend == D3D11_BLEND_SRC_ALPHA)
    return a;
  else if constexpr (kBlend == D3D11_BLEND_INV_SRC_ALPHA)
    return 1.0f - a;
  else if constexpr (kBlend == D3D11_BLEND_DEST_COLOR)
    return d;
  else if constexpr (kBlend == D3D11_BLEND_INV_DEST_COLOR)
    return 1.0f - d;
  else
    return V{} + 1.0f;
}

// Mix for an enabled equation whose factors and operation (add or either
// subtraction) are known when compiled: the same operations, without a
// switch on the description for every channel of every pixel, and for
// four pixels at once too.
template <standin::UINT kSrc, standin::UINT kDest, standin::UINT kOp, class V>
[[gnu::always_inline]] inline V MixFixed(V s, V a, V d) {
  const V src = s * FactorOf<kSrc>(s, a, d);
  const V dst = d * FactorOf<kDest>(s, a, d);
  static_assert(kOp == standin::D3D11_BLEND_OP_ADD || kOp == standin::D3D11_BLEND_OP_SUBTRACT ||
                kOp == standin::D3D11_BLEND_OP_REV_SUBTRACT);
  if constexpr (kOp == standin::D3D11_BLEND_OP_SUBTRACT)
    return src - dst;
  else if constexpr (kOp == standin::D3D11_BLEND_OP_REV_SUBTRACT)
    return dst - src;
  else
    return src + dst;
}

// The colour equations of the blend table's rows, each as a type for
// MixFixed.
template <standin::UINT kSrc, standin::UINT kDest, standin::UINT kOp>
struct Equation {
  static bool Is(const standin::D3D11_RENDER_TARGET_BLEND_DESC& b) {
    return b.BlendEnable != 0 && b.SrcBlend == kSrc && b.DestBlend == kDest && b.BlendOp == kOp;
  }
  template <class V>
  static V Mix(V s, V a, V d) {
    return MixFixed<kSrc, kDest, kOp>(s, a, d);
  }
};

// Runs `run(Equation{})` with the table's equation that `b` is, and says
// whether there was one.
template <class Run>
bool WithTableEquation(const standin::D3D11_RENDER_TARGET_BLEND_DESC& b, Run run) {
  using namespace standin;
  constexpr UINT Z = D3D11_BLEND_ZERO, O = D3D11_BLEND_ONE, SA = D3D11_BLEND_SRC_ALPHA, ISA = D3D11_BLEND_INV_SRC_ALPHA,
                 SC = D3D11_BLEND_SRC_COLOR, ISC = D3D11_BLEND_INV_SRC_COLOR, DC = D3D11_BLEND_DEST_COLOR,
                 IDC = D3D11_BLEND_INV_DEST_COLOR;
  constexpr UINT ADD = D3D11_BLEND_OP_ADD, REV = D3D11_BLEND_OP_REV_SUBTRACT;
  const auto tryOne = [&](auto equation) {
    if (!decltype(equation)::Is(b)) return false;
    run(equation);
    return true;
  };
  return tryOne(Equation<O, Z, ADD>{}) || tryOne(Equation<SA, O, ADD>{}) || tryOne(Equation<IDC, Z, ADD>{}) ||
         tryOne(Equation<Z, SC, ADD>{}) || tryOne(Equation<Z, O, ADD>{}) || tryOne(Equation<SA, ISA, ADD>{}) ||
         tryOne(Equation<O, ISA, ADD>{}) || tryOne(Equation<SA, O, REV>{}) || tryOne(Equation<O, O, ADD>{}) ||
         tryOne(Equation<O, O, REV>{}) || tryOne(Equation<Z, Z, ADD>{}) || tryOne(Equation<DC, ISA, ADD>{}) ||
         tryOne(Equation<Z, ISC, ADD>{}) || tryOne(Equation<O, ISC, ADD>{});
}

// What the shader kind of a row does to a colour channel v of alpha a:
// 1 lightens toward white as the alpha falls, 2 inverts, 3 quadruples, 4
// weighs by the alpha, 5 inverts and weighs, 6 quadruples and weighs.
[[gnu::always_inline]] inline float Shade(int kind, float v, float a) {
  switch (kind) {
    case 1: return v * a + (1.0f - a);
    case 2: return 1.0f - v;
    case 3: return std::min(v * 4.0f, 1.0f);
    case 4: return v * a;
    case 5: return (1.0f - v) * a;
    case 6: return std::min(v * 4.0f, 1.0f) * a;
    default: return v;
  }
}

}  // namespace

namespace {

// An image's texels as SoftTexel, with the image's description read once:
// the table's walks read one texel a pixel.
class TexelReader {
 public:
  explicit TexelReader(const MEMIMG& image)
      : pixels_(image.pixels),
        palette_(image.shared->palette),
        pitch_(image.shared->pitch),
        format_(image.shared->format),
        palettised_(image.shared->hasPalette != 0),
        alpha_(image.shared->hasAlpha != 0),
        keyed_(image.shared->useTransparentColor != 0),
        key_(MemImg_KeyValue(image.shared)),
        bytes_(MemImg_BytesPerPixel(image.shared)) {}

  [[gnu::always_inline]] SoftTexel operator()(int x, int y) const { return Read(Address(x, y)); }

  [[gnu::always_inline]] const std::uint8_t* Address(int x, int y) const {
    return pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_ + static_cast<std::ptrdiff_t>(x) * bytes_;
  }
  int Bytes() const { return bytes_; }

  // The texel at `p`, the address of its pixel.
  [[gnu::always_inline]] SoftTexel Read(const std::uint8_t* p) const {
    if (format_ == MEMIMG_FORMAT_CHANNEL8) return {p[0], p[0], p[0], 255};
    if (format_ == MEMIMG_FORMAT_CHANNEL16) {
      const std::uint32_t v = MemImg_Load16(p) >> 8;
      return {v, v, v, 255};
    }
    const bool is32 = format_ == MEMIMG_FORMAT_XRGB8888;
    std::uint32_t key = 0, colour = 0;
    if (palettised_) {
      key = p[0];
      colour = is32 ? MemImg_Load32(palette_ + 4 * static_cast<std::size_t>(p[0]))
                    : MemImg_Load16(palette_ + 2 * static_cast<std::size_t>(p[0]));
    } else {
      colour = is32 ? MemImg_Load32(p) : MemImg_Load16(p);
      key = is32 ? colour & MEMIMG_KEY_BITS_32 : colour;
    }
    auto expand = [](std::uint32_t v, std::uint32_t top) { return v * 255 / top; };
    SoftTexel t = is32 ? SoftTexel{Xrgb8888Red(colour), Xrgb8888Green(colour), Xrgb8888Blue(colour), 255}
                       : SoftTexel{expand(Rgb565Red(colour), 31), expand(Rgb565Green(colour), 63),
                                   expand(Rgb565Blue(colour), 31), 255};
    if (alpha_)
      t.a = is32 ? p[3] : p[2];
    else if (keyed_ && key == key_)
      t.a = 0;
    return t;
  }

 private:
  const std::uint8_t* pixels_;
  const std::uint8_t* palette_;
  std::int32_t pitch_;
  std::int32_t format_;
  bool palettised_, alpha_, keyed_;
  std::uint32_t key_;
  int bytes_;
};

// Each level's weight 0-1 as the fade weighs a texel's alpha: the level
// itself for a step, else its entry of `factors`. Made again only when the
// kind or the factors change, as a game draws many graphs through one fade.
// `zeroTop` takes the highest level up to which every weight is 0 (-1 when
// level 0 weighs by more).
// `words` takes each weight times 255 as a 16-bit word; `ramp` whether
// each of those factors is (level + offset) << shift held to 0-255, with
// the offset and the shift.
struct FadeRamp {
  bool is = false;
  int offset = 0, shift = 0;
};

// The ramp `factors` (each level's factor) follow, if any: the offset is
// found from the first level of a factor above 0, then every level checked
// at each shift.
FadeRamp RampOf(const std::uint16_t* factors) {
  int first = 0;
  while (first < 256 && factors[first] == 0) ++first;
  for (int shift = 0; shift <= 2; ++shift) {
    const int offset = first > 0 ? 1 - first : first == 256 ? -255 : factors[0] >> shift;
    int level = 0;
    while (level < 256 && factors[level] == std::clamp((level + offset) * (1 << shift), 0, 255)) ++level;
    if (level == 256) return {true, offset, shift};
  }
  return {};
}

const float* FadeWeights(bool step, const std::uint8_t* factors, int* zeroTop, const std::uint16_t** words,
                         FadeRamp* ramp) {
  static float weights[256];
  alignas(64) static std::uint16_t factorWords[256];
  static std::uint8_t madeFrom[256];
  static int madeFor = -1;  // -1 none yet, 0 a soft fade, 1 a step
  static int zeros = 0;     // the levels from 0 that weigh by 0
  static FadeRamp madeRamp;
  if (madeFor != (step ? 1 : 0) || (!step && std::memcmp(madeFrom, factors, sizeof madeFrom) != 0)) {
    for (int level = 0; level < 256; ++level) {
      factorWords[level] = static_cast<std::uint16_t>(step ? level : factors[level]);
      weights[level] = static_cast<float>(factorWords[level]) / 255.0f;
    }
    if (!step) std::memcpy(madeFrom, factors, sizeof madeFrom);
    madeFor = step ? 1 : 0;
    zeros = 0;
    while (zeros < 256 && weights[zeros] == 0.0f) ++zeros;
    madeRamp = RampOf(factorWords);
  }
  *zeroTop = zeros - 1;
  *words = factorWords;
  *ramp = madeRamp;
  return weights;
}

// Whether every level of `levels` under the texels `reach` of an image
// (its last row and column standing in beyond its edges) is at most
// `top`: sixteen levels at a time, a row's last sixteen read from its end.
bool LevelsUnderAtMost(const MEMIMG& levels, const MemImgRect& reach, int top) {
  const int lastX = levels.width - 1, lastY = levels.height - 1;
  const int left = std::min(reach.left, lastX), right = std::min(reach.right - 1, lastX) + 1;
  const int first = std::min(reach.top, lastY), last = std::min(reach.bottom - 1, lastY);
  const std::ptrdiff_t pitch = levels.shared->pitch;
  const std::uint8_t* row = levels.pixels + static_cast<std::ptrdiff_t>(first) * pitch;
  const auto bound = static_cast<std::uint8_t>(top);
#if defined(__SSE2__)
  if (right - left >= 16) {
    // The highest level of four rows at a time, then compared.
    const __m128i topBytes = _mm_set1_epi8(static_cast<char>(bound));
    for (int y = first; y <= last;) {
      __m128i high = topBytes;
      for (const int end = std::min(y + 4, last + 1); y < end; ++y, row += pitch) {
        high = _mm_max_epu8(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + right - 16)));
        for (int x = left; x < right - 16; x += 16)
          high = _mm_max_epu8(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, topBytes)) != 0xFFFF) return false;
    }
    return true;
  }
#endif
  for (int y = first; y <= last; ++y, row += pitch)
    for (int x = left; x < right; ++x)
      if (row[x] > bound) return false;
  return true;
}

// Each scratch slot's buffer, kept between draws.
std::vector<std::uint8_t> gScratchBuffers[static_cast<int>(SoftScratchSlot::Count)];

}  // namespace

bool SoftScratch::Open(const MemImgRect& box, std::int32_t format, SoftScratchSlot slot) {
  return OpenPart(box, box.right, box.bottom, format, false, slot);
}

bool SoftScratch::OpenPart(const MemImgRect& part, std::int32_t width, std::int32_t height, std::int32_t format,
                           bool alpha, SoftScratchSlot slot) {
  // A 16-bit pixel with alpha takes four bytes, as in any image.
  const std::int32_t bytes = format == MEMIMG_FORMAT_XRGB8888 || (format == MEMIMG_FORMAT_RGB565 && alpha) ? 4
                             : format == MEMIMG_FORMAT_RGB565                                              ? 2
                                                                                                           : 1;
  const std::int32_t partWidth = part.right - part.left;
  const std::int32_t partHeight = part.bottom - part.top;
  const std::int64_t pitch = (static_cast<std::int64_t>(partWidth) * bytes + 15) / 16 * 16;
  std::vector<std::uint8_t>& buffer = gScratchBuffers[static_cast<int>(slot)];
  const auto need = static_cast<std::size_t>(pitch * partHeight);
  if (buffer.size() < need) {
    try {
      buffer.resize(need);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (MemImg_Setup(&image_, partWidth, partHeight, static_cast<std::int32_t>(pitch), 0, format, 0, alpha ? 1 : 0, 0,
                   buffer.data()) < 0) {
    return false;
  }
  // The view's origin lies before the buffer by the part's offset; only the
  // part's pixels are ever reached through it. Taken as an address, since
  // the origin itself lies outside the buffer.
  view_ = image_;
  const auto offset = static_cast<std::uintptr_t>(part.top * pitch + static_cast<std::int64_t>(part.left) * bytes);
  view_.pixels = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(image_.pixels) - offset);
  view_.width = width;
  view_.height = height;
  return true;
}

void SoftScratch_ReleaseAll() {
  for (std::vector<std::uint8_t>& buffer : gScratchBuffers) std::vector<std::uint8_t>().swap(buffer);
}

SoftDrawAreaScope::SoftDrawAreaScope(const MemImgRect& box) : saved_(MemImgRenderState.drawArea) {
  MemImg_SetDrawArea(&box);
}

SoftDrawAreaScope::~SoftDrawAreaScope() { MemImg_SetDrawArea(&saved_); }

SoftTexel SoftBlend_ReadTexel(const MEMIMG& image, int x, int y) { return TexelReader(image)(x, y); }

// Mode -1 draws through the devices' own blend-description slot, which no
// public call fills: it holds the first row's description (blending off),
// and the table draws it as that row.
bool SoftBlend_KernelsDrawMode(std::int32_t mode) {
  return (mode >= 0 && mode < 5) || mode == 8 || mode == 10 || mode == 11 || mode < -1 || mode > 32;
}

bool SoftBlend_AlphaPasses(std::int32_t comparison, std::uint32_t alpha, std::uint32_t ref) {
  switch (comparison) {
    case 1: return false;
    case 2: return alpha < ref;
    case 3: return alpha == ref;
    case 4: return alpha <= ref;
    case 5: return alpha > ref;
    case 6: return alpha != ref;
    case 7: return alpha >= ref;
    default: return true;
  }
}

bool SoftBlend_DrawsThroughTable(std::int32_t mode, bool borderFade) {
  return mode >= -1 && mode <= 32 && (borderFade || !SoftBlend_KernelsDrawMode(mode));
}

bool SoftBlend_ModeSeesTexelsApartFromTint(std::int32_t mode) {
  if (mode < -1 || mode >= kD3D11BlendRows) return false;
  const D3D11BlendRow& row = kD3D11BlendTable[Graphics_D3D11_BlendRowOfMode(mode)];
  if (row.shaderKind == 2 || row.shaderKind == 5) return true;
  // The kernels weigh each texel by its alpha, a clear one to nothing, as
  // the devices do in those modes. The devices drop a clear texel only in
  // a row that blends and discards (not in 6, 7 or -1, which blend
  // nothing).
  return !SoftBlend_KernelsDrawMode(mode) && !(row.target.BlendEnable != 0 && row.discardTransparent != 0);
}

void SoftBlend_DrawThroughTable(MEMIMG* target, const MEMIMG* image, const MEMIMG* levels, int trans,
                                std::uint32_t colour, const MemImgRect* bounds, const SoftBlendDraw& draw,
                                const SoftPlacement* placed, const MemImgRect* reach) {
  MemImgRenderStateData& state = MemImgRenderState;
  const std::int32_t mode = state.blendMode, param = state.blendParam;
  const std::uint32_t tint = state.tint;
  // A border fade weighs each texel's alpha by its blend level's weight; a
  // fade of range 0 or 1 is a step that keeps the texels whose weighed
  // alpha reaches the border and writes them whole, whatever the mode, and
  // a border of 255 draws nothing, as the devices draw them.
  const bool border = image != nullptr && levels != nullptr && levels->shared != nullptr &&
                      MemImg_BytesPerPixel(levels->shared) == 1 && levels->width > 0 && levels->height > 0;
  const std::int32_t borderParam = std::clamp(GraphicsDrawState.blendGraphBorderParam, 0, 255);
  const bool step = border && GraphicsDrawState.blendGraphBorderRange <= 1;
  if (border && borderParam == 255) return;
  // Blend mode 0 blends by alpha through a border fade.
  const D3D11BlendRow& row = kD3D11BlendTable[step ? 0 : border && mode == 0 ? 1 : Graphics_D3D11_BlendRowOfMode(mode)];
  // Mode 32 blends by the user's own description, as the devices take it.
  standin::D3D11_RENDER_TARGET_BLEND_DESC blend = row.target;
  if (mode == 32 && !step) {
    const std::int32_t* u = GraphicsDrawState.userBlend;
    standin::D3D11_BLEND_DESC user{};
    if (!D3D11UserBlendDesc(u[0], u[1], u[2], u[3], u[4], u[5], u[6], &user)) return;
    blend = user.RenderTarget[0];
  }
  const bool is32 = target->shared->format == MEMIMG_FORMAT_XRGB8888;
  // Whether the draw takes the image's alpha or key: only with transparency.
  const bool imageAlpha =
      image != nullptr && trans != 0 && (image->shared->hasAlpha != 0 || image->shared->useTransparentColor != 0);
  const bool explicitTest = GraphicsDrawState.alphaTestMode != -1;
  // A fully transparent texel is dropped in the rows that blend and drop
  // it. A graph merged with a blend graph of kind 0 or 2 is dropped at
  // alpha 0 wherever the row blends at all, mode 32 too whatever the user's
  // own description says: the devices test its alpha for those kinds by the
  // row alone.
  const SoftwareDrawTargetsRecord& targets = SoftwareDrawTargets;
  const bool merged = image != nullptr && !border && targets.blendSource != nullptr &&
                      (targets.blendKind == 0 || targets.blendKind == 2);
  const bool dropsClear =
      !border && (merged ? row.target.BlendEnable != 0 : blend.BlendEnable != 0 && row.discardTransparent != 0);

  // Which texel each target pixel shows: the kernels copy images of texel
  // numbers into blank scratch images over the pixels the draw can cover,
  // 32-bit whatever the target's format: 1 + the texel's row times 4096 +
  // its column in one when the image is at most 4095 texels wide and high,
  // else 1 + its column and 1 + its row in two.
  // A shape marks the pixels it covers with 1.
  const MemImgRect box = SoftBlend_DrawBox(*target, bounds);
  if (box.left == box.right || box.top == box.bottom) return;
  const bool inverts = row.shaderKind == 2 || row.shaderKind == 5;
  const int kindAfterTint = inverts ? (row.shaderKind == 5 ? 4 : 0) : row.shaderKind;
  // A step weighs by the level itself, a soft fade by the level's weight.
  int zeroLevelTop = -1;
  const std::uint16_t* fadeWords = nullptr;
  FadeRamp ramp;
  const float* fade =
      border ? FadeWeights(step, state.blendGraphFactors, &zeroLevelTop, &fadeWords, &ramp) : nullptr;
  // A texel whose level a soft fade weighs by 0 has alpha 0, at which the
  // alpha blend and the added one without a shading kind leave a 32-bit
  // pixel as it was (each channel reads back as its own byte): a placed
  // draw all of whose texels' levels weigh by 0 leaves every pixel, and
  // the vector walks, which skip such texels too, find so before any of
  // its set-up. (The walk a pixel at a time mixes each of them.)
  if (placed != nullptr && border && !step && zeroLevelTop >= 0 && is32 && kindAfterTint == 0 &&
      blend.BlendEnable != 0 && blend.SrcBlend == standin::D3D11_BLEND_SRC_ALPHA &&
      (blend.DestBlend == standin::D3D11_BLEND_INV_SRC_ALPHA || blend.DestBlend == standin::D3D11_BLEND_ONE) &&
      blend.BlendOp == standin::D3D11_BLEND_OP_ADD && MemImg_VectorWidth() != 0) {
    const MemImgRect under = SoftPlacement_Reach(*placed, image->width, image->height, box);
    if (under.left == under.right || LevelsUnderAtMost(*levels, under, zeroLevelTop)) return;
  }
  SoftScratch numbers, rows, numberSource, rowSource;
  const std::int32_t w = image != nullptr ? image->width : 0;
  const bool split = image != nullptr && (w > 4095 || image->height > 4095);
  auto blank = [&](SoftScratch& m, SoftScratchSlot slot) {
    if (!m.Open(box, MEMIMG_FORMAT_XRGB8888, slot)) return false;
    MemImg_FillRaw(m.Image(), nullptr, 0);
    return true;
  };
  // The texels the draw can read, numbered: those alone are held.
  MemImgRect part{0, 0, w, image != nullptr ? image->height : 0};
  if (reach != nullptr) MemImg_ClipRect(&part, *reach);
  auto partSource = [&](SoftScratch& m, SoftScratchSlot slot) {
    return m.OpenPart(part, w, image->height, MEMIMG_FORMAT_XRGB8888, false, slot);
  };
  // A draw that places an image texel for texel needs no numbers: the
  // position of each pixel names its texel.
  if (placed != nullptr && image == nullptr) placed = nullptr;
  if (placed == nullptr) {
    if (image != nullptr && (part.left >= part.right || part.top >= part.bottom)) return;
    if (!blank(numbers, SoftScratchSlot::TableNumbers) || (split && !blank(rows, SoftScratchSlot::TableRows))) return;
    if (image != nullptr && (!partSource(numberSource, SoftScratchSlot::NumberedTexels) ||
                             (split && !partSource(rowSource, SoftScratchSlot::NumberedRows)))) {
      return;
    }
    MemImg_SetBlendMode(0, 255);
    MemImg_SetDrawBright(MEMIMG_NO_TINT);
    const SoftDrawAreaScope area(box);
    if (image != nullptr) {
      for (int y = part.top; y < part.bottom; ++y) {
        std::uint8_t* numbered = MemImg_PixelAddress(numberSource.View(), part.left, y);
        std::uint8_t* rowNumbers = split ? MemImg_PixelAddress(rowSource.View(), part.left, y) : nullptr;
        for (int x = part.left; x < part.right; ++x, numbered += 4) {
          MemImg_Store32(numbered,
                         split ? static_cast<std::uint32_t>(x) + 1 : (static_cast<std::uint32_t>(y) << 12 | x) + 1);
          if (split) {
            MemImg_Store32(rowNumbers, static_cast<std::uint32_t>(y) + 1);
            rowNumbers += 4;
          }
        }
      }
      draw(numbers.View(), numberSource.View(), 0, 0);
      if (split) draw(rows.View(), rowSource.View(), 0, 0);
    } else {
      draw(numbers.View(), nullptr, 0, 1);
    }
    MemImg_SetBlendMode(mode, param);
    MemImg_SetDrawBright(tint);
  }

  // The vertex colour: the tint for a graph, the shape's own colour tinted
  // as the kernels tint it for a shape, with the blend parameter as its
  // alpha.
  const Rgb vertex = image != nullptr ? Rgb{static_cast<float>(MemImg_TintRed(tint)) / 255.0f,
                                            static_cast<float>(MemImg_TintGreen(tint)) / 255.0f,
                                            static_cast<float>(MemImg_TintBlue(tint)) / 255.0f}
                                      : Channels(ShapeColor_Tint(target->shared->format, colour, tint), is32);
  // The parameter rides in the vertex alpha but in modes 0 and 4.
  const float vertexAlpha = mode != 0 && mode != 4 ? static_cast<float>(std::clamp(param, 0, 255)) / 255.0f : 1.0f;
  // Values the walks read at every pixel, taken once.
  const std::int32_t testMode = GraphicsDrawState.alphaTestMode;
  const auto testRef = static_cast<std::uint32_t>(GraphicsDrawState.alphaTestRef);
  const std::uint8_t* levelPixels = border ? levels->pixels : nullptr;
  const std::ptrdiff_t levelPitch = border ? levels->shared->pitch : 0;
  const int lastLevelX = border ? levels->width - 1 : 0, lastLevelY = border ? levels->height - 1 : 0;
  const std::optional<TexelReader> texels =
      image != nullptr ? std::optional<TexelReader>(std::in_place, *image) : std::nullopt;
  const int bytes = is32 ? 4 : 2;
#if defined(__SSE2__)
  // Four texels at once: for a 32-bit graph placed on a 32-bit target, but
  // through a step or a soft fade with an alpha test, which drop texels by
  // their own rules. A row that drops clear texels keeps their pixels.
  const bool fourAtOnce = is32 && image != nullptr && !step && !(border && explicitTest) &&
                          image->shared->format == MEMIMG_FORMAT_XRGB8888 && image->shared->hasPalette == 0 &&
                          MemImg_VectorWidth() != 0;
  // The texels' alphas as the walk below reads them: 1 drawn without
  // transparency.
  const bool alphaChannel = image != nullptr && image->shared->hasAlpha != 0;
  const bool keyChecked = image != nullptr && !alphaChannel && image->shared->useTransparentColor != 0;
  const __m128i keyValue = _mm_set1_epi32(image != nullptr ? static_cast<int>(MemImg_KeyValue(image->shared)) : 0);
  const auto texelAlphas4 = [&](__m128i words) {
    if (trans == 0) return _mm_set1_ps(1.0f);
    if (alphaChannel) return ChannelFractions4(words, 24);
    if (!keyChecked) return _mm_set1_ps(1.0f);
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(words, _mm_set1_epi32(0x00FFFFFF)), keyValue);
    return _mm_andnot_ps(_mm_castsi128_ps(clear), _mm_set1_ps(1.0f));
  };
#endif
  // Each covered pixel mixed by `mixChannel(s, a, d)` after `shade(s, a)`,
  // written once for the row's own equation and once for the alpha blend of
  // a graph without a shading kind (every mode through a border fade), whose
  // equation is inlined. `clearKeeps`: the mixing leaves a pixel under a
  // texel of alpha 0 as it was, which then is not read or written. `lanes`
  // (a std::bool_constant): `shade` and `mixChannel` also take four pixels'
  // channels at once, for the walks that can take four texels at once.
#if defined(GAMELIB_SOFTBLEND_AVX2)
  const Wide8Draw* wide = nullptr;
  MixRow8Fn wideRow = nullptr;
#endif
  const auto mixCovered = [&](const auto& shade, const auto& mixChannel, bool clearKeeps, [[maybe_unused]] auto lanes) {
    // Mixes the texel `t` at (sx, sy) of the image (white for a shape) into
    // the target pixel at `to`.
    const auto mixTexel = [&](SoftTexel t, int sx, int sy, std::uint8_t* to) __attribute__((always_inline)) {
      float a = 1.0f;
      if (image != nullptr) {
        // Drawn without transparency, a keyed texel is a colour like any
        // other.
        a = trans == 0 ? 1.0f : Fractions<255>()[t.a];
        if (border) {
          // The blend graph's last row and column stand in beyond its
          // edges.
          a *= fade[levelPixels[static_cast<std::ptrdiff_t>(std::min(sy, lastLevelY)) * levelPitch +
                                std::min(sx, lastLevelX)]];
        }
      }
      a *= vertexAlpha;
      // The alpha tests of the devices. A step keeps what reaches its
      // border, whatever test was set (the step is that test); a soft fade
      // keeps what passes the test set, on the faded alpha. Without a fade,
      // a fully transparent texel (a keyed one drawn with transparency
      // too) is dropped in the rows that drop it, and drawn at alpha 0 in
      // the others (the test set is made around this draw).
      const auto byte = [a] { return static_cast<std::uint32_t>(a * 255.0f + 0.5f); };
      if (step) {
        // An image whose alpha is in use needs at least 1 to pass a border
        // of 0.
        const std::int32_t ref = borderParam == 0 && imageAlpha ? 1 : borderParam;
        if (!SoftBlend_AlphaPasses(7, byte(), static_cast<std::uint32_t>(ref))) return;
      } else if (border) {
        if (explicitTest && !SoftBlend_AlphaPasses(testMode, byte(), testRef)) return;
      } else if (image != nullptr && dropsClear && byte() == 0) {
        // The devices test the alpha at the eight bits the target keeps:
        // one that rounds to 0 is dropped like a clear texel.
        return;
      }
      if (clearKeeps && a == 0.0f) return;
      // The texel's colour in the target's format.
      Rgb s = image != nullptr ? Channels(is32 ? Xrgb8888Pack(t.r, t.g, t.b) : Rgb565FromRgb888(t.r, t.g, t.b), is32)
                               : Rgb{1.0f, 1.0f, 1.0f};
      if (inverts && image != nullptr) s = {1.0f - s.r, 1.0f - s.g, 1.0f - s.b};
      s = {s.r * vertex.r, s.g * vertex.g, s.b * vertex.b};
      s = {shade(s.r, a), shade(s.g, a), shade(s.b, a)};
      const std::uint32_t old = is32 ? MemImg_Load32(to) : MemImg_Load16(to);
      const Rgb d = Channels(old, is32);
      const std::uint32_t r = Byte(mixChannel(s.r, a, d.r));
      const std::uint32_t g = Byte(mixChannel(s.g, a, d.g));
      const std::uint32_t b = Byte(mixChannel(s.b, a, d.b));
      if (is32)
        MemImg_Store32(to, (old & 0xFF000000u) | Xrgb8888Pack(r, g, b));
      else
        MemImg_Store16(to, Rgb565FromRgb888(r, g, b));
    };
    if (placed != nullptr) {
      // The image lies texel for texel from (placed->x, placed->y): each
      // pixel of the box it covers shows the texel under it.
      const MemImgRect covered = SoftPlacement_Covered(*placed, image->width, image->height, box);
      const int left = covered.left, right = covered.right;
      const std::ptrdiff_t texelStep = placed->mirrorX ? -texels->Bytes() : texels->Bytes();
      // The wide walk takes the pixels from `from` to `to` of every row at
      // once: those whose texels have a level of their own (not the last
      // column standing in beyond it). `wideDone` of each row are mixed.
      int from = left, to = right, wideDone = 0;
#if defined(GAMELIB_SOFTBLEND_AVX2)
      if (wide != nullptr) {
        if (border) {
          const std::int64_t edge =
              std::int64_t{placed->x} + (placed->mirrorX ? image->width - 1 - lastLevelX : lastLevelX + 1);
          if (placed->mirrorX)
            from = static_cast<int>(std::clamp<std::int64_t>(edge, left, right));
          else
            to = static_cast<int>(std::clamp<std::int64_t>(edge, left, right));
        }
        if (to - from >= 4) {
          const int sy = placed->TexelY(covered.top, image->height);
          const std::ptrdiff_t texelPitch = image->shared->pitch;
          const WideRows rows{texels->Address(placed->TexelX(from, image->width), sy),
                              placed->mirrorY ? -texelPitch : texelPitch,
                              MemImg_PixelAddress(target, from, covered.top),
                              target->shared->pitch,
                              border ? levelPixels : nullptr,
                              levelPitch,
                              sy,
                              placed->mirrorY ? -1 : 1,
                              lastLevelY,
                              border ? placed->TexelX(from, image->width) : 0,
                              to - from,
                              covered.bottom - covered.top};
          wideDone = wideRow(*wide, rows, placed->mirrorX);
        }
      }
#endif
      if (from == left && left + wideDone == right) return;
      for (int y = covered.top; y < covered.bottom; ++y) {
        const int sy = placed->TexelY(y, image->height);
        const std::uint8_t* source = texels->Address(placed->TexelX(left, image->width), sy);
        std::uint8_t* pixels = MemImg_PixelAddress(target, left, y);
        int x = left;
        const std::uint8_t* levelRow =
            border ? levelPixels + static_cast<std::ptrdiff_t>(std::min(sy, lastLevelY)) * levelPitch : nullptr;
        // The pixels from x to `end`, four at once where the walk can.
        const auto narrowTo = [&](int end) {
#if defined(__SSE2__)
          if constexpr (decltype(lanes)::value) {
            if (fourAtOnce) {
              for (; x + 4 <= end; x += 4, source += 4 * texelStep, pixels += 16) {
                const auto fadeAt = [&](int i) {
                  return fade[levelRow[std::min(placed->TexelX(x + i, image->width), lastLevelX)]];
                };
                // Mirrored, the four texels lie right to left from `source`.
                const __m128i words =
                    placed->mirrorX ? _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source - 12)),
                                                        _MM_SHUFFLE(0, 1, 2, 3))
                                    : _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
                const __m128i olds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
                __m128 a = texelAlphas4(words);
                if (border) a = a * _mm_setr_ps(fadeAt(0), fadeAt(1), fadeAt(2), fadeAt(3));
                a = a * vertexAlpha;
                __m128i out = _mm_and_si128(olds, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
                for (int shift = 16, c = 0; c < 3; shift -= 8, ++c) {
                  __m128 v = ChannelFractions4(words, shift);
                  if (inverts) v = 1.0f - v;
                  v = v * (c == 0 ? vertex.r : c == 1 ? vertex.g : vertex.b);
                  v = shade(v, a);
                  const __m128i channel = Bytes4(mixChannel(v, a, ChannelFractions4(olds, shift)));
                  out = _mm_or_si128(out, _mm_slli_epi32(channel, shift));
                }
                if (dropsClear) {
                  // Dropped where the alpha rounds to 0 at eight bits, as above.
                  const __m128i dropped = _mm_castps_si128(_mm_cmplt_ps(
                      _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f)));
                  out = _mm_or_si128(_mm_and_si128(dropped, olds), _mm_andnot_si128(dropped, out));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), out);
              }
            }
          }
#endif
          for (; x < end; ++x, source += texelStep, pixels += bytes)
            mixTexel(texels->Read(source), placed->TexelX(x, image->width), sy, pixels);
        };
        if (wideDone > 0) {
          narrowTo(from);
          x += wideDone, source += wideDone * texelStep, pixels += wideDone * bytes;
        }
        narrowTo(right);
      }
      return;
    }
    for (int y = box.top; y < box.bottom; ++y) {
      const std::uint8_t* numberRow = MemImg_PixelAddress(numbers.View(), box.left, y);
      const std::uint8_t* rowRow = split ? MemImg_PixelAddress(rows.View(), box.left, y) : nullptr;
      std::uint8_t* pixels = MemImg_PixelAddress(target, box.left, y);
      for (int i = 0; i < box.right - box.left; ++i) {
        const std::uint32_t number = MemImg_Load32(numberRow + 4 * i) & 0xFFFFFFu;
        if (number == 0) continue;
        if (image == nullptr) {
          mixTexel(SoftTexel{255, 255, 255, 255}, 0, 0, pixels + i * bytes);
          continue;
        }
        const int sx = static_cast<int>(split ? number - 1 : (number - 1) & 0xFFFu);
        const int sy = static_cast<int>(split ? (MemImg_Load32(rowRow + 4 * i) & 0xFFFFFFu) - 1 : (number - 1) >> 12);
        mixTexel((*texels)(sx, sy), sx, sy, pixels + i * bytes);
      }
    }
  };
  const int kind = image != nullptr ? kindAfterTint : row.shaderKind;
#if defined(GAMELIB_SOFTBLEND_AVX2)
  // The eight-pixel walk of the placed draws without a shading kind, in
  // the alpha blend or the added one, where the four-pixel walk runs and
  // the processor has the eight-pixel one.
  Wide8Draw wideDraw{};
  const auto useWide = [&](bool add) {
    if (!fourAtOnce || placed == nullptr) return;
    wideDraw = Wide8Draw{fade,
                         vertexAlpha,
                         {vertex.r, vertex.g, vertex.b},
                         inverts,
                         add,
                         dropsClear,
                         trans == 0     ? 0
                         : alphaChannel ? 1
                         : keyChecked   ? 2
                                        : 0,
                         image != nullptr ? MemImg_KeyValue(image->shared) : 0,
                         zeroLevelTop,
                         fadeWords,
                         ramp.is,
                         ramp.offset,
                         ramp.shift};
    wide = &wideDraw;
    wideRow = MixRow8For(wideDraw);
  };
#endif
  if (kind == 0 && blend.BlendEnable != 0 && blend.SrcBlend == standin::D3D11_BLEND_SRC_ALPHA &&
      blend.DestBlend == standin::D3D11_BLEND_INV_SRC_ALPHA && blend.BlendOp == standin::D3D11_BLEND_OP_ADD) {
    // At alpha 0 this gives the target's own channel d (the source's part
    // is 0, the channels being at least 0), which on a 32-bit target reads
    // back as the byte it was.
#if defined(GAMELIB_SOFTBLEND_AVX2)
    useWide(false);
#endif
    mixCovered([](auto v, auto) { return v; }, [](auto v, auto a, auto d) { return v * a + d * (1.0f - a); }, is32,
               std::true_type{});
    return;
  }
  const auto shade = [kind](float v, float a) { return Shade(kind, v, a); };
  const bool fixed = WithTableEquation(blend, [&](auto equation) {
    using Fixed = decltype(equation);
    // Without a shading kind four pixels can be mixed at once.
#if defined(GAMELIB_SOFTBLEND_AVX2)
    using namespace standin;
    if (kind == 0 && std::is_same_v<Fixed, Equation<D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD>>)
      useWide(true);
#endif
    if (kind == 0)
      mixCovered([](auto v, auto) { return v; }, [](auto v, auto a, auto d) { return Fixed::Mix(v, a, d); }, false,
                 std::true_type{});
    else
      mixCovered(
          shade, [](float v, float a, float d) { return Fixed::Mix(v, a, d); }, false, std::false_type{});
  });
  if (!fixed)
    mixCovered(
        shade, [&blend](float v, float a, float d) { return Mix(blend, v, a, d); }, false, std::false_type{});
}

}  // namespace GameLib
