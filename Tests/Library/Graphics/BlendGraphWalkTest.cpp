// Draws through a blend graph of every kind on the software renderer, with
// the vector loops off (a pixel at a time) and at each vector width the
// machine has: every pixel must come out the same. Each case draws graphs
// of random texels (an alpha channel with 0 and 255 common, black texels
// that a key may take, an opaque graph drawn without transparency) over a
// random background, placed whole, mirrored, cut from a sheet and
// stretched to their own size mirrored, partly off the screen, through
// random blend graphs of the graph's size and larger, in modes the
// kernels draw and modes of the blend table, with and without a tint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxMemImg.h"
#include "DxMemImgBltVector.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"
#include "Support/VectorWidths.h"

namespace blendgraphwalk {

using namespace GameLib;

constexpr int kArea = 80;

// A graph of w x h with random texels: a fifth of the alphas 0, a fifth
// 255, and a tenth of the texels black.
int RandomGraph(std::mt19937& rng, int w, int h, bool alpha) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (std::uint32_t& p : pixels) {
    const std::uint32_t pick = rng() % 10;
    std::uint32_t a = rng() & 0xFF;
    if (pick < 2) a = 0;
    if (pick >= 8) a = 0xFF;
    p = rng() % 10 == 0 ? a << 24 : (a << 24 | (rng() & 0xFFFFFF));
  }
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, alpha);
  return CreateGraphFromBaseImage(&image);
}

// A graph of w x h whose rows run in stretches of 1-24 texels alike in
// kind: clear (alpha 0), opaque (alpha 255, or white without alpha),
// black (which a key takes), or random. A blend graph so made holds runs
// of level 0, of level 255 and of random levels, so that whole groups of
// a vector's pixels weigh by 0 or by 1.
int RunGraph(std::mt19937& rng, int w, int h, bool alpha) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w;) {
      const std::uint32_t kind = rng() % 4;
      for (int end = std::min(w, x + 1 + static_cast<int>(rng() % 24)); x < end; ++x) {
        const std::uint32_t colour = rng() & 0xFFFFFF;
        pixels[static_cast<std::size_t>(y) * w + x] = kind == 0   ? (alpha ? colour : 0u)
                                                      : kind == 1 ? (alpha ? 0xFF000000u | colour : 0xFFFFFFu)
                                                      : kind == 2 ? 0xFF000000u
                                                                  : (rng() & 0xFFu) << 24 | colour;
      }
    }
  }
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, alpha);
  return CreateGraphFromBaseImage(&image);
}

// A graph of w x h whose texel at (x, y) is texel(x, y).
template <class Texel>
int PatternGraph(int w, int h, bool alpha, Texel texel) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y) * w + x] = texel(x, y);
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, alpha);
  return CreateGraphFromBaseImage(&image);
}

// The screen's pixels over the area (`side` x `side` from the top left).
std::vector<std::uint32_t> ReadArea(int side = kArea) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
  BASEIMAGE image = windowtest::ImageOver(pixels.data(), side, side, false);
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, side, side, &image, 0, 0), 0);
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// Draws `background` at the top left with no blend graph, blend or tint,
// then sets the blend graph, its kind and parameters, the blend mode and
// the tint (white when not `tinted`) for the draw under test.
void PrepareDraw(int background, int blend, int type, int first, int second, int mode, int param, bool tinted,
                 int red, int green) {
  const int none[2] = {0, 0};
  EXPECT_EQ(SetBlendGraphParameters(-1, 1, none), 0);
  EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
  EXPECT_EQ(SetDrawTintRGB(255, 255, 255), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, background, 0), 0);
  const int params[2] = {first, second};
  EXPECT_EQ(SetBlendGraphParameters(blend, type, params), 0);
  EXPECT_EQ(SetBlendModeAndParam(mode, param), 0);
  if (tinted) EXPECT_EQ(SetDrawTintRGB(red, green, 255), 0);
}

