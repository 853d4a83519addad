// Filters whose source or destination is a drawable graph, on the software
// renderer and on both Direct3D record devices, each started the way the
// program starts it. Every combination a renderer can make filters, and
// the pixels read back through the draw target are the filter's, the same
// on every renderer. The software renderer makes no drawable graph with an
// alpha channel (none of its writers draws into one), so a filter call
// handed that refused graph fails there; the devices make and filter it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsSystem.h"
#include "Library/Window/EachRendererFixture.h"
#include "RendererGraphs.h"

namespace {

using namespace GameLib;

constexpr int kW = 4;
constexpr int kH = 2;

// Opaque colours, no two alike, with every channel away from 0 and 255.
std::uint32_t SourceColor(int x, int y) {
  return static_cast<std::uint32_t>((0x20 + x * 0x30) << 16 | (0x18 + y * 0x50) << 8 | (0x70 + x * 0x11 + y * 0x09));
}

using filtergraphs::LoadedGraph;
using filtergraphs::ReadDrawable;

enum class Kind { Loaded, Drawable, DrawableAlpha };
const char* KindName(Kind k) {
  return k == Kind::Loaded ? "loaded" : k == Kind::Drawable ? "drawable" : "drawable with alpha";
}

class DrawableFilterTest : public windowtest::EachRendererFixture {
 protected:
  // A graph of the kind holding SourceColor, opaque.
  static int MakeSource(Kind kind) {
    if (kind == Kind::Loaded) return LoadedGraph(kW, kH, [](int x, int y) { return 0xFF000000u | SourceColor(x, y); });
    const int graph = CreateDrawableGraph(kW, kH, kind == Kind::DrawableAlpha ? 1 : 0);
    if (graph < 0) return graph;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t c = SourceColor(x, y);
        EXPECT_EQ(FillGraphRect(graph, x, y, 1, 1, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                                static_cast<int>(c & 0xFF), 255),
                  0);
      }
    }
    return graph;
  }

  static std::vector<std::uint32_t> Inverted() {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) pixels.push_back(0xFF000000u | (~SourceColor(x, y) & 0xFFFFFF));
    return pixels;
  }
};

TEST_P(DrawableFilterTest, InvertIntoAndInsideDrawableGraphsOfEitherKind) {
  const bool software = OnSoftware();
  const int refused = CreateDrawableGraph(kW, kH, 1);
  EXPECT_EQ(refused < 0, software);
  if (software) {
    // The refused handle fails each filter call, into it, out of it and in
    // place, and the plain drawable graph beside it keeps its pixels.
    const int plain = MakeSource(Kind::Drawable);
    ASSERT_GE(plain, 0);
    const std::vector<std::uint32_t> before = ReadDrawable(plain, kW, kH);
    EXPECT_EQ(ApplyGraphFilterBlt(refused, plain, static_cast<int>(GraphFilterType::Invert)), -1);
    EXPECT_EQ(ApplyGraphFilterBlt(plain, refused, static_cast<int>(GraphFilterType::Invert)), -1);
    EXPECT_EQ(ApplyGraphFilter(refused, static_cast<int>(GraphFilterType::Invert)), -1);
    EXPECT_EQ(ReadDrawable(plain, kW, kH), before);
    ASSERT_EQ(DeleteGraphHandle(plain), 0);
  } else {
    ASSERT_EQ(DeleteGraphHandle(refused), 0);
  }
  for (const Kind from : {Kind::Loaded, Kind::Drawable, Kind::DrawableAlpha}) {
    for (const Kind to : {Kind::Drawable, Kind::DrawableAlpha}) {
      if (software && (from == Kind::DrawableAlpha || to == Kind::DrawableAlpha)) continue;
      SCOPED_TRACE(std::string(KindName(from)) + " into " + KindName(to));
      const int source = MakeSource(from);
      ASSERT_GE(source, 0);
      const int dest = CreateDrawableGraph(kW, kH, to == Kind::DrawableAlpha ? 1 : 0);
      ASSERT_GE(dest, 0);
      EXPECT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::Invert)), 0);
      EXPECT_EQ(ReadDrawable(dest, kW, kH), Inverted());
      ASSERT_EQ(DeleteGraphHandle(source), 0);
      ASSERT_EQ(DeleteGraphHandle(dest), 0);
    }
  }
  for (const Kind kind : {Kind::Drawable, Kind::DrawableAlpha}) {
    if (software && kind == Kind::DrawableAlpha) continue;
    SCOPED_TRACE(std::string("in place, ") + KindName(kind));
    const int graph = MakeSource(kind);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Invert)), 0);
    EXPECT_EQ(ReadDrawable(graph, kW, kH), Inverted());
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

