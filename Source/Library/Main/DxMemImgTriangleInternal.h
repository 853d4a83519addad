// Inside the triangle rasteriser: the per-call set-up record, the row walk
// shared by every span writer, the per-pixel work of each blend mode, and the
// selectors that map each combination of settings to its writer: the
// destination format, the kind of source, the blend mode, whether a blend
// image, a tint or the transparency test is in use.
//
// Every span writer is one instantiation of WriteTexturedTriangle or
// WriteFlatTriangle; each blend mode's writers are instantiated in their own
// translation unit (DxMemImgTriangle<Mode>.cpp) so that they compile in
// parallel, and the extern template declarations below stop every other
// file from instantiating them again.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "DxMemImg.h"
#include "DxMemImgPackedSat.h"
#include "DxMemImgTriangle.h"
#include "DxMemImgTriangleVector.h"

namespace GameLib::triangle {

// One pixel in fixed point: 18 fraction bits.
constexpr std::int64_t kFixedOne = 0x40000;

// Fixed point to whole pixels, rounded down: the pixel the point lies in.
// Cut toward zero, a corner or edge left of or above the target's origin
// would land one pixel late, and the texels with it.
inline std::int64_t FixedToPixel(std::int64_t value) { return value >> 18; }
static_assert(kFixedOne == std::int64_t{1} << 18);

// Source kinds: palette (1-byte index), plain (colour only), alpha-flagged,
// and the flat colour of a triangle without source.
enum class Source { Palette, Plain, Alpha, Flat };

// One edge of an edge chain. Positions and row counts are kept in 64 bits
// so that no value of a walk can wrap, whatever the corners: for corners
// within 8,191 pixels of the origin every value equals its 32-bit form, and
// corners far beyond the target still give the edges that cross it.
struct Edge {
  bool open = false;        // its pixels belong to the neighbouring triangle of a quad
  std::int64_t x = 0;       // start x, fixed point
  std::int64_t startY = 0;  // start y, fixed point
  std::int64_t step = 0;    // x step per row, fixed point
  std::int64_t rows = 0;
  std::int64_t endX = 0;  // end x, fixed point
};

struct Chain {
  Edge first;
  Edge second;
  bool twoEdges = false;
};

// The texture plane of a triangle, exact: u at destination pixel (x, y) is
// u + ((x - x0) * uX + (y - y0) * uY) * 2^18 / det fraction units, v alike.
// x0, y0 is the reference corner and u, v its texture position in fraction
// units; the numerators are in whole texels and pixels, their signs set so
// that det is positive. A numerator is a sum of two products of 33-bit
// differences: it needs up to 66 bits.
struct TexturePlane {
  std::int64_t x0 = 0, y0 = 0;
  std::int64_t u = 0, v = 0;
  __int128 uX = 0, uY = 0, vX = 0, vY = 0;
  __int128 det = 1;
};

// The texture plane of a triangle whose corners lie between pixels, read
// exactly: one with a corner, destination or source, beyond the 32-bit
// fixed-point range (a graph 8,192 or more texels wide has no 32-bit
// texture position at all), or whose texels span so many pixels that the
// cut 32-bit steps would carry a border by a visible fraction of a pixel
// along a span. The corners are kept in sub-pixel steps (0 the centre of
// pixel 0), so each edge's weight at a pixel centre is exact in 128 bits;
// the texture point is the weights' mix of the corners' texture points,
// as the devices interpolate it.
struct FinePlane {
  std::int64_t x[3] = {}, y[3] = {};
  double u[3] = {}, v[3] = {};
  __int128 det = 1;           // the weights' sum: twice the signed area
  double tieU = 0, tieV = 0;  // texels added to each read, to settle a centre on a border
  double dudx = 0, dvdx = 0;  // per pixel along a row
};

struct Grid;

// Everything a span writer reads, prepared once per call.
struct Setup {
  Chain left;
  Chain right;

  // Texture gradients (18 fraction bits per destination pixel) and the
  // reference corner.
  std::int32_t dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
  std::int32_t xRef = 0, yRef = 0;
  std::uint32_t uRef = 0, vRef = 0;

  // The draw area clipped to the destination: left/top inclusive,
  // right/bottom exclusive.
  std::int32_t areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;

  std::uint8_t* destPixels = nullptr;
  std::intptr_t destPitch = 0;

  const std::uint8_t* srcPixels = nullptr;
  std::intptr_t srcPitch = 0;
  std::uint64_t srcWidthFixed = 0;   // width << 18
  std::uint64_t srcHeightFixed = 0;  // height << 18
  const std::uint8_t* palette = nullptr;
  std::uint32_t transparentColour = 0;

  const std::uint8_t* blendPixels = nullptr;
  std::intptr_t blendPitch = 0;
  const std::uint8_t* factors = nullptr;  // blend-graph factor per blend byte

  std::uint32_t param = 0;                     // blend parameter, 0-255
  const std::int32_t* paramRow = nullptr;      // S[p]
  const std::int32_t* signedParamRow = nullptr;  // D[p], at difference 0
  const std::int32_t* tintRow[3] = {};         // S[tB], S[tG], S[tR]

  std::uint32_t flatColour = 0;  // prepared (tinted) colour of a flat triangle
  // The corners of a flat triangle, in sub-pixel steps (see WalkCentreRows).
  std::int64_t cornerX[3] = {}, cornerY[3] = {};
  // A textured triangle whose corners lie between pixels: its pixels are
  // those whose centres cornerX and cornerY enclose (WalkCentreRows).
  bool centreRows = false;
  // Its plane: the texel read at pixel (x, y) is p[0] + p[1] x + p[2] y.
  double planeU[3] = {}, planeV[3] = {};

