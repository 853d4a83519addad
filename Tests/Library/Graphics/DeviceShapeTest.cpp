// Shapes drawn on the Direct3D 11 record device: the recorded vertices are
// rasterised by the test rasteriser and compared with what the software
// renderer draws for the same parameters, counted pixel by pixel, so a
// pixel drawn twice or missed shows on either side.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "DxMemImgShape.h"
#include "Support/SoftRenderImages.h"
#include "Windows/DxGraphicsD3D11Graph.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace graphicstest {
namespace {

using namespace GameLib;
using testsupport::CoverageGrid;
using testsupport::RasterPoint;

// ---- The rasteriser, pinned by cases worked by hand ----------------------------------------------

TEST(TestRasterizerTest, CoversPixelCentresInsideTrianglesAndOnTheirTopLeftEdges) {
  CoverageGrid grid(8, 8);
  grid.Triangle({0, 0}, {4, 0}, {0, 4});
  // Centres (x + 0.5, y + 0.5) with x + y <= 2; those on the long edge
  // (x + y = 3) lie on a bottom-right edge and stay out.
  EXPECT_EQ(grid.CoveredPixels(), 6);
  // Together with the total of 6, these six ones leave no room for any other covered pixel.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}) {
    EXPECT_EQ(grid.At(x, y), 1) << x << "," << y;
  }
  // Two triangles sharing the diagonal of a 2 x 2 box: each pixel once.
  CoverageGrid box(4, 4);
  // The centres of (1, 0) and (0, 1) lie exactly on the shared diagonal. It is a bottom-right edge
  // of the first triangle, which leaves them out, and a top-left edge of the second, which takes
  // them: 1 + 3 pixels.
  box.Triangle({0, 0}, {2, 0}, {0, 2});
  box.Triangle({2, 2}, {0, 2}, {2, 0});
  EXPECT_EQ(box.CoveredPixels(), 4);
  EXPECT_EQ(box.MaxCount(), 1);
}

TEST(TestRasterizerTest, LinesLightThePixelsWhoseDiamondTheyLeaveAndPointsTheirOwnPixel) {
  CoverageGrid grid(16, 16);
  // Starts inside the diamond of (0, 5), ends inside that of (10, 5).
  grid.Line({0.4, 5.5}, {10.4, 5.5});
  // Pixels 0 to 9 are lit. The line ends inside the diamond of pixel 10 without leaving it, so
  // that pixel stays dark.
  EXPECT_EQ(grid.CoveredPixels(), 10);
  EXPECT_EQ(grid.At(0, 5), 1);
  EXPECT_EQ(grid.At(9, 5), 1);
  EXPECT_EQ(grid.At(10, 5), 0);
  // A span line of row 2 from column 3 to column 6.
  CoverageGrid span(16, 16);
  // At y = 2.2 the line is 0.3 above the row's centres, so it cuts each diamond only within 0.2 of
  // the centre. In column 3 that is 3.3 to 3.7. Starting at 3.1 it crosses that stretch, and
  // ending at 7.1 it stops short of the one in column 7, which leaves columns 3 to 6.
  span.Line({3.1, 2.2}, {7.1, 2.2});
  EXPECT_EQ(span.CoveredPixels(), 4);
  EXPECT_EQ(span.At(3, 2) + span.At(6, 2), 2);
  CoverageGrid points(8, 8);
  // A point acts as a 1 x 1 square about its position, with the left and top edges counted in.
  // Around 3.1 the square runs from 2.6 to 3.6 and holds centre 3.5; around 3.0 it runs from 2.5
  // to 3.5 and holds 2.5 instead. Without its small offset a point would light the pixel up and to
  // the left.
  points.Point({3.1, 2.1});
  points.Point({3.0, 2.0});
  EXPECT_EQ(points.At(3, 2), 1);
  EXPECT_EQ(points.At(2, 1), 1);
}

// ---- The software renderer's shapes, counted ----------------------------------------------------

// The pixels the software renderer blends for `draw` on a 64 x 64 image,
// with each blend counted (add mode, colour 1, on black).
CoverageGrid SoftwareCounts(const standin::RECT& region, const std::function<void(MEMIMG*)>& draw) {
  // The software renderer keeps its state in globals, so it is reset before the mode and area are
  // set. Each blend then adds 1 to the pixel's low byte, and a pixel drawn twice reads 2.
  MemImg_BuildTables();
  MemImg_ResetRenderState();
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
  MemImg_SetBlendMode(MEMIMG_BLEND_ADD, 255);
  MemImg_SetDrawArea(&region);
  testsupport::SoftImage image(DeviceFixture::kSize, DeviceFixture::kSize,
                               testsupport::SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0});
  draw(image.get());
  CoverageGrid grid(DeviceFixture::kSize, DeviceFixture::kSize);
  for (int y = 0; y < DeviceFixture::kSize; ++y) {
    for (int x = 0; x < DeviceFixture::kSize; ++x) {
      // The byte is turned back into that many hits, so the grid can be compared with one made by
      // the rasteriser. Counts above 255 could not be told apart.
      for (std::uint32_t n = testsupport::ReadSoftPixel(*image, x, y) & 0xFF; n > 0; --n) grid.Add(x, y);
    }
  }
  // Leaves no add mode or clip area behind for the next user of the renderer.
  MemImg_ResetRenderState();
  return grid;
}

