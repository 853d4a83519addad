// Shapes through the graphics level: each shape drawn into the software
// screen equals the software renderer's kernel called directly, under more
// than one blend state; the outline, thick-line and degenerate cases worked
// by hand; and the fill of a rectangle of a graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxMemImgShape.h"
#include "DxMemImgTriangle.h"
#include "Library/Graphics/GraphLoadFixture.h"

namespace {

using namespace GameLib;
using testsupport::SoftImage;
using testsupport::SoftImagesEqual;

constexpr std::uint32_t kBackground = 0x203040;
constexpr std::uint32_t kColor = 0xC08010;

class ShapeDrawTest : public graphicstest::GraphLoadTestBase {
 protected:
  MEMIMG* Screen() { return &SoftwareDrawTargets.screen; }
  std::uint32_t Pixel(const MEMIMG& image, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.shared->pitch + x * 4, 4);
    return value & 0xFFFFFF;
  }
  int CountOf(const MEMIMG& image, std::uint32_t color) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) count += Pixel(image, x, y) == color ? 1 : 0;
    return count;
  }
};

struct ShapeCase {
  const char* name;
  std::function<int()> draw;
  std::function<void(MEMIMG* dest)> kernel;
};

void Triangle(MEMIMG* d, int x1, int y1, int x2, int y2, int x3, int y3) {
  const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
  MemImg_DrawTexturedTriangle(d, nullptr, corners, 0, nullptr, kColor);
}

// The second triangle of a quad, which leaves the diagonal from its second
// corner to its third to the first.
void SecondTriangle(MEMIMG* d, int x1, int y1, int x2, int y2, int x3, int y3) {
  const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
  MemImg_DrawQuadSecondTriangle(d, nullptr, corners, 0, nullptr, kColor, 1, 2);
}

std::vector<ShapeCase> ShapeCases() {
  const int c = static_cast<int>(kColor);
  return {
      {"filled box", [=] { return DrawRect(10, 12, 40, 30, c, 1); },
       [](MEMIMG* d) {
         const MemImgRect r{10, 12, 40, 30};
         MemImg_FillBox(d, &r, kColor);
       }},
      {"line", [=] { return DrawLineSegment(3, 40, 60, 7, c); },
       [](MEMIMG* d) { MemImg_DrawLine(d, 3, 40, 60, 7, kColor); }},
      {"outlined circle", [=] { return DrawCircleShape(50, 50, 10, c, 0); },
       [](MEMIMG* d) { MemImg_DrawCircle(d, 50, 50, 10, kColor, 0, 0, 0); }},
      {"filled circle", [=] { return DrawCircleShape(50, 50, 10, c, 1); },
       [](MEMIMG* d) { MemImg_DrawCircle(d, 50, 50, 10, kColor, 1, 0, 0); }},
      {"circle of radius 0", [=] { return DrawCircleShape(5, 5, 0, c, 0); },
       [](MEMIMG* d) { MemImg_DrawCircle(d, 5, 5, 0, kColor, 0, 0, 0); }},
      {"outlined ellipse", [=] { return DrawEllipseShape(60, 40, 12, 5, c, 0); },
       [](MEMIMG* d) { MemImg_DrawOval(d, 60, 40, 12, 5, kColor, 0, 0, 0); }},
      {"filled ellipse", [=] { return DrawEllipseShape(60, 40, 5, 12, c, 1); },
       [](MEMIMG* d) { MemImg_DrawOval(d, 60, 40, 5, 12, kColor, 1, 0, 0); }},
      {"filled triangle", [=] { return DrawTriangleShape(5, 5, 70, 20, 30, 60, c, 1); },
       [](MEMIMG* d) { Triangle(d, 5, 5, 70, 20, 30, 60); }},
      {"outlined triangle", [=] { return DrawTriangleShape(5, 5, 70, 20, 30, 60, c, 0); },
       [](MEMIMG* d) {
         MemImg_DrawLine(d, 5, 5, 70, 20, kColor);
         MemImg_DrawLine(d, 70, 20, 30, 60, kColor);
         MemImg_DrawLine(d, 30, 60, 5, 5, kColor);
       }},
      // Thickness 4 on a vertical line: offsets of (2, 0) make a quadrangle
      // of two triangles.
      {"thick line of even width", [=] { return DrawLineSegment(10, 10, 10, 50, c, 4); },
       [](MEMIMG* d) {
         Triangle(d, 12, 10, 12, 50, 8, 10);
         SecondTriangle(d, 8, 50, 8, 10, 12, 50);
       }},
      // Thickness 3 on a vertical line is the box (9, 10, 12, 50).
      {"thick line of odd width", [=] { return DrawLineSegment(10, 10, 10, 50, c, 3); },
       [](MEMIMG* d) {
         const MemImgRect r{9, 10, 12, 50};
         MemImg_FillBox(d, &r, kColor);
       }},
  };
}

