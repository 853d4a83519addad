// FillGraphRect on every kind of graph the caller may name, on the software
// renderer and both Direct3D record devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Graphics/ColourCheck.h"
#include "Library/Window/EachRendererFixture.h"

namespace graph_fill_agreement {
namespace {

using namespace GameLib;

using windowtest::Hex;

constexpr int kW = 48, kH = 32;

// A graph for the fill to go into, with the graph that holds its pixels
// and where it lies in that one.
struct Made {
  int graph = -1, owner = -1, x = 0, y = 0;
  bool alpha = false;
};

class GraphFillAgreementTest : public windowtest::EachRendererFixture {
 protected:
  // The owner's pixels as 0xAARRGGBB, read through one lock; alpha is kept
  // only for a graph that has it.
  static std::vector<std::uint32_t> Pixels(const Made& m) {
    std::vector<std::uint32_t> out;
    BASEIMAGE image{};
    if (Graphics_LockDrawTarget(standin::RECT{0, 0, kW, kH}, &image, m.owner, 0, 0, 1, 0) < 0) return out;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        out.push_back(BaseImage_GetPixelARGB(&image, x, y) & (m.alpha ? 0xFFFFFFFFu : 0xFFFFFFu));
    Graphics_UnlockDrawTarget();
    return out;
  }

  static int Image(bool alpha) {
    std::vector<std::uint32_t> pixels(kW * kH, 0xFF102030u);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kW, kH, alpha);
    return CreateGraphFromBaseImage(&image);
  }
};

// FillGraphRect writes the colour under the draw tint and its alpha into
// the rectangle, whatever the blend mode, into every kind of graph: a
// drawable graph, a sub-graph one or two levels down, as the draw target
// or not, and a graph of an image; the pixels around it stay. (200, 100,
// 50) under the tint (29, 3, 63) is (22, 1, 12).
TEST_P(GraphFillAgreementTest, APartFillIsTintedAndWrittenIntoEveryKindOfGraph) {
  struct Kind {
    const char* name;
    std::function<Made()> make;
    bool deviceOnly = false;  // drawable graphs with alpha
    bool drawable = true;
  };
  const Kind kinds[] = {
      {"drawable", [] { const int g = CreateDrawableGraph(kW, kH, 0); return Made{g, g, 0, 0, false}; }},
      {"drawable with alpha", [] { const int g = CreateDrawableGraph(kW, kH, 1); return Made{g, g, 0, 0, true}; },
       true},
      {"sub-graph",
       [] {
         const int g = CreateDrawableGraph(kW, kH, 0);
         return Made{CreateSubGraph(8, 4, 32, 24, g), g, 8, 4, false};
       }},
      {"sub-graph of a sub-graph",
       [] {
         const int g = CreateDrawableGraph(kW, kH, 0);
         return Made{CreateSubGraph(2, 3, 20, 16, CreateSubGraph(8, 4, 32, 24, g)), g, 10, 7, false};
       }},
      {"sub-graph with alpha",
       [] {
         const int g = CreateDrawableGraph(kW, kH, 1);
         return Made{CreateSubGraph(8, 4, 32, 24, g), g, 8, 4, true};
       },
       true},
      {"image", [] { const int g = Image(false); return Made{g, g, 0, 0, false}; }, false, false},
      {"image with alpha", [] { const int g = Image(true); return Made{g, g, 0, 0, true}; }, false, false},
      {"sub-graph of an image",
       [] {
         const int g = Image(true);
         return Made{CreateSubGraph(8, 4, 32, 24, g), g, 8, 4, true};
       },
       false, false},
  };
  for (const Kind& kind : kinds) {
    if (kind.deviceOnly && OnSoftware()) continue;
    for (const bool asTarget : {false, kind.drawable}) {
      for (const int mode : {0, 1}) {
        const std::string what = std::string(kind.name) + (asTarget ? " as the target" : "") + " in mode " +
                                 std::to_string(mode);
        const Made m = kind.make();
        ASSERT_GT(m.graph, 0) << what;
        ASSERT_EQ(FillGraphColor(m.owner, 0x40, 0x50, 0x60, 0x80), 0) << what;
        const std::vector<std::uint32_t> before = Pixels(m);
        if (asTarget) ASSERT_EQ(SelectDrawTarget(m.graph), 0) << what;
        ASSERT_EQ(SetBlendModeAndParam(mode, 128), 0);
        ASSERT_EQ(SetDrawTintRGB(29, 3, 63), 0);
        ASSERT_EQ(FillGraphRect(m.graph, 0, 5, 8, 4, 200, 100, 50, 0xA0), 0) << what;
        ASSERT_EQ(SetDrawTintRGB(255, 255, 255), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
        const std::vector<std::uint32_t> after = Pixels(m);
        ASSERT_EQ(after.size(), before.size()) << what;
        int wrong = 0;
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            const bool inside = x >= m.x && x < m.x + 8 && y >= m.y + 5 && y < m.y + 9;
            const std::uint32_t want =
                inside ? (m.alpha ? 0xA016010Cu : 0x16010Cu) : before[static_cast<std::size_t>(y * kW + x)];
            const std::uint32_t got = after[static_cast<std::size_t>(y * kW + x)];
            if (got != want && wrong++ < 3)
              ADD_FAILURE() << what << " at (" << x << ", " << y << "): " << Hex(got) << " for " << Hex(want);
          }
        }
        EXPECT_EQ(wrong, 0) << what;
        ASSERT_EQ(DeleteGraphHandle(m.owner), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, GraphFillAgreementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
}  // namespace graph_fill_agreement
