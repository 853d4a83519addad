// The pixel rules of the triangle rasteriser's AVX2 writers, eight 32-bit
// pixels at a time (see DxMemImgTriangleVector.h for what each gives), shared
// by the span writers and the walk of a quad's grid. Only where
// GAMELIB_MEMIMG_AVX2 is set; callers check for AVX2 at run time.
#pragma once

#include <cstdint>

#include "DxMemImg.h"
#include "DxMemImgTriangleVector.h"
#include "DxMemImgVectorMix.h"

#if defined(GAMELIB_MEMIMG_AVX2)

namespace GameLib::triangle::vecops {

#define GAMELIB_TRI_AVX2 __attribute__((target("avx2")))

// |x|, x < y, and x rounded down, in four double lanes.
GAMELIB_TRI_AVX2 inline __m256d Magnitude(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
GAMELIB_TRI_AVX2 inline __m256d Below(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
GAMELIB_TRI_AVX2 inline __m256d Floor(__m256d x) {
  return _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// n = q * m + r with 0 <= r < m, from a quotient `q` within one of n / m
// rounded down (m > 0; the rest is exact for |n| < 2^52).
GAMELIB_TRI_AVX2 inline void SettleQuotient(__m256d n, __m256d m, __m256d& q, __m256d& r) {
  const __m256d one = _mm256_set1_pd(1.0);
  r = _mm256_sub_pd(n, _mm256_mul_pd(q, m));
  const __m256d low = Below(r, _mm256_setzero_pd());
  q = _mm256_sub_pd(q, _mm256_and_pd(low, one));
  r = _mm256_add_pd(r, _mm256_and_pd(low, m));
  const __m256d high = _mm256_cmp_pd(r, m, _CMP_GE_OQ);
  q = _mm256_add_pd(q, _mm256_and_pd(high, one));
  r = _mm256_sub_pd(r, _mm256_and_pd(high, m));
}

// The operations: each takes the texels and the destination's pixels and
// gives the pixels to store. kReadsDest is false where the result is the
// texels alone.
struct CopyOp {
  static constexpr bool kReadsDest = false;
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i) const { return sv; }
};

// Lanes whose colour bytes equal the key (the fourth byte does not count).
GAMELIB_TRI_AVX2 inline __m256i KeyLanes(__m256i sv, __m256i key) {
  return _mm256_cmpeq_epi32(_mm256_and_si256(sv, _mm256_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32))), key);
}

struct CopyKeyedOp {
  static constexpr bool kReadsDest = true;
  __m256i key;
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i dv) const {
    return _mm256_blendv_epi8(sv, dv, KeyLanes(sv, key));
  }
};

struct AlphaMixOp {
  static constexpr bool kReadsDest = true;
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i dv) const { return vecmix::MixByAlpha8(sv, dv); }
};

struct AlphaKeyedOp {
  static constexpr bool kReadsDest = true;
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i dv) const {
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i a = _mm256_and_si256(sv, alphaBits);
    if (_mm256_testz_si256(a, a)) return dv;
    const __m256i full = _mm256_cmpeq_epi32(a, alphaBits);
    if (_mm256_movemask_epi8(full) == -1) return sv;
    // Alpha 0 mixes to the destination itself.
    return _mm256_blendv_epi8(vecmix::MixByAlpha8(sv, dv), sv, full);
  }
};

template <bool Keyed>
struct WeighOp {
  static constexpr bool kReadsDest = true;
  __m256i weights;
  __m256i key;
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i dv) const {
    const __m256i mixed = vecmix::Mix8(sv, dv, weights, weights);
    if constexpr (Keyed) return _mm256_blendv_epi8(mixed, dv, KeyLanes(sv, key));
    return mixed;
  }
};

// Two pixels' colour bytes moved toward the texels' by w / 65536 in 32-bit
// lanes: ((d << 16) + (s - d) * w) >> 16, which lies in [0, 2^24); w per
// lane, 0 in the fourth byte's lanes so that it stays.
GAMELIB_TRI_AVX2 inline __m256i MixWide2(__m128i s2, __m128i d2, __m256i p32) {
  const __m256i s = _mm256_cvtepu8_epi32(s2);
  const __m256i d = _mm256_cvtepu8_epi32(d2);
  const __m256i colourLanes = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
  // Each pixel's alpha in all four of its lanes, times the parameter (both
  // below 256, so the 16-bit product is whole).
  const __m256i w = _mm256_and_si256(_mm256_mullo_epi16(_mm256_shuffle_epi32(s, 0xFF), p32), colourLanes);
  return _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_slli_epi32(d, 16), _mm256_mullo_epi32(_mm256_sub_epi32(s, d), w)), 16);
}

