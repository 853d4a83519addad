// The filter dispatcher on software graphs: refusals, clipping, fitting to
// the destination, the passes and the device hand-off.
#include <string>

#include "FilterFixture.h"

namespace filtertest {
namespace {

using namespace GameLib;

constexpr int kInvert = static_cast<int>(GraphFilterType::Invert);
constexpr int kGauss = static_cast<int>(GraphFilterType::Gauss);
constexpr int kDownScale = static_cast<int>(GraphFilterType::DownScale);

// Four distinct opaque pixels in a row, and their inverses.
Pixels Row4() { return {Argb(255, 10, 20, 30), Argb(255, 40, 50, 60), Argb(255, 70, 80, 90), Argb(255, 1, 2, 3)}; }
std::uint32_t Inverted(std::uint32_t p) { return (p & 0xFF000000u) | (~p & 0x00FFFFFFu); }

using DispatchTest = FilterTest;

TEST_F(DispatchTest, RefusalsLeaveTheGraphsAlone) {
  const int source = MakeGraph(4, 1, Row4());
  const int dest = MakeFilled(4, 1, Argb(255, 9, 9, 9));
  struct Case {
    const char* name;
    int result;
  };
  const Case cases[] = {
      {"invalid source", ApplyGraphFilterBlt(12345, dest, kInvert)},
      {"invalid destination", ApplyGraphFilterBlt(source, 12345, kInvert)},
      {"kind above the filters", ApplyGraphFilterBlt(source, dest, 29)},
      {"negative kind", ApplyGraphFilterBlt(source, dest, -1)},
      {"empty rectangle", ApplyGraphFilterRectBlt(source, dest, 2, 0, 2, 1, 0, 0, kInvert)},
      {"upside-down rectangle", ApplyGraphFilterRectBlt(source, dest, 0, 1, 4, 0, 0, 0, kInvert)},
      {"blend kind above 33", ApplyGraphFilterCore(1, source, source, dest, 128, 34, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"blend graph invalid", ApplyGraphFilterCore(1, source, 777, dest, 128, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.name;
  // A UV graph a third of the source's width.
  const int wide = MakeFilled(9, 1, Argb(255, 0, 0, 100));
  const int uv = MakeFilled(3, 1, 0);
  EXPECT_EQ(ApplyGraphFilter(wide, static_cast<int>(GraphFilterType::YuvToRgbUV), uv), -1);
  EXPECT_EQ(Read(dest), Pixels(4, Argb(255, 9, 9, 9)));
  EXPECT_EQ(Read(wide), Pixels(9, Argb(255, 0, 0, 100)));
}

TEST_F(DispatchTest, RectangleClippedAwaySucceedsWithoutWriting) {
  const int source = MakeGraph(4, 1, Row4());
  const int dest = MakeFilled(4, 1, Argb(255, 9, 9, 9));
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, 4, 0, 8, 1, 0, 0, kInvert), 0);    // past the source
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 4, 1, 4, 0, kInvert), 0);    // past the destination
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, -8, 0, -4, 1, 0, 0, kInvert), 0);  // left of the source
  EXPECT_EQ(Read(dest), Pixels(4, Argb(255, 9, 9, 9)));
}

TEST_F(DispatchTest, NegativeCornersMoveTheOtherSide) {
  const Pixels row = Row4();
  const int source = MakeGraph(4, 1, row);
  const int dest = MakeFilled(16, 1, 0);
  // Left -10: source column 0 lands on destination column 10.
  ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, -10, 0, 4, 1, 0, 0, kInvert), 0);
  Pixels want(16, 0);
  for (int i = 0; i < 4; ++i) want[10 + i] = Inverted(row[i]);
  EXPECT_EQ(Read(dest), want);

  // Destination x -2: the rectangle loses its first two columns.
  const int dest2 = MakeFilled(4, 1, 0);
  ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest2, 0, 0, 4, 1, -2, 0, kInvert), 0);
  EXPECT_EQ(Read(dest2), (Pixels{Inverted(row[2]), Inverted(row[3]), 0, 0}));
}

