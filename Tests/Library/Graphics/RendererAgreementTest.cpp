// Calls of the draw state and the target that must give the same answer on
// the software renderer and on both Direct3D record devices: reading a
// pixel back, the alpha test, the blend graph's kinds, the blend modes, and
// linear sampling where it leaves texels whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Library/Graphics/ColourCheck.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

using windowtest::Hex;
using windowtest::WithinALevel;

class RendererAgreementTest : public windowtest::EachRendererFixture {
 protected:
  static constexpr int kSide = 8;

  // A graph of one 0xAARRGGBB colour, with or without its alpha.
  static int Plain(std::uint32_t colour, bool alpha) {
    std::vector<std::uint32_t> pixels(kSide * kSide, colour);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, alpha);
    return CreateGraphFromBaseImage(&image);
  }

  static std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)); }
};

// The pixel read back is a screen colour value, as MakeScreenColor makes
// one: full alpha above the colour, whatever the target's fourth byte holds
// (an alpha graph drawn without blending writes its alpha there in
// software), on the screen and on a graph.
TEST_P(RendererAgreementTest, APixelReadsBackAsAScreenColourValue) {
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(DrawRect(0, 0, 40, 40, static_cast<int>(MakeScreenColor(0x20, 0x40, 0x60)), 1), 0);
  EXPECT_EQ(Hex(Pixel(5, 5)), Hex(MakeScreenColor(0x20, 0x40, 0x60)));
  EXPECT_EQ(Hex(Pixel(5, 5)), "FF204060");

  const int half = Plain(0x80C08040u, true);
  const int clear = Plain(0x00102030u, true);
  ASSERT_GT(half, 0);
  ASSERT_GT(clear, 0);
  ASSERT_EQ(DrawGraphAt(10, 10, half, 0), 0);
  ASSERT_EQ(DrawGraphAt(20, 10, clear, 0), 0);
  EXPECT_EQ(Hex(Pixel(12, 12)), "FFC08040");
  EXPECT_EQ(Hex(Pixel(22, 12)), "FF102030");

  const int target = CreateDrawableGraph(16, 16, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  ASSERT_EQ(DrawRect(0, 0, 16, 16, static_cast<int>(MakeScreenColor(0x11, 0x22, 0x33)), 1), 0);
  EXPECT_EQ(Hex(Pixel(3, 3)), "FF112233");
  EXPECT_EQ(GetDrawTargetPixel(16, 0), -1);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
}

// SetAlphaTestMode keeps a drawn pixel only where its alpha passes the
// comparison: a graph's own alpha weighed by the blend parameter, and for a
// shape the parameter alone. Comparison 5 is "greater", 2 "less".
TEST_P(RendererAgreementTest, TheAlphaTestKeepsThePixelsThatPassIt) {
  constexpr std::uint32_t kBack = 0x000040;
  // Columns of alpha 0x20, 0x60, 0xA0 and 0xE0, two pixels wide.
  std::vector<std::uint32_t> pixels(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = static_cast<std::uint32_t>(0x20 + 0x40 * (x / 2)) << 24 | 0xFFFFFFu;
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, true);
  const int ramp = CreateGraphFromBaseImage(&image);
  const int plain = Plain(0xFF00FF00u, false);
  ASSERT_GT(ramp, 0);
  ASSERT_GT(plain, 0);

  struct Draw {
    const char* name;
    int (*call)(int graph);
    int x, y, step;  // where column 0 is read, and how far apart the columns are
  };
  const Draw draws[] = {
      {"graph", [](int g) { return DrawGraphAt(10, 10, g, 1); }, 10, 12, 2},
      {"stretched", [](int g) { return DrawGraphStretched(10, 10, 26, 26, g, 1); }, 11, 14, 4},
      {"turned", [](int g) { return DrawGraphRotatedF(14.0f, 14.0f, 1.0, 3.14159265358979, g, 1); }, 17, 12, -2},
      {"quad", [](int g) { return DrawGraphOnQuadF(10, 10, 18, 10, 18, 18, 10, 18, g, 1); }, 10, 12, 2},
  };
  const auto clear = [] {
    ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DrawRect(0, 0, 60, 60, static_cast<int>(kBack), 1), 0);
  };
  for (const Draw& d : draws) {
    // Untested, every column shows; tested, the two faint ones do not and
    // the others show as they did.
    clear();
    ASSERT_EQ(SetBlendModeAndParam(1, 255), 0);
    ASSERT_EQ(d.call(ramp), 0);
    std::uint32_t untested[4];
    for (int c = 0; c < 4; ++c) untested[c] = Pixel(d.x + d.step * c, d.y) & 0xFFFFFF;
    clear();
    ASSERT_EQ(SetBlendModeAndParam(1, 255), 0);
    ASSERT_EQ(SetAlphaTestMode(5, 0x80), 0);
    ASSERT_EQ(d.call(ramp), 0);
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t got = Pixel(d.x + d.step * c, d.y) & 0xFFFFFF;
      EXPECT_NE(untested[c], kBack) << d.name << " column " << c;
      EXPECT_EQ(Hex(got), Hex(c < 2 ? kBack : untested[c])) << d.name << " column " << c;
    }
    // An opaque graph's alpha is the blend parameter, but in the multiply
    // (4), which leaves the alpha the image's own.
    for (const int mode : {1, 4}) {
      for (const int param : {100, 200}) {
        clear();
        ASSERT_EQ(SetBlendModeAndParam(mode, param), 0);
        ASSERT_EQ(SetAlphaTestMode(5, 0x80), 0);
        ASSERT_EQ(d.call(plain), 0);
        EXPECT_EQ((Pixel(d.x, d.y) & 0xFFFFFF) != kBack, mode == 4 || param > 0x80)
            << d.name << " in mode " << mode << " at " << param;
      }
    }
  }
  // A shape's alpha is the parameter; in blend modes 0 and 4 it is full.
  struct ShapeCase {
    int mode, param, comparison;
    bool drawn;
  };
  const ShapeCase shapes[] = {{1, 100, 5, false}, {1, 200, 5, true}, {0, 100, 5, true}, {1, 100, 2, true},
                              {4, 100, 5, true}};
  for (const ShapeCase& c : shapes) {
    clear();
    ASSERT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
    ASSERT_EQ(SetAlphaTestMode(c.comparison, 0x80), 0);
    ASSERT_EQ(DrawRect(10, 10, 20, 20, static_cast<int>(MakeScreenColor(0xFF, 0, 0)), 1), 0);
    ASSERT_EQ(DrawCircleShape(40, 40, 5, static_cast<int>(MakeScreenColor(0xFF, 0, 0)), 1), 0);
    EXPECT_EQ((Pixel(15, 15) & 0xFFFFFF) != kBack, c.drawn) << c.mode << " " << c.param << " " << c.comparison;
    EXPECT_EQ((Pixel(40, 40) & 0xFFFFFF) != kBack, c.drawn) << c.mode << " " << c.param << " " << c.comparison;
  }
  clear();
}

