// One-pixel lines and the outlines made of them, drawn either way round at
// every slope, on the software renderer and both Direct3D record devices.
//
// A line lights one pixel on each column it crosses (each row, for a steep
// one): the pixel whose centre lies nearest the line through the centres
// of its two ends, the lower one of a column and the right one of a row
// where the line passes midway between two. The end it is drawn toward is
// left out, so a line and the same line drawn back differ in their ends
// alone, and a closed outline lights each corner once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace line_direction {
namespace {

using namespace GameLib;
using Pixel = std::pair<int, int>;  // x, y
using PixelSet = std::set<Pixel>;

constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kCell = 28;   // one line to a cell, its first end at the cell's centre
constexpr int kReach = 12;  // how far the other end lies, on each axis

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The pixels of the line from a to b, both ends included.
PixelSet Closed(Pixel a, Pixel b) {
  PixelSet out;
  const int dx = b.first - a.first, dy = b.second - a.second;
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int a0 = xMajor ? a.first : a.second, m0 = xMajor ? a.second : a.first;
  const int steps = std::abs(major);
  for (int k = 0; k <= steps; ++k) {
    const int t = major >= 0 ? k : -k;
    // m0 + t * minor / major rounded, a half upward: floor of
    // (2 * major * m0 + 2 * t * minor + major) / (2 * major).
    const std::int64_t den = 2 * static_cast<std::int64_t>(major);
    std::int64_t num = den * m0 + 2 * static_cast<std::int64_t>(t) * minor + major;
    const int m = major == 0 ? m0 : static_cast<int>(FloorDiv(num, den));
    const int along = a0 + t;
    out.insert(xMajor ? Pixel{along, m} : Pixel{m, along});
  }
  return out;
}

// The pixels DrawLineSegment(a -> b) lights: its end b left out.
PixelSet Drawn(Pixel a, Pixel b) {
  PixelSet out = Closed(a, b);
  out.erase(b);
  return out;
}

std::string Show(const PixelSet& s) {
  std::string text;
  for (const Pixel& p : s) text += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  return text;
}

class LineDirectionTest : public windowtest::EachRendererFixture {
 protected:
  static constexpr int kWhite = 0xFFFFFF;

  static void Clear() {
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DrawRect(0, 0, kScreenW, kScreenH, 0, 1), 0);
  }

  // Every pixel of the screen's rectangle that is not black, in one read.
  static PixelSet Lit(int left = 0, int top = 0, int right = kScreenW, int bottom = kScreenH) {
    PixelSet lit;
    const int w = right - left, h = bottom - top;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h));
    BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, false);
    EXPECT_EQ(CopyDrawTargetToBaseImage(left, top, right, bottom, &image, 0, 0), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((pixels[static_cast<std::size_t>(y * w + x)] & 0xFFFFFF) != 0) lit.insert({left + x, top + y});
    return lit;
  }

  // The pixels of `lit` inside the cell whose corner is `corner`.
  static PixelSet InCell(const PixelSet& lit, Pixel corner) {
    PixelSet out;
    for (auto it = lit.lower_bound({corner.first, corner.second}); it != lit.end() && it->first < corner.first + kCell;
         ++it)
      if (it->second >= corner.second && it->second < corner.second + kCell) out.insert(*it);
    return out;
  }

  // Draws each of `count` shapes in a cell of its own, as many cells to a
  // screen as fit, and hands `check` each shape's index with the pixels
  // lit in its cell and the cell's corner.
  static void InCells(int count, const std::function<void(int, Pixel)>& draw,
                      const std::function<void(int, Pixel, const PixelSet&)>& check) {
    const int across = kScreenW / kCell, down = kScreenH / kCell;
    for (int first = 0; first < count; first += across * down) {
      ASSERT_NO_FATAL_FAILURE(Clear());
      const int last = std::min(count, first + across * down);
      for (int i = first; i < last; ++i) draw(i, Cell(i - first));
      const PixelSet lit = Lit();
      for (int i = first; i < last; ++i) check(i, Cell(i - first), InCell(lit, Cell(i - first)));
    }
  }

  static Pixel Cell(int i) {
    const int across = kScreenW / kCell;
    return {(i % across) * kCell, (i / across) * kCell};
  }
};

