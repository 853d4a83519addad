// The AVX2 walk of a quad's grid of cells (see MemImg_DrawQuadGridRows).
// The grid's cells are small, a few pixels on a side: set up one triangle
// at a time, or walked one run at a time, a cell costs more than its
// pixels. Here every step goes eight triangles at a time:
//   - the points' sub-pixel corners, four at a time in double precision;
//   - each band of cells (the cells between two rows of points) as 16
//     lanes, lane t the lower-left (even t) or upper-right (odd t)
//     triangle of cell t / 2 and lanes 14 and 15 empty: its corners taken
//     from the two rows of points by permutes, its plane worked out
//     through the very steps and roundings of the one-triangle set-up
//     (SteppedFinePlane), its rows and its three edges' bounds on the
//     band's first row (EdgeBound's quotients, exactly, in doubles);
//   - each row of a band: the edges' bounds stepped, every lane's run and
//     the texel position at its first pixel found together;
//   - each run of pixels: the runs of a row that meet end to end drawn as
//     one span, eight pixels a step, each pixel taking its lane's texel
//     map from a byte that names the lane.
// Where the machine has AVX-512, a band is set up eight lanes a register
// in doubles (an edge that two triangles share worked out once) and its
// rows walked 16 lanes a register, a span 16 pixels a step, with the same
// sums. Bands are drawn in order, and in a band's row the runs in
// lane order, so that where cells fold over each other a pixel is drawn in
// the order the triangles would be drawn one by one. Everything is set up and
// checked before the first pixel is drawn, so that a grid the walk cannot
// take is left whole to the caller.
#include <algorithm>
#include <cstring>

#include "DxMemImgBltVector.h"
#include "DxMemImgTriangleVector.h"
#include "DxMemImgTriangleVectorOps.h"

namespace GameLib::triangle {

#if defined(GAMELIB_MEMIMG_AVX2)

using namespace vecops;

namespace {

#define GAMELIB_GRID_AVX2 __attribute__((target("avx2")))

constexpr int kSide = kMemImgGridMaxSide;
static_assert(kSide == 8, "a row of points is one vector of eight lanes");
constexpr int kBands = kSide - 1;
constexpr int kLanes = 16;
constexpr int kUsedLanes = 2 * (kSide - 1);
// A bound that leaves a whole row: a lane's side without an edge on it.
constexpr std::int32_t kFar = std::int32_t{1} << 30;
// The largest whole pixel of a point the walk takes (its fine corner's
// pixel, (fine + 255) >> 8, within -8191..8191), and the texture points'.
constexpr std::int32_t kLeastFine = -8191 * 256 - 255, kMostFine = 8191 * 256 - 255;
constexpr double kTexels = 4096.0, kSlope = 2048.0;

// One band of cells, its 16 lanes' triangles. A triangle's corners 0, 1, 2
// are those the cells' triangles are drawn with (the lower-left one from
// the lower-left point up, then to the lower right; the upper-right one
// from the upper-left point to the lower right, then up), its edge e from
// corner e to corner e + 1. Each edge's bound on the current row is the
// last pixel whose centre lies left of it, stepped as EdgeBound steps it
// (q, the rest r below m, and their steps), and bounds the lane's pixels
// from the left (left[e] set: from q + 1 on) or the right (right[e]: up to
// q); an edge along a row bounds neither.
struct Band {
  std::int32_t rowFrom, rowTo;
  alignas(64) std::int32_t q[3][kLanes], r[3][kLanes], m[3][kLanes], qStep[3][kLanes], rStep[3][kLanes];
  alignas(64) std::int32_t left[3][kLanes], right[3][kLanes];
  // The lane's rows; none (from > to) for an empty lane.
  alignas(64) std::int32_t from[kLanes], to[kLanes];
  // Its plane: the texel under the centre of pixel (x, y) is pu[0] + pu[1]
  // x + pu[2] y (pv alike), and du, dv the steps along a row in fraction
  // units.
  alignas(64) double pu[3][kLanes], pv[3][kLanes];
  alignas(64) std::int32_t du[kLanes], dv[kLanes];
};

struct Walk {
  alignas(32) std::int32_t fx[kSide * kSide], fy[kSide * kSide];
  // u padded past its last point for the lanes of the empty cell 7.
  alignas(32) double u[kSide + 4], v[kSide];
  Band bands[kBands];
};

GAMELIB_GRID_AVX2 inline __m256i Load(const std::int32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
GAMELIB_GRID_AVX2 inline void Store(std::int32_t* p, __m256i v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
GAMELIB_GRID_AVX2 inline __m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
GAMELIB_GRID_AVX2 inline __m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }
// Two lanes' masks of four 64-bit lanes each as eight 32-bit lane masks.
GAMELIB_GRID_AVX2 inline __m256i Narrow(__m256d lo, __m256d hi) {
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i a = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(lo), pick);
  const __m256i b = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(hi), pick);
  return _mm256_permute2x128_si256(a, b, 0x20);
}
// The low 32 bits of floor(x) for |x| < 2^51, in the low halves: floor(x)
// + 2^52 + 2^51 holds it in its low mantissa bits.
GAMELIB_GRID_AVX2 inline __m256i FloorBits(__m256d x) {
  return _mm256_castpd_si256(_mm256_add_pd(Floor(x), _mm256_set1_pd(6755399441055744.0)));
}
// Eight such values, four from each, as eight 32-bit lanes.
GAMELIB_GRID_AVX2 inline __m256i Low32(__m256i lo, __m256i hi) {
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, pick), _mm256_permutevar8x32_epi32(hi, pick), 0xF0);
}

// Each point's fine corner: (v - 0.5) * 256 rounded half away from zero,
// as the quad's sub-pixel corners are made; false where one leaves the
// walk's range (or is no number).
GAMELIB_GRID_AVX2 bool FineCorners(const float* in, std::int32_t* out) {
  const __m256d half = _mm256_set1_pd(0.5), steps = _mm256_set1_pd(256.0), one = _mm256_set1_pd(1.0);
  const __m256d least = _mm256_set1_pd(kLeastFine), most = _mm256_set1_pd(kMostFine);
  __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  for (int k = 0; k < kSide * kSide; k += 4) {
    const __m256d at = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(in + k)), half), steps);
    const __m256d cut = _mm256_round_pd(at, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d rest = _mm256_sub_pd(at, cut);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one);
    const __m256d down = _mm256_and_pd(_mm256_cmp_pd(rest, _mm256_sub_pd(_mm256_setzero_pd(), half), _CMP_LE_OQ), one);
    const __m256d fine = _mm256_sub_pd(_mm256_add_pd(cut, up), down);
    inside = _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(fine, least, _CMP_GE_OQ),
                                                 _mm256_cmp_pd(fine, most, _CMP_LE_OQ)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + k), _mm256_cvttpd_epi32(fine));
  }
  return _mm256_movemask_pd(inside) == 0xF;
}

// The AVX-512 forms below, chosen where the machine has AVX-512 (the
// vector width 512): the same sums in the same order as the AVX2 forms, so
// the same pixels. GCC 12 takes the undefined lanes inside some AVX-512
// intrinsics for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define GAMELIB_GRID_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

GAMELIB_GRID_AVX512 inline __m512i Load16(const std::int32_t* p) { return _mm512_load_si512(p); }

// FineCorners eight points a register.
GAMELIB_GRID_AVX512 bool FineCorners512(const float* in, std::int32_t* out) {
  const __m512d half = _mm512_set1_pd(0.5), steps = _mm512_set1_pd(256.0), one = _mm512_set1_pd(1.0);
  const __m512d least = _mm512_set1_pd(kLeastFine), most = _mm512_set1_pd(kMostFine);
  __mmask8 inside = 0xFF;
  for (int k = 0; k < kSide * kSide; k += 8) {
    const __m512d at = _mm512_mul_pd(_mm512_sub_pd(_mm512_cvtps_pd(_mm256_loadu_ps(in + k)), half), steps);
    const __m512d cut = _mm512_roundscale_pd(at, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m512d rest = _mm512_sub_pd(at, cut);
    const __m512d up = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(rest, half, _CMP_GE_OQ), one);
    const __m512d down =
        _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(rest, _mm512_sub_pd(_mm512_setzero_pd(), half), _CMP_LE_OQ), one);
    const __m512d fine = _mm512_sub_pd(_mm512_add_pd(cut, up), down);
    inside &= _mm512_cmp_pd_mask(fine, least, _CMP_GE_OQ) & _mm512_cmp_pd_mask(fine, most, _CMP_LE_OQ);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + k), _mm512_cvttpd_epi32(fine));
  }
  return inside == 0xFF;
}

