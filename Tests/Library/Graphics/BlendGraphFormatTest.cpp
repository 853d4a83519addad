// A graph of any colour format as the blend graph, on the software renderer
// and on both Direct3D record devices: an ordinary 32-bit graph weighs the
// draw by its first byte (blue), as a blend graph loaded for the purpose
// weighs it by its one channel. The software renderer, whose kernels take
// one byte a pixel, draws through such a graph as the devices do instead
// of drawing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"

namespace {

using namespace GameLib;

constexpr int kW = 32;
constexpr int kH = 8;
constexpr std::uint32_t kBackground = 0x203040;

// The weight at column x: a ramp in steps of 8.
int Weight(int x) { return x * 8; }

// The back screen's pixels over the drawn area, 0xRRGGBB.
std::vector<std::uint32_t> ReadScreen(int left, int top) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kW) * kH);
  BASEIMAGE image = windowtest::ImageOver(pixels.data(), kW, kH, false);
  EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  EXPECT_EQ(CopyDrawTargetToBaseImage(left, top, left + kW, top + kH, &image, 0, 0), 0);
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

class BlendGraphFormatTest : public windowtest::EachRendererFixture {
 protected:
  // The ramp as a blend graph loaded from a grey picture.
  int LoadedBlendGraph() {
    testsupport::PngSpec ramp;
    ramp.width = kW;
    ramp.height = kH;
    for (int y = 0; y < kH; ++y) {
      testsupport::Bytes line;
      for (int x = 0; x < kW; ++x) line.push_back(static_cast<std::uint8_t>(Weight(x)));
      ramp.rows.push_back(line);
    }
    const testsupport::Bytes png = testsupport::BuildPng(ramp);
    folder_.WriteFile("ramp.png", std::string(png.begin(), png.end()));
    return LoadBlendGraphFromFile(standin::core::WideToUtf8(folder_.WindowsPath("ramp.png")).c_str());
  }

  testsupport::GameFolderFixture folder_;
};

// An opaque red graph drawn through the ramp with a border fade: the same
// pixels through a loaded blend graph and through a 32-bit graph that holds
// the ramp in blue and other numbers in red and green.
TEST_P(BlendGraphFormatTest, AColourGraphWeighsTheDrawByItsBlue) {
  const testsupport::Bytes redPng = testsupport::BuildRgbPng(kW, kH, [](int, int) { return 0xFF0000u; });
  const int red = CreateGraphFromMemoryImage(redPng.data(), static_cast<int>(redPng.size()));
  const testsupport::Bytes colourPng = testsupport::BuildRgbPng(kW, kH, [](int x, int y) {
    return static_cast<std::uint32_t>((200 - y * 20) << 16 | (255 - Weight(x)) << 8 | Weight(x));
  });
  const int colour = CreateGraphFromMemoryImage(colourPng.data(), static_cast<int>(colourPng.size()));
  const int loaded = LoadedBlendGraph();
  ASSERT_GT(red, 0);
  ASSERT_GT(colour, 0);
  ASSERT_GT(loaded, 0);

  const auto drawThrough = [&](int blend, int top) {
    EXPECT_EQ(DrawGraphWithBlendGraph(10, top, red, 0, blend, 128, 64), 0);
    return ReadScreen(10, top);
  };
  ASSERT_EQ(DrawRect(0, 0, 60, 50, kBackground, 1), 0);
  const std::vector<std::uint32_t> throughLoaded = drawThrough(loaded, 10);
  const std::vector<std::uint32_t> throughColour = drawThrough(colour, 30);
  // The fade shows the background on the left and red on the right.
  EXPECT_EQ(throughLoaded.front(), kBackground);
  EXPECT_GE(throughLoaded.back() >> 16, 0xFEu);
  EXPECT_EQ(throughLoaded.back() & 0xFFFF, 0u);
  EXPECT_EQ(throughColour, throughLoaded);
}

// A border fade through a blend graph gives the same pixels on every
// renderer: in every blend mode the software renderer's kernels draw (0-4,
// 10, 11), at every range (a step at 0 and 1) and border, through every
// kind of graph draw. It weighs the drawn image's own alpha and the blend
// mode's alpha after the fade has saturated, not before (a translucent
// image stays translucent where the fade is whole); a step writes the
// texels it keeps whole, in no mode's colours; drawn without transparency
// a keyed texel is a colour like any other. With an alpha test set, a soft
// fade keeps the pixels whose faded alpha passes it, and a step stands in
// place of it.
class BlendGraphBorderAcrossRenderersTest : public windowtest::WindowFixture {
 protected:
  static constexpr int kSide = 64;

  struct Case {
    int mode, param, range, border;
    int graph;  // 0 translucent rows, 1 transparent pixels, 2 colour-keyed pixels
    int trans, draw, comparison = -1, ref = 0;
  };

  static std::string Name(const Case& c) {
    return "mode " + std::to_string(c.mode) + " at " + std::to_string(c.param) + ", range " +
           std::to_string(c.range) + ", border " + std::to_string(c.border) + ", graph " + std::to_string(c.graph) +
           ", transparency " + std::to_string(c.trans) + ", draw " + std::to_string(c.draw) + ", test " +
           std::to_string(c.comparison) + "/" + std::to_string(c.ref);
  }

