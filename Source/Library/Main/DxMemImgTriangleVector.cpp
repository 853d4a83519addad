// AVX2 span writers of the triangle rasteriser; see DxMemImgTriangleVector.h.
// Eight pixels a step: the texels are gathered by their offsets (or loaded
// whole where the span walks one source line pixel by pixel), combined with
// the destination by the rule of the span's operation, and stored; the last
// pixels of a span go through masked loads, gathers and stores, so no byte
// past the span is read or written.
#include "DxMemImgTriangleVector.h"

#include <cstring>

#include "DxMemImg.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgTriangle.h"
#include "DxMemImgTriangleVectorOps.h"
#include "DxMemImgVectorMix.h"

namespace GameLib::triangle {

#if defined(GAMELIB_MEMIMG_AVX2)

using namespace vecops;

namespace {

// Coordinates carry 18 fraction bits, leaving 14 bits for the column or row in an unsigned 32-bit
// value. A step of 1 << 18 = 262144 therefore moves exactly one texel.
constexpr std::uint32_t kOnePixel = 1u << 18;

// Texels of eight pixels whose u and v lanes are given; lanes outside
// `mask` are not read and come back 0.
GAMELIB_TRI_AVX2 inline __m256i Gather(const std::uint8_t* src, __m256i pitch, __m256i u, __m256i v, __m256i mask) {
  // Byte offset of a texel: row times pitch plus column times 4. With v in row 2, u in column 3
  // and a pitch of 256 it is 512 + 12 = 524. The shifts are logical, so a negative coordinate
  // would turn into a large index, not a small negative one.
  const __m256i offsets =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(v, 18), pitch), _mm256_slli_epi32(_mm256_srli_epi32(u, 18), 2));
  return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(src), offsets, mask, 1);
}

// A span along one source line, one texel per pixel: the texels are
// consecutive and load whole.
template <class Op>
GAMELIB_TRI_AVX2 void LineSpan(const VecSpan& sp, Op op) {
  // The row is widened before the multiplication so that the product is formed at pointer width.
  const std::uint8_t* s = sp.src + static_cast<std::intptr_t>(sp.v >> 18) * sp.srcPitch +
                          static_cast<std::intptr_t>(sp.u >> 18) * 4;
  std::uint8_t* d = sp.dst;
  std::int32_t n = sp.count;
  // The op is not called on this path, so an op with kReadsDest false has to mean a plain copy of
  // the texel; otherwise line spans and gathered spans would differ. The count must not be
  // negative, as it becomes an unsigned size here.
  if constexpr (!Op::kReadsDest) {
    std::memcpy(d, s, static_cast<std::size_t>(n) * 4);
    return;
  }
  for (; n >= 8; n -= 8, d += 32, s += 32) Store8(d, op(Load8(s), Load8(d)));
  if (n > 0) {
    // Lane k is on when n > k: with n = 3, lanes 0, 1 and 2 are set and the other five are neither
    // loaded nor stored.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(s), mask);
    const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d), mask, op(sv, dv));
  }
}

// Any other span: the texels are gathered.
template <class Op>
GAMELIB_TRI_AVX2 void GatherSpan(const VecSpan& sp, Op op) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i pitch = _mm256_set1_epi32(static_cast<int>(sp.srcPitch));
  // Lane k starts at u + k * du. The product keeps its low 32 bits, so a negative step held as a
  // large unsigned number still walks backwards correctly.
  __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(sp.u)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(sp.du))));
  __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(sp.v)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(sp.dv))));
  const __m256i uStep = _mm256_set1_epi32(static_cast<int>(sp.du * 8));
  const __m256i vStep = _mm256_set1_epi32(static_cast<int>(sp.dv * 8));
  const __m256i all = _mm256_set1_epi32(-1);
  std::uint8_t* d = sp.dst;
  std::int32_t n = sp.count;
  for (; n >= 8; n -= 8, d += 32) {
    const __m256i sv = Gather(sp.src, pitch, u, v, all);
    // An op that ignores the destination is handed the texels twice, which spares a load whose
    // result would go unused.
    Store8(d, op(sv, Op::kReadsDest ? Load8(d) : sv));
    u = _mm256_add_epi32(u, uStep);
    v = _mm256_add_epi32(v, vStep);
  }
  if (n > 0) {
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
    // The mask must cover the gather as well as the store: lanes past the end of the span hold
    // coordinates that may already lie outside the source.
    const __m256i sv = Gather(sp.src, pitch, u, v, mask);
    const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d), mask, op(sv, dv));
  }
}