// n = q * m + r, 0 <= r < m, from q within one of n / m (SettleQuotient).
GAMELIB_GRID_AVX512 inline void Divide512(__m512d n, __m512d m, __m512d inverse, __m512d& q, __m512d& r) {
  const __m512d one = _mm512_set1_pd(1.0);
  q = _mm512_roundscale_pd(_mm512_mul_pd(n, inverse), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  r = _mm512_sub_pd(n, _mm512_mul_pd(q, m));
  const __mmask8 low = _mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ);
  q = _mm512_mask_sub_pd(q, low, q, one);
  r = _mm512_mask_add_pd(r, low, r, m);
  const __mmask8 high = _mm512_cmp_pd_mask(r, m, _CMP_GE_OQ);
  q = _mm512_mask_add_pd(q, high, q, one);
  r = _mm512_mask_sub_pd(r, high, r, m);
}

GAMELIB_GRID_AVX512 inline __mmask8 Below512(__m512d a, __m512d b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }

// Lanes 0..7 (g 0) or 8..15 (g 1) of `v` as doubles.
GAMELIB_GRID_AVX512 inline __m512d HalfPd(__m512i v, int g) {
  return _mm512_cvtepi32_pd(g == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
}
GAMELIB_GRID_AVX512 inline __m512i Join(__m256i lo, __m256i hi) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// The bounds of 16 edges, lane t's from (ax, ay) to (bx, by), on the band's
// first row, as SetUpBand works each out with AVX2; `fits` the lanes whose
// values stay within the walk's range.
struct Edges512 {
  __m512i q, r, m, qStep, rStep;
  __mmask16 fits;
};
[[gnu::always_inline]] GAMELIB_GRID_AVX512 inline Edges512 EdgesOnRow512(__m512i ax, __m512i ay, __m512i bx, __m512i by,
                                                                         const Band& band) {
  const __m512d rowY = _mm512_set1_pd(static_cast<double>(band.rowFrom) * 256.0);
  const __m512d rows = _mm512_set1_pd(static_cast<double>(band.rowTo - band.rowFrom + 1));
  const __m512d one = _mm512_set1_pd(1.0), far = _mm512_set1_pd(static_cast<double>(kFar));
  const __m512d steps = _mm512_set1_pd(256.0);
  const __mmask16 swap = _mm512_cmpgt_epi32_mask(ay, by);
  const __m512i upperX = _mm512_mask_blend_epi32(swap, ax, bx), upperY = _mm512_mask_blend_epi32(swap, ay, by);
  const __m512i lowerX = _mm512_mask_blend_epi32(swap, bx, ax);
  const __m512i across = _mm512_sub_epi32(lowerX, upperX);
  const __m512i height = _mm512_max_epi32(_mm512_abs_epi32(_mm512_sub_epi32(by, ay)), _mm512_set1_epi32(1));
  // The steps in whole numbers, 16 lanes at once, as SetUpBand works them
  // out (see there).
  const __m512i qSteps = _mm512_cvttps_epi32(_mm512_roundscale_ps(
      _mm512_div_ps(_mm512_cvtepi32_ps(across), _mm512_cvtepi32_ps(height)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m512i rSteps = _mm512_slli_epi32(_mm512_sub_epi32(across, _mm512_mullo_epi32(qSteps, height)), 8);
  __m256i q8[2], r8[2], m8[2];
  Edges512 out;
  out.fits = 0;
  for (int g = 0; g < 2; ++g) {
    const __m512d dx = HalfPd(across, g), d = HalfPd(height, g);
    const __m512d n = _mm512_sub_pd(
        _mm512_add_pd(_mm512_mul_pd(dx, _mm512_sub_pd(rowY, HalfPd(upperY, g))), _mm512_mul_pd(d, HalfPd(upperX, g))),
        one);
    const __m512d m = _mm512_mul_pd(d, steps);
    const __m512d inverse = _mm512_div_pd(one, m);
    __m512d q, r;
    Divide512(n, m, inverse, q, r);
    const __m512d qs = HalfPd(qSteps, g);
    const __m512d end = _mm512_add_pd(q, _mm512_mul_pd(rows, qs));
    const __mmask8 fit = Below512(m, far) & Below512(_mm512_abs_pd(q), far) & Below512(_mm512_abs_pd(qs), far) &
                         Below512(_mm512_add_pd(_mm512_abs_pd(end), rows), far);
    out.fits = static_cast<__mmask16>(out.fits | static_cast<unsigned>(fit) << (8 * g));
    q8[g] = _mm512_cvttpd_epi32(q), r8[g] = _mm512_cvttpd_epi32(r), m8[g] = _mm512_cvttpd_epi32(m);
  }
  out.q = Join(q8[0], q8[1]), out.r = Join(r8[0], r8[1]), out.m = Join(m8[0], m8[1]);
  out.qStep = qSteps, out.rStep = rSteps;
  return out;
}

// Band j as SetUpBand sets it up (see there), with AVX-512: a band's 16
// lanes one register, eight in doubles, the same sums in the same order.
// A band's triangles share their edges: edge 0 of lane t (the left side of
// a lower-left triangle, the diagonal of an upper-right one) is edge 1 of
// lane t - 1, from the same corner to the same corner, so edge 1 is not
// worked out again but moved a lane down from edge 0 (lane 14, unused,
// holds the grid's right side for lane 13).
GAMELIB_GRID_AVX512 bool SetUpBand512(const Walk& w, int j, const GridRowsTarget& t, Band& band) {
  // The two rows of points: lanes 0..7 the upper, 8..15 the lower.
  const __m512i xs = Join(Load(w.fx + j * kSide), Load(w.fx + (j + 1) * kSide));
  const __m512i ys = Join(Load(w.fy + j * kSide), Load(w.fy + (j + 1) * kSide));
  // Lower-left (even t): bottom-left, top-left, bottom-right; upper-right
  // (odd t): top-left, bottom-right, top-right, of cell t / 2 (lanes 14
  // and 15 take the last point twice).
  const __m512i at0 = _mm512_setr_epi32(8, 0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7);
  const __m512i at1 = _mm512_setr_epi32(0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 15);
  const __m512i at2 = _mm512_setr_epi32(9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 15, 7);
  const __m512i c0x = _mm512_permutexvar_epi32(at0, xs), c0y = _mm512_permutexvar_epi32(at0, ys);
  const __m512i c1x = _mm512_permutexvar_epi32(at1, xs), c1y = _mm512_permutexvar_epi32(at1, ys);
  const __m512i c2x = _mm512_permutexvar_epi32(at2, xs), c2y = _mm512_permutexvar_epi32(at2, ys);

  // The rows whose centre lines the corners span, less the row through an
  // edge along the bottom.
  const __m512i zero = _mm512_setzero_si512();
  const __m512i minY = _mm512_min_epi32(_mm512_min_epi32(c0y, c1y), c2y);
  const __m512i maxY = _mm512_max_epi32(_mm512_max_epi32(c0y, c1y), c2y);
  const __mmask16 b0 = _mm512_cmpeq_epi32_mask(c0y, maxY), b1 = _mm512_cmpeq_epi32_mask(c1y, maxY);
  const __mmask16 b2 = _mm512_cmpeq_epi32_mask(c2y, maxY);
  const auto flatBottom = static_cast<__mmask16>((b0 & b1) | (b0 & b2) | (b1 & b2));
  const __m512i top = _mm512_max_epi32(_mm512_sub_epi32(zero, _mm512_srai_epi32(_mm512_sub_epi32(zero, minY), 8)),
                                       _mm512_set1_epi32(t.top));
  const __m512i bottom =
      _mm512_min_epi32(_mm512_srai_epi32(_mm512_mask_sub_epi32(maxY, flatBottom, maxY, _mm512_set1_epi32(1)), 8),
                       _mm512_set1_epi32(t.bottom - 1));

  // The planes, eight lanes at a time.
  const __m512d inv256 = _mm512_set1_pd(1.0 / 256.0);
  const __m512d zeroD = _mm512_setzero_pd();
  const __m512d nudge = _mm512_set1_pd(1.0 / 65536);
  const __m512d scale = _mm512_set1_pd(262144.0);
  const __m512d slope = _mm512_set1_pd(kSlope);
  const __m512i cellAt = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3),
                cellNext = _mm512_setr_epi64(1, 1, 2, 2, 3, 3, 4, 4);
  const __mmask8 odd = 0xAA;
  const __m512d vj = _mm512_set1_pd(w.v[j]), vNext = _mm512_set1_pd(w.v[j + 1]);
  const __m512d p0v = _mm512_mask_blend_pd(odd, vNext, vj), p1v = _mm512_mask_blend_pd(odd, vj, vNext), p2v = p0v;
  unsigned rightTurns = 0, areas = 0, fast = 0, plain = 0;
  for (int g = 0; g < 2; ++g) {
    const __m512d x0 = HalfPd(c0x, g), y0 = HalfPd(c0y, g);
    const __m512d ex1 = _mm512_mul_pd(_mm512_sub_pd(HalfPd(c1x, g), x0), inv256);
    const __m512d ey1 = _mm512_mul_pd(_mm512_sub_pd(HalfPd(c1y, g), y0), inv256);
    const __m512d ex2 = _mm512_mul_pd(_mm512_sub_pd(HalfPd(c2x, g), x0), inv256);
    const __m512d ey2 = _mm512_mul_pd(_mm512_sub_pd(HalfPd(c2y, g), y0), inv256);
    const __m512d d = _mm512_sub_pd(_mm512_mul_pd(ex1, ey2), _mm512_mul_pd(ex2, ey1));
    const __m512d us = _mm512_loadu_pd(w.u + 4 * g);
    const __m512d ui = _mm512_permutexvar_pd(cellAt, us), uNext = _mm512_permutexvar_pd(cellNext, us);
    const __m512d p0u = ui, p1u = _mm512_mask_blend_pd(odd, ui, uNext), p2u = uNext;
    const __m512d e1u = _mm512_sub_pd(p1u, p0u), e1v = _mm512_sub_pd(p1v, p0v);
    const __m512d e2u = _mm512_sub_pd(p2u, p0u), e2v = _mm512_sub_pd(p2v, p0v);
    const __m512d ux = _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(e1u, ey2), _mm512_mul_pd(e2u, ey1)), d);
    const __m512d vx = _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(e1v, ey2), _mm512_mul_pd(e2v, ey1)), d);
    const __m512d uy = _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(e2u, ex1), _mm512_mul_pd(e1u, ex2)), d);
    const __m512d vy = _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(e2v, ex1), _mm512_mul_pd(e1v, ex2)), d);
    const __m512d extent = _mm512_add_pd(
        _mm512_sub_pd(_mm512_max_pd(_mm512_max_pd(ex1, ex2), zeroD), _mm512_min_pd(_mm512_min_pd(ex1, ex2), zeroD)),
        _mm512_sub_pd(_mm512_max_pd(_mm512_max_pd(ey1, ey2), zeroD), _mm512_min_pd(_mm512_min_pd(ey1, ey2), zeroD)));
    const __m512d drift = _mm512_mul_pd(_mm512_mul_pd(extent, _mm512_set1_pd(1.0 / 262144.0)), _mm512_set1_pd(64.0));
    const __mmask8 stepped =
        _mm512_cmp_pd_mask(drift, _mm512_max_pd(_mm512_abs_pd(ux), _mm512_abs_pd(uy)), _CMP_LE_OQ) &
        _mm512_cmp_pd_mask(drift, _mm512_max_pd(_mm512_abs_pd(vx), _mm512_abs_pd(vy)), _CMP_LE_OQ);
    const __mmask8 slow = Below512(_mm512_abs_pd(ux), slope) & Below512(_mm512_abs_pd(uy), slope) &
                          Below512(_mm512_abs_pd(vx), slope) & Below512(_mm512_abs_pd(vy), slope);
    const auto tie = [&](__m512d perX, __m512d perY) GAMELIB_GRID_AVX512 {
      const __mmask8 axis = _mm512_cmp_pd_mask(perX, zeroD, _CMP_EQ_OQ) | _mm512_cmp_pd_mask(perY, zeroD, _CMP_EQ_OQ);
      return _mm512_mask_blend_pd(axis, _mm512_mul_pd(_mm512_add_pd(_mm512_abs_pd(perX), _mm512_abs_pd(perY)), nudge),
                                  _mm512_mul_pd(_mm512_add_pd(perX, perY), nudge));
    };
    const __m512d ox = _mm512_mul_pd(_mm512_sub_pd(zeroD, x0), inv256),
                  oy = _mm512_mul_pd(_mm512_sub_pd(zeroD, y0), inv256);
    const __m512d originU =
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(p0u, _mm512_mul_pd(ux, ox)), _mm512_mul_pd(uy, oy)), tie(ux, uy));
    const __m512d originV =
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(p0v, _mm512_mul_pd(vx, ox)), _mm512_mul_pd(vy, oy)), tie(vx, vy));
    const int l = 8 * g;
    _mm512_store_pd(band.pu[0] + l, originU), _mm512_store_pd(band.pu[1] + l, ux), _mm512_store_pd(band.pu[2] + l, uy);
    _mm512_store_pd(band.pv[0] + l, originV), _mm512_store_pd(band.pv[1] + l, vx), _mm512_store_pd(band.pv[2] + l, vy);
    Store(band.du + l, _mm512_cvttpd_epi32(_mm512_mul_pd(ux, scale)));
    Store(band.dv + l, _mm512_cvttpd_epi32(_mm512_mul_pd(vx, scale)));
    rightTurns |= static_cast<unsigned>(_mm512_cmp_pd_mask(d, zeroD, _CMP_GT_OQ)) << l;
    areas |= static_cast<unsigned>(_mm512_cmp_pd_mask(d, zeroD, _CMP_NEQ_OQ)) << l;
    fast |= static_cast<unsigned>(stepped) << l;
    plain |= static_cast<unsigned>(slow) << l;
  }
  const unsigned area = areas & ((1u << kUsedLanes) - 1);
  const unsigned lane = area & ~static_cast<unsigned>(_mm512_cmpgt_epi32_mask(top, bottom));
  // Every triangle with an area must read its stepped plane (else the
  // grid goes one by one); every one with rows must move slowly enough.
  if (((area & ~fast) | (lane & ~plain)) != 0) return false;
  const unsigned right = area & rightTurns;
  const __m512i from = _mm512_mask_blend_epi32(static_cast<__mmask16>(lane), _mm512_set1_epi32(INT32_MAX), top);
  const __m512i to = _mm512_mask_blend_epi32(static_cast<__mmask16>(lane), _mm512_set1_epi32(INT32_MIN), bottom);
  _mm512_store_si512(band.from, from), _mm512_store_si512(band.to, to);
  band.rowFrom = _mm512_reduce_min_epi32(from), band.rowTo = _mm512_reduce_max_epi32(to);
  if (band.rowFrom > band.rowTo) return true;

  // The edges on the band's first row: edges 0 and 2 worked out, and edge
  // 1 of lane t taken from edge 0 of lane t + 1.
  const Edges512 first = EdgesOnRow512(c0x, c0y, c1x, c1y, band);
  const Edges512 last = EdgesOnRow512(c2x, c2y, c0x, c0y, band);
  const __m512i down1 = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15);
  const __m512i ysOf[3] = {c0y, c1y, c2y};
  const __m512i all = _mm512_set1_epi32(-1);
  for (int e = 0; e < 3; ++e) {
    const Edges512& from = e == 2 ? last : first;
    // Edge 1 moved a lane down from edge 0.
    const auto move = [&](__m512i v) GAMELIB_GRID_AVX512 { return e == 1 ? _mm512_permutexvar_epi32(down1, v) : v; };
    const unsigned fits = e == 1 ? from.fits >> 1 : from.fits;
    // Down the screen an edge bounds a right-turning triangle from the
    // right, up it from the left; a left-turning one the other way.
    const __m512i rise = _mm512_sub_epi32(ysOf[(e + 1) % 3], ysOf[e]);
    const unsigned down = _mm512_cmpgt_epi32_mask(rise, zero), up = _mm512_cmpgt_epi32_mask(zero, rise);
    const auto onRight = static_cast<__mmask16>(lane & ((right & down) | (~right & up)));
    const auto onLeft = static_cast<__mmask16>(lane & ((right & up) | (~right & down)));
    if ((~fits & (onLeft | onRight) & 0xFFFFu) != 0) return false;
    _mm512_store_si512(band.right[e], _mm512_maskz_mov_epi32(onRight, all));
    _mm512_store_si512(band.left[e], _mm512_maskz_mov_epi32(onLeft, all));
    _mm512_store_si512(band.q[e], move(from.q)), _mm512_store_si512(band.r[e], move(from.r));
    _mm512_store_si512(band.m[e], move(from.m));
    _mm512_store_si512(band.qStep[e], move(from.qStep)), _mm512_store_si512(band.rStep[e], move(from.rStep));
  }
  return true;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Band j's lanes: corners, planes and rows; then its edges on its first