  bool vectorSpans = false;  // the vector span writers may draw (VecSpansUsable)
  bool trimSpans = false;    // spans are trimmed to their texels inside the source
  // A corner (destination or source) lies beyond the 32-bit fixed-point
  // range: rows passed over above the area place the edges exactly (see
  // WalkRows), and each span walks the exact texture plane (see ExactSpan).
  bool farCorner = false;
  TexturePlane plane;
  // A triangle with corners between pixels that reads its plane exactly
  // (see FinePlane and FineSpan).
  bool finePlane = false;
  FinePlane fine;
  // A grid of triangles between pixels drawn in one walk (see WalkGrid),
  // each with its own plane; the fields of one triangle above are unused.
  const Grid* grid = nullptr;
};

using Writer = void (*)(const Setup&);

// ---------------------------------------------------------------------------
// The x of an edge with `rowsLeft` of its rows still to walk, from the exact
// fraction of its run rather than its stepped sum, cut toward zero.
inline std::int64_t ExactEdgeX(const Edge& e, std::int64_t rowsLeft) {
  if (e.rows == 0) return e.x;
  const __int128 run = static_cast<__int128>(e.endX - e.x) * (e.rows - rowsLeft);
  return e.x + static_cast<std::int64_t>(run / e.rows);
}

// One axis of the exact plane along a span: the position at the span's
// pixel k is (base + k * step) / det fraction units.
struct PlaneLine {
  __int128 base;
  __int128 step;
};

inline PlaneLine LineOfPlane(const TexturePlane& p, std::int64_t origin, __int128 alongX, __int128 alongY,
                             std::int64_t x, std::int64_t y) {
  // With every corner, destination and source, in the int range the
  // numerators stay below 2^66 and det below 2^65: the terms stay below
  // 2^118.
  const __int128 offset =
      (static_cast<__int128>(x - p.x0) * alongX + static_cast<__int128>(y - p.y0) * alongY) * kFixedOne;
  return PlaneLine{static_cast<__int128>(origin) * p.det + offset, alongX * kFixedOne};
}

// floor(x) as a whole number, for |x| < 2^63: the cut toward zero set down
// by one below zero, without a library call.
inline std::int64_t FloorToInt64(double x) {
  const std::int64_t cut = static_cast<std::int64_t>(x);
  return static_cast<double>(cut) > x ? cut - 1 : cut;
}

// A quotient rounded down, for a divisor of either sign.
template <class Wide>
inline Wide FloorDivide(Wide n, Wide m) {
  return n / m - ((n % m != 0) && ((n < 0) != (m < 0)) ? 1 : 0);
}

// n = q * m + r with 0 <= r < m, for m > 0 and a quotient below 2^62: the
// quotient estimated in double precision (by `inverse`, 1 / m) and set
// right by whole steps, which a walk's set-up takes faster than a 64-bit
// division.
inline void FloorDivideByPositive(std::int64_t n, std::int64_t m, double inverse, std::int64_t& q, std::int64_t& r) {
  q = FloorToInt64(static_cast<double>(n) * inverse);
  r = n - q * m;
  while (r < 0) {
    --q;
    r += m;
  }
  while (r >= m) {
    ++q;
    r -= m;
  }
}
// The same, the estimate taken by n / m itself.
inline void FloorDivideByPositive(std::int64_t n, std::int64_t m, std::int64_t& q, std::int64_t& r) {
  FloorDivideByPositive(n, m, 1.0 / static_cast<double>(m), q, r);
}

// Quotients rounded down and up, for a positive divisor.
inline __int128 FloorDiv(__int128 n, __int128 d) { return n / d - (n % d < 0 ? 1 : 0); }
inline __int128 CeilDiv(__int128 n, __int128 d) { return n / d + (n % d > 0 ? 1 : 0); }

// Narrows the span's pixels [first, last] to those whose exact position on
// `line` lies in [0, limit) fraction units; first > last when none does.
// They form one run, the position being linear along the span.
inline void NarrowToSource(const PlaneLine& line, __int128 det, std::uint64_t limit, std::int64_t& first,
                           std::int64_t& last) {
  // 0 <= base + k * step <= limit * det - 1, all of them whole numbers.
  const __int128 low = -line.base;
  const __int128 high = static_cast<__int128>(limit) * det - 1 - line.base;
  __int128 from = first, to = last;
  if (line.step == 0) {
    if (low > 0 || high < 0) to = from - 1;
  } else if (line.step > 0) {
    from = std::max(from, CeilDiv(low, line.step));
    to = std::min(to, FloorDiv(high, line.step));
  } else {
    from = std::max(from, CeilDiv(-high, -line.step));
    to = std::min(to, FloorDiv(-low, -line.step));
  }
  if (to < from) {
    last = first - 1;
    return;
  }
  first = static_cast<std::int64_t>(from);
  last = static_cast<std::int64_t>(to);
}

// The position on `line` pixel by pixel, rounded down to a fraction unit:
// its quotient by det and the remainder, stepped without loss.
struct ExactSteps {
  __int128 q, r;          // position at the current pixel: q + r / det, 0 <= r < det
  __int128 stepQ, stepR;  // the step alike
  __int128 det;
  ExactSteps(const PlaneLine& line, __int128 d, std::int64_t k) : det(d) {
    const __int128 n = line.base + line.step * k;
    q = FloorDiv(n, d);
    r = n - q * d;
    stepQ = FloorDiv(line.step, d);
    stepR = line.step - stepQ * d;
  }
  void Next() {
    q += stepQ;
    r += stepR;
    if (r >= det) {
      r -= det;
      ++q;
    }
  }
};

// The row walk. Calls span(row, x, count) for each span that lies inside the
// area, already clipped on both sides (count >= 1).
//
// Rows above the area are passed over in one step per edge, and the walk
// stops below the area: those rows draw nothing, and a corner far off the
// target would otherwise cost a step per row it lies away. Spans are
// clipped in 64 bits before they narrow to the area's 32-bit coordinates.
template <class SpanFn>
inline void WalkRows(const Setup& s, SpanFn&& span) {
  std::int64_t leftX = s.left.first.x;
  std::int64_t leftStep = s.left.first.step;
  std::int64_t leftRows = s.left.first.rows;
  bool leftLast = !s.left.twoEdges;
  std::int64_t rightX = s.right.first.x;
  std::int64_t rightStep = s.right.first.step;
  std::int64_t rightRows = s.right.first.rows;
  bool rightLast = !s.right.twoEdges;

  std::int64_t row = FixedToPixel(s.left.first.startY);
  std::int64_t spanX = FixedToPixel(leftX);
  std::int64_t count = FixedToPixel(rightX) - spanX;

  for (;;) {
    // A chain's move to its second edge sets the row back by one at most,
    // so nothing below the row after the area's last is ever drawn.
    if (row > s.areaBottom) return;
    if (row < s.areaTop) {
      // The same rows one at a time: no chain reaches its edge's end.
      const std::int64_t skip = std::min({static_cast<std::int64_t>(s.areaTop) - row, leftRows - 1, rightRows - 1});
      if (skip > 0) {
        row += skip;
        leftRows -= skip;
        rightRows -= skip;
        if (s.farCorner) {
          // An edge from a far corner may run millions of rows, and its
          // step's cut-off fraction, summed over them, would move it by
          // pixels: its x is taken exactly at the row reached instead.
          leftX = ExactEdgeX(leftLast && s.left.twoEdges ? s.left.second : s.left.first, leftRows);
          rightX = ExactEdgeX(rightLast && s.right.twoEdges ? s.right.second : s.right.first, rightRows);
        } else {
          leftX += skip * leftStep;
          rightX += skip * rightStep;
        }
        spanX = FixedToPixel(leftX);
        count = FixedToPixel(rightX) - spanX;
      }
    }
    const std::int64_t rememberedLeft = leftX;
    std::int64_t x = spanX;
    std::int64_t n = count;
    // A span leaves out its end pixel on an open edge: the quad's other
    // triangle, which shares that edge, draws it.
    if ((leftLast && s.left.twoEdges ? s.left.second : s.left.first).open) {
      ++x;
      --n;
    }
    if ((rightLast && s.right.twoEdges ? s.right.second : s.right.first).open) --n;
    if (x < s.areaLeft) {
      n -= s.areaLeft - x;
      x = s.areaLeft;
    }
    n += 1;  // a span includes both of its end pixels
    if (row >= s.areaTop && row < s.areaBottom && x < s.areaRight && n > 0) {
      if (n > s.areaRight - x) n = s.areaRight - x;
      span(static_cast<std::int32_t>(row), static_cast<std::int32_t>(x), static_cast<std::int32_t>(n));
    }

    rightX += rightStep;
    leftX = rememberedLeft + leftStep;
    spanX = FixedToPixel(leftX);
    count = FixedToPixel(rightX) - spanX;
    ++row;
    --leftRows;
    --rightRows;

    if (leftRows <= 0) {
      if (leftLast) return;
      leftLast = true;
      leftX = s.left.second.x;
      leftStep = s.left.second.step;
      leftRows = s.left.second.rows;
      spanX = FixedToPixel(leftX);
      row = FixedToPixel(s.left.second.startY);
      count = FixedToPixel(rightX) - spanX;
    }
    if (rightRows <= 0) {
      if (rightLast) return;
      rightLast = true;
      rightX = s.right.second.x;
      rightStep = s.right.second.step;
      rightRows = s.right.second.rows;
      count = FixedToPixel(rightX) - spanX;
    }
  }
}

// The bounds one edge puts on the pixels of a row, for WalkCentreRows; the
// corners and the row's centre line `rowY` in sub-pixel steps, the pixel
// centre of column x at x * kMemImgSubPixels. With corners 2^52 steps away
// the terms need 108 bits; nearer corners take the same arithmetic in 64.
template <class Wide>
inline bool NarrowRowToEdge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t rowY,
                            std::int64_t& first, std::int64_t& last) {
  // The centre (px, rowY) lies on the inner side of the edge when
  // c - d * px > 0, or = 0 on an edge the triangle keeps: one going up (a
  // left edge) or going right along a row (a top edge).
  const Wide d = static_cast<Wide>(by - ay);
  const Wide c = static_cast<Wide>(bx - ax) * static_cast<Wide>(rowY - ay) + d * static_cast<Wide>(ax);
  const Wide least = (by < ay || (by == ay && bx > ax)) ? 0 : 1;  // the smallest c - d * px allowed
  if (d == 0) return c >= least;
  const Wide step = d * static_cast<Wide>(kMemImgSubPixels);  // d * px at column x, over x
  if (d > 0) {
    // x <= (c - least) / step
    const Wide bound = FloorDivide<Wide>(c - least, step);
    if (bound < static_cast<Wide>(last)) last = static_cast<std::int64_t>(bound);
  } else {
    // x >= (least - c) / -step
    const Wide bound = -FloorDivide<Wide>(c - least, -step);
    if (bound > static_cast<Wide>(first)) first = static_cast<std::int64_t>(bound);
  }
  return first <= last;
}

