// Shapes on every renderer. Filled triangles and thick lines: their corners are
// pixel centres, so the same call lights the same pixels on both devices.
// The software renderer walks a triangle row by row and takes both end
// pixels of each row's span, so it lights one pixel more at the right end
// of every row; the devices leave out a pixel whose centre lies on a right
// or bottom edge, as their rasterisers do.
#include <gtest/gtest.h>

#include <cmath>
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

TEST_P(ShapePlacementTest, TrianglesAndThickLinesLightThePixelsTheirCornersEnclose) {
  const int white = static_cast<int>(MakeScreenColor(255, 255, 255));
  // Rows 10 to 29; row y reaches x = 40 - y, where the long side crosses it.
  const int end = OnSoftware() ? 0 : 1;
  Expect(
      "right-angled triangle", [&] { return DrawTriangleShape(10, 10, 30, 10, 10, 30, white, 1); },
      [&](int x, int y) { return y >= 10 && y < 30 && x >= 10 && x <= 40 - y - end; });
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

// A box named by any two opposite corners is the same box: its outline
// covers the border pixels from the smaller to one short of the larger
// coordinate on each axis, on every renderer, as the filled box does.
TEST_P(ShapePlacementTest, BoxOutlinesAreTheSameWhicheverCornersNameThem) {
  const int white = static_cast<int>(MakeScreenColor(255, 255, 255));
  const auto border = [](int x, int y) {
    return x >= 10 && x <= 19 && y >= 10 && y <= 14 && (x == 10 || x == 19 || y == 10 || y == 14);
  };
  const int corners[][4] = {{10, 10, 20, 15}, {20, 15, 10, 10}, {20, 10, 10, 15}, {10, 15, 20, 10}};
  for (const auto& c : corners) {
    SCOPED_TRACE(::testing::Message() << c[0] << ", " << c[1] << " to " << c[2] << ", " << c[3]);
    Expect("box outline", [&] { return DrawRect(c[0], c[1], c[2], c[3], white, 0); }, border);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShapePlacementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
