// SSE2 loops of the software image blits; see DxMemImgBltVector.h. Every
// formula here is the scalar rule's, in lanes wide enough that it is exact.
#include "DxMemImgBltVector.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GameLib {

namespace {

bool gVectorLoops = true;

// Four-pixel steps that keep the scalar loop's order of reads and writes:
// none when the source starts inside the destination's line after its
// first pixel (the scalar loop would read its own output there).
std::int32_t Quads(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  if (!gVectorLoops || n < 4) return 0;
  const auto dp = reinterpret_cast<std::uintptr_t>(d);
  const auto sp = reinterpret_cast<std::uintptr_t>(s);
  if (dp > sp && dp < sp + static_cast<std::uintptr_t>(n) * 4) return 0;
  return n & ~3;
}

#if defined(__SSE2__)

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// d + (s - d) * a / 256 per colour byte, floored, for four pixels; the
// fourth byte keeps d's. In 16-bit lanes d * 256 + (s - d) * a wraps modulo
// 2^16, and the true value d * (256 - a) + s * a lies in [0, 65280], so the
// wrapped sum is exact.
inline __m128i MixByAlpha(__m128i sv, __m128i dv) {
  const __m128i zero = _mm_setzero_si128();
  // Zeroes the alpha lane of each pixel's multiplier.
  const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i slo = _mm_unpacklo_epi8(sv, zero);
  const __m128i shi = _mm_unpackhi_epi8(sv, zero);
  const __m128i dlo = _mm_unpacklo_epi8(dv, zero);
  const __m128i dhi = _mm_unpackhi_epi8(dv, zero);
  const __m128i alo = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF), colourLanes);
  const __m128i ahi = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF), colourLanes);
  const __m128i mlo =
      _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dlo, 8), _mm_mullo_epi16(_mm_sub_epi16(slo, dlo), alo)), 8);
  const __m128i mhi =
      _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dhi, 8), _mm_mullo_epi16(_mm_sub_epi16(shi, dhi), ahi)), 8);
  return _mm_packus_epi16(mlo, mhi);
}

// The packed saturating sum of the scalar add rule, lane by lane.
inline __m128i PackedAdd(__m128i sv, __m128i dv) {
  const __m128i a = _mm_and_si128(sv, _mm_set1_epi32(0x00FFFFFF));
  const __m128i guard = _mm_set1_epi32(0x00FEFEFF);
  const __m128i t = _mm_add_epi32(_mm_and_si128(a, guard), _mm_and_si128(dv, guard));
  const __m128i c = _mm_and_si128(t, _mm_set1_epi32(0x01010100));
  const __m128i low = _mm_and_si128(_mm_or_si128(a, dv), _mm_set1_epi32(0x00010100));
  return _mm_or_si128(_mm_or_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), t), low);
}

// The held packed difference of the scalar subtract rule, lane by lane.
inline __m128i PackedSub(__m128i sv, __m128i dv) {
  const __m128i a = _mm_and_si128(sv, _mm_set1_epi32(0x00FEFEFF));
  const __m128i x = _mm_sub_epi32(_mm_or_si128(dv, _mm_set1_epi32(0x01010100)), a);
  const __m128i y = _mm_and_si128(x, _mm_set1_epi32(0x01010100));
  return _mm_and_si128(x, _mm_sub_epi32(y, _mm_srli_epi32(y, 8)));
}

template <class Op>
std::int32_t PackedLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, Op op) {
  const std::int32_t done = Quads(d, s, n);
  for (std::int32_t i = 0; i < done; i += 4, d += 16, s += 16) Store(d, op(Load(s), Load(d)));
  return done;
}

template <class Op>
std::int32_t PackedLineKeyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key, Op op) {
  const std::int32_t done = Quads(d, s, n);
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
  for (std::int32_t i = 0; i < done; i += 4, d += 16, s += 16) {
    const __m128i sv = Load(s);
    const __m128i keep = _mm_cmpeq_epi32(sv, keys);
    const int keepBits = _mm_movemask_epi8(keep);
    if (keepBits == 0xFFFF) continue;
    const __m128i dv = Load(d);
    Store(d, _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, op(sv, dv))));
  }
  return done;
}

#endif

}  // namespace

void MemImg_SetVectorLoops(bool on) { gVectorLoops = on; }
bool MemImg_VectorLoopsOn() { return gVectorLoops; }

#if defined(__SSE2__)

std::int32_t BltVecAlphaKeyed32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  const std::int32_t done = Quads(d, s, n);
  const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  for (std::int32_t i = 0; i < done; i += 4, d += 16, s += 16) {
    const __m128i sv = Load(s);
    const __m128i a = _mm_and_si128(sv, alphaBits);
    // Four transparent pixels leave the destination; four opaque ones are
    // stored whole.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
    const __m128i full = _mm_cmpeq_epi32(a, alphaBits);
    if (_mm_movemask_epi8(full) == 0xFFFF) {
      Store(d, sv);
      continue;
    }
    // Alpha 0 mixes to the destination itself.
    const __m128i mixed = MixByAlpha(sv, Load(d));
    Store(d, _mm_or_si128(_mm_and_si128(full, sv), _mm_andnot_si128(full, mixed)));
  }
  return done;
}

std::int32_t BltVecAlphaMix32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  const std::int32_t done = Quads(d, s, n);
  for (std::int32_t i = 0; i < done; i += 4, d += 16, s += 16) Store(d, MixByAlpha(Load(s), Load(d)));
  return done;
}

std::int32_t BltVecAdd32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  return PackedLine(d, s, n, PackedAdd);
}
std::int32_t BltVecAdd32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key) {
  return PackedLineKeyed(d, s, n, key, PackedAdd);
}
std::int32_t BltVecSub32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  return PackedLine(d, s, n, PackedSub);
}
std::int32_t BltVecSub32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key) {
  return PackedLineKeyed(d, s, n, key, PackedSub);
}

#else

std::int32_t BltVecAlphaKeyed32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecAlphaMix32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecAdd32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecAdd32Keyed(std::uint8_t*, const std::uint8_t*, std::int32_t, std::uint32_t) { return 0; }
std::int32_t BltVecSub32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecSub32Keyed(std::uint8_t*, const std::uint8_t*, std::int32_t, std::uint32_t) { return 0; }

#endif

}  // namespace GameLib
