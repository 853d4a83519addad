// SSE2 loops of the software image blits; see DxMemImgBltVector.h. Every
// formula here is the scalar rule's, in lanes wide enough that it is exact.
#include "DxMemImgBltVector.h"

#include <cstddef>
#include <cstring>

#include "DxMemImgBltPipeline.h"
#include "DxMemImgVectorMix.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// AVX2 loops beside the SSE2 ones, chosen at run time on x86-64 with GCC or
// Clang; they draw eight pixels a step with the same formulas.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMELIB_BLT_AVX2 1
#define GAMELIB_AVX2_FN __attribute__((target("avx2")))
// The add and subtract whole-call loops also have an AVX-512BW form.
#define GAMELIB_AVX512_FN __attribute__((target("avx512f,avx512bw,avx512vl")))
#endif

namespace GameLib {

namespace {

bool gVectorLoops = true;
int gVectorWidthLimit = 0;

// The portable fill: 16 bytes a step in two 8-byte stores, the pixels left
// over one 2-byte piece at a time (the pattern repeats every 2 bytes or 4).
void FillWords(std::uint8_t* p, std::size_t bytes, std::uint64_t pattern) {
  std::size_t at = 0;
  for (; at + 16 <= bytes; at += 16) {
    std::memcpy(p + at, &pattern, 8);
    std::memcpy(p + at + 8, &pattern, 8);
  }
  if (at + 8 <= bytes) {
    std::memcpy(p + at, &pattern, 8);
    at += 8;
  }
  for (; at < bytes; at += 2) std::memcpy(p + at, reinterpret_cast<const std::uint8_t*>(&pattern) + (at & 7), 2);
}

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

// The rectangle of a whole-call loop: the first pixel of each image, the
// line pitches and the size. The loops keep these in registers (read through
// the call, each line's stores may alias them and they are read again).
struct Lines {
  std::uint8_t* dst;
  const std::uint8_t* src;
  std::ptrdiff_t dstPitch;
  std::ptrdiff_t srcPitch;
  std::int32_t width;
  std::int32_t height;
};

// The call's rectangle. Joined, where the lines of both images follow each
// other without a gap (each pitch is a line's bytes), it is one line of all
// the pixels, which draws the same pixels in the same order without the
// set-up of each line (the add and subtract loops: measured 10-15% faster
// on 64 x 64 images; the alpha mix, whose work follows the source's runs,
// measured slower so).
Lines LinesOf(const BltCall& call, bool joined) {
  Lines r{call.dst, call.src, call.dstPitch, call.srcPitch, call.width, call.height};
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{call.width} * 4;
  if (joined && r.height > 1 && r.dstPitch == rowBytes && r.srcPitch == rowBytes &&
      std::int64_t{r.width} * r.height <= std::int64_t{INT32_MAX} / 4) {
    r.width *= r.height;
    r.height = 1;
  }
  return r;
}

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// a where mask's bits are set, else b.
inline __m128i Pick(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// d + floor((s - d) w / 256) per byte of four pixels, w of 0 to 256 given
// as 64 w in 16-bit lanes: wEven for the even bytes (blue, red), wOdd for
// the odd ones (green, the fourth byte). The bytes are split into two sets
// of 16-bit lanes, the even bytes' and the odd bytes', so that no unpacking
// is needed. In each lane the signed high half of 4 (s - d) times 64 w is
// floor((s - d) w / 256) exactly (|4 (s - d)| <= 1020 and 64 w <= 16384 fit
// signed 16 bits); a weight of 0 leaves d's byte and one of 256 gives s's.
inline __m128i MixByWeights(__m128i sv, __m128i dv, __m128i wEven, __m128i wOdd) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i se = _mm_and_si128(sv, lowBytes);
  const __m128i de = _mm_and_si128(dv, lowBytes);
  const __m128i so = _mm_srli_epi16(sv, 8);
  const __m128i dOdd = _mm_srli_epi16(dv, 8);
  const __m128i me = _mm_add_epi16(de, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(se, de), 2), wEven));
  const __m128i mo = _mm_add_epi16(dOdd, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(so, dOdd), 2), wOdd));
  return _mm_or_si128(me, _mm_slli_epi16(mo, 8));
}

// d + (s - d) * a / 256 per colour byte, floored, for four pixels; the
// fourth byte keeps d's (its weight is 0).
inline __m128i MixByAlpha(__m128i sv, __m128i dv) {
  // 64 a in each pixel's lower lane, 0 in its upper one: the odd bytes'
  // weights; the even bytes' take it in both.
  const __m128i wOdd = _mm_slli_epi32(_mm_srli_epi32(sv, 24), 6);
  return MixByWeights(sv, dv, _mm_or_si128(wOdd, _mm_slli_epi32(wOdd, 16)), wOdd);
}

// The saturating sum of four pixels, each colour byte on its own; the
// fourth byte is 1 where red saturated, else 0 (as the scalar form). With
// the fourth bytes cleared, the 16-bit sum of each pixel's upper half is
// the sum of the reds, whose bit 8 (bit 24 of the pixel) is red's carry.
// Its six operations bound the SSE2 loop: with the two loads, the store and
// the register copy that two-operand instructions need, a register of four
// pixels takes about ten instructions, and the loop runs at the rate the
// core issues them (measured on a Zen 5 core: 1.9 cycles a register, against
// 1.2 for a lone saturating add, each operation fewer saving about a tenth
// of a cycle). The other exact forms tried (the colour bytes added to the
// whole destination and the fourth byte set from the difference of the
// 16-bit and the saturating sums; the destination read through aligned
// operands; eight registers a step) took as many instructions or more.
inline __m128i PackedAdd(__m128i sv, __m128i dv) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i sc = _mm_and_si128(sv, colour);
  const __m128i dc = _mm_and_si128(dv, colour);
  const __m128i carry = _mm_and_si128(_mm_add_epi16(sc, dc), _mm_set1_epi32(0x01000000));
  return _mm_or_si128(_mm_adds_epu8(sc, dc), carry);
}

// dv - sv for four pixels, each colour byte held at 0; the fourth byte 0.
inline __m128i PackedSub(__m128i sv, __m128i dv) {
  return _mm_subs_epu8(_mm_and_si128(dv, _mm_set1_epi32(0x00FFFFFF)), sv);
}

#if defined(GAMELIB_BLT_AVX2)