// The box down-scale leaves out the columns and rows past the last whole
// block: a 10 x 10 rectangle by 4 averages the blocks at 0 and 4 of each
// row and column (red 0, 16, 32, 48 give 24), not the rectangle spread over
// two blocks.
TEST_P(DrawableFilterTest, DownScaleTakesWholeBlocksOnly) {
  const int source = LoadedGraph(16, 16, [](int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x * 16 << 16 | y * 16 << 8);
  });
  const int dest = CreateDrawableGraph(4, 4, 0);
  ASSERT_GE(source, 0);
  ASSERT_GE(dest, 0);
  ASSERT_EQ(FillGraphColor(dest, 1, 2, 3, 255), 0);
  ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 10, 10, 0, 0, static_cast<int>(GraphFilterType::DownScale), 4),
            0);
  const std::vector<std::uint32_t> pixels = ReadDrawable(dest, 4, 4);
  const std::uint32_t kUntouched = 0xFF010203u;
  EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFF181800u, 0xFF581800u, kUntouched, kUntouched,  //
                                                0xFF185800u, 0xFF585800u, kUntouched, kUntouched,  //
                                                kUntouched, kUntouched, kUntouched, kUntouched,    //
                                                kUntouched, kUntouched, kUntouched, kUntouched}));
}

// In place, the reduced image stands in the top-left corner and the rest
// of the rectangle is cleared.
TEST_P(DrawableFilterTest, DownScaleInPlaceClearsTheRestOfTheRectangle) {
  const int graph = CreateDrawableGraph(16, 8, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(FillGraphColor(graph, 200, 100, 50, 255), 0);
  ASSERT_EQ(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::DownScale), 2), 0);
  const std::vector<std::uint32_t> pixels = ReadDrawable(graph, 16, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 16 + x)] & 0xFFFFFF, x < 8 && y < 4 ? 0xC86432u : 0u)
          << x << "," << y;
    }
  }
}

// A gradient map whose gradient graph is not 256 wide: grey level g (at
// most 254) takes column g x width / 256 of the gradient, or that of
// 255 - g reversed, on every renderer. Each column's red byte names it.
TEST_P(DrawableFilterTest, GradientMapsOfAnyWidthPickTheColumnOfEachLevel) {
  const int source = LoadedGraph(256, 1, [](int x, int) { return 0xFF000000u | static_cast<std::uint32_t>(x) * 0x010101u; });
  ASSERT_GE(source, 0);
  for (const int width : {3, 100, 200, 255, 257, 300}) {
    const int gradient =
        LoadedGraph(width, 1, [](int x, int) { return 0xFF000000u | static_cast<std::uint32_t>(x % 256) << 16 | 0x80u; });
    ASSERT_GE(gradient, 0);
    for (const int reverse : {0, 1}) {
      const int dest = CreateDrawableGraph(256, 1, 0);
      ASSERT_GE(dest, 0);
      ASSERT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::GradientMap), gradient, reverse), 0);
      const std::vector<std::uint32_t> pixels = ReadDrawable(dest, 256, 1);
      std::string wrong;
      for (int g = 0; g < 256; ++g) {
        const int level = std::min(g, 254);
        const int column = ((reverse != 0 ? 255 - level : level) * width) >> 8;
        const int got = static_cast<int>(pixels[g] >> 16 & 0xFF);
        if (got != column % 256) wrong += std::to_string(g) + ":" + std::to_string(got) + "/" + std::to_string(column) + " ";
      }
      EXPECT_EQ(wrong, "") << "width " << width << (reverse != 0 ? ", reversed" : "");
      DeleteGraphHandle(dest);
    }
    DeleteGraphHandle(gradient);
  }
}