// A blend graph kind and its two parameters (a cross-fade's ratio, a
// border fade's border and range; a range of 0 or 1 is a step).
struct Kind {
  const char* name;
  int type, first, second;
};
constexpr Kind kKinds[] = {
    {"border fade", 1, 128, 64},
    {"wide border fade", 1, 40, 200},
    {"border fade from 0", 1, 0, 255},
    {"near-full border fade", 1, 250, 30},
    {"step", 1, 100, 1},
    {"step at 0", 1, 0, 0},
    {"cross-fade", 0, 90, 0},
    {"cross-fade at 255", 0, 255, 0},
    {"alpha graph", 2, 0, 0},
};

// A blend mode and its parameter, with or without a tint.
struct Mode {
  int mode, param;
  bool tint;
};
constexpr Mode kModes[] = {{0, 255, false}, {1, 160, true},   {2, 200, false},
                           {9, 255, false}, {12, 128, false}, {20, 255, true}};

struct Draw {
  const char* name;
  int (*call)(int graph, int x, int y);
};
constexpr Draw kDraws[] = {
    {"placed", [](int g, int x, int y) { return DrawGraphAt(x, y, g, 1); }},
    {"opaque placed", [](int g, int x, int y) { return DrawGraphAt(x, y, g, 0); }},
    {"mirrored", [](int g, int x, int y) { return DrawGraphFlipped(x, y, g, 1, 1, 0); }},
    {"cut", [](int g, int x, int y) { return DrawGraphRect(x, y, 3, 2, 29, 17, g, 1); }},
    {"stretched mirrored", [](int g, int x, int y) { return DrawGraphStretched(x + 37, y, x, y + 21, g, 1); }},
};

class BlendGraphWalkTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(nullptr));
  }
  void TearDown() override {
    MemImg_SetVectorLoops(true);
    MemImg_SetVectorWidthLimit(0);
    EndGraphics();
    WindowFixture::TearDown();
  }

  // A blend graph of w x h loaded as such from a grey file `name`, one
  // level a texel: runs of level 0, of 255 and of random levels.
  int LevelGraph(std::mt19937& rng, int w, int h, const char* name) {
    testsupport::PngSpec levels;
    levels.width = static_cast<std::uint32_t>(w);
    levels.height = static_cast<std::uint32_t>(h);
    for (int y = 0; y < h; ++y) {
      testsupport::Bytes row;
      for (int x = 0; x < w;) {
        const std::uint32_t kind = rng() % 3;
        for (int end = std::min(w, x + 1 + static_cast<int>(rng() % 12)); x < end; ++x)
          row.push_back(static_cast<std::uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : rng() & 0xFF));
      }
      levels.rows.push_back(row);
    }
    const testsupport::Bytes png = testsupport::BuildPng(levels);
    folder_.WriteFile(name, std::string(png.begin(), png.end()));
    return LoadBlendGraphFromFile(standin::core::WideToUtf8(folder_.WindowsPath(name)).c_str());
  }

  testsupport::GameFolderFixture folder_;
};

// Draws by `drawn()` (which returns the area's pixels) with the vector
// loops off and at each width, and calls `report(bits, pixel, vector
// pixel, scalar pixel)` with the first pixel at which a width differs.
template <class Drawn, class Report>
void CompareWidths(Drawn drawn, Report report) {
  MemImg_SetVectorLoops(false);
  const std::vector<std::uint32_t> scalar = drawn();
  MemImg_SetVectorLoops(true);
  testsupport::ForEachVectorWidth([&](int bits) {
    const std::vector<std::uint32_t> vector = drawn();
    for (std::size_t i = 0; i < scalar.size(); ++i) {
      if (vector[i] == scalar[i]) continue;
      report(bits, static_cast<int>(i), vector[i], scalar[i]);
      return;
    }
  });
}

