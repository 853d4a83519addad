// A graph drawn through a blend graph on the software renderer and on both
// Direct3D record devices: every kind of blend graph (cross-fade, border
// fade, plain) and none, with and without transparency, in every kind of
// graph draw, over a plain, a keyed, a keyed palette, an alpha and a full
// red graph. The keyed graphs hold colours a 16-bit screen packs into the
// transparent colour's word beside it, and the palette holds the
// transparent colour in two entries. The blend graphs
// are the scene's grey ramp and wipe, loaded as blend graphs, a colour
// graph with an alpha of its own, and a file of colours loaded as a blend
// graph, whose red is its level. The draws keep to geometry every renderer
// samples alike (whole positions, stretches by two, quarter turns about
// whole points), so what is held is what the blend graph does to a texel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Library/Window/EachRendererFixture.h"
#include "RendererCompare.h"

namespace comparetest {
namespace {

constexpr double kQuarter = 1.5707963267948966;

// The graphs a row may draw, besides the scene's.
struct BlendScene {
  Scene scene;
  int keyed = -1;       // 16 x 16, the picture with black (keyed) texels in a checker
  int keyedPalette = -1;  // 16 x 16 of a palette with black in two entries
  int colour = -1;      // 96 x 64 colour graph with an alpha ramp, set as a blend graph
  int colourFile = -1;  // 96 x 64 of colours, loaded as a blend graph (its red the level)
  int small = -1;       // 8 x 6 ramp, a blend graph smaller than the graphs: its edges reach on
};

// A blend graph setting: which graph, its kind and parameters.
struct BlendSetting {
  const char* name;
  int BlendScene::*own;  // a graph of BlendScene, or null for one of the scene's
  int Scene::*scenes;    // a graph of the scene
  int kind, p0, p1;
};

const BlendSetting kSettings[] = {
    {"RampCrossFade100", nullptr, &Scene::ramp, 0, 100, 0},
    {"WipeCrossFade100", nullptr, &Scene::wipe, 0, 100, 0},
    {"RampCrossFade255", nullptr, &Scene::ramp, 0, 255, 0},
    {"WipeCrossFade0", nullptr, &Scene::wipe, 0, 0, 0},
    {"RampPlain", nullptr, &Scene::ramp, 2, 0, 0},
    {"WipePlain", nullptr, &Scene::wipe, 2, 0, 0},
    {"RampBorder128Range64", nullptr, &Scene::ramp, 1, 128, 64},
    {"WipeBorder160Step", nullptr, &Scene::wipe, 1, 160, 1},
    {"ColourCrossFade100", &BlendScene::colour, nullptr, 0, 100, 0},
    {"ColourPlain", &BlendScene::colour, nullptr, 2, 0, 0},
    {"ColourFileCrossFade100", &BlendScene::colourFile, nullptr, 0, 100, 0},
    {"ColourFileBorder128Range64", &BlendScene::colourFile, nullptr, 1, 128, 64},
    {"ColourFilePlain", &BlendScene::colourFile, nullptr, 2, 0, 0},
    {"SmallCrossFade100", &BlendScene::small, nullptr, 0, 100, 0},
    {"SmallBorder128Range64", &BlendScene::small, nullptr, 1, 128, 64},
    {"SmallPlain", &BlendScene::small, nullptr, 2, 0, 0},
    // No blend graph: the draws as they are.
    {"None", nullptr, &Scene::ramp, -1, 0, 0},
};
constexpr int kSettingCount = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);

struct GraphKind {
  const char* name;
  std::function<int(const BlendScene&)> of;
  int width, height;
};

std::vector<GraphKind> GraphKinds() {
  return {
      {"Plain", [](const BlendScene& b) { return b.scene.picture; }, 16, 16},
      {"Keyed", [](const BlendScene& b) { return b.keyed; }, 16, 16},
      {"KeyedPalette", [](const BlendScene& b) { return b.keyedPalette; }, 16, 16},
      {"Alpha", [](const BlendScene& b) { return b.scene.alphaPicture; }, 16, 16},
      {"Red", [](const BlendScene& b) { return b.scene.red; }, 32, 16},
  };
}

// A draw of graph `g` (w x h) with transparency `trans`, its pixels within
// (8, 8) - (88, 56).
struct DrawKind {
  const char* name;
  std::function<void(int g, int w, int h, int trans)> draw;
};

std::vector<DrawKind> DrawKinds() {
  const auto f = [](int v) { return static_cast<float>(v); };
  return {
      {"At", [](int g, int, int, int t) { DrawGraphAt(20, 20, g, t); }},
      {"AtF", [](int g, int, int, int t) { DrawGraphAtF(21.0f, 19.0f, g, t); }},
      {"Flipped", [](int g, int, int, int t) { DrawGraphFlipped(20, 20, g, t, 1, 1); }},
      {"Stretched", [](int g, int w, int h, int t) { DrawGraphStretched(10, 10, 10 + 2 * w, 10 + 2 * h, g, t); }},
      {"StretchedMirrored",
       [](int g, int w, int h, int t) { DrawGraphStretched(10 + 2 * w, 10, 10, 10 + 2 * h, g, t); }},
      {"StretchedF",
       [f](int g, int w, int h, int t) { DrawGraphStretchedF(12.0f, 10.0f, f(12 + 2 * w), f(10 + 2 * h), g, t); }},
      {"Turned", [](int g, int, int, int t) { DrawGraphRotatedF(40.0f, 30.0f, 1.0, kQuarter, g, t); }},
      {"TurnedTwice", [](int g, int, int, int t) { DrawGraphRotatedF(40.0f, 30.0f, 2.0, -kQuarter, g, t, 1, 0); }},
      {"TurnedFast", [](int g, int, int, int t) { DrawGraphRotatedFastF(40.0f, 30.0f, 1.0f, 0.0f, g, t); }},
      {"TurnedAboutAPoint", [](int g, int, int, int t) { DrawGraphRotatedXY(40, 30, 4, 6, 2.0, 2.0, kQuarter, g, t); }},
      {"Quad",
       [f](int g, int w, int h, int t) {
         DrawGraphOnQuadF(10.0f, 10.0f, f(10 + 2 * w), 10.0f, f(10 + 2 * w), f(10 + 2 * h), 10.0f, f(10 + 2 * h), g, t);
       }},
      {"Tiled", [](int g, int, int, int t) { DrawGraphTiled(8, 8, 88, 56, 3, 5, 1.0, 0.0, g, t); }},
      {"TiledTwice", [](int g, int, int, int t) { DrawGraphTiled(8, 8, 88, 56, 0, 0, 2.0, 0.0, g, t); }},
      {"Cell", [](int g, int, int, int t) { DrawGraphRect(20, 20, 4, 2, 10, 12, g, t); }},
      {"CellFlipped", [](int g, int, int, int t) { DrawGraphRect(20, 20, 4, 2, 10, 12, g, t, 1, 0); }},
      {"CellF", [](int g, int, int, int t) { DrawGraphRectF(21.0f, 22.0f, 4, 2, 10, 12, g, t); }},
      {"CellStretched",
       [](int g, int, int, int t) { DrawGraphRectStretchedF(20.0f, 20.0f, 40.0f, 44.0f, 4, 2, 10, 12, g, t); }},
  };
}

// What a row draws in besides copy mode: an alpha blend, an add, the
// premultiplied alpha blend (the graph's colours taken as already weighed
// by its alpha), a tint, and an alpha test that drops the texels the blend
// graph leaves at alpha 100 or less.
struct ModeCase {
  const char* name;
  int mode, param;
  std::uint32_t tint = 0xFFFFFF;
  int test = -1;  // the alpha test's comparison, against 100
};
const ModeCase kModes[] = {{"", 0, 255},
                           {"Alpha160", 1, 160},
                           {"Add200", 2, 200},
                           {"Premultiplied", 17, 255},
                           {"Tinted", 0, 255, 0xC078FF},
                           {"Tested", 0, 255, 0xFFFFFF, 5}};

struct BlendRow {
  std::string name;
  int graph;  // index into GraphKinds
  int draw;   // index into DrawKinds
  int trans;
  int mode;  // index into kModes
};

// Every graph kind through every draw kind, with and without transparency,
// in copy mode; the plain draw and a stretch also in the other cases of
// kModes.
std::vector<BlendRow> BlendRows() {
  std::vector<BlendRow> rows;
  const std::vector<GraphKind> graphs = GraphKinds();
  const std::vector<DrawKind> draws = DrawKinds();
  for (int g = 0; g < static_cast<int>(graphs.size()); ++g)
    for (int d = 0; d < static_cast<int>(draws.size()); ++d)
      for (int trans = 0; trans <= 1; ++trans)
        for (int m = 0; m < static_cast<int>(sizeof kModes / sizeof kModes[0]); ++m) {
          if (m != 0 && d != 0 && d != 3) continue;
          rows.push_back(
              {std::string(draws[d].name) + graphs[g].name + kModes[m].name + (trans != 0 ? "Transparent" : "Opaque"),
               g, d, trans, m});
        }
  return rows;
}

// A blend graph's pixel (x, y) of the colour graph: a hue that turns across
// it, its alpha rising from 0 at the left to 252 at the right.
std::uint32_t ColourBlendPixel(int x, int y) {
  const std::uint32_t alpha = static_cast<std::uint32_t>(x * 252 / (kScreenW - 1));
  return alpha << 24 | static_cast<std::uint32_t>(255 - x * 2) << 16 | static_cast<std::uint32_t>(y * 4) << 8 |
         static_cast<std::uint32_t>(x + y);
}

class BlendGraphCompareTest : public RendererFixture, public ::testing::WithParamInterface<int> {
 protected:
  BlendScene LoadBlendScene() {
    BlendScene b;
    b.scene = Load();
    // Black is the transparent colour; 0x050302 packs into its 16-bit word.
    constexpr std::uint32_t kNearBlack = 0x050302;
    const testsupport::Bytes keyed = testsupport::BuildRgbPng(16, 16, [](int x, int y) {
      return (x / 2 + y / 2) % 3 == 0 ? 0u : (x + y) % 7 == 0 ? kNearBlack : PictureColor(x, y);
    });
    b.keyed = CreateGraphFromMemoryImage(keyed.data(), static_cast<int>(keyed.size()));
    // Entry 1 near black, entries 2 and 5 black.
    testsupport::PngSpec palette;
    palette.width = palette.height = 16;
    palette.colorType = 3;
    for (int i = 0; i < 8; ++i) {
      const std::uint32_t e = i == 1 ? kNearBlack : i == 2 || i == 5 ? 0u : PictureColor(2 * i, i);
      palette.palette.insert(palette.palette.end(), {static_cast<std::uint8_t>(e >> 16),
                                                     static_cast<std::uint8_t>(e >> 8), static_cast<std::uint8_t>(e)});
    }
    for (int y = 0; y < 16; ++y) {
      std::vector<int> row;
      for (int x = 0; x < 16; ++x) row.push_back((x + 3 * y) % 8);
      palette.rows.push_back(testsupport::PngPackRow(row, 8));
    }
    const testsupport::Bytes keyedPalette = testsupport::BuildPng(palette);
    b.keyedPalette = CreateGraphFromMemoryImage(keyedPalette.data(), static_cast<int>(keyedPalette.size()));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kScreenW * kScreenH));
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) pixels[static_cast<std::size_t>(y * kScreenW + x)] = ColourBlendPixel(x, y);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kScreenW, kScreenH, true);
    b.colour = CreateGraphFromBaseImage(&image);
    b.colourFile = LoadBlendGraph("colours.png", testsupport::BuildRgbPng(kScreenW, kScreenH, [](int x, int y) {
                                    return ColourBlendPixel(x, y) & 0xFFFFFFu;
                                  }));
    testsupport::PngSpec small;
    small.width = 8;
    small.height = 6;
    for (int y = 0; y < 6; ++y) {
      testsupport::Bytes line;
      for (int x = 0; x < 8; ++x) line.push_back(static_cast<std::uint8_t>(x * 30 + y * 6));
      small.rows.push_back(line);
    }
    b.small = LoadBlendGraph("small.png", small);
    EXPECT_GT(b.small, 0);
    EXPECT_GT(b.keyed, 0);
    EXPECT_GT(b.keyedPalette, 0);
    EXPECT_GT(b.colour, 0);
    EXPECT_GT(b.colourFile, 0);
    return b;
  }

  // The rows drawn through `setting` on `renderer` with a screen of `bits`,
  // one picture a row.
  std::vector<Picture> DrawRows(Renderer renderer, int bits, const BlendSetting& setting,
                                const std::vector<BlendRow>& rows) {
    std::vector<Picture> pictures;
    if (StartRenderer(renderer, bits)) {
      const BlendScene b = LoadBlendScene();
      const int blend = setting.own != nullptr ? b.*setting.own : b.scene.*setting.scenes;
      const std::vector<GraphKind> graphs = GraphKinds();
      const std::vector<DrawKind> draws = DrawKinds();
      for (const BlendRow& row : rows) {
        SetBlendModeAndParam(0, 255);
        SelectDrawTarget(DX_SCREEN_BACK);
        SetDrawRegion(0, 0, kWindowW, kWindowH);
        DrawRect(0, 0, kScreenW, kScreenH, static_cast<int>(MakeScreenColor(0x20, 0x30, 0x40)), 1);
        const GraphKind& graph = graphs[static_cast<std::size_t>(row.graph)];
        if (setting.kind >= 0) EXPECT_EQ(SetBlendGraph(blend, setting.kind, setting.p0, setting.p1), 0) << row.name;
        const ModeCase& mode = kModes[row.mode];
        SetBlendModeAndParam(mode.mode, mode.param);
        SetDrawTintRGB(static_cast<int>(mode.tint >> 16), static_cast<int>(mode.tint >> 8 & 0xFF),
                       static_cast<int>(mode.tint & 0xFF));
        SetAlphaTestMode(mode.test, 100);
        draws[static_cast<std::size_t>(row.draw)].draw(graph.of(b), graph.width, graph.height, row.trans);
        SetAlphaTestMode(-1, 0);
        SetDrawTintRGB(255, 255, 255);
        SetBlendModeAndParam(0, 255);
        EXPECT_EQ(SetBlendGraph(-1, 0, 0, 0), 0);
        pictures.push_back(Read(kWhole));
        if (const char* dump = std::getenv("COMPARE_DUMP"); dump != nullptr && row.name == dump)
          Print(renderer, kWhole, pictures.back());
      }
    }
    EndGraphics();
    pictures.resize(rows.size());
    return pictures;
  }
};