// A sloped edge's bound on the pixels of the rows it crosses, stepped from
// row to row: its numerator c grows by the same amount a row, so its
// quotient and remainder by the edge's divisor step without a division.
struct EdgeBound {
  std::int64_t q, r, m;  // floor((c - least) / m) and the rest, m = |d| * S
  std::int64_t qStep, rStep;
  // The edge from (ax, ay) to (bx, by), d = by - ay not 0, corners in
  // sub-pixel steps, at row `row`: c = (bx - ax) * (rowY - ay) + d * ax.
  void Start(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t row,
             std::int64_t least) {
    const std::int64_t S = kMemImgSubPixels, d = by - ay;
    const std::int64_t c = (bx - ax) * (row * S - ay) + d * ax;
    m = (d > 0 ? d : -d) * S;
    // One division for both quotients: each estimate is set right by steps.
    const double inverse = 1.0 / static_cast<double>(m);
    FloorDivideByPositive(c - least, m, inverse, q, r);
    FloorDivideByPositive((bx - ax) * S, m, inverse, qStep, rStep);
  }
  void Step() {
    q += qStep;
    r += rStep;
    const std::int64_t carry = r >= m ? 1 : 0;
    q += carry;
    r -= carry * m;
  }
};

// The rows whose centre lines a triangle's corners `Y` (sub-pixel steps)
// span, held to the area's rows: from `top` to `bottom`, none when top >
// bottom.
inline void CentreRowSpan(const std::int64_t Y[3], std::int32_t areaTop, std::int32_t areaBottom,
                          std::int64_t& top, std::int64_t& bottom) {
  const std::int64_t S = kMemImgSubPixels;
  top = std::max<std::int64_t>(-FloorDivide<std::int64_t>(-std::min({Y[0], Y[1], Y[2]}), S), areaTop);
  bottom = std::min<std::int64_t>(FloorDivide<std::int64_t>(std::max({Y[0], Y[1], Y[2]}), S), areaBottom - 1);
}

// Narrows the rows rowFrom to rowTo (from `top`) to those an edge of the
// clockwise triangle `X`, `Y` that runs along a row keeps: a top edge keeps
// the row through it, a bottom edge does not. False when an edge of no
// length leaves no row.
inline bool CentreRowsAlongEdges(const std::int64_t X[3], const std::int64_t Y[3], std::int64_t top,
                                 std::int64_t& rowFrom, std::int64_t& rowTo) {
  const std::int64_t S = kMemImgSubPixels;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (Y[j] != Y[i]) continue;
    // c = (bx - ax) * (rowY - ay) >= least, for rows top + k.
    const std::int64_t least = X[j] > X[i] ? 0 : 1;
    const std::int64_t c = (X[j] - X[i]) * (top * S - Y[i]);
    const std::int64_t cStep = (X[j] - X[i]) * S;
    std::int64_t q = 0, r = 0;
    if (cStep > 0) {
      FloorDivideByPositive(least - c, cStep, q, r);
      rowFrom = std::max(rowFrom, top + q + (r != 0 ? 1 : 0));
    } else if (cStep < 0) {
      FloorDivideByPositive(c - least, -cStep, q, r);
      rowTo = std::min(rowTo, top + q);
    } else if (c < least) {
      return false;
    }
  }
  return true;
}

// The row walk of a flat fill. A pixel is lit when its centre lies inside
// the triangle; a centre on a left or top edge is inside and one on a right
// or bottom edge is not, so two triangles that share an edge (a quad's
// halves) light each pixel along it once and a shape lights the same pixels
// as on the devices. The corners are in sub-pixel steps (whole ones are the
// centres of their pixels), and each row's span is found from the three
// edges exactly, so no step's rounding adds or loses a pixel at a span's
// end. Calls span(row, x, count) as WalkRows does.
template <class SpanFn>
inline void WalkCentreRows(const Setup& s, SpanFn&& span) {
  std::int64_t X[3] = {s.cornerX[0], s.cornerX[1], s.cornerX[2]};
  std::int64_t Y[3] = {s.cornerY[0], s.cornerY[1], s.cornerY[2]};
  // Corners clockwise on the screen, which puts the inside on the positive
  // side of every edge.
  const __int128 turn = static_cast<__int128>(X[1] - X[0]) * (Y[2] - Y[0]) -
                        static_cast<__int128>(Y[1] - Y[0]) * (X[2] - X[0]);
  if (turn == 0) return;
  if (turn < 0) {
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  constexpr std::int64_t kNear = std::int64_t{1} << 29;
  bool near = true;
  for (int i = 0; i < 3; ++i) near = near && X[i] > -kNear && X[i] < kNear && Y[i] > -kNear && Y[i] < kNear;
  // The rows whose centre line the corners span.
  const std::int64_t S = kMemImgSubPixels;
  std::int64_t top = 0, bottom = 0;
  CentreRowSpan(Y, s.areaTop, s.areaBottom, top, bottom);
  if (near) {
    EdgeBound lefts[3], rights[3];
    int leftCount = 0, rightCount = 0;
    std::int64_t rowFrom = top, rowTo = bottom;
    if (!CentreRowsAlongEdges(X, Y, top, rowFrom, rowTo)) return;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      const std::int64_t d = Y[j] - Y[i];
      if (d == 0) continue;
      // x <= (c - least) / (d * S) for d > 0, x >= (least - c) / (-d * S)
      // for d < 0.
      EdgeBound& e = d > 0 ? rights[rightCount++] : lefts[leftCount++];
      e.Start(X[i], Y[i], X[j], Y[j], rowFrom, d < 0 ? 0 : 1);
    }
    auto step = [](EdgeBound& e) { e.Step(); };
    for (std::int64_t row = rowFrom; row <= rowTo; ++row) {
      std::int64_t first = s.areaLeft, last = s.areaRight - 1;
      for (int i = 0; i < leftCount; ++i) {
        first = std::max(first, -lefts[i].q);
        step(lefts[i]);
      }
      for (int i = 0; i < rightCount; ++i) {
        last = std::min(last, rights[i].q);
        step(rights[i]);
      }
      if (first <= last)
        span(static_cast<std::int32_t>(row), static_cast<std::int32_t>(first),
             static_cast<std::int32_t>(last - first + 1));
    }
    return;
  }
  for (std::int64_t row = top; row <= bottom; ++row) {
    std::int64_t first = s.areaLeft, last = s.areaRight - 1;
    bool any = true;
    for (int i = 0; i < 3 && any; ++i) {
      const int j = (i + 1) % 3;
      any = NarrowRowToEdge<__int128>(X[i], Y[i], X[j], Y[j], row * S, first, last);
    }
    if (any) span(static_cast<std::int32_t>(row), static_cast<std::int32_t>(first),
                  static_cast<std::int32_t>(last - first + 1));
  }
}

// The stepped plane of a triangle between pixels, as its spans read it:
// the texel under the centre of pixel (x, y) is u[0] + u[1] x + u[2] y
// (v alike), in texels; along a span it steps by dudx and dvdx fraction
// units a pixel.
struct CentrePlane {
  double u[3], v[3];
  std::int32_t dudx, dvdx;
};

// A grid of triangles between pixels (a quad's cells) whose neighbours
// share their edges: each band of triangles is walked row by row once,
// each edge's bound on a row found once for the triangles on its two
// sides. A triangle on one side of an edge keeps the pixels the one on the
// other side leaves, by the centre rule WalkCentreRows follows, so every
// triangle gets the pixels it gets drawn alone.
constexpr int kGridBandEdges = 32;

// Two bounds past a band's edges: a side of a triangle with one edge on it
// takes the other from these, which leave every pixel of the row.
constexpr std::uint8_t kGridNoLeft = kGridBandEdges, kGridNoRight = kGridBandEdges + 1;