// row. False where a cell reads its exact plane, a plane moves too fast
// or an edge's bounds leave 30 bits.
GAMELIB_GRID_AVX2 bool SetUpBand(const Walk& w, int j, const GridRowsTarget& t, Band& band) {
  const __m256i xTop = Load(w.fx + j * kSide), yTop = Load(w.fy + j * kSide);
  const __m256i xBottom = Load(w.fx + (j + 1) * kSide), yBottom = Load(w.fy + (j + 1) * kSide);
  alignas(64) std::int32_t cx[3][kLanes], cy[3][kLanes];
  alignas(64) std::int32_t turnsRight[kLanes], lanes[kLanes];
  const __m256d inv256 = _mm256_set1_pd(1.0 / 256.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d nudge = _mm256_set1_pd(1.0 / 65536);
  const __m256d scale = _mm256_set1_pd(262144.0);
  const __m256d slope = _mm256_set1_pd(kSlope);
  bool ok = true;
  for (int h = 0; h < 2; ++h) {
    // Cell t / 2 of the lanes: its upper-left point's column and the next.
    const __m256i at = h == 0 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3) : _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const __m256i next = h == 0 ? _mm256_setr_epi32(1, 1, 2, 2, 3, 3, 4, 4) : _mm256_setr_epi32(5, 5, 6, 6, 7, 7, 7, 7);
    const __m256i tlx = _mm256_permutevar8x32_epi32(xTop, at), tly = _mm256_permutevar8x32_epi32(yTop, at);
    const __m256i trx = _mm256_permutevar8x32_epi32(xTop, next), trY = _mm256_permutevar8x32_epi32(yTop, next);
    const __m256i blx = _mm256_permutevar8x32_epi32(xBottom, at), bly = _mm256_permutevar8x32_epi32(yBottom, at);
    const __m256i brx = _mm256_permutevar8x32_epi32(xBottom, next), bry = _mm256_permutevar8x32_epi32(yBottom, next);
    // Lower-left: bottom-left, top-left, bottom-right; upper-right:
    // top-left, bottom-right, top-right.
    const __m256i c0x = _mm256_blend_epi32(blx, tlx, 0xAA), c0y = _mm256_blend_epi32(bly, tly, 0xAA);
    const __m256i c1x = _mm256_blend_epi32(tlx, brx, 0xAA), c1y = _mm256_blend_epi32(tly, bry, 0xAA);
    const __m256i c2x = _mm256_blend_epi32(brx, trx, 0xAA), c2y = _mm256_blend_epi32(bry, trY, 0xAA);
    const int o = h * 8;
    Store(cx[0] + o, c0x), Store(cy[0] + o, c0y), Store(cx[1] + o, c1x), Store(cy[1] + o, c1y);
    Store(cx[2] + o, c2x), Store(cy[2] + o, c2y);

    // The rows whose centre lines the corners span (CentreRowSpan), less
    // the row through an edge along the bottom (CentreRowsAlongEdges).
    const __m256i minY = _mm256_min_epi32(_mm256_min_epi32(c0y, c1y), c2y);
    const __m256i maxY = _mm256_max_epi32(_mm256_max_epi32(c0y, c1y), c2y);
    const __m256i atBottom = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_cmpeq_epi32(c0y, maxY), _mm256_cmpeq_epi32(c1y, maxY)), _mm256_cmpeq_epi32(c2y, maxY));
    const __m256i flatBottom = _mm256_cmpgt_epi32(_mm256_set1_epi32(-1), atBottom);
    const __m256i top = _mm256_max_epi32(
        _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_srai_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), minY), 8)),
        _mm256_set1_epi32(t.top));
    const __m256i bottom =
        _mm256_min_epi32(_mm256_srai_epi32(_mm256_add_epi32(maxY, flatBottom), 8), _mm256_set1_epi32(t.bottom - 1));

    // The planes, four lanes at a time, as SteppedFinePlane sets each up.
    __m256d rightTurns[2], areas[2], fast[2], plain[2];
    for (int g = 0; g < 2; ++g) {
      const auto half = [g](__m256i v) GAMELIB_GRID_AVX2 { return _mm256_cvtepi32_pd(g == 0 ? Low(v) : High(v)); };
      const __m256d x0 = half(c0x), y0 = half(c0y);
      const __m256d ex1 = _mm256_mul_pd(_mm256_sub_pd(half(c1x), x0), inv256);
      const __m256d ey1 = _mm256_mul_pd(_mm256_sub_pd(half(c1y), y0), inv256);
      const __m256d ex2 = _mm256_mul_pd(_mm256_sub_pd(half(c2x), x0), inv256);
      const __m256d ey2 = _mm256_mul_pd(_mm256_sub_pd(half(c2y), y0), inv256);
      const __m256d d = _mm256_sub_pd(_mm256_mul_pd(ex1, ey2), _mm256_mul_pd(ex2, ey1));
      const int cell = 4 * h + 2 * g;
      const __m256d us = _mm256_loadu_pd(w.u + cell);
      const __m256d ui = _mm256_permute4x64_pd(us, 0x50), uNext = _mm256_permute4x64_pd(us, 0xA5);
      const __m256d vj = _mm256_set1_pd(w.v[j]), vNext = _mm256_set1_pd(w.v[j + 1]);
      const __m256d p0u = ui, p1u = _mm256_blend_pd(ui, uNext, 0xA), p2u = uNext;
      const __m256d p0v = _mm256_blend_pd(vNext, vj, 0xA), p1v = _mm256_blend_pd(vj, vNext, 0xA), p2v = p0v;
      const __m256d e1u = _mm256_sub_pd(p1u, p0u), e1v = _mm256_sub_pd(p1v, p0v);
      const __m256d e2u = _mm256_sub_pd(p2u, p0u), e2v = _mm256_sub_pd(p2v, p0v);
      const __m256d ux = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(e1u, ey2), _mm256_mul_pd(e2u, ey1)), d);
      const __m256d vx = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(e1v, ey2), _mm256_mul_pd(e2v, ey1)), d);
      const __m256d uy = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(e2u, ex1), _mm256_mul_pd(e1u, ex2)), d);
      const __m256d vy = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(e2v, ex1), _mm256_mul_pd(e1v, ex2)), d);
      const __m256d extent =
          _mm256_add_pd(_mm256_sub_pd(_mm256_max_pd(_mm256_max_pd(ex1, ex2), zero), _mm256_min_pd(_mm256_min_pd(ex1, ex2), zero)),
                        _mm256_sub_pd(_mm256_max_pd(_mm256_max_pd(ey1, ey2), zero), _mm256_min_pd(_mm256_min_pd(ey1, ey2), zero)));
      const __m256d drift = _mm256_mul_pd(_mm256_mul_pd(extent, _mm256_set1_pd(1.0 / 262144.0)), _mm256_set1_pd(64.0));
      // A plane whose cut steps may drift past a texel's length reads the
      // exact plane: only a drift past the longer side of a step can.
      const __m256d stepped =
          _mm256_and_pd(_mm256_cmp_pd(drift, _mm256_max_pd(Magnitude(ux), Magnitude(uy)), _CMP_LE_OQ),
                        _mm256_cmp_pd(drift, _mm256_max_pd(Magnitude(vx), Magnitude(vy)), _CMP_LE_OQ));
      const __m256d slow = _mm256_and_pd(_mm256_and_pd(Below(Magnitude(ux), slope), Below(Magnitude(uy), slope)),
                                         _mm256_and_pd(Below(Magnitude(vx), slope), Below(Magnitude(vy), slope)));
      // A centre on a texel border goes forward (TieMove, 1/65536 pixel).
      const auto tie = [&](__m256d perX, __m256d perY) GAMELIB_GRID_AVX2 {
        const __m256d axis = _mm256_or_pd(_mm256_cmp_pd(perX, zero, _CMP_EQ_OQ), _mm256_cmp_pd(perY, zero, _CMP_EQ_OQ));
        return _mm256_blendv_pd(_mm256_mul_pd(_mm256_add_pd(Magnitude(perX), Magnitude(perY)), nudge),
                                _mm256_mul_pd(_mm256_add_pd(perX, perY), nudge), axis);
      };
      const __m256d ox = _mm256_mul_pd(_mm256_sub_pd(zero, x0), inv256), oy = _mm256_mul_pd(_mm256_sub_pd(zero, y0), inv256);
      const __m256d originU = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0u, _mm256_mul_pd(ux, ox)), _mm256_mul_pd(uy, oy)),
                                            tie(ux, uy));
      const __m256d originV = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0v, _mm256_mul_pd(vx, ox)), _mm256_mul_pd(vy, oy)),
                                            tie(vx, vy));
      const int l = o + 4 * g;
      _mm256_store_pd(band.pu[0] + l, originU), _mm256_store_pd(band.pu[1] + l, ux), _mm256_store_pd(band.pu[2] + l, uy);
      _mm256_store_pd(band.pv[0] + l, originV), _mm256_store_pd(band.pv[1] + l, vx), _mm256_store_pd(band.pv[2] + l, vy);
      _mm_store_si128(reinterpret_cast<__m128i*>(band.du + l), _mm256_cvttpd_epi32(_mm256_mul_pd(ux, scale)));
      _mm_store_si128(reinterpret_cast<__m128i*>(band.dv + l), _mm256_cvttpd_epi32(_mm256_mul_pd(vx, scale)));
      rightTurns[g] = _mm256_cmp_pd(d, zero, _CMP_GT_OQ);
      areas[g] = _mm256_cmp_pd(d, zero, _CMP_NEQ_OQ);
      fast[g] = stepped;
      plain[g] = slow;
    }
    const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(kUsedLanes - o), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i area = _mm256_and_si256(used, Narrow(areas[0], areas[1]));
    const __m256i lane = _mm256_andnot_si256(_mm256_cmpgt_epi32(top, bottom), area);
    // Every triangle with an area must read its stepped plane (else the
    // grid goes one by one); every one with rows must move slowly enough.
    const __m256i wrong = _mm256_or_si256(_mm256_andnot_si256(Narrow(fast[0], fast[1]), area),
                                          _mm256_andnot_si256(Narrow(plain[0], plain[1]), lane));
    ok = ok && _mm256_testz_si256(wrong, wrong);
    Store(turnsRight + o, _mm256_and_si256(area, Narrow(rightTurns[0], rightTurns[1])));
    Store(lanes + o, lane);
    Store(band.from + o, _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), top, lane));
    Store(band.to + o, _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MIN), bottom, lane));
  }
  if (!ok) return false;
  {
    const __m256i from = _mm256_min_epi32(Load(band.from), Load(band.from + 8));
    const __m256i to = _mm256_max_epi32(Load(band.to), Load(band.to + 8));
    alignas(32) std::int32_t f[8], e[8];
    Store(f, from), Store(e, to);
    band.rowFrom = INT32_MAX, band.rowTo = INT32_MIN;
    for (int k = 0; k < 8; ++k) band.rowFrom = std::min(band.rowFrom, f[k]), band.rowTo = std::max(band.rowTo, e[k]);
  }
  if (band.rowFrom > band.rowTo) return true;

  // The edges on the band's first row, as EdgeBound::Start sets them up
  // from the upper end (least 1): four lanes at a time in doubles, where
  // every term is a whole number below 2^47 and exact.
  const __m256d rowY = _mm256_set1_pd(static_cast<double>(band.rowFrom) * 256.0);
  const __m256d rows = _mm256_set1_pd(static_cast<double>(band.rowTo - band.rowFrom + 1));
  const __m256d one = _mm256_set1_pd(1.0), far = _mm256_set1_pd(static_cast<double>(kFar));
  // n = q * m + r, 0 <= r < m, from an estimate within one of n / m.
  const auto divide = [](__m256d n, __m256d m, __m256d inverse, __m256d& q, __m256d& r) GAMELIB_GRID_AVX2 {
    q = Floor(_mm256_mul_pd(n, inverse));
    SettleQuotient(n, m, q, r);
  };
  // Edges 0 and 2 of every lane worked out: q, r, m, their steps and
  // whether they fit, lane 16 a pad. Edge 1 of lane t is edge 0 of lane
  // t + 1, the same two corners (see SetUpBand512).
  alignas(32) std::int32_t own[2][6][kLanes + 8];
  for (int k = 0; k < 2; ++k) {
    const int e = 2 * k, f = (e + 1) % 3;
    for (int h = 0; h < 2; ++h) {
      const int o = h * 8;
      const __m256i ax = Load(cx[e] + o), ay = Load(cy[e] + o), bx = Load(cx[f] + o), by = Load(cy[f] + o);
      // From its upper end to its lower.
      const __m256i swap = _mm256_cmpgt_epi32(ay, by);
      const __m256i upperX = _mm256_blendv_epi8(ax, bx, swap), upperY = _mm256_blendv_epi8(ay, by, swap);
      const __m256i lowerX = _mm256_blendv_epi8(bx, ax, swap);
      const __m256i across = _mm256_sub_epi32(lowerX, upperX);
      const __m256i height = _mm256_max_epi32(_mm256_abs_epi32(_mm256_sub_epi32(by, ay)), _mm256_set1_epi32(1));
      // The steps, eight lanes at once in whole numbers: 256 across over
      // 256 height is across over height, and the floor of its quotient in
      // floats is its floor. Across and height are whole and below 2^24 in
      // size (the fine corners lie within 2^21), so exact as floats; a
      // quotient that is not whole lies at least 1 / height from every
      // whole number, and its float within 2^-24 of its size of it, less
      // than 1 / height, so that no whole number lies between the two (a
      // whole quotient is exact). The step's rest is 256 times across less
      // q height.
      const __m256i qStep =
          _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_div_ps(_mm256_cvtepi32_ps(across), _mm256_cvtepi32_ps(height))));
      const __m256i rStep = _mm256_slli_epi32(_mm256_sub_epi32(across, _mm256_mullo_epi32(qStep, height)), 8);
      __m128i q4[2], r4[2], m4[2];
      __m256d fits[2];
      for (int g = 0; g < 2; ++g) {
        const auto half = [g](__m256i v) GAMELIB_GRID_AVX2 { return _mm256_cvtepi32_pd(g == 0 ? Low(v) : High(v)); };
        const __m256d dx = half(across), d = half(height);
        const __m256d n = _mm256_sub_pd(
            _mm256_add_pd(_mm256_mul_pd(dx, _mm256_sub_pd(rowY, half(upperY))), _mm256_mul_pd(d, half(upperX))), one);
        const __m256d m = _mm256_mul_pd(d, _mm256_set1_pd(256.0));
        const __m256d inverse = _mm256_div_pd(one, m);
        __m256d q, r;
        divide(n, m, inverse, q, r);
        const __m256d qs = half(qStep);
        const __m256d end = _mm256_add_pd(q, _mm256_mul_pd(rows, qs));
        fits[g] = _mm256_and_pd(_mm256_and_pd(Below(m, far), Below(Magnitude(q), far)),
                                _mm256_and_pd(Below(Magnitude(qs), far), Below(_mm256_add_pd(Magnitude(end), rows), far)));
        q4[g] = _mm256_cvttpd_epi32(q), r4[g] = _mm256_cvttpd_epi32(r), m4[g] = _mm256_cvttpd_epi32(m);
      }
      const auto join = [](const __m128i* v) GAMELIB_GRID_AVX2 { return _mm256_set_m128i(v[1], v[0]); };
      Store(own[k][0] + o, join(q4)), Store(own[k][1] + o, join(r4)), Store(own[k][2] + o, join(m4));
      Store(own[k][3] + o, qStep), Store(own[k][4] + o, rStep), Store(own[k][5] + o, Narrow(fits[0], fits[1]));
    }
    for (int v = 0; v < 6; ++v) own[k][v][kLanes] = 0;
  }
  for (int h = 0; h < 2; ++h) {
    const int o = h * 8;
    const __m256i lane = Load(lanes + o), right = Load(turnsRight + o);
    for (int e = 0; e < 3; ++e) {
      const int f = (e + 1) % 3;
      const auto value = [&](int v) GAMELIB_GRID_AVX2 {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own[e == 2 ? 1 : 0][v] + o + (e == 1 ? 1 : 0)));
      };
      // Down the screen an edge bounds a right-turning triangle from the
      // right, up it from the left; a left-turning one the other way.
      const __m256i rise = _mm256_sub_epi32(Load(cy[f] + o), Load(cy[e] + o));
      const __m256i down = _mm256_cmpgt_epi32(rise, _mm256_setzero_si256());
      const __m256i up = _mm256_cmpgt_epi32(_mm256_setzero_si256(), rise);
      const __m256i onRight = _mm256_and_si256(lane, _mm256_blendv_epi8(up, down, right));
      const __m256i onLeft = _mm256_and_si256(lane, _mm256_blendv_epi8(down, up, right));
      const __m256i misfit = _mm256_andnot_si256(value(5), _mm256_or_si256(onLeft, onRight));
      if (!_mm256_testz_si256(misfit, misfit)) return false;
      Store(band.right[e] + o, onRight), Store(band.left[e] + o, onLeft);
      Store(band.q[e] + o, value(0)), Store(band.r[e] + o, value(1)), Store(band.m[e] + o, value(2));
      Store(band.qStep[e] + o, value(3)), Store(band.rStep[e] + o, value(4));
    }
  }
  return true;
}

