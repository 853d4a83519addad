// Circles and lines against models written step by step from their rules:
// the circle's decision sequence with its points and row spans (row marks,
// even-width and even-height flags), and the line's pixels nearest the
// unclipped line, kept where they fall in the area. Random shapes and draw
// areas, every pixel's blend count compared.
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

// Both tests run the same loop: set a draw area, draw one random shape with colour 1 on a new
// image in count mode, work out the expected counts with a model given the same arguments, and
// compare the low five bits of each pixel. CircleModel follows a decision value through one octant
// and mirrors it, while LineModel computes each position directly by division. The areas must lie
// inside the kW x kH image, because the models index their counts by area-checked coordinates
// without a further bounds check.
struct Area {
  std::int32_t left, top, right, bottom;
};

using Lcg = testsupport::TestLcg<>;

constexpr std::int32_t kW = 44, kH = 38;

// Walks x up from 1 and y down from R, with d deciding when y drops, and mirrors each (x, y) into
// the eight octants. F = 1 moves the right half one pixel left and G = 1 moves the lower half one
// pixel up, which gives the even width and height.
std::vector<int> CircleModel(const Area& area, std::int64_t X, std::int64_t Y, std::int64_t R, bool fill,
                             std::int64_t F, std::int64_t G) {
  std::vector<int> counts(static_cast<std::size_t>(kW * kH), 0);
  auto point = [&](std::int64_t px, std::int64_t py) {
    if (area.left <= px && px <= area.right - 1 && area.top <= py && py <= area.bottom - 1) counts[py * kW + px] += 1;
  };
  std::vector<bool> marks(kH, false);
  auto span = [&](std::int64_t r, std::int64_t xl, std::int64_t xr) {
    // The range test on r has to come before marks[r] is read. The first visible span takes the
    // row, so later ones add nothing to it.
    if (r < area.top || r >= area.bottom || xr < area.left || xl >= area.right || marks[r]) return;
    marks[r] = true;
    for (std::int64_t x = std::max<std::int64_t>(xl, area.left); x <= std::min<std::int64_t>(xr, area.right - 1); ++x) {
      counts[r * kW + x] += 1;
    }
  };
  std::int64_t y = R, d = 3 - 2 * R;
  if (!fill) {
    // With G = 1 the mirrored rows Y - G + x and Y - x already meet at Y and Y - 1 for x = 1, so
    // the centre row gets no points of its own; F does the same for the centre column.
    if (G == 0) point(X - R, Y), point(X - F + R, Y);
    if (F == 0) point(X, Y - G + R), point(X, Y - R);
  } else {
    if (G == 0) span(Y, X - R, X - F + R);
    if (d >= 0) span(Y - G + R, X, X - F), span(Y - R, X, X - F);
  }
  // The step for x = 0. Here d >= 0 holds only for R of 0 or 1, which then leave at the y < 1
  // test.
  if (d >= 0) {
    y -= 1;
    d -= 4 * y;
  }
  d += 6;
  if (y < 1) return counts;
  for (std::int64_t x = 1; y >= x;) {
    if (!fill) {
      // When the walk ends on x = y the two groups of four coincide and those pixels count twice:
      // radius 3 visits (1, 3) and then (2, 2), so its four diagonal pixels get 2.
      point(X - y, Y - G + x), point(X - F + y, Y - G + x), point(X - y, Y - x), point(X - F + y, Y - x);
      point(X - x, Y + y - G), point(X - F + x, Y + y - G), point(X - x, Y - y), point(X - F + x, Y - y);
    } else {
      span(Y - G + x, X - y, X - F + y);
      span(Y - x, X - y, X - F + y);
      // Row y is filled only when y is about to drop, since x is then at its widest for that row.
      // For radius 3, x = 2 and y = 2 name the same rows twice, and the marks keep the second pair
      // out.
      if (d >= 0) span(Y + y - G, X - x, X - F + x), span(Y - y, X - x, X - F + x);
    }
    if (d >= 0) {
      y -= 1;
      // Uses y after its decrement, just as the update below uses x after its increment.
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
    // Periods 5 and 7 share no factor with the 2 of fill or the 3 areas, so the flags meet each
    // form and area.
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
  // Guards against a run in which nearly every shape misses the area and empty images match.
  EXPECT_GT(blended, 100000);
}

// The line's pixels: one for each step along the longer axis from the
// start, its end left out, at the position across nearest the line through
// the two ends (the larger one on a tie), counted where it lies in the
// area.
std::vector<int> LineModel(const Area& area, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  std::vector<int> counts(static_cast<std::size_t>(kW * kH), 0);
  const std::int64_t dx = x2 - x1, dy = y2 - y1;
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const std::int64_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
  const std::int64_t steps = std::abs(major);
  // Equal ends give zero steps, so nothing is drawn and den is not used as a divisor.
  for (std::int64_t k = 0; k < steps; ++k) {
    const std::int64_t t = major > 0 ? k : -k;
    // floor(k * minor / steps + 1/2), rounding toward minus infinity.
    const std::int64_t num = 2 * k * minor + steps, den = 2 * steps;
    // C++ division truncates toward zero, so negative values need their own branch: minor -3,
    // steps 4, k 1 gives num -2, den 8 and across -1, where plain division would give 0.
    const std::int64_t across = num >= 0 ? num / den : -((-num + den - 1) / den);
    const std::int64_t x = alongX ? x1 + t : x1 + across;
    const std::int64_t y = alongX ? y1 + across : y1 + t;
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) continue;
    counts[static_cast<std::size_t>(y * kW + x)] += 1;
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
    // One line in eight is made horizontal and one in eight vertical.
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
