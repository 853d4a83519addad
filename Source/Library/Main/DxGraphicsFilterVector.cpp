// SSE2, AVX2 and AVX-512BW loops of the graph filters; see
// DxGraphicsFilterVector.h.
//
// YUV: each channel is (luma term + chroma term) >> 14 as the scalar
// converter computes it (YuvTerms), in 32-bit lanes where the sums are
// exact: the luma term from the sample less its range's offset by a
// multiply-add against its factor, the chroma terms once per chroma pair by
// multiply-adds of the pair less 128. Blue's factor does not fit a signed 16-bit lane, so the
// multiply-add takes its half and the product is doubled. The shifted sums
// pack to 16 bits and then to bytes, whose saturation is the clamp.
//
// Blends: s + ((t - s) * k >> 16) with k = ratio * blend alpha. The signed
// high half of the 16 x 16 product is what the shift keeps; k up to 65280
// reads as negative in a signed lane, which lowers that half by exactly
// t - s, so it is added back.
//
// Add: t = min(s + b, 255) (a saturating byte add), so d = t - s is never
// negative and the step is the unsigned high half of d * k, which is below
// d: s plus it stays a byte. The pixels stay packed. Blue and red (the low
// byte of each 16-bit lane) are multiplied in place; green (the high byte
// of a lane) is multiplied as d * 256, whose high half is d * k >> 8, and
// the high byte of that is the step in its place. The alpha byte's d is
// cleared, so alpha stays the source's.
#include "DxGraphicsFilterVector.h"

#include "DxBaseImage.h"
#include "DxMemImgBltVector.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMELIB_FILTER_AVX2 1
#define GAMELIB_AVX2_FN __attribute__((target("avx2")))
#endif

namespace GameLib {

namespace {

#if defined(__SSE2__)

inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load4(const std::uint8_t* p) {
  int v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Each range's factors fit the 16-bit lanes (blue's as its half), and the
// green terms are the negated products, as the multiply-adds work them.
constexpr bool FitsLanes(YuvRange r) {
  const YuvFactors& f = YuvTerms::Of(r);
  return f.blueFromU % 2 == 0 && f.blueFromU / 2 < 32768 && f.luma < 32768 && f.redFromV < 32768 &&
         f.greenFromU < 32768 && f.greenFromV < 32768 && YuvTerms::GreenFromU(129, r) == -f.greenFromU &&
         YuvTerms::Luma(f.lumaOffset + 1, r) == f.luma;
}
static_assert(FitsLanes(YuvRange::Studio) && FitsLanes(YuvRange::Full));

// Multipliers of chroma pairs held as 16-bit lanes, U and V side by side
// (U first or V first), and the luma offset and factor of the range.
struct ChromaMul {
  __m128i blueHalf, green, red;
  __m128i lumaOffset, lumaFactor;
};

ChromaMul MakeChromaMul(bool uFirst, YuvRange r) {
  const YuvFactors& f = YuvTerms::Of(r);
  const auto pairs = [&](int onU, int onV) {
    const short first = static_cast<short>(uFirst ? onU : onV);
    const short second = static_cast<short>(uFirst ? onV : onU);
    return _mm_setr_epi16(first, second, first, second, first, second, first, second);
  };
  return ChromaMul{pairs(f.blueFromU / 2, 0), pairs(-f.greenFromU, -f.greenFromV), pairs(0, f.redFromV),
                   _mm_set1_epi16(static_cast<short>(f.lumaOffset)), _mm_set1_epi32(f.luma)};
}

// The three terms of four chroma pairs, one pair a 32-bit lane.
struct Terms4 {
  __m128i blue, green, red;
};

inline Terms4 ChromaTerms4(__m128i uv16, const ChromaMul& m) {
  const __m128i c = _mm_sub_epi16(uv16, _mm_set1_epi16(128));
  return Terms4{_mm_slli_epi32(_mm_madd_epi16(c, m.blueHalf), 1), _mm_madd_epi16(c, m.green), _mm_madd_epi16(c, m.red)};
}

// Eight pixels from their luma in 16-bit lanes, pixels 2k and 2k + 1 on
// chroma pair k, as blue, green, red, 255.
inline void Put8(std::uint8_t* out, __m128i y16, const Terms4& t, const ChromaMul& m) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i l = _mm_sub_epi16(y16, m.lumaOffset);
  const __m128i lumaLow = _mm_madd_epi16(_mm_unpacklo_epi16(l, zero), m.lumaFactor);
  const __m128i lumaHigh = _mm_madd_epi16(_mm_unpackhi_epi16(l, zero), m.lumaFactor);
  const auto channel = [&](__m128i terms) {
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(lumaLow, _mm_unpacklo_epi32(terms, terms)), 14);
    const __m128i high = _mm_srai_epi32(_mm_add_epi32(lumaHigh, _mm_unpackhi_epi32(terms, terms)), 14);
    return _mm_packs_epi32(low, high);
  };
  const __m128i blueGreen = _mm_packus_epi16(channel(t.blue), channel(t.green));
  const __m128i redAlpha = _mm_packus_epi16(channel(t.red), _mm_set1_epi16(255));
  const __m128i bg = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
  const __m128i ra = _mm_unpacklo_epi8(redAlpha, _mm_srli_si128(redAlpha, 8));
  Store16(out, _mm_unpacklo_epi16(bg, ra));
  Store16(out + 16, _mm_unpackhi_epi16(bg, ra));
}

