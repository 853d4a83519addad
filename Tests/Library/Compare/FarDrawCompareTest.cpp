// Turns and quads that reach far past the screen, drawn on the software
// renderer and on both Direct3D record devices: graphs wider than 8,191
// texels turned and stretched hundreds of times, so that a texel spans
// hundreds of pixels and its borders cross the screen slanted, and quads
// whose corners lie tens of thousands of pixels and more off it. Every
// texel carries its own column and row in its colour, so each pixel tells
// which texel it shows; the three pictures must be equal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "RendererCompare.h"

namespace comparetest {
namespace {

// The graphs: one past the software renderer's 32-bit texture positions,
// one past 65,536 texels (several texture pieces on the devices), and a
// small one.
struct FarGraphs {
  int wide = -1;   // 8192 x 4
  int wider = -1;  // 70000 x 2
  int small = -1;  // 16 x 16
};

// Column c, row r as a colour: c * 16 + r + 1 (rows below 16), never the
// background.
std::uint32_t FarTexelColor(int c, int r) { return static_cast<std::uint32_t>(c * 16 + r + 1); }

int MakeCodedGraph(int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = FarTexelColor(x, y);
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), width, height, false);
  return CreateGraphFromBaseImage(&image);
}

struct FarRow {
  const char* name;
  std::function<void(const FarGraphs&)> draw;
};

// Turns whose texel borders cross the screen along lines through a whole
// point (48, 32) with slopes of 1:2 and 2:1: every pixel centre lies a
// fifth of a pixel or more from them, where the devices' float texture
// coordinates (a 2^-24 of the texture's width) move a border by less.
// The borders before the graph column and row the call puts there (its
// middle for a turn about the centre) meet on that point; the neighbouring
// borders lie off the screen. The corners lie millions of pixels off.
constexpr double kHalfSlope = 0.46364760900080611;   // the angle of (2, 1)
constexpr double kDoubleSlope = 1.1071487177940904;  // the angle of (1, 2)
constexpr double kPi = 3.14159265358979323846;

std::vector<FarRow> FarRows() {
  return {
      {"WideTurnedAboutAPoint",
       [](const FarGraphs& g) { DrawGraphRotatedXY(48, 32, 4096, 2, 1251.7, 2000.0, kHalfSlope, g.wide, 0); }},
      {"WideTurnedAboutAPointHalfATurnOn",
       [](const FarGraphs& g) { DrawGraphRotatedXY(48, 32, 4096, 2, 844.8, 2002.5, kHalfSlope + kPi, g.wide, 0); }},
      {"WideTurnedAboutAPointAQuarterOn",
       [](const FarGraphs& g) {
         DrawGraphRotatedXY(48, 32, 2150, 2, 700.0, 1596.9, kDoubleSlope + kPi / 2, g.wide, 0);
       }},
      {"WideTurnedAboutAPointAQuarterBack",
       [](const FarGraphs& g) {
         DrawGraphRotatedXY(48, 32, 6000, 2, 700.0, 1500.0, kDoubleSlope - kPi / 2, g.wide, 0);
       }},
      {"WideTurnedAboutAPointMirrored",
       [](const FarGraphs& g) { DrawGraphRotatedXY(48, 32, 4096, 2, 700.3, 3000.0, kDoubleSlope, g.wide, 0, 1, 0); }},
      {"WideTurned", [](const FarGraphs& g) { DrawGraphRotatedF(48.0f, 32.0f, 900.0, kHalfSlope, g.wide, 0); }},
      {"WiderTurned", [](const FarGraphs& g) { DrawGraphRotatedF(48.0f, 32.0f, 200.0, kDoubleSlope, g.wider, 0); }},
      // The small graph on a parallelogram 35,000 pixels across, a texel
      // (2000, 1000) across and (-1000, 2000) down: its middle on (48, 32).
      {"FarParallelogram",
       [](const FarGraphs& g) {
         DrawGraphOnQuadF(-7952, -23968, 24048, -7968, 8048, 24032, -23952, 8032, g.small, 0);
       }},
      // A trapezoid of corners 14,000 pixels off, each a multiple of 7, so
      // that its grid's corners lie on whole pixels on every renderer.
      {"FarFreeQuad",
       [](const FarGraphs& g) { DrawGraphOnQuadF(-13951, -7000, 14049, -4032, 7049, 14000, -6951, 9016, g.small, 0); }},
      // The same corners crossed: the quad folds over itself, and where
      // its cells overlap the one drawn last shows.
      {"FarSelfCrossingQuad",
       [](const FarGraphs& g) { DrawGraphOnQuadF(-13951, -7000, 14049, 9016, 7049, -4032, -6951, 14000, g.small, 0); }},
      // Folded along its length into cells 8,544 pixels long and a few
      // high (every corner a multiple of 7, so that the grid's corners lie
      // on whole pixels): a texel border runs along a cell's rows nearly
      // level, where a step that misses by a fraction unit a pixel, summed
      // from a corner thousands of pixels away, carries it by pixels.
      {"FoldedQuadOfSlivers",
       [](const FarGraphs& g) { DrawGraphOnQuadF(-29904, 7, 29904, 56, -29904, 49, 29904, 0, g.small, 0); }},
  };
}

class FarDrawCompareTest : public RendererFixture {
 protected:
  static std::vector<Picture> DrawRows(Renderer renderer, const std::vector<FarRow>& rows) {
    std::vector<Picture> pictures;
    if (StartRenderer(renderer)) {
      FarGraphs g;
      g.wide = MakeCodedGraph(8192, 4);
      g.wider = MakeCodedGraph(70000, 2);
      g.small = MakeCodedGraph(16, 16);
      EXPECT_GT(g.wide, 0);
      EXPECT_GT(g.wider, 0);
      EXPECT_GT(g.small, 0);
      for (const FarRow& row : rows) {
        SetBlendModeAndParam(0, 255);
        SelectDrawTarget(DX_SCREEN_BACK);
        SetDrawRegion(0, 0, kWindowW, kWindowH);
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        row.draw(g);
        pictures.push_back(Read(kWhole));
        if (const char* dump = std::getenv("COMPARE_DUMP"); dump != nullptr && std::string(dump) == row.name)
          Print(renderer, kWhole, pictures.back());
      }
    }
    EndGraphics();
    pictures.resize(rows.size());
    return pictures;
  }
};

TEST_F(FarDrawCompareTest, FarTurnsAndQuadsShowTheDevicesTexels) {
  const std::vector<FarRow> rows = FarRows();
  std::vector<std::vector<Picture>> drawn;
  for (Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9})
    drawn.push_back(DrawRows(renderer, rows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_TRUE(WithinArea(kWhole, 0, drawn[0][i], drawn[1][i])) << "record-d3d11 against software";
    EXPECT_TRUE(WithinArea(kWhole, 0, drawn[0][i], drawn[2][i])) << "record-d3d9 against software";
  }
}

}  // namespace
}  // namespace comparetest