// DrawLineSegment from the cell's centre to every point within 12 pixels on
// each axis, and back: at every slope the line lights the pixels nearest
// it, whichever way it is drawn. The first case is a line that used to
// light (8, 15) drawn up and (9, 15) drawn down on software.
TEST_P(LineDirectionTest, ALineLightsTheSamePixelsEitherWayAtEverySlope) {
  std::vector<Pixel> ends;
  for (int dy = -kReach; dy <= kReach; ++dy)
    for (int dx = -kReach; dx <= kReach; ++dx)
      if (dx != 0 || dy != 0) ends.push_back({dx, dy});
  const int count = static_cast<int>(ends.size());
  int wrong = 0;
  for (const bool back : {false, true}) {
    InCells(
        count,
        [&](int i, Pixel corner) {
          const Pixel a{corner.first + kCell / 2, corner.second + kCell / 2};
          const Pixel b{a.first + ends[i].first, a.second + ends[i].second};
          if (back)
            ASSERT_EQ(DrawLineSegment(b.first, b.second, a.first, a.second, kWhite), 0);
          else
            ASSERT_EQ(DrawLineSegment(a.first, a.second, b.first, b.second, kWhite), 0);
        },
        [&](int i, Pixel corner, const PixelSet& lit) {
          const Pixel a{corner.first + kCell / 2, corner.second + kCell / 2};
          const Pixel b{a.first + ends[i].first, a.second + ends[i].second};
          const PixelSet want = back ? Drawn(b, a) : Drawn(a, b);
          if (lit != want && wrong++ < 8)
            ADD_FAILURE() << (back ? "back" : "forth") << " (" << ends[i].first << ", " << ends[i].second
                          << "):\n  lit  " << Show(lit) << "\n  want " << Show(want);
        });
  }
  EXPECT_EQ(wrong, 0) << "lines lit otherwise, of " << 2 * count;

  // The case of the report, in screen coordinates.
  ASSERT_NO_FATAL_FAILURE(Clear());
  ASSERT_EQ(DrawLineSegment(12, 25, 5, 5, kWhite), 0);
  EXPECT_EQ(Show(Lit()), Show(Drawn({12, 25}, {5, 5})));
}