std::int32_t Yuv420Sse2(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
                        std::uint8_t* out0, std::uint8_t* out1, std::int32_t width, YuvRange r) {
  const ChromaMul m = MakeChromaMul(true, r);
  const __m128i zero = _mm_setzero_si128();
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i pairs = v != nullptr ? _mm_unpacklo_epi8(Load4(u + x / 2), Load4(v + x / 2)) : Load8(u + x);
    const Terms4 t = ChromaTerms4(_mm_unpacklo_epi8(pairs, zero), m);
    Put8(out0 + x * 4, _mm_unpacklo_epi8(Load8(y0 + x), zero), t, m);
    Put8(out1 + x * 4, _mm_unpacklo_epi8(Load8(y1 + x), zero), t, m);
  }
  return x;
}

std::int32_t PackedSse2(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool lumaEven, bool uFirst,
                        YuvRange r) {
  const ChromaMul m = MakeChromaMul(uFirst, r);
  const __m128i low = _mm_set1_epi16(0x00FF);
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i group = Load16(in + x * 2);
    const __m128i even = _mm_and_si128(group, low);
    const __m128i odd = _mm_srli_epi16(group, 8);
    Put8(out + x * 4, lumaEven ? even : odd, ChromaTerms4(lumaEven ? odd : even, m), m);
  }
  return x;
}

// The blend alpha of each pixel times the ratio in its three colour lanes,
// 0 in its alpha lane (which then keeps the source's).
inline __m128i Weights(__m128i b16, __m128i ratio) {
  const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i a = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(b16, 0xFF), 0xFF), colourLanes);
  return _mm_mullo_epi16(a, ratio);
}

inline __m128i Toward(__m128i s16, __m128i t16, __m128i k) {
  const __m128i d = _mm_sub_epi16(t16, s16);
  const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(d, k), _mm_and_si128(d, _mm_srai_epi16(k, 15)));
  return _mm_add_epi16(s16, high);
}

std::int32_t NormalSse2(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                        std::int32_t ratio256) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ratio = _mm_set1_epi16(static_cast<short>(ratio256));
  std::int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = Load16(s + x * 4);
    const __m128i bv = Load16(b + x * 4);
    const __m128i lo =
        Toward(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(bv, zero), Weights(_mm_unpacklo_epi8(bv, zero), ratio));
    const __m128i hi =
        Toward(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(bv, zero), Weights(_mm_unpackhi_epi8(bv, zero), ratio));
    Store16(out + x * 4, _mm_packus_epi16(lo, hi));
  }
  return x;
}

// Masks of the packed Add step: the blue and red bytes, the green byte
// (both without alpha), and the high byte of each 16-bit lane.
constexpr int kBlueRedBytes = 0x00FF00FF;
constexpr int kGreenByte = 0x0000FF00;
constexpr short kHighBytes = static_cast<short>(0xFF00);