struct GridTriangle {
  const CentrePlane* plane;  // the plane its runs read
  // Its rows, held to the area, and its band's edges that bound its pixels
  // on a row: from a left edge's bound + 1 on, up to a right edge's bound
  // (a triangle has at most two edges on a side; kGridNoLeft and
  // kGridNoRight fill the rest).
  std::int64_t rowFrom, rowTo;
  std::uint8_t lefts[2], rights[2];
};

struct GridBand {
  // Its triangles that hold a row, in their order.
  const GridTriangle* triangles = nullptr;
  int count = 0;
  std::int64_t rowFrom = 0, rowTo = -1;  // the rows of its triangles
  // Its sloped edges, each from its upper end (ax, ay) to its lower (bx,
  // by), in sub-pixel steps; an edge's bound on a row is the last pixel
  // whose centre lies left of it (a centre on it lies right).
  int edgeCount = 0;
  std::int64_t ax[kGridBandEdges], ay[kGridBandEdges], bx[kGridBandEdges], by[kGridBandEdges];
};

struct Grid {
  const GridBand* bands = nullptr;
  int count = 0;
  // Where every value of the walk fits 32 bits and the processor has AVX2:
  // each band's triangles side by side (GridLanes), a row's runs all found
  // in one vector pass, lane t of band b reading planes[b][t]; null
  // otherwise.
  GridLanes* lanes = nullptr;
  const CentrePlane* const (*lanePlanes)[GridLanes::kLanes] = nullptr;
  // The drawn runs' texel positions stay within 31 bits and a sign, and
  // the source's within 31 bits: a row's runs may go to DrawVecGridRow32.
  bool vectorRows = false;
};

// The texel position, in fraction units, that a stepped plane's span reads
// at its first pixel (x, row): the value cut to 32 bits, taken signed.
inline std::int64_t CentrePlanePoint(const double p[3], std::int32_t x, std::int32_t row) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(FloorToInt64((p[0] + p[1] * x + p[2] * row) * 262144.0)));
}

// The walk of a grid: calls span(plane, row, x, count, u, v) for each run
// of a triangle's pixels on a row, u and v its first pixel's texel
// position (CentrePlanePoint), band after band and in each row triangle
// after triangle, so that where triangles overlap (a folded grid) each
// pixel is drawn in the order the triangles would be drawn one by one. A
// row's runs are all found before the first is drawn: their bounds and
// positions do not wait on each other's pixels.
template <class SpanFn>
[[gnu::always_inline]] inline void WalkGrid(const Setup& s, const Grid& g, SpanFn&& span) {
  struct Run {
    const CentrePlane* plane;
    std::int64_t first, last;
  };
  std::int64_t bound[kGridBandEdges + 2];
  bound[kGridNoLeft] = std::int64_t{-1} << 62;
  bound[kGridNoRight] = std::int64_t{1} << 62;
  const std::int64_t areaFirst = s.areaLeft, areaLast = s.areaRight - 1;
  for (int b = 0; b < g.count; ++b) {
    const GridBand& band = g.bands[b];
    EdgeBound edges[kGridBandEdges];
    for (int e = 0; e < band.edgeCount; ++e)
      edges[e].Start(band.ax[e], band.ay[e], band.bx[e], band.by[e], band.rowFrom, 1);
    for (std::int64_t row = band.rowFrom; row <= band.rowTo; ++row) {
      for (int e = 0; e < band.edgeCount; ++e) {
        bound[e] = edges[e].q;
        edges[e].Step();
      }
      Run runs[2 * (kMemImgGridMaxSide - 1)];
      int count = 0;
      for (int t = 0; t < band.count; ++t) {
        const GridTriangle& tri = band.triangles[t];
        const std::int64_t first =
            std::max(areaFirst, std::max(bound[tri.lefts[0]], bound[tri.lefts[1]]) + 1);
        const std::int64_t last = std::min(areaLast, std::min(bound[tri.rights[0]], bound[tri.rights[1]]));
        runs[count] = Run{tri.plane, first, last};
        count += (row >= tri.rowFrom && row <= tri.rowTo && first <= last) ? 1 : 0;
      }
      const auto y = static_cast<std::int32_t>(row);
      std::int64_t u[2 * (kMemImgGridMaxSide - 1)], v[2 * (kMemImgGridMaxSide - 1)];
      for (int k = 0; k < count; ++k) {
        const auto x = static_cast<std::int32_t>(runs[k].first);
        u[k] = CentrePlanePoint(runs[k].plane->u, x, y);
        v[k] = CentrePlanePoint(runs[k].plane->v, x, y);
      }
      for (int k = 0; k < count; ++k)
        span(*runs[k].plane, y, static_cast<std::int32_t>(runs[k].first),
             static_cast<std::int32_t>(runs[k].last - runs[k].first + 1), u[k], v[k]);
    }
  }
}

// ---------------------------------------------------------------------------
// Channel access. Channel 0 is blue, 1 green, 2 red: bytes of a 32-bit pixel
// or fields of an R5G6B5 word.
template <int Bits>
struct Channels;

template <>
struct Channels<32> {
  static constexpr int kShift[3] = {0, 8, 16};
  static constexpr std::uint32_t kMax[3] = {255, 255, 255};
  static constexpr int kProductShift[3] = {8, 8, 8};  // c * d >> this stays in range
};

template <>
struct Channels<16> {
  static constexpr int kShift[3] = {0, 5, 11};
  static constexpr std::uint32_t kMax[3] = {31, 63, 31};
  static constexpr int kProductShift[3] = {5, 6, 5};
};

template <int Bits>
inline std::uint32_t Channel(std::uint32_t word, int i) {
  return (word >> Channels<Bits>::kShift[i]) & Channels<Bits>::kMax[i];
}

// d + floor((x - d) * w / 2^k). The dividend d * 2^k + (x - d) * w lies in
// [0, 2^32) whenever w < 2^k and d, x fit 8 bits, so unsigned wrap-around
// arithmetic gives it exactly.
inline std::uint32_t Lerp(std::uint32_t d, std::uint32_t x, std::uint32_t w, int k) {
  return ((d << k) + (x - d) * w) >> k;
}

// Saturating add and subtract of whole pixel words, each channel on its own.
inline std::uint32_t PackedAdd32(std::uint32_t dst, std::uint32_t add) { return packedsat::Add32(dst, add); }
inline std::uint32_t PackedAdd16(std::uint32_t dst, std::uint32_t add) { return packedsat::Add16(dst, add); }
inline std::uint32_t PackedSub32(std::uint32_t dst, std::uint32_t sub) { return packedsat::Sub32(dst, sub); }
inline std::uint32_t PackedSub16(std::uint32_t dst, std::uint32_t sub) { return packedsat::Sub16(dst, sub); }

// ---------------------------------------------------------------------------
// Per-pixel work of one combination.
//   Bits   32 or 16 (destination and source format)
//   Kind   source kind
//   Mode   the blend mode (0-4, 10, 11)
//   Blend  a blend image is given
//   Tint   the tint is on
//   Trans  the transparency test is on
template <int Bits, Source Kind, int Mode, bool Blend, bool Tint, bool Trans>
struct Pixel {
  static constexpr std::intptr_t kTexelBytes =
      Kind == Source::Palette ? 1 : ((Kind == Source::Alpha || Bits == 32) ? 4 : 2);
  static constexpr std::intptr_t kDestBytes = Bits == 32 ? 4 : 2;

  static std::uint32_t Tinted(const Setup& s, int i, std::uint32_t v) {
    if constexpr (Tint) {
      return static_cast<std::uint32_t>(s.tintRow[i][v]);
    } else {
      (void)s;
      (void)i;
      return v;
    }
  }

  static void StoreChannels(std::uint8_t* dst, const std::uint32_t (&out)[3]) {
    if constexpr (Bits == 32) {
      // Colour bytes only, one by one; byte 3 keeps its value.
      dst[0] = static_cast<std::uint8_t>(out[0]);
      dst[1] = static_cast<std::uint8_t>(out[1]);
      dst[2] = static_cast<std::uint8_t>(out[2]);
    } else {
      MemImg_Store16(dst, (out[2] << 11) | (out[1] << 5) | out[0]);
    }
  }