// Triangle outlines with their corners given in every order (both
// windings, each corner first): the three sides' pixels, each corner once.
// Then box outlines with their corners given either way round, and lines
// of several thicknesses drawn either way: the same pixels every way.
TEST_P(LineDirectionTest, OutlinesLightTheSamePixelsWhicheverWayTheirCornersCome) {
  struct Triangle {
    Pixel p[3];
  };
  std::vector<Triangle> triangles;
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % (2 * kReach + 1)) - kReach;
  };
  for (int i = 0; i < 120; ++i) {
    Triangle t;
    for (Pixel& p : t.p) p = {next(), next()};
    triangles.push_back(t);
  }
  triangles.push_back({{{-9, -9}, {12, -6}, {-2, 11}}});  // the shape of (5, 5), (30, 8), (12, 25), scaled down
  constexpr int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  const int count = static_cast<int>(triangles.size()) * 6;
  int wrong = 0;
  InCells(
      count,
      [&](int i, Pixel corner) {
        const Triangle& t = triangles[static_cast<std::size_t>(i / 6)];
        const int* order = kOrders[i % 6];
        const int cx = corner.first + kCell / 2, cy = corner.second + kCell / 2;
        const Pixel& a = t.p[order[0]];
        const Pixel& b = t.p[order[1]];
        const Pixel& c = t.p[order[2]];
        ASSERT_EQ(DrawTriangleShape(cx + a.first, cy + a.second, cx + b.first, cy + b.second, cx + c.first,
                                    cy + c.second, kWhite, 0),
                  0);
      },
      [&](int i, Pixel corner, const PixelSet& lit) {
        const Triangle& t = triangles[static_cast<std::size_t>(i / 6)];
        const int cx = corner.first + kCell / 2, cy = corner.second + kCell / 2;
        Pixel p[3];
        for (int k = 0; k < 3; ++k) p[k] = {cx + t.p[k].first, cy + t.p[k].second};
        PixelSet want = Closed(p[0], p[1]);
        for (const Pixel& q : Closed(p[1], p[2])) want.insert(q);
        for (const Pixel& q : Closed(p[2], p[0])) want.insert(q);
        if (lit != want && wrong++ < 6)
          ADD_FAILURE() << "triangle " << i / 6 << " in order " << i % 6 << ":\n  lit  " << Show(lit) << "\n  want "
                        << Show(want);
      });
  EXPECT_EQ(wrong, 0) << "triangle outlines lit otherwise, of " << count;

  // The triangle of the report, whole, in each order.
  for (const auto& order : kOrders) {
    const Pixel p[3] = {{5, 5}, {30, 8}, {12, 25}};
    ASSERT_NO_FATAL_FAILURE(Clear());
    ASSERT_EQ(DrawTriangleShape(p[order[0]].first, p[order[0]].second, p[order[1]].first, p[order[1]].second,
                                p[order[2]].first, p[order[2]].second, kWhite, 0),
              0);
    PixelSet want = Closed(p[0], p[1]);
    for (const Pixel& q : Closed(p[1], p[2])) want.insert(q);
    for (const Pixel& q : Closed(p[2], p[0])) want.insert(q);
    EXPECT_EQ(Show(Lit(0, 0, 40, 40)), Show(want)) << "order " << order[0] << order[1] << order[2];
  }

  // Boxes of every size up to 12 x 12, their corners given four ways: the
  // border of the box they span.
  std::vector<std::pair<int, int>> sizes;
  for (int h = 1; h <= kReach; ++h)
    for (int w = 1; w <= kReach; ++w) sizes.push_back({w, h});
  wrong = 0;
  InCells(
      static_cast<int>(sizes.size()) * 4,
      [&](int i, Pixel corner) {
        const auto [w, h] = sizes[static_cast<std::size_t>(i / 4)];
        const int l = corner.first + 2, t = corner.second + 2, r = l + w, b = t + h;
        const int way = i % 4;
        ASSERT_EQ(DrawBoxOutline((way & 1) != 0 ? r : l, (way & 2) != 0 ? b : t, (way & 1) != 0 ? l : r,
                                 (way & 2) != 0 ? t : b, kWhite),
                  0);
      },
      [&](int i, Pixel corner, const PixelSet& lit) {
        const auto [w, h] = sizes[static_cast<std::size_t>(i / 4)];
        const int l = corner.first + 2, t = corner.second + 2;
        PixelSet want;
        for (int y = t; y < t + h; ++y)
          for (int x = l; x < l + w; ++x)
            if (x == l || y == t || x == l + w - 1 || y == t + h - 1) want.insert({x, y});
        if (lit != want && wrong++ < 6)
          ADD_FAILURE() << "box " << w << " x " << h << " given way " << i % 4 << ":\n  lit  " << Show(lit)
                        << "\n  want " << Show(want);
      });
  EXPECT_EQ(wrong, 0) << "box outlines lit otherwise";

  // Thick lines: drawn back, the same pixels as drawn forth.
  std::vector<std::pair<Pixel, int>> thick;
  for (int thickness = 2; thickness <= 5; ++thickness)
    for (int dy = -kReach + 3; dy <= kReach - 3; dy += 3)
      for (int dx = -kReach + 3; dx <= kReach - 3; dx += 3)
        if (dx != 0 || dy != 0) thick.push_back({{dx, dy}, thickness});
  std::vector<PixelSet> forth(thick.size());
  wrong = 0;
  for (const bool back : {false, true}) {
    InCells(
        static_cast<int>(thick.size()),
        [&](int i, Pixel corner) {
          const auto& [d, thickness] = thick[static_cast<std::size_t>(i)];
          const Pixel a{corner.first + kCell / 2, corner.second + kCell / 2};
          const Pixel b{a.first + d.first, a.second + d.second};
          if (back)
            ASSERT_EQ(DrawLineSegment(b.first, b.second, a.first, a.second, kWhite, thickness), 0);
          else
            ASSERT_EQ(DrawLineSegment(a.first, a.second, b.first, b.second, kWhite, thickness), 0);
        },
        [&](int i, Pixel corner, const PixelSet& lit) {
          PixelSet moved;
          for (const Pixel& p : lit) moved.insert({p.first - corner.first, p.second - corner.second});
          if (!back) {
            forth[static_cast<std::size_t>(i)] = moved;
            EXPECT_FALSE(moved.empty()) << i;
          } else if (moved != forth[static_cast<std::size_t>(i)] && wrong++ < 6) {
            const auto& [d, thickness] = thick[static_cast<std::size_t>(i)];
            ADD_FAILURE() << "thickness " << thickness << " (" << d.first << ", " << d.second << "):\n  forth "
                          << Show(forth[static_cast<std::size_t>(i)]) << "\n  back  " << Show(moved);
          }
        });
  }
  EXPECT_EQ(wrong, 0) << "thick lines lit otherwise drawn back";
}