std::int32_t AddSse2(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                     std::int32_t ratio256) {
  const __m128i ratio = _mm_set1_epi16(static_cast<short>(ratio256));
  const __m128i blueRed = _mm_set1_epi32(kBlueRedBytes);
  const __m128i green = _mm_set1_epi32(kGreenByte);
  const __m128i highBytes = _mm_set1_epi16(kHighBytes);
  std::int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = Load16(s + x * 4);
    const __m128i bv = Load16(b + x * 4);
    const __m128i d = _mm_sub_epi8(_mm_adds_epu8(sv, bv), sv);
    // The blend alpha times the ratio in both 16-bit lanes of its pixel.
    const __m128i k0 = _mm_mullo_epi16(_mm_srli_epi32(bv, 24), ratio);
    const __m128i k = _mm_or_si128(k0, _mm_slli_epi32(k0, 16));
    const __m128i stepBlueRed = _mm_mulhi_epu16(_mm_and_si128(d, blueRed), k);
    const __m128i stepGreen = _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(d, green), k), highBytes);
    Store16(out + x * 4, _mm_add_epi8(sv, _mm_or_si128(stepBlueRed, stepGreen)));
  }
  return x;
}

#endif  // __SSE2__

#if defined(GAMELIB_FILTER_AVX2)

// The same steps as the SSE2 YUV loops, each 128-bit half of a register
// working on its own eight pixels and their four chroma pairs.
struct ChromaMul8 {
  __m256i blueHalf, green, red;
  __m256i lumaOffset, lumaFactor;
};

struct Terms8 {
  __m256i blue, green, red;
};

GAMELIB_AVX2_FN ChromaMul8 Widen(const ChromaMul& m) {
  return ChromaMul8{_mm256_broadcastsi128_si256(m.blueHalf), _mm256_broadcastsi128_si256(m.green),
                    _mm256_broadcastsi128_si256(m.red), _mm256_broadcastsi128_si256(m.lumaOffset),
                    _mm256_broadcastsi128_si256(m.lumaFactor)};
}

GAMELIB_AVX2_FN inline Terms8 ChromaTerms8(__m256i uv16, const ChromaMul8& m) {
  const __m256i c = _mm256_sub_epi16(uv16, _mm256_set1_epi16(128));
  return Terms8{_mm256_slli_epi32(_mm256_madd_epi16(c, m.blueHalf), 1), _mm256_madd_epi16(c, m.green),
                _mm256_madd_epi16(c, m.red)};
}

// One channel of eight pixels a half from their luma terms (pixels 0-3 and
// 4-7 of the half) and the terms of their chroma pairs, in 16-bit lanes.
GAMELIB_AVX2_FN inline __m256i Channel16(__m256i lumaLow, __m256i lumaHigh, __m256i terms) {
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(lumaLow, _mm256_unpacklo_epi32(terms, terms)), 14);
  const __m256i high = _mm256_srai_epi32(_mm256_add_epi32(lumaHigh, _mm256_unpackhi_epi32(terms, terms)), 14);
  return _mm256_packs_epi32(low, high);
}

// Sixteen pixels: the low half of each register holds pixels 0-7 and
// chroma pairs 0-3, the high half pixels 8-15 and pairs 4-7.
GAMELIB_AVX2_FN inline void Put16(std::uint8_t* out, __m256i y16, const Terms8& t, const ChromaMul8& m) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i l = _mm256_sub_epi16(y16, m.lumaOffset);
  const __m256i lumaLow = _mm256_madd_epi16(_mm256_unpacklo_epi16(l, zero), m.lumaFactor);
  const __m256i lumaHigh = _mm256_madd_epi16(_mm256_unpackhi_epi16(l, zero), m.lumaFactor);
  const __m256i blueGreen =
      _mm256_packus_epi16(Channel16(lumaLow, lumaHigh, t.blue), Channel16(lumaLow, lumaHigh, t.green));
  const __m256i redAlpha = _mm256_packus_epi16(Channel16(lumaLow, lumaHigh, t.red), _mm256_set1_epi16(255));
  const __m256i bg = _mm256_unpacklo_epi8(blueGreen, _mm256_srli_si256(blueGreen, 8));
  const __m256i ra = _mm256_unpacklo_epi8(redAlpha, _mm256_srli_si256(redAlpha, 8));
  const __m256i first = _mm256_unpacklo_epi16(bg, ra);   // pixels 0-3 | 8-11
  const __m256i second = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 | 12-15
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

