// Circles and lines against models written step by step from their rules:
// the circle's decision sequence with its points and row spans (row marks,
// even-width and even-height flags), and the line's clipping of its two ends
// along the unclipped line followed by the error-term walk. Random shapes
// and draw areas, every pixel's blend count compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ShapeTestUtil.h"
#include "Support/TestLcg.h"

namespace {

using namespace GameLib;
using testsupport::SoftImage;

struct Area {
  std::int32_t left, top, right, bottom;
};

using Lcg = testsupport::TestLcg<>;

constexpr std::int32_t kW = 44, kH = 38;

std::vector<int> CircleModel(const Area& area, std::int64_t X, std::int64_t Y, std::int64_t R, bool fill,
                             std::int64_t F, std::int64_t G) {
  std::vector<int> counts(static_cast<std::size_t>(kW * kH), 0);
  auto point = [&](std::int64_t px, std::int64_t py) {
    if (area.left <= px && px <= area.right - 1 && area.top <= py && py <= area.bottom - 1) counts[py * kW + px] += 1;
  };
  std::vector<bool> marks(kH, false);
  auto span = [&](std::int64_t r, std::int64_t xl, std::int64_t xr) {
    if (r < area.top || r >= area.bottom || xr < area.left || xl >= area.right || marks[r]) return;
    marks[r] = true;
    for (std::int64_t x = std::max<std::int64_t>(xl, area.left); x <= std::min<std::int64_t>(xr, area.right - 1); ++x) {
      counts[r * kW + x] += 1;
    }
  };
  std::int64_t y = R, d = 3 - 2 * R;
  if (!fill) {
    if (G == 0) point(X - R, Y), point(X - F + R, Y);
    if (F == 0) point(X, Y - G + R), point(X, Y - R);
  } else {
    if (G == 0) span(Y, X - R, X - F + R);
    if (d >= 0) span(Y - G + R, X, X - F), span(Y - R, X, X - F);
  }
  if (d >= 0) {
    y -= 1;
    d -= 4 * y;
  }
  d += 6;
  if (y < 1) return counts;
  for (std::int64_t x = 1; y >= x;) {
    if (!fill) {
      point(X - y, Y - G + x), point(X - F + y, Y - G + x), point(X - y, Y - x), point(X - F + y, Y - x);
      point(X - x, Y + y - G), point(X - F + x, Y + y - G), point(X - x, Y - y), point(X - F + x, Y - y);
    } else {
      span(Y - G + x, X - y, X - F + y);
      span(Y - x, X - y, X - F + y);
      if (d >= 0) span(Y + y - G, X - x, X - F + x), span(Y - y, X - x, X - F + x);
    }
    if (d >= 0) {
      y -= 1;
      d -= 4 * y;
    }
    x += 1;
    d += 4 * x + 2;
  }
  return counts;
}

class ShapeWalkModel : public shapetest::ShapeFixture {};

TEST_F(ShapeWalkModel, RandomCirclesBlendThePixelsOfTheModel) {
  const Area areas[] = {{0, 0, kW, kH}, {4, 5, 33, 30}, {0, 20, kW, 21}};
  CountMode();
  Lcg rng{3};
  int blended = 0;
  for (int n = 0; n < 4000; ++n) {
    const Area& a = areas[n % 3];
    SetArea(a.left, a.top, a.right, a.bottom);
    const std::int32_t x = rng.In(-5, kW + 5), y = rng.In(-5, kH + 5), r = rng.In(0, 24);
    const bool fill = n % 2 == 0;
    const std::int32_t f = n % 5 == 1 ? 1 : 0, g = n % 7 == 1 ? 1 : 0;
    SoftImage image(kW, kH, shapetest::kRgb565);
    MemImg_DrawCircle(image.get(), x, y, r, 1, fill ? 1 : 0, f, g);
    const std::vector<int> want = CircleModel(a, x, y, r, fill, f, g);
    for (std::int32_t j = 0; j < kH; ++j) {
      for (std::int32_t i = 0; i < kW; ++i) {
        const int got = static_cast<int>(testsupport::ReadSoftPixel(*image, i, j) & 0x1F);
        ASSERT_EQ(got, want[static_cast<std::size_t>(j * kW + i)])
            << (fill ? "filled" : "outline") << " circle at (" << x << ", " << y << ") radius " << r << " flags " << f
            << ", " << g << ": pixel " << i << ", " << j;
        blended += got;
      }
    }
  }
  EXPECT_GT(blended, 100000);
}

std::int32_t Trunc(double v) { return static_cast<std::int32_t>(v); }

std::vector<int> LineModel(const Area& area, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  std::vector<int> counts(static_cast<std::size_t>(kW * kH), 0);
  const std::int32_t L = area.left, T = area.top, R = area.right, B = area.bottom;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return counts;
  const double i = y1 == y2 ? 0.0 : static_cast<double>(x2 - x1) / (y2 - y1);
  const double s = x1 == x2 ? 0.0 : static_cast<double>(y2 - y1) / (x2 - x1);
  const double y0 = y1 - x1 * s, x0 = x1 - y1 * i;
  if (x1 < L) x1 = L, y1 = Trunc(L * s + y0);
  else if (x1 >= R) x1 = R - 1, y1 = Trunc((R - 1) * s + y0);
  if (x2 < L) x2 = L - 1, y2 = Trunc((L - 1) * s + y0);
  else if (x2 >= R) x2 = R, y2 = Trunc(R * s + y0);
  if (y1 < T) y1 = T, x1 = Trunc(T * i + x0);
  else if (y1 >= B) y1 = B - 1, x1 = Trunc((B - 1) * i + x0);
  if (y2 < T) y2 = T - 1, x2 = Trunc((T - 1) * i + x0);
  else if (y2 >= B) y2 = B, x2 = Trunc(B * i + x0);
  x1 = std::clamp(x1, L, R - 1), x2 = std::clamp(x2, L - 1, R);
  y1 = std::clamp(y1, T, B - 1), y2 = std::clamp(y2, T - 1, B);
  std::int32_t dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return counts;
  const std::int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  dx = std::abs(dx), dy = std::abs(dy);
  // The walk ends where the minor coordinate leaves the area: a clipped end
  // may lie one row or column outside it.
  std::int32_t x = x1, y = y1;
  const bool alongX = dx >= dy;
  const std::int32_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
  std::int32_t e = major / 2;
  for (std::int32_t k = 0; k < major; ++k) {
    if (x < L || x >= R || y < T || y >= B) break;
    counts[static_cast<std::size_t>(y * kW + x)] += 1;
    e += minor;
    (alongX ? x : y) += alongX ? sx : sy;
    if (e >= major) {
      (alongX ? y : x) += alongX ? sy : sx;
      e -= major;
    }
  }
  return counts;
}

TEST_F(ShapeWalkModel, RandomLinesBlendThePixelsOfTheModel) {
  const Area areas[] = {{0, 0, kW, kH}, {4, 5, 33, 30}, {10, 0, 11, kH}};
  CountMode();
  Lcg rng{17};
  int blended = 0;
  for (int n = 0; n < 6000; ++n) {
    const Area& a = areas[n % 3];
    SetArea(a.left, a.top, a.right, a.bottom);
    const std::int32_t x1 = rng.In(-30, kW + 30), y1 = rng.In(-30, kH + 30);
    std::int32_t x2 = rng.In(-30, kW + 30), y2 = rng.In(-30, kH + 30);
    if (n % 8 == 0) y2 = y1;
    if (n % 8 == 1) x2 = x1;
    SoftImage image(kW, kH, shapetest::kRgb565);
    MemImg_DrawLine(image.get(), x1, y1, x2, y2, 1);
    const std::vector<int> want = LineModel(a, x1, y1, x2, y2);
    for (std::int32_t j = 0; j < kH; ++j) {
      for (std::int32_t i = 0; i < kW; ++i) {
        const int got = static_cast<int>(testsupport::ReadSoftPixel(*image, i, j) & 0x1F);
        ASSERT_EQ(got, want[static_cast<std::size_t>(j * kW + i)])
            << "line (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << "): pixel " << i << ", " << j;
        blended += got;
      }
    }
  }
  EXPECT_GT(blended, 20000);
}

}  // namespace