// Draws each kind, mode and draw of graphs picked from `graphs` through
// blend graphs picked from `blendGraphs` over `background`, the vector
// loops off and at each width, and reports the first pixel that differs.
void CompareWalks(std::mt19937& rng, int background, const int (&graphs)[2], const int (&blendGraphs)[2]) {
  int differences = 0;
  for (const Kind& kind : kKinds) {
    for (const Mode& mode : kModes) {
      for (const Draw& draw : kDraws) {
        const int graph = graphs[rng() % 2];
        const int blend = blendGraphs[rng() % 2];
        const int x = static_cast<int>(rng() % (kArea - 20)) - 12, y = static_cast<int>(rng() % (kArea - 10)) - 6;
        const auto drawn = [&] {
          PrepareDraw(background, blend, kind.type, kind.first, kind.second, mode.mode, mode.param, mode.tint, 200, 90);
          EXPECT_EQ(draw.call(graph, x, y), 0) << kind.name << ", mode " << mode.mode << ", " << draw.name;
          return ReadArea();
        };
        CompareWidths(drawn, [&](int bits, int i, std::uint32_t vector, std::uint32_t scalar) {
          if (differences++ >= 8) return;
          ADD_FAILURE() << kind.name << ", mode " << mode.mode << " at " << mode.param << (mode.tint ? " tinted" : "")
                        << ", " << draw.name << " at (" << x << ", " << y << "), " << bits << " bits: pixel ("
                        << i % kArea << ", " << i / kArea << ") " << std::hex << vector << " against " << scalar;
        });
      }
    }
  }
  const int none[2] = {0, 0};
  SetBlendGraphParameters(-1, 1, none);
  SetBlendModeAndParam(0, 255);
  SetDrawTintRGB(255, 255, 255);
}

TEST_F(BlendGraphWalkTest, EveryVectorWidthDrawsThePixelsOfTheScalarWalk) {
  std::mt19937 rng(191);
  const int background = RandomGraph(rng, kArea, kArea, false);
  const int graphs[] = {RandomGraph(rng, 37, 21, true), RandomGraph(rng, 37, 21, false)};
  // Blend graphs of the graphs' size and larger (a smaller one refuses
  // the draw).
  const int blendGraphs[] = {RandomGraph(rng, 37, 21, false), RandomGraph(rng, 45, 30, false)};
  ASSERT_GT(background, 0);
  CompareWalks(rng, background, graphs, blendGraphs);
  // Blend graphs with an alpha channel of their own, which the alpha graph
  // weighs each texel's alpha by (and the cross-fade mixes toward).
  const int alphaBlendGraphs[] = {RandomGraph(rng, 37, 21, true), RandomGraph(rng, 45, 30, true)};
  CompareWalks(rng, background, graphs, alphaBlendGraphs);
}

// Blend graphs loaded as such, one level a texel, which the walks widen to
// a texel of that level in every channel and the alpha.
TEST_F(BlendGraphWalkTest, BlendGraphsOfLevelsDrawAsTheScalarWalk) {
  std::mt19937 rng(1913);
  const int background = RandomGraph(rng, kArea, kArea, false);
  const int graphs[] = {RandomGraph(rng, 37, 21, true), RandomGraph(rng, 37, 21, false)};
  const int blendGraphs[] = {LevelGraph(rng, 37, 21, "small.png"), LevelGraph(rng, 45, 30, "large.png")};
  ASSERT_GT(background, 0);
  ASSERT_GT(blendGraphs[0], 0);
  ASSERT_GT(blendGraphs[1], 0);
  CompareWalks(rng, background, graphs, blendGraphs);
}