TEST_F(ShapeDrawTest, EachShapeMatchesItsKernelPixelForPixel) {
  StartSoftwareScreen();
  struct BlendState {
    int mode, param;
  };
  for (const BlendState state : {BlendState{0, 255}, BlendState{1, 100}, BlendState{2, 200}}) {
    SetBlendModeAndParam(state.mode, state.param);
    for (const ShapeCase& c : ShapeCases()) {
      SCOPED_TRACE(std::string(c.name) + " in blend mode " + std::to_string(state.mode));
      MemImg_FillRaw(Screen(), nullptr, kBackground);
      SoftImage expected(640, 480, {});
      ASSERT_TRUE(expected.ok());
      MemImg_FillRaw(expected.get(), nullptr, kBackground);
      ASSERT_EQ(c.draw(), 0);
      c.kernel(expected.get());
      EXPECT_TRUE(SoftImagesEqual(*Screen(), *expected));
      SoftImage blank(640, 480, {});
      MemImg_FillRaw(blank.get(), nullptr, kBackground);
      EXPECT_FALSE(SoftImagesEqual(*Screen(), *blank));
    }
  }
}

TEST_F(ShapeDrawTest, OutlinesAndRefusalsWorkedByHand) {
  StartSoftwareScreen();
  const int c = static_cast<int>(kColor);
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  // A 10 x 10 outline covers pixels 0 to 9 each way: 36 pixels.
  ASSERT_EQ(DrawRect(0, 0, 10, 10, c, 0), 0);
  EXPECT_EQ(CountOf(*Screen(), kColor), 36);
  EXPECT_EQ(Pixel(*Screen(), 9, 9), kColor);
  EXPECT_EQ(Pixel(*Screen(), 0, 9), kColor);
  EXPECT_EQ(Pixel(*Screen(), 10, 10), kBackground);
  EXPECT_EQ(Pixel(*Screen(), 5, 5), kBackground);

  // Degenerate shapes and an empty region draw nothing and are not errors.
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  EXPECT_EQ(DrawCircleShape(50, 50, -1, c, 1), 0);
  EXPECT_EQ(DrawEllipseShape(50, 50, 0, 5, c, 1), 0);
  EXPECT_EQ(DrawEllipseShape(50, 50, 5, -2, c, 1), 0);
  EXPECT_EQ(DrawLineSegment(20, 20, 20, 20, c, 4), 0);  // no direction to widen across
  ASSERT_EQ(SetDrawRegion(10, 10, 10, 50), 0);
  EXPECT_EQ(DrawFilledBox(0, 0, 100, 100, c), 0);
  EXPECT_EQ(DrawTriangleShape(0, 0, 100, 0, 0, 100, c, 1), 0);
  EXPECT_EQ(CountOf(*Screen(), kColor), 0);

  // The region clips what the shapes draw.
  ASSERT_EQ(SetDrawRegion(0, 0, 20, 20), 0);
  EXPECT_EQ(DrawFilledBox(0, 0, 100, 100, c), 0);
  EXPECT_EQ(CountOf(*Screen(), kColor), 400);
}