// The span of pixels from `lo` to `hi` on the target line `line`, pixel x
// drawn by lane owner[x]: its texel at column clamp(a + x du, 0, uMax) >>
// 18 and row clamp(b + x dv, 0, vMax) >> 18 of the lane, a and b its
// run's texel position less its first pixel's steps (32-bit sums, as the
// run's own walk from its first pixel).
struct Lanes16 {
  __m256i a[2], b[2], du[2], dv[2];
};

template <class Op>
GAMELIB_GRID_AVX2 inline void DrawSpan(std::uint8_t* line, const std::uint8_t* owner, std::int32_t lo, std::int32_t hi,
                                       const Lanes16& l, const GridRowsTarget& t, Op op) {
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i seven = _mm256_set1_epi32(7), zero = _mm256_setzero_si256();
  const __m256i uMax = _mm256_set1_epi32(t.source.uMax), vMax = _mm256_set1_epi32(t.source.vMax);
  const __m256i pitch = _mm256_set1_epi32(static_cast<int>(t.source.srcPitch));
  const auto pick = [](const __m256i* v, __m256i idx, __m256i upper) GAMELIB_GRID_AVX2 {
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v[0], idx), _mm256_permutevar8x32_epi32(v[1], idx), upper);
  };
  for (std::int32_t x = lo; x <= hi; x += 8) {
    std::uint64_t names;
    std::memcpy(&names, owner + x, sizeof names);
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(names)));
    const __m256i upper = _mm256_cmpgt_epi32(idx, seven);
    const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
    const __m256i u = _mm256_add_epi32(pick(l.a, idx, upper), _mm256_mullo_epi32(xs, pick(l.du, idx, upper)));
    const __m256i v = _mm256_add_epi32(pick(l.b, idx, upper), _mm256_mullo_epi32(xs, pick(l.dv, idx, upper)));
    const __m256i cu = _mm256_min_epi32(_mm256_max_epi32(u, zero), uMax);
    const __m256i cv = _mm256_min_epi32(_mm256_max_epi32(v, zero), vMax);
    const __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(cv, 18), pitch),
                                             _mm256_slli_epi32(_mm256_srli_epi32(cu, 18), 2));
    // Every lane's offset lies inside the source, whatever its name.
    const __m256i sv = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.source.src), offsets, 1);
    std::uint8_t* d = line + static_cast<std::intptr_t>(x) * 4;
    const std::int32_t n = hi - x + 1;
    if (n >= 8) {
      Store8(d, op(sv, Op::kReadsDest ? Load8(d) : sv));
    } else {
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), steps);
      if (x + 8 <= t.right) {
        // The pixels past the span lie inside the draw area: they are
        // stored as they were.
        const __m256i dv = Load8(d);
        Store8(d, _mm256_blendv_epi8(dv, op(sv, dv), mask));
      } else {
        const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d), mask, op(sv, dv));
      }
    }
  }
}

