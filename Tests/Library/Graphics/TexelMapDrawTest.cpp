// Graphs turned by right angles, plain, scaled and mirrored, through every
// turned-draw call, and graphs stretched to other sizes, on the software
// renderer and on both Direct3D record devices. Every texel's colour names
// its column and row, so each screen pixel tells which texel it shows. Each
// pixel must show the texel under its centre; the draws here put no pixel
// centre on a texel border except where a stretch meets one exactly, which
// the pixel reads as the texel right of or below its centre. So there is
// one right texel map, and all three renderers must draw it.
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
// mirrored along the axes asked.
std::string ExpectedStretchMap(int left, int top, int w, int h, bool mirrorX, bool mirrorY) {
  std::string map;
  for (int j = 0; j < kArea; ++j) {
    for (int i = 0; i < kArea; ++i) {
      if (i < left || i >= left + w || j < top || j >= top + h) {
        map += ".. ";
        continue;
      }
      // The texture coordinate under the pixel's centre, running from the
      // other side when mirrored. A centre on a texel border shows the
      // texel right of or below it, which a mirrored axis reaches going
      // back along the texture.
      const double u = (mirrorX ? left + w - (i + 0.5) : i + 0.5 - left) * kGraphW / w;
      const double v = (mirrorY ? top + h - (j + 0.5) : j + 0.5 - top) * kGraphH / h;
      const auto texel = [](double t, bool mirrored) {
        return static_cast<int>(mirrored ? std::ceil(t) - 1 : std::floor(t));
      };
      map += static_cast<char>('0' + texel(u, mirrorX));
      map += static_cast<char>('0' + texel(v, mirrorY));
      map += ' ';
    }
    map += '\n';
  }
  return map;
}

// The texel position (u, v) under a screen point.
using ScreenToTexel = std::function<void(double x, double y, double* u, double* v)>;

// Each pixel must show the texel under its centre, by `map`. A pixel whose
// centre lies within a sixteenth of a texel (at the scales here, of a
// pixel) of a texel border or of the graph's edge may show either side, or
// the background: Direct3D 9 moves every corner to a grid of 1/16 pixel,
// Direct3D 11 and the software renderer's quads to one of 1/256, and the
// software walk steps along the texture in units of 2^-18 texel cut toward
// zero. On a slanted edge those grids put a centre this near the edge on
// either side; no placement rule decides between them. Returns the number
// of pixels that differ outside that margin and lists them in `report`.
int CountStrayTexels(const ScreenToTexel& map, std::string* report) {
  int stray = 0;
  for (int j = 0; j < kArea; ++j) {
    for (int i = 0; i < kArea; ++i) {
      double u = 0, v = 0;
      map(i + 0.5, j + 0.5, &u, &v);
      const double nearU = std::fabs(u - std::round(u)), nearV = std::fabs(v - std::round(v));
      if (nearU < 1.0 / 16 || nearV < 1.0 / 16) continue;
      const int column = static_cast<int>(std::floor(u)), row = static_cast<int>(std::floor(v));
      const bool inside = column >= 0 && column < kGraphW && row >= 0 && row < kGraphH;
      const std::uint32_t want = inside ? TexelColor(column, row) : 0;
      const std::uint32_t got = static_cast<std::uint32_t>(GetDrawTargetPixel(i, j)) & 0xFFFFFF;
      if (got != want) {
        ++stray;
        *report += "(" + std::to_string(i) + "," + std::to_string(j) + ") ";
      }
    }
  }
  return stray;
}

// A graph turned by any angle and scaled, its centre (cx, cy) on the
// screen point (x, y), mirrored left to right first when `mirror` is set.
ScreenToTexel Turned(double x, double y, double cx, double cy, double angle, double scale, bool mirror) {
  const double c = std::cos(angle), s = std::sin(angle);
  return [=](double px, double py, double* u, double* v) {
    const double dx = px - x, dy = py - y;
    *u = (dx * c + dy * s) / scale + cx;
    *v = (-dx * s + dy * c) / scale + cy;
    if (mirror) *u = kGraphW - *u;
  };
}