::testing::AssertionResult SameCounts(const CoverageGrid& device, const CoverageGrid& software) {
  // The text is also the verdict: empty means equal. The 400-character limit only shortens the
  // message, since the first mismatch has already made it non-empty. The loops run over the device
  // grid's size, so the software grid must be at least as large.
  std::string diff;
  for (int y = 0; y < device.height(); ++y) {
    for (int x = 0; x < device.width(); ++x) {
      if (device.At(x, y) != software.At(x, y) && diff.size() < 400) {
        diff += " (" + std::to_string(x) + "," + std::to_string(y) + ") device " + std::to_string(device.At(x, y)) +
                " software " + std::to_string(software.At(x, y));
      }
    }
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

class DeviceShapeTest : public DeviceFixture {};

// One circle or ellipse for both renderers. The region clips it, and the adjust values go
// unchanged to the device call and the software call.
struct RoundCase {
  int cx, cy, rx, ry;  // ry < 0: a circle of radius rx
  int fill;
  standin::RECT region;
  int adjustX = 0, adjustY = 0;
};

constexpr standin::RECT kWhole{0, 0, 64, 64};

TEST_F(DeviceShapeTest, CirclesAndOvalsCoverTheSoftwareRenderersPixels) {
  // The cases include radii 0 and 1, regions that cut the shape and a negative radius. No pixel
  // counts are written down: whatever the software renderer does with these inputs is the expected
  // result.
  const RoundCase cases[] = {
      {20, 20, 0, -1, 1, kWhole},          {20, 20, 1, -1, 1, kWhole},          {20, 20, 2, -1, 1, kWhole},
      {31, 30, 13, -1, 1, kWhole},         {31, 30, 13, -1, 0, kWhole},         {20, 20, 5, -1, 0, kWhole},
      {20, 20, 1, -1, 0, kWhole},          {12, 12, 9, -1, 1, {10, 8, 40, 30}}, {12, 12, 9, -1, 0, {10, 8, 40, 30}},
      {30, 30, 20, 7, 1, kWhole},          {30, 30, 20, 7, 0, kWhole},          {30, 30, 6, 19, 1, kWhole},
      {30, 30, 6, 19, 0, kWhole},          {30, 30, -9, 9, 1, kWhole},          {30, 30, 1, 5, 0, kWhole},
      {5, 60, 15, 10, 1, {0, 40, 20, 64}},
      // Outlines pulled in on the right or at the bottom.
      {20, 20, 6, -1, 0, kWhole, 1, 0}, {20, 20, 6, -1, 0, kWhole, 0, 1}, {20, 20, 6, -1, 0, kWhole, 1, 1},
      {30, 30, 12, 5, 0, kWhole, 1, 1},  {30, 30, 12, 5, 1, kWhole, 1, 0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cx << "," << c.cy << " r " << c.rx << "," << c.ry << " fill " << c.fill
                                      << " adjust " << c.adjustX << "," << c.adjustY);
    // Rasterize reads each draw in the record, so the draws of the last case must go first or they
    // would be counted again.
    standin::d3d11record::Clear();
    // The device side takes its clip from this global and the software side from the argument of
    // SoftwareCounts. Both must be given the same region.
    SetRegion(c.region.left, c.region.top, c.region.right, c.region.bottom);
    const bool circle = c.ry < 0;
    // The colours differ, white here and 1 in the software call, because only the number of hits
    // per pixel is compared.
    const int result = circle ? Graphics_DrawCircle(c.cx, c.cy, c.rx, 0xFFFFFFFFu, c.fill, c.adjustX, c.adjustY)
                              : Graphics_DrawOval(c.cx, c.cy, c.rx, c.ry, 0xFFFFFFFFu, c.fill, c.adjustX, c.adjustY);
    ASSERT_EQ(result, 0);
    const CoverageGrid software = SoftwareCounts(c.region, [&](MEMIMG* image) {
      if (circle) {
        MemImg_DrawCircle(image, c.cx, c.cy, c.rx, 1, c.fill, c.adjustX, c.adjustY);
      } else {
        MemImg_DrawOval(image, c.cx, c.cy, c.rx, c.ry, 1, c.fill, c.adjustX, c.adjustY);
      }
    });
    EXPECT_TRUE(SameCounts(Rasterize(), software));
  }
}

TEST_F(DeviceShapeTest, AFilledCircleOfRadiusZeroIsOneSpanOfOnePixel) {
  ASSERT_EQ(Graphics_DrawCircle(7, 9, 0, 0xFFFFFFFFu, 1, 0, 0), 0);
  // The draw is in the record before any flush: filled circles go to the device at once, while
  // boxes and lines wait in the batch.
  ASSERT_EQ(Record().draws.size(), 1u);
  const auto& draw = Record().draws[0];
  EXPECT_EQ(draw.state.topology, standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  ASSERT_EQ(draw.vertexCount, 2u);
  // The span runs from 0.1 right of the pixel's left edge to 0.1 right of the next pixel's, 0.2
  // below the row's top. Those are the offsets of the span line pinned in the rasteriser test, so
  // just pixel 7 is lit.
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 0).x, 7.1f);
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 0).y, 9.2f);
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 1).x, 8.1f);
  const CoverageGrid grid = Rasterize();
  EXPECT_EQ(grid.CoveredPixels(), 1);
  EXPECT_EQ(grid.At(7, 9), 1);
}