// The runs of a row in lane order (the lanes in `drawn`, lane t's pixels
// from first[t] to last[t]), each pixel named in `owner` by its lane, and
// those that meet end to end (either way round) drawn as one span by
// draw(lo, hi). Each name is written eight bytes at a time, with room for
// the bytes past a run's ends.
template <class DrawFn>
[[gnu::always_inline]] inline void JoinRuns(std::uint32_t drawn, const std::int32_t* first, const std::int32_t* last,
                                            std::uint8_t* owner, DrawFn&& draw) {
  std::int32_t lo = 0, hi = -1;
  for (std::uint32_t rest = drawn; rest != 0; rest &= rest - 1) {
    const int lane = __builtin_ctz(rest);
    const std::int32_t f = first[lane], e = last[lane];
    const std::uint64_t name = 0x0101010101010101ull * static_cast<std::uint64_t>(lane);
    if (hi >= lo) {
      if (e == lo - 1) {
        // Before the span: named from its end back, so that no write
        // reaches into the span.
        for (std::int32_t x = e - 7; x + 7 >= f; x -= 8) std::memcpy(owner + x, &name, sizeof name);
        lo = f;
        continue;
      }
      if (f != hi + 1) {
        draw(lo, hi);
        lo = f;
      }
    } else {
      lo = f;
    }
    for (std::int32_t x = f; x <= e; x += 8) std::memcpy(owner + x, &name, sizeof name);
    hi = e;
  }
  draw(lo, hi);
}

