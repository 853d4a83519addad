// The Direct3D 9 filters that read neighbourhoods or a second graph, on the
// record device: the Gaussian worked by hand and its edge fill from the
// horizontal pass's own bottom row, the resampling quad and constants, the
// channel mix on exchanged graphs, and the ambient occlusion that this API
// leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "Windows/DxGraphicsD3D9Shader.h"
#include "Windows/DxGraphicsD3D9StateCache.h"
#include "Windows/DxGraphicsDeviceFilter.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace d3d9neighbourhoodtest {
namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

constexpr UINT kFilterGroup = 1401;
constexpr UINT kGaussToken = 1;
constexpr UINT kBicubicToken = 39;
constexpr UINT kNamedMixToken = 85;  // RGBAMix_SRSRSRBA.pso

class FilterTestBackend : public DeviceGraphicsBackend {
 public:
  int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int) override {
    if (kind != 1) return -1;
    IDirect3DPixelShader9* object = nullptr;
    if (D3D9_CreatePixelShaderFromCode(code, static_cast<std::uint32_t>(size), &object) != D3D_OK) return -1;
    shader->backendData = shader->backendStorage;
    std::memcpy(shader->backendStorage, &object, sizeof(object));
    return 0;
  }
  int ReleaseShader(ShaderHandleData* shader) override {
    if (shader->backendData == nullptr) return 0;
    IDirect3DPixelShader9* object = nullptr;
    std::memcpy(&object, shader->backendData, sizeof(object));
    if (D3D9StateCache.pixelShader == object) Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
    if (object != nullptr) D3D9_ReleaseObject(object, 0);
    shader->backendData = nullptr;
    return 0;
  }
  int CopyGraphRect(GraphHandleData* dest, GraphHandleData* source, int, int, int, int, int, int x1, int y1, int x2,
                    int y2, int destX, int destY) override {
    auto* to = static_cast<D3D9TextureSet*>(dest->image->pieces[0].texture);
    auto* from = static_cast<D3D9TextureSet*>(source->image->pieces[0].texture);
    const RECT s{x1, y1, x2, y2};
    const RECT d{destX, destY, destX + x2 - x1, destY + y2 - y1};
    return D3D9Dev_StretchRect(from->surfaces[0], &s, to->surfaces[0], &d, D3DTEXF_POINT) == D3D_OK ? 0 : -1;
  }
};

std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// What the filter shaders saw of their first pixel, per draw.
struct Seen {
  std::vector<UINT> tokens;
  std::vector<std::vector<float>> registers;  // c0-c7
  std::vector<std::vector<float>> tex;        // eight pairs
};
Seen seen;

void Note(UINT token, const rec::PixelInput& in) {
  std::vector<float> regs;
  for (UINT r = 0; r < 8; ++r) regs.insert(regs.end(), in.Float(r), in.Float(r) + 4);
  if (!seen.tokens.empty() && seen.tokens.back() == token && seen.registers.back() == regs) return;
  seen.tokens.push_back(token);
  seen.registers.push_back(regs);
  std::vector<float> pairs;
  for (int i = 0; i < 8; ++i) {
    pairs.push_back(in.tex[i][0]);
    pairs.push_back(in.tex[i][1]);
  }
  seen.tex.push_back(pairs);
}

class D3D9NeighbourhoodFilterTest : public d3d9starttest::D3D9StartFixture {
 protected:
  FilterTestBackend backend_;
  std::vector<int> graphs_;

  void SetUp() override {
    D3D9StartFixture::SetUp();
    Handle_ResetForTests();
    Filter_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    ASSERT_EQ(Start(), 0);
    seen = Seen{};
    // The 8-pixel Gaussian: c1 the first four weights, c5 + j tap j's
    // offset, one bilinear read on each side per further weight.
    rec::RegisterPixelFunctor(kFilterGroup, kGaussToken, [](const rec::PixelInput& in, float out[4]) {
      Note(kGaussToken, in);
      const float* w = in.Float(1);
      float c[4];
      in.Sample(0, in.tex[0][0], in.tex[0][1], c);
      for (int i = 0; i < 4; ++i) out[i] = w[0] * c[i];
      for (UINT j = 1; j < 4; ++j) {
        const float* o = in.Float(5 + j);
        float a[4];
        float b[4];
        in.Sample(0, in.tex[0][0] + o[0], in.tex[0][1] + o[1], a);
        in.Sample(0, in.tex[0][0] - o[0], in.tex[0][1] - o[1], b);
        for (int i = 0; i < 4; ++i) out[i] += w[j] * (a[i] + b[i]);
      }
      return true;
    });
    rec::RegisterPixelFunctor(kFilterGroup, kBicubicToken, [](const rec::PixelInput& in, float out[4]) {
      Note(kBicubicToken, in);
      out[0] = 1.0f;
      out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
      return true;
    });
    // Channel selectors in c1: 0-3 the source's red, green, blue, alpha,
    // 4-7 those of texture 1.
    rec::RegisterPixelFunctor(kFilterGroup, kNamedMixToken, [](const rec::PixelInput& in, float out[4]) {
      Note(kNamedMixToken, in);
      float s[4];
      float b[4];
      in.Sample(0, in.tex[0][0], in.tex[0][1], s);
      in.Sample(1, in.tex[1][0], in.tex[1][1], b);
      for (int i = 0; i < 4; ++i) {
        const int select = static_cast<int>(std::floor(in.Float(1)[i]));
        out[i] = select < 4 ? s[select] : b[select - 4];
      }
      return true;
    });
    GraphicsSystemFlags.maxTextureSize = 256;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D9;
    GraphicsSystemFlags.shadersAvailable = 1;
    Graphics_InstallBackend(&backend_);
  }
  void TearDown() override {
    for (int graph : graphs_) DeleteGraphHandle(graph);
    DeleteAllGraphs();
    for (int& handle : FilterShaderHandles) {
      if (handle > 0) Handle_Delete(handle);
    }
    Graphics_InstallBackend(nullptr);
    Handle_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    Filter_ResetForTests();
    GraphicsApiSelector = kGraphicsApiNone;
    D3D9StartFixture::TearDown();
  }