template <class Op>
GAMELIB_TRI_AVX2 void Span(const VecSpan& sp, Op op) {
  // The fraction of u does not matter for this choice: starting at 2.75 and stepping by one gives
  // 2.75, 3.75, 4.75, hence columns 2, 3, 4, which are consecutive texels. Any step in v, or
  // another step in u, needs the gather.
  if (sp.du == kOnePixel && sp.dv == 0)
    LineSpan(sp, op);
  else
    GatherSpan(sp, op);
}

// The byte range [lo, hi) that `height` lines of `lineBytes` bytes span.
void ByteRange(const std::uint8_t* first, std::intptr_t pitch, std::int32_t height, std::intptr_t lineBytes,
               std::uintptr_t& lo, std::uintptr_t& hi) {
  // With a negative pitch the last line has the lowest address. For pitch -64 and 4 lines, last is
  // -192, so the range runs from first - 192 to first + lineBytes; for pitch 64 it runs from first
  // to first + 192 + lineBytes.
  const std::intptr_t last = static_cast<std::intptr_t>(height - 1) * pitch;
  const auto a = reinterpret_cast<std::uintptr_t>(first);
  lo = a + static_cast<std::uintptr_t>(last < 0 ? last : 0);
  hi = a + static_cast<std::uintptr_t>(last < 0 ? 0 : last) + static_cast<std::uintptr_t>(lineBytes);
}

}  // namespace

// Decides whether the vector writers may serve a pair of images, judged on the whole images and
// not on one span. It needs 256-bit vectors at run time, source offsets that fit the gather, and
// no shared memory, because eight texels are read before eight pixels are stored and the line copy
// uses memcpy.
bool VecSpansUsable(const std::uint8_t* destPixels, std::intptr_t destPitch, std::int32_t destWidth,
                    std::int32_t destHeight, std::int32_t destBytesPerPixel, const std::uint8_t* srcPixels,
                    std::intptr_t srcPitch, std::int32_t srcWidth, std::int32_t srcHeight,
                    std::int32_t srcBytesPerPixel) {
  if (MemImg_VectorWidth() < 256) return false;
  // Empty images are turned away before ByteRange, whose last-line formula needs a height of at
  // least 1.
  if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
  // Columns and rows stay below 2^14, so the 32-bit walk never wraps inside
  // the source, and the largest offset fits a positive 32-bit lane.
  if (srcWidth >= (1 << 14) || srcHeight >= (1 << 14) || srcPitch <= 0) return false;
  // Gather offsets are signed 32-bit lanes. The product is taken in 64 bits so the test itself
  // cannot overflow: a pitch of 262144 with 8192 lines gives 2^31 and is refused.
  if (static_cast<std::int64_t>(srcPitch) * srcHeight > 0x7FFFFFFF) return false;
  std::uintptr_t dlo, dhi, slo, shi;
  ByteRange(destPixels, destPitch, destHeight, static_cast<std::intptr_t>(destWidth) * destBytesPerPixel, dlo, dhi);
  ByteRange(srcPixels, srcPitch, srcHeight, static_cast<std::intptr_t>(srcWidth) * srcBytesPerPixel, slo, shi);
  // The ranges are half open, so images that merely touch are accepted. The test is conservative:
  // two rectangles side by side in one surface have interleaved lines and count as overlapping,
  // though they share no pixel.
  return dhi <= slo || shi <= dlo;
}

