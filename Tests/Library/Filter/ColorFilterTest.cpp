// The colour filters on small software graphs, each against pixels worked
// out by hand from the filter's fixed-point rules.
#include <string>

#include "FilterFixture.h"

namespace filtertest {
namespace {

using namespace GameLib;

constexpr int Kind(GraphFilterType type) { return static_cast<int>(type); }
int ScreenColor(int r, int g, int b) { return static_cast<int>(MakeScreenColor(r, g, b)); }
std::uint32_t Grey(int v, int a = 255) { return Argb(a, v, v, v); }

using ColorFilterTest = FilterTest;

TEST_F(ColorFilterTest, Mono) {
  // Cb = Cr = 0: the luminance grey; a grey keeps its level.
  const int plain = MakeGraph(3, 1, {Grey(255), Grey(0), Argb(77, 255, 255, 255)});
  ASSERT_EQ(ApplyGraphFilter(plain, Kind(GraphFilterType::Mono), 0, 0), 0);
  EXPECT_EQ(Read(plain), (Pixels{Grey(255), Grey(0), Argb(77, 255, 255, 255)}));
  // Cb 255 (0.5 after scaling): blue is pushed past 255, green gains
  // 0.17207 x 255 = 43.88 (100 + 43.88 rounds to 144), red keeps the grey.
  const int tinted = MakeGraph(1, 1, {Grey(100)});
  ASSERT_EQ(ApplyGraphFilter(tinted, Kind(GraphFilterType::Mono), 255, 0), 0);
  EXPECT_EQ(Read(tinted), Pixels{Argb(255, 100, 144, 255)});
}

TEST_F(ColorFilterTest, BrightClip) {
  const Pixels source = {Grey(100), Grey(200), Argb(90, 255, 255, 255)};
  const int graph = MakeGraph(3, 1, source);
  const std::uint32_t before = Argb(3, 3, 3, 3);
  struct Case {
    const char* name;
    int kind, compare, clip, fill, color, alpha;
    Pixels want;
  };
  const Case cases[] = {
      // Nothing is brighter than 255.
      {"greater than 255", Kind(GraphFilterType::BrightClip), 5, 255, 0, 0, 0, source},
      // Darker than 128: filled, the rest copied.
      {"less, filled", Kind(GraphFilterType::BrightClip), 2, 128, 1, ScreenColor(255, 0, 0), 200,
       {Argb(200, 255, 0, 0), Grey(200), Argb(90, 255, 255, 255)}},
      // Without a fill a clipped pixel keeps what the destination held.
      {"greater, kept", Kind(GraphFilterType::BrightClip), 5, 150, 0, 0, 0, {Grey(100), before, before}},
      // Premultiplied: the fill colour is premultiplied by its alpha.
      {"less, filled, premultiplied", Kind(GraphFilterType::BrightClip_PMA), 2, 128, 1, ScreenColor(255, 0, 0), 200,
       {Argb(200, 200, 0, 0), Grey(200), Argb(90, 255, 255, 255)}},
      // Compare kind 3 is refused by the body: nothing is written.
      {"bad compare kind", Kind(GraphFilterType::BrightClip), 3, 128, 0, 0, 0, Pixels(3, before)},
  };
  for (const Case& c : cases) {
    const int dest = MakeFilled(3, 1, before);
    // A refused body fails the operation.
    const int result = c.compare == 2 || c.compare == 5 ? 0 : -1;
    ASSERT_EQ(ApplyGraphFilterBlt(graph, dest, c.kind, c.compare, c.clip, c.fill, c.color, c.alpha), result) << c.name;
    EXPECT_EQ(Read(dest), c.want) << c.name;
  }
}

TEST_F(ColorFilterTest, BrightnessScaleAndHsb) {
  // (200, 100, 50): lightness 125 (max + min 250), saturation 150 / 250,
  // hue 85 of 256 in the first sextant (20 degrees). Taken apart and put
  // together again it is the same colour.
  const std::uint32_t orange = Argb(255, 200, 100, 50);
  struct Case {
    const char* name;
    int kind;
    std::vector<int> params;
    std::uint32_t in, want;
  };
  const Case cases[] = {
      {"scale 0..255", Kind(GraphFilterType::BrightnessScale), {0, 255}, orange, orange},
      // 100..100 works as 100..101: black stays black.
      {"scale empty range", Kind(GraphFilterType::BrightnessScale), {100, 100}, Grey(0), Grey(0)},
      {"hsb identity", Kind(GraphFilterType::Hsb), {0, 0, 0, 0}, orange, orange},
      // Hue lock at 360 degrees wraps to hue 0: red at the same saturation
      // and lightness.
      {"hsb lock 360", Kind(GraphFilterType::Hsb), {1, 360, 0, 0}, orange, Argb(255, 200, 50, 50)},
      // A shift of 360 is clamped to 180: 200 degrees, two thirds of the
      // chroma on green.
      {"hsb shift 360", Kind(GraphFilterType::Hsb), {0, 360, 0, 0}, orange, Argb(255, 50, 150, 200)},
      {"hsb shift 180", Kind(GraphFilterType::Hsb), {0, 180, 0, 0}, orange, Argb(255, 50, 150, 200)},
      // Full brightness: grey lightness 255, which shades to white.
      {"hsb bright", Kind(GraphFilterType::Hsb), {0, 0, 0, 255}, orange, Grey(255)},
  };
  for (const Case& c : cases) {
    const int graph = MakeGraph(1, 1, {c.in});
    const int* p = c.params.data();
    const int result = c.params.size() == 2 ? ApplyGraphFilter(graph, c.kind, p[0], p[1])
                                            : ApplyGraphFilter(graph, c.kind, p[0], p[1], p[2], p[3]);
    ASSERT_EQ(result, 0) << c.name;
    EXPECT_EQ(Read(graph), Pixels{c.want}) << c.name;
  }
}

TEST_F(ColorFilterTest, HsbBrightnessBeyondTheCallerRangeStaysInBytes) {
  // Brightness 1000 would push channels far past 255 and could make the
  // saturation divide by zero; the channels are held to bytes instead.
  const int graph = MakeGraph(2, 1, {Argb(255, 255, 0, 1), Argb(255, 0, 0, 0)});
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Hsb), 0, 0, 0, 1000), 0);
  EXPECT_EQ(Read(graph), (Pixels{Grey(255), Grey(255)}));
}