  int MakeGraph(int width, int height, bool drawable) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;
    p.drawable = drawable ? 1 : 0;
    p.drawableAlpha = 1;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, 1, 0, 0, 0, -1) < 0) {
      Handle_Delete(graph);
      return -1;
    }
    graphs_.push_back(graph);
    return graph;
  }
  template <typename F>
  static void Fill(int graph, int width, int height, F pixel) {
    BASEIMAGE image{};
    ASSERT_EQ(BaseImage_CreateARGB8(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    EXPECT_EQ(Graphics_TransferBaseImage(RECT{0, 0, width, height}, 0, 0, graph, &image, nullptr, 0, 0), 0);
    BaseImage_Free(&image);
  }
  static IDirect3DSurface9* SurfaceOf(int graph) {
    return static_cast<D3D9TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture)->surfaces[0];
  }
  static std::uint32_t Pixel(int graph, int x, int y) {
    D3DSURFACE_DESC d{};
    D3D9Surface_GetDesc(SurfaceOf(graph), &d);
    const std::vector<std::uint32_t> pixels = rec::ReadPixels(SurfaceOf(graph));
    return pixels.at(static_cast<std::size_t>(y) * d.Width + static_cast<std::size_t>(x));
  }
  static int Kind(GraphFilterType type) { return static_cast<int>(type); }
};

// Width 8, strength 250 on alpha 255 - 20y (worked by hand in the Direct3D
// 11 test: 192.95 at row 3); both passes carry the texture size in c0 and
// their offsets along their own axis.
TEST_F(D3D9NeighbourhoodFilterTest, GaussianGivesTheKernelWorkedByHand) {
  const int a = MakeGraph(16, 8, false);
  const int b = MakeGraph(16, 8, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(a, 16, 8, [](int, int y) { return Argb(static_cast<std::uint32_t>(255 - 20 * y), 10, 20, 30); });
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 8, 250), 0);
  EXPECT_EQ(static_cast<int>(Pixel(b, 9, 3) >> 24), 193);
  EXPECT_EQ(Pixel(b, 9, 3) & 0xFFFFFFu, 0x0A141Eu);
  ASSERT_EQ(seen.tokens, (std::vector<UINT>{kGaussToken, kGaussToken}));
  EXPECT_FLOAT_EQ(seen.registers[0][0], 16.0f);
  EXPECT_FLOAT_EQ(seen.registers[0][1], 8.0f);
  EXPECT_NEAR(seen.registers[0][4], 0.2586f, 1e-4f);
}

// A 16 x 6 image: after the horizontal pass rows 6 and 7 of that pass's
// target repeat its own row 5, already blurred across.
TEST_F(D3D9NeighbourhoodFilterTest, GaussianRepeatsTheBlurredBottomRowBelowTheImage) {
  const int a = MakeGraph(16, 6, false);
  const int b = MakeGraph(16, 6, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(a, 16, 6, [](int x, int y) {
    return Argb(200, static_cast<std::uint32_t>(x * 15), static_cast<std::uint32_t>(y * 40), 77);
  });
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 8, 100), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 2);
  const int work = DeviceFilterTrace.passDest[0];
  ASSERT_NE(work, b);
  int tw = 0, th = 0;
  ASSERT_EQ(GetGraphTextureSize(work, &tw, &th), 0);
  ASSERT_EQ(th, 8);
  bool blurred = false;
  for (int x = 0; x < 16; ++x) {
    const std::uint32_t bottom = Pixel(work, x, 5);
    blurred = blurred || ((bottom >> 16) & 0xFF) != static_cast<std::uint32_t>(x * 15);
    EXPECT_EQ(Pixel(work, x, 6), bottom) << x;
    EXPECT_EQ(Pixel(work, x, 7), bottom) << x;
  }
  EXPECT_TRUE(blurred);
}