  static void Apply(const Setup& s, std::uint8_t* dst, const std::uint8_t* texel, const std::uint8_t* blendByte) {
    // Texel fetch and transparency.
    std::uint32_t colour = 0;
    std::uint32_t alpha = 0;
    bool weighAlpha = false;
    if constexpr (Kind == Source::Palette) {
      const std::uint32_t index = texel[0];
      if (Trans && index == s.transparentColour) return;
      colour = Bits == 32 ? MemImg_Load32(s.palette + index * 4) : MemImg_Load16(s.palette + index * 2);
    } else if constexpr (Kind == Source::Plain) {
      colour = Bits == 32 ? MemImg_Load32(texel) : MemImg_Load16(texel);
      if (Trans && (Bits == 32 ? colour & MEMIMG_KEY_BITS_32 : colour) == s.transparentColour) return;
    } else if constexpr (Kind == Source::Alpha) {
      const std::uint32_t raw = MemImg_Load32(texel);
      if constexpr (Bits == 32) {
        colour = raw;
        alpha = raw >> 24;
      } else {
        colour = raw & 0xFFFFu;
        alpha = (raw >> 16) & 0xFFu;
      }
      if constexpr (Trans) {
        // Alpha 0 is a skipped pixel except in the weighted multiply, where
        // it weighs like any other alpha; alpha 255 takes the opaque form,
        // without the alpha weight.
        if (alpha == 0 && Mode != MEMIMG_BLEND_MULA) return;
        weighAlpha = alpha != 255;
      } else {
        weighAlpha = true;
      }
    } else {
      (void)texel;
      colour = s.flatColour;
    }
    std::uint32_t factor = 0;
    if constexpr (Blend) factor = s.factors[*blendByte];
    else (void)blendByte;

    const std::uint32_t d = Bits == 32 ? MemImg_Load32(dst) : MemImg_Load16(dst);
    const std::uint32_t p = s.param;

    if constexpr (Mode == MEMIMG_BLEND_COPY) {
      if (!Tint && !Blend && !weighAlpha) {
        // The whole source pixel in one write (byte 3 included).
        if constexpr (Bits == 32) MemImg_Store32(dst, colour);
        else MemImg_Store16(dst, colour);
        return;
      }
      std::uint32_t out[3];
      #pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t x = Tinted(s, i, Channel<Bits>(colour, i));
        const std::uint32_t dc = Channel<Bits>(d, i);
        if (!Blend && !weighAlpha) out[i] = x;
        else if (!Blend) out[i] = Lerp(dc, x, alpha, 8);
        else if (!weighAlpha) out[i] = Lerp(dc, x, factor, 8);
        else out[i] = Lerp(dc, x, factor * alpha, 16);
      }
      StoreChannels(dst, out);
    } else if constexpr (Mode == MEMIMG_BLEND_ALPHA || Mode == MEMIMG_BLEND_INVSRC || Mode == MEMIMG_BLEND_MULA) {
      // Interpolation toward a target: the tinted source (1), the tinted
      // inverted source (10), or the product of source and destination (11).
      std::uint32_t weight = p;
      int shift = 8;
      if constexpr (Blend) {
        weight *= factor;
        shift += 8;
      }
      if (weighAlpha) {
        weight *= alpha;
        shift += 8;
      }
      std::uint32_t out[3];
      #pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t dc = Channel<Bits>(d, i);
        std::uint32_t target;
        if constexpr (Mode == MEMIMG_BLEND_ALPHA) {
          target = Tinted(s, i, Channel<Bits>(colour, i));
        } else if constexpr (Mode == MEMIMG_BLEND_INVSRC) {
          target = Tinted(s, i, Channels<Bits>::kMax[i] - Channel<Bits>(colour, i));
        } else {
          target = (Tinted(s, i, Channel<Bits>(colour, i)) * dc) >> Channels<Bits>::kProductShift[i];
        }
        if (Bits == 16 && !Blend && !weighAlpha) {
          // 16-bit with the parameter alone: the signed scale row, which
          // truncates toward the destination.
          out[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(dc) +
                                              s.signedParamRow[static_cast<std::int32_t>(target) -
                                                               static_cast<std::int32_t>(dc)]);
        } else {
          out[i] = Lerp(dc, target, weight, shift);
        }
      }
      if constexpr (Mode == MEMIMG_BLEND_MULA && Bits == 16 && Kind == Source::Alpha && !Blend && !Tint) {
        // Where alpha takes part, this writer keeps five extra fraction bits
        // for the green field and works on it in place.
        if (weighAlpha) {
          const std::int32_t g = static_cast<std::int32_t>(d & 0x07E0u);
          const std::int32_t mg = static_cast<std::int32_t>(((colour & 0x07E0u) * static_cast<std::uint32_t>(g)) >> 11);
          const std::int32_t w = static_cast<std::int32_t>(p * alpha);
          out[1] = static_cast<std::uint32_t>((g + (((mg - g) * w) >> 16)) & 0x07E0) >> 5;
        }
      }
      StoreChannels(dst, out);
    } else if constexpr (Mode == MEMIMG_BLEND_MUL) {
      std::uint32_t out[3];
      #pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        std::uint32_t product = Tinted(s, i, Channel<Bits>(colour, i)) * Channel<Bits>(d, i);
        int shift = Channels<Bits>::kProductShift[i];
        if constexpr (Blend) {
          product *= factor;
          shift += 8;
        }
        out[i] = product >> shift;
        // The alpha moves the destination toward the product.
        if (weighAlpha) {
          const std::uint32_t was = Channel<Bits>(d, i);
          out[i] = ((was << 8) + (out[i] - was) * alpha) >> 8;
        }
      }
      StoreChannels(dst, out);
    } else if constexpr (Mode == MEMIMG_BLEND_ADD || Mode == MEMIMG_BLEND_SUB) {
      // Scaled source colour, then one packed operation on the whole pixel.
      std::uint32_t q[3];
      #pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t sc = Channel<Bits>(colour, i);
        if constexpr (Bits == 32) {
          const std::uint32_t c = Tinted(s, i, sc);
          if (!Blend && !weighAlpha) q[i] = static_cast<std::uint32_t>(s.paramRow[c]);
          else if (!Blend) q[i] = (c * alpha * p) >> 16;
          else if (!weighAlpha) q[i] = (c * factor * p) >> 16;
          else q[i] = (c * alpha * factor * p) >> 24;
        } else {
          std::uint32_t y;
          if (!Blend && !weighAlpha) y = Tinted(s, i, sc);
          else if (!Blend) y = Tinted(s, i, (sc * alpha) >> 8);  // alpha before the tint here
          else if (!weighAlpha) y = (Tinted(s, i, sc) * factor) >> 8;
          else y = (Tinted(s, i, sc) * factor * alpha) >> 16;
          q[i] = static_cast<std::uint32_t>(s.paramRow[y]);
        }
      }
      if constexpr (Bits == 32) {
        const std::uint32_t word = q[0] | (q[1] << 8) | (q[2] << 16);
        MemImg_Store32(dst, Mode == MEMIMG_BLEND_ADD ? PackedAdd32(d, word) : PackedSub32(d, word));
      } else {
        const std::uint32_t word = ((q[2] << 11) + (q[1] << 5) + q[0]) & 0xFFFFu;
        MemImg_Store16(dst, Mode == MEMIMG_BLEND_ADD ? PackedAdd16(d, word) : PackedSub16(d, word));
      }
    }
  }
};

// The source of `s` as a row of a grid's runs reads it, with no line yet:
// its pixels, its last texel positions in fraction units, the key and the
// parameter.
inline VecGridRow GridRowSource(const Setup& s) {
  return VecGridRow{nullptr,
                    s.srcPixels,
                    s.srcPitch,
                    static_cast<std::int32_t>(s.srcWidthFixed - 1),
                    static_cast<std::int32_t>(s.srcHeightFixed - 1),
                    s.transparentColour,
                    s.param};
}

// ---------------------------------------------------------------------------
// Span writers.