GAMELIB_AVX2_FN std::int32_t Yuv420Avx2(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                                        const std::uint8_t* v, std::uint8_t* out0, std::uint8_t* out1,
                                        std::int32_t width, YuvRange r) {
  const ChromaMul8 m = Widen(MakeChromaMul(true, r));
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i pairs = v != nullptr ? _mm_unpacklo_epi8(Load8(u + x / 2), Load8(v + x / 2)) : Load16(u + x);
    const Terms8 t = ChromaTerms8(_mm256_cvtepu8_epi16(pairs), m);
    Put16(out0 + x * 4, _mm256_cvtepu8_epi16(Load16(y0 + x)), t, m);
    Put16(out1 + x * 4, _mm256_cvtepu8_epi16(Load16(y1 + x)), t, m);
  }
  return x;
}

GAMELIB_AVX2_FN std::int32_t PackedAvx2(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool lumaEven,
                                        bool uFirst, YuvRange r) {
  const ChromaMul8 m = Widen(MakeChromaMul(uFirst, r));
  const __m256i low = _mm256_set1_epi16(0x00FF);
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x * 2));
    const __m256i even = _mm256_and_si256(group, low);
    const __m256i odd = _mm256_srli_epi16(group, 8);
    Put16(out + x * 4, lumaEven ? even : odd, ChromaTerms8(lumaEven ? odd : even, m), m);
  }
  return x;
}

// The pshufb controls that take each pixel's alpha byte into its three
// colour lanes (0 in its alpha lane) for the pixels that the byte unpacks
// put in the low and the high half of each 128-bit lane.
inline __m128i AlphaToColourLanes(int pixel) {
  const char a0 = static_cast<char>(pixel * 4 + 3), a1 = static_cast<char>(pixel * 4 + 7), no = -1;
  return _mm_setr_epi8(a0, no, a0, no, a0, no, no, no, a1, no, a1, no, a1, no, no, no);
}

GAMELIB_AVX2_FN inline __m256i Weights8(__m256i bv, __m256i control, __m256i ratio) {
  return _mm256_mullo_epi16(_mm256_shuffle_epi8(bv, control), ratio);
}

GAMELIB_AVX2_FN inline __m256i Toward8(__m256i s16, __m256i t16, __m256i k) {
  const __m256i d = _mm256_sub_epi16(t16, s16);
  const __m256i high = _mm256_add_epi16(_mm256_mulhi_epi16(d, k), _mm256_and_si256(d, _mm256_srai_epi16(k, 15)));
  return _mm256_add_epi16(s16, high);
}

GAMELIB_AVX2_FN std::int32_t NormalAvx2(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                                        std::int32_t ratio256) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ratio = _mm256_set1_epi16(static_cast<short>(ratio256));
  const __m256i lowAlpha = _mm256_broadcastsi128_si256(AlphaToColourLanes(0));
  const __m256i highAlpha = _mm256_broadcastsi128_si256(AlphaToColourLanes(2));
  std::int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x * 4));
    const __m256i lo =
        Toward8(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(bv, zero), Weights8(bv, lowAlpha, ratio));
    const __m256i hi =
        Toward8(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(bv, zero), Weights8(bv, highAlpha, ratio));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

// The pshufb control that takes each pixel's alpha byte into the low byte
// of both its 16-bit lanes.
inline __m128i AlphaToBothLanes() {
  const char no = -1;
  return _mm_setr_epi8(3, no, 3, no, 7, no, 7, no, 11, no, 11, no, 15, no, 15, no);
}

