// The row walk of the textured triangles against a model written step by
// step from the walk's rules (corner order, the three edge-chain cases, the
// right chain's second edge one unit right of the middle corner, steps
// truncated toward zero, the left chain restarting at the middle corner's
// row, spans clipped at the draw area's left and right, the texture read at
// each pixel's centre): on random triangles, every destination pixel shows
// the texel the model says; two triangles worked by hand pin the model and
// the code. Flat-colour triangles light the pixels whose centres lie inside,
// by the top-left rule, each exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "TriangleTestHelpers.h"
#include "Support/TestLcg.h"

namespace {

using namespace tritest;
using namespace GameLib;

struct Area {
  std::int32_t left, top, right, bottom;
};

constexpr std::int32_t kOne = 0x40000;

// Rounded down: the pixel a point lies in.
std::int32_t ToPixel(std::int32_t fixed) { return fixed >> 18; }

struct Edge {
  std::int32_t x, y, rows, step;
};

Edge MakeEdge(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::int32_t rows = (y1 - y0) / kOne;
  return {x0, y0, rows, (x1 - x0) / rows};
}

std::int32_t Truncate(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}
std::uint32_t U32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Walks a triangle by the walk's rules and calls visit(x, row, u, v) for
// each pixel of a drawn span, u and v the texture position in fixed point.
template <typename Visit>
void ModelWalk(const Corners& c, const Area& a, Visit&& visit) {
  std::int32_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = c[i].destX * kOne + kOne / 2;
    Y[i] = c[i].destY * kOne + kOne / 2;
    U[i] = c[i].srcX * kOne;
    V[i] = c[i].srcY * kOne;
  }
  int xl[3] = {0, 1, 2}, yl[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (X[xl[i]] > X[xl[j]]) std::swap(xl[i], xl[j]);
      if (Y[yl[i]] > Y[yl[j]]) std::swap(yl[i], yl[j]);
    }
  }
  const int R = xl[0], P = xl[1], Q = xl[2];
  const std::int32_t dxP = (X[P] - X[R]) / kOne, dyP = (Y[P] - Y[R]) / kOne, duP = (U[P] - U[R]) / kOne,
                     dvP = (V[P] - V[R]) / kOne;
  const std::int32_t dxQ = (X[Q] - X[R]) / kOne, dyQ = (Y[Q] - Y[R]) / kOne, duQ = (U[Q] - U[R]) / kOne,
                     dvQ = (V[Q] - V[R]) / kOne;
  const std::int32_t det = dxQ * dyP - dxP * dyQ;
  if (det == 0) return;
  auto gradient = [det](std::int32_t numerator) {
    return Truncate(static_cast<double>(numerator) * 262144.0 / static_cast<double>(det));
  };
  const std::int32_t uX = duQ * dyP - duP * dyQ, uY = duP * dxQ - duQ * dxP;
  const std::int32_t vX = dvQ * dyP - dvP * dyQ, vY = dvP * dxQ - dvQ * dxP;
  const std::int32_t dudx = gradient(uX), dudy = gradient(uY);
  const std::int32_t dvdx = gradient(vX), dvdy = gradient(vY);
  // Each pixel reads at its centre: half a pixel's exact gradient on from
  // the corner.
  auto exact = [det](std::int32_t numerator) {
    return static_cast<double>(numerator) * 262144.0 / static_cast<double>(det);
  };
  U[R] += static_cast<std::int32_t>((exact(uX) + exact(uY)) * 0.5);
  V[R] += static_cast<std::int32_t>((exact(vX) + exact(vY)) * 0.5);
  const std::int32_t xRef = ToPixel(X[R]), yRef = ToPixel(Y[R]);
  const int T = yl[0], M = yl[1], B = yl[2];

  Edge left[2]{}, right[2]{};
  bool leftTwo = false, rightTwo = false;
  if (Y[T] == Y[M]) {
    const int l = X[T] > X[M] ? M : T, r = l == M ? T : M;
    left[0] = MakeEdge(X[l], Y[l], X[B], Y[B]);
    right[0] = MakeEdge(X[r], Y[r], X[B], Y[B]);
  } else if (Y[M] == Y[B]) {
    const int l = X[M] > X[B] ? B : M, r = l == B ? M : B;
    left[0] = MakeEdge(X[T], Y[T], X[l], Y[l]);
    right[0] = MakeEdge(X[T], Y[T], X[r], Y[r]);
  } else {
    const double sM = (X[M] - X[T]) / ((Y[M] - Y[T]) / 262144.0);
    const double sB = (X[B] - X[T]) / ((Y[B] - Y[T]) / 262144.0);
    if (sB > sM) {
      leftTwo = true;
      left[0] = MakeEdge(X[T], Y[T], X[M], Y[M]);
      left[1] = MakeEdge(X[M], Y[M], X[B], Y[B]);
      right[0] = MakeEdge(X[T], Y[T], X[B], Y[B]);
    } else {
      rightTwo = true;
      right[0] = MakeEdge(X[T], Y[T], X[M], Y[M]);
      right[1] = MakeEdge(X[M] + 1, Y[M], X[B], Y[B]);
      left[0] = MakeEdge(X[T], Y[T], X[B], Y[B]);
    }
  }

  std::int32_t lx = left[0].x, lstep = left[0].step, lrows = left[0].rows;
  std::int32_t rx = right[0].x, rstep = right[0].step, rrows = right[0].rows;
  bool leftLast = !leftTwo, rightLast = !rightTwo;
  std::int32_t row = ToPixel(left[0].y);
  std::int32_t start = ToPixel(lx);
  std::int32_t count = ToPixel(rx) - start;
  for (;;) {
    const std::int32_t remembered = lx;
    if (start < a.left) {
      count -= a.left - start;
      start = a.left;
    }
    std::uint32_t u = U32(start - xRef) * U32(dudx) + U32(row - yRef) * U32(dudy) + U32(U[R]);
    std::uint32_t v = U32(start - xRef) * U32(dvdx) + U32(row - yRef) * U32(dvdy) + U32(V[R]);
    count += 1;
    if (a.top <= row && row < a.bottom && start < a.right && count > 0) {
      std::int32_t x = start;
      do {
        visit(x, row, u, v);
        u += U32(dudx);
        v += U32(dvdx);
        ++x;
        --count;
      } while (count > 0 && x < a.right);
    }
    rx += rstep;
    lx = remembered + lstep;
    start = ToPixel(lx);
    count = ToPixel(rx) - start;
    ++row;
    --lrows;
    --rrows;
    if (lrows == 0) {
      if (leftLast) break;
      leftLast = true;
      lx = left[1].x;
      lstep = left[1].step;
      start = ToPixel(lx);
      row = ToPixel(left[1].y);
      lrows = left[1].rows;
      count = ToPixel(rx) - start;
    }
    if (rrows == 0) {
      if (rightLast) break;
      rightLast = true;
      rx = right[1].x;
      rstep = right[1].step;
      rrows = right[1].rows;
      count = ToPixel(rx) - start;
    }
  }
}