namespace {

// `count` pixels from dst, pixel k reading the texel at byte offset
// offsets[k] of the source.
template <class Op>
GAMELIB_TRI_AVX2 void OffsetSpan(std::uint8_t* d, const std::uint8_t* src, const std::int32_t* offsets,
                                 std::int32_t n, Op op) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i all = _mm256_set1_epi32(-1);
  for (; n >= 8; n -= 8, d += 32, offsets += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
    const __m256i sv =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(src), at, all, 1);
    Store8(d, op(sv, Op::kReadsDest ? Load8(d) : sv));
  }
  if (n > 0) {
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
    // All eight offsets are loaded even when fewer pixels remain, so the caller's array must be
    // readable that far. The mask keeps the surplus offsets from being used.
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
    const __m256i sv =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(src), at, mask, 1);
    const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d), mask, op(sv, dv));
  }
}

}  // namespace

// The op is chosen once per span, and Span is instantiated for the type the lambda receives, so
// the pixel loops hold no switch over the operation.
GAMELIB_TRI_AVX2 void DrawVecSpan32(VecOp op, const VecSpan& sp) {
  WithOp(op, sp.key, sp.param, [&sp](auto o) GAMELIB_TRI_AVX2 { Span(sp, o); });
}

// Finds, for each lane, the run of pixels it covers in this row and the texture coordinates at the
// run's first pixel; the result has one bit per lane with a non-empty run. The edge state in g
// moves on by one row per call, so calls must go through successive rows, once each, with `row`
// matching that state.
GAMELIB_TRI_AVX2 std::uint32_t GridLanesRow(GridLanes& g, std::int32_t row, std::int32_t areaFirst,
                                            std::int32_t areaLast, GridRowRuns& out) {
  const __m256i rowLanes = _mm256_set1_epi32(row);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256d rowD = _mm256_set1_pd(static_cast<double>(row));
  const __m256d scale = _mm256_set1_pd(262144.0);
  // floor(x) + 2^52 + 2^51 holds floor(x) in its low 32 bits for |x| < 2^51.
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  // Picks the low 32 bits of each of the four doubles and repeats them in both halves, so the
  // later blend can take either half.
  const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  std::uint32_t lanes = 0;
  for (int h = 0; h < GridLanes::kLanes; h += 8) {
    __m256i bound[4];
    for (int s = 0; s < 4; ++s) {
      auto* qp = reinterpret_cast<__m256i*>(g.q[s] + h);
      auto* rp = reinterpret_cast<__m256i*>(g.r[s] + h);
      const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.m[s] + h));
      __m256i q = _mm256_load_si256(qp);
      // The bound is taken before the step: the stored q and r then belong to the next row.
      bound[s] = q;
      q = _mm256_add_epi32(q, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.qStep[s] + h)));
      __m256i r = _mm256_add_epi32(_mm256_load_si256(rp),
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(g.rStep[s] + h)));
      // Both r and rStep are below m, so one carry is enough. With m = 160, r = 150 and rStep =
      // 30, the sum 180 becomes 20 and q rises by one; the carry lane is -1, so subtracting it
      // adds 1. GridEdgeStarts keeps m below 2^30, so the sum fits a signed lane.
      const __m256i carry = _mm256_cmpgt_epi32(r, _mm256_sub_epi32(m, one));  // r >= m
      r = _mm256_sub_epi32(r, _mm256_and_si256(carry, m));
      q = _mm256_sub_epi32(q, carry);
      _mm256_store_si256(qp, q);
      _mm256_store_si256(rp, r);
    }
    // Bounds 0 and 1 lie just before the run, bounds 2 and 3 are its last pixel. Where two lanes
    // share an edge with q = 12, one ends at 12 and the other starts at 13, leaving neither a gap
    // nor a pixel drawn twice.
    const __m256i first = _mm256_max_epi32(_mm256_add_epi32(_mm256_max_epi32(bound[0], bound[1]), one),
                                           _mm256_set1_epi32(areaFirst));
    const __m256i last = _mm256_min_epi32(_mm256_min_epi32(bound[2], bound[3]), _mm256_set1_epi32(areaLast));
    // A lane drops out when the row is before rowFrom or after rowTo, or when clipping leaves
    // first beyond last.
    const __m256i none = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(g.rowFrom + h)), rowLanes),
                        _mm256_cmpgt_epi32(rowLanes, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.rowTo + h)))),
        _mm256_cmpgt_epi32(first, last));
    // The sign bits mark the dropped lanes, so they are inverted: 0x0F at h = 8 adds 0xF000. The
    // arrays in `out` are filled for dropped lanes too, and mean something just where the bit is
    // set.
    lanes |= (~static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(none))) & 0xFFu) << h;
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.first + h), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.last + h), last);
    // Each plane read at the run's first pixel: (p0 + p1 x + p2 y) * 2^18,
    // floored, as the scalar walk reads it.
    const auto point = [&](const double (&p)[3][GridLanes::kLanes], int at, __m256d x) GAMELIB_TRI_AVX2 {
      // Keep this order and the separate multiply and add: a fused or reordered sum can round
      // differently and move the floored coordinate.
      const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_load_pd(p[0] + at), _mm256_mul_pd(_mm256_load_pd(p[1] + at), x)),
                                        _mm256_mul_pd(_mm256_load_pd(p[2] + at), rowD));
      const __m256d whole = _mm256_add_pd(_mm256_round_pd(_mm256_mul_pd(sum, scale), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), magic);
      return _mm256_permutevar8x32_epi32(_mm256_castpd_si256(whole), lowHalves);
    };
    // A register holds four doubles, so the eight lanes are evaluated in two halves and joined by
    // the blend, whose mask 0xF0 takes the upper four from the second.
    const __m256d x0 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(first));
    const __m256d x1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(first, 1));
    const __m256i u = _mm256_blend_epi32(point(g.u, h, x0), point(g.u, h + 4, x1), 0xF0);
    const __m256i v = _mm256_blend_epi32(point(g.v, h, x0), point(g.v, h + 4, x1), 0xF0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.u + h), u);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.v + h), v);
  }
  return lanes;
}