TEST_F(DeviceShapeTest, ATranslucentFilledCircleBlendsEachPixelOnceWithTheBlendAlpha) {
  SetBlendModeAndParam(MEMIMG_BLEND_ALPHA, 128);
  standin::d3d11record::Clear();
  ASSERT_EQ(Graphics_DrawCircle(32, 32, 20, 0xFFFFFFFFu, 1, 0, 0), 0);
  const CoverageGrid grid = Rasterize();
  // A translucent pixel hit by two spans would come out too strong, so the rows must not overlap.
  EXPECT_EQ(grid.MaxCount(), 1);
  for (const auto& draw : Record().draws) {
    EXPECT_TRUE(draw.state.blend.RenderTarget[0].BlendEnable);
    // The alpha sits in the top byte of the vertex colour and is the blend parameter itself, 128,
    // not the alpha of the white passed in.
    for (std::uint32_t i = 0; i < draw.vertexCount; ++i) EXPECT_EQ(testsupport::RecordedColor(draw, i) >> 24, 128u);
  }
}

TEST_F(DeviceShapeTest, BigCirclesDrawFromTheScratchArrayInChunksOfTwoThousandVertices) {
  // The circle reaches from 800 to 3200 on both axes. With the usual 64 x 64 region nearly all of
  // its rows would be clipped away.
  SetRegion(0, 0, 4000, 4000);
  ASSERT_EQ(Graphics_DrawCircle(2000, 2000, 1200, 0xFFFFFFFFu, 1, 0, 0), 0);
  // 2,401 rows, two vertices each.
  std::vector<std::uint32_t> counts;
  for (const auto& draw : Record().draws) counts.push_back(draw.vertexCount);
  // 4,802 vertices split into 2,000 + 2,000 + 802. Each chunk is even, so no two-vertex span is
  // torn between two draws.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{2000, 2000, 802}));
}

TEST_F(DeviceShapeTest, RefusedAndEmptyShapesDrawNothing) {
  EXPECT_EQ(Graphics_DrawOval(20, 20, 0, 5, 0xFFFFFFFFu, 1, 0, 0), 0);
  EXPECT_EQ(Graphics_DrawOval(20, 20, 5, 0, 0xFFFFFFFFu, 0, 0, 0), 0);
  // Thickness 1 is refused with -1, while the empty shapes around it return 0: those count as
  // handled, with nothing to draw.
  EXPECT_EQ(Graphics_DrawCircleThick(20, 20, 5, 0xFFFFFFFFu, 1), -1);
  EXPECT_EQ(Graphics_DrawLine(3, 3, 3, 3, 0xFFFFFFFFu), 0);
  EXPECT_EQ(Graphics_DrawFillBox(70, 70, 90, 90, 0xFFFFFFFFu), 0);
  // The record alone would miss vertices that were written but not yet flushed, so the batch is
  // checked as well.
  EXPECT_EQ(D3D11Batch.count, 0);
  EXPECT_TRUE(Record().draws.empty());
}

TEST_F(DeviceShapeTest, ThickCircleOutlinesAreOneSpanPerRowOutsideTheHole) {
  ASSERT_EQ(Graphics_DrawCircleThick(32, 32, 10, 0xFFFFFFFFu, 4), 0);
  const CoverageGrid grid = Rasterize();
  EXPECT_EQ(grid.MaxCount(), 1);
  // Worked by hand: an even thickness of 4 about radius 10 gives an outer
  // radius of 12 and an inner one of 9, so the centre row has the four
  // pixels 20-23 left of the hole and 41-44 right of it.
  for (int x = 19; x <= 45; ++x) {
    // The loop starts and ends one pixel outside the ring, so columns 19 and 45 prove that it does
    // not run wide.
    const bool ring = (x >= 20 && x <= 23) || (x >= 41 && x <= 44);
    EXPECT_EQ(grid.At(x, 32), ring ? 1 : 0) << x;
  }
  EXPECT_EQ(grid.At(32, 32), 0);
  // The lowest row is 12 below the centre, the outer radius again.
  EXPECT_EQ(grid.At(32, 32 + 12), 1);
}