// Visit counts of the walk on a w x h image.
std::vector<int> ModelCounts(const Corners& c, const Area& a, std::int32_t w, std::int32_t h) {
  std::vector<int> counts(static_cast<std::size_t>(w * h), 0);
  ModelWalk(c, a, [&](std::int32_t x, std::int32_t y, std::uint32_t, std::uint32_t) {
    counts[static_cast<std::size_t>(y * w + x)] += 1;
  });
  return counts;
}

// Visit counts of a flat-colour triangle on a w x h image: 1 for each pixel
// of the area whose centre lies inside, a centre on an edge going up (left)
// or going right along a row (top) of the corners taken clockwise counted
// inside, on any other edge outside.
std::vector<int> CentreCounts(const Corners& c, const Area& a, std::int32_t w, std::int32_t h) {
  std::vector<int> counts(static_cast<std::size_t>(w * h), 0);
  std::int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) X[i] = c[i].destX, Y[i] = c[i].destY;
  const std::int64_t turn = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (turn == 0) return counts;
  if (turn < 0) std::swap(X[1], X[2]), std::swap(Y[1], Y[2]);
  for (std::int32_t y = std::max(a.top, 0); y < std::min(a.bottom, h); ++y) {
    for (std::int32_t x = std::max(a.left, 0); x < std::min(a.right, w); ++x) {
      bool inside = true;
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const std::int64_t side = (X[j] - X[i]) * (y - Y[i]) - (Y[j] - Y[i]) * (x - X[i]);
        const bool kept = Y[j] < Y[i] || (Y[j] == Y[i] && X[j] > X[i]);
        inside = inside && (side > 0 || (side == 0 && kept));
      }
      if (inside) counts[static_cast<std::size_t>(y * w + x)] = 1;
    }
  }
  return counts;
}