// Lane for lane the SSE2 Add loop, eight pixels a step.
GAMELIB_AVX2_FN std::int32_t AddAvx2(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                                     std::int32_t ratio256) {
  const __m256i ratio = _mm256_set1_epi16(static_cast<short>(ratio256));
  const __m256i alpha = _mm256_broadcastsi128_si256(AlphaToBothLanes());
  const __m256i blueRed = _mm256_set1_epi32(kBlueRedBytes);
  const __m256i green = _mm256_set1_epi32(kGreenByte);
  const __m256i highBytes = _mm256_set1_epi16(kHighBytes);
  std::int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x * 4));
    const __m256i d = _mm256_sub_epi8(_mm256_adds_epu8(sv, bv), sv);
    const __m256i k = _mm256_mullo_epi16(_mm256_shuffle_epi8(bv, alpha), ratio);
    const __m256i stepBlueRed = _mm256_mulhi_epu16(_mm256_and_si256(d, blueRed), k);
    const __m256i stepGreen = _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(d, green), k), highBytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4),
                        _mm256_add_epi8(sv, _mm256_or_si256(stepBlueRed, stepGreen)));
  }
  return x;
}

// Sixteen pixels a step with AVX-512BW, lane for lane the AVX2 loop; the
// weight's sign correction is a masked add.
#define GAMELIB_AVX512_FN __attribute__((target("avx512f,avx512bw")))

GAMELIB_AVX512_FN inline __m512i Toward16(__m512i s16, __m512i t16, __m512i k) {
  const __m512i d = _mm512_sub_epi16(t16, s16);
  const __m512i high = _mm512_mulhi_epi16(d, k);
  return _mm512_add_epi16(s16, _mm512_mask_add_epi16(high, _mm512_movepi16_mask(k), high, d));
}

GAMELIB_AVX512_FN std::int32_t NormalAvx512(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out,
                                            std::int32_t n, std::int32_t ratio256) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i ratio = _mm512_set1_epi16(static_cast<short>(ratio256));
  const __m512i lowAlpha = _mm512_broadcast_i32x4(AlphaToColourLanes(0));
  const __m512i highAlpha = _mm512_broadcast_i32x4(AlphaToColourLanes(2));
  std::int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i sv = _mm512_loadu_si512(s + x * 4);
    const __m512i bv = _mm512_loadu_si512(b + x * 4);
    const __m512i lo = Toward16(_mm512_unpacklo_epi8(sv, zero), _mm512_unpacklo_epi8(bv, zero),
                                _mm512_mullo_epi16(_mm512_shuffle_epi8(bv, lowAlpha), ratio));
    const __m512i hi = Toward16(_mm512_unpackhi_epi8(sv, zero), _mm512_unpackhi_epi8(bv, zero),
                                _mm512_mullo_epi16(_mm512_shuffle_epi8(bv, highAlpha), ratio));
    _mm512_storeu_si512(out + x * 4, _mm512_packus_epi16(lo, hi));
  }
  return x;
}

// Lane for lane the AVX2 Add loop, sixteen pixels a step. Byte masks take
// the place of the and-masks (the subtraction that makes d keeps only the
// bytes of the step's lanes), and one ternary logic op joins the steps
// (blue and red, or green within the high bytes). The last pixels of the
// row, fewer than sixteen, go through the same step with masked loads and
// stores, which touch no byte outside the row.
struct AddConstants16 {
  __m512i ratio, alpha, highBytes;
};

GAMELIB_AVX512_FN inline __m512i AddStep16(__m512i sv, __m512i bv, const AddConstants16& c) {
  constexpr __mmask64 kBlueRedMask = 0x5555555555555555ull;  // bytes 0 and 2 of each pixel
  constexpr __mmask64 kGreenMask = 0x2222222222222222ull;    // byte 1
  // d from the saturated sum, not as min(b, ~s): the compiler makes ~s a
  // ternary logic op that waits on the register's last value, which chains
  // every step to the one before.
  const __m512i t = _mm512_adds_epu8(sv, bv);
  const __m512i k = _mm512_mullo_epi16(_mm512_shuffle_epi8(bv, c.alpha), c.ratio);
  const __m512i stepBlueRed = _mm512_mulhi_epu16(_mm512_maskz_sub_epi8(kBlueRedMask, t, sv), k);
  const __m512i stepGreen = _mm512_mulhi_epu16(_mm512_maskz_sub_epi8(kGreenMask, t, sv), k);
  // a | (b & c): 0xF8.
  return _mm512_add_epi8(sv, _mm512_ternarylogic_epi32(stepBlueRed, stepGreen, c.highBytes, 0xF8));
}