GAMELIB_AVX2_FN inline __m256i Load8(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
GAMELIB_AVX2_FN inline void Store8(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

using vecmix::MixByAlpha8;

using vecmix::PackedAdd8;
using vecmix::PackedSub8;

// Each draws the first `count` pixels (a multiple of eight).
GAMELIB_AVX2_FN void AlphaKeyed8(std::uint8_t* d, const std::uint8_t* s, std::int32_t count) {
  const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (std::int32_t i = 0; i < count; i += 8, d += 32, s += 32) {
    const __m256i sv = Load8(s);
    const __m256i a = _mm256_and_si256(sv, alphaBits);
    if (_mm256_testz_si256(a, a)) continue;
    const __m256i full = _mm256_cmpeq_epi32(a, alphaBits);
    if (_mm256_movemask_epi8(full) == -1) {
      Store8(d, sv);
      continue;
    }
    Store8(d, _mm256_blendv_epi8(MixByAlpha8(sv, Load8(d)), sv, full));
  }
}

GAMELIB_AVX2_FN void AlphaMix8(std::uint8_t* d, const std::uint8_t* s, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 8, d += 32, s += 32) Store8(d, MixByAlpha8(Load8(s), Load8(d)));
}

template <bool Add>
GAMELIB_AVX2_FN void Packed8(std::uint8_t* d, const std::uint8_t* s, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 8, d += 32, s += 32) {
    const __m256i sv = Load8(s), dv = Load8(d);
    Store8(d, Add ? PackedAdd8(sv, dv) : PackedSub8(sv, dv));
  }
}

template <bool Add>
GAMELIB_AVX2_FN void Packed8Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t count, std::uint32_t key) {
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  const __m256i keyBits = _mm256_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32));
  for (std::int32_t i = 0; i < count; i += 8, d += 32, s += 32) {
    const __m256i sv = Load8(s);
    const __m256i keep = _mm256_cmpeq_epi32(_mm256_and_si256(sv, keyBits), keys);
    if (_mm256_movemask_epi8(keep) == -1) continue;
    const __m256i dv = Load8(d);
    Store8(d, _mm256_blendv_epi8(Add ? PackedAdd8(sv, dv) : PackedSub8(sv, dv), dv, keep));
  }
}

// Stores the eight pixels of sv at d, but for those whose colour bytes
// equal the key (`keys`, a MemImg_KeyValue in every lane), which keep d's:
// eight none of which is keyed are stored without reading d, eight keyed
// ones not at all.
GAMELIB_AVX2_FN inline void StoreKeyed8(std::uint8_t* d, __m256i sv, __m256i keys) {
  const __m256i keep =
      _mm256_cmpeq_epi32(_mm256_and_si256(sv, _mm256_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32))), keys);
  const int kept = _mm256_movemask_epi8(keep);
  if (kept == 0) Store8(d, sv);
  else if (kept != -1) Store8(d, _mm256_blendv_epi8(sv, Load8(d), keep));
}

GAMELIB_AVX2_FN void CopyKeyed8(std::uint8_t* d, const std::uint8_t* s, std::int32_t count, std::uint32_t key) {
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  for (std::int32_t i = 0; i < count; i += 8, d += 32, s += 32) StoreKeyed8(d, Load8(s), keys);
}

GAMELIB_AVX2_FN void Fill32Bytes(std::uint8_t* p, std::size_t bytes, std::uint64_t pattern) {
  const __m256i v = _mm256_set1_epi64x(static_cast<long long>(pattern));
  std::size_t at = 0;
  for (; at + 128 <= bytes; at += 128) {
    Store8(p + at, v);
    Store8(p + at + 32, v);
    Store8(p + at + 64, v);
    Store8(p + at + 96, v);
  }
  for (; at + 32 <= bytes; at += 32) Store8(p + at, v);
  // The last store overlaps the previous one; the pattern repeats with the
  // pixel size, so it lands in phase.
  if (at < bytes) Store8(p + bytes - 32, v);
}

GAMELIB_AVX2_FN void AlphaConst8(std::uint8_t* d, std::int32_t count, std::uint32_t c, std::uint32_t p) {
  // Per 16-bit lane: the weight of the destination and the colour's share,
  // 256 and 0 in the fourth byte's lane so that it stays.
  const std::uint32_t q = 256 - p;
  const __m256i weight = _mm256_set_epi16(256, q, q, q, 256, q, q, q, 256, q, q, q, 256, q, q, q);
  const __m256i cs = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(c & 0x00FFFFFF)), _mm256_setzero_si256());
  const __m256i share = _mm256_mullo_epi16(cs, _mm256_set1_epi16(static_cast<short>(p)));
  const __m256i zero = _mm256_setzero_si256();
  for (std::int32_t i = 0; i < count; i += 8, d += 32) {
    const __m256i dv = Load8(d);
    const __m256i lo =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), weight), share), 8);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), weight), share), 8);
    Store8(d, _mm256_packus_epi16(lo, hi));
  }
}

// The operations of the whole-call loops; pixels outside a line's tail
// are loaded as 0 and not stored.
struct AlphaKeyedOp {
  static constexpr bool kFourAStep = false;
  GAMELIB_AVX2_FN __m256i operator()(__m256i sv, __m256i dv) const {
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i a = _mm256_and_si256(sv, alphaBits);
    if (_mm256_testz_si256(a, a)) return dv;
    const __m256i full = _mm256_cmpeq_epi32(a, alphaBits);
    if (_mm256_movemask_epi8(full) == -1) return sv;
    return _mm256_blendv_epi8(MixByAlpha8(sv, dv), sv, full);
  }
};

// The add step is short enough that four registers a loop (rather than
// two) save a measurable share of loop overhead; the subtraction, shorter
// still, measured slower so on these registers (not on SSE2 ones, Rect4).
template <bool Add, bool Keyed>
struct PackedOp {
  static constexpr bool kFourAStep = Add;
  std::uint32_t key;
  GAMELIB_AVX2_FN __m256i operator()(__m256i sv, __m256i dv) const {
    const __m256i r = Add ? PackedAdd8(sv, dv) : PackedSub8(sv, dv);
    if constexpr (Keyed)
      return _mm256_blendv_epi8(
          r, dv,
          _mm256_cmpeq_epi32(_mm256_and_si256(sv, _mm256_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32))),
                             _mm256_set1_epi32(static_cast<int>(key))));
    else
      return r;
  }
};

// Up to seven pixels in steps of four, two and one. The lanes above the
// loaded ones are 0.
template <class Op>
GAMELIB_AVX2_FN inline void Few8(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, Op op) {
  if (n & 4) {
    const __m256i r = op(_mm256_zextsi128_si256(Load(s)), _mm256_zextsi128_si256(Load(d)));
    Store(d, _mm256_castsi256_si128(r));
    d += 16;
    s += 16;
  }
  if (n & 2) {
    const __m256i r = op(_mm256_zextsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))),
                         _mm256_zextsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(r));
    d += 8;
    s += 8;
  }
  if (n & 1) {
    std::int32_t sp, dp;
    std::memcpy(&sp, s, 4);
    std::memcpy(&dp, d, 4);
    const __m256i r = op(_mm256_zextsi128_si256(_mm_cvtsi32_si128(sp)), _mm256_zextsi128_si256(_mm_cvtsi32_si128(dp)));
    const std::int32_t out = _mm_cvtsi128_si32(_mm256_castsi256_si128(r));
    std::memcpy(d, &out, 4);
  }
}

