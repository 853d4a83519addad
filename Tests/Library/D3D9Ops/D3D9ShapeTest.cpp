// Direct3D 9 shapes on the record device, drawn additively so every pixel
// shows how often it was blended: compared pixel for pixel with the
// software renderer's shapes of the same parameters, and with pixels
// worked by hand where the two renderers' rules differ (lines that are
// not axis-aligned) or where the device's own geometry matters (line
// ends, the grid's index strips, the vertex colour).
#include <gtest/gtest.h>

#include <cstring>

#include "D3D9OpsFixture.h"
#include "DxGraphics.h"

namespace d3d9opstest {
namespace {

using namespace GameLib;
using namespace standin;

class D3D9ShapeTest : public D3D9OpsFixture {};

// One shape described twice: `device` draws it through the Direct3D 9 calls and returns their
// status, `software` draws it again for the expected counts. The thick shapes ignore the image
// they are handed, because the SoftDraw calls take no image argument. `name` only labels a
// failure.
struct ShapeCase {
  const char* name;
  RECT area;
  std::function<int()> device;
  std::function<void(MEMIMG*)> software;
};

// Each case runs both callables and compares the two count maps as text, so a pixel blended twice
// fails just as a missing one does. The shapes use colour 1.
TEST_F(D3D9ShapeTest, ShapesLightThePixelsTheSoftwareRendererLights) {
  const RECT whole{0, 0, kSize, kSize};
  // A smaller area that shapes can cross. The circle at (12, 40) with radius 15 spans x -3 to 27
  // and y 25 to 55, so it crosses the left and bottom edges; the oval at (40, 10) with radii 20
  // and 12 crosses the right and top ones.
  const RECT inner{8, 6, 50, 44};
  const ShapeCase cases[] = {
      {"filled circle", whole, [] { return Graphics_D3D9_DrawCircle(30, 30, 12, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 30, 30, 12, 1, 1, 0, 0); }},
      {"circle outline", whole, [] { return Graphics_D3D9_DrawCircle(30, 30, 12, 1, 0, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 30, 30, 12, 1, 0, 0, 0); }},
      {"filled circle of radius 1", whole, [] { return Graphics_D3D9_DrawCircle(5, 5, 1, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 5, 5, 1, 1, 1, 0, 0); }},
      {"outline of radius 0 (centre four times)", whole, [] { return Graphics_D3D9_DrawCircle(5, 5, 0, 1, 0, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 5, 5, 0, 1, 0, 0, 0); }},
      {"shifted filled circle", whole, [] { return Graphics_D3D9_DrawCircle(30, 30, 7, 1, 1, 1, 1); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 30, 30, 7, 1, 1, 1, 1); }},
      {"shifted circle outline", whole, [] { return Graphics_D3D9_DrawCircle(30, 30, 7, 1, 0, 1, 1); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 30, 30, 7, 1, 0, 1, 1); }},
      {"filled circle across the area's edges", inner, [] { return Graphics_D3D9_DrawCircle(12, 40, 15, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 12, 40, 15, 1, 1, 0, 0); }},
      {"circle outline across the area's edges", inner, [] { return Graphics_D3D9_DrawCircle(12, 40, 15, 1, 0, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawCircle(m, 12, 40, 15, 1, 0, 0, 0); }},
      {"wide filled oval", whole, [] { return Graphics_D3D9_Ellipse(32, 30, 25, 9, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 32, 30, 25, 9, 1, 1, 0, 0); }},
      {"tall filled oval", whole, [] { return Graphics_D3D9_Ellipse(32, 30, 6, 20, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 32, 30, 6, 20, 1, 1, 0, 0); }},
      {"wide oval outline", whole, [] { return Graphics_D3D9_Ellipse(32, 30, 25, 9, 1, 0, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 32, 30, 25, 9, 1, 0, 0, 0); }},
      {"tall oval outline, negative radii", whole, [] { return Graphics_D3D9_Ellipse(32, 30, -6, -20, 1, 0, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 32, 30, -6, -20, 1, 0, 0, 0); }},
      {"shifted wide oval", whole, [] { return Graphics_D3D9_Ellipse(32, 30, 13, 4, 1, 1, 1, 1); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 32, 30, 13, 4, 1, 1, 1, 1); }},
      {"flat oval (radius 1)", whole, [] { return Graphics_D3D9_Ellipse(32, 30, 9, 1, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 32, 30, 9, 1, 1, 1, 0, 0); }},
      {"filled oval across the area's edges", inner, [] { return Graphics_D3D9_Ellipse(40, 10, 20, 12, 1, 1, 0, 0); },
       [](MEMIMG* m) { MemImg_DrawOval(m, 40, 10, 20, 12, 1, 1, 0, 0); }},
      {"thick circle", whole, [] { return Graphics_D3D9_ThickCircle(30, 30, 14, 1, 5); },
       [](MEMIMG*) { SoftDraw_ThickCircle(30, 30, 14, 1, 5); }},
      {"thick circle across the area's edges", inner, [] { return Graphics_D3D9_ThickCircle(45, 40, 12, 1, 3); },
       [](MEMIMG*) { SoftDraw_ThickCircle(45, 40, 12, 1, 3); }},
      {"thick oval", whole, [] { return Graphics_D3D9_ThickEllipse(32, 30, 24, 12, 1, 4); },
       [](MEMIMG*) { SoftDraw_ThickOval(32, 30, 24, 12, 1, 4); }},
      {"filled box", whole, [] { return Graphics_D3D9_FillBox(5, 7, 40, 20, 1); },
       [](MEMIMG* m) {
         const MemImgRect r{5, 7, 40, 20};
         MemImg_FillBox(m, &r, 1);
       }},
      {"box with its corners exchanged", whole, [] { return Graphics_D3D9_FillBox(40, 20, 5, 7, 1); },
       [](MEMIMG* m) {
         // The expected rectangle has its corners in order although the device call gets (40, 20)
         // first, so the device side has to sort them itself.
         const MemImgRect r{5, 7, 40, 20};
         MemImg_FillBox(m, &r, 1);
       }},
      {"box clipped by the area", inner, [] { return Graphics_D3D9_FillBox(-5, 30, 70, 70, 1); },
       [](MEMIMG* m) {
         // Against the inner area, what is left of this box runs from x 8 to 50 and from y 30 to
         // 44.
         const MemImgRect r{-5, 30, 70, 70};
         MemImg_FillBox(m, &r, 1);
       }},
      {"horizontal line", whole, [] { return Graphics_D3D9_LineSegment(4, 9, 30, 9, 1); },
       [](MEMIMG* m) { MemImg_DrawLine(m, 4, 9, 30, 9, 1); }},
      {"horizontal line leftwards", whole, [] { return Graphics_D3D9_LineSegment(30, 9, 4, 9, 1); },
       [](MEMIMG* m) { MemImg_DrawLine(m, 30, 9, 4, 9, 1); }},
      {"vertical lines both ways", whole,
       [] { return Graphics_D3D9_LineSegment(10, 10, 10, 20, 1) | Graphics_D3D9_LineSegment(20, 20, 20, 10, 1); },
       [](MEMIMG* m) {
         // Two separate lines, matching the pair on the device side. There the two results are
         // joined with a bitwise or, so a failure of either one makes the status nonzero.
         MemImg_DrawLine(m, 10, 10, 10, 20, 1);
         MemImg_DrawLine(m, 20, 20, 20, 10, 1);
       }},
      {"diagonal line", whole, [] { return Graphics_D3D9_LineSegment(3, 3, 40, 40, 1); },
       [](MEMIMG* m) { MemImg_DrawLine(m, 3, 3, 40, 40, 1); }},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Blending is additive, so pixels left from the previous case would add to this one's counts.
    ClearScreen();
    SetArea(c.area);
    ASSERT_EQ(c.device(), 0);
    const CountMap device = DeviceCounts();
    const CountMap software = SoftwareCounts(c.software);
    // Two blank maps would compare equal; this makes sure that the reference drew something.
    EXPECT_GT(software.Total(), 0);
    EXPECT_EQ(device.Text(), software.Text());
  }
}