// A keyed texel is a texel of alpha 0 to the alpha test: a test that alpha
// 0 passes draws it in the key colour (black, in blend mode 0; at alpha 0
// in the others, which leaves the target in mode 1 and inverts it to
// black in mode 9), one that it fails leaves the target; without a test it
// is never drawn. The graph: the black key colour beside 4080C0, over
// 806040.
TEST_P(RendererAgreementTest, AKeyedTexelIsAlphaZeroToTheAlphaTest) {
  std::vector<std::uint32_t> pixels(kSide * kSide, 0xFF4080C0u);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide / 2; ++x) pixels[y * kSide + x] = 0xFF000000u;
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, false);
  const int keyed = CreateGraphFromBaseImage(&image);
  ASSERT_GT(keyed, 0);
  struct Case {
    int comparison, ref;
    std::uint32_t key, colour;  // the pixels of the keyed half and of the other
    int mode = 0;
  };
  const Case cases[] = {
      {-1, 0, 0x806040, 0x4080C0},    {7, 0, 0x000000, 0x4080C0},    {4, 0, 0x000000, 0x806040},
      {8, 0, 0x000000, 0x4080C0},     {5, 0, 0x806040, 0x4080C0},    {2, 0x80, 0x000000, 0x806040},
      {7, 0, 0x806040, 0x4080C0, 1},  {7, 0, 0x000000, 0x205090, 9},
  };
  using DrawCall = int (*)(int graph);
  const std::pair<const char*, DrawCall> draws[] = {
      {"graph", [](int g) { return DrawGraphAt(10, 10, g, 1); }},
      {"stretched", [](int g) { return DrawGraphStretched(10, 10, 26, 26, g, 1); }},
      {"quad", [](int g) { return DrawGraphOnQuadF(10, 10, 18, 10, 18, 18, 10, 18, g, 1); }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, draw] : draws) {
      ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      ASSERT_EQ(DrawRect(0, 0, 60, 60, 0x806040, 1), 0);
      ASSERT_EQ(SetAlphaTestMode(c.comparison, c.ref), 0);
      ASSERT_EQ(SetBlendModeAndParam(c.mode, 255), 0);
      ASSERT_EQ(draw(keyed), 0);
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
      const std::string what = std::string(name) + " under comparison " + std::to_string(c.comparison) +
                               " in mode " + std::to_string(c.mode);
      EXPECT_EQ(Hex(Pixel(11, 12) & 0xFFFFFF), Hex(c.key)) << what;
      EXPECT_EQ(Hex(Pixel(name[0] == 's' ? 24 : 16, 12) & 0xFFFFFF), Hex(c.colour)) << what;
    }
  }
}