// Lines at least this wide first draw the pixels up to an aligned
// destination in the alpha mix and the AVX-512 loop below; on narrower
// lines the extra step costs more than it saves.
constexpr std::int32_t kAlignFromWidth = 256;

// Draws the call's rectangle eight pixels a step. A line of eight pixels or
// more (of alignFrom or more) is drawn in registers from the destination's
// first 32-byte boundary on, so that the stores do not straddle cache lines;
// for the alpha mix, whose steps cost more than a straddling store, only
// wide lines gain from it. The pixels before it
// and after the last whole register are drawn as the register that starts
// the line and the one that ends it. Those two are read before anything of
// the line is written and stored last, so the pixels they share with the
// registers between get the same values from the same input (the source's
// bytes lie apart from the destination's). Shorter lines take steps of
// four, two and one.
template <class Op>
GAMELIB_AVX2_FN void Rect8(const Lines& rect, Op op, std::int32_t alignFrom) {
  const std::int32_t w = rect.width, h = rect.height;
  const std::ptrdiff_t dstPitch = rect.dstPitch, srcPitch = rect.srcPitch;
  std::uint8_t* dl = rect.dst;
  const std::uint8_t* sl = rect.src;
  for (std::int32_t y = 0; y < h; ++y, dl += dstPitch, sl += srcPitch) {
    if (w < 8) {
      Few8(dl, sl, w, op);
      continue;
    }
    const auto dp = reinterpret_cast<std::uintptr_t>(dl);
    const std::int32_t head =
        (dp & 3) == 0 && w >= alignFrom ? static_cast<std::int32_t>(((0u - dp) & 31) >> 2) : 0;
    const std::int32_t end = head + ((w - head) & ~7);
    std::uint8_t* lastD = dl + 4 * static_cast<std::ptrdiff_t>(w - 8);
    __m256i first = _mm256_setzero_si256(), last = _mm256_setzero_si256();
    if (head != 0) first = op(Load8(sl), Load8(dl));
    if (end != w) last = op(Load8(sl + 4 * static_cast<std::ptrdiff_t>(w - 8)), Load8(lastD));
    std::uint8_t* d = dl + 4 * head;
    const std::uint8_t* s = sl + 4 * head;
    std::int32_t i = head;
    if constexpr (Op::kFourAStep) {
      for (; i + 32 <= end; i += 32, d += 128, s += 128) {
        __m256i s0 = Load8(s), d0 = Load8(d), s1 = Load8(s + 32), d1 = Load8(d + 32);
        __m256i s2 = Load8(s + 64), d2 = Load8(d + 64), s3 = Load8(s + 96), d3 = Load8(d + 96);
        asm("" : "+x"(s0), "+x"(d0), "+x"(s1), "+x"(d1));
        asm("" : "+x"(s2), "+x"(d2), "+x"(s3), "+x"(d3));
        Store8(d, op(s0, d0));
        Store8(d + 32, op(s1, d1));
        Store8(d + 64, op(s2, d2));
        Store8(d + 96, op(s3, d3));
      }
    }
    for (; i + 16 <= end; i += 16, d += 64, s += 64) {
      // Each vector is loaded once into a register: left to itself the
      // compiler folds the loads into the operations that read them and
      // loads each vector twice.
      __m256i s0 = Load8(s), d0 = Load8(d), s1 = Load8(s + 32), d1 = Load8(d + 32);
      asm("" : "+x"(s0), "+x"(d0), "+x"(s1), "+x"(d1));
      const __m256i r0 = op(s0, d0);
      const __m256i r1 = op(s1, d1);
      Store8(d, r0);
      Store8(d + 32, r1);
    }
    if (i < end) Store8(d, op(Load8(s), Load8(d)));
    if (head != 0) Store8(dl, first);
    if (end != w) Store8(lastD, last);
  }
}

