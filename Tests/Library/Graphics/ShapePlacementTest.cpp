// Filled triangles and thick lines on every renderer: their corners are
// pixel centres, so the same call lights the same pixels on every
// renderer: the pixels whose centres the shape holds, a centre on a left or
// top edge lit and one on a right or bottom edge left out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <functional>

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
  // A thick line is the parallelogram half the thickness either side of
  // the line; the software renderer cuts its corners to whole pixels and
  // fills it by its own row walk, so it is held on the devices only.
  if (OnSoftware()) return;
  const double length = std::sqrt(20.0 * 20.0 + 10.0 * 10.0), k = 2.0 / length;
  const double ox = k * 10.0, oy = -k * 20.0;
  Expect(
      "thick line", [&] { return DrawLineSegment(10, 10, 30, 20, white, 4); },
      [&](int x, int y) {
        // Corners clockwise on the screen: (10, 10) + o, (30, 20) + o,
        // (30, 20) - o, (10, 10) - o. The ends run through the pixel
        // centres (10, 10) and (30, 20): the left end keeps its centre, the
        // right end leaves it out; no other centre lies on a side.
        return Side(10 + ox, 10 + oy, 30 + ox, 20 + oy, x, y) > 0 && Side(30 + ox, 20 + oy, 30 - ox, 20 - oy, x, y) > 0 &&
               Side(30 - ox, 20 - oy, 10 - ox, 10 - oy, x, y) > 0 && Side(10 - ox, 10 - oy, 10 + ox, 10 + oy, x, y) >= 0;
      });
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShapePlacementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
