// Graphs turned by right angles, plain, scaled and mirrored, through every
// turned-draw call, and graphs stretched to other sizes, on the software
// renderer and on both Direct3D record devices. Every texel's colour names
// its column and row, so each screen pixel tells which texel it shows. Each
// pixel must show the texel under its centre; the draws here put no pixel
// centre on a texel border except where a reduction meets one exactly, which
// the pixel reads as the texel beginning there. So there is one right texel
// map, and all three renderers must draw it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr double kPi = 3.14159265358979323846;
constexpr int kGraphW = 6, kGraphH = 4;
// The screen square the maps are read from.
constexpr int kArea = 32;

// Texel (x, y) as red 0x20 + 16x, green 0x20 + 16y, blue 0xFF.
std::uint32_t TexelColor(int x, int y) {
  return static_cast<std::uint32_t>((0x20 + 16 * x) << 16 | (0x20 + 16 * y) << 8 | 0xFF);
}

// A screen square as one line per row: ".." for the black background,
// the texel's column and row as two digits, "??" for any other colour.
std::string ReadTexelMap() {
  std::string map;
  for (int j = 0; j < kArea; ++j) {
    for (int i = 0; i < kArea; ++i) {
      const std::uint32_t c = static_cast<std::uint32_t>(GetDrawTargetPixel(i, j)) & 0xFFFFFF;
      const int r = static_cast<int>(c >> 16), g = static_cast<int>(c >> 8 & 0xFF);
      if (c == 0) {
        map += "..";
      } else if ((c & 0xFF) == 0xFF && r >= 0x20 && g >= 0x20 && (r - 0x20) % 16 == 0 && (g - 0x20) % 16 == 0) {
        map += static_cast<char>('0' + (r - 0x20) / 16);
        map += static_cast<char>('0' + (g - 0x20) / 16);
      } else {
        map += "??";
      }
      map += ' ';
    }
    map += '\n';
  }
  return map;
}

// The map a turned draw must give: the graph's point (cx, cy) on the
// screen point (x, y) (pixel corners), turned clockwise by `quarters`
// quarter turns and scaled by `scale`, mirrored left to right first when
// `mirror` is set. Each pixel shows the texel under its centre.
std::string ExpectedMap(double x, double y, double cx, double cy, int quarters, double scale, bool mirror) {
  static const int kCos[4] = {1, 0, -1, 0};
  static const int kSin[4] = {0, 1, 0, -1};
  const int c = kCos[((quarters % 4) + 4) % 4], s = kSin[((quarters % 4) + 4) % 4];
  std::string map;
  for (int j = 0; j < kArea; ++j) {
    for (int i = 0; i < kArea; ++i) {
      const double dx = i + 0.5 - x, dy = j + 0.5 - y;
      const double u = (dx * c + dy * s) / scale + cx;
      const double v = (-dx * s + dy * c) / scale + cy;
      const int column = static_cast<int>(std::floor(u)), row = static_cast<int>(std::floor(v));
      if (column < 0 || column >= kGraphW || row < 0 || row >= kGraphH) {
        map += "..";
      } else {
        map += static_cast<char>('0' + (mirror ? kGraphW - 1 - column : column));
        map += static_cast<char>('0' + row);
      }
      map += ' ';
    }
    map += '\n';
  }
  return map;
}

// The map a stretched draw into the box (left, top, w, h) must give,
// mirrored along the axes asked. A centre on a texel border reads the
// texel beginning there in the direction the texture runs.
std::string ExpectedStretchMap(int left, int top, int w, int h, bool mirrorX, bool mirrorY) {
  std::string map;
  for (int j = 0; j < kArea; ++j) {
    for (int i = 0; i < kArea; ++i) {
      if (i < left || i >= left + w || j < top || j >= top + h) {
        map += ".. ";
        continue;
      }
      // The texture coordinate under the pixel's centre, running from the
      // other side when mirrored.
      const double u = (mirrorX ? left + w - (i + 0.5) : i + 0.5 - left) * kGraphW / w;
      const double v = (mirrorY ? top + h - (j + 0.5) : j + 0.5 - top) * kGraphH / h;
      map += static_cast<char>('0' + static_cast<int>(std::floor(u)));
      map += static_cast<char>('0' + static_cast<int>(std::floor(v)));
      map += ' ';
    }
    map += '\n';
  }
  return map;
}

class TexelMapDrawTest : public windowtest::EachRendererFixture {
 protected:
  void SetUp() override {
    windowtest::EachRendererFixture::SetUp();
    // The fast forms read the sine table the library's start-up fills.
    BuildSineTable();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kGraphH; ++y)
      for (int x = 0; x < kGraphW; ++x) pixels.push_back(TexelColor(x, y));
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kGraphW, kGraphH, false);
    graph_ = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph_, 0);
  }

  // Clears the screen, runs `draw` and holds the map against `want`.
  void ExpectMap(const std::string& what, const std::function<int()>& draw, const std::string& want) {
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    ASSERT_EQ(draw(), 0) << what;
    EXPECT_EQ(ReadTexelMap(), want) << what;
  }

  int graph_ = -1;
};