// The 512-bit and 256-bit (AVX-512VL) registers of the AVX-512BW loops: the
// operations PackedOp512 below needs, each on a whole register.
struct Zmm {
  using V = __m512i;
  static constexpr std::int32_t kPixels = 16;
  GAMELIB_AVX512_FN static V Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  GAMELIB_AVX512_FN static void Store(std::uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
  GAMELIB_AVX512_FN static V LoadPart(const std::uint8_t* p, std::uint32_t m) {
    return _mm512_maskz_loadu_epi32(static_cast<__mmask16>(m), p);
  }
  GAMELIB_AVX512_FN static void StorePart(std::uint8_t* p, std::uint32_t m, V v) {
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>(m), v);
  }
  GAMELIB_AVX512_FN static V Set1(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
  GAMELIB_AVX512_FN static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  template <int Imm>
  GAMELIB_AVX512_FN static V Ternary(V a, V b, V c) {
    return _mm512_ternarylogic_epi32(a, b, c, Imm);
  }
  // a + b and a - b, each colour byte saturated, the fourth bytes 0.
  GAMELIB_AVX512_FN static V AddColour(V a, V b) { return _mm512_maskz_adds_epu8(0x7777777777777777ull, a, b); }
  GAMELIB_AVX512_FN static V SubColour(V a, V b) { return _mm512_maskz_subs_epu8(0x7777777777777777ull, a, b); }
  // r with the lanes where a & bits equals key taken from keep.
  GAMELIB_AVX512_FN static V KeepWhere(V r, V a, V bits, V key, V keep) {
    return _mm512_mask_mov_epi32(r, _mm512_cmpeq_epi32_mask(_mm512_and_si512(a, bits), key), keep);
  }
};

struct Ymm {
  using V = __m256i;
  static constexpr std::int32_t kPixels = 8;
  GAMELIB_AVX512_FN static V Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  GAMELIB_AVX512_FN static void Store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  GAMELIB_AVX512_FN static V LoadPart(const std::uint8_t* p, std::uint32_t m) {
    return _mm256_maskz_loadu_epi32(static_cast<__mmask8>(m), p);
  }
  GAMELIB_AVX512_FN static void StorePart(std::uint8_t* p, std::uint32_t m, V v) {
    _mm256_mask_storeu_epi32(p, static_cast<__mmask8>(m), v);
  }
  GAMELIB_AVX512_FN static V Set1(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  GAMELIB_AVX512_FN static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  template <int Imm>
  GAMELIB_AVX512_FN static V Ternary(V a, V b, V c) {
    return _mm256_ternarylogic_epi32(a, b, c, Imm);
  }
  GAMELIB_AVX512_FN static V AddColour(V a, V b) { return _mm256_maskz_adds_epu8(0x77777777u, a, b); }
  GAMELIB_AVX512_FN static V SubColour(V a, V b) { return _mm256_maskz_subs_epu8(0x77777777u, a, b); }
  GAMELIB_AVX512_FN static V KeepWhere(V r, V a, V bits, V key, V keep) {
    return _mm256_mask_mov_epi32(r, _mm256_cmpeq_epi32_mask(_mm256_and_si256(a, bits), key), keep);
  }
};

// The add and subtract of the AVX-512BW loops: the colour bytes saturate
// under a byte mask that leaves the fourth byte 0. Bit 24 of the 16-bit sum
// of the pixels' upper halves is red's carry XOR the lowest bits of both
// fourth bytes, so one three-way XOR (0x96) with both pixels leaves the
// carry there, and another three-way logic operation merges it in (0xF8:
// sum | (bits & carry bit)). The subtraction is the masked saturating
// difference alone. Keyed, the lanes whose colour bytes equal the key keep
// the destination.
template <class R, bool Add, bool Keyed>
GAMELIB_AVX512_FN typename R::V PackedOp512(typename R::V sv, typename R::V dv, std::uint32_t key) {
  typename R::V r;
  if constexpr (Add) {
    const typename R::V bits = R::template Ternary<0x96>(R::Add16(sv, dv), sv, dv);
    r = R::template Ternary<0xF8>(R::AddColour(sv, dv), bits, R::Set1(0x01000000));
  } else {
    r = R::SubColour(dv, sv);
  }
  if constexpr (Keyed) return R::KeepWhere(r, sv, R::Set1(MEMIMG_KEY_BITS_32), R::Set1(key), dv);
  else return r;
}

// Draws the call's rectangle a register of pixels a step, two registers a
// loop. Lines from kAlignFromWidth on first draw up to the destination's
// next 64-byte boundary, so that each step then writes whole cache lines
// (measured about 3% faster than stopping at a 32-byte boundary on 32-byte
// registers); the head and the tail of each line go through masked loads
// and stores, which touch no byte outside their pixels.
template <class R, bool Add, bool Keyed>
GAMELIB_AVX512_FN void PackedRectMasked(const Lines& rect, std::uint32_t key) {
  constexpr std::int32_t kStep = R::kPixels;
  constexpr std::uintptr_t kBytes = kStep * 4;
  const auto part = [&](std::uint8_t* d, const std::uint8_t* s, std::uint32_t m) GAMELIB_AVX512_FN {
    R::StorePart(d, m, PackedOp512<R, Add, Keyed>(R::LoadPart(s, m), R::LoadPart(d, m), key));
  };
  const std::int32_t width = rect.width, h = rect.height;
  const std::ptrdiff_t dstPitch = rect.dstPitch, srcPitch = rect.srcPitch;
  const bool align = width >= kAlignFromWidth;
  std::uint8_t* dl = rect.dst;
  const std::uint8_t* sl = rect.src;
  for (std::int32_t y = 0; y < h; ++y, dl += dstPitch, sl += srcPitch) {
    std::uint8_t* d = dl;
    const std::uint8_t* s = sl;
    std::int32_t w = width;
    const auto dp = reinterpret_cast<std::uintptr_t>(d);
    if (align && (dp & 3) == 0) {
      // Up to 15 pixels, a register or less at a time.
      for (auto head = static_cast<std::int32_t>(((0u - dp) & 63) >> 2); head != 0;) {
        const std::int32_t n = head < kStep ? head : kStep;
        part(d, s, (1u << n) - 1);
        d += n * 4;
        s += n * 4;
        w -= n;
        head -= n;
      }
    }
    std::int32_t i = 0;
    // Four registers a step for the add only, as in Rect8.
    for (; Add && i + 4 * kStep <= w; i += 4 * kStep, d += 4 * kBytes, s += 4 * kBytes) {
      typename R::V s0 = R::Load(s), d0 = R::Load(d), s1 = R::Load(s + kBytes), d1 = R::Load(d + kBytes);
      typename R::V s2 = R::Load(s + 2 * kBytes), d2 = R::Load(d + 2 * kBytes);
      typename R::V s3 = R::Load(s + 3 * kBytes), d3 = R::Load(d + 3 * kBytes);
      // As in Rect8: each vector loaded once.
      asm("" : "+v"(s0), "+v"(d0), "+v"(s1), "+v"(d1));
      asm("" : "+v"(s2), "+v"(d2), "+v"(s3), "+v"(d3));
      R::Store(d, PackedOp512<R, Add, Keyed>(s0, d0, key));
      R::Store(d + kBytes, PackedOp512<R, Add, Keyed>(s1, d1, key));
      R::Store(d + 2 * kBytes, PackedOp512<R, Add, Keyed>(s2, d2, key));
      R::Store(d + 3 * kBytes, PackedOp512<R, Add, Keyed>(s3, d3, key));
    }
    for (; i + 2 * kStep <= w; i += 2 * kStep, d += 2 * kBytes, s += 2 * kBytes) {
      typename R::V s0 = R::Load(s), d0 = R::Load(d), s1 = R::Load(s + kBytes), d1 = R::Load(d + kBytes);
      asm("" : "+v"(s0), "+v"(d0), "+v"(s1), "+v"(d1));
      R::Store(d, PackedOp512<R, Add, Keyed>(s0, d0, key));
      R::Store(d + kBytes, PackedOp512<R, Add, Keyed>(s1, d1, key));
    }
    if (i + kStep <= w) {
      R::Store(d, PackedOp512<R, Add, Keyed>(R::Load(s), R::Load(d), key));
      i += kStep;
      d += kBytes;
      s += kBytes;
    }
    if (i < w) part(d, s, (1u << (w - i)) - 1);
  }
}

// 64-byte registers where the source and the destination lie alike within
// 64 bytes on every line (each register then reads and writes whole cache
// lines once the destination is aligned); otherwise 32-byte ones, as a
// 64-byte load would straddle two cache lines at every step.
template <bool Add, bool Keyed>
void PackedRectAvx512(const Lines& rect, std::uint32_t key) {
  const auto apart = reinterpret_cast<std::uintptr_t>(rect.src) - reinterpret_cast<std::uintptr_t>(rect.dst);
  if ((apart & 63) == 0 && (rect.height == 1 || ((rect.srcPitch | rect.dstPitch) & 63) == 0))
    PackedRectMasked<Zmm, Add, Keyed>(rect, key);
  else
    PackedRectMasked<Ymm, Add, Keyed>(rect, key);
}

// Whether the whole-call loops may draw the call: the bytes the source's
// lines span and those the destination's lines span must not meet.
bool RectUsable(const BltCall& call, int minWidth = 256) {
  if (MemImg_VectorWidth() < minWidth || call.width <= 0 || call.height <= 0) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(call.width) * 4;
  return !BltSpansMeet(BltLineSpan(call.dst, call.dstPitch, call.height, rowBytes),
                       BltLineSpan(call.src, call.srcPitch, call.height, rowBytes));
}

// How many of `done` pixels the AVX2 loops take (the SSE2 loops draw the
// last four, if any).
inline std::int32_t Wide(std::int32_t done) { return done >= 8 && MemImg_VectorWidth() >= 256 ? done & ~7 : 0; }

#endif

// The SSE2 loops, from pixel `from` to `done`.
void AlphaKeyed4(std::uint8_t* d, const std::uint8_t* s, std::int32_t from, std::int32_t done) {
  const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  d += from * 4;
  s += from * 4;
  for (std::int32_t i = from; i < done; i += 4, d += 16, s += 16) {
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
    Store(d, Pick(full, sv, mixed));
  }
}

template <class Op>
void PackedLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t from, std::int32_t done, Op op) {
  d += from * 4;
  s += from * 4;
  for (std::int32_t i = from; i < done; i += 4, d += 16, s += 16) Store(d, op(Load(s), Load(d)));
}

template <class Op>
void PackedLineKeyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t from, std::int32_t done, std::uint32_t key,
                     Op op) {
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
  const __m128i keyBits = _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32));
  d += from * 4;
  s += from * 4;
  for (std::int32_t i = from; i < done; i += 4, d += 16, s += 16) {
    const __m128i sv = Load(s);
    const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(sv, keyBits), keys);
    if (_mm_movemask_epi8(keep) == 0xFFFF) continue;
    const __m128i dv = Load(d);
    Store(d, Pick(keep, dv, op(sv, dv)));
  }
}