GAMELIB_AVX512_FN std::int32_t AddAvx512(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out,
                                         std::int32_t n, std::int32_t ratio256) {
  const AddConstants16 c{_mm512_set1_epi16(static_cast<short>(ratio256)), _mm512_broadcast_i32x4(AlphaToBothLanes()),
                         _mm512_set1_epi16(kHighBytes)};
  std::int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    _mm512_storeu_si512(out + x * 4, AddStep16(_mm512_loadu_si512(s + x * 4), _mm512_loadu_si512(b + x * 4), c));
  }
  if (x < n) {
    const auto rest = static_cast<__mmask16>((1u << (n - x)) - 1);
    const __m512i sv = _mm512_maskz_loadu_epi32(rest, s + x * 4);
    const __m512i bv = _mm512_maskz_loadu_epi32(rest, b + x * 4);
    _mm512_mask_storeu_epi32(out + x * 4, rest, AddStep16(sv, bv, c));
    x = n;
  }
  return x;
}

#endif  // GAMELIB_FILTER_AVX2

using BlendLoop = std::int32_t (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t);

// The widest loop the width allows does what it can of the row, each
// narrower one what it leaves.
std::int32_t BlendRow(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                      std::int32_t ratio256, const BlendLoop (&loops)[3]) {
  const int bits = MemImg_VectorWidth();
  if (bits == 0 || ratio256 < 0 || ratio256 > 256) return 0;
  std::int32_t done = 0;
  for (int i = 0; i < 3 && done < n; ++i) {
    if (loops[i] != nullptr && bits >= (512 >> i)) {
      done += loops[i](s + done * 4, b + done * 4, out + done * 4, n - done, ratio256);
    }
  }
  return done;
}

#if defined(GAMELIB_FILTER_AVX2)
constexpr BlendLoop kNormalLoops[3] = {NormalAvx512, NormalAvx2, NormalSse2};
constexpr BlendLoop kAddLoops[3] = {AddAvx512, AddAvx2, AddSse2};
#elif defined(__SSE2__)
constexpr BlendLoop kNormalLoops[3] = {nullptr, nullptr, NormalSse2};
constexpr BlendLoop kAddLoops[3] = {nullptr, nullptr, AddSse2};
#else
constexpr BlendLoop kNormalLoops[3] = {nullptr, nullptr, nullptr};
constexpr BlendLoop kAddLoops[3] = {nullptr, nullptr, nullptr};
#endif

}  // namespace

std::int32_t YuvVec420Rows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
                           std::uint8_t* out0, std::uint8_t* out1, std::int32_t width, YuvRange range) {
  const int bits = MemImg_VectorWidth();
  if (bits == 0) return 0;
  std::int32_t done = 0;
#if defined(GAMELIB_FILTER_AVX2)
  if (bits >= 256) done = Yuv420Avx2(y0, y1, u, v, out0, out1, width, range);
#endif
#if defined(__SSE2__)
  // The pairs of the pixels done so far are skipped: half as many bytes
  // per plane, as many as pixels when they are interleaved.
  const std::int32_t skip = v != nullptr ? done / 2 : done;
  done += Yuv420Sse2(y0 + done, y1 + done, u + skip, v != nullptr ? v + skip : nullptr, out0 + done * 4,
                     out1 + done * 4, width - done, range);
#endif
  return done;
}

std::int32_t YuvVecPackedRow(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool lumaEven,
                             bool uFirst, YuvRange range) {
  const int bits = MemImg_VectorWidth();
  if (bits == 0) return 0;
  std::int32_t done = 0;
#if defined(GAMELIB_FILTER_AVX2)
  if (bits >= 256) done = PackedAvx2(in, out, width, lumaEven, uFirst, range);
#endif
#if defined(__SSE2__)
  done += PackedSse2(in + done * 2, out + done * 4, width - done, lumaEven, uFirst, range);
#endif
  return done;
}

std::int32_t BlendVecNormalRow(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                               std::int32_t ratio256) {
  return BlendRow(s, b, out, n, ratio256, kNormalLoops);
}

std::int32_t BlendVecAddRow(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                            std::int32_t ratio256) {
  return BlendRow(s, b, out, n, ratio256, kAddLoops);
}

}  // namespace GameLib
