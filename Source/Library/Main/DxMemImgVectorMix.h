// The AVX2 byte mix shared by the blits' and the triangles' vector loops:
// each colour byte of eight destination pixels moved toward the source's by
// a weight / 256, floored, in 16-bit lanes. d * 256 + (s - d) * w wraps
// modulo 2^16 there, and its true value d * (256 - w) + s * w lies in
// [0, 65280] for w <= 256, so the wrapped sum is exact. Only on x86-64 with
// GCC or Clang (GAMELIB_MEMIMG_AVX2 set); callers check for AVX2 at run time.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMELIB_MEMIMG_AVX2 1
#include <immintrin.h>

namespace GameLib::vecmix {

// wlo and whi hold the weight of each 16-bit lane of the low and high
// unpacked halves (bytes 0-7 and 8-15 of each 128-bit half); a lane of
// weight 0 keeps the destination's byte.
__attribute__((target("avx2"))) inline __m256i Mix8(__m256i sv, __m256i dv, __m256i wlo, __m256i whi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i slo = _mm256_unpacklo_epi8(sv, zero);
  const __m256i shi = _mm256_unpackhi_epi8(sv, zero);
  const __m256i dlo = _mm256_unpacklo_epi8(dv, zero);
  const __m256i dhi = _mm256_unpackhi_epi8(dv, zero);
  const __m256i mlo = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_slli_epi16(dlo, 8), _mm256_mullo_epi16(_mm256_sub_epi16(slo, dlo), wlo)), 8);
  const __m256i mhi = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_slli_epi16(dhi, 8), _mm256_mullo_epi16(_mm256_sub_epi16(shi, dhi), whi)), 8);
  return _mm256_packus_epi16(mlo, mhi);
}

// The weight of each colour byte is its pixel's source alpha (byte 3); the
// destination's byte 3 stays.
__attribute__((target("avx2"))) inline __m256i MixByAlpha8(__m256i sv, __m256i dv) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i colourLanes = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
  const __m256i slo = _mm256_unpacklo_epi8(sv, zero);
  const __m256i shi = _mm256_unpackhi_epi8(sv, zero);
  const __m256i alo = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xFF), 0xFF), colourLanes);
  const __m256i ahi = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xFF), 0xFF), colourLanes);
  return Mix8(sv, dv, alo, ahi);
}

// The same weight w for every colour byte; byte 3 stays.
__attribute__((target("avx2"))) inline __m256i ColourWeights8(unsigned w) {
  const auto c = static_cast<short>(w);
  return _mm256_set_epi16(0, c, c, c, 0, c, c, c, 0, c, c, c, 0, c, c, c);
}

// The saturating sum of eight pixels, each colour byte on its own; the
// fourth byte is 1 where red saturated, else 0 (as the scalar form). With
// the fourth bytes cleared, the 16-bit sum of each pixel's upper half is
// the sum of the reds, whose bit 8 (bit 24 of the pixel) is red's carry.
__attribute__((target("avx2"))) inline __m256i PackedAdd8(__m256i sv, __m256i dv) {
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i sc = _mm256_and_si256(sv, colour);
  const __m256i dc = _mm256_and_si256(dv, colour);
  const __m256i carry = _mm256_and_si256(_mm256_add_epi16(sc, dc), _mm256_set1_epi32(0x01000000));
  return _mm256_or_si256(_mm256_adds_epu8(sc, dc), carry);
}

// dv - sv for eight pixels, each colour byte held at 0; the fourth byte 0.
__attribute__((target("avx2"))) inline __m256i PackedSub8(__m256i sv, __m256i dv) {
  return _mm256_subs_epu8(_mm256_and_si256(dv, _mm256_set1_epi32(0x00FFFFFF)), sv);
}

// Each colour byte c of eight pixels scaled to c * p / 255, floored (the
// scale table's rule), the fourth byte 0. For x = c * p <= 65025,
// (x + (x >> 8) + 1) >> 8 is x / 255 floored, and every step fits 16 bits.
__attribute__((target("avx2"))) inline __m256i ScaleBytes8(__m256i sv, __m256i weights) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i xlo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), weights);
  const __m256i xhi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), weights);
  const __m256i qlo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(xlo, _mm256_srli_epi16(xlo, 8)), one), 8);
  const __m256i qhi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(xhi, _mm256_srli_epi16(xhi, 8)), one), 8);
  return _mm256_packus_epi16(qlo, qhi);
}

}  // namespace GameLib::vecmix

#endif