TEST_F(DeviceShapeTest, ThickEllipseOutlinesAreSymmetricRingsBetweenTheirOuterAndInnerRadii) {
  // For radius 12 and thickness 2 the outer radius is 12 + 1 = 13 and the inner 12 - 1 + 1 = 12.
  // The odd thickness 3 on radius 5 gives 5 + 1 = 6 and 5 - 1 = 4, as 3 / 2 is cut to 1.
  struct Case {
    int rx, ry, thickness;
    int outerX, outerY, innerX;  // worked by hand: r + t / 2 and r - t / 2 (+ 1 for even t)
  };
  const Case cases[] = {{12, 5, 2, 13, 6, 12}, {5, 12, 3, 6, 13, 4}, {9, 9, 4, 11, 11, 8}, {20, 3, 2, 21, 4, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rx << "," << c.ry << " thickness " << c.thickness);
    standin::d3d11record::Clear();
    ASSERT_EQ(Graphics_DrawOvalThick(32, 32, c.rx, c.ry, 0xFFFFFFFFu, c.thickness), 0);
    const CoverageGrid grid = Rasterize();
    EXPECT_EQ(grid.MaxCount(), 1);
    for (int y = 0; y < kSize; ++y) {
      int covered = 0;
      for (int x = 0; x < kSize; ++x) {
        covered += grid.At(x, y);
        // The mirror image of x about the centre 32 is 64 - x. For 0 that would be 64, outside the
        // grid, so row 0 and column 0 are left out.
        if (x > 0 && y > 0) {
          EXPECT_EQ(grid.At(x, y), grid.At(64 - x, y)) << x << "," << y;
          EXPECT_EQ(grid.At(x, y), grid.At(x, 64 - y)) << x << "," << y;
        }
      }
      // Each row within the outer radius has to hold some pixel and each row beyond it none, so a
      // gap in the ring and an extra row both fail.
      EXPECT_EQ(covered > 0, y >= 32 - c.outerY && y <= 32 + c.outerY) << y;
    }
    // The centre row: the ring from the outer edge to the inner one on each
    // side, the hole between.
    EXPECT_EQ(grid.At(32 - c.outerX - 1, 32), 0);
    // For the first case the ring on the left is columns 19 and 20: 32 - 13 and 32 - 12. Columns
    // 18 and 21 on either side stay empty.
    EXPECT_EQ(grid.At(32 - c.outerX, 32), 1);
    EXPECT_EQ(grid.At(32 - c.innerX, 32), 1);
    EXPECT_EQ(grid.At(32 - c.innerX + 1, 32), 0);
    EXPECT_EQ(grid.At(32, 32), 0);
  }
  // An inner radius of 0 or less is refused.
  EXPECT_EQ(Graphics_DrawOvalThick(32, 32, 2, 9, 0xFFFFFFFFu, 6), -1);
}

TEST_F(DeviceShapeTest, AThickCircleFarOffTheScreenDoesNotWrapOntoIt) {
  // 65,568 is 32 in 16 bits.
  ASSERT_EQ(Graphics_DrawCircleThick(65568, 32, 10, 0xFFFFFFFFu, 4), 0);
  // Cut to 16 bits, the centre would be (32, 32) and the whole ring would show. The call still
  // returns 0, as for the other shapes that end up with nothing visible.
  EXPECT_EQ(Rasterize().CoveredPixels(), 0);
}

TEST_F(DeviceShapeTest, FillBoxesCoverTheSoftwareBoxAndJoinOneBatch) {
  // In order: a plain box, the same box with its corners exchanged, one that hangs over the left
  // and bottom edges, and a single pixel. Right and bottom are exclusive, so 30 to 31 is one pixel
  // wide.
  const standin::RECT boxes[] = {{5, 6, 15, 20}, {15, 20, 5, 6}, {-5, 60, 8, 70}, {30, 30, 31, 31}};
  for (const standin::RECT& b : boxes) {
    SCOPED_TRACE(::testing::Message() << b.left << "," << b.top << "," << b.right << "," << b.bottom);
    standin::d3d11record::Clear();
    ASSERT_EQ(Graphics_DrawFillBox(b.left, b.top, b.right, b.bottom, 0xFFFFFFFFu), 0);
    const CoverageGrid software = SoftwareCounts(kWhole, [&](MEMIMG* image) { MemImg_FillBox(image, &b, 1); });
    EXPECT_TRUE(SameCounts(Rasterize(), software));
  }
  standin::d3d11record::Clear();
  // Boxes are two triangles of three vertices each. Both boxes share one topology and one blend,
  // so nothing is drawn until the flush, which then sends 12 vertices in one draw.
  Graphics_DrawFillBox(0, 0, 4, 4, 0xFFFFFFFFu);
  Graphics_DrawFillBox(8, 8, 12, 12, 0xFFFFFFFFu);
  EXPECT_TRUE(Record().draws.empty());
  Graphics_FlushVertices(0);
  ASSERT_EQ(Record().draws.size(), 1u);
  EXPECT_EQ(Record().draws[0].vertexCount, 12u);
}

TEST_F(DeviceShapeTest, ABlendChangeDrawsTheBatchMadeUnderTheOldBlendFirst) {
  Graphics_DrawFillBox(0, 0, 4, 4, 0xFFFFFFFFu);
  Graphics_DrawLine(0, 10, 9, 10, 0xFFFFFFFFu);  // another topology: the boxes are drawn
  // The line is still waiting in the batch at this point. It has to be drawn before the new blend
  // takes hold, which is why draw 1 below has blending off.
  SetBlendModeAndParam(MEMIMG_BLEND_ADD, 200);
  Graphics_DrawFillBox(8, 8, 12, 12, 0xFFFFFFFFu);
  Graphics_FlushVertices(0);
  const auto& draws = Record().draws;
  // The first box is pushed out by the change of topology, the line by the change of blend and the
  // second box by the flush.
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].state.topology, standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(draws[1].state.topology, standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_FALSE(draws[1].state.blend.RenderTarget[0].BlendEnable);
  EXPECT_TRUE(draws[2].state.blend.RenderTarget[0].BlendEnable);
  EXPECT_EQ(draws[2].state.blend.RenderTarget[0].DestBlend, standin::D3D11_BLEND_ONE);
  // In add mode the parameter travels as vertex alpha while the destination factor stays one.
  EXPECT_EQ(testsupport::RecordedColor(draws[2], 0) >> 24, 200u);
}