using Lcg = testsupport::TestLcg<>;

class TriangleWalk : public TriangleFixture {};

// Random triangles, many reaching past the draw area and above row 0, drawn
// additively so that the blue field counts the visits of each pixel.
TEST_F(TriangleWalk, RandomFlatTrianglesLightThePixelCentresInside) {
  constexpr std::int32_t kW = 40, kH = 36;
  const Area areas[] = {{0, 0, kW, kH}, {5, 4, 31, 29}};
  SetBlend(MEMIMG_BLEND_ADD, 255);
  Lcg rng{2024};
  int drawn = 0;
  for (int n = 0; n < 3000; ++n) {
    const Area& a = areas[n % 2];
    SetArea(a.left, a.top, a.right, a.bottom);
    Corners c{};
    for (auto& v : c) {
      // Small triangles now and then, so that short edges and one-row
      // triangles come up often.
      const bool small = n % 3 == 0;
      v.destX = small ? 15 + rng.In(-4, 4) : rng.In(-8, kW + 8);
      v.destY = small ? 12 + rng.In(-4, 4) : rng.In(-8, kH + 8);
    }
    if (n % 7 == 0) c[1].destY = c[0].destY;  // flat top or bottom
    SoftImage dest(kW, kH, SoftImageLayout{MEMIMG_FORMAT_RGB565, 0, 0, 0});
    Draw(dest.get(), nullptr, c, 0, nullptr, 1);
    const std::vector<int> want = CentreCounts(c, a, kW, kH);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        const int got = static_cast<int>(testsupport::ReadSoftPixel(*dest, x, y) & 0x1F);
        ASSERT_EQ(got, want[static_cast<std::size_t>(y * kW + x)])
            << "triangle (" << c[0].destX << ", " << c[0].destY << "), (" << c[1].destX << ", " << c[1].destY << "), ("
            << c[2].destX << ", " << c[2].destY << ") at " << x << ", " << y;
        drawn += got;
      }
    }
  }
  EXPECT_GT(drawn, 100000);
}

// Random textured triangles in copy mode over a source whose texels name
// their own column and row: each pixel shows the texel at the model's u and v
// of its last visit, or keeps its value where u or v falls outside the
// source (the texture gradients, the reference corner and the start of each
// row's u and v follow the set-up's rules).
TEST_F(TriangleWalk, RandomTexturedTrianglesShowTheTexelsOfTheModel) {
  constexpr std::int32_t kW = 40, kH = 36, kSw = 12, kSh = 10;
  const Area areas[] = {{0, 0, kW, kH}, {5, 4, 31, 29}};
  std::vector<std::uint32_t> texels;
  for (std::uint32_t y = 0; y < kSh; ++y) {
    for (std::uint32_t x = 0; x < kSw; ++x) texels.push_back(0xFF000000u | y << 8 | x);
  }
  SoftImage source(kSw, kSh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0}, texels);
  Lcg rng{77};
  int shown = 0;
  for (int n = 0; n < 3000; ++n) {
    const Area& a = areas[n % 2];
    SetArea(a.left, a.top, a.right, a.bottom);
    Corners c{};
    for (auto& v : c) {
      v.destX = rng.In(-8, kW + 8);
      v.destY = rng.In(-8, kH + 8);
      v.srcX = rng.In(-3, kSw + 3);
      v.srcY = rng.In(-3, kSh + 3);
    }
    if (n % 5 == 0) {
      // A one-to-one, mirrored or scaled mapping of the source's corners.
      c[0].srcX = 0, c[0].srcY = 0, c[1].srcX = kSw, c[1].srcY = 0, c[2].srcX = 0, c[2].srcY = kSh;
    }
    SoftImage dest(kW, kH, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0});
    Draw(dest.get(), source.get(), c);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(kW * kH), 0);
    ModelWalk(c, a, [&](std::int32_t x, std::int32_t y, std::uint32_t u, std::uint32_t v) {
      if (u >= std::uint32_t{kSw} << 18 || v >= std::uint32_t{kSh} << 18) return;
      want[static_cast<std::size_t>(y * kW + x)] = 0xFF000000u | (v >> 18) << 8 | (u >> 18);
    });
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        const std::uint32_t got = testsupport::ReadSoftPixel(*dest, x, y);
        ASSERT_EQ(got, want[static_cast<std::size_t>(y * kW + x)])
            << std::hex << "triangle (" << std::dec << c[0].destX << ", " << c[0].destY << " / " << c[0].srcX << ", "
            << c[0].srcY << "), (" << c[1].destX << ", " << c[1].destY << " / " << c[1].srcX << ", " << c[1].srcY
            << "), (" << c[2].destX << ", " << c[2].destY << " / " << c[2].srcX << ", " << c[2].srcY << ") at " << x
            << ", " << y;
        if (got != 0) ++shown;
      }
    }
  }
  EXPECT_GT(shown, 100000);
}