// A fade whose factors follow no ramp (the render state's table written
// after the fade is set): the level 0 up to 40 weighs by 0, the rest at
// random. The walks work a ramp's weights out from the level and look up
// any other table's.
TEST_F(BlendGraphWalkTest, FactorsOffARampDrawAsTheScalarWalk) {
  std::mt19937 rng(19113);
  const int background = RandomGraph(rng, kArea, kArea, false);
  const int graph = RandomGraph(rng, 64, 23, true);
  const int blend = RandomGraph(rng, 70, 30, false);
  ASSERT_GT(background, 0);
  std::uint8_t factors[256];
  for (int i = 0; i < 256; ++i) factors[i] = i <= 40 ? 0 : static_cast<std::uint8_t>(rng());
  for (const Mode& mode : kModes) {
    const auto drawn = [&] {
      PrepareDraw(background, blend, 1, 128, 64, mode.mode, mode.param, mode.tint, 200, 90);
      std::copy(std::begin(factors), std::end(factors), MemImgRenderState.blendGraphFactors);
      EXPECT_EQ(DrawGraphAt(5, 7, graph, 1), 0);
      return ReadArea();
    };
    CompareWidths(drawn, [&](int bits, int i, std::uint32_t vector, std::uint32_t scalar) {
      ADD_FAILURE() << "mode " << mode.mode << ", " << bits << " bits: pixel (" << i % kArea << ", " << i / kArea
                    << ") " << std::hex << vector << " against " << scalar;
    });
  }
  const int none[2] = {0, 0};
  SetBlendGraphParameters(-1, 1, none);
  SetBlendModeAndParam(0, 255);
  SetDrawTintRGB(255, 255, 255);
}

// Graphs and blend graphs in runs, wide enough for whole groups of every
// vector width: groups that the walks leave, or write whole, for their
// levels or alphas alone, beside groups mixed pixel by pixel.
TEST_F(BlendGraphWalkTest, RunsOfClearAndOpaqueTexelsAndLevelsDrawAsTheScalarWalk) {
  std::mt19937 rng(1911);
  const int background = RandomGraph(rng, kArea, kArea, false);
  const int graphs[] = {RunGraph(rng, 64, 23, true), RunGraph(rng, 64, 23, false)};
  const int blendGraphs[] = {RunGraph(rng, 64, 23, false), RunGraph(rng, 70, 30, false)};
  ASSERT_GT(background, 0);
  CompareWalks(rng, background, graphs, blendGraphs);
}

// A graph of w x h without alpha, black (level 0) but for white texels
// (level 255) at `spots`, each an x and a y.
int SpotGraph(int w, int h, std::initializer_list<std::pair<int, int>> spots) {
  return PatternGraph(w, h, false, [&](int x, int y) {
    return std::find(spots.begin(), spots.end(), std::pair{x, y}) != spots.end() ? 0xFFFFFFu : 0u;
  });
}

// Blend graphs of level 0 wherever the cut draw reads (at (3, 2), 29 x 17)
// but at one corner of it each, or nowhere: whole draws whose levels a
// fade weighs by 0, which the vector walks leave at once, beside draws
// that one texel at an edge of the cut keeps from that.
TEST_F(BlendGraphWalkTest, DrawsOverLevelsOfZeroButAtOneCornerDrawAsTheScalarWalk) {
  std::mt19937 rng(19111);
  const int background = RandomGraph(rng, kArea, kArea, false);
  const int graphs[] = {RandomGraph(rng, 37, 21, true), RandomGraph(rng, 37, 21, false)};
  const std::pair<int, int> corners[] = {{3, 2}, {31, 2}, {3, 18}, {31, 18}};
  for (const auto& corner : corners) {
    SCOPED_TRACE("level 255 at (" + std::to_string(corner.first) + ", " + std::to_string(corner.second) + ")");
    const int blendGraphs[] = {SpotGraph(37, 21, {corner}), SpotGraph(45, 30, {})};
    ASSERT_GT(background, 0);
    CompareWalks(rng, background, graphs, blendGraphs);
  }
}