// The keyed copy from pixel `from` to `done`: four pixels none of which is
// keyed are stored whole without reading the destination, four keyed ones
// leave it, others are merged with it.
// StoreKeyed8 for four pixels.
inline void StoreKeyed4(std::uint8_t* d, __m128i sv, __m128i keys) {
  const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(sv, _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32))), keys);
  const int kept = _mm_movemask_epi8(keep);
  if (kept == 0) Store(d, sv);
  else if (kept != 0xFFFF) Store(d, Pick(keep, Load(d), sv));
}

void CopyKeyed4(std::uint8_t* d, const std::uint8_t* s, std::int32_t from, std::int32_t done, std::uint32_t key) {
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
  d += from * 4;
  s += from * 4;
  for (std::int32_t i = from; i < done; i += 4, d += 16, s += 16) StoreKeyed4(d, Load(s), keys);
}

// The keyed copy of texels picked from a source line by byte offset, four
// at a time in a register (the line's gathered texels are not stored
// first); returns the pixels drawn, a multiple of four.
std::int32_t GatherKeyed4(std::uint8_t* d, const std::uint8_t* line, const std::ptrdiff_t* offsets,
                          std::int32_t count, std::uint32_t key) {
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
  const auto texel = [line](std::ptrdiff_t at) {
    std::int32_t t;
    std::memcpy(&t, line + at, 4);
    return t;
  };
  std::int32_t x = 0;
  for (; x + 4 <= count; x += 4, d += 16, offsets += 4)
    StoreKeyed4(d, _mm_setr_epi32(texel(offsets[0]), texel(offsets[1]), texel(offsets[2]), texel(offsets[3])), keys);
  return x;
}

// The add or subtract of four pixels; keyed, the pixels whose colour bytes
// equal the key keep the destination.
template <bool Add, bool Keyed>
inline __m128i PackedOp4(__m128i sv, __m128i dv, __m128i keys) {
  const __m128i r = Add ? PackedAdd(sv, dv) : PackedSub(sv, dv);
  if constexpr (!Keyed) return r;
  const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(sv, _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32))), keys);
  return Pick(keep, dv, r);
}

// Draws a run of one to three pixels (`n`, with the bits of 2 and 1) through
// `op` on SSE2 registers: a step of two pixels, then one of one (the lanes
// above the loaded ones are 0).
template <class Op>
inline void ShortRun4(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, Op op) {
  if (n & 2) {
    const __m128i r = op(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), r);
    d += 8;
    s += 8;
  }
  if (n & 1) {
    std::int32_t sp, dp;
    std::memcpy(&sp, s, 4);
    std::memcpy(&dp, d, 4);
    const std::int32_t out = _mm_cvtsi128_si32(op(_mm_cvtsi32_si128(sp), _mm_cvtsi32_si128(dp)));
    std::memcpy(d, &out, 4);
  }
}

// Draws the call's rectangle on SSE2 registers, for a call whose source
// and destination bytes lie apart. A line of four pixels or more is drawn
// in registers from the destination's first 16-byte boundary on; the pixels
// before it and after the last whole register are drawn as the register
// that starts the line and the one that ends it. Those two are read before
// anything of the line is written and stored last, so the pixels they share
// with the registers between get the same values from the same input.
// Shorter lines take a step of two pixels and one of one (the lanes above
// the loaded ones are 0).
template <bool FourAStep = false, class Op>
void Rect4(const Lines& rect, Op op) {
  const std::int32_t w = rect.width, h = rect.height;
  const std::ptrdiff_t dstPitch = rect.dstPitch, srcPitch = rect.srcPitch;
  std::uint8_t* dl = rect.dst;
  const std::uint8_t* sl = rect.src;
  for (std::int32_t y = 0; y < h; ++y, dl += dstPitch, sl += srcPitch) {
    if (w < 4) {
      ShortRun4(dl, sl, w, op);
      continue;
    }
    const auto dp = reinterpret_cast<std::uintptr_t>(dl);
    const std::int32_t head = (dp & 3) == 0 ? static_cast<std::int32_t>(((0u - dp) & 15) >> 2) : 0;
    const std::int32_t end = head + ((w - head) & ~3);
    const std::uint8_t* lastS = sl + 4 * static_cast<std::ptrdiff_t>(w - 4);
    std::uint8_t* lastD = dl + 4 * static_cast<std::ptrdiff_t>(w - 4);
    __m128i first = _mm_setzero_si128(), last = _mm_setzero_si128();
    if (head != 0) first = op(Load(sl), Load(dl));
    if (end != w) last = op(Load(lastS), Load(lastD));
    std::uint8_t* d = dl + 4 * head;
    const std::uint8_t* s = sl + 4 * head;
    std::int32_t i = head;
    if constexpr (requires { op.Draw(d, s); }) {
      // One offset counts the steps, from the first register on.
      const std::ptrdiff_t bytes8 = std::ptrdiff_t{(end - i) >> 3} * 32;
      for (std::ptrdiff_t k = 0; k < bytes8; k += 32) op.Draw8(d + k, s + k);
      if ((end - i) & 4) op.Draw(d + bytes8, s + bytes8);
    } else {
      for (; FourAStep && i + 16 <= end; i += 16, d += 64, s += 64) {
        // Each vector loaded once (see Rect8).
        __m128i s0 = Load(s), d0 = Load(d), s1 = Load(s + 16), d1 = Load(d + 16);
        __m128i s2 = Load(s + 32), d2 = Load(d + 32), s3 = Load(s + 48), d3 = Load(d + 48);
        asm("" : "+x"(s0), "+x"(d0), "+x"(s1), "+x"(d1));
        asm("" : "+x"(s2), "+x"(d2), "+x"(s3), "+x"(d3));
        Store(d, op(s0, d0));
        Store(d + 16, op(s1, d1));
        Store(d + 32, op(s2, d2));
        Store(d + 48, op(s3, d3));
      }
      for (; i + 8 <= end; i += 8, d += 32, s += 32) {
        __m128i s0 = Load(s), d0 = Load(d), s1 = Load(s + 16), d1 = Load(d + 16);
        asm("" : "+x"(s0), "+x"(d0), "+x"(s1), "+x"(d1));
        Store(d, op(s0, d0));
        Store(d + 16, op(s1, d1));
      }
      if (i < end) Store(d, op(Load(s), Load(d)));
    }
    if (head != 0) Store(dl, first);
    if (end != w) Store(lastD, last);
  }
}