// The bright clip without a fill keeps the destination's pixel where it
// clips, also in a loaded graph, which a device filters through a work
// texture: clipping below 128, black keeps the destination's colour and
// white is copied.
TEST_P(DrawableFilterTest, BrightClipWithoutFillKeepsTheDestinationsPixels) {
  const int source = LoadedGraph(2, 1, [](int x, int) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
  const int dest = LoadedGraph(2, 1, [](int, int) { return 0xFF112233u; });
  ASSERT_GE(source, 0);
  ASSERT_GE(dest, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(source, dest, static_cast<int>(GraphFilterType::BrightClip), 2, 128, 0, 0, 0), 0);
  const int shown = CreateDrawableGraph(2, 1, 0);
  ASSERT_GE(shown, 0);
  ASSERT_EQ(SelectDrawTarget(shown), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, dest, 0), 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  const std::vector<std::uint32_t> pixels = ReadDrawable(shown, 2, 1);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(pixels[1] & 0xFFFFFF, 0xFFFFFFu);
}

// Every filter kind with a CPU body, from a loaded graph into a drawable
// graph without alpha, on all three renderers: each gives the same bytes
// everywhere (the devices work in the software renderer's integer steps).
// Every kind's distance is printed.
class FilterKindsAcrossRenderersTest : public windowtest::WindowFixture {};

TEST_F(FilterKindsAcrossRenderersTest, EachKindFiltersAlikeOnEveryRenderer) {
  using F = GraphFilterType;
  struct Case {
    const char* name;
    std::function<int(int source, int dest, int gradient)> apply;
  };
  const auto kind = [](F f) { return static_cast<int>(f); };
  const std::vector<Case> cases = {
      {"Mono", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Mono), 40, -30); }},
      {"Gauss", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Gauss), 8, 100); }},
      {"BrightClip",
       [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::BrightClip), 2, 128, 1, 0x102030, 255); }},
      {"BrightnessScale",
       [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::BrightnessScale), 30, 200); }},
      {"Hsb", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Hsb), 0, 40, 30, -20); }},
      {"Invert", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Invert)); }},
      {"Level", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Level), 20, 230, 150, 10, 240); }},
      {"TwoColor",
       [&](int s, int d, int) {
         return ApplyGraphFilterBlt(s, d, kind(F::TwoColor), 100, 0x203040, 255, 0xE0D0C0, 255);
       }},
      {"GradientMap", [&](int s, int d, int g) { return ApplyGraphFilterBlt(s, d, kind(F::GradientMap), g, 0); }},
      {"Replacement",
       [&](int s, int d, int) {
         return ApplyGraphFilterBlt(s, d, kind(F::Replacement), 0x20, 0x18, 0x70, 255, 1, 2, 3, 255);
       }},
      {"PremultipliedAlpha", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::PremultipliedAlpha)); }},
      {"InterpolatedAlpha", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::InterpolatedAlpha)); }},
      {"BrightClip_PMA",
       [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::BrightClip_PMA), 5, 100, 1, 0x405060, 200); }},
      {"BrightnessScale_PMA",
       [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::BrightnessScale_PMA), 30, 200); }},
      {"Hsb_PMA", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Hsb_PMA), 1, 200, 0, 0); }},
      {"Invert_PMA", [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Invert_PMA)); }},
      {"Level_PMA",
       [&](int s, int d, int) { return ApplyGraphFilterBlt(s, d, kind(F::Level_PMA), 20, 230, 80, 0, 255); }},
      {"TwoColor_PMA",
       [&](int s, int d, int) {
         return ApplyGraphFilterBlt(s, d, kind(F::TwoColor_PMA), 100, 0x203040, 128, 0xE0D0C0, 255);
       }},
      {"GradientMap_PMA",
       [&](int s, int d, int g) { return ApplyGraphFilterBlt(s, d, kind(F::GradientMap_PMA), g, 1); }},
      {"Replacement_PMA",
       [&](int s, int d, int) {
         return ApplyGraphFilterBlt(s, d, kind(F::Replacement_PMA), 0x20, 0x18, 0x70, 255, 9, 8, 7, 255);
       }},
  };
  constexpr int kSide = 8;
  // Per renderer, per case: the result and the destination's pixels.
  std::vector<std::vector<std::vector<std::uint32_t>>> pictures;
  std::vector<std::vector<int>> results;
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    SCOPED_TRACE(renderer.name);
    ResetAll();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(renderer.device));
    const int source = LoadedGraph(kSide, kSide, [](int x, int y) {
      return 0xFF000000u | static_cast<std::uint32_t>((x * 32 + 16) << 16 | (y * 32 + 8) << 8 | ((x + y) * 16 + 4));
    });
    const int gradient = LoadedGraph(256, 1, [](int x, int) {
      return 0xFF000000u | static_cast<std::uint32_t>(x << 16 | (255 - x) << 8 | (x / 2));
    });
    ASSERT_GE(source, 0);
    ASSERT_GE(gradient, 0);
    std::vector<std::vector<std::uint32_t>> mine;
    std::vector<int> codes;
    for (const Case& c : cases) {
      const int dest = CreateDrawableGraph(kSide, kSide, 0);
      ASSERT_GE(dest, 0);
      codes.push_back(c.apply(source, dest, gradient));
      std::vector<std::uint32_t> pixels = ReadDrawable(dest, kSide, kSide);
      for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
      mine.push_back(pixels);
      ASSERT_EQ(DeleteGraphHandle(dest), 0);
    }
    EndGraphics();
    pictures.push_back(mine);
    results.push_back(codes);
  }
  const auto farthest = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int shift = 0; shift < 24; shift += 8)
        worst =
            std::max(worst, std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)));
    return worst;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[0][i], 0);
    EXPECT_EQ(results[1][i], 0);
    EXPECT_EQ(results[2][i], 0);
    const int d3d11 = farthest(pictures[0][i], pictures[1][i]);
    const int d3d9 = farthest(pictures[0][i], pictures[2][i]);
    std::printf("filter %-20s software against record-d3d11 %3d, record-d3d9 %3d\n", cases[i].name, d3d11, d3d9);
    EXPECT_EQ(d3d11, 0);
    EXPECT_EQ(d3d9, 0);
  }
}