class BlendGraphKindTest : public RendererAgreementTest {
 protected:
  static constexpr int kW = 32, kH = 4;
  static constexpr std::uint32_t kBack = 0x000040;

  void SetUp() override {
    RendererAgreementTest::SetUp();
    std::vector<std::uint32_t> red(kW * kH, 0xFFFF0000u);
    const BASEIMAGE image = windowtest::ImageOver(red.data(), kW, kH, false);
    red_ = CreateGraphFromBaseImage(&image);
    ASSERT_GT(red_, 0);
  }

  // A 32 x 4 blend graph whose column x holds level(x) as grey, with alpha
  // alpha(x) when `alpha` is set.
  template <class Level, class Alpha>
  static int BlendGraph(Level level, Alpha alphaOf, bool alpha) {
    std::vector<std::uint32_t> pixels(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto v = static_cast<std::uint32_t>(level(x));
        pixels[y * kW + x] = static_cast<std::uint32_t>(alphaOf(x)) << 24 | v << 16 | v << 8 | v;
      }
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kW, kH, alpha);
    return CreateGraphFromBaseImage(&image);
  }

  // Draws the red graph through `blend` of `type`, in blend mode `mode` at
  // 255 under the alpha test of `comparison` and `ref`, and reads every
  // fourth column.
  std::vector<std::uint32_t> DrawThrough(int blend, int type, int p0, int p1, int mode = 0, int trans = 1,
                                         int comparison = -1, int ref = 0) {
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawRect(0, 0, 60, 60, static_cast<int>(kBack), 1), 0);
    const int params[2] = {p0, p1};
    EXPECT_EQ(SetBlendGraphParameters(blend, type, params), 0);
    EXPECT_EQ(SetBlendModeAndParam(mode, 255), 0);
    EXPECT_EQ(SetAlphaTestMode(comparison, ref), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, red_, trans), 0);
    EXPECT_EQ(SetAlphaTestMode(-1, 0), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(SetBlendGraphParameters(-1, 0, params), 0);
    std::vector<std::uint32_t> got;
    for (int x = 0; x < kW; x += 4) got.push_back(Pixel(10 + x, 11) & 0xFFFFFF);
    return got;
  }

  static void ExpectColumns(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want,
                            const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(WithinALevel(got[i], want[i])) << what << " column " << 4 * i << ": " << Hex(got[i]) << " for "
                                                 << Hex(want[i]);
  }

  int red_ = -1;
};