TEST_F(ColorFilterTest, InvertStraightAndPremultiplied) {
  const int straight = MakeGraph(1, 1, {Argb(40, 10, 20, 30)});
  ASSERT_EQ(ApplyGraphFilter(straight, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(Read(straight), Pixels{Argb(40, 245, 235, 225)});
  // Alpha 128: red 64 is straight 127, inverted 128, premultiplied 64;
  // green 0 becomes 255 then 128; blue 128 is straight 255, then 0.
  const int premultiplied = MakeGraph(1, 1, {Argb(128, 64, 0, 128)});
  ASSERT_EQ(ApplyGraphFilter(premultiplied, Kind(GraphFilterType::Invert_PMA)), 0);
  EXPECT_EQ(Read(premultiplied), Pixels{Argb(128, 64, 128, 0)});
}

TEST_F(ColorFilterTest, Level) {
  struct Case {
    const char* name;
    int lo, hi, gamma100, outLo, outHi;
    Pixels in, want;
  };
  const Case cases[] = {
      // 100 is halfway from 50 to 150: 127.5, the nearest level up.
      {"range 50..150", 50, 150, 100, 0, 255, {Grey(30), Grey(100), Grey(200)}, {Grey(0), Grey(128), Grey(255)}},
      // Output 100..200: 100 + level x 100 / 255.
      {"output 100..200", 0, 255, 100, 100, 200, {Grey(0), Grey(255)}, {Grey(100), Grey(200)}},
      // Gamma 0 works as 0.001: everything below white goes to 0.
      {"gamma 0", 0, 255, 0, 0, 255, {Grey(200), Grey(255)}, {Grey(0), Grey(255)}},
      // An empty input range is a step at its lower end.
      {"empty input range", 100, 100, 100, 0, 255, {Grey(99), Grey(100)}, {Grey(0), Grey(255)}},
  };
  for (const Case& c : cases) {
    const int graph = MakeGraph(static_cast<int>(c.in.size()), 1, c.in);
    ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Level), c.lo, c.hi, c.gamma100, c.outLo, c.outHi), 0)
        << c.name;
    EXPECT_EQ(Read(graph), c.want) << c.name;
  }
}

TEST_F(ColorFilterTest, TwoColor) {
  // A grey's luminance is its own level: 127 lies under a threshold of
  // 128, and 128 does not.
  const int graph = MakeGraph(2, 1, {Grey(127), Grey(128)});
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::TwoColor), 128, ScreenColor(0, 0, 255), 100,
                             ScreenColor(255, 255, 0), 255),
            0);
  EXPECT_EQ(Read(graph), (Pixels{Argb(100, 0, 0, 255), Argb(255, 255, 255, 0)}));
  const int premultiplied = MakeGraph(1, 1, {Grey(0)});
  ASSERT_EQ(ApplyGraphFilter(premultiplied, Kind(GraphFilterType::TwoColor_PMA), 128, ScreenColor(0, 0, 255), 100,
                             ScreenColor(255, 255, 0), 255),
            0);
  EXPECT_EQ(Read(premultiplied), Pixels{Argb(100, 0, 0, 100)});
}