// Where the device's line rule and the software renderer's differ, the
// device's pixels are the ones whose column lies in [start, end) with the
// row rounded from the exact line.
TEST_F(D3D9ShapeTest, ShallowLineLightsTheRoundedRowOfEachColumn) {
  // The slope is 4 rows over 10 columns. Column 4 gives 2.8 and lights row 3, column 8 gives 4.4
  // and lights row 4, and column 11 gives 5.6 and lights row 6. Column 12, the end point's own,
  // stays dark.
  ASSERT_EQ(Graphics_D3D9_LineSegment(2, 2, 12, 6, 1), 0);
  const CountMap device = DeviceCounts();
  // Row at column x: 2 + 0.4 (x - 2), rounded half up.
  const int rows[10] = {2, 2, 3, 3, 4, 4, 4, 5, 5, 6};
  // Sums the counts found on the expected pixels. When the total over the whole map equals this
  // sum, no pixel outside the table was lit.
  int lit = 0;
  for (int x = 2; x < 12; ++x) {
    EXPECT_EQ(device.At(x, rows[x - 2]), 1) << "column " << x;
    lit += device.At(x, rows[x - 2]);
  }
  EXPECT_EQ(device.Total(), lit);  // nothing else
}

// Reads the vertices handed to the device rather than the pixels. An axis-aligned line has its end
// pulled back a tenth towards its start, whichever way it runs: 10 to 20 ends at 19.9, and 20 to
// 10 ends at 10.1. The start point is not moved.
TEST_F(D3D9ShapeTest, AxisAlignedLinesEndATenthShortOfTheirEndPoint) {
  struct Case {
    int x1, y1, x2, y2;
    float endX, endY;
  };
  const Case cases[] = {
      {10, 10, 10, 20, 10.0f, 19.9f}, {10, 20, 10, 10, 10.0f, 10.1f}, {3, 4, 9, 4, 8.9f, 4.0f},
      {9, 4, 3, 4, 3.1f, 4.0f},       {3, 4, 9, 8, 9.0f, 8.0f},  // not axis-aligned: kept
  };
  for (const Case& c : cases) {
    rec::Clear();
    ASSERT_EQ(Graphics_D3D9_LineSegment(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
    // Lines are gathered in the vertex batch, so nothing reaches the record until the flush.
    ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
    ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
    const rec::RecordedDraw& draw = rec::GetRecord().draws[0];
    EXPECT_EQ(draw.type, D3DPT_LINELIST);
    // Two vertices of 20 bytes each: four floats for x, y, z and rhw, then a 4-byte colour. The
    // copy below takes the 16 bytes of floats and leaves the colour out.
    ASSERT_EQ(draw.vertices.size(), 40u);
    float v[2][4];
    for (int i = 0; i < 2; ++i) std::memcpy(v[i], draw.vertices.data() + 20 * i, 16);
    EXPECT_FLOAT_EQ(v[0][0], static_cast<float>(c.x1));
    EXPECT_FLOAT_EQ(v[0][1], static_cast<float>(c.y1));
    EXPECT_FLOAT_EQ(v[1][0], c.endX);
    EXPECT_FLOAT_EQ(v[1][1], c.endY);
    EXPECT_EQ(v[0][3], 1.0f);  // rhw
  }
  // Equal end points draw nothing.
  rec::Clear();
  // The flush that follows matters: without it, a line wrongly put into the batch would not show
  // in the record.
  EXPECT_EQ(Graphics_D3D9_LineSegment(5, 5, 5, 5, 1), 0);
  Graphics_D3D9_FlushVertices(0);
  EXPECT_TRUE(rec::GetRecord().draws.empty());
}

TEST_F(D3D9ShapeTest, SpansTakeTheMeasuredOffsetsAndPointsSitOnTheirPixel) {
  // Fixed values, so that the coordinates expected below do not depend on what the device record
  // held before.
  D3D9Device.drawOffsetX = -0.1f;
  D3D9Device.drawOffsetY = -0.5f;
  // Takes the x and y of each 20-byte vertex from the raw bytes of a draw. The loop condition
  // leaves out an incomplete vertex at the end.
  auto vertices = [](const rec::RecordedDraw& d) {
    std::vector<std::pair<float, float>> out;
    for (std::size_t at = 0; at + 20 <= d.vertices.size(); at += 20) {
      float xy[2];
      std::memcpy(xy, d.vertices.data() + at, 8);
      out.emplace_back(xy[0], xy[1]);
    }
    return out;
  };
  // Radius 0 filled: the one span cx..cx of row cy.
  ASSERT_EQ(Graphics_D3D9_DrawCircle(5, 7, 0, 1, 1, 0, 0), 0);
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  EXPECT_EQ(rec::GetRecord().draws[0].type, D3DPT_LINELIST);
  EXPECT_EQ(vertices(rec::GetRecord().draws[0]), (std::vector<std::pair<float, float>>{{4.9f, 7.0f}, {5.5f, 7.0f}}));
  // Clipped to the area, the span runs from its left edge to its right.
  rec::Clear();
  SetArea(RECT{10, 0, 20, 64});
  // The oval would reach from x -15 to 45, well past both sides of the area. The area's right edge
  // is exclusive, so the last column is 19 and the span ends at 19.5.
  ASSERT_EQ(Graphics_D3D9_Ellipse(15, 30, 30, 1, 1, 1, 0, 0), 0);
  ASSERT_FALSE(rec::GetRecord().draws.empty());
  const auto spans = vertices(rec::GetRecord().draws[0]);
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans[0], (std::pair<float, float>{9.9f, 30.0f}));
  EXPECT_EQ(spans[1], (std::pair<float, float>{19.5f, 30.0f}));
  // Outline points: whole coordinates, no offset.
  rec::Clear();
  SetArea(RECT{0, 0, 64, 64});
  ASSERT_EQ(Graphics_D3D9_DrawCircle(20, 20, 3, 1, 0, 0, 0), 0);
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  EXPECT_EQ(rec::GetRecord().draws[0].type, D3DPT_POINTLIST);
  const auto points = vertices(rec::GetRecord().draws[0]);
  // The first point sent is the leftmost one, at 20 - 3 = 17 on the centre row.
  EXPECT_EQ(points[0], (std::pair<float, float>{17.0f, 20.0f}));
  for (const auto& [x, y] : points) {
    EXPECT_EQ(x, static_cast<float>(static_cast<int>(x)));
    EXPECT_EQ(y, static_cast<float>(static_cast<int>(y)));
  }
}

// A draw call has a single primitive type, so the first line forces the gathered boxes out and the
// final flush sends the lines. Two boxes of two triangles give 4 primitives, and two lines give 2.
TEST_F(D3D9ShapeTest, BoxesAndLinesShareOneDrawCallUntilTheKindChanges) {
  ASSERT_EQ(Graphics_D3D9_FillBox(1, 1, 5, 5, 1), 0);
  ASSERT_EQ(Graphics_D3D9_FillBox(10, 1, 15, 5, 1), 0);
  ASSERT_EQ(Graphics_D3D9_LineSegment(1, 10, 20, 10, 1), 0);
  ASSERT_EQ(Graphics_D3D9_LineSegment(1, 12, 20, 12, 1), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  const auto& draws = rec::GetRecord().draws;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draws[0].primitiveCount, 4u);
  EXPECT_EQ(draws[0].state.fvf, 0x44u);
  EXPECT_EQ(draws[0].state.renderStates[D3DRS_SHADEMODE], static_cast<DWORD>(D3DSHADE_FLAT));
  EXPECT_EQ(draws[1].type, D3DPT_LINELIST);
  EXPECT_EQ(draws[1].primitiveCount, 2u);
}

class D3D9LargeScreenShapeTest : public D3D9OpsFixture {
 protected:
  // The size is set in the constructor because GoogleTest constructs the fixture before it calls
  // SetUp. The circle below spans 124 to 1924 on both axes and needs a screen this large to stay
  // unclipped.
  D3D9LargeScreenShapeTest() { screenWidth_ = screenHeight_ = 2048; }
};

TEST_F(D3D9LargeScreenShapeTest, CirclesGoOutInChunksOfTwoThousandVertices) {
  // An outline of radius 900 has over 5,000 points, all on the screen:
  // none is lost between chunks.
  SetArea(RECT{0, 0, 2048, 2048});
  ASSERT_EQ(Graphics_D3D9_DrawCircle(1024, 1024, 900, 1, 0, 0, 0), 0);
  const auto& draws = rec::GetRecord().draws;
  ASSERT_GE(draws.size(), 2u);
  // A point list has one vertex per primitive, so the primitive counts add up to the points sent.
  // Comparing that sum with the pixels written shows that every point landed on the screen.
  std::uint64_t points = 0;
  for (const auto& d : draws) {
    EXPECT_EQ(d.type, D3DPT_POINTLIST);
    EXPECT_LE(d.primitiveCount, 2000u);
    points += d.primitiveCount;
  }
  EXPECT_EQ(draws[0].primitiveCount, 2000u);
  std::uint64_t written = 0;
  for (const auto& d : draws) written += d.pixelsWritten;
  EXPECT_EQ(written, points);
}

TEST_F(D3D9ShapeTest, VertexColourIsTheShapeColourTimesTheTintWithTheBlendAlpha) {
  GraphicsDrawState.tint = 0x80FF40;
  GraphicsDrawState.blendMode = 1;
  GraphicsDrawState.blendParam = 0x60;
  // The draw state fields are written directly above, so the packed colour that goes with them is
  // worked out here by hand from the same tint and blend parameter.
  D3D9State.drawColor = Graphics_PackDrawColor(GraphicsDrawState.tint, 1, 0x60, 1);
  ASSERT_EQ(Graphics_D3D9_FillBox(1, 1, 3, 3, 0x00FF8010u), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  DWORD colour = 0;
  // The colour follows the four floats of the first vertex, at byte 16. Its top byte is expected
  // to be the blend parameter 0x60, and its blue is 1024 / 255, truncated to 4.
  std::memcpy(&colour, rec::GetRecord().draws[0].vertices.data() + 16, 4);
  // 0x80 * 0xFF / 255, 0xFF * 0x80 / 255, 0x40 * 0x10 / 255 (truncated).
  EXPECT_EQ(colour, 0x60808004u);
}

TEST_F(D3D9ShapeTest, FailuresDrawNothing) {
  // A zero radius on either axis is refused, filled or outlined, whereas the circle call accepts
  // radius 0.
  EXPECT_EQ(Graphics_D3D9_Ellipse(30, 30, 0, 10, 1, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_Ellipse(30, 30, 10, 0, 1, 0, 0, 0), -1);
  // A thickness of 1 is refused by both thick shapes.
  EXPECT_EQ(Graphics_D3D9_ThickCircle(30, 30, 10, 1, 1), -1);
  EXPECT_EQ(Graphics_D3D9_ThickEllipse(30, 30, 10, 5, 1, 1), -1);
  // A box wholly outside the area is no failure.
  EXPECT_EQ(Graphics_D3D9_FillBox(100, 100, 120, 120, 1), 0);
  // The counting helper also sends out batched vertices, as the shallow line test relies on, so a
  // box wrongly left in the batch would be caught here.
  EXPECT_EQ(DeviceCounts().Total(), 0);
  EXPECT_TRUE(rec::GetRecord().draws.empty());
}

TEST_F(D3D9ShapeTest, GridStripsJoinRowPairsWithEmptyTriangles) {
  // Two columns by three rows, with vertex number row * 2 + column: 0 and 1 on top, 2 and 3 in the
  // middle, 4 and 5 at the bottom.
  Vertex2D grid[6]{};
  for (int i = 0; i < 6; ++i) {
    grid[i].x = static_cast<float>(10 * (i % 2));
    grid[i].y = static_cast<float>(10 * (i / 2));
    grid[i].rhw = 1.0f;
    grid[i].blue = grid[i].alpha = 0xFF;
  }
  ASSERT_EQ(Graphics_D3D9_DrawVertexGridStrips(grid, 2, 3), 0);
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  const rec::RecordedDraw& d = rec::GetRecord().draws[0];
  EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(d.primitiveCount, 8u);
  EXPECT_EQ(d.stride, 28u);
  EXPECT_EQ(d.state.fvf, 0x144u);
  // The first row pair is 2, 0, 3, 1 and the second is 4, 2, 5, 3. The 1 and 4 between them repeat
  // the neighbouring indices, so four of the eight triangles have no area. The second pair starts
  // at the even position 6, which keeps its winding the same as the first pair's.
  EXPECT_EQ(d.indices, (std::vector<std::uint32_t>{2, 0, 3, 1, 1, 4, 4, 2, 5, 3}));

  // A single column or a single row encloses no cell, so both are refused, even though the vertex
  // count still matches the array.
  EXPECT_EQ(Graphics_D3D9_DrawVertexGridStrips(grid, 1, 6), -1);
  EXPECT_EQ(Graphics_D3D9_DrawVertexGridStrips(grid, 6, 1), -1);
}

TEST_F(D3D9ShapeTest, LongGridsSplitIntoListsOfAtMostAThousandIndices) {
  // 300 columns: one row pair is 600 indices, so every pair is its own list.
  constexpr int kColumns = 300, kRows = 4;
  std::vector<Vertex2D> grid(kColumns * kRows);
  for (int i = 0; i < kColumns * kRows; ++i) {
    grid[i].x = static_cast<float>(i % kColumns) * 0.1f;
    grid[i].y = static_cast<float>(i / kColumns) * 10.0f;
    grid[i].rhw = 1.0f;
  }
  ASSERT_EQ(Graphics_D3D9_DrawVertexGridStrips(grid.data(), kColumns, kRows), 0);
  const auto& draws = rec::GetRecord().draws;
  ASSERT_EQ(draws.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // Two indices for each of the 300 columns. Joining a second pair would take 600 + 2 + 600 =
    // 1202 indices, over the limit, so the four rows give three draws with no joining indices and
    // 600 - 2 = 598 triangles each.
    ASSERT_EQ(draws[k].indices.size(), 600u);
    EXPECT_EQ(draws[k].primitiveCount, 598u);
  }
}

}  // namespace
}  // namespace d3d9opstest