TEST_F(DispatchTest, RectangleIsCutToWhatFitsAtTheDestination) {
  Pixels pixels;
  for (int i = 0; i < 16; ++i) pixels.push_back(Argb(255, i, 2 * i, 3 * i));
  const int source = MakeGraph(4, 4, pixels);
  const int dest = MakeFilled(3, 3, 0);
  ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 4, 4, 1, 1, kInvert), 0);
  const Pixels got = Read(dest);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const std::uint32_t want = x == 0 || y == 0 ? 0 : Inverted(pixels[(y - 1) * 4 + (x - 1)]);
      EXPECT_EQ(got[y * 3 + x], want) << x << "," << y;
    }
  }
}

TEST_F(DispatchTest, DownScaleDivisorsAndSizes) {
  // 10 x 10 with the value 3 divides by 4: a 2 x 2 result.
  Pixels pixels(100);
  for (int i = 0; i < 100; ++i) pixels[i] = Argb(255, i, 0, 0);
  struct Case {
    int parameter;
    int divisor;
  };
  for (const Case c : {Case{1, 2}, Case{3, 4}, Case{4, 4}, Case{5, 8}, Case{100, 8}}) {
    const int source = MakeGraph(10, 10, pixels);
    const int dest = MakeFilled(10, 10, Argb(1, 1, 1, 1));
    ASSERT_EQ(ApplyGraphFilterBlt(source, dest, kDownScale, c.parameter), 0);
    const Pixels got = Read(dest);
    const int out = 10 / c.divisor;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        std::uint32_t want = Argb(1, 1, 1, 1);
        if (x < out && y < out) {
          int sum = 0;
          for (int by = 0; by < c.divisor; ++by)
            for (int bx = 0; bx < c.divisor; ++bx) sum += (y * c.divisor + by) * 10 + x * c.divisor + bx;
          want = Argb(255, sum / (c.divisor * c.divisor), 0, 0);
        }
        EXPECT_EQ(got[y * 10 + x], want) << "parameter " << c.parameter << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(DispatchTest, DownScaleInPlaceLeavesTheRestTransparent) {
  // 8 x 8 halved in place: 2 x 2 blocks of 0, 1, 2, 3 in red give 1 (6 >> 2).
  Pixels pixels(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pixels[y * 8 + x] = Argb(255, (y % 2) * 2 + x % 2, 40, 80);
  const int graph = MakeGraph(8, 8, pixels);
  ASSERT_EQ(ApplyGraphFilter(graph, kDownScale, 2), 0);
  const Pixels got = Read(graph);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(got[y * 8 + x], x < 4 && y < 4 ? Argb(255, 1, 40, 80) : 0u) << x << "," << y;

  // A rectangle smaller than one block reduces to nothing: in place, all of
  // it becomes transparent just the same.
  const int small = MakeGraph(3, 3, Pixels(9, Argb(255, 7, 7, 7)));
  ASSERT_EQ(ApplyGraphFilter(small, kDownScale, 4), 0);
  EXPECT_EQ(Read(small), Pixels(9, 0u));
}

TEST_F(DispatchTest, DownScaleOfSevenBySevenByFourUsesTheTopLeftBlock) {
  Pixels pixels(49, Argb(255, 200, 200, 200));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pixels[y * 7 + x] = Argb(255, 16, 32, 0);
  const int source = MakeGraph(7, 7, pixels);
  const int dest = MakeFilled(2, 2, Argb(9, 9, 9, 9));
  ASSERT_EQ(ApplyGraphFilterBlt(source, dest, kDownScale, 4), 0);
  EXPECT_EQ(Read(dest), (Pixels{Argb(255, 16, 32, 0), Argb(9, 9, 9, 9), Argb(9, 9, 9, 9), Argb(9, 9, 9, 9)}));
}

TEST_F(DispatchTest, GaussBlursAcrossThenDownAndTheSecondPassReadsTheDestination) {
  // A one-pixel image is a flat area: the blur gives it back unchanged.
  const int graph = MakeFilled(1, 1, Argb(255, 100, 200, 0));
  ASSERT_EQ(ApplyGraphFilter(graph, kGauss, 8, 100), 0);
  EXPECT_EQ(Read(graph), Pixels{Argb(255, 100, 200, 0)});

  // Into another graph at another place: the second pass blurs down what
  // the first wrote across at the destination. Had it read the source
  // again, the square would come out blurred down only.
  const Pixels square = {Argb(255, 100, 200, 0), Argb(255, 0, 10, 250), Argb(255, 30, 0, 90), Argb(255, 250, 60, 5)};
  const Pixels both = BlurReference(square, 2, 2, 8, 1.0f);
  const int source = MakeGraph(2, 2, square);
  const int dest = MakeFilled(4, 2, Argb(7, 7, 7, 7));
  ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 2, 2, 2, 0, kGauss, 8, 100), 0);
  const Pixels untouched(1, Argb(7, 7, 7, 7));
  EXPECT_EQ(Read(dest), (Pixels{untouched[0], untouched[0], both[0], both[1], untouched[0], untouched[0], both[2], both[3]}));

  // The same within one graph: the source pixels stay as they were.
  const int shared = MakeGraph(4, 2, {square[0], square[1], untouched[0], untouched[0], square[2], square[3],
                                      untouched[0], untouched[0]});
  ASSERT_EQ(ApplyGraphFilterRectBlt(shared, shared, 0, 0, 2, 2, 2, 0, kGauss, 8, 100), 0);
  EXPECT_EQ(Read(shared), (Pixels{square[0], square[1], both[0], both[1], square[2], square[3], both[2], both[3]}));
}

TEST_F(DispatchTest, WithShadersTheBodiesGoToTheDevice) {
  const int graph = MakeGraph(4, 1, Row4());
  GraphicsSystemFlags.shadersAvailable = 1;
  struct Case {
    int kind;
    std::string step;
  };
  const Case cases[] = {{kInvert, "Invert"}, {kGauss, "Gauss"}, {kDownScale, "DownScale"},
                        {static_cast<int>(GraphFilterType::PremultipliedAlpha), "PremultipliedAlpha"},
                        {static_cast<int>(GraphFilterType::YuvToRgb), "YuvToRgb"}};
  // The down-scale by 8 needs a whole block of 8 x 8 to hand the device.
  const int block = MakeFilled(8, 8, Argb(255, 1, 2, 3));
  for (const Case& c : cases) {
    FilterDeviceCalls = FilterDeviceCallLog{};
    EXPECT_EQ(ApplyGraphFilter(c.kind == kDownScale ? block : graph, c.kind, 8, 100), 0) << c.step;
    ASSERT_NE(FilterDeviceCalls.lastStep, nullptr) << c.step;
    EXPECT_EQ(FilterDeviceCalls.lastStep, c.step);
  }
  EXPECT_EQ(Read(graph), Row4());
}

TEST_F(DispatchTest, AFailedBodyIsLoggedAndFailsTheOperation) {
  // No UV graph and no shaders: the YUV body cannot run, and the work it
  // left undone is not reported as done.
  const int graph = MakeGraph(4, 1, Row4());
  EXPECT_EQ(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::YuvToRgb)), -1);
  EXPECT_EQ(Read(graph), Row4());
  EXPECT_TRUE(logFile_.Contains("グラフィックフィルターの処理に失敗しました"));
}