// The vector span writer of a combination, if it has one: 32-bit copy from
// plain and alpha sources, 32-bit alpha blend from both, add and subtract
// from plain sources, and the 16-bit plain copy along source lines; never
// with tint or blend image.
struct VectorOpChoice {
  bool has;
  VecOp op;
};

constexpr VectorOpChoice VectorOpFor(int bits, Source kind, int mode, bool blend, bool tint, bool trans) {
  if (blend || tint) return {false, VecOp::Copy};
  if (bits == 32) {
    if (mode == MEMIMG_BLEND_COPY && kind == Source::Plain) return {true, trans ? VecOp::CopyKeyed : VecOp::Copy};
    if (mode == MEMIMG_BLEND_COPY && kind == Source::Alpha) return {true, trans ? VecOp::AlphaKeyed : VecOp::AlphaMix};
    if (mode == MEMIMG_BLEND_ALPHA && kind == Source::Plain) return {true, trans ? VecOp::WeighKeyed : VecOp::Weigh};
    if (mode == MEMIMG_BLEND_ALPHA && kind == Source::Alpha)
      return {true, trans ? VecOp::AlphaWeighKeyed : VecOp::AlphaWeigh};
    if (mode == MEMIMG_BLEND_ADD && kind == Source::Plain) return {true, trans ? VecOp::AddKeyed : VecOp::Add};
    if (mode == MEMIMG_BLEND_SUB && kind == Source::Plain) return {true, trans ? VecOp::SubKeyed : VecOp::Sub};
  } else {
    if (mode == MEMIMG_BLEND_COPY && kind == Source::Plain && !trans) return {true, VecOp::Copy};
  }
  return {false, VecOp::Copy};
}

// A span of a triangle with a far corner. Cut to whole fraction units, a
// gradient misses by up to a unit a pixel: summed from a corner millions of
// pixels off that moves the texture by texels, and even across the span it
// moves a texel border of a graph spread over thousands of pixels by
// several, or carries the pixels along a side of the source outside it.
// Such spans are narrowed to the pixels whose texel on the exact plane lies
// inside the source and walk that plane exactly.
template <class Op, bool Blend>
void ExactSpan(const Setup& s, std::int32_t row, std::int32_t x, std::int32_t count) {
  const TexturePlane& p = s.plane;
  const PlaneLine uLine = LineOfPlane(p, p.u, p.uX, p.uY, x, row);
  const PlaneLine vLine = LineOfPlane(p, p.v, p.vX, p.vY, x, row);
  std::int64_t first = 0, last = static_cast<std::int64_t>(count) - 1;
  // Where the pixels come from the corners between pixels, every one of
  // them is drawn: one by the edge that the whole corners' plane puts a
  // hair outside the source reads the source's edge texel, as the stepped
  // walk does, instead of leaving a hole.
  if (!s.centreRows) {
    NarrowToSource(uLine, p.det, s.srcWidthFixed, first, last);
    NarrowToSource(vLine, p.det, s.srcHeightFixed, first, last);
  }
  if (last < first) return;
  ExactSteps u(uLine, p.det, first), v(vLine, p.det, first);
  std::uint8_t* dst = s.destPixels + static_cast<std::intptr_t>(row) * s.destPitch +
                      static_cast<std::intptr_t>(x + first) * Op::kDestBytes;
  const std::int64_t lastColumn = static_cast<std::int64_t>(s.srcWidthFixed >> 18) - 1;
  const std::int64_t lastRow = static_cast<std::int64_t>(s.srcHeightFixed >> 18) - 1;
  for (std::int64_t k = first; k <= last; ++k, dst += Op::kDestBytes, u.Next(), v.Next()) {
    const std::intptr_t column = static_cast<std::intptr_t>(std::clamp<__int128>(u.q >> 18, 0, lastColumn));
    const std::intptr_t texelRow = static_cast<std::intptr_t>(std::clamp<__int128>(v.q >> 18, 0, lastRow));
    const std::uint8_t* blendByte = nullptr;
    if constexpr (Blend) blendByte = s.blendPixels + texelRow * s.blendPitch + column;
    Op::Apply(s, dst, s.srcPixels + texelRow * s.srcPitch + column * Op::kTexelBytes, blendByte);
  }
}

// The texture point of FinePlane `p` at the centre of pixel (x, y), in
// texels, its ties settled.
inline void FinePoint(const FinePlane& p, std::int64_t x, std::int64_t y, double& u, double& v) {
  const std::int64_t px = x * kMemImgSubPixels, py = y * kMemImgSubPixels;
  double mixU = 0, mixV = 0;
  for (int e = 0; e < 3; ++e) {
    const int a = (e + 1) % 3, b = (e + 2) % 3;
    const __int128 w =
        static_cast<__int128>(p.x[b] - p.x[a]) * (py - p.y[a]) - static_cast<__int128>(p.y[b] - p.y[a]) * (px - p.x[a]);
    const double weight = static_cast<double>(w) / static_cast<double>(p.det);
    mixU += weight * p.u[e];
    mixV += weight * p.v[e];
  }
  u = mixU + p.tieU;
  v = mixV + p.tieV;
}

// A span of a triangle with a FinePlane: its pixels are those the fine
// corners enclose, each reads the texel under its centre on the exact
// plane, held to the source's edge texels as the stepped walk holds them.
template <class Op, bool Blend>
void FineSpan(const Setup& s, std::int32_t row, std::int32_t x, std::int32_t count) {
  double u0 = 0, v0 = 0;
  FinePoint(s.fine, x, row, u0, v0);
  std::uint8_t* dst =
      s.destPixels + static_cast<std::intptr_t>(row) * s.destPitch + static_cast<std::intptr_t>(x) * Op::kDestBytes;
  const double lastColumn = static_cast<double>(s.srcWidthFixed >> 18) - 1;
  const double lastRow = static_cast<double>(s.srcHeightFixed >> 18) - 1;
  // The texel a point lies in, held to the source; a point that is no
  // number takes the first.
  const auto texel = [](double t, double last) {
    const double whole = std::floor(t);
    return static_cast<std::intptr_t>(whole >= last ? last : (whole > 0 ? whole : 0.0));
  };
  for (std::int32_t k = 0; k < count; ++k, dst += Op::kDestBytes) {
    const std::intptr_t column = texel(u0 + k * s.fine.dudx, lastColumn);
    const std::intptr_t texelRow = texel(v0 + k * s.fine.dvdx, lastRow);
    const std::uint8_t* blendByte = nullptr;
    if constexpr (Blend) blendByte = s.blendPixels + texelRow * s.blendPitch + column;
    Op::Apply(s, dst, s.srcPixels + texelRow * s.srcPitch + column * Op::kTexelBytes, blendByte);
  }
}