  // Draws every case on each renderer (on a screen the size of the graph)
  // and expects each device's pixels to be the software renderer's.
  void ExpectTheSamePixels(const std::vector<Case>& cases) {
    std::vector<std::vector<std::vector<std::uint32_t>>> pictures;
    for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
      SCOPED_TRACE(renderer.name);
      ResetAll();
      ASSERT_NO_FATAL_FAILURE(StartGraphics(renderer.device, 32, kSide, 4));
      const auto graphOf = [](bool alpha, std::uint32_t (*alphaOf)(int x, int y)) {
        std::vector<std::uint32_t> pixels(kSide * 4);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < kSide; ++x) {
            const std::uint32_t a = alphaOf(x, y);
            pixels[y * kSide + x] = a << 24 | (alpha || a != 0 ? 0x800080u | (x * 4) << 8 : 0u);
          }
        const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, 4, alpha);
        return CreateGraphFromBaseImage(&image);
      };
      const int graphs[3] = {graphOf(true, [](int, int y) -> std::uint32_t { return y < 2 ? 0xFF : 0x80; }),
                             graphOf(true, [](int x, int y) -> std::uint32_t { return (x + y) % 3 != 0 ? 0xFF : 0; }),
                             graphOf(false, [](int x, int y) -> std::uint32_t { return (x + y) % 3 != 0 ? 0xFF : 0; })};
      // Levels 0-255 across and down, 255 itself in the last column.
      std::vector<std::uint32_t> ramp(kSide * 4);
      for (int i = 0; i < kSide * 4; ++i)
        ramp[i] = static_cast<std::uint32_t>(std::min(255, i % kSide * 4 + i / kSide + (i % kSide == kSide - 1) * 3)) *
                  0x10101u;
      const BASEIMAGE rampImage = windowtest::ImageOver(ramp.data(), kSide, 4, false);
      const int blend = CreateGraphFromBaseImage(&rampImage);
      for (const int g : graphs) ASSERT_GT(g, 0);
      ASSERT_GT(blend, 0);
      std::vector<std::vector<std::uint32_t>> mine;
      for (const Case& c : cases) {
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        ASSERT_EQ(DrawRect(0, 0, kSide, 4, static_cast<int>(kBackground), 1), 0);
        const int params[2] = {c.border, c.range};
        ASSERT_EQ(SetBlendGraphParameters(blend, 1, params), 0);
        ASSERT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
        ASSERT_EQ(SetAlphaTestMode(c.comparison, c.ref), 0);
        const int g = graphs[c.graph];
        switch (c.draw) {
          case 0: EXPECT_EQ(DrawGraphAt(0, 0, g, c.trans), 0); break;
          case 1: EXPECT_EQ(DrawGraphStretched(0, 0, kSide, 4, g, c.trans), 0); break;
          case 2: EXPECT_EQ(DrawGraphRotatedF(kSide / 2.0f, 2.0f, 1.0, 0.0, g, c.trans), 0); break;
          default: EXPECT_EQ(DrawGraphOnQuadF(0, 0, kSide, 0, kSide, 4, 0, 4, g, c.trans), 0); break;
        }
        ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        ASSERT_EQ(SetBlendGraphParameters(-1, 0, params), 0);
        std::vector<std::uint32_t> pixels(kSide * 4);
        BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, 4, false);
        EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, kSide, 4, &image, 0, 0), 0);
        for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
        mine.push_back(pixels);
      }
      pictures.push_back(mine);
      EndGraphics();
    }
    ASSERT_EQ(pictures.size(), 3u);
    for (std::size_t r = 1; r < pictures.size(); ++r) {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        for (int p = 0; p < kSide * 4; ++p) {
          if (pictures[r][i][p] == pictures[0][i][p]) continue;
          ADD_FAILURE() << windowtest::kEveryRenderer[r].name << ", " << Name(cases[i]) << ": pixel (" << p % kSide
                        << ", " << p / kSide << ") " << std::hex << pictures[r][i][p] << " where software has "
                        << pictures[0][i][p];
          break;
        }
      }
    }
  }
};

TEST_F(BlendGraphBorderAcrossRenderersTest, TheImagesAlphaWeighsTheFadeOnEveryRenderer) {
  std::vector<Case> cases;
  int i = 0;
  for (int mode : {0, 1, 2, 3, 4, 10, 11})
    for (int range : {0, 1, 64, 128, 200, 255})
      for (int border : {0, 128, 255})
        for (int graph = 0; graph < 3; ++graph, ++i)
          cases.push_back(Case{mode, (i / 4) % 2 != 0 ? 160 : 255, range, border, graph,
                               graph == 2 ? (i / 8) % 2 : 1, i % 4});
  ExpectTheSamePixels(cases);
}

TEST_F(BlendGraphBorderAcrossRenderersTest, ASoftFadeTakesTheAlphaTestAndAStepStandsInItsPlace) {
  struct Comparison {
    int comparison, ref;
  };
  std::vector<Case> cases;
  int i = 0;
  for (int mode : {0, 1, 2, 9, 10})
    for (int range : {0, 64})
      for (int border : {0, 128})
        for (int graph = 0; graph < 3; ++graph)
          for (const Comparison t : {Comparison{5, 0x60}, Comparison{2, 0x60}, Comparison{7, 0}}) {
            cases.push_back(Case{mode, 200, range, border, graph, 1, i % 4, t.comparison, t.ref});
            ++i;
          }
  ExpectTheSamePixels(cases);
}

INSTANTIATE_TEST_SUITE_P(Renderers, BlendGraphFormatTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
