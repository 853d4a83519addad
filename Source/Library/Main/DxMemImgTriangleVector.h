// Vector span writers of the triangle rasteriser, also drawing the rows of
// the rotated blit (AVX2, chosen at run time on x86-64), and the trimming of
// such walks to their pixels inside the source. The writers cover the 32-bit
// spans without tint or blend image whose every texel lies inside the
// source: copy mode from plain and alpha sources, alpha-blend mode from both,
// and add and subtract modes from plain sources, each with and without the
// transparency test. Each gives the bytes of the scalar per-pixel rule of
// its combination; the scalar writers stay the reference and draw every
// other span.
#pragma once

#include <cstdint>

#include "DxMemImgTriangle.h"

namespace GameLib::triangle {

enum class VecOp : std::uint8_t {
  Copy,         // plain source: the whole texel
  CopyKeyed,    // plain source, texels equal to the key skipped
  AlphaMix,     // alpha source: colour bytes moved toward the texel by alpha / 256
  AlphaKeyed,   // alpha source: alpha 0 skipped, 255 stored whole, others mixed
  Weigh,        // plain source, alpha-blend mode: colour bytes moved by param / 256
  WeighKeyed,   // the same, texels equal to the key skipped
  AlphaWeigh,   // alpha source, alpha-blend mode: colour bytes moved by alpha * param / 65536
  AlphaWeighKeyed,  // the same with alpha 0 skipped and alpha 255 moved by param / 256
  Add,          // plain source, add mode: colour bytes scaled by param / 255, packed saturating sum
  AddKeyed,     // the same, texels equal to the key skipped
  Sub,          // plain source, subtract mode: the same scale, packed held difference
  SubKeyed,     // the same, texels equal to the key skipped
};

// One span: `count` destination pixels from `dst`, the texel of pixel i at
// column (u + i * du) >> 18 and row (v + i * dv) >> 18 of the source (32-bit
// wrapping sums, as the scalar walk), all of them inside the source.
struct VecSpan {
  std::uint8_t* dst;
  const std::uint8_t* src;
  std::intptr_t srcPitch;
  std::uint32_t u, v, du, dv;
  std::int32_t count;
  std::uint32_t key;    // keyed forms: the transparent colour's bytes a texel's colour bytes are compared with
  std::uint32_t param;  // the blend parameter of the weighing forms (1-254), Add and Sub (0-255)
};

// Whether a call may use the vector span writers: the vector loops are on,
// the processor has AVX2, the source's bytes and the destination's do not
// meet (the scalar walk would read pixels it wrote), and every texel offset
// of the source fits 31 bits.
bool VecSpansUsable(const std::uint8_t* destPixels, std::intptr_t destPitch, std::int32_t destWidth,
                    std::int32_t destHeight, std::int32_t destBytesPerPixel, const std::uint8_t* srcPixels,
                    std::intptr_t srcPitch, std::int32_t srcWidth, std::int32_t srcHeight,
                    std::int32_t srcBytesPerPixel);

// Draws the span with the rule of `op`.
void DrawVecSpan32(VecOp op, const VecSpan& span);

// The triangles of one band of a quad's grid side by side, a lane each in
// their drawing order (16 lanes, the unused ones holding no row), for the
// walk that finds all of a row's runs in one pass. Each triangle bounds its
// pixels on a row by up to two edges on each side (slots 0 and 1 left, 2
// and 3 right); a slot holds its edge's bound on the current row, the last
// pixel whose centre lies left of the edge, stepped as EdgeBound steps it:
// q the bound, r the rest below m, qStep and rStep the change a row. An
// unused slot holds a bound that leaves the whole row and does not move.
// Every value fits 32 bits (the set-up checks it over the band's rows).
struct GridLanes {
  static constexpr int kLanes = 16;
  alignas(32) std::int32_t q[4][kLanes], r[4][kLanes], m[4][kLanes], qStep[4][kLanes], rStep[4][kLanes];
  alignas(32) std::int32_t rowFrom[kLanes], rowTo[kLanes];
  // Each triangle's stepped plane: the texel under pixel (x, y) is u[0] +
  // u[1] x + u[2] y, v alike; du and dv its steps along a row in fraction
  // units.
  alignas(32) double u[3][kLanes], v[3][kLanes];
  alignas(32) std::int32_t du[kLanes], dv[kLanes];
};

// One row's runs of a band: lane t's pixels from first[t] to last[t], its
// first pixel's texel position u[t], v[t] in fraction units (the plane
// read at that pixel, floored, cut to 32 bits).
struct GridRowRuns {
  alignas(32) std::int32_t first[GridLanes::kLanes], last[GridLanes::kLanes];
  alignas(32) std::int32_t u[GridLanes::kLanes], v[GridLanes::kLanes];
};

// The runs of row `row` held to the columns areaFirst to areaLast, and the
// slots stepped to the next row; returns the lanes with a run, a bit each
// (bit t for lane t). Needs AVX2; the texel positions are exact where the
// plane's value at each run's first pixel lies within 2^50 fraction units.
std::uint32_t GridLanesRow(GridLanes& g, std::int32_t row, std::int32_t areaFirst, std::int32_t areaLast,
                           GridRowRuns& out);

// The slots' values of `count` sloped edges of a band, each from its upper
// end (ax, ay) to its lower (bx, by) in sub-pixel steps, at row `row`, as
// EdgeBound::Start sets them for least 1: the bound q, the rest r below m,
// and their steps a row, worked out exactly in double precision four edges
// at a time. The arrays hold the count rounded up to four. False, where a
// corner lies 2^22 steps or more from the origin or a bound over the next
// `rows` rows or a rest leaves 30 bits. Needs AVX2.
bool GridEdgeStarts(int count, const std::int64_t* ax, const std::int64_t* ay, const std::int64_t* bx,
                    const std::int64_t* by, std::int32_t row, std::int32_t rows, std::int32_t* q, std::int32_t* r,
                    std::int32_t* m, std::int32_t* qStep, std::int32_t* rStep);

// A row of a grid's runs drawn with the rule of `op`: the runs of the
// lanes in `lanes`, in lane order, on the destination line `dst`, lane t
// reading at its pixel k the texel at column clamp(u + k du, 0, uMax) >> 18
// and row clamp(v + k dv, 0, vMax) >> 18 (32-bit sums, exact where every
// position along a run fits 31 bits and a sign). Runs that follow each
// other without a gap are drawn as one span.
struct VecGridRow {
  std::uint8_t* dst;
  const std::uint8_t* src;
  std::intptr_t srcPitch;
  std::int32_t uMax, vMax;
  std::uint32_t key, param;
};
void DrawVecGridRow32(VecOp op, const VecGridRow& row, const GridRowRuns& runs, const GridLanes& g,
                      std::uint32_t lanes);

// The target and source of a quad's grid drawn by DrawQuadGridRows32: the
// target's pixels and the draw area (columns left to right - 1, rows top
// to bottom - 1, inside the target), and the source as a grid row reads it
// (its line `dst` unused here; uMax and vMax at most 2^31 - 1).
struct GridRowsTarget {
  std::uint8_t* dst;
  std::intptr_t dstPitch;
  std::int32_t left, top, right, bottom;
  VecGridRow source;
};

// Draws the quad's grid `grid` (see MemImg_DrawQuadGridRows) with the rule
// of `op`, each pixel reading its texel clamped to the source as
// DrawVecGridRow32 reads it; false, drawing nothing, where a point, a
// texture point, a cell's plane or an edge's bounds leave the walk's
// range. Needs AVX2, and a source and target whose bytes do not meet
// (VecSpansUsable).
bool DrawQuadGridRows32(VecOp op, const GridRowsTarget& target, const MemImgQuadGrid& grid);

// Narrows [lo, hi] to the steps i with 0 <= start + i * step < limit (no
// step left: lo > hi).
inline void StepsInside(std::int64_t start, std::int64_t step, std::int64_t limit, std::int64_t& lo,
                        std::int64_t& hi) {
  auto raise = [&lo](std::int64_t v) { lo = v > lo ? v : lo; };
  auto lower = [&hi](std::int64_t v) { hi = v < hi ? v : hi; };
  if (step > 0) {
    if (start < 0) raise((-start + step - 1) / step);
    lower(start >= limit ? -1 : (limit - 1 - start) / step);
  } else if (step < 0) {
    if (start >= limit) raise((start - limit) / -step + 1);
    lower(start < 0 ? -1 : start / -step);
  } else if (start < 0 || start >= limit) {
    lower(-1);
  }
}

// One coordinate of a walk as a line without wrap-around: its start, read
// unsigned or signed, such that every value of the walk stays within the
// range of that reading; its 32-bit value then lies below `limit` exactly
// where the line's value lies in [0, limit). False when neither reading
// keeps the walk in range.
inline bool UnwrappedStart(std::uint32_t start, std::int64_t step, std::int64_t tail, std::uint64_t limit,
                           std::int64_t& line) {
  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  const std::int64_t end = static_cast<std::int64_t>(start) + tail * step;
  if (end >= 0 && end < kWrap) {
    line = start;
    return true;
  }
  // Read signed, values from 2^31 up are negative: below the limit for none
  // of them only while the limit is at most 2^31.
  const std::int64_t signedStart = static_cast<std::int32_t>(start);
  const std::int64_t signedEnd = signedStart + tail * step;
  if (limit <= (std::uint64_t{1} << 31) && signedEnd >= -(kWrap / 2) && signedEnd < kWrap / 2) {
    line = signedStart;
    return true;
  }
  return false;
}

// A walk of `count` pixels from source position (u, v) in steps (du, dv)
// (signed steps in 32-bit words, 18 fraction bits) whose pixels are drawn
// only where u < uLimit and v < vLimit, both taken as 32-bit values. Where
// each coordinate reads as a line without wrap-around, the drawn pixels form
// one run: this finds it, as `skip` pixels from the start and `count` pixels
// long (count 0: none), and returns true. Otherwise it returns false and
// changes nothing.
inline bool TrimWalk(std::uint32_t u, std::uint32_t v, std::uint32_t du, std::uint32_t dv, std::uint64_t uLimit,
                     std::uint64_t vLimit, std::int32_t& skip, std::int32_t& count) {
  if (count <= 0) return false;
  const auto su = static_cast<std::int64_t>(static_cast<std::int32_t>(du));
  const auto sv = static_cast<std::int64_t>(static_cast<std::int32_t>(dv));
  const std::int64_t tail = static_cast<std::int64_t>(count) - 1;
  std::int64_t uLine = 0, vLine = 0;
  if (!UnwrappedStart(u, su, tail, uLimit, uLine) || !UnwrappedStart(v, sv, tail, vLimit, vLine)) return false;
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  const auto uMax = static_cast<std::int64_t>(uLimit < kWrap ? uLimit : kWrap);
  const auto vMax = static_cast<std::int64_t>(vLimit < kWrap ? vLimit : kWrap);
  auto inside = [&](std::int64_t i) {
    const std::int64_t uu = uLine + i * su, vv = vLine + i * sv;
    return uu >= 0 && uu < uMax && vv >= 0 && vv < vMax;
  };
  // Most walks lose at most a pixel or two at either end: those are found
  // by testing, and the divisions below are needed only past them.
  std::int64_t lo = 0, hi = tail;
  for (int k = 0; k < 2 && lo <= hi && !inside(lo); ++k) ++lo;
  for (int k = 0; k < 2 && lo <= hi && !inside(hi); ++k) --hi;
  if (lo <= hi && !(inside(lo) && inside(hi))) {
    lo = 0;
    hi = tail;
    StepsInside(uLine, su, uMax, lo, hi);
    StepsInside(vLine, sv, vMax, lo, hi);
  }
  skip = lo > hi ? 0 : static_cast<std::int32_t>(lo);
  count = lo > hi ? 0 : static_cast<std::int32_t>(hi - lo + 1);
  return true;
}

}  // namespace GameLib::triangle