// The whole-call add and subtract on SSE2 registers.
template <bool Add, bool Keyed>
void PackedRect4(const BltCall& call) {
  const __m128i keys = _mm_set1_epi32(static_cast<int>(call.prm.transparentColor));
  // Four registers a step for the add and the subtraction alike: on SSE2
  // registers the subtraction measured no slower so than with two (unlike
  // its 256- and 512-bit loops, see PackedOp).
  Rect4<true>(LinesOf(call, true), [keys](__m128i sv, __m128i dv) { return PackedOp4<Add, Keyed>(sv, dv, keys); });
}

// Four pixels of a 32-bit alpha source drawn whole by their alpha: four
// transparent ones keep the destination, four opaque ones take the source,
// any other four are mixed (alpha 0 mixes to the destination itself) and
// the opaque ones among them take the source. Draw does the same in place,
// reading the destination only where it mixes.
struct AlphaKeyedOp4 {
  __m128i operator()(__m128i sv, __m128i dv) const {
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i a = _mm_and_si128(sv, alphaBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) return dv;
    const __m128i full = _mm_cmpeq_epi32(a, alphaBits);
    if (_mm_movemask_epi8(full) == 0xFFFF) return sv;
    return Pick(full, sv, MixByAlpha(sv, dv));
  }
  void Draw(std::uint8_t* d, const std::uint8_t* s) const {
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i sv = Load(s);
    const __m128i a = _mm_and_si128(sv, alphaBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) return;
    const __m128i full = _mm_cmpeq_epi32(a, alphaBits);
    if (_mm_movemask_epi8(full) == 0xFFFF) {
      Store(d, sv);
      return;
    }
    Store(d, Pick(full, sv, MixByAlpha(sv, Load(d))));
  }
  // Eight pixels in place: eight transparent ones are left alone, eight
  // opaque ones stored. Of any other eight, each four with a partly
  // transparent pixel are mixed by their alphas, an opaque pixel's weight
  // taken as 256 for all four bytes (the mix then gives the source pixel
  // whole) and a transparent one's as 0 (the destination pixel), so that
  // nothing is chosen after the mix; four without one take the source or
  // keep the destination pixel by pixel. The weights of the eight are
  // worked out once, in 16-bit lanes. On sprites of runs of 4 to 35 pixels
  // this measured about 20% faster at 64 x 64 and 16% at 640 x 480 than
  // mixing all eight and then choosing the opaque pixels.
  void Draw8(std::uint8_t* d, const std::uint8_t* s) const {
    const __m128i sv0 = Load(s), sv1 = Load(s + 16);
    const __m128i alphas = _mm_packs_epi32(_mm_srli_epi32(sv0, 24), _mm_srli_epi32(sv1, 24));
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi16(alphas, _mm_setzero_si128()));
    if (clear == 0xFFFF) return;
    // All ones in an opaque pixel's lane.
    const __m128i full = _mm_cmpeq_epi16(alphas, _mm_set1_epi16(255));
    const int opaque = _mm_movemask_epi8(full);
    if (opaque == 0xFFFF) {
      Store(d, sv0);
      Store(d + 16, sv1);
      return;
    }
    const int partial = ~(clear | opaque);
    // 64 times the colour bytes' weight (a, 256 where a is 255) and the
    // fourth byte's (256 where a is 255, else 0).
    const __m128i w = _mm_slli_epi16(_mm_sub_epi16(alphas, full), 6);
    const __m128i wFourth = _mm_and_si128(full, _mm_set1_epi16(64 * 256));
    if (partial & 0x00FF)
      Store(d, MixByWeights(sv0, Load(d), _mm_unpacklo_epi16(w, w), _mm_unpacklo_epi16(w, wFourth)));
    else
      Store(d, Pick(_mm_unpacklo_epi16(full, full), sv0, Load(d)));
    if (partial & 0xFF00)
      Store(d + 16, MixByWeights(sv1, Load(d + 16), _mm_unpackhi_epi16(w, w), _mm_unpackhi_epi16(w, wFourth)));
    else
      Store(d + 16, Pick(_mm_unpackhi_epi16(full, full), sv1, Load(d + 16)));
  }
};

// The walk of a whole call along its source's run table (a 32-bit alpha
// source drawn whole by its alpha), for a call whose source and destination
// bytes lie apart: each line's runs taken as the scalar walk takes them
// (clamped to the line, a line whose runs go on past its width ending the
// call), a clear run left alone, an opaque one copied and a partial one
// mixed by its alpha. Ops draws n pixels of a run (1 to 64): inlined here,
// each run costs a few instructions beside its pixels instead of the calls
// and width checks of the line loops.
template <class Ops>
[[gnu::always_inline]] inline void WalkRuns(const BltCall& call) {
  const std::ptrdiff_t dstPitch = call.dstPitch, srcPitch = call.srcPitch;
  std::uint8_t* dl = call.dst;
  const std::uint8_t* sl = call.src;
  BltWalkRunCodes(
      call,
      [&](std::int32_t x, std::int32_t n, std::uint32_t kind) __attribute__((always_inline)) {
        if (kind == 1) Ops::Copy(dl + 4 * static_cast<std::ptrdiff_t>(x), sl + 4 * static_cast<std::ptrdiff_t>(x), n);
        else if (kind == 2) Ops::Mix(dl + 4 * static_cast<std::ptrdiff_t>(x), sl + 4 * static_cast<std::ptrdiff_t>(x), n);
      },
      [&]() __attribute__((always_inline)) {
        dl += dstPitch;
        sl += srcPitch;
      });
}

