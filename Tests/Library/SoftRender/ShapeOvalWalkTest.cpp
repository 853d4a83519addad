// Ovals against a model written step by step from the walk's rules (the
// minor and major steps with the accumulator, which positions the outline
// draws, the extreme points, the spans of the filled form in both
// orientations and the row marks, points and spans clipped to the draw
// area): random radii, centres, shifts and draw areas, every pixel's blend
// count compared; and a few ovals worked by hand that pin code and model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ShapeTestUtil.h"
#include "Support/TestLcg.h"

namespace {

using namespace GameLib;
using testsupport::SoftImage;

struct Area {
  std::int32_t left, top, right, bottom;
};

struct Walk {
  std::int64_t m, q, u, v, e1, e2, a = 0;
  bool major = false, advanced = false;
  Walk(std::int64_t M, std::int64_t minor) : m(minor), q(M * M / minor), u(M), v(0), e1(3 - 2 * M), e2(3 - 4 * M) {}
  bool Thin() {
    a += m;
    if (a < q) return false;
    a -= q;
    ++v;
    return true;
  }
  void Minor() {
    major = false;
    advanced = Thin();
    e1 += 4 * v + 2;
    e2 += 4 * v;
  }
  void Major() {
    major = true;
    advanced = false;
    --u;
    if (e2 >= 0) {
      e1 -= 4 * u;
      e2 += 2 - 4 * u;
    } else {
      advanced = Thin();
      e1 += 4 * (v - u) + 2;
      e2 += 4 * (v - u) + 2;
    }
  }
  void Step() { e1 < 0 ? Minor() : Major(); }
};

// Blend counts of an oval on a w x h image (the draw area lies inside it).
std::vector<int> Model(std::int32_t w, std::int32_t h, const Area& area, std::int64_t X, std::int64_t Y,
                       std::int64_t rx, std::int64_t ry, bool fill, std::int64_t rs, std::int64_t bs) {
  std::vector<int> counts(static_cast<std::size_t>(w * h), 0);
  rx = rx < 0 ? -rx : rx;
  ry = ry < 0 ? -ry : ry;
  if (rx == 0 || ry == 0) return counts;
  auto point = [&](std::int64_t px, std::int64_t py) {
    if (area.left <= px && px < area.right && area.top <= py && py < area.bottom) counts[py * w + px] += 1;
  };
  std::vector<bool> marks(static_cast<std::size_t>(h), false);
  auto span = [&](std::int64_t r, std::int64_t f, std::int64_t t) {
    if (t < f || r < area.top || r >= area.bottom || t < area.left || f >= area.right || marks[r]) return;
    marks[r] = true;
    for (std::int64_t x = std::max<std::int64_t>(f, area.left); x <= std::min<std::int64_t>(t, area.right - 1); ++x) {
      counts[r * w + x] += 1;
    }
  };
  const bool horizontal = rx >= ry;
  const std::int64_t M = horizontal ? rx : ry;
  Walk k(M, horizontal ? ry : rx);
  auto four = [&](std::int64_t dx, std::int64_t dy) {
    point(X - dx, Y - dy);
    point(X + dx - rs, Y - dy);
    point(X - dx, Y + dy - bs);
    point(X + dx - rs, Y + dy - bs);
  };
  if (!fill) {
    if (horizontal && bs == 0) {
      point(X - M, Y);
      point(X + M - rs, Y);
    }
    if (!horizontal && rs == 0) {
      point(X, Y - M);
      point(X, Y + M - bs);
    }
    k.Step();
    while (k.u > 0) {
      if (k.major || k.advanced) horizontal ? four(k.u, k.v) : four(k.v, k.u);
      k.Step();
    }
    if (horizontal && rs == 0) {
      point(X, Y - k.v);
      point(X, Y + k.v - bs);
    }
    if (!horizontal && bs == 0) {
      point(X - k.v, Y);
      point(X + k.v - rs, Y);
    }
  } else if (horizontal) {
    if (bs == 0) span(Y, X - M, X + M - rs);
    k.Step();
    while (k.u >= 0) {
      if (k.advanced) {
        span(Y + k.v - bs, X - k.u, X + k.u - rs);
        span(Y - k.v, X - k.u, X + k.u - rs);
      }
      k.Step();
    }
  } else {
    while (k.u >= 0) {
      if (k.e1 < 0) {
        k.Minor();
      } else {
        span(Y - k.u, X - k.v, X + k.v - rs);
        span(Y + k.u - bs, X - k.v, X + k.v - rs);
        k.Major();
      }
    }
  }
  return counts;
}

using Lcg = testsupport::TestLcg<>;

class ShapeOvalWalk : public shapetest::ShapeFixture {};

TEST_F(ShapeOvalWalk, RandomOvalsBlendThePixelsOfTheModel) {
  constexpr std::int32_t kW = 44, kH = 38;
  const Area areas[] = {{0, 0, kW, kH}, {4, 5, 33, 30}, {17, 0, 18, kH}};
  CountMode();
  Lcg rng{11};
  int blended = 0;
  for (int n = 0; n < 4000; ++n) {
    const Area& a = areas[n % 3];
    SetArea(a.left, a.top, a.right, a.bottom);
    const std::int32_t x = rng.In(-5, kW + 5), y = rng.In(-5, kH + 5);
    const std::int32_t rx = rng.In(-25, 25), ry = n % 9 == 0 ? rx : rng.In(-25, 25);
    const bool fill = n % 2 == 0;
    const bool horizontal = (rx < 0 ? -rx : rx) >= (ry < 0 ? -ry : ry);
    // Half shifts in the outline of either orientation and in the filled
    // horizontal form.
    const bool shifts = n % 4 == 1 || (fill && horizontal && n % 4 == 2);
    const std::int32_t rs = shifts ? rng.In(0, 1) : 0, bs = shifts ? rng.In(0, 1) : 0;
    SoftImage image(kW, kH, shapetest::kRgb565);
    MemImg_DrawOval(image.get(), x, y, rx, ry, 1, fill ? 1 : 0, rs, bs);
    const std::vector<int> want = Model(kW, kH, a, x, y, rx, ry, fill, rs, bs);
    for (std::int32_t j = 0; j < kH; ++j) {
      for (std::int32_t i = 0; i < kW; ++i) {
        const int got = static_cast<int>(testsupport::ReadSoftPixel(*image, i, j) & 0x1F);
        ASSERT_EQ(got, want[static_cast<std::size_t>(j * kW + i)])
            << (fill ? "filled" : "outline") << " oval at (" << x << ", " << y << ") radii " << rx << ", " << ry
            << " shifts " << rs << ", " << bs << ": pixel " << i << ", " << j;
        blended += got;
      }
    }
  }
  EXPECT_GT(blended, 100000);
}

// Ovals worked by hand from the walk's rules, large enough that a slip in the
// accumulator or in either decision value moves a pixel: 10 x 6 and 6 x 10.
// The walk of major radius 10 and minor radius 6 (Q = 16) visits, after the
// steps that draw, the positions (u, v) = (10, 1) (9, 2) (9, 3) (8, 3) (8, 4)
// (7, 4) (6, 4) (5, 5) (4, 5) (3, 6) (2, 6) (1, 6) and ends with v = 6; the
// filled forms follow from the same walk. Both the code and the model above
// must draw these.
TEST_F(ShapeOvalWalk, HandWorkedOvalsOfRadiusTen) {
  using shapetest::RowOffsets;
  using shapetest::Span;
  constexpr std::int32_t kSize = 25, kCentre = 12;
  auto mirrored = [](std::vector<RowOffsets> half) {
    const std::size_t n = half.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (half[i].dy != 0) half.push_back({-half[i].dy, half[i].dx});
    }
    return half;
  };
  struct Case {
    const char* what;
    std::int32_t rx, ry;
    bool fill;
    std::vector<RowOffsets> lowerHalf;  // rows 0 to ry; rows above mirror them
  };
  const Case cases[] = {
      {"10 x 6 outline", 10, 6, false,
       {{0, {-10, 10}}, {1, {-10, 10}}, {2, {-9, 9}}, {3, {-9, -8, 8, 9}}, {4, {-8, -7, -6, 6, 7, 8}},
        {5, {-5, -4, 4, 5}}, {6, Span(-3, 3)}}},
      {"10 x 6 filled", 10, 6, true,
       {{0, Span(-10, 10)}, {1, Span(-10, 10)}, {2, Span(-9, 9)}, {3, Span(-9, 9)}, {4, Span(-8, 8)},
        {5, Span(-5, 5)}, {6, Span(-3, 3)}}},
      {"6 x 10 outline", 6, 10, false,
       {{0, {-6, 6}}, {1, {-6, 6}}, {2, {-6, 6}}, {3, {-6, 6}}, {4, {-5, 5}}, {5, {-5, 5}}, {6, {-4, 4}},
        {7, {-4, 4}}, {8, {-4, -3, 3, 4}}, {9, {-3, -2, 2, 3}}, {10, {-1, 0, 1}}}},
      {"6 x 10 filled", 6, 10, true,
       {{0, Span(-6, 6)}, {1, Span(-6, 6)}, {2, Span(-6, 6)}, {3, Span(-6, 6)}, {4, Span(-5, 5)}, {5, Span(-5, 5)},
        {6, Span(-4, 4)}, {7, Span(-4, 4)}, {8, Span(-4, 4)}, {9, Span(-3, 3)}, {10, Span(-1, 1)}}},
  };
  CountMode();
  SetArea(0, 0, kSize, kSize);
  for (const Case& c : cases) {
    const std::vector<std::string> want =
        shapetest::MapFromOffsets(kSize, kSize, kCentre, kCentre, mirrored(c.lowerHalf));
    SoftImage image(kSize, kSize, shapetest::kXrgb);
    MemImg_DrawOval(image.get(), kCentre, kCentre, c.rx, c.ry, 1, c.fill ? 1 : 0, 0, 0);
    EXPECT_EQ(shapetest::Map(*image), want) << c.what;

    const std::vector<int> model =
        Model(kSize, kSize, Area{0, 0, kSize, kSize}, kCentre, kCentre, c.rx, c.ry, c.fill, 0, 0);
    std::vector<std::string> modelMap(kSize, std::string(kSize, '.'));
    for (std::int32_t y = 0; y < kSize; ++y) {
      for (std::int32_t x = 0; x < kSize; ++x) {
        const int count = model[static_cast<std::size_t>(y * kSize + x)];
        if (count != 0) modelMap[y][x] = static_cast<char>('0' + count);
      }
    }
    EXPECT_EQ(modelMap, want) << c.what << " (model)";
  }
}

}  // namespace
