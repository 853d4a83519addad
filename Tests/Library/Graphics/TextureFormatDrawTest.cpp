// Graphs of DDS images in pixel formats that the devices keep or convert
// in their own ways, drawn on the software renderer and on both Direct3D
// record devices: four floating-point channels (16-bit halves and 32-bit
// floats), each channel shown as its value on the 0-255 scale (above 1.0
// full, below 0 none); and 16-bit pixels with a 1-bit alpha, whose 5-bit
// channels widen to the full 0-255 range. Every renderer shows the same,
// within the rounding of the last step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/DdsFileWriter.h"

namespace {

using namespace GameLib;
using Bytes = std::vector<std::uint8_t>;

// Red, green, blue of texel (x, y) of a 2 x 2 image; alpha is 1.
constexpr float kTexels[4][3] = {{0.5f, 0.25f, 1.0f}, {1.5f, -0.25f, 0.75f}, {0.0f, 1.0f, 0.125f}, {0.625f, 0.375f, 0.0f}};

void Put(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The halves of these values: sign, exponent (bias 15) and the top 10
// mantissa bits of the float (all of them exact here).
std::uint32_t HalfBits(float f) {
  const std::uint32_t bits = FloatBits(f);
  if ((bits & 0x7FFFFFFFu) == 0) return 0;
  return (bits >> 16 & 0x8000) | (((bits >> 23 & 0xFF) - 112) << 10) | (bits >> 13 & 0x3FF);
}

Bytes FloatDds(bool half) {
  testsupport::DdsSpec dds;
  dds.width = 2;
  dds.height = 2;
  dds.pixelFlags = 0x4;
  dds.fourCC = half ? 113 : 116;  // A16B16G16R16F, A32B32G32R32F
  for (const auto& texel : kTexels) {
    for (float channel : {texel[0], texel[1], texel[2], 1.0f}) {
      half ? Put(dds.payload, HalfBits(channel), 2) : Put(dds.payload, FloatBits(channel), 4);
    }
  }
  return testsupport::BuildDds(dds);
}

class TextureFormatDrawTest : public windowtest::EachRendererFixture {
 protected:
  // Loads a 2 x 2 image file from memory, draws it at the screen's corner
  // and reads its four pixels back, row by row.
  static void DrawTwoByTwo(const Bytes& file, std::uint32_t (&shown)[4]) {
    const int graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()));
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    for (int i = 0; i < 4; ++i) shown[i] = static_cast<std::uint32_t>(GetDrawTargetPixel(i % 2, i / 2));
  }
};

TEST_P(TextureFormatDrawTest, EveryRendererShowsTheChannelsOnTheByteScale) {
  for (bool half : {true, false}) {
    SCOPED_TRACE(half ? "halves" : "floats");
    std::uint32_t drawn[4];
    ASSERT_NO_FATAL_FAILURE(DrawTwoByTwo(FloatDds(half), drawn));
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t shown = drawn[i];
      for (int c = 0; c < 3; ++c) {
        const float v = kTexels[i][c];
        const double scaled = v >= 1.0f ? 255.0 : v <= 0.0f ? 0.0 : v * 255.0;
        // The software renderer's load cuts a float channel to an integer;
        // the devices sample the float and round to the nearest level.
        const double expected = OnSoftware() ? std::floor(scaled) : scaled;
        EXPECT_NEAR(static_cast<double>((shown >> (16 - 8 * c)) & 0xFF), expected, OnSoftware() ? 0.0 : 0.5)
            << "texel " << i << " channel " << c << ": " << std::hex << shown;
      }
    }
  }
}

TEST_P(TextureFormatDrawTest, SixteenBitPixelsWithAlphaShowTheirWidenedChannels) {
  // A1R5G5B5: alpha bit, then 5 bits each of red, green and blue.
  const std::uint32_t pixels[4] = {0xFFFF, 0xFC00, 0x8421, 0x83FF};
  testsupport::DdsSpec dds;
  dds.width = 2;
  dds.height = 2;
  dds.pixelFlags = 0x4;
  dds.fourCC = 25;  // A1R5G5B5
  for (std::uint32_t p : pixels) Put(dds.payload, p, 2);
  std::uint32_t drawn[4];
  ASSERT_NO_FATAL_FAILURE(DrawTwoByTwo(testsupport::BuildDds(dds), drawn));
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t shown = drawn[i];
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t five = (pixels[i] >> (10 - 5 * c)) & 31;
      // Every renderer widens a field to the nearest level.
      EXPECT_NEAR(static_cast<double>((shown >> (16 - 8 * c)) & 0xFF), five * 255.0 / 31, 0.5)
          << "pixel " << i << " channel " << c << ": " << std::hex << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, TextureFormatDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