// n pixels copied, and mixed by their alphas, four at a time; the pixels
// after the last whole register are drawn as the register of the run's
// last four, read before anything of the run is written. Runs of one to
// three pixels take a step of two and one of one (the lanes above the
// loaded ones are 0).
struct RunOps4 {
  static void Copy(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
    const std::ptrdiff_t bytes = 4 * static_cast<std::ptrdiff_t>(n);
    if (bytes < 16) {
      BltMoveRow(d, s, static_cast<std::size_t>(bytes));
      return;
    }
    std::ptrdiff_t i = 0;
    for (; i + 16 <= bytes; i += 16) Store(d + i, Load(s + i));
    if (i != bytes) Store(d + bytes - 16, Load(s + bytes - 16));
  }
  static void Mix(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
    if (n >= 4) {
      const std::ptrdiff_t lastAt = 4 * static_cast<std::ptrdiff_t>(n - 4);
      const __m128i last = MixByAlpha(Load(s + lastAt), Load(d + lastAt));
      std::int32_t i = 0;
      for (; i + 4 <= n; i += 4) Store(d + 4 * i, MixByAlpha(Load(s + 4 * i), Load(d + 4 * i)));
      if (i != n) Store(d + lastAt, last);
      return;
    }
    ShortRun4(d, s, n, [](__m128i sv, __m128i dv) { return MixByAlpha(sv, dv); });
  }
};

void AlphaRuns4(const BltCall& call) { WalkRuns<RunOps4>(call); }

#if defined(GAMELIB_BLT_AVX2)
// The same eight pixels at a time; runs of fewer than eight take the steps
// of RunOps4.
struct RunOps8 {
  GAMELIB_AVX2_FN static void Copy(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
    const std::ptrdiff_t bytes = 4 * static_cast<std::ptrdiff_t>(n);
    if (bytes < 32) {
      RunOps4::Copy(d, s, n);
      return;
    }
    std::ptrdiff_t i = 0;
    for (; i + 32 <= bytes; i += 32) Store8(d + i, Load8(s + i));
    if (i != bytes) Store8(d + bytes - 32, Load8(s + bytes - 32));
  }
  GAMELIB_AVX2_FN static void Mix(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
    if (n < 8) {
      RunOps4::Mix(d, s, n);
      return;
    }
    const std::ptrdiff_t lastAt = 4 * static_cast<std::ptrdiff_t>(n - 8);
    const __m256i last = MixByAlpha8(Load8(s + lastAt), Load8(d + lastAt));
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) Store8(d + 4 * i, MixByAlpha8(Load8(s + 4 * i), Load8(d + 4 * i)));
    if (i != n) Store8(d + lastAt, last);
  }
};

GAMELIB_AVX2_FN void AlphaRuns8(const BltCall& call) { WalkRuns<RunOps8>(call); }
#endif

#endif

}  // namespace

// Each setting forgets the width in use; it is worked out again from the
// settings when next asked for.
void MemImg_SetVectorLoops(bool on) {
  gVectorLoops = on;
  memimgvector::gWidthNow.store(-1, std::memory_order_relaxed);
}

#if defined(GAMELIB_BLT_AVX2)

void ShapeVecFill(std::uint8_t* p, std::size_t bytes, std::uint64_t pattern) {
  if (bytes >= 32 && MemImg_VectorWidth() >= 256) {
    Fill32Bytes(p, bytes, pattern);
    return;
  }
  FillWords(p, bytes, pattern);
}

std::int32_t ShapeVecAlpha32(std::uint8_t* d, std::int32_t n, std::uint32_t c, std::uint32_t p) {
  const std::int32_t done = MemImg_VectorWidth() >= 256 ? n & ~7 : 0;
  if (done != 0) AlphaConst8(d, done, c, p);
  return done;
}

// Placed at a 64-byte boundary: the speed of its inlined SSE2 walk follows
// where its loops fall (a 64 x 64 sprite measured 750 ns from a boundary
// and 870 ns from 32 bytes past one).
__attribute__((aligned(64))) bool BltVecAlphaRuns32Rect(const BltCall& call) {
  if (call.runCodes == nullptr || !RectUsable(call, 128)) return false;
  if (MemImg_VectorWidth() >= 256) AlphaRuns8(call);
  else AlphaRuns4(call);
  return true;
}

bool BltVecAlphaKeyed32Rect(const BltCall& call) {
  if (!RectUsable(call, 128)) return false;
  if (MemImg_VectorWidth() < 256) Rect4(LinesOf(call, false), AlphaKeyedOp4{});
  else Rect8(LinesOf(call, false), AlphaKeyedOp{}, kAlignFromWidth);
  return true;
}

template <bool Add>
bool PackedRect(const BltCall& call, bool keyed) {
  if (!RectUsable(call, 128)) return false;
  if (MemImg_VectorWidth() < 256) {
    if (keyed) PackedRect4<Add, true>(call);
    else PackedRect4<Add, false>(call);
    return true;
  }
  if (MemImg_VectorWidth() >= 512) {
    if (keyed) PackedRectAvx512<Add, true>(LinesOf(call, true), call.prm.transparentColor);
    else PackedRectAvx512<Add, false>(LinesOf(call, true), 0);
    return true;
  }
  if (keyed)
    Rect8(LinesOf(call, true), PackedOp<Add, true>{call.prm.transparentColor}, 8);
  else
    Rect8(LinesOf(call, true), PackedOp<Add, false>{0}, 8);
  return true;
}

namespace {

// The eight texels of a run: from column `base` of `line`, lane i the
// texel lanes[i] (0-7) columns past it.
GAMELIB_AVX2_FN inline __m256i GatherBlock8(const std::uint8_t* line, std::int32_t base, const std::int32_t* lanes) {
  return _mm256_permutevar8x32_epi32(Load8(line + 4 * std::ptrdiff_t{base}),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)));
}

GAMELIB_AVX2_FN void GatherBlocks8(std::uint8_t* out, const std::uint8_t* line, const std::int32_t* bases,
                                   const std::int32_t* lanes, std::int32_t blocks) {
  for (std::int32_t k = 0; k < blocks; ++k, out += 32, lanes += 8) Store8(out, GatherBlock8(line, bases[k], lanes));
}

// The gather and the keyed copy in one step: eight texels in a register
// are keyed and stored as CopyKeyed8 stores them, without the spread line
// between.
GAMELIB_AVX2_FN void GatherKeyedBlocks8(std::uint8_t* d, const std::uint8_t* line, const std::int32_t* bases,
                                        const std::int32_t* lanes, std::int32_t blocks, std::uint32_t key) {
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  for (std::int32_t k = 0; k < blocks; ++k, d += 32, lanes += 8) StoreKeyed8(d, GatherBlock8(line, bases[k], lanes), keys);
}

}  // namespace