template <class Op>
GAMELIB_GRID_AVX2 void DrawBands(Walk& w, const GridRowsTarget& t, Op op) {
  // Each pixel's lane, by its column, with room for the eight-byte writes
  // and reads a run and a span make past their ends.
  alignas(32) std::uint8_t names[8 + 8192 + 16];
  std::uint8_t* const owner = names + 8;
  const __m256i areaFirst = _mm256_set1_epi32(t.left), areaLast = _mm256_set1_epi32(t.right - 1);
  const __m256i noLeft = _mm256_set1_epi32(-kFar), noRight = _mm256_set1_epi32(kFar - 1);
  const __m256i one = _mm256_set1_epi32(1), minusOne = _mm256_set1_epi32(-1);
  const __m256d scale = _mm256_set1_pd(262144.0);
  for (Band& band : w.bands) {
    if (band.rowFrom > band.rowTo) continue;
    Lanes16 l;
    for (int h = 0; h < 2; ++h) l.du[h] = Load(band.du + 8 * h), l.dv[h] = Load(band.dv + 8 * h);
    for (std::int32_t row = band.rowFrom; row <= band.rowTo; ++row) {
      alignas(32) std::int32_t first[kLanes], last[kLanes];
      std::uint32_t drawn = 0;
      const __m256i rowLanes = _mm256_set1_epi32(row);
      const __m256d rowD = _mm256_set1_pd(static_cast<double>(row));
      for (int h = 0; h < 2; ++h) {
        const int o = 8 * h;
        __m256i from = noLeft, to = noRight;
        for (int e = 0; e < 3; ++e) {
          std::int32_t* qp = band.q[e] + o;
          std::int32_t* rp = band.r[e] + o;
          __m256i q = Load(qp), r = Load(rp);
          from = _mm256_max_epi32(from, _mm256_blendv_epi8(noLeft, q, Load(band.left[e] + o)));
          to = _mm256_min_epi32(to, _mm256_blendv_epi8(noRight, q, Load(band.right[e] + o)));
          q = _mm256_add_epi32(q, Load(band.qStep[e] + o));
          r = _mm256_add_epi32(r, Load(band.rStep[e] + o));
          const __m256i over = _mm256_sub_epi32(r, Load(band.m[e] + o));
          const __m256i carry = _mm256_cmpgt_epi32(over, minusOne);  // r >= m
          Store(rp, _mm256_blendv_epi8(r, over, carry));
          Store(qp, _mm256_sub_epi32(q, carry));
        }
        const __m256i f = _mm256_max_epi32(_mm256_add_epi32(from, one), areaFirst);
        const __m256i e = _mm256_min_epi32(to, areaLast);
        const __m256i none = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(Load(band.from + o), rowLanes), _mm256_cmpgt_epi32(rowLanes, Load(band.to + o))),
            _mm256_cmpgt_epi32(f, e));
        const std::uint32_t bits = ~static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(none))) & 0xFFu;
        drawn |= bits << o;
        Store(first + o, f), Store(last + o, e);
        if (bits == 0) {
          l.a[h] = l.b[h] = _mm256_setzero_si256();
          continue;
        }
        // Each plane read at its run's first pixel: (p0 + p1 x + p2 y) *
        // 2^18, floored, cut to 32 bits (CentrePlanePoint).
        const __m256d x0 = _mm256_cvtepi32_pd(Low(f)), x1 = _mm256_cvtepi32_pd(High(f));
        const auto point = [&](const double (&p)[3][kLanes], int at, __m256d x) GAMELIB_GRID_AVX2 {
          const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_load_pd(p[0] + at), _mm256_mul_pd(_mm256_load_pd(p[1] + at), x)),
                                            _mm256_mul_pd(_mm256_load_pd(p[2] + at), rowD));
          return FloorBits(_mm256_mul_pd(sum, scale));
        };
        const __m256i u = Low32(point(band.pu, o, x0), point(band.pu, o + 4, x1));
        const __m256i v = Low32(point(band.pv, o, x0), point(band.pv, o + 4, x1));
        l.a[h] = _mm256_sub_epi32(u, _mm256_mullo_epi32(f, l.du[h]));
        l.b[h] = _mm256_sub_epi32(v, _mm256_mullo_epi32(f, l.dv[h]));
      }
      if (drawn == 0) continue;
      std::uint8_t* const line = t.dst + static_cast<std::intptr_t>(row) * t.dstPitch;
      JoinRuns(drawn, first, last, owner,
               [&](std::int32_t lo, std::int32_t hi) GAMELIB_GRID_AVX2 { DrawSpan(line, owner, lo, hi, l, t, op); });
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The low 32 bits of floor(x), as FloorBits, of eight lanes and of eight
// more as one register.
GAMELIB_GRID_AVX512 inline __m512i FloorLow32(__m512d lo, __m512d hi) {
  const __m512d magic = _mm512_set1_pd(6755399441055744.0);
  const auto low = [&](__m512d x) GAMELIB_GRID_AVX512 {
    const __m512d whole = _mm512_add_pd(_mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), magic);
    return _mm512_cvtepi64_epi32(_mm512_castpd_si512(whole));
  };
  return _mm512_inserti64x4(_mm512_castsi256_si512(low(lo)), low(hi), 1);
}