// Sets up the edges from a to b that GridLanesRow steps: q and r are quotient and rest of the
// crossing at `row`, over m, and qStep and rStep the change per row. Each b must have the larger
// y, since the division needs a positive divisor. Arrays are read and written four entries at a
// time, so they need room for count rounded up to a multiple of 4. On false, earlier groups have
// already been written.
GAMELIB_TRI_AVX2 bool GridEdgeStarts(int count, const std::int64_t* ax, const std::int64_t* ay,
                                     const std::int64_t* bx, const std::int64_t* by, std::int32_t row,
                                     std::int32_t rows, std::int32_t* q, std::int32_t* r, std::int32_t* m,
                                     std::int32_t* qStep, std::int32_t* rStep) {
  // A whole number below 2^51 in 64 bits to a double: its bits added to
  // those of 2^52 + 2^51, read as a double, less that number.
  const __m256i magicBits = _mm256_set1_epi64x(0x4338000000000000);
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  const auto toDouble = [&](const std::int64_t* p) GAMELIB_TRI_AVX2 {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, magicBits)), magic);
  };
  const __m256d S = _mm256_set1_pd(static_cast<double>(kMemImgSubPixels));
  // 2^22 limits the coordinates, which keeps the products small enough for doubles; 2^30 limits
  // what goes into the 32-bit lanes, leaving room to add two rests.
  const __m256d near = _mm256_set1_pd(4194304.0), far = _mm256_set1_pd(1073741824.0);
  const __m256d rowY = _mm256_set1_pd(static_cast<double>(row) * kMemImgSubPixels);
  const __m256d rowsD = _mm256_set1_pd(static_cast<double>(rows));
  const __m256d one = _mm256_set1_pd(1.0);
  // n = quotient * d + rest with 0 <= rest < d: n / d floored is within one
  // of the quotient for |n| < 2^52, and the rest is exact.
  const auto divide = [](__m256d n, __m256d d, __m256d& quotient, __m256d& rest) GAMELIB_TRI_AVX2 {
    quotient = Floor(_mm256_div_pd(n, d));
    SettleQuotient(n, d, quotient, rest);
  };
  const auto store = [](std::int32_t* to, __m256d x) GAMELIB_TRI_AVX2 {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvttpd_epi32(x));
  };
  for (int i = 0; i < count; i += 4) {
    const __m256d ax4 = toDouble(ax + i), ay4 = toDouble(ay + i), bx4 = toDouble(bx + i), by4 = toDouble(by + i);
    __m256d fits = _mm256_and_pd(_mm256_and_pd(Below(Magnitude(ax4), near), Below(Magnitude(ay4), near)),
                                 _mm256_and_pd(Below(Magnitude(bx4), near), Below(Magnitude(by4), near)));
    const __m256d dx = _mm256_sub_pd(bx4, ax4), d = _mm256_sub_pd(by4, ay4);
    // The crossing in pixels is (dx * (rowY - ay) + d * ax) / (d * S). Taking 1 off before
    // flooring gives the last pixel strictly left of the edge, so a pixel exactly on it goes to
    // the right: a crossing at 1.0 gives q = 0, and a run starting there begins at pixel 1.
    const __m256d n = _mm256_sub_pd(
        _mm256_add_pd(_mm256_mul_pd(dx, _mm256_sub_pd(rowY, ay4)), _mm256_mul_pd(d, ax4)), one);
    const __m256d m4 = _mm256_mul_pd(d, S);
    __m256d q4, r4, qs4, rs4;
    divide(n, m4, q4, r4);
    // Flooring keeps the rest non-negative for edges leaning left too: -2560 over 5120 gives
    // quotient -1 and rest 2560, so the row step has to carry in one direction alone.
    divide(_mm256_mul_pd(dx, S), m4, qs4, rs4);
    // Where q ends after all rows. Carries add at most one per row, which is why the check below
    // adds the row count to the magnitude.
    const __m256d end = _mm256_add_pd(q4, _mm256_mul_pd(rowsD, qs4));
    fits = _mm256_and_pd(fits, _mm256_and_pd(Below(m4, far), Below(Magnitude(q4), far)));
    fits = _mm256_and_pd(fits, _mm256_and_pd(Below(Magnitude(qs4), far),
                                             Below(_mm256_add_pd(Magnitude(end), rowsD), far)));
    // In a last group of three edges the mask is 7, so the unused fourth lane cannot reject the
    // set.
    const int lanes = count - i < 4 ? (1 << (count - i)) - 1 : 15;
    if ((_mm256_movemask_pd(fits) & lanes) != lanes) return false;
    store(q + i, q4), store(r + i, r4), store(m + i, m4), store(qStep + i, qs4), store(rStep + i, rs4);
  }
  return true;
}