// Cells of an opaque sheet drawn through a fade again and again, with the
// fade's border and range, its blend graph or that graph's pixels changed
// between the draws. Every level used weighs by 0 or by 1, so each pixel
// a cell covers shows its texel where the level under that texel weighs
// by 1 and the background where it weighs by 0.
TEST_F(BlendGraphWalkTest, RepeatedCellsFollowEveryChangeOfTheFade) {
  constexpr int kCellSide = 16;
  std::mt19937 rng(1912);
  std::vector<std::uint32_t> backgroundTexels(kArea * kArea), sheetTexels(4 * kCellSide * 2 * kCellSide);
  for (std::uint32_t& p : backgroundTexels) p = rng() & 0xFFFFFF;
  for (std::uint32_t& p : sheetTexels) p = 0xFF000000u | (rng() & 0xFFFFFF);
  const BASEIMAGE backgroundImage = windowtest::ImageOver(backgroundTexels.data(), kArea, kArea, false);
  const BASEIMAGE sheetImage = windowtest::ImageOver(sheetTexels.data(), 4 * kCellSide, 2 * kCellSide, true);
  const int background = CreateGraphFromBaseImage(&backgroundImage);
  const int sheet = CreateGraphFromBaseImage(&sheetImage);
  // Level 255 at one corner of each of the first four cells, none in the
  // last four; and a blend graph of level 0 throughout.
  const int spotted = SpotGraph(4 * kCellSide, 2 * kCellSide, {{0, 0}, {31, 15}, {47, 0}, {48, 15}});
  const int clear = SpotGraph(4 * kCellSide, 2 * kCellSide, {});
  ASSERT_GT(background, 0);
  ASSERT_GT(sheet, 0);
  ASSERT_GT(spotted, 0);
  ASSERT_GT(clear, 0);
  std::vector<std::uint8_t> spottedLevels(sheetTexels.size(), 0);
  for (const int at : {0, 31 + 15 * 64, 47, 48 + 15 * 64}) spottedLevels[static_cast<std::size_t>(at)] = 255;
  std::vector<std::uint8_t> filledLevels = spottedLevels;
  // The second cell of the second row filled white below.
  for (int y = kCellSide; y < 2 * kCellSide; ++y)
    for (int x = kCellSide; x < 2 * kCellSide; ++x) filledLevels[static_cast<std::size_t>(y * 64 + x)] = 255;
  const std::vector<std::uint8_t> clearLevels(sheetTexels.size(), 0);

  struct Step {
    const char* name;
    int blend, border, range;
    bool fill;  // fill that cell of the spotted blend graph first
    const std::vector<std::uint8_t>* levels;
    bool allShown;  // the border and range weigh level 0 by 1 too
  };
  const Step steps[] = {
      {"spots", spotted, 128, 64, false, &spottedLevels, false},
      {"border 0, range 255", spotted, 0, 255, false, &spottedLevels, true},
      {"spots again", spotted, 128, 64, false, &spottedLevels, false},
      {"step at 100", spotted, 100, 1, false, &spottedLevels, false},
      {"the blend graph cleared", clear, 128, 64, false, &clearLevels, false},
      {"a cell of the blend graph filled", spotted, 128, 64, true, &filledLevels, false},
      {"the filled blend graph again", spotted, 128, 64, false, &filledLevels, false},
  };
  const auto drawn = [&](const Step& step) {
    PrepareDraw(background, step.blend, 1, step.border, step.range, 1, 255, false, 255, 255);
    for (int cell = 0; cell < 8; ++cell) {
      EXPECT_EQ(DrawGraphRect((cell % 4) * 20, (cell / 4) * 20, (cell % 4) * kCellSide, (cell / 4) * kCellSide,
                              kCellSide, kCellSide, sheet, 1),
                0);
    }
    return ReadArea();
  };
  for (const bool vectors : {false, true}) {
    MemImg_SetVectorLoops(vectors);
    const auto check = [&](int bits) {
      for (const Step& step : steps) {
        if (step.fill) {
          EXPECT_EQ(FillGraphRect(spotted, kCellSide, kCellSide, kCellSide, kCellSide, 255, 255, 255, 255), 0);
        }
        // Each cell twice, the second time over the first's pixels, as a
        // game draws the same cells frame after frame.
        drawn(step);
        const std::vector<std::uint32_t> pixels = drawn(step);
        int wrong = 0;
        for (int y = 0; y < kArea; ++y) {
          for (int x = 0; x < kArea; ++x) {
            std::uint32_t expected = backgroundTexels[static_cast<std::size_t>(y * kArea + x)];
            const int cell = x / 20 + 4 * (y / 20), cx = x % 20, cy = y % 20;
            if (cell < 8 && cx < kCellSide && cy < kCellSide) {
              const std::size_t texel = static_cast<std::size_t>(((cell / 4) * kCellSide + cy) * 64 + (cell % 4) * kCellSide + cx);
              if (step.allShown || (*step.levels)[texel] == 255) expected = sheetTexels[texel] & 0xFFFFFF;
            }
            const std::uint32_t got = pixels[static_cast<std::size_t>(y * kArea + x)];
            if (got != expected && wrong++ < 4) {
              ADD_FAILURE() << step.name << (vectors ? ", " + std::to_string(bits) + " bits" : ", scalar")
                            << ": pixel (" << x << ", " << y << ") " << std::hex << got << " against " << expected;
            }
          }
        }
      }
      // The filled cell of the spotted graph black again, for the next width.
      EXPECT_EQ(FillGraphRect(spotted, kCellSide, kCellSide, kCellSide, kCellSide, 0, 0, 0, 255), 0);
    };
    if (vectors)
      testsupport::ForEachVectorWidth(check);
    else
      check(0);
  }
  const int none[2] = {0, 0};
  SetBlendGraphParameters(-1, 1, none);
  SetBlendModeAndParam(0, 255);
}

