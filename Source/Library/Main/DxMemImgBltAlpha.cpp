// Alpha mode of the software image blits: a drawn pixel moves the
// destination toward the (tinted) source colour by the blend parameter p,
// scaled further by the source's alpha and the blend image's factor. p = 255
// draws exactly as copy mode and p = 0 draws nothing.
#include "DxMemImgBltLoops.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace GameLib {

namespace {

#if defined(__SSE2__)
// How the pixels of a 32-bit source line are weighed: by p alone, leaving
// those of the colour key where `kKeyed` (a plain source); by p and the
// alpha (an alpha source), where `kKeyed` leaving alpha 0 and taking 255 as
// a whole pixel, else mixing every pixel by its alpha. Each pixel's
// multiplier k, out of 65536, moves each colour byte d toward the source's
// c to d + floor((c - d) * k / 65536); the mix by p / 256 of a whole pixel
// is the same with k = p * 256.
//
// In 16-bit lanes the sum d * 65536 + c * k - d * k splits into the high
// halves of the products, taken whole, and their low halves, whose
// difference borrows one where c * k's is the smaller. The fourth byte's
// multiplier is 0, which keeps it.
template <bool kAlphaSource, bool kKeyed>
struct AlphaLine {
  std::uint32_t p, key;

  // Each of four pixels' k in the low half of its 32-bit lane.
  [[gnu::always_inline]] __m128i Multipliers4(__m128i sv) const {
    if constexpr (kAlphaSource) {
      const __m128i a = _mm_srli_epi32(sv, 24);
      const __m128i k = _mm_mullo_epi16(a, _mm_set1_epi32(static_cast<int>(p)));
      if constexpr (!kKeyed) return k;
      // Alpha 255 draws the whole pixel: p * 256 = p * 255 + p.
      return _mm_add_epi16(k,
                           _mm_and_si128(_mm_cmpeq_epi32(a, _mm_set1_epi32(255)), _mm_set1_epi32(static_cast<int>(p))));
    } else {
      const __m128i whole = _mm_set1_epi32(static_cast<int>(p << 8));
      if constexpr (!kKeyed) return whole;
      const __m128i colour = _mm_and_si128(sv, _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32)));
      return _mm_andnot_si128(_mm_cmpeq_epi32(colour, _mm_set1_epi32(static_cast<int>(key))), whole);
    }
  }

  // Four pixels mixed by their multipliers `k32`.
  [[gnu::always_inline]] static __m128i Mix4(__m128i sv, __m128i dv, __m128i k32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set1_epi64x(0x0000FFFFFFFFFFFFll);
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i kk = _mm_or_si128(k32, _mm_slli_epi32(k32, 16));
    const auto half = [&](__m128i c, __m128i d, __m128i k) {
      k = _mm_and_si128(k, colourLanes);
      const __m128i borrow =
          _mm_cmpgt_epi16(_mm_xor_si128(_mm_mullo_epi16(d, k), bias), _mm_xor_si128(_mm_mullo_epi16(c, k), bias));
      return _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(d, _mm_mulhi_epu16(c, k)), _mm_mulhi_epu16(d, k)), borrow);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi32(kk, kk));
    const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi32(kk, kk));
    return _mm_packus_epi16(lo, hi);
  }

  // Draws `count` pixels (a multiple of four) of the line; a register whose
  // pixels all stay as they are is not written.
  void Draw4(std::uint8_t* d, const std::uint8_t* s, std::int32_t count) const {
    for (std::int32_t i = 0; i < count; i += 4, d += 16, s += 16) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i k = Multipliers4(sv);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, _mm_setzero_si128())) == 0xFFFF) continue;
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), Mix4(sv, dv, k));
    }
  }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMELIB_BLTALPHA_AVX2 1
  // Sixteen channels (of four pixels) mixed as in Mix4, by their `k`.
  __attribute__((target("avx2"), always_inline)) static __m256i Half8(__m256i c, __m256i d, __m256i k) {
    k = _mm256_and_si256(k, _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i borrow = _mm256_cmpgt_epi16(_mm256_xor_si256(_mm256_mullo_epi16(d, k), bias),
                                              _mm256_xor_si256(_mm256_mullo_epi16(c, k), bias));
    return _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(d, _mm256_mulhi_epu16(c, k)), _mm256_mulhi_epu16(d, k)),
                            borrow);
  }

  // The same eight pixels at once, in the same steps on each 128-bit half.
  __attribute__((target("avx2"))) void Draw8(std::uint8_t* d, const std::uint8_t* s, std::int32_t count) const {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pv = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i whole = _mm256_set1_epi32(static_cast<int>(p << 8));
    const __m256i keyBits = _mm256_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32));
    const __m256i keyValue = _mm256_set1_epi32(static_cast<int>(key));
    const __m256i full = _mm256_set1_epi32(255);
    for (std::int32_t i = 0; i < count; i += 8, d += 32, s += 32) {
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
      __m256i k32;
      if constexpr (kAlphaSource) {
        const __m256i a = _mm256_srli_epi32(sv, 24);
        k32 = _mm256_mullo_epi16(a, pv);
        if constexpr (kKeyed) k32 = _mm256_add_epi16(k32, _mm256_and_si256(_mm256_cmpeq_epi32(a, full), pv));
      } else if constexpr (kKeyed) {
        k32 = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(sv, keyBits), keyValue), whole);
      } else {
        k32 = whole;
      }
      if (_mm256_testz_si256(k32, k32)) continue;
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
      const __m256i kk = _mm256_or_si256(k32, _mm256_slli_epi32(k32, 16));
      const __m256i lo =
          Half8(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi32(kk, kk));
      const __m256i hi =
          Half8(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi32(kk, kk));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_packus_epi16(lo, hi));
    }
  }