// Kind 1 fades the draw in across the blend levels around the border
// parameter, over a width the range gives; a range of 0 or 1 is a step and
// a parameter of 255 draws nothing. The blend graph's columns hold levels
// 0, 8, 16, ... (the first one keyed out: it is black).
TEST_P(BlendGraphKindTest, ABorderFadeWeighsTheDrawAlike) {
  const int ramp = BlendGraph([](int x) { return x * 8; }, [](int) { return 255; }, false);
  ASSERT_GT(ramp, 0);
  struct Case {
    int param, range;
    std::vector<std::uint32_t> want;  // columns 0, 4, ..., 28 (levels 0, 32, ..., 224)
  };
  const Case cases[] = {
      {128, 200, {0x000040, 0x1F0038, 0x3F0030, 0x5F0028, 0x7F0020, 0x9F0018, 0xBF0010, 0xDF0008}},
      {128, 100, {0x000040, 0x000040, 0x000040, 0x3E0030, 0x7E0020, 0xBE0010, 0xFE0000, 0xFF0000}},
      {128, 64, {0x000040, 0x000040, 0x000040, 0x000040, 0x7C0021, 0xFC0001, 0xFF0000, 0xFF0000}},
      {128, 0, {0x000040, 0x000040, 0x000040, 0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {64, 1, {0x000040, 0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {0, 200, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {255, 200, {0x000040, 0x000040, 0x000040, 0x000040, 0x000040, 0x000040, 0x000040, 0x000040}},
  };
  for (const Case& c : cases)
    ExpectColumns(DrawThrough(ramp, 1, c.param, c.range), c.want,
                  "border " + std::to_string(c.param) + " range " + std::to_string(c.range));
}

// The border fade weighs the draw in every blend mode: adding (modes 2 and
// 5) the red graph over dark blue, each column gains its weight in red and
// keeps its blue; multiplying (4), the blue goes toward the product, 0, by
// the weight, so that a weight of 0 leaves it. A step (range 0 or 1) writes
// the columns it keeps whole in any mode, neither added nor inverted (10),
// and a border of 255 draws nothing even in a mode that ignores alpha (9).
TEST_P(BlendGraphKindTest, ABorderFadeWeighsEveryBlendMode) {
  const int ramp = BlendGraph([](int x) { return x * 8; }, [](int) { return 255; }, false);
  ASSERT_GT(ramp, 0);
  struct Case {
    int mode, param, range;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {5, 128, 200, {0x000040, 0x1F0040, 0x3F0040, 0x5F0040, 0x7F0040, 0x9F0040, 0xBF0040, 0xDF0040}},
      {5, 128, 0, {0x000040, 0x000040, 0x000040, 0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {5, 255, 200, std::vector<std::uint32_t>(8, 0x000040)},
      {9, 255, 200, std::vector<std::uint32_t>(8, 0x000040)},
      {-1, 128, 200, std::vector<std::uint32_t>(8, 0xFF0000)},
      {-1, 128, 0, {0x000040, 0x000040, 0x000040, 0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {2, 128, 200, {0x000040, 0x1F0040, 0x3F0040, 0x5F0040, 0x7F0040, 0x9F0040, 0xBF0040, 0xDF0040}},
      {2, 128, 0, {0x000040, 0x000040, 0x000040, 0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {4, 128, 200, {0x000040, 0x000038, 0x000030, 0x000028, 0x000020, 0x000018, 0x000010, 0x000008}},
      {10, 128, 1, {0x000040, 0x000040, 0x000040, 0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
  };
  for (const Case& c : cases)
    ExpectColumns(DrawThrough(ramp, 1, c.param, c.range, c.mode), c.want,
                  "mode " + std::to_string(c.mode) + ", border " + std::to_string(c.param) + " range " +
                      std::to_string(c.range));
}

// An alpha test set with SetAlphaTestMode tests the faded alpha of a soft
// border fade: "greater than 128" keeps the columns above level 128. A
// step is an alpha test itself and stands in place of the one set, which
// neither takes its columns away ("less than 0x60") nor draws the others
// whole.
TEST_P(BlendGraphKindTest, ASoftFadeTakesTheAlphaTestAndAStepStandsInItsPlace) {
  const int ramp = BlendGraph([](int x) { return x * 8; }, [](int) { return 255; }, false);
  ASSERT_GT(ramp, 0);
  struct Case {
    int mode, range, comparison, ref;
    std::vector<std::uint32_t> want;
  };
  const std::vector<std::uint32_t> step = {0x000040, 0x000040, 0x000040, 0x000040,
                                           0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
  const Case cases[] = {
      {0, 200, 5, 0x80, {0x000040, 0x000040, 0x000040, 0x000040, 0x000040, 0x9F0018, 0xBF0010, 0xDF0008}},
      {2, 200, 5, 0x80, {0x000040, 0x000040, 0x000040, 0x000040, 0x000040, 0x9F0040, 0xBF0040, 0xDF0040}},
      {0, 0, 2, 0x60, step},
      {2, 1, 2, 0x60, step},
      {0, 0, 8, 0, step},
  };
  for (const Case& c : cases)
    ExpectColumns(DrawThrough(ramp, 1, 128, c.range, c.mode, 1, c.comparison, c.ref), c.want,
                  "mode " + std::to_string(c.mode) + ", range " + std::to_string(c.range) + ", test " +
                      std::to_string(c.comparison) + "/" + std::to_string(c.ref));
}

// Kind 0 cross-fades the graph's colour and alpha toward the blend graph's
// by the ratio; kind 2 weighs the graph's alpha by the blend graph's. The
// grey blend graph's black first column is keyed out (alpha 0); the other
// one fades from white at alpha 0 to dark at alpha 248. Drawn without
// transparency, a cross-faded pixel is written whole whatever its alpha,
// in blend mode 0 as in mode 1 at 255.
TEST_P(BlendGraphKindTest, ACrossFadeAndAnAlphaBlendGraphDrawAlike) {
  const int grey = BlendGraph([](int x) { return x * 8; }, [](int) { return 255; }, false);
  const int faded = BlendGraph([](int x) { return 255 - x * 8; }, [](int x) { return x * 8; }, true);
  ASSERT_GT(grey, 0);
  ASSERT_GT(faded, 0);
  struct Case {
    const char* name;
    int blend, type, ratio;
    std::vector<std::uint32_t> want;
    int mode = 0, trans = 1;
  };
  const std::vector<std::uint32_t> wholeAt128 = {0x7F0000, 0x8F1010, 0x9F2020, 0xAF3030,
                                                 0xBF4040, 0xCF5050, 0xDF6060, 0xEF7070};
  const Case cases[] = {
      {"kind 0 at 0", grey, 0, 0, std::vector<std::uint32_t>(8, 0xFF0000)},
      {"kind 0 at 128", grey, 0, 128, {0x3F0020, 0x8F1010, 0x9F2020, 0xAF3030, 0xBF4040, 0xCF5050, 0xDF6060, 0xEF7070}},
      {"kind 0 at 255", grey, 0, 255, {0x000040, 0x202020, 0x404040, 0x606060, 0x808080, 0xA0A0A0, 0xC0C0C0, 0xE0E0E0}},
      {"kind 0 faded at 128", faded, 0, 128,
       {0x7F4060, 0x863F5B, 0x8B3C54, 0x8E374B, 0x8F3040, 0x8E2733, 0x8B1C24, 0x860F13}},
      {"kind 2", grey, 2, 0, {0x000040, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
      {"kind 2 faded", faded, 2, 0, {0x000040, 0x200038, 0x400030, 0x600028, 0x800020, 0xA00018, 0xC00010, 0xE00008}},
      {"kind 0 at 128 without transparency", grey, 0, 128, wholeAt128, 0, 0},
      {"kind 0 at 128 in mode 1 without transparency", grey, 0, 128, wholeAt128, 1, 0},
      {"kind 0 at 128 in mode -1", grey, 0, 128, wholeAt128, -1, 1},
      {"kind 2 faded in mode -1", faded, 2, 0, std::vector<std::uint32_t>(8, 0xFF0000), -1, 1},
      {"kind 0 at 128 in mode 1", grey, 0, 128,
       {0x3F0020, 0x8F1010, 0x9F2020, 0xAF3030, 0xBF4040, 0xCF5050, 0xDF6060, 0xEF7070}, 1, 1},
  };
  for (const Case& c : cases)
    ExpectColumns(DrawThrough(c.blend, c.type, c.ratio, 0, c.mode, c.trans), c.want, c.name);
}

// Linear sampling (SetDrawFilterMode 1) takes a graph drawn at its own size
// on whole pixels, plainly or turned by 0, texel for texel on every
// renderer. A stretched graph is where the renderers part, by design: the
// devices mix neighbouring texels, the software renderer has no linear
// sampling and draws every mode as the nearest texel.
TEST_P(RendererAgreementTest, LinearSamplingMixesTexelsOnTheDevicesOnly) {
  std::vector<std::uint32_t> pixels(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = 0xFF000040u | static_cast<std::uint32_t>(x * 30) << 16;
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, false);
  const int graph = CreateGraphFromBaseImage(&image);
  ASSERT_GT(graph, 0);
  std::vector<std::uint32_t> drawn[2];
  for (const int mode : {0, 1}) {
    ASSERT_EQ(SetDrawFilterMode(mode), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    ASSERT_EQ(DrawGraphRotatedF(60.0f, 14.0f, 1.0, 0.0, graph, 0, 0, 0), 0);
    ASSERT_EQ(DrawGraphStretched(100, 10, 100 + 4 * kSide, 10 + 4 * kSide, graph, 0), 0);
    for (int x = 0; x < kSide; ++x) {
      EXPECT_EQ(Hex(Pixel(10 + x, 12)), Hex(pixels[x])) << "mode " << mode << " at its size, x " << x;
      EXPECT_EQ(Hex(Pixel(56 + x, 12)), Hex(pixels[x])) << "mode " << mode << " turned by 0, x " << x;
    }
    for (int x = 0; x < 4 * kSide; ++x) drawn[mode].push_back(Pixel(100 + x, 20));
  }
  ASSERT_EQ(SetDrawFilterMode(0), 0);
  for (int x = 0; x < 4 * kSide; ++x) EXPECT_EQ(Hex(drawn[0][x]), Hex(pixels[x / 4])) << "nearest, x " << x;
  if (OnSoftware()) {
    EXPECT_EQ(drawn[1], drawn[0]);
  } else {
    // Between the first two texels' centres the red lies between theirs.
    const std::uint32_t red = drawn[1][4] >> 16 & 0xFF;
    EXPECT_GT(red, 0u);
    EXPECT_LT(red, 30u);
  }
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, BlendGraphKindTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

// The blend modes beyond the software kernels' own: 5 adds as 2 does, 6 and
// 7 blend nothing, 8 keeps the target, 9 draws the source times the
// target's inverse, 12 and 13 quadruple the source before an alpha blend or
// an add, 17 blends premultiplied, 23 clears, 27 darkens by the inverse of
// the source, and 32 takes the user's description, which without one
// replaces. An opaque graph, one of alpha 0x80 and a filled box, each in
// 4080C0 at parameter 128 over 806040; each kind of graph draw gives the
// same pixels.
TEST_P(RendererAgreementTest, EveryBlendModeOfTheTableDrawsAlike) {
  const int plain = Plain(0xFF4080C0u, false);
  const int half = Plain(0x804080C0u, true);
  ASSERT_GT(plain, 0);
  ASSERT_GT(half, 0);
  struct Case {
    int mode;
    std::uint32_t plain, half, box;
  };
  const Case cases[] = {
      {5, 0xA0A0A0, 0x908070, 0xA0A0A0},  {6, 0x4080C0, 0x4080C0, 0x4080C0},  {7, 0x4080C0, 0x4080C0, 0x4080C0},
      {8, 0x806040, 0x806040, 0x806040},  {9, 0x205090, 0x205090, 0x205090},  {12, 0xC0B0A0, 0xA08870, 0xC0B0A0},
      {13, 0xFFE0C0, 0xC0A080, 0xFFE0C0}, {17, 0x607080, 0x706860, 0x607080}, {23, 0x000000, 0x000000, 0x000000},
      {27, 0x603010, 0x603010, 0x603010}, {32, 0x4080C0, 0x4080C0, 0x4080C0}, {-1, 0x4080C0, 0x4080C0, 0x4080C0},
  };
  using DrawCall = int (*)(int graph);
  const std::pair<const char*, DrawCall> draws[] = {
      {"graph", [](int g) { return DrawGraphAt(10, 10, g, 1); }},
      {"stretched", [](int g) { return DrawGraphStretched(10, 10, 26, 26, g, 1); }},
      {"turned", [](int g) { return DrawGraphRotatedF(14.0f, 14.0f, 1.0, 1.5707963267949, g, 1); }},
      {"quad", [](int g) { return DrawGraphOnQuadF(10, 10, 18, 10, 18, 18, 10, 18, g, 1); }},
  };
  const auto drawn = [](int mode, const auto& draw) {
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawRect(0, 0, 60, 60, 0x806040, 1), 0);
    EXPECT_EQ(SetBlendModeAndParam(mode, 128), 0);
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    return Hex(Pixel(12, 12) & 0xFFFFFF);
  };
  for (const Case& c : cases) {
    for (const auto& d : draws) {
      const char* name = d.first;
      const DrawCall call = d.second;
      EXPECT_EQ(drawn(c.mode, [&] { return call(plain); }), Hex(c.plain)) << "mode " << c.mode << " " << name;
      EXPECT_EQ(drawn(c.mode, [&] { return call(half); }), Hex(c.half)) << "mode " << c.mode << " " << name;
    }
    const int box = static_cast<int>(MakeScreenColor(0x40, 0x80, 0xC0));
    EXPECT_EQ(drawn(c.mode, [&] { return DrawRect(10, 10, 20, 20, box, 1); }), Hex(c.box)) << "mode " << c.mode;
    EXPECT_EQ(drawn(c.mode, [&] { return DrawCircleShape(12, 12, 4, box, 1); }), Hex(c.box)) << "mode " << c.mode;
  }
}

// Multiplying, a pixel's alpha weighs how far the target moves toward the
// product: a transparent pixel, or a keyed one, leaves it as it was (mode 4
// as the weighted multiply 11 at 255). Drawn without transparency the
// graph's alpha counts as full in every blend mode, and the key colour is
// drawn as a colour. The graphs: the black key colour, 4080C0 at alpha 0,
// 0x80 and 0xFF; over 806040; through the blit and through a quad.
TEST_P(RendererAgreementTest, AMultiplyIsWeighedByTheAlphaOnlyWithTransparency) {
  const int graphs[4] = {Plain(0xFF000000u, false), Plain(0x004080C0u, true), Plain(0x804080C0u, true),
                         Plain(0xFF4080C0u, true)};
  struct Case {
    int mode, param, trans;
    std::uint32_t want[4];
  };
  const Case cases[] = {
      {4, 255, 1, {0x806040, 0x806040, 0x504838, 0x203030}},
      {11, 255, 1, {0x806040, 0x806040, 0x504838, 0x203030}},
      {4, 128, 1, {0x806040, 0x806040, 0x504838, 0x203030}},
      {4, 255, 0, {0x000000, 0x203030, 0x203030, 0x203030}},
      {11, 255, 0, {0x000000, 0x203030, 0x203030, 0x203030}},
      {1, 128, 0, {0x403020, 0x607080, 0x607080, 0x607080}},
  };
  using DrawCall = int (*)(int graph, int trans);
  const std::pair<const char*, DrawCall> draws[] = {
      {"graph", [](int g, int t) { return DrawGraphAt(10, 10, g, t); }},
      {"quad", [](int g, int t) { return DrawGraphOnQuadF(10, 10, 18, 10, 18, 18, 10, 18, g, t); }},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) {
      for (const auto& d : draws) {
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        ASSERT_EQ(DrawRect(0, 0, 60, 60, 0x806040, 1), 0);
        ASSERT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
        ASSERT_EQ(d.second(graphs[i], c.trans), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        const std::uint32_t got = Pixel(12, 12) & 0xFFFFFF;
        EXPECT_TRUE(WithinALevel(got, c.want[i])) << "mode " << c.mode << " at " << c.param << ", transparency "
                                                  << c.trans << ", graph " << i << ", " << d.first << ": "
                                                  << Hex(got) << " for " << Hex(c.want[i]);
      }
    }
  }
}

// Premultiplying a graph's colours by its alpha and taking them back loses
// the same levels on every renderer: the colours read back are the same,
// drawn without blending.
TEST_P(RendererAgreementTest, APremultipliedRoundTripGivesTheSameColours) {
  struct Case {
    std::uint32_t colour, premultiplied, back;
  };
  const Case cases[] = {
      {0x80FF7F01u, 0x803F00, 0xFF7D00}, {0x40C08040u, 0x302010, 0xBF7F3F}, {0x02FFFFFFu, 0x020202, 0xFFFFFF},
      {0xC0123456u, 0x0D2740, 0x113355}, {0x7F818283u, 0x404041, 0x808082}, {0xFFABCDEFu, 0xABCDEF, 0xABCDEF},
  };
  for (const Case& c : cases) {
    const int graph = Plain(c.colour, true);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::PremultipliedAlpha)), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    EXPECT_EQ(Hex(Pixel(12, 12) & 0xFFFFFF), Hex(c.premultiplied)) << Hex(c.colour);
    ASSERT_EQ(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::InterpolatedAlpha)), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    EXPECT_EQ(Hex(Pixel(12, 12) & 0xFFFFFF), Hex(c.back)) << Hex(c.colour);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

// Mode -1 blends nothing whatever the parameter: every kind of shape is
// written whole in its colour, 4080C0 at parameter 64 over 806040.
TEST_P(RendererAgreementTest, ModeMinusOneWritesEveryShapeWhole) {
  const int colour = static_cast<int>(MakeScreenColor(0x40, 0x80, 0xC0));
  struct Shape {
    const char* name;
    int x, y;  // a pixel the shape covers
    std::function<int()> draw;
  };
  const Shape shapes[] = {
      {"line", 15, 12, [=] { return DrawLineSegment(10, 12, 30, 12, colour); }},
      {"thick line", 15, 12, [=] { return DrawLineSegment(10, 12, 30, 12, colour, 4); }},
      {"box outline", 10, 15, [=] { return DrawBoxOutline(10, 10, 30, 30, colour); }},
      {"triangle", 14, 14, [=] { return DrawTriangleShape(10, 10, 30, 10, 10, 30, colour, 1); }},
      {"ellipse", 20, 20, [=] { return DrawEllipseShape(20, 20, 8, 5, colour, 1); }},
      {"ring", 20, 12, [=] { return DrawCircleShape(20, 20, 8, colour, 1, 3); }},
  };
  for (const Shape& shape : shapes) {
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DrawRect(0, 0, 60, 60, 0x806040, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(-1, 64), 0);
    ASSERT_EQ(shape.draw(), 0) << shape.name;
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(Hex(Pixel(shape.x, shape.y) & 0xFFFFFF), Hex(0x4080C0)) << shape.name;
  }
}

// A keyed texel is one of alpha 0 in the modes drawn through the blend
// table: the rows that drop a fully transparent pixel drop it, the others
// draw it in the key colour (blending off in modes 6 and -1; mode 9 inverts
// nothing with black). A low parameter weighs the other texels and drops
// none of them. A graph whose first row is black, the key colour, and the
// rest 4080C0, over 806040.
TEST_P(RendererAgreementTest, AKeyedTexelDrawsAtAlphaZeroInTheModesOfTheTable) {
  std::vector<std::uint32_t> pixels(kSide * kSide, 0xFF4080C0u);
  for (int x = 0; x < kSide; ++x) pixels[x] = 0xFF000000u;
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, false);
  const int graph = CreateGraphFromBaseImage(&image);
  ASSERT_GT(graph, 0);
  struct Case {
    int mode, param;
    std::uint32_t key, plain;
  };
  const Case cases[] = {
      {6, 255, 0x000000, 0x4080C0}, {6, 10, 0x000000, 0x4080C0},  {-1, 255, 0x000000, 0x4080C0},
      {-1, 10, 0x000000, 0x4080C0}, {9, 10, 0x000000, 0x205090},  {5, 10, 0x806040, 0x836548},
  };
  for (const Case& c : cases) {
    for (const int trans : {1, 0}) {
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      ASSERT_EQ(DrawRect(0, 0, 60, 60, 0x806040, 1), 0);
      ASSERT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
      ASSERT_EQ(DrawGraphAt(10, 10, graph, trans), 0);
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      const std::string what = "mode " + std::to_string(c.mode) + " at " + std::to_string(c.param) +
                               ", transparency " + std::to_string(trans);
      EXPECT_EQ(Hex(Pixel(11, 10) & 0xFFFFFF), Hex(c.key)) << what;
      EXPECT_EQ(Hex(Pixel(11, 12) & 0xFFFFFF), Hex(c.plain)) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, RendererAgreementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