// Each setting's rows on the three renderers, the devices held against the
// software renderer within the rounding of one mix (two in a blend mode or
// under a tint). On a 16-bit screen the software renderer mixes on the
// fields, each mix up to two steps of a five-bit field (9 levels each)
// from the devices' eight bits cut to the field.
TEST_P(BlendGraphCompareTest, EveryDrawThroughTheBlendGraphShowsTheSamePixels) {
  const bool sixteen = GetParam() >= kSettingCount;
  const BlendSetting& setting = kSettings[GetParam() % kSettingCount];
  const std::vector<BlendRow> rows = BlendRows();
  std::vector<std::vector<Picture>> drawn;
  for (Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9})
    drawn.push_back(DrawRows(renderer, sixteen ? 16 : 32, setting, rows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(setting.name) + " " + rows[i].name + (sixteen ? " at 16 bits" : ""));
    const ModeCase& mode = kModes[rows[i].mode];
    const int mixes = mode.mode != 0 || mode.tint != 0xFFFFFF ? 2 : 1;
    const int tolerance = sixteen ? mixes * 2 * 9 : kRounding + mixes - 1;
    const auto held = [sixteen](const Picture& p) { return sixteen ? AtSixteenBits(p) : p; };
    EXPECT_TRUE(WithinArea(kWhole, tolerance, drawn[0][i], held(drawn[1][i]))) << "record-d3d11 against software";
    EXPECT_TRUE(WithinArea(kWhole, tolerance, drawn[0][i], held(drawn[2][i]))) << "record-d3d9 against software";
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, BlendGraphCompareTest, ::testing::Range(0, 2 * kSettingCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kSettings[info.param % kSettingCount].name) +
                                  (info.param >= kSettingCount ? "SixteenBit" : "");
                         });

}  // namespace
}  // namespace comparetest