#endif
};

// The leading pixels of a 32-bit line drawn four or eight at once, exactly
// as the scalar rule draws them; returns how many. None where the vector
// loops are off or the source starts inside the destination's line after
// its first pixel (the scalar loop would read its own output there).
template <bool kAlphaSource, bool kKeyed>
std::int32_t AlphaLine32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams& prm) {
  const int width = MemImg_VectorWidth();
  if (width < 128 || n < 4) return 0;
  const auto dp = reinterpret_cast<std::uintptr_t>(d);
  const auto sp = reinterpret_cast<std::uintptr_t>(s);
  if (dp > sp && dp < sp + static_cast<std::uintptr_t>(n) * 4) return 0;
  const AlphaLine<kAlphaSource, kKeyed> line{prm.p, prm.transparentColor};
  std::int32_t done = 0;
#if defined(GAMELIB_BLTALPHA_AVX2)
  if (width >= 256 && n >= 8) {
    done = n & ~7;
    line.Draw8(d, s, done);
  }
#endif
  const std::int32_t quads = (n - done) & ~3;
  line.Draw4(d + 4 * static_cast<std::ptrdiff_t>(done), s + 4 * static_cast<std::ptrdiff_t>(done), quads);
  return done + quads;
}
#endif

template <class Px>
struct AlphaRule {
  using Pixel = Px;

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    if constexpr (Px::kBlend) {
      Px::template MixInto<16>(d, c, prm.p * f);
    } else if constexpr (Px::k32) {
      Px::template MixInto<8>(d, c, prm.p);
    } else {
      // 16-bit fields move by p * difference / 255, truncated toward zero,
      // read from the signed scale row of p.
      Px::StoreChannels(d, Px::StepBySignedRow(c, Px::Split(Px::LoadDest(d)), prm.signedScaleP));
    }
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    if constexpr (Px::kBlend) Px::template MixInto<24>(d, c, prm.p * f * a);
    else Px::template MixInto<16>(d, c, prm.p * a);
  }

#if defined(__SSE2__)
  // A 32-bit plain or alpha source without tint and blend image, per pixel.
  static constexpr bool kVector32 =
      Px::k32 && !Px::kBlend && !Px::kTint && (Px::kKind == BltSourceKind::Plain || Px::kKind == BltSourceKind::Alpha);
  template <BltLoop L>
  static std::int32_t VectorLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t n,
                                 const BltParams& prm) requires(kVector32 &&
                                                                (L == BltLoop::Keyed || L == BltLoop::All)) {
    return AlphaLine32<Px::kKind == BltSourceKind::Alpha, L == BltLoop::Keyed>(d, s, n, prm);
  }
#endif
};

}  // namespace

void BltDrawAlpha(const BltCall& call) {
  if (call.prm.p == 0) return;
  if (call.prm.p >= 255) {
    BltDrawCopy(call);
    return;
  }
  BltRun<AlphaRule>(call);
}

}  // namespace GameLib