// Lines that cross the draw region's edges, either way: the pixels lit are
// the whole line's that lie inside the region.
TEST_P(LineDirectionTest, AClippedLineLightsTheWholeLinesPixelsInsideTheRegion) {
  struct Region {
    int left, top, right, bottom;
  };
  const Region region{100, 80, 300, 240};
  std::vector<std::pair<Pixel, Pixel>> lines;
  // From inside to every side and corner beyond, at slopes steep and flat.
  for (int dy = -150; dy <= 150; dy += 50)
    for (int dx = -250; dx <= 250; dx += 71)
      if (dx != 0 || dy != 0) lines.push_back({{200 + dx / 7, 160 + dy / 9}, {200 + dx, 160 + dy}});
  // Across the region from outside to outside, and from far outside.
  for (int k = 0; k < 8; ++k) lines.push_back({{60 + k * 3, 50 + k * 29}, {340 - k * 5, 270 - k * 19}});
  lines.push_back({{-4000, -3000}, {4400, 3300}});
  lines.push_back({{5000, 170}, {-4000, 171}});
  int wrong = 0;
  for (const bool back : {false, true}) {
    for (const auto& [a, b] : lines) {
      ASSERT_EQ(DrawRect(region.left - 4, region.top - 4, region.right + 4, region.bottom + 4, 0, 1), 0);
      ASSERT_EQ(SetDrawRegion(region.left, region.top, region.right, region.bottom), 0);
      ASSERT_EQ(back ? DrawLineSegment(b.first, b.second, a.first, a.second, kWhite)
                     : DrawLineSegment(a.first, a.second, b.first, b.second, kWhite),
                0);
      ASSERT_EQ(SetDrawRegion(0, 0, kScreenW, kScreenH), 0);
      PixelSet want;
      for (const Pixel& p : back ? Drawn(b, a) : Drawn(a, b))
        if (p.first >= region.left && p.first < region.right && p.second >= region.top && p.second < region.bottom)
          want.insert(p);
      const PixelSet lit = Lit(region.left - 4, region.top - 4, region.right + 4, region.bottom + 4);
      if (lit != want && wrong++ < 4) {
        PixelSet extra, missing;
        for (const Pixel& p : lit)
          if (want.count(p) == 0) extra.insert(p);
        for (const Pixel& p : want)
          if (lit.count(p) == 0) missing.insert(p);
        ADD_FAILURE() << (back ? "back" : "forth") << " (" << a.first << ", " << a.second << ") - (" << b.first << ", "
                      << b.second << "): extra " << Show(extra) << " missing " << Show(missing);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "lines lit otherwise, of " << 2 * lines.size();
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, LineDirectionTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
}  // namespace line_direction