TEST_F(DeviceShapeTest, ShapesAfterTheStateDefaultsStillWriteShapeVertices) {
  Graphics_DrawFillBox(0, 0, 4, 4, 0xFFFFFFFFu);
  // The defaults put the batch into its textured 2-D form while a box is waiting. The next box
  // must switch it back to shape vertices of 20 bytes; the textured ones have 28.
  ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
  standin::d3d11record::Clear();
  Graphics_DrawFillBox(0, 0, 4, 4, 0xFFFFFFFFu);
  const CoverageGrid grid = Rasterize();
  ASSERT_EQ(Record().draws.size(), 1u);
  EXPECT_EQ(Record().draws[0].stride, 20u);
  // 4 x 4 pixels from one draw: the box made before the reset must not be drawn a second time.
  EXPECT_EQ(grid.CoveredPixels(), 16);
}

TEST_F(DeviceShapeTest, ALineBoxOfTenByTenCoversItsThirtySixBorderPixelsOnce) {
  // The second rectangle has its corners exchanged and must give the same border.
  for (const standin::RECT b : {standin::RECT{10, 10, 20, 20}, standin::RECT{20, 20, 10, 10}}) {
    standin::d3d11record::Clear();
    ASSERT_EQ(Graphics_DrawLineBox(b.left, b.top, b.right, b.bottom, 0xFFFFFFFFu), 0);
    const CoverageGrid grid = Rasterize();
    // A 10 x 10 square less its 8 x 8 inside is 100 - 64 = 36. A corner drawn by both of its sides
    // would show in MaxCount.
    EXPECT_EQ(grid.CoveredPixels(), 36);
    EXPECT_EQ(grid.MaxCount(), 1);
    for (int i = 10; i < 20; ++i) {
      // At i = 10 and i = 19 some of these terms name the same corner pixel, which is read twice
      // but lit once, so the sum is still 4.
      EXPECT_EQ(grid.At(i, 10) + grid.At(i, 19) + grid.At(10, i) + grid.At(19, i), 4) << i;
    }
    EXPECT_EQ(grid.At(15, 15), 0);
  }
}

TEST_F(DeviceShapeTest, LinesLeaveOutTheirEndPointLikeTheSoftwareLine) {
  ASSERT_EQ(Graphics_DrawLine(0, 5, 10, 5, 0xFFFFFFFFu), 0);
  Graphics_FlushVertices(0);
  ASSERT_EQ(Record().draws.size(), 1u);
  const auto& draw = Record().draws[0];
  EXPECT_EQ(draw.state.topology, standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  // The ends sit 0.4 into their pixels at mid-height, inside the diamonds of pixels 0 and 10. This
  // is the line pinned in the rasteriser test, so pixel 10 stays out.
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 0).x, 0.4f);
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 0).y, 5.5f);
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 1).x, 10.4f);
  EXPECT_FLOAT_EQ(testsupport::RecordedPosition(draw, 1).y, 5.5f);

  // Horizontal and vertical lines run in both directions, because the pixel left out is at the end
  // and so changes sides with the direction.
  const standin::RECT lines[] = {{0, 5, 10, 5}, {10, 5, 0, 5}, {3, 2, 3, 12}, {3, 12, 3, 2}, {2, 3, 9, 6}};
  for (const standin::RECT& l : lines) {
    SCOPED_TRACE(::testing::Message() << l.left << "," << l.top << " to " << l.right << "," << l.bottom);
    standin::d3d11record::Clear();
    ASSERT_EQ(Graphics_DrawLine(l.left, l.top, l.right, l.bottom, 0xFFFFFFFFu), 0);
    const CoverageGrid software =
        SoftwareCounts(kWhole, [&](MEMIMG* image) { MemImg_DrawLine(image, l.left, l.top, l.right, l.bottom, 1); });
    const CoverageGrid device = Rasterize();
    if (l.left == l.right || l.top == l.bottom) {
      EXPECT_TRUE(SameCounts(device, software));
    } else {
      // A slanted line may pick other pixels than the software walk, but
      // as many, each once.
      EXPECT_EQ(device.CoveredPixels(), software.CoveredPixels());
      EXPECT_EQ(device.MaxCount(), 1);
    }
  }
}

