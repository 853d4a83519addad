// The Gaussian kernel and blur against a convolution written out tap by
// tap, and the premultiplied-alpha conversions against worked values.
#include <algorithm>
#include <cmath>

#include "FilterFixture.h"
#include "Support/TestLcg.h"

namespace filtertest {
namespace {

using namespace GameLib;

constexpr int kGauss = static_cast<int>(GraphFilterType::Gauss);

TEST(GaussKernel, WidthFollowsThePixelWidth) {
  const int cases[][2] = {{-5, 8}, {0, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1000, 32}};
  for (const auto& c : cases) EXPECT_EQ(Filter_GaussKernelWidth(c[0]), c[1]) << c[0];
}

TEST(GaussKernel, WeightsAndCache) {
  FilterGaussKernel = GaussKernelCache{};
  Filter_BuildGaussKernel(8, 1.0f);
  // exp(-j^2 / 2) for j = 0..3, over 1 + 2 * (the rest) = 2.5059.
  const float want[4] = {0.399050f, 0.242036f, 0.054006f, 0.004433f};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(FilterGaussKernel.weights[j], want[j], 2e-6f) << j;
  EXPECT_EQ(FilterGaussKernel.builds, 1);
  Filter_BuildGaussKernel(8, 1.0001f);  // within the cache's tolerance
  EXPECT_EQ(FilterGaussKernel.builds, 1);
  Filter_BuildGaussKernel(8, 1.001f);
  EXPECT_EQ(FilterGaussKernel.builds, 2);
  Filter_BuildGaussKernel(16, 1.001f);
  EXPECT_EQ(FilterGaussKernel.builds, 3);
}

using BlurTest = FilterTest;

// Without a device the dispatcher runs the body in two passes, across and
// then down, as a device does: the picture is blurred both ways once.
TEST_F(BlurTest, MatchesTheTapByTapConvolutionAcrossThenDown) {
  // Wider and taller than the 32-pixel kernel's reach on one side, so both
  // edges clamp and the middle sees every tap.
  constexpr int kWidth = 40;
  constexpr int kHeight = 33;
  testsupport::TestLcg<testsupport::LcgOutput::Mix16> lcg{7};
  Pixels pixels(kWidth * kHeight);
  for (std::uint32_t& p : pixels) p = lcg.Next();
  struct Case {
    int pixelWidth, strength100, kernelWidth;
  };
  for (const Case c : {Case{8, 100, 8}, Case{16, 400, 16}, Case{32, 1600, 32}, Case{12, 250, 16}}) {
    const int graph = MakeGraph(kWidth, kHeight, pixels);
    ASSERT_EQ(ApplyGraphFilter(graph, kGauss, c.pixelWidth, c.strength100), 0);
    const float strength = static_cast<float>(c.strength100) / 100.0f;
    EXPECT_EQ(Read(graph), BlurReference(pixels, kWidth, kHeight, c.kernelWidth, strength)) << c.pixelWidth;
  }
}

TEST_F(BlurTest, StrengthZeroCopiesAndAOneColumnImageOnlyBlursDownward) {
  Pixels pixels = {Argb(255, 0, 0, 0), Argb(255, 255, 255, 255), Argb(128, 10, 20, 30)};
  const int graph = MakeGraph(3, 1, pixels);
  ASSERT_EQ(ApplyGraphFilter(graph, kGauss, 16, 0), 0);
  EXPECT_EQ(Read(graph), pixels);

  // One column: every horizontal tap is the pixel itself.
  Pixels column = {Argb(255, 200, 0, 0), Argb(255, 200, 0, 0), Argb(255, 0, 0, 0)};
  const int tall = MakeGraph(1, 3, column);
  ASSERT_EQ(ApplyGraphFilter(tall, kGauss, 8, 100), 0);
  EXPECT_EQ(Read(tall), BlurReference(column, 1, 3, 8, 1.0f));
}

using AlphaTest = FilterTest;

TEST_F(AlphaTest, PremultiplyAndBack) {
  constexpr int kPremultiply = static_cast<int>(GraphFilterType::PremultipliedAlpha);
  constexpr int kInterpolate = static_cast<int>(GraphFilterType::InterpolatedAlpha);
  struct Case {
    std::uint32_t straight, premultiplied, back;
  };
  // Products are c x a / 255, truncated; the way back divides by the
  // alpha. An opaque pixel and full white come back as they were.
  const Case cases[] = {
      {Argb(0, 200, 100, 50), Argb(0, 0, 0, 0), Argb(0, 0, 0, 0)},
      {Argb(1, 255, 128, 3), Argb(1, 1, 0, 0), Argb(1, 255, 0, 0)},
      {Argb(254, 255, 128, 3), Argb(254, 254, 127, 2), Argb(254, 255, 127, 2)},
      {Argb(255, 255, 128, 3), Argb(255, 255, 128, 3), Argb(255, 255, 128, 3)},
      {Argb(128, 255, 255, 255), Argb(128, 128, 128, 128), Argb(128, 255, 255, 255)},
  };
  Pixels straight;
  for (const Case& c : cases) straight.push_back(c.straight);
  const int graph = MakeGraph(static_cast<int>(straight.size()), 1, straight);
  ASSERT_EQ(ApplyGraphFilter(graph, kPremultiply), 0);
  const Pixels premultiplied = Read(graph);
  ASSERT_EQ(ApplyGraphFilter(graph, kInterpolate), 0);
  const Pixels back = Read(graph);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(premultiplied[i], cases[i].premultiplied) << i;
    EXPECT_EQ(back[i], cases[i].back) << i;
  }

  // Colour above the alpha is capped at 255; alpha 0 clears the colour.
  const int odd = MakeGraph(2, 1, {Argb(100, 200, 100, 50), Argb(0, 10, 20, 30)});
  ASSERT_EQ(ApplyGraphFilter(odd, kInterpolate), 0);
  EXPECT_EQ(Read(odd), (Pixels{Argb(100, 255, 255, 127), Argb(0, 0, 0, 0)}));
}

TEST_F(AlphaTest, DeviceOnlyKindsLeaveTheDestinationAndSucceed) {
  const Pixels pixels = {Argb(255, 1, 2, 3), Argb(9, 8, 7, 6)};
  const int source = MakeGraph(2, 1, pixels);
  const int dest = MakeFilled(2, 1, Argb(5, 5, 5, 5));
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::Bicubic), 1, 2), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::Lanczos3), 1, 2), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::SSAO), source, 1.0, 2.0, 3.0, 4.0, 0,
                                5.0),
            0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::FloatColorScale), 1.0, 1.0, 1.0, 1.0,
                                0.0, 0.0, 0.0, 0.0),
            0);
  EXPECT_EQ(Read(dest), Pixels(2, Argb(5, 5, 5, 5)));
  EXPECT_EQ(FilterDeviceCalls.calls, 0);
}

}  // namespace
}  // namespace filtertest