bool BltVecGather32(std::uint8_t* out, const std::uint8_t* line, const std::int32_t* bases,
                    const std::int32_t* lanes, std::int32_t blocks) {
  if (MemImg_VectorWidth() < 256) return false;
  GatherBlocks8(out, line, bases, lanes, blocks);
  return true;
}

std::int32_t BltVecGatherKeyed32(std::uint8_t* d, const std::uint8_t* line, const BltGatherTables& tables,
                                 std::uint32_t key) {
  const int width = MemImg_VectorWidth();
  if (width >= 256 && tables.blocks != 0) {
    GatherKeyedBlocks8(d, line, tables.bases, tables.lanes, tables.blocks, key);
    return tables.blocks * 8;
  }
  if (width == 0) return 0;
  return GatherKeyed4(d, line, tables.offsets, tables.count, key);
}

bool BltVecAdd32Rect(const BltCall& call, bool keyed) { return PackedRect<true>(call, keyed); }
bool BltVecSub32Rect(const BltCall& call, bool keyed) { return PackedRect<false>(call, keyed); }

#else

void ShapeVecFill(std::uint8_t* p, std::size_t bytes, std::uint64_t pattern) { FillWords(p, bytes, pattern); }
std::int32_t ShapeVecAlpha32(std::uint8_t*, std::int32_t, std::uint32_t, std::uint32_t) { return 0; }
bool BltVecAlphaKeyed32Rect(const BltCall&) { return false; }
bool BltVecAlphaRuns32Rect(const BltCall&) { return false; }
bool BltVecAdd32Rect(const BltCall&, bool) { return false; }
bool BltVecSub32Rect(const BltCall&, bool) { return false; }
bool BltVecGather32(std::uint8_t*, const std::uint8_t*, const std::int32_t*, const std::int32_t*, std::int32_t) {
  return false;
}
std::int32_t BltVecGatherKeyed32(std::uint8_t*, const std::uint8_t*, const BltGatherTables&, std::uint32_t) { return 0; }

#endif
bool MemImg_VectorLoopsOn() { return gVectorLoops; }

int MemImg_MachineVectorWidth() {
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const int width = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                   __builtin_cpu_supports("avx512vl")
                               ? 512
                           : __builtin_cpu_supports("avx2")                                        ? 256
                                                                                                   : 128;
  return width;
#elif defined(__SSE2__)
  return 128;
#else
  return 0;
#endif
}

namespace memimgvector {

std::atomic<int> gWidthNow{-1};

// The width the settings allow on this machine, kept until a setting
// changes.
int WidthNowFirst() {
  const int machine = MemImg_MachineVectorWidth();
  const int width = !gVectorLoops                                          ? 0
                    : gVectorWidthLimit > 0 && gVectorWidthLimit < machine ? gVectorWidthLimit
                                                                           : machine;
  gWidthNow.store(width, std::memory_order_relaxed);
  return width;
}

}  // namespace memimgvector

void MemImg_SetVectorWidthLimit(int bits) {
  gVectorWidthLimit = bits;
  memimgvector::gWidthNow.store(-1, std::memory_order_relaxed);
}

#if defined(__SSE2__)

// Each public loop lets the AVX2 loop take what it can and the SSE2 loop
// the rest.
#if defined(GAMELIB_BLT_AVX2)
#define GAMELIB_WIDE_STEP(call)         \
  const std::int32_t wide = Wide(done); \
  if (wide != 0) call
#else
#define GAMELIB_WIDE_STEP(call) const std::int32_t wide = 0
#endif

std::int32_t BltVecAlphaKeyed32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  const std::int32_t done = Quads(d, s, n);
  GAMELIB_WIDE_STEP(AlphaKeyed8(d, s, wide));
  AlphaKeyed4(d, s, wide, done);
  return done;
}

std::int32_t BltVecAlphaMix32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  const std::int32_t done = Quads(d, s, n);
  if (done == 0) return 0;
  // The pixels past the last four-pixel step are drawn as the register of
  // the run's last four pixels, read before anything is written and stored
  // last. Its pixels hold what the scalar loop would read: where the source
  // lies ahead of the destination, a pixel of it is written only after the
  // step that reads it.
  std::uint8_t* lastD = d + 4 * static_cast<std::ptrdiff_t>(n - 4);
  __m128i last = _mm_setzero_si128();
  if (done != n) last = MixByAlpha(Load(s + 4 * static_cast<std::ptrdiff_t>(n - 4)), Load(lastD));
  GAMELIB_WIDE_STEP(AlphaMix8(d, s, wide));
  for (std::int32_t i = wide; i < done; i += 4) Store(d + 4 * i, MixByAlpha(Load(s + 4 * i), Load(d + 4 * i)));
  if (done != n) Store(lastD, last);
  return n;
}

std::int32_t BltVecAdd32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  const std::int32_t done = Quads(d, s, n);
  GAMELIB_WIDE_STEP(Packed8<true>(d, s, wide));
  PackedLine(d, s, wide, done, PackedAdd);
  return done;
}

std::int32_t BltVecAdd32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key) {
  const std::int32_t done = Quads(d, s, n);
  GAMELIB_WIDE_STEP(Packed8Keyed<true>(d, s, wide, key));
  PackedLineKeyed(d, s, wide, done, key, PackedAdd);
  return done;
}

std::int32_t BltVecSub32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n) {
  const std::int32_t done = Quads(d, s, n);
  GAMELIB_WIDE_STEP(Packed8<false>(d, s, wide));
  PackedLine(d, s, wide, done, PackedSub);
  return done;
}

std::int32_t BltVecSub32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key) {
  const std::int32_t done = Quads(d, s, n);
  GAMELIB_WIDE_STEP(Packed8Keyed<false>(d, s, wide, key));
  PackedLineKeyed(d, s, wide, done, key, PackedSub);
  return done;
}

std::int32_t BltVecCopy32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key) {
  const std::int32_t done = Quads(d, s, n);
  GAMELIB_WIDE_STEP(CopyKeyed8(d, s, wide, key));
  CopyKeyed4(d, s, wide, done, key);
  return done;
}

#else

std::int32_t BltVecCopy32Keyed(std::uint8_t*, const std::uint8_t*, std::int32_t, std::uint32_t) { return 0; }
std::int32_t BltVecAlphaKeyed32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecAlphaMix32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecAdd32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecAdd32Keyed(std::uint8_t*, const std::uint8_t*, std::int32_t, std::uint32_t) { return 0; }
std::int32_t BltVecSub32(std::uint8_t*, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t BltVecSub32Keyed(std::uint8_t*, const std::uint8_t*, std::int32_t, std::uint32_t) { return 0; }

#endif

}  // namespace GameLib