TEST_F(DeviceShapeTest, FilledTrianglesKeepTheWindingTheCullModeAsksFor) {
  // The winding is kept by exchanging the second and third points, not by dropping the triangle.
  // Mode 1 wants c above 0 and mode 2 below 0, and mode 0 leaves the order alone. With (0, 10),
  // (10, 0) c is -100, so mode 1 exchanges and mode 2 does not.
  struct Case {
    int cull;
    int x2, y2, x3, y3;  // first point (x1, 0)
    bool exchanged;
    int x1 = 0;
  };
  // c = x2 * y3 - x3 * y2: (10, 0), (0, 10) gives 100; the other order -100.
  constexpr int kFar = INT_MAX - 127;
  const Case cases[] = {
      {0, 10, 0, 0, 10, false},
      {0, 0, 10, 10, 0, false},
      {1, 10, 0, 0, 10, false},
      {1, 0, 10, 10, 0, true},
      {2, 10, 0, 0, 10, true},
      {2, 0, 10, 10, 0, false},
      // Sides longer than the int range keep their winding: (INT_MIN, 0),
      // (2^30, 0), (INT_MIN, 10) is clockwise.
      {1, 1 << 30, 0, INT_MIN, 10, false, INT_MIN},
      {2, 1 << 30, 0, INT_MIN, 10, true, INT_MIN},
      // Both sides from the first point 33 bits long: (INT_MIN, 0),
      // (F, INT_MIN), (F, F) with F = 2^31 - 128 (a float holds it) is
      // clockwise, its cross product (2^32 - 128)^2 past the 64-bit range.
      {1, kFar, INT_MIN, kFar, kFar, false, INT_MIN},
      {2, kFar, INT_MIN, kFar, kFar, true, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cull " << c.cull << " P2 " << c.x2 << "," << c.y2);
    standin::d3d11record::Clear();
    GraphicsDrawState.triangleCulling = c.cull;
    ASSERT_EQ(Graphics_DrawTriangle(c.x1, 0, c.x2, c.y2, c.x3, c.y3, 0xFFFFFFFFu, 1), 0);
    Graphics_FlushVertices(0);
    ASSERT_EQ(Record().draws.size(), 1u);
    // The corners are pixel centres: half a pixel right and down.
    const RasterPoint second = testsupport::RecordedPosition(Record().draws[0], 1);
    // The expected corner is worked out in float, as recorded. For 2^31 - 128 neighbouring floats
    // are 128 apart, so the added half is rounded away on both sides and an exact comparison still
    // holds.
    EXPECT_EQ(second.x, static_cast<float>(c.exchanged ? c.x3 : c.x2) + 0.5f);
    EXPECT_EQ(second.y, static_cast<float>(c.exchanged ? c.y3 : c.y2) + 0.5f);
  }
  // An outline is three line pairs.
  standin::d3d11record::Clear();
  // The culling mode is still 2 from the last case; the outline keeps its three sides all the
  // same.
  ASSERT_EQ(Graphics_DrawTriangle(0, 0, 10, 0, 0, 10, 0xFFFFFFFFu, 0), 0);
  Graphics_FlushVertices(0);
  ASSERT_EQ(Record().draws.size(), 1u);
  EXPECT_EQ(Record().draws[0].state.topology, standin::D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_EQ(Record().draws[0].vertexCount, 6u);
}

TEST_F(DeviceShapeTest, ShapeColoursAreTheColourTimesTheTintInTheDevicesByteOrder) {
  SetDrawTintRGB(255, 128, 0);
  for (const int order : {1, 0}) {
    GraphicsSystemFlags.vertexColorOrder = order;
    // The order is written straight into the flag, which does not repack the colour, so the
    // refresh has to be asked for before drawing.
    Graphics_RefreshDrawColor();
    standin::d3d11record::Clear();
    ASSERT_EQ(Graphics_DrawFillBox(0, 0, 2, 2, 0xFF204080u), 0);
    Graphics_FlushVertices(0);
    ASSERT_EQ(Record().draws.size(), 1u);
    // Red 0x20 x 255 / 255, green 0x40 x 128 / 255 = 32, blue 0x80 x 0.
    const std::uint32_t expected = order == 1 ? 0xFF202000u : 0xFF002020u;
    EXPECT_EQ(testsupport::RecordedColor(Record().draws[0], 0), expected) << "order " << order;
  }
}

// ---- Caller-built lists --------------------------------------------------------------------------

TEST_F(DeviceShapeTest, APrimitiveListComesBackUnchangedWhateverTheColourOrder) {
  Vertex2D list[3] = {{0, 0, 0, 1, 0x11, 0x22, 0x33, 0xFF, 0, 0},
                      {10, 0, 0, 1, 0x44, 0x55, 0x66, 0xFF, 1, 0},
                      {0, 10, 0, 1, 0x77, 0x88, 0x99, 0xFF, 0, 1}};
  Vertex2D copy[3];
  // A byte copy taken before the first call. Order 0 needs red and blue exchanged in what the
  // device gets, and this shows that the caller's array does not end up exchanged.
  std::memcpy(copy, list, sizeof(list));
  for (const int order : {0, 1}) {
    GraphicsSystemFlags.vertexColorOrder = order;
    standin::d3d11record::Clear();
    ASSERT_EQ(Graphics_DrawPrimitive2D(list, 3, standin::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(std::memcmp(list, copy, sizeof(list)), 0) << "order " << order;
    // There is no flush before this: a caller's list is drawn at once.
    ASSERT_EQ(Record().draws.size(), 1u);
    const auto& draw = Record().draws[0];
    EXPECT_EQ(draw.stride, 28u);
    // Blue, green, red, alpha in memory; red and blue exchanged for order 0.
    const std::uint32_t color = testsupport::RecordedColor(draw, 0);
    // The first vertex holds the bytes 0x11, 0x22, 0x33, 0xFF. Read as one little-endian number
    // they are 0xFF332211, and with the first and third bytes exchanged 0xFF112233.
    EXPECT_EQ(color, order == 1 ? 0xFF332211u : 0xFF112233u);
  }
}

TEST_F(DeviceShapeTest, GlyphRectangleListsTakeSixVerticesPerQuadFromAOnePieceGraph) {
  D3D11TextureSet entry{};
  // A made-up address that only marks the entry as having a texture. Code reached from this test
  // must not read through it.
  entry.texture = reinterpret_cast<standin::ID3D11Texture2D*>(0x10);
  entry.format = standin::DXGI_FORMAT_R8G8B8A8_UNORM;
  entry.width = 64;
  entry.height = 64;
  // Two pieces are laid out but pieceCount starts at 1. The second comes into play only when the
  // count is raised at the end.
  GraphTexturePiece pieces[2] = {{&entry, 0, 0, 32, 32, 64, 64}, {&entry, 32, 0, 32, 32, 64, 64}};
  GraphImageOrig image{};
  image.desc.deviceImage = 1;
  image.pieceCount = 1;
  image.pieces = pieces;
  GraphHandleData graph{};
  graph.image = &image;
  const GraphVertex quads[8] = {{0, 0, 0, 0},  {8, 0, 1, 0},  {0, 8, 0, 1},  {8, 8, 1, 1},
                                {10, 0, 0, 0}, {18, 0, 1, 0}, {10, 8, 0, 1}, {18, 8, 1, 1}};
  const GraphRectList list{2, quads, 0, 1};
  ASSERT_EQ(Graphics_DrawGraphRectList(list, 0, &graph, nullptr), 0);
  Graphics_FlushVertices(0);
  ASSERT_EQ(Record().draws.size(), 1u);
  const auto& draw = Record().draws[0];
  // Two quads of two triangles make 2 x 6 vertices, all in one draw.
  EXPECT_EQ(draw.vertexCount, 12u);
  EXPECT_EQ(draw.stride, 28u);
  EXPECT_TRUE(draw.state.textureBound == false);  // the fake texture has no view
  // Corners 0, 1, 2 then 3, 2, 1 of each quad.
  EXPECT_EQ(testsupport::RecordedPosition(draw, 3).x, 8.0);
  EXPECT_EQ(testsupport::RecordedPosition(draw, 3).y, 8.0);
  // Vertex 6 opens the second quad, at its first corner. The positions are the caller's own,
  // without the half pixel that triangle shapes add.
  EXPECT_EQ(testsupport::RecordedPosition(draw, 6).x, 10.0);
  EXPECT_EQ(testsupport::RecordedColor(draw, 0), 0xFFFFFFFFu);
  const CoverageGrid grid = Rasterize();
  // Two quads of 8 x 8 are 128 pixels. The diagonal inside each quad must not be hit twice.
  EXPECT_EQ(grid.CoveredPixels(), 128);
  EXPECT_EQ(grid.MaxCount(), 1);

  // With a second piece the image may need more than one texture, and the list is refused with -1.
  image.pieceCount = 2;
  EXPECT_EQ(Graphics_DrawGraphRectList(list, 0, &graph, nullptr), -1);
}

TEST_F(DeviceShapeTest, ABlendGraphAddsBlendTextureCoordinatesToGlyphRectanglesUntilItIsCleared) {
  D3D11TextureSet entry{};
  entry.texture = reinterpret_cast<standin::ID3D11Texture2D*>(0x10);
  entry.format = standin::DXGI_FORMAT_R8G8B8A8_UNORM;
  entry.width = 64;
  entry.height = 64;
  GraphTexturePiece piece{&entry, 0, 0, 64, 64, 64, 64};
  GraphImageOrig image{};
  image.desc.deviceImage = 1;
  image.pieceCount = 1;
  image.pieces = &piece;
  GraphHandleData graph{};
  graph.image = &image;
  D3D11TextureSet blendEntry{};
  blendEntry.texture = reinterpret_cast<standin::ID3D11Texture2D*>(0x20);
  blendEntry.format = standin::DXGI_FORMAT_R8G8B8A8_UNORM;
  blendEntry.width = 32;
  blendEntry.height = 16;
  GraphTexturePiece blendPiece{&blendEntry, 0, 0, 32, 16, 32, 16};
  // Copies the image description and count, then points at its own piece, so the two graphs differ
  // only in their texture entry.
  GraphImageOrig blendImage = image;
  blendImage.pieces = &blendPiece;
  GraphHandleData blend{};
  blend.image = &blendImage;
  // The blend graph is placed at (4, 2) on the target. Blend coordinates are measured from there,
  // not from the quad.
  blend.useX = 4;
  blend.useY = 2;

  const int params[2] = {10, 20};
  ASSERT_EQ(Graphics_SetBlendGraph(&blend, 1, params), 0);
  EXPECT_EQ(D3D11Batch.blendTexture, blendEntry.texture);
  const GraphVertex quad[4] = {{4, 2, 0, 0}, {20, 2, 1, 0}, {4, 10, 0, 1}, {20, 10, 1, 1}};
  const GraphRectList list{1, quad, 0, 1};
  ASSERT_EQ(Graphics_DrawGraphRectList(list, 0, &graph, &blend), 0);
  Graphics_FlushVertices(0);
  ASSERT_EQ(Record().draws.size(), 1u);
  const auto& draw = Record().draws[0];
  // This must hold before the copy below: six BlendVertex2D of 40 bytes are read from the recorded
  // bytes.
  ASSERT_EQ(draw.stride, 40u);
  BlendVertex2D v[6];
  std::memcpy(v, draw.vertices.data(), sizeof(v));
  // The second corner, (20, 2): 16 of 32 texels right of the blend graph.
  EXPECT_FLOAT_EQ(v[1].blendU, 0.5f);
  // Across: (20 - 4) / 32 = 0.5. Down: (2 - 2) / 16 = 0 for the second corner and (10 - 2) / 16 =
  // 0.5 for the third. The graph's own u stays 1.
  EXPECT_FLOAT_EQ(v[1].blendV, 0.0f);
  EXPECT_FLOAT_EQ(v[2].blendV, 0.5f);
  EXPECT_FLOAT_EQ(v[1].u, 1.0f);

  standin::d3d11record::Clear();
  // A planted value, so the -1 below can only come from clearing the blend graph.
  GraphicsDrawState.blendGraph = 5;
  ASSERT_EQ(Graphics_SetBlendGraph(static_cast<GraphHandleData*>(nullptr), 0, nullptr), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(D3D11Batch.blendTexture, nullptr);
  ASSERT_EQ(Graphics_DrawGraphRectList(list, 0, &graph, nullptr), 0);
  Graphics_FlushVertices(0);
  ASSERT_EQ(Record().draws.size(), 1u);
  // Back to 28 bytes per vertex: the blend coordinates are gone from the layout, not just unused.
  EXPECT_EQ(Record().draws[0].stride, 28u);
}

}  // namespace
}  // namespace graphicstest

namespace graphicstest {
namespace {

// The graphics-level shapes on a device reach the API's rows: each draws
// exactly what the row draws when called directly.
TEST_F(DeviceShapeTest, GraphicsLevelShapesDrawWhatTheirDeviceRowsDraw) {
  // DeviceFixture does not set this flag. It is turned on here for the graphics-level shapes; the
  // device rows are tested above without it.
  GraphicsSetupState.setUp = 1;
  // The graphics-level functions are given the colour as an int and the rows as an unsigned
  // number; the bits are the same.
  const int c = static_cast<int>(0xFFFFFFFFu);
  const std::uint32_t u = 0xFFFFFFFFu;
  struct Case {
    const char* what;
    std::function<int()> shape;
    std::function<int()> row;
  };
  const Case cases[] = {
      {"box outline", [=] { return DrawRect(5, 6, 30, 20, c, 0); }, [=] { return Graphics_DrawLineBox(5, 6, 30, 20, u); }},
      {"line", [=] { return DrawLineSegment(3, 40, 60, 7, c); }, [=] { return Graphics_DrawLine(3, 40, 60, 7, u); }},
      {"filled circle", [=] { return DrawCircleShape(30, 30, 9, c, 1); },
       [=] { return Graphics_DrawCircle(30, 30, 9, u, 1, 0, 0); }},
      {"thick circle", [=] { return DrawCircleShape(30, 30, 9, c, 1, 4); },
       [=] { return Graphics_DrawCircleThick(30, 30, 9, u, 4); }},
      {"outlined ellipse", [=] { return DrawEllipseShape(30, 30, 12, 5, c, 0); },
       [=] { return Graphics_DrawOval(30, 30, 12, 5, u, 0, 0, 0); }},
      {"thick ellipse", [=] { return DrawEllipseShape(30, 30, 12, 5, c, 0, 3); },
       [=] { return Graphics_DrawOvalThick(30, 30, 12, 5, u, 3); }},
      {"triangle", [=] { return DrawTriangleShape(5, 5, 60, 20, 30, 60, c, 1); },
       [=] { return Graphics_DrawTriangle(5, 5, 60, 20, 30, 60, u, 1); }},
      // A thick line is its quadrangle, filled, at the exact corners:
      // offsets (2, 0) about the vertical line; about the slanted one
      // (0.894427, -1.788854), half the thickness across its direction.
      {"thick line", [=] { return DrawLineSegment(10, 10, 10, 50, c, 4); },
       [=] {
         // The line stands at x = 10 with thickness 4, so its sides are at 10 - 2 = 8 and 10 + 2 =
         // 12. The corners go round the shape rather than in rows.
         const QuadPoint around[4] = {{12, 10}, {12, 50}, {8, 50}, {8, 10}};
         return Graphics_D3D11_DrawColorQuadrangle(around, u, 1);
       }},
      {"thick slanted line", [=] { return DrawLineSegment(10, 10, 50, 30, c, 4); },
       [=] {
         // The direction is (40, 20), its length 44.72136. Turned by a quarter and scaled to 2 it
         // gives (20, -40) x 2 / 44.72136 = (0.894427, -1.788854), which is added to both ends for
         // one side and subtracted for the other.
         const QuadPoint around[4] = {
             {10.894427f, 8.211146f}, {50.894427f, 28.211146f}, {49.105573f, 31.788854f}, {9.105573f, 11.788854f}};
         return Graphics_D3D11_DrawColorQuadrangle(around, u, 1);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    standin::d3d11record::Clear();
    ASSERT_EQ(k.row(), 0);
    const CoverageGrid expected = Rasterize();
    // Without this, a row and a shape that both drew nothing would count as equal.
    ASSERT_GT(expected.CoveredPixels(), 0);
    // The row's draws have to leave the record before the shape is drawn, or its pixels would be
    // counted on top of them.
    standin::d3d11record::Clear();
    ASSERT_EQ(k.shape(), 0);
    EXPECT_TRUE(SameCounts(Rasterize(), expected));
  }
}

}  // namespace
}  // namespace graphicstest