// Ellipses taller than wide, worked by hand from the walk on the larger
// radius. For radii 3 x 7 (Q = 16) the outline's positions are (dx, dy) =
// (1, 7) (1, 6) (2, 5) (2, 4) (2, 3) (3, 2) (3, 1), the walk ends with
// dx = 3, and the end points (0, +-7) and side points (+-3, 0) close it; for
// 5 x 20 (Q = 80) the accumulator holds dx at 4 from row 12 to row 3 and
// only reaches 5 on row 2. Drawn in add mode, so a pixel blended twice shows
// twice the colour; every pixel of these ovals is blended once.
TEST_F(ShapeDrawTest, TallEllipsesWorkedByHand) {
  StartSoftwareScreen();
  ASSERT_EQ(SetBlendModeAndParam(2, 255), 0);
  constexpr int kUnit = 0x101010, kX = 100, kY = 100;
  struct Rows {
    int from, to;          // rows below the centre, mirrored above it
    std::vector<int> dx;   // the outline's offsets, or {-w, w} for a filled span
  };
  struct Case {
    const char* what;
    int rx, ry, fill;
    std::vector<Rows> lowerHalf;
  };
  const Case cases[] = {
      {"3 x 7 outline", 3, 7, 0,
       {{0, 2, {-3, 3}}, {3, 5, {-2, 2}}, {6, 6, {-1, 1}}, {7, 7, {-1, 0, 1}}}},
      {"3 x 7 filled", 3, 7, 1, {{0, 2, {-3, 3}}, {3, 5, {-2, 2}}, {6, 7, {-1, 1}}}},
      {"5 x 20 outline", 5, 20, 0,
       {{0, 2, {-5, 5}}, {3, 11, {-4, 4}}, {12, 12, {-4, -3, 3, 4}}, {13, 15, {-3, 3}}, {16, 16, {-3, -2, 2, 3}},
        {17, 17, {-2, 2}}, {18, 18, {-2, -1, 1, 2}}, {19, 19, {-1, 1}}, {20, 20, {-1, 0, 1}}}},
      {"5 x 20 filled", 5, 20, 1,
       {{0, 2, {-5, 5}}, {3, 12, {-4, 4}}, {13, 16, {-3, 3}}, {17, 18, {-2, 2}}, {19, 20, {-1, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemImg_FillRaw(Screen(), nullptr, 0);
    ASSERT_EQ(DrawEllipseShape(kX, kY, c.rx, c.ry, kUnit, c.fill), 0);
    // Expected blend counts over the oval's box and two pixels around it.
    const int w = 2 * c.rx + 5, h = 2 * c.ry + 5, left = kX - c.rx - 2, top = kY - c.ry - 2;
    std::vector<std::string> want(h, std::string(w, '.'));
    for (const Rows& r : c.lowerHalf) {
      for (int dy = r.from; dy <= r.to; ++dy) {
        for (int sign : {1, -1}) {
          if (dy == 0 && sign < 0) continue;
          std::string& row = want[kY + sign * dy - top];
          if (c.fill != 0) {
            for (int dx = r.dx.front(); dx <= r.dx.back(); ++dx) row[kX + dx - left] = '1';
          } else {
            for (int dx : r.dx) row[kX + dx - left] = '1';
          }
        }
      }
    }
    std::vector<std::string> got(h, std::string(w, '.'));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int value = GetDrawTargetPixel(left + x, top + y) & 0xFFFFFF;
        if (value != 0) got[y][x] = value % kUnit == 0 && value / kUnit <= 9 ? static_cast<char>('0' + value / kUnit) : '#';
      }
    }
    EXPECT_EQ(got, want);
    // Nothing lies outside the box.
    int marked = 0;
    for (const std::string& row : want) marked += static_cast<int>(std::count(row.begin(), row.end(), '1'));
    EXPECT_EQ(640 * 480 - CountOf(*Screen(), 0), marked);
  }
}

// Span tables of a circle of radius 3 about (10, 10), worked by hand from
// the midpoint walk: the ring's outer and inner radii are r + t / 2 and
// r - t / 2 (plus 1 for an even t).
TEST_F(ShapeDrawTest, ThickCircleSpanTablesAtWidthsOneTwoAndThree) {
  StartSoftwareScreen();
  struct Row {
    int y;
    ThickSpanEntry entry;
  };
  struct Case {
    int thickness;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      // Outer and inner radius 3: the top row's inner points meet at the
      // centre column; the middle row's at the outer edge.
      {1, {{7, {9, 11, 10, 10, 15}}, {8, {8, 12, 8, 12, 15}}, {10, {7, 13, 7, 13, 15}}, {6, {0, 0, 0, 0, 0}}}},
      // Outer 4, inner 3: the top row has no inner point at all.
      {2, {{6, {9, 11, 0, 0, 3}}, {7, {7, 13, 10, 10, 15}}, {10, {6, 14, 7, 13, 15}}}},
      // Outer 4, inner 2.
      {3, {{6, {9, 11, 0, 0, 3}}, {10, {6, 14, 8, 12, 15}}, {8, {7, 13, 10, 10, 15}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness);
    std::vector<ThickSpanEntry> table(480);
    ASSERT_EQ(Graphics_ComputeThickCircleSpans(10, 10, 3, c.thickness, table.data()), 0);
    for (const Row& r : c.rows) {
      SCOPED_TRACE(r.y);
      const ThickSpanEntry& e = table[r.y];
      EXPECT_EQ((std::vector<int>{e.outerLeft, e.outerRight, e.innerLeft, e.innerRight, e.flags}),
                (std::vector<int>{r.entry.outerLeft, r.entry.outerRight, r.entry.innerLeft, r.entry.innerRight,
                                  r.entry.flags}));
    }
  }
  // Rows outside the draw region stay untouched.
  ASSERT_EQ(SetDrawRegion(0, 9, 640, 11), 0);
  std::vector<ThickSpanEntry> table(480);
  ASSERT_EQ(Graphics_ComputeThickCircleSpans(10, 10, 3, 2, table.data()), 0);
  EXPECT_EQ(table[8].flags, 0);
  EXPECT_EQ(table[11].flags, 0);
  EXPECT_EQ(table[9].flags, 15);
  // Without a thickness the hole would be larger than the ring: neither
  // builder takes it, and the table is left as it was.
  for (const int thickness : {0, -1, -6}) {
    SCOPED_TRACE(thickness);
    std::vector<ThickSpanEntry> untouched(480);
    EXPECT_EQ(Graphics_ComputeThickCircleSpans(10, 10, 3, thickness, untouched.data()), -1);
    EXPECT_EQ(Graphics_ComputeThickEllipseSpans(30, 24, 20, 9, thickness, untouched.data()), -1);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](const ThickSpanEntry& e) { return e.flags == 0; }));
  }
}

TEST_F(ShapeDrawTest, ThickOutlinesDrawTheirRingsRowByRow) {
  StartSoftwareScreen();
  const int c = static_cast<int>(kColor);
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  // Radius 3, thickness 2 about (10, 10), from the tables above: rows 6 and
  // 14 span 9-11, rows 7 and 13 span 7-13 whole, rows 8 and 12 are 7-8 and
  // 12-13, rows 9 to 11 are 6-7 and 13-14: 40 pixels. The fill flag is
  // ignored.
  ASSERT_EQ(DrawCircleShape(10, 10, 3, c, 1, 2), 0);
  EXPECT_EQ(CountOf(*Screen(), kColor), 40);
  for (const auto& [x, y, on] : std::vector<std::tuple<int, int, bool>>{
           {9, 6, true}, {8, 6, false}, {10, 7, true}, {8, 8, true}, {9, 8, false}, {6, 10, true}, {7, 10, true},
           {8, 10, false}, {10, 10, false}, {14, 10, true}, {15, 10, false}, {11, 14, true}}) {
    EXPECT_EQ(Pixel(*Screen(), x, y) == kColor, on) << x << "," << y;
  }

  // A thick ellipse is a ring symmetric about both axes, its hole empty.
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  ASSERT_EQ(DrawEllipseShape(100, 100, 20, 8, c, 0, 3), 0);
  EXPECT_EQ(Pixel(*Screen(), 100, 100), kBackground);
  EXPECT_EQ(Pixel(*Screen(), 79, 100), kColor);   // outer radius 21
  EXPECT_EQ(Pixel(*Screen(), 78, 100), kBackground);
  EXPECT_EQ(Pixel(*Screen(), 81, 100), kColor);   // inner radius 19
  EXPECT_EQ(Pixel(*Screen(), 82, 100), kBackground);
  int mismatches = 0;
  for (int y = 80; y <= 120; ++y)
    for (int x = 70; x <= 130; ++x)
      mismatches += Pixel(*Screen(), x, y) != Pixel(*Screen(), 200 - x, y) ||
                    Pixel(*Screen(), x, y) != Pixel(*Screen(), x, 200 - y);
  EXPECT_EQ(mismatches, 0);

  // A thickness that swallows a radius draws nothing.
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  EXPECT_EQ(DrawEllipseShape(100, 100, 2, 9, c, 0, 6), -1);
  EXPECT_EQ(CountOf(*Screen(), kColor), 0);
}

// Shapes whose edges reach past the end of the int range: their boxes are
// held to the range, so a line as thick as the range crosses the whole
// screen and a ring beside the end of the range misses it.
TEST_F(ShapeDrawTest, ShapesReachingPastTheIntRangeDrawWhatTheyCover) {
  StartSoftwareScreen();
  const int c = static_cast<int>(kColor);
  constexpr int kMax = std::numeric_limits<int>::max();
  const int width = Screen()->width;
  for (const auto& [name, vertical] : std::vector<std::pair<const char*, bool>>{{"vertical", true}, {"horizontal", false}}) {
    SCOPED_TRACE(name);
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    ASSERT_EQ(vertical ? DrawLineSegment(5, 10, 5, 20, c, kMax) : DrawLineSegment(10, 5, 20, 5, c, kMax), 0);
    EXPECT_EQ(CountOf(*Screen(), kColor), vertical ? 10 * width : 10 * Screen()->height);
    MemImg_FillRaw(Screen(), nullptr, kBackground);
    ASSERT_EQ(vertical ? DrawLineSegment(kMax, 10, kMax, 20, c, 3) : DrawLineSegment(10, kMax, 20, kMax, c, 3), 0);
    EXPECT_EQ(CountOf(*Screen(), kColor), 0);
  }
  // A ring whose hole closes says so wherever it lies.
  MemImg_FillRaw(Screen(), nullptr, kBackground);
  EXPECT_EQ(DrawEllipseShape(kMax, kMax, 2, 9, c, 0, 6), DrawEllipseShape(100000, 100000, 2, 9, c, 0, 6));
  EXPECT_EQ(DrawEllipseShape(-kMax - 1, -kMax - 1, 2, 9, c, 0, 6), DrawEllipseShape(100000, 100000, 2, 9, c, 0, 6));
  EXPECT_EQ(CountOf(*Screen(), kColor), 0);
}

TEST_F(ShapeDrawTest, FillGraphRectFillsInsideTheGraphOnly) {
  StartSoftwareScreen();
  const int graph = CreateEmptyGraph(8, 6);
  ASSERT_GT(graph, 0);
  MEMIMG& image = GetGraphHandleData(graph)->softImage;
  MemImg_FillRaw(&image, nullptr, 0);
  // The screen's region does not clip a graph's fill.
  ASSERT_EQ(SetDrawRegion(0, 0, 1, 1), 0);
  EXPECT_EQ(FillGraphRect(graph, 2, 1, 3, 4, 300, -5, 128, 255), 0);  // clamped to 255, 0, 128
  EXPECT_EQ(CountOf(image, 0xFF0080), 12);
  EXPECT_EQ(Pixel(image, 2, 1), 0xFF0080u);
  EXPECT_EQ(Pixel(image, 4, 4), 0xFF0080u);
  EXPECT_EQ(Pixel(image, 5, 4), 0u);
  EXPECT_EQ(Pixel(image, 2, 5), 0u);

  struct Refused {
    const char* what;
    int graph, x, y, width, height;
  };
  const Refused refused[] = {
      {"bad handle", graph + 1, 0, 0, 1, 1},      {"one past the right", graph, 6, 0, 3, 1},
      {"one past the bottom", graph, 0, 4, 1, 3}, {"negative start", graph, -1, 0, 2, 2},
      {"negative width", graph, 4, 0, -2, 2},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(FillGraphRect(r.graph, r.x, r.y, r.width, r.height, 0, 255, 0, 255), -1);
    EXPECT_EQ(CountOf(image, 0x00FF00), 0);
  }
  // The whole graph goes to the whole-graph fill.
  EXPECT_EQ(FillGraphRect(graph, 0, 0, 8, 6, 0, 0, 255, 255), 0);
  EXPECT_EQ(CountOf(image, 0x0000FF), 48);
}

// A drawable graph wider than a 16-bit column reaches (the software
// renderer makes one): every shape drawn far along it shows the very
// pixels it shows near its left edge, rings, whose rows are tabled
// first, too.
TEST_F(ShapeDrawTest, ShapesFarAlongAGraphWiderThan32767ColumnsDrawAsNearItsLeftEdge) {
  StartSoftwareScreen();
  const int graph = CreateDrawableGraph(40000, 40, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  GraphHandleData* data = GetGraphHandleData(graph);
  MEMIMG* image = &data->softImage;
  const int c = static_cast<int>(kColor);
  const std::vector<std::pair<const char*, std::function<void(int)>>> shapes = {
      {"circle", [&](int x) { DrawCircleShape(x, 20, 9, c, 0, 1); }},
      {"disc", [&](int x) { DrawCircleShape(x, 20, 9, c, 1, 1); }},
      {"ring3", [&](int x) { DrawCircleShape(x, 20, 9, c, 0, 3); }},
      {"ring4", [&](int x) { DrawCircleShape(x, 20, 9, c, 0, 4); }},
      {"oval", [&](int x) { DrawEllipseShape(x, 20, 9, 5, c, 0, 1); }},
      {"ovalfill", [&](int x) { DrawEllipseShape(x, 20, 9, 5, c, 1, 1); }},
      {"ovalring", [&](int x) { DrawEllipseShape(x, 20, 9, 5, c, 0, 3); }},
      {"line", [&](int x) { DrawLineSegment(x - 9, 3, x + 7, 30, c, 1); }},
      {"thickline", [&](int x) { DrawLineSegment(x - 9, 3, x + 7, 30, c, 4); }},
      {"thickline3v", [&](int x) { DrawLineSegment(x, 3, x, 30, c, 3); }},
      {"box", [&](int x) { DrawBoxOutline(x - 9, 3, x + 7, 30, c); }},
      {"fill", [&](int x) { DrawFilledBox(x - 9, 3, x + 7, 30, c); }},
      {"tri", [&](int x) { DrawTriangleShape(x - 9, 3, x + 7, 30, x + 9, 8, c, 1); }},
      {"triout", [&](int x) { DrawTriangleShape(x - 9, 3, x + 7, 30, x + 9, 8, c, 0); }},
  };
  for (const auto& [name, draw] : shapes) {
    std::vector<std::string> pictures;  // the shape's 41 columns about x, '#' where drawn
    for (int x : {500, 35000}) {
      MemImg_FillRaw(image, nullptr, kBackground);
      draw(x);
      std::string p;
      for (int y = 0; y < 40; ++y)
        for (int dx = -20; dx <= 20; ++dx) p += Pixel(*image, x + dx, y) == kColor ? '#' : '.';
      pictures.push_back(p);
    }
    EXPECT_EQ(pictures[0], pictures[1]) << name;
  }
}

}  // namespace