// Eight pixels through MixWide2, packed back to bytes in pixel order.
GAMELIB_TRI_AVX2 inline __m256i MixByAlphaParam8(__m256i sv, __m256i dv, __m256i p32) {
  const __m128i slo = _mm256_castsi256_si128(sv), shi = _mm256_extracti128_si256(sv, 1);
  const __m128i dlo = _mm256_castsi256_si128(dv), dhi = _mm256_extracti128_si256(dv, 1);
  const __m256i r0 = MixWide2(slo, dlo, p32);                                        // pixels 0, 1
  const __m256i r1 = MixWide2(_mm_srli_si128(slo, 8), _mm_srli_si128(dlo, 8), p32);  // 2, 3
  const __m256i r2 = MixWide2(shi, dhi, p32);                                        // 4, 5
  const __m256i r3 = MixWide2(_mm_srli_si128(shi, 8), _mm_srli_si128(dhi, 8), p32);  // 6, 7
  // The packs work per 128-bit half: words come out as pixels 0 2 1 3 and
  // 4 6 5 7, bytes as 0 2 4 6 | 1 3 5 7; the last step puts them in order.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r3));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

template <bool Keyed>
struct AlphaWeighOp {
  static constexpr bool kReadsDest = true;
  __m256i p32;      // the parameter in every 32-bit lane
  __m256i weights;  // the parameter in the colour bytes' 16-bit lanes
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i dv) const {
    const __m256i wide = MixByAlphaParam8(sv, dv, p32);
    if constexpr (!Keyed) {
      return wide;
    } else {
      // Alpha 255 weighs by the parameter alone. Alpha 0, which the keyed
      // rule skips, already mixes to the destination itself (weight 0).
      const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
      const __m256i full = _mm256_cmpeq_epi32(_mm256_and_si256(sv, alphaBits), alphaBits);
      return _mm256_blendv_epi8(wide, vecmix::Mix8(sv, dv, weights, weights), full);
    }
  }
};

template <bool Add, bool Keyed>
struct PackedOp {
  static constexpr bool kReadsDest = true;
  __m256i weights;
  __m256i key;
  GAMELIB_TRI_AVX2 __m256i operator()(__m256i sv, __m256i dv) const {
    const __m256i q = vecmix::ScaleBytes8(sv, weights);
    const __m256i r = Add ? vecmix::PackedAdd8(q, dv) : vecmix::PackedSub8(q, dv);
    if constexpr (Keyed) return _mm256_blendv_epi8(r, dv, KeyLanes(sv, key));
    return r;
  }
};

GAMELIB_TRI_AVX2 inline __m256i Load8(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
GAMELIB_TRI_AVX2 inline void Store8(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Calls f with the operation of `op`, its key and parameter set.
template <class F>
GAMELIB_TRI_AVX2 inline void WithOp(VecOp op, std::uint32_t keyBytes, std::uint32_t param, F&& f) {
  const __m256i key = _mm256_set1_epi32(static_cast<int>(keyBytes));
  switch (op) {
    case VecOp::Copy:
      f(CopyOp{});
      break;
    case VecOp::CopyKeyed:
      f(CopyKeyedOp{key});
      break;
    case VecOp::AlphaMix:
      f(AlphaMixOp{});
      break;
    case VecOp::AlphaKeyed:
      f(AlphaKeyedOp{});
      break;
    case VecOp::Weigh:
      f(WeighOp<false>{vecmix::ColourWeights8(param), key});
      break;
    case VecOp::WeighKeyed:
      f(WeighOp<true>{vecmix::ColourWeights8(param), key});
      break;
    case VecOp::AlphaWeigh:
      f(AlphaWeighOp<false>{_mm256_set1_epi32(static_cast<int>(param)), vecmix::ColourWeights8(param)});
      break;
    case VecOp::AlphaWeighKeyed:
      f(AlphaWeighOp<true>{_mm256_set1_epi32(static_cast<int>(param)), vecmix::ColourWeights8(param)});
      break;
    case VecOp::Add:
      f(PackedOp<true, false>{vecmix::ColourWeights8(param), key});
      break;
    case VecOp::AddKeyed:
      f(PackedOp<true, true>{vecmix::ColourWeights8(param), key});
      break;
    case VecOp::Sub:
      f(PackedOp<false, false>{vecmix::ColourWeights8(param), key});
      break;
    case VecOp::SubKeyed:
      f(PackedOp<false, true>{vecmix::ColourWeights8(param), key});
      break;
  }
}

}  // namespace GameLib::triangle::vecops

#endif