// The caller's quad covers (0, 0)-(W, H) whatever the destination position;
// the first pixel's pairs are its centre moved by the bicubic offsets.
TEST_F(D3D9NeighbourhoodFilterTest, BicubicQuadAndConstants) {
  const int a = MakeGraph(4, 4, false);
  const int b = MakeGraph(16, 16, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(b, 16, 16, [](int, int) { return Argb(4, 3, 2, 1); });
  ASSERT_EQ(ApplyGraphFilterRectBlt(a, b, 0, 0, 4, 4, 5, 5, Kind(GraphFilterType::Bicubic), 8, 8), 0);
  ASSERT_EQ(seen.tokens, std::vector<UINT>{kBicubicToken});
  const std::vector<float>& c = seen.registers[0];
  const float want[8] = {4, 4, 0, 0, 0.5f, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c[i], want[i]) << i;
  // Pixel (0, 0) centre: u = v = 1/16; pair 0 moves both by -1.5 / 4, pair
  // 7 u by -0.5 / 4 and v by +1.5 / 4.
  const std::vector<float>& t = seen.tex[0];
  EXPECT_NEAR(t[0], 0.0625f - 0.375f, 1e-5f);
  EXPECT_NEAR(t[1], 0.0625f - 0.375f, 1e-5f);
  EXPECT_NEAR(t[14], 0.0625f - 0.125f, 1e-5f);
  EXPECT_NEAR(t[15], 0.0625f + 0.375f, 1e-5f);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool inside = x < 8 && y < 8;
      EXPECT_EQ(Pixel(b, x, y), inside ? Argb(255, 255, 0, 0) : Argb(4, 3, 2, 1)) << x << "," << y;
    }
  }
}

// Selectors (4, 4, 4, 3) exchange the graphs for the named variant: red of
// the blend graph into the colours, the source's alpha.
TEST_F(D3D9NeighbourhoodFilterTest, ChannelMixOnExchangedGraphs) {
  const int a = MakeGraph(4, 2, false);
  const int blend = MakeGraph(4, 2, false);
  const int b = MakeGraph(4, 2, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(blend, 0);
  ASSERT_GT(b, 0);
  Fill(a, 4, 2, [](int x, int) { return Argb(100u + x, 1, 2, 3); });
  Fill(blend, 4, 2, [](int x, int) { return Argb(9, 50u * x, 7, 8); });
  ASSERT_EQ(ApplyGraphFilterCore(1, a, blend, b, 255, static_cast<int>(GraphBlendType::RGBAMix), 0, 0, 4, 2, 0, 0, 0, 0,
                                 0, 0, 0, 0, 4, 4, 4, 3),
            0);
  ASSERT_EQ(seen.tokens, std::vector<UINT>{kNamedMixToken});
  const float want[8] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 7.5f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(seen.registers[0][i], want[i]) << i;
  for (int x = 0; x < 4; ++x) {
    const std::uint32_t r = 50u * static_cast<std::uint32_t>(x);
    EXPECT_EQ(Pixel(b, x, 1), Argb(100u + x, r, r, r)) << x;
  }
}

// The ambient occlusion and the float colour scale have no form on this
// API: a run of either changes nothing, also in place, where the other
// kinds go through a work texture that is copied back.
TEST_F(D3D9NeighbourhoodFilterTest, AmbientOcclusionLeavesTheDestination) {
  const int a = MakeGraph(8, 4, true);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(b, 8, 4, [](int, int) { return Argb(9, 8, 7, 6); });
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::SSAO), a, 0.1, 0.2, 0.3, 0.4, 0, 0.5), 0);
  EXPECT_TRUE(seen.tokens.empty());
  EXPECT_EQ(Pixel(b, 3, 2), Argb(9, 8, 7, 6));

  // An earlier run in place leaves other pixels in the work texture.
  ASSERT_EQ(ApplyGraphFilter(b, Kind(GraphFilterType::Invert)), 0);
  ASSERT_NE(Pixel(b, 3, 2), Argb(9, 8, 7, 6));
  Fill(b, 8, 4, [](int, int) { return Argb(9, 8, 7, 6); });
  ASSERT_EQ(ApplyGraphFilter(b, Kind(GraphFilterType::SSAO), a, 0.1, 0.2, 0.3, 0.4, 0, 0.5), 0);
  EXPECT_EQ(Pixel(b, 3, 2), Argb(9, 8, 7, 6));
  ASSERT_EQ(ApplyGraphFilter(b, Kind(GraphFilterType::FloatColorScale), 2.0, 2.0, 2.0, 2.0, 0.0, 0.0, 0.0, 0.0), 0);
  EXPECT_EQ(Pixel(b, 3, 2), Argb(9, 8, 7, 6));
}

}  // namespace
}  // namespace d3d9neighbourhoodtest