// A lane's run position and steps, as Lanes16 holds them.
struct Lanes512 {
  __m512i a, b, du, dv;
};

template <class Op>
GAMELIB_GRID_AVX512 inline void DrawSpan512(std::uint8_t* line, const std::uint8_t* owner, std::int32_t lo,
                                            std::int32_t hi, const Lanes512& l, const GridRowsTarget& t, Op op) {
  const __m512i steps = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i uMax = _mm512_set1_epi32(t.source.uMax), vMax = _mm512_set1_epi32(t.source.vMax);
  const __m512i pitch = _mm512_set1_epi32(static_cast<int>(t.source.srcPitch));
  for (std::int32_t x = lo; x <= hi; x += 16) {
    const std::int32_t n = hi - x + 1;
    const __mmask16 in = n >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << n) - 1);
    const __m512i idx = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(owner + x)));
    const __m512i xs = _mm512_add_epi32(_mm512_set1_epi32(x), steps);
    const __m512i u = _mm512_add_epi32(_mm512_permutexvar_epi32(idx, l.a),
                                       _mm512_mullo_epi32(xs, _mm512_permutexvar_epi32(idx, l.du)));
    const __m512i v = _mm512_add_epi32(_mm512_permutexvar_epi32(idx, l.b),
                                       _mm512_mullo_epi32(xs, _mm512_permutexvar_epi32(idx, l.dv)));
    const __m512i cu = _mm512_min_epi32(_mm512_max_epi32(u, zero), uMax);
    const __m512i cv = _mm512_min_epi32(_mm512_max_epi32(v, zero), vMax);
    const __m512i offsets = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(cv, 18), pitch),
                                             _mm512_slli_epi32(_mm512_srli_epi32(cu, 18), 2));
    const __m512i sv = _mm512_mask_i32gather_epi32(zero, in, offsets, t.source.src, 1);
    // Each half of eight pixels through the eight-pixel rule.
    for (int h = 0; h < 2; ++h) {
      const auto part = static_cast<__mmask8>(in >> (8 * h));
      if (part == 0) break;
      std::uint8_t* d = line + static_cast<std::intptr_t>(x + 8 * h) * 4;
      const __m256i s8 = h == 0 ? _mm512_castsi512_si256(sv) : _mm512_extracti64x4_epi64(sv, 1);
      if (part == 0xFF) {
        Store8(d, op(s8, Op::kReadsDest ? Load8(d) : s8));
      } else {
        const __m256i dv = _mm256_maskz_loadu_epi32(part, d);
        _mm256_mask_storeu_epi32(d, part, op(s8, dv));
      }
    }
  }
}