// Two triangles worked by hand from the walk's rules, large
// enough that the truncated edge steps, the right chain's second edge one unit
// right of the middle corner and the left chain's restart on the middle
// corner's row decide pixels. Drawn additively from a source of ones
// mapped one to one: a row walked twice counts 2.
TEST_F(TriangleWalk, HandWorkedTrianglesPinTheModelAndTheCode) {
  constexpr std::int32_t kW = 20, kH = 14;
  struct Span {
    std::int32_t row, from, to;
  };
  struct Case {
    const char* what;
    Corners corners;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      // Middle corner right. Left edge steps 524288 / 10 = 52428 per row; the
      // right chain's second edge starts at 3276801 and steps
      // -2097153 / 6 = -349525, so row 8 ends at 2228226 (8.5000076: x 8).
      {"middle corner right",
       {{{2, 1, 0, 0}, {12, 5, 0, 0}, {4, 11, 0, 0}}},
       {{1, 2, 2}, {2, 2, 5}, {3, 2, 7}, {4, 3, 10}, {5, 3, 12}, {6, 3, 11}, {7, 3, 9}, {8, 3, 8}, {9, 4, 7},
        {10, 4, 5}}},
      // Middle corner left, top corner above the image: the walk starts on
      // the top corner's row -3 (-2.5 rounded down); the left chain steps
      // -2097152 / 7 = -299593 for rows -3 to 3, then 3407872 / 5 = 681574
      // from the middle corner's row 4, drawn once; the right chain steps
      // 109226 (row 0: 1591589 to 2818046, x 6-10).
      {"middle corner left, top above row 0",
       {{{9, -3, 0, 0}, {1, 4, 0, 0}, {14, 9, 0, 0}}},
       {{0, 6, 10}, {1, 4, 11}, {2, 3, 11}, {3, 2, 11}, {4, 1, 12}, {5, 4, 12}, {6, 6, 13}, {7, 9, 13}, {8, 11, 14}}},
  };
  SetBlend(MEMIMG_BLEND_ADD, 255);
  SetArea(0, 0, kW, kH);
  SoftImage ones(kW, kH, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0},
                 std::vector<std::uint32_t>(static_cast<std::size_t>(kW * kH), 1));
  for (const Case& c : cases) {
    std::vector<int> want(static_cast<std::size_t>(kW * kH), 0);
    for (const Span& span : c.spans) {
      for (std::int32_t x = span.from; x <= span.to; ++x) want[static_cast<std::size_t>(span.row * kW + x)] += 1;
    }
    SoftImage dest(kW, kH, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0});
    Corners mapped = c.corners;
    for (auto& v : mapped) v.srcX = v.destX, v.srcY = v.destY;
    Draw(dest.get(), ones.get(), mapped);
    std::vector<int> got(want.size(), 0);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        got[static_cast<std::size_t>(y * kW + x)] = static_cast<int>(testsupport::ReadSoftPixel(*dest, x, y) & 0x1F);
      }
    }
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(ModelCounts(c.corners, Area{0, 0, kW, kH}, kW, kH), want) << c.what << " (model)";
  }
}

}  // namespace