TEST_F(DispatchTest, ReadGraphRectRefusesRectanglesOutsideTheGraph) {
  const int graph = MakeGraph(4, 1, Row4());
  BASEIMAGE image{};
  const standin::RECT outside{2, 0, 5, 1};
  EXPECT_EQ(FilterPass_ReadGraphRect(graph, &image, &outside), -1);
  EXPECT_EQ(image.Pixels, nullptr);
  const standin::RECT inside{1, 0, 3, 1};
  ASSERT_EQ(FilterPass_ReadGraphRect(graph, &image, &inside), 0);
  EXPECT_EQ(image.Width, 2);
  const auto* p = static_cast<const std::uint32_t*>(image.Pixels);
  EXPECT_EQ(p[0], Row4()[1]);
  EXPECT_EQ(p[1], Row4()[2]);
  BaseImage_Free(&image);
}

TEST_F(DispatchTest, BlendGraphSmallerThanTheRectangleFailsThePass) {
  const int source = MakeGraph(4, 1, Row4());
  const int blend = MakeFilled(2, 1, Argb(255, 255, 255, 255));
  // The blend graph cannot be read over the source rectangle: nothing is
  // written, and the operation fails.
  EXPECT_EQ(ApplyGraphFilterCore(1, source, blend, source, 255, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(Read(source), Row4());
}

}  // namespace
}  // namespace filtertest
