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

// A border fade through a blend graph weighs the drawn image's own alpha
// and the blend mode's alpha after the fade has saturated, not before: a
// translucent image stays translucent where the fade is whole, on every
// renderer (each device within the fade's rounding of the software
// renderer).
class BlendGraphBorderAcrossRenderersTest : public windowtest::WindowFixture {};

TEST_F(BlendGraphBorderAcrossRenderersTest, TheImagesAlphaWeighsTheFadeOnEveryRenderer) {
  constexpr int kSide = 64;
  constexpr int kRounding = 4;
  struct Case {
    int range, param, graph, mode;  // graph 0 translucent rows, 1 keyed pixels; mode 0 none, 1 alpha 160
  };
  std::vector<Case> cases;
  for (int range : {64, 128})
    for (int param : {0, 128})
      for (int graph = 0; graph < 2; ++graph)
        for (int mode = 0; mode < 2; ++mode) cases.push_back(Case{range, param, graph, mode});
  std::vector<std::vector<std::vector<std::uint32_t>>> pictures;
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    SCOPED_TRACE(renderer.name);
    ResetAll();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(renderer.device));
    const auto graphOf = [](std::uint32_t (*alpha)(int x, int y)) {
      std::vector<std::uint32_t> pixels(kSide * 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = alpha(x, y) << 24 | 0x800080u | (x * 4) << 8;
      const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, 4, true);
      return CreateGraphFromBaseImage(&image);
    };
    const int graphs[2] = {graphOf([](int, int y) -> std::uint32_t { return y < 2 ? 0xFF : 0x80; }),
                           graphOf([](int x, int y) -> std::uint32_t { return (x + y) % 3 != 0 ? 0xFF : 0; })};
    std::vector<std::uint32_t> ramp(kSide * 4);
    for (int i = 0; i < kSide * 4; ++i) ramp[i] = static_cast<std::uint32_t>(i % kSide * 4) * 0x10101u;
    const BASEIMAGE rampImage = windowtest::ImageOver(ramp.data(), kSide, 4, false);
    const int blend = CreateGraphFromBaseImage(&rampImage);
    ASSERT_GT(graphs[0], 0);
    ASSERT_GT(graphs[1], 0);
    ASSERT_GT(blend, 0);
    std::vector<std::vector<std::uint32_t>> mine;
    for (const Case& c : cases) {
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      ASSERT_EQ(DrawRect(0, 0, kSide, 4, static_cast<int>(kBackground), 1), 0);
      if (c.mode != 0) ASSERT_EQ(SetBlendModeAndParam(1, 160), 0);
      EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, graphs[c.graph], 1, blend, c.param, c.range), 0);
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      std::vector<std::uint32_t> pixels(kSide * 4);
      BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, 4, false);
      EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, kSide, 4, &image, 0, 0), 0);
      mine.push_back(pixels);
    }
    pictures.push_back(mine);
    EndGraphics();
  }
  for (std::size_t r = 1; r < pictures.size(); ++r) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      int worst = 0;
      for (int p = 0; p < kSide * 4; ++p)
        for (int shift = 0; shift < 24; shift += 8)
          worst = std::max(worst, std::abs(static_cast<int>(pictures[r][i][p] >> shift & 0xFF) -
                                           static_cast<int>(pictures[0][i][p] >> shift & 0xFF)));
      EXPECT_LE(worst, kRounding) << windowtest::kEveryRenderer[r].name << ": range " << cases[i].range << " param "
                                  << cases[i].param << (cases[i].graph == 0 ? " translucent" : " keyed")
                                  << (cases[i].mode == 0 ? "" : " alpha 160");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, BlendGraphFormatTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