template <int Bits, Source Kind, int Mode, bool Blend, bool Tint, bool Trans>
void WriteTexturedTriangle(const Setup& s) {
  using Op = Pixel<Bits, Kind, Mode, Blend, Tint, Trans>;
  // The pixels of a span from dst on whose every texel lies inside the
  // source, u and v at its first; du and dv are the steps a pixel along the
  // span.
  auto insideSpan = [&s](std::uint8_t* dst, std::uint32_t u, std::uint32_t v, std::int32_t count, std::uint32_t du,
                     std::uint32_t dv) __attribute__((always_inline)) {
    if constexpr (constexpr auto op = VectorOpFor(Bits, Kind, Mode, Blend, Tint, Trans); op.has) {
      if (s.vectorSpans) {
        if constexpr (Bits == 32) {
          // Eight pixels a step; the last few, which the vector writer
          // would take through masked gathers and stores that cost more
          // than the pixels on some processors, go the scalar way below
          // with the same bytes.
          const std::int32_t whole = count & ~7;
          if (whole > 0) {
            DrawVecSpan32(op.op, VecSpan{dst, s.srcPixels, s.srcPitch, u, v, du, dv, whole, s.transparentColour,
                                         s.param});
            count -= whole;
            if (count == 0) return;
            dst += static_cast<std::intptr_t>(whole) * Op::kDestBytes;
            u += static_cast<std::uint32_t>(whole) * du;
            v += static_cast<std::uint32_t>(whole) * dv;
          }
        } else if (du == 1u << 18 && dv == 0) {
          // A 16-bit copy along one source line, one texel per pixel.
          std::memcpy(dst, s.srcPixels + static_cast<std::intptr_t>(v >> 18) * s.srcPitch +
                               static_cast<std::intptr_t>(u >> 18) * 2,
                      static_cast<std::size_t>(count) * 2);
          return;
        }
      }
    }
    if constexpr (Mode == MEMIMG_BLEND_COPY && Kind == Source::Plain && !Blend && !Tint && !Trans) {
      // A plain copy along one source line: whole pixels from that line,
      // in the same order as the general loop.
      if (dv == 0) {
        const std::uint8_t* line = s.srcPixels + static_cast<std::intptr_t>(v >> 18) * s.srcPitch;
        for (; count > 0; --count, dst += Op::kDestBytes, u += du) {
          const std::uint8_t* texel = line + static_cast<std::intptr_t>(u >> 18) * Op::kTexelBytes;
          if constexpr (Bits == 32)
            MemImg_Store32(dst, MemImg_Load32(texel));
          else
            MemImg_Store16(dst, MemImg_Load16(texel));
        }
        return;
      }
    }
    for (; count > 0; --count, dst += Op::kDestBytes, u += du, v += dv) {
      const std::intptr_t column = static_cast<std::intptr_t>(u >> 18);
      const std::intptr_t texelRow = static_cast<std::intptr_t>(v >> 18);
      const std::uint8_t* blendByte = nullptr;
      if constexpr (Blend) blendByte = s.blendPixels + texelRow * s.blendPitch + column;
      Op::Apply(s, dst, s.srcPixels + texelRow * s.srcPitch + column * Op::kTexelBytes, blendByte);
    }
  };
  // The pixels of a span from dst on, u and v at its first: every pixel
  // whose texel lies outside the source is passed over.
  // `within`: every pixel's texel is known to lie inside the source.
  auto run = [&s, &insideSpan](std::uint8_t* dst, std::uint32_t u, std::uint32_t v, std::int32_t count, std::uint32_t du,
                           std::uint32_t dv, bool within) {
    // The per-pixel test skips every pixel whose texel lies outside the
    // source; where these form the span's ends, the span is trimmed to the
    // rest (TrimWalk), the skipped pixels left as they are.
    std::int32_t skip = 0;
    if (!within && s.trimSpans && TrimWalk(u, v, du, dv, s.srcWidthFixed, s.srcHeightFixed, skip, count)) {
      if (count == 0) return;
      dst += static_cast<std::intptr_t>(skip) * Op::kDestBytes;
      u += static_cast<std::uint32_t>(skip) * du;
      v += static_cast<std::uint32_t>(skip) * dv;
    }
    // u and v are linear along the span: when both ends lie inside the
    // source (taken without the 32-bit wrap), every pixel between does, and
    // the span runs without the per-pixel test.
    const std::int64_t last = static_cast<std::int64_t>(count) - 1;
    const std::int64_t uEnd = static_cast<std::int64_t>(u) + last * static_cast<std::int32_t>(du);
    const std::int64_t vEnd = static_cast<std::int64_t>(v) + last * static_cast<std::int32_t>(dv);
    if (count > 0 && u < s.srcWidthFixed && v < s.srcHeightFixed && uEnd >= 0 &&
        static_cast<std::uint64_t>(uEnd) < s.srcWidthFixed && vEnd >= 0 &&
        static_cast<std::uint64_t>(vEnd) < s.srcHeightFixed) {
      insideSpan(dst, u, v, count, du, dv);
      return;
    }
    for (; count > 0; --count, dst += Op::kDestBytes, u += du, v += dv) {
      // Negative coordinates are large unsigned values and fail too.
      if (u >= s.srcWidthFixed || v >= s.srcHeightFixed) continue;
      const std::intptr_t column = static_cast<std::intptr_t>(u >> 18);
      const std::intptr_t texelRow = static_cast<std::intptr_t>(v >> 18);
      const std::uint8_t* texel = s.srcPixels + texelRow * s.srcPitch + column * Op::kTexelBytes;
      const std::uint8_t* blendByte = nullptr;
      if constexpr (Blend) blendByte = s.blendPixels + texelRow * s.blendPitch + column;
      Op::Apply(s, dst, texel, blendByte);
    }
  };
  // A span between pixels: it starts on its triangle's plane itself.
  // Summed from the reference corner, the cut steps would carry a border
  // of a sliver of a cell thousands of pixels long by pixels along its
  // rows.
  auto centreSpan = [&s, &run](const CentrePlane& plane, std::int32_t row, std::int32_t x, std::int32_t count) {
    const auto fixed = [](const double* p, std::int32_t px, std::int32_t py) {
      return static_cast<std::uint32_t>(FloorToInt64((p[0] + p[1] * px + p[2] * py) * 262144.0));
    };
    const std::uint32_t u = fixed(plane.u, x, row);
    const std::uint32_t v = fixed(plane.v, x, row);
    std::uint8_t* dst =
        s.destPixels + static_cast<std::intptr_t>(row) * s.destPitch + static_cast<std::intptr_t>(x) * Op::kDestBytes;
    // The fine corners decide the pixels; a pixel by the triangle's edge
    // whose cut steps carry its read a unit past the source reads the
    // source's edge texel instead of leaving a hole between two quads.
    // Such pixels lie at the span's ends (u and v are linear along it):
    // they are read clamped, and the pixels between go the usual way.
    const std::int64_t du = plane.dudx, dv = plane.dvdx;
    const std::int64_t n = static_cast<std::int64_t>(count) - 1;
    const std::int64_t u0 = static_cast<std::int32_t>(u), v0 = static_cast<std::int32_t>(v);
    const std::int64_t u1 = u0 + n * du, v1 = v0 + n * dv;
    const std::int64_t uMax = static_cast<std::int64_t>(s.srcWidthFixed) - 1;
    const std::int64_t vMax = static_cast<std::int64_t>(s.srcHeightFixed) - 1;
    const std::uint32_t stepU = static_cast<std::uint32_t>(plane.dudx), stepV = static_cast<std::uint32_t>(plane.dvdx);
    if (std::min(u0, u1) < 0 || std::max(u0, u1) > uMax || std::min(v0, v1) < 0 || std::max(v0, v1) > vMax) {
      auto clamped = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t k = from; k <= to; ++k) {
          const std::intptr_t column =
              static_cast<std::intptr_t>(std::clamp<std::int64_t>(u0 + k * du, 0, uMax) >> 18);
          const std::intptr_t texelRow =
              static_cast<std::intptr_t>(std::clamp<std::int64_t>(v0 + k * dv, 0, vMax) >> 18);
          const std::uint8_t* blendByte = nullptr;
          if constexpr (Blend) blendByte = s.blendPixels + texelRow * s.blendPitch + column;
          Op::Apply(s, dst + static_cast<std::intptr_t>(k) * Op::kDestBytes,
                    s.srcPixels + texelRow * s.srcPitch + column * Op::kTexelBytes, blendByte);
        }
      };
      // Few pixels lie outside, each at an end: they are counted off
      // from both ends.
      auto inside = [&](std::int64_t k) {
        const std::int64_t uk = u0 + k * du, vk = v0 + k * dv;
        return uk >= 0 && uk <= uMax && vk >= 0 && vk <= vMax;
      };
      std::int64_t lo = 0, hi = n;
      while (lo <= n && !inside(lo)) ++lo;
      while (hi >= lo && !inside(hi)) --hi;
      if (hi < lo) {
        clamped(0, n);
        return;
      }
      clamped(0, lo - 1);
      run(dst + static_cast<std::intptr_t>(lo) * Op::kDestBytes, static_cast<std::uint32_t>(u0 + lo * du),
          static_cast<std::uint32_t>(v0 + lo * dv), static_cast<std::int32_t>(hi - lo + 1), stepU, stepV, true);
      clamped(hi + 1, n);
      return;
    }
    run(dst, u, v, count, stepU, stepV, true);
  };
  auto spanOf = [&s, &run](std::int32_t row, std::int32_t x, std::int32_t count) {
    if (s.finePlane) {
      FineSpan<Op, Blend>(s, row, x, count);
      return;
    }
    if (s.farCorner) {
      ExactSpan<Op, Blend>(s, row, x, count);
      return;
    }
    // u and v recomputed for the clipped start of each span (32-bit, wrapping).
    // The sums wrap as 32-bit values do, so where the true u and v fit
    // (every pixel inside the triangle) they come out exact, however far
    // the reference corner lies.
    const std::uint32_t dx = static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(s.xRef);
    const std::uint32_t dy = static_cast<std::uint32_t>(row) - static_cast<std::uint32_t>(s.yRef);
    const std::uint32_t u = dx * static_cast<std::uint32_t>(s.dudx) + dy * static_cast<std::uint32_t>(s.dudy) + s.uRef;
    const std::uint32_t v = dx * static_cast<std::uint32_t>(s.dvdx) + dy * static_cast<std::uint32_t>(s.dvdy) + s.vRef;
    std::uint8_t* dst =
        s.destPixels + static_cast<std::intptr_t>(row) * s.destPitch + static_cast<std::intptr_t>(x) * Op::kDestBytes;
    run(dst, u, v, count, static_cast<std::uint32_t>(s.dudx), static_cast<std::uint32_t>(s.dvdx), false);
  };
  if (s.grid != nullptr) {
    // A grid's spans are a few pixels each: the common span, every texel
    // inside the source, is drawn in the walk itself.
    auto gridSpan = [&](const CentrePlane& plane, std::int32_t row, std::int32_t x, std::int32_t count, std::int64_t u0,
                 std::int64_t v0) __attribute__((always_inline)) {
               const std::int64_t n = static_cast<std::int64_t>(count) - 1;
               const std::int64_t u1 = u0 + n * plane.dudx, v1 = v0 + n * plane.dvdx;
               if (std::min(u0, u1) < 0 || std::max(u0, u1) >= static_cast<std::int64_t>(s.srcWidthFixed) ||
                   std::min(v0, v1) < 0 || std::max(v0, v1) >= static_cast<std::int64_t>(s.srcHeightFixed)) {
                 centreSpan(plane, row, x, count);
                 return;
               }
               insideSpan(s.destPixels + static_cast<std::intptr_t>(row) * s.destPitch +
                              static_cast<std::intptr_t>(x) * Op::kDestBytes,
                          static_cast<std::uint32_t>(u0), static_cast<std::uint32_t>(v0), count,
                          static_cast<std::uint32_t>(plane.dudx), static_cast<std::uint32_t>(plane.dvdx));
             };
    const Grid& g = *s.grid;
    if (g.lanes == nullptr) {
      WalkGrid(s, g, gridSpan);
      return;
    }
    // Each band's rows, all of a row's runs found in one pass; where a
    // vector writer takes the draw, the row's runs go to it together, each
    // pixel read clamped to the source as centreSpan reads it.
    constexpr auto vectorOp = VectorOpFor(Bits, Kind, Mode, Blend, Tint, Trans);
    const bool vectorRows = Bits == 32 && vectorOp.has && s.vectorSpans && g.vectorRows;
    VecGridRow line = GridRowSource(s);
    GridRowRuns runs;
    for (int b = 0; b < g.count; ++b) {
      const GridBand& band = g.bands[b];
      GridLanes& lanes = g.lanes[b];
      for (std::int64_t row = band.rowFrom; row <= band.rowTo; ++row) {
        const auto y = static_cast<std::int32_t>(row);
        const std::uint32_t drawn = GridLanesRow(lanes, y, s.areaLeft, s.areaRight - 1, runs);
        if (drawn == 0) continue;
        if (vectorRows) {
          line.dst = s.destPixels + static_cast<std::intptr_t>(y) * s.destPitch;
          DrawVecGridRow32(vectorOp.op, line, runs, lanes, drawn);
          continue;
        }
        for (std::uint32_t rest = drawn; rest != 0; rest &= rest - 1) {
          const int t = __builtin_ctz(rest);
          gridSpan(*g.lanePlanes[b][t], y, runs.first[t], runs.last[t] - runs.first[t] + 1, runs.u[t], runs.v[t]);
        }
      }
    }
  } else if (s.centreRows && !s.finePlane && !s.farCorner) {
    CentrePlane plane;
    std::copy(s.planeU, s.planeU + 3, plane.u);
    std::copy(s.planeV, s.planeV + 3, plane.v);
    plane.dudx = s.dudx;
    plane.dvdx = s.dvdx;
    WalkCentreRows(s, [&](std::int32_t row, std::int32_t x, std::int32_t count) { centreSpan(plane, row, x, count); });
  } else if (s.centreRows) {
    WalkCentreRows(s, spanOf);
  } else {
    WalkRows(s, spanOf);
  }
}

