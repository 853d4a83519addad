// A graph blend whose blend point the clip pushes to the int range's end, on
// both record devices started as the program starts them: the blend graph is
// read from as far beyond its right edge as a point far short of the range's
// end reads it, never from its far side as a wrapped far edge would.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Library/Window/WindowTestFixture.h"

namespace {

using namespace GameLib;

class BlendPassRangeTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam()));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }

  // A drawable graph, each column filled with its own colour.
  static int Columns(const std::vector<std::uint32_t>& colours, int height) {
    const int width = static_cast<int>(colours.size());
    const int graph = CreateDrawableGraph(width, height, 0);
    for (int x = 0; x < width; ++x)
      FillGraphRect(graph, x, 0, x + 1, height, static_cast<int>(colours[x] >> 16),
                    static_cast<int>(colours[x] >> 8 & 0xFF), static_cast<int>(colours[x] & 0xFF), 255);
    return graph;
  }
  static std::vector<std::uint32_t> Pixels(int graph, int width, int height) {
    std::vector<std::uint32_t> out;
    BASEIMAGE image{};
    if (BaseImage_CreateXRGB8(width, height, &image) != 0) return out;
    SelectDrawTarget(graph);
    if (CopyDrawTargetToBaseImage(0, 0, width, height, &image, 0, 0) == 0)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int r = 0, g = 0, b = 0, a = 0;
          BaseImage_GetPixel(&image, x, y, &r, &g, &b, &a);
          out.push_back(static_cast<std::uint32_t>(r << 16 | g << 8 | b));
        }
    SelectDrawTarget(DX_SCREEN_BACK);
    BaseImage_Free(&image);
    return out;
  }
};

TEST_P(BlendPassRangeTest, ABlendPointPushedToTheRangesEndReadsBeyondTheBlendGraph) {
  const int source = Columns({0x101010, 0x202020, 0x303030, 0x404040}, 4);
  const int blend = Columns({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, 4);
  const auto blended = [&](int left, int blendX) {
    const int dest = Columns(std::vector<std::uint32_t>(8, 0), 4);
    // The blend graph placed at the blend point, as large as the source
    // rectangle; the part of the source left of 0 is cut away, and the
    // blend point and the destination move with it.
    EXPECT_EQ(ApplyGraphFilterCore(1, source, blend, dest, 255, static_cast<int>(GraphBlendType::Normal), left, 0, 4, 4,
                                   blendX, 0, 1, 0, 0, 0, 0, 0),
              0);
    return Pixels(dest, 8, 4);
  };
  const std::vector<std::uint32_t> far = blended(0, 1 << 30);
  const std::vector<std::uint32_t> pushed = blended(-4, INT_MAX - 1);
  ASSERT_EQ(far.size(), 32u);
  // Only the destination's right half was written; it is the same both times.
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) EXPECT_EQ(pushed[y * 8 + x], far[y * 8 + x - 4]) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Devices, BlendPassRangeTest, ::testing::Values("record-d3d9", "record-d3d11"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("Direct3D9") : std::string("Direct3D11");
                         });

}  // namespace