TEST_F(ColorFilterTest, GradientMap) {
  Pixels ramp;
  for (int x = 0; x < 256; ++x) ramp.push_back(Argb(200, x, 0, 255 - x));
  const int gradient = MakeGraph(256, 1, ramp);
  const int single = MakeGraph(1, 1, {Argb(9, 1, 2, 3)});
  // Grey 128: luminance index 128. White: index 254 at most.
  struct Case {
    const char* name;
    int gradient, reverse;
    Pixels want;
  };
  const Case cases[] = {
      {"forward", gradient, 0, {ramp[128], ramp[254], ramp[0]}},
      {"reverse", gradient, 1, {ramp[127], ramp[1], ramp[255]}},
      {"one pixel wide", single, 0, Pixels(3, Argb(9, 1, 2, 3))},
  };
  for (const Case& c : cases) {
    const int graph = MakeGraph(3, 1, {Grey(128), Grey(255), Grey(0)});
    ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::GradientMap), c.gradient, c.reverse), 0) << c.name;
    EXPECT_EQ(Read(graph), c.want) << c.name;
  }
  // A gradient graph that does not exist: nothing is written, and the
  // operation fails.
  const int graph = MakeGraph(1, 1, {Grey(128)});
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::GradientMap), 4242, 0), -1);
  EXPECT_EQ(Read(graph), Pixels{Grey(128)});
}

TEST_F(ColorFilterTest, Replacement) {
  const int graph = MakeGraph(2, 1, {Argb(255, 10, 20, 30), Argb(254, 10, 20, 30)});
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Replacement), 10, 20, 30, 255, 1, 2, 3, 4), 0);
  EXPECT_EQ(Read(graph), (Pixels{Argb(4, 1, 2, 3), Argb(254, 10, 20, 30)}));
  // Transparent black on premultiplied pixels matches every alpha of 0;
  // the replacement is premultiplied by its own alpha.
  const int premultiplied = MakeGraph(3, 1, {Argb(0, 5, 6, 7), Argb(0, 0, 0, 0), Argb(1, 0, 0, 0)});
  ASSERT_EQ(ApplyGraphFilter(premultiplied, Kind(GraphFilterType::Replacement_PMA), 0, 0, 0, 0, 255, 255, 0, 51), 0);
  EXPECT_EQ(Read(premultiplied), (Pixels{Argb(51, 51, 51, 0), Argb(51, 51, 51, 0), Argb(1, 0, 0, 0)}));
}

}  // namespace
}  // namespace filtertest

namespace filtertest {
namespace {

TEST_F(ColorFilterTest, LevelOnTheDeviceKeepsAGammaTableGraph) {
  FilterShaders_Reset();
  GraphicsSystemFlags.shadersAvailable = 1;
  const int graph = MakeGraph(1, 1, {Grey(100)});
  // Gamma 200 (2.0): texel i is the level nearest sqrt(i / 255) x 255, in
  // all bytes.
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Level), 0, 255, 200, 0, 255), 0);
  const int table = FilterShaderHandles[kFilterLevelGammaGraphEntry];
  ASSERT_GE(table, 0);
  int width = 0;
  int height = 0;
  ASSERT_EQ(GetGraphSize(table, &width, &height), 0);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 1);
  const Pixels texels = Read(table);
  EXPECT_EQ(texels[0] & 0xFFFFFF, 0u);
  EXPECT_EQ(texels[64] & 0xFFFFFF, 0x808080u);  // sqrt(64 / 255) x 255 = 127.7
  EXPECT_EQ(texels[255] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(FilterDeviceCalls.lastStep, std::string("Level"));
  // The same gamma again reuses the graph; deleting it clears the entry.
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Level), 0, 255, 200, 0, 255), 0);
  EXPECT_EQ(FilterShaderHandles[kFilterLevelGammaGraphEntry], table);
  ASSERT_EQ(DeleteGraphHandle(table), 0);
  EXPECT_EQ(FilterShaderHandles[kFilterLevelGammaGraphEntry], -1);
  EXPECT_EQ(Read(graph), Pixels{Grey(100)});
}

}  // namespace
}  // namespace filtertest