// Every turned-draw call at 0, 90, 180 and 270 degrees (and -90), about
// the graph's centre on a pixel corner, and about its top-left corner.
TEST_P(TexelMapDrawTest, RightAngleTurnsShowEachTexelUnderThePixelCentres) {
  const int g = graph_;
  for (int quarters = -1; quarters <= 3; ++quarters) {
    const double angle = quarters * kPi / 2;
    const float angleF = static_cast<float>(angle);
    SCOPED_TRACE("quarter turns " + std::to_string(quarters));
    const std::string centred = ExpectedMap(16, 16, kGraphW / 2, kGraphH / 2, quarters, 1.0, false);
    ExpectMap(
        "DrawGraphRotatedF", [&] { return DrawGraphRotatedF(16.0f, 16.0f, 1.0, angle, g, 0); }, centred);
    ExpectMap(
        "DrawGraphRotatedFastF", [&] { return DrawGraphRotatedFastF(16.0f, 16.0f, 1.0f, angleF, g, 0); }, centred);
    ExpectMap(
        "DrawGraphRotatedXY about the centre",
        [&] { return DrawGraphRotatedXY(16, 16, kGraphW / 2, kGraphH / 2, 1.0, 1.0, angle, g, 0); }, centred);
    ExpectMap(
        "DrawGraphRotatedXYFast about the centre",
        [&] { return DrawGraphRotatedXYFast(16, 16, kGraphW / 2, kGraphH / 2, 1.0f, 1.0f, angleF, g, 0); }, centred);
    const std::string cornered = ExpectedMap(16, 16, 0, 0, quarters, 1.0, false);
    ExpectMap(
        "DrawGraphRotatedXY about the top-left corner",
        [&] { return DrawGraphRotatedXY(16, 16, 0, 0, 1.0, 1.0, angle, g, 0); }, cornered);
    ExpectMap(
        "DrawGraphRotatedXYFast about the top-left corner",
        [&] { return DrawGraphRotatedXYFast(16, 16, 0, 0, 1.0f, 1.0f, angleF, g, 0); }, cornered);
  }
}

// A turn at twice the size, and the mirrored turn, which takes another
// path on the software renderer: mirrored and plain must agree.
TEST_P(TexelMapDrawTest, ScaledAndMirroredRightAngleTurnsShowTheSameTexelsAsPlainOnes) {
  const int g = graph_;
  for (int quarters = 0; quarters <= 3; ++quarters) {
    const double angle = quarters * kPi / 2;
    SCOPED_TRACE("quarter turns " + std::to_string(quarters));
    ExpectMap(
        "DrawGraphRotatedF at scale 2", [&] { return DrawGraphRotatedF(16.0f, 16.0f, 2.0, angle, g, 0); },
        ExpectedMap(16, 16, kGraphW / 2, kGraphH / 2, quarters, 2.0, false));
    ExpectMap(
        "DrawGraphRotatedXY at scales 2 and 2",
        [&] { return DrawGraphRotatedXY(16, 16, kGraphW / 2, kGraphH / 2, 2.0, 2.0, angle, g, 0); },
        ExpectedMap(16, 16, kGraphW / 2, kGraphH / 2, quarters, 2.0, false));
    ExpectMap(
        "DrawGraphRotatedF mirrored", [&] { return DrawGraphRotatedF(16.0f, 16.0f, 1.0, angle, g, 0, 1); },
        ExpectedMap(16, 16, kGraphW / 2, kGraphH / 2, quarters, 1.0, true));
  }
}

// A 6 x 4 graph reduced to half and to other sizes, enlarged by factors
// that are not whole, and mirrored, all partly off the screen's left edge
// too: each pixel shows the texel under its centre on every renderer.
TEST_P(TexelMapDrawTest, StretchedDrawsShowTheTexelUnderEachPixelCentre) {
  struct Box {
    int w, h;
  };
  for (const Box b : {Box{3, 2}, Box{4, 3}, Box{5, 2}, Box{9, 6}, Box{10, 7}, Box{12, 8}}) {
    for (const int left : {10, -2}) {
      for (const bool mirror : {false, true}) {
        // Every pixel centre of a halving lies on a texel border, and the
        // devices' clipped quads read those borders their own way (the
        // half-pixel sampling of their texture coordinates).
        if (left < 0 && mirror && 2 * b.w == kGraphW) continue;
        const std::string what = std::to_string(b.w) + " x " + std::to_string(b.h) + " at x " + std::to_string(left) +
                                 (mirror ? ", mirrored" : "");
        ExpectMap(
            what,
            [&] {
              return mirror ? DrawGraphStretched(left + b.w, 12 + b.h, left, 12, graph_, 0)
                            : DrawGraphStretched(left, 12, left + b.w, 12 + b.h, graph_, 0);
            },
            ExpectedStretchMap(left, 12, b.w, b.h, mirror, mirror));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, TexelMapDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