// A graph on the parallelogram whose top-left corner is (x0, y0), whose
// top side runs (ax, ay) and whose left side runs (bx, by).
ScreenToTexel OnParallelogram(double x0, double y0, double ax, double ay, double bx, double by) {
  const double det = ax * by - ay * bx;
  return [=](double px, double py, double* u, double* v) {
    const double dx = px - x0, dy = py - y0;
    *u = (dx * by - dy * bx) / det * kGraphW;
    *v = (ax * dy - ay * dx) / det * kGraphH;
  };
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

// Quads drawn as two triangles on software, and the mirrored turn that is
// drawn as one, added onto the black screen: every pixel is blended once,
// so the map is the copy's, with no texel doubled along the diagonal the
// two triangles share.
TEST_P(TexelMapDrawTest, QuadsAndMirroredTurnsBlendEachPixelOnce) {
  const int g = graph_;
  auto added = [&](const std::function<int()>& draw) {
    return [&, draw] {
      if (SetBlendModeAndParam(2, 255) != 0) return -1;
      const int result = draw();
      return SetBlendModeAndParam(0, 255) != 0 ? -1 : result;
    };
  };
  ExpectMap("a quad at the graph's size", added([&] { return DrawGraphOnQuadF(13, 14, 19, 14, 19, 18, 13, 18, g, 0); }),
            ExpectedStretchMap(13, 14, kGraphW, kGraphH, false, false));
  ExpectMap("a quad at twice the size", added([&] { return DrawGraphOnQuadF(4, 6, 16, 6, 16, 14, 4, 14, g, 0); }),
            ExpectedStretchMap(4, 6, 2 * kGraphW, 2 * kGraphH, false, false));
  for (int quarters = 0; quarters <= 3; ++quarters) {
    SCOPED_TRACE("quarter turns " + std::to_string(quarters));
    ExpectMap("DrawGraphRotatedF mirrored",
              added([&] { return DrawGraphRotatedF(16.0f, 16.0f, 1.0, quarters * kPi / 2, g, 0, 1); }),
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

// Turns by angles that are not right angles, and scales that are not
// whole, at whole and fractional positions: a position with a fraction on
// either axis puts the graph's centre on the centre of the pixel it falls
// in, and every pixel away from a texel border shows the texel under its
// centre.
TEST_P(TexelMapDrawTest, TurnsAtAnyAngleShowTheTexelUnderEachPixelCentre) {
  struct Case {
    float x, y;
    double scale, angle;
  };
  const Case cases[] = {
      {16.5f, 16.0f, 1.0, 2.0}, {16.5f, 16.25f, 2.7, 0.0}, {16.75f, 16.5f, 1.0, 0.5},
      {16.0f, 16.5f, 2.0, -1.0}, {16.25f, 16.0f, 1.5, 3.5}, {16.0f, 16.0f, 1.0, 2.0}, {16.0f, 16.0f, 1.3, 0.3},
  };
  for (const Case& k : cases) {
    for (const int form : {0, 1, 2}) {
      const bool fast = form == 1, mirror = form == 2;
      const std::string what = std::string(fast ? "DrawGraphRotatedFastF" : "DrawGraphRotatedF") +
                               (mirror ? " mirrored" : "") + " at (" + std::to_string(k.x) + ", " +
                               std::to_string(k.y) + "), scale " + std::to_string(k.scale) + ", angle " +
                               std::to_string(k.angle);
      ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
      ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
      ASSERT_EQ(fast ? DrawGraphRotatedFastF(k.x, k.y, static_cast<float>(k.scale), static_cast<float>(k.angle),
                                             graph_, 0)
                     : DrawGraphRotatedF(k.x, k.y, k.scale, k.angle, graph_, 0, mirror ? 1 : 0),
                0)
          << what;
      std::string report;
      const bool whole = k.x == std::floor(k.x) && k.y == std::floor(k.y);
      const double centre = whole ? 0.0 : 0.5;
      EXPECT_EQ(CountStrayTexels(Turned(std::floor(k.x) + centre, std::floor(k.y) + centre, kGraphW / 2.0,
                                        kGraphH / 2.0, k.angle, k.scale, mirror),
                                 &report),
                0)
          << what << ": " << report;
    }
  }
}

// Quads whose corners lie inside pixels, axis-aligned, sheared and turned:
// each pixel away from a texel border shows the texel the corners map to
// its centre.
TEST_P(TexelMapDrawTest, QuadsOnFractionalCornersShowTheTexelUnderEachPixelCentre) {
  struct Case {
    double x0, y0, ax, ay, bx, by;
  };
  const Case cases[] = {
      {4.3, 5.7, 15.4, 0, 0, 9.2}, {6.5, 3.25, 13.0, 0, 0, 10.5}, {3.6, 4.2, 17.1, 3.3, -2.4, 12.8},
      {20.4, 2.6, 6.3, 17.9, -15.2, 5.1},
  };
  for (const Case& k : cases) {
    const float x0 = static_cast<float>(k.x0), y0 = static_cast<float>(k.y0);
    const float ax = static_cast<float>(k.ax), ay = static_cast<float>(k.ay);
    const float bx = static_cast<float>(k.bx), by = static_cast<float>(k.by);
    const std::string what = "quad at (" + std::to_string(k.x0) + ", " + std::to_string(k.y0) + ") sides (" +
                             std::to_string(k.ax) + ", " + std::to_string(k.ay) + ") (" + std::to_string(k.bx) + ", " +
                             std::to_string(k.by) + ")";
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    ASSERT_EQ(DrawGraphOnQuadF(x0, y0, x0 + ax, y0 + ay, x0 + ax + bx, y0 + ay + by, x0 + bx, y0 + by, graph_, 0), 0)
        << what;
    std::string report;
    EXPECT_EQ(CountStrayTexels(OnParallelogram(k.x0, k.y0, k.ax, k.ay, k.bx, k.by), &report), 0)
        << what << ": " << report;
  }
}

// Turned tiles: each pixel of the rectangle away from a texel border shows
// the texel under its centre on the grid the tiles are laid out on, with
// no hole where two tiles meet.
TEST_P(TexelMapDrawTest, TurnedTilesShowTheTexelUnderEachPixelCentre) {
  struct Case {
    int scrollX, scrollY;
    double scale, angle;
  };
  for (const Case& k : {Case{1, 2, 1.3, 0.4}, Case{-3, 0, 1.0, 2.2}, Case{0, 5, 2.0, -0.9}}) {
    const standin::RECT rect{2, 3, 30, 29};
    TileGrid grid{};
    ASSERT_TRUE(Graphics_LayOutTileGrid(rect, k.scrollX, k.scrollY, k.scale, k.angle, kGraphW, kGraphH, &grid));
    const std::string what = "tiles scrolled (" + std::to_string(k.scrollX) + ", " + std::to_string(k.scrollY) +
                             "), scale " + std::to_string(k.scale) + ", angle " + std::to_string(k.angle);
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
    ASSERT_EQ(DrawGraphTiled(rect.left, rect.top, rect.right, rect.bottom, k.scrollX, k.scrollY, k.scale, k.angle,
                             graph_, 0),
              0)
        << what;
    const double det = static_cast<double>(grid.columnX) * grid.rowY - static_cast<double>(grid.columnY) * grid.rowX;
    std::string report;
    const int stray = CountStrayTexels(
        [&](double px, double py, double* u, double* v) {
          if (px < rect.left || px >= rect.right || py < rect.top || py >= rect.bottom) {
            *u = *v = -0.5;  // outside the rectangle: the background
            return;
          }
          const double dx = px - grid.startX, dy = py - grid.startY;
          const double a = (dx * grid.rowY - dy * grid.rowX) / det, b = (grid.columnX * dy - grid.columnY * dx) / det;
          *u = (a - std::floor(a)) * kGraphW;
          *v = (b - std::floor(b)) * kGraphH;
        },
        &report);
    EXPECT_EQ(stray, 0) << what << ": " << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, TexelMapDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
