// Box outlines, triangles, vertex lists and glyph rectangle lists on the
// Direct3D 9 record device, against pixels worked by hand. These take the
// caller's coordinates as the device's own: whole numbers are pixel
// centres.
#include <climits>

#include "D3D9GraphFixture.h"

namespace d3d9graphtest {
namespace {

// Drawn in add mode on black, a pixel covered once is 0x404040 and one
// covered twice 0x808080.
TEST_F(D3D9GraphTest, BoxOutlineCoversEachBorderPixelOnce) {
  GraphicsDrawState.blendMode = 2;
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    int left, top, right, bottom;  // the border's columns and rows
  };
  const Case cases[] = {
      {"10 x 10", 10, 10, 20, 20, 10, 10, 19, 19},
      {"10 x 5", 10, 10, 20, 15, 10, 10, 19, 14},
      {"given from the lower right", 20, 15, 10, 10, 10, 10, 19, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(0);
    ASSERT_EQ(Graphics_D3D9_DrawBoxFrame(c.x1, c.y1, c.x2, c.y2, 0x404040u), 0);
    const auto px = Screen();
    EXPECT_TRUE(ScreenIs(px, [&](int x, int y) {
      const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
      const bool border = x == c.left || x == c.right || y == c.top || y == c.bottom;
      return inside && border ? 0x404040u : 0u;
    }));
  }
  // Corners at the int range's ends: the bars a pixel inside them stay there
  // and nothing reaches the screen.
  const int farCases[][4] = {{INT_MIN, 10, INT_MIN, 20}, {0, INT_MAX, 100, INT_MAX}, {INT_MAX, 0, INT_MAX, 100}};
  for (const auto& f : farCases) {
    Clear(0);
    ASSERT_EQ(Graphics_D3D9_DrawBoxFrame(f[0], f[1], f[2], f[3], 0x404040u), 0);
    EXPECT_TRUE(ScreenIs(Screen(), [](int, int) { return 0u; })) << f[0] << " " << f[1] << " " << f[2] << " " << f[3];
  }
  // 36 pixels for the 10 x 10 box: counted from the picture itself, drawn
  // through the platform dispatch.
  Clear(0);
  GraphicsApiSelector = kGraphicsApiD3D9;
  EXPECT_EQ(Graphics_DrawLineBox(10, 10, 20, 20, 0x404040u), 0);
  GraphicsApiSelector = kGraphicsApiNone;
  const auto px = Screen();
  EXPECT_EQ(std::count(px.begin(), px.end(), 0x404040u), 36);
}

TEST_F(D3D9GraphTest, TrianglesFillTheirPixelsOrOutlineThem) {
  D3D9State.drawColor = 0xFFFFFFFFu;
  ASSERT_EQ(Graphics_D3D9_DrawTriangleShape(10, 10, 20, 10, 10, 20, 0x336699u, 1), 0);
  // Centres on the slanted edge belong to the pixels right of it.
  EXPECT_TRUE(ScreenIs(Screen(), [](int x, int y) { return x >= 10 && y >= 10 && x + y < 30 ? 0x336699u : kDest; }));

  Clear();
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_DrawTriangleShape(10, 10, 20, 10, 10, 20, 0x336699u, 0), 0);
  const auto px = Screen();
  EXPECT_EQ(Calls({"DrawPrimitiveUP"}), (std::vector<std::string>{"DrawPrimitiveUP 2 3"}));
  for (int x = 11; x < 19; ++x) EXPECT_EQ(At(px, x, 10), 0x336699u) << x;
  for (int y = 11; y < 19; ++y) EXPECT_EQ(At(px, 10, y), 0x336699u) << y;
  EXPECT_EQ(At(px, 14, 14), kDest);
}

// The 2-D cull setting keeps one winding: the last two corners swap so
// that the kept one reaches the device. Read back from the vertices drawn.
TEST_F(D3D9GraphTest, TriangleCornersFollowTheCullSetting) {
  struct Case {
    int culling;
    int x2, y2, x3, y3;  // after (x1, 0)
    bool swapped;
    int x1 = 0;
  };
  const Case cases[] = {
      // Clockwise on screen: cross product positive.
      {0, 10, 0, 0, 10, false},
      {1, 10, 0, 0, 10, false},
      {2, 10, 0, 0, 10, true},
      // Counter-clockwise, and a flat triangle (cross 0).
      {1, 0, 10, 10, 0, true},
      {2, 0, 10, 10, 0, false},
      {1, 10, 0, 20, 0, true},
      {2, 10, 0, 20, 0, true},
      // Sides longer than the int range keep their winding: (INT_MIN, 0),
      // (2^30, 0), (INT_MIN, 10) is clockwise.
      {1, 1 << 30, 0, INT_MIN, 10, false, INT_MIN},
      {2, 1 << 30, 0, INT_MIN, 10, true, INT_MIN},
      // Both sides from the first point 33 bits long: (INT_MIN, 0),
      // (INT_MAX, INT_MIN), (INT_MAX, INT_MAX) is clockwise, its cross
      // product (2^32 - 1)^2 past the 64-bit range.
      {1, INT_MAX, INT_MIN, INT_MAX, INT_MAX, false, INT_MIN},
      {2, INT_MAX, INT_MIN, INT_MAX, INT_MAX, true, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.culling << " " << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3);
    rec::Clear();
    GraphicsDrawState.triangleCulling = c.culling;
    ASSERT_EQ(Graphics_D3D9_DrawTriangleShape(c.x1, 0, c.x2, c.y2, c.x3, c.y3, 0xFFFFFFu, 1), 0);
    Graphics_D3D9_FlushVertices(0);
    ASSERT_FALSE(rec::GetRecord().draws.empty());
    const std::vector<std::uint8_t>& v = rec::GetRecord().draws.back().vertices;
    ASSERT_GE(v.size(), 60u);
    float second[2];
    std::memcpy(second, v.data() + 20, sizeof(second));
    EXPECT_EQ(second[0], static_cast<float>(c.swapped ? c.x3 : c.x2));
    EXPECT_EQ(second[1], static_cast<float>(c.swapped ? c.y3 : c.y2));
  }
}

Vertex2D Vertex(float x, float y, std::uint32_t argb, float u = 0, float v = 0) {
  Vertex2D out{x,
               y,
               0,
               1,
               static_cast<std::uint8_t>(argb),
               static_cast<std::uint8_t>(argb >> 8),
               static_cast<std::uint8_t>(argb >> 16),
               static_cast<std::uint8_t>(argb >> 24),
               u,
               v};
  return out;
}

TEST_F(D3D9GraphTest, VertexListsKeepTheirOwnColoursAndTexels) {
  // A row of 16 pixels from red to blue: each pixel takes the colour at
  // its centre, (i + 0.5) / 16 of the way, rounded to the nearest level.
  const Vertex2D ramp[4] = {Vertex(29.5f, 29.5f, 0xFFFF0000u), Vertex(45.5f, 29.5f, 0xFF0000FFu),
                            Vertex(29.5f, 30.5f, 0xFFFF0000u), Vertex(45.5f, 30.5f, 0xFF0000FFu)};
  ASSERT_EQ(Graphics_D3D9_DrawVertexList2D(ramp, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Calls({"DrawPrimitiveUP"}), (std::vector<std::string>{"DrawPrimitiveUP 5 2"}));
  auto px = Screen();
  for (int i = 0; i < 16; ++i) {
    const double t = (i + 0.5) / 16;
    const int red = static_cast<int>((px[30 * kScreenW + 30 + i] >> 16) & 0xFF);
    const int blue = static_cast<int>(px[30 * kScreenW + 30 + i] & 0xFF);
    EXPECT_NEAR(red, 255 * (1 - t), 0.5) << i;
    EXPECT_NEAR(blue, 255 * t, 0.5) << i;
  }
  EXPECT_EQ(At(px, 30, 31), kDest);

  // Textured by the graph: the image at (40, 40).
  Clear();
  GraphHandleData* graph = Graph(4, 3);
  const float u = 4.0f / 6, v = 3.0f / 5;
  const Vertex2D quad[4] = {Vertex(39.5f, 39.5f, 0xFFFFFFFFu, 0, 0), Vertex(43.5f, 39.5f, 0xFFFFFFFFu, u, 0),
                            Vertex(39.5f, 42.5f, 0xFFFFFFFFu, 0, v), Vertex(43.5f, 42.5f, 0xFFFFFFFFu, u, v)};
  ASSERT_EQ(Graphics_D3D9_DrawVertexList2D(quad, 4, D3DPT_TRIANGLESTRIP, graph, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(40, 40, 4, 3)));

  // Too few vertices for one primitive: nothing is sent.
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_DrawVertexList2D(quad, 2, D3DPT_TRIANGLELIST, graph, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(Calls({"DrawPrimitiveUP"}).empty());
}

// Glyph quads: corners TL, TR, BL, BR with their own x, y, u, v.
TEST_F(D3D9GraphTest, RectangleListDrawsEachQuadFromItsTexels) {
  GraphHandleData* graph = Graph(4, 3);
  const float tu = 1.0f / 6, tv = 1.0f / 5;
  const GraphVertex quads[8] = {// Texels (0, 0)-(2, 2) on pixels (30, 30)-(31, 31).
                                {29.5f, 29.5f, 0, 0},
                                {31.5f, 29.5f, 2 * tu, 0},
                                {29.5f, 31.5f, 0, 2 * tv},
                                {31.5f, 31.5f, 2 * tu, 2 * tv},
                                // Texels (2, 1)-(4, 2) on pixels (40, 30)-(41, 30).
                                {39.5f, 29.5f, 2 * tu, tv},
                                {41.5f, 29.5f, 4 * tu, tv},
                                {39.5f, 30.5f, 2 * tu, 2 * tv},
                                {41.5f, 30.5f, 4 * tu, 2 * tv}};
  const GraphRectList list{2, quads, 0, 0};
  ASSERT_EQ(Graphics_D3D9_DrawGraphRectList(list, graph, nullptr), 0);
  EXPECT_TRUE(ScreenIs(Screen(), [](int x, int y) {
    if (x >= 30 && x <= 31 && y >= 30 && y <= 31) return Pattern(x - 30, y - 30);
    if (x >= 40 && x <= 41 && y == 30) return Pattern(x - 38, 1);
    return kDest;
  }));

  // With a blend graph cross-faded at ratio 255 only the blend image shows:
  // the glyph's pixels take the blend graph's pixels at the same places.
  Clear();
  const auto stripes = [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * 6) << 16 | y * 6u; };
  GraphHandleData* blend = Graph(48, 40, {}, 2, stripes);
  UseBlendGraph(blend, 255);
  ASSERT_EQ(Graphics_D3D9_DrawGraphRectList(list, graph, blend), 0);
  EXPECT_EQ(D3D9VertexBatch.textureKind, 2);
  EXPECT_TRUE(ScreenIs(Screen(), [&](int x, int y) {
    const bool glyph = (x >= 30 && x <= 31 && y >= 30 && y <= 31) || (x >= 40 && x <= 41 && y == 30);
    return glyph ? stripes(x, y) : kDest;
  }));

  // A graph of more than one piece has no single texture for the list.
  GraphHandleData* pieces = Graph(4, 3, {2, 2});
  EXPECT_EQ(Graphics_D3D9_DrawGraphRectList(list, pieces, nullptr), -1);
}

}  // namespace
}  // namespace d3d9graphtest