// Gaussian blurs whose neighbourhood reaches past what the pass reads: an
// image smaller than its texture, a sub-graph, a rectangle of a graph
// (moved, in place, at the graph's far corner) and a small source written
// far into a larger destination. Each blurs its own rectangle with the
// edges continued, the same on every renderer and whatever an earlier
// blur left in the devices' work textures.
TEST_F(FilterKindsAcrossRenderersTest, GaussOverPartsOfGraphsAlikeOnEveryRenderer) {
  const int gauss = static_cast<int>(GraphFilterType::Gauss);
  const auto color = [](int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>((x * 2 + 20) << 16 | (y * 4 + 10) << 8 | ((x * 37 + y * 11) & 0xFF));
  };
  // A drawable copy of a loaded graph, so that it can be filtered in place.
  const auto drawable = [&](int w, int h) {
    const int loaded = LoadedGraph(w, h, color);
    const int graph = CreateDrawableGraph(w, h, 0);
    EXPECT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, loaded, 0), 0);
    EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    return graph;
  };
  struct Case {
    const char* name;
    int width, height;          // of the graph read back
    std::function<int()> run;   // filters and gives the graph to read
  };
  const std::vector<Case> cases = {
      {"image smaller than its texture", 12, 6,
       [&] {
         const int dest = CreateDrawableGraph(12, 6, 0);
         EXPECT_EQ(ApplyGraphFilterBlt(LoadedGraph(12, 6, color), dest, gauss, 8, 250), 0);
         return dest;
       }},
      {"sub-graph", 50, 30,
       [&] {
         const int dest = CreateDrawableGraph(50, 30, 0);
         EXPECT_EQ(ApplyGraphFilterBlt(CreateSubGraph(10, 10, 50, 30, LoadedGraph(100, 60, color)), dest, gauss, 8, 200), 0);
         return dest;
       }},
      {"rectangle into another graph", 100, 60,
       [&] {
         const int dest = drawable(100, 60);
         EXPECT_EQ(ApplyGraphFilterRectBlt(LoadedGraph(100, 60, color), dest, 5, 5, 45, 35, 50, 20, gauss, 8, 200), 0);
         return dest;
       }},
      {"rectangle moved in place", 100, 60,
       [&] {
         const int graph = drawable(100, 60);
         EXPECT_EQ(ApplyGraphFilterRectBlt(graph, graph, 5, 5, 45, 35, 50, 20, gauss, 16, 300), 0);
         return graph;
       }},
      {"rectangle at the far corner", 100, 60,
       [&] {
         const int dest = drawable(100, 60);
         EXPECT_EQ(ApplyGraphFilterRectBlt(LoadedGraph(100, 60, color), dest, 60, 30, 100, 60, 10, 10, gauss, 32, 300), 0);
         return dest;
       }},
      {"small source far into a large destination", 200, 120,
       [&] {
         const int dest = CreateDrawableGraph(200, 120, 0);
         EXPECT_EQ(ApplyGraphFilterRectBlt(LoadedGraph(40, 30, color), dest, 0, 0, 40, 30, 150, 80, gauss, 16, 300), 0);
         return dest;
       }},
  };
  std::vector<std::vector<std::vector<std::uint32_t>>> pictures;
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    SCOPED_TRACE(renderer.name);
    ResetAll();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(renderer.device));
    // Something else in the work textures first.
    const int other = LoadedGraph(128, 64, [](int x, int y) { return 0xFF000000u | ((x * 77 + y * 5) & 0xFF) * 0x10101u; });
    ASSERT_EQ(ApplyGraphFilter(other, gauss, 8, 200), 0);
    std::vector<std::vector<std::uint32_t>> mine;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::uint32_t> pixels = ReadDrawable(c.run(), c.width, c.height);
      for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
      mine.push_back(pixels);
    }
    pictures.push_back(mine);
    EndGraphics();
  }
  for (std::size_t r = 1; r < pictures.size(); ++r) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      int differing = 0;
      for (std::size_t p = 0; p < pictures[0][i].size(); ++p) differing += pictures[r][i][p] != pictures[0][i][p];
      EXPECT_EQ(differing, 0) << windowtest::kEveryRenderer[r].name << ": " << cases[i].name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, DrawableFilterTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