// Draws the runs found by GridLanesRow for one row. Adjoining runs are collected into one list of
// texel offsets, so narrow runs of a few pixels still fill whole vectors instead of each ending in
// a masked tail.
GAMELIB_TRI_AVX2 void DrawVecGridRow32(VecOp op, const VecGridRow& row, const GridRowRuns& runs, const GridLanes& g,
                                       std::uint32_t lanes) {
  // The texel offsets of a span of runs that follow each other, drawn
  // whenever the next run does not follow or the buffer is full.
  constexpr std::int32_t kBuffer = 512;
  // Offsets are written eight at a time: a block can start at entry 511 at the latest and end at
  // 518, so the eight spare entries absorb the excess.
  alignas(32) std::int32_t offsets[kBuffer + 8];
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i pitch = _mm256_set1_epi32(static_cast<int>(row.srcPitch));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i uMax = _mm256_set1_epi32(row.uMax), vMax = _mm256_set1_epi32(row.vMax);
  WithOp(op, row.key, row.param, [&](auto o) GAMELIB_TRI_AVX2 {
    std::int32_t from = 0, count = 0;
    const auto flush = [&]() GAMELIB_TRI_AVX2 {
      if (count > 0) OffsetSpan(row.dst + static_cast<std::intptr_t>(from) * 4, row.src, offsets, count, o);
      count = 0;
    };
    // Clearing the lowest set bit visits the lanes in ascending order: 0b10100 gives lane 2, then
    // lane 4.
    for (std::uint32_t rest = lanes; rest != 0; rest &= rest - 1) {
      const int t = __builtin_ctz(rest);
      std::int32_t x = runs.first[t];
      std::int32_t n = runs.last[t] - x + 1;
      std::uint32_t u = static_cast<std::uint32_t>(runs.u[t]), v = static_cast<std::uint32_t>(runs.v[t]);
      const std::uint32_t du = static_cast<std::uint32_t>(g.du[t]), dv = static_cast<std::uint32_t>(g.dv[t]);
      // With from = 10 and count = 5, a run starting at 15 joins the list; one starting at 16, or
      // at 14, first draws what is collected.
      if (count > 0 && x != from + count) flush();
      while (n > 0) {
        if (count == kBuffer) flush();
        if (count == 0) from = x;
        // A run that does not fit is split: with 500 entries held and 30 pixels to add, 12 go in,
        // the buffer is drawn, and the other 18 start a new list at the advanced x.
        const std::int32_t take = n < kBuffer - count ? n : kBuffer - count;
        __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)),
                                      _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int>(du))));
        __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                                      _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int>(dv))));
        const __m256i uStep = _mm256_set1_epi32(static_cast<int>(du * 8)), vStep = _mm256_set1_epi32(static_cast<int>(dv * 8));
        for (std::int32_t k = 0; k < take; k += 8) {
          // The comparison is signed, so a coordinate slightly below zero becomes 0 and one past
          // the limit becomes uMax. This must come before the logical shift, which would turn a
          // negative value into a far column.
          const __m256i cu = _mm256_min_epi32(_mm256_max_epi32(uu, zero), uMax);
          const __m256i cv = _mm256_min_epi32(_mm256_max_epi32(vv, zero), vMax);
          const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(cv, 18), pitch),
                                              _mm256_slli_epi32(_mm256_srli_epi32(cu, 18), 2));
          // Count can be any number, hence the unaligned store. Entries written beyond `take` are
          // overwritten by the next run or left unread, since count grows by `take`.
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + count + k), at);
          uu = _mm256_add_epi32(uu, uStep);
          vv = _mm256_add_epi32(vv, vStep);
        }
        count += take;
        x += take;
        n -= take;
        // The vector walk may overshoot to a multiple of eight, so the restart point is computed
        // from the scalar start. Unsigned arithmetic makes the wrap of negative steps well
        // defined.
        u += static_cast<std::uint32_t>(take) * du;
        v += static_cast<std::uint32_t>(take) * dv;
      }
    }
    // Draws the last collected runs, which no later run has pushed out.
    flush();
  });
}

#else

// Without AVX2 support in the build this answers false, and the drawing functions below do
// nothing; a caller has to ask here first and draw another way.
bool VecSpansUsable(const std::uint8_t*, std::intptr_t, std::int32_t, std::int32_t, std::int32_t,
                    const std::uint8_t*, std::intptr_t, std::int32_t, std::int32_t, std::int32_t) {
  return false;
}
void DrawVecSpan32(VecOp, const VecSpan&) {}
std::uint32_t GridLanesRow(GridLanes&, std::int32_t, std::int32_t, std::int32_t, GridRowRuns&) { return 0; }
void DrawVecGridRow32(VecOp, const VecGridRow&, const GridRowRuns&, const GridLanes&, std::uint32_t) {}
bool GridEdgeStarts(int, const std::int64_t*, const std::int64_t*, const std::int64_t*, const std::int64_t*,
                    std::int32_t, std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                    std::int32_t*) {
  return false;
}

#endif

}  // namespace GameLib::triangle
