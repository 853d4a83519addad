// Filled triangles and thick lines on every renderer: whole coordinates
// are pixel centres, and the same call lights the same pixels on every
// renderer: the pixels whose centres the shape holds, a centre on a left or
// top edge lit and one on a right or bottom edge left out, also where a
// thick line's corners fall between pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <functional>
#include <string>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

class ShapePlacementTest : public windowtest::EachRendererFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EachRendererFixture::SetUp());
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  }
  // Draws white on black and checks the 48 x 48 pixels from (0, 0).
  void Expect(const char* what, const std::function<int()>& draw, const std::function<bool(int, int)>& lit) {
    SCOPED_TRACE(what);
    ASSERT_EQ(DrawRect(0, 0, 48, 48, 0, 1), 0);
    ASSERT_EQ(draw(), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        ASSERT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF, lit(x, y) ? 0xFFFFFFu : 0u)
            << x << ", " << y;
  }
};

// The centre of pixel (x, y) against the line from a to b: positive on
// the side a clockwise shape's inside lies.
double Side(double ax, double ay, double bx, double by, int x, int y) {
  return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
}

// Whether the centre of pixel (x, y) lies in the convex shape with the
// given corners, clockwise on the screen; a centre on a side going up
// (a left side) or going right along a row (a top side) is inside.
bool Holds(std::initializer_list<std::array<int, 2>> corners, int x, int y) {
  const std::array<int, 2>* c = corners.begin();
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<int, 2>& a = c[i];
    const std::array<int, 2>& b = c[(i + 1) % n];
    const double side = Side(a[0], a[1], b[0], b[1], x, y);
    const bool keepsEdge = b[1] < a[1] || (b[1] == a[1] && b[0] > a[0]);
    if (side < 0 || (side == 0 && !keepsEdge)) return false;
  }
  return true;
}

TEST_P(ShapePlacementTest, TrianglesAndThickLinesLightThePixelsTheirCornersEnclose) {
  const int white = static_cast<int>(MakeScreenColor(255, 255, 255));
  // Rows 10 to 29; row y reaches x = 40 - y, where the long side crosses it.
  Expect(
      "right-angled triangle", [&] { return DrawTriangleShape(10, 10, 30, 10, 10, 30, white, 1); },
      [&](int x, int y) { return y >= 10 && y < 30 && x >= 10 && x < 40 - y; });
  // The apex row holds no centre inside the shape; the slanted sides leave
  // out the centres on their right-hand side.
  Expect(
      "triangle pointing up", [&] { return DrawTriangleShape(20, 10, 30, 30, 10, 30, white, 1); },
      [&](int x, int y) { return Holds({{20, 10}, {30, 30}, {10, 30}}, x, y); });
  // A thick line is two triangles sharing a diagonal: every centre on it
  // lit once. This one's corners are whole pixels on every renderer:
  // (14, 7), (29, 27), (21, 33), (6, 13).
  Expect(
      "slanted thick line with whole corners", [&] { return DrawLineSegment(10, 10, 25, 30, white, 10); },
      [&](int x, int y) { return Holds({{14, 7}, {29, 27}, {21, 33}, {6, 13}}, x, y); });
  Expect(
      "upright thick line", [&] { return DrawLineSegment(10, 10, 10, 40, white, 4); },
      [&](int x, int y) { return x >= 8 && x < 12 && y >= 10 && y < 40; });
}

// A thick line is the parallelogram half the thickness either side of the
// line, its corners between pixels: every renderer fills it exactly, with
// no corner moved to a whole pixel.
TEST_P(ShapePlacementTest, SlantedThickLinesFillTheirExactParallelogram) {
  const int white = static_cast<int>(MakeScreenColor(255, 255, 255));
  struct Line {
    int x1, y1, x2, y2, thickness;
  };
  // Each way round, odd and even thicknesses; chosen so that no pixel
  // centre lies close to a side (checked below).
  for (const Line l : {Line{10, 10, 30, 20, 4}, Line{12, 40, 8, 20, 3}, Line{8, 36, 15, 15, 4}, Line{4, 11, 32, 32, 7},
                       Line{12, 9, 33, 23, 2}, Line{38, 31, 8, 21, 3}}) {
    const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    const double k = l.thickness * 0.5 / std::sqrt(dx * dx + dy * dy);
    const double ox = k * dy, oy = -k * dx;
    // The corners in the order the line gives them; the ends run through
    // the pixel centres (x1, y1) and (x2, y2), where the edge rule decides.
    const std::array<std::array<double, 2>, 4> c = {{{l.x1 + ox, l.y1 + oy},
                                                     {l.x2 + ox, l.y2 + oy},
                                                     {l.x2 - ox, l.y2 - oy},
                                                     {l.x1 - ox, l.y1 - oy}}};
    const bool clockwise = (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[1][1] - c[0][1]) * (c[2][0] - c[0][0]) > 0;
    Expect(
        (std::to_string(l.x1) + ", " + std::to_string(l.y1) + " to " + std::to_string(l.x2) + ", " +
         std::to_string(l.y2) + " thickness " + std::to_string(l.thickness))
            .c_str(),
        [&] { return DrawLineSegment(l.x1, l.y1, l.x2, l.y2, white, l.thickness); },
        [&](int x, int y) {
          // The centre's distance from each side, positive inside.
          double distance[4];
          bool keepsEdge[4];
          for (int i = 0; i < 4; ++i) {
            const auto& a = c[clockwise ? i : 3 - i];
            const auto& b = c[clockwise ? (i + 1) % 4 : (6 - i) % 4];
            distance[i] = Side(a[0], a[1], b[0], b[1], x, y) / std::hypot(b[0] - a[0], b[1] - a[1]);
            keepsEdge[i] = b[1] < a[1] || (b[1] == a[1] && b[0] > a[0]);
          }
          bool inside = true;
          for (int i = 0; i < 4; ++i) {
            // Off the ends' centres, no pixel centre at the shape's border
            // lies within a sixteenth of a pixel of a side, where the
            // renderers' grids could part.
            const bool tie = std::fabs(distance[i]) < 1e-3;
            bool border = !tie && std::fabs(distance[i]) < 1.0 / 16;
            for (int j = 0; j < 4; ++j) border = border && (j == i || distance[j] > -1.0 / 16);
            if (border) ADD_FAILURE() << "centre " << x << ", " << y << " near a side";
            inside = inside && (tie ? keepsEdge[i] : distance[i] > 0);
          }
          return inside;
        });
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShapePlacementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