// Every pair of a texel's channel value and the pixel's beneath it (red
// over 256 x 256 pixels), at alphas that the fade weighs to many values:
// a mix that lies near the middle between two bytes is rounded alike,
// which random pixels seldom reach.
TEST_F(BlendGraphWalkTest, EveryPairOfChannelValuesMixesAsTheScalarWalk) {
  constexpr int kSide = 256;
  const int background = PatternGraph(kSide, kSide, false, [](int x, int y) {
    return static_cast<std::uint32_t>(y << 16 | ((y * 7 + x) & 255) << 8 | ((x ^ y) & 255));
  });
  const int graph = PatternGraph(kSide, kSide, true, [](int x, int y) {
    return static_cast<std::uint32_t>(((x * 5 + y * 3) & 255) << 24 | x << 16 | ((255 - x) & 255) << 8 | (y & 255));
  });
  const int blend =
      PatternGraph(kSide, kSide, false, [](int x, int y) { return static_cast<std::uint32_t>((x * 3 + y) & 255); });
  ASSERT_GT(background, 0);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  const Mode modes[] = {{1, 160, true}, {2, 200, false}};
  for (const Mode& mode : modes) {
    const auto drawn = [&] {
      PrepareDraw(background, blend, 1, 60, 150, mode.mode, mode.param, mode.tint, 250, 128);
      EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
      return ReadArea(kSide);
    };
    MemImg_SetVectorLoops(false);
    const std::vector<std::uint32_t> scalar = drawn();
    MemImg_SetVectorLoops(true);
    testsupport::ForEachVectorWidth([&](int bits) {
      const std::vector<std::uint32_t> vector = drawn();
      int differing = 0, first = -1;
      for (int i = 0; i < kSide * kSide; ++i) {
        if (vector[i] == scalar[i]) continue;
        if (differing++ == 0) first = i;
      }
      EXPECT_EQ(differing, 0) << "mode " << mode.mode << " at " << mode.param << ", " << bits << " bits: first ("
                              << first % kSide << ", " << first / kSide << ")";
    });
  }
  const int none[2] = {0, 0};
  SetBlendGraphParameters(-1, 1, none);
  SetBlendModeAndParam(0, 255);
  SetDrawTintRGB(255, 255, 255);
}

}  // namespace blendgraphwalk
