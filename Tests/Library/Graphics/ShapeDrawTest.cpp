// Shapes through the graphics level: each shape drawn into the software
// screen equals the software renderer's kernel called directly, under more
// than one blend state; the outline, thick-line and degenerate cases worked
// by hand; and the fill of a rectangle of a graph.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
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
         Triangle(d, 8, 50, 8, 10, 12, 50);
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

}  // namespace