// The band walk of DrawBands with AVX-512: a band's 16 lanes are one
// register, their edges stepped under masks, and a span goes 16 pixels a
// step, each pixel's lane picked by one permute.
template <class Op>
GAMELIB_GRID_AVX512 void DrawBands512(Walk& w, const GridRowsTarget& t, Op op) {
  // Two rows' names, each with 16 bytes past its columns that a lane
  // without a run names. A common row (see below) is named one row ahead
  // of its drawing, into the names the row before did not use.
  constexpr std::int32_t kNoRun = 8192 + 16;
  alignas(64) std::uint8_t names[2][8 + kNoRun + 16];
  int current = 0;
  // The span named last, drawn after the next row is named.
  struct Pending {
    std::uint8_t* line = nullptr;
    const std::uint8_t* owner;
    std::int32_t lo, hi;
    Lanes512 l;
  } pending;
  const auto flush = [&] GAMELIB_GRID_AVX512 {
    if (pending.line != nullptr) DrawSpan512(pending.line, pending.owner, pending.lo, pending.hi, pending.l, t, op);
    pending.line = nullptr;
  };
  const __m512i areaFirst = _mm512_set1_epi32(t.left), areaLast = _mm512_set1_epi32(t.right - 1);
  const __m512i noLeft = _mm512_set1_epi32(-kFar), noRight = _mm512_set1_epi32(kFar - 1);
  const __m512i one = _mm512_set1_epi32(1), fifteen = _mm512_set1_epi32(15);
  const __m512d scale = _mm512_set1_pd(262144.0);
  for (const Band& band : w.bands) {
    if (band.rowFrom > band.rowTo) continue;
    Lanes512 l;
    l.du = Load16(band.du), l.dv = Load16(band.dv);
    __m512i q[3], r[3], m[3], qStep[3], rStep[3];
    __mmask16 lefts[3], rights[3];
    for (int e = 0; e < 3; ++e) {
      q[e] = Load16(band.q[e]), r[e] = Load16(band.r[e]), m[e] = Load16(band.m[e]);
      qStep[e] = Load16(band.qStep[e]), rStep[e] = Load16(band.rStep[e]);
      lefts[e] = _mm512_test_epi32_mask(Load16(band.left[e]), Load16(band.left[e]));
      rights[e] = _mm512_test_epi32_mask(Load16(band.right[e]), Load16(band.right[e]));
    }
    const __m512i laneFrom = Load16(band.from), laneTo = Load16(band.to);
    for (std::int32_t row = band.rowFrom; row <= band.rowTo; ++row) {
      alignas(64) std::int32_t first[kLanes], last[kLanes];
      __m512i from = noLeft, to = noRight;
      for (int e = 0; e < 3; ++e) {
        from = _mm512_mask_max_epi32(from, lefts[e], from, q[e]);
        to = _mm512_mask_min_epi32(to, rights[e], to, q[e]);
        q[e] = _mm512_add_epi32(q[e], qStep[e]);
        r[e] = _mm512_add_epi32(r[e], rStep[e]);
        const __mmask16 carry = _mm512_cmpge_epi32_mask(r[e], m[e]);
        r[e] = _mm512_mask_sub_epi32(r[e], carry, r[e], m[e]);
        q[e] = _mm512_mask_add_epi32(q[e], carry, q[e], one);
      }
      const __m512i rowLanes = _mm512_set1_epi32(row);
      const __m512i f = _mm512_max_epi32(_mm512_add_epi32(from, one), areaFirst);
      const __m512i e = _mm512_min_epi32(to, areaLast);
      const __mmask16 none = static_cast<__mmask16>(_mm512_cmpgt_epi32_mask(laneFrom, rowLanes) |
                                                    _mm512_cmpgt_epi32_mask(rowLanes, laneTo) |
                                                    _mm512_cmpgt_epi32_mask(f, e));
      const std::uint32_t drawn = ~static_cast<std::uint32_t>(none) & 0xFFFFu;
      if (drawn == 0) continue;
      _mm512_store_si512(first, f), _mm512_store_si512(last, e);
      // Each plane read at its run's first pixel, as DrawBands reads it.
      const __m512d rowD = _mm512_set1_pd(static_cast<double>(row));
      const __m512d x0 = _mm512_cvtepi32_pd(_mm512_castsi512_si256(f));
      const __m512d x1 = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(f, 1));
      const auto point = [&](const double (&p)[3][kLanes], int at, __m512d x) GAMELIB_GRID_AVX512 {
        const __m512d along = _mm512_add_pd(_mm512_load_pd(p[0] + at), _mm512_mul_pd(_mm512_load_pd(p[1] + at), x));
        const __m512d sum = _mm512_add_pd(along, _mm512_mul_pd(_mm512_load_pd(p[2] + at), rowD));
        return _mm512_mul_pd(sum, scale);
      };
      const __m512i u = FloorLow32(point(band.pu, 0, x0), point(band.pu, 8, x1));
      const __m512i v = FloorLow32(point(band.pv, 0, x0), point(band.pv, 8, x1));
      l.a = _mm512_sub_epi32(u, _mm512_mullo_epi32(f, l.du));
      l.b = _mm512_sub_epi32(v, _mm512_mullo_epi32(f, l.dv));
      std::uint8_t* const line = t.dst + static_cast<std::intptr_t>(row) * t.dstPitch;
      std::uint8_t* const owner = names[current] + 8;
      current ^= 1;
      // The common row: each run in lane order starts where the one before
      // it ends, and none is longer than 16 pixels. Its runs are one span,
      // named by one 16-byte write a lane in lane order (the bytes a write
      // puts past its run are named again by the runs after it), and drawn
      // after the next row is named: its reads of the names then come long
      // after the writes, where a read of bytes just written in pieces
      // waits for the writes to finish.
      const auto d = static_cast<__mmask16>(drawn);
      const __m512i firsts = _mm512_mask_compress_epi32(noRight, d, f);
      const __m512i lasts = _mm512_maskz_compress_epi32(d, e);
      const __mmask16 gaps = _mm512_mask_cmpneq_epi32_mask(
          static_cast<__mmask16>(_mm512_cmpneq_epi32_mask(firsts, noRight) & ~1u), firsts,
          _mm512_add_epi32(_mm512_alignr_epi32(lasts, lasts, 15), one));
      const __mmask16 longRuns = _mm512_mask_cmpgt_epi32_mask(d, _mm512_sub_epi32(e, f), fifteen);
      if ((gaps | longRuns) == 0) {
        _mm512_store_si512(first, _mm512_mask_blend_epi32(d, _mm512_set1_epi32(kNoRun), f));
        for (int lane = 0; lane < kUsedLanes; ++lane)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(owner + first[lane]), _mm_set1_epi8(static_cast<char>(lane)));
        flush();
        pending = {line, owner, _mm_cvtsi128_si32(_mm512_castsi512_si128(firsts)), last[31 - __builtin_clz(drawn)], l};
        continue;
      }
      // Any other row is named and drawn at once.
      flush();
      JoinRuns(drawn, first, last, owner, [&](std::int32_t lo, std::int32_t hi) GAMELIB_GRID_AVX512 {
        DrawSpan512(line, owner, lo, hi, l, t, op);
      });
    }
  }
  flush();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

GAMELIB_GRID_AVX2 bool DrawQuadGridRows32(VecOp op, const GridRowsTarget& target, const MemImgQuadGrid& grid) {
  Walk w;
  const bool wide = MemImg_VectorWidth() >= 512;
  const auto fine = wide ? FineCorners512 : FineCorners;
  if (!fine(grid.x, w.fx) || !fine(grid.y, w.fy)) return false;
  __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  const __m256d texels = _mm256_set1_pd(kTexels);
  for (int k = 0; k < kSide; k += 4) {
    const __m256d u = _mm256_cvtps_pd(_mm_loadu_ps(grid.u + k)), v = _mm256_cvtps_pd(_mm_loadu_ps(grid.v + k));
    inside = _mm256_and_pd(inside, _mm256_and_pd(Below(Magnitude(u), texels), Below(Magnitude(v), texels)));
    _mm256_store_pd(w.u + k, u), _mm256_store_pd(w.v + k, v);
  }
  if (_mm256_movemask_pd(inside) != 0xF) return false;
  for (int k = kSide; k < kSide + 4; ++k) w.u[k] = w.u[kSide - 1];
  for (int j = 0; j < kBands; ++j)
    if (!(wide ? SetUpBand512(w, j, target, w.bands[j]) : SetUpBand(w, j, target, w.bands[j]))) return false;
  if (wide)
    WithOp(op, target.source.key, target.source.param, [&](auto o) GAMELIB_GRID_AVX2 { DrawBands512(w, target, o); });
  else
    WithOp(op, target.source.key, target.source.param, [&](auto o) GAMELIB_GRID_AVX2 { DrawBands(w, target, o); });
  return true;
}

#else

bool DrawQuadGridRows32(VecOp, const GridRowsTarget&, const MemImgQuadGrid&) { return false; }

#endif

}  // namespace GameLib::triangle