template <int Bits, int Mode>
void WriteFlatTriangle(const Setup& s) {
  using Op = Pixel<Bits, Source::Flat, Mode, false, false, false>;
  WalkCentreRows(s, [&s](std::int32_t row, std::int32_t x, std::int32_t count) {
    std::uint8_t* dst = s.destPixels + static_cast<std::intptr_t>(row) * s.destPitch +
                        static_cast<std::intptr_t>(x) * Op::kDestBytes;
    for (; count > 0; --count, dst += Op::kDestBytes) Op::Apply(s, dst, nullptr, nullptr);
  });
}

// ---------------------------------------------------------------------------
// Selectors.

template <int Bits, Source Kind, int Mode, bool Blend, bool Tint>
Writer PickTransparency(bool trans) {
  return trans ? &WriteTexturedTriangle<Bits, Kind, Mode, Blend, Tint, true>
               : &WriteTexturedTriangle<Bits, Kind, Mode, Blend, Tint, false>;
}

template <int Bits, Source Kind, int Mode>
Writer PickTextured(bool blend, bool tint, bool trans) {
  if (blend) {
    return tint ? PickTransparency<Bits, Kind, Mode, true, true>(trans)
                : PickTransparency<Bits, Kind, Mode, true, false>(trans);
  }
  return tint ? PickTransparency<Bits, Kind, Mode, false, true>(trans)
              : PickTransparency<Bits, Kind, Mode, false, false>(trans);
}

template <int Bits, int Mode>
Writer PickSource(Source kind, bool blend, bool tint, bool trans) {
  switch (kind) {
    case Source::Palette:
      return PickTextured<Bits, Source::Palette, Mode>(blend, tint, trans);
    case Source::Plain:
      return PickTextured<Bits, Source::Plain, Mode>(blend, tint, trans);
    case Source::Alpha:
      return PickTextured<Bits, Source::Alpha, Mode>(blend, tint, trans);
    default:
      return nullptr;
  }
}

// The textured span writer of one blend mode.
template <int Mode>
Writer SelectTexturedWriter(bool is32, Source kind, bool blend, bool tint, bool trans) {
  return is32 ? PickSource<32, Mode>(kind, blend, tint, trans) : PickSource<16, Mode>(kind, blend, tint, trans);
}

extern template Writer SelectTexturedWriter<MEMIMG_BLEND_COPY>(bool, Source, bool, bool, bool);
extern template Writer SelectTexturedWriter<MEMIMG_BLEND_ALPHA>(bool, Source, bool, bool, bool);
extern template Writer SelectTexturedWriter<MEMIMG_BLEND_ADD>(bool, Source, bool, bool, bool);
extern template Writer SelectTexturedWriter<MEMIMG_BLEND_SUB>(bool, Source, bool, bool, bool);
extern template Writer SelectTexturedWriter<MEMIMG_BLEND_MUL>(bool, Source, bool, bool, bool);
extern template Writer SelectTexturedWriter<MEMIMG_BLEND_INVSRC>(bool, Source, bool, bool, bool);
extern template Writer SelectTexturedWriter<MEMIMG_BLEND_MULA>(bool, Source, bool, bool, bool);

// The flat-colour span writer of one destination format and blend mode, or
// null for a mode that draws nothing.
Writer SelectFlatWriter(bool is32, std::int32_t mode);

}  // namespace GameLib::triangle
